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
    QByteArray out;
    if (codec.expand(input, out)) {
        quint64 declared = 0;
        for (int k = 0; k < 4; ++k)
            declared |= quint64(quint8(input.at(k))) << (8 * k);
        // A corrupt stream may overrun its length by one last match at most.
        if (quint64(out.size()) < declared || quint64(out.size()) > declared + 28)
            abort();
    } else if (!out.isEmpty()) {
        abort();
    }

    if (size == 0 || size > LzHuff::MaxTextSize)
        return 0;
    QByteArray stream;
    codec.compress(input, stream);
    QByteArray back;
    if (!codec.expand(stream, back) || back != input)
        abort();
    return 0;
}
