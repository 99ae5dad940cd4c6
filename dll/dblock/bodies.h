/* A group's body file (DAT): entries of a 16-byte BodyEntryHeader and the body, appended and
 * never rewritten in place; dead entries are squeezed out by copying the live ones into a fresh
 * file. All functions run with the group locked. */
#ifndef QUILLET_BODIES_H
#define QUILLET_BODIES_H

#include <pm/os2def.h>
#include <stdio.h>

#define BODY_ENTRY_HEADER_SIZE 16
#define BODY_DEAD 0x1
#define BODY_HIGH_BYTES 0x2
#define BODY_COPY_BUFFER 32768

typedef struct _BodyEntryHeader {
    ULONG number;
    ULONG length;
    ULONG offset;
    ULONG flags;
} BodyEntryHeader;

struct _GroupHeaderData;

extern "C" {

void BodyEntryToBytes(const BodyEntryHeader *e, BYTE *out);
void BodyEntryFromBytes(const BYTE *in, BodyEntryHeader *e);

/* Appends an entry whose body is copied from source (at its position). entry gives number,
 * length and flags and receives the offset, and the length actually stored when the source
 * ended early. 1 when the entry was stored; 0 (nothing stored) on an open or write failure:
 * the caller then drops the header's body flag. */
int AddBody(struct _GroupHeaderData *data, FILE *source, BodyEntryHeader *entry);
/* Marks dead every entry no header refers to and drops the headers marked for deletion. 1 when
 * some entry is dead (PurgeBodies should run). */
int compactbody(const char *key, struct _GroupHeaderData *data);
/* Rewrites the body file without its dead entries, re-links every header to its entry's new
 * offset and saves the header file. 1 when the file was rewritten; 0 leaves it as it was. */
int PurgeBodies(const char *key, struct _GroupHeaderData *data);

}

#endif
