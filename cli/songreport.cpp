#include "songreport.h"
#include "names.h"
#include "terminal.h"

#include "song/metasong.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>


namespace {

QStringList songSuffixes()
{
    return {QStringLiteral("pq3"), QStringLiteral("pq4"), QStringLiteral("pq5"), QStringLiteral("mid"),
            QStringLiteral("kar"), QStringLiteral("mp3")};
}

} // namespace

QJsonObject SongReport::toJson() const
{
    QJsonObject object;
    insertPath(object, QStringLiteral("path"), path);
    if (!read) {
        object.insert(QStringLiteral("error"), error);
        return object;
    }
    QJsonArray markers;
    for (const Marker &marker : info.markers)
        markers.append(QJsonObject {{QStringLiteral("bar"), marker.bar}, {QStringLiteral("text"), marker.text}});
    object.insert(QStringLiteral("format"), info.format);
    object.insert(QStringLiteral("title"), info.title);
    object.insert(QStringLiteral("artist"), info.artist);
    object.insert(QStringLiteral("author"), info.author);
    object.insert(QStringLiteral("genre"), info.genre);
    object.insert(QStringLiteral("key"), info.key);
    object.insert(QStringLiteral("length"), info.length);
    object.insert(QStringLiteral("bpm"), info.userBpm);
    object.insert(QStringLiteral("markers"), markers);
    object.insert(QStringLiteral("qtrax"), info.isQtrax);
    if (info.format.startsWith(QLatin1String("PQ"))) {
        object.insert(QStringLiteral("long_name"), info.pqxLongName);
        object.insert(QStringLiteral("flags"), int(info.pqxFlags));
    }
    return object;
}

QStringList SongReport::toLines() const
{
    if (!read)
        return {Names::shownName(path) + QStringLiteral(": ") + Names::shown(error)};
    QStringList markers;
    for (const Marker &marker : info.markers)
        markers.append(QStringLiteral("%1 %2").arg(marker.bar).arg(Names::shown(marker.text)));
    QStringList lines {Names::shownName(path),
                       QStringLiteral("  format:  ") + info.format,
                       QStringLiteral("  title:   ") + Names::shown(info.title),
                       QStringLiteral("  artist:  ") + Names::shown(info.artist),
                       QStringLiteral("  author:  ") + Names::shown(info.author),
                       QStringLiteral("  genre:   ") + Names::shown(info.genre),
                       QStringLiteral("  key:     ") + Names::shown(info.key),
                       QStringLiteral("  length:  %1").arg(info.length),
                       QStringLiteral("  bpm:     %1").arg(info.userBpm),
                       QStringLiteral("  markers: ") + markers.join(QStringLiteral("; ")),
                       QStringLiteral("  qtrax:   ") + (info.isQtrax ? QStringLiteral("yes") : QStringLiteral("no"))};
    if (info.format.startsWith(QLatin1String("PQ"))) {
        lines.append(QStringLiteral("  long name: ") + Names::shown(info.pqxLongName));
        lines.append(QStringLiteral("  flags:   0x%1").arg(int(info.pqxFlags), 2, 16, QLatin1Char('0')));
    }
    return lines;
}

SongReport readSong(const QString &path)
{
    SongReport report;
    report.path = path;
    report.error = unopenable(path);
    if (!report.error.isEmpty())
        return report;
    MetaSong song;
    if (!song.importFile(path)) {
        report.error = song.errorReason();
        return report;
    }
    song.getSongInfo(report.info);
    report.read = true;
    return report;
}

QStringList songFiles(const QStringList &paths, bool recursive, QVector<Names::Unreadable> *unreadable)
{
    QStringList files;
    const QStringList suffixes = songSuffixes();
    for (const QString &path : paths) {
        if (!Names::isFolder(path)) {
            files.append(path);
            continue;
        }
        // Listed by their bytes: a name in another encoding is reported, not
        // passed over.
        QVector<Names::Unreadable> unreadableFolders;
        const QStringList folders = recursive ? Names::walk(path, &unreadableFolders) : QStringList {path};
        if (folders.isEmpty()) {
            // Not even the folder itself could be read.
            Names::Folder root;
            QVector<Names::Folder::Item> items;
            if (!root.open(path) || !root.list(&items))
                unreadable->append({path, root.error()});
            continue;
        }
        // As the user named the folder, not as the system resolves it.
        QString given = path;
        while (given.size() > 1 && given.endsWith(QLatin1Char('/')))
            given.chop(1);
        const auto asNamed = [&](const QString &folderPath) {
            return asGiven(given, folders.first(), folderPath);
        };
        for (const Names::Unreadable &folder : std::as_const(unreadableFolders))
            unreadable->append({asNamed(folder.path), folder.error});
        for (const QString &folderPath : folders) {
            Names::Folder folder;
            QVector<Names::Folder::Item> items;
            if (!folder.open(folderPath) || !folder.list(&items)) {
                if (!recursive)
                    unreadable->append({asNamed(folderPath), folder.error()});
                continue;
            }
            const QString prefix = asNamed(folderPath);
            const QString joint = prefix.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
            for (const Names::Folder::Item &item : std::as_const(items)) {
                if (!item.isFolder && suffixes.contains(QFileInfo(item.name).suffix().toLower()))
                    files.append(prefix + joint + item.name);
            }
        }
    }
    return files;
}
