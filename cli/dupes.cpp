#include "dupes.h"
#include "names.h"
#include "songreport.h"
#include "terminal.h"

#include "song/metasong.h"
#include "song/songprint.h"

#include <QCommandLineParser>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// What is kept of each song: its digests and the texts a group shows.
struct Song
{
    QString path;
    bool read = false;
    QString error;
    SongPrint::Music music = SongPrint::None;
    QByteArray fileDigest;
    QByteArray musicDigest;
    QString format;
    QString title;
    QString author; // as a rename names it: the artist for MP3s
    QString artist;
    qint64 size = 0;
};

struct Group
{
    QVector<int> songs; // in the order of their paths
    bool exact = true;  // every file a byte-for-byte copy of the first
};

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
        "same music with other tags. Nothing is moved or deleted."));
    parser.addOption(QCommandLineOption({QStringLiteral("r"), QStringLiteral("recursive")},
                                        QStringLiteral("Look in subfolders too.")));
    parser.addOption(QCommandLineOption(QStringLiteral("json"), QStringLiteral("Print JSON instead of text.")));
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Song files or folders."), QStringLiteral("PATH..."));
    int status = kExitOk;
    if (!parseCommandLine(parser, arguments, QStringLiteral("PATH..."), -1, &status))
        return status;
    if (parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("no file given"));

    QVector<Names::Unreadable> unreadableFolders;
    const QStringList files = songFiles(parser.positionalArguments(), parser.isSet(QStringLiteral("recursive")),
                                        &unreadableFolders);
    // Read on every core, one read per file; only digests and texts stay.
    QVector<Song> songs(files.size());
    {
        Progress progress(int(files.size()));
        forEachInParallel(int(files.size()), [&](int i) { songs[i] = readSongPrint(files.at(i)); }, &progress);
    }

    QHash<QByteArray, int> groupOf;
    QVector<Group> groups;
    for (int i = 0; i < songs.size(); ++i) {
        const Song &song = songs.at(i);
        if (!song.read)
            continue;
        const QByteArray key = QByteArray(1, char(song.music)) + song.musicDigest;
        auto found = groupOf.find(key);
        if (found == groupOf.end()) {
            found = groupOf.insert(key, int(groups.size()));
            groups.append(Group());
        }
        Group &group = groups[found.value()];
        if (!group.songs.isEmpty() && songs.at(group.songs.first()).fileDigest != song.fileDigest)
            group.exact = false;
        group.songs.append(i);
    }
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](const Group &group) { return group.songs.size() < 2; }),
                 groups.end());
    // Groups and their files in the byte order of the paths.
    const auto before = [&](int a, int b) { return Names::encode(songs.at(a).path) < Names::encode(songs.at(b).path); };
    for (Group &group : groups)
        std::sort(group.songs.begin(), group.songs.end(), before);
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

    int unread = 0;
    for (const Names::Unreadable &folder : std::as_const(unreadableFolders))
        printProblem(folder.path, Rename::reasonText(Rename::Reason::FolderUnreadable, folder.error));
    for (const Song &song : std::as_const(songs)) {
        if (!song.read) {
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
                members.append(object);
            }
            list.append(QJsonObject {{QStringLiteral("same"), group.exact ? QStringLiteral("copies") : QStringLiteral("music")},
                                     {QStringLiteral("files"), members}});
        }
        QJsonArray unreadable;
        for (const Song &song : std::as_const(songs)) {
            if (song.read)
                continue;
            QJsonObject object;
            insertPath(object, QStringLiteral("path"), song.path);
            object.insert(QStringLiteral("reason"), song.error);
            unreadable.append(object);
        }
        const QJsonObject report {{QStringLiteral("groups"), list},
                                  {QStringLiteral("songs"), int(songs.size())},
                                  {QStringLiteral("in_groups"), inGroups},
                                  {QStringLiteral("unreadable"), unreadable}};
        printOut(QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Indented)).trimmed());
    } else {
        for (int g = 0; g < groups.size(); ++g) {
            const Group &group = groups.at(g);
            printOut(QStringLiteral("group %1: %2").arg(g + 1).arg(group.exact ? QStringLiteral("exact copies")
                                                                                : QStringLiteral("same music, other tags")));
            for (int i : group.songs) {
                const Song &song = songs.at(i);
                const QString copy = copyOf(group, i);
                printOut(QStringLiteral("  %1  (%2: %3 / %4)%5")
                             .arg(Names::shownName(song.path), song.format, Names::shown(song.title),
                                  Names::shown(song.author),
                                  copy.isEmpty() ? QString() : QStringLiteral(", a copy of ") + Names::shownName(copy)));
            }
        }
        if (songs.isEmpty() && unreadableFolders.isEmpty())
            printOut(QStringLiteral("no songs found"));
        else
            printOut(QStringLiteral("%1 read: %2, %3 in them; %4")
                     .arg(plural(songs.size() - unread, "song", "songs"),
                          plural(groups.size(), "group of the same music", "groups of the same music"),
                          plural(inGroups, "song", "songs"), plural(unread, "unreadable", "unreadable")));
    }
    return unread > 0 || !unreadableFolders.isEmpty() ? kExitSomeFailed : kExitOk;
}
