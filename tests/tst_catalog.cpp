// brevio catalog: the order of names, the formats as their readers take
// them (Python's csv module, headless Chromium) and hostile texts.
#include "common/brevio.h"
#include "common/containers.h"
#include "common/midifiles.h"
#include "common/songfiles.h"
#include "common/tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// A file that cannot be opened reads as empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString sample(const QString &name)
{
    return QStringLiteral(TESTS_DATA_DIR "/songs/") + name;
}

// A container whose header holds title and author as bytes, as hostile
// files hold them.
QByteArray song(const QByteArray &title, const QByteArray &author, quint64 seed = 1)
{
    // A two-second format-0 song inside a PQ3 container. The 32-byte title field at offset 122 and
    // the author field at 186 are then overwritten with raw bytes, cut to 32 and padded with NULs,
    // so they can hold invalid UTF-8 or control bytes.
    QByteArray bytes = Containers::make("_PQ3", MidiFiles::playable(seed, 2, false, 0), QString(), QString());
    bytes.replace(122, 32, title.left(32).leftJustified(32, '\0'));
    bytes.replace(186, 32, author.left(32).leftJustified(32, '\0'));
    return bytes;
}

// Output that is not JSON gives an empty object, so later lookups fail their comparisons and do
// not crash.
QJsonObject catalogJson(const QStringList &arguments)
{
    const CommandResult result = runBrevio(QStringList {QStringLiteral("catalog"), QStringLiteral("--format"),
                                                        QStringLiteral("json")} + arguments);
    return QJsonDocument::fromJson(result.outBytes).object();
}

// Compares a CSV file, as Python's csv module reads it, with the JSON of
// the same catalog: prints "equal" or the first difference.
const char kCompare[] = R"(
import csv, json, sys
path, json_path, delimiter, encoding = sys.argv[1:5]
with open(path, newline='', encoding=encoding) as f:
    rows = list(csv.DictReader(f, delimiter=delimiter))
with open(json_path, encoding='utf-8') as f:
    catalog = json.load(f)
columns = ['author', 'title', 'artist', 'kind', 'key', 'bpm', 'length', 'folder', 'file', 'reason']
expected = []
for song in catalog['songs']:
    expected.append({c: str(song.get(c, '')) for c in columns})
for unread in catalog['unreadable']:
    expected.append({c: str(unread.get(c, '')) for c in columns})
if len(rows) != len(expected):
    print('rows: %d in CSV, %d in JSON' % (len(rows), len(expected)))
for got, want in zip(rows, expected):
    if dict(got) != want:
        print('differs: %r != %r' % (dict(got), want))
        break
else:
    print('equal')
)";

} // namespace

class TestCatalog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void order_data();
    void order();
    void csvAsJson_data();
    void csvAsJson();
    void hostileTexts_data();
    void hostileTexts();
    void unreadableListedAtTheEnd();
    void outputFile();
    void usage_data();
    void usage();
    void songBookInBrowser();

private:
    // Each freshFolder call gives a new numbered folder under one temporary root, which is removed
    // together with the test object.
    SongFiles::FreshFolders m_folders;
    QString freshFolder() { return m_folders.next(); }
    // A collection of every kind, a few hundred songs over many letters,
    // and a damaged file.
    QString collection();
    // Built once on first use and shared by csvAsJson and songBookInBrowser.
    QString m_collection;
};

void TestCatalog::initTestCase()
{
    // Without the temporary root every folder path would be unusable.
    QVERIFY(m_folders.isValid());
}

QString TestCatalog::collection()
{
    if (!m_collection.isEmpty())
        return m_collection;
    m_collection = freshFolder();
    // The samples go one level down, in a folder whose name has a space, so only recursive (-r)
    // runs find them.
    const QString sub = m_collection + QStringLiteral("/sub folder");
    QDir().mkpath(sub);
    for (const QString &name : QDir(QStringLiteral(TESTS_DATA_DIR "/songs")).entryList(QDir::Files))
        QFile::copy(sample(name), sub + QLatin1Char('/') + name);
    // Accented initials and a lowercase "de" exercise the ordering; the fourteen authors cover
    // many first letters, which the page-break check relies on.
    const QStringList authors {QStringLiteral("Àlvaro Soler"), QStringLiteral("Battisti"), QStringLiteral("Celentano"),
                               QStringLiteral("de Gregori"), QStringLiteral("Élodie"), QStringLiteral("Fossati"),
                               QStringLiteral("Gaber"), QStringLiteral("Jannacci"), QStringLiteral("Mina"),
                               QStringLiteral("Ornella Vanoni"), QStringLiteral("Pausini"), QStringLiteral("Ramazzotti"),
                               QStringLiteral("Tenco"), QStringLiteral("Zucchero")};
    // Long titles come at every 37th song and long names without spaces at every 53rd (0, 53, 106,
    // 159, 212). The third text holds a comma and double quotes, which the CSV has to quote.
    for (int i = 0; i < 240; ++i) {
        const QString title = i % 37 == 0 ? QStringLiteral("Una canzone dal titolo lunghissimo")
                                          : QStringLiteral("Canzone %1").arg(i);
        const QString name = i % 53 == 0 ? QStringLiteral("%1-un-nome-di-file-senza-spazi-lunghissimo-davvero.pq3").arg(i)
                                         : QStringLiteral("song%1.pq3").arg(i);
        SongFiles::write(m_collection + QLatin1Char('/') + name,
                         Containers::make("_PQ3", MidiFiles::playable(quint64(i + 1), 2, false, 0), title,
                                          authors.at(i % authors.size()), QStringLiteral("Interprete, \"detto\" %1").arg(i),
                                          QStringLiteral("Pop"), 90 + i));
    }
    // Cut to 530 bytes, so it is reported as unreadable and the catalog exits 1. The expected 245
    // elsewhere counts the 240 songs here plus the samples; the damaged file is not among them.
    SongFiles::write(m_collection + QStringLiteral("/damaged.pq3"), readFile(sample(QStringLiteral("sample.pq3"))).left(530));
    return m_collection;
}

void TestCatalog::order_data()
{
    QTest::addColumn<QStringList>("locale");
    QTest::addColumn<QStringList>("authors"); // in the order the catalog lists them

    // Default ordering: Ö counts as O, so "Öhman" comes before "Orietta" (h before r); lowercase
    // comes before capitals and the plain letter before the accented one.
    QTest::newRow("Italian") << QStringList()
                             << QStringList {"alvaro", "Alvaro", "Àlvaro", "Battiato", "Dalla", "de Gregori", "De Rosa",
                                             "Öhman", "Orietta", "Zucchero"};
    // In Swedish, Ö is a letter of its own after Z.
    QTest::newRow("Swedish") << QStringList {"--locale", "sv_SE"}
                             << QStringList {"alvaro", "Alvaro", "Àlvaro", "Battiato", "Dalla", "de Gregori", "De Rosa",
                                             "Orietta", "Zucchero", "Öhman"};
}

// Accents and letter case as a person expects: beside the plain letter,
// after it; "de Gregori" under D; the locale's own letters where it puts
// them. Titles of one author in number order.
void TestCatalog::order()
{
    QFETCH(QStringList, locale);
    QFETCH(QStringList, authors);
    const QString folder = freshFolder();
    QStringList shuffled = authors;
    // Files are written in reverse order of the expected listing, so file names cannot produce the
    // right order by chance.
    std::reverse(shuffled.begin(), shuffled.end());
    for (int i = 0; i < shuffled.size(); ++i)
        SongFiles::write(QStringLiteral("%1/%2.pq3").arg(folder).arg(i), song("Titolo", shuffled.at(i).toUtf8(), quint64(i + 1)));
    // t10 sorts before t9 by name, yet "Canzone 9" must come first: numbers inside titles compare
    // by value.
    SongFiles::write(folder + QStringLiteral("/t10.pq3"), song("Canzone 10", "Dalla"));
    SongFiles::write(folder + QStringLiteral("/t9.pq3"), song("Canzone 9", "Dalla"));
    const QJsonArray songs = catalogJson(locale + QStringList {folder}).value(QStringLiteral("songs")).toArray();
    QStringList listed;
    QStringList dalla;
    for (const QJsonValue &value : songs) {
        const QString author = value.toObject().value(QStringLiteral("author")).toString();
        if (author == QLatin1String("Dalla"))
            dalla.append(value.toObject().value(QStringLiteral("title")).toString());
        // Runs of one author collapse to a single entry; an author whose songs were split would
        // appear twice and fail the comparison.
        if (listed.isEmpty() || listed.last() != author)
            listed.append(author);
    }
    QCOMPARE(listed, authors);
    QCOMPARE(dalla, (QStringList {"Canzone 9", "Canzone 10", "Titolo"}));
}

void TestCatalog::csvAsJson_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("encoding");
    // Plain CSV with commas and no BOM.
    QTest::newRow("RFC 4180") << QStringList() << "," << "utf-8";
    // Spreadsheet CSV with semicolons and a UTF-8 BOM, which Python's utf-8-sig strips.
    QTest::newRow("for a spreadsheet") << QStringList {"--excel"} << ";" << "utf-8-sig";
}

// The CSV, read back by Python's csv module, is the JSON row for row.
void TestCatalog::csvAsJson()
{
    QFETCH(QStringList, options);
    QFETCH(QString, delimiter);
    QFETCH(QString, encoding);
    const QString folder = collection();
    const QString out = freshFolder();
    const QString csvPath = out + QStringLiteral("/catalog.csv");
    const QString jsonPath = out + QStringLiteral("/catalog.json");
    const CommandResult csv = runBrevio(QStringList {"catalog", "-r", "--format", "csv", "-o", csvPath} + options + QStringList {folder});
    // Status 1 comes from damaged.pq3; the CSV is still written.
    QCOMPARE(csv.status, 1); // the damaged file
    QCOMPARE(runBrevio({"catalog", "-r", "--format", "json", "-o", jsonPath, folder}).status, 1);
    const QByteArray bytes = readFile(csvPath);
    // The BOM is expected exactly when --excel is given.
    QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), !options.isEmpty());
    QVERIFY(bytes.contains("\r\n"));
    // The script prints "equal" only when the row counts match and every row equals the JSON song,
    // or unreadable entry, in the same position.
    const Tools::Result compared = Tools::python(QString::fromUtf8(kCompare), {csvPath, jsonPath, delimiter, encoding});
    QVERIFY2(compared.status == 0, compared.err.constData());
    QCOMPARE(compared.out.trimmed(), QByteArray("equal"));
    const QJsonObject json = QJsonDocument::fromJson(readFile(jsonPath)).object();
    QCOMPARE(json.value(QStringLiteral("count")).toInt(), 245);
}

void TestCatalog::hostileTexts_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QString>("csvTitle");  // as Python's csv module reads it back
    QTest::addColumn<QString>("htmlTitle"); // as it stands in the page's source

    QTest::newRow("markup") << QByteArray("<script>alert(1)</script>") << "<script>alert(1)</script>"
                            << "&lt;script&gt;alert(1)&lt;/script&gt;";
    QTest::newRow("quotes and commas") << QByteArray("\"Ciao\", disse l'eco") << "\"Ciao\", disse l'eco"
                                       << "&quot;Ciao&quot;, disse l&#39;eco";
    // ESC and BEL each become U+FFFD in the CSV and in the page.
    QTest::newRow("terminal controls") << QByteArray("\x1b[31mRosso\x07") << QString::fromUtf8("\xEF\xBF\xBD[31mRosso\xEF\xBF\xBD")
                                       << QString::fromUtf8("\xEF\xBF\xBD[31mRosso\xEF\xBF\xBD");
    // CR and LF each become a space, which leaves two spaces.
    QTest::newRow("a new line") << QByteArray("Riga\r\nnuova") << "Riga  nuova" << "Riga  nuova";
    // The bytes 0xE8 and 0xFF are not valid UTF-8, and each becomes U+FFFD.
    QTest::newRow("not UTF-8") << QByteArray("Caff\xe8 \xff") << QString::fromUtf8("Caff\xEF\xBF\xBD \xEF\xBF\xBD")
                               << QString::fromUtf8("Caff\xEF\xBF\xBD \xEF\xBF\xBD");
    // U+202E, a direction override, becomes U+FFFD.
    QTest::newRow("turned around") << QByteArray("Sole \xe2\x80\xae""arem") << QString::fromUtf8("Sole \xEF\xBF\xBD""arem")
                                   << QString::fromUtf8("Sole \xEF\xBF\xBD""arem");
    // In the page the ampersands are escaped again, so the entities show as typed and are not
    // decoded.
    QTest::newRow("an entity") << QByteArray("&amp; &#60;b&#62;") << "&amp; &#60;b&#62;" << "&amp;amp; &amp;#60;b&amp;#62;";
}

// Titles from files are texts in the page and the CSV, never markup or
// controls; JSON keeps them as they are.
void TestCatalog::hostileTexts()
{
    QFETCH(QByteArray, title);
    QFETCH(QString, csvTitle);
    QFETCH(QString, htmlTitle);
    const QString folder = freshFolder();
    // The author carries markup too and has to appear escaped in the letter heading.
    SongFiles::write(folder + QStringLiteral("/x.pq3"), song(title, "<b>Autore</b>"));

    const CommandResult page = runBrevio({"catalog", "--format", "html", folder});
    QCOMPARE(page.status, 0);
    QVERIFY2(page.out.contains(QStringLiteral("<span class=\"title\">") + htmlTitle + QStringLiteral("</span>")), qPrintable(page.out));
    QVERIFY(page.out.contains(QStringLiteral("<h3>&lt;b&gt;Autore&lt;/b&gt;</h3>")));
    QVERIFY(!page.out.contains(QStringLiteral("<script")));
    // Bytes of multibyte UTF-8 are 0x80 or above, so only ASCII controls other than newline fail
    // here.
    for (char c : page.outBytes)
        QVERIFY2(uchar(c) >= 0x20 || c == '\n', "a control character in the page");

    const CommandResult csv = runBrevio({"catalog", "--format", "csv", folder});
    QCOMPARE(csv.status, 0);
    // Python parses the CSV from stdin and writes the first row's title back as UTF-8, so the
    // comparison sees what a CSV reader sees.
    const Tools::Result parsed = Tools::run(Tools::find("python3"),
                                            {QStringLiteral("-c"), QStringLiteral("import csv, io, sys; "
                                                "rows = list(csv.DictReader(io.StringIO(sys.stdin.buffer.read().decode('utf-8'), newline=''))); "
                                                "sys.stdout.buffer.write(rows[0]['title'].encode('utf-8'))")},
                                            csv.outBytes);
    QVERIFY2(parsed.status == 0, parsed.err.constData());
    QCOMPARE(QString::fromUtf8(parsed.out), csvTitle);

    const QJsonObject json = catalogJson({folder});
    // JSON keeps the title as decoded from the 32-byte field and trimmed at the ends; only invalid
    // bytes turn into U+FFFD.
    QCOMPARE(json.value(QStringLiteral("songs")).toArray().at(0).toObject().value(QStringLiteral("title")).toString(),
             QString::fromUtf8(title.left(32)).trimmed());
}

// Files that cannot be read end the list, with the reason; the command
// says so on stderr and fails.
void TestCatalog::unreadableListedAtTheEnd()
{
    const QString folder = freshFolder();
    QVERIFY(QFile::copy(sample(QStringLiteral("sample.mid")), folder + QStringLiteral("/a.mid")));
    // Cut to 520 bytes, so unreadable.
    SongFiles::write(folder + QStringLiteral("/b.pq3"), readFile(sample(QStringLiteral("sample.pq3"))).left(520));
    // Only the MIDI magic, with no header fields after it.
    SongFiles::write(folder + QStringLiteral("/c.kar"), "MThd");
    // Opening a FIFO for reading waits for a writer, so the catalog has to report it as unreadable
    // without hanging the test.
    QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/d.pq5")).constData(), 0644), 0);
    QByteArray lying = readFile(sample(QStringLiteral("sample.mid")));
    // Offset 18 is the first track's length, right after the 14-byte header and "MTrk". A huge
    // claimed length must not make the file unreadable: e.mid is expected among the songs.
    lying.replace(18, 4, MidiFiles::be32(0x7FFFFFF0));
    SongFiles::write(folder + QStringLiteral("/e.mid"), lying);

    const CommandResult result = runBrevio({"catalog", "--format", "csv", folder});
    QCOMPARE(result.status, 1);
    // Drop the header row.
    const QStringList lines = result.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(1);
    QStringList unread;
    for (const QString &line : lines) {
        // Column 9 is the reason and column 8 the file, as in kCompare's column list; a reason
        // marks an unreadable entry.
        const QString reason = line.section(QLatin1Char(','), 9);
        if (!reason.isEmpty())
            unread.append(line.section(QLatin1Char(','), 8, 8));
        else
            QVERIFY2(unread.isEmpty(), qPrintable(QStringLiteral("a song after the unread files: ") + result.out));
    }
    QCOMPARE(unread, (QStringList {"b.pq3", "c.kar", "d.pq5"}));
    for (const char *name : {"b.pq3", "c.kar", "d.pq5"})
        QVERIFY2(result.err.contains(QStringLiteral("brevio catalog: %1/%2: ").arg(folder, QLatin1String(name))), qPrintable(result.err));
    const QJsonObject json = catalogJson({folder});
    // Every one of the five files is either a song or unreadable.
    QCOMPARE(json.value(QStringLiteral("count")).toInt() + json.value(QStringLiteral("unreadable")).toArray().size(), 5);
}

// -o never writes over a file, unless --force.
void TestCatalog::outputFile()
{
    const QString folder = freshFolder();
    const QString out = folder + QStringLiteral("/book.html");
    SongFiles::write(out, "theirs");
    const QString songs = QStringLiteral(TESTS_DATA_DIR "/songs");
    const CommandResult refused = runBrevio({"catalog", "--format", "html", "-o", out, songs});
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("a file of that name exists (--force replaces it)")), qPrintable(refused.err));
    QCOMPARE(readFile(out), QByteArray("theirs"));
    const QString link = folder + QStringLiteral("/link.html");
    // A dangling link as the output: the command must refuse it and must not create the link's
    // target.
    QVERIFY(QFile::link(folder + QStringLiteral("/nowhere.html"), link));
    QCOMPARE(runBrevio({"catalog", "--format", "html", "-o", link, songs}).status, 1);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/nowhere.html")));

    QCOMPARE(runBrevio({"catalog", "--format", "html", "--force", "-o", out, songs}).status, 0);
    QVERIFY(readFile(out).startsWith("<!DOCTYPE html>"));
    // Only the two files remain, hidden ones included, so the run leaves no temporary files
    // behind.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), (QStringList {"book.html", "link.html"}));
}

void TestCatalog::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    // Each misuse must exit with status 2 and name the problem on stderr; the same holds for
    // import and export.
    QTest::newRow("no format") << QStringList {"catalog", "x"} << "--format is needed";
    QTest::newRow("a format it does not write") << QStringList {"catalog", "--format", "xml", "x"} << "--format takes csv, json or html";
    QTest::newRow("excel without csv") << QStringList {"catalog", "--format", "json", "--excel", "x"} << "--excel goes with --format csv";
    QTest::newRow("an unknown locale") << QStringList {"catalog", "--format", "csv", "--locale", "xx_YY", "x"} << "unknown locale";
    QTest::newRow("force without output") << QStringList {"catalog", "--format", "csv", "--force", "x"} << "--force goes with --output";
    QTest::newRow("no file") << QStringList {"catalog", "--format", "csv"} << "no file given";
    QTest::newRow("import without a kind") << QStringList {"import", "x.mid"} << "--to is needed";
    QTest::newRow("import to MIDI") << QStringList {"import", "--to", "mid", "x.mid"} << "--to takes pq3 or pq4 or pq5";
    QTest::newRow("export to a container") << QStringList {"export", "--to", "pq3", "x.pq3"} << "--to takes mid or kar";
}

void TestCatalog::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    const CommandResult result = runBrevio(arguments);
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains(says), qPrintable(result.err));
}

// The song book in a real browser: no horizontal scrolling on a 360 px
// phone, every song there, a page break before each letter on A4.
void TestCatalog::songBookInBrowser()
{
    if (Tools::find("chromium").isEmpty())
        QSKIP("chromium is not installed (bash scripts/deps.sh test)");
    const QString folder = collection();
    const QString out = freshFolder();
    const QString book = out + QStringLiteral("/book.html");
    // Status 1 comes from the damaged file; the book is still written.
    QCOMPARE(runBrevio({"catalog", "-r", "--format", "html", "-o", book, folder}).status, 1);
    const QByteArray page = readFile(book);
    // The page must stand alone: no loaded resources, no web links, no imported styles.
    QVERIFY(!page.contains("src=") && !page.contains("href=\"http") && !page.contains("@import"));
    QVERIFY(page.contains("245 canzoni")); // an Italian book by default, in its words
    // The book carries the day it was made, in ISO form.
    QVERIFY(page.contains(QDate::currentDate().toString(Qt::ISODate).toLatin1()));

    // The page in a frame 360 px wide, measured from its own document.
    QByteArray escaped = QString::fromUtf8(page).toHtmlEscaped().toUtf8();
    // The escaped page goes into srcdoc, which makes the frame same-origin, so the outer script
    // can read its document. The script writes the scroll width, client width, title count and
    // letter-heading count on the outer body, which --dump-dom prints.
    const QByteArray frame = "<!DOCTYPE html><html><body style=\"margin:0\">"
                             "<iframe id=\"f\" style=\"width:360px;height:800px;border:0\" srcdoc=\"" + escaped + "\"></iframe>"
                             "<script>window.onload = function () {"
                             " var d = document.getElementById('f').contentDocument;"
                             " document.body.setAttribute('data-measured', d.documentElement.scrollWidth + ' '"
                             " + d.documentElement.clientWidth + ' ' + d.querySelectorAll('li .title').length"
                             " + ' ' + d.querySelectorAll('section h2').length); };</script></body></html>";
    const QString framePath = out + QStringLiteral("/frame.html");
    SongFiles::write(framePath, frame);
    const Tools::Result dom = Tools::chromium(QUrl::fromLocalFile(framePath).toString(),
                                              {QStringLiteral("--window-size=360,800"), QStringLiteral("--dump-dom")});
    const QRegularExpressionMatch measured = QRegularExpression(QStringLiteral("data-measured=\"(\\d+) (\\d+) (\\d+) (\\d+)\""))
                                                 .match(QString::fromUtf8(dom.out));
    QVERIFY2(measured.hasMatch(), dom.err.right(2000).constData());
    const int scrollWidth = measured.captured(1).toInt();
    const int clientWidth = measured.captured(2).toInt();
    // The frame is 360 px wide; a vertical scrollbar may take part of it.
    QVERIFY2(clientWidth > 300 && clientWidth <= 360, qPrintable(measured.captured(0)));
    // Content wider than the viewport would mean horizontal scrolling.
    QVERIFY2(scrollWidth <= clientWidth, qPrintable(QStringLiteral("scrolls sideways: %1").arg(measured.captured(0))));
    QCOMPARE(measured.captured(3).toInt(), 245);
    const int letters = measured.captured(4).toInt();
    // The collection's authors cover at least ten initials.
    QVERIFY(letters >= 10);

    // A4: each letter (and the list of unread files) starts a page.
    const QString pdf = out + QStringLiteral("/book.pdf");
    const Tools::Result printed = Tools::chromium(QUrl::fromLocalFile(book).toString(),
                                                  {QStringLiteral("--print-to-pdf=") + pdf, QStringLiteral("--no-pdf-header-footer")});
    const QByteArray document = readFile(pdf);
    QVERIFY2(document.startsWith("%PDF"), printed.err.right(2000).constData());
    // Counts page objects: "/Type /Page" followed by a newline, space, slash or '>' leaves out
    // "/Type /Pages".
    const int pages = int(document.count("/Type /Page\n") + document.count("/Type /Page ") + document.count("/Type /Page/")
                          + document.count("/Type /Page>"));
    // One page for each letter, plus at least one more for the list of unread files.
    QVERIFY2(pages >= letters + 1, qPrintable(QStringLiteral("%1 pages for %2 letters").arg(pages).arg(letters)));

    // Pictures of the song book for the documentation, when asked for.
    const QString shots = qEnvironmentVariable("BREVIO_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        Tools::chromium(QUrl::fromLocalFile(book).toString(),
                        {QStringLiteral("--window-size=360,1400"), QStringLiteral("--hide-scrollbars"),
                         QStringLiteral("--screenshot=") + shots + QStringLiteral("/catalog-phone.png")});
        // A4 as printed: the print rules for the screen, at the page's width.
        const QString printed = out + QStringLiteral("/printed.html");
        // With the print rules applied to the screen and a 794 by 1123 window, A4 at 96 dpi, the
        // screenshot looks like the printed page.
        SongFiles::write(printed, QByteArray(page).replace("@media print{", "@media all{"));
        Tools::chromium(QUrl::fromLocalFile(printed).toString(),
                        {QStringLiteral("--window-size=794,1123"), QStringLiteral("--hide-scrollbars"),
                         QStringLiteral("--screenshot=") + shots + QStringLiteral("/catalog-a4.png")});
    }
}

// Runs without a GUI application; only outside processes are started.
QTEST_GUILESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
