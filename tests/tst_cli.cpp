/*
 * Runs the brevio program as a child process and checks the exit status, standard output and
 * standard error of its commands: show, set, check, rename, undo, runs, recover, dupes and the
 * help text. The helpers in the anonymous namespaces start the program, build paths to the sample
 * songs, read its JSON, stamp files, list folders and point XDG_STATE_HOME at a temporary folder.
 * TestCli's slots use these helpers, and each _data slot feeds rows to the slot of the same name
 * without the suffix. Slots that change files work on copies: copyOf makes numbered copies in the
 * shared m_dir, while most other slots make their own QTemporaryDir. initTestCase runs first and
 * stops the suite if the scratch folder or the program is missing.
 */
#include "common/brevio.h"
#include "common/midifiles.h"
#include "common/safetext.h"
#include "common/songfiles.h"
#include "common/testdata.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Result = CommandResult;

// Shorthand for runBrevio with the arguments alone. Tests whose commands keep rename runs (rename,
// undo, runs, recover) call runBrevio directly with stateIn, so that what those runs leave goes
// into a temporary folder.
Result brevio(const QStringList &arguments)
{
    return runBrevio(arguments);
}

// The five samples, one per format the tests cover. setFields runs once per name, checkCorpus
// builds its corpus from each, and the flat check at the end of checkCorpus expects exactly these
// five files in the songs folder.
const QStringList kSamples {"sample.pq3", "sample.pq4", "sample.pq5", "sample.mid", "sample.mp3"};

QString sample(const QString &name)
{
    // TESTS_DATA_DIR is glued to "/songs/" by string-literal concatenation, so the macro has to
    // expand to a string literal.
    return QStringLiteral(TESTS_DATA_DIR "/songs/") + name;
}

QJsonObject shown(const QString &path)
{
    // With --json, show prints a JSON array of records even for a single path.
    const Result result = brevio({QStringLiteral("show"), QStringLiteral("--json"), path});
    // Takes the first record of that array. When the file does not import, that record carries an
    // "error" field instead of song fields, which showDamaged relies on.
    return QJsonDocument::fromJson(result.out.toUtf8()).array().first().toObject();
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void usage_data();
    void usage();
    void showEveryFormat_data();
    void showEveryFormat();
    void showDamaged();
    void setFields_data();
    void setFields();
    void setReportsWhatCannotBeHeld();
    void checkCorpus();
    void hostileTexts_data();
    void hostileTexts();
    void namesNotUtf8();
    void nulEndsAText();
    void oneVoice_data();
    void oneVoice();
    void pathsAsGiven();
    void checkSortsUnreadable();
    void setRefusesBeforeSaving_data();
    void setRefusesBeforeSaving();
    void unreadableFolderGiven_data();
    void unreadableFolderGiven();
    void outcomesAsTheyHappen();
    void renameKinds_data();
    void renameKinds();
    void helpAgreesWithDocs_data();
    void helpAgreesWithDocs();
    void showJsonAsQtWritesIt_data();
    void showJsonAsQtWritesIt();

private:
    // One scratch folder lives for the whole test run. Copies from earlier slots stay in it, so
    // setFields and setRefusesBeforeSaving inspect a listing that already holds those copies.
    QTemporaryDir m_dir;
    QString copyOf(const QString &name)
    {
        // The running counter keeps copies of the same sample apart. For example, a third call
        // made with "sample.pq3" gives "3-sample.pq3", and no later call can reuse that name.
        const QString path = m_dir.filePath(QStringLiteral("%1-%2").arg(++m_copies).arg(name));
        QFile::copy(sample(name), path);
        // The copy may keep the sample's read-only mode. Commands such as set need to write the
        // copy, so the owner write bit is added.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
        return path;
    }
    // Only ever increases, and it is shared by every slot that calls copyOf.
    int m_copies = 0;
};

void TestCli::initTestCase()
{
    // Every later slot writes into m_dir, so a folder that could not be made ends the run here.
    QVERIFY(m_dir.isValid());
    // The path of the program under test comes from the build. If it is missing, every command
    // would fail for a reason that has nothing to do with the behaviour being tested.
    QVERIFY(QFileInfo::exists(QStringLiteral(BREVIO_COMMAND)));
}

void TestCli::usage_data()
{
    // Each row gives the arguments, the exit status expected (2 for a usage error, 0 for help and
    // version), and a piece of text that must appear somewhere in the output.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");

    // With no arguments at all the command list is still printed, but the run counts as a usage
    // error.
    QTest::newRow("nothing") << QStringList() << 2 << "Commands:";
    QTest::newRow("help") << QStringList {"--help"} << 0 << "Commands:";
    QTest::newRow("unknown command") << QStringList {"frob"} << 2 << "unknown command 'frob'";
    QTest::newRow("show without a file") << QStringList {"show"} << 2 << "no file given";
    QTest::newRow("show --help") << QStringList {"show", "--help"} << 0 << "--json";
    QTest::newRow("set --help") << QStringList {"set", "--help"} << 0 << "--title <T>";
    QTest::newRow("check --help") << QStringList {"check", "--help"} << 0 << "--recursive";
    QTest::newRow("unknown option") << QStringList {"show", "--frob", "x"} << 2 << "brevio show: unknown option '--frob'";
    QTest::newRow("unknown short option") << QStringList {"show", "-x", "a"} << 2 << "brevio show: unknown option '-x'";
    // A name that starts with a dash is taken for an option, and the message tells the user to
    // write it as ./-dash.pq3.
    QTest::newRow("a name with a dash") << QStringList {"show", "-dash.pq3"} << 2
                                        << "unknown option '-dash.pq3' (a file whose name begins with a dash is given as ./-dash.pq3)";
    QTest::newRow("missing value") << QStringList {"rename", "--layout"} << 2 << "brevio rename: missing value after '--layout'";
    QTest::newRow("no --help-all") << QStringList {"rename", "--help-all"} << 2 << "unknown option '--help-all'";
    // --version accepts no further argument; anything after it is a usage error.
    QTest::newRow("version takes nothing") << QStringList {"--version", "extra"} << 2 << "unexpected argument 'extra'";
    // Only the "brevio 0." prefix is checked, so the rest of the version number may change freely.
    QTest::newRow("version") << QStringList {"--version"} << 0 << "brevio 0.";
    QTest::newRow("help of a command") << QStringList {"help", "set"} << 0 << "Usage: brevio set [options] FILE...";
    QTest::newRow("help of no command") << QStringList {"help", "frob"} << 2 << "unknown command 'frob'";
    QTest::newRow("runs takes one path") << QStringList {"runs", "a", "b"} << 2 << "unexpected argument 'b'";
    QTest::newRow("undo takes one path") << QStringList {"undo", "a", "b"} << 2 << "unexpected argument 'b'";
    // "-3" is taken as the value of --bpm, not as an option, and it is then refused because it is
    // not a whole number.
    QTest::newRow("set takes text") << QStringList {"set", "--bpm", "-3", "x.pq3"} << 2 << "whole number";
    QTest::newRow("set without a field") << QStringList {"set", "x.pq3"} << 2 << "no field to set";
    QTest::newRow("set with a bad number") << QStringList {"set", "--bpm", "many", "x.pq3"} << 2 << "whole number";
}

void TestCli::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, says);
    const Result result = brevio(arguments);
    QCOMPARE(result.status, status);
    // The expected text may appear on either stream, so stdout and stderr are searched together.
    // On a failure both are printed.
    QVERIFY2((result.out + result.err).contains(says), qPrintable(result.out + result.err));
}

void TestCli::showEveryFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("author");
    QTest::addColumn<int>("markers");

    // All five samples share genre, key, bpm and length. They differ only in title, author and
    // number of markers.
    QTest::newRow("PQ3") << "sample.pq3" << "PQ3" << "Sole di sera" << "Rossi" << 2;
    QTest::newRow("PQ4") << "sample.pq4" << "PQ4" << "Luna piena" << "Verdi" << 2;
    QTest::newRow("PQ5") << "sample.pq5" << "PQ5" << "Mare d'inverno" << "Gialli" << 2;
    QTest::newRow("MIDI") << "sample.mid" << "MIDI" << "Città vuota" << "Russo" << 2;
    // The MP3 sample has no markers, so its "markers" array is expected to be empty.
    QTest::newRow("MP3") << "sample.mp3" << "MP3" << "Notte è" << "Romano" << 0;
}

void TestCli::showEveryFormat()
{
    QFETCH(QString, name);
    QFETCH(QString, format);
    QFETCH(QString, title);
    QFETCH(QString, author);
    QFETCH(int, markers);

    const QJsonObject record = shown(sample(name));
    QCOMPARE(record.value(QStringLiteral("format")).toString(), format);
    QCOMPARE(record.value(QStringLiteral("title")).toString(), title);
    QCOMPARE(record.value(QStringLiteral("author")).toString(), author);
    QCOMPARE(record.value(QStringLiteral("genre")).toString(), QStringLiteral("Pop"));
    QCOMPARE(record.value(QStringLiteral("key")).toString(), QStringLiteral("C"));
    QCOMPARE(record.value(QStringLiteral("bpm")).toInt(), 120);
    QCOMPARE(record.value(QStringLiteral("length")).toInt(), 4);
    QCOMPARE(record.value(QStringLiteral("markers")).toArray().size(), markers);
    // "long_name" must be present for the PQ3, PQ4 and PQ5 records and absent for MIDI and MP3.
    QCOMPARE(record.contains(QStringLiteral("long_name")), format.startsWith(QLatin1String("PQ")));

    // The same file is shown again without --json to check the text form and confirm that a sound
    // file writes nothing to stderr.
    const Result text = brevio({QStringLiteral("show"), sample(name)});
    QCOMPARE(text.status, 0);
    // In the text form each field is indented by two spaces, with the label padded so the values
    // line up. A whole line is matched, up to and including its newline.
    QVERIFY(text.out.contains(QStringLiteral("  title:   ") + title + QLatin1Char('\n')));
    QVERIFY(text.out.contains(QStringLiteral("  format:  ") + format + QLatin1Char('\n')));
    QCOMPARE(text.err, QString());
}

// A file that does not import is named with its reason; the others are shown.
void TestCli::showDamaged()
{
    const QString cut = m_dir.filePath(QStringLiteral("cut.pq3"));
    // Writing the PQ3 sample minus its last three bytes gives a file whose body is cut short.
    QVERIFY(SongFiles::write(cut, SongFiles::read(sample(QStringLiteral("sample.pq3"))).chopped(3)));
    const Result result = brevio({QStringLiteral("show"), cut, sample(QStringLiteral("sample.mid"))});
    // One failed file makes the exit status 1, even though the MIDI file after it is still shown.
    QCOMPARE(result.status, 1);
    // The failure goes to stderr in the form "brevio show: PATH: REASON".
    QVERIFY2(result.err.startsWith(QStringLiteral("brevio show: ") + cut + QStringLiteral(": damaged song body")),
             qPrintable(result.err));
    QVERIFY(result.out.contains(QStringLiteral("Città vuota")));

    // In the JSON form the damaged file still gets a record, and the reason sits in its "error"
    // field. The exit status is again 1.
    const Result json = brevio({QStringLiteral("show"), QStringLiteral("--json"), cut});
    QCOMPARE(json.status, 1);
    const QJsonObject record = QJsonDocument::fromJson(json.out.toUtf8()).array().first().toObject();
    QVERIFY(record.value(QStringLiteral("error")).toString().contains(QLatin1String("damaged song body")));
}

void TestCli::setFields_data()
{
    QTest::addColumn<QString>("name");
    // Each row is named after the sample file, so a failure names the format.
    for (const QString &name : kSamples)
        QTest::newRow(qPrintable(name)) << name;
}

// The given fields change, every other field reads as before.
void TestCli::setFields()
{
    QFETCH(QString, name);
    // Works on a copy so that the sample stays as it was for the other slots.
    const QString path = copyOf(name);
    const QJsonObject before = shown(path);
    // Four fields are set in one call; the same call is made for every format.
    const Result result = brevio({QStringLiteral("set"), QStringLiteral("--title"), QStringLiteral("Nuovo titolo"),
                                  QStringLiteral("--artist"), QStringLiteral("Zoë"), QStringLiteral("--key"),
                                  QStringLiteral("F#-"), QStringLiteral("--bpm"), QStringLiteral("96"), path});
    QCOMPARE(result.status, 0);
    // A successful set prints exactly one "PATH: saved" line for the file.
    QCOMPARE(result.out, path + QStringLiteral(": saved\n"));
    QJsonObject after = shown(path);
    QCOMPARE(after.value(QStringLiteral("title")).toString(), QStringLiteral("Nuovo titolo"));
    QCOMPARE(after.value(QStringLiteral("artist")).toString(), QStringLiteral("Zoë"));
    QCOMPARE(after.value(QStringLiteral("key")).toString(), QStringLiteral("F#-"));
    QCOMPARE(after.value(QStringLiteral("bpm")).toInt(), 96);
    // The four changed keys are copied back from the earlier record, so that comparing whole
    // records then shows that no other field moved.
    for (const char *changed : {"title", "artist", "key", "bpm"})
        after.insert(QLatin1String(changed), before.value(QLatin1String(changed)));
    QCOMPARE(after, before);
    // Nothing ending in or containing ".tmp" is left in m_dir, hidden files included, after the
    // save.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")), QStringList());
}

void TestCli::setReportsWhatCannotBeHeld()
{
    const QString pq3 = copyOf(QStringLiteral("sample.pq3"));
    // At 54 ASCII characters, this title is longer than the 32 bytes the PQ3 title field takes.
    const QString long32 = QStringLiteral("Un titolo molto lungo che non entra nei trentadue byte");
    // A value that is cut short still gets saved, but the run exits with status 1 and says on
    // stderr what the song kept.
    Result result = brevio({QStringLiteral("set"), QStringLiteral("--title"), long32, pq3});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, pq3 + QStringLiteral(": saved\n"));
    QVERIFY2(result.err.contains(QStringLiteral("brevio set: ") + pq3
                                 + QStringLiteral(": title: a PQ3 song holds 'Un titolo molto lungo che non en'")),
             qPrintable(result.err));
    // The stored title is the first 32 characters, "Un titolo molto lungo che non en". The title
    // is all ASCII, so that is also 32 bytes.
    QCOMPARE(shown(pq3).value(QStringLiteral("title")).toString(), long32.left(32));

    // A key a MIDI stream has no code for is refused, and nothing of the
    // song is saved.
    const QString mid = copyOf(QStringLiteral("sample.mid"));
    // A key the MIDI format refuses comes together with a genre it would accept. The one refusal
    // blocks the whole save.
    result = brevio({QStringLiteral("set"), QStringLiteral("--key"), QStringLiteral("H"), QStringLiteral("--genre"),
                     QStringLiteral("Jazz"), mid});
    QCOMPARE(result.status, 1);
    // Nothing is reported as saved: stdout stays empty.
    QCOMPARE(result.out, QString());
    QVERIFY2(result.err.contains(QStringLiteral("key: 'H' is no key a MIDI song holds")), qPrintable(result.err));
    // Both key and genre still read as the sample's own, so the genre was not written on its own
    // either.
    QCOMPARE(shown(mid).value(QStringLiteral("key")).toString(), QStringLiteral("C"));
    QCOMPARE(shown(mid).value(QStringLiteral("genre")).toString(), QStringLiteral("Pop"));

    // A song that cannot be read is named, the others are saved.
    result = brevio({QStringLiteral("set"), QStringLiteral("--genre"), QStringLiteral("Rock"),
                     m_dir.filePath(QStringLiteral("missing.mid")), mid});
    QCOMPARE(result.status, 1);
    // stderr holds exactly one line, for the missing file and nothing else.
    QCOMPARE(result.err, QStringLiteral("brevio set: %1: no such file or folder\n").arg(m_dir.filePath(QStringLiteral("missing.mid"))));
    // The MIDI copy took the new genre even though the run as a whole failed.
    QCOMPARE(shown(mid).value(QStringLiteral("genre")).toString(), QStringLiteral("Rock"));
}

// A generated corpus: every sample whole, and damaged in the ways files get
// damaged. check names every damaged file and no sound one.
void TestCli::checkCorpus()
{
    QTemporaryDir corpus;
    QVERIFY(corpus.isValid());
    // A nested subfolder two levels down, which only a recursive check reaches.
    QDir(corpus.path()).mkpath(QStringLiteral("sub/deeper"));
    // Full paths of every file written as damaged. check's report has to name exactly this set.
    QSet<QString> damaged;
    TestData::Rng rng(17);
    int counter = 0;
    // Writes the next corpus file and counts it. For example, the third file, written deep with
    // suffix "pq3", becomes "sub/deeper/song3.pq3". When isDamaged is set, its full path goes into
    // damaged.
    const auto add = [&](const QString &suffix, const QByteArray &data, bool isDamaged, bool deep = false) {
        const QString name = QStringLiteral("%1song%2.%3").arg(deep ? QStringLiteral("sub/deeper/") : QString()).arg(++counter).arg(suffix);
        QVERIFY(SongFiles::write(corpus.filePath(name), data));
        if (isDamaged)
            damaged.insert(corpus.filePath(name));
    };
    for (const QString &name : kSamples) {
        const QByteArray whole = SongFiles::read(sample(name));
        const QString suffix = QFileInfo(name).suffix();
        // Each sample goes in whole twice, once at the top and once deep. Both copies must be
        // reported sound.
        add(suffix, whole, false);
        add(suffix, whole, false, true);
        const bool mp3 = suffix == QLatin1String("mp3");
        // Cut short: anywhere for a container or MIDI file; within the tag
        // for an MP3, whose audio we do not read.
        const int tagEnd = mp3 ? 10 + ((whole.at(6) << 21) | (whole.at(7) << 14) | (whole.at(8) << 7) | whole.at(9)) : 0;
        // Six cuts per sample. Odd k puts the cut copy in the deep folder, so three of the six are
        // found only with --recursive.
        for (int k = 0; k < 6; ++k) {
            const int limit = mp3 ? tagEnd - 1 : int(whole.size()) - 1;
            // The cut point is 4 plus the random draw, so at least the first four bytes survive.
            // The draw is bounded by limit - 4, and limit is one short of the tag end or the file
            // end.
            const int cut = 4 + int(rng.below(quint32(limit - 4)));
            add(suffix, whole.left(cut), true, k % 2 == 1);
        }
        // An MP3 has no leading format mark to spoil, so only the other formats get this copy.
        if (!mp3) {
            QByteArray magic = whole;
            // The first four bytes are overwritten with "RIFF". The rest of the file is the same
            // as the sound copy.
            magic.replace(0, 4, "RIFF");
            add(suffix, magic, true);
        }
    }
    // Lying lengths: a container whose stream claims more, and less, than it
    // holds; a MIDI track claiming more, and less.
    const QByteArray pq3 = SongFiles::read(sample(QStringLiteral("sample.pq3")));
    QByteArray more = pq3;
    // The byte at 512 is raised by 40 and wraps around through quint8 and char. This gives the
    // container that claims more than it holds.
    more[512] = char(quint8(more.at(512)) + 40);
    add(QStringLiteral("pq3"), more, true);
    QByteArray less = pq3;
    // The same byte lowered by 20 gives the container that claims less.
    less[512] = char(quint8(less.at(512)) - 20);
    add(QStringLiteral("pq3"), less, true);
    const QByteArray mid = SongFiles::read(sample(QStringLiteral("sample.mid")));
    // Offset of the first "MTrk" chunk id in the MIDI sample.
    const int track = int(mid.indexOf("MTrk"));
    QByteArray longer = mid;
    // In a standard MIDI file a four-byte big-endian length follows the "MTrk" id, so track + 7 is
    // its lowest byte. Adding 9 makes the track claim more bytes than it has.
    longer[track + 7] = char(quint8(longer.at(track + 7)) + 9);
    add(QStringLiteral("mid"), longer, true);
    QByteArray shorter = mid;
    // Subtracting 5 from the same byte makes the track claim fewer bytes than it has.
    shorter[track + 7] = char(quint8(shorter.at(track + 7)) - 5);
    add(QStringLiteral("mid"), shorter, true);
    // An ID3 header followed by only twenty bytes of filler, written as damaged.
    add(QStringLiteral("mp3"), QByteArray("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10) + QByteArray(20, 'x'), true);
    // A frame that declares more than its tag holds: read leniently by show,
    // damaged for check.
    QByteArray lying("ID3\x03\0\0\0\0\0\x1e", 10);
    lying += QByteArray("TPE1\0\0\x13\x88\0\0\0Rossi", 16);
    // The tag is padded with zero bytes up to 40 bytes in all, and the audio bytes follow right
    // after it.
    lying += QByteArray(40 - lying.size(), '\0');
    add(QStringLiteral("mp3"), lying + QByteArray::fromHex("fffb9064") + QByteArray(413, '\0'), true);
    // Not songs of ours at all, named as if they were.
    add(QStringLiteral("kar"), QByteArray("plain text, not a song"), true);

    const Result result = brevio({QStringLiteral("check"), QStringLiteral("--recursive"), QStringLiteral("--json"), corpus.path()});
    // The corpus holds damaged files, so the exit status is 1.
    QCOMPARE(result.status, 1);
    const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
    QSet<QString> found;
    // Collects every path the report calls damaged, and checks that each of them carries a
    // non-empty reason.
    for (const QJsonValue &value : report.value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = value.toObject();
        if (file.value(QStringLiteral("status")).toString() == QLatin1String("damaged")) {
            found.insert(file.value(QStringLiteral("path")).toString());
            QVERIFY(!file.value(QStringLiteral("reason")).toString().isEmpty());
        }
    }
    // The two list differences below give the damaged files check did not name, and the files it
    // named that are sound. Both have to be empty.
    QStringList missed = QStringList(damaged.cbegin(), damaged.cend());
    QStringList wrong = QStringList(found.cbegin(), found.cend());
    for (const QString &path : found)
        missed.removeAll(path);
    for (const QString &path : damaged)
        wrong.removeAll(path);
    QVERIFY2(missed.isEmpty() && wrong.isEmpty(),
             qPrintable(QStringLiteral("missed: %1; called damaged: %2").arg(missed.join(QLatin1Char(' ')), wrong.join(QLatin1Char(' ')))));
    // Every file written is checked. With four formats at 9 files each, the MP3 at 8, and 7 extra
    // files, counter is 51.
    QCOMPARE(report.value(QStringLiteral("checked")).toInt(), counter);
    QCOMPARE(report.value(QStringLiteral("damaged")).toInt(), damaged.size());

    // That leaves the ten whole copies, two per sample, as the sound files. damaged holds the
    // other 41.
    QCOMPARE(report.value(QStringLiteral("sound")).toInt(), counter - damaged.size());
    QCOMPARE(report.value(QStringLiteral("unreadable")).toInt(), 0);

    // The text form: a line per file and the summary.
    const Result text = brevio({QStringLiteral("check"), QStringLiteral("-r"), corpus.path()});
    QCOMPARE(text.status, 1);
    // The last line of the text form is the summary, and each line before it is one file.
    QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.takeLast(), QStringLiteral("%1 files checked: %2 sound, %3 damaged, 0 unreadable")
                                   .arg(counter)
                                   .arg(counter - damaged.size())
                                   .arg(damaged.size()));
    QCOMPARE(lines.size(), counter);
    // Damaged lines contain ": damaged: " followed by the reason; their count has to match the set
    // built above.
    QCOMPARE(lines.filter(QStringLiteral(": damaged: ")).size(), damaged.size());
    QCOMPARE(text.err, QString());

    // Without --recursive the subfolders are left out; the sound samples pass.
    const Result flat = brevio({QStringLiteral("check"), QStringLiteral(TESTS_DATA_DIR "/songs")});
    QCOMPARE(flat.status, 0);
    QVERIFY2(flat.out.endsWith(QStringLiteral("\n5 files checked: 5 sound, 0 damaged, 0 unreadable\n")), qPrintable(flat.out));
}


namespace {

// Collects capture group 1 of each match, drops repeats and sorts the result, so lists from the
// help text and from the manual can be compared directly.
QStringList optionsIn(const QString &text, const QRegularExpression &pattern)
{
    QStringList options;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QString option = it.next().captured(1);
        if (!options.contains(option))
            options.append(option);
    }
    options.sort();
    return options;
}

QString docsFile(const QString &name)
{
    QFile file(QStringLiteral(TESTS_DATA_DIR "/../../docs/") + name);
    // An unreadable file gives an empty string. helpAgreesWithDocs checks that the manual is not
    // empty.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Summarises a file by mode, size, inode, link count, mtime down to the nanosecond and a SHA-256
// of its bytes. Equal stamps before and after a command show the file was neither rewritten nor
// replaced by another file under the same name.
QString stamp(const QString &path)
{
    struct stat info;
    // lstat describes a link itself rather than its target. A path that does not exist stamps as
    // "missing".
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("missing");
    // The mode is printed in octal, for example 100644 for a regular file with mode 0644.
    return QStringLiteral("mode %1 size %2 inode %3 links %4 mtime %5.%6 sha %7")
        .arg(info.st_mode, 0, 8)
        .arg(qint64(info.st_size))
        .arg(quint64(info.st_ino))
        .arg(quint64(info.st_nlink))
        .arg(qint64(info.st_mtim.tv_sec))
        .arg(qint64(info.st_mtim.tv_nsec))
        .arg(QString::fromLatin1(QCryptographicHash::hash(SongFiles::read(path), QCryptographicHash::Sha256).toHex()));
}

QStringList listing(const QString &folder)
{
    // Hidden and system entries are included, so a leftover temporary file or a FIFO shows up in
    // the comparison; "." and ".." are left out.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QProcessEnvironment stateIn(const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points XDG_STATE_HOME at the given folder for the child process. What rename leaves for
    // runs, undo and recover then lives in the test's own temporary folder, and the test starts
    // with no runs recorded.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder);
    return environment;
}

} // namespace

void TestCli::hostileTexts_data()
{
    QTest::addColumn<QString>("text");
    // Each row is a text that would act on a terminal if it were printed raw. The row name says
    // what it would do.
    QTest::newRow("OSC retitles the terminal") << QStringLiteral("\x1b]0;pwned\x07");
    QTest::newRow("CSI clears it") << QStringLiteral("\x1b[2J");
    QTest::newRow("C1 CSI") << QStringLiteral("\u009b2J");
    QTest::newRow("direction override") << QStringLiteral("\u202egnp.exe");
    QTest::newRow("direction isolate") << QStringLiteral("a\u2066b\u2069c");
    QTest::newRow("newline") << QStringLiteral("a\nb");
    QTest::newRow("carriage return") << QStringLiteral("a\rb");
    QTest::newRow("DEL and backspace") << QStringLiteral("a\x7f\bb");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b");
}

// Titles, authors and names that would drive a terminal, through every
// command: text output shows them escaped, JSON keeps them exact.
void TestCli::hostileTexts()
{
    QFETCH(QString, text);
    QTemporaryDir root;
    QTemporaryDir state;
    // The text is also a folder name and part of the file names, so paths in every message carry
    // it too.
    const QString folder = root.filePath(text);
    QVERIFY(QDir().mkpath(folder));
    const QString pq3 = folder + QLatin1Char('/') + text + QStringLiteral(".pq3");
    // The PQ3 is built from a bare header made with the text, followed by a short body.
    QVERIFY(SongFiles::write(pq3, SongFiles::header(text, text) + "body"));
    const QString mp3 = folder + QLatin1Char('/') + text + QStringLiteral(".mp3");
    QVERIFY(QFile::copy(sample(QStringLiteral("sample.mp3")), mp3));
    // The MP3 is copied from the sample and made writable, so that the first set below can store
    // the text in its tags.
    QFile::setPermissions(mp3, QFile::permissions(mp3) | QFileDevice::WriteOwner);

    // JSON first, while the names are as made.
    const Result plan = runBrevio({QStringLiteral("rename"), QStringLiteral("--dry-run"), QStringLiteral("--json"), folder},
                                  stateIn(state.path()));
    // The raw bytes are parsed, so the JSON is read exactly as written, with no decoding step in
    // between.
    const QJsonArray planned = QJsonDocument::fromJson(plan.outBytes).array();
    // Only the PQ3 is planned, because rename takes container formats by default and leaves MP3
    // files alone.
    QCOMPARE(planned.size(), 1);
    // The planned path comes back exactly as made, control characters included.
    QCOMPARE(planned.first().toObject().value(QStringLiteral("path")).toString(), pq3);
    QCOMPARE(planned.first().toObject().value(QStringLiteral("status")).toString(), QStringLiteral("planned"));

    // The order matters: set writes the texts into the MP3 before it is shown, the dry runs come
    // before the real rename, and undo follows the rename so that it has a run to undo.
    const QList<QStringList> commands {
        {QStringLiteral("set"), QStringLiteral("--title"), text, QStringLiteral("--artist"), text, mp3},
        {QStringLiteral("show"), mp3},
        {QStringLiteral("show"), folder},
        {QStringLiteral("show"), pq3 + QStringLiteral(".missing")},
        {QStringLiteral("check"), folder},
        {QStringLiteral("check"), QStringLiteral("-r"), root.path()},
        {QStringLiteral("set"), QStringLiteral("--bpm"), QStringLiteral("99999"), pq3},
        {QStringLiteral("rename"), QStringLiteral("--dry-run"), folder},
        {QStringLiteral("rename"), pq3 + QStringLiteral(".missing")},
        {QStringLiteral("rename"), folder},
        {QStringLiteral("runs"), folder},
        {QStringLiteral("undo"), QStringLiteral("--dry-run"), folder},
        {QStringLiteral("undo"), folder},
        {QStringLiteral("runs"), QStringLiteral("--json"), folder},
    };
    for (const QStringList &arguments : commands) {
        const Result result = runBrevio(arguments, stateIn(state.path()));
        // Each command may succeed or fail on a file, but none may end in a usage error or any
        // other status.
        QVERIFY2(result.status >= 0 && result.status <= 1, qPrintable(arguments.first()));
        // JSON keeps texts exact (as JSON escapes them): only text is checked.
        const bool json = arguments.contains(QStringLiteral("--json"));
        // Text output has to be free of anything SafeText flags. JSON stdout is exempt because
        // JSON escapes these characters itself, but stderr is always checked.
        const QString problem = (json ? QString() : SafeText::problemIn(result.outBytes)) + SafeText::problemIn(result.errBytes);
        QVERIFY2(problem.isEmpty(), qPrintable(arguments.first() + QStringLiteral(": ") + problem));
    }
    // Usage errors repeat what was typed, escaped too.
    for (const QStringList &arguments : QList<QStringList> {{QStringLiteral("show"), QStringLiteral("--x") + text, mp3},
                                                             {text},
                                                             {QStringLiteral("help"), text},
                                                             {QStringLiteral("rename"), QStringLiteral("--layout"), text, folder},
                                                             {QStringLiteral("set"), QStringLiteral("--bpm"), text, mp3},
                                                             {QStringLiteral("runs"), folder, text}}) {
        const Result result = runBrevio(arguments, stateIn(state.path()));
        // Each one is a usage error, and its stderr still has to come out escaped.
        QCOMPARE(result.status, 2);
        QCOMPARE(SafeText::problemIn(result.errBytes), QString());
    }
    const QJsonObject record = shown(mp3);
    // The JSON form gives the tags back exactly as set, control characters and all.
    QCOMPARE(record.value(QStringLiteral("title")).toString(), text);
    QCOMPARE(record.value(QStringLiteral("artist")).toString(), text);
    QCOMPARE(record.value(QStringLiteral("path")).toString(), mp3);
    QVERIFY(QFileInfo::exists(pq3)); // the undo gave the name back
}

// A NUL in a stored text ends it: what follows never reaches an output.
void TestCli::nulEndsAText()
{
    // The text is "a", then a NUL, then "b" and an escape sequence: 8 bytes in all, with
    // everything after the NUL supposed to be dropped.
    const QByteArray name("a\0b\x1b[2J", 8);
    // Following the standard MIDI file layout: a zero delta time, the FF 03 track-name meta event,
    // a one-byte length (8), the name, and then notes.
    const QByteArray track = MidiFiles::hex("00FF03") + char(name.size()) + name + MidiFiles::notes();
    const QString path = m_dir.filePath(QStringLiteral("nul.mid"));
    QVERIFY(SongFiles::write(path, MidiFiles::smf(0, {track})));
    const Result text = brevio({QStringLiteral("show"), path});
    QCOMPARE(text.status, 0);
    QCOMPARE(SafeText::problemIn(text.outBytes), QString());
    // The text form shows only "a", and nothing after the NUL reaches the terminal.
    QVERIFY(text.out.contains(QStringLiteral("  title:   a\n")));
    // JSON also stops at the NUL.
    QCOMPARE(shown(path).value(QStringLiteral("title")).toString(), QStringLiteral("a"));
}

// Names in another encoding than UTF-8: escaped byte by byte in text,
// their bytes in JSON.
void TestCli::namesNotUtf8()
{
    QTemporaryDir root;
    QTemporaryDir state;
    // The bytes E9 and FF are not valid UTF-8, so this name cannot round-trip through a QString.
    const QByteArray name("caf\xe9 \xff.pq3");
    const QByteArray path = QFile::encodeName(root.path()) + '/' + name;
    // The file is created through its raw bytes with open(2), because a path made from a QString
    // would not produce these exact bytes. O_EXCL makes the test fail rather than reuse an
    // existing file.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    const QByteArray content = SongFiles::header(QStringLiteral("Sole"), QStringLiteral("Rossi")) + "body";
    QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fd);

    const Result json = runBrevio({QStringLiteral("rename"), QStringLiteral("--dry-run"), QStringLiteral("--json"), root.path()},
                                  stateIn(state.path()));
    const QJsonObject file = QJsonDocument::fromJson(json.outBytes).array().first().toObject();
    // A name that is not UTF-8 comes back base64-encoded in "path_bytes", and it decodes to the
    // exact bytes on disk.
    QCOMPARE(QByteArray::fromBase64(file.value(QStringLiteral("path_bytes")).toString().toLatin1()), path);
    // The new name is built from the tags and is valid UTF-8, so it is given as plain text and
    // needs no bytes field.
    QCOMPARE(file.value(QStringLiteral("new_path")).toString(), root.filePath(QStringLiteral("Rossi - Sole.pq3")));
    QVERIFY(!file.contains(QStringLiteral("new_path_bytes")));

    const Result text = runBrevio({QStringLiteral("rename"), QStringLiteral("--dry-run"), root.path()}, stateIn(state.path()));
    // In the text form each byte that is not UTF-8 is printed as \x followed by two hex digits, as
    // in caf\xe9.
    QVERIFY2(text.out.startsWith(root.path() + QStringLiteral("/caf\\xe9 \\xff.pq3 -> ")), qPrintable(text.out));
    QCOMPARE(SafeText::problemIn(text.outBytes), QString());

    // check calls the file unreadable because of its name, not damaged, and exits with status 1.
    const Result check = brevio({QStringLiteral("check"), QStringLiteral("--json"), root.path()});
    QCOMPARE(check.status, 1);
    const QJsonObject checked = QJsonDocument::fromJson(check.outBytes).object().value(QStringLiteral("files")).toArray().first().toObject();
    QCOMPARE(checked.value(QStringLiteral("status")).toString(), QStringLiteral("unreadable"));
    QCOMPARE(QByteArray::fromBase64(checked.value(QStringLiteral("path_bytes")).toString().toLatin1()), path);
    // The stderr line names the file in the same escaped form, followed by the reason.
    QVERIFY2(check.err.startsWith(QStringLiteral("brevio check: %1/caf\\xe9 \\xff.pq3: its name is not valid UTF-8").arg(root.path())),
             qPrintable(check.err));
    QCOMPARE(SafeText::problemIn(check.errBytes), QString());
    ::unlink(path.constData()); // Qt cannot remove a name it cannot decode
}

void TestCli::oneVoice_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // In these rows '@' stands for a missing file and '%' for an empty folder. oneVoice fills in
    // both before the run.
    const QString noSuch = QStringLiteral("@: no such file or folder\n");
    // rename prints its summary line even when the only path failed.
    QTest::newRow("rename, missing") << QStringList {"rename", "@"} << 1 << "0 renamed, 0 unchanged, 1 failed\n"
                                     << "brevio rename: " + noSuch;
    QTest::newRow("show, missing") << QStringList {"show", "@"} << 1 << "" << "brevio show: " + noSuch;
    QTest::newRow("check, missing") << QStringList {"check", "@"} << 1
                                    << "1 file checked: 0 sound, 0 damaged, 1 unreadable\n" << "brevio check: " + noSuch;
    QTest::newRow("set, missing") << QStringList {"set", "--genre", "Pop", "@"} << 1 << "" << "brevio set: " + noSuch;
    QTest::newRow("runs, missing") << QStringList {"runs", "@"} << 1 << "" << "brevio runs: " + noSuch;
    // undo's wording also mentions runs, since it accepts a run as well as a file or folder.
    QTest::newRow("undo, missing") << QStringList {"undo", "@"} << 1 << ""
                                   << "brevio undo: @: no such run, file or folder\n";
    // An empty folder is not an error: status 0, and a notice on stdout.
    QTest::newRow("show, no songs") << QStringList {"show", "%"} << 0 << "no songs found\n" << "";
    QTest::newRow("check, no songs") << QStringList {"check", "%"} << 0 << "no songs found\n" << "";
    QTest::newRow("dupes, no songs") << QStringList {"dupes", "%"} << 0 << "no songs found\n" << "";
    // dupes prints its summary with the unreadable count, and the missing path goes to stderr.
    QTest::newRow("dupes, missing") << QStringList {"dupes", "@"} << 1 << "0 songs read: 0 groups of the same music, 0 songs in them; 1 unreadable\n"
                                    << "brevio dupes: " + noSuch;
    QTest::newRow("recover, no such run") << QStringList {"recover", "--restore", "20261213T000000.000-1"} << 1 << ""
                                          << "brevio recover: 20261213T000000.000-1: no such run\n";
    QTest::newRow("rename, no songs") << QStringList {"rename", "%"} << 0
                                      << "%: no PQ3, PQ4 or PQ5 songs to rename\n0 renamed, 0 unchanged, 0 failed\n" << "";
    QTest::newRow("undo, no runs") << QStringList {"undo", "%"} << 0 << "nothing to undo: no rename run in %\n" << "";
    // runs given no path relies on the fresh state folder holding no runs.
    QTest::newRow("runs, none") << QStringList {"runs"} << 0 << "no rename runs\n" << "";
    QTest::newRow("recover, nothing") << QStringList {"recover", "--complete"} << 0
                                      << "nothing to settle: no run was interrupted\n" << "";
    QTest::newRow("set, a folder") << QStringList {"set", "--genre", "Pop", "%"} << 1 << ""
                                   << "brevio set: %: a folder, not a song file\n";
    // Only the prefix of the message is given. The bytes that are not UTF-8 are sent through a
    // shell further down.
    QTest::newRow("set, not UTF-8 value") << QStringList {"set", "--title", "<not UTF-8>", "%"} << 2 << ""
                                          << "brevio set: --title is not UTF-8 text";
}

// Results on standard output, problems on standard error as
// "brevio COMMAND: PATH: REASON", one wording per cause.
void TestCli::oneVoice()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir root;
    QTemporaryDir state;
    const QString missing = root.filePath(QStringLiteral("missing.pq3"));
    const QString empty = root.path();
    for (QString &argument : arguments) {
        // '@' is replaced first, then '%', in the arguments as well as in the expected output.
        argument.replace(QLatin1Char('@'), missing).replace(QLatin1Char('%'), empty);
    }
    out.replace(QLatin1Char('@'), missing).replace(QLatin1Char('%'), empty);
    err.replace(QLatin1Char('@'), missing).replace(QLatin1Char('%'), empty);
    if (arguments.contains(QStringLiteral("<not UTF-8>"))) {
        // Bytes that are not UTF-8 cannot pass through QProcess: a shell does it.
        QProcess shell;
        shell.setProcessEnvironment(stateIn(state.path()));
        // Inside sh, $0 is the program and $1 the empty folder. printf turns the octal escapes
        // \377 and \376 into the bytes FF and FE, which QProcess could not pass as an argument.
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" set --title \"$(printf 'ab\\377\\376cd')\" \"$1\""),
                                           QStringLiteral(BREVIO_COMMAND), empty});
        // The run is allowed up to 60 seconds before the test fails.
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitCode(), status);
        const QByteArray said = shell.readAllStandardError();
        // The message starts with the expected prefix; the rest holds the escaped value.
        QVERIFY2(said.startsWith(err.toUtf8()), said.constData());
        QCOMPARE(SafeText::problemIn(said), QString());
        // The two stray bytes come back as \xff\xfe between "ab" and "cd".
        QVERIFY2(said.contains("ab\\xff\\xfecd"), said.constData());
        return;
    }
    const Result result = runBrevio(arguments, stateIn(state.path()));
    QCOMPARE(result.status, status);
    // In all the other rows stdout and stderr have to match exactly, newlines included.
    QCOMPARE(result.out, out);
    QCOMPARE(result.err, err);
}

// Paths print as the user gave them: relative stays relative.
void TestCli::pathsAsGiven()
{
    QTemporaryDir root;
    QTemporaryDir state;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("songs")));
    QVERIFY(SongFiles::writeSong(QDir(root.filePath(QStringLiteral("songs"))), QStringLiteral("a.pq3"),
                                 QStringLiteral("Sole"), QStringLiteral("Rossi")));
    QVERIFY(SongFiles::writeSong(QDir(root.path()), QStringLiteral("b.pq3"), QStringLiteral("Luna"), QStringLiteral("Verdi")));
    // The third argument to runBrevio is root.path(), and the relative paths below are taken
    // against that folder.
    const auto run = [&](const QStringList &arguments) { return runBrevio(arguments, stateIn(state.path()), root.path()); };

    // Only the first output line is compared; the line after it is the summary.
    QCOMPARE(run({QStringLiteral("rename"), QStringLiteral("--dry-run"), QStringLiteral("b.pq3")}).out.section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("b.pq3 -> Verdi - Luna.pq3"));
    QCOMPARE(run({QStringLiteral("rename"), QStringLiteral("--dry-run"), QStringLiteral("songs")}).out.section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("songs/a.pq3 -> songs/Rossi - Sole.pq3"));
    // A trailing slash on the folder does not double the slash: the file prints as ./songs/a.pq3.
    QCOMPARE(run({QStringLiteral("rename"), QStringLiteral("--dry-run"), QStringLiteral("./songs/")}).out.section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("./songs/a.pq3 -> ./songs/Rossi - Sole.pq3"));
    // With -r and "." every path keeps the "./" prefix. b.pq3 at the top comes before the file in
    // songs.
    QCOMPARE(run({QStringLiteral("rename"), QStringLiteral("--dry-run"), QStringLiteral("-r"), QStringLiteral(".")}).out,
             QStringLiteral("./b.pq3 -> ./Verdi - Luna.pq3\n./songs/a.pq3 -> ./songs/Rossi - Sole.pq3\n"
                            "2 to rename, 0 unchanged, 0 failed\n"));
    QVERIFY(run({QStringLiteral("check"), QStringLiteral("songs")}).out.startsWith(QStringLiteral("songs/a.pq3: ")));
    QCOMPARE(run({QStringLiteral("show"), QStringLiteral("songs/x.pq3")}).err,
             QStringLiteral("brevio show: songs/x.pq3: no such file or folder\n"));
    // A real rename, so that the undo below has a run to take back.
    QCOMPARE(run({QStringLiteral("rename"), QStringLiteral("songs")}).out,
             QStringLiteral("songs/a.pq3 -> songs/Rossi - Sole.pq3\n1 renamed, 0 unchanged, 0 failed\n"));
    const Result undone = run({QStringLiteral("undo"), QStringLiteral("songs")});
    // undo prints the reversed rename first, then a line starting with "run ".
    QVERIFY2(undone.out.startsWith(QStringLiteral("songs/Rossi - Sole.pq3 -> songs/a.pq3\nrun ")), qPrintable(undone.out));
}

// check sorts files into sound, damaged and unreadable; what cannot be read
// at all is never called damaged.
void TestCli::checkSortsUnreadable()
{
    QTemporaryDir root;
    const QString sound = root.filePath(QStringLiteral("sound.pq3"));
    QVERIFY(QFile::copy(sample(QStringLiteral("sample.pq3")), sound));
    const QString cut = root.filePath(QStringLiteral("cut.pq3"));
    // The first 300 bytes of the sample make a file that check must call damaged.
    QVERIFY(SongFiles::write(cut, SongFiles::read(sound).left(300)));
    const QString fifo = root.filePath(QStringLiteral("pipe.mid"));
    // A FIFO under a song suffix. check has to call it unreadable without opening it for reading.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString missing = root.filePath(QStringLiteral("missing.kar"));

    const Result json = brevio({QStringLiteral("check"), QStringLiteral("--json"), root.path(), missing});
    QCOMPARE(json.status, 1);
    const QJsonObject report = QJsonDocument::fromJson(json.outBytes).object();
    QMap<QString, QString> status;
    // Statuses are keyed by bare file name, so the folder part of the path plays no part in the
    // comparison.
    for (const QJsonValue &value : report.value(QStringLiteral("files")).toArray())
        status.insert(QFileInfo(value.toObject().value(QStringLiteral("path")).toString()).fileName(),
                      value.toObject().value(QStringLiteral("status")).toString());
    QCOMPARE(status.value(QStringLiteral("sound.pq3")), QStringLiteral("sound"));
    QCOMPARE(status.value(QStringLiteral("cut.pq3")), QStringLiteral("damaged"));
    QCOMPARE(status.value(QStringLiteral("pipe.mid")), QStringLiteral("unreadable"));
    QCOMPARE(status.value(QStringLiteral("missing.kar")), QStringLiteral("unreadable"));
    QCOMPARE(report.value(QStringLiteral("sound")).toInt(), 1);
    QCOMPARE(report.value(QStringLiteral("damaged")).toInt(), 1);
    QCOMPARE(report.value(QStringLiteral("unreadable")).toInt(), 2);
    // Both unreadable files appear on stderr, in the order of the arguments: the folder's FIFO
    // first, then the missing file.
    QCOMPARE(json.err, QStringLiteral("brevio check: %1: not a regular file\nbrevio check: %2: no such file or folder\n")
                           .arg(fifo, missing));

    const Result text = brevio({QStringLiteral("check"), root.path(), missing});
    QVERIFY2(text.out.endsWith(QStringLiteral("4 files checked: 1 sound, 1 damaged, 2 unreadable\n")), qPrintable(text.out));
    // Unreadable files are reported only on stderr, so the FIFO's name never shows up on stdout.
    QVERIFY(!text.out.contains(QLatin1String("pipe.mid")));
}

void TestCli::setRefusesBeforeSaving_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");

    // Each row gives a sample, a value its format refuses, and the field name that starts the
    // reason.
    QTest::newRow("PQ3 tempo out of range") << "sample.pq3" << QStringList {"--bpm", "99999"} << "bpm: ";
    QTest::newRow("PQ4 tempo out of range") << "sample.pq4" << QStringList {"--bpm", "70000"} << "bpm: ";
    QTest::newRow("MP3 length out of range") << "sample.mp3" << QStringList {"--length", "2147484"} << "length: ";
    QTest::newRow("PQ5 key it has no code for") << "sample.pq5" << QStringList {"--key", "H#"} << "key: ";
    // A genre MIDI would accept comes before the refused key, and still nothing is saved.
    QTest::newRow("MIDI key it has no code for, with a sound field") << "sample.mid"
                                                                     << QStringList {"--genre", "Jazz", "--key", "Q"} << "key: ";
}

// A refused value saves nothing: the song, its mode and its folder are as
// they were.
void TestCli::setRefusesBeforeSaving()
{
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const QString path = copyOf(name);
    // Stamp and listing are taken before the run, so any write, temporary file or change of mode
    // shows up afterwards.
    const QString before = stamp(path);
    const QStringList folderBefore = listing(m_dir.path());
    const Result result = brevio(QStringList {QStringLiteral("set")} + arguments + QStringList {path});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QString());
    // The message names the copy and starts its reason with the refused field.
    QVERIFY2(result.err.startsWith(QStringLiteral("brevio set: %1: %2").arg(path, reason)), qPrintable(result.err));
    // Same mode, inode, mtime and content: the file was neither written nor replaced.
    QCOMPARE(stamp(path), before);
    // The folder gained no file, not even a temporary one.
    QCOMPARE(listing(m_dir.path()), folderBefore);
}

void TestCli::unreadableFolderGiven_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Each row is a command that reads a folder, with -r where it would recurse. The folder itself
    // is added in the test.
    QTest::newRow("check -r") << QStringList {"check", "-r"};
    QTest::newRow("check") << QStringList {"check"};
    QTest::newRow("dupes -r") << QStringList {"dupes", "-r"};
    QTest::newRow("show") << QStringList {"show"};
    QTest::newRow("rename -r") << QStringList {"rename", "-r", "--dry-run"};
}

// A folder given that cannot be read is named with the reason, never
// passed over, never a crash.
void TestCli::unreadableFolderGiven()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir root;
    QTemporaryDir state;
    const QString folder = root.filePath(QStringLiteral("closed"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(sample(QStringLiteral("sample.pq3")), folder + QStringLiteral("/a.pq3")));
    // No permission bits at all, so the folder cannot be listed or entered.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions()));
    QProcess process;
    process.setProcessEnvironment(stateIn(state.path()));
    QStringList command = arguments + QStringList {folder};
    // An effective uid of 0 reads any folder regardless of its mode.
    if (::geteuid() == 0) {
        // Root reads any folder: the command runs as nobody, who may not.
        QVERIFY(QFile::setPermissions(root.path(), QFile::permissions(root.path()) | QFileDevice::ExeOther));
        // setpriv switches to nobody and nogroup and drops the supplementary groups, then runs the
        // program with the same arguments.
        command = QStringList {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                               QStringLiteral(BREVIO_COMMAND)}
            + command;
        process.start(QStringLiteral("setpriv"), command);
    } else {
        process.start(QStringLiteral(BREVIO_COMMAND), command);
    }
    QVERIFY(process.waitForFinished(60000));
    // stderr is read before the permissions are restored.
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // The folder gets its owner permissions back before any QSKIP or failure, so that
    // QTemporaryDir can remove it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A failure of setpriv itself shows up in stderr, and the test is skipped rather than failed.
    if (err.contains(QLatin1String("setpriv")))
        QSKIP("setpriv cannot run the command as nobody here");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    // The folder is named together with the reason, and the exit status is 1 rather than a crash.
    QVERIFY2(err.contains(QStringLiteral("brevio %1: %2: cannot read the folder (permission denied)").arg(arguments.first(), folder)),
             qPrintable(err));
}

// Outcomes told as they happen: a value already there rewrites nothing; a
// FIFO or a dangling link under a song's name is reported; an undo's dry
// run foresees a name another file took; an MP3 whose frame overruns its
// tag keeps its name.
void TestCli::outcomesAsTheyHappen()
{
    QTemporaryDir root;
    QTemporaryDir state;
    const QDir dir(root.path());
    // The PQ3 lives in m_dir, not in root, so it is not part of the rename runs below.
    const QString pq3 = copyOf(QStringLiteral("sample.pq3"));
    const QString before = stamp(pq3);
    // The title given is the one the sample already has.
    Result result = brevio({QStringLiteral("set"), QStringLiteral("--title"), QStringLiteral("Sole di sera"), pq3});
    QCOMPARE(result.status, 0);
    // The value already there is reported as unchanged, with status 0.
    QCOMPARE(result.out, pq3 + QStringLiteral(": unchanged\n"));
    // The stamp is identical, so the file was not rewritten at all.
    QCOMPARE(stamp(pq3), before);

    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("f.pq3"))).constData(), 0644), 0);
    // The link points at a path that does not exist, which makes it dangling.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("d.pq3"))));
    // Both odd entries carry song names, and the dry run has to report each of them as not a
    // regular file, with exit status 1.
    result = runBrevio({QStringLiteral("rename"), QStringLiteral("--dry-run"), root.path()}, stateIn(state.path()));
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(dir.filePath(QStringLiteral("f.pq3")) + QStringLiteral(": not a regular file")), qPrintable(result.err));
    QVERIFY2(result.err.contains(dir.filePath(QStringLiteral("d.pq3")) + QStringLiteral(": not a regular file")), qPrintable(result.err));
    // Both entries are removed, so that the rename below sees only a.pq3.
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("f.pq3"))));
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("d.pq3"))));

    QVERIFY(QFile::copy(sample(QStringLiteral("sample.pq3")), dir.filePath(QStringLiteral("a.pq3"))));
    // A real rename of a.pq3 to a name made from its tags, recorded under the test's state folder.
    QCOMPARE(runBrevio({QStringLiteral("rename"), root.path()}, stateIn(state.path())).status, 0);
    // A new file now holds the old name, so undoing the rename would clash with it.
    QVERIFY(SongFiles::write(dir.filePath(QStringLiteral("a.pq3")), "another file"));
    result = runBrevio({QStringLiteral("undo"), QStringLiteral("--dry-run"), root.path()}, stateIn(state.path()));
    // The dry run already foresees the clash, and exits with status 1.
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains(QStringLiteral("another file took the name meanwhile")), qPrintable(result.err));
    // The real undo fails in the same way.
    QCOMPARE(runBrevio({QStringLiteral("undo"), root.path()}, stateIn(state.path())).status, 1);

    QByteArray lying("ID3\x03\0\0\0\0\0\x1e", 10);
    // A title frame whose declared size is larger than the 40-byte tag it sits in.
    lying += QByteArray("TIT2\0\0\x13\x88\0\0\0Sole", 15);
    lying += QByteArray(40 - lying.size(), '\0');
    QVERIFY(SongFiles::write(dir.filePath(QStringLiteral("p.mp3")), lying + QByteArray::fromHex("fffb9064") + QByteArray(413, '\0')));
    // Only MP3 files are renamed. The PQ3 now in the folder is left out.
    result = runBrevio({QStringLiteral("rename"), QStringLiteral("--kinds"), QStringLiteral("mp3"), root.path()}, stateIn(state.path()));
    QCOMPARE(result.status, 1);
    // The frame overrun counts as damage for rename, and the file is named on stderr.
    QVERIFY2(result.err.contains(QStringLiteral("p.mp3: its MIDI stream or ID3 tag is damaged")), qPrintable(result.err));
    // The MP3 keeps its name.
    QVERIFY(dir.exists(QStringLiteral("p.mp3")));
}

void TestCli::renameKinds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // The rows list the expected names sorted, and the test sorts again before comparing.
    QTest::addColumn<QStringList>("after"); // the folder's names, sorted

    // The folder: a.mp3 + a.CDG + a.lrc (an MP3+G song), b.kar (a MIDI
    // file), c.kar (an MP3 under a MIDI name), d.pq3 + d.cdg, x.cdg alone.
    QTest::newRow("containers by default")
        << QStringList {} << 0
        << QStringList {"Rossi - Sole di sera.cdg", "Rossi - Sole di sera.pq3", "a.CDG", "a.lrc", "a.mp3", "b.kar",
                        "c.kar", "x.cdg"};
    // With every kind, c.kar (an MP3 under a MIDI name) is refused, which makes the status 1. Its
    // companion-less name stays as it is.
    QTest::newRow("every kind, MP3s by their artist")
        << QStringList {"--kinds", "all"} << 1
        << QStringList {QStringLiteral("Colombo - Notte \u00e8.CDG"), QStringLiteral("Colombo - Notte \u00e8.lrc"),
                        QStringLiteral("Colombo - Notte \u00e8.mp3"), "Rossi - Sole di sera.cdg", "Rossi - Sole di sera.pq3",
                        QStringLiteral("Russo - Citt\u00e0 vuota.kar"), "c.kar", "x.cdg"};
    QTest::newRow("MP3s by their author")
        << QStringList {"--kinds", "mp3", "--author-from", "author"} << 0
        << QStringList {QStringLiteral("Romano - Notte \u00e8.CDG"), QStringLiteral("Romano - Notte \u00e8.lrc"),
                        QStringLiteral("Romano - Notte \u00e8.mp3"), "b.kar", "c.kar", "d.cdg", "d.pq3", "x.cdg"};
    // Kind names are accepted in any case ("KAR"). With companions turned off, the .CDG, .lrc and
    // .cdg files keep their names.
    QTest::newRow("every kind by its artist, no companions")
        << QStringList {"--kinds", "pq3,KAR,mp3", "--author-from", "artist", "--companions", "none"} << 1
        << QStringList {"Bianchi - Sole di sera.pq3", QStringLiteral("Colombo - Notte \u00e8.mp3"),
                        QStringLiteral("Ferrari - Citt\u00e0 vuota.kar"), "a.CDG", "a.lrc", "c.kar", "d.cdg", "x.cdg"};
    // Only .lrc companions move with the MP3; a.CDG stays behind.
    QTest::newRow("other companions")
        << QStringList {"--kinds", "mp3", "--companions", ".lrc"} << 0
        << QStringList {QStringLiteral("Colombo - Notte \u00e8.lrc"), QStringLiteral("Colombo - Notte \u00e8.mp3"), "a.CDG",
                        "b.kar", "c.kar", "d.cdg", "d.pq3", "x.cdg"};
    // Usage errors: an unknown kind, a song kind given as a companion, and an unknown author
    // field. Each must leave the folder untouched.
    QTest::newRow("unknown kind") << QStringList {"--kinds", "pq3,wav"} << 2 << QStringList();
    QTest::newRow("a song kind as companion") << QStringList {"--companions", "cdg,mp3"} << 2 << QStringList();
    QTest::newRow("unknown author field") << QStringList {"--author-from", "title"} << 2 << QStringList();
}

// Every kind the library reads, by its own tags, with its companions; a
// file whose bytes are not of its extension's kind is named and left
// alone; undo gives every name back.
void TestCli::renameKinds()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, after);
    QTemporaryDir root;
    QTemporaryDir state;
    const QDir dir(root.path());
    // Each pair is (sample, name in the folder). c.kar is the MP3 sample under a MIDI suffix.
    const QList<QPair<const char *, const char *>> files {{"sample.mp3", "a.mp3"}, {"sample.mid", "b.kar"},
                                                          {"sample.mp3", "c.kar"}, {"sample.pq3", "d.pq3"}};
    for (const auto &file : files)
        QVERIFY(QFile::copy(sample(QLatin1String(file.first)), dir.filePath(QLatin1String(file.second))));
    for (const char *name : {"a.CDG", "a.lrc", "d.cdg", "x.cdg"})
        QVERIFY(SongFiles::write(dir.filePath(QLatin1String(name)), QByteArray("companion ") + name));
    const QStringList before = listing(root.path());

    const Result result = runBrevio(QStringList {QStringLiteral("rename")} + arguments + QStringList {root.path()},
                                    stateIn(state.path()));
    QCOMPARE(result.status, status);
    if (status == 2) {
        // A usage error must not rename anything.
        QCOMPARE(listing(root.path()), before);
        return;
    }
    QStringList names = listing(root.path());
    names.sort();
    after.sort();
    QCOMPARE(names, after);
    // The c.kar message appears exactly when the row expects status 1.
    QVERIFY2(result.err.contains(QLatin1String("c.kar: its content is not of the kind")) == (status == 1),
             qPrintable(result.err));
    // Companions carry their own content under their new names.
    for (const QString &name : after) {
        // The only .CDG file is a.CDG's companion, so any .CDG name in the result must hold its
        // content.
        if (name.endsWith(QLatin1String(".CDG")))
            QCOMPARE(SongFiles::read(dir.filePath(name)), QByteArray("companion a.CDG"));
    }
    // Undo has to succeed and give back every original name, companions included.
    QCOMPARE(runBrevio({QStringLiteral("undo"), root.path()}, stateIn(state.path())).status, 0);
    QCOMPARE(listing(root.path()), before);
}

void TestCli::helpAgreesWithDocs_data()
{
    QTest::addColumn<QString>("command");
    // Every command that has help. Each row is named after its command.
    for (const char *command : {"rename", "runs", "undo", "recover", "show", "set", "check", "dupes", "catalog", "export",
                                "import"})
        QTest::newRow(command) << QString::fromLatin1(command);
}

// Every command's help names it, lists the options that work, and agrees
// with the manual page and docs/cli.md.
void TestCli::helpAgreesWithDocs()
{
    QFETCH(QString, command);
    const Result help = brevio({command, QStringLiteral("--help")});
    QCOMPARE(help.status, 0);
    // Each help text starts with the usage line of its command.
    QVERIFY2(help.out.startsWith(QStringLiteral("Usage: brevio %1 [options]").arg(command)), qPrintable(help.out));
    QVERIFY(!help.out.contains(QLatin1String("help-all")));
    // "brevio help COMMAND" prints exactly what "COMMAND --help" prints.
    QCOMPARE(brevio({QStringLiteral("help"), command}).out, help.out);
    // Matches option lines that are indented by two spaces, with an optional short form in front.
    // For example, "  -r, --recursive ..." yields "--recursive".
    QStringList options = optionsIn(help.out, QRegularExpression(QStringLiteral("(?m)^  (?:-\\w, )?(--[\\w-]+)")));
    // --help is left out, since the manual's synopsis is not expected to list it.
    options.removeAll(QStringLiteral("--help"));

    const QString manual = docsFile(QStringLiteral("brevio.1"));
    QVERIFY(!manual.isEmpty());
    // The synopsis line of this command, as in ".B brevio show" followed by a newline.
    const int synopsis = int(manual.indexOf(QStringLiteral(".B brevio ") + command + QLatin1Char('\n')));
    QVERIFY(synopsis >= 0);
    int end = int(manual.indexOf(QStringLiteral("\n.br"), synopsis));
    const int section = int(manual.indexOf(QStringLiteral("\n.SH"), synopsis));
    // The synopsis ends at the next ".br" or at the next ".SH", whichever comes first. If there is
    // no ".br", it ends at the ".SH".
    if (end < 0 || (section >= 0 && section < end))
        end = section;
    // roff writes a dash as \-, so the pattern matches "\-\-" followed by letters and escaped
    // dashes.
    const QRegularExpression manOption(QStringLiteral("\\\\-\\\\-([a-z][a-z\\\\-]*)"));
    QStringList inManual;
    for (const QString &option : optionsIn(manual.mid(synopsis, end - synopsis), manOption))
        inManual.append(QStringLiteral("--") + QString(option).remove(QLatin1Char('\\')));
    inManual.sort();
    // The manual's synopsis and the help text must list the same options.
    QCOMPARE(inManual, options);
    // From the OPTIONS heading to the end of the manual.
    const QString manualOptions = manual.mid(manual.indexOf(QStringLiteral("\n.SH OPTIONS")));
    for (const QString &option : std::as_const(options)) {
        // For example, "--dry-run" becomes "\-\-dry\-run", the way roff writes it.
        const QString roff = QString(option).replace(QLatin1Char('-'), QStringLiteral("\\-"));
        QVERIFY2(manualOptions.contains(roff), qPrintable(option + QStringLiteral(" is not under OPTIONS in brevio.1")));
    }

    const QString guide = docsFile(QStringLiteral("cli.md"));
    // The section of cli.md for this command runs from its "## " heading to the next "## "
    // heading, or to the end of the file.
    const int start = int(guide.indexOf(QStringLiteral("\n## ") + command + QLatin1Char('\n')));
    QVERIFY(start >= 0);
    const int next = int(guide.indexOf(QStringLiteral("\n## "), start + 1));
    const QString part = guide.mid(start, next < 0 ? -1 : next - start);
    for (const QString &option : std::as_const(options))
        QVERIFY2(part.contains(QLatin1Char('`') + option), qPrintable(option + QStringLiteral(" is not in docs/cli.md under ") + command));
}

// Makes the main function that runs every TestCli slot without a GUI application.
QTEST_GUILESS_MAIN(TestCli)
void TestCli::showJsonAsQtWritesIt_data()
{
    QTest::addColumn<QString>("text");
    QString controls;
    // Starts at 1: a NUL would end the text, as nulEndsAText shows.
    for (ushort u = 1; u < 0x20; ++u)
        controls += QChar(u);
    QTest::newRow("every control") << controls;
    QTest::newRow("quotes, backslashes, slashes") << QStringLiteral("a\"b\\c/d");
    QTest::newRow("DEL and C1") << QStringLiteral("a\u007f\u0080\u009f");
    QTest::newRow("accents and symbols") << QStringLiteral("Perché € ß");
    QTest::newRow("beyond the first plane") << QStringLiteral("\U0001F600 \U0001D11E");
    QTest::newRow("direction and separators") << QStringLiteral("\u202e\u2028\ufeff");
    QTest::newRow("plain") << QStringLiteral("Sole");
}

// show --json writes each record itself, on the cores: the output is the
// very text QJsonDocument writes for it, whatever the texts and names hold.
void TestCli::showJsonAsQtWritesIt()
{
    QFETCH(QString, text);
    QTemporaryDir root;
    const QDir dir(root.path());
    // a.pq3 carries the row's text in its header.
    QVERIFY(SongFiles::write(dir.filePath(QStringLiteral("a.pq3")), SongFiles::header(text, text) + "body"));
    QVERIFY(QFile::copy(sample(QStringLiteral("sample.pq3")), dir.filePath(QStringLiteral("b.pq3"))));
    QVERIFY(QFile::copy(sample(QStringLiteral("sample.mid")), dir.filePath(QStringLiteral("c.mid"))));
    QVERIFY(QFile::copy(sample(QStringLiteral("sample.mp3")), dir.filePath(QStringLiteral("d.mp3"))));
    // A PQ3 mark followed only by filler: this file does not import and gives the single error
    // record.
    QVERIFY(SongFiles::write(dir.filePath(QStringLiteral("e.pq3")), QByteArray("_PQ3") + QByteArray(20, 'x')));
    // A name that is not UTF-8 adds its bytes.
    const QByteArray bad = QFile::encodeName(root.path()) + "/f\xff.kar";
    const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    const QByteArray midi = SongFiles::read(sample(QStringLiteral("sample.mid")));
    QCOMPARE(::write(fd, midi.constData(), size_t(midi.size())), ssize_t(midi.size()));
    ::close(fd);
    // The MP3 copy is made writable so that the set below can store the row's text as its title.
    QFile(dir.filePath(QStringLiteral("d.mp3"))).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const Result set = brevio({QStringLiteral("set"), QStringLiteral("--title"), text, dir.filePath(QStringLiteral("d.mp3"))});
    // On a failure the test prints the set's stderr.
    QVERIFY2(set.status == 0, qPrintable(set.err));

    const Result result = brevio({QStringLiteral("show"), QStringLiteral("--json"), root.path()});
    // Only e.pq3 fails, and that alone makes the status 1.
    QCOMPARE(result.status, 1); // e.pq3
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(result.outBytes, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    // One record per file: a to e, plus the name that is not UTF-8.
    QCOMPARE(parsed.array().size(), 6);
    // Serializing the parsed document again with Indented has to give the very bytes brevio wrote.
    QCOMPARE(parsed.toJson(QJsonDocument::Indented), result.outBytes);
    // The records come in name order, so the fourth one is d.mp3.
    QCOMPARE(parsed.array().at(3).toObject().value(QStringLiteral("path")).toString(), dir.filePath(QStringLiteral("d.mp3")));
    QCOMPARE(parsed.array().at(3).toObject().value(QStringLiteral("title")).toString(), text);
}

#include "tst_cli.moc"
