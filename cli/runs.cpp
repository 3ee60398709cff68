#include "runs.h"
#include "names.h"
#include "terminal.h"

#include "renameengine.h"
#include "renamejournal.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int kOk = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsage = 2;

// The engine speaks the window's Italian; the command speaks English.
QString english(const QString &reason)
{
    static const QPair<const char *, const char *> phrases[] = {
        {"non è un file PQ3, PQ4 o PQ5", "not a PQ3, PQ4 or PQ5 file"},
        {"non è un file regolare", "not a regular file"},
        {"titolo assente nell'intestazione: il nome resta invariato", "no title in the header; the name stays"},
        {"estensione troppo lunga: il nome resta invariato", "the extension leaves no room for a name; the name stays"},
        {"nessun nome temporaneo libero", "no free temporary name"},
        {"impossibile leggere il file", "cannot read the file"},
        {"impossibile rinominare il file", "cannot rename the file"},
        {"impossibile scrivere il diario della rinomina", "cannot write the journal of the run"},
    };
    QString text = reason;
    for (const auto &phrase : phrases)
        text.replace(QString::fromUtf8(phrase.first), QString::fromUtf8(phrase.second));
    return text;
}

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

// One run of the engine over a folder or a file; its lines or JSON objects.
bool renameOne(const QString &path, bool isFolder, RenameEngine::Layout layout, bool dryRun, QJsonArray *json,
               QStringList *lines, QStringList *errors)
{
    RenameEngine engine;
    engine.setDryRun(dryRun);
    if (isFolder) {
        if (!engine.chooseFolder(path))
            return true; // no songs: nothing to do
    } else {
        engine.chooseFile(path);
    }
    // A folder with an interrupted run is settled first.
    const QString folder = QFileInfo(isFolder ? path : QFileInfo(path).absolutePath()).canonicalFilePath();
    const QVector<RenameJournal> interrupted = interruptedRuns(folder);
    if (!interrupted.isEmpty()) {
        errors->append(QStringLiteral("brevio: run %1 in %2 was interrupted; settle it first with "
                                      "'brevio recover --complete %1' or 'brevio recover --restore %1'")
                           .arg(interrupted.last().id, folder));
        return false;
    }

    engine.beginRun(layout);
    Progress progress(engine.total());
    while (!engine.atEnd()) {
        engine.next();
        progress.show(engine.progressPercent() * engine.total() / 100);
    }
    engine.finish();

    bool ok = true;
    const QVector<PlannedFile> &files = engine.plannedFiles();
    for (int i = 0; i < files.size(); ++i) {
        const PlannedFile &file = files.at(i);
        const QString from = engine.plannedPaths().at(i);
        const QString fromDir = QFileInfo(from).path() + QLatin1Char('/');
        if (!file.reason.isEmpty()) {
            ok = false;
            const QString reason = english(file.reason);
            report(json, lines, from, QString(), QStringLiteral("failed"), reason);
        } else if (file.final == file.original) {
            report(json, lines, from, QString(), QStringLiteral("unchanged"), QString());
        } else {
            report(json, lines, from, fromDir + file.final, QStringLiteral("renamed"), QString());
        }
    }
    return ok;
}

RenameJournal::State parseState(const RenameJournal &run, QString *name)
{
    *name = run.state == RenameJournal::Interrupted ? QStringLiteral("interrupted")
        : run.state == RenameJournal::Undone       ? QStringLiteral("undone")
                                                   : QStringLiteral("finished");
    return run.state;
}

QString kindOf(const RenameJournal &run)
{
    return run.kind == RenameJournal::Undo ? QStringLiteral("undo")
        : run.kind == RenameJournal::Recovery ? QStringLiteral("recovery")
                                              : QStringLiteral("rename");
}

int movedCount(const RenameJournal &run)
{
    int moved = 0;
    for (const PlannedFile &file : run.files)
        moved += file.moves() ? 1 : 0;
    return moved;
}

int printSettled(const SettleOutcome &outcome, const QString &folder, bool dryRun)
{
    for (const auto &move : outcome.moves)
        printOut(folder + QLatin1Char('/') + move.first + QStringLiteral(" -> ") + folder + QLatin1Char('/') + move.second);
    for (const QString &failure : outcome.failures)
        printError(folder + QLatin1Char('/') + failure);
    if (!dryRun && !outcome.runId.isEmpty())
        printOut(QStringLiteral("run %1").arg(outcome.runId));
    return outcome.failures.isEmpty() ? kOk : kSomeFailed;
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
                                        QStringLiteral("Rename the songs of subfolders too, each folder a run.")));
    parser.addOption(QCommandLineOption(QStringLiteral("json"), QStringLiteral("Print JSON instead of text.")));
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Song files or folders."), QStringLiteral("PATH..."));
    int status = kOk;
    if (!parseCommandLine(parser, arguments, &status))
        return status;
    const QString layoutName = parser.value(QStringLiteral("layout"));
    RenameEngine::Layout layout = RenameEngine::AuthorTitle;
    if (layoutName == QLatin1String("title-author")) {
        layout = RenameEngine::TitleAuthor;
    } else if (layoutName == QLatin1String("title")) {
        layout = RenameEngine::TitleOnly;
    } else if (layoutName != QLatin1String("author-title")) {
        printError(QStringLiteral("brevio: --layout takes author-title, title-author or title, not '%1'").arg(layoutName));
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
        QStringList folders;
        if (Names::isFolder(path)) {
            folders.append(path);
            if (parser.isSet(QStringLiteral("recursive"))) {
                QStringList files;
                Names::walk(path, true, &files, &folders);
            }
            for (const QString &folder : folders)
                ok = renameOne(folder, true, layout, dryRun, jsonOut, &lines, &errors) && ok;
        } else {
            ok = renameOne(path, false, layout, dryRun, jsonOut, &lines, &errors) && ok;
        }
    }
    if (jsonOut) {
        printOut(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented)).trimmed());
    } else {
        for (const QString &line : lines)
            printOut(line);
    }
    for (const QString &error : errors)
        printError(error);
    return ok && errors.isEmpty() ? kOk : kSomeFailed;
}

int runsCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lists the rename runs, oldest first, from their journals in ")
                                     + RenameJournal::runsFolder() + QLatin1Char('.'));
    parser.addOption(QCommandLineOption(QStringLiteral("json"), QStringLiteral("Print JSON instead of text.")));
    int status = kOk;
    if (!parseCommandLine(parser, arguments, &status))
        return status;
    QJsonArray json;
    for (const RenameJournal &run : RenameJournal::all()) {
        QString state;
        parseState(run, &state);
        const int moved = movedCount(run);
        if (parser.isSet(QStringLiteral("json"))) {
            QJsonObject object {{QStringLiteral("id"), run.id},
                                {QStringLiteral("kind"), kindOf(run)},
                                {QStringLiteral("folder"), run.folder},
                                {QStringLiteral("created"), run.created.toString(Qt::ISODate)},
                                {QStringLiteral("files"), int(run.files.size())},
                                {QStringLiteral("moved"), moved},
                                {QStringLiteral("state"), state}};
            if (!run.undoes.isEmpty())
                object.insert(QStringLiteral("settles"), run.undoes);
            json.append(object);
        } else {
            printOut(QStringLiteral("%1  %2  %3  %4 of %5 files to move  %6")
                         .arg(run.id, kindOf(run), state)
                         .arg(moved)
                         .arg(run.files.size())
                         .arg(run.folder));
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
        "Gives every file of a finished run its original name back (the last rename run by default). A file "
        "changed or replaced since the run is reported and left as it is."));
    parser.addOption(QCommandLineOption(QStringLiteral("dry-run"),
                                        QStringLiteral("Print what the undo would do; touch nothing.")));
    parser.addPositionalArgument(QStringLiteral("RUN"), QStringLiteral("The run, as 'brevio runs' lists it."),
                                 QStringLiteral("[RUN]"));
    int status = kOk;
    if (!parseCommandLine(parser, arguments, &status))
        return status;
    RenameJournal run;
    QString error;
    if (!parser.positionalArguments().isEmpty()) {
        if (!RenameJournal::load(parser.positionalArguments().first(), &run, &error)) {
            printError(QStringLiteral("brevio: ") + error);
            return kUsage;
        }
    } else {
        if (!RenameJournal::lastUndoable(&run)) {
            printError(QStringLiteral("brevio: no finished rename run to undo"));
            return kSomeFailed;
        }
    }
    if (run.state == RenameJournal::Interrupted) {
        printError(QStringLiteral("brevio: run %1 was interrupted; settle it with 'brevio recover'").arg(run.id));
        return kSomeFailed;
    }
    if (run.state == RenameJournal::Undone) {
        printError(QStringLiteral("brevio: run %1 was undone already (by %2)").arg(run.id, run.undoneBy));
        return kSomeFailed;
    }
    SettleOutcome outcome;
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    if (!settleRun(run, SettleTarget::Original, true, dryRun, &outcome, &error)) {
        printError(QStringLiteral("brevio: ") + error);
        return kSomeFailed;
    }
    return printSettled(outcome, run.folder, dryRun);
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
    QVector<RenameJournal> runs;
    QString error;
    if (!parser.positionalArguments().isEmpty()) {
        RenameJournal run;
        if (!RenameJournal::load(parser.positionalArguments().first(), &run, &error)) {
            printError(QStringLiteral("brevio: ") + error);
            return kUsage;
        }
        if (run.state != RenameJournal::Interrupted) {
            printError(QStringLiteral("brevio: run %1 was not interrupted").arg(run.id));
            return kSomeFailed;
        }
        runs.append(run);
    } else {
        runs = interruptedRuns();
        // The newest first: a settling that was itself interrupted comes
        // before the run it settles.
        std::reverse(runs.begin(), runs.end());
    }
    int result = kOk;
    for (const RenameJournal &run : runs) {
        SettleOutcome outcome;
        if (!settleRun(run, complete ? SettleTarget::Final : SettleTarget::Original, false, false, &outcome, &error)) {
            printError(QStringLiteral("brevio: ") + error);
            result = kSomeFailed;
            continue;
        }
        if (printSettled(outcome, run.folder, false) != kOk)
            result = kSomeFailed;
    }
    return result;
}
