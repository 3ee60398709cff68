#ifndef BREVIO_TESTS_CONTAINERS_H
#define BREVIO_TESTS_CONTAINERS_H

#include "container/pqxfile.h"

#include <QByteArray>

namespace Containers {

// A container of the kind magic names ("_PQ3", "_PQ4", "_PQ5") around a
// MIDI stream, with an empty header; empty when the library refuses it.
inline QByteArray make(const char *magic, const QByteArray &midi)
{
    QByteArray header(PqxHeader::headerSizeFor(magic), '\0');
    header.replace(0, 4, magic);
    PqxFile file;
    file.header.loadHeader(header);
    file.midiStream = midi;
    if (file.header.fileType() == 4)
        file.pq4Extra = QByteArray::fromHex("FF00FF");
    QByteArray bytes;
    return file.toBytes(&bytes) ? bytes : QByteArray();
}

// The same with the header's texts and tempo set.
inline QByteArray make(const char *magic, const QByteArray &midi, const QString &title, const QString &author,
                       const QString &artist = QString(), const QString &genre = QString(), int tempo = 0)
{
    QByteArray header(PqxHeader::headerSizeFor(magic), '\0');
    header.replace(0, 4, magic);
    PqxFile file;
    file.header.loadHeader(header);
    file.header.setTitle(title);
    file.header.setAuthor(author);
    file.header.setArtist(artist);
    file.header.setGenre(genre);
    file.header.setTempo(tempo);
    file.midiStream = midi;
    if (file.header.fileType() == 4)
        file.pq4Extra = QByteArray::fromHex("FF00FF");
    QByteArray bytes;
    return file.toBytes(&bytes) ? bytes : QByteArray();
}

// A container file as the library loads it; a refused one has an empty
// header.
inline PqxFile load(const QByteArray &bytes)
{
    PqxFile file;
    if (file.load(bytes) != PqxFile::Loaded)
        return PqxFile();
    return file;
}

} // namespace Containers

#endif
