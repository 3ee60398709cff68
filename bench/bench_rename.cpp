// Times a whole rename run over generated folders of song files: a plain
// baseline loop, the engine alone, the window (offscreen) driven by its
// buttons, and the brevio command; each the best of three runs on a fresh
// folder. The engine, the window and the command plan, journal and rename.
// Usage: bench_rename [file counts...] (default 10000 100000).
#include "mainwindow.h"
#include "renameengine.h"

#include "container/pqxheader.h"

#include "common/songfiles.h"
#include "common/windowdriver.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

// About 10% of the songs share their target name with another one, about 5%
// already bear their target name, the rest get a name of their own.
void generate(const QString &path, int count)
{
    QDir dir(path);
    dir.removeRecursively();
    QDir().mkpath(path);
    for (int i = 0; i < count; ++i) {
        const int kind = i % 20;
        const int song = kind < 2 ? i / 20 : i; // two of every twenty share a name
        const QString title = QStringLiteral("Canzone %1").arg(song);
        const QString author = QStringLiteral("Autore %1").arg(song % 997);
        const QString name = kind == 19 ? author + QStringLiteral(" - ") + title + QStringLiteral(".pq3")
                                        : QStringLiteral("song_%1.pq3").arg(i, 6, 10, QLatin1Char('0'));
        SongFiles::write(dir.filePath(name), SongFiles::header(title, author) + QByteArray(64, 'x'));
    }
}

// List once, read each header, rename: no checks of any kind.
double baseline(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    const QDir dir(path);
    const auto files = dir.entryInfoList({QStringLiteral("*.pq3")}, QDir::Files, QDir::Unsorted);
    PqxHeader header;
    for (const QFileInfo &info : files) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        header.headerData = file.read(RenameEngine::HeaderBytesNeeded);
        file.close();
        QFile::rename(info.filePath(), dir.filePath(header.author() + QStringLiteral(" - ") + header.title()
                                                    + QStringLiteral(".pq3")));
    }
    return timer.nsecsElapsed() / 1e9;
}

double engineRun(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    RenameEngine engine;
    engine.chooseFolder(path);
    engine.run(RenameEngine::AuthorTitle);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (engine.failureCount() > 0)
        std::fprintf(stderr, "engine: %d failures\n", engine.failureCount());
    return seconds;
}

// The window's own run, from the INIZIA click to "Operazione Completata.";
// the folder is chosen through the real dialog first (not timed).
double windowRun(const QString &path)
{
    MainWindow window;
    window.show();
    WindowDriver::choose(path, [&] { window.findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click(); });

    QElapsedTimer timer;
    timer.start();
    window.findChild<QPushButton *>(QStringLiteral("pushButton_3"))->click();
    return timer.nsecsElapsed() / 1e9;
}

// The brevio command's run, journal included, process start and all.
double commandRun(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral(BREVIO_COMMAND), {QStringLiteral("rename"), path});
    process.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

int countTemporary(const QString &path)
{
    int count = 0;
    QDirIterator it(path, QDir::Files);
    while (it.hasNext())
        count += it.next().contains(QLatin1String("___")) ? 1 : 0;
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(silence);

    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (counts.isEmpty())
        counts = {10000, 100000};

    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("songs"));
    // The journals of these runs go to a folder of their own.
    qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath(QStringLiteral("state"))));
    std::printf("%8s %12s %12s %12s %12s %12s %12s %12s\n", "files", "baseline s", "engine s", "window s", "brevio s",
                "engine/base", "window/base", "brevio/base");
    constexpr int kRepeats = 3;
    for (int count : counts) {
        double base = 1e9, engine = 1e9, window = 1e9, command = 1e9;
        int left = 0;
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            generate(folder, count);
            base = qMin(base, baseline(folder));
            generate(folder, count);
            engine = qMin(engine, engineRun(folder));
            left += countTemporary(folder);
            generate(folder, count);
            window = qMin(window, windowRun(folder));
            left += countTemporary(folder);
            generate(folder, count);
            command = qMin(command, commandRun(folder));
            left += countTemporary(folder);
        }
        std::printf("%8d %12.3f %12.3f %12.3f %12.3f %12.2f %12.2f %12.2f\n", count, base, engine, window, command,
                    engine / base, window / base, command / base);
        if (left)
            std::printf("temporary names left: %d\n", left);
        std::fflush(stdout);
    }
    QDir(folder).removeRecursively();
    return 0;
}
