/*
 * Turns one song file into a SongRow and keeps its three tag records in step. readSongRow fills
 * loaded, edited and stored alike from one import. previewStored re-imports the file to learn what
 * its format would keep of the edits, and leaves stored and refusal for the table to compare. The
 * TagField functions map each of the six fields to its SongInfo member, with the BPM passing
 * through text both ways.
 */
#include "songrow.h"

#include "renameengine.h"
#include "songcheck.h"

#include "song/metasong.h"

#include <QFileInfo>

namespace TagField {

QString value(const SongInfo &info, Field field)
{
    switch (field) {
    case Title:
        return info.title;
    case Author:
        return info.author;
    case Artist:
        return info.artist;
    case Genre:
        return info.genre;
    case Key:
        return info.key;
    case Bpm:
        return QString::number(info.userBpm);
    }
    return QString();
}

void setValue(SongInfo &info, Field field, const QString &value)
{
    switch (field) {
    case Title:
        info.title = value;
        break;
    case Author:
        info.author = value;
        break;
    case Artist:
        info.artist = value;
        break;
    case Genre:
        info.genre = value;
        break;
    case Key:
        info.key = value;
        break;
    case Bpm:
        // Blanks around the number are dropped, so " 120 " gives 120; text that is no number gives
        // 0, as QString::toInt does.
        info.userBpm = value.trimmed().toInt();
        break;
    }
}

QString patternName(Field field)
{
    static const char *const names[] = {"title", "author", "artist", "genre", "key", "bpm"};
    return QLatin1String(names[field]);
}

} // namespace TagField

bool SongRow::changed() const
{
    for (int field = 0; field < TagField::Count; ++field) {
        if (changed(TagField::Field(field)))
            return true;
    }
    return false;
}

namespace {

// When kindOfName gives none of the six kinds listed, the name's own suffix is used, upper-cased:
// "a.Foo" shows as "FOO".
QString kindOf(const QString &name)
{
    switch (RenameEngine::kindOfName(name)) {
    case RenameEngine::Pq3:
        return QStringLiteral("PQ3");
    case RenameEngine::Pq4:
        return QStringLiteral("PQ4");
    case RenameEngine::Pq5:
        return QStringLiteral("PQ5");
    case RenameEngine::Mid:
        return QStringLiteral("MID");
    case RenameEngine::Kar:
        return QStringLiteral("KAR");
    case RenameEngine::Mp3:
        return QStringLiteral("MP3");
    }
    return QFileInfo(name).suffix().toUpper();
}

} // namespace

SongRow readSongRow(const QString &path, const QString &name)
{
    SongRow row;
    row.path = path;
    row.name = name;
    row.kind = kindOf(name);
    bool unreadable = false;
    const FileStamp before = FileStamp::of(path);
    // An unreadable file stops here with no tags, so editable() is false; damage that still leaves
    // the tags readable only marks the row Damaged further down.
    const QString damage = songDamage(path, &unreadable);
    if (unreadable) {
        row.state = SongRow::Unreadable;
        row.reason = damage;
        return row;
    }
    MetaSong song;
    if (!song.importFile(path)) {
        row.state = SongRow::Damaged;
        // The damage found by the check is preferred as the reason; the library's own reason is
        // used only when the check found none.
        row.reason = damage.isEmpty() ? song.errorReason() : damage;
        return row;
    }
    // The stamp of the read that gave the tags; a file changed during the
    // reads counts as changed at the next save.
    row.stamp = FileStamp::of(path);
    if (!row.stamp.sameAs(before))
        row.stamp = FileStamp();
    song.getSongInfo(row.loaded);
    row.state = damage.isEmpty() ? SongRow::Sound : SongRow::Damaged;
    row.reason = damage;
    row.edited = row.loaded;
    row.stored = row.loaded;
    return row;
}

bool previewStored(SongRow &row)
{
    if (!row.changed()) {
        row.stored = row.edited;
        row.refusal.clear();
        return true;
    }
    MetaSong song;
    if (!song.importFile(row.path)) {
        row.stored = row.edited;
        row.refusal = song.errorReason();
        return false;
    }
    SongInfo info;
    song.getSongInfo(info);
    // Every tag of the fresh import is overwritten from edited, so only what is not a tag, such as
    // the format, comes from the file.
    for (int field = 0; field < TagField::Count; ++field) {
        const auto f = TagField::Field(field);
        TagField::setValue(info, f, TagField::value(row.edited, f));
    }
    row.refusal = song.refusal(info);
    if (!row.refusal.isEmpty()) {
        row.stored = row.edited;
        return true;
    }
    song.setSongInfo(info, true);
    // setSongInfo changes only the imported copy in memory; reading it back shows what the format
    // made of the typed values, and nothing is written here.
    song.getSongInfo(row.stored);
    return true;
}
