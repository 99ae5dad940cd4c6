/* Message boxes of the core services. Every box goes through ShowDesktopBox so that tests can
 * answer it (SetBoxHook) and so that one place decides how a box reaches the user. */
#ifndef QUILLET_MSGBOX_H
#define QUILLET_MSGBOX_H

#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A box on the desktop (no owner window); returns the button pressed (MBID_*). */
ULONG ShowDesktopBox(PCSZ text, PCSZ title, ULONG style);
/* The same, owned by a window (parented to the desktop, modal to the owner's application). */
ULONG ShowOwnedBox(HWND owner, PCSZ text, PCSZ title, ULONG style);

/* A box titled "quillet Message" with the caller's style. */
ULONG MessageBox(HWND owner, PCSZ text, ULONG style);
/* A message of the string table with Yes and No (question icon); returns MBID_YES or MBID_NO. */
ULONG QueryResponse(HWND owner, PCSZ caption, ULONG stringId);
/* A message of the string table with OK (warning icon). */
ULONG ReportError(HWND owner, PCSZ caption, ULONG stringId);
/* A printf-style error box titled "Quillet Error" (OK, warning icon, movable), owned by the
 * control panel's client window. */
ULONG ShowErrorBox(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Centres a window over another (kept on the screen); shows it too when show is non-zero.
 * 0 when either handle is not a window. */
BOOL CenterWindow(HWND hwnd, HWND reference, ULONG show);

/* The help instance of the run (from help table 1000 and QUILLET.HLP): 1 when made, 0 after the
 * "Help Disabled" box. */
ULONG SetupHelp(HAB hab);
void DestroyHelpInstance(void);
/* Shows a help panel by its resource id; nothing without a help instance. */
void DisplayHelp(ULONG panelId);

/* Tests: a hook that sees every box instead of the user; it returns the button pressed.
 * A null hook restores the real boxes. */
typedef ULONG (*BoxHook)(PCSZ text, PCSZ title, ULONG style);
void SetBoxHook(BoxHook hook);

#ifdef __cplusplus
}
#endif

#endif
