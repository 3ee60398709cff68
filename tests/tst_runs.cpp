#include "common/brevio.h"
#include "common/midifiles.h"
#include "common/songfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <functional>
#include <dirent.h>
#include <sys/stat.h>

namespace {

using Result = CommandResult;

QString g_state;

QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), g_state);
    return env;
}

Result brevio(const QStringList &arguments)
{
    return runBrevio(arguments, environment());
}

// name -> the name the file was first written under (from its body).
QMap<QString, QString> contents(const QString &path)
{
    QMap<QString, QString> result;
    for (const QString &name : QDir(path).entryList(QDir::Files | QDir::Hidden))
        result.insert(name, SongFiles::originOf(QDir(path).filePath(name)));
    return result;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// A folder whose songs want each other's names: swaps, chains, cycles and
// clashes among count songs. One song in ten is a symlink to a file kept
// beside the folder (or in targets), which a rename moves as a link.
// With companions, a third of the songs have a .cdg of their base name and
// a fifth a .lrc, in another letter case now and then.
void generate(const QString &path, int count, quint32 seed, const QString &targets = QString(), bool companions = false)
{
    QDir().mkpath(path);
    const QString outside = targets.isEmpty() ? path + QStringLiteral(".targets") : targets;
    QDir().mkpath(outside);
    QRandomGenerator random(seed);
    // Names from a pool larger than the folder, titles from a smaller one:
    // many titles are other songs' names, some are shared.
    const int names = count * 3 / 2 + 1;
    const int titles = qMax(2, count * 4 / 5);
    QSet<QString> used;
    while (used.size() < count) {
        const QString name = QStringLiteral("T%1.pq3").arg(random.bounded(names));
        if (used.contains(name))
            continue;
        used.insert(name);
        const QString title = QStringLiteral("T%1").arg(random.bounded(titles));
        if (used.size() % 10 == 0) {
            QVERIFY(SongFiles::writeSong(QDir(outside), name, title, QString()));
            QVERIFY(QFile::link(QDir(outside).filePath(name), QDir(path).filePath(name)));
        } else {
            QVERIFY(SongFiles::writeSong(QDir(path), name, title, QString()));
        }
        const QString base = name.chopped(4);
        if (companions && used.size() % 3 == 0) {
            const QString cdg = base + (used.size() % 2 ? QStringLiteral(".CDG") : QStringLiteral(".cdg"));
            QVERIFY(SongFiles::write(QDir(path).filePath(cdg), QByteArray(512, 'g') + "body:" + cdg.toUtf8()));
        }
        if (companions && used.size() % 5 == 0) {
            const QString lrc = base + QStringLiteral(".lrc");
            QVERIFY(SongFiles::write(QDir(path).filePath(lrc), QByteArray(512, 'l') + "body:" + lrc.toUtf8()));
        }
    }
}

// Every companion beside its song, under the song's base name: contents
// maps each name to the name its file was made under.
QString companionApart(const QMap<QString, QString> &contents)
{
    QHash<QString, QString> songBase; // first base -> base now
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        if (it.value().endsWith(QLatin1String(".pq3")))
            songBase.insert(it.value().chopped(4), it.key().chopped(4));
    }
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        if (it.value().endsWith(QLatin1String(".pq3")))
            continue;
        const QString first = it.value().chopped(4);
        if (it.key().chopped(4) != songBase.value(first))
            return it.key() + QStringLiteral(" (first ") + it.value() + QStringLiteral(") is not beside ")
                + songBase.value(first);
    }
    return QString();
}

// A folder's plan: original name -> final name.
using Plan = QMap<QString, QString>;

// The latest journal's plans, by the canonical path of each folder.
QHash<QString, Plan> journalPlan(QString *id = nullptr)
{
    const QDir runs(g_state + QStringLiteral("/brevio/runs"));
    const QStringList journals = runs.entryList({QStringLiteral("*.journal")}, QDir::Files, QDir::Name);
    QHash<QString, Plan> plans;
    if (journals.isEmpty())
        return plans;
    QFile file(runs.filePath(journals.last()));
    file.open(QIODevice::ReadOnly);
    // A head of JSON, then a line per file (original, final, temporary, ...),
    // folder by folder in the order of the head's list.
    const QJsonObject root = QJsonDocument::fromJson(file.readLine()).object();
    if (id)
        *id = root.value(QStringLiteral("id")).toString();
    for (const QJsonValue &value : root.value(QStringLiteral("folders")).toArray()) {
        const QJsonObject folder = value.toObject();
        const QString path = QFileInfo(QFile::decodeName(QByteArray::fromBase64(
                                           folder.value(QStringLiteral("path")).toString().toLatin1())))
                                 .canonicalFilePath();
        Plan &plan = plans[path];
        for (int i = folder.value(QStringLiteral("files")).toInt(); i > 0 && !file.atEnd(); --i) {
            const QList<QByteArray> fields = file.readLine().chopped(1).split('\t');
            if (fields.size() > 1)
                plan.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(fields.at(0))),
                            QString::fromUtf8(QByteArray::fromPercentEncoding(fields.at(1))));
        }
    }
    return plans;
}

int runFiles(const QString &pattern)
{
    return int(QDir(g_state + QStringLiteral("/brevio/runs")).entryList({pattern}, QDir::Files).size());
}

// Waits until the started command has made more than `before` run files
// matching pattern (journals "*.journal", marks of a finished run "*.done");
// false if it ended first.
bool waitForRunFile(QProcess &process, const QString &pattern, int before)
{
    while (runFiles(pattern) <= before) {
        if (process.waitForFinished(0) || process.state() == QProcess::NotRunning)
            return false;
        QThread::usleep(100);
    }
    return true;
}

// A run over 20 generated songs whose mark of completion is then lost, as if
// the machine had stopped at its end; its id, or empty if it did not run.
QString interruptedRun(const QString &folder, quint32 seed)
{
    generate(folder, 20, seed);
    if (brevio({QStringLiteral("rename"), QStringLiteral("--layout"), QStringLiteral("title"), folder}).status != 0)
        return QString();
    QString id;
    journalPlan(&id);
    return QFile::remove(g_state + QStringLiteral("/brevio/runs/") + id + QStringLiteral(".done")) ? id : QString();
}

bool hasTemporaryName(const QMap<QString, QString> &entries)
{
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.key().contains(QLatin1String("___")))
            return true;
    }
    return false;
}

// The first entry under path, at any depth, with a temporary name.
QString temporaryNameIn(const QString &path)
{
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().contains(QLatin1String("___")))
            return it.filePath();
    }
    return QString();
}

// A tree of three levels: the folder, two subfolders, two in each of them,
// with songs everywhere; in one leaf every song has its name already, so the
// run's journal lists fewer folders than it walked. Symlinked songs point
// into targets, outside the tree. Its folders go to paths, the top first.
void generateTree(const QString &root, quint32 seed, const QString &targets, QStringList *paths)
{
    static const struct
    {
        const char *path;
        int count;
    } folders[] = {{"", 350}, {"Pop", 300}, {"Pop/Anni 80", 400}, {"Pop/Anni 90", 250},
                   {"Rock", 300}, {"Rock/Live", 450}, {"Rock/Named", 0}};
    for (const auto &folder : folders) {
        const QString path = QDir(root).filePath(QLatin1String(folder.path));
        if (folder.count > 0) {
            generate(path, folder.count, seed * 16 + quint32(paths->size()),
                     QDir(targets).filePath(QStringLiteral("f%1").arg(paths->size())));
        } else {
            QDir().mkpath(path);
            for (int i = 0; i < 12; ++i)
                QVERIFY(SongFiles::writeSong(QDir(path), QStringLiteral("T%1.pq3").arg(i), QStringLiteral("T%1").arg(i),
                                             QString()));
        }
        paths->append(path);
    }
}

// The runs `brevio runs --json` lists for path, by id.
QHash<QString, QJsonObject> runsOf(const QString &path)
{
    QHash<QString, QJsonObject> runs;
    const Result listed = brevio({QStringLiteral("runs"), QStringLiteral("--json"), path});
    for (const QJsonValue &value : QJsonDocument::fromJson(listed.out.toUtf8()).array())
        runs.insert(value.toObject().value(QStringLiteral("id")).toString(), value.toObject());
    return runs;
}

// How long a run takes here, whole and between its journal and its mark of
// completion, so that kills fall among its moves however fast or slow this
// build is (sanitizers, a busy machine).
struct RunTimes
{
    quint32 wholeUs = 1000;
    quint32 movingUs = 100;
};

using Starter = std::function<bool(QProcess &)>;

void timeRun(const Starter &start, RunTimes *times)
{
    const QString journal = QStringLiteral("*.journal");
    const QString done = QStringLiteral("*.done");
    QElapsedTimer clock;
    clock.start();
    QProcess probing;
    const int journals = runFiles(journal);
    const int marks = runFiles(done);
    QVERIFY(start(probing));
    QVERIFY(waitForRunFile(probing, journal, journals));
    const qint64 journalled = clock.nsecsElapsed();
    QVERIFY(waitForRunFile(probing, done, marks));
    times->movingUs = quint32(qMax<qint64>((clock.nsecsElapsed() - journalled) / 1000, 100));
    QVERIFY(probing.waitForFinished(300000));
    QCOMPARE(probing.exitCode(), 0);
    times->wholeUs = quint32(qMax<qint64>(clock.nsecsElapsed() / 1000, 1000));
}

// Starts a run and kills it: every fourth time at any moment, reading
// included, the others once its journal is down.
void startAndKill(const Starter &start, int round, const RunTimes &times, QRandomGenerator &random)
{
    QProcess process;
    const int journals = runFiles(QStringLiteral("*.journal"));
    QVERIFY(start(process));
    if (round % 4 == 3)
        QThread::usleep(random.bounded(times.wholeUs));
    else if (waitForRunFile(process, QStringLiteral("*.journal"), journals))
        QThread::usleep(random.bounded(times.movingUs));
    // A command that has ended and been reaped has no pid left (and
    // kill(0) would hit this test's own process group).
    const qint64 pid = process.processId();
    if (process.state() != QProcess::NotRunning && pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    process.waitForFinished();
}

// Whether brevio runs lists an interrupted run.
bool anyRunInterrupted()
{
    const Result runs = brevio({QStringLiteral("runs"), QStringLiteral("--json")});
    for (const QJsonValue &value : QJsonDocument::fromJson(runs.out.toUtf8()).array()) {
        if (value.toObject().value(QStringLiteral("state")).toString() == QLatin1String("interrupted"))
            return true;
    }
    return false;
}

// Pairs of MIDI songs with the same music: "songN copia.mid", first by name
// and so kept, and "songN.mid", which a move of the copies takes along with
// its companions (songN.cdg for a third, songN.LRC for a fifth); a seventh
// of the kept songs have a .cdg too, which stays.
void generateCopies(const QString &path, int pairs, quint32 seed)
{
    QVERIFY(QDir().mkpath(path));
    const QDir dir(path);
    for (int n = 0; n < pairs; ++n) {
        QRandomGenerator random(seed * 100000 + quint32(n));
        QByteArray track;
        for (int note = 0; note < 8; ++note) {
            const char pitch = char(40 + random.bounded(48));
            track += MidiFiles::hex("0090") + pitch + char(0x50) + MidiFiles::hex("60") + pitch + char(0);
        }
        track += MidiFiles::hex("00FF2F00");
        const QByteArray song = MidiFiles::smf(0, {track});
        const QString base = QStringLiteral("song%1").arg(n);
        QVERIFY(SongFiles::write(dir.filePath(base + QStringLiteral(" copia.mid")), song));
        QVERIFY(SongFiles::write(dir.filePath(base + QStringLiteral(".mid")), song));
        if (n % 3 == 0)
            QVERIFY(SongFiles::write(dir.filePath(base + QStringLiteral(".cdg")), "graphics " + base.toUtf8()));
        if (n % 5 == 0)
            QVERIFY(SongFiles::write(dir.filePath(base + QStringLiteral(".LRC")), "lyrics " + base.toUtf8()));
        if (n % 7 == 0)
            QVERIFY(SongFiles::write(dir.filePath(base + QStringLiteral(" copia.cdg")), "graphics copia " + base.toUtf8()));
    }
}

// name -> bytes, of every file in path (none when it does not exist).
QMap<QString, QByteArray> filesIn(const QString &path)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(path).entryList(QDir::Files | QDir::Hidden))
        files.insert(name, SongFiles::read(QDir(path).filePath(name)));
    return files;
}

// A companion of filesIn() whose song (a .mid of its base name, in any
// letter case) is not beside it.
using Files = QMap<QString, QByteArray>;

QString companionWithoutSong(const QMap<QString, QByteArray> &files)
{
    QSet<QString> songs;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (it.key().endsWith(QLatin1String(".mid")))
            songs.insert(it.key().chopped(4).toLower());
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!it.key().endsWith(QLatin1String(".mid")) && !songs.contains(it.key().chopped(4).toLower()))
            return it.key();
    }
    return QString();
}

} // namespace

class TestRuns : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void dryRunIsTheRun_data();
    void dryRunIsTheRun();
    void undoRestoresNames();
    void undoLeavesChangedFiles();
    void interruptedRunBlocksTheFolder();
    void damagedJournalMovesNothing_data();
    void damagedJournalMovesNothing();
    void folderNotInUtf8();
    void killedRunsRecover_data();
    void killedRunsRecover();
    void killedMovesRecover_data();
    void killedMovesRecover();

private:
    std::unique_ptr<QTemporaryDir> m_state;
};

void TestRuns::init()
{
    m_state = std::make_unique<QTemporaryDir>();
    QVERIFY(m_state->isValid());
    g_state = m_state->path();
}

void TestRuns::dryRunIsTheRun_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QString>("layout");
    for (quint32 seed = 1; seed <= 6; ++seed)
        QTest::addRow("%d songs, seed %u", int(5 + seed * seed * 8), seed) << int(5 + seed * seed * 8) << seed << "title";
    QTest::newRow("author and title, all distinct") << 40 << quint32(9) << "author-title";
}

// What --dry-run prints is what the run then does, line for line, and the
// disk afterwards agrees with it.
void TestRuns::dryRunIsTheRun()
{
    QFETCH(int, count);
    QFETCH(quint32, seed);
    QFETCH(QString, layout);

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("songs"));
    generate(folder, count, seed);
    const auto before = contents(folder);

    const Result dry = brevio({QStringLiteral("rename"), QStringLiteral("--layout"), layout, QStringLiteral("--dry-run"), folder});
    QCOMPARE(dry.status, 0);
    QCOMPARE(contents(folder), before);
    QVERIFY(!QDir(g_state + QStringLiteral("/brevio/runs")).exists()
            || QDir(g_state + QStringLiteral("/brevio/runs")).isEmpty());

    const Result real = brevio({QStringLiteral("rename"), QStringLiteral("--layout"), layout, folder});
    QCOMPARE(real.status, 0);
    // The same lines; only the summary says "renamed" for "to rename".
    QCOMPARE(real.out.section(QLatin1Char('\n'), 0, -3), dry.out.section(QLatin1Char('\n'), 0, -3));
    QVERIFY2(dry.out.section(QLatin1Char('\n'), -2).contains(QLatin1String(" to rename, ")), qPrintable(dry.out));
    QVERIFY2(real.out.section(QLatin1Char('\n'), -2).contains(QLatin1String(" renamed, ")), qPrintable(real.out));

    // Each "old -> new" line happened; the contents are the same files.
    const auto after = contents(folder);
    QCOMPARE(sorted(after.values()), sorted(before.values()));
    QVERIFY(!hasTemporaryName(after));
    for (const QString &line : real.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int arrow = line.indexOf(QStringLiteral(" -> "));
        if (arrow < 0)
            continue;
        // Names with a blank at either end come in quotes.
        const auto unquoted = [](QString name) {
            if (name.size() >= 2 && name.startsWith(QLatin1Char('\'')) && name.endsWith(QLatin1Char('\'')))
                name = name.mid(1, name.size() - 2).replace(QStringLiteral("\\'"), QStringLiteral("'"));
            return name;
        };
        const QString from = QFileInfo(unquoted(line.left(arrow))).fileName();
        const QString to = QFileInfo(unquoted(line.mid(arrow + 4))).fileName();
        QCOMPARE(after.value(to), from);
    }
    // And --json says the same.
    const Result json = brevio({QStringLiteral("rename"), QStringLiteral("--layout"), layout, QStringLiteral("--dry-run"),
                                QStringLiteral("--json"), folder});
    for (const QJsonValue &value : QJsonDocument::fromJson(json.out.toUtf8()).array())
        QCOMPARE(value.toObject().value(QStringLiteral("status")).toString(), QStringLiteral("unchanged"));
}

void TestRuns::undoRestoresNames()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("songs"));
    generate(folder, 60, 4);
    const auto before = contents(folder);
    QCOMPARE(brevio({QStringLiteral("rename"), QStringLiteral("--layout"), QStringLiteral("title"), folder}).status, 0);
    QVERIFY(contents(folder) != before);

    const Result dry = brevio({QStringLiteral("undo"), QStringLiteral("--dry-run"), folder});
    QCOMPARE(dry.status, 0);
    QVERIFY(contents(folder) != before);
    const Result undo = brevio({QStringLiteral("undo"), folder});
    QCOMPARE(undo.status, 0);
    QCOMPARE(contents(folder), before);
    QCOMPARE(undo.out.count(QStringLiteral(" -> ")), dry.out.count(QStringLiteral(" -> ")));

    // A run is undone once; the list says so.
    const Result again = brevio({QStringLiteral("undo"), folder});
    QCOMPARE(again.status, 0);
    QVERIFY2(again.out.startsWith(QStringLiteral("nothing to undo: no rename run in ")), qPrintable(again.out));
    const Result runs = brevio({QStringLiteral("runs"), QStringLiteral("--json"), folder});
    const QJsonArray list = QJsonDocument::fromJson(runs.out.toUtf8()).array();
    QCOMPARE(list.size(), 2);
    // Newest first: the undo, then the run it undid.
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("undo"));
    QCOMPARE(list.at(1).toObject().value(QStringLiteral("state")).toString(), QStringLiteral("undone"));
}

// A file changed or replaced since the run keeps its name; the others go back.
void TestRuns::undoLeavesChangedFiles()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    for (const char *name : {"a", "b", "c"})
        QVERIFY(SongFiles::writeSong(folder, QLatin1String(name) + QStringLiteral(".pq3"),
                                     QStringLiteral("Titolo %1").arg(QLatin1String(name)), QStringLiteral("Rossi")));
    QCOMPARE(brevio({QStringLiteral("rename"), dir.path()}).status, 0);
    // Edited in place, and replaced by another file.
    QFile edited(folder.filePath(QStringLiteral("Rossi - Titolo a.pq3")));
    QVERIFY(edited.open(QIODevice::Append));
    edited.write("more");
    edited.close();
    const QString replaced = folder.filePath(QStringLiteral("Rossi - Titolo b.pq3"));
    QVERIFY(QFile::remove(replaced));
    QVERIFY(SongFiles::writeSong(folder, QStringLiteral("Rossi - Titolo b.pq3"), QStringLiteral("Altro"), QString()));

    const Result undo = brevio({QStringLiteral("undo"), dir.path()});
    QCOMPARE(undo.status, 1);
    QVERIFY2(undo.err.contains(QStringLiteral("Rossi - Titolo a.pq3: changed since the run")), qPrintable(undo.err));
    QVERIFY(undo.err.contains(QStringLiteral("Rossi - Titolo b.pq3")));
    QCOMPARE(sorted(folder.entryList(QDir::Files)), (QStringList {"Rossi - Titolo a.pq3", "Rossi - Titolo b.pq3", "c.pq3"}));
}

// A folder with an interrupted run takes no new run until it is settled.
void TestRuns::interruptedRunBlocksTheFolder()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("songs"));
    QVERIFY(!interruptedRun(folder, 2).isEmpty());

    const Result blocked = brevio({QStringLiteral("rename"), folder});
    QCOMPARE(blocked.status, 1);
    QVERIFY2(blocked.err.contains(QStringLiteral("was interrupted")), qPrintable(blocked.err));
    QCOMPARE(brevio({QStringLiteral("recover")}).status, 2);
    QCOMPARE(brevio({QStringLiteral("recover"), QStringLiteral("--complete")}).status, 0);
    QCOMPARE(brevio({QStringLiteral("rename"), folder}).status, 0);
}

void TestRuns::damagedJournalMovesNothing_data()
{
    QTest::addColumn<QString>("field"); // of every file, or "folder", or "id" for the run named
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("final name up a folder") << "final" << QByteArray("../escaped.pq3");
    QTest::newRow("final name in a subfolder") << "final" << QByteArray("sub/x.pq3");
    QTest::newRow("original name a path") << "original" << QByteArray("/etc/x.pq3");
    QTest::newRow("temporary name ..") << "temporary" << QByteArray("..");
    QTest::newRow("final name empty") << "final" << QByteArray();
    QTest::newRow("relative folder") << "folder" << QByteArray("songs");
    QTest::newRow("run id a path") << "id" << QByteArray("../runs/x");
}

// A journal edited or damaged on disk is refused whole: no song leaves its
// folder or takes a name the run did not plan.
void TestRuns::damagedJournalMovesNothing()
{
    QFETCH(QString, field);
    QFETCH(QByteArray, value);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("songs"));
    const QString id = interruptedRun(folder, 5);
    QVERIFY(!id.isEmpty());
    const QString runs = g_state + QStringLiteral("/brevio/runs/");
    if (field != QLatin1String("id")) {
        QFile file(runs + id + QStringLiteral(".journal"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        QJsonObject head = QJsonDocument::fromJson(lines.first()).object();
        if (field == QLatin1String("folder")) {
            QJsonArray folders = head.value(QStringLiteral("folders")).toArray();
            QJsonObject first = folders.at(0).toObject();
            first.insert(QStringLiteral("path"), QString::fromLatin1(value.toBase64()));
            folders.replace(0, first);
            head.insert(QStringLiteral("folders"), folders);
            lines.first() = QJsonDocument(head).toJson(QJsonDocument::Compact);
        } else {
            const int column = field == QLatin1String("original") ? 0 : field == QLatin1String("final") ? 1 : 2;
            for (int i = 1; i < lines.size(); ++i) {
                QList<QByteArray> fields = lines.at(i).split('\t');
                if (fields.size() > column) {
                    fields[column] = value;
                    lines[i] = fields.join('\t');
                }
            }
        }
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join('\n'));
        file.close();
    }
    const auto before = contents(folder);
    const QStringList besideBefore = sorted(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot));

    const QString run = field == QLatin1String("id") ? QString::fromLatin1(value) : id;
    for (const QString &how : {QStringLiteral("--complete"), QStringLiteral("--restore")}) {
        const Result recover = brevio({QStringLiteral("recover"), how, run});
        QVERIFY2(recover.status != 0, qPrintable(recover.out));
        QVERIFY2(recover.err.contains(field == QLatin1String("id") ? QStringLiteral("no such run") : QStringLiteral("cannot be read")),
                 qPrintable(recover.err));
    }
    QVERIFY(brevio({QStringLiteral("undo"), run}).status != 0);
    QCOMPARE(contents(folder), before);
    QCOMPARE(sorted(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)), besideBefore);
}

// A folder, and songs, whose names are not UTF-8 (written by other systems):
// the command takes them from its arguments and from the walk of a tree with
// their bytes, renames and undoes there, and says plainly which songs the
// library cannot open rather than passing them over.
void TestRuns::folderNotInUtf8()
{
    const auto names = [](const QByteArray &folder) {
        QList<QByteArray> found;
        if (DIR *dir = ::opendir(folder.constData())) {
            while (const dirent *entry = ::readdir(dir)) {
                if (entry->d_name[0] != '.')
                    found.append(QByteArray(entry->d_name));
            }
            ::closedir(dir);
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    QTemporaryDir dir;
    const QByteArray top = QFile::encodeName(dir.path()) + "/songs";
    const QByteArray inner = top + "/d\xe9";
    QVERIFY(QDir().mkpath(QFile::decodeName(top)));
    QCOMPARE(::mkdir(inner.constData(), 0755), 0);
    const auto writeRaw = [](const QByteArray &path, const QByteArray &bytes) {
        FILE *file = std::fopen(path.constData(), "wb");
        return file && std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) == size_t(bytes.size())
            && std::fclose(file) == 0;
    };
    QVERIFY(writeRaw(inner + "/caf\xe9.pq3", SongFiles::header(QStringLiteral("Sole"), QStringLiteral("Rossi")) + "a"));
    QVERIFY(writeRaw(inner + "/b.pq3", SongFiles::header(QStringLiteral("Luna"), QStringLiteral("Verdi")) + "b"));
    QVERIFY(writeRaw(inner + "/n\xe9.mid", QByteArray("MThd")));
    const QList<QByteArray> before = names(inner);

    // Found by the walk, and reported: the library cannot open them.
    const Result checked = brevio({QStringLiteral("check"), QStringLiteral("-r"), QFile::decodeName(top)});
    QCOMPARE(checked.status, 1);
    QVERIFY2(checked.err.count(QStringLiteral("not valid UTF-8")) == 3, qPrintable(checked.err));
    // A name in the arguments keeps its bytes (given through a shell, as
    // QProcess would replace them).
    QProcess shell;
    shell.setProcessEnvironment(environment());
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" show \"$1/d$(printf '\\351')/b.pq3\""),
                                            QStringLiteral(BREVIO_COMMAND), QFile::decodeName(top)});
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.exitCode(), 1);
    const QString shown = QString::fromUtf8(shell.readAllStandardError());
    QVERIFY2(shown.contains(QStringLiteral("not valid UTF-8")), qPrintable(shown));

    QCOMPARE(brevio({QStringLiteral("rename"), QStringLiteral("-r"), QFile::decodeName(top)}).status, 0);
    QCOMPARE(names(inner), (QList<QByteArray> {"Rossi - Sole.pq3", "Verdi - Luna.pq3", "n\xe9.mid"}));
    QCOMPARE(brevio({QStringLiteral("undo"), QFile::decodeName(top)}).status, 0);
    QCOMPARE(names(inner), before);
    // Qt cannot remove what it cannot name.
    QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QFile::decodeName(top)}), 0);
}

void TestRuns::killedRunsRecover_data()
{
    QTest::addColumn<bool>("undo"); // kill an undo rather than a rename
    QTest::addColumn<bool>("tree"); // one recursive run over three levels of folders
    QTest::addColumn<int>("rounds");
    QTest::addColumn<bool>("companions"); // .cdg and .lrc files beside a share of the songs
    QTest::newRow("rename") << false << false << 50 << false;
    QTest::newRow("undo") << true << false << 20 << false;
    QTest::newRow("recursive rename, three levels") << false << true << 40 << false;
    QTest::newRow("undo of a recursive rename, three levels") << true << true << 24 << false;
    QTest::newRow("rename with companions") << false << false << 30 << true;
    QTest::newRow("undo with companions") << true << false << 12 << true;
}

// A run killed at any moment is settled by recover: --complete gives every
// file its planned name, --restore its original one; no file is lost and no
// temporary name stays. The run is then listed as settled, and what is left
// to undo (the rename, or the run a killed undo was undoing) can be undone.
void TestRuns::killedRunsRecover()
{
    QFETCH(bool, undo);
    QFETCH(bool, tree);
    QFETCH(int, rounds);
    QFETCH(bool, companions);
    QRandomGenerator random((undo ? 77 : 7) + (tree ? 1000 : 0) + (companions ? 5000 : 0));
    QTemporaryDir dir;
    const QStringList rename = QStringList {QStringLiteral("rename"), QStringLiteral("--layout"), QStringLiteral("title")}
        + (tree ? QStringList {QStringLiteral("-r")} : QStringList());
    const auto start = [&](QProcess &process, const QString &folder) {
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(BREVIO_COMMAND),
                      undo ? QStringList {QStringLiteral("undo"), folder} : rename + QStringList {folder});
        return process.waitForStarted();
    };
    // Its folders, the top first.
    const auto songs = [&](const QString &top, quint32 seed) {
        QStringList folders;
        if (tree) {
            generateTree(top, seed, top + QStringLiteral(".targets"), &folders);
        } else {
            generate(top, 2000, seed, QString(), companions);
            folders.append(top);
        }
        return folders;
    };
    const QString probe = dir.filePath(QStringLiteral("probe"));
    songs(probe, 999);
    if (undo)
        QCOMPARE(brevio(rename + QStringList {probe}).status, 0);
    RunTimes times;
    timeRun([&](QProcess &process) { return start(process, probe); }, &times);
    if (QTest::currentTestFailed())
        return;

    int interrupted = 0;
    // A slow or busy machine (sanitizers, other tests at work) makes more
    // kills miss the run: rounds go on, up to three times as many, until
    // enough of them landed in one.
    int round = 0;
    for (; round < rounds || (interrupted < rounds / 5 && round < 3 * rounds); ++round) {
        init();
        const QString top = dir.filePath(QStringLiteral("round%1").arg(round));
        const QStringList folders = songs(top, quint32(round + 1));
        QVector<QMap<QString, QString>> original;
        for (const QString &folder : folders)
            original.append(contents(folder));
        QVector<QMap<QString, QString>> renamed;
        QString renameId; // the run a killed undo undoes
        if (undo) {
            QCOMPARE(brevio(rename + QStringList {top}).status, 0);
            journalPlan(&renameId);
            for (const QString &folder : folders)
                renamed.append(contents(folder));
        }
        startAndKill([&](QProcess &process) { return start(process, top); }, round, times, random);
        if (QTest::currentTestFailed())
            return;
        const bool complete = round % 2 == 0;
        const bool wasInterrupted = anyRunInterrupted();
        // The latest journal is the killed run's, if it got that far.
        QString killedId;
        const QHash<QString, Plan> plans = journalPlan(&killedId);
        // Every folder but the one with nothing to rename is in the journal.
        if (!killedId.isEmpty()) {
            const auto planned
                = std::count_if(plans.cbegin(), plans.cend(), [](const Plan &plan) { return !plan.isEmpty(); });
            QCOMPARE(int(planned), int(folders.size()) - (tree ? 1 : 0));
        }
        const Result recover = brevio({QStringLiteral("recover"), complete ? QStringLiteral("--complete") : QStringLiteral("--restore")});
        QVERIFY2(recover.status == 0, qPrintable(recover.err));
        interrupted += wasInterrupted ? 1 : 0;

        QVector<QMap<QString, QString>> after;
        for (int f = 0; f < folders.size(); ++f) {
            after.append(contents(folders.at(f)));
            QVERIFY2(sorted(after.at(f).values()) == sorted(original.at(f).values()), qPrintable(folders.at(f)));
        }
        const QString temporary = temporaryNameIn(top);
        QVERIFY2(temporary.isEmpty(), qPrintable(temporary));
        for (int f = 0; f < folders.size(); ++f) {
            const QString apart = companionApart(after.at(f));
            QVERIFY2(apart.isEmpty(), qPrintable(apart));
        }
        const QHash<QString, QJsonObject> settled = runsOf(top);
        for (const QJsonObject &run : settled)
            QVERIFY2(run.value(QStringLiteral("state")).toString() != QLatin1String("interrupted"),
                     qPrintable(run.value(QStringLiteral("id")).toString()));
        if (wasInterrupted) {
            // Where every file should be, by its first name.
            for (int f = 0; f < folders.size(); ++f) {
                const Plan plan = plans.value(QFileInfo(folders.at(f)).canonicalFilePath());
                QMap<QString, QString> expected;
                if (undo) {
                    // The undo's own journal maps the run's final names to the originals.
                    expected = complete ? original.at(f) : renamed.at(f);
                } else if (complete) {
                    for (auto it = original.at(f).cbegin(); it != original.at(f).cend(); ++it)
                        expected.insert(plan.value(it.key(), it.key()), it.value());
                } else {
                    expected = original.at(f);
                }
                QVERIFY2(after.at(f) == expected, qPrintable(folders.at(f)));
            }
            QVERIFY2(settled.contains(killedId), qPrintable(killedId));
            QCOMPARE(settled.value(killedId).value(QStringLiteral("state")).toString(),
                     complete ? QStringLiteral("completed") : QStringLiteral("restored"));
        }
        // Killed before its journal, or after its end, it left the files as
        // it was leaving them; either way, what is left to undo can be
        // undone, and every song then has its first name.
        const QString undoable = undo ? renameId : killedId;
        const QString state = settled.value(undoable).value(QStringLiteral("state")).toString();
        if (undo && wasInterrupted && complete)
            QCOMPARE(state, QStringLiteral("undone"));
        if (state == QLatin1String("finished") || state == QLatin1String("completed")
            || state == QLatin1String("partly undone")) {
            const Result undone = brevio({QStringLiteral("undo"), top});
            QVERIFY2(undone.status == 0, qPrintable(undone.err));
        }
        for (int f = 0; f < folders.size(); ++f)
            QVERIFY2(contents(folders.at(f)) == original.at(f), qPrintable(folders.at(f)));
        if (!undoable.isEmpty()) {
            const QString last = runsOf(top).value(undoable).value(QStringLiteral("state")).toString();
            QVERIFY2(last == QLatin1String("undone") || last == QLatin1String("restored"), qPrintable(last));
        }
    }
    qInfo("%d of %d kills interrupted a run", interrupted, round);
    // Many kills land in the middle of a run (the rest before its journal or
    // after its end, which must be as safe).
    QVERIFY2(interrupted >= rounds / 5, qPrintable(QStringLiteral("%1 of %2 kills interrupted a run").arg(interrupted).arg(round)));
}

void TestRuns::killedMovesRecover_data()
{
    QTest::addColumn<bool>("undo"); // kill the undo of a move rather than the move
    QTest::addColumn<int>("rounds");
    QTest::newRow("move of duplicates") << false << 30;
    QTest::newRow("undo of a move") << true << 16;
}

// brevio dupes --move-to killed at any moment, or its undo: recover settles
// it, no song is lost or doubled, every companion is beside its song, and
// after an undo the folder is as it was, byte for byte.
void TestRuns::killedMovesRecover()
{
    QFETCH(bool, undo);
    QFETCH(int, rounds);
    QRandomGenerator random(undo ? 31 : 13);
    QTemporaryDir dir;
    const auto move = [](const QString &top) {
        return QStringList {QStringLiteral("dupes"), top, QStringLiteral("--move-to"), top + QStringLiteral(".aside")};
    };
    const auto start = [&](QProcess &process, const QString &top) {
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(BREVIO_COMMAND),
                      undo ? QStringList {QStringLiteral("undo"), top + QStringLiteral(".aside")} : move(top));
        return process.waitForStarted();
    };
    const QString probe = dir.filePath(QStringLiteral("probe"));
    generateCopies(probe, 400, 999);
    if (undo)
        QCOMPARE(brevio(move(probe)).status, 0);
    RunTimes times;
    timeRun([&](QProcess &process) { return start(process, probe); }, &times);
    if (QTest::currentTestFailed())
        return;

    int interrupted = 0;
    int round = 0;
    for (; round < rounds || (interrupted < rounds / 5 && round < 3 * rounds); ++round) {
        init();
        const QString top = dir.filePath(QStringLiteral("round%1").arg(round));
        const QString aside = top + QStringLiteral(".aside");
        generateCopies(top, 400, quint32(round + 1));
        const QMap<QString, QByteArray> original = filesIn(top);
        QMap<QString, QByteArray> kept, moved; // as a whole move leaves them
        for (auto it = original.cbegin(); it != original.cend(); ++it)
            (it.key().contains(QLatin1String(" copia")) ? kept : moved).insert(it.key(), it.value());
        QString moveId;
        if (undo) {
            QCOMPARE(brevio(move(top)).status, 0);
            journalPlan(&moveId);
            QCOMPARE(filesIn(top), kept);
            QCOMPARE(filesIn(aside), moved);
        }
        startAndKill([&](QProcess &process) { return start(process, top); }, round, times, random);
        if (QTest::currentTestFailed())
            return;
        const bool complete = round % 2 == 0;
        const bool wasInterrupted = anyRunInterrupted();
        QString killedId;
        journalPlan(&killedId);
        const Result recover = brevio({QStringLiteral("recover"), complete ? QStringLiteral("--complete") : QStringLiteral("--restore")});
        QVERIFY2(recover.status == 0, qPrintable(recover.err));
        interrupted += wasInterrupted ? 1 : 0;

        const QMap<QString, QByteArray> here = filesIn(top);
        const QMap<QString, QByteArray> there = filesIn(aside);
        QList<QByteArray> all = here.values() + there.values();
        QList<QByteArray> first = original.values();
        std::sort(all.begin(), all.end());
        std::sort(first.begin(), first.end());
        QVERIFY2(all == first, "a file was lost or doubled");
        for (const auto *files : {&here, &there}) {
            const QString apart = companionWithoutSong(*files);
            QVERIFY2(apart.isEmpty(), qPrintable(apart));
        }
        if (wasInterrupted) {
            const bool backHome = undo == complete;
            QCOMPARE(here, backHome ? original : kept);
            QCOMPARE(there, backHome ? Files() : moved);
        }
        // Whatever is left to undo is undone, and the folder is whole again.
        const QString undoable = undo ? moveId : killedId;
        const QString state = runsOf(top).value(undoable).value(QStringLiteral("state")).toString();
        if (state == QLatin1String("finished") || state == QLatin1String("completed")
            || state == QLatin1String("partly undone")) {
            const Result undone = brevio({QStringLiteral("undo"), aside});
            QVERIFY2(undone.status == 0, qPrintable(undone.err));
        }
        QCOMPARE(filesIn(top), original);
        QCOMPARE(filesIn(aside), Files());
    }
    qInfo("%d of %d kills interrupted a run", interrupted, round);
    QVERIFY2(interrupted >= rounds / 5, qPrintable(QStringLiteral("%1 of %2 kills interrupted a run").arg(interrupted).arg(round)));
}

QTEST_GUILESS_MAIN(TestRuns)
#include "tst_runs.moc"
