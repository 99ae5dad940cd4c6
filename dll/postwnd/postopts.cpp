/* The post window's two modeless dialogs: "Post Options" (the header fields the window does not
 * show) and "Post Attachments" (the files to send and how they are encoded and split). Both work
 * on the window's record directly; Ok stores, Cancel only hides. */
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <pm/dlg.h>
#include <pm/drg.h>
#include <pm/stddlg.h>

#include "hdl/ctlhelp.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgr.h"
#include "postwnd/postwin.h"
#include "profile/filedlg.h"
#include "resid.h"

// Keeps two dialogs in step with the record of one post window. WM_INITDLG receives the record,
// stores its pointer in the dialog's user word and fills the controls; later messages fetch it
// from there, and Ok copies the controls back. Closing hides a dialog, so its controls keep their
// state until it is shown again. Files arrive by typing, browsing or dropping, and while the
// attachments dialog exists they go to its list box, which Ok then copies to the record.
// Subclassed controls pass on what they do not handle to procedures kept in static variables.
void FillSubscribedGroupsMenu(HWND menu, ULONG base);

static const ULONG kWarn = MB_OK | MB_WARNING | MB_MOVEABLE;
/* The list box's own procedure, the same for every attachments dialog. */
static PFNWP SharedListProc;

// Gives the record stored at WM_INITDLG. Messages that arrive before that find no pointer, so code
// that can run so early has to test for null.
static PostWindowData *DialogRecord(HWND dlg)
{
    return static_cast<PostWindowData *>(WinQueryWindowPtr(dlg, QWL_USER));
}

/* ---- Post Options ------------------------------------------------------------------------- */

struct OptionField {
    ULONG id;
    // Byte offset of the field's character array inside PostWindowData.
    size_t offset;
    // Longest text in characters, without the closing zero; the array in the record must have room
    // for limit + 1 bytes.
    ULONG limit;
};
// Drives both the filling of the dialog and the storing on Ok, so a new field needs just a row
// here and a control with that id. The references row, for example, needs an array of 2049 bytes.
static const OptionField kOptionFields[] = {
    {DID_PO_FROM, offsetof(PostWindowData, from), 255},
    {DID_PO_REPLYTO, offsetof(PostWindowData, replyTo), 255},
    {DID_PO_NOSPAMFROM, offsetof(PostWindowData, noSpamFrom), 255},
    {DID_PO_NOSPAMREPLY, offsetof(PostWindowData, noSpamReplyTo), 255},
    {DID_PO_REFS, offsetof(PostWindowData, references), 2048},
    {DID_PO_FOLLOWUP, offsetof(PostWindowData, followupTo), 255},
    {DID_PO_EXPIRES, offsetof(PostWindowData, expires), 255},
    {DID_PO_DIST, offsetof(PostWindowData, distribution), 255},
    {DID_PO_ORG, offsetof(PostWindowData, organization), 255},
};

// The entry field's procedure from before the subclassing. It is saved once, by the first options
// dialog, and serves later ones too, as their entry fields are of the same window class.
static PFNWP SharedOptionsFieldProc;

// Offers a popup of possible values on a context menu request. The menu is emptied and refilled on
// each request, so entries do not pile up. The dialog is its owner, so a choice comes back to
// PostOptionsDlgProc as a WM_COMMAND from a menu.
static MRESULT FollowupToFieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CONTEXTMENU) {
        HWND dlg = WinQueryWindow(hwnd, QW_PARENT);
        PostWindowData *w = DialogRecord(dlg);
        if (w && w->optionsPopup) {
            ClearMenu(w->optionsPopup);
            MENUITEM mi;
            memset(&mi, 0, sizeof mi);
            mi.iPosition = MIT_END;
            mi.afStyle = MIS_TEXT;
            mi.id = 0;
            WinSendMsg(w->optionsPopup, MM_INSERTITEM, MPFROMP(&mi), MPFROMP("poster"));
            // The separator's id lies far outside the range below 100 that the dialog accepts as a
            // choice. "poster" has id 0, and the groups are numbered from 1.
            mi.afStyle = MIS_SEPARATOR;
            mi.id = 0xFFFF;
            WinSendMsg(w->optionsPopup, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(""));
            FillSubscribedGroupsMenu(w->optionsPopup, 1);
            POINTL pt;
            WinQueryPointerPos(HWND_DESKTOP, &pt);
            // The pointer position is in desktop coordinates, but WinPopupMenu expects those of
            // the parent window, here the dialog.
            WinMapWindowPoints(HWND_DESKTOP, dlg, &pt, 1);
            WinPopupMenu(dlg, dlg, w->optionsPopup, pt.x, pt.y, 0,
                         PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_MOUSEBUTTON2 | PU_KEYBOARD);
            return (MRESULT)TRUE;
        }
    }
    return SharedOptionsFieldProc(hwnd, msg, mp1, mp2);
}

MRESULT PostOptionsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // During WM_INITDLG the user word is not set yet, so the record comes from the creation
    // parameter.
    PostWindowData *w = msg == WM_INITDLG ? static_cast<PostWindowData *>(PVOIDFROMMP(mp2)) : DialogRecord(hwnd);
    switch (msg) {
    case WM_INITDLG:
        WinSetWindowPtr(hwnd, QWL_USER, w);
        for (const OptionField &f : kOptionFields) {
            HWND e = WinWindowFromID(hwnd, f.id);
            WinSendMsg(e, EM_SETTEXTLIMIT, MPFROMSHORT(f.limit), 0);
            WinSetWindowText(e, reinterpret_cast<CHAR *>(w) + f.offset);
        }
        w->optionsPopup = WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, WinQueryWindow(hwnd, QW_OWNER),
                                          HWND_TOP, 100, nullptr, nullptr);
        {
            PFNWP prev = WinSubclassWindow(WinWindowFromID(hwnd, DID_PO_FOLLOWUP), FollowupToFieldProc);
            if (!SharedOptionsFieldProc)
                SharedOptionsFieldProc = prev;
        }
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        return 0;
    case WM_COMMAND: {
        USHORT id = SHORT1FROMMP(mp1);
        if (id == DID_PO_OK) {
            // The length passed includes the closing zero: a limit of 255 gives 256 bytes. Cancel
            // skips this copy, so the record keeps its old values.
            for (const OptionField &f : kOptionFields)
                WinQueryWindowText(WinWindowFromID(hwnd, f.id), (LONG)f.limit + 1,
                                   reinterpret_cast<CHAR *>(w) + f.offset);
            WinShowWindow(hwnd, FALSE);
        } else if (id == DID_PO_CANCEL) {
            WinShowWindow(hwnd, FALSE);
        } else if (id < 100 && SHORT1FROMMP(mp2) == CMDSRC_MENU && w && w->optionsPopup) {
            CHAR text[256];
            text[0] = 0;
            WinSendMsg(w->optionsPopup, MM_QUERYITEMTEXT, MPFROM2SHORT(id, sizeof text), MPFROMP(text));
            text[sizeof text - 1] = 0;
            WinSetWindowText(WinWindowFromID(hwnd, DID_PO_FOLLOWUP), text);
        }
        // Returning here keeps WM_COMMAND from WinDefDlgProc, which would dismiss the dialog.
        return 0;
    }
    case WM_HELP:
        DisplayHelp(HLP_PANEL_POSTOPTIONS);
        return 0;
    case WM_CLOSE:
        WinShowWindow(hwnd, FALSE);
        return 0;
    case WM_DESTROY:
        // The popup was created under HWND_OBJECT and is not a child of the dialog, so it is
        // destroyed here by hand.
        if (w && w->optionsPopup) {
            WinDestroyWindow(w->optionsPopup);
            w->optionsPopup = 0;
        }
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

/* ---- Post Attachments --------------------------------------------------------------------- */

BOOL ListBoxContains(HWND listBox, const char *text)
{
    LONG n = ListBoxItemCount(listBox);
    for (LONG i = 0; i < n; i++) {
        CHAR item[256];
        item[0] = 0;
        WinSendMsg(listBox, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof item), MPFROMP(item));
        // Case is ignored, as it is in OS/2 file names: C:\A.TXT matches c:\a.txt.
        if (strcasecmp(item, text) == 0)
            return TRUE;
    }
    return FALSE;
}

/* Appends to the dialog's list unless it is full; FALSE (and the user told) when it is. */
static BOOL AppendToList(HWND dlg, const char *path)
{
    HWND list = WinWindowFromID(dlg, DID_PA_LIST);
    if (ListBoxItemCount(list) >= MAX_ATTACHMENTS) {
        ShowOwnedBox(dlg, "A message can have at most 50 attachments.", "Sorry", kWarn);
        return FALSE;
    }
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(path));
    return TRUE;
}

// Adds one file by one of two ways. If the dialog has been created, even if it is hidden now, the
// name goes to its list and reaches the record on Ok. Otherwise it goes straight into the record,
// provided it is not there yet, a place is free and the file can be opened for reading. The result
// is nonzero when the name was added.
int AddAttachment(HWND client, const char *path)
{
    PostWindowData *w = QueryPostWindowData(client);
    if (!w || !path || !*path)
        return 0;
    if (w->attachmentsDlg)
        return AppendToList(w->attachmentsDlg, path);
    AttachmentOptions *o = &w->attachments;
    // With a null paths array the count must be 0, or this loop would read through the null
    // pointer. Ok in the dialog keeps to that rule.
    for (LONG i = 0; i < o->count; i++)
        if (strcmp(o->paths[i], path) == 0)
            return 0;
    if (!o->paths || o->count >= MAX_ATTACHMENTS) {
        ShowOwnedBox(client, "A message can have at most 50 attachments.", "Sorry", kWarn);
        return 0;
    }
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    fclose(f);
    snprintf(o->paths[o->count++], ATTACH_PATH_SIZE, "%.254s", path);
    return 1;
}

// Lets files be dropped on the attachments list. Dragging over and dropping share the same walk
// through the items, but names are added on the drop alone. Once DrgAccessDraginfo has succeeded,
// a path out of the block must call DrgFreeDraginfo.
static MRESULT AttachmentDropProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    HWND dlg = WinQueryWindow(hwnd, QW_PARENT);
    PostWindowData *w = DialogRecord(dlg);
    if (!w || !w->inUse)
        return SharedListProc(hwnd, msg, mp1, mp2);
    if (msg == DM_DRAGOVER || msg == DM_DROP) {
        PDRAGINFO info = static_cast<PDRAGINFO>(PVOIDFROMMP(mp1));
        if (!DrgAccessDraginfo(info))
            return SharedListProc(hwnd, msg, mp1, mp2);
        ULONG count = DrgQueryDragitemCount(info);
        if (msg == DM_DROP)
            DisplayOut("Got %d item(s) dropped on us\n", (int)count);
        // The index is signed on purpose: with no items it starts at -1 and the loop does not run,
        // and it can fall below 0 to end the loop.
        for (LONG i = (LONG)count - 1; i >= 0; i--) {
            PDRAGITEM item = DrgQueryDragitemPtr(info, (ULONG)i);
            CHAR rmf[101];
            rmf[0] = 0;
            DrgQueryStrName(item->hstrRMF, sizeof rmf, rmf);
            // One item that is not offered as an OS/2 file is enough to leave the message to the
            // list box's own procedure.
            if (!strstr(rmf, "DRM_OS2FILE")) {
                DrgFreeDraginfo(info);
                return SharedListProc(hwnd, msg, mp1, mp2);
            }
            if (msg == DM_DROP) {
                CHAR dir[101], name[101], path[256];
                dir[0] = name[0] = 0;
                DrgQueryStrName(item->hstrContainerName, sizeof dir, dir);
                DrgQueryStrName(item->hstrSourceName, sizeof name, name);
                snprintf(path, sizeof path, "%s%s", dir, name);
                DisplayOut("%s\n", path);
                if (path[0])
                    AddAttachment(w->client, path);
            }
        }
        if (msg == DM_DROP)
            DisplayOut("Freeing drag info and breaking\n");
        DrgFreeDraginfo(info);
        return msg == DM_DROP ? 0 : MRFROM2SHORT(DOR_DROP, DO_UNKNOWN);
    }
    return SharedListProc(hwnd, msg, mp1, mp2);
}

static void CheckItem(HWND dlg, ULONG id, int on)
{
    WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), 0);
}

static int IsChecked(HWND dlg, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, 0, 0)) != 0;
}

static void FillAttachmentsDialog(HWND hwnd, PostWindowData *w)
{
    AttachmentOptions *o = &w->attachments;
    HWND list = WinWindowFromID(hwnd, DID_PA_LIST);
    WinSendMsg(list, LM_DELETEALL, 0, 0);
    for (LONG i = 0; i < o->count; i++)
        WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(o->paths[i]));
    CheckItem(hwnd, DID_PA_PART0, o->bodyAsPart0 ? 1 : 0);
    CheckItem(hwnd, DID_PA_WITHALL, o->bodyWithAttachments ? 1 : 0);
    CheckItem(hwnd, DID_PA_SPLIT, o->split ? 1 : 0);
    WinEnableWindow(WinWindowFromID(hwnd, DID_PA_MAXLINES), o->split ? TRUE : FALSE);
    WinSendDlgItemMsg(hwnd, DID_PA_MAXLINES, SPBM_SETCURRENTVALUE, MPFROMLONG(o->maxLines), 0);
    // Encoding 1 selects uuencode and other values select base64; Ok stores 1 or 2 accordingly.
    CheckItem(hwnd, o->encoding == 1 ? DID_PA_UUENCODE : DID_PA_BASE64, 1);
}

static void AddTypedPath(HWND hwnd)
{
    CHAR path[256];
    path[0] = 0;
    HWND field = WinWindowFromID(hwnd, DID_PA_FILE);
    WinQueryWindowText(field, sizeof path, path);
    HWND list = WinWindowFromID(hwnd, DID_PA_LIST);
    // The field is emptied after a successful add. A name that is already listed, or that finds
    // the list full, stays there for the user to change.
    if (path[0] && !ListBoxContains(list, path) && AppendToList(hwnd, path))
        WinSetWindowText(field, "");
}

static void BrowseFiles(HWND hwnd)
{
    FILEDLG fd;
    memset(&fd, 0, sizeof fd);
    fd.cbSize = sizeof fd;
    fd.fl = FDS_CENTER | FDS_OPEN_DIALOG | FDS_MULTIPLESEL;
    fd.pszTitle = const_cast<PSZ>("Select files for attachment");
    snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", "*.*");
    if (!InvokeFileDlg(HWND_DESKTOP, hwnd, &fd) || fd.lReturn != DID_OK)
        return;
    HWND list = WinWindowFromID(hwnd, DID_PA_LIST);
    if (fd.papszFQFile && fd.ulFQFCount) {
        // AppendToList fails when the list is full, so the loop stops there and the user sees one
        // message instead of one for each remaining file. The name array is still freed
        // afterwards.
        for (ULONG i = 0; i < fd.ulFQFCount; i++) {
            const char *name = fd.papszFQFile[i];
            if (name && name[0] && !ListBoxContains(list, name) && !AppendToList(hwnd, name))
                break;
        }
        WinFreeFileDlgList(fd.papszFQFile);
    } else if (fd.szFullFile[0] && !ListBoxContains(list, fd.szFullFile)) {
        AppendToList(hwnd, fd.szFullFile);
    }
}

MRESULT AttachmentsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PostWindowData *w = msg == WM_INITDLG ? static_cast<PostWindowData *>(PVOIDFROMMP(mp2)) : DialogRecord(hwnd);
    switch (msg) {
    case WM_INITDLG:
        WinSetWindowPtr(hwnd, QWL_USER, w);
        WinSendDlgItemMsg(hwnd, DID_PA_FILE, EM_SETTEXTLIMIT, MPFROMSHORT(255), 0);
        WinSendDlgItemMsg(hwnd, DID_PA_TEMPLATE, EM_SETTEXTLIMIT, MPFROMSHORT(255), 0);
        WinSetDlgItemText(hwnd, DID_PA_TEMPLATE, w->attachments.subjectTemplate);
        // The upper limit comes first, then the lower. The limits are set before
        // FillAttachmentsDialog sets the current value, which has to lie between them.
        WinSendDlgItemMsg(hwnd, DID_PA_MAXLINES, SPBM_SETLIMITS, MPFROMLONG(65535), MPFROMLONG(1));
        w->listProc = WinSubclassWindow(WinWindowFromID(hwnd, DID_PA_LIST), AttachmentDropProc);
        // Must be set before the dialog is filled, since the messages sent to the list then
        // already pass through AttachmentDropProc, which forwards them here.
        SharedListProc = w->listProc;
        FillAttachmentsDialog(hwnd, w);
        WinSubclassWindow(WinWindowFromID(hwnd, DID_PA_FILE), PostEntryFieldProc);
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        return 0;
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == DID_PA_SPLIT)
            WinEnableWindow(WinWindowFromID(hwnd, DID_PA_MAXLINES),
                            IsChecked(hwnd, DID_PA_SPLIT) ? TRUE : FALSE);
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: {
            AttachmentOptions *o = &w->attachments;
            HWND list = WinWindowFromID(hwnd, DID_PA_LIST);
            LONG n = ListBoxItemCount(list);
            if (n > MAX_ATTACHMENTS)
                n = MAX_ATTACHMENTS;
            // The list replaces the names in the record from index 0 on. Clearing the first byte
            // makes a failed query leave an empty name, not the old one.
            for (LONG i = 0; i < n && o->paths; i++) {
                o->paths[i][0] = 0;
                WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(i, ATTACH_PATH_SIZE), MPFROMP(o->paths[i]));
                o->paths[i][ATTACH_PATH_SIZE - 1] = 0;
            }
            o->count = o->paths ? n : 0;
            o->bodyAsPart0 = IsChecked(hwnd, DID_PA_PART0) ? 1 : 0;
            o->bodyWithAttachments = IsChecked(hwnd, DID_PA_WITHALL) ? 1 : 0;
            o->split = IsChecked(hwnd, DID_PA_SPLIT) ? 1 : 0;
            o->maxLines = SpinQueryValue(hwnd, DID_PA_MAXLINES);
            WinQueryDlgItemText(hwnd, DID_PA_TEMPLATE, sizeof o->subjectTemplate, o->subjectTemplate);
            o->encoding = IsChecked(hwnd, DID_PA_UUENCODE) ? 1 : 2;
            WinShowWindow(hwnd, FALSE);
            break;
        }
        case DID_CANCEL:
            WinShowWindow(hwnd, FALSE);
            break;
        case DID_PA_ADD:
            // Posted to the dialog itself; WM_ADDENTRYTEXT below then runs AddTypedPath.
            WinPostMsg(hwnd, WM_ADDENTRYTEXT, 0, 0);
            break;
        case DID_PA_REMOVE: {
            HWND list = WinWindowFromID(hwnd, DID_PA_LIST);
            SHORT i = SHORT1FROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
            if (i >= 0)
                WinSendMsg(list, LM_DELETEITEM, MPFROMSHORT(i), 0);
            break;
        }
        case DID_PA_BROWSE:
            BrowseFiles(hwnd);
            break;
        }
        return 0;
    case WM_ADDENTRYTEXT:
        AddTypedPath(hwnd);
        return 0;
    case WM_HELP:
        DisplayHelp(HLP_PANEL_POSTATTACH);
        return 0;
    case WM_CLOSE:
        // The window is kept, because the post window still holds its handle and shows it again on
        // the next command.
        WinShowWindow(hwnd, FALSE);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
