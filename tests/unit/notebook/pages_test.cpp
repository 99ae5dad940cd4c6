// The program notebook's plain pages as a table: each case opens the notebook, sets one control
// on one page and presses OK; the bytes of GlobalSettings at the field's offset change to the
// stored value and no other byte changes.
#include "nbtest.h"

namespace {

// The kind of action decides how Apply drives the control and which fields of a row count: CHECK,
// SPIN and SELECT read value, TEXT reads text, and RADIO reads neither because the click is the
// whole action.
enum Act { CHECK, SPIN, TEXT, RADIO, SELECT };

// The rows of kCases fill these members by position, so a member added or moved here shifts the
// meaning of every row. The offsets are plain byte positions, so a change in the layout of
// GlobalSettings has to be followed in the table.
struct PageCase {
    const char *name;
    ULONG dialog;
    Act act;
    USHORT id;
    LONG value;        // CHECK 1/0, SPIN value, SELECT index
    const char *text;  // TEXT
    size_t offset;
    // Zero switches both the range check and the final comparison to their string forms. Four is
    // the upper limit for numbers, since the bytes are copied into a ULONG.
    size_t width;      // 1, 2 or 4 for numbers; 0 for a text
    // What is stored can differ from what the control was given: EditorSession selects index 1 and
    // expects 2, CodePage850 selects index 2 and expects 850. Text rows leave it at 0 and it is
    // not read.
    ULONG expected;
};

// A row has to change something from the state the notebook opens on, so a CHECK row with value 0
// needs a field that is nonzero beforehand. Two rows may share a field: ExpandUnread and
// ExpandHighlighted both expect the whole byte at 8565, 0x01 and 0x10, which also shows that the
// other bit stays clear.
const PageCase kCases[] = {
    {"QueueLoadNever", 3000, RADIO, 3003, 0, nullptr, 5792, 4, 1},
    {"QueueSavePrompt", 3000, RADIO, 3005, 0, nullptr, 5796, 4, 0},
    {"QueueOffline", 3000, CHECK, 104, 1, nullptr, 10352, 4, 1},
    {"QueueDelay", 3000, SPIN, 106, 120, nullptr, 10648, 4, 120},
    {"QueueIdle", 3000, RADIO, 3010, 0, nullptr, 10344, 1, 1},
    {"AllBranches", 1100, SPIN, 104, 9, nullptr, 522, 2, 9},
    {"AllTreeLines", 1100, CHECK, 105, 0, nullptr, 528, 4, 0},
    {"NewBranches", 1100, SPIN, 109, 7, nullptr, 532, 2, 7},
    {"SubsTreeLines", 1100, CHECK, 116, 0, nullptr, 548, 4, 0},
    {"BrowserPath", 3041, TEXT, 3042, 0, "/usr/bin/browser", 6120, 0, 0},
    {"BrowserParams", 3041, TEXT, 3045, 0, "-new %U", 6380, 0, 0},
    {"EditorOn", 15000, CHECK, 502, 1, nullptr, 9384, 4, 1},
    {"EditorPath", 15000, TEXT, 500, 0, "/usr/bin/vi", 8872, 0, 0},
    {"EditorParams", 15000, TEXT, 501, 0, "-x %P", 9127, 0, 0},
    {"EditorSession", 15000, SELECT, 105, 1, nullptr, 10644, 4, 2},
    {"Dictionary", 47, TEXT, 103, 0, "main.dct", 9512, 0, 0},
    {"UserDictionary", 47, TEXT, 106, 0, "mine.usr", 9767, 0, 0},
    {"RetrieveManually", 10, RADIO, 106, 0, nullptr, 1576, 4, 3},
    {"RetrieveSingleClick", 10, RADIO, 113, 0, nullptr, 1580, 2, 1},
    {"ViewDoubleClick", 10, RADIO, 115, 0, nullptr, 1582, 2, 0},
    {"ComposerEmail", 10, RADIO, 108, 0, nullptr, 9392, 4, 0},
    {"SingleWindow", 10, RADIO, 119, 0, nullptr, 10640, 4, 1},
    {"StripRe", 29, CHECK, 108, 1, nullptr, 4412, 4, 1},
    {"DontThread", 29, CHECK, 109, 1, nullptr, 4416, 4, 1},
    {"AutoBodies", 29, CHECK, 105, 1, nullptr, 4420, 4, 1},
    {"ShowHeader", 29, CHECK, 103, 1, nullptr, 1572, 4, 1},
    {"NoViewer", 29, CHECK, 112, 0, nullptr, 4148, 4, 0},
    {"ColourQuotes", 29, CHECK, 113, 1, nullptr, 9388, 4, 1},
    {"DecodePath", 29, TEXT, 107, 0, "/tmp/decoded", 1317, 0, 0},
    {"ComposerTo", 29, CHECK, 116, 1, nullptr, 10620, 4, 1},
    {"DoubleClickUrls", 29, CHECK, 117, 1, nullptr, 10624, 4, 1},
    {"ShowCountsColumn", 29, SELECT, 106, 2, nullptr, 4432, 4, 1},
    {"Email", 11, TEXT, 150, 0, "me@example.org", 1584, 0, 0},
    {"RealName", 11, TEXT, 151, 0, "A. Reader", 1839, 0, 0},
    {"NoSpam", 11, TEXT, 111, 0, "me@invalid", 10084, 0, 0},
    {"ReplyTo", 11, TEXT, 190, 0, "reply@example.org", 5244, 0, 0},
    {"Organisation", 11, TEXT, 191, 0, "Readers Inc.", 5499, 0, 0},
    {"NoAutoAppend", 11, CHECK, 107, 0, nullptr, 4144, 4, 0},
    {"SignatureFileOn", 11, CHECK, 114, 1, nullptr, 4152, 4, 1},
    {"SignatureFile", 11, TEXT, 115, 0, "sig.txt", 4156, 0, 0},
    {"MailToSelf", 11, CHECK, 112, 1, nullptr, 10632, 4, 1},
    {"NoSpamNotInReplyTo", 11, CHECK, 113, 1, nullptr, 10636, 4, 1},
    {"ReplyIntro", 5, TEXT, 103, 0, "%C said:", 4464, 0, 0},
    {"ForwardIntro", 5, TEXT, 105, 0, "Forwarded:", 4719, 0, 0},
    {"QuotePrefix", 5, TEXT, 117, 0, "| ", 4980, 0, 0},
    {"NoAutoWrap", 5, CHECK, 118, 0, nullptr, 5236, 4, 0},
    {"WrapColumn", 5, SPIN, 108, 60, nullptr, 4976, 4, 60},
    {"NoQuoteByDefault", 5, CHECK, 106, 0, nullptr, 5240, 4, 0},
    {"KeepBodiesOnServerLoss", 3020, CHECK, 3021, 0, nullptr, 5756, 4, 0},
    {"BodyAgeOff", 3020, CHECK, 3022, 0, nullptr, 5760, 4, 0},
    {"BodyDays", 3020, SPIN, 3023, 10, nullptr, 5764, 4, 10},
    {"HeadersGoneOff", 3020, CHECK, 3024, 0, nullptr, 5768, 4, 0},
    {"HeaderAgeOff", 3020, CHECK, 3025, 0, nullptr, 5772, 4, 0},
    {"HeaderDays", 3020, SPIN, 3026, 3, nullptr, 5776, 4, 3},
    {"KeepRecent", 3020, CHECK, 3027, 1, nullptr, 5780, 4, 1},
    {"KeepRecentCount", 3020, SPIN, 3028, 500, nullptr, 5784, 4, 500},
    {"PurgeRead", 3020, CHECK, 190, 1, nullptr, 5788, 4, 1},
    {"BodiesOnClose", 3020, CHECK, 104, 1, nullptr, 10628, 4, 1},
    {"SpaceSkipsToNext", 3200, RADIO, 3221, 0, nullptr, 8564, 1, 0},
    {"ExpandUnread", 3200, CHECK, 3206, 1, nullptr, 8565, 1, 0x01},
    {"ExpandHighlighted", 3200, CHECK, 3700, 1, nullptr, 8565, 1, 0x10},
    {"NoJumpToUnread", 3200, CHECK, 103, 0, nullptr, 9412, 4, 0},
    {"ViewLatin1", 38, SELECT, 103, 1, nullptr, 8586, 1, 1},
    {"CodePage850", 38, SELECT, 107, 2, nullptr, 8588, 4, 850},
    {"PostKoi8", 38, SELECT, 109, 10, nullptr, 8592, 1, 11},
    {"ViewUtf8", 38, SELECT, 103, 11, nullptr, 8586, 1, 12},
    {"CodePageUtf8", 38, SELECT, 107, 22, nullptr, 8588, 4, 1208},
    {"PostWindows1251", 38, SELECT, 109, 17, nullptr, 8592, 1, 18},
    {"QuotedPrintable", 38, RADIO, 111, 0, nullptr, 8593, 1, 4},
    {"PromptIfOver", 43, CHECK, 103, 1, nullptr, 9396, 4, 1},
    {"PromptCount", 43, SPIN, 104, 2000, nullptr, 9400, 4, 2000},
    {"LimitOn", 43, CHECK, 106, 1, nullptr, 9404, 4, 1},
    {"LimitCount", 43, SPIN, 107, 30000, nullptr, 9408, 4, 30000},
    {"NoRename", 43, CHECK, 110, 0, nullptr, 10340, 4, 0},
    {"NoDecode", 43, CHECK, 113, 1, nullptr, 10356, 4, 1},
    {"SkipQuoted", 43, CHECK, 112, 1, nullptr, 10348, 4, 1},
    {"ArticlesDir", 1, TEXT, 103, 0, "ART2", 552, 0, 0},
    {"HeadersDir", 1, TEXT, 105, 0, "HDR2", 807, 0, 0},
    {"PostQueueDir", 1, TEXT, 112, 0, "PQ2", 1062, 0, 0},
    // The confirmations are stored as the whole 32-bit word (the two upper bytes 0).
    {"ConfirmShutdownOff", 3260, CHECK, 3261, 0, nullptr, 8868, 4, 0xBFFE},
    {"ConfirmDeleteFilterOff", 3260, CHECK, 107, 0, nullptr, 8868, 4, 0x9FFF},
};

class ProgramPages : public NotebookTest, public ::testing::WithParamInterface<PageCase> {};

// The settings are not touched here; the control alone is changed, and the value reaches
// GlobalSettings through the page's own handling and OK. The messages are sent, not posted, so the
// control has its new state when this returns.
void Apply(HWND page, const PageCase &c) {
    switch (c.act) {
    case CHECK: WinSendDlgItemMsg(page, c.id, BM_SETCHECK, MPFROMSHORT(c.value), 0); break;
    case SPIN: WinSendDlgItemMsg(page, c.id, SPBM_SETCURRENTVALUE, MPFROMLONG(c.value), 0); break;
    case TEXT: WinSetDlgItemText(page, c.id, c.text); break;
    // BM_CLICK runs the button's click handling as a user's click would, whereas BM_SETCHECK would
    // just set the mark.
    case RADIO: WinSendDlgItemMsg(page, c.id, BM_CLICK, 0, 0); break;
    // TRUE selects the item; FALSE would deselect it.
    case SELECT: WinSendDlgItemMsg(page, c.id, LM_SELECTITEM, MPFROMLONG(c.value), MPFROMLONG(TRUE)); break;
    }
}

// Two byte copies of the settings, taken around one run of the notebook, are compared twice: every
// differing byte must lie within the field, and the field must hold the expected value.
TEST_P(ProgramPages, OkStoresTheControlAtItsOffsetAndNothingElse) {
    const PageCase &c = GetParam();
    // Gives the two confirmation rows a known second byte. With 0xBF there, clearing bit 0 of the
    // word 0xBFFF gives 0xBFFE, and clearing bit 0x2000 gives 0x9FFF. It must come before the
    // first copy, or it could itself count as a change.
    Globals.confirmations[1] = 0xBF;
    const std::vector<unsigned char> before = GlobalBytes();
    ASSERT_EQ(RunNotebook([&](HWND) {
                  HWND page = Page(c.dialog);
                  // ASSERT_NE leaves just the lambda, not the test, but it keeps Apply from
                  // running on a page that was not found.
                  ASSERT_NE(page, 0u);
                  Apply(page, c);
              },
              DID_OK),
              1u);
    const std::vector<unsigned char> after = GlobalBytes();
    // A text replaces the old one and clears what of it lay beyond the new end.
    size_t width = c.width ? c.width
                           : std::max(std::strlen(c.text), std::strlen((const char *)before.data() + c.offset)) + 1;
    // For a text, the allowed range covers the longer of the old and new strings plus the
    // terminator. "/usr/bin/browser" has 16 characters, so over a shorter old path bytes 6120 to
    // 6136 may change.
    for (size_t off : Differences(before, after))
        EXPECT_TRUE(off >= c.offset && off < c.offset + width) << "byte " << off << " changed";
    if (c.width) {
        // Fields of 1 or 2 bytes fill just the low-order part of v, so the rest must start at zero
        // for the comparison to hold.
        ULONG v = 0;
        std::memcpy(&v, after.data() + c.offset, c.width);
        EXPECT_EQ(v, c.expected);
    } else {
        EXPECT_STREQ((const char *)after.data() + c.offset, c.text);
    }
    // Without this, a row whose field already held the expected value would pass even if its
    // control were connected to nothing.
    EXPECT_NE(Differences(before, after).size(), 0u) << "the case changes nothing";
}

// The row's name becomes part of the test's name, so names must be unique and made of characters
// googletest accepts there.
INSTANTIATE_TEST_SUITE_P(Table, ProgramPages, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PageCase> &i) { return std::string(i.param.name); });

}  // namespace
