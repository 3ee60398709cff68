/*
 * Reads and writes the fixed-offset fields of a container header, held as raw bytes in headerData.
 * The magic selects the header size, and loadHeader keeps all of its input once it is at least
 * that long. Text fields are fixed-width UTF-8 padded with NULs, and numbers are little-endian.
 * Getters tolerate a short headerData by treating missing bytes as zero or stopping at its end.
 * Setters first grow the buffer with zeros through ensureSize, so they also work on an empty
 * header.
 */
#include "container/pqxheader.h"
#include "song/songformat.h"

namespace {

// Field offsets and widths; the same in all three formats.
constexpr int kSizeOffset = 4;
constexpr int kOrigSizeOffset = 12;
constexpr int kTempoOffset = 38;
constexpr int kLongNameOffset = 42, kLongNameWidth = 13;
constexpr int kCopyrightOffset = 90, kCopyrightWidth = 20;
// Title (122–153), editor (154–184), the flags byte (185), author, artist and genre (186–281) sit
// back to back, so a wrong width here would overwrite the next field.
constexpr int kTitleOffset = 122;
constexpr int kEditorOffset = 154, kEditorWidth = 31;
constexpr int kFlagsOffset = 185;
constexpr int kAuthorOffset = 186;
constexpr int kArtistOffset = 218;
constexpr int kGenreOffset = 250;
constexpr int kTagWidth = 32;

constexpr int kShortHeaderSize = 512;
constexpr int kLongHeaderSize = 1024;

} // namespace

int PqxHeader::headerSizeFor(const QByteArray &start)
{
    if (start.startsWith("_PQ3") || start.startsWith("_PQ4"))
        return kShortHeaderSize;
    if (start.startsWith("_PQ5"))
        return kLongHeaderSize;
    return 0;
}

bool PqxHeader::loadHeader(const QByteArray &input)
{
    // Without the copy, clearing headerData would also empty data when the two are the same array.
    const QByteArray data = input; // input may be headerData itself
    headerData.clear();
    m_error.clear();

    const int minimum = headerSizeFor(data);
    if (minimum == 0) {
        // A header that is too short leaves m_fileType as it was, while headerData has already
        // been emptied.
        m_fileType = SongFormat::Unknown;
        m_error = QStringLiteral("no PQ3, PQ4 or PQ5 magic");
        return false;
    }
    if (data.size() < minimum) {
        m_error = QStringLiteral("a header of %1 bytes, %2 needed").arg(data.size()).arg(minimum);
        return false;
    }
    m_fileType = data.startsWith("_PQ3") ? SongFormat::Pq3 : data.startsWith("_PQ4") ? SongFormat::Pq4 : SongFormat::Pq5;
    // All of data is kept, even bytes beyond the minimum.
    headerData = data;
    return true;
}

QString PqxHeader::copyright() const { return readText(kCopyrightOffset, kCopyrightWidth); }
QString PqxHeader::title() const { return readText(kTitleOffset, kTagWidth); }
QString PqxHeader::editor() const { return readText(kEditorOffset, kEditorWidth); }
QString PqxHeader::author() const { return readText(kAuthorOffset, kTagWidth); }
QString PqxHeader::artist() const { return readText(kArtistOffset, kTagWidth); }
QString PqxHeader::genre() const { return readText(kGenreOffset, kTagWidth); }
QString PqxHeader::longName() const { return readText(kLongNameOffset, kLongNameWidth); }

quint8 PqxHeader::flags() const
{
    return byteAt(kFlagsOffset);
}

int PqxHeader::tempo() const
{
    // Example: the bytes 0x78 0x00 give 120.
    return byteAt(kTempoOffset) | (byteAt(kTempoOffset + 1) << 8);
}

bool PqxHeader::hasValidTempo() const
{
    const int t = tempo();
    return t >= 1 && t <= 499;
}

void PqxHeader::setTitle(const QString &text) { writeText(kTitleOffset, kTagWidth, text); }
void PqxHeader::setAuthor(const QString &text) { writeText(kAuthorOffset, kTagWidth, text); }
void PqxHeader::setArtist(const QString &text) { writeText(kArtistOffset, kTagWidth, text); }
void PqxHeader::setGenre(const QString &text) { writeText(kGenreOffset, kTagWidth, text); }

void PqxHeader::setSize(unsigned int size) { writeLE(kSizeOffset, size, 4); }
void PqxHeader::setOrigSize(unsigned int size) { writeLE(kOrigSizeOffset, size, 4); }
// Only the low 16 bits are stored, so 70000 is written as 4464.
void PqxHeader::setTempo(int tempo) { writeLE(kTempoOffset, quint32(tempo) & 0xFFFF, 2); }

void PqxHeader::setFlag(FlagsEnum flag)
{
    ensureSize(kFlagsOffset + 1);
    // OR keeps flags that are already set.
    headerData[kFlagsOffset] = char(byteAt(kFlagsOffset) | flag);
}

QString PqxHeader::readText(int offset, int width) const
{
    if (offset >= headerData.size())
        return QString();
    // This clamps the read to what is present. For example, a 130-byte headerData yields at most 8
    // bytes of the title at 122.
    const int available = qMin(width, int(headerData.size()) - offset);
    const char *begin = headerData.constData() + offset;
    int length = 0;
    while (length < available && begin[length] != '\0')
        ++length;
    // The text stops at the first NUL, and surrounding whitespace is trimmed.
    return QString::fromUtf8(begin, length).trimmed();
}

void PqxHeader::writeText(int offset, int width, const QString &text)
{
    // left() counts UTF-16 units, so the result can still exceed width bytes once encoded.
    QString cut = text.left(width);
    // Never store half of a surrogate pair.
    if (cut.size() == width && cut.at(width - 1).isHighSurrogate())
        cut.chop(1);
    QByteArray bytes = cut.toUtf8();
    // Example: a width of 13 and seven 'è' give 14 bytes. bytes.at(13) is a continuation byte, so
    // end steps back to 12, the lead byte, and the last character is dropped whole.
    if (bytes.size() > width) {
        int end = width;
        // Drop a multi-byte character that does not fit whole: step back over
        // continuation bytes to the lead byte of the character that straddles.
        if ((uchar(bytes.at(end)) & 0xC0) == 0x80) {
            while (end > 0 && (uchar(bytes.at(end)) & 0xC0) == 0x80)
                --end;
        }
        bytes.truncate(end);
    }
    // Padding to exactly width makes replace() swap equal lengths, so later fields keep their
    // offsets.
    bytes.append(QByteArray(width - bytes.size(), '\0'));

    ensureSize(offset + width);
    headerData.replace(offset, width, bytes);
}

void PqxHeader::writeLE(int offset, quint32 value, int width)
{
    ensureSize(offset + width);
    // The low byte goes first.
    for (int i = 0; i < width; ++i)
        headerData[offset + i] = char((value >> (8 * i)) & 0xFF);
}

quint8 PqxHeader::byteAt(int offset) const
{
    // Offsets past the end read as 0, matching what ensureSize would fill in.
    return offset < headerData.size() ? quint8(headerData.at(offset)) : 0;
}

void PqxHeader::ensureSize(int size)
{
    if (headerData.size() < size)
        headerData.append(QByteArray(size - headerData.size(), '\0'));
}
