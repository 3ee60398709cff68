/*
 * Implements the catalog command: it checks its options, reads every named song file in parallel
 * into a Row, and sorts the readable rows by author, then title, then path with a collator for the
 * chosen locale. Folders that could not be listed and files that could not be read come after the
 * songs, folders first. The combined list is rendered as CSV, JSON or a one-page HTML song book
 * and written to standard output or to a file, and each unreadable entry is also reported through
 * printProblem. printable sits under both the CSV and the HTML output.
 */
#include "catalog.h"
#include "names.h"
#include "outputfile.h"
#include "reason.h"
#include "songreport.h"
#include "terminal.h"

#include <QCollator>
#include <QCommandLineParser>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// One line of the catalog: a song, or a file or folder that could not be
// read (reason set).
struct Row
{
    // path is the full name as found; rowOf splits folder and file from it.
    QString path;
    QString folder;
    QString file;
    QString reason;
    QString author;
    QString title;
    QString artist;
    QString kind;
    QString key;
    // Zero for rows without a song; CSV leaves these cells empty for them and JSON leaves the
    // fields out.
    int bpm = 0;
    int length = 0;
};

// Header names in the order in which fieldsOf returns its values; the two lists have to change
// together.
const char *const kColumns[] = {"author", "title", "artist", "kind", "key", "bpm", "length", "folder", "file", "reason"};

// Splits at the last slash: "/a/b.kar" gives folder "/a", "/b.kar" gives "/", and a bare "b.kar"
// gives "."; file is the text after that slash.
Row rowOf(const SongReport &report)
{
    Row row;
    row.path = report.path;
    const int slash = int(report.path.lastIndexOf(QLatin1Char('/')));
    row.folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : report.path.left(slash);
    row.file = report.path.mid(slash + 1);
    // An unreadable file keeps only its path, folder, file and reason, so every song field stays
    // empty.
    if (!report.read) {
        row.reason = report.error;
        return row;
    }
    const SongInfo &info = report.info;
    // An MP3 names its singer where a karaoke file names its author, as a
    // rename takes it.
    row.author = info.author.isEmpty() && info.format == QLatin1String("MP3") ? info.artist : info.author;
    row.title = info.title;
    row.artist = info.artist;
    row.kind = info.format;
    row.key = info.key;
    // The BPM column comes from userBpm.
    row.bpm = info.userBpm;
    row.length = info.length;
    return row;
}

QStringList fieldsOf(const Row &row)
{
    // bpm and length print as numbers only for songs, so an unreadable row has empty cells there
    // rather than 0.
    const bool song = row.reason.isEmpty();
    return {row.author,
            row.title,
            row.artist,
            row.kind,
            row.key,
            song ? QString::number(row.bpm) : QString(),
            song ? QString::number(row.length) : QString(),
            row.folder,
            row.file,
            row.reason};
}

// What would drive a terminal or turn a text around on screen, as a
// replacement character: a song book and a spreadsheet show it as such.
QString printable(const QString &text)
{
    // Works on a copy: tabs and line breaks become spaces, while C0 and C1 controls, DEL, lone
    // surrogate halves, the direction marks, embeddings and isolates, and the line and paragraph
    // separators become U+FFFD.
    QString out = text;
    for (int i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        const ushort u = c.unicode();
        // A valid surrogate pair is kept whole by stepping over its low half.
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (u == '\t' || u == '\n' || u == '\r')
            out[i] = QLatin1Char(' ');
        else if (c.isSurrogate() || u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x061C || u == 0x200E
                 || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x2028
                 || u == 0x2029)
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

QByteArray csv(const QVector<Row> &rows, bool excel)
{
    // The separator also decides which fields need quotes below.
    const QChar separator = excel ? QLatin1Char(';') : QLatin1Char(',');
    const auto field = [&](const QString &value) {
        QString text = printable(value);
        // A spreadsheet would run a text that starts like a formula.
        if (excel && !text.isEmpty() && QStringLiteral("=+-@").contains(text.at(0)))
            text.prepend(QLatin1Char('\''));
        // Quoting doubles the inner quotes: Ciao, "amore" becomes "Ciao, ""amore""".
        if (text.contains(separator) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n'))
            || text.contains(QLatin1Char('\r')))
            text = QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        return text;
    };
    QStringList lines;
    QStringList header;
    for (const char *column : kColumns)
        header.append(QLatin1String(column));
    lines.append(header.join(separator));
    for (const Row &row : rows) {
        QStringList fields;
        for (const QString &value : fieldsOf(row))
            fields.append(field(value));
        lines.append(fields.join(separator));
    }
    // Every line ends in CRLF, the last one included; the BOM comes before the header only in the
    // spreadsheet form.
    QByteArray out = excel ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    return out + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

QByteArray json(const QVector<Row> &rows)
{
    // Songs and unreadable entries go into separate arrays; only songs carry the song fields, only
    // unreadable entries carry a reason, and both carry folder and file.
    QJsonArray songs;
    QJsonArray unreadable;
    for (const Row &row : rows) {
        QJsonObject object;
        if (row.reason.isEmpty()) {
            object.insert(QStringLiteral("author"), row.author);
            object.insert(QStringLiteral("title"), row.title);
            object.insert(QStringLiteral("artist"), row.artist);
            object.insert(QStringLiteral("kind"), row.kind);
            object.insert(QStringLiteral("key"), row.key);
            object.insert(QStringLiteral("bpm"), row.bpm);
            object.insert(QStringLiteral("length"), row.length);
        }
        insertPath(object, QStringLiteral("folder"), row.folder);
        insertPath(object, QStringLiteral("file"), row.file);
        if (row.reason.isEmpty()) {
            songs.append(object);
        } else {
            object.insert(QStringLiteral("reason"), row.reason);
            unreadable.append(object);
        }
    }
    // count is the number of songs; unreadable entries are not counted in it.
    const QJsonObject catalog {{QStringLiteral("count"), songs.size()},
                               {QStringLiteral("songs"), songs},
                               {QStringLiteral("unreadable"), unreadable}};
    return QJsonDocument(catalog).toJson(QJsonDocument::Indented);
}

// Besides the standard escapes, a single quote becomes &#39;, so the text can also stand inside
// single-quoted attributes.
QString html(const QString &text)
{
    return printable(text).toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

// Minutes and zero-padded seconds: 125 gives "2:05"; minutes are not split into hours, so 3725
// gives "62:05".
QString duration(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The letter an author is filed under: its first letter without accents,
// "#" for anything else.
QString letterOf(const QString &author)
{
    // Compatibility decomposition splits an accent from its letter, so "Èlisa" is filed under "E";
    // " 3 Tenori" trims to a digit and goes under "#", as does an empty author.
    const QString bare = author.trimmed().normalized(QString::NormalizationForm_KD);
    if (bare.isEmpty() || !bare.at(0).isLetter())
        return QStringLiteral("#");
    return bare.left(bare.at(0).isHighSurrogate() ? 2 : 1).toUpper();
}

// On paper each letter's section starts a new page and an author's songs take two columns.
const char kStyle[] = R"(*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%;text-size-adjust:100%}
body{margin:0;padding:1rem;font:16px/1.4 "Liberation Serif",Georgia,"Times New Roman",serif;color:#1d1d1d;background:#fff;overflow-wrap:anywhere;word-break:break-word}
header,main,footer{max-width:72rem;margin:0 auto}
h1{font-size:1.9rem;margin:0 0 .2rem}
.summary{margin:0 0 1rem;color:#555}
nav{display:flex;flex-wrap:wrap;gap:.3rem;margin:0 0 1.5rem}
nav a{display:inline-block;min-width:2.4rem;padding:.35rem .5rem;text-align:center;border:1px solid #b8c2cc;border-radius:.3rem;color:#12385a;text-decoration:none;font-weight:bold}
section h2{font-size:1.7rem;color:#12385a;border-bottom:2px solid #12385a;margin:1.5rem 0 .6rem}
.author{margin:0 0 1rem}
.author h3{font-size:1.1rem;margin:0 0 .3rem;break-after:avoid}
ul{list-style:none;margin:0;padding:0}
.author ul{columns:16rem;column-gap:2rem}
li{margin:0 0 .35rem;break-inside:avoid}
.title{font-weight:bold}
.details,.file{display:block;font-size:.85rem;color:#555}
.file{font-family:"Liberation Mono",monospace;font-size:.75rem;color:#777}
.unreadable li{margin:0 0 .5rem}
footer{margin-top:2rem;font-size:.85rem;color:#777}
@page{size:A4;margin:14mm}
@media print{body{padding:0;font-size:10.5pt}nav a{border:0;min-width:0;padding:0 .3rem}section{break-before:page}.author ul{columns:2;column-gap:8mm}a{color:inherit}}
)";

// The book's own words, in Italian for an Italian book, else in English.
struct BookWords
{
    // lang goes into the lang attribute of the html element.
    QString lang;
    QString title;
    QString oneSong;
    QString songs; // %1: how many
    QString noAuthor;
    QString noTitle;
    QString key;
    QString notRead;
    QString made; // %1: the count, %2: the date
};

// Only the Italian language gets the Italian words; every other locale, C included, gets the
// English ones.
BookWords wordsFor(const QLocale &locale)
{
    if (locale.language() == QLocale::Italian)
        return {QStringLiteral("it"), QStringLiteral("Canzoniere"), QStringLiteral("1 canzone"),
                QStringLiteral("%1 canzoni"), QStringLiteral("(senza autore)"), QStringLiteral("(senza titolo)"),
                QStringLiteral("tonalità "), QStringLiteral("Non lette"), QStringLiteral("%1, fatto da brevio catalog il %2.")};
    return {QStringLiteral("en"), QStringLiteral("Song book"), QStringLiteral("1 song"), QStringLiteral("%1 songs"),
            QStringLiteral("(no author)"), QStringLiteral("(no title)"), QStringLiteral("key "),
            QStringLiteral("Not read"), QStringLiteral("%1, made by brevio catalog on %2.")};
}

// Expects rows already sorted and groups them by consecutive runs: a new letter section whenever
// letterOf changes, a new author block whenever the author text changes. Sections are numbered in
// order as letter-1, letter-2 and so on, so a letter that comes back in a later run gets its own
// section and index link.
QByteArray songBook(const QVector<Row> &rows, int songs, const QLocale &locale)
{
    const QDate today = QDate::currentDate();
    const BookWords words = wordsFor(locale);
    // The songs by letter and author, in the order they are sorted in.
    QStringList letters;
    QString body;
    QString currentLetter;
    QString currentAuthor;
    bool inAuthor = false;
    // Closes the open author block, if there is one; it runs before every new author or letter and
    // once at the end.
    const auto closeAuthor = [&] {
        if (inAuthor)
            body += QStringLiteral("</ul></div>\n");
        inAuthor = false;
    };
    for (const Row &row : rows) {
        if (!row.reason.isEmpty())
            continue;
        const QString letter = letterOf(row.author);
        if (letter != currentLetter) {
            closeAuthor();
            // currentLetter is null only before the first song, so no section is closed then;
            // letterOf always returns some text, so after that it is never null.
            if (!currentLetter.isNull())
                body += QStringLiteral("</div></section>\n");
            letters.append(letter);
            body += QStringLiteral("<section id=\"letter-%1\"><h2>%2</h2><div class=\"authors\">\n")
                        .arg(letters.size())
                        .arg(html(letter));
            currentLetter = letter;
            currentAuthor = QString();
        }
        // Songs of one author share a block only while they are adjacent, which the sort by author
        // provides.
        if (!inAuthor || row.author != currentAuthor) {
            closeAuthor();
            body += QStringLiteral("<div class=\"author\"><h3>%1</h3><ul>\n")
                        .arg(row.author.isEmpty() ? words.noAuthor : html(row.author));
            currentAuthor = row.author;
            inAuthor = true;
        }
        QStringList details;
        if (!row.artist.isEmpty())
            details.append(html(row.artist));
        details.append(html(row.kind));
        if (!row.key.isEmpty())
            details.append(words.key + html(row.key));
        if (row.bpm > 0)
            details.append(QStringLiteral("%1 BPM").arg(row.bpm));
        if (row.length > 0)
            details.append(duration(row.length));
        // The three values are substituted in one pass, so a title holding "%2" is printed as it
        // stands.
        body += QStringLiteral("<li><span class=\"title\">%1</span><span class=\"details\">%2</span>"
                               "<span class=\"file\">%3</span></li>\n")
                    .arg(row.title.isEmpty() ? words.noTitle : html(row.title),
                         details.join(QStringLiteral(" · ")), html(row.folder + QLatin1Char('/') + row.file));
    }
    closeAuthor();
    if (!currentLetter.isNull())
        body += QStringLiteral("</div></section>\n");

    QString unreadable;
    // Unreadable entries show the full path and the reason, after all the letter sections.
    for (const Row &row : rows) {
        if (!row.reason.isEmpty())
            unreadable += QStringLiteral("<li><span class=\"file\">%1</span>%2</li>\n")
                              .arg(html(row.path), html(row.reason));
    }
    if (!unreadable.isEmpty())
        body += QStringLiteral("<section class=\"unreadable\" id=\"unreadable\"><h2>%1</h2><ul>\n").arg(words.notRead)
            + unreadable + QStringLiteral("</ul></section>\n");

    QString index;
    for (int i = 0; i < letters.size(); ++i)
        index += QStringLiteral("<a href=\"#letter-%1\">%2</a>").arg(i + 1).arg(html(letters.at(i)));
    if (!unreadable.isEmpty())
        index += QStringLiteral("<a href=\"#unreadable\">!</a>");

    // songs counts only readable songs: 1 gives "1 song" and 12 gives "12 songs".
    const QString count = songs == 1 ? words.oneSong : words.songs.arg(songs);
    // The date in the locale's own words, marked as such.
    const QString date = QStringLiteral("<time datetime=\"%1\" lang=\"%2\">%3</time>")
                             .arg(today.toString(Qt::ISODate), locale.bcp47Name(),
                                  html(locale.toString(today, QLocale::LongFormat)));
    // All eight values are substituted in one pass, so percent sequences inside the body or the
    // style stay as they are; %2 appears twice and both get the title.
    const QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n"
                                        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                                        "<title>%2</title>\n<style>\n%3</style>\n</head>\n<body>\n"
                                        "<header><h1>%2</h1>\n<p class=\"summary\">%4 · %5</p>\n<nav>%6</nav></header>\n"
                                        "<main>\n%7</main>\n<footer>%8</footer>\n"
                                        "</body>\n</html>\n")
                             .arg(words.lang, words.title, QString::fromUtf8(kStyle), count, date, index, body,
                                  words.made.arg(count, date));
    return page.toUtf8();
}

} // namespace

// Option errors return the status of usageError before any file is read; otherwise the command
// returns kExitSomeFailed when a folder or file was unreadable or the output file could not be
// written.
int catalogCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists the songs of a collection, one row per song of every kind (PQ3, PQ4, PQ5, MIDI, MP3): author, "
        "title, artist, kind, key, BPM, length, folder and file name, sorted by author, then title, as the "
        "locale sorts names. Files that cannot be read are listed at the end with the reason. CSV follows "
        "RFC 4180; HTML is a printable song book in one page."));
    parser.addOption(QCommandLineOption({QStringLiteral("r"), QStringLiteral("recursive")},
                                        QStringLiteral("List the songs of subfolders too.")));
    parser.addOption(QCommandLineOption(QStringLiteral("format"), QStringLiteral("csv, json or html."),
                                        QStringLiteral("F")));
    parser.addOption(QCommandLineOption(QStringLiteral("excel"),
                                        QStringLiteral("With --format csv: a file a spreadsheet in an Italian "
                                                       "locale opens directly (a BOM, ';' between fields).")));
    parser.addOption(QCommandLineOption(QStringLiteral("locale"),
                                        QStringLiteral("The locale whose order names are sorted in (default it_IT)."),
                                        QStringLiteral("L")));
    parser.addOption(QCommandLineOption({QStringLiteral("o"), QStringLiteral("output")},
                                        QStringLiteral("Write to FILE instead of standard output."),
                                        QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(QStringLiteral("force"),
                                        QStringLiteral("Replace FILE when it exists.")));
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Song files or folders."),
                                 QStringLiteral("PATH..."));
    int status = kExitOk;
    if (!parseCommandLine(parser, arguments, QStringLiteral("--format csv|json|html PATH..."), -1, &status))
        return status;
    if (parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("no file given"));
    const QString format = parser.value(QStringLiteral("format"));
    // --format has no default value.
    if (format.isEmpty())
        return usageError(QStringLiteral("--format is needed: csv, json or html"));
    if (format != QLatin1String("csv") && format != QLatin1String("json") && format != QLatin1String("html"))
        return usageError(QStringLiteral("--format takes csv, json or html, not '%1'").arg(format));
    const bool excel = parser.isSet(QStringLiteral("excel"));
    if (excel && format != QLatin1String("csv"))
        return usageError(QStringLiteral("--excel goes with --format csv"));
    // Without --locale, names sort as in Italian.
    QLocale locale(QLocale::Italian, QLocale::Italy);
    if (parser.isSet(QStringLiteral("locale"))) {
        const QString name = parser.value(QStringLiteral("locale"));
        locale = QLocale(name);
        // QLocale gives the C locale for a name it does not know, so C is accepted only when C or
        // POSIX was asked for, and a misspelt name is refused.
        if (locale.language() == QLocale::C && name != QLatin1String("C") && name != QLatin1String("POSIX"))
            return usageError(QStringLiteral("unknown locale '%1'").arg(name));
    }
    const QString output = parser.value(QStringLiteral("output"));
    if (parser.isSet(QStringLiteral("force")) && output.isEmpty())
        return usageError(QStringLiteral("--force goes with --output"));

    QVector<Names::Unreadable> unreadableFolders;
    // Folders that could not be read come back apart from the file list, through
    // unreadableFolders.
    const QStringList files = songFiles(parser.positionalArguments(), parser.isSet(QStringLiteral("recursive")),
                                        &unreadableFolders);
    // rows is sized up front so each parallel task writes only its own index; the block ends
    // progress before sorting starts.
    QVector<Row> rows(files.size());
    {
        Progress progress(int(files.size()));
        forEachInParallel(int(files.size()), [&](int i) { rows[i] = rowOf(readSong(files.at(i))); }, &progress);
    }

    // Sorted as a person files names in the locale: accents and letter case
    // count only between names that are otherwise the same, numbers by
    // their value.
    QCollator collator(locale);
    // Numeric mode compares runs of digits by value, so "Canto 9" sorts before "Canto 10".
    collator.setNumericMode(true);
    QVector<Row> songs;
    QVector<Row> unread;
    for (const Row &row : std::as_const(rows))
        (row.reason.isEmpty() ? songs : unread).append(row);
    {
        // Sort keys are made once per song, not once per comparison; index points back into songs.
        struct Keyed
        {
            QCollatorSortKey author;
            QCollatorSortKey title;
            int index;
        };
        std::vector<Keyed> keys;
        keys.reserve(size_t(songs.size()));
        for (int i = 0; i < songs.size(); ++i)
            keys.push_back({collator.sortKey(songs.at(i).author), collator.sortKey(songs.at(i).title), i});
        // Ties in author and title fall back to the path, so equal names always come out in the
        // same order.
        std::stable_sort(keys.begin(), keys.end(), [&](const Keyed &a, const Keyed &b) {
            if (const int byAuthor = a.author.compare(b.author))
                return byAuthor < 0;
            if (const int byTitle = a.title.compare(b.title))
                return byTitle < 0;
            return songs.at(a.index).path < songs.at(b.index).path;
        });
        QVector<Row> sorted;
        sorted.reserve(songs.size());
        for (const Keyed &key : keys)
            sorted.append(songs.at(key.index));
        songs = sorted;
    }
    // Each folder goes in front of the unreadable files; prepending them one by one leaves the
    // folders in reverse of the order in which songFiles reported them.
    for (const Names::Unreadable &folder : std::as_const(unreadableFolders)) {
        Row row;
        row.path = folder.path;
        row.folder = folder.path;
        row.reason = Rename::reasonText(Rename::Reason::FolderUnreadable, folder.error);
        unread.prepend(row);
    }
    // Taken before the merge, so the count covers only songs.
    const int count = int(songs.size());
    QVector<Row> all = songs + unread;

    QByteArray bytes = format == QLatin1String("csv")    ? csv(all, excel)
                     : format == QLatin1String("json") ? json(all)
                                                        : songBook(all, count, locale);
    // Every unreadable entry is also reported through printProblem, whatever the output.
    for (const Row &row : std::as_const(unread))
        printProblem(row.path, row.reason);
    // Without --output the bytes go to standard output unchanged, BOM included.
    if (output.isEmpty()) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    } else {
        QString reason;
        // The --force flag is passed on to writeOutputFile; a failed write is reported and ends
        // the command.
        if (!writeOutputFile(output, bytes, parser.isSet(QStringLiteral("force")), &reason)) {
            printProblem(output, reason);
            return kExitSomeFailed;
        }
    }
    // A catalog that was written still ends with kExitSomeFailed when anything was unreadable.
    return unread.isEmpty() ? kExitOk : kExitSomeFailed;
}
