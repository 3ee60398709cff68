/*
 * Implements FolderMove::run, which plans and makes the moves of the given songs into one target
 * folder. The songs are grouped by their folder, with repeats of one path dropped. The target is
 * opened, or made when it is missing. Unless this is a dry run, any interrupted journalled run
 * that covers the target or a source folder stops the run, and each of those folders is locked.
 * Each song is then checked against its stamp, collects its companions and gets the first number
 * free in the target for all of them together, and every planned file gets an Outcome. The plan is
 * written to a journal before any Mover runs, and the outcomes are then updated from what each
 * mover did.
 */
#include "foldermove.h"

#include "mover.h"
#include "names.h"
#include "plan.h"
#include "renameengine.h"
#include "settle.h"

#include "song/folderlock.h"

#include <QHash>
#include <QSet>

#include <cerrno>
#include <memory>
#include <vector>

namespace Rename {

namespace {

// The wait given to each FolderLock::lock; a folder still locked when it ends fails the whole run.
constexpr int kLockWaitMs = 3000;
// Numbers 0 to 1000 are tried, 1001 names in all; when every one is taken the song is reported
// NameTaken.
constexpr int kMaxNumber = 1000;

// The text before the last dot, or the whole name when there is no dot or the only dot leads:
// "a.b.mp3" gives "a.b" and ".x" gives ".x".
QString baseOf(const QString &name)
{
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    return dot > 0 ? name.left(dot) : name;
}

// The extension with its dot ("a.MP3" gives ".MP3"), and empty exactly where baseOf returns the
// whole name.
QString extensionOf(const QString &name)
{
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    return dot > 0 ? name.mid(dot) : QString();
}

// "/music/a.mp3" gives "/music"; a slash at index 0, or no slash at all, gives "/".
QString folderOf(const QString &path)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    return slash > 0 ? path.left(slash) : QStringLiteral("/");
}

// The songs of one folder and what is planned for them.
struct Source
{
    QString path;
    QStringList songs; // names, in the order given
    QVector<FileStamp> stamps;
    // For each song, its index in the vector given to run; kept parallel to songs and stamps.
    QVector<int> given;
    Names::Folder folder;
    // Kept inside the Source, so it lives as long as sources does, to the end of run.
    FolderLock lock;
    QVector<PlannedFile> files; // each song followed by its companions
    // One step per planned file: its index in files, its present name and its final name, as
    // handed to the Mover.
    QVector<Step> steps;
    // Parallel to files.
    QVector<int> outcomeOf; // index in the outcomes of each file
};

} // namespace

// The list is normalised through RenameEngine::companionExtensions; run compares it with an
// extension stripped of its dot and lowercased.
void FolderMove::setCompanions(const QStringList &extensions)
{
    m_companions = RenameEngine::companionExtensions(extensions);
}

// Counts only outcomes marked moved; a dry run never marks any, so it counts 0.
int FolderMove::movedCount() const
{
    return int(std::count_if(m_outcomes.cbegin(), m_outcomes.cend(), [](const Outcome &o) { return o.moved; }));
}

// Counts every outcome with a reason, whether the song was refused while planning or its move
// failed or never started because the journal failed.
int FolderMove::failureCount() const
{
    return int(std::count_if(m_outcomes.cbegin(), m_outcomes.cend(),
                             [](const Outcome &o) { return o.reason != Reason::None; }));
}

bool FolderMove::run(const QVector<Song> &songs, const QString &targetPath)
{
    // Everything from an earlier call is reset, so that outcomes, runError and journalId describe
    // this call only.
    m_outcomes.clear();
    m_runError.clear();
    m_journal = Journal();
    const QString target = Names::absolutePath(targetPath);

    Names::Folder there;
    bool targetMissing = false;
    // In a dry run a missing target is not made; its parent is opened instead, so the
    // same-file-system test still has a device, and the target counts as empty.
    if (!there.open(target)) {
        int error = there.error();
        if (error == ENOENT && m_dryRun) {
            targetMissing = true; // it would be made, empty
            if (!there.open(folderOf(target)))
                error = there.error();
        } else if (error == ENOENT) {
            // makeFolder returns 0 on success and otherwise a code for systemError.
            error = Names::makeFolder(target);
            if (error == 0 && !there.open(target))
                error = there.error();
        }
        // Any other open error, or a target that could not be made, ends the run before any
        // outcome is recorded.
        if (!there.isOpen()) {
            m_runError = target + QStringLiteral(": ") + Names::systemError(error);
            return false;
        }
    }
    // With a missing target, there holds the parent, so the wanted path is shown instead.
    const QString targetShown = targetMissing ? target : there.path();

    // The songs by folder, each once.
    std::vector<std::unique_ptr<Source>> sources;
    // Maps a folder path to its index in sources; each Source sits behind a unique_ptr, so its
    // address stays fixed as the vector grows.
    QHash<QString, int> sourceOf;
    QSet<QString> seen;
    for (int g = 0; g < songs.size(); ++g) {
        const Song &song = songs.at(g);
        const QString path = Names::absolutePath(song.path);
        // A path given twice is kept once, with the index of its first occurrence as given.
        if (seen.contains(path))
            continue;
        seen.insert(path);
        const QString folder = folderOf(path);
        auto found = sourceOf.find(folder);
        if (found == sourceOf.end()) {
            found = sourceOf.insert(folder, int(sources.size()));
            sources.push_back(std::make_unique<Source>());
            sources.back()->path = folder;
        }
        Source &source = *sources.at(size_t(found.value()));
        source.songs.append(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        source.stamps.append(song.stamp);
        source.given.append(g);
    }

    // Held until the moves are made.
    FolderLock targetLock;
    if (!m_dryRun) {
        // Old journals are pruned first; then a run left interrupted on the target or on any
        // source folder refuses this one until it is settled.
        pruneJournals();
        const QVector<Journal> interrupted = interruptedRuns();
        // Matches by device and inode through Journal::covers, so a folder reached by another path
        // is still found.
        const auto refuseInterrupted = [&](const Names::Folder &folder) {
            for (const Journal &run : interrupted) {
                if (run.covers(folder.device(), folder.inode())) {
                    m_runError = QStringLiteral("run %1 in %2 was interrupted; settle it first with "
                                                "'brevio recover --complete %1' or 'brevio recover --restore %1'")
                                     .arg(run.id, folder.path());
                    return true;
                }
            }
            return false;
        };
        if (refuseInterrupted(there))
            return false;
        // The target is locked first, then each source in the order first met; a source that
        // cannot be opened is skipped here and its songs are reported later.
        if (!targetLock.lock(there.device(), there.inode(), kLockWaitMs)) {
            m_runError = there.path() + QStringLiteral(": ") + targetLock.errorString();
            return false;
        }
        for (auto &source : sources) {
            if (!source->folder.open(source->path))
                continue; // its songs are reported
            if (refuseInterrupted(source->folder))
                return false;
            if (!source->lock.lock(source->folder.device(), source->folder.inode(), kLockWaitMs)) {
                m_runError = source->folder.path() + QStringLiteral(": ") + source->lock.errorString();
                return false;
            }
        }
    } else {
        // A dry run opens the source folders but takes no lock and checks no journal.
        for (auto &source : sources)
            source->folder.open(source->path);
    }

    // Names the target holds, and those the run gives out.
    QSet<QString> taken;
    // taken holds the nameKey of every entry in the target, and grows with each final name given
    // out, so that two songs from any folders never get one name.
    if (!targetMissing) {
        QVector<Names::Folder::Item> items;
        if (!there.list(&items)) {
            m_runError = there.path() + QStringLiteral(": ") + Names::systemError(there.error());
            return false;
        }
        for (const Names::Folder::Item &item : std::as_const(items))
            taken.insert(nameKey(item.name));
    }

    for (auto &sourcePtr : sources) {
        Source &source = *sourcePtr;
        const QString shownFolder = source.folder.isOpen() ? source.folder.path() : source.path;
        // Captured by reference in report: each outcome takes the value set last, so a companion
        // carries the given index of its song.
        int given = -1;
        const auto report = [&](const QString &name, Reason reason, int error) {
            Outcome outcome;
            outcome.given = given;
            outcome.folder = shownFolder;
            outcome.original = name;
            outcome.target = targetShown;
            outcome.final = name;
            outcome.reason = reason;
            outcome.error = error;
            m_outcomes.append(outcome);
        };
        const auto reportAll = [&](Reason reason, int error) {
            for (int s = 0; s < source.songs.size(); ++s) {
                given = source.given.at(s);
                report(source.songs.at(s), reason, error);
            }
        };
        if (!source.folder.isOpen()) {
            reportAll(Reason::FolderUnreadable, source.folder.error());
            continue;
        }
        // Same device and inode as the target: the songs are already there, so they are reported
        // with no reason and there set, and nothing is planned for them.
        const bool here = !targetMissing && source.folder.device() == there.device()
            && source.folder.inode() == there.inode();
        if (here) {
            reportAll(Reason::None, 0);
            // The last songs.size() outcomes are exactly the ones reportAll has just appended.
            for (int i = int(m_outcomes.size() - source.songs.size()); i < m_outcomes.size(); ++i)
                m_outcomes[i].there = true;
            continue;
        }
        // Moving across file systems would be a copy and a delete.
        if (source.folder.device() != there.device()) {
            // A rename cannot cross file systems, so every song of this folder gets EXDEV and none
            // is moved.
            reportAll(Reason::CannotRename, EXDEV);
            continue;
        }
        QVector<Names::Folder::Item> items;
        if (!source.folder.list(&items)) {
            reportAll(Reason::FolderUnreadable, source.folder.error());
            continue;
        }
        // A companion serves every song of its base name: it goes only when
        // no song of that name stays.
        QSet<QString> moving;
        for (const QString &name : std::as_const(source.songs))
            moving.insert(name);
        QSet<QString> staying;
        for (const Names::Folder::Item &item : std::as_const(items)) {
            if (!item.isFolder && RenameEngine::kindOfName(item.name) != 0 && !moving.contains(item.name))
                staying.insert(nameKey(baseOf(item.name)));
        }
        QSet<QString> claimed;
        for (int s = 0; s < source.songs.size(); ++s) {
            const QString &name = source.songs.at(s);
            given = source.given.at(s);
            // The entry is read now and checked in this order: missing, not a regular file,
            // another inode (replaced), then another size or modification time (changed). The last
            // two checks apply only when the stamp given exists.
            const FileStamp now = source.folder.entry(name);
            const FileStamp &read = source.stamps.at(s);
            Reason problem = Reason::None;
            if (!now.exists)
                problem = Reason::Missing;
            else if (!now.regular)
                problem = Reason::NotRegular;
            else if (read.exists && now.inode != read.inode)
                problem = Reason::Replaced;
            else if (read.exists && (now.size != read.size || now.modifiedNs != read.modifiedNs))
                problem = Reason::Changed;
            if (problem != Reason::None) {
                report(name, problem, 0);
                continue;
            }
            // The group is the song, then each regular file with the same base key and a listed
            // extension that is not itself moving and not claimed by an earlier song.
            QStringList group {name};
            const QString key = nameKey(baseOf(name));
            if (!staying.contains(key)) {
                for (const Names::Folder::Item &item : std::as_const(items)) {
                    if (item.isFolder || !item.isRegular || item.name == name || claimed.contains(item.name)
                        || moving.contains(item.name) || nameKey(baseOf(item.name)) != key
                        || !m_companions.contains(extensionOf(item.name).mid(1).toLower()))
                        continue;
                    group.append(item.name);
                }
            }
            // The first number free for the song and its companions alike.
            QStringList finals;
            // Number 0 means no suffix. Every member takes the song's base and keeps only its own
            // extension. For "x.mp3" with "x.cdg", where "x.mp3" is taken, number 1 gives "x
            // (1).mp3" and "x (1).cdg" if neither key is taken.
            for (int number = 0; number <= kMaxNumber && finals.isEmpty(); ++number) {
                const QString suffix = number == 0 ? QString() : QStringLiteral(" (%1)").arg(number);
                QStringList names;
                for (const QString &member : std::as_const(group))
                    names.append(baseOf(name) + suffix + extensionOf(member));
                const bool free = std::none_of(names.cbegin(), names.cend(),
                                               [&](const QString &n) { return taken.contains(nameKey(n)); });
                if (free)
                    finals = names;
            }
            // Nothing of the group is planned, and its companions get no outcome.
            if (finals.isEmpty()) {
                report(name, Reason::NameTaken, 0);
                continue;
            }
            // songIndex is the song's index in files and songOutcome its index in the outcomes;
            // both are stored on each companion.
            const int songIndex = int(source.files.size());
            const int songOutcome = int(m_outcomes.size());
            for (int m = 0; m < group.size(); ++m) {
                const QString &member = group.at(m);
                // A companion's stamp is read now, since none was given for it.
                const FileStamp stamp = m == 0 ? now : source.folder.entry(member);
                PlannedFile file;
                file.original = member;
                file.final = finals.at(m);
                file.inode = stamp.inode;
                file.size = stamp.size;
                file.modifiedNs = stamp.modifiedNs;
                file.song = m == 0 ? -1 : songIndex;
                // The step's index is that of the file appended on the next line.
                source.steps.append({int(source.files.size()), member, finals.at(m)});
                source.files.append(file);
                taken.insert(nameKey(finals.at(m)));
                // A claimed companion cannot join the group of a later song with the same base
                // key.
                if (m > 0)
                    claimed.insert(member);
                report(member, Reason::None, 0);
                m_outcomes.last().final = finals.at(m);
                if (m > 0)
                    m_outcomes.last().song = songOutcome;
                source.outcomeOf.append(int(m_outcomes.size()) - 1);
            }
        }
    }

    // A dry run, or a run with nothing planned, ends here: the outcomes are as planned, with moved
    // still false.
    const bool anyMove = std::any_of(sources.cbegin(), sources.cend(),
                                     [](const std::unique_ptr<Source> &s) { return !s->files.isEmpty(); });
    if (m_dryRun || !anyMove)
        return true;

    // The journal's scope is the target; each source folder with planned files becomes a
    // JournalFolder describing that folder and, as the place its files go, the target.
    m_journal.kind = Journal::Rename;
    m_journal.scope = there.path();
    m_journal.scopeDevice = there.device();
    m_journal.scopeInode = there.inode();
    for (const auto &source : sources) {
        if (source->files.isEmpty())
            continue;
        JournalFolder folder {source->folder.path(), source->folder.device(), source->folder.inode(), source->files,
                              int(source->files.size()), there.path(), there.device(), there.inode()};
        m_journal.folders.append(folder);
    }
    QString error;
    if (!m_journal.begin(&error)) {
        // No journal, no move: a crash could leave songs nobody can find.
        m_runError = QStringLiteral("cannot write the journal of the run (%1); nothing was moved").arg(error);
        // Every planned file's outcome turns to JournalFailed, since no mover ran.
        for (const auto &source : sources) {
            for (int index : source->outcomeOf)
                m_outcomes[index].reason = Reason::JournalFailed;
        }
        return false;
    }
    // The movers' counts are summed for the journal's finish mark.
    int made = 0;
    for (auto &source : sources) {
        if (source->files.isEmpty())
            continue;
        Mover mover(source->folder, source->files, source->steps, true, &there);
        mover.run();
        made += mover.made();
        // Each outcome takes the reason and error found in source->files after its mover has run;
        // a file that is not in the target keeps its original name as final.
        for (int i = 0; i < source->files.size(); ++i) {
            Outcome &outcome = m_outcomes[source->outcomeOf.at(i)];
            const PlannedFile &file = source->files.at(i);
            outcome.moved = mover.inTarget(i);
            outcome.reason = file.reason;
            outcome.error = file.error;
            if (!outcome.moved)
                outcome.final = file.original;
        }
    }
    // A failed finish mark does not fail the run, since the moves are made; runError says so, but
    // true is still returned.
    if (!m_journal.finish(made, &error))
        m_runError = QStringLiteral("the songs were moved, but the mark that ends the run cannot be written (%1); "
                                    "the run will be settled at the next start")
                         .arg(error);
    return true;
}

} // namespace Rename
