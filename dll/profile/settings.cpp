// The three settings records in QUILLET.INI: their defaults, the command line, and their
// restore and save. The records are stored whole; only the server passwords are turned into
// their stored form on the way out and back.
#include "profile/settings.h"
#include "profile/endprogram.h"

#include <pm/kernel.h>
#include <pm/prf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>

#include "dblock/received.h"
#include "dynalloc/mutex.h"
#include "log/log.h"
#include "mime/mime.h"
#include "msgbox/msgbox.h"
#include "nntp/utctime.h"
#include "profile/fonthelp.h"
#include "profile/serverflags.h"
#include "profile/storedirs.h"

GlobalSettings Globals;
WindowSettings WinSettings;
alignas(ULONG) ServerRecord Servers[MAX_SERVERS]; /* each record's flags word aligned (QueryServerFlags) */
UCHAR CommandLineFlags = 0;
ULONG CurrentServer = 0;
ULONG ServerOnline[MAX_SERVERS];

// Set once the records hold something worth saving: loaded from the file or built as defaults.
static bool g_recordsReady = false;

template <size_t N> static void SetText(CHAR (&field)[N], const char *text) {
    std::snprintf(field, N, "%s", text);
}

extern "C" void BuildDefaultGlobalSettings(GlobalSettings *gs) {
    std::memset(gs, 0, sizeof *gs);
    gs->version = SETTINGS_VERSION;
    gs->firstRun = 1;
    gs->mailPort = 25;
    gs->allBranches = 5;
    gs->allTreeLines = 1;
    gs->newBranches = 5;
    gs->newTreeLines = 1;
    gs->subsBranches = 5;
    gs->subsNoBranches = 1;
    gs->subsTreeLines = 1;
    SetText(gs->articlesDir, "./ARTICLES");
    SetText(gs->headersDir, "./HEADERS");
    SetText(gs->postQueueDir, "./POSTQ");
    SetText(gs->decodeDir, "./DECODED");
    gs->viewClick = 1;
    SetText(gs->realName, "Quillet/2 User");
    gs->appendSignature = 1;
    gs->useEmls = 1;
    for (int i = 0; i < 6; ++i) gs->columnsShown[i] = i == 2 ? 0 : 0x01010101;
    SetText(gs->replyIntro, "On %D, %C wrote:");
    SetText(gs->forwardIntro, "Forwarded message from %C on %D");
    gs->wrapColumn = 70;
    SetText(gs->quotePrefix, "> ");
    gs->autoWrap = 1;
    gs->quoteByDefault = 1;
    gs->purgeBodiesGone = 1;
    gs->purgeBodiesAged = 1;
    gs->purgeBodiesDays = 31;
    gs->purgeHeadersGone = 1;
    gs->purgeHeadersAged = 1;
    gs->purgeHeadersDays = 7;
    gs->keepRecentCount = 1000;
    gs->queueLoadPolicy = 2;
    gs->queueSavePolicy = 2;

    // Every text colour reads at least 4.5:1 on its background: the plain colours on the white
    // background, the highlighted ones on the dark blue of a selected row.
    static const ULONG article[7][2] = {{0x0000FF, 0x00FFFF}, {0x000000, 0xFFFFFF}, {0xA000A0, 0xFFFF00},
                                        {0x880000, 0xFF9090}, {0xFFFFFF, 0x1C3A6E}, {0x000000, 0xFFFFFF},
                                        {0x000088, 0x00FF00}};
    for (int i = 0; i < 7; ++i) {
        gs->articleColours[i] = article[i][0];
        gs->articleHighColours[i] = article[i][1];
    }
    static const ULONG panel[5][2] = {{0xFFFFFF, 0x1C3A6E}, {0x000000, 0xFFFFFF}, {0xA000A0, 0xFFFF00},
                                      {0x0000FF, 0x00FFFF}, {0x000088, 0x00FF00}};
    for (int i = 0; i < 5; ++i) {
        gs->panelColours[i] = panel[i][0];
        gs->panelHighColours[i] = panel[i][1];
    }
    static const struct { int index; ULONG fore, back; } editor[] = {
        {EDCLR_ARTICLE, 0x000000, 0xFFFFFF}, {EDCLR_POSTING, 0x000000, 0xFFFFFF},
        {EDCLR_QUOTED, 0x0000FF, 0xFFFFFF},  {EDCLR_URL, 0xC00000, 0xFFFFFF},
        {EDCLR_EMAIL, 0xC00000, 0xFFFFFF},   {EDCLR_QUOTATIONS, 0x000088, 0xFFFFFF},
        {EDCLR_EMLS_HIGHLIGHT, 0xFFFFFF, 0x000000}};
    for (const auto &e : editor) {
        gs->editorForeColours[e.index] = e.fore;
        gs->editorBackColours[e.index] = e.back;
    }

    SetText(gs->browserParams, "%U");
    for (int i = FONT_ARTICLE_TREE; i <= FONT_CONTROL_PANEL; ++i) {
        FontSetting &font = gs->fonts[i];
        SetText(font.family, "Helv");
        SetText(font.face, "Helv");
        SetText(font.style, "Normal");
        font.pointSize = 8;
        BuildFontAttrs("Helv", 8, &font.fattrs);
    }
    gs->spacebarMode = 2;
    static const UCHAR sortOrder[8] = {5, 3, 4, 6, 1, 0, 2, 7};
    std::memcpy(gs->sortOrder, sortOrder, sizeof sortOrder);
    gs->postEncoding = 1;
    gs->panelToolbarShown = 1;
    MakeRandomId(gs->idPrefix, 12);
    gs->confirmations[0] = 0xFF;
    gs->confirmations[1] = 0xBF;
    gs->confirmations[2] = 0xFF;
    gs->confirmations[3] = 0xFF;
    SetText(gs->editorParams, "%P");
    gs->composerFormat = 2;
    gs->promptOverCount = 1500;
    gs->limitCount = 2500;
    gs->jumpFirstUnread = 1;
    static const char *const tabs[5] = {"Subscriptions", "All Groups", "New Groups", "Queue", "Connections"};
    static const ULONG tabCommands[5] = {12005, 12007, 12006, 12012, 16016};
    for (int i = 0; i < 5; ++i) {
        SetText(gs->tabNames[i], tabs[i]);
        gs->tabCommands[i] = tabCommands[i];
    }
    SetText(gs->dictionaryPath, DEFAULT_SPELLING_DICTIONARY);
    SetText(gs->userDictionaryPath, "./WORDS.USR");
    // The desktop's default font, as the printing font.
    gs->printFont.usRecordLength = sizeof(FATTRS);
    SetText(gs->printFont.szFacename, "System Proportional");
    gs->printFont.usCodePage = 850;
    gs->printFont.fsFontUse = FATTR_FONTUSE_NOMIX;
    gs->printPointSize = 0x000A0000;
    gs->renameDuplicates = 1;
    gs->serversPaneWidth = 100;
    SetText(gs->copySentTo, "Sent Messages");
    gs->editorSessionType = 3;
}

extern "C" void BuildDefaultServers(ServerRecord servers[MAX_SERVERS]) {
    std::memset(servers, 0, sizeof(ServerRecord) * MAX_SERVERS);
    ServerRecord &news = servers[0];
    news.flags = SERVER_DEFINED;
    SetText(news.name, "News");
    SetText(news.host, DEFAULT_SERVER_PLACEHOLDER);
    SetText(news.alias, "News");
    news.port = 119;
    GetCurrentUtcTime(&news.lastNewGroups);
    static const ULONG maxConnections[ACTIVITY_KINDS] = {1, 2, 1, 1, 0, 1};
    static const ULONG closeWhenDone[ACTIVITY_KINDS] = {0, 0, 0, 1, 0, 1};
    std::memcpy(news.maxConnections, maxConnections, sizeof maxConnections);
    std::memcpy(news.closeWhenDone, closeWhenDone, sizeof closeWhenDone);
    news.onlineAtStart = 1;
    ServerRecord &mail = servers[MAIL_SERVER_SLOT];
    mail.flags = SERVER_DEFINED;
    mail.maxConnections[5] = 1;
    mail.closeWhenDone[5] = 1;
    mail.onlineAtStart = 1;
}

// ---- Stored form of passwords ---------------------------------------------------------------
// A marker byte and the base64 of the text. It keeps the password out of plain sight in the
// file; the file itself is readable by its owner only. Texts too long for the encoded form
// (over 381 bytes) stay as they are.

static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static const char kProtectedMarker = '\x01';

extern "C" void ProtectPassword(const CHAR text[512], CHAR stored[512]) {
    CHAR plain[512];
    std::memcpy(plain, text, sizeof plain); // stored may be the same field
    size_t len = strnlen(plain, 511);
    std::memset(stored, 0, 512);
    if (len == 0) return;
    if (1 + 4 * ((len + 2) / 3) + 1 > 512) {
        std::memcpy(stored, plain, len);
        return;
    }
    char *out = stored;
    *out++ = kProtectedMarker;
    const unsigned char *in = (const unsigned char *)plain;
    for (size_t i = 0; i < len; i += 3) {
        unsigned v = in[i] << 16;
        if (i + 1 < len) v |= in[i + 1] << 8;
        if (i + 2 < len) v |= in[i + 2];
        *out++ = kB64[(v >> 18) & 63];
        *out++ = kB64[(v >> 12) & 63];
        *out++ = i + 1 < len ? kB64[(v >> 6) & 63] : '=';
        *out++ = i + 2 < len ? kB64[v & 63] : '=';
    }
    std::memset(plain, 0, sizeof plain);
}

extern "C" void UnprotectPassword(const CHAR stored[512], CHAR plain[512]) {
    CHAR result[512] = {0};
    if (stored[0] != kProtectedMarker) {
        std::memcpy(result, stored, strnlen(stored, 511));
    } else {
        size_t out = 0;
        unsigned bits = 0;
        int count = 0;
        for (size_t i = 1; i < 512 && stored[i] && stored[i] != '='; ++i) {
            const char *p = std::strchr(kB64, stored[i]);
            if (!p) break;
            bits = (bits << 6) | (unsigned)(p - kB64);
            count += 6;
            if (count >= 8) {
                count -= 8;
                if (out < 511) result[out++] = (CHAR)((bits >> count) & 0xFF);
            }
        }
    }
    std::memcpy(plain, result, 512);
}

// ---- Command line ---------------------------------------------------------------------------

extern "C" int ProcessCommandArgs(int argc, char **argv) {
    static const char kUsage[] =
        "Usage:\n\n"
        "-0    Disable logging\n"
        "-1    Log errors\n"
        "-2    Log info/warnings/errors\n"
        "-3    Full logging\n"
        "-t    Disable automatic server timeout\n"
        "-i    Disable unique message ID generation\n"
        "-on   Put all servers in online mode\n"
        "-off  Put all servers in offline mode\n"
        "-?    Display this help screen";
    std::string unknown;
    bool showUsage = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] == '-' && arg[1] >= '0' && arg[1] <= '3' && arg[2] == 0)
            LogLevel = (UCHAR)(arg[1] - '0');
        else if (!strcasecmp(arg, "-t"))
            CommandLineFlags |= CMDFLAG_NO_TIMEOUT;
        else if (!strcasecmp(arg, "-i"))
            CommandLineFlags |= CMDFLAG_NO_MESSAGE_ID;
        else if (!strcasecmp(arg, "-on"))
            CommandLineFlags |= CMDFLAG_ONLINE;
        else if (!strcasecmp(arg, "-off"))
            CommandLineFlags |= CMDFLAG_OFFLINE;
        else {
            showUsage = true;
            if (std::strcmp(arg, "-?") != 0) unknown += std::string("Unknown command: ") + arg + "\n";
        }
    }
    if (!showUsage) return 1;
    // The box text fits 512 bytes: unknown arguments are cut, never the usage lines.
    const size_t room = 511 - (sizeof kUsage - 1) - 1;
    if (unknown.size() > room) unknown.resize(room);
    std::string text = unknown;
    if (!text.empty()) text += "\n";
    text += kUsage;
    ShowDesktopBox(text.c_str(), "Quillet/2 Commandline Arguments", MB_OK | MB_WARNING | MB_MOVEABLE);
    return 0;
}

// ---- Restore and save -----------------------------------------------------------------------

/* The code page the data directory's text is in (a ULONG in the settings file). A directory
 * without it that holds settings was written before it was kept: its text is in code page 850. */
#define INI_KEY_TEXT_CODEPAGE "TEXT_CODEPAGE"
#define OLD_DIRECTORY_CODEPAGE 850

/* The data directory's text is read in its own code page: the process takes the code page the
 * directory records, or 850 for a directory written before the record was kept (one with
 * settings but no record). A new directory keeps the process's (UTF-8 unless QUILLET_CODEPAGE
 * names another); SaveProgramSettings records it. Nothing is converted. */
static void UseDirectoryCodePage(HINI hini, bool hasSettings) {
    ULONG recorded = 0, len = sizeof recorded;
    bool known = PrfQueryProfileData(hini, INI_APP, INI_KEY_TEXT_CODEPAGE, &recorded, &len) &&
                 len == sizeof recorded && recorded > 0 && recorded < 65536;
    if (!known && !hasSettings) return;
    ULONG cp = known ? recorded : OLD_DIRECTORY_CODEPAGE;
    ULONG current = 0, got = 0;
    if (DosQueryCp(sizeof current, &current, &got) == NO_ERROR && current == cp) return;
    LogOut(LOG_INFO, "[PROFILE] The data directory's text is in code page %u (was %u%s); running in it",
           (unsigned)cp, (unsigned)current, known ? "" : ", a directory written before its code page was kept");
    DosSetProcessCp(cp);
}

static void DecodePasswords() {
    for (ServerRecord &server : Servers) UnprotectPassword(server.password, server.password);
}

/* SUBS.DAT, HEADERS.IDX, GROUPS.DAT, POST.DAT and GLOBAL.FLT are replaced through "%08x.TMP"
 * files beside them in the data directory: those a run ended before their rename are removed.
 * Where the decoded files go to the data directory too, their own sweep (which leaves a file
 * another program still writes) takes them. */
static void SweepDataDirectoryTemporaries(const char *decodeDir) {
    char *data = realpath(".", nullptr);
    char *decoded = realpath(decodeDir && decodeDir[0] ? decodeDir : ".", nullptr);
    const bool shared = data && decoded && std::strcmp(data, decoded) == 0;
    std::free(data);
    std::free(decoded);
    if (!shared)
        DeleteMatchingFiles("[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f].TMP", ".");
}

extern "C" ULONG RestoreProgramSettings(void) {
    std::srand((unsigned)time(nullptr));
    ULONG result = 1;
    bool globalsBuilt = false;
    HINI hini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    if (hini == NULLHANDLE) {
        // Run with defaults, and leave the file alone: the save at exit cannot open it either.
        result = 0;
        ULONG error = PrfQueryLastError();
        LogOut(LOG_ERROR, "[PROFILE] %s could not be read (error %u)", INI_FILE, (unsigned)error);
        ShowDesktopBox(error == PRFERR_DAMAGED
                           ? "The settings file QUILLET.INI is damaged and could not be read.  Quillet/2 "
                             "starts with default settings and leaves the file as it is."
                           : "The settings file QUILLET.INI could not be opened.  Quillet/2 starts with "
                             "default settings.",
                       "Quillet/2 Error", MB_OK | MB_ERROR | MB_MOVEABLE);
        BuildDefaultGlobalSettings(&Globals);
        BuildDefaultServers(Servers);
        globalsBuilt = true;
    } else {
        // Globals: read into a copy first, so a refused record never half-replaces the defaults.
        static GlobalSettings stored;
        std::memcpy(&stored, &Globals, sizeof stored);
        ULONG len = sizeof stored;
        const bool hasSettings = PrfQueryProfileData(hini, INI_APP, INI_KEY_GLOBALS, &stored, &len);
        UseDirectoryCodePage(hini, hasSettings);
        if (hasSettings) {
            if (len < sizeof stored.version || stored.version != SETTINGS_VERSION) {
                ShowDesktopBox("You have outdated INI's and headers.  Please run the upgrade utility or delete "
                               "your old INI's and HEADERS directory.",
                               "Cannot run Quillet/2", MB_OK | MB_ERROR | MB_MOVEABLE);
                PrfCloseProfile(hini);
                EndProgram(-1);
            }
            std::memcpy(&Globals, &stored, sizeof stored);
        } else {
            BuildDefaultGlobalSettings(&Globals);
            globalsBuilt = true;
        }
        len = sizeof WinSettings;
        PrfQueryProfileData(hini, INI_APP, INI_KEY_WINDOWS, &WinSettings, &len);
        len = sizeof Servers;
        if (PrfQueryProfileData(hini, INI_APP, INI_KEY_SERVERS, Servers, &len))
            DecodePasswords();
        else
            BuildDefaultServers(Servers);
        PrfCloseProfile(hini);
    }
    if (globalsBuilt) {
        WinSettings.spare2ad4 = -1;
        WinSettings.spare2ad8 = 0;
    }
    g_recordsReady = true;
    // The last dialog directory is for one run only.
    Globals.lastDialogDir[0] = 0;

    // -on and -off are for this run: they set the live state, never the stored one.
    for (int i = 0; i < MAX_SERVERS; ++i) ServerOnline[i] = Servers[i].onlineAtStart;
    if (CommandLineFlags & CMDFLAG_ONLINE)
        for (ULONG &online : ServerOnline) online = 1;
    if (CommandLineFlags & CMDFLAG_OFFLINE)
        for (ULONG &online : ServerOnline) online = 0;

    for (ULONG i = 0; i < MAX_SERVERS; ++i) {
        if (Servers[i].flags & SERVER_DEFINED) {
            CurrentServer = i;
            break;
        }
    }
    ThreadPriorityClass = Globals.idlePriority == 1 ? PRTYC_IDLETIME : PRTYC_REGULAR;
    FixIdPrefix(Globals.idPrefix);

    CreateStoreDirectories();
    DeleteMatchingFiles("*.TMP", StoreDirectory(Globals.headersDir));
    DeleteMatchingFiles("*.TMP", StoreDirectory(Globals.articlesDir));
    SweepOrphanedReceivedFolders(StoreDirectory(Globals.articlesDir));
    DeleteMatchingFiles("*.TMP", StoreDirectory(Globals.postQueueDir));
    SweepDecodedTemporaries(StoreDirectory(Globals.decodeDir));
    SweepDataDirectoryTemporaries(StoreDirectory(Globals.decodeDir));
    return result;
}

extern "C" ULONG SaveProgramSettings(void) {
    if (!g_recordsReady) {
        LogOut(LOG_WARNING, "[PROFILE] Settings were neither read nor built; %s left as it is", INI_FILE);
        return 0;
    }
    HINI hini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    if (hini == NULLHANDLE) {
        LogOut(LOG_ERROR, "[PROFILE] %s could not be opened to save the settings (error %u)", INI_FILE,
               (unsigned)PrfQueryLastError());
        return 0;
    }
    static ServerRecord stored[MAX_SERVERS];
    for (LONG i = 0; i < MAX_SERVERS; ++i) stored[i] = QueryServerRecord(i); /* a connection may set its clock */
    for (ServerRecord &server : stored) ProtectPassword(server.password, server.password);
    ULONG cp = 0, got = 0;
    if (DosQueryCp(sizeof cp, &cp, &got) != NO_ERROR) cp = 0;
    bool ok = (cp == 0 || PrfWriteProfileData(hini, INI_APP, INI_KEY_TEXT_CODEPAGE, &cp, sizeof cp)) &&
              PrfWriteProfileData(hini, INI_APP, INI_KEY_WINDOWS, &WinSettings, sizeof WinSettings) &&
              PrfWriteProfileData(hini, INI_APP, INI_KEY_GLOBALS, &Globals, sizeof Globals) &&
              PrfWriteProfileData(hini, INI_APP, INI_KEY_SERVERS, stored, sizeof stored);
    std::memset(stored, 0, sizeof stored);
    PrfCloseProfile(hini);
    if (!ok) LogOut(LOG_ERROR, "[PROFILE] Writing the settings to %s failed", INI_FILE);
    return ok ? 1 : 0;
}
