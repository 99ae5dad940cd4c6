// The editor operations on a viewer and on a plain multi-line edit control: ROT13, the URL in
// a selection, loading and saving files, appending, clearing, the Find dialog and repeated
// searches, paging keys, and scrolling a reply past its quotation.
#include "controlstest.h"

#include <cstring>

#include "controls/textops.h"
#include "emls/emls.h"
#include "resid.h"
#include "support/tempdir.h"

using namespace controlstest;

namespace {

// Runs the editor operations against two kinds of window, the fixture's viewer and an edit control
// made by MakeMle, since the same functions accept either handle. Viewer results are read straight
// from the record in its window words, edit control results through messages. The viewer's text
// can hold embedded formatting codes, so its raw offsets may differ from positions in the plain
// text. The Find text and case flag live outside the fixture, so TearDown resets them; a leftover
// text would keep the next repeated search from asking.
class TextOps : public ControlsTest {
  protected:
    void TearDown() override {
        QueryEditorFindState()->text[0] = 0;
        QueryEditorFindState()->matchCase = 0;
        ControlsTest::TearDown();
    }
    EmlsInfo *Viewer() { return (EmlsInfo *)WinQueryWindowPtr(viewer_, 0); }
    std::string ViewerPlain() {
        std::string out;
        for (ULONG i = 0; i < Viewer()->textLength; ++i) {
            // A zero byte opens a five-byte code such as 00 15 16 80 00: four bytes are skipped
            // here and the fifth by the loop's own increment.
            if (Viewer()->text[i] == 0) {
                i += 4;
                continue;
            }
            out += Viewer()->text[i];
        }
        return out;
    }
    // Prepares the answers for one Find dialog and must run before the call that opens it. The
    // actions go in order: text, case box, then OK, which ends the dialog.
    void AnswerFind(const char *text, bool matchCase) {
        const SCRIPTACTION actions[3] = {{SCRIPT_SETTEXT, DID_FIND_TEXT, text},
                                         {SCRIPT_CHECK, DID_FIND_MATCHCASE, matchCase ? "1" : "0"},
                                         {SCRIPT_PRESS, DID_OK, nullptr}};
        WinScriptDialog(DLG_EDITORFIND, nullptr, 3, actions, nullptr, nullptr, 1);
    }
    ScopedTempDir dir_;
};

// The pairs sit on the edges of the ranges: m + 13 is z, while n has to wrap back to a. '@' and
// '[' are the neighbours of 'A' and 'Z', and '\x82' is negative where char is signed.
TEST_F(TextOps, Rot13MovesLettersOnlyAndTwiceRestores) {
    const std::pair<char, char> cases[] = {{'a', 'n'}, {'m', 'z'}, {'n', 'a'}, {'z', 'm'}, {'A', 'N'},
                                           {'Z', 'M'}, {'5', '5'}, {'@', '@'}, {'[', '['}, {'\x82', '\x82'}};
    for (auto [in, out] : cases) {
        EXPECT_EQ(Rot13Char(in), out) << in;
        EXPECT_EQ(Rot13Char(Rot13Char(in)), in) << in;
    }
}

TEST_F(TextOps, TheSelectedUrlLosesItsBracketsAndFinalMarks) {
    struct Case {
        const char *selection;
        ULONG result;
        const char *url;
    } cases[] = {
        {"<http://a.b/c>", 1, " http://a.b/c"},
        {"http://a.b/c>,", 1, "http://a.b/c"},
        {"(www.example.org)", 1, " www.example.org"},
        {"www.example.org.", 1, "www.example.org"},
        {"see\n", 0, ""},
        {"no dot or scheme", 0, ""},
        {"a.bc", 0, ""},
        {"news://host/g\n", 1, "news://host/g"},
    };
    for (const Case &c : cases) {
        HWND mle = MakeMle(std::string("xx ") + c.selection + " yy");
        // The selection starts at 3, the length of "xx ", and ends before " yy", so text around it
        // that leaked into the result would show.
        WinSendMsg(mle, MLM_SETSEL, MPFROMLONG(3), MPFROMLONG(3 + (LONG)strlen(c.selection)));
        char buffer[TEXTOPS_URL_SIZE];
        EXPECT_EQ(GetSelectedUrl(mle, buffer), c.result) << c.selection;
        // When the result is 0 the buffer is left unchecked; its content is no part of what this
        // test expects.
        if (c.result) {
            EXPECT_STREQ(buffer, c.url) << c.selection;
        }
        WinDestroyWindow(mle);
    }
    // From the viewer, and a selection far longer than the buffer stays terminated inside it.
    LoadViewer("go to http://" + std::string(400, 'x') + ".org/ now\n");
    EmlsSetSelection(viewer_, 6, (LONG)Viewer()->textLength - 1);
    char buffer[TEXTOPS_URL_SIZE + 16];
    // The 16 extra bytes are a guard zone: a write past TEXTOPS_URL_SIZE would replace the '#'
    // checked at the end.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetSelectedUrl(viewer_, buffer), 1u);
    EXPECT_LT(std::strlen(buffer), (size_t)TEXTOPS_URL_SIZE);
    EXPECT_EQ(std::string(buffer, 6), "http:/");
    EXPECT_EQ(buffer[TEXTOPS_URL_SIZE], '#');
}

TEST_F(TextOps, LoadingAFileDropsCrsAndAMissingFileLeavesTheEditor) {
    auto path = dir_.path() / "reply.txt";
    WriteFileBytes(path, "line one\r\nline two\r\n");
    HWND mle = MakeMle("old");
    LoadEditorFile(mle, path.c_str());
    EXPECT_EQ(MleText(mle), "line one\nline two\n");
    LoadEditorFile(viewer_, path.c_str());
    // Compared raw, so a formatting code inserted by the load would fail the test as well as a CR
    // left in.
    EXPECT_EQ(std::string(Viewer()->text, Viewer()->textLength), "line one\nline two\n");

    // The open has to fail before the editor is emptied, for the earlier text must still be there
    // after the box.
    LoadEditorFile(mle, (dir_.path() / "missing.txt").c_str());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Unable open \"" + (dir_.path() / "missing.txt").string() + "\"");
    EXPECT_EQ(MleText(mle), "line one\nline two\n");
}

TEST_F(TextOps, SavingWritesTheWholeTextByteForByte) {
    std::string line;
    // One line of at least 100 KB without a break. The running number makes the words differ, so a
    // lost or repeated block cannot go unnoticed.
    for (int i = 0; line.size() < 100 * 1024; ++i) line += "word" + std::to_string(i) + " ";
    HWND mle = MakeMle(line);
    auto path = dir_.path() / "saved.txt";
    SaveEditorFile(mle, path.c_str());
    EXPECT_EQ(ReadFileBytes(path), line);
    EXPECT_TRUE(Boxes().empty());

    LoadViewer("viewer text\n");
    // The path still holds the long line from before. Saving from the viewer writes none of its
    // text and leaves the file empty.
    SaveEditorFile(viewer_, path.c_str());
    EXPECT_EQ(ReadFileBytes(path), "");

    SaveEditorFile(mle, (dir_.path() / "no" / "such" / "dir.txt").c_str());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].title, "Cannot save");
}

TEST_F(TextOps, AppendingGoesToTheViewersEndAndToTheEditorsCursor) {
    LoadViewer("> quoted\n");
    AppendEditorText("and http://x.y/ more\n", viewer_);
    std::string text(Viewer()->text, Viewer()->textLength);
    // The length is given because the string has zeros inside: 5 code bytes plus 8 for "> quoted"
    // make 13. Searching backwards from position 0 tests for a prefix.
    EXPECT_EQ(text.rfind(std::string("\0\x15\x16\x80\0> quoted", 13), 0), 0u);
    EXPECT_NE(text.find(std::string("\0\x17\x18\x83\0http://x.y/", 16)), std::string::npos);

    HWND mle = MakeMle("ab");
    // An empty selection at 1 puts the cursor between a and b. Three inserted characters then
    // leave it at 1 + 3 = 4.
    WinSendMsg(mle, MLM_SETSEL, MPFROMLONG(1), MPFROMLONG(1));
    EXPECT_EQ(AppendEditorText("XYZ", mle), 1u);
    EXPECT_EQ(MleText(mle), "aXYZb");
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), 0)), 4);
    EXPECT_EQ(AppendEditorText("x", NULLHANDLE), 1u);
}

TEST_F(TextOps, ClearingEmptiesEitherKind) {
    HWND mle = MakeMle("some text");
    // The result tells whether there was something to delete: nonzero for a filled editor, 0 for
    // an empty one or a null handle.
    EXPECT_NE(LONGFROMMR(ClearEditor(mle)), 0);
    EXPECT_EQ(MleText(mle), "");
    EXPECT_EQ(LONGFROMMR(ClearEditor(mle)), 0) << "an empty editor";
    LoadViewer("text\n");
    ClearEditor(viewer_);
    EXPECT_EQ(Viewer()->textLength, 0u);
    EXPECT_EQ(LONGFROMMR(ClearEditor(NULLHANDLE)), 0);
}

TEST_F(TextOps, FindOpensTheDialogForAnEmptyTextAndRepeatsFromTheCursor) {
    LoadViewer("one Two three two\n");
    // A repeated search without a text still asks.
    AnswerFind("two", false);
    EXPECT_EQ(FindEditorText(client_, viewer_, TRUE), 1u);
    // No script left unanswered proves that the dialog really opened and used it up.
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);
    EXPECT_EQ(Viewer()->selAnchor, 4);
    FindEditorText(client_, viewer_, TRUE);
    // The anchor is a raw offset used on the plain text, which works because this text has no code
    // before the match. The second "two" starts at 14.
    EXPECT_EQ(ViewerPlain().substr(Viewer()->selAnchor, 3), "two");
    EXPECT_GT(Viewer()->selAnchor, 4);
    EXPECT_TRUE(Boxes().empty());
    // The search does not wrap: past the last match it reports failure instead of returning to
    // offset 4.
    FindEditorText(client_, viewer_, TRUE);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "The text specified in the Find: field was not found");
    EXPECT_EQ(Boxes()[0].title, "Quillet/2 Error");

    HWND mle = MakeMle("One one ONE");
    AnswerFind("ONE", true);
    FindEditorText(client_, mle, FALSE);
    // With case respected, "One" at 0 and "one" at 4 are passed over, and "ONE" covers 8 to 11.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MINSEL), 0)), 8);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MAXSEL), 0)), 11);
}

TEST_F(TextOps, PageKeysAreSentAsManyTimesAsAsked) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n";
    LoadViewer(text);
    EmlsSetCursor(viewer_, 0);
    SendPageDownKeys(viewer_, 3);
    LONG down3 = Viewer()->cursorLine;
    // The fixture's viewer is small, so the limit is a loose one that does not depend on the exact
    // number of lines in a page.
    EXPECT_GT(down3, 20);
    SendPageUpKeys(viewer_, 1);
    EXPECT_LT(Viewer()->cursorLine, down3);
    EXPECT_EQ(SendPageDownKeys(viewer_, 0), (MRESULT)0);
    EXPECT_EQ(SendPageDownKeys(NULLHANDLE, 2), (MRESULT)0);
}

TEST_F(TextOps, ARepliesViewSkipsTheQuotedBlockAtItsTop) {
    struct Case {
        const char *name;
        std::string text;
        const char *target;  // null: not scrolled
    } cases[] = {
        {"quote in the first lines", "Joe wrote:\n> one\n> two\n\nMy answer\n", "My answer"},
        {"four own lines first", "a\nb\nc\nd\ne\n> quote\nanswer\n", nullptr},
    };
    for (const Case &c : cases) {
        HWND mle = MakeMle(c.text);
        WinSendMsg(mle, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(0));
        ScrollPastQuotedText(mle, TRUE);
        LONG cursor = LONGFROMMR(WinSendMsg(mle, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), 0));
        // In the first case the lines before the answer take 11 + 6 + 6 + 1 characters, so the
        // cursor lands at 24. In the second, the lines a to e come before the quotation and the
        // cursor stays at 0.
        if (c.target) EXPECT_EQ(cursor, (LONG)c.text.find(c.target)) << c.name;
        else EXPECT_EQ(cursor, 0) << c.name;
        WinDestroyWindow(mle);

        LoadViewer(c.text);
        EmlsSetCursor(viewer_, 0);
        ScrollPastQuotedText(viewer_, TRUE);
        // The viewer's offset counts formatting codes too, so the text from the cursor onwards is
        // compared instead of the number.
        std::string plain(Viewer()->text + Viewer()->cursorOffset, Viewer()->textLength - Viewer()->cursorOffset);
        if (c.target) EXPECT_EQ(plain.rfind(c.target, 0), 0u) << c.name;
        else EXPECT_EQ(Viewer()->cursorOffset, 0) << c.name;
    }
}

}  // namespace
