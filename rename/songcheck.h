#ifndef BREVIO_RENAME_SONGCHECK_H
#define BREVIO_RENAME_SONGCHECK_H

#include <QString>

// Whether a song file is sound, shared by the command and the windows.

// Why the library cannot open path by its name (not UTF-8, too long), or
// empty.
QString unopenable(const QString &path);

// Tells a sound song from a damaged one: a known magic, a complete header,
// a body that expands to exactly its declared length, tracks that walk to
// their End of Track, an ID3 tag that parses. Empty when sound. A file that
// cannot be read at all (missing, no permission, not a regular file) sets
// *unreadable.
QString songDamage(const QString &path, bool *unreadable = nullptr);

#endif
