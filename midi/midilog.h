#ifndef BREVIO_MIDILOG_H
#define BREVIO_MIDILOG_H

#include <QLoggingCategory>

// Debug lines of this part of the library: off by default, switched on with
// QT_LOGGING_RULES="brevio.songmeta.midi.debug=true".
inline const QLoggingCategory &lcMidi()
{
    static const QLoggingCategory category("brevio.songmeta.midi", QtWarningMsg);
    return category;
}

#endif
