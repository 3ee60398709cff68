#include "common/brevio.h"
#include "common/midifiles.h"
#include "common/songfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <linux/fs.h>
#include <sys/syscall.h>
#endif

// Other programs at work in a folder while brevio renames it: nothing may
// be lost, whoever wins.
namespace {

constexpr int kWaitMs = 120000;

// Another build of the command is raced the same way when named here.
QString command()
{
    const QString other = qEnvironmentVariable("BREVIO_RACE_COMMAND");
    return other.isEmpty() ? QStringLiteral(BREVIO_COMMAND) : other;
}

void start(QProcess &process, const QString &state, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    process.setProcessEnvironment(env);
    process.start(command(), arguments);
}

CommandResult finish(QProcess &process)
{
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished();
    }
    CommandResult result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

CommandResult brevio(const QString &state, const QStringList &arguments)
{
    QProcess process;
    start(process, state, arguments);
    return finish(process);
}

int journals(const QString &state)
{
    return int(QDir(state + QStringLiteral("/brevio/runs")).entryList({QStringLiteral("*.journal")}, QDir::Files).size());
}

// Waits for the run's journal (its renames start right after it), then
// kills the command a random while into them; every fourth kill falls at
// any moment instead, reading and waiting for the lock included.
void killMidRun(QProcess &process, const QString &state, int trial, quint32 renamingUs, QRandomGenerator &random)
{
    QElapsedTimer clock;
    clock.start();
    if (trial % 4 == 3) {
        QThread::usleep(random.bounded(renamingUs * 4 + 1));
    } else {
        while (journals(state) == 0 && clock.elapsed() < kWaitMs) {
            if (process.waitForFinished(0) || process.state() == QProcess::NotRunning)
                return;
            QThread::usleep(100);
        }
        QThread::usleep(random.bounded(renamingUs + 1));
    }
    // An ended and reaped command has no pid left (kill(0) would hit us).
    const qint64 pid = process.processId();
    if (process.state() != QProcess::NotRunning && pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    process.waitForFinished(kWaitMs);
}

// How long the renames of a run over such a folder take here, from its
// journal to its end, so that kills land among them on any machine.
quint32 renamingMicroseconds(const QString &state, const QStringList &arguments)
{
    QProcess process;
    QElapsedTimer clock;
    start(process, state, arguments);
    clock.start();
    qint64 journalled = 0;
    while (!process.waitForFinished(0) && process.state() != QProcess::NotRunning && clock.elapsed() < kWaitMs) {
        if (journalled == 0 && journals(state) > 0)
            journalled = clock.nsecsElapsed();
        QThread::usleep(100);
    }
    return quint32(qBound(qint64(200), (clock.nsecsElapsed() - journalled) / 1000, qint64(2000000)));
}

// PQ3 header fields.
constexpr int kTitleAt = 122;
constexpr int kAuthorAt = 186;
constexpr int kArtistAt = 218;

// A song brevio set can save: the sample PQ3 under another title, with its
// first name as artist, since a save writes the body anew (where SongFiles
// keeps the name) but keeps the artist.
QByteArray savableSong(const QString &title, const QString &origin)
{
    static const QByteArray sample = SongFiles::read(QStringLiteral(TESTS_DATA_DIR "/songs/sample.pq3"));
    QByteArray data = sample;
    const auto put = [&](int at, const QString &text) {
        data.replace(at, 32, text.toUtf8().left(32).leftJustified(32, '\0'));
    };
    put(kTitleAt, title);
    put(kAuthorAt, QString());
    put(kArtistAt, origin);
    return data;
}

QString artistOf(const QString &path)
{
    const QByteArray data = SongFiles::read(path);
    if (data.size() < kArtistAt + 32 || !data.startsWith("_PQ3"))
        return QString();
    const QByteArray field = data.mid(kArtistAt, 32);
    return QString::fromUtf8(field.left(field.indexOf('\0') < 0 ? 32 : field.indexOf('\0')));
}

// count songs named S0..S(count-1) in pairs that want each other's name:
// every move of the run is part of a swap. With chains, every song wants a
// name nobody holds, so every name it leaves is free.
QStringList pairedSongs(const QDir &dir, int count, bool chains, bool savable)
{
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("S%1.pq3").arg(i);
        const QString title = chains ? QStringLiteral("N%1").arg(i) : QStringLiteral("S%1").arg(i ^ 1);
        if (savable)
            SongFiles::write(dir.filePath(name), savableSong(title, name));
        else
            SongFiles::writeSong(dir, name, title, QString());
        names.append(name);
    }
    names.sort();
    return names;
}

// How long a title rename of a fresh folder of paired songs spends
// renaming here, so that kills can be aimed inside it.
quint32 pairedRenamingMicroseconds(int count, bool chains, bool savable)
{
    QTemporaryDir probe;
    const QString folder = probe.filePath(QStringLiteral("songs"));
    QDir().mkpath(folder);
    pairedSongs(QDir(folder), count, chains, savable);
    return renamingMicroseconds(probe.filePath(QStringLiteral("state")),
                                {QStringLiteral("rename"), QStringLiteral("--layout"), QStringLiteral("title"), folder});
}

// count songs whose names other songs want. Half of them hold "A - T" in
// the title alone, so that a run by title and a run by author and title
// want some of the same names, for different songs.
QStringList clashingSongs(const QDir &dir, int count, quint32 seed)
{
    QRandomGenerator random(seed);
    const int titles = qMax(2, count / 3);
    QSet<QString> used;
    QStringList names;
    while (names.size() < count) {
        QString title = QStringLiteral("T%1").arg(random.bounded(titles));
        QString author = QStringLiteral("A%1").arg(random.bounded(3));
        if (random.bounded(2) == 0) {
            title = author + QStringLiteral(" - ") + title;
            author.clear();
        }
        const QString name = random.bounded(2) == 0
            ? QStringLiteral("T%1.pq3").arg(random.bounded(titles))
            : QStringLiteral("A%1 - T%2.pq3").arg(random.bounded(3)).arg(random.bounded(titles));
        // FAT folds letter case: one name per spelling.
        if (used.contains(name.toLower()))
            continue;
        used.insert(name.toLower());
        SongFiles::writeSong(dir, name, title, author);
        names.append(name);
    }
    names.sort();
    return names;
}

// fusefat garbles entries by itself when files are renamed, even one at a
// time with plain renames: it leaves bare short names ("~42") and long names
// cut after 13 characters, empty or sharing another file's clusters. No name
// brevio or this test makes looks like that: all end in ".pq3". (A file it
// drops outright is still reported: nothing tells that apart here.)
bool fusefatDamage(const QString &name)
{
    return !name.endsWith(QLatin1String(".pq3"), Qt::CaseInsensitive);
}

// What a folder holds after the race.
struct Survey
{
    QStringList songs;     // each file's first name, sorted: a song twice shows twice
    QStringList temporary; // names a run or a save holds only for a while
    QStringList strays;    // anything else
    QStringList garbled;   // entries fusefat garbled, when they are told apart
    QStringList garbledSongs;
};

Survey survey(const QString &folder, bool byArtist, bool onFusefat = false)
{
    static const QRegularExpression saveName(QStringLiteral("^\\..*\\.brevio-[a-z0-9]{6}$"));
    Survey result;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = dir.filePath(name);
        const QString origin = byArtist ? artistOf(path) : SongFiles::originOf(path);
        // A temporary name stays one, even cut short.
        const bool temporary = name.contains(QLatin1String("___")) || saveName.match(name).hasMatch();
        if (temporary)
            result.temporary.append(name);
        if (onFusefat && !temporary && fusefatDamage(name)) {
            result.garbled.append(name);
            if (!origin.isEmpty())
                result.garbledSongs.append(origin);
        } else if (!origin.isEmpty()) {
            result.songs.append(origin);
        } else {
            result.strays.append(name);
        }
    }
    result.songs.sort();
    return result;
}

// Empty when the folder holds every expected song once, under a name of
// its own; else what is wrong.
QString fault(const QStringList &expected, const Survey &found)
{
    QStringList missing = expected;
    QStringList twice;
    for (const QString &song : found.songs) {
        if (!missing.removeOne(song))
            twice.append(song);
    }
    // Where fusefat lost a song's name, the song is there all the same.
    for (const QString &song : found.garbledSongs)
        missing.removeOne(song);
    if (missing.isEmpty() && twice.isEmpty() && found.temporary.isEmpty() && found.strays.isEmpty())
        return QString();
    return QStringLiteral("%1 songs, missing: %2; twice: %3; temporary names: %4; other entries: %5")
        .arg(found.songs.size())
        .arg(missing.join(QLatin1String(", ")), twice.join(QLatin1String(", ")),
             found.temporary.join(QLatin1String(", ")), found.strays.join(QLatin1String(", ")));
}

#if defined(Q_OS_LINUX) && defined(SYS_renameat2) && defined(RENAME_NOREPLACE)
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    return ::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0
                                                                                                                 : errno;
}
#else
int renameNoReplace(const QByteArray &, const QByteArray &)
{
    return ENOSYS;
}
#endif

// A program that knows nothing of brevio's lock and keeps moving songs of
// the folder, as `mv -n` does: onto names the run wants or fresh ones,
// never over a file, so whatever is lost is brevio's doing.
class UnlockedMover
{
public:
    UnlockedMover(const QString &folder, int names, quint32 seed)
        : m_folder(QFile::encodeName(folder)), m_names(names), m_random(seed)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~UnlockedMover() { stop(); }
    int stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_moves;
    }

private:
    void run()
    {
        int fresh = 0;
        while (!m_stop) {
            QList<QByteArray> entries;
            if (DIR *dir = ::opendir(m_folder.constData())) {
                while (const dirent *entry = ::readdir(dir)) {
                    if (entry->d_name[0] != '.')
                        entries.append(QByteArray(entry->d_name));
                }
                ::closedir(dir);
            }
            if (entries.isEmpty())
                continue;
            const QByteArray from = entries.at(m_random.bounded(int(entries.size())));
            const QByteArray to = m_random.bounded(2) == 0 ? "S" + QByteArray::number(m_random.bounded(m_names)) + ".pq3"
                                                           : "F" + QByteArray::number(fresh++) + ".pq3";
            if (renameNoReplace(m_folder + '/' + from, m_folder + '/' + to) == 0)
                ++m_moves;
        }
    }

    QByteArray m_folder;
    int m_names;
    QRandomGenerator m_random;
    std::atomic<bool> m_stop {false};
    int m_moves = 0;
    std::thread m_thread;
};

// A FAT image mounted through fusefat, unmounted at the end.
class FatStick
{
public:
    ~FatStick()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), path()});
    }
    // Empty when mounted, else why not.
    QString mount()
    {
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"),
                                                            {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
        if (mkfs.isEmpty() || fusefat.isEmpty() || !QFileInfo(QStringLiteral("/dev/fuse")).isReadable())
            return QStringLiteral("needs mkfs.vfat, fusefat and /dev/fuse");
        if (!m_root.isValid() || !QDir().mkpath(path()))
            return QStringLiteral("no temporary folder");
        const QString image = m_root.filePath(QStringLiteral("stick.img"));
        QProcess format;
        format.start(mkfs, {QStringLiteral("-C"), image, QStringLiteral("32768")});
        if (!format.waitForFinished(60000) || format.exitCode() != 0)
            return QStringLiteral("mkfs.vfat failed");
        // One request at a time (-s): fusefat's own threads are not under test.
        QProcess mounting;
        mounting.setStandardOutputFile(QProcess::nullDevice());
        mounting.start(fusefat, {QStringLiteral("-s"), QStringLiteral("-o"),
                                 QStringLiteral("rw+,entry_timeout=0,negative_timeout=0,attr_timeout=0"), image, path()});
        if (!mounting.waitForFinished(60000) || mounting.exitStatus() != QProcess::NormalExit || mounting.exitCode() != 0)
            return QStringLiteral("FUSE mounts are not allowed here");
        m_mounted = true;
        return QString();
    }
    QString path() const { return m_root.filePath(QStringLiteral("stick")); }

private:
    QTemporaryDir m_root;
    bool m_mounted = false;
};

} // namespace

class TestRaces : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void setDuringRename_data();
    void setDuringRename();
    void twoRenamesOnFat_data();
    void twoRenamesOnFat();
    void unlockedMoverDuringRename_data();
    void unlockedMoverDuringRename();
    void dupesMoveOnFat();
};

void TestRaces::initTestCase()
{
    qInfo("racing %s", qPrintable(command()));
    QVERIFY(QFileInfo(command()).isExecutable());
}

void TestRaces::setDuringRename_data()
{
    QTest::addColumn<bool>("chains"); // names left free rather than swapped
    QTest::addColumn<bool>("kill");   // the rename killed midway, then recover --complete
    QTest::addColumn<int>("trials");
    QTest::newRow("swap pairs") << false << false << 50;
    QTest::newRow("chains: every name left free") << true << false << 10;
    QTest::newRow("swap pairs, rename killed, then recover --complete") << false << true << 12;
}

// `brevio set` over every song of a folder while `brevio rename` renames
// it: either may fail a file, none may lose or duplicate a song.
void TestRaces::setDuringRename()
{
    QFETCH(bool, chains);
    QFETCH(bool, kill);
    QFETCH(int, trials);
    constexpr int count = 80;
    QRandomGenerator random(chains ? 11 : kill ? 13 : 17);

    const quint32 renamingUs = kill ? pairedRenamingMicroseconds(count, chains, true) : 0;

    int refused = 0;
    int renameFailed = 0;
    for (int trial = 0; trial < trials; ++trial) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString state = dir.filePath(QStringLiteral("state"));
        const QString folder = dir.filePath(QStringLiteral("songs"));
        QVERIFY(QDir().mkpath(folder));
        const QStringList names = pairedSongs(QDir(folder), count, chains, true);
        QStringList setArguments {QStringLiteral("set"), QStringLiteral("--genre"), QStringLiteral("Rock")};
        for (const QString &name : names)
            setArguments.append(QDir(folder).filePath(name));
        const QStringList renameArguments {QStringLiteral("rename"), QStringLiteral("--layout"), QStringLiteral("title"),
                                           folder};

        QProcess set;
        QProcess rename;
        if (trial % 2 == 0) {
            start(rename, state, renameArguments);
            start(set, state, setArguments);
        } else {
            start(set, state, setArguments);
            start(rename, state, renameArguments);
        }
        if (kill)
            killMidRun(rename, state, trial, renamingUs, random);
        const CommandResult renamed = finish(rename);
        const CommandResult saved = finish(set);
        if (kill) {
            const CommandResult recovered = brevio(state, {QStringLiteral("recover"), QStringLiteral("--complete")});
            QVERIFY2(recovered.status == 0 || recovered.status == 1, qPrintable(recovered.err));
        } else {
            QVERIFY2(renamed.status == 0 || renamed.status == 1, qPrintable(renamed.err));
            QVERIFY2(renamed.err.isEmpty() || renamed.status != 0, qPrintable(renamed.err));
        }

        const QString wrong = fault(names, survey(folder, true));
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("trial %1: %2").arg(trial).arg(wrong)));
        // A file refused is said, and said in the status.
        QVERIFY2(saved.status == 0 || saved.status == 1, qPrintable(saved.err));
        if (!saved.err.isEmpty())
            QVERIFY2(saved.status != 0, qPrintable(saved.err));
        else // a name the rename swapped may lead set to a song it already saved
            QCOMPARE(saved.out.count(QStringLiteral(": saved\n")) + saved.out.count(QStringLiteral(": unchanged\n")),
                     count);
        // Whatever was saved was saved whole.
        const CommandResult checked = brevio(state, {QStringLiteral("check"), folder});
        QVERIFY2(checked.status == 0, qPrintable(checked.out + checked.err));
        refused += saved.status != 0 ? 1 : 0;
        renameFailed += renamed.status != 0 ? 1 : 0;
    }
    qInfo("%d of %d trials with a save refused, %d with the rename failed or killed", refused, trials, renameFailed);
}

void TestRaces::twoRenamesOnFat_data()
{
    QTest::addColumn<bool>("shared"); // one state folder, so one lock, for both
    QTest::addColumn<bool>("kill");   // one of them killed midway, then recover --complete
    QTest::addColumn<int>("trials");
    // Two users with a state folder each share no lock; on such a file
    // system nothing else can keep their moves apart.
    QTest::newRow("one state folder: the lock takes turns") << true << false << 20;
    QTest::newRow("one state folder, one killed, then recover --complete") << true << true << 10;
}

// FAT through FUSE knows neither RENAME_NOREPLACE nor hard links, so every
// move looks its name up right before the rename, under the folder's lock.
// Two renames of one folder at once, each wanting other names: no song may
// be lost or doubled.
void TestRaces::twoRenamesOnFat()
{
    QFETCH(bool, shared);
    QFETCH(bool, kill);
    QFETCH(int, trials);
    constexpr int count = 40;

    FatStick stick;
    const QString refused = stick.mount();
    if (!refused.isEmpty())
        QSKIP(qPrintable(refused));
    const QDir root(stick.path());

    // What this test is for: the fallbacks behind RENAME_NOREPLACE.
    {
        QVERIFY(SongFiles::write(root.filePath(QStringLiteral("probe-a")), "a"));
        QVERIFY(SongFiles::write(root.filePath(QStringLiteral("probe-b")), "b"));
        const QByteArray a = QFile::encodeName(root.filePath(QStringLiteral("probe-a")));
        const QByteArray b = QFile::encodeName(root.filePath(QStringLiteral("probe-c")));
        const int noReplace = renameNoReplace(a, b);
        const int link = ::link(a.constData(), b.constData()) == 0 ? 0 : errno;
        static bool told = false;
        if (!told)
            qInfo("on fusefat: renameat2(RENAME_NOREPLACE): %s; link(): %s", qPrintable(qt_error_string(noReplace)),
                  qPrintable(qt_error_string(link)));
        told = true;
        QVERIFY2(noReplace == EINVAL, "fusefat takes RENAME_NOREPLACE now: this test no longer reaches the fallbacks");
        QVERIFY(link != 0);
        QFile::remove(root.filePath(QStringLiteral("probe-a")));
        QFile::remove(root.filePath(QStringLiteral("probe-b")));
    }

    const auto renameArguments = [](int which, const QString &folder) {
        return QStringList {QStringLiteral("rename"), QStringLiteral("--layout"),
                            which == 0 ? QStringLiteral("title") : QStringLiteral("author-title"), folder};
    };
    QRandomGenerator random(shared ? 21 : 23);
    quint32 renamingUs = 0;
    if (kill) {
        QTemporaryDir probe;
        const QString folder = root.filePath(QStringLiteral("probe"));
        QVERIFY(QDir().mkpath(folder));
        clashingSongs(QDir(folder), count, 999);
        renamingUs = renamingMicroseconds(probe.path(), renameArguments(0, folder));
    }

    int failed = 0;
    for (int trial = 0; trial < trials; ++trial) {
        QTemporaryDir states;
        QVERIFY(states.isValid());
        const QString state[2] = {states.filePath(QStringLiteral("one")),
                                  shared ? states.filePath(QStringLiteral("one")) : states.filePath(QStringLiteral("two"))};
        // A fresh folder each time: fusefat is slow to empty one.
        const QString folder = root.filePath(QStringLiteral("t%1").arg(trial));
        QVERIFY(QDir().mkpath(folder));
        const QStringList names = clashingSongs(QDir(folder), count, quint32(trial + 1));

        QProcess runs[2];
        const int first = trial % 2;
        start(runs[first], state[first], renameArguments(first, folder));
        start(runs[1 - first], state[1 - first], renameArguments(1 - first, folder));
        const int killed = 1 - first;
        if (kill)
            killMidRun(runs[killed], state[killed], trial, renamingUs, random);
        CommandResult results[2] = {finish(runs[0]), finish(runs[1])};
        for (int which = 0; which < 2; ++which) {
            if (!(kill && which == killed)) {
                QVERIFY2(results[which].status == 0 || results[which].status == 1, qPrintable(results[which].err));
                QVERIFY2(results[which].err.isEmpty() || results[which].status != 0, qPrintable(results[which].err));
            }
            failed += results[which].status != 0 ? 1 : 0;
        }
        if (kill) {
            const CommandResult recovered = brevio(state[killed], {QStringLiteral("recover"), QStringLiteral("--complete")});
            QVERIFY2(recovered.status == 0 || recovered.status == 1, qPrintable(recovered.err));
        }

        const Survey after = survey(folder, false, true);
        if (!after.garbled.isEmpty())
            qInfo("trial %d: fusefat garbled %s", trial, qPrintable(after.garbled.join(QLatin1String(", "))));
        const QString wrong = fault(names, after);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("trial %1: %2").arg(trial).arg(wrong)));
    }
    qInfo("%d of %d renames failed some file or were killed", failed, trials * 2);
}

void TestRaces::unlockedMoverDuringRename_data()
{
    QTest::addColumn<bool>("kill"); // the rename killed midway, then recover --complete
    QTest::addColumn<int>("trials");
    QTest::newRow("rename") << false << 20;
    QTest::newRow("rename killed, then recover --complete") << true << 12;
}

// A program that ignores the folder's lock moves songs while brevio renames
// the folder, and while it recovers: brevio may fail files, never lose one.
void TestRaces::unlockedMoverDuringRename()
{
    QFETCH(bool, kill);
    QFETCH(int, trials);
    constexpr int count = 80;
    {
        QTemporaryDir probe;
        QVERIFY(SongFiles::write(probe.filePath(QStringLiteral("a")), "a"));
        if (renameNoReplace(QFile::encodeName(probe.filePath(QStringLiteral("a"))),
                            QFile::encodeName(probe.filePath(QStringLiteral("b"))))
            != 0)
            QSKIP("the other program needs renameat2(RENAME_NOREPLACE) in the temporary folder");
    }
    QRandomGenerator random(kill ? 31 : 37);
    const quint32 renamingUs = kill ? pairedRenamingMicroseconds(count, false, false) : 0;

    int moves = 0;
    for (int trial = 0; trial < trials; ++trial) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString state = dir.filePath(QStringLiteral("state"));
        const QString folder = dir.filePath(QStringLiteral("songs"));
        QVERIFY(QDir().mkpath(folder));
        const QStringList names = pairedSongs(QDir(folder), count, false, false);
        {
            UnlockedMover mover(folder, count, quint32(trial + 1));
            QProcess rename;
            start(rename, state, {QStringLiteral("rename"), QStringLiteral("--layout"), QStringLiteral("title"), folder});
            if (kill)
                killMidRun(rename, state, trial, renamingUs, random);
            const CommandResult renamed = finish(rename);
            if (!kill)
                QVERIFY2(renamed.status == 0 || renamed.status == 1, qPrintable(renamed.err));
            if (kill) {
                const CommandResult recovered = brevio(state, {QStringLiteral("recover"), QStringLiteral("--complete")});
                QVERIFY2(recovered.status == 0 || recovered.status == 1, qPrintable(recovered.err));
            }
            moves += mover.stop();
        }
        const QString wrong = fault(names, survey(folder, false));
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("trial %1: %2").arg(trial).arg(wrong)));
    }
    qInfo("the other program moved songs %d times", moves);
    QVERIFY(moves > 0);
}

QTEST_GUILESS_MAIN(TestRaces)
// Duplicates set aside on a FAT stick through FUSE, which has neither a
// no-replace rename nor hard links: nothing in the target is replaced,
// every song and companion arrives under its planned name, and undo gives
// the stick back as it was.
void TestRaces::dupesMoveOnFat()
{
    FatStick stick;
    const QString why = stick.mount();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    const QDir root(stick.path());
    QVERIFY(root.mkpath(QStringLiteral("SONGS")) && root.mkpath(QStringLiteral("ASIDE")));
    const QDir songs(root.filePath(QStringLiteral("SONGS")));
    const QDir aside(root.filePath(QStringLiteral("ASIDE")));
    QMap<QString, QByteArray> before;
    for (int n = 0; n < 6; ++n) {
        const QByteArray midi = MidiFiles::smf(0, {MidiFiles::hex("00903C40") + char(0x60) + char(0x80) + char(0x30 + n)
                                                   + MidiFiles::hex("4000FF2F00")});
        for (const QString &name : {QStringLiteral("A%1.KAR").arg(n), QStringLiteral("B%1.KAR").arg(n)}) {
            QVERIFY(SongFiles::write(songs.filePath(name), midi));
            before.insert(QStringLiteral("SONGS/") + name, midi);
        }
        const QString cdg = QStringLiteral("B%1.CDG").arg(n);
        QVERIFY(SongFiles::write(songs.filePath(cdg), "graphics " + QByteArray::number(n)));
        before.insert(QStringLiteral("SONGS/") + cdg, "graphics " + QByteArray::number(n));
    }
    // Names the target holds already stay its own.
    QVERIFY(SongFiles::write(aside.filePath(QStringLiteral("B0.KAR")), "not a copy"));
    before.insert(QStringLiteral("ASIDE/B0.KAR"), "not a copy");

    QTemporaryDir state;
    const CommandResult moved = brevio(state.path(), {QStringLiteral("dupes"), songs.path(), QStringLiteral("--move-to"), aside.path()});
    QVERIFY2(moved.status == 0, qPrintable(moved.out + moved.err));
    QCOMPARE(QFile::exists(aside.filePath(QStringLiteral("B0.KAR"))), true);
    QCOMPARE(SongFiles::read(aside.filePath(QStringLiteral("B0.KAR"))), QByteArray("not a copy"));
    QCOMPARE(SongFiles::read(aside.filePath(QStringLiteral("B0 (1).CDG"))), QByteArray("graphics 0"));
    for (int n = 1; n < 6; ++n) {
        QVERIFY(QFile::exists(aside.filePath(QStringLiteral("B%1.KAR").arg(n))));
        QVERIFY(QFile::exists(aside.filePath(QStringLiteral("B%1.CDG").arg(n))));
        QVERIFY(QFile::exists(songs.filePath(QStringLiteral("A%1.KAR").arg(n))));
    }
    const CommandResult undone = brevio(state.path(), {QStringLiteral("undo"), aside.path()});
    QVERIFY2(undone.status == 0, qPrintable(undone.out + undone.err));
    QMap<QString, QByteArray> after;
    for (const QString &folder : {QStringLiteral("SONGS"), QStringLiteral("ASIDE")}) {
        for (const QString &name : QDir(root.filePath(folder)).entryList(QDir::Files))
            after.insert(folder + QLatin1Char('/') + name, SongFiles::read(root.filePath(folder + QLatin1Char('/') + name)));
    }
    QCOMPARE(after, before);
}

#include "tst_races.moc"
