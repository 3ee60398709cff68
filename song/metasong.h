#ifndef BREVIO_METASONG_H
#define BREVIO_METASONG_H

#include "container/pqxheader.h"
#include "midi/rawmidifile.h"
#include "mp3/mp3header.h"
#include "song/songinfo.h"

#include <QString>
#include <QStringList>

// One song in memory: imports a PQ3/PQ4/PQ5 container, a MIDI file or an
// MP3 file, hands out and takes back its tags as a SongInfo, and saves it.
// A save replaces the song file only once the new file is complete.
class MetaSong
{
public:
    MetaSong() = default;

    bool importFile(QString fileName);
    void getSongInfo(SongInfo &info);
    QString getFormatString(SongInfo::fileTypeEnum type) const;
    QStringList getKeysList() const;

    void setSongInfo(const SongInfo &info, bool manual);
    bool saveToFile(QString fileName);
    void removeReadOnlyFlag(QString fileName);
    int dbgAddMarker(const QString &text, unsigned short bar);

private:
    bool importMp3(const QString &fileName, class QFile &file);
    bool saveMp3(const QString &fileName);
    bool saveInPlace(const QString &fileName);
    void writeMidiTags(const SongInfo &info, bool manual);
    void writeContainerTags(const SongInfo &info, bool manual);
    void writeMp3Tags(const SongInfo &info, bool manual);

    Mp3Header m_mp3;
    PqxHeader m_pqx;
    RawMidiFile m_midi;
    SongInfo::fileTypeEnum m_format = SongInfo::FILE_UNKNOWN;
    QString m_mp3Source; // the file that holds the audio of the MP3 song
};

#endif
