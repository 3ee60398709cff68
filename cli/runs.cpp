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

using namespace Rename;

namespace {

constexpr int kOk = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsage = 2;

// One file's outcome: a JSON object when json is given, else a line.
void report(QJsonArray *json, QStringList *lines, const QString &path, const QString &newPath, const QString &status,
            const QString &reason)
{
    if (json) {
        QJsonObject object {{QStringLiteral("path"), path}, {QStringLiteral("status"), status}};
        if (!newPath.isEmpty())
            object.insert(QStringLiteral("new_path"), newPath);
        if (!reason.isEmpty())
            object.insert(QStringLiteral("reason"), reason);
        json->append(object);
    } else if (!newPath.isEmpty()) {
        lines->append(path + QStringLiteral(" -> ") + newPath);
    } else {
        lines->append(path + QStringLiteral(": ") + status + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
}

// The folder a path names, or the folder of the file it names.
bool openFolderOf(const QString &path, Names::Folder *folder)
{
    if (Names::isFolder(path))
        return folder->open(path);
    const QString absolute = Names::absolutePath(path);
    return folder->open(absolute.left(qMax(1, int(absolute.lastIndexOf(QLatin1Char('/'))))));
}

QString kindOf(const Journal &run)
{
    return run.kind == Journal::Undo ? QStringLiteral("undo")
        : run.kind == Journal::Recovery ? QStringLiteral("recovery")
                                        : QStringLiteral("rename");
}

QString movedText(const Journal &run)
{
    if (run.state == RunState::Interrupted || run.state == RunState::Running)
        return QStringLiteral("%1 to move").arg(run.plannedMoves());
    return QStringLiteral("moved %1 of %2").arg(run.made).arg(run.plannedMoves());
}

int printSettled(const SettleReport &settled, bool dryRun)
{
    for (const SettledFile &file : settled.moves)
        printOut(shown(file.folder + QLatin1Char('/') + file.now + QStringLiteral(" -> ") + file.folder
                       + QLatin1Char('/') + file.wanted));
    for (const SettledFile &file : settled.problems)
        printError(shown(file.folder + QLatin1Char('/') + file.now + QStringLiteral(": ")
                         + reasonText(file.reason, file.error)));
    if (!dryRun && !settled.runId.isEmpty())
        printOut(QStringLiteral("run %1").arg(settled.runId));
    return settled.problems.isEmpty() ? kOk : kSomeFailed;
}

} // namespace

int renameCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Renames PQ3, PQ4 and PQ5 songs after the title and author in their header, by the same rules as "
        "Brevio Rename. Every header is read and every name decided first; the plan is journalled, then "
        "performed, so that a run can be undone ('brevio undo') and an interrupted one settled "
        "('brevio recover')."));
    parser.addOption(QCommandLineOption(QStringLiteral("layout"),
                                        QStringLiteral("author-title (the default), title-author or title."),
                                        QStringLiteral("layout"), QStringLiteral("author-title")));
    parser.addOption(QCommandLineOption(QStringLiteral("dry-run"),
                                        QStringLiteral("Print the plan a run would perform; touch nothing.")));
    parser.addOption(QCommandLineOption({QStringLiteral("r"), QStringLiteral("recursive")},
                                        QStringLiteral("Rename the songs of subfolders too, in the same run.")));
    parser.addOption(QCommandLineOption(QStringLiteral("json"), QStringLiteral("Print JSON instead of text.")));
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Song files or folders."), QStringLiteral("PATH..."));
    int status = kOk;
    if (!parseCommandLine(parser, arguments, &status))
        return status;
    const QString layoutName = parser.value(QStringLiteral("layout"));
    Layout layout = Layout::AuthorTitle;
    if (layoutName == QLatin1String("title-author")) {
        layout = Layout::TitleAuthor;
    } else if (layoutName == QLatin1String("title")) {
        layout = Layout::TitleOnly;
    } else if (layoutName != QLatin1String("author-title")) {
        printError(shown(QStringLiteral("brevio: --layout takes author-title, title-author or title, not '%1'").arg(layoutName)));
        return kUsage;
    }
    if (parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("brevio: no file given; see 'brevio rename --help'"));
        return kUsage;
    }

    bool ok = true;
    QJsonArray json;
    QStringList lines;
    QStringList errors;
    QJsonArray *jsonOut = parser.isSet(QStringLiteral("json")) ? &json : nullptr;
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    for (const QString &path : parser.positionalArguments()) {
        if (!Names::exists(path)) {
            ok = false;
            report(jsonOut, &lines, path, QString(), QStringLiteral("failed"), QStringLiteral("no such file or folder"));
            continue;
        }
        RenameEngine engine;
        engine.setDryRun(dryRun);
        if (Names::isFolder(path)) {
            if (!engine.chooseFolder(path, parser.isSet(QStringLiteral("recursive")))) {
                QVector<Names::Unreadable> unreadable;
                if (parser.isSet(QStringLiteral("recursive")))
                    Names::walk(path, &unreadable);
                for (const Names::Unreadable &folder : std::as_const(unreadable)) {
                    ok = false;
                    errors.append(folder.path + QStringLiteral(": ") + reasonText(Reason::FolderUnreadable, folder.error));
                }
                continue; // no songs: nothing to do
            }
        } else {
            engine.chooseFile(path);
        }
        engine.beginRun(layout);
        Progress progress(engine.total());
        while (!engine.atEnd()) {
            engine.next();
            progress.show(engine.progressPercent() * engine.total() / 100);
        }
        for (const RenameEngine::FileOutcome &file : engine.outcomes()) {
            const QString from = file.folder + QLatin1Char('/') + file.original;
            if (file.reason != Reason::None) {
                ok = false;
                report(jsonOut, &lines, from, QString(), QStringLiteral("failed"), reasonText(file.reason, file.error));
            } else if (!file.moved()) {
                report(jsonOut, &lines, from, QString(), QStringLiteral("unchanged"), QString());
            } else {
                report(jsonOut, &lines, from, file.folder + QLatin1Char('/') + file.final,
                       QStringLiteral("renamed"), QString());
            }
        }
        for (const Names::Unreadable &folder : engine.unreadable()) {
            ok = false;
            errors.append(folder.path + QStringLiteral(": ") + reasonText(Reason::FolderUnreadable, folder.error));
        }
        if (!engine.runError().isEmpty()) {
            ok = false;
            errors.append(QStringLiteral("brevio: ") + engine.runError());
        }
    }
    if (jsonOut) {
        printOut(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented)).trimmed());
    } else {
        for (const QString &line : std::as_const(lines))
            printOut(shown(line));
    }
    for (const QString &error : std::as_const(errors))
        printError(shown(error));
    return ok ? kOk : kSomeFailed;
}

int runsCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lists the rename runs that touched PATH (every run when none is "
                                                    "given), newest first, from their journals in ")
                                     + Journal::runsFolder() + QLatin1Char('.'));
    parser.addOption(QCommandLineOption(QStringLiteral("json"), QStringLiteral("Print JSON instead of text.")));
    parser.addOption(QCommandLineOption(QStringLiteral("prune"),
                                        QStringLiteral("Delete settled journals older than 30 days, all but the newest "
                                                       "50 runs of each folder, and those of folders that are gone.")));
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("A folder or a song in it."), QStringLiteral("[PATH]"));
    int status = kOk;
    if (!parseCommandLine(parser, arguments, &status))
        return status;
    if (parser.positionalArguments().size() > 1) {
        printError(QStringLiteral("brevio: runs takes one folder at most; see 'brevio runs --help'"));
        return kUsage;
    }
    if (parser.isSet(QStringLiteral("prune")))
        printOut(QStringLiteral("%1 journals deleted").arg(pruneJournals()));
    Names::Folder folder;
    const bool filtered = !parser.positionalArguments().isEmpty();
    if (filtered && (!Names::exists(parser.positionalArguments().first())
                     || !openFolderOf(parser.positionalArguments().first(), &folder))) {
        printError(shown(QStringLiteral("brevio: %1: no such file or folder").arg(parser.positionalArguments().first())));
        return kUsage;
    }
    QJsonArray json;
    QStringList ids = Journal::ids();
    std::reverse(ids.begin(), ids.end());
    for (const QString &id : std::as_const(ids)) {
        Journal run;
        QString error;
        if (!Journal::load(id, &run, &error, true))
            continue;
        if (filtered && !run.covers(folder.device(), folder.inode()))
            continue;
        const QString where = run.folders.isEmpty() ? run.scope : run.folders.first().path;
        if (parser.isSet(QStringLiteral("json"))) {
            QJsonObject object {{QStringLiteral("id"), run.id},
                                {QStringLiteral("kind"), kindOf(run)},
                                {QStringLiteral("folder"), where},
                                {QStringLiteral("scope"), run.scope},
                                {QStringLiteral("recursive"), run.recursive},
                                {QStringLiteral("created"), run.created.toString(Qt::ISODate)},
                                {QStringLiteral("planned"), run.plannedMoves()},
                                {QStringLiteral("state"), QString::fromLatin1(runStateName(run.state))}};
            if (run.state != RunState::Interrupted && run.state != RunState::Running)
                object.insert(QStringLiteral("moved"), run.made);
            if (!run.settles.isEmpty())
                object.insert(QStringLiteral("settles"), run.settles);
            json.append(object);
        } else {
            printOut(shown(QStringLiteral("%1  %2  %3  %4  %5")
                               .arg(run.id, kindOf(run), QString::fromLatin1(runStateName(run.state)), movedText(run),
                                    run.recursive ? run.scope + QStringLiteral(" (with subfolders)") : where)));
        }
    }
    if (parser.isSet(QStringLiteral("json")))
        printOut(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented)).trimmed());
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
    if (!parseCommandLine(parser, arguments, &status))
        return status;
    if (parser.positionalArguments().size() > 1) {
        printError(QStringLiteral("brevio: undo takes one folder or run; see 'brevio undo --help'"));
        return kUsage;
    }
    const QString argument = parser.positionalArguments().value(0, QStringLiteral("."));
    QString id;
    Journal run;
    QString error;
    if (Journal::validId(argument) && Journal::load(argument, &run, &error, true)) {
        id = argument;
    } else {
        Names::Folder folder;
        if (!Names::exists(argument) || !openFolderOf(argument, &folder)) {
            printError(shown(QStringLiteral("brevio: %1: no such run, file or folder").arg(argument)));
            return kUsage;
        }
        if (!lastUndoableRun(folder.device(), folder.inode(), &run)) {
            printError(shown(QStringLiteral("brevio: no rename run to undo in %1").arg(folder.path())));
            return kSomeFailed;
        }
        id = run.id;
    }
    SettleReport settled;
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    if (!undoRun(id, dryRun, &settled, &error)) {
        printError(shown(QStringLiteral("brevio: ") + error));
        return kSomeFailed;
    }
    const int result = printSettled(settled, dryRun);
    if (settled.moves.isEmpty() && settled.problems.isEmpty())
        printOut(QStringLiteral("run %1: every file already has its original name").arg(id));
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
    parser.addPositionalArgument(QStringLiteral("RUN"), QStringLiteral("The run, as 'brevio runs' lists it."),
                                 QStringLiteral("[RUN]"));
    int status = kOk;
    if (!parseCommandLine(parser, arguments, &status))
        return status;
    const bool complete = parser.isSet(QStringLiteral("complete"));
    if (complete == parser.isSet(QStringLiteral("restore"))) {
        printError(QStringLiteral("brevio: say --complete or --restore"));
        return kUsage;
    }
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
        if (!recoverRun(id, complete ? SettleTarget::Final : SettleTarget::Original, false, &settled, &error)) {
            printError(shown(QStringLiteral("brevio: ") + error));
            result = kSomeFailed;
            continue;
        }
        if (printSettled(settled, false) != kOk)
            result = kSomeFailed;
        printOut(QStringLiteral("run %1 %2: %3 files moved, %4 already in place")
                     .arg(id, complete ? QStringLiteral("completed") : QStringLiteral("restored"))
                     .arg(settled.moved)
                     .arg(settled.inPlace));
    }
    return result;
}
