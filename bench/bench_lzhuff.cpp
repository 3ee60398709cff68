// Throughput of the container body codec on song-like data, in megabytes of
// uncompressed data per second.
#include "container/lzhuff.h"

#include "common/testdata.h"

#include <benchmark/benchmark.h>

#include <QtGlobal>

namespace {

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

void reportRate(benchmark::State &state, qint64 bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

QByteArray input(benchmark::State &state)
{
    const int size = int(state.range(0));
    return state.range(1) == 0 ? TestData::midiLike(size) : TestData::random(size);
}

void BM_Compress(benchmark::State &state)
{
    const QByteArray data = input(state);
    LzHuff codec;
    QByteArray stream;
    for (auto _ : state) {
        codec.compress(data, stream);
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["ratio"] = double(stream.size()) / double(data.size());
    reportRate(state, data.size());
}

void BM_Expand(benchmark::State &state)
{
    const QByteArray data = input(state);
    LzHuff codec;
    QByteArray stream;
    codec.compress(data, stream);
    QByteArray out;
    for (auto _ : state) {
        if (!codec.expand(stream, out))
            state.SkipWithError("expand failed");
        benchmark::DoNotOptimize(out.data());
    }
    reportRate(state, data.size());
}

// Arguments: input size, kind (0 MIDI-like, 1 random).
void sizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"bytes", "random"});
    b->Args({50 * 1000, 0});
    b->Args({500 * 1000, 0});
    b->Args({500 * 1000, 1});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Compress)->Apply(sizes);
BENCHMARK(BM_Expand)->Apply(sizes);

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(silence);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
