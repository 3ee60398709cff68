/*
 * Tests Mp3Header against ID3v2 tags built byte by byte in memory and against fixture files.
 * Helpers in the anonymous namespace build tags, frames and text payloads, so each case can state
 * the exact bytes it expects in tagData or stream(). Each case first calls loadHeader, and the
 * getters, setters and checks work on the tag it loaded; the setters rewrite tagData and tagSize
 * in place. Data-driven slots pair a _data table with a body that fetches its columns. The mutagen
 * cases run only where python3 with mutagen is installed, and compare our reads and edits with
 * what that library reports.
 */
#include "mp3/mp3header.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the tables below
// only group bytes for the reader.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Writes n as four groups of seven bits, high group first, as ID3 syncsafe sizes are stored; 200
// gives 00 00 01 48 because 200 >> 7 is 1 and 200 & 0x7F is 0x48. Bits above the 28th are dropped.
QByteArray syncsafe(quint32 n)
{
    return QByteArray(1, char((n >> 21) & 0x7F)) + char((n >> 14) & 0x7F) + char((n >> 7) & 0x7F) + char(n & 0x7F);
}

// Four bytes, big-endian, all eight bits used, the size form of version 2.3 frames; plain(256) is
// 00 00 01 00.
QByteArray plain(quint32 n)
{
    return QByteArray(1, char(n >> 24)) + char((n >> 16) & 0xFF) + char((n >> 8) & 0xFF) + char(n & 0xFF);
}

// A tag of the given version around frames and padding.
QByteArray tag(int version, const QByteArray &frames, int padding = 0, quint8 flags = 0)
{
    const QByteArray body = frames + QByteArray(padding, '\0');
    // Ten-byte header: magic, major version, revision 0, flags, then the syncsafe size of
    // everything after the header, padding included.
    return QByteArray("ID3") + char(version) + char(0) + char(flags) + syncsafe(quint32(body.size())) + body;
}

QByteArray frame(const char *id, const QByteArray &data, int version = 3)
{
    // The size counts the data alone, syncsafe for version 4 and plain otherwise, and two zero
    // flag bytes follow it; frame("TIT2", latin("Mare")) is 15 bytes.
    return QByteArray(id) + (version == 4 ? syncsafe(quint32(data.size())) : plain(quint32(data.size())))
        + QByteArray(2, '\0') + data;
}

// A text frame's data: encoding byte 0, then the text.
QByteArray latin(const char *text)
{
    return QByteArray(1, '\0') + text;
}

// Appended after built tags so that loadHeader sees bytes after the tag; the mutagen test checks
// such trailing bytes survive edits unchanged.
const QByteArray kAudio = hex("FFFB9064") + QByteArray(60, '\x55');

QString fixture(const QString &name)
{
    // TESTS_DATA_DIR must expand to a string literal, joined to the next one by literal
    // concatenation.
    return QStringLiteral(TESTS_DATA_DIR "/mp3/") + name;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty array, which independentTags checks for.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const char *const kPython = "/usr/bin/python3";

bool mutagenAvailable()
{
    // Needs both the interpreter and an importable mutagen; QProcess::execute returns the exit
    // code, which is 0 only when the import succeeds.
    return QFileInfo::exists(QString::fromLatin1(kPython))
        && QProcess::execute(QString::fromLatin1(kPython), {QStringLiteral("-c"), QStringLiteral("import mutagen")}) == 0;
}

// What mutagen reads: frame id -> first text (text frames) or description.
QMap<QString, QString> mutagenFrames(const QString &path)
{
    QProcess process;
    process.start(QString::fromLatin1(kPython), {fixture(QStringLiteral("mutagen_read.py")), path});
    process.waitForFinished();
    // The script's output is parsed as a JSON object with a frames member; output that is not such
    // an object gives an empty map.
    const QJsonObject frames = QJsonDocument::fromJson(process.readAllStandardOutput()).object().value(QStringLiteral("frames")).toObject();
    QMap<QString, QString> result;
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        const QJsonValue value = it.value();
        // An array value yields its first entry and any other value its string form, so a
        // non-string value becomes an empty string.
        result.insert(it.key(), value.isArray() ? value.toArray().first().toString() : value.toString());
    }
    return result;
}

// Raw frames of a tag of version 2.3 or 2.4 with plain-walkable sizes:
// id -> whole frame bytes, in order.
QList<QPair<QByteArray, QByteArray>> rawFrames(const Mp3Header &header)
{
    QList<QPair<QByteArray, QByteArray>> result;
    const QByteArray &data = header.tagData;
    // Byte 3 of the tag is its major version; only version 4 sizes are read as syncsafe.
    const bool v4 = data.at(3) == 4;
    int pos = header.firstFramePos;
    // Stops at the first zero byte, taken as the start of padding, or when fewer than ten bytes
    // remain for a header. Sizes are used as written, so a frame whose size follows the other rule
    // derails the walk.
    while (pos + 10 <= data.size() && data.at(pos) != '\0') {
        const QByteArray sizeBytes = data.mid(pos + 4, 4);
        quint32 size = 0;
        for (char c : sizeBytes)
            size = v4 ? (size << 7) | (quint8(c) & 0x7F) : (size << 8) | quint8(c);
        // Each entry keeps the four-byte id and the whole frame with its header, so frames can be
        // compared byte for byte across an edit.
        result.append({data.mid(pos, 4), data.mid(pos, 10 + int(size))});
        pos += 10 + int(size);
    }
    return result;
}

// Bytes after the last frame.
int padding(const Mp3Header &header)
{
    // Whatever rawFrames did not consume past firstFramePos counts as padding; an extended header
    // already lies before firstFramePos.
    int used = header.firstFramePos;
    for (const auto &frame : rawFrames(header))
        used += int(frame.second.size());
    return int(header.tagData.size()) - used;
}

} // namespace

// Each private slot is one Qt Test case; a slot ending in _data supplies the rows for the slot of
// the same name without the suffix.
class TestMp3Header : public QObject
{
    Q_OBJECT

private slots:
    void loadHeader_data();
    void loadHeader();
    void newTagTitleBytes();
    void sizeFieldBytes();
    void numberFrames();
    void frameOrder();
    void textDecoding_data();
    void textDecoding();
    void textEncodingOnWrite_data();
    void textEncodingOnWrite();
    void qtraxAndEditMark();
    void frameIdsInsideOtherFrames();
    void lenientFrameSizes();
    void clippedAndEmptyFrames();
    void checkFrames_data();
    void checkFrames();
    void paddingAndExtendedHeader();
    void readOnlyTags_data();
    void readOnlyTags();
    void independentTags_data();
    void independentTags();
    void compressedFrames_data();
    void compressedFrames();
    void reloadFromItsOwnBytes();
};

void TestMp3Header::loadHeader_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QByteArray>("tagData");
    QTest::addColumn<int>("tagSize");
    QTest::addColumn<int>("audioStart");
    QTest::addColumn<bool>("editable");

    // Size bytes 00 00 02 01 read as syncsafe give 2 * 128 + 1 = 257, so the tag spans 267 bytes
    // and the audio begins there.
    QByteArray sized = QByteArray("ID3\x03\0\0\0\0\x02\x01", 10) + QByteArray(990, 'a');
    QTest::newRow("tag of 257 bytes") << sized << true << sized.left(267) << 257 << 267 << true;
    // Only 200 bytes against the 267 claimed: loading fails and tagData stays empty.
    QTest::newRow("tag longer than the data") << sized.left(200) << false << QByteArray() << 0 << 0 << true;
    // Without the ID3 magic a fresh empty 2.3 header of ten bytes is set up, with tagSize 0 and
    // the audio from byte 0.
    QTest::newRow("no tag: a new one") << hex("FFFB9064") + QByteArray(20, 'x') << true
                                       << QByteArray("ID3\x03\0\0\0\0\0\0", 10) << 0 << 0 << true;
    QByteArray broken = QByteArray("ID3\x03\0\0\0\x80\0\0", 10) + QByteArray(30, 'b');
    // Byte 7 is 0x80, a size byte with bit 7 set, so the size is no syncsafe number: the load
    // succeeds, only the header is kept, the audio is taken to start right after it, and the tag
    // cannot be edited.
    QTest::newRow("size byte with bit 7: header only, not edited") << broken << true << broken.left(10) << 0 << 10
                                                                   << false;
    // Nine bytes cannot hold the ten-byte header.
    QTest::newRow("9 bytes") << QByteArray("ID3\x03\0\0\0\0\0", 9) << false << QByteArray() << 0 << 0 << true;
    // Flag 0x10 in version 4 marks a footer; its ten bytes follow the tag, so the audio starts ten
    // bytes past the tag while tagData and tagSize leave the footer out, and the tag is not
    // editable.
    const QByteArray footer = tag(4, frame("TIT2", latin("Foot"), 4), 0, 0x10);
    QTest::newRow("footer after the tag") << footer + QByteArray("3DI") + QByteArray(7, '\0') + kAudio << true
                                          << footer << int(footer.size() - 10) << int(footer.size() + 10) << false;
}

void TestMp3Header::loadHeader()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, loaded);
    QFETCH(QByteArray, tagData);
    QFETCH(int, tagSize);
    QFETCH(int, audioStart);
    QFETCH(bool, editable);

    Mp3Header header;
    // stream() must equal tagData in every row, failed loads included.
    QCOMPARE(header.loadHeader(data), loaded);
    QCOMPARE(header.tagData, tagData);
    QCOMPARE(header.stream(), tagData);
    QCOMPARE(header.tagSize, tagSize);
    QCOMPARE(header.getAudioDataStartPos(), audioStart);
    QCOMPARE(header.fileType(), 6);
    // Editability is compared only after a successful load.
    if (loaded)
        QCOMPARE(header.isEditable(), editable);
}

void TestMp3Header::newTagTitleBytes()
{
    Mp3Header header;
    // Audio alone: loadHeader starts an empty 2.3 tag to write into.
    QVERIFY(header.loadHeader(kAudio));
    header.setTitle(QStringLiteral("Hello"));
    QCOMPARE(header.tagData, QByteArray("ID3\x03\0\0" "\0\0\0\x10" // header, size 16
                                        "TIT2" "\0\0\0\x06"           // id, size 6
                                        "\0\0"                        // flags
                                        "\0" "Hello",                 // encoding, text
                                        26));
    QCOMPARE(header.tagSize, 16);
    QCOMPARE(header.title(), QStringLiteral("Hello"));
    // An empty title removes the frame, and the tag returns to its bare ten-byte header.
    header.setTitle(QString());
    QCOMPARE(header.tagData, QByteArray("ID3\x03\0\0\0\0\0\0", 10));
    QVERIFY(!header.hasTitle());
}

void TestMp3Header::sizeFieldBytes()
{
    Mp3Header header;
    QVERIFY(header.loadHeader(kAudio));
    // tagSize 200 is written as syncsafe 00 00 01 48, while a size field of 00 80 00 00, bit 7
    // set, reads back as 0.
    header.tagSize = 200;
    header.updateId3TagSize();
    QCOMPARE(header.tagData.mid(6, 4), hex("00000148"));
    QCOMPARE(header.getId3TagSize(header.tagData), 200);
    QCOMPARE(header.getId3TagSize(hex("494433030000 00800000")), 0);

    // Frame sizes in 2.4 are syncsafe too.
    Mp3Header v4;
    QVERIFY(v4.loadHeader(tag(4, QByteArray()) + kAudio));
    v4.setTitle(QString(199, QLatin1Char('t')));
    QCOMPARE(v4.tagData.mid(10, 8), QByteArray("TIT2") + hex("00000148"));
    // getSingleFrameLength counts the frame's data only: one encoding byte plus 199 letters is
    // 200, written syncsafe.
    QCOMPARE(v4.getSingleFrameLength(10), 200);
    QCOMPARE(v4.title(), QString(199, QLatin1Char('t')));
}

void TestMp3Header::numberFrames()
{
    Mp3Header header;
    QVERIFY(header.loadHeader(tag(3, frame("TBPM", latin("120")) + frame("TLEN", latin("999"))) + kAudio));
    // TLEN holds milliseconds and length() whole seconds, so 999 reads as 0 while hasLength stays
    // true; setLength(215) writes 215000.
    QCOMPARE(header.length(), 0);
    QVERIFY(header.hasLength());
    QCOMPARE(header.userBpm(), 120);

    header.setLength(215);
    // The rewritten TLEN now comes first: ten header bytes, the encoding byte and six digits make
    // 17.
    QCOMPARE(header.tagData.mid(10, 17), frame("TLEN", latin("215000")));
    QCOMPARE(header.length(), 215);
    // A zero BPM or length removes the frame instead of writing 0.
    header.setUserBpm(0);
    QVERIFY(!header.hasUserBpm());
    QCOMPARE(header.userBpm(), 0);
    header.setLength(0);
    QVERIFY(!header.hasLength());

    // Negative, non-numeric and empty numbers all read as 0; these tags have no audio after them
    // and still load.
    for (const char *text : {"-5", "abc", ""}) {
        Mp3Header odd;
        QVERIFY(odd.loadHeader(tag(3, frame("TLEN", QByteArray(1, '\0') + text) + frame("TBPM", QByteArray(1, '\0') + text))));
        QCOMPARE(odd.length(), 0);
        QCOMPARE(odd.userBpm(), 0);
    }
}

void TestMp3Header::frameOrder()
{
    Mp3Header header;
    QVERIFY(header.loadHeader(kAudio));
    header.setTitle(QStringLiteral("Sole"));
    header.setArtist(QStringLiteral("Rossi"));
    header.setGenre(QStringLiteral("Pop"));
    header.setTitle(QStringLiteral("Luna"));
    // Each setter puts its frame first after the header, and setting the title again moves TIT2
    // back to the front, so the order is the reverse of the last settings: title, genre, artist.
    QCOMPARE(header.tagData.mid(10), frame("TIT2", latin("Luna")) + frame("TCON", latin("Pop")) + frame("TPE1", latin("Rossi")));
    // tagSize never counts the ten header bytes.
    QCOMPARE(header.tagData.size(), header.tagSize + 10);
    // 14 is the whole removed frame, ten header bytes plus the encoding byte and Pop; a second
    // removal finds nothing and returns 0.
    QCOMPARE(header.removeId3Frame(QStringLiteral("TCON")), 14);
    QCOMPARE(header.removeId3Frame(QStringLiteral("TCON")), 0);
    QByteArray empty;
    // insertId3Frame returns 0 for empty content, for a position past the tag's end and for a
    // position inside the ten-byte header.
    QCOMPARE(header.insertId3Frame(empty, QStringLiteral("TKEY"), 10), 0);
    QByteArray key("Bb");
    QCOMPARE(header.insertId3Frame(key, QStringLiteral("TKEY"), int(header.tagData.size()) + 1), 0);
    QCOMPARE(header.insertId3Frame(key, QStringLiteral("TKEY"), 4), 0);
    // At byte 10 it returns 13, matching ten header bytes plus an encoding byte and the two
    // letters.
    QCOMPARE(header.insertId3Frame(key, QStringLiteral("TKEY"), 10), 13);
    QCOMPARE(header.key(), QStringLiteral("Bb"));
}

void TestMp3Header::textDecoding_data()
{
    QTest::addColumn<QByteArray>("data"); // encoding byte and text
    QTest::addColumn<QString>("text");

    // Encoding 0 with E9 reads as Latin-1, while C3 A9 under the same encoding in the next row
    // reads as UTF-8: valid UTF-8 is preferred.
    QTest::newRow("latin-1") << hex("00 436166E9") << QStringLiteral("Caf\u00E9");
    QTest::newRow("utf-8 behind encoding 0, as older versions wrote") << hex("00 436166C3A9") << QStringLiteral("Caf\u00E9");
    // Encoding 1 follows its byte order mark and a trailing zero code unit ends the text; encoding
    // 2 is big-endian without a mark.
    QTest::newRow("utf-16 little endian with BOM") << hex("01 FFFE 43006100E900 0000") << QStringLiteral("Ca\u00E9");
    QTest::newRow("utf-16 big endian with BOM") << hex("01 FEFF 00430061 00E9") << QStringLiteral("Ca\u00E9");
    QTest::newRow("utf-16 big endian") << hex("02 004300E9") << QStringLiteral("C\u00E9");
    QTest::newRow("utf-8") << hex("03 E299AB") << QStringLiteral("\u266B");
    // Only the first of several zero-separated values is returned, and surrounding blanks are
    // trimmed.
    QTest::newRow("first of several values") << hex("03 41 00 42") << QStringLiteral("A");
    QTest::newRow("blanks and bytes after a zero") << QByteArray("\0  Song\0xx", 10) << QStringLiteral("Song");
    // An encoding byte with no text gives a null string.
    QTest::newRow("encoding byte only") << hex("01") << QString();
}

void TestMp3Header::textDecoding()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, text);

    for (int version : {3, 4}) {
        Mp3Header header;
        // Four bytes of padding follow the frame in both versions; extractId3Frame returns the
        // frame's offset, 10, right after the tag header.
        QVERIFY(header.loadHeader(tag(version, frame("TIT2", data, version), 4) + kAudio));
        QString read;
        QCOMPARE(header.extractId3Frame(read, QStringLiteral("TIT2")), 10);
        QCOMPARE(read, text);
    }
}

void TestMp3Header::textEncodingOnWrite_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("data");

    // Pure ASCII is written with encoding 0 in both versions; other letters become UTF-16
    // little-endian with a mark and no terminator in 2.3, and UTF-8 in 2.4.
    QTest::newRow("ascii in 2.3") << 3 << "Sole" << latin("Sole");
    QTest::newRow("ascii in 2.4") << 4 << "Sole" << latin("Sole");
    QTest::newRow("letters in 2.3: utf-16") << 3 << QStringLiteral("Citt\u00E0") << hex("01 FFFE 4300690074007400E000");
    QTest::newRow("letters in 2.4: utf-8") << 4 << QStringLiteral("Citt\u00E0") << hex("03 43697474C3A0");
}

void TestMp3Header::textEncodingOnWrite()
{
    QFETCH(int, version);
    QFETCH(QString, text);
    QFETCH(QByteArray, data);

    Mp3Header header;
    QVERIFY(header.loadHeader(tag(version, QByteArray()) + kAudio));
    header.setArtist(text);
    QCOMPARE(header.tagData.mid(10), frame("TPE1", data, version));
    QCOMPARE(header.artist(), text);
}

void TestMp3Header::qtraxAndEditMark()
{
    Mp3Header header;
    // isQtrax searches TCOP for q-trax regardless of case; the same text in TCOM does not count.
    QVERIFY(header.loadHeader(tag(3, frame("TCOP", latin("(c) 2024 q-trax karaoke"))) + kAudio));
    QVERIFY(header.isQtrax());
    QVERIFY(!header.hasDorvikEditParam());
    // Each call inserts another DEDT frame of four zero bytes at the front, so two calls leave two
    // of them, 28 bytes from byte 10.
    header.setDorvikEditParam();
    QVERIFY(header.hasDorvikEditParam());
    header.setDorvikEditParam();
    QCOMPARE(header.tagData.mid(10, 28), frame("DEDT", QByteArray(4, '\0')).repeated(2));

    Mp3Header none;
    QVERIFY(none.loadHeader(tag(3, frame("TCOM", latin("Q-TRAX"))) + kAudio));
    QVERIFY(!none.isQtrax());
}

void TestMp3Header::frameIdsInsideOtherFrames()
{
    // A comment whose text holds frame ids, before the real artist.
    const QByteArray comment = frame("COMM", QByteArray("\0ita\0", 5) + "TIT2\0\0\0\x05\0\0\0Fake TPE1");
    Mp3Header header;
    QVERIFY(header.loadHeader(tag(3, comment + frame("TPE1", latin("Vero")), 16) + kAudio));
    QVERIFY(!header.hasTitle());
    QCOMPARE(header.title(), QString());
    QCOMPARE(header.artist(), QStringLiteral("Vero"));
    // Removing TIT2 finds nothing, so the look-alike bytes inside the comment stay untouched.
    QCOMPARE(header.removeId3Frame(QStringLiteral("TIT2")), 0);
    header.setArtist(QStringLiteral("Nuovo"));
    // The new artist goes first, the old TPE1 is dropped, and the 16 padding bytes stay 16
    // although the frame grew by one byte.
    QCOMPARE(header.tagData.mid(10), frame("TPE1", latin("Nuovo")) + comment + QByteArray(16, '\0'));
}

void TestMp3Header::lenientFrameSizes()
{
    // 2.4 frames whose sizes were written as plain numbers: 200 (no valid
    // syncsafe reading) and 256 (syncsafe 128 would land inside the frame).
    const QByteArray first = QByteArray("TIT2") + plain(200) + QByteArray(2, '\0') + '\0' + QByteArray(199, 'L');
    const QByteArray second = QByteArray("COMM") + plain(256) + QByteArray(2, '\0') + QByteArray(256, 'C');
    const QByteArray third = frame("TPE1", latin("Plain"), 4);
    Mp3Header header;
    QVERIFY(header.loadHeader(tag(4, first + second + third, 8) + kAudio));
    // The title gets all 199 letters and the third frame is still found, so both plain sizes were
    // followed.
    QCOMPARE(header.title(), QString(199, QLatin1Char('L')));
    QCOMPARE(header.artist(), QStringLiteral("Plain"));
    // A syncsafe size that is right stays syncsafe.
    Mp3Header right;
    // 00 00 01 48 would be 328 as a plain number; the syncsafe 200 is kept and TPE1 is found after
    // it.
    QVERIFY(right.loadHeader(tag(4, frame("TIT2", latin("") + QByteArray(199, 'S'), 4) + third) + kAudio));
    QCOMPARE(right.artist(), QStringLiteral("Plain"));
}

void TestMp3Header::clippedAndEmptyFrames()
{
    // A frame claiming more bytes than the tag holds, after an empty frame.
    const QByteArray body = QByteArray("TKEY") + plain(0) + QByteArray(2, '\0') + QByteArray("TIT2") + plain(50)
        + QByteArray(2, '\0') + latin("Cut");
    Mp3Header header;
    QVERIFY(header.loadHeader(tag(3, body) + kAudio));
    QString text;
    // The zero-sized TKEY sits at byte 10 with no text, yet counts as present.
    QCOMPARE(header.extractId3Frame(text, QStringLiteral("TKEY")), 10);
    QCOMPARE(text, QString());
    QVERIFY(header.hasKey());
    // TIT2 claims 50 bytes but the tag ends 4 bytes into its data; reading clips it to the tag,
    // and removal takes those 14 bytes, leaving only TKEY.
    QCOMPARE(header.title(), QStringLiteral("Cut"));
    QCOMPARE(header.removeId3Frame(QStringLiteral("TIT2")), 14);
    QCOMPARE(header.tagData.size(), header.tagSize + 10);
    QCOMPARE(header.tagData, tag(3, QByteArray("TKEY") + plain(0) + QByteArray(2, '\0')));
}

void TestMp3Header::checkFrames_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("fault"); // empty: sound

    const QByteArray title = frame("TIT2", latin("Mare"));
    const QByteArray title4 = frame("TIT2", latin("Mare"), 4);
    QTest::newRow("2.3, frames and padding") << tag(3, title + frame("TPE1", latin("Rossi")), 20) + kAudio << "";
    QTest::newRow("2.4, frames and padding") << tag(4, title4 + frame("TPE1", latin("Rossi"), 4), 20) + kAudio << "";
    QTest::newRow("no tag") << kAudio << "";
    // A zero-sized frame is sound, and so is a frame that ends exactly at the tag's end.
    QTest::newRow("frame of no bytes") << tag(3, QByteArray("TKEY") + plain(0) + QByteArray(2, '\0') + title) << "";
    QTest::newRow("last frame ends at the tag's end") << tag(3, title) << "";

    // The artist claims far more than the 30 bytes of its tag.
    const QByteArray liar = QByteArray("TPE1") + plain(5000) + QByteArray(2, '\0') + latin("Rossi");
    // The tag is 40 bytes: the artist's data starts at byte 20, leaving 20 before the end against
    // 5000 claimed.
    QTest::newRow("2.3, artist declares 5000 bytes") << tag(3, liar, 14) + kAudio
                                                     << "frame TPE1 at byte 10 declares 5000 bytes, the tag holds 20 after its header";
    // The title fills bytes 10 to 24, so TPE1 starts at 25 with 6 data bytes against 7 claimed.
    QTest::newRow("2.3, second frame one byte past the tag")
        << tag(3, title + QByteArray("TPE1") + plain(7) + QByteArray(2, '\0') + latin("Rossi")) + kAudio
        << "frame TPE1 at byte 25 declares 7 bytes, the tag holds 6 after its header";
    QTest::newRow("2.3, size of 4 GiB") << tag(3, QByteArray("TIT2") + plain(0xFFFFFFFF) + QByteArray(2, '\0') + latin("Mare"))
                                         << "frame TIT2 at byte 10 declares 4294967295 bytes, the tag holds 5 after its header";

    // 00 00 01 00: 256 as 2.3 reads it, 128 as 2.4 does. The tag holds 128.
    const QByteArray ambiguous = QByteArray("COMM") + hex("00000100") + QByteArray(2, '\0') + QByteArray(128, 'c');
    // In 2.3 the four bytes are plain 256 and overrun the 128 held; in 2.4 the same bytes are
    // syncsafe 128 and fit exactly.
    QTest::newRow("2.3, plain size past the tag, syncsafe would fit")
        << tag(3, ambiguous) + kAudio << "frame COMM at byte 10 declares 256 bytes, the tag holds 128 after its header";
    QTest::newRow("2.4, syncsafe size that fits") << tag(4, ambiguous) + kAudio << "";
    // syncsafe(200) is 00 00 01 48, 328 if read plain; both exceed the 5 data bytes plus 50 of
    // padding, and the message gives the syncsafe reading.
    QTest::newRow("2.4, syncsafe and plain sizes past the tag")
        << tag(4, QByteArray("TIT2") + syncsafe(200) + QByteArray(2, '\0') + latin("Mare"), 50) + kAudio
        << "frame TIT2 at byte 10 declares 200 bytes, the tag holds 55 after its header";
    // 0xFF has bit 7 set, so only the plain reading, 255, applies.
    QTest::newRow("2.4, size no syncsafe number, past the tag")
        << tag(4, QByteArray("TIT2") + hex("000000FF") + QByteArray(2, '\0') + latin("Mare")) + kAudio
        << "frame TIT2 at byte 10 declares 255 bytes, the tag holds 5 after its header";
    // Written as a plain number where 2.4 wants syncsafe, but it fits.
    QTest::newRow("2.4, plain size that fits")
        << tag(4, QByteArray("TIT2") + plain(200) + QByteArray(2, '\0') + latin("") + QByteArray(199, 'L')
                      + frame("TPE1", latin("Plain"), 4), 8)
        << "";

    // The tag ends inside a frame's data, at every byte of it.
    const QByteArray artist = frame("TPE1", latin("Rossi"));
    // kept runs 0 to 5: the artist's header is whole and its data is cut after kept bytes.
    for (int kept = 0; kept < 6; ++kept)
        QTest::addRow("data cut after %d of 6 bytes", kept)
            << tag(3, title + artist.left(10 + kept)) + kAudio
            << QStringLiteral("frame TPE1 at byte 25 declares 6 bytes, the tag holds %1 after its header").arg(kept);
    // ... and inside a frame's header, at every byte of it.
    for (int version : {3, 4}) {
        // kept runs 1 to 9, so part of the TPE1 header lies inside the tag but never all ten
        // bytes.
        for (int kept = 1; kept < 10; ++kept)
            QTest::addRow("2.%d, header cut after %d of 10 bytes", version, kept)
                << tag(version, (version == 4 ? title4 : title) + frame("TPE1", latin("Rossi"), version).left(kept)) + kAudio
                << QStringLiteral("the frame header at byte 25 is cut by the tag's end after %1 of its 10 bytes").arg(kept);
    }
    // Version 2.2 frames have a three-byte id, a three-byte size taken from the low bytes of
    // plain(size), and no flags; the size is passed apart from the data so it can disagree with
    // it.
    auto frame22 = [](const char *id, const QByteArray &data, quint32 size) {
        return QByteArray(id) + plain(size).mid(1) + data;
    };
    // TT2 with Mare takes 6 + 5 = 11 bytes from byte 10, so the cut TP1 header starts at byte 21.
    for (int kept = 1; kept < 6; ++kept)
        QTest::addRow("2.2, header cut after %d of 6 bytes", kept)
            << tag(2, frame22("TT2", latin("Mare"), 5) + frame22("TP1", latin("Rossi"), 6).left(kept)) + kAudio
            << QStringLiteral("the frame header at byte 21 is cut by the tag's end after %1 of its 6 bytes").arg(kept);
    QTest::newRow("2.2, frame past the tag") << tag(2, frame22("TT2", latin("Mare"), 9)) + kAudio
                                             << "frame TT2 at byte 10 declares 9 bytes, the tag holds 5 after its header";
    // Unsynchronised: sizes count the bytes as they are once FF 00 is FF.
    QTest::newRow("unsynchronised 2.3, frame past the tag")
        << tag(3, QByteArray("TIT2") + plain(9) + QByteArray(2, '\0') + hex("01 FF00FE 7801"), 0, 0x80) + kAudio
        << "frame TIT2 at byte 10 declares 9 bytes, the tag holds 5 after its header";

    // Byte 7 of the header is 0x80, so the tag's size cannot be read and the check fails before
    // looking at any frame.
    QTest::newRow("tag size no syncsafe number")
        << QByteArray("ID3\x03\0\0\0\x80\0\0", 10) + title + kAudio << "the tag's size is no syncsafe number";
    // Flag 0x40 marks an extended header; its 2.3 size, 500, excludes its own four bytes, while
    // the body is only 4 + 6 + 15 = 25 bytes.
    QTest::newRow("extended header past the tag")
        << tag(3, plain(500) + QByteArray(6, '\0') + title, 0, 0x40) + kAudio
        << "the extended header does not fit in the tag's 25 bytes";
    // In 2.4 the extended header's size counts itself, and 4 is too short for one; the body is 4 +
    // 15 = 19 bytes.
    QTest::newRow("2.4 extended header too short to be one")
        << tag(4, syncsafe(4) + title4, 0, 0x40) + kAudio << "the extended header does not fit in the tag's 19 bytes";

    // Tags other programs wrote are sound.
    for (const char *file : {"v22.mp3", "v23_extended.mp3", "v23_eyed3_utf16.mp3", "v23_id3v2.mp3", "v23_unsync.mp3",
                             "v24_comment_ids.mp3", "v24_extended.mp3", "v24_eyed3_utf16.mp3", "v24_mid3v2_utf8.mp3",
                             "v24_plain_sizes.mp3", "no_tag.mp3"})
        QTest::addRow("%s", file) << readFile(fixture(QString::fromLatin1(file))) << "";
}

// What the getters read leniently, a check reads strictly: any frame that
// claims more than the tag holds, however its size was written, makes the
// tag damaged, and the reason says where.
void TestMp3Header::checkFrames()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, fault);

    Mp3Header header;
    QVERIFY(header.loadHeader(data));
    // reason starts as a marker, so the comparison also shows a sound check clears it to empty;
    // nullptr must give the same result without a reason being written.
    QString reason = QStringLiteral("not set");
    QCOMPARE(header.checkFrames(&reason), fault.isEmpty());
    QCOMPARE(reason, fault);
    QCOMPARE(header.checkFrames(nullptr), fault.isEmpty());
}

void TestMp3Header::paddingAndExtendedHeader()
{
    // Version 2.3: extended header of 6 bytes after its size field.
    const QByteArray extended = plain(6) + QByteArray(6, '\0');
    Mp3Header header;
    // Under flag 0x40 the 2.3 size 6 excludes its four-byte field, so frames begin at 10 + 4 + 6 =
    // 20.
    QVERIFY(header.loadHeader(tag(3, extended + frame("TIT2", latin("Estesa")), 20, 0x40) + kAudio));
    QCOMPARE(header.firstFramePos, 20);
    QCOMPARE(header.title(), QStringLiteral("Estesa"));
    header.setArtist(QStringLiteral("Rossi"));
    // The new artist goes after the extended header and before TIT2, and the 20 padding bytes are
    // kept.
    QCOMPARE(header.tagData, tag(3, extended + frame("TPE1", latin("Rossi")) + frame("TIT2", latin("Estesa")), 20, 0x40));

    // Version 2.4: the size counts itself.
    const QByteArray extended4 = syncsafe(6) + hex("0100");
    Mp3Header v4;
    // The 2.4 size 6 includes its own bytes, so frames begin at 10 + 6 = 16; the title uses
    // encoding 3, UTF-8.
    QVERIFY(v4.loadHeader(tag(4, extended4 + frame("TIT2", "\x03Pi\xC3\xB9", 4), 10, 0x40) + kAudio));
    QCOMPARE(v4.firstFramePos, 16);
    QCOMPARE(v4.title(), QStringLiteral("Pi\u00F9"));

    // An extended header that claims more than the tag: read nothing, edit nothing.
    Mp3Header bad;
    // The extended header claims 500 bytes in a body of 10: the load succeeds, but nothing is read
    // and nothing can be edited.
    QVERIFY(bad.loadHeader(tag(3, plain(500) + QByteArray(6, '\0'), 0, 0x40) + kAudio));
    QVERIFY(!bad.isEditable());
    QVERIFY(!bad.hasTitle());
}

void TestMp3Header::readOnlyTags_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("title");

    // A 2.2 frame: three-byte id, three-byte size, no flags.
    auto frame22 = [](const char *id, const QByteArray &data) {
        return QByteArray(id) + plain(quint32(data.size())).mid(1) + data;
    };
    QTest::newRow("version 2.2") << tag(2, frame22("TT2", latin("Vecchio")) + frame22("TP1", latin("Rossi")), 6) + kAudio
                                 << QStringLiteral("Vecchio");
    // Unsynchronised: FF FE of the byte order mark stored as FF 00 FE.
    QTest::newRow("unsynchronised 2.3")
        << tag(3, QByteArray("TIT2") + plain(9) + QByteArray(2, '\0') + hex("01 FF00FE 780179 0000"), 2, 0x80) + kAudio
        << QStringLiteral("\u0178y");
    // An unknown major version 5 loads but reads no title.
    QTest::newRow("version 2.5") << tag(5, frame("TIT2", latin("Futuro"))) + kAudio << QString();
}

void TestMp3Header::readOnlyTags()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, title);

    Mp3Header header;
    QVERIFY(header.loadHeader(data));
    // Each row is read-only, so every setter, removal and insertion below must leave stream() as
    // it was, and insert and remove return 0.
    QVERIFY(!header.isEditable());
    QCOMPARE(header.title(), title);
    const QByteArray before = header.stream();
    header.setTitle(QStringLiteral("Nuovo"));
    header.setArtist(QString());
    header.setLength(100);
    header.setUserBpm(90);
    header.setDorvikEditParam();
    QCOMPARE(header.removeId3Frame(QStringLiteral("TIT2")), 0);
    QByteArray content("x");
    QCOMPARE(header.insertId3Frame(content, QStringLiteral("TIT2"), 10), 0);
    QCOMPARE(header.stream(), before);
    QCOMPARE(header.title(), title);
}

void TestMp3Header::independentTags_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("editable");

    QTest::newRow("id3v2: 2.3, padding") << "v23_id3v2.mp3" << true;
    QTest::newRow("eyeD3: 2.3, utf-16") << "v23_eyed3_utf16.mp3" << true;
    QTest::newRow("mid3v2: 2.4, utf-8") << "v24_mid3v2_utf8.mp3" << true;
    QTest::newRow("eyeD3: 2.4, utf-16") << "v24_eyed3_utf16.mp3" << true;
    QTest::newRow("mid3v2: comment holding frame ids") << "v24_comment_ids.mp3" << true;
    QTest::newRow("extended header 2.3") << "v23_extended.mp3" << true;
    QTest::newRow("extended header 2.4") << "v24_extended.mp3" << true;
    QTest::newRow("plain sizes in 2.4") << "v24_plain_sizes.mp3" << true;
    QTest::newRow("version 2.2") << "v22.mp3" << false;
    QTest::newRow("unsynchronised") << "v23_unsync.mp3" << false;
}

// Tags written by other programs: we read what mutagen reads, and after our
// edits mutagen reads back our texts while every other frame stays as it was.
void TestMp3Header::independentTags()
{
    QFETCH(QString, file);
    QFETCH(bool, editable);

    // Skips rather than fails where python3 or mutagen is missing.
    if (!mutagenAvailable())
        QSKIP("needs python3-mutagen");

    const QByteArray data = readFile(fixture(file));
    QVERIFY(!data.isEmpty());
    Mp3Header header;
    QVERIFY(header.loadHeader(data));
    QCOMPARE(header.isEditable(), editable);

    const QMap<QString, QString> theirs = mutagenFrames(fixture(file));
    // For each frame id, our getter's value and whether our has-method saw the frame, taken before
    // any edit.
    const struct
    {
        const char *id;
        QString ours;
        bool present;
    } reads[] = {
        {"TIT2", header.title(), header.hasTitle()},   {"TPE1", header.artist(), header.hasArtist()},
        {"TCON", header.genre(), header.hasGenre()},   {"TCOM", header.author(), header.hasAuthor()},
        {"TKEY", header.key(), header.hasKey()},       {"TLEN", QString::number(header.length()), header.hasLength()},
        {"TBPM", QString::number(header.userBpm()), header.hasUserBpm()},
    };
    for (const auto &read : reads) {
        const QString id = QString::fromLatin1(read.id);
        // Presence must agree with mutagen both ways.
        QCOMPARE(read.present, theirs.contains(id));
        if (!read.present)
            continue;
        QString expected = theirs.value(id).trimmed();
        // mutagen gives TLEN as written, in milliseconds, and length() is whole seconds, so the
        // expected value is divided by 1000, dropping the remainder.
        if (id == QLatin1String("TLEN"))
            expected = QString::number(expected.toInt() / 1000);
        QVERIFY2(read.ours == expected, qPrintable(id + QStringLiteral(": ") + read.ours + QStringLiteral(" != ") + expected));
    }
    // isQtrax must match a case-insensitive search for Q-TRAX in mutagen's TCOP text; a missing
    // TCOP counts as no match.
    QCOMPARE(header.isQtrax(), theirs.value(QStringLiteral("TCOP")).toUpper().contains(QLatin1String("Q-TRAX")));
    if (!editable)
        return;

    // Edit, write the file as the library's save does, and read it back.
    const auto framesBefore = rawFrames(header);
    const int paddingBefore = padding(header);
    header.setTitle(QStringLiteral("Titolo \u00E8 nuovo"));
    header.setArtist(QStringLiteral("Ana"));
    header.setLength(100);
    // A BPM of 0 removes TBPM, which the read-back below confirms.
    header.setUserBpm(0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("edited.mp3"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The new tag followed by the original bytes from the old audio start, so a change in tag size
    // moves the audio without changing it.
    out.write(header.stream() + data.mid(header.getAudioDataStartPos()));
    out.close();

    const QMap<QString, QString> after = mutagenFrames(path);
    QCOMPARE(after.value(QStringLiteral("TIT2")), QStringLiteral("Titolo \u00E8 nuovo"));
    QCOMPARE(after.value(QStringLiteral("TPE1")), QStringLiteral("Ana"));
    QCOMPARE(after.value(QStringLiteral("TLEN")), QStringLiteral("100000"));
    QVERIFY(!after.contains(QStringLiteral("TBPM")));
    const QStringList edited {"TIT2", "TPE1", "TLEN", "TBPM"};
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
        // Only the first four characters of a mutagen key are matched against the edited ids, so
        // longer keys that begin with an edited id are skipped too.
        if (!edited.contains(it.key().left(4)))
            QCOMPARE(after.value(it.key()), it.value());
    }
    // Untouched frames keep their bytes; padding stays. (The simple walk of
    // this test cannot follow sizes written the wrong way.)
    Mp3Header reread;
    QVERIFY(reread.loadHeader(readFile(path)));
    if (!file.contains(QLatin1String("plain_sizes"))) {
        const auto framesAfter = rawFrames(reread);
        // Every raw frame that was not edited must reappear byte for byte, at any position.
        for (const auto &frame : framesBefore) {
            if (!edited.contains(QString::fromLatin1(frame.first)))
                QVERIFY2(framesAfter.contains(frame), frame.first.constData());
        }
        // The padding length must match the original, so the edits changed the tag's size rather
        // than its padding.
        QCOMPARE(padding(reread), paddingBefore);
    }
    // The audio after the re-read tag must equal the original audio byte for byte.
    QCOMPARE(readFile(path).mid(reread.getAudioDataStartPos()), data.mid(header.getAudioDataStartPos()));
}

void TestMp3Header::compressedFrames_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("title");

    const QByteArray text = latin("Mare");
    // qCompress puts a four-byte expected length before the zlib stream; mid(4) drops it, leaving
    // the bare stream.
    const QByteArray zlib = qCompress(text).mid(4);
    // Version 2.3: the decompressed size leads the frame data.
    const auto v23 = [&](quint32 declared) {
        const QByteArray data = plain(declared) + zlib;
        // Flag bytes 00 80 set compression in 2.3, and the frame size counts the four-byte length
        // plus the stream.
        return tag(3, QByteArray("TIT2") + plain(quint32(data.size())) + hex("0080") + data) + kAudio;
    };
    // Version 2.4: a data length indicator, syncsafe.
    const auto v24 = [&](quint32 declared) {
        const QByteArray data = syncsafe(declared) + zlib;
        // Flag bytes 00 09 set compression and the data length indicator in 2.4.
        return tag(4, QByteArray("TIT2") + syncsafe(quint32(data.size())) + hex("0009") + data) + kAudio;
    };
    QTest::newRow("2.3, true size") << v23(quint32(text.size())) << "Mare";
    // A declared size of 1 is below the 5 bytes of text, yet the text comes out whole.
    QTest::newRow("2.3, size too small: grows as needed") << v23(1) << "Mare";
    // 2 GiB, 4 GiB and the syncsafe maximum 0x0FFFFFFF cannot come from these few bytes, so no
    // title is read.
    QTest::newRow("2.3, claims 2 GiB") << v23(0x7FFFFFFF) << "";
    QTest::newRow("2.3, claims 4 GiB") << v23(0xFFFFFFFF) << "";
    QTest::newRow("2.4, true size") << v24(quint32(text.size())) << "Mare";
    QTest::newRow("2.4, claims 256 MB") << v24(0x0FFFFFFF) << "";
}

// A few bytes of a compressed frame may claim any size: what they can
// really expand to bounds what is allocated, and a lie leaves no text.
void TestMp3Header::compressedFrames()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, title);
    Mp3Header header;
    QVERIFY(header.loadHeader(data));
    QCOMPARE(header.title(), title);
}

// Loading the bytes the object itself holds keeps them.
void TestMp3Header::reloadFromItsOwnBytes()
{
    Mp3Header header;
    QVERIFY(header.loadHeader(tag(3, frame("TIT2", latin("Mare"))) + kAudio));
    // tagData is handed to the same object's loadHeader; it is the tag alone, with no audio after
    // it, and the title still reads back.
    QVERIFY(header.loadHeader(header.tagData));
    QCOMPARE(header.title(), QStringLiteral("Mare"));
    // Fifteen bytes keep the header and only 5 of the 15 bytes the size claims, so loading fails
    // and errorString mentions the claim.
    QVERIFY(!header.loadHeader(tag(3, frame("TIT2", latin("Mare"))).left(15)));
    QVERIFY(header.errorString().contains(QLatin1String("claims")));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestMp3Header)
#include "tst_mp3header.moc"
