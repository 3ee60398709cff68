#ifndef BREVIO_RENAME_REASON_H
#define BREVIO_RENAME_REASON_H

#include <QString>

namespace Rename {

// Why a file did not get the name it should have. Each front end words
// these in its own language; the engine never does.
enum class Reason {
    None,
    NotRegular,       // a FIFO, a device, a folder under a song's name
    CannotRead,       // error holds errno
    NotContainer,     // no PQ3, PQ4 or PQ5 header
    NoTitle,          // the layout needs a title the header lacks
    ExtensionTooLong, // no room left for a name
    CannotRename,     // error holds errno
    NameTaken,        // another program took the name meanwhile
    NoTemporaryName,
    NotInRun,         // a file a run left alone, asked for all the same
    JournalFailed,    // the run's journal could not be written; nothing moved
    RunStopped,       // the run stopped before its moves (a folder in use, an interrupted run)
    Changed,          // the file was edited since the run
    Replaced,         // another file stands under the run's name
    Missing,          // under none of its names
    FolderUnreadable, // error holds errno
    PathTooLong,
    WrongKind,        // the bytes are not of the kind the extension names (a .kar that is an MP3)
    DamagedTags,      // a MIDI stream or an ID3 tag that cannot be read
    CompanionBlocked, // a companion cannot take its new name: the song and its companions keep theirs
};

// The code's stable name, as journals and JSON output carry it.
const char *reasonKey(Reason reason);
Reason reasonFromKey(const QString &key);

// English, for logs, journals and the command.
QString reasonText(Reason reason, int error = 0);

} // namespace Rename

#endif
