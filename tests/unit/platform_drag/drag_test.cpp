// Direct manipulation: a drag from one window to another with the rendering conversation
// (DM_RENDER, DM_RENDERCOMPLETE, DM_ENDCONVERSATION), cancelling with Esc, string handles,
// rendering-mechanism checks, and files dropped from the desktop.
#include <pm/drg.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/ctlinput.h"
#include "support/tempdir.h"

using namespace ctlinput;

namespace {

// The window procedures are free functions and can't reach the fixture, so they report through
// these globals. The order of entries is itself the result: the first drag test compares the whole
// list, so an extra push in either procedure breaks it.
std::vector<std::string> g_events;
// g_renderTo is the file the target asks the source to write. g_received is the first line the
// target reads back from it.
std::string g_renderTo, g_received;
HWND g_target = 0;

// Takes at most 259 characters and the terminator, so a longer name comes back cut.
std::string Str(HSTR h) {
    char buf[260];
    DrgQueryStrName(h, sizeof buf, buf);
    return buf;
}

// The source: writes the dragged item's text into the file the target names.
MRESULT SourceProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    // mp1 points to a vector on the test's stack. The message is posted, so the vector must stay
    // alive until DrgDrag has dispatched it. It does, because the test calls DrgDrag in the same
    // scope.
    case WM_USER: {
        // Runs inside the drag loop: the user moves over the source, onto the target, and lets go.
        auto *path = (std::vector<std::pair<ULONG, POINTL>> *)mp1;
        for (auto &step : *path) WinInjectMouse(step.first, step.second.x, step.second.y, 0);
        return nullptr;
    }
    // The tests post this after WM_USER, so the mouse steps are injected before the Esc.
    case WM_USER + 1:
        WinInjectKey(KC_VIRTUALKEY | KC_CHAR, 0, 0x1b, VK_ESC);
        return nullptr;
    // Unlike the target, the source logs without merging repeats. The path of the first test
    // therefore moves over it just once, at x = 150. The reply is no drop, so letting go here
    // would drop nothing.
    case DM_DRAGOVER:
        g_events.push_back("source over");
        return MRFROM2SHORT(DOR_NODROP, DO_MOVE);
    case DM_DRAGLEAVE:
        g_events.push_back("source leave");
        return nullptr;
    // ulItemID carries a pointer to the text itself, put there by OneItem. The unnamed stream
    // closes at the end of its statement, so the file is complete before DM_RENDERCOMPLETE is
    // posted. The target still reads the transfer block when that message arrives and does its own
    // free there. The TRUE result tells the target's DM_DROP that the rendering was accepted.
    case DM_RENDER: {
        auto *x = (PDRAGTRANSFER)mp1;
        g_events.push_back("render " + Str(x->hstrSelectedRMF));
        std::ofstream(Str(x->hstrRenderToName)) << (const char *)x->pditem->ulItemID;
        DrgPostTransferMsg(x->hwndClient, DM_RENDERCOMPLETE, x, DMFL_RENDEROK, 0, FALSE);
        DrgFreeDragtransfer(x);
        return (MRESULT)TRUE;
    }
    case DM_ENDCONVERSATION:
        g_events.push_back(std::string("end ") + ((ULONGFROMMP(mp2) & DMFL_TARGETSUCCESSFUL) ? "ok" : "fail"));
        return nullptr;
    }
    (void)mp2;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT TargetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case DM_DRAGOVER: {
        auto *di = (PDRAGINFO)mp1;
        DrgAccessDraginfo(di);
        PDRAGITEM it = DrgQueryDragitemPtr(di, 0);
        // Repeated moves over the target are merged into one entry, so the log doesn't depend on
        // how many DM_DRAGOVER messages arrive. The moves to (400,100) and (410,110) leave a
        // single "target over".
        if (g_events.empty() || g_events.back() != "target over") g_events.push_back("target over");
        // Drop emphasis is drawn through the drag PS.
        HPS hps = DrgGetPS(hwnd);
        RECTL r;
        WinQueryWindowRect(hwnd, &r);
        WinDrawBorder(hps, &r, 2, 2, SYSCLR_HILITEBACKGROUND, 0, DB_STANDARD);
        DrgReleasePS(hps);
        // DRF_TEXT with DRM_OS2FILE is the second pair in the first test's list, so the item is
        // accepted although its first pair is one this target doesn't take.
        if (!DrgVerifyRMF(it, DRM_OS2FILE, DRF_TEXT)) return MRFROM2SHORT(DOR_NEVERDROP, 0);
        // The reply has to name a concrete operation: the default becomes a move, and an operation
        // already chosen is passed back unchanged.
        return MRFROM2SHORT(DOR_DROP, di->usOperation == DO_DEFAULT ? DO_MOVE : di->usOperation);
    }
    case DM_DRAGLEAVE:
        g_events.push_back("target leave");
        return nullptr;
    // Starts the conversation and returns before it has ended. The transfer block and its two
    // string handles therefore outlive this case and are released in DM_RENDERCOMPLETE.
    case DM_DROP: {
        auto *di = (PDRAGINFO)mp1;
        DrgAccessDraginfo(di);
        g_events.push_back("drop " + std::to_string(DrgQueryDragitemCount(di)));
        PDRAGITEM it = DrgQueryDragitemPtr(di, 0);
        PDRAGTRANSFER x = DrgAllocDragtransfer(1);
        x->hwndClient = hwnd;
        // This points into the drag block, which the target lets go of below but reads again in
        // DM_RENDERCOMPLETE. It stays valid because the test keeps its own reference until the log
        // has reached "end".
        x->pditem = it;
        x->hstrSelectedRMF = DrgAddStrHandle("<DRM_OS2FILE,DRF_TEXT>");
        x->hstrRenderToName = DrgAddStrHandle(g_renderTo.c_str());
        x->usOperation = DO_COPY;
        // The send returns the source's answer to DM_RENDER. A refusal would add an entry that the
        // expected list doesn't have, so the test would fail on it.
        if (!DrgSendTransferMsg(it->hwndItem, DM_RENDER, x, nullptr)) g_events.push_back("render refused");
        DrgFreeDraginfo(di);
        return nullptr;
    }
    case DM_RENDERCOMPLETE: {
        auto *x = (PDRAGTRANSFER)mp1;
        std::ifstream f(Str(x->hstrRenderToName));
        std::getline(f, g_received);
        g_events.push_back((ULONGFROMMP(mp2) & DMFL_RENDEROK) ? "complete ok" : "complete fail");
        // Sent, not posted, so the source logs "end ok" before this call returns, and after
        // "complete ok". The transfer block must still be alive here, since its item names the
        // window and the item id.
        WinSendMsg(x->pditem->hwndItem, DM_ENDCONVERSATION, (MPARAM)x->pditem->ulItemID, MPFROMLONG(DMFL_TARGETSUCCESSFUL));
        DrgDeleteStrHandle(x->hstrSelectedRMF);
        DrgDeleteStrHandle(x->hstrRenderToName);
        DrgFreeDragtransfer(x);
        return nullptr;
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Source and target are 200 pels wide with a gap between them: the source covers x from 0 to 199
// and the target from 300 to 499. A path can thus leave one window before it enters the other.
class Drag : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        g_events.clear();
        g_received.clear();
        g_renderTo = (tmp_.path() / "dropped.txt").string();
        WinRegisterClass(hab_, "DragSource", SourceProc, 0, 0);
        WinRegisterClass(hab_, "DragTarget", TargetProc, 0, 0);
        source_ = WinCreateWindow(HWND_DESKTOP, "DragSource", "", WS_VISIBLE, 0, 0, 200, 200, 0, HWND_TOP, 1,
                                  nullptr, nullptr);
        target_ = WinCreateWindow(HWND_DESKTOP, "DragTarget", "", WS_VISIBLE, 300, 0, 200, 200, 0, HWND_TOP, 2,
                                  nullptr, nullptr);
        g_target = target_;
    }
    void TearDown() override {
        WinDestroyWindow(source_);
        WinDestroyWindow(target_);
        ControlTest::TearDown();
    }
    // The text pointer is stored as the item id without copying the text, so the text must live
    // until the source has rendered it. The caller owns the block and its string handles, and
    // deletes the handles first, while the block can still be read to find them.
    PDRAGINFO OneItem(const char *text, const char *rmf) {
        PDRAGINFO di = DrgAllocDraginfo(1);
        DRAGITEM it{};
        it.hwndItem = source_;
        it.ulItemID = (ULONG_PTR)text;
        it.hstrType = DrgAddStrHandle(DRT_TEXT);
        it.hstrRMF = DrgAddStrHandle(rmf);
        it.hstrContainerName = DrgAddStrHandle("");
        it.hstrSourceName = DrgAddStrHandle("article");
        it.hstrTargetName = DrgAddStrHandle("article.txt");
        it.fsControl = DC_GROUP;
        it.fsSupportedOps = DO_COPYABLE | DO_MOVEABLE;
        DrgSetDragitem(di, &it, sizeof it, 0);
        return di;
    }
    ScopedTempDir tmp_;
    HWND source_ = 0, target_ = 0;
};

}  // namespace

TEST_F(Drag, DropOnAnotherWindowRunsTheRenderingConversation) {
    Watchdog dog(20, "drag and drop");
    const char *text = "Re: the new driver";
    PDRAGINFO di = OneItem(text, "<DRM_QL2TREE,DRF_1>,<DRM_OS2FILE,DRF_TEXT>");
    WinSetPointerPos(HWND_DESKTOP, 100, 100);
    // x = 150 is over the source, 250 is in the gap and gives "source leave", 400 and 410 are over
    // the target. Letting go of button 2 is what ends a drag started with VK_ENDDRAG.
    std::vector<std::pair<ULONG, POINTL>> path = {{WM_MOUSEMOVE, {150, 100}}, {WM_MOUSEMOVE, {250, 100}},
                                                   {WM_MOUSEMOVE, {400, 100}}, {WM_MOUSEMOVE, {410, 110}},
                                                   {WM_BUTTON2UP, {410, 110}}};
    WinPostMsg(source_, WM_USER, &path, nullptr);
    DRAGIMAGE img{sizeof(DRAGIMAGE), 0, WinQuerySysPointer(HWND_DESKTOP, SPTR_FILE, FALSE), {0, 0}, DRG_ICON, 0, 0};
    EXPECT_FALSE(DrgQueryDragStatus());
    HWND dropped = DrgDrag(source_, di, &img, 1, VK_ENDDRAG, nullptr);
    EXPECT_FALSE(DrgQueryDragStatus());
    EXPECT_EQ(dropped, target_);
    EXPECT_EQ(di->hwndSource, source_);
    EXPECT_EQ(di->xDrop, 410);
    // DrgDrag returns once the drop is delivered, but DM_RENDERCOMPLETE was only posted. Messages
    // must be pumped until the last entry begins with "end", or the list would be compared half
    // filled.
    PumpUntil([] { return g_events.size() >= 1 && g_events.back().rfind("end", 0) == 0; });
    EXPECT_EQ(g_events, (std::vector<std::string>{"source over", "source leave", "target over", "drop 1",
                                                  "render <DRM_OS2FILE,DRF_TEXT>", "complete ok", "end ok"}));
    EXPECT_EQ(g_received, text);
    DrgDeleteDraginfoStrHandles(di);
    EXPECT_TRUE(DrgFreeDraginfo(di));
    // The pointer and the keyboard are free again.
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
}

TEST_F(Drag, EscapeCancelsAndNothingIsDropped) {
    Watchdog dog(20, "drag cancelled");
    PDRAGINFO di = OneItem("x", "<DRM_OS2FILE,DRF_TEXT>");
    WinSetPointerPos(HWND_DESKTOP, 100, 100);
    std::vector<std::pair<ULONG, POINTL>> path = {{WM_MOUSEMOVE, {400, 100}}};
    WinPostMsg(source_, WM_USER, &path, nullptr);
    WinPostMsg(source_, WM_USER + 1, nullptr, nullptr);
    // The drag needs no image. Zero as the result means that no window took the drop.
    EXPECT_EQ(DrgDrag(source_, di, nullptr, 0, VK_BUTTON1, nullptr), 0u);
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events.back(), "target leave");
    // A release of another button than the terminating one does not drop either.
    g_events.clear();
    // The first drag has returned, so its vector can be reused. This drag ends on button 1, so the
    // button 2 release must be ignored, and the Esc that follows gets DrgDrag out of its loop.
    path = {{WM_MOUSEMOVE, {400, 100}}, {WM_BUTTON2UP, {400, 100}}};
    WinPostMsg(source_, WM_USER, &path, nullptr);
    WinPostMsg(source_, WM_USER + 1, nullptr, nullptr);
    EXPECT_EQ(DrgDrag(source_, di, nullptr, 0, VK_BUTTON1, nullptr), 0u);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), std::string("drop 1")), 0);
    DrgDeleteDraginfoStrHandles(di);
    // The target accessed the block and the source let go of it: both references go.
    EXPECT_TRUE(DrgFreeDraginfo(di));
    EXPECT_TRUE(DrgFreeDraginfo(di));
    EXPECT_FALSE(DrgFreeDraginfo(di));
    // A freed block is a stale pointer: refused, never used.
    EXPECT_EQ(DrgDrag(source_, di, nullptr, 0, VK_BUTTON1, nullptr), 0u);
    EXPECT_EQ(DrgQueryDragitemPtr(di, 0), nullptr);
}

TEST(DragStrings, EqualStringsShareACountedHandle) {
    HSTR a = DrgAddStrHandle("Plain Text");
    HSTR b = DrgAddStrHandle("Plain Text");
    EXPECT_EQ(a, b);
    EXPECT_EQ(DrgQueryStrNameLen(a), 10u);
    char small[6];
    // A buffer of 6 takes 5 characters and the terminator. The returned length is what was copied,
    // not the full 10.
    EXPECT_EQ(DrgQueryStrName(a, sizeof small, small), 5u);
    EXPECT_STREQ(small, "Plain");
    EXPECT_TRUE(DrgDeleteStrHandle(a));
    EXPECT_EQ(DrgQueryStrNameLen(b), 10u);  // still used once
    EXPECT_TRUE(DrgDeleteStrHandle(b));
    EXPECT_FALSE(DrgDeleteStrHandle(b));
    EXPECT_EQ(DrgQueryStrName(b, sizeof small, small), 0u);
}

TEST(DragStrings, RenderingMechanismsAndTypesAreCheckedInEveryForm) {
    DRAGITEM it{};
    it.hstrType = DrgAddStrHandle("Bitmap,TbMenu item,Plain Text,Unknown");
    // The second part is a cross product: it stands for <DRM_TBMITEM,DRF_UNKNOWN> and
    // <DRM_DISCARD,DRF_UNKNOWN>. DRM_TBMITEM with DRF_TEXT is thus refused below, although both
    // names occur in the string. A null format asks for the mechanism alone.
    it.hstrRMF = DrgAddStrHandle("<DRM_OS2FILE, DRF_TEXT>,(DRM_TBMITEM, DRM_DISCARD)X(DRF_UNKNOWN)");
    EXPECT_TRUE(DrgVerifyRMF(&it, "DRM_OS2FILE", "DRF_TEXT"));
    EXPECT_TRUE(DrgVerifyRMF(&it, "DRM_DISCARD", "DRF_UNKNOWN"));
    EXPECT_TRUE(DrgVerifyRMF(&it, "DRM_TBMITEM", nullptr));
    EXPECT_FALSE(DrgVerifyRMF(&it, "DRM_TBMITEM", "DRF_TEXT"));
    EXPECT_FALSE(DrgVerifyRMF(&it, "DRM_QL2TREE", nullptr));
    // The native pair is the first in the list, so a later pair fails here even though
    // DrgVerifyRMF would find it. The true type below follows the same rule.
    EXPECT_TRUE(DrgVerifyNativeRMF(&it, "<DRM_OS2FILE,DRF_TEXT>"));
    EXPECT_FALSE(DrgVerifyNativeRMF(&it, "<DRM_TBMITEM,DRF_UNKNOWN>"));
    EXPECT_TRUE(DrgVerifyType(&it, "Bitmap"));
    EXPECT_TRUE(DrgVerifyType(&it, "Unknown"));
    // Names are compared whole, so the beginning of a listed type is no match.
    EXPECT_FALSE(DrgVerifyType(&it, "Bit"));
    EXPECT_TRUE(DrgVerifyTrueType(&it, "Bitmap"));
    EXPECT_FALSE(DrgVerifyTrueType(&it, "Unknown"));
    EXPECT_FALSE(DrgVerifyRMF(nullptr, nullptr, nullptr));
    DrgDeleteStrHandle(it.hstrType);
    DrgDeleteStrHandle(it.hstrRMF);
}

namespace {
// The fixture's SetUp doesn't clear this list, so a test clears it before it drops files.
std::vector<std::string> g_files;
MRESULT FileTargetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == DM_DRAGOVER) {
        PDRAGITEM it = DrgQueryDragitemPtr((PDRAGINFO)mp1, 0);
        return MRFROM2SHORT(DrgVerifyRMF(it, DRM_OS2FILE, nullptr) ? DOR_DROP : DOR_NEVERDROP, DO_COPY);
    }
    if (msg == DM_DROP) {
        auto *di = (PDRAGINFO)mp1;
        for (ULONG i = 0; i < DrgQueryDragitemCount(di); ++i) {
            PDRAGITEM it = DrgQueryDragitemPtr(di, i);
            // The two names are joined with no separator, so the container name must arrive with
            // its slash at the end. The test gives one directory without a slash and one with it,
            // and expects exactly one slash in both results.
            g_files.push_back(Str(it->hstrContainerName) + Str(it->hstrSourceName));
        }
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
}  // namespace

TEST_F(Drag, FilesFromTheDesktopArriveAsOs2FileItems) {
    WinRegisterClass(hab_, "FileTarget", FileTargetProc, 0, 0);
    HWND w = WinCreateWindow(HWND_DESKTOP, "FileTarget", "", WS_VISIBLE, 600, 300, 100, 100, 0, HWND_TOP, 3,
                             nullptr, nullptr);
    g_files.clear();
    PCSZ dirs[] = {"/home/sam/docs", "/tmp/"};
    PCSZ names[] = {"report.txt", "notes.txt"};
    // The window covers 600 to 699 across and 300 to 399 up, so the point is at its middle.
    EXPECT_EQ(PmDropFiles(650, 350, 2, dirs, names), w);
    EXPECT_EQ(g_files, (std::vector<std::string>{"/home/sam/docs/report.txt", "/tmp/notes.txt"}));
    // Nobody under the point: nothing happens.
    EXPECT_EQ(PmDropFiles(5000, 5000, 2, dirs, names), 0u);
    WinDestroyWindow(w);
}

namespace {
MRESULT SeeThroughTargetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Claims to be transparent at every point but handles drags as the plain file target does, so
    // only the search for the window under the point differs.
    if (msg == WM_HITTEST) return (MRESULT)(intptr_t)HT_TRANSPARENT;
    return FileTargetProc(hwnd, msg, mp1, mp2);
}
}  // namespace

// A group box drawn around a drop target (created after it, so above it) lets the drop through,
// as it lets a click through: the files reach the target, not the box.
TEST_F(Drag, FilesDroppedThroughAGroupBoxReachTheTargetBelowIt) {
    WinRegisterClass(hab_, "FileTarget", FileTargetProc, 0, 0);
    HWND frame = WinCreateWindow(HWND_DESKTOP, WC_STATIC, "", WS_VISIBLE | SS_TEXT, 600, 300, 200, 200, 0, HWND_TOP,
                                 4, nullptr, nullptr);
    HWND target = WinCreateWindow(frame, "FileTarget", "", WS_VISIBLE, 20, 20, 160, 140, frame, HWND_TOP, 5,
                                  nullptr, nullptr);
    HWND box = WinCreateWindow(frame, WC_STATIC, "Attachments", WS_VISIBLE | SS_GROUPBOX, 10, 10, 180, 170, frame,
                               HWND_TOP, 6, nullptr, nullptr);
    ASSERT_NE(box, 0u);
    g_files.clear();
    PCSZ dirs[] = {"/tmp"};
    PCSZ names[] = {"notes.txt"};
    // In desktop coordinates the target covers 620 to 779 by 320 to 459 and the box 610 to 789 by
    // 310 to 479. The point (700,400) is therefore inside both.
    EXPECT_EQ(PmDropFiles(700, 400, 1, dirs, names), target);
    EXPECT_EQ(g_files, (std::vector<std::string>{"/tmp/notes.txt"}));
    // A see-through window with nothing below it keeps the drop (a sample a colour is dropped on).
    WinRegisterClass(hab_, "SeeThroughTarget", SeeThroughTargetProc, 0, 0);
    // At 785 to 794 by 485 to 494 it lies above the upper edge of the box and outside the target,
    // so neither sibling can take the drop at (790,490).
    HWND sample = WinCreateWindow(frame, "SeeThroughTarget", "", WS_VISIBLE, 185, 185, 10, 10, frame, HWND_TOP, 7,
                                  nullptr, nullptr);
    g_files.clear();
    EXPECT_EQ(PmDropFiles(790, 490, 1, dirs, names), sample);
    EXPECT_EQ(g_files.size(), 1u);
    // The target, the box and the sample are children of the frame and go with it.
    WinDestroyWindow(frame);
}
