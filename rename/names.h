#ifndef BREVIO_RENAME_NAMES_H
#define BREVIO_RENAME_NAMES_H

#include "plan.h"

#include "song/songfile.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

// Folders and names as the disk has them. Every call that lists a folder,
// looks a name up, opens a file by its name or moves a name goes through
// here, on the names' bytes and relative to an open folder, so that names
// that are not UTF-8 and paths longer than the system's limit work too.
//
// A name that is not valid UTF-8 keeps its bytes in the QString: each byte
// that is not part of valid UTF-8 travels as a lone surrogate U+DC80..U+DCFF.
namespace Names {

QByteArray encode(const QString &name);
QString decode(const QByteArray &bytes);
QString decode(const char *bytes, qsizetype size);
// The system's message for errno.
QString systemError(int error);
// text as a terminal or a message may show it: control characters (C0 as
// \e, \n, \xNN; DEL and C1 as \xNN), direction controls as \uNNNN and
// the bytes of a name that are not UTF-8 as \xNN, so that a title or a name
// can never drive a terminal or pass for another text. Backslashes double.
QString shown(const QString &text);
// A path or a name as shown(), in single quotes when a name in it begins or
// ends with a blank, as a listing of files shows such names.
QString shownName(const QString &path);
// Whether the name holds bytes that are not UTF-8.
bool isUtf8(const QString &name);

// Absolute and cleaned by text alone (Qt would drop the bytes that are not
// UTF-8 while asking the system).
QString absolutePath(const QString &path);

// An open folder, reached one component at a time.
class Folder
{
public:
    struct Item
    {
        QString name;
        bool isFolder = false;  // a real folder, not a link to one
        bool isRegular = false; // a regular file, or a link to one
        bool isLink = false;    // a symbolic link, or an entry the listing could not tell
    };

    Folder() = default;
    ~Folder();
    Folder(Folder &&other) noexcept;
    Folder &operator=(Folder &&other) noexcept;
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    // False with error() set when the folder cannot be opened.
    bool open(const QString &path);
    bool openChild(const Folder &parent, const QString &name);
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    int error() const { return m_error; }
    // The folder's path as the system resolves it (links followed), or the
    // path it was opened by when the system cannot tell.
    const QString &path() const { return m_path; }
    quint64 device() const { return m_device; }
    quint64 inode() const { return m_inode; }
    Rename::FolderTraits traits() const;

    // Every entry but . and .., in the byte order of the names.
    bool list(QVector<Item> *items);
    // Every entry but . and .., as the system lists them, by their bytes
    // (the item's name left empty): a look that needs no sorted names.
    bool scan(const std::function<void(const char *name, qsizetype size, const Item &kind)> &visit);
    // The entry itself (a link, not its target): exists false when there is
    // none.
    FileStamp entry(const QString &name) const;
    bool exists(const QString &name) const;
    // Opens a regular file for reading without blocking on a FIFO; -1 with
    // *error set, or *notRegular for a FIFO, a device or a folder. The file
    // opened in *stamp, if given.
    int openRead(const QString &name, bool *notRegular, int *error, FileStamp *stamp = nullptr) const;
    // Moves from to to within this folder, never replacing what is at to;
    // 0 or errno (EEXIST when to is taken).
    int move(const QString &from, const QString &to) const;
    // Moves from, in this folder, to to in the folder there (on the same
    // file system), never replacing what is at to; 0 or errno.
    int moveInto(const QString &from, const Folder &there, const QString &to) const;
    int remove(const QString &name) const;
    // Flushes the folder's entries to disk.
    bool sync() const;

private:
    int m_fd = -1;
    int m_error = 0;
    QString m_path;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

// Every folder under root, root first, each parent before its children and
// siblings in byte order; links to folders are not followed. Folders that
// cannot be opened are reported in *unreadable (path and errno).
struct Unreadable
{
    QString path;
    int error = 0;
};
QStringList walk(const QString &root, QVector<Unreadable> *unreadable);

// Makes the folder at path (its parent must exist); 0 or errno.
int makeFolder(const QString &path);

// Whether path names something on disk (a dangling link counts).
bool exists(const QString &path);
bool isFolder(const QString &path);
// Why Qt's file classes (and so the song library) cannot open path, or an
// empty text when they can.
QString unopenableReason(const QString &path);

} // namespace Names

#endif
