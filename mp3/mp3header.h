#ifndef BREVIO_MP3HEADER_H
#define BREVIO_MP3HEADER_H

#include "song/songmeta_export.h"
#include "song/songformat.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The ID3v2 tag at the start of an MP3 file: its text frames are read,
// removed and inserted in place, the size in the tag header kept right.
// Tags of version 2.3 and 2.4 are edited; others (2.2, unsynchronised, with a
// footer) are only read, as far as that is safe.
class SONGMETA_EXPORT Mp3Header
{
public:
    Mp3Header() = default;

    // False when data is too short for the tag it starts; errorString()
    // then says why.
    bool loadHeader(const QByteArray &data);
    QString errorString() const { return m_error; }
    QByteArray stream() const { return tagData; }
    int fileType() const { return fileTypeValue; }
    int getAudioDataStartPos() const { return audioDataStartPos; }
    // Whether the setters may change this tag and a save may write it.
    bool isEditable() const { return m_editable; }
    // The strict reading a check makes, where the getters clip and go on:
    // false when the tag's size is no syncsafe number, its extended header
    // or a frame declares more bytes than the tag holds (frame sizes read as
    // the getters read them, syncsafe or plain in 2.4), or a frame header is
    // cut by the tag's end; *reason (may be null) then names the first such
    // fault and where it is.
    bool checkFrames(QString *reason) const;

    int getId3TagSize(const QByteArray &data) const;
    int getSingleFrameLength(int pos) const;
    void updateId3TagSize();
    int removeId3Frame(QString frameId);
    int insertId3Frame(QByteArray &content, QString frameId, int pos);
    int extractId3Frame(QString &text, QString frameId) const;

    QString title() const;
    bool hasTitle() const;
    void setTitle(const QString &text);
    QString key() const;
    bool hasKey() const;
    void setKey(const QString &text);
    QString genre() const;
    bool hasGenre() const;
    void setGenre(const QString &text);
    QString artist() const;
    bool hasArtist() const;
    void setArtist(const QString &text);
    QString author() const;
    bool hasAuthor() const;
    void setAuthor(const QString &text);
    int length() const;
    bool hasLength() const;
    void setLength(int seconds);
    int userBpm() const;
    bool hasUserBpm() const;
    void setUserBpm(int bpm);
    bool isQtrax() const;
    bool hasDorvikEditParam() const;
    void setDorvikEditParam();

    QByteArray tagData;
    qint32 firstFramePos = 10;
    qint32 tagSize = 0;
    qint32 audioDataStartPos = 0;
    qint32 fileTypeValue = SongFormat::Mp3;

private:
    struct Frame
    {
        int pos = 0;      // the frame header, in the walked bytes
        QByteArray id;
        int dataPos = 0;  // first byte after the frame header
        int size = 0;     // data bytes, clipped to the tag
        int end = 0;      // first byte after the frame, clipped to the tag
        quint16 flags = 0;
    };

    int majorVersion() const;
    QByteArray walkedBytes() const;
    QList<Frame> frames(const QByteArray &bytes, QString *fault = nullptr) const;
    qint64 frameSizeAt(const QByteArray &bytes, int pos, int end) const;
    bool frameOrPaddingAt(const QByteArray &bytes, int pos, int end) const;
    QByteArray frameData(const QByteArray &bytes, const Frame &frame) const;
    bool findFrame(const QString &frameId, Frame *found, QByteArray *bytes) const;
    bool hasFrame(const char *id) const;
    QString frameText(const char *id) const;
    int frameNumber(const char *id) const;
    int insertFrame(const QByteArray &id, const QByteArray &data, int pos);
    void setTextFrame(const char *id, const QString &text);

    bool m_editable = true;
    QString m_error;
};

#endif
