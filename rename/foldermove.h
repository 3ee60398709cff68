#ifndef BREVIO_RENAME_FOLDERMOVE_H
#define BREVIO_RENAME_FOLDERMOVE_H

#include "journal.h"
#include "reason.h"

#include "song/songfile.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace Rename {

// Moves chosen songs, each with its companions, into one folder of the same
// file system as one journalled run, which undo reverses and recover
// settles. A song keeps its name there unless another file has it; then it
// and its companions take the first free number ("x (1).mp3", "x (1).cdg").
// Nothing is copied and nothing is deleted.
class FolderMove
{
public:
    struct Song
    {
        QString path;
        FileStamp stamp; // as read: a song that changed since is left alone; none: as found
    };

    struct Outcome
    {
        QString folder;   // where the file was
        QString original;
        QString target;   // where it went, or would have gone
        QString final;    // its name there
        int song = -1;    // a companion: the index of its song in the outcomes
        int given = -1;   // the index of the song (a companion's song) in those given
        bool there = false; // the song was in the target already
        Reason reason = Reason::None;
        int error = 0;
        bool moved = false;
    };

    void setDryRun(bool dryRun) { m_dryRun = dryRun; }
    // Extensions (without the dot, any letter case) of the files that move
    // with a song of the same base name.
    void setCompanions(const QStringList &extensions);

    // False when the run could not start at all (runError()); the target
    // folder is made when it does not exist.
    bool run(const QVector<Song> &songs, const QString &target);

    // Every song and companion, folder by folder, songs in the order given.
    const QVector<Outcome> &outcomes() const { return m_outcomes; }
    int movedCount() const;
    int failureCount() const;
    QString runError() const { return m_runError; }
    QString journalId() const { return m_journal.id; }

private:
    bool m_dryRun = false;
    QStringList m_companions;
    QVector<Outcome> m_outcomes;
    QString m_runError;
    Journal m_journal;
};

} // namespace Rename

#endif
