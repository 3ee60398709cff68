#ifndef BREVIO_CONVERT_H
#define BREVIO_CONVERT_H

#include <QStringList>

// brevio export: the MIDI stream of containers as Standard MIDI Files.
int exportCommand(const QStringList &arguments);
// brevio import: containers made from MIDI files.
int importCommand(const QStringList &arguments);

#endif
