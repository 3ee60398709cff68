#ifndef BREVIO_RENAMEENGINE_H
#define BREVIO_RENAMEENGINE_H

#include "container/pqxheader.h"
#include "renamejournal.h"

#include <QDir>
#include <QFileInfoList>
#include <QHash>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// Renames song containers after the title and author in their header, one
// chosen file or every song of a chosen folder, and numbers clashing names at
// the end of the run. No widgets: the window and command-line tools drive it.
class RenameEngine
{
public:
    enum Layout {
        AuthorTitle, // "Autore - Titolo"
        TitleAuthor, // "Titolo - Autore"
        TitleOnly,   // "Solo Titolo"
    };

    struct Failure
    {
        QString path;   // the file as it is named now
        QString reason; // why it kept that name, in the user's language
    };

    // Bytes of a header read per file: everything up to the end of the author.
    static constexpr int HeaderBytesNeeded = 218;
    // Longest file name, in bytes, that the usual file systems take.
    static constexpr int MaxFileNameBytes = 255;

    static QStringList songNameFilters();

    // The cleaned base name of a song, or an empty text when it has none.
    static QString newBaseName(Layout layout, const QString &title, const QString &author,
                               int extensionBytes);
    // The base name with what FAT, exFAT and NTFS refuse replaced by "_"
    // and no trailing dots or blanks.
    static QString fatSafeBaseName(const QString &base);

    // Back to the start state; the name filters stay on dir.
    void reset();
    void chooseFile(const QString &path);
    // Lists the songs of a folder; false when it holds none.
    bool chooseFolder(const QString &path);
    bool canStart() const;

    // A run: begin, then next() until atEnd(), then finish(); or run(). The
    // first steps read every header and decide every name (the plan), the
    // next ones perform the plan, journalled first so that a crash can be
    // settled.
    void beginRun(Layout layout);
    int total() const;
    int done() const { return m_done; }
    bool atEnd() const { return m_phase == Done; }
    void next();
    void rename_file();
    // Completes the run; after requestStop() no further file is planned.
    void finish();
    void requestStop();
    // The whole run at once, for callers without an event loop.
    void run(Layout layout);
    // Reading counts for the first half, renaming for the second.
    int progressPercent() const;

    // A dry run plans and reports, and moves nothing.
    void setDryRun(bool dryRun) { m_dryRun = dryRun; }
    // The plan: each file's original, temporary and final name, and why a
    // file keeps its name.
    const QVector<PlannedFile> &plannedFiles() const { return m_planned; }
    // The path each planned file was chosen by.
    const QStringList &plannedPaths() const { return m_plannedPaths; }
    QString plannedFolder() const { return m_listedFolder; }
    // The journal of the last run; empty id when nothing had to move.
    const RenameJournal &journal() const { return m_journal; }

    void set_final_file_name();

    const QVector<Failure> &failures() const { return m_failures; }
    int renamedCount() const { return m_renamed; }
    int unchangedCount() const { return m_unchanged; }

    // Run state, named as the window has always named it.
    bool folder = true;
    QString Original_FileName;
    QFileInfoList list;
    QDir dir;
    QStringList list2; // the names in the folder of the run, listed once
    QStringList File_Names; // temporary names of clashing files, sorted; final names once resolved
    bool increase_name = false;
    int random_number = 0;
    QString file_info_string;
    int counter = 1;
    QString left_side;
    QString right_side;

private:
    struct Clash
    {
        QString folderPath;
        QString temporaryName;
        QString originalName;
        QString base;
        QString extension;
        int file = -1; // in the plan
    };

    void listFolder(const QString &folderPath);
    bool renameWithin(const QString &folderPath, const QString &from, const QString &to, QString *error,
                      int *code = nullptr);
    bool isTaken(const QString &name) const;
    void take(const QString &name, bool taken);
    void endPlanning();
    void applyOperation(int index);
    void endApplying();
    bool renameCaseOnly(const QString &folderPath, const QString &name, const QString &target, QString *error);
    void sortClashList();
    bool existsIn(const QString &folderPath, const QString &name) const;
    void moveToTemporary(const QString &folderPath, const QString &name, const QString &base,
                         const QString &extension);
    void fail(const QString &path, const QString &reason);

    PqxHeader pqxHeader;
    Layout m_layout = AuthorTitle;
    QString m_listedFolder;
    QString m_listedFolderAlias; // the path that last led to m_listedFolder
    QSet<QString> m_taken; // every name in m_listedFolder, kept up to date as files move
    QMap<QString, Clash> m_clashes; // by full temporary name, in order
    bool m_clashListSorted = true;
    QVector<Clash> m_numberedInPlace; // numbered files whose plain name was taken when reached
    bool m_restrictedNames = false; // the listed folder refuses some characters in names
    bool m_caseBlind = false; // the listed folder's file system ignores letter case
    QSet<QString> m_takenFolded; // m_taken in folded case, where letter case is ignored

    enum Phase { Idle, Planning, Applying, Done };
    Phase m_phase = Idle;
    bool m_simulate = false; // planning: moves are recorded, not made
    bool m_dryRun = false;
    bool m_stopRequested = false;
    int m_currentFile = -1; // in m_planned
    QVector<PlannedFile> m_planned;
    QStringList m_plannedPaths;
    QVector<Move> m_operations;
    struct Numbered
    {
        QString base;
        QString extension;
        int number = 0;
    };
    QHash<int, Numbered> m_numbers; // planned file -> the numbered name it ends with
    QHash<QString, QSet<int>> m_freedNumbers; // base and extension -> numbers left free
    QSet<int> m_failedFiles; // planned files whose moves failed
    int m_applied = 0;
    QRandomGenerator m_random;
    RenameJournal m_journal;
    bool m_journalled = false;
    QHash<QString, int> m_nextNumber; // by folder, base and extension
    QVector<Failure> m_failures;
    int m_done = 0;
    int m_renamed = 0;
    int m_unchanged = 0;
};

#endif
