// The colour and font pages and the push of colours and fonts into the open windows. A colour is
// changed by dropping it from a colour palette onto a sample (background; foreground with Ctrl);
// each page keeps working copies of its arrays and reads the samples back when the user turns to
// another item and when the notebook stores.
#include "notebook/notebook.h"
#include "notebook/nbhooks.h"
#include "notebook/pagekit.h"
#include "notebook/pages.h"

#include <pm/dlg.h>
#include <pm/gpi.h>
#include <pm/stddlg.h>

#include <cstring>
#include <initializer_list>

#include "dblock/storebytes.h"
#include "hdl/hdl.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgrint.h"
#include "postwnd/postwin.h"
#include "profile/fonthelp.h"
#include "profile/settings.h"
#include "treeview/treeview.h"

namespace {

// Edits colours and fonts on private copies and pushes the stored ones into open windows. On
// WM_INITDLG a page copies its part of Globals into memory kept in QWL_USER, writes the copy back
// on WM_STOREPAGE and frees it on WM_DESTROY. The colour pages share ColorPage, which gets a kind
// and a table of radio buttons; the sample windows themselves hold the colours being edited until
// ReadSamples fetches them. The Apply functions read Globals and not the copies, so a page's edits
// show in the windows after that page has stored.
enum : USHORT { kNormal = 3059, kHighlighted = 3053, kSolid = 104, kMixed = 105 };

// Decides which pair of Globals arrays a page edits and how its samples are used: CP_EDITOR has
// one sample showing both colours of an item, the other two have a normal and a highlighted
// sample.
enum ColorPageKind { CP_PANEL, CP_ARTICLE, CP_EDITOR };

// Ties a radio button to an index in the colour arrays. The same button id can mean different
// entries: 3055 is entry 2 on the control panel page and entry 1 on the article page.
struct ItemRadio {
    USHORT id;
    int item;
};
// Entry 0 has no button here and entry 4 none in the next table: each is its page's background
// entry, edited through the background of the samples whichever item is chosen.
const ItemRadio kPanelItems[] = {{3054, 1}, {3055, 2}, {3056, 3}, {102, 4}};
const ItemRadio kArticleItems[] = {{3054, 0}, {3055, 1}, {3056, 2}, {3061, 3}, {3065, 5}, {102, 6}};
// Editor items have their own background each, so no entry is set aside. Entries without a button
// here pass through the page's copy unchanged.
const ItemRadio kEditorItems[] = {{3057, 0}, {3055, 1}, {1102, 7}, {1105, 8}, {1107, 9}, {1108, 10}, {1114, 11}};

// The page's working copy. Both arrays have room for the 20 editor entries; the other kinds fill
// the first 10 and leave the rest zero.
struct ColorPageState {
    ColorPageKind kind;
    ULONG first[20];   // normal (or editor foreground)
    ULONG second[20];  // highlighted (or editor background)
    // Index into the arrays, not a position in the radio table; -1 until the first item is chosen.
    int current;
};

// Returns the live settings array, not a copy, so writing through it changes Globals at once. A
// non-zero which picks the highlighted array, or the editor's background array.
ULONG *GlobalArray(ColorPageKind kind, int which) {
    switch (kind) {
    case CP_PANEL: return which ? Globals.panelHighColours : Globals.panelColours;
    case CP_ARTICLE: return which ? Globals.articleHighColours : Globals.articleColours;
    default: return which ? Globals.editorBackColours : Globals.editorForeColours;
    }
}
// Counts entries, not bytes. It must not exceed the 20 entries of ColorPageState, because
// WM_INITDLG copies this many into it.
size_t ArraySize(ColorPageKind kind) { return kind == CP_EDITOR ? 20 : 10; }
int BackgroundEntry(ColorPageKind kind) { return kind == CP_PANEL ? 0 : 4; }

// Reads a colour set on the window itself; QPF_NOINHERIT keeps an owner's colour from being taken
// for the sample's. If no full ULONG comes back, the fallback is returned, so the entry keeps its
// value. The top byte is dropped: 0xFF112233 becomes 0x112233.
ULONG QueryColor(HWND w, ULONG id, ULONG fallback) {
    ULONG rgb = fallback, found = 0;
    if (WinQueryPresParam(w, id, 0, &found, sizeof rgb, &rgb, QPF_NOINHERIT) != sizeof rgb) return fallback;
    return rgb & 0xFFFFFF;
}

void SetColor(HWND w, ULONG id, ULONG rgb) { WinSetPresParam(w, id, sizeof rgb, &rgb); }

// Reads the samples back into the current item.
void ReadSamples(HWND page, ColorPageState *st) {
    // Before the first choice the samples show nothing from the arrays, and -1 would index outside
    // them.
    if (st->current < 0) return;
    HWND normal = WinWindowFromID(page, kNormal);
    if (st->kind == CP_EDITOR) {
        st->first[st->current] = QueryColor(normal, PP_FOREGROUNDCOLOR, st->first[st->current]);
        st->second[st->current] = QueryColor(normal, PP_BACKGROUNDCOLOR, st->second[st->current]);
        return;
    }
    HWND high = WinWindowFromID(page, kHighlighted);
    int bg = BackgroundEntry(st->kind);
    // All items of the page share this entry. With item 2 chosen on the control panel page, the
    // normal sample's background goes to first[0] and its text colour to first[2].
    st->first[bg] = QueryColor(normal, PP_BACKGROUNDCOLOR, st->first[bg]);
    st->second[bg] = QueryColor(high, PP_BACKGROUNDCOLOR, st->second[bg]);
    st->first[st->current] = QueryColor(normal, PP_FOREGROUNDCOLOR, st->first[st->current]);
    st->second[st->current] = QueryColor(high, PP_FOREGROUNDCOLOR, st->second[st->current]);
}

// The reverse of ReadSamples. It does not test current, so the caller must have set an item first.
void ShowSamples(HWND page, ColorPageState *st) {
    HWND normal = WinWindowFromID(page, kNormal);
    if (st->kind == CP_EDITOR) {
        SetColor(normal, PP_FOREGROUNDCOLOR, st->first[st->current]);
        SetColor(normal, PP_BACKGROUNDCOLOR, st->second[st->current]);
        return;
    }
    HWND high = WinWindowFromID(page, kHighlighted);
    int bg = BackgroundEntry(st->kind);
    // Repainted on each change of item, so a background dropped while another item was chosen
    // stays visible.
    SetColor(normal, PP_BACKGROUNDCOLOR, st->first[bg]);
    SetColor(high, PP_BACKGROUNDCOLOR, st->second[bg]);
    SetColor(normal, PP_FOREGROUNDCOLOR, st->first[st->current]);
    SetColor(high, PP_FOREGROUNDCOLOR, st->second[st->current]);
}

void OpenColorPalette(HWND page, int solid) {
    const char *id = solid ? "<WP_LORESCLRPAL>" : "<WP_HIRESCLRPAL>";
    HOBJECT object = WinQueryObject(id);
    if (!object) {
        ShowErrorBox("Unable to invoke color palette (WinQueryObject returned %lx)",
                     (unsigned long)WinGetLastError(WinQueryAnchorBlock(page)));
        return;
    }
    WinOpenObject(object, OPEN_DEFAULT, TRUE);
}

// The common procedure of the three colour pages; n is the number of entries in items. st is null
// before WM_INITDLG has stored it, which is why the later cases test it.
MRESULT ColorPage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, ColorPageKind kind, const ItemRadio *items, size_t n) {
    ColorPageState *st = (ColorPageState *)WinQueryWindowPtr(hwnd, QWL_USER);
    switch (msg) {
    case WM_INITDLG:
        st = new ColorPageState{};
        st->kind = kind;
        std::memcpy(st->first, GlobalArray(kind, 0), ArraySize(kind) * sizeof(ULONG));
        std::memcpy(st->second, GlobalArray(kind, 1), ArraySize(kind) * sizeof(ULONG));
        st->current = -1;
        WinSetWindowPtr(hwnd, QWL_USER, st);
        // Posted so that the first item is chosen after the dialog's initialisation has returned.
        WinPostMsg(hwnd, WM_COLORPAGEINIT, 0, 0);
        return 0;
    case WM_COLORPAGEINIT:
        SetCheck(hwnd, items[0].id, 1);
        // Goes through the same path as a user's click, so current is set and the samples are
        // filled in one place.
        WinPostMsg(hwnd, WM_CONTROL, MPFROM2SHORT(items[0].id, BN_CLICKED), 0);
        return 0;
    case WM_CONTROL:
        for (size_t i = 0; st && i < n; ++i)
            if (SHORT1FROMMP(mp1) == items[i].id && SHORT2FROMMP(mp1) == BN_CLICKED) {
                // The order matters: the samples still belong to the old item. Going from item 1
                // to item 2, its colours are saved to entry 1 before current changes; the other
                // way round they would overwrite entry 2.
                ReadSamples(hwnd, st);
                st->current = items[i].item;
                ShowSamples(hwnd, st);
                return 0;
            }
        break;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kSolid || SHORT1FROMMP(mp1) == kMixed) OpenColorPalette(hwnd, SHORT1FROMMP(mp1) == kSolid);
        return 0;
    case WM_STOREPAGE:
        if (!st) return 0;
        // Colours dropped since the last change of item exist only in the samples, so they are
        // fetched before the arrays are copied out. With no item chosen yet, the settings are
        // written back as they were read.
        ReadSamples(hwnd, st);
        std::memcpy(GlobalArray(kind, 0), st->first, ArraySize(kind) * sizeof(ULONG));
        std::memcpy(GlobalArray(kind, 1), st->second, ArraySize(kind) * sizeof(ULONG));
        return 0;
    case WM_DESTROY:
        delete st;
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        break;
    }
    return PageDefault(hwnd, msg, mp1, mp2, 12180, 1);
}

// ---- Fonts -----------------------------------------------------------------------------------

struct FontSample {
    USHORT sample, button;
    int font;
};
// Sample window, button and index into the font array for each font the page can change; set-up
// and button handling both walk this table.
const FontSample kFontSamples[4] = {{102, 103, FONT_ARTICLE_TREE},
                                    {105, 106, FONT_ARTICLE_BODY},
                                    {107, 108, FONT_CONTROL_PANEL},
                                    {109, 110, FONT_POSTING_EDITOR}};

}  // namespace

// Runs the font dialog on one font setting; 1 when the user chose a font.
extern "C" ULONG ChooseFont(HWND owner, FontSetting *font) {
    FONTDLG fd;
    std::memset(&fd, 0, sizeof fd);
    fd.cbSize = sizeof fd;
    HPS hps = WinGetPS(owner);
    // The dialog uses this presentation space while it runs, so it is released only after
    // WinFontDlg has returned.
    fd.hpsScreen = hps;
    char family[sizeof font->family];
    // The dialog writes the chosen family name into this buffer. Working on a local copy leaves
    // the setting untouched on cancel.
    std::memcpy(family, font->family, sizeof family);
    family[sizeof family - 1] = 0;
    fd.pszFamilyname = family;
    fd.usFamilyBufLen = sizeof family;
    // A FIXED has 16 fraction bits: 12 points become 12 << 16 = 786432. The shift back after the
    // dialog drops any fraction, so 10.5 points are stored as 10.
    fd.fxPointSize = (FIXED)(font->pointSize << 16);
    fd.flStyle = font->attributes;
    fd.fAttrs = font->fattrs;
    // Copies the smaller of the two sizes and leaves the last byte of szFacename alone, whichever
    // array is longer.
    std::memcpy(fd.fAttrs.szFacename, font->face, sizeof fd.fAttrs.szFacename - 1 < sizeof font->face ? sizeof fd.fAttrs.szFacename - 1 : sizeof font->face);
    fd.fAttrs.usCodePage = 437;
    fd.clrFore = CLR_BLACK;
    fd.clrBack = CLR_WHITE;
    fd.fl = FNTS_CENTER | FNTS_HELPBUTTON | FNTS_INITFROMFATTRS;
    HWND dlg = WinFontDlg(HWND_DESKTOP, owner, &fd);
    WinReleasePS(hps);
    // Covers a dialog that could not be made as well as one left without OK; nothing in the
    // setting has been written so far.
    if (!dlg || fd.lReturn != DID_OK) return 0;
    font->pointSize = (ULONG)(fd.fxPointSize >> 16);
    // Clearing first removes the tail of a longer old name from the stored bytes.
    std::memset(font->face, 0, sizeof font->face);
    CopyText(font->face, sizeof font->face, fd.fAttrs.szFacename);
    std::memset(font->family, 0, sizeof font->family);
    CopyText(font->family, sizeof font->family, family);
    font->attributes = fd.flStyle;
    font->fattrs = fd.fAttrs;
    return 1;
}

// The last argument here and in the next two procedures is the length of the table passed and must
// change with it.
extern "C" MRESULT ControlPanelColorsPageProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
    return ColorPage(h, m, a, b, CP_PANEL, kPanelItems, 4);
}
extern "C" MRESULT HeaderColorsPageProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
    return ColorPage(h, m, a, b, CP_ARTICLE, kArticleItems, 6);
}
extern "C" MRESULT EditorColorsPageProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
    return ColorPage(h, m, a, b, CP_EDITOR, kEditorItems, 7);
}

// Works on a copy of the whole font array; the font dialog changes that copy, and Globals follows
// on WM_STOREPAGE.
extern "C" MRESULT FontsPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    FontSetting *work = (FontSetting *)WinQueryWindowPtr(hwnd, QWL_USER);
    switch (msg) {
    case WM_INITDLG:
        work = new FontSetting[MAX_FONTS];
        std::memcpy(work, Globals.fonts, sizeof Globals.fonts);
        WinSetWindowPtr(hwnd, QWL_USER, work);
        for (const FontSample &s : kFontSamples) SetFontPresParam(WinWindowFromID(hwnd, s.sample), &work[s.font]);
        return 0;
    case WM_COMMAND:
        for (const FontSample &s : kFontSamples)
            if (work && SHORT1FROMMP(mp1) == s.button && ChooseFont(hwnd, &work[s.font]))
                SetFontPresParam(WinWindowFromID(hwnd, s.sample), &work[s.font]);
        return 0;
    case WM_STOREPAGE:
        if (work) std::memcpy(Globals.fonts, work, sizeof Globals.fonts);
        return 0;
    case WM_DESTROY:
        delete[] work;
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        break;
    }
    return PageDefault(hwnd, msg, mp1, mp2, 12200, 1);
}

// ---- Pushing colours and fonts to the open windows ----------------------------------------------

namespace {

// Sets back and line colours by message, then writes the pairs straight into the control's data
// from window word 0. A null or destroyed tree is skipped.
void SetTreeColours(HWND tree, ULONG back, ULONG line, const TreeColourPair *pairs, LONG count) {
    if (!tree || !WinIsWindow(0, tree)) return;
    WinSendMsg(tree, CTM_SETBACKCOLOR, MPFROMLONG(back), 0);
    WinSendMsg(tree, CTM_SETLINECOLOR, MPFROMLONG(line), 0);
    if (TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(tree, 0)) {
        for (LONG i = 0; i < count && i < TREE_COLOUR_PAIRS; ++i) info->colours[i] = pairs[i];
        info->colourCount = count;
    }
    // Writing into the control's data does not repaint it, so the whole tree is invalidated.
    WinInvalidateRect(tree, nullptr, TRUE);
}

}  // namespace

extern "C" void ApplyGroupWindowColors(HWND tree) {
    const ULONG *n = Globals.articleColours, *h = Globals.articleHighColours;
    // An odd key takes the normal colour of an entry and the even key after it the highlighted
    // one. Keys do not follow entry order: 21 and 22 use entry 6, 23 and 24 entry 2.
    const TreeColourPair pairs[12] = {{17, n[0]}, {18, h[0]}, {19, n[1]}, {20, h[1]}, {21, n[6]}, {22, h[6]},
                                      {23, n[2]}, {24, h[2]}, {25, n[3]}, {26, h[3]}, {27, n[5]}, {28, h[5]}};
    // The background entry serves twice: its normal colour is the tree's background, its
    // highlighted colour the line colour.
    SetTreeColours(tree, n[4], h[4], pairs, 12);
}

extern "C" void ApplyControlPanelColors(void) {
    const ULONG *n = Globals.panelColours, *h = Globals.panelHighColours;
    const FontSetting &font = Globals.fonts[FONT_CONTROL_PANEL];
    auto apply = [&](HWND tree, const TreeColourPair *pairs, LONG count) {
        // Tested here as well as in SetTreeColours because the font is set before that function is
        // called.
        if (!tree || !WinIsWindow(0, tree)) return;
        SetFontPresParam(tree, &font);
        SetTreeColours(tree, n[0], h[0], pairs, count);
    };
    // A key's entry depends on the tree: 19 takes entry 3 in a queue tree but entry 2 in the
    // subscription tree, where entry 3 is under key 23.
    const TreeColourPair queue[4] = {{17, n[1]}, {18, h[1]}, {19, n[3]}, {20, h[3]}};
    const TreeColourPair plain[2] = {{17, n[1]}, {18, h[1]}};
    const TreeColourPair subs[8] = {{17, n[1]}, {18, h[1]}, {19, n[2]}, {20, h[2]},
                                    {21, n[4]}, {22, h[4]}, {23, n[3]}, {24, h[3]}};
    if (hdlQueryClient())
        for (LONG slot = 0; slot < MAX_SERVERS; ++slot) {
            if (!(Servers[slot].flags & SERVER_DEFINED)) continue;
            apply(QueueTree(slot), queue, 4);
            apply(ConnectionTree(slot), plain, 2);
        }
    apply(hdlQuerySubsTree(), subs, 8);
    apply(QueryServersPane(), plain, 2);
    apply(hdlQueryAllTree(), plain, 2);
    apply(hdlQueryNewTree(), plain, 2);
}

extern "C" void ApplySettingsToWindows(void) {
    GroupWindowParts parts[255];
    ULONG count = QueryGroupWindowParts(parts, 255);
    // The second bound keeps the loop inside parts should the returned count exceed its 255
    // places.
    for (ULONG i = 0; i < count && i < 255; ++i) {
        ApplyGroupWindowColors(parts[i].tree);
        SetArticleComposerHeading(parts[i].client, parts[i].tree);
        if (parts[i].viewer) SetEditorFont(parts[i].viewer, &Globals.fonts[FONT_ARTICLE_BODY]);
        if (parts[i].tree) SetFontPresParam(parts[i].tree, &Globals.fonts[FONT_ARTICLE_TREE]);
        if (parts[i].viewer) {
            // Entry 0 of the editor colours is for reading articles; the posting windows below use
            // entry 1.
            SetEditorColors(parts[i].viewer, Globals.editorForeColours[0], Globals.editorBackColours[0]);
            WinInvalidateRect(parts[i].viewer, nullptr, TRUE);
        }
    }
    for (HWND client : OpenPostWindows) {
        PostWindowData *w = client ? QueryPostWindowData(client) : nullptr;
        if (!w || !w->body) continue;
        SetEditorFont(w->body, &Globals.fonts[FONT_POSTING_EDITOR]);
        SetEditorColors(w->body, Globals.editorForeColours[1], Globals.editorBackColours[1]);
    }
    ApplyControlPanelColors();
}
