#ifndef BREVIO_APPLOG_H
#define BREVIO_APPLOG_H

#include <QLoggingCategory>

// Debug lines of this part of the library: off by default, switched on with
// QT_LOGGING_RULES="brevio.app.debug=true".
inline const QLoggingCategory &lcApp()
{
    static const QLoggingCategory category("brevio.app", QtWarningMsg);
    return category;
}

#endif
