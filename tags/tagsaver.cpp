/*
 * save and restore both lead to one write step. It takes the folder lock, confirms the file is
 * still the one stamped, imports it and confirms again. It then lays the six given fields over the
 * imported info, asks the song for a refusal and saves. Each failure becomes an Outcome with saved
 * false and a reason; a success carries the stamp of the file as written, which restore later
 * takes as expected.
 */
#include "tagsaver.h"
#include "tagslog.h"

#include "names.h"

#include "song/folderlock.h"
#include "song/metasong.h"

#include <QCoreApplication>

namespace {

TagSaver::Outcome failed(const QString &reason)
{
    TagSaver::Outcome outcome;
    outcome.reason = reason;
    return outcome;
}

// Writes fields (all of TagField, in order) into the song at path, which
// must still be the file expected.
TagSaver::Outcome write(const QString &path, const FileStamp &expected, const QStringList &fields)
{
    FolderLock lock;
    // The lock object lives until write returns, covering both checks, the import and the save.
    if (!lock.lockPath(Names::encode(path), true))
        return failed(lock.errorString());
    const auto changedReason = [&]() -> QString {
        const FileStamp now = FileStamp::of(path);
        if (!now.exists)
            return QCoreApplication::translate("TagSaver", "the song is gone from the disk");
        if (!now.sameAs(expected))
            return QCoreApplication::translate("TagSaver", "the song was changed on disk since it was read: reload it and edit it again");
        return QString();
    };
    QString reason = changedReason();
    if (!reason.isEmpty())
        return failed(reason);
    MetaSong song;
    if (!song.importFile(path))
        return failed(song.errorReason());
    // The library then saves only over the file it imported.
    reason = changedReason();
    if (!reason.isEmpty())
        return failed(reason);
    SongInfo info;
    song.getSongInfo(info);
    // Only the six tags are replaced; everything else in the song comes from the file just
    // imported.
    for (int field = 0; field < TagField::Count; ++field)
        TagField::setValue(info, TagField::Field(field), fields.at(field));
    const QString refused = song.refusal(info);
    if (!refused.isEmpty())
        return failed(refused);
    song.setSongInfo(info, true);
    if (!song.saveToFile(path))
        return failed(song.errorReason());
    TagSaver::Outcome outcome;
    outcome.saved = true;
    outcome.after = FileStamp::of(path);
    qCDebug(lcTags) << "saved" << path;
    return outcome;
}

} // namespace

namespace TagSaver {

Outcome save(const SongRow &row)
{
    if (!row.editable())
        return failed(QCoreApplication::translate("TagSaver", "the song's tags could not be read"));
    if (!row.refusal.isEmpty())
        return failed(row.refusal);
    QStringList fields;
    for (int field = 0; field < TagField::Count; ++field)
        fields.append(TagField::value(row.edited, TagField::Field(field)));
    return write(row.path, row.stamp, fields);
}

Outcome restore(const QString &path, const FileStamp &expected, const QStringList &before)
{
    // An entry never noted as saved has a stamp that does not exist, so there is no file state to
    // match and the song is not restored.
    if (!expected.exists)
        return failed(QCoreApplication::translate("TagSaver", "the save of this song did not end"));
    return write(path, expected, before);
}

} // namespace TagSaver
