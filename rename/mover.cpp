/*
 * Carries out one folder's planned steps one at a time, on the caller's PlannedFile records, so
 * that their final name, reason and error are updated in place. The constructor records each
 * file's current name and groups companions under the index of their song. step() checks that the
 * file on disk is still the planned one, then moves it without replacing anything. On failure,
 * fail() marks the file and failGroupOf() brings the rest of its song group back. m_made counts
 * files at their final names and is lowered again when a group is backed out.
 */
#include "mover.h"

#include <cerrno>

namespace Rename {

Mover::Mover(const Names::Folder &folder, QVector<PlannedFile> &files, const QVector<Step> &steps, bool strict,
             const Names::Folder *target)
    : m_folder(folder), m_target(target), m_files(files), m_steps(steps), m_failed(files.size(), false), m_current(files.size()),
      m_inTarget(files.size(), false), m_strict(strict)
{
    // Every file starts under its original name; a companion is listed under its song's index, so
    // the song, with song < 0, is the key of its group.
    for (int i = 0; i < files.size(); ++i) {
        m_current[i] = files.at(i).original;
        if (files.at(i).song >= 0)
            m_companions[files.at(i).song].append(i);
    }
}

void Mover::fail(int file)
{
    m_failed[file] = true;
    failGroupOf(file);
}

void Mover::failGroupOf(int file)
{
    // The group's key: a song's own index, or for a companion the index of its song. Example:
    // companion 5 of song 2 gives key 2 and the group [2, companions of 2].
    const int song = m_files.at(file).song >= 0 ? m_files.at(file).song : file;
    const auto companions = m_companions.constFind(song);
    if (companions == m_companions.cend())
        return; // a song alone
    QVector<int> group = companions.value();
    group.prepend(song);
    for (int i : std::as_const(group)) {
        // The failing file already has its reason and name set by its caller, and members failed
        // earlier keep theirs.
        if (i == file || m_failed.at(i))
            continue;
        m_failed[i] = true;
        PlannedFile &member = m_files[i];
        member.reason = Reason::CompanionBlocked;
        member.error = 0;
        const QString now = m_current.at(i);
        if (m_target) {
            // Back out of the target, where the old name is free.
            if (m_inTarget.at(i) && m_target->moveInto(now, m_folder, member.original) == 0) {
                m_inTarget[i] = false;
                --m_made;
            }
            // If the move back failed, the member stays in the target and its final name is left
            // as it was.
            if (!m_inTarget.at(i)) {
                member.final = member.original;
                m_current[i] = member.original;
            }
            continue;
        }
        if (now == member.original) {
            member.final = now;
        } else if (now == member.final) {
            // It took its new name already: back, where the old one is free.
            if (m_folder.move(now, member.original) == 0) {
                member.final = member.original;
                --m_made;
            }
        } else {
            // Never left under a temporary name: its old name, else its new.
            const QString planned = member.final;
            member.final = leaveTemporary(m_folder, now, {member.original, planned});
            // The planned name was not counted before, so landing on it counts as made; a numbered
            // form counts as neither.
            if (member.final == planned)
                ++m_made;
        }
        m_current[i] = member.final;
    }
}

void Mover::step()
{
    const Step &step = m_steps.at(m_next++);
    // A skipped step still uses up its place, since m_next was already advanced.
    if (step.file < 0 || step.file >= m_files.size() || m_failed.at(step.file))
        return;
    PlannedFile &file = m_files[step.file];
    // Another program may have put another file under the name since the
    // plan was made: that file is not ours to rename.
    if (step.from == file.original && file.inode != 0) {
        const FileStamp found = m_folder.entry(step.from);
        const bool edited = m_strict && (found.size != file.size || found.modifiedNs != file.modifiedNs);
        if (found.inode != file.inode || edited) {
            // Missing comes first, then another inode, then an edit, which only strict checks.
            file.reason = !found.exists ? Reason::Missing : found.inode != file.inode ? Reason::Replaced : Reason::Changed;
            file.error = 0;
            file.final = file.original;
            fail(step.file);
            return;
        }
    }
    const int error = m_target ? m_folder.moveInto(step.from, *m_target, step.to) : m_folder.move(step.from, step.to);
    if (error == 0) {
        m_current[step.file] = step.to;
        if (m_target)
            m_inTarget[step.file] = true;
        // Steps to temporary names do not count, only the one that reaches the final name.
        if (step.to == file.final)
            ++m_made;
        return;
    }
    // The disk is not as planned: another program at work, or a name the
    // file system refuses.
    file.reason = error == EEXIST ? Reason::NameTaken : Reason::CannotRename;
    file.error = error == EEXIST ? 0 : error;
    // From its original name, or across into the target, the file stays where it was; otherwise it
    // is under a temporary name here, and it tries its original name, then the step's target, then
    // numbered forms.
    file.final = step.from == file.original || m_target ? step.from
                                                        : leaveTemporary(m_folder, step.from, {file.original, step.to});
    m_current[step.file] = file.final;
    fail(step.file);
}

QString Mover::leaveTemporary(const Names::Folder &folder, const QString &now, const QStringList &names)
{
    for (const QString &name : names) {
        // Each try is a move that never replaces, so a taken name fails and the next is tried;
        // empty names and the current one are skipped.
        if (!name.isEmpty() && name != now && folder.move(now, name) == 0)
            return name;
    }
    if (names.isEmpty() || names.first().isEmpty())
        return now;
    const QString &first = names.first();
    // With dot > 0, a name like ".x" gets its number at the end; "a.pq3" gives "a (1).pq3", then
    // "a (2).pq3", and so on.
    const int dot = int(first.lastIndexOf(QLatin1Char('.')));
    const QString base = dot > 0 ? first.left(dot) : first;
    const QString extension = dot > 0 ? first.mid(dot) : QString();
    for (int number = 1; number <= 1000; ++number) {
        const QString name = base + QStringLiteral(" (") + QString::number(number) + QLatin1Char(')') + extension;
        const int error = folder.move(now, name);
        if (error == 0)
            return name;
        // Any error but a taken name ends the tries, as do 1000 taken names; the file then stays
        // under now.
        if (error != EEXIST)
            break;
    }
    return now;
}

void Mover::run()
{
    // step() and stepsDone() let a caller make the steps one by one instead.
    while (!atEnd())
        step();
}

} // namespace Rename
