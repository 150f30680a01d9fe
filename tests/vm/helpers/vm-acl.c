/* Sets a POSIX ACL as the kernel keeps it (busybox has no setfacl).
 *   vm-acl [-d] PATH ENTRY...
 * Each ENTRY is u::PERM, u:UID:PERM, g::PERM, g:GID:PERM, m::PERM or
 * o::PERM, PERM a subset of "rwx"; -d sets the folder's default ACL (what
 * new files in it inherit) instead of the access ACL. */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/xattr.h>

static void put(unsigned char* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

int main(int argc, char** argv) {
    int first = 1;
    const char* name = "system.posix_acl_access";
    if (argc > 1 && strcmp(argv[1], "-d") == 0) {
        name = "system.posix_acl_default";
        first = 2;
    }
    if (argc < first + 2) {
        fprintf(stderr, "usage: vm-acl [-d] PATH ENTRY...\n");
        return 2;
    }
    unsigned char raw[4 + 8 * 64];
    size_t size = 4;
    put(raw, 2, 4);
    for (int i = first + 1; i < argc && size + 8 <= sizeof raw; ++i) {
        const char* e = argv[i];
        const char* colon = strchr(e, ':');
        const char* perms = colon != NULL ? strchr(colon + 1, ':') : NULL;
        if (colon == NULL || perms == NULL || colon != e + 1) {
            fprintf(stderr, "vm-acl: bad entry %s\n", e);
            return 2;
        }
        const int named = perms != colon + 1;
        uint16_t tag = 0;
        switch (e[0]) {
            case 'u': tag = named ? 0x02 : 0x01; break;
            case 'g': tag = named ? 0x08 : 0x04; break;
            case 'm': tag = 0x10; break;
            case 'o': tag = 0x20; break;
            default: fprintf(stderr, "vm-acl: bad entry %s\n", e); return 2;
        }
        uint16_t perm = 0;
        for (const char* p = perms + 1; *p != '\0'; ++p) perm |= *p == 'r' ? 4 : *p == 'w' ? 2 : *p == 'x' ? 1 : 0;
        put(raw + size, tag, 2);
        put(raw + size + 2, perm, 2);
        put(raw + size + 4, named ? (uint32_t)strtoul(colon + 1, NULL, 10) : 0xFFFFFFFFu, 4);
        size += 8;
    }
    if (setxattr(argv[first], name, raw, size, 0) != 0) {
        fprintf(stderr, "vm-acl: %s: %s\n", argv[first], strerror(errno));
        return 1;
    }
    return 0;
}
