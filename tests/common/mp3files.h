#ifndef BREVIO_TESTS_MP3FILES_H
#define BREVIO_TESTS_MP3FILES_H

#include <QByteArray>

// Small tagged MP3 files for tests and benchmarks, written out byte by byte.
namespace Mp3Files {

// An ID3v2.3 text frame, Latin-1.
inline QByteArray textFrame(const char *id, const QByteArray &text)
{
    const quint32 size = quint32(text.size() + 1);
    QByteArray frame(id);
    frame += char(size >> 24);
    frame += char(size >> 16);
    frame += char(size >> 8);
    frame += char(size);
    frame += QByteArray(2, '\0');
    frame += '\0';
    frame += text;
    return frame;
}

// An ID3v2.3 tag around frames.
inline QByteArray tag(const QByteArray &frames)
{
    const quint32 size = quint32(frames.size());
    QByteArray data("ID3\x03\x00\x00", 6);
    for (int i = 3; i >= 0; --i)
        data += char((size >> (7 * i)) & 0x7F); // syncsafe
    return data + frames;
}

// count MPEG frames of silence-like audio.
inline QByteArray audio(int count)
{
    QByteArray data;
    for (int f = 0; f < count; ++f)
        data += QByteArray::fromHex("FFFB9064") + QByteArray(413, char(f));
    return data;
}

} // namespace Mp3Files

#endif
