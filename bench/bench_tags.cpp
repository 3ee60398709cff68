// Brevio Tags with a large folder: the time from opening a folder of 10,000
// songs (40% real-size PQ3 containers, 30% MIDI karaoke files, 30% tagged
// MP3s) until its last row is in the table and shown, the peak memory of the
// process after the load, and the time to save 1,000 edited songs. Each the
// best and the median of its rounds, every round on a fresh copy.
// Usage: bench_tags [song count] [rounds] (default 10000 3)
#include "songfilterproxy.h"
#include "songtablemodel.h"
#include "tagwindow.h"

#include "container/lzhuff.h"
#include "midi/rawmidifile.h"

#include "common/mp3files.h"
#include "common/songfiles.h"
#include "common/testdata.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

// Rebuilds the folder from nothing, so every round starts on files that no earlier round has
// opened or saved; the compressed bodies of growing size are made once and shared by the PQ3
// files.
void generate(const QString &path, int count)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    const QDir dir(path);
    LzHuff codec;
    QVector<QByteArray> bodies;
    for (int k = 0; k < 10; ++k) {
        QByteArray body;
        codec.compress(TestData::midiLike(20000 + k * 4000, quint64(k + 1)), body);
        bodies.append(body);
    }
    const QByteArray midiBody = TestData::midiLike(20000, 7);
    for (int i = 0; i < count; ++i) {
        // Six-digit numbers keep names distinct and sortable: i = 42 gives "Canzone numero 000042"
        // in "song_000042"; authors repeat every 997 songs, so i = 1000 is "Coro nr. 003".
        const QString title = QStringLiteral("Canzone numero %1").arg(i, 6, 10, QLatin1Char('0'));
        const QString author = QStringLiteral("Coro nr. %1").arg(i % 997, 3, 10, QLatin1Char('0'));
        const QString base = QStringLiteral("song_%1").arg(i, 6, 10, QLatin1Char('0'));
        // The last digit of i picks the kind: 0 to 3 PQ3, 4 to 6 karaoke MIDI, 7 to 9 MP3, which
        // gives the 40/30/30 split.
        const int slot = i % 10;
        if (slot < 4) {
            SongFiles::write(dir.filePath(base + QStringLiteral(".pq3")),
                             SongFiles::header(title, author) + bodies.at(i % bodies.size()));
        } else if (slot < 7) {
            RawMidiFile midi;
            midi.loadData(midiBody);
            midi.setTitle(title);
            midi.setAuthor(author);
            SongFiles::write(dir.filePath(base + QStringLiteral(".kar")), midi.stream());
        } else {
            SongFiles::write(dir.filePath(base + QStringLiteral(".mp3")),
                             Mp3Files::tag(Mp3Files::textFrame("TIT2", title.toLatin1())
                                           + Mp3Files::textFrame("TPE1", author.toLatin1())
                                           + Mp3Files::textFrame("TCON", "Pop"))
                                 + Mp3Files::audio(40));
        }
    }
}

// The process's peak resident size so far, in megabytes; it never goes down, so a reading after
// the load includes everything since start.
double peakMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

struct Row
{
    const char *name;
    std::vector<double> seconds;
};

// Prints the best, median and worst of a row's rounds, and the songs per second at the median
// time; 10,000 songs loaded in a median of 4 s give 2500.
void print(const Row &row, int files)
{
    std::vector<double> sorted = row.seconds;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    // An even number of rounds takes the mean of the two middle times: 2, 3, 5 and 8 s give 4 s.
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    std::printf("%-28s %9.3f %9.3f %9.3f %10.0f\n", row.name, sorted.front(), median, sorted.back(), files / median);
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication exists, so the window is built and painted without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(silence);
    // A count that is not a number or is below 1000 becomes 1000, the number of songs the save
    // step edits; rounds is at least 1.
    const int count = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int edited = 1000;

    QTemporaryDir root;
    // Points XDG_STATE_HOME into the temporary root, so whatever the process stores under it goes
    // away with the root.
    qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath(QStringLiteral("state"))));
    const QString folder = root.filePath(QStringLiteral("songs"));
    // The peak before any folder exists, printed as the reference for the loaded peak.
    const double baseline = peakMb();
    Row load {"load, until the last row", {}};
    Row save {"save 1,000 edited songs", {}};
    double loadedPeak = 0;
    for (int round = 0; round < rounds; ++round) {
        generate(folder, count);
        TagWindow window;
        window.resize(1000, 700);
        window.show();
        QApplication::processEvents();

        QElapsedTimer timer;
        timer.start();
        window.openPath(folder);
        // Waits in steps of up to 5 ms until loading has stopped and every generated song has its
        // row.
        while (window.isLoading() || window.songModel()->count() < count)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // Shown: the table scrolled to its last row and painted.
        window.table()->scrollToBottom();
        QApplication::processEvents();
        load.seconds.push_back(timer.nsecsElapsed() / 1e9);
        loadedPeak = std::max(loadedPeak, peakMb());

        QVector<int> rows;
        // Takes the first 1,000 rows the model marks editable, in table order; only the save of
        // their changed genre is timed.
        for (int r = 0; r < window.songModel()->count() && rows.size() < edited; ++r) {
            if (window.songModel()->row(r).editable())
                rows.append(r);
        }
        window.songModel()->setField(rows, TagField::Genre, QStringLiteral("Liscio"));
        timer.restart();
        const bool saved = window.save();
        save.seconds.push_back(timer.nsecsElapsed() / 1e9);
        // A failed save still has its time recorded; the failures are only counted on stderr.
        if (!saved)
            std::fprintf(stderr, "save: %lld failures\n", static_cast<long long>(window.lastFailures().size()));
    }
    std::printf("%d songs, %d rounds\n", count, rounds);
    std::printf("%-28s %9s %9s %9s %10s\n", "", "best s", "median s", "worst s", "songs/s");
    print(load, count);
    print(save, edited);
    std::printf("peak memory after loading: %.1f MB (%.1f MB before)\n", loadedPeak, baseline);
    QDir(folder).removeRecursively();
    return 0;
}
