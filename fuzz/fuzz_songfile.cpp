// A whole song file through the library, as a caller uses it: import, read
// the tags, set new ones in both modes, save under a new name and import
// that again. The first byte picks the file's extension. A save that
// succeeds must always give a file that imports again.
#include "song/metasong.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

namespace {

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

QString workFolder()
{
    static const QString folder = [] {
        qInstallMessageHandler(silence);
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/fuzz_songfile_XXXXXX";
        return QString::fromLocal8Bit(::mkdtemp(pattern.data()));
    }();
    return folder;
}

bool write(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const char *const extensions[] = {".pq3", ".pq4", ".pq5", ".mid", ".mp3", ".kar"};
    const QString extension = QString::fromLatin1(extensions[data[0] % 6]);
    const QString folder = workFolder();
    const QString input = folder + QStringLiteral("/in") + extension;
    const QString output = folder + QStringLiteral("/out") + extension;
    QFile::remove(output);
    if (!write(input, data + 1, size - 1))
        return 0;

    MetaSong song;
    if (!song.importFile(input))
        return 0;
    SongInfo info;
    song.getSongInfo(info);
    (void)song.getKeysList();

    SongInfo changed = info;
    changed.title = QStringLiteral("Titolo è");
    changed.artist = QStringLiteral("-");
    changed.altArtist = QStringLiteral("Altro");
    changed.key = QStringLiteral("F#-");
    changed.length = 215;
    changed.markers.append(Marker {QStringLiteral("Fine"), 80});
    song.setSongInfo(changed, (data[0] / 6) % 2 == 1);
    song.setSongInfo(info, (data[0] / 6) % 2 == 0);

    if (!song.saveToFile(output))
        return 0;
    MetaSong again;
    if (!again.importFile(output))
        std::abort();
    SongInfo read;
    again.getSongInfo(read);
    if (read.format != info.format)
        std::abort();
    return 0;
}
