#include "song/songinfo.h"

#include <QtDebug>

void SongInfo::clear()
{
    *this = SongInfo();
}

void SongInfo::dbgDump() const
{
    qDebug() << "Dump Info song ----------------------------------------------";
    qDebug() << "Format     :" << format;
    qDebug() << "Filename   :" << filename;
    qDebug() << "Shortname  :" << shortname;
    qDebug() << "Is Q-Trax  :" << isQtrax;
    qDebug() << "Title      :" << title;
    qDebug() << "Artist     :" << artist;
    qDebug() << "AltArtist  :" << altArtist;
    qDebug() << "Genre      :" << genre;
    qDebug() << "Author     :" << author;
    qDebug() << "Length     :" << length;
    qDebug() << "userBpm    :" << userBpm;
    qDebug() << "Key        :" << key;
    if (markers.isEmpty()) {
        qDebug() << "NO Markers";
    } else {
        qDebug() << "Markers:";
        for (const Marker &marker : markers)
            qDebug() << "  bar:" << marker.bar << "  text:" << marker.text;
    }
    qDebug() << "PqxLongName:" << pqxLongName;
    qDebug() << "PqxFlags   :" << QStringLiteral("0x%1").arg(pqxFlags, 2, 16, QLatin1Char('0'));
    qDebug() << "Dump END ----------------------------------------------------";
}
