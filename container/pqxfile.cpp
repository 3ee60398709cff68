/*
 * Splits a container file into its header and its LzHuff-compressed MIDI stream, and joins them
 * back. load has PqxHeader check the magic and header length, expands the rest, and for PQ4 cuts
 * three bytes out of the stream right after the first track header. The header, midiStream and
 * pq4Extra members are assigned only after every step has succeeded, so a refused file leaves the
 * earlier contents in place. toBytes reverses the steps: it puts those bytes back, compresses, and
 * writes both size fields before joining header and body.
 */
#include "container/pqxfile.h"
#include "song/songformat.h"

#include "container/lzhuff.h"

namespace {

// A PQ4 stream's extra bytes follow the first track's header.
constexpr int kPq4ExtraBytes = 3;

int pq4ExtraAt(const QByteArray &stream)
{
    // "MTrk" is followed by a 4-byte chunk length, so +8 is the first byte of track data. For
    // example, "MTrk" at 14 gives 22.
    const int track = int(stream.indexOf("MTrk"));
    return track < 0 ? -1 : track + 8;
}

} // namespace

bool PqxFile::isContainer(const QByteArray &start)
{
    return PqxHeader::headerSizeFor(start) > 0;
}

qint64 PqxFile::maxFileSize(const QByteArray &start)
{
    const int header = PqxHeader::headerSizeFor(start);
    // For PQ5 this is 1024 + 2000005 = 2001029; for PQ3 and PQ4 it is 2000517.
    return header > 0 ? header + LzHuff::MaxStreamSize : 0;
}

PqxFile::LoadResult PqxFile::load(const QByteArray &bytes)
{
    m_error.clear();
    PqxHeader loaded;
    // For an unknown magic this is 0, so loadHeader gets an empty array and refuses it. For a file
    // shorter than its header, left() returns all of it, and loadHeader refuses it for length.
    const int headerSize = PqxHeader::headerSizeFor(bytes);
    if (!loaded.loadHeader(bytes.left(headerSize))) {
        m_error = loaded.errorString();
        return HeaderRefused;
    }
    LzHuff codec;
    QByteArray stream;
    if (!codec.expand(bytes.mid(headerSize), stream)) {
        m_error = codec.errorString();
        return BodyRefused;
    }
    QByteArray extra;
    if (loaded.fileType() == SongFormat::Pq4) {
        const int at = pq4ExtraAt(stream);
        // With no "MTrk" the stream stays whole and extra stays empty, so toBytes inserts nothing.
        if (at >= 0) {
            extra = stream.mid(at, kPq4ExtraBytes);
            stream.remove(at, kPq4ExtraBytes);
        }
    }
    header = loaded;
    midiStream = stream;
    pq4Extra = extra;
    return Loaded;
}

bool PqxFile::toBytes(QByteArray *bytes)
{
    m_error.clear();
    QByteArray stream = midiStream;
    if (header.fileType() == SongFormat::Pq4 && !pq4Extra.isEmpty()) {
        const int at = pq4ExtraAt(stream);
        if (at >= 0)
            stream.insert(at, pq4Extra);
    }
    // The decoder reads back only what it accepts.
    if (quint64(stream.size()) > LzHuff::MaxTextSize) {
        m_error = QStringLiteral("its MIDI stream of %1 bytes is longer than a container holds (%2)")
                      .arg(stream.size())
                      .arg(LzHuff::MaxTextSize);
        return false;
    }
    QByteArray body;
    LzHuff codec;
    codec.compress(stream, body);
    // The size field counts header plus body. The original size counts the expanded stream,
    // including any PQ4 bytes put back.
    header.setSize(unsigned(header.header().size() + body.size()));
    header.setOrigSize(unsigned(stream.size()));
    *bytes = header.header() + body;
    return true;
}
