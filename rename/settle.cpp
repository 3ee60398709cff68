/*
 * Brings a journalled rename run to a settled state, either finishing an interrupted run or
 * undoing one, by moving each file it can find to its final or its original name. recoverRun and
 * undoRun load a journal, check its state and call settle. settle locks the run's folders, finds
 * each file by inode under whatever name it has now, and records the moves in a new settling
 * journal that is begun before any move. It then runs a Mover per folder, takes the run's files
 * off leftover temporary names, and writes the marks. A dry run takes no locks, writes no journal
 * and only reports what the moves would meet. interruptedRuns, interruptedRunsOf and
 * lastUndoableRun scan every journal for the runs a front end can offer.
 */
#include "settle.h"

#include "mover.h"
#include "names.h"

#include "song/folderlock.h"

#include <QHash>
#include <QRandomGenerator>

#include <memory>
#include <vector>

namespace Rename {

namespace {

// How long, in milliseconds, lockFolders waits for each folder's lock before the whole settling is
// refused.
constexpr int kLockWaitMs = 3000;

// Packs a folder index into the high 32 bits and a file index into the low 32 bits, so folder 2,
// file 5 gives 0x0000000200000005; this is the form of the keys in Journal::restored.
quint64 fileKey(int folder, int file)
{
    return (quint64(quint32(folder)) << 32) | quint32(file);
}

// A folder of a journal, opened, and its entries by inode once asked for.
class FolderView
{
public:
    // A folder counts as matching only when the path opens and its device and inode are the
    // journalled ones, so a different folder now at the same path is treated as gone.
    bool open(const QString &path, quint64 device, quint64 inode)
    {
        m_matches = m_folder.open(path) && m_folder.device() == device && m_folder.inode() == inode;
        return m_matches;
    }
    bool matches() const { return m_matches; }
    Names::Folder &folder() { return m_folder; }

    // The folder is listed only on the first call and answered from the inode map afterwards, so
    // later changes are not seen. An inode that is not there gives an empty string. When two names
    // share an inode, the name listed later wins.
    QString nameOf(quint64 inode)
    {
        if (!m_listed) {
            m_listed = true;
            QVector<Names::Folder::Item> items;
            m_folder.list(&items);
            for (const Names::Folder::Item &item : std::as_const(items)) {
                m_names.append(item.name);
                m_byInode.insert(m_folder.entry(item.name).inode, item.name);
            }
        }
        return m_byInode.value(inode);
    }
    // nameOf(0) is called only to make sure the listing has been taken.
    QStringList names()
    {
        nameOf(0);
        return m_names;
    }

private:
    Names::Folder m_folder;
    bool m_matches = false;
    bool m_listed = false;
    QHash<quint64, QString> m_byInode;
    QStringList m_names;
};

// The name a journalled file has now, or empty when it was not found, and the reason it cannot be
// moved, if there is one.
struct Found
{
    QString now;
    Reason problem = Reason::None;
};

// Where a journalled file is now: under one of its names, or found by what
// it is under another.
Found locate(FolderView &view, const PlannedFile &file, bool strict)
{
    // Each name is tried in the order final, temporary, original, and counts only when it holds
    // the journalled inode.
    Found found;
    if (!view.matches()) {
        found.problem = Reason::Missing;
        return found;
    }
    Names::Folder &folder = view.folder();
    FileStamp stamp;
    for (const QString &name : {file.final, file.temporary, file.original}) {
        if (name.isEmpty())
            continue;
        stamp = folder.entry(name);
        if (stamp.exists && stamp.inode == file.inode) {
            found.now = name;
            break;
        }
    }
    // No journalled name fits, so the whole folder is searched by inode, which finds a file
    // renamed since the run.
    if (found.now.isEmpty()) {
        found.now = view.nameOf(file.inode);
        if (!found.now.isEmpty())
            stamp = folder.entry(found.now);
    }
    // Not found anywhere: when something else now holds the final name the file counts as
    // Replaced, otherwise as Missing.
    if (found.now.isEmpty()) {
        found.problem = folder.exists(file.final) ? Reason::Replaced : Reason::Missing;
        return found;
    }
    // In strict mode a size or modification time that differs from the journal marks the file
    // Changed, but its current name is still returned for the report.
    if (strict && (stamp.size != file.size || stamp.modifiedNs != file.modifiedNs))
        found.problem = Reason::Changed;
    return found;
}

// Every folder of a run is locked while it is settled.
bool lockFolders(const Journal &run, std::vector<std::unique_ptr<FolderLock>> *locks, QString *error)
{
    // A folder whose path no longer opens, or now leads to another folder, is skipped with
    // success, so only the folders still present are locked. A lock failure writes the path and
    // the lock's error into *error.
    const auto lockOne = [&](const QString &path, quint64 device, quint64 inode) {
        Names::Folder open;
        if (!open.open(path) || open.device() != device || open.inode() != inode)
            return true; // gone: its files are reported missing
        auto lock = std::make_unique<FolderLock>();
        if (!lock->lock(device, inode, kLockWaitMs)) {
            *error = path + QStringLiteral(": ") + lock->errorString();
            return false;
        }
        locks->push_back(std::move(lock));
        return true;
    };
    // Both sides of a crossing folder are locked. The loop stops at the first failure, and any
    // locks taken up to then stay in *locks.
    for (const JournalFolder &folder : run.folders) {
        if (!lockOne(folder.path, folder.device, folder.inode)
            || (folder.crosses() && !lockOne(folder.targetPath, folder.targetDevice, folder.targetInode)))
            return false;
    }
    return true;
}

// Files of run that are back under their original names.
QSet<quint64> restoredFiles(const Journal &run)
{
    // Starts from the journal's own record and adds each file that is now back under its original
    // name with its journalled inode. Folders that are gone or replaced add nothing.
    QSet<quint64> restored = run.restored;
    for (int f = 0; f < run.folders.size(); ++f) {
        const JournalFolder &folder = run.folders.at(f);
        Names::Folder open;
        if (!open.open(folder.path) || open.device() != folder.device || open.inode() != folder.inode)
            continue;
        for (int i = 0; i < folder.files.size(); ++i) {
            const PlannedFile &file = folder.files.at(i);
            const FileStamp stamp = open.entry(file.original);
            if (stamp.exists && stamp.inode == file.inode)
                restored.insert(fileKey(f, i));
        }
    }
    return restored;
}

// Strict is true only for an undo, so a file edited since the run is not moved back. Recovery
// passes false. All moves go through a new settling journal whose settles field names this run.
bool settle(Journal &run, SettleTarget target, bool strict, Journal::Kind kind, bool dryRun, SettleReport *report,
            QString *error)
{
    *report = SettleReport();
    // The locks are held until settle returns, across all the moves.
    std::vector<std::unique_ptr<FolderLock>> locks;
    if (!dryRun && !lockFolders(run, &locks, error))
        return false;

    Journal settling;
    settling.kind = kind;
    settling.settles = run.id;
    settling.scope = run.scope;
    settling.recursive = run.recursive;
    settling.scopeDevice = run.scopeDevice;
    settling.scopeInode = run.scopeInode;
    std::vector<std::unique_ptr<FolderView>> views;
    QVector<QVector<Step>> steps;
    // Counts the files found under their final name; a recovery passes this number to markSettled.
    int atFinal = 0;
    const quint32 tag = QRandomGenerator::global()->generate();
    // The inodes of all the run's files, so that a claim file removed below is never one of them.
    QSet<quint64> runInodes;
    for (const JournalFolder &folder : std::as_const(run.folders)) {
        for (const PlannedFile &file : folder.files)
            runInodes.insert(file.inode);
    }
    // fallbacks[f] gets exactly one entry per file appended to that folder's moves, in the same
    // order, so entry i belongs to the Mover's file i.
    QVector<QStringList> fallbacks(run.folders.size());
    std::vector<std::unique_ptr<FolderView>> targetViews(size_t(run.folders.size()));
    for (int f = 0; f < run.folders.size(); ++f) {
        const JournalFolder &folder = run.folders.at(f);
        auto view = std::make_unique<FolderView>();
        view->open(folder.path, folder.device, folder.inode);
        if (folder.crosses()) {
            // Moves between two folders: each file is found on one side or
            // the other and goes across, straight to the name it wants.
            auto there = std::make_unique<FolderView>();
            there->open(folder.targetPath, folder.targetDevice, folder.targetInode);
            // Toward Final the files go from the source folder to the target folder; toward
            // Original they go the other way, so the wanted and other sides swap.
            FolderView &wantedSide = target == SettleTarget::Final ? *there : *view;
            FolderView &otherSide = target == SettleTarget::Final ? *view : *there;
            const QString wantedPath = target == SettleTarget::Final ? folder.targetPath : folder.path;
            const QString otherPath = target == SettleTarget::Final ? folder.path : folder.targetPath;
            // The settling folder takes the side the files leave as its path and the side they go
            // to as its target, using the opened folder's path wherever it still matches.
            JournalFolder moves {otherSide.matches() ? otherSide.folder().path() : otherPath,
                                 target == SettleTarget::Final ? folder.device : folder.targetDevice,
                                 target == SettleTarget::Final ? folder.inode : folder.targetInode, {}, 0, {}, 0, 0};
            moves.targetPath = wantedSide.matches() ? wantedSide.folder().path() : wantedPath;
            moves.targetDevice = target == SettleTarget::Final ? folder.targetDevice : folder.device;
            moves.targetInode = target == SettleTarget::Final ? folder.targetInode : folder.inode;
            QVector<Step> crossing;
            for (int i = 0; i < folder.files.size(); ++i) {
                // An undo skips files the journal already records as restored, so a partly undone
                // run gives back only the rest.
                if (kind == Journal::Undo && run.restored.contains(fileKey(f, i)))
                    continue;
                const PlannedFile &file = folder.files.at(i);
                const QString wanted = target == SettleTarget::Final ? file.final : file.original;
                const QString other = target == SettleTarget::Final ? file.original : file.final;
                PlannedFile atOther = file;
                atOther.final = other;
                atOther.temporary.clear();
                PlannedFile atWanted = file;
                atWanted.final = wanted;
                atWanted.temporary.clear();
                // The wanted side is searched first, and the other side only when the file is not
                // on the wanted side. Each search tries that side's one name, then the inode.
                const Found onWanted = locate(wantedSide, atWanted, strict);
                const Found onOther = onWanted.now.isEmpty() ? locate(otherSide, atOther, strict) : Found();
                // The final name lies on the wanted side toward Final and on the other side toward
                // Original.
                if ((target == SettleTarget::Final ? onWanted.now : onOther.now) == file.final)
                    ++atFinal;
                if (!onWanted.now.isEmpty()) {
                    // A move by hard link cut short: the file is on both
                    // sides, and the side it leaves loses its name.
                    const FileStamp left = otherSide.matches() ? otherSide.folder().entry(other) : FileStamp();
                    if (!dryRun && left.exists && left.inode == file.inode)
                        otherSide.folder().remove(other);
                    if (onWanted.now == wanted && onWanted.problem == Reason::None)
                        ++report->inPlace;
                    else // renamed or edited there since: not ours to move
                        report->problems.append({wantedPath, onWanted.now, wanted,
                                                 onWanted.problem == Reason::None ? Reason::Changed : onWanted.problem, 0, {}});
                    continue;
                }
                // This also covers a file found on neither side, which locate reports as Missing
                // or Replaced.
                if (onOther.problem != Reason::None) {
                    report->problems.append({otherPath, onOther.now.isEmpty() ? other : onOther.now, wanted,
                                             onOther.problem, 0, wantedPath});
                    continue;
                }
                // A crossing becomes a direct move from the current name to the wanted name, with
                // no temporary name. Its steps are used as built, without orderMoves, and its
                // fallback is empty.
                PlannedFile step = file;
                step.original = onOther.now;
                step.final = wanted;
                step.temporary.clear();
                step.song = -1;
                crossing.append({int(moves.files.size()), step.original, step.final});
                moves.files.append(step);
                fallbacks[f].append(QString());
            }
            steps.append(crossing);
            settling.folders.append(moves);
            views.push_back(std::move(view));
            targetViews[f] = std::move(there);
            continue;
        }
        // Within one folder the search uses all three of the run's names for each file.
        JournalFolder moves {view->matches() ? view->folder().path() : folder.path, folder.device, folder.inode, {}, 0, {}, 0, 0};
        for (int i = 0; i < folder.files.size(); ++i) {
            if (kind == Journal::Undo && run.restored.contains(fileKey(f, i)))
                continue;
            const PlannedFile &file = folder.files.at(i);
            const Found found = locate(*view, file, strict);
            const QString wanted = target == SettleTarget::Final ? file.final : file.original;
            if (found.now == file.final)
                ++atFinal;
            if (found.problem != Reason::None) {
                report->problems.append({folder.path, found.now.isEmpty() ? file.final : found.now, wanted,
                                         found.problem, 0, {}});
                continue;
            }
            // A file already under the wanted name, with no problem, needs no move.
            if (found.now == wanted) {
                ++report->inPlace;
                continue;
            }
            // A move by hard link cut short leaves the file under both
            // names: the name it should not have goes.
            const FileStamp atWanted = view->matches() ? view->folder().entry(wanted) : FileStamp();
            // It counts as in place only when the wanted name holds the same inode and removing
            // the current name returns 0. Otherwise it is planned as an ordinary move.
            if (!dryRun && atWanted.exists && atWanted.inode == file.inode && view->folder().remove(found.now) == 0) {
                ++report->inPlace;
                continue;
            }
            // A run killed while it held a name with an empty claim file
            // (file systems without a no-replace rename or hard links): the
            // claim goes. An empty file holds no song.
            if (!dryRun && atWanted.exists && atWanted.regular && atWanted.size == 0 && atWanted.links == 1
                && atWanted.modifiedNs / 1000000 + 2000 >= run.created.toMSecsSinceEpoch()
                && !runInodes.contains(atWanted.inode))
                view->folder().remove(wanted);
            // The claim test above removes the wanted name only when the file there was modified
            // no earlier than two seconds before the run was created. For a run created at 10000
            // ms, a file modified at 8500 ms gives 10500 ≥ 10000 and is removed, while one
            // modified at 7000 ms gives 9000 and stays.
            PlannedFile step = file;
            step.original = found.now;
            step.final = wanted;
            step.temporary.clear();
            moves.files.append(step);
            // Where it can go when the wanted name is taken: never left under
            // a temporary name.
            fallbacks[f].append(target == SettleTarget::Final ? file.original : file.final);
        }
        // orderMoves gets the folder's whole listing, taken once by the view, and the settling's
        // random tag. A folder with nothing to move gets no steps.
        steps.append(moves.files.isEmpty() ? QVector<Step>() : orderMoves(moves.files, view->names(), tag));
        settling.folders.append(moves);
        views.push_back(std::move(view));
    }

    // The folder each settling folder's files leave and the one they go to.
    const auto sidesOf = [&](int f) {
        // Returns the view the files leave and the view they go to. For a folder within one
        // directory both are the same view.
        FolderView *here = views.at(size_t(f)).get();
        FolderView *there = targetViews.at(size_t(f)).get();
        if (!there)
            return std::make_pair(here, here);
        return target == SettleTarget::Final ? std::make_pair(here, there) : std::make_pair(there, here);
    };

    // From this point a dry run only reports: each wanted name is checked against the folder's
    // current entries, and nothing is moved.
    if (dryRun) {
        // What the real settling would meet: a wanted name that a file
        // outside the moves holds stays taken.
        for (int f = 0; f < settling.folders.size(); ++f) {
            const JournalFolder &folder = settling.folders.at(f);
            FolderView *to = sidesOf(f).second;
            QSet<quint64> moving;
            for (const PlannedFile &file : folder.files)
                moving.insert(file.inode);
            for (const PlannedFile &file : folder.files) {
                const FileStamp held = to->matches() ? to->folder().entry(file.final) : FileStamp();
                // Across folders no file of the moves can free the name.
                if (held.exists && (folder.crosses() || !moving.contains(held.inode)))
                    report->problems.append({folder.path, file.original, file.final, Reason::NameTaken, 0,
                                             folder.targetPath});
                else
                    report->moves.append({folder.path, file.original, file.final, Reason::None, 0, folder.targetPath});
            }
        }
        return true;
    }
    // When nothing moves, no settling journal is written, and finished counts as true below.
    const bool anyMove = std::any_of(settling.folders.cbegin(), settling.folders.cend(),
                                     [](const JournalFolder &folder) { return !folder.files.isEmpty(); });
    // No journal, no move.
    if (anyMove && !settling.begin(error)) {
        *error = QStringLiteral("cannot write the journal of the settling: ") + *error;
        return false;
    }
    report->runId = settling.id;
    QString markError;
    bool marked = true;
    // Only a recovery marks the interrupted run, before any move. A failed mark does not stop the
    // moves; it only makes settle return false at the end.
    if (kind == Journal::Recovery)
        marked = run.markSettled(settling.id, target == SettleTarget::Final, atFinal, &markError);

    int made = 0;
    for (int f = 0; f < settling.folders.size(); ++f) {
        JournalFolder &folder = settling.folders[f];
        if (folder.files.isEmpty())
            continue;
        // The Mover works on a copy, which it updates with each file's resulting name, reason and
        // error, while folder.files keeps the plan for the report.
        QVector<PlannedFile> files = folder.files;
        const auto sides = sidesOf(f);
        Names::Folder &open = sides.first->folder();
        Mover mover(open, files, steps.at(f), strict, folder.crosses() ? &sides.second->folder() : nullptr);
        mover.run();
        made += mover.made();
        for (int i = 0; i < files.size(); ++i) {
            PlannedFile &file = files[i];
            const QString &fallback = fallbacks.at(f).at(i);
            // A file in a single folder that failed and is not back under its original name is
            // passed to leaveTemporary with its fallback name.
            if (file.reason != Reason::None && !folder.crosses() && file.final != folder.files.at(i).original)
                file.final = Mover::leaveTemporary(open, file.final, {fallback});
            if (file.reason != Reason::None)
                report->problems.append({folder.path, file.final, folder.files.at(i).final, file.reason, file.error,
                                         folder.targetPath});
            else
                report->moves.append({folder.path, folder.files.at(i).original, file.final, Reason::None, 0,
                                      folder.targetPath});
        }
    }
    // Whatever happened meanwhile, no file of the run stays under one of its
    // temporary names.
    for (int f = 0; f < run.folders.size() && !dryRun; ++f) {
        // This walks the run's own folders and temporary names, not the settling's. views and
        // run.folders share the same order, so views[f] is the view opened on run.folders[f].path.
        FolderView &view = *views.at(size_t(f));
        if (!view.matches())
            continue;
        for (const PlannedFile &file : run.folders.at(f).files) {
            if (file.temporary.isEmpty() || !view.folder().exists(file.temporary))
                continue;
            const QString wanted = target == SettleTarget::Final ? file.final : file.original;
            const QString other = target == SettleTarget::Final ? file.original : file.final;
            // The wanted name is offered first, then the other. Any new name is reported as a
            // move.
            const QString now = Mover::leaveTemporary(view.folder(), file.temporary, {wanted, other});
            if (now != file.temporary)
                report->moves.append({view.folder().path(), file.temporary, now, Reason::None, 0, {}});
        }
    }
    report->moved = made;
    QString finishError;
    // finish is given the number of moves the Movers made.
    const bool finished = !anyMove || settling.finish(made, &finishError);

    // What an undo gave back is recorded file by file, so that the rest can
    // be undone again; an undo that was itself settled counts too.
    if (kind == Journal::Undo || (kind == Journal::Recovery && run.kind == Journal::Undo)) {
        // For an undo the undone run is the one given. For the recovery of an undo, it is the
        // rename that the undo was settling.
        Journal undone;
        QString ignored;
        const QString targetId = kind == Journal::Undo ? run.id : run.settles;
        if (Journal::load(targetId, &undone, &ignored)) {
            const QSet<quint64> restored = restoredFiles(undone);
            // The mark is rewritten only when the restored set has changed. It names the settling
            // journal, or the run itself when the settling has no id.
            if (restored != undone.restored && !undone.markUndone(settling.id.isEmpty() ? run.id : settling.id, restored, &markError))
                marked = false;
        }
    }
    // When both writes failed, the error of the mark is the one reported.
    if (!marked || !finished) {
        *error = QStringLiteral("the files were settled, but the mark that says so cannot be written: ")
            + (markError.isEmpty() ? finishError : markError);
        return false;
    }
    return true;
}

} // namespace

// Every journal is loaded with the fourth argument set to true, and only those in the Interrupted
// state are kept. Journals that fail to load are skipped without an error.
QVector<Journal> interruptedRuns()
{
    QVector<Journal> runs;
    for (const QString &id : Journal::ids()) {
        Journal run;
        QString error;
        if (Journal::load(id, &run, &error, true) && run.state == RunState::Interrupted)
            runs.append(run);
    }
    return runs;
}

// Keeps only the interrupted runs that cover the folder with this device and inode.
QVector<Journal> interruptedRunsOf(quint64 device, quint64 inode)
{
    QVector<Journal> runs = interruptedRuns();
    runs.erase(std::remove_if(runs.begin(), runs.end(),
                              [&](const Journal &run) { return !run.covers(device, inode); }),
               runs.end());
    return runs;
}

// Recovery is never strict, so files changed since the run are still moved. A running or settled
// run is refused with a message.
bool recoverRun(const QString &id, SettleTarget target, bool dryRun, SettleReport *report, QString *error)
{
    Journal run;
    if (!Journal::load(id, &run, error))
        return false;
    if (run.state == RunState::Running) {
        *error = QStringLiteral("run %1 is in progress").arg(id);
        return false;
    }
    if (run.state != RunState::Interrupted) {
        *error = QStringLiteral("run %1 was not interrupted").arg(id);
        return false;
    }
    return settle(run, target, false, Journal::Recovery, dryRun, report, error);
}

// Only a rename that is Finished, Completed or PartlyUndone can be undone. An undo always goes
// toward the original names and is strict.
bool undoRun(const QString &id, bool dryRun, SettleReport *report, QString *error)
{
    Journal run;
    if (!Journal::load(id, &run, error))
        return false;
    if (run.kind != Journal::Rename) {
        *error = QStringLiteral("run %1 is not a rename").arg(id);
        return false;
    }
    switch (run.state) {
    case RunState::Finished:
    case RunState::Completed:
    case RunState::PartlyUndone:
        break;
    case RunState::Running:
        *error = QStringLiteral("run %1 is in progress").arg(id);
        return false;
    case RunState::Interrupted:
        *error = QStringLiteral("run %1 was interrupted; settle it with 'brevio recover'").arg(id);
        return false;
    case RunState::Restored:
        *error = QStringLiteral("run %1 was restored already").arg(id);
        return false;
    case RunState::Undone:
        *error = QStringLiteral("run %1 was undone already").arg(id);
        return false;
    }
    return settle(run, SettleTarget::Original, true, Journal::Undo, dryRun, report, error);
}

// Walks the ids from last to first and returns the first rename that covers the folder and is in
// an undoable state. Journals that cannot be loaded are skipped, and false means none was found.
bool lastUndoableRun(quint64 device, quint64 inode, Journal *run)
{
    const QStringList ids = Journal::ids();
    for (auto it = ids.crbegin(); it != ids.crend(); ++it) {
        Journal candidate;
        QString error;
        if (!Journal::load(*it, &candidate, &error, true) || candidate.kind != Journal::Rename
            || !candidate.covers(device, inode))
            continue;
        if (candidate.state == RunState::Finished || candidate.state == RunState::Completed
            || candidate.state == RunState::PartlyUndone) {
            *run = candidate;
            return true;
        }
    }
    return false;
}

} // namespace Rename
