// Import and read-back throughput of the song library: a corpus of 1,000
// container files, and MP3 files of 5 MB and 100 MB. Each measurement runs
// in a child process of its own, so that its peak memory is its own.
// Usage: bench_metasong [folder]  (a temporary folder by default)
#include "container/lzhuff.h"
#include "container/pqxheader.h"
#include "song/metasong.h"

#include "common/testdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

// Discards every Qt log message, both in the parent and in each measuring child.
void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

// Each container is a 512-byte header beginning "_PQ3" with title, author and tempo set, followed
// by LzHuff-compressed MIDI-like data. For i = 13 the raw body is 20000 + 3 * 4000 = 32000 bytes
// with seed 14, the tempo is 103 and the author is number 13.
void writeContainers(const QString &folder, int count)
{
    QDir().mkpath(folder);
    LzHuff codec;
    for (int i = 0; i < count; ++i) {
        PqxHeader header;
        header.headerData = QByteArray(512, '\0');
        header.headerData.replace(0, 4, "_PQ3");
        header.setTitle(QStringLiteral("Canzone %1").arg(i));
        header.setAuthor(QStringLiteral("Autore %1").arg(i % 97));
        header.setTempo(90 + i % 60);
        QByteArray body;
        codec.compress(TestData::midiLike(20000 + (i % 10) * 4000, quint64(i + 1)), body);
        // Numbers padded to four digits (song0007) make the name-sorted listing in main follow the
        // generation order.
        QFile file(QStringLiteral("%1/song%2.pq3").arg(folder).arg(i, 4, 10, QLatin1Char('0')));
        file.open(QIODevice::WriteOnly);
        file.write(header.headerData + body);
    }
}

void writeMp3(const QString &path, qint64 size)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The frame totals 4 + 7 + 5 = 16 bytes, so the tag size byte below is 116. That value fits in
    // the single low byte of a syncsafe size only because it stays under 128.
    const QByteArray frame = QByteArray("TIT2") + QByteArray("\0\0\0\x06\0\0\0", 7) + "Mare!";
    const QByteArray tag = QByteArray("ID3\x03\0\0\0\0\0", 9) + char(frame.size() + 100) + frame + QByteArray(100, '\0');
    file.write(tag);
    // One random megabyte, seed 5, is written repeatedly to keep generation cheap. left() trims
    // the final piece so the file ends at exactly size bytes.
    const QByteArray chunk = TestData::random(1 << 20, 5);
    for (qint64 written = tag.size(); written < size; written += chunk.size())
        file.write(chunk.left(int(qMin<qint64>(chunk.size(), size - written))));
}

// On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes. Because each
// measurement runs in its own process, this peak belongs to that measurement alone.
double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Child: import and read every file given, print files/s and peak memory.
int measure(const QStringList &files, int rounds)
{
    QElapsedTimer timer;
    timer.start();
    int done = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const QString &file : files) {
            MetaSong song;
            SongInfo info;
            // The first import failure ends the child without printing numbers, so the parent's
            // row shows only its label.
            if (!song.importFile(file))
                return 1;
            song.getSongInfo(info);
            // Only songs with a non-empty title count, and files/s is computed from this count.
            done += info.title.isEmpty() ? 0 : 1;
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("%10d %12.3f %14.1f %14.1f\n", done, seconds, done / seconds, peakMegabytes());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(silence);
    const QStringList arguments = app.arguments();
    // Child mode, invoked by the parent as "--measure ROUNDS file...".
    if (arguments.size() > 2 && arguments.at(1) == QLatin1String("--measure"))
        return measure(arguments.mid(3), arguments.at(2).toInt());

    QTemporaryDir temporary;
    // A given folder is used as is and its files are kept. Otherwise the temporary folder and
    // everything generated in it are removed when it goes out of scope.
    const QString root = arguments.size() > 1 ? arguments.at(1) : temporary.path();
    std::printf("generating files in %s\n", qPrintable(root));
    std::fflush(stdout);
    writeContainers(root + QStringLiteral("/pqx"), 1000);
    writeMp3(root + QStringLiteral("/five.mp3"), 5LL << 20);
    writeMp3(root + QStringLiteral("/hundred.mp3"), 100LL << 20);

    QStringList containers;
    for (const QString &name : QDir(root + QStringLiteral("/pqx")).entryList(QDir::Files, QDir::Name))
        containers.append(root + QStringLiteral("/pqx/") + name);

    const struct
    {
        const char *label;
        QStringList files;
        int rounds;
    } runs[] = {
        {"1,000 PQ3 containers", containers, 1},
        {"MP3 of 5 MB, 200 times", {root + QStringLiteral("/five.mp3")}, 200},
        {"MP3 of 100 MB, 200 times", {root + QStringLiteral("/hundred.mp3")}, 200},
    };
    std::printf("%-26s %10s %12s %14s %14s\n", "corpus", "files", "seconds", "files/s", "peak MB");
    for (const auto &run : runs) {
        std::printf("%-26s ", run.label);
        // The child writes to the same stdout through forwarded channels. Without this flush, the
        // buffered label would appear after the child's numbers.
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList {QStringLiteral("--measure"), QString::number(run.rounds)} + run.files);
        // Waiting without a timeout keeps the children strictly sequential, so no two measurements
        // share CPU or memory.
        child.waitForFinished(-1);
    }
    return 0;
}
