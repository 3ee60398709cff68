#ifndef BREVIO_SONGREPORT_H
#define BREVIO_SONGREPORT_H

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
    QString error;
    SongInfo info;

    QJsonObject toJson() const;
    QStringList toLines() const;
};

// Imports path and fills a report of its record.
SongReport readSong(const QString &path);

// Tells a sound song from a damaged one: a known magic, a complete header,
// a body that expands to exactly its declared length, tracks that walk to
// their End of Track, an ID3 tag that parses. Empty when sound.
QString songDamage(const QString &path);

// The song files under paths: files as given, the songs of each folder
// (and of its subfolders with recursive); folders that cannot be read go
// to *unreadable.
QStringList songFiles(const QStringList &paths, bool recursive, QStringList *unreadable);

#endif
