#ifndef BREVIO_SONGREPORT_H
#define BREVIO_SONGREPORT_H

#include "names.h"
#include "songcheck.h"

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
    // toJson() as QJsonDocument writes it indented, nested level deep, the
    // first line indented too; written directly, at a fraction of the cost.
    QByteArray jsonText(int level) const;
    // The record as text, every text of the song shown safely.
    QStringList toLines() const;
};

// Imports path and fills a report of its record.
SongReport readSong(const QString &path);

// The song files under paths: files as given, the songs of each folder
// (and of its subfolders with recursive); folders that cannot be read go
// to *unreadable. Paths keep the spelling the user gave.
QStringList songFiles(const QStringList &paths, bool recursive, QVector<Names::Unreadable> *unreadable);

#endif
