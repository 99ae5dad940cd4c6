/* The post window's commands: those that need the window's own controls and dialogs
 * (PostWndOwnCommand), the second-level handler (PostWndCommand) with Send and its checks, and
 * the small command routines: signature, import, ROT13, saving the body, running the external
 * editor. What the window does not know goes to the program-wide HandleMenuCommand. */
#include <stdlib.h>
#include <string.h>

#include <pm/dlg.h>
#include <pm/stddlg.h>

#include "browser/browser.h"
#include "controls/statpanel.h"
#include "controls/textops.h"
#include "dblock/groupinfo.h"
#include "dblock/lockdata.h"
#include "emls/emls.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "postq/postqueue.h"
#include "postwnd/posthooks.h"
#include "postwnd/postsend.h"
#include "postwnd/postwin.h"
#include "profile/filedlg.h"
#include "profile/settings.h"
#include "profile/storedirs.h"
#include "profile/textutil.h"
#include "resid.h"

// Turns the id of a menu item or button into an action on one post window, whose record holds the
// controls, the dialog handles and the busy flags. An id is tried in PostWndOwnCommand, which
// already has the record, then in PostWndCommand, which looks it up from the client window, and at
// last in HandleMenuCommand. The flags notPrinting, editorRunning and queuing keep printing,
// external editing and sending apart: a command tests the ones that concern it, raises its own
// before the work starts, and puts it back when the start fails.
#define EDITOR_WAIT_TEXT "Please save and close the external editor to continue..."
#define ROT13_BUFFER 64000
/* The maker's web page opened by Help > Visit. */
#define MAKER_WEB_PAGE "https://quillet.example.org/"

static const ULONG kWarn = MB_OK | MB_WARNING | MB_MOVEABLE;

// Creates a modeless dialog once and reuses it. While the slot holds a handle, the dialog is shown
// again with its controls as they were, and WM_INITDLG does not run a second time. The record goes
// along as the creation parameter, which the dialog procedure finds in mp2 of WM_INITDLG. A failed
// load leaves 0 in the slot, so the next command tries again.
static void ShowDialog(PostWindowData *w, HWND *slot, PFNWP proc, ULONG id)
{
    if (*slot) {
        WinShowWindow(*slot, TRUE);
        WinSetActiveWindow(HWND_DESKTOP, *slot);
        return;
    }
    *slot = WinLoadDlg(HWND_DESKTOP, w->client, proc, NULLHANDLE, id, w);
    if (*slot) {
        WinShowWindow(*slot, TRUE);
        WinSetActiveWindow(HWND_DESKTOP, *slot);
    }
}

static void DeleteSelected(HWND list)
{
    // With nothing selected the answer is LIT_NONE, which is -1, so the index must stay a signed
    // SHORT for the test below.
    SHORT i = SHORT1FROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0));
    if (i >= 0)
        WinSendMsg(list, LM_DELETEITEM, MPFROMSHORT(i), 0);
}

// Returns 1 with the chosen name in out. It returns 0, with out not written, when the dialog
// failed to open, was not left with Ok, or gave an empty name.
static int AskFile(HWND owner, ULONG kind, const char *title, CHAR *out, size_t size)
{
    FILEDLG fd;
    memset(&fd, 0, sizeof fd);
    fd.cbSize = sizeof fd;
    fd.fl = FDS_CENTER | FDS_ENABLEFILELB | kind;
    fd.pszTitle = const_cast<PSZ>(title);
    snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", "*");
    HWND dlg = InvokeFileDlg(HWND_DESKTOP, owner, &fd);
    if (!dlg || fd.lReturn != DID_OK || !fd.szFullFile[0])
        return 0;
    snprintf(out, size, "%s", fd.szFullFile);
    return 1;
}

// Copies the body to the file in pieces until ReadPostBody returns 0. The result is 1 when the
// writing and closing succeeded, otherwise 0 after the user has been told. A partly written file
// stays on disk, so a caller that does not want it must remove it.
int SavePostBody(PostWindowData *w, const char *path)
{
    FILE *f = fopen(path, "wb");
    if (!f) {
        LogOut(LOG_ERROR, "[POSTWND] Could not open [%s] to save the post", path);
        ShowOwnedBox(w->client, "The message could not be saved to that file.", "Save failed", kWarn);
        return 0;
    }
    CHAR buf[32767];
    ULONG offset = 0, n;
    int ok = 1;
    while ((n = ReadPostBody(w, offset, buf, sizeof buf)) > 0) {
        if (fwrite(buf, 1, n, f) != n)
            ok = 0;
        // Advances by what was read, not by the buffer size: after reads of 32767 and 1000 bytes
        // the next one starts at 33767.
        offset += n;
    }
    // fwrite may leave data in the stream's buffer, so a full disk can first show up when fclose
    // flushes it.
    if (fclose(f) != 0)
        ok = 0;
    if (!ok) {
        LogOut(LOG_ERROR, "[POSTWND] Writing [%s] failed", path);
        ShowOwnedBox(w->client, "The message could not be saved to that file.", "Save failed", kWarn);
    }
    return ok;
}

// Clears both places that hold attachments: the dialog's list, if the dialog exists, and the count
// in the record. If the list kept its names, a later Ok in the dialog would copy them back.
static void RemoveAllAttachments(PostWindowData *w)
{
    if (Globals.confirmations[1] & 0x01) {
        if (ShowOwnedBox(w->client, "Are you sure you want to remove all the attachments in this post?",
                         "Remove attachments?", MB_YESNO | MB_QUERY | MB_MOVEABLE) != MBID_YES)
            return;
    }
    if (w->attachmentsDlg)
        WinSendMsg(WinWindowFromID(w->attachmentsDlg, DID_PA_LIST), LM_DELETEALL, 0, 0);
    w->attachments.count = 0;
}

MRESULT PostWndOwnCommand(PostWindowData *w, ULONG id, ULONG source)
{
    // Menu ids below 100 are taken as items of the newsgroup popup, whose text is the name to add.
    // The test comes before the switch, so a menu command with its own case below needs an id of
    // 100 or more.
    if (id < 100 && source == CMDSRC_MENU) {
        CHAR text[256];
        text[0] = 0;
        WinSendMsg(w->newsgroupPopup, MM_QUERYITEMTEXT, MPFROM2SHORT(id, sizeof text), MPFROMP(text));
        text[sizeof text - 1] = 0;
        AddToAddressList(w->client, w->newsgroupEntry, text);
        return 0;
    }
    switch (id) {
    case PWID_OPTIONS:
    case IDM_POST_OPTIONS:
        ShowDialog(w, &w->optionsDlg, PostOptionsDlgProc, DLG_POSTOPTIONS);
        return 0;
    case PWID_ATTACHMENTS:
    case IDM_POST_ADDATTACH:
        ShowDialog(w, &w->attachmentsDlg, AttachmentsDlgProc, DLG_POSTATTACH);
        return 0;
    case PWID_ADDNEWSGROUP:
        WinPostMsg(w->client, WM_ADDENTRYTEXT, MPFROMHWND(w->newsgroupEntry), 0);
        return 0;
    case PWID_ADDEMAIL:
        WinPostMsg(w->client, WM_ADDENTRYTEXT, MPFROMHWND(w->emailEntry), 0);
        return 0;
    case PWID_REMOVENEWSGROUP:
        DeleteSelected(w->newsgroupList);
        return 0;
    case PWID_REMOVEEMAIL:
        DeleteSelected(w->emailList);
        return 0;
    case IDM_POST_SAVE: {
        CHAR path[CCHMAXPATH];
        if (!AskFile(w->client, FDS_SAVEAS_DIALOG, "Save post as...", path, sizeof path)) {
            /* A cancelled dialog saves nothing, and says so. */
            SetPanelText(w->status, "Save cancelled: nothing was written.");
            return 0;
        }
        if (SavePostBody(w, path))
            SetPanelText(w->status, "Message saved.");
        return 0;
    }
    case IDM_POST_REMOVEATTACH:
        RemoveAllAttachments(w);
        return 0;
    case IDM_POST_IMPORT: {
        CHAR path[CCHMAXPATH];
        if (AskFile(w->client, FDS_OPEN_DIALOG, "Import Text File...", path, sizeof path))
            ImportTextFile(w->client, path);
        return 0;
    }
    case IDM_POST_SIGNATURE:
        InsertSignature(w->client);
        return 0;
    case IDM_POST_EXTEDITOR:
        RunExternalEditorCommand(w);
        return 0;
    case IDM_POST_ROT13:
        Rot13Selection(w->body);
        return 0;
    }
    return MRFROMLONG(PostWndCommand(w->client, id));
}

// Cut, copy, paste and clear work by sending a key press to the window with the focus, so they
// also serve an entry field, while undo and select all address the body directly. The flags added
// here mark the virtual key and the scan code in the message as valid. Without a focus window
// nothing is sent.
static void SendKey(USHORT fs, USHORT vk, UCHAR scan)
{
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    if (!focus)
        return;
    WinSendMsg(focus, WM_CHAR, MPFROMSH2CH(fs | KC_VIRTUALKEY | KC_SCANCODE, 1, scan), MPFROM2SHORT(0, vk));
}

// Takes the group's own prefix when its header data is there, its settings can be read and it does
// not use the defaults; otherwise the global one. The order of the tests matters: info has no
// usable content until QueryGroupInfo has succeeded.
void QueryQuotePrefix(const char *groupKey, CHAR *out, size_t size)
{
    GroupHeaderData *data = nullptr;
    LockHeaderData(&data, 0, groupKey, nullptr, __LINE__, __FILE__);
    GroupInfo info;
    if (data && QueryGroupInfo(groupKey, &info) && !info.postingUseDefaults)
        snprintf(out, size, "%.255s", info.quotePrefix);
    else
        snprintf(out, size, "%.255s", Globals.quotePrefix);
}

/* A mail server is set up when the mail slot is in use and names a host. */
static bool MailServerSetUp()
{
    if (!(Servers[MAIL_SERVER_SLOT].flags & SERVER_DEFINED))
        return false;
    // A host of nothing but blanks and tabs counts as none, while " mail" is accepted at its
    // second character.
    for (const CHAR *c = Globals.mailHost; *c && c < Globals.mailHost + sizeof Globals.mailHost; c++)
        if (*c != ' ' && *c != '\t')
            return true;
    return false;
}

// Checks the window's state first, then the message, then the destinations. A check that fails
// returns before anything is queued, so the user can correct the message and send again. One
// newsgroup or one mail recipient is enough to pass.
static void Send(PostWindowData *w)
{
    // The flag is inverted: 0 means a print job is running. The print thread can change it, hence
    // the atomic load.
    if (!__atomic_load_n(&w->notPrinting, __ATOMIC_ACQUIRE)) {
        ShowOwnedBox(w->client, "Post window cannot be closed until printing has finished", "Sorry", kWarn);
        return;
    }
    if (__atomic_load_n(&w->editorRunning, __ATOMIC_ACQUIRE)) {
        ShowOwnedBox(w->client, "Post window cannot be closed until the external editor exits", "Sorry", kWarn);
        return;
    }
    if (w->queuing) {
        ShowOwnedBox(w->client, "Message is already being queued.", "Sorry", kWarn);
        return;
    }
    if (!w->forward && !LONGFROMMR(WinSendMsg(w->body, MLM_QUERYCHANGED, 0, 0))) {
        if (ShowOwnedBox(w->client, "You have not changed any text in this message.  Are you sure you want to send it?",
                         "Really send message?", MB_YESNO | MB_QUERY | MB_MOVEABLE) != MBID_YES)
            return;
    }
    if (!w->from[0]) {
        ShowOwnedBox(w->client, "You must specify a FROM address before you can post a message", "Cannot post",
                     kWarn);
        return;
    }
    // Lets the client take over an address still sitting in an entry field. The messages are sent,
    // not posted, so they have been handled before the lists are counted.
    WinSendMsg(w->client, WM_ADDENTRYTEXT, MPFROMHWND(w->newsgroupEntry), 0);
    WinSendMsg(w->client, WM_ADDENTRYTEXT, MPFROMHWND(w->emailEntry), 0);
    if (ListBoxItemCount(w->newsgroupList) > POST_RECIPIENTS || ListBoxItemCount(w->emailList) > POST_RECIPIENTS) {
        /* The post queue keeps 20 newsgroups or recipients per message. */
        ShowOwnedBox(w->client, "A message can go to at most 20 newsgroups and 20 e-mail recipients.",
                     "Cannot send message", kWarn);
        return;
    }
    if (ListBoxItemCount(w->emailList) > 0 && !(w->passesQueued & POSTPASS_MAIL) && !MailServerSetUp()) {
        /* A mail queued now would wait for ever: no mail connection can be opened. */
        ReportError(w->client, "Unable to connect", STR_MAIL_DNS_FAILED);
        return;
    }
    if (ListBoxItemCount(w->emailList) > 0 || ListBoxItemCount(w->newsgroupList) > 0) {
        DisplayOut("Telling thread to post/shutdown %08X\n", (unsigned)w->client);
        // Raised before SendPost, so the window already counts as busy when the thread starts; a
        // second Send and the external editor are refused while it is set. A result of -1 means no
        // thread was started, and the flag is lowered again.
        w->queuing = 1;
        if (SendPost(w) == (TID)-1) {
            w->queuing = 0;
            ShowOwnedBox(w->client, "The message could not be queued.", "Cannot send message", kWarn);
        }
        return;
    }
    ShowOwnedBox(w->client, "You cannot send a message with no destination", "Cannot send message", kWarn);
}

// Second stage of the dispatch, which needs just the client handle. It does nothing for a window
// without a record and returns 0 whether or not the command was carried out.
ULONG PostWndCommand(HWND client, ULONG id)
{
    PostWindowData *w = QueryPostWindowData(client);
    if (!w)
        return 0;
    HWND help = hdlQueryHelpInstance();
    switch (id) {
    case IDM_HELP_INDEX:
        if (help)
            WinSendMsg(help, HM_HELP_INDEX, 0, 0);
        break;
    case IDM_HELP_CONTENTS:
        if (help)
            WinSendMsg(help, HM_HELP_CONTENTS, 0, 0);
        break;
    case IDM_HELP_USING:
        if (help)
            WinSendMsg(help, HM_DISPLAY_HELP, 0, 0);
        break;
    case IDM_HELP_GENERAL:
        DisplayHelp(HLP_PANEL_POSTWINDOW);
        break;
    case IDM_HELP_KEYS:
        DisplayHelp(13005);
        break;
    case IDM_HELP_VISITMAKER:
        OpenUrl(MAKER_WEB_PAGE);
        break;
    case IDM_POST_CLOSE:
        // Posted, so that this handler has finished with the record before the window starts to
        // close.
        WinPostMsg(client, WM_CLOSE, 0, 0);
        break;
    case IDM_POST_PRINTSETUP:
        ShowPrinterSetup(client);
        break;
    case IDM_POST_PRINT:
        /* Marked before the job is queued, so that a print thread that finishes at once cannot
         * have its "done" overwritten. */
        __atomic_store_n(&w->notPrinting, 0, __ATOMIC_RELEASE);
        // A job that did not start has no thread to report its end. Without this reset, Send and
        // the external editor would stay blocked.
        if (!PrintPostWindow(client))
            __atomic_store_n(&w->notPrinting, 1, __ATOMIC_RELEASE);
        break;
    case IDM_POST_CUT:
        SendKey(KC_SHIFT, VK_DELETE, 0x61);
        break;
    case IDM_POST_COPY:
        SendKey(KC_CTRL, VK_INSERT, 0x60);
        break;
    case IDM_POST_PASTE:
        SendKey(KC_SHIFT, VK_INSERT, 0x60);
        break;
    case IDM_POST_CLEAR:
        SendKey(0, VK_DELETE, 0x61);
        break;
    case IDM_POST_UNDO:
        UndoEditorChange(w->body);
        break;
    case IDM_POST_SELECTALL:
        SelectAllEditorText(w->body);
        break;
    case IDM_POST_FIND:
        FindEditorText(client, w->body, FALSE);
        break;
    case IDM_POST_FINDNEXT:
        FindEditorText(client, w->body, TRUE);
        break;
    case IDM_POST_CHECKSPELL: {
        CHAR prefix[256];
        QueryQuotePrefix(w->groupKey, prefix, sizeof prefix);
        // While the editor runs, the body shows the waiting text in place of the message, so there
        // is nothing to check.
        if (__atomic_load_n(&w->editorRunning, __ATOMIC_ACQUIRE)) {
            ShowOwnedBox(client, "Post window cannot be checked until the external editor exits", "Sorry", kWarn);
            break;
        }
        CheckPostSpelling(client, prefix);
        break;
    }
    case IDM_POST_SEND:
        Send(w);
        break;
    default:
        HandleMenuCommand(client, id);
        break;
    }
    return 0;
}

// Inserts the signature for the window's group at the cursor. LoadSignature is given no size, so
// the buffer's 2048 characters and closing zero are the limit it has to keep to.
void InsertSignature(HWND client)
{
    PostWindowData *w = QueryPostWindowData(client);
    if (!w)
        return;
    IPT at = LONGFROMMR(WinSendMsg(w->body, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), 0));
    CHAR signature[2049];
    LoadSignature(w->groupKey, signature);
    WinSendMsg(w->body, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), 0);
    ImportEditorText(w->body, signature, (ULONG)strlen(signature), &at);
}

void ImportTextFile(HWND client, const char *path)
{
    PostWindowData *w = QueryPostWindowData(client);
    if (!w)
        return;
    IPT at = LONGFROMMR(WinSendMsg(w->body, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), 0));
    WinSendMsg(w->body, MLM_FORMAT, MPFROMLONG(MLFIE_CFTEXT), 0);
    FILE *f = fopen(path, "rb");
    if (!f) {
        LogOut(LOG_ERROR, "(POSTWND) Could not open [%s] to read for import", path);
        return;
    }
    CHAR *buf = static_cast<CHAR *>(malloc(32767));
    if (buf) {
        size_t n;
        while ((n = fread(buf, 1, 32767, f)) > 0) {
            WinSendMsg(w->body, MLM_SETIMPORTEXPORT, MPFROMP(buf), MPFROMLONG(n));
            // MLM_IMPORT moves the insertion point past the text it has added, so the next piece
            // follows on. A file of 40000 bytes is read as 32767 and then 7233 bytes.
            WinSendMsg(w->body, MLM_IMPORT, MPFROMP(&at), MPFROMLONG(n));
        }
        free(buf);
    }
    fclose(f);
}

// Replaces the selection, or the whole text when nothing is selected, by its ROT13 form. An EMLS
// window gets one message instead and skips the steps below. Refresh is off during the work, so a
// new exit after DisableEditorRefresh must call EnableEditorRefresh first.
void Rot13Selection(HWND window)
{
    if (IsEmlsWindow(window)) {
        WinSendMsg(window, WM_USER + 2007, 0, 0);
        return;
    }
    DisableEditorRefresh(window);
    LONG anchor = LONGFROMMR(WinSendMsg(window, MLM_QUERYSEL, MPFROMSHORT(MLFQS_ANCHORSEL), 0));
    LONG cursor = LONGFROMMR(WinSendMsg(window, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), 0));
    LONG first = LONGFROMMR(WinSendMsg(window, MLM_QUERYFIRSTCHAR, 0, 0));
    if (anchor == cursor) {
        LONG length = LONGFROMMR(WinSendMsg(window, MLM_QUERYTEXTLENGTH, 0, 0));
        WinSendMsg(window, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(length));
    }
    LONG lo = LONGFROMMR(WinSendMsg(window, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MINSEL), 0));
    LONG hi = LONGFROMMR(WinSendMsg(window, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MAXSEL), 0));
    // The buffer must also hold the closing zero: 63999 characters fit, 64000 do not.
    if (hi - lo >= ROT13_BUFFER) {
        /* Longer than the buffer: the selection is left as it is, and the user is told. */
        WinSendMsg(window, MLM_SETSEL, MPFROMLONG(anchor), MPFROMLONG(cursor));
        EnableEditorRefresh(window);
        ShowOwnedBox(WinQueryWindow(window, QW_OWNER), "The selection is too long for ROT13 (at most 63999 characters).",
                     "Sorry", kWarn);
        return;
    }
    CHAR *buf = static_cast<CHAR *>(malloc(ROT13_BUFFER));
    if (buf) {
        buf[0] = 0;
        WinSendMsg(window, MLM_QUERYSELTEXT, MPFROMP(buf), 0);
        buf[ROT13_BUFFER - 1] = 0;
        for (CHAR *p = buf; *p; p++)
            *p = Rot13Char(*p);
        // MLM_INSERT replaces the selection. ROT13 turns one character into one character, so the
        // positions saved above still fit the new text.
        WinSendMsg(window, MLM_INSERT, MPFROMP(buf), 0);
        free(buf);
    }
    WinSendMsg(window, MLM_SETSEL, MPFROMLONG(cursor), MPFROMLONG(anchor));
    WinSendMsg(window, MLM_SETFIRSTCHAR, MPFROMLONG(first), 0);
    EnableEditorRefresh(window);
}

// Hands the body over through a temporary file. The text must be saved before the body is
// overwritten with the waiting text, because from then on the file holds the message. After a
// successful start the function returns with editorRunning still 1 and the body still read-only;
// after a failed one it restores both itself.
void RunExternalEditorCommand(PostWindowData *w)
{
    /* The body belongs to one reader at a time: not while a send or a print reads it, and not
     * to a second editor. */
    if (__atomic_load_n(&w->editorRunning, __ATOMIC_ACQUIRE)) {
        ShowOwnedBox(w->client, "The external editor is already running for this message.", "Sorry", kWarn);
        return;
    }
    if (w->queuing || !__atomic_load_n(&w->notPrinting, __ATOMIC_ACQUIRE)) {
        ShowOwnedBox(w->client, "The external editor cannot run while the message is being sent or printed.",
                     "Sorry", kWarn);
        return;
    }
    const char *dir = StoreDirectory(Globals.postQueueDir);
    if (MakeUniqueFileName(w->editorFileName, sizeof w->editorFileName, 0, dir, "TMP") <= 0) {
        ShowErrorBox("Error: Unable to locate the directory \"%s\" (%d)", dir, 0);
        return;
    }
    __atomic_store_n(&w->editorRunning, 1, __ATOMIC_RELEASE);
    snprintf(w->editorPath, sizeof w->editorPath, "%s", dir);
    AddBackslashN(w->editorPath, sizeof w->editorPath);
    strncat(w->editorPath, w->editorFileName, sizeof w->editorPath - strlen(w->editorPath) - 1);
    if (!SavePostBody(w, w->editorPath)) {
        // The body has not been touched yet, so the message is still in the window and the failed
        // copy can go.
        remove(w->editorPath);
        __atomic_store_n(&w->editorRunning, 0, __ATOMIC_RELEASE);
        return;
    }
    WinSendMsg(w->body, MLM_SETREADONLY, MPFROMLONG(TRUE), 0);
    ClearEditor(w->body);
    AppendEditorText(EDITOR_WAIT_TEXT, w->body);
    if (!StartExternalEditor(w)) {
        // The text must be back in the body before the file, by now the copy that counts, is
        // removed. The flag falls last, once the body can be edited again.
        LoadEditorFile(w->body, w->editorPath);
        remove(w->editorPath);
        WinSendMsg(w->body, MLM_SETREADONLY, MPFROMLONG(FALSE), 0);
        __atomic_store_n(&w->editorRunning, 0, __ATOMIC_RELEASE);
    }
}
