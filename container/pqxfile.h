#ifndef BREVIO_PQXFILE_H
#define BREVIO_PQXFILE_H

#include "container/pqxheader.h"
#include "song/songmeta_export.h"

#include <QByteArray>
#include <QString>

// A whole PQ3/PQ4/PQ5 container file: the header block, then the song's
// Standard MIDI File compressed with LzHuff. A PQ4 stream carries a few
// extra bytes right after its first track header; they are taken out of
// midiStream on load and put back, as they were, on save.
class SONGMETA_EXPORT PqxFile
{
public:
    enum LoadResult {
        Loaded,
        HeaderRefused, // no known magic, or too short for its header
        BodyRefused,   // the compressed stream is corrupt, cut short or too long
    };

    // Whether a file starting with these bytes is a container.
    static bool isContainer(const QByteArray &start);
    // The largest file a container starting with start can be: its header
    // and a stream that expands to at most LzHuff::MaxTextSize bytes.
    static qint64 maxFileSize(const QByteArray &start);

    LoadResult load(const QByteArray &bytes);
    // The whole file, the header's size fields set to match; false (and
    // errorString()) when the stream is longer than a container holds.
    bool toBytes(QByteArray *bytes);
    QString errorString() const { return m_error; }

    PqxHeader header;
    QByteArray midiStream;
    QByteArray pq4Extra;

private:
    QString m_error;
};

#endif
