// The General page's bitmap dialogs driven by the scripted user: "Built-in bitmaps" (filled by
// its thread from the owner's list), "~Load file..." with a file that is not a bitmap and one
// that is, and "Create a bitmap" handing a new file to a fake editor; pictures of both dialogs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <pm/res.h>
#include <pm/stddlg.h>

#include "support/pictures.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include "support/winfixture.h"
#include "tbmenus/tbint.h"
#include "tbmenus/tbthreads.h"

namespace {

std::vector<ULONG> g_offered;  // the bitmap ids the owner offers
// Points at the fixture's notes_ from SetUp to TearDown and is null outside that span, so
// OwnerProc has to test it before it records anything.
std::vector<std::pair<USHORT, USHORT>> *g_notes = nullptr;

// Notes each WM_CONTROL as a pair of notification code and low 16 bits of mp2. The second half is
// an item id only for codes that carry one; where mp2 is a pointer or a window it is a cut-off
// value of no use. A request for the action list is answered at once with TBMM_ENDACTIONLIST, so
// the owner adds no actions.
MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CONTROL) {
        USHORT code = SHORT2FROMMP(mp1);
        if (g_notes) g_notes->push_back({code, (USHORT)LONGFROMMP(mp2)});
        if (code == TBMN_GETACTIONLIST) WinSendMsg((HWND)(ULONG_PTR)mp2, TBMM_ENDACTIONLIST, 0, 0);
        // Here mp2 is the address of a pointer. The ids go into memory from TbMenuAlloc, that
        // pointer is stored through mp2 and the count is the reply, 3 for {650, 651, 670}. With
        // nothing to offer the reply is 0 and the caller's pointer stays untouched.
        if (code == TBMN_GETBITMAPIDS && mp2) {
            if (g_offered.empty()) return 0;
            auto *ids = static_cast<ULONG *>(TbMenuAlloc((ULONG)(g_offered.size() * sizeof(ULONG))));
            std::copy(g_offered.begin(), g_offered.end(), ids);
            *static_cast<ULONG **>(mp2) = ids;
            return MRFROMLONG((LONG)g_offered.size());
        }
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The dialog scripts are lambdas without captures, passed as plain function pointers, so they
// reach the toolbar under test through this global.
ToolbarInstance *g_inst = nullptr;
HAB g_hab = 0;

void Pump() {
    QMSG q;
    while (WinPeekMsg(g_hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(g_hab, &q);
}
// Runs the loop until done() holds (messages sent by other threads are handled meanwhile).
bool PumpFor(const std::function<bool()> &done, double seconds = 10.0) {
    // Each round empties the queue before it asks done(), because the awaited state usually comes
    // from a message that this thread still has to dispatch.
    return WaitUntil([&] {
        Pump();
        return done();
    }, seconds);
}
std::string Text(HWND dlg, ULONG id) {
    char buf[300] = "";
    WinQueryDlgItemText(dlg, id, sizeof buf, buf);
    return buf;
}
// Sends the command straight to the dialog without looking at the button, so a disabled button
// would not stop it. The call is synchronous: when the command opens a modal dialog, Press comes
// back after that dialog has ended, and the caller can read the result on the next line.
void Press(HWND dlg, ULONG id) { WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE)); }
bool Enabled(HWND dlg, ULONG id) { return WinIsWindowEnabled(WinWindowFromID(dlg, id)) != 0; }

// The id of the button of toolbar `tb` whose bitmap name is `name`, or 0.
USHORT ButtonNamed(HWND tb, const char *name) {
    // Walks the positions from 0 and turns each into an id, then into the item, whose hItem holds
    // the TBMItem record. The first match wins.
    LONG n = LONGFROMMR(WinSendMsg(tb, MM_QUERYITEMCOUNT, 0, 0));
    for (LONG i = 0; i < n; ++i) {
        USHORT id = SHORT1FROMMR(WinSendMsg(tb, MM_ITEMIDFROMPOSITION, MPFROMSHORT(i), 0));
        MENUITEM mi{};
        if (!WinSendMsg(tb, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi)) continue;
        auto *rec = reinterpret_cast<const TBMItem *>(mi.hItem);
        // Both null tests are needed: an item may have no record or no bitmap name, and building a
        // std::string from a null pointer is undefined.
        if (rec && rec->bitmapName && std::string(rec->bitmapName) == name) return id;
    }
    return 0;
}

// Sets up a framed owner window with a toolbar of two buttons, 1 without a bitmap and 2 showing
// blank.bmp, plus a shell script that stands in for the bitmap editor. A test registers scripts
// for the dialogs it expects, calls EditButton to run the notebook, and afterwards looks at the
// toolbar's records and the owner's notes.
class BitmapDlgTest : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        g_hab = hab_;
        g_notes = &notes_;
        g_offered = {650, 651, 670};
        WinRegisterClass(hab_, "TbBmpOwner", OwnerProc, CS_SIZEREDRAW, 0);
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "TbBmpOwner", "Toolbar", 0, 0, 1, &client_);
        ASSERT_NE(frame_, 0u);
        WinSetWindowPos(frame_, HWND_TOP, 20, 20, 360, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        // Button 2 names this file in its template, so it has to exist before the toolbar is
        // created below.
        ASSERT_TRUE(tbm::WriteBlankBitmap((dir_.path() / "blank.bmp").c_str(), 16, 16));
        editor_ = dir_.path() / "fake-editor";
        // The fake editor only notes the file it was given.
        WriteFileBytes(editor_, "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$0.args\"\n");
        // Needed so that the script can be started as a program. It appends each of its arguments
        // and a bar to a file named like itself with ".args" added, so that file exists only after
        // a run.
        chmod(editor_.c_str(), 0755);
        tbm::SetBitmapEditor(editor_.c_str());

        tbm::Template t;
        // The fields are separated by tabs: after an empty first one come the title, the bitmap
        // name and the action. Button 1 leaves the bitmap field empty.
        const std::pair<USHORT, const char *> items[] = {{1, "\tOpen\t\tCmd: Open\t\t"},
                                                         {2, "\tSave\tblank.bmp\tCmd: Save\t\t"}};
        for (auto &[id, text] : items) {
            tbm::TemplateItem it;
            it.id = id;
            it.style = MIS_TEXT;
            it.text = text;
            t.menu.items.push_back(it);
        }
        std::vector<BYTE> bytes;
        ASSERT_TRUE(tbm::SerializeTemplate(t, bytes));
        TBMInfo info{};
        info.cb = sizeof info;
        info.style = TBF_FRAMED;
        // The cell size of 20 by 18 is not square, so a test that finds it in the "Create a
        // bitmap" dialog would notice width and height being swapped.
        info.cellWidth = 20;
        info.cellHeight = 18;
        info.backgroundColor = 0xCCCCCC;
        info.itemBackgroundColor = 0xE0E0E0;
        info.hmodBitmaps = PmQueryResourceModule("quillet");
        // The path is kept in a member because info takes a plain char pointer; this way the text
        // outlives SetUp together with the toolbar.
        path_ = dir_.path().string();
        info.bitmapPath = path_.data();
        // The client window is passed as parent and as owner, which is how the toolbar's
        // notifications arrive in OwnerProc.
        tb_ = CreateToolbarFromTemplate(hab_, client_, client_, TBS_HORIZONTAL | WS_VISIBLE, 4, 4, 340, 0, HWND_TOP, 77,
                                        bytes.data(), (ULONG)bytes.size(), &info, nullptr);
        ASSERT_NE(tb_, 0u);
        g_inst = tbm::InstanceOf(tb_);
    }
    void TearDown() override {
        tbm::SetBitmapEditor(nullptr);
        // The windows go before g_notes is cleared, so a notification sent during their
        // destruction still finds a live vector.
        if (tb_) WinDestroyWindow(tb_);
        WinDestroyWindow(frame_);
        WinScriptReset();
        g_notes = nullptr;
        g_inst = nullptr;
        WinTest::TearDown();
    }
    // The user edits button `on` in the item notebook; `user` works on the General page.
    void EditButton(USHORT on, PFNSCRIPT user, PVOID data = nullptr) {
        g_inst->contextItem = on;
        WinScriptDialog(tbm::kNotebookDialogId, nullptr, 0, nullptr, user, data, 1);
        notes_.clear();
        WinSendMsg(g_inst->client, WM_COMMAND, MPFROMSHORT(tbm::kCmdEdit), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    }
    // The TRUE makes the search include submenus. The record belongs to the toolbar, so fetch it
    // again after an edit rather than keeping the pointer.
    const TBMItem *Record(USHORT id) {
        MENUITEM mi{};
        if (!WinSendMsg(tb_, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), &mi)) return nullptr;
        return reinterpret_cast<const TBMItem *>(mi.hItem);
    }
    std::vector<USHORT> Codes(USHORT code) const {
        std::vector<USHORT> ids;
        for (auto &[c, id] : notes_)
            if (c == code) ids.push_back(id);
        return ids;
    }

    ScopedTempDir dir_;
    std::string path_;
    std::filesystem::path editor_;
    std::vector<std::pair<USHORT, USHORT>> notes_;
    HWND frame_ = 0, client_ = 0, tb_ = 0;
};

// Filled by the two scripts and checked after the notebook has closed. The starting values are the
// opposite of what the test expects, for instance editEnabled true and a failed picture, so a
// script that never ran cannot pass.
struct BuiltinSeen {
    std::string status, name;
    LONG buttons = 0;
    bool editEnabled = true, thread = false;
    ::testing::AssertionResult picture = ::testing::AssertionFailure() << "not shown";
};

TEST_F(BitmapDlgTest, BuiltInBitmapsOffersTheOwnersBitmapsAndTheChosenOneBecomesTheButtons) {
    Watchdog dog(60, "built-in bitmaps");
    BuiltinSeen seen;
    // Registered before EditButton because the dialog opens deep inside that call: the notebook
    // script presses 3164, this script answers the dialog, and control returns to the notebook
    // script.
    WinScriptDialog(tbm::kBuiltinBitmapsDialogId, nullptr, 0, nullptr, [](HWND dlg, PVOID user) {
        auto &s = *static_cast<BuiltinSeen *>(user);
        // Read before anything is pumped, so it shows that the filling thread already exists when
        // the dialog's script starts.
        s.thread = g_inst->bitmapThread != 0;
        // The status line changes to this text when the filling is over; counting buttons or
        // taking the picture earlier would depend on timing.
        ASSERT_TRUE(PumpFor([&] { return Text(dlg, 3162) == "Click on one of the buttons to select its bitmap."; }));
        HWND tb = WinWindowFromID(dlg, 7);
        ASSERT_NE(tb, 0u);
        s.buttons = LONGFROMMR(WinSendMsg(tb, MM_QUERYITEMCOUNT, 0, 0));
        ULONG style = 0;
        WinSendMsg(tb, TBMM_GETSTYLEBITS, &style, 0);
        // Compared for equality, so an extra style bit fails as much as a missing one.
        EXPECT_EQ(style, (ULONG)(TBF_NOCONTEXTMENU | TBF_NODRAG | TBF_NOTEXT | TBF_FRAMED));
        s.picture = MatchesReferenceWindow(dlg, "builtin_bitmaps");
        USHORT id = ButtonNamed(tb, "670");
        ASSERT_NE(id, 0);
        // A toolbar button acts like a menu item, so choosing it is a WM_COMMAND with its id and a
        // menu as the source. It ends the dialog, which is why the picture is taken before.
        WinSendMsg(tb, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    }, &seen, 1);
    EditButton(2, [](HWND dlg, PVOID user) {
        auto &s = *static_cast<BuiltinSeen *>(user);
        HWND gen = g_inst->generalPage;
        Pump();  // the notebook settles (its first page takes the focus) before the user clicks
        Press(gen, 3164);
        s.name = Text(gen, 3112);
        // 3150 is enabled for a bitmap that comes from a file, as the tests below show, and must
        // be disabled for a built-in one.
        s.editEnabled = Enabled(gen, 3150);
        Press(dlg, DID_OK);
    }, &seen);
    EXPECT_TRUE(seen.thread);
    EXPECT_EQ(seen.buttons, 3);
    EXPECT_TRUE(seen.picture);
    EXPECT_EQ(g_inst->editorValue, 670u);
    EXPECT_EQ(seen.name, "670");
    EXPECT_FALSE(seen.editEnabled);
    const TBMItem *item = Record(2);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->bitmapName, "670");
    EXPECT_NE(item->hbm, 0u);
    // The bitmap is loaded, yet the record must not claim that it came from a file.
    EXPECT_EQ(item->flags & TBMI_FROMFILE, 0u);
    EXPECT_EQ(Codes(TBMN_BITMAPEDITED), (std::vector<USHORT>{2}));
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);
}

TEST_F(BitmapDlgTest, WithoutBitmapIdsTheDialogSaysSoAndCancelLeavesThePageAsItWas) {
    // With an empty list OwnerProc replies 0, the case in which there is nothing to fill and no
    // toolbar to show.
    g_offered.clear();
    static std::string status;
    static bool toolbar;
    WinScriptDialog(tbm::kBuiltinBitmapsDialogId, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        // Read without waiting: the message has to be there as soon as the dialog's script starts.
        status = Text(dlg, 3162);
        toolbar = WinWindowFromID(dlg, 7) != 0;
        Press(dlg, 3163);
    }, nullptr, 1);
    static std::string name;
    EditButton(2, [](HWND dlg, PVOID) {
        Press(g_inst->generalPage, 3164);
        name = Text(g_inst->generalPage, 3112);
        Press(dlg, DID_CANCEL);
    });
    EXPECT_EQ(status, "No built-in bitmaps were found.");
    EXPECT_FALSE(toolbar);
    EXPECT_EQ(name, "blank.bmp");
    EXPECT_STREQ(Record(2)->bitmapName, "blank.bmp");
}

// Chooses bitmap 670 in the dialog given in mp1 once its buttons are there: posted, it runs
// only while the dialog's loop still runs.
MRESULT ChooserProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_USER) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    HWND dlg = (HWND)(ULONG_PTR)mp1;
    // If Cancel or Close had ended the dialog, this message would be dispatched by a later loop
    // with a dead handle. Returning here leaves editorValue at 0, and the test fails on its
    // results instead of waiting.
    if (!WinIsWindow(g_hab, dlg)) return 0;
    // A loaded machine can take long over 34 buttons: the watchdog is the limit.
    EXPECT_TRUE(PumpFor([&] { return Text(dlg, 3162) == "Click on one of the buttons to select its bitmap."; }, 55));
    HWND tb = WinWindowFromID(dlg, 7);
    // The ids 650 to 683 inclusive make 34 buttons.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(tb, MM_QUERYITEMCOUNT, 0, 0)), 34);
    WinSendMsg(tb, WM_COMMAND, MPFROMSHORT(ButtonNamed(tb, "670")), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    return 0;
}

TEST_F(BitmapDlgTest, TheDialogCannotBeCancelledOrClosedWhileItsButtonsAreLoaded) {
    Watchdog dog(60, "cancel while filling");
    g_offered.clear();
    for (ULONG id = 650; id <= 683; ++id) g_offered.push_back(id);
    WinRegisterClass(hab_, "TbChooser", ChooserProc, 0, 0);
    static HWND chooser;
    // An object window is never shown; it merely gives the script a target for a posted message.
    chooser = WinCreateWindow(HWND_OBJECT, "TbChooser", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    static ULONG result;
    WinScriptDialog(tbm::kBuiltinBitmapsDialogId, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        // The filler needs this thread for every button and has not been given it yet.
        Press(dlg, 3163);
        WinSendMsg(dlg, WM_CLOSE, 0, 0);
        // Cancel and Close above were sent, so both have been handled by now. This one is posted
        // and has to wait until the script has returned and a message loop runs again.
        WinPostMsg(chooser, WM_USER, (MPARAM)(ULONG_PTR)dlg, 0);
    }, nullptr, 1);
    g_inst->editorValue = 0;
    EditButton(2, [](HWND dlg, PVOID) {
        // Called directly instead of through button 3164 because the test needs the return value:
        // 1 means that a bitmap was chosen.
        result = tbm::RunBuiltinBitmapsDlg(g_inst, g_inst->generalPage);
        Press(dlg, DID_CANCEL);
    });
    WinDestroyWindow(chooser);
    EXPECT_EQ(result, 1u) << "still open after Cancel and Close, so a bitmap could be chosen";
    EXPECT_EQ(g_inst->editorValue, 670u);
}

struct LoadSeen {
    std::string bad, good, name;
    int boxes = 0;
    bool editEnabled = false;
};
// Points at the running test's local variable for scripts that get no user data. It is reset once
// the notebook has closed, before that variable goes away.
LoadSeen *g_load = nullptr;

TEST_F(BitmapDlgTest, LoadFileRefusesAFileThatIsNotABitmapAndTakesOneThatIs) {
    Watchdog dog(60, "load file");
    LoadSeen seen;
    g_load = &seen;
    seen.bad = (dir_.path() / "notes.txt").string();
    seen.good = (dir_.path() / "pic.bmp").string();
    WriteFileBytes(seen.bad, "not a picture");
    // 12 by 10 differs from both blank.bmp and the cell size, so the header read at the end proves
    // that this very file was loaded.
    ASSERT_TRUE(tbm::WriteBlankBitmap(seen.good.c_str(), 12, 10));
    WinScriptDialog(0, "Load a bitmap", 0, nullptr, [](HWND box, PVOID) {
        ++g_load->boxes;
        // Posted rather than sent, so the box gets to its own message loop before it is told to
        // end.
        WinPostMsg(box, WM_COMMAND, MPFROMSHORT(MBID_OK), 0);
    }, nullptr, 0);
    WinScriptDialog(DID_FILE_DIALOG, nullptr, 0, nullptr, [](HWND fd, PVOID) {
        WinSetDlgItemText(fd, DID_FILENAME_ED, g_load->bad.c_str());
        Press(fd, DID_OK);
        // Press has returned, so the refusal and its message box are already over and the count
        // can be checked right here.
        EXPECT_EQ(g_load->boxes, 1);
        // The second try is queued: only a dialog that stayed open gets to it.
        WinSetDlgItemText(fd, DID_FILENAME_ED, g_load->good.c_str());
        WinPostMsg(fd, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    }, nullptr, 1);
    EditButton(1, [](HWND dlg, PVOID) {
        Press(g_inst->generalPage, 3111);
        g_load->name = Text(g_inst->generalPage, 3112);
        g_load->editEnabled = Enabled(g_inst->generalPage, 3150);
        Press(dlg, DID_OK);
    });
    g_load = nullptr;
    EXPECT_EQ(seen.boxes, 1);
    EXPECT_EQ(seen.name, seen.good);
    EXPECT_TRUE(seen.editEnabled);
    // The directory is remembered with its closing slash.
    EXPECT_EQ(g_inst->lastBitmapDir, dir_.path().string() + "/");
    const TBMItem *item = Record(1);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->bitmapName, seen.good.c_str());
    EXPECT_EQ(item->flags & TBMI_FROMFILE, (ULONG)TBMI_FROMFILE);
    BITMAPINFOHEADER2 bih{};
    bih.cbFix = sizeof bih;
    ASSERT_TRUE(GpiQueryBitmapInfoHeader(item->hbm, &bih));
    EXPECT_EQ(bih.cx, 12u);
    EXPECT_EQ(bih.cy, 10u);
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);
}

struct CreateSeen {
    std::string width, height, file, name;
    ::testing::AssertionResult picture = ::testing::AssertionFailure() << "not shown";
};
CreateSeen *g_create = nullptr;

TEST_F(BitmapDlgTest, CreateWritesABlankBitmapOfTheCellSizeAndTheEditedFileComesBack) {
    Watchdog dog(60, "create bitmap");
    CreateSeen seen;
    g_create = &seen;
    seen.file = (dir_.path() / "made.bmp").string();
    WinScriptDialog(tbm::kCreateBitmapDialogId, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        g_create->width = Text(dlg, 3155);
        g_create->height = Text(dlg, 3156);
        WinSetDlgItemText(dlg, 3152, "made.bmp");  // beside the program: the working directory
        g_create->picture = MatchesReferenceWindow(dlg, "create_bitmap");
        Press(dlg, 3153);
    }, nullptr, 1);
    EditButton(1, [](HWND dlg, PVOID) {
        HWND gen = g_inst->generalPage;
        Press(gen, 3149);
        // The editor ends on its own; the page then shows the file and takes its buttons back.
        EXPECT_TRUE(PumpFor([&] { return Text(gen, 3112) == g_create->file && Enabled(gen, 3150); }));
        g_create->name = Text(gen, 3112);
        Press(dlg, DID_OK);
    });
    g_create = nullptr;
    EXPECT_EQ(seen.width, "20");
    EXPECT_EQ(seen.height, "18");
    EXPECT_TRUE(seen.picture);
    // One path followed by one bar means a single run with a single argument; a second run or
    // argument would add to the text.
    EXPECT_EQ(ReadFileBytes(editor_.string() + ".args"), seen.file + "|");
    // 18 is the cell height, so the rows take 18 * 12 = 216 bytes and the file has 358 in total. A
    // bitmap of another height would have another length.
    EXPECT_EQ(ReadFileBytes(seen.file).size(), 142u + 18 * 12);
    EXPECT_EQ(seen.name, seen.file);
    const TBMItem *item = Record(1);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->bitmapName, seen.file.c_str());
    EXPECT_EQ(item->flags & TBMI_FROMFILE, (ULONG)TBMI_FROMFILE);
}

TEST_F(BitmapDlgTest, CreateThatCannotWriteTheFileOrHasNoSizeSaysSoAndStartsNoEditor) {
    Watchdog dog(60, "create refused");
    static std::vector<std::string> titles;
    static bool openAfter;
    // The statics outlive the test, so they are reset in case it is repeated in the same process.
    titles.clear();
    openAfter = false;
    // Matched by the title and registered with a last argument of 0, so this one script answers
    // the boxes of all three attempts.
    WinScriptDialog(0, "Bitmap creation", 0, nullptr, [](HWND box, PVOID) {
        char title[64] = "";
        WinQueryWindowText(box, sizeof title, title);
        titles.push_back(title);
        WinPostMsg(box, WM_COMMAND, MPFROMSHORT(MBID_OK), 0);
    }, nullptr, 0);
    WinScriptDialog(tbm::kCreateBitmapDialogId, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        WinSetDlgItemText(dlg, 3152, "no-such-dir/new.bmp");
        Press(dlg, 3153);  // the file cannot be written
        WinSetDlgItemText(dlg, 3152, "fine.bmp");
        WinSetDlgItemText(dlg, 3155, "0");
        Press(dlg, 3153);  // no size
        // A number with a letter behind it must be refused, not read as 16.
        WinSetDlgItemText(dlg, 3155, "16x");
        Press(dlg, 3153);
        // Asked before Cancel is pressed: three refusals must have left the dialog open for
        // another try.
        openAfter = WinIsWindow(g_hab, dlg);
        Press(dlg, 3154);
    }, nullptr, 1);
    EditButton(1, [](HWND dlg, PVOID) {
        Press(g_inst->generalPage, 3149);
        Press(dlg, DID_CANCEL);
    });
    EXPECT_EQ(titles.size(), 3u);
    EXPECT_TRUE(openAfter);
    EXPECT_FALSE(std::filesystem::exists("fine.bmp"));
    EXPECT_FALSE(std::filesystem::exists(editor_.string() + ".args")) << "the editor never ran";
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);
}

}  // namespace

// Watches the dialog given in mp1 until its last button is there: it must still be open then.
static bool g_stayed;
static MRESULT WatcherProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_USER) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    HWND dlg = (HWND)(ULONG_PTR)mp1;
    // Ends either when the dialog has gone or when it is complete. The window test comes first, so
    // a destroyed dialog is never asked for its text.
    PumpFor([&] {
        return !WinIsWindow(g_hab, dlg) || Text(dlg, 3162) == "Click on one of the buttons to select its bitmap.";
    }, 55);
    g_stayed = WinIsWindow(g_hab, dlg);
    return 0;
}

// A button clicked while the others are still being added (they appear one by one) is taken, but
// the dialog stays until the filler is done with it, then ends with that bitmap.
TEST_F(BitmapDlgTest, AButtonChosenWhileTheOthersAreLoadedEndsTheDialogOnceTheyAreAllThere) {
    Watchdog dog(60, "choose while filling");
    g_offered.clear();
    for (ULONG id = 650; id <= 683; ++id) g_offered.push_back(id);
    WinRegisterClass(hab_, "TbWatcher", WatcherProc, 0, 0);
    static HWND watcher;
    watcher = WinCreateWindow(HWND_OBJECT, "TbWatcher", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    g_stayed = false;
    WinScriptDialog(tbm::kBuiltinBitmapsDialogId, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        // The filler needs this thread for every button and has not been given it yet.
        static TBMItem chosen{};
        chosen.bitmapName = const_cast<char *>("670");
        // Plays the toolbar's part: control 7 reports a chosen item to the dialog. No real button
        // is needed, so the choice can be made before the one for 670 has been added.
        WinSendMsg(dlg, WM_CONTROL, MPFROM2SHORT(7, TBMN_ITEMCHOSEN), &chosen);
        WinPostMsg(watcher, WM_USER, (MPARAM)(ULONG_PTR)dlg, 0);
    }, nullptr, 1);
    // Cleared so that 670 at the end can only come from this dialog.
    g_inst->editorValue = 0;
    static ULONG result;
    EditButton(2, [](HWND dlg, PVOID) {
        result = tbm::RunBuiltinBitmapsDlg(g_inst, g_inst->generalPage);
        Press(dlg, DID_CANCEL);
    });
    WinDestroyWindow(watcher);
    EXPECT_TRUE(g_stayed) << "the dialog went while its toolbar was still being filled";
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(g_inst->editorValue, 670u);
}
