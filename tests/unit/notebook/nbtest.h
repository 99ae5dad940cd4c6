// The settings notebook tests' fixture: a fresh store in a temporary working directory (boxes
// recorded), a message queue for the windows, default settings, and the notebook run modally with
// the scripted user doing a test's actions on its pages before pressing a button.
#ifndef TESTS_UNIT_NOTEBOOK_NBTEST_H
#define TESTS_UNIT_NOTEBOOK_NBTEST_H

#include "support/storefixture.h"
#include "support/winfixture.h"

#include <pm/dlg.h>
#include <pm/notebook.h>
#include <pm/win.h>

#include <functional>
#include <map>
#include <sys/stat.h>

#include "dblock/filters.h"
#include "notebook/notebook.h"
#include "notebook/pagekit.h"
#include "profile/settings.h"

// The program notebook turned to the page whose window this is.
inline void TurnTo(HWND dlg, HWND page) {
    HWND book = WinWindowFromID(dlg, DID_NOTEBOOK);
    ULONG id = LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, 0, MPFROM2SHORT(BKA_FIRST, 0)));
    while (id && (HWND)(ULONG_PTR)WinSendMsg(book, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(id), 0) != page)
        id = LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPFROMLONG(id), MPFROM2SHORT(BKA_NEXT, 0)));
    ASSERT_NE(id, 0u);
    WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(id), 0);
}

class NotebookTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        WinScriptReset();
        RestoreProgramSettings();  // no file yet: the defaults, ready to be saved
        BuildDefaultGlobalSettings(&Globals);
        BuildDefaultServers(Servers);
        // Zero-filled text fields, as the pages store them.
        SetField(Globals.articlesDir, "ARTICLES");
        SetField(Globals.headersDir, "HEADERS");
        SetField(Globals.postQueueDir, "POSTQ");
        // As every store of the confirmations page leaves them: 0 above bytes A and B (the
        // defaults' FF FF there do not outlive the first store).
        Globals.confirmations[2] = Globals.confirmations[3] = 0;
    }
    void TearDown() override {
        WinScriptReset();
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        StoreTest::TearDown();
    }

    // Runs the program notebook; `act` runs on the open notebook, then `button` is pressed
    // (DID_OK, DID_APPLY then DID_CANCEL, or DID_CANCEL). The dialog's result.
    ULONG RunNotebook(std::function<void(HWND)> act, ULONG button) {
        struct Ctx {
            std::function<void(HWND)> act;
            ULONG button;
        } ctx{std::move(act), button};
        WinScriptDialog(DLG_SETTINGSNOTEBOOK, nullptr, 0, nullptr,
                        [](HWND dlg, PVOID p) {
                            Ctx *c = (Ctx *)p;
                            if (c->act) c->act(dlg);
                            if (c->button == DID_APPLY) {
                                WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_APPLY), 0);
                                WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), 0);
                            } else {
                                WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(c->button), 0);
                            }
                        },
                        &ctx, 1);
        Watchdog dog(60, "settings notebook");
        return OpenSettingsNotebook(HWND_DESKTOP);
    }

    // The page window of the program notebook's row with that dialog id.
    static HWND Page(ULONG dialog) {
        for (auto &row : ProgramPageTable)
            if (row.dialog == dialog) return row.page;
        return 0;
    }
    static void Check(HWND page, USHORT id, int on) { WinSendDlgItemMsg(page, id, BM_SETCHECK, MPFROMSHORT(on), 0); }
    static void Spin(HWND page, USHORT id, LONG v) { WinSendDlgItemMsg(page, id, SPBM_SETCURRENTVALUE, MPFROMLONG(v), 0); }
    static void Click(HWND page, USHORT id) {
        WinSendMsg(page, WM_CONTROL, MPFROM2SHORT(id, BN_CLICKED), (MPARAM)(ULONG_PTR)WinWindowFromID(page, id));
    }
    static void Command(HWND page, USHORT id) { WinSendMsg(page, WM_COMMAND, MPFROMSHORT(id), 0); }
    static void SelectItem(HWND page, USHORT id, LONG index) {
        WinSendDlgItemMsg(page, id, LM_SELECTITEM, MPFROMLONG(index), MPFROMLONG(TRUE));
    }

    static std::vector<unsigned char> GlobalBytes() {
        const unsigned char *p = (const unsigned char *)&Globals;
        return std::vector<unsigned char>(p, p + sizeof Globals);
    }
    // The offsets at which two records differ.
    static std::vector<size_t> Differences(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
        std::vector<size_t> out;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i]) out.push_back(i);
        return out;
    }
    static bool FileExists(const char *path) {
        struct stat st;
        return stat(path, &st) == 0;
    }

    template <size_t N> static void SetField(CHAR (&field)[N], const char *text) {
        std::memset(field, 0, N);
        std::strncpy(field, text, N - 1);
    }

    void PumpPending() {
        QMSG q;
        while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab_, &q);
    }

    HAB hab_ = 0;
    HMQ hmq_ = 0;
};

#endif
