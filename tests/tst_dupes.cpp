#include "common/brevio.h"
#include "common/containers.h"
#include "common/songfiles.h"

#include "song/metasong.h"
#include "song/songprint.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// An arrangement: a tempo and notes drawn from seed; with changedNote >= 0
// that note a semitone higher.
QByteArray arrangement(quint32 seed, int changedNote = -1)
{
    QRandomGenerator random(seed);
    QByteArray track = QByteArray::fromHex("00FF510307A120");
    for (int n = 0; n < 24; ++n) {
        const char pitch = char(48 + random.bounded(24) + (n == changedNote ? 1 : 0));
        track += QByteArray::fromHex("0090") + pitch + char(0x50);
        track += QByteArray::fromHex("60") + pitch + char(0); // running status, velocity 0
    }
    track += QByteArray::fromHex("00FF2F00");
    QByteArray length(4, '\0');
    qToBigEndian(quint32(track.size()), reinterpret_cast<uchar *>(length.data()));
    return QByteArray::fromHex("4D546864000000060000000101E0") + "MTrk" + length + track;
}

// MPEG frames whose payload comes from seed.
QByteArray audio(quint32 seed)
{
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
    return SongFiles::write(path, bytes);
}

bool container(const QString &path, const char *magic, const QByteArray &midi)
{
    const QByteArray bytes = Containers::make(magic, midi);
    return !bytes.isEmpty() && write(path, bytes);
}

bool tag(const QString &path, const QString &title, const QString &author, const QString &key = QString())
{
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

} // namespace

class TestDupes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void generatedCollection();
    void audioRange_data();
    void audioRange();
};

void TestDupes::initTestCase()
{
    QVERIFY(QFileInfo::exists(QStringLiteral(BREVIO_COMMAND)));
}

// A collection with known groups: copies, retagged copies across PQ3, PQ4,
// PQ5 and .kar, MP3s with other tags and trailing tags; songs one note
// apart belong to no group.
void TestDupes::generatedCollection()
{
    QTemporaryDir root;
    const QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("sub")));
    Groups expected;
    QHash<QString, QString> copies; // file -> the file it copies, by name
    for (quint32 k = 1; k <= 6; ++k) {
        const QByteArray midi = arrangement(k);
        const QString base = QStringLiteral("song%1").arg(k);
        QStringList group;
        const auto add = [&](const QString &name) {
            group.append(name);
            return dir.filePath(name);
        };
        QVERIFY(container(add(base + QStringLiteral(".pq3")), "_PQ3", midi));
        QVERIFY(tag(dir.filePath(base + QStringLiteral(".pq3")), QStringLiteral("Titolo %1").arg(k), QStringLiteral("Rossi")));
        if (k % 2 == 0) {
            QVERIFY(QFile::copy(dir.filePath(base + QStringLiteral(".pq3")), add(QStringLiteral("sub/") + base + QStringLiteral(" copia.pq3"))));
            copies.insert(QStringLiteral("sub/") + base + QStringLiteral(" copia.pq3"), base + QStringLiteral(".pq3"));
        }
        if (k % 3 != 0) {
            QVERIFY(container(add(base + QStringLiteral(".pq4")), "_PQ4", midi));
            QVERIFY(tag(dir.filePath(base + QStringLiteral(".pq4")), QStringLiteral("Altro titolo"), QStringLiteral("Verdi"), QStringLiteral("G")));
        }
        if (k % 2 == 1) {
            QVERIFY(container(add(base + QStringLiteral(".pq5")), "_PQ5", midi));
        }
        QVERIFY(write(add(QStringLiteral("sub/") + base + QStringLiteral(".kar")), midi));
        QVERIFY(tag(dir.filePath(QStringLiteral("sub/") + base + QStringLiteral(".kar")), QStringLiteral("Karaoke %1").arg(k), QStringLiteral("Bianchi")));
        // One note apart: another song, in no group.
        QVERIFY(write(dir.filePath(base + QStringLiteral(" nota.mid")), arrangement(k, int(k))));
        group.sort();
        expected.insert(group);
    }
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
        expected.insert(group);
    }
    QVERIFY(write(dir.filePath(QStringLiteral("broken.pq3")), QByteArray("_PQ3") + QByteArray(100, 'x')));

    const CommandResult result = runBrevio({QStringLiteral("dupes"), QStringLiteral("-r"), QStringLiteral("--json"), root.path()});
    QCOMPARE(result.status, 1); // broken.pq3
    QVERIFY2(result.err.contains(QLatin1String("broken.pq3: ")), qPrintable(result.err));
    const QJsonObject report = QJsonDocument::fromJson(result.outBytes).object();
    Groups found;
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
            QVERIFY(!copies.contains(name) || !copy.isEmpty());
        }
        QCOMPARE(value.toObject().value(QStringLiteral("same")).toString(),
                 allCopies ? QStringLiteral("copies") : QStringLiteral("music"));
        group.sort();
        found.insert(group);
    }
    QCOMPARE(found, expected);

    // The text says the same, one line a file.
    const CommandResult text = runBrevio({QStringLiteral("dupes"), QStringLiteral("-r"), root.path()});
    int inGroups = 0;
    for (const QStringList &group : std::as_const(expected))
        inGroups += int(group.size());
    QCOMPARE(text.out.count(QStringLiteral("\n  ")), inGroups);
    QVERIFY2(text.out.endsWith(QStringLiteral("songs read: %1 groups of the same music, %2 songs in them; 1 unreadable\n")
                                   .arg(expected.size())
                                   .arg(inGroups)),
             qPrintable(text.out));
}

void TestDupes::audioRange_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("begin");
    QTest::addColumn<qint64>("end");

    const QByteArray frames = audio(1);
    const QByteArray tag = QByteArray("ID3\x03\0\0\0\0\0\x14", 10) + QByteArray(20, '\0');
    const QByteArray v1 = QByteArray("TAG") + QByteArray(125, ' ');
    QByteArray ape = QByteArray(8, 'a') + QByteArray("APETAGEX") + QByteArray::fromHex("D0070000") + QByteArray::fromHex("28000000")
        + QByteArray(4, '\0') + QByteArray(4, '\0') + QByteArray(8, '\0');
    const QByteArray lyrics = QByteArray("LYRICSBEGINhello") + QByteArray("000016") + "LYRICS200";

    QTest::newRow("frames alone") << frames << true << qint64(0) << qint64(frames.size());
    QTest::newRow("ID3v2 tag") << tag + frames << true << qint64(30) << qint64(30 + frames.size());
    QTest::newRow("ID3v2 with footer flag") << QByteArray("ID3\x04\0\x10\0\0\0\x14", 10) + QByteArray(30, '\0') + frames << true
                                            << qint64(40) << qint64(40 + frames.size());
    QTest::newRow("ID3v1 at the end") << tag + frames + v1 << true << qint64(30) << qint64(30 + frames.size());
    QTest::newRow("APE then ID3v1") << frames + ape + v1 << true << qint64(0) << qint64(frames.size());
    QTest::newRow("Lyrics3 then ID3v1") << frames + lyrics + v1 << true << qint64(0) << qint64(frames.size());
    QTest::newRow("tag larger than the file") << QByteArray("ID3\x03\0\0\x7f\x7f\x7f\x7f", 10) + frames << false << qint64(0) << qint64(0);
    QTest::newRow("size not syncsafe") << QByteArray("ID3\x03\0\0\x80\0\0\0", 10) + frames << false << qint64(0) << qint64(0);
    QTest::newRow("APE footer that claims more than the file")
        << frames.left(10) + QByteArray("APETAGEX") + QByteArray::fromHex("D0070000") + QByteArray::fromHex("FFFFFF7F")
               + QByteArray(16, '\0')
        << false << qint64(0) << qint64(0);
    QTest::newRow("Lyrics3 size that lies") << frames.left(10) + QByteArray("999999LYRICS200") << false << qint64(0) << qint64(0);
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
    qint64 from = -1;
    qint64 to = -1;
    QCOMPARE(SongPrint::audioRange(data, &from, &to), ok);
    if (ok) {
        QCOMPARE(from, begin);
        QCOMPARE(to, end);
    }
}

QTEST_GUILESS_MAIN(TestDupes)
#include "tst_dupes.moc"
