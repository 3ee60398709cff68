/*
 * Tests Rename's name building (newBaseName, fatSafeBaseName), folder planning (makePlan) and move
 * ordering (orderMoves) against tables of exact expected names and counts of files that pass
 * through a temporary name. The helpers build Entry lists of songs, companions, refused files and
 * other files, and folder() gives each entry an inode. checkPlan then replays a plan's steps on a
 * simulated folder through applySteps. It replans the same entries in other listing orders and
 * under another run tag, and replans the renamed folder to confirm that a second run moves
 * nothing. The orderMoves slots call Rename::orderMoves directly on hand-built PlannedFile lists.
 */
#include "plan.h"

#include "names.h"

#include <QHash>
#include <QtTest>

#include <numeric>

#include <algorithm>

using Rename::Entry;
using Rename::Layout;
using Rename::PlannedFile;
using Rename::Reason;
using Rename::Step;

// The metatype declarations let Layout and QVector<Entry> serve as QTest columns, which addColumn
// and QFETCH need.
Q_DECLARE_METATYPE(Rename::Layout)
Q_DECLARE_METATYPE(QVector<Rename::Entry>)

namespace {

// Builds a candidate with a title and an author. The author defaults to "Rossi", which is why most
// expected names in plan_data begin with "Rossi - ". The inode keeps Entry's default, and folder()
// replaces it when that is zero.
Entry song(const QString &name, const QString &title, const QString &author = QStringLiteral("Rossi"))
{
    Entry entry;
    entry.name = name;
    entry.candidate = true;
    entry.title = title;
    entry.author = author;
    return entry;
}

// An entry that is not to be renamed: another file, a folder, a song left out.
Entry other(const QString &name)
{
    Entry entry;
    entry.name = name;
    return entry;
}

// Builds a candidate that already carries a Reason and an error code, such as DamagedTags or
// CannotRead. entryDetailsCarried checks that both reach the planned file unchanged.
Entry refused(const QString &name, Reason reason, int error = 0)
{
    Entry entry;
    entry.name = name;
    entry.candidate = true;
    entry.reason = reason;
    entry.error = error;
    return entry;
}

// Each entry its own file, known by its inode.
QVector<Entry> folder(QVector<Entry> entries)
{
    // Each entry at index i whose inode is zero gets inode i + 1, so three fresh entries get 1, 2
    // and 3. Entries that already have an inode keep it. renamed() looks files up by inode, so the
    // numbers must differ, even for two entries listed under the same name.
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].inode == 0)
            entries[i].inode = quint64(i + 1);
    }
    return entries;
}

// A song's companion (.cdg, .lrc): song is the song's index in the entries.
Entry companion(const QString &name, int song)
{
    // song is an index into the same vector, and reordered() remaps it whenever the entries are
    // shuffled.
    Entry entry;
    entry.name = name;
    entry.candidate = true;
    entry.song = song;
    return entry;
}

// A byte that is not UTF-8, as names carry it.
QString raw(uchar byte)
{
    // Maps a byte to the lone low surrogate U+DC00 + byte, so raw(0xE9) is U+DCE9. wellFormed()
    // accepts lone low surrogates only in U+DC80..U+DCFF, the range raw() gives bytes 0x80 to
    // 0xFF. The byte-length rows count each such character as one byte.
    return QString(QChar(ushort(0xDC00 + byte)));
}

// Each repetition is one character, four UTF-8 bytes and two UTF-16 units, so emoji(60) takes 240
// bytes.
QString emoji(int count)
{
    return QString::fromUcs4(U"\U0001F3A4").repeated(count);
}

// Every entry's name, candidates and others alike, becomes a name taken in the folder.
QStringList namesOf(const QVector<Entry> &entries)
{
    QStringList names;
    for (const Entry &entry : entries)
        names.append(entry.name);
    return names;
}

// A refused file shows its final name, " !" and its reason key, e.g. "a.pq3 !no_title". The finals
// columns in the data tables use this form.
QString outcome(const PlannedFile &file)
{
    if (file.reason == Reason::None)
        return file.final;
    return file.final + QStringLiteral(" !") + QLatin1String(Rename::reasonKey(file.reason));
}

// One outcome per planned file, in the plan's order, which checkPlan requires to be the byte order
// of the originals.
QStringList outcomes(const QVector<PlannedFile> &files)
{
    QStringList result;
    for (const PlannedFile &file : files)
        result.append(outcome(file));
    return result;
}

// Writes every field of every file, then each step, so two plans compare equal only when their
// names, temporaries, reasons, errors, inode, size, time and the order of steps all match.
QStringList described(const Rename::Plan &plan)
{
    QStringList lines;
    for (const PlannedFile &file : plan.files)
        lines.append(QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                         .arg(file.original, file.temporary, file.final, QLatin1String(Rename::reasonKey(file.reason)))
                         .arg(file.error)
                         .arg(file.inode)
                         .arg(file.size)
                         .arg(file.modifiedNs));
    for (const Step &step : plan.steps)
        lines.append(QStringLiteral("%1: %2 -> %3").arg(step.file).arg(step.from, step.to));
    return lines;
}

// A name the disk takes: at most 255 bytes, no surrogate pair split.
bool wellFormed(const QString &name)
{
    // Rejects empty names and names whose encoding exceeds MaxFileNameBytes, then checks each
    // character.
    if (name.isEmpty() || Names::encode(name).size() > Rename::MaxFileNameBytes)
        return false;
    // A high surrogate must be followed by a low one. A low surrogate not preceded by a high one
    // passes only when it is a raw byte, U+DC80 to U+DCFF.
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && (i + 1 >= name.size() || !name.at(i + 1).isLowSurrogate()))
            return false;
        const bool paired = i > 0 && name.at(i - 1).isHighSurrogate();
        if (c.isLowSurrogate() && !paired && (c.unicode() < 0xDC80 || c.unicode() > 0xDCFF))
            return false;
    }
    return true;
}

// Makes the steps on a folder of names whose rename never replaces a name in
// any letter case, and checks that every file ends where the plan says.
// Checked by hand inside the loops: folders of 100000 files.
void applySteps(const QStringList &taken, const QVector<PlannedFile> &files, const QVector<Step> &steps)
{
    // names counts exact names as a multiset, because one name can be listed twice. keys counts
    // names by nameKey, under which names that differ in letter case collide in these tests.
    QHash<QString, int> names;
    QHash<QString, int> keys;
    names.reserve(int(taken.size()));
    keys.reserve(int(taken.size()));
    for (const QString &name : taken) {
        ++names[name];
        ++keys[Rename::nameKey(name)];
    }
    // expected is the folder after the plan: for each moving file, one count of its original is
    // removed and one of its final is added.
    QHash<QString, int> expected = names;
    // at holds each file's current name as the steps are replayed, starting from its original.
    QVector<QString> at(files.size());
    for (int i = 0; i < files.size(); ++i) {
        at[i] = files.at(i).original;
        if (files.at(i).moves()) {
            --expected[files.at(i).original];
            ++expected[files.at(i).final];
        }
    }
    // Each step must name a file in range that is neither refused nor staying, start from that
    // file's current name, land on a name well formed for disk, and land on its final or temporary
    // name.
    for (const Step &step : steps) {
        const QString what = QStringLiteral("%1: %2 -> %3").arg(step.file).arg(step.from, step.to);
        if (step.file < 0 || step.file >= files.size())
            QFAIL(qPrintable(what));
        const PlannedFile &file = files.at(step.file);
        if (file.reason != Reason::None || !file.moves())
            QFAIL(qPrintable(QStringLiteral("a file that stays moves: ") + what));
        if (step.from != at.at(step.file) || names.value(step.from) <= 0)
            QFAIL(qPrintable(QStringLiteral("not where the step starts: ") + what));
        // The key of the source is still counted at this point. A case-only rename such as a.pq3
        // to A.pq3 therefore fails here, which is why the case-only rows expect one temporary per
        // such file.
        if (keys.value(Rename::nameKey(step.to)) != 0)
            QFAIL(qPrintable(QStringLiteral("the name is taken: ") + what));
        if (!wellFormed(step.to))
            QFAIL(qPrintable(QStringLiteral("not a name the disk takes: ") + what));
        if (step.to != file.final && step.to != file.temporary)
            QFAIL(qPrintable(QStringLiteral("neither final nor temporary: ") + what));
        // The counts move with the file, so a later step may take the name this one freed.
        --names[step.from];
        --keys[Rename::nameKey(step.from)];
        ++names[step.to];
        ++keys[Rename::nameKey(step.to)];
        at[step.file] = step.to;
    }
    // After all steps, every file must be at its final name and no temporary name may still be
    // present.
    for (int i = 0; i < files.size(); ++i) {
        if (at.at(i) != files.at(i).final)
            QFAIL(qPrintable(QStringLiteral("ends as %1, not %2").arg(at.at(i), files.at(i).final)));
        const QString &temporary = files.at(i).temporary;
        if (temporary.isEmpty())
            continue;
        if (names.value(temporary) != 0)
            QFAIL(qPrintable(QStringLiteral("left under its temporary name: ") + temporary));
        // Cut only when it must, and no more than a character too much.
        const QString &final = files.at(i).final;
        // base is the final name up to its last dot, or the whole name when it has no dot. For
        // example, "b.pq3" gives "b".
        const QString base = final.left(final.lastIndexOf(QLatin1Char('.')) < 0 ? final.size()
                                                                                 : final.lastIndexOf(QLatin1Char('.')));
        // A temporary must begin with the base and "___". One that does not is accepted only when
        // its encoding is over 251 bytes, that is, when it was cut near the 255-byte limit.
        if (!temporary.startsWith(base + QStringLiteral("___")) && Names::encode(temporary).size() <= 255 - 4)
            QFAIL(qPrintable(QStringLiteral("cut too short: ") + temporary));
    }
    // Checking both directions catches a name lost or duplicated by the steps, as well as a name
    // that appears from nowhere.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (names.value(it.key()) != it.value())
            QFAIL(qPrintable(QStringLiteral("lost or doubled: ") + it.key()));
    }
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (expected.value(it.key()) != it.value())
            QFAIL(qPrintable(QStringLiteral("unexpected: ") + it.key()));
    }
}

// The folder as a plan leaves it.
QVector<Entry> renamed(QVector<Entry> entries, const QVector<PlannedFile> &files)
{
    // Maps each planned file's inode to its final name. Candidates take that name; other entries
    // keep theirs.
    QHash<quint64, QString> finals;
    for (const PlannedFile &file : files)
        finals.insert(file.inode, file.final);
    for (Entry &entry : entries) {
        if (entry.candidate)
            entry.name = finals.value(entry.inode);
    }
    return entries;
}

// The same entries listed in another order; companions still point at their
// songs.
QVector<Entry> reordered(const QVector<Entry> &entries, const std::vector<int> &order)
{
    // where[old index] gives the new position. With order {2, 1, 0}, a companion whose song was 0
    // points at 2 after reordering, which is where that song now sits.
    std::vector<int> where(size_t(entries.size()));
    for (size_t k = 0; k < order.size(); ++k)
        where[size_t(order[k])] = int(k);
    QVector<Entry> result;
    for (int k : order) {
        Entry entry = entries.at(k);
        if (entry.song >= 0)
            entry.song = where[size_t(entry.song)];
        result.append(entry);
    }
    return result;
}

int temporaries(const QVector<PlannedFile> &files)
{
    // Counts the files that pass through a temporary name, the figure the throughTemporary columns
    // give.
    return int(std::count_if(files.cbegin(), files.cend(), [](const PlannedFile &f) { return !f.temporary.isEmpty(); }));
}

// Everything a plan must be, whatever the folder: candidates in byte order,
// steps that work, the same plan for any listing order, and nothing left to
// do for a second run.
void checkPlan(const QVector<Entry> &entries, Layout layout, const Rename::FolderTraits &traits,
               const Rename::Plan &plan)
{
    // The plan holds exactly one file per candidate. Other entries enter only as taken names.
    const int candidates = int(std::count_if(entries.cbegin(), entries.cend(), [](const Entry &e) { return e.candidate; }));
    QCOMPARE(plan.files.size(), candidates);
    for (int i = 1; i < plan.files.size(); ++i) {
        // Originals are compared by their encoded bytes, not as QStrings, so non-UTF-8 bytes and
        // supplementary characters sort as they would on disk.
        if (Names::encode(plan.files.at(i - 1).original) > Names::encode(plan.files.at(i).original))
            QFAIL(qPrintable(QStringLiteral("not in byte order: ") + plan.files.at(i).original));
    }
    applySteps(namesOf(entries), plan.files, plan.steps);
    // QFAIL in applySteps returns only from applySteps, so the failure is checked here before
    // further checks run.
    if (QTest::currentTestFailed())
        return;

    // Only folders under 1000 entries are replanned in other orders. The 100000-entry rows of
    // largeFolders skip this part.
    if (entries.size() < 1000) {
        std::vector<int> order(size_t(entries.size()));
        std::iota(order.begin(), order.end(), 0);
        std::reverse(order.begin(), order.end());
        // The reversed listing, with the same run tag 7, must give an identical described() plan,
        // temporaries and steps included.
        QCOMPARE(described(Rename::makePlan(reordered(entries, order), layout, traits, 7)), described(plan));
        // Rotates the reversed order by a third: with six entries, 5 4 3 2 1 0 becomes 3 2 1 0 5
        // 4.
        std::rotate(order.begin(), order.begin() + order.size() / 3, order.end());
        QCOMPARE(described(Rename::makePlan(reordered(entries, order), layout, traits, 7)), described(plan));
    }

    // runTag names temporaries, nothing else.
    if (entries.size() < 1000)
        QCOMPARE(outcomes(Rename::makePlan(entries, layout, traits, 99).files), outcomes(plan.files));

    // The folder as the plan leaves it, planned again under run tag 8, must give no file that
    // moves and no steps.
    const Rename::Plan again = Rename::makePlan(renamed(entries, plan.files), layout, traits, 8);
    for (const PlannedFile &file : again.files) {
        if (file.moves())
            QFAIL(qPrintable(QStringLiteral("moves again: ") + file.original + QStringLiteral(" -> ") + file.final));
    }
    QVERIFY(again.steps.isEmpty());
}

} // namespace

// Qt Test runs each private slot in turn. An xxx_data slot fills rows that the slot xxx fetches
// with QFETCH.
class TestPlan : public QObject
{
    Q_OBJECT

private slots:
    void baseName_data();
    void baseName();
    void longNamesFit_data();
    void longNamesFit();
    void fatSafeBaseName_data();
    void fatSafeBaseName();
    void plan_data();
    void plan();
    void largeFolders_data();
    void largeFolders();
    void orderMoves_data();
    void orderMoves();
    void temporaryNamesAvoidEveryName();
    void noTemporaryNameLeft();
    void entryDetailsCarried();
};

// Each row gives a layout, a title and an author, and the exact base name newBaseName must return.
void TestPlan::baseName_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("base");

    QTest::newRow("author - title") << Layout::AuthorTitle << "Sole" << "Rossi" << "Rossi - Sole";
    QTest::newRow("title - author") << Layout::TitleAuthor << "Sole" << "Rossi" << "Sole - Rossi";
    QTest::newRow("title only") << Layout::TitleOnly << "Sole" << "Rossi" << "Sole";
    // An empty author still produces the separator, and only an empty title under TitleOnly gives
    // an empty base.
    QTest::newRow("empty author keeps the separator") << Layout::AuthorTitle << "Sole" << "" << " - Sole";
    QTest::newRow("both empty") << Layout::TitleAuthor << "" << "" << " - ";
    QTest::newRow("no title under title only") << Layout::TitleOnly << "" << "Rossi" << "";
    // A slash in a title or an author becomes an underscore, so a tag cannot place the file in
    // another folder.
    QTest::newRow("slash cannot move a file") << Layout::AuthorTitle << "Back/In Black" << "AC/DC"
                                              << "AC_DC - Back_In Black";
    // Tab, U+0001 and U+007F each become one underscore: "Sole\tMare\x01\x7F" gives "Sole_Mare__".
    QTest::newRow("control characters") << Layout::TitleOnly << QStringLiteral("Sole\tMare\x01\x7F") << ""
                                        << "Sole_Mare__";
    QTest::newRow("C1 control character") << Layout::TitleOnly << QStringLiteral("A\u0085B") << "" << "A_B";
    QTest::newRow("direction override") << Layout::AuthorTitle << QStringLiteral("\u202egnp.exe") << "D"
                                        << "D - _gnp.exe";
    QTest::newRow("direction isolates and marks") << Layout::TitleOnly << QStringLiteral("a\u2066b\u2069c\u200Fd\u061Ce")
                                                  << "" << "a_b_c_d_e";
    QTest::newRow("line and paragraph separators") << Layout::TitleOnly << QStringLiteral("a\u2028b\u2029c") << ""
                                                   << "a_b_c";
    // A lone surrogate coming from a tag becomes an underscore in the base name. In file names,
    // raw bytes are handled as bytes.
    QTest::newRow("lone surrogate from a tag") << Layout::TitleOnly << QString(QChar(0xDCFF)) + QStringLiteral("x")
                                               << "" << "_x";
    QTest::newRow("pairs kept") << Layout::TitleOnly << QStringLiteral("Sole \U0001F31E") << ""
                                << QStringLiteral("Sole \U0001F31E");
    // Only the first dot is replaced: "..Rossi" gives "_.Rossi", which no longer starts with a
    // dot.
    QTest::newRow("no hidden names") << Layout::TitleOnly << ".Sole" << "" << "_Sole";
    QTest::newRow("no hidden names from the author") << Layout::AuthorTitle << "Sole" << "..Rossi"
                                                     << "_.Rossi - Sole";
    QTest::newRow("letters and case kept") << Layout::TitleOnly << QStringLiteral("Città Blu") << ""
                                           << QStringLiteral("Città Blu");
}

void TestPlan::baseName()
{
    QFETCH(Layout, layout);
    QFETCH(QString, title);
    QFETCH(QString, author);
    QFETCH(QString, base);
    // The last argument is the extension's byte count, as in longNamesFit. At 4, none of these
    // short names comes near the limit.
    QCOMPARE(Rename::newBaseName(layout, title, author, 4), base);
}

void TestPlan::longNamesFit_data()
{
    QTest::addColumn<QString>("piece");
    QTest::addColumn<int>("extensionBytes");

    QTest::newRow("ascii") << QStringLiteral("a") << 4;
    QTest::newRow("two-byte letters") << QStringLiteral("\u00E8") << 4;
    QTest::newRow("three-byte signs") << QStringLiteral("\u266B") << 4;
    QTest::newRow("four-byte signs") << emoji(1) << 4;
    QTest::newRow("four-byte signs, odd room") << emoji(1) << 7;
    QTest::newRow("longest extension") << QStringLiteral("a") << 245;
}

// Each row repeats one piece 300 times as a title, long enough that the base must be cut.
void TestPlan::longNamesFit()
{
    QFETCH(QString, piece);
    QFETCH(int, extensionBytes);

    // Whatever the text's length, the numbered name fits in 255 bytes and no
    // character is split.
    const QString base = Rename::newBaseName(Layout::TitleAuthor, piece.repeated(300), QStringLiteral("Rossi"),
                                             extensionBytes);
    // With extensionBytes 4, the base must be 239 to 242 bytes for the sum with 9 and the
    // extension to land in 252..255. An ASCII title gives 242.
    const int numbered = int(base.toUtf8().size()) + 9 + extensionBytes;
    QVERIFY(numbered <= 255);
    // The lower bound limits the cut to at most three bytes short, less than one four-byte
    // character.
    QVERIFY(numbered > 255 - 4);
    // A string that survives a UTF-8 round trip holds no lone surrogate, so the cut never splits a
    // pair.
    QCOMPARE(QString::fromUtf8(base.toUtf8()), base);
    QVERIFY(!base.isEmpty() && !base.back().isHighSurrogate());
}

// Each row gives a base and the result fatSafeBaseName must return for folders with restricted
// names.
void TestPlan::fatSafeBaseName_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("safe");

    QTest::newRow("plain") << "Rossi - Sole" << "Rossi - Sole";
    // Backslash, colon, asterisk, question mark, double quote, angle brackets and bar each become
    // an underscore.
    QTest::newRow("every refused character") << "a\\b:c*d?e\"f<g>h|i" << "a_b_c_d_e_f_g_h_i";
    QTest::newRow("trailing dots and blanks") << "Sole. . ." << "Sole";
    QTest::newRow("dots inside stay") << "S.O.L.E" << "S.O.L.E";
    // A base made only of dots and blanks is stripped to an empty string, which plan_data's
    // restricted " . " title turns into no_title.
    QTest::newRow("nothing left") << " . " << "";
    // The underscore that replaces a character counts as a letter, so it is not stripped as a
    // trailing dot or blank would be.
    QTest::newRow("refused at the end becomes _") << "Sole?" << "Sole_";
}

void TestPlan::fatSafeBaseName()
{
    QFETCH(QString, base);
    QFETCH(QString, safe);
    QCOMPARE(Rename::fatSafeBaseName(base), safe);
}

void TestPlan::plan_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<bool>("restricted");
    QTest::addColumn<QVector<Entry>>("entries");
    QTest::addColumn<QStringList>("finals");  // of the candidates, in the byte order of their names
    QTest::addColumn<int>("throughTemporary"); // files that pass through a temporary name

    // Short aliases for the two layouts most rows use.
    const Layout at = Layout::AuthorTitle;
    const Layout only = Layout::TitleOnly;

    QTest::newRow("lone song") << at << false << folder({song("a.pq3", "Sole")}) << QStringList {"Rossi - Sole.pq3"} << 0;
    QTest::newRow("title - author") << Layout::TitleAuthor << false << folder({song("a.pq4", "Sole")})
                                    << QStringList {"Sole - Rossi.pq4"} << 0;
    QTest::newRow("already named") << at << false << folder({song("Rossi - Sole.pq3", "Sole")})
                                   << QStringList {"Rossi - Sole.pq3"} << 0;
    // Numbers follow the byte order of the originals, not the listing order: a.pq3 gets the plain
    // name, b.pq3 "(1)" and c.pq3 "(2)".
    QTest::newRow("three equal titles")
        << at << false << folder({song("c.pq3", "Sole"), song("a.pq3", "Sole"), song("b.pq3", "Sole")})
        << QStringList {"Rossi - Sole.pq3", "Rossi - Sole (1).pq3", "Rossi - Sole (2).pq3"} << 0;
    // Numbering is per extension, so b.pq4 takes the plain name and c.pq3 is the second .pq3 file,
    // numbered "(1)".
    QTest::newRow("equal titles, other extensions")
        << at << false << folder({song("a.pq3", "Sole"), song("b.pq4", "Sole"), song("c.pq3", "Sole")})
        << QStringList {"Rossi - Sole.pq3", "Rossi - Sole.pq4", "Rossi - Sole (1).pq3"} << 0;
    // Each file wants the other's name, so one of the two must step aside through a temporary
    // name.
    QTest::newRow("swap")
        << at << false
        << folder({song("Rossi - Sole.pq3", "Luna", "Bianchi"), song("Bianchi - Luna.pq3", "Sole", "Rossi")})
        << QStringList {"Rossi - Sole.pq3", "Bianchi - Luna.pq3"} << 1;
    // One temporary name is enough to break a cycle of three.
    QTest::newRow("three-cycle") << only << false
                                 << folder({song("c.pq3", "a"), song("a.pq3", "b"), song("b.pq3", "c")})
                                 << QStringList {"b.pq3", "c.pq3", "a.pq3"} << 1;
    QTest::newRow("two cycles") << only << false
                                << folder({song("a.pq3", "b"), song("b.pq3", "a"), song("c.pq3", "d"), song("d.pq3", "c")})
                                << QStringList {"b.pq3", "a.pq3", "d.pq3", "c.pq3"} << 2;
    // A chain whose last name is free is unwound from its free end, so no temporary name is needed
    // in either listing order.
    QTest::newRow("chain, free end last")
        << only << false << folder({song("a.pq3", "b"), song("b.pq3", "c"), song("c.pq3", "d")})
        << QStringList {"b.pq3", "c.pq3", "d.pq3"} << 0;
    QTest::newRow("chain, free end first")
        << only << false << folder({song("d.pq3", "c"), song("c.pq3", "b"), song("b.pq3", "a")})
        << QStringList {"a.pq3", "b.pq3", "c.pq3"} << 0;
    // "A.pq3" sorts before "a.pq3" (0x41 < 0x61). Its move to z frees the key that b.pq3's move to
    // a.pq3 needs, so a chain feeds into the a/b cycle.
    QTest::newRow("chain into a cycle through names in two cases")
        << only << false << folder({song("a.pq3", "b"), song("b.pq3", "a"), song("A.pq3", "z")})
        << QStringList {"z.pq3", "b.pq3", "a.pq3"} << 1;
    // Files already numbered keep their numbers, and x.pq3 fills the gap with "(2)". The byte
    // order puts "(1)" and "(3)" before the plain name because '(' is 0x28 and '.' is 0x2E.
    QTest::newRow("numbered names stay")
        << at << false
        << folder({song("Rossi - Sole.pq3", "Sole"), song("Rossi - Sole (1).pq3", "Sole"),
                   song("Rossi - Sole (3).pq3", "Sole"), song("x.pq3", "Sole")})
        << QStringList {"Rossi - Sole (1).pq3", "Rossi - Sole (3).pq3", "Rossi - Sole.pq3", "Rossi - Sole (2).pq3"} << 0;
    // The plain-named file moves away, and the numbered file takes the freed plain name without a
    // temporary.
    QTest::newRow("numbered name whose plain name frees up")
        << at << false
        << folder({song("Rossi - Sole.pq3", "Luna", "Bianchi"), song("Rossi - Sole (1).pq3", "Sole")})
        << QStringList {"Rossi - Sole.pq3", "Bianchi - Luna.pq3"} << 0;
    // "Rossi - Sole (1).pq3" sorts before "a.pq3" ('R' < 'a'), takes the plain name, and a.pq3
    // receives "(1)".
    QTest::newRow("numbered name takes the plain name, a new song its number")
        << at << false << folder({song("a.pq3", "Sole"), song("Rossi - Sole (1).pq3", "Sole")})
        << QStringList {"Rossi - Sole.pq3", "Rossi - Sole (1).pq3"} << 0;
    // Songs of every kind, and their companions.
    QTest::newRow("MP3+G pair") << at << false << folder({song("a.mp3", "Sole"), companion("a.cdg", 0)})
                                << QStringList {"Rossi - Sole.cdg", "Rossi - Sole.mp3"} << 0;
    // d.cdg is not a candidate, so it appears in no plan row and only holds its name.
    QTest::newRow("mixed kinds, one with two companions")
        << at << false
        << folder({song("a.pq3", "Sole"), song("b.kar", "Luna"), song("c.mp3", "Sole"), companion("c.cdg", 2),
                   companion("c.lrc", 2), other("d.cdg")})
        << QStringList {"Rossi - Sole.pq3", "Rossi - Luna.kar", "Rossi - Sole.cdg", "Rossi - Sole.lrc", "Rossi - Sole.mp3"}
        << 0;
    QTest::newRow("companions numbered with their song")
        << at << false
        << folder({song("a.mp3", "Sole"), companion("a.cdg", 0), song("b.mp3", "Sole"), companion("b.cdg", 2)})
        << QStringList {"Rossi - Sole.cdg", "Rossi - Sole.mp3", "Rossi - Sole (1).cdg", "Rossi - Sole (1).mp3"} << 0;
    QTest::newRow("companion in other letter case keeps its extension")
        << at << false << folder({song("a.mp3", "Sole"), companion("A.CDG", 0)})
        << QStringList {"Rossi - Sole.CDG", "Rossi - Sole.mp3"} << 0;
    // When any companion's new name is held by a file that stays, the song and all its companions
    // keep their names and share the companion_blocked reason.
    QTest::newRow("companion's new name kept by another file: the group stays")
        << at << false << folder({song("a.mp3", "Sole"), companion("a.cdg", 0), other("Rossi - Sole.cdg")})
        << QStringList {"a.cdg !companion_blocked", "a.mp3 !companion_blocked"} << 0;
    QTest::newRow("companion's new name kept in other letter case")
        << at << false << folder({song("a.mp3", "Sole"), companion("a.lrc", 0), other("ROSSI - SOLE.LRC")})
        << QStringList {"a.lrc !companion_blocked", "a.mp3 !companion_blocked"} << 0;
    // The song would take "(1)", since "Rossi - Sole.mp3" is held, but "Rossi - Sole (1).cdg" is
    // held too, so the group stays rather than trying a higher number.
    QTest::newRow("companion's numbered name kept by another file")
        << at << false
        << folder({song("a.mp3", "Sole"), companion("a.cdg", 0), other("Rossi - Sole.mp3"), other("Rossi - Sole (1).cdg")})
        << QStringList {"a.cdg !companion_blocked", "a.mp3 !companion_blocked"} << 0;
    // a.lrc has claimed the plain .lrc name, so the b group takes "(1)" for every file, even
    // though the plain .mp3 name is free.
    QTest::newRow("companion's name claimed by another song's: numbered")
        << at << false
        << folder({song("a.kar", "Sole"), companion("a.lrc", 0), song("b.mp3", "Sole"), companion("b.lrc", 2)})
        << QStringList {"Rossi - Sole.kar", "Rossi - Sole.lrc", "Rossi - Sole (1).lrc", "Rossi - Sole (1).mp3"} << 0;
    // A song already under its right name keeps its companions as they are, even when their letter
    // case differs.
    QTest::newRow("named song keeps its companions as they are")
        << at << false << folder({song("Rossi - Sole.mp3", "Sole"), companion("rossi - sole.cdg", 0)})
        << QStringList {"Rossi - Sole.mp3", "rossi - sole.cdg"} << 0;
    QTest::newRow("numbered song keeps its number and its companions")
        << at << false
        << folder({song("Rossi - Sole.mp3", "Sole"), song("Rossi - Sole (1).mp3", "Sole"), companion("Rossi - Sole (1).cdg", 1)})
        << QStringList {"Rossi - Sole (1).cdg", "Rossi - Sole (1).mp3", "Rossi - Sole.mp3"} << 0;
    // The .mp3 pair and the .cdg pair form separate swaps, so two files pass through temporary
    // names.
    QTest::newRow("swap with companions")
        << at << false
        << folder({song("Rossi - Sole.mp3", "Luna", "Bianchi"), companion("Rossi - Sole.cdg", 0),
                   song("Bianchi - Luna.mp3", "Sole", "Rossi"), companion("Bianchi - Luna.cdg", 2)})
        << QStringList {"Rossi - Sole.cdg", "Rossi - Sole.mp3", "Bianchi - Luna.cdg", "Bianchi - Luna.mp3"} << 2;
    // a.cdg can take b.cdg only after b.cdg moves on to c.cdg. Ordering the steps is enough, and
    // no temporary name is needed.
    QTest::newRow("companion takes a name its song's old companion frees")
        << only << false
        << folder({song("a.mp3", "b"), companion("a.cdg", 0), song("b.mp3", "c"), companion("b.cdg", 2)})
        << QStringList {"b.cdg", "b.mp3", "c.cdg", "c.mp3"} << 0;
    // The companion of a song without a title keeps its name with no reason of its own, while the
    // song shows no_title.
    QTest::newRow("song without a title: its companions stay")
        << at << false << folder({song("a.mp3", ""), companion("a.cdg", 0)}) << QStringList {"a.cdg", "a.mp3 !no_title"}
        << 0;
    QTest::newRow("song that cannot be read: its companions stay")
        << at << false << folder({refused("a.mp3", Reason::DamagedTags), companion("a.cdg", 0), song("b.mp3", "a")})
        << QStringList {"a.cdg", "a.mp3 !damaged_tags", "Rossi - a.mp3"} << 0;
    // A numbered name whose plain name is free loses its number.
    QTest::newRow("numbered name whose plain name is free")
        << at << false << folder({song("Rossi - Sole (2).pq3", "Sole")}) << QStringList {"Rossi - Sole.pq3"} << 0;
    // "(0)", "(01)", a non-ASCII digit and a lowercase base are not read as numbers of "Rossi -
    // Sole", so those files get fresh numbers (2), (3), (4) and (5). The ".PQ3" file keeps "(1)".
    QTest::newRow("not numbered: zero, leading zero, other digits, other case")
        << at << false
        << folder({song("Rossi - Sole.pq3", "Sole"), song("Rossi - Sole (0).pq3", "Sole"),
                   song("Rossi - Sole (01).pq3", "Sole"), song(QStringLiteral("Rossi - Sole (\u0663).pq3"), "Sole"),
                   song("rossi - sole (4).pq3", "Sole"), song("Rossi - Sole (1).PQ3", "Sole")})
        << QStringList {"Rossi - Sole (2).pq3", "Rossi - Sole (3).pq3", "Rossi - Sole (1).PQ3",
                        "Rossi - Sole (4).pq3", "Rossi - Sole.pq3", "Rossi - Sole (5).pq3"}
        << 0;
    // A change of letter case alone goes through a temporary name, since applySteps refuses a
    // target whose key is taken.
    QTest::newRow("case only") << at << false << folder({song("rossi - sole.pq3", "Sole")})
                               << QStringList {"Rossi - Sole.pq3"} << 1;
    QTest::newRow("case only, numbered") << at << false
                                         << folder({song("Rossi - Sole.pq3", "Sole"), song("ROSSI - SOLE (1).pq3", "Sole")})
                                         << QStringList {"Rossi - Sole (1).pq3", "Rossi - Sole.pq3"} << 1;
    // x.PQ3 keeps its uppercase extension but still collides with "Rossi - Sole.pq3" regardless of
    // letter case, so it receives "(1)".
    QTest::newRow("extension keeps its case beside a song")
        << at << false << folder({song("x.PQ3", "Sole"), song("Rossi - Sole.pq3", "Sole")})
        << QStringList {"Rossi - Sole.pq3", "Rossi - Sole (1).PQ3"} << 0;
    QTest::newRow("extension keeps its case beside another file")
        << at << false << folder({song("x.PQ3", "Sole"), other("Rossi - Sole.pq3")})
        << QStringList {"Rossi - Sole (1).PQ3"} << 0;
    QTest::newRow("two names in two cases, both to move")
        << at << false << folder({song("rossi - sole.pq3", "Sole"), song("ROSSI - SOLE.pq3", "Sole")})
        << QStringList {"Rossi - Sole.pq3", "Rossi - Sole (1).pq3"} << 1;
    // "ROSSI" sorts before "Rossi" ('O' < 'o'). The uppercase file, already right, keeps its name,
    // and the other moves to "(1)" with no temporary.
    QTest::newRow("two right names in two cases")
        << at << false << folder({song("Rossi - Sole.pq3", "Sole"), song("ROSSI - SOLE.pq3", "SOLE", "ROSSI")})
        << QStringList {"ROSSI - SOLE.pq3", "Rossi - Sole (1).pq3"} << 0;
    // Straße and STRAẞE are planned as one name, as are ΟΔΟΣ and οδος. The later of each pair in
    // byte order receives "(1)".
    QTest::newRow("titles that fold to one name")
        << at << false
        << folder({song("a.pq3", QStringLiteral("Stra\u00DFe")), song("b.pq3", QStringLiteral("STRA\u1E9EE")),
                   song("c.pq3", QStringLiteral("\u039F\u0394\u039F\u03A3")),
                   song("d.pq3", QStringLiteral("\u03BF\u03B4\u03BF\u03C2"))})
        << QStringList {QStringLiteral("Rossi - Stra\u00DFe.pq3"), QStringLiteral("Rossi - STRA\u1E9EE (1).pq3"),
                        QStringLiteral("Rossi - \u039F\u0394\u039F\u03A3.pq3"),
                        QStringLiteral("Rossi - \u03BF\u03B4\u03BF\u03C2 (1).pq3")}
        << 0;
    // In byte order zz.pq3 comes first, then é.pq3 (0xC3), then the raw 0xE9 name, so they get
    // plain, "(1)" and "(2)".
    QTest::newRow("names in other encodings come after ASCII")
        << at << false
        << folder({song(raw(0xE9) + "t" + raw(0xE9) + ".pq3", "Sole"), song("zz.pq3", "Sole"),
                   song(QStringLiteral("\u00E9.pq3"), "Sole")})
        << QStringList {"Rossi - Sole.pq3", "Rossi - Sole (1).pq3", "Rossi - Sole (2).pq3"} << 0;
    // The raw byte 0xE9, then U+E000 (0xEE...), then the emoji (0xF0...) is byte order. UTF-16
    // order would put the emoji first.
    QTest::newRow("byte order, not UTF-16 order")
        << at << false
        << folder({song(emoji(1) + ".pq3", "Sole"), song(QStringLiteral("\uE000.pq3"), "Sole"),
                   song(raw(0xE9) + ".pq3", "Sole")})
        << QStringList {"Rossi - Sole.pq3", "Rossi - Sole (1).pq3", "Rossi - Sole (2).pq3"} << 0;
    QTest::newRow("a name in another encoding gets its right name")
        << at << false << folder({song("Rossi - Sole" + raw(0xE9) + ".pq3", "Sole")})
        << QStringList {"Rossi - Sole.pq3"} << 0;
    // With restrictedNames set, "Sole? <Live>" becomes "Sole_ _Live_", "AC\DC" becomes "AC_DC",
    // and the trailing dots of "Mare..." are stripped.
    QTest::newRow("restricted characters, restricted folder")
        << at << true << folder({song("a.pq3", "Sole? <Live>", "AC\\DC"), song("b.pq3", "Mare...")})
        << QStringList {"AC_DC - Sole_ _Live_.pq3", "Rossi - Mare.pq3"} << 0;
    QTest::newRow("restricted characters, other folder")
        << at << false << folder({song("a.pq3", "Sole? <Live>", "AC\\DC"), song("b.pq3", "Mare...")})
        << QStringList {"AC\\DC - Sole? <Live>.pq3", "Rossi - Mare....pq3"} << 0;
    // Three titles that differ only in restricted characters become equal after the change and are
    // numbered.
    QTest::newRow("titles the same once made safe")
        << at << true << folder({song("a.pq3", "Sole?"), song("b.pq3", "Sole*"), song("c.pq3", "Sole|")})
        << QStringList {"Rossi - Sole_.pq3", "Rossi - Sole_ (1).pq3", "Rossi - Sole_ (2).pq3"} << 0;
    QTest::newRow("no title")
        << at << false << folder({song("a.pq3", ""), song("b.pq3", "", "")})
        << QStringList {"a.pq3 !no_title", "b.pq3 !no_title"} << 0;
    QTest::newRow("no title, title first") << Layout::TitleAuthor << false << folder({song("a.pq3", "")})
                                           << QStringList {"a.pq3 !no_title"} << 0;
    QTest::newRow("no title, title only") << only << false << folder({song("a.pq3", "")})
                                          << QStringList {"a.pq3 !no_title"} << 0;
    QTest::newRow("no author is fine") << at << false << folder({song("a.pq3", "Sole", "")})
                                       << QStringList {" - Sole.pq3"} << 0;
    QTest::newRow("nothing left once made safe")
        << only << true << folder({song("a.pq3", " . ")}) << QStringList {"a.pq3 !no_title"} << 0;
    // A refused file still holds its name, so x.pq3 must take "(1)".
    QTest::newRow("a name without title keeps its name from others")
        << at << false << folder({song("Rossi - Sole.pq3", ""), song("x.pq3", "Sole")})
        << QStringList {"Rossi - Sole.pq3 !no_title", "Rossi - Sole (1).pq3"} << 0;
    QTest::newRow("a file that cannot be read keeps its name from others")
        << at << false << folder({refused("Rossi - Sole.pq3", Reason::CannotRead, 5), song("x.pq3", "Sole")})
        << QStringList {"Rossi - Sole.pq3 !cannot_read", "Rossi - Sole (1).pq3"} << 0;
    // A 245-byte extension is refused with extension_too_long.
    QTest::newRow("extension too long")
        << at << false << folder({song("a." + QString(245, QLatin1Char('x')), "Sole")})
        << QStringList {"a." + QString(245, QLatin1Char('x')) + " !extension_too_long"} << 0;
    // A 244-byte extension is the longest accepted. The base is cut to "R", which makes a 246-byte
    // name.
    QTest::newRow("longest extension")
        << at << false << folder({song("a." + QString(244, QLatin1Char('x')), "Sole")})
        << QStringList {"R." + QString(244, QLatin1Char('x'))} << 0;
    // 121 è at two bytes each, the raw byte and x come to 244 bytes, as long as the ASCII 244.
    // Adding a 122nd è with no x gives 245 bytes and is refused.
    QTest::newRow("longest extension, in bytes")
        << at << false << folder({song("a." + QString(121, QChar(0xE8)) + raw(0xE9) + "x", "Sole")})
        << QStringList {"R." + QString(121, QChar(0xE8)) + raw(0xE9) + "x"} << 0;
    QTest::newRow("extension too long, in bytes")
        << at << false << folder({song("a." + QString(122, QChar(0xE8)) + raw(0xE9), "Sole")})
        << QStringList {"a." + QString(122, QChar(0xE8)) + raw(0xE9) + " !extension_too_long"} << 0;
    // ".pq3" is read as an extension with an empty base, so the new name keeps ".pq3".
    QTest::newRow("a name all extension") << at << false << folder({song(".pq3", "Sole")})
                                          << QStringList {"Rossi - Sole.pq3"} << 0;
    QTest::newRow("a name without extension") << at << false << folder({song("song", "Sole")})
                                              << QStringList {"Rossi - Sole"} << 0;
    // The plain name and "(1)" are held in another letter case by other files, so the song
    // receives "(2)".
    QTest::newRow("another file holds the name")
        << at << false << folder({other("Rossi - Sole.pq3"), other("ROSSI - SOLE (1).PQ3"), song("a.pq3", "Sole")})
        << QStringList {"Rossi - Sole (2).pq3"} << 0;
    // A song already under its right name stays, even though another file holds the same name in
    // lowercase.
    QTest::newRow("another file in another case beside a right name")
        << at << false << folder({other("rossi - sole.pq3"), song("Rossi - Sole.pq3", "Sole")})
        << QStringList {"Rossi - Sole.pq3"} << 0;
    // The title "Sole (1)" claims "Rossi - Sole (1).pq3" outright, so the file numbered there for
    // the title "Sole" moves to "(2)".
    QTest::newRow("title ending in a number")
        << at << false
        << folder({song("Rossi - Sole.pq3", "Sole"), song("Rossi - Sole (1).pq3", "Sole"), song("x.pq3", "Sole (1)")})
        << QStringList {"Rossi - Sole (2).pq3", "Rossi - Sole.pq3", "Rossi - Sole (1).pq3"} << 0;
    QTest::newRow("title ending in a number, under its name")
        << at << false
        << folder({song("Rossi - Sole (1).pq3", "Sole (1)"), song("Rossi - Sole.pq3", "Sole"), song("x.pq3", "Sole")})
        << QStringList {"Rossi - Sole (1).pq3", "Rossi - Sole.pq3", "Rossi - Sole (2).pq3"} << 0;
    // A title that already ends in "(1)" is numbered again as a whole: "Sole (1) (1)".
    QTest::newRow("numbered title, numbered again")
        << at << false << folder({song("Rossi - Sole (1).pq3", "Sole (1)"), song("x.pq3", "Sole (1)")})
        << QStringList {"Rossi - Sole (1).pq3", "Rossi - Sole (1) (1).pq3"} << 0;
    // Other files hold the plain names, so the two numbered files swap their "(1)" names through
    // one temporary.
    QTest::newRow("numbered names swap")
        << at << false
        << folder({other("Rossi - Sole.pq3"), other("Bianchi - Luna.pq3"), song("Rossi - Sole (1).pq3", "Luna", "Bianchi"),
                   song("Bianchi - Luna (1).pq3", "Sole")})
        << QStringList {"Rossi - Sole (1).pq3", "Bianchi - Luna (1).pq3"} << 1;
    // Two candidates share a name with a non-candidate. applySteps counts that name three times
    // and expects one count left afterwards.
    QTest::newRow("the same name listed twice")
        << at << false << folder({song("a.pq3", "Sole"), song("a.pq3", "Sole"), other("a.pq3")})
        << QStringList {"Rossi - Sole.pq3", "Rossi - Sole (1).pq3"} << 0;
    QTest::newRow("a right name listed twice")
        << at << false << folder({song("Rossi - Sole.pq3", "Sole"), song("Rossi - Sole.pq3", "Sole")})
        << QStringList {"Rossi - Sole.pq3", "Rossi - Sole (1).pq3"} << 0;
    // Each name is 240 bytes of emoji plus "ab (1).pq3", 250 bytes in all, so their temporaries
    // must be cut.
    QTest::newRow("longest names, numbered and swapped")
        << only << false
        << folder({other(emoji(60) + "ab.pq3"), other(emoji(60) + "cd.pq3"), song(emoji(60) + "ab (1).pq3", emoji(60) + "cd"),
                   song(emoji(60) + "cd (1).pq3", emoji(60) + "ab")})
        << QStringList {emoji(60) + "cd (1).pq3", emoji(60) + "ab (1).pq3"} << 1;
    // A 280-byte title is cut to 60 emoji, 240 bytes, so " (2).pq3" still fits. All three files
    // share the same cut base.
    QTest::newRow("longest names, cut")
        << only << false << folder({song("a.pq3", emoji(70)), song("b.pq3", emoji(70)), song("c.pq3", emoji(70))})
        << QStringList {emoji(60) + ".pq3", emoji(60) + " (1).pq3", emoji(60) + " (2).pq3"} << 0;
}

void TestPlan::plan()
{
    QFETCH(Layout, layout);
    QFETCH(bool, restricted);
    QFETCH(QVector<Entry>, entries);
    QFETCH(QStringList, finals);
    QFETCH(int, throughTemporary);

    // The restricted column sets FolderTraits.restrictedNames. Run tag 7 matches the tag checkPlan
    // uses when it replans.
    Rename::FolderTraits traits;
    traits.restrictedNames = restricted;
    const Rename::Plan plan = Rename::makePlan(entries, layout, traits, 7);
    QCOMPARE(outcomes(plan.files), finals);
    QCOMPARE(temporaries(plan.files), throughTemporary);
    checkPlan(entries, layout, traits, plan);
}

void TestPlan::largeFolders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");

    // Deep enough that recursion or a quadratic search would show.
    QTest::newRow("chain") << "chain" << 100000;
    QTest::newRow("cycle") << "cycle" << 100000;
    QTest::newRow("equal titles") << "equal" << 100000;
    QTest::newRow("letter case") << "case" << 900;
    QTest::newRow("swaps") << "swaps" << 900;
}

void TestPlan::largeFolders()
{
    QFETCH(QString, kind);
    QFETCH(int, count);

    // Zero-padding to six digits, e.g. s000042, makes byte order match numeric order, so finals
    // can be listed by index.
    const auto name = [](int i) { return QStringLiteral("s%1").arg(i, 6, 10, QLatin1Char('0')); };
    QVector<Entry> entries;
    entries.reserve(count);
    QStringList finals;
    int throughTemporary = 0;
    for (int i = 0; i < count; ++i) {
        if (kind == QLatin1String("chain")) {
            // Every title is the next entry's name. The last one, s100000, is a free name, so the
            // chain unwinds without temporaries.
            entries.append(song(name(i) + ".pq3", name(i + 1)));
            finals.append(name(i + 1) + ".pq3");
        } else if (kind == QLatin1String("cycle")) {
            // The last title wraps around to s000000, forming a single cycle of 100000 files that
            // needs one temporary.
            entries.append(song(name(i) + ".pq3", name((i + 1) % count)));
            finals.append(name((i + 1) % count) + ".pq3");
            throughTemporary = 1;
        } else if (kind == QLatin1String("equal")) {
            entries.append(song(name(i) + ".pq3", QStringLiteral("Sole")));
            // All titles are equal: index 0 gets "Sole.pq3", and index i gets "Sole (i).pq3".
            finals.append(i == 0 ? QStringLiteral("Sole.pq3") : QStringLiteral("Sole (%1).pq3").arg(i));
        } else if (kind == QLatin1String("case")) {
            // Each file only changes letter case, and each such move goes through its own
            // temporary name.
            entries.append(song(name(i) + ".pq3", name(i).toUpper()));
            finals.append(name(i).toUpper() + ".pq3");
            throughTemporary = count;
        } else {
            // i ^ 1 pairs 0 with 1, 2 with 3 and so on, so 900 files make 450 swaps with one
            // temporary each.
            entries.append(song(name(i) + ".pq3", name(i ^ 1)));
            finals.append(name(i ^ 1) + ".pq3");
            throughTemporary = count / 2;
        }
    }
    entries = folder(entries);
    // Default FolderTraits, so no restricted-name rules apply.
    const Rename::Plan plan = Rename::makePlan(entries, Layout::TitleOnly, {}, 7);
    QCOMPARE(outcomes(plan.files), finals);
    QCOMPARE(temporaries(plan.files), throughTemporary);
    checkPlan(entries, Layout::TitleOnly, {}, plan);
}

void TestPlan::orderMoves_data()
{
    // Names the folder holds that no file leaves.
    QTest::addColumn<QStringList>("others");         // names in the folder that do not move
    QTest::addColumn<QStringList>("moves");          // original, final, original, final...
    QTest::addColumn<int>("throughTemporary");

    QTest::newRow("nothing") << QStringList {} << QStringList {} << 0;
    // A file whose final equals its original produces no step.
    QTest::newRow("a file that stays") << QStringList {} << QStringList {"a", "a"} << 0;
    QTest::newRow("swap without extensions") << QStringList {} << QStringList {"a", "b", "b", "a"} << 1;
    // a.pq3 cannot take B while b.pq3 holds the same key, and the same holds the other way, so the
    // pair is a cycle.
    QTest::newRow("swap in other cases") << QStringList {} << QStringList {"a", "B", "b", "A"} << 1;
    // x can take A only after a leaves, and a can take x only after x leaves, so one temporary is
    // needed.
    QTest::newRow("swap with a change of case") << QStringList {} << QStringList {"x", "A", "a", "x"} << 1;
    // The case-only move of a needs its own temporary, while the chain x→y→z unwinds from its free
    // end without one.
    QTest::newRow("case only beside a chain")
        << QStringList {"w"} << QStringList {"a", "A", "x", "y", "y", "z"} << 1;
    // b's key is held by B, which moves to c once c has moved to d, so ordering the steps
    // suffices.
    QTest::newRow("name a third file holds in another case")
        << QStringList {} << QStringList {"a", "b", "B", "c", "c", "d"} << 0;
    // Each name is 63 emoji plus ".p", 254 bytes, so the temporaries must be cut. The name in
    // others is one a temporary must avoid.
    QTest::newRow("temporary names of the longest names")
        << QStringList {emoji(63) + "a.p"}
        << QStringList {emoji(63) + ".p", emoji(63) + "!.p", emoji(63) + "!.p", emoji(63) + ".p"} << 1;
    // 250 raw bytes plus ".pq" make 253 bytes, testing cuts where each character is one byte.
    QTest::newRow("temporary names of the longest names, bytes in other encodings")
        << QStringList {}
        << QStringList {raw(0xE9).repeated(250) + ".pq", "b" + raw(0xE9).repeated(249) + ".pq",
                        "b" + raw(0xE9).repeated(249) + ".pq", raw(0xE9).repeated(250) + ".pq"}
        << 1;
    // Names of 255 bytes with no extension leave no room at all for the temporary's additions.
    QTest::newRow("temporary names of names without room")
        << QStringList {} << QStringList {"a" + QString(254, QLatin1Char('x')), "b" + QString(254, QLatin1Char('x')),
                                          "b" + QString(254, QLatin1Char('x')), "a" + QString(254, QLatin1Char('x'))}
        << 1;
    // The temporary name must be cut between characters at every offset.
    for (int pad = 0; pad < 4; ++pad) {
        // With pad 2, the name is "a", two x's and 63 emoji, 255 bytes. The four pads place the
        // cut at each byte offset within a four-byte character.
        const QString tail = QString(pad, QLatin1Char('x')) + emoji((254 - pad) / 4);
        const QString a = "a" + tail;
        const QString b = "b" + tail;
        QTest::addRow("longest names ending in four-byte signs, %d before", pad)
            << QStringList {} << QStringList {a, b, b, a} << 1;
    }
    // Only the final dot starts the extension, so the case-only change of a.b.c must keep its
    // whole base.
    QTest::newRow("case only of a dot name") << QStringList {} << QStringList {"a.b.c", "A.B.C"} << 1;
}

void TestPlan::orderMoves()
{
    QFETCH(QStringList, others);
    QFETCH(QStringList, moves);
    QFETCH(int, throughTemporary);

    QVector<PlannedFile> files;
    QStringList taken = others;
    for (int i = 0; i + 1 < moves.size(); i += 2) {
        // Every file starts with the temporary "stale". throughTemporary can hold only if
        // orderMoves clears it for files that need no temporary.
        PlannedFile file;
        file.original = moves.at(i);
        file.final = moves.at(i + 1);
        file.temporary = QStringLiteral("stale");
        files.append(file);
        // The original of each moving file is also a taken name.
        taken.append(file.original);
    }
    QVector<PlannedFile> again = files;
    const QVector<Step> steps = Rename::orderMoves(files, taken, 3);
    applySteps(taken, files, steps);
    QCOMPARE(temporaries(files), throughTemporary);
    // orderMoves may set temporaries but must leave each file's final name and reason as they
    // were.
    QCOMPARE(outcomes(files), outcomes(again));

    // Equal inputs, equal steps.
    const QVector<Step> repeated = Rename::orderMoves(again, taken, 3);
    QCOMPARE(repeated.size(), steps.size());
    for (int i = 0; i < steps.size(); ++i) {
        QCOMPARE(repeated.at(i).file, steps.at(i).file);
        QCOMPARE(repeated.at(i).from, steps.at(i).from);
        QCOMPARE(repeated.at(i).to, steps.at(i).to);
    }
}

void TestPlan::temporaryNamesAvoidEveryName()
{
    // a.pq3 and b.pq3 swap, so file 0 needs a temporary.
    const auto swap = [] {
        QVector<PlannedFile> files(2);
        files[0].original = QStringLiteral("a.pq3");
        files[0].final = QStringLiteral("b.pq3");
        files[1].original = QStringLiteral("b.pq3");
        files[1].final = QStringLiteral("a.pq3");
        return files;
    };
    const QStringList taken {QStringLiteral("a.pq3"), QStringLiteral("b.pq3")};
    QVector<PlannedFile> files = swap();
    Rename::orderMoves(files, taken, 11);
    const QString first = files.at(0).temporary;
    // The temporary is built from the final name: base "b", then "___", then the final's
    // extension.
    QVERIFY(first.startsWith(QStringLiteral("b___")) && first.endsWith(QStringLiteral(".pq3")));

    // Taken in another case: the next number.
    QVector<PlannedFile> second = swap();
    // The uppercased first temporary is now taken, and nameKey matching across letter case must
    // force a different one.
    const QStringList more = QStringList(taken) << first.toUpper();
    QVector<Step> steps = Rename::orderMoves(second, more, 11);
    QVERIFY(Rename::nameKey(second.at(0).temporary) != Rename::nameKey(first));
    applySteps(more, second, steps);

    // The final name of another file.
    QVector<PlannedFile> third = swap();
    // A third file moves onto the uppercased first temporary, so the swap's temporary must avoid
    // final names as well as taken ones.
    PlannedFile chain;
    chain.original = QStringLiteral("q.pq3");
    chain.final = first.toUpper();
    third.append(chain);
    const QStringList withChain = QStringList(taken) << chain.original;
    steps = Rename::orderMoves(third, withChain, 11);
    QVERIFY(Rename::nameKey(third.at(0).temporary) != Rename::nameKey(first));
    applySteps(withChain, third, steps);

    // Another run, another number.
    QVector<PlannedFile> fourth = swap();
    // Run tag 12 instead of 11 must give a different temporary for the same swap.
    Rename::orderMoves(fourth, taken, 12);
    QVERIFY(fourth.at(0).temporary != first);
}

void TestPlan::noTemporaryNameLeft()
{
    // Every temporary name of a swap taken: the swap stays, the rest moves.
    QStringList taken {QStringLiteral("a.pq3"), QStringLiteral("b.pq3"), QStringLiteral("c.pq3")};
    // The million taken names all begin with an uppercase B, which nameKey matches against the
    // swap's "b___" temporaries.
    taken.reserve(1000000 + 3);
    for (int n = 0; n < 1000000; ++n)
        taken.append(QStringLiteral("B___%1.pq3").arg(n));
    QVector<PlannedFile> files(3);
    files[0].original = QStringLiteral("a.pq3");
    files[0].final = QStringLiteral("b.pq3");
    files[1].original = QStringLiteral("b.pq3");
    files[1].final = QStringLiteral("a.pq3");
    files[2].original = QStringLiteral("c.pq3");
    files[2].final = QStringLiteral("d.pq3");
    // Both swap files are refused with no_temporary_name and keep their originals, while c.pq3
    // still gets its single step.
    const QVector<Step> steps = Rename::orderMoves(files, taken, 5);
    QCOMPARE(outcomes(files), (QStringList {"a.pq3 !no_temporary_name", "b.pq3 !no_temporary_name", "d.pq3"}));
    QCOMPARE(steps.size(), 1);
    QCOMPARE(steps.at(0).file, 2);
    QCOMPARE(steps.at(0).from, QStringLiteral("c.pq3"));
    QCOMPARE(steps.at(0).to, QStringLiteral("d.pq3"));
}

void TestPlan::entryDetailsCarried()
{
    // inode, size and modifiedNs are set by hand because the plan must carry them over unchanged.
    Entry entry = song("a.pq3", "Sole");
    entry.inode = 42;
    entry.size = 1234;
    entry.modifiedNs = 99;
    const Rename::Plan plan = Rename::makePlan({entry, refused("b.pq3", Reason::CannotRead, 13)}, Layout::AuthorTitle, {}, 1);
    // "a.pq3" sorts before "b.pq3", so the song is file 0 and the refused entry file 1.
    QCOMPARE(plan.files.size(), 2);
    QCOMPARE(plan.files.at(0).inode, quint64(42));
    QCOMPARE(plan.files.at(0).size, qint64(1234));
    QCOMPARE(plan.files.at(0).modifiedNs, qint64(99));
    QCOMPARE(plan.files.at(1).reason, Reason::CannotRead);
    QCOMPARE(plan.files.at(1).error, 13);
}

// The test runs without a GUI application object. The moc include provides the Q_OBJECT code for a
// class declared in this .cpp.
QTEST_GUILESS_MAIN(TestPlan)
#include "tst_plan.moc"
