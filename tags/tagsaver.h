#ifndef BREVIO_TAGSAVER_H
#define BREVIO_TAGSAVER_H

#include "songrow.h"

#include <QString>
#include <QStringList>

// Writes tags into songs through the library's safe save, under the lock
// of the song's folder, and only over the very file that was read.
namespace TagSaver {

struct Outcome
{
    bool saved = false;
    QString reason;  // why not, the song's file not named
    FileStamp after; // the song as saved
};

// Saves row.edited over row.path, refused when the file is no longer the
// one row.stamp describes (another program changed or replaced it).
Outcome save(const SongRow &row);

// Gives the song at path the fields before (in TagField order), refused
// when it is no longer the file expected.
Outcome restore(const QString &path, const FileStamp &expected, const QStringList &before);

} // namespace TagSaver

#endif
