// The item notebook, opened from the context menu and driven by the scripted user: creating a
// button (and the refusal of an empty one), editing a button's title, action and bitmap, Cancel,
// and a picture of the notebook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pm/notebook.h>

#include <cstdlib>
#include <filesystem>

#include "hdl/hdl.h"
#include "msgbox/msgbox.h"

#include "support/pictures.h"
#include "support/tempdir.h"
#include "support/winfixture.h"
#include "tbmenus/tbint.h"
#include "tbmenus/tbthreads.h"

namespace {

// Points at the running fixture's notes, as pairs of notification code and item id. While it is
// null, BookOwnerProc leaves WM_CONTROL to the default procedure.
std::vector<std::pair<USHORT, USHORT>> *g_bookNotes = nullptr;

// Plays the toolbar's owner: it supplies two actions when asked for the list and records every
// notification it gets while a test is running.
MRESULT BookOwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CONTROL && g_bookNotes) {
        USHORT code = SHORT2FROMMP(mp1);
        if (code == TBMN_GETACTIONLIST) {
            // For this code mp2 carries the toolbar's window, to which the entries are sent back.
            // The note stored below then holds only the low 16 bits of that handle, so its second
            // half is no item id.
            HWND tb = (HWND)(ULONG_PTR)mp2;
            WinSendMsg(tb, TBMM_ADDACTIONENTRY, (MPARAM) "Cmd: Open", (MPARAM) "Open a file");
            WinSendMsg(tb, TBMM_ADDACTIONENTRY, (MPARAM) "Cmd: Save", (MPARAM) "Save the file");
            WinSendMsg(tb, TBMM_ENDACTIONLIST, 0, 0);
        }
        g_bookNotes->push_back({code, (USHORT)LONGFROMMP(mp2)});
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The dialog scripts are lambdas without captures, since they are passed as plain function
// pointers. They reach the toolbar's pages through this global instead of the fixture's inst_.
ToolbarInstance *g_inst = nullptr;

// Handles messages already queued (the action list arrives by a posted message).
void Pump() {
    QMSG q;
    HAB hab = WinQueryAnchorBlock(HWND_DESKTOP);
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
}
// Reads a control's text through a 256-byte buffer, so longer text would be cut off.
std::string Text(HWND dlg, ULONG id) {
    char buf[256] = "";
    WinQueryDlgItemText(dlg, id, sizeof buf, buf);
    return buf;
}
// Changes this one button and leaves the others of its group alone, which is why the tests uncheck
// the old choice first.
void Check(HWND dlg, ULONG id) { WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(1), 0); }
void Uncheck(HWND dlg, ULONG id) { WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(0), 0); }
// Sends the command a push button would produce. It goes to whichever window is given, so it
// serves the dialog's own buttons as well as those on a page, and the command is handled when it
// returns.
void Press(HWND dlg, ULONG id) { WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE)); }

class NotebookTest : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        // Set before any window is created, so notifications sent during creation are recorded
        // too.
        g_bookNotes = &notes_;
        WinScriptReset();
        WinRegisterClass(hab_, "TbBookOwner", BookOwnerProc, CS_SIZEREDRAW, 0);
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "TbBookOwner", "Toolbar", 0, 0, 1, &client_);
        ASSERT_NE(frame_, 0u);
        WinSetWindowPos(frame_, HWND_TOP, 20, 20, 360, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        // The file must exist before MakeToolbar, because the Save button names it as its bitmap.
        ASSERT_TRUE(tbm::WriteBlankBitmap((dir_.path() / "blank.bmp").c_str(), 16, 16));
        MakeToolbar();
    }
    // Open, Save (with a bitmap file) and Close.
    void MakeToolbar() {
        // A test may call this again to start over from ids 1, 2 and 3; the old toolbar goes
        // before its handle is overwritten.
        if (tb_) WinDestroyWindow(tb_);
        tbm::Template t;
        const std::pair<USHORT, const char *> items[] = {
            {1, "\tOpen\t\tCmd: Open\t\t"}, {2, "\tSave\tblank.bmp\tCmd: Save\t-q\t"}, {3, "\tClose\t\tCmd: Close\t\t"}};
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
        info.backgroundColor = 0xCCCCCC;
        info.itemBackgroundColor = 0xE0E0E0;
        // The info structure gets a bare pointer to the path, so the string is kept in the fixture
        // and not in a local.
        path_ = dir_.path().string();
        info.bitmapPath = path_.data();
        tb_ = CreateToolbarFromTemplate(hab_, client_, client_, TBS_HORIZONTAL | WS_VISIBLE, 4, 4, 340, 0, HWND_TOP, 77,
                                        bytes.data(), (ULONG)bytes.size(), &info, nullptr);
        ASSERT_NE(tb_, 0u);
        // Both pointers are renewed together, as a rebuilt toolbar has a new instance and the old
        // one is gone.
        inst_ = g_inst = tbm::InstanceOf(tb_);
    }
    void TearDown() override {
        if (tb_) WinDestroyWindow(tb_);
        WinDestroyWindow(frame_);
        WinScriptReset();
        // Cleared only after the windows are destroyed, since the owner may still be notified
        // while they go.
        g_bookNotes = nullptr;
        g_inst = nullptr;
        WinTest::TearDown();
    }
    // The user opens the notebook with the context menu's entry on a button (0: beside them).
    void Open(USHORT cmd, USHORT on, PFNSCRIPT user, PVOID data = nullptr) {
        // Stands in for the right click that would have recorded which button the context menu
        // belongs to.
        inst_->contextItem = on;
        // The script has to be in place before the command below is sent, because the notebook is
        // run and answered while that command is handled.
        WinScriptDialog(tbm::kNotebookDialogId, nullptr, 0, nullptr, user, data, 1);
        // Forgets earlier notes, so Codes afterwards reports on this one visit to the notebook.
        notes_.clear();
        WinSendMsg(inst_->client, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    }
    // Item ids of the recorded notifications with the given code, in order of arrival; a repeated
    // notification shows up as a repeated id.
    std::vector<USHORT> Codes(USHORT code) const {
        std::vector<USHORT> ids;
        for (auto &[c, id] : notes_)
            if (c == code) ids.push_back(id);
        return ids;
    }
    // The ids in the order the buttons stand on the toolbar, asked for position by position.
    std::vector<USHORT> Ids() {
        std::vector<USHORT> ids;
        LONG n = LONGFROMMR(WinSendMsg(tb_, MM_QUERYITEMCOUNT, 0, 0));
        for (LONG i = 0; i < n; ++i) ids.push_back(SHORT1FROMMR(WinSendMsg(tb_, MM_ITEMIDFROMPOSITION, MPFROMSHORT(i), 0)));
        return ids;
    }
    // Gives the toolbar's own record of a button, or null when there is no such id. The pointer is
    // only borrowed: an edit can replace the record, so the tests ask again after each visit.
    const TBMItem *Record(USHORT id) {
        MENUITEM mi{};
        if (!WinSendMsg(tb_, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), &mi)) return nullptr;
        return reinterpret_cast<const TBMItem *>(mi.hItem);
    }

    ScopedTempDir dir_;
    std::string path_;
    std::vector<std::pair<USHORT, USHORT>> notes_;
    HWND frame_ = 0, client_ = 0, tb_ = 0;
    ToolbarInstance *inst_ = nullptr;
};

// With button 2 as the context item, radio button 3123 puts the new button at the end, 3124 after
// button 2 and 3125 before it. For 3124 the expected order is 1, 2, new, 3.
TEST_F(NotebookTest, CreateInsertsTheNewButtonWhereThePositionPageSays) {
    struct Case {
        ULONG where;  // radio button of the Position page
        std::vector<int> order;  // positions of the old buttons, -1 for the new one
    } cases[] = {{3123, {1, 2, 3, -1}}, {3124, {1, 2, -1, 3}}, {3125, {1, -1, 2, 3}}};
    for (const Case &c : cases) {
        // Each case starts from three buttons; otherwise the button created by the case before
        // would be counted.
        MakeToolbar();
        // Static, so that the lambda can read it without a capture.
        static ULONG where;
        where = c.where;
        Open(tbm::kCmdCreate, 2, [](HWND dlg, PVOID) {
            ASSERT_NE(g_inst->positionPage, 0u);
            // 3123 is the page's initial choice. It is cleared first so that exactly one place is
            // checked, also in the case that checks 3123 again.
            Uncheck(g_inst->positionPage, 3123);
            Check(g_inst->positionPage, where);
            WinSetDlgItemText(g_inst->generalPage, 3113, "~Print");
            WinSetDlgItemText(g_inst->actionPage, 3117, "Cmd: Print");
            WinSetDlgItemText(g_inst->actionPage, 3118, "all");
            Press(dlg, DID_OK);
        });
        std::vector<USHORT> ids = Ids();
        ASSERT_EQ(ids.size(), 4u) << c.where;
        // Stays 0 if no position expects the new button, which the check after the loop catches.
        USHORT fresh = 0;
        for (size_t i = 0; i < ids.size(); ++i) {
            if (c.order[i] < 0) fresh = ids[i];
            else EXPECT_EQ(ids[i], c.order[i]) << c.where;
        }
        ASSERT_NE(fresh, 0);
        EXPECT_GT(fresh, 3) << "a new button gets an id of its own";
        const TBMItem *item = Record(fresh);
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item->title, "~Print");
        EXPECT_STREQ(item->action, "Cmd: Print");
        EXPECT_STREQ(item->parameters, "all");
        // No bitmap was chosen, and that is stored as a null name, not as an empty one.
        EXPECT_EQ(item->bitmapName, nullptr);
        EXPECT_EQ(Codes(TBMN_ITEMINSERTED), (std::vector<USHORT>{fresh}));
    }
}

TEST_F(NotebookTest, AButtonWithNeitherTitleNorBitmapIsRefusedAndTheNotebookStaysOpen) {
    static bool boxSeen, stillOpen;
    // Statics keep their values when the test is repeated in one process, so they are reset here.
    boxSeen = stillOpen = false;
    // Prepared before the notebook opens, because the error box appears inside the handling of the
    // notebook's OK.
    WinScriptDialog(0, "Error", 0, nullptr, [](HWND box, PVOID) {
        boxSeen = true;
        // Seen from within the box: the notebook still exists and its title field is still empty.
        stillOpen = g_inst->editorNotebook != 0 && Text(g_inst->generalPage, 3113).empty();
        // Posted, so this script returns before the box is answered. OK is queued for the box
        // first and Cancel for the notebook's dialog after it, which ends both in that order.
        WinPostMsg(box, WM_COMMAND, MPFROMSHORT(MBID_OK), 0);
        // Then the user gives up.
        WinPostMsg(WinQueryWindow(g_inst->editorNotebook, QW_PARENT), WM_COMMAND, MPFROMSHORT(DID_CANCEL), 0);
    }, nullptr, 1);
    Open(tbm::kCmdCreate, 0, [](HWND dlg, PVOID) {
        // An action alone does not make a button; title and bitmap name are both left empty.
        WinSetDlgItemText(g_inst->actionPage, 3117, "Cmd: Nothing");
        Press(dlg, DID_OK);
    });
    EXPECT_TRUE(boxSeen);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(Ids(), (std::vector<USHORT>{1, 2, 3}));
    EXPECT_TRUE(Codes(TBMN_ITEMINSERTED).empty());
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);

    // A spacer needs neither.
    Open(tbm::kCmdCreate, 0, [](HWND dlg, PVOID) {
        // Switches the kind from a regular button (3159) to a spacer (3160), again clearing the
        // old choice by hand.
        Uncheck(g_inst->positionPage, 3159);
        Check(g_inst->positionPage, 3160);
        Press(dlg, DID_OK);
    });
    ASSERT_EQ(Ids().size(), 4u);
    MENUITEM mi{};
    // Without a context button the new item goes to the end, so it is the fourth id.
    ASSERT_TRUE(WinSendMsg(tb_, MM_QUERYITEM, MPFROM2SHORT(Ids()[3], FALSE), &mi));
    EXPECT_TRUE(mi.afStyle & TBMIS_SPACER);
}

// Opens the notebook twice and looks at the "after" choice (3124): hidden with no context button,
// visible with button 1.
TEST_F(NotebookTest, PositionPageOffersNoRelativePlaceWithoutAButton) {
    static bool afterShown;
    Open(tbm::kCmdCreate, 0, [](HWND dlg, PVOID) {
        afterShown = WinIsWindowVisible(WinWindowFromID(g_inst->positionPage, 3124));
        Press(dlg, DID_CANCEL);
    });
    EXPECT_FALSE(afterShown);
    Open(tbm::kCmdCreate, 1, [](HWND dlg, PVOID) {
        afterShown = WinIsWindowVisible(WinWindowFromID(g_inst->positionPage, 3124));
        Press(dlg, DID_CANCEL);
    });
    EXPECT_TRUE(afterShown);
}

// What the script saw on the pages. The two flags start at the opposite of what is expected, so a
// script that did not run fails the test.
struct EditSeen {
    std::string title, bitmapName, action, parameters, description;
    LONG actions = 0;
    bool editEnabled = false, hasPosition = true;
};

TEST_F(NotebookTest, EditShowsTheButtonAndOkStoresTitleAndAction) {
    EditSeen seen;
    Open(tbm::kCmdEdit, 2, [](HWND dlg, PVOID user) {
        // Must come before anything is read: the description and the number of actions depend on
        // the list that the queued message brings.
        Pump();  // the action list
        auto &s = *static_cast<EditSeen *>(user);
        HWND gen = g_inst->generalPage, act = g_inst->actionPage;
        // The values follow the member order of EditSeen: title, bitmap name, action, parameters,
        // description, number of actions, state of button 3150, presence of the position page.
        s = EditSeen{Text(gen, 3113), Text(gen, 3112), Text(act, 3117), Text(act, 3118), Text(act, 3157),
                     LONGFROMMR(WinSendDlgItemMsg(act, 3117, LM_QUERYITEMCOUNT, 0, 0)),
                     WinIsWindowEnabled(WinWindowFromID(gen, 3150)) != 0, g_inst->positionPage != 0};
        WinSetDlgItemText(gen, 3113, "Sto~re");
        WinSetDlgItemText(act, 3117, "Cmd: Open");
        WinSetDlgItemText(act, 3118, "");
        Press(dlg, DID_OK);
    }, &seen);
    EXPECT_EQ(seen.title, "Save");
    EXPECT_EQ(seen.bitmapName, "blank.bmp");
    EXPECT_EQ(seen.action, "Cmd: Save");
    EXPECT_EQ(seen.parameters, "-q");
    // The description is not part of the button's text, whose data field is empty; it comes from
    // the owner's entry for "Cmd: Save".
    EXPECT_EQ(seen.description, "Save the file");
    EXPECT_EQ(seen.actions, 3) << "ExecuteProgram and the owner's two";
    EXPECT_TRUE(seen.editEnabled);
    EXPECT_FALSE(seen.hasPosition);
    const TBMItem *item = Record(2);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->title, "Sto~re");
    EXPECT_STREQ(item->action, "Cmd: Open");
    // Emptied parameters are stored as an empty string, unlike an emptied title or a missing
    // bitmap name, which become null.
    EXPECT_STREQ(item->parameters, "");
    EXPECT_STREQ(item->bitmapName, "blank.bmp");
    EXPECT_NE(item->hbm, 0u) << "the bitmap is kept";
    // Each changed aspect is reported once with the button's id. Title and action changed and the
    // bitmap did not, so there is no TBMN_BITMAPEDITED.
    EXPECT_EQ(Codes(TBMN_TEXTEDITED), (std::vector<USHORT>{2}));
    EXPECT_EQ(Codes(TBMN_ACTIONEDITED), (std::vector<USHORT>{2}));
    EXPECT_TRUE(Codes(TBMN_BITMAPEDITED).empty());
    EXPECT_FALSE(Codes(TBMN_ITEMREPLACED).empty());
}

TEST_F(NotebookTest, EditChangesTheBitmapAndCancelChangesNothing) {
    // "No Bitmap", then Cancel: the button keeps its picture.
    HBITMAP before = Record(2)->hbm;
    Open(tbm::kCmdEdit, 2, [](HWND dlg, PVOID) {
        Press(g_inst->generalPage, 3180);
        WinSetDlgItemText(g_inst->generalPage, 3113, "Changed");
        Press(dlg, DID_CANCEL);
    });
    // The same handle proves more than an equal name would: the picture was neither deleted nor
    // loaded again.
    EXPECT_EQ(Record(2)->hbm, before);
    EXPECT_STREQ(Record(2)->title, "Save");
    EXPECT_TRUE(notes_.size() == 0 || Codes(TBMN_ITEMREPLACED).empty());

    // A file the editor wrote replaces the picture of a button that had none.
    static std::string file;
    file = (dir_.path() / "new.bmp").string();
    ASSERT_TRUE(tbm::WriteBlankBitmap(file.c_str(), 24, 20));
    Open(tbm::kCmdEdit, 1, [](HWND dlg, PVOID) {
        // Hands the page a finished file directly, so no bitmap editor has to run. Button 1 had no
        // bitmap name until now.
        WinSendMsg(g_inst->generalPage, TBMP_BITMAPFILEREADY, (MPARAM)file.c_str(), 0);
        Press(dlg, DID_OK);
    });
    const TBMItem *item = Record(1);
    ASSERT_NE(item, nullptr);
    EXPECT_NE(item->hbm, 0u);
    EXPECT_STREQ(item->bitmapName, file.c_str());
    EXPECT_EQ(item->flags & TBMI_FROMFILE, (ULONG)TBMI_FROMFILE);
    EXPECT_EQ(Codes(TBMN_BITMAPEDITED), (std::vector<USHORT>{1}));
    // Kept only to compare with later; the bitmap belongs to the button, and the next edit may
    // dispose of it.
    HBITMAP fromFile = item->hbm;

    // "No Bitmap" and OK take the file's picture away; writing the item back gives a button
    // without a bitmap name the toolbar's stand-in picture, as every button shows one.
    Open(tbm::kCmdEdit, 1, [](HWND dlg, PVOID) {
        Press(g_inst->generalPage, 3180);
        Press(dlg, DID_OK);
    });
    EXPECT_NE(Record(1)->hbm, fromFile);
    EXPECT_EQ(Record(1)->flags & TBMI_FROMFILE, 0u);
    EXPECT_EQ(Record(1)->bitmapName, nullptr);
    // One entry and not two, because Open cleared the note left by the edit before.
    EXPECT_EQ(Codes(TBMN_BITMAPEDITED), (std::vector<USHORT>{1}));
}

TEST_F(NotebookTest, PictureOfTheNotebook) {
    // Both results begin as failures, so a notebook that did not open cannot pass as a matching
    // picture.
    struct Shot {
        ::testing::AssertionResult create = ::testing::AssertionFailure() << "not shown";
        ::testing::AssertionResult edit = ::testing::AssertionFailure() << "not shown";
    } shot;
    Open(tbm::kCmdCreate, 2, [](HWND dlg, PVOID user) {
        // Lets the owner's action list arrive first, so the picture does not depend on when the
        // queue is emptied.
        Pump();
        // The comparison has to happen inside the script, the only time the dialog's window
        // exists. The result is carried out and checked afterwards.
        static_cast<Shot *>(user)->create = MatchesReferenceWindow(dlg, "item_notebook_create");
        Press(dlg, DID_CANCEL);
    }, &shot);
    Open(tbm::kCmdEdit, 2, [](HWND dlg, PVOID user) {
        Pump();
        static_cast<Shot *>(user)->edit = MatchesReferenceWindow(dlg, "item_notebook_edit");
        Press(dlg, DID_CANCEL);
    }, &shot);
    EXPECT_TRUE(shot.create);
    EXPECT_TRUE(shot.edit);
}

TEST_F(NotebookTest, TitlesEditedOrCreatedKeepTheMnemonicTableInStep) {
    // "Save" has no mnemonic; given one, it is entered for the button.
    Open(tbm::kCmdEdit, 2, [](HWND dlg, PVOID) {
        WinSetDlgItemText(g_inst->generalPage, 3113, "Sto~re");
        Press(dlg, DID_OK);
    });
    // The mnemonic is the character after the tilde, 'r' in "Sto~re". MnemonicItem gives the
    // button's id, or 0 when the character is not taken.
    EXPECT_EQ(tbm::MnemonicItem(inst_, 'r'), 2);
    // Changed again, the old character goes and the new one comes.
    Open(tbm::kCmdEdit, 2, [](HWND dlg, PVOID) {
        WinSetDlgItemText(g_inst->generalPage, 3113, "~Keep");
        Press(dlg, DID_OK);
    });
    EXPECT_EQ(tbm::MnemonicItem(inst_, 'r'), 0);
    EXPECT_EQ(tbm::MnemonicItem(inst_, 'k'), 2);
    // An emptied title takes its mnemonic along.
    Open(tbm::kCmdEdit, 2, [](HWND dlg, PVOID) {
        // An empty title is accepted here because Save still has its bitmap; without one the
        // notebook would refuse it.
        WinSetDlgItemText(g_inst->generalPage, 3113, "");
        Press(dlg, DID_OK);
    });
    EXPECT_EQ(tbm::MnemonicItem(inst_, 'k'), 0);
    EXPECT_EQ(Record(2)->title, nullptr);

    // A new button's mnemonic names the id the toolbar gave it.
    Open(tbm::kCmdCreate, 0, [](HWND dlg, PVOID) {
        WinSetDlgItemText(g_inst->generalPage, 3113, "~Print");
        Press(dlg, DID_OK);
    });
    ASSERT_EQ(Ids().size(), 4u);
    EXPECT_EQ(tbm::MnemonicItem(inst_, 'p'), Ids()[3]);
}

// Filled by two visits: the creating one sets the two check flags and the editing one the rest.
// The scripts therefore assign single members and do not replace the whole structure.
struct UndoSeen {
    bool endChecked = false, regularChecked = false;
    std::string title, bitmapName, action, parameters;
    bool editEnabled = false;
    LONG actions = 0;
};

TEST_F(NotebookTest, UndoOnEachPageFillsItAgainFromTheButton) {
    UndoSeen seen;
    Open(tbm::kCmdCreate, 2, [](HWND dlg, PVOID user) {
        auto &s = *static_cast<UndoSeen *>(user);
        HWND pos = g_inst->positionPage;
        Uncheck(pos, 3123);
        Check(pos, 3125);
        Uncheck(pos, 3159);
        Check(pos, 3160);
        // Sent to the page and not to the dialog, as each page has an Undo button of its own. For
        // a button not yet created, Undo returns to the initial choices, the end of the toolbar
        // and a regular button.
        Press(pos, 3120);
        s.endChecked = SHORT1FROMMR(WinSendDlgItemMsg(pos, 3123, BM_QUERYCHECK, 0, 0)) != 0;
        s.regularChecked = SHORT1FROMMR(WinSendDlgItemMsg(pos, 3159, BM_QUERYCHECK, 0, 0)) != 0;
        Press(dlg, DID_CANCEL);
    }, &seen);
    EXPECT_TRUE(seen.endChecked);
    EXPECT_TRUE(seen.regularChecked);

    Open(tbm::kCmdEdit, 2, [](HWND dlg, PVOID user) {
        auto &s = *static_cast<UndoSeen *>(user);
        Pump();
        HWND gen = g_inst->generalPage, act = g_inst->actionPage;
        WinSetDlgItemText(gen, 3113, "Other");
        Press(gen, 3180);  // no bitmap
        // Has to bring back the bitmap name and enable button 3150 again, along with the title.
        Press(gen, 3108);  // Undo
        WinSetDlgItemText(act, 3117, "Cmd: Open");
        WinSetDlgItemText(act, 3118, "--all");
        Press(act, 3115);  // Undo
        // Undo asks the owner for its list anew. A page that kept the old entries while adding
        // these would count more than 3.
        Pump();            // the owner's list again
        s.title = Text(gen, 3113);
        s.bitmapName = Text(gen, 3112);
        s.editEnabled = WinIsWindowEnabled(WinWindowFromID(gen, 3150)) != 0;
        s.action = Text(act, 3117);
        s.parameters = Text(act, 3118);
        s.actions = LONGFROMMR(WinSendDlgItemMsg(act, 3117, LM_QUERYITEMCOUNT, 0, 0));
        Press(dlg, DID_OK);
    }, &seen);
    EXPECT_EQ(seen.title, "Save");
    EXPECT_EQ(seen.bitmapName, "blank.bmp");
    EXPECT_TRUE(seen.editEnabled);
    EXPECT_EQ(seen.action, "Cmd: Save");
    EXPECT_EQ(seen.parameters, "-q");
    EXPECT_EQ(seen.actions, 3) << "filled once, not twice";
    // OK after Undo stores the button as it was.
    EXPECT_STREQ(Record(2)->title, "Save");
    EXPECT_STREQ(Record(2)->action, "Cmd: Save");
    EXPECT_NE(Record(2)->hbm, 0u);
    // The stored texts equal the old ones, so OK reports neither a title nor an action edit.
    EXPECT_TRUE(Codes(TBMN_TEXTEDITED).empty());
    EXPECT_TRUE(Codes(TBMN_ACTIONEDITED).empty());
}

TEST_F(NotebookTest, HelpOnEachPageShowsItsPanelOfTheProgramsHelp) {
    // A help library with the pages' panels, in place of the program's.
    WriteFileBytes(dir_.path() / "QUILLET.HLP",
                   ".panel 1000 Quillet/2\nHelp.\n.panel 16275 Position page\nWhere.\n"
                   ".panel 16280 Action page\nWhat.\n.panel 16285 General page\nHow it looks.\n");
    // Has to precede SetupHelp, which is to find the library written above.
    setenv("HELP", dir_.path().c_str(), 1);
    ASSERT_EQ(SetupHelp(hab_), 1u);
    static std::vector<std::string> shown;
    shown.clear();
    Open(tbm::kCmdCreate, 2, [](HWND dlg, PVOID) {
        // The order here fixes the indexes checked below: position page first, then general, then
        // action.
        for (auto [page, button] : {std::pair{g_inst->positionPage, 3121}, std::pair{g_inst->generalPage, 3133},
                                    std::pair{g_inst->actionPage, 3116}}) {
            Press(page, (ULONG)button);
            // The pages use the program's help instance, not the one a toolbar makes for its own
            // library.
            HWND help = PmQueryHelpWindow(hdlQueryHelpInstance());
            char text[256] = "";  // the panel's title, then its text
            if (help) WinQueryWindowText(WinWindowFromID(WinWindowFromID(help, FID_CLIENT), 100), sizeof text, text);
            // Adds an entry even if no help window came up. The text is then empty and fails its
            // own check, without shifting the other two.
            shown.push_back(text);
        }
        Press(dlg, DID_CANCEL);
    });
    // Ends the program's help before the fixture goes, so the next test does not meet an instance
    // built on this temporary library.
    DestroyHelpInstance();
    unsetenv("HELP");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NE(shown[0].find("Position page"), std::string::npos) << shown[0];
    EXPECT_NE(shown[1].find("General page"), std::string::npos) << shown[1];
    EXPECT_NE(shown[2].find("Action page"), std::string::npos) << shown[2];
}

}  // namespace
