/*
 * Writes bytes to a file so that readers see either the whole new file or nothing under the
 * requested name. With replace, QSaveFile writes and commits it. Without replace, a hidden
 * temporary with a random name is created beside the target with O_EXCL, then written, synced,
 * closed and moved onto the target with a move that refuses to replace. On any failure the
 * temporary is unlinked, the reason goes to *reason, and false is returned.
 */
#include "outputfile.h"
#include "names.h"

#include "song/songfile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

bool writeOutputFile(const QString &path, const QByteArray &bytes, bool replace, QString *reason)
{
    // A non-empty reason means the name cannot be handled, so the function gives up before
    // anything is written.
    const QString unopenable = Names::unopenableReason(path);
    if (!unopenable.isEmpty()) {
        *reason = unopenable;
        return false;
    }
    if (replace) {
        // QSaveFile writes to a file of its own and puts it in place only on commit, so a short
        // write or a failed commit leaves any old file as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            *reason = file.errorString();
            return false;
        }
        return true;
    }

    // The byte form of the path is what the system calls below take.
    const QByteArray target = QFile::encodeName(path);
    // This early check only yields a clear message; a file made after it is still kept from being
    // replaced by the no-replace move below.
    if (Names::exists(path)) {
        *reason = QStringLiteral("a file of that name exists (--force replaces it)");
        return false;
    }
    const int slash = target.lastIndexOf('/');
    // For example, "a.pq3" gives slash -1 and folder "."; "/a.pq3" gives slash 0 and folder "/";
    // "dir/a.pq3" gives "dir".
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray name = target.mid(slash + 1);
    // Written whole under a name of our own first, so that nobody sees half
    // a file under the name asked for.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray temporary;
    int fd = -1;
    int error = EEXIST;
    // Only a name clash (EEXIST) leads to another random name, up to 100 tries; any other open
    // error ends the loop at once.
    for (int attempt = 0; attempt < 100 && fd < 0 && error == EEXIST; ++attempt) {
        // For example, "dir/a.pq3" becomes "dir/.a.pq3.brevio-" plus six random letters or digits.
        // The name is cut to 200 bytes so the temporary stays bounded in length.
        temporary = folder + "/." + name.left(200) + ".brevio-";
        for (int i = 0; i < 6; ++i)
            temporary += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        // O_EXCL means an existing file is never opened and reused, and O_NOFOLLOW means a link at
        // that name is not followed.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        error = fd < 0 ? errno : 0;
    }
    if (fd < 0) {
        *reason = SongFile::systemError(error);
        return false;
    }
    error = SongFile::writeAll(fd, bytes);
    bool written = error == 0;
    // EINVAL and EROFS from fsync are not treated as failures: the bytes were already written, and
    // only the sync was refused.
    if (written && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        error = errno;
        written = false;
    }
    ::close(fd);
    if (written) {
        // A nonzero result is an errno value. EEXIST here means the target appeared after the
        // check above, and the message below reports that case.
        error = SongFile::moveNoReplace(AT_FDCWD, temporary, AT_FDCWD, target);
        if (error == 0)
            return true;
    }
    ::unlink(temporary.constData());
    *reason = error == EEXIST ? QStringLiteral("another program made a file of that name meanwhile")
                              : SongFile::systemError(error);
    return false;
}
