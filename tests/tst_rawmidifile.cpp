/*
 * Tests RawMidiFile, which loads a Standard MIDI File into a byte stream and reads or rewrites tag
 * events near the start of its first track. Each test builds a file with the MidiFiles helpers
 * (smf, hex, be32), loads it, then checks the bytes or the getters after edits. Edits must move
 * only the first track and keep the length stored for it right, because that is the only track
 * length the class keeps; firstTrackLengthRight checks this after most edits. One test runs
 * external csvmidi and midicsv tools to check that edited files still parse and keep every event
 * that was not edited.
 */
#include "midi/rawmidifile.h"

#include "common/logcapture.h"
#include "common/midifiles.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>

namespace {

using MidiFiles::be32;
using MidiFiles::hex;
using MidiFiles::smf;

// One shared track of notes, built once, used as the payload of most files; loadData expects its
// size as the trackSize of the first track.
const QByteArray kNotes = MidiFiles::notes();

// Reads the four big-endian bytes at trackSizePos, so it shows what is written in the file, not
// the cached trackSize; the stream must hold at least trackSizePos + 4 bytes.
quint32 storedTrackLength(const RawMidiFile &midi)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(midi.stream().constData()) + midi.trackSizePos);
}

// The first track's stored length ends it exactly where the next chunk or
// the file begins.
bool firstTrackLengthRight(const RawMidiFile &midi)
{
    // Done in qint64 because a stored length can be up to 2^32 - 1 and would overflow int when
    // added to trackStart.
    const qint64 end = qint64(midi.trackStart) + storedTrackLength(midi);
    return end == midi.stream().size() || midi.stream().mid(int(end), 4) == "MTrk";
}

// Gives an empty string when the tool is not on PATH, which independentFiles takes as the cue to
// skip.
QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

} // namespace

// Each private slot is one QtTest case; a slot ending in _data supplies the rows that the slot of
// the same name fetches with QFETCH.
class TestRawMidiFile : public QObject
{
    Q_OBJECT

private slots:
    void loadData_data();
    void loadData();
    void failedLoadKeepsState();
    void insertAndRemoveRestoreBytes_data();
    void insertAndRemoveRestoreBytes();
    void laterInsertComesFirst();
    void insertPositions();
    void lookupsAndRemovals();
    void onlyRealMetaEventsMatch();
    void textDecoding_data();
    void textDecoding();
    void longEventsUseVariableLength();
    void checkTracks_data();
    void checkTracks();
    void corruptTrackFallsBack_data();
    void corruptTrackFallsBack();
    void keys_data();
    void keys();
    void unknownKeyCodes_data();
    void unknownKeyCodes();
    void unknownKeyNameIsRefused();
    void keyListAndAliases();
    void textTags();
    void numberTags_data();
    void numberTags();
    void qtrax_data();
    void qtrax();
    void markers();
    void markerEdges();
    void independentFiles_data();
    void independentFiles();
    void songTagsInOneWalk_data();
    void songTagsInOneWalk();
};

void TestRawMidiFile::loadData_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("fileType");

    // The expected fileType is the SMF format plus one, and 0 when nothing could be loaded: format
    // 0 gives 1, format 1 gives 2.
    QTest::newRow("format 0") << smf(0, {kNotes}) << true << 1;
    QTest::newRow("format 1") << smf(1, {kNotes, kNotes}) << true << 2;
    QTest::newRow("format 2 is refused") << smf(2, {kNotes}) << false << 0;
    // The third argument of smf sets the header chunk length, so the first MTrk starts later;
    // loadData finds it by that length, and loadData() below finds the same spot with indexOf.
    QTest::newRow("header of 10 bytes") << smf(0, {kNotes}, 10) << true << 1;
    // The MThd tag must be at byte 0; two leading bytes are enough to refuse the file.
    QTest::newRow("MThd further on is refused") << QByteArray("xx") + smf(0, {kNotes}) << false << 0;
    QTest::newRow("no track") << smf(0, {}) << false << 0;
    QTest::newRow("too short for the format") << QByteArray("MThd\0\0\0\x06\0", 9) << false << 0;
    // The MTrk tag is there but the length after it cannot be read in full.
    QTest::newRow("track length cut off") << smf(0, {}) + "MTrk\0\0" << false << 0;
    QTest::newRow("empty") << QByteArray() << false << 0;
}

void TestRawMidiFile::loadData()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, loaded);
    QFETCH(int, fileType);

    RawMidiFile midi;
    QCOMPARE(midi.loadData(data), loaded);
    QCOMPARE(midi.fileType(), fileType);
    if (loaded) {
        QCOMPARE(midi.stream(), data);
        // indexOf finds the first MTrk, so the positions checked belong to the first track, even
        // in the format 1 row with two tracks.
        const int track = int(data.indexOf("MTrk"));
        // The first track's length field follows its four-byte MTrk tag, and its data follows the
        // four length bytes: with a 14-byte header, trackSizePos is 18 and trackStart is 22.
        QCOMPARE(midi.trackSizePos, track + 4);
        QCOMPARE(midi.trackStart, track + 8);
        QCOMPARE(midi.trackSize, quint32(kNotes.size()));
    }
}

void TestRawMidiFile::failedLoadKeepsState()
{
    RawMidiFile midi;
    const QByteArray good = smf(1, {kNotes});
    QVERIFY(midi.loadData(good));
    // A format 2 file fails to load; the checks after it show the stream and track positions of
    // the good file are kept.
    QVERIFY(!midi.loadData(smf(2, {kNotes})));
    QCOMPARE(midi.stream(), good);
    // fileType still reads 2, the format 1 value of the file loaded first.
    QCOMPARE(midi.fileType(), 2);
    // 22 is 14 header bytes plus the 8 bytes of MTrk and its length.
    QCOMPARE(midi.trackStart, 22);
}

void TestRawMidiFile::insertAndRemoveRestoreBytes_data()
{
    QTest::addColumn<bool>("songTag");
    QTest::addColumn<QByteArray>("event");

    // Song tag events use meta type 0x4B with a subtype byte inside the data, so the stored length
    // is 6 for 5 letters and the whole event is 10 bytes; the track name event has no subtype and
    // is 9 bytes.
    QTest::newRow("song tag, 5 bytes") << true << hex("00FF4B06 01 6162636465");
    QTest::newRow("track name, 5 bytes") << false << hex("00FF0305 6162636465");
}

void TestRawMidiFile::insertAndRemoveRestoreBytes()
{
    QFETCH(bool, songTag);
    QFETCH(QByteArray, event);

    const QByteArray original = smf(0, {kNotes});
    RawMidiFile midi;
    QVERIFY(midi.loadData(original));
    // The return value is the number of bytes inserted, and it must match both the growth of
    // trackSize and the length field written back into the file.
    const int inserted = songTag ? midi.insertMetaevent("abcde", RawMidiFile::GenreMeta, midi.trackStart)
                                 : midi.insertMetaevent("abcde", char(0x03), midi.trackStart);
    QCOMPARE(inserted, int(event.size()));
    QCOMPARE(midi.stream(), smf(0, {event + kNotes}));
    QCOMPARE(midi.trackSize, quint32(kNotes.size() + event.size()));
    QCOMPARE(storedTrackLength(midi), midi.trackSize);

    const int removed = songTag ? midi.removeHeadMetaevent(RawMidiFile::GenreMeta, false)
                                : midi.removeHeadMetaevent(char(0x03), false);
    QCOMPARE(removed, int(event.size()));
    QCOMPARE(midi.stream(), original);
    // A second removal finds no head genre event and returns 0; in the track name row there never
    // was one.
    QCOMPARE(midi.removeHeadMetaevent(RawMidiFile::GenreMeta, false), 0);
}

void TestRawMidiFile::laterInsertComesFirst()
{
    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(0, {kNotes})));
    // Both inserts go to trackStart, so the second lands in front of the first and is the one
    // artist() finds first.
    midi.insertMetaevent("one", RawMidiFile::ArtistMeta, midi.trackStart);
    midi.insertMetaevent("two", RawMidiFile::ArtistMeta, midi.trackStart);
    QCOMPARE(midi.artist(), QStringLiteral("two"));
    // Delta 0, FF 4B, length 4, subtype 2, then three letters: 8 bytes from trackStart.
    QCOMPARE(midi.stream().mid(midi.trackStart, 8), hex("00FF4B04 02 74776F"));
}

void TestRawMidiFile::insertPositions()
{
    RawMidiFile midi;
    QByteArray data = smf(0, {kNotes});
    QVERIFY(midi.loadData(data));
    // At the end: appended.
    QCOMPARE(midi.insertMetaevent("x", char(0x01), int(data.size())), 5);
    QVERIFY(midi.stream().endsWith(hex("00FF0101 78")));
    // Past the end, or into the header: nothing happens.
    const QByteArray before = midi.stream();
    QCOMPARE(midi.insertMetaevent("x", char(0x01), int(before.size()) + 1), 0);
    // Position 4 lies inside the MThd header, before the track data, so the insert is refused.
    QCOMPARE(midi.insertMetaevent("x", char(0x01), 4), 0);
    QCOMPARE(midi.stream(), before);
    // Past the first track: its length is the only one kept, so nothing.
    RawMidiFile two;
    QVERIFY(two.loadData(smf(1, {kNotes, kNotes})));
    const QByteArray twoTracks = two.stream();
    // trackStart plus trackSize is where the first track ends, so this is where the second MTrk
    // chunk begins.
    const int secondTrack = two.trackStart + int(two.trackSize);
    // Eight bytes further on is the second track's data; inserting there or at the end of the file
    // would change a length the class does not keep, so both return 0.
    QCOMPARE(two.insertMetaevent("x", char(0x01), secondTrack + 8), 0);
    QCOMPARE(two.insertMetaevent("x", char(0x01), int(twoTracks.size())), 0);
    QCOMPARE(two.stream(), twoTracks);
    // The boundary itself counts as the end of the first track, so the event is appended to it and
    // only the first track's length grows.
    QCOMPARE(two.insertMetaevent("x", char(0x01), secondTrack), 5);
    QVERIFY(firstTrackLengthRight(two));
    // Nothing loaded: nothing to insert into.
    RawMidiFile empty;
    // A default-constructed object holds no stream, so there is no track to insert into and 0 is
    // returned.
    QCOMPARE(empty.insertMetaevent("x", char(0x01), 0), 0);
    QVERIFY(empty.stream().isEmpty());
}

void TestRawMidiFile::lookupsAndRemovals()
{
    // Two head artists, one at a later time, one in the second track, and a
    // genre in between.
    const QByteArray first = hex("00FF4B06 02 4669727374")  // artist "First"
        + hex("00FF4B04 01 506F70")                        // genre "Pop"
        + hex("00FF4B07 02 5365636F6E64")                  // artist "Second"
        + hex("00903C40 60803C40")                         // a note
        + hex("10FF4B06 02 4C61746572")                    // artist "Later", delta-time 16
        + hex("00FF2F00");
    const QByteArray second = hex("00FF4B06 02 5472616B32 00FF2F00"); // artist "Trak2"
    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(1, {first, second})));

    QCOMPARE(midi.artist(), QStringLiteral("First"));
    // The index returned is that of the FF byte, one past the delta-time, not the start of the
    // event.
    QCOMPARE(midi.indexOfQtraxMetaevent(midi.stream(), midi.trackStart, RawMidiFile::ArtistMeta), midi.trackStart + 1);
    const int genre = midi.indexOfQtraxMetaevent(midi.stream(), midi.trackStart, RawMidiFile::GenreMeta);
    // The first artist event is 10 bytes (delta, FF, 4B, length, subtype, five letters), so the
    // genre event starts at +10 and its FF is at +11.
    QCOMPARE(genre, midi.trackStart + 11);
    // Searching from just past the genre's FF skips the first artist; the genre event is 8 bytes,
    // so the second artist starts at +18 with its FF at +19.
    QCOMPARE(midi.indexOfQtraxMetaevent(midi.stream(), genre + 1, RawMidiFile::ArtistMeta), midi.trackStart + 19);

    // Both delta-0 artist events in front of the first note go, 10 and 11 bytes, with the genre
    // between them left in place; the artist at delta-time 16 is not a head event.
    QCOMPARE(midi.removeHeadMetaevent(RawMidiFile::ArtistMeta, false), 10 + 11);
    QCOMPARE(midi.genre(), QStringLiteral("Pop"));
    // artist() now reaches the later event at delta-time 16, so lookups are not limited to head
    // events.
    QCOMPARE(midi.artist(), QStringLiteral("Later"));
    QCOMPARE(midi.removeHeadMetaevent(RawMidiFile::ArtistMeta, false), 0);
    QVERIFY(firstTrackLengthRight(midi));

    // Removed or not, the later track's event stays.
    midi.setArtist(QString());
    QVERIFY(midi.stream().contains(hex("5472616B32")));
    QVERIFY(midi.stream().contains(hex("4C61746572")));
    QCOMPARE(midi.artist(), QString());
    QVERIFY(midi.hasArtist());
}

void TestRawMidiFile::onlyRealMetaEventsMatch()
{
    // Bytes that look like tags inside a SysEx and a text event, and a track
    // name after the delta-time 128 (81 00), whose last byte is 00.
    const QByteArray track = hex("00F006 43FF0304FFF7")          // SysEx holding FF 03 04
        + hex("00FF0108 FF4B040146616B65")                     // text holding a genre "Fake"
        + hex("00FF4B04 01 506F70")                            // genre "Pop"
        + hex("00903C40 8100FF0302 4C61")                      // note; title "La" at delta 128
        + hex("00FF2F00");
    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(0, {track})));

    QCOMPARE(midi.genre(), QStringLiteral("Pop"));
    QCOMPARE(midi.title(), QStringLiteral("La"));
    // The genre found is the real one, at the first place where FF 4B 04 01 is followed by the
    // letter P, not the look-alike inside the text event.
    QCOMPARE(midi.indexOfQtraxMetaevent(midi.stream(), midi.trackStart, RawMidiFile::GenreMeta),
             int(midi.stream().indexOf(hex("FF4B040150"))));

    // The title at delta-time 128 is no head event: it stays.
    QCOMPARE(midi.removeHeadMetaevent(char(0x03), false), 0);
    // setTitle adds the new title at the head and leaves the later one; title() then finds "Sole"
    // first.
    midi.setTitle(QStringLiteral("Sole"));
    QCOMPARE(midi.title(), QStringLiteral("Sole"));
    QVERIFY(midi.stream().contains(hex("8100FF0302 4C61")));
    QVERIFY(midi.stream().contains(hex("43FF0304FFF7")));
    midi.setGenre(QStringLiteral("Rock"));
    // Replacing the genre leaves the look-alike bytes in the text event untouched.
    QVERIFY(midi.stream().contains(hex("FF4B040146616B65")));
    QVERIFY(firstTrackLengthRight(midi));
}

void TestRawMidiFile::textDecoding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");

    // Blanks at both ends are trimmed, text stops at the first zero byte, and bytes are decoded as
    // UTF-8.
    QTest::newRow("blanks around") << QByteArray("  ab ") << QStringLiteral("ab");
    QTest::newRow("stops at a zero byte") << QByteArray("ab\0cd", 5) << QStringLiteral("ab");
    QTest::newRow("utf-8") << QByteArray("Citt\xC3\xA0") << QStringLiteral("Citt\u00E0");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestRawMidiFile::textDecoding()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, text);

    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(0, {kNotes})));
    // The same bytes go into a song tag (author) and a plain text meta event (title), so both
    // decoding paths are checked.
    midi.insertMetaevent(data, RawMidiFile::AuthorMeta, midi.trackStart);
    midi.insertMetaevent(data, char(0x03), midi.trackStart);
    QCOMPARE(midi.author(), text);
    QCOMPARE(midi.title(), text);
}

void TestRawMidiFile::longEventsUseVariableLength()
{
    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(0, {kNotes})));

    // A marker of 125 letters: 128 bytes of data, length 81 00.
    const QString text(125, QLatin1Char('m'));
    // Three bytes of delta, FF and 4B, two bytes of length, then 128 bytes of data: subtype, a
    // two-byte bar and 125 letters.
    QCOMPARE(midi.insertMarker(text, 3), 3 + 2 + 128);
    // Only the first seven bytes are compared, which ends in the first byte of the bar.
    QCOMPARE(midi.stream().mid(midi.trackStart, 7), hex("00FF4B8100 06 0003").left(7));
    QCOMPARE(midi.markersList(), (QList<Marker> {{text, 3}}));

    // A title of 125 two-byte letters: 250 bytes, length 81 7A.
    const QString accents(130, QChar(0x00E8));
    midi.setTitle(accents);
    QCOMPARE(midi.stream().mid(midi.trackStart, 5), hex("00FF03817A"));
    // The cut is made by letters, not bytes, so no multi-byte letter is split.
    QCOMPARE(midi.title(), accents.left(125));
    QVERIFY(firstTrackLengthRight(midi));

    midi.setMarkersList({});
    midi.setTitle(QString());
    // Clearing the markers removes their events, while an empty title still leaves a title event
    // of length 0.
    QCOMPARE(midi.stream(), smf(0, {hex("00FF0300") + kNotes}));
}

void TestRawMidiFile::checkTracks_data()
{
    QTest::addColumn<QByteArray>("data");
    // An empty problem means checkTracks must succeed and leave its text empty; otherwise the text
    // found only has to start with the expected words.
    QTest::addColumn<QString>("problem"); // empty: sound

    const QByteArray end = hex("00FF2F00");
    QTest::newRow("format 0") << smf(0, {kNotes}) << "";
    QTest::newRow("format 1, two tracks") << smf(1, {kNotes, kNotes}) << "";
    QTest::newRow("no End of Track") << smf(0, {hex("00903C40 60803C40")}) << "track 1 has no End of Track";
    // Byte 22 is the first byte of track data in a format 0 file with a 14-byte header.
    QTest::newRow("event cut by the track's end") << smf(0, {hex("00903C")}) << "track 1: the event at byte 22 cannot be read";
    // F4 is a status byte with no MIDI event defined, so the walk cannot go past it.
    QTest::newRow("status byte of no MIDI event") << smf(0, {hex("00F4") + end}) << "track 1: the event at byte 22 cannot be read";
    QByteArray longer = smf(0, {kNotes});
    // Bytes 18 to 21 are the first track's length field; it is made 9 bytes larger than the data
    // that follows.
    longer.replace(18, 4, be32(quint32(kNotes.size() + 9)));
    QTest::newRow("first track claims more than follows") << longer << "track 1 declares";
    QByteArray second = smf(1, {kNotes, kNotes});
    // Cutting two bytes off the end leaves the second track shorter than its stored length.
    second.chop(2);
    QTest::newRow("second track cut short") << second << "track 2 declares";
}

void TestRawMidiFile::checkTracks()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, problem);
    RawMidiFile midi;
    QVERIFY(midi.loadData(data));
    QString found;
    QCOMPARE(midi.checkTracks(&found), problem.isEmpty());
    // QVERIFY2 prints the text found when the check fails.
    QVERIFY2(problem.isEmpty() ? found.isEmpty() : found.startsWith(problem), qPrintable(found));
}

void TestRawMidiFile::corruptTrackFallsBack_data()
{
    QTest::addColumn<quint32>("declared");
    // Every stored length is far larger than the 17 bytes that follow.
    QTest::newRow("1000") << quint32(1000);
    QTest::newRow("2^31") << quint32(0x80000000);
    // The largest 32-bit value; the row checks that the next edit computes the new length from the
    // data, not from this value.
    QTest::newRow("2^32 - 1, wraps on the next edit") << quint32(0xFFFFFFFF);
}

void TestRawMidiFile::corruptTrackFallsBack()
{
    QFETCH(quint32, declared);
    // A track cut short inside a note, its stored length far too large:
    // read up to the end of the data and written back as that.
    const QByteArray track = hex("00FF0302 4C61 00FF4B04 01 506F70 00903C");
    QByteArray data = smf(0, {track});
    // Bytes 18 to 21 are the first track's length field, overwritten with the row's value.
    data.replace(18, 4, be32(declared));
    RawMidiFile midi;
    QVERIFY(midi.loadData(data));
    QCOMPARE(midi.title(), QStringLiteral("La"));
    QCOMPARE(midi.genre(), QStringLiteral("Pop"));
    QVERIFY(!midi.hasKey());
    // Loading already writes the length back as what the data holds: 6 title bytes, 8 genre bytes
    // and 3 of the cut note, 17 in all.
    QCOMPARE(storedTrackLength(midi), quint32(track.size()));

    midi.setGenre(QStringLiteral("Jazz"));
    midi.setKey(QStringLiteral("A-"));
    QCOMPARE(midi.genre(), QStringLiteral("Jazz"));
    QCOMPARE(midi.key(), QStringLiteral("A-"));
    // One more letter in the genre and a 6-byte key event (delta, FF, 59, length 2, sf, mi) give
    // 17 + 1 + 6.
    QCOMPARE(storedTrackLength(midi), quint32(track.size() + 1 + 6));
    QVERIFY(firstTrackLengthRight(midi));
    // The cut note at the end stays as it was; edits only touch the head.
    QVERIFY(midi.stream().endsWith(hex("00903C")));

    // An unknown status byte stops the walk: what follows is not read.
    RawMidiFile odd;
    // F4 stops the walk before the title event, so the title is not found even though its bytes
    // are whole.
    QVERIFY(odd.loadData(smf(0, {hex("00F4 00FF0302 4C61 00FF2F00")})));
    QCOMPARE(odd.title(), QString());
    QVERIFY(!odd.hasTitle());
}

void TestRawMidiFile::keys_data()
{
    QTest::addColumn<QString>("name");
    // The two bytes are the MIDI key signature data: sf is the signed number of sharps (negative
    // for flats), mi is 0 for major and 1 for minor.
    QTest::addColumn<QByteArray>("bytes"); // sf mi, or empty for no key event
    QTest::addColumn<QString>("readBack");

    // FB is -5, five flats, and 01 is minor.
    QTest::newRow("B flat minor") << "Bb-" << hex("FB01") << "Bb-";
    QTest::newRow("C sharp major") << "C#" << hex("0700") << "C#";
    QTest::newRow("A minor") << "A-" << hex("0001") << "A-";
    QTest::newRow("C flat major") << "Cb" << hex("F900") << "Cb";
    // G# major is stored as the code of A flat major (four flats), so reading it back gives the
    // name kept for that code.
    QTest::newRow("alias G# reads as Ab") << "G#" << hex("FC00") << "Ab";
    QTest::newRow("alias Db- reads as C#-") << "Db-" << hex("0401") << "C#-";
    QTest::newRow("alias D# reads as Eb") << "D#" << hex("FD00") << "Eb";
    // Blanks inside the name are dropped before lookup.
    QTest::newRow("blank inside the name") << "C #" << hex("0700") << "C#";
    // Two blanks give C major while an empty name removes the key: only the empty name takes the
    // removal path.
    QTest::newRow("two blanks give C major") << "  " << hex("0000") << "C";
    QTest::newRow("empty name removes the key") << "" << QByteArray() << "";
}

void TestRawMidiFile::keys()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readBack);

    // Two head key events, both replaced.
    RawMidiFile midi;
    // The file starts with two delta-0 key events; key() reads the first, D major, and setKey must
    // replace both with a single one.
    QVERIFY(midi.loadData(smf(0, {hex("00FF5902 0200 00FF5902 0301") + kNotes})));
    QCOMPARE(midi.key(), QStringLiteral("D"));
    midi.setKey(name);
    if (bytes.isEmpty()) {
        QCOMPARE(midi.stream(), smf(0, {kNotes}));
        QVERIFY(!midi.hasKey());
    } else {
        QCOMPARE(midi.stream(), smf(0, {hex("00FF5902") + bytes + kNotes}));
        QVERIFY(midi.hasKey());
    }
    QCOMPARE(midi.key(), readBack);
}

void TestRawMidiFile::unknownKeyCodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");

    QTest::newRow("eight sharps")
        << hex("0800") << "[RawMidiFile::extractKey] WARNING: unknown key metaevent \"[sf=08|mi=00]\" in MIDI file.";
    QTest::newRow("eight flats")
        << hex("F800") << "[RawMidiFile::extractKey] WARNING: unknown key metaevent \"[sf=f8|mi=00]\" in MIDI file.";
    QTest::newRow("mode 10")
        << hex("010A") << "[RawMidiFile::extractKey] WARNING: unknown key metaevent \"[sf=01|mi=0A]\" in MIDI file.";
}

void TestRawMidiFile::unknownKeyCodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);

    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(0, {hex("00FF5902") + bytes + kNotes})));
    LogCapture log;
    QString name = QStringLiteral("stale");
    // The return value is the position of the key event's FF byte, and the name is cleared even
    // though it held a value before.
    QCOMPARE(midi.extractKey(name), midi.trackStart + 1);
    QCOMPARE(name, QString());
    // LogCapture gathers the warnings logged while it exists; exactly one line is expected, with
    // the raw sf and mi bytes in it.
    QCOMPARE(log.lines(), QStringList {line});
    // The event is still there, so hasKey() is true even though no name was found for it.
    QVERIFY(midi.hasKey());
}

void TestRawMidiFile::unknownKeyNameIsRefused()
{
    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(0, {hex("00FF5902 0200") + kNotes})));
    LogCapture log;
    // After the blank is dropped, "c#" does not match "C#", so lookup is case-sensitive.
    midi.setKey(QStringLiteral("c #"));
    QCOMPARE(log.lines(),
             QStringList {"[RawMidiFile::setKey] WARNING: unknown key: \"c#\" . Metaevent not added !!!"});
    // The old key event is removed even though no new one is written.
    QCOMPARE(midi.stream(), smf(0, {kNotes}));
    QVERIFY(!midi.hasKey());
}

void TestRawMidiFile::keyListAndAliases()
{
    RawMidiFile midi;
    // Fifteen major and minor pairs, from no sharps up to seven sharps and then from seven flats
    // down to one.
    const QStringList expected {"C",  "A-",  "G",  "E-",  "D",  "B-",  "A",  "F#-", "E",  "C#-",
                                "B",  "G#-", "F#", "D#-", "C#", "A#-", "Cb", "Ab-", "Gb", "Eb-",
                                "Db", "Bb-", "Ab", "F-",  "Eb", "C-",  "Bb", "G-",  "F",  "D-"};
    QCOMPARE(midi.getKeysList(), expected);
    // The code map has three entries more than the name map, as many as there are aliases in
    // keys_data.
    QCOMPARE(midi.keyCodes.size(), 33);
    QCOMPARE(midi.keyNames.size(), 30);
    // Filling the maps again must not add duplicate entries.
    midi.populateKeyMaps();
    QCOMPARE(midi.keyCodes.size(), 33);
    QCOMPARE(midi.getKeysList(), expected);
}

void TestRawMidiFile::textTags()
{
    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(0, {kNotes})));
    QVERIFY(!midi.hasTitle() && !midi.hasGenre() && !midi.hasArtist() && !midi.hasAuthor());

    midi.setGenre(QStringLiteral("Pop"));
    // Each setter writes its event at trackStart, so the newest tag is the first one in the track.
    QCOMPARE(midi.stream().mid(midi.trackStart, 8), hex("00FF4B04 01 506F70"));

    const QString longTitle(130, QLatin1Char('t'));
    midi.setTitle(longTitle);
    midi.setTitle(QStringLiteral("Sole"));
    QCOMPARE(midi.title(), QStringLiteral("Sole"));
    // Setting a title twice leaves one title event; the count looks for a length of 4, which only
    // "Sole" has.
    QCOMPARE(midi.stream().count(hex("FF0304")), 1);
    midi.setTitle(longTitle);
    // The 130 letters are stored cut to 125.
    QCOMPARE(midi.title(), longTitle.left(125));

    midi.setArtist(QStringLiteral("Rossi"));
    // An empty author still writes a song tag with only its subtype byte.
    midi.setAuthor(QString());
    QCOMPARE(midi.artist(), QStringLiteral("Rossi"));
    QVERIFY(midi.hasAuthor());
    QCOMPARE(midi.author(), QString());
    // Written last, the author event is now at trackStart: length 1, subtype 3, no text.
    QCOMPARE(midi.stream().mid(midi.trackStart, 5), hex("00FF4B01 03"));
    QCOMPARE(midi.genre(), QStringLiteral("Pop"));
    QVERIFY(firstTrackLengthRight(midi));
}

void TestRawMidiFile::numberTags_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("215") << QByteArray("215") << 215;
    // The reader gives 0 for any text that is not a plain unsigned number that fits in 32 bits; a
    // leading plus sign is accepted.
    QTest::newRow("-5 reads as 0") << QByteArray("-5") << 0;
    QTest::newRow("not a number") << QByteArray("abc") << 0;
    QTest::newRow("too large for 32 bits") << QByteArray("4294967296") << 0;
    QTest::newRow("plus sign") << QByteArray("+7") << 7;
}

void TestRawMidiFile::numberTags()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);

    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(0, {kNotes})));
    QVERIFY(!midi.hasLength());
    QCOMPARE(midi.length(), 0);
    midi.insertMetaevent(text, RawMidiFile::LengthMeta, midi.trackStart);
    // Both events carry the same text, so length and user tempo go through the same number
    // parsing.
    midi.insertMetaevent(text, RawMidiFile::UserBpmMeta, midi.trackStart);
    QVERIFY(midi.hasLength() && midi.hasUserBpm());
    QCOMPARE(midi.length(), value);
    QCOMPARE(midi.userBpm(), value);

    midi.setLength(215);
    // A negative tempo is still written, as its text, and reads back as 0 like the -5 row.
    midi.setUserBpm(-5);
    QCOMPARE(midi.length(), 215);
    QCOMPARE(midi.userBpm(), 0);
    QVERIFY(midi.stream().contains(hex("00FF4B03 05 2D35")));
    // Each setter replaced the event inserted above, leaving one length and one tempo tag.
    QCOMPARE(midi.stream().count(hex("FF4B")), 2);
}

void TestRawMidiFile::qtrax_data()
{
    QTest::addColumn<QByteArray>("track");
    QTest::addColumn<bool>("qtrax");

    QTest::newRow("another name") << QByteArray::fromHex("00FF0208") + "(c) Sole" << false;
    QTest::newRow("Q-Trax in mixed case") << QByteArray::fromHex("00FF020A") + "(c) q-TrAx" << true;
    QTest::newRow("the other maker") << QByteArray::fromHex("00FF0208") + "Grenvolk" << true;
    QTest::newRow("no copyright") << QByteArray() << false;
}

void TestRawMidiFile::qtrax()
{
    QFETCH(QByteArray, track);
    QFETCH(bool, qtrax);

    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(0, {track + kNotes})));
    QCOMPARE(midi.isQtrax(), qtrax);
}

void TestRawMidiFile::markers()
{
    // Markers elsewhere: at delta-time 16 in the first track and in a later
    // track. They are read, never removed.
    const QByteArray first = kNotes.left(8) + hex("10FF4B05 06 0007 4F6B") + hex("00FF2F00");
    const QByteArray second = hex("00FF4B05 06 0009 5932 00FF2F00");
    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(1, {first, second})));
    QCOMPARE(midi.markersList(), (QList<Marker> {{"Ok", 7}, {"Y2", 9}}));

    // 65536 + 5 needs more than the two bytes kept for the bar, so it is stored as 5.
    const QList<Marker> markers {{"  Intro ", 1}, {"Strofa", 17}, {"Fine", 65536 + 5}};
    midi.setMarkersList(markers);
    // Texts are trimmed, the new head markers come first in the order given, and the two markers
    // elsewhere follow.
    QCOMPARE(midi.markersList(),
             (QList<Marker> {{"Intro", 1}, {"Strofa", 17}, {"Fine", 5}, {"Ok", 7}, {"Y2", 9}}));
    QVERIFY(midi.hasMarkers());

    // 3 bytes of delta, FF and 4B, 2 length bytes, subtype and 2 bar bytes, then all 130 letters:
    // dbgInsertMarker does not cut the text to 125.
    QCOMPARE(midi.dbgInsertMarker(QString(130, QLatin1Char('d')), 0), 5 + 2 + 130 + 1);
    QCOMPARE(midi.markersList().first(), (Marker {QString(130, QLatin1Char('d')), 0}));

    midi.setTitle(QStringLiteral("Sole"));
    // Clearing the markers removes only the head marker events; the title and the markers
    // elsewhere stay.
    midi.setMarkersList({});
    QCOMPARE(midi.markersList(), (QList<Marker> {{"Ok", 7}, {"Y2", 9}}));
    QCOMPARE(midi.title(), QStringLiteral("Sole"));
    QVERIFY(firstTrackLengthRight(midi));
}

void TestRawMidiFile::markerEdges()
{
    // Events too short for a bar number read as bar 0 with no text.
    RawMidiFile midi;
    // The first marker has a single byte after its subtype and the second none, too few for a bar;
    // the third has bar 01 02 and the letter A.
    QVERIFY(midi.loadData(smf(0, {hex("00FF4B02 06 01 00FF4B01 06 00FF4B04 06 0102 41") + kNotes})));
    // 0x0102 shows the bar is read high byte first, giving 258.
    QCOMPARE(midi.markersList(), (QList<Marker> {{QString(), 0}, {QString(), 0}, {"A", 0x0102}}));

    RawMidiFile none;
    QVERIFY(none.loadData(smf(0, {kNotes})));
    QList<Marker> list {{"x", 1}};
    // With no marker events the result is -1 and the list passed in is emptied, not left holding
    // the old entry.
    QCOMPARE(none.extractMarkersList(list), -1);
    QVERIFY(list.isEmpty());
    QVERIFY(!none.hasMarkers());
}

void TestRawMidiFile::independentFiles_data()
{
    QTest::addColumn<QString>("csv");
    QTest::newRow("format 0, running status, SysEx, look-alike bytes") << "format0.csv";
    QTest::newRow("format 1, three tracks") << "format1.csv";
}

// Files written by an independent tool, edited by every kind of edit and
// read back by the same tool: each result must parse and keep every event
// that was not edited.
void TestRawMidiFile::independentFiles()
{
    QFETCH(QString, csv);

    const QString csvmidi = tool("csvmidi");
    const QString midicsv = tool("midicsv");
    // findExecutable gives an empty path when a tool is missing, and the test is skipped rather
    // than failed.
    if (csvmidi.isEmpty() || midicsv.isEmpty())
        QSKIP("needs csvmidi and midicsv (Debian package midicsv)");

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.mid"));
    // csvmidi turns the CSV from the test data into the source file; an exit code other than 0
    // fails the test.
    QCOMPARE(QProcess::execute(csvmidi, {QStringLiteral("-z"), QString::fromLatin1(TESTS_DATA_DIR "/midi/") + csv, source}), 0);
    QFile file(source);
    QVERIFY(file.open(QIODevice::ReadOnly));
    RawMidiFile original;
    QVERIFY(original.loadData(file.readAll()));

    // Writes the bytes to a file, runs midicsv on it and splits its output into lines; midicsv
    // must exit with 0 and print nothing to stderr.
    const auto toCsv = [&](const QByteArray &bytes, QStringList &lines) {
        const QString path = dir.filePath(QStringLiteral("edited.mid"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        QProcess process;
        process.start(midicsv, {path});
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardError(), QByteArray());
        lines = QString::fromLatin1(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    // Lines of the events no tag edit may touch: everything but the
    // head tag events of the first track.
    const auto untouched = [](const QStringList &lines) {
        QStringList kept;
        for (const QString &line : lines) {
            // midicsv lines start with track number and time, so "1, 0, " marks an event at time 0
            // in the first track.
            const bool headOfFirst = line.startsWith(QLatin1String("1, 0, "));
            const bool tag = line.contains(QLatin1String("Title_t")) || line.contains(QLatin1String("Key_signature"))
                || line.contains(QLatin1String("Unknown_meta_event, 75,"));
            // End_track lines are dropped as well, since their time moves whenever the track's
            // length changes.
            if (!(headOfFirst && tag) && !line.contains(QLatin1String("End_track")))
                kept.append(line);
        }
        return kept;
    };

    QStringList before;
    toCsv(original.stream(), before);
    // The source must hold more than a handful of events, or the comparisons below would prove
    // little.
    QCOMPARE(before.size() > 5, true);

    struct Edit
    {
        const char *name;
        std::function<void(RawMidiFile &)> apply;
        // Each line must appear in midicsv's output after the edit; an empty list only checks that
        // nothing else changed.
        QStringList expected; // lines the result must hold
    };
    const QString longText(125, QLatin1Char('L'));
    const QList<Edit> edits {
        {"title", [](RawMidiFile &m) { m.setTitle(QStringLiteral("Nuovo \"titolo\"")); },
         {"1, 0, Title_t, \"Nuovo \"\"titolo\"\"\""}},
        {"long title", [&](RawMidiFile &m) { m.setTitle(longText + QStringLiteral("xyz")); },
         {QStringLiteral("1, 0, Title_t, \"") + longText + QLatin1Char('"')}},
        {"genre", [](RawMidiFile &m) { m.setGenre(QStringLiteral("Rock")); },
         {"1, 0, Unknown_meta_event, 75, 5, 1, 82, 111, 99, 107"}},
        {"artist", [](RawMidiFile &m) { m.setArtist(QStringLiteral("Ana")); },
         {"1, 0, Unknown_meta_event, 75, 4, 2, 65, 110, 97"}},
        {"author", [](RawMidiFile &m) { m.setAuthor(QString()); }, {"1, 0, Unknown_meta_event, 75, 1, 3"}},
        {"length", [](RawMidiFile &m) { m.setLength(215); }, {"1, 0, Unknown_meta_event, 75, 4, 4, 50, 49, 53"}},
        {"user tempo", [](RawMidiFile &m) { m.setUserBpm(96); }, {"1, 0, Unknown_meta_event, 75, 3, 5, 57, 54"}},
        {"key", [](RawMidiFile &m) { m.setKey(QStringLiteral("F#-")); }, {"1, 0, Key_signature, 3, \"minor\""}},
        {"no key", [](RawMidiFile &m) { m.setKey(QString()); }, {}},
        {"markers", [&](RawMidiFile &m) { m.setMarkersList({{"A", 1}, {longText, 300}}); },
         {"1, 0, Unknown_meta_event, 75, 4, 6, 0, 1, 65",
          QStringLiteral("1, 0, Unknown_meta_event, 75, 128, 6, 1, 44") + QStringLiteral(", 76").repeated(125)}},
        {"one marker", [](RawMidiFile &m) { m.dbgInsertMarker(QStringLiteral("\u00E8").repeated(100), 2); },
         {QStringLiteral("1, 0, Unknown_meta_event, 75, 203, 6, 0, 2") + QStringLiteral(", 195, 168").repeated(100)}},
        {"no markers", [](RawMidiFile &m) { m.setMarkersList({}); }, {}},
    };

    for (const Edit &edit : edits) {
        // Each edit works on its own copy of the loaded file, so the edits do not add up.
        RawMidiFile midi = original;
        edit.apply(midi);
        QVERIFY2(firstTrackLengthRight(midi), edit.name);
        QStringList after;
        toCsv(midi.stream(), after);
        // QVERIFY and QCOMPARE inside toCsv return only from the lambda, so a failure there is
        // checked here and reported with the edit's name.
        if (QTest::currentTestFailed())
            QFAIL(edit.name);
        for (const QString &line : edit.expected)
            QVERIFY2(after.contains(line), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(edit.name), line)));
        // Every event outside the head tags of the first track must come through every edit
        // unchanged.
        QCOMPARE(untouched(after), untouched(before));
    }

    // All edits at once, and read back through our own reader too.
    RawMidiFile midi = original;
    // Applied in list order, so a later edit overrides an earlier one of the same kind, such as
    // the key removal after the key setting.
    for (const Edit &edit : edits)
        edit.apply(midi);
    QStringList after;
    toCsv(midi.stream(), after);
    QCOMPARE(untouched(after), untouched(before));
    // The second title edit writes 128 letters; only the first 125 are kept.
    QCOMPARE(midi.title(), longText);
    QCOMPARE(midi.genre(), QStringLiteral("Rock"));
    QCOMPARE(midi.userBpm(), 96);
    // The last edit took the head markers away; markers elsewhere stay.
    QCOMPARE(midi.markersList().size(), 1);
}

// Generates a main() without a GUI application object that runs all the slots of TestRawMidiFile.
QTEST_GUILESS_MAIN(TestRawMidiFile)
void TestRawMidiFile::songTagsInOneWalk_data()
{
    QTest::addColumn<QByteArray>("data");
    // Song tags: 0x4B, length, subtype, text.
    const auto tag = [](char subtype, const QByteArray &text) {
        // The length byte counts the subtype plus the text; the texts used here are short enough
        // for it to fit in a single byte.
        return hex("00FF4B") + char(text.size() + 1) + subtype + text;
    };
    const QByteArray end = hex("00FF2F00");
    // One of each kind of tag in the head of a single track, markers included, before the notes.
    QTest::newRow("every tag") << smf(0, {hex("00FF0304") + "Sole" + tag(1, "Pop") + tag(2, "Coro") + tag(3, "Rossi")
                                          + tag(4, "215") + tag(5, "120") + hex("00FF590200") + hex("00FF020A")
                                          + "(c) Q-Trax" + tag(6, QByteArray("\x00\x05Intro", 7)) + tag(6, QByteArray("\x00\x09Coda", 6))
                                          + kNotes});
    QTest::newRow("repeated tags: the first counts")
        << smf(0, {hex("00FF0304") + "Sole" + hex("00FF0304") + "Luna" + tag(1, "Pop") + tag(1, "Rock")
                   + hex("00FF5902FF01") + hex("00FF59020100") + hex("00FF0205") + "Altro" + hex("00FF0207") + "Q-Trax!"
                   + kNotes});
    // A song tag of length 0 has no subtype byte to read.
    QTest::newRow("a song tag of no bytes") << smf(0, {hex("00FF4B00") + tag(2, "Coro") + kNotes});
    // The marker holds its subtype and a single zero byte, too few for a two-byte bar.
    QTest::newRow("a marker too short for its bar") << smf(0, {hex("00FF4B0206") + char(0) + kNotes});
    // Nine sharps is outside the key table, so the key reads as empty.
    QTest::newRow("an unknown key") << smf(0, {hex("00FF59020900") + kNotes});
    QTest::newRow("a length and a tempo that are no numbers") << smf(0, {tag(4, "abc") + tag(5, "-3") + kNotes});
    QTest::newRow("tags in the second track") << smf(1, {kNotes, hex("00FF0304") + "Sole" + tag(3, "Rossi") + end});
    QTest::newRow("no tags at all") << smf(0, {kNotes});
    // The tag claims 10 bytes but only three follow before the track ends.
    QTest::newRow("a tag cut off by its track's end") << smf(0, {hex("00FF4B0A03") + "Ro"});
}

// songTags() gives, in one walk, what each getter gives alone.
void TestRawMidiFile::songTagsInOneWalk()
{
    QFETCH(QByteArray, data);
    RawMidiFile midi;
    QVERIFY(midi.loadData(data));
    // songTags() gathers every tag in a single pass; each field must equal what its own getter
    // gives on the same file.
    const RawMidiFile::SongTags tags = midi.songTags();
    QCOMPARE(tags.title, midi.title());
    QCOMPARE(tags.artist, midi.artist());
    QCOMPARE(tags.author, midi.author());
    QCOMPARE(tags.genre, midi.genre());
    QCOMPARE(tags.key, midi.key());
    QCOMPARE(tags.length, midi.length());
    QCOMPARE(tags.userBpm, midi.userBpm());
    QCOMPARE(tags.isQtrax, midi.isQtrax());
    QCOMPARE(tags.markers, midi.markersList());
}

#include "tst_rawmidifile.moc"
