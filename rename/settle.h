#ifndef BREVIO_RENAME_SETTLE_H
#define BREVIO_RENAME_SETTLE_H

#include "journal.h"

#include <QString>
#include <QVector>

namespace Rename {

// One file of a run, as settling found it and what it did with it.
struct SettledFile
{
    QString folder;
    QString now;    // the name it has (had, before the move)
    QString wanted; // the name settling gives it
    Reason reason = Reason::None; // why it was left as it is
    int error = 0;
    QString wantedFolder; // where wanted is, when not in folder
};

struct SettleReport
{
    QString runId;   // the settling's own journal, when anything moved
    int moved = 0;
    int inPlace = 0; // already under the wanted name
    QVector<SettledFile> moves;    // made (or, in a dry run, to be made)
    QVector<SettledFile> problems; // left as they are, with the reason
};

enum class SettleTarget { Final, Original };

// Runs that no process is working on and that were never marked finished
// or settled, oldest first.
QVector<Journal> interruptedRuns();
// The interrupted runs that touched the folder with this device and inode.
QVector<Journal> interruptedRunsOf(quint64 device, quint64 inode);

// Completes an interrupted run (Final) or restores its names (Original).
bool recoverRun(const QString &id, SettleTarget target, bool dryRun, SettleReport *report, QString *error);

// Gives the files of a finished run their original names back: every file
// still as the run left it. Others are told apart: changed since the run,
// replaced by another file, missing.
bool undoRun(const QString &id, bool dryRun, SettleReport *report, QString *error);

// The newest rename run that covered the folder and can still be undone.
bool lastUndoableRun(quint64 device, quint64 inode, Journal *run);

} // namespace Rename

#endif
