// Loads arbitrary bytes as a container header, reads every field both ways the
// callers do, and writes fields derived from the input.
#include "container/pqxheader.h"

#include <cstdlib>

namespace {

void readAll(const PqxHeader &header)
{
    const QString texts[] = {header.copyright(), header.title(), header.editor(), header.author(),
                             header.artist(), header.genre(), header.longName()};
    for (const QString &text : texts) {
        if (text.size() > 32)
            abort();
    }
    (void)header.hasTitle();
    (void)header.hasAuthor();
    (void)header.hasArtist();
    (void)header.hasGenre();
    (void)header.hasLongName();
    (void)header.flags();
    (void)header.tempo();
    (void)header.hasValidTempo();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));

    PqxHeader loaded;
    const bool ok = loaded.loadHeader(input);
    if (ok != (loaded.fileType() != 0) || (ok && loaded.header() != input) || (!ok && !loaded.header().isEmpty()))
        abort();
    readAll(loaded);

    // The renamer's way: any bytes, no load.
    PqxHeader raw;
    raw.headerData = input;
    readAll(raw);

    // Setters with texts taken from the input: the block keeps its length
    // when it is long enough, and other bytes stay as they were.
    const QString text = QString::fromUtf8(input.left(80));
    const int before = int(raw.headerData.size());
    raw.setTitle(text);
    raw.setAuthor(text.mid(3));
    raw.setArtist(text.mid(7));
    raw.setGenre(text.mid(11));
    raw.setTempo(int(size) * 7);
    raw.setSize(unsigned(size));
    raw.setOrigSize(unsigned(size) * 3);
    raw.setFlag(PqxHeader::MarkersFlag);
    const QByteArray &after = raw.header();
    if (after.size() != qMax(before, 282))
        abort();
    for (int i = 282; i < before; ++i) {
        if (after.at(i) != input.at(i))
            abort();
    }
    // Half of a surrogate pair at the cut is never stored.
    QString expected = text.left(32);
    if (expected.size() == 32 && expected.at(31).isHighSurrogate())
        expected.chop(1);
    if (raw.title() != expected.trimmed() && expected.toUtf8().size() <= 32 && !expected.contains(QChar(0)))
        abort();
    readAll(raw);
    return 0;
}
