#ifndef BREVIO_BYTEREADER_H
#define BREVIO_BYTEREADER_H

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// The numbers of the song formats, read only from inside the buffer: each
// reader gives nothing when its bytes are not all there (or, for syncsafe
// and variable-length numbers, are not well formed). Every parser of the
// library reads its numbers through these.
namespace Bytes {

inline bool holds(const QByteArray &data, qint64 pos, qint64 count)
{
    return pos >= 0 && count >= 0 && pos <= qint64(data.size()) - count;
}

inline std::optional<quint32> bigEndian(const QByteArray &data, qint64 pos, int width)
{
    if (width < 1 || width > 4 || !holds(data, pos, width))
        return std::nullopt;
    quint32 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | quint8(data.at(int(pos) + i));
    return value;
}

inline std::optional<quint32> bigEndian32(const QByteArray &data, qint64 pos)
{
    return bigEndian(data, pos, 4);
}

inline std::optional<quint32> littleEndian(const QByteArray &data, qint64 pos, int width)
{
    if (width < 1 || width > 4 || !holds(data, pos, width))
        return std::nullopt;
    quint32 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | quint8(data.at(int(pos) + i));
    return value;
}

// Four bytes of seven bits each, as ID3v2 sizes are stored.
inline std::optional<quint32> syncsafe32(const QByteArray &data, qint64 pos)
{
    if (!holds(data, pos, 4))
        return std::nullopt;
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) {
        const quint8 byte = quint8(data.at(int(pos) + i));
        if (byte & 0x80)
            return std::nullopt;
        value = (value << 7) | byte;
    }
    return value;
}

// A MIDI variable-length quantity of at most four bytes at *pos, read no
// further than end; *pos moves past it.
inline std::optional<quint32> variableLength(const QByteArray &data, qint64 *pos, qint64 end)
{
    end = qMin<qint64>(end, data.size());
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) {
        if (*pos < 0 || *pos >= end)
            return std::nullopt;
        const quint8 byte = quint8(data.at(int((*pos)++)));
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            return value;
    }
    return std::nullopt;
}

} // namespace Bytes

#endif
