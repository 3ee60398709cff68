// Times whole rename runs over generated folders of song files against a
// floor: a plain loop of POSIX calls (list, read each header, rename without
// replacing) with no plan, journal or lock. Then the brevio command as a
// whole process (lock, journal and pruning included), an older command given
// with --before, the engine alone and the window (offscreen) driven by its
// buttons. Every run gets a fresh folder and a fresh XDG_STATE_HOME, runs are
// interleaved, and each row gives the best and the median of its runs, each
// against the floor's, the journal bytes per moved file and, for commands,
// the peak resident memory of the process.
// With --mixed the folder holds every kind (40% PQ3, 20% .kar, 10% .mid,
// 30% MP3, a third of these with a .cdg companion), the command runs with
// --kinds all, and the floor reads each song's tags as its kind needs (the
// header, the whole MIDI file, the ID3 tag) and moves companions too.
// Usage: bench_rename [--before PATH] [--repeats N] [--no-app] [--mixed] [file counts...]
//        (default 10000 100000; 5 runs at up to 20,000 files, 3 above)
#include "mainwindow.h"
#include "renameengine.h"

#include "midi/rawmidifile.h"

#include "common/mp3files.h"
#include "common/songfiles.h"
#include "common/windowdriver.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

extern char **environ;

namespace {

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// About 10% of the songs share their target name with another one, about 5%
// already bear their target name, the rest get a name of their own. Target
// names are 40 characters ("Coro nr. 123 - Canzone numero 012345.pq3"), so
// journal sizes compare with figures given for 40-character names.
void generate(const QString &path, int count)
{
    QDir dir(path);
    dir.removeRecursively();
    QDir().mkpath(path);
    for (int i = 0; i < count; ++i) {
        const int kind = i % 20;
        const int song = kind < 2 ? i / 20 : i; // two of every twenty share a name
        const QString title = QStringLiteral("Canzone numero %1").arg(song, 6, 10, QLatin1Char('0'));
        const QString author = QStringLiteral("Coro nr. %1").arg(song % 997, 3, 10, QLatin1Char('0'));
        const QString name = kind == 19 ? author + QStringLiteral(" - ") + title + QStringLiteral(".pq3")
                                        : QStringLiteral("song_%1.pq3").arg(i, 6, 10, QLatin1Char('0'));
        SongFiles::write(dir.filePath(name), SongFiles::header(title, author) + QByteArray(64, 'x'));
    }
}

// Every kind the command renames, by the same titles and authors as
// generate(): tags where a tag reader finds them.
void generateMixed(const QString &path, int count)
{
    QDir dir(path);
    dir.removeRecursively();
    QDir().mkpath(path);
    const QByteArray midiBody = QByteArray::fromHex("4D546864000000060000000101E04D54726B0000000C00903C4060803C4000FF2F00");
    for (int i = 0; i < count; ++i) {
        const int kind = i % 20;
        const int song = kind < 2 ? i / 20 : i;
        const QString title = QStringLiteral("Canzone numero %1").arg(song, 6, 10, QLatin1Char('0'));
        const QString author = QStringLiteral("Coro nr. %1").arg(song % 997, 3, 10, QLatin1Char('0'));
        const QString base = QStringLiteral("song_%1").arg(i, 6, 10, QLatin1Char('0'));
        const int slot = i % 10;
        if (slot < 4) {
            SongFiles::write(dir.filePath(base + QStringLiteral(".pq3")), SongFiles::header(title, author) + QByteArray(64, 'x'));
        } else if (slot < 7) {
            RawMidiFile midi;
            midi.loadData(midiBody);
            midi.setTitle(title);
            midi.setAuthor(author);
            SongFiles::write(dir.filePath(base + (slot < 6 ? QStringLiteral(".kar") : QStringLiteral(".mid"))), midi.stream());
        } else {
            SongFiles::write(dir.filePath(base + QStringLiteral(".mp3")),
                             Mp3Files::tag(Mp3Files::textFrame("TIT2", title.toLatin1())
                                           + Mp3Files::textFrame("TPE1", author.toLatin1()))
                                 + Mp3Files::audio(4));
            if (i % 3 == 0)
                SongFiles::write(dir.filePath(base + QStringLiteral(".cdg")), QByteArray(96, 'g'));
        }
    }
}

std::vector<std::string> listNames(const std::string &path)
{
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

// Files that bear a name they did not have before the run.
int movedSince(const std::vector<std::string> &before, const std::string &path)
{
    const std::unordered_set<std::string> old(before.begin(), before.end());
    int moved = 0;
    for (const std::string &name : listNames(path))
        moved += old.count(name) ? 0 : 1;
    return moved;
}

int countTemporary(const std::string &path)
{
    int count = 0;
    for (const std::string &name : listNames(path))
        count += name.find("___") != std::string::npos ? 1 : 0;
    return count;
}

std::string field(const char *header, int offset)
{
    return std::string(header + offset, strnlen(header + offset, 32));
}

// The floor: list once, read each header, rename without replacing; no
// checks, no plan, no journal, no lock.
double floorRun(const std::string &path)
{
    const double start = now();
    const int dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> names;
    DIR *dir = fdopendir(dup(dirFd));
    while (const dirent *entry = readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) && length > 4
            && std::strcmp(entry->d_name + length - 4, ".pq3") == 0)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    char header[RenameEngine::HeaderBytesNeeded];
    for (const std::string &name : names) {
        const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t got = read(fd, header, sizeof header);
        close(fd);
        if (got != ssize_t(sizeof header))
            continue;
        const std::string target = field(header, 186) + " - " + field(header, 122) + ".pq3";
        if (target != name)
            syscall(SYS_renameat2, dirFd, name.c_str(), dirFd, target.c_str(), RENAME_NOREPLACE);
    }
    close(dirFd);
    return now() - start;
}

// The text after prefix in data, of length characters; empty when absent.
std::string textAfter(const std::string &data, const char *prefix, size_t length)
{
    const size_t at = data.find(prefix);
    return at == std::string::npos || at + std::strlen(prefix) + length > data.size()
        ? std::string()
        : data.substr(at, std::strlen(prefix) + length);
}

// The floor for every kind: list once; read the header of a container, a
// MIDI file whole, an MP3's ID3 tag; find title and author; rename without
// replacing, and an MP3's .cdg after it. No checks, plan, journal or lock.
double floorMixedRun(const std::string &path)
{
    const double start = now();
    const int dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> names;
    std::unordered_set<std::string> all;
    DIR *dir = fdopendir(dup(dirFd));
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) {
            names.emplace_back(entry->d_name);
            all.insert(entry->d_name);
        }
    }
    closedir(dir);
    std::string data;
    for (const std::string &name : names) {
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos)
            continue;
        const std::string extension = name.substr(dot);
        if (extension != ".pq3" && extension != ".kar" && extension != ".mid" && extension != ".mp3")
            continue;
        const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        size_t want = RenameEngine::HeaderBytesNeeded;
        if (extension == ".kar" || extension == ".mid") {
            struct stat st;
            want = fstat(fd, &st) == 0 ? size_t(st.st_size) : 0;
        } else if (extension == ".mp3") {
            unsigned char head[10];
            want = read(fd, head, 10) == 10 ? size_t(head[6] << 21 | head[7] << 14 | head[8] << 7 | head[9]) : 0;
        }
        data.resize(want);
        const ssize_t got = read(fd, &data[0], want);
        close(fd);
        if (got != ssize_t(want))
            continue;
        const std::string title = textAfter(data, "Canzone numero ", 6);
        const std::string author = textAfter(data, "Coro nr. ", 3);
        const std::string target = author + " - " + title;
        if (target + extension == name)
            continue;
        if (syscall(SYS_renameat2, dirFd, name.c_str(), dirFd, (target + extension).c_str(), RENAME_NOREPLACE) == 0
            && extension == ".mp3" && all.count(name.substr(0, dot) + ".cdg"))
            syscall(SYS_renameat2, dirFd, (name.substr(0, dot) + ".cdg").c_str(), dirFd, (target + ".cdg").c_str(),
                    RENAME_NOREPLACE);
    }
    close(dirFd);
    return now() - start;
}

// The newest journal in the state folder: *.journal, or *.json as older
// commands wrote them; -1 when there is none.
long long journalBytes(const std::string &state)
{
    const std::string runs = state + "/brevio/runs";
    long long bytes = -1;
    timespec newest {0, 0};
    for (const std::string &name : listNames(runs)) {
        const auto endsWith = [&](const char *suffix) {
            const size_t n = std::strlen(suffix);
            return name.size() > n && name.compare(name.size() - n, n, suffix) == 0;
        };
        struct stat st;
        if (!(endsWith(".journal") || endsWith(".json")) || stat((runs + '/' + name).c_str(), &st) != 0)
            continue;
        if (bytes < 0 || st.st_mtim.tv_sec > newest.tv_sec
            || (st.st_mtim.tv_sec == newest.tv_sec && st.st_mtim.tv_nsec > newest.tv_nsec)) {
            newest = st.st_mtim;
            bytes = st.st_size;
        }
    }
    return bytes;
}

struct Sample
{
    double seconds = 0;
    double peakMb = -1;
    long long journal = -1;
};

// A command's run as a process of its own, start and exit included; its
// peak memory from wait4's resource usage. Output goes to /dev/null, errors
// to a file shown when the command fails.
Sample commandRun(const std::string &program, const std::string &folder, const std::string &state, bool allKinds)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "XDG_STATE_HOME=", 15) != 0)
            env.emplace_back(*e);
    }
    env.push_back("XDG_STATE_HOME=" + state);
    std::vector<char *> envp;
    for (std::string &entry : env)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::string command = "rename";
    std::string folderArg = folder;
    std::string programArg = program;
    std::string kinds = "--kinds=all";
    char *args[] = {&programArg[0], &command[0], &folderArg[0], allKinds ? &kinds[0] : nullptr, nullptr};
    const std::string errors = state + ".stderr";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    Sample sample;
    const double start = now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, args, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(spawned));
        std::exit(2);
    }
    int status = 0;
    rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    sample.seconds = now() - start;
    sample.peakMb = usage.ru_maxrss / 1024.0; // kilobytes on Linux
    sample.journal = journalBytes(state);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: exit status %d\n", program.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        if (FILE *file = std::fopen(errors.c_str(), "r")) {
            char line[512];
            if (std::fgets(line, sizeof line, file))
                std::fprintf(stderr, "  %s", line);
            std::fclose(file);
        }
    }
    return sample;
}

Sample engineRun(const QString &path)
{
    const double start = now();
    RenameEngine engine;
    engine.chooseFolder(path);
    engine.run(RenameEngine::AuthorTitle);
    Sample sample;
    sample.seconds = now() - start;
    if (engine.failureCount() > 0)
        std::fprintf(stderr, "engine: %d failures\n", engine.failureCount());
    return sample;
}

// The window's own run, from the INIZIA click to "Operazione Completata.";
// the folder is chosen through the real dialog first (not timed).
Sample windowRun(const QString &path)
{
    MainWindow window;
    window.show();
    WindowDriver::choose(path, [&] { window.findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click(); });

    const double start = now();
    window.findChild<QPushButton *>(QStringLiteral("pushButton_3"))->click();
    Sample sample;
    sample.seconds = now() - start;
    return sample;
}

struct Row
{
    const char *name;
    std::vector<double> seconds;
    double peakMb = -1;
    long long journal = -1;
    int moved = 0;
};

double best(const Row &row)
{
    return *std::min_element(row.seconds.begin(), row.seconds.end());
}

double median(Row row)
{
    std::sort(row.seconds.begin(), row.seconds.end());
    const size_t n = row.seconds.size();
    return n % 2 ? row.seconds[n / 2] : (row.seconds[n / 2 - 1] + row.seconds[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(silence);

    std::string before;
    int repeats = 0;
    bool inProcess = true;
    bool mixed = false;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--before" && i + 1 < argc)
            before = argv[++i];
        else if (argument == "--repeats" && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--no-app")
            inProcess = false;
        else if (argument == "--mixed")
            mixed = true;
        else
            counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty())
        counts = {10000, 100000};
    if (!before.empty() && access(before.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "--before %s: not an executable\n", before.c_str());
        return 2;
    }

    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("songs"));
    const std::string folderPath = QFile::encodeName(folder).toStdString();
    int stateNumber = 0;
    // A fresh state folder per run: no journals or pruning of earlier runs.
    const auto freshState = [&] {
        const QString state = root.filePath(QStringLiteral("state%1").arg(++stateNumber));
        const QString last = root.filePath(QStringLiteral("state%1").arg(stateNumber - 1));
        QDir(last).removeRecursively();
        QFile::remove(last + QStringLiteral(".stderr"));
        return QFile::encodeName(state).toStdString();
    };

    std::printf("%8s %-7s %9s %9s %10s %12s %9s %8s %8s\n", "files", "run", "best s", "median s", "best/floor",
                "median/floor", "B/file", "peak MB", "moved");
    for (int count : counts) {
        const int runs = repeats ? repeats : count <= 20000 ? 5 : 3;
        Row floor {"floor", {}}, old {"before", {}}, current {"brevio", {}}, engine {"engine", {}}, window {"window", {}};
        int left = 0;
        // One run of a row on a fresh folder, with a fresh state folder.
        const auto measure = [&](Row &row, const auto &run) {
            if (mixed)
                generateMixed(folder, count);
            else
                generate(folder, count);
            const std::vector<std::string> names = listNames(folderPath);
            const std::string state = freshState();
            qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state));
            Sample sample = run(state);
            if (sample.journal < 0 && &row != &floor)
                sample.journal = journalBytes(state);
            row.seconds.push_back(sample.seconds);
            row.peakMb = std::max(row.peakMb, sample.peakMb);
            row.journal = std::max(row.journal, sample.journal);
            row.moved = movedSince(names, folderPath);
            left += countTemporary(folderPath);
        };
        for (int repeat = 0; repeat < runs; ++repeat) {
            measure(floor, [&](const std::string &) {
                return Sample {mixed ? floorMixedRun(folderPath) : floorRun(folderPath)};
            });
            if (!before.empty())
                measure(old, [&](const std::string &state) { return commandRun(before, folderPath, state, mixed); });
            measure(current, [&](const std::string &state) { return commandRun(BREVIO_COMMAND, folderPath, state, mixed); });
            if (inProcess && !mixed) {
                measure(engine, [&](const std::string &) { return engineRun(folder); });
                measure(window, [&](const std::string &) { return windowRun(folder); });
            }
        }
        for (const Row *row : {&floor, &old, &current, &engine, &window}) {
            if (row->seconds.empty())
                continue;
            char journal[32] = "-", peak[32] = "-";
            if (row->journal >= 0 && row->moved > 0)
                std::snprintf(journal, sizeof journal, "%.1f", double(row->journal) / row->moved);
            if (row->peakMb >= 0)
                std::snprintf(peak, sizeof peak, "%.1f", row->peakMb);
            std::printf("%8d %-7s %9.3f %9.3f %10.2f %12.2f %9s %8s %8d\n", count, row->name, best(*row),
                        median(*row), best(*row) / best(floor), median(*row) / median(floor), journal, peak,
                        row->moved);
        }
        if (left)
            std::printf("temporary names left: %d\n", left);
        std::fflush(stdout);
    }
    QDir(folder).removeRecursively();
    return 0;
}
