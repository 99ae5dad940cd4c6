/* The program's configuration: GlobalSettings, WindowSettings and the table of 15 server
 * records, kept whole in memory and stored whole, byte for byte, under "QUILLET_100" in
 * QUILLET.INI. The records are file formats: every offset below is checked at compile time. */
#ifndef QUILLET_SETTINGS_H
#define QUILLET_SETTINGS_H

#include <pm/os2def.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SETTINGS_VERSION 0x500
#define INI_FILE "QUILLET.INI"
#define INI_APP "QUILLET_100"
#define INI_KEY_GLOBALS "PROG_GLOBALSETTINGS"
/* Where the system's Hunspell dictionaries are, and the one used when none is chosen (a
 * dictionary is named by its path without the .dic or .aff ending). */
#define SPELLING_DICTIONARY_DIR "/usr/share/hunspell"
#define DEFAULT_SPELLING_DICTIONARY SPELLING_DICTIONARY_DIR "/en_US"
/* External editor session types: the editor opens its own window, or runs in a terminal. */
#define EDITOR_SESSION_WINDOW 3
#define EDITOR_SESSION_TERMINAL 2
/* The types of text sessions (window, full screen, and those of the older system) run in a terminal. */
#define EditorRunsInTerminal(type) ((type) == 1 || (type) == 2 || (type) == 4 || (type) == 7)
#define INI_KEY_WINDOWS "PROG_SETTINGS"
#define INI_KEY_SERVERS "PROG_SERVERS"

#define MAX_SERVERS 15
#define MAIL_SERVER_SLOT 14
#define SERVER_DEFINED 0x10

#define MAX_FONTS 10
#define FONT_ARTICLE_TREE 0
#define FONT_ARTICLE_BODY 1
#define FONT_POSTING_EDITOR 2
#define FONT_CONTROL_PANEL 3

#define ACTIVITY_KINDS 6

#pragma pack(push, 1)

/* One font choice (212 bytes). */
typedef struct _FontSetting {
    CHAR family[57];
    CHAR face[70];
    CHAR style[21];
    ULONG attributes; /* 0x02 underscore, 0x08 outline, 0x10 strikeout */
    ULONG pointSize;
    FATTRS fattrs;
} FontSetting;

/* Colour array indices. */
#define TREECLR_UNREAD 0
#define TREECLR_READ 1
#define TREECLR_WATCHED 2
#define TREECLR_BROKEN 3
#define TREECLR_BACKGROUND 4
#define TREECLR_OTHER 5
#define TREECLR_REPLIES 6
#define PANELCLR_BACKGROUND 0
#define PANELCLR_NORMAL 1
#define PANELCLR_WATCHED 2
#define PANELCLR_HEADINGS 3
#define PANELCLR_REPLIES 4
#define EDCLR_ARTICLE 0
#define EDCLR_POSTING 1
#define EDCLR_QUOTED 7
#define EDCLR_URL 8
#define EDCLR_EMAIL 9
#define EDCLR_QUOTATIONS 10
#define EDCLR_EMLS_HIGHLIGHT 11

/* Confirmation bits (set: ask first). Byte 0 and byte 1. */
#define CONFIRM0_SHUTDOWN 0x01
#define CONFIRM0_GO_OFFLINE 0x02
#define CONFIRM0_DELETE_HEADERS 0x04
#define CONFIRM0_DELETE_BODIES 0x08
#define CONFIRM0_KILL_ALL_TASKS 0x10
#define CONFIRM0_KILL_GROUP_TASKS 0x20
#define CONFIRM0_CLOSE_UNSENT 0x40
#define CONFIRM0_GET_ALL_HEADERS 0x80
#define CONFIRM1_REMOVE_ATTACHMENTS 0x01
#define CONFIRM1_CATCHUP_ALL 0x02
#define CONFIRM1_MARK_ALL 0x04
#define CONFIRM1_DELETE_BOOK 0x08
#define CONFIRM1_DELETE_SERVER 0x10
#define CONFIRM1_DELETE_FILTER 0x20
#define CONFIRM1_CLOSE_GROUP 0x40
#define CONFIRM1_GET_ALL_BODIES 0x80

/* Program-wide settings (10652 bytes). (G) in the comments marks a group default. */
typedef struct _GlobalSettings {
    ULONG version;                /* 0x0000 */
    ULONG firstRun;               /* 0x0004 */
    CHAR mailHost[512];           /* 0x0008 */
    USHORT mailPort;              /* 0x0208 */
    USHORT allBranches;           /* 0x020a */
    ULONG allNoBranches;          /* 0x020c */
    ULONG allTreeLines;           /* 0x0210 */
    USHORT newBranches;           /* 0x0214 */
    BYTE spare0216[2];
    ULONG newNoBranches;          /* 0x0218 */
    ULONG newTreeLines;           /* 0x021c */
    USHORT subsBranches;          /* 0x0220 */
    USHORT subsNoBranches;        /* 0x0222 */
    ULONG subsTreeLines;          /* 0x0224 */
    CHAR articlesDir[255];        /* 0x0228 */
    CHAR headersDir[255];         /* 0x0327 */
    CHAR postQueueDir[255];       /* 0x0426 */
    CHAR decodeDir[255];          /* 0x0525 (G) */
    ULONG showHeader;             /* 0x0624 (G) */
    ULONG autoHeaders;            /* 0x0628 */
    USHORT retrieveClick;         /* 0x062c (G) */
    USHORT viewClick;             /* 0x062e (G) */
    CHAR emailAddress[255];       /* 0x0630 */
    CHAR realName[255];           /* 0x072f */
    CHAR signature[2048];         /* 0x082e */
    BYTE spare102e[2];
    ULONG appendSignature;        /* 0x1030 */
    ULONG useEmls;                /* 0x1034 (G) */
    ULONG useSignatureFile;       /* 0x1038 (G) */
    CHAR signatureFile[256];      /* 0x103c (G) */
    ULONG stripRe;                /* 0x113c (G) */
    ULONG noThreading;            /* 0x1140 (G) */
    ULONG autoBodies;             /* 0x1144 (G) */
    ULONG columnsShown[6];        /* 0x1148 (G) Flags, Lines, (C/U), Subject, Composer, Date/Time */
    BYTE spare1160[16];
    CHAR replyIntro[255];         /* 0x1170 (G) */
    CHAR forwardIntro[257];       /* 0x126f (G) */
    ULONG wrapColumn;             /* 0x1370 */
    CHAR quotePrefix[256];        /* 0x1374 */
    ULONG autoWrap;               /* 0x1474 */
    ULONG quoteByDefault;         /* 0x1478 (G) */
    CHAR replyTo[255];            /* 0x147c (G) */
    CHAR organization[255];       /* 0x157b (G) */
    BYTE spare167a[2];
    ULONG purgeBodiesGone;        /* 0x167c (G) */
    ULONG purgeBodiesAged;        /* 0x1680 (G) */
    ULONG purgeBodiesDays;        /* 0x1684 (G) */
    ULONG purgeHeadersGone;       /* 0x1688 (G) */
    ULONG purgeHeadersAged;       /* 0x168c (G) */
    ULONG purgeHeadersDays;       /* 0x1690 (G) */
    ULONG keepRecent;             /* 0x1694 (G) */
    ULONG keepRecentCount;        /* 0x1698 (G) */
    ULONG purgeRead;              /* 0x169c (G) */
    ULONG queueLoadPolicy;        /* 0x16a0 */
    ULONG queueSavePolicy;        /* 0x16a4 */
    ULONG articleColours[10];     /* 0x16a8 */
    ULONG articleHighColours[10]; /* 0x16d0 */
    ULONG panelColours[10];       /* 0x16f8 */
    ULONG panelHighColours[10];   /* 0x1720 */
    ULONG editorForeColours[20];  /* 0x1748 */
    ULONG editorBackColours[20];  /* 0x1798 */
    CHAR browserPath[260];        /* 0x17e8 */
    CHAR browserParams[64];       /* 0x18ec */
    FontSetting fonts[MAX_FONTS]; /* 0x192c */
    UCHAR spacebarMode;           /* 0x2174 (G) */
    UCHAR expandFlags;            /* 0x2175 (G) */
    UCHAR sortDirections[8];      /* 0x2176 (G) */
    BYTE spare217e[2];
    UCHAR sortOrder[8];           /* 0x2180 (G) */
    BYTE spare2188[2];
    UCHAR viewCharset;            /* 0x218a (G) */
    BYTE spare218b[1];
    ULONG codePage;               /* 0x218c (G) */
    UCHAR postCharset;            /* 0x2190 (G) */
    UCHAR postEncoding;           /* 0x2191 (G) */
    BYTE spare2192[2];
    ULONG panelToolbarShown;      /* 0x2194 */
    CHAR idPrefix[13];            /* 0x2198 */
    CHAR lastDialogDir[255];      /* 0x21a5 */
    UCHAR confirmations[4];       /* 0x22a4 */
    CHAR editorPath[255];         /* 0x22a8 */
    CHAR editorParams[257];       /* 0x23a7 */
    ULONG editorEnabled;          /* 0x24a8 */
    ULONG colourQuotes;           /* 0x24ac (G) */
    ULONG composerFormat;         /* 0x24b0 (G) */
    ULONG promptOverOn;           /* 0x24b4 (G) */
    ULONG promptOverCount;        /* 0x24b8 (G) */
    ULONG limitOn;                /* 0x24bc (G) */
    ULONG limitCount;             /* 0x24c0 (G) */
    ULONG jumpFirstUnread;        /* 0x24c4 (G) */
    CHAR tabNames[5][15];         /* 0x24c8 */
    BYTE spare2513[1];
    ULONG tabCommands[5];         /* 0x2514 */
    CHAR dictionaryPath[255];     /* 0x2528 */
    CHAR userDictionaryPath[257]; /* 0x2627 */
    FATTRS printFont;             /* 0x2728 */
    ULONG printPointSize;         /* 0x2760 16.16 fixed point */
    CHAR noSpamAddress[256];      /* 0x2764 (G) */
    ULONG renameDuplicates;       /* 0x2864 (G) */
    UCHAR idlePriority;           /* 0x2868 */
    BYTE spare2869[3];
    ULONG skipQuoted;             /* 0x286c */
    ULONG offlineWhenEmpty;       /* 0x2870 */
    ULONG noDecode;               /* 0x2874 (G) */
    ULONG serversPaneWidth;       /* 0x2878 */
    CHAR copySentTo[256];         /* 0x287c (G) */
    ULONG composerShowsTo;        /* 0x297c (G) */
    ULONG doubleClickUrls;        /* 0x2980 */
    ULONG purgeBodiesOnClose;     /* 0x2984 (G) */
    ULONG mailToSelf;             /* 0x2988 (G) */
    ULONG noSpamNotInReplyTo;     /* 0x298c (G) */
    ULONG singleWindow;           /* 0x2990 */
    ULONG editorSessionType;      /* 0x2994 */
    ULONG offlineDelay;           /* 0x2998 */
} GlobalSettings;

/* A stored window placement (36 bytes): flags (only minimized 0x0400 and maximized 0x0800
 * kept), height, width, y, x, then four words stored as queried and ignored on restore. */
#define PLACEMENT_MINIMIZED 0x0400
#define PLACEMENT_MAXIMIZED 0x0800
typedef struct _StoredPlacement {
    ULONG fl;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    ULONG reserved[4];
} StoredPlacement;

/* Stored size of a tree control's column layout; the tree control reads and writes it. */
#define TREE_COLUMN_LAYOUT_SIZE 2164

/* Window placements and the control panel's column layouts (10972 bytes). */
typedef struct _WindowSettings {
    StoredPlacement sparePlacement;                       /* 0x0000 */
    StoredPlacement panelPlacement;                       /* 0x0024 */
    StoredPlacement postPlacement;                        /* 0x0048 */
    StoredPlacement groupPlacement;                       /* 0x006c */
    BYTE allColumns[TREE_COLUMN_LAYOUT_SIZE];             /* 0x0090 */
    BYTE subsColumns[TREE_COLUMN_LAYOUT_SIZE];            /* 0x0904 */
    BYTE newColumns[TREE_COLUMN_LAYOUT_SIZE];             /* 0x1178 */
    BYTE queueColumns[TREE_COLUMN_LAYOUT_SIZE];           /* 0x19ec */
    BYTE connectionColumns[TREE_COLUMN_LAYOUT_SIZE];      /* 0x2260 */
    LONG spare2ad4;                                       /* 0x2ad4: -1 when first built */
    LONG spare2ad8;                                       /* 0x2ad8 */
} WindowSettings;

/* A broken-down UTC time as stored (nine 32-bit fields). */
typedef struct _StoredTime {
    LONG sec, min, hour, mday, mon, year, wday, yday, isdst;
} StoredTime;

/* One server slot (2408 bytes); slots 0 to 13 news servers, 14 the mail server. */
typedef struct _ServerRecord {
    ULONG flags;                          /* 0x000: SERVER_DEFINED */
    CHAR name[255];                       /* 0x004 */
    CHAR host[512];                       /* 0x103 */
    CHAR alias[513];                      /* 0x303 */
    USHORT port;                          /* 0x504 */
    CHAR user[512];                       /* 0x506 */
    CHAR password[512];                   /* 0x706: plain text in memory */
    BYTE spare906[2];
    StoredTime lastNewGroups;             /* 0x908 */
    ULONG newGroupsAtStart;               /* 0x92c */
    ULONG authOnRequest;                  /* 0x930 */
    ULONG maxConnections[ACTIVITY_KINDS]; /* 0x934 */
    ULONG closeWhenDone[ACTIVITY_KINDS];  /* 0x94c */
    ULONG onlineAtStart;                  /* 0x964 */
} ServerRecord;

#pragma pack(pop)

/* The one instance of each record. */
extern GlobalSettings Globals;
extern WindowSettings WinSettings;
extern ServerRecord Servers[MAX_SERVERS];

/* Command-line switches (CommandLineFlags). */
#define CMDFLAG_NO_MESSAGE_ID 0x01
#define CMDFLAG_NO_TIMEOUT 0x02
#define CMDFLAG_ONLINE 0x04
#define CMDFLAG_OFFLINE 0x08
extern UCHAR CommandLineFlags;
extern ULONG CurrentServer;
extern ULONG ServerOnline[MAX_SERVERS];
/* The online state of a server as the connection threads, the group data thread and the main
 * thread share it: read and written atomically (s must be a server index). */
static inline ULONG QueryServerOnline(LONG s) { return __atomic_load_n(&ServerOnline[s], __ATOMIC_ACQUIRE); }
static inline void SetServerOnline(LONG s, ULONG online) { __atomic_store_n(&ServerOnline[s], online, __ATOMIC_RELEASE); }

/* Host text of the default server slot, until the user names a server. */
#define DEFAULT_SERVER_PLACEHOLDER "news.server.not.set"

int ProcessCommandArgs(int argc, char **argv);
ULONG RestoreProgramSettings(void);
ULONG SaveProgramSettings(void);

/* Builders of the defaults (also used by the settings notebook's "Default" buttons). */
void BuildDefaultGlobalSettings(GlobalSettings *gs);
void BuildDefaultServers(ServerRecord servers[MAX_SERVERS]);

/* The stored form of a password field and back (the stored form is not plain text). A stored
 * field that holds plain text is accepted as it is. */
void ProtectPassword(const CHAR plain[512], CHAR stored[512]);
void UnprotectPassword(const CHAR stored[512], CHAR plain[512]);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(FontSetting) == 212);
static_assert(sizeof(GlobalSettings) == 10652);
static_assert(sizeof(WindowSettings) == 10972);
static_assert(sizeof(ServerRecord) == 2408);
static_assert(sizeof(StoredPlacement) == 36);
static_assert(offsetof(GlobalSettings, mailPort) == 0x208);
static_assert(offsetof(GlobalSettings, newNoBranches) == 0x218);
static_assert(offsetof(GlobalSettings, subsTreeLines) == 0x224);
static_assert(offsetof(GlobalSettings, articlesDir) == 0x228);
static_assert(offsetof(GlobalSettings, decodeDir) == 0x525);
static_assert(offsetof(GlobalSettings, showHeader) == 0x624);
static_assert(offsetof(GlobalSettings, emailAddress) == 0x630);
static_assert(offsetof(GlobalSettings, signature) == 0x82e);
static_assert(offsetof(GlobalSettings, appendSignature) == 0x1030);
static_assert(offsetof(GlobalSettings, signatureFile) == 0x103c);
static_assert(offsetof(GlobalSettings, columnsShown) == 0x1148);
static_assert(offsetof(GlobalSettings, replyIntro) == 0x1170);
static_assert(offsetof(GlobalSettings, forwardIntro) == 0x126f);
static_assert(offsetof(GlobalSettings, wrapColumn) == 0x1370);
static_assert(offsetof(GlobalSettings, quotePrefix) == 0x1374);
static_assert(offsetof(GlobalSettings, replyTo) == 0x147c);
static_assert(offsetof(GlobalSettings, organization) == 0x157b);
static_assert(offsetof(GlobalSettings, purgeBodiesGone) == 0x167c);
static_assert(offsetof(GlobalSettings, queueSavePolicy) == 0x16a4);
static_assert(offsetof(GlobalSettings, articleColours) == 0x16a8);
static_assert(offsetof(GlobalSettings, editorBackColours) == 0x1798);
static_assert(offsetof(GlobalSettings, browserPath) == 0x17e8);
static_assert(offsetof(GlobalSettings, browserParams) == 0x18ec);
static_assert(offsetof(GlobalSettings, fonts) == 0x192c);
static_assert(offsetof(GlobalSettings, spacebarMode) == 0x2174);
static_assert(offsetof(GlobalSettings, sortOrder) == 0x2180);
static_assert(offsetof(GlobalSettings, viewCharset) == 0x218a);
static_assert(offsetof(GlobalSettings, codePage) == 0x218c);
static_assert(offsetof(GlobalSettings, postCharset) == 0x2190);
static_assert(offsetof(GlobalSettings, panelToolbarShown) == 0x2194);
static_assert(offsetof(GlobalSettings, idPrefix) == 0x2198);
static_assert(offsetof(GlobalSettings, lastDialogDir) == 0x21a5);
static_assert(offsetof(GlobalSettings, confirmations) == 0x22a4);
static_assert(offsetof(GlobalSettings, editorPath) == 0x22a8);
static_assert(offsetof(GlobalSettings, editorParams) == 0x23a7);
static_assert(offsetof(GlobalSettings, editorEnabled) == 0x24a8);
static_assert(offsetof(GlobalSettings, jumpFirstUnread) == 0x24c4);
static_assert(offsetof(GlobalSettings, tabNames) == 0x24c8);
static_assert(offsetof(GlobalSettings, tabCommands) == 0x2514);
static_assert(offsetof(GlobalSettings, dictionaryPath) == 0x2528);
static_assert(offsetof(GlobalSettings, userDictionaryPath) == 0x2627);
static_assert(offsetof(GlobalSettings, printFont) == 0x2728);
static_assert(offsetof(GlobalSettings, printPointSize) == 0x2760);
static_assert(offsetof(GlobalSettings, noSpamAddress) == 0x2764);
static_assert(offsetof(GlobalSettings, idlePriority) == 0x2868);
static_assert(offsetof(GlobalSettings, skipQuoted) == 0x286c);
static_assert(offsetof(GlobalSettings, copySentTo) == 0x287c);
static_assert(offsetof(GlobalSettings, composerShowsTo) == 0x297c);
static_assert(offsetof(GlobalSettings, offlineDelay) == 0x2998);
static_assert(offsetof(WindowSettings, panelPlacement) == 0x24);
static_assert(offsetof(WindowSettings, allColumns) == 0x90);
static_assert(offsetof(WindowSettings, subsColumns) == 0x904);
static_assert(offsetof(WindowSettings, newColumns) == 0x1178);
static_assert(offsetof(WindowSettings, queueColumns) == 0x19ec);
static_assert(offsetof(WindowSettings, connectionColumns) == 0x2260);
static_assert(offsetof(WindowSettings, spare2ad4) == 0x2ad4);
static_assert(offsetof(ServerRecord, host) == 0x103);
static_assert(offsetof(ServerRecord, alias) == 0x303);
static_assert(offsetof(ServerRecord, port) == 0x504);
static_assert(offsetof(ServerRecord, user) == 0x506);
static_assert(offsetof(ServerRecord, password) == 0x706);
static_assert(offsetof(ServerRecord, lastNewGroups) == 0x908);
static_assert(offsetof(ServerRecord, newGroupsAtStart) == 0x92c);
static_assert(offsetof(ServerRecord, maxConnections) == 0x934);
static_assert(offsetof(ServerRecord, closeWhenDone) == 0x94c);
static_assert(offsetof(ServerRecord, onlineAtStart) == 0x964);
#endif

#endif
