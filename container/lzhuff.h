#ifndef BREVIO_LZHUFF_H
#define BREVIO_LZHUFF_H

#include "song/songmeta_export.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// LZHUF codec of the container body: LZSS over a 4 KiB ring with an adaptive
// Huffman tree for literals and match lengths, look-ahead 29 (283 symbols).
// A stream is a 4-byte little-endian length followed by the bits.
class SONGMETA_EXPORT LzHuff
{
public:
    static constexpr int N = 4096;
    static constexpr int F = 29;
    static constexpr int THRESHOLD = 2;
    static constexpr int N_CHAR = 256 - THRESHOLD + F;
    static constexpr int T = N_CHAR * 2 - 1;
    static constexpr int R = T - 1;
    static constexpr unsigned MAX_FREQ = 0x8000;
    static constexpr int NIL = N;
    // Largest expanded length the decoder accepts.
    static constexpr quint64 MaxTextSize = 500000;
    // Longest stream that can hold MaxTextSize bytes: no code is anywhere
    // near 32 bits per byte (tree depth stays under 23 while the counts stay
    // under MAX_FREQ), so anything longer is not a stream of ours.
    static constexpr qint64 MaxStreamSize = 4 + 4 * qint64(MaxTextSize) + 1;

    LzHuff();
    ~LzHuff();
    LzHuff(const LzHuff &) = delete;
    LzHuff &operator=(const LzHuff &) = delete;

    // False for a stream that is corrupt, cut short or longer than
    // MaxTextSize; errorString() then says why.
    bool expand(const QByteArray &in, QByteArray &out);
    void compress(const QByteArray &in, QByteArray &out);
    QString errorString() const { return m_error; }

    bool decode();
    void encode();

    void startHuff();
    void update(short c);
    void reconst();

    int decodeChar();
    int decodePosition();
    int getBit();
    int getByte();
    int getInByte();
    int putOutByte(unsigned char c) const;

    void initTree();
    void insertNode(short r);
    void deleteNode(short p);
    void putcode(short l, unsigned short c);
    void encodeChar(unsigned short c);
    void encodePosition(unsigned short p);
    void encodeEnd();

private:
    // The input and output of one run, referenced only during it.
    void beginRun(const QByteArray &in, QByteArray &out);
    void endRun();
    template <class Step> int withReader(Step f);
    template <class Reader> int decodeSymbol(Reader &in);
    template <bool KeepTable> int moveUp(int n, unsigned k);
    template <bool KeepTable> void climb(int n);
    void buildTable();
    void putBits(quint64 bits, int count);
    void flushFullBytes();
    bool truncated(int decoded);

    const QByteArray *m_in = nullptr;
    int m_inPos = 0;
    unsigned m_padBytes = 0; // zero bytes read past the end of the input
    QByteArray *m_out = nullptr;
    QString m_error;

    std::unique_ptr<quint16[]> freq; // T + 1, the last one a sentinel, then padding
    std::unique_ptr<quint16[]> prnt; // T + N_CHAR; prnt[T + c] is the leaf of symbol c; then scratch
    std::unique_ptr<quint16[]> son;  // T
    // Decoding table, two levels of the tree per lookup (see kOneLevel).
    // Built with the tree and kept up by decoding; encoding, which never
    // reads it, lets it go stale.
    std::unique_ptr<quint32[]> table; // 2 * T
    // Search tree of the ring's strings: kids[2 * p] and kids[2 * p + 1] are
    // the left and right child of p; the right child of N + 1 + b roots the
    // tree of first byte b.
    std::unique_ptr<quint16[]> kids; // 2 * (N + 257)
    std::unique_ptr<quint16[]> dad;  // N + 1
    std::unique_ptr<quint8[]> text_buf; // N + F - 1; the tail mirrors the head

    // Bit buffers, left-aligned. They are 64 bits wide so that whole bytes
    // move in and out rarely; the bit order is the same as in 16 bits.
    quint64 putbuf = 0;
    quint8 putlen = 0;
    quint64 getbuf = 0;
    quint8 getlen = 0;

    quint64 textsize = 0;
    quint64 codesize = 0;

    quint16 match_position = 0;
    qint16 match_length = 0;

    qint16 nChar = N_CHAR;
};

#endif
