#ifndef BREVIO_RUNS_H
#define BREVIO_RUNS_H

#include <QStringList>

// The rename runs from the command line: plan and perform them, list,
// undo and recover them. Each returns the exit status.
int renameCommand(const QStringList &arguments);
int runsCommand(const QStringList &arguments);
int undoCommand(const QStringList &arguments);
int recoverCommand(const QStringList &arguments);

#endif
