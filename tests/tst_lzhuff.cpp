/*
 * Tests LzHuff's compress and expand against fixed streams, pinned sizes and MD5 sums of large
 * streams, round trips over many sizes and kinds of data, and damaged or cut streams. Every stream
 * starts with four bytes of declared length, least significant first, followed by the code bits.
 * Each test makes a fresh codec, or reuses one on purpose. A LogCapture held alive collects the
 * codec's log lines, so tests can either compare them or keep them out of the output. compressed()
 * builds the streams and declaring() rewrites their length, and most data rows are built from
 * these two helpers.
 */
#include "container/lzhuff.h"

#include "common/logcapture.h"
#include "common/testdata.h"

#include <QCryptographicHash>
#include <QtTest>

namespace {

QByteArray hex(const char *text)
{
    // QByteArray::fromHex skips characters that are not hex digits, so the spaces in the vectors
    // only group bytes and add nothing to the stream.
    return QByteArray::fromHex(QByteArray(text));
}

// The rule line of 69 '=' that frames the size warning, once before it and once after the size
// line.
const QString kRule(69, QLatin1Char('='));

QStringList refusedLines(const QString &size)
{
    // The size is the text the codec prints. For streams shorter than four bytes this is a 64-bit
    // value, as the "empty stream", "three bytes" and "one byte" rows show.
    return {kRule, QStringLiteral("WARNING: skipping file, compressed stream corrupted/wrong size !!!"),
            QStringLiteral("Text size: ") + size, kRule, QStringLiteral("Expand: ERROR")};
}

QByteArray compressed(const QByteArray &input)
{
    // Held only for the call, so the "Compress:" line it logs never reaches the test output or the
    // captures of the calling test.
    LogCapture quiet;
    LzHuff codec;
    QByteArray stream;
    codec.compress(input, stream);
    return stream;
}

// The same bits declaring another length.
QByteArray declaring(QByteArray stream, quint32 length)
{
    // Writes the length least significant byte first. For example, 777 = 0x309 becomes 09 03 00
    // 00, and every bit after byte 3 stays as it was.
    for (int k = 0; k < 4; ++k)
        stream[k] = char((length >> (8 * k)) & 0xFF);
    return stream;
}

// Every period from 1 to 40 bytes in turn, so that matches come from every
// distance the decoder copies differently.
QByteArray shortPeriods()
{
    QByteArray data;
    // Forty blocks of 100 bytes each, so 4000 bytes in all, each block repeating its pattern.
    for (int period = 1; period <= 40; ++period) {
        QByteArray pattern;
        for (int i = 0; i < period; ++i)
            pattern.append(char('a' + (i * 7 + period) % 26));
        for (int i = 0; i < 100; ++i)
            data.append(pattern.at(i % period));
    }
    return data;
}

} // namespace

class TestLzHuff : public QObject
{
    Q_OBJECT

private slots:
    void expandVectors_data();
    void expandVectors();
    void compressVectors_data();
    void compressVectors();
    void streamsStayTheSame_data();
    void streamsStayTheSame();
    void freshTreeCodeLengths_data();
    void freshTreeCodeLengths();
    void roundTrip_data();
    void roundTrip();
    void streamsTheDecoderRefuses_data();
    void streamsTheDecoderRefuses();
    void largestLengthIsAccepted();
    void damagedStreamsAreRefused_data();
    void damagedStreamsAreRefused();
    void everyCutIsRefused_data();
    void everyCutIsRefused();
    void objectsAreReusable();
    void debugLines();
};

void TestLzHuff::expandVectors_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("expanded");

    QTest::newRow("three literals") << hex("03000000 2B2C2D") << QByteArray("abc");
    QTest::newRow("one match into the pre-filled spaces") << hex("1D000000 E40E00") << QByteArray(29, ' ');
    // The last match reaches past the declared length: only the declared bytes count.
    QTest::newRow("match cut at the declared length") << hex("05000000 E40E00") << QByteArray(5, ' ');
    QTest::newRow("literal then match of 29 at position 0")
        << compressed(QByteArray(30, 'x')) << QByteArray(30, 'x');
    // Position 4095 reaches 4096 bytes back, all of it before the text.
    QTest::newRow("match from the farthest position") << hex("1D000000 E4FFFC") << QByteArray(29, ' ');
    // Seed 9 keeps the song the same on every run; one stream serves all the declared-length rows
    // that follow.
    const QByteArray song = TestData::midiLike(20000, 9);
    const QByteArray songStream = compressed(song);
    // A stream that declares fewer bytes than its bits hold gives just those.
    for (int length : {1, 2, 29, 100, 777, 4097, 19999})
        QTest::addRow("stream of 20000 bytes declaring %d", length) << declaring(songStream, quint32(length)) << song.left(length);
    // Expand stops at the declared length, so 100 trailing 0xFF bytes change nothing.
    QTest::newRow("stream with bytes after its bits") << songStream + QByteArray(100, '\xFF') << song;
}

void TestLzHuff::expandVectors()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, expanded);

    LogCapture log;
    LzHuff codec;
    // Starts non-empty, so the comparison proves expand replaces the output rather than appending
    // to it.
    QByteArray out("stale");
    QVERIFY(codec.expand(stream, out));
    QCOMPARE(out, expanded);
}

void TestLzHuff::compressVectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("stream");

    // Even empty input writes the four length bytes; the "compress of nothing" row shows that
    // expand refuses this stream.
    QTest::newRow("empty input") << QByteArray() << hex("00000000");
    QTest::newRow("one byte, 8-bit code") << QByteArray("A") << hex("01000000 0B");
    QTest::newRow("three literals") << QByteArray("abc") << hex("03000000 2B2C2D");
    QTest::newRow("29 spaces, one match at position 28") << QByteArray(29, ' ') << hex("1D000000 E40E00");
}

void TestLzHuff::compressVectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, stream);
    QCOMPARE(compressed(input), stream);
}

void TestLzHuff::streamsStayTheSame_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("streamSize");
    QTest::addColumn<QByteArray>("md5");

    // Streams must stay bit-exact for other readers and writers of the format;
    // these pin the match choices (longest, then nearest) on larger inputs.
    QTest::newRow("midi-like 500000") << TestData::midiLike(500000) << 137207
                                      << QByteArray("bd33bf9942afcfec5435c077fcdf7cf7");
    QTest::newRow("random 300000") << TestData::random(300000) << 300244
                                   << QByteArray("34c0327042286edcaf794113db08dd3d");
    QTest::newRow("repetitive 400000") << TestData::repetitive(400000) << 19303
                                       << QByteArray("a69f5204f09d620a6ad6dfbafa8a2f5d");
}

void TestLzHuff::streamsStayTheSame()
{
    QFETCH(QByteArray, input);
    QFETCH(int, streamSize);
    QFETCH(QByteArray, md5);

    const QByteArray stream = compressed(input);
    QCOMPARE(int(stream.size()), streamSize);
    // toHex gives lowercase digits, which match the literals.
    QCOMPARE(QCryptographicHash::hash(stream, QCryptographicHash::Md5).toHex(), md5);
}

void TestLzHuff::freshTreeCodeLengths_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("streamSize");

    // 9-bit codes need a second byte, 8-bit codes fill exactly one.
    QTest::newRow("symbol 0 has 9 bits") << 0 << 6;
    QTest::newRow("symbol 53 has 9 bits") << 53 << 6;
    QTest::newRow("symbol 54 has 8 bits") << 54 << 5;
    QTest::newRow("symbol 255 has 8 bits") << 255 << 5;
}

void TestLzHuff::freshTreeCodeLengths()
{
    QFETCH(int, byte);
    QFETCH(int, streamSize);

    // One byte of input gives four length bytes plus a single code. A 5-byte stream means the code
    // fit in one byte; a 6-byte stream means it spilled into a second.
    const QByteArray input(1, char(byte));
    const QByteArray stream = compressed(input);
    QCOMPARE(int(stream.size()), streamSize);

    LogCapture quiet;
    LzHuff codec;
    QByteArray out;
    QVERIFY(codec.expand(stream, out));
    QCOMPARE(out, input);
}

void TestLzHuff::roundTrip_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("expectedStreamSize"); // -1: not checked

    // The sizes sit on either side of 29, 58 and 4096, values the expand vectors tie to match
    // length and to the farthest match position.
    const int sizes[] = {1, 2, 3, 28, 29, 30, 31, 57, 58, 100, 4066, 4067, 4095, 4096, 4097, 8192, 65536, 500000};
    for (int size : sizes) {
        // The size doubles as the seed, so each row gets its own data.
        QTest::addRow("random, %d bytes", size) << TestData::random(size, quint64(size)) << -1;
        QTest::addRow("repetitive, %d bytes", size) << TestData::repetitive(size, quint64(size)) << -1;
        QTest::addRow("midi-like, %d bytes", size) << TestData::midiLike(size, quint64(size)) << -1;
    }
    QTest::newRow("1000 bytes 78 in 66 bytes") << QByteArray(1000, 'x') << 66;
    QTest::newRow("500000 zero bytes") << QByteArray(500000, '\0') << -1;
    QTest::newRow("short periods") << shortPeriods() << -1;
    QTest::newRow("short periods after 4000 bytes") << TestData::random(4000, 15) + shortPeriods() << -1;
    QTest::newRow("all byte values") << [] {
        QByteArray all;
        // Because 37 is odd, i*37 hits every byte value in each run of 256, and i>>8 shifts each
        // of the 8 runs. For example, i=1 gives 37, and i=256 gives 9473, which truncates to 1.
        for (int i = 0; i < 256 * 8; ++i)
            all.append(char(i * 37 + (i >> 8)));
        return all;
    }() << -1;
}

void TestLzHuff::roundTrip()
{
    QFETCH(QByteArray, input);
    QFETCH(int, expectedStreamSize);

    const QByteArray stream = compressed(input);
    if (expectedStreamSize >= 0)
        QCOMPARE(int(stream.size()), expectedStreamSize);
    // The replace call swaps in the whole prefix, so this compares the first four stream bytes
    // with the input size. For example, 4097 = 0x1001 becomes 01 10 00 00.
    QCOMPARE(stream.left(4), hex("00000000").replace(0, 4, [&] {
        QByteArray prefix(4, '\0');
        for (int k = 0; k < 4; ++k)
            prefix[k] = char((input.size() >> (8 * k)) & 0xFF);
        return prefix;
    }()));

    LogCapture quiet;
    LzHuff codec;
    QByteArray out;
    QVERIFY(codec.expand(stream, out));
    QCOMPARE(out.size(), input.size());
    // QVERIFY rather than QCOMPARE, so a mismatch on inputs up to 500000 bytes is not printed in
    // full.
    QVERIFY(out == input);
}

void TestLzHuff::streamsTheDecoderRefuses_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("lines");

    // A declared length of 0 fails with only the error line, not the size warning, whatever bits
    // follow.
    QTest::newRow("length 0") << hex("00000000") << QStringList {QStringLiteral("Expand: ERROR")};
    QTest::newRow("length 0 with bits") << hex("00000000 FFFF") << QStringList {QStringLiteral("Expand: ERROR")};
    QTest::newRow("compress of nothing") << compressed(QByteArray()) << QStringList {QStringLiteral("Expand: ERROR")};
    // 500001 gets the size warning while 500000 is accepted by largestLengthIsAccepted, which puts
    // the cap at exactly 500000.
    QTest::newRow("length 500001") << hex("21A10700") << refusedLines(QStringLiteral("500001"));
    QTest::newRow("compress of 500001 bytes")
        << compressed(TestData::midiLike(500001)) << refusedLines(QStringLiteral("500001"));
    QTest::newRow("length FFFFFFFF") << hex("FFFFFFFF") << refusedLines(QStringLiteral("4294967295"));
    QTest::newRow("empty stream") << QByteArray() << refusedLines(QStringLiteral("18446744073709551615"));
    // A missing byte k contributes all ones from bit 8k up.
    QTest::newRow("three bytes") << hex("030000") << refusedLines(QStringLiteral("18446744073692774403"));
    // Byte 0x05 plus ones from bit 8 upward gives 2^64 − 256 + 5.
    QTest::newRow("one byte") << hex("05") << refusedLines(QStringLiteral("18446744073709551365"));
    // Zero bits past the end would decode as symbol 54 ('6'), then a match.
    QTest::newRow("no bits after the length") << hex("05000000") << QStringList {QStringLiteral("Expand: ERROR")};
    // A declared length within the cap but with no bits after it fails while decoding, not at the
    // size check.
    QTest::newRow("500000 bytes from no bits") << hex("20A10700") << QStringList {QStringLiteral("Expand: ERROR")};
}

void TestLzHuff::streamsTheDecoderRefuses()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, lines);

    LogCapture log;
    LzHuff codec;
    // Starts stale, so the check below proves a refusal clears the output.
    QByteArray out("stale");
    QVERIFY(!codec.expand(stream, out));
    QVERIFY(out.isEmpty());
    QCOMPARE(log.lines(), lines);
}

void TestLzHuff::largestLengthIsAccepted()
{
    const QByteArray input = TestData::midiLike(500000, 11);
    LogCapture log;
    LzHuff codec;
    QByteArray out;
    QVERIFY(codec.expand(compressed(input), out));
    QVERIFY(out == input);
}

void TestLzHuff::damagedStreamsAreRefused_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("declared");
    QTest::addColumn<bool>("mayDecode");

    // A cut anywhere takes bits that some symbol needs.
    const QByteArray good = compressed(TestData::midiLike(20000, 9));
    // The cuts fall just after the length bytes, at two fixed points, at a twenty-fifth of the
    // stream, and one byte short of the end.
    for (int cut : {5, 6, 100, 1000, int(good.size()) / 25, int(good.size()) - 1})
        QTest::addRow("valid stream cut to %d bytes", cut) << good.left(cut) << 20000 << false;
    // Random bits decode to something or run out; either way never more
    // than they declare.
    for (quint64 seed = 1; seed <= 6; ++seed) {
        QByteArray noise = TestData::random(300, seed);
        // seed*83000 runs from 83000 to 498000, all within the cap, so any refusal has to come
        // from the bits and not from the size check.
        const quint32 declared = quint32(seed * 83000);
        for (int k = 0; k < 4; ++k)
            noise[k] = char((declared >> (8 * k)) & 0xFF);
        QTest::addRow("random bits declaring %u bytes", declared) << noise << int(declared) << false;
    }
    // The length byte is set to size with the other three zero, followed by 64 random bytes, which
    // can be enough bits to fill 40 bytes.
    for (int size : {3, 29, 40})
        QTest::addRow("random bits declaring %d bytes", size)
            << hex("00000000").replace(0, 1, QByteArray(1, char(size))) + TestData::random(64, quint64(size))
            << size << true;
    QByteArray flipped = good;
    // Flips bit 4 of byte 200. The stream may still decode to other content, but only at the
    // declared size.
    flipped[200] = char(flipped.at(200) ^ 0x10);
    QTest::newRow("one flipped bit") << flipped << 20000 << true;
    // The padding of the last byte may hold a short code or two, no more.
    QTest::newRow("valid stream declaring one byte more") << declaring(good, 20001) << 20001 << true;
    for (quint32 more : {100u, 5000u, 480000u})
        QTest::addRow("valid stream declaring %u bytes more", more) << declaring(good, 20000 + more) << int(20000 + more) << false;
    // Bits that only ever take one side of the tree, from the first byte on.
    QTest::newRow("all ones declaring 100000") << hex("A0860100") + QByteArray(3000, '\xFF') << 100000 << true;
    QTest::newRow("all zeros declaring 100000") << hex("A0860100") + QByteArray(3000, '\0') << 100000 << true;
}

void TestLzHuff::damagedStreamsAreRefused()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, declared);
    QFETCH(bool, mayDecode);

    LogCapture quiet;
    LzHuff codec;
    QByteArray out("stale");
    // Either outcome is checked: success means exactly the declared size and no error string, and
    // failure means empty output and a message.
    if (codec.expand(stream, out)) {
        QVERIFY(mayDecode);
        QCOMPARE(out.size(), declared);
        QVERIFY(codec.errorString().isEmpty());
    } else {
        QVERIFY(out.isEmpty());
        QVERIFY(!codec.errorString().isEmpty());
    }
}

void TestLzHuff::everyCutIsRefused_data()
{
    QTest::addColumn<QByteArray>("input");

    QTest::newRow("midi-like 3000") << TestData::midiLike(3000, 12);
    QTest::newRow("repetitive 6000") << TestData::repetitive(6000, 13);
    QTest::newRow("random 1500") << TestData::random(1500, 14);
    QTest::newRow("20000 zero bytes") << QByteArray(20000, '\0');
    QTest::newRow("short periods") << shortPeriods();
}

void TestLzHuff::everyCutIsRefused()
{
    QFETCH(QByteArray, input);

    const QByteArray stream = compressed(input);
    LogCapture quiet;
    LzHuff codec;
    QByteArray out;
    // Tries every prefix from empty up to one byte short, reusing one codec and one output buffer
    // throughout.
    for (int cut = 0; cut < stream.size(); ++cut) {
        if (codec.expand(stream.left(cut), out))
            QFAIL(qPrintable(QStringLiteral("a stream cut to %1 of %2 bytes expanded").arg(cut).arg(stream.size())));
        if (!out.isEmpty())
            QFAIL(qPrintable(QStringLiteral("a stream cut to %1 bytes left output").arg(cut)));
    }
    // After all those refusals, the same codec still expands the whole stream correctly.
    QVERIFY(codec.expand(stream, out));
    QVERIFY(out == input);
}

void TestLzHuff::objectsAreReusable()
{
    const QByteArray first = TestData::midiLike(50000, 4);
    const QByteArray second = TestData::random(3000, 5);
    const QByteArray firstStream = compressed(first);

    LogCapture quiet;
    LzHuff codec;
    QByteArray stream;
    codec.compress(second, stream);
    // Compressing other data first into the same buffer must not change the second result, and the
    // output replaces what was there.
    codec.compress(first, stream);
    QCOMPARE(stream, firstStream);

    QByteArray out;
    QVERIFY(codec.expand(firstStream, out));
    QVERIFY(out == first);
    // A refused expand between two good ones must not affect the next good one.
    QVERIFY(!codec.expand(hex("00000000"), out));
    QVERIFY(codec.expand(firstStream, out));
    QVERIFY(out == first);
}

void TestLzHuff::debugLines()
{
    LogCapture log;
    LzHuff codec;
    QByteArray stream;
    codec.compress(QByteArray("abc"), stream);
    QByteArray out;
    QVERIFY(codec.expand(stream, out));
    // Three input bytes give seven stream bytes: four of length and three literal codes, as in the
    // "three literals" vector.
    QCOMPARE(log.lines(), (QStringList {QStringLiteral("Compress: 3 --> 7"), QStringLiteral("Expand: 7 --> 3")}));
}

QTEST_GUILESS_MAIN(TestLzHuff)
#include "tst_lzhuff.moc"
