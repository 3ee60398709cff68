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

    // Same file, same size, same modification time.
    bool sameAs(const FileStamp &other) const
    {
        return exists && other.exists && device == other.device && inode == other.inode && size == other.size
            && modifiedNs == other.modifiedNs;
    }

    static FileStamp of(const QString &path);
    static FileStamp of(int fd);
};

namespace SongFile {

// Opens path for reading only when it is a regular file, without blocking
// on a FIFO or a device; otherwise false with the reason in *reason.
SONGMETA_EXPORT bool openRegular(QFile &file, const QString &path, QIODevice::OpenMode mode, FileStamp *stamp, QString *reason);

// Up to count bytes at offset, read without moving the file position.
SONGMETA_EXPORT QByteArray readAt(QFile &file, qint64 offset, int count);

// Gives the file behind fd the owner and group of stamp, as far as the
// process may; the rest is left as it is.
SONGMETA_EXPORT void keepOwner(int fd, const FileStamp &stamp);

} // namespace SongFile

#endif
