/*
 * Keeps a durable journal of each rename run in a per-user state folder, and settles interrupted
 * or finished runs by moving files back to their original names or on to their planned ones. Names
 * travel as raw bytes through decodeName and encodeName, so names that are not UTF-8 survive, and
 * every move goes through renameNoReplace, so no existing entry is overwritten. begin writes the
 * plan before any move, finish and markUndone add sibling mark files, and load reads all three
 * back into a run and its state. settleRun finds each file by device and inode and hands the moves
 * to performMoves, which orders chains and breaks cycles.
 */
#include "renamejournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <linux/fs.h>
#endif
#endif

// ---------------------------------------------------------------------------
// File names as bytes. Names that are not valid UTF-8 (written by other
// systems) cannot go through QFile, which would lose their bytes: every
// operation here works on the bytes, and each byte that is not part of valid
// UTF-8 travels in the QString as a lone surrogate U+DC80..U+DCFF.

QString decodeName(const QByteArray &bytes)
{
    // Fast path: when Qt's own decoding turns back into exactly the same bytes, that string is
    // used; only otherwise is the name decoded by hand below.
    const QString plain = QFile::decodeName(bytes);
    if (QFile::encodeName(plain) == bytes)
        return plain;
    QString name;
    name.reserve(bytes.size());
    const int n = int(bytes.size());
    int i = 0;
    while (i < n) {
        const quint8 c = quint8(bytes.at(i));
        // extra is the count of continuation bytes the lead byte announces: 0 for ASCII, 1 to 3
        // for the 110, 1110 and 11110 patterns, and -1 for a stray continuation byte or 0xF8 and
        // above, which are always escaped.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        uint point = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        // The sequence must fit in what is left of the bytes; the loop then checks that each
        // continuation byte has the 10xxxxxx form.
        bool valid = extra >= 0 && i + extra < n;
        for (int k = 1; valid && k <= extra; ++k) {
            const quint8 next = quint8(bytes.at(i + k));
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        static const uint smallest[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, surrogate code points and anything above U+10FFFF. Example: C0
        // 80 decodes to 0 with one continuation byte, below the smallest 0x80, so C0 is escaped
        // alone and 80 is escaped next. When extra is -1, valid is already false and smallest is
        // never indexed.
        valid = valid && point >= smallest[extra] && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
        if (!valid) {
            // Only bytes 0x80 to 0xFF get here, since ASCII always decodes, so the escape lands in
            // U+DC80..U+DCFF. Example: E9 followed by "A" fails as a three-byte sequence, becomes
            // U+DCE9, and "A" is decoded on the next turn.
            name.append(QChar(ushort(0xDC00 + c)));
            ++i;
            continue;
        }
        // Code points beyond U+FFFF need a surrogate pair in a QString.
        if (point >= 0x10000) {
            name.append(QChar::highSurrogate(point));
            name.append(QChar::lowSurrogate(point));
        } else {
            name.append(QChar(ushort(point)));
        }
        i += extra + 1;
    }
    return name;
}

QByteArray encodeName(const QString &name)
{
    // A low surrogate in the escape range that directly follows a high surrogate is half of a real
    // character, not an escaped byte; without any lone one, Qt's encoding gives the same bytes.
    bool escaped = false;
    for (int i = 0; i < name.size() && !escaped; ++i) {
        const ushort u = name.at(i).unicode();
        const bool paired = i > 0 && name.at(i - 1).isHighSurrogate();
        escaped = u >= 0xDC80 && u <= 0xDCFF && !paired;
    }
    if (!escaped)
        return QFile::encodeName(name);
    QByteArray bytes;
    bytes.reserve(name.size() * 3);
    int from = 0;
    // The loop runs one step past the end so that the last stretch of text is flushed. Each lone
    // escape flushes the text before it as UTF-8 and then adds its byte: U+DCE9 becomes 0xE9.
    for (int i = 0; i <= name.size(); ++i) {
        const bool end = i == name.size();
        const ushort u = end ? 0 : name.at(i).unicode();
        const bool lone = !end && u >= 0xDC80 && u <= 0xDCFF && !(i > 0 && name.at(i - 1).isHighSurrogate());
        if (end || lone) {
            bytes += name.mid(from, i - from).toUtf8();
            if (lone)
                bytes += char(u - 0xDC00);
            from = i + 1;
        }
    }
    return bytes;
}

QString systemError(int error)
{
    // Turns an errno value, as returned by renameNoReplace, into the system's message text.
    return QString::fromLocal8Bit(std::strerror(error));
}


#if defined(Q_OS_UNIX)
// A rename that never replaces an existing entry; 0 or the error number.
int renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = encodeName(from);
    const QByteArray target = encodeName(to);
#if defined(Q_OS_LINUX) && defined(SYS_renameat2) && defined(RENAME_NOREPLACE)
    // With RENAME_NOREPLACE the kernel checks and renames in one step and fails with EEXIST when
    // the target exists.
    if (::syscall(SYS_renameat2, AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // File systems without the flag say EINVAL (or that it is not
    // supported); for them, a check and a plain rename.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return errno;
#endif
    // lstat looks at the entry itself, so a symlink whose target is missing still counts as taken.
    struct stat info;
    if (::lstat(target.constData(), &info) == 0)
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

#else
// QFile::rename gives no error number, so every failure other than an existing target is reported
// as EIO.
int renameNoReplace(const QString &from, const QString &to)
{
    if (QFileInfo::exists(to))
        return EEXIST;
    return QFile::rename(from, to) ? 0 : EIO;
}

#endif

namespace {

// Written into every journal; load refuses any other value.
constexpr int kJournalVersion = 1;

// A name within one folder: no path, no way up.
bool plainName(const QString &name)
{
    // Rejects empty names, "." and "..", slashes and NUL, so joining the name to the run's folder
    // never leaves that folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Makes what was written to path (a file or a folder) durable.
bool syncPath(const QString &path)
{
#if defined(Q_OS_UNIX)
    const int fd = ::open(encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // An fsync refused with EINVAL or EROFS counts as success: such a file or file system has
    // nothing to flush.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return ok;
#else
    Q_UNUSED(path);
    return true;
#endif
}

// Writes bytes to path whole (beside it first), then flushes the file and
// its folder.
bool writeDurably(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile writes to a file beside path and replaces path only at commit, so a reader finds
    // either the old content or all of the new.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
#if defined(Q_OS_UNIX)
    // The data is flushed to disk before commit renames it into place; on failure the side file is
    // dropped and path is left as it was.
    if (::fsync(file.handle()) != 0) {
        *error = systemError(errno);
        file.cancelWriting();
        return false;
    }
#endif
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    // Flushes the folder so that the commit's rename itself survives a crash; its result does not
    // change the return value.
    syncPath(QFileInfo(path).absolutePath());
    return true;
}

QString kindName(RenameJournal::Kind kind)
{
    // Any kind other than Undo and Recovery is written as "rename".
    return kind == RenameJournal::Undo ? QStringLiteral("undo")
        : kind == RenameJournal::Recovery ? QStringLiteral("recovery")
                                          : QStringLiteral("rename");
}

// Each run owns up to three files sharing its id: the plan (.json), the completion mark (.done)
// and the undo mark (.undone).
QString journalPath(const QString &id)
{
    return RenameJournal::runsFolder() + QLatin1Char('/') + id + QStringLiteral(".json");
}

QString markPath(const QString &id)
{
    return RenameJournal::runsFolder() + QLatin1Char('/') + id + QStringLiteral(".done");
}

QString undoMarkPath(const QString &id)
{
    return RenameJournal::runsFolder() + QLatin1Char('/') + id + QStringLiteral(".undone");
}

} // namespace

// ---------------------------------------------------------------------------
// Journal

QString RenameJournal::runsFolder()
{
    // XDG_STATE_HOME is taken only when set and absolute; otherwise ~/.local/state.
    QString state = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/brevio/runs");
}

bool RenameJournal::begin(QString *error)
{
    if (!QDir().mkpath(runsFolder())) {
        *error = QStringLiteral("cannot make the folder %1").arg(runsFolder());
        return false;
    }
    // An id is made only once, so calling begin again rewrites the same journal. Its fixed-width
    // UTC timestamp prefix makes the ids sort by time as text.
    if (id.isEmpty()) {
        created = QDateTime::currentDateTimeUtc();
        id = created.toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz")) + QLatin1Char('-')
            + QString::number(QRandomGenerator::global()->bounded(100000000u));
    }
    // The files are written by hand: on a big folder, building QJsonObjects
    // cost more than the renames themselves. Every value but a reason is
    // base64 or digits, which JSON takes as they are.
    QByteArray entries;
    entries.reserve(files.size() * 200);
    // Appends ,"key":"value" without any escaping, so value must be base64 or digits.
    const auto field = [&entries](const char *key, const QByteArray &value) {
        entries += ",\"";
        entries += key;
        entries += "\":\"";
        entries += value;
        entries += '"';
    };
    for (const PlannedFile &file : files) {
        // Only the first entry goes without a leading comma.
        entries += entries.isEmpty() ? "{\"original\":\"" : ",{\"original\":\"";
        entries += encodeName(file.original).toBase64();
        entries += '"';
        field("final", encodeName(file.final).toBase64());
        field("device", QByteArray::number(file.device));
        field("inode", QByteArray::number(file.inode));
        field("size", QByteArray::number(file.size));
        field("mtime_ns", QByteArray::number(file.modifiedNs));
        if (!file.temporary.isEmpty())
            field("temporary", encodeName(file.temporary).toBase64());
        if (!file.reason.isEmpty()) {
            // Escaped by Qt: ["..."] without its brackets.
            const QByteArray quoted = QJsonDocument(QJsonArray {file.reason}).toJson(QJsonDocument::Compact);
            entries += ",\"reason\":";
            entries += quoted.mid(1, quoted.size() - 2);
        }
        entries += '}';
    }
    const QJsonObject root {{QStringLiteral("version"), kJournalVersion},
                            {QStringLiteral("kind"), kindName(kind)},
                            {QStringLiteral("id"), id},
                            {QStringLiteral("undoes"), undoes},
                            {QStringLiteral("folder"), QString::fromUtf8(encodeName(folder).toBase64())},
                            {QStringLiteral("created"), created.toString(Qt::ISODateWithMs)}};
    // The fixed fields come from QJsonDocument; its compact text ends with the closing brace,
    // which is removed so the hand-built files array can follow.
    QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Compact);
    json.chop(1); // the closing brace
    json += ",\"files\":[";
    json += entries;
    json += "]}";
    return writeDurably(journalPath(id), json, error);
}

bool RenameJournal::finish(int renamedCount, const QStringList &failureLines, QString *error)
{
    // The renames in the folder are flushed before the mark claims the run finished.
    syncPath(folder);
    renamed = renamedCount;
    failures = failureLines;
    state = Finished;
    QJsonArray lines;
    for (const QString &line : failures)
        lines.append(line);
    const QJsonObject mark {{QStringLiteral("renamed"), renamed}, {QStringLiteral("failures"), lines}};
    // Once the .done file exists, load reports the run as Finished and interruptedRuns skips it.
    return writeDurably(markPath(id), QJsonDocument(mark).toJson(QJsonDocument::Compact), error);
}

bool RenameJournal::markUndone(const QString &byRun, QString *error)
{
    undoneBy = byRun;
    state = Undone;
    // The .undone file holds the id of the run that undid this one.
    return writeDurably(undoMarkPath(id), byRun.toUtf8(), error);
}

bool RenameJournal::load(const QString &runId, RenameJournal *journal, QString *error)
{
    // A run id names a file of the runs folder and nothing else.
    static const QRegularExpression idPattern(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z.-]*$"));
    QFile file(journalPath(runId));
    // The pattern is checked before the file is opened; it allows no slash and no leading dot, so
    // runId cannot reach outside the runs folder.
    if (!idPattern.match(runId).hasMatch() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no run %1").arg(runId);
        return false;
    }
    // A journal is a few hundred bytes a file; a megabyte a thousand files.
    const QJsonObject root = QJsonDocument::fromJson(file.read(qint64(1) << 30)).object();
    if (root.value(QStringLiteral("version")).toInt() != kJournalVersion) {
        *error = QStringLiteral("the journal of run %1 cannot be read").arg(runId);
        return false;
    }
    RenameJournal loaded;
    loaded.id = root.value(QStringLiteral("id")).toString();
    const QString kind = root.value(QStringLiteral("kind")).toString();
    // An unknown kind is read as Rename.
    loaded.kind = kind == QLatin1String("undo") ? Undo : kind == QLatin1String("recovery") ? Recovery : Rename;
    loaded.undoes = root.value(QStringLiteral("undoes")).toString();
    loaded.folder = decodeName(QByteArray::fromBase64(root.value(QStringLiteral("folder")).toString().toUtf8()));
    loaded.created = QDateTime::fromString(root.value(QStringLiteral("created")).toString(), Qt::ISODateWithMs);
    const auto name = [](const QJsonObject &entry, const char *key) {
        return decodeName(QByteArray::fromBase64(entry.value(QLatin1String(key)).toString().toUtf8()));
    };
    for (const QJsonValue &value : root.value(QStringLiteral("files")).toArray()) {
        const QJsonObject entry = value.toObject();
        PlannedFile planned;
        planned.original = name(entry, "original");
        planned.final = name(entry, "final");
        if (entry.contains(QStringLiteral("temporary")))
            planned.temporary = name(entry, "temporary");
        planned.reason = entry.value(QStringLiteral("reason")).toString();
        // Numbers are stored as digit strings, so 64-bit device and inode values keep every digit
        // that a JSON double could lose.
        planned.device = entry.value(QStringLiteral("device")).toString().toULongLong();
        planned.inode = entry.value(QStringLiteral("inode")).toString().toULongLong();
        planned.size = entry.value(QStringLiteral("size")).toString().toLongLong();
        planned.modifiedNs = entry.value(QStringLiteral("mtime_ns")).toString().toLongLong();
        // A damaged journal must never move a song out of its folder.
        if (!plainName(planned.original) || !plainName(planned.final)
            || (entry.contains(QStringLiteral("temporary")) && !plainName(planned.temporary))) {
            *error = QStringLiteral("the journal of run %1 cannot be read").arg(runId);
            return false;
        }
        loaded.files.append(planned);
    }
    // Moves are made relative to this folder, so a relative one is refused.
    if (!QDir::isAbsolutePath(loaded.folder)) {
        *error = QStringLiteral("the journal of run %1 cannot be read").arg(runId);
        return false;
    }
    // Without either mark the state stays at the default of a new RenameJournal; the .undone mark
    // is read last and wins over Finished.
    QFile mark(markPath(runId));
    if (mark.open(QIODevice::ReadOnly)) {
        const QJsonObject done = QJsonDocument::fromJson(mark.read(qint64(1) << 30)).object();
        loaded.state = Finished;
        loaded.renamed = done.value(QStringLiteral("renamed")).toInt();
        for (const QJsonValue &line : done.value(QStringLiteral("failures")).toArray())
            loaded.failures.append(line.toString());
    }
    QFile undone(undoMarkPath(runId));
    if (undone.open(QIODevice::ReadOnly)) {
        loaded.state = Undone;
        loaded.undoneBy = QString::fromUtf8(undone.readAll());
    }
    *journal = loaded;
    return true;
}

QStringList RenameJournal::ids()
{
    // Sorted by name, which given the timestamp prefix is oldest first; chop(5) drops ".json".
    QStringList names = QDir(runsFolder()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (QString &name : names)
        name.chop(5);
    return names;
}

QVector<RenameJournal> RenameJournal::all()
{
    // Journals that cannot be read are skipped without a word.
    QVector<RenameJournal> runs;
    for (const QString &id : ids()) {
        RenameJournal journal;
        QString error;
        if (load(id, &journal, &error))
            runs.append(journal);
    }
    return runs;
}

bool RenameJournal::lastUndoable(RenameJournal *journal)
{
    const QStringList known = ids();
    // Newest first: the first plain rename run that finished and has not been undone; undo and
    // recovery runs are never offered.
    for (auto it = known.crbegin(); it != known.crend(); ++it) {
        RenameJournal run;
        QString error;
        if (load(*it, &run, &error) && run.kind == Rename && run.state == Finished) {
            *journal = run;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Finding and moving journalled files

FileStamp entryStamp(const QString &path)
{
#if defined(Q_OS_LINUX)
    // O_PATH with O_NOFOLLOW opens the entry itself, even a symlink, without following it or
    // needing read access.
    const int fd = ::open(encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return FileStamp();
    const FileStamp stamp = FileStamp::of(fd);
    ::close(fd);
    return stamp;
#else
    return FileStamp::of(path);
#endif
}

bool isSameFile(const QString &path, const PlannedFile &file, bool strict)
{
    // A rename moves the folder entry: a symlink is known by the link.
    const FileStamp identity = entryStamp(path);
    // Device and inode identify the entry under any name; strict mode also demands the same size
    // and modification time in nanoseconds.
    if (!identity.exists || identity.device != file.device || identity.inode != file.inode)
        return false;
    return !strict || (identity.size == file.size && identity.modifiedNs == file.modifiedNs);
}

QString locate(const QString &folder, const PlannedFile &file)
{
    // The expected names are tried first, final before temporary before original.
    for (const QString &name : {file.final, file.temporary, file.original}) {
        if (!name.isEmpty() && isSameFile(folder + QLatin1Char('/') + name, file, false))
            return name;
    }
    // Under another name (a number the run gave it in place of the planned
    // one): found by what it is.
#if defined(Q_OS_UNIX)
    DIR *dir = ::opendir(encodeName(folder).constData());
    if (!dir)
        return QString();
    QString found;
    // The inode from the folder listing picks out candidates cheaply; isSameFile then checks the
    // device as well.
    while (const dirent *entry = ::readdir(dir)) {
        if (quint64(entry->d_ino) != file.inode)
            continue;
        const QString name = decodeName(QByteArray(entry->d_name));
        if (isSameFile(folder + QLatin1Char('/') + name, file, false)) {
            found = name;
            break;
        }
    }
    ::closedir(dir);
    return found;
#else
    return QString();
#endif
}

MoveResult performMoves(const QString &folder, QVector<Move> moves)
{
    MoveResult result;
    const QString prefix = folder + QLatin1Char('/');
    QHash<QString, int> leaving; // name a pending move leaves -> move
    QHash<QString, int> waiting; // name a move waits for -> move
    // Moves whose source already equals their target stay not pending and never touch the disk.
    QVector<bool> pending(moves.size(), false);
    for (int i = 0; i < moves.size(); ++i) {
        if (moves.at(i).from == moves.at(i).to)
            continue;
        pending[i] = true;
        leaving.insert(moves.at(i).from, i);
    }
    const auto takeWaiting = [&](const QString &name) {
        const auto found = waiting.find(name);
        if (found == waiting.end())
            return -1;
        const int i = found.value();
        waiting.erase(found);
        return i;
    };
    const auto fail = [&](int i, const QString &reason) {
        pending[i] = false;
        leaving.remove(moves.at(i).from);
        result.failed.append({moves.at(i).file, reason});
    };
    // Tries move i, then every move that waited for the name it frees (or,
    // when it fails, keeps).
    const auto attempt = [&](int i) {
        while (i >= 0) {
            const Move move = moves.at(i);
            const int code = renameNoReplace(prefix + move.from, prefix + move.to);
            // The target exists but another pending move will leave it, so this move waits.
            // Example: a to b and b to c; a to b meets EEXIST while b is still leaving and waits;
            // when b to c succeeds, takeWaiting(b) hands the first move back to this loop.
            if (code == EEXIST && leaving.value(move.to, i) != i) {
                waiting.insert(move.to, i); // part of a chain or a cycle: its turn comes later
                return;
            }
            if (code == 0) {
                pending[i] = false;
                leaving.remove(move.from);
                ++result.moved;
                // The name just freed is passed to the move that waited for it, if any.
                i = takeWaiting(move.from);
                continue;
            }
            fail(i, code == EEXIST ? QStringLiteral("the name %1 is taken by another file").arg(move.to)
                                   : systemError(code));
            // Its name stays taken: whoever waited for it cannot follow.
            i = takeWaiting(move.from);
            // Each waiter in the chain behind a failed move fails in turn, since the name it needs
            // stays taken.
            while (i >= 0) {
                fail(i, QStringLiteral("the name %1 is taken by another file").arg(moves.at(i).to));
                i = takeWaiting(moves.at(i).from);
            }
        }
    };
    for (int i = 0; i < moves.size(); ++i) {
        // A move is skipped here when an earlier move already waits for its target name; it stays
        // pending for the pass below.
        if (pending.at(i) && !waiting.contains(moves.at(i).to))
            attempt(i);
    }
    // What is left waits in cycles: one file of each steps aside to a free
    // name, and the rest of its cycle follows.
    for (int i = 0; i < moves.size(); ++i) {
        if (!pending.at(i))
            continue;
        Move &move = moves[i];
        bool aside = false;
        // Up to 1000 random suffixes below 1000000 are tried; a taken one means another try, any
        // other error gives up on this move.
        for (int tries = 0; tries < 1000 && !aside; ++tries) {
            const QString name = move.to + QStringLiteral("___")
                + QString::number(QRandomGenerator::global()->bounded(1000000u));
            const int code = renameNoReplace(prefix + move.from, prefix + name);
            if (code == EEXIST)
                continue;
            if (code != 0)
                break;
            aside = true;
            leaving.remove(move.from);
            // Example: a to b and b to a both wait. Move a steps aside to b___N and frees a; its
            // wait on b is dropped, b moves to a, and then b___N moves to b.
            const int next = takeWaiting(move.from);
            move.from = name;
            leaving.insert(name, i);
            waiting.remove(move.to);
            attempt(next);
            if (pending.at(i))
                attempt(i);
        }
        if (!aside)
            fail(i, QStringLiteral("no free name to step aside to"));
    }
    return result;
}

// ---------------------------------------------------------------------------
// Settling runs

QVector<RenameJournal> interruptedRuns(const QString &folder)
{
    // Only a journal without its mark of completion is read: every start
    // asks, and the finished runs of a big collection add up.
    QVector<RenameJournal> runs;
    for (const QString &id : RenameJournal::ids()) {
        RenameJournal run;
        QString error;
        if (QFileInfo::exists(markPath(id)) || !RenameJournal::load(id, &run, &error))
            continue;
        // An empty folder asks for interrupted runs of every folder.
        if (run.state == RenameJournal::Interrupted && (folder.isEmpty() || run.folder == folder))
            runs.append(run);
    }
    return runs;
}

bool settleRun(RenameJournal run, SettleTarget target, bool strict, bool dryRun, SettleOutcome *outcome,
               QString *error)
{
    *outcome = SettleOutcome();
    const QString prefix = run.folder + QLatin1Char('/');
    QVector<Move> moves;
    RenameJournal settling;
    // Only going back to the originals of a run that had ended is an Undo; an interrupted run, or
    // a move to the final names, gives a Recovery.
    settling.kind = target == SettleTarget::Original && run.state != RenameJournal::Interrupted
        ? RenameJournal::Undo
        : RenameJournal::Recovery;
    settling.undoes = run.id;
    settling.folder = run.folder;
    for (const PlannedFile &file : std::as_const(run.files)) {
        if (!file.moves() && file.temporary.isEmpty())
            continue;
        const QString wanted = target == SettleTarget::Final ? file.final : file.original;
        // Found by identity, so a file that ended with an unplanned number is still reached.
        const QString now = locate(run.folder, file);
        if (now.isEmpty()) {
            outcome->failures.append(wanted + QStringLiteral(": not found under any of its names"));
            continue;
        }
        if (strict && !isSameFile(prefix + now, file, true)) {
            outcome->failures.append(now + QStringLiteral(": changed since the run; left as it is"));
            continue;
        }
        if (now == wanted)
            continue;
        PlannedFile step = file;
        step.original = now;
        step.temporary.clear();
        step.final = wanted;
        step.reason.clear();
        // The move's file index points into settling.files, so a failed move maps back to its
        // step.
        moves.append(Move {int(settling.files.size()), now, wanted});
        settling.files.append(step);
        outcome->moves.append({now, wanted});
    }
    // A dry run returns before any journal, mark or move is written; the outcome holds the moves
    // that would be made.
    if (dryRun)
        return true;

    // A journal is written only when something moves; otherwise settling.id, and with it runId,
    // stays empty.
    if (!moves.isEmpty() && !settling.begin(error))
        return false;
    outcome->runId = settling.id;
    // From here on the settling's own journal stands for the run.
    QString markError;
    // The old run is marked before the moves start, so after a crash in the middle the settling's
    // own unfinished journal is what remains to settle; errors in writing the mark do not stop the
    // moves.
    if (settling.kind == RenameJournal::Undo)
        run.markUndone(settling.id, &markError);
    else if (run.state == RenameJournal::Interrupted)
        run.finish(run.renamed, {QStringLiteral("settled by %1").arg(settling.id.isEmpty() ? QStringLiteral("recovery") : settling.id)}, &markError);
    const MoveResult result = performMoves(run.folder, moves);
    outcome->moved = result.moved;
    for (const auto &failed : result.failed)
        outcome->failures.append(settling.files.at(failed.first).original + QStringLiteral(": ") + failed.second);
    // The settling's mark is written only when its journal was begun; its error goes to error, yet
    // true is still returned.
    if (!moves.isEmpty())
        settling.finish(result.moved, outcome->failures, error);
    return true;
}
