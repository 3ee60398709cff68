#ifndef BREVIO_SONGROW_H
#define BREVIO_SONGROW_H

#include "song/songfile.h"
#include "song/songinfo.h"

#include <QMetaType>
#include <QString>
#include <QVector>

// The tags a user edits in the table, by name.
namespace TagField {

enum Field { Title, Author, Artist, Genre, Key, Bpm };
constexpr int Count = 6;

QString value(const SongInfo &info, Field field);
void setValue(SongInfo &info, Field field, const QString &value);
// The name a file-name pattern uses for the field ("title", "bpm").
QString patternName(Field field);

} // namespace TagField

// One song file of the table: what was read, what the user wants, and what
// the song's format will hold of it.
struct SongRow
{
    enum State { Sound, Damaged, Unreadable };

    QString path;    // absolute
    QString name;    // relative to the folder shown
    QString kind;    // from the extension: PQ3, PQ4, PQ5, MID, KAR, MP3
    State state = Unreadable;
    QString reason;  // why damaged or unreadable
    FileStamp stamp; // the file as it was read: a save over anything else is refused
    SongInfo loaded;
    SongInfo edited;
    SongInfo stored;  // edited as the format will store it
    QString refusal;  // why the song cannot hold edited; empty when it can

    bool editable() const { return state != Unreadable && loaded.format.size() > 0; }
    bool changed(TagField::Field field) const
    {
        return TagField::value(edited, field) != TagField::value(loaded, field);
    }
    bool changed() const;
    // The format stores the field other than it was typed.
    bool altered(TagField::Field field) const
    {
        return TagField::value(stored, field) != TagField::value(edited, field);
    }
};

// Reads one song file into a row: its state, its tags, its stamp.
SongRow readSongRow(const QString &path, const QString &name);

// Works out row.stored and row.refusal from row.edited, reading the song
// again; false when the song can no longer be read (row.refusal says why).
bool previewStored(SongRow &row);

Q_DECLARE_METATYPE(QVector<SongRow>)

#endif
