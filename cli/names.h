#ifndef BREVIO_CLI_NAMES_H
#define BREVIO_CLI_NAMES_H

#include <QString>
#include <QStringList>

// Paths as the disk has them. A name that is not valid UTF-8 keeps its bytes
// in the QString (see encodeName in the rename engine), so it is listed and
// renamed; Qt's own file classes cannot open it.
namespace Names {

// Whether path names something on disk (a dangling link counts).
bool exists(const QString &path);
bool isFolder(const QString &path);

// The files and subfolders of folder (and of its subfolders when recursive),
// sorted; links to folders are not followed. False if folder cannot be read.
bool walk(const QString &folder, bool recursive, QStringList *files, QStringList *folders);

// Whether Qt's file classes (and so the song library) can open path.
bool openableByQt(const QString &path);

// Why a song under such a name is not read.
QString notOpenableReason();

} // namespace Names

#endif
