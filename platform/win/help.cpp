// The help manager: help instances (object windows that answer the HM_ messages), their
// association with application windows, help tables from memory or resources, and the help
// window that shows a library's panels with Previous, Contents and Index. An instance finds its
// libraries when it is made and reads them when it first shows help.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <pm/dlg.h>
#include <pm/gpi.h>
#include <pm/mle.h>

#include "../controls/mleint.h"
#include "helpint.h"
#include "winint.h"

// Routes each help request from an instance's window procedure to a library panel, a help table
// entry or a generated page, and shows it in one reused window. Every request that displays
// something takes the same path: read pending libraries, create the window if needed, push the id
// on the history, then render from that id. The instance state hangs off window pointer 0 of both
// the object window and the help client, so all the window procedures work on the same data.
// Associations live apart from it in a global map under a lock. The resource loader is a weak
// symbol, so its address must be tested before it is called.
extern "C" APIRET DosGetResource(HMODULE hmod, ULONG idType, ULONG idName, PVOID *ppb) __attribute__((weak));

namespace pmhelp {

namespace {

constexpr ULONG ID_TEXT = 100, ID_PREV = 101, ID_CONTENTS = 102, ID_INDEX = 103;
// They share the USHORT type of real panel ids, so one history can hold both; Render tests for
// them before it searches the library.
constexpr USHORT kContents = 0xffff, kIndex = 0xfffe, kUsing = 0xfffd;  // pseudo panels of the history

// What "Using help" shows: the help window's own panel, the same for every library.
const char kUsingHelpText[] =
    "The help window shows one panel of help at a time. Scroll it with the scroll bar or the "
    "arrow and page keys.\n\n"
    "  Previous   goes back to the panel shown before this one.\n"
    "  Contents   lists every panel of the help; double-click a line, or press Enter on it, to "
    "show that panel.\n"
    "  Index      lists the subjects of the panels in alphabetical order; choose one the same "
    "way.\n\n"
    "Esc or the window's Close hides the help window; the Help button of a dialog, F1, or the "
    "Help menu of a window shows it again with the panel about that window.";

struct TableEntry {
    USHORT idApp;
    std::vector<std::pair<USHORT, USHORT>> items;  // child id -> panel
    // Panel for the window as a whole, used when no item matches; 0 means there is none.
    USHORT idExt;
};

struct Instance {
    HWND hwnd = 0;
    Library lib;
    // The libraries found when the instance was made, read at the first request that shows help
    // (a program asks for help seldom, and starts without reading it); empty once read.
    std::vector<std::string> unread;
    // Set when the creator gave no title; Loaded then replaces the default "Help" with the
    // library's own title, if it has one.
    bool titleFromLibrary = false;
    std::string title;
    bool showIds = false;
    std::vector<TableEntry> table;
    // active is told of missing panels and supplies the id for extended help; relative, when set,
    // is preferred for placing a new help window.
    HWND active = 0, relative = 0;
    // Zero until help is first shown. Closing only hides the frame, so both handles normally last
    // as long as the instance.
    HWND frame = 0, client = 0;
    std::vector<USHORT> history;  // panels shown, the current one last
    // 0 marks a line that leads nowhere. The vector is empty while an ordinary panel is shown, and
    // that is how HelpTextProc knows to leave the mouse and keys alone.
    std::vector<USHORT> lineTargets;  // contents and index: the panel of each text line
};

// Guards g_assoc only. It is not recursive, so code holding it must not call the association
// functions below.
std::mutex g_lock;
std::map<HWND, HWND> g_assoc;  // application window -> instance

// The class name is checked before the window pointer is cast, because a window of another class
// may keep something else there. Callers must handle null, which also comes back once WM_DESTROY
// has cleared the pointer.
Instance *Get(HWND h) {
    char cls[32] = "";
    WinQueryClassName(h, sizeof cls, cls);
    if (std::strcmp(cls, "#helpinstance") != 0) return nullptr;
    return (Instance *)WinQueryWindowPtr(h, 0);
}

// Help tables in memory: entries up to idAppWindow 0; subtables {cw, id, panel, ..., 0}.
bool CopyTable(const HELPTABLE *t, std::vector<TableEntry> &out) {
    out.clear();
    // A null table gives an empty result, which FromTable later reports as an undefined table.
    // Everything is copied, so the caller's arrays are not referred to afterwards.
    for (int i = 0; t && t[i].idAppWindow && i < 4096; ++i) {
        TableEntry e{t[i].idAppWindow, {}, t[i].idExtPanel};
        const USHORT *s = t[i].phstHelpSubTable;
        if (s) {
            // The first word is the item size in words. Items need at least an id and a panel, so
            // smaller values count as 2; with 3 the items start at words 1, 4 and 7 and the third
            // word of each is skipped.
            USHORT cw = s[0] < 2 ? 2 : s[0];
            for (int k = 1; s[k] && k < 65536; k += cw) e.items.push_back({s[k], s[k + 1]});
        }
        out.push_back(std::move(e));
    }
    return true;
}

// Help tables in resources (res.h): RT_HELPTABLE {idApp, idSubTable, idExt}..., RT_HELPSUBTABLE
// {cw, id, panel, ..., 0}.
bool LoadTable(HMODULE hmod, USHORT id, std::vector<TableEntry> &out) {
    // Cleared before the lookup, so a failed load also drops the table the instance had.
    out.clear();
    PVOID p = nullptr;
    // The address of the weak function is null when nothing linked in provides it; resource tables
    // then count as not found.
    if (!&DosGetResource || DosGetResource(hmod, RT_HELPTABLE, id, &p) != NO_ERROR || !p) return false;
    const BYTE *b = (const BYTE *)p;
    for (int i = 0; i < 4096; ++i) {
        USHORT w[3];
        // Each entry is three 16-bit words, so entry 2 starts at byte 12. Copying the bytes avoids
        // relying on the resource's alignment.
        std::memcpy(w, b + i * 6, 6);
        if (!w[0]) break;
        TableEntry e{w[0], {}, w[2]};
        PVOID sp = nullptr;
        // When the subtable cannot be loaded the entry is still kept without items, so its
        // extended panel remains usable.
        if (w[1] && DosGetResource(hmod, RT_HELPSUBTABLE, w[1], &sp) == NO_ERROR && sp) {
            const BYTE *sb = (const BYTE *)sp;
            USHORT cw;
            std::memcpy(&cw, sb, 2);
            if (cw < 2) cw = 2;
            // k counts words, not bytes: with cw 2 the second item is at word 3, which is byte 6.
            for (int k = 1; k < 65536; k += cw) {
                USHORT item[2];
                // The id is read alone first, because the terminating zero has no panel word after
                // it.
                std::memcpy(item, sb + k * 2, 2);
                if (!item[0]) break;
                std::memcpy(item + 1, sb + (k + 1) * 2, 2);
                e.items.push_back({item[0], item[1]});
            }
        }
        out.push_back(std::move(e));
    }
    return true;
}

// With ids on, panel 12 titled "Printing" becomes "12: Printing".
std::string PanelTitle(const Instance *in, const Panel &p) {
    return in->showIds ? std::to_string(p.id) + ": " + p.title : p.title;
}

// Needs an existing client window. The Previous button is enabled from the history's size, so
// callers must push or pop before they render.
void Show(Instance *in, const std::string &heading, const std::string &body) {
    HWND mle = WinWindowFromID(in->client, ID_TEXT);
    std::string all = heading + "\n\n" + body;
    WinSetWindowText(mle, all.c_str());
    // The heading line stands out: the text starts selected-free at the top.
    WinSendMsg(mle, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(0));
    WinSendMsg(mle, MLM_SETFIRSTCHAR, MPFROMLONG(0), nullptr);
    WinEnableWindow(WinWindowFromID(in->client, ID_PREV), in->history.size() > 1);
}

// Draws the page for an id without touching the history. The line targets are dropped first, so
// those of an earlier list cannot act on the new text.
void Render(Instance *in, USHORT id) {
    in->lineTargets.clear();
    if (id == kUsing) {
        Show(in, "Using help", kUsingHelpText);
        return;
    }
    if (id == kContents || id == kIndex) {
        std::vector<std::pair<std::string, USHORT>> rows;
        if (id == kContents) {
            for (const Panel &p : in->lib.panels) rows.push_back({PanelTitle(in, p), p.id});
        } else {
            for (const Panel &p : in->lib.panels) {
                // A panel without index entries is listed under its title, so that it can still be
                // reached from the index.
                if (p.index.empty()) rows.push_back({p.title, p.id});
                for (const std::string &e : p.index) rows.push_back({e, p.id});
            }
            // Upper and lower case sort together, so "apple" comes before "Banana". Subjects that
            // compare equal have no fixed order among themselves.
            std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
                return strcasecmp(a.first.c_str(), b.first.c_str()) < 0;
            });
        }
        std::string body;
        // These two zeros match the heading and "\n\n" that Show puts before the body, so the
        // first row's target is at index 2. A change to that layout must be made in both places.
        in->lineTargets.assign(2, 0);  // heading and the empty line below it
        for (const auto &r : rows) {
            body += "  " + r.first + "\n";
            in->lineTargets.push_back(r.second);
        }
        Show(in, id == kContents ? "Contents" : "Index", body + "\n(Double-click a line or press Enter on it.)");
        return;
    }
    const Panel *p = in->lib.Find(id);
    if (!p) return;
    // An empty panel still gets a page, such as "Help panel 12 (Printing) has no text yet."
    std::string body = p->text.empty() ? "Help panel " + std::to_string(p->id) + " (" + p->title + ") has no text yet."
                                       : p->text;
    Show(in, PanelTitle(in, *p), body);
}

// Opens the panel of the text line under the cursor (contents and index).
bool FollowLine(Instance *in) {
    HWND mle = WinWindowFromID(in->client, ID_TEXT);
    // Character position -1 asks for the line that holds the cursor.
    LONG line = LONGFROMMR(WinSendMsg(mle, MLM_LINEFROMCHAR, MPFROMLONG(-1), nullptr));
    // Rejects the heading and blank line, whose target is 0, and the closing hint, which lies past
    // the end of the vector. False lets the caller pass the event on to the text control.
    if (line < 0 || (size_t)line >= in->lineTargets.size() || !in->lineTargets[(size_t)line]) return false;
    // Copied out before Render, which clears lineTargets.
    USHORT id = in->lineTargets[(size_t)line];
    // Pushed on top of the list page, so Previous returns to the contents or index.
    in->history.push_back(id);
    Render(in, id);
    return true;
}

// The text control's own procedure, saved when it is subclassed. One variable serves every
// instance because all of them subclass the same window class.
PFNWP g_mleProc = nullptr;

MRESULT HelpTextProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The text control has no instance pointer of its own; it is taken from the parent, the help
    // client.
    Instance *in = (Instance *)WinQueryWindowPtr(WinQueryWindow(hwnd, QW_PARENT), 0);
    if (in && !in->lineTargets.empty()) {
        if (msg == WM_BUTTON1DBLCLK) {
            // The double-click is replayed as a press and release so that the control moves its
            // cursor to the clicked line before FollowLine asks for it.
            g_mleProc(hwnd, WM_BUTTON1DOWN, mp1, mp2);
            g_mleProc(hwnd, WM_BUTTON1UP, mp1, mp2);
            if (FollowLine(in)) return (MRESULT)TRUE;
        }
        // Only the key-down counts, so one press of Enter follows one line.
        if (msg == WM_CHAR && !(SHORT1FROMMP(mp1) & KC_KEYUP) && (SHORT1FROMMP(mp1) & KC_VIRTUALKEY) &&
            (SHORT2FROMMP(mp2) == VK_ENTER || SHORT2FROMMP(mp2) == VK_NEWLINE) && FollowLine(in))
            return (MRESULT)TRUE;
    }
    return g_mleProc(hwnd, msg, mp1, mp2);
}

// Coordinates start at the bottom left. The buttons stand in a row at x 6, 96 and 186, and the
// text takes everything above the lowest 36 units (24 + 2 * 6).
void LayoutClient(HWND client) {
    RECTL r;
    WinQueryWindowRect(client, &r);
    LONG bh = 24, bw = 84, gap = 6;
    LONG x = gap;
    for (ULONG id : {ID_PREV, ID_CONTENTS, ID_INDEX}) {
        WinSetWindowPos(WinWindowFromID(client, id), 0, x, gap, bw, bh, SWP_MOVE | SWP_SIZE);
        x += bw + gap;
    }
    // The height is held at 0 when the client is lower than the button row.
    WinSetWindowPos(WinWindowFromID(client, ID_TEXT), 0, 0, bh + 2 * gap, r.xRight, std::max<LONG>(0, r.yTop - bh - 2 * gap),
                    SWP_MOVE | SWP_SIZE);
}

MRESULT HelpClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Null for messages sent while the window is being created, since EnsureWindow stores the
    // pointer afterwards; the commands, close and Esc test for it.
    Instance *in = (Instance *)WinQueryWindowPtr(hwnd, 0);
    switch (msg) {
    case WM_SIZE:
        LayoutClient(hwnd);
        return nullptr;
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinQueryWindowRect(hwnd, &r);
        WinFillRect(hps, &r, SYSCLR_DIALOGBACKGROUND);
        WinEndPaint(hps);
        return nullptr;
    }
    case WM_COMMAND:
        if (!in) return nullptr;
        switch (SHORT1FROMMP(mp1)) {
        case ID_PREV:
            // The last entry is the page on view, so it is removed and the one below is drawn
            // without being pushed again. From {12, contents, 30} this drops 30 and shows the
            // contents. The first page is never popped.
            if (in->history.size() > 1) {
                in->history.pop_back();
                Render(in, in->history.back());
            }
            return nullptr;
        case ID_CONTENTS:
        case ID_INDEX: {
            USHORT id = SHORT1FROMMP(mp1) == ID_CONTENTS ? kContents : kIndex;
            in->history.push_back(id);
            Render(in, id);
            return nullptr;
        }
        }
        return nullptr;
    case WM_CLOSE:
        // Hidden, not destroyed: the history stays, and the next request reuses the frame.
        if (in) WinShowWindow(in->frame, FALSE);
        return nullptr;
    case WM_CHAR:
        if (in && (SHORT1FROMMP(mp1) & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_ESC &&
            !(SHORT1FROMMP(mp1) & KC_KEYUP)) {
            WinShowWindow(in->frame, FALSE);
            return (MRESULT)TRUE;
        }
        break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Returns at once while the frame is alive and builds a new one if it was destroyed. Failure is
// not returned, so callers test in->frame.
void EnsureWindow(Instance *in) {
    if (in->frame && WinIsWindow(0, in->frame)) return;
    pmctl::RegisterMleClass();
    WinRegisterClass(0, "#helpclient", HelpClientProc, CS_SIZEREDRAW, 4);
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX;
    HWND client = 0;
    in->frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "#helpclient", in->title.c_str(), 0, 0, 0, &client);
    in->client = client;
    if (!in->frame || !client) return;
    // Stored before the text control is created and subclassed, because HelpTextProc looks the
    // instance up through this window.
    WinSetWindowPtr(client, 0, in);
    HWND mle = WinCreateWindow(client, WC_MLE, "", WS_VISIBLE | MLS_BORDER | MLS_VSCROLL | MLS_WORDWRAP | MLS_READONLY,
                               0, 0, 0, 0, client, HWND_TOP, ID_TEXT, nullptr, nullptr);
    g_mleProc = WinSubclassWindow(mle, HelpTextProc);
    WinSendMsg(mle, MLM_SETBACKCOLOR, MPFROMLONG(SYSCLR_HELPBACKGROUND), nullptr);
    WinSendMsg(mle, MLM_SETTEXTCOLOR, MPFROMLONG(SYSCLR_HELPTEXT), nullptr);
    const char *labels[] = {"~Previous", "~Contents", "~Index"};
    ULONG ids[] = {ID_PREV, ID_CONTENTS, ID_INDEX};
    for (int i = 0; i < 3; ++i)
        WinCreateWindow(client, WC_BUTTON, labels[i], WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_NOPOINTERFOCUS, 0, 0,
                        0, 0, client, HWND_BOTTOM, ids[i], nullptr, nullptr);
    // To the right of the window it helps with, or centred on the desktop.
    LONG dcx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), dcy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    // Capped to the screen, which also keeps dcy - cy from going negative as the upper bound of
    // the clamp below.
    LONG cx = std::min<LONG>(480, dcx), cy = std::min<LONG>(400, dcy);
    LONG x = (dcx - cx) / 2, y = (dcy - cy) / 2;
    SWP swp;
    HWND rel = in->relative ? in->relative : in->active;
    // Used only if the help window fits entirely to the right. A window at x 100, 500 wide, on a
    // 1280 desktop gives 100 + 500 + 480 = 1080, so help opens at x 600; otherwise the centred
    // position stands.
    if (rel && WinQueryWindowPos(rel, &swp) && swp.x + swp.cx + cx <= dcx) {
        x = swp.x + swp.cx;
        // Lines up the top edges, y being measured from the bottom: a window at y 300, 200 high,
        // with help 400 high gives 300 + 200 - 400 = 100. The clamp keeps the result on the
        // desktop.
        y = std::clamp<LONG>(swp.y + swp.cy - cy, 0, dcy - cy);
    }
    WinSetWindowPos(in->frame, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE);
    LayoutClient(client);
}

// Reads the instance's libraries when they were not read yet: 0 or the HM error code.
ULONG Loaded(Instance *in) {
    if (in->unread.empty()) return 0;
    Library lib;
    std::string err;
    // Reads into a local library, so an error leaves both the list and the current library as they
    // were and the next request tries again.
    ULONG rc = ReadLibraries(in->unread, lib, err);
    if (rc) {
        std::fprintf(stderr, "[HELP] %s\n", err.c_str());
        return rc;
    }
    // An empty list is the sign that reading is done, so it is cleared only after success.
    in->unread.clear();
    in->lib = std::move(lib);
    if (in->titleFromLibrary && !in->lib.title.empty()) {
        in->title = in->lib.title;
        if (in->frame) WinSetWindowText(in->frame, in->title.c_str());
    }
    return 0;
}

// The panel is looked up before the window is made, so an unknown id neither opens a window nor
// enters the history. Returns 0 or an HM error code.
ULONG Display(Instance *in, USHORT id) {
    if (ULONG rc = Loaded(in)) return rc;
    const Panel *p = in->lib.Find(id);
    if (!p) {
        // The active window is told by message in addition to the returned code, since the request
        // may have come from elsewhere.
        if (in->active) WinSendMsg(in->active, HM_ERROR, MPFROMLONG((LONG)HMERR_PANEL_NOT_FOUND), nullptr);
        return HMERR_PANEL_NOT_FOUND;
    }
    EnsureWindow(in);
    if (!in->frame) return HMERR_NO_MEMORY;
    in->history.push_back(id);
    Render(in, id);
    WinShowWindow(in->frame, TRUE);
    WinSetActiveWindow(HWND_DESKTOP, in->frame);
    return 0;
}

// Like Display but for the pseudo panels, which are not in the library and so need no lookup. The
// libraries are still read first, and an error there stops even "Using help".
ULONG DisplaySpecial(Instance *in, USHORT which) {
    if (ULONG rc = Loaded(in)) return rc;
    EnsureWindow(in);
    if (!in->frame) return HMERR_NO_MEMORY;
    in->history.push_back(which);
    Render(in, which);
    WinShowWindow(in->frame, TRUE);
    WinSetActiveWindow(HWND_DESKTOP, in->frame);
    return 0;
}

// The first entry for the frame decides. If it maps item 101 to panel 12 and has extended panel 9,
// item 101 shows 12, while item 102, or 0 for the window itself, shows 9. The error codes tell
// apart no table, no entry for the frame, and an entry with nothing to show.
ULONG FromTable(Instance *in, USHORT idFrame, USHORT idItem) {
    if (in->table.empty()) return HMERR_HELPTABLE_UNDEFINE;
    for (const TableEntry &e : in->table) {
        if (e.idApp != idFrame) continue;
        if (idItem)
            for (const auto &it : e.items)
                if (it.first == idItem) return Display(in, it.second);
        if (e.idExt) return Display(in, e.idExt);
        return HMERR_HELPSUBITEM_NOT_FOUND;
    }
    return HMERR_HELPITEM_NOT_FOUND;
}

MRESULT InstanceProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Instance *in = (Instance *)WinQueryWindowPtr(hwnd, 0);
    // The pointer is unset during creation and again after WM_DESTROY, so such messages get
    // default handling.
    if (!in) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_DESTROY:
        // The frame is a child of the desktop and would outlive the object window. It must go
        // before the instance is deleted, because its procedures use the instance.
        if (in->frame && WinIsWindow(0, in->frame)) WinDestroyWindow(in->frame);
        WinSetWindowPtr(hwnd, 0, nullptr);
        delete in;
        return nullptr;
    case HM_DISPLAY_HELP: {
        if (SHORT1FROMMP(mp2) == HM_PANELNAME) {
            // Panels are found by id only; a name that is a number will do.
            const char *name = (const char *)mp1;
            // A null or non-numeric name gives 0 and is refused. The range is tested before the
            // cast, as 65537 would otherwise wrap to panel 1.
            long id = name ? std::strtol(name, nullptr, 10) : 0;
            if (id < 1 || id > 65535) return MRFROMLONG((LONG)HMERR_PANEL_NOT_FOUND);
            return MRFROMLONG((LONG)Display(in, (USHORT)id));
        }
        // No panel asks for the help window's own "Using help".
        if (!SHORT1FROMMP(mp1)) return MRFROMLONG((LONG)DisplaySpecial(in, kUsing));
        return MRFROMLONG((LONG)Display(in, SHORT1FROMMP(mp1)));
    }
    case HM_HELP_CONTENTS: return MRFROMLONG((LONG)DisplaySpecial(in, kContents));
    case HM_HELP_INDEX: return MRFROMLONG((LONG)DisplaySpecial(in, kIndex));
    case HM_EXT_HELP: {
        HWND a = in->active;
        if (!a) return MRFROMLONG((LONG)HMERR_NO_FRAME_WND_IN_CHAIN);
        // Item 0 asks the table for the extended panel of the active window's id.
        return MRFROMLONG((LONG)FromTable(in, WinQueryWindowUShort(a, QWS_ID), 0));
    }
    case HM_SET_ACTIVE_WINDOW:
        in->active = (HWND)(uintptr_t)mp1;
        in->relative = (HWND)(uintptr_t)mp2;
        return MRFROMLONG(0);
    case HM_DISMISS_WINDOW:
        if (in->frame && WinIsWindow(0, in->frame)) WinShowWindow(in->frame, FALSE);
        return MRFROMLONG(0);
    case HM_SET_HELP_WINDOW_TITLE:
        in->title = mp1 ? (const char *)mp1 : "";
        if (in->frame) WinSetWindowText(in->frame, in->title.c_str());
        return MRFROMLONG(0);
    case HM_SET_SHOW_PANEL_ID:
        // Any value other than show or toggle turns the ids off. The page on view is not redrawn;
        // the change appears at the next Render.
        in->showIds = ULONGFROMMP(mp1) == CMIC_SHOW_PANEL_ID ||
                      (ULONGFROMMP(mp1) == CMIC_TOGGLE_PANEL_ID && !in->showIds);
        return MRFROMLONG(0);
    case HM_CREATE_HELP_TABLE:
        CopyTable((const HELPTABLE *)mp1, in->table);
        return MRFROMLONG(0);
    case HM_LOAD_HELP_TABLE:
        return MRFROMLONG(LoadTable((HMODULE)ULONGFROMMP(mp2), SHORT1FROMMP(mp1), in->table) ? 0
                                                                                            : (LONG)HMERR_HELPTABLE_UNDEFINE);
    case HM_SET_HELP_LIBRARY_NAME: {
        Library lib;
        std::string err;
        // Unlike at creation, the library is read at once, into a local, so a failure keeps the
        // current one.
        ULONG rc = LoadLibraries(mp1 ? (const char *)mp1 : "", lib, err);
        if (rc) return MRFROMLONG((LONG)rc);
        in->lib = std::move(lib);
        // Without this, Loaded would later replace the new library with the ones found at
        // creation.
        in->unread.clear();
        // The old entries are panel ids of the replaced library.
        in->history.clear();
        return MRFROMLONG(0);
    }
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

}  // namespace pmhelp

using namespace pmhelp;

extern "C" {

// Libraries are only located here, so errors in reading them surface at the first display instead.
// Failure returns 0 with the reason in ulReturnCode.
HWND WinCreateHelpInstance(HAB, PHELPINIT phi) {
    if (!phi) return 0;
    phi->ulReturnCode = 0;
    auto in = std::make_unique<Instance>();
    std::string err;
    ULONG rc = FindLibraries(phi->pszHelpLibraryName ? phi->pszHelpLibraryName : "", in->unread, err);
    if (rc) {
        std::fprintf(stderr, "[HELP] %s\n", err.c_str());
        phi->ulReturnCode = rc;
        return 0;
    }
    in->titleFromLibrary = !phi->pszHelpWindowTitle;
    in->title = phi->pszHelpWindowTitle ? phi->pszHelpWindowTitle : "Help";
    in->showIds = phi->fShowPanelId == CMIC_SHOW_PANEL_ID;
    uintptr_t t = (uintptr_t)phi->phtHelpTable;
    // A value whose upper part is 0xffff is not a pointer but a resource id in the low 16 bits:
    // 0xffff0005 means table 5.
    if (t && (t >> 16) == 0xffff) {
        if (!LoadTable(phi->hmodHelpTableModule, (USHORT)(t & 0xffff), in->table)) {
            // The help still works without its table: panels are shown by id.
            std::fprintf(stderr, "[HELP] help table %u not found\n", (unsigned)(t & 0xffff));
        }
    } else if (t) {
        CopyTable(phi->phtHelpTable, in->table);
    }
    WinRegisterClass(0, "#helpinstance", InstanceProc, 0, 4);
    HWND h = WinCreateWindow(HWND_OBJECT, "#helpinstance", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    if (!h) {
        phi->ulReturnCode = HMERR_NO_MEMORY;
        return 0;
    }
    in->hwnd = h;
    // Ownership passes to the window, and WM_DESTROY deletes the instance. On the earlier error
    // returns the unique_ptr still frees it.
    WinSetWindowPtr(h, 0, in.release());
    return h;
}

BOOL WinDestroyHelpInstance(HWND hwndHelpInstance) {
    if (!Get(hwndHelpInstance)) return FALSE;
    {
        // Associations go first so that no lookup finds a window being destroyed. The inner scope
        // releases the lock before WinDestroyWindow runs window procedures.
        std::lock_guard lk(g_lock);
        for (auto it = g_assoc.begin(); it != g_assoc.end();)
            it = it->second == hwndHelpInstance ? g_assoc.erase(it) : std::next(it);
    }
    return WinDestroyWindow(hwndHelpInstance);
}

// A null instance removes the window's association and tells whether there was one; a null window
// removes all associations of the instance. With both given, an earlier association of the window
// is replaced.
BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp) {
    std::lock_guard lk(g_lock);
    if (!hwndHelpInstance) {
        return g_assoc.erase(hwndApp) > 0;
    }
    if (!Get(hwndHelpInstance)) return FALSE;
    if (!hwndApp) {
        for (auto it = g_assoc.begin(); it != g_assoc.end();)
            it = it->second == hwndHelpInstance ? g_assoc.erase(it) : std::next(it);
        return TRUE;
    }
    if (!WinIsWindow(0, hwndApp)) return FALSE;
    g_assoc[hwndApp] = hwndHelpInstance;
    return TRUE;
}

// Climbs from the window to its owner, or to its parent if it has no owner, until an association
// is found. A dialog without one thus gets the help of the frame that owns it. The guard ends the
// climb after 256 steps.
HWND WinQueryHelpInstance(HWND hwndApp) {
    for (int guard = 0; hwndApp && hwndApp != HWND_DESKTOP && guard < 256; ++guard) {
        {
            std::lock_guard lk(g_lock);
            auto it = g_assoc.find(hwndApp);
            if (it != g_assoc.end()) {
                if (WinIsWindow(0, it->second)) return it->second;
                // The associated instance no longer exists, so the entry is dropped and the search
                // goes on upward.
                g_assoc.erase(it);
            }
        }
        HWND next = WinQueryWindow(hwndApp, QW_OWNER);
        if (!next) next = WinQueryWindow(hwndApp, QW_PARENT);
        hwndApp = next;
    }
    return 0;
}

ULONG PmHelpForWindow(HWND hwndHelpInstance, USHORT idFrame, USHORT idItem) {
    Instance *in = Get(hwndHelpInstance);
    if (!in) return HMERR_INVALID_HELP_INSTANCE_HDL;
    return FromTable(in, idFrame, idItem);
}

// Returns the frame even while it is hidden, and 0 before help was first shown.
HWND PmQueryHelpWindow(HWND hwndHelpInstance) {
    Instance *in = Get(hwndHelpInstance);
    return in && in->frame && WinIsWindow(0, in->frame) ? in->frame : 0;
}

}  // extern "C"
