// Whole-process timing of LzHuff on one file, as bench_lzhuf_plain times the
// plain C codec. Usage: bench_lzhuff_file c|d IN OUT [ROUNDS]
#include "container/lzhuff.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Discards every Qt log message, so warnings from Qt or the codec never reach stderr alongside the
// timing output.
void silence(QtMsgType, const QMessageLogContext &, const QString &) {}
}

int main(int argc, char **argv)
{
    qInstallMessageHandler(silence);
    // std::atoi gives 0 for a non-numeric count, which then fails the rounds < 1 test and prints
    // the usage. argv[4] is read only when it exists.
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 1;
    // Short-circuit evaluation means argv[1] is inspected only after argc >= 4 is known.
    if (argc < 4 || (std::strcmp(argv[1], "c") != 0 && std::strcmp(argv[1], "d") != 0) || rounds < 1) {
        std::fprintf(stderr, "usage: %s c|d IN OUT [ROUNDS]\n", argv[0]);
        return 2;
    }
    QFile inFile(QString::fromLocal8Bit(argv[2]));
    if (!inFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[2]);
        return 1;
    }
    const QByteArray in = inFile.readAll();
    const bool compress = argv[1][0] == 'c';
    LzHuff codec;
    QByteArray out;
    // Every round codes the same input into out. Only out as it stands after the last round is
    // written.
    for (int k = 0; k < rounds; ++k) {
        if (compress) {
            codec.compress(in, out);
        } else if (!codec.expand(in, out)) {
            std::fprintf(stderr, "%s: expand failed: %s\n", argv[0], qPrintable(codec.errorString()));
            return 1;
        }
    }
    QFile outFile(QString::fromLocal8Bit(argv[3]));
    // A short write counts as a failure, the same as a failed open.
    if (!outFile.open(QIODevice::WriteOnly) || outFile.write(out) != out.size()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}
