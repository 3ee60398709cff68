#include "mover.h"

#include <cerrno>

namespace Rename {

Mover::Mover(const Names::Folder &folder, QVector<PlannedFile> &files, const QVector<Step> &steps, bool strict)
    : m_folder(folder), m_files(files), m_steps(steps), m_failed(files.size(), false), m_strict(strict)
{
}

void Mover::step()
{
    const Step &step = m_steps.at(m_next++);
    if (step.file < 0 || step.file >= m_files.size() || m_failed.at(step.file))
        return;
    PlannedFile &file = m_files[step.file];
    // Another program may have put another file under the name since the
    // plan was made: that file is not ours to rename.
    if (step.from == file.original && file.inode != 0) {
        const FileStamp found = m_folder.entry(step.from);
        const bool edited = m_strict && (found.size != file.size || found.modifiedNs != file.modifiedNs);
        if (found.inode != file.inode || edited) {
            m_failed[step.file] = true;
            file.reason = !found.exists ? Reason::Missing : found.inode != file.inode ? Reason::Replaced : Reason::Changed;
            file.error = 0;
            file.final = file.original;
            return;
        }
    }
    const int error = m_folder.move(step.from, step.to);
    if (error == 0) {
        if (step.to == file.final)
            ++m_made;
        return;
    }
    // The disk is not as planned: another program at work, or a name the
    // file system refuses.
    m_failed[step.file] = true;
    file.reason = error == EEXIST ? Reason::NameTaken : Reason::CannotRename;
    file.error = error == EEXIST ? 0 : error;
    QString now = step.from;
    if (step.from != file.original && m_folder.move(step.from, file.original) == 0)
        now = file.original;
    file.final = now;
}

void Mover::run()
{
    while (!atEnd())
        step();
}

} // namespace Rename
