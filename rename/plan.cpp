#include "plan.h"

#include "names.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <deque>
#include <memory>
#include <tuple>
#include <vector>

namespace Rename {

namespace {

// Room kept in every name for " (n)" or "___n" with n up to 999999.
constexpr int kNumberRoomBytes = 9;
constexpr quint32 kTemporaryNumbers = 1000000;

int utf8Length(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x80)
        return 1;
    if (u < 0x800)
        return 2;
    return 3; // a surrogate pair is two units of 2 bytes each: 4 in all
}

// Controls, line separators, and the direction controls that would make a
// name display as another ("\u202egnp.exe").
bool isUnsafeInName(QChar c)
{
    const ushort u = c.unicode();
    return u == '/' || u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x061C || u == 0x200E
        || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x2028 || u == 0x2029;
}

QString cleaned(const QString &text)
{
    // Printable ASCII but "/" is safe as it is: most titles.
    if (std::all_of(text.cbegin(), text.cend(),
                    [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F && c.unicode() != '/'; }))
        return text;
    QString result = text;
    for (int i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isHighSurrogate() && i + 1 < result.size() && result.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        // A lone surrogate from a tag would turn into raw bytes on disk.
        if (isUnsafeInName(c) || c.isSurrogate())
            result[i] = QLatin1Char('_');
    }
    return result;
}

// From the last dot, dot included, as the file has it; a name that is all
// extension (".pq3") keeps it whole.
int extensionStart(const QString &name)
{
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    return dot >= 0 ? dot : int(name.size());
}

QString numberedName(const QString &base, int number, QStringView extension)
{
    return base + QStringLiteral(" (") + QString::number(number) + QLatin1Char(')') + extension.toString();
}

// name is base + " (n)" + extension, with n a whole number from 1 up.
bool isNumberedName(const QString &name, QStringView base, QStringView extension)
{
    const int prefix = int(base.size()) + 2;
    const int suffix = int(extension.size()) + 1;
    if (name.size() <= prefix + suffix || !name.startsWith(base) || !name.endsWith(extension))
        return false;
    if (name.at(base.size()) != QLatin1Char(' ') || name.at(base.size() + 1) != QLatin1Char('(')
        || name.at(name.size() - suffix) != QLatin1Char(')'))
        return false;
    const QStringView digits = QStringView(name).mid(prefix, name.size() - prefix - suffix);
    if (digits.at(0) == QLatin1Char('0'))
        return false;
    return std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

quint32 mixed(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// A name and its bytes on disk: plain ASCII is its own bytes, so only other
// names are encoded.
struct NameBytes
{
    const QString *name;
    QByteArray encoded; // empty for ASCII
    bool ascii;
    qsizetype size() const { return ascii ? name->size() : encoded.size(); }
    uchar at(qsizetype i) const { return ascii ? uchar(name->at(i).unicode()) : uchar(encoded.at(i)); }
};

int byteOrder(const NameBytes &a, const NameBytes &b)
{
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (a.at(i) != b.at(i))
            return a.at(i) < b.at(i) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Same inputs, same order: ties between equal names are settled by the rest
// of the entry, so that the order of the listing never shows.
bool entryBefore(const Entry &a, const NameBytes &aBytes, const Entry &b, const NameBytes &bBytes)
{
    const int order = byteOrder(aBytes, bBytes);
    if (order != 0)
        return order < 0;
    return std::tie(a.inode, a.size, a.modifiedNs, a.reason, a.error, a.title, a.author)
        < std::tie(b.inode, b.size, b.modifiedNs, b.reason, b.error, b.title, b.author);
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
using HashValue = size_t;
#else
using HashValue = uint;
#endif

// A name as a hash key by which letter case does not count, as nameKey()
// has it, without a lowered copy of every name: ASCII letters are folded as
// the key is hashed and compared; other names are kept case folded.
struct CaseKey
{
    explicit CaseKey(const QString &name) : text(isAscii(name) ? name : name.toCaseFolded()) {}
    QString text;
};

ushort asciiLower(QChar c)
{
    const ushort u = c.unicode();
    return u >= 'A' && u <= 'Z' ? ushort(u + ('a' - 'A')) : u;
}

bool operator==(const CaseKey &a, const CaseKey &b)
{
    if (a.text.size() != b.text.size())
        return false;
    for (qsizetype i = 0; i < a.text.size(); ++i) {
        if (asciiLower(a.text.at(i)) != asciiLower(b.text.at(i)))
            return false;
    }
    return true;
}

HashValue qHash(const CaseKey &key, HashValue seed)
{
    HashValue hash = seed;
    for (const QChar c : key.text)
        hash = hash * 31 + asciiLower(c);
    return hash;
}

// A name and an extension as one string of its exact size.
QString joined(const QString &base, QStringView extension)
{
    QString name;
    name.reserve(int(base.size() + extension.size()));
    name.append(base);
    name.append(extension.data(), int(extension.size()));
    return name;
}

class TemporaryNames
{
public:
    TemporaryNames(const QVector<PlannedFile> &files, const QStringList &taken, quint32 runTag)
        : m_runTag(runTag)
    {
        for (const QString &name : taken)
            use(name);
        for (const PlannedFile &file : files) {
            use(file.original);
            use(file.final);
        }
    }

    // Empty when every number is taken.
    QString next(int file, const QString &final)
    {
        const int dot = extensionStart(final);
        const QString extension = final.mid(dot);
        const QString base = final.left(dot);
        // No UTF-16 unit takes more than 3 bytes: most names need no count.
        const bool fits = final.size() * 3 + 9 <= MaxFileNameBytes;
        const int baseBytes = fits ? 0 : int(Names::encode(base).size());
        const int restBytes = fits ? 0 : int(Names::encode(extension).size()) + 3;
        const quint32 start = mixed(m_runTag ^ mixed(quint32(file) + 0x9e3779b9U)) % kTemporaryNumbers;
        for (quint32 attempt = 0; attempt < kTemporaryNumbers; ++attempt) {
            const QString number = QString::number((start + attempt) % kTemporaryNumbers);
            const QString name = fitted(base, baseBytes, restBytes + int(number.size()))
                + QStringLiteral("___") + number + extension;
            const QString key = nameKey(name);
            if (!m_used.contains(key)) {
                m_used.insert(key);
                return name;
            }
        }
        return QString();
    }

private:
    // Every temporary name has "___" in it: no other name can be one.
    void use(const QString &name)
    {
        if (name.contains(QLatin1String("___")))
            m_used.insert(nameKey(name));
    }

    // base cut by whole characters until the name fits.
    static QString fitted(const QString &base, int baseBytes, int restBytes)
    {
        int keep = int(base.size());
        int bytes = baseBytes;
        while (keep > 0 && bytes + restBytes > MaxFileNameBytes) {
            const bool pair = keep >= 2 && base.at(keep - 1).isLowSurrogate() && base.at(keep - 2).isHighSurrogate();
            const int length = pair ? 2 : 1;
            bytes -= int(Names::encode(base.mid(keep - length, length)).size());
            keep -= length;
        }
        return base.left(keep);
    }

    quint32 m_runTag;
    QSet<QString> m_used;
};

} // namespace

QString nameKey(const QString &name)
{
    // ASCII folds to its lower case; most names need no more.
    bool upper = false;
    for (const QChar c : name) {
        if (c.unicode() >= 0x80)
            return name.toCaseFolded();
        upper = upper || (c.unicode() >= 'A' && c.unicode() <= 'Z');
    }
    if (!upper)
        return name;
    QString key = name;
    for (QChar &c : key) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(ushort(c.unicode() + ('a' - 'A')));
    }
    return key;
}

QString fatSafeBaseName(const QString &base)
{
    QString safe = base;
    for (QChar &c : safe) {
        if (QStringView(u"\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    while (!safe.isEmpty() && (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' '))))
        safe.chop(1);
    return safe;
}

QString newBaseName(Layout layout, const QString &title, const QString &author, int extensionBytes)
{
    const QString separator = QStringLiteral(" - ");
    QString base;
    switch (layout) {
    case Layout::AuthorTitle:
        base = author + separator + title;
        break;
    case Layout::TitleAuthor:
        base = title + separator + author;
        break;
    case Layout::TitleOnly:
        base = title;
        break;
    }
    base = cleaned(base);
    // A name must never become hidden.
    if (base.startsWith(QLatin1Char('.')))
        base[0] = QLatin1Char('_');

    // Cut whole characters so that the name, numbered, still fits. No
    // UTF-16 unit takes more than 3 bytes: most names need no count.
    const int room = MaxFileNameBytes - kNumberRoomBytes - extensionBytes;
    if (base.size() * 3 <= room)
        return base;
    int bytes = 0;
    int keep = 0;
    while (keep < base.size()) {
        const bool pair = base.at(keep).isHighSurrogate() && keep + 1 < base.size()
            && base.at(keep + 1).isLowSurrogate();
        const int length = pair ? 4 : utf8Length(base.at(keep));
        if (bytes + length > room)
            break;
        bytes += length;
        keep += pair ? 2 : 1;
    }
    base.truncate(keep);
    return base;
}

Plan makePlan(QVector<Entry> entries, Layout layout, const FolderTraits &traits, quint32 runTag)
{
    // Candidates in the byte order of their names. A listing comes in that
    // order already: then the check is all the sorting there is.
    std::vector<int> order;
    std::vector<NameBytes> bytes(size_t(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).candidate) {
            order.push_back(i);
            const QString &name = entries.at(i).name;
            const bool ascii = isAscii(name);
            bytes[size_t(i)] = NameBytes {&name, ascii ? QByteArray() : Names::encode(name), ascii};
        }
    }
    const auto before = [&](int a, int b) {
        return entryBefore(entries.at(a), bytes[size_t(a)], entries.at(b), bytes[size_t(b)]);
    };
    if (!std::is_sorted(order.begin(), order.end(), before))
        std::sort(order.begin(), order.end(), before);
    bytes = std::vector<NameBytes>();

    Plan plan;
    const int count = int(order.size());
    plan.files.reserve(count); // no room to grow: the plan never does
    plan.files.resize(count);
    // Songs with companions: their titles make their names a second time.
    std::vector<char> hasCompanions(size_t(entries.size()), 0);
    for (const Entry &entry : std::as_const(entries)) {
        if (entry.song >= 0 && entry.song < entries.size())
            hasCompanions[size_t(entry.song)] = 1;
    }
    // The name each file would take unnumbered, and how much of it is the
    // base: one string per file, no separate base and extension.
    std::vector<QString> wanted(static_cast<size_t>(count));
    std::vector<int> baseSizes(static_cast<size_t>(count), 0);
    // Views into the entries' names, which outlive the plan's making.
    std::vector<QStringView> extensions(static_cast<size_t>(count));
    std::vector<char> decided(size_t(count), 0);
    std::vector<int> fileOf(size_t(entries.size()), -1);
    for (int f = 0; f < count; ++f)
        fileOf[size_t(order[size_t(f)])] = f;
    // Each song's companions, in the byte order of their names.
    std::vector<std::vector<int>> companions(static_cast<size_t>(count));
    const auto setWanted = [&](int f, const QString &base) {
        wanted[size_t(f)] = joined(base, extensions[size_t(f)]);
        baseSizes[size_t(f)] = int(base.size());
    };
    const auto baseOf = [&](int f) { return QStringView(wanted[size_t(f)]).left(baseSizes[size_t(f)]); };
    const auto extensionBytes = [&](int f) {
        const QStringView extension = extensions[size_t(f)];
        return std::all_of(extension.begin(), extension.end(), [](QChar c) { return c.unicode() < 0x80; })
            ? int(extension.size())
            : int(Names::encode(extension.toString()).size());
    };

    // Per key: held by a name that stays whatever happens, or given out;
    // either way no other file may take it in any letter case.
    enum : char { Blocked = 1, Claimed = 2 };
    QHash<CaseKey, char> held;
    held.reserve(int(entries.size()) + count);
    for (const Entry &entry : entries) {
        if (!entry.candidate)
            held[CaseKey(entry.name)] |= Blocked;
    }

    for (int f = 0; f < count; ++f) {
        const Entry &entry = std::as_const(entries).at(order[size_t(f)]);
        PlannedFile &file = plan.files[f];
        file.original = entry.name;
        file.final = entry.name;
        file.reason = entry.reason;
        file.error = entry.error;
        file.inode = entry.inode;
        file.size = entry.size;
        file.modifiedNs = entry.modifiedNs;
        extensions[size_t(f)] = QStringView(entry.name).mid(extensionStart(entry.name));
        if (entry.song >= 0) {
            const int song = entry.song < entries.size() && entries.at(entry.song).song < 0
                ? fileOf[size_t(entry.song)]
                : -1;
            decided[size_t(f)] = 1;
            if (song >= 0) {
                // Decided with its song.
                file.song = song;
                companions[size_t(song)].push_back(f);
            } else {
                // Its song is not in the plan: it stays.
                held[CaseKey(file.original)] |= Blocked;
            }
            continue;
        }
        if (file.reason == Reason::None) {
            const int bytesOfExtension = extensionBytes(f);
            QString base;
            if (bytesOfExtension > MaxFileNameBytes - kNumberRoomBytes - 1) {
                file.reason = Reason::ExtensionTooLong;
            } else {
                base = newBaseName(layout, entry.title, entry.author, bytesOfExtension);
                if (traits.restrictedNames)
                    base = fatSafeBaseName(base);
                // An author alone makes no name.
                if (base.isEmpty() || (layout != Layout::TitleOnly && entry.title.isEmpty()))
                    file.reason = Reason::NoTitle;
            }
            if (file.reason == Reason::None)
                setWanted(f, base);
        }
        // Its name is made: its title and author are not held beside it.
        if (!hasCompanions[size_t(order[size_t(f)])]) {
            Entry &made = entries[order[size_t(f)]];
            made.title = QString();
            made.author = QString();
        }
        if (file.reason != Reason::None) {
            decided[size_t(f)] = 1;
            held[CaseKey(file.original)] |= Blocked;
        }
    }
    // A companion's extension counts against the room of its song's name.
    for (int f = 0; f < count; ++f) {
        if (companions[size_t(f)].empty() || plan.files.at(f).reason != Reason::None)
            continue;
        int longest = extensionBytes(f);
        for (int c : companions[size_t(f)])
            longest = qMax(longest, extensionBytes(c));
        const Entry &entry = entries.at(order[size_t(f)]);
        QString base = newBaseName(layout, entry.title, entry.author, longest);
        if (traits.restrictedNames)
            base = fatSafeBaseName(base);
        setWanted(f, base);
    }
    // The titles made their names: not held while the names are given out.
    for (Entry &entry : entries) {
        entry.title = QString();
        entry.author = QString();
    }
    // Companions of a song that keeps its name for a reason keep theirs.
    for (int f = 0; f < count; ++f) {
        if (plan.files.at(f).reason == Reason::None)
            continue;
        for (int c : companions[size_t(f)])
            held[CaseKey(plan.files.at(c).original)] |= Blocked;
    }

    // A song's companions under the name the song takes.
    const auto companionName = [&](int f, int c, const QString &songName) {
        return joined(songName.left(int(songName.size() - extensions[size_t(f)].size())), extensions[size_t(c)]);
    };
    // Whether the song's companions can take their names beside songName:
    // 0 all free, Claimed when another file of the plan takes one (another
    // number may do), Blocked when a file that stays has one.
    const auto companionsHeld = [&](int f, const QString &songName) {
        char worst = 0;
        for (int c : companions[size_t(f)]) {
            const auto found = held.constFind(CaseKey(companionName(f, c, songName)));
            if (found == held.cend() || !found.value())
                continue;
            worst = (found.value() & Blocked) ? char(Blocked) : qMax(worst, char(Claimed));
            if (worst == Blocked)
                break;
        }
        return worst;
    };
    const auto claim = [&](int f, const QString &songName) {
        held[CaseKey(songName)] |= Claimed;
        plan.files[f].final = songName;
        for (int c : companions[size_t(f)]) {
            const QString name = companionName(f, c, songName);
            held[CaseKey(name)] |= Claimed;
            plan.files[c].final = name;
        }
        decided[size_t(f)] = 1;
    };
    // The song and its companions keep their names.
    const auto keepGroup = [&](int f, Reason reason) {
        plan.files[f].final = plan.files.at(f).original;
        plan.files[f].reason = reason;
        held[CaseKey(plan.files.at(f).original)] |= Claimed;
        for (int c : companions[size_t(f)]) {
            plan.files[c].final = plan.files.at(c).original;
            plan.files[c].reason = reason;
            held[CaseKey(plan.files.at(c).original)] |= Claimed;
        }
        decided[size_t(f)] = 1;
    };

    // A file already under its name keeps it, with its companions; the first
    // in byte order when two such names differ only in letter case.
    for (int f = 0; f < count; ++f) {
        PlannedFile &file = plan.files[f];
        if (decided[size_t(f)] || file.original != wanted[size_t(f)])
            continue;
        if (held.value(CaseKey(file.original)) & Claimed)
            continue;
        keepGroup(f, Reason::None);
    }

    for (int f = 0; f < count; ++f) {
        if (decided[size_t(f)])
            continue;
        const QString &plain = wanted[size_t(f)];
        if (held.value(CaseKey(plain)))
            continue;
        const char companion = companionsHeld(f, plain);
        if (companion == Blocked)
            keepGroup(f, Reason::CompanionBlocked);
        else if (!companion)
            claim(f, plain);
    }

    // Numbered already: the number stays, so that a second run finds nothing
    // to do.
    for (int f = 0; f < count; ++f) {
        PlannedFile &file = plan.files[f];
        if (decided[size_t(f)] || !isNumberedName(file.original, baseOf(f), extensions[size_t(f)]))
            continue;
        if (held.value(CaseKey(file.original)) & Claimed)
            continue;
        keepGroup(f, Reason::None);
    }

    // Blocked and claimed names only grow from here, so each name's search
    // for a free number goes on where its last one ended.
    QHash<QString, int> nextNumber;
    for (int f = 0; f < count; ++f) {
        if (decided[size_t(f)])
            continue;
        const QString base = baseOf(f).toString();
        const QStringView extension = extensions[size_t(f)];
        int &number = nextNumber[nameKey(base) + QLatin1Char('/') + nameKey(extension.toString())];
        if (number < 1)
            number = 1;
        for (;; ++number) {
            const QString name = numberedName(base, number, extension);
            if (held.value(CaseKey(name)))
                continue;
            const char companion = companionsHeld(f, name);
            if (companion == Blocked) {
                keepGroup(f, Reason::CompanionBlocked);
                break;
            }
            if (!companion) {
                claim(f, name);
                break;
            }
        }
        ++number;
    }
    // Done with: not held through the ordering of the moves.
    held = QHash<CaseKey, char>();
    nextNumber = QHash<QString, int>();
    wanted = std::vector<QString>();
    companions = std::vector<std::vector<int>>();

    QStringList taken;
    taken.reserve(int(entries.size()));
    for (const Entry &entry : std::as_const(entries))
        taken.append(entry.name);
    entries = QVector<Entry>();
    plan.steps = orderMoves(plan.files, taken, runTag);
    return plan;
}

QVector<Step> orderMoves(QVector<PlannedFile> &files, const QStringList &taken, quint32 runTag)
{
    const int count = int(files.size());
    for (PlannedFile &file : files)
        file.temporary.clear();

    enum State : char { Still, Pending, Parked, Done };
    std::vector<char> state(size_t(count), Still);
    int moving = 0;
    for (int i = 0; i < count; ++i) {
        const PlannedFile &file = files.at(i);
        if (file.moves() && file.reason == Reason::None) {
            state[size_t(i)] = Pending;
            ++moving;
        }
    }

    // Keys as numbers, so that each name is hashed once.
    QHash<CaseKey, int> ids;
    ids.reserve(2 * moving);
    const auto idOf = [&ids](const QString &name) {
        int &id = ids[CaseKey(name)];
        if (id == 0)
            id = int(ids.size());
        return id - 1;
    };
    std::vector<int> from(size_t(count), -1);
    std::vector<int> to(size_t(count), -1);
    for (int i = 0; i < count; ++i) {
        if (state[size_t(i)] == Pending) {
            from[size_t(i)] = idOf(files.at(i).original);
            to[size_t(i)] = idOf(files.at(i).final);
        }
    }
    // Per key, the moving files that hold it now and those that want it, as
    // linked lists: names may repeat in a folder listed by case.
    std::vector<int> firstHolder(size_t(ids.size()), -1);
    std::vector<int> firstWanter(size_t(ids.size()), -1);
    std::vector<int> nextHolder(size_t(count), -1);
    std::vector<int> nextWanter(size_t(count), -1);
    for (int i = count - 1; i >= 0; --i) {
        if (state[size_t(i)] != Pending)
            continue;
        nextHolder[size_t(i)] = firstHolder[size_t(from[size_t(i)])];
        firstHolder[size_t(from[size_t(i)])] = i;
        nextWanter[size_t(i)] = firstWanter[size_t(to[size_t(i)])];
        firstWanter[size_t(to[size_t(i)])] = i;
    }

    // How many other files must leave the name a file wants before it can
    // take it.
    std::vector<int> waiting(size_t(count), 0);
    std::deque<int> ready;
    for (int i = 0; i < count; ++i) {
        if (state[size_t(i)] != Pending)
            continue;
        for (int h = firstHolder[size_t(to[size_t(i)])]; h >= 0; h = nextHolder[size_t(h)]) {
            if (h != i)
                ++waiting[size_t(i)];
        }
        if (waiting[size_t(i)] == 0)
            ready.push_back(i);
    }

    QVector<Step> steps;
    steps.reserve(moving + moving / 8);
    // Built only when a first file needs a temporary name.
    std::unique_ptr<TemporaryNames> temporaries;
    const auto temporaryFor = [&](int i) {
        if (!temporaries)
            temporaries.reset(new TemporaryNames(files, taken, runTag));
        return temporaries->next(i, files.at(i).final);
    };
    const auto leave = [&](int i) {
        for (int w = firstWanter[size_t(from[size_t(i)])]; w >= 0; w = nextWanter[size_t(w)]) {
            if (w == i || state[size_t(w)] == Done)
                continue;
            if (--waiting[size_t(w)] == 0)
                ready.push_back(w);
        }
    };
    const auto keep = [&](int i) {
        files[i].final = files.at(i).original;
        files[i].temporary.clear();
        files[i].reason = Reason::NoTemporaryName;
        state[size_t(i)] = Done;
    };

    int done = 0;
    int scan = 0;
    while (done < moving) {
        while (!ready.empty()) {
            const int i = ready.front();
            ready.pop_front();
            PlannedFile &file = files[i];
            if (state[size_t(i)] == Parked) {
                steps.append(Step {i, file.temporary, file.final});
            } else if (from[size_t(i)] == to[size_t(i)]) {
                // A change of letter case alone: file systems that ignore
                // case would take the new name for the file itself.
                file.temporary = temporaryFor(i);
                if (file.temporary.isEmpty()) {
                    keep(i);
                    ++done;
                    continue;
                }
                steps.append(Step {i, file.original, file.temporary});
                steps.append(Step {i, file.temporary, file.final});
            } else {
                steps.append(Step {i, file.original, file.final});
                leave(i);
            }
            state[size_t(i)] = Done;
            ++done;
        }
        if (done >= moving)
            break;
        // Only cycles are left: one member steps aside.
        while (scan < count && state[size_t(scan)] != Pending)
            ++scan;
        if (scan >= count) {
            // Two files wanted one name: what is parked goes on all the
            // same, and the rename itself will refuse the second.
            for (int p = 0; p < count; ++p) {
                if (state[size_t(p)] == Parked) {
                    steps.append(Step {p, files.at(p).temporary, files.at(p).final});
                    state[size_t(p)] = Done;
                }
            }
            break;
        }
        const int i = scan;
        PlannedFile &file = files[i];
        file.temporary = temporaryFor(i);
        if (file.temporary.isEmpty()) {
            // Without a way out the whole cycle stays.
            for (int c = i; c >= 0 && state[size_t(c)] == Pending;) {
                keep(c);
                ++done;
                int next = -1;
                for (int w = firstWanter[size_t(from[size_t(c)])]; w >= 0; w = nextWanter[size_t(w)]) {
                    if (state[size_t(w)] == Pending) {
                        next = w;
                        break;
                    }
                }
                c = next;
            }
            continue;
        }
        steps.append(Step {i, file.original, file.temporary});
        state[size_t(i)] = Parked;
        leave(i);
    }
    return steps;
}

} // namespace Rename
