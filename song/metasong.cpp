#include "song/metasong.h"
#include "song/songlog.h"

#include "container/bytereader.h"
#include "container/lzhuff.h"
#include "container/pqxfile.h"
#include "song/songfile.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QtDebug>

#include <optional>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#elif defined(Q_OS_MACOS) || defined(Q_OS_FREEBSD) || defined(Q_OS_NETBSD) || defined(Q_OS_OPENBSD)
#include <sys/stat.h>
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

// The user may write the file from now on (if the file system lets us say so).
void addUserWrite(const QString &fileName)
{
    if (QFileInfo::exists(fileName))
        QFile::setPermissions(fileName, QFile::permissions(fileName) | QFileDevice::WriteUser);
}

// The file is opened unbuffered, so that a short write (a full disk) shows
// in the count that write() returns.
bool writeAll(QSaveFile &out, const QByteArray &bytes)
{
    return out.write(bytes) == bytes.size() && out.error() == QFileDevice::NoError;
}

// What went wrong in a write, even when the device only saw a short count.
QString writeError(const QSaveFile &out)
{
    if (out.error() == QFileDevice::NoError || out.errorString() == QLatin1String("Unknown error"))
        return QStringLiteral("the new file could not be written completely (disk full?)");
    return out.errorString();
}

// Everything on disk before the new file takes the song's place.
bool commitToDisk(QSaveFile &out)
{
    if (!out.flush() || out.error() != QFileDevice::NoError)
        return false;
#if defined(Q_OS_UNIX)
    const int fd = out.handle();
    if (fd >= 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return false;
#endif
    return out.commit();
}

} // namespace

// ---------------------------------------------------------------------------
// Import and reading

bool MetaSong::importFile(QString fileName)
{
    m_error.clear();
    QFile file;
    FileStamp stamp;
    QString reason;
    if (!SongFile::openRegular(file, fileName, QIODevice::ReadOnly, &stamp, &reason))
        return fail(QStringLiteral("cannot open %1: %2").arg(fileName, reason));
    const QByteArray magic = file.peek(4);
    if (magic.size() < 4)
        return fail(QStringLiteral("%1 is too short to be a song").arg(fileName));

    // Everything is parsed into local values first: the song in memory is
    // replaced only once the whole file has been read.
    if (PqxFile::isContainer(magic)) {
        if (stamp.size > PqxFile::maxFileSize(magic))
            return fail(QStringLiteral("%1 is %2 bytes long, more than a song container can hold")
                            .arg(fileName)
                            .arg(stamp.size));
        const QByteArray bytes = file.readAll();
        file.close();
        PqxFile container;
        switch (container.load(bytes)) {
        case PqxFile::Loaded:
            break;
        case PqxFile::HeaderRefused:
            return fail(QStringLiteral("%1 has a damaged container header: %2").arg(fileName, container.errorString()));
        case PqxFile::BodyRefused:
            qCDebug(lcSong) << "[MetaSong::importFile] LzHuff Expand filed, skipping file";
            return fail(QStringLiteral("%1 has a damaged song body: %2").arg(fileName, container.errorString()));
        }
        RawMidiFile midi;
        if (!midi.loadData(container.midiStream)) {
            qCDebug(lcSong) << "[MetaSong::importFile] MidiStream corrupted, skipping file";
            return fail(QStringLiteral("%1 holds a damaged MIDI stream: %2").arg(fileName, midi.errorString()));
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
            return fail(QStringLiteral("%1 is not a MIDI file we can read: %2").arg(fileName, midi.errorString()));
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
        return fail(QStringLiteral("%1 is not a song of a known kind").arg(fileName));
    const QByteArray start = file.peek(10);
    const quint8 b0 = quint8(start.at(0));
    const quint8 b1 = quint8(start.at(1));
    const bool tagged = start.startsWith("ID3");
    if (!tagged && !(b0 == 0xFF && b1 >= 0xF3) && !(b0 == 0 && b1 == 0))
        return fail(QStringLiteral("%1 is not an MP3 file").arg(fileName));

    // Only the tag is read, however large; the audio stays on disk.
    qint64 tagBytes = 10;
    if (tagged)
        tagBytes += Bytes::syncsafe32(start, 6).value_or(0);
    // A tag cannot be larger than the file that holds it.
    if (tagBytes > stamp.size && tagged)
        return fail(QStringLiteral("%1 declares an ID3 tag of %2 bytes in a file of %3")
                        .arg(fileName)
                        .arg(tagBytes)
                        .arg(stamp.size));
    const QByteArray data = file.read(tagBytes);
    file.close();
    Mp3Header mp3;
    if (!mp3.loadHeader(data))
        return fail(QStringLiteral("%1 has a damaged ID3 tag: %2").arg(fileName, mp3.errorString()));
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
    m_source = fileName;
    m_sourceStamp = stamp;
    m_sourceHead = head;
}

bool MetaSong::fail(const QString &reason)
{
    m_error = reason;
    return false;
}

QString MetaSong::errorString() const
{
    return m_error;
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
        info.key = m_midi.key();
        info.markers = m_midi.markersList();
        info.isQtrax = true;
        info.length = m_midi.length();
        info.pqxLongName = m_pqx.longName();
        info.pqxFlags = m_pqx.flags();
        break;
    case SongInfo::FILE_MIDI_0:
    case SongInfo::FILE_MIDI_1:
        info.title = m_midi.title();
        info.artist = m_midi.artist();
        info.author = m_midi.author();
        info.genre = m_midi.genre();
        info.userBpm = m_midi.userBpm();
        info.key = m_midi.key();
        info.markers = m_midi.markersList();
        info.isQtrax = m_midi.isQtrax();
        info.length = m_midi.length();
        break;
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
// Writing tags

void MetaSong::setSongInfo(const SongInfo &info, bool manual)
{
    qCDebug(lcSong) << "[MetaSong] setSongInfo," << "manual: " << manual;
    if (m_format == SongInfo::FILE_MP3) {
        writeMp3Tags(info, manual);
    } else {
        writeMidiTags(info, manual);
        if (isContainer(m_format) || m_format == SongInfo::FILE_UNKNOWN)
            writeContainerTags(info, manual);
    }
    qCDebug(lcSong);
}

void MetaSong::writeMidiTags(const SongInfo &info, bool manual)
{
    if (!manual && !m_midi.hasMarkers())
        m_midi.setMarkersList(info.markers);
    if (manual || (!m_midi.hasKey() && info.isQtrax))
        m_midi.setKey(info.key);
    if (manual || (!m_midi.hasLength() && info.length >= 0 && info.isQtrax))
        m_midi.setLength(info.length);

    if (m_format != SongInfo::FILE_MIDI_0 && m_format != SongInfo::FILE_MIDI_1)
        return;
    if (manual || !m_midi.hasTitle() || info.title.toUpper().startsWith(m_midi.title().toUpper()))
        m_midi.setTitle(info.title);
    if (manual || !m_midi.hasAuthor())
        m_midi.setAuthor(info.author);
    if (manual || (!m_midi.hasUserBpm() && info.userBpm >= 0 && info.isQtrax))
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
    if (manual || (!m_pqx.hasValidTempo() && info.userBpm >= 0))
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
    if (manual || (!m_mp3.hasUserBpm() && info.userBpm >= 0 && info.isQtrax))
        m_mp3.setUserBpm(info.userBpm);
    if (manual || (!m_mp3.hasKey() && info.isQtrax))
        m_mp3.setKey(info.key);
    if (manual || (!m_mp3.hasLength() && info.length >= 0 && info.isQtrax))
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

bool MetaSong::saveToFile(QString fileName)
{
    m_error.clear();
    if (m_format == SongInfo::FILE_UNKNOWN) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] UNKNOWN format (or data corrupted) in memory, aborting";
        return fail(QStringLiteral("cannot save %1: no song has been imported").arg(fileName));
    }
    // What would be replaced must be a plain file of its own.
    const FileStamp target = FileStamp::of(fileName);
    if (target.exists && !target.regular)
        return fail(QStringLiteral("cannot save %1: it is not a regular file").arg(fileName));
    if (target.exists && target.links > 1)
        return fail(QStringLiteral("cannot save %1: it has %2 hard links, and replacing it would split them; "
                                   "save it under another name")
                        .arg(fileName)
                        .arg(target.links));
    if (!checkUnchanged(fileName, target))
        return false;
    return m_format == SongInfo::FILE_MP3 ? saveMp3(fileName, target) : saveInPlace(fileName, target);
}

// Saving over the song that was imported is refused once another program
// has changed or replaced it: the save would undo that program's work, and
// an MP3 would lose or garble audio.
bool MetaSong::checkUnchanged(const QString &fileName, const FileStamp &target)
{
    if (m_source.isEmpty() || !target.exists)
        return true;
    const bool sameFile = (target.device == m_sourceStamp.device && target.inode == m_sourceStamp.inode)
        || QFileInfo(fileName).absoluteFilePath() == QFileInfo(m_source).absoluteFilePath();
    if (sameFile && !target.sameAs(m_sourceStamp))
        return fail(changedReason(fileName));
    return true;
}

QString MetaSong::changedReason(const QString &fileName) const
{
    return QStringLiteral("cannot save %1: %2 has been changed on disk since it was imported")
        .arg(fileName, m_source);
}

// The new file is complete and on disk; only now may it take the song's place.
bool MetaSong::commitSave(QSaveFile &out, const QString &fileName, const FileStamp &target, const QByteArray &head)
{
    if (target.exists)
        SongFile::keepOwner(out.handle(), target);
    // The new file as it will be found after the rename that commits it.
    const FileStamp saved = FileStamp::of(out.handle());
    // A last look, as late as possible: another program may have written
    // the song while we built its replacement.
    if (!checkUnchanged(fileName, FileStamp::of(fileName))) {
        out.cancelWriting();
        return false;
    }
    if (!commitToDisk(out)) {
        const QString why = writeError(out);
        out.cancelWriting();
        qCDebug(lcSong) << "[MetaSong::saveToFile] Impossible to write to file.";
        return fail(QStringLiteral("cannot save %1: %2").arg(fileName, why));
    }
    adopt(fileName, saved.exists ? saved : FileStamp::of(fileName), head);
    return true;
}

bool MetaSong::openForSave(QSaveFile &out, const QString &fileName)
{
    removeReadOnlyFlag(fileName);
    addUserWrite(fileName);
    // Never written over in place: without a new file beside the song there
    // is no save, since a full disk or a crash would leave half a song.
    out.setFileName(fileName);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] Impossible to write to file. Maybe it's write protected? Aborting!";
        return fail(QStringLiteral("cannot save %1: no new file can be made beside it (%2); "
                                   "a song is never written over in place")
                        .arg(fileName, out.errorString()));
    }
    return true;
}

// Containers and MIDI files: the whole new file is built in memory, written
// beside the song and put in its place only when complete.
bool MetaSong::saveInPlace(const QString &fileName, const FileStamp &target)
{
    if (m_midi.stream().isEmpty()
        || (isContainer(m_format) && m_pqx.header().size() != PqxHeader::headerSizeFor(m_pqx.header()))) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] UNKNOWN format (or data corrupted) in memory, aborting";
        return fail(QStringLiteral("cannot save %1: the song in memory is incomplete").arg(fileName));
    }

    QByteArray content;
    if (isContainer(m_format)) {
        PqxFile container;
        container.header = m_pqx;
        container.midiStream = m_midi.stream();
        container.pq4Extra = m_pq4Extra;
        if (!container.toBytes(&content)) {
            qCDebug(lcSong) << "[MetaSong::saveToFile] MIDI stream of" << m_midi.stream().size() + m_pq4Extra.size()
                            << "bytes is too long for a container (at most 500000), aborting";
            return fail(QStringLiteral("cannot save %1: %2").arg(fileName, container.errorString()));
        }
        m_pqx = container.header;
    } else {
        content = m_midi.stream();
    }

    QSaveFile out;
    if (!openForSave(out, fileName))
        return false;
    qCDebug(lcSong) << (isContainer(m_format) ? "[MetaSong::saveToFile] PQx" : "[MetaSong::saveToFile] MIDI");
    if (!writeAll(out, content)) {
        const QString why = writeError(out);
        out.cancelWriting();
        qCDebug(lcSong) << "[MetaSong::saveToFile] Impossible to write to file.";
        return fail(QStringLiteral("cannot save %1: %2").arg(fileName, why));
    }
    return commitSave(out, fileName, target, QByteArray());
}

// MP3: the new tag, then the audio of the song file copied in chunks, into a
// new file beside the song that replaces it only once complete.
bool MetaSong::saveMp3(const QString &fileName, const FileStamp &target)
{
    if (!m_mp3.isEditable()) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] ID3 tag of a kind this library does not write"
                 << "(version, unsynchronisation or footer), aborting";
        return fail(QStringLiteral("cannot save %1: its ID3 tag is of a kind this library does not write "
                                   "(version 2.2, unsynchronisation or footer)")
                        .arg(fileName));
    }

    // The audio comes from the file that was imported, which must still be
    // the very file whose tag was read.
    QFile source;
    FileStamp sourceStamp;
    QString reason;
    if (!SongFile::openRegular(source, m_source, QIODevice::ReadOnly, &sourceStamp, &reason)) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] Impossible to read from file.";
        return fail(QStringLiteral("cannot save %1: cannot read the audio from %2: %3")
                        .arg(fileName, m_source, reason));
    }
    const auto sourceUnchanged = [&] {
        return FileStamp::of(source.handle()).sameAs(m_sourceStamp)
            && SongFile::readAt(source, 0, int(m_sourceHead.size())) == m_sourceHead;
    };
    if (!sourceUnchanged())
        return fail(changedReason(fileName));

    QSaveFile out;
    if (!openForSave(out, fileName))
        return false;
    const QByteArray tag = m_mp3.stream();
    const auto abort = [&](const QString &why) {
        out.cancelWriting();
        return fail(QStringLiteral("cannot save %1: %2").arg(fileName, why));
    };
    if (!writeAll(out, tag)) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] Impossible to write to file.";
        return abort(writeError(out));
    }
    if (!source.seek(m_mp3.getAudioDataStartPos())) {
        qCDebug(lcSong) << "[MetaSong::saveToFile] Impossible to seek file.";
        return abort(source.errorString());
    }
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kMp3Chunk);
        if (chunk.isEmpty() || !writeAll(out, chunk)) {
            qCDebug(lcSong) << "[MetaSong::saveToFile] Impossible to copy part of file.";
            return abort(chunk.isEmpty() ? source.errorString() : writeError(out));
        }
    }
    // Changed while it was copied: the copy may mix two versions.
    if (!sourceUnchanged()) {
        out.cancelWriting();
        return fail(changedReason(fileName));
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
