#ifndef BREVIO_SONGINFO_H
#define BREVIO_SONGINFO_H

#include "midi/rawmidifile.h"
#include "song/songformat.h"
#include "song/songmeta_export.h"

#include <QList>
#include <QString>

// The tags of one song, as the library hands them to its caller and takes
// them back.
class SONGMETA_EXPORT SongInfo
{
public:
    // The format of a song, as every song model reports it.
    enum fileTypeEnum {
        FILE_UNKNOWN = SongFormat::Unknown,
        FILE_MIDI_0 = SongFormat::Midi0,
        FILE_MIDI_1 = SongFormat::Midi1,
        FILE_PQ3 = SongFormat::Pq3,
        FILE_PQ4 = SongFormat::Pq4,
        FILE_PQ5 = SongFormat::Pq5,
        FILE_MP3 = SongFormat::Mp3,
    };

    SongInfo() = default;

    void clear();
    void dbgDump() const;

    QString title;
    QString artist;
    QString altArtist; // used when writing only
    QString genre;
    QString author;
    qint32 length = 0;  // seconds
    qint32 userBpm = 0;
    QString key;
    QString filename;  // set by the caller
    QString shortname; // set by the caller
    bool isQtrax = false;
    QList<Marker> markers;
    QString format;
    QString pqxLongName;
    quint8 pqxFlags = 0;
};

#endif
