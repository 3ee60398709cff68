/*
 * Resets a song's tags to their defaults and writes every field, each marker and the container
 * flags to the song debug category.
 */
#include "song/songinfo.h"
#include "song/songlog.h"

#include <QtDebug>

// Assigning a fresh object resets every field to its declared default, markers included.
void SongInfo::clear()
{
    *this = SongInfo();
}

// Nothing appears unless debug output of brevio.songmeta.song is switched on; the flags print as
// two hex digits, 5 as 0x05.
void SongInfo::dbgDump() const
{
    qCDebug(lcSong) << "Dump Info song ----------------------------------------------";
    qCDebug(lcSong) << "Format     :" << format;
    qCDebug(lcSong) << "Filename   :" << filename;
    qCDebug(lcSong) << "Shortname  :" << shortname;
    qCDebug(lcSong) << "Is Q-Trax  :" << isQtrax;
    qCDebug(lcSong) << "Title      :" << title;
    qCDebug(lcSong) << "Artist     :" << artist;
    qCDebug(lcSong) << "AltArtist  :" << altArtist;
    qCDebug(lcSong) << "Genre      :" << genre;
    qCDebug(lcSong) << "Author     :" << author;
    qCDebug(lcSong) << "Length     :" << length;
    qCDebug(lcSong) << "userBpm    :" << userBpm;
    qCDebug(lcSong) << "Key        :" << key;
    if (markers.isEmpty()) {
        qCDebug(lcSong) << "NO Markers";
    } else {
        qCDebug(lcSong) << "Markers:";
        for (const Marker &marker : markers)
            qCDebug(lcSong) << "  bar:" << marker.bar << "  text:" << marker.text;
    }
    qCDebug(lcSong) << "PqxLongName:" << pqxLongName;
    qCDebug(lcSong) << "PqxFlags   :" << QStringLiteral("0x%1").arg(pqxFlags, 2, 16, QLatin1Char('0'));
    qCDebug(lcSong) << "Dump END ----------------------------------------------------";
}
