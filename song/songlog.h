#ifndef BREVIO_SONGLOG_H
#define BREVIO_SONGLOG_H

#include <QLoggingCategory>

// Debug lines of the library and its programs: off by default, switched on
// with QT_LOGGING_RULES="brevio.*.debug=true" (or a single category).
#define BREVIO_LOGGING_CATEGORY(function, name)                                                                     \
    inline const QLoggingCategory &function()                                                                       \
    {                                                                                                               \
        static const QLoggingCategory category(name, QtWarningMsg);                                                 \
        return category;                                                                                            \
    }

BREVIO_LOGGING_CATEGORY(lcContainer, "brevio.songmeta.container")
BREVIO_LOGGING_CATEGORY(lcMidi, "brevio.songmeta.midi")
BREVIO_LOGGING_CATEGORY(lcSong, "brevio.songmeta.song")

#endif
