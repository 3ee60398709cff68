#ifndef BREVIO_SONGPRINT_H
#define BREVIO_SONGPRINT_H

#include "song/songfile.h"
#include "song/songinfo.h"
#include "song/songmeta_export.h"

#include <QByteArray>
#include <QString>

// What a song file holds as music, read in one pass, to tell copies of a
// song from retagged copies and from other songs: a digest of the whole
// file and a digest of its music alone. The music of a container or a MIDI
// file is its MIDI stream without the song's tags (so a PQ3 and a .kar of
// one arrangement under other titles match); an MP3's is its audio, between
// the ID3v2 tag and any tag at its end (ID3v1, APE, Lyrics3).
class SONGMETA_EXPORT SongPrint
{
public:
    enum Music { None, Midi, Audio };

    // Reads path whole; false with errorString() when it is no song that
    // can be read.
    bool read(const QString &path);
    // The same from a file's bytes; name only tells an MP3 by its extension.
    bool readData(const QByteArray &data, const QString &name);

    QString errorString() const { return m_error; }
    Music music() const { return m_music; }
    SongInfo::fileTypeEnum format() const { return m_format; }
    const QByteArray &fileDigest() const { return m_fileDigest; }
    const QByteArray &musicDigest() const { return m_musicDigest; }
    qint64 size() const { return m_size; }
    // The file as read() opened it, to tell later whether it is still the
    // same file with the same bytes.
    const FileStamp &stamp() const { return m_stamp; }
    QString title() const { return m_title; }
    QString author() const { return m_author; }
    QString artist() const { return m_artist; }
    // How many of title, artist, author and genre the song has.
    int tagCount() const { return m_tagCount; }

    // Where an MP3 file's audio lies: after the ID3v2 tag, before the tags
    // at its end. False when data holds no audio.
    static bool audioRange(const QByteArray &data, qint64 *begin, qint64 *end);

private:
    bool fail(const QString &reason);

    QString m_error;
    Music m_music = None;
    SongInfo::fileTypeEnum m_format = SongInfo::FILE_UNKNOWN;
    QByteArray m_fileDigest;
    QByteArray m_musicDigest;
    qint64 m_size = 0;
    QString m_title;
    QString m_author;
    QString m_artist;
    int m_tagCount = 0;
    FileStamp m_stamp;
};

#endif
