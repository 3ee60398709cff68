// Time of MetaSong::setSongInfo on MIDI songs whose first track starts with
// many delta-time-0 events that the edit removes: key signatures or song-tag
// texts. The time must grow linearly with their number.
#include "song/metasong.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

// Builds the whole file in memory: count copies of one delta-time-0 head event, keys choosing
// which of the two, then a fixed short tail, all in one track chunk behind a fixed header.
QByteArray songWithHeadEvents(int count, bool keys)
{
    const QByteArray event = keys ? QByteArray("\x00\xFF\x59\x02\x00\x00", 6) : QByteArray("\x00\xFF\x4B\x04\x01Pop", 8);
    QByteArray track = event.repeated(count);
    track += QByteArray("\x00\x90\x3C\x40\x60\x80\x3C\x40\x00\xFF\x2F\x00", 12);
    QByteArray length(4, '\0');
    // The chunk length is written big-endian from the track's size; for 1000 key events it is 1000
    // * 6 + 12 = 6012 bytes.
    qToBigEndian(quint32(track.size()), reinterpret_cast<uchar *>(length.data()));
    return QByteArray("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 14) + "MTrk" + length + track;
}

void BM_SetSongInfo(benchmark::State &state)
{
    qInstallMessageHandler(silence);
    const int count = int(state.range(0));
    const bool keys = state.range(1) == 1;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("song.mid"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(songWithHeadEvents(count, keys));
    file.close();

    for (auto _ : state) {
        // A fresh song is imported and read with the clock paused each round, since setSongInfo
        // changes it, so only the edit itself is timed.
        state.PauseTiming();
        MetaSong song;
        song.importFile(path);
        SongInfo info;
        song.getSongInfo(info);
        info.key = QStringLiteral("A-");
        info.genre = QStringLiteral("Jazz");
        state.ResumeTiming();
        song.setSongInfo(info, true);
        benchmark::DoNotOptimize(song);
    }
    // Each registration below is fitted against this count with oN, so the two event kinds are
    // fitted apart from each other.
    state.SetComplexityN(count);
    state.SetLabel(keys ? "key events" : "genre events");
}

} // namespace

BENCHMARK(BM_SetSongInfo)
    ->ArgsProduct({{1000, 10000, 100000}, {1}})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetSongInfo)
    ->ArgsProduct({{1000, 10000, 100000}, {0}})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
