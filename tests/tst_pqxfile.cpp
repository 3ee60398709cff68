/*
 * Tests PqxFile, which loads a container of header plus LzHuff-compressed body into its header,
 * midiStream and pq4Extra fields, and writes it back with toBytes. The inputs come from
 * containerFile, which compresses a stored stream and fills in the header's sizes, so each
 * round-trip row can compare the saved bytes with the input. Refusal rows check that a failed load
 * sets an error string and leaves midiStream as it was. The size checks tie maxFileSize to the
 * header size for a magic plus the codec's stream limit.
 */
#include "container/lzhuff.h"
#include "container/pqxfile.h"

#include "common/logcapture.h"
#include "common/midifiles.h"
#include "common/testdata.h"

#include <QtTest>

using MidiFiles::hex;
using MidiFiles::smf;

namespace {

// A container as another program writes it: header, then the stream as it
// is stored, compressed.
QByteArray containerFile(const char *magic, const QByteArray &stored, const char *title = "Sole")
{
    PqxHeader header;
    // The header is zero-filled to the size headerSizeFor gives for this magic, and then its first
    // four bytes are overwritten with the magic.
    header.headerData = QByteArray(PqxHeader::headerSizeFor(magic), '\0');
    header.headerData.replace(0, 4, QByteArray(magic, 4));
    header.setTitle(QString::fromLatin1(title));
    LzHuff codec;
    QByteArray body;
    codec.compress(stored, body);
    // setSize counts the header plus the compressed body, while setOrigSize counts the stream
    // before compression.
    header.setSize(unsigned(header.headerData.size() + body.size()));
    header.setOrigSize(unsigned(stored.size()));
    return header.headerData + body;
}

QByteArray withExtra(const QByteArray &stream, const QByteArray &extra)
{
    QByteArray stored = stream;
    // The extra bytes go 8 bytes past the first "MTrk", after the four-byte tag and the four-byte
    // length, where a PQ4 load is expected to find and strip them.
    stored.insert(int(stored.indexOf("MTrk")) + 8, extra);
    return stored;
}

} // namespace

class TestPqxFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void refused_data();
    void refused();
    void sizes();
    void tooLongToSave();
};

void TestPqxFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("midi");  // the stream without extra bytes
    QTest::addColumn<QByteArray>("extra");

    // This single-track stream built by smf is expected back unchanged from every container type.
    const QByteArray stream = smf(0, {hex("00FF0302 4C61") + MidiFiles::notes()});
    QTest::newRow("PQ3") << containerFile("_PQ3", stream) << stream << QByteArray();
    QTest::newRow("PQ5") << containerFile("_PQ5", stream) << stream << QByteArray();
    QTest::newRow("PQ4, the usual extra bytes")
        << containerFile("_PQ4", withExtra(stream, hex("FF00FF"))) << stream << hex("FF00FF");
    // Whatever they hold, they go back as they came.
    QTest::newRow("PQ4, other extra bytes")
        << containerFile("_PQ4", withExtra(stream, hex("010203"))) << stream << hex("010203");
    // This stream has only a header tag and filler, so a PQ4 load finds no MTrk and takes nothing
    // out.
    const QByteArray noTrack = QByteArray("MThd") + QByteArray(40, 'x');
    QTest::newRow("PQ4 without a track: nothing taken out")
        << containerFile("_PQ4", noTrack) << noTrack << QByteArray();
    // The length 22 is passed because the literal holds zero bytes. The track length field reads
    // 1, and one byte 'A' follows, so the expected stream is the first 22 bytes and 'A' comes out
    // as the extra.
    const QByteArray shortTail = QByteArray("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x01", 22) + 'A';
    QTest::newRow("PQ4 whose track ends early: what is there")
        << containerFile("_PQ4", shortTail) << shortTail.left(22) << QByteArray("A");
}

// A file loads into header, stream and extra bytes, and saves back to the
// very same bytes.
void TestPqxFile::roundTrip()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, midi);
    QFETCH(QByteArray, extra);

    LogCapture quiet;
    PqxFile container;
    QCOMPARE(container.load(file), PqxFile::Loaded);
    QVERIFY(container.errorString().isEmpty());
    QCOMPARE(container.midiStream, midi);
    QCOMPARE(container.pq4Extra, extra);
    QCOMPARE(container.header.title(), QStringLiteral("Sole"));
    QByteArray saved;
    // Saving must rebuild the exact input, so the extra bytes are put back in place and the
    // recompressed body must match the one containerFile made.
    QVERIFY(container.toBytes(&saved));
    QCOMPARE(saved, file);
}

void TestPqxFile::refused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("result");

    // Each row below cuts or alters this valid PQ3 container.
    const QByteArray good = containerFile("_PQ3", TestData::midiLike(5000, 3));
    QTest::newRow("no magic") << QByteArray("MThd") + good.mid(4) << int(PqxFile::HeaderRefused);
    QTest::newRow("header cut short") << good.left(300) << int(PqxFile::HeaderRefused);
    // This file is 704 bytes in all, short of the 1024-byte PQ5 header that maxFileSize implies,
    // so it is refused at the header stage.
    QTest::newRow("PQ5 magic on a 512-byte header") << QByteArray("_PQ5") + good.mid(4, 700) << int(PqxFile::HeaderRefused);
    // Exactly the 512-byte header passes the header check, so the failure is reported for the
    // body.
    QTest::newRow("no body") << good.left(512) << int(PqxFile::BodyRefused);
    QTest::newRow("body cut short") << good.left(good.size() - 10) << int(PqxFile::BodyRefused);
}

void TestPqxFile::refused()
{
    QFETCH(QByteArray, file);
    QFETCH(int, result);

    LogCapture quiet;
    PqxFile container;
    // This is a marker value, since a refused load must not overwrite midiStream.
    container.midiStream = "kept";
    QCOMPARE(int(container.load(file)), result);
    QVERIFY(!container.errorString().isEmpty());
    QCOMPARE(container.midiStream, QByteArray("kept"));
}

void TestPqxFile::sizes()
{
    QVERIFY(PqxFile::isContainer("_PQ3 and more"));
    QVERIFY(!PqxFile::isContainer("_PQ"));
    QVERIFY(!PqxFile::isContainer("MThd"));
    // maxFileSize is the header size for the magic plus the largest compressed stream, and an
    // unrecognised magic gives 0.
    QCOMPARE(PqxFile::maxFileSize("_PQ4"), 512 + LzHuff::MaxStreamSize);
    QCOMPARE(PqxFile::maxFileSize("_PQ5"), 1024 + LzHuff::MaxStreamSize);
    QCOMPARE(PqxFile::maxFileSize("ID3\x03"), 0);
    // Random bytes are the worst case for the codec: still far inside.
    LogCapture quiet;
    QByteArray stream;
    LzHuff codec;
    codec.compress(TestData::random(int(LzHuff::MaxTextSize), 8), stream);
    // The check demands that the compressed output stay under a third of MaxStreamSize.
    QVERIFY(stream.size() < LzHuff::MaxStreamSize / 3);
}

void TestPqxFile::tooLongToSave()
{
    LogCapture quiet;
    PqxFile container;
    QCOMPARE(container.load(containerFile("_PQ3", smf(0, {MidiFiles::notes()}))), PqxFile::Loaded);
    // Appending MaxTextSize bytes pushes the stream past the text limit, whatever its earlier
    // length.
    container.midiStream += QByteArray(int(LzHuff::MaxTextSize), 'x');
    // A refused save must leave the caller's buffer as it was.
    QByteArray saved("untouched");
    QVERIFY(!container.toBytes(&saved));
    QCOMPARE(saved, QByteArray("untouched"));
    QVERIFY(container.errorString().contains(QLatin1String("longer than a container holds")));
}

QTEST_GUILESS_MAIN(TestPqxFile)
#include "tst_pqxfile.moc"
