// Throughput of the container body codec on song-like data, in megabytes of
// uncompressed data per second, beside the plain C codec of lzhuf_plain.c on
// the same inputs. Before timing anything it checks that both write the same
// streams and read them back, on the sample songs and on generated data.
#include "container/lzhuff.h"
#include "container/pqxheader.h"
#include "lzhuf_plain.h"

#include "common/testdata.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QVector>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Drops every Qt message; main installs it first, so nothing the codec or Qt logs mixes into the
// benchmark table.
void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

// bytes is the uncompressed size of one iteration's inputs. The MB/s counter is
// iteration-invariant, so the library multiplies it by the iteration count and divides by the
// elapsed time: the ten songs total 380,000 bytes, so 1,000 iterations in 2 s report 190 MB/s.
void reportRate(benchmark::State &state, qint64 bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Kinds of input: one MIDI-like text, one random text, or ten songs of 20 to
// 56 KB as containers hold them (the size argument is then ignored).
enum Kind { MidiLike = 0, Random = 1, Songs = 2 };

// range(0) is the size and range(1) the kind. Any unknown kind falls to the MidiLike default.
// Songs uses seeds 1 to 10, the same texts sameStreams checks.
QVector<QByteArray> inputs(benchmark::State &state)
{
    const int size = int(state.range(0));
    switch (state.range(1)) {
    case Random:
        return {TestData::random(size)};
    case Songs: {
        QVector<QByteArray> songs;
        for (int k = 0; k < 10; ++k)
            songs.append(TestData::midiLike(20000 + k * 4000, quint64(k + 1)));
        return songs;
    }
    default:
        return {TestData::midiLike(size)};
    }
}

qint64 totalSize(const QVector<QByteArray> &texts)
{
    qint64 total = 0;
    for (const QByteArray &text : texts)
        total += text.size();
    return total;
}

// A fresh codec per call, so no state carries from one text's stream to the next.
QByteArray lzhuffStream(const QByteArray &text)
{
    LzHuff codec;
    QByteArray stream;
    codec.compress(text, stream);
    return stream;
}

QByteArray plainStream(const QByteArray &text)
{
    // Sized by the plain codec's own bound. A negative result, its failure, leaves an empty
    // stream, which then fails the comparisons in sameStreams.
    QByteArray stream(int(lzhuf_plain_bound(text.size())), Qt::Uninitialized);
    const long size = lzhuf_plain_compress(reinterpret_cast<const unsigned char *>(text.constData()), text.size(),
                                           reinterpret_cast<unsigned char *>(stream.data()), stream.size());
    stream.resize(size < 0 ? 0 : int(size));
    return stream;
}

// Empty for a stream the plain codec refuses.
QByteArray plainText(const QByteArray &stream)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(stream.constData());
    const long declared = lzhuf_plain_declared(bytes, stream.size());
    // A negative declared size gives a zero-length buffer, and an oversized one is capped at
    // MaxTextSize. The expand result then trims the text to what was actually written.
    QByteArray text(int(qBound(0L, declared, long(LzHuff::MaxTextSize))), Qt::Uninitialized);
    const long size = lzhuf_plain_expand(bytes, stream.size(), reinterpret_cast<unsigned char *>(text.data()), text.size());
    text.resize(size < 0 ? 0 : int(size));
    return text;
}

void BM_Compress(benchmark::State &state)
{
    const QVector<QByteArray> texts = inputs(state);
    LzHuff codec;
    QByteArray stream;
    qint64 streamBytes = 0;
    for (auto _ : state) {
        // Reset on each iteration, so after the loop it holds one pass's compressed bytes: 190,000
        // of 380,000 gives a ratio of 0.5.
        streamBytes = 0;
        for (const QByteArray &text : texts) {
            // stream is reused across calls, so its allocation is mostly outside the measured work
            // after the first pass.
            codec.compress(text, stream);
            benchmark::DoNotOptimize(stream.data());
            streamBytes += stream.size();
        }
    }
    state.counters["ratio"] = double(streamBytes) / double(totalSize(texts));
    reportRate(state, totalSize(texts));
}

void BM_Expand(benchmark::State &state)
{
    const QVector<QByteArray> texts = inputs(state);
    QVector<QByteArray> streams;
    // The streams are made before the timed loop, so only expanding is measured.
    for (const QByteArray &text : texts)
        streams.append(lzhuffStream(text));
    LzHuff codec;
    QByteArray out;
    for (auto _ : state) {
        for (const QByteArray &stream : streams) {
            if (!codec.expand(stream, out))
                state.SkipWithError("expand failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    reportRate(state, totalSize(texts));
}

void BM_PlainCompress(benchmark::State &state)
{
    const QVector<QByteArray> texts = inputs(state);
    // Allocated once, outside the timed loop, for the largest input any kind yields: 500,000
    // bytes.
    std::vector<unsigned char> stream(size_t(lzhuf_plain_bound(500 * 1000)));
    for (auto _ : state) {
        for (const QByteArray &text : texts) {
            const long size = lzhuf_plain_compress(reinterpret_cast<const unsigned char *>(text.constData()),
                                                   text.size(), stream.data(), long(stream.size()));
            benchmark::DoNotOptimize(size);
            benchmark::DoNotOptimize(stream.data());
        }
    }
    reportRate(state, totalSize(texts));
}

void BM_PlainExpand(benchmark::State &state)
{
    const QVector<QByteArray> texts = inputs(state);
    QVector<QByteArray> streams;
    // Expands LzHuff's streams. sameStreams has shown them identical to the plain codec's own
    // before any timing starts.
    for (const QByteArray &text : texts)
        streams.append(lzhuffStream(text));
    // Room for the largest text sizes registers, 500,000 bytes; a longer one would make expand
    // fail.
    std::vector<unsigned char> out(500 * 1000);
    for (auto _ : state) {
        for (const QByteArray &stream : streams) {
            if (lzhuf_plain_expand(reinterpret_cast<const unsigned char *>(stream.constData()), stream.size(),
                                   out.data(), long(out.size()))
                < 0)
                state.SkipWithError("expand failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    reportRate(state, totalSize(texts));
}

double smallest(const std::vector<double> &v)
{
    // Used as a statistic over the repetitions of one benchmark, so the report shows the fastest
    // and slowest run beside the mean.
    return *std::min_element(v.begin(), v.end());
}

double largest(const std::vector<double> &v)
{
    return *std::max_element(v.begin(), v.end());
}

// Arguments: input size, kind.
void sizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"bytes", "kind"});
    // Songs ignores the size, so 0 is passed.
    b->Args({0, Songs});
    b->Args({50 * 1000, MidiLike});
    b->Args({500 * 1000, MidiLike});
    b->Args({500 * 1000, Random});
    b->Unit(benchmark::kMillisecond);
    b->ComputeStatistics("min", smallest);
    b->ComputeStatistics("max", largest);
}

// Each codec and direction runs the same four argument sets, so rows pair up one to one.
BENCHMARK(BM_Compress)->Apply(sizes);
BENCHMARK(BM_PlainCompress)->Apply(sizes);
BENCHMARK(BM_Expand)->Apply(sizes);
BENCHMARK(BM_PlainExpand)->Apply(sizes);

// Both codecs give the same stream for each text, and each reads the other's.
bool sameStreams()
{
    QVector<QByteArray> texts;
    const QDir songs(QStringLiteral(BREVIO_SONGS_DIR));
    for (const QString &name : songs.entryList({QStringLiteral("*.pq3"), QStringLiteral("*.pq4"), QStringLiteral("*.pq5")})) {
        QFile file(songs.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        // Only the body is compared; the header length comes from the file's own bytes.
        const QByteArray stream = bytes.mid(PqxHeader::headerSizeFor(bytes));
        LzHuff codec;
        QByteArray text;
        // A song passes only if LzHuff reads it, the plain codec reads the same text from it, and
        // the plain codec writes that text back to the very same stream.
        if (!codec.expand(stream, text) || plainText(stream) != text || plainStream(text) != stream) {
            std::fprintf(stderr, "%s: the plain codec reads or writes its stream differently\n", qPrintable(name));
            return false;
        }
        texts.append(text);
    }
    // Each size is also its seed, so every run checks the same generated texts.
    for (int size : {1, 3, 29, 30, 4096, 4097, 20000, 56000, 500000}) {
        texts.append(TestData::midiLike(size, quint64(size)));
        texts.append(TestData::repetitive(size, quint64(size)));
        texts.append(TestData::random(size, quint64(size)));
    }
    for (int k = 0; k < 10; ++k)
        texts.append(TestData::midiLike(20000 + k * 4000, quint64(k + 1)));
    // A long run of one byte value, checked at the largest size.
    texts.append(QByteArray(500000, '\0'));
    for (const QByteArray &text : texts) {
        const QByteArray stream = lzhuffStream(text);
        if (plainStream(text) != stream || plainText(stream) != text) {
            std::fprintf(stderr, "a text of %d bytes: the plain codec differs\n", int(text.size()));
            return false;
        }
    }
    std::fprintf(stderr, "plain C and LzHuff: the same streams for %d texts\n", int(texts.size()));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(silence);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Runs after Initialize has taken the benchmark flags, and before any timing. A mismatch ends
    // the program with 1, so no rates are shown for codecs that disagree.
    if (!sameStreams())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
