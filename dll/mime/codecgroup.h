/* The group settings the message codec reads (code page and charsets, wrapping, decoding,
 * sender and extra header lines), resolved against the program-wide defaults the way each
 * settings page's use-defaults switch says. A group's own values come through a look-up
 * function: the news store's (codecstore.cpp) unless another is installed. */
#ifndef QUILLET_MIME_CODECGROUP_H
#define QUILLET_MIME_CODECGROUP_H

#include <pm/os2def.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the codec needs of a group's own settings record (its GroupInfo). */
typedef struct _CodecGroupFields {
    LONG codepageUseDefaults;
    UCHAR viewCharset;
    LONG codepage;
    UCHAR postCharset;
    UCHAR postEncoding;
    LONG postingUseDefaults;
    LONG wrapColumn;
    LONG autoWrap;
    CHAR quotePrefix[256];
    LONG optionsUseDefaults;
    CHAR decodePath[256];
    LONG otherUseDefaults;
    ULONG options; /* 0x40 rename duplicates, 0x100 do not decode */
    LONG userUseDefaults;
    CHAR email[256];
    LONG includeGlobalHeaders;
} CodecGroupFields;

#define GROUPOPT_RENAME_DUPLICATES 0x0040
#define GROUPOPT_NO_DECODE 0x0100

/* The settings in force for one group. */
typedef struct _CodecSettings {
    LONG codePage; /* 0: the process code page */
    UCHAR viewCharset;
    UCHAR postCharset;
    UCHAR postEncoding;
    LONG wrapColumn;
    LONG autoWrap;
    CHAR quotePrefix[256];
    CHAR decodeDir[256];
    LONG noDecode;
    LONG renameDuplicates;
    CHAR senderAddress[256];
    LONG includeGlobalHeaders;
} CodecSettings;

/* Fills the group's own fields; 0 when the group is not known (the defaults then apply). */
typedef int (*CodecGroupLookup)(const char *groupKey, CodecGroupFields *out);
/* Writes up to maxLines extra header lines for posts of the group (the global lines first when
 * includeGlobal is non-zero, then the group's); returns the count. */
#define MAX_EXTRA_HEADER_LINES 200
#define EXTRA_HEADER_SIZE 255
typedef LONG (*ExtraHeaderLookup)(const char *groupKey, LONG includeGlobal,
                                  CHAR lines[][EXTRA_HEADER_SIZE], LONG maxLines);

/* Installs a look-up; null restores the news store's. */
void SetCodecGroupLookup(CodecGroupLookup lookup);
void SetExtraHeaderLookup(ExtraHeaderLookup lookup);
int StoreCodecGroupLookup(const char *groupKey, CodecGroupFields *out);
LONG StoreExtraHeaderLookup(const char *groupKey, LONG includeGlobal, CHAR lines[][EXTRA_HEADER_SIZE], LONG maxLines);

void QueryCodecSettings(const char *groupKey, CodecSettings *out);
LONG QueryExtraHeaderLines(const char *groupKey, LONG includeGlobal, CHAR lines[][EXTRA_HEADER_SIZE],
                           LONG maxLines);

#ifdef __cplusplus
}
#endif

#endif
