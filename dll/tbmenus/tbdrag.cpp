// Drag and drop of toolbar buttons: starting a drag on a button, rendering it for the target,
// deciding a drag over a toolbar, the drop emphasis, and carrying out a drop of a button or of a
// bitmap file.
//
// A dragged button travels as a copy kept in this process; the drag item's source name carries a
// token naming that copy. Only this process can resolve its tokens (they hold a random
// per-process key), so a name forged by another program, or an address written as text, finds
// nothing and the drop inserts nothing. Buttons from other processes are refused altogether.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include <unistd.h>

#include <pm/drg.h>

#include "dynalloc/dynalloc.h"
#include "log/log.h"
#include "tbint.h"

namespace tbm {

namespace {

// Compared as a whole string in Render, so the target must request exactly this spelling;
// DropOnToolbar uses the same constant.
constexpr const char *kButtonRMF = "<DRM_TBMITEM,DRF_UNKNOWN>";
constexpr const char *kFileRMF = "<DRM_OS2FILE,DRF_TEXT>";
constexpr ULONG kSpacerDragImage = 3102;

// A rendered button waiting for its target: the menu item and a copy of its record.
struct ButtonCopy {
    // After rendering, its hItem points at the record below and no longer at the source button's
    // live one.
    MENUITEM item{};
    TBMItem *record = nullptr;  // strings copied, bitmap handle shared with the source
};

// Copies handed out and not yet taken. The lock guards serial and copies. The key is written once,
// before Tokens returns for the first time, and only read after that.
struct TokenTable {
    std::mutex lock;
    uint64_t key = 0;
    uint64_t serial = 0;
    std::map<uint64_t, ButtonCopy *> copies;
};

// One table for the process, made on first use. call_once lets several threads ask at the same
// time and still get a single key.
TokenTable &Tokens() {
    static TokenTable t;
    static std::once_flag once;
    std::call_once(once, [] {
        std::random_device rd;
        t.key = ((uint64_t)rd() << 32) ^ rd() ^ ((uint64_t)getpid() << 16);
    });
    return t;
}

// Takes over the copy and returns its token: the prefix, the key as 16 hex digits and a running
// number, as in "TbMenu:", the key, ":1" for the first. At most 44 characters, so the buffer is
// large enough.
std::string Register(ButtonCopy *copy) {
    TokenTable &t = Tokens();
    std::lock_guard lk(t.lock);
    uint64_t n = ++t.serial;
    t.copies[n] = copy;
    char text[64];
    std::snprintf(text, sizeof text, "TbMenu:%016" PRIx64 ":%" PRIu64, t.key, n);
    return text;
}

char *Dup(const char *s) { return s ? TbMenuStrdup(s) : nullptr; }

// Frees the copied strings but not the bitmap, whose handle is cleared first because the source
// button still shows it.
void FreeCopy(ButtonCopy *copy) {
    if (!copy) return;
    if (copy->record) {
        copy->record->hbm = 0;  // the source's bitmap
        TbMenuFreeItem(copy->record);
    }
    delete copy;
}

// Reads a drag string. A null handle, an empty string and one longer than 4096 all give an empty
// result. The query writes a terminator, so one byte more is reserved and then cut off.
std::string Str(HSTR h) {
    ULONG len = DrgQueryStrNameLen(h);
    if (!h || len == 0 || len > 4096) return {};
    std::string s(len + 1, '\0');
    DrgQueryStrName(h, len + 1, s.data());
    s.resize(len);
    return s;
}

bool SameProcess(HWND hwnd) {
    PID pid = 0;
    TID tid = 0;
    return hwnd && WinQueryWindowProcess(hwnd, &pid, &tid) && pid == (PID)getpid();
}

bool IsTbMenu(HWND hwnd) {
    char cls[16] = "";
    return hwnd && WinQueryClassName(hwnd, sizeof cls, cls) && std::strcmp(cls, "TbMenu") == 0;
}

// The toolbar a window of this process belongs to: its owner or its owner's owner is a toolbar.
ToolbarInstance *SourceToolbar(HWND source) {
    HWND owner = WinQueryWindow(source, QW_OWNER);
    if (IsTbMenu(owner)) return InstanceOf(owner);
    HWND owner2 = owner ? WinQueryWindow(owner, QW_OWNER) : 0;
    if (IsTbMenu(owner2)) return InstanceOf(owner2);
    return nullptr;
}

// The high bit of the key state means that the key is down.
bool AltHeld() { return (WinGetKeyState(HWND_DESKTOP, VK_ALT) & 0x8000) != 0; }

bool IsButton(PDRAGITEM item) { return DrgVerifyRMF(item, "DRM_TBMITEM", "DRF_UNKNOWN"); }

bool IsSpacer(HWND menu, USHORT id) {
    MENUITEM mi{};
    return WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi) && (mi.afStyle & TBMIS_SPACER);
}

// Compares without regard to case, so "PIC.BMP" counts too. The cast matters because tolower is
// undefined for negative char values.
bool NameEndsBmp(const std::string &name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char &c : tail) c = (char)std::tolower((unsigned char)c);
    return tail == ".bmp";
}

// Drag information gives the drop point in desktop coordinates, while item rectangles are in the
// menu's.
USHORT ItemAtDesktopPoint(HWND menu, LONG x, LONG y) {
    POINTL p{x, y};
    WinMapWindowPoints(HWND_DESKTOP, menu, &p, 1);
    return ItemAtPoint(menu, p.x, p.y);
}

// Starts as a refusal, so each early return in Decide means no.
struct Decision {
    bool allowed = false;
    USHORT op = DO_DEFAULT;
    bool button = false;
};

// Settles whether the drag may drop here and what it would do. Both the drag-over answer and the
// drop itself use it, so the pointer's feedback and the result follow the same rules. Only the
// first dragged item is looked at.
Decision Decide(ToolbarInstance *inst, PDRAGINFO info) {
    Decision d;
    if (!inst || (inst->style & TBF_NODRAG)) return d;
    PDRAGITEM item = DrgQueryDragitemPtr(info, 0);
    if (!item) return d;
    bool local = SameProcess(info->hwndSource);
    ToolbarInstance *src = local ? SourceToolbar(info->hwndSource) : nullptr;
    ULONG srcStyle = src ? src->style : 0;
    d.button = IsButton(item);
    // Buttons carry a copy that only this process can hand over.
    if (d.button && !local) return d;
    USHORT op = info->usOperation;
    // Alt overrides whatever operation the drag carries and means dropping into a button's
    // submenu.
    if (AltHeld()) op = DO_UNKNOWN;
    switch (op) {
    case DO_MOVE:
    case DO_COPY:
        break;
    // Without a modifier key a button is moved, but it is copied when it leaves a toolbar that
    // forbids moving out. A file is copied.
    case DO_DEFAULT:
        if (d.button)
            op = (src && src != inst && (srcStyle & TBF_NOMOVEOUT)) ? DO_COPY : DO_MOVE;
        else if (DrgVerifyRMF(item, "DRM_OS2FILE", "DRF_TEXT"))
            op = DO_COPY;
        break;
    case DO_UNKNOWN: {
        if (inst->style & TBF_NODROPINTO) return d;
        // Dropping into a button needs a real one under the point; a gap or a spacer is refused.
        USHORT under = ItemAtDesktopPoint(inst->itemMenu, info->xDrop, info->yDrop);
        if (!under || IsSpacer(inst->itemMenu, under)) return d;
        break;
    }
    default:
        return d;
    }
    // Set before the style checks, so a refusal by style still reports which operation was
    // refused.
    d.op = op;
    if (d.button) {
        HWND s = info->hwndSource;
        // Within means the toolbar's item menu or a submenu owned by it.
        bool within = s == inst->itemMenu || WinQueryWindow(s, QW_OWNER) == inst->itemMenu;
        bool copy = op == DO_COPY || op == DO_UNKNOWN;
        if (within) {
            if (copy && (inst->style & TBF_NOCOPYWITHIN)) return d;
            if (op == DO_MOVE && (inst->style & TBF_NOMOVEWITHIN)) return d;
        } else {
            // Between two toolbars both have a say: the target's style can forbid coming in and
            // the source's can forbid going out.
            if (copy && ((inst->style & TBF_NOCOPYIN) || (srcStyle & TBF_NOCOPYOUT))) return d;
            if (op == DO_MOVE && ((inst->style & TBF_NOMOVEIN) || (srcStyle & TBF_NOMOVEOUT))) return d;
        }
        d.allowed = op == DO_MOVE || op == DO_COPY || op == DO_UNKNOWN;
        return d;
    }
    // A file: a bitmap offered as a file. Files from the desktop carry no bitmap type; their
    // name tells.
    if ((inst->style & TBF_NOFILEDROP) || !DrgVerifyRMF(item, "DRM_OS2FILE", "DRF_TEXT")) return d;
    bool bitmap = DrgVerifyType(item, "Bitmap") || NameEndsBmp(Str(item->hstrSourceName));
    // A file is never moved: it can only become a new button or go into a submenu.
    d.allowed = bitmap && (op == DO_COPY || op == DO_UNKNOWN);
    return d;
}

// Draws or removes the frame around one item. Removing means painting over it in the colour
// underneath, except for a checked item, whose frame stays black. An item that no longer exists is
// skipped.
void FrameItem(ToolbarInstance *inst, HWND menu, USHORT id, bool emphasis) {
    if (!id) return;
    RECTL r{};
    if (!WinSendMsg(menu, MM_QUERYITEMRECT, MPFROM2SHORT(id, FALSE), &r)) return;
    MENUITEM mi{};
    WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi);
    LONG colour;
    if (emphasis || (mi.afAttribute & MIA_CHECKED))
        colour = 0x000000;
    else
        colour = (LONG)((mi.afStyle & TBMIS_SPACER) ? inst->backgroundColor : inst->itemBackgroundColor);
    // While a drag is running, the screen has to be drawn through a presentation space obtained
    // from the drag functions.
    HPS hps = DrgGetPS(menu);
    if (!hps) return;
    // Switches the space to RGB values, because the instance's colours are not palette indexes.
    GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
    GpiSetColor(hps, colour);
    // The rectangle's right and top edges lie just outside the item, hence the 1 taken off.
    POINTL a{r.xLeft, r.yBottom}, b{r.xRight - 1, r.yTop - 1};
    GpiMove(hps, &a);
    GpiBox(hps, DRO_OUTLINE, &b, 0, 0);
    DrgReleasePS(hps);
}

// Moves the frame only when the item under the pointer changes, and removes the old one first.
// Drag-over messages come continuously, and redrawing each time would flicker.
void Emphasise(ToolbarInstance *inst, HWND menu, PDRAGINFO info) {
    USHORT id = ItemAtDesktopPoint(menu, info->xDrop, info->yDrop);
    if (id == inst->emphasisedItem) return;
    FrameItem(inst, menu, inst->emphasisedItem, false);
    FrameItem(inst, menu, id, true);
    inst->emphasisedItem = id;
}

// The caller must delete the bitmap.
HBITMAP LoadDragImage(ToolbarInstance *inst, ULONG id) {
    HPS hps = WinGetPS(HWND_DESKTOP);
    HBITMAP hbm = GpiLoadBitmap(hps, inst->hmodResources, id, 0, 0);
    WinReleasePS(hps);
    return hbm;
}

// The source's side of the rendering conversation.
MRESULT Render(HWND menu, PDRAGTRANSFER xfer) {
    if (!xfer || !xfer->pditem) return (MRESULT)FALSE;
    std::string rmf = Str(xfer->hstrSelectedRMF);
    BOOL rendered = FALSE;
    if (rmf == kButtonRMF) {
        auto *copy = new ButtonCopy();
        USHORT id = (USHORT)xfer->pditem->ulItemID;
        if (WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), &copy->item)) {
            // Only owner-drawn items keep a record in hItem; for others the value must not be read
            // as one.
            const TBMItem *rec = (copy->item.afStyle & MIS_OWNERDRAW) ? (const TBMItem *)copy->item.hItem : nullptr;
            if (rec) {
                auto *c = static_cast<TBMItem *>(std::calloc(1, sizeof(TBMItem)));
                if (c) {
                    // The handle is shared and not duplicated; FreeCopy relies on this when it
                    // clears it.
                    c->hbm = rec->hbm;
                    c->bitmapName = Dup(rec->bitmapName);
                    c->title = Dup(rec->title);
                    c->action = Dup(rec->action);
                    c->parameters = Dup(rec->parameters);
                    c->data = Dup(rec->data);
                    c->id = rec->id;
                    c->flags = rec->flags;
                }
                copy->record = c;
            }
            // Replaces the pointer to the source's live record, which could be freed while the
            // copy waits. With no record it becomes 0.
            copy->item.hItem = (ULONG_PTR)copy->record;
            std::string token = Register(copy);
            // The target reads the token from this field once the message returns, so the former
            // name is released and replaced.
            if (xfer->pditem->hstrSourceName) DrgDeleteStrHandle(xfer->pditem->hstrSourceName);
            xfer->pditem->hstrSourceName = DrgAddStrHandle(token.c_str());
            rendered = TRUE;
        } else {
            delete copy;
        }
    } else if (rmf == kFileRMF) {
        // For a file the target is told to read it directly, and FALSE is returned because nothing
        // was rendered.
        xfer->fsReply = DMFL_NATIVERENDER;
    }
    // The string handle goes before the structure that holds it. The target frees its own access
    // to the structure separately.
    if (xfer->hstrSelectedRMF) DrgDeleteStrHandle(xfer->hstrSelectedRMF);
    xfer->hstrSelectedRMF = 0;
    DrgFreeDragtransfer(xfer);
    return (MRESULT)(uintptr_t)rendered;
}

// Ends a drop: the source hears the end of the conversation; the drag information goes.
void EndDrop(PDRAGINFO info, PDRAGITEM item, bool ok) {
    // The source window may have been destroyed in the meantime, so it is checked before being
    // told the outcome.
    if (item && item->hwndItem && WinIsWindow(0, item->hwndItem))
        WinSendMsg(item->hwndItem, DM_ENDCONVERSATION, MPFROMLONG((ULONG)item->ulItemID),
                   MPFROMLONG(ok ? DMFL_TARGETSUCCESSFUL : DMFL_TARGETFAIL));
    // The string handles are found through the drag information and must go first.
    DrgDeleteDraginfoStrHandles(info);
    DrgFreeDraginfo(info);
}

// Where a drop lands in a menu: the position of the item under the point, one further past its
// middle; the end without one.
SHORT DropPosition(ToolbarInstance *inst, HWND menu, PDRAGINFO info, USHORT under) {
    if (!under) return MIT_END;
    SHORT pos = SHORT1FROMMR(WinSendMsg(menu, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(under, FALSE), 0));
    RECTL r{};
    if (pos < 0 || !WinSendMsg(menu, MM_QUERYITEMRECT, MPFROM2SHORT(under, FALSE), &r)) return MIT_END;
    POINTL p{info->xDrop, info->yDrop};
    WinMapWindowPoints(HWND_DESKTOP, menu, &p, 1);
    // A submenu is always a column; the item menu is one only in a vertical toolbar.
    bool vertical = menu != inst->itemMenu || (WindowStyleOf(inst) & TBS_VERTICAL);
    // For an item at position 2 reaching from x 40 to 60, a drop at 49 gives 2 and one at 50 gives
    // 3. In a column, y grows upward, so the lower half counts as past the middle.
    bool past = vertical ? p.y < (r.yBottom + r.yTop) / 2 : p.x >= (r.xLeft + r.xRight) / 2;
    return (SHORT)(pos + (past ? 1 : 0));
}

// Inserts a button into a menu of the toolbar: the item menu through the toolbar, so that the
// owner hears of it; a submenu directly.
void InsertInto(ToolbarInstance *inst, HWND menu, MENUITEM &mi) {
    if (menu == inst->itemMenu) {
        WinSendMsg(inst->toolbar, MM_INSERTITEM, &mi, nullptr);
        return;
    }
    auto *rec = reinterpret_cast<TBMItem *>(mi.hItem);
    if (rec) {
        // A submenu is not reached through the toolbar here, so the record's id and bitmap are set
        // before the item goes in.
        rec->id = mi.id;
        LoadItemBitmap(inst, rec);
    }
    WinSendMsg(menu, MM_INSERTITEM, &mi, nullptr);
}

// The menu that an Alt drop onto a button goes into: its submenu, made when it has none.
HWND SubmenuOf(ToolbarInstance *inst, USHORT id) {
    MENUITEM mi{};
    if (!WinSendMsg(inst->itemMenu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi)) return 0;
    if (mi.hwndSubMenu) return mi.hwndSubMenu;
    HWND sub = WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, inst->itemMenu, HWND_BOTTOM, id, nullptr,
                               nullptr);
    if (!sub) return 0;
    // The new submenu must answer drag messages and find its toolbar as the others do, so it is
    // subclassed before it is attached to the button.
    SubclassSubmenu(inst, sub);
    mi.afStyle |= MIS_SUBMENU;
    mi.hwndSubMenu = sub;
    WinSendMsg(inst->toolbar, MM_SETITEM, MPFROM2SHORT(0, FALSE), &mi);
    return sub;
}

// Destroys the submenu of an item about to be inserted without one. The records are freed while
// the window can still list its items, and mi is cleared so that it no longer names the destroyed
// window.
void DestroySubmenu(ToolbarInstance *inst, MENUITEM &mi) {
    if (!mi.hwndSubMenu) return;
    FreeMenuItems(inst, mi.hwndSubMenu);
    WinDestroyWindow(mi.hwndSubMenu);
    mi.hwndSubMenu = 0;
    mi.afStyle &= (USHORT)~MIS_SUBMENU;
}

// Makes a record with strings of its own and the same bitmap handle; the caller decides who keeps
// the bitmap. The id is left 0. A null source gives an empty record, and null is returned only
// when memory runs out.
TBMItem *NewRecordFrom(const TBMItem *src) {
    auto *r = static_cast<TBMItem *>(std::calloc(1, sizeof(TBMItem)));
    if (!r) return nullptr;
    if (src) {
        r->hbm = src->hbm;
        r->bitmapName = Dup(src->bitmapName);
        r->title = Dup(src->title);
        r->action = Dup(src->action);
        r->parameters = Dup(src->parameters);
        r->data = Dup(src->data);
        r->flags = src->flags;
    }
    return r;
}

// Resolves a token this process handed out and takes the copy it names; none for anything else.
ButtonCopy *TakeButtonCopy(const std::string &token) {
    TokenTable &t = Tokens();
    char expect[32];
    std::snprintf(expect, sizeof expect, "TbMenu:%016" PRIx64 ":", t.key);
    // The key is part of the prefix, so a token made with another key already fails here.
    if (token.compare(0, std::strlen(expect), expect) != 0) return nullptr;
    const char *digits = token.c_str() + std::strlen(expect);
    if (!*digits) return nullptr;
    // strtoull would accept leading blanks or a sign; a token has digits only.
    for (const char *p = digits; *p; ++p)
        if (!std::isdigit((unsigned char)*p)) return nullptr;
    uint64_t n = std::strtoull(digits, nullptr, 10);
    std::lock_guard lk(t.lock);
    auto it = t.copies.find(n);
    if (it == t.copies.end()) return nullptr;
    ButtonCopy *c = it->second;
    // Removing the entry makes each token good for one use, and the caller now owns the copy.
    t.copies.erase(it);
    return c;
}

}  // namespace

// Describes the button under the point as a drag item and runs the drag. Returns false when
// nothing was dragged: drags are forbidden, no item is there or memory is short.
bool BeginItemDrag(HWND menu, LONG x, LONG y) {
    auto *inst = static_cast<ToolbarInstance *>(WinQueryWindowPtr(menu, QWL_USER));
    if (!inst || (inst->style & TBF_NODRAG)) return false;
    USHORT id = ItemAtPoint(menu, x, y);
    if (!id) return false;
    // Remembered for DM_DISCARDOBJECT, which deletes this item if the drag ends on a shredder.
    inst->contextItem = id;
    MENUITEM mi{};
    if (!WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), &mi)) return false;
    const TBMItem *rec = (mi.afStyle & MIS_OWNERDRAW) ? (const TBMItem *)mi.hItem : nullptr;
    // A name of digits alone is a resource number and not a file: "250" can be dragged only as a
    // button, while "/pics/a.bmp" is offered as a file as well.
    bool fromFile = rec && rec->hbm && rec->bitmapName && *rec->bitmapName &&
                    std::strspn(rec->bitmapName, "0123456789") != std::strlen(rec->bitmapName) &&
                    !(inst->style & TBF_NOFILEDRAG);
    // A pressed look or an open submenu would otherwise stay on the screen during the drag.
    if (mi.afAttribute & MIA_HILITED) {
        WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, FALSE), MPFROM2SHORT(MIA_HILITED, 0));
        if (mi.hwndSubMenu) WinSendMsg(menu, MM_SELECTITEM, MPFROM2SHORT(MIT_NONE, FALSE), 0);
    }
    PDRAGINFO info = DrgAllocDraginfo(1);
    if (!info) return false;
    bool discard = !(inst->style & TBF_NODISCARD);
    DRAGITEM item{};
    item.hwndItem = menu;
    item.ulItemID = id;
    if (fromFile) {
        item.hstrType = DrgAddStrHandle("Bitmap,TbMenu item,Plain Text,Unknown");
        // The product form offers each mechanism in the first bracket with the format in the
        // second, so discarding is added without a further pair.
        item.hstrRMF = DrgAddStrHandle(discard ? "<DRM_OS2FILE,DRF_TEXT>,(DRM_TBMITEM,DRM_DISCARD)X(DRF_UNKNOWN)"
                                               : "<DRM_OS2FILE,DRF_TEXT>,<DRM_TBMITEM,DRF_UNKNOWN>");
        // Directory and file name go into separate fields, and the directory keeps its slash.
        // DropOnToolbar joins them again without adding anything.
        std::string name = rec->bitmapName;
        size_t slash = name.find_last_of('/');
        std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
        std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
        item.hstrContainerName = DrgAddStrHandle(dir.c_str());
        item.hstrSourceName = DrgAddStrHandle(file.c_str());
    } else {
        item.hstrType = DrgAddStrHandle("TbMenu item,Unknown");
        item.hstrRMF = DrgAddStrHandle(discard ? "(DRM_TBMITEM,DRM_DISCARD)X(DRF_UNKNOWN)" : "<DRM_TBMITEM,DRF_UNKNOWN>");
    }
    item.fsControl = DC_REMOVEABLEMEDIA;
    item.fsSupportedOps = DO_COPYABLE | DO_MOVEABLE;
    DrgSetDragitem(info, &item, sizeof item, 0);
    // Decide and the move in DropOnToolbar recognise the source menu by this window.
    info->hwndSource = menu;
    HBITMAP loaded = 0;
    DRAGIMAGE img{};
    img.cb = sizeof img;
    img.fl = DRG_BITMAP;
    if (rec && rec->hbm) {
        img.hImage = rec->hbm;
    } else {
        // A button without a loaded bitmap still needs something to show under the pointer. Only
        // this image is deleted afterwards; the button's own stays.
        loaded = LoadDragImage(inst, (mi.afStyle & TBMIS_SPACER) ? kSpacerDragImage : kDefaultBitmapId);
        img.hImage = loaded;
    }
    // A drop can free the button's record through DropOnToolbar, so rec and mi are not read after
    // this call.
    DrgDrag(menu, info, &img, 1, VK_BUTTON2, nullptr);
    if (loaded) GpiDeleteBitmap(loaded);
    DrgDeleteDraginfoStrHandles(info);
    DrgFreeDraginfo(info);
    return true;
}

// Answers while the pointer moves. An empty drag gets DOR_NEVERDROP, which ends the questions for
// this window; a refused one gets DOR_NODROP, since another spot or key may still be acceptable.
MRESULT DragOverToolbar(ToolbarInstance *inst, HWND, PDRAGINFO info) {
    // The information is read during the drag and taken over only by a drop.
    if (!DrgQueryDragitemCount(info)) return MRFROM2SHORT(DOR_NEVERDROP, 0);
    Decision d = Decide(inst, info);
    return MRFROM2SHORT(d.allowed ? DOR_DROP : DOR_NODROP, d.op);
}

void ClearDropEmphasis(ToolbarInstance *inst, HWND menu) {
    if (!inst) return;
    FrameItem(inst, menu, inst->emphasisedItem, false);
    inst->emphasisedItem = 0;
}

// Carries out a drop in three stages: obtain a record from the source button or the file, find the
// target menu and position, then copy or move. Once the information is accessed, each way out goes
// through EndDrop, so the source is told and the drag information is freed.
void DropOnToolbar(HWND hwnd, PDRAGINFO info) {
    ToolbarInstance *inst = InstanceOf(hwnd);
    if (!inst || !DrgAccessDraginfo(info)) return;
    // The toolbar, its client and the item menu all stand for the item menu; another window is
    // taken as a submenu.
    HWND menu = (hwnd == inst->client || hwnd == inst->itemMenu || hwnd == inst->toolbar) ? inst->itemMenu : hwnd;
    ClearDropEmphasis(inst, menu);
    PDRAGITEM item = DrgQueryDragitemPtr(info, 0);
    // Decided afresh, because the Alt key or the pointer may have changed since the last
    // drag-over.
    Decision d = Decide(inst, info);
    if (!item || !d.allowed) {
        EndDrop(info, item, false);
        return;
    }
    bool local = SameProcess(info->hwndSource);
    USHORT op = d.op;

    MENUITEM mi{};
    TBMItem *rec = nullptr;
    if (d.button) {
        PDRAGTRANSFER xfer = DrgAllocDragtransfer(1);
        if (!xfer) {
            EndDrop(info, item, false);
            return;
        }
        xfer->hwndClient = menu;
        xfer->pditem = item;
        xfer->hstrSelectedRMF = DrgAddStrHandle(kButtonRMF);
        xfer->usOperation = op;
        // The message is sent, not posted, so when it returns the item's source name already holds
        // the token.
        BOOL ok = (BOOL)(uintptr_t)DrgSendTransferMsg(item->hwndItem, DM_RENDER, xfer, nullptr);
        DrgFreeDragtransfer(xfer);
        ButtonCopy *copy = ok ? TakeButtonCopy(Str(item->hstrSourceName)) : nullptr;
        if (!copy) {
            LogOut(LOG_WARNING, "[TBMENU] A dropped button could not be taken over: nothing inserted");
            EndDrop(info, item, false);
            return;
        }
        mi = copy->item;
        // The record gets its own strings, so the registered copy can be freed on the next line.
        rec = NewRecordFrom(copy->record);
        FreeCopy(copy);
    } else {
        std::string dir = Str(item->hstrContainerName), name = Str(item->hstrSourceName);
        if (name.empty()) {
            // A file that has to be rendered first: not offered by anything here.
            EndDrop(info, item, false);
            return;
        }
        rec = static_cast<TBMItem *>(std::calloc(1, sizeof(TBMItem)));
        if (rec) rec->bitmapName = TbMenuStrdup((dir + name).c_str());
        mi.afStyle = MIS_OWNERDRAW;
    }
    if (!rec) {
        EndDrop(info, item, false);
        return;
    }
    // Only a move takes the bitmap handle along. In a copy the source keeps it, so the new record
    // starts without one and is known by its bitmap name.
    if (!(op == DO_MOVE && local && d.button)) rec->hbm = 0;
    mi.afStyle &= (USHORT)~MIS_BREAK;
    mi.afStyle |= MIS_OWNERDRAW;
    mi.hItem = (ULONG_PTR)rec;

    HWND target = menu;
    USHORT under = ItemAtDesktopPoint(menu, info->xDrop, info->yDrop);
    SHORT pos = MIT_END;
    // An Alt drop goes to the end of the button's submenu; in a submenu it is placed like any
    // other drop.
    if (under && op == DO_UNKNOWN && menu == inst->itemMenu) {
        target = SubmenuOf(inst, under);
    } else {
        pos = DropPosition(inst, menu, info, under);
    }
    // Closes an open submenu before items are added or removed.
    WinSendMsg(inst->itemMenu, MM_SELECTITEM, MPFROM2SHORT(MIT_NONE, FALSE), 0);

    bool inserted = false;
    if (target && (op == DO_COPY || op == DO_UNKNOWN)) {
        mi.afStyle &= (USHORT)~MIS_SUBMENU;
        mi.afAttribute &= (USHORT)~MIA_NODISMISS;
        mi.hwndSubMenu = 0;  // the source keeps its own
        mi.iPosition = pos;
        mi.id = NextFreeItemId(target, 0xFFFF, inst);
        InsertInto(inst, target, mi);
        inserted = true;
    } else if (target && op == DO_MOVE && d.button) {
        HWND from = info->hwndSource;
        USHORT srcId = (USHORT)item->ulItemID;
        // A button that goes into a submenu cannot bring a submenu of its own, so that one is
        // destroyed with its items.
        if (mi.hwndSubMenu && target != inst->itemMenu) {
            ToolbarInstance *srcInst = static_cast<ToolbarInstance *>(WinQueryWindowPtr(from, QWL_USER));
            DestroySubmenu(srcInst ? srcInst : inst, mi);
        }
        if (from == target) {
            SHORT srcPos = SHORT1FROMMR(WinSendMsg(from, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(srcId, FALSE), 0));
            // Taking the source out shifts the items behind it down by one. Moving from position 1
            // to before position 4 therefore inserts at 3, while a move toward the front needs no
            // correction.
            if (pos != MIT_END && srcPos >= 0 && srcPos < pos) --pos;
            // Within one menu the button keeps its id, which becomes free because the source is
            // removed before the insertion.
            mi.id = srcId;
        } else {
            mi.id = NextFreeItemId(target, 0xFFFF, inst);
        }
        // The source button goes, its bitmap now belongs to the moved one; its submenu travels.
        MENUITEM old{};
        HWND srcOwner = WinQueryWindow(from, QW_OWNER);
        if (WinSendMsg(from, MM_QUERYITEM, MPFROM2SHORT(srcId, FALSE), &old)) {
            if ((old.afStyle & MIS_OWNERDRAW) && old.hItem) {
                auto *o = reinterpret_cast<TBMItem *>(old.hItem);
                // The moved record now holds this handle, and freeing the old record with it would
                // destroy the bitmap in use.
                o->hbm = 0;
                TbMenuFreeItem(o);
                // Clears the pointer to the freed record before the removal below can reach it.
                WinSendMsg(from, MM_SETITEMHANDLE, MPFROMSHORT(srcId), 0);
                old.hItem = 0;  // freed: the item is written back below without it
            }
            if (old.hwndSubMenu && mi.hwndSubMenu) {
                // Detach the submenu from the removed item so it survives the removal.
                old.hwndSubMenu = 0;
                old.afStyle &= (USHORT)~MIS_SUBMENU;
                WinSendMsg(from, MM_SETITEM, MPFROM2SHORT(0, FALSE), &old);
            }
            // Sent to the menu's owner, so that a toolbar hears of the removal from its item menu.
            WinSendMsg(srcOwner ? srcOwner : from, MM_REMOVEITEM, MPFROM2SHORT(srcId, TRUE), 0);
        }
        // The submenu travels as a window, and its owner must be the menu it now hangs from.
        if (mi.hwndSubMenu) WinSetOwner(mi.hwndSubMenu, target);
        mi.iPosition = pos;
        InsertInto(inst, target, mi);
        inserted = true;
    }
    // Reached when, for example, no submenu could be made. No menu took the record, so it is freed
    // here.
    if (!inserted) TbMenuFreeItem(rec);
    EndDrop(info, item, true);
}

// Handles the drag messages of the item menu and the submenus; anything else goes to the window
// procedure that was in place before.
MRESULT HandleToolbarDragMsg(ToolbarInstance *inst, HWND menu, ULONG msg, MPARAM mp1, MPARAM mp2, PFNWP old) {
    switch (msg) {
    case WM_BEGINDRAG: {
        bool ran = BeginItemDrag(menu, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        if ((inst->style & TBF_BUBBLEHELP) && inst->bubble) {
            POINTL pt;
            WinQueryPointerPos(HWND_DESKTOP, &pt);
            WinMapWindowPoints(HWND_DESKTOP, menu, &pt, 1);
            // The order matters: the move lets TrackHover record the button now under the pointer
            // while the bubble is still held back, and the release then starts its delay for that
            // button.
            WinSendMsg(menu, WM_MOUSEMOVE, MPFROM2SHORT((SHORT)pt.x, (SHORT)pt.y), 0);
            WinSendMsg(inst->bubble, TBMBBL_RELEASE, 0, 0);
        }
        return (MRESULT)(uintptr_t)ran;
    }
    case DM_DRAGOVER: {
        auto *info = static_cast<PDRAGINFO>(mp1);
        // The frame follows the pointer even where the drop will be refused; the answer below
        // settles that.
        if (DrgQueryDragitemCount(info)) Emphasise(inst, menu, info);
        return DragOverToolbar(inst, menu, info);
    }
    case DM_DRAGLEAVE:
        ClearDropEmphasis(inst, menu);
        return 0;
    case DM_DROP:
        DropOnToolbar(menu, static_cast<PDRAGINFO>(mp1));
        return 0;
    case DM_DROPHELP:
        ShowToolbarHelp(inst, kDropHelpPanel, TBMN_DROPHELP);
        return 0;
    case DM_RENDER:
        return Render(menu, static_cast<PDRAGTRANSFER>(mp1));
    case DM_DISCARDOBJECT: {
        HWND owner = WinQueryWindow(menu, QW_OWNER);
        // The item is the one BeginItemDrag stored, deleted through the menu's owner when there is
        // one.
        if (inst->contextItem) WinSendMsg(owner ? owner : menu, MM_DELETEITEM, MPFROM2SHORT(inst->contextItem, TRUE), 0);
        return (MRESULT)TRUE;
    }
    case DM_RENDERPREPARE:
    case DM_RENDERCOMPLETE:
    case DM_ENDCONVERSATION:
        return 0;
    default:
        return old(menu, msg, mp1, mp2);
    }
}

}  // namespace tbm
