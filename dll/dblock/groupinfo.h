/* GroupInfo: a group's settings and counters, kept at the head of its IDX file (7592 bytes as
 * stored), in the loaded group and in the open group window's copy. In memory it is a plain
 * record; GroupInfoToBytes/FromBytes put every field at its stored offset. */
#ifndef QUILLET_GROUPINFO_H
#define QUILLET_GROUPINFO_H

#include <pm/os2def.h>
#include "profile/settings.h"
#include "treeview/treecolumns.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GROUPINFO_SIZE 7592

/* GroupOptionFlags */
#define GOF_HAS_NEW 0x0001
#define GOF_HAS_HIGHLIGHTED 0x0002
#define GOF_HAS_OWN_REPLY 0x0004
#define GOF_FIELDBAR1 0x0008
#define GOF_FIELDBAR2 0x0010
#define GOF_TOOLBAR_HIDDEN 0x0020
#define GOF_RENAME_DUPLICATES 0x0040
#define GOF_SKIP_QUOTED 0x0080
#define GOF_NO_DECODE 0x0100
#define GOF_COMPOSER_SHOWS_TO 0x0200
#define GOF_PURGE_BODIES_ON_CLOSE 0x0400
#define GOF_MAIL_TO_SELF 0x0800
#define GOF_NO_NOSPAM_REPLYTO 0x1000
#define GOF_RECOUNT_BITS (GOF_HAS_NEW | GOF_HAS_HIGHLIGHTED | GOF_HAS_OWN_REPLY)

typedef struct _GroupInfo {
    LONG server;                 /* 0 */
    CHAR alias[256];             /* 4 */
    LONG last;                   /* 260 */
    LONG high;                   /* 264 */
    LONG low;                    /* 268 */
    LONG unreadCount;            /* 272 */
    ULONG headerCount;           /* 276 */
    StoredPlacement windowPlacement; /* 280: two window handles inside, ignored on load */
    LONG useDefaultPlacement;    /* 316 */
    TreeColumnLayout columnLayout; /* 320 (2164 bytes stored) */
    LONG splitterPos;            /* 2484 */
    ULONG options;               /* 2488 */
    LONG headerRetrieval;        /* 2492 */
    USHORT retrieveClick;        /* 2496 */
    USHORT viewClick;            /* 2498 */
    LONG settingsUseDefaults;    /* 2500 */
    LONG userUseDefaults;        /* 2504 */
    LONG postingUseDefaults;     /* 2508 */
    CHAR email[255];             /* 2512 */
    CHAR realName[255];          /* 2767 */
    CHAR signature[2050];        /* 3022 */
    LONG appendSignature;        /* 5072 */
    LONG stripRe;                /* 5076 */
    LONG noThreading;            /* 5080 */
    LONG quoteByDefault;         /* 5084 */
    LONG autoRetrieveBodies;     /* 5088 */
    LONG useViewer;              /* 5092 */
    LONG useSignatureFile;       /* 5096 */
    CHAR signatureFile[256];     /* 5100 */
    LONG postToGroupServer;      /* 5356 */
    LONG postServer;             /* 5360 */
    LONG optionsUseDefaults;     /* 5364 */
    LONG showHeader;             /* 5368 */
    CHAR decodePath[256];        /* 5372 */
    LONG wrapColumn;             /* 5628 */
    CHAR quotePrefix[256];       /* 5632 */
    LONG autoWrap;               /* 5888 */
    CHAR replyIntro[255];        /* 5892 */
    CHAR forwardIntro[255];      /* 6147 */
    CHAR replyTo[255];           /* 6402 */
    CHAR organization[255];      /* 6657 */
    CHAR sentGroup[256];         /* 6912 */
    LONG purgeUseDefaults;       /* 7168 */
    LONG purgeBodyGone;          /* 7172 */
    LONG purgeBodyAgeOn;         /* 7176 */
    LONG purgeBodyDays;          /* 7180 */
    LONG purgeHeaderGone;        /* 7184 */
    LONG purgeHeaderAgeOn;       /* 7188 */
    LONG purgeHeaderDays;        /* 7192 */
    LONG keepRecentOn;           /* 7196 */
    LONG keepRecentCount;        /* 7200 */
    LONG purgeRead;              /* 7204 */
    LONG columnsShown[6];        /* 7208 */
    BYTE reserved[16];           /* 7232 */
    LONG miscUseDefaults;        /* 7248 */
    UCHAR spacebarAction;        /* 7252 */
    UCHAR expandOnOpen;          /* 7253 */
    LONG sortUseDefaults;        /* 7256 */
    UCHAR sortDirection[10];     /* 7260 */
    UCHAR sortOrder[10];         /* 7270 */
    LONG includeGlobalHeaders;   /* 7280 */
    LONG codepageUseDefaults;    /* 7284 */
    UCHAR viewCharset;           /* 7288 */
    LONG codepage;               /* 7292 */
    UCHAR postCharset;           /* 7296 */
    UCHAR postEncoding;          /* 7297 */
    LONG colourQuotes;           /* 7300 */
    LONG composerFormat;         /* 7304 */
    LONG otherUseDefaults;       /* 7308 */
    LONG promptIfOver;           /* 7312 */
    LONG promptCount;            /* 7316 */
    LONG limitHeaders;           /* 7320 */
    LONG limitCount;             /* 7324 */
    LONG jumpToUnread;           /* 7328 */
    CHAR noSpamAddress[256];     /* 7332 */
    LONG useGlobalFilters;       /* 7588 */
} GroupInfo;

/* Fills info with a new group's defaults (from Globals where the group follows the program-wide
 * value). The column layout's columns and the reserved bytes keep what they held. */
void InitGroupInfo(GroupInfo *info);
/* The stored 7592 bytes of info. */
void GroupInfoToBytes(const GroupInfo *info, BYTE *out);
/* Reads the stored bytes; window handles and the layout's control fields are not taken over. */
void GroupInfoFromBytes(const BYTE *in, GroupInfo *info);
/* Reads the first `length` stored bytes over info: fields not wholly inside them keep their
 * values (a short file leaves the defaults in place). */
void GroupInfoFromPartialBytes(const BYTE *in, ULONG length, GroupInfo *info);

#ifdef __cplusplus
}
#endif

#endif
