/* The container body codec in plain C: a binary search tree of the ring's
 * strings compared byte by byte, codes written and read one bit at a time
 * through 16-bit buffers, the tree updated by a linear scan. It keeps the
 * model and the output bytes of container/lzhuff.cpp and nothing of its
 * speed-ups, so that the benchmarks have a fixed point to compare with. */
#include "lzhuf_plain.h"

#include <string.h>

/* Ring length; positions wrap with & (N - 1), so it has to be a power of two. */
#define N 4096
/* The longest match; a match of all F bytes ends the tree search. */
#define F 29
/* Matches of at most this many bytes are sent as literals. */
#define THRESHOLD 2
#define NIL N
/* Symbols: 256 literals plus one per match length from 3 to F, 256 - 2 + 29 = 283 in all; length 3
   is symbol 256 and length 29 is symbol 282. */
#define N_CHAR (256 - THRESHOLD + F)
/* Nodes of the adaptive Huffman tree, 2 * 283 - 1 = 565; the last one, R, is the root, and values
   of T or more in son name leaves as symbol + T. */
#define T (N_CHAR * 2 - 1)
#define R (T - 1)
/* When the root's count, the total of all counts, reaches this, update first halves every count
   through reconst. */
#define MAX_FREQ 0x8000
#define MAX_TEXT 500000L

/* The ring plus a copy of its first F - 1 bytes past the end, so comparing F bytes from any slot
   needs no wrap. */
static unsigned char text_buf[N + F - 1];
static int match_position, match_length;
/* Binary search trees of the ring's strings, one per first byte; their roots are N + 1 to N + 256,
   which use only rson. */
static int lson[N + 1], rson[N + 257], dad[N + 1];

/* Counts per node, nondecreasing by index, the order that update and reconst keep; freq[T] is a
   0xffff sentinel that ends update's scan. */
static unsigned freq[T + 1];
static int prnt[T + N_CHAR];
static int son[T];

/* Prefix code for the upper six bits of a match position: p_ tables for writing, d_ tables indexed
   by the next eight input bits for reading. */
static unsigned char p_len[64], p_code[64], d_code[256], d_len[256];

static const unsigned char *in_data;
/* pad_bytes counts the zero bytes handed out past the end of the input. */
static long in_size, in_pos, pad_bytes;
static unsigned char *out_data;
static long out_capacity, out_pos;
/* Set when a write found no room; the call then returns -1. */
static int out_full;

/* Bit buffers hold up to 16 bits at the top of getbuf and putbuf, with getlen and putlen their
   counts. */
static unsigned getbuf, getlen, putbuf, putlen;

/* Code lengths grow from 3 bits for slot 0 to 8 bits for the last sixteen slots; each code owns
   256 >> len byte values, and 32 + 3*16 + 8*8 + 12*4 + 24*2 + 16 = 256, so every byte decodes.
   Slot 1 gets code 32 and bytes 32 to 47. */
static void make_tables(void)
{
    static int made;
    unsigned code = 0;
    int u;
    if (made)
        return;
    for (u = 0; u < 64; u++) {
        unsigned len = u < 1 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
        unsigned span = 256u >> len, b;
        p_len[u] = (unsigned char)len;
        p_code[u] = (unsigned char)code;
        for (b = code; b < code + span; b++) {
            d_code[b] = (unsigned char)u;
            d_len[b] = (unsigned char)len;
        }
        code += span;
    }
    made = 1;
}

static int get_byte_in(void)
{
    if (in_pos < in_size)
        return in_data[in_pos++];
    pad_bytes++;
    return 0;
}

static void put_byte_out(unsigned c)
{
    if (out_pos < out_capacity)
        out_data[out_pos++] = (unsigned char)c;
    else
        out_full = 1;
}

/* ------------------------------------------------------------------------ */

static void init_tree(void)
{
    /* Empties every first-byte root and marks every ring slot as outside the tree; the other links
       are set as nodes go in. */
    int i;
    for (i = N + 1; i <= N + 256; i++)
        rson[i] = NIL;
    for (i = 0; i < N; i++)
        dad[i] = NIL;
}

/* Adds the string at ring slot r to the tree of its first byte and leaves the longest earlier
   match in match_length and match_position, the nearest one among equally long matches. A match of
   all F bytes puts r in place of the older node, as r holds the same string and stays longer in
   the ring. */
static void insert_node(int r)
{
    int i, p, cmp, c;
    unsigned char *key;

    cmp = 1;
    key = &text_buf[r];
    /* cmp starts at 1 so that the first step goes to the root's only child, on rson. */
    p = N + 1 + key[0];
    rson[r] = lson[r] = NIL;
    match_length = 0;
    for (;;) {
        if (cmp >= 0) {
            if (rson[p] != NIL) {
                p = rson[p];
            } else {
                rson[p] = r;
                dad[r] = p;
                return;
            }
        } else {
            if (lson[p] != NIL) {
                p = lson[p];
            } else {
                lson[p] = r;
                dad[r] = p;
                return;
            }
        }
        /* Byte 0 is equal by the choice of root, so comparison starts at 1; cmp keeps the sign
           that picks the next branch. */
        for (i = 1; i < F; i++)
            if ((cmp = key[i] - text_buf[p + i]) != 0)
                break;
        if (i > THRESHOLD) {
            if (i > match_length) {
                /* Positions are distances minus one: r = 100 and p = 90 give 9, and expand finds
                   the slot again as 100 - 9 - 1. */
                match_position = ((r - p) & (N - 1)) - 1;
                if ((match_length = i) >= F)
                    break;
            }
            if (i == match_length) {
                c = ((r - p) & (N - 1)) - 1;
                if (c < match_position)
                    match_position = c;
            }
        }
    }
    dad[r] = dad[p];
    lson[r] = lson[p];
    rson[r] = rson[p];
    dad[lson[p]] = r;
    dad[rson[p]] = r;
    if (rson[dad[p]] == p)
        rson[dad[p]] = r;
    else
        lson[dad[p]] = r;
    dad[p] = NIL;
}

/* Removes slot p before the ring overwrites it; a node with two children is replaced by its
   in-order predecessor, the rightmost node of its left subtree. */
static void delete_node(int p)
{
    int q;

    if (dad[p] == NIL)
        return;
    if (rson[p] == NIL) {
        q = lson[p];
    } else if (lson[p] == NIL) {
        q = rson[p];
    } else {
        q = lson[p];
        if (rson[q] != NIL) {
            do {
                q = rson[q];
            } while (rson[q] != NIL);
            rson[dad[q]] = lson[q];
            dad[lson[q]] = dad[q];
            lson[q] = lson[p];
            dad[lson[p]] = q;
        }
        rson[q] = rson[p];
        dad[rson[p]] = q;
    }
    dad[q] = dad[p];
    if (rson[dad[p]] == p)
        rson[dad[p]] = q;
    else
        lson[dad[p]] = q;
    dad[p] = NIL;
}

/* ------------------------------------------------------------------------ */

static void start_huff(void)
{
    /* Every symbol starts with count 1 as leaves 0 to 282, then nodes 2k and 2k + 1 are paired
       under node 283 + k, which builds the tree bottom up with its root at R and the two children
       of each node side by side. */
    int i, j;
    for (i = 0; i < N_CHAR; i++) {
        freq[i] = 1;
        son[i] = i + T;
        prnt[i + T] = i;
    }
    i = 0;
    j = N_CHAR;
    while (j <= R) {
        freq[j] = freq[i] + freq[i + 1];
        son[j] = i;
        prnt[i] = prnt[i + 1] = j;
        i += 2;
        j++;
    }
    freq[T] = 0xffff;
    prnt[R] = 0;
}

/* Halves every leaf count, rounding up so none drops to zero, moves the leaves to the front and
   rebuilds the inner nodes, each one inserted where its sum keeps the counts in order; it then
   sets every parent from the new son table. */
static void reconst(void)
{
    int i, j, k;
    unsigned f, l;

    j = 0;
    for (i = 0; i < T; i++) {
        if (son[i] >= T) {
            freq[j] = (freq[i] + 1) / 2;
            son[j] = son[i];
            j++;
        }
    }
    for (i = 0, j = N_CHAR; j < T; i += 2, j++) {
        k = i + 1;
        f = freq[j] = freq[i] + freq[k];
        for (k = j - 1; f < freq[k]; k--)
            ;
        k++;
        l = (unsigned)(j - k) * sizeof freq[0];
        memmove(&freq[k + 1], &freq[k], l);
        freq[k] = f;
        l = (unsigned)(j - k) * sizeof son[0];
        memmove(&son[k + 1], &son[k], l);
        son[k] = i;
    }
    for (i = 0; i < T; i++) {
        if ((k = son[i]) >= T)
            prnt[k] = i;
        else
            prnt[k] = prnt[k + 1] = i;
    }
}

/* Adds one to symbol c's leaf and to each node above it. A node whose new count passes its right
   neighbour's is swapped, children and all, with the last node of a lower count, so counts stay in
   index order and frequent symbols move nearer the root. */
static void update(int c)
{
    int i, j, l;
    unsigned k;

    if (freq[R] == MAX_FREQ)
        reconst();
    c = prnt[c + T];
    do {
        k = ++freq[c];
        if (k > freq[l = c + 1]) {
            while (k > freq[++l])
                ;
            l--;
            freq[c] = freq[l];
            freq[l] = k;

            i = son[c];
            prnt[i] = l;
            if (i < T)
                prnt[i + 1] = l;

            j = son[l];
            son[l] = i;

            prnt[j] = c;
            if (j < T)
                prnt[j + 1] = c;
            son[c] = j;

            c = l;
        }
    } while ((c = prnt[c]) != 0);
}

/* ------------------------------------------------------------------------ */

/* The top l bits of the 16-bit c; l is at most 16. */
static void putcode(int l, unsigned c)
{
    /* Worked case: with putlen 7 and l 16, the first byte goes out, putlen becomes 15, the second
       byte goes out, and putbuf keeps the last 7 bits of c as c << 9. */
    putbuf |= c >> putlen;
    if ((putlen += l) >= 8) {
        put_byte_out(putbuf >> 8);
        if ((putlen -= 8) >= 8) {
            put_byte_out(putbuf);
            putlen -= 8;
            putbuf = (c << (l - putlen)) & 0xffff;
        } else {
            putbuf = (putbuf << 8) & 0xffff;
        }
    }
}

static void encode_char(unsigned c)
{
    /* Paths past 16 levels are rare but possible: keep the bits root first. */
    unsigned long code = 0;
    /* k starts at the symbol's leaf node; an odd node index is a right child, a 1 bit, and each
       bit enters at the top, so the root's bit ends up highest in the 32-bit code. */
    int j = 0, k = prnt[c + T];

    do {
        code >>= 1;
        if (k & 1)
            code += 0x80000000UL;
        j++;
    } while ((k = prnt[k]) != R);
    /* Codes over 16 bits go out in two putcode calls, the high 16 bits first. */
    if (j > 16) {
        putcode(16, (unsigned)(code >> 16) & 0xffff);
        putcode(j - 16, (unsigned)code & 0xffff);
    } else {
        putcode(j, (unsigned)(code >> 16) & 0xffff);
    }
    /* The model changes only after the code is written, as decode_char also updates after reading,
       so both sides use the same tree for each symbol. */
    update((int)c);
}

static void encode_position(unsigned c)
{
    /* The upper six bits of the 12-bit position go through the variable-length table, and the
       lower six go out as plain bits. */
    unsigned i = c >> 6;
    putcode(p_len[i], (unsigned)p_code[i] << 8);
    putcode(6, (c & 0x3f) << 10);
}

/* Flushes the last partial byte; the bits after the code in it are zeros. */
static void encode_end(void)
{
    if (putlen)
        put_byte_out(putbuf >> 8);
}

long lzhuf_plain_bound(long size)
{
    /* No code is as long as 24 bits, nor a match's. */
    return 4 + size * 3 + 8;
}

/* Writes the input length as 4 little-endian bytes, then the coded stream. All state lives in
   file-scope statics, so calls must not overlap. Output past capacity is dropped and turns the
   result into -1. */
long lzhuf_plain_compress(const unsigned char *in, long size, unsigned char *out, long capacity)
{
    int i, c, len, r, s, last_match_length;
    long pos = 0;

    make_tables();
    in_data = in;
    in_size = size;
    out_data = out;
    out_capacity = capacity;
    out_pos = 0;
    out_full = 0;
    putbuf = putlen = 0;

    for (i = 0; i < 4; i++)
        put_byte_out((unsigned)(size >> (8 * i)) & 0xff);
    if (size == 0)
        return out_full ? -1 : out_pos;

    start_huff();
    init_tree();
    /* The ring starts as spaces, as expand's does, and the F strings before r are inserted so the
       first bytes can match them. */
    memset(text_buf, ' ', sizeof text_buf);
    s = 0;
    /* r is where the lookahead starts; s, F slots after r, is the oldest ring byte and is
       overwritten as the window slides. */
    r = N - F;
    for (len = 0; len < F && pos < size; len++)
        text_buf[r + len] = in[pos++];
    for (i = 1; i <= F; i++)
        insert_node(r - i);
    insert_node(r);
    do {
        /* Near the end the lookahead holds fewer than F real bytes, so a match is cut to len. */
        if (match_length > len)
            match_length = len;
        if (match_length <= THRESHOLD) {
            match_length = 1;
            encode_char(text_buf[r]);
        } else {
            /* A match of length L is symbol 255 - 2 + L, so length 3 is 256; its position follows. */
            encode_char(255 - THRESHOLD + match_length);
            encode_position(match_position);
        }
        last_match_length = match_length;
        for (i = 0; i < last_match_length && pos < size; i++) {
            delete_node(s);
            c = in[pos++];
            text_buf[s] = (unsigned char)c;
            /* Bytes in the first F - 1 slots are mirrored past N for the comparisons in
               insert_node. */
            if (s < F - 1)
                text_buf[s + N] = (unsigned char)c;
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            insert_node(r);
        }
        /* Once the input is used up the window still slides and the lookahead shrinks, until len
           reaches 0. */
        while (i++ < last_match_length) {
            delete_node(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len)
                insert_node(r);
        }
    } while (len > 0);
    encode_end();
    return out_full ? -1 : out_pos;
}

/* ------------------------------------------------------------------------ */

static int get_bit(void)
{
    /* Refills by whole bytes while 8 or fewer bits are held, so at least 9 are there before the
       top bit is taken. */
    unsigned i;
    while (getlen <= 8) {
        getbuf |= (unsigned)get_byte_in() << (8 - getlen);
        getlen += 8;
    }
    i = getbuf;
    getbuf = (getbuf << 1) & 0xffff;
    getlen--;
    return (int)((i >> 15) & 1);
}

static int get_byte(void)
{
    unsigned i;
    while (getlen <= 8) {
        getbuf |= (unsigned)get_byte_in() << (8 - getlen);
        getlen += 8;
    }
    i = getbuf;
    getbuf = (getbuf << 8) & 0xffff;
    getlen -= 8;
    return (int)(i >> 8);
}

/* Walks down from the root, each bit choosing son[c] or son[c] + 1, until it reaches a leaf index
   of T or more, then updates the model as encode_char did. */
static int decode_char(void)
{
    unsigned c = (unsigned)son[R];
    while (c < T) {
        c += (unsigned)get_bit();
        c = (unsigned)son[c];
    }
    c -= T;
    update((int)c);
    return (int)c;
}

/* The first 8 bits hold the slot's code of len bits and the start of the six low bits, and len - 2
   more bits complete them: after a 3-bit code, 5 low bits are in the byte and one more is read. */
static int decode_position(void)
{
    unsigned i, j, c;
    i = (unsigned)get_byte();
    c = (unsigned)d_code[i] << 6;
    j = d_len[i];
    j -= 2;
    while (j--)
        i = (i << 1) + (unsigned)get_bit();
    return (int)(c | (i & 0x3f));
}

/* Little-endian, as compress writes it. */
long lzhuf_plain_declared(const unsigned char *in, long size)
{
    if (size < 4)
        return -1;
    return (long)((unsigned long)in[0] | (unsigned long)in[1] << 8 | (unsigned long)in[2] << 16
                  | (unsigned long)in[3] << 24);
}

long lzhuf_plain_expand(const unsigned char *in, long size, unsigned char *out, long capacity)
{
    int i, j, k, r, c;
    long count, textsize = lzhuf_plain_declared(in, size);

    /* A declared length of zero or less, over MAX_TEXT or over capacity is refused before any
       decoding. */
    if (textsize <= 0 || textsize > MAX_TEXT || textsize > capacity)
        return -1;
    make_tables();
    in_data = in;
    in_size = size;
    in_pos = 4;
    pad_bytes = 0;
    getbuf = getlen = 0;

    start_huff();
    memset(text_buf, ' ', N);
    r = N - F;
    for (count = 0; count < textsize;) {
        c = decode_char();
        if (c < 256) {
            out[count++] = (unsigned char)c;
            text_buf[r++] = (unsigned char)c;
            r &= (N - 1);
        } else {
            /* Reverses compress's position: r = 100 and position 9 copy from slot 90. */
            i = (r - decode_position() - 1) & (N - 1);
            j = c - 255 + THRESHOLD;
            for (k = 0; k < j; k++) {
                c = text_buf[(i + k) & (N - 1)];
                /* A final match may run past the declared length; its extra bytes reach the ring
                   but not out. */
                if (count < textsize)
                    out[count] = (unsigned char)c;
                count++;
                text_buf[r++] = (unsigned char)c;
                r &= (N - 1);
            }
        }
        /* Bits read past the last byte mean the stream was cut short. */
        if (pad_bytes * 8 > (long)getlen)
            return -1;
    }
    return textsize;
}
