/*
 * public_header_c_test.c - a C client of the shipped library.
 *
 * Compiled as C11 with -pedantic against include/tovkit.h and linked with
 * libtovkit.so or, on 32-bit Windows, with tovkit.dll through its import
 * library.  It builds a two-entry stored ZIP in memory, opens it, counts its
 * entries, opens entry 1, extracts it and checks the bytes; and sorts through
 * a comparison function of its own.  Linking proves the exports' C names (and
 * their __stdcall decoration on 32-bit Windows); the calls and the callback
 * returning to the right place prove the convention.
 *
 * Exit status 0 when every step gives what it should; otherwise the number
 * of the first step that did not, and a line on stderr.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tovkit.h"

struct StoredEntry {
    const char *name;
    const char *text;
    uint32_t crc32; /* of text, computed outside (zlib.crc32) */
};

/* In the archive's order; entry positions follow name order, so position 1
 * is "a.txt", the second one written. */
static const struct StoredEntry entries[] = {
    {"b.txt", "the second entry\n", 0xAA4F1795u},
    {"a.txt", "stored bytes, read back by a C client\n", 0x8F366963u},
};
#define ENTRY_COUNT (sizeof entries / sizeof entries[0])

/* ---- A stored ZIP, little-endian fields --------------------------------- */

static unsigned char *Put16(unsigned char *at, uint32_t value)
{
    at[0] = (unsigned char)value;
    at[1] = (unsigned char)(value >> 8);
    return at + 2;
}

static unsigned char *Put32(unsigned char *at, uint32_t value)
{
    return Put16(Put16(at, value & 0xFFFFu), value >> 16);
}

static unsigned char *PutBytes(unsigned char *at, const char *bytes, size_t length)
{
    memcpy(at, bytes, length);
    return at + length;
}

/* Version 1.0, no flags, method 0 (stored), 1980-01-01 00:00. */
static unsigned char *PutEntryFields(unsigned char *at, const struct StoredEntry *entry)
{
    uint32_t size = (uint32_t)strlen(entry->text);
    at = Put16(at, 10);     /* version needed */
    at = Put16(at, 0);      /* flags */
    at = Put16(at, 0);      /* method */
    at = Put16(at, 0);      /* time */
    at = Put16(at, 0x0021); /* date */
    at = Put32(at, entry->crc32);
    at = Put32(at, size); /* compressed */
    at = Put32(at, size); /* uncompressed */
    at = Put16(at, (uint32_t)strlen(entry->name));
    return Put16(at, 0); /* extra field length */
}

/* The archive's size. */
static uint32_t BuildArchive(unsigned char *zip)
{
    uint32_t offsets[ENTRY_COUNT];
    unsigned char *at = zip;
    size_t i;

    for (i = 0; i < ENTRY_COUNT; i++) {
        offsets[i] = (uint32_t)(at - zip);
        at = Put32(at, 0x04034B50u); /* local file header */
        at = PutEntryFields(at, &entries[i]);
        at = PutBytes(at, entries[i].name, strlen(entries[i].name));
        at = PutBytes(at, entries[i].text, strlen(entries[i].text));
    }

    unsigned char *directory = at;
    for (i = 0; i < ENTRY_COUNT; i++) {
        at = Put32(at, 0x02014B50u); /* central directory header */
        at = Put16(at, 20);          /* version made by */
        at = PutEntryFields(at, &entries[i]);
        at = Put16(at, 0); /* comment length */
        at = Put16(at, 0); /* disk */
        at = Put16(at, 0); /* internal attributes */
        at = Put32(at, 0); /* external attributes */
        at = Put32(at, offsets[i]);
        at = PutBytes(at, entries[i].name, strlen(entries[i].name));
    }

    unsigned char *end = at;
    at = Put32(at, 0x06054B50u); /* end of central directory */
    at = Put16(at, 0);           /* this disk */
    at = Put16(at, 0);           /* the directory's disk */
    at = Put16(at, ENTRY_COUNT); /* entries on this disk */
    at = Put16(at, ENTRY_COUNT); /* entries */
    at = Put32(at, (uint32_t)(end - directory));
    at = Put32(at, (uint32_t)(directory - zip));
    at = Put16(at, 0); /* comment length */
    return (uint32_t)(at - zip);
}

/* ---- A callback of the caller's ----------------------------------------- */

static int32_t TOVCALLBACK CompareValues(const void *a, const void *b)
{
    uintptr_t x = *(const uintptr_t *)a;
    uintptr_t y = *(const uintptr_t *)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

/* ------------------------------------------------------------------------- */

static int Fail(int step, const char *what)
{
    fprintf(stderr, "public_header_c_test: step %d: %s\n", step, what);
    return step;
}

static unsigned char zip[512];
static char name[65536]; /* the longest folded name and its terminator */

int main(void)
{
    uint32_t zipSize = BuildArchive(zip);
    uint32_t code = 1;
    uint32_t size = 0;
    const char *expected = entries[1].text;
    uintptr_t values[] = {30, 10, 20};

    tov_Archive *archive = tov_vorpOpenMemoryArchive(zip, zipSize, &code);
    if (archive == NULL || code != TOV_OK)
        return Fail(1, "the archive did not open");
    if (tov_vorpGetEntryCount(archive) != (int32_t)ENTRY_COUNT)
        return Fail(2, "wrong entry count");
    if (!tov_vorpOpenEntryByIndexA(archive, 1, name) || strcmp(name, "a.txt") != 0)
        return Fail(3, "entry 1 did not open as a.txt");

    const unsigned char *bytes = (const unsigned char *)tov_vorpDecompressEntry(archive, &size);
    if (bytes == NULL || tov_vorpGetLastError(archive) != TOV_OK)
        return Fail(4, "entry 1 did not extract");
    if (size != strlen(expected) || memcmp(bytes, expected, size) != 0 || bytes[size] != 0)
        return Fail(5, "entry 1's bytes differ");
    if (tov_vorpCloseEntry(archive) != 0 || !tov_vorpCloseArchive(archive))
        return Fail(6, "closing failed");

    tov_QuickSort(values, 3, CompareValues);
    if (values[0] != 10 || values[1] != 20 || values[2] != 30)
        return Fail(7, "the sort through a C callback went wrong");
    return 0;
}
