// The window-handle cells. Each is a word that one thread writes and any thread reads, so each
// is an atomic; no lock is needed.
#include "hdl/hdl.h"

#include <atomic>

namespace {
// Keeps one atomic handle per program-wide window, starting at 0, which a getter returns until
// something is stored. Setters replace the value without looking at the window, and getters hand
// it back as it is. Cells are independent of each other, so reading two of them gives no common
// snapshot.
std::atomic<HWND> g_frame{0}, g_client{0}, g_menu{0}, g_toolbar{0}, g_status{0}, g_pcsMgr{0}, g_threadBox{0},
    g_help{0}, g_subsTree{0}, g_allTree{0}, g_newTree{0}, g_panelToolbar{0}, g_addressBook{0}, g_ddeWindow{0};
}

// The generated setter also accepts 0, which empties the cell, and always returns 1.
#define CELL(setter, getter, cell)                                                                                     \
    extern "C" ULONG setter(HWND hwnd) {                                                                               \
        cell.store(hwnd);                                                                                              \
        return 1;                                                                                                      \
    }                                                                                                                  \
    extern "C" HWND getter(void) { return cell.load(); }

CELL(hdlSetFrame, hdlQueryFrame, g_frame)
CELL(hdlSetMenu, hdlQueryMenu, g_menu)
CELL(hdlSetToolbar, hdlQueryToolbar, g_toolbar)
CELL(hdlSetStatus, hdlQueryStatus, g_status)
CELL(hdlSetPcsMgr, hdlQueryPcsMgr, g_pcsMgr)
CELL(hdlSetThreadBox, hdlQueryThreadBox, g_threadBox)
CELL(hdlSetHelp, hdlQueryHelp, g_help)
CELL(hdlSetSubsTree, hdlQuerySubsTree, g_subsTree)
CELL(hdlSetAllTree, hdlQueryAllTree, g_allTree)
CELL(hdlSetNewTree, hdlQueryNewTree, g_newTree)
CELL(hdlSetPanelToolbar, hdlQueryPanelToolbar, g_panelToolbar)

extern "C" ULONG hdlSetClient(HWND hwnd) {
    // Unlike the CELL setters this one cannot empty its cell: once a handle is stored, it can only
    // be replaced by another.
    if (!hwnd) return 0;
    g_client.store(hwnd);
    return 1;
}
extern "C" HWND hdlQueryClient(void) { return g_client.load(); }

// Writes the same cell as hdlSetHelp, so the later call wins; this one returns the handle instead
// of 1.
extern "C" HWND hdlStoreHelp(HWND hwnd) {
    g_help.store(hwnd);
    return hwnd;
}
extern "C" HWND hdlQueryHelpInstance(void) { return g_help.load(); }

extern "C" HWND hdlSetAddressBook(HWND hwnd) {
    g_addressBook.store(hwnd);
    return hwnd;
}
extern "C" HWND hdlQueryAddressBook(void) { return g_addressBook.load(); }

// Returns the handle passed in, not the previous one; 0 is stored like any other value.
extern "C" HWND hdlSetDdeWindow(HWND hwnd) {
    g_ddeWindow.store(hwnd);
    return hwnd;
}
extern "C" HWND hdlQueryDdeWindow(void) { return g_ddeWindow.load(); }
