#ifndef BREVIO_RENAME_JOURNAL_H
#define BREVIO_RENAME_JOURNAL_H

#include "plan.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVector>

namespace Rename {

// The moves of one folder of a run.
struct JournalFolder
{
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    QVector<PlannedFile> files; // the files that move, as planned
    int count = 0;              // how many, also when only the head was read
    // Files that move into another folder of the same file system: their
    // final names are in it. Empty for moves within the folder.
    QString targetPath;
    quint64 targetDevice = 0;
    quint64 targetInode = 0;
    // A rename run's whole plan of the folder, in place of files: those of
    // its files that move are written straight from it (count of them), so
    // that a large run holds no second copy. Read only by begin().
    const QVector<PlannedFile> *plan = nullptr;
    bool crosses() const { return !targetPath.isEmpty(); }
};

// Where a run stands, from its marks.
enum class RunState {
    Running,      // its process holds it
    Interrupted,  // no mark of completion and no process
    Finished,
    Completed,    // interrupted, then settled forward
    Restored,     // interrupted, then settled back
    Undone,
    PartlyUndone, // some files are back; the rest can be undone again
};
const char *runStateName(RunState state);

// A run's journal: its plan, written and flushed before anything moves, and
// the marks that tell how it ended. Storage only; settling is elsewhere.
// Files in the runs folder: ID.journal (the plan), ID.done (the run ended),
// ID.settled (an interrupted run was settled), ID.undone (what an undo gave
// back), ID.lock (held while the run's process lives).
class Journal
{
public:
    enum Kind { Rename, Undo, Recovery };

    static QString runsFolder();
    // Every id, oldest first.
    static QStringList ids();
    // A run id names a file of the runs folder and nothing else.
    static bool validId(const QString &id);
    // The whole journal, or only its first line (what it covers, not its
    // files) when headerOnly.
    static bool load(const QString &id, Journal *journal, QString *error, bool headerOnly = false);

    // Writes the journal, flushes it and its folder, and holds its lock
    // until release() or the process ends.
    bool begin(QString *error);
    void release();
    // The run ended: made moves made; failed holds (folder, file) pairs.
    bool finish(int made, QString *error);
    // An interrupted run was settled by run byId; found files were at their
    // final names when settling began.
    bool markSettled(const QString &byId, bool completed, int found, QString *error);
    // Files now back under their original names (folder index << 32 | file).
    bool markUndone(const QString &byId, const QSet<quint64> &restored, QString *error);

    int plannedMoves() const;
    bool covers(quint64 device, quint64 inode) const;

    QString id;
    Kind kind = Rename;
    QString settles;   // the run an undo or a recovery settles
    QString scope;     // what the user chose
    quint64 scopeDevice = 0;
    quint64 scopeInode = 0;
    bool recursive = false;
    QDateTime created;
    QVector<JournalFolder> folders;

    // From the marks.
    RunState state = RunState::Interrupted;
    int made = 0;           // moves made (a settled run: found at their final names)
    QString settledBy;      // the recovery or the last undo
    QSet<quint64> restored; // what undos gave back
    bool holdsLock() const { return m_lock.fd >= 0; }

private:
    bool beginJournal(QString *error);

    // The run's lock belongs to the journal that began the run; a copy
    // does not hold it.
    struct Lock
    {
        int fd = -1;
        Lock() = default;
        Lock(const Lock &) {}
        Lock &operator=(const Lock &other);
        ~Lock();
        void release();
    };
    Lock m_lock;
};

// Deletes settled journals older than 30 days, all but the newest 50 runs
// of each folder, and settled journals of folders that are gone. Runs that
// may still need settling are kept.
int pruneJournals();

} // namespace Rename

#endif
