#ifndef BREVIO_SONGLOG_H
#define BREVIO_SONGLOG_H

#include <QLoggingCategory>

// Debug lines of this part of the library: off by default, switched on with
// QT_LOGGING_RULES="brevio.songmeta.song.debug=true".
inline const QLoggingCategory &lcSong()
{
    static const QLoggingCategory category("brevio.songmeta.song", QtWarningMsg);
    return category;
}

#endif
