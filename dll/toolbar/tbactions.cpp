// The handlers through which the program's windows answer their toolbars: action lookup,
// check marks and warnings on insertion, bubble texts, and the commands of a chosen button.
#include "tbactions.h"

#include <strings.h>

#include <cstring>

#include <pm/gpi.h>
#include <pm/res.h>

namespace tbar {

namespace {

// Answers toolbar notifications by turning the text stored in a button into rows of a static
// action table. Three thin entry points pass a Kind to Process, which picks the table and branches
// on the notification code in the high half of mp1. An action text may hold several names joined
// by semicolons, so the insertion check and the command dispatch split it first and then look up
// the pieces. Tables are read in place; a chosen button's commands go back to the owner window as
// WM_TOOLBARCOMMAND messages.
enum class Kind { ControlPanel, Group, Post };

const ToolbarActionRow *TableOf(Kind k) {
    switch (k) {
    case Kind::ControlPanel: return kControlPanelActions;
    case Kind::Group: return kGroupActions;
    default: return kPostActions;
    }
}

// The item a notification names, asked of the toolbar that sent it (a child of the frame).
HWND ToolbarOf(HWND hwnd, MPARAM mp1) {
    // The low half of mp1 is the toolbar's window id. Siblings under the parent are tried first,
    // then the window's own children; 0 comes back when neither has that id.
    USHORT id = SHORT1FROMMP(mp1);
    HWND frame = WinQueryWindow(hwnd, QW_PARENT);
    HWND tb = frame ? WinWindowFromID(frame, id) : 0;
    if (!tb) tb = WinWindowFromID(hwnd, id);
    return tb;
}

void CheckInsertedItem(HWND hwnd, HWND toolbar, USHORT id, const ToolbarActionRow *table) {
    if (!toolbar) return;
    MENUITEM mi{};
    // TRUE extends the search to submenus. The item's hItem field carries the TBMItem pointer, so
    // an item without one has no action to check.
    if (!WinSendMsg(toolbar, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), &mi) || !mi.hItem) return;
    const TBMItem *item = reinterpret_cast<const TBMItem *>(mi.hItem);
    if (!item->action) return;
    for (const std::string &piece : SplitActions(item->action)) {
        int row = FindAction(table, piece.c_str());
        // An unknown piece is reported but does not stop the loop, so later pieces still get their
        // check mark set.
        if (row < 0) {
            std::string text = "The toolbar item has been assigned an unrecognized action '" + piece +
                               "'.\n\nThis item will be ignored when selected.";
            WinMessageBox(HWND_DESKTOP, hwnd, text.c_str(), "Quillet/2 Error", 0, MB_OK | MB_CRITICAL | MB_MOVEABLE);
            continue;
        }
        // A row that is not a toggle yields 0, which clears the check mark instead of leaving its
        // old state.
        USHORT value = table[row].toggle ? (USHORT)(table[row].attribute & MIA_CHECKED) : 0;
        WinSendMsg(toolbar, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_CHECKED, value));
    }
}

MRESULT Process(Kind kind, HWND hwnd, MPARAM mp1, MPARAM mp2) {
    const ToolbarActionRow *table = TableOf(kind);
    switch (SHORT2FROMMP(mp1)) {
    case TBMN_ITEMINSERTED:
    case TBMN_ACTIONEDITED:
        CheckInsertedItem(hwnd, ToolbarOf(hwnd, mp1), SHORT1FROMMP(mp2), table);
        return 0;
    case TBMN_GETDEFAULTMODULE:
        if (mp2) *static_cast<HMODULE *>(mp2) = PmQueryResourceModule("quillet");
        return (MRESULT)1;
    case TBMN_GETDEFAULTID:
        // The toolbar's own window id is the answer, because its default menu resource has the
        // same number.
        if (mp2) *static_cast<USHORT *>(mp2) = SHORT1FROMMP(mp1);
        return (MRESULT)1;
    case TBMN_GETACTIONLIST: {
        HWND page = (HWND)(ULONG_PTR)mp2;
        for (int i = 0; table[i].command & 0xFFFF; ++i)
            WinSendMsg(page, TBMM_ADDACTIONENTRY, (MPARAM)table[i].action, (MPARAM)table[i].description);
        WinSendMsg(page, TBMM_ENDACTIONLIST, 0, 0);
        return 0;
    }
    case TBMN_GETBITMAPIDS: {
        if (!mp2) return 0;
        // 101 slots cover the ids 650 to 750 inclusive, so the loop below cannot overrun the array
        // even if every bitmap exists.
        auto *ids = static_cast<ULONG *>(TbMenuAlloc(101 * sizeof(ULONG)));
        *static_cast<ULONG **>(mp2) = ids;
        // The null pointer has already been stored for the requester, so a failed allocation shows
        // there as well as in the zero count.
        if (!ids) return 0;
        HMODULE mod = PmQueryResourceModule("quillet");
        ULONG n = 0;
        for (ULONG id = 650; id <= 750; ++id) {
            ULONG size = 0;
            // A zero return means the resource exists. Gaps are closed up: with just 650 and 653
            // present, the array starts 650, 653 and the count is 2.
            if (DosQueryResourceSize(mod, RT_BITMAP, id, &size) == 0) ids[n++] = id;
        }
        return MRFROMLONG(n);
    }
    case TBMN_ITEMCHOSEN: {
        const TBMItem *item = static_cast<const TBMItem *>(mp2);
        if (!item || !item->action) return 0;
        for (const std::string &piece : SplitActions(item->action)) {
            int row = FindAction(table, piece.c_str());
            if (row < 0) continue;
            MPARAM arg = kind == Kind::Group ? (MPARAM)item->parameters : 0;
            // WinSendMsg returns after the command is handled, so the actions of one button run in
            // the order written.
            WinSendMsg(hwnd, WM_TOOLBARCOMMAND, MPFROMLONG(table[row].command & 0xFFFF), arg);
        }
        return 0;
    }
    case TBMN_GETBUBBLETEXT: {
        auto *req = static_cast<TBMBubbleRequest *>(mp2);
        if (!req || !req->item || !req->item->hItem) return 0;
        const TBMItem *item = reinterpret_cast<const TBMItem *>(req->item->hItem);
        std::string text;
        if (kind == Kind::Group) {
            // The text is copied because the local string is gone once this returns. Without a
            // bubble text, req->text stays as it came.
            if (GroupBubbleText(*item, text)) req->text = TbMenuStrdup(text.c_str());
        } else if (item->action) {
            std::vector<std::string> pieces = SplitActions(item->action);
            // Just the first piece counts here: if it is unknown, no text is given even when a
            // later piece is known.
            int row = pieces.empty() ? -1 : FindAction(table, pieces.front().c_str());
            if (row >= 0) req->text = TbMenuStrdup(table[row].description);
        }
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace

int FindAction(const ToolbarActionRow *table, const char *action) {
    if (!action) return -1;
    for (int i = 0; table[i].command & 0xFFFF; ++i)
        if (strcasecmp(table[i].action, action) == 0) return i;
    return -1;
}
int FindControlPanelAction(const char *action) { return FindAction(kControlPanelActions, action); }
int FindGroupAction(const char *action) { return FindAction(kGroupActions, action); }
int FindPostAction(const char *action) { return FindAction(kPostActions, action); }

void TrimBlanks(char *text) {
    if (!text) return;
    size_t start = 0, len = std::strlen(text);
    while (start < len && text[start] == ' ') ++start;
    while (len > start && text[len - 1] == ' ') --len;
    // The ranges can overlap, hence memmove. For "  ab " start is 2 and len 4, so two characters
    // move and the terminator lands at index 2; a text of blanks becomes empty.
    std::memmove(text, text + start, len - start);
    text[len - start] = '\0';
}

std::vector<std::string> SplitActions(const char *action) {
    std::vector<std::string> out;
    if (!action) return out;
    std::string s = action;
    size_t pos = 0;
    // The last piece sets pos to size + 1, which ends the loop. "a;;b" gives a, an empty piece
    // that is dropped, and b.
    while (pos <= s.size()) {
        size_t end = s.find(';', pos);
        if (end == std::string::npos) end = s.size();
        std::string piece = s.substr(pos, end - pos);
        TrimBlanks(piece.data());
        // TrimBlanks moves the terminator but not the string's size. Without the resize, a piece
        // of blanks would not count as empty.
        piece.resize(std::strlen(piece.c_str()));
        if (!piece.empty()) out.push_back(piece);
        pos = end + 1;
    }
    return out;
}

namespace {

// The bubble text of one token, when it is a B='...' or BUBBLE='...' token.
bool BubbleOfToken(const std::string &token, std::string &out) {
    size_t start;
    if (token.size() >= 2 && strncasecmp(token.c_str(), "B=", 2) == 0)
        start = 3;
    else if (token.size() >= 6 && strncasecmp(token.c_str(), "BUBBLE", 6) == 0)
        start = 8;
    else
        return false;
    // start is the index after the opening quote: 3 for B=' and 8 for BUBBLE='. The size test
    // comes first so that both index reads stay inside the token.
    if (token.size() < start || token[start - 1] != '\'' || token[start - 2] != '=') return false;
    std::string text;
    for (size_t i = start; i < token.size(); ++i) {
        char c = token[i];
        if (c == '\'') break;
        // A backslash is dropped and the next character taken literally, so \' puts a quote in the
        // text instead of ending it.
        if (c == '\\' && i + 1 < token.size()) {
            text += token[++i];
            continue;
        }
        text += c;
    }
    out = text;
    return true;
}

}  // namespace

// Cuts the parameters at blanks outside quotes and returns the first token that BubbleOfToken
// accepts. X=1 B='Read new' gives the tokens X=1 and B='Read new', and out becomes Read new.
bool ParseBubbleParameter(const char *parameters, std::string &out) {
    if (!parameters || !*parameters) return false;
    std::string token;
    bool quoted = false;
    size_t n = std::strlen(parameters);
    for (size_t i = 0; i < n; ++i) {
        char c = parameters[i];
        bool last = i + 1 == n;
        bool ends = false;
        if (c == ' ' && !quoted) {
            ends = !token.empty();
        } else {
            if (c == '\'') {
                if (!quoted)
                    quoted = true;
                else if (token.empty() || token.back() != '\\')
                    quoted = false;
            }
            token += c;
            ends = last;
        }
        if (!ends && last && !token.empty()) ends = true;
        if (ends) {
            if (BubbleOfToken(token, out)) return true;
            token.clear();
        }
    }
    return false;
}

// The first known piece supplies the description, but the loop goes on because a HotFilter piece
// anywhere in the list takes precedence with its own bubble parameter.
bool GroupBubbleText(const TBMItem &item, std::string &out) {
    bool chosen = false;
    std::string text;
    for (const std::string &piece : SplitActions(item.action)) {
        int row = FindGroupAction(piece.c_str());
        if (row < 0) continue;
        if (strcasecmp(piece.c_str(), "Cmd: HotFilter") == 0) {
            std::string bubble;
            if (ParseBubbleParameter(item.parameters, bubble)) {
                out = bubble;
                return true;
            }
            // Without a bubble parameter, a known piece before HotFilter keeps its description;
            // the fixed label serves when there was none.
            out = chosen ? text : std::string("HotFilter button");
            return true;
        }
        if (!chosen) {
            text = kGroupActions[row].description;
            chosen = true;
        }
    }
    if (chosen) out = text;
    return chosen;
}

// The Kind passed here also decides whether commands carry the button's parameters and whether
// GroupBubbleText supplies the tip; both apply to Group alone.
extern "C" MRESULT ProcessTbMenuControlMsg(HWND hwnd, MPARAM mp1, MPARAM mp2) { return Process(Kind::ControlPanel, hwnd, mp1, mp2); }
MRESULT ProcessGroupToolbarMsg(HWND hwnd, MPARAM mp1, MPARAM mp2) { return Process(Kind::Group, hwnd, mp1, mp2); }
MRESULT ProcessPostToolbarMsg(HWND hwnd, MPARAM mp1, MPARAM mp2) { return Process(Kind::Post, hwnd, mp1, mp2); }

}  // namespace tbar
