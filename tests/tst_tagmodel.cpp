/*
 * Tests the tag-editing stack. readSongRow turns a file into a SongRow, SongTableModel holds the
 * rows and tracks edits, SongFilterProxy sorts and filters them, FileNamePattern pulls tag fields
 * out of file names, and SongLoader scans a folder and hands rows to the model in batches. init
 * runs before every test and copies five sample songs into a fresh temporary directory, so every
 * test starts from the same files. loadSamples reads those files and appends them to a model, and
 * rowOf finds a row by file name. The expected titles, authors and tempos are the ones stored in
 * the samples.
 */
#include "filenamepattern.h"
#include "songfilterproxy.h"
#include "songloader.h"
#include "songtablemodel.h"

#include "common/songfiles.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestTagModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void rowsOfEveryKind_data();
    void rowsOfEveryKind();
    void statesOfBadFiles_data();
    void statesOfBadFiles();
    void modelStaysConsistent();
    void editMarksTheCell();
    void shownAsTheFormatStores_data();
    void shownAsTheFormatStores();
    void setFieldOnMany();
    void sortAndFilter();
    void pattern_data();
    void pattern();
    void loaderReadsSubfolders();
    void loaderCancels();

private:
    void loadSamples(SongTableModel &model);
    int rowOf(const SongTableModel &model, const QString &name) const;

    // This holds one directory per test. init replaces it, and replacing it destroys the previous
    // QTemporaryDir together with that test's files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTagModel::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Several counts below depend on exactly five samples: 10 rows after two loads, 5 of 6 rows in
    // setFieldOnMany, and 3005 in loaderCancels.
    QCOMPARE(SongFiles::copySamples(QDir(m_dir->path())).size(), 5);
}

void TestTagModel::loadSamples(SongTableModel &model)
{
    QVector<SongRow> rows;
    // Only regular files are listed, sorted by name, so the rows are appended in a fixed order.
    // Each row gets the bare file name as its name and the full path as its path.
    for (const QString &name : QDir(m_dir->path()).entryList(QDir::Files, QDir::Name))
        rows.append(readSongRow(QDir(m_dir->path()).filePath(name), name));
    model.append(rows);
}

int TestTagModel::rowOf(const SongTableModel &model, const QString &name) const
{
    // The lookup is by full path, so callers pass only the file name. A negative result means the
    // file has no row.
    return model.rowOfPath(QDir(m_dir->path()).filePath(name));
}

void TestTagModel::rowsOfEveryKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("bpm");
    // Every sample holds a tempo of 120 and, as checked below, a length shown as "0:04".
    QTest::newRow("PQ3") << "sample.pq3" << "PQ3" << "Sole di sera" << "Rossi" << "120";
    QTest::newRow("PQ4") << "sample.pq4" << "PQ4" << "Luna piena" << "Verdi" << "120";
    QTest::newRow("PQ5") << "sample.pq5" << "PQ5" << "Mare d'inverno" << "Gialli" << "120";
    QTest::newRow("MIDI") << "sample.mid" << "MID" << "Città vuota" << "Russo" << "120";
    QTest::newRow("MP3") << "sample.mp3" << "MP3" << "Notte è" << "Romano" << "120";
}

void TestTagModel::rowsOfEveryKind()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, author);
    QFETCH(QString, bpm);
    SongTableModel model;
    loadSamples(model);
    const int row = rowOf(model, name);
    QVERIFY(row >= 0);
    const auto cell = [&](int column) { return model.index(row, column).data().toString(); };
    QCOMPARE(cell(SongTableModel::FileColumn), name);
    QCOMPARE(cell(SongTableModel::KindColumn), kind);
    QCOMPARE(cell(SongTableModel::TitleColumn), title);
    QCOMPARE(cell(SongTableModel::AuthorColumn), author);
    QCOMPARE(cell(SongTableModel::BpmColumn), bpm);
    // A length is shown as minutes, a colon and two-digit seconds, so four seconds reads "0:04".
    QCOMPARE(cell(SongTableModel::LengthColumn), QStringLiteral("0:04"));
    QCOMPARE(cell(SongTableModel::StateColumn), QStringLiteral("sound"));
    // Title cells accept edits, while the length is read-only.
    QVERIFY(model.flags(model.index(row, SongTableModel::TitleColumn)) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(row, SongTableModel::LengthColumn)) & Qt::ItemIsEditable));
}

void TestTagModel::statesOfBadFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason");
    // kind decides how bad.pq3 is made: plain text, the first 300 bytes of a real PQ3, a named
    // pipe, or nothing at all. reason must appear, ignoring case, in the shown state text.
    QTest::newRow("text under a song's name") << "text" << int(SongRow::Damaged) << "not a song";
    QTest::newRow("container cut short") << "truncated" << int(SongRow::Damaged) << "damaged";
    QTest::newRow("FIFO") << "fifo" << int(SongRow::Unreadable) << "regular";
    QTest::newRow("gone") << "missing" << int(SongRow::Unreadable) << "no such file";
}

// A bad file gets a row that says why, and never takes an edit.
void TestTagModel::statesOfBadFiles()
{
    QFETCH(QString, kind);
    QFETCH(int, state);
    QFETCH(QString, reason);
    const QString path = QDir(m_dir->path()).filePath(QStringLiteral("bad.pq3"));
    if (kind == QLatin1String("text")) {
        QVERIFY(SongFiles::write(path, "just some words\n"));
    } else if (kind == QLatin1String("truncated")) {
        QVERIFY(SongFiles::write(path, SongFiles::read(QDir(m_dir->path()).filePath("sample.pq3")).left(300)));
    } else if (kind == QLatin1String("fifo")) {
        // mkfifo makes a named pipe rather than a regular file, and such a row is expected to be
        // Unreadable with "regular" in its reason.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    }
    SongTableModel model;
    model.append({readSongRow(path, QStringLiteral("bad.pq3"))});
    QCOMPARE(model.index(0, 0).data(SongTableModel::StateRole).toInt(), state);
    const QString shown = model.index(0, SongTableModel::StateColumn).data().toString();
    QVERIFY2(shown.contains(reason, Qt::CaseInsensitive), qPrintable(shown));
    // The refused edit is only checked when the row is unreadable or has no title. In those cases
    // setData must fail and leave nothing counted as changed.
    if (state == SongRow::Unreadable || model.index(0, SongTableModel::TitleColumn).data().isNull()) {
        QVERIFY(!model.setData(model.index(0, SongTableModel::TitleColumn), QStringLiteral("x")));
        QCOMPARE(model.changedCount(), 0);
    }
}

// The checks of QAbstractItemModelTester on the model and on the proxy,
// through loading, edits, replacing and clearing.
void TestTagModel::modelStaysConsistent()
{
    SongTableModel model;
    SongFilterProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(SongTableModel::TitleColumn);
    // In QtTest mode both testers turn any break of the model contract, during every step below,
    // into a test failure.
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    loadSamples(model);
    // Loading twice gives ten rows with each title present twice, which is why "luna" then matches
    // two rows.
    loadSamples(model);
    QCOMPARE(proxy.rowCount(), 10);
    proxy.setText(QStringLiteral("luna"));
    QCOMPARE(proxy.rowCount(), 2);
    // Renaming one of the two "Luna piena" rows through the proxy makes it fail the filter, so the
    // proxy drops it and one row is left.
    QVERIFY(proxy.setData(proxy.index(0, SongTableModel::TitleColumn), QStringLiteral("Zeta")));
    QCOMPARE(proxy.rowCount(), 1);
    proxy.setText(QString());
    model.setField({0, 1, 2}, TagField::Genre, QStringLiteral("Rock"));
    // Row 0 is replaced with a fresh read of its own file, so the testers see the signals of a
    // replace.
    model.replace(0, readSongRow(model.row(0).path, model.row(0).name));
    model.clear();
    QCOMPARE(proxy.rowCount(), 0);
}

void TestTagModel::editMarksTheCell()
{
    SongTableModel model;
    loadSamples(model);
    // The spy counts how often changedCountChanged is emitted. The first edit must emit it once.
    QSignalSpy changed(&model, &SongTableModel::changedCountChanged);
    const int row = rowOf(model, QStringLiteral("sample.pq4"));
    const QModelIndex title = model.index(row, SongTableModel::TitleColumn);
    QVERIFY(model.setData(title, QStringLiteral("Luna nuova")));
    QCOMPARE(title.data().toString(), QStringLiteral("Luna nuova"));
    QVERIFY(title.data(SongTableModel::ChangedRole).toBool());
    // An edited cell marks its File column too, so the row shows as changed. Cells that were not
    // edited stay unmarked, and the edited cell is drawn bold.
    QVERIFY(model.index(row, SongTableModel::FileColumn).data(SongTableModel::ChangedRole).toBool());
    QVERIFY(!model.index(row, SongTableModel::AuthorColumn).data(SongTableModel::ChangedRole).toBool());
    QVERIFY(title.data(Qt::FontRole).value<QFont>().bold());
    QCOMPARE(model.changedCount(), 1);
    QCOMPARE(changed.count(), 1);
    // Typing the old value back leaves nothing to save.
    QVERIFY(model.setData(title, QStringLiteral("Luna piena")));
    QCOMPARE(model.changedCount(), 0);
    QVERIFY(!title.data(SongTableModel::ChangedRole).toBool());
    // A tempo is a whole number.
    QVERIFY(!model.setData(model.index(row, SongTableModel::BpmColumn), QStringLiteral("fast")));
    // Neither text nor a negative number is taken as a tempo, and a refused edit adds nothing to
    // the count.
    QVERIFY(!model.setData(model.index(row, SongTableModel::BpmColumn), QStringLiteral("-3")));
    QCOMPARE(model.changedCount(), 0);
}

void TestTagModel::shownAsTheFormatStores_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<bool>("refused");
    const QString longTitle = QStringLiteral("Una canzone dal titolo molto lungo davvero");
    // Each row gives what is typed, what the cell then displays, whether the cell is marked as
    // altered, and whether the row records a refusal. A PQ3 title is cut to 32 characters and
    // marked but not refused. A key PQ3 cannot hold, or a PQ3 tempo of 70000, is displayed as
    // typed but is both marked and refused.
    QTest::newRow("PQ3 title cut at its header size") << "sample.pq3" << int(SongTableModel::TitleColumn)
                                                      << longTitle << longTitle.left(32) << true << false;
    QTest::newRow("MP3 keeps a long title") << "sample.mp3" << int(SongTableModel::TitleColumn) << longTitle
                                            << longTitle << false << false;
    QTest::newRow("a key no format has") << "sample.pq3" << int(SongTableModel::KeyColumn) << "H" << "H" << true
                                         << true;
    QTest::newRow("PQ3 tempo out of range") << "sample.pq3" << int(SongTableModel::BpmColumn) << "70000" << "70000"
                                            << true << true;
    QTest::newRow("a key MIDI holds") << "sample.mid" << int(SongTableModel::KeyColumn) << "A-" << "A-" << false
                                      << false;
}

void TestTagModel::shownAsTheFormatStores()
{
    QFETCH(QString, name);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, marked);
    QFETCH(bool, refused);
    SongTableModel model;
    loadSamples(model);
    const int row = rowOf(model, name);
    const QModelIndex cell = model.index(row, column);
    // setData succeeds in every row, even a refused one. The edit role keeps the typed text, and
    // any problem shows only through AlteredRole, the row's refusal and the tooltip.
    QVERIFY(model.setData(cell, typed));
    QCOMPARE(cell.data().toString(), shown);
    QCOMPARE(cell.data(Qt::EditRole).toString(), typed);
    QCOMPARE(cell.data(SongTableModel::AlteredRole).toBool(), marked);
    QCOMPARE(!model.row(row).refusal.isEmpty(), refused);
    // A tooltip is present exactly when the cell is marked as altered.
    QCOMPARE(cell.data(Qt::ToolTipRole).isValid(), marked);
}

void TestTagModel::setFieldOnMany()
{
    SongTableModel model;
    loadSamples(model);
    // gone.pq3 does not exist, so the appended sixth row is unreadable.
    model.append({readSongRow(QDir(m_dir->path()).filePath("gone.pq3"), QStringLiteral("gone.pq3"))});
    QVector<int> all;
    for (int row = 0; row < model.rowCount(); ++row)
        all.append(row);
    // The unreadable song cannot take it.
    QCOMPARE(model.setField(all, TagField::Genre, QStringLiteral("Rock")), 5);
    QCOMPARE(model.changedCount(), 5);
    // The samples are rows 0 to 4 because the missing file was appended after them.
    for (int row = 0; row < 5; ++row)
        QCOMPARE(model.index(row, SongTableModel::GenreColumn).data().toString(), QStringLiteral("Rock"));
    // Already so: nothing more changes.
    QCOMPARE(model.setField(all, TagField::Genre, QStringLiteral("Rock")), 0);
}

void TestTagModel::sortAndFilter()
{
    SongTableModel model;
    loadSamples(model);
    // The tempos 95 and 1000 make a text sort and a number sort disagree. As text, "95" would come
    // first in descending order, but as numbers 1000 wins, so sample.mid must lead.
    QVERIFY(model.setData(model.index(rowOf(model, "sample.pq3"), SongTableModel::BpmColumn), QStringLiteral("95")));
    QVERIFY(model.setData(model.index(rowOf(model, "sample.mid"), SongTableModel::BpmColumn), QStringLiteral("1000")));
    model.append({readSongRow(QDir(m_dir->path()).filePath("gone.mp3"), QStringLiteral("gone.mp3"))});
    SongFilterProxy proxy;
    proxy.setSourceModel(&model);
    // Numbers sort as numbers, not as text.
    proxy.sort(SongTableModel::BpmColumn, Qt::DescendingOrder);
    QCOMPARE(proxy.index(0, SongTableModel::FileColumn).data().toString(), QStringLiteral("sample.mid"));
    proxy.sort(SongTableModel::TitleColumn, Qt::AscendingOrder);
    QStringList titles;
    for (int row = 0; row < proxy.rowCount(); ++row)
        titles.append(proxy.index(row, SongTableModel::TitleColumn).data().toString());
    // The unreadable gone.mp3 has no title, and its empty value sorts before every title in
    // ascending order.
    QCOMPARE(titles, (QStringList {QString(), "Città vuota", "Luna piena", "Mare d'inverno", "Notte è", "Sole di sera"}));

    // Text matching ignores case: "ROSSI" finds the one row whose author is Rossi.
    proxy.setText(QStringLiteral("ROSSI"));
    QCOMPARE(proxy.rowCount(), 1);
    proxy.setText(QStringLiteral("pop"));
    QCOMPARE(proxy.rowCount(), 5);
    // The filters combine. Kind MP3 together with the text leaves one row, and clearing the text
    // leaves both MP3 rows, the sample and gone.mp3. Adding the Unreadable state then leaves only
    // gone.mp3.
    proxy.setKind(QStringLiteral("MP3"));
    QCOMPARE(proxy.rowCount(), 1);
    proxy.setText(QString());
    QCOMPARE(proxy.rowCount(), 2);
    proxy.setState(SongRow::Unreadable);
    QCOMPARE(proxy.rowCount(), 1);
    QCOMPARE(proxy.index(0, SongTableModel::FileColumn).data().toString(), QStringLiteral("gone.mp3"));
    proxy.setKind(QString());
    // An empty kind and a state of -1 switch those filters off, so all six rows are back.
    proxy.setState(-1);
    QCOMPARE(proxy.rowCount(), 6);
}

void TestTagModel::pattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("author");
    // Fields are written as %name%, and the rest of the pattern must match the file name literally
    // once the extension is dropped. In "A - B - C", the author takes the part before the first
    // dash, so the title is "B - C". A folder prefix is ignored. A pattern fails when a field is
    // empty, %bpm% is not a number, the field is unknown, there is no field at all, or a field
    // appears twice.
    QTest::newRow("author - title") << "%author% - %title%" << "Rossi - Sole di sera.pq3" << true << "Sole di sera"
                                    << "Rossi";
    QTest::newRow("first dash splits") << "%author% - %title%" << "A - B - C.mid" << true << "B - C" << "A";
    QTest::newRow("title alone") << "%title%" << "Sole - di sera.mp3" << true << "Sole - di sera" << "";
    QTest::newRow("in a subfolder") << "%title%" << "sub/Mare.pq5" << true << "Mare" << "";
    QTest::newRow("custom with a number") << "%bpm% %title% (%author%)" << "120 Luna (Verdi).pq4" << true << "Luna"
                                          << "Verdi";
    QTest::newRow("no dash") << "%author% - %title%" << "Sole di sera.pq3" << false << "" << "";
    QTest::newRow("empty part") << "%author% - %title%" << " - Sole.pq3" << false << "" << "";
    QTest::newRow("not a number") << "%bpm% %title%" << "fast Luna.pq4" << false << "" << "";
    QTest::newRow("unknown field") << "%album% - %title%" << "A - B.pq3" << false << "" << "";
    QTest::newRow("no field") << "song" << "song.pq3" << false << "" << "";
    QTest::newRow("field twice") << "%title% %title%" << "a b.pq3" << false << "" << "";
    QTest::newRow("regex characters are text") << "[%author%] %title%" << "[Rossi] Sole.pq3" << true << "Sole"
                                               << "Rossi";
}

void TestTagModel::pattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, file);
    QFETCH(bool, matches);
    QFETCH(QString, title);
    QFETCH(QString, author);
    QMap<TagField::Field, QString> fields;
    // The fields are only compared when the pattern matched. A field the pattern lacks reads as an
    // empty string.
    QCOMPARE(FileNamePattern(pattern).match(file, &fields), matches);
    if (matches) {
        QCOMPARE(fields.value(TagField::Title), title);
        QCOMPARE(fields.value(TagField::Author), author);
    }
}

void TestTagModel::loaderReadsSubfolders()
{
    QDir dir(m_dir->path());
    QVERIFY(dir.mkdir(QStringLiteral("sub")));
    // This adds one song in a subfolder and a text file at the top level. Without recursion there
    // are five rows, and with recursion six. notes.txt never becomes a row.
    QVERIFY(SongFiles::writeSong(QDir(dir.filePath("sub")), "inner.pq3", "Dentro", "Autore"));
    QVERIFY(SongFiles::write(dir.filePath("notes.txt"), "not a song"));
    for (bool recursive : {false, true}) {
        SongLoader loader;
        SongTableModel model;
        connect(&loader, &SongLoader::batch, &model, &SongTableModel::append);
        QSignalSpy finished(&loader, &SongLoader::finished);
        loader.start(m_dir->path(), recursive);
        QVERIFY(finished.wait(10000));
        // finished carries false when the scan ran to its end, and true after a cancel, as checked
        // in loaderCancels.
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(model.rowCount(), recursive ? 6 : 5);
        QCOMPARE(model.rowOfPath(dir.filePath("sub/inner.pq3")) >= 0, recursive);
        if (recursive)
            QCOMPARE(model.row(model.rowOfPath(dir.filePath("sub/inner.pq3"))).name, QStringLiteral("sub/inner.pq3"));
    }
}

// A cancelled load hands over nothing more, and a new load starts clean.
void TestTagModel::loaderCancels()
{
    QDir dir(m_dir->path());
    // Three thousand songs plus the five samples give 3005 files, which is meant to leave the load
    // still running when the first batch arrives.
    for (int i = 0; i < 3000; ++i)
        QVERIFY(SongFiles::writeSong(dir, QStringLiteral("song%1.pq3").arg(i), QStringLiteral("T%1").arg(i), "A"));
    SongLoader loader;
    SongTableModel model;
    connect(&loader, &SongLoader::batch, &model, &SongTableModel::append);
    QSignalSpy batches(&loader, &SongLoader::batch);
    QSignalSpy finished(&loader, &SongLoader::finished);
    loader.start(m_dir->path(), false);
    QVERIFY(batches.wait(10000));
    // Once cancel returns, the loader has stopped and finished has already been emitted once with
    // true. The 200 ms wait below shows that no batch reaches the model after that.
    loader.cancel();
    QVERIFY(!loader.isRunning());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    const int rows = model.rowCount();
    QVERIFY(rows < 3005);
    QTest::qWait(200);
    QCOMPARE(model.rowCount(), rows);

    // The same loader is started again after the cancel and must deliver all 3005 rows. The spy
    // then holds a second finished, which carries false.
    model.clear();
    loader.start(m_dir->path(), false);
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.last().at(0).toBool(), false);
    QCOMPARE(model.rowCount(), 3005);
}

QTEST_MAIN(TestTagModel)
#include "tst_tagmodel.moc"
