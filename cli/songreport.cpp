/*
 * Builds per-song reports and finds the song files to report on. readSong first checks that the
 * path can be opened, then reads the song's info through MetaSong, keeping the error text when
 * either step fails. songFiles expands folders, recursively when asked, into the paths of files
 * with a song suffix, shown under the folder as typed, and collects the folders that could not be
 * read. A SongReport is rendered either as indented text lines or as JSON written by hand. The
 * JSON follows QJsonDocument's indented layout with keys in sorted order, and adds the base64
 * bytes of a path that is not UTF-8.
 */
#include "songreport.h"
#include "names.h"
#include "terminal.h"

#include "song/metasong.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>


namespace {

// Suffixes are compared in lower case, so "A.PQ3" counts as a song.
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
            // A surrogate pair is joined into one code point and written as four UTF-8 bytes:
            // U+1F600 becomes F0 9F 98 80.
            const uint point = QChar::surrogateToUcs4(ushort(u), text.at(++i).unicode());
            out += char(0xF0 | (point >> 18));
            out += char(0x80 | ((point >> 12) & 0x3F));
            out += char(0x80 | ((point >> 6) & 0x3F));
            out += char(0x80 | (point & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            escaped(u);
        } else if (u < 0x800) {
            // Two bytes for U+0080 to U+07FF: é (U+00E9) becomes C3 A9.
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

// An object's members, written in the order QJsonObject keeps them (by
// key), each on its line at its depth.
class ObjectText
{
public:
    // The caller writes the indentation before the opening brace. The members are indented one
    // level deeper.
    ObjectText(QByteArray &out, int level) : m_out(out), m_level(level) { m_out += "{\n"; }
    QByteArray &member(const char *key)
    {
        // Each member except the first starts with a comma and a line break. Values are appended
        // by the caller to the buffer that member() returns.
        if (m_members++ > 0)
            m_out += ",\n";
        m_out.append(4 * (m_level + 1), ' ');
        m_out += '"';
        m_out += key;
        m_out += "\": ";
        return m_out;
    }
    void end()
    {
        m_out += '\n';
        m_out.append(4 * m_level, ' ');
        m_out += '}';
    }

private:
    // The buffer belongs to the caller and must outlive this object.
    QByteArray &m_out;
    int m_level;
    int m_members = 0;
};

} // namespace

QByteArray SongReport::jsonText(int level) const
{
    QByteArray out;
    out.reserve(512);
    // This indentation comes before the object's opening brace; the members are indented by
    // ObjectText.
    out.append(4 * level, ' ');
    ObjectText object(out, level);
    const bool bytes = !Names::isUtf8(path);
    // The path fields are written from inside the member order, so that "path" and "path_bytes"
    // stay in sorted key order: after "markers" or "error" and before "qtrax".
    const auto paths = [&] {
        appendString(object.member("path"), path);
        if (bytes)
            appendString(object.member("path_bytes"), QString::fromLatin1(Names::encode(path).toBase64()));
    };
    // A song that was not read gets only error and path: e, then p.
    if (!read) {
        appendString(object.member("error"), error);
        paths();
        object.end();
        return out;
    }
    // Only PQ formats get flags and long_name, which sort between their neighbours as written.
    const bool container = info.format.startsWith(QLatin1String("PQ"));
    appendString(object.member("artist"), info.artist);
    appendString(object.member("author"), info.author);
    object.member("bpm") += QByteArray::number(info.userBpm);
    if (container)
        object.member("flags") += QByteArray::number(int(info.pqxFlags));
    appendString(object.member("format"), info.format);
    appendString(object.member("genre"), info.genre);
    appendString(object.member("key"), info.key);
    object.member("length") += QByteArray::number(info.length);
    if (container)
        appendString(object.member("long_name"), info.pqxLongName);
    // The markers array is written by hand. Each entry is an object at level + 2, entries are
    // separated by commas, and the closing bracket sits at level + 1.
    object.member("markers") += "[\n";
    for (int i = 0; i < info.markers.size(); ++i) {
        const Marker &marker = info.markers.at(i);
        out.append(4 * (level + 2), ' ');
        ObjectText entry(out, level + 2);
        entry.member("bar") += QByteArray::number(marker.bar);
        appendString(entry.member("text"), marker.text);
        entry.end();
        out += i + 1 < info.markers.size() ? ",\n" : "\n";
    }
    out.append(4 * (level + 1), ' ');
    out += ']';
    paths();
    object.member("qtrax") += info.isQtrax ? "true" : "false";
    appendString(object.member("title"), info.title);
    object.end();
    return out;
}

QStringList SongReport::toLines() const
{
    // A song that was not read takes a single line: the path, then the error.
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
        // The flags are shown in hex, padded to two digits: 5 becomes 0x05.
        lines.append(QStringLiteral("  flags:   0x%1").arg(int(info.pqxFlags), 2, 16, QLatin1Char('0')));
    }
    return lines;
}

SongReport readSong(const QString &path)
{
    SongReport report;
    report.path = path;
    // A non-empty reason means the file is not read at all, and that reason becomes the report's
    // error.
    report.error = unopenable(path);
    if (!report.error.isEmpty())
        return report;
    MetaSong song;
    if (!song.importFile(path)) {
        report.error = song.errorReason();
        return report;
    }
    song.getSongInfo(report.info);
    // read becomes true only after the info has been filled, and the renderers rely on it.
    report.read = true;
    return report;
}

QStringList songFiles(const QStringList &paths, bool recursive, QVector<Names::Unreadable> *unreadable)
{
    QStringList files;
    const QStringList suffixes = songSuffixes();
    for (const QString &path : paths) {
        // A path that is not a folder is passed through as it is, without a suffix check.
        if (!Names::isFolder(path)) {
            files.append(path);
            continue;
        }
        // Listed by their bytes: a name in another encoding is reported, not
        // passed over.
        QVector<Names::Unreadable> unreadableFolders;
        // Without recursion only the given folder is listed. With recursion the walk supplies the
        // folders, along with those it could not read.
        const QStringList folders = recursive ? Names::walk(path, &unreadableFolders) : QStringList {path};
        if (folders.isEmpty()) {
            // Not even the folder itself could be read.
            Names::Folder root;
            QVector<Names::Folder::Item> items;
            // The root is opened again only to get the error to report.
            if (!root.open(path) || !root.list(&items))
                unreadable->append({path, root.error()});
            continue;
        }
        // As the user named the folder, not as the system resolves it.
        QString given = path;
        while (given.size() > 1 && given.endsWith(QLatin1Char('/')))
            given.chop(1);
        // Maps a folder path under the first listed folder back to the path as the user named it.
        const auto asNamed = [&](const QString &folderPath) {
            return asGiven(given, folders.first(), folderPath);
        };
        for (const Names::Unreadable &folder : std::as_const(unreadableFolders))
            unreadable->append({asNamed(folder.path), folder.error});
        for (const QString &folderPath : folders) {
            Names::Folder folder;
            QVector<Names::Folder::Item> items;
            if (!folder.open(folderPath) || !folder.list(&items)) {
                // In a recursive listing, only the folders that the walk reported are added,
                // above.
                if (!recursive)
                    unreadable->append({asNamed(folderPath), folder.error()});
                continue;
            }
            const QString prefix = asNamed(folderPath);
            // A prefix that already ends in "/", such as "/", gets no second slash.
            const QString joint = prefix.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
            for (const Names::Folder::Item &item : std::as_const(items)) {
                // Subfolders are skipped, and files are kept by their lower-cased suffix.
                if (!item.isFolder && suffixes.contains(QFileInfo(item.name).suffix().toLower()))
                    files.append(prefix + joint + item.name);
            }
        }
    }
    return files;
}
