/*
 * Tests SongInfo in two ways. A data-driven test dumps a default-constructed record and a fully
 * filled record through dbgDump, then compares the captured log lines with the exact expected
 * text. A second test fills many fields, calls clear() and checks that each one is back to empty,
 * zero or false. Because the comparison is line by line, any change in field order, label padding,
 * quoting or number format breaks the dump rows.
 */
#include "song/songinfo.h"

#include "common/logcapture.h"

#include <QtTest>

// Registering SongInfo as a metatype is what lets it serve as a QTest column type and be read back
// with QFETCH.
Q_DECLARE_METATYPE(SongInfo)

class TestSongInfo : public QObject
{
    Q_OBJECT

private slots:
    void dump_data();
    void dump();
    void clearResetsEverything();
};

void TestSongInfo::dump_data()
{
    QTest::addColumn<SongInfo>("song");
    QTest::addColumn<QStringList>("lines");

    // Every expected dump is built as this header line, then one line per field, then the end
    // line.
    const QStringList head {"Dump Info song ----------------------------------------------"};
    const QString end = "Dump END ----------------------------------------------------";

    // A default record shows strings as a pair of empty quotes and numbers as 0. Markers become
    // the single line "NO Markers" instead of a list, and the flags are written as "0x00".
    QTest::newRow("cleared record") << SongInfo()
                                    << head + QStringList {"Format     : \"\"",
                                                           "Filename   : \"\"",
                                                           "Shortname  : \"\"",
                                                           "Is Q-Trax  : false",
                                                           "Title      : \"\"",
                                                           "Artist     : \"\"",
                                                           "AltArtist  : \"\"",
                                                           "Genre      : \"\"",
                                                           "Author     : \"\"",
                                                           "Length     : 0",
                                                           "userBpm    : 0",
                                                           "Key        : \"\"",
                                                           "NO Markers",
                                                           "PqxLongName: \"\"",
                                                           "PqxFlags   : \"0x00\"",
                                                           end};

    SongInfo full;
    full.format = "PQ5";
    full.filename = "/canzoni/sole.pq5";
    full.shortname = "sole";
    full.isQtrax = true;
    full.title = "Sole";
    full.artist = "Rossi";
    full.altArtist = "I Rossi";
    full.genre = "Pop";
    full.author = "Bianchi";
    full.length = 215;
    full.userBpm = 120;
    full.key = "Bb-";
    // Markers are given as text then bar, but they are dumped bar first, in the order given. For
    // example, {"Intro", 1} becomes "  bar: 1   text: \"Intro\"".
    full.markers = {{"Intro", 1}, {"Strofa", 9}, {"Fine", 40}};
    full.pqxLongName = "SOLE";
    // The flags are dumped as lowercase two-digit hex, so 0xA5 is expected as "0xa5".
    full.pqxFlags = 0xA5;
    QTest::newRow("record with three markers")
        << full
        << head + QStringList {"Format     : \"PQ5\"",
                               "Filename   : \"/canzoni/sole.pq5\"",
                               "Shortname  : \"sole\"",
                               "Is Q-Trax  : true",
                               "Title      : \"Sole\"",
                               "Artist     : \"Rossi\"",
                               "AltArtist  : \"I Rossi\"",
                               "Genre      : \"Pop\"",
                               "Author     : \"Bianchi\"",
                               "Length     : 215",
                               "userBpm    : 120",
                               "Key        : \"Bb-\"",
                               "Markers:",
                               "  bar: 1   text: \"Intro\"",
                               "  bar: 9   text: \"Strofa\"",
                               "  bar: 40   text: \"Fine\"",
                               "PqxLongName: \"SOLE\"",
                               "PqxFlags   : \"0xa5\"",
                               end};
}

void TestSongInfo::dump()
{
    QFETCH(SongInfo, song);
    QFETCH(QStringList, lines);

    // The capture is created before dbgDump so that the dump's output is what log.lines() returns
    // for the comparison.
    LogCapture log;
    song.dbgDump();
    QCOMPARE(log.lines(), lines);
}

void TestSongInfo::clearResetsEverything()
{
    SongInfo song;
    song.title = "Sole";
    song.filename = "/a/b.pq3";
    song.shortname = "b";
    song.length = 3;
    // A negative tempo is set so that reading 0 after clear() shows the value was reset, not just
    // left at a default.
    song.userBpm = -1;
    song.isQtrax = true;
    song.markers = {{"x", 1}};
    song.pqxFlags = 1;
    song.clear();
    QVERIFY(song.title.isEmpty() && song.filename.isEmpty() && song.shortname.isEmpty());
    QCOMPARE(song.length, 0);
    QCOMPARE(song.userBpm, 0);
    QVERIFY(!song.isQtrax);
    QVERIFY(song.markers.isEmpty());
    // The flags are cast to int so that QCOMPARE compares the same type as the literal 0.
    QCOMPARE(int(song.pqxFlags), 0);
}

QTEST_GUILESS_MAIN(TestSongInfo)
#include "tst_songinfo.moc"
