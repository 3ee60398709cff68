// Saves a song from a separate process, for the tests that kill a save in
// the middle, run it as another user or under a file size limit, or holds
// a folder's lock as another program would.
//   savesong save <file> <title>   import, set the title, save once
//   savesong loop <file>           save again and again with two titles
//   savesong hold <folder>         take the folder's lock, say "held", keep
//                                  it until the input ends
// Exit codes: 0 saved (or held), 1 the save (or the lock) failed, 2 the
// import failed, 3 bad call.
// BREVIO_FSIZE_LIMIT=<bytes> limits the size of any file the process writes.
#include "song/folderlock.h"
#include "song/metasong.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

bool saveWithTitle(MetaSong &song, const QString &file, const QString &title)
{
    SongInfo info;
    song.getSongInfo(info);
    info.title = title;
    song.setSongInfo(info, true);
    return song.saveToFile(file);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 3;
    const QByteArray limit = qgetenv("BREVIO_FSIZE_LIMIT");
    if (!limit.isEmpty()) {
        std::signal(SIGXFSZ, SIG_IGN); // a refused write fails instead of killing us
        const rlimit size {rlim_t(limit.toLongLong()), rlim_t(limit.toLongLong())};
        setrlimit(RLIMIT_FSIZE, &size);
    }

    const QString mode = QString::fromLocal8Bit(argv[1]);
    if (mode == QLatin1String("hold")) {
        FolderLock lock;
        if (!lock.lockPath(QByteArray(argv[2]), false, 30000)) {
            std::fprintf(stderr, "error: %s\n", qPrintable(lock.errorString()));
            return 1;
        }
        std::printf("held\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;
    }

    const QString file = QString::fromLocal8Bit(argv[2]);
    MetaSong song;
    if (!song.importFile(file)) {
        std::fprintf(stderr, "error: %s\n", qPrintable(song.errorString()));
        return 2;
    }

    if (mode == QLatin1String("save") && argc >= 4) {
        if (saveWithTitle(song, file, QString::fromLocal8Bit(argv[3])))
            return 0;
        std::fprintf(stderr, "error: %s\n", qPrintable(song.errorString()));
        return 1;
    }

    if (mode == QLatin1String("loop")) {
        for (unsigned n = 0;; ++n) {
            if (!saveWithTitle(song, file, n % 2 ? QStringLiteral("Titolo B") : QStringLiteral("Titolo A")))
                return 1;
            std::printf("saved\n");
            std::fflush(stdout);
        }
    }
    return 3;
}
