#ifndef BREVIO_PQXHEADER_H
#define BREVIO_PQXHEADER_H

#include "song/songmeta_export.h"

#include <QByteArray>
#include <QString>

// The header block of a PQ3/PQ4/PQ5 song container: recognises the format
// and reads or writes its fixed text and number fields in place.
class SONGMETA_EXPORT PqxHeader
{
public:
    enum FlagsEnum : quint8 {
        MarkersFlag = 1, // the song carries at least one marker
    };

    PqxHeader() = default;

    // The size of the header block a file starting with start has: 512 for
    // PQ3 and PQ4, 1024 for PQ5, 0 for anything else.
    static int headerSizeFor(const QByteArray &start);

    // Takes all of data when it starts with a known magic and is long enough;
    // otherwise false, and errorString() says why.
    bool loadHeader(const QByteArray &data);
    QString errorString() const { return m_error; }
    int fileType() const { return m_fileType; }
    const QByteArray &header() const { return headerData; }

    QString copyright() const;
    QString title() const;
    QString editor() const;
    QString author() const;
    QString artist() const;
    QString genre() const;
    QString longName() const;

    bool hasTitle() const { return !title().isEmpty(); }
    bool hasAuthor() const { return !author().isEmpty(); }
    bool hasArtist() const { return !artist().isEmpty(); }
    bool hasGenre() const { return !genre().isEmpty(); }
    bool hasLongName() const { return !longName().isEmpty(); }

    quint8 flags() const;
    int tempo() const;
    bool hasValidTempo() const;

    void setTitle(const QString &text);
    void setAuthor(const QString &text);
    void setArtist(const QString &text);
    void setGenre(const QString &text);
    void setSize(unsigned int size);
    void setOrigSize(unsigned int size);
    void setTempo(int tempo);
    void setFlag(FlagsEnum flag);

    // Public on purpose: the renamer hands whole files to the text getters.
    QByteArray headerData;

private:
    QString readText(int offset, int width) const;
    void writeText(int offset, int width, const QString &text);
    void writeLE(int offset, quint32 value, int width);
    quint8 byteAt(int offset) const;
    void ensureSize(int size);

    int m_fileType = 0;
    QString m_error;
};

#endif
