/* Status panels (window class "Box"): a one-line bar with a message field, the number of open
 * server connections and an online indicator that takes every news server online or offline
 * when clicked. Every panel in existence is listed so that all can be repainted at once. */
#ifndef QUILLET_CONTROLS_STATPANEL_H
#define QUILLET_CONTROLS_STATPANEL_H

#include <pm/gpi.h>
#include <pm/win.h>

#include "resid.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BOX_CLASS "Box"
#define BOXM_REFRESHTEXT (WM_USER + 901)
#define BOX_MESSAGE_SIZE 255 /* the message holds at most 254 characters */
#define BOX_PANEL_LIST_SIZE 255


typedef struct _BoxPanelInfo {
    CHAR message[BOX_MESSAGE_SIZE];
    LONG background; /* RGB */
    LONG backgroundSet;
    LONG foreground; /* RGB */
    LONG foregroundSet;
    LONG pressed;
} BoxPanelInfo;

/* Exported: registers "Box" and loads the indicator pictures (the tree's object window must
 * exist); 0. DeInitControls deletes the pictures. */
ULONG InitControls(HAB hab);
void DeInitControls(void);
MRESULT BoxPanelWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Copies the text (at most 254 characters) into the panel and posts it BOXM_REFRESHTEXT; safe
 * from any thread. The posting result, 0 when the window has no record. */
ULONG SetPanelText(HWND panel, const char *text);
/* Repaints every listed panel; safe from any thread. */
void InvalidateStatusPanels(void);
/* Draws (draw 1) or only measures (draw 0) a field; iconKind 1-3 adds a lamp. The width. */
LONG DrawPanelField(HPS hps, const RECTL *rect, const char *text, LONG background, LONG textColour, LONG draw,
                    LONG iconKind);

/* The indicator: 2 no defined news server offline (or none defined), 1 some online and some
 * offline, 0 all offline. */
LONG QueryOnlineState(void);
/* "%d Connection%c": the count of connections in use, plural except for exactly one. */
void FormatConnectionText(LONG count, char *out, size_t size);
/* The panel list entry i (0 when free). */
HWND QueryStatusPanel(ULONG index);

/* The status bar's message panel, and the exported window procedure of the host's status bar. */
ULONG SetStatusText(const char *text);
MRESULT StatusbarWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#ifdef __cplusplus
}
#endif

#endif
