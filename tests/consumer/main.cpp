// A program of someone else's that uses songmeta: prints the format and
// title of each song given, then saves it with " (ok)" added to the title
// and prints the title read back from the saved file.
#include "song/metasong.h"

#include <cstdio>

int main(int argc, char **argv)
{
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        MetaSong song;
        if (!song.importFile(path)) {
            std::fprintf(stderr, "%s\n", qPrintable(song.errorString()));
            status = 1;
            continue;
        }
        SongInfo info;
        song.getSongInfo(info);
        std::printf("%s: %s\n", qPrintable(info.format), qPrintable(info.title));
        info.title += QStringLiteral(" (ok)");
        song.setSongInfo(info, true);
        if (!song.saveToFile(path)) {
            std::fprintf(stderr, "%s\n", qPrintable(song.errorString()));
            status = 1;
            continue;
        }
        MetaSong again;
        SongInfo read;
        if (!again.importFile(path)) {
            status = 1;
            continue;
        }
        again.getSongInfo(read);
        std::printf("saved: %s\n", qPrintable(read.title));
    }
    return status;
}
