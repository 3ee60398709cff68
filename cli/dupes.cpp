/*
 * Finds songs that hold the same music and can set all but one of each group aside. Every given
 * file is read in parallel into a small summary of digests and texts. A second path to a file
 * already read is marked as an alias, and the rest are grouped by music kind plus music digest.
 * Only groups of two or more are kept, ordered by path bytes. With --move-to, one song per group
 * is chosen by --keep and the others go to a Rename::FolderMove run, which may be a dry run.
 * Groups, unreadable files and move outcomes are then reported as text or JSON, and move problems
 * always go to standard error.
 */
#include "dupes.h"
#include "foldermove.h"
#include "names.h"
#include "reason.h"
#include "songreport.h"
#include "terminal.h"

#include "song/metasong.h"
#include "song/songprint.h"

#include <QCommandLineParser>
#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// What is kept of each song: its digests and the texts a group shows.
struct Song
{
    QString path;
    // True only for a song that SongPrint read and that is not an alias; grouping and the counts
    // rely on this.
    bool read = false;
    // Empty when the song was read; otherwise the reason shown for it in both output formats.
    QString error;
    // Part of the grouping key, so equal digests of different kinds of music never form a group.
    SongPrint::Music music = SongPrint::None;
    // Digest of the whole file: equal values make a group exact and give the copy_of link.
    QByteArray fileDigest;
    // Digest of the music alone; songs with equal values fall into one group whatever their tags.
    QByteArray musicDigest;
    QString format;
    QString title;
    QString author; // as a rename names it: the artist for MP3s
    QString artist;
    qint64 size = 0;
    int tagCount = 0;
    // Its device and inode find aliases, and its modification time decides --keep newest and
    // oldest.
    FileStamp stamp; // as read
    // An alias has read cleared, so it is left out of the groups and is not counted as unreadable
    // either.
    bool alias = false; // the same file as a song read before it
};

struct Group
{
    // Indices into the vector of songs.
    QVector<int> songs; // in the order of their paths
    // Cleared when any member's file digest differs from that of the member added first; since
    // each member is compared to that one, exact means every file has the same bytes.
    bool exact = true;  // every file a byte-for-byte copy of the first
};

// Never fails outright: a problem leaves read false and sets error, and the unopenable check runs
// before SongPrint is used.
Song readSongPrint(const QString &path)
{
    Song song;
    song.path = path;
    song.error = unopenable(path);
    if (!song.error.isEmpty())
        return song;
    SongPrint print;
    if (!print.read(path)) {
        song.error = print.errorString();
        return song;
    }
    song.read = true;
    song.music = print.music();
    song.fileDigest = print.fileDigest();
    song.musicDigest = print.musicDigest();
    song.format = MetaSong().getFormatString(print.format());
    song.title = print.title();
    song.author = print.format() == SongInfo::FILE_MP3 ? print.artist() : print.author();
    song.artist = print.artist();
    song.size = print.size();
    song.tagCount = print.tagCount();
    song.stamp = print.stamp();
    return song;
}


} // namespace

int dupesCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Groups the songs that hold the same music: containers and MIDI files by their MIDI stream without the "
        "song tags (a PQ3 and a .kar of one arrangement under other titles are one group), MP3s by their audio "
        "between the ID3 tag and any tag at the end. Each group says whether its files are exact copies or the "
        "same music with other tags. With --move-to, all but one song of each group move into a folder as one "
        "journalled run that 'brevio undo' reverses; nothing is ever deleted."));
    parser.addOption(QCommandLineOption({QStringLiteral("r"), QStringLiteral("recursive")},
                                        QStringLiteral("Look in subfolders too.")));
    parser.addOption(QCommandLineOption(QStringLiteral("move-to"),
                                        QStringLiteral("Move all but one song of each group, with its companions, "
                                                       "into this folder (made if missing; on the same disk)."),
                                        QStringLiteral("folder")));
    parser.addOption(QCommandLineOption(QStringLiteral("keep"),
                                        QStringLiteral("The song of a group that stays: first (by name), most-tags, "
                                                       "newest or oldest (default: first)."),
                                        QStringLiteral("which"), QStringLiteral("first")));
    parser.addOption(QCommandLineOption(QStringLiteral("companions"),
                                        QStringLiteral("Extensions of the files that move with a song of the same "
                                                       "base name: a comma list, or none (default: cdg,lrc)."),
                                        QStringLiteral("extensions"), QStringLiteral("cdg,lrc")));
    parser.addOption(QCommandLineOption(QStringLiteral("dry-run"),
                                        QStringLiteral("With --move-to: show the moves, make none.")));
    parser.addOption(QCommandLineOption(QStringLiteral("json"), QStringLiteral("Print JSON instead of text.")));
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Song files or folders."), QStringLiteral("PATH..."));
    int status = kExitOk;
    if (!parseCommandLine(parser, arguments, QStringLiteral("PATH..."), -1, &status))
        return status;
    if (parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("no file given"));
    const QString moveTo = parser.value(QStringLiteral("move-to"));
    // Catches an explicitly empty value such as --move-to=, which value() alone cannot tell from a
    // missing option.
    if (parser.isSet(QStringLiteral("move-to")) && moveTo.isEmpty())
        return usageError(QStringLiteral("--move-to takes a folder"));
    const QString keep = parser.value(QStringLiteral("keep"));
    // --keep has a default of "first", so it is checked here even without --move-to; isSet below
    // tells whether the user actually typed it.
    if (keep != QLatin1String("first") && keep != QLatin1String("most-tags") && keep != QLatin1String("newest")
        && keep != QLatin1String("oldest"))
        return usageError(QStringLiteral("--keep takes first, most-tags, newest or oldest, not '%1'").arg(keep));
    QStringList companions;
    // companionExtensions fills the list and returns false for values it refuses, such as the
    // songs' own extensions.
    if (!companionExtensions(parser.value(QStringLiteral("companions")), &companions))
        return usageError(QStringLiteral("--companions takes extensions other than the songs' own, or none, not '%1'")
                              .arg(parser.value(QStringLiteral("companions"))));
    if (moveTo.isEmpty() && (parser.isSet(QStringLiteral("dry-run")) || parser.isSet(QStringLiteral("keep"))))
        return usageError(QStringLiteral("--keep and --dry-run go with --move-to"));

    QVector<Names::Unreadable> unreadableFolders;
    const QStringList files = songFiles(parser.positionalArguments(), parser.isSet(QStringLiteral("recursive")),
                                        &unreadableFolders);
    // Read on every core, one read per file; only digests and texts stay.
    QVector<Song> songs(files.size());
    {
        // Each task writes only its own index of a vector sized beforehand, so the threads need no
        // locking and result i belongs to files[i].
        Progress progress(int(files.size()));
        Song *read = songs.data(); // detached once, before the threads
        forEachInParallel(int(files.size()), [&](int i) { read[i] = readSongPrint(files.at(i)); }, &progress);
    }

    // One file reached by two paths (a folder given twice, a link, a hard
    // link) is one song, not two copies: setting one aside would take the
    // song away.
    QHash<QPair<quint64, quint64>, int> fileOf;
    // The first path in file order keeps the song and later paths become aliases; sameFile is
    // subtracted from the song totals. Songs that were not read, or whose stamp does not exist,
    // are never treated as aliases.
    int sameFile = 0;
    for (int i = 0; i < songs.size(); ++i) {
        Song &song = songs[i];
        if (!song.read || !song.stamp.exists)
            continue;
        const QPair<quint64, quint64> id(song.stamp.device, song.stamp.inode);
        if (fileOf.contains(id)) {
            song.read = false;
            song.alias = true;
            ++sameFile;
        } else {
            fileOf.insert(id, i);
        }
    }

    QHash<QByteArray, int> groupOf;
    QVector<Group> groups;
    for (int i = 0; i < songs.size(); ++i) {
        const Song &song = songs.at(i);
        if (!song.read)
            continue;
        // Example: two MP3s with equal audio digests share a key; a song of another music kind
        // with the same digest gets a different first byte and a group of its own.
        const QByteArray key = QByteArray(1, char(song.music)) + song.musicDigest;
        auto found = groupOf.find(key);
        if (found == groupOf.end()) {
            // The group's index is inserted before the append, so it equals the new group's
            // position in groups.
            found = groupOf.insert(key, int(groups.size()));
            groups.append(Group());
        }
        Group &group = groups[found.value()];
        // This compares with the first song added, in read order; sorting later changes which song
        // is first, but not whether all digests are equal.
        if (!group.songs.isEmpty() && songs.at(group.songs.first()).fileDigest != song.fileDigest)
            group.exact = false;
        group.songs.append(i);
    }
    // Songs without a match are dropped here and are never reported.
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](const Group &group) { return group.songs.size() < 2; }),
                 groups.end());
    // Groups and their files in the byte order of the paths.
    const auto before = [&](int a, int b) { return Names::encode(songs.at(a).path) < Names::encode(songs.at(b).path); };
    for (Group &group : groups)
        std::sort(group.songs.begin(), group.songs.end(), before);
    // Groups are ordered by their first path, which is valid only after each group's own members
    // have been sorted.
    std::sort(groups.begin(), groups.end(),
              [&](const Group &a, const Group &b) { return before(a.songs.first(), b.songs.first()); });

    // The first file of the group with the same bytes, if it is not this one.
    const auto copyOf = [&](const Group &group, int song) {
        for (int other : group.songs) {
            if (other == song)
                return QString();
            if (songs.at(other).fileDigest == songs.at(song).fileDigest)
                return songs.at(other).path;
        }
        return QString();
    };

    // With --move-to: the song each group keeps, and the others leave.
    const bool moving = !moveTo.isEmpty();
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    QSet<int> keptSongs;
    QVector<int> leaving;
    Rename::FolderMove move;
    bool moveRan = true;
    if (moving) {
        for (const Group &group : std::as_const(groups)) {
            // The scan starts from the first path and needs a strict improvement, so ties keep the
            // earlier path. Example: tag counts 3, 5, 5 keep the second song. With "first", better
            // is always false.
            int kept = group.songs.first();
            for (int i : group.songs) {
                const Song &song = songs.at(i);
                const Song &best = songs.at(kept);
                const bool better = keep == QLatin1String("most-tags") ? song.tagCount > best.tagCount
                    : keep == QLatin1String("newest")                  ? song.stamp.modifiedNs > best.stamp.modifiedNs
                    : keep == QLatin1String("oldest")                  ? song.stamp.modifiedNs < best.stamp.modifiedNs
                                                                       : false;
                if (better)
                    kept = i;
            }
            keptSongs.insert(kept);
            for (int i : group.songs) {
                if (i != kept)
                    leaving.append(i);
            }
        }
        // The list is built in the order of leaving, so outcome.given indexes into leaving, which
        // fromPath relies on.
        QVector<Rename::FolderMove::Song> chosen;
        for (int i : std::as_const(leaving))
            chosen.append({songs.at(i).path, songs.at(i).stamp});
        move.setCompanions(companions);
        move.setDryRun(dryRun);
        // With nothing leaving, run is not called, moveRan stays true and outcomes stay empty.
        if (!chosen.isEmpty())
            moveRan = move.run(chosen, moveTo);
    }
    // Where each outcome of the move was and went, as the user named them.
    const QString targetGiven = moveTo.endsWith(QLatin1Char('/')) && moveTo.size() > 1 ? moveTo.chopped(1) : moveTo;
    // A negative outcome.song stands for the given song itself; otherwise the outcome's original
    // name is joined to the song's folder.
    const auto fromPath = [&](const Rename::FolderMove::Outcome &outcome) {
        const QString &songPath = songs.at(leaving.at(outcome.given)).path;
        if (outcome.song < 0)
            return songPath;
        const int slash = int(songPath.lastIndexOf(QLatin1Char('/')));
        return slash >= 0 ? songPath.left(slash + 1) + outcome.original : outcome.original;
    };
    const auto toPath = [&](const Rename::FolderMove::Outcome &outcome) {
        return targetGiven + QLatin1Char('/') + outcome.final;
    };
    // The order of checks matters: a stated reason means failed even in a dry run, and an outcome
    // that did not move and has no reason counts as failed only in a real run.
    const auto moveStatus = [&](const Rename::FolderMove::Outcome &outcome) {
        if (outcome.moved)
            return QStringLiteral("moved");
        if (outcome.there)
            return QStringLiteral("in place");
        if (outcome.reason != Rename::Reason::None)
            return QStringLiteral("failed");
        return dryRun ? QStringLiteral("would move") : QStringLiteral("failed");
    };
    // "would move" is counted with "moved", so the dry-run summary gives the number that would
    // leave.
    int movedFiles = 0;
    int failedMoves = 0;
    for (const Rename::FolderMove::Outcome &outcome : move.outcomes()) {
        const QString status = moveStatus(outcome);
        movedFiles += status == QLatin1String("moved") || status == QLatin1String("would move") ? 1 : 0;
        failedMoves += status == QLatin1String("failed") ? 1 : 0;
    }

    // Unreadable songs and folders are reported on standard error in both formats; aliases are not
    // counted here.
    int unread = 0;
    for (const Names::Unreadable &folder : std::as_const(unreadableFolders))
        printProblem(folder.path, Rename::reasonText(Rename::Reason::FolderUnreadable, folder.error));
    for (const Song &song : std::as_const(songs)) {
        if (!song.read && !song.alias) {
            ++unread;
            printProblem(song.path, song.error);
        }
    }
    int inGroups = 0;
    for (const Group &group : std::as_const(groups))
        inGroups += int(group.songs.size());

    if (parser.isSet(QStringLiteral("json"))) {
        QJsonArray list;
        for (const Group &group : std::as_const(groups)) {
            QJsonArray members;
            for (int i : group.songs) {
                const Song &song = songs.at(i);
                QJsonObject object;
                insertPath(object, QStringLiteral("path"), song.path);
                object.insert(QStringLiteral("format"), song.format);
                object.insert(QStringLiteral("title"), song.title);
                object.insert(QStringLiteral("author"), song.author);
                object.insert(QStringLiteral("artist"), song.artist);
                object.insert(QStringLiteral("size"), song.size);
                const QString copy = copyOf(group, i);
                if (!copy.isEmpty())
                    insertPath(object, QStringLiteral("copy_of"), copy);
                if (moving)
                    object.insert(QStringLiteral("keep"), keptSongs.contains(i));
                members.append(object);
            }
            list.append(QJsonObject {{QStringLiteral("same"), group.exact ? QStringLiteral("copies") : QStringLiteral("music")},
                                     {QStringLiteral("files"), members}});
        }
        QJsonArray unreadable;
        for (const Song &song : std::as_const(songs)) {
            if (song.read || song.alias)
                continue;
            QJsonObject object;
            insertPath(object, QStringLiteral("path"), song.path);
            object.insert(QStringLiteral("reason"), song.error);
            unreadable.append(object);
        }
        // Counts distinct files, including unreadable ones, with aliases subtracted.
        QJsonObject report {{QStringLiteral("groups"), list},
                            {QStringLiteral("songs"), int(songs.size()) - sameFile},
                            {QStringLiteral("in_groups"), inGroups},
                            {QStringLiteral("unreadable"), unreadable}};
        if (moving) {
            QJsonArray moves;
            for (const Rename::FolderMove::Outcome &outcome : move.outcomes()) {
                QJsonObject object;
                insertPath(object, QStringLiteral("path"), fromPath(outcome));
                insertPath(object, QStringLiteral("new_path"), toPath(outcome));
                object.insert(QStringLiteral("status"), moveStatus(outcome));
                if (outcome.reason != Rename::Reason::None)
                    object.insert(QStringLiteral("reason"), Rename::reasonText(outcome.reason, outcome.error));
                moves.append(object);
            }
            report.insert(QStringLiteral("moves"), moves);
            // The run id is added only when the move returned a non-empty journal id.
            if (!move.journalId().isEmpty())
                report.insert(QStringLiteral("run"), move.journalId());
        }
        printOut(QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Indented)).trimmed());
    } else {
        for (int g = 0; g < groups.size(); ++g) {
            const Group &group = groups.at(g);
            printOut(QStringLiteral("group %1: %2").arg(g + 1).arg(group.exact ? QStringLiteral("exact copies")
                                                                                : QStringLiteral("same music, other tags")));
            for (int i : group.songs) {
                const Song &song = songs.at(i);
                const QString copy = copyOf(group, i);
                printOut(QStringLiteral("  %1  (%2: %3 / %4)%5%6")
                             .arg(Names::shownName(song.path), song.format, Names::shown(song.title),
                                  Names::shown(song.author),
                                  copy.isEmpty() ? QString() : QStringLiteral(", a copy of ") + Names::shownName(copy),
                                  moving && keptSongs.contains(i) ? QStringLiteral(", kept") : QString()));
            }
        }
        // The read count is every path minus aliases minus unreadable songs. Example: 10 paths
        // with 1 alias and 2 unreadable give "7 songs read".
        if (songs.isEmpty() && unreadableFolders.isEmpty())
            printOut(QStringLiteral("no songs found"));
        else
            printOut(QStringLiteral("%1 read: %2, %3 in them; %4")
                     .arg(plural(songs.size() - sameFile - unread, "song", "songs"),
                          plural(groups.size(), "group of the same music", "groups of the same music"),
                          plural(inGroups, "song", "songs"), plural(unread, "unreadable", "unreadable")));
        for (const Rename::FolderMove::Outcome &outcome : move.outcomes()) {
            const QString status = moveStatus(outcome);
            if (status == QLatin1String("moved") || status == QLatin1String("would move"))
                printOut(Names::shownName(fromPath(outcome)) + QStringLiteral(" -> ") + Names::shownName(toPath(outcome)));
            else if (status == QLatin1String("in place"))
                printOut(Names::shownName(fromPath(outcome)) + QStringLiteral(": in place"));
        }
        // Also printed when there was nothing to leave, as a zero count, so a --move-to run always
        // gives a summary line unless the move produced no outcomes for songs that had to leave.
        if (moving && (!move.outcomes().isEmpty() || leaving.isEmpty()))
            printOut(QStringLiteral("%1 %2 %3%4")
                         .arg(plural(movedFiles, "file", "files"),
                              dryRun ? QStringLiteral("would move to") : QStringLiteral("moved to"),
                              Names::shownName(targetGiven),
                              failedMoves > 0 ? QStringLiteral(", %1 failed").arg(failedMoves) : QString()));
        if (!move.journalId().isEmpty())
            printOut(QStringLiteral("run %1").arg(move.journalId()));
    }
    // Problems of the move go to standard error in every format.
    for (const Rename::FolderMove::Outcome &outcome : move.outcomes()) {
        if (outcome.reason != Rename::Reason::None)
            printProblem(fromPath(outcome), Rename::reasonText(outcome.reason, outcome.error));
    }
    if (!move.runError().isEmpty())
        printFailure(move.runError());
    // Any unreadable song or folder, failed move, refused run or run error gives kExitSomeFailed;
    // finding duplicates alone does not.
    return unread > 0 || !unreadableFolders.isEmpty() || failedMoves > 0 || !moveRan || !move.runError().isEmpty()
        ? kExitSomeFailed
        : kExitOk;
}
