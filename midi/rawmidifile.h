#ifndef BREVIO_RAWMIDIFILE_H
#define BREVIO_RAWMIDIFILE_H

#include "song/songmeta_export.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// A song marker: a text at a bar.
struct Marker
{
    QString text;
    int bar = 0;

    friend bool operator==(const Marker &a, const Marker &b) { return a.text == b.text && a.bar == b.bar; }
    friend bool operator!=(const Marker &a, const Marker &b) { return !(a == b); }
};

// A Standard MIDI File held whole, whose song tags, key and markers live in
// meta events. Edits happen in place and keep the first track's length field
// right, so stream() is always a complete file.
class SONGMETA_EXPORT RawMidiFile
{
public:
    // Subtypes of the song-tag meta event 0x4B.
    enum qTraxMetaTypeEnum : quint8 {
        GenreMeta = 1,
        ArtistMeta = 2,
        AuthorMeta = 3,
        LengthMeta = 4,
        UserBpmMeta = 5,
        MarkerMeta = 6,
    };

    // Every song tag, the key and the markers, as title(), author(), ...
    // give them one by one, read in one walk over the stream.
    struct SongTags
    {
        QString title;
        QString artist;
        QString author;
        QString genre;
        QString key;
        int length = 0;
        int userBpm = 0;
        bool isQtrax = false;
        QList<Marker> markers;
    };

    RawMidiFile();

    // False for data that is no Standard MIDI File of format 0 or 1;
    // errorString() then says why.
    bool loadData(const QByteArray &data);
    QString errorString() const { return m_error; }
    // Whether every track chunk lies inside the data and walks, event by
    // event, to its End of Track; false with the first problem otherwise.
    bool checkTracks(QString *problem) const;
    const QByteArray &stream() const { return midiData; }
    // A digest of the music alone: every event of every track at its
    // absolute time, without the song's tags (title, song-tag events,
    // copyright, key signature, "@" information texts of karaoke files), so
    // that the same arrangement under other tags gives the same digest.
    // Empty when the tracks cannot be walked.
    QByteArray musicDigest() const;
    int fileType() const { return midiFileType; }

    // Meta events, found by walking the events of the tracks.
    int indexOfQtraxMetaevent(const QByteArray &data, int from, qTraxMetaTypeEnum type) const;
    int extractMetaevent(QString &text, qTraxMetaTypeEnum type) const;
    int extractMetaevent(QString &text, char type) const;
    int removeHeadMetaevent(qTraxMetaTypeEnum type, bool onlyFirst);
    int removeHeadMetaevent(char type, bool onlyFirst);
    int insertMetaevent(const QByteArray &payload, qTraxMetaTypeEnum type, int pos);
    int insertMetaevent(const QByteArray &payload, char type, int pos);
    void updateTrackSize();

    // Key signature.
    void populateKeyMaps();
    int extractKey(QString &text) const;
    QString key() const;
    bool hasKey() const;
    void setKey(const QString &name);
    QStringList getKeysList() const;

    // Song tags.
    QString title() const;
    bool hasTitle() const;
    void setTitle(const QString &title);
    QString genre() const;
    bool hasGenre() const;
    void setGenre(const QString &genre);
    QString artist() const;
    bool hasArtist() const;
    void setArtist(const QString &artist);
    QString author() const;
    bool hasAuthor() const;
    void setAuthor(const QString &author);
    int length() const;
    bool hasLength() const;
    void setLength(int seconds);
    int userBpm() const;
    bool hasUserBpm() const;
    void setUserBpm(int bpm);
    bool isQtrax() const;

    // The tempo of the first Set Tempo event, in beats per minute (rounded);
    // 0 when the stream has none.
    int tempoBpm() const;
    // Whether the stream holds lyrics: lyric events, or the text events a
    // karaoke file carries its syllables in ("/" and "\\" begin lines, "@K"
    // names the kind).
    bool hasLyrics() const;

    // Markers.
    QList<Marker> markersList() const;
    bool hasMarkers() const;
    void setMarkersList(const QList<Marker> &markers);
    int extractMarkersList(QList<Marker> &markers) const;
    SongTags songTags() const;
    int insertMarker(const QString &text, unsigned short bar);
    int dbgInsertMarker(const QString &text, unsigned short bar);

    QByteArray midiData;
    quint32 trackSize = 0;
    qint32 trackStart = 0;
    qint32 trackSizePos = 0;
    qint32 midiFileType = 0;
    QMap<QString, unsigned short> keyCodes;
    QMap<unsigned short, QString> keyNames;

private:
    QString m_error;
    quint32 m_declaredTrackSize = 0; // the first track's length as loaded
    struct MetaEvent;
    QList<MetaEvent> metaEvents(const QByteArray &data) const;
    int removeHead(bool (*matches)(const QByteArray &, const MetaEvent &, int), int wanted, bool onlyFirst);
    int insertEvent(const QByteArray &body, int pos);
    QString eventText(const QByteArray &data, const MetaEvent &event, int skip) const;
    QString keyOf(const MetaEvent &event) const;
    Marker markerOf(const MetaEvent &event) const;
    bool isTagOf(const MetaEvent &event, quint8 type) const;
    QString textTag(qTraxMetaTypeEnum type) const;
    bool hasTag(qTraxMetaTypeEnum type) const;
    void setTextTag(qTraxMetaTypeEnum type, const QString &text);
    int numberTag(qTraxMetaTypeEnum type) const;
};

#endif
