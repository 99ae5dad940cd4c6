// The tree's own vertical scroll bar used as a user uses it: clicks on its arrows and on its page
// areas, delivered as pointer input to the real scroll bar, scroll the rows and bring the
// bar's position along.
#include "support/treetest.h"

using namespace treetest;

namespace {

class TreeScrollBar : public TreeTest {
  protected:
    // A click of the left button at a point of a window, as pointer input.
    void ClickAt(HWND hwnd, LONG x, LONG y) {
        POINTL p{x, y};
        WinMapWindowPoints(hwnd, HWND_DESKTOP, &p, 1);
        WinInjectMouse(WM_MOUSEMOVE, p.x, p.y, 0);
        WinInjectMouse(WM_BUTTON1DOWN, p.x, p.y, 0);
        WinInjectMouse(WM_BUTTON1UP, p.x, p.y, 0);
        Pump();
    }
};

TEST_F(TreeScrollBar, ArrowsAndPageAreasScrollTheRows) {
    HWND tree = CreateTree(TREE_HEAP, 16, WS_VISIBLE, 10, 30, 360, 200);
    SetColumns(tree, RowColumns());
    for (int i = 0; i < 60; ++i) Add(tree, ("r" + std::to_string(i)).c_str(), i);
    RecountTreeRows(tree, 0);
    Pump();
    TreeInfo *info = Info(tree);
    HWND bar = info->hwndVScroll;
    ASSERT_NE(bar, 0u);
    RECTL r;
    WinQueryWindowRect(bar, &r);
    LONG mid = r.xRight / 2, arrow = r.xRight;  // the arrows are as long as the bar is wide
    LONG page = info->cy / info->rowHeight;
    ASSERT_GT(60, page + 2);

    struct Step {
        const char *what;
        LONG y;
        LONG top;  // the top row afterwards
    } steps[] = {
        {"down arrow", 2, 1},
        {"down arrow again", 2, 2},
        {"page area below the thumb", arrow + 2, 2 + page},
        {"page area above the thumb", r.yTop - arrow - 3, 2},
        {"up arrow", r.yTop - 3, 1},
        {"up arrow again", r.yTop - 3, 0},
        {"up arrow at the top", r.yTop - 3, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        ClickAt(bar, mid, s.y);
        EXPECT_EQ((LONG)info->topRow, s.top);
        EXPECT_EQ(NameOf(info->top), "r" + std::to_string(s.top));
        EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, SBM_QUERYPOS, nullptr, nullptr)), s.top);
    }
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
}

}  // namespace
