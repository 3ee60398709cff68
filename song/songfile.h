#ifndef BREVIO_SONGFILE_H
#define BREVIO_SONGFILE_H

#include "song/songmeta_export.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// What a song file is on disk: enough to tell whether it is still the file
// that was read, and to keep its owner and links when it is replaced.
struct SONGMETA_EXPORT FileStamp
{
    bool exists = false;
    bool regular = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 links = 1;
    uint owner = 0;
    uint group = 0;
    uint mode = 0; // permission bits

    // Same file, same size, same modification time.
    bool sameAs(const FileStamp &other) const
    {
        return exists && other.exists && device == other.device && inode == other.inode && size == other.size
            && modifiedNs == other.modifiedNs;
    }

    static FileStamp of(const QString &path);
    static FileStamp of(int fd);
    // The entry name in the folder open as folderFd, as it is: a symbolic
    // link by the link itself.
    static FileStamp at(int folderFd, const QByteArray &name);
};

namespace SongFile {

// Opens path for reading only when it is a regular file, without blocking
// on a FIFO or a device; otherwise false with the reason in *reason.
SONGMETA_EXPORT bool openRegular(QFile &file, const QString &path, QIODevice::OpenMode mode, FileStamp *stamp, QString *reason);

// Up to count bytes at offset, read without moving the file position.
SONGMETA_EXPORT QByteArray readAt(QFile &file, qint64 offset, int count);

// Writes all of bytes to fd, going on after short writes and signals;
// 0, or errno (ENOSPC when the system takes no more and says nothing).
SONGMETA_EXPORT int writeAll(int fd, const QByteArray &bytes);

// Gives the file behind fd the owner and group of stamp, as far as the
// process may; the rest is left as it is.
SONGMETA_EXPORT void keepOwner(int fd, const FileStamp &stamp);

// Moves the entry from (in folder fromDir) to to (in folder toDir) without
// ever replacing what is at to, on any file system: RENAME_NOREPLACE where
// the file system has it, else a hard link and an unlink, else a placeholder
// made with O_EXCL and checked to be still ours right before the rename over
// it (on FUSE, where making that placeholder has been seen to cost another
// entry of the folder, the name is looked up right before the rename). Folders are descriptors (AT_FDCWD for paths). 0 or errno; EEXIST when
// to is taken.
SONGMETA_EXPORT int moveNoReplace(int fromDir, const QByteArray &from, int toDir, const QByteArray &to);

// Swaps the entries a and b atomically; 0 or errno. EINVAL, ENOSYS or
// EOPNOTSUPP: the file system cannot (FAT, exFAT and NTFS through FUSE, NFS).
SONGMETA_EXPORT int exchange(int dirA, const QByteArray &a, int dirB, const QByteArray &b);

// errno in the words this library and its programs use for it, one
// wording per cause ("no such file or folder", "permission denied", ...).
SONGMETA_EXPORT QString systemError(int error);

// Whether an error of moveNoReplace or exchange means that the file system
// lacks the primitive, not that the move itself failed.
SONGMETA_EXPORT bool unsupported(int error);

} // namespace SongFile

#endif
