/* The standard file dialog, started in the directory last chosen during this run. */
#ifndef QUILLET_FILEDLG_H
#define QUILLET_FILEDLG_H

#include <pm/stddlg.h>
#include <pm/win.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the dialog; returns its result (0 when it could not be made even with an empty name). */
HWND InvokeFileDlg(HWND parent, HWND owner, PFILEDLG dialog);

#ifdef __cplusplus
}
#endif

#endif
