// The viewer tests' fixture.
#include "emlstest.h"

#include <cstring>

#include "dynalloc/dynalloc.h"
#include "profile/settings.h"
#include "support/pictures.h"

namespace emlstest {

namespace {

// Builds a real window tree for each viewer test and feeds the viewer by messages. The memory pool
// is set up once for the whole program, through a global environment that gtest runs before the
// first test and then deletes. SetUp goes from queue to frame to viewer, and TearDown goes back
// the other way. Load fills the viewer and formats the text; PointOf then reads the resulting runs
// and lines, so it needs a loaded text.
class PoolEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { InitDynAlloc(); }
};
::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

}  // namespace

// Esc(1, 2, 3) gives the bytes 0 1 2 3 0. The zeros are part of the string, so it must be joined
// as a std::string and not as a C string.
std::string Esc(int fore, int back, int style) {
    std::string e(5, '\0');
    e[1] = (char)fore;
    e[2] = (char)back;
    e[3] = (char)style;
    return e;
}

void EmlsTest::SetUp() {
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_NE(hmq_, 0u);
    InitEMLS(hab_);
    // Globals outlives a test, so the defaults are built into it again each time.
    BuildDefaultGlobalSettings(&Globals);
    WinRegisterClass(hab_, "EmlsOwner", OwnerProc, CS_SIZEREDRAW, 4);
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
    frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "EmlsOwner", "Article", 0, 0, 1, &client_);
    ASSERT_NE(frame_, 0u);
    WinSetWindowPos(frame_, HWND_TOP, 20, 20, 420, 300, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    CreateViewer();
}

void EmlsTest::TearDown() {
    // Destroying the frame takes the client and the viewer with it. The handle is 0 if SetUp
    // stopped early.
    if (frame_) WinDestroyWindow(frame_);
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
}

HWND EmlsTest::CreateViewer(LONG cx, LONG cy) {
    // A test has one viewer at a time; pointers from Info() taken before this call are dead
    // afterwards.
    if (viewer_) WinDestroyWindow(viewer_);
    viewer_ = WinCreateWindow(client_, EMLS_CLASS, "", WS_VISIBLE, 0, 0, cx, cy, client_, HWND_TOP, 10, nullptr,
                              nullptr);
    Pump();
    return viewer_;
}

void EmlsTest::Load(const std::string &text, bool quotedStrings) {
    WinSendMsg(viewer_, EMLSM_CLEAR, 0, 0);
    WinSendMsg(viewer_, EMLSM_SETQUOTEDSTRINGS, MPFROMSHORT(quotedStrings ? 1 : 0), 0);
    // The import position is shared by all blocks: 40000 bytes go in as 32767 and then 7233.
    ULONG offset = 0;
    for (size_t at = 0; at < text.size(); at += 32767) {
        size_t n = std::min<size_t>(32767, text.size() - at);
        WinSendMsg(viewer_, MLM_SETIMPORTEXPORT, MPFROMP(text.data() + at), MPFROMLONG((LONG)n));
        WinSendMsg(viewer_, MLM_IMPORT, MPFROMP(&offset), MPFROMLONG((LONG)n));
    }
    WinSendMsg(viewer_, EMLSM_FORMAT, 0, 0);
}

void EmlsTest::Pump() {
    QMSG q;
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab_, &q);
}

void EmlsTest::Key(USHORT vk, USHORT kc, USHORT ch) {
    // Key(VK_LEFT, KC_SHIFT) sets KC_SHIFT and KC_VIRTUALKEY; Key(0, KC_CTRL, '/') sets KC_CTRL
    // and KC_CHAR.
    USHORT fs = (USHORT)(kc | (vk ? KC_VIRTUALKEY : 0) | (ch ? KC_CHAR : 0));
    WinSendMsg(viewer_, WM_CHAR, MPFROMSH2CH(fs, 1, 0), MPFROM2SHORT(ch, vk));
}

POINTL EmlsTest::PointOf(LONG offset) {
    EmlsInfo *info = Info();
    LONG line = EmlsLineOfOffset(info, offset);
    RECTL text;
    EmlsTextArea(viewer_, &text);
    LONG x = text.xLeft;
    for (LONG r = EmlsLineFirstRun(info, line); r < EmlsLineEndRun(info, line); ++r) {
        for (LONG i = (LONG)info->runs[r].offset; i < (LONG)info->runs[r].offset + info->runs[r].length; ++i) {
            unsigned char c = (unsigned char)info->text[i];
            if (c == 0) {
                // Together with the loop's own step this passes the five bytes of an escape, which
                // take no width.
                i += 4;
                continue;
            }
            LONG w = c == '\n' ? 0 : info->charWidths[c];
            // Window y grows upwards, so lower lines subtract: with yTop 200, height 16 and two
            // lines below the top line, y is 200 - 32 - 8 = 160.
            if (i == offset) return POINTL{x + w / 2, text.yTop - (line - info->topLine) * info->lineHeight - info->lineHeight / 2};
            x += w;
        }
    }
    // An offset that no run shows, such as one inside an escape, gets the end of its line.
    return POINTL{x, text.yTop - (line - info->topLine) * info->lineHeight - info->lineHeight / 2};
}

::testing::AssertionResult MatchesReference(HWND hwnd, const std::string &name, double maxShare) {
    return MatchesReferenceWindow(hwnd, name, maxShare);
}

}  // namespace emlstest
