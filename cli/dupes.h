#ifndef BREVIO_DUPES_H
#define BREVIO_DUPES_H

#include <QStringList>

// brevio dupes: groups the songs that hold the same music. Returns the exit
// status.
int dupesCommand(const QStringList &arguments);

#endif
