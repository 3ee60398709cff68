// Loads arbitrary bytes as the start of an MP3 file, reads every frame and
// applies every setter. The tag must stay consistent with its size field.
#include "mp3/mp3header.h"

#include <cstdlib>

namespace {

// Calls every getter, including the frame length at firstFramePos and the frame check, and
// discards the results; here only crashes matter.
void readAll(const Mp3Header &header)
{
    (void)header.title();
    (void)header.key();
    (void)header.genre();
    (void)header.artist();
    (void)header.author();
    (void)header.length();
    (void)header.userBpm();
    (void)header.isQtrax();
    (void)header.hasDorvikEditParam();
    (void)header.hasTitle();
    (void)header.getSingleFrameLength(header.firstFramePos);
    QString reason;
    (void)header.checkFrames(&reason);
}

// The tag bytes must be the 10-byte ID3 header plus tagSize, and the size parsed back from them
// must equal tagSize.
bool consistent(const Mp3Header &header)
{
    return header.tagData.size() == qint64(header.tagSize) + 10
        && header.getId3TagSize(header.tagData) == header.tagSize;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    Mp3Header header;
    // Inputs that do not load are skipped.
    if (!header.loadHeader(input))
        return 0;
    readAll(header);
    // This snapshot is compared after the edits when the header is not editable.
    const QByteArray before = header.stream();
    const bool wasConsistent = consistent(header);

    // The last 30 input bytes become text; invalid UTF-8 turns into replacement characters.
    const QString text = QString::fromUtf8(input.right(30));
    header.setTitle(text);
    // 40 non-ASCII characters exercise multi-byte frame contents.
    header.setArtist(QString(40, QChar(0x00E8)));
    header.setGenre(QString());
    header.setAuthor(text.left(5));
    header.setKey(QStringLiteral("Bb-"));
    header.setLength(int(size));
    header.setUserBpm(int(size % 300));
    header.setDorvikEditParam();
    header.removeId3Frame(QStringLiteral("TCOP"));
    QByteArray content = input.left(50);
    header.insertId3Frame(content, QStringLiteral("TXXX"), header.firstFramePos);
    readAll(header);

    // Edits to a header that is not editable must leave its stream untouched.
    if (!header.isEditable() && header.stream() != before)
        abort();
    // An editable tag that was consistent must still be consistent after all the setters.
    if (header.isEditable() && wasConsistent && !consistent(header))
        abort();
    return 0;
}
