/*
 * Reads and edits the ID3v2 tag at the front of an MP3 stream, keeping the tag's bytes in tagData.
 * loadHeader copies the tag and records its size, where its frames begin and where the audio
 * starts, and decides whether edits are allowed. Reading goes through walkedBytes (a
 * resynchronised copy when needed), then frames() to walk the frame headers, then frameData to
 * undo each frame's flags, then decodeFrameText to decode by the encoding byte. Edits change
 * tagData in place, adjust tagSize and rewrite the header's size field, so tagData stays a
 * complete tag. Setters remove the old frame first and then insert the new one at firstFramePos.
 */
#include "mp3/mp3header.h"
#include "song/songformat.h"

#include "container/bytereader.h"

#include <QtEndian>

namespace {

// Both the tag header and a 2.3 or 2.4 frame header take ten bytes, and so does a 2.4 footer.
constexpr int kHeaderSize = 10;
// Bits of the tag header's flags byte at offset 5.
constexpr quint8 kUnsynchronisation = 0x80;
constexpr quint8 kExtendedHeader = 0x40;
constexpr quint8 kFooter = 0x10;
// The largest number four syncsafe bytes hold (28 bits). insertFrame refuses to grow tagSize past
// it, because updateId3TagSize could not write anything larger.
constexpr qint64 kMaxTagSize = (qint64(1) << 28) - 1;

// Bytes that are not there read as 0 instead of failing, so callers compare against 0 rather than
// checking for an error.
quint32 bigEndian32(const QByteArray &bytes, int pos)
{
    return Bytes::bigEndian32(bytes, pos).value_or(0);
}

// Four bytes of seven bits each; false when a byte has its top bit set or
// the bytes are not there.
bool syncsafe(const QByteArray &bytes, int pos, quint32 &value)
{
    const auto read = Bytes::syncsafe32(bytes, pos);
    value = read.value_or(0);
    return read.has_value();
}

// The inverse of syncsafe: each byte takes seven bits, high bits first. For example, 257 becomes
// 00 00 02 01. Bits above the 28th are dropped.
QByteArray syncsafeBytes(quint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (7 * (3 - i))) & 0x7F);
    return out;
}

// Plain four-byte big-endian: the 2.3 frame size field, and the length prefix that qUncompress
// expects.
QByteArray bigEndianBytes(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, reinterpret_cast<uchar *>(out.data()));
    return out;
}

// Undoes unsynchronisation: every FF 00 becomes FF.
QByteArray resynchronised(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        out.append(bytes.at(i));
        // Only one zero is skipped per FF, so FF 00 00 becomes FF 00. A final FF with nothing
        // after it is kept.
        if (quint8(bytes.at(i)) == 0xFF && i + 1 < bytes.size() && bytes.at(i + 1) == '\0')
            ++i;
    }
    return out;
}

// Frame ids are upper-case letters and digits. The same test finds where padding starts and spots
// a header the tag's end has cut.
bool isFrameIdChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isAscii(const QByteArray &bytes)
{
    for (char c : bytes) {
        if (quint8(c) >= 0x80)
            return false;
    }
    return true;
}

// Strict check: it rejects stray continuation bytes, truncated sequences, overlong forms,
// surrogates and values above 0x10FFFF.
bool isValidUtf8(const QByteArray &bytes)
{
    int i = 0;
    const int n = int(bytes.size());
    while (i < n) {
        const quint8 c = quint8(bytes.at(i));
        int extra = 0;
        quint32 point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            point = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            point = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        // A sequence needs bytes i through i + extra. For example, a lone C3 as the last byte
        // fails here.
        if (i + extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const quint8 next = quint8(bytes.at(i + k));
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        // The smallest code point each length may encode. For example, C0 80 decodes to 0, which
        // is below 0x80, so it is rejected as overlong.
        static const quint32 smallest[] = {0, 0x80, 0x800, 0x10000};
        if (point < smallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Decoding stops at the first zero unit, which ends the first value. A leftover odd byte is
// ignored.
QString decodeUtf16(const QByteArray &bytes, bool littleEndian)
{
    QString text;
    text.reserve(int(bytes.size() / 2));
    for (int i = 0; i + 1 < bytes.size(); i += 2) {
        const quint8 a = quint8(bytes.at(i));
        const quint8 b = quint8(bytes.at(i + 1));
        // For example, bytes 41 00 read as little-endian give the unit 0x0041.
        const ushort unit = littleEndian ? ushort(a | (b << 8)) : ushort((a << 8) | b);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// Keeps only the first of several null-separated values.
QByteArray upToZero(const QByteArray &bytes)
{
    const int zero = int(bytes.indexOf('\0'));
    return zero < 0 ? bytes : bytes.left(zero);
}

// The text of a text frame's data, by its encoding byte. Only the first of
// several null-separated values is taken.
QString decodeFrameText(const QByteArray &data)
{
    if (data.isEmpty())
        return QString();
    const quint8 encoding = quint8(data.at(0));
    const QByteArray body = data.mid(1);
    QString text;
    switch (encoding) {
    case 1: {
        // A leading FE FF means big-endian. FF FE, or no byte order mark at all, is read as
        // little-endian.
        const bool bigEndian = body.startsWith("\xFE\xFF");
        const bool bom = bigEndian || body.startsWith("\xFF\xFE");
        text = decodeUtf16(bom ? body.mid(2) : body, !bigEndian);
        break;
    }
    // Encoding 2 is big-endian UTF-16 with no byte order mark.
    case 2:
        text = decodeUtf16(body, false);
        break;
    case 3:
        text = QString::fromUtf8(upToZero(body));
        break;
    default: {
        // Latin-1, except that earlier versions of this library wrote UTF-8
        // behind this encoding byte.
        const QByteArray bytes = upToZero(body);
        // Pure ASCII is the same in both decodings. Other bytes are read as UTF-8 only when they
        // are strictly valid UTF-8, and as Latin-1 otherwise.
        text = !isAscii(bytes) && isValidUtf8(bytes) ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
        break;
    }
    }
    return text.trimmed();
}

// zlib data of a compressed frame. The size the frame declares is only a
// hint, never trusted further than deflate can expand the bytes that are
// really there (at most about 1032 to 1), so a few bytes cannot make us
// allocate gigabytes.
QByteArray inflated(const QByteArray &compressed, quint32 declared)
{
    constexpr qint64 kDeflateRatio = 1032;
    // For example, 10 compressed bytes allow a declared size of at most 10 * 1032 + 64 = 10384. A
    // declared 20000 returns an empty array.
    const qint64 possible = compressed.size() * kDeflateRatio + 64;
    if (compressed.isEmpty() || declared > possible)
        return QByteArray();
    // qUncompress takes the expected length as four big-endian bytes in front of the zlib data.
    // When the declared size is 0, the compressed size is used as the hint.
    const quint32 hint = declared ? declared : quint32(compressed.size());
    return qUncompress(bigEndianBytes(hint) + compressed);
}

// Where the frames begin after the extended header of a 2.3 or 2.4 tag, or
// -1 when that header does not fit in the tag.
qint64 extendedHeaderEnd(const QByteArray &tag, int major, qint64 tagSize)
{
    qint64 end = -1;
    // Without four bytes in the tag there is no size field to read, so the result stays -1.
    if (tagSize >= 4) {
        if (major == 3) {
            // In 2.3 the size does not count its own four bytes. For example, a size of 6 puts the
            // first frame at 10 + 4 + 6 = 20.
            end = kHeaderSize + 4 + qint64(bigEndian32(tag, kHeaderSize));
        } else {
            // In 2.4 the size is syncsafe and counts the whole extended header, so the frames
            // start at 10 + size. Values under 6 leave -1.
            quint32 extended = 0;
            if (syncsafe(tag, kHeaderSize, extended) && extended >= 6)
                end = kHeaderSize + qint64(extended);
        }
    }
    // An end past the tag's last byte counts as not fitting.
    return end > kHeaderSize + tagSize ? -1 : end;
}

// The ids of version 2.2 for the frames this library reads.
QByteArray version22Id(const QByteArray &id)
{
    // Ids without a 2.2 form give an empty result, and findFrame then reports that no frame was
    // found.
    static const char *const pairs[][2] = {{"TIT2", "TT2"}, {"TKEY", "TKE"}, {"TCON", "TCO"}, {"TPE1", "TP1"},
                                           {"TCOM", "TCM"}, {"TLEN", "TLE"}, {"TBPM", "TBP"}, {"TCOP", "TCR"}};
    for (const auto &pair : pairs) {
        if (id == pair[0])
            return QByteArray(pair[1]);
    }
    return QByteArray();
}

} // namespace

bool Mp3Header::loadHeader(const QByteArray &input)
{
    const QByteArray data = input; // input may be tagData itself
    // Every field is reset before checks run, so a failed load keeps nothing of an earlier tag.
    // The edit methods refuse a tagData shorter than a header.
    tagData.clear();
    fileTypeValue = SongFormat::Mp3;
    firstFramePos = kHeaderSize;
    tagSize = 0;
    audioDataStartPos = 0;
    m_editable = true;
    m_error.clear();

    if (data.size() < kHeaderSize) {
        m_error = QStringLiteral("fewer than 10 bytes");
        return false;
    }

    if (!data.startsWith("ID3")) {
        // No tag: a new, empty one of version 2.3 goes in front of the audio.
        tagData = QByteArray("ID3\x03\0\0\0\0\0\0", kHeaderSize);
        return true;
    }

    quint32 size = 0;
    const bool sizeReadable = syncsafe(data, 6, size);
    // An unreadable size counts as an empty tag. sizeReadable then keeps the tag from being
    // edited.
    if (!sizeReadable)
        size = 0;
    // For example, 100 bytes of data with a declared size of 200: 210 > 100, so the error says 200
    // bytes are claimed and only 90 are there.
    if (qint64(kHeaderSize) + size > data.size()) {
        m_error = QStringLiteral("the tag claims %1 bytes, only %2 are there").arg(size).arg(data.size() - kHeaderSize);
        return false;
    }

    tagData = data.left(kHeaderSize + int(size));
    tagSize = qint32(size);
    audioDataStartPos = kHeaderSize + qint32(size);

    const int major = quint8(data.at(3));
    const quint8 flags = quint8(data.at(5));
    // The 2.4 footer lies between the tag and the audio but is not part of tagData.
    if (major == 4 && (flags & kFooter))
        audioDataStartPos += kHeaderSize;
    // Only what this class fully understands is edited.
    m_editable = sizeReadable && (major == 3 || major == 4) && !(flags & kUnsynchronisation) && !(flags & kFooter);

    // When the extended header does not fit, firstFramePos moves to the tag's end, so no frames
    // are read, and the tag becomes read-only.
    if ((major == 3 || major == 4) && (flags & kExtendedHeader)) {
        qint64 frames = extendedHeaderEnd(tagData, major, tagSize);
        if (frames < 0) {
            m_editable = false;
            frames = kHeaderSize + tagSize;
        }
        firstFramePos = qint32(frames);
    }
    return true;
}

bool Mp3Header::checkFrames(QString *reason) const
{
    QString fault;
    quint32 size = 0;
    // Data with no tag, or with fewer than ten bytes, passes with an empty reason.
    if (tagData.size() >= kHeaderSize && tagData.startsWith("ID3")) {
        const int major = majorVersion();
        if (!syncsafe(tagData, 6, size))
            fault = QStringLiteral("the tag's size is no syncsafe number");
        else if ((major == 3 || major == 4) && (quint8(tagData.at(5)) & kExtendedHeader)
                 && extendedHeaderEnd(tagData, major, tagSize) < 0)
            fault = QStringLiteral("the extended header does not fit in the tag's %1 bytes").arg(tagSize);
        else
            frames(walkedBytes(), &fault);
    }
    if (reason)
        *reason = fault;
    return fault.isEmpty();
}

int Mp3Header::majorVersion() const
{
    // Version 3 is assumed when there is no version byte, matching the empty tag loadHeader
    // creates.
    return tagData.size() >= 4 ? quint8(tagData.at(3)) : 3;
}

// The bytes the frames are walked in: the tag, or its resynchronised form
// when the whole tag was unsynchronised (versions 2.2 and 2.3).
QByteArray Mp3Header::walkedBytes() const
{
    // Version 2.4 unsynchronisation is undone per frame in frameData instead.
    if (tagData.size() >= kHeaderSize && (quint8(tagData.at(5)) & kUnsynchronisation) && majorVersion() < 4)
        return tagData.left(kHeaderSize) + resynchronised(tagData.mid(kHeaderSize));
    return tagData;
}

// True when pos could start the next frame or the padding: exactly the end, a zero byte, or a
// four-character id whose size field fits the room left.
bool Mp3Header::frameOrPaddingAt(const QByteArray &bytes, int pos, int end) const
{
    if (pos == end)
        return true;
    if (pos > end)
        return false;
    if (bytes.at(pos) == '\0')
        return true;
    if (pos + kHeaderSize > end)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (!isFrameIdChar(bytes.at(pos + i)))
            return false;
    }
    // A frame header whose size, read either way, fits in the tag.
    const qint64 room = qint64(end) - pos - kHeaderSize;
    quint32 safe = 0;
    return bigEndian32(bytes, pos + 4) <= room || (syncsafe(bytes, pos + 4, safe) && safe <= room);
}

qint64 Mp3Header::frameSizeAt(const QByteArray &bytes, int pos, int end) const
{
    const int major = majorVersion();
    // 2.2 headers have a three-character id and a three-byte big-endian size.
    if (major == 2)
        return (quint8(bytes.at(pos + 3)) << 16) | (quint8(bytes.at(pos + 4)) << 8) | quint8(bytes.at(pos + 5));
    const quint32 plain = bigEndian32(bytes, pos + 4);
    if (major != 4)
        return qint64(plain);
    // Version 2.4 sizes are syncsafe, but some writers put plain numbers
    // there: take the reading after which the next frame or the padding
    // begins.
    quint32 safe = 0;
    // A byte with its top bit set cannot be syncsafe, so the plain reading is the only one.
    if (!syncsafe(bytes, pos + 4, safe))
        return qint64(plain);
    // For example, 00 00 01 00 reads as 256 plain and 128 syncsafe. The plain reading wins only
    // when it lands on a frame or padding and the syncsafe one does not. Otherwise syncsafe is
    // kept.
    if (safe != plain) {
        const qint64 afterSafe = qint64(pos) + kHeaderSize + safe;
        const qint64 afterPlain = qint64(pos) + kHeaderSize + plain;
        const bool safeLands = afterSafe <= end && frameOrPaddingAt(bytes, int(afterSafe), end);
        const bool plainLands = afterPlain <= end && frameOrPaddingAt(bytes, int(afterPlain), end);
        if (!safeLands && plainLands)
            return int(plain);
    }
    return int(safe);
}

// A frame running past the tag is clipped to it, and the walk ends there;
// *fault, when asked for, says so, as it says of a frame header the tag's
// end cuts.
QList<Mp3Header::Frame> Mp3Header::frames(const QByteArray &bytes, QString *fault) const
{
    QList<Frame> list;
    const int major = majorVersion();
    // Unknown major versions give no frames.
    if (major < 2 || major > 4)
        return list;
    const int headerSize = major == 2 ? 6 : kHeaderSize;
    const int idSize = major == 2 ? 3 : 4;
    // A copy of tagData shares its buffer, so a different size or data pointer means bytes is the
    // resynchronised form. That form is walked to its own end, and tagData is walked to the header
    // plus tagSize.
    const bool resynced = bytes.size() != tagData.size() || bytes.constData() != tagData.constData();
    const int end = resynced ? int(bytes.size()) : int(qMin<qint64>(bytes.size(), qint64(kHeaderSize) + tagSize));

    int pos = firstFramePos;
    while (pos + headerSize <= end) {
        // A zero byte where an id would begin marks the padding.
        if (bytes.at(pos) == '\0')
            break; // padding
        Frame frame;
        frame.pos = pos;
        frame.id = bytes.mid(pos, idSize);
        bool valid = true;
        for (char c : frame.id)
            valid = valid && isFrameIdChar(c);
        // Bytes that are not an id end the walk without a fault.
        if (!valid)
            break;
        // 2.2 frame headers have no flags bytes.
        frame.flags = major == 2 ? 0 : quint16((quint8(bytes.at(pos + 8)) << 8) | quint8(bytes.at(pos + 9)));
        frame.dataPos = pos + headerSize;
        const qint64 declared = frameSizeAt(bytes, pos, end);
        const qint64 declaredEnd = qint64(frame.dataPos) + declared;
        // A clipped frame keeps only the bytes that are really there, and the fault below reports
        // it.
        frame.end = int(qMin<qint64>(declaredEnd, end));
        frame.size = frame.end - frame.dataPos;
        list.append(frame);
        if (declaredEnd > end) {
            if (fault)
                *fault = QStringLiteral("frame %1 at byte %2 declares %3 bytes, the tag holds %4 after its header")
                             .arg(QString::fromLatin1(frame.id))
                             .arg(pos)
                             .arg(declared)
                             .arg(end - frame.dataPos);
            return list;
        }
        pos = frame.end;
    }
    // Padding is zeros; the start of an id there is a header that lost its end.
    if (fault && pos < end && pos + headerSize > end && bytes.at(pos) != '\0') {
        bool id = true;
        for (int i = pos; i < qMin(end, pos + idSize); ++i)
            id = id && isFrameIdChar(bytes.at(i));
        if (id)
            *fault = QStringLiteral("the frame header at byte %1 is cut by the tag's end after %2 of its %3 bytes")
                         .arg(pos)
                         .arg(end - pos)
                         .arg(headerSize);
    }
    return list;
}

QByteArray Mp3Header::frameData(const QByteArray &bytes, const Frame &frame) const
{
    QByteArray data = bytes.mid(frame.dataPos, frame.size);
    // Only the low flags byte, which holds the format flags, is read.
    const quint8 format = quint8(frame.flags & 0xFF);
    const int major = majorVersion();
    if (major == 4) {
        // Grouping id, encryption method and data length, in this order.
        int skip = 0;
        if (format & 0x40)
            ++skip;
        // Encrypted frames give empty data.
        if (format & 0x04)
            return QByteArray(); // encrypted: not readable
        quint32 dataLength = 0;
        // The data length indicator is four syncsafe bytes, used as the inflate hint. Its four
        // bytes are skipped even when they are not all there, which leaves empty data.
        if (format & 0x01) {
            if (data.size() >= skip + 4)
                syncsafe(data, skip, dataLength);
            skip += 4;
        }
        data = data.mid(skip);
        // The tag-wide flag is tested here because walkedBytes does not resynchronise 2.4 tags.
        if ((format & 0x02) || (quint8(tagData.at(5)) & kUnsynchronisation))
            data = resynchronised(data);
        // Inflating comes after resynchronisation, so the zlib bytes are the real ones.
        if (format & 0x08)
            data = inflated(data, dataLength);
    } else if (major == 3) {
        // Decompressed size, encryption method and group id, in this order.
        if (format & 0x40)
            return QByteArray();
        // The decompressed size comes first, and a group byte follows it when 0x20 is set. Both
        // are skipped before inflating.
        if (format & 0x80) {
            const quint32 size = data.size() >= 4 ? bigEndian32(data, 0) : 0;
            data = inflated(data.mid((format & 0x20) ? 5 : 4), size);
        } else if (format & 0x20) {
            data = data.mid(1);
        }
    }
    return data;
}

// Finds the first frame with the id. *bytes receives the walked bytes, because the Frame's
// positions index into them rather than into tagData.
bool Mp3Header::findFrame(const QString &frameId, Frame *found, QByteArray *bytes) const
{
    QByteArray id = frameId.toLatin1();
    if (majorVersion() == 2)
        id = version22Id(id);
    if (id.isEmpty())
        return false;
    *bytes = walkedBytes();
    for (const Frame &frame : frames(*bytes)) {
        if (frame.id == id) {
            *found = frame;
            return true;
        }
    }
    return false;
}

int Mp3Header::getId3TagSize(const QByteArray &data) const
{
    // The "ID3" mark is not checked here, only the length and the syncsafe size.
    quint32 size = 0;
    if (data.size() < kHeaderSize || !syncsafe(data, 6, size))
        return 0;
    return int(size);
}

int Mp3Header::getSingleFrameLength(int pos) const
{
    // Positions index into tagData itself. A header that does not fit gives 0.
    if (pos < 0 || qint64(pos) + kHeaderSize > tagData.size())
        return 0;
    const qint64 size = frameSizeAt(tagData, pos, int(qMin<qint64>(tagData.size(), qint64(kHeaderSize) + tagSize)));
    // Limited to the largest int, because a plain 2.3 size can exceed it.
    return int(qMin<qint64>(size, 0x7FFFFFFF));
}

void Mp3Header::updateId3TagSize()
{
    if (tagData.size() < kHeaderSize)
        return;
    // Must follow every change to tagSize, or the header would declare the wrong size.
    tagData.replace(6, 4, syncsafeBytes(quint32(tagSize)));
}

int Mp3Header::removeId3Frame(QString frameId)
{
    // Edits are allowed only for non-unsynchronised 2.3 or 2.4 tags, so tagData is the same as the
    // walked bytes and frame positions match it.
    if (!m_editable)
        return 0;
    const QByteArray id = frameId.toLatin1();
    for (const Frame &frame : frames(tagData)) {
        // Only the first frame with the id is removed. The returned length counts its header too.
        if (frame.id == id) {
            const int length = frame.end - frame.pos;
            tagData.remove(frame.pos, length);
            tagSize -= length;
            updateId3TagSize();
            return length;
        }
    }
    return 0;
}

int Mp3Header::insertFrame(const QByteArray &id, const QByteArray &data, int pos)
{
    // 0 means nothing was inserted. pos is only range-checked against the frame area of tagData.
    if (!m_editable || tagData.size() < kHeaderSize || id.size() != 4 || pos < firstFramePos || pos > tagData.size())
        return 0;
    for (char c : id) {
        if (!isFrameIdChar(c))
            return 0;
    }
    // For example, 5 bytes of data make a 15-byte frame.
    const int length = kHeaderSize + int(data.size());
    if (qint64(tagSize) + length > kMaxTagSize)
        return 0;
    QByteArray frame = id;
    // The size field is syncsafe in 2.4 and plain in 2.3, as frameSizeAt reads it.
    frame += majorVersion() == 4 ? syncsafeBytes(quint32(data.size())) : bigEndianBytes(quint32(data.size()));
    // Both flags bytes are zero, so frameData applies no decoding.
    frame += QByteArray(2, '\0');
    frame += data;
    tagData.insert(pos, frame);
    tagSize += length;
    updateId3TagSize();
    return length;
}

int Mp3Header::insertId3Frame(QByteArray &content, QString frameId, int pos)
{
    if (content.isEmpty())
        return 0;
    // Encoding byte 0 in front means Latin-1, as decodeFrameText reads it. Empty content inserts
    // nothing.
    return insertFrame(frameId.toLatin1(), QByteArray(1, '\0') + content, pos);
}

int Mp3Header::extractId3Frame(QString &text, QString frameId) const
{
    text.clear();
    Frame frame;
    QByteArray bytes;
    // The text is empty and the result is -1 when the frame is missing. Otherwise the result is
    // the frame's position in the walked bytes.
    if (!findFrame(frameId, &frame, &bytes))
        return -1;
    text = decodeFrameText(frameData(bytes, frame));
    return frame.pos;
}

bool Mp3Header::hasFrame(const char *id) const
{
    Frame frame;
    QByteArray bytes;
    return findFrame(QString::fromLatin1(id), &frame, &bytes);
}

QString Mp3Header::frameText(const char *id) const
{
    QString text;
    extractId3Frame(text, QString::fromLatin1(id));
    return text;
}

int Mp3Header::frameNumber(const char *id) const
{
    bool ok = false;
    const int value = frameText(id).toInt(&ok, 10);
    // Only base-10 numbers count. Text that is not a number, and negative numbers, give 0.
    return ok && value >= 0 ? value : 0;
}

void Mp3Header::setTextFrame(const char *id, const QString &text)
{
    if (!m_editable)
        return;
    // The old frame goes first, so an empty text leaves the tag without this frame.
    removeId3Frame(QString::fromLatin1(id));
    if (text.isEmpty())
        return;
    // What other readers understand: plain ASCII as such, anything else as
    // UTF-16 with a byte order mark in 2.3 and as UTF-8 in 2.4.
    QByteArray data;
    const QByteArray utf8 = text.toUtf8();
    if (isAscii(utf8)) {
        data = QByteArray(1, '\0') + utf8;
    } else if (majorVersion() == 4) {
        data = QByteArray(1, '\x03') + utf8;
    } else {
        // A 2.3 frame with UTF-16 text, little-endian after its byte order mark. For example, "é"
        // is written as 01 FF FE E9 00.
        data = QByteArray("\x01\xFF\xFE", 3);
        for (QChar c : text)
            data.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    }
    // New frames go at firstFramePos, ahead of the existing ones.
    insertFrame(QByteArray(id), data, firstFramePos);
}

QString Mp3Header::title() const { return frameText("TIT2"); }
bool Mp3Header::hasTitle() const { return hasFrame("TIT2"); }
void Mp3Header::setTitle(const QString &text) { setTextFrame("TIT2", text); }
QString Mp3Header::key() const { return frameText("TKEY"); }
bool Mp3Header::hasKey() const { return hasFrame("TKEY"); }
void Mp3Header::setKey(const QString &text) { setTextFrame("TKEY", text); }
QString Mp3Header::genre() const { return frameText("TCON"); }
bool Mp3Header::hasGenre() const { return hasFrame("TCON"); }
void Mp3Header::setGenre(const QString &text) { setTextFrame("TCON", text); }
QString Mp3Header::artist() const { return frameText("TPE1"); }
bool Mp3Header::hasArtist() const { return hasFrame("TPE1"); }
void Mp3Header::setArtist(const QString &text) { setTextFrame("TPE1", text); }
QString Mp3Header::author() const { return frameText("TCOM"); }
bool Mp3Header::hasAuthor() const { return hasFrame("TCOM"); }
void Mp3Header::setAuthor(const QString &text) { setTextFrame("TCOM", text); }

// The frame holds milliseconds. For example, "215000" gives 215 seconds.
int Mp3Header::length() const { return frameNumber("TLEN") / 1000; }
bool Mp3Header::hasLength() const { return hasFrame("TLEN"); }

void Mp3Header::setLength(int seconds)
{
    if (!m_editable)
        return;
    removeId3Frame(QStringLiteral("TLEN"));
    if (seconds > 0)
        insertFrame("TLEN", QByteArray(1, '\0') + QByteArray::number(qint64(seconds) * 1000), firstFramePos);
}

int Mp3Header::userBpm() const { return frameNumber("TBPM"); }
bool Mp3Header::hasUserBpm() const { return hasFrame("TBPM"); }

void Mp3Header::setUserBpm(int bpm)
{
    if (!m_editable)
        return;
    removeId3Frame(QStringLiteral("TBPM"));
    if (bpm > 0)
        insertFrame("TBPM", QByteArray(1, '\0') + QByteArray::number(bpm), firstFramePos);
}

bool Mp3Header::isQtrax() const
{
    // The text is upper-cased first, so the search ignores case.
    return hasFrame("TCOP") && frameText("TCOP").toUpper().contains(QLatin1String("Q-TRAX"));
}

bool Mp3Header::hasDorvikEditParam() const { return hasFrame("DEDT"); }

void Mp3Header::setDorvikEditParam()
{
    // The frame has four zero bytes. insertFrame does nothing for a tag that cannot be edited.
    insertFrame("DEDT", QByteArray(4, '\0'), firstFramePos);
}
