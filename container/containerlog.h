#ifndef BREVIO_CONTAINERLOG_H
#define BREVIO_CONTAINERLOG_H

#include <QLoggingCategory>

// Debug lines of this part of the library: off by default, switched on with
// QT_LOGGING_RULES="brevio.songmeta.container.debug=true".
inline const QLoggingCategory &lcContainer()
{
    static const QLoggingCategory category("brevio.songmeta.container", QtWarningMsg);
    return category;
}

#endif
