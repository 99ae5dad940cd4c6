// Statics (WC_STATIC): text with the DT_ alignment flags of its style (word-wrapped over several
// lines with DT_WORDBREAK), group boxes, icons and bitmaps named "#id" in the text or given by
// SM_SETHANDLE, and filled or framed rectangles in foreground, background or halftone colour.
// Statics take no input: the pointer passes through them to what lies below.
#include "ctlint.h"

namespace pmctl {

namespace {

// One of these hangs on each control window, in kInstanceWord, from WM_CREATE to WM_DESTROY. The
// flag decides whether FreeHandle deletes the handle: a shared system pointer or a handle set by
// SM_SETHANDLE is merely borrowed.
struct Static {
    ULONG handle = 0;   // bitmap or pointer
    bool owns = false;  // loaded by us from the text
};

// The kind sits in the low six bits; the DT_ and WS_ flags above them must be masked off before a
// comparison with the SS_ values.
ULONG KindOf(ULONG style) { return style & 0x3f; }

// Overwrites the handle without releasing the old one, so a caller that may already hold one calls
// FreeHandle first. Text that gives no id leaves the handle as it was.
void LoadHandle(HWND hwnd, Static *s) {
    ULONG kind = KindOf(StyleOf(hwnd));
    if (kind != SS_ICON && kind != SS_BITMAP && kind != SS_SYSICON) return;
    ULONG id = ResourceIdFromText(TextOf(hwnd));
    if (!id) return;
    if (kind == SS_SYSICON) {
        // FALSE asks for the system's own pointer, not a copy, so it must not be destroyed here.
        s->handle = WinQuerySysPointer(HWND_DESKTOP, (LONG)id, FALSE);
        s->owns = false;
    } else if (kind == SS_ICON) {
        s->handle = WinLoadPointer(HWND_DESKTOP, 0, id);
        s->owns = s->handle != 0;
    } else {
        // The presentation space is needed just to load the bitmap, which lives on after the space
        // is released.
        HPS hps = WinGetPS(hwnd);
        s->handle = GpiLoadBitmap(hps, 0, id, 0, 0);
        WinReleasePS(hps);
        s->owns = s->handle != 0;
    }
}

// The present style picks the delete call, since the handle itself does not tell a bitmap from a
// pointer. A borrowed handle is left in place for the caller to overwrite.
void FreeHandle(HWND hwnd, Static *s) {
    if (!s->owns || !s->handle) return;
    if (KindOf(StyleOf(hwnd)) == SS_BITMAP) GpiDeleteBitmap(s->handle);
    else WinDestroyPointer(s->handle);
    s->handle = 0;
    s->owns = false;
}

// Draws text over as many lines as DT_WORDBREAK needs, from the top (or centred as a block).
void WrappedText(HPS hps, RECTL r, const std::string &text, LONG fg, ULONG fl) {
    // Stands in when the font gives no usable height. The value must stay above zero, because the
    // loops below end by lowering y by it.
    LONG lineCy = 14;
    FONTMETRICS fm;
    if (GpiQueryFontMetrics(hps, sizeof fm, &fm) && fm.lMaxBaselineExt > 0) lineCy = fm.lMaxBaselineExt;
    // DT_VCENTER and DT_BOTTOM are left out: each row gets a rectangle exactly one line high and
    // is drawn with DT_TOP.
    ULONG hflags = fl & (DT_LEFT | DT_CENTER | DT_RIGHT | DT_MNEMONIC | DT_HALFTONE | DT_UNDERSCORE | DT_STRIKEOUT);
    LONG y = r.yTop;
    size_t start = 0;
    // Each line of the text is a paragraph, wrapped at word boundaries.
    while (y > r.yBottom) {
        size_t nl = text.find('\n', start);
        std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!para.empty() && para.back() == '\r') para.pop_back();
        size_t p = 0;
        // Runs once even for an empty paragraph, so blank lines take up room. With yTop 100 and a
        // line of 14, "a\n\nb" draws a at 100 and b at 72.
        do {
            RECTL lr{r.xLeft, y - lineCy, r.xRight, y};
            LONG left = (LONG)(para.size() - p);
            LONG n = 0;
            if (left > 0) {
                // The return value is the number of characters that fitted on this row, and p
                // moves on by it.
                n = WinDrawText(hps, left, para.data() + p, &lr, fg, 0, hflags | DT_TOP | DT_WORDBREAK);
                if (n <= 0) n = WinDrawText(hps, left, para.data() + p, &lr, fg, 0, hflags | DT_TOP);  // too long: cut
                // If nothing could be drawn either way, the rest of the paragraph counts as done;
                // otherwise p would stand still.
                if (n <= 0) n = left;
            }
            p += (size_t)n;
            while (p < para.size() && para[p] == ' ') ++p;
            y -= lineCy;
        } while (p < para.size() && y > r.yBottom);
        if (nl == std::string::npos) break;
        // After a final newline start equals text.size(), which substr accepts, giving an empty
        // paragraph.
        start = nl + 1;
    }
}

void Paint(HWND hwnd) {
    RECTL r;
    HPS hps = BeginPaint(hwnd, r);
    if (!hps) return;
    Static *s = Instance<Static>(hwnd);
    ULONG st = StyleOf(hwnd);
    ULONG kind = KindOf(st);
    LONG bg = PresColor(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX, SYSCLR_DIALOGBACKGROUND);
    LONG fg = (st & WS_DISABLED)
                  ? PresColor(hwnd, PP_DISABLEDFOREGROUNDCOLOR, PP_DISABLEDFOREGROUNDCOLORINDEX, SYSCLR_MENUDISABLEDTEXT)
                  : PresColor(hwnd, PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX, SYSCLR_WINDOWSTATICTEXT);
    std::string text = TextOf(hwnd);
    // A checkerboard of single pixels: odd rows, counted from the area's bottom, start one pixel
    // further right. An area 4 wide and 2 high gets x 0 and 2 in the lower row, 1 and 3 in the
    // upper.
    auto halftone = [&](const RECTL &area) {
        for (LONG y = area.yBottom; y < area.yTop; ++y)
            for (LONG x = area.xLeft + ((y - area.yBottom) & 1); x < area.xRight; x += 2)
                Fill(hps, RECTL{x, y, x + 1, y + 1}, SYSCLR_BUTTONDARK);
    };
    switch (kind) {
    case SS_TEXT: {
        Fill(hps, r, bg);
        // "~" always marks the mnemonic: the dialog manager treats it so whatever the style says.
        ULONG fl = (st & (DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_HALFTONE | DT_WORDBREAK | DT_UNDERSCORE |
                          DT_STRIKEOUT)) |
                   DT_MNEMONIC;
        if (fl & DT_WORDBREAK) WrappedText(hps, r, text, fg, fl);
        else Text(hps, r, text, fg, fl);
        break;
    }
    case SS_GROUPBOX: {
        // Only the etched frame and the title: the controls inside show through.
        LONG tcx = 0, tcy = 14;
        // An empty title is measured as a space, so the frame's top still lies half a text line
        // down.
        TextExtent(hps, text.empty() ? " " : text, tcx, tcy, DT_MNEMONIC);
        RECTL box{r.xLeft, r.yBottom, r.xRight, r.yTop - tcy / 2};
        Frame(hps, RECTL{box.xLeft + 1, box.yBottom, box.xRight, box.yTop - 1}, SYSCLR_BUTTONLIGHT);
        // Drawn second so that dark wins where the two frames cross. They are one pixel apart,
        // which gives the etched look.
        Frame(hps, RECTL{box.xLeft, box.yBottom + 1, box.xRight - 1, box.yTop}, SYSCLR_BUTTONDARK);
        if (!text.empty()) {
            // Blanks the frame behind the title. With xLeft 0 and a title 50 wide the strip runs
            // from 6 to 62 and the text starts at 9, unless the control's right edge cuts it.
            RECTL tr{r.xLeft + 6, r.yTop - tcy, std::min(r.xRight - 2, r.xLeft + 12 + tcx), r.yTop};
            Fill(hps, tr, bg);
            Text(hps, RECTL{tr.xLeft + 3, tr.yBottom, tr.xRight, tr.yTop}, text, fg, DT_LEFT | DT_VCENTER | DT_MNEMONIC);
        }
        break;
    }
    case SS_ICON:
    case SS_SYSICON:
        Fill(hps, r, bg);
        if (s && s->handle) {
            LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXICON), cy = WinQuerySysValue(HWND_DESKTOP, SV_CYICON);
            WinDrawPointer(hps, (r.xLeft + r.xRight - cx) / 2, (r.yBottom + r.yTop - cy) / 2, s->handle, DP_NORMAL);
        }
        break;
    case SS_BITMAP:
        Fill(hps, r, bg);
        if (s && s->handle) {
            BITMAPINFOHEADER2 bih{};
            // The size field must be set before the query, which uses it to see how much of the
            // header to fill.
            bih.cbFix = sizeof bih;
            GpiQueryBitmapInfoHeader(s->handle, &bih);
            // The point is the bitmap's lower left corner, so this aligns its top with the
            // control's: height 60 and bitmap 20 give y 40.
            POINTL at{r.xLeft, r.yTop - (LONG)bih.cy};
            WinDrawBitmap(hps, s->handle, nullptr, &at, 0, 0, DBM_NORMAL);
        }
        break;
    case SS_FGNDRECT: Fill(hps, r, PresColor(hwnd, PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX, SYSCLR_WINDOWFRAME)); break;
    case SS_BKGNDRECT: Fill(hps, r, bg); break;
    case SS_HALFTONERECT:
        Fill(hps, r, bg);
        halftone(r);
        break;
    case SS_FGNDFRAME: Frame(hps, r, PresColor(hwnd, PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX, SYSCLR_WINDOWFRAME)); break;
    case SS_BKGNDFRAME: Frame(hps, r, bg); break;
    case SS_HALFTONEFRAME:
        halftone(RECTL{r.xLeft, r.yBottom, r.xRight, r.yBottom + 1});
        halftone(RECTL{r.xLeft, r.yTop - 1, r.xRight, r.yTop});
        halftone(RECTL{r.xLeft, r.yBottom, r.xLeft + 1, r.yTop});
        halftone(RECTL{r.xRight - 1, r.yBottom, r.xRight, r.yTop});
        break;
    default: Fill(hps, r, bg); break;
    }
    WinEndPaint(hps);
}

MRESULT StaticProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Static *s = Instance<Static>(hwnd);
    switch (msg) {
    case WM_CREATE:
        s = new Static;
        WinSetWindowPtr(hwnd, kInstanceWord, s);
        LoadHandle(hwnd, s);
        return nullptr;
    case WM_DESTROY:
        // Needs the window's style, so it runs while the window can still be asked. The word is
        // cleared before the delete so that it does not keep a dead pointer.
        if (s) FreeHandle(hwnd, s);
        WinSetWindowPtr(hwnd, kInstanceWord, nullptr);
        delete s;
        return nullptr;
    case WM_QUERYDLGCODE:
        return (MRESULT)DLGC_STATIC;
    case WM_HITTEST:
        // Transparent to the pointer: a click on a label or a group box goes to what lies below.
        return (MRESULT)(intptr_t)HT_TRANSPARENT;
    case SM_SETHANDLE:
        if (!s) return nullptr;
        FreeHandle(hwnd, s);
        s->handle = (ULONG)(uintptr_t)mp1;
        s->owns = false;
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return (MRESULT)(uintptr_t)s->handle;
    case SM_QUERYHANDLE:
        return (MRESULT)(uintptr_t)(s ? s->handle : 0);
    case WM_SETWINDOWPARAMS: {
        // The default procedure stores the new text first; the test below then reads it back. Text
        // without a resource id leaves the present image alone.
        MRESULT r = WinDefWindowProc(hwnd, msg, mp1, mp2);
        PWNDPARAMS wp = (PWNDPARAMS)mp1;
        if (s && wp && (wp->fsStatus & WPM_TEXT) && ResourceIdFromText(TextOf(hwnd))) {
            FreeHandle(hwnd, s);
            LoadHandle(hwnd, s);
        }
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return r;
    }
    case WM_ENABLE:
    case WM_PRESPARAMCHANGED:
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_PAINT:
        Paint(hwnd);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

PFNWP StaticWindowProc() { return StaticProc; }

}  // namespace pmctl
