/*
 * Drives the tag editor window end to end with Qt Test. Before each test, init copies five sample
 * songs into a fresh temporary folder and opens it in a shown window; the test then acts through
 * actions, keys, drops or direct model calls. Files are checked by reading them back through
 * MetaSong, apart from the window's model. Modal dialogs are answered from ModalHandler callbacks
 * set up before the call that opens them. Saves leave a journal that outlives the window, so
 * several tests build a second TagWindow on the same folder to undo, and the command-line cases
 * run the built program as its own process.
 */
#include "renamedialog.h"
#include "setfielddialog.h"
#include "songfilterproxy.h"
#include "songtablemodel.h"
#include "tagjournal.h"
#include "tagsaver.h"
#include "tagwindow.h"

#include "common/songfiles.h"
#include "common/windowdriver.h"

#include "song/metasong.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTranslator>
#include <QtTest>

using WindowDriver::ModalHandler;

namespace {

// Reads the tags straight from the file on disk, so a test sees what was really written. If the
// import fails, it returns a default SongInfo, whose empty fields then fail the caller's
// comparison.
SongInfo readBack(const QString &path)
{
    MetaSong song;
    SongInfo info;
    if (song.importFile(path))
        song.getSongInfo(info);
    return info;
}

// Another program gives the song a new title, behind the window's back.
bool retitleBehindTheBack(const QString &path, const QString &title)
{
    // Uses MetaSong directly, not the window, so the file changes on disk while the window's model
    // keeps the tags it loaded earlier.
    MetaSong song;
    SongInfo info;
    if (!song.importFile(path))
        return false;
    song.getSongInfo(info);
    info.title = title;
    // The changed info is handed back to the song before the save; the result of saveToFile
    // becomes the helper's answer, and a failed import returns false.
    song.setSongInfo(info, true);
    return song.saveToFile(path);
}

// Presses a message box's button of the given role, and keeps its text.
struct BoxAnswer
{
    QMessageBox::StandardButton button = QMessageBox::Ok;
    // Main text of the box that appeared, or the placeholder set when no box came up.
    QString text;
    // Detailed text of the box, kept for tests that look at it.
    QString details;
};

} // namespace

class TestTagWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loadsEveryKind();
    void editCellWithKeyboard();
    void setFieldOnManyThenSave();
    void tagsFromFileNamesWithPreview();
    void saveReadBackAndUndo();
    void songChangedOnDiskIsRefused();
    void undoLeavesSongsChangedSinceSave();
    void journalUnwritableSavesNothing();
    void closeAsksWithUnsavedChanges_data();
    void closeAsksWithUnsavedChanges();
    void cancelLoadingKeepsWindowAnswering();
    void dropOpensFolder();
    void everyActionHasItsShortcut();
    void textsFitTheirRoom_data();
    void textsFitTheirRoom();
    void commandLineWithoutDisplay_data();
    void commandLineWithoutDisplay();
    void renameFromHere();
    void undoAfterASaveCutShort();

private:
    // Absolute path of a file inside this test's temporary folder.
    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    void open(const QString &folder);
    // Source-model row of a song given by file name; the checks treat a negative value as a song
    // that is not listed.
    int rowOf(const QString &name) const { return m_window->songModel()->rowOfPath(path(name)); }
    // Maps a source cell to the proxy, because the table view and its keyboard focus work on proxy
    // indexes.
    QModelIndex shown(const QString &name, int column) const;
    BoxAnswer answerNextBox(const std::function<void()> &trigger, QMessageBox::StandardButton button);

    // Replaced in each init, so every test works on its own copy of the samples.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TagWindow> m_window;
    // Member rather than local so the English translation stays installed for the whole run.
    QTranslator m_english;
};

void TestTagWindow::initTestCase()
{
    // As the program starts in an English locale: plural forms included.
    QVERIFY(m_english.load(QStringLiteral("brevio-tags_en"), QStringLiteral(BREVIO_TAGS_QM_DIR)));
    // Installed before any window exists, so every window reads its texts through it.
    QCoreApplication::installTranslator(&m_english);
}

void TestTagWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The test expects exactly five samples; later row counts such as the 8005 limit build on
    // this.
    QCOMPARE(SongFiles::copySamples(QDir(m_dir->path())).size(), 5);
    m_window = std::make_unique<TagWindow>();
    m_window->show();
    // Waits until the window is on screen, since key clicks and size checks need a mapped widget.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    open(m_dir->path());
}

void TestTagWindow::cleanup()
{
    // Unsaved edits of a test are dropped without asking.
    if (m_window)
        m_window->songModel()->clear();
    // Destroying the window here, before init replaces m_dir, means no window still shows a folder
    // that is about to be deleted.
    m_window.reset();
}

void TestTagWindow::open(const QString &folder)
{
    m_window->openPath(folder);
    // Loading runs in the background; the 20 second limit leaves room for slow machines.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isLoading(), 20000);
}

QModelIndex TestTagWindow::shown(const QString &name, int column) const
{
    // Row lookup goes by path in the source model, so it still works when the proxy sorts or
    // filters.
    const QModelIndex source = m_window->songModel()->index(rowOf(name), column);
    return m_window->proxy()->mapFromSource(source);
}

BoxAnswer TestTagWindow::answerNextBox(const std::function<void()> &trigger, QMessageBox::StandardButton button)
{
    BoxAnswer answer;
    // Closes any modal that is not a message box, so an unexpected dialog cannot block the test.
    // For a box it keeps the texts and then clicks the requested standard button.
    ModalHandler handler([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            modal->close();
            return;
        }
        answer.text = box->text();
        answer.details = box->detailedText();
        box->button(button)->click();
    });
    trigger();
    // With no box shown, the placeholder text makes a later contains or startsWith check fail with
    // a readable message.
    if (!handler.handled())
        answer.text = QStringLiteral("(no message box)");
    return answer;
}

void TestTagWindow::loadsEveryKind()
{
    // One row per sample copy.
    QCOMPARE(m_window->songModel()->rowCount(), 5);
    QStringList kinds;
    for (int row = 0; row < m_window->proxy()->rowCount(); ++row)
        kinds.append(m_window->proxy()->index(row, SongTableModel::KindColumn).data().toString());
    // Compared in the proxy's row order, so this list also pins down how the proxy orders these
    // five samples.
    QCOMPARE(kinds, (QStringList {"MID", "MP3", "PQ3", "PQ4", "PQ5"}));
    // The progress bar shows only while loading, and open has already waited for the load to end.
    QVERIFY(!m_window->findChild<QProgressBar *>(QStringLiteral("progress"))->isVisible());
}

// Edited in place without a mouse: the cell takes the text and is marked
// until saved.
void TestTagWindow::editCellWithKeyboard()
{
    QTableView *table = m_window->table();
    table->setFocus();
    // A current index and focus on the table are both needed for F2 to start editing that cell.
    table->setCurrentIndex(shown("sample.pq4", SongTableModel::TitleColumn));
    QTest::keyClick(table, Qt::Key_F2);
    // The open editor is created as a child of the viewport, which is why it is searched for
    // there.
    auto *editor = table->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    // Replaces the old title instead of appending to it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Luna nuova"));
    QCOMPARE(editor->text(), QStringLiteral("Luna nuova"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits once back in the event loop.
    const QModelIndex title = shown("sample.pq4", SongTableModel::TitleColumn);
    QTRY_COMPARE(title.data().toString(), QStringLiteral("Luna nuova"));
    // ChangedRole marks a cell whose edit is not saved yet; the star in the window title and the
    // enabled save action follow from the same state.
    QVERIFY(title.data(SongTableModel::ChangedRole).toBool());
    QVERIFY(m_window->windowTitle().startsWith(QLatin1Char('*')));
    QVERIFY(m_window->findChild<QAction *>(QStringLiteral("saveAction"))->isEnabled());
    // Nothing is written before a save.
    QCOMPARE(readBack(path("sample.pq4")).title, QStringLiteral("Luna piena"));
}

void TestTagWindow::setFieldOnManyThenSave()
{
    QTableView *table = m_window->table();
    table->setFocus();
    // Ctrl+A selects every row, so the field dialog acts on all five songs.
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    bool filled = false;
    ModalHandler handler([&](QWidget *modal) {
        auto *field = modal->findChild<QComboBox *>(QStringLiteral("field"));
        auto *value = modal->findChild<QLineEdit *>(QStringLiteral("value"));
        // Leaves any other modal untouched; filled then stays false and the check below fails.
        if (!field || !value)
            return;
        // The combo's item data holds the field as an int, so findData looks up the item for
        // Genre.
        field->setCurrentIndex(field->findData(int(TagField::Genre)));
        value->setText(QStringLiteral("Rock"));
        filled = true;
        modal->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    m_window->findChild<QAction *>(QStringLiteral("setFieldAction"))->trigger();
    QVERIFY(filled);
    // Five songs changed, one per selected row.
    QCOMPARE(m_window->songModel()->changedCount(), 5);
    QVERIFY(m_window->save());
    QCOMPARE(m_window->songModel()->changedCount(), 0);
    // The folder holds only the five samples here, so every file in it must read back the new
    // genre.
    for (const QString &name : QDir(m_dir->path()).entryList(QDir::Files))
        QCOMPARE(readBack(path(name)).genre, QStringLiteral("Rock"));
}

void TestTagWindow::tagsFromFileNamesWithPreview()
{
    QDir dir(m_dir->path());
    QVERIFY(dir.rename("sample.pq3", "Bruni - Alba chiara.pq3"));
    QVERIFY(dir.rename("sample.mp3", "Neri - Notte fonda.mp3"));
    // Reopened so the model lists the files under their new names.
    open(m_dir->path());
    QStringList preview;
    QString summary;
    ModalHandler handler([&](QWidget *modal) {
        auto *pattern = modal->findChild<QComboBox *>(QStringLiteral("pattern"));
        auto *table = modal->findChild<QTableWidget *>(QStringLiteral("preview"));
        if (!pattern || !table)
            return;
        // Splits a name on " - ": the part before becomes the author, the part after the title,
        // with the extension left out.
        pattern->setEditText(QStringLiteral("%author% - %title%"));
        for (int row = 0; row < table->rowCount(); ++row)
            preview.append(table->item(row, 0)->text() + QLatin1Char('|') + table->item(row, 1)->text() + QLatin1Char('|')
                           + table->item(row, 2)->text());
        summary = modal->findChild<QLabel *>(QStringLiteral("summary"))->text();
        // Nothing changes while the preview is shown.
        if (m_window->songModel()->changedCount() == 0)
            modal->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply)->click();
    });
    m_window->findChild<QAction *>(QStringLiteral("fromNamesAction"))->trigger();
    QVERIFY(preview.contains(QStringLiteral("Bruni - Alba chiara.pq3|Alba chiara|Bruni")));
    QVERIFY(preview.contains(QStringLiteral("Neri - Notte fonda.mp3|Notte fonda|Neri")));
    // A name without " - " does not fit the pattern: the title column says so and the author stays
    // empty.
    QVERIFY(preview.contains(QStringLiteral("sample.pq4|(no match)|")));
    // Two of the five names fit the pattern, as the summary counts.
    QVERIFY2(summary.contains(QLatin1String("2 of 5")), qPrintable(summary));
    // Only the two matching songs are changed.
    QCOMPARE(m_window->songModel()->changedCount(), 2);
    QCOMPARE(shown("Bruni - Alba chiara.pq3", SongTableModel::TitleColumn).data().toString(), QStringLiteral("Alba chiara"));
    QVERIFY(m_window->save());
    QCOMPARE(readBack(path("Bruni - Alba chiara.pq3")).author, QStringLiteral("Bruni"));
    QCOMPARE(readBack(path("Neri - Notte fonda.mp3")).title, QStringLiteral("Notte fonda"));
}

void TestTagWindow::saveReadBackAndUndo()
{
    SongTableModel *model = m_window->songModel();
    // Direct setData calls skip the editor; each returns true when the model accepts the value.
    QVERIFY(model->setData(model->index(rowOf("sample.pq5"), SongTableModel::TitleColumn), QStringLiteral("Mare calmo")));
    QVERIFY(model->setData(model->index(rowOf("sample.mid"), SongTableModel::AuthorColumn), QStringLiteral("Greco")));
    // BPM is entered as text and read back from the file as a number.
    QVERIFY(model->setData(model->index(rowOf("sample.mp3"), SongTableModel::BpmColumn), QStringLiteral("98")));
    // A fresh folder has no journal yet, so there is nothing to undo.
    QVERIFY(!m_window->canUndoSave());
    QVERIFY(m_window->save());
    QCOMPARE(readBack(path("sample.pq5")).title, QStringLiteral("Mare calmo"));
    QCOMPARE(readBack(path("sample.mid")).author, QStringLiteral("Greco"));
    QCOMPARE(readBack(path("sample.mp3")).userBpm, 98);
    // A song that was not edited keeps its sample title after the save.
    QCOMPARE(readBack(path("sample.pq3")).title, QStringLiteral("Sole di sera"));
    QVERIFY(m_window->canUndoSave());

    // The journal outlives the window: a new one can undo the save.
    m_window = std::make_unique<TagWindow>();
    open(m_dir->path());
    QVERIFY(m_window->canUndoSave());
    // Undo writes back the tags saved in the journal and reloads them into the table.
    QVERIFY(m_window->undoLastSave());
    QCOMPARE(readBack(path("sample.pq5")).title, QStringLiteral("Mare d'inverno"));
    QCOMPARE(readBack(path("sample.mid")).author, QStringLiteral("Russo"));
    QCOMPARE(readBack(path("sample.mp3")).userBpm, 120);
    QCOMPARE(shown("sample.pq5", SongTableModel::TitleColumn).data().toString(), QStringLiteral("Mare d'inverno"));
    QCOMPARE(m_window->songModel()->changedCount(), 0);
    // Undo is spent after one use.
    QVERIFY(!m_window->canUndoSave());
}

// Another program saved one song after the window read it: that song is
// refused and listed, keeps its edit and the other program's tags; the
// others are saved.
void TestTagWindow::songChangedOnDiskIsRefused()
{
    SongTableModel *model = m_window->songModel();
    QVERIFY(model->setData(model->index(rowOf("sample.pq3"), SongTableModel::TitleColumn), QStringLiteral("Mio titolo")));
    QVERIFY(model->setData(model->index(rowOf("sample.pq4"), SongTableModel::TitleColumn), QStringLiteral("Altro")));
    QVERIFY(retitleBehindTheBack(path("sample.pq3"), QStringLiteral("Titolo di altri")));
    bool saved = true;
    // The failure box is modal, so save runs inside the trigger and its result is taken from
    // there.
    const BoxAnswer box = answerNextBox([&] { saved = m_window->save(); }, QMessageBox::Ok);
    QVERIFY(!saved);
    QVERIFY2(box.text.contains(QLatin1String("sample.pq3: the song was changed on disk")), qPrintable(box.text));
    // The song that was saved is not listed among the failures.
    QVERIFY(!box.text.contains(QLatin1String("sample.pq4")));
    QCOMPARE(m_window->lastFailures().size(), 1);
    QCOMPARE(readBack(path("sample.pq3")).title, QStringLiteral("Titolo di altri"));
    QCOMPARE(readBack(path("sample.pq4")).title, QStringLiteral("Altro"));
    // The refused song keeps its unsaved edit, so one change is still pending.
    QCOMPARE(model->changedCount(), 1);
    QCOMPARE(model->index(rowOf("sample.pq3"), SongTableModel::TitleColumn).data().toString(), QStringLiteral("Mio titolo"));

    // Replaced by another file of the same size and time: still refused.
    const QString pq4 = path("sample.pq4");
    QVERIFY(model->setData(model->index(rowOf("sample.pq4"), SongTableModel::AuthorColumn), QStringLiteral("Io")));
    QVERIFY(QFile::copy(pq4, pq4 + ".copy"));
    QVERIFY(QFile::remove(pq4));
    QVERIFY(QFile::rename(pq4 + ".copy", pq4));
    // This save tries both songs still pending: the first one refused and the replaced one, so two
    // failures are listed.
    answerNextBox([&] { saved = m_window->save(); }, QMessageBox::Ok);
    QVERIFY(!saved);
    QCOMPARE(m_window->lastFailures().size(), 2);
    // The replaced file still holds the author of the sample, so the edit was not written.
    QCOMPARE(readBack(pq4).author, QStringLiteral("Verdi"));
}

void TestTagWindow::undoLeavesSongsChangedSinceSave()
{
    SongTableModel *model = m_window->songModel();
    QVERIFY(model->setData(model->index(rowOf("sample.pq3"), SongTableModel::GenreColumn), QStringLiteral("Jazz")));
    QVERIFY(model->setData(model->index(rowOf("sample.pq4"), SongTableModel::GenreColumn), QStringLiteral("Jazz")));
    QVERIFY(m_window->save());
    // Changes the file after the save, so the journal no longer matches this song.
    QVERIFY(retitleBehindTheBack(path("sample.pq4"), QStringLiteral("Dopo")));
    bool undone = true;
    const BoxAnswer box = answerNextBox([&] { undone = m_window->undoLastSave(); }, QMessageBox::Ok);
    // The undo reports failure even though one song was restored.
    QVERIFY(!undone);
    QVERIFY2(box.text.contains(QLatin1String("sample.pq4")), qPrintable(box.text));
    // The untouched song gets its genre from before the save back.
    QCOMPARE(readBack(path("sample.pq3")).genre, QStringLiteral("Pop"));
    QCOMPARE(readBack(path("sample.pq4")).genre, QStringLiteral("Jazz"));
    // The song changed after the save keeps both the saved genre and the later title.
    QCOMPARE(readBack(path("sample.pq4")).title, QStringLiteral("Dopo"));
}

// Without its journal a save could not be undone: nothing is written and
// the edits stay.
void TestTagWindow::journalUnwritableSavesNothing()
{
    // Kept so the environment can be restored for later tests.
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    const QString blocker = path("state-is-a-file");
    QVERIFY(SongFiles::write(blocker, "x"));
    // Points the state directory at a plain file, so nothing can be created beneath it.
    qputenv("XDG_STATE_HOME", QFile::encodeName(blocker));
    SongTableModel *model = m_window->songModel();
    QVERIFY(model->setData(model->index(rowOf("sample.pq3"), SongTableModel::TitleColumn), QStringLiteral("Nuovo")));
    bool saved = true;
    answerNextBox([&] { saved = m_window->save(); }, QMessageBox::Ok);
    // Restored before any check, because a failing QVERIFY returns at once and would leave the
    // variable pointing at the file.
    qputenv("XDG_STATE_HOME", state);
    QVERIFY(!saved);
    // The file keeps its sample title, so nothing reached the disk.
    QCOMPARE(readBack(path("sample.pq3")).title, QStringLiteral("Sole di sera"));
    QCOMPARE(model->changedCount(), 1);
}

void TestTagWindow::closeAsksWithUnsavedChanges_data()
{
    // Each row gives the button to press, whether the window should end up closed, and the title
    // expected on disk afterwards.
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("title");
    QTest::newRow("cancel keeps the window") << int(QMessageBox::Cancel) << false << "Sole di sera";
    QTest::newRow("discard closes") << int(QMessageBox::Discard) << true << "Sole di sera";
    // Only Save writes the edit; Cancel and Discard leave the sample title on disk.
    QTest::newRow("save saves, then closes") << int(QMessageBox::Save) << true << "Chiuso";
}

void TestTagWindow::closeAsksWithUnsavedChanges()
{
    QFETCH(int, button);
    QFETCH(bool, closed);
    QFETCH(QString, title);
    SongTableModel *model = m_window->songModel();
    QVERIFY(model->setData(model->index(rowOf("sample.pq3"), SongTableModel::TitleColumn), QStringLiteral("Chiuso")));
    // The button number from the data table is cast back to the enum the box uses.
    const BoxAnswer box = answerNextBox([&] { m_window->close(); }, QMessageBox::StandardButton(button));
    // Singular wording for one changed song comes from the English plural forms loaded in
    // initTestCase.
    QVERIFY2(box.text.startsWith(QLatin1String("1 song has changes")), qPrintable(box.text));
    QCOMPARE(m_window->isVisible(), !closed);
    QCOMPARE(readBack(path("sample.pq3")).title, title);
}

// Thousands of songs load in the background: the window takes input
// meanwhile, and a cancel stops the load where it is.
void TestTagWindow::cancelLoadingKeepsWindowAnswering()
{
    QDir dir(m_dir->path());
    // 8000 extra songs plus the five samples make 8005, enough that loading is still under way
    // when the test acts.
    for (int i = 0; i < 8000; ++i)
        QVERIFY(SongFiles::writeSong(dir, QStringLiteral("song%1.pq3").arg(i), QStringLiteral("T%1").arg(i), "A"));
    m_window->openPath(m_dir->path());
    QVERIFY(m_window->isLoading());
    // Rows appear while loading goes on, so the model is filled in steps.
    QTRY_VERIFY(m_window->songModel()->rowCount() > 0);
    auto *filter = m_window->findChild<QLineEdit *>(QStringLiteral("filter"));
    // Ctrl+F must move focus to the filter field; typing into whatever has focus proves that it
    // did.
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("T1"));
    QCOMPARE(filter->text(), QStringLiteral("T1"));
    // A machine fast enough to read them all meanwhile leaves nothing to cancel.
    if (!m_window->isLoading())
        QSKIP("every song was read before the cancel");
    // Escape cancels the load, and isLoading is false at once afterwards.
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QVERIFY(!m_window->isLoading());
    const int rows = m_window->songModel()->rowCount();
    // Fewer than all 8005 rows shows the load stopped early.
    QVERIFY(rows < 8005);
    QTest::qWait(100);
    // After a short wait the count is the same, so no rows arrive after the cancel.
    QCOMPARE(m_window->songModel()->rowCount(), rows);
    QVERIFY(m_window->findChild<QLabel *>(QStringLiteral("status"))->text().contains(QLatin1String("cancelled")));
}

void TestTagWindow::dropOpensFolder()
{
    QDir dir(m_dir->path());
    QVERIFY(dir.mkdir("other"));
    QVERIFY(SongFiles::writeSong(QDir(dir.filePath("other")), "one.pq3", "Uno", "Io"));
    // The dropped URL is a folder, which the window opens in place of the current one.
    QVERIFY(WindowDriver::drop(m_window.get(), {QUrl::fromLocalFile(dir.filePath("other"))}));
    QTRY_VERIFY(!m_window->isLoading());
    // Only the single song of the dropped folder is listed; the samples one level up are not.
    QCOMPARE(m_window->songModel()->rowCount(), 1);
    QCOMPARE(m_window->shownPath(), dir.filePath("other"));
}

void TestTagWindow::everyActionHasItsShortcut()
{
    QSet<QString> keys;
    for (QAction *action : m_window->findChildren<QAction *>()) {
        // Skips separators, submenu holders and actions without text or object name; all the
        // others must have a key.
        if (action->isSeparator() || action->menu() || action->text().isEmpty() || action->objectName().isEmpty())
            continue;
        // The key in string form serves both for the check that it is set and for the duplicate
        // check.
        const QString key = action->shortcut().toString();
        QVERIFY2(!key.isEmpty(), qPrintable(action->text()));
        // No two actions may share a key.
        QVERIFY2(!keys.contains(key), qPrintable(key));
        keys.insert(key);
    }
}

void TestTagWindow::textsFitTheirRoom_data()
{
    QTest::addColumn<bool>("italian");
    QTest::newRow("English") << false;
    QTest::newRow("Italian") << true;
}

// Every label, button, check box, choice and column title shows its whole
// text in both languages.
void TestTagWindow::textsFitTheirRoom()
{
    QFETCH(bool, italian);
    QTranslator translator;
    if (italian) {
        // Installed before the window is created so its texts load in Italian.
        QVERIFY(translator.load(QStringLiteral("brevio-tags_it"), QStringLiteral(BREVIO_TAGS_QM_DIR)));
        QCoreApplication::installTranslator(&translator);
    }
    // Clearing first lets the old window be replaced without asking about unsaved changes.
    m_window->songModel()->clear();
    m_window = std::make_unique<TagWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    open(m_dir->path());
    if (italian)
        QCOMPARE(m_window->findChild<QAction *>(QStringLiteral("saveAction"))->text(), QStringLiteral("&Salva"));
    QStringList clipped;
    const auto check = [&](QWidget *widget, QString text, int room) {
        // Ampersands mark mnemonics and are not drawn, so they do not count toward the width.
        text.remove(QLatin1Char('&'));
        const int needed = QFontMetrics(widget->font()).horizontalAdvance(text);
        if (needed > room)
            clipped.append(QStringLiteral("%1 \"%2\": needs %3, has %4").arg(widget->objectName(), text).arg(needed).arg(room));
    };
    for (QLabel *label : m_window->findChildren<QLabel *>()) {
        // Labels that wrap can take more lines, so only single-line labels are measured.
        if (label->isVisible() && !label->wordWrap())
            check(label, label->text(), label->contentsRect().width());
    }
    for (QAbstractButton *button : m_window->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        // A check box loses its indicator and a small gap; other buttons lose 8 pixels of frame,
        // so a 100 pixel push button leaves 92 for text.
        const int room = qobject_cast<QCheckBox *>(button)
            ? button->width() - button->style()->pixelMetric(QStyle::PM_IndicatorWidth) - 4
            : button->width() - 8;
        check(button, button->text(), room);
    }
    for (QComboBox *combo : m_window->findChildren<QComboBox *>()) {
        for (int i = 0; i < combo->count(); ++i)
            check(combo, combo->itemText(i), combo->width() - 24);
    }
    QHeaderView *header = m_window->table()->horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
        const QString text = m_window->table()->model()->headerData(column, Qt::Horizontal).toString();
        // A header section loses a margin on each side and the room for the sort mark.
        const int room = header->sectionSize(column) - 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin)
            - header->style()->pixelMetric(QStyle::PM_HeaderMarkSize);
        check(header, text, room);
    }
    if (italian)
        QCoreApplication::removeTranslator(&translator);
    // All clipped texts are listed at once, each with the room it needs and the room it has.
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
}

void TestTagWindow::commandLineWithoutDisplay_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");
    // Each row gives the locale, the arguments, and text that standard output must contain.
    QTest::newRow("--help") << "C.UTF-8" << QStringList {"--help"} << "Usage: brevio-tags [options] [path]";
    QTest::newRow("--help in Italian") << "it_IT.UTF-8" << QStringList {"--help"} << "Uso: brevio-tags";
    // The help request is honoured even when it comes after a path.
    QTest::newRow("-h after a path") << "C.UTF-8" << QStringList {"/tmp", "-h"} << "Options:";
    QTest::newRow("--version") << "C.UTF-8" << QStringList {"--version"} << "brevio-tags 0.";
}

void TestTagWindow::commandLineWithoutDisplay()
{
    QFETCH(QString, language);
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without any display variable the program must answer without a screen; LANGUAGE, LC_ALL and
    // LC_MESSAGES are removed because they would take precedence over LANG.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), language);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(BREVIO_TAGS_COMMAND), arguments);
    // Allows 30 seconds; a program that hangs waiting for a display fails here.
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Help and version must end the program normally, with exit code zero.
    QCOMPARE(process.exitCode(), 0);
    const QString said = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(said.contains(out), qPrintable(said));
}

// Creates the main function that runs every private slot with init and cleanup around each.
QTEST_MAIN(TestTagWindow)
// Rename from here: the plan previewed moves nothing, the rename gives the
// containers their names, undo gives the old ones back, and the table shows
// the songs under the names they have.
void TestTagWindow::renameFromHere()
{
    const QDir dir(m_dir->path());
    // Sorted by name so the listings taken before and after each step compare directly.
    const QStringList before = dir.entryList(QDir::Files, QDir::Name);
    int planned = -1;
    QStringList previewed, renamed, undone;
    ModalHandler handler([&](QWidget *modal) {
        auto *dialog = qobject_cast<RenameDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        // The plan is built and shown before anything moves, which the file listing taken next
        // confirms.
        dialog->findChild<QPushButton *>(QStringLiteral("previewButton"))->click();
        planned = dialog->findChild<QTableWidget *>(QStringLiteral("plan"))->rowCount();
        previewed = dir.entryList(QDir::Files, QDir::Name);
        dialog->findChild<QPushButton *>(QStringLiteral("renameButton"))->click();
        renamed = dir.entryList(QDir::Files, QDir::Name);
        dialog->findChild<QPushButton *>(QStringLiteral("undoButton"))->click();
        undone = dir.entryList(QDir::Files, QDir::Name);
        // Closes the dialog after undo so renameFolder returns.
        dialog->reject();
    });
    // Blocks until the dialog closes, and the handler does all the work in between.
    m_window->renameFolder();
    QVERIFY(handler.handled());
    QCOMPARE(planned, 3); // the three containers
    QCOMPARE(previewed, before);
    QVERIFY2(renamed != before, qPrintable(renamed.join(QLatin1Char(','))));
    for (const QString &name : renamed) {
        // Only the container files must take the " - " form; other files may keep their names.
        if (name.endsWith(QLatin1String(".pq3")) || name.endsWith(QLatin1String(".pq4")) || name.endsWith(QLatin1String(".pq5")))
            QVERIFY2(name.contains(QLatin1String(" - ")), qPrintable(name));
    }
    // Undo gives every file its old name back.
    QCOMPARE(undone, before);
    // The window loads the folder again after the dialog, so the table must first finish reading
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isLoading(), 20000);
    QCOMPARE(m_window->songModel()->rowCount(), before.size());
    // Every old name has a row again, so the table shows the names the files now have.
    for (const QString &name : before)
        QVERIFY2(rowOf(name) >= 0, qPrintable(name));
}

// A save killed after its first song: its journal has the tags before and
// the note of that one song, so a later window gives that song its tags
// back and leaves the song the save never reached.
void TestTagWindow::undoAfterASaveCutShort()
{
    SongTableModel *model = m_window->songModel();
    TagJournal journal;
    // Scoped to the folder the window shows, so a window opening that folder later finds this
    // journal.
    journal.scope = m_window->shownPath();
    const QStringList names {QStringLiteral("sample.pq3"), QStringLiteral("sample.mid")};
    for (const QString &name : names) {
        TagJournal::Entry entry;
        entry.path = path(name);
        for (int field = 0; field < TagField::Count; ++field)
            entry.before.append(TagField::value(model->row(rowOf(name)).loaded, TagField::Field(field)));
        journal.entries.push_back(entry);
    }
    QString error;
    // Written before any song is saved, as a save does, so an undo has the old tags even if the
    // process dies.
    QVERIFY2(journal.write(&error), qPrintable(error));
    // A local SongRow, so setting its edited title leaves the model as it is.
    SongRow first = model->row(rowOf(names.first()));
    TagField::setValue(first.edited, TagField::Title, QStringLiteral("Salvato e poi ucciso"));
    const TagSaver::Outcome outcome = TagSaver::save(first);
    QVERIFY2(outcome.saved, qPrintable(outcome.reason));
    // Notes entry 0, the first song, as saved, together with its tags after the save.
    QVERIFY(journal.recordSaved(0, outcome.after));
    // The process dies here, while noting the second song: the journal is
    // never written again, and the note is cut short.
    QFile notes(TagJournal::folder() + QLatin1Char('/') + journal.id + QStringLiteral(".tagsave.saved"));
    // Opened for append so the earlier note stays and the new line is added after it.
    QVERIFY(notes.open(QIODevice::Append));
    // Written without a line end and never completed, as if the process had died mid-write.
    notes.write("1 2049 1234");
    notes.close();

    m_window = std::make_unique<TagWindow>();
    open(m_dir->path());
    // The journal read from disk still offers an undo despite the torn note.
    QVERIFY(m_window->canUndoSave());
    // Read before the undo to show that undo leaves this song alone.
    const SongInfo midBefore = readBack(path("sample.mid"));
    QVERIFY(m_window->undoLastSave());
    // The noted song gets its sample title back.
    QCOMPARE(readBack(path("sample.pq3")).title, QStringLiteral("Sole di sera"));
    QCOMPARE(readBack(path("sample.mid")).title, midBefore.title); // never saved, left as it is
    // After the undo the journal no longer offers one.
    QVERIFY(!m_window->canUndoSave());
}

#include "tst_tagwindow.moc"
