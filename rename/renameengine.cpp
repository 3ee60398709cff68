/*
 * Renames songs after their tags in phases that the front end drives one small step at a time
 * through next(). First chooseFile or chooseFolder counts the work. beginRun then makes one Unit
 * per folder. During Planning, readNext opens each unit lazily, reads one candidate's header per
 * call, and turns a fully read folder into a Plan. endPlanning writes the journal before any Mover
 * exists, and during Moving each call makes one step of one Mover. endMoving counts the results,
 * releases the folder locks and closes the journal. m_phase, m_unit, m_stopRequested and
 * m_runError carry the state between calls.
 */
#include "renameengine.h"

#include "mover.h"
#include "settle.h"

#include "container/pqxfile.h"
#include "container/bytereader.h"
#include "container/pqxheader.h"
#include "midi/rawmidifile.h"
#include "mp3/mp3header.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

using namespace Rename;

namespace {

// The wait in milliseconds handed to each folder lock in openUnit. If the lock is not taken, its
// error becomes the run error and the run stops.
constexpr int kLockWaitMs = 3000;

// The base name a companion is matched by: letter case does not count.
QString baseKey(const QString &name)
{
    // dot > 0 means a name whose only dot is its first character is all base. For example, ".cdg"
    // keys as the whole of ".cdg", while "song.cdg" keys as "song".
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    return nameKey(dot > 0 ? name.left(dot) : name);
}

QString extensionOf(const QString &name)
{
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    // The result is lower-cased and has no dot. A name with no dot, or whose only dot comes first
    // such as ".mp3", has no extension.
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

// Reads up to limit bytes from fd; false with errno in *error.
bool readUpTo(int fd, qint64 limit, QByteArray *data, int *error)
{
    // The buffer starts at 64 KiB or at the limit if that is smaller, and doubles as it fills. For
    // example, a limit of 200000 grows 65536, then 131072, then 200000.
    data->resize(int(qMin<qint64>(limit, 1 << 16)));
    qint64 got = 0;
    while (got < limit) {
        if (got == data->size())
            data->resize(int(qMin<qint64>(limit, qint64(data->size()) * 2)));
        const ssize_t n = ::read(fd, data->data() + got, size_t(data->size() - got));
        // A read interrupted by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = errno;
            return false;
        }
        // End of file before the limit still counts as success, with what was read so far.
        if (n == 0)
            break;
        got += n;
    }
    // Cuts off the unfilled tail so that data holds exactly the bytes read.
    data->truncate(int(got));
    return true;
}

// The header's artist field, after the author.
constexpr int kArtistBytes = 32;

// A MIDI file larger than this holds no song of ours.
constexpr qint64 kMaxMidiBytes = 64 * 1024 * 1024;

// A recursive run holds a lock and an open folder per folder.
void raiseOpenFileLimit()
{
    struct rlimit limit;
    // Only the soft limit is raised, up to the hard one. A failed setrlimit is ignored and the run
    // keeps its old limit.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

// One folder of the run. openUnit fills it, readNext reads its candidates in order and plans it,
// and endPlanning may give it a Mover. Once planned whole, its entries, candidates and plainFiles
// are emptied because the plan holds what is left.
struct RenameEngine::Unit
{
    QString path;          // as chosen or walked
    QString onlyName;      // single-file mode: the one candidate
    Names::Folder folder;
    FolderLock lock;
    QVector<Entry> entries;
    // Indices into entries of the songs to read. Companions are marked as candidates but never
    // listed here, so they are never opened.
    QVector<int> candidates; // in entries
    // Indexed like entries, but entries added for a failure in single-file mode have no slot here.
    QVector<bool> plainFiles; // by entry: listed as a regular file, not a link
    // The position in candidates of the next song to read. It equals candidates.size() once the
    // folder is read whole.
    int nextCandidate = 0;
    Plan plan;
    std::unique_ptr<Mover> mover;
    bool opened = false;
};

RenameEngine::RenameEngine() = default;
RenameEngine::~RenameEngine() = default;

// Clears the run and the choice and returns to Idle. m_dryRun, m_kinds, m_companions and
// m_authorFrom are not touched here.
void RenameEngine::reset()
{
    m_units.clear();
    m_journal = Journal();
    m_folderMode = m_recursive = false;
    m_chosen.clear();
    m_lastFolder.clear();
    m_layout = Layout::AuthorTitle;
    m_phase = Idle;
    m_stopRequested = false;
    m_unit = 0;
    m_total = m_read = m_steps = m_stepsDone = m_renamed = m_unchanged = 0;
    m_runError.clear();
    m_runErrorFolder.clear();
    m_runErrorReason.clear();
    m_journalFailed = false;
    m_interrupted.clear();
    m_unreadable.clear();
}

void RenameEngine::chooseFile(const QString &path)
{
    m_folderMode = false;
    m_recursive = false;
    m_chosen = Names::absolutePath(path);
    m_total = 1;
    const int slash = m_chosen.lastIndexOf(QLatin1Char('/'));
    // "/a/song.pq5" gives "/a". "/song.pq5" has its slash at 0 and gives "/".
    m_lastFolder = slash > 0 ? m_chosen.left(slash) : QStringLiteral("/");
}

bool RenameEngine::chooseFolder(const QString &path, bool recursive)
{
    m_chosen = Names::absolutePath(path);
    m_lastFolder = m_chosen;
    QVector<Names::Unreadable> unreadable;
    // The folders the walk cannot read are collected here only to be dropped. beginRun walks again
    // and keeps its own list.
    const QStringList folders = recursive ? Names::walk(m_chosen, &unreadable) : QStringList {m_chosen};
    int count = 0;
    for (const QString &folderPath : folders) {
        Names::Folder folder;
        // A folder that cannot be opened adds nothing to the count.
        if (!folder.open(folderPath))
            continue;
        // A count: no sorted listing needed.
        folder.scan([&](const char *name, qsizetype size, const Names::Folder::Item &item) {
            // Anything not listed as a folder counts, links and FIFOs included, if its name has no
            // leading dot and its kind is in m_kinds. The count becomes m_total, the base of
            // planning progress.
            if (!item.isFolder && name[0] != '.' && (kindOfName(Names::decode(name, size)) & m_kinds))
                ++count;
        });
    }
    // With no matching file, folder mode is not entered and false is returned.
    if (count == 0)
        return false;
    m_folderMode = true;
    m_recursive = recursive;
    m_total = count;
    return true;
}

int RenameEngine::kindOfName(const QString &name)
{
    // Every name of a folder passes here: an ASCII extension is matched
    // where it is, with no copy.
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    if (dot <= 0)
        return 0;
    // Fast path for a three-letter extension. For "Song.MP3", the dot is at 4 and the size is 8,
    // so the letters are lowered in place to "mp3" and matched against the table without building
    // a QString.
    if (name.size() - dot == 4) {
        char lower[3];
        bool ascii = true;
        for (int i = 0; i < 3 && ascii; ++i) {
            const ushort u = name.at(dot + 1 + i).unicode();
            ascii = u < 0x80;
            lower[i] = char(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u);
        }
        // If any of the three characters is not ASCII, the general comparison below decides, using
        // QString::toLower.
        if (ascii) {
            static const struct
            {
                char text[4];
                int kind;
            } kinds[] = {{"pq3", Pq3}, {"pq4", Pq4}, {"pq5", Pq5}, {"mid", Mid}, {"kar", Kar}, {"mp3", Mp3}};
            for (const auto &known : kinds) {
                if (std::memcmp(lower, known.text, 3) == 0)
                    return known.kind;
            }
            // Three ASCII letters that are not in the table have no kind. Extensions of any other
            // length, such as "x.mpeg", skip the fast path.
            return 0;
        }
    }
    const QString extension = extensionOf(name);
    if (extension == QLatin1String("pq3"))
        return Pq3;
    if (extension == QLatin1String("pq4"))
        return Pq4;
    if (extension == QLatin1String("pq5"))
        return Pq5;
    if (extension == QLatin1String("mid"))
        return Mid;
    if (extension == QLatin1String("kar"))
        return Kar;
    if (extension == QLatin1String("mp3"))
        return Mp3;
    return 0;
}

QStringList RenameEngine::companionExtensions(const QStringList &extensions)
{
    // Drops one leading dot and lowers the rest. For example, {".CDG", "lrc", ".", ""} gives
    // {"cdg", "lrc"}. Duplicates are kept.
    QStringList plain;
    for (const QString &extension : extensions) {
        const QString bare = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
        if (!bare.isEmpty())
            plain.append(bare.toLower());
    }
    return plain;
}

void RenameEngine::setCompanions(const QStringList &extensions)
{
    m_companions = companionExtensions(extensions);
}

bool RenameEngine::canStart() const
{
    // chooseFile always sets m_total to 1. chooseFolder sets it only when it found a file.
    return !m_chosen.isEmpty() && m_total > 0;
}

void RenameEngine::beginRun(Layout layout)
{
    // reset() clears the choice too, so the choice and the dry-run flag are saved around it.
    const QString chosen = m_chosen;
    const bool folderMode = m_folderMode;
    const bool recursive = m_recursive;
    const bool dryRun = m_dryRun;
    const int total = m_total;
    const QString lastFolder = m_lastFolder;
    reset();
    m_chosen = chosen;
    m_folderMode = folderMode;
    m_recursive = recursive;
    m_dryRun = dryRun;
    m_total = total;
    m_lastFolder = lastFolder;
    m_layout = layout;
    m_phase = Planning;
    raiseOpenFileLimit();
    // Journals are pruned only by a real run. Interrupted runs are gathered before any folder
    // opens so that openUnit can refuse the folders they cover.
    if (!m_dryRun)
        pruneJournals();
    m_interrupted = interruptedRuns();

    QStringList folders;
    // Single-file mode makes one unit: the chosen file's folder, with the file's name in onlyName.
    if (!m_folderMode) {
        auto unit = std::make_unique<Unit>();
        unit->path = m_lastFolder;
        unit->onlyName = m_chosen.mid(m_chosen.lastIndexOf(QLatin1Char('/')) + 1);
        m_units.push_back(std::move(unit));
        return;
    }
    // The folders are walked again here. Each is only recorded now, and openUnit opens it later
    // when readNext reaches it.
    folders = m_recursive ? Names::walk(m_chosen, &m_unreadable) : QStringList {m_chosen};
    for (const QString &path : std::as_const(folders)) {
        auto unit = std::make_unique<Unit>();
        unit->path = path;
        m_units.push_back(std::move(unit));
    }
}

// Opens, checks, locks and lists one folder and marks its candidates. opened is set first so a
// failed unit is never retried. A false return with m_runError set stops the whole run. A false
// return without it, as for an unreadable folder, only skips this folder.
bool RenameEngine::openUnit(Unit &unit)
{
    unit.opened = true;
    if (!unit.folder.open(unit.path)) {
        // In single-file mode the chosen file is still reported: it becomes a CannotRead entry
        // with the folder's errno, and readNext plans it with default traits because the folder is
        // not open.
        if (m_folderMode) {
            m_unreadable.append({unit.path, unit.folder.error()});
        } else {
            Entry entry;
            entry.name = unit.onlyName;
            entry.candidate = true;
            entry.reason = Reason::CannotRead;
            entry.error = unit.folder.error();
            unit.entries.append(entry);
        }
        return false;
    }
    if (!m_folderMode)
        m_lastFolder = unit.folder.path();
    // Another run of ours in this folder was interrupted: it is settled first.
    for (const Journal &run : std::as_const(m_interrupted)) {
        // A journal of an interrupted run that covers this folder, by device and inode, stops a
        // real run. A dry run goes on because it moves nothing.
        if (run.covers(unit.folder.device(), unit.folder.inode()) && !m_dryRun) {
            m_runError = QStringLiteral("run %1 in %2 was interrupted; settle it first with "
                                        "'brevio recover --complete %1' or 'brevio recover --restore %1'")
                             .arg(run.id, unit.folder.path());
            return false;
        }
    }
    // The folder and the lock's reason are kept separately alongside the combined message.
    if (!m_dryRun && !unit.lock.lock(unit.folder.device(), unit.folder.inode(), kLockWaitMs)) {
        m_runError = unit.folder.path() + QStringLiteral(": ") + unit.lock.errorString();
        m_runErrorFolder = unit.folder.path();
        m_runErrorReason = unit.lock.errorString();
        return false;
    }
    QVector<Names::Folder::Item> items;
    // A listing that fails leaves no entries, so the folder gets no plan, but the run goes on.
    if (!unit.folder.list(&items)) {
        m_unreadable.append({unit.folder.path(), unit.folder.error()});
        return false;
    }
    unit.entries.reserve(items.size());
    for (const Names::Folder::Item &item : std::as_const(items)) {
        Entry entry;
        entry.name = item.name;
        // A FIFO, a device or a dangling link under a song's name is a
        // candidate too, so that it is reported rather than passed over.
        entry.candidate = m_folderMode ? !item.isFolder && !item.name.startsWith(QLatin1Char('.'))
                && (kindOfName(item.name) & m_kinds)
                                       : item.name == unit.onlyName;
        // Only in folder mode. In single-file mode, openRead finds a non-regular file instead.
        if (entry.candidate && m_folderMode && !item.isRegular)
            entry.reason = Reason::NotRegular; // never opened: a device may act on it
        if (entry.candidate)
            unit.candidates.append(int(unit.entries.size()));
        // Filled for every item so that it stays parallel to entries.
        unit.plainFiles.append(item.isRegular && !item.isLink);
        unit.entries.append(std::move(entry));
    }
    // Companions only where a file of their kind is: most folders have none.
    const bool mayHaveCompanions = !m_companions.isEmpty()
        && std::any_of(items.cbegin(), items.cend(), [&](const Names::Folder::Item &item) {
               return item.isRegular && m_companions.contains(extensionOf(item.name));
           });
    if (mayHaveCompanions) {
        // Companions go with the one song of their base name; with two songs
        // of that base name, with none.
        QHash<QString, int> songOf;
        // songOf maps each base key to its song, or to -1 once a second song shares that key. For
        // example, with "song.pq5" and "song.mp3" present, "song.cdg" goes with neither.
        for (int index : std::as_const(unit.candidates)) {
            const QString key = baseKey(unit.entries.at(index).name);
            songOf.insert(key, songOf.contains(key) ? -1 : index);
        }
        for (int i = 0; i < unit.entries.size(); ++i) {
            Entry &entry = unit.entries[i];
            // Each item has appended exactly one entry, so items and entries share indices here.
            if (entry.candidate || !items.at(i).isRegular || entry.name.startsWith(QLatin1Char('.'))
                || !m_companions.contains(extensionOf(entry.name)))
                continue;
            const int song = songOf.value(baseKey(entry.name), -1);
            if (song < 0)
                continue;
            // Companions are never read, so their identity comes from the folder entry now, while
            // songs get theirs in readNext.
            const FileStamp stamp = unit.folder.entry(entry.name);
            entry.candidate = true;
            entry.song = song;
            entry.inode = stamp.inode;
            entry.size = stamp.size;
            entry.modifiedNs = stamp.modifiedNs;
        }
    }
    // The chosen name is not in the listing, so it is reported as ENOENT.
    if (!m_folderMode && unit.candidates.isEmpty()) {
        Entry entry;
        entry.name = unit.onlyName;
        entry.candidate = true;
        entry.reason = Reason::CannotRead;
        entry.error = ENOENT;
        unit.entries.append(entry);
    }
    return true;
}

// Each call reads at most one candidate's header. When a folder's candidates run out, the same
// call plans that folder and moves on to the next. Once every unit is done or a stop is requested,
// it calls endPlanning.
void RenameEngine::readNext()
{
    while (m_unit < m_units.size()) {
        Unit &unit = *m_units.at(m_unit);
        if (!unit.opened && !openUnit(unit) && !m_runError.isEmpty()) {
            // Only a run error stops here. An unreadable folder falls through with no candidates
            // and is planned from whatever entries it has.
            m_stopRequested = true;
            return;
        }
        if (unit.nextCandidate < unit.candidates.size() && !m_stopRequested) {
            const int index = unit.candidates.at(unit.nextCandidate++);
            Entry &entry = unit.entries[index];
            ++m_read;
            // A regular file's entry is the file opened: one look at it is
            // enough. A link is the entry itself, which a move moves.
            const bool plainFile = index < unit.plainFiles.size() && unit.plainFiles.at(index);
            const auto take = [&entry](const FileStamp &stamp) {
                entry.inode = stamp.inode;
                entry.size = stamp.size;
                entry.modifiedNs = stamp.modifiedNs;
            };
            // Links, non-regular files and entries that already failed take their identity from
            // the folder entry. A plain file takes it from the descriptor that openRead opens
            // below.
            if (!plainFile || entry.reason != Reason::None)
                take(unit.folder.entry(entry.name));
            // An entry that already has a reason (NotRegular, or a CannotRead added by openUnit)
            // is counted as read but never opened.
            if (entry.reason != Reason::None)
                return;
            bool notRegular = false;
            int error = 0;
            FileStamp opened;
            const int fd = unit.folder.openRead(entry.name, &notRegular, &error, plainFile ? &opened : nullptr);
            if (fd < 0) {
                // A plain file that failed to open has no stamp yet, so it is looked up now for
                // the report.
                if (plainFile)
                    take(unit.folder.entry(entry.name));
                entry.reason = notRegular ? Reason::NotRegular : Reason::CannotRead;
                entry.error = error;
                return;
            }
            if (plainFile)
                take(opened);
            readTags(entry, fd);
            ::close(fd);
            return;
        }
        // Every header of this folder is read: its plan.
        // Read whole: the plan holds all that is left to do, so the entries
        // go into it and the listing goes. Stopped midway, endPlanning plans
        // the folder again without the songs not read.
        const bool whole = unit.nextCandidate >= unit.candidates.size();
        // Each plan gets a fresh random tag, which only seeds its temporary names. When the folder
        // is not open, default traits apply.
        if (!unit.entries.isEmpty())
            unit.plan = makePlan(whole ? std::move(unit.entries) : unit.entries, m_layout,
                                 unit.folder.isOpen() ? unit.folder.traits() : FolderTraits(),
                                 QRandomGenerator::global()->generate());
        // When the folder was not read whole, the entries were copied so that endPlanning can plan
        // the folder again without the unread songs.
        if (whole) {
            unit.entries = QVector<Entry>();
            unit.candidates = QVector<int>();
            unit.plainFiles = QVector<bool>();
        }
        ++m_unit;
        // After a stop, later units are never opened, and endPlanning skips them.
        if (m_stopRequested)
            break;
    }
    endPlanning();
}

// Reads the first HeaderBytesNeeded bytes, then parses by kind: container, MIDI or MP3. It sets
// title and author, or a reason with errno. The caller closes fd.
void RenameEngine::readTags(Entry &entry, int fd) const
{
    QByteArray head;
    int error = 0;
    if (!readUpTo(fd, HeaderBytesNeeded, &head, &error)) {
        entry.reason = Reason::CannotRead;
        entry.error = error;
        return;
    }
    // Kinds the run does not rename are read as containers, as a run of
    // containers alone reads any file it is given.
    const int kind = kindOfName(entry.name) & m_kinds & ~Containers;
    QString artist;
    if (kind == 0) {
        // A container by its bytes, whatever its name: the chosen file of a
        // one-song run may have any extension.
        if (!PqxFile::isContainer(head)) {
            entry.reason = Reason::NotContainer;
            return;
        }
        if (m_authorFrom == AuthorFrom::Artist) {
            // The artist follows the author in the header.
            QByteArray artistBytes;
            // If the artist bytes cannot be read, the header is parsed from head alone.
            if (readUpTo(fd, kArtistBytes, &artistBytes, &error))
                head += artistBytes;
        }
        PqxHeader header;
        header.headerData = head;
        entry.title = header.title();
        entry.author = header.author();
        artist = header.artist();
    } else if (kind & (Mid | Kar)) {
        if (!head.startsWith("MThd")) {
            entry.reason = Reason::WrongKind;
            return;
        }
        QByteArray rest;
        // Reads up to the smaller of the file's size and 64 MiB, minus what head already holds.
        // For example, if head holds 512 bytes of a 10000-byte file, up to 9488 more are read.
        if (!readUpTo(fd, qMax<qint64>(0, qMin(entry.size, kMaxMidiBytes) - head.size()), &rest, &error)) {
            entry.reason = Reason::CannotRead;
            entry.error = error;
            return;
        }
        RawMidiFile midi;
        if (!midi.loadData(head + rest)) {
            entry.reason = Reason::DamagedTags;
            return;
        }
        entry.title = midi.title();
        entry.author = midi.author();
        artist = midi.artist();
    } else {
        // With no ID3 tag, only a frame sync is checked: 0xFF, then a byte with its top three bits
        // set. Such a file gets no title or author.
        const quint8 b0 = head.size() > 0 ? quint8(head.at(0)) : 0;
        const quint8 b1 = head.size() > 1 ? quint8(head.at(1)) : 0;
        const bool tagged = head.startsWith("ID3") && head.size() >= 10;
        if (!tagged && !(b0 == 0xFF && (b1 & 0xE0) == 0xE0)) {
            entry.reason = Reason::WrongKind;
            return;
        }
        if (tagged) {
            const auto size = Bytes::syncsafe32(head, 6);
            // The tag is 10 header bytes plus the syncsafe size at offset 6. An unreadable size
            // counts as 0. For example, a size of 1000 gives 1010 bytes; with 512 in head, up to
            // 498 more are read.
            const qint64 tagBytes = 10 + qint64(size.value_or(0));
            QByteArray tag = head.left(int(qMin<qint64>(head.size(), tagBytes)));
            QByteArray rest;
            // Never more than the file holds, whatever the tag declares.
            if (!readUpTo(fd, qMax<qint64>(0, qMin(entry.size, tagBytes) - tag.size()), &rest, &error)) {
                entry.reason = Reason::CannotRead;
                entry.error = error;
                return;
            }
            Mp3Header mp3;
            // A frame that runs past its tag is damage, as a check calls it,
            // however much of it a lenient read recovers.
            if (mp3.loadHeader(tag + rest) && mp3.checkFrames(nullptr)) {
                entry.title = mp3.title();
                entry.author = mp3.artist(); // MP3 collections are named by the performer
                artist = mp3.artist();
                // The performer is the default author. Author mode takes the tag's author instead,
                // and Artist mode overrides both below.
                if (m_authorFrom == AuthorFrom::Author)
                    entry.author = mp3.author();
            } else {
                entry.reason = Reason::DamagedTags;
                return;
            }
        }
        if (m_authorFrom == AuthorFrom::Artist)
            entry.author = artist;
        return;
    }
    // For containers and MIDI, Artist mode takes the artist field as the author, even when that
    // field is empty.
    if (m_authorFrom == AuthorFrom::Artist)
        entry.author = artist;
}

// Each call does one unit of work: one header read while Planning, or one Mover step while Moving.
// Once the phase is Done, a call does nothing.
void RenameEngine::next()
{
    if (m_phase == Planning) {
        readNext();
        return;
    }
    if (m_phase == Moving) {
        while (m_unit < m_units.size()) {
            Unit &unit = *m_units.at(m_unit);
            // Units with no Mover or a finished one are passed over until one has a step left.
            if (unit.mover && !unit.mover->atEnd()) {
                unit.mover->step();
                ++m_stepsDone;
                return;
            }
            ++m_unit;
        }
        endMoving();
    }
}

void RenameEngine::endPlanning()
{
    // m_unit goes back to 0 so that Moving walks the units from the first.
    m_phase = Moving;
    m_unit = 0;
    // Files not planned (a stop, a folder that failed) keep their names.
    for (auto &unit : m_units) {
        // Units never opened, after a stop, have no plan and no steps.
        if (!unit->opened)
            continue;
        // Only a folder stopped midway gets here. Its unread songs are unmarked so that the new
        // plan no longer treats them as candidates.
        if (unit->nextCandidate < unit->candidates.size() && unit->folder.isOpen()) {
            // Stopped in the middle of this folder: the songs not read yet
            // keep their names, and the plan is made for the others.
            for (int k = unit->nextCandidate; k < unit->candidates.size(); ++k)
                unit->entries[unit->candidates.at(k)].candidate = false;
            unit->plan = makePlan(std::move(unit->entries), m_layout, unit->folder.traits(), QRandomGenerator::global()->generate());
        }
        m_steps += int(unit->plan.steps.size());
    }
    // A run error, such as an interrupted run or a refused lock, cancels every move in every
    // folder, including those planned cleanly, and marks them RunStopped.
    if (!m_runError.isEmpty() && m_steps > 0) {
        // A folder we may not touch: nothing of the run moves.
        for (auto &unit : m_units) {
            for (PlannedFile &file : unit->plan.files) {
                if (file.moves()) {
                    file.final = file.original;
                    file.temporary.clear();
                    file.reason = Reason::RunStopped;
                }
            }
            unit->plan.steps.clear();
        }
        m_steps = 0;
    }
    // A dry run ends here with its plans as a preview and no file touched.
    if (m_dryRun || m_steps == 0) {
        endMoving();
        return;
    }
    m_journal.kind = Journal::Rename;
    m_journal.scope = m_chosen;
    m_journal.recursive = m_recursive;
    Names::Folder scope;
    // The scope's identity is that of the chosen folder, or in single-file mode the file's folder.
    // If it cannot be opened, they stay unset.
    if (scope.open(m_folderMode ? m_chosen : m_lastFolder)) {
        m_journal.scopeDevice = scope.device();
        m_journal.scopeInode = scope.inode();
    }
    for (auto &unit : m_units) {
        JournalFolder folder {unit->folder.path(), unit->folder.device(), unit->folder.inode(), {}, 0, {}, 0, 0};
        // Written from the plan itself: no copy of its files.
        folder.plan = &unit->plan.files;
        folder.count = int(std::count_if(unit->plan.files.cbegin(), unit->plan.files.cend(),
                                         [](const PlannedFile &file) { return file.moves(); }));
        if (folder.count > 0)
            m_journal.folders.append(folder);
    }
    QString error;
    // The journal is begun before any Mover exists. If it fails, every planned move is taken back
    // as JournalFailed.
    if (!m_journal.begin(&error)) {
        // No journal, no move: a crash could leave names nobody can explain.
        m_journalFailed = true;
        m_runError = QStringLiteral("cannot write the journal of the run (%1); nothing was renamed").arg(error);
        for (auto &unit : m_units) {
            for (PlannedFile &file : unit->plan.files) {
                if (file.moves()) {
                    file.final = file.original;
                    file.temporary.clear();
                    file.reason = Reason::JournalFailed;
                }
            }
            unit->plan.steps.clear();
        }
        m_steps = 0;
        endMoving();
        return;
    }
    for (auto &unit : m_units) {
        // Only folders with steps get a Mover. The others have nothing to move.
        if (!unit->plan.steps.isEmpty())
            unit->mover = std::make_unique<Mover>(unit->folder, unit->plan.files, unit->plan.steps, true);
    }
}

// Counts only files with no reason: a changed name counts as renamed, and the same name counts as
// unchanged. It releases every unit's lock and ends a journal that has an id with the number of
// moves made.
void RenameEngine::endMoving()
{
    m_phase = Done;
    m_renamed = m_unchanged = 0;
    int made = 0;
    for (auto &unit : m_units) {
        for (const PlannedFile &file : std::as_const(unit->plan.files)) {
            if (file.reason != Reason::None)
                continue;
            if (file.moves())
                ++m_renamed;
            else
                ++m_unchanged;
        }
        if (unit->mover)
            made += unit->mover->made();
        unit->lock.unlock();
    }
    if (m_dryRun || m_journal.id.isEmpty())
        return;
    QString error;
    // The moves stay made. Only the closing mark is missing, and the message reports that.
    if (!m_journal.finish(made, &error))
        m_runError = QStringLiteral("the files were renamed, but the mark that ends the run cannot be written (%1); "
                                    "the run will be settled at the next start")
                         .arg(error);
}

void RenameEngine::finish()
{
    // Drives next() until Done, so run() is beginRun and finish in one blocking call.
    while (m_phase == Planning || m_phase == Moving)
        next();
}

void RenameEngine::run(Layout layout)
{
    beginRun(layout);
    finish();
}

int RenameEngine::progressPercent() const
{
    // Planning fills 0–50 by headers read out of m_total, and Moving fills 50–100 by steps done.
    // For example, 30 of 120 read gives 12, and 5 of 20 steps gives 62. Moving with no steps shows
    // 100.
    if (m_phase == Planning)
        return m_total > 0 ? int(qint64(m_read) * 50 / m_total) : 0;
    if (m_phase == Moving)
        return 50 + (m_steps > 0 ? int(qint64(m_stepsDone) * 50 / m_steps) : 50);
    return m_phase == Done ? 100 : 0;
}

QVector<RenameEngine::FileOutcome> RenameEngine::outcomes() const
{
    QVector<FileOutcome> all;
    for (const auto &unit : m_units) {
        // A folder that never opened is named by the path it was walked or chosen by.
        const QString folder = unit->folder.isOpen() ? unit->folder.path() : unit->path;
        for (const PlannedFile &file : unit->plan.files)
            all.append(FileOutcome {folder, file.original, file.final, file.reason, file.error});
    }
    return all;
}

int RenameEngine::failureCount() const
{
    // Every reason counts, RunStopped and JournalFailed included, so this total and endMoving's
    // counts together cover every planned file.
    int count = 0;
    for (const auto &unit : m_units) {
        for (const PlannedFile &file : unit->plan.files)
            count += file.reason != Reason::None ? 1 : 0;
    }
    return count;
}
