/*
 * Keeps the journals of runs in runsFolder, named by run id. A .journal file holds a JSON head
 * line followed by one tab-separated line per file; a .lock file is held while the run works;
 * .done, .settled and .undone marks are written afterwards. begin takes the lock and writes the
 * whole journal durably before any move. finish syncs the folders, writes .done, then drops and
 * removes the lock. load reads the head and lines and derives the state from the lock and the
 * marks, where a later kind of mark overrides an earlier one. pruneJournals removes old or
 * orphaned runs and folder lock files nobody holds.
 */
#include "journal.h"

#include "names.h"

#include "song/folderlock.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Rename {

namespace {

// The head version for journals whose folders all stay where they are.
constexpr int kVersion = 2;
// Journals with moves into another folder: a program that knows only
// version 2 would take their final names for names in the first folder.
constexpr int kVersionCrossing = 3;
// Ended runs created more than this many whole days ago (by daysTo) are removed by pruneJournals.
constexpr int kKeepDays = 30;
// For each first folder, only this many newest ended runs are kept.
constexpr int kKeepPerFolder = 50;

// The file of run id with the given suffix, inside runsFolder.
QString pathOf(const QString &id, const char *suffix)
{
    return Journal::runsFolder() + QLatin1Char('/') + id + QLatin1String(suffix);
}

// Names go into the journal as their bytes, with only what would break a
// line escaped, so that a file costs little more than its two names.
void appendEscaped(QByteArray &out, const QString &name)
{
    // Most names are printable ASCII without '%': their bytes as they are,
    // with no encoding on the way.
    const qsizetype start = out.size();
    // Fast path: one byte per QChar written straight into the grown array; any character below
    // 0x20, at or above 0x7F, or '%' truncates back and takes the slow path.
    out.resize(start + name.size());
    char *to = out.data() + start;
    bool plain = true;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u < 0x20 || u >= 0x7F || u == '%') {
            plain = false;
            break;
        }
        *to++ = char(u);
    }
    if (plain)
        return;
    out.truncate(start);
    static const char hex[] = "0123456789ABCDEF";
    // Slow path over the encoded bytes: control bytes, 0x7F and '%' become %XX, so a tab gives
    // "%09" and '%' gives "%25"; bytes at or above 0x80 go through as they are. Tabs and newlines
    // never stay raw, so fields and lines remain unambiguous.
    for (const char c : Names::encode(name)) {
        const uchar u = uchar(c);
        if (u < 0x20 || u == 0x7F || c == '%') {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
}

// A tab and QByteArray::number(value, 36), in one append and with no
// string of its own per number.
void appendField(QByteArray &out, qint64 value)
{
    // Negative values are left to Qt, as the comment says, and read back with toLongLong.
    if (value < 0) { // as Qt writes it, whatever that is
        out += '\t';
        out += QByteArray::number(value, 36);
        return;
    }
    // 16 characters hold the tab plus the 13 base-36 digits that qint64's largest value needs.
    // Example: 100 = 2·36 + 28 gives "\t2s".
    char digits[16];
    int at = sizeof digits;
    quint64 rest = quint64(value);
    do {
        const int digit = int(rest % 36);
        digits[--at] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
        rest /= 36;
    } while (rest);
    digits[--at] = '\t';
    out.append(digits + at, int(sizeof digits) - at);
}

void appendField(QByteArray &out, quint64 value)
{
    // Values above qint64's range go through Qt; the others share the signed path and its digits.
    if (value > quint64(std::numeric_limits<qint64>::max())) {
        out += '\t';
        out += QByteArray::number(value, 36);
    } else {
        appendField(out, qint64(value));
    }
}

// Six fields in the order load reads them: original, final, temporary (possibly empty), then
// inode, size and modification time in base 36.
void appendFileLine(QByteArray &out, const PlannedFile &file)
{
    appendEscaped(out, file.original);
    out += '\t';
    appendEscaped(out, file.final);
    out += '\t';
    appendEscaped(out, file.temporary);
    appendField(out, file.inode);
    appendField(out, file.size);
    appendField(out, file.modifiedNs);
    out += '\n';
}

QString unescaped(const QByteArray &field)
{
    return Names::decode(QByteArray::fromPercentEncoding(field));
}

// A name within one folder: no path, no way up.
bool plainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString kindName(Journal::Kind kind)
{
    return kind == Journal::Undo ? QStringLiteral("undo")
        : kind == Journal::Recovery ? QStringLiteral("recovery")
                                    : QStringLiteral("rename");
}

bool syncFd(int fd)
{
    // EINVAL and EROFS count as synced, for files that cannot be synced at all.
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

bool syncFolder(const QString &path)
{
    // Makes the folder's entries durable; callers ignore a failure.
    Names::Folder folder;
    return folder.open(path) && folder.sync();
}

// A file written whole beside its path, flushed, and only then put under
// its name, replacing nothing that is not a mark of ours. Written in
// pieces, so that a large journal is never held whole.
class DurableFile
{
public:
    // Data goes to target + ".partial" and reaches the target's name only in commit.
    explicit DurableFile(const QString &path) : m_target(Names::encode(path)), m_partial(m_target + ".partial") {}
    // A file never committed still has its descriptor, so its partial copy is removed; after
    // commit the descriptor is -1 and nothing is unlinked.
    ~DurableFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_partial.constData());
        }
    }

    bool open(QString *error)
    {
        // O_TRUNC clears a partial file left over from before; O_NOFOLLOW refuses a symlink at
        // that name.
        m_fd = ::open(m_partial.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            *error = Names::systemError(errno);
        return m_fd >= 0;
    }

    bool write(const QByteArray &bytes, QString *error)
    {
        const int failed = SongFile::writeAll(m_fd, bytes);
        if (failed != 0)
            *error = Names::systemError(failed);
        return failed == 0;
    }

    bool commit(bool replace, QString *error)
    {
        // The data is flushed before the rename, so the name never reaches unflushed bytes. When
        // the flush fails the descriptor stays open, and the destructor closes it and removes the
        // partial file.
        if (!syncFd(m_fd)) {
            *error = Names::systemError(errno);
            return false;
        }
        ::close(m_fd);
        m_fd = -1;
        // With replace false, moveNoReplace fails when the target exists; begin commits that way,
        // so an existing journal is never overwritten.
        const int moved = replace ? (::rename(m_partial.constData(), m_target.constData()) == 0 ? 0 : errno)
                                  : SongFile::moveNoReplace(AT_FDCWD, m_partial, AT_FDCWD, m_target);
        if (moved != 0) {
            *error = Names::systemError(moved);
            ::unlink(m_partial.constData());
            return false;
        }
        // Syncs the runs folder, so that the rename itself lasts.
        syncFolder(Journal::runsFolder());
        return true;
    }

private:
    QByteArray m_target;
    QByteArray m_partial;
    int m_fd = -1;
};

// Opens, writes and commits in one go; each step runs only after the one before succeeds.
bool writeDurably(const QString &path, const QByteArray &bytes, bool replace, QString *error)
{
    DurableFile file(path);
    return file.open(error) && file.write(bytes, error) && file.commit(replace, error);
}

// The files of a folder that go into the journal.
int movesOf(const JournalFolder &folder)
{
    // With a plan, only the files that move are counted; this matches the lines beginJournal
    // writes, so the head's "files" equals the lines of the folder.
    if (!folder.plan)
        return int(folder.files.size());
    return int(std::count_if(folder.plan->cbegin(), folder.plan->cend(), [](const PlannedFile &file) { return file.moves(); }));
}

QByteArray readAll(const QString &path, bool firstLineOnly, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    if (!*ok)
        return QByteArray();
    // A header-only read takes just the first line, up to 2^28 bytes.
    return firstLineOnly ? file.readLine(qint64(1) << 28) : file.readAll();
}

bool lockHeldElsewhere(const QString &id)
{
    const int fd = ::open(Names::encode(pathOf(id, ".lock")).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A shared non-blocking flock fails with EWOULDBLOCK while any open file description holds the
    // exclusive lock, including one in this process; a missing lock file counts as not held.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace

const char *runStateName(RunState state)
{
    switch (state) {
    case RunState::Running:
        return "running";
    case RunState::Interrupted:
        return "interrupted";
    case RunState::Finished:
        return "finished";
    case RunState::Completed:
        return "completed";
    case RunState::Restored:
        return "restored";
    case RunState::Undone:
        return "undone";
    case RunState::PartlyUndone:
        return "partly undone";
    }
    // Reached only for a value outside the enum's cases.
    return "interrupted";
}

QString Journal::runsFolder()
{
    const QString state = FolderLock::stateFolder();
    // Empty when FolderLock::stateFolder is empty; callers check for that before using it.
    return state.isEmpty() ? QString() : state + QStringLiteral("/runs");
}

bool Journal::validId(const QString &id)
{
    // 1 to 64 characters, starting with a letter or digit, then letters, digits, dots and hyphens;
    // this shuts out slashes and a leading dot, and the ids begin makes fit it.
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z.-]{0,63}$"));
    return pattern.match(id).hasMatch();
}

QStringList Journal::ids()
{
    if (runsFolder().isEmpty())
        return {};
    // Sorted by name; since ids start with their creation time, this is oldest first.
    QStringList names = QDir(runsFolder()).entryList({QStringLiteral("*.journal")}, QDir::Files, QDir::Name);
    for (QString &name : names)
        name.chop(8);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString &id) { return !validId(id); }),
                names.end());
    return names;
}

Journal::Lock &Journal::Lock::operator=(const Lock &other)
{
    // Only this Lock's descriptor is released; the other's is not copied, so a descriptor is never
    // shared between two Locks.
    if (this != &other)
        release();
    return *this;
}

Journal::Lock::~Lock()
{
    release();
}

void Journal::Lock::release()
{
    if (fd >= 0) {
        ::close(fd);
        // Set to -1, so a second release does nothing.
        fd = -1;
    }
}

void Journal::release()
{
    m_lock.release();
}

int Journal::plannedMoves() const
{
    int count = 0;
    for (const JournalFolder &folder : folders)
        count += qMax(folder.count, int(folder.files.size()));
    return count;
}

bool Journal::covers(quint64 device, quint64 inode) const
{
    // A run covers its scope, each of its folders, and the target of each folder that crosses.
    if (scopeDevice == device && scopeInode == inode)
        return true;
    return std::any_of(folders.cbegin(), folders.cend(), [&](const JournalFolder &folder) {
        return (folder.device == device && folder.inode == inode)
            || (folder.crosses() && folder.targetDevice == device && folder.targetInode == inode);
    });
}

bool Journal::begin(QString *error)
{
    if (!beginJournal(error)) {
        // The id is cleared on failure, so journalId() stays empty for a run that never began.
        id.clear();
        return false;
    }
    state = RunState::Running;
    return true;
}

bool Journal::beginJournal(QString *error)
{
    if (runsFolder().isEmpty()) {
        *error = QStringLiteral("there is no folder for the journals (neither XDG_STATE_HOME nor HOME is set)");
        return false;
    }
    if (!QDir().mkpath(runsFolder())) {
        *error = QStringLiteral("cannot make the folder %1").arg(runsFolder());
        return false;
    }
    created = QDateTime::currentDateTimeUtc();
    // The id sorts by time; the lock is taken before the journal exists, so
    // that nobody can take the run for an interrupted one.
    for (int attempt = 0; attempt < 100 && m_lock.fd < 0; ++attempt) {
        id = created.toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz")) + QLatin1Char('-')
            + QString::number(QRandomGenerator::global()->bounded(100000000u));
        const int fd = ::open(Names::encode(pathOf(id, ".lock")).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            *error = Names::systemError(errno);
            return false;
        }
        // The lock is held from before the journal exists, so lockHeldElsewhere reports the run as
        // running for as long as this process works on it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            *error = Names::systemError(errno);
            ::close(fd);
            return false;
        }
        m_lock.fd = fd;
    }
    if (m_lock.fd < 0) {
        *error = QStringLiteral("no free run id");
        return false;
    }

    QJsonArray folderList;
    bool crossing = false;
    for (const JournalFolder &folder : std::as_const(folders)) {
        // Paths are stored as base64 of their encoded bytes, so any name survives the JSON.
        QJsonObject object {{QStringLiteral("path"), QString::fromLatin1(Names::encode(folder.path).toBase64())},
                            {QStringLiteral("device"), QString::number(folder.device)},
                            {QStringLiteral("inode"), QString::number(folder.inode)},
                            {QStringLiteral("files"), movesOf(folder)}};
        if (folder.crosses()) {
            crossing = true;
            object.insert(QStringLiteral("target"), QString::fromLatin1(Names::encode(folder.targetPath).toBase64()));
            object.insert(QStringLiteral("target_device"), QString::number(folder.targetDevice));
            object.insert(QStringLiteral("target_inode"), QString::number(folder.targetInode));
        }
        folderList.append(object);
    }
    // Version 3 only when some folder crosses, so a reader that knows only version 2 rejects such
    // a journal.
    const QJsonObject head {{QStringLiteral("version"), crossing ? kVersionCrossing : kVersion},
                            {QStringLiteral("kind"), kindName(kind)},
                            {QStringLiteral("id"), id},
                            {QStringLiteral("settles"), settles},
                            {QStringLiteral("scope"), QString::fromLatin1(Names::encode(scope).toBase64())},
                            {QStringLiteral("recursive"), recursive},
                            {QStringLiteral("scope_device"), QString::number(scopeDevice)},
                            {QStringLiteral("scope_inode"), QString::number(scopeInode)},
                            {QStringLiteral("created"), created.toString(Qt::ISODateWithMs)},
                            {QStringLiteral("folders"), folderList}};
    // The lines go out in pieces of about this size.
    constexpr int kPiece = 1 << 16;
    // bytes starts with the head line; file lines are appended and written out whenever 64 KiB
    // have gathered.
    QByteArray bytes = QJsonDocument(head).toJson(QJsonDocument::Compact);
    bytes += '\n';
    bytes.reserve(kPiece + 4096);
    DurableFile file(pathOf(id, ".journal"));
    bool ok = file.open(error);
    // After a failed write ok is false, and every later line is skipped.
    const auto add = [&](const PlannedFile &planned) {
        appendFileLine(bytes, planned);
        if (bytes.size() >= kPiece) {
            ok = file.write(bytes, error);
            bytes.resize(0);
        }
    };
    for (const JournalFolder &folder : std::as_const(folders)) {
        if (!ok)
            break;
        if (folder.plan) {
            for (const PlannedFile &planned : *folder.plan) {
                if (planned.moves() && ok)
                    add(planned);
            }
        } else {
            for (const PlannedFile &planned : folder.files) {
                if (ok)
                    add(planned);
            }
        }
    }
    // The rest is written and committed without replace. On failure the lock is dropped and its
    // file removed, and the DurableFile's destructor removes the partial journal.
    if (!ok || !file.write(bytes, error) || !file.commit(false, error)) {
        release();
        ::unlink(Names::encode(pathOf(id, ".lock")).constData());
        return false;
    }
    return true;
}

bool Journal::finish(int madeMoves, QString *error)
{
    for (const JournalFolder &folder : std::as_const(folders)) {
        // Each source folder and crossing target is synced, so the renames are durable before
        // .done says the run ended.
        syncFolder(folder.path);
        if (folder.crosses())
            syncFolder(folder.targetPath);
    }
    made = madeMoves;
    const QJsonObject mark {{QStringLiteral("made"), made}};
    // When .done cannot be written the lock stays held; once it is released without .done, load
    // reads the run as interrupted.
    if (!writeDurably(pathOf(id, ".done"), QJsonDocument(mark).toJson(QJsonDocument::Compact), true, error))
        return false;
    state = RunState::Finished;
    release();
    ::unlink(Names::encode(pathOf(id, ".lock")).constData());
    return true;
}

bool Journal::markSettled(const QString &byId, bool completed, int found, QString *error)
{
    const QJsonObject mark {{QStringLiteral("by"), byId},
                            {QStringLiteral("as"), completed ? QStringLiteral("completed") : QStringLiteral("restored")},
                            {QStringLiteral("found"), found}};
    // The mark is written in this run's own files; byId names the settling run, and found becomes
    // made.
    if (!writeDurably(pathOf(id, ".settled"), QJsonDocument(mark).toJson(QJsonDocument::Compact), true, error))
        return false;
    state = completed ? RunState::Completed : RunState::Restored;
    settledBy = byId;
    made = found;
    ::unlink(Names::encode(pathOf(id, ".lock")).constData());
    return true;
}

bool Journal::markUndone(const QString &byId, const QSet<quint64> &files, QString *error)
{
    QJsonArray list;
    // Inodes are sorted and written in base 36, matching what load parses back.
    QList<quint64> sortedFiles(files.cbegin(), files.cend());
    std::sort(sortedFiles.begin(), sortedFiles.end());
    for (quint64 file : std::as_const(sortedFiles))
        list.append(QString::number(file, 36));
    const QJsonObject mark {{QStringLiteral("by"), byId}, {QStringLiteral("restored"), list}};
    if (!writeDurably(pathOf(id, ".undone"), QJsonDocument(mark).toJson(QJsonDocument::Compact), true, error))
        return false;
    restored = files;
    settledBy = byId;
    // Undone once the restored count reaches plannedMoves, otherwise partly undone.
    state = restored.size() >= plannedMoves() ? RunState::Undone : RunState::PartlyUndone;
    return true;
}

bool Journal::load(const QString &runId, Journal *journal, QString *error, bool headerOnly)
{
    bool ok = false;
    // An invalid id is never read from disk; it is reported as no run.
    const QByteArray bytes = validId(runId) ? readAll(pathOf(runId, ".journal"), headerOnly, &ok) : QByteArray();
    if (!ok) {
        *error = QStringLiteral("no run %1").arg(runId);
        return false;
    }
    const auto damaged = [&] {
        *error = QStringLiteral("the journal of run %1 cannot be read").arg(runId);
        return false;
    };
    // Even a header-only read keeps the newline that readLine returns, so the head must end with
    // one.
    const int firstEnd = bytes.indexOf('\n');
    if (firstEnd < 0)
        return damaged();
    const QJsonObject head = QJsonDocument::fromJson(bytes.left(firstEnd)).object();
    const int version = head.value(QStringLiteral("version")).toInt();
    if (version != kVersion && version != kVersionCrossing)
        return damaged();
    Journal loaded;
    // The file's name is the run's id; a journal that claims another is not
    // trusted to say anything else.
    loaded.id = head.value(QStringLiteral("id")).toString();
    if (loaded.id != runId)
        return damaged();
    const QString kind = head.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("undo"))
        loaded.kind = Undo;
    else if (kind == QLatin1String("recovery"))
        loaded.kind = Recovery;
    else if (kind == QLatin1String("rename"))
        loaded.kind = Rename;
    else
        return damaged();
    loaded.settles = head.value(QStringLiteral("settles")).toString();
    if (!loaded.settles.isEmpty() && !validId(loaded.settles))
        return damaged();
    loaded.scope = Names::decode(QByteArray::fromBase64(head.value(QStringLiteral("scope")).toString().toLatin1()));
    loaded.recursive = head.value(QStringLiteral("recursive")).toBool();
    loaded.scopeDevice = head.value(QStringLiteral("scope_device")).toString().toULongLong();
    loaded.scopeInode = head.value(QStringLiteral("scope_inode")).toString().toULongLong();
    loaded.created = QDateTime::fromString(head.value(QStringLiteral("created")).toString(), Qt::ISODateWithMs);
    QVector<int> counts;
    for (const QJsonValue &value : head.value(QStringLiteral("folders")).toArray()) {
        const QJsonObject object = value.toObject();
        JournalFolder folder;
        folder.path = Names::decode(QByteArray::fromBase64(object.value(QStringLiteral("path")).toString().toLatin1()));
        folder.device = object.value(QStringLiteral("device")).toString().toULongLong();
        folder.inode = object.value(QStringLiteral("inode")).toString().toULongLong();
        // A missing or non-numeric "files" reads as -1, which makes the journal damaged.
        const int count = object.value(QStringLiteral("files")).toInt(-1);
        if (!QDir::isAbsolutePath(folder.path) || count < 0)
            return damaged();
        // A target is honoured only in version 3, and must be absolute like the folder's own path.
        if (version == kVersionCrossing && object.contains(QStringLiteral("target"))) {
            folder.targetPath = Names::decode(QByteArray::fromBase64(object.value(QStringLiteral("target")).toString().toLatin1()));
            folder.targetDevice = object.value(QStringLiteral("target_device")).toString().toULongLong();
            folder.targetInode = object.value(QStringLiteral("target_inode")).toString().toULongLong();
            if (!QDir::isAbsolutePath(folder.targetPath))
                return damaged();
        }
        counts.append(count);
        folder.count = count;
        loaded.folders.append(folder);
    }
    if (!headerOnly) {
        int at = firstEnd + 1;
        for (int f = 0; f < loaded.folders.size(); ++f) {
            QVector<PlannedFile> &files = loaded.folders[f].files;
            // The reservation is capped by the file's size, so a huge count in a damaged head
            // cannot reserve much memory.
            files.reserve(qMin(counts.at(f), int(bytes.size() / 12 + 1)));
            for (int i = 0; i < counts.at(f); ++i) {
                const int end = bytes.indexOf('\n', at);
                if (end < 0)
                    return damaged();
                const QList<QByteArray> fields = bytes.mid(at, end - at).split('\t');
                at = end + 1;
                // Exactly six fields, as appendFileLine writes them.
                if (fields.size() != 6)
                    return damaged();
                PlannedFile file;
                file.original = unescaped(fields.at(0));
                file.final = unescaped(fields.at(1));
                file.temporary = unescaped(fields.at(2));
                bool okInode = false, okSize = false, okTime = false;
                // The numbers are base 36, as appendField writes them.
                file.inode = fields.at(3).toULongLong(&okInode, 36);
                file.size = fields.at(4).toLongLong(&okSize, 36);
                file.modifiedNs = fields.at(5).toLongLong(&okTime, 36);
                // A damaged journal must never move a song out of its folder.
                if (!okInode || !okSize || !okTime || !plainName(file.original) || !plainName(file.final)
                    || (!file.temporary.isEmpty() && !plainName(file.temporary)))
                    return damaged();
                files.append(file);
            }
        }
        // Bytes left over after the counted lines make the journal damaged.
        if (at != bytes.size())
            return damaged();
    }

    // The marks, newest meaning last.
    loaded.state = lockHeldElsewhere(runId) ? RunState::Running : RunState::Interrupted;
    bool present = false;
    // A mark that is present but not JSON gives an empty object, so its numbers read as 0.
    const QJsonObject done = QJsonDocument::fromJson(readAll(pathOf(runId, ".done"), false, &present)).object();
    if (present) {
        loaded.state = RunState::Finished;
        loaded.made = done.value(QStringLiteral("made")).toInt();
    }
    const QJsonObject settled = QJsonDocument::fromJson(readAll(pathOf(runId, ".settled"), false, &present)).object();
    if (present) {
        loaded.state = settled.value(QStringLiteral("as")).toString() == QLatin1String("completed")
            ? RunState::Completed
            : RunState::Restored;
        loaded.made = settled.value(QStringLiteral("found")).toInt();
        loaded.settledBy = settled.value(QStringLiteral("by")).toString();
    }
    const QJsonObject undone = QJsonDocument::fromJson(readAll(pathOf(runId, ".undone"), false, &present)).object();
    if (present) {
        for (const QJsonValue &value : undone.value(QStringLiteral("restored")).toArray())
            loaded.restored.insert(value.toString().toULongLong(nullptr, 36));
        loaded.settledBy = undone.value(QStringLiteral("by")).toString();
        // The planned total comes from the head's counts, so it holds after a header-only load
        // too.
        int planned = 0;
        for (int count : std::as_const(counts))
            planned += count;
        loaded.state = loaded.restored.size() >= planned ? RunState::Undone : RunState::PartlyUndone;
    }
    *journal = loaded;
    return true;
}

// Only headers are loaded. Running and interrupted runs are kept, and older ones are removed by
// age, when every folder of theirs is gone, or beyond the newest 50 for their first folder.
// Returns how many runs were removed.
int pruneJournals()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QHash<QString, QStringList> byFolder; // newest last
    QVector<Journal> settledRuns;
    int removed = 0;
    const auto remove = [&removed](const QString &id) {
        for (const char *suffix : {".journal", ".done", ".settled", ".undone", ".lock"})
            QFile::remove(pathOf(id, suffix));
        ++removed;
    };
    for (const QString &id : Journal::ids()) {
        Journal run;
        QString error;
        if (!Journal::load(id, &run, &error, true))
            continue;
        if (run.state == RunState::Running || run.state == RunState::Interrupted)
            continue; // may still be settled
        if (run.created.isValid() && run.created.daysTo(now) > kKeepDays) {
            remove(id);
            continue;
        }
        bool gone = !run.folders.isEmpty();
        for (const JournalFolder &folder : std::as_const(run.folders)) {
            Names::Folder open;
            // A folder that opens, or fails for any reason but ENOENT, keeps the run.
            if (open.open(folder.path) || open.error() != ENOENT)
                gone = false;
        }
        if (gone) {
            remove(id);
            continue;
        }
        // Runs are grouped by the device and inode of their first folder; a run with no folders
        // falls in the empty key.
        const QString key = run.folders.isEmpty() ? QString()
                                                  : QString::number(run.folders.first().device) + QLatin1Char(':')
                + QString::number(run.folders.first().inode);
        byFolder[key].append(id);
    }
    for (const QStringList &ids : std::as_const(byFolder)) {
        // Ids are oldest first, so with 53 in one group the first 3 are removed.
        for (int i = 0; i + kKeepPerFolder < ids.size(); ++i)
            remove(ids.at(i));
    }
    // The lock files of folders nobody works in: taken before they go, so
    // that a program opening one meanwhile sees it gone and makes another.
    static const QRegularExpression folderLock(QStringLiteral("^[0-9]+-[0-9]+\\.lock$"));
    for (const QString &name : QDir(Journal::runsFolder()).entryList({QStringLiteral("*-*.lock")}, QDir::Files)) {
        // Only names of digits, a hyphen, digits and ".lock" match; run lock files carry the
        // time's letter and dots, so they never match.
        if (!folderLock.match(name).hasMatch())
            continue;
        const QByteArray path = Names::encode(Journal::runsFolder() + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // Unlinked only while this process holds the exclusive lock; a lock someone else holds
        // makes flock fail, and that file stays.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
    return removed;
}

} // namespace Rename
