#ifndef BREVIO_RENAMEENGINE_H
#define BREVIO_RENAMEENGINE_H

#include "journal.h"
#include "names.h"
#include "plan.h"
#include "reason.h"

#include "song/folderlock.h"

#include <QString>
#include <QVector>

#include <memory>
#include <vector>

// A rename run over what the user chose: one song, one folder, or a folder
// with all its subfolders. It reads every header and plans every folder
// first (each folder locked against other programs of ours), journals the
// plan, then makes the moves. One run, one journal, one undo.
class RenameEngine
{
public:
    using Layout = Rename::Layout;
    static constexpr Layout AuthorTitle = Layout::AuthorTitle;
    static constexpr Layout TitleAuthor = Layout::TitleAuthor;
    static constexpr Layout TitleOnly = Layout::TitleOnly;

    // Bytes of a header read per file: everything up to the end of the author.
    static constexpr int HeaderBytesNeeded = 218;

    // The kinds of song a run renames, by extension; each file's bytes must
    // be of the kind its extension names.
    enum Kind {
        Pq3 = 0x01,
        Pq4 = 0x02,
        Pq5 = 0x04,
        Mid = 0x08,
        Kar = 0x10,
        Mp3 = 0x20,
        Containers = Pq3 | Pq4 | Pq5,
        AllKinds = Containers | Mid | Kar | Mp3,
    };
    // Where the author part of a name comes from: the song's author for
    // containers and MIDI files and the artist for MP3s, or one field for all.
    enum class AuthorFrom { ByKind, Author, Artist };

    // One candidate of the run and what became of it.
    struct FileOutcome
    {
        QString folder;
        QString original;
        QString final; // the original name when it kept it
        Rename::Reason reason = Rename::Reason::None;
        int error = 0;
        bool moved() const { return final != original; }
    };

    RenameEngine();
    ~RenameEngine();

    void reset();
    void chooseFile(const QString &path);
    // The songs of a folder (and of its subfolders); false when none.
    bool chooseFolder(const QString &path, bool recursive = false);
    bool canStart() const;
    bool isFolder() const { return m_folderMode; }
    QString chosenPath() const { return m_chosen; }

    void setDryRun(bool dryRun) { m_dryRun = dryRun; }
    // Set before choosing: containers only, by kind, no companions unless
    // asked.
    void setKinds(int kinds) { m_kinds = kinds; }
    int kinds() const { return m_kinds; }
    void setAuthorFrom(AuthorFrom from) { m_authorFrom = from; }
    // Extensions (without the dot, any letter case) of the files that move
    // with a song of the same base name: ".cdg" graphics, ".lrc" lyrics.
    void setCompanions(const QStringList &extensions);
    // Extensions as setCompanions() takes them: without the dot, in lower
    // case, empty ones left out.
    static QStringList companionExtensions(const QStringList &extensions);
    // The kind a name's extension stands for, or 0.
    static int kindOfName(const QString &name);

    // A run: beginRun, then next() until atEnd(); or run() at once. After
    // requestStop() no further file is read, and what was planned is made,
    // so that no file keeps a temporary name.
    void beginRun(Layout layout);
    void next();
    bool atEnd() const { return m_phase == Done; }
    void finish();
    void requestStop() { m_stopRequested = true; }
    void run(Layout layout);
    int total() const { return m_total; }
    int done() const { return m_read; }
    // Reading counts for the first half, moving for the second.
    int progressPercent() const;

    // After a run: every candidate, folder by folder, in the byte order of
    // their names.
    QVector<FileOutcome> outcomes() const;
    int renamedCount() const { return m_renamed; }
    int unchangedCount() const { return m_unchanged; }
    int failureCount() const;
    // Why the run as a whole failed or ended badly (a lock, the journal, its
    // mark); empty when it did not.
    QString runError() const { return m_runError; }
    // When the run stopped at a folder (held by another program): that
    // folder and the reason alone, for a front end that names it its way.
    QString runErrorFolder() const { return m_runErrorFolder; }
    QString runErrorReason() const { return m_runErrorReason; }
    bool journalFailed() const { return m_journalFailed; }
    QString journalId() const { return m_journal.id; }
    // Folders that could not be read, with errno.
    const QVector<Names::Unreadable> &unreadable() const { return m_unreadable; }
    // The folder of the chosen song or the chosen folder, resolved.
    QString lastFolder() const { return m_lastFolder; }

private:
    struct Unit;
    bool openUnit(Unit &unit);
    void readNext();
    void readTags(Rename::Entry &entry, int fd) const;
    void endPlanning();
    void endMoving();

    bool m_folderMode = false;
    bool m_recursive = false;
    QString m_chosen;
    QString m_lastFolder;
    bool m_dryRun = false;
    int m_kinds = Containers;
    AuthorFrom m_authorFrom = AuthorFrom::ByKind;
    QStringList m_companions;
    Layout m_layout = Layout::AuthorTitle;

    enum Phase { Idle, Planning, Moving, Done };
    Phase m_phase = Idle;
    bool m_stopRequested = false;
    std::vector<std::unique_ptr<Unit>> m_units;
    size_t m_unit = 0;
    int m_total = 0;
    int m_read = 0;
    int m_steps = 0;
    int m_stepsDone = 0;
    int m_renamed = 0;
    int m_unchanged = 0;
    QString m_runError;
    QString m_runErrorFolder;
    QString m_runErrorReason;
    bool m_journalFailed = false;
    Rename::Journal m_journal;
    QVector<Rename::Journal> m_interrupted;
    QVector<Names::Unreadable> m_unreadable;
};

#endif
