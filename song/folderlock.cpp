/*
 * Makes a per-folder exclusive lock from flock() on a file named after the folder's device and
 * inode, kept in the state folder's runs directory. A process-wide registry, guarded by one mutex,
 * maps each held folder to its open descriptor and a count, so a second FolderLock in the same
 * process nests instead of blocking on its own flock. lock() creates the lock file, retries a
 * non-blocking flock until its deadline and writes a holder description into the file. unlock()
 * lowers the count and closes the descriptor at zero; isHeld() probes with a shared lock.
 */
#include "song/folderlock.h"
#include "song/songfile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPair>
#include <QThread>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using FolderKey = QPair<quint64, quint64>;

// The locks this process holds: flock() locks belong to the open file, so a
// second open of the same lock file would wait for ourselves.
struct Held
{
    // The descriptor whose flock() holds the lock; it is closed only when count drops to zero.
    int fd = -1;
    // How many FolderLock objects in this process share this lock.
    int count = 0;
};

// Function-local statics, so the mutex and the registry exist on first use from any thread,
// whatever the order of static initialisation.
QMutex &registryMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<FolderKey, Held> &registry()
{
    static QHash<FolderKey, Held> held;
    return held;
}

QString systemError(int error)
{
    return SongFile::systemError(error);
}

QByteArray lockFileName(quint64 device, quint64 inode)
{
    // Device 2049 and inode 131 give "2049-131.lock".
    return QByteArray::number(device) + '-' + QByteArray::number(inode) + ".lock";
}

#if defined(Q_OS_UNIX)
QByteArray readSmallFile(const char *path)
{
    QByteArray bytes;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[512];
    ssize_t got;
    // Appending stops once 4096 bytes are held, so the result stays under 4608 bytes; a file that
    // cannot be opened gives an empty array.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && bytes.size() < 4096)
        bytes.append(buffer, int(got));
    ::close(fd);
    return bytes;
}

// Who we are, as another program will read it: "brevio rename (pid 1234)".
QByteArray holderText()
{
    QString name = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    if (name.isEmpty())
        name = QString::fromLocal8Bit(readSmallFile("/proc/self/comm").trimmed());
    // /proc/self/cmdline separates arguments with NUL bytes, so words[1] is the first argument
    // after the program.
    const QList<QByteArray> words = readSmallFile("/proc/self/cmdline").split('\0');
    QString text = name.isEmpty() ? QStringLiteral("another program") : name;
    // The command's first word is its program, which the name already says.
    if (words.size() > 1 && !words.at(1).isEmpty())
        text += QLatin1Char(' ') + QString::fromLocal8Bit(words.at(1).left(64));
    // One line, whatever the command line held.
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    }
    text += QStringLiteral(" (pid %1)").arg(::getpid());
    return text.toUtf8();
}

QString readHolder(int fd)
{
    char buffer[256];
    // pread at offset 0 leaves the descriptor's file position alone; at most 256 bytes of the
    // holder's text are read.
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
    const QString text = got > 0 ? QString::fromUtf8(buffer, int(got)).trimmed() : QString();
    // An empty or unreadable lock file still yields a description, so messages never name a blank
    // holder.
    return text.isEmpty() ? QStringLiteral("another program") : text;
}

// mkdir -p, private to the user: the folder tells which folders they edit.
int makeFolders(const QByteArray &path)
{
    struct stat info;
    // An existing path ends the recursion: a folder is success, anything else is ENOTDIR.
    if (::stat(path.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    const int slash = path.lastIndexOf('/');
    if (slash > 0) {
        // Parents are made first by recursing on everything before the last slash; a slash at
        // index 0 stops there, since the root exists.
        if (const int error = makeFolders(path.left(slash)))
            return error;
    }
    // EEXIST is accepted because another process may make the same folder between the stat and the
    // mkdir.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}
#endif

} // namespace

FolderLock::~FolderLock()
{
    unlock();
}

QString FolderLock::stateFolder()
{
    // Only an absolute XDG_STATE_HOME is used; a relative one falls through to HOME.
    const QString state = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return state + QStringLiteral("/brevio");
    // Not QDir::homePath(): without a home it answers "/", and the lock files
    // would land at the root.
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return QString();
    return home + QStringLiteral("/.local/state/brevio");
}

bool FolderLock::lock(quint64 device, quint64 inode, int waitMs)
{
    // Asking again for the folder this object already holds does nothing; any other lock it holds
    // is released first.
    if (isLocked() && m_device == device && m_inode == inode)
        return true;
    unlock();
    m_error.clear();
    m_unwritable = false;
#if defined(Q_OS_UNIX)
    // The first registry look avoids touching the file system when another FolderLock here already
    // holds this folder.
    const FolderKey key(device, inode);
    {
        QMutexLocker locker(&registryMutex());
        auto found = registry().find(key);
        if (found != registry().end()) {
            ++found->count;
            // A nested lock has no descriptor of its own: m_nested keeps isLocked() true, and
            // unlock() only lowers the shared count.
            m_nested = true;
            m_device = device;
            m_inode = inode;
            return true;
        }
    }

    // Failures that mean no lock file can exist set m_unwritable, which lets a caller such as a
    // song save go on without the lock; another program holding it does not set it.
    const auto unwritable = [this](const QString &why) {
        m_unwritable = true;
        m_error = why;
        return false;
    };
    const QString state = stateFolder();
    if (state.isEmpty())
        return unwritable(QStringLiteral("no home folder to keep the lock in"));
    const QByteArray runs = QFile::encodeName(state + QStringLiteral("/runs"));
    if (const int error = makeFolders(runs))
        return unwritable(QStringLiteral("cannot make %1: %2").arg(QFile::decodeName(runs), systemError(error)));
    const QByteArray path = runs + '/' + lockFileName(device, inode);

    // A negative waitMs counts as zero: one try, then failure if the lock is busy.
    QDeadlineTimer deadline(qMax(0, waitMs));
    for (;;) {
        // O_NOFOLLOW refuses a symbolic link placed at the lock file's name; mode 0600 keeps the
        // file private to the user.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return unwritable(QStringLiteral("cannot make the lock file %1: %2").arg(QFile::decodeName(path), systemError(errno)));
        bool replaced = false;
        // This loop retries flock on the same descriptor; leaving it with replaced set reopens the
        // path in the outer loop.
        while (!replaced) {
            int error = 0;
            {
                // The registry check and the flock share one mutex hold, so a thread that wins the
                // flock is in the registry before another thread looks.
                QMutexLocker locker(&registryMutex());
                // Another thread of ours took it while we waited.
                auto found = registry().find(key);
                if (found != registry().end()) {
                    ++found->count;
                    ::close(fd);
                    m_nested = true;
                    m_device = device;
                    m_inode = inode;
                    return true;
                }
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    // A lock on a file that was removed meanwhile locks nothing
                    // another program can see: start again on the new one.
                    struct stat opened;
                    struct stat named;
                    if (::fstat(fd, &opened) != 0 || ::stat(path.constData(), &named) != 0
                        || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
                        replaced = true;
                        continue;
                    }
                    // The file is truncated before writing, so a shorter description leaves no
                    // tail of an earlier holder's text; readHolder trims the newline.
                    const QByteArray text = holderText() + '\n';
                    // The lock holds without its description (a full disk).
                    if (::ftruncate(fd, 0) == 0)
                        (void)::pwrite(fd, text.constData(), size_t(text.size()), 0);
                    // The registry now owns fd; unlock() closes it when the count reaches zero.
                    registry().insert(key, Held {fd, 1});
                    m_fd = fd;
                    m_device = device;
                    m_inode = inode;
                    return true;
                }
                error = errno;
            }
            // An interrupted flock is retried at once, without checking the deadline.
            if (error == EINTR)
                continue;
            // Any error other than a busy lock means no lock can be taken here, and is reported as
            // unwritable.
            if (error != EWOULDBLOCK) {
                ::close(fd);
                return unwritable(QStringLiteral("cannot lock %1: %2").arg(QFile::decodeName(path), systemError(error)));
            }
            if (deadline.hasExpired()) {
                // Timed out: the message names whoever wrote the lock file, read through the
                // still-open descriptor before it is closed.
                m_error = QStringLiteral("the folder is in use by %1; try again when it has finished").arg(readHolder(fd));
                ::close(fd);
                return false;
            }
            // Polls every 20 ms; with the default wait of 3000 ms that is about 150 tries.
            QThread::msleep(20);
        }
        ::close(fd);
        // Each replacement costs a reopen; once the deadline has passed, the repeated replacement
        // ends the loop as unwritable.
        if (deadline.hasExpired())
            return unwritable(QStringLiteral("the lock file %1 keeps being replaced").arg(QFile::decodeName(path)));
    }
#else
    Q_UNUSED(device);
    Q_UNUSED(inode);
    Q_UNUSED(waitMs);
    // Marked unwritable, so callers that accept an unwritable lock carry on without one.
    m_unwritable = true;
    m_error = QStringLiteral("folder locks are not made on this system");
    return false;
#endif
}

bool FolderLock::lockPath(const QByteArray &path, bool ofFile, int waitMs)
{
    unlock();
    m_error.clear();
    m_unwritable = false;
    QByteArray folder = path;
    if (ofFile) {
        const int slash = path.lastIndexOf('/');
        // "song.pq4" gives ".", "/song.pq4" gives "/", and "a/b/song.pq4" gives "a/b".
        folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    }
#if defined(Q_OS_UNIX)
    struct stat info;
    // stat follows symbolic links, so a path naming a link to a folder locks the folder it leads
    // to.
    if (::stat(folder.constData(), &info) != 0) {
        m_error = QStringLiteral("cannot reach the folder %1: %2").arg(QFile::decodeName(folder), systemError(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        m_error = QStringLiteral("%1 is not a folder").arg(QFile::decodeName(folder));
        return false;
    }
    // Failures to reach the folder are not marked unwritable, since they concern the path rather
    // than the lock file.
    return lock(quint64(info.st_dev), quint64(info.st_ino), waitMs);
#else
    Q_UNUSED(waitMs);
    m_error = QStringLiteral("folder locks are not made on this system");
    m_unwritable = true;
    return false;
#endif
}

void FolderLock::unlock()
{
    if (!isLocked())
        return;
    // Nested and owning objects alike release through the registry count; only the last one closes
    // the descriptor, which drops the flock.
    QMutexLocker locker(&registryMutex());
    auto found = registry().find(FolderKey(m_device, m_inode));
    // The file stays: removing it would let two programs lock two files of
    // the same name.
    if (found != registry().end() && --found->count == 0) {
#if defined(Q_OS_UNIX)
        ::close(found->fd);
#endif
        registry().erase(found);
    }
    m_fd = -1;
    m_nested = false;
}

bool FolderLock::isHeld(quint64 device, quint64 inode, QString *holder)
{
    if (holder)
        holder->clear();
#if defined(Q_OS_UNIX)
    {
        QMutexLocker locker(&registryMutex());
        // A probe from a fresh descriptor here would find our own exclusive lock busy, so this
        // process's lock is answered from the registry instead.
        if (registry().contains(FolderKey(device, inode)))
            return false; // ours, not another program's
    }
    const QString state = stateFolder();
    if (state.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(state + QStringLiteral("/runs/")) + lockFileName(device, inode);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // No lock file, or none that can be opened, reports the folder as free.
    if (fd < 0)
        return false;
    int result;
    // A non-blocking shared lock fails with EWOULDBLOCK only while an exclusive lock is held;
    // EINTR retries.
    while ((result = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // Only EWOULDBLOCK counts as held; any other flock failure reports the folder as free.
    const bool held = result != 0 && errno == EWOULDBLOCK;
    if (held && holder)
        *holder = readHolder(fd);
    ::close(fd); // drops the shared lock, if we got it
    return held;
#else
    Q_UNUSED(device);
    Q_UNUSED(inode);
    return false;
#endif
}
