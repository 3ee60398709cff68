// brevio: rename runs, the song library and its checks from the command line.
//   brevio rename [--layout L] [--dry-run] [--recursive] [--json] PATH...
//   brevio runs [--json] | undo [RUN] [--dry-run] | recover --complete|--restore [RUN]
//   brevio show [--json] PATH...
//   brevio set [--title T] [--artist A] [--author A] [--genre G] [--key K] [--bpm N] [--length S] FILE...
//   brevio check [--recursive] [--json] PATH...
// Exit status: 0 every file went well, 1 some failed, 2 a usage error.
#include "names.h"
#include "settle.h"
#include "runs.h"
#include "songreport.h"
#include "terminal.h"


#include "midi/rawmidifile.h"
#include "song/metasong.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVector>

#include <cstdio>

namespace {

constexpr int kOk = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsage = 2;

const char *const kCommands = "Commands:\n"
                              "  rename  rename songs after their title and author, planned and journalled\n"
                              "  runs    list the rename runs\n"
                              "  undo    give the files of a run their original names back\n"
                              "  recover settle an interrupted run\n"
                              "  show    every field of the song record of each file\n"
                              "  set     write the given fields of each song\n"
                              "  check   tell sound songs from damaged ones\n"
                              "\n"
                              "Run 'brevio COMMAND --help' for a command's options.\n";

QCommandLineOption jsonOption()
{
    return QCommandLineOption(QStringLiteral("json"), QStringLiteral("Print JSON instead of text."));
}

// Parses the command's own options; false (and the exit status in *status)
// when the program should stop here.
bool parse(QCommandLineParser &parser, const QStringList &arguments, const char *synopsis, int *status)
{
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Song files or folders."),
                                 QString::fromLatin1(synopsis));
    if (!parseCommandLine(parser, arguments, status))
        return false;
    if (parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("brevio: no file given; see 'brevio %1 --help'").arg(arguments.value(0).section(QLatin1Char(' '), 1)));
        *status = kUsage;
        return false;
    }
    return true;
}

QStringList unreadableFolders(const QStringList &folders)
{
    QStringList lines;
    for (const QString &folder : folders)
        lines.append(folder + QStringLiteral(": cannot read the folder"));
    return lines;
}

int show(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows every field of the song record of PQ3, PQ4, PQ5, MIDI "
                                                    "(.mid, .kar) and MP3 files."));
    parser.addOption(jsonOption());
    int status = kOk;
    if (!parse(parser, arguments, "PATH...", &status))
        return status;

    QStringList unreadable;
    const QStringList files = songFiles(parser.positionalArguments(), false, &unreadable);
    QVector<SongReport> reports(files.size());
    Progress progress(int(files.size()));
    forEachInParallel(int(files.size()), [&](int i) { reports[i] = readSong(files.at(i)); }, &progress);

    bool failed = !unreadable.isEmpty();
    for (const QString &line : unreadableFolders(unreadable))
        printError(line);
    if (parser.isSet(QStringLiteral("json"))) {
        QJsonArray array;
        for (const SongReport &report : reports) {
            array.append(report.toJson());
            failed = failed || !report.read;
        }
        printOut(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)).trimmed());
    } else {
        for (int i = 0; i < reports.size(); ++i) {
            const SongReport &report = reports.at(i);
            if (!report.read) {
                failed = true;
                printError(report.toLines().first());
                continue;
            }
            printOut(report.toLines().join(QLatin1Char('\n')) + (i + 1 < reports.size() ? QStringLiteral("\n") : QString()));
        }
    }
    return failed ? kSomeFailed : kOk;
}

struct FieldChange
{
    const char *name;
    QString value;
};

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

int set(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the given fields of each song and keeps the others as they are. Each file is saved whole "
        "beside the song and takes its place only when complete. A field the song's format cannot hold as "
        "given is reported."));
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
    int status = kOk;
    if (!parse(parser, arguments, "FILE...", &status))
        return status;

    QVector<QPair<QString, QString>> changes;
    for (const QString &name : names) {
        if (!parser.isSet(name))
            continue;
        const QString value = parser.value(name);
        if (name == QLatin1String("bpm") || name == QLatin1String("length")) {
            bool ok = false;
            const int number = value.toInt(&ok);
            if (!ok || number < 0 || number > 99999) {
                printError(QStringLiteral("brevio: --%1 takes a whole number from 0 to 99999, not '%2'").arg(name, value));
                return kUsage;
            }
        }
        changes.append({name, value});
    }
    if (changes.isEmpty()) {
        printError(QStringLiteral("brevio: no field to set; see 'brevio set --help'"));
        return kUsage;
    }

    const QStringList keys = RawMidiFile().keyCodes.keys();
    bool failed = false;
    for (const QString &file : parser.positionalArguments()) {
        if (!Names::unopenableReason(file).isEmpty()) {
            printError(QStringLiteral("cannot open %1: %2").arg(file, Names::unopenableReason(file)));
            failed = true;
            continue;
        }
        MetaSong song;
        if (!song.importFile(file)) {
            printError(song.errorString());
            failed = true;
            continue;
        }
        SongInfo info;
        song.getSongInfo(info);
        QStringList refused;
        for (const auto &change : changes) {
            QString compactKey = change.second;
            compactKey.remove(QLatin1Char(' '));
            // A key a MIDI stream cannot hold would take away the one it has.
            if (change.first == QLatin1String("key") && info.format != QLatin1String("MP3") && !compactKey.isEmpty()
                && !keys.contains(compactKey)) {
                refused.append(QStringLiteral("key: '%1' is no key a %2 song holds").arg(change.second, info.format));
                continue;
            }
            setField(info, change.first, change.second);
        }
        song.setSongInfo(info, true);
        if (!song.saveToFile(file)) {
            printError(song.errorString());
            failed = true;
            continue;
        }
        // What the song holds now, read back as any reader will.
        MetaSong saved;
        SongInfo read;
        if (!saved.importFile(file)) {
            printError(saved.errorString());
            failed = true;
            continue;
        }
        saved.getSongInfo(read);
        for (const auto &change : changes) {
            const QString held = fieldOf(read, change.first);
            const QString wanted = fieldOf(info, change.first);
            if (held != wanted && !refused.join(QLatin1Char('\n')).startsWith(change.first))
                refused.append(QStringLiteral("%1: a %2 song holds '%3', not '%4'").arg(change.first, info.format, held, wanted));
        }
        if (refused.isEmpty()) {
            printOut(file + QStringLiteral(": saved"));
        } else {
            failed = true;
            printOut(file + QStringLiteral(": saved"));
            for (const QString &line : refused)
                printError(file + QStringLiteral(": ") + line);
        }
    }
    return failed ? kSomeFailed : kOk;
}

int check(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Tells sound songs from damaged ones: the header and its magic, a body that expands to exactly its "
        "declared length, tracks that walk to their End of Track, an ID3 tag that parses. Prints one line "
        "per damaged file and a summary."));
    parser.addOption(QCommandLineOption({QStringLiteral("r"), QStringLiteral("recursive")},
                                        QStringLiteral("Check the songs of subfolders too.")));
    parser.addOption(jsonOption());
    int status = kOk;
    if (!parse(parser, arguments, "PATH...", &status))
        return status;

    QStringList unreadable;
    const QStringList files = songFiles(parser.positionalArguments(), parser.isSet(QStringLiteral("recursive")),
                                        &unreadable);
    QVector<QString> damage(files.size());
    {
        Progress progress(int(files.size()));
        forEachInParallel(int(files.size()), [&](int i) { damage[i] = songDamage(files.at(i)); }, &progress);
    }
    int damaged = 0;
    for (const QString &reason : damage)
        damaged += reason.isEmpty() ? 0 : 1;

    if (parser.isSet(QStringLiteral("json"))) {
        QJsonArray array;
        for (int i = 0; i < files.size(); ++i) {
            QJsonObject object {{QStringLiteral("path"), files.at(i)},
                                {QStringLiteral("status"), damage.at(i).isEmpty() ? QStringLiteral("sound") : QStringLiteral("damaged")}};
            if (!damage.at(i).isEmpty())
                object.insert(QStringLiteral("reason"), damage.at(i));
            array.append(object);
        }
        QJsonArray folders;
        for (const QString &folder : unreadable)
            folders.append(folder);
        const QJsonObject summary {{QStringLiteral("files"), array},
                                   {QStringLiteral("checked"), int(files.size())},
                                   {QStringLiteral("damaged"), damaged},
                                   {QStringLiteral("unreadable_folders"), folders}};
        printOut(QString::fromUtf8(QJsonDocument(summary).toJson(QJsonDocument::Indented)).trimmed());
    } else {
        for (const QString &line : unreadableFolders(unreadable))
            printError(line);
        for (int i = 0; i < files.size(); ++i) {
            if (!damage.at(i).isEmpty())
                printOut(files.at(i) + QStringLiteral(": ") + damage.at(i));
        }
        printOut(QStringLiteral("%1 %2 checked, %3 damaged")
                     .arg(files.size())
                     .arg(files.size() == 1 ? QStringLiteral("file") : QStringLiteral("files"))
                     .arg(damaged));
    }
    return damaged > 0 || !unreadable.isEmpty() ? kSomeFailed : kOk;
}

} // namespace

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
    const QString command = arguments.value(1);
    if (command.isEmpty() || command == QLatin1String("--help") || command == QLatin1String("-h")
        || command == QLatin1String("help")) {
        std::printf("Usage: brevio COMMAND [OPTIONS] PATH...\n\n%s", kCommands);
        return command.isEmpty() ? kUsage : kOk;
    }
    if (command == QLatin1String("--version")) {
        std::printf("brevio %s\n", BREVIO_VERSION);
        return kOk;
    }
    // The command's parser sees "brevio COMMAND" as the program's name.
    arguments.removeAt(1);
    arguments[0] = QStringLiteral("brevio ") + command;
    if (command == QLatin1String("rename"))
        return renameCommand(arguments);
    if (command == QLatin1String("runs"))
        return runsCommand(arguments);
    if (command == QLatin1String("undo"))
        return undoCommand(arguments);
    if (command == QLatin1String("recover"))
        return recoverCommand(arguments);
    if (command == QLatin1String("show"))
        return show(arguments);
    if (command == QLatin1String("set"))
        return set(arguments);
    if (command == QLatin1String("check"))
        return check(arguments);
    printError(QStringLiteral("brevio: unknown command '%1'\n\n").arg(command) + QString::fromLatin1(kCommands).trimmed());
    return kUsage;
}
