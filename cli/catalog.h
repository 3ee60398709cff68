#ifndef BREVIO_CATALOG_H
#define BREVIO_CATALOG_H

#include <QStringList>

// brevio catalog: the songs of a collection as a list (CSV, JSON) or a
// printable song book (HTML). Returns the exit status.
int catalogCommand(const QStringList &arguments);

#endif
