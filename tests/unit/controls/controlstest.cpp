// The controls tests' fixture.
#include "controlstest.h"

#include "controls/statpanel.h"
#include "dynalloc/dynalloc.h"
#include "emls/emls.h"
#include "msgbox/msgbox.h"
#include "profile/settings.h"
#include "support/pictures.h"
#include "treeview/treeview.h"

namespace controlstest {

namespace {

// Builds the window environment a controls test runs in and takes it down again. A gtest
// environment prepares the dynamic allocation pool once, before the first test; after that SetUp
// makes a message queue, starts the control modules, and creates a frame whose client holds the
// viewer. Message boxes go to a hook that records them in the list behind Boxes(), which tests
// read afterwards. The helpers move text in and out of the edit controls through an import/export
// buffer, and TearDown destroys the windows before the modules and the queue they depend on.
class PoolEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { InitDynAlloc(); }
};
::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

}  // namespace

// A function-local static, because the box hook is a lambda without captures and can reach no
// fixture member. The list therefore outlives a single test.
std::vector<Box> &Boxes() {
    static std::vector<Box> boxes;
    return boxes;
}

void ControlsTest::SetUp() {
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    // A failed assertion leaves SetUp here, yet gtest still runs TearDown, which is why TearDown
    // tests frame_ before destroying it.
    ASSERT_NE(hmq_, 0u);
    InitializeTreeView(hab_);
    InitControls(hab_);
    InitEMLS(hab_);
    BuildDefaultGlobalSettings(&Globals);
    // Boxes recorded by an earlier test would otherwise be counted in this one.
    Boxes().clear();
    SetBoxHook([](PCSZ text, PCSZ title, ULONG) -> ULONG {
        Boxes().push_back(Box{text ? text : "", title ? title : ""});
        return MBID_OK;
    });
    WinRegisterClass(hab_, "ControlsOwner", OwnerProc, CS_SIZEREDRAW, 4);
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
    frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "ControlsOwner", "Controls", 0, 0, 1, &client_);
    ASSERT_NE(frame_, 0u);
    WinSetWindowPos(frame_, HWND_TOP, 20, 20, 420, 300, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
    viewer_ = WinCreateWindow(client_, EMLS_CLASS, "", WS_VISIBLE, 0, 0, 360, 200, client_, HWND_TOP, 10, nullptr,
                              nullptr);
    Pump();
}

void ControlsTest::TearDown() {
    SetBoxHook(nullptr);
    WinScriptReset();
    if (frame_) WinDestroyWindow(frame_);
    DeInitControls();
    DeInitTreeView();
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
}

// Returns as soon as the queue is empty and does not wait, so a message posted later by another
// thread needs another call.
void ControlsTest::Pump() {
    QMSG q;
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab_, &q);
}

HWND ControlsTest::MakeMle(const std::string &text) {
    HWND mle = WinCreateWindow(client_, WC_MLE, "", WS_VISIBLE | MLS_BORDER | MLS_VSCROLL, 0, 0, 300, 150, client_,
                               HWND_TOP, 20, nullptr, nullptr);
    // A limit of -1 means no limit; with the default one a long import would be cut short.
    WinSendMsg(mle, MLM_SETTEXTLIMIT, MPFROMLONG(-1), 0);
    std::string copy = text;
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(copy.data()), MPFROMLONG((LONG)copy.size()));
    // Without translation the line feeds go in as they are, byte for byte; the CR LF format is set
    // again after the import.
    WinSendMsg(mle, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS), 0);
    IPT ipt = 0;
    WinSendMsg(mle, MLM_IMPORT, MPFROMP(&ipt), MPFROMLONG((LONG)copy.size()));
    WinSendMsg(mle, MLM_FORMAT, MPFROMSHORT(MLFIE_CFTEXT), 0);
    return mle;
}

std::string ControlsTest::MleText(HWND mle) {
    LONG n = LONGFROMMR(WinSendMsg(mle, MLM_QUERYTEXTLENGTH, 0, 0));
    std::string out((size_t)n, '\0');
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(out.data()), MPFROMLONG(n));
    WinSendMsg(mle, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS), 0);
    IPT ipt = 0;
    ULONG count = (ULONG)n;
    LONG got = LONGFROMMR(WinSendMsg(mle, MLM_EXPORT, MPFROMP(&ipt), MPFROMP(&count)));
    WinSendMsg(mle, MLM_FORMAT, MPFROMSHORT(MLFIE_CFTEXT), 0);
    // Trims to the count really exported. A negative result gives an empty string, where the bare
    // cast to size_t would ask for a huge one.
    out.resize((size_t)(got > 0 ? got : 0));
    return out;
}

void ControlsTest::LoadViewer(const std::string &text) {
    WinSendMsg(viewer_, EMLSM_CLEAR, 0, 0);
    ULONG offset = 0;
    // The viewer gets no buffer size here, unlike the edit control in MakeMle; the length travels
    // with MLM_IMPORT.
    WinSendMsg(viewer_, MLM_SETIMPORTEXPORT, MPFROMP(text.data()), 0);
    WinSendMsg(viewer_, MLM_IMPORT, MPFROMP(&offset), MPFROMLONG((LONG)text.size()));
    WinSendMsg(viewer_, EMLSM_FORMAT, 0, 0);
}

::testing::AssertionResult MatchesReference(HWND hwnd, const std::string &name, double maxShare) {
    return MatchesReferenceWindow(hwnd, name, maxShare);
}

}  // namespace controlstest
