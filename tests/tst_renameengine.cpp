/*
 * A Qt Test suite for the rename engine. Each test writes songs into a temporary folder through
 * SongFiles, runs a RenameEngine (or the lower-level Rename::FolderMove and Rename::Mover), and
 * compares the folder listing and the reported outcomes with what is expected. The contents helper
 * maps each entry to the name it was first written under, so the comparisons prove that files were
 * renamed and none were lost or duplicated. Engine tests call chooseFolder or chooseFile, then
 * run, or they call beginRun, next and finish when the disk must change between the plan and the
 * moves. reset clears the engine between runs. initTestCase points XDG_STATE_HOME at a throwaway
 * folder so anything the engine keeps there stays out of the user's state.
 */
#include "renameengine.h"
#include "foldermove.h"
#include "journal.h"
#include "mover.h"
#include "names.h"
#include "reason.h"

#include "common/songfiles.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using Layout = RenameEngine::Layout;
// These declarations let Layout and Reason serve as QTest data columns, so the _data slots can
// supply them and the test slots can read them with QFETCH.
Q_DECLARE_METATYPE(RenameEngine::Layout)
Q_DECLARE_METATYPE(Rename::Reason)

namespace {

// One song file to create. name is its file name on disk, and title and author go into its header
// through SongFiles::writeSong. Empty strings stand for a song without a title or author.
struct Song
{
    QString name;
    QString title;
    QString author;
};

// Every entry of a folder: name -> the name the file was first written
// under, or "<dir>" for a folder.
QMap<QString, QString> contents(const QString &path)
{
    QMap<QString, QString> result;
    const QDir dir(path);
    // Hidden and System are included so dot-files and special files such as FIFOs show up too, and
    // NoDotAndDotDot keeps "." and ".." out. An entry that is neither a folder nor a file is
    // recorded as "<other>" rather than read for an origin.
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The map is keyed by name, so keys() come back sorted by QString order. That is why expected
    // lists put "Rossi - Sole (1).pq3" before "Rossi - Sole.pq3": the blank (0x20) sorts before
    // the dot (0x2E).
    for (const QFileInfo &entry : entries)
        result.insert(entry.fileName(), entry.isDir()    ? QStringLiteral("<dir>")
                                            : entry.isFile() ? SongFiles::originOf(entry.filePath())
                                                             : QStringLiteral("<other>"));
    // Two calls on the same folder compare equal only if the same names hold files of the same
    // origins.
    return result;
}

// Reports whether any name still has the shape of an intermediate name, such as "Sole___12.pq3". A
// run that finished must leave none behind.
bool hasTemporaryName(const QMap<QString, QString> &entries)
{
    // The pattern needs three underscores, then digits, then a single extension at the end. A name
    // like "A___B - Rossi.pq3" does not match, because letters follow the underscores.
    static const QRegularExpression temporary(QStringLiteral("___\\d+\\.[^.]+$"));
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (temporary.match(it.key()).hasMatch())
            return true;
    }
    return false;
}

// Sorting the origins lets two listings be compared as sets of files regardless of their new
// names. A lost or duplicated file changes the list even when every name looks right.
QStringList sortedValues(const QMap<QString, QString> &map)
{
    QStringList values = map.values();
    values.sort();
    return values;
}

// A reported failure: the song's path as folder plus original name, and the readable text of its
// reason.
struct Failure
{
    QString path;
    QString reason;
};

// Collects every outcome whose reason is not None, turning each reason and its error into text
// through Rename::reasonText. An empty result means the run reported no failure at all.
QVector<Failure> failuresOf(const RenameEngine &engine)
{
    QVector<Failure> failures;
    for (const RenameEngine::FileOutcome &file : engine.outcomes()) {
        if (file.reason != Rename::Reason::None)
            failures.append({file.folder + QLatin1Char('/') + file.original, Rename::reasonText(file.reason, file.error)});
    }
    return failures;
}

} // namespace

Q_DECLARE_METATYPE(Song)
Q_DECLARE_METATYPE(QVector<Song>)

namespace {

// A temporary folder for one test, removed together with its contents when the object goes out of
// scope. QVERIFY in a constructor or in a void method records the failure and returns from that
// function only, so the calling test carries on.
class Folder
{
public:
    Folder() { QVERIFY(m_temp.isValid()); }
    QString path() const { return m_temp.path(); }
    QDir dir() const { return QDir(m_temp.path()); }
    // Writes each song under its given name. The names are used exactly as written, so tests can
    // control letter case, numbering and extensions.
    void add(const QVector<Song> &songs) const
    {
        for (const Song &song : songs)
            QVERIFY(SongFiles::writeSong(dir(), song.name, song.title, song.author));
    }

private:
    QTemporaryDir m_temp;
};

} // namespace

// QtTest runs the private slots in declaration order, with initTestCase first. Each _data slot
// supplies the rows that its slot of the same name runs once per row.
class TestRenameEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void folderRun_data();
    void folderRun();
    void laterFileHoldsTheTarget();
    void targetsThatMove_data();
    void targetsThatMove();
    void generatedFoldersSettle_data();
    void generatedFoldersSettle();
    void secondRunChangesNothing();
    void namesWithTripleUnderscore();
    void singleFile_data();
    void singleFile();
    void folderFilterIgnoresCase();
    void failuresAreReported();
    void refusedFiles_data();
    void refusedFiles();
    void namesNotInUtf8();
    void resetForgetsTheRun();
    void caseInsensitiveFileSystem();
    void fileReplacedAfterThePlan_data();
    void fileReplacedAfterThePlan();
    void companionNameTakenAfterThePlan_data();
    void companionNameTakenAfterThePlan();
    void folderMoveLeavesAlone_data();
    void folderMoveLeavesAlone();
    void moveAcrossFailsAsAGroup_data();
    void moveAcrossFailsAsAGroup();
};

// Each row gives a layout, the songs to write and the sorted names the folder must hold
// afterwards. The rows cover numbering on clashes, names that are already right, numbers already
// on disk, and files that cannot get a new name.
void TestRenameEngine::folderRun_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QVector<Song>>("songs");
    QTest::addColumn<QStringList>("names"); // the folder afterwards

    QTest::newRow("each layout: author - title")
        << RenameEngine::AuthorTitle << QVector<Song> {{"a.pq3", "Sole", "Rossi"}} << QStringList {"Rossi - Sole.pq3"};
    QTest::newRow("each layout: title - author")
        << RenameEngine::TitleAuthor << QVector<Song> {{"a.pq3", "Sole", "Rossi"}} << QStringList {"Sole - Rossi.pq3"};
    QTest::newRow("each layout: title only")
        << RenameEngine::TitleOnly << QVector<Song> {{"a.pq3", "Sole", "Rossi"}} << QStringList {"Sole.pq3"};
    QTest::newRow("extension keeps its letter case")
        << RenameEngine::AuthorTitle << QVector<Song> {{"a.PQ4", "Sole", "Rossi"}, {"b.Pq5", "Luna", "Rossi"}}
        << QStringList {"Rossi - Luna.Pq5", "Rossi - Sole.PQ4"};
    // Both songs want "Rossi - Sole.pq3": one gets the plain name and the other gets " (1)" before
    // the extension.
    QTest::newRow("two songs, one name")
        << RenameEngine::AuthorTitle << QVector<Song> {{"a.pq3", "Sole", "Rossi"}, {"b.pq3", "Sole", "Rossi"}}
        << QStringList {"Rossi - Sole (1).pq3", "Rossi - Sole.pq3"};
    QTest::newRow("three songs, one name")
        << RenameEngine::AuthorTitle
        << QVector<Song> {{"a.pq3", "Sole", "Rossi"}, {"b.pq3", "Sole", "Rossi"}, {"c.pq3", "Sole", "Rossi"}}
        << QStringList {"Rossi - Sole (1).pq3", "Rossi - Sole (2).pq3", "Rossi - Sole.pq3"};
    QTest::newRow("two clashes on different names")
        << RenameEngine::TitleOnly
        << QVector<Song> {{"a.pq3", "Sole", ""}, {"b.pq3", "Sole", ""}, {"c.pq3", "Luna", ""}, {"d.pq3", "Luna", ""}}
        << QStringList {"Luna (1).pq3", "Luna.pq3", "Sole (1).pq3", "Sole.pq3"};
    QTest::newRow("a song already named stays")
        << RenameEngine::AuthorTitle << QVector<Song> {{"Rossi - Sole.pq3", "Sole", "Rossi"}}
        << QStringList {"Rossi - Sole.pq3"};
    // The file already named "Rossi - Sole (1).pq3" has the title "Sole (1)", so that name is
    // already right and it stays. The three others take the plain name, then (2) and (3), skipping
    // the number on disk.
    QTest::newRow("a number already on disk is skipped")
        << RenameEngine::AuthorTitle
        << QVector<Song> {{"Rossi - Sole (1).pq3", "Sole (1)", "Rossi"}, {"a.pq3", "Sole", "Rossi"},
                          {"b.pq3", "Sole", "Rossi"}, {"c.pq3", "Sole", "Rossi"}}
        << QStringList {"Rossi - Sole (1).pq3", "Rossi - Sole (2).pq3", "Rossi - Sole (3).pq3", "Rossi - Sole.pq3"};
    // The two other entries only resemble the target: one is hidden and one has an extra ".txt".
    // Neither holds "Rossi - Sole.pq3", so a.pq3 takes that plain name and both entries keep
    // theirs.
    QTest::newRow("a name held by something that is no song")
        << RenameEngine::AuthorTitle
        << QVector<Song> {{"a.pq3", "Sole", "Rossi"}, {"Rossi - Sole.pq3.txt", "", ""}, {".Rossi - Sole.pq3", "", ""}}
        << QStringList {".Rossi - Sole.pq3", "Rossi - Sole.pq3", "Rossi - Sole.pq3.txt"};
    // With TitleOnly and an empty title there is nothing to build a name from, so both files stay
    // as they are.
    QTest::newRow("a file too short for a title keeps its name")
        << RenameEngine::TitleOnly << QVector<Song> {{"a.pq3", "", ""}, {"b.pq3", "", ""}}
        << QStringList {"a.pq3", "b.pq3"};
    // On this file system these characters are allowed and kept as they are.
    // caseInsensitiveFileSystem shows them turned into underscores on FAT.
    QTest::newRow("characters FAT refuses stay where the file system takes them")
        << RenameEngine::AuthorTitle << QVector<Song> {{"a.pq3", "Sole: \"live\"?", "Rossi"}}
        << QStringList {"Rossi - Sole: \"live\"?.pq3"};
    QTest::newRow("empty title and author")
        << RenameEngine::AuthorTitle << QVector<Song> {{"a.pq3", "", ""}} << QStringList {"a.pq3"};
}

void TestRenameEngine::folderRun()
{
    QFETCH(Layout, layout);
    QFETCH(QVector<Song>, songs);
    QFETCH(QStringList, names);

    Folder folder;
    folder.add(songs);
    // A snapshot taken before the run, so the origins can be compared afterwards.
    const auto before = contents(folder.path());

    RenameEngine engine;
    // chooseFolder returns true only when the folder lists at least one song;
    // folderFilterIgnoresCase shows false for a folder without one.
    QVERIFY(engine.chooseFolder(folder.path()));
    engine.run(layout);

    const auto after = contents(folder.path());
    QCOMPARE(after.keys(), names);
    // Nothing lost: the same files, only named anew.
    QCOMPARE(sortedValues(after), sortedValues(before));
    QVERIFY(!hasTemporaryName(after));
    // lastFolder reports the canonical path, so any symbolic link in the temporary path is
    // resolved before comparing.
    QCOMPARE(engine.lastFolder(), QFileInfo(folder.path()).canonicalFilePath());
}

void TestRenameEngine::laterFileHoldsTheTarget()
{
    // a.pq3 wants "Rossi - Sole.pq3", which a later song of the run holds and
    // then leaves for a name of its own: the plain name is free by the end.
    Folder folder;
    folder.add({{"a.pq3", "Sole", "Rossi"}, {"Rossi - Sole.pq3", "Luna", "Bianchi"}});
    RenameEngine engine;
    QVERIFY(engine.chooseFolder(folder.path()));
    engine.run(RenameEngine::AuthorTitle);

    const auto after = contents(folder.path());
    // Each value is the name the file was first written under. The song first written as "Rossi -
    // Sole.pq3" moved out to its own name, and a.pq3 took the name it left free.
    QCOMPARE(after.value(QStringLiteral("Bianchi - Luna.pq3")), QStringLiteral("Rossi - Sole.pq3"));
    QCOMPARE(after.value(QStringLiteral("Rossi - Sole.pq3")), QStringLiteral("a.pq3"));
    // Exactly two entries, so no intermediate or duplicate file is left.
    QCOMPARE(after.size(), 2);
}

// Each expected entry reads "new name=original name", sorted by new name. With TitleOnly a file
// whose title is B wants B.pq3, so every row is a graph of files wanting one another's names.
void TestRenameEngine::targetsThatMove_data()
{
    QTest::addColumn<QVector<Song>>("songs");
    QTest::addColumn<QStringList>("expected"); // name=origin, sorted by name

    // A.pq3 wants B.pq3 and B.pq3 wants A.pq3. Neither name is free at the start, so this only
    // works if the run can move a file aside first.
    QTest::newRow("swap") << QVector<Song> {{"A.pq3", "B", ""}, {"B.pq3", "A", ""}}
                          << QStringList {"A.pq3=B.pq3", "B.pq3=A.pq3"};
    QTest::newRow("cycle of three") << QVector<Song> {{"A.pq3", "B", ""}, {"B.pq3", "C", ""}, {"C.pq3", "A", ""}}
                                    << QStringList {"A.pq3=C.pq3", "B.pq3=A.pq3", "C.pq3=B.pq3"};
    // D.pq3 is free, so the chain can settle from its end: C goes to D, then B to C, then A to B.
    QTest::newRow("chain") << QVector<Song> {{"A.pq3", "B", ""}, {"B.pq3", "C", ""}, {"C.pq3", "D", ""}}
                           << QStringList {"B.pq3=A.pq3", "C.pq3=B.pq3", "D.pq3=C.pq3"};
    // C.pq3 already has the title C and keeps its name. B.pq3 also wants C, finds it held by a
    // file that stays, and becomes "C (1).pq3". A.pq3 takes the freed B.pq3.
    QTest::newRow("chain ending in a clash")
        << QVector<Song> {{"A.pq3", "B", ""}, {"B.pq3", "C", ""}, {"C.pq3", "C", ""}}
        << QStringList {"B.pq3=A.pq3", "C (1).pq3=B.pq3", "C.pq3=C.pq3"};
    // A.pq3 leaves for Z.pq3, so "A (1).pq3" can drop its number and take A.pq3.
    QTest::newRow("numbered file whose plain name is freed")
        << QVector<Song> {{"A (1).pq3", "A", ""}, {"A.pq3", "Z", ""}}
        << QStringList {"A.pq3=A (1).pq3", "Z.pq3=A.pq3"};
    // A.pq3 keeps its plain name, so "A (2).pq3" stays as it is rather than being renumbered to
    // (1).
    QTest::newRow("numbered file whose plain name stays")
        << QVector<Song> {{"A (2).pq3", "A", ""}, {"A.pq3", "A", ""}}
        << QStringList {"A (2).pq3=A (2).pq3", "A.pq3=A.pq3"};
}

// Whatever order the folder lists them in, every file ends under its own
// name where that name is free by the end, and a second run does nothing.
void TestRenameEngine::targetsThatMove()
{
    QFETCH(QVector<Song>, songs);
    QFETCH(QStringList, expected);

    Folder folder;
    folder.add(songs);
    RenameEngine engine;
    QVERIFY(engine.chooseFolder(folder.path()));
    engine.run(RenameEngine::TitleOnly);
    // Any row that needs a name which is free only by the end must still finish without a reported
    // failure.
    QVERIFY(failuresOf(engine).isEmpty());
    const auto after = contents(folder.path());
    QStringList actual;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        actual.append(it.key() + QLatin1Char('=') + it.value());
    QCOMPARE(actual, expected);

    // A fresh plan on the settled folder must find every name already right: nothing renamed,
    // listing unchanged.
    engine.reset();
    QVERIFY(engine.chooseFolder(folder.path()));
    engine.run(RenameEngine::TitleOnly);
    QCOMPARE(engine.renamedCount(), 0);
    QCOMPARE(contents(folder.path()), after);
}

// Eight reproducible rows. The seed fixes the random folder, and count grows as 10 + 15 × seed:
// seed 1 gives 25 files and seed 8 gives 130.
void TestRenameEngine::generatedFoldersSettle_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("count");
    for (quint32 seed = 1; seed <= 8; ++seed)
        QTest::addRow("seed %u", seed) << seed << int(10 + seed * 15);
}

// Folders whose songs want each other's names: chains, swaps, cycles and
// clashes, some files numbered already.
void TestRenameEngine::generatedFoldersSettle()
{
    QFETCH(quint32, seed);
    QFETCH(int, count);

    // A seeded generator, so a failing row can be rerun with exactly the same folder.
    QRandomGenerator random(seed);
    // Names and titles are drawn from the same small pool, so titles often name other files. For
    // count 25 the pool is 25 × 2 / 3 = 16, giving names T0 to T15.
    const int pool = qMax(3, count * 2 / 3);
    Folder folder;
    QSet<QString> used;
    QMap<QString, QString> titles; // first name -> title
    while (titles.size() < count) {
        const int nameNumber = int(random.bounded(pool));
        // One draw in ten (kind 0) gives the name a number from 1 to 3, since bounded(3) yields 0
        // to 2.
        const int kind = int(random.bounded(10));
        QString name = QStringLiteral("T%1").arg(nameNumber);
        if (kind == 0)
            name += QStringLiteral(" (%1)").arg(1 + random.bounded(3));
        name += QStringLiteral(".pq3");
        // A name drawn twice is skipped, so the loop keeps going until count distinct names exist.
        if (used.contains(name))
            continue;
        used.insert(name);
        // Each title is drawn on its own from the pool, independent of the file's name, which
        // produces chains, swaps, cycles and clashes.
        titles.insert(name, QStringLiteral("T%1").arg(random.bounded(pool)));
    }
    for (auto it = titles.cbegin(); it != titles.cend(); ++it)
        QVERIFY(SongFiles::writeSong(folder.dir(), it.key(), it.value(), QString()));
    const auto before = contents(folder.path());

    RenameEngine engine;
    QVERIFY(engine.chooseFolder(folder.path()));
    engine.run(RenameEngine::TitleOnly);
    QVERIFY(failuresOf(engine).isEmpty());
    const auto after = contents(folder.path());
    QCOMPARE(sortedValues(after), sortedValues(before));
    QVERIFY(!hasTemporaryName(after));
    // Each file bears its title, or its title numbered while another file
    // bears the plain one.
    static const QRegularExpression numbered(QStringLiteral("^(.*) \\(([1-9][0-9]*)\\)\\.pq3$"));
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // The value in after is the original name, which is the key into titles.
        const QString title = titles.value(it.value());
        if (it.key() == title + QStringLiteral(".pq3"))
            continue;
        const auto match = numbered.match(it.key());
        QVERIFY2(match.hasMatch() && match.captured(1) == title, qPrintable(it.key() + " holds " + title));
        // A numbered name is only acceptable if some file holds the plain title name.
        QVERIFY2(after.contains(title + QStringLiteral(".pq3")), qPrintable(it.key()));
    }

    // Two more runs each find nothing to rename and leave the listing exactly as the first run
    // left it.
    for (int again = 0; again < 2; ++again) {
        engine.reset();
        QVERIFY(engine.chooseFolder(folder.path()));
        engine.run(RenameEngine::TitleOnly);
        QCOMPARE(engine.renamedCount(), 0);
        QCOMPARE(contents(folder.path()), after);
    }
}

void TestRenameEngine::secondRunChangesNothing()
{
    Folder folder;
    folder.add({{"a.pq3", "Sole", "Rossi"}, {"b.pq3", "Sole", "Rossi"}, {"c.pq3", "Sole", "Rossi"},
                {"d.pq3", "Luna", "Rossi"}, {"e.pq3", "Mare", "Bianchi"}});
    RenameEngine engine;
    QVERIFY(engine.chooseFolder(folder.path()));
    engine.run(RenameEngine::AuthorTitle);
    const auto first = contents(folder.path());
    // None of a to e starts under its target name, so all five count as renamed. The three "Sole"
    // songs end as plain, (1) and (2).
    QCOMPARE(engine.renamedCount(), 5);

    for (int again = 0; again < 2; ++again) {
        engine.reset();
        QVERIFY(engine.chooseFolder(folder.path()));
        engine.run(RenameEngine::AuthorTitle);
        QCOMPARE(contents(folder.path()), first);
        QCOMPARE(engine.renamedCount(), 0);
        // On the later runs every song is counted as unchanged, and renamedCount stays 0.
        QCOMPARE(engine.unchangedCount(), 5);
        QVERIFY(failuresOf(engine).isEmpty());
    }
}

void TestRenameEngine::namesWithTripleUnderscore()
{
    // "___" in the folder and in the base name must survive the numbering.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The folder's own name contains "___", and so does the title "A___B". Neither may be mistaken
    // for an intermediate name or stripped when numbering.
    const QString path = root.filePath(QStringLiteral("old___songs"));
    QVERIFY(QDir().mkpath(path));
    QVERIFY(SongFiles::writeSong(QDir(path), QStringLiteral("a.pq3"), QStringLiteral("A___B"), QStringLiteral("Rossi")));
    QVERIFY(SongFiles::writeSong(QDir(path), QStringLiteral("b.pq3"), QStringLiteral("A___B"), QStringLiteral("Rossi")));

    RenameEngine engine;
    QVERIFY(engine.chooseFolder(path));
    engine.run(RenameEngine::TitleAuthor);
    QCOMPARE(contents(path).keys(), (QStringList {"A___B - Rossi (1).pq3", "A___B - Rossi.pq3"}));
    // The parent holds only the song folder, so the folder was neither renamed nor joined by
    // anything.
    QCOMPARE(contents(root.path()).keys(), QStringList {"old___songs"});
}

void TestRenameEngine::singleFile_data()
{
    QTest::addColumn<QVector<Song>>("songs");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("throughLink"); // choose the file through a linked folder
    QTest::addColumn<QStringList>("names");

    // "Rossi - Sole.pq3" is already right. The chosen x.pq3 wants the same name and has to settle
    // for " (1)".
    const QVector<Song> named {{"Rossi - Sole.pq3", "Sole", "Rossi"}, {"x.pq3", "Sole", "Rossi"}};
    QTest::newRow("target held by another song") << named << "x.pq3" << false
                                                 << QStringList {"Rossi - Sole (1).pq3", "Rossi - Sole.pq3"};
    QTest::newRow("through a linked folder") << named << "x.pq3" << true
                                             << QStringList {"Rossi - Sole (1).pq3", "Rossi - Sole.pq3"};
    // The chosen "(1)" file cannot have the plain name while another song holds it, so its
    // numbered name stays.
    QTest::newRow("numbered name already right")
        << QVector<Song> {{"Rossi - Sole.pq3", "Sole", "Rossi"}, {"Rossi - Sole (1).pq3", "Sole", "Rossi"}}
        << "Rossi - Sole (1).pq3" << false << QStringList {"Rossi - Sole (1).pq3", "Rossi - Sole.pq3"};
    // Here the plain name is free, so the number (4) is dropped.
    QTest::newRow("numbered name whose plain name is free")
        << QVector<Song> {{"Rossi - Sole (4).pq3", "Sole", "Rossi"}} << "Rossi - Sole (4).pq3" << false
        << QStringList {"Rossi - Sole.pq3"};
    // A rename that changes only letter case.
    QTest::newRow("letter case only") << QVector<Song> {{"rossi - sole.pq3", "Sole", "Rossi"}} << "rossi - sole.pq3"
                                      << false << QStringList {"Rossi - Sole.pq3"};
    QTest::newRow("other files of the folder are not touched")
        << QVector<Song> {{"x.pq3", "Sole", "Rossi"}, {"y.pq3", "Luna", "Rossi"}} << "x.pq3" << false
        << QStringList {"Rossi - Sole.pq3", "y.pq3"};
    // A two-letter extension is kept as it is, so no fixed extension length is assumed.
    QTest::newRow("extension other than three letters")
        << QVector<Song> {{"x.pq", "Sole", "Rossi"}} << "x.pq" << false << QStringList {"Rossi - Sole.pq"};
    // A file named only ".pq3" still gets "Rossi - Sole" placed before that extension.
    QTest::newRow("a name that is all extension")
        << QVector<Song> {{".pq3", "Sole", "Rossi"}} << ".pq3" << false << QStringList {"Rossi - Sole.pq3"};
}

void TestRenameEngine::singleFile()
{
    QFETCH(QVector<Song>, songs);
    QFETCH(QString, chosen);
    QFETCH(bool, throughLink);
    QFETCH(QStringList, names);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString real = root.filePath(QStringLiteral("real"));
    QVERIFY(QDir().mkpath(real));
    for (const Song &song : songs)
        QVERIFY(SongFiles::writeSong(QDir(real), song.name, song.title, song.author));
    // The chosen path goes through the folder as created, or through a symbolic link to it.
    QString folderPath = real;
    if (throughLink) {
        folderPath = root.filePath(QStringLiteral("link"));
        // QFile::link creates a symbolic link named link that points at real.
        QVERIFY(QFile::link(real, folderPath));
    }

    RenameEngine engine;
    engine.chooseFile(folderPath + QLatin1Char('/') + chosen);
    // chooseFile returns nothing here, so canStart is what shows that the file was accepted.
    QVERIFY(engine.canStart());
    engine.run(RenameEngine::AuthorTitle);
    // The results are checked in the real folder, which the link only points to.
    QCOMPARE(contents(real).keys(), names);
    QVERIFY(failuresOf(engine).isEmpty());
    // Even when chosen through the link, lastFolder resolves to the real folder's canonical path.
    QCOMPARE(engine.lastFolder(), QFileInfo(real).canonicalFilePath());
}

void TestRenameEngine::folderFilterIgnoresCase()
{
    Folder folder;
    // Of these, only "SONG.pQ3" should be listed: the extension matches regardless of letter case,
    // .txt is not a song extension, and hidden files are skipped.
    folder.add({{"SONG.pQ3", "Sole", "Rossi"}, {"other.txt", "Luna", "Rossi"}, {".hidden.pq3", "Mare", "Rossi"}});
    // A folder whose name ends in .pq3 is not counted either.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub.pq3")));
    RenameEngine engine;
    QVERIFY(engine.chooseFolder(folder.path()));
    QCOMPARE(engine.total(), 1);
    // A dry run still produces one outcome per listed song.
    engine.setDryRun(true);
    engine.run(RenameEngine::AuthorTitle);
    QCOMPARE(engine.outcomes().size(), 1);
    QCOMPARE(engine.outcomes().first().original, QStringLiteral("SONG.pQ3"));

    Folder empty;
    // Only a hidden song and an .mp3 file, so the engine lists nothing, chooseFolder returns false
    // and nothing can start.
    empty.add({{".hidden.pq3", "Mare", "Rossi"}, {"song.mp3", "Luna", "Rossi"}});
    RenameEngine other;
    QVERIFY(!other.chooseFolder(empty.path()));
    QVERIFY(!other.canStart());
}

void TestRenameEngine::failuresAreReported()
{
    Folder folder;
    folder.add({{"a.pq3", "Sole", "Rossi"}, {"gone.pq3", "Luna", "Rossi"}, {"untitled.pq3", "", "Rossi"}});
    RenameEngine engine;
    QVERIFY(engine.chooseFolder(folder.path()));
    // The file disappears after the folder was listed but before the run.
    QVERIFY(QFile::remove(folder.dir().filePath(QStringLiteral("gone.pq3"))));
    engine.run(RenameEngine::TitleOnly);

    // a.pq3 became Sole.pq3. untitled.pq3 has no title under TitleOnly and keeps its name.
    QCOMPARE(contents(folder.path()).keys(), (QStringList {"Sole.pq3", "untitled.pq3"}));
    QCOMPARE(engine.renamedCount(), 1);
    QStringList failed;
    for (const Failure &failure : failuresOf(engine)) {
        failed.append(QFileInfo(failure.path).fileName());
        // Every reported failure carries reason text.
        QVERIFY(!failure.reason.isEmpty());
    }
    failed.sort();
    // A song gone before the run is not there to report.
    QCOMPARE(failed, (QStringList {"untitled.pq3"}));
}

void TestRenameEngine::refusedFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    // The expected reasons are checked as substrings of the reported text, which is built by
    // reasonText.
    const QString notSong = QStringLiteral("not a PQ3, PQ4 or PQ5 file");
    QTest::newRow("text file") << "x.pq3" << "text" << notSong;
    QTest::newRow("link to a text file") << "y.pq3" << "link" << notSong;
    QTest::newRow("empty file") << "z.pq3" << "empty" << notSong;
    QTest::newRow("wrong magic, title in place") << "w.pq3" << "magic" << notSong;
    QTest::newRow("FIFO") << "pipe.pq3" << "fifo" << "not a regular file";
    // The extension alone is 250 characters, so "Rossi - Sole." plus that extension would be 263
    // characters long.
    QTest::newRow("extension that leaves no room")
        << "x." + QString(250, QLatin1Char('e')) << "song" << "the extension leaves no room";
}

// Files that are no song containers, or that cannot be named, keep their
// names and are reported with the true reason, in folder and in single-file mode.
void TestRenameEngine::refusedFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    // Each case runs twice: once with the folder chosen and once with the file itself chosen.
    for (const bool single : {false, true}) {
        Folder folder;
        const QString file = folder.dir().filePath(name);
        if (kind == QLatin1String("text")) {
            // Plain text repeated ten times: long enough to be read, but without a song header.
            QVERIFY(SongFiles::write(file, QByteArray("a plain text file, long enough to hold a title somewhere").repeated(10)));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(SongFiles::write(folder.dir().filePath("notes.txt"), QByteArray(600, 'n')));
            // A symbolic link with a song extension that points at a text file of 600 bytes.
            QVERIFY(QFile::link(folder.dir().filePath("notes.txt"), file));
        } else if (kind == QLatin1String("empty")) {
            QVERIFY(SongFiles::write(file, QByteArray()));
        } else if (kind == QLatin1String("magic")) {
            // A song header with the title in place but "_PQ9" as its magic.
            QVERIFY(SongFiles::write(file, SongFiles::header("Sole", "Rossi", "_PQ9")));
        } else if (kind == QLatin1String("fifo")) {
            // A FIFO under a song name. The test expects "not a regular file".
            QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
        } else {
            // A real song, written under the name with the overlong extension.
            QVERIFY(SongFiles::writeSong(folder.dir(), name, "Sole", "Rossi"));
        }
        const auto before = contents(folder.path()).keys();

        RenameEngine engine;
        if (single)
            engine.chooseFile(file);
        else if (!engine.chooseFolder(folder.path()))
            continue; // a folder mode that lists nothing renames nothing
        engine.run(RenameEngine::AuthorTitle);
        // The folder listing is unchanged, and exactly one failure is reported with the expected
        // reason.
        QCOMPARE(contents(folder.path()).keys(), before);
        QCOMPARE(failuresOf(engine).size(), 1);
        QVERIFY2(failuresOf(engine).first().reason.contains(reason), qPrintable(failuresOf(engine).first().reason));
    }
}

// Names in another encoding are listed and renamed like any other.
void TestRenameEngine::namesNotInUtf8()
{
    Folder folder;
    // The path is encoded to bytes so that the raw file names below can be appended without
    // passing through QString.
    const QByteArray base = QFile::encodeName(folder.path()) + '/';
    const QByteArray song = SongFiles::header("Sole", "Rossi");
    // These byte names are created with POSIX calls directly, so they reach the disk exactly as
    // written.
    for (const QByteArray &raw : {QByteArray("caf\xe9.pq3"), QByteArray("\xff\xfe.pq3")}) {
        const QByteArray full = base + raw;
        // O_EXCL fails if the name already exists, so each call creates a new file.
        const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QVERIFY(::write(fd, song.constData(), size_t(song.size())) == song.size());
        // After the same header, each file gets its own name bytes as a body, which keeps the two
        // files distinct.
        QVERIFY(::write(fd, raw.constData(), size_t(raw.size())) == raw.size());
        ::close(fd);
    }

    RenameEngine engine;
    QVERIFY(engine.chooseFolder(folder.path()));
    // Both names must be listed even though they are not valid as QString text.
    QCOMPARE(engine.total(), 2);
    engine.run(RenameEngine::AuthorTitle);
    QVERIFY2(failuresOf(engine).isEmpty(), qPrintable(failuresOf(engine).value(0).reason));
    // Both songs share title and author, so one takes the plain name and the other gets (1).
    QCOMPARE(contents(folder.path()).keys(), (QStringList {"Rossi - Sole (1).pq3", "Rossi - Sole.pq3"}));

    // And the other way: a song whose title becomes such a name stays found.
    engine.reset();
    QVERIFY(engine.chooseFolder(folder.path()));
    engine.run(RenameEngine::AuthorTitle);
    QCOMPARE(engine.renamedCount(), 0);
}

void TestRenameEngine::resetForgetsTheRun()
{
    Folder folder;
    folder.add({{"a.pq3", "Sole", "Rossi"}});
    RenameEngine engine;
    QVERIFY(engine.chooseFolder(folder.path()));
    engine.run(RenameEngine::AuthorTitle);
    engine.reset();
    // reset clears the chosen path, the last folder and the outcomes, and leaves nothing to start.
    QVERIFY(engine.chosenPath().isEmpty() && engine.lastFolder().isEmpty());
    QVERIFY(engine.outcomes().isEmpty());
    QVERIFY(!engine.canStart());
}

void TestRenameEngine::caseInsensitiveFileSystem()
{
    // USB sticks are usually FAT: names differ in letter case only on the
    // surface. A FAT image is mounted through FUSE for this.
    const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"),
                                                        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
    // The test is skipped rather than failed where the tools or the FUSE device are not available.
    if (mkfs.isEmpty() || fusefat.isEmpty() || !QFileInfo(QStringLiteral("/dev/fuse")).isReadable())
        QSKIP("needs mkfs.vfat, fusefat and /dev/fuse");

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString image = root.filePath(QStringLiteral("stick.img"));
    const QString mount = root.filePath(QStringLiteral("stick"));
    QVERIFY(QDir().mkpath(mount));
    // -C tells mkfs.vfat to create the image file itself, with 2048 as its block count.
    QCOMPARE(QProcess::execute(mkfs, {QStringLiteral("-C"), image, QStringLiteral("2048")}), 0);
    // rw+ mounts the image writable. The zero timeouts stop the kernel from caching entries and
    // attributes, so every lookup reaches the FAT file system.
    if (QProcess::execute(fusefat, {QStringLiteral("-o"), QStringLiteral("rw+,entry_timeout=0,negative_timeout=0,attr_timeout=0"), image, mount}) != 0)
        QSKIP("FUSE mounts are not allowed here");
    // The destructor unmounts the image when the test returns in any way, including an early
    // return from a failed QVERIFY or QCOMPARE, before the temporary folder is removed.
    struct Unmount
    {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), path}); }
    } unmount {mount};

    const QDir stick(mount);
    // Characters FAT refuses, and a name ending in a blank and a dot.
    QVERIFY(SongFiles::writeSong(stick, QStringLiteral("b.pq3"), QStringLiteral("Sole: \"live\"?"), QStringLiteral("Rossi")));
    QVERIFY(SongFiles::writeSong(stick, QStringLiteral("c.pq3"), QStringLiteral("Mare <1|2>*"), QStringLiteral("Verdi")));
    QVERIFY(SongFiles::writeSong(stick, QStringLiteral("d.pq3"), QStringLiteral("Lago. "), QStringLiteral("Neri")));
    QVERIFY(SongFiles::writeSong(stick, QStringLiteral("a.pq3"), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    // This name differs from its target "Rossi - Luna.pq3" only in letter case, which FAT treats
    // as the same name.
    QVERIFY(SongFiles::writeSong(stick, QStringLiteral("rossi - luna.pq3"), QStringLiteral("Luna"), QStringLiteral("Rossi")));
    // A folder holds the first song's name in other letters.
    QVERIFY(stick.mkdir(QStringLiteral("ROSSI - SOLE.pq3")));

    RenameEngine engine;
    QVERIFY(engine.chooseFolder(mount));
    engine.run(RenameEngine::AuthorTitle);
    QVERIFY2(failuresOf(engine).isEmpty(), qPrintable(failuresOf(engine).value(0).reason));
    const auto after = contents(mount);
    QCOMPARE(after.value(QStringLiteral("Rossi - Sole (1).pq3")), QStringLiteral("a.pq3"));
    QCOMPARE(after.value(QStringLiteral("Rossi - Luna.pq3")), QStringLiteral("rossi - luna.pq3"));
    // Each refused character becomes an underscore: ':' '"' '"' '?' in "Sole: \"live\"?" give
    // "Sole_ _live__".
    QCOMPARE(after.value(QStringLiteral("Rossi - Sole_ _live__.pq3")), QStringLiteral("b.pq3"));
    // '<', '|', '>' and '*' are replaced the same way, giving "Mare _1_2__".
    QCOMPARE(after.value(QStringLiteral("Verdi - Mare _1_2__.pq3")), QStringLiteral("c.pq3"));
    // The trailing dot and blank of "Lago. " are dropped before the extension is added.
    QCOMPARE(after.value(QStringLiteral("Neri - Lago.pq3")), QStringLiteral("d.pq3"));
    // Five songs and the folder.
    QCOMPARE(after.size(), 6);
}

void TestRenameEngine::fileReplacedAfterThePlan_data()
{
    // removed is true when a.pq3 is deleted, and false when it is deleted and then written again
    // as another song.
    QTest::addColumn<bool>("removed"); // rather than replaced by another file
    QTest::newRow("replaced") << false;
    QTest::newRow("removed") << true;
}

// A song that another program replaces or takes away between the plan and
// the moves is not ours to move: the file under its name keeps that name,
// the rest of the run goes on.
void TestRenameEngine::fileReplacedAfterThePlan()
{
    QFETCH(bool, removed);
    Folder folder;
    folder.add({{"a.pq3", "Sole", "Rossi"}, {"b.pq3", "Luna", "Rossi"}});
    RenameEngine engine;
    QVERIFY(engine.chooseFolder(folder.path()));
    // Steps through the run by hand. next is called until every file has been read, and one more
    // call makes the plan and journals it.
    engine.beginRun(RenameEngine::AuthorTitle);
    while (engine.done() < engine.total())
        engine.next();
    engine.next(); // planned and journalled; nothing moved yet
    // Changes a.pq3 on disk after the plan but before any move.
    QVERIFY(QFile::remove(folder.dir().filePath(QStringLiteral("a.pq3"))));
    if (!removed)
        QVERIFY(SongFiles::writeSong(folder.dir(), QStringLiteral("a.pq3"), QStringLiteral("Altro"), QStringLiteral("Verdi")));
    // finish carries out the planned moves.
    engine.finish();

    QMap<QString, QString> expected {{"Rossi - Luna.pq3", "b.pq3"}};
    if (!removed)
        expected.insert(QStringLiteral("a.pq3"), QStringLiteral("a.pq3"));
    QCOMPARE(contents(folder.path()), expected);
    const auto failures = failuresOf(engine);
    QCOMPARE(failures.size(), 1);
    QCOMPARE(QFileInfo(failures.first().path).fileName(), QStringLiteral("a.pq3"));
    // Another file, or the same inode number given again to the new file.
    const QStringList reasons = removed ? QStringList {Rename::reasonText(Rename::Reason::Missing)}
                                        : QStringList {Rename::reasonText(Rename::Reason::Replaced),
                                                       Rename::reasonText(Rename::Reason::Changed)};
    QVERIFY2(reasons.contains(failures.first().reason), qPrintable(failures.first().reason));
}

void TestRenameEngine::companionNameTakenAfterThePlan_data()
{
    // The new name that another program takes after the plan: one of the two companions' names or
    // the song's own.
    QTest::addColumn<QString>("taken");
    QTest::newRow("the first companion's") << "Rossi - Sole.cdg";
    QTest::newRow("the second companion's") << "Rossi - Sole.lrc";
    QTest::newRow("the song's") << "Rossi - Sole.pq3";
}

// Another program takes a new name of a group between the plan and the
// moves: the song and its companions all keep their names, whichever moved
// first; the other groups go on.
void TestRenameEngine::companionNameTakenAfterThePlan()
{
    QFETCH(QString, taken);
    Folder folder;
    folder.add({{"a.pq3", "Sole", "Rossi"}, {"b.pq3", "Luna", "Rossi"}});
    // Companion files with distinct bodies. Only a has both a .cdg and a .lrc file.
    for (const char *name : {"a.cdg", "a.lrc", "b.cdg"})
        QVERIFY(SongFiles::write(folder.dir().filePath(QLatin1String(name)), QByteArray(512, 'c') + "body:" + name));
    RenameEngine engine;
    // A leading dot and upper case in a companion extension are accepted: ".LRC" still matches
    // a.lrc.
    engine.setCompanions({QStringLiteral("cdg"), QStringLiteral(".LRC")});
    QVERIFY(engine.chooseFolder(folder.path()));
    engine.beginRun(RenameEngine::AuthorTitle);
    while (engine.done() < engine.total())
        engine.next();
    engine.next(); // planned and journalled; nothing moved yet
    // Occupies one of the new names planned for the a group.
    QVERIFY(SongFiles::write(folder.dir().filePath(taken), QByteArray(512, 'x') + "body:other"));
    engine.finish();

    // The a group keeps all three names. The b group moves with its .cdg companion, and the new
    // file keeps the name it took.
    const QMap<QString, QString> expected {{"a.cdg", "a.cdg"},
                                           {"a.lrc", "a.lrc"},
                                           {"a.pq3", "a.pq3"},
                                           {"Rossi - Luna.cdg", "b.cdg"},
                                           {"Rossi - Luna.pq3", "b.pq3"},
                                           {taken, "other"}};
    QCOMPARE(contents(folder.path()), expected);
    const auto failures = failuresOf(engine);
    QCOMPARE(failures.size(), 3);
    // Turns the taken new name back into the original name of the file that wanted it, e.g. "Rossi
    // - Sole.cdg" becomes "a.cdg".
    const QString blocked = QString(taken).replace(QStringLiteral("Rossi - Sole"), QStringLiteral("a"));
    for (const Failure &failure : failures) {
        const bool mine = QFileInfo(failure.path).fileName() == blocked;
        // The file whose name was taken reports NameTaken, and its two group members report
        // CompanionBlocked.
        QCOMPARE(failure.reason, Rename::reasonText(mine ? Rename::Reason::NameTaken : Rename::Reason::CompanionBlocked));
    }
    // Two files were renamed: b.pq3 and b.cdg.
    QCOMPARE(engine.renamedCount(), 2);
}

void TestRenameEngine::initTestCase()
{
    // The folder is static, so it lasts until the program exits. A local would be removed on
    // return, leaving XDG_STATE_HOME pointing at a missing folder.
    static QTemporaryDir state;
    QVERIFY(state.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
}

// Creates main with a QCoreApplication and no GUI, and runs every slot of the class.
QTEST_GUILESS_MAIN(TestRenameEngine)
#include "tst_renameengine.moc"

void TestRenameEngine::folderMoveLeavesAlone_data()
{
    // Names the change made on disk between reading the song and moving it.
    QTest::addColumn<QString>("what");
    QTest::addColumn<Rename::Reason>("reason"); // the song's
    // Whether the companion X.cdg ends up in the target as x.cdg.
    QTest::addColumn<bool>("companionMoves");
    QTest::newRow("nothing in the way") << "none" << Rename::Reason::None << true;
    QTest::newRow("changed since it was read") << "changed" << Rename::Reason::Changed << false;
    QTest::newRow("replaced since it was read") << "replaced" << Rename::Reason::Replaced << false;
    QTest::newRow("gone since it was read") << "gone" << Rename::Reason::Missing << false;
    QTest::newRow("a FIFO under its name") << "fifo" << Rename::Reason::NotRegular << false;
    // x.kar is another song with the same base name. The song moves, but the companion stays
    // because that other song still needs it.
    QTest::newRow("another song of its name stays") << "sibling" << Rename::Reason::None << false;
    QTest::newRow("the journal cannot be written") << "journal" << Rename::Reason::JournalFailed << false;
    QTest::newRow("no lock can be taken") << "nolock" << Rename::Reason::RunStopped << false;
    QTest::newRow("the target on another disk") << "disk" << Rename::Reason::CannotRename << false;
}

// A song moved into another folder goes only as it was read, with the
// companions no other song needs; what is refused stays, with its reason.
void TestRenameEngine::folderMoveLeavesAlone()
{
    QFETCH(QString, what);
    QFETCH(Rename::Reason, reason);
    QFETCH(bool, companionMoves);
    QTemporaryDir root;
    const QDir dir(root.path());
    QString target = root.filePath(QStringLiteral("aside"));
    std::unique_ptr<QTemporaryDir> elsewhere;
    if (what == QLatin1String("disk")) {
        // A folder under /dev/shm, which may lie on another file system than the temporary folder.
        elsewhere = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/brevio-XXXXXX"));
        struct stat here, there;
        // Skips unless both folders exist and their st_dev values differ, which is what makes them
        // separate file systems.
        if (!elsewhere->isValid() || ::stat(QFile::encodeName(root.path()).constData(), &here) != 0
            || ::stat(QFile::encodeName(elsewhere->path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
            QSKIP("no second file system at hand");
        target = elsewhere->filePath(QStringLiteral("aside"));
    }
    const QString song = dir.filePath(QStringLiteral("x.mp3"));
    QVERIFY(SongFiles::write(song, "song"));
    QVERIFY(SongFiles::write(dir.filePath(QStringLiteral("X.cdg")), "graphics"));
    // The stamp of the song as read. The cases below change the disk after it was taken.
    const FileStamp read = FileStamp::of(song);
    // Saved so the nolock case can be undone after the move.
    QByteArray state = qgetenv("XDG_STATE_HOME");
    if (what == QLatin1String("changed")) {
        QFile file(song);
        // Appending a byte keeps the same file but changes its size.
        QVERIFY(file.open(QIODevice::Append));
        file.write("!");
    } else if (what == QLatin1String("replaced")) {
        QVERIFY(SongFiles::write(dir.filePath(QStringLiteral("new")), "song"));
        // Writes a new file and renames it over the song, so the name now belongs to another
        // inode.
        QVERIFY(::rename(QFile::encodeName(dir.filePath(QStringLiteral("new"))).constData(),
                         QFile::encodeName(song).constData()) == 0);
    } else if (what == QLatin1String("gone")) {
        QVERIFY(QFile::remove(song));
    } else if (what == QLatin1String("fifo")) {
        QVERIFY(QFile::remove(song));
        QVERIFY(::mkfifo(QFile::encodeName(song).constData(), 0600) == 0);
    } else if (what == QLatin1String("sibling")) {
        QVERIFY(SongFiles::write(dir.filePath(QStringLiteral("x.kar")), "another song"));
    } else if (what == QLatin1String("nolock")) {
        QVERIFY(SongFiles::write(dir.filePath(QStringLiteral("state")), "a file, not a folder"));
        // XDG_STATE_HOME now names a regular file, so nothing can be created under it.
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
    }
    Rename::FolderMove move;
    move.setCompanions({QStringLiteral("cdg")});
    // A journal that cannot be written: no file may grow past a few bytes
    // (the lock files stay empty).
    struct rlimit limit;
    // The current limit is saved so it can be restored after the run.
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const struct rlimit unlimited = limit;
    // SIGXFSZ is ignored, so a write past the limit fails with an error instead of ending the test
    // process.
    const auto noSignal = ::signal(SIGXFSZ, SIG_IGN);
    if (what == QLatin1String("journal")) {
        // Allows 16 bytes per file, enough for the empty lock files but not for a journal.
        limit.rlim_cur = 16;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // The FIFO case passes an empty FileStamp instead of the stamp read earlier.
    const bool ran = move.run({{song, what == QLatin1String("fifo") ? FileStamp() : read}}, target);
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    ::signal(SIGXFSZ, noSignal);
    qputenv("XDG_STATE_HOME", state);
    // Only the journal and nolock cases make the whole run fail. The other refusals are per-file
    // outcomes.
    QCOMPARE(ran, what != QLatin1String("journal") && what != QLatin1String("nolock"));
    // runError is set exactly when run returned false.
    QCOMPARE(move.runError().isEmpty(), ran);
    const QVector<Rename::FolderMove::Outcome> outcomes = move.outcomes();
    if (what == QLatin1String("nolock")) {
        // Refused before anything was planned.
        QVERIFY(outcomes.isEmpty());
        QVERIFY(QFileInfo::exists(song));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("X.cdg"))));
        return;
    }
    QVERIFY(!outcomes.isEmpty());
    QCOMPARE(outcomes.first().reason, reason);
    // The song counts as moved exactly when its reason is None.
    QCOMPARE(outcomes.first().moved, reason == Rename::Reason::None);
    // The companion arrives named after the song's base, "x.cdg", although it was written as
    // "X.cdg".
    QCOMPARE(QFileInfo::exists(QDir(target).filePath(QStringLiteral("x.cdg"))), companionMoves);
    QCOMPARE(QFileInfo::exists(dir.filePath(QStringLiteral("X.cdg"))), !companionMoves);
    // In these cases the song must still be in its folder after being refused.
    if (what == QLatin1String("changed") || what == QLatin1String("replaced") || what == QLatin1String("disk"))
        QVERIFY(QFileInfo::exists(song));
    // The sibling song is not part of the move, so only the one song's outcome is reported.
    if (what == QLatin1String("sibling"))
        QCOMPARE(outcomes.size(), 1);
}

void TestRenameEngine::moveAcrossFailsAsAGroup_data()
{
    // Exactly one of the group's names is occupied in the target folder before the move.
    QTest::addColumn<QString>("taken"); // the name another program took in the target
    QTest::newRow("the song's name") << "x.mp3";
    QTest::newRow("the first companion's name") << "x.cdg";
    QTest::newRow("the last companion's name") << "x.lrc";
}

// A song and its companions moving into another folder, where another
// program took one of their names after the plan: the whole group ends in
// the folder it left, under its names, and the name's owner keeps it.
void TestRenameEngine::moveAcrossFailsAsAGroup()
{
    QFETCH(QString, taken);
    QTemporaryDir root;
    const QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("from")) && dir.mkpath(QStringLiteral("to")));
    const QStringList names {QStringLiteral("x.mp3"), QStringLiteral("x.cdg"), QStringLiteral("x.lrc")};
    Names::Folder from, to;
    // Both folders are opened as Names::Folder, and the stamps are read from the source through
    // it.
    QVERIFY(from.open(dir.filePath(QStringLiteral("from"))) && to.open(dir.filePath(QStringLiteral("to"))));
    QVector<Rename::PlannedFile> files;
    QVector<Rename::Step> steps;
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(SongFiles::write(dir.filePath(QStringLiteral("from/") + names.at(i)), names.at(i).toUtf8()));
        const FileStamp stamp = from.entry(names.at(i));
        Rename::PlannedFile file;
        file.original = file.final = names.at(i);
        file.inode = stamp.inode;
        file.size = stamp.size;
        file.modifiedNs = stamp.modifiedNs;
        // File 0 is the song itself and has -1 here. The two companions point at file 0 as their
        // song.
        file.song = i == 0 ? -1 : 0;
        files.append(file);
        // Each step carries the file's index and the same name twice, since a move across folders
        // keeps the names.
        steps.append({i, names.at(i), names.at(i)});
    }
    // Occupies the chosen name in the target before the Mover runs.
    QVERIFY(SongFiles::write(dir.filePath(QStringLiteral("to/") + taken), "another program's"));
    Rename::Mover mover(from, files, steps, true, &to);
    mover.run();
    // No file is counted as moved, since the group fails as a whole.
    QCOMPARE(mover.made(), 0);
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(!mover.inTarget(i));
        QCOMPARE(files.at(i).final, names.at(i));
        // The file whose name was taken reports NameTaken, and the others report CompanionBlocked.
        QCOMPARE(files.at(i).reason, names.at(i) == taken ? Rename::Reason::NameTaken : Rename::Reason::CompanionBlocked);
        // Each file is back in the source folder under its name, with its content unchanged.
        QCOMPARE(SongFiles::read(dir.filePath(QStringLiteral("from/") + names.at(i))), names.at(i).toUtf8());
    }
    // The target holds only the other program's file, with its content untouched.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("to"))).entryList(QDir::Files), QStringList {taken});
    QCOMPARE(SongFiles::read(dir.filePath(QStringLiteral("to/") + taken)), QByteArray("another program's"));
}
