/* The post window: the compose window of news posts and mail. Its two records (what a caller
 * asks for in PostWindowParams, what the window keeps in PostWindowData), the table of open
 * post windows, the window's messages and control ids, and the entry points of its commands,
 * fillers, dialogs and external editor. The send thread reads the same record (postsend.h). */
#ifndef QUILLET_POSTWND_POSTWIN_H
#define QUILLET_POSTWND_POSTWIN_H

#include <pm/kernel.h>
#include <pm/mle.h>
#include <pm/win.h>
#include <stdio.h>

#include "postwnd/attachopts.h"

#ifdef __cplusplus
extern "C" {
#endif

#define POST_WINDOW_CLASS "Post Window Class"
#define MAX_POST_WINDOWS 255
#define POST_LIST_ITEM 255
/* The most entries of the newsgroup and the recipient list that a message carries. */
#define MAX_POST_LIST 50

#ifndef MPFROMHWND
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(ULONG)(h))
#define HWNDFROMMP(mp) ((HWND)(ULONG)(uintptr_t)(mp))
#endif

/* Messages of the post window client. */
#define WM_INITPROGRAM (WM_USER + 500)
#define WM_SHUDOWN (WM_USER + 502)
#define WM_ADDENTRYTEXT (WM_USER + 900)
#ifndef WM_TOOLBARCOMMAND
#define WM_TOOLBARCOMMAND (WM_USER + 21)
#endif

/* Child controls of the client. */
#define PWID_STATUS 3
#define PWID_TOBOX 100
#define PWID_NEWSGROUPENTRY 101
#define PWID_NEWSGROUPBOX 102
#define PWID_NEWSGROUPLIST 103
#define PWID_EMAILBOX 104
#define PWID_EMAILLIST 105
#define PWID_SUBJECTBOX 106
#define PWID_SUBJECT 107
#define PWID_BODY 110
#define PWID_OPTIONS 111
#define PWID_ADDNEWSGROUP 112
#define PWID_REMOVENEWSGROUP 113
#define PWID_EMAILENTRY 114
#define PWID_ADDEMAIL 115
#define PWID_REMOVEEMAIL 116
#define PWID_ATTACHMENTS 117
#define PWID_TOOLBAR 20000

/* Control ids of the two list boxes, as the message builders name them. */
#define POSTLIST_NEWSGROUPS PWID_NEWSGROUPLIST
#define POSTLIST_RECIPIENTS PWID_EMAILLIST

/* What a caller of CreatePostWindow describes (the two lists are taken over and freed). */
typedef struct _PostWindowParams {
    CHAR references[2048];
    CHAR subject[256];
    CHAR (*newsgroups)[POST_LIST_ITEM]; /* allocated with malloc/calloc; may be null */
    ULONG newsgroupCount;
    CHAR (*recipients)[POST_LIST_ITEM];
    ULONG recipientCount;
    CHAR from[255];
    CHAR replyTo[255];
    CHAR noSpamFrom[255];
    CHAR noSpamReplyTo[255];
    CHAR groupKey[255];
    CHAR followupTo[255];
    CHAR expires[255];
    CHAR distribution[255];
    CHAR organization[256];
    LONG quoteArticle; /* article number to quote, -1 for none */
    ULONG reEdit;
    ULONG queueSlot;
    ULONG forward;
} PostWindowParams;

/* One open post window (window word 0 of its client). Text fields carry one more byte than the
 * longest text they hold, so that each is always terminated. */
typedef struct _PostWindowData {
    ULONG inUse;
    HWND client;
    HWND toolbar;
    HWND newsgroupEntry;
    HWND emailEntry;
    HWND emailBox;
    HWND newsgroupBox;
    HWND emailList;
    HWND newsgroupList;
    HWND toBox;
    HWND subjectBox;
    HWND subjectEntry;
    HWND addNewsgroup;
    HWND removeNewsgroup;
    HWND body;
    HWND bodyMenu;
    HWND addEmail;
    HWND removeEmail;
    HWND optionsButton;
    HWND attachmentsButton;
    HWND status;
    PFNWP entryProc;
    PFNWP editorProc;
    PFNWP scrollProc;
    PFNWP listProc;
    CHAR references[2049];
    CHAR from[256];
    CHAR replyTo[256];
    CHAR noSpamFrom[256];
    CHAR noSpamReplyTo[256];
    CHAR followupTo[256];
    CHAR expires[256];
    CHAR distribution[256];
    CHAR dateText[256];
    CHAR organization[256];
    CHAR initialSubject[256];
    AttachmentOptions attachments;
    HWND optionsDlg;
    HWND attachmentsDlg;
    ULONG thumbTracking;
    ULONG thumbPending;
    MPARAM heldThumb[2];
    CHAR groupKey[256];
    volatile ULONG notPrinting; /* set by the print thread too: changed and read atomically */
    ULONG forward;
    volatile ULONG queuing;
    LONG queueSlot;
    HWND newsgroupPopup;
    HWND optionsPopup;
    volatile ULONG editorRunning; /* cleared by the editor thread when it ends: changed and read atomically */
    FILE *editorFile;
    CHAR editorFileName[256];
    CHAR editorPath[1024];
    HEV editorEvent;
    /* Our own: the external editor program's process while it runs (0 otherwise). */
    volatile LONG editorPid;
    /* Our own: the passes (POSTPASS_MAIL, POSTPASS_NEWS) a Send of this window has already
     * queued while a partial failure keeps the window open; a later Send queues only the
     * others. Written by the send thread while queuing is 1, read by Send while it is 0. */
    ULONG passesQueued;
} PostWindowData;

#define POSTPASS_MAIL 0x1
#define POSTPASS_NEWS 0x2

extern HWND OpenPostWindows[MAX_POST_WINDOWS];

/* Window and creation. */
ULONG InitPostWindow(HAB hab);
/* Opens a post window; 0 when none could be made (the user has been told). The title may be
 * shortened in place; the params' lists are freed in every case. */
HWND CreatePostWindow(PostWindowParams *params, PSZ title, const char *groupKey);
MRESULT PostWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* The record of a post window's client (null for any other window). */
PostWindowData *QueryPostWindowData(HWND client);
void LayoutPostControls(PostWindowData *w);
void AddToAddressList(HWND client, HWND entry, const char *text);
LONG ListBoxItemCount(HWND listBox);
/* Shortens a window title of more than 59 characters in place to 58 ending in ..." */
void ShortenPostTitle(PSZ title);
MRESULT PostEntryFieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Commands (postcmd.cpp). */
MRESULT PostWndOwnCommand(PostWindowData *w, ULONG id, ULONG source);
ULONG PostWndCommand(HWND client, ULONG id);
void InsertSignature(HWND client);
void ImportTextFile(HWND client, const char *path);
void Rot13Selection(HWND window);
/* Writes the body to a file; 1 when written, 0 when not (logged; the user has been told). */
int SavePostBody(PostWindowData *w, const char *path);
void RunExternalEditorCommand(PostWindowData *w);
/* The quote prefix that applies to the window's group (global or the group's). */
void QueryQuotePrefix(const char *groupKey, CHAR *out, size_t size);

/* Checks the body's spelling (quoted lines skipped); 1 when the check ran to its end. */
ULONG CheckPostSpelling(HWND client, const char *quotePrefix);

/* Fillers (quoting.cpp). */
void QuoteArticle(HWND client, const PostWindowParams *params, const char *key, PIPT insertion);
void QuoteSelection(HWND client, const PostWindowParams *params, const char *key, PIPT insertion);
void ExpandAttribution(CHAR *out, size_t size, const char *tmpl, const char *date, const char *author,
                       const char *subject);
void LoadSignature(const char *key, CHAR *out /* 2049 bytes */);
/* Opens a post window that edits the queued post of a slot again; 0 when none was opened. */
ULONG EditQueuedPost(ULONG slot);
void LoadQueuedPostBody(HWND client, ULONG slot, PIPT insertion);
/* Hands collected text to the body (or to the external editor's file while it runs). */
void HandOverText(PostWindowData *w, const char *text, ULONG length, PIPT insertion);

/* Dialogs (postopts.cpp). */
MRESULT PostOptionsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT AttachmentsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Adds a path to the window's attachments; 0 when the list is full or the file cannot be read. */
int AddAttachment(HWND client, const char *path);
BOOL ListBoxContains(HWND listBox, const char *text);

/* External editor (exteditor.cpp). */
void ExpandEditorParameters(CHAR *out, size_t size, const char *tmpl, const char *dir, const char *file);
void ExternalEditorThread(void *record);
/* Starts the thread on the record (editor running is already 1); 0 when it could not start. */
int StartExternalEditor(PostWindowData *w);

#ifdef __cplusplus
}
#endif

#endif
