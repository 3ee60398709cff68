/*
 * Tests PqxHeader, which holds a container header as raw bytes in headerData and reads and writes
 * fixed fields at set offsets in it. loadHeader takes a buffer only when its magic names a known
 * type and the buffer is at least that type's header size. A refusal empties the buffer; with a
 * recognised magic it keeps the previous type, and with any other data the type becomes 0. Text
 * fields decode as UTF-8 up to the first zero and are trimmed, setters cut at whole characters and
 * zero-pad, and number fields are little-endian. Getters on a short buffer give zero or empty, and
 * setters lengthen it just to the end of their field.
 */
#include "container/pqxheader.h"

#include <QtTest>

namespace {

// Returns a zero-filled buffer of size bytes that begins with the four-byte magic.
QByteArray block(const char *magic, int size)
{
    QByteArray data(size, '\0');
    data.replace(0, 4, QByteArray(magic, 4));
    return data;
}

// A header with text bytes placed at a given offset.
QByteArray withField(int offset, const QByteArray &bytes, int size = 512)
{
    QByteArray data = block("_PQ3", size);
    data.replace(offset, bytes.size(), bytes);
    return data;
}

QString repeated(const QString &piece, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace

class TestPqxHeader : public QObject
{
    Q_OBJECT

private slots:
    void newObjectIsEmpty();
    void loadHeader_data();
    void loadHeader();
    void reloadFromItsOwnBytes();
    void titleDecoding_data();
    void titleDecoding();
    void gettersReadTheirOwnField_data();
    void gettersReadTheirOwnField();
    void setTitle_data();
    void setTitle();
    void settersTouchOnlyTheirField();
    void tempo_data();
    void tempo();
    void numberFieldBytes();
    void setFlagKeepsOtherBits();
    void settersLengthenShortBuffer_data();
    void settersLengthenShortBuffer();
    void gettersOnShortBuffer();
};

void TestPqxHeader::newObjectIsEmpty()
{
    PqxHeader header;
    QVERIFY(header.header().isEmpty());
    QCOMPARE(header.fileType(), 0);
    QCOMPARE(header.title(), QString());
    QCOMPARE(header.tempo(), 0);
    QCOMPARE(int(header.flags()), 0);
}

void TestPqxHeader::loadHeader_data()
{
    QTest::addColumn<QByteArray>("before"); // loaded first, to see what a failure keeps
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("bufferSize");

    const QByteArray pq4 = block("_PQ4", 512);
    QTest::newRow("pq3 of 512 bytes") << QByteArray() << block("_PQ3", 512) << true << 3 << 512;
    QTest::newRow("pq4 of 512 bytes") << QByteArray() << block("_PQ4", 512) << true << 4 << 512;
    QTest::newRow("pq5 of 1024 bytes") << QByteArray() << block("_PQ5", 1024) << true << 5 << 1024;
    // A buffer longer than the header is kept whole rather than cut to the header size.
    QTest::newRow("whole file loads whole") << QByteArray() << block("_PQ3", 3000) << true << 3 << 3000;
    // This buffer is one byte short of the PQ3 header. The PQ4 type loaded before survives, but
    // the buffer size reads 0 afterwards.
    QTest::newRow("pq3 of 511 bytes is refused, type kept") << pq4 << block("_PQ3", 511) << false << 4 << 0;
    QTest::newRow("pq5 of 512 bytes is refused, type kept") << pq4 << block("_PQ5", 512) << false << 4 << 0;
    QTest::newRow("magic only is refused") << pq4 << QByteArray("_PQ4") << false << 4 << 0;
    // Magic matching is case-sensitive, so a lower-case magic is not a known type.
    QTest::newRow("lower case magic sets unknown") << pq4 << block("_pq3", 512) << false << 0 << 0;
    QTest::newRow("midi file sets unknown") << pq4 << block("MThd", 512) << false << 0 << 0;
    QTest::newRow("three bytes set unknown") << pq4 << QByteArray("_PQ") << false << 0 << 0;
    QTest::newRow("empty data sets unknown") << pq4 << QByteArray() << false << 0 << 0;
}

void TestPqxHeader::loadHeader()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, data);
    QFETCH(bool, loaded);
    QFETCH(int, type);
    QFETCH(int, bufferSize);

    PqxHeader header;
    // Rows with an empty before column start from a fresh object, whose type is already 0.
    if (!before.isEmpty())
        QVERIFY(header.loadHeader(before));
    QCOMPARE(header.loadHeader(data), loaded);
    QCOMPARE(header.fileType(), type);
    QCOMPARE(int(header.header().size()), bufferSize);
    // On success, the kept buffer is the input byte for byte.
    if (loaded)
        QCOMPARE(header.header(), data);
}

void TestPqxHeader::titleDecoding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("title");

    const QByteArray full(32, 'T');
    // The title spans offsets 122 to 153. Thirty-two bytes with no zero read whole, and the text
    // placed next at 154 is not pulled in.
    QTest::newRow("32 ascii bytes, no terminator") << withField(122, full + "AUTHOR") << QString(32, QLatin1Char('T'));
    QTest::newRow("spaces, word, zeros") << withField(122, "  Sole") << QStringLiteral("Sole");
    QTest::newRow("spaces only read as empty") << withField(122, QByteArray(32, ' ')) << QString();
    // withField with no bytes leaves the title field all zero.
    QTest::newRow("zero bytes only read as empty") << withField(122, QByteArray()) << QString();
    QTest::newRow("text after the first zero is ignored") << withField(122, QByteArray("Sole\0Luna", 9)) << QStringLiteral("Sole");
    // A lone 0xE8 is not valid UTF-8, so decoding yields U+FFFD.
    QTest::newRow("lone 0xE8 is a replacement character") << withField(122, "\xE8") << QString(QChar(0xFFFD));
    QTest::newRow("utf-8 letters") << withField(122, "Citt\xC3\xA0") << QStringLiteral("Citt\u00E0");
    QTest::newRow("tab, newline and no-break space trimmed")
        << withField(122, "\t\xC2\xA0Mare\n") << QStringLiteral("Mare");
    // Only three bytes of the field exist, and the getter returns what is there instead of
    // failing.
    QTest::newRow("buffer ending inside the field") << QByteArray(122, '\0') + "Sol" << QStringLiteral("Sol");
    // The buffer ends at 100, before offset 122, so the title is empty.
    QTest::newRow("buffer ending before the field") << QByteArray(100, 'x') << QString();
}

void TestPqxHeader::titleDecoding()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, title);

    PqxHeader header;
    header.headerData = data; // as the renamer does, without loading
    QCOMPARE(header.title(), title);
    // hasTitle must agree with whether the decoded title is non-empty.
    QCOMPARE(header.hasTitle(), !title.isEmpty());
}

void TestPqxHeader::gettersReadTheirOwnField_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("field");

    // The editor field is 31 bytes wide, so byte 185, which holds the flags in
    // setFlagKeepsOtherBits, lies outside both editor and author.
    QTest::newRow("long name") << 42 << 13 << QStringLiteral("longName");
    QTest::newRow("copyright") << 90 << 20 << QStringLiteral("copyright");
    QTest::newRow("title") << 122 << 32 << QStringLiteral("title");
    QTest::newRow("editor") << 154 << 31 << QStringLiteral("editor");
    QTest::newRow("author") << 186 << 32 << QStringLiteral("author");
    QTest::newRow("artist") << 218 << 32 << QStringLiteral("artist");
    QTest::newRow("genre") << 250 << 32 << QStringLiteral("genre");
}

void TestPqxHeader::gettersReadTheirOwnField()
{
    QFETCH(int, offset);
    QFETCH(int, width);
    QFETCH(QString, field);

    // Every byte of the block is a letter; the field under test is filled
    // with 'F' and must read as exactly width letters F.
    QByteArray data = block("_PQ3", 512);
    for (int i = 4; i < data.size(); ++i)
        data[i] = 'x';
    data.replace(offset, width, QByteArray(width, 'F'));

    PqxHeader header;
    QVERIFY(header.loadHeader(data));
    const QMap<QString, QString> values {
        {QStringLiteral("longName"), header.longName()},
        {QStringLiteral("copyright"), header.copyright()},
        {QStringLiteral("title"), header.title()},
        {QStringLiteral("editor"), header.editor()},
        {QStringLiteral("author"), header.author()},
        {QStringLiteral("artist"), header.artist()},
        {QStringLiteral("genre"), header.genre()},
    };
    QCOMPARE(values.value(field), QString(width, QLatin1Char('F')));
    // Every other getter must show no 'F', so one that reads past its width or from a wrong offset
    // fails, and QVERIFY2 prints its key.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key() != field)
            QVERIFY2(!it.value().contains(QLatin1Char('F')), qPrintable(it.key()));
    }
}

void TestPqxHeader::setTitle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("readBack");

    // This text has 40 characters, and only the first 32 fit the field.
    const QString forty = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn");
    QTest::newRow("40 ascii characters keep the first 32")
        << forty << forty.left(32).toLatin1() << forty.left(32);
    QTest::newRow("short text is zero padded")
        << QStringLiteral("Sole") << QByteArray("Sole") + QByteArray(28, '\0') << QStringLiteral("Sole");
    QTest::newRow("empty text zero fills") << QString() << QByteArray(32, '\0') << QString();

    const QString grave(QChar(0x00E8));
    const QByteArray graveUtf8("\xC3\xA8");
    // U+00E8 takes two bytes in UTF-8, so 32 of them would need 64 bytes, and only 16 fit in the
    // field.
    QTest::newRow("32 two-byte letters are cut to 16")
        << repeated(grave, 32) << graveUtf8.repeated(16) << repeated(grave, 16);
    // After 'a' and 15 two-byte letters, 31 bytes are used. The next letter would need bytes 32
    // and 33, so it is dropped and the last byte stays zero.
    QTest::newRow("a letter that does not fit whole is dropped")
        << QStringLiteral("a") + repeated(grave, 31) << QByteArray("a") + graveUtf8.repeated(15) + QByteArray(1, '\0')
        << QStringLiteral("a") + repeated(grave, 15);
    // U+1D11E is four bytes in UTF-8 and two UTF-16 units. After 31 'x' only one byte is left, so
    // no part of it is written.
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    QTest::newRow("half a surrogate pair is not stored")
        << QString(31, QLatin1Char('x')) + clef << QByteArray(31, 'x') + QByteArray(1, '\0') << QString(31, QLatin1Char('x'));
}

void TestPqxHeader::setTitle()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QFETCH(QString, readBack);

    QByteArray data = block("_PQ3", 512);
    // The '#' fill makes the zero padding prove it overwrites every old byte, and the author text
    // checks that the title setter stays within its own field.
    data.replace(122, 32, QByteArray(32, '#'));
    data.replace(186, 6, "Author");
    PqxHeader header;
    QVERIFY(header.loadHeader(data));
    header.setTitle(text);

    // Setting a field already inside the buffer does not change the buffer's size.
    QCOMPARE(int(header.header().size()), 512);
    QCOMPARE(header.header().mid(122, 32), field);
    QCOMPARE(header.title(), readBack);
    QCOMPARE(header.hasTitle(), !readBack.isEmpty());
    QCOMPARE(header.author(), QStringLiteral("Author"));
}

void TestPqxHeader::settersTouchOnlyTheirField()
{
    QByteArray data = block("_PQ5", 1024);
    // The i*7 pattern gives a mostly non-zero background, so zero padding or a stray write shows
    // up in the comparison.
    for (int i = 4; i < data.size(); ++i)
        data[i] = char(i * 7);
    PqxHeader header;
    QVERIFY(header.loadHeader(data));

    header.setAuthor(QStringLiteral("Rossi"));
    header.setArtist(QStringLiteral("Bianchi"));
    header.setGenre(QStringLiteral("Pop"));

    // Only the three 32-byte fields may differ, each holding its text followed by zeros to the end
    // of the field.
    QByteArray expected = data;
    expected.replace(186, 32, QByteArray("Rossi") + QByteArray(27, '\0'));
    expected.replace(218, 32, QByteArray("Bianchi") + QByteArray(25, '\0'));
    expected.replace(250, 32, QByteArray("Pop") + QByteArray(29, '\0'));
    QCOMPARE(header.header(), expected);
    QCOMPARE(header.author(), QStringLiteral("Rossi"));
    QCOMPARE(header.artist(), QStringLiteral("Bianchi"));
    QCOMPARE(header.genre(), QStringLiteral("Pop"));
    QVERIFY(header.hasAuthor() && header.hasArtist() && header.hasGenre());
}

void TestPqxHeader::tempo_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("tempo");
    QTest::addColumn<bool>("valid");

    // Tempo is a little-endian 16-bit value at offset 38, and these rows allow hasValidTempo only
    // for 1 to 499.
    QTest::newRow("0 is not valid") << QByteArray("\x00\x00", 2) << 0 << false;
    QTest::newRow("1 is valid") << QByteArray("\x01\x00", 2) << 1 << true;
    // The bytes F3 01 read as 0x01F3, which is 499, and the next row's F4 01 reads as 500.
    QTest::newRow("499 is valid") << QByteArray("\xF3\x01", 2) << 499 << true;
    QTest::newRow("500 is not valid") << QByteArray("\xF4\x01", 2) << 500 << false;
    // 0xFFFF reads as 65535 rather than -1, so the value is unsigned.
    QTest::newRow("65535 reads unsigned") << QByteArray("\xFF\xFF", 2) << 65535 << false;
}

void TestPqxHeader::tempo()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, tempo);
    QFETCH(bool, valid);

    PqxHeader header;
    QVERIFY(header.loadHeader(withField(38, bytes)));
    QCOMPARE(header.tempo(), tempo);
    QCOMPARE(header.hasValidTempo(), valid);
}

void TestPqxHeader::numberFieldBytes()
{
    PqxHeader header;
    QVERIFY(header.loadHeader(block("_PQ4", 512)));

    header.setTempo(300);
    // 300 is 0x012C, so it is stored low byte first as 2C 01.
    QCOMPARE(header.header().mid(38, 2), QByteArray("\x2C\x01"));
    QCOMPARE(header.tempo(), 300);
    header.setTempo(0x12345); // only the low 16 bits fit
    // 0x12345 keeps 0x2345, so the stored bytes are 45 23.
    QCOMPARE(header.header().mid(38, 2), QByteArray("\x45\x23"));

    header.setSize(1000);
    // setSize writes 32 bits little-endian at offset 4, and 1000 is 0x3E8.
    QCOMPARE(header.header().mid(4, 4), QByteArray("\xE8\x03\x00\x00", 4));
    header.setOrigSize(0xA1B2C3D4u);
    // setOrigSize writes at offset 12, and the reversed byte order confirms little-endian.
    QCOMPARE(header.header().mid(12, 4), QByteArray("\xD4\xC3\xB2\xA1"));

    // The number setters leave the magic and the buffer size alone.
    QCOMPARE(header.header().left(4), QByteArray("_PQ4"));
    QCOMPARE(int(header.header().size()), 512);
}

void TestPqxHeader::setFlagKeepsOtherBits()
{
    PqxHeader header;
    // The flags byte at 185 starts as 0x84, and setting MarkersFlag turns it into 0x85. Because
    // the flag is ORed in, setting it a second time changes nothing.
    QVERIFY(header.loadHeader(withField(185, "\x84")));
    header.setFlag(PqxHeader::MarkersFlag);
    QCOMPARE(int(header.flags()), 0x85);
    header.setFlag(PqxHeader::MarkersFlag);
    QCOMPARE(int(header.flags()), 0x85);
    // Bytes 184 and 186 stay zero, so the flag write covers one byte only.
    QCOMPARE(header.header().at(184), '\0');
    QCOMPARE(header.header().at(186), '\0');
}

void TestPqxHeader::settersLengthenShortBuffer_data()
{
    QTest::addColumn<int>("setter");
    QTest::addColumn<int>("minimumSize");

    // Each setter grows a four-byte buffer to the end of its field: size ends at 8, tempo at 40,
    // flags at 186, and genre at 250 + 32 = 282.
    QTest::newRow("setSize") << 0 << 8;
    QTest::newRow("setTempo") << 1 << 40;
    QTest::newRow("setFlag") << 2 << 186;
    QTest::newRow("setGenre") << 3 << 282;
}

void TestPqxHeader::settersLengthenShortBuffer()
{
    QFETCH(int, setter);
    QFETCH(int, minimumSize);

    PqxHeader header;
    // The buffer is assigned directly because loadHeader would refuse only four bytes.
    header.headerData = QByteArray("_PQ3");
    switch (setter) {
    case 0: header.setSize(7); break;
    case 1: header.setTempo(120); break;
    case 2: header.setFlag(PqxHeader::MarkersFlag); break;
    case 3: header.setGenre(QStringLiteral("Rock")); break;
    }
    QCOMPARE(int(header.header().size()), minimumSize);
    QVERIFY(header.header().startsWith("_PQ3"));
    switch (setter) {
    case 0: QCOMPARE(header.header().mid(4, 4), QByteArray("\x07\x00\x00\x00", 4)); break;
    case 1: QCOMPARE(header.tempo(), 120); break;
    case 2: QCOMPARE(int(header.flags()), 1); break;
    case 3: QCOMPARE(header.genre(), QStringLiteral("Rock")); break;
    }
}

void TestPqxHeader::gettersOnShortBuffer()
{
    PqxHeader header;
    // These six bytes end before tempo (38), flags (185) and genre (250), so each getter reads
    // zero or empty.
    header.headerData = QByteArray("_PQ3\x01\x02", 6);
    QCOMPARE(header.tempo(), 0);
    QCOMPARE(int(header.flags()), 0);
    QVERIFY(!header.hasValidTempo());
    QCOMPARE(header.genre(), QString());
}

// Loading the bytes the object itself holds keeps them.
void TestPqxHeader::reloadFromItsOwnBytes()
{
    PqxHeader header;
    // This buffer is 1024 bytes in all, exactly a PQ5 header.
    QVERIFY(header.loadHeader(QByteArray("_PQ5") + QByteArray(1020, '\0')));
    header.setTitle(QStringLiteral("Sole"));
    // The argument is the object's own headerData, so loading must still see the full contents it
    // is replacing.
    QVERIFY(header.loadHeader(header.headerData));
    QCOMPARE(header.title(), QStringLiteral("Sole"));
    QCOMPARE(header.headerData.size(), 1024);
    QVERIFY(!header.loadHeader("_PQ3 too short"));
    // A refused PQ3 load names the needed size, 512, in its error text.
    QVERIFY(header.errorString().contains(QLatin1String("512")));
}

QTEST_GUILESS_MAIN(TestPqxHeader)
#include "tst_pqxheader.moc"
