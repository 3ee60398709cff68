#ifndef BREVIO_RENAMEENGINE_H
#define BREVIO_RENAMEENGINE_H

#include "container/pqxheader.h"

#include <QDir>
#include <QFileInfoList>
#include <QHash>
#include <QMap>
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

    // A run: begin, then rename_file() for each file (or next() in folder
    // mode) until atEnd(), then finish().
    void beginRun(Layout layout);
    int total() const;
    int done() const { return m_done; }
    bool atEnd() const { return m_done >= total(); }
    void next();
    void rename_file();
    void finish();
    // The whole run at once, for callers without an event loop.
    void run(Layout layout);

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
    };

    void listFolder(const QString &folderPath);
    bool renameWithin(const QString &folderPath, const QString &from, const QString &to, QString *error,
                      int *code = nullptr);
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
    QHash<QString, int> m_nextNumber; // by folder, base and extension
    QVector<Failure> m_failures;
    int m_done = 0;
    int m_renamed = 0;
    int m_unchanged = 0;
};

#endif
