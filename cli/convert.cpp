/*
 * Converts songs in both directions through one routine: export turns PQ3, PQ4 and PQ5 containers
 * into MIDI files, and import turns MIDI files into containers. Given paths are expanded into a
 * song list, with each folder giving its files of the accepted suffixes. Each song is then opened
 * in a MetaSong, checked for the right format, converted and given an output name. Two guards stop
 * a song from writing over its own source or over a file written earlier in the same run, and then
 * the song is saved. A failing song is reported and skipped, the run goes on, and any failure
 * makes the exit status kExitSomeFailed.
 */
#include "convert.h"
#include "names.h"
#include "reason.h"
#include "songreport.h"
#include "terminal.h"

#include "song/metasong.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSet>

namespace {

// Any string other than "pq3" or "pq4", including an empty one, gives PQ5; it is only called on
// import, after --to has been checked to be one of the three kinds.
SongInfo::fileTypeEnum containerFormat(const QString &kind)
{
    return kind == QLatin1String("pq3") ? SongInfo::FILE_PQ3
         : kind == QLatin1String("pq4") ? SongInfo::FILE_PQ4
                                        : SongInfo::FILE_PQ5;
}

bool isMidi(const SongInfo &info)
{
    return info.format == QLatin1String("MIDI");
}

bool isContainer(const SongInfo &info)
{
    return info.format.startsWith(QLatin1String("PQ"));
}

// Examples: "a.pq3" gives ".", "/a.pq3" gives "/", "dir/sub/a.pq3" gives "dir/sub", so the result
// can always go straight into joined.
QString folderOf(const QString &path)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Avoids a doubled slash when the folder is "/": "/" and "a.mid" give "/a.mid", while "dir" and
// "a.mid" give "dir/a.mid".
QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The two directions differ only in help texts, the kinds --to accepts, the suffixes taken from
// folders and the format check; the rest of the steps are shared.
int convert(const QStringList &arguments, bool exporting)
{
    QCommandLineParser parser;
    if (exporting) {
        parser.setApplicationDescription(QStringLiteral(
            "Writes the MIDI stream of PQ3, PQ4 and PQ5 songs as Standard MIDI Files that any player opens: the "
            "stream's own tags kept, the title, author, artist, genre and tempo of the header put in as the song's MIDI "
            "tags where the stream has none. A song with lyrics becomes a .kar file, any other a .mid file, beside "
            "the original unless -o says where; a folder stands for the containers in it. An existing file is never "
            "written over, unless --force."));
        parser.addOption(QCommandLineOption(QStringLiteral("to"),
                                            QStringLiteral("mid or kar: the name's suffix, whatever the song holds."),
                                            QStringLiteral("KIND")));
    } else {
        parser.setApplicationDescription(QStringLiteral(
            "Makes PQ3, PQ4 or PQ5 songs from MIDI files (.mid, .kar): the header takes the title, author, artist, "
            "genre and tempo of the MIDI tags (key and length stay in the stream), the body is the MIDI stream "
            "compressed. A file that is not a sound Standard MIDI File is refused with the reason. The song is "
            "written beside the MIDI file unless -o says where; a folder stands for the MIDI files in it. An "
            "existing file is never written over, unless --force."));
        parser.addOption(QCommandLineOption(QStringLiteral("to"), QStringLiteral("pq3, pq4 or pq5: the kind of song to make."),
                                            QStringLiteral("KIND")));
    }
    parser.addOption(QCommandLineOption({QStringLiteral("o"), QStringLiteral("output")},
                                        QStringLiteral("The file to write (one song) or the folder to write into."),
                                        QStringLiteral("OUT")));
    parser.addOption(QCommandLineOption(QStringLiteral("force"),
                                        QStringLiteral("Replace a file of the same name, through a safe save.")));
    const QString name = exporting ? QStringLiteral("SONG") : QStringLiteral("MIDI");
    parser.addPositionalArgument(name, exporting ? QStringLiteral("Containers or folders.")
                                                 : QStringLiteral("MIDI files or folders."),
                                 name + QStringLiteral("..."));
    int status = kExitOk;
    const QString usage = exporting ? QStringLiteral("SONG...") : QStringLiteral("--to pq3|pq4|pq5 MIDI...");
    // When parsing fails or ends the run, the status that parseCommandLine stored is returned
    // unchanged.
    if (!parseCommandLine(parser, arguments, usage, -1, &status))
        return status;
    if (parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("no file given"));

    const QStringList kinds = exporting ? QStringList {QStringLiteral("mid"), QStringLiteral("kar")}
                                        : QStringList {QStringLiteral("pq3"), QStringLiteral("pq4"), QStringLiteral("pq5")};
    // The value is lowercased, so "PQ4" is accepted; the error message quotes the value as the
    // user typed it.
    const QString kind = parser.value(QStringLiteral("to")).toLower();
    // Import cannot guess a container kind, so --to is required. On export it may stay empty, and
    // the suffix is then chosen per song from its lyrics.
    if (!exporting && kind.isEmpty())
        return usageError(QStringLiteral("--to is needed: pq3, pq4 or pq5"));
    if (!kind.isEmpty() && !kinds.contains(kind))
        return usageError(QStringLiteral("--to takes %1, not '%2'").arg(kinds.join(QStringLiteral(" or ")),
                                                                       parser.value(QStringLiteral("to"))));
    const bool force = parser.isSet(QStringLiteral("force"));

    // The songs to convert: files as given, the right kind of song of each folder.
    const QStringList suffixes = exporting ? QStringList {QStringLiteral("pq3"), QStringLiteral("pq4"), QStringLiteral("pq5")}
                                           : QStringList {QStringLiteral("mid"), QStringLiteral("kar")};
    bool failed = false;
    bool folderGiven = false;
    QStringList songs;
    // A file named directly is taken whatever its suffix, and the format check below refuses it if
    // it is the wrong kind; a folder adds only its files whose suffix matches, compared
    // case-insensitively.
    for (const QString &path : parser.positionalArguments()) {
        if (!Names::isFolder(path)) {
            songs.append(path);
            continue;
        }
        folderGiven = true;
        QVector<Names::Unreadable> unreadable;
        // false: only the folder itself is searched, not its subfolders.
        for (const QString &file : songFiles({path}, false, &unreadable)) {
            if (suffixes.contains(QFileInfo(file).suffix().toLower()))
                songs.append(file);
        }
        // An unreadable folder marks the run as failed, but the songs that were found are still
        // converted.
        for (const Names::Unreadable &folder : std::as_const(unreadable)) {
            printProblem(folder.path, Rename::reasonText(Rename::Reason::FolderUnreadable, folder.error));
            failed = true;
        }
    }

    // -o is a folder for many songs, or when it is one; a file name for one song.
    const QString output = parser.value(QStringLiteral("output"));
    // Examples: one song with -o "out/" writes into out; two songs with -o "x.mid" also mean a
    // folder, and that is refused below unless x.mid is an existing folder; one song with -o
    // "x.mid" writes exactly x.mid.
    const bool intoFolder = !output.isEmpty()
        && (Names::isFolder(output) || output.endsWith(QLatin1Char('/')) || songs.size() > 1 || folderGiven);
    // This check comes before any conversion, so a wrong target stops the whole run before
    // anything is written.
    if (intoFolder && !Names::isFolder(output)) {
        printProblem(output, Names::exists(output) ? QStringLiteral("not a folder") : Names::systemError(ENOENT));
        return kExitSomeFailed;
    }

    int done = 0;
    QSet<QString> written;
    for (const QString &song : std::as_const(songs)) {
        // The unopenable reason is checked first, so the user sees why the file cannot be opened
        // rather than an import error.
        const QString unopenableReason = unopenable(song);
        if (!unopenableReason.isEmpty()) {
            printProblem(song, unopenableReason);
            failed = true;
            continue;
        }
        MetaSong meta;
        if (!meta.importFile(song)) {
            printProblem(song, meta.errorReason());
            failed = true;
            continue;
        }
        SongInfo info;
        meta.getSongInfo(info);
        // Refuses a song of the wrong direction: a MIDI file given to export, or a container given
        // to import.
        if (exporting ? !isContainer(info) : !isMidi(info)) {
            printProblem(song, exporting ? QStringLiteral("a %1 song, not a PQ3, PQ4 or PQ5 container").arg(info.format)
                                         : QStringLiteral("a %1 song, not a Standard MIDI File").arg(info.format));
            failed = true;
            continue;
        }
        // On export the target is the stream's own MIDI file type, so the stream keeps the type it
        // already has; on import the target comes from --to.
        const SongInfo::fileTypeEnum target = exporting ? SongInfo::fileTypeEnum(meta.midi().fileType())
                                                        : containerFormat(kind);
        if (!meta.convertTo(target)) {
            printProblem(song, meta.errorReason());
            failed = true;
            continue;
        }
        // On import, kind is never empty, so the suffix is always the container kind; the lyrics
        // test applies only to export without --to.
        const QString suffix = !kind.isEmpty()         ? kind
                             : meta.midi().hasLyrics() ? QStringLiteral("kar")
                                                       : QStringLiteral("mid");
        // A name that is all suffix (".pq3") keeps it, rather than become ".mid".
        const QFileInfo songInfo(song);
        // Examples: "song.v2.pq3" becomes "song.v2.mid"; ".pq3" has an empty complete base name
        // and becomes ".pq3.mid".
        const QString base = songInfo.completeBaseName().isEmpty() ? songInfo.fileName() : songInfo.completeBaseName();
        const QString fileName = base + QLatin1Char('.') + suffix;
        const QString out = output.isEmpty() ? joined(folderOf(song), fileName)
                          : intoFolder       ? joined(output, fileName)
                                             : output;

        // Never the song itself, and never twice the same file in one run:
        // the second would replace the first.
        const FileStamp source = FileStamp::of(song);
        // Files are compared by device and inode, not by name, so a link or a second spelling of
        // the source is caught too, for example -o naming the song itself.
        const FileStamp existing = FileStamp::of(out);
        if (existing.exists && existing.device == source.device && existing.inode == source.inode) {
            printProblem(out, QStringLiteral("it is the song being converted"));
            failed = true;
            continue;
        }
        // Example: a.mid and a.kar imported with --to pq3 into one folder both map to a.pq3, and
        // the second is refused.
        const QString key = Names::absolutePath(out);
        if (written.contains(key)) {
            printProblem(out, QStringLiteral("another song of this run has just been written there"));
            failed = true;
            continue;
        }
        // A non-empty reason stops this song before any save is tried.
        const QString unwritable = Names::unopenableReason(out);
        if (!unwritable.isEmpty()) {
            printProblem(out, unwritable);
            failed = true;
            continue;
        }
        // Without --force, saveNewFile is used. When it fails because the target already exists,
        // the message adds the --force hint.
        if (!(force ? meta.saveToFile(out) : meta.saveNewFile(out))) {
            const bool taken = !force && Names::exists(out);
            printProblem(out, meta.errorReason() + (taken ? QStringLiteral(" (--force replaces it)") : QString()));
            failed = true;
            continue;
        }
        // Only successful saves are recorded, so a failed save does not block a later song from
        // writing to that path.
        written.insert(key);
        ++done;
        printOut(Names::shownName(song) + QStringLiteral(" -> ") + Names::shownName(out));
    }
    // The failed count is songs minus written, so it counts every refused song; problems with
    // unreadable folders are not part of it.
    if (songs.isEmpty() && !failed)
        printOut(exporting ? QStringLiteral("no containers found") : QStringLiteral("no MIDI files found"));
    else if (songs.size() > 1)
        printOut(QStringLiteral("%1 written, %2 failed")
                     .arg(plural(done, "file", "files"))
                     .arg(songs.size() - done));
    // Any single problem gives kExitSomeFailed, even when other songs were written.
    return failed ? kExitSomeFailed : kExitOk;
}

} // namespace

// Runs the shared routine in the export direction.
int exportCommand(const QStringList &arguments)
{
    return convert(arguments, true);
}

// Runs the shared routine in the import direction.
int importCommand(const QStringList &arguments)
{
    return convert(arguments, false);
}
