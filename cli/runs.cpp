/*
 * Runs the rename-related commands: rename, runs, undo and recover, each parsing its own options
 * and returning an exit status. renameCommand turns the options into settings for one RenameEngine
 * per given path, steps each engine to the end while showing progress, then reports every file
 * outcome as text or as a JSON array printed at the end. runsCommand, undoCommand and
 * recoverCommand work from the journals: they list runs, undo a run or settle interrupted ones,
 * and print the settle report through printSettled. GivenPaths, shared by all of them, shows
 * absolute paths from the engine and the journals under the folder as the user typed it.
 */
#include "runs.h"
#include "terminal.h"

#include "journal.h"
#include "names.h"
#include "reason.h"
#include "renameengine.h"
#include "settle.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>

using namespace Rename;

namespace {

// Local names for the exit statuses: everything succeeded, some items failed, and bad usage.
constexpr int kOk = kExitOk;
constexpr int kSomeFailed = kExitSomeFailed;
constexpr int kUsage = kExitUsage;

// The folder a path names, or the folder of the file it names.
bool openFolderOf(const QString &path, Names::Folder *folder)
{
    // A path naming a file stands for its folder, so runs and undo can be aimed at a song.
    if (Names::isFolder(path))
        return folder->open(path);
    const QString absolute = Names::absolutePath(path);
    // qMax keeps the root: for "/a.pq3" the last slash is at 0, and left(1) gives "/".
    return folder->open(absolute.left(qMax(1, int(absolute.lastIndexOf(QLatin1Char('/'))))));
}

// Paths from the engine and the journals are absolute, with links resolved;
// they are printed under the folder the user named, as the user named it.
class GivenPaths
{
public:
    // With m_absolute empty, operator() returns every path unchanged and join only shortens the
    // current folder. This form is used when no PATH was given, and by recover.
    GivenPaths() = default;
    // given names a folder, or a file whose folder is meant.
    explicit GivenPaths(const QString &given)
    {
        QString folder = given;
        if (!Names::isFolder(given)) {
            const int slash = int(given.lastIndexOf(QLatin1Char('/')));
            // For example, "songs/a.pq3" gives "songs", "a.pq3" gives an empty folder meaning the
            // current one, and "/a.pq3" gives "/".
            folder = slash < 0 ? QString() : given.left(qMax(1, slash));
        }
        // Trailing slashes are removed but a lone "/" is kept: "music//" becomes "music".
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        m_given = folder;
        m_absolute = Names::absolutePath(folder.isEmpty() ? QStringLiteral(".") : folder);
        Names::Folder open;
        // m_resolved is the path of the folder once opened, the form with links resolved. It stays
        // empty if the folder cannot be opened, and the lookup below then skips it.
        if (open.open(m_absolute))
            m_resolved = open.path();
    }

    // Maps an absolute path back to the form the user typed.
    QString operator()(const QString &path) const
    {
        if (m_absolute.isEmpty())
            return path;
        // The resolved root is tried before the absolute one. A root is accepted when asGiven
        // changes the path, or when the path is the root itself. Otherwise the path is returned as
        // it came.
        for (const QString &root : {m_resolved, m_absolute}) {
            if (root.isEmpty())
                continue;
            const QString shownPath = asGiven(m_given, root, path);
            if (shownPath != path || path == root)
                return shownPath;
        }
        return path;
    }

    // Joins a folder and a name for display.
    QString join(const QString &folder, const QString &name) const
    {
        // Outcomes come folder by folder: each folder is shown once.
        if (folder != m_lastFolder || m_lastFolder.isNull()) {
            m_lastFolder = folder;
            m_lastShown = (*this)(folder);
        }
        const QString &shownFolder = m_lastShown;
        // The current folder named by nothing at all is shown as bare file names: "a.pq3", not
        // "./a.pq3".
        if (shownFolder.isEmpty() || (shownFolder == QLatin1String(".") && m_given.isEmpty()))
            return name;
        // One string of its size: a line per file is made of these.
        const bool slash = shownFolder.endsWith(QLatin1Char('/'));
        QString path;
        // For example, "songs" and "a.pq3" reserve 5 + 5 + 1 = 11 characters. No extra character
        // is reserved when the folder already ends in "/", as "/" does.
        path.reserve(int(shownFolder.size() + name.size()) + (slash ? 0 : 1));
        path += shownFolder;
        if (!slash)
            path += QLatin1Char('/');
        path += name;
        return path;
    }

private:
    QString m_given;
    QString m_absolute;
    QString m_resolved;
    // The shown form of the last folder joined. These fields are mutable so that the const join
    // can update them.
    mutable QString m_lastFolder;
    mutable QString m_lastShown;
};

bool crosses(const Journal &run)
{
    // A run counts as a move when any of its folders crosses, which is why it also has a target
    // path.
    return std::any_of(run.folders.cbegin(), run.folders.cend(),
                       [](const JournalFolder &folder) { return folder.crosses(); });
}

QString kindOf(const Journal &run)
{
    // The kind recorded in the journal decides undo and recovery runs. Any other run is a move if
    // it crosses folders and a rename otherwise.
    return run.kind == Journal::Undo ? QStringLiteral("undo")
        : run.kind == Journal::Recovery ? QStringLiteral("recovery")
        : crosses(run)                  ? QStringLiteral("move")
                                        : QStringLiteral("rename");
}

QString movedText(const Journal &run)
{
    // A run that is running or was interrupted shows only its planned count, because its count of
    // moves made is not reported. runsCommand leaves "moved" out of the JSON for the same states.
    if (run.state == RunState::Interrupted || run.state == RunState::Running)
        return QStringLiteral("%1 to move").arg(run.plannedMoves());
    return QStringLiteral("moved %1 of %2").arg(run.made).arg(run.plannedMoves());
}

// Prints a settle report: each move as "now -> wanted", then each problem. The run id is printed
// only when the settle was real and recorded one. Returns kSomeFailed if any file had a problem.
int printSettled(const SettleReport &settled, const GivenPaths &paths, bool dryRun)
{
    for (const SettledFile &file : settled.moves)
        printOut(Names::shownName(paths.join(file.folder, file.now)) + QStringLiteral(" -> ")
                 + Names::shownName(paths.join(file.wantedFolder.isEmpty() ? file.folder : file.wantedFolder,
                                               file.wanted)));
    for (const SettledFile &file : settled.problems)
        printProblem(paths.join(file.folder, file.now), reasonText(file.reason, file.error));
    if (!dryRun && !settled.runId.isEmpty())
        printOut(QStringLiteral("run %1").arg(settled.runId));
    return settled.problems.isEmpty() ? kOk : kSomeFailed;
}


} // namespace

int renameCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Renames songs after their title and author, by the same rules as Brevio Rename: PQ3, PQ4 and PQ5 "
        "containers by their header, and with --kinds MIDI files by their song tags and MP3s by their ID3 tag. "
        "Companion files (.cdg, .lrc) of the same base name move with their song. Every header is read and every "
        "name decided first; the plan is journalled, then "
        "performed, so that a run can be undone ('brevio undo') and an interrupted one settled "
        "('brevio recover')."));
    parser.addOption(QCommandLineOption(QStringLiteral("layout"),
                                        QStringLiteral("author-title (the default), title-author or title."),
                                        QStringLiteral("layout"), QStringLiteral("author-title")));
    parser.addOption(QCommandLineOption(QStringLiteral("dry-run"),
                                        QStringLiteral("Print the plan a run would perform; touch nothing.")));
    parser.addOption(QCommandLineOption({QStringLiteral("r"), QStringLiteral("recursive")},
                                        QStringLiteral("Rename the songs of subfolders too, in the same run.")));
    parser.addOption(QCommandLineOption(QStringLiteral("kinds"),
                                        QStringLiteral("The kinds of song to rename: a comma list of pq3, pq4, pq5, "
                                                       "mid, kar and mp3, or all (default: pq3,pq4,pq5)."),
                                        QStringLiteral("kinds"), QStringLiteral("pq3,pq4,pq5")));
    parser.addOption(QCommandLineOption(QStringLiteral("author-from"),
                                        QStringLiteral("The field the author part of a name comes from for every kind: "
                                                       "author or artist (default: the author, and the artist for "
                                                       "MP3s)."),
                                        QStringLiteral("field")));
    parser.addOption(QCommandLineOption(QStringLiteral("companions"),
                                        QStringLiteral("Extensions of the files that move with a song of the same "
                                                       "base name: a comma list, or none (default: cdg,lrc)."),
                                        QStringLiteral("extensions"), QStringLiteral("cdg,lrc")));
    parser.addOption(QCommandLineOption(QStringLiteral("json"), QStringLiteral("Print JSON instead of text.")));
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Song files or folders."), QStringLiteral("PATH..."));
    int status = kOk;
    // When parsing ends the command, as for help or a bad option, status holds the exit code to
    // return. The -1 here accepts any number of paths, while the commands that take one path pass
    // 1.
    if (!parseCommandLine(parser, arguments, QStringLiteral("PATH..."), -1, &status))
        return status;
    int kinds = 0;
    QStringList kindNames;
    // Each kind is checked by giving kindOfName a made-up name with that extension, so the
    // engine's own table decides. "pq4, MP3" gives "x.pq4" and "x.mp3". An unknown kind yields 0
    // and a usage error.
    for (const QString &kind : parser.value(QStringLiteral("kinds")).split(QLatin1Char(','))) {
        const QString name = kind.trimmed().toLower();
        const int bit = name == QLatin1String("all") ? int(RenameEngine::AllKinds)
                                                     : RenameEngine::kindOfName(QStringLiteral("x.") + name);
        if (bit == 0)
            return usageError(QStringLiteral("--kinds takes pq3, pq4, pq5, mid, kar, mp3 or all, not '%1'").arg(kind));
        kinds |= bit;
    }
    // The names are rebuilt from the bits in a fixed order, so the order and any repeats in
    // --kinds do not change the message below.
    for (const char *name : {"PQ3", "PQ4", "PQ5", "MID", "KAR", "MP3"}) {
        if (kinds & RenameEngine::kindOfName(QStringLiteral("x.") + QLatin1String(name)))
            kindNames.append(QLatin1String(name));
    }
    // Unless --author-from is given, the engine picks the field per kind.
    RenameEngine::AuthorFrom authorFrom = RenameEngine::AuthorFrom::ByKind;
    if (parser.isSet(QStringLiteral("author-from"))) {
        const QString field = parser.value(QStringLiteral("author-from"));
        if (field == QLatin1String("author"))
            authorFrom = RenameEngine::AuthorFrom::Author;
        else if (field == QLatin1String("artist"))
            authorFrom = RenameEngine::AuthorFrom::Artist;
        else
            return usageError(QStringLiteral("--author-from takes author or artist, not '%1'").arg(field));
    }
    QStringList companions;
    // companionExtensions fills the list and returns false for an invalid value, which becomes a
    // usage error.
    if (!companionExtensions(parser.value(QStringLiteral("companions")), &companions))
        return usageError(QStringLiteral("--companions takes extensions other than the songs' own, or none, not '%1'")
                              .arg(parser.value(QStringLiteral("companions"))));
    // For example, {"PQ3", "PQ4", "PQ5"} gives "PQ3, PQ4 or PQ5", and a single kind gives just
    // that name.
    const QString noSongs = kindNames.size() == 1 ? kindNames.first()
                                                  : kindNames.mid(0, kindNames.size() - 1).join(QStringLiteral(", "))
            + QStringLiteral(" or ") + kindNames.last();
    const QString layoutName = parser.value(QStringLiteral("layout"));
    Layout layout = Layout::AuthorTitle;
    if (layoutName == QLatin1String("title-author")) {
        layout = Layout::TitleAuthor;
    } else if (layoutName == QLatin1String("title")) {
        layout = Layout::TitleOnly;
    } else if (layoutName != QLatin1String("author-title")) {
        return usageError(QStringLiteral("--layout takes author-title, title-author or title, not '%1'")
                              .arg(layoutName));
    }
    if (parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("no file given"));

    bool ok = true;
    QJsonArray json;
    const bool asJson = parser.isSet(QStringLiteral("json"));
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    int renamed = 0;
    int unchanged = 0;
    int failed = 0;
    // In JSON mode every outcome becomes an object in one array that is printed at the end. In
    // text mode a rename prints "old -> new", and a status is printed only when there is no
    // reason. Any reason goes to printProblem in both modes.
    const auto report = [&](const QString &path, const QString &newPath, const QString &status, const QString &reason) {
        if (asJson) {
            QJsonObject object;
            insertPath(object, QStringLiteral("path"), path);
            object.insert(QStringLiteral("status"), status);
            if (!newPath.isEmpty())
                insertPath(object, QStringLiteral("new_path"), newPath);
            if (!reason.isEmpty())
                object.insert(QStringLiteral("reason"), reason);
            json.append(object);
        } else if (!newPath.isEmpty()) {
            printOut(Names::shownName(path) + QStringLiteral(" -> ") + Names::shownName(newPath));
        } else if (reason.isEmpty()) {
            printOut(Names::shownName(path) + QStringLiteral(": ") + status);
        }
        if (!reason.isEmpty())
            printProblem(path, reason);
    };
    for (const QString &path : parser.positionalArguments()) {
        // A missing path counts as a failure with the ENOENT message, and the remaining paths are
        // still handled.
        if (!Names::exists(path)) {
            ok = false;
            ++failed;
            report(path, QString(), QStringLiteral("failed"), Names::systemError(ENOENT));
            continue;
        }
        // Every path gets its own engine and its own GivenPaths, so its outcomes are shown under
        // the path as typed.
        const GivenPaths given(path);
        RenameEngine engine;
        engine.setDryRun(dryRun);
        engine.setKinds(kinds);
        engine.setAuthorFrom(authorFrom);
        engine.setCompanions(companions);
        if (Names::isFolder(path)) {
            // A false result is taken to mean that no songs were chosen. The code below then tells
            // an unreadable folder apart from one that is merely empty.
            if (!engine.chooseFolder(path, parser.isSet(QStringLiteral("recursive")))) {
                // No songs: say why, an unreadable folder being no empty one.
                QVector<Names::Unreadable> unreadable;
                Names::Folder root;
                QVector<Names::Folder::Item> items;
                // If the root cannot be opened or listed, that is the only problem reported.
                // Otherwise a recursive run walks the tree to collect any subfolders that could
                // not be read.
                if (!root.open(path) || !root.list(&items))
                    unreadable.append({path, root.error()});
                else if (parser.isSet(QStringLiteral("recursive")))
                    Names::walk(path, &unreadable);
                for (const Names::Unreadable &folder : std::as_const(unreadable)) {
                    ok = false;
                    printProblem(folder.path == path ? path : given(folder.path),
                                 reasonText(Reason::FolderUnreadable, folder.error));
                }
                // The "no songs" line is left out in JSON mode, and also when the root itself was
                // unreadable. It still appears when only some subfolders failed.
                if (!asJson && (unreadable.isEmpty() || unreadable.first().path != path))
                    printOut(Names::shownName(path) + QStringLiteral(": no %1 songs to rename").arg(noSongs));
                continue;
            }
        } else {
            engine.chooseFile(path);
        }
        // Each next() performs one step until atEnd. The percentage is turned back into a count
        // for Progress: 40 percent of 250 files shows 100.
        engine.beginRun(layout);
        Progress progress(engine.total());
        while (!engine.atEnd()) {
            engine.next();
            progress.show(engine.progressPercent() * engine.total() / 100);
        }
        // A reason means failed, no move means unchanged, and otherwise the file was renamed, or
        // planned in a dry run. The new name is joined to the same folder as the original.
        for (const RenameEngine::FileOutcome &file : engine.outcomes()) {
            const QString from = given.join(file.folder, file.original);
            if (file.reason != Reason::None) {
                ok = false;
                ++failed;
                report(from, QString(), QStringLiteral("failed"), reasonText(file.reason, file.error));
            } else if (!file.moved()) {
                ++unchanged;
                report(from, QString(), QStringLiteral("unchanged"), QString());
            } else {
                ++renamed;
                report(from, given.join(file.folder, file.final),
                       dryRun ? QStringLiteral("planned") : QStringLiteral("renamed"), QString());
            }
        }
        // Subfolders the engine could not read during the run are problems too, and make the exit
        // status kSomeFailed.
        for (const Names::Unreadable &folder : engine.unreadable()) {
            ok = false;
            printProblem(given(folder.path), reasonText(Reason::FolderUnreadable, folder.error));
        }
        // A run-level error without a folder is printed as a general failure. With a folder, it is
        // printed as a problem under that folder's shown path.
        if (!engine.runError().isEmpty()) {
            ok = false;
            if (engine.runErrorFolder().isEmpty())
                printFailure(engine.runError());
            else
                printProblem(given(engine.runErrorFolder()), engine.runErrorReason());
        }
    }
    if (asJson) {
        printOut(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented)).trimmed());
    } else {
        // For example, "3 renamed, 1 unchanged, 0 failed", or "3 to rename, ..." for a dry run.
        printOut(QStringLiteral("%1, %2, %3")
                     .arg(dryRun ? QStringLiteral("%1 to rename").arg(renamed) : QStringLiteral("%1 renamed").arg(renamed),
                          QStringLiteral("%1 unchanged").arg(unchanged), QStringLiteral("%1 failed").arg(failed)));
    }
    return ok ? kOk : kSomeFailed;
}

int runsCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lists the rename runs that touched PATH (every run when none is "
                                                    "given), newest first, from their journals in ")
                                     + Names::shown(Journal::runsFolder()) + QLatin1Char('.'));
    parser.addOption(QCommandLineOption(QStringLiteral("json"), QStringLiteral("Print JSON instead of text.")));
    parser.addOption(QCommandLineOption(QStringLiteral("prune"),
                                        QStringLiteral("Delete settled journals older than 30 days, all but the newest "
                                                       "50 runs of each folder, and those of folders that are gone.")));
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("A folder or a song in it."), QStringLiteral("[PATH]"));
    int status = kOk;
    if (!parseCommandLine(parser, arguments, QStringLiteral("[PATH]"), 1, &status))
        return status;
    const bool asJson = parser.isSet(QStringLiteral("json"));
    Names::Folder folder;
    const bool filtered = !parser.positionalArguments().isEmpty();
    const QString given = parser.positionalArguments().value(0);
    // A filter path must exist and its folder must open, because runs are matched by that folder's
    // device and inode. The message depends on which of the two checks failed.
    if (filtered && (!Names::exists(given) || !openFolderOf(given, &folder))) {
        printProblem(given, Names::exists(given) ? reasonText(Reason::FolderUnreadable, folder.error())
                                                 : Names::systemError(ENOENT));
        return kSomeFailed;
    }
    if (parser.isSet(QStringLiteral("prune"))) {
        // Pruning comes before listing, so pruned journals are not listed. The count is printed
        // only as text, so JSON output stays a single array.
        const int deleted = pruneJournals();
        if (!asJson)
            printOut(plural(deleted, "journal deleted", "journals deleted"));
    }
    const GivenPaths paths = filtered ? GivenPaths(given) : GivenPaths();
    QJsonArray json;
    QStringList ids = Journal::ids();
    // The ids are reversed so that runs are listed newest first, as the description states.
    std::reverse(ids.begin(), ids.end());
    int listed = 0;
    for (const QString &id : std::as_const(ids)) {
        Journal run;
        QString error;
        // A journal that fails to load is skipped without a message.
        if (!Journal::load(id, &run, &error, true))
            continue;
        // Matching by device and inode finds the runs of the same folder even when it is reached
        // by another path or through a link.
        if (filtered && !run.covers(folder.device(), folder.inode()))
            continue;
        ++listed;
        // A run is placed by its first folder, or by its scope when it lists no folders.
        const QString where = run.folders.isEmpty() ? run.scope : run.folders.first().path;
        if (asJson) {
            QJsonObject object {{QStringLiteral("id"), run.id},
                                {QStringLiteral("kind"), kindOf(run)},
                                {QStringLiteral("recursive"), run.recursive},
                                {QStringLiteral("created"), run.created.toString(Qt::ISODate)},
                                {QStringLiteral("planned"), run.plannedMoves()},
                                {QStringLiteral("state"), QString::fromLatin1(runStateName(run.state))}};
            insertPath(object, QStringLiteral("folder"), where);
            insertPath(object, QStringLiteral("scope"), run.scope);
            if (crosses(run))
                insertPath(object, QStringLiteral("target"), run.folders.first().targetPath);
            if (run.state != RunState::Interrupted && run.state != RunState::Running)
                object.insert(QStringLiteral("moved"), run.made);
            if (!run.settles.isEmpty())
                object.insert(QStringLiteral("settles"), run.settles);
            json.append(object);
        } else {
            // A recursive run is shown by its scope with "(with subfolders)". A crossing run is
            // shown as "source -> target", and several source folders are shown by their count, as
            // in "3 folders -> ...".
            QString place = Names::shownName(paths(run.recursive ? run.scope : where))
                + (run.recursive ? QStringLiteral(" (with subfolders)") : QString());
            if (crosses(run))
                place = (run.folders.size() == 1 ? Names::shownName(paths(where))
                                                 : plural(run.folders.size(), "folder", "folders"))
                    + QStringLiteral(" -> ") + Names::shownName(paths(run.folders.first().targetPath));
            // The columns are id, kind, state, moved count and place, separated by two spaces.
            printOut(QStringLiteral("%1  %2  %3  %4  %5")
                         .arg(run.id, kindOf(run), QString::fromLatin1(runStateName(run.state)), movedText(run), place));
        }
    }
    if (asJson)
        printOut(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented)).trimmed());
    else if (listed == 0)
        printOut(filtered ? QStringLiteral("no rename runs in %1").arg(Names::shownName(given))
                          : QStringLiteral("no rename runs"));
    // Listing never fails once the filter folder opened, even when nothing was listed.
    return kOk;
}

int undoCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Gives the files of the last rename run that covered PATH (the current folder by default), or of the run "
        "named, their original names back. A file changed, replaced or missing since the run is reported and "
        "left as it is; the rest can be undone again once it is put right."));
    parser.addOption(QCommandLineOption(QStringLiteral("dry-run"),
                                        QStringLiteral("Print what the undo would do; touch nothing.")));
    parser.addPositionalArgument(QStringLiteral("PATH|RUN"),
                                 QStringLiteral("A folder, a song in it, or a run as 'brevio runs' lists it."),
                                 QStringLiteral("[PATH|RUN]"));
    int status = kOk;
    if (!parseCommandLine(parser, arguments, QStringLiteral("[PATH|RUN]"), 1, &status))
        return status;
    const QString argument = parser.positionalArguments().value(0);
    const QString where = argument.isEmpty() ? QStringLiteral(".") : argument;
    QString id;
    Journal run;
    QString error;
    GivenPaths paths;
    // The argument is first tried as a run id. It is taken as a path only if it is not a valid id
    // or no such journal loads, so a folder whose name is a valid run id is read as the run.
    if (Journal::validId(argument) && Journal::load(argument, &run, &error, true)) {
        id = argument;
    } else {
        Names::Folder folder;
        if (!Names::exists(where)) {
            printProblem(where, QStringLiteral("no such run, file or folder"));
            return kSomeFailed;
        }
        if (!openFolderOf(where, &folder)) {
            printProblem(where, reasonText(Reason::FolderUnreadable, folder.error()));
            return kSomeFailed;
        }
        // GivenPaths is set only when a path was used. A run named by id prints its paths as the
        // journal holds them.
        paths = GivenPaths(argument.isEmpty() ? QStringLiteral(".") : argument);
        // Having no run to undo is reported as success, not as failure.
        if (!lastUndoableRun(folder.device(), folder.inode(), &run)) {
            printOut(QStringLiteral("nothing to undo: no rename run in %1").arg(Names::shownName(where)));
            return kOk;
        }
        id = run.id;
    }
    SettleReport settled;
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    // A false result means the undo could not go ahead at all. Per-file problems come back in
    // settled.problems.
    if (!undoRun(id, dryRun, &settled, &error)) {
        printFailure(error);
        return kSomeFailed;
    }
    const int result = printSettled(settled, paths, dryRun);
    // An empty report means every file of the run already had its original name.
    if (settled.moves.isEmpty() && settled.problems.isEmpty())
        printOut(QStringLiteral("nothing to undo: every file of run %1 already has its original name").arg(id));
    return result;
}

int recoverCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Settles a run that was interrupted (a crash, a power cut, a stick pulled out): --complete gives every "
        "file its planned name, --restore its original one. Without RUN, every interrupted run."));
    parser.addOption(QCommandLineOption(QStringLiteral("complete"), QStringLiteral("Finish the run.")));
    parser.addOption(QCommandLineOption(QStringLiteral("restore"), QStringLiteral("Give the files their original names back.")));
    parser.addPositionalArgument(QStringLiteral("RUN"), QStringLiteral("Runs, as 'brevio runs' lists them."),
                                 QStringLiteral("[RUN...]"));
    int status = kOk;
    if (!parseCommandLine(parser, arguments, QStringLiteral("[RUN...]"), -1, &status))
        return status;
    const bool complete = parser.isSet(QStringLiteral("complete"));
    // Exactly one of --complete and --restore is required: both or neither is a usage error.
    if (complete == parser.isSet(QStringLiteral("restore")))
        return usageError(QStringLiteral("say --complete or --restore"));
    QStringList ids;
    if (!parser.positionalArguments().isEmpty()) {
        ids = parser.positionalArguments();
    } else {
        // The newest first: a settling that was itself interrupted comes
        // before the run it settles.
        for (const Journal &run : interruptedRuns())
            ids.prepend(run.id);
        if (ids.isEmpty()) {
            printOut(QStringLiteral("nothing to settle: no run was interrupted"));
            return kOk;
        }
    }
    int result = kOk;
    for (const QString &id : std::as_const(ids)) {
        SettleReport settled;
        QString error;
        // Each named id must be valid and have a journal. An unknown id is reported, and the
        // remaining ids are still settled.
        if (!Journal::validId(id) || !Journal::ids().contains(id)) {
            printProblem(id, QStringLiteral("no such run"));
            result = kSomeFailed;
            continue;
        }
        // --complete moves files to their planned names, and --restore moves them back to their
        // original ones.
        if (!recoverRun(id, complete ? SettleTarget::Final : SettleTarget::Original, false, &settled, &error)) {
            printFailure(error);
            result = kSomeFailed;
            continue;
        }
        // With an empty GivenPaths, paths are printed as the journal holds them. A run with
        // problems still gets its summary line below.
        if (printSettled(settled, GivenPaths(), false) != kOk)
            result = kSomeFailed;
        if (settled.moved == 0 && settled.problems.isEmpty()) {
            printOut(QStringLiteral("run %1: nothing to settle, every file is already in place").arg(id));
            continue;
        }
        // For example, "run ID completed: 2 files moved, 1 already in place".
        printOut(QStringLiteral("run %1 %2: %3 moved, %4 already in place")
                     .arg(id, complete ? QStringLiteral("completed") : QStringLiteral("restored"),
                          plural(settled.moved, "file", "files"))
                     .arg(settled.inPlace));
    }
    return result;
}
