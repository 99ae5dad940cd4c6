// Message boxes: texts from the string table, exact titles and styles.
#include <gtest/gtest.h>
#include <pm/win.h>

#include <string>
#include <vector>

#include "msgbox/msgbox.h"
#include "resid.h"
#include "support/winfixture.h"

namespace {

// Sends messages through each message box function and compares what reaches the box hook. The
// hook copies text, title and style into a list in call order, so index 0 belongs to the first
// call. A test must call Record before raising a box, since the set-up only empties the list.
struct Box {
    std::string text, title;
    ULONG style;
};
std::vector<Box> g_boxes;

class Boxes : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        g_boxes.clear();
    }
    void TearDown() override {
        SetBoxHook(nullptr);
        WinScriptReset();
        WinTest::TearDown();
    }
    void Record() {
        SetBoxHook([](PCSZ text, PCSZ title, ULONG style) -> ULONG {
            g_boxes.push_back({text, title, style});
            // An answer that an OK-only box has no button for, so getting it back from ReportError
            // shows that the hook's result is passed through unchanged.
            return MBID_NO;
        });
    }
};

TEST_F(Boxes, TableMessagesKeepTheirTextsAndTitles) {
    Record();
    EXPECT_EQ(QueryResponse(HWND_DESKTOP, "Load saved processes?", STR_LOAD_TASKS), (ULONG)MBID_NO);
    EXPECT_EQ(ReportError(HWND_DESKTOP, "Error", STR_INVALID_FOR_GROUP), (ULONG)MBID_NO);
    MessageBox(HWND_DESKTOP, "plain", MB_OK);
    // The arguments are formatted printf-style, giving "Error 7 in x.cpp", and the title comes
    // from the function itself.
    ShowErrorBox("Error %d in %s", 7, "x.cpp");
    ASSERT_EQ(g_boxes.size(), 4u);
    EXPECT_EQ(g_boxes[0].text, "There were queued tasks since you last ran Quillet/2. Do you wish to load them?");
    EXPECT_EQ(g_boxes[0].title, "Load saved processes?");
    EXPECT_EQ(g_boxes[0].style, (ULONG)(MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE));
    EXPECT_EQ(g_boxes[1].text, "This is an invalid operation for this group");
    EXPECT_EQ(g_boxes[1].style, (ULONG)(MB_OK | MB_WARNING | MB_MOVEABLE));
    EXPECT_EQ(g_boxes[2].title, "quillet Message");
    EXPECT_EQ(g_boxes[3].text, "Error 7 in x.cpp");
    EXPECT_EQ(g_boxes[3].title, "Quillet Error");
}
} // namespace
