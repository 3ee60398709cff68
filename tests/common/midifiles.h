#ifndef BREVIO_TESTS_MIDIFILES_H
#define BREVIO_TESTS_MIDIFILES_H

#include "common/testdata.h"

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

inline QByteArray vlq(quint32 value)
{
    QByteArray out(1, char(value & 0x7F));
    while (value >>= 7)
        out.prepend(char(0x80 | (value & 0x7F)));
    return out;
}

// A meta event at delta-time 0.
inline QByteArray meta(quint8 type, const QByteArray &data)
{
    return QByteArray(1, '\0') + char(0xFF) + char(type) + vlq(quint32(data.size())) + data;
}

// A song tag (meta event 0x4B) of the given kind: 1 genre, 2 artist,
// 3 author, 4 length, 5 tempo.
inline QByteArray songTag(quint8 kind, const QByteArray &text)
{
    return meta(0x4B, char(kind) + text);
}

// A song a player renders: a tempo, a piano melody of quarter and eighth
// notes over seconds of music (and, with lyrics, a syllable on each note)
// and, in format 1, a bass line in a second track. head goes first into
// the first track (tags, say).
inline QByteArray playable(quint64 seed, int seconds, bool lyrics, int format, const QByteArray &head = QByteArray())
{
    TestData::Rng rng(seed);
    const int bpm = 90 + int(rng.below(60));
    const quint32 perQuarter = quint32(60000000 / bpm);
    const int quarters = seconds * bpm / 60;
    QByteArray melody = head + meta(0x51, QByteArray(1, char(perQuarter >> 16)) + char(perQuarter >> 8) + char(perQuarter))
        + meta(0x58, hex("04021808")) + hex("00C000");
    static const char *const syllables[] = {"a", "mo", "re ", "cuo", "re", "so", "le ", "ma", "re "};
    int ticks = 0;
    while (ticks < quarters * 480) {
        const int length = rng.below(3) == 0 ? 240 : 480;
        const char note = char(60 + rng.below(12));
        if (lyrics)
            melody += meta(0x05, syllables[rng.below(9)]);
        melody += hex("0090") + note + char(90) + vlq(quint32(length)) + hex("80") + note + char(0);
        ticks += length;
    }
    melody += hex("00FF2F00");
    if (format == 0)
        return smf(0, {melody});
    QByteArray bass = meta(0x03, "Bass") + hex("00C120");
    for (int bar = 0; bar * 1920 < ticks; ++bar) {
        const char note = char(36 + rng.below(12));
        bass += hex("0091") + note + char(100) + vlq(1920) + hex("81") + note + char(0);
    }
    bass += hex("00FF2F00");
    return smf(1, {melody, bass});
}

} // namespace MidiFiles

#endif
