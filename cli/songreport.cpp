#include "songreport.h"
#include "names.h"
#include "terminal.h"

#include "song/metasong.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>


namespace {

QStringList songSuffixes()
{
    return {QStringLiteral("pq3"), QStringLiteral("pq4"), QStringLiteral("pq5"), QStringLiteral("mid"),
            QStringLiteral("kar"), QStringLiteral("mp3")};
}

// A JSON string as QJsonDocument writes one: controls, quotes and
// backslashes escaped, other text in UTF-8, a lone surrogate as \uXXXX.
void appendString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    const auto escaped = [&](uint u) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(u >> shift) & 15];
    };
    out += '"';
    const int size = int(text.size());
    for (int i = 0; i < size; ++i) {
        const uint u = text.at(i).unicode();
        if (u >= 0x20 && u < 0x80 && u != '"' && u != '\\') {
            out += char(u);
        } else if (u < 0x80) {
            switch (u) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: escaped(u);
            }
        } else if (QChar::isHighSurrogate(u) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            const uint point = QChar::surrogateToUcs4(ushort(u), text.at(++i).unicode());
            out += char(0xF0 | (point >> 18));
            out += char(0x80 | ((point >> 12) & 0x3F));
            out += char(0x80 | ((point >> 6) & 0x3F));
            out += char(0x80 | (point & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            escaped(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    out += '"';
}

// Members in the order QJsonObject keeps them: by key.
using Members = QVector<QPair<QByteArray, QByteArray>>;

QByteArray objectText(Members members, int level)
{
    std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArray out = "{\n";
    for (int i = 0; i < members.size(); ++i) {
        out += QByteArray(4 * (level + 1), ' ');
        out += '"' + members.at(i).first + "\": " + members.at(i).second;
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    out += QByteArray(4 * level, ' ') + '}';
    return out;
}

QByteArray stringValue(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    appendString(out, text);
    return out;
}

void addPath(Members &members, const QByteArray &key, const QString &path)
{
    members.append({key, stringValue(path)});
    if (!Names::isUtf8(path))
        members.append({key + "_bytes", stringValue(QString::fromLatin1(Names::encode(path).toBase64()))});
}

} // namespace

QByteArray SongReport::jsonText(int level) const
{
    Members members;
    addPath(members, "path", path);
    if (!read) {
        members.append({"error", stringValue(error)});
        return QByteArray(4 * level, ' ') + objectText(members, level);
    }
    QByteArray markers = "[\n";
    for (int i = 0; i < info.markers.size(); ++i) {
        const Marker &marker = info.markers.at(i);
        markers += QByteArray(4 * (level + 2), ' ')
            + objectText({{"bar", QByteArray::number(marker.bar)}, {"text", stringValue(marker.text)}}, level + 2);
        markers += i + 1 < info.markers.size() ? ",\n" : "\n";
    }
    markers += QByteArray(4 * (level + 1), ' ') + ']';
    members.append({"format", stringValue(info.format)});
    members.append({"title", stringValue(info.title)});
    members.append({"artist", stringValue(info.artist)});
    members.append({"author", stringValue(info.author)});
    members.append({"genre", stringValue(info.genre)});
    members.append({"key", stringValue(info.key)});
    members.append({"length", QByteArray::number(info.length)});
    members.append({"bpm", QByteArray::number(info.userBpm)});
    members.append({"markers", markers});
    members.append({"qtrax", QByteArray(info.isQtrax ? "true" : "false")});
    if (info.format.startsWith(QLatin1String("PQ"))) {
        members.append({"long_name", stringValue(info.pqxLongName)});
        members.append({"flags", QByteArray::number(int(info.pqxFlags))});
    }
    return QByteArray(4 * level, ' ') + objectText(members, level);
}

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
