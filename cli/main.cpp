// brevio: rename runs, the song library and its checks from the command line.
//   brevio rename [--layout L] [--dry-run] [--recursive] [--json] PATH...
//   brevio runs [--json] [--prune] [PATH] | undo [--dry-run] [PATH|RUN] | recover --complete|--restore [RUN...]
//   brevio show [--json] PATH...
//   brevio set [--title T] [--artist A] [--author A] [--genre G] [--key K] [--bpm N] [--length S] FILE...
//   brevio check [--recursive] [--json] PATH...
//   brevio dupes [--recursive] [--json] PATH...
//   brevio catalog [--recursive] --format csv|json|html [--excel] [--locale L] [-o FILE [--force]] PATH...
//   brevio export [--to mid|kar] [-o OUT] [--force] SONG...
//   brevio import --to pq3|pq4|pq5 [-o OUT] [--force] MIDI...
// Results go to standard output, problems to standard error as
// "brevio COMMAND: PATH: REASON". Exit status: 0 every file went well, 1 some
// failed, 2 a usage error.
#include "catalog.h"
#include "convert.h"
#include "dupes.h"
#include "names.h"
#include "reason.h"
#include "runs.h"
#include "songreport.h"
#include "terminal.h"

#include "song/metasong.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVector>

#include <cstdio>
#include <limits>

namespace {

// One row of the dispatch table. name is matched against the first argument, summary is printed in
// the general help, and run gets the arguments with "brevio NAME" as their first element.
struct Command
{
    const char *name;
    const char *summary;
    int (*run)(const QStringList &arguments);
};

// Declared ahead because kCommands, just below, points at them before their definitions.
int show(const QStringList &arguments);
int set(const QStringList &arguments);
int check(const QStringList &arguments);

// The order here is the order of the general help listing. findCommand returns the first row whose
// name matches, so each name should appear only once.
const Command kCommands[] = {
    {"rename", "rename songs after their title and author, planned and journalled", renameCommand},
    {"runs", "list the rename runs", runsCommand},
    {"undo", "give the files of a run their original names back", undoCommand},
    {"recover", "settle an interrupted run", recoverCommand},
    {"show", "every field of the song record of each file", show},
    {"set", "write the given fields of each song", set},
    {"check", "tell sound songs from damaged ones", check},
    {"dupes", "group the songs that hold the same music", dupesCommand},
    {"catalog", "list a collection as CSV, JSON or a printable song book", catalogCommand},
    {"export", "write the MIDI of containers as Standard MIDI Files", exportCommand},
    {"import", "make containers from MIDI files", importCommand},
};

QString generalHelp()
{
    QString text = QStringLiteral("Usage: brevio COMMAND [options] ARGUMENTS...\n"
                                  "       brevio help COMMAND\n"
                                  "       brevio --version\n\n"
                                  "Renames karaoke songs after their tags in runs that can be undone, and reads, "
                                  "writes and checks the tags of PQ3, PQ4, PQ5, MIDI and MP3 songs.\n\n"
                                  "Commands:\n");
    // The field width -8 pads the name on the right, so "rename" becomes "rename  " and the
    // summaries line up. A name longer than eight characters would push its summary out of line.
    for (const Command &command : kCommands)
        text += QStringLiteral("  %1 %2\n").arg(QLatin1String(command.name), -8).arg(QLatin1String(command.summary));
    text += QStringLiteral("\nRun 'brevio help COMMAND' or 'brevio COMMAND --help' for a command's options.");
    return text;
}

// Linear search over the static table. The returned pointer lives as long as the program, and an
// unknown name gives nullptr.
const Command *findCommand(const QString &name)
{
    for (const Command &command : kCommands) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

QCommandLineOption jsonOption()
{
    return QCommandLineOption(QStringLiteral("json"), QStringLiteral("Print JSON instead of text."));
}

QString json(const QJsonDocument &document)
{
    // toJson ends with a newline, which trimmed removes together with any leading space.
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented)).trimmed();
}

// Parses a command that takes one or more files or folders.
bool parseWithPaths(QCommandLineParser &parser, const QStringList &arguments, const QString &name,
                    const QString &description, int *status)
{
    // Registers the positional argument with the syntax "NAME...". Returns false when parsing
    // stops or no path is given; in both cases *status holds the exit status the caller should
    // return.
    parser.addPositionalArgument(name, description, name + QStringLiteral("..."));
    if (!parseCommandLine(parser, arguments, name + QStringLiteral("..."), -1, status))
        return false;
    // At least one path is required; otherwise this is a usage error and no file is touched.
    if (parser.positionalArguments().isEmpty()) {
        *status = usageError(QStringLiteral("no file given"));
        return false;
    }
    return true;
}

QString folderReason(int error)
{
    return Rename::reasonText(Rename::Reason::FolderUnreadable, error);
}

// Each file's report is built on a worker into its own slot of shown, indexed like files. The
// results are therefore printed in the order of files, whichever worker finishes first. Problems
// go to standard error, and the records go to standard output in one block.
int show(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows every field of the song record of PQ3, PQ4, PQ5, MIDI "
                                                    "(.mid, .kar) and MP3 files; a folder stands for the songs in it."));
    parser.addOption(jsonOption());
    int status = kExitOk;
    if (!parseWithPaths(parser, arguments, QStringLiteral("PATH"), QStringLiteral("Song files or folders."), &status))
        return status;

    QVector<Names::Unreadable> unreadable;
    const QStringList files = songFiles(parser.positionalArguments(), false, &unreadable);
    // Each record is read and written out as text on the cores; this thread
    // only puts the texts in order.
    struct Shown
    {
        QString path;
        QString error; // empty when read
        QByteArray text;
    };
    const bool asJson = parser.isSet(QStringLiteral("json"));
    // Sized up front so that each worker writes only slot i. The vector never grows while the
    // workers run.
    QVector<Shown> shown(files.size());
    Progress progress(int(files.size()));
    forEachInParallel(
        int(files.size()),
        [&](int i) {
            const SongReport report = readSong(files.at(i));
            Shown &out = shown[i];
            out.path = report.path;
            // In JSON mode a song that could not be read still gets its jsonText, so it appears in
            // the array as well as on standard error. In text mode it gets no text and is left out
            // of the output.
            out.error = report.read ? QString() : report.error;
            if (asJson) {
                out.text = report.jsonText(1); // nested one level in the array
            } else if (report.read) {
                out.text = report.toLines().join(QLatin1Char('\n')).toUtf8();
            }
        },
        &progress);

    // An unreadable folder alone makes the exit status 1, even when every song was shown.
    bool failed = !unreadable.isEmpty();
    for (const Names::Unreadable &folder : std::as_const(unreadable))
        printProblem(folder.path, folderReason(folder.error));
    QByteArray output;
    for (const Shown &record : std::as_const(shown)) {
        if (!record.error.isEmpty()) {
            failed = true;
            printProblem(record.path, record.error);
        }
        if (record.text.isEmpty())
            continue;
        // Separators go only between records: ",\n" between JSON objects and a blank line between
        // text records. Records with empty text are skipped without a separator.
        if (!output.isEmpty())
            output += asJson ? ",\n" : "\n\n";
        output += record.text;
    }
    // JSON mode always prints an array. With no records this is "[\n" + "" + "]", that is "[" and
    // "]" on two lines.
    if (asJson)
        printOut(QByteArray("[\n" + output + (output.isEmpty() ? "]" : "\n]")));
    else if (!output.isEmpty())
        printOut(output);
    else if (files.isEmpty() && unreadable.isEmpty())
        printOut(QStringLiteral("no songs found"));
    return failed ? kExitSomeFailed : kExitOk;
}

// What the song holds of a field after the save, as the record reads it.
QString fieldOf(const SongInfo &info, const QString &name)
{
    if (name == QLatin1String("title"))
        return info.title;
    if (name == QLatin1String("artist"))
        return info.artist;
    if (name == QLatin1String("author"))
        return info.author;
    if (name == QLatin1String("genre"))
        return info.genre;
    if (name == QLatin1String("key"))
        return info.key;
    if (name == QLatin1String("bpm"))
        return QString::number(info.userBpm);
    return QString::number(info.length);
}

// Like fieldOf, any unmatched name sets length. The bpm and length values have already been
// checked in set, so toInt is not expected to fail here.
void setField(SongInfo &info, const QString &name, const QString &value)
{
    if (name == QLatin1String("title"))
        info.title = value;
    else if (name == QLatin1String("artist"))
        info.artist = value;
    else if (name == QLatin1String("author"))
        info.author = value;
    else if (name == QLatin1String("genre"))
        info.genre = value;
    else if (name == QLatin1String("key"))
        info.key = value;
    else if (name == QLatin1String("bpm"))
        info.userBpm = value.toInt();
    else
        info.length = value.toInt();
}

// Checks every requested value before opening any song, then handles each file on its own. A file
// is skipped when it already holds the values. Otherwise its values are checked against the
// format, the song is saved, and it is read back to compare each field. A failure on one file is
// reported, and the loop moves on to the next file.
int set(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the given fields of each song and keeps the others as they are. A value the song's format "
        "cannot hold (a number out of its range, a key it has no code for) is refused before anything is "
        "saved; a text it cuts is saved and reported. Each file is saved whole beside the song and takes its "
        "place only when complete."));
    // These three lists run in parallel by index. The order of names also sets the order in which
    // changes are applied and mismatches are reported.
    const QStringList names {QStringLiteral("title"), QStringLiteral("artist"), QStringLiteral("author"),
                             QStringLiteral("genre"), QStringLiteral("key"),    QStringLiteral("bpm"),
                             QStringLiteral("length")};
    const QStringList valueNames {QStringLiteral("T"), QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("G"),
                                  QStringLiteral("K"), QStringLiteral("N"), QStringLiteral("S")};
    const QStringList descriptions {QStringLiteral("The title."),
                                    QStringLiteral("The artist (performer)."),
                                    QStringLiteral("The author (composer)."),
                                    QStringLiteral("The genre."),
                                    QStringLiteral("The key, as 'brevio show' prints keys (C, A-, F#, Bb-, ...)."),
                                    QStringLiteral("The tempo in beats per minute."),
                                    QStringLiteral("The length in seconds.")};
    for (int i = 0; i < names.size(); ++i)
        parser.addOption(QCommandLineOption(names.at(i), descriptions.at(i), valueNames.at(i)));
    int status = kExitOk;
    if (!parseWithPaths(parser, arguments, QStringLiteral("FILE"), QStringLiteral("Song files."), &status))
        return status;

    QVector<QPair<QString, QString>> changes;
    for (const QString &name : names) {
        if (!parser.isSet(name))
            continue;
        const QString value = parser.value(name);
        // Values are taken as bytes; a text the songs would store as "?"
        // is refused rather than saved garbled.
        if (!Names::isUtf8(value))
            return usageError(QStringLiteral("--%1 is not UTF-8 text: '%2'").arg(name, value));
        // toInt fails on text that is not a number or that overflows int, and negatives are
        // refused, so only 0 to INT_MAX passes.
        if (name == QLatin1String("bpm") || name == QLatin1String("length")) {
            bool ok = false;
            const int number = value.toInt(&ok);
            if (!ok || number < 0)
                return usageError(QStringLiteral("--%1 takes a whole number from 0 to %2, not '%3'")
                                      .arg(name)
                                      .arg(std::numeric_limits<int>::max())
                                      .arg(value));
        }
        changes.append({name, value});
    }
    // No option was set, so there is nothing to write; this is a usage error before any file is
    // opened.
    if (changes.isEmpty())
        return usageError(QStringLiteral("no field to set"));

    bool failed = false;
    for (const QString &file : parser.positionalArguments()) {
        if (Names::isFolder(file)) {
            printProblem(file, QStringLiteral("a folder, not a song file"));
            failed = true;
            continue;
        }
        // An empty reason means the file can be opened; otherwise the reason is printed and the
        // file is skipped.
        const QString unopenableReason = unopenable(file);
        if (!unopenableReason.isEmpty()) {
            printProblem(file, unopenableReason);
            failed = true;
            continue;
        }
        MetaSong song;
        if (!song.importFile(file)) {
            printProblem(file, song.errorReason());
            failed = true;
            continue;
        }
        SongInfo info;
        song.getSongInfo(info);
        // same is tested before each setField, and setField still runs for every change after same
        // turns false, so info always ends up with all the requested values. Text is compared as
        // given: --bpm 0120 against a stored 120 compares "0120" with "120", so the song is saved.
        bool same = true;
        for (const auto &change : changes) {
            same = same && fieldOf(info, change.first) == change.second;
            setField(info, change.first, change.second);
        }
        // Nothing to write: the song is left as it is, not rewritten.
        if (same) {
            printOut(Names::shownName(file) + QStringLiteral(": unchanged"));
            continue;
        }
        // Refused before anything is written: the song stays as it was.
        const QString refused = song.refusal(info);
        if (!refused.isEmpty()) {
            printProblem(file, refused);
            failed = true;
            continue;
        }
        song.setSongInfo(info, true);
        if (!song.saveToFile(file)) {
            printProblem(file, song.errorReason());
            failed = true;
            continue;
        }
        // What the song holds now, read back as any reader will.
        MetaSong saved;
        SongInfo read;
        if (!saved.importFile(file)) {
            printProblem(file, saved.errorReason());
            failed = true;
            continue;
        }
        saved.getSongInfo(read);
        printOut(Names::shownName(file) + QStringLiteral(": saved"));
        for (const auto &change : changes) {
            const QString held = fieldOf(read, change.first);
            const QString wanted = fieldOf(info, change.first);
            if (held != wanted) {
                failed = true;
                // "an MP3 song" and "a PQ4 song": only the MP3 format takes "an".
                const QString article = info.format == QLatin1String("MP3") ? QStringLiteral("an") : QStringLiteral("a");
                printProblem(file, QStringLiteral("%1: %2 %3 song holds '%4', not '%5'")
                                       .arg(change.first, article, info.format, held, wanted));
            }
        }
    }
    return failed ? kExitSomeFailed : kExitOk;
}

// songDamage runs on the workers, writing one reason and one unreadable flag per file index.
// Counting, problem lines and the report then run on this thread. A file that cannot be read
// counts as unreadable, not damaged; only an empty reason counts as sound.
int check(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Tells sound songs from damaged ones: the header and its magic, a body that expands to exactly its "
        "declared length, tracks that walk to their End of Track, an ID3 tag whose frames fit in it. Prints "
        "one line per song and a summary; files that cannot be read at all (missing, no permission, not a "
        "regular file) are unreadable, not damaged."));
    parser.addOption(QCommandLineOption({QStringLiteral("r"), QStringLiteral("recursive")},
                                        QStringLiteral("Check the songs of subfolders too.")));
    parser.addOption(jsonOption());
    int status = kExitOk;
    if (!parseWithPaths(parser, arguments, QStringLiteral("PATH"), QStringLiteral("Song files or folders."), &status))
        return status;

    QVector<Names::Unreadable> unreadableFolders;
    const QStringList files = songFiles(parser.positionalArguments(), parser.isSet(QStringLiteral("recursive")),
                                        &unreadableFolders);
    QVector<QString> reasons(files.size());
    QVector<char> unreadable(files.size(), 0);
    {
        Progress progress(int(files.size()));
        forEachInParallel(
            int(files.size()),
            [&](int i) {
                bool cannotRead = false;
                reasons[i] = songDamage(files.at(i), &cannotRead);
                unreadable[i] = cannotRead ? 1 : 0;
            },
            &progress);
    }
    int damaged = 0;
    int unread = 0;
    // The unreadable flag wins over the reason. For example, 10 files with 2 unreadable and 3
    // other non-empty reasons give 2 unread, 3 damaged and 10 - 3 - 2 = 5 sound.
    for (int i = 0; i < files.size(); ++i) {
        if (unreadable.at(i))
            ++unread;
        else if (!reasons.at(i).isEmpty())
            ++damaged;
    }
    const int sound = int(files.size()) - damaged - unread;

    for (const Names::Unreadable &folder : std::as_const(unreadableFolders))
        printProblem(folder.path, folderReason(folder.error));
    for (int i = 0; i < files.size(); ++i) {
        // Unreadable files go to standard error in both modes. Text mode leaves them out of the
        // per-song lines, while JSON mode lists them with status "unreadable" and their reason.
        if (unreadable.at(i))
            printProblem(files.at(i), reasons.at(i));
    }
    if (parser.isSet(QStringLiteral("json"))) {
        QJsonArray array;
        for (int i = 0; i < files.size(); ++i) {
            QJsonObject object;
            insertPath(object, QStringLiteral("path"), files.at(i));
            object.insert(QStringLiteral("status"), unreadable.at(i) ? QStringLiteral("unreadable")
                                                  : reasons.at(i).isEmpty() ? QStringLiteral("sound")
                                                                            : QStringLiteral("damaged"));
            if (!reasons.at(i).isEmpty())
                object.insert(QStringLiteral("reason"), reasons.at(i));
            array.append(object);
        }
        QJsonArray folders;
        for (const Names::Unreadable &folder : std::as_const(unreadableFolders)) {
            QJsonObject object;
            insertPath(object, QStringLiteral("path"), folder.path);
            object.insert(QStringLiteral("reason"), folderReason(folder.error));
            folders.append(object);
        }
        const QJsonObject summary {{QStringLiteral("files"), array},
                                   {QStringLiteral("checked"), int(files.size())},
                                   {QStringLiteral("sound"), sound},
                                   {QStringLiteral("damaged"), damaged},
                                   {QStringLiteral("unreadable"), unread},
                                   {QStringLiteral("unreadable_folders"), folders}};
        printOut(json(QJsonDocument(summary)));
    } else {
        for (int i = 0; i < files.size(); ++i) {
            if (unreadable.at(i))
                continue;
            printOut(Names::shownName(files.at(i))
                     + (reasons.at(i).isEmpty() ? QStringLiteral(": sound")
                                                : QStringLiteral(": damaged: ") + Names::shown(reasons.at(i))));
        }
        // For example, "1 file checked: 1 sound, 0 damaged, 0 unreadable". Any unreadable folders
        // are added after a semicolon.
        QString summary = QStringLiteral("%1 %2 checked: %3 sound, %4 damaged, %5 unreadable")
                              .arg(files.size())
                              .arg(files.size() == 1 ? QStringLiteral("file") : QStringLiteral("files"))
                              .arg(sound)
                              .arg(damaged)
                              .arg(unread);
        if (!unreadableFolders.isEmpty())
            summary += QStringLiteral("; %1 %2 could not be read")
                           .arg(unreadableFolders.size())
                           .arg(unreadableFolders.size() == 1 ? QStringLiteral("folder") : QStringLiteral("folders"));
        printOut(files.isEmpty() && unreadableFolders.isEmpty() ? QStringLiteral("no songs found") : summary);
    }
    // The exit status is 1 for any damaged song, unreadable song or unreadable folder, and 0 only
    // when every file found was sound.
    return damaged > 0 || unread > 0 || !unreadableFolders.isEmpty() ? kExitSomeFailed : kExitOk;
}

} // namespace

// Reads the command name from the first argument and handles help and version itself. It then
// rewrites the arguments so the chosen command's parser sees "brevio NAME" as the program and only
// that command's options after it.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brevio"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BREVIO_VERSION));

    // Taken from argv as bytes: a path in another encoding than UTF-8 keeps
    // them (QCoreApplication::arguments() would replace them).
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(Names::decode(QByteArray(argv[i])));
    // value(1) gives an empty string when there is no argument, so both "brevio" and "brevio ''"
    // print the general help to standard error with the usage exit status.
    QString name = arguments.value(1);
    if (name.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(generalHelp()));
        return kExitUsage;
    }
    // "--help", "-h" and "--version" must stand alone: "brevio --help x" is a usage error.
    if ((name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("--version"))
        && arguments.size() > 2)
        return usageError(QStringLiteral("unexpected argument '%1'").arg(arguments.at(2)));
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        printOut(generalHelp());
        return kExitOk;
    }
    if (name == QLatin1String("--version")) {
        printOut(QStringLiteral("brevio ") + QStringLiteral(BREVIO_VERSION));
        return kExitOk;
    }
    // "brevio help set" is turned into ["brevio set", "--help"], so the command's own parser
    // prints its options. A name that is not in kCommands is a usage error.
    if (name == QLatin1String("help")) {
        if (arguments.size() < 3) {
            printOut(generalHelp());
            return kExitOk;
        }
        if (arguments.size() > 3)
            return usageError(QStringLiteral("help takes one command"));
        name = arguments.at(2);
        if (!findCommand(name))
            return usageError(QStringLiteral("unknown command '%1'").arg(name));
        arguments = QStringList {QStringLiteral("brevio ") + name, QStringLiteral("--help")};
    } else {
        // The command's parser sees "brevio COMMAND" as the program's name.
        arguments.removeAt(1);
        arguments[0] = QStringLiteral("brevio ") + name;
    }
    const Command *command = findCommand(name);
    if (!command)
        return usageError(QStringLiteral("unknown command '%1'").arg(name));
    // Recorded before the command runs; an unknown name has already returned with a usage error
    // above.
    setCommandName(name);
    return command->run(arguments);
}
