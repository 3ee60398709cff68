#ifndef BREVIO_METASONG_H
#define BREVIO_METASONG_H

#include "container/pqxheader.h"
#include "midi/rawmidifile.h"
#include "mp3/mp3header.h"
#include "song/songfile.h"
#include "song/songinfo.h"
#include "song/songmeta_export.h"

#include <QString>
#include <QStringList>

// One song in memory: imports a PQ3/PQ4/PQ5 container, a MIDI file or an
// MP3 file, hands out and takes back its tags as a SongInfo, and saves it.
// A save replaces the song file only once the new file is complete, under
// the lock of the song's folder (FolderLock).
class SONGMETA_EXPORT MetaSong
{
public:
    MetaSong() = default;

    bool importFile(QString fileName);
    void getSongInfo(SongInfo &info);
    QString getFormatString(SongInfo::fileTypeEnum type) const;
    QStringList getKeysList() const;
    // The MIDI stream of the song in memory (containers and MIDI files).
    const RawMidiFile &midi() const { return m_midi; }

    // A record the song cannot hold (see refusal(); in automatic mode only
    // the values that would be written count) changes nothing in memory, and
    // the next saveToFile() fails with the reason, until a record the song
    // can hold is set or another song is imported.
    void setSongInfo(const SongInfo &info, bool manual);
    bool saveToFile(QString fileName);
    // saveToFile() under a name that must stay free for it: fails when a
    // file of that name exists, or appears before the new file takes it.
    bool saveNewFile(const QString &fileName);

    // Makes the song in memory a song of another kind, to be saved under a
    // new name. A container becomes a Standard MIDI File (FILE_MIDI_0 or
    // FILE_MIDI_1, as its stream is): its stream as it is, with the header's
    // title, author, artist, genre and tempo put in as the stream's tags
    // where it has none. A MIDI file becomes a container (FILE_PQ3, FILE_PQ4 or
    // FILE_PQ5): a new header takes the stream's title, author, artist,
    // genre and tempo (its user tempo, else its first Set Tempo); the tags
    // that turning the container back into a MIDI file would put in again,
    // byte for byte, leave the stream. False, with errorReason(), for any
    // other change of kind, for a MIDI stream whose tracks do not walk to
    // their end, or a tempo the container cannot hold.
    bool convertTo(SongInfo::fileTypeEnum format);

    // Why the imported song cannot hold info as given, one reason per field
    // joined by "; ", such as "bpm: a PQ3 song holds a tempo from 0 to
    // 65535" or "key: 'H' is no key a MIDI song holds"; empty when it can.
    // Only numbers out of their field's range and keys the format has no
    // code for are refused: texts too long are cut, as the format does.
    QString refusal(const SongInfo &info) const;

    // The strict reading a check makes of what the import read leniently:
    // false, with the fault in *reason (may be null), when the tag of an
    // imported MP3 fails Mp3Header::checkFrames (a size running past the
    // tag). True for songs of other formats.
    bool checkTag(QString *reason) const;

    void removeReadOnlyFlag(QString fileName);
    int dbgAddMarker(const QString &text, unsigned short bar);

    // Why the last import or save failed, as "FILE: REASON"; empty after a
    // success.
    QString errorString() const;
    // The same reason without the file's name, for callers that name the
    // file themselves ("no such file or folder", "damaged song body: ...").
    QString errorReason() const;

private:
    class NewFile;

    bool save(const QString &fileName, bool newOnly);
    bool importMp3(const QString &fileName, QFile &file, const FileStamp &stamp);
    void adopt(const QString &fileName, const FileStamp &stamp, const QByteArray &head);
    bool fail(const QString &fileName, const QString &reason);
    bool holds(const QString &refused);
    QString bpmRefusal(int bpm) const;
    QString lengthRefusal(int seconds) const;
    QString keyRefusal(const QString &key) const;
    QString markersRefusal(const QList<Marker> &markers) const;
    bool checkUnchanged(const QString &fileName, const FileStamp &target);
    QString changedReason() const;
    QString changedReason(const FileStamp &target) const;
    bool buildContent(const QString &fileName, QByteArray *content);
    bool openForSave(NewFile &out, const QString &fileName, const FileStamp &target);
    bool writeOut(NewFile &out, const QString &fileName, const QByteArray &bytes);
    bool commitSave(NewFile &out, const QString &fileName, const FileStamp &target, const QByteArray &head);
    bool saveMp3(NewFile &out, const QString &fileName, const FileStamp &target);
    bool saveInPlace(NewFile &out, const QString &fileName, const FileStamp &target, const QByteArray &content);
    void writeMidiTags(const SongInfo &info, bool manual);
    void writeContainerTags(const SongInfo &info, bool manual);
    void writeMp3Tags(const SongInfo &info, bool manual);

    Mp3Header m_mp3;
    PqxHeader m_pqx;
    QByteArray m_pq4Extra; // the bytes a PQ4 stream carries after its track header
    RawMidiFile m_midi;
    SongInfo::fileTypeEnum m_format = SongInfo::FILE_UNKNOWN;
    // The file last imported or saved, as it was then: saves over it check
    // that no other program has changed it meanwhile. For an MP3 it also
    // holds the audio.
    QString m_source;
    FileStamp m_sourceStamp;
    QByteArray m_sourceHead;
    QString m_error;
    QString m_reason;
    QString m_refusal; // why the last record was not taken
};

#endif
