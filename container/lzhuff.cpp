#include "container/lzhuff.h"
#include "song/songlog.h"

#include <QtAlgorithms>
#include <QtEndian>
#include <QtDebug>

#include <array>
#include <cstring>

namespace {

// Position code of the upper 6 bits of a match position: code lengths and
// left-aligned codes, assigned in increasing order.
struct PositionTables
{
    std::array<quint8, 64> p_len {};
    std::array<quint8, 64> p_code {};
    std::array<quint8, 256> d_code {};
    std::array<quint8, 256> d_len {};
};

constexpr PositionTables makePositionTables()
{
    PositionTables t;
    unsigned code = 0;
    for (int u = 0; u < 64; ++u) {
        const quint8 len = u < 1 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
        t.p_len[u] = len;
        t.p_code[u] = quint8(code);
        const unsigned span = 256u >> len;
        for (unsigned b = code; b < code + span; ++b) {
            t.d_code[b] = quint8(u);
            t.d_len[b] = len;
        }
        code += span;
    }
    return t;
}

constexpr PositionTables kPos = makePositionTables();
static_assert(kPos.p_code[1] == 0x20 && kPos.p_code[4] == 0x50 && kPos.p_code[12] == 0x90
                  && kPos.p_code[24] == 0xC0 && kPos.p_code[48] == 0xF0 && kPos.p_code[63] == 0xFF,
              "position code table");

// Code paths up to this many levels are gathered in one register; deeper ones
// (not seen in practice) are written a bit at a time. A test build lowers it
// to run the long-path writer on ordinary data.
#ifndef LZHUFF_DIRECT_CODE_LEVELS
#define LZHUFF_DIRECT_CODE_LEVELS 56
#endif
constexpr int kDirectCodeLevels = LZHUFF_DIRECT_CODE_LEVELS;
static_assert(kDirectCodeLevels >= 1 && kDirectCodeLevels <= 56, "direct code levels");

constexpr int kRingStart = LzHuff::N - LzHuff::F; // 4067
// Room past the text for a match copied a word at a time.
constexpr int kCopySlack = 32;
constexpr int kSpareParent = LzHuff::T + LzHuff::N_CHAR;
// A decoding table entry: the son[] value two levels down (or the leaf one
// level down, flagged), and the position it was read from.
constexpr quint32 kLeafFirst = 0x80000000u;
// Counts past the sentinel, read four at a time.
constexpr int kCountPad = 4;

// Four counts from p on, p[0] in the lowest 16 bits.
inline quint64 fourCounts(const quint16 *p)
{
    quint64 v;
    std::memcpy(&v, p, sizeof v);
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    v = (v >> 48) | ((v >> 16) & 0xFFFF0000ull) | ((v << 16) & 0xFFFF00000000ull) | (v << 48);
#endif
    return v;
}

// How many 16-bit lanes from the lowest are zero; diff is not zero.
inline uint firstLane(quint64 diff)
{
    return qCountTrailingZeroBits(diff) >> 4;
}
constexpr char kFill = 0x20;

} // namespace

LzHuff::LzHuff()
    : freq(new quint16[T + 1 + kCountPad]())
    , prnt(new quint16[T + N_CHAR + 1]())
    , son(new quint16[T + N_CHAR + 1]())
    , table(new quint32[2 * T]())
    , lson(new quint16[N + 1]())
    , rson(new quint16[N + 257]())
    , dad(new quint16[N + 1]())
    , text_buf(new quint8[N + F - 1]())
{
}

LzHuff::~LzHuff() = default;

// ---------------------------------------------------------------------------
// Adaptive Huffman model, shared by both directions.

void LzHuff::startHuff()
{
    quint16 *const fr = freq.get();
    quint16 *const pr = prnt.get();
    quint16 *const sn = son.get();
    for (int c = 0; c < N_CHAR; ++c) {
        fr[c] = 1;
        sn[c] = quint16(c + T);
        pr[c + T] = quint16(c);
    }
    for (int i = 0, j = N_CHAR; j <= R; i += 2, ++j) {
        fr[j] = quint16(fr[i] + fr[i + 1]);
        sn[j] = quint16(i);
        pr[i] = pr[i + 1] = quint16(j);
    }
    fr[T] = 0xFFFF;
    pr[R] = 0;
    buildTable();
}

void LzHuff::reconst()
{
    quint16 *const fr = freq.get();
    quint16 *const pr = prnt.get();
    quint16 *const sn = son.get();

    int j = 0;
    for (int i = 0; i < T; ++i) {
        if (sn[i] >= T) {
            fr[j] = quint16((fr[i] + 1) / 2);
            sn[j] = sn[i];
            ++j;
        }
    }
    for (int i = 0, j = N_CHAR; j < T; i += 2, ++j) {
        const unsigned f = unsigned(fr[i]) + fr[i + 1];
        int k = j - 1;
        while (f < fr[k])
            --k;
        ++k;
        const size_t moved = size_t(j - k) * sizeof(quint16);
        std::memmove(fr + k + 1, fr + k, moved);
        fr[k] = quint16(f);
        std::memmove(sn + k + 1, sn + k, moved);
        sn[k] = quint16(i);
    }
    for (int i = 0; i < T; ++i) {
        const int k = sn[i];
        pr[k] = quint16(i);
        if (k < T)
            pr[k + 1] = quint16(i);
    }
    buildTable();
}

void LzHuff::update(short c)
{
    if (freq[R] == MAX_FREQ)
        reconst();
    climb<true>(prnt[c + T]);
}

// The node at n, just counted k, moves past the nodes with its old count,
// the first of them at n + 1; returns where it lands.
template <bool KeepTable>
inline int LzHuff::swapUp(int n, unsigned k)
{
    quint16 *const fr = freq.get();
    quint16 *const pr = prnt.get();
    quint16 *const sn = son.get();

    // Counts never decrease with the index; the sentinel fr[T] ends every run.
    int l = n + 1;
    const quint64 diff = fourCounts(fr + l + 1) ^ (quint64(k - 1) * 0x0001000100010001ull);
    if (Q_LIKELY(diff != 0)) {
        l += int(firstLane(diff));
    } else {
        // A long run (early on most counts are 1): gallop, then halve.
        int low = l + 4; // fr[low] < k
        int step = 1;
        int high = low + step;
        while (high < T && fr[high] < k) {
            low = high;
            step *= 2;
            high = low + step;
        }
        if (high > T)
            high = T; // fr[high] >= k from here on
        while (high - low > 1) {
            const int mid = low + (high - low) / 2;
            if (fr[mid] < k)
                low = mid;
            else
                high = mid;
        }
        l = low;
    }
    fr[n] = fr[l];
    fr[l] = quint16(k);

    // A leaf has one parent entry, a node's children two; the spare entry
    // takes the second write for a leaf, so nothing branches.
    const int i = sn[n];
    pr[i] = quint16(l);
    pr[i < T ? i + 1 : kSpareParent] = quint16(l);
    const int j = sn[l];
    sn[l] = quint16(i);
    pr[j] = quint16(n);
    pr[j < T ? j + 1 : kSpareParent] = quint16(n);
    sn[n] = quint16(j);
    if (KeepTable) {
        refreshTable(n);
        refreshTable(l);
    }
    return l;
}

// Counts n and every node above it, reordering as needed.
template <bool KeepTable>
void LzHuff::climb(int n)
{
    quint16 *const fr = freq.get();
    const quint16 *const pr = prnt.get();
    do {
        const unsigned k = ++fr[n];
        if (k > fr[n + 1])
            n = swapUp<KeepTable>(n, k);
        n = pr[n];
    } while (n != 0);
}

// update() for symbol c whose code just went through path[0] (below the
// root) to path[depth - 1] (its leaf). Until a node moves, the next node up
// is known without reading its parent, which is most of the time.
template <bool KeepTable>
void LzHuff::updateAlong(int c, const quint16 *path, int depth)
{
    quint16 *const fr = freq.get();
    const quint16 *const pr = prnt.get();
    if (fr[R] == MAX_FREQ) {
        reconst();
        climb<KeepTable>(pr[c + T]);
        return;
    }
    for (int i = depth - 1; i >= 0; --i) {
        const int n = path[i];
        const unsigned k = ++fr[n];
        if (k > fr[n + 1]) {
            const int up = pr[swapUp<KeepTable>(n, k)];
            // Swapping with its sibling keeps the parent.
            if (i == 0 || up != path[i - 1]) {
                climb<KeepTable>(up);
                return;
            }
        }
    }
    ++fr[R];
}

inline quint32 LzHuff::tableEntry(int position, int bit) const
{
    const quint16 *const sn = son.get();
    const unsigned s1 = sn[position];
    // Read even past a leaf: son[] is padded for it.
    const unsigned s2 = sn[s1 + unsigned(bit)];
    return s1 < unsigned(T) ? s2 | ((s1 + unsigned(bit)) << 16) : s1 | (unsigned(position) << 16) | kLeafFirst;
}

void LzHuff::buildTable()
{
    quint32 *const tab = table.get();
    for (int p = 0; p < T; ++p) {
        tab[2 * p] = tableEntry(p, 0);
        tab[2 * p + 1] = tableEntry(p, 1);
    }
}

// The entries that read son[position]: its own two and one of its parent's.
inline void LzHuff::refreshTable(int position)
{
    quint32 *const tab = table.get();
    tab[2 * position] = tableEntry(position, 0);
    tab[2 * position + 1] = tableEntry(position, 1);
    const int up = prnt[position];
    tab[2 * up + (position & 1)] = tableEntry(up, position & 1);
}

// ---------------------------------------------------------------------------
// Decoding.

void LzHuff::fillBits()
{
    const int size = int(m_in->size());
    const char *data = m_in->constData();
    if (Q_LIKELY(m_inPos + 8 <= size)) {
        // Whole bytes only: the bits past them are read again next time.
        getbuf |= qFromBigEndian<quint64>(data + m_inPos) >> getlen;
        m_inPos += (63 - getlen) >> 3;
        getlen |= 56;
        return;
    }
    // Past the end of the input the stream reads as zero bits; they are
    // counted, so that a symbol decoded from them shows as a truncation.
    while (getlen <= 56) {
        quint64 byte = 0;
        if (m_inPos < size)
            byte = quint8(data[m_inPos++]);
        else
            ++m_padBytes;
        getbuf |= byte << (56 - getlen);
        getlen += 8;
    }
}

int LzHuff::getBit()
{
    if (getlen < 1)
        fillBits();
    const int bit = int(getbuf >> 63);
    getbuf <<= 1;
    --getlen;
    return bit;
}

int LzHuff::getByte()
{
    if (getlen < 8)
        fillBits();
    const int byte = int(getbuf >> 56);
    getbuf <<= 8;
    getlen -= 8;
    return byte;
}

int LzHuff::getInByte()
{
    if (!m_in || m_inPos >= m_in->size())
        return -1;
    return quint8(m_in->at(m_inPos++));
}

int LzHuff::putOutByte(unsigned char c) const
{
    if (m_out)
        m_out->append(char(c));
    return 0;
}

int LzHuff::decodeChar()
{
    // Two levels per lookup. The path is kept for update(); no tree is
    // deeper than it has nodes.
    const quint32 *const tab = table.get();
    quint16 path[T];
    int depth = 0;
    unsigned v = son[R];
    for (;;) {
        if (getlen < 2)
            fillBits();
        const unsigned bits = unsigned(getbuf >> 62);
        const quint32 e = tab[2 * v + bits];
        path[depth] = quint16(v + (bits >> 1));
        v = e & 0xFFFF;
        if (e & kLeafFirst) {
            getbuf <<= 1;
            --getlen;
            ++depth;
            break;
        }
        path[depth + 1] = quint16(e >> 16);
        depth += 2;
        getbuf <<= 2;
        getlen -= 2;
        if (v >= unsigned(T))
            break;
    }
    const int c = int(v) - T;
    updateAlong<true>(c, path, depth);
    return c;
}

int LzHuff::decodePosition()
{
    // At most 8 + 6 bits: one fill covers the whole code.
    if (getlen < 14)
        fillBits();
    unsigned b = unsigned(getbuf >> 56);
    const unsigned upper = kPos.d_code[b];
    const int extra = kPos.d_len[b] - 2;
    b = (b << extra) | unsigned((getbuf << 8) >> (64 - extra));
    getbuf <<= 8 + extra;
    getlen -= quint8(8 + extra);
    return int((upper << 6) | (b & 63));
}

void LzHuff::beginRun(const QByteArray &in, QByteArray &out)
{
    codesize = 0;
    textsize = 0;
    out.clear();
    m_in = &in;
    m_inPos = 0;
    m_padBytes = 0;
    m_error.clear();
    m_out = &out;
    nChar = N_CHAR;
}

void LzHuff::endRun()
{
    m_in = nullptr;
    m_out = nullptr;
}

bool LzHuff::expand(const QByteArray &in, QByteArray &out)
{
    beginRun(in, out);
    const bool ok = decode();
    const auto inSize = in.size();
    endRun();
    if (!ok) {
        out.clear();
        qCDebug(lcContainer, "Expand: ERROR");
        return false;
    }
    qCDebug(lcContainer, "Expand: %lld --> %lld", static_cast<long long>(inSize), static_cast<long long>(out.size()));
    return true;
}

bool LzHuff::decode()
{
    putbuf = 0;
    putlen = 0;
    getbuf = 0;
    getlen = 0;

    textsize = 0;
    for (int k = 0; k < 4; ++k) {
        const int byte = getInByte();
        if (byte >= 0)
            textsize |= quint64(byte) << (8 * k);
        else
            textsize |= ~quint64(0) << (8 * k);
    }
    if (textsize > MaxTextSize) {
        const char *rule = "=====================================================================";
        qCDebug(lcContainer, "%s", rule);
        qCDebug(lcContainer, "WARNING: skipping file, compressed stream corrupted/wrong size !!!");
        qCDebug(lcContainer, "Text size: %llu", static_cast<unsigned long long>(textsize));
        qCDebug(lcContainer, "%s", rule);
        m_error = textsize == ~quint64(0) ? QStringLiteral("the stream is too short to hold its length")
                                          : QStringLiteral("the stream declares %1 bytes, more than %2")
                                                .arg(textsize)
                                                .arg(MaxTextSize);
        return false;
    }
    if (textsize == 0) {
        m_error = QStringLiteral("the stream declares no data");
        return false;
    }

    startHuff();
    // The ring's history is the output itself; before the first byte it
    // reads as spaces.
    const int length = int(textsize);
    m_out->resize(length + kCopySlack);
    char *const out = m_out->data();
    int count = 0;
    while (count < length) {
        const int c = decodeChar();
        if (c < 256) {
            out[count++] = char(c);
        } else {
            const int distance = decodePosition() + 1;
            const int j = c - 255 + THRESHOLD;
            int from = count - distance;
            if (from >= 0 && distance >= 8) {
                // Whole words, as many as the longest match needs; the bytes
                // past this match are written over by the next symbols.
                static_assert(F <= 32 && kCopySlack >= 32, "four words cover a match");
                char *const to = out + count;
                const char *const source = out + from;
                for (int k = 0; k < 32; k += 8)
                    std::memcpy(to + k, source + k, 8);
            } else if (from >= 0) {
                for (int k = 0; k < j; ++k)
                    out[count + k] = out[from + k];
            } else {
                for (int k = 0; k < j; ++k, ++from)
                    out[count + k] = from >= 0 ? out[from] : kFill;
            }
            count += j;
        }
        // Reading ahead into the padding of the last byte is normal; a
        // symbol that needed bits past it means the stream was cut short.
        if (Q_UNLIKELY(m_padBytes != 0) && m_padBytes * 8 > getlen)
            return truncated(count);
    }
    // The last match may reach past the declared length; that tail is not
    // part of the text.
    m_out->resize(length);
    return true;
}

bool LzHuff::truncated(int decoded)
{
    m_error = QStringLiteral("the stream ends after %1 of its %2 bytes").arg(qMin<quint64>(quint64(decoded), textsize)).arg(textsize);
    return false;
}

// ---------------------------------------------------------------------------
// Encoding.

void LzHuff::initTree()
{
    quint16 *const rs = rson.get();
    quint16 *const dd = dad.get();
    for (int i = N + 1; i <= N + 256; ++i)
        rs[i] = NIL;
    for (int i = 0; i < N; ++i)
        dd[i] = NIL;
}

void LzHuff::insertNode(short rIn)
{
    quint16 *const ls = lson.get();
    quint16 *const rs = rson.get();
    quint16 *const dd = dad.get();
    const quint8 *const buf = text_buf.get();
    const int r = rIn;
    const quint8 *const key = buf + r;
    // Bytes 1 to 28 of the key as big-endian words: comparing two such words
    // as numbers orders them like their bytes, and the leading zero bits of
    // their difference count the equal bytes. Bytes 21 to 24 are in two words.
    static_assert(F == 29, "the word compare below covers bytes 1 to 28");
    const quint64 key1 = qFromBigEndian<quint64>(key + 1);
    const quint64 key9 = qFromBigEndian<quint64>(key + 9);
    const quint64 key17 = qFromBigEndian<quint64>(key + 17);
    const quint64 key21 = qFromBigEndian<quint64>(key + 21);

    bool right = true;
    int p = N + 1 + key[0];
    rs[r] = ls[r] = NIL;
    // Only matches longer than THRESHOLD count.
    int best = (THRESHOLD << 12) | (N - 1);

    // The walk is bound by the latency of its loads: both links of a node are
    // read while its bytes are compared, and the side is then selected.
    int leftChild = NIL;
    int rightChild = rs[p];
    for (;;) {
        const int next = right ? rightChild : leftChild;
        if (next == NIL) {
            (right ? rs : ls)[p] = quint16(r);
            dd[r] = quint16(p);
            if ((best >> 12) > THRESHOLD) {
                match_length = qint16(best >> 12);
                match_position = quint16((best & (N - 1)) ^ (N - 1));
            } else {
                match_length = 0;
            }
            return;
        }
        p = next;
        leftChild = ls[p];
        rightChild = rs[p];

        const quint8 *const other = buf + p;
        quint64 mine = key1;
        quint64 theirs = qFromBigEndian<quint64>(other + 1);
        int i = 1;
        if (mine == theirs) {
            mine = key9;
            theirs = qFromBigEndian<quint64>(other + 9);
            i = 9;
            if (mine == theirs) {
                mine = key17;
                theirs = qFromBigEndian<quint64>(other + 17);
                i = 17;
                if (mine == theirs) {
                    mine = key21;
                    theirs = qFromBigEndian<quint64>(other + 21);
                    i = 21;
                }
            }
        }
        if (mine != theirs) {
            i += qCountLeadingZeroBits(mine ^ theirs) >> 3;
            right = mine > theirs;
        } else {
            i = F;
        }

        if (i >= F)
            break;
        // A match scores its length, then its nearness: the best score is the
        // longest match, the nearest among equally long ones. Whether a node
        // improves it is a coin toss to the branch predictor and nothing later
        // waits for it, so it is a selection, not a branch.
        const int score = (i << 12) | (((r - p - 1) & (N - 1)) ^ (N - 1));
        best = qMax(best, score);
    }
    // A full-length match ends the walk; nothing else can be longer.
    match_length = F;
    match_position = quint16(((r - p) & (N - 1)) - 1);

    // A full-length match: the new string takes the old one's place.
    dd[r] = dd[p];
    ls[r] = ls[p];
    rs[r] = rs[p];
    dd[ls[p]] = quint16(r);
    dd[rs[p]] = quint16(r);
    if (rs[dd[p]] == p)
        rs[dd[p]] = quint16(r);
    else
        ls[dd[p]] = quint16(r);
    dd[p] = NIL;
}

void LzHuff::deleteNode(short pIn)
{
    quint16 *const ls = lson.get();
    quint16 *const rs = rson.get();
    quint16 *const dd = dad.get();
    const int p = pIn;

    if (dd[p] == NIL)
        return;
    int q;
    if (rs[p] == NIL) {
        q = ls[p];
    } else if (ls[p] == NIL) {
        q = rs[p];
    } else {
        q = ls[p];
        if (rs[q] != NIL) {
            do {
                q = rs[q];
            } while (rs[q] != NIL);
            rs[dd[q]] = ls[q];
            dd[ls[q]] = dd[q];
            ls[q] = ls[p];
            dd[ls[p]] = quint16(q);
        }
        rs[q] = rs[p];
        dd[rs[p]] = quint16(q);
    }
    const int parent = dd[p];
    dd[q] = quint16(parent);
    (rs[parent] == p ? rs : ls)[parent] = quint16(q);
    dd[p] = NIL;
}

void LzHuff::flushFullBytes()
{
    const int count = putlen / 8;
    if (count == 0)
        return;
    char bytes[8];
    qToBigEndian(putbuf, bytes);
    m_out->append(bytes, count);
    putbuf = count == 8 ? 0 : putbuf << (8 * count);
    putlen = quint8(putlen - 8 * count);
    codesize += quint64(count);
}

void LzHuff::putBits(quint64 bits, int count)
{
    // bits is left-aligned with nothing set past count; count is at most 56.
    if (putlen + count > 64)
        flushFullBytes();
    putbuf |= bits >> putlen;
    putlen = quint8(putlen + count);
}

void LzHuff::putcode(short l, unsigned short c)
{
    if (l <= 0)
        return;
    const int count = qMin<int>(l, 16);
    const quint64 mask = ~quint64(0) << (64 - count);
    putBits((quint64(c) << 48) & mask, count);
}

void LzHuff::encodeChar(unsigned short c)
{
    const quint16 *const pr = prnt.get();
    // Walk from the leaf up, keeping the path for update() and gathering
    // the code into the top of a wide value, so it comes out root first.
    quint16 path[T];
    quint16 *top = path + T;
    quint64 code = 0;
    int k = pr[c + T];
    do {
        *--top = quint16(k);
        code = (code >> 1) | (quint64(k & 1) << 63);
        k = pr[k];
    } while (k != R);
    const int length = int(path + T - top);

    if (length <= kDirectCodeLevels) {
        putBits(code, length);
    } else {
        for (int i = 0; i < length; ++i)
            putBits(quint64(top[i] & 1) << 63, 1);
    }
    updateAlong<false>(c, top, length);
}

void LzHuff::encodePosition(unsigned short p)
{
    const int upper = (p >> 6) & 63;
    const int len = kPos.p_len[upper];
    // Prefix code, then the low 6 bits verbatim, in one go.
    const quint64 bits = (quint64(kPos.p_code[upper]) << 56) | (quint64(p & 63) << (58 - len));
    putBits(bits, len + 6);
}

void LzHuff::encodeEnd()
{
    flushFullBytes();
    if (putlen > 0) {
        m_out->append(char(putbuf >> 56));
        putbuf = 0;
        putlen = 0;
        ++codesize;
    }
}

void LzHuff::compress(const QByteArray &in, QByteArray &out)
{
    beginRun(in, out);
    encode();
    endRun();
    qCDebug(lcContainer, "Compress: %lld --> %lld", static_cast<long long>(in.size()), static_cast<long long>(out.size()));
}

void LzHuff::encode()
{
    putbuf = 0;
    putlen = 0;
    getbuf = 0;
    getlen = 0;

    const int inSize = int(m_in->size());
    const char *const inData = m_in->constData();
    textsize = quint64(inSize);
    // Typical song data compresses to well under half its size.
    m_out->reserve(4 + inSize / 2 + 64);
    for (int k = 0; k < 4; ++k)
        m_out->append(char((textsize >> (8 * k)) & 0xFF));
    if (textsize == 0)
        return;

    startHuff();
    initTree();
    quint8 *const buf = text_buf.get();
    // The whole ring, mirror included, starts as spaces so that the stream
    // depends on the input alone, also when the object is reused.
    std::memset(buf, kFill, N + F - 1);

    int s = 0;
    int r = kRingStart;
    int len = 0;
    while (len < F && m_inPos < inSize)
        buf[r + len++] = quint8(inData[m_inPos++]);
    for (int i = 1; i <= F; ++i)
        insertNode(short(r - i));
    insertNode(short(r));

    while (len > 0) {
        if (match_length > len)
            match_length = qint16(len);
        if (match_length <= THRESHOLD) {
            match_length = 1;
            encodeChar(buf[r]);
        } else {
            encodeChar(quint16(match_length + 255 - THRESHOLD));
            encodePosition(match_position);
        }

        const int last = match_length;
        int i = 0;
        for (; i < last && m_inPos < inSize; ++i) {
            deleteNode(short(s));
            const quint8 c = quint8(inData[m_inPos++]);
            buf[s] = c;
            if (s < F - 1)
                buf[s + N] = c;
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            insertNode(short(r));
        }
        for (; i < last; ++i) {
            deleteNode(short(s));
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len > 0)
                insertNode(short(r));
        }
    }
    encodeEnd();
}
