// Writes the sample songs of tests/data/songs, one of each kind the library
// reads, all made by the library itself: a PQ3, a PQ4, a PQ5, a MIDI file
// and an MP3 file of a few silent frames.
// Usage: makesamples <folder>
#include "common/containers.h"
#include "container/pqxfile.h"
#include "song/metasong.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstdio>

namespace {

// A short song: a tempo, a few notes and the end of the track.
QByteArray midiSong(int format)
{
    const QByteArray track = QByteArray::fromHex("00FF510307A120" // tempo 120
                                                 "00903C50 6080 3C00 00903E50 6080 3E00 00904050 8140 8040 00"
                                                 "00FF2F00");
    QByteArray length(4, '\0');
    qToBigEndian(quint32(track.size()), reinterpret_cast<uchar *>(length.data()));
    QByteArray header = QByteArray::fromHex("4D546864 00000006 0000 0001 01E0");
    header[9] = char(format);
    return header + "MTrk" + length + track;
}

QByteArray silentMp3()
{
    // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417-byte frames of silence.
    const QByteArray frame = QByteArray::fromHex("FFFB9064") + QByteArray(413, '\0');
    return frame.repeated(8);
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool tag(const QString &path, const QString &title, const QString &author, const QString &artist)
{
    MetaSong song;
    if (!song.importFile(path))
        return false;
    SongInfo info;
    song.getSongInfo(info);
    info.title = title;
    info.author = author;
    info.artist = artist;
    info.genre = QStringLiteral("Pop");
    info.key = QStringLiteral("C");
    info.length = 4;
    info.userBpm = 120;
    info.markers = {{QStringLiteral("Strofa"), 1}, {QStringLiteral("Ritornello"), 2}};
    song.setSongInfo(info, true);
    // Markers go in where a song has none, which is the automatic mode's work.
    song.setSongInfo(info, false);
    return song.saveToFile(path);
}

bool container(const QString &path, const char *magic)
{
    const QByteArray bytes = Containers::make(magic, midiSong(0));
    return !bytes.isEmpty() && write(path, bytes);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makesamples <folder>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const struct
    {
        const char *name;
        const char *title;
        const char *author;
        const char *artist;
    } songs[] = {
        {"sample.pq3", "Sole di sera", "Rossi", "Bianchi"},
        {"sample.pq4", "Luna piena", "Verdi", "Neri"},
        {"sample.pq5", "Mare d'inverno", "Gialli", "Blu"},
        {"sample.mid", "Città vuota", "Russo", "Ferrari"},
        {"sample.mp3", "Notte è", "Romano", "Colombo"},
    };
    bool ok = container(dir.filePath(QStringLiteral("sample.pq3")), "_PQ3")
        && container(dir.filePath(QStringLiteral("sample.pq4")), "_PQ4")
        && container(dir.filePath(QStringLiteral("sample.pq5")), "_PQ5")
        && write(dir.filePath(QStringLiteral("sample.mid")), midiSong(1))
        && write(dir.filePath(QStringLiteral("sample.mp3")), silentMp3());
    for (const auto &song : songs) {
        ok = ok
            && tag(dir.filePath(QString::fromLatin1(song.name)), QString::fromUtf8(song.title),
                   QString::fromUtf8(song.author), QString::fromUtf8(song.artist));
    }
    if (!ok) {
        std::fprintf(stderr, "makesamples: could not write the samples\n");
        return 1;
    }
    return 0;
}
