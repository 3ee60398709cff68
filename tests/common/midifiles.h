#ifndef BREVIO_TESTS_MIDIFILES_H
#define BREVIO_TESTS_MIDIFILES_H

#include <QByteArray>
#include <QList>
#include <QtEndian>

// Small Standard MIDI Files for tests, written out byte by byte.
namespace MidiFiles {

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

inline QByteArray be32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, reinterpret_cast<uchar *>(out.data()));
    return out;
}

// A file of the given format around the given track bodies.
inline QByteArray smf(int format, const QList<QByteArray> &tracks, int headerLength = 6)
{
    QByteArray data("MThd");
    data += be32(quint32(headerLength));
    data += char(0) + QByteArray(1, char(format)) + char(0) + QByteArray(1, char(tracks.size())) + hex("01E0");
    data += QByteArray(headerLength - 6, '\0');
    for (const QByteArray &track : tracks)
        data += "MTrk" + be32(quint32(track.size())) + track;
    return data;
}

// A note, then the end of the track.
inline QByteArray notes()
{
    return hex("00903C40 60803C40 00FF2F00");
}

} // namespace MidiFiles

#endif
