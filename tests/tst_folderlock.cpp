/*
 * Tests a per-folder lock that keeps two programs from working on the same song folder at once.
 * The test binary starts copies of itself as the other program: main sends them to runChild, which
 * holds or tries the lock, and LockHolder or otherTries drive them from outside. Each lock file
 * lives under XDG_STATE_HOME, which initTestCase points at a temporary folder and which
 * Environment swaps per test. lockFileBusy checks the file's flock directly, and every check of
 * another program goes through a fresh process.
 */
#include "song/folderlock.h"

#include "common/lockholder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The test runs itself as the other program: with TST_FOLDERLOCK_CHILD set
// it takes the lock of the folder argv[2] ("hold": until its input ends,
// "try": once, without waiting). argv[1] is a word for its description.
int runChild(const QByteArray &mode, int argc, char **argv)
{
    // Exit code 3 is kept apart from the 0, 1 and 2 that otherTries reads as answers.
    if (argc < 3)
        return 3;
    FolderLock lock;
    if (mode == "try")
        return lock.lockPath(QByteArray(argv[2]), false, 0) ? 0 : lock.unwritable() ? 2 : 1;
    if (!lock.lockPath(QByteArray(argv[2]), false, 30000)) {
        std::fprintf(stderr, "%s\n", qPrintable(lock.errorString()));
        return 1;
    }
    // stdout to a pipe is fully buffered, so without the flush the parent would not see "held"
    // until the child exits.
    std::printf("held\n");
    std::fflush(stdout);
    // The lock stays held while input keeps coming; it ends when the parent closes the pipe or
    // kills the child.
    while (std::getchar() != EOF) {
    }
    return 0;
}

// The copy is taken at call time, so children inherit the XDG_STATE_HOME set by initTestCase or by
// a test's Environment and use the same state folder as this process.
QProcessEnvironment childEnvironment(const char *mode)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TST_FOLDERLOCK_CHILD"), QString::fromLatin1(mode));
    return environment;
}

// The word becomes argv[1] and so appears in the holder's description; the mode is always "hold".
bool startHolder(LockHolder &holder, const QString &folder, const QString &word = QStringLiteral("hold"))
{
    return holder.start(QCoreApplication::applicationFilePath(), {word, folder}, childEnvironment("hold"));
}

// 0: another program got the lock at once, 1: it is held, 2: no lock file.
int otherTries(const QString &folder)
{
    QProcess process;
    process.setProcessEnvironment(childEnvironment("try"));
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("try"), folder});
    process.waitForFinished(30000);
    // A crashed child gives -1, which no expected value matches.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Both fields stay 0 when stat fails.
struct FolderId
{
    quint64 device = 0;
    quint64 inode = 0;
};

FolderId idOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {quint64(info.st_dev), quint64(info.st_ino)};
}

// lstat does not follow a symbolic link; only the permission bits are kept, and 0 means the path
// is missing.
uint modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? uint(info.st_mode & 07777) : 0;
}

// Whether the lock file is locked by anyone, this process included.
bool lockFileBusy(const QString &lockFile)
{
    const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A fresh open gives a new open file description, so a lock this process holds through another
    // descriptor still blocks it; errors other than EWOULDBLOCK count as not busy.
    const bool busy = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return busy;
}

// Sets environment variables for the length of a test, then puts back
// what was there.
struct Environment
{
    // Only the first set of a name saves its value, so repeated sets still restore what was there
    // before the test. A null value unsets the variable, while an empty one sets it empty;
    // stateFolder relies on that difference.
    void set(const char *name, const QByteArray &value)
    {
        if (!saved.contains(name))
            saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Variables that were unset before the test are unset again, not left empty.
    ~Environment()
    {
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }
    QMap<QByteArray, std::optional<QByteArray>> saved;
};

} // namespace

class TestFolderLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stateFolder_data();
    void stateFolder();
    void lockFileMade();
    void heldByAnotherProgram_data();
    void heldByAnotherProgram();
    void waitsForRelease();
    void nests();
    void unwritable_data();
    void unwritable();
    void lockPath_data();
    void lockPath();

private:
    // Song folders for every test; m_state is the state home for the whole run.
    QTemporaryDir m_dir;
    QTemporaryDir m_state;
    // mkpath's result is ignored; asking for the same name twice gives the same folder.
    QString folder(const QString &name) const
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }
};

void TestFolderLock::initTestCase()
{
    QVERIFY(m_dir.isValid() && m_state.isValid());
    // Never the real home's state folder.
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
}

void TestFolderLock::stateFolder_data()
{
    QTest::addColumn<QByteArray>("xdg"); // null: unset
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected");
    // The expected folder is the state home with "brevio" appended; a relative or empty
    // XDG_STATE_HOME falls back to HOME/.local/state.
    QTest::newRow("XDG_STATE_HOME") << QByteArray("/s/state") << QByteArray("/h") << "/s/state/brevio";
    QTest::newRow("relative XDG_STATE_HOME") << QByteArray("state") << QByteArray("/h") << "/h/.local/state/brevio";
    QTest::newRow("empty XDG_STATE_HOME") << QByteArray("") << QByteArray("/h") << "/h/.local/state/brevio";
    QTest::newRow("unset XDG_STATE_HOME") << QByteArray() << QByteArray("/h") << "/h/.local/state/brevio";
    // Not the root's .local: no state folder at all.
    QTest::newRow("no home") << QByteArray() << QByteArray() << QString();
    QTest::newRow("relative home") << QByteArray() << QByteArray("h") << QString();
}

void TestFolderLock::stateFolder()
{
    QFETCH(QByteArray, xdg);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);
    Environment environment;
    environment.set("XDG_STATE_HOME", xdg);
    environment.set("HOME", home);
    QCOMPARE(FolderLock::stateFolder(), expected);
    // With no state folder, locking is refused as unwritable rather than as a path error.
    if (expected.isEmpty()) {
        FolderLock lock;
        QVERIFY(!lock.lockPath(QFile::encodeName(m_dir.path()), false, 0));
        QVERIFY(lock.unwritable());
        QVERIFY(!lock.errorString().isEmpty());
    }
}

// The lock file is named after the folder, private to the user, and says
// who holds it.
void TestFolderLock::lockFileMade()
{
    QTemporaryDir state;
    Environment environment;
    // None of these folders exists yet, so the lock must make them all, each with mode 0700 as
    // checked below.
    environment.set("XDG_STATE_HOME", QFile::encodeName(state.filePath(QStringLiteral("new/state"))));
    const QString songs = folder(QStringLiteral("made"));
    FolderLock lock;
    QVERIFY2(lock.lockPath(QFile::encodeName(songs), false), qPrintable(lock.errorString()));
    QVERIFY(lock.isLocked() && !lock.unwritable());
    const QString lockFile = lockFileOf(songs);
    QVERIFY(lockFile.startsWith(state.filePath(QStringLiteral("new/state/brevio/runs/"))));
    QCOMPARE(modeOf(lockFile), 0600u);
    for (const char *made : {"new", "new/state", "new/state/brevio", "new/state/brevio/runs"})
        QCOMPARE(modeOf(state.filePath(QLatin1String(made))), 0700u);
    QFile file(lockFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString holder = QString::fromUtf8(file.readAll());
    QVERIFY2(holder.startsWith(QLatin1String("tst_folderlock")), qPrintable(holder));
    // The contents are the description followed by "(pid N)" and a newline.
    QVERIFY2(holder.endsWith(QStringLiteral("(pid %1)\n").arg(::getpid())), qPrintable(holder));
    QVERIFY(lockFileBusy(lockFile));

    lock.unlock();
    QVERIFY(!lock.isLocked());
    QVERIFY(!lockFileBusy(lockFile));
    // The file stays: another program may be about to lock it.
    QVERIFY(QFileInfo::exists(lockFile));
}

void TestFolderLock::heldByAnotherProgram_data()
{
    QTest::addColumn<QString>("word");     // the holder's first argument
    QTest::addColumn<QString>("described"); // how it shows, before "(pid N)"
    QTest::newRow("plain") << "hold" << "tst_folderlock hold";
    // The description stays one line, whatever the command line held.
    QTest::newRow("control characters") << "two\nlines\tand\x01" << "tst_folderlock two lines and ";
    QTest::newRow("long argument") << QString(300, QLatin1Char('w')) << "tst_folderlock " + QString(64, QLatin1Char('w'));
}

// Another program holds the lock: refused at once, naming it; killed, it
// holds nothing any more.
void TestFolderLock::heldByAnotherProgram()
{
    QFETCH(QString, word);
    QFETCH(QString, described);
    // Spaces in the tag become dashes, giving each row its own folder, such as
    // "other-control-characters".
    const QString songs = folder(QStringLiteral("other-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    const FolderId id = idOf(songs);
    QVERIFY(!FolderLock::isHeld(id.device, id.inode));

    LockHolder holder;
    QVERIFY2(startHolder(holder, songs, word), qPrintable(holder.errors()));
    const QString expected = described + QStringLiteral(" (pid %1)").arg(holder.pid());
    FolderLock lock;
    // A wait of 0 means refused at once, not unwritable.
    QVERIFY(!lock.lock(id.device, id.inode, 0));
    QVERIFY(!lock.isLocked());
    QVERIFY(!lock.unwritable());
    QCOMPARE(lock.errorString(),
             QStringLiteral("the folder is in use by %1; try again when it has finished").arg(expected));
    QString who;
    QVERIFY(FolderLock::isHeld(id.device, id.inode, &who));
    QCOMPARE(who, expected);

    // flock locks die with their process, so after the kill nothing holds the folder.
    holder.kill();
    QVERIFY(!FolderLock::isHeld(id.device, id.inode, &who));
    QVERIFY2(lock.lock(id.device, id.inode, 0), qPrintable(lock.errorString()));
    // Held by this process is not held by another.
    QVERIFY(!FolderLock::isHeld(id.device, id.inode));
}

// A lock asked for with time to wait is had as soon as the holder lets go.
void TestFolderLock::waitsForRelease()
{
    const QString songs = folder(QStringLiteral("wait"));
    LockHolder holder;
    QVERIFY2(startHolder(holder, songs), qPrintable(holder.errors()));
    FolderLock lock;
    bool locked = false;
    // The lambda captures locals by reference, so the guard below kills the holder and joins the
    // thread even when a check fails early.
    QScopedPointer<QThread> waiter(QThread::create([&] { locked = lock.lockPath(QFile::encodeName(songs), false, 60000); }));
    waiter->start();
    const auto join = qScopeGuard([&] {
        holder.kill();
        waiter->wait();
    });
    // Waiting: it has the lock file open.
    while (!hasOpen(::getpid(), lockFileOf(songs)) && !waiter->isFinished())
        QThread::msleep(1);
    QVERIFY(!waiter->isFinished());
    QVERIFY(holder.release());
    QVERIFY(waiter->wait());
    QVERIFY2(locked, qPrintable(lock.errorString()));
    // 1: the waiter now holds it against other programs.
    QCOMPARE(otherTries(songs), 1);
}

// A second lock of the same folder in the same process, from any thread,
// is had at once; the folder stays locked until the last one lets go.
void TestFolderLock::nests()
{
    const QString songs = folder(QStringLiteral("nested"));
    const FolderId id = idOf(songs);
    FolderLock outer;
    QVERIFY(outer.lock(id.device, id.inode, 0));
    FolderLock inner;
    // Nesting in one process succeeds at once even though outer already holds it.
    QVERIFY(inner.lock(id.device, id.inode, 0));
    QVERIFY(inner.isLocked());
    bool fromThread = false;
    QScopedPointer<QThread> thread(QThread::create([&] {
        FolderLock other;
        fromThread = other.lock(id.device, id.inode, 0);
    }));
    thread->start();
    QVERIFY(thread->wait());
    QVERIFY(fromThread);
    QCOMPARE(otherTries(songs), 1);

    // outer has let go but inner still holds, so other programs are still refused.
    outer.unlock();
    QVERIFY(!outer.isLocked());
    QCOMPARE(otherTries(songs), 1);
    inner.unlock();
    // After the last holder, another program gets it at once.
    QCOMPARE(otherTries(songs), 0);

    // Locking another folder lets go of the first.
    const QString elsewhere = folder(QStringLiteral("nested-elsewhere"));
    QVERIFY(outer.lock(id.device, id.inode, 0));
    QVERIFY(outer.lockPath(QFile::encodeName(elsewhere), false, 0));
    QCOMPARE(otherTries(songs), 0);
    QCOMPARE(otherTries(elsewhere), 1);
}

void TestFolderLock::unwritable_data()
{
    QTest::addColumn<QString>("setup");
    // Each setup aims the lock at the victim file below, through a path whose parts cannot be made
    // into folders or a lock file.
    QTest::newRow("state folder under a regular file") << "under a file";
    QTest::newRow("runs folder is a regular file") << "runs is a file";
    QTest::newRow("lock file is a symbolic link") << "symlink";
    QTest::newRow("read-only state folder") << "read-only";
    QTest::newRow("state folder where no folder can be made") << "proc";
}

// No lock file can be made: refused, and said to be so, so that callers
// can go on in ways that need no lock. Nothing outside the state folder is
// written.
void TestFolderLock::unwritable()
{
    QFETCH(QString, setup);
    QTemporaryDir root;
    QString state = root.filePath(QStringLiteral("state"));
    const QString songs = folder(QStringLiteral("unwritable"));
    const FolderId id = idOf(songs);
    const QString victim = root.filePath(QStringLiteral("victim"));
    QFile precious(victim);
    QVERIFY(precious.open(QIODevice::WriteOnly) && precious.write("precious") == 8);
    precious.close();

    if (setup == QLatin1String("under a file")) {
        // A folder under a regular file cannot be made.
        state = victim + QStringLiteral("/state");
    } else if (setup == QLatin1String("runs is a file")) {
        QVERIFY(QDir().mkpath(state + QStringLiteral("/brevio")));
        QVERIFY(QFile::copy(victim, state + QStringLiteral("/brevio/runs")));
    } else if (setup == QLatin1String("symlink")) {
        QVERIFY(QDir().mkpath(state + QStringLiteral("/brevio/runs")));
        // The lock file name is built from the folder's device and inode; the test expects the
        // link to be refused, not followed.
        const QString name = state + QStringLiteral("/brevio/runs/%1-%2.lock").arg(id.device).arg(id.inode);
        QVERIFY(QFile::link(victim, name));
    } else if (setup == QLatin1String("read-only")) {
        // root ignores folder permissions, so this setup cannot fail for it.
        if (::geteuid() == 0)
            QSKIP("root writes to read-only folders");
        QVERIFY(QDir().mkpath(state));
        QVERIFY(::chmod(QFile::encodeName(state).constData(), 0555) == 0);
    } else {
        state = QStringLiteral("/proc");
    }
    // Set after the setup so each row's state path is the one in force; it is restored when the
    // test ends.
    Environment environment;
    environment.set("XDG_STATE_HOME", QFile::encodeName(state));

    FolderLock lock;
    QVERIFY(!lock.lock(id.device, id.inode, 0));
    QVERIFY(lock.unwritable());
    QVERIFY(!lock.isLocked());
    QVERIFY(!lock.errorString().isEmpty());
    QVERIFY(!lock.lockPath(QFile::encodeName(songs), false, 0));
    QVERIFY(lock.unwritable());
    QVERIFY(!FolderLock::isHeld(id.device, id.inode));
    // The victim's contents must come through unchanged.
    QCOMPARE(precious.open(QIODevice::ReadOnly) ? precious.readAll() : QByteArray(), QByteArray("precious"));
}

void TestFolderLock::lockPath_data()
{
    QTest::addColumn<QString>("path");   // "~/" stands for the test's folder
    QTest::addColumn<bool>("ofFile");
    QTest::addColumn<QString>("locked"); // the folder locked; empty: refused
    QTest::newRow("a folder") << "~/songs" << false << "~/songs";
    QTest::newRow("a file in a folder") << "~/songs/a.pq3" << true << "~/songs";
    QTest::newRow("a file not made yet") << "~/songs/new.pq3" << true << "~/songs";
    // The working folder is set to the test's folder below, so a bare name locks it; a file at the
    // root locks "/".
    QTest::newRow("a bare file name") << "a.pq3" << true << "~";
    QTest::newRow("a file at the root") << "/a.pq3" << true << "/";
    QTest::newRow("a missing folder") << "~/missing/a.pq3" << true << QString();
    // ofFile false means the path itself must be a folder, so an existing file is refused.
    QTest::newRow("a file taken for a folder") << "~/songs/a.pq3" << false << QString();
}

void TestFolderLock::lockPath()
{
    QFETCH(QString, path);
    QFETCH(bool, ofFile);
    QFETCH(QString, locked);
    const QString base = folder(QStringLiteral("paths"));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/songs")));
    QFile song(base + QStringLiteral("/songs/a.pq3"));
    QVERIFY(song.open(QIODevice::WriteOnly));
    song.close();
    // A leading "~" is replaced by the test's folder, so "~" alone gives that folder.
    const auto expand = [&](QString text) { return text.startsWith(QLatin1Char('~')) ? text.replace(0, 1, base) : text; };
    const QString current = QDir::currentPath();
    QVERIFY(QDir::setCurrent(base));
    // The guard puts the working folder back even when a check fails.
    const auto back = qScopeGuard([&] { QDir::setCurrent(current); });

    FolderLock lock;
    const bool ok = lock.lockPath(QFile::encodeName(expand(path)), ofFile, 0);
    QCOMPARE(ok, !locked.isEmpty());
    if (!ok) {
        // Path errors are not unwritable, and the message names the folder involved.
        QVERIFY(!lock.unwritable());
        QVERIFY2(lock.errorString().contains(QLatin1String("songs")) || lock.errorString().contains(QLatin1String("missing")),
                 qPrintable(lock.errorString()));
        return;
    }
    QVERIFY(lockFileBusy(lockFileOf(expand(locked))));
    lock.unlock();
    QVERIFY(!lockFileBusy(lockFileOf(expand(locked))));
}

int main(int argc, char **argv)
{
    // Child mode is decided before QCoreApplication exists, so a child never runs the tests.
    const QByteArray child = qgetenv("TST_FOLDERLOCK_CHILD");
    if (!child.isEmpty())
        return runChild(child, argc, argv);
    QCoreApplication app(argc, argv);
    TestFolderLock test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_folderlock.moc"
