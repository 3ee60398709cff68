// Expands arbitrary bytes as a stream, and compresses them to check that they
// come back unchanged.
#include "container/lzhuff.h"

#include <QtGlobal>

#include <cstdlib>

namespace {
void silence(QtMsgType, const QMessageLogContext &, const QString &) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(silence), true);
    (void)quiet;
    static LzHuff codec;

    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    // Most random prefixes declare hundreds of kilobytes, which a short input
    // fills with the same zero-bit decoding: keep accepted lengths below
    // 64 KiB so that the fuzzer spends its time on the bits.
    QByteArray stream = input;
    quint64 declared = 0;
    for (int k = 0; k < 4 && k < stream.size(); ++k)
        declared |= quint64(quint8(stream.at(k))) << (8 * k);
    if (stream.size() >= 4 && declared > 0xFFFF && declared <= LzHuff::MaxTextSize) {
        declared &= 0xFFFF;
        stream[2] = '\0';
        stream[3] = '\0';
    }
    QByteArray out;
    if (codec.expand(stream, out)) {
        // A corrupt stream may overrun its length by one last match at most.
        if (quint64(out.size()) < declared || quint64(out.size()) > declared + 28)
            abort();
    } else if (!out.isEmpty()) {
        abort();
    }

    if (size == 0 || size > LzHuff::MaxTextSize)
        return 0;
    QByteArray packed;
    codec.compress(input, packed);
    QByteArray back;
    if (!codec.expand(packed, back) || back != input)
        abort();
    return 0;
}
