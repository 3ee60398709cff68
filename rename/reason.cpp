/*
 * Maps each Reason to a stable key and an English text through the one table kKnown, which all
 * three functions scan in order. reasonKey and reasonFromKey undo each other over the table's
 * entries, so a key written to a journal reads back as the same Reason. An unknown reason or key
 * falls back to None and "none". reasonText can add the system's wording of an errno.
 */
#include "reason.h"

#include "names.h"

namespace Rename {

namespace {

struct Known
{
    Reason reason;
    const char *key;
    const char *text;
};

// Each of the twenty Reason values appears here exactly once. A Reason missing from the table
// would get the key "none" and an empty text, so it would read back as None.
const Known kKnown[] = {
    {Reason::None, "none", ""},
    {Reason::NotRegular, "not_regular", "not a regular file"},
    {Reason::CannotRead, "cannot_read", "cannot read the file"},
    {Reason::NotContainer, "not_container", "not a PQ3, PQ4 or PQ5 file"},
    {Reason::NoTitle, "no_title", "no title in the header; the name stays"},
    {Reason::ExtensionTooLong, "extension_too_long", "the extension leaves no room for a name; the name stays"},
    {Reason::CannotRename, "cannot_rename", "cannot rename the file"},
    {Reason::NameTaken, "name_taken", "another file took the name meanwhile"},
    {Reason::NoTemporaryName, "no_temporary_name", "no free temporary name"},
    {Reason::NotInRun, "not_in_run", "not part of the run"},
    {Reason::JournalFailed, "journal_failed", "the journal of the run cannot be written, so nothing was renamed"},
    {Reason::RunStopped, "run_stopped", "not renamed: the run stopped before any file moved"},
    {Reason::Changed, "changed", "changed since the run; left as it is"},
    {Reason::Replaced, "replaced", "replaced by another file since the run; left as it is"},
    {Reason::Missing, "missing", "not found under any of its names"},
    {Reason::FolderUnreadable, "folder_unreadable", "cannot read the folder"},
    {Reason::PathTooLong, "path_too_long", "the path is too long"},
    {Reason::WrongKind, "wrong_kind", "its content is not of the kind its extension names; left alone"},
    {Reason::DamagedTags, "damaged_tags", "its MIDI stream or ID3 tag is damaged; the name stays"},
    {Reason::CompanionBlocked, "companion_blocked",
     "a companion file cannot take its new name, so the song and its companions keep their names"},
};

} // namespace

const char *reasonKey(Reason reason)
{
    for (const Known &known : kKnown) {
        if (known.reason == reason)
            return known.key;
    }
    // Only reached for a value outside the table. It gives the same key as Reason::None.
    return "none";
}

Reason reasonFromKey(const QString &key)
{
    for (const Known &known : kKnown) {
        if (key == QLatin1String(known.key))
            return known.reason;
    }
    // Keys are compared exactly, so letter case counts. An empty or unknown key gives None rather
    // than an error.
    return Reason::None;
}

QString reasonText(Reason reason, int error)
{
    QString text;
    for (const Known &known : kKnown) {
        if (known.reason == reason)
            text = QString::fromUtf8(known.text);
    }
    // A file that cannot be read is named by the system's reason alone, as
    // every command names it.
    if (reason == Reason::CannotRead && error != 0)
        return Names::systemError(error);
    // Other reasons keep their text and add the errno's wording in brackets. For example,
    // CannotRename with an errno gives "cannot rename the file (" followed by the system's text
    // and ")". An error of 0 adds nothing.
    if (error != 0)
        text += QStringLiteral(" (") + Names::systemError(error) + QLatin1Char(')');
    return text;
}

} // namespace Rename
