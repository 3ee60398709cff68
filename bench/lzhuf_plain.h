/* The container body codec written plainly, a bit at a time, as a yardstick
 * for LzHuff: same model, same tables, same output bytes. */
#ifndef BREVIO_LZHUF_PLAIN_H
#define BREVIO_LZHUF_PLAIN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Room enough for the stream of size input bytes. */
long lzhuf_plain_bound(long size);

/* The stream of in, written to out; its length, or -1 if capacity is short. */
long lzhuf_plain_compress(const unsigned char *in, long size, unsigned char *out, long capacity);

/* The length a stream declares, or -1 if it is shorter than four bytes. */
long lzhuf_plain_declared(const unsigned char *in, long size);

/* The expanded text, written to out; its length, or -1 for a stream that is
 * corrupt, cut short, over 500000 bytes or longer than capacity. */
long lzhuf_plain_expand(const unsigned char *in, long size, unsigned char *out, long capacity);

#ifdef __cplusplus
}
#endif

#endif
