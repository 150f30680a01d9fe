/* Rewrites fields of a calibration record as a forger with root's rights
 * would: each OFFSET=VALUE sets the little-endian 32-bit field at OFFSET,
 * and the guard's CRC-32 (the last four bytes of a record of 88 bytes or
 * more that carries the guard's mark at 80, over bytes 12 on) is made to
 * match again, unless -r (raw) is given, which leaves it as a damaged
 * sector would.
 *   vm-record [-r] FILE OFFSET=VALUE...
 *   vm-record -g FILE OFFSET         prints the field at OFFSET */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint32_t crc32(const unsigned char* bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

static void put(unsigned char* at, uint32_t value) {
    for (int b = 0; b < 4; ++b) at[b] = (unsigned char)(value >> (8 * b));
}

static uint32_t get(const unsigned char* at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

int main(int argc, char** argv) {
    int raw = 0, read_only = 0, first = 1;
    if (argc > 1 && strcmp(argv[1], "-r") == 0) raw = first = 2;
    if (argc > 1 && strcmp(argv[1], "-g") == 0) read_only = first = 2;
    if (argc < first + 2) {
        fprintf(stderr, "usage: vm-record [-r] FILE OFFSET=VALUE... | vm-record -g FILE OFFSET\n");
        return 2;
    }
    unsigned char bytes[256];
    FILE* f = fopen(argv[first], "rb");
    if (f == NULL) return perror(argv[first]), 1;
    const size_t size = fread(bytes, 1, sizeof bytes, f);
    fclose(f);
    if (read_only) {
        const long at = strtol(argv[first + 1], NULL, 0);
        if (at < 0 || (size_t)at + 4 > size) return 1;
        printf("%d\n", (int32_t)get(bytes + at));
        return 0;
    }
    for (int i = first + 1; i < argc; ++i) {
        char* rest = NULL;
        const long at = strtol(argv[i], &rest, 0);
        if (*rest != '=' || at < 0 || (size_t)at + 4 > size) return fprintf(stderr, "bad field %s\n", argv[i]), 2;
        put(bytes + at, (uint32_t)strtoll(rest + 1, NULL, 0));
    }
    if (!raw && size >= 88 && get(bytes + 80) == 0x3250454Bu) {
        const size_t end = get(bytes + 84) <= size ? get(bytes + 84) : size;
        put(bytes + end - 4, crc32(bytes + 12, end - 16));
    }
    f = fopen(argv[first], "wb");
    if (f == NULL || fwrite(bytes, 1, size, f) != size || fclose(f) != 0) return perror(argv[first]), 1;
    return 0;
}
