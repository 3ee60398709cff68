/*
 * Gives the song code its file-system steps: a FileStamp snapshot of what an entry is on disk,
 * opening only regular files, reads at an offset, complete writes, keeping owner and group, and
 * moves that never overwrite a name. On Unix stamps come from stat, fstat or fstatat; elsewhere
 * from QFileInfo, with fewer fields filled. Failures travel as errno values, which systemError
 * turns into fixed wordings. moveNoReplace tries the strongest primitive first and falls back step
 * by step: renameat2 with RENAME_NOREPLACE, then a hard link and an unlink, then a checked rename
 * on FUSE, then a rename over an O_EXCL claim file.
 */
#include "song/songfile.h"

#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <linux/fs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif

namespace {

#if defined(Q_OS_UNIX)
// The modification time is folded into one nanosecond count: tv_sec 2 and tv_nsec 500 give
// 2000000500. Mode keeps only the 07777 permission, set-id and sticky bits; the file type is
// carried by regular instead.
FileStamp fromStat(const struct stat &info)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.regular = S_ISREG(info.st_mode);
    stamp.device = quint64(info.st_dev);
    stamp.inode = quint64(info.st_ino);
    stamp.size = qint64(info.st_size);
#if defined(Q_OS_MACOS)
    stamp.modifiedNs = qint64(info.st_mtimespec.tv_sec) * 1000000000 + info.st_mtimespec.tv_nsec;
#else
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
#endif
    stamp.links = quint64(info.st_nlink);
    stamp.owner = uint(info.st_uid);
    stamp.group = uint(info.st_gid);
    stamp.mode = uint(info.st_mode & 07777);
    return stamp;
}
#endif

} // namespace

// stat follows symbolic links, so a link is stamped as its target; a failed stat gives a default
// stamp with exists false. Without stat, device and inode stay 0 on both sides, so sameAs rests on
// size and a millisecond time scaled to nanoseconds.
FileStamp FileStamp::of(const QString &path)
{
#if defined(Q_OS_UNIX)
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return FileStamp();
    return fromStat(info);
#else
    const QFileInfo info(path);
    FileStamp stamp;
    stamp.exists = info.exists();
    stamp.regular = info.isFile();
    stamp.size = info.size();
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    return stamp;
#endif
}

// A negative descriptor or a failed fstat gives a stamp with exists false; without Unix the result
// is always that empty stamp.
FileStamp FileStamp::of(int fd)
{
#if defined(Q_OS_UNIX)
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return FileStamp();
    return fromStat(info);
#else
    Q_UNUSED(fd);
    return FileStamp();
#endif
}

// Without Unix, folderFd is ignored and name is taken as a path, which follows links.
FileStamp FileStamp::at(int folderFd, const QByteArray &name)
{
#if defined(Q_OS_UNIX)
    struct stat info;
    if (::fstatat(folderFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return FileStamp();
    return fromStat(info);
#else
    Q_UNUSED(folderFd);
    return FileStamp::of(QFile::decodeName(name));
#endif
}

namespace SongFile {

// Causes that share a wording share a case (EACCES with EPERM, EMFILE with ENFILE). Any other code
// falls back to strerror in the local encoding, with its first letter lowered so it reads
// mid-sentence.
QString systemError(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("no such file or folder");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case ENOTDIR:
        return QStringLiteral("a part of the path is not a folder");
    case EISDIR:
        return QStringLiteral("a folder, not a file");
    case ENAMETOOLONG:
        return QStringLiteral("the name is too long");
    case ELOOP:
        return QStringLiteral("too many levels of symbolic links");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case ENOSPC:
        return QStringLiteral("the disk is full");
#if defined(EDQUOT)
    case EDQUOT:
        return QStringLiteral("the disk quota is used up");
#endif
    case EFBIG:
        return QStringLiteral("the file is too large");
    case EIO:
        return QStringLiteral("the disk reports an input/output error");
    case EEXIST:
        return QStringLiteral("the name is taken");
    case EXDEV:
        return QStringLiteral("on another disk");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("too many open files");
    case ENOMEM:
        return QStringLiteral("out of memory");
    default:
        break;
    }
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

// The regular-file check runs on the descriptor already open, not on the path, so the stamp
// describes the very file QFile reads. reason must not be null; stamp may be. Every failure closes
// the descriptor here; on success QFile owns it through AutoCloseHandle.
bool openRegular(QFile &file, const QString &path, QIODevice::OpenMode mode, FileStamp *stamp, QString *reason)
{
#if defined(Q_OS_UNIX)
    // Non-blocking, so that a FIFO without a writer cannot hold us in open().
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *reason = systemError(errno);
        return false;
    }
    const FileStamp found = FileStamp::of(fd);
    if (!found.regular) {
        ::close(fd);
        *reason = QStringLiteral("not a regular file");
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, mode | QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *reason = file.errorString();
        return false;
    }
    if (stamp)
        *stamp = found;
    return true;
#else
    // Without Unix the check and the open are separate steps on the path, and the stamp is taken
    // by path after the open.
    file.setFileName(path);
    if (!QFileInfo(path).isFile()) {
        *reason = QStringLiteral("not a regular file");
        return false;
    }
    if (!file.open(mode | QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    if (stamp)
        *stamp = FileStamp::of(path);
    return true;
#endif
}

// A write cut by a signal (EINTR) is retried; a write that takes nothing and reports no error
// counts as ENOSPC. Example: 10 bytes written as 4 and then 6 leave done at 4, then 10, and 0 is
// returned.
int writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 wrote = qint64(::write(fd, bytes.constData() + done, size_t(bytes.size() - done)));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return wrote < 0 ? errno : ENOSPC;
        done += wrote;
    }
    return 0;
}

// pread leaves the position QFile keeps untouched; the loop stops at end of file or on an error
// and the buffer is cut to what arrived. Example: count 100 at offset 950 of a 1000-byte file
// gives 50 bytes. Without Unix the position is saved, moved and restored.
QByteArray readAt(QFile &file, qint64 offset, int count)
{
#if defined(Q_OS_UNIX)
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 done = 0;
    while (done < count) {
        const ssize_t got = ::pread(file.handle(), bytes.data() + done, size_t(count - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    bytes.truncate(int(done));
    return bytes;
#else
    const qint64 position = file.pos();
    QByteArray bytes;
    if (file.seek(offset))
        bytes = file.read(count);
    file.seek(position);
    return bytes;
#endif
}

// Nothing is done when the stamp has no file or the owner and group already match. When fchown to
// both fails, the second call passes uid -1, which keeps the owner and sets only the group; its
// result is ignored.
void keepOwner(int fd, const FileStamp &stamp)
{
#if defined(Q_OS_UNIX)
    if (fd < 0 || !stamp.exists)
        return;
    const FileStamp now = FileStamp::of(fd);
    if (now.owner == stamp.owner && now.group == stamp.group)
        return;
    // Only a privileged process may give a file away; anyone may pass it to
    // one of their own groups.
    if (::fchown(fd, stamp.owner, stamp.group) != 0)
        (void)::fchown(fd, uid_t(-1), stamp.group);
#else
    Q_UNUSED(fd);
    Q_UNUSED(stamp);
#endif
}

} // namespace SongFile

namespace SongFile {

// EINVAL counts too, since renameat2 reports a flag the file system lacks that way.
bool unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

#if defined(Q_OS_UNIX)
namespace {

// renameat2 is called through syscall, giving 0 or errno; where it is not built, ENOSYS, which
// unsupported() treats as a missing primitive.
int renameat2Call(int fromDir, const char *from, int toDir, const char *to, unsigned flags)
{
#if defined(Q_OS_LINUX) && defined(SYS_renameat2)
    if (::syscall(SYS_renameat2, fromDir, from, toDir, to, flags) == 0)
        return 0;
    return errno;
#else
    Q_UNUSED(fromDir);
    Q_UNUSED(from);
    Q_UNUSED(toDir);
    Q_UNUSED(to);
    Q_UNUSED(flags);
    return ENOSYS;
#endif
}

// True only on Linux when fstatfs on the folder succeeds and reports the type compared here; a
// failing fstatfs counts as not FUSE.
bool onFuse(int folder)
{
#if defined(Q_OS_LINUX)
    struct statfs info;
    return ::fstatfs(folder, &info) == 0 && quint32(info.f_type) == 0x65735546;
#else
    Q_UNUSED(folder);
    return false;
#endif
}

// Where neither RENAME_NOREPLACE nor hard links exist: the name is claimed
// with O_EXCL, and the rename replaces only that claim, checked to be still
// the empty file we made the instant before.
int moveOverClaim(int fromDir, const QByteArray &from, int toDir, const QByteArray &to)
{
    // O_EXCL fails with EEXIST when the name is already taken, and that code is returned as it is;
    // O_NOFOLLOW keeps a link at the name from being followed.
    const int claim = ::openat(toDir, to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (claim < 0)
        return errno;
    struct stat ours;
    // When fstat fails, known is false, stillOurs can never hold, and the move ends with EEXIST.
    const bool known = ::fstat(claim, &ours) == 0;
    ::close(claim);
    const auto stillOurs = [&] {
        struct stat now;
        return known && ::fstatat(toDir, to.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
            && now.st_dev == ours.st_dev && now.st_ino == ours.st_ino && now.st_size == 0 && S_ISREG(now.st_mode);
    };
    if (!stillOurs())
        return EEXIST; // another program replaced the claim: its file stays
    // The rename replaces only the claim, and does so atomically.
    if (::renameat(fromDir, from.constData(), toDir, to.constData()) == 0)
        return 0;
    // The claim is removed only while it is still ours, so a file another program put there stays.
    const int error = errno;
    if (stillOurs())
        ::unlinkat(toDir, to.constData(), 0);
    return error;
}

} // namespace

int moveNoReplace(int fromDir, const QByteArray &from, int toDir, const QByteArray &to)
{
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    // Any result except a missing primitive ends here, including EEXIST and success.
    const int result = renameat2Call(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE);
    if (!unsupported(result))
        return result;
#endif
    // A hard link claims the name atomically, as the rename would have.
    if (::linkat(fromDir, from.constData(), toDir, to.constData(), 0) == 0) {
        // If the source cannot be unlinked, the new link is removed again so the file keeps a
        // single name, and the unlink error is returned.
        if (::unlinkat(fromDir, from.constData(), 0) == 0)
            return 0;
        const int error = errno;
        ::unlinkat(toDir, to.constData(), 0);
        return error;
    }
    // Only errors meaning the file system has no hard links go on to the next fallback; any other,
    // EEXIST among them, is returned.
    const int linkError = errno;
    if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOTSUP && linkError != ENOSYS
        && linkError != EMLINK && linkError != EXDEV)
        return linkError;
    // A rename across disks would fail the same way, so no fallback is tried.
    if (linkError == EXDEV)
        return EXDEV;
    // FUSE servers of this kind (FAT through FUSE) have been seen to drop
    // another entry of the folder when a claim file is made and replaced:
    // there the name is looked up just before the rename, which under the
    // folder's lock only a program that ignores the lock can race.
    if (onFuse(toDir)) {
        // A name that exists in any form, a dangling link included, counts as taken.
        struct stat there;
        if (::fstatat(toDir, to.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0)
            return EEXIST;
        return ::renameat(fromDir, from.constData(), toDir, to.constData()) == 0 ? 0 : errno;
    }
    // Reached only when neither RENAME_NOREPLACE nor hard links worked and the folder is not on
    // FUSE.
    return moveOverClaim(fromDir, from, toDir, to);
}

// The swap exists only through renameat2 with RENAME_EXCHANGE on Linux; elsewhere ENOSYS, which
// unsupported() recognises.
int exchange(int dirA, const QByteArray &a, int dirB, const QByteArray &b)
{
#if defined(Q_OS_LINUX) && defined(RENAME_EXCHANGE)
    return renameat2Call(dirA, a.constData(), dirB, b.constData(), RENAME_EXCHANGE);
#else
    Q_UNUSED(dirA);
    Q_UNUSED(a);
    Q_UNUSED(dirB);
    Q_UNUSED(b);
    return ENOSYS;
#endif
}

#else
// The folder descriptors are ignored and the names are used as paths: an existence check, then
// QFile::rename, with any rename failure reported as EIO.
int moveNoReplace(int, const QByteArray &from, int, const QByteArray &to)
{
    const QString source = QFile::decodeName(from);
    const QString target = QFile::decodeName(to);
    if (QFileInfo::exists(target))
        return EEXIST;
    return QFile::rename(source, target) ? 0 : EIO;
}

// Always ENOSYS, so callers see the primitive as missing and take their own fallback.
int exchange(int, const QByteArray &, int, const QByteArray &)
{
    return ENOSYS;
}
#endif

} // namespace SongFile
