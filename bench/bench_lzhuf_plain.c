/* Whole-process timing of the plain C codec on one file.
 * Usage: bench_lzhuf_plain c|d IN OUT [ROUNDS]
 * c compresses IN, d expands it; the work is done ROUNDS times (default 1)
 * and the last result is written to OUT. */
#include "lzhuf_plain.h"

#include <stdio.h>
#include <stdlib.h>

static unsigned char *read_all(const char *path, long *size)
{
    FILE *f = fopen(path, "rb");
    unsigned char *data;
    if (!f || fseek(f, 0, SEEK_END) != 0 || (*size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
        if (f)
            fclose(f);
        return NULL;
    }
    data = malloc((size_t)*size + 1);
    if (data && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
        free(data);
        data = NULL;
    }
    fclose(f);
    return data;
}

int main(int argc, char **argv)
{
    long size, capacity, result = -1;
    int rounds = argc > 4 ? atoi(argv[4]) : 1, k;
    unsigned char *in, *out;
    FILE *f;

    if (argc < 4 || (argv[1][0] != 'c' && argv[1][0] != 'd') || rounds < 1) {
        fprintf(stderr, "usage: %s c|d IN OUT [ROUNDS]\n", argv[0]);
        return 2;
    }
    in = read_all(argv[2], &size);
    if (!in) {
        fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[2]);
        return 1;
    }
    capacity = argv[1][0] == 'c' ? lzhuf_plain_bound(size) : lzhuf_plain_declared(in, size);
    out = malloc(capacity > 0 ? (size_t)capacity : 1);
    if (!out)
        return 1;
    for (k = 0; k < rounds; k++)
        result = argv[1][0] == 'c' ? lzhuf_plain_compress(in, size, out, capacity)
                                   : lzhuf_plain_expand(in, size, out, capacity);
    if (result < 0) {
        fprintf(stderr, "%s: %s failed\n", argv[0], argv[1][0] == 'c' ? "compress" : "expand");
        return 1;
    }
    f = fopen(argv[3], "wb");
    if (!f || fwrite(out, 1, (size_t)result, f) != (size_t)result || fclose(f) != 0) {
        fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    free(in);
    free(out);
    return 0;
}
