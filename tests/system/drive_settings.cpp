// Scenarios "settings-change" and "settings-check": settings changed on the notebook (the
// shutdown confirmation switched off, the mail connections raised) and the control panel's
// toolbar customised with its style dialog (texts shown, bubble help after 250 ms); after a
// restart the notebook shows the same values and the toolbar comes back customised.
#include <string>

#include <pm/win.h>

#include "ctrlpan/ctrlpan.h"
#include "hdl/hdl.h"
#include "notebook/notebook.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"
#include "tbmenus/tbint.h"
#include "tbmenus/tbmenus.h"

#include "drive.h"

namespace drive {
namespace {

// The page constants are dialog ids that Page() looks up. kMailMax and kConfirmShutdown are
// controls on those two pages, and the kStyle ids are controls of the toolbar's style dialog.
constexpr ULONG kMailPage = 12, kConfirmPage = 3260;
constexpr USHORT kMailMax = 132, kConfirmShutdown = 3261;
constexpr USHORT kStyleShowText = 3143, kStyleBubble = 3181, kStyleDelay = 3182, kStyleOk = 3139;
constexpr USHORT kToolbarStyleCommand = 228;

// Searches the notebook's page table for the dialog id; 0 when no row has it.
HWND Page(ULONG dialog) {
    for (auto &row : ProgramPageTable)
        if (row.dialog == dialog) return row.page;
    return 0;
}

// The defaults are the opposite of what SettingsCheck expects (3 connections, no question), so a
// record that was never filled cannot pass its checks.
struct PageValues {
    bool seen = false;
    LONG mailMax = 0;
    bool confirmShutdown = true;
};

// Opens the settings notebook (Settings, 401); act runs on its pages, then OK or Cancel.
void OnNotebook(void (*act)(HWND, PageValues &), PageValues &values, USHORT button) {
    struct Ctx {
        void (*act)(HWND, PageValues &);
        PageValues *values;
        USHORT button;
    };
    // Static because the script's callback runs after this function has returned: Command only
    // posts the menu command. values is kept by address too, so it must still exist when the
    // callback runs.
    static Ctx ctx;
    ctx = {act, &values, button};
    // Registered before the command is posted, so the script is in place when the notebook opens.
    WinScriptDialog(DLG_SETTINGSNOTEBOOK, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID p) {
                        auto *c = static_cast<Ctx *>(p);
                        c->act(dlg, *c->values);
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(c->button), 0);
                    },
                    &ctx, 1);
    Command(401);
}

void ReadPages(HWND, PageValues &v) {
    LONG value = 0;
    WinSendDlgItemMsg(Page(kMailPage), kMailMax, SPBM_QUERYVALUE, MPFROMP(&value), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    v.mailMax = value;
    v.confirmShutdown = SHORT1FROMMR(WinSendDlgItemMsg(Page(kConfirmPage), kConfirmShutdown, BM_QUERYCHECK, 0, 0)) != 0;
    // Tells the waiting scenario that the callback ran; a closed notebook alone would not, since
    // it is also closed before it opens.
    v.seen = true;
}

// Reads the pages back after changing them, which also sets seen; SettingsChange waits for that.
void ChangePages(HWND dlg, PageValues &v) {
    WinSendDlgItemMsg(Page(kMailPage), kMailMax, SPBM_SETCURRENTVALUE, MPFROMLONG(3), 0);
    WinSendDlgItemMsg(Page(kConfirmPage), kConfirmShutdown, BM_SETCHECK, MPFROMSHORT(0), 0);
    ReadPages(dlg, v);
}

ToolbarInstance *PanelToolbar() {
    HWND tb = hdlQueryPanelToolbar();
    return tb ? tbm::InstanceOf(tb) : nullptr;
}

void SettingsChange() {
    if (!WaitFor([] { return PanelToolbar() != nullptr; }, "the control panel has its toolbar")) return;
    // The bit must be set at the start, or finding it clear later would prove nothing.
    if (!Check(OnMainHolds([] { return (Globals.confirmations[0] & 0x01) != 0; }),
               "the shutdown question is switched on at first"))
        return;

    PageValues values;
    OnNotebook(ChangePages, values, DID_OK);
    // seen becomes true while the notebook is still open, so the wait also needs it closed before
    // the settings are compared.
    if (!WaitFor([&] { return OnMainHolds([&] { return values.seen && !SettingsNotebookOpen; }); },
                 "the notebook was changed and closed with OK"))
        return;
    Check(OnMainHolds([] {
              return Servers[MAIL_SERVER_SLOT].maxConnections[KIND_MAIL] == 3 && !(Globals.confirmations[0] & 0x01);
          }),
          "the notebook's values are the settings");

    // The toolbar's style dialog (its context menu's Style item): texts shown, bubble help.
    ULONG before = 0;
    HWND client = 0;
    OnMain([&] {
        ToolbarInstance *inst = PanelToolbar();
        before = inst->style;
        client = inst->client;
    });
    // Static, as the dialog opens only once the posted command is handled. OK is pressed last,
    // after both boxes and the delay are set.
    static const SCRIPTACTION style[] = {{SCRIPT_CHECK, kStyleShowText, "1"},
                                         {SCRIPT_CHECK, kStyleBubble, "1"},
                                         {SCRIPT_SETTEXT, kStyleDelay, "250"},
                                         {SCRIPT_PRESS, kStyleOk, nullptr}};
    WinScriptDialog(tbm::kStyleDialogId, nullptr, sizeof style / sizeof style[0], style, nullptr, nullptr, 1);
    WinPostMsg(client, WM_COMMAND, MPFROMSHORT(kToolbarStyleCommand), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    ULONG after = 0, delay = 0;
    WaitFor(
        [&] {
            OnMain([&] {
                ToolbarInstance *inst = PanelToolbar();
                after = inst->style;
                delay = inst->bubbleDelay;
            });
            // The text flag is inverted: showing texts means TBF_NOTEXT is clear, while bubble
            // help means TBF_BUBBLEHELP is set. The delay is a separate field.
            return !(after & TBF_NOTEXT) && (after & TBF_BUBBLEHELP) && delay == 250;
        },
        "the toolbar shows texts and bubble help after 250 ms");
    // Compares the flags only; a new delay with unchanged flags would fail here.
    Check(after != before, "the toolbar's style changed");
    Report("fact toolbar-style=%#lx", (unsigned long)after);
}

void SettingsCheck() {
    // Tests the loaded settings before the notebook opens, apart from what its pages show. The
    // values are those SettingsChange left: 3 connections and bit 0x01 clear.
    Check(OnMainHolds([] {
              return Servers[MAIL_SERVER_SLOT].maxConnections[KIND_MAIL] == 3 && !(Globals.confirmations[0] & 0x01);
          }),
          "the settings came back");
    PageValues values;
    // Cancel, with an action that only reads, leaves the settings as they were loaded.
    OnNotebook(ReadPages, values, DID_CANCEL);
    if (!WaitFor([&] { return OnMainHolds([&] { return values.seen && !SettingsNotebookOpen; }); },
                 "the notebook was read and cancelled"))
        return;
    Check(values.mailMax == 3, "the Mail page shows 3 connections");
    Check(!values.confirmShutdown, "the Confirmations page shows no shutdown question");
    ULONG style = 0, delay = 0;
    if (!WaitFor([] { return PanelToolbar() != nullptr; }, "the control panel has its toolbar")) return;
    OnMain([&] {
        ToolbarInstance *inst = PanelToolbar();
        style = inst->style;
        delay = inst->bubbleDelay;
    });
    Report("fact toolbar-style=%#lx", (unsigned long)style);
    Check(!(style & TBF_NOTEXT) && (style & TBF_BUBBLEHELP) && delay == 250, "the toolbar came back customised");
}

}  // namespace

// settings-check passes only on settings that an earlier run of settings-change has saved.
void RegisterSettingsScenarios() {
    AddScenario("settings-change", {nullptr, SettingsChange});
    AddScenario("settings-check", {nullptr, SettingsCheck});
}

}  // namespace drive
