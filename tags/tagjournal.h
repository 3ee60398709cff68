#ifndef BREVIO_TAGJOURNAL_H
#define BREVIO_TAGJOURNAL_H

#include "songrow.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

// What a save of tags changed, so that it can be undone: each song's tags
// before the save and the file it became. Written whole and flushed before
// the first song is saved, and again with the files once they are saved;
// meanwhile each song saved is noted in ID.tagsave.saved. Kept beside the
// rename runs in the state folder, as ID.tagsave.
class TagJournal
{
public:
    struct Entry
    {
        QString path;
        QStringList before;      // the fields of TagField, in order
        FileStamp after;         // the song as the save left it; exists only once saved
        bool restored = false;   // an undo gave it its old tags back
    };

    static QString folder();
    // Every id, oldest first.
    static QStringList ids();
    // The newest save of the folder scope that was not undone, or empty.
    static QString latest(const QString &scope);
    static bool load(const QString &id, TagJournal *journal, QString *error);

    // Gives the journal a new id (on its first write) and writes it durably.
    bool write(QString *error);
    bool remove();
    // Notes at once, beside the journal, that entry index was saved and
    // became after: a save cut short (a crash, a kill) can still be undone
    // for the songs it had saved. The next write() takes these notes in.
    bool recordSaved(int index, const FileStamp &after);

    QString id;
    QString scope; // the folder shown when the songs were saved
    QDateTime created;
    bool undone = false;
    std::vector<Entry> entries;
};

#endif
