/*
 * Converts file names between raw bytes and QString so that any name, UTF-8 or not, comes back to
 * the same bytes, and escapes names for display. Bytes that are not UTF-8 become the lone
 * surrogates U+DC80 to U+DCFF, 0xDC00 plus the byte, and encode() turns them back. Folder owns an
 * open directory descriptor and lists, stats, opens, moves and removes entries relative to it, so
 * that long paths work. walk() goes depth first through a tree of folders, each opened from its
 * parent. exists() and isFolder() stat a path, opening its folder first when the path is too long.
 */
#include "names.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#if defined(Q_OS_UNIX)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/vfs.h>
#endif

namespace Names {

namespace {

// Printable ASCII: every encoding, escape and case rule leaves it alone.
bool plainAscii(const char *bytes, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        if (uchar(bytes[i]) < 0x20 || uchar(bytes[i]) >= 0x7F)
            return false;
    }
    return true;
}

bool plainAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            return false;
    }
    return true;
}

} // namespace

QString decode(const char *bytes, qsizetype size)
{
    // Most names: no codec needed, nothing to check.
    if (plainAscii(bytes, size))
        return QString::fromLatin1(bytes, int(size));
    // Other names go through the QByteArray form, which checks the codec and escapes bytes.
    return decode(QByteArray(bytes, int(size)));
}

QString decode(const QByteArray &bytes)
{
    // Most names: no codec needed, nothing to check.
    if (plainAscii(bytes.constData(), bytes.size()))
        return QString::fromLatin1(bytes);
    // The locale's decoding is kept only if it encodes back to the very same bytes.
    const QString plain = QFile::decodeName(bytes);
    if (QFile::encodeName(plain) == bytes)
        return plain;
    // Otherwise the bytes are decoded as UTF-8 by hand, one sequence at a time.
    QString name;
    name.reserve(bytes.size());
    const int n = int(bytes.size());
    int i = 0;
    while (i < n) {
        const quint8 c = quint8(bytes.at(i));
        // extra is the number of continuation bytes the lead byte calls for, -1 for a stray
        // continuation byte or a lead byte from 0xF8 up; point starts with the lead byte's payload
        // bits.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        uint point = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        bool valid = extra >= 0 && i + extra < n;
        for (int k = 1; valid && k <= extra; ++k) {
            const quint8 next = quint8(bytes.at(i + k));
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        static const uint smallest[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (below the smallest value for the length), values past U+10FFFF
        // and surrogate halves written as UTF-8.
        valid = valid && point >= smallest[extra] && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
        if (!valid) {
            // The lead byte alone is kept as U+DC00 plus the byte and decoding resumes at the next
            // byte; byte 0xE9 before "x" gives U+DCE9 then "x". Bytes below 0x80 are always valid,
            // so only U+DC80 to U+DCFF arise.
            name.append(QChar(ushort(0xDC00 + c)));
            ++i;
            continue;
        }
        if (point >= 0x10000) {
            name.append(QChar::highSurrogate(point));
            name.append(QChar::lowSurrogate(point));
        } else {
            name.append(QChar(ushort(point)));
        }
        i += extra + 1;
    }
    return name;
}

QByteArray encode(const QString &name)
{
    if (plainAscii(name))
        return name.toLatin1();
    // Only a low surrogate in U+DC80 to U+DCFF with no high surrogate before it marks an escaped
    // byte; without one, the locale codec encodes the name.
    bool escaped = false;
    for (int i = 0; i < name.size() && !escaped; ++i) {
        const ushort u = name.at(i).unicode();
        const bool paired = i > 0 && name.at(i - 1).isHighSurrogate();
        escaped = u >= 0xDC80 && u <= 0xDCFF && !paired;
    }
    if (!escaped)
        return QFile::encodeName(name);
    QByteArray bytes;
    bytes.reserve(name.size() * 3);
    int from = 0;
    // The loop runs one past the end so that the last run is flushed. Each run between escapes is
    // written as UTF-8 and each escape as its byte: "a", U+DCE9, "b" gives the bytes a, 0xE9, b.
    for (int i = 0; i <= name.size(); ++i) {
        const bool end = i == name.size();
        const ushort u = end ? 0 : name.at(i).unicode();
        const bool lone = !end && u >= 0xDC80 && u <= 0xDCFF && !(i > 0 && name.at(i - 1).isHighSurrogate());
        if (end || lone) {
            bytes += name.mid(from, i - from).toUtf8();
            if (lone)
                bytes += char(u - 0xDC00);
            from = i + 1;
        }
    }
    return bytes;
}

QString systemError(int error)
{
    return SongFile::systemError(error);
}

namespace {

bool isDirectionControl(uint u)
{
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

QString shown(const QString &text)
{
    if (plainAscii(text) && !text.contains(QLatin1Char('\\')))
        return text;
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const uint u = c.unicode();
        // A proper surrogate pair is copied whole; only unpaired halves are escaped.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        // Kept as it is: all but C0 controls, DEL, C1 controls, lone surrogates, direction
        // controls and the line and paragraph separators. A backslash is doubled so it cannot be
        // read as the start of an escape.
        if (u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0) && !c.isSurrogate() && !isDirectionControl(u)
            && u != 0x2028 && u != 0x2029) {
            if (u == '\\')
                out += QLatin1Char('\\');
            out += c;
            continue;
        }
        switch (u) {
        case 0x1B:
            out += QStringLiteral("\\e");
            break;
        case '\a':
            out += QStringLiteral("\\a");
            break;
        case '\b':
            out += QStringLiteral("\\b");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\v':
            out += QStringLiteral("\\v");
            break;
        case '\f':
            out += QStringLiteral("\\f");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            if (u < 0xA0) // C0, DEL and C1
                out += QString::asprintf("\\x%02x", u);
            else if (u >= 0xDC80 && u <= 0xDCFF) // a byte that is not UTF-8, as the name has it
                out += QString::asprintf("\\x%02x", u - 0xDC00);
            else
                out += QString::asprintf("\\u%04x", u);
        }
    }
    return out;
}

QString shownName(const QString &path)
{
    // Every file a command shows passes here: printable ASCII with no
    // backslash and no blank at the ends of a component is shown as it is.
    const QChar *chars = path.constData();
    const qsizetype size = path.size();
    bool plain = true;
    for (qsizetype i = 0; i < size && plain; ++i) {
        const ushort u = chars[i].unicode();
        // A blank is at a component end at index 0, at the last index or next to a slash; those
        // tests come first, so i - 1 and i + 1 stay in range.
        plain = u >= 0x20 && u < 0x7F && u != '\\'
            && !(u == ' ' && (i == 0 || i == size - 1 || chars[i - 1] == QLatin1Char('/') || chars[i + 1] == QLatin1Char('/')));
    }
    if (plain)
        return path;
    const QString text = shown(path);
    // A blank first or last in a component; no split, as every file shown
    // passes here.
    bool blankEnds = false;
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n && !blankEnds; ++i) {
        const bool first = i == 0 || path.at(i - 1) == QLatin1Char('/');
        const bool last = i == n - 1 || path.at(i + 1) == QLatin1Char('/');
        // isSpace also counts tabs and other spaces here, which the plain check above already
        // refused.
        blankEnds = (first || last) && path.at(i).isSpace();
    }
    if (!blankEnds)
        return text;
    // Example: "a /b" has a blank before the slash and is shown as 'a /b'; quotes inside are
    // escaped.
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool isUtf8(const QString &name)
{
    // True when decode kept no byte as an escape.
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; });
}

QString absolutePath(const QString &path)
{
    // A relative path is taken from the current folder; cleanPath drops "." and ".." as text,
    // without resolving links.
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path);
}

namespace {

bool isDotOrDotDot(const char *raw)
{
    return raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0'));
}

// File systems of USB sticks and Windows disks, which refuse some characters
// in names.
bool refusesSomeCharacters(const QByteArray &type)
{
    static const QByteArray plain[] = {"vfat", "msdos", "umsdos", "fat", "exfat", "ntfs", "ntfs3", "fuseblk"};
    for (const QByteArray &name : plain) {
        if (type == name)
            return true;
    }
    return type.startsWith("fuse.") && (type.contains("fat") || type.contains("ntfs"));
}

// O_DIRECTORY makes the open fail on anything but a folder; O_CLOEXEC keeps the descriptor out of
// child processes.
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

} // namespace

Folder::~Folder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Folder::Folder(Folder &&other) noexcept
    : m_fd(other.m_fd), m_error(other.m_error), m_path(std::move(other.m_path)), m_device(other.m_device),
      m_inode(other.m_inode)
{
    // Only one of the two ever closes the descriptor.
    other.m_fd = -1;
}

// Closes the descriptor held before taking over the other's.
Folder &Folder::operator=(Folder &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_error = other.m_error;
        m_path = std::move(other.m_path);
        m_device = other.m_device;
        m_inode = other.m_inode;
        other.m_fd = -1;
    }
    return *this;
}

bool Folder::open(const QString &path)
{
    *this = Folder();
    const QString absolute = absolutePath(path);
    const QByteArray bytes = encode(absolute);
    int fd = -1;
    // Shorter paths open in one call; only ENAMETOOLONG goes on to the walk below.
    if (bytes.size() < PATH_MAX) {
        fd = ::open(bytes.constData(), kOpenFolder);
        if (fd < 0 && errno != ENAMETOOLONG) {
            m_error = errno;
            m_path = absolute;
            return false;
        }
    }
    if (fd < 0) {
        // Longer than the system takes in one call: one folder at a time.
        fd = ::open("/", kOpenFolder);
        // Each part is opened from the one before, which is then closed. Empty parts from the
        // leading slash or doubled slashes are skipped, and after a failure the rest are skipped
        // with errno kept from the failing openat, since close may change it.
        for (const QByteArray &part : bytes.split('/')) {
            if (fd < 0 || part.isEmpty())
                continue;
            const int next = ::openat(fd, part.constData(), kOpenFolder);
            const int error = errno;
            ::close(fd);
            fd = next;
            if (fd < 0)
                errno = error;
        }
        if (fd < 0) {
            m_error = errno;
            m_path = absolute;
            return false;
        }
    }
    m_fd = fd;
    struct stat info;
    // If fstat fails, device and inode stay 0.
    if (::fstat(fd, &info) == 0) {
        m_device = quint64(info.st_dev);
        m_inode = quint64(info.st_ino);
    }
    // Where the system can say, the path with links resolved: the same
    // folder reached two ways is one folder.
    m_path = absolute;
    char link[PATH_MAX];
    // The link is used only if it fit the buffer whole and is absolute; where /proc is not there,
    // the absolute path stays.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(self.constData(), link, sizeof link);
    if (length > 0 && length < ssize_t(sizeof link) && link[0] == '/')
        m_path = decode(QByteArray(link, int(length)));
    return true;
}

bool Folder::openChild(const Folder &parent, const QString &name)
{
    *this = Folder();
    m_path = parent.path() + QLatin1Char('/') + name;
    // O_NOFOLLOW refuses a link named as a child, so walk never leaves the tree through a link.
    // The path is set first so that an error still names the child.
    m_fd = ::openat(parent.fd(), encode(name).constData(), kOpenFolder | O_NOFOLLOW);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    struct stat info;
    if (::fstat(m_fd, &info) == 0) {
        m_device = quint64(info.st_dev);
        m_inode = quint64(info.st_ino);
    }
    return true;
}

Rename::FolderTraits Folder::traits() const
{
    Rename::FolderTraits traits;
    // A closed folder has the default traits.
    if (m_fd < 0)
        return traits;
#if defined(Q_OS_LINUX)
    struct statfs info;
    if (::fstatfs(m_fd, &info) == 0) {
        // The file systems listed decide at once and FUSE falls through to its mount's type; any
        // other keeps the defaults, and a failed fstatfs falls through as well.
        switch (quint32(info.f_type)) {
        case 0x4d44:     // FAT
        case 0x2011BAB0: // exFAT
        case 0x5346544e: // NTFS
        case 0x7366746e: // NTFS3
            traits.restrictedNames = true;
            return traits;
        case 0x65735546: // FUSE: the mount tells what is behind it
            break;
        default:
            return traits;
        }
    }
#endif
    // QStorageInfo is asked only when the path's locale encoding matches its raw bytes, so it
    // looks up this very folder.
    if (QFile::encodeName(m_path) == encode(m_path))
        traits.restrictedNames = refusesSomeCharacters(QStorageInfo(m_path).fileSystemType());
    return traits;
}

bool Folder::scan(const std::function<void(const char *name, qsizetype size, const Item &kind)> &visit)
{
    // The listing reads a duplicate so that closedir leaves m_fd open; the duplicate shares the
    // read position, hence rewinddir before every listing.
    const int copy = ::dup(m_fd);
    if (copy < 0) {
        m_error = errno;
        return false;
    }
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        m_error = errno;
        ::close(copy);
        return false;
    }
    ::rewinddir(dir);
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *raw = entry->d_name;
        if (isDotOrDotDot(raw))
            continue;
        Item item;
        item.isFolder = entry->d_type == DT_DIR;
        item.isRegular = entry->d_type == DT_REG;
        // A link, or an entry of unknown type, is stat'd. isFolder comes from lstat, so a link is
        // never taken for a folder; isRegular follows the link, so a link to a regular file counts
        // as regular.
        item.isLink = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info;
            if (entry->d_type == DT_UNKNOWN && ::fstatat(m_fd, raw, &info, AT_SYMLINK_NOFOLLOW) == 0)
                item.isFolder = S_ISDIR(info.st_mode);
            item.isRegular = !item.isFolder && ::fstatat(m_fd, raw, &info, 0) == 0 && S_ISREG(info.st_mode);
        }
        // name points into the directory buffer and holds only during the call.
        visit(raw, qsizetype(std::strlen(raw)), item);
    }
    ::closedir(dir);
    return true;
}

bool Folder::list(QVector<Item> *items)
{
    items->clear();
    // The names side by side in one buffer, sorted by their places: no
    // allocation per name, nothing heavy moved by the sort.
    struct Found
    {
        qsizetype at;
        qsizetype size;
        Item item;
    };
    QByteArray buffer;
    std::vector<Found> found;
    const bool listed = scan([&](const char *name, qsizetype size, const Item &item) {
        found.push_back({buffer.size(), size, item});
        buffer.append(name, int(size));
    });
    if (!listed)
        return false;
    const char *names = buffer.constData();
    std::vector<int> order(found.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const Found &x = found[size_t(a)];
        const Found &y = found[size_t(b)];
        // Bytewise order, shorter first on a shared start: "ab", then "abc", then "b".
        const int c = std::memcmp(names + x.at, names + y.at, size_t(qMin(x.size, y.size)));
        return c != 0 ? c < 0 : x.size < y.size;
    });
    items->reserve(int(found.size()));
    for (const int i : order) {
        Found &one = found[size_t(i)];
        // Names are decoded after sorting, so the order is that of their raw bytes.
        one.item.name = decode(names + one.at, one.size);
        items->append(std::move(one.item));
    }
    return true;
}

FileStamp Folder::entry(const QString &name) const
{
    return m_fd < 0 ? FileStamp() : FileStamp::at(m_fd, encode(name));
}

bool Folder::exists(const QString &name) const
{
    return entry(name).exists;
}

int Folder::openRead(const QString &name, bool *notRegular, int *error, FileStamp *stamp) const
{
    *notRegular = false;
    // O_NONBLOCK keeps a FIFO or device from blocking the open; the type is checked on the opened
    // descriptor itself.
    const int fd = ::openat(m_fd, encode(name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    const FileStamp opened = FileStamp::of(fd);
    // notRegular with error 0 tells a wrong type from a failed open.
    if (!opened.exists || !opened.regular) {
        *notRegular = true;
        *error = 0;
        ::close(fd);
        return -1;
    }
    if (stamp)
        *stamp = opened;
    return fd;
}

int Folder::move(const QString &from, const QString &to) const
{
    // Both names are relative to this folder; the result is 0 on success, else an errno value such
    // as EEXIST, which Mover tests for.
    return SongFile::moveNoReplace(m_fd, encode(from), m_fd, encode(to));
}

int Folder::moveInto(const QString &from, const Folder &there, const QString &to) const
{
    return SongFile::moveNoReplace(m_fd, encode(from), there.m_fd, encode(to));
}

int Folder::remove(const QString &name) const
{
    return ::unlinkat(m_fd, encode(name).constData(), 0) == 0 ? 0 : errno;
}

bool Folder::sync() const
{
    // EINVAL and EROFS count as success: a folder that cannot be synced, or a read-only one.
    return m_fd >= 0 && (::fsync(m_fd) == 0 || errno == EINVAL || errno == EROFS);
}

int makeFolder(const QString &path)
{
    // The mode is reduced by the process's umask.
    return ::mkdir(encode(path).constData(), 0777) == 0 ? 0 : errno;
}

QStringList walk(const QString &root, QVector<Unreadable> *unreadable)
{
    QStringList folders;
    struct Level
    {
        Folder folder;
        QStringList children;
        int next = 0;
    };
    std::vector<Level> stack;
    // A folder that cannot be listed is recorded and not entered; a listed one is added before its
    // children, so parents come first.
    const auto enter = [&](Folder &&folder) {
        Level level;
        QVector<Folder::Item> items;
        if (!folder.list(&items)) {
            unreadable->append({folder.path(), folder.error()});
            return;
        }
        folders.append(folder.path());
        for (const Folder::Item &item : std::as_const(items)) {
            if (item.isFolder)
                level.children.append(item.name);
        }
        level.folder = std::move(folder);
        stack.push_back(std::move(level));
    };
    Folder top;
    if (!top.open(root)) {
        unreadable->append({top.path(), top.error()});
        return folders;
    }
    enter(std::move(top));
    // Every level keeps its folder open for openChild, so as many folders are open as the walk is
    // deep.
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next >= level.children.size()) {
            stack.pop_back();
            continue;
        }
        Folder child;
        const QString name = level.children.at(level.next++);
        // A child that cannot be opened is recorded and skipped; its siblings still follow.
        if (!child.openChild(level.folder, name)) {
            unreadable->append({child.path(), child.error()});
            continue;
        }
        enter(std::move(child));
    }
    return folders;
}

namespace {

// The entry at path, reached through its folder so that long paths work.
bool statPath(const QString &path, bool follow, struct stat *info)
{
    const QString absolute = absolutePath(path);
    const QByteArray bytes = encode(absolute);
    if (bytes.size() < PATH_MAX)
        return (follow ? ::stat(bytes.constData(), info) : ::lstat(bytes.constData(), info)) == 0;
    // Too long for one call: the parent is opened through Folder::open, which walks, and the last
    // name is stat'd from it; qMax(1, slash) keeps "/" for an entry right under the root.
    const int slash = absolute.lastIndexOf(QLatin1Char('/'));
    Folder folder;
    if (!folder.open(absolute.left(qMax(1, slash))))
        return false;
    return ::fstatat(folder.fd(), encode(absolute.mid(slash + 1)).constData(), info, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

bool exists(const QString &path)
{
    struct stat info;
    return statPath(path, false, &info);
}

bool isFolder(const QString &path)
{
    struct stat info;
    return statPath(path, true, &info) && S_ISDIR(info.st_mode);
}

QString unopenableReason(const QString &path)
{
    const QByteArray bytes = encode(absolutePath(path));
    // The name does not come back to the same bytes through the locale codec.
    if (QFile::encodeName(path) != encode(path))
        return QStringLiteral("its name is not valid UTF-8, which the song library cannot open; rename the file first");
    if (bytes.size() >= PATH_MAX)
        return QStringLiteral("its path is longer than the system's limit of %1 bytes, which the song library "
                              "cannot open; move the song to a shorter path")
            .arg(PATH_MAX - 1);
    return QString();
}

} // namespace Names
