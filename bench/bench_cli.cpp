// Throughput of 'brevio show', 'brevio check', 'brevio catalog' and
// 'brevio dupes' over a folder of 10,000 PQ3 files (20-56 KB streams), each
// the best of three runs of the command; dupes on both cores and on one
// (taskset), with the share of its one-core time that expanding the
// containers alone takes.
// Usage: bench_cli [file count] (default 10000)
#include "container/lzhuff.h"

#include "common/songfiles.h"
#include "common/testdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

// Ten distinct bodies, so that generating stays quick; the command
// expands every file all the same.
QVector<QByteArray> bodies;

void writeContainers(const QString &folder, int count)
{
    QDir().mkpath(folder);
    LzHuff codec;
    for (int k = 0; k < 10; ++k) {
        QByteArray body;
        codec.compress(TestData::midiLike(20000 + k * 4000, quint64(k + 1)), body);
        bodies.append(body);
    }
    for (int i = 0; i < count; ++i) {
        SongFiles::write(QStringLiteral("%1/song%2.pq3").arg(folder).arg(i, 5, 10, QLatin1Char('0')),
                         SongFiles::header(QStringLiteral("Canzone %1").arg(i), QStringLiteral("Autore %1").arg(i % 97))
                             + bodies.at(i % 10));
    }
}

double bestOfThree(const QStringList &arguments, bool oneCore = false)
{
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        if (oneCore)
            process.start(QStringLiteral("taskset"), QStringList {QStringLiteral("-c"), QStringLiteral("0"),
                                                                  QStringLiteral(BREVIO_COMMAND)} + arguments);
        else
            process.start(QStringLiteral(BREVIO_COMMAND), arguments);
        process.waitForFinished(-1);
        best = qMin(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(silence);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    QTemporaryDir temporary;
    const QString folder = temporary.filePath(QStringLiteral("songs"));
    writeContainers(folder, count);
    std::printf("%d PQ3 files, %d cores\n", count, QThread::idealThreadCount());
    std::printf("%-22s %10s %10s\n", "command", "seconds", "files/s");
    const struct
    {
        const char *label;
        QStringList arguments;
        bool oneCore;
    } runs[] = {
        {"brevio check", {QStringLiteral("check"), folder}, false},
        {"brevio show --json", {QStringLiteral("show"), QStringLiteral("--json"), folder}, false},
        {"brevio show", {QStringLiteral("show"), folder}, false},
        {"brevio catalog csv", {QStringLiteral("catalog"), QStringLiteral("--format"), QStringLiteral("csv"), folder}, false},
        {"brevio catalog json", {QStringLiteral("catalog"), QStringLiteral("--format"), QStringLiteral("json"), folder}, false},
        {"brevio catalog html", {QStringLiteral("catalog"), QStringLiteral("--format"), QStringLiteral("html"), folder}, false},
        {"brevio dupes", {QStringLiteral("dupes"), folder}, false},
        {"brevio dupes, 1 core", {QStringLiteral("dupes"), folder}, true},
    };
    double dupesOneCore = 0;
    for (const auto &run : runs) {
        const double seconds = bestOfThree(run.arguments, run.oneCore);
        std::printf("%-22s %10.3f %10.0f\n", run.label, seconds, count / seconds);
        if (run.oneCore)
            dupesOneCore = seconds;
    }
    // Expanding alone, one thread, the same number of bodies.
    LzHuff codec;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        QByteArray out;
        codec.expand(bodies.at(i % bodies.size()), out);
    }
    const double expanding = timer.nsecsElapsed() / 1e9;
    std::printf("expanding alone %.3f s: %.0f%% of dupes on one core\n", expanding, 100 * expanding / dupesOneCore);
    return 0;
}
