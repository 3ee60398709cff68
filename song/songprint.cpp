/*
 * Fingerprints a song so copies, retagged copies and other songs can be told apart. read opens the
 * path through openRegular, refuses an oversized container before loading it, and hands the bytes
 * to readData. readData resets the object, takes a SHA-1 of the whole file, and picks the kind by
 * content (container magic, then "MThd"), falling back to MP3 only by extension. For MIDI the
 * music digest comes from the MIDI stream; for MP3 it is a SHA-1 of the range audioRange finds
 * between the tags. Every failure goes through fail.
 */
#include "song/songprint.h"

#include "container/bytereader.h"
#include "container/pqxfile.h"
#include "midi/rawmidifile.h"
#include "mp3/mp3header.h"
#include "song/songfile.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>

namespace {

constexpr int kId3HeaderBytes = 10;
constexpr int kId3v1Bytes = 128;
constexpr int kApeFooterBytes = 32;
// Lyrics3 v2 ends with a six-digit size and "LYRICS200" before an ID3v1 tag.
constexpr int kLyrics3SizeDigits = 6;

// fromRawData wraps the bytes without a copy; size is narrowed to int.
QByteArray digest(const char *data, qint64 size)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::fromRawData(data, int(size)));
    return hash.result();
}

// Text that is only spaces counts as unset.
int countSet(std::initializer_list<QString> texts)
{
    int count = 0;
    for (const QString &text : texts)
        count += text.trimmed().isEmpty() ? 0 : 1;
    return count;
}

} // namespace

// Returns false so callers can return fail(...) directly; digests and size already set stay as
// they are.
bool SongPrint::fail(const QString &reason)
{
    m_error = reason;
    m_music = None;
    return false;
}

bool SongPrint::read(const QString &path)
{
    QFile file;
    FileStamp stamp;
    QString reason;
    if (!SongFile::openRegular(file, path, QIODevice::ReadOnly, &stamp, &reason))
        return fail(reason);
    // peek leaves the four bytes unread, so readAll still returns the whole file.
    const QByteArray start = file.peek(4);
    // Decided from the size before reading: a file too large for its kind
    // is not read whole.
    if (PqxFile::isContainer(start) && stamp.size > PqxFile::maxFileSize(start))
        return fail(QStringLiteral("%1 bytes long, more than a song container can hold").arg(stamp.size));
    const QByteArray data = file.readAll();
    // A read error is reported in the wording of EIO.
    if (file.error() != QFileDevice::NoError)
        return fail(SongFile::systemError(EIO));
    const bool read = readData(data, path);
    // Stored after readData, because readData resets the whole object and would clear the stamp.
    m_stamp = stamp;
    return read;
}

// The size and file digest are set before the length check, so even a file too short to be a song
// gets them.
bool SongPrint::readData(const QByteArray &data, const QString &name)
{
    *this = SongPrint();
    m_size = data.size();
    m_fileDigest = digest(data.constData(), data.size());
    if (data.size() < 4)
        return fail(QStringLiteral("too short to be a song"));

    if (PqxFile::isContainer(data.left(4))) {
        PqxFile container;
        if (container.load(data) != PqxFile::Loaded)
            return fail(QStringLiteral("damaged container: ") + container.errorString());
        RawMidiFile midi;
        if (!midi.loadData(container.midiStream))
            return fail(QStringLiteral("damaged MIDI stream: ") + midi.errorString());
        m_musicDigest = midi.musicDigest();
        // An empty digest is how the MIDI stream reports tracks it could not walk.
        if (m_musicDigest.isEmpty())
            return fail(QStringLiteral("damaged MIDI stream: its tracks cannot be walked"));
        m_format = SongInfo::fileTypeEnum(container.header.fileType());
        m_title = container.header.title();
        m_author = container.header.author();
        m_artist = container.header.artist();
        m_tagCount = countSet({m_title, m_author, m_artist, container.header.genre()});
        m_music = Midi;
        return true;
    }
    if (data.startsWith("MThd")) {
        RawMidiFile midi;
        if (!midi.loadData(data))
            return fail(QStringLiteral("damaged MIDI stream: ") + midi.errorString());
        m_musicDigest = midi.musicDigest();
        if (m_musicDigest.isEmpty())
            return fail(QStringLiteral("damaged MIDI stream: its tracks cannot be walked"));
        m_format = SongInfo::fileTypeEnum(midi.fileType());
        m_title = midi.title();
        m_author = midi.author();
        m_artist = midi.artist();
        m_tagCount = countSet({m_title, m_author, m_artist, midi.genre()});
        m_music = Midi;
        return true;
    }
    // Only here does the name matter: data matching no known header is tried as MP3 only when the
    // name ends in .mp3, in any case.
    if (!name.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive))
        return fail(QStringLiteral("not a song of a known kind"));
    qint64 begin = 0;
    qint64 end = 0;
    if (!audioRange(data, &begin, &end))
        return fail(QStringLiteral("no MP3 audio"));
    if (data.startsWith("ID3")) {
        Mp3Header tag;
        // A tag that does not load leaves the texts empty and the count at 0; the song is still
        // read.
        if (tag.loadHeader(data.left(int(begin)))) {
            m_title = tag.title();
            m_author = tag.author();
            m_artist = tag.artist();
            m_tagCount = countSet({m_title, m_author, m_artist, tag.genre()});
        }
    }
    m_musicDigest = digest(data.constData() + begin, end - begin);
    m_format = SongInfo::FILE_MP3;
    m_music = Audio;
    return true;
}

// The ID3v2 size is syncsafe at byte 6; bit 0x10 of byte 5 adds a 10-byte footer. Example: size
// 1000 without footer puts the audio at 1010. An unreadable size means no audio.
bool SongPrint::audioRange(const QByteArray &data, qint64 *begin, qint64 *end)
{
    qint64 from = 0;
    if (data.startsWith("ID3") && data.size() >= kId3HeaderBytes) {
        const auto size = Bytes::syncsafe32(data, 6);
        if (!size)
            return false;
        const bool footer = (quint8(data.at(5)) & 0x10) != 0;
        from = kId3HeaderBytes + qint64(*size) + (footer ? kId3HeaderBytes : 0);
    }
    qint64 to = data.size();
    // Tags at the end, in any order they are found in, each looked for once.
    for (int round = 0; round < 3 && to > from; ++round) {
        if (to - from >= kId3v1Bytes && data.mid(int(to - kId3v1Bytes), 3) == "TAG") {
            to -= kId3v1Bytes;
            continue;
        }
        if (to - from >= kApeFooterBytes && data.mid(int(to - kApeFooterBytes), 8) == "APETAGEX") {
            // The APE size at footer+12 covers the tag with its footer; bit 31 of the flags at
            // footer+20 adds a 32-byte header. Example: size 100 with a header strips 132 bytes. A
            // total under 32 or past the audio start fails.
            const qint64 footer = to - kApeFooterBytes;
            const qint64 tagSize = Bytes::littleEndian(data, footer + 12, 4).value_or(0);
            const bool header = (Bytes::littleEndian(data, footer + 20, 4).value_or(0) & 0x80000000U) != 0;
            const qint64 whole = tagSize + (header ? kApeFooterBytes : 0);
            if (whole < kApeFooterBytes || whole > to - from)
                return false;
            to -= whole;
            continue;
        }
        // The six ASCII digits before LYRICS200 give the tag size; the digits and the marker add
        // 15. Example: "000200" strips 215 bytes.
        if (to - from >= 15 && data.mid(int(to - 9), 9) == "LYRICS200") {
            bool ok = false;
            const qint64 size = data.mid(int(to - 9 - kLyrics3SizeDigits), kLyrics3SizeDigits).toLongLong(&ok);
            const qint64 whole = size + 9 + kLyrics3SizeDigits;
            if (!ok || size < 0 || whole > to - from)
                return false;
            to -= whole;
            continue;
        }
        break;
    }
    // Tags that meet or overlap the ID3v2 end leave no audio.
    if (to <= from)
        return false;
    *begin = from;
    *end = to;
    return true;
}
