/*
 * Qt Test suite for MetaSong. It builds song files in memory (PQ3, PQ4 and PQ5 containers holding
 * a compressed MIDI stream, plain MIDI files, and MP3 audio with ID3 tags), writes them to a
 * temporary folder, imports them, edits their SongInfo and saves them. Each test then checks
 * either what reads back or that nothing on disk changed. Helpers run the save helper program, as
 * "nobody" when the suite runs as root, and take snapshots of folders. Many tests stage another
 * program acting during a save: it holds the folder lock, or edits, renames or replaces the file,
 * with fanotify pausing the save at its open. initTestCase must run first, because it points the
 * state folder at a private path.
 */
#include "song/metasong.h"

#include "container/lzhuff.h"
#include "common/lockholder.h"
#include "common/logcapture.h"
#include "common/midifiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using MidiFiles::hex;
using MidiFiles::smf;

namespace {

// Values that container() writes into a generated header. The automaticContainer rows use one
// Header for the file before the edit and another for the result expected after it.
struct Header
{
    QString title;
    QString author;
    QString artist;
    QString genre;
    // Always passed to setTempo, so 0 is written as a tempo of 0 rather than left out.
    int tempo = 0;
    // Written raw to header byte 185, and only when nonzero. It reads back as SongInfo::pqxFlags:
    // automaticContainer expects 0x84 to become 0x85 once markers are set.
    quint8 flags = 0;
};

// A container file: header block with the given fields, then the stream
// compressed (with the three extra bytes of PQ4).
QByteArray container(const char *magic, const Header &fields, QByteArray stream)
{
    // "_PQ5" headers are 1024 bytes and every other magic gets 512. saveAndReimport uses the same
    // split to find where the compressed body starts.
    const int size = qstrcmp(magic, "_PQ5") == 0 ? 1024 : 512;
    PqxHeader header;
    // The header starts zero-filled, so any field the setters below don't touch reads back as
    // empty or zero.
    header.headerData = QByteArray(size, '\0');
    header.headerData.replace(0, 4, QByteArray(magic, 4));
    // Fixed text at offset 42. songInfoPerFormat expects it back as pqxLongName.
    header.headerData.replace(42, 6, "LONGNM");
    header.setTitle(fields.title);
    header.setAuthor(fields.author);
    header.setArtist(fields.artist);
    header.setGenre(fields.genre);
    header.setTempo(fields.tempo);
    // songInfoPerFormat writes 0x85 here and expects the import to report isQtrax.
    if (fields.flags)
        header.headerData[185] = char(fields.flags);
    // For PQ4 the three bytes go right after the first track chunk's 8-byte header (4-byte "MTrk"
    // plus 4-byte length). saveAndReimport checks that a saved PQ4 has them there and that the
    // other formats do not.
    if (qstrcmp(magic, "_PQ4") == 0)
        stream.insert(int(stream.indexOf("MTrk")) + 8, QByteArray("\xFF\x00\xFF", 3));
    // A log capture lives for the length of the compression, so whatever the codec logs is
    // collected and dropped with it.
    LogCapture quiet;
    LzHuff codec;
    QByteArray body;
    codec.compress(stream, body);
    // The result is the header bytes followed directly by the compressed body, with nothing in
    // between.
    return header.headerData + body;
}

// A MIDI stream with tags: title, genre, key, length, a copyright and a marker.
QByteArray taggedStream()
{
    // A format-0 file with one track carrying the tags used across the suite. Tests expect key
    // Bb-, length 180 and one marker {In, 3} from it. A container built around it takes its title
    // and genre from the header instead, as songInfoPerFormat checks.
    return smf(0, {hex("00FF0309 5374726F6E6E6F6D65") // track name
                   + hex("00FF4B05 01 4A617A7A")     // genre Jazz
                   + hex("00FF5902 FB01")            // key Bb-
                   + hex("00FF4B04 04 313830")       // length 180
                   + hex("00FF0203 412042")          // copyright "A B"
                   + hex("00FF4B06 06 0003 496E")    // marker "In" at bar 3
                   + MidiFiles::notes()});
}

// The audio part of every generated MP3: two blocks, each starting with the frame bytes the import
// recognises as MP3, 5008 bytes in all. A save must keep it byte for byte as the file's tail,
// which many tests check with endsWith(kAudio).
const QByteArray kAudio = hex("FFFB9064") + QByteArray(3000, '\x5A') + hex("FFFB9064") + QByteArray(2000, '\x33');

// Builds an ID3v2 tag: "ID3", the major version, revision 0, flags 0, then the body size as a
// 28-bit syncsafe number, seven bits per byte, most significant first. For example, a 200-byte
// body gives 00 00 01 48, because 200 = 1×128 + 72. Only 28 bits are kept.
QByteArray id3(int version, const QByteArray &frames, int padding = 0)
{
    // Padding zeros count in the tag size, as they do in real tags that reserve room.
    const QByteArray body = frames + QByteArray(padding, '\0');
    const quint32 n = quint32(body.size());
    return QByteArray("ID3") + char(version) + char(0) + char(0) + char((n >> 21) & 0x7F) + char((n >> 14) & 0x7F)
        + char((n >> 7) & 0x7F) + char(n & 0x7F) + body;
}

// A text frame in the v2.3 layout: a 4-letter id, a 32-bit big-endian size, two zero flag bytes, a
// zero encoding byte, then the text. The size counts the encoding byte too, so "Mare" gives 5.
// Below 128 that size is written the same way as a v2.4 syncsafe size, so these frames also serve
// the id3(4, ...) tags.
QByteArray textFrame(const char *id, const QByteArray &text)
{
    return QByteArray(id) + MidiFiles::be32(quint32(text.size() + 1)) + QByteArray(3, '\0') + text;
}

// A song of the kind the file name ends in (.mp3, .mid, or a PQ3 container)
// with the given title; the MIDI stream and the audio can be chosen.
QByteArray songFor(const QString &name, const char *title, const QByteArray &stream = taggedStream(),
                   const QByteArray &audio = kAudio)
{
    // The check is case-sensitive and needs no dot. A name ending in "mp3" gets a v2.3 tag holding
    // only a title, then the audio. A "mid" name gets the stream as is. Every other name gets a
    // PQ3 container whatever its suffix, so "quiet.pq5" holds PQ3 bytes and fieldRanges rebuilds
    // its .pq5 rows.
    if (name.endsWith(QLatin1String("mp3")))
        return id3(3, textFrame("TIT2", title)) + audio;
    if (name.endsWith(QLatin1String("mid")))
        return stream;
    return container("_PQ3", {QString::fromUtf8(title), "", "", "", 0, 0}, stream);
}

// True only when every byte was written. Opening WriteOnly truncates an existing file in place, so
// its inode is kept. That is how tests stage an "edited" file, as opposed to one replaced by
// rename.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Gives an empty array for a missing or unreadable file, so a comparison with the expected bytes
// then fails instead of aborting the test.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts from a default record. As songInfoPerFormat shows, getSongInfo overwrites fields such as
// filename and markers rather than merging into them.
SongInfo infoOf(MetaSong &song)
{
    SongInfo info;
    song.getSongInfo(info);
    return info;
}

// Imports file into song and gives it a new title, not yet saved.
bool retitle(MetaSong &song, const QString &file, const QString &title)
{
    // A failed import returns false before any record is touched.
    if (!song.importFile(file))
        return false;
    SongInfo info = infoOf(song);
    info.title = title;
    // Manual mode writes every field of the record, including the new title, so the next save
    // really has something to change.
    song.setSongInfo(info, true);
    return true;
}

// The helper's path comes from the build as a macro. The tests call it with "save FILE TITLE",
// "loop FILE" and "hold FOLDER".
QString helperPath()
{
    return QStringLiteral(SAVESONG_HELPER);
}

// Root passes permission checks, so tests that need such a check to refuse run the helper as
// "nobody" instead.
bool isRoot()
{
    return ::geteuid() == 0;
}

// Runs the save helper, as the unprivileged user "nobody" when we are root.
int runHelper(const QStringList &arguments, const QByteArray &fsizeLimit = QByteArray(), QString *log = nullptr,
              bool debugLines = true)
{
    // Debug lines of the brevio categories are turned on by default. Removing the rule lets
    // quietByDefault check that the library prints nothing unless asked. BREVIO_FSIZE_LIMIT
    // carries a byte count that fullDisk and refusedSaveChangesNothing use to make the helper's
    // writes fail partway.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (debugLines)
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("brevio.*.debug=true"));
    else
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (!fsizeLimit.isEmpty())
        environment.insert(QStringLiteral("BREVIO_FSIZE_LIMIT"), QString::fromLatin1(fsizeLimit));
    process.setProcessEnvironment(environment);
    if (isRoot()) {
        // setpriv sets real and effective uid and gid to nobody/nogroup and drops supplementary
        // groups before starting the helper. The helper's own arguments follow "--".
        process.start(QStringLiteral("setpriv"), QStringList {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                                              QStringLiteral("--clear-groups"), QStringLiteral("--"), helperPath()}
                          + arguments);
    } else {
        process.start(helperPath(), arguments);
    }
    // Waits at most 60 seconds for the helper to finish.
    process.waitForFinished(60000);
    if (log)
        *log = QString::fromLocal8Bit(process.readAllStandardError());
    // A crash maps to -1, which never equals the 0 (saved) or 1 (refused) that the tests expect.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Runs the chown tool and is true only on exit code 0. Giving a file away needs root, so the
// callers use it only when isRoot().
bool chown(const QString &path, const char *user)
{
    return QProcess::execute(QStringLiteral("chown"), {QString::fromLatin1(user), path}) == 0;
}

// Permission bits as on disk (QFile's "user" bits depend on who asks).
uint modeOf(const QString &file)
{
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits, so a file chmod'ed 0444 reads 0444u. Returns 0 when stat fails, so a missing
    // file never matches an expected mode.
    struct stat info;
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? uint(info.st_mode & 07777) : 0;
}

// Every file of a folder, hidden ones too, with its bytes.
QMap<QString, QByteArray> folderContents(const QString &folder)
{
    // Maps each name to its bytes, ordered by name. Comparing two snapshots shows any added,
    // removed or altered file; subfolders are not listed.
    QMap<QString, QByteArray> contents;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        contents.insert(name, readFile(folder + QLatin1Char('/') + name));
    return contents;
}

// Imports into a fresh song each time. The result is empty both when the import fails and when the
// song has no title.
QString titleOf(const QString &file)
{
    MetaSong song;
    LogCapture quiet;
    return song.importFile(file) ? infoOf(song).title : QString();
}

// What another program does to a file while a save runs.
void changeFile(const QString &file, const QString &change, const QByteArray &theirs)
{
    // "replaced" renames the song to NAME.old, writes theirs to NAME.new and renames that over the
    // name, so the name ends on a new inode and the old song survives as .old, which
    // changedDuringCommit expects. "moved away" does only the first rename. "edited" and "made"
    // write in place. Any other change does nothing.
    const QByteArray name = QFile::encodeName(file);
    if (change == QLatin1String("replaced") || change == QLatin1String("moved away"))
        ::rename(name.constData(), (name + ".old").constData());
    if (change == QLatin1String("replaced")) {
        writeFile(file + QStringLiteral(".new"), theirs);
        ::rename((name + ".new").constData(), name.constData());
    }
    if (change == QLatin1String("edited") || change == QLatin1String("made")) {
        writeFile(file, theirs);
        // Whatever the clock's grain, the write shows.
        QFile touched(file);
        // A ReadWrite open does not truncate, so theirs stays in the file while only its
        // modification time is moved 5 seconds ahead.
        touched.open(QIODevice::ReadWrite);
        touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    }
}

// The state folder for the length of a test, then the one before.
struct StateFolder
{
    // Saves the current XDG_STATE_HOME and points it at path; the destructor puts the saved value
    // back. Because initTestCase always sets the variable, the value restored is the suite's
    // private state folder.
    explicit StateFolder(const QString &path) : previous(qgetenv("XDG_STATE_HOME"))
    {
        qputenv("XDG_STATE_HOME", QFile::encodeName(path));
    }
    ~StateFolder() { qputenv("XDG_STATE_HOME", previous); }
    QByteArray previous;
};

// A FAT image mounted through FUSE: no atomic swap, no hard links.
struct FatStick
{
    // Returns false with a reason when a tool or /dev/fuse is missing, so the caller can skip
    // rather than fail. mkfs.vfat is also searched in the sbin folders, which an ordinary PATH may
    // lack.
    bool mount(const QString &root, QString *why)
    {
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
        if (mkfs.isEmpty() || fusefat.isEmpty() || !QFileInfo(QStringLiteral("/dev/fuse")).isReadable()) {
            *why = QStringLiteral("needs mkfs.vfat, fusefat and /dev/fuse");
            return false;
        }
        const QString image = root + QStringLiteral("/stick.img");
        path = root + QStringLiteral("/stick");
        QDir().mkpath(path);
        // "-C" creates the image file itself with 2048 blocks of 1 KiB, about 2 MiB. The zero
        // timeouts make the kernel ask the FUSE daemon on every lookup and stat instead of caching
        // entries or attributes.
        if (QProcess::execute(mkfs, {QStringLiteral("-C"), image, QStringLiteral("2048")}) != 0
            || QProcess::execute(fusefat, {QStringLiteral("-o"), QStringLiteral("rw+,entry_timeout=0,negative_timeout=0,attr_timeout=0"), image, path}) != 0) {
            *why = QStringLiteral("FUSE mounts are not allowed here");
            // Cleared so the destructor does not try to unmount something that was never mounted.
            path.clear();
            return false;
        }
        return true;
    }
    // Unmounts only a successful mount. The image file goes away with the temporary folder that
    // holds it.
    ~FatStick()
    {
        if (!path.isEmpty())
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), path});
    }
    QString path;
};

// The fields a record names in tests, as "bpm=120;key=Bb-".
QString fieldOf(const SongInfo &info, const QString &field)
{
    // Renders one field as text so that rows can compare strings. A marker list renders as "bar
    // text" pairs joined by commas, so {{"Coda", 7}} gives "7 Coda". An unknown name gives "no
    // field ...", which never equals a value, so a misspelt row fails.
    if (field == QLatin1String("title"))
        return info.title;
    if (field == QLatin1String("key"))
        return info.key;
    if (field == QLatin1String("bpm"))
        return QString::number(info.userBpm);
    if (field == QLatin1String("length"))
        return QString::number(info.length);
    if (field == QLatin1String("qtrax"))
        return info.isQtrax ? QStringLiteral("1") : QStringLiteral("0");
    if (field == QLatin1String("markers")) {
        QStringList markers;
        for (const Marker &marker : info.markers)
            markers.append(QStringLiteral("%1 %2").arg(marker.bar).arg(marker.text));
        return markers.join(QLatin1Char(','));
    }
    return QStringLiteral("no field ") + field;
}

// Parses "name=value" pairs separated by ';', with empty pairs skipped. section(..., 1) keeps
// everything after the first '=', and values are not trimmed, so "key= " sets a single blank.
// toInt gives 0 for text that is no number. A markers value sets exactly one marker: "65535 Coda"
// gives {"Coda", 65535}. Unknown names are ignored.
void setFields(SongInfo &info, const QString &fields)
{
    for (const QString &pair : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString field = pair.section(QLatin1Char('='), 0, 0);
        const QString value = pair.section(QLatin1Char('='), 1);
        if (field == QLatin1String("title"))
            info.title = value;
        else if (field == QLatin1String("key"))
            info.key = value;
        else if (field == QLatin1String("bpm"))
            info.userBpm = value.toInt();
        else if (field == QLatin1String("length"))
            info.length = value.toInt();
        else if (field == QLatin1String("qtrax"))
            info.isQtrax = value == QLatin1String("1");
        else if (field == QLatin1String("markers"))
            info.markers = {{value.section(QLatin1Char(' '), 1), value.section(QLatin1Char(' '), 0, 0).toInt()}};
    }
}

// A fixed summary of five fields; qtrax is left out. fieldRanges compares these summaries before
// and after a refused record to show that nothing was taken.
QString fieldsOf(const SongInfo &info)
{
    QStringList fields;
    for (const char *field : {"title", "key", "bpm", "length", "markers"})
        fields.append(QLatin1String(field) + QLatin1Char('=') + fieldOf(info, QLatin1String(field)));
    return fields.join(QLatin1Char(';'));
}

// The file system attributes of a file (immutable, append-only), or -1.
int attributesOf(const QByteArray &path)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW keeps it from following a
    // symlink. FS_IOC_GETFLAGS reads the inode flags, including immutable and append-only.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    int flags = -1;
    // -1 also when the file system has no such flags, so before and after snapshots still agree
    // there.
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = -1;
    if (fd >= 0)
        ::close(fd);
    return flags;
}

// Everything of a folder a save might change: for each entry (hidden ones
// too) its kind and mode, attributes, size, modification time, inode and
// links, and a checksum of each regular file.
QStringList folderState(const QString &folder)
{
    // One line per entry, in name order, so two snapshots compare line by line. A rename-swap
    // shows as a new inode, a touched file as a new nanosecond mtime, and a chmod as a new mode.
    QStringList state;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QByteArray entry = QFile::encodeName(dir.filePath(name));
        struct stat info;
        // lstat describes a symlink itself rather than its target.
        if (::lstat(entry.constData(), &info) != 0) {
            // An entry removed between the listing and the lstat is recorded rather than failing
            // the snapshot.
            state.append(name + QStringLiteral(" vanished while listed"));
            continue;
        }
        // The mode is printed in octal with its type bits, so a FIFO and a regular file of the
        // same name differ. Nanoseconds are padded to nine digits: 5 ns prints as "000000005".
        QString line = QStringLiteral("%1 mode=%2 size=%3 mtime=%4.%5 inode=%6 links=%7")
                           .arg(name)
                           .arg(uint(info.st_mode), 0, 8)
                           .arg(qint64(info.st_size))
                           .arg(qint64(info.st_mtim.tv_sec))
                           .arg(qint64(info.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'))
                           .arg(quint64(info.st_ino))
                           .arg(quint64(info.st_nlink));
        // Only regular files are read for a checksum. Reading a FIFO would block, and a folder has
        // no bytes.
        if (S_ISREG(info.st_mode)) {
            line += QStringLiteral(" attributes=%1 sha256=%2")
                        .arg(attributesOf(entry), 0, 16)
                        .arg(QString::fromLatin1(QCryptographicHash::hash(readFile(QFile::decodeName(entry)),
                                                                          QCryptographicHash::Sha256)
                                                     .toHex()));
        }
        state.append(line);
    }
    return state;
}

// Runs the chattr tool with a change such as "+i" or "-ia". False when it fails, which the callers
// take to mean the file system lacks the attribute and skip.
bool chattr(const QString &path, const char *change)
{
    return QProcess::execute(QStringLiteral("chattr"), {QString::fromLatin1(change), path}) == 0;
}

} // namespace

// Registered so that QFETCH can carry these types through the data tables.
Q_DECLARE_METATYPE(SongInfo)
Q_DECLARE_METATYPE(Header)

class TestMetaSong : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs these slots in declaration order. Each slot with a "_data" twin runs once per
    // row of the table that twin fills.
    void initTestCase();
    void importFormats_data();
    void importFormats();
    void importFailures_data();
    void importFailures();
    void failedImportKeepsSong_data();
    void failedImportKeepsSong();
    void notRegularFiles();
    void hugeContainerRefusedBySize();
    void goneBeforeSave_data();
    void goneBeforeSave();
    void changedOnDisk_data();
    void changedOnDisk();
    void hardLinks();
    void quietByDefault();
    void ownerKept();
    void songInfoPerFormat();
    void formatStrings();
    void setSongInfoLines();
    void automaticContainer_data();
    void automaticContainer();
    void automaticMidi_data();
    void automaticMidi();
    void artistRule_data();
    void artistRule();
    void qtraxGuards();
    void manualMp3();
    void saveAndReimport_data();
    void saveAndReimport();
    void mp3SavedTwice();
    void mp3TagReadByOthers();
    void bigMp3Tag();
    void refusedSaves();
    void permissionsKept();
    void removeReadOnlyFlag();
    void dbgAddMarker();
    void otherOwnersSong();
    void readOnlySongOfTheUser();
    void readOnlyFolder_data();
    void readOnlyFolder();
    void fullDisk_data();
    void fullDisk();
    void crashDuringSave_data();
    void crashDuringSave();
    void lockedFolder_data();
    void lockedFolder();
    void changedWhileWaiting_data();
    void changedWhileWaiting();
    void changedDuringCommit_data();
    void changedDuringCommit();
    void withoutLock_data();
    void withoutLock();
    void fieldRanges_data();
    void fieldRanges();
    void checkTag_data();
    void checkTag();
    void refusedSaveChangesNothing_data();
    void refusedSaveChangesNothing();

private:
    // Holds every song file of the run and is removed when the test object goes. m_state receives
    // the folder lock files.
    QTemporaryDir m_dir;
    QTemporaryDir m_state;
    // Names are shared across tests, so a later test may overwrite a file such as "a.mp3" that an
    // earlier one left.
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestMetaSong::initTestCase()
{
    // Every later test writes into these two folders, so the run cannot go on without them.
    QVERIFY(m_dir.isValid() && m_state.isValid());
    // Folder locks go to a state folder of the test's own, never the home.
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    // The unprivileged helper must reach the files.
    QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);
}

// Each row gives a file name, its bytes, the format string and the title expected after import.
// The format follows the content, not the suffix: a MIDI stream named .mp3 imports as MIDI, and
// ".Mp3" and "songMP3" import as MP3. An MP3 without a tag has an empty title.
void TestMetaSong::importFormats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("title");

    const QByteArray stream = taggedStream();
    const Header fields {"Sole", "Rossi", "Bianchi", "Pop", 120, 0};
    QTest::newRow("PQ3") << "a.pq3" << container("_PQ3", fields, stream) << "PQ3" << "Sole";
    // The import must take out the three bytes that container() inserted for PQ4; importFormats
    // checks the stream behind them through its key and marker.
    QTest::newRow("PQ4, three bytes dropped") << "a.pq4" << container("_PQ4", fields, stream) << "PQ4" << "Sole";
    QTest::newRow("PQ5, 1024-byte header") << "a.pq5" << container("_PQ5", fields, stream) << "PQ5" << "Sole";
    QTest::newRow("MIDI format 0") << "a.mid" << stream << "MIDI" << "Stronnome";
    QTest::newRow("MIDI named .mp3") << "a.mp3" << stream << "MIDI" << "Stronnome";
    QTest::newRow("MP3 with a tag, .Mp3") << "a.Mp3" << id3(3, textFrame("TIT2", "Mare")) + kAudio << "MP3" << "Mare";
    QTest::newRow("MP3 starting with a frame") << "b.mp3" << kAudio << "MP3" << "";
    QTest::newRow("MP3 starting with two zero bytes") << "c.mp3" << QByteArray(20, '\0') + kAudio << "MP3" << "";
    QTest::newRow("name ending in MP3 without a dot") << "songMP3" << kAudio << "MP3" << "";
}

// Each row is written fresh under its own name and imported with a new MetaSong.
void TestMetaSong::importFormats()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(QString, format);
    QFETCH(QString, title);

    QVERIFY(writeFile(path(name), data));
    LogCapture log;
    MetaSong song;
    QVERIFY(song.importFile(path(name)));
    const SongInfo info = infoOf(song);
    QCOMPARE(info.format, format);
    QCOMPARE(info.title, title);
    if (format.startsWith(QLatin1String("PQ"))) {
        // The stream came through whole: its key and marker are read.
        QCOMPARE(info.key, QStringLiteral("Bb-"));
        QCOMPARE(info.markers, (QList<Marker> {{"In", 3}}));
    }
}

// The lines column lists the exact "[MetaSong"-prefixed log lines expected. An empty list means
// the import fails without such a line.
void TestMetaSong::importFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("three bytes") << "a.mp3" << QByteArray("ID3") << QStringList();
    QTest::newRow("MP3 bytes named .wav") << "a.wav" << id3(3, QByteArray()) + kAudio << QStringList();
    QTest::newRow("FF 10 is no frame") << "a.mp3" << hex("FF10") + kAudio << QStringList();
    QTest::newRow("unknown magic") << "a.pq3" << QByteArray("RIFF....") << QStringList();
    QTest::newRow("container header too short") << "a.pq5" << QByteArray("_PQ5") + QByteArray(600, '\0') << QStringList();
    // A 512-byte PQ3 header followed by a body of only four zero bytes.
    QTest::newRow("container body refused by the decoder")
        << "a.pq3" << QByteArray("_PQ3") + QByteArray(508, '\0') + hex("00000000")
        << QStringList {"[MetaSong::importFile] LzHuff Expand filed, skipping file"};
    // A valid compression of bytes that are no MIDI: the decoder succeeds and the stream check
    // fails.
    QByteArray notMidi = container("_PQ3", {}, QByteArray(100, 'x'));
    QTest::newRow("container body that is no MIDI stream")
        << "a.pq3" << notMidi << QStringList {"[MetaSong::importFile] MidiStream corrupted, skipping file"};
    // The "MThd" chunk declares 6 bytes but only 2 follow.
    QTest::newRow("broken MIDI file") << "a.mid" << QByteArray("MThd\0\0\0\x06\0\x02", 10) << QStringList();
    // The size bytes 00 00 7F 7F decode to 127×128 + 127 = 16383, more than this 5018-byte file
    // holds. In the next row, 7F 7F 7F 7F decode to 2^28 − 1 = 268435455 bytes, about 256 MiB,
    // from a 30-byte file.
    QTest::newRow("MP3 tag larger than the file") << "a.mp3" << QByteArray("ID3\x03\0\0\0\0\x7F\x7F", 10) + kAudio
                                                  << QStringList();
    // 30 bytes claiming a tag of 256 MB: refused from the file size.
    QTest::newRow("MP3 of 30 bytes claiming 256 MB") << "tiny.mp3" << QByteArray("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10) + QByteArray(20, 'T')
                                                     << QStringList();
    // The decoder must not make up what a cut body no longer holds.
    const QByteArray whole = container("_PQ3", {"Sole", "", "", "", 0, 0}, taggedStream());
    // whole.size() − 512 is the compressed body, and keeping a 25th of it leaves 4%. A 500-byte
    // body keeps 20 bytes.
    QTest::newRow("container body cut to 4%")
        << "cut.pq3" << whole.left(512 + (whole.size() - 512) / 25)
        << QStringList {"[MetaSong::importFile] LzHuff Expand filed, skipping file"};
    QTest::newRow("container body cut by one byte")
        << "cut1.pq3" << whole.left(whole.size() - 1)
        << QStringList {"[MetaSong::importFile] LzHuff Expand filed, skipping file"};
}

// Each failure must leave a fresh song in format UNKNOWN and name the file in errorString. A
// missing file must fail too and name itself.
void TestMetaSong::importFailures()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, lines);

    QVERIFY(writeFile(path(name), data));
    LogCapture log;
    MetaSong song;
    QVERIFY(!song.importFile(path(name)));
    QStringList relevant;
    // Only lines starting "[MetaSong" are compared, so whatever the codec or MIDI parser log does
    // not matter.
    for (const QString &line : log.lines()) {
        if (line.startsWith(QLatin1String("[MetaSong")))
            relevant.append(line);
    }
    QCOMPARE(relevant, lines);
    QCOMPARE(infoOf(song).format, QStringLiteral("UNKNOWN"));
    QVERIFY2(song.errorString().contains(path(name)), qPrintable(song.errorString()));
    QVERIFY(!song.importFile(path(QStringLiteral("missing.pq3"))));
    QVERIFY(song.errorString().contains(QLatin1String("missing.pq3")));
}

// Each bad file follows each of the two good songs: 5 × 2 = 10 rows.
void TestMetaSong::failedImportKeepsSong_data()
{
    QTest::addColumn<QString>("good");
    QTest::addColumn<QByteArray>("goodData");
    QTest::addColumn<QString>("bad");
    QTest::addColumn<QByteArray>("badData");

    const QByteArray pq4 = container("_PQ4", {"Sole", "Rossi", "", "", 100, 0}, taggedStream());
    const QByteArray mp3 = id3(3, textFrame("TIT2", "Mare")) + kAudio;
    const QByteArray otherStream = smf(0, {hex("00FF0305 416C74726F") + MidiFiles::notes()});
    QByteArray cutBody = container("_PQ3", {"Altro", "", "", "", 0, 0}, otherStream);
    // Dropping the last five bytes of the compressed body makes the decoder refuse this container.
    cutBody.chop(5);
    const struct
    {
        const char *name;
        QByteArray data;
    } bads[] = {
        {"header.pq5", QByteArray("_PQ5") + QByteArray(600, '\0')},
        {"body.pq3", cutBody},
        {"nomidi.pq5", container("_PQ5", {"Altro", "", "", "", 0, 0}, QByteArray(100, 'x'))},
        {"bad.mid", QByteArray("MThd\0\0\0\x06\0\x05", 10)},
        {"bad.mp3", QByteArray("ID3\x03\0\0\0\0\x7F\x7F", 10) + kAudio},
    };
    // Row names carry the bad file's name, so a failing row shows which pairing broke.
    for (const auto &bad : bads) {
        QTest::addRow("PQ4, then %s", bad.name) << "good.pq4" << pq4 << bad.name << bad.data;
        QTest::addRow("MP3, then %s", bad.name) << "good.mp3" << mp3 << bad.name << bad.data;
    }
}

// A failed import leaves the song that was there whole: same tags, and a
// save writes that song, not a mix of two.
void TestMetaSong::failedImportKeepsSong()
{
    // Tags are compared before and after the bad import; then a save shows that the song kept is
    // the good one.
    QFETCH(QString, good);
    QFETCH(QByteArray, goodData);
    QFETCH(QString, bad);
    QFETCH(QByteArray, badData);

    QVERIFY(writeFile(path(good), goodData));
    QVERIFY(writeFile(path(bad), badData));
    LogCapture quiet;
    MetaSong song;
    QVERIFY(song.importFile(path(good)));
    const SongInfo before = infoOf(song);
    QVERIFY(!song.importFile(path(bad)));
    QVERIFY(song.errorString().contains(bad));
    const SongInfo after = infoOf(song);
    QCOMPARE(after.format, before.format);
    QCOMPARE(after.title, before.title);
    QCOMPARE(after.key, before.key);
    QCOMPARE(after.markers, before.markers);

    // Saved under a new name, so no check about changes on disk to the original file comes into
    // play.
    const QString copy = path("copy-" + good);
    QVERIFY2(song.saveToFile(copy), qPrintable(song.errorString()));
    // For MP3 nothing was edited, so the copy must equal the original byte for byte. For
    // containers only the size is compared.
    QCOMPARE(readFile(copy).size(), goodData.size());
    if (good.endsWith(QLatin1String(".mp3")))
        QCOMPARE(readFile(copy), goodData);
    MetaSong again;
    QVERIFY(again.importFile(copy));
    QCOMPARE(infoOf(again).title, before.title);
    QCOMPARE(infoOf(again).format, before.format);
    // Once more: a PQ4 that took a wrong magic would lose stream bytes here.
    QVERIFY(again.saveToFile(copy));
    // The second save and import read back what the first save wrote. A stream mangled by the
    // first save would lose its key or length here.
    QVERIFY(again.importFile(copy));
    QCOMPARE(infoOf(again).key, before.key);
    QCOMPARE(infoOf(again).length, before.length);
}

void TestMetaSong::songInfoPerFormat()
{
    // A container: texts and tempo from the header, never from the stream.
    QVERIFY(writeFile(path("info.pq5"), container("_PQ5", {"Sole", "Rossi", "Bianchi", "Pop", 120, 0x85}, taggedStream())));
    // Pre-filled markers and a filename show that getSongInfo replaces these fields rather than
    // keeping them.
    MetaSong song;
    QVERIFY(song.importFile(path("info.pq5")));
    SongInfo info;
    info.markers = {{"old", 1}};
    info.filename = "kept?";
    song.getSongInfo(info);
    QCOMPARE(info.title, QStringLiteral("Sole"));
    QCOMPARE(info.author, QStringLiteral("Rossi"));
    QCOMPARE(info.artist, QStringLiteral("Bianchi"));
    QCOMPARE(info.genre, QStringLiteral("Pop"));
    QCOMPARE(info.userBpm, 120);
    // Flags 0x85 in header byte 185 make the import report isQtrax.
    QVERIFY(info.isQtrax);
    QCOMPARE(info.key, QStringLiteral("Bb-"));
    QCOMPARE(info.length, 180);
    QCOMPARE(info.markers, (QList<Marker> {{"In", 3}}));
    QCOMPARE(info.pqxLongName, QStringLiteral("LONGNM"));
    QCOMPARE(int(info.pqxFlags), 0x85);
    QVERIFY(info.filename.isEmpty());

    // The same stream as a MIDI file: everything from the stream.
    QVERIFY(writeFile(path("info.mid"), taggedStream()));
    // The same song object imports again, and the record is filled from the new file alone.
    QVERIFY(song.importFile(path("info.mid")));
    song.getSongInfo(info);
    QCOMPARE(info.title, QStringLiteral("Stronnome"));
    QCOMPARE(info.genre, QStringLiteral("Jazz"));
    QVERIFY(!info.isQtrax);
    QCOMPARE(info.userBpm, 0);
    QVERIFY(info.pqxLongName.isEmpty());
    QCOMPARE(info.format, QStringLiteral("MIDI"));

    // MP3: from the tag; never markers.
    QVERIFY(writeFile(path("info.mp3"), id3(4, textFrame("TIT2", "Mare") + textFrame("TCOP", "x Q-TRAX y")
                                                 + textFrame("TLEN", "61500") + textFrame("TBPM", "99")) + kAudio));
    QVERIFY(song.importFile(path("info.mp3")));
    info.markers = {{"old", 1}};
    song.getSongInfo(info);
    QCOMPARE(info.title, QStringLiteral("Mare"));
    QVERIFY(info.isQtrax);
    QCOMPARE(info.length, 61);
    QCOMPARE(info.userBpm, 99);
    QVERIFY(info.markers.isEmpty());

    // A MetaSong with nothing imported resets the record to defaults, format "UNKNOWN" and an
    // empty title.
    MetaSong none;
    SongInfo empty;
    empty.title = "x";
    none.getSongInfo(empty);
    SongInfo expected;
    expected.format = "UNKNOWN";
    QCOMPARE(empty.title, expected.title);
    QCOMPARE(empty.format, expected.format);
}

// Each value of fileTypeEnum from 0 to 7 maps to a name: 1 and 2 are both MIDI, and 7, past the
// known formats, is UNKNOWN. The key list has 30 entries starting with "C".
void TestMetaSong::formatStrings()
{
    MetaSong song;
    const QStringList names {"UNKNOWN", "MIDI", "MIDI", "PQ3", "PQ4", "PQ5", "MP3", "UNKNOWN"};
    for (int type = 0; type < names.size(); ++type)
        QCOMPARE(song.getFormatString(SongInfo::fileTypeEnum(type)), names.at(type));
    QCOMPARE(song.getKeysList().size(), 30);
    QCOMPARE(song.getKeysList().first(), QStringLiteral("C"));
}

// Checks the exact first log line, including its two blanks, and that the last line is empty.
void TestMetaSong::setSongInfoLines()
{
    MetaSong song;
    LogCapture log;
    song.setSongInfo(SongInfo(), true);
    QCOMPARE(log.lines().first(), QStringLiteral("[MetaSong] setSongInfo, manual:  true"));
    QCOMPARE(log.lines().last(), QString());
}

// Automatic mode, setSongInfo(info, false): header values that are placeholders ("--", "-" or
// empty) take the record's values, and real values stay. A tempo of 500 counts as out of range and
// takes the record's 90. An artist "-" with neither the record's artist nor an alternative usable
// becomes empty. Setting markers turns flags 0x84 into 0x85.
void TestMetaSong::automaticContainer_data()
{
    QTest::addColumn<Header>("before");
    QTest::addColumn<SongInfo>("info");
    QTest::addColumn<Header>("after");

    SongInfo info;
    info.title = "Nuovo";
    info.author = "Verdi";
    info.artist = "X";
    info.genre = "Rock";
    info.userBpm = 90;
    QTest::newRow("dashes and blanks are filled")
        << Header {"--", "-", "", "", 0, 0} << info << Header {"Nuovo", "Verdi", "X", "Rock", 90, 0};
    QTest::newRow("real values stay") << Header {"Intro", "Rossi", "X", "Pop", 120, 0} << info
                                      << Header {"Intro", "Rossi", "X", "Pop", 120, 0};
    QTest::newRow("tempo out of range is replaced") << Header {"Intro", "Rossi", "X", "Pop", 500, 0} << info
                                                    << Header {"Intro", "Rossi", "X", "Pop", 90, 0};
    SongInfo noAlternative = info;
    noAlternative.artist = "Z";
    QTest::newRow("artist dash with no alternative becomes empty")
        << Header {"Intro", "Rossi", "-", "Pop", 120, 0} << noAlternative << Header {"Intro", "Rossi", "", "Pop", 120, 0};
    SongInfo marked = info;
    marked.markers = {{"A", 1}};
    QTest::newRow("markers set the flag") << Header {"Intro", "Rossi", "X", "Pop", 120, 0x84} << marked
                                          << Header {"Intro", "Rossi", "X", "Pop", 120, 0x85};
}

// The stream has no markers, so automatic mode may add the record's.
void TestMetaSong::automaticContainer()
{
    QFETCH(Header, before);
    QFETCH(SongInfo, info);
    QFETCH(Header, after);

    QVERIFY(writeFile(path("auto.pq3"), container("_PQ3", before, smf(0, {MidiFiles::notes()}))));
    MetaSong song;
    QVERIFY(song.importFile(path("auto.pq3")));
    LogCapture quiet;
    song.setSongInfo(info, false);
    const SongInfo result = infoOf(song);
    QCOMPARE(result.title, after.title);
    QCOMPARE(result.author, after.author);
    QCOMPARE(result.artist, after.artist);
    QCOMPARE(result.genre, after.genre);
    QCOMPARE(result.userBpm, after.tempo);
    QCOMPARE(int(result.pqxFlags), int(after.flags));
    // Markers go to the stream in automatic mode when it had none.
    QCOMPARE(result.markers, info.markers);
}

// In automatic mode the record's title replaces the file's only when it begins with it, ignoring
// case: "blue moon" begins with "Blue" and wins, "Moon blue" does not, and a file with no title
// takes the record's.
void TestMetaSong::automaticMidi_data()
{
    QTest::addColumn<QString>("fileTitle");
    QTest::addColumn<QString>("recordTitle");
    QTest::addColumn<QString>("result");

    QTest::newRow("record title extends the file's") << "Blue" << "blue moon" << "blue moon";
    QTest::newRow("record title does not begin with it") << "Blue" << "Moon blue" << "Blue";
    QTest::newRow("no title in the file") << "" << "Moon" << "Moon";
}

// A format-1 file with an author, so automatic mode must keep that author and only fill the genre
// the file lacked.
void TestMetaSong::automaticMidi()
{
    QFETCH(QString, fileTitle);
    QFETCH(QString, recordTitle);
    QFETCH(QString, result);

    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(1, {MidiFiles::notes()})));
    if (!fileTitle.isEmpty())
        midi.setTitle(fileTitle);
    midi.setAuthor(QStringLiteral("Rossi"));
    QVERIFY(writeFile(path("auto.mid"), midi.stream()));

    MetaSong song;
    QVERIFY(song.importFile(path("auto.mid")));
    SongInfo info;
    info.title = recordTitle;
    info.author = "Verdi";
    info.genre = "Pop";
    info.markers = {{"M", 2}};
    LogCapture quiet;
    song.setSongInfo(info, false);
    const SongInfo after = infoOf(song);
    QCOMPARE(after.title, result);
    QCOMPARE(after.author, QStringLiteral("Rossi"));
    QCOMPARE(after.genre, QStringLiteral("Pop"));
    QCOMPARE(after.markers, info.markers);

    // Manual mode writes everything but the markers.
    info.markers = {{"N", 5}};
    // Manual mode writes title and author, but the markers stay the {M, 2} set before.
    song.setSongInfo(info, true);
    const SongInfo manual = infoOf(song);
    QCOMPARE(manual.title, recordTitle);
    QCOMPARE(manual.author, QStringLiteral("Verdi"));
    QCOMPARE(manual.markers, (QList<Marker> {{"M", 2}}));
}

void TestMetaSong::artistRule_data()
{
    QTest::addColumn<QString>("fileArtist"); // "<none>": no artist tag
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("altArtist");
    QTest::addColumn<QString>("result");

    QTest::newRow("main name becomes the alternative") << "X" << "X" << "Y" << "Y";
    QTest::newRow("alternative stays") << "Y" << "X" << "Y" << "Y";
    QTest::newRow("other name becomes the main one") << "Z" << "X" << "Y" << "X";
    QTest::newRow("other name, no alternative") << "Z" << "X" << "" << "X";
    QTest::newRow("no artist: the alternative") << "<none>" << "X" << "Y" << "Y";
    QTest::newRow("no artist, no alternative") << "<none>" << "X" << "" << "X";
    QTest::newRow("a dash is just a name outside containers") << "-" << "X" << "" << "X";
}

// The same record goes to a MIDI file and an MP3 built with the same artist, and both must give
// the same result.
void TestMetaSong::artistRule()
{
    QFETCH(QString, fileArtist);
    QFETCH(QString, artist);
    QFETCH(QString, altArtist);
    QFETCH(QString, result);

    SongInfo info;
    info.artist = artist;
    info.altArtist = altArtist;
    LogCapture quiet;

    // The same rule for MIDI files and MP3 tags.
    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(0, {MidiFiles::notes()})));
    if (fileArtist != QLatin1String("<none>"))
        midi.setArtist(fileArtist);
    QVERIFY(writeFile(path("artist.mid"), midi.stream()));
    QByteArray frames = fileArtist != QLatin1String("<none>") ? textFrame("TPE1", fileArtist.toUtf8()) : QByteArray();
    QVERIFY(writeFile(path("artist.mp3"), id3(3, frames) + kAudio));

    for (const char *name : {"artist.mid", "artist.mp3"}) {
        MetaSong song;
        QVERIFY(song.importFile(path(name)));
        song.setSongInfo(info, false);
        QCOMPARE(infoOf(song).artist, result);
    }
}

// The record is not a Q-Trax one, so automatic mode writes no key, length or tempo into MIDI or
// MP3. A container still takes the tempo, which lives in its header, but not the key or the
// length.
void TestMetaSong::qtraxGuards()
{
    SongInfo info;
    info.key = "D";
    info.length = 100;
    info.userBpm = 80;
    info.isQtrax = false;
    LogCapture quiet;

    QVERIFY(writeFile(path("guard.mid"), smf(0, {MidiFiles::notes()})));
    MetaSong midi;
    QVERIFY(midi.importFile(path("guard.mid")));
    midi.setSongInfo(info, false);
    SongInfo read = infoOf(midi);
    QVERIFY(read.key.isEmpty());
    QCOMPARE(read.length, 0);
    QCOMPARE(read.userBpm, 0);

    QVERIFY(writeFile(path("guard.mp3"), kAudio));
    MetaSong mp3;
    QVERIFY(mp3.importFile(path("guard.mp3")));
    mp3.setSongInfo(info, false);
    read = infoOf(mp3);
    QVERIFY(read.key.isEmpty());
    QCOMPARE(read.length, 0);
    QCOMPARE(read.userBpm, 0);

    // A container's tempo lives in its header and is written all the same.
    QVERIFY(writeFile(path("guard.pq3"), container("_PQ3", {"T", "A", "R", "G", 0, 0}, smf(0, {MidiFiles::notes()}))));
    MetaSong pqx;
    QVERIFY(pqx.importFile(path("guard.pq3")));
    pqx.setSongInfo(info, false);
    read = infoOf(pqx);
    QCOMPARE(read.userBpm, 80);
    QVERIFY(read.key.isEmpty());
    QCOMPARE(read.length, 0);
}

// The same manual record is applied twice before one save. The saved tag must hold a single DEDT
// frame, and TBPM and TLEN are gone because the record's tempo and length are 0.
void TestMetaSong::manualMp3()
{
    QVERIFY(writeFile(path("manual.mp3"), id3(3, textFrame("TBPM", "120") + textFrame("TLEN", "30000")
                                                     + textFrame("TIT2", "Vecchio")) + kAudio));
    MetaSong song;
    QVERIFY(song.importFile(path("manual.mp3")));
    SongInfo info;
    info.title = "Nuovo";
    info.artist = "Ana";
    info.key = "Bb";
    LogCapture quiet;
    song.setSongInfo(info, true);
    song.setSongInfo(info, true);
    LogCapture saveLog;
    QVERIFY(song.saveToFile(path("manual.mp3")));
    const QByteArray saved = readFile(path("manual.mp3"));
    QCOMPARE(saved.count("DEDT"), 1);
    QVERIFY(!saved.contains("TBPM") && !saved.contains("TLEN"));
    MetaSong again;
    QVERIFY(again.importFile(path("manual.mp3")));
    const SongInfo read = infoOf(again);
    QCOMPARE(read.title, QStringLiteral("Nuovo"));
    QCOMPARE(read.artist, QStringLiteral("Ana"));
    QCOMPARE(read.key, QStringLiteral("Bb"));
    QCOMPARE(read.userBpm, 0);
}

// One row per format. The v2.3 row has 64 bytes of padding in its tag, and the last row has no tag
// at all.
void TestMetaSong::saveAndReimport_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");

    const QByteArray stream = taggedStream();
    const Header fields {"Sole", "Rossi", "Bianchi", "Pop", 120, 0};
    QTest::newRow("PQ3") << "save.pq3" << container("_PQ3", fields, stream);
    QTest::newRow("PQ4") << "save.pq4" << container("_PQ4", fields, stream);
    QTest::newRow("PQ5") << "save.pq5" << container("_PQ5", fields, stream);
    QTest::newRow("MIDI") << "save.mid" << stream;
    QTest::newRow("MP3 2.3 with padding") << "save.mp3" << id3(3, textFrame("TIT2", "Sole"), 64) + kAudio;
    QTest::newRow("MP3 without a tag") << "bare.mp3" << kAudio;
}

// Non-ASCII title and artist, a new key and length, and two markers are saved over the same file
// and must read back unchanged.
void TestMetaSong::saveAndReimport()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, data);

    QVERIFY(writeFile(path(name), data));
    MetaSong song;
    QVERIFY(song.importFile(path(name)));
    SongInfo info = infoOf(song);
    info.title = QStringLiteral("Città");
    info.artist = QStringLiteral("Zoë");
    info.key = QStringLiteral("F#-");
    info.length = 215;
    info.markers = {{"Intro", 1}, {"Fine", 80}};
    LogCapture log;
    song.setSongInfo(info, true);
    QVERIFY(song.saveToFile(path(name)));

    const QByteArray saved = readFile(path(name));
    MetaSong again;
    QVERIFY(again.importFile(path(name)));
    const SongInfo read = infoOf(again);
    QCOMPARE(read.title, info.title);
    QCOMPARE(read.artist, info.artist);
    QCOMPARE(read.key, info.key);
    QCOMPARE(read.length, info.length);
    QCOMPARE(read.format, info.format);
    // A save must leave no ".tmp" file beside the song.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).filter(QStringLiteral(".tmp")), QStringList());

    if (name.endsWith(QLatin1String(".mp3"))) {
        // MP3 saves keep the audio as the file's tail, and clearing the read-only flag is logged.
        QVERIFY(saved.endsWith(kAudio));
        QVERIFY(log.lines().contains(QStringLiteral("remove read only flag: OK")));
        return;
    }
    // The container's sizes and, for PQ4, the three bytes after the track header.
    if (name.endsWith(QLatin1String(".pq4")) || name.endsWith(QLatin1String(".pq3")) || name.endsWith(QLatin1String(".pq5"))) {
        const int headerSize = name.endsWith(QLatin1String(".pq5")) ? 1024 : 512;
        // Little-endian 32-bit fields: at offset 4 the whole file size, at offset 12 the
        // decompressed stream size.
        QCOMPARE(qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(saved.constData()) + 4), quint32(saved.size()));
        LzHuff codec;
        QByteArray stream;
        QVERIFY(codec.expand(saved.mid(headerSize), stream));
        QCOMPARE(qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(saved.constData()) + 12), quint32(stream.size()));
        const int track = int(stream.indexOf("MTrk"));
        // The three bytes after the track header must be present exactly when the file is PQ4.
        QCOMPARE(stream.mid(track + 8, 3) == QByteArray("\xFF\x00\xFF", 3), name.endsWith(QLatin1String(".pq4")));
        QVERIFY(log.lines().contains(QStringLiteral("[MetaSong::saveToFile] PQx")));
    } else {
        QVERIFY(log.lines().contains(QStringLiteral("[MetaSong::saveToFile] MIDI")));
        // When the midicsv tool is installed, it must parse the saved file with nothing on stderr;
        // without it this check is skipped.
        const QString midicsv = QStandardPaths::findExecutable(QStringLiteral("midicsv"));
        if (!midicsv.isEmpty()) {
            QProcess process;
            process.start(midicsv, {path(name)});
            QVERIFY(process.waitForFinished());
            QCOMPARE(process.exitCode(), 0);
            QCOMPARE(process.readAllStandardError(), QByteArray());
        }
    }
    // Saving again what was just read changes nothing.
    SongInfo same = infoOf(again);
    // Saving the record just read must keep the markers as they were.
    again.setSongInfo(same, true);
    QVERIFY(again.saveToFile(path(name)));
    MetaSong third;
    QVERIFY(third.importFile(path(name)));
    QCOMPARE(infoOf(third).markers, infoOf(again).markers);
}

// The first save, with a 300-character title, outgrows the 200 bytes of padding. The second, with
// a short title, shrinks the tag again. After both, the audio must begin exactly where the tag
// says it does.
void TestMetaSong::mp3SavedTwice()
{
    const QByteArray original = id3(3, textFrame("TIT2", "Uno"), 200) + kAudio;
    QVERIFY(writeFile(path("twice.mp3"), original));
    MetaSong song;
    QVERIFY(song.importFile(path("twice.mp3")));
    SongInfo info = infoOf(song);
    LogCapture quiet;
    info.title = QString(300, QLatin1Char('T'));
    song.setSongInfo(info, true);
    QVERIFY(song.saveToFile(path("twice.mp3")));
    info.title = "Tre";
    song.setSongInfo(info, true);
    QVERIFY(song.saveToFile(path("twice.mp3")));
    const QByteArray saved = readFile(path("twice.mp3"));
    QVERIFY(saved.endsWith(kAudio));
    Mp3Header header;
    QVERIFY(header.loadHeader(saved));
    QCOMPARE(saved.mid(header.getAudioDataStartPos()), kAudio);
    QCOMPARE(header.title(), QStringLiteral("Tre"));

    // Saved under another name, the song's audio comes along too.
    QVERIFY(song.saveToFile(path("copy.mp3")));
    // The copy under a new name must end with the same audio.
    QVERIFY(readFile(path("copy.mp3")).endsWith(kAudio));
}

void TestMetaSong::mp3TagReadByOthers()
{
    const char *python = "/usr/bin/python3";
    if (!QFileInfo::exists(QString::fromLatin1(python))
        || QProcess::execute(QString::fromLatin1(python), {QStringLiteral("-c"), QStringLiteral("import mutagen")}) != 0)
        QSKIP("needs python3-mutagen");
    // The copy is made owner read-write, so that the save is not refused for lack of write
    // permission.
    QFile::copy(QStringLiteral(TESTS_DATA_DIR "/mp3/v24_mid3v2_utf8.mp3"), path("other.mp3"));
    QFile::setPermissions(path("other.mp3"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    MetaSong song;
    QVERIFY(song.importFile(path("other.mp3")));
    SongInfo info = infoOf(song);
    info.title = QStringLiteral("Notte è");
    info.genre = QStringLiteral("Jazz");
    LogCapture quiet;
    song.setSongInfo(info, true);
    QVERIFY(song.saveToFile(path("other.mp3")));

    QProcess process;
    process.start(QString::fromLatin1(python), {QStringLiteral(TESTS_DATA_DIR "/mp3/mutagen_read.py"), path("other.mp3")});
    QVERIFY(process.waitForFinished());
    // The reader script prints JSON with a "frames" object that maps each frame id to a list of
    // values; the first value of each is compared.
    const QJsonObject frames = QJsonDocument::fromJson(process.readAllStandardOutput()).object().value(QStringLiteral("frames")).toObject();
    QCOMPARE(frames.value(QStringLiteral("TIT2")).toArray().first().toString(), info.title);
    QCOMPARE(frames.value(QStringLiteral("TCON")).toArray().first().toString(), info.genre);
    QCOMPARE(frames.value(QStringLiteral("TCOP")).toArray().first().toString(), QStringLiteral("(c) 2024 q-trax karaoke"));
}

void TestMetaSong::bigMp3Tag()
{
    // A tag of 1.5 MB (a large cover image) before the audio.
    const QByteArray picture = QByteArray("APIC") + MidiFiles::be32(1500000) + QByteArray(2, '\0') + QByteArray(1500000, '\x7E');
    // The picture frame's payload is 1,500,000 bytes, and its size is written big-endian as in
    // v2.3. The tag's syncsafe size covers about 1.5 MB without trouble.
    const QByteArray data = id3(3, textFrame("TIT2", "Grande") + picture) + kAudio;
    QVERIFY(writeFile(path("big.mp3"), data));
    MetaSong song;
    QVERIFY(song.importFile(path("big.mp3")));
    QCOMPARE(infoOf(song).title, QStringLiteral("Grande"));
    SongInfo info = infoOf(song);
    info.artist = "Ana";
    LogCapture quiet;
    song.setSongInfo(info, true);
    // After the save the picture frame must still be there unchanged, and the audio still at the
    // end.
    QVERIFY(song.saveToFile(path("big.mp3")));
    const QByteArray saved = readFile(path("big.mp3"));
    QVERIFY(saved.endsWith(kAudio));
    QVERIFY(saved.contains(picture));
}

void TestMetaSong::refusedSaves()
{
    LogCapture log;
    // Nothing imported.
    QVERIFY(writeFile(path("refuse.pq3"), "untouched"));
    // Saving with nothing imported is refused with its own log line, and the file stays as
    // written.
    MetaSong none;
    QVERIFY(!none.saveToFile(path("refuse.pq3")));
    QVERIFY(log.lines().contains(QStringLiteral("[MetaSong::saveToFile] UNKNOWN format (or data corrupted) in memory, aborting")));
    QCOMPARE(readFile(path("refuse.pq3")), QByteArray("untouched"));

    // A stream the decoder would refuse to read back.
    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(0, {MidiFiles::notes()})));
    const QByteArray original = container("_PQ3", {"Lungo", "", "", "", 0, 0}, midi.stream());
    QVERIFY(writeFile(path("long.pq3"), original));
    MetaSong song;
    QVERIFY(song.importFile(path("long.pq3")));
    // 45 markers of 12,000 characters each, about 540,000 characters of marker text, make a stream
    // the save refuses. The last log line names the stream, and the file keeps its bytes.
    for (int i = 0; i < 45; ++i)
        song.dbgAddMarker(QString(12000, QLatin1Char('m')), quint16(i));
    log.clear();
    QVERIFY(!song.saveToFile(path("long.pq3")));
    QVERIFY(log.lines().last().startsWith(QStringLiteral("[MetaSong::saveToFile] MIDI stream of")));
    QCOMPARE(readFile(path("long.pq3")), original);

    // A tag this library does not write.
    QFile::copy(QStringLiteral(TESTS_DATA_DIR "/mp3/v22.mp3"), path("old.mp3"));
    // An ID3 v2.2 tag imports but is refused on save, and the file keeps its bytes.
    const QByteArray oldTag = readFile(path("old.mp3"));
    MetaSong mp3;
    QVERIFY(mp3.importFile(path("old.mp3")));
    QVERIFY(!mp3.saveToFile(path("old.mp3")));
    QCOMPARE(readFile(path("old.mp3")), oldTag);
}

// For each format a file set to 0444 is saved in place. Afterwards it must be 0644: the owner's
// write bit is added and nothing else changes. The ReadUser and WriteUser bits are masked because
// they depend on who runs the test.
void TestMetaSong::permissionsKept()
{
    for (const char *name : {"perm.pq3", "perm.mp3"}) {
        const QByteArray data = songFor(QString::fromLatin1(name), "P");
        QVERIFY(writeFile(path(name), data));
        const QFile::Permissions mode = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(path(name), mode));
        MetaSong song;
        QVERIFY(song.importFile(path(name)));
        LogCapture quiet;
        QVERIFY(song.saveToFile(path(name)));
        // Read-only for its owner before, readable and now writable after.
        QCOMPARE(QFile::permissions(path(name)) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 (mode | QFileDevice::WriteOwner) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser));
    }
}

// With no attribute set the call logs only its OK line.
void TestMetaSong::removeReadOnlyFlag()
{
    QVERIFY(writeFile(path("flag.mid"), smf(0, {MidiFiles::notes()})));
    MetaSong song;
    LogCapture log;
    song.removeReadOnlyFlag(path("flag.mid"));
    QCOMPARE(log.lines(), QStringList {"remove read only flag: OK"});

    // With the immutable attribute set, where this file system has it.
    if (!isRoot() || QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path("flag.mid")}) != 0)
        QSKIP("the immutable attribute cannot be set here");
    // As root with the immutable attribute set, the same call still logs OK, and the file must be
    // writable again afterwards.
    log.clear();
    song.removeReadOnlyFlag(path("flag.mid"));
    QCOMPARE(log.lines(), QStringList {"remove read only flag: OK"});
    QVERIFY(writeFile(path("flag.mid"), "writable again"));
}

// The call returns 11 for a "Coda" marker at bar 7, logs exactly these four lines, and the marker
// reads back.
void TestMetaSong::dbgAddMarker()
{
    QVERIFY(writeFile(path("marker.mid"), smf(0, {MidiFiles::notes()})));
    MetaSong song;
    QVERIFY(song.importFile(path("marker.mid")));
    LogCapture log;
    QCOMPARE(song.dbgAddMarker(QStringLiteral("Coda"), 7), 11);
    QCOMPARE(log.lines(), (QStringList {"[MetaSong] addMarker", "Marker added, len=  11",
                                        "-----------------------------------", ""}));
    QCOMPARE(infoOf(song).markers, (QList<Marker> {{"Coda", 7}}));
}

void TestMetaSong::otherOwnersSong()
{
    if (!isRoot())
        QSKIP("needs root to make a file of another owner");
    // The song belongs to root; nobody may not write it, though the folder is open.
    QDir(m_dir.path()).mkdir(QStringLiteral("shared"));
    // The folder is 0707, open to others, so only the files' own modes keep the helper out.
    const QString folder = path("shared");
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    for (const char *name : {"root.pq3", "root.mp3"}) {
        const QString file = folder + QLatin1Char('/') + QLatin1String(name);
        const QByteArray data = songFor(QString::fromLatin1(name), "Mio");
        QVERIFY(writeFile(file, data));
        // Files owned by root with mode 0604: nobody may read them but not write them. The helper
        // must exit 1, give its message and leave the bytes as they were.
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        QString log;
        QCOMPARE(runHelper({QStringLiteral("save"), file, QStringLiteral("Altrui")}, QByteArray(), &log), 1);
        QVERIFY2(log.contains(QLatin1String("Impossible to write to file. Maybe it's write protected? Aborting!")), qPrintable(log));
        QCOMPARE(readFile(file), data);
    }
    // Exactly the two songs remain, so no unfinished file was left.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestMetaSong::readOnlySongOfTheUser()
{
    // The file is owned by whoever the helper runs as (nobody under root), with mode 0404. The
    // save must go through and leave the owner's write bit set.
    QDir(m_dir.path()).mkdir(QStringLiteral("mine"));
    const QString folder = path("mine");
    const QString file = folder + QStringLiteral("/mine.pq5");
    QVERIFY(writeFile(file, container("_PQ5", {"Mio", "", "", "", 0, 0}, taggedStream())));
    if (isRoot()) {
        QVERIFY(chown(folder, "nobody") && chown(file, "nobody"));
    }
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    QCOMPARE(runHelper({QStringLiteral("save"), file, QStringLiteral("Scritto")}), 0);
    MetaSong song;
    QVERIFY(song.importFile(file));
    QCOMPARE(infoOf(song).title, QStringLiteral("Scritto"));
    QVERIFY(QFile::permissions(file) & QFileDevice::WriteOwner);
}

// Every row expects a refusal.
void TestMetaSong::readOnlyFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("saved");
    // No new file can be made beside the song: writing over it in place
    // could leave half a song, so every format refuses.
    QTest::newRow("container") << "song.pq3" << false;
    QTest::newRow("MIDI") << "song.mid" << false;
    QTest::newRow("MP3") << "song.mp3" << false;
}

// Root owns the 0755 folder; nobody owns the 0444 song. As owner the helper could chmod the song
// and write it in place, but it cannot make a new file beside it.
void TestMetaSong::readOnlyFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, saved);
    if (!isRoot())
        QSKIP("needs root to set up the folder for another user");

    const QString folder = path("locked-" + name);
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + name;
    const QByteArray data = songFor(name, "Vecchio");
    QVERIFY(writeFile(file, data));
    QVERIFY(chown(file, "nobody"));
    // Read-only for its owner too: a refused save must not make it writable.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::ExeOther);

    QString log;
    QCOMPARE(runHelper({QStringLiteral("save"), file, QStringLiteral("Nuovo")}, QByteArray(), &log), saved ? 0 : 1);
    MetaSong song;
    QVERIFY(song.importFile(file));
    QCOMPARE(infoOf(song).title == QLatin1String("Nuovo"), saved);
    if (!saved) {
        QVERIFY(log.contains(QLatin1String("Impossible to write to file. Maybe it's write protected? Aborting!")));
        QVERIFY2(log.contains(QLatin1String("no new file can be made beside it")), qPrintable(log));
        QCOMPARE(readFile(file), data);
        // A refused save must not leave the song writable.
        QCOMPARE(modeOf(file), 0444u);
    }
    // Only the song is left in the folder.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {name});
}

void TestMetaSong::fullDisk_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("limit"); // bytes the process may write to a file
    // The disk fills at several points of the write: before anything, in
    // the header, in the body, one byte short of the end.
    for (const char *name : {"full.pq3", "full.mid", "full.mp3"}) {
        // Byte limits of 0, 1, 10, 511 and 1000, plus −1, which fullDisk turns into the probe's
        // size minus one: 3 files × 6 limits = 18 rows.
        for (int limit : {0, 1, 10, 511, 1000, -1})
            QTest::addRow("%s, %d", name, limit) << name << limit;
    }
}

// Each row gets its own folder named after file and limit. The helper runs with a per-file size
// limit, must exit 1 with an error that names the cause, and must leave the song and folder as
// they were.
void TestMetaSong::fullDisk()
{
    QFETCH(QString, name);
    QFETCH(int, limit);

    // The process may write no file beyond 1000 bytes: the new song cannot
    // be written completely.
    const QString folder = path(QStringLiteral("full-%1-%2").arg(name).arg(limit));
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + name;
    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(0, {MidiFiles::notes()})));
    // Markers of varied letters, so that the container body stays large.
    quint32 seed = 1;
    // A linear congruential generator with a fixed seed gives the same 60 markers of 40 letters
    // every run. 'a' + (seed >> 16) % 26 picks each letter, and the mix of letters keeps the
    // compressed body above 1000 bytes.
    for (int i = 0; i < 60; ++i) {
        QString text;
        for (int k = 0; k < 40; ++k) {
            seed = seed * 1103515245u + 12345u;
            text.append(QChar(u'a' + (seed >> 16) % 26));
        }
        midi.insertMarker(text, quint16(i));
    }
    const QByteArray data = songFor(name, "Vecchio", midi.stream());
    QVERIFY(data.size() > 1000);
    QVERIFY(writeFile(file, data));
    if (isRoot())
        QVERIFY(chown(folder, "nobody") && chown(file, "nobody"));

    // -1: one byte short of the new file. The new title is as long as the
    // old one and the markers stay, so the new file is about as long.
    MetaSong probe;
    // A probe saves the same edit under another name to learn the size the real save would write,
    // then removes it.
    QVERIFY(probe.importFile(file));
    SongInfo info = infoOf(probe);
    info.title = QStringLiteral("Nuovo!!");
    probe.setSongInfo(info, true);
    LogCapture quiet;
    QVERIFY(probe.saveToFile(folder + QStringLiteral("/probe-") + name));
    const qint64 full = QFileInfo(folder + QStringLiteral("/probe-") + name).size();
    QVERIFY(QFile::remove(folder + QStringLiteral("/probe-") + name));
    // For the −1 row, a probe size of 2400 gives a limit of 2399, one byte short of the new file.
    const QByteArray bytes = QByteArray::number(limit < 0 ? full - 1 : limit);

    QString log;
    QCOMPARE(runHelper({QStringLiteral("save"), file, QStringLiteral("Nuovo!!")}, bytes, &log), 1);
    QVERIFY2(log.contains(QLatin1String("[MetaSong::saveToFile] Impossible")), qPrintable(log));
    // The message must carry the format "error: FILE: cannot save: " and a real error text rather
    // than "Unknown error".
    QVERIFY2(log.contains(QStringLiteral("error: %1: cannot save: ").arg(file)) && !log.contains(QLatin1String("Unknown error")),
             qPrintable(log));
    QCOMPARE(readFile(file), data);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {name});
}

// A container and an MP3, both large enough that a save takes long enough to be killed partway.
void TestMetaSong::crashDuringSave_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("container") << "crash.pq3";
    QTest::newRow("MP3") << "crash.mp3";
}

// A save killed at any moment leaves the complete old song or the complete
// new one.
void TestMetaSong::crashDuringSave()
{
    // The audio is kAudio repeated 400 times (2,003,200 bytes), and the stream gets 200 markers,
    // so each save writes a lot.
    QFETCH(QString, name);

    QDir(m_dir.path()).mkdir(QStringLiteral("crash"));
    const QString folder = path("crash");
    const QString file = folder + QLatin1Char('/') + name;
    const QByteArray audio = kAudio.repeated(400); // about 2 MB
    RawMidiFile midi;
    QVERIFY(midi.loadData(smf(0, {MidiFiles::notes()})));
    for (int i = 0; i < 200; ++i)
        midi.insertMarker(QStringLiteral("marker %1").arg(i), quint16(i));
    const QByteArray data = songFor(name, "Titolo A", midi.stream(), audio);
    QVERIFY(writeFile(file, data));

    // A fixed seed of 7 gives the same kill delays on every run.
    QRandomGenerator random(7);
    for (int round = 0; round < 25; ++round) {
        QProcess saver;
        // The "loop" helper saves over and over; its first output shows that at least one save has
        // finished.
        saver.start(helperPath(), {QStringLiteral("loop"), file});
        QVERIFY(saver.waitForStarted());
        QVERIFY(saver.waitForReadyRead(20000)); // saved at least once
        // Kills the helper between 0 and 20 ms later, at a point inside some save, with SIGKILL so
        // it cannot clean up.
        QThread::usleep(random.bounded(20000u));
        ::kill(pid_t(saver.processId()), SIGKILL);
        QVERIFY(saver.waitForFinished());

        MetaSong song;
        // Whatever the moment of the kill, the file must import with one of the two titles, and an
        // MP3 must keep its whole audio behind a tag that parses.
        QVERIFY2(song.importFile(file), qPrintable(QStringLiteral("round %1").arg(round)));
        const QString title = infoOf(song).title;
        QVERIFY2(title == QLatin1String("Titolo A") || title == QLatin1String("Titolo B"), qPrintable(title));
        if (name.endsWith(QLatin1String("mp3"))) {
            const QByteArray now = readFile(file);
            QVERIFY(now.endsWith(audio));
            Mp3Header tag;
            QVERIFY(tag.loadHeader(now));
            QCOMPARE(now.size() - tag.getAudioDataStartPos(), audio.size());
        }
    }
    // A killed save may leave its unfinished file beside the song, never in its place.
    for (const QString &entry : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        // Leftover files are removed before the last save.
        if (entry != name)
            QFile::remove(folder + QLatin1Char('/') + entry);
    }
    // Nor the folder's lock: the kernel let it go with the killed process.
    MetaSong after;
    LogCapture quiet;
    // A save from this process must now succeed, so the killed helper holds no lock.
    QVERIFY(retitle(after, file, QStringLiteral("Dopo")));
    QVERIFY2(after.saveToFile(file), qPrintable(after.errorString()));
}

// A FIFO or a device is refused at once, not waited on.
void TestMetaSong::notRegularFiles()
{
    // A FIFO named like a container. The import must refuse it at once instead of blocking on it.
    const QString fifo = path("pipe.pq3");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    LogCapture quiet;
    MetaSong song;
    QVERIFY(!song.importFile(fifo));
    QVERIFY2(song.errorString().contains(QLatin1String("not a regular file")), qPrintable(song.errorString()));
    // A device and a folder are refused as well.
    QVERIFY(!song.importFile(QStringLiteral("/dev/zero")));
    QVERIFY(!song.importFile(m_dir.path()));

    // Nor is a save allowed to replace one.
    QVERIFY(writeFile(path("ok.mid"), taggedStream()));
    // With a good song imported, a save over the FIFO must be refused, and the FIFO must still
    // exist as a FIFO.
    QVERIFY(song.importFile(path("ok.mid")));
    QVERIFY(!song.saveToFile(fifo));
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
}

// A file too large for any container is refused from its size, unread.
void TestMetaSong::hugeContainerRefusedBySize()
{
    // The container is valid at its start, then stretched to 1.9 GB. The size is enough for the
    // import to refuse it with its own message.
    const QString file = path("huge.pq3");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(container("_PQ3", {"Sole", "", "", "", 0, 0}, taggedStream()));
    // resize extends the file without writing data, so on most file systems the new length takes
    // no disk space.
    QVERIFY(out.resize(qint64(1900) * 1000 * 1000)); // sparse: no disk used
    out.close();
    MetaSong song;
    QVERIFY(!song.importFile(file));
    QVERIFY2(song.errorString().contains(QLatin1String("more than a song container can hold")),
             qPrintable(song.errorString()));
    QFile::remove(file);
}

// "changed" is what another program writes after the import. "replaced" makes it a new file
// renamed into place, and "saveAs" sends our save to a new name instead of over the song.
void TestMetaSong::changedOnDisk_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("changed"); // what another program wrote meanwhile
    QTest::addColumn<bool>("replaced");      // written as a new file in its place
    QTest::addColumn<bool>("saveAs");        // our save goes to another name

    const QByteArray mp3 = id3(3, textFrame("TIT2", "Mare"), 100) + kAudio;
    // The rows vary the ID3 tag's size, grown, shrunk, removed or the same, so that a check based
    // on tag size alone would miss some of them.
    QTest::newRow("MP3 tag grown") << "grown.mp3" << mp3 << id3(3, textFrame("TIT2", "Mare") + textFrame("TPE1", "Rossi"), 400) + kAudio << false << false;
    QTest::newRow("MP3 tag shrunk") << "shrunk.mp3" << mp3 << id3(3, textFrame("TIT2", "Mare")) + kAudio << false << false;
    QTest::newRow("MP3 tag removed") << "removed.mp3" << mp3 << kAudio << false << false;
    QTest::newRow("MP3 tag of the same size") << "same.mp3" << mp3 << id3(3, textFrame("TIT2", "Lago"), 100) + kAudio << false << false;
    QTest::newRow("MP3 replaced by a new file") << "new.mp3" << mp3 << id3(4, textFrame("TIT2", "Mare"), 100) + kAudio << true << false;
    QTest::newRow("MP3 changed, saved under another name") << "other.mp3" << mp3 << kAudio << false << true;
    const QByteArray pq3 = container("_PQ3", {"Sole", "Rossi", "", "", 0, 0}, taggedStream());
    QTest::newRow("container edited") << "edited.pq3" << pq3 << container("_PQ3", {"Luna", "Rossi", "", "", 0, 0}, taggedStream()) << false << false;
    QTest::newRow("container replaced") << "replaced.pq3" << pq3 << container("_PQ3", {"Luna", "Rossi", "", "", 0, 0}, taggedStream()) << true << false;
    QTest::newRow("MIDI edited") << "edited.mid" << taggedStream() << smf(0, {hex("00FF0305 416C74726F") + MidiFiles::notes()}) << false << false;
}

// A save over a song that another program changed since the import would
// undo that program's work, or splice its bytes into the audio: refused.
void TestMetaSong::changedOnDisk()
{
    // The song is imported and retitled, then the file changes on disk with its mtime moved 5
    // seconds ahead. Saves both over it and under a new name must be refused with the same
    // message, and the new name must not be created.
    QFETCH(QString, name);
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, changed);
    QFETCH(bool, replaced);
    QFETCH(bool, saveAs);

    const QString file = path("disk-" + name);
    QVERIFY(writeFile(file, original));
    LogCapture quiet;
    MetaSong song;
    QVERIFY(retitle(song, file, QStringLiteral("Nostro")));

    if (replaced) {
        QVERIFY(writeFile(file + ".new", changed));
        QVERIFY(::rename(QFile::encodeName(file + ".new").constData(), QFile::encodeName(file).constData()) == 0);
    } else {
        QVERIFY(writeFile(file, changed));
    }
    // Whatever the clock's grain, the other program's write shows.
    QFile touched(file);
    QVERIFY(touched.open(QIODevice::ReadWrite));
    QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    touched.close();

    const QString target = saveAs ? path("disk-as-" + name) : file;
    QVERIFY(!song.saveToFile(target));
    QVERIFY2(song.errorString().contains(QLatin1String("changed on disk since it was imported")),
             qPrintable(song.errorString()));
    QCOMPARE(readFile(file), changed);
    QVERIFY(!QFileInfo::exists(path("disk-as-" + name)));

    // Imported anew, the song saves again.
    QVERIFY(retitle(song, file, QStringLiteral("Nostro")));
    // After a fresh import the save goes through. The second save must see the first save's own
    // result as the song it imported.
    QVERIFY2(song.saveToFile(target), qPrintable(song.errorString()));
    // Our own save is no change by another program.
    QVERIFY2(song.saveToFile(target), qPrintable(song.errorString()));
}

// Each format is either renamed away or removed after the import: 3 × 2 = 6 rows.
void TestMetaSong::goneBeforeSave_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("removed"); // rather than renamed away
    for (const char *name : {"gone.pq3", "gone.mid", "gone.mp3"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 renamed away").arg(QLatin1String(name)))) << QString::fromLatin1(name) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 removed").arg(QLatin1String(name)))) << QString::fromLatin1(name) << true;
    }
}

// A song that another program renamed or removed after the import is not
// written again under its old name: that would make a second copy of it.
void TestMetaSong::goneBeforeSave()
{
    // The save over the old name must be refused, no file may appear under it, and a renamed song
    // must keep its bytes.
    QFETCH(QString, name);
    QFETCH(bool, removed);
    const QString file = path(name);
    const QString moved = path(QStringLiteral("moved-") + name);
    const QByteArray data = songFor(name, "Vecchio");
    QVERIFY(writeFile(file, data));
    LogCapture quiet;
    MetaSong song;
    QVERIFY(retitle(song, file, QStringLiteral("Nuovo")));
    if (removed)
        QVERIFY(QFile::remove(file));
    else
        QVERIFY(QFile::rename(file, moved));

    QVERIFY(!song.saveToFile(file));
    QVERIFY2(song.errorString().contains(QLatin1String("since it was imported")), qPrintable(song.errorString()));
    QVERIFY(!QFileInfo::exists(file));
    if (!removed)
        QCOMPARE(readFile(moved), data);
}

// Replacing a file with several names would leave the other names on the
// old song: refused, while a save under a new name works.
void TestMetaSong::hardLinks()
{
    // A second name is linked to the song, so it has a link count of 2. The save over it is
    // refused, both names keep the old bytes, and a save under a third name works.
    for (const char *name : {"linked.pq3", "linked.mid", "linked.mp3"}) {
        const QString file = path(name);
        const QString other = file + QStringLiteral(".link");
        const QByteArray data = songFor(QString::fromLatin1(name), "Vecchio");
        QVERIFY(writeFile(file, data));
        QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()) == 0);
        LogCapture quiet;
        MetaSong song;
        QVERIFY(retitle(song, file, QStringLiteral("Nuovo")));
        QVERIFY(!song.saveToFile(file));
        QVERIFY2(song.errorString().contains(QLatin1String("2 hard links")), qPrintable(song.errorString()));
        QCOMPARE(readFile(file), data);
        QCOMPARE(readFile(other), data);

        const QString copy = path(QStringLiteral("unlinked-") + QLatin1String(name));
        QVERIFY2(song.saveToFile(copy), qPrintable(song.errorString()));
        MetaSong again;
        QVERIFY(again.importFile(copy));
        QCOMPARE(infoOf(again).title, QStringLiteral("Nuovo"));
    }
}

// A save made as root keeps the song's owner and group.
void TestMetaSong::ownerKept()
{
    // Skipped without root. Each format is given to nobody:nogroup, then saved by root. Owner and
    // group must stay, and the mode may only gain write bits.
    if (!isRoot())
        QSKIP("needs root to make a file of another owner");
    for (const char *name : {"owned.pq3", "owned.mid", "owned.mp3"}) {
        const QString file = path(name);
        QVERIFY(writeFile(file, songFor(QString::fromLatin1(name), "Vecchio")));
        QVERIFY(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("nobody:nogroup"), file}) == 0);
        const QFileInfo before(file);
        LogCapture quiet;
        MetaSong song;
        QVERIFY(retitle(song, file, QStringLiteral("Nuovo")));
        QVERIFY2(song.saveToFile(file), qPrintable(song.errorString()));
        const QFileInfo after(file);
        QCOMPARE(after.ownerId(), before.ownerId());
        QCOMPARE(after.groupId(), before.groupId());
        QCOMPARE(after.permissions(), before.permissions() | QFileDevice::WriteUser | QFileDevice::WriteOwner);
    }
}

// A program that uses the library hears nothing from it unless it asks.
void TestMetaSong::quietByDefault()
{
    // The folder and songs belong to nobody when running as root, so the helper can save them.
    QDir(m_dir.path()).mkdir(QStringLiteral("quiet"));
    const QString folder = path("quiet");
    if (isRoot())
        QVERIFY(chown(folder, "nobody"));
    for (const char *name : {"quiet.pq5", "quiet.mid", "quiet.mp3"}) {
        const QString file = folder + QLatin1Char('/') + QLatin1String(name);
        QVERIFY(writeFile(file, songFor(QString::fromLatin1(name), "Vecchio")));
        if (isRoot())
            QVERIFY(chown(file, "nobody"));
        QString log;
        // Without the logging rule the helper must print nothing at all. With it, the debug line
        // of setSongInfo appears.
        QCOMPARE(runHelper({QStringLiteral("save"), file, QStringLiteral("Nuovo")}, QByteArray(), &log, false), 0);
        QCOMPARE(log, QString());
        QVERIFY(runHelper({QStringLiteral("save"), file, QStringLiteral("Nuovo")}, QByteArray(), &log, true) == 0);
        QVERIFY(log.contains(QLatin1String("[MetaSong] setSongInfo, manual:  true")));
    }
}

void TestMetaSong::lockedFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("container") << "held.pq3";
    QTest::newRow("MP3") << "held.mp3";
}

// Another program holds the folder's lock: the save waits for it, then
// refuses naming it and leaves the song as it was; once that program is
// gone, even killed, the save goes through.
void TestMetaSong::lockedFolder()
{
    // The song is 0444, the song is retitled, and the "hold" helper takes the folder lock.
    QFETCH(QString, name);
    const QString folder = path("held-" + name);
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QLatin1Char('/') + name;
    const QByteArray data = songFor(name, "Vecchio");
    QVERIFY(writeFile(file, data));
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);
    MetaSong song;
    LogCapture quiet;
    QVERIFY(retitle(song, file, QStringLiteral("Nuovo")));

    LockHolder holder;
    QVERIFY2(holder.start(helperPath(), {QStringLiteral("hold"), folder}), qPrintable(holder.errors()));
    QVERIFY(!song.saveToFile(file));
    // The refusal names the lock holder and its pid. The song's bytes and mode stay, and no other
    // file appears.
    const QString holderText = QStringLiteral("in use by savesong hold (pid %1)").arg(holder.pid());
    QVERIFY2(song.errorString().contains(holderText), qPrintable(song.errorString()));
    QCOMPARE(readFile(file), data);
    QCOMPARE(modeOf(file), 0444u);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {name});

    // Once the holder is killed, its lock is gone. The same song object then saves, and the mode
    // goes from 0444 to 0644.
    holder.kill();
    QVERIFY2(song.saveToFile(file), qPrintable(song.errorString()));
    QCOMPARE(titleOf(file), QStringLiteral("Nuovo"));
    QCOMPARE(modeOf(file), 0644u);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {name});
}

// Each row names a change another program makes while the save waits for the lock. The reason
// column holds words the refusal must contain; an empty reason means the save goes through.
void TestMetaSong::changedWhileWaiting_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("change"); // what another program does while the save waits
    QTest::addColumn<bool>("saveAs");    // the save goes to another name
    QTest::addColumn<QString>("reason"); // empty: saved

    const QString imported = QStringLiteral("has been changed on disk since it was imported");
    QTest::newRow("container replaced") << "wait.pq3" << "replaced" << false << imported;
    QTest::newRow("MIDI edited") << "wait.mid" << "edited" << false << imported;
    QTest::newRow("MP3 replaced") << "wait.mp3" << "replaced" << false << imported;
    QTest::newRow("MP3 edited") << "wait.mp3" << "edited" << false << imported;
    // A rename run moved it: saving under the old name would make a second song.
    QTest::newRow("MP3 moved away") << "wait.mp3" << "moved away" << false << imported;
    QTest::newRow("container moved away") << "wait.pq3" << "moved away" << false << imported;
    // With "made", the target name does not exist at import time and another program creates it
    // during the wait.
    QTest::newRow("saved as a name made meanwhile") << "wait.pq3" << "made" << true << "another program made a file of that name";
    QTest::newRow("saved over a file replaced meanwhile") << "wait.mid" << "replaced" << true
                                                          << "has been changed on disk since the save began";
}

// The save waits for the folder's lock while another program changes what
// it would replace: whatever that program left is kept, every song stays.
void TestMetaSong::changedWhileWaiting()
{
    QFETCH(QString, name);
    QFETCH(QString, change);
    QFETCH(bool, saveAs);
    QFETCH(QString, reason);

    // Each row gets its own folder named after its data tag, with blanks turned into dashes.
    const QString folder = path(QStringLiteral("waiting-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QLatin1Char('/') + name;
    const QString target = saveAs ? folder + QStringLiteral("/other-") + name : file;
    QVERIFY(writeFile(file, songFor(name, "Vecchio")));
    // For a save to another name, that name already holds a song, except in the "made" row, where
    // it must not yet exist.
    if (saveAs && change != QLatin1String("made"))
        QVERIFY(writeFile(target, songFor(name, "Prima")));
    MetaSong song;
    LogCapture quiet;
    QVERIFY(retitle(song, file, QStringLiteral("Nuovo")));

    LockHolder holder;
    QVERIFY2(holder.start(helperPath(), {QStringLiteral("hold"), folder}), qPrintable(holder.errors()));
    bool saved = false;
    // The save runs in a thread of this process, so it blocks on the lock while the main thread
    // acts as the other program.
    QScopedPointer<QThread> saver(QThread::create([&] { saved = song.saveToFile(target); }));
    saver->start();
    // The save has opened the lock file: it is waiting for the lock.
    const QString lockFile = lockFileOf(folder);
    // Spins until this process holds the lock file open, which means the save is waiting for the
    // lock, or until the save has already ended.
    while (!hasOpen(::getpid(), lockFile) && !saver->isFinished())
        QThread::msleep(1);
    // A save that finished without waiting would make the rest of the test meaningless.
    QVERIFY(!saver->isFinished());
    // The change is made while the save still waits, and the folder is photographed before the
    // lock is released.
    changeFile(target, change, songFor(name, "Loro"));
    const QMap<QString, QByteArray> theirs = folderContents(folder);
    QVERIFY(holder.release());
    QVERIFY(saver->wait());

    // A refused save must leave the folder exactly as the other program left it. A successful one
    // may change only its target.
    QCOMPARE(saved, reason.isEmpty());
    if (!saved) {
        QVERIFY2(song.errorString().contains(reason), qPrintable(song.errorString()));
        QCOMPARE(folderContents(folder), theirs);
        return;
    }
    QMap<QString, QByteArray> now = folderContents(folder);
    QCOMPARE(titleOf(target), QStringLiteral("Nuovo"));
    now.remove(QFileInfo(target).fileName());
    QCOMPARE(now, theirs);
}

// Three formats saved over the song itself, plus one saved over a second file.
void TestMetaSong::changedDuringCommit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("saveAs");
    QTest::addColumn<QString>("reason");
    const QString imported = QStringLiteral("has been changed on disk since it was imported");
    QTest::newRow("container") << "commit.pq3" << false << imported;
    QTest::newRow("MIDI") << "commit.mid" << false << imported;
    QTest::newRow("MP3") << "commit.mp3" << false << imported;
    QTest::newRow("saved over another file") << "commit.pq3" << true << "has been changed on disk since the save began";
}

// A program that takes no lock replaces the file the moment the save
// opens it, after every check the save made under the lock: its file is
// kept, and the song it moved aside too. The kernel holds the save at that
// open (fanotify) until the file is replaced.
void TestMetaSong::changedDuringCommit()
{
    // Each row gets its own folder, as in changedWhileWaiting. The test checks the last moment of
    // the save, after all checks made under the lock.
    QFETCH(QString, name);
    QFETCH(bool, saveAs);
    QFETCH(QString, reason);

    const QString folder = path(QStringLiteral("commit-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QLatin1Char('/') + name;
    const QString target = saveAs ? folder + QStringLiteral("/other-") + name : file;
    QVERIFY(writeFile(file, songFor(name, "Vecchio")));
    if (saveAs)
        QVERIFY(writeFile(target, songFor(name, "Prima")));
    MetaSong song;
    LogCapture quiet;
    QVERIFY(retitle(song, file, QStringLiteral("Nuovo")));

    const QMap<QString, QByteArray> before = folderContents(folder);
    // FAN_CLASS_CONTENT permits permission events. Without the right to watch for them, normally
    // only root has it, the test is skipped.
    int watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (watch < 0)
        QSKIP("needs fanotify permission events (root)");
    // FAN_OPEN_PERM on the target marks the inode that now has that name. Each open of it waits
    // until this test writes an answer. A file renamed into the name later is a different inode
    // and is not watched.
    QVERIFY(::fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, QFile::encodeName(target).constData()) == 0);

    bool saved = false;
    QScopedPointer<QThread> saver(QThread::create([&] { saved = song.saveToFile(target); }));
    saver->start();
    // Whatever happens, the save is let go before the test ends, and no
    // open of ours ever meets the watch.
    const auto letGo = qScopeGuard([&] {
        // Closing the watch lets any open still waiting go on, so the saver thread can always be
        // joined.
        if (watch >= 0)
            ::close(watch);
        watch = -1;
        saver->wait();
    });
    // Each poll waits at most 20 ms, so the loop notices the saver finishing.
    bool changed = false;
    while (!saver->isFinished()) {
        pollfd ready {watch, POLLIN, 0};
        if (::poll(&ready, 1, 20) <= 0)
            continue;
        // The buffer is aligned for the event header, and FAN_EVENT_OK and FAN_EVENT_NEXT walk the
        // events packed into one read.
        alignas(fanotify_event_metadata) char buffer[4096];
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        auto *event = reinterpret_cast<fanotify_event_metadata *>(buffer);
        for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            // The file is replaced only once, at the first open of the watched inode, and before
            // that open is allowed. The save therefore opens a file that is no longer under the
            // name.
            if (!changed) {
                changeFile(target, QStringLiteral("replaced"), songFor(name, "Loro"));
                changed = true;
            }
            // Every event is answered with allow, and the descriptor the kernel opened for it is
            // closed.
            const fanotify_response allow {event->fd, FAN_ALLOW};
            (void)::write(watch, &allow, sizeof allow);
            ::close(event->fd);
        }
    }
    ::close(watch);
    // Set to −1 so the scope guard does not close the watch a second time.
    watch = -1;
    QVERIFY(saver->wait());
    QVERIFY2(changed, "the save never opened the file it replaces");
    QVERIFY(!saved);
    QVERIFY2(song.errorString().contains(reason), qPrintable(song.errorString()));
    // The other program's file under the name, the song it moved aside
    // beside it, nothing else.
    QMap<QString, QByteArray> theirs = before;
    // The expected folder is the starting one plus NAME.old holding what was at the target before,
    // and the target holding the other program's song.
    const QString targetName = QFileInfo(target).fileName();
    theirs.insert(targetName + QStringLiteral(".old"), before.value(targetName));
    theirs.insert(targetName, songFor(name, "Loro"));
    QCOMPARE(folderContents(folder), theirs);
}

// Where the song lies (plain disk, tmpfs, or a FAT image over FUSE) and whether a lock file can be
// made in the state folder. savesOver says whether a save over the song should then succeed.
void TestMetaSong::withoutLock_data()
{
    QTest::addColumn<QString>("place");   // the song's file system
    QTest::addColumn<QString>("state");   // where the lock file would go
    QTest::addColumn<bool>("savesOver");  // a save over the song goes through

    // A state folder under a regular file: no lock file can be made.
    QTest::newRow("disk, no lock") << "disk" << "under a file" << true;
    // tmpfs has an atomic rename, so the save still goes through without a lock.
    QTest::newRow("tmpfs, no lock") << "tmpfs" << "under a file" << true;
    QTest::newRow("disk, read-only state folder") << "disk" << "read-only" << true;
    // Without the lock and without an atomic swap, replacing the song could
    // lose another program's file: refused.
    QTest::newRow("FAT, no lock") << "fat" << "under a file" << false;
    // On FAT, with the lock usable, the save over the song goes through.
    QTest::newRow("FAT, with the lock") << "fat" << "usable" << true;
}

// The lock file cannot be made: saves go on through the file system's
// atomic swap, and refuse where it has none. A new name needs neither.
void TestMetaSong::withoutLock()
{
    QFETCH(QString, place);
    QFETCH(QString, state);
    QFETCH(bool, savesOver);

    // The tmpfs row makes its folder under /dev/shm. The other rows use the default temporary
    // location, and FAT mounts its image inside it.
    QTemporaryDir root(place == QLatin1String("tmpfs") ? QStringLiteral("/dev/shm/brevio-XXXXXX") : QString());
    QVERIFY(root.isValid());
    QString folder = root.path();
    FatStick stick;
    if (place == QLatin1String("tmpfs")) {
        struct statfs info;
        // Skipped unless the file system under /dev/shm reports that magic value.
        if (::statfs("/dev/shm", &info) != 0 || info.f_type != 0x01021994) // TMPFS_MAGIC
            QSKIP("/dev/shm is not tmpfs here");
    } else if (place == QLatin1String("fat")) {
        QString why;
        if (!stick.mount(root.path(), &why))
            QSKIP(qPrintable(why));
        folder = stick.path;
    }

    QTemporaryDir stateRoot;
    QString statePath = stateRoot.filePath(QStringLiteral("state"));
    // A state path under a regular file: making any folder there fails.
    if (state == QLatin1String("under a file")) {
        QVERIFY(writeFile(statePath, "not a folder"));
        // "/inside" makes the state folder a child of that file, which can never be created.
        statePath += QStringLiteral("/inside");
    } else if (state == QLatin1String("read-only")) {
        // As root, a 0555 folder would not stop the lock file, so that row is skipped.
        if (isRoot())
            QSKIP("root writes to read-only folders");
        QVERIFY(QDir().mkpath(statePath));
        QVERIFY(::chmod(QFile::encodeName(statePath).constData(), 0555) == 0);
    }
    // For the rest of the test, lock files are looked for under statePath.
    const StateFolder stateFolder(statePath);

    const QString file = folder + QStringLiteral("/bare.pq3");
    const QByteArray data = songFor(QStringLiteral("bare.pq3"), "Vecchio");
    QVERIFY(writeFile(file, data));
    const uint mode = modeOf(file);
    MetaSong song;
    LogCapture quiet;
    QVERIFY(retitle(song, file, QStringLiteral("Nuovo")));

    // Over the song, the save goes through except on FAT without a lock. When refused, the bytes
    // and mode must stay and the folder must hold only the song.
    QCOMPARE(song.saveToFile(file), savesOver);
    if (savesOver) {
        QCOMPARE(titleOf(file), QStringLiteral("Nuovo"));
        // Our own save is the song later saves check against.
        QVERIFY2(song.saveToFile(file), qPrintable(song.errorString()));
    } else {
        QVERIFY2(song.errorString().contains(QLatin1String("no lock could be taken"))
                     && song.errorString().contains(QLatin1String("cannot swap files atomically")),
                 qPrintable(song.errorString()));
        QCOMPARE(readFile(file), data);
        QCOMPARE(modeOf(file), mode);
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("bare.pq3")});

    // A new name is never taken from another program, lock or not.
    QVERIFY2(song.saveToFile(folder + QStringLiteral("/copia.pq3")), qPrintable(song.errorString()));
    // A save under a new name works in every row, and the folder then holds exactly the two files.
    QCOMPARE(titleOf(folder + QStringLiteral("/copia.pq3")), QStringLiteral("Nuovo"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList {QStringLiteral("bare.pq3"), QStringLiteral("copia.pq3")}));
    // When no lock could be taken, no "brevio" folder may appear under the state path.
    if (state != QLatin1String("usable"))
        QVERIFY(!QFileInfo::exists(statePath + QStringLiteral("/brevio")));
}

// Each row sets fields on a record read from a song. "refused" is the exact refusal text, and
// "reads" lists fields expected after a save. A PQ3 tempo fits 16 bits: 99999 would have wrapped
// to 99999 − 65536 = 34463. TLEN stores milliseconds as an int, so 2147483 s gives 2,147,483,000
// and fits, while 2147484 s gives 2,147,484,000, which is more than 2,147,483,647.
void TestMetaSong::fieldRanges_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("fields"); // what the record sets
    QTest::addColumn<QString>("refused"); // empty: saved
    QTest::addColumn<QString>("reads");   // what the saved song reads back

    const QString pq3Tempo = QStringLiteral("bpm: a PQ3 song holds a tempo from 0 to 65535");
    QTest::newRow("PQ3 tempo 0") << "r.pq3" << true << "bpm=0" << "" << "bpm=0";
    QTest::newRow("PQ3 tempo 65535") << "r.pq3" << true << "bpm=65535" << "" << "bpm=65535";
    QTest::newRow("PQ3 tempo 65536") << "r.pq3" << true << "title=Nuovo;bpm=65536" << pq3Tempo << "";
    QTest::newRow("PQ3 tempo 99999, once stored as 34463") << "r.pq3" << true << "bpm=99999" << pq3Tempo << "";
    QTest::newRow("PQ3 tempo -1") << "r.pq3" << true << "bpm=-1" << pq3Tempo << "";
    QTest::newRow("PQ5 tempo 65536") << "r.pq5" << true << "bpm=65536"
                                     << "bpm: a PQ5 song holds a tempo from 0 to 65535" << "";
    QTest::newRow("PQ3 length of the largest int") << "r.pq3" << true << "length=2147483647" << "" << "length=2147483647";
    QTest::newRow("PQ3 length -1") << "r.pq3" << true << "length=-1"
                                   << "length: a PQ3 song holds a length from 0 to 2147483647 seconds" << "";
    QTest::newRow("PQ3 key") << "r.pq3" << true << "key=F#-" << "" << "key=F#-";
    // Keys are normalised on save: "Bb -" reads back as "Bb-", and "G#" as "Ab".
    QTest::newRow("PQ3 key spelt with a blank") << "r.pq3" << true << "key=Bb -" << "" << "key=Bb-";
    QTest::newRow("PQ3 key under another name") << "r.pq3" << true << "key=G#" << "" << "key=Ab";
    QTest::newRow("PQ3 no key") << "r.pq3" << true << "key=" << "" << "key=";
    QTest::newRow("PQ3 unknown key") << "r.pq3" << true << "key=H" << "key: 'H' is no key a PQ3 song holds" << "";
    QTest::newRow("PQ3 blank key") << "r.pq3" << true << "key= " << "key: ' ' is no key a PQ3 song holds" << "";
    // Several refusals are joined with "; ".
    QTest::newRow("PQ3 tempo and key, both told") << "r.pq3" << true << "bpm=70000;key=H"
                                                  << pq3Tempo + "; key: 'H' is no key a PQ3 song holds" << "";
    QTest::newRow("MIDI tempo of the largest int") << "r.mid" << true << "bpm=2147483647" << "" << "bpm=2147483647";
    QTest::newRow("MIDI tempo -1") << "r.mid" << true << "bpm=-1"
                                   << "bpm: a MIDI song holds a tempo from 0 to 2147483647" << "";
    QTest::newRow("MIDI length -5") << "r.mid" << true << "length=-5"
                                    << "length: a MIDI song holds a length from 0 to 2147483647 seconds" << "";
    QTest::newRow("MIDI unknown key") << "r.mid" << true << "key=X#" << "key: 'X#' is no key a MIDI song holds" << "";
    QTest::newRow("MP3 tempo of the largest int") << "r.mp3" << true << "bpm=2147483647" << "" << "bpm=2147483647";
    QTest::newRow("MP3 tempo -1") << "r.mp3" << true << "bpm=-1" << "bpm: an MP3 song holds a tempo from 0 to 2147483647" << "";
    // TLEN holds milliseconds, read back as an int.
    QTest::newRow("MP3 length 2147483") << "r.mp3" << true << "length=2147483" << "" << "length=2147483";
    QTest::newRow("MP3 length 2147484") << "r.mp3" << true << "length=2147484"
                                        << "length: an MP3 song holds a length from 0 to 2147483 seconds" << "";
    QTest::newRow("MP3 key of free text") << "r.mp3" << true << "key=H" << "" << "key=H";

    // Automatic mode: what would be written counts, what would not does not.
    QTest::newRow("PQ3 automatic, no valid tempo yet") << "r.pq3" << false << "bpm=70000" << pq3Tempo << "";
    // In automatic mode a length counts only when it would be written. The Q-Trax record writes it
    // and is refused, while the plain record leaves the length at 0.
    QTest::newRow("MP3 automatic, length of a Q-Trax record") << "r.mp3" << false << "qtrax=1;length=2147484"
                                                              << "length: an MP3 song holds a length from 0 to 2147483 seconds" << "";
    QTest::newRow("MP3 automatic, length not written") << "r.mp3" << false << "length=2147484" << "" << "length=0";
    QTest::newRow("MIDI automatic, key the song has") << "r.mid" << false << "qtrax=1;key=H" << "" << "key=Bb-";
    // A marker's bar takes two bytes; markers go only into a song without any.
    QTest::newRow("MIDI automatic, marker at bar 65535") << "bare.mid" << false << "markers=65535 Coda" << ""
                                                         << "markers=65535 Coda";
    // A marker's bar has two bytes, so 65535 is the largest that fits. Markers go in only when the
    // song has none, hence the "bare" files.
    QTest::newRow("MIDI automatic, marker at bar 65536") << "bare.mid" << false << "markers=65536 Coda"
                                                         << "markers: a MIDI song holds markers at bars from 0 to 65535" << "";
    QTest::newRow("PQ3 automatic, marker at bar -1") << "bare.pq3" << false << "markers=-1 Coda"
                                                     << "markers: a PQ3 song holds markers at bars from 0 to 65535" << "";
    QTest::newRow("PQ3 marker at bar -1") << "r.pq3" << true << "markers=-1 Coda"
                                          << "markers: a PQ3 song holds markers at bars from 0 to 65535" << "";
    // An MP3 keeps no markers, so even a bar of −1 is not refused.
    QTest::newRow("MP3 marker at bar -1: not kept at all") << "r.mp3" << true << "markers=-1 Coda" << "" << "markers=";
}

// A value its field cannot hold is refused whole before anything is saved,
// never stored wrapped or dropped; the greatest value that fits reads back
// as it was given.
void TestMetaSong::fieldRanges()
{
    // Each row gets its own file name from its data tag, so rows do not share songs.
    QFETCH(QString, name);
    QFETCH(bool, manual);
    QFETCH(QString, fields);
    QFETCH(QString, refused);
    QFETCH(QString, reads);

    const QString file = path(QStringLiteral("range-%1-").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')) + name);
    // "bare": a song without markers.
    const QByteArray stream = name.startsWith(QLatin1String("bare")) ? smf(0, {MidiFiles::notes()}) : taggedStream();
    // songFor gives a PQ3 container for any name that is not MP3 or MIDI, so the .pq5 rows are
    // rebuilt with a real "_PQ5" header.
    QByteArray data = songFor(name, "Vecchio", stream);
    if (name.endsWith(QLatin1String("pq5")))
        data = container("_PQ5", {"Vecchio", "", "", "", 0, 0}, stream);
    QVERIFY(writeFile(file, data));
    LogCapture quiet;
    MetaSong song;
    QVERIFY(song.importFile(file));
    const SongInfo before = infoOf(song);
    SongInfo info = before;
    setFields(info, fields);
    // refusal() is checked directly only in manual mode. Automatic rows see their refusal only
    // through the failed save.
    if (manual)
        QCOMPARE(song.refusal(info), refused);
    song.setSongInfo(info, manual);

    if (!refused.isEmpty()) {
        // A refused record leaves the song's fields as they were. The save fails with errorString
        // in the form "FILE: cannot save: REASON", errorReason omits the file, and the file keeps
        // its bytes.
        QCOMPARE(fieldsOf(infoOf(song)), fieldsOf(before)); // nothing taken
        QVERIFY(!song.saveToFile(file));
        QCOMPARE(song.errorString(), QStringLiteral("%1: cannot save: %2").arg(file, refused));
        QCOMPARE(song.errorReason(), QStringLiteral("cannot save: ") + refused);
        QCOMPARE(readFile(file), data);
        // A record the song can hold is taken again.
        song.setSongInfo(before, true);
        // After the record read at import is applied again, the save goes through, so the refusal
        // left no state behind.
        QVERIFY2(song.saveToFile(file), qPrintable(song.errorString()));
        return;
    }
    QVERIFY2(song.saveToFile(file), qPrintable(song.errorString()));
    // Every "name=value" pair of reads is compared through fieldOf on a fresh import.
    MetaSong saved;
    QVERIFY(saved.importFile(file));
    const SongInfo read = infoOf(saved);
    for (const QString &pair : reads.split(QLatin1Char(';')))
        QCOMPARE(pair.section(QLatin1Char('='), 0, 0) + QLatin1Char('=') + fieldOf(read, pair.section(QLatin1Char('='), 0, 0)), pair);
}

void TestMetaSong::checkTag_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("fault"); // empty: sound

    // A TPE1 frame whose size claims 5000 bytes. The frame is 16 bytes and 14 of padding follow, a
    // 30-byte body; after the frame's 10-byte header, 20 remain.
    const QByteArray liar = QByteArray("TPE1") + MidiFiles::be32(5000) + QByteArray(2, '\0') + QByteArray("\0Rossi", 6);
    QTest::newRow("MP3 whose artist declares 5000 bytes in a 30-byte tag")
        << "liar.mp3" << id3(3, liar, 14) + kAudio
        << "frame TPE1 at byte 10 declares 5000 bytes, the tag holds 20 after its header";
    // A 16-byte TPE1 frame fills bytes 10 to 25, and "TIT2" at byte 26 gives only 4 of the 10
    // bytes a frame header needs before the tag ends.
    QTest::newRow("MP3 whose tag ends in a frame header")
        << "cut.mp3" << id3(3, textFrame("TPE1", "Rossi") + "TIT2") + kAudio
        << "the frame header at byte 26 is cut by the tag's end after 4 of its 10 bytes";
    QTest::newRow("sound MP3") << "sound.mp3" << id3(3, textFrame("TPE1", "Rossi"), 20) + kAudio << "";
    QTest::newRow("container") << "sound.pq3" << container("_PQ3", {"Sole", "", "Rossi", "", 0, 0}, taggedStream()) << "";
    QTest::newRow("MIDI") << "sound.mid" << smf(0, {hex("00FF4B06 02 526F737369") + MidiFiles::notes()}) << "";
}

// The import reads a lying tag leniently, as before; the check through the
// library calls it damaged and says where.
void TestMetaSong::checkTag()
{
    // Every row imports and reads artist "Rossi", the damaged tags too. checkTag alone tells them
    // apart.
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(QString, fault);

    const QString file = path(QStringLiteral("check-") + name);
    QVERIFY(writeFile(file, data));
    MetaSong song;
    QVERIFY2(song.importFile(file), qPrintable(song.errorString()));
    QCOMPARE(infoOf(song).artist, QStringLiteral("Rossi"));
    // reason starts as "not set" so that the comparison proves checkTag writes it, empty for a
    // sound tag. A null pointer must be accepted too.
    QString reason = QStringLiteral("not set");
    QCOMPARE(song.checkTag(&reason), fault.isEmpty());
    QCOMPARE(reason, fault);
    QCOMPARE(song.checkTag(nullptr), fault.isEmpty());
}

// Sixteen ways for each of the three formats, plus one ID3 v2.2 row: 49 rows. reason holds words
// the refusal must contain.
void TestMetaSong::refusedSaveChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("reason"); // words the refusal holds

    const QString imported = QStringLiteral("has been changed on disk since it was imported");
    const QString gone = QStringLiteral("has been moved or removed since it was imported");
    const QString attributes = QStringLiteral("its folder is append-only or immutable");
    for (const char *name : {"song.pq3", "song.mid", "song.mp3"}) {
        const QString song = QString::fromLatin1(name);
        const auto row = [&](const char *way, const QString &reason) {
            QTest::addRow("%s, %s", name, way) << song << QString::fromLatin1(way) << reason;
        };
        row("nothing imported", "no song has been imported");
        // The value chosen is one past each format's limit.
        row("value out of range", song.endsWith(QLatin1String("pq3")) ? "bpm: a PQ3 song holds a tempo from 0 to 65535"
                                  : song.endsWith(QLatin1String("mid")) ? "length: a MIDI song holds a length from 0 to 2147483647 seconds"
                                                                        : "length: an MP3 song holds a length from 0 to 2147483 seconds");
        row("edited since the import", imported);
        row("replaced since the import", imported);
        row("removed since the import", gone);
        row("moved away since the import", gone);
        row("hard link", "it has 2 hard links");
        row("over a FIFO", "it is not a regular file");
        row("over a folder", "it is not a regular file");
        row("folder locked", "in use by savesong hold");
        row("read-only folder", "no new file can be made beside it");
        row("immutable folder", attributes);
        row("append-only folder", attributes);
        row("append-only immutable song", "cannot save");
        row("sticky folder, another owner's song", "cannot save");
        row("full disk", "cannot save");
    }
    QTest::newRow("song.mp3, ID3 2.2 tag") << "song.mp3" << "ID3 2.2 tag" << "its ID3 tag is of a kind this library does not write";
}

// However a save is refused, the song and its folder stay exactly as they
// were: bytes, mode, attributes, times, inode, links, and no file left
// beside the song.
void TestMetaSong::refusedSaveChangesNothing()
{
    // Each row sets up one way a save is refused. It then compares a full snapshot of the folder
    // taken before the save with one taken after.
    QFETCH(QString, name);
    QFETCH(QString, way);
    QFETCH(QString, reason);

    // The folder is named after the data tag, with blanks turned into dashes and commas removed.
    const QString folder = path(QStringLiteral("refused-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char(',')));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QLatin1Char('/') + name;
    QString target = file;
    // The v2.2 row uses the data file; every other row uses a generated song.
    const QByteArray data = way == QLatin1String("ID3 2.2 tag") ? readFile(QStringLiteral(TESTS_DATA_DIR "/mp3/v22.mp3"))
                                                               : songFor(name, "Vecchio");
    QVERIFY(writeFile(file, data));
    // Attributes and modes are taken back whatever happens, or the folder
    // could not be removed.
    const auto restore = qScopeGuard([&] {
        // Undoes immutable and append-only attributes and gives the folder 0755 again, even when
        // the test fails or skips, so the temporary folder can still be removed.
        if (way.contains(QLatin1String("immutable")) || way.contains(QLatin1String("append-only"))) {
            chattr(folder, "-ia");
            chattr(file, "-ia");
        }
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    });

    // Done by another user (root is refused nothing chmod can refuse), or
    // under a file size limit: the save runs in the helper.
    const bool helper = way == QLatin1String("full disk") || way.startsWith(QLatin1String("sticky"))
        || (way == QLatin1String("read-only folder") && isRoot());
    // The helper handles the full disk (it needs a size limit), the sticky folder and, as root,
    // the read-only folder, since root passes the permission checks that these rows rely on.
    // Attribute rows and the sticky row need root themselves.
    const bool needsRoot = way.contains(QLatin1String("immutable")) || way.contains(QLatin1String("append-only"))
        || way.startsWith(QLatin1String("sticky"));
    if (needsRoot && !isRoot())
        QSKIP("needs root to set file attributes or make a file of another owner");
    // The helper runs as nobody, so folder and song are handed over. In the sticky row root keeps
    // them, and the helper is a stranger there.
    if (helper && isRoot() && !way.startsWith(QLatin1String("sticky")))
        QVERIFY(chown(folder, "nobody") && chown(file, "nobody"));
    if (way == QLatin1String("hard link"))
        QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".link").constData()) == 0);

    LogCapture quiet;
    MetaSong song;
    // In helper rows the helper imports in its own process. "nothing imported" leaves this song
    // empty.
    if (!helper && way != QLatin1String("nothing imported"))
        QVERIFY(retitle(song, file, QStringLiteral("Nuovo")));
    if (way == QLatin1String("value out of range")) {
        SongInfo info = infoOf(song);
        setFields(info, name.endsWith(QLatin1String("pq3")) ? "bpm=65536" : name.endsWith(QLatin1String("mid")) ? "length=-1" : "length=2147484");
        song.setSongInfo(info, true);
    }

    // Read-only for its owner, so that a save that makes it writable shows.
    const QByteArray fileName = QFile::encodeName(file);
    // The song is 0444 in every row but sticky, so a refused save that makes it writable shows in
    // the snapshot.
    if (!way.startsWith(QLatin1String("sticky")))
        QVERIFY(::chmod(fileName.constData(), 0444) == 0);
    LockHolder holder;
    if (way == QLatin1String("edited since the import")) {
        // The song is briefly made writable so the other program's edit can land in place, then it
        // is read-only again.
        QVERIFY(::chmod(fileName.constData(), 0644) == 0);
        changeFile(file, QStringLiteral("edited"), songFor(name, "Loro"));
        QVERIFY(::chmod(fileName.constData(), 0444) == 0);
    } else if (way == QLatin1String("replaced since the import")) {
        changeFile(file, QStringLiteral("replaced"), songFor(name, "Loro"));
    } else if (way == QLatin1String("removed since the import")) {
        QVERIFY(QFile::remove(file));
    } else if (way == QLatin1String("moved away since the import")) {
        changeFile(file, QStringLiteral("moved away"), QByteArray());
    } else if (way == QLatin1String("over a FIFO")) {
        // The target becomes a FIFO or a folder beside the song, and the save goes there.
        target = folder + QStringLiteral("/pipe-") + name;
        QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0644) == 0);
    } else if (way == QLatin1String("over a folder")) {
        target = folder + QStringLiteral("/folder-") + name;
        QVERIFY(QDir().mkpath(target));
    } else if (way == QLatin1String("folder locked")) {
        QVERIFY2(holder.start(helperPath(), {QStringLiteral("hold"), folder}), qPrintable(holder.errors()));
    } else if (way == QLatin1String("read-only folder")) {
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    } else if (way == QLatin1String("immutable folder") || way == QLatin1String("append-only folder")) {
        // The attribute goes on the folder, so nothing in it can be created or renamed. The row is
        // skipped where the file system lacks the attribute.
        if (!chattr(folder, way.startsWith(QLatin1String("immutable")) ? "+i" : "+a"))
            QSKIP("this file system has no such attribute");
    } else if (way == QLatin1String("append-only immutable song")) {
        // The swap cannot move an append-only song: refused only once the
        // immutable attribute has been taken away for it.
        if (!chattr(file, "+a") || !chattr(file, "+i"))
            QSKIP("this file system has no such attribute");
    } else if (way.startsWith(QLatin1String("sticky"))) {
        // Anyone may write the song, but only its owner replace it.
        QVERIFY(::chmod(fileName.constData(), 0666) == 0);
        // The sticky bit on a folder open to all: nobody can write the 0666 song in place but
        // cannot rename or remove the song root owns.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 01777) == 0);
    }

    // The snapshot holds modes, attributes, times, inodes, links and checksums of every entry.
    const QStringList before = folderState(folder);
    QString said;
    if (helper) {
        // A limit of 10 bytes makes the helper's write fail almost at once.
        const QByteArray limit = way == QLatin1String("full disk") ? QByteArray("10") : QByteArray();
        QCOMPARE(runHelper({QStringLiteral("save"), file, QStringLiteral("Nuovo")}, limit, &said), 1);
    } else {
        QVERIFY(!song.saveToFile(target));
        said = song.errorString();
    }
    // Nothing in the folder may differ, whatever refused the save.
    QCOMPARE(folderState(folder), before);
    QVERIFY2(said.contains(reason), qPrintable(said));
    if (way == QLatin1String("folder locked"))
        QVERIFY(holder.release());
}

// Generates a main() that runs the suite without a GUI application object.
QTEST_GUILESS_MAIN(TestMetaSong)
#include "tst_metasong.moc"
