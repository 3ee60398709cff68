#include "song/metasong.h"
#include "song/songlog.h"

#include "container/bytereader.h"
#include "container/lzhuff.h"
#include "container/pqxfile.h"
#include "song/folderlock.h"
#include "song/songfile.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QtDebug>

#include <limits>
#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <linux/fs.h>
#include <sys/ioctl.h>
#elif defined(Q_OS_MACOS) || defined(Q_OS_FREEBSD) || defined(Q_OS_NETBSD) || defined(Q_OS_OPENBSD)
#define BREVIO_HAS_CHFLAGS 1
#endif

namespace {

constexpr qint64 kMp3Chunk = 100000;

bool isDash(const QString &text)
{
    return text == QLatin1String("-") || text == QLatin1String("--");
}

// The artist a record asks for in automatic mode, or nothing.
std::optional<QString> artistToWrite(bool hasArtist, const QString &current, const SongInfo &info, bool dashClause)
{
    if (dashClause && hasArtist && isDash(current))
        return info.altArtist;
    if (!hasArtist)
        return info.altArtist.isEmpty() ? info.artist : info.altArtist;
    if (current == info.altArtist)
        return std::nullopt;
    if (info.altArtist.isEmpty())
        return info.artist;
    if (current == info.artist)
        return info.altArtist;
    return info.artist;
}

bool isContainer(SongInfo::fileTypeEnum format)
{
    return format == SongInfo::FILE_PQ3 || format == SongInfo::FILE_PQ4 || format == SongInfo::FILE_PQ5;
}

constexpr int kLockWaitMs = 3000;

QString systemError(int error)
{
    return SongFile::systemError(error);
}

bool sameEntry(const FileStamp &a, const FileStamp &b)
{
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

// The largest numbers the formats hold: a container keeps its tempo in two
// bytes; MIDI streams and ID3 frames keep numbers as text that reads back
// as an int, and an MP3 keeps its length in milliseconds.
constexpr int kContainerTempoMax = 0xFFFF;
constexpr int kMarkerBarMax = 0xFFFF; // two bytes in the marker event
constexpr int kTextNumberMax = std::numeric_limits<int>::max();
constexpr int kMp3LengthMax = kTextNumberMax / 1000;

QString aSong(const QString &format)
{
    return (format == QLatin1String("MP3") ? QStringLiteral("an ") : QStringLiteral("a ")) + format
        + QStringLiteral(" song");
}

// The immutable attribute of the song a save replaces: it goes so that the
// swap may move the song, and comes back unless the save went through.
class ImmutableSong
{
public:
    ImmutableSong() = default;
    ImmutableSong(const ImmutableSong &) = delete;
    ImmutableSong &operator=(const ImmutableSong &) = delete;
    ~ImmutableSong()
    {
#if defined(Q_OS_LINUX)
        if (m_fd < 0)
            return;
        if (m_putBack)
            (void)::ioctl(m_fd, FS_IOC_SETFLAGS, &m_flags);
        ::close(m_fd);
#endif
    }

    void remember(int folder, const QByteArray &name, const FileStamp &song)
    {
#if defined(Q_OS_LINUX)
        if (!song.exists || !song.regular)
            return;
        const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (fd < 0)
            return;
        int flags = 0;
        const FileStamp opened = FileStamp::of(fd);
        if (opened.device != song.device || opened.inode != song.inode || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0
            || !(flags & FS_IMMUTABLE_FL)) {
            ::close(fd);
            return;
        }
        m_fd = fd;
        m_flags = flags;
        m_putBack = true;
#else
        Q_UNUSED(folder);
        Q_UNUSED(name);
        Q_UNUSED(song);
#endif
    }
    void saved() { m_putBack = false; }

private:
    int m_fd = -1;
    int m_flags = 0;
    bool m_putBack = false;
};

// A save writes through a symbolic link to the file it names, as an
// editor would.
QString followLinks(const QString &fileName)
{
    QFileInfo info(fileName);
    int depth = 40;
    while (info.isSymLink() && --depth > 0)
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.filePath() : fileName;
}

} // namespace

// ---------------------------------------------------------------------------
// Import and reading

bool MetaSong::importFile(QString fileName)
{
    m_error.clear();
    m_reason.clear();
    QFile file;
    FileStamp stamp;
    QString reason;
    if (!SongFile::openRegular(file, fileName, QIODevice::ReadOnly, &stamp, &reason))
        return fail(fileName, reason);
    const QByteArray magic = file.peek(4);
    if (magic.size() < 4)
        return fail(fileName, QStringLiteral("too short to be a song"));

    // Everything is parsed into local values first: the song in memory is
    // replaced only once the whole file has been read.
    if (PqxFile::isContainer(magic)) {
        if (stamp.size > PqxFile::maxFileSize(magic))
            return fail(fileName, QStringLiteral("%1 bytes long, more than a song container can hold")
                            .arg(stamp.size));
        const QByteArray bytes = file.readAll();
        file.close();
        PqxFile container;
        switch (container.load(bytes)) {
        case PqxFile::Loaded:
            break;
        case PqxFile::HeaderRefused:
            return fail(fileName, QStringLiteral("damaged container header: %1").arg(container.errorString()));
        case PqxFile::BodyRefused:
            qCDebug(lcSong) << "[MetaSong::importFile] LzHuff Expand filed, skipping file";
            return fail(fileName, QStringLiteral("damaged song body: %1").arg(container.errorString()));
        }
        RawMidiFile midi;
        if (!midi.loadData(container.midiStream)) {
            qCDebug(lcSong) << "[MetaSong::importFile] MidiStream corrupted, skipping file";
            return fail(fileName, QStringLiteral("damaged MIDI stream: %1").arg(midi.errorString()));
        }
        m_pqx = container.header;
        m_pq4Extra = container.pq4Extra;
        m_midi = midi;
        m_mp3 = Mp3Header();
        m_format = SongInfo::fileTypeEnum(m_pqx.fileType());
        adopt(fileName, stamp, QByteArray());
        return true;
    }

    if (magic == "MThd") {
        RawMidiFile midi;
        if (!midi.loadData(file.readAll()))
            return fail(fileName, QStringLiteral("not a MIDI file we can read: %1").arg(midi.errorString()));
        m_midi = midi;
        m_pqx = PqxHeader();
        m_mp3 = Mp3Header();
        m_format = SongInfo::fileTypeEnum(midi.fileType());
        adopt(fileName, stamp, QByteArray());
        return true;
    }

    return importMp3(fileName, file, stamp);
}

bool MetaSong::importMp3(const QString &fileName, QFile &file, const FileStamp &stamp)
{
    if (!fileName.toUpper().endsWith(QLatin1String("MP3")))
        return fail(fileName, QStringLiteral("not a song of a known kind"));
    const QByteArray start = file.peek(10);
    const quint8 b0 = quint8(start.at(0));
    const quint8 b1 = quint8(start.at(1));
    const bool tagged = start.startsWith("ID3");
    if (!tagged && !(b0 == 0xFF && b1 >= 0xF3) && !(b0 == 0 && b1 == 0))
        return fail(fileName, QStringLiteral("not an MP3 file"));

    // Only the tag is read, however large; the audio stays on disk.
    qint64 tagBytes = 10;
    if (tagged)
        tagBytes += Bytes::syncsafe32(start, 6).value_or(0);
    // A tag cannot be larger than the file that holds it.
    if (tagBytes > stamp.size && tagged)
        return fail(fileName, QStringLiteral("declares an ID3 tag of %1 bytes in a file of %2")
                        .arg(tagBytes)
                        .arg(stamp.size));
    const QByteArray data = file.read(tagBytes);
    file.close();
    Mp3Header mp3;
    if (!mp3.loadHeader(data))
        return fail(fileName, QStringLiteral("damaged ID3 tag: %1").arg(mp3.errorString()));
    m_mp3 = mp3;
    m_pqx = PqxHeader();
    m_midi = RawMidiFile();
    m_format = SongInfo::FILE_MP3;
    adopt(fileName, stamp, data.left(10));
    return true;
}

// From now on saves check that fileName is still the file just read.
void MetaSong::adopt(const QString &fileName, const FileStamp &stamp, const QByteArray &head)
{
    m_refusal.clear();
    m_source = fileName;
    m_sourceStamp = stamp;
    m_sourceHead = head;
}

bool MetaSong::fail(const QString &fileName, const QString &reason)
{
    m_reason = reason;
    m_error = fileName + QStringLiteral(": ") + reason;
    return false;
}

QString MetaSong::errorString() const
{
    return m_error;
}

QString MetaSong::errorReason() const
{
    return m_reason;
}

void MetaSong::getSongInfo(SongInfo &info)
{
    info.clear();
    info.format = getFormatString(m_format);
    switch (m_format) {
    case SongInfo::FILE_PQ3:
    case SongInfo::FILE_PQ4:
    case SongInfo::FILE_PQ5:
        info.title = m_pqx.title();
        info.artist = m_pqx.artist();
        info.author = m_pqx.author();
        info.genre = m_pqx.genre();
        info.userBpm = m_pqx.tempo();
        {
            const RawMidiFile::SongTags tags = m_midi.songTags();
            info.key = tags.key;
            info.markers = tags.markers;
            info.length = tags.length;
        }
        info.isQtrax = true;
        info.pqxLongName = m_pqx.longName();
        info.pqxFlags = m_pqx.flags();
        break;
    case SongInfo::FILE_MIDI_0:
    case SongInfo::FILE_MIDI_1:
    {
        const RawMidiFile::SongTags tags = m_midi.songTags();
        info.title = tags.title;
        info.artist = tags.artist;
        info.author = tags.author;
        info.genre = tags.genre;
        info.userBpm = tags.userBpm;
        info.key = tags.key;
        info.markers = tags.markers;
        info.isQtrax = tags.isQtrax;
        info.length = tags.length;
        break;
    }
    case SongInfo::FILE_MP3:
        info.title = m_mp3.title();
        info.artist = m_mp3.artist();
        info.author = m_mp3.author();
        info.genre = m_mp3.genre();
        info.userBpm = m_mp3.userBpm();
        info.key = m_mp3.key();
        info.isQtrax = m_mp3.isQtrax();
        info.length = m_mp3.length();
        break;
    default:
        break;
    }
}

QString MetaSong::getFormatString(SongInfo::fileTypeEnum type) const
{
    switch (type) {
    case SongInfo::FILE_MIDI_0:
    case SongInfo::FILE_MIDI_1:
        return QStringLiteral("MIDI");
    case SongInfo::FILE_PQ3:
        return QStringLiteral("PQ3");
    case SongInfo::FILE_PQ4:
        return QStringLiteral("PQ4");
    case SongInfo::FILE_PQ5:
        return QStringLiteral("PQ5");
    case SongInfo::FILE_MP3:
        return QStringLiteral("MP3");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

QStringList MetaSong::getKeysList() const
{
    return m_midi.getKeysList();
}

// ---------------------------------------------------------------------------
// Changing kind

namespace {

// The stream of a container as a MIDI file of its own: the header's texts
// as the stream's tags where it has none, at the head of the first track.
RawMidiFile withHeaderTags(RawMidiFile stream, const PqxHeader &header)
{
    int at = stream.trackStart;
    // A name in a later track is an instrument's, not the song's.
    QString name;
    const int named = stream.extractMetaevent(name, char(0x03));
    const bool titled = named >= 0 && qint64(named) < qint64(stream.trackStart) + stream.trackSize;
    if (!titled && header.hasTitle())
        at += stream.insertMetaevent(header.title().toUtf8(), char(0x03), at);
    // The header's tempo as the tempo tag, where the stream's own Set Tempo
    // would not give it back on import.
    const int tempo = header.tempo() > 0 && header.tempo() != stream.tempoBpm() ? header.tempo() : 0;
    const struct
    {
        RawMidiFile::qTraxMetaTypeEnum type;
        bool has;
        QString text;
    } tags[] = {
        {RawMidiFile::AuthorMeta, stream.hasAuthor(), header.author()},
        {RawMidiFile::ArtistMeta, stream.hasArtist(), header.artist()},
        {RawMidiFile::GenreMeta, stream.hasGenre(), header.genre()},
        {RawMidiFile::UserBpmMeta, stream.hasUserBpm(), tempo > 0 ? QString::number(tempo) : QString()},
    };
    for (const auto &tag : tags) {
        if (!tag.has && !tag.text.isEmpty())
            at += stream.insertMetaevent(tag.text.toUtf8(), tag.type, at);
    }
    return stream;
}

} // namespace

bool MetaSong::convertTo(SongInfo::fileTypeEnum format)
{
    m_error.clear();
    m_reason.clear();
    const QString from = getFormatString(m_format);
    const QString to = getFormatString(format);
    const auto refuse = [&](const QString &why) {
        m_reason = why;
        m_error = m_source + QStringLiteral(": ") + why;
        return false;
    };
    const bool toMidi = format == SongInfo::FILE_MIDI_0 || format == SongInfo::FILE_MIDI_1;
    const bool fromMidi = m_format == SongInfo::FILE_MIDI_0 || m_format == SongInfo::FILE_MIDI_1;
    if (!(isContainer(m_format) && toMidi) && !(fromMidi && isContainer(format)))
        return refuse(QStringLiteral("a %1 song cannot become a %2 song").arg(from, to));
    QString problem;
    if (!m_midi.checkTracks(&problem))
        return refuse(QStringLiteral("damaged MIDI stream: ") + problem);

    if (toMidi) {
        m_midi = withHeaderTags(m_midi, m_pqx);
        m_format = SongInfo::fileTypeEnum(m_midi.fileType());
        m_pqx = PqxHeader();
        m_pq4Extra.clear();
        m_refusal.clear();
        return true;
    }

    const int tempo = m_midi.hasUserBpm() ? m_midi.userBpm() : m_midi.tempoBpm();
    if (tempo > kContainerTempoMax) {
        if (m_midi.hasUserBpm())
            return refuse(QStringLiteral("bpm: %1 holds a tempo from 0 to %2").arg(aSong(to)).arg(kContainerTempoMax));
    }
    const char *const magics[] = {"_PQ3", "_PQ4", "_PQ5"};
    const char *magic = magics[format - SongInfo::FILE_PQ3];
    QByteArray block(PqxHeader::headerSizeFor(magic), '\0');
    block.replace(0, 4, magic);
    PqxHeader header;
    header.loadHeader(block);
    header.setTitle(m_midi.title());
    header.setAuthor(m_midi.author());
    header.setArtist(m_midi.artist());
    header.setGenre(m_midi.genre());
    // A Set Tempo too fast for the field says nothing a reader can use.
    header.setTempo(tempo <= kContainerTempoMax ? tempo : 0);
    if (m_midi.hasMarkers())
        header.setFlag(PqxHeader::MarkersFlag);

    // The texts live in the header now; the stream keeps a copy only where
    // a MIDI file made from the container again would not be the same. Of
    // the ways to take tags out that an export undoes exactly, the one that
    // takes out most.
    RawMidiFile bare = m_midi;
    int bestTaken = 0;
    const RawMidiFile::qTraxMetaTypeEnum songTags[] = {RawMidiFile::AuthorMeta, RawMidiFile::ArtistMeta,
                                                       RawMidiFile::GenreMeta, RawMidiFile::UserBpmMeta};
    for (int mask = 1; mask < 32; ++mask) {
        RawMidiFile candidate = m_midi;
        int taken = 0;
        for (int tag = 0; tag < 5; ++tag) {
            if (!(mask & (1 << tag)))
                continue;
            ++taken;
            if (tag == 0)
                candidate.removeHeadMetaevent(char(0x03), true);
            else
                candidate.removeHeadMetaevent(songTags[tag - 1], true);
        }
        if (taken > bestTaken && candidate.stream() != m_midi.stream()
            && withHeaderTags(candidate, header).stream() == m_midi.stream()) {
            bare = candidate;
            bestTaken = taken;
        }
    }
    m_midi = bare;
    m_pqx = header;
    m_pq4Extra = format == SongInfo::FILE_PQ4 ? QByteArray::fromHex("FF00FF") : QByteArray();
    m_format = format;
    m_refusal.clear();
    return true;
}

// ---------------------------------------------------------------------------
// Writing tags

void MetaSong::setSongInfo(const SongInfo &info, bool manual)
{
    qCDebug(lcSong) << "[MetaSong] setSongInfo," << "manual: " << manual;
    // A record the song cannot hold is not taken at all, rather than a
    // wrapped or dropped value stored; the save then says why. In automatic
    // mode only the values that would be written count.
    m_refusal = manual ? refusal(info) : QString();
    if (m_refusal.isEmpty()) {
        const Mp3Header mp3 = m_mp3;
        const PqxHeader pqx = m_pqx;
        const RawMidiFile midi = m_midi;
        if (m_format == SongInfo::FILE_MP3) {
            writeMp3Tags(info, manual);
        } else {
            writeMidiTags(info, manual);
            if (isContainer(m_format) || m_format == SongInfo::FILE_UNKNOWN)
                writeContainerTags(info, manual);
        }
        if (!m_refusal.isEmpty()) {
            m_mp3 = mp3;
            m_pqx = pqx;
            m_midi = midi;
        }
    }
    qCDebug(lcSong);
}

QString MetaSong::refusal(const SongInfo &info) const
{
    QStringList reasons {bpmRefusal(info.userBpm), lengthRefusal(info.length), keyRefusal(info.key),
                         markersRefusal(info.markers)};
    reasons.removeAll(QString());
    return reasons.join(QStringLiteral("; "));
}

// Whether a value about to be written fits; the first that does not is
// remembered for the save.
bool MetaSong::holds(const QString &refused)
{
    if (refused.isEmpty())
        return true;
    if (m_refusal.isEmpty())
        m_refusal = refused;
    return false;
}

QString MetaSong::bpmRefusal(int bpm) const
{
    if (m_format == SongInfo::FILE_UNKNOWN)
        return QString();
    const int most = isContainer(m_format) ? kContainerTempoMax : kTextNumberMax;
    if (bpm >= 0 && bpm <= most)
        return QString();
    return QStringLiteral("bpm: %1 holds a tempo from 0 to %2").arg(aSong(getFormatString(m_format))).arg(most);
}

QString MetaSong::lengthRefusal(int seconds) const
{
    if (m_format == SongInfo::FILE_UNKNOWN)
        return QString();
    const int most = m_format == SongInfo::FILE_MP3 ? kMp3LengthMax : kTextNumberMax;
    if (seconds >= 0 && seconds <= most)
        return QString();
    return QStringLiteral("length: %1 holds a length from 0 to %2 seconds")
        .arg(aSong(getFormatString(m_format)))
        .arg(most);
}

// An ID3 key is free text; a MIDI stream holds only the keys it has a code
// for, and a blank name would read back as C.
QString MetaSong::keyRefusal(const QString &key) const
{
    if (m_format == SongInfo::FILE_UNKNOWN || m_format == SongInfo::FILE_MP3 || key.isEmpty())
        return QString();
    QString compact = key;
    compact.remove(QLatin1Char(' '));
    if (!compact.isEmpty() && m_midi.keyCodes.contains(compact))
        return QString();
    return QStringLiteral("key: '%1' is no key %2 holds").arg(key, aSong(getFormatString(m_format)));
}

// An MP3 keeps no markers.
QString MetaSong::markersRefusal(const QList<Marker> &markers) const
{
    if (m_format == SongInfo::FILE_UNKNOWN || m_format == SongInfo::FILE_MP3)
        return QString();
    for (const Marker &marker : markers) {
        if (marker.bar < 0 || marker.bar > kMarkerBarMax)
            return QStringLiteral("markers: %1 holds markers at bars from 0 to %2")
                .arg(aSong(getFormatString(m_format)))
                .arg(kMarkerBarMax);
    }
    return QString();
}

bool MetaSong::checkTag(QString *reason) const
{
    if (m_format == SongInfo::FILE_MP3)
        return m_mp3.checkFrames(reason);
    if (reason)
        reason->clear();
    return true;
}

void MetaSong::writeMidiTags(const SongInfo &info, bool manual)
{
    if (!manual && !m_midi.hasMarkers() && holds(markersRefusal(info.markers)))
        m_midi.setMarkersList(info.markers);
    if ((manual || (!m_midi.hasKey() && info.isQtrax)) && holds(keyRefusal(info.key)))
        m_midi.setKey(info.key);
    if ((manual || (!m_midi.hasLength() && info.length >= 0 && info.isQtrax)) && holds(lengthRefusal(info.length)))
        m_midi.setLength(info.length);

    if (m_format != SongInfo::FILE_MIDI_0 && m_format != SongInfo::FILE_MIDI_1)
        return;
    if (manual || !m_midi.hasTitle() || info.title.toUpper().startsWith(m_midi.title().toUpper()))
        m_midi.setTitle(info.title);
    if (manual || !m_midi.hasAuthor())
        m_midi.setAuthor(info.author);
    if ((manual || (!m_midi.hasUserBpm() && info.userBpm >= 0 && info.isQtrax)) && holds(bpmRefusal(info.userBpm)))
        m_midi.setUserBpm(info.userBpm);
    if (manual) {
        m_midi.setArtist(info.artist);
    } else if (const auto artist = artistToWrite(m_midi.hasArtist(), m_midi.artist(), info, false)) {
        m_midi.setArtist(*artist);
    }
    if (manual || !m_midi.hasGenre())
        m_midi.setGenre(info.genre);
}

void MetaSong::writeContainerTags(const SongInfo &info, bool manual)
{
    if (manual || !m_pqx.hasTitle() || isDash(m_pqx.title()))
        m_pqx.setTitle(info.title);
    if (manual || !m_pqx.hasAuthor() || isDash(m_pqx.author()))
        m_pqx.setAuthor(info.author);
    if ((manual || (!m_pqx.hasValidTempo() && info.userBpm >= 0)) && holds(bpmRefusal(info.userBpm)))
        m_pqx.setTempo(info.userBpm);
    if (manual) {
        m_pqx.setArtist(info.artist);
    } else if (const auto artist = artistToWrite(m_pqx.hasArtist(), m_pqx.artist(), info, true)) {
        m_pqx.setArtist(*artist);
    }
    if (manual || !m_pqx.hasGenre() || isDash(m_pqx.genre()))
        m_pqx.setGenre(info.genre);
    if (!info.markers.isEmpty())
        m_pqx.setFlag(PqxHeader::MarkersFlag);
}

void MetaSong::writeMp3Tags(const SongInfo &info, bool manual)
{
    if (manual || !m_mp3.hasTitle())
        m_mp3.setTitle(info.title);
    if (manual || !m_mp3.hasAuthor())
        m_mp3.setAuthor(info.author);
    if ((manual || (!m_mp3.hasUserBpm() && info.userBpm >= 0 && info.isQtrax)) && holds(bpmRefusal(info.userBpm)))
        m_mp3.setUserBpm(info.userBpm);
    if (manual || (!m_mp3.hasKey() && info.isQtrax))
        m_mp3.setKey(info.key);
    if ((manual || (!m_mp3.hasLength() && info.length >= 0 && info.isQtrax)) && holds(lengthRefusal(info.length)))
        m_mp3.setLength(info.length);
    if (manual) {
        m_mp3.setArtist(info.artist);
    } else if (const auto artist = artistToWrite(m_mp3.hasArtist(), m_mp3.artist(), info, false)) {
        m_mp3.setArtist(*artist);
    }
    if (manual || !m_mp3.hasGenre())
        m_mp3.setGenre(info.genre);
    if (!m_mp3.hasDorvikEditParam())
        m_mp3.setDorvikEditParam();
}

// ---------------------------------------------------------------------------
// Saving

// The new file of a save: made beside the song under a hidden name of its
// own (O_EXCL, so never another program's file), then moved into the
// song's place or removed.
class MetaSong::NewFile
{
public:
    ~NewFile()
    {
        discard();
        if (folder >= 0)
            ::close(folder);
    }

    // Removes the new file, as long as the name still holds it.
    void discard()
    {
        if (fd < 0)
            return;
        if (!committed && sameEntry(FileStamp::at(folder, temporary), stamp))
            ::unlinkat(folder, temporary.constData(), 0);
        ::close(fd);
        fd = -1;
    }

    int folder = -1;
    QByteArray path; // the song's path, links followed
    QByteArray name; // its name in folder
    QByteArray temporary;
    int fd = -1;
    FileStamp stamp; // the new file
    bool committed = false;
    QString noLock; // why the save runs without the folder's lock
};

bool MetaSong::saveToFile(QString fileName)
{
    return save(fileName, false);
}

bool MetaSong::saveNewFile(const QString &fileName)
{
    return save(fileName, true);
}

bool MetaSong::save(const QString &fileName, bool newOnly)
{
    m_error.clear();
    m_reason.clear();
    if (m_format == SongInfo::FILE_UNKNOWN) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] UNKNOWN format (or data corrupted) in memory, aborting";
        return fail(fileName, QStringLiteral("cannot save: no song has been imported"));
    }
    if (!m_refusal.isEmpty()) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] a value the song cannot hold, aborting";
        return fail(fileName, QStringLiteral("cannot save: %1").arg(m_refusal));
    }
    QByteArray content;
    if (m_format == SongInfo::FILE_MP3) {
        if (!m_mp3.isEditable()) {
            qCDebug(lcSong) << "[MetaSong::saveToFile] ID3 tag of a kind this library does not write"
                            << "(version, unsynchronisation or footer), aborting";
            return fail(fileName, QStringLiteral("cannot save: its ID3 tag is of a kind this library does not "
                                                 "write (version 2.2, unsynchronisation or footer)"));
        }
    } else if (!buildContent(fileName, &content)) {
        return false;
    }

    // Everything happens relative to the song's folder, opened once: a
    // folder renamed meanwhile cannot send the new file elsewhere. The lock
    // outlives the new file, so that a failed save cleans up under it.
    FolderLock lock;
    NewFile out;
    // A link at the name is taken too, even one that leads nowhere.
    struct stat entry;
    if (newOnly && ::lstat(QFile::encodeName(fileName).constData(), &entry) == 0)
        return fail(fileName, QStringLiteral("cannot save: a file of that name exists"));
    out.path = QFile::encodeName(followLinks(fileName));
    const int slash = out.path.lastIndexOf('/');
    const QByteArray folderPath = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : out.path.left(slash);
    out.name = out.path.mid(slash + 1);
    if (out.name.isEmpty() || out.name == "." || out.name == "..")
        return fail(fileName, QStringLiteral("cannot save: it is not a regular file"));
    out.folder = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#if defined(O_PATH)
    if (out.folder < 0 && errno == EACCES) // a folder we may write but not list
        out.folder = ::open(folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
    struct stat folderInfo;
    if (out.folder < 0 || ::fstat(out.folder, &folderInfo) != 0) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] Impossible to write to file. Maybe it's write protected? Aborting!";
        return fail(fileName, QStringLiteral("cannot save: no new file can be made beside it (%1); a song is "
                                             "never written over in place").arg(systemError(errno)));
    }

    // One writer per folder: no other save or rename run can replace the
    // song between our checks and our commit. What the caller asked to
    // replace is what was there before we waited for the lock.
    const FileStamp asked = FileStamp::at(out.folder, out.name);
    if (newOnly && asked.exists)
        return fail(fileName, QStringLiteral("cannot save: a file of that name exists"));
    if (!lock.lock(quint64(folderInfo.st_dev), quint64(folderInfo.st_ino), kLockWaitMs)) {
        if (!lock.unwritable())
            return fail(fileName, QStringLiteral("cannot save: %1").arg(lock.errorString()));
        out.noLock = lock.errorString();
    }
    const FileStamp target = FileStamp::at(out.folder, out.name);
    if (asked.exists ? !target.sameAs(asked) : target.exists)
        return fail(fileName, changedReason(asked));

    // What would be replaced must be a plain file of its own.
    if (target.exists && !target.regular)
        return fail(fileName, QStringLiteral("cannot save: it is not a regular file"));
    if (target.exists && target.links > 1)
        return fail(fileName, QStringLiteral("cannot save: it has %1 hard links, and replacing it would split "
                                             "them; save it under another name")
                        .arg(target.links));
    if (!checkUnchanged(fileName, target))
        return false;
    return m_format == SongInfo::FILE_MP3 ? saveMp3(out, fileName, target)
                                          : saveInPlace(out, fileName, target, content);
}

// Saving over the song that was imported is refused once another program
// has changed or replaced it: the save would undo that program's work, and
// an MP3 would lose or garble audio.
bool MetaSong::checkUnchanged(const QString &fileName, const FileStamp &target)
{
    if (m_source.isEmpty())
        return true;
    // Gone from under its name: another program renamed or removed it, and
    // a save there would make a second copy of the song.
    if (!target.exists) {
        if (QFileInfo(fileName).absoluteFilePath() == QFileInfo(m_source).absoluteFilePath())
            return fail(fileName, QStringLiteral("cannot save: %1 has been moved or removed since it was "
                                                 "imported").arg(m_source));
        return true;
    }
    const bool sameFile = (target.device == m_sourceStamp.device && target.inode == m_sourceStamp.inode)
        || QFileInfo(fileName).absoluteFilePath() == QFileInfo(m_source).absoluteFilePath();
    if (sameFile && !target.sameAs(m_sourceStamp))
        return fail(fileName, changedReason());
    return true;
}

QString MetaSong::changedReason() const
{
    return QStringLiteral("cannot save: %1 has been changed on disk since it was imported").arg(m_source);
}

// The reason when what the save would replace is no longer target.
QString MetaSong::changedReason(const FileStamp &target) const
{
    if (!target.exists)
        return QStringLiteral("cannot save: another program made a file of that name meanwhile");
    if (sameEntry(target, m_sourceStamp))
        return changedReason();
    return QStringLiteral("cannot save: it has been changed on disk since the save began");
}

// The container or MIDI file to write, built whole in memory.
bool MetaSong::buildContent(const QString &fileName, QByteArray *content)
{
    if (m_midi.stream().isEmpty()
        || (isContainer(m_format) && m_pqx.header().size() != PqxHeader::headerSizeFor(m_pqx.header()))) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] UNKNOWN format (or data corrupted) in memory, aborting";
        return fail(fileName, QStringLiteral("cannot save: the song in memory is incomplete"));
    }
    if (!isContainer(m_format)) {
        *content = m_midi.stream();
        return true;
    }
    PqxFile container;
    container.header = m_pqx;
    container.midiStream = m_midi.stream();
    container.pq4Extra = m_pq4Extra;
    if (!container.toBytes(content)) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] MIDI stream of" << m_midi.stream().size() + m_pq4Extra.size()
                        << "bytes is too long for a container (at most 500000), aborting";
        return fail(fileName, QStringLiteral("cannot save: %1").arg(container.errorString()));
    }
    m_pqx = container.header;
    return true;
}

// Makes the new file beside the song. Never written over in place: without
// a new file there is no save, since a full disk or a crash would leave
// half a song.
bool MetaSong::openForSave(NewFile &out, const QString &fileName, const FileStamp &target)
{
    const auto refuse = [&](const QString &why) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] Impossible to write to file. Maybe it's write protected? Aborting!";
        return fail(fileName, QStringLiteral("cannot save: %1").arg(why));
    };
    // A song we may neither write nor make writable is someone else's,
    // even in a folder open to all.
    if (target.exists && target.owner != uint(::geteuid()) && ::geteuid() != 0
        && ::faccessat(out.folder, out.name.constData(), W_OK, AT_EACCESS) != 0)
        return refuse(QStringLiteral("it is not writable by this user, and a song is never written over in place"));
#if defined(Q_OS_LINUX)
    // There the new file could be made but neither take the song's place
    // nor be removed again.
    int folderFlags = 0;
    if (::ioctl(out.folder, FS_IOC_GETFLAGS, &folderFlags) == 0 && (folderFlags & (FS_APPEND_FL | FS_IMMUTABLE_FL)))
        return refuse(QStringLiteral("its folder is append-only or immutable, so no file there can be replaced"));
#endif

    // Until it has the song's owner and permissions, nobody else may open it.
    const mode_t initial = target.exists ? 0600 : 0666;
    const QByteArray prefix = '.' + out.name.left(255 - 15) + ".brevio-";
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        QByteArray candidate = prefix;
        for (int i = 0; i < 6; ++i)
            candidate += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        out.fd = ::openat(out.folder, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          initial);
        if (out.fd >= 0) {
            out.temporary = candidate;
            error = 0;
        } else {
            error = errno;
        }
    }
    if (error != 0)
        return refuse(QStringLiteral("no new file can be made beside it (%1); a song is never written over in place")
                          .arg(systemError(error)));
    out.stamp = FileStamp::of(out.fd);
    // The song's owner and permissions, plus write permission for its
    // owner; only the new file changes, so a refused save leaves the
    // song's mode as it was.
    if (target.exists) {
        SongFile::keepOwner(out.fd, target);
        (void)::fchmod(out.fd, mode_t(target.mode & 0777) | S_IWUSR);
    }
    return true;
}

// The file is written with plain write() calls, so that a short write (a
// full disk) shows in the count.
bool MetaSong::writeOut(NewFile &out, const QString &fileName, const QByteArray &bytes)
{
    const int failed = SongFile::writeAll(out.fd, bytes);
    if (failed == 0)
        return true;
    qCDebug(lcSong) << "[MetaSong::saveToFile] Impossible to write to file.";
    out.discard();
    return fail(fileName, QStringLiteral("cannot save: %1").arg(systemError(failed)));
}

// The new file is complete; only now may it take the song's place, and
// only the place of the very file that was checked.
bool MetaSong::commitSave(NewFile &out, const QString &fileName, const FileStamp &target, const QByteArray &head)
{
    ImmutableSong immutable;
    const auto refuse = [&](const QString &why) {
        out.discard();
        return fail(fileName, why);
    };
    if (::fsync(out.fd) != 0 && errno != EINVAL && errno != EROFS) {
        const int error = errno;
        qCDebug(lcSong) << "[MetaSong::saveToFile] Impossible to write to file.";
        return refuse(QStringLiteral("cannot save: ") + systemError(error));
    }
    out.stamp = FileStamp::of(out.fd); // as it will be found after the commit

    // A last look before anything moves: a program that does not take the
    // lock may have written the song while we built its replacement.
    const FileStamp now = FileStamp::at(out.folder, out.name);
    if (target.exists ? !now.sameAs(target) : now.exists)
        return refuse(changedReason(target));
    immutable.remember(out.folder, out.name, target);
    removeReadOnlyFlag(QFile::decodeName(out.path));

    int result = 0;
    if (!target.exists) {
        // Never over a file another program made under that name meanwhile.
        result = SongFile::moveNoReplace(out.folder, out.temporary, out.folder, out.name);
        if (result == EEXIST)
            return refuse(changedReason(target));
    } else {
        result = SongFile::exchange(out.folder, out.temporary, out.folder, out.name);
        if (result == 0) {
            // What we swapped out must be the song we checked; anything else
            // is another program's file, and goes back to its name.
            const FileStamp old = FileStamp::at(out.folder, out.temporary);
            if (!old.sameAs(target)) {
                if (SongFile::exchange(out.folder, out.temporary, out.folder, out.name) != 0
                    || !sameEntry(FileStamp::at(out.folder, out.temporary), out.stamp)) {
                    out.committed = true; // our temporary name may hold their file now: keep it
                    return fail(fileName, QStringLiteral("cannot save: another program replaced it during the "
                                                         "save, and its file could not be given back its name; it is now %1").arg(QFile::decodeName(out.temporary)));
                }
                return refuse(changedReason(target));
            }
            out.committed = true;
            ::unlinkat(out.folder, out.temporary.constData(), 0);
        } else if (SongFile::unsupported(result)) {
            if (!out.noLock.isEmpty())
                return refuse(QStringLiteral("cannot save: no lock could be taken (%1) and this file system "
                                             "cannot swap files atomically")
                                  .arg(out.noLock));
            // Under the folder's lock only a program that ignores it can
            // slip in between this look and the rename.
            if (!FileStamp::at(out.folder, out.name).sameAs(target))
                return refuse(changedReason(target));
            result = ::renameat(out.folder, out.temporary.constData(), out.folder, out.name.constData()) == 0 ? 0 : errno;
        }
    }
    if (result != 0) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] Impossible to write to file.";
        return refuse(QStringLiteral("cannot save: ") + systemError(result));
    }
    out.committed = true;
    immutable.saved();
    // The new name on disk too, not only the new file.
    (void)::fsync(out.folder);
    adopt(fileName, out.stamp, head);
    return true;
}

// Containers and MIDI files: the whole new file is built in memory, written
// beside the song and put in its place only when complete.
bool MetaSong::saveInPlace(NewFile &out, const QString &fileName, const FileStamp &target, const QByteArray &content)
{
    if (!openForSave(out, fileName, target))
        return false;
    qCDebug(lcSong) << (isContainer(m_format) ? "[MetaSong::saveToFile] PQx" : "[MetaSong::saveToFile] MIDI");
    return writeOut(out, fileName, content) && commitSave(out, fileName, target, QByteArray());
}

// MP3: the new tag, then the audio of the song file copied in chunks, into a
// new file beside the song that replaces it only once complete.
bool MetaSong::saveMp3(NewFile &out, const QString &fileName, const FileStamp &target)
{
    // The audio comes from the file that was imported, which must still be
    // the very file whose tag was read.
    QFile source;
    FileStamp sourceStamp;
    QString reason;
    if (!SongFile::openRegular(source, m_source, QIODevice::ReadOnly, &sourceStamp, &reason)) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] Impossible to read from file.";
        return fail(fileName, QStringLiteral("cannot save: cannot read the audio from %1: %2").arg(m_source, reason));
    }
    const auto sourceUnchanged = [&] {
        return FileStamp::of(source.handle()).sameAs(m_sourceStamp)
            && SongFile::readAt(source, 0, int(m_sourceHead.size())) == m_sourceHead;
    };
    if (!sourceUnchanged())
        return fail(fileName, changedReason());

    if (!openForSave(out, fileName, target))
        return false;
    const QByteArray tag = m_mp3.stream();
    if (!writeOut(out, fileName, tag))
        return false;
    if (!source.seek(m_mp3.getAudioDataStartPos())) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] Impossible to seek file.";
        out.discard();
        return fail(fileName, QStringLiteral("cannot save: %1").arg(source.errorString()));
    }
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kMp3Chunk);
        if (chunk.isEmpty()) {
            qCDebug(lcSong) << "[MetaSong::saveToFile] Impossible to copy part of file.";
            out.discard();
            return fail(fileName, QStringLiteral("cannot save: %1").arg(source.errorString()));
        }
        if (!writeOut(out, fileName, chunk))
            return false;
    }
    // Changed while it was copied: the copy may mix two versions.
    if (!sourceUnchanged()) {
        out.discard();
        return fail(fileName, changedReason());
    }
    source.close();
    if (!commitSave(out, fileName, target, tag.left(10)))
        return false;
    // The audio now follows the new tag in the saved file.
    m_mp3.audioDataStartPos = qint32(tag.size());
    return true;
}

void MetaSong::removeReadOnlyFlag(QString fileName)
{
    bool clear = false;
#if defined(Q_OS_LINUX)
    // Linux has no chflags: the immutable attribute is cleared through the
    // file system's flags, where it is set and the process may do so.
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        clear = errno == ENOENT; // no file, no flag
    } else {
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            clear = true; // a file system without such flags
        } else if (!(flags & FS_IMMUTABLE_FL)) {
            clear = true;
        } else {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            clear = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && !(flags & FS_IMMUTABLE_FL);
        }
        ::close(fd);
    }
#elif defined(BREVIO_HAS_CHFLAGS)
    QProcess command;
    command.start(QStringLiteral("chflags"), {QStringLiteral("nouchg"), fileName});
    if (command.waitForFinished(60000)) {
        struct stat info;
        const QByteArray path = QFile::encodeName(fileName);
        clear = ::stat(path.constData(), &info) != 0 || !(info.st_flags & UF_IMMUTABLE);
    } else {
        command.kill();
        command.waitForFinished();
    }
#else
    Q_UNUSED(fileName);
    clear = true;
#endif
    qCDebug(lcSong) << (clear ? "remove read only flag: OK" : "remove read only flag: ERROR");
}

int MetaSong::dbgAddMarker(const QString &text, unsigned short bar)
{
    qCDebug(lcSong) << "[MetaSong] addMarker";
    const int result = m_midi.dbgInsertMarker(text, bar);
    qCDebug(lcSong) << "Marker added, len= " << result;
    qCDebug(lcSong) << "-----------------------------------";
    qCDebug(lcSong);
    return result;
}
