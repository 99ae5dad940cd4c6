// Finding an article in the group window: the criteria (new, retrieved, lines, and patterns on
// subject, composer and date), the find dialog that stays with the window, and "Find next" from
// the row after the selection.
#include "groupwindow.h"

#include "resid.h"
#include "support/pictures.h"

using namespace gw;

namespace {

// Searches are driven two ways: by calling SearchArticles with filled criteria, and by sending the
// window and its dialog the commands a user would give. Either way the outcome is read back as the
// tree's first selected row and compared with the row expected. The tests build the small group
// and open its window first, since Selected and Row work on that window's tree.
class Finding : public GroupWindowTest {
  protected:
    static TreeItem *Selected(HWND client)
    {
        TreeInfo *t = Tree(client);
        return t && t->selectionCount ? t->selection[0] : nullptr;
    }
    static FindCriteria Subject(const char *text)
    {
        // Zeroing leaves the other criteria off, so the subject alone decides; text longer than
        // the field is cut and still terminated.
        FindCriteria c{};
        c.subjectOn = 1;
        std::snprintf(c.subject, sizeof c.subject, "%s", text);
        return c;
    }
};

TEST_F(Finding, CriteriaSelectTheFirstMatchingRow)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    struct Case {
        FindCriteria criteria;
        ULONG expected;
    };
    FindCriteria minLines{}, maxLines{}, composer{}, fresh{}, retrieved{}, both{};
    minLines.minLinesOn = 1;
    minLines.minLines = 26;
    maxLines.maxLinesOn = 1;
    maxLines.maxLines = 6;
    composer.composerOn = 1;
    std::strcpy(composer.composer, "bob");
    fresh.newOnly = 1;
    retrieved.retrievedOnly = 1;
    // Starts from the minimum of 26 and adds a maximum of 30. Both must hold: row 5, found above
    // with a maximum of 6, is also within 30 but fails 26, which leaves row 6.
    both = minLines;
    both.maxLinesOn = 1;
    both.maxLines = 30;
    const Case cases[] = {
        {Subject("HIKING"), 4},      // anywhere in the subject, case not significant
        {Subject("need*"), 6},       // a pattern as typed
        {Subject("Re: Weekend*"), 5},
        {minLines, 6},               // 25 lines is fewer than 26
        {maxLines, 5},
        {composer, 3},
        {fresh, 2},
        {retrieved, 1},
        {both, 6},
    };
    for (const Case &c : cases) {
        // The selection carries over between cases: row 6 is selected when the third case must
        // find row 5, so a later selection must not hide an earlier match.
        FindCriteria criteria = c.criteria;
        EXPECT_EQ(SearchArticles(client, client, &criteria), 1u) << c.expected;
        EXPECT_EQ(Selected(client), Row(client, c.expected)) << c.expected;
    }
    EXPECT_TRUE(RecordedBoxes().empty());

    // Nothing matches: the box, and the selection stays.
    FindCriteria none = Subject("no such subject");
    EXPECT_EQ(SearchArticles(client, client, &none), 0u);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "An article matching the specified criteria could not be found.");
    EXPECT_EQ(Selected(client), Row(client, 6));
}

TEST_F(Finding, ALinesTextWithoutANumberPassesAnyMinimumAndFailsAnyMaximum)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    // Overwrites the text in the row's own data, so the search meets a count that is not a number
    // in row 1.
    std::strcpy(((ArticleRowData *)Row(client, 1)->data)->lines, "?");
    FindCriteria c{};
    c.minLinesOn = 1;
    c.minLines = 65535;
    EXPECT_EQ(SearchArticles(client, client, &c), 1u);
    EXPECT_EQ(Selected(client), Row(client, 1));
    // The minimum goes off so that the maximum is tested alone. Row 1 is passed over even at
    // 65535, and row 2 is the first to satisfy it.
    c.minLinesOn = 0;
    c.maxLinesOn = 1;
    c.maxLines = 65535;
    EXPECT_EQ(SearchArticles(client, client, &c), 1u);
    EXPECT_EQ(Selected(client), Row(client, 2));
}

TEST_F(Finding, FindNextWithoutADialogTakesTheRowAfterTheSelection)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Select(client, 2);
    // No criteria have been entered yet, so each command just moves on one row: 2 to 3, then 3 to
    // 4.
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(13005), nullptr);
    EXPECT_EQ(Selected(client), Row(client, 3));
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(13005), nullptr);
    EXPECT_EQ(Selected(client), Row(client, 4));
}

TEST_F(Finding, TheDialogStaysWithTheWindowAndRemembersItsCriteria)
{
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(13004), nullptr);
    Pump();
    HWND dlg = Rec(client)->hwndFind;
    ASSERT_NE(dlg, NULLHANDLE);
    EXPECT_TRUE(WinIsWindowVisible(dlg));
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, DID_FINDART_SUBJECTON, BM_QUERYCHECK, nullptr, nullptr)), 1);
    EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(dlg, DID_FINDART_COMPOSER)));
    WinSetDlgItemText(dlg, DID_FINDART_SUBJECT, "Linux");
    EXPECT_TRUE(MatchesReferenceWindow(dlg, "find_article_dialog"));
    WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_FINDART_FIND), nullptr);
    EXPECT_EQ(Selected(client), Row(client, 1));
    WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_FINDART_NEXT), nullptr);
    EXPECT_EQ(Selected(client), Row(client, 2));
    // Cancel hides the dialog without destroying it. Its handle and subject text have to survive,
    // because the checks below use both again.
    WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), nullptr);
    EXPECT_FALSE(WinIsWindowVisible(dlg));
    // "Find next" from the window goes on with what the dialog held.
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(13005), nullptr);
    EXPECT_EQ(Selected(client), Row(client, 3));
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(13004), nullptr);
    EXPECT_EQ(Rec(client)->hwndFind, dlg) << "the same dialog comes back";
    EXPECT_TRUE(WinIsWindowVisible(dlg));
    char text[256];
    WinQueryDlgItemText(dlg, DID_FINDART_SUBJECT, sizeof text, text);
    EXPECT_STREQ(text, "Linux");
}

} // namespace
