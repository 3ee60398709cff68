#ifndef BREVIO_RENAME_PLAN_H
#define BREVIO_RENAME_PLAN_H

#include "reason.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace Rename {

enum class Layout {
    AuthorTitle, // "Autore - Titolo"
    TitleAuthor, // "Titolo - Autore"
    TitleOnly,   // "Solo Titolo"
};

// What the folder's file system does with names.
struct FolderTraits
{
    // FAT, exFAT and NTFS refuse \ : * ? " < > | and names that end in a
    // dot or a blank.
    bool restrictedNames = false;
};

// One entry of a folder, as the plan is given it.
struct Entry
{
    QString name;           // as Names decodes it: bytes that are not UTF-8 travel as lone surrogates
    bool candidate = false; // to be renamed: a song by its name, or the file the user chose
    Reason reason = Reason::None; // why a candidate cannot be renamed (read failed, not a container)
    int error = 0;          // errno behind reason, if any
    QString title;          // from the header of a candidate that was read
    QString author;
    quint64 inode = 0;      // the entry's identity (the device is the folder's)
    qint64 size = 0;
    qint64 modifiedNs = 0;
    // A companion (a song's .cdg or .lrc): the index in the entries of the
    // song whose base name it takes and with which it moves; -1 for others.
    int song = -1;
};

// One candidate of the plan: the names it has, passes through and gets.
struct PlannedFile
{
    QString original;
    QString temporary; // the name it passes through, empty when none
    QString final;     // the original name when it keeps it
    Reason reason = Reason::None; // why it keeps its name when it should have moved
    int error = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    int song = -1; // a companion: the index of its song in the plan's files

    bool moves() const { return final != original; }
};

// One rename within the folder.
struct Step
{
    int file = 0; // index in the files the steps were ordered for
    QString from;
    QString to;
};

struct Plan
{
    QVector<PlannedFile> files; // the candidates, in the byte order of their names
    QVector<Step> steps;        // in the order they are to be made
};

// Longest file name, in bytes, that the usual file systems take.
constexpr int MaxFileNameBytes = 255;

// The cleaned base name of a song ("/" and control characters become "_",
// never hidden, cut by whole characters so that the name, numbered, fits),
// or an empty text when it has none.
QString newBaseName(Layout layout, const QString &title, const QString &author, int extensionBytes);
// What FAT, exFAT and NTFS refuse replaced by "_", no trailing dots or blanks.
QString fatSafeBaseName(const QString &base);

// Decides every name of one folder. Pure: the same entries give the same
// plan whatever order they are listed in; runTag only seeds the temporary
// names. A song and its companions move as one: the companions take the
// song's new base name (numbered with it) and keep their own extensions; a
// companion whose new name another file keeps makes the whole group keep
// its names (Reason::CompanionBlocked). A caller that moves its entries in
// lets their titles go as soon as the names are made.
Plan makePlan(QVector<Entry> entries, Layout layout, const FolderTraits &traits, quint32 runTag);

// Orders the moves of files (original -> final) so that no move needs a name
// that another file still holds: chains from their free end, each cycle and
// each change of letter case alone through a temporary name, which is set
// in the file. taken holds every name in the folder, the files' own too.
QVector<Step> orderMoves(QVector<PlannedFile> &files, const QStringList &taken, quint32 runTag);

// The key by which two names are the same name: letter case does not count.
QString nameKey(const QString &name);

} // namespace Rename

#endif
