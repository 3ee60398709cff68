#ifndef BREVIO_FOLDERLOCK_H
#define BREVIO_FOLDERLOCK_H

#include "song/songmeta_export.h"

#include <QString>

// One writer per folder: rename runs, undos, recoveries and song saves take
// the lock of the folder they change. The lock is an flock() on a file named
// after the folder's device and inode in the state folder, so the kernel
// drops it when its process dies. Taking it again in the same process nests.
class SONGMETA_EXPORT FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // $XDG_STATE_HOME/brevio, ~/.local/state/brevio by default.
    static QString stateFolder();

    // Takes the lock of the folder with this device and inode, waiting up
    // to waitMs for another program to let it go. False with errorString()
    // naming the program that holds it, or why no lock could be made
    // (unwritable() then says so).
    bool lock(quint64 device, quint64 inode, int waitMs = 3000);
    // The same for the folder at path (its bytes as QFile::encodeName gives
    // them), or the folder that holds the file at path when ofFile is set.
    bool lockPath(const QByteArray &path, bool ofFile, int waitMs = 3000);
    void unlock();
    bool isLocked() const { return m_fd >= 0 || m_nested; }
    // The lock file could not be made (no state folder, read-only, full).
    bool unwritable() const { return m_unwritable; }
    QString errorString() const { return m_error; }

    // Whether another process holds the lock of that folder now; the
    // holder's description in *holder.
    static bool isHeld(quint64 device, quint64 inode, QString *holder = nullptr);

private:
    int m_fd = -1;
    bool m_nested = false;
    bool m_unwritable = false;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    QString m_error;
};

#endif
