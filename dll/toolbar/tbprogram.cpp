// The program's toolbars: made from their stored buttons and style in TOOLBAR.INI, or from their
// default menu resources, and stored again when their windows close.
#include "tbprogram.h"

#include <cstring>
#include <string>
#include <vector>

#include <pm/prf.h>
#include <pm/res.h>

#include "log/log.h"
#include "profile/settings.h"
#include "tbeditor.h"
#include "tbini.h"
#include "tbmenus/tbframe.h"
#include "tbmenus/tbint.h"

namespace tbar {

namespace {

// Each toolbar is kept as two entries under one application name: a style record and a template
// holding the buttons. ReadStored fetches the pair, CreateProgramToolbar builds the window from it
// or falls back to the menu resource, and SaveToolbarSettings writes the pair back. The functions
// outside the unnamed namespace mostly choose keys, and the load, save and reload of one toolbar
// must choose the same ones or its changes are lost.
constexpr ULONG kWindowStyle = 0x80000001u;  // visible, one row
constexpr ULONG kMaxTemplateBytes = 8 + 65535;

// Gives the look used without a stored record. The stored path overwrites the style, cell sizes,
// colours, font and bubble times but keeps the bitmap module and key colour from here.
TBMInfo DefaultInfo() {
    TBMInfo info{};
    info.cb = sizeof info;
    info.hmodBitmaps = PmQueryResourceModule("quillet");
    info.keyColor = 0xCCCCCC;
    info.backgroundColor = 0xCCCCCC;
    info.itemBackgroundColor = (ULONG)WinQuerySysColor(HWND_DESKTOP, SYSCLR_MENU, 0) & 0xFFFFFF;
    info.bubbleDelay = 1000;
    info.bubbleReadTime = 3500;
    return info;
}

// Result of ReadStored. The record may already be filled in while found is still false, when the
// buttons could not be read, so test found before using either of the others.
struct Stored {
    bool found = false;
    ToolbarIniData record;
    std::vector<BYTE> bytes;
};

// Reads a toolbar's record and its buttons; found only when both are whole.
Stored ReadStored(const char *recordKey, const char *templateKey, bool trace) {
    Stored s;
    HINI ini = PrfOpenProfile(0, TOOLBAR_INI);
    if (!ini) return s;
    if (trace) DisplayOut("Trying to get post window info");
    BYTE raw[kToolbarIniDataSize];
    ULONG size = sizeof raw;
    ULONG actual = 0;
    // The stored size must be exactly 128: an entry of 127 or 129 bytes counts as no record, and
    // the default toolbar is then used without an error being logged.
    if (PrfQueryProfileSize(ini, TOOLBAR_INI_APP, recordKey, &actual) && actual == sizeof raw &&
        PrfQueryProfileData(ini, TOOLBAR_INI_APP, recordKey, raw, &size) &&
        UnpackToolbarIniData(raw, size, s.record)) {
        ULONG tsize = 0;
        if (PrfQueryProfileSize(ini, TOOLBAR_INI_APP, templateKey, &tsize) && tsize > 0 && tsize <= kMaxTemplateBytes) {
            s.bytes.resize(tsize);
            ULONG got = tsize;
            if (PrfQueryProfileData(ini, TOOLBAR_INI_APP, templateKey, s.bytes.data(), &got) && got == tsize) {
                // A wrong size in the record only earns a warning. The profile's own size is used
                // from here on, so the buttons are still accepted.
                if (tsize != s.record.templateSize)
                    LogOut(LOG_WARNING, "[TOOLBAR] %s holds %lu bytes, its record says %lu", templateKey,
                           (unsigned long)tsize, (unsigned long)s.record.templateSize);
                s.found = true;
            }
        }
        if (!s.found)
            LogOut(LOG_ERROR, "[TOOLBAR] The stored buttons %s are missing or unreadable; using the default toolbar",
                   templateKey);
    }
    if (trace) DisplayOut("Closing the post window INI");
    PrfCloseProfile(ini);
    return s;
}

// Tries the stored toolbar first and the menu resource second. The id does double duty as window
// id and, in the fallback, as the menu resource's id, so the two must stay equal. Answers 0 when
// both attempts fail.
HWND CreateProgramToolbar(HWND frame, HWND owner, USHORT id, const char *recordKey, const char *templateKey,
                          BOOL attach, bool trace) {
    HAB hab = WinQueryAnchorBlock(frame);
    HMODULE mod = PmQueryResourceModule("quillet");
    Stored s = ReadStored(recordKey, templateKey, trace);
    TBMInfo info = DefaultInfo();
    HWND tb = 0;
    if (s.found) {
        if (trace) DisplayOut("Found a profile, loading toolbar");
        info.style = s.record.style;
        info.cellWidth = (LONG)s.record.cellWidth;
        info.cellHeight = (LONG)s.record.cellHeight;
        info.backgroundColor = s.record.backgroundColor;
        info.itemBackgroundColor = s.record.itemBackgroundColor;
        // info.font points into this local string, so the string has to live until
        // CreateToolbarFromTemplate returns. An empty name is passed as null.
        std::string font = s.record.font;
        info.font = font.empty() ? nullptr : font.data();
        info.bubbleDelay = s.record.bubbleDelay;
        info.bubbleReadTime = s.record.bubbleReadTime;
        tb = CreateToolbarFromTemplate(hab, frame, owner, kWindowStyle, 0, 0, 0, 0, HWND_TOP, id, s.bytes.data(),
                                       (ULONG)s.bytes.size(), &info, nullptr);
        if (!tb) {
            LogOut(LOG_ERROR, "[TOOLBAR] The stored toolbar %s is damaged; using the default toolbar", templateKey);
            // Drops the stored colours and times, and the font pointer, which would dangle once
            // this block's string is gone; the fallback below uses the same info.
            info = DefaultInfo();
        }
    } else if (trace) {
        DisplayOut("No toolbar found using resource");
    }
    if (!tb) {
        info.style = TOOLBAR_DEFAULT_STYLE;
        tb = TbMenuCreateFromResource(hab, frame, owner, kWindowStyle, 0, 0, 0, 0, HWND_TOP, id, mod, id, &info, nullptr);
    }
    if (tb && attach) TBMUtilsAddToFrame(frame, tb, TBM_SIDE_TOP);
    return tb;
}

bool SingleWindow() { return Globals.singleWindow != 0; }

}  // namespace

HWND CreateControlPanelToolbar(HWND frame, HWND owner, HWND, BOOL attach) {
    // The control panel's toolbar is the run's first: the toolbars' bitmap editor comes from
    // TOOLBAR.INI now, before any item notebook can run it.
    LoadBitmapEditorSetting();
    return CreateProgramToolbar(frame, owner, ID_CONTROLPANEL_TOOLBAR, "GroupIniData", "CmdGroupTemplate", attach, false);
}

// The group key itself names the record, and the key plus "Template" names the buttons: key 1abc
// gives 1abc and 1abcTemplate. In single-window mode, or with no key, group windows share the
// global pair. SaveGroupWindowToolbar must apply the same rule.
HWND CreateGroupWindowToolbar(HWND frame, HWND owner, HWND, const char *groupKeyText, BOOL attach) {
    if (SingleWindow() || !groupKeyText || !*groupKeyText)
        return CreateProgramToolbar(frame, owner, ID_GROUP_TOOLBAR, "GlobalToolbarData", "GlobalToolbar", attach, false);
    std::string templ = std::string(groupKeyText) + "Template";
    return CreateProgramToolbar(frame, owner, ID_GROUP_TOOLBAR, groupKeyText, templ.c_str(), attach, false);
}

HWND CreatePostWindowToolbar(HWND frame, HWND owner, HWND, BOOL attach) {
    DisplayOut("Loading post window toolbar");
    HWND tb = CreateProgramToolbar(frame, owner, ID_POST_TOOLBAR, "PostWndIniData", "CmdPostWndTemplate", attach, true);
    DisplayOut("leaving toolbar load %08lx", (unsigned long)tb);
    return tb;
}

extern "C" BOOL SaveToolbarSettings(HWND toolbar, const char *recordKey, const char *templateKey) {
    std::vector<BYTE> bytes;
    if (!toolbar || !tbm::BuildTemplateBuffer(toolbar, bytes)) {
        // Never store a toolbar whose buttons could not be written out: the stored one stays.
        LogOut(LOG_ERROR, "[TOOLBAR] The toolbar %s could not be written out; the stored one is kept", templateKey);
        return FALSE;
    }
    HINI ini = PrfOpenProfile(0, TOOLBAR_INI);
    if (!ini) {
        LogOut(LOG_ERROR, "[TOOLBAR] %s cannot be opened (error %lu); the toolbar %s is not stored", TOOLBAR_INI,
               (unsigned long)PrfQueryLastError(), templateKey);
        return FALSE;
    }
    DisplayOut("Writing the template %s : %d for %08lx", templateKey, (int)bytes.size(), (unsigned long)toolbar);
    BOOL ok = PrfWriteProfileData(ini, TOOLBAR_INI_APP, templateKey, bytes.data(), (ULONG)bytes.size());
    TBMInfo info{};
    ToolbarIniData d;
    if (WinSendMsg(toolbar, TBMM_GETINFO, &info, 0)) {
        d.style = info.style;
        d.cellWidth = (ULONG)info.cellWidth;
        d.cellHeight = (ULONG)info.cellHeight;
        d.backgroundColor = info.backgroundColor;
        d.itemBackgroundColor = info.itemBackgroundColor;
        // Copied into the record's own string here, because the strings in info are released a few
        // lines down.
        d.font = info.font ? info.font : "";
        d.bubbleDelay = info.bubbleDelay;
        d.bubbleReadTime = info.bubbleReadTime;
        TBMUtilsFreeTBMInfoStrings(&info);
    }
    d.templateSize = (ULONG)bytes.size();
    auto record = PackToolbarIniData(d);
    // The record goes second and only after the buttons were written, so a failed button write
    // does not leave a new record describing old buttons.
    if (ok) ok = PrfWriteProfileData(ini, TOOLBAR_INI_APP, recordKey, record.data(), (ULONG)record.size());
    DisplayOut("Writing the INI data");
    if (!PrfCloseProfile(ini)) ok = FALSE;
    if (!ok)
        LogOut(LOG_ERROR, "[TOOLBAR] The toolbar %s could not be written to %s (error %lu)", templateKey, TOOLBAR_INI,
               (unsigned long)PrfQueryLastError());
    return ok;
}

BOOL SaveGroupWindowToolbar(HWND toolbar, const char *groupKeyText) {
    if (SingleWindow() || !groupKeyText || !*groupKeyText)
        return SaveToolbarSettings(toolbar, "GlobalToolbarData", "GlobalToolbar");
    std::string templ = std::string(groupKeyText) + "Template";
    return SaveToolbarSettings(toolbar, groupKeyText, templ.c_str());
}

// Takes over only the buttons: the style record has to be whole because ReadStored demands it, but
// its values are not applied. Without a complete stored pair the toolbar is left as it is.
void ReloadGlobalToolbar(HWND toolbar) {
    Stored s = ReadStored("GlobalToolbarData", "GlobalToolbar", false);
    if (!s.found) return;
    std::string why;
    if (!tbm::ReplaceItemsFromTemplate(toolbar, s.bytes.data(), s.bytes.size(), &why))
        LogOut(LOG_ERROR, "[TOOLBAR] The global toolbar is not loaded: %s", why.c_str());
}

}  // namespace tbar
