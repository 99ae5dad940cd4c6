// The settings records: their defaults at the stored offsets, the command line, restore and
// save through QUILLET.INI, and the start-up housekeeping of the store directories.
#include <gtest/gtest.h>
#include <pm/kernel.h>
#include <pm/prf.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "profile/settings.h"
#include "profile/storedirs.h"
#include "msgbox/msgbox.h"
#include "support/pictures.h"
#include "support/tempdir.h"
#include "support/winfixture.h"

namespace {

struct Box {
    std::string text, title;
    ULONG style = 0;
};
// Global because the box hook is a plain function with no context argument; SetUp empties it, so
// the counts in a test cover that test alone.
std::vector<Box> g_boxes;

// Answers OK without showing a window, so the calling code carries on as if the user had pressed
// the button.
ULONG RecordBox(PCSZ text, PCSZ title, ULONG style) {
    g_boxes.push_back({text, title, style});
    return MBID_OK;
}

class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        g_boxes.clear();
        SetBoxHook(RecordBox);
        // The records are globals that outlive a test. Starting from zeros means that a value
        // found after a restore was put there by the restore or by the test itself.
        std::memset(&Globals, 0, sizeof Globals);
        std::memset(&WinSettings, 0, sizeof WinSettings);
        std::memset(Servers, 0, sizeof Servers);
        CommandLineFlags = 0;
        // A restore can switch the process code page, as the code page 850 test shows, so each
        // test begins again at 1208.
        DosSetProcessCp(1208); // as the platform starts
    }
    void TearDown() override { SetBoxHook(nullptr); }

    // Reads by byte offset instead of by field name, so a field that is moved or resized fails a
    // test even though the code still compiles. Copying the bytes avoids any demand on the
    // alignment of the offset.
    template <typename T> static T At(const void *record, size_t offset) {
        T value;
        std::memcpy(&value, (const BYTE *)record + offset, sizeof value);
        return value;
    }
    static std::string TextAt(const void *record, size_t offset) { return (const char *)record + offset; }

    // Writes one record straight into the profile, bypassing SaveProgramSettings, so that a test
    // can stage old, short or unprotected data. The profile is closed before a restore reads it. A
    // failed ASSERT here leaves only this helper; the calling test goes on.
    static void StoreRecord(const char *key, const void *data, ULONG size) {
        HINI hini = PrfOpenProfile(NULLHANDLE, INI_FILE);
        ASSERT_NE(hini, NULLHANDLE);
        ASSERT_TRUE(PrfWriteProfileData(hini, INI_APP, key, data, size));
        PrfCloseProfile(hini);
    }

    // A fixture object is built for each test, so each one gets its own directory, made before
    // SetUp runs, and sees no profile written by another.
    ScopedTempDir dir;
};

// A profile that does not exist counts as an empty one: the restore succeeds, fills the records
// with defaults and does not create the file. The offsets below pin the stored layout, so a change
// to the structures that shifts a field breaks the reading of existing profiles and shows up here.
TEST_F(Settings, EmptyProfileGivesEveryDefaultAndWritesNothing) {
    ASSERT_EQ(RestoreProgramSettings(), 1u);
    EXPECT_FALSE(std::filesystem::exists(INI_FILE));
    const void *g = &Globals;
    EXPECT_EQ(At<ULONG>(g, 0x0000), 0x500u);
    EXPECT_EQ(At<ULONG>(g, 0x0004), 1u);
    EXPECT_EQ(At<USHORT>(g, 0x0208), 25u);
    EXPECT_EQ(At<USHORT>(g, 0x020a), 5u);
    EXPECT_EQ(At<USHORT>(g, 0x0222), 1u);
    EXPECT_EQ(TextAt(g, 0x0228), "./ARTICLES");
    EXPECT_EQ(TextAt(g, 0x0327), "./HEADERS");
    EXPECT_EQ(TextAt(g, 0x0426), "./POSTQ");
    EXPECT_EQ(TextAt(g, 0x0525), "./DECODED");
    EXPECT_EQ(At<USHORT>(g, 0x062e), 1u);
    EXPECT_EQ(TextAt(g, 0x072f), "Quillet/2 User");
    EXPECT_EQ(At<ULONG>(g, 0x1148 + 4 * 2), 0u);
    EXPECT_EQ(At<ULONG>(g, 0x1148 + 4 * 3), 0x01010101u);
    EXPECT_EQ(TextAt(g, 0x1170), "On %D, %C wrote:");
    EXPECT_EQ(TextAt(g, 0x126f), "Forwarded message from %C on %D");
    EXPECT_EQ(At<ULONG>(g, 0x1370), 70u);
    EXPECT_EQ(TextAt(g, 0x1374), "> ");
    EXPECT_EQ(At<ULONG>(g, 0x1684), 31u);
    EXPECT_EQ(At<ULONG>(g, 0x1690), 7u);
    EXPECT_EQ(At<ULONG>(g, 0x1698), 1000u);
    EXPECT_EQ(At<ULONG>(g, 0x16a0), 2u);
    EXPECT_EQ(At<ULONG>(g, 0x16a8), 0x0000FFu);          // unread articles
    EXPECT_EQ(At<ULONG>(g, 0x16d0 + 4 * 4), 0x1C3A6Eu);  // highlighted background
    EXPECT_EQ(At<ULONG>(g, 0x16f8 + 4 * 3), 0x0000FFu);  // special headings
    EXPECT_EQ(At<ULONG>(g, 0x1748 + 4 * 11), 0xFFFFFFu); // EMLS highlight foreground
    EXPECT_EQ(At<ULONG>(g, 0x1798 + 4 * 11), 0x000000u);
    EXPECT_EQ(TextAt(g, 0x18ec), "%U");
    // Each font record takes 212 bytes: family at 0, style at 127, point size at 152, font
    // attributes from 156. Ten of them end at 0x192c + 2120 = 0x2174, the next offset checked
    // after the fonts.
    EXPECT_EQ(TextAt(g, 0x192c), "Helv");                      // font 0 family
    EXPECT_EQ(TextAt(g, 0x192c + 127), "Normal");              // style
    EXPECT_EQ(At<ULONG>(g, 0x192c + 152), 8u);                 // point size
    EXPECT_EQ(At<USHORT>(g, 0x192c + 156), 56u);               // font-attributes record length
    EXPECT_EQ(TextAt(g, 0x192c + 3 * 212), "Helv");            // font 3
    EXPECT_EQ(TextAt(g, 0x192c + 4 * 212), "");                // fonts 4 to 9 unused
    EXPECT_EQ(At<UCHAR>(g, 0x2174), 2u);
    // The eight bytes are a permutation of 0 to 7, so each position occurs exactly once.
    const UCHAR order[8] = {5, 3, 4, 6, 1, 0, 2, 7};
    EXPECT_EQ(std::memcmp((const BYTE *)g + 0x2180, order, 8), 0);
    EXPECT_EQ(At<UCHAR>(g, 0x2191), 1u);
    EXPECT_EQ(At<ULONG>(g, 0x2194), 1u);
    EXPECT_EQ(At<UCHAR>(g, 0x22a4), 0xFFu);
    EXPECT_EQ(At<UCHAR>(g, 0x22a5), 0xBFu);
    EXPECT_EQ(TextAt(g, 0x23a7), "%P");
    EXPECT_EQ(At<ULONG>(g, 0x24b0), 2u);
    EXPECT_EQ(At<ULONG>(g, 0x24b8), 1500u);
    EXPECT_EQ(At<ULONG>(g, 0x24c0), 2500u);
    EXPECT_EQ(TextAt(g, 0x24c8), "Subscriptions");
    // Titles are 15 bytes wide, so the fifth starts 60 bytes after the first and ends at 0x2513.
    // The numbers that follow are four bytes each and start at the next multiple of four, 0x2514.
    EXPECT_EQ(TextAt(g, 0x24c8 + 4 * 15), "Connections");
    EXPECT_EQ(At<ULONG>(g, 0x2514), 12005u);
    EXPECT_EQ(At<ULONG>(g, 0x2514 + 16), 16016u);
    EXPECT_EQ(TextAt(g, 0x2528), "/usr/share/hunspell/en_US");
    EXPECT_EQ(At<USHORT>(g, 0x2728), 56u);
    EXPECT_EQ(At<USHORT>(g, 0x2728 + 54), 2u); // print font use
    EXPECT_EQ(At<ULONG>(g, 0x2760), 0x000A0000u);
    EXPECT_EQ(At<ULONG>(g, 0x2864), 1u);
    EXPECT_EQ(At<ULONG>(g, 0x2878), 100u);
    EXPECT_EQ(TextAt(g, 0x287c), "Sent Messages");
    EXPECT_EQ(At<ULONG>(g, 0x2994), 3u);

    // The prefix is random, so only its length and alphabet can be checked: digits and letters
    // without A and a.
    std::string prefix = TextAt(g, 0x2198);
    ASSERT_EQ(prefix.size(), 12u);
    for (char c : prefix) EXPECT_TRUE(std::isdigit((unsigned char)c) || (c >= 'B' && c <= 'Z') || (c >= 'b' && c <= 'z')) << c;

    EXPECT_EQ(WinSettings.spare2ad4, -1);
    EXPECT_EQ(WinSettings.spare2ad8, 0);

    const BYTE *s0 = (const BYTE *)&Servers[0];
    EXPECT_EQ(At<ULONG>(s0, 0x000), 0x10u);
    EXPECT_EQ(TextAt(s0, 0x004), "News");
    EXPECT_NE(TextAt(s0, 0x103), "");
    EXPECT_EQ(TextAt(s0, 0x303), "News");
    EXPECT_EQ(At<USHORT>(s0, 0x504), 119u);
    EXPECT_GT(At<LONG>(s0, 0x908 + 4 * 5), 100); // last check: years since 1900, this century
    // Both arrays hold six ULONGs, 24 bytes each: the first runs from 0x934 to 0x94c, where the
    // second begins, and that one ends at 0x964, the offset checked next.
    const ULONG maxConn[6] = {1, 2, 1, 1, 0, 1};
    const ULONG closeDone[6] = {0, 0, 0, 1, 0, 1};
    EXPECT_EQ(std::memcmp(s0 + 0x934, maxConn, sizeof maxConn), 0);
    EXPECT_EQ(std::memcmp(s0 + 0x94c, closeDone, sizeof closeDone), 0);
    EXPECT_EQ(At<ULONG>(s0, 0x964), 1u);
    const BYTE *s14 = (const BYTE *)&Servers[14];
    EXPECT_EQ(At<ULONG>(s14, 0x000), 0x10u);
    EXPECT_EQ(At<ULONG>(s14, 0x934 + 20), 1u);
    EXPECT_EQ(At<ULONG>(s14, 0x94c + 20), 1u);
    EXPECT_EQ(At<ULONG>(s14, 0x964), 1u);
    // Records 0 and 14 are the two checked as defined; record 5, between them, has flags of zero,
    // so code that walks the array must expect gaps.
    EXPECT_EQ(At<ULONG>(&Servers[5], 0), 0u);
    EXPECT_EQ(CurrentServer, 0u);
    EXPECT_EQ(ServerOnline[0], 1u);
    EXPECT_EQ(ServerOnline[14], 1u);
}

TEST_F(Settings, SaveAndRestoreRoundTripKeepsThePasswordOutOfSight) {
    ASSERT_EQ(RestoreProgramSettings(), 1u);
    std::strcpy(Servers[0].password, "s3cret-Pass");
    std::strcpy(Globals.emailAddress, "me@example.org");
    // Set to something non-empty so that the empty string after the second restore means the value
    // did not survive the run.
    Globals.lastDialogDir[0] = 'x';
    ASSERT_EQ(SaveProgramSettings(), 1u);
    struct stat st;
    ASSERT_EQ(stat(INI_FILE, &st), 0);
    // Only the owner may read or write the profile, since it holds the passwords.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The search covers the whole file, so the plain password may not turn up in any record of it.
    // The encoding must be done on a copy: the next check finds Servers itself unchanged, and the
    // running program still needs the plain text.
    EXPECT_EQ(ReadFileBytes(INI_FILE).find("s3cret-Pass"), std::string::npos);
    EXPECT_STREQ(Servers[0].password, "s3cret-Pass"); // memory keeps the plain text

    // Wipes both records so that what is compared afterwards can only come from the file.
    std::memset(Servers, 0, sizeof Servers);
    std::memset(&Globals, 0, sizeof Globals);
    ASSERT_EQ(RestoreProgramSettings(), 1u);
    EXPECT_STREQ(Servers[0].password, "s3cret-Pass");
    EXPECT_STREQ(Globals.emailAddress, "me@example.org");
    EXPECT_STREQ(Globals.lastDialogDir, ""); // one run only
}

TEST_F(Settings, PasswordStoredInThePlainIsStillAccepted) {
    ServerRecord stored[MAX_SERVERS];
    BuildDefaultServers(stored);
    // The password goes into the record without ProtectPassword, and the restore must hand it over
    // unchanged instead of treating it as encoded.
    std::strcpy(stored[0].password, "plainpw");
    StoreRecord(INI_KEY_SERVERS, stored, sizeof stored);
    ASSERT_EQ(RestoreProgramSettings(), 1u);
    EXPECT_STREQ(Servers[0].password, "plainpw");
}

TEST_F(Settings, PasswordProtectionRoundTripsEveryLength) {
    // The short lengths cover the empty password and the first few sizes one by one; 511 is the
    // longest that fits a 512-byte field with its zero.
    for (size_t len : {0u, 1u, 2u, 3u, 4u, 100u, 381u, 382u, 511u}) {
        CHAR plain[512] = {}, stored[512], back[512];
        // Runs through the 90 characters from '!' to 'z', none of them zero, so the string
        // comparison covers the full length.
        for (size_t i = 0; i < len; ++i) plain[i] = (CHAR)('!' + i % 90);
        ProtectPassword(plain, stored);
        UnprotectPassword(stored, back);
        EXPECT_STREQ(back, plain) << len;
    }
}

TEST_F(Settings, OutdatedRecordStopsTheProgramAndLeavesTheFile) {
    GlobalSettings old;
    BuildDefaultGlobalSettings(&old);
    // One below the current 0x500, the nearest version that counts as outdated.
    old.version = 0x4FF;
    StoreRecord(INI_KEY_GLOBALS, &old, sizeof old);
    std::string before = ReadFileBytes(INI_FILE);
    // The statement runs in a child process, so its hook and its exit leave this test untouched.
    // The child prints the box to stderr because that is the text the pattern is matched against;
    // the final 4040 is the box style in hexadecimal.
    EXPECT_EXIT(
        {
            SetBoxHook([](PCSZ text, PCSZ title, ULONG style) -> ULONG {
                std::fprintf(stderr, "BOX[%s|%s|%x]", title, text, (unsigned)style);
                return MBID_OK;
            });
            RestoreProgramSettings();
        },
        ::testing::ExitedWithCode(255),
        "BOX\\[Cannot run Quillet/2\\|You have outdated INI's and headers\\.  Please run the upgrade utility or "
        "delete your old INI's and HEADERS directory\\.\\|4040\\]");
    // The file is on disk and shared with the child, so this comparison shows that the child left
    // it alone before it ended.
    EXPECT_EQ(ReadFileBytes(INI_FILE), before);
}

// The same stop with the real box on the window system (answered headless by its default
// button): the graphics caches the box filled are released on the way out, so the sanitizer
// build's leak check passes and the status stays 255.
TEST_F(Settings, OutdatedRecordShownInARealBoxStillEndsWithStatus255) {
    GlobalSettings old;
    BuildDefaultGlobalSettings(&old);
    old.version = 0x4FF;
    StoreRecord(INI_KEY_GLOBALS, &old, sizeof old);
    // Clearing the hook happens in the child only. The message queue has to exist before the
    // restore runs, because a real message box needs one to get its input.
    EXPECT_EXIT(
        {
            SetBoxHook(nullptr);
            HAB hab = WinInitialize(0);
            WinCreateMsgQueue(hab, 0);
            RestoreProgramSettings();
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(Settings, OnAndOffTogetherLeaveEveryServerOfflineForThisRunOnly) {
    // Both orders are tried, once with a capital switch, because the last one given must not win:
    // either way all servers end up offline.
    for (auto args : {std::vector<const char *>{"quillet", "-OFF", "-on"}, std::vector<const char *>{"quillet", "-on", "-off"}}) {
        // ProcessCommandArgs adds to flags that are global, so the first pass would otherwise leak
        // into the second.
        CommandLineFlags = 0;
        ASSERT_EQ(ProcessCommandArgs((int)args.size(), (char **)args.data()), 1);
        ASSERT_EQ(RestoreProgramSettings(), 1u);
        for (int i = 0; i < MAX_SERVERS; ++i) EXPECT_EQ(ServerOnline[i], 0u) << i;
        // ServerOnline is the state of this run and onlineAtStart is the stored choice. The
        // switches touch only the first, so a later save does not make the offline state
        // permanent.
        EXPECT_EQ(Servers[0].onlineAtStart, 1u);
        EXPECT_EQ(Servers[14].onlineAtStart, 1u);
    }
}

TEST_F(Settings, SwitchesIgnoreCaseAndSetTheirFlags) {
    const char *args[] = {"quillet", "-ON", "-T", "-i", "-3"};
    ASSERT_EQ(ProcessCommandArgs(5, (char **)args), 1);
    // Compared for equality, so "-3" must be accepted without adding a bit here.
    EXPECT_EQ(CommandLineFlags, CMDFLAG_ONLINE | CMDFLAG_NO_TIMEOUT | CMDFLAG_NO_MESSAGE_ID);
    EXPECT_TRUE(g_boxes.empty());
}

// Must stay an array: a test below takes its length from sizeof, which on a pointer would give the
// pointer's size.
const char kUsageText[] =
    "Usage:\n\n-0    Disable logging\n-1    Log errors\n-2    Log info/warnings/errors\n-3    Full logging\n"
    "-t    Disable automatic server timeout\n-i    Disable unique message ID generation\n"
    "-on   Put all servers in online mode\n-off  Put all servers in offline mode\n-?    Display this help screen";

TEST_F(Settings, UnknownArgumentShowsItAboveTheUsage) {
    const char *args[] = {"quillet", "-x"};
    // The result 0 separates this from an accepted command line, which returns 1.
    EXPECT_EQ(ProcessCommandArgs(2, (char **)args), 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, std::string("Unknown command: -x\n\n") + kUsageText);
    EXPECT_EQ(g_boxes[0].title, "Quillet/2 Commandline Arguments");
    EXPECT_EQ(g_boxes[0].style, (ULONG)(MB_OK | MB_WARNING | MB_MOVEABLE));
}

TEST_F(Settings, QuestionMarkShowsOnlyTheUsage) {
    const char *args[] = {"quillet", "-?"};
    EXPECT_EQ(ProcessCommandArgs(2, (char **)args), 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, kUsageText);
}

TEST_F(Settings, VeryLongUnknownArgumentsAreCutNotTheUsage) {
    std::string huge(2000, 'z');
    // Two arguments of 2000 characters each still give one box with at most 511 characters of
    // text. The shortening falls on the argument, since the tail compared below must be the
    // complete usage.
    const char *args[] = {"quillet", huge.c_str(), huge.c_str()};
    EXPECT_EQ(ProcessCommandArgs(3, (char **)args), 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_LE(g_boxes[0].text.size(), 511u);
    EXPECT_EQ(g_boxes[0].text.substr(g_boxes[0].text.size() - (sizeof kUsageText - 1)), kUsageText);
}

// Each dot becomes a D and the other characters stay, so the prefix keeps its length of 12:
// "ab.cd.ef.gh." turns into "abDcdDefDghD".
TEST_F(Settings, StoredPrefixWithDotsGetsDs) {
    GlobalSettings stored;
    BuildDefaultGlobalSettings(&stored);
    std::strcpy(stored.idPrefix, "ab.cd.ef.gh.");
    StoreRecord(INI_KEY_GLOBALS, &stored, sizeof stored);
    ASSERT_EQ(RestoreProgramSettings(), 1u);
    EXPECT_STREQ(Globals.idPrefix, "abDcdDefDghD");
}

TEST_F(Settings, ShortStoredRecordFillsOnlyItsPrefix) {
    GlobalSettings stored;
    BuildDefaultGlobalSettings(&stored);
    std::strcpy(stored.realName, "Short Record");
    // Only the first 0x900 bytes are stored. realName lies inside them and is replaced; wrapColumn
    // lies behind them, so the 55 set below is neither overwritten nor reset by the restore.
    StoreRecord(INI_KEY_GLOBALS, &stored, 0x900); // up to and into the signature
    Globals.wrapColumn = 55;                      // previous contents past the stored bytes stay
    ASSERT_EQ(RestoreProgramSettings(), 1u);
    EXPECT_STREQ(Globals.realName, "Short Record");
    EXPECT_EQ(Globals.wrapColumn, 55u);
}

// Returns 0 if the query fills nothing in, a value that matches none of the expected code pages.
static ULONG ProcessCodePage() {
    ULONG cp = 0, got = 0;
    DosQueryCp(sizeof cp, &cp, &got);
    return cp;
}

// Opens the profile again, so it reports what was saved and not what the process holds. No entry
// gives 0.
static ULONG RecordedCodePage() {
    HINI hini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    ULONG cp = 0, len = sizeof cp;
    if (!PrfQueryProfileData(hini, INI_APP, "TEXT_CODEPAGE", &cp, &len)) cp = 0;
    PrfCloseProfile(hini);
    return cp;
}

// A data directory written before its code page was kept holds code page 850 text: the program
// runs in 850 there (nothing converted, nothing lost) and records it, and every later start does
// the same.
TEST_F(Settings, ADirectoryWrittenBeforeIsReadInCodePage850AndKeepsIt) {
    GlobalSettings stored;
    BuildDefaultGlobalSettings(&stored);
    // A hex escape swallows every hex digit after it; this works because r and l are not hex
    // digits. A name with a letter from a to f in that place would need the literal split.
    std::strcpy(stored.realName, "J\x81rgen M\x81ller"); // code page 850
    // The profile now has settings but no code page entry, and that combination marks a directory
    // as written earlier. The fixture left the process at 1208, so the 850 below is the restore's
    // doing.
    StoreRecord(INI_KEY_GLOBALS, &stored, sizeof stored);
    ASSERT_EQ(RestoreProgramSettings(), 1u);
    EXPECT_EQ(ProcessCodePage(), 850u);
    EXPECT_STREQ(Globals.realName, "J\x81rgen M\x81ller");
    ASSERT_EQ(SaveProgramSettings(), 1u);
    EXPECT_EQ(RecordedCodePage(), 850u);
    DosSetProcessCp(1208); // the next start
    ASSERT_EQ(RestoreProgramSettings(), 1u);
    EXPECT_EQ(ProcessCodePage(), 850u);
}

TEST_F(Settings, ANewDirectoryKeepsTheProcessCodePageAndRecordsIt) {
    ASSERT_EQ(RestoreProgramSettings(), 1u);
    EXPECT_EQ(ProcessCodePage(), 1208u);
    ASSERT_EQ(SaveProgramSettings(), 1u);
    EXPECT_EQ(RecordedCodePage(), 1208u);
    // The recorded code page outranks the one the process starts with: 1252 is replaced by 1208,
    // because the directory's text was written in that one.
    DosSetProcessCp(1252); // a later start with another code page asked for
    ASSERT_EQ(RestoreProgramSettings(), 1u);
    EXPECT_EQ(ProcessCodePage(), 1208u); // the directory's text is UTF-8
}

TEST_F(Settings, DamagedProfileRunsOnDefaultsAndIsNeverOverwritten) {
    // The explicit length of 30 takes in the 28 characters of text and the two control bytes after
    // them.
    WriteFileBytes(INI_FILE, std::string("this is not a profile at all\x01\x02", 30));
    std::string before = ReadFileBytes(INI_FILE);
    // The result 0 reports the damage, yet the records are filled with defaults and usable. From
    // then on a save must refuse as well, or the defaults would replace a file that may still be
    // worth rescuing.
    EXPECT_EQ(RestoreProgramSettings(), 0u);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].text.find("damaged"), std::string::npos);
    EXPECT_EQ(Globals.version, 0x500u);
    EXPECT_EQ(Servers[0].flags, (ULONG)SERVER_DEFINED);
    EXPECT_EQ(SaveProgramSettings(), 0u);
    EXPECT_EQ(ReadFileBytes(INI_FILE), before);
}

// Runs in a fresh process: earlier tests of this program have read or built the records.
TEST(SettingsLifecycle, NothingIsSavedBeforeTheRecordsExist) {
    // In this style the child starts the test program afresh and runs only this test, so no record
    // has been read or built. The default style would fork with whatever earlier tests left in
    // memory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopedTempDir dir;
    EXPECT_EXIT(
        {
            bool refused = SaveProgramSettings() == 0 && !std::filesystem::exists(INI_FILE);
            std::_Exit(refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::exists(INI_FILE));
}

TEST_F(Settings, StartUpMakesTheDirectoriesAndSweepsTemporaryFiles) {
    for (const char *d : {"HEADERS", "ARTICLES", "POSTQ", "DECODED"}) std::filesystem::create_directory(d);
    // In the three store directories the numbered .TMP files go and the .IDX stays.
    // DECODED/keep.TMP survives because its name is not a number, while the aged 0000abcd.TMP
    // beside it is removed. HEADERSx.TMP would be caught by a search that joined the directory and
    // the pattern without a separator.
    for (const char *f : {"HEADERS/0000001F.TMP", "ARTICLES/00000002.TMP", "POSTQ/00000003.TMP",
                          "DECODED/keep.TMP", "HEADERS/0000001F.IDX", "HEADERSx.TMP", "DECODED/0000abcd.TMP",
                          "8a3f09c1.TMP"})
        WriteFileBytes(f, "x");
    /* a decoded file a crashed run left unfinished */
    std::filesystem::last_write_time("DECODED/0000abcd.TMP",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_EQ(RestoreProgramSettings(), 1u);
    EXPECT_FALSE(std::filesystem::exists("DECODED/0000abcd.TMP"));
    EXPECT_FALSE(std::filesystem::exists("HEADERS/0000001F.TMP"));
    EXPECT_FALSE(std::filesystem::exists("ARTICLES/00000002.TMP"));
    EXPECT_FALSE(std::filesystem::exists("POSTQ/00000003.TMP"));
    EXPECT_TRUE(std::filesystem::exists("DECODED/keep.TMP"));
    EXPECT_TRUE(std::filesystem::exists("HEADERS/0000001F.IDX"));
    EXPECT_TRUE(std::filesystem::exists("HEADERSx.TMP"));
    EXPECT_FALSE(std::filesystem::exists("8a3f09c1.TMP")) << "a store file's replacement a run left unfinished";
}

// An older program deletes a group's files without its folder of received copies: the next start
// removes every such folder, and leaves those of groups whose body file is there.
TEST_F(Settings, StartUpRemovesTheReceivedCopiesOfGroupsWhoseBodyFileIsGone) {
    // The number must match in letter case, the extension need not: 0000001b.dat keeps
    // 0000001b.RAW, but 0000001c.DAT does not keep 0000001C.RAW. A folder whose name is not a
    // number stays even with no body file beside it.
    const struct {
        const char *folder;
        const char *body;  // the body file beside it, or null
        bool kept;
    } cases[] = {
        {"ARTICLES/0000000A.RAW", "ARTICLES/0000000A.DAT", true},
        {"ARTICLES/0000000B.RAW", nullptr, false},
        {"ARTICLES/0000001b.RAW", "ARTICLES/0000001b.dat", true},
        {"ARTICLES/0000001C.RAW", "ARTICLES/0000001c.DAT", false},  // another group's file
        {"ARTICLES/notes.RAW", nullptr, true},                      // not one of the store's
    };
    for (const auto &c : cases) {
        std::filesystem::create_directories(c.folder);
        // Two files go into each folder, one of them a .tmp, so removing a folder means emptying
        // it first.
        WriteFileBytes(std::string(c.folder) + "/5", "QRCV");
        WriteFileBytes(std::string(c.folder) + "/7.tmp", "QRCV");
        // The body file is left empty: its presence decides, not its contents.
        if (c.body) WriteFileBytes(c.body, "");
    }
    WriteFileBytes("ARTICLES/0000000E.RAW", "a file of that name is not a folder of copies");
    ASSERT_EQ(RestoreProgramSettings(), 1u);
    for (const auto &c : cases) {
        EXPECT_EQ(std::filesystem::exists(c.folder), c.kept) << c.folder;
        EXPECT_EQ(std::filesystem::exists(std::string(c.folder) + "/5"), c.kept) << c.folder;
        if (c.body) {
            EXPECT_TRUE(std::filesystem::exists(c.body)) << c.body;
        }
    }
    EXPECT_TRUE(std::filesystem::is_regular_file("ARTICLES/0000000E.RAW"));
}

TEST_F(Settings, DirectoryThatCannotBeMadeIsReplacedForThisRunOnly) {
    WriteFileBytes("blocker", "a file where a directory should go");
    GlobalSettings stored;
    BuildDefaultGlobalSettings(&stored);
    // No directory can be made below a regular file, which forces the failure. The trailing slash
    // is there to be removed, as the box text and the setting compared below show.
    std::strcpy(stored.articlesDir, "blocker/ARTICLES/");
    StoreRecord(INI_KEY_GLOBALS, &stored, sizeof stored);
    ASSERT_EQ(RestoreProgramSettings(), 1u);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "Unable to create the directory \"blocker/ARTICLES\"\nDefaulting to .");
    EXPECT_EQ(g_boxes[0].title, "Error");
    EXPECT_STREQ(Globals.articlesDir, "blocker/ARTICLES");
    // The setting keeps the user's path, so a later save does not lose it, and only StoreDirectory
    // knows the replacement. Code that opens store files must therefore go through StoreDirectory;
    // for a directory that could be made it returns the same text.
    EXPECT_STREQ(StoreDirectory(Globals.articlesDir), ".");
    EXPECT_STREQ(StoreDirectory(Globals.headersDir), Globals.headersDir);
    EXPECT_TRUE(std::filesystem::is_directory("HEADERS"));
}

TEST(StoreHelpers, RandomIdsUseTheirAlphabetOnly) {
    char id[4001];
    // The count leaves out the zero, hence a buffer of 4001. The alphabet has 10 + 25 + 25 = 60
    // characters, so 4000 draws give each about 67 chances and a stray one would hardly stay
    // hidden.
    MakeRandomId(id, 4000);
    ASSERT_EQ(std::strlen(id), 4000u);
    for (const char *p = id; *p; ++p)
        ASSERT_TRUE(std::isdigit((unsigned char)*p) || (*p >= 'B' && *p <= 'Z') || (*p >= 'b' && *p <= 'z')) << *p;
}

// The separator added is a slash, whatever the name says. An empty path stays empty, since a lone
// slash would mean the root directory, and the bounded form leaves a full buffer alone: "abc" and
// its zero already take all 4 bytes.
TEST(StoreHelpers, SeparatorIsAddedOnce) {
    char path[32] = "HEADERS";
    AddBackslash(path);
    EXPECT_STREQ(path, "HEADERS/");
    AddBackslash(path);
    EXPECT_STREQ(path, "HEADERS/");
    char empty[4] = "";
    AddBackslash(empty);
    EXPECT_STREQ(empty, "");
    char full[4] = "abc";
    AddBackslashN(full, sizeof full);
    EXPECT_STREQ(full, "abc");
}

// The usage box is a real message box on the desktop.
class UsageBox : public WinTest {
  protected:
    void SetUp() override {
        WinSetDesktopSize(1000, 800);
        WinTest::SetUp();
    }
    void TearDown() override {
        // Drops the scripted answer before the base fixture shuts down, so that it cannot act on a
        // box of a later test.
        WinScriptReset();
        WinTest::TearDown();
    }
};

TEST_F(UsageBox, UsageBoxIsARealMessageBox) {
    // Static because a lambda without captures can only reach variables of static storage. It
    // starts as a failure, so the test also fails if the box never appears.
    static ::testing::AssertionResult looks = ::testing::AssertionFailure();
    // The script has to be registered before the call: the box is modal, and ProcessCommandArgs
    // returns only once something has answered it.
    ASSERT_TRUE(WinScriptDialog(0, "Quillet/2 Commandline Arguments", 0, nullptr,
                                [](HWND box, PVOID) {
                                    looks = MatchesReferenceWindow(box, "usage_box");
                                    WinPostMsg(box, WM_COMMAND, MPFROMSHORT(MBID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
                                },
                                nullptr, 1));
    const char *args[] = {"quillet", "-x"};
    EXPECT_EQ(ProcessCommandArgs(2, (char **)args), 0);
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);
    EXPECT_TRUE(looks);
}

} // namespace

namespace {

// Relative luminance of a 0xRRGGBB colour. Each channel is scaled to 0..1 and made linear before
// weighting; the weights add up to 1, so white gives 1.0 and black 0.0.
double Luminance(ULONG rgb) {
    auto channel = [](ULONG c) {
        double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((rgb >> 16) & 255) + 0.7152 * channel((rgb >> 8) & 255) + 0.0722 * channel(rgb & 255);
}

// The lighter colour goes on top, so the order of the arguments does not matter. White and black
// give 1.05 / 0.05 = 21, two equal colours give 1.
double Contrast(ULONG a, ULONG b) {
    double x = Luminance(a), y = Luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Every text and background pair of the default colours reads at least 4.5:1: the rows of the
// group window's header list and of the control panel's trees, plain on the background and
// highlighted (and the plain white of a selected row) on the selection, and the viewer's texts.
TEST(DefaultColours, EveryTextReadsAtLeastFourAndAHalfToOneOnItsBackground) {
    GlobalSettings g{};
    BuildDefaultGlobalSettings(&g);
    struct Pair {
        std::string what;
        ULONG text, back;
    };
    std::vector<Pair> pairs;
    const ULONG *n = g.articleColours, *h = g.articleHighColours;
    // Index 4 is left out because it is the background the other rows are measured against. In the
    // panel arrays below that role falls to index 0.
    for (int i : {0, 1, 2, 3, 5, 6}) {
        pairs.push_back({"header list " + std::to_string(i), n[i], n[4]});
        pairs.push_back({"header list selected " + std::to_string(i), h[i], h[4]});
    }
    pairs.push_back({"header list selected plain", 0xFFFFFF, h[4]});
    const ULONG *pn = g.panelColours, *ph = g.panelHighColours;
    for (int i : {1, 2, 3, 4}) {
        pairs.push_back({"control panel " + std::to_string(i), pn[i], pn[0]});
        pairs.push_back({"control panel selected " + std::to_string(i), ph[i], ph[0]});
    }
    pairs.push_back({"control panel selected plain", 0xFFFFFF, ph[0]});
    // Here each text has its own background at the same index, unlike the two lists above.
    for (int i : {EDCLR_ARTICLE, EDCLR_POSTING, EDCLR_QUOTED, EDCLR_URL, EDCLR_EMAIL, EDCLR_QUOTATIONS,
                  EDCLR_EMLS_HIGHLIGHT})
        pairs.push_back({"viewer " + std::to_string(i), g.editorForeColours[i], g.editorBackColours[i]});
    for (const Pair &p : pairs)
        EXPECT_GE(Contrast(p.text, p.back), 4.5) << p.what << ": " << std::hex << p.text << " on " << p.back;
}

}  // namespace
