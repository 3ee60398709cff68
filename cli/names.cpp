/*
 * Filesystem helpers that work on names as bytes. On Unix each name goes through encodeName to
 * lstat, stat and opendir, and decodeName brings it back, so names that are not valid UTF-8 still
 * reach the system; elsewhere QFileInfo and QDir do the work. walk collects the files and folders
 * under a folder. openableByQt and notOpenableReason let callers find and report names that Qt's
 * own file layer would encode differently.
 */
#include "names.h"

#include "renamejournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace Names {

// Uses lstat, so a symbolic link counts as existing even when its target is missing; the non-Unix
// branch gets the same result by also accepting isSymLink.
bool exists(const QString &path)
{
#if defined(Q_OS_UNIX)
    struct stat info;
    return ::lstat(encodeName(path).constData(), &info) == 0;
#else
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
#endif
}

// stat follows links, so a link to a folder counts as a folder here, unlike in walk.
bool isFolder(const QString &path)
{
#if defined(Q_OS_UNIX)
    struct stat info;
    return ::stat(encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
#else
    return QFileInfo(path).isDir();
#endif
}

// Returns false only when the given folder cannot be opened. Entries keep readdir order, but
// subfolders are sorted, and each subfolder is appended to folders before its own contents are
// walked.
bool walk(const QString &folder, bool recursive, QStringList *files, QStringList *folders)
{
#if defined(Q_OS_UNIX)
    const QByteArray bytes = encodeName(folder);
    DIR *dir = ::opendir(bytes.constData());
    if (!dir)
        return false;
    QStringList subfolders;
    while (const dirent *entry = ::readdir(dir)) {
        const char *raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
            continue;
        bool isDir = entry->d_type == DT_DIR;
        // Links are never descended: DT_DIR is not set for a link, and lstat does not follow one,
        // so a link to a folder is listed as a file.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            isDir = ::lstat((bytes + '/' + raw).constData(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        const QString path = folder + QLatin1Char('/') + decodeName(QByteArray(raw));
        (isDir ? subfolders : *files).append(path);
    }
    ::closedir(dir);
    subfolders.sort();
    for (const QString &subfolder : std::as_const(subfolders)) {
        folders->append(subfolder);
        if (recursive)
            walk(subfolder, true, files, folders);
    }
    return true;
#else
    const QDir dir(folder);
    if (!dir.exists())
        return false;
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink()) {
            folders->append(entry.filePath());
            if (recursive)
                walk(entry.filePath(), true, files, folders);
        } else {
            files->append(entry.filePath());
        }
    }
    return true;
#endif
}

// True when Qt's encoding of the name gives the same bytes as encodeName, so QFile would reach the
// same file.
bool openableByQt(const QString &path)
{
    return QFile::encodeName(path) == encodeName(path);
}

QString notOpenableReason()
{
    return QStringLiteral("its name is not valid UTF-8, which the song library cannot open; rename the file first");
}

} // namespace Names
