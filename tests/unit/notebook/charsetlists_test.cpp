// The code page page's three lists offer every charset the program reads and writes (UTF-8, the
// later ISO 8859 parts, the Windows pages, KOI8-U) and the code pages it translates: a stored
// choice is shown again when the notebook opens and OK keeps it byte for byte.
#include "nbtest.h"

#include <set>

#include "mime/charset.h"
#include "support/pictures.h"

namespace {

// LM_QUERYSELECTION returns an index, and a negative one means that no item is selected. The fixed
// text "(nothing)" then makes the comparison fail with a readable message instead of asking for
// the text of an item that does not exist.
std::string SelectedText(HWND page, USHORT id) {
    LONG sel = LONGFROMMR(WinSendDlgItemMsg(page, id, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
    if (sel < 0) return "(nothing)";
    char text[80] = "";
    WinSendDlgItemMsg(page, id, LM_QUERYITEMTEXT, MPFROM2SHORT(sel, sizeof text), MPFROMP(text));
    return text;
}

struct StoredChoice {
    const char *name;
    UCHAR view;
    ULONG codePage;
    UCHAR post;
    const char *viewText, *codePageText, *postText;
};

// Charset ids run in sequence within a family, so an offset picks the member: CHARSET_WINDOWS_1250
// + 2 must show as Windows-1252 and + 8 as Windows-1258. The first field becomes part of the
// test's name, so it has to be unique and may hold only letters, digits and underscores.
const StoredChoice kChoices[] = {
    {"Utf8", CHARSET_UTF_8, CODEPAGE_UTF8, CHARSET_UTF_8, "UTF-8 (Unicode)", "1208 (UTF-8)", "UTF-8"},
    {"Koi8u", CHARSET_KOI8_U, 866, CHARSET_KOI8_U, "KOI8-U (Ukrainian)", "866", "KOI8-U"},
    {"Latin9Windows", CHARSET_ISO_8859_13 + 2, 1252, CHARSET_WINDOWS_1250 + 2, "ISO-8859-15 (Latin 9)", "1252",
     "Windows-1252"},
    {"Baltic", CHARSET_ISO_8859_13, 1257, CHARSET_WINDOWS_1250 + 8, "ISO-8859-13 (Baltic)", "1257",
     "Windows-1258"},
    {"Nordic", CHARSET_ISO_8859_10, 865, CHARSET_ISO_8859_10, "ISO-8859-10 (Nordic)", "865", "ISO-8859-10"},
    {"TheOldChoicesStay", CHARSET_KOI8_R, 869, 9, "KOI-8R", "869", "ISO-8859-9"},
};

class CharsetLists : public NotebookTest, public ::testing::WithParamInterface<StoredChoice> {};

TEST_P(CharsetLists, AStoredChoiceIsShownAgainAndKeptByOk) {
    const StoredChoice &c = GetParam();
    Globals.viewCharset = c.view;
    Globals.codePage = c.codePage;
    Globals.postCharset = c.post;
    // Taken after the three choices are set, so that any difference found later comes from the
    // notebook and not from this set-up.
    const std::vector<unsigned char> before = GlobalBytes();
    ASSERT_EQ(RunNotebook(
                  [&](HWND) {
                      HWND page = Page(38);
                      ASSERT_NE(page, 0u);
                      // List 103 shows the viewing charset, 107 the code page and 109 the posting
                      // charset.
                      EXPECT_EQ(SelectedText(page, 103), c.viewText);
                      EXPECT_EQ(SelectedText(page, 107), c.codePageText);
                      EXPECT_EQ(SelectedText(page, 109), c.postText);
                  },
                  DID_OK),
              1u);
    // The byte comparison covers the settings beyond the three fields as well; the checks after it
    // tell which of the three choices was lost.
    EXPECT_TRUE(Differences(before, GlobalBytes()).empty()) << "OK changed the stored choice";
    EXPECT_EQ(Globals.viewCharset, c.view);
    EXPECT_EQ(Globals.codePage, c.codePage);
    EXPECT_EQ(Globals.postCharset, c.post);
}

INSTANTIATE_TEST_SUITE_P(Table, CharsetLists, ::testing::ValuesIn(kChoices),
                         [](const ::testing::TestParamInfo<StoredChoice> &i) { return std::string(i.param.name); });

// Every charset a label names is offered, under its id, in both charset lists.
TEST_F(NotebookTest, TheCharsetListsOfferEveryCharsetUnderItsId) {
    RunNotebook(
        [](HWND) {
            HWND page = Page(38);
            // The viewing and the posting list must both offer the full range, so the same check
            // runs on each.
            for (USHORT id : {USHORT(103), USHORT(109)}) {
                std::set<ULONG> handles;
                LONG n = LONGFROMMR(WinSendDlgItemMsg(page, id, LM_QUERYITEMCOUNT, 0, 0));
                for (LONG i = 0; i < n; ++i)
                    handles.insert(LONGFROMMR(WinSendDlgItemMsg(page, id, LM_QUERYITEMHANDLE, MPFROMSHORT(i), 0)));
                // Each item's handle is its charset id, so looking the ids up in a set makes the
                // check independent of the order in which the list shows them.
                for (ULONG cs = 0; cs < CHARSET_ALL_COUNT; ++cs)
                    EXPECT_EQ(handles.count(cs), 1u)
                        << "list " << id << ", charset " << CharsetLabel((LONG)cs);
            }
        },
        DID_CANCEL);
}

TEST_F(NotebookTest, TheCodepagePagePictureWithUtf8Chosen) {
    Globals.viewCharset = CHARSET_UTF_8;
    Globals.codePage = CODEPAGE_UTF8;
    Globals.postCharset = CHARSET_WINDOWS_1250 + 1;
    RunNotebook(
        [&](HWND dlg) {
            TurnTo(dlg, Page(38));
            // Lets the messages left by turning the page run before the window is compared with
            // its picture.
            PumpPending();
            EXPECT_TRUE(MatchesReferenceWindow(dlg, "codepage_utf8"));
        },
        DID_CANCEL);
}

}  // namespace
