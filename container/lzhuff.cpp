#include "container/lzhuff.h"
#include "song/songlog.h"

#include <QtAlgorithms>
#include <QtEndian>
#include <QtDebug>

#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
// Counts read past the sentinel by the run search.
constexpr int kCountPad = 16;
// Decoding table entry 2 * p + b, for node p then bit b: son[son[p] + b] in
// the low 16 bits and son[p] + b in the high ones; for a leaf p, son[p] and
// kOneLevel, as only one bit was used.
constexpr quint32 kOneLevel = 0xFFFFu << 16;

// Where the second child of son value i keeps its parent: i + 1 for a node;
// a leaf has one parent entry, so its second write goes to a scratch area
// past the leaves' entries. Arithmetic, not a branch: it is a coin toss.
inline int secondChild(int i)
{
    return i + 1 + int(unsigned(i >= LzHuff::T) * unsigned(LzHuff::N_CHAR));
}

// The last of the run of counts equal to fr[first], first included. Counts
// never decrease with the index and the sentinel fr[T] ends every run.
inline int runEnd(const quint16 *fr, int first)
{
    const unsigned count = fr[first];
    int l = first;
    const quint16 *p = fr + first + 1;
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi16(short(count));
    for (;;) {
        const unsigned equal = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), wanted)))
            | unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8)), wanted))) << 16;
        if (Q_LIKELY(equal != 0xFFFFFFFFu))
            return l + int(qCountTrailingZeroBits(~equal) >> 1);
        l += 16;
        p += 16;
    }
#else
    const quint64 wanted = quint64(count) * 0x0001000100010001ull;
    for (;;) {
        quint64 v;
        std::memcpy(&v, p, sizeof v);
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
        v = (v >> 48) | ((v >> 16) & 0xFFFF0000ull) | ((v << 16) & 0xFFFF00000000ull) | (v << 48);
#endif
        const quint64 diff = v ^ wanted;
        if (diff != 0)
            return l + int(qCountTrailingZeroBits(diff) >> 4);
        l += 4;
        p += 4;
    }
#endif
}

constexpr char kFill = 0x20;

// Both children of tree node p, the left one in the low 16 bits.
inline quint32 childPair(const quint16 *kids, int p)
{
    quint32 pair;
    std::memcpy(&pair, kids + 2 * p, sizeof pair);
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    pair = (pair >> 16) | (pair << 16);
#endif
    return pair;
}

// 32 bytes from `from` to `to`, a word at a time, in order: `from` is at
// least a word before `to`, so a word never overlaps the one it is read for.
// (GCC cannot see that the output was sized for this and warns of a write
// into an empty array.)
#if defined(Q_CC_GNU) && !defined(Q_CC_CLANG)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
inline void copyWords(char *to, const char *from)
{
    for (int k = 0; k < 32; k += 8) {
        quint64 word;
        std::memcpy(&word, from + k, sizeof word);
        std::memcpy(to + k, &word, sizeof word);
    }
}
#if defined(Q_CC_GNU) && !defined(Q_CC_CLANG)
#pragma GCC diagnostic pop
#endif

// The decoder's input: bits left-aligned in a 64-bit buffer. Decoding keeps
// one in registers and stores it back into the object when done.
struct BitReader
{
    const char *data;
    int size;
    int pos;
    unsigned padBytes; // zero bytes read past the end of the input
    quint64 buf;
    unsigned len;

    // At least 57 bits in buf.
    void fill()
    {
        if (Q_LIKELY(pos + 8 <= size)) {
            // Whole bytes only: the bits past them are read again next time.
            buf |= qFromBigEndian<quint64>(data + pos) >> len;
            pos += int((63 - len) >> 3);
            len |= 56;
            return;
        }
        // Past the end of the input the stream reads as zero bits; they are
        // counted, so that a symbol decoded from them shows as a truncation.
        while (len <= 56) {
            quint64 byte = 0;
            if (pos < size)
                byte = quint8(data[pos++]);
            else
                ++padBytes;
            buf |= byte << (56 - len);
            len += 8;
        }
    }

    // Whether a symbol took bits past the padding of the last byte.
    bool overran() const { return Q_UNLIKELY(padBytes != 0) && padBytes * 8 > len; }

    // The upper 6 bits of a match position by their code, then the lower 6.
    int position()
    {
        // At most 8 + 6 bits: one fill covers the whole code.
        if (len < 14)
            fill();
        unsigned b = unsigned(buf >> 56);
        const unsigned upper = kPos.d_code[b];
        const int extra = kPos.d_len[b] - 2;
        b = (b << extra) | unsigned((buf << 8) >> (64 - extra));
        buf <<= 8 + extra;
        len -= unsigned(8 + extra);
        return int((upper << 6) | (b & 63));
    }
};

} // namespace

LzHuff::LzHuff()
    : freq(new quint16[T + 1 + kCountPad]())
    , prnt(new quint16[T + 2 * N_CHAR + 1]())
    , son(new quint16[T]())
    , table(new quint32[2 * T]())
    , kids(new quint16[2 * (N + 257)]())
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

// The node at n, just counted k, passes the next one: it moves to the end of
// the run of its old count, which starts at n + 1. Returns where it lands.
template <bool KeepTable>
inline int LzHuff::moveUp(int n, unsigned k)
{
    quint16 *const fr = freq.get();
    quint16 *const pr = prnt.get();
    quint16 *const sn = son.get();
    quint32 *const tab = table.get();

    const int l = runEnd(fr, n + 1);
    fr[n] = fr[l];
    fr[l] = quint16(k);

    const int i = sn[n];
    pr[i] = quint16(l);
    pr[secondChild(i)] = quint16(l);
    const int j = sn[l];
    sn[l] = quint16(i);
    pr[j] = quint16(n);
    pr[secondChild(j)] = quint16(n);
    sn[n] = quint16(j);
    if (KeepTable) {
        // A node's own entries move with it; its parent's entry that leads
        // to it takes its new son.
        quint64 atN;
        quint64 atL;
        std::memcpy(&atN, tab + 2 * n, sizeof atN);
        std::memcpy(&atL, tab + 2 * l, sizeof atL);
        std::memcpy(tab + 2 * n, &atL, sizeof atL);
        std::memcpy(tab + 2 * l, &atN, sizeof atN);
        quint32 &toN = tab[2 * pr[n] + (n & 1)];
        toN = (toN & 0xFFFF0000u) | quint32(j);
        quint32 &toL = tab[2 * pr[l] + (l & 1)];
        toL = (toL & 0xFFFF0000u) | quint32(i);
    }
    return l;
}

// Counts node n and every node above it, moving those that pass the next.
template <bool KeepTable>
void LzHuff::climb(int n)
{
    quint16 *const fr = freq.get();
    const quint16 *const pr = prnt.get();
    do {
        const unsigned k = ++fr[n];
        if (k > fr[n + 1])
            n = moveUp<KeepTable>(n, k);
        n = pr[n];
    } while (n != 0);
}

void LzHuff::buildTable()
{
    const quint16 *const sn = son.get();
    quint32 *const tab = table.get();
    for (int p = 0; p < T; ++p) {
        const unsigned s1 = sn[p];
        for (unsigned bit = 0; bit < 2; ++bit)
            tab[2 * p + bit] = s1 < unsigned(T) ? sn[s1 + bit] | ((s1 + bit) << 16) : s1 | kOneLevel;
    }
}

// ---------------------------------------------------------------------------
// Decoding.

int LzHuff::getBit()
{
    return withReader([](BitReader &in) {
        if (in.len < 1)
            in.fill();
        const int bit = int(in.buf >> 63);
        in.buf <<= 1;
        --in.len;
        return bit;
    });
}

int LzHuff::getByte()
{
    return withReader([](BitReader &in) {
        if (in.len < 8)
            in.fill();
        const int byte = int(in.buf >> 56);
        in.buf <<= 8;
        in.len -= 8;
        return byte;
    });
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

// Runs f on a reader made of the object's bit state, then keeps the state.
template <class Step>
int LzHuff::withReader(Step f)
{
    static const char none = 0;
    BitReader in {m_in ? m_in->constData() : &none, m_in ? int(m_in->size()) : 0, m_inPos, m_padBytes, getbuf, getlen};
    const int result = f(in);
    m_inPos = in.pos;
    m_padBytes = in.padBytes;
    getbuf = in.buf;
    getlen = quint8(in.len);
    return result;
}

int LzHuff::decodeChar()
{
    return withReader([this](BitReader &in) { return decodeSymbol(in); });
}

int LzHuff::decodePosition()
{
    return withReader([](BitReader &in) { return in.position(); });
}

// One symbol, and the model counts it.
template <class Reader>
inline int LzHuff::decodeSymbol(Reader &in)
{
    // Two levels of the tree per lookup.
    const quint32 *const tab = table.get();
    unsigned v = son[R];
    for (;;) {
        if (in.len < 2)
            in.fill();
        const quint32 e = tab[2 * v + unsigned(in.buf >> 62)];
        v = e & 0xFFFF;
        if ((e & kOneLevel) == kOneLevel) {
            in.buf <<= 1;
            --in.len;
            break;
        }
        in.buf <<= 2;
        in.len -= 2;
        if (v >= unsigned(T))
            break;
    }
    if (freq[R] == MAX_FREQ)
        reconst();
    climb<true>(prnt[v]);
    return int(v) - T;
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
    // The bits stay in registers for the whole loop.
    BitReader in {m_in->constData(), int(m_in->size()), m_inPos, m_padBytes, getbuf, getlen};
    while (count < length) {
        const int c = decodeSymbol(in);
        if (c < 256) {
            out[count++] = char(c);
        } else {
            const int distance = in.position() + 1;
            const int j = c - 255 + THRESHOLD;
            int from = count - distance;
            if (from >= 0 && distance >= 8) {
                // Whole words, as many as the longest match needs; the bytes
                // past this match are written over by the next symbols.
                static_assert(F <= 32 && kCopySlack >= 32, "four words cover a match");
                copyWords(out + count, out + from);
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
        if (in.overran())
            return truncated(count);
    }
    m_inPos = in.pos;
    m_padBytes = in.padBytes;
    getbuf = in.buf;
    getlen = quint8(in.len);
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
    quint16 *const kd = kids.get();
    quint16 *const dd = dad.get();
    for (int i = N + 1; i <= N + 256; ++i)
        kd[2 * i + 1] = NIL;
    for (int i = 0; i < N; ++i)
        dd[i] = NIL;
}

void LzHuff::insertNode(short rIn)
{
    quint16 *const kd = kids.get();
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

    int right = 1;
    int p = N + 1 + key[0];
    kd[2 * r] = kd[2 * r + 1] = NIL;
    // Only matches longer than THRESHOLD count.
    int best = (THRESHOLD << 12) | (N - 1);

    // The walk is bound by the latency of its loads: both links of a node are
    // read (in one load) while its bytes are compared, and the side then
    // selects one by a shift; compilers turn a plain selection into a branch,
    // and the side is a coin toss to the branch predictor.
    quint32 links = childPair(kd, p);
    for (;;) {
        const int next = int((links >> (16 * right)) & 0xFFFF);
        if (next == NIL)
            break;
        p = next;
        links = childPair(kd, p);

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
        if (Q_UNLIKELY(mine == theirs)) {
            // A full-length match ends the walk, nothing can be longer; the
            // new string takes the old one's place.
            match_length = F;
            match_position = quint16(((r - p) & (N - 1)) - 1);
            const int parent = dd[p];
            const int left = kd[2 * p];
            const int rightKid = kd[2 * p + 1];
            dd[r] = quint16(parent);
            kd[2 * r] = quint16(left);
            kd[2 * r + 1] = quint16(rightKid);
            dd[left] = quint16(r);
            dd[rightKid] = quint16(r);
            kd[2 * parent + int(kd[2 * parent + 1] == p)] = quint16(r);
            dd[p] = NIL;
            return;
        }
        i += qCountLeadingZeroBits(mine ^ theirs) >> 3;
        right = int(mine > theirs);
        // A match scores its length, then its nearness: the best score is the
        // longest match, the nearest among equally long ones. Whether a node
        // improves it is a coin toss to the branch predictor and nothing later
        // waits for it, so it is a selection, not a branch.
        const int score = (i << 12) | (((r - p - 1) & (N - 1)) ^ (N - 1));
        best = qMax(best, score);
    }
    kd[2 * p + right] = quint16(r);
    dd[r] = quint16(p);
    match_length = (best >> 12) > THRESHOLD ? qint16(best >> 12) : qint16(0);
    match_position = quint16((best & (N - 1)) ^ (N - 1));
}

void LzHuff::deleteNode(short pIn)
{
    quint16 *const kd = kids.get();
    quint16 *const dd = dad.get();
    const int p = pIn;

    if (dd[p] == NIL)
        return;
    const int left = kd[2 * p];
    const int rightKid = kd[2 * p + 1];
    // With one child or none, that child (or NIL) takes the node's place.
    int q = left ^ rightKid ^ NIL;
    if (left != NIL && rightKid != NIL) {
        // Two children: the largest string below the left one does.
        q = left;
        if (kd[2 * q + 1] != NIL) {
            do {
                q = kd[2 * q + 1];
            } while (kd[2 * q + 1] != NIL);
            const int up = dd[q];
            const int below = kd[2 * q];
            kd[2 * up + 1] = quint16(below);
            dd[below] = quint16(up);
            kd[2 * q] = quint16(left);
            dd[left] = quint16(q);
        }
        kd[2 * q + 1] = quint16(rightKid);
        dd[rightKid] = quint16(q);
    }
    const int parent = dd[p];
    dd[q] = quint16(parent);
    kd[2 * parent + int(kd[2 * parent + 1] == p)] = quint16(q);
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
    // Walk from the leaf up, gathering the code into the top of a wide value
    // so that it comes out root first, and keeping the path for a code too
    // long for that.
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
    if (freq[R] == MAX_FREQ)
        reconst();
    climb<false>(pr[c + T]);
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
