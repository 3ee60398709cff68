#ifndef BREVIO_RENAMEJOURNAL_H
#define BREVIO_RENAMEJOURNAL_H

#include "song/songfile.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// One file of a rename run as planned: the names it has, passes through and
// gets, and what it is (so that it can be found again after a crash, or be
// told apart from a file that took its place since).
struct PlannedFile
{
    QString original;
    QString temporary; // empty when the file goes straight to its final name
    QString final;     // the original name when the file keeps it
    QString reason;    // why it keeps its name, when it should have moved
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;

    bool moves() const { return final != original; }
    // Device, inode, size and modification time, as stamp has them.
    void setIdentity(const FileStamp &stamp)
    {
        device = stamp.device;
        inode = stamp.inode;
        size = stamp.size;
        modifiedNs = stamp.modifiedNs;
    }
};

// A move of one file within a folder, as the plan's steps or as a recovery
// or an undo needs it.
struct Move
{
    int file = 0;
    QString from;
    QString to;
};

// The journal of one run: written and flushed to disk before the first
// rename, marked finished when the run is over. A run that was interrupted
// (SIGKILL, power loss) has a journal that is not marked finished; its
// files are then found on disk by what they are, under any of their names.
class RenameJournal
{
public:
    enum Kind { Rename, Undo, Recovery };
    enum State { Interrupted, Finished, Undone };

    // $XDG_STATE_HOME/brevio/runs, ~/.local/state/brevio/runs by default.
    static QString runsFolder();
    // The ids of every journal, oldest first; loading each is up to the caller,
    // as a journal of a big run is big.
    static QStringList ids();
    // Every journal, oldest first.
    static QVector<RenameJournal> all();
    // The newest finished rename run not undone yet, if any.
    static bool lastUndoable(RenameJournal *journal);
    static bool load(const QString &id, RenameJournal *journal, QString *error);

    // Writes the journal and flushes it, and its folder, to disk.
    bool begin(QString *error);
    // Marks the run finished with its outcome; flushes the folder of the
    // songs first, so that the renames are on disk before the mark.
    bool finish(int renamed, const QStringList &failures, QString *error);
    bool markUndone(const QString &byRun, QString *error);

    QString id;
    Kind kind = Rename;
    QString undoes; // for an undo, or a recovery: the run it settles
    QString folder;
    QDateTime created;
    QVector<PlannedFile> files;
    State state = Interrupted;
    int renamed = 0;
    QStringList failures;
    QString undoneBy;
};

// Brings every file of a folder from its current name to the one it should
// have, in an order that never needs to replace a file: chains are followed
// from their free end, cycles go through a free temporary name. A move whose
// target is held by a file that is not part of the moves fails.
// Returns the files that could not be moved, with the reason.
struct MoveResult
{
    int moved = 0;
    QVector<QPair<int, QString>> failed; // file index, reason
};
MoveResult performMoves(const QString &folder, QVector<Move> moves);

// Settling a run: every file it moved goes to its final name (completing an
// interrupted run) or back to its original one (restoring an interrupted
// run, or undoing a finished one). The settling is itself journalled, and
// the run it settles is marked so.
struct SettleOutcome
{
    QString runId;                         // the journal of the settling
    int moved = 0;
    QVector<QPair<QString, QString>> moves; // name now -> name wanted
    QStringList failures;                  // "name: reason"
};
enum class SettleTarget { Final, Original };
// With strict, a file counts as the run's only while size and modification
// time are as journalled too (an undo leaves alone what was edited since).
bool settleRun(RenameJournal run, SettleTarget target, bool strict, bool dryRun, SettleOutcome *outcome,
               QString *error);
// The runs that were interrupted, oldest first; only those of folder when
// given.
QVector<RenameJournal> interruptedRuns(const QString &folder = QString());

// Whether the entry at path is the planned file, as the journal knows it.
bool isSameFile(const QString &path, const PlannedFile &file, bool strict);
// The name under which a journalled file is now: its final, temporary or
// original name; empty when it is under none of them.
QString locate(const QString &folder, const PlannedFile &file);

// A rename that never replaces an existing entry; 0 or the error number.
// Names may hold bytes that are not UTF-8, carried as lone surrogates.
int renameNoReplace(const QString &from, const QString &to);
QString systemError(int error);
QByteArray encodeName(const QString &name);
QString decodeName(const QByteArray &bytes);
// The folder entry at path as a rename moves it: a symlink's own stamp, not
// its target's; the name taken by its bytes.
FileStamp entryStamp(const QString &path);

#endif
