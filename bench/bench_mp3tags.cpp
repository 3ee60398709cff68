// Reads the same tagged MP3 files with the library's tag reader (Mp3Header)
// and with TagLib, on one core and with a warm cache: title, artist, author
// (the composer frame) and genre of each file. Reports files per second for
// each, best and median of interleaved rounds, and their ratio.
// Usage: bench_mp3tags [--rounds N] [file count] (default 10000 files, 5 rounds)
#include "container/bytereader.h"
#include "mp3/mp3header.h"

#include "common/mp3files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tstring.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A tag with the four fields and some padding, then a few MPEG frames.
QByteArray mp3File(int i)
{
    using namespace Mp3Files;
    const QByteArray number = QByteArray::number(i);
    return tag(textFrame("TIT2", "Canzone numero " + number) + textFrame("TPE1", "Coro nr. " + number)
               + textFrame("TCOM", "Autore " + number) + textFrame("TCON", "Pop") + QByteArray(256, '\0'))
        + audio(4);
}

struct Fields
{
    size_t characters = 0; // what was read, so that nothing is optimised away
    int failed = 0;
};

// As the library reads an MP3: the tag alone, by its declared size.
void readSongmeta(const std::vector<QString> &paths, Fields *fields)
{
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ++fields->failed;
            continue;
        }
        const QByteArray start = file.peek(10);
        const qint64 tagBytes = 10 + qint64(Bytes::syncsafe32(start, 6).value_or(0));
        Mp3Header tag;
        if (!start.startsWith("ID3") || !tag.loadHeader(file.read(qMin(tagBytes, file.size())))) {
            ++fields->failed;
            continue;
        }
        fields->characters += size_t(tag.title().size() + tag.artist().size() + tag.author().size() + tag.genre().size());
    }
}

void readTagLib(const std::vector<std::string> &paths, Fields *fields)
{
    for (const std::string &path : paths) {
        TagLib::MPEG::File file(path.c_str(), false);
        TagLib::ID3v2::Tag *tag = file.isValid() ? file.ID3v2Tag() : nullptr;
        if (!tag) {
            ++fields->failed;
            continue;
        }
        const TagLib::ID3v2::FrameList composer = tag->frameListMap()["TCOM"];
        fields->characters += tag->title().size() + tag->artist().size() + tag->genre().size()
            + (composer.isEmpty() ? 0 : composer.front()->toString().size());
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    int count = 10000;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            count = std::max(1, std::atoi(argv[i]));
    }

    QTemporaryDir root;
    std::vector<QString> paths;
    std::vector<std::string> nativePaths;
    for (int i = 0; i < count; ++i) {
        const QString path = root.filePath(QStringLiteral("song_%1.mp3").arg(i, 6, 10, QLatin1Char('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(mp3File(i)) < 0)
            return 2;
        paths.push_back(path);
        nativePaths.push_back(QFile::encodeName(path).toStdString());
    }

    // Warm: every file read once by each.
    Fields warm;
    readSongmeta(paths, &warm);
    readTagLib(nativePaths, &warm);

    std::vector<double> songmeta, taglib;
    size_t songmetaChars = 0, taglibChars = 0;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        Fields ours, theirs;
        double start = now();
        readSongmeta(paths, &ours);
        songmeta.push_back(now() - start);
        start = now();
        readTagLib(nativePaths, &theirs);
        taglib.push_back(now() - start);
        songmetaChars = ours.characters;
        taglibChars = theirs.characters;
        failed += ours.failed + theirs.failed;
    }
    const double best = *std::min_element(songmeta.begin(), songmeta.end());
    const double bestTagLib = *std::min_element(taglib.begin(), taglib.end());
    std::printf("%8s %-9s %12s %14s\n", "files", "reader", "best files/s", "median files/s");
    std::printf("%8d %-9s %12.0f %14.0f\n", count, "songmeta", count / best, count / median(songmeta));
    std::printf("%8d %-9s %12.0f %14.0f\n", count, "taglib", count / bestTagLib, count / median(taglib));
    std::printf("songmeta/taglib: best %.2fx, median %.2fx\n", bestTagLib / best, median(taglib) / median(songmeta));
    if (failed || songmetaChars != taglibChars)
        std::printf("readers disagree: %d failures, %zu against %zu characters\n", failed, songmetaChars, taglibChars);
    return failed ? 1 : 0;
}
