/*
 * Checks the dupes command end to end, and SongPrint::audioRange directly. Songs are built from
 * seeds: one seed always gives the same notes or audio bytes, and tag() then rewrites titles and
 * authors through MetaSong, so a group is the files of one seed whatever their kind and tags,
 * while a one-note change or another seed falls outside every group. makeCollection records the
 * groups it builds and which files are plain copies; each slot runs brevio dupes on a temporary
 * tree, reads the --json report or the text, and compares files before and after with tree(). Move
 * journals go under the state folder set in initTestCase, which runs before the other slots.
 */
#include "common/brevio.h"
#include "common/containers.h"
#include "common/lockholder.h"
#include "common/songfiles.h"

#include "song/metasong.h"
#include "song/songprint.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <unistd.h>

namespace {

// An arrangement: a tempo and notes drawn from seed; with changedNote >= 0
// that note a semitone higher.
QByteArray arrangement(quint32 seed, int changedNote = -1)
{
    // One seed always yields the same draws, so every call with that seed gives the same notes.
    QRandomGenerator random(seed);
    // A fixed lead-in event, the same in every arrangement.
    QByteArray track = QByteArray::fromHex("00FF510307A120");
    for (int n = 0; n < 24; ++n) {
        // random.bounded(24) gives 0 to 23, so pitches run from 48 to 71, or 72 for a raised note.
        // The draw is made for every note, raised or not, so arrangement(k, n) differs from
        // arrangement(k) in note n alone.
        const char pitch = char(48 + random.bounded(24) + (n == changedNote ? 1 : 0));
        track += QByteArray::fromHex("0090") + pitch + char(0x50);
        track += QByteArray::fromHex("60") + pitch + char(0); // running status, velocity 0
    }
    track += QByteArray::fromHex("00FF2F00");
    // The track length goes into four big-endian bytes, as the MTrk chunk needs.
    QByteArray length(4, '\0');
    qToBigEndian(quint32(track.size()), reinterpret_cast<uchar *>(length.data()));
    // Fixed header bytes, then the track chunk with its length.
    return QByteArray::fromHex("4D546864000000060000000101E0") + "MTrk" + length + track;
}

// MPEG frames whose payload comes from seed.
QByteArray audio(quint32 seed)
{
    // Six frames of 4 header bytes and 413 random bytes, 417 bytes each and 2502 in all; one seed
    // always gives the same bytes.
    QRandomGenerator random(seed);
    QByteArray data;
    for (int f = 0; f < 6; ++f) {
        QByteArray frame = QByteArray::fromHex("FFFB9064");
        for (int b = 0; b < 413; ++b)
            frame += char(random.bounded(256));
        data += frame;
    }
    return data;
}

bool write(const QString &path, const QByteArray &bytes)
{
    // Every file the tests lay down goes through SongFiles::write.
    return SongFiles::write(path, bytes);
}

bool container(const QString &path, const char *magic, const QByteArray &midi)
{
    // Containers::make giving empty bytes counts as failure, and nothing is written.
    const QByteArray bytes = Containers::make(magic, midi);
    return !bytes.isEmpty() && write(path, bytes);
}

bool tag(const QString &path, const QString &title, const QString &author, const QString &key = QString())
{
    // Loads the song, sets the title, the author as both author and artist, and the key when one
    // is given, then saves it back to the same path; false when the load or the save fails.
    MetaSong song;
    if (!song.importFile(path))
        return false;
    SongInfo info;
    song.getSongInfo(info);
    info.title = title;
    info.author = author;
    info.artist = author;
    if (!key.isEmpty())
        info.key = key;
    song.setSongInfo(info, true);
    return song.saveToFile(path);
}

using Groups = QSet<QStringList>; // each group's file names, sorted

// Every file under root: its path from root -> its bytes.
QMap<QString, QByteArray> tree(const QString &root)
{
    // Keys are paths relative to root, so two trees compare equal only with the same names in the
    // same subfolders holding the same bytes.
    QMap<QString, QByteArray> files;
    // Hidden and system files and all subfolders are included, so nothing left or created anywhere
    // in the tree escapes the comparison.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), SongFiles::read(path));
    }
    return files;
}

QStringList namesIn(const QString &path)
{
    // Files only, hidden included, sorted by name; folders such as aside never appear in the list.
    return QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QJsonObject jsonOf(const CommandResult &result)
{
    // Output that is not a JSON object gives an empty object, so later lookups see missing values.
    return QJsonDocument::fromJson(result.outBytes).object();
}

// A collection with known groups in dir: copies, retagged copies across
// PQ3, PQ4, PQ5 and .kar, MP3s with other tags and trailing tags; songs one
// note apart belong to no group. copies maps a copy to the file it copies.
void makeCollection(const QDir &dir, Groups *expected, QHash<QString, QString> *copies)
{
    // A failed QVERIFY here returns from this helper only, so callers check
    // QTest::currentTestFailed after it.
    QVERIFY(dir.mkpath(QStringLiteral("sub")));
    // Each group holds song<k>.pq3 and sub/song<k>.kar, plus a copy in sub for even k, a .pq4
    // unless k is a multiple of 3, and an untagged .pq5 for odd k. Example: k = 2 gives song2.pq3,
    // sub/song2 copia.pq3, song2.pq4 and sub/song2.kar; k = 3 gives song3.pq3, song3.pq5 and
    // sub/song3.kar.
    for (quint32 k = 1; k <= 6; ++k) {
        const QByteArray midi = arrangement(k);
        const QString base = QStringLiteral("song%1").arg(k);
        QStringList group;
        // Records the name in the group and returns its full path, so each file is listed as it is
        // created.
        const auto add = [&](const QString &name) {
            group.append(name);
            return dir.filePath(name);
        };
        QVERIFY(container(add(base + QStringLiteral(".pq3")), "_PQ3", midi));
        QVERIFY(tag(dir.filePath(base + QStringLiteral(".pq3")), QStringLiteral("Titolo %1").arg(k), QStringLiteral("Rossi")));
        if (k % 2 == 0) {
            // The copy is taken after tagging, so it matches song<k>.pq3 byte for byte, and it is
            // recorded in copies.
            QVERIFY(QFile::copy(dir.filePath(base + QStringLiteral(".pq3")), add(QStringLiteral("sub/") + base + QStringLiteral(" copia.pq3"))));
            copies->insert(QStringLiteral("sub/") + base + QStringLiteral(" copia.pq3"), base + QStringLiteral(".pq3"));
        }
        if (k % 3 != 0) {
            QVERIFY(container(add(base + QStringLiteral(".pq4")), "_PQ4", midi));
            // Other tags and a key than the .pq3's, so the .pq4 differs in its tags but not in its
            // notes.
            QVERIFY(tag(dir.filePath(base + QStringLiteral(".pq4")), QStringLiteral("Altro titolo"), QStringLiteral("Verdi"), QStringLiteral("G")));
        }
        if (k % 2 == 1) {
            QVERIFY(container(add(base + QStringLiteral(".pq5")), "_PQ5", midi));
        }
        QVERIFY(write(add(QStringLiteral("sub/") + base + QStringLiteral(".kar")), midi));
        QVERIFY(tag(dir.filePath(QStringLiteral("sub/") + base + QStringLiteral(".kar")), QStringLiteral("Karaoke %1").arg(k), QStringLiteral("Bianchi")));
        // One note apart: another song, in no group.
        QVERIFY(write(dir.filePath(base + QStringLiteral(" nota.mid")), arrangement(k, int(k))));
        // Sorted so groups compare as sets of names, whatever order the report gives.
        group.sort();
        expected->insert(group);
    }
    // Three MP3 groups, each of three files with the same audio(k) frames under different titles.
    for (quint32 k = 1; k <= 3; ++k) {
        const QString base = QStringLiteral("mp3-%1").arg(k);
        QStringList group;
        for (int copy = 0; copy < 3; ++copy) {
            const QString name = QStringLiteral("%1-%2.mp3").arg(base).arg(copy);
            QVERIFY(write(dir.filePath(name), audio(k)));
            QVERIFY(tag(dir.filePath(name), QStringLiteral("Brano %1 versione %2").arg(k).arg(copy), QStringLiteral("Neri")));
            group.append(name);
        }
        // An ID3v1 tag at the end changes no audio.
        QFile last(dir.filePath(group.last()));
        QVERIFY(last.open(QIODevice::Append));
        last.write(QByteArray("TAG") + QByteArray(125, 'x'));
        last.close();
        // Other audio under the same tags: no group.
        QVERIFY(write(dir.filePath(base + QStringLiteral("-other.mp3")), audio(k + 100)));
        QVERIFY(tag(dir.filePath(base + QStringLiteral("-other.mp3")), QStringLiteral("Brano %1 versione 0").arg(k), QStringLiteral("Neri")));
        group.sort();
        // In all, six MIDI groups of 4, 4, 3, 4, 4 and 3 files and three MP3 groups of 3: 9 groups
        // holding 31 files.
        expected->insert(group);
    }
}

} // namespace

class TestDupes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void generatedCollection();
    void moveToThenUndo();
    void keepChooses_data();
    void keepChooses();
    void clashesInTarget_data();
    void clashesInTarget();
    void moveRefused_data();
    void moveRefused();
    void oneFileByManyPaths_data();
    void oneFileByManyPaths();

private:
    // Holds the move journals for the whole run; QTemporaryDir removes it when the test object
    // goes.
    QTemporaryDir m_state;
    void audioRange_data();
    void audioRange();
};

void TestDupes::initTestCase()
{
    // The command under test must exist at its built path before any slot runs.
    QVERIFY(QFileInfo::exists(QStringLiteral(BREVIO_COMMAND)));
    // The journals of the moves stay with the test.
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
}

// A collection with known groups: copies, retagged copies across PQ3, PQ4,
// PQ5 and .kar, MP3s with other tags and trailing tags; songs one note
// apart belong to no group.
void TestDupes::generatedCollection()
{
    QTemporaryDir root;
    const QDir dir(root.path());
    Groups expected;
    QHash<QString, QString> copies; // file -> the file it copies, by name
    makeCollection(dir, &expected, &copies);
    // makeCollection can only fail inside itself, so the slot stops here when it did.
    if (QTest::currentTestFailed())
        return;
    // "_PQ3" and 100 junk bytes: a container that cannot be read, so the run names it and exits
    // with 1 while still grouping the rest.
    QVERIFY(write(dir.filePath(QStringLiteral("broken.pq3")), QByteArray("_PQ3") + QByteArray(100, 'x')));

    const CommandResult result = runBrevio({QStringLiteral("dupes"), QStringLiteral("-r"), QStringLiteral("--json"), root.path()});
    QCOMPARE(result.status, 1); // broken.pq3
    QVERIFY2(result.err.contains(QLatin1String("broken.pq3: ")), qPrintable(result.err));
    const QJsonObject report = QJsonDocument::fromJson(result.outBytes).object();
    Groups found;
    // A file may carry copy_of naming the file it copies; any other file after the first makes the
    // group "music" rather than "copies".
    for (const QJsonValue &value : report.value(QStringLiteral("groups")).toArray()) {
        QStringList group;
        bool allCopies = true;
        for (const QJsonValue &file : value.toObject().value(QStringLiteral("files")).toArray()) {
            const QString name = dir.relativeFilePath(file.toObject().value(QStringLiteral("path")).toString());
            group.append(name);
            const QString copy = file.toObject().value(QStringLiteral("copy_of")).toString();
            if (!copy.isEmpty())
                QCOMPARE(dir.relativeFilePath(copy), copies.value(name));
            else if (group.size() > 1)
                allCopies = false;
            // Every known copy must be reported as one.
            QVERIFY(!copies.contains(name) || !copy.isEmpty());
        }
        QCOMPARE(value.toObject().value(QStringLiteral("same")).toString(),
                 allCopies ? QStringLiteral("copies") : QStringLiteral("music"));
        group.sort();
        found.insert(group);
    }
    // Sets of sorted name lists, so neither group order nor file order in the report matters.
    QCOMPARE(found, expected);

    // The text says the same, one line a file.
    const CommandResult text = runBrevio({QStringLiteral("dupes"), QStringLiteral("-r"), root.path()});
    int inGroups = 0;
    for (const QStringList &group : std::as_const(expected))
        inGroups += int(group.size());
    // Each file in a group is printed on its own line indented by two spaces, so the count of "\n
    // " is the number of files in groups, 31 here.
    QCOMPARE(text.out.count(QStringLiteral("\n  ")), inGroups);
    // The closing line sums up: 9 groups, 31 songs in them, and broken.pq3 as the one unreadable
    // song.
    QVERIFY2(text.out.endsWith(QStringLiteral("songs read: %1 groups of the same music, %2 songs in them; 1 unreadable\n")
                                   .arg(expected.size())
                                   .arg(inGroups)),
             qPrintable(text.out));
}

// --move-to leaves one song of each group where it was and moves the rest,
// with their companions, into the folder; undo gives the collection back
// byte for byte.
void TestDupes::moveToThenUndo()
{
    QTemporaryDir root;
    // The collection sits in coll so that aside, its sibling, lies outside the scanned tree.
    const QDir dir(root.filePath(QStringLiteral("coll")));
    Groups expected;
    QHash<QString, QString> copies;
    makeCollection(dir, &expected, &copies);
    if (QTest::currentTestFailed())
        return;
    // mp3-1-1.mp3 moves with its graphics and lyrics; mp3-1-0.mp3 stays, and so does its graphics.
    QVERIFY(write(dir.filePath(QStringLiteral("mp3-1-1.cdg")), "graphics"));
    // The .lrc's name differs from the song's in letter case, yet it moves with mp3-1-1.mp3 and
    // arrives as mp3-1-1.lrc.
    QVERIFY(write(dir.filePath(QStringLiteral("MP3-1-1.lrc")), "lyrics"));
    QVERIFY(write(dir.filePath(QStringLiteral("mp3-1-0.cdg")), "graphics of the kept one"));
    // A snapshot of every file and its bytes, for the dry-run and undo checks.
    const QMap<QString, QByteArray> before = tree(dir.path());
    const QString aside = root.filePath(QStringLiteral("aside"));

    const CommandResult dry = runBrevio({QStringLiteral("dupes"), QStringLiteral("-r"), dir.path(), QStringLiteral("--move-to"),
                                         aside, QStringLiteral("--dry-run")});
    QCOMPARE(dry.status, 0);
    QVERIFY2(dry.out.contains(QLatin1String(" would move to ")), qPrintable(dry.out));
    // A dry run lists what it would move but changes nothing and does not create the target.
    QCOMPARE(tree(dir.path()), before);
    QVERIFY(!QFileInfo::exists(aside));

    const CommandResult moved = runBrevio({QStringLiteral("dupes"), QStringLiteral("-r"), QStringLiteral("--json"), dir.path(),
                                           QStringLiteral("--move-to"), aside});
    QVERIFY2(moved.status == 0, qPrintable(moved.err));
    const QJsonObject report = jsonOf(moved);
    // The report names its run with a non-empty run field.
    QVERIFY(!report.value(QStringLiteral("run")).toString().isEmpty());
    int leaving = 0;
    // In every group exactly one file stays; the others are found in aside under their own file
    // names, their folders dropped.
    for (const QStringList &group : std::as_const(expected)) {
        int stayed = 0;
        for (const QString &name : group) {
            if (QFileInfo::exists(dir.filePath(name)))
                ++stayed;
            else
                QVERIFY2(QFileInfo::exists(aside + QLatin1Char('/') + QFileInfo(name).fileName()), qPrintable(name));
        }
        QCOMPARE(stayed, 1);
        leaving += int(group.size()) - 1;
    }
    const QJsonArray moves = report.value(QStringLiteral("moves")).toArray();
    // One move per song set aside plus the two companions of mp3-1-1.mp3: 22 songs here, so 24
    // moves.
    QCOMPARE(moves.size(), leaving + 2);
    for (const QJsonValue &move : moves)
        QCOMPARE(move.toObject().value(QStringLiteral("status")).toString(), QStringLiteral("moved"));
    QVERIFY(namesIn(aside).contains(QStringLiteral("mp3-1-1.cdg")));
    QVERIFY(namesIn(aside).contains(QStringLiteral("mp3-1-1.lrc")));
    // The kept song's companion stays with it.
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("mp3-1-0.cdg"))));

    // undo is given no run name; it must restore the tree byte for byte and leave aside empty.
    const CommandResult undone = runBrevio({QStringLiteral("undo")}, QProcessEnvironment::systemEnvironment(), aside);
    QVERIFY2(undone.status == 0, qPrintable(undone.err));
    QCOMPARE(tree(dir.path()), before);
    QCOMPARE(namesIn(aside), QStringList());
}

void TestDupes::keepChooses_data()
{
    QTest::addColumn<QString>("keep");
    QTest::addColumn<QString>("kept");
    // a.kar: no tags, modified second; b.kar: a title, first; c.kar: title,
    // author and artist, third; d.kar: a title, last.
    QTest::newRow("first by name") << QString() << QStringLiteral("a.kar");
    QTest::newRow("most tags") << QStringLiteral("most-tags") << QStringLiteral("c.kar");
    QTest::newRow("newest") << QStringLiteral("newest") << QStringLiteral("d.kar");
    QTest::newRow("oldest") << QStringLiteral("oldest") << QStringLiteral("b.kar");
}

void TestDupes::keepChooses()
{
    QFETCH(QString, keep);
    QFETCH(QString, kept);
    QTemporaryDir root;
    const QDir dir(root.path());
    // Four byte-identical files of one arrangement, told apart only by tags and times.
    const QByteArray midi = arrangement(42);
    const QStringList names {QStringLiteral("a.kar"), QStringLiteral("b.kar"), QStringLiteral("c.kar"), QStringLiteral("d.kar")};
    for (const QString &name : names)
        QVERIFY(write(dir.filePath(name), midi));
    QVERIFY(tag(dir.filePath(QStringLiteral("b.kar")), QStringLiteral("Sole"), QString()));
    QVERIFY(tag(dir.filePath(QStringLiteral("c.kar")), QStringLiteral("Sole"), QStringLiteral("Rossi")));
    QVERIFY(tag(dir.filePath(QStringLiteral("d.kar")), QStringLiteral("Sole"), QString()));
    // Times are set ten days back and after the tagging, since saving a tag writes the file and so
    // moves its modification time.
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-10);
    // Hours added per file: a +2, b +1, c +3, d +4, so b is the oldest and d the newest.
    const int order[] = {2, 1, 3, 4};
    for (int i = 0; i < names.size(); ++i) {
        QFile file(dir.filePath(names.at(i)));
        // QFile::setFileTime needs an open file, hence the ReadWrite open.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(base.addSecs(3600 * order[i]), QFileDevice::FileModificationTime));
    }
    QStringList arguments {QStringLiteral("dupes"), QStringLiteral("--json"), root.path(), QStringLiteral("--move-to"),
                           dir.filePath(QStringLiteral("aside"))};
    if (!keep.isEmpty())
        arguments << QStringLiteral("--keep") << keep;
    const CommandResult result = runBrevio(arguments);
    QVERIFY2(result.status == 0, qPrintable(result.err));
    // Exactly the chosen file stays in root.
    QCOMPARE(namesIn(root.path()), QStringList {kept});
    QStringList others = names;
    others.removeAll(kept);
    QCOMPARE(namesIn(dir.filePath(QStringLiteral("aside"))), others);
    // Each file of the single group carries a keep flag, true only for the kept one.
    const QJsonArray files = jsonOf(result).value(QStringLiteral("groups")).toArray().at(0).toObject().value(QStringLiteral("files")).toArray();
    for (const QJsonValue &file : files)
        QCOMPARE(file.toObject().value(QStringLiteral("keep")).toBool(),
                 file.toObject().value(QStringLiteral("path")).toString().endsWith(kept));
}

void TestDupes::clashesInTarget_data()
{
    QTest::addColumn<QStringList>("there");  // files in the target before
    QTest::addColumn<QStringList>("arrive"); // the names x.mp3 and x.cdg arrive under
    QTest::newRow("free") << QStringList() << QStringList {"x.cdg", "x.mp3"};
    QTest::newRow("the song's name taken") << QStringList {"x.mp3"} << QStringList {"x (1).cdg", "x (1).mp3"};
    // Names are compared without regard to letter case, so X.CDG blocks x.cdg and both files move
    // to number 1.
    QTest::newRow("the companion's name taken, in other letters") << QStringList {"X.CDG"}
                                                                  << QStringList {"x (1).cdg", "x (1).mp3"};
    // x (1).cdg is taken, so 1 is not free for both files and they go to 2 together.
    QTest::newRow("the first number taken by a companion") << QStringList {"x.mp3", "x (1).cdg"}
                                                           << QStringList {"x (2).cdg", "x (2).mp3"};
}

// A song and its companions take the first number free for all of them,
// and what the target held stays as it was.
void TestDupes::clashesInTarget()
{
    QFETCH(QStringList, there);
    QFETCH(QStringList, arrive);
    QTemporaryDir root;
    const QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("aside")));
    const QDir aside(dir.filePath(QStringLiteral("aside")));
    for (const QString &name : there)
        QVERIFY(write(aside.filePath(name), "held: " + name.toUtf8()));
    // a.mp3 and x.mp3 hold the same audio(7); a.mp3 comes first by name and stays, so x.mp3 moves
    // with x.cdg.
    QVERIFY(write(dir.filePath(QStringLiteral("a.mp3")), audio(7)));
    QVERIFY(write(dir.filePath(QStringLiteral("x.mp3")), audio(7)));
    QVERIFY(write(dir.filePath(QStringLiteral("x.cdg")), "graphics"));
    const CommandResult result = runBrevio({QStringLiteral("dupes"), root.path(), QStringLiteral("--move-to"), aside.path()});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    QStringList expected = there + arrive;
    expected.sort();
    QCOMPARE(namesIn(aside.path()), expected);
    for (const QString &name : there)
        QCOMPARE(SongFiles::read(aside.filePath(name)), "held: " + name.toUtf8());
    // arrive is sorted with the .cdg first, so this checks the companion arrived with its own
    // content.
    QCOMPARE(SongFiles::read(aside.filePath(arrive.first())), QByteArray("graphics"));
    // Only a.mp3 is left among the root's files.
    QCOMPARE(namesIn(root.path()), QStringList {QStringLiteral("a.mp3")});
}

void TestDupes::moveRefused_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said"); // on standard error
    QTest::newRow("the target is a file") << "file" << 1 << "aside: a part of the path is not a folder";
    QTest::newRow("the target's folder is missing") << "deep" << 1 << "no such file or folder";
    QTest::newRow("the target is held by another program") << "held" << 1 << "aside: ";
    // Misused options exit with 2; a move refused while running exits with 1.
    QTest::newRow("a --keep nobody knows") << "keep" << 2 << "--keep takes first, most-tags, newest or oldest";
    QTest::newRow("--dry-run without --move-to") << "dry" << 2 << "--keep and --dry-run go with --move-to";
}

// A move that cannot be made moves nothing, says why and fails.
void TestDupes::moveRefused()
{
    QFETCH(QString, what);
    QFETCH(int, status);
    QFETCH(QString, said);
    QTemporaryDir root;
    const QDir dir(root.path());
    // Two identical songs, so there is a group with one file to move.
    QVERIFY(write(dir.filePath(QStringLiteral("a.kar")), arrangement(5)));
    QVERIFY(write(dir.filePath(QStringLiteral("b.kar")), arrangement(5)));
    QString aside = root.filePath(QStringLiteral("aside"));
    // Started only in the held row; the other rows leave it idle.
    LockHolder holder;
    QStringList arguments {QStringLiteral("dupes"), root.path()};
    if (what == QLatin1String("file"))
        QVERIFY(write(aside, "a file"));
    if (what == QLatin1String("deep"))
        aside = root.filePath(QStringLiteral("no/aside"));
    if (what == QLatin1String("held")) {
        QVERIFY(dir.mkdir(QStringLiteral("aside")));
        // A helper process started through LockHolder holds aside while brevio runs.
        QVERIFY(holder.start(QStringLiteral(SAVESONG_HELPER), {QStringLiteral("hold"), aside}));
    }
    if (what == QLatin1String("keep"))
        arguments << QStringLiteral("--keep") << QStringLiteral("biggest");
    if (what == QLatin1String("dry"))
        arguments << QStringLiteral("--dry-run");
    else
        arguments << QStringLiteral("--move-to") << aside;
    // The snapshot covers root with aside in it, so a moved song or a file written in the target
    // would show.
    const QMap<QString, QByteArray> before = tree(root.path());
    const CommandResult result = runBrevio(arguments);
    QCOMPARE(result.status, status);
    QVERIFY2(result.err.contains(said), qPrintable(result.err));
    QCOMPARE(tree(root.path()), before);
}

void TestDupes::oneFileByManyPaths_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the folder given twice") << "twice";
    QTest::newRow("the folder and a link to it") << "folder link";
    QTest::newRow("the song and a link to it") << "file link";
    QTest::newRow("two hard links of the song") << "hard link";
}

// A song reached by two paths is one song, not a group of copies: nothing
// is set aside, and the song stays where it is.
void TestDupes::oneFileByManyPaths()
{
    QFETCH(QString, how);
    QTemporaryDir root;
    const QDir dir(root.path());
    QVERIFY(dir.mkdir(QStringLiteral("a")));
    const QString song = dir.filePath(QStringLiteral("a/x.kar"));
    QVERIFY(write(song, arrangement(9)));
    // Folder a is always given; each row adds a second way to reach the same file.
    QStringList paths {dir.filePath(QStringLiteral("a"))};
    if (how == QLatin1String("twice"))
        paths << dir.filePath(QStringLiteral("a"));
    if (how == QLatin1String("folder link")) {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b"))));
        paths << dir.filePath(QStringLiteral("b"));
    }
    if (how == QLatin1String("file link"))
        QVERIFY(QFile::link(song, dir.filePath(QStringLiteral("a/y.kar"))));
    if (how == QLatin1String("hard link"))
        QVERIFY(::link(QFile::encodeName(song).constData(), QFile::encodeName(dir.filePath(QStringLiteral("a/y.kar"))).constData()) == 0);
    const CommandResult result = runBrevio(QStringList {QStringLiteral("dupes"), QStringLiteral("--json")} + paths
                                           + QStringList {QStringLiteral("--move-to"), dir.filePath(QStringLiteral("aside"))});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    const QJsonObject report = jsonOf(result);
    // No groups and one song counted, whichever second path reached the file.
    QCOMPARE(report.value(QStringLiteral("groups")).toArray().size(), 0);
    QCOMPARE(report.value(QStringLiteral("songs")).toInt(), 1);
    QVERIFY(QFileInfo::exists(song));
    // aside holds no files; whether the folder was made is not checked.
    QCOMPARE(namesIn(dir.filePath(QStringLiteral("aside"))), QStringList());
}

void TestDupes::audioRange_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("begin");
    QTest::addColumn<qint64>("end");

    const QByteArray frames = audio(1);
    // A 10-byte ID3v2 header declaring a syncsafe size of 20, then 20 bytes of body, so the audio
    // starts at 30.
    const QByteArray tag = QByteArray("ID3\x03\0\0\0\0\0\x14", 10) + QByteArray(20, '\0');
    // An ID3v1 tag is 128 bytes: "TAG" and 125 more.
    const QByteArray v1 = QByteArray("TAG") + QByteArray(125, ' ');
    // Eight bytes of item data and then an APE footer, placed between the frames and an ID3v1 tag.
    QByteArray ape = QByteArray(8, 'a') + QByteArray("APETAGEX") + QByteArray::fromHex("D0070000") + QByteArray::fromHex("28000000")
        + QByteArray(4, '\0') + QByteArray(4, '\0') + QByteArray(8, '\0');
    // A Lyrics3 v2 block whose size field "000016" counts the 16 characters of "LYRICSBEGINhello".
    const QByteArray lyrics = QByteArray("LYRICSBEGINhello") + QByteArray("000016") + "LYRICS200";

    // With no tags the audio is the whole buffer.
    QTest::newRow("frames alone") << frames << true << qint64(0) << qint64(frames.size());
    QTest::newRow("ID3v2 tag") << tag + frames << true << qint64(30) << qint64(30 + frames.size());
    // Footer flag set: header 10, body 20 and footer 10, so the audio starts at 40.
    QTest::newRow("ID3v2 with footer flag") << QByteArray("ID3\x04\0\x10\0\0\0\x14", 10) + QByteArray(30, '\0') + frames << true
                                            << qint64(40) << qint64(40 + frames.size());
    QTest::newRow("ID3v1 at the end") << tag + frames + v1 << true << qint64(30) << qint64(30 + frames.size());
    // Both trailing tags are cut, so the audio ends where the frames end.
    QTest::newRow("APE then ID3v1") << frames + ape + v1 << true << qint64(0) << qint64(frames.size());
    QTest::newRow("Lyrics3 then ID3v1") << frames + lyrics + v1 << true << qint64(0) << qint64(frames.size());
    // The declared size runs far past the data, so the range is refused.
    QTest::newRow("tag larger than the file") << QByteArray("ID3\x03\0\0\x7f\x7f\x7f\x7f", 10) + frames << false << qint64(0) << qint64(0);
    // A size byte with its top bit set is not syncsafe and is refused.
    QTest::newRow("size not syncsafe") << QByteArray("ID3\x03\0\0\x80\0\0\0", 10) + frames << false << qint64(0) << qint64(0);
    // An APE footer whose size field claims more than the file holds.
    QTest::newRow("APE footer that claims more than the file")
        << frames.left(10) + QByteArray("APETAGEX") + QByteArray::fromHex("D0070000") + QByteArray::fromHex("FFFFFF7F")
               + QByteArray(16, '\0')
        << false << qint64(0) << qint64(0);
    // A Lyrics3 size field "999999", larger than the bytes before it.
    QTest::newRow("Lyrics3 size that lies") << frames.left(10) + QByteArray("999999LYRICS200") << false << qint64(0) << qint64(0);
    // Tags with no frames between them leave no audio, and the call fails.
    QTest::newRow("only tags") << tag + v1 << false << qint64(0) << qint64(0);
}

// Where the audio of an MP3 lies, whatever its tags claim: never outside
// the file.
void TestDupes::audioRange()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, ok);
    QFETCH(qint64, begin);
    QFETCH(qint64, end);
    // Both start at -1 so a successful call that writes nothing is noticed.
    qint64 from = -1;
    qint64 to = -1;
    QCOMPARE(SongPrint::audioRange(data, &from, &to), ok);
    // On failure the outputs are not checked.
    if (ok) {
        QCOMPARE(from, begin);
        QCOMPARE(to, end);
    }
}

QTEST_GUILESS_MAIN(TestDupes)
#include "tst_dupes.moc"
