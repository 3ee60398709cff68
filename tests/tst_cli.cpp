#include "common/brevio.h"
#include "common/midifiles.h"
#include "common/songfiles.h"
#include "common/testdata.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Result = CommandResult;

Result brevio(const QStringList &arguments)
{
    return runBrevio(arguments);
}

const QStringList kSamples {"sample.pq3", "sample.pq4", "sample.pq5", "sample.mid", "sample.mp3"};

QString sample(const QString &name)
{
    return QStringLiteral(TESTS_DATA_DIR "/songs/") + name;
}

QJsonObject shown(const QString &path)
{
    const Result result = brevio({QStringLiteral("show"), QStringLiteral("--json"), path});
    return QJsonDocument::fromJson(result.out.toUtf8()).array().first().toObject();
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void usage_data();
    void usage();
    void showEveryFormat_data();
    void showEveryFormat();
    void showDamaged();
    void setFields_data();
    void setFields();
    void setReportsWhatCannotBeHeld();
    void checkCorpus();

private:
    QTemporaryDir m_dir;
    QString copyOf(const QString &name)
    {
        const QString path = m_dir.filePath(QStringLiteral("%1-%2").arg(++m_copies).arg(name));
        QFile::copy(sample(name), path);
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
        return path;
    }
    int m_copies = 0;
};

void TestCli::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFileInfo::exists(QStringLiteral(BREVIO_COMMAND)));
}

void TestCli::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");

    QTest::newRow("nothing") << QStringList() << 2 << "Commands:";
    QTest::newRow("help") << QStringList {"--help"} << 0 << "Commands:";
    QTest::newRow("unknown command") << QStringList {"frob"} << 2 << "unknown command 'frob'";
    QTest::newRow("show without a file") << QStringList {"show"} << 2 << "no file given";
    QTest::newRow("show --help") << QStringList {"show", "--help"} << 0 << "--json";
    QTest::newRow("set --help") << QStringList {"set", "--help"} << 0 << "--title <T>";
    QTest::newRow("check --help") << QStringList {"check", "--help"} << 0 << "--recursive";
    QTest::newRow("unknown option") << QStringList {"show", "--frob", "x"} << 2 << "Unknown option 'frob'";
    QTest::newRow("set without a field") << QStringList {"set", "x.pq3"} << 2 << "no field to set";
    QTest::newRow("set with a bad number") << QStringList {"set", "--bpm", "many", "x.pq3"} << 2 << "whole number";
}

void TestCli::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, says);
    const Result result = brevio(arguments);
    QCOMPARE(result.status, status);
    QVERIFY2((result.out + result.err).contains(says), qPrintable(result.out + result.err));
}

void TestCli::showEveryFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("author");
    QTest::addColumn<int>("markers");

    QTest::newRow("PQ3") << "sample.pq3" << "PQ3" << "Sole di sera" << "Rossi" << 2;
    QTest::newRow("PQ4") << "sample.pq4" << "PQ4" << "Luna piena" << "Verdi" << 2;
    QTest::newRow("PQ5") << "sample.pq5" << "PQ5" << "Mare d'inverno" << "Gialli" << 2;
    QTest::newRow("MIDI") << "sample.mid" << "MIDI" << "Città vuota" << "Russo" << 2;
    QTest::newRow("MP3") << "sample.mp3" << "MP3" << "Notte è" << "Romano" << 0;
}

void TestCli::showEveryFormat()
{
    QFETCH(QString, name);
    QFETCH(QString, format);
    QFETCH(QString, title);
    QFETCH(QString, author);
    QFETCH(int, markers);

    const QJsonObject record = shown(sample(name));
    QCOMPARE(record.value(QStringLiteral("format")).toString(), format);
    QCOMPARE(record.value(QStringLiteral("title")).toString(), title);
    QCOMPARE(record.value(QStringLiteral("author")).toString(), author);
    QCOMPARE(record.value(QStringLiteral("genre")).toString(), QStringLiteral("Pop"));
    QCOMPARE(record.value(QStringLiteral("key")).toString(), QStringLiteral("C"));
    QCOMPARE(record.value(QStringLiteral("bpm")).toInt(), 120);
    QCOMPARE(record.value(QStringLiteral("length")).toInt(), 4);
    QCOMPARE(record.value(QStringLiteral("markers")).toArray().size(), markers);
    QCOMPARE(record.contains(QStringLiteral("long_name")), format.startsWith(QLatin1String("PQ")));

    const Result text = brevio({QStringLiteral("show"), sample(name)});
    QCOMPARE(text.status, 0);
    QVERIFY(text.out.contains(QStringLiteral("  title:   ") + title + QLatin1Char('\n')));
    QVERIFY(text.out.contains(QStringLiteral("  format:  ") + format + QLatin1Char('\n')));
    QCOMPARE(text.err, QString());
}

// A file that does not import is named with its reason; the others are shown.
void TestCli::showDamaged()
{
    const QString cut = m_dir.filePath(QStringLiteral("cut.pq3"));
    QVERIFY(SongFiles::write(cut, SongFiles::read(sample(QStringLiteral("sample.pq3"))).chopped(3)));
    const Result result = brevio({QStringLiteral("show"), cut, sample(QStringLiteral("sample.mid"))});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.startsWith(cut + QStringLiteral(" has a damaged song body")), qPrintable(result.err));
    QVERIFY(result.out.contains(QStringLiteral("Città vuota")));

    const Result json = brevio({QStringLiteral("show"), QStringLiteral("--json"), cut});
    QCOMPARE(json.status, 1);
    const QJsonObject record = QJsonDocument::fromJson(json.out.toUtf8()).array().first().toObject();
    QVERIFY(record.value(QStringLiteral("error")).toString().contains(QLatin1String("damaged song body")));
}

void TestCli::setFields_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : kSamples)
        QTest::newRow(qPrintable(name)) << name;
}

// The given fields change, every other field reads as before.
void TestCli::setFields()
{
    QFETCH(QString, name);
    const QString path = copyOf(name);
    const QJsonObject before = shown(path);
    const Result result = brevio({QStringLiteral("set"), QStringLiteral("--title"), QStringLiteral("Nuovo titolo"),
                                  QStringLiteral("--artist"), QStringLiteral("Zoë"), QStringLiteral("--key"),
                                  QStringLiteral("F#-"), QStringLiteral("--bpm"), QStringLiteral("96"), path});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, path + QStringLiteral(": saved\n"));
    QJsonObject after = shown(path);
    QCOMPARE(after.value(QStringLiteral("title")).toString(), QStringLiteral("Nuovo titolo"));
    QCOMPARE(after.value(QStringLiteral("artist")).toString(), QStringLiteral("Zoë"));
    QCOMPARE(after.value(QStringLiteral("key")).toString(), QStringLiteral("F#-"));
    QCOMPARE(after.value(QStringLiteral("bpm")).toInt(), 96);
    for (const char *changed : {"title", "artist", "key", "bpm"})
        after.insert(QLatin1String(changed), before.value(QLatin1String(changed)));
    QCOMPARE(after, before);
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")), QStringList());
}

void TestCli::setReportsWhatCannotBeHeld()
{
    const QString pq3 = copyOf(QStringLiteral("sample.pq3"));
    const QString long32 = QStringLiteral("Un titolo molto lungo che non entra nei trentadue byte");
    Result result = brevio({QStringLiteral("set"), QStringLiteral("--title"), long32, pq3});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(QStringLiteral("title: a PQ3 song holds 'Un titolo molto lungo che non en'")),
             qPrintable(result.err));
    QCOMPARE(shown(pq3).value(QStringLiteral("title")).toString(), long32.left(32));

    // A key a MIDI stream has no code for is refused, and the song keeps its own.
    const QString mid = copyOf(QStringLiteral("sample.mid"));
    result = brevio({QStringLiteral("set"), QStringLiteral("--key"), QStringLiteral("H"), QStringLiteral("--genre"),
                     QStringLiteral("Jazz"), mid});
    QCOMPARE(result.status, 1);
    QVERIFY(result.err.contains(QStringLiteral("key: 'H' is no key a MIDI song holds")));
    QCOMPARE(shown(mid).value(QStringLiteral("key")).toString(), QStringLiteral("C"));
    QCOMPARE(shown(mid).value(QStringLiteral("genre")).toString(), QStringLiteral("Jazz"));

    // A song that cannot be read is named, the others are saved.
    result = brevio({QStringLiteral("set"), QStringLiteral("--genre"), QStringLiteral("Rock"),
                     m_dir.filePath(QStringLiteral("missing.mid")), mid});
    QCOMPARE(result.status, 1);
    QVERIFY(result.err.contains(QLatin1String("missing.mid")));
    QCOMPARE(shown(mid).value(QStringLiteral("genre")).toString(), QStringLiteral("Rock"));
}

// A generated corpus: every sample whole, and damaged in the ways files get
// damaged. check names every damaged file and no sound one.
void TestCli::checkCorpus()
{
    QTemporaryDir corpus;
    QVERIFY(corpus.isValid());
    QDir(corpus.path()).mkpath(QStringLiteral("sub/deeper"));
    QSet<QString> damaged;
    TestData::Rng rng(17);
    int counter = 0;
    const auto add = [&](const QString &suffix, const QByteArray &data, bool isDamaged, bool deep = false) {
        const QString name = QStringLiteral("%1song%2.%3").arg(deep ? QStringLiteral("sub/deeper/") : QString()).arg(++counter).arg(suffix);
        QVERIFY(SongFiles::write(corpus.filePath(name), data));
        if (isDamaged)
            damaged.insert(corpus.filePath(name));
    };
    for (const QString &name : kSamples) {
        const QByteArray whole = SongFiles::read(sample(name));
        const QString suffix = QFileInfo(name).suffix();
        add(suffix, whole, false);
        add(suffix, whole, false, true);
        const bool mp3 = suffix == QLatin1String("mp3");
        // Cut short: anywhere for a container or MIDI file; within the tag
        // for an MP3, whose audio we do not read.
        const int tagEnd = mp3 ? 10 + ((whole.at(6) << 21) | (whole.at(7) << 14) | (whole.at(8) << 7) | whole.at(9)) : 0;
        for (int k = 0; k < 6; ++k) {
            const int limit = mp3 ? tagEnd - 1 : int(whole.size()) - 1;
            const int cut = 4 + int(rng.below(quint32(limit - 4)));
            add(suffix, whole.left(cut), true, k % 2 == 1);
        }
        if (!mp3) {
            QByteArray magic = whole;
            magic.replace(0, 4, "RIFF");
            add(suffix, magic, true);
        }
    }
    // Lying lengths: a container whose stream claims more, and less, than it
    // holds; a MIDI track claiming more, and less.
    const QByteArray pq3 = SongFiles::read(sample(QStringLiteral("sample.pq3")));
    QByteArray more = pq3;
    more[512] = char(quint8(more.at(512)) + 40);
    add(QStringLiteral("pq3"), more, true);
    QByteArray less = pq3;
    less[512] = char(quint8(less.at(512)) - 20);
    add(QStringLiteral("pq3"), less, true);
    const QByteArray mid = SongFiles::read(sample(QStringLiteral("sample.mid")));
    const int track = int(mid.indexOf("MTrk"));
    QByteArray longer = mid;
    longer[track + 7] = char(quint8(longer.at(track + 7)) + 9);
    add(QStringLiteral("mid"), longer, true);
    QByteArray shorter = mid;
    shorter[track + 7] = char(quint8(shorter.at(track + 7)) - 5);
    add(QStringLiteral("mid"), shorter, true);
    add(QStringLiteral("mp3"), QByteArray("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10) + QByteArray(20, 'x'), true);
    // Not songs of ours at all, named as if they were.
    add(QStringLiteral("kar"), QByteArray("plain text, not a song"), true);

    const Result result = brevio({QStringLiteral("check"), QStringLiteral("--recursive"), QStringLiteral("--json"), corpus.path()});
    QCOMPARE(result.status, 1);
    const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
    QSet<QString> found;
    for (const QJsonValue &value : report.value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = value.toObject();
        if (file.value(QStringLiteral("status")).toString() == QLatin1String("damaged")) {
            found.insert(file.value(QStringLiteral("path")).toString());
            QVERIFY(!file.value(QStringLiteral("reason")).toString().isEmpty());
        }
    }
    QStringList missed = QStringList(damaged.cbegin(), damaged.cend());
    QStringList wrong = QStringList(found.cbegin(), found.cend());
    for (const QString &path : found)
        missed.removeAll(path);
    for (const QString &path : damaged)
        wrong.removeAll(path);
    QVERIFY2(missed.isEmpty() && wrong.isEmpty(),
             qPrintable(QStringLiteral("missed: %1; called damaged: %2").arg(missed.join(QLatin1Char(' ')), wrong.join(QLatin1Char(' ')))));
    QCOMPARE(report.value(QStringLiteral("checked")).toInt(), counter);
    QCOMPARE(report.value(QStringLiteral("damaged")).toInt(), damaged.size());

    // The text form: a line per damaged file and the summary.
    const Result text = brevio({QStringLiteral("check"), QStringLiteral("-r"), corpus.path()});
    QCOMPARE(text.status, 1);
    QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.takeLast(), QStringLiteral("%1 files checked, %2 damaged").arg(counter).arg(damaged.size()));
    QCOMPARE(lines.size(), damaged.size());

    // Without --recursive the subfolders are left out; the sound samples pass.
    const Result flat = brevio({QStringLiteral("check"), QStringLiteral(TESTS_DATA_DIR "/songs")});
    QCOMPARE(flat.status, 0);
    QCOMPARE(flat.out, QStringLiteral("5 files checked, 0 damaged\n"));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
