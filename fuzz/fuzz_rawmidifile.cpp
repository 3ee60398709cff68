// Loads arbitrary bytes as a MIDI file, reads every tag and applies every
// edit. A file whose first track length was right must keep it right.
#include "midi/rawmidifile.h"

#include <QtEndian>

#include <cstdlib>

namespace {

// Drops every Qt message, so the library's debug and warning lines do not flood the output.
void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

// True when the length stored big-endian at trackSizePos, counted from trackStart, ends exactly at
// the end of the stream or at the next "MTrk"; e.g. trackStart 22 with a stored 10 must reach byte
// 32.
bool firstTrackLengthRight(const RawMidiFile &midi)
{
    const QByteArray &data = midi.stream();
    if (midi.trackSizePos <= 0 || qint64(midi.trackSizePos) + 4 > data.size())
        return false;
    const quint32 stored = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(data.constData()) + midi.trackSizePos);
    const qint64 end = qint64(midi.trackStart) + stored;
    return end == data.size() || (end + 4 <= data.size() && data.mid(int(end), 4) == "MTrk");
}

void readAll(const RawMidiFile &midi)
{
    (void)midi.title();
    (void)midi.genre();
    (void)midi.artist();
    (void)midi.author();
    (void)midi.length();
    (void)midi.userBpm();
    (void)midi.key();
    (void)midi.hasKey();
    (void)midi.isQtrax();
    (void)midi.markersList();
    (void)midi.hasTitle();
    (void)midi.hasMarkers();
    for (int type = 1; type <= 6; ++type)
        (void)midi.indexOfQtraxMetaevent(midi.stream(), 0, RawMidiFile::qTraxMetaTypeEnum(type));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The handler is installed once, on the first input, through a static set by a comma
    // expression.
    static const bool quiet = (qInstallMessageHandler(silence), true);
    (void)quiet;

    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    RawMidiFile midi;
    if (!midi.loadData(input))
        return 0;
    // Taken before any edit: only a file whose length was consistent on load is held to the check
    // at the end.
    const bool wasRight = firstTrackLengthRight(midi);
    readAll(midi);

    const QString text = QString::fromUtf8(input.right(40));
    midi.setTitle(text);
    midi.setGenre(text.left(3));
    // 130 characters, beyond the 125 kept, each two bytes in UTF-8.
    midi.setArtist(QString(130, QChar(0x00E8)));
    midi.setAuthor(QString());
    midi.setLength(int(size));
    midi.setUserBpm(-int(size));
    const QStringList keys {QStringLiteral("Bb-"), QStringLiteral("G#"), QStringLiteral("x"), QString()};
    midi.setKey(keys.at(int(size % 4)));
    // Bar 70000 does not fit in 16 bits and is stored as 4464.
    midi.setMarkersList({{text, int(size)}, {QString(125, QLatin1Char('m')), 70000}});
    midi.dbgInsertMarker(text, quint16(size));
    midi.removeHeadMetaevent(RawMidiFile::GenreMeta, true);
    midi.removeHeadMetaevent(char(size & 0x7F), false);
    midi.insertMetaevent(input.left(200), char(0x01), midi.trackStart);
    readAll(midi);

    if (wasRight && !firstTrackLengthRight(midi))
        abort();
    return 0;
}
