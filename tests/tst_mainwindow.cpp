/*
 * Drives the main window of the renaming program through Qt Test: init builds and shows a fresh
 * MainWindow for every test, and cleanup destroys it. Most tests write songs into a temporary
 * folder with SongFiles, pick it through the choose buttons while a WindowDriver modal handler
 * answers the dialog the click opens, press INIZIA, and then read back the folder's sorted file
 * names together with the labels and enabled states. A few tests run the built program or a helper
 * as a separate process. Others call RenameEngine and Rename directly to leave a half-finished run
 * for the window to settle. initTestCase must run before any window exists, so that state written
 * by runs lands in its own temporary folder.
 */
#include "italian.h"
#include "settle.h"
#include "mainwindow.h"

#include "common/logcapture.h"
#include "common/safetext.h"
#include "common/songfiles.h"
#include "common/windowdriver.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QAbstractButton>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QTranslator>
#include <QWindow>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <functional>

namespace {

// Exact style sheet that each of the five main buttons must carry. It is compared character for
// character, so the tabs, the space after ":disabled" and the space before the last brace all
// count.
const QString kButtonStyle = QStringLiteral(
    "QPushButton\n{\n\tbackground-color: rgb(51, 51, 51);\n\tcolor: rgb(97, 150, 209);\n"
    "\tselection-color: rgb(255, 255, 255);\n}\n\nQPushButton:disabled \n{\n\tcolor:#999999;\n"
    "\tbackground-color:#BBBBBB;\n }");

using WindowDriver::ModalHandler;

// Wraps WindowDriver::chooseInDialog in QVERIFY so that a failed choice fails the current test.
// QVERIFY returns only from this helper, so the calling handler's later checks still run, but the
// test is already marked as failed.
void chooseInDialog(QWidget *modal, const QString &path)
{
    QVERIFY(WindowDriver::chooseInDialog(modal, path));
}

// Receiver for QDesktopServices::setUrlHandler on the file scheme. Qt calls the slot by its name
// "open" with a QUrl, so the slot's name and signature must stay as they are. Each URL the window
// asks to open is recorded here, and no file manager is launched.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

// Each private slot is one test case, run in declaration order by QTEST_MAIN. A slot ending in
// _data supplies the rows for the test of the same name. Because init and cleanup wrap every test,
// no window state carries over from one test to the next.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void widgets_data();
    void widgets();
    void windowHoldsOnlyItsWidgets();
    void textsFitTheirRoom();
    void startupLineOnlyWhenAsked();
    void commandLineWithoutDisplay_data();
    void commandLineWithoutDisplay();
    void styles();
    void startState();
    void chooseFile();
    void cancelledFileDialogKeepsChoice();
    void chooseFolder();
    void folderWithoutSongs_data();
    void folderWithoutSongs();
    void runFolder();
    void runSingleFile();
    void windowIsLockedDuringRun();
    void failuresShownAfterRun();
    void hostileNamesShownSafely_data();
    void hostileNamesShownSafely();
    void newKeepsLayout();
    void showFolderUrl_data();
    void showFolderUrl();
    void quitDuringRunLeavesNoTemporaryName();
    void dragMovesWindow();
    void dropChoosesPath_data();
    void dropChoosesPath();
    void keyboardRunsWholeRename();
    void openPathFromFileManager();
    void qtDialogsSpeakItalian();
    void undoAfterRun();
    void interruptedRunIsSettled_data();
    void interruptedRunIsSettled();

private:
    // Both look a widget up by object name anywhere under the window and return null if it is
    // missing or of another type. Tests dereference the result directly, so renaming a widget
    // crashes the test instead of failing a check.
    QLabel *label(const char *name) { return m_window->findChild<QLabel *>(QLatin1String(name)); }
    QPushButton *button(const char *name) { return m_window->findChild<QPushButton *>(QLatin1String(name)); }
    void chooseFolderOf(const QString &path);
    QStringList namesIn(const QString &path) const;

    // Window under test, owned here. It is replaced in init and emptied in cleanup, and
    // startupLineOnlyWhenAsked empties it early so that only the windows that test builds itself
    // can log.
    std::unique_ptr<MainWindow> m_window;
};

// Every label and choice shows its whole text, descenders included, at the
// fonts the window asks for (Arial Narrow, drawn with the metric-compatible
// Liberation Sans Narrow that the README installs).
void TestMainWindow::textsFitTheirRoom()
{
    // Holds one line per widget whose text does not fit. All offenders are therefore reported
    // together in the final QVERIFY2 instead of stopping at the first one.
    QStringList clipped;
    // Wrapped text is measured with boundingRect at the room's width and a very tall height, which
    // gives the height that word wrap needs. Unwrapped text needs its advance width and one line
    // height. Example: a text 300 px wide in a room 250 px wide is reported as "needs 300xH, has
    // 250xH".
    const auto check = [&](QWidget *widget, const QString &text, const QRect &room, bool wrap) {
        const QFontMetrics metrics(widget->font());
        const QRect needed = wrap ? metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text)
                                  : QRect(0, 0, metrics.horizontalAdvance(text), metrics.height());
        if (needed.width() > room.width() || needed.height() > room.height())
            clipped.append(QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
                               .arg(widget->objectName(), text)
                               .arg(needed.width())
                               .arg(needed.height())
                               .arg(room.width())
                               .arg(room.height()));
    };
    // Checks every label under the window, including ones not listed in widgets_data.
    for (QLabel *label : m_window->findChildren<QLabel *>()) {
        QStringList texts {label->text()};
        // The progress line's longest texts, not the empty one it starts with.
        if (label->objectName() == QLatin1String("label_Bar"))
            texts = QStringList {QStringLiteral("Elaborazione dei file in corso: 100000/100000"),
                                 QStringLiteral("Operazione Completata.")};
        // contentsRect already excludes the frame and contents margins, and the label's own margin
        // is removed from each side as well. A 100x40 contents rectangle with margin 4 therefore
        // leaves 92x32.
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
        for (const QString &text : texts)
            check(label, text, room, label->wordWrap());
    }
    // Radio buttons never wrap, so only their single-line width and height are checked.
    for (QRadioButton *choice : m_window->findChildren<QRadioButton *>()) {
        QStyleOptionButton option;
        option.initFrom(choice);
        option.text = choice->text();
        // The room is the style's contents rectangle beside the indicator, computed from an option
        // filled from the widget as it would be drawn.
        const QRect room = choice->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, choice);
        check(choice, choice->text(), room, false);
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
}

// The start-up line is a debug line of the app's category: quiet unless
// switched on.
void TestMainWindow::commandLineWithoutDisplay_data()
{
    // Every row is a run of the real program with no display: arguments to pass, the exit code
    // expected, a piece of text that standard output must contain, and the exact text expected on
    // standard error.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // "-h" placed after a path must still give help. The version rows check only the name and the
    // first digits, so any 0.x version passes.
    QTest::newRow("--help") << QStringList {"--help"} << 0 << "Uso: brevio-rename [opzioni] [percorso]" << "";
    QTest::newRow("-h after a path") << QStringList {"/tmp", "-h"} << 0 << "Opzioni:" << "";
    QTest::newRow("--version") << QStringList {"--version"} << 0 << "brevio-rename 0." << "";
    QTest::newRow("-v") << QStringList {"-v"} << 0 << "brevio-rename 0." << "";
}

// Help and version need no display, and speak the window's language.
void TestMainWindow::commandLineWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // The child inherits the test's environment minus the variables that name a display or a
    // platform plugin, so it has no window system to connect to.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    // BREVIO_RENAME_COMMAND is a macro that expands to a string literal holding the program to
    // start.
    process.start(QStringLiteral(BREVIO_RENAME_COMMAND), arguments);
    // A child that hangs fails the row after 30 seconds instead of blocking the whole test run.
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    const QString said = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(said.contains(out), qPrintable(said));
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), err);
    // These are texts of Qt's English command-line help. None of them may appear, so every text
    // the parser prints must have been replaced.
    for (const char *english : {"Usage", "Options", "Arguments", "Displays", "help-all"})
        QVERIFY2(!said.contains(QLatin1String(english)), qPrintable(said));
}

void TestMainWindow::startupLineOnlyWhenAsked()
{
    // Drops the fixture's window first, so the messages collected below come only from the two
    // windows built here.
    m_window.reset();
    // Static, because only a capture-less lambda converts to a QtMessageHandler. It is cleared so
    // that a repeated run of this slot starts empty.
    static QStringList seen;
    seen.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { seen.append(message); });
    // Built while every message is being collected. It must emit none at all, of any type.
    MainWindow quiet;
    // The previous handler comes back before the comparison, so that QCOMPARE's own failure output
    // is not swallowed by the collector.
    qInstallMessageHandler(previous);
    QCOMPARE(seen, QStringList());

    // The second window, built while a LogCapture exists, must produce exactly one line: the
    // start-up line with the application's folder.
    LogCapture log;
    MainWindow loud;
    QCOMPARE(log.lines(), QStringList {QStringLiteral("App path : ") + QCoreApplication::applicationDirPath()});
}

void TestMainWindow::init()
{
    // A new window per test means a run, a choice or a chosen layout from one test never reaches
    // the next.
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    // Geometry, focus and click checks need a shown, exposed window. Without this wait, mouse
    // clicks could arrive before the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestMainWindow::cleanup()
{
    m_window.reset();
}

void TestMainWindow::widgets_data()
{
    // Each row fixes one widget: its object name, exact class, geometry in the central widget's
    // coordinates, font family, point size, boldness and starting text.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("text");

    QTest::newRow("label_4") << "label_4" << "QLabel" << QRect(30, 82, 691, 70) << "Arial Narrow" << 18 << false
                             << "Questo programma consente di rinominare i file codificati in formato PQ3, PQ4 e PQ5  "
                                "consentendo di scegliere quali informazioni mostrare nel titolo.";
    // The progress line starts empty. textsFitTheirRoom measures it with its longest run texts
    // instead.
    QTest::newRow("label_Bar") << "label_Bar" << "QLabel" << QRect(30, 558, 1306, 25) << "Arial Narrow" << 14 << false
                               << "";
    QTest::newRow("pushButton") << "pushButton" << "QPushButton" << QRect(30, 180, 250, 50) << "Arial Narrow" << 16
                                << true << "SCEGLI UN FILE";
    QTest::newRow("pushButton_3") << "pushButton_3" << "QPushButton" << QRect(250, 475, 250, 50) << "Arial Narrow"
                                  << 16 << true << "INIZIA";
    QTest::newRow("label_5") << "label_5" << "QLabel" << QRect(30, 672, 693, 62) << "Arial Narrow" << 18 << false
                             << "Al termine dell'operazione, potrai visualizzare i file appena creati o modificarne "
                                "altri tramite questi due  bottoni:";
    QTest::newRow("pushButton_5") << "pushButton_5" << "QPushButton" << QRect(190, 750, 161, 41) << "Arial Narrow"
                                  << 14 << false << "Mostra i file generati";
    QTest::newRow("pushButton_6") << "pushButton_6" << "QPushButton" << QRect(400, 750, 161, 41) << "Arial Narrow"
                                  << 14 << false << "Nuovo";
    QTest::newRow("pushButton_2") << "pushButton_2" << "QPushButton" << QRect(471, 180, 250, 50) << "Arial Narrow"
                                  << 16 << true << "SCEGLI UNA CARTELLA";
    QTest::newRow("label_3") << "label_3" << "QLabel" << QRect(90, 26, 621, 44) << "Arial Narrow" << 26 << false
                             << "Brevio Rename";
    // The close button is the only widget here set in plain Arial, at 10 points, bold.
    QTest::newRow("pushBtnQuit") << "pushBtnQuit" << "QPushButton" << QRect(725, 8, 16, 16) << "Arial" << 10 << true
                                 << "X";
    QTest::newRow("label") << "label" << "QLabel" << QRect(30, 256, 690, 61) << "Arial Narrow" << 16 << false
                           << "Nessun percorso selezionato";
    QTest::newRow("radioButton") << "radioButton" << "QRadioButton" << QRect(30, 400, 140, 28) << "Arial Narrow" << 16
                                 << false << "Autore - Titolo";
    QTest::newRow("radioButton_2") << "radioButton_2" << "QRadioButton" << QRect(320, 400, 140, 28) << "Arial Narrow"
                                   << 16 << false << "Titolo - Autore";
    QTest::newRow("radioButton_3") << "radioButton_3" << "QRadioButton" << QRect(610, 400, 112, 28) << "Arial Narrow"
                                   << 16 << false << "Solo Titolo";
    QTest::newRow("label_2") << "label_2" << "QLabel" << QRect(30, 320, 690, 61) << "Arial Narrow" << 16 << true
                             << "Seleziona il formato del nome del file:";
}

void TestMainWindow::widgets()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, family);
    QFETCH(int, pointSize);
    QFETCH(bool, bold);
    QFETCH(QString, text);

    auto *widget = m_window->findChild<QWidget *>(name);
    QVERIFY(widget);
    // Compares the exact class name, so a subclass of the expected class fails.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    // The widget must be a direct child of the central widget, which is what makes the geometry
    // column comparable.
    QCOMPARE(widget->parentWidget(), m_window->centralWidget());
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->font().family(), family);
    QCOMPARE(widget->font().pointSize(), pointSize);
    QCOMPARE(widget->font().bold(), bold);
    // Reads the "text" property generically, since QLabel, QPushButton and QRadioButton each have
    // one.
    const QString shown = widget->property("text").toString();
    QCOMPARE(shown, text);
    // Only push buttons must show the pointing-hand cursor. Labels and radio buttons are not
    // checked for it.
    if (qobject_cast<QPushButton *>(widget))
        QCOMPARE(widget->cursor().shape(), Qt::PointingHandCursor);
}

void TestMainWindow::windowHoldsOnlyItsWidgets()
{
    QCOMPARE(m_window->centralWidget()->objectName(), QStringLiteral("centralWidget"));
    // The window is 750x830, the same size as the background image checked below.
    QCOMPARE(m_window->size(), QSize(750, 830));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Brevio Rename"));
    QVERIFY(!m_window->windowIcon().isNull());
    QVERIFY(m_window->windowIcon().availableSizes().contains(QSize(256, 256)));
    QVERIFY(!m_window->findChild<QMenuBar *>());
    QVERIFY(!m_window->findChild<QToolBar *>());
    QVERIFY(!m_window->findChild<QStatusBar *>());
    // Counts only direct children of the central widget, so widgets nested inside them do not add
    // to the 18. Adding or removing a top-level widget changes this number.
    const auto children = m_window->centralWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(children.size(), 18);
    // Both buttons must report the Italian locale for Italy.
    QCOMPARE(button("pushButton")->locale(), QLocale(QLocale::Italian, QLocale::Italy));
    QCOMPARE(button("pushButton_3")->locale(), QLocale(QLocale::Italian, QLocale::Italy));
    QVERIFY(label("label")->wordWrap());
    // The path label wraps and is set left and vertically centred, in normal weight.
    QCOMPARE(label("label")->alignment(), Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    QCOMPARE(label("label")->font().weight(), int(QFont::Normal));
    auto *frame = m_window->findChild<QFrame *>(QStringLiteral("frame"));
    QVERIFY(frame);
    QCOMPARE(frame->geometry(), QRect(30, 20, 48, 50));
    QCOMPARE(frame->frameShape(), QFrame::StyledPanel);
    QCOMPARE(frame->frameShadow(), QFrame::Raised);
    // The images are loaded straight from the resources so that their own sizes can be checked,
    // independently of how the window uses them.
    const QPixmap logo(QStringLiteral(":/imgs/logo"));
    QCOMPARE(logo.size(), QSize(46, 50));
    const QPixmap background(QStringLiteral(":/imgs/sfondo_prog.png"));
    QCOMPARE(background.size(), QSize(750, 830));
    // The window's background brush must be a texture exactly the window's size, so that one copy
    // of the image fills the window.
    QCOMPARE(m_window->palette().brush(QPalette::Window).texture().size(), QSize(750, 830));
}

void TestMainWindow::styles()
{
    // All five main buttons share the one style sheet in kButtonStyle.
    for (const char *name : {"pushButton", "pushButton_2", "pushButton_3", "pushButton_5", "pushButton_6"})
        QCOMPARE(button(name)->styleSheet(), kButtonStyle);
    // The close button's sheet names its image by a relative file name. It is compared verbatim
    // like the others.
    QCOMPARE(button("pushBtnQuit")->styleSheet(),
             QStringLiteral("background-color: rgb(51, 51, 51);\ncolor: rgb(97, 150, 209);\nselection-color: rgb(255, "
                            "255, 255);\nborder-image:url(chiudi.png);"));
    // findChild takes the first progress bar found under the window.
    QCOMPARE(m_window->findChild<QProgressBar *>()->styleSheet(),
             QStringLiteral(" QProgressBar {border: 2px solid grey;border-radius: 5px; text-align: center;} "
                            "QProgressBar::chunk {background-color: #6196d1;width: 20px;}"));
    QCOMPARE(m_window->findChild<QFrame *>(QStringLiteral("frame"))->styleSheet(),
             QStringLiteral("background-image: url(\":/imgs/logo\");"));
}

void TestMainWindow::startState()
{
    // Before any choice, only the two choose buttons are enabled, the progress bar is at 0 of
    // 0–100, and "Autore - Titolo" is the chosen layout.
    QCOMPARE(label("label")->text(), QStringLiteral("Nessun percorso selezionato"));
    QCOMPARE(label("label_Bar")->text(), QString());
    QVERIFY(button("pushButton")->isEnabled());
    QVERIFY(button("pushButton_2")->isEnabled());
    QVERIFY(!button("pushButton_3")->isEnabled());
    QVERIFY(!button("pushButton_5")->isEnabled());
    QVERIFY(!button("pushButton_6")->isEnabled());
    auto *progress = m_window->findChild<QProgressBar *>();
    QCOMPARE(progress->value(), 0);
    QCOMPARE(progress->minimum(), 0);
    QCOMPARE(progress->maximum(), 100);
    QVERIFY(m_window->findChild<QRadioButton *>(QStringLiteral("radioButton"))->isChecked());
}

void TestMainWindow::chooseFile()
{
    QTemporaryDir dir;
    QVERIFY(SongFiles::writeSong(QDir(dir.path()), QStringLiteral("x.pq3"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("x.pq3"));

    QString caption;
    QStringList filters;
    // Records the dialog's caption and name filters, then picks the song. If the modal is not a
    // QFileDialog, the filters stay empty and the check below fails.
    ModalHandler handler([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        caption = modal->windowTitle();
        filters = dialog ? dialog->nameFilters() : QStringList();
        chooseInDialog(modal, path);
    });
    QTest::mouseClick(button("pushButton"), Qt::LeftButton);
    // The handler must have run by the time the click returns.
    QVERIFY(handler.handled());
    QCOMPARE(caption, QStringLiteral("Scegli il file PQ3, PQ4 o PQ5 originale"));
    // A single pattern, in upper case.
    QCOMPARE(filters, QStringList {"*.PQ*"});
    QCOMPARE(label("label")->text(), QStringLiteral("File selezionato: ") + path);
    QVERIFY(button("pushButton_3")->isEnabled());
    // Choosing one file leaves the run state in file mode, holding exactly the chosen path.
    QVERIFY(!m_window->runState().isFolder());
    QCOMPARE(m_window->runState().chosenPath(), path);
}

void TestMainWindow::cancelledFileDialogKeepsChoice()
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("x.pq3"));
    QVERIFY(SongFiles::writeSong(QDir(dir.path()), QStringLiteral("x.pq3"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    {
        // Each handler lives in its own block, so the first one is destroyed before the second one
        // is made.
        ModalHandler handler([&](QWidget *modal) { chooseInDialog(modal, path); });
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
    }
    {
        // Rejecting the second dialog must leave the earlier choice untouched: same label, INIZIA
        // still enabled, same path.
        ModalHandler handler([](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); });
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
        QVERIFY(handler.handled());
    }
    QCOMPARE(label("label")->text(), QStringLiteral("File selezionato: ") + path);
    QVERIFY(button("pushButton_3")->isEnabled());
    QCOMPARE(m_window->runState().chosenPath(), path);
}

// Clicks the folder button, answers the dialog with path and fails unless a dialog appeared with
// the folder caption. Most run tests use this as their way in.
void TestMainWindow::chooseFolderOf(const QString &path)
{
    QString caption;
    ModalHandler handler([&](QWidget *modal) {
        caption = modal->windowTitle();
        chooseInDialog(modal, path);
    });
    QTest::mouseClick(button("pushButton_2"), Qt::LeftButton);
    QVERIFY(handler.handled());
    QCOMPARE(caption, QStringLiteral("Selezione Cartella"));
}

// Plain files, hidden ones included, sorted by name. Folders are left out, and any hidden file
// left behind by a run would show up in the list.
QStringList TestMainWindow::namesIn(const QString &path) const
{
    return QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void TestMainWindow::chooseFolder()
{
    QTemporaryDir dir;
    // An upper-case ".PQ4" extension still counts as a song, giving a total of 1.
    QVERIFY(SongFiles::writeSong(QDir(dir.path()), QStringLiteral("a.PQ4"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    chooseFolderOf(dir.path());
    QCOMPARE(label("label")->text(), QStringLiteral("Percorso selezionato: ") + dir.path());
    QVERIFY(button("pushButton_3")->isEnabled());
    QVERIFY(m_window->runState().isFolder());
    QCOMPARE(m_window->runState().total(), 1);
}

void TestMainWindow::folderWithoutSongs_data()
{
    QTest::addColumn<QStringList>("files");
    // The second row writes song content under names that must not count: a hidden name, another
    // extension and a trailing ".bak". Only the names decide.
    QTest::newRow("empty folder") << QStringList();
    QTest::newRow("hidden and other files only") << QStringList {".a.pq3", "b.mp3", "c.pq3.bak"};
}

void TestMainWindow::folderWithoutSongs()
{
    QFETCH(QStringList, files);

    QTemporaryDir dir;
    for (const QString &file : files)
        QVERIFY(SongFiles::writeSong(QDir(dir.path()), file, QStringLiteral("Sole"), QStringLiteral("Rossi")));

    QString title;
    QString text;
    int buttons = 0;
    // Answers the folder dialog. The warning appears after it, and a separate watcher handles
    // that.
    ModalHandler dialogHandler([&](QWidget *modal) {
        chooseInDialog(modal, dir.path());
    });
    // Polls every 10 ms for an active modal message box. It stops itself before reading, so the
    // box is recorded and accepted once.
    QTimer warningWatch;
    warningWatch.setInterval(10);
    connect(&warningWatch, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        warningWatch.stop();
        title = box->windowTitle();
        text = box->text();
        buttons = box->buttons().size();
        box->accept();
    });
    warningWatch.start();
    QTest::mouseClick(button("pushButton_2"), Qt::LeftButton);

    QCOMPARE(title, QStringLiteral("Attenzione"));
    QCOMPARE(text, QStringLiteral("Nessun file di tipo PQ3, PQ4 o PQ5 trovato nel percorso selezionato.\n"
                                  " Selezionare un altro percorso e riprovare."));
    QCOMPARE(buttons, 1);
    // INIZIA stays disabled while the label still shows the chosen folder.
    QVERIFY(!button("pushButton_3")->isEnabled());
    QCOMPARE(label("label")->text(), QStringLiteral("Percorso selezionato: ") + dir.path());
}

void TestMainWindow::runFolder()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("a.pq3"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("b.pq3"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("c.pq5"), QStringLiteral("Luna"), QStringLiteral("Bianchi")));
    chooseFolderOf(dir.path());
    // "Titolo - Autore": title first, then author.
    m_window->findChild<QRadioButton *>(QStringLiteral("radioButton_2"))->setChecked(true);

    QTest::mouseClick(button("pushButton_3"), Qt::LeftButton);

    // a and b both become "Sole - Rossi". One keeps the plain name and the other gets " (1)".
    // Sorting puts "Sole - Rossi (1).pq3" first because a space sorts before a dot.
    QCOMPARE(namesIn(dir.path()), (QStringList {"Luna - Bianchi.pq5", "Sole - Rossi (1).pq3", "Sole - Rossi.pq3"}));
    QCOMPARE(label("label_Bar")->text(), QStringLiteral("Operazione Completata."));
    QCOMPARE(m_window->findChild<QProgressBar *>()->value(), 100);
    // After a run, both choose buttons and INIZIA are off, and only "Mostra" and "Nuovo" are on.
    QVERIFY(!button("pushButton")->isEnabled());
    QVERIFY(!button("pushButton_2")->isEnabled());
    QVERIFY(!button("pushButton_3")->isEnabled());
    QVERIFY(button("pushButton_5")->isEnabled());
    QVERIFY(button("pushButton_6")->isEnabled());
    QCOMPARE(label("label")->text(), QStringLiteral("Percorso selezionato: ") + dir.path());
}

void TestMainWindow::runSingleFile()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    // y.pq3 is not chosen, so it must keep its name.
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("x.pq3"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("y.pq3"), QStringLiteral("Luna"), QStringLiteral("Rossi")));
    {
        ModalHandler handler([&](QWidget *modal) { chooseInDialog(modal, folder.filePath(QStringLiteral("x.pq3"))); });
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
    }
    m_window->findChild<QRadioButton *>(QStringLiteral("radioButton_3"))->setChecked(true);
    QTest::mouseClick(button("pushButton_3"), Qt::LeftButton);
    // "Solo Titolo" turns x.pq3 into Sole.pq3.
    QCOMPARE(namesIn(dir.path()), (QStringList {"Sole.pq3", "y.pq3"}));
    QCOMPARE(label("label_Bar")->text(), QStringLiteral("Operazione Completata."));
}

void TestMainWindow::windowIsLockedDuringRun()
{
    // Enough files for the run to let the window repaint a few times.
    QTemporaryDir dir;
    const QDir folder(dir.path());
    // 3000 songs with distinct titles and one author, so no names clash.
    for (int i = 0; i < 3000; ++i)
        QVERIFY(SongFiles::writeSong(folder, QStringLiteral("s%1.pq3").arg(i), QStringLiteral("Song %1").arg(i),
                                     QStringLiteral("Rossi")));
    chooseFolderOf(dir.path());

    QStringList seen;
    // Starts true and is AND-ed at every tick, so a single tick with any of these buttons enabled
    // fails the test.
    bool locked = true;
    QTimer probe;
    // The 1 ms probe fires only when the run lets the event loop spin. A non-empty seen list
    // proves that it did.
    probe.setInterval(1);
    connect(&probe, &QTimer::timeout, this, [&] {
        const QString text = label("label_Bar")->text();
        // Ticks after the end are skipped, because by then "Nuovo" is enabled again.
        if (text == QLatin1String("Operazione Completata."))
            return;
        seen.append(text);
        locked = locked && !button("pushButton")->isEnabled() && !button("pushButton_2")->isEnabled()
            && !button("pushButton_3")->isEnabled() && !button("pushButton_6")->isEnabled();
        // A layout picked now is for the next run.
        m_window->findChild<QRadioButton *>(QStringLiteral("radioButton_3"))->setChecked(true);
    });
    probe.start();
    QTest::mouseClick(button("pushButton_3"), Qt::LeftButton);
    probe.stop();

    QVERIFY(!seen.isEmpty());
    QVERIFY(locked);
    // Every progress text seen must have the form "…: n/3000".
    for (const QString &text : seen)
        QVERIFY2(text.startsWith(QLatin1String("Elaborazione dei file in corso: ")) && text.endsWith(QLatin1String("/3000")),
                 qPrintable(text));
    // The default layout "Autore - Titolo" still applied, even though "Solo Titolo" was checked
    // during the run.
    QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("Rossi - Song 2999.pq3"))));
    // No file was lost or added.
    QCOMPARE(namesIn(dir.path()).size(), 3000);
}

void TestMainWindow::failuresShownAfterRun()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("a.pq3"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    // A song with an empty title cannot be renamed.
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("untitled.pq3"), QString(), QStringLiteral("Rossi")));
    chooseFolderOf(dir.path());
    m_window->findChild<QRadioButton *>(QStringLiteral("radioButton_3"))->setChecked(true);

    QString status;
    QString text;
    QString details;
    // Runs when the report box opens. It records what the progress line shows at that moment,
    // which proves the report comes after the final text.
    ModalHandler handler([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        status = label("label_Bar")->text();
        text = box->text();
        details = box->detailedText();
        box->accept();
    });
    QTest::mouseClick(button("pushButton_3"), Qt::LeftButton);
    QVERIFY(handler.handled());
    QCOMPARE(status, QStringLiteral("Operazione Completata."));
    // The message starts with the count and then lists each file's name and reason.
    QVERIFY(text.startsWith(QStringLiteral("1 file non è stato rinominato:\nuntitled.pq3: ")));
    // The details carry the full path of each file that failed.
    QVERIFY(details.contains(folder.filePath(QStringLiteral("untitled.pq3"))));
    // "Solo Titolo" renamed a.pq3; the untitled song kept its name.
    QCOMPARE(namesIn(dir.path()), (QStringList {"Sole.pq3", "untitled.pq3"}));
}

// Each row's text becomes both a folder name and the stem of a song's file name. The row name says
// what kind of text it is.
void TestMainWindow::hostileNamesShownSafely_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("OSC") << QStringLiteral("\x1b]0;pwned\x07");
    QTest::newRow("C1 CSI") << QStringLiteral("\u009b2J");
    QTest::newRow("direction override") << QStringLiteral("\u202egnp.exe");
    QTest::newRow("newline") << QStringLiteral("a\nb");
    QTest::newRow("markup") << QStringLiteral("<b>x<img src=x>");
}

// Names from the disk reach the window's labels and messages escaped, and
// as plain text: a name never draws as markup or reorders what follows.
void TestMainWindow::hostileNamesShownSafely()
{
    QFETCH(QString, text);
    QTemporaryDir dir;
    // The folder is named after the row's text, so the path label shows that text.
    const QString folder = dir.filePath(text);
    QVERIFY(QDir().mkpath(folder));
    // No title: the song keeps its name and the window names it.
    QVERIFY(SongFiles::writeSong(QDir(folder), text + QStringLiteral(".pq3"), QString(), QStringLiteral("Rossi")));
    // openPath skips the dialog and gives the window the path directly.
    m_window->openPath(folder);
    QCOMPARE(label("label")->textFormat(), Qt::PlainText);
    // An empty result from problemIn is taken to mean no problem was found in the shown text.
    QCOMPARE(SafeText::problemIn(label("label")->text()), QString());

    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    ModalHandler handler([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        // Message and details are judged together, since the name may appear in either.
        shown = box->text() + box->detailedText();
        format = box->textFormat();
        box->accept();
    });
    QTest::mouseClick(button("pushButton_3"), Qt::LeftButton);
    QVERIFY(handler.handled());
    QCOMPARE(format, Qt::PlainText);
    // The report must name the reason, a missing title.
    QVERIFY2(shown.contains(QStringLiteral("titolo assente")), qPrintable(shown));
    // The box's own line breaks are removed first, so that only characters that came from the
    // names are judged.
    QCOMPARE(SafeText::problemIn(shown.remove(QLatin1Char('\n'))), QString());
    // The song keeps its name.
    QCOMPARE(namesIn(folder), QStringList {text + QStringLiteral(".pq3")});
}

void TestMainWindow::newKeepsLayout()
{
    QTemporaryDir dir;
    QVERIFY(SongFiles::writeSong(QDir(dir.path()), QStringLiteral("a.pq3"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    chooseFolderOf(dir.path());
    // This layout is the one that "Nuovo" must keep.
    m_window->findChild<QRadioButton *>(QStringLiteral("radioButton_3"))->setChecked(true);
    QTest::mouseClick(button("pushButton_3"), Qt::LeftButton);
    // "Nuovo" clears everything except the layout.
    QTest::mouseClick(button("pushButton_6"), Qt::LeftButton);

    QVERIFY(m_window->findChild<QRadioButton *>(QStringLiteral("radioButton_3"))->isChecked());
    QCOMPARE(label("label")->text(), QStringLiteral("Nessun percorso selezionato"));
    QCOMPARE(label("label_Bar")->text(), QString());
    QCOMPARE(m_window->findChild<QProgressBar *>()->value(), 0);
    QVERIFY(button("pushButton")->isEnabled() && button("pushButton_2")->isEnabled());
    QVERIFY(!button("pushButton_3")->isEnabled() && !button("pushButton_5")->isEnabled()
            && !button("pushButton_6")->isEnabled());
    // The run state also forgets the folder and can no longer start.
    QVERIFY(!m_window->runState().canStart());
    QVERIFY(m_window->runState().lastFolder().isEmpty());
}

void TestMainWindow::showFolderUrl_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::newRow("plain") << "canzoni";
    // A hash, a question mark, a percent sign and blanks would each be misread in a URL built by
    // joining strings.
    QTest::newRow("hash, question mark, percent and blanks") << "Karaoke #1 ? 100% sì";
}

void TestMainWindow::showFolderUrl()
{
    QFETCH(QString, folderName);

    QTemporaryDir root;
    const QString path = QDir(root.path()).filePath(folderName);
    QVERIFY(QDir().mkpath(path));
    QVERIFY(SongFiles::writeSong(QDir(path), QStringLiteral("a.pq3"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    chooseFolderOf(path);
    QTest::mouseClick(button("pushButton_3"), Qt::LeftButton);

    UrlCatcher catcher;
    // The handler is installed only around the click, so no real file manager opens.
    // QDesktopServices keeps it for the whole application, so it is removed right after.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QTest::mouseClick(button("pushButton_5"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    QCOMPARE(catcher.urls.size(), 1);
    QVERIFY(catcher.urls.first().isLocalFile());
    // The folder is compared by its canonical path, with symbolic links in the temporary path
    // resolved.
    QCOMPARE(catcher.urls.first().toLocalFile(), QFileInfo(path).canonicalFilePath());
    // Opening the folder leaves the progress text as it was.
    QCOMPARE(label("label_Bar")->text(), QStringLiteral("Operazione Completata."));
}

void TestMainWindow::quitDuringRunLeavesNoTemporaryName()
{
    // "X" in the middle of a run: the program ends, but only after the file
    // at hand and the final numbering, so every clash gets its final name.
    QTemporaryDir dir;
    const QDir folder(dir.path());
    // 10000 songs, enough for the run to still be going when the quit arrives.
    const int count = 10000;
    for (int i = 0; i < count; ++i)
        QVERIFY(SongFiles::writeSong(folder, QStringLiteral("s%1.pq3").arg(i, 5, 10, QLatin1Char('0')),
                                     QStringLiteral("Song %1").arg(i / 2), QStringLiteral("Rossi")));

    // A separate process, because the quit ends the program. QUIT_HELPER is a macro giving its
    // path, and its error output is forwarded to help diagnose failures.
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(QUIT_HELPER), {dir.path()});
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);

    const QStringList names = namesIn(dir.path());
    QCOMPARE(names.size(), count);
    int renamed = 0;
    for (const QString &name : names) {
        // No name may contain three underscores.
        QVERIFY2(!name.contains(QLatin1String("___")), qPrintable(name));
        renamed += name.startsWith(QLatin1String("Rossi - ")) ? 1 : 0;
    }
    // Some renamed and some not proves the quit really landed in the middle of the run.
    QVERIFY(renamed > 0);
    QVERIFY2(renamed < count, "the run was not cut short");
}

namespace {

// Builds one mouse event whose widget, window and screen positions all come from a single global
// point, and sends it synchronously. Moves carry NoButton as the button that changed, while
// buttons gives the ones held down.
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons)
{
    const QPoint local = widget->mapFromGlobal(global);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(widget->window()->mapFromGlobal(global)), QPointF(global), button,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Presses on widget at one of its points, moves the pointer by delta on the
// screen in two steps and lets go, as a hand would.
void drag(QWidget *widget, const QPoint &from, const QPoint &delta)
{
    const QPoint start = widget->mapToGlobal(from);
    sendMouse(widget, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseMove, start + delta / 2, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseMove, start + delta, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, start + delta, Qt::NoButton);
}


} // namespace

// The frameless window moves when its background is dragged, not when a
// button is.
void TestMainWindow::dragMovesWindow()
{
    // A known starting position, so that the offsets below can be compared exactly.
    m_window->move(100, 100);
    const QPoint start = m_window->pos();
    // Under a window manager the platform moves the window itself; the
    // offscreen platform cannot, so the window moves itself.
    QVERIFY(!m_window->windowHandle()->startSystemMove());

    // Dragging a plain label by (50, 30) moves the window by exactly (50, 30).
    drag(label("label_4"), QPoint(10, 10), QPoint(50, 30));
    QCOMPARE(m_window->pos(), start + QPoint(50, 30));

    const QPoint moved = m_window->pos();
    // Let go far from the button, so that it is not clicked.
    drag(button("pushButton"), QPoint(10, 10), QPoint(400, 300));
    QCOMPARE(m_window->pos(), moved);
    // The progress bar counts as background, so a drag starting on it moves the window.
    drag(m_window->findChild<QProgressBar *>(), QPoint(5, 5), QPoint(-20, 10));
    QCOMPARE(m_window->pos(), moved + QPoint(-20, 10));
}

void TestMainWindow::dropChoosesPath_data()
{
    QTest::addColumn<QString>("dropped"); // "folder", "song", "two", "empty folder"
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("labelStart");
    QTest::addColumn<bool>("canStart");
    // Each row is the kind of drop, whether the window accepts it, how the path label must begin
    // and whether INIZIA is enabled afterwards.
    QTest::newRow("a folder of songs") << "folder" << true << "Percorso selezionato: " << true;
    QTest::newRow("a song") << "song" << true << "File selezionato: " << true;
    QTest::newRow("two files") << "two" << false << "Nessun percorso selezionato" << false;
    QTest::newRow("a web address") << "web" << false << "Nessun percorso selezionato" << false;
}

// A drop does what the choose buttons do with the same path.
void TestMainWindow::dropChoosesPath()
{
    QFETCH(QString, dropped);
    QFETCH(bool, accepted);
    QFETCH(QString, labelStart);
    QFETCH(bool, canStart);

    QTemporaryDir dir;
    const QDir folder(dir.path());
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("a.pq3"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("b.pq3"), QStringLiteral("Luna"), QStringLiteral("Rossi")));
    // Any row not matched above, here "web", drops a single web address.
    QList<QUrl> urls;
    if (dropped == QLatin1String("folder"))
        urls = {QUrl::fromLocalFile(dir.path())};
    else if (dropped == QLatin1String("song"))
        urls = {QUrl::fromLocalFile(folder.filePath(QStringLiteral("a.pq3")))};
    else if (dropped == QLatin1String("two"))
        urls = {QUrl::fromLocalFile(folder.filePath(QStringLiteral("a.pq3"))),
                QUrl::fromLocalFile(folder.filePath(QStringLiteral("b.pq3")))};
    else
        urls = {QUrl(QStringLiteral("https://example.com/a.pq3"))};

    // drop reports whether the window accepted the drop.
    QCOMPARE(WindowDriver::drop(m_window.get(), urls), accepted);
    QVERIFY2(label("label")->text().startsWith(labelStart), qPrintable(label("label")->text()));
    QCOMPARE(button("pushButton_3")->isEnabled(), canStart);
    // Only the folder row is checked against the full label text.
    if (dropped == QLatin1String("folder"))
        QCOMPARE(label("label")->text(), labelStart + dir.path());
}

// Tab walks the enabled buttons and choices in reading order, Return presses
// the focused one: a whole rename with the keyboard alone.
void TestMainWindow::keyboardRunsWholeRename()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("a.pq3"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("b.pq3"), QStringLiteral("Luna"), QStringLiteral("Bianchi")));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // The first choose button holds the focus at start.
    QCOMPARE(QApplication::focusWidget(), button("pushButton"));

    const auto press = [](int key) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key)); };
    QStringList order;
    // Four Tabs go round and return to the first button. Disabled buttons are skipped, and only
    // the checked radio button of the group takes a Tab stop.
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Tab);
        order.append(QApplication::focusWidget()->objectName());
    }
    // INIZIA and the two buttons of the end are still disabled.
    QCOMPARE(order, (QStringList {"pushButton_2", "radioButton", "pushBtnQuit", "pushButton"}));
    QVERIFY(button("pushButton")->hasFocus());

    // Tab moves to the folder button, and Return opens its dialog.
    press(Qt::Key_Tab);
    ModalHandler handler([&](QWidget *modal) { chooseInDialog(modal, dir.path()); });
    press(Qt::Key_Return);
    // QTRY, because the dialog and the enabling may come after keyClick returns.
    QTRY_VERIFY(handler.handled());
    QTRY_VERIFY(button("pushButton_3")->isEnabled());

    // Back in the window, the focus is where it was; the arrows pick a
    // layout, then on to INIZIA.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QCOMPARE(QApplication::focusWidget(), button("pushButton_2"));
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("radioButton"));
    // The right arrow moves the check within the radio group, to "Titolo - Autore".
    press(Qt::Key_Right);
    QVERIFY(m_window->findChild<QRadioButton *>(QStringLiteral("radioButton_2"))->isChecked());
    press(Qt::Key_Tab);
    // INIZIA, now enabled, is the next Tab stop after the choices.
    QCOMPARE(QApplication::focusWidget(), button("pushButton_3"));
    press(Qt::Key_Return);
    QTRY_COMPARE(label("label_Bar")->text(), QStringLiteral("Operazione Completata."));
    // "Titolo - Autore" gives "Luna - Bianchi" and "Sole - Rossi".
    QCOMPARE(namesIn(dir.path()), (QStringList {"Luna - Bianchi.pq3", "Sole - Rossi.pq3"}));
}

// A file manager hands the window a song or a folder to start with.
void TestMainWindow::openPathFromFileManager()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("a.pq3"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    // A song path chooses the file, and a folder path then replaces it with the folder.
    m_window->openPath(folder.filePath(QStringLiteral("a.pq3")));
    QCOMPARE(label("label")->text(), QStringLiteral("File selezionato: ") + folder.filePath(QStringLiteral("a.pq3")));
    QVERIFY(button("pushButton_3")->isEnabled());
    m_window->openPath(dir.path());
    QCOMPARE(label("label")->text(), QStringLiteral("Percorso selezionato: ") + dir.path());

    QString warning;
    ModalHandler handler([&](QWidget *modal) {
        warning = qobject_cast<QMessageBox *>(modal)->text();
        qobject_cast<QMessageBox *>(modal)->accept();
    });
    // A path that does not exist brings up a warning instead of changing the choice.
    m_window->openPath(folder.filePath(QStringLiteral("missing.pq3")));
    QVERIFY(handler.handled());
    QVERIFY(warning.startsWith(QStringLiteral("Il percorso non esiste:")));
}

// Qt's own buttons and dialogs speak Italian once the program has set up
// its translations.
void TestMainWindow::qtDialogsSpeakItalian()
{
    // Installs the translations on the application itself and must report success.
    QVERIFY(installItalianTranslations(*qApp));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Attenzione"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // The '&' of the keyboard mnemonic is removed before comparing.
    QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Annulla"));
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Sì"));
    QFileDialog dialog(m_window.get());
    // Qt's own dialog is used, so its translated labels can be read back.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QCOMPARE(dialog.labelText(QFileDialog::Reject).remove(QLatin1Char('&')), QStringLiteral("Annulla"));
    // Setting up the translations also made Italian the default locale.
    QCOMPARE(QLocale().language(), QLocale::Italian);
    // The window's translators are only removed; the window still owns them and destroys them in
    // cleanup.
    for (QTranslator *translator : m_window->findChildren<QTranslator *>())
        QCoreApplication::removeTranslator(translator);
    // The application's translators are removed and deleted, and the C locale is restored, so
    // tests that run after this one see the state from before it.
    const auto translators = qApp->findChildren<QTranslator *>();
    for (QTranslator *translator : translators) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QLocale::setDefault(QLocale::c());
}

// After a run that renamed files, "Annulla" takes it back, once confirmed.
void TestMainWindow::undoAfterRun()
{
    // The undo button is hidden until a run has renamed something.
    QVERIFY(button("pushButtonUndo")->isHidden());
    QTemporaryDir dir;
    const QDir folder(dir.path());
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("a.pq3"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("b.pq3"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("c.pq3"), QStringLiteral("Luna"), QStringLiteral("Bianchi")));
    const QStringList before = namesIn(dir.path());
    chooseFolderOf(dir.path());
    QTest::mouseClick(button("pushButton_3"), Qt::LeftButton);
    QCOMPARE(label("label_Bar")->text(), QStringLiteral("Operazione Completata."));
    QVERIFY(!button("pushButtonUndo")->isHidden());
    // Next to the text, the other widgets where they were.
    QCOMPARE(button("pushButtonUndo")->geometry(), QRect(240, 556, 110, 28));

    // Answered "No": nothing happens.
    {
        // Clicking No on the question must leave the renamed names in place.
        ModalHandler handler([](QWidget *modal) { qobject_cast<QMessageBox *>(modal)->button(QMessageBox::No)->click(); });
        QTest::mouseClick(button("pushButtonUndo"), Qt::LeftButton);
        QVERIFY(handler.handled());
    }
    QVERIFY(namesIn(dir.path()) != before);
    QString question;
    {
        // Records the question and clicks Yes, which must restore the original names exactly.
        ModalHandler handler([&](QWidget *modal) {
            question = qobject_cast<QMessageBox *>(modal)->text();
            qobject_cast<QMessageBox *>(modal)->button(QMessageBox::Yes)->click();
        });
        QTest::mouseClick(button("pushButtonUndo"), Qt::LeftButton);
        QVERIFY(handler.handled());
    }
    QVERIFY(question.startsWith(QStringLiteral("Annullare la rinomina appena eseguita?")));
    QCOMPARE(namesIn(dir.path()), before);
    // After an undo, the button hides again and the progress line reports it.
    QVERIFY(button("pushButtonUndo")->isHidden());
    QCOMPARE(label("label_Bar")->text(), QStringLiteral("Rinomina annullata."));
}

void TestMainWindow::interruptedRunIsSettled_data()
{
    QTest::addColumn<bool>("complete");
    // The row name is the text of the button to click in the question.
    QTest::newRow("Completa") << true;
    QTest::newRow("Ripristina") << false;
}

// A run whose end a crash took away is found at the next start: the window
// asks, and completes it or restores the names.
void TestMainWindow::interruptedRunIsSettled()
{
    QFETCH(bool, complete);
    QTemporaryDir dir;
    const QDir folder(dir.path());
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("a.pq3"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("b.pq3"), QStringLiteral("Luna"), QStringLiteral("Rossi")));
    const QStringList before = namesIn(dir.path());
    QStringList planned;
    {
        // The engine is driven directly, with no window involved.
        RenameEngine engine;
        QVERIFY(engine.chooseFolder(dir.path()));
        engine.beginRun(RenameEngine::AuthorTitle);
        // Planned and journalled, then one rename of two, then the power went.
        while (engine.progressPercent() <= 50)
            engine.next();
        // A run in progress is never taken for an interrupted one.
        QVERIFY(Rename::interruptedRuns().isEmpty());
        // Stops the run; the engine is then destroyed at the end of the block without finishing
        // it.
        engine.requestStop();
        // Collects the final names the run planned, sorted so they compare in the same order as
        // namesIn.
        for (const RenameEngine::FileOutcome &file : engine.outcomes())
            planned.append(file.final);
        planned.sort();
    }
    // Once the engine is gone, exactly one interrupted run is found.
    QCOMPARE(Rename::interruptedRuns().size(), 1);

    QString question;
    ModalHandler handler([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        question = box->text();
        // Clicks the button whose text matches this row. If no button matches, nothing is clicked
        // and the name check fails.
        for (QAbstractButton *choice : box->buttons()) {
            if (choice->text() == (complete ? QStringLiteral("Completa") : QStringLiteral("Ripristina")))
                choice->click();
        }
    });
    // Called directly, as the window would do at start-up.
    m_window->settleInterruptedRuns();
    QVERIFY(handler.handled());
    QVERIFY(question.contains(QStringLiteral("è stata interrotta")));
    // "Completa" must reach the planned names, and "Ripristina" the names from before the run.
    QCOMPARE(namesIn(dir.path()), complete ? planned : before);
    // Either answer clears the record of the interrupted run.
    QVERIFY(Rename::interruptedRuns().isEmpty());
}

// The journals of the runs go to a folder of the test's own.
void TestMainWindow::initTestCase()
{
    // Static, so the folder lasts for the whole test run. A local folder would be deleted when
    // this slot returns.
    static QTemporaryDir state;
    QVERIFY(state.isValid());
    // Set before any window or engine exists, so every one of them sees it.
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
}

// Creates the QApplication, runs every slot in order and returns the failure count as the exit
// code.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
