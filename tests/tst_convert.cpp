// brevio export and import: containers to Standard MIDI Files and back,
// checked by outside programs (midicsv, fluidsynth, sox) as a player would.
#include "common/brevio.h"
#include "common/containers.h"
#include "common/midifiles.h"
#include "common/songfiles.h"
#include "common/tools.h"

#include "midi/rawmidifile.h"
#include "song/metasong.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Gives an empty array when the file cannot be opened, so a missing output compares unequal to
// real content instead of aborting the test.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates any earlier content and reports success only when every byte was written; a short
// write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// TESTS_DATA_DIR is a compile-time string literal, so it is joined to "/songs/" by literal
// concatenation before the name is appended.
QString sample(const QString &name)
{
    return QStringLiteral(TESTS_DATA_DIR "/songs/") + name;
}

// midicsv's reading of a file; empty when it fails.
QByteArray midicsv(const QString &path, QByteArray *errors = nullptr)
{
    // Standard error is handed back even when midicsv succeeds, which lets a caller demand a
    // listing with no warnings at all.
    const Tools::Result result = Tools::run(Tools::find("midicsv"), {path});
    if (errors)
        *errors = result.err;
    return result.status == 0 ? result.out : QByteArray();
}

// How long a song plays, from midicsv's listing: the last event's time
// through the song's tempo changes.
double playingSeconds(const QByteArray &csv)
{
    // midicsv's Header record carries the division in its sixth field; 480 stands only when no
    // Header line is seen.
    int division = 480;
    // The second value is the Tempo record's microseconds per quarter note divided by 1e6, i.e.
    // seconds per quarter note; it is divided by the division only when ticks are turned into time
    // below.
    QVector<QPair<qint64, double>> tempos; // tick, seconds per tick
    qint64 last = 0;
    for (const QByteArray &line : csv.split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        // Blank lines, including the one after the final newline, split into fewer than three
        // fields and are passed over.
        if (fields.size() < 3)
            continue;
        const QByteArray type = fields.at(2).trimmed();
        const qint64 tick = fields.at(1).trimmed().toLongLong();
        if (type == "Header")
            division = fields.at(5).trimmed().toInt();
        else if (type == "Tempo")
            tempos.append({tick, fields.at(3).trimmed().toDouble() / 1e6});
        // Every record's tick counts, End_track included, so the result runs to the last event of
        // any track.
        last = qMax(last, tick);
    }
    // Tempo records come track by track in midicsv's listing, so they are put in tick order before
    // the time is summed.
    std::sort(tempos.begin(), tempos.end());
    double seconds = 0;
    qint64 at = 0;
    // Half a second per quarter note (120 beats a minute) holds until the first tempo record; with
    // no records at all the whole song is timed at it.
    double perQuarter = 0.5;
    // Each span from the previous change up to this one is timed at the tempo in force over it.
    // Example: division 480, tempos (0, 0.5) and (960, 0.25), last tick 1920: the loop adds 0 and
    // then 960/480 × 0.5 = 1.0 s, and the return adds 960/480 × 0.25 = 0.5 s, giving 1.5 s.
    for (const auto &tempo : tempos) {
        seconds += double(tempo.first - at) / division * perQuarter;
        at = tempo.first;
        perQuarter = tempo.second;
    }
    return seconds + double(last - at) / division * perQuarter;
}

// A fixed system path; initTestCase skips the whole test when nothing is there, since
// playerRendersExports renders with it.
QString soundFont()
{
    return QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2");
}

} // namespace

// Each slot takes its own folder from m_folders, so files written by one row never meet those of
// another.
class TestConvert : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void containerRoundTrip_data();
    void containerRoundTrip();
    void midiRoundTrip_data();
    void midiRoundTrip();
    void playerRendersExports();
    void refusals_data();
    void refusals();
    void neverWritesOver_data();
    void neverWritesOver();
    void forceReplacesSafely();
    void fileAppearingBeforeTheSave();
    void folders();

private:
    // Hands out a new folder on each call to next(); its validity is checked once in initTestCase
    // before any slot runs.
    SongFiles::FreshFolders m_folders;
    QString freshFolder() { return m_folders.next(); }
};

// A missing tool or sound font turns the run into a skip rather than a string of failures, since
// the checks below depend on all of them.
void TestConvert::initTestCase()
{
    QVERIFY(m_folders.isValid());
    for (const char *tool : {"midicsv", "fluidsynth", "sox"}) {
        if (Tools::find(tool).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (bash scripts/deps.sh test)").arg(QLatin1String(tool))));
    }
    if (!QFileInfo::exists(soundFont()))
        QSKIP("the General MIDI sound font is not installed (fluid-soundfont-gm: bash scripts/deps.sh test)");
}

void TestConvert::containerRoundTrip_data()
{
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("kind");

    // name + 7 points past "sample.", so each row's kind is the extension: "pq3", "pq4" or "pq5".
    for (const char *name : {"sample.pq3", "sample.pq4", "sample.pq5"})
        QTest::newRow(name) << readFile(sample(QLatin1String(name))) << QString::fromLatin1(name + 7);
    // Generated songs of each kind, some with tags in the stream already
    // (kept as they are) and texts that fill the header's fields.
    const char *const magics[] = {"_PQ3", "_PQ4", "_PQ5"};
    // Nine songs cycle through the three magics by i % 3; rows with i % 4 == 3 (i = 3 and 7) put a
    // title meta event and a song tag in the stream head, and the header tempo is 100 + i.
    // Example: i = 3 gives a PQ3 song titled "Nel blu" by "Modugno", with no artist (3 % 3 is 0)
    // and genre "Pop" (3 % 2 is 1).
    for (int i = 0; i < 9; ++i) {
        const char *magic = magics[i % 3];
        const QByteArray head = i % 4 == 3 ? MidiFiles::meta(0x03, "Nel blu") + MidiFiles::songTag(3, "Modugno")
                                           : QByteArray();
        const QString title = i % 4 == 3 ? QStringLiteral("Nel blu") : QStringLiteral("Canzone %1 è così").arg(i);
        const QByteArray song = Containers::make(magic, MidiFiles::playable(quint64(i + 1), 5 + i, i % 2, i % 2, head),
                                                 title, i % 4 == 3 ? QStringLiteral("Modugno") : QStringLiteral("Autore Ù%1").arg(i),
                                                 i % 3 ? QStringLiteral("Interprete %1").arg(i) : QString(),
                                                 i % 2 ? QStringLiteral("Pop") : QString(), 100 + i);
        // magic + 1 drops the leading underscore, so "_PQ4" at i = 1 names the row "generated 1
        // PQ4" and gives the kind "pq4".
        QTest::newRow(qPrintable(QStringLiteral("generated %1 %2").arg(i).arg(QLatin1String(magic + 1))))
            << song << QString::fromLatin1(magic + 1).toLower();
    }
}

// import(export(song)) is the song: the same MIDI stream, the same header
// texts; exporting again gives the same file.
void TestConvert::containerRoundTrip()
{
    QFETCH(QByteArray, container);
    QFETCH(QString, kind);
    QVERIFY(!container.isEmpty());
    const QString folder = freshFolder();
    const QString song = folder + QStringLiteral("/song.") + kind;
    QVERIFY(writeFile(song, container));

    const CommandResult exported = runBrevio({QStringLiteral("export"), song});
    QCOMPARE(exported.status, 0);
    // With no -o, export writes beside the song; exactly one of song.mid and song.kar must appear,
    // whichever the song calls for.
    const QStringList made = QDir(folder).entryList({QStringLiteral("song.mid"), QStringLiteral("song.kar")});
    QCOMPARE(made.size(), 1);
    const QString midi = folder + QLatin1Char('/') + made.first();
    QByteArray errors;
    // midicsv's error text becomes the failure message when it cannot read the exported file.
    QVERIFY2(!midicsv(midi, &errors).isEmpty(), errors.constData());

    const QString back = folder + QStringLiteral("/back.") + kind;
    const CommandResult imported = runBrevio({QStringLiteral("import"), QStringLiteral("--to"), kind, midi, QStringLiteral("-o"), back});
    QVERIFY2(imported.status == 0, qPrintable(imported.err));
    // Both sides are parsed by Containers::load, so the comparison is field by field rather than
    // of raw container bytes.
    const PqxFile before = Containers::load(container);
    const PqxFile after = Containers::load(readFile(back));
    QCOMPARE(after.header.fileType(), before.header.fileType());
    // The MIDI stream must come back byte for byte, including any tags already in its head.
    QCOMPARE(after.midiStream, before.midiStream);
    QCOMPARE(after.pq4Extra, before.pq4Extra);
    QCOMPARE(after.header.title(), before.header.title());
    QCOMPARE(after.header.author(), before.header.author());
    QCOMPARE(after.header.artist(), before.header.artist());
    QCOMPARE(after.header.genre(), before.header.genre());
    QCOMPARE(after.header.tempo(), before.header.tempo());

    // Exporting the re-imported container must give the very bytes of the first export, so export
    // depends only on what import kept.
    const QString again = folder + QStringLiteral("/again.mid");
    QCOMPARE(runBrevio({QStringLiteral("export"), back, QStringLiteral("-o"), again}).status, 0);
    QCOMPARE(readFile(again), readFile(midi));
}

void TestConvert::midiRoundTrip_data()
{
    QTest::addColumn<QByteArray>("midi");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("bpm");

    // The sample's title and tempo are given literally; the other rows pass -1 so the tempo is
    // taken from the stream itself.
    QTest::newRow("sample") << readFile(sample(QStringLiteral("sample.mid"))) << "pq4" << QString::fromUtf8("Città vuota") << 120;
    // One title meta event and three song tags, shared by the two "tags at the head" rows.
    const QByteArray tags = MidiFiles::meta(0x03, "Volare") + MidiFiles::songTag(3, "Modugno")
        + MidiFiles::songTag(2, "Modugno") + MidiFiles::songTag(1, "Pop");
    QTest::newRow("tags at the head, format 0") << MidiFiles::playable(11, 8, false, 0, tags) << "pq3" << "Volare" << -1;
    QTest::newRow("tags at the head, format 1, lyrics") << MidiFiles::playable(12, 8, true, 1, tags) << "pq5" << "Volare" << -1;
    // Kept in the stream where an export would not put them back as they were.
    QTest::newRow("tags in another order") << MidiFiles::playable(13, 6, false, 0, MidiFiles::songTag(3, "Dalla") + MidiFiles::meta(0x03, "Anna"))
                                           << "pq3" << "Anna" << -1;
    // A 40-character title meta event; the header keeps only its first 32 characters, which is
    // what the row expects.
    QTest::newRow("title too long for the header") << MidiFiles::playable(14, 6, false, 1, MidiFiles::meta(0x03, QByteArray(40, 'x')))
                                                   << "pq4" << QString(32, QLatin1Char('x')) << -1;
    // The song tag's text "133" is expected as the user tempo; with no title event the expected
    // title is empty.
    QTest::newRow("a user tempo") << MidiFiles::playable(15, 6, false, 0, MidiFiles::songTag(5, "133")) << "pq5" << "" << 133;
    QTest::newRow("no tags") << MidiFiles::playable(16, 6, true, 0) << "pq3" << "" << -1;
}

// export(import(midi)) holds the same events, as midicsv lists them.
void TestConvert::midiRoundTrip()
{
    QFETCH(QByteArray, midi);
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(int, bpm);
    const QString folder = freshFolder();
    const QString original = folder + QStringLiteral("/original.mid");
    QVERIFY(writeFile(original, midi));
    // The container's extension is the target kind, the same word passed to --to.
    const QString container = folder + QStringLiteral("/song.") + kind;
    const CommandResult imported = runBrevio({QStringLiteral("import"), QStringLiteral("--to"), kind, original, QStringLiteral("-o"), container});
    QVERIFY2(imported.status == 0, qPrintable(imported.err));

    MetaSong song;
    QVERIFY(song.importFile(container));
    SongInfo info;
    song.getSongInfo(info);
    // SongInfo names the format in capitals, so the kind "pq4" is compared as "PQ4".
    QCOMPARE(info.format, kind.toUpper());
    QCOMPARE(info.title, title);
    RawMidiFile stream;
    // The original bytes are parsed on their own so the expected tempo comes from the stream, not
    // from brevio's import.
    QVERIFY(stream.loadData(midi));
    // The tempo: the user tempo tag, else the first Set Tempo.
    QCOMPARE(info.userBpm, bpm >= 0 ? bpm : stream.tempoBpm());

    const QString exported = folder + QStringLiteral("/exported.mid");
    QCOMPARE(runBrevio({QStringLiteral("export"), container, QStringLiteral("-o"), exported}).status, 0);
    // The two files are compared as midicsv listings, so their bytes may differ as long as the
    // same events come out at the same ticks.
    const QByteArray before = midicsv(original);
    QVERIFY(!before.isEmpty());
    QCOMPARE(midicsv(exported), before);
}

// Every exported file is read by midicsv and rendered by fluidsynth with
// the General MIDI sound font to a WAV that is not silent and lasts as
// long as the song.
void TestConvert::playerRendersExports()
{
    const QString folder = freshFolder();
    QStringList containers;
    for (const char *name : {"sample.pq3", "sample.pq4", "sample.pq5"}) {
        // name + 7 is the extension, so "sample.pq3" is copied to "s-pq3-sample.pq3" in the test
        // folder.
        const QString path = folder + QStringLiteral("/s-%1-%2").arg(QLatin1String(name + 7), QLatin1String(name));
        QVERIFY(QFile::copy(sample(QLatin1String(name)), path));
        containers.append(path);
    }
    const char *const magics[] = {"_PQ3", "_PQ4", "_PQ5"};
    // Four generated songs, g0.pq3, g1.pq4, g2.pq5 and g3.pq3, built with playable's first
    // arguments 40 to 43 and second arguments 6, 9, 12 and 15.
    for (int i = 0; i < 4; ++i) {
        const QString path = folder + QStringLiteral("/g%1.%2").arg(i).arg(QString::fromLatin1(magics[i % 3] + 1).toLower());
        QVERIFY(writeFile(path, Containers::make(magics[i % 3], MidiFiles::playable(quint64(40 + i), 6 + 3 * i, i % 2, i % 2),
                                                 QStringLiteral("Titolo %1").arg(i), QStringLiteral("Autore"))));
        containers.append(path);
    }
    const QString out = folder + QStringLiteral("/out");
    QVERIFY(QDir().mkpath(out));
    // All seven containers go to one export run with one output folder, so their output names must
    // not clash there.
    const CommandResult exported = runBrevio(QStringList {QStringLiteral("export"), QStringLiteral("-o"), out} + containers);
    QVERIFY2(exported.status == 0, qPrintable(exported.err));
    const QStringList files = QDir(out).entryList(QDir::Files);
    // One output file per container; a missing or extra one fails before any rendering.
    QCOMPARE(files.size(), containers.size());
    for (const QString &name : files) {
        const QString path = out + QLatin1Char('/') + name;
        QByteArray errors;
        const QByteArray csv = midicsv(path, &errors);
        // Any text on midicsv's standard error fails the file, not only a failed run.
        QVERIFY2(!csv.isEmpty() && errors.isEmpty(), qPrintable(name + QLatin1String(": ") + QString::fromUtf8(errors)));
        const double song = playingSeconds(csv);

        const QString wav = path + QStringLiteral(".wav");
        // fluidsynth runs with no shell and no MIDI input (-ni) and writes the rendering to the
        // named WAV file at 44100 samples a second.
        const Tools::Result rendered = Tools::run(Tools::find("fluidsynth"),
                                                  {QStringLiteral("-ni"), QStringLiteral("-F"), wav, QStringLiteral("-r"),
                                                   QStringLiteral("44100"), soundFont(), path});
        // A canonical WAV header alone is 44 bytes, so a larger file holds at least some samples.
        QVERIFY2(rendered.status == 0 && QFileInfo(wav).size() > 44, rendered.err.constData());
        // soxi -D prints the length in seconds, read below as a double.
        const Tools::Result length = Tools::run(Tools::find("soxi"), {QStringLiteral("-D"), wav});
        const double seconds = length.out.trimmed().toDouble();
        // The player lets the last notes ring out for a few seconds at most.
        QVERIFY2(seconds >= song - 0.05 && seconds <= song + 4.0,
                 qPrintable(QStringLiteral("%1: %2 s rendered for a song of %3 s").arg(name).arg(seconds).arg(song)));
        // sox writes its stat report to standard error, which is why the match runs on stat.err.
        const Tools::Result stat = Tools::run(Tools::find("sox"), {wav, QStringLiteral("-n"), QStringLiteral("stat")});
        const QRegularExpressionMatch peak = QRegularExpression(QStringLiteral("Maximum amplitude:\\s+([0-9.]+)"))
                                                 .match(QString::fromUtf8(stat.err));
        QVERIFY2(peak.hasMatch(), stat.err.constData());
        // A peak amplitude of 0.01 or less counts as silence.
        QVERIFY2(peak.captured(1).toDouble() > 0.01, qPrintable(name + QStringLiteral(" renders silent")));
    }
}

void TestConvert::refusals_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    // One small playable song from which the damaged rows are made.
    const QByteArray song = MidiFiles::playable(7, 3, false, 0);
    QByteArray cut = song;
    // Dropping the last 10 bytes leaves the track shorter than its declared length.
    cut.chop(10);
    QByteArray lying = song; // a track length far past the end of the file
    // Offset 18 is the first track's length, after the 14-byte header chunk and the "MTrk" tag;
    // 0x7FFFFFF0 lies far past the file's end.
    lying.replace(18, 4, MidiFiles::be32(0x7FFFFFF0));
    QByteArray format2 = song;
    // Byte 9 is the low byte of the header's format field, so the song now declares format 2.
    format2[9] = 2;
    QTest::newRow("cut short") << "import" << "cut.mid" << cut << "damaged MIDI stream";
    QTest::newRow("lying track length") << "import" << "lying.mid" << lying << "damaged MIDI stream";
    QTest::newRow("format 2") << "import" << "f2.mid" << format2 << "MIDI format 2 is not read";
    // Neither MIDI nor a container, despite the .mid name.
    QTest::newRow("not MIDI") << "import" << "x.mid" << QByteArray("RIFF....WAVE") << "not a song of a known kind";
    // A real PQ3 container under a .mid name must be known by its content and refused with its
    // kind named.
    QTest::newRow("a container") << "import" << "c.mid" << readFile(sample(QStringLiteral("sample.pq3")))
                                 << "a PQ3 song, not a Standard MIDI File";
    // 70000 does not fit the container's tempo field, whose range the message gives as 0 to 65535.
    QTest::newRow("tempo past the field") << "import" << "t.mid" << MidiFiles::playable(8, 3, false, 0, MidiFiles::songTag(5, "70000"))
                                          << "bpm: a PQ3 song holds a tempo from 0 to 65535";
    // One track holding a single 600000-byte text meta event, more than a container can hold.
    const QByteArray huge = MidiFiles::smf(0, {MidiFiles::meta(0x01, QByteArray(600000, 'a')) + MidiFiles::hex("00FF2F00")});
    QTest::newRow("too long for a container") << "import" << "h.mid" << huge << "longer than a container holds";
    // export takes only containers; a Standard MIDI File is refused with its kind named.
    QTest::newRow("a MIDI file to export") << "export" << "m.mid" << song << "a MIDI song, not a PQ3, PQ4 or PQ5 container";
    QByteArray damaged = readFile(sample(QStringLiteral("sample.pq3")));
    // Cut to 530 bytes, the sample's body ends early.
    damaged.truncate(530);
    QTest::newRow("damaged container") << "export" << "d.pq3" << damaged << "damaged song body";
    // A well-formed container around the cut stream, so the damage is found in the stream, not in
    // the container.
    QTest::newRow("container of a damaged stream") << "export" << "s.pq4" << Containers::make("_PQ4", cut) << "damaged MIDI stream";
}

// A song that cannot be converted is named with the reason, nothing is
// written, and the command fails.
void TestConvert::refusals()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QVERIFY(!content.isEmpty());
    const QString folder = freshFolder();
    const QString path = folder + QLatin1Char('/') + name;
    QVERIFY(writeFile(path, content));
    QStringList arguments {command, path};
    // import needs a target kind; export does not.
    if (command == QLatin1String("import"))
        arguments << QStringLiteral("--to") << QStringLiteral("pq3");
    const CommandResult result = runBrevio(arguments);
    QCOMPARE(result.status, 1);
    // Named by the song, or by the file a save was refused for.
    QVERIFY2(result.err.startsWith(QStringLiteral("brevio %1: %2/").arg(command, folder)), qPrintable(result.err));
    QVERIFY2(result.err.contains(reason), qPrintable(result.err));
    // Hidden files are listed too, so a temporary file left behind by a refused save would also
    // fail this.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {name});
}

void TestConvert::neverWritesOver_data()
{
    QTest::addColumn<QString>("existing"); // what is at the output's name
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to a file") << "link";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a link to nowhere") << "dangling";
}

// Without --force nothing at the output's name is touched.
void TestConvert::neverWritesOver()
{
    QFETCH(QString, existing);
    const QString folder = freshFolder();
    const QString song = folder + QStringLiteral("/song.pq3");
    QVERIFY(QFile::copy(sample(QStringLiteral("sample.pq3")), song));
    // The name export would pick by default is also passed with -o.
    const QString taken = folder + QStringLiteral("/song.mid");
    const QString other = folder + QStringLiteral("/other");
    // "other" is the link row's target, read back afterwards to show no write went through a link.
    QVERIFY(writeFile(other, "theirs"));
    if (existing == QLatin1String("file"))
        QVERIFY(writeFile(taken, "theirs"));
    else if (existing == QLatin1String("link"))
        QVERIFY(QFile::link(other, taken));
    else if (existing == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(taken).constData(), 0644), 0);
    else
        QVERIFY(QFile::link(folder + QStringLiteral("/nowhere"), taken));
    const CommandResult result = runBrevio({QStringLiteral("export"), song, QStringLiteral("-o"), taken});
    QCOMPARE(result.status, 1);
    // The error names the output path, followed by ": ".
    QVERIFY2(result.err.contains(taken + QStringLiteral(": ")), qPrintable(result.err));
    // Checked in every row, not only the link one.
    QCOMPARE(readFile(other), QByteArray("theirs"));
    if (existing == QLatin1String("file"))
        QCOMPARE(readFile(taken), QByteArray("theirs"));
    // Nothing left behind but what was there.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 3);
}

void TestConvert::forceReplacesSafely()
{
    const QString folder = freshFolder();
    const QString song = folder + QStringLiteral("/song.pq3");
    QVERIFY(QFile::copy(sample(QStringLiteral("sample.pq3")), song));
    const QString taken = folder + QStringLiteral("/song.mid");
    QVERIFY(writeFile(taken, "old"));
    // --force with no -o replaces the existing song.mid beside the song.
    const CommandResult result = runBrevio({QStringLiteral("export"), QStringLiteral("--force"), song});
    QVERIFY2(result.status == 0, qPrintable(result.err));
    // Every Standard MIDI File starts with "MThd", so the "old" text is gone.
    QVERIFY(readFile(taken).startsWith("MThd"));
    QVERIFY(!midicsv(taken).isEmpty());

    // Never the song itself, even with --force.
    const CommandResult itself = runBrevio({QStringLiteral("import"), QStringLiteral("--to"), QStringLiteral("pq3"),
                                            QStringLiteral("--force"), taken, QStringLiteral("-o"), taken});
    QCOMPARE(itself.status, 1);
    QVERIFY2(itself.err.contains(QStringLiteral("it is the song being converted")), qPrintable(itself.err));
    // The refused run leaves the file as the previous export wrote it.
    QVERIFY(readFile(taken).startsWith("MThd"));

    // Two songs of one run with the same name: the second does not replace
    // the first.
    const QString second = folder + QStringLiteral("/song.pq4");
    QVERIFY(QFile::copy(sample(QStringLiteral("sample.pq4")), second));
    const QString out = folder + QStringLiteral("/out");
    QVERIFY(QDir().mkdir(out));
    // song.pq3 and song.pq4 both map to out/song.mid; the first is written and the second refused,
    // so the run fails.
    const CommandResult both = runBrevio({QStringLiteral("export"), QStringLiteral("--force"), song, second,
                                          QStringLiteral("-o"), out});
    QCOMPARE(both.status, 1);
    QVERIFY2(both.err.contains(QStringLiteral("another song of this run has just been written there")), qPrintable(both.err));
    MetaSong written;
    QVERIFY(written.importFile(out + QStringLiteral("/song.mid")));
    SongInfo info;
    written.getSongInfo(info);
    // The title carried by sample.pq3, showing out/song.mid came from the first song given.
    QCOMPARE(info.title, QStringLiteral("Sole di sera"));
}

// A file made at the name after the conversion began is never replaced.
void TestConvert::fileAppearingBeforeTheSave()
{
    const QString folder = freshFolder();
    MetaSong song;
    QVERIFY(song.importFile(sample(QStringLiteral("sample.pq5"))));
    // The song is converted in memory before the file appears, as if another program wrote it
    // while the conversion ran.
    QVERIFY(song.convertTo(SongInfo::FILE_MIDI_0));
    const QString out = folder + QStringLiteral("/song.mid");
    QVERIFY(writeFile(out, "another program's"));
    // saveNewFile refuses an existing name instead of replacing it.
    QVERIFY(!song.saveNewFile(out));
    QVERIFY2(song.errorReason().contains(QStringLiteral("exists")), qPrintable(song.errorReason()));
    QCOMPARE(readFile(out), QByteArray("another program's"));
    // The refused save leaves no temporary file behind.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("song.mid")});
    QFile::remove(out);
    // Once the name is free the same song saves, so the refusal came only from the file that was
    // there.
    QVERIFY2(song.saveNewFile(out), qPrintable(song.errorString()));
    QVERIFY(readFile(out).startsWith("MThd"));
}

// A folder stands for its songs of the right kind; they go beside the
// originals or into -o, named .kar when they hold lyrics.
void TestConvert::folders()
{
    const QString folder = freshFolder();
    // Two containers made with different playable arguments; only sung is expected to come out as
    // .kar.
    QVERIFY(writeFile(folder + QStringLiteral("/plain.pq3"),
                      Containers::make("_PQ3", MidiFiles::playable(21, 3, false, 0), QStringLiteral("A"), QStringLiteral("B"))));
    QVERIFY(writeFile(folder + QStringLiteral("/sung.pq4"),
                      Containers::make("_PQ4", MidiFiles::playable(22, 3, true, 1), QStringLiteral("C"), QStringLiteral("D"))));
    // A file that is no container; export must pass it over, or the run would fail.
    QVERIFY(QFile::copy(sample(QStringLiteral("sample.mp3")), folder + QStringLiteral("/other.mp3")));
    const CommandResult beside = runBrevio({QStringLiteral("export"), folder});
    QVERIFY2(beside.status == 0, qPrintable(beside.err));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/plain.mid")));
    // sung.pq4 comes out as .kar, the name used for songs holding lyrics.
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/sung.kar")));

    const QString out = folder + QStringLiteral("/out");
    QVERIFY(QDir().mkdir(out));
    // --to mid gives .mid to both, lyrics or not, and the listing holds exactly those two.
    QCOMPARE(runBrevio({QStringLiteral("export"), QStringLiteral("--to"), QStringLiteral("mid"), folder, QStringLiteral("-o"), out}).status, 0);
    QCOMPARE(QDir(out).entryList(QDir::Files), (QStringList {QStringLiteral("plain.mid"), QStringLiteral("sung.mid")}));

    // import of the folder reads the .mid files now in out; only sung.pq5 is checked.
    const CommandResult back = runBrevio({QStringLiteral("import"), QStringLiteral("--to"), QStringLiteral("pq5"), out});
    QVERIFY2(back.status == 0, qPrintable(back.err));
    QVERIFY(QFileInfo::exists(out + QStringLiteral("/sung.pq5")));

    // A file whose whole name is ".pq3".
    QVERIFY(QFile::copy(sample(QStringLiteral("sample.pq3")), out + QStringLiteral("/.pq3")));
    QCOMPARE(runBrevio({QStringLiteral("export"), out + QStringLiteral("/.pq3")}).status, 0);
    // The output adds .mid to the whole name, giving ".pq3.mid" rather than a bare ".mid".
    QVERIFY(QFileInfo::exists(out + QStringLiteral("/.pq3.mid")));

    // -o names a folder that does not exist; the run fails and names it.
    const CommandResult missing = runBrevio({QStringLiteral("export"), folder, QStringLiteral("-o"), folder + QStringLiteral("/nowhere")});
    QCOMPARE(missing.status, 1);
    QVERIFY2(missing.err.contains(QStringLiteral("nowhere: no such file or folder")), qPrintable(missing.err));
}

QTEST_GUILESS_MAIN(TestConvert)
#include "tst_convert.moc"
