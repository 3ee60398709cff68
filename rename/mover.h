#ifndef BREVIO_RENAME_MOVER_H
#define BREVIO_RENAME_MOVER_H

#include "names.h"
#include "plan.h"

#include <QHash>

namespace Rename {

// Makes the steps of one folder, in order, for runs, undos and recoveries
// alike. A file whose step fails keeps or gets back its first name, says
// why, and takes no further step; files waiting for its name fail in turn,
// since no move ever replaces a file. A song and its companions fail as
// one: the others of the group go back to their first names.
class Mover
{
public:
    // With strict, a file edited since the plan (size or modification time)
    // is left alone too, not only one replaced by another file. With a
    // target, each step moves a file from the folder into the target,
    // straight to its final name.
    Mover(const Names::Folder &folder, QVector<PlannedFile> &files, const QVector<Step> &steps, bool strict,
          const Names::Folder *target = nullptr);

    bool atEnd() const { return m_next >= m_steps.size(); }
    // Makes the next step.
    void step();
    void run();
    // Files that reached their final name.
    int made() const { return m_made; }
    // With a target: whether the file is in it now (its name there may be
    // the one it had).
    bool inTarget(int file) const { return m_inTarget.at(file); }

    // Moves the file under the temporary name now to the first free name of
    // names, else to the first free numbered form of the first ("x (1).pq3"):
    // a song is never left under a temporary name. The name it ends under.
    static QString leaveTemporary(const Names::Folder &folder, const QString &now, const QStringList &names);
    int stepsDone() const { return m_next; }

private:
    void fail(int file);
    void failGroupOf(int file);

    const Names::Folder &m_folder;
    const Names::Folder *m_target;
    QVector<PlannedFile> &m_files;
    const QVector<Step> &m_steps;
    QVector<bool> m_failed;
    QVector<QString> m_current; // each file's name now
    QVector<bool> m_inTarget;
    QHash<int, QVector<int>> m_companions; // by the index of their song
    bool m_strict;
    int m_next = 0;
    int m_made = 0;
};

} // namespace Rename

#endif
