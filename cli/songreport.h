#ifndef BREVIO_SONGREPORT_H
#define BREVIO_SONGREPORT_H

#include "names.h"

#include "song/songinfo.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// What the command reports of one song file: its record, or why it could
// not be read; for check, whether it is sound.
struct SongReport
{
    QString path;
    bool read = false;
    QString error; // the reason alone: callers name the file
    SongInfo info;

    QJsonObject toJson() const;
    // The record as text, every text of the song shown safely.
    QStringList toLines() const;
};

// Imports path and fills a report of its record.
SongReport readSong(const QString &path);

// Why the library cannot open path by its name (not UTF-8, too long), or
// empty.
QString unopenable(const QString &path);

// Tells a sound song from a damaged one: a known magic, a complete header,
// a body that expands to exactly its declared length, tracks that walk to
// their End of Track, an ID3 tag that parses. Empty when sound. A file that
// cannot be read at all (missing, no permission, not a regular file) sets
// *unreadable.
QString songDamage(const QString &path, bool *unreadable = nullptr);

// The song files under paths: files as given, the songs of each folder
// (and of its subfolders with recursive); folders that cannot be read go
// to *unreadable. Paths keep the spelling the user gave.
QStringList songFiles(const QStringList &paths, bool recursive, QVector<Names::Unreadable> *unreadable);

#endif
