/* Editor operations that work on either a text viewer ("Quillet/2 EMLS Class") or a standard
 * multi-line edit control, so the group window's body view, the post window's editor, the
 * settings pages and the external-editor thread share one code path. They only send messages,
 * so they may be called from any thread. */
#ifndef QUILLET_CONTROLS_TEXTOPS_H
#define QUILLET_CONTROLS_TEXTOPS_H

#include <pm/mle.h>
#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TEXTOPS_TRANSFER_SIZE 32767
#define TEXTOPS_FIND_SIZE 256

ULONG TextLength(const char *text);
/* 1 when the window is a text viewer. */
BOOL IsEmlsWindow(HWND hwnd);
ULONG AppendEditorText(const char *text, HWND window);
void ImportEditorText(HWND window, const char *data, ULONG count, PIPT insertionPoint);
void LoadEditorFile(HWND window, const char *path);
void SaveEditorFile(HWND window, const char *path);
MRESULT SendPageUpKeys(HWND window, ULONG count);
MRESULT SendPageDownKeys(HWND window, ULONG count);
ULONG FindEditorText(HWND owner, HWND editor, BOOL again);
/* buffer: at least TEXTOPS_URL_SIZE bytes. */
#define TEXTOPS_URL_SIZE 255
ULONG GetSelectedUrl(HWND editor, PCHAR buffer);
MRESULT EnableEditorRefresh(HWND window);
MRESULT DisableEditorRefresh(HWND window);
MRESULT ClearEditor(HWND window);
ULONG SelectAllEditorText(HWND window);
ULONG CopyEditorSelection(HWND window);
ULONG UndoEditorChange(HWND window);
void ScrollPastQuotedText(HWND window, BOOL startsWithBody);
MRESULT EditorFindDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* The program-wide find state (kept between searches, shared by every window). */
typedef struct _EditorFindState {
    CHAR text[TEXTOPS_FIND_SIZE];
    LONG matchCase;
    MLE_SEARCHDATA search;
} EditorFindState;
EditorFindState *QueryEditorFindState(void);

#ifdef __cplusplus
}
#endif

#endif
