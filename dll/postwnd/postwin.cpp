/* The post window: its class, the table of 255 records and open windows, CreatePostWindow (which
 * fills a new window from its caller's PostWindowParams), the window procedure without its
 * commands, the child controls and their layout, and the small subclasses of the controls. */
#include "postwnd/postwin.h"
#include "postwnd/outmsg.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <pm/dlg.h>
#include <pm/codepage.h>
#include <pm/gpi.h>

#include "controls/statpanel.h"
#include "controls/textops.h"
#include "dblock/groupindex.h"
#include "dblock/groupinfo.h"
#include "dblock/lockdata.h"
#include "dblock/storehooks.h"
#include "dblock/subs.h"
#include "dynalloc/mutex.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "menuhdlr/menuhdlr.h"
#include "mime/msgdate.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgr.h"
#include "postwnd/posthooks.h"
#include "profile/fonthelp.h"
#include "profile/layouts.h"
#include "profile/settings.h"
#include "profile/storedirs.h"
#include "profile/textutil.h"
#include "resid.h"
#include "toolbar/tbactions.h"
#include "tbmenus/tbmenus.h"
#include "toolbar/tbprogram.h"

// Put into the body while the post's text is in the external editor's file and the body is
// read-only.
#define EDITOR_WAIT_TEXT "Please save and close the external editor to continue..."

// Client handles of the open windows, 0 marking a free slot. CreatePostWindow fills a slot after
// the window exists and WM_DESTROY clears it. A slot's index need not match the index of the
// window's entry in Records.
HWND OpenPostWindows[MAX_POST_WINDOWS];
// A record belongs to one window from WM_CREATE to WM_DESTROY and is then reused, so a pointer
// kept past WM_DESTROY may describe a different window.
static PostWindowData Records[MAX_POST_WINDOWS];

static const char kControlFont[] = "8.Helv";

/* The controls' own procedures, the same for every post window: a subclass reaches them even
 * while its window is being destroyed and its record has been given back. */
static PFNWP SharedEntryProc, SharedEditorProc, SharedScrollProc;

ULONG InitPostWindow(HAB hab)
{
    // The extra window bytes hold one pointer, the window's record: WM_CREATE stores it and
    // QueryPostWindowData reads it.
    return WinRegisterClass(hab, POST_WINDOW_CLASS, PostWndProc, CS_SIZEREDRAW, sizeof(void *));
}

// Returns null for a zero handle, before WM_CREATE has stored the record and after WM_DESTROY has
// given it back. The range and inUse tests reject a pointer that does not lead to a live record,
// so callers have to handle null.
PostWindowData *QueryPostWindowData(HWND client)
{
    if (!client)
        return nullptr;
    PostWindowData *w = static_cast<PostWindowData *>(WinQueryWindowPtr(client, 0));
    if (w < Records || w >= Records + MAX_POST_WINDOWS || !w->inUse)
        return nullptr;
    return w;
}

LONG ListBoxItemCount(HWND listBox)
{
    return SHORT1FROMMR(WinSendMsg(listBox, LM_QUERYITEMCOUNT, 0, 0));
}

// Shortens in place, so the title must be writable. Up to 59 bytes stay as they are. A longer
// title is cut near byte 54 and gets three dots, a closing quote and the terminator, five bytes in
// all: a cut at exactly 54 gives a text of 58 bytes.
void ShortenPostTitle(PSZ title)
{
    if (!title || strlen(title) <= 59)
        return;
    /* cut after a whole character, with the marks and joiners drawn with it */
    memcpy(title + WinClusterBoundary(0, title, 54), "...\"", 5);
}

// The entry field's window id selects the list, and a field with another id is ignored. Nothing is
// returned, so WM_ADDENTRYTEXT compares the item count before and after to learn whether the text
// was taken. Duplicates are not filtered out.
void AddToAddressList(HWND client, HWND entry, const char *text)
{
    if (!text || !*text)
        return;
    ULONG id = WinQueryWindowUShort(entry, QWS_ID);
    HWND list = 0;
    if (id == PWID_EMAILENTRY)
        list = WinWindowFromID(client, PWID_EMAILLIST);
    else if (id == PWID_NEWSGROUPENTRY)
        list = WinWindowFromID(client, PWID_NEWSGROUPLIST);
    if (!list)
        return;
    if (ListBoxItemCount(list) >= MAX_POST_LIST) {
        ShowOwnedBox(client, "A message can have at most 50 newsgroups and 50 e-mail recipients.", "Sorry",
                     MB_OK | MB_WARNING | MB_MOVEABLE);
        return;
    }
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(text));
}

/* ---- Child controls ----------------------------------------------------------------------- */

static HWND MakeChild(HWND client, PCSZ cls, PCSZ text, ULONG style, ULONG id)
{
    // Created with no size; LayoutPostControls gives the control its place on WM_SIZE. The client
    // is both parent and owner, and the subclass procedures rely on the owner to find the record.
    HWND hwnd = WinCreateWindow(client, cls, text, style, 0, 0, 0, 0, client, HWND_TOP, id, nullptr, nullptr);
    if (hwnd)
        WinSetPresParam(hwnd, PP_FONTNAMESIZE, sizeof kControlFont, (PVOID)kControlFont);
    return hwnd;
}

static HWND MakeEntry(HWND client, ULONG id)
{
    HWND e = MakeChild(client, WC_ENTRYFIELD, "", WS_VISIBLE | ES_MARGIN | ES_AUTOSCROLL, id);
    // 255 characters and the terminator fill the 256-byte buffer that WM_ADDENTRYTEXT reads the
    // field into.
    WinSendMsg(e, EM_SETTEXTLIMIT, MPFROMSHORT(255), 0);
    return e;
}

static MRESULT NewsgroupFieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
static MRESULT BodyEditorProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
static MRESULT BodyScrollBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

static void CreatePostControls(PostWindowData *w)
{
    HWND c = w->client;
    ULONG boxStyle = WS_VISIBLE | WS_GROUP | SS_GROUPBOX | DT_MNEMONIC;
    w->status = MakeChild(c, BOX_CLASS, "", WS_VISIBLE, PWID_STATUS);
    // Created hidden, and LayoutPostControls leaves it out, because Place would make it visible.
    w->toBox = MakeChild(c, WC_STATIC, "To", boxStyle & ~WS_VISIBLE, PWID_TOBOX);
    w->newsgroupBox = MakeChild(c, WC_STATIC, "Newsgroups", boxStyle, PWID_NEWSGROUPBOX);
    w->emailBox = MakeChild(c, WC_STATIC, "E-Mail To", boxStyle, PWID_EMAILBOX);
    w->newsgroupEntry = MakeEntry(c, PWID_NEWSGROUPENTRY);
    w->newsgroupList = MakeChild(c, WC_LISTBOX, "", WS_VISIBLE | LS_HORZSCROLL | LS_NOADJUSTPOS, PWID_NEWSGROUPLIST);
    w->emailList = MakeChild(c, WC_LISTBOX, "", WS_VISIBLE | LS_HORZSCROLL | LS_NOADJUSTPOS, PWID_EMAILLIST);
    w->subjectBox = MakeChild(c, WC_STATIC, "Subject", boxStyle, PWID_SUBJECTBOX);
    w->subjectEntry = MakeEntry(c, PWID_SUBJECT);
    /* room for a subject in other scripts (several bytes a character) */
    WinSendMsg(w->subjectEntry, EM_SETTEXTLIMIT, MPFROMSHORT(POST_SUBJECT_SIZE - 1), 0);
    w->emailEntry = MakeEntry(c, PWID_EMAILENTRY);
    w->body = MakeChild(c, WC_MLE, "", WS_VISIBLE | MLS_BORDER | MLS_VSCROLL, PWID_BODY);
    WinSendMsg(w->body, MLM_SETTEXTLIMIT, MPFROMLONG(-1), 0);
    SetEditorColors(w->body, Globals.editorForeColours[1], Globals.editorBackColours[1]);
    SetEditorFont(w->body, &Globals.fonts[FONT_POSTING_EDITOR]);
    w->optionsButton = MakeChild(c, WC_BUTTON, "~Options...", WS_VISIBLE | BS_PUSHBUTTON, PWID_OPTIONS);
    w->attachmentsButton = MakeChild(c, WC_BUTTON, "~Attachments...", WS_VISIBLE | BS_PUSHBUTTON, PWID_ATTACHMENTS);
    char add[8], remove[8];
    snprintf(add, sizeof add, "#%d", IDB_POST_ADD);
    snprintf(remove, sizeof remove, "#%d", IDB_POST_REMOVE);
    // With BS_BITMAP the "#id" text names a bitmap resource. BS_NOPOINTERFOCUS keeps the keyboard
    // focus in the entry field when the button is clicked.
    ULONG bmp = WS_VISIBLE | BS_PUSHBUTTON | BS_BITMAP | BS_NOPOINTERFOCUS;
    w->addNewsgroup = MakeChild(c, WC_BUTTON, add, bmp, PWID_ADDNEWSGROUP);
    w->removeNewsgroup = MakeChild(c, WC_BUTTON, remove, bmp, PWID_REMOVENEWSGROUP);
    w->addEmail = MakeChild(c, WC_BUTTON, add, bmp, PWID_ADDEMAIL);
    w->removeEmail = MakeChild(c, WC_BUTTON, remove, bmp, PWID_REMOVEEMAIL);

    // The three fields are of one window class, so the procedure returned for the first serves the
    // other two and their return values can be dropped.
    w->entryProc = WinSubclassWindow(w->newsgroupEntry, PostEntryFieldProc);
    WinSubclassWindow(w->emailEntry, PostEntryFieldProc);
    WinSubclassWindow(w->subjectEntry, PostEntryFieldProc);
    w->editorProc = WinSubclassWindow(w->body, BodyEditorProc);
    SharedEditorProc = w->editorProc;
    // The scroll bar is the editor's own child, not the client's. It is subclassed too, so that
    // thumb size changes can be held back while the user drags.
    HWND scroll = WinWindowFromID(w->body, MLE_VSCROLL_ID);
    if (scroll) {
        w->scrollProc = WinSubclassWindow(scroll, BodyScrollBarProc);
        SharedScrollProc = w->scrollProc;
    }
    w->thumbTracking = 0;
}

/* The unit of the layout: the largest baseline extent of the entry fields' font. */
static LONG LayoutUnit(HWND entry)
{
    LONG h = 0;
    HPS hps = WinGetPS(entry);
    if (hps) {
        FONTMETRICS fm;
        memset(&fm, 0, sizeof fm);
        if (GpiQueryFontMetrics(hps, sizeof fm, &fm))
            h = fm.lMaxBaselineExt;
        WinReleasePS(hps);
    }
    // Without a presentation space or metrics a unit of 16 keeps the rows from collapsing onto
    // each other.
    return h > 0 ? h : 16;
}

// In a small window some computed sizes turn negative and are taken as 0. SWP_SHOW also makes the
// control visible, so a control meant to stay hidden must not be placed here.
static void Place(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy)
{
    WinSetWindowPos(hwnd, HWND_TOP, x, y, cx < 0 ? 0 : cx, cy < 0 ? 0 : cy, SWP_MOVE | SWP_SIZE | SWP_SHOW);
}

// The origin is the bottom left corner, so the upper rows are measured down from H. With h = 16, W
// = 800 and H = 600, h6 is 22 and L is 60: the body covers y 26 to 418, the subject box 430 to 482
// and the two address boxes 482 to 600. The offsets depend on each other, so changing one row
// means moving those below it.
void LayoutPostControls(PostWindowData *w)
{
    RECTL r;
    WinQueryWindowRect(w->client, &r);
    LONG W = r.xRight - r.xLeft, H = r.yTop - r.yBottom;
    LONG h = LayoutUnit(w->newsgroupEntry);
    LONG h6 = h + 6, L = 3 * h + 12, half = W / 2;
    /* An entry field with a margin draws a sunken border of two lines above and below its text:
     * the fields are placed so that their text, not their border, takes the row of one line of
     * the font (a field of that height had the tops of capitals and accents and the descenders
     * cut). */
    LONG m = 2 * WinQuerySysValue(HWND_DESKTOP, SV_CYBORDER);
    Place(w->newsgroupBox, 12, H - 4 * h - 54, half, 4 * h + 54);
    // Lowering the field by m and adding 2 * m to its height leaves the text row where it was.
    // With half = 400 and h6 = 22 the field ends at x = 350, six pixels before the add button at
    // 356.
    Place(w->newsgroupEntry, 24, H - h6 - 16 - m, half - 2 * h6 - 30, h + 2 * m);
    Place(w->newsgroupList, 24, H - L - h6 - 24, half - 24, L);
    Place(w->addNewsgroup, half - 2 * h6, H - h6 - 18, h6, h6);
    Place(w->removeNewsgroup, half - h6, H - h6 - 18, h6, h6);
    Place(w->emailBox, half + 24, H - 4 * h - 54, half - 36, 4 * h + 54);
    Place(w->emailEntry, half + 36, H - h6 - 16 - m, half - 2 * h6 - 66, h + 2 * m);
    Place(w->emailList, half + 36, H - L - h6 - 24, half - 60, L);
    // The right column counts from 2 * half rather than W, so an odd width leaves one spare pixel
    // at the right edge and the buttons still line up with the e-mail list.
    Place(w->addEmail, 2 * half - 2 * h6 - 24, H - h6 - 18, h6, h6);
    Place(w->removeEmail, 2 * half - h6 - 24, H - h6 - 18, h6, h6);
    // The subject box ends at W - 211, 12 pixels before the attachments button at W - 199, which
    // in turn ends 12 pixels before the options button. A wider button needs the fixed numbers in
    // all four lines changed.
    Place(w->subjectBox, 12, H - h6 - h - L - 72, W - 223, h + 36);
    Place(w->subjectEntry, 24, H - h6 - h - L - 60 - m, W - 247, h + 2 * m);
    Place(w->optionsButton, W - 87, H - h6 - h - L - 72, 75, 32);
    Place(w->attachmentsButton, W - 199, H - h6 - h - L - 72, 100, 32);
    Place(w->status, 0, 0, W, 24);
    Place(w->body, 0, 26, W, H - h - L - h6 - 110);
}

/* ---- Subclasses --------------------------------------------------------------------------- */

static PostWindowData *OwnerRecord(HWND control)
{
    return QueryPostWindowData(WinQueryWindow(control, QW_OWNER));
}


// Enter asks the client to move the field's text into its list. The subject field uses this
// procedure too, but the client ignores its request. KC_PREVDOWN filters out the repeats of a held
// key, so one press gives one request.
MRESULT PostEntryFieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CHAR) {
        USHORT fs = SHORT1FROMMP(mp1);
        USHORT ch = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
        if (!(fs & (KC_KEYUP | KC_PREVDOWN)) &&
            (((fs & KC_CHAR) && ch == 13) || ((fs & KC_VIRTUALKEY) && (vk == VK_ENTER || vk == VK_NEWLINE)))) {
            // Posted, so the field has finished with the keystroke before the client reads and
            // clears its text.
            WinPostMsg(WinQueryWindow(hwnd, QW_OWNER), WM_ADDENTRYTEXT, MPFROMHWND(hwnd), 0);
            return (MRESULT)TRUE;
        }
        // The release of Tab is passed on, not the press: PostWndProc calls MoveFocusOnTab for key
        // releases, so one keystroke moves the focus one step.
        if ((fs & KC_KEYUP) && (fs & KC_VIRTUALKEY) && (vk == VK_TAB || vk == VK_BACKTAB)) {
            WinPostMsg(WinQueryWindow(hwnd, QW_OWNER), WM_CHAR, mp1, mp2);
            return (MRESULT)TRUE;
        }
    }
    // SharedEntryProc is null until the first window's WM_CREATE sets it; the default procedure
    // stands in until then.
    return SharedEntryProc ? SharedEntryProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

static void PopUpAtPointer(HWND owner, HWND menu)
{
    POINTL pt;
    WinQueryPointerPos(HWND_DESKTOP, &pt);
    // The pointer position comes in desktop coordinates, while WinPopupMenu expects those of the
    // parent window, here the owner.
    WinMapWindowPoints(HWND_DESKTOP, owner, &pt, 1);
    WinPopupMenu(owner, owner, menu, pt.x, pt.y, 0,
                 PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_MOUSEBUTTON2 | PU_KEYBOARD);
}

static void AppendMenuText(HWND menu, USHORT id, const char *text, USHORT style)
{
    MENUITEM mi;
    // Clearing the item leaves its submenu and bitmap handles at zero, so the menu takes it as
    // plain text.
    memset(&mi, 0, sizeof mi);
    mi.iPosition = MIT_END;
    mi.afStyle = style;
    mi.id = id;
    WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(text));
}

/* Fills a popup with the subscribed groups (not user-made local ones); ids are the positions
 * in the subscription list plus `base`. Only ids below 100 can be chosen (the command handler
 * takes larger ids for its own), so groups further down are not offered. */
void FillSubscribedGroupsMenu(HWND menu, ULONG base)
{
    // The id carries the index in the subscription list, not the place in the menu, so skipped
    // entries leave gaps: with base 0 and entry 1 skipped, the ids run 0, 2, 3. The command
    // handler can thus go from an id straight back to the subscription.
    for (LONG i = 0; i < Subscriptions.count; i++) {
        SubsNode *n = Subscriptions.nodes ? Subscriptions.nodes[i] : nullptr;
        if (!n || n->type != 1)
            continue;
        // Ids only grow with i, so the loop can end at the first one that is too large; 99 is the
        // last id offered.
        if ((ULONG)i + base >= 100)
            break;
        CHAR key[SUBS_NAME_SIZE + 2];
        // A group key is the id byte followed by the name, and IsUserGroup is given that form
        // rather than the bare name.
        key[0] = (CHAR)n->id;
        snprintf(key + 1, sizeof key - 1, "%s", n->name);
        if (IsUserGroup(key))
            continue;
        AppendMenuText(menu, (USHORT)(i + base), n->name, MIS_TEXT);
    }
}

// Sits on top of PostEntryFieldProc, which gets whatever is not handled here, so Enter and Tab
// work as in the other fields.
static MRESULT NewsgroupFieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CONTEXTMENU) {
        PostWindowData *w = OwnerRecord(hwnd);
        if (w && w->newsgroupPopup) {
            // The same menu window serves each opening. Emptying it first prevents repeated
            // entries, and refilling picks up changed subscriptions.
            ClearMenu(w->newsgroupPopup);
            FillSubscribedGroupsMenu(w->newsgroupPopup, 0);
            PopUpAtPointer(w->client, w->newsgroupPopup);
            return (MRESULT)TRUE;
        }
    }
    return PostEntryFieldProc(hwnd, msg, mp1, mp2);
}

// Makes the text follow the slider during a drag. While thumbTracking is set, BodyScrollBarProc
// holds back new thumb sizes; the end of the drag applies the last one held. Without a record the
// message goes straight to the editor's own procedure.
static MRESULT BodyEditorProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PostWindowData *w = OwnerRecord(hwnd);
    if (!w)
        return SharedEditorProc(hwnd, msg, mp1, mp2);
    if (msg == WM_VSCROLL) {
        USHORT cmd = SHORT2FROMMP(mp2);
        if (cmd == SB_SLIDERTRACK) {
            if (!w->thumbTracking) {
                w->thumbTracking = 1;
                w->thumbPending = 0;
            }
            // The editor is told of a final position at each step, which makes it scroll at once.
            // The changed message goes directly to SharedEditorProc, so it is not mistaken here
            // for the end of the drag.
            mp2 = MPFROM2SHORT(SHORT1FROMMP(mp2), SB_SLIDERPOSITION);
        } else if (cmd == SB_SLIDERPOSITION && w->thumbTracking) {
            // The flag has to be cleared before the held size is sent, or BodyScrollBarProc would
            // hold that message back again.
            w->thumbTracking = 0;
            if (w->thumbPending) {
                w->thumbPending = 0;
                WinSendMsg(WinWindowFromID(hwnd, MLE_VSCROLL_ID), SBM_SETTHUMBSIZE, w->heldThumb[0], w->heldThumb[1]);
            }
        }
    } else if (msg == WM_CONTEXTMENU && w->bodyMenu) {
        WinSetFocus(HWND_DESKTOP, hwnd);
        PopUpAtPointer(w->client, w->bodyMenu);
    }
    return SharedEditorProc(hwnd, msg, mp1, mp2);
}

static MRESULT BodyScrollBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Two steps lead to the client: the scroll bar's parent is the editor, and the editor's owner
    // is the client.
    PostWindowData *w = QueryPostWindowData(WinQueryWindow(WinQueryWindow(hwnd, QW_PARENT), QW_OWNER));
    if (!w)
        return SharedScrollProc(hwnd, msg, mp1, mp2);
    // A later size overwrites an earlier one, as only the newest matters when the drag ends. TRUE
    // tells the editor that the message was accepted.
    if (msg == SBM_SETTHUMBSIZE && w->thumbTracking) {
        w->heldThumb[0] = mp1;
        w->heldThumb[1] = mp2;
        w->thumbPending = 1;
        return (MRESULT)TRUE;
    }
    return SharedScrollProc(hwnd, msg, mp1, mp2);
}

/* ---- Window procedure --------------------------------------------------------------------- */

static PostWindowData *TakeRecord(HWND client)
{
    // Takes the first free record and clears it, so nothing of the previous window remains. The
    // queue slot needs -1, because 0 is a valid slot. With no record free it returns null and
    // WM_CREATE refuses the window.
    for (PostWindowData &r : Records) {
        if (!r.inUse) {
            memset(&r, 0, sizeof r);
            r.inUse = 1;
            r.client = client;
            r.queueSlot = -1;
            return &r;
        }
    }
    return nullptr;
}

// Tab goes from newsgroups to e-mail, subject and body; Backtab goes the other way, and from
// newsgroups round to the body. A list counts as its entry field. Forward Tab in the body moves
// nothing, since there it is a character of the text, and focus on a button is left alone.
static void MoveFocusOnTab(PostWindowData *w, USHORT vk)
{
    HWND f = WinQueryFocus(HWND_DESKTOP);
    HWND to = 0;
    bool back = vk == VK_BACKTAB;
    if (f == w->subjectEntry)
        to = back ? w->emailEntry : w->body;
    else if (f == w->newsgroupEntry || f == w->newsgroupList)
        to = back ? w->body : w->emailEntry;
    else if (f == w->emailEntry || f == w->emailList)
        to = back ? w->newsgroupEntry : w->subjectEntry;
    else if (f == w->body && back)
        to = w->subjectEntry;
    if (to)
        WinSetFocus(HWND_DESKTOP, to);
}

static HWND FrameOf(HWND client)
{
    return WinQueryWindow(client, QW_PARENT);
}

static void ClosePostWindow(PostWindowData *w)
{
    // Saved before the checks below, so the toolbar settings are kept even when the window then
    // stays open.
    if (w->toolbar)
        tbar::SaveToolbarSettings(w->toolbar, "PostWndIniData", "CmdPostWndTemplate");
    const ULONG warn = MB_OK | MB_WARNING | MB_MOVEABLE;
    // The flag is inverted: 0 means that a print job is running. The acquire load pairs with the
    // release store in SetPostNotPrinting.
    if (!__atomic_load_n(&w->notPrinting, __ATOMIC_ACQUIRE)) {
        ShowOwnedBox(w->client, "Post window cannot be closed until printing has finished", "Sorry", warn);
        return;
    }
    if (__atomic_load_n(&w->editorRunning, __ATOMIC_ACQUIRE)) {
        ShowOwnedBox(w->client, "Post window cannot be closed until the external editor exits", "Sorry", warn);
        return;
    }
    if (w->queuing) {
        /* The send thread still reads the window's controls and record. */
        ShowOwnedBox(w->client, "Post window cannot be closed while the message is being queued", "Sorry", warn);
        return;
    }
    if (Globals.confirmations[0] & 0x40) {
        if (ShowOwnedBox(w->client, "Are you sure you wish to close this unsent message?", "Message not sent",
                         MB_YESNO | MB_QUERY | MB_MOVEABLE) != MBID_YES)
            return;
    }
    // Destroying the frame takes the client with it, and the client's WM_DESTROY gives the record
    // back, so w must not be used after this call.
    WinDestroyWindow(FrameOf(w->client));
}

MRESULT PostWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // During WM_CREATE there is no record to look up yet. Messages that arrive before it or after
    // WM_DESTROY find w null, hence the tests in the cases below.
    PostWindowData *w = msg == WM_CREATE ? nullptr : QueryPostWindowData(hwnd);
    switch (msg) {
    case WM_CREATE: {
        w = TakeRecord(hwnd);
        // TRUE from WM_CREATE stops the creation, and CreatePostWindow then reports the failure.
        if (!w)
            return (MRESULT)TRUE;
        // Stored before the controls are made, because their subclass procedures look the record
        // up through this pointer.
        WinSetWindowPtr(hwnd, 0, w);
        w->optionsDlg = w->attachmentsDlg = 0;
        // TakeRecord leaves this at 0, which would read as a running print job and block closing.
        __atomic_store_n(&w->notPrinting, 1, __ATOMIC_RELEASE);
        w->queuing = 0;
        CreatePostControls(w);
        if (!SharedEntryProc)
            SharedEntryProc = w->entryProc;
        DisplayOut("Post client HWND: %08X\n", (unsigned)hwnd);
        // Posted, so it is handled after WinCreateStdWindow has finished: the toolbar needs the
        // frame's menu, and the placement needs the whole frame.
        WinPostMsg(hwnd, WM_INITPROGRAM, 0, 0);
        // A child of the object window is not destroyed along with the client, so WM_DESTROY has
        // to do it.
        w->newsgroupPopup = WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0,
                                            WinQueryWindow(hwnd, QW_OWNER), HWND_TOP, 100, nullptr, nullptr);
        WinSetPresParam(w->newsgroupPopup, PP_FONTNAMESIZE, sizeof kControlFont, (PVOID)kControlFont);
        WinSubclassWindow(w->newsgroupEntry, NewsgroupFieldProc);
        return 0;
    }
    case WM_INITPROGRAM:
        if (!w)
            return 0;
        w->toolbar = tbar::CreatePostWindowToolbar(FrameOf(hwnd), hwnd, WinWindowFromID(FrameOf(hwnd), FID_MENU), TRUE);
        RestoreWindowPlacement(FrameOf(hwnd), &WinSettings.postPlacement, 2, TRUE);
        if (hdlQueryHelpInstance())
            WinAssociateHelpInstance(hdlQueryHelpInstance(), FrameOf(hwnd));
        return 0;
    case WM_SIZE:
        if (w)
            LayoutPostControls(w);
        return 0;
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(hps, &r, SYSCLR_DIALOGBACKGROUND);
        WinEndPaint(hps);
        return 0;
    }
    case WM_ACTIVATE:
        if (w) {
            HWND help = hdlQueryHelpInstance();
            if (help && FrameOf(hwnd)) {
                if (SHORT1FROMMP(mp1))
                    WinSendMsg(help, HM_SET_ACTIVE_WINDOW, MPFROMHWND(FrameOf(hwnd)), MPFROMHWND(FrameOf(hwnd)));
            } else {
                DisplayOut("Could not get help hwnd\n");
            }
            if (w->toolbar)
                WinSendMsg(w->toolbar, TBMM_OWNERACTIVATED, mp1, 0);
        }
        break;
    case WM_COMMAND:
    case WM_TOOLBARCOMMAND:
        // The low word of mp2 holds the command's source for WM_COMMAND alone; toolbar commands
        // pass 0 in its place.
        if (w)
            return PostWndOwnCommand(w, SHORT1FROMMP(mp1), msg == WM_COMMAND ? SHORT1FROMMP(mp2) : 0);
        return 0;
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == PWID_TOOLBAR)
            return tbar::ProcessPostToolbarMsg(hwnd, mp1, mp2);
        return 0;
    case WM_CHAR:
        if (w && (SHORT1FROMMP(mp1) & KC_KEYUP) && (SHORT1FROMMP(mp1) & KC_VIRTUALKEY)) {
            USHORT vk = SHORT2FROMMP(mp2);
            if (vk == VK_TAB || vk == VK_BACKTAB)
                MoveFocusOnTab(w, vk);
        }
        break;
    case WM_INITMENU:
        /* The maker's mail and web page items are offered only while their settings are set. */
        if (SHORT1FROMMP(mp1) == IDM_POST_HELP)
            UpdateSupportMenuItems(HWNDFROMMP(mp2));
        break;
    case WM_CLOSE:
        if (w)
            ClosePostWindow(w);
        return 0;
    case WM_ADDENTRYTEXT: {
        HWND entry = HWNDFROMMP(mp1);
        if (!w || (entry != w->newsgroupEntry && entry != w->emailEntry))
            return 0;
        CHAR text[256];
        text[0] = 0;
        WinQueryWindowText(entry, sizeof text, text);
        if (!text[0])
            return 0;
        LONG before = ListBoxItemCount(entry == w->emailEntry ? w->emailList : w->newsgroupList);
        AddToAddressList(hwnd, entry, text);
        // The field is cleared only if the list grew, so with a full list the user's text stays in
        // the field.
        if (ListBoxItemCount(entry == w->emailEntry ? w->emailList : w->newsgroupList) > before)
            WinSetWindowText(entry, "");
        return 0;
    }
    // The end of a completed send. It bypasses ClosePostWindow, so there is no question about an
    // unsent message.
    case WM_SHUDOWN:
        DisplayOut("PostWndProc:  calling WinDestroyWindow\n");
        WinDestroyWindow(FrameOf(hwnd));
        return 0;
    // The popups and dialogs go first, while the record still holds their handles, and the
    // placement is read while the frame exists. The record is given back last. The child controls
    // are destroyed after this message, so their subclass procedures find no record and use the
    // shared procedures.
    case WM_DESTROY:
        if (w) {
            if (w->newsgroupPopup)
                WinDestroyWindow(w->newsgroupPopup);
            if (w->optionsDlg)
                WinDestroyWindow(w->optionsDlg);
            if (w->attachmentsDlg)
                WinDestroyWindow(w->attachmentsDlg);
            if (w->bodyMenu)
                WinDestroyWindow(w->bodyMenu);
            SaveWindowPlacement(FrameOf(hwnd), &WinSettings.postPlacement);
            for (HWND &h : OpenPostWindows)
                if (h == hwnd)
                    h = 0;
            free(w->attachments.paths);
            w->attachments.paths = nullptr;
            w->inUse = 0;
            WinSetWindowPtr(hwnd, 0, nullptr);
        }
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

/* ---- Creation ----------------------------------------------------------------------------- */

static void FreeParamLists(PostWindowParams *p)
{
    // CreatePostWindow takes over both lists, which must come from malloc, and frees them on
    // success and failure alike. The caller finds null pointers and zero counts afterwards. The
    // text fields of the parameters stay usable.
    free(p->newsgroups);
    free(p->recipients);
    p->newsgroups = nullptr;
    p->recipients = nullptr;
    p->newsgroupCount = p->recipientCount = 0;
}

// The first item goes into the entry field and the rest into the list: three newsgroups give one
// in the field and two below. The cap covers both together, so the list receives at most
// MAX_POST_LIST - 1.
static void FillList(HWND entry, HWND list, CHAR (*items)[POST_LIST_ITEM], ULONG count)
{
    if (!items)
        return;
    if (count > MAX_POST_LIST)
        count = MAX_POST_LIST;
    for (ULONG i = 0; i < count; i++) {
        CHAR text[POST_LIST_ITEM + 1];
        // An item may fill its array without a terminator, so the whole array is copied and a zero
        // added behind it.
        memcpy(text, items[i], POST_LIST_ITEM);
        text[POST_LIST_ITEM] = 0;
        if (i == 0)
            WinSetWindowText(entry, text);
        else
            WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(text));
    }
}

// Reads no further than inSize, so the source needs no terminator, and ends the result with a
// zero. A full 256-byte source gives 255 characters in a 256-byte target. The target size must be
// at least 1.
static void CopyText(CHAR *out, size_t size, const CHAR *in, size_t inSize)
{
    size_t n = strnlen(in, inSize);
    if (n >= size)
        n = size - 1;
    memcpy(out, in, n);
    out[n] = 0;
}
// Both arguments must be arrays: for a pointer, sizeof would give the pointer's own size and cut
// the text short.
#define COPYFIELD(dst, src) CopyText(dst, sizeof(dst), src, sizeof(src))

/* Opens the editor's temporary file for a new window whose body goes straight to the external
 * editor; 0 when no file could be made (the body then stays in the window). */
static int BeginEditorFile(PostWindowData *w)
{
    // On success the file stays open for the text that CreatePostWindow gathers, and is closed
    // there before the editor starts.
    const char *dir = StoreDirectory(Globals.postQueueDir);
    if (MakeUniqueFileName(w->editorFileName, sizeof w->editorFileName, 0, dir, "TMP") <= 0)
        return 0;
    snprintf(w->editorPath, sizeof w->editorPath, "%s", dir);
    AddBackslashN(w->editorPath, sizeof w->editorPath);
    strncat(w->editorPath, w->editorFileName, sizeof w->editorPath - strlen(w->editorPath) - 1);
    w->editorFile = fopen(w->editorPath, "wb");
    return w->editorFile != nullptr;
}

// Returns the new client window, or 0 after telling the user why there is none. The title is
// shortened in place, and the parameters' lists are freed on each way out.
HWND CreatePostWindow(PostWindowParams *params, PSZ title, const char *groupKey)
{
    HWND found = 0;
    int freeSlot = -1;
    for (int i = 0; i < MAX_POST_WINDOWS; i++)
        if (!OpenPostWindows[i]) {
            freeSlot = i;
            break;
        }
    if (freeSlot < 0) {
        ShowDesktopBox("Too many post windows are open. Close one and try again.", "Sorry",
                       MB_OK | MB_WARNING | MB_MOVEABLE);
        FreeParamLists(params);
        return 0;
    }
    HWND groupWindow = FindArticleWindow(groupKey);
    ShortenPostTitle(title);
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_TASKLIST |
                  FCF_NOBYTEALIGN | FCF_ACCELTABLE;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, POST_WINDOW_CLASS, title, 0, NULLHANDLE, ID_POSTWND,
                                    &client);
    // WM_CREATE has already run inside WinCreateStdWindow, so the record and the controls exist
    // here. A missing record counts as failure even if there is a frame.
    PostWindowData *w = QueryPostWindowData(client);
    if (!frame || !w) {
        if (frame)
            WinDestroyWindow(frame);
        LogOut(LOG_ERROR, "[POSTWND] The post window could not be created");
        ShowDesktopBox("The post window could not be created.", "Sorry", MB_OK | MB_WARNING | MB_MOVEABLE);
        FreeParamLists(params);
        return 0;
    }
    OpenPostWindows[freeSlot] = client;
    found = client;

    w->bodyMenu = WinLoadMenu(HWND_OBJECT, NULLHANDLE, MENU_POSTBODY);
    w->forward = params->forward;
    COPYFIELD(w->references, params->references);
    COPYFIELD(w->from, params->from);
    COPYFIELD(w->replyTo, params->replyTo);
    COPYFIELD(w->noSpamFrom, params->noSpamFrom);
    COPYFIELD(w->noSpamReplyTo, params->noSpamReplyTo);
    COPYFIELD(w->followupTo, params->followupTo);
    COPYFIELD(w->expires, params->expires);
    COPYFIELD(w->distribution, params->distribution);
    COPYFIELD(w->organization, params->organization);
    COPYFIELD(w->groupKey, params->groupKey);
    COPYFIELD(w->initialSubject, params->subject);
    /* The creation time, printed with the post until a send replaces it: the text says GMT, so
     * it is the Universal Time (the local time would be off by the zone's offset). */
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    FormatGmtDate(w->dateText, sizeof w->dateText, &utc);

    __atomic_store_n(&w->editorRunning, 0, __ATOMIC_RELEASE);
    // A queued post opened again is edited in the window even when the external editor is enabled.
    if (Globals.editorEnabled && !params->reEdit) {
        if (BeginEditorFile(w)) {
            // Set before any text is gathered, because the steps below choose by this flag, and it
            // also keeps the window from being closed.
            __atomic_store_n(&w->editorRunning, 1, __ATOMIC_RELEASE);
            WinSendMsg(w->body, MLM_SETREADONLY, MPFROMLONG(TRUE), 0);
            AppendEditorText(EDITOR_WAIT_TEXT, w->body);
        } else {
            LogOut(LOG_ERROR, "[POSTWND] No temporary file for the external editor in \"%s\"", Globals.postQueueDir);
        }
    }

    CHAR subject[257];
    COPYFIELD(subject, params->subject);
    WinSetWindowText(w->subjectEntry, subject);
    FillList(w->newsgroupEntry, w->newsgroupList, params->newsgroups, params->newsgroupCount);
    FillList(w->emailEntry, w->emailList, params->recipients, params->recipientCount);
    // The controls hold the items by now. Code below this point may read only the text fields and
    // numbers of the parameters.
    FreeParamLists(params);

    GroupInfo info;
    GroupHeaderData *data = nullptr;
    LockHeaderData(&data, 0, groupKey, nullptr, __LINE__, __FILE__);
    // Without a group info stays unfilled, so each test below asks haveGroup first and falls back
    // to the global settings.
    int haveGroup = data != nullptr && QueryGroupInfo(groupKey, &info);
    ULONG toSelf = (!haveGroup || info.userUseDefaults) ? Globals.mailToSelf : (info.options & GOF_MAIL_TO_SELF);
    if (toSelf && params->replyTo[0]) {
        CHAR replyTo[256];
        COPYFIELD(replyTo, params->replyTo);
        // The user's own address goes to the top. FillList left room for one more item, so the
        // list stays within MAX_POST_LIST.
        WinSendMsg(w->emailList, LM_INSERTITEM, MPFROMSHORT(0), MPFROMP(replyTo));
    }
    ULONG wrap = (!haveGroup || info.postingUseDefaults) ? Globals.autoWrap : (ULONG)info.autoWrap;
    WinSendMsg(w->body, MLM_SETWRAP, MPFROMLONG(wrap ? TRUE : FALSE), 0);
    // Held until EnableEditorRefresh below, so the body does not redraw at each step while quote
    // and signature go in.
    DisableEditorRefresh(w->body);

    IPT insertion = 0;
    if (params->quoteArticle != -1) {
        HWND viewer = groupWindow ? QueryGroupViewer(groupWindow) : 0;
        // The viewer's selection belongs to the quoted article only if the viewer is showing that
        // article; otherwise the whole article is quoted.
        if (viewer && QueryViewerArticle(viewer) == params->quoteArticle) {
            LONG anchor = LONGFROMMR(WinSendMsg(viewer, MLM_QUERYSEL, MPFROMSHORT(MLFQS_ANCHORSEL), 0));
            LONG cursor = LONGFROMMR(WinSendMsg(viewer, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), 0));
            // The anchor may lie behind the cursor, hence labs. A selection of one character
            // counts as none: 10 and 11 quote the whole article, 10 and 12 the selected part.
            if (labs(cursor - anchor) > 1)
                QuoteSelection(client, params, groupKey, &insertion);
            else
                QuoteArticle(client, params, groupKey, &insertion);
        } else {
            QuoteArticle(client, params, groupKey, &insertion);
        }
    }

    // Whatever position quoting returned is replaced by the end of the body. With the external
    // editor the body holds just the waiting text, so counting starts at 0.
    insertion = LONGFROMMR(WinSendMsg(w->body, MLM_QUERYTEXTLENGTH, 0, 0));
    if (__atomic_load_n(&w->editorRunning, __ATOMIC_ACQUIRE))
        insertion = 0;
    if (!params->reEdit) {
        ULONG append = (!haveGroup || info.userUseDefaults) ? Globals.appendSignature : (ULONG)info.appendSignature;
        if (append) {
            CHAR signature[2049];
            LoadSignature(groupKey, signature);
            if (signature[0]) {
                // This format takes single line feeds as line ends, which is how the signature's
                // text is handed over.
                WinSendMsg(w->body, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), 0);
                HandOverText(w, signature, (ULONG)strlen(signature), &insertion);
            }
        }
    }

    InitAttachmentOptions(&w->attachments);
    if (params->reEdit) {
        LoadQueuedPostBody(client, params->queueSlot, &insertion);
        // SendPost uses this slot, with the original subject, to end the pending send of the post
        // being edited again.
        w->queueSlot = (LONG)params->queueSlot;
    } else {
        w->queueSlot = -1;
    }

    // Filling the body moved the cursor and marked the text as changed. Both are reset, so the
    // user starts at the top with a text that counts as unedited.
    WinSendMsg(w->body, MLM_SETFIRSTCHAR, 0, 0);
    WinSendMsg(w->body, MLM_SETSEL, 0, 0);
    WinSendMsg(w->body, MLM_SETCHANGED, MPFROMLONG(FALSE), 0);
    EnableEditorRefresh(w->body);
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE);

    // The focus goes where input is still missing: a forwarded post needs a recipient, a post
    // without a subject needs one, and otherwise writing can begin in the body.
    if (w->forward)
        WinSetFocus(HWND_DESKTOP, w->emailEntry);
    else if (!subject[0])
        WinSetFocus(HWND_DESKTOP, w->subjectEntry);
    else
        WinSetFocus(HWND_DESKTOP, w->body);

    if (__atomic_load_n(&w->editorRunning, __ATOMIC_ACQUIRE)) {
        // Closing writes out the buffered text, so the editor finds the complete file.
        fclose(w->editorFile);
        w->editorFile = nullptr;
        // If the editor cannot be started, the gathered text is loaded from the file into the body
        // before the file is removed. The body is then made writable, and clearing the flag last
        // lets the window be closed again. If it does start, file and flag are left as they are
        // for the running editor.
        if (!StartExternalEditor(w)) {
            LoadEditorFile(w->body, w->editorPath);
            remove(w->editorPath);
            WinSendMsg(w->body, MLM_SETREADONLY, MPFROMLONG(FALSE), 0);
            __atomic_store_n(&w->editorRunning, 0, __ATOMIC_RELEASE);
        }
    }
    return found;
}
