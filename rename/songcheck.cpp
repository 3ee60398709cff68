/*
 * Decides whether a song file is sound. songDamage first asks unopenable whether the name can be
 * opened at all, then opens it as a regular file and hands it to streamDamage. streamDamage picks
 * a check from the first four bytes, or from the .mp3 suffix, and returns an empty string when the
 * song is sound.
 */
#include "songcheck.h"
#include "names.h"

#include "container/pqxfile.h"
#include "midi/rawmidifile.h"
#include "song/metasong.h"
#include "song/songfile.h"

#include <cerrno>

QString unopenable(const QString &path)
{
    // A missing file reports the system's no-such-file text rather than whatever unopenableReason
    // would say.
    if (!Names::exists(path))
        return Names::systemError(ENOENT);
    return Names::unopenableReason(path);
}

namespace {

QString streamDamage(QFile &file, const QString &path, const FileStamp &stamp)
{
    QString reason;
    const QByteArray start = file.peek(4);
    QByteArray midi;
    if (PqxFile::isContainer(start)) {
        // Checked against the size recorded when the file was opened, before readAll, so an
        // oversized file is refused without being read into memory.
        if (stamp.size > PqxFile::maxFileSize(start))
            return QStringLiteral("larger than a song container can be");
        PqxFile container;
        const PqxFile::LoadResult result = container.load(file.readAll());
        if (result == PqxFile::HeaderRefused)
            return QStringLiteral("damaged header: ") + container.errorString();
        if (result == PqxFile::BodyRefused)
            return QStringLiteral("damaged body: ") + container.errorString();
        midi = container.midiStream;
    } else if (start == "MThd") {
        midi = file.readAll();
    } else if (path.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive)) {
        MetaSong song;
        if (!song.importFile(path))
            return song.errorString().remove(path + QLatin1Char(' '));
        if (!song.checkTag(&reason))
            return QStringLiteral("damaged ID3 tag: ") + reason;
        return QString();
    } else {
        return QStringLiteral("not a song: no PQ3, PQ4, PQ5 or MIDI header");
    }
    // Containers and plain MIDI files both arrive here with their MIDI bytes: the stream must
    // load, and checkTracks must then accept its tracks.
    RawMidiFile stream;
    if (!stream.loadData(midi))
        return QStringLiteral("damaged MIDI stream: ") + stream.errorString();
    if (!stream.checkTracks(&reason))
        return QStringLiteral("damaged MIDI stream: ") + reason;
    return QString();
}

} // namespace

QString songDamage(const QString &path, bool *unreadable)
{
    QString reason = unopenable(path);
    if (reason.isEmpty()) {
        QFile file;
        FileStamp stamp;
        if (SongFile::openRegular(file, path, QIODevice::ReadOnly, &stamp, &reason))
            return streamDamage(file, path, stamp);
    }
    // Only a failure of unopenable or openRegular sets it; damage found in readable content leaves
    // *unreadable as the caller set it.
    if (unreadable)
        *unreadable = true;
    return reason;
}

