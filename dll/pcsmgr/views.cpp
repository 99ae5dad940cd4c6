/* The Queue Manager and Connections Manager trees of each server: their creation, columns,
 * activity nodes and placeholders, and the rows of tasks and connections. Every row operation
 * does nothing for a server whose tree has not been made (no control panel yet). */
#include "pcsmgr/pcsmgrint.h"

#include <atomic>
#include <cstring>

#include "artwnd/artwnd.h"
#include "dblock/storebytes.h"
#include "fieldbar/fieldbar.h"
#include "hdl/hdl.h"
#include "profile/fonthelp.h"
#include "treeview/treeview.h"

// An out-of-range server gives 0, the same answer as a server without a tree, so callers need only
// test the handle for zero.
HWND QueueTree(LONG server) { return ValidServer(server) ? PcsState.queueTrees[server] : 0; }
HWND ConnectionTree(LONG server) { return ValidServer(server) ? PcsState.connTrees[server] : 0; }

/* The pictures of the Active column are the group window's 20 x 12 status bitmaps (loaded with
 * the group window's classes): the queued-state pair for waiting tasks, and for running ones the
 * frame of the activity animation's current phase, which the control panel's timer advances. */
static std::atomic<ULONG> g_animationPhase{0};

// Both handles are cleared first, so ROW_ACTIVE_NONE or an unlisted value yields an empty Active
// cell. The queued and running cases then supply a bitmap and mask pair from the shared icon set.
static void ActivePicture(ULONG active, ULONG *bitmap, ULONG *mask)
{
    const ArticleIconSet *icons = ArticleIcons();
    *bitmap = *mask = 0;
    if (active == ROW_ACTIVE_QUEUED) {
        *bitmap = icons->queued[0];
        *mask = icons->queued[1];
    } else if (active == ROW_ACTIVE_RUNNING) {
        const ULONG phase = g_animationPhase.load() % 3;
        *bitmap = icons->running[phase];
        *mask = icons->runningSecond[phase];
    }
}

// Advances the shared animation phase and rewrites the Active cell of each task that a connection
// is running. The mutex is requested without waiting, so the caller is not held up by a busy task
// manager.
extern "C" void AnimateRunningTasks(ULONG phase)
{
    // Stored before the mutex is tried, so rows painted as running after a skipped tick still get
    // the new frame. A phase of 7 is kept as 1.
    g_animationPhase = phase % 3;
    ProcessManagerState *state = &PcsState;
    /* A tick that finds the task manager busy leaves the pictures for the next one. */
    if (!state->mutex || DosRequestMutexSem(state->mutex, SEM_IMMEDIATE_RETURN) != NO_ERROR)
        return;
    for (ConnectionSlot &slot : state->slots) {
        TaskRecord *task = slot.current;
        // Tasks still connecting keep their present picture. The null texts make SetQueueRow leave
        // the description and status alone and change the picture only.
        if (SlotInUse(&slot) && task && task->inUse && task->command != CMD_CONNECTING && task->row)
            SetQueueRow(task->server, task->row, ROW_ACTIVE_RUNNING, nullptr, nullptr);
    }
    DosReleaseMutexSem(state->mutex);
}

/* Fits the tree's field bar to its window after the columns change. */
static void FitColumns(HWND tree)
{
    if (TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(tree, 0); info && info->hwndFieldBar)
        FitFieldBarColumns(info->hwndFieldBar);
}

// Builds the complete data of a row in the caller's buffer without touching a tree. Null texts
// become empty ones.
void FillQueueRow(QueueRowData *row, ULONG active, const char *description, const char *status, bool node)
{
    std::memset(row, 0, sizeof *row);
    ActivePicture(active, &row->bitmap, &row->mask);
    // The copy limit leaves out the last two bytes of each field, which hold colour indices rather
    // than text.
    CopyText(row->description, QROW_DESC - 2, description ? description : "");
    CopyText(row->status, QROW_STATUS - 2, status ? status : "");
    // These indices are entries that MakeTree loads from 17 upwards: 17 and 18 for ordinary rows,
    // 19 and 20 for nodes. Changing the numbering in one place requires changing the other.
    row->description[QROW_DESC - 2] = node ? 19 : 17;
    row->description[QROW_DESC - 1] = node ? 20 : 18;
    row->status[QROW_STATUS - 2] = node ? 19 : 17;
    row->status[QROW_STATUS - 1] = node ? 20 : 18;
}

// Maps a task kind to the placeholder slot of its group. Kinds without a case of their own share
// slot 3 with the posts, and the results must agree with the group numbers in AddQueueRootItems.
static LONG PlaceholderGroup(LONG kind)
{
    switch (kind) {
    case KIND_ARTICLE:
        return 0;
    case KIND_BINARY:
        return 1;
    case KIND_MISC:
        return 2;
    default:
        return 3;
    }
}

// Adds the row first and then moves it into its group through PlaceTaskItem. Returns null if the
// server has no tree or the row cannot be added. With PMA_NO_REDRAW the final repaint is left to
// the caller.
struct _TreeItem *CreateTaskItem(ProcessManagerState *state, const QueueRowData *data, LONG server, LONG kind,
                                 ULONG flags)
{
    HWND tree = QueueTree(server);
    if (!tree)
        return nullptr;
    TreeItem *row = AddTreeItem(data, 0, 0, tree);
    if (!row)
        return nullptr;
    PlaceTaskItem(state, row, server, kind, flags);
    if (!(flags & PMA_NO_REDRAW)) {
        MeasureTreeColumns(tree);
        RepaintTreeItem(tree, row, 0);
    }
    return row;
}

// Puts a row at the front of its group, before the row of the queue's head, or at the end, before
// the group's placeholder.
void PlaceTaskItem(ProcessManagerState *state, struct _TreeItem *row, LONG server, LONG kind, ULONG flags)
{
    HWND tree = QueueTree(server);
    if (!tree || !row)
        return;
    /* The queue's heads and the rows' links change under the task manager's mutex: a new row is
     * placed while connections place theirs. */
    PcsLock lock(state);
    // Connecting tasks are shown among the miscellaneous ones. The kind is checked before it
    // indexes the heads.
    LONG k = kind == KIND_CONNECTING ? KIND_MISC : kind;
    TaskRecord *head = ValidKind(k) ? state->head[server][k] : nullptr;
    // If the queue is empty or its head has no row, a front request falls through to the
    // placeholder, where first and last place are the same.
    if ((flags & PMA_FRONT) && head && head->row) {
        // The move is skipped when the row is itself the head's or already stands directly before
        // it. The comparison looks past the row's whole subtree, since children lie between it and
        // the next sibling.
        if (head->row != row && TreeItemAfterSubtree(row) != head->row)
            MoveTreeItem(tree, row, head->row, !(flags & PMA_NO_REDRAW));
    } else {
        TreeItem *placeholder = state->placeholder[server][PlaceholderGroup(k)];
        if (placeholder && TreeItemAfterSubtree(row) != placeholder)
            MoveTreeItem(tree, row, placeholder, !(flags & PMA_NO_REDRAW));
    }
    MeasureTreeColumns(tree);
}

// Changes only the columns asked for: ROW_ACTIVE_NONE or a null text leaves that column as it was.
void SetQueueRow(LONG server, struct _TreeItem *row, ULONG active, const char *description, const char *status)
{
    HWND tree = QueueTree(server);
    TreeInfo *info = tree ? (TreeInfo *)WinQueryWindowPtr(tree, 0) : nullptr;
    if (!info || !row || !row->data)
        return;
    LockTreeWrite(info);
    auto *d = reinterpret_cast<QueueRowData *>(row->data);
    if (active != ROW_ACTIVE_NONE)
        ActivePicture(active, &d->bitmap, &d->mask);
    // Stopping two bytes short preserves the colour indices that FillQueueRow stored at the end of
    // the field.
    if (description)
        CopyText(d->description, QROW_DESC - 2, description);
    if (status)
        CopyText(d->status, QROW_STATUS - 2, status);
    // The write lock is released before the repaint, so it covers only the change to the data.
    UnlockTreeWrite(info);
    RepaintTreeItem(tree, row, 0);
}

void DeleteQueueRow(LONG server, struct _TreeItem *row, ULONG recount)
{
    HWND tree = QueueTree(server);
    if (tree && row)
        DeleteTreeItem(tree, row, recount);
}

void SetConnectionActivity(ConnectionSlot *slot, const char *text)
{
    HWND tree = ConnectionTree(slot->server);
    TreeInfo *info = tree ? (TreeInfo *)WinQueryWindowPtr(tree, 0) : nullptr;
    if (!info || !slot->row || !slot->row->data)
        return;
    LockTreeWrite(info);
    auto *d = reinterpret_cast<ConnRowData *>(slot->row->data);
    CopyText(d->activity, sizeof d->activity - 2, text);
    UnlockTreeWrite(info);
    // New text may be wider or narrower than the old, so the columns are measured again before the
    // row is painted.
    MeasureTreeColumns(tree);
    RepaintTreeItem(tree, slot->row, 0);
}

void WriteQueuedRow(TaskRecord *task)
{
    if (!task->row)
        return;
    // Retrieve tasks have their rows written by a separate routine, so the single-row update below
    // is not used for them.
    if (task->command == CMD_RETRIEVE) {
        WriteQueuedRequestRows(task);
        return;
    }
    char description[QROW_DESC];
    // The description is copied to a local buffer under the read lock, which is released again
    // before SetQueueRow takes the write lock on the same tree.
    RowDescription(task, description, sizeof description);
    SetQueueRow(task->server, task->row, ROW_ACTIVE_QUEUED, description, "Queued");
}

// Prefers the text now shown in the task's row, and builds one from the task itself when there is
// no tree, row or row data.
void RowDescription(const TaskRecord *task, char *out, size_t size)
{
    HWND tree = QueueTree(task->server);
    TreeInfo *info = tree ? (TreeInfo *)WinQueryWindowPtr(tree, 0) : nullptr;
    if (!info || !task->row || !task->row->data) {
        TaskDescription(task, out, size);
        return;
    }
    LockTreeRead(info);
    CopyText(out, size, reinterpret_cast<const QueueRowData *>(task->row->data)->description);
    UnlockTreeRead(info);
}

extern "C" void RedrawQueueTree(LONG server)
{
    if (HWND tree = QueueTree(server))
        RecountTreeRows(tree, 0);
}

/* ---- The trees ----------------------------------------------------------------------------- */

static LONG ViewWidth()
{
    // With no client window the size stays zero and the result is negative. A client 800 wide with
    // a scroll bar of 16 gives 800 - 16 - 100 = 684.
    HWND client = hdlQueryClient();
    SWP swp{};
    if (client)
        WinQueryWindowPos(client, &swp);
    return swp.cx - (LONG)WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL) - 100;
}

static TreeColumn Column(const char *title, UCHAR kind, SHORT width, USHORT length, USHORT flags)
{
    TreeColumn c;
    std::memset(&c, 0, sizeof c);
    c.kind = kind;
    c.alignment = 1;
    c.wantedWidth = width;
    c.dataLength = length;
    c.flags = flags;
    CopyText(c.title, sizeof c.title, title);
    return c;
}

void SetupQueueColumns(HWND tree)
{
    // The 60 taken off is the width of the Active column; the rest is split 60 to 40. From 684, w
    // is 624 and the columns get 374 and 249.
    LONG w = ViewWidth() - 60;
    TreeColumn cols[3] = {
        Column("Active", TCK_BITMAPS, 60, 8, TCF_SIZABLE | TCF_SEPARATOR),
        Column("Description", TCK_TEXT, (SHORT)(w * 0.6), QROW_DESC,
               TCF_SIZABLE | TCF_TREE | TCF_HSCROLL | TCF_SEPARATOR | TCF_INDENT | TCF_COLOURED),
        Column("Status", TCK_TEXT, (SHORT)(w * 0.4), QROW_STATUS, TCF_HSCROLL | TCF_COLOURED),
    };
    // The set points to an array on the stack, which is enough because WinSendMsg returns only
    // after the message has been handled.
    TreeColumnSet set = {cols, 3};
    WinSendMsg(tree, CTM_SETCOLUMNS, MPFROMP(&set), 0);
    FitColumns(tree);
}

void SetupConnectionColumns(HWND tree)
{
    LONG w = ViewWidth();
    TreeColumn cols[2] = {
        Column("Current Activity", TCK_TEXT, (SHORT)(w * 0.6), 257,
               TCF_SIZABLE | TCF_HSCROLL | TCF_SEPARATOR | TCF_COLOURED),
        Column("Limited To", TCK_TEXT, (SHORT)(w * 0.4), 42, TCF_HSCROLL | TCF_COLOURED),
    };
    TreeColumnSet set = {cols, 2};
    WinSendMsg(tree, CTM_SETCOLUMNS, MPFROMP(&set), 0);
    FitColumns(tree);
}

// Adds a top-level row that cannot be selected, underlined if it is a node. On failure the output
// pointer is left untouched.
static void AddRootRow(HWND tree, const char *text, bool node, TreeItem **out)
{
    QueueRowData d;
    FillQueueRow(&d, ROW_ACTIVE_NONE, text, "", node);
    TreeItem *row = AddTreeItem(&d, 0, 0, tree);
    if (!row)
        return;
    row->level = 0;
    row->flags = (USHORT)(row->flags | TIF_NOSELECT | (node ? TIF_UNDERLINE : 0));
    RepaintTreeItem(tree, row, 0);
    *out = row;
}

// Gives each group a heading node and a blank placeholder row, the mark before which PlaceTaskItem
// inserts. Without news there is a single pair.
void AddQueueRootItems(LONG server, bool news)
{
    ProcessManagerState *state = &PcsState;
    HWND tree = QueueTree(server);
    if (!tree)
        return;
    if (!news) {
        TreeItem *node = nullptr, *placeholder = nullptr;
        AddRootRow(tree, "Post Queue (0 tasks)", true, &node);
        AddRootRow(tree, "", false, &placeholder);
        // Every kind and every placeholder slot refers to the one pair, so code that looks up by
        // kind needs no special case for this server.
        for (LONG k = 0; k < TASK_KINDS; ++k)
            state->nodeRow[server][k] = node;
        for (auto &p : state->placeholder[server])
            p = placeholder;
        return;
    }
    static const struct {
        const char *text;
        LONG kind;
        LONG group;
    } nodes[] = {{"Article Activities (0 tasks)", KIND_ARTICLE, 0},
                 {"Binary Activities (0 tasks)", KIND_BINARY, 1},
                 {"Miscellaneous Activities (0 tasks)", KIND_MISC, 2},
                 {"Post Queue (0 tasks)", KIND_POST, 3}};
    for (const auto &n : nodes) {
        AddRootRow(tree, n.text, true, &state->nodeRow[server][n.kind]);
        AddRootRow(tree, "", false, &state->placeholder[server][n.group]);
    }
    // Mail tasks have no heading of their own here and share the post node, as they share its
    // placeholder slot.
    state->nodeRow[server][KIND_MAIL] = state->nodeRow[server][KIND_POST];
}

// Creates a tree of zero size under the client window. The window id is the base plus the server
// number, which keeps queue and connection trees apart while servers number fewer than 100.
static HWND MakeTree(LONG server, ULONG id, ULONG reserved, int colours)
{
    HWND parent = hdlQueryClient();
    TreeCreateData cd;
    std::memset(&cd, 0, sizeof cd);
    cd.storage = TREE_HEAP;
    cd.capacity = 8000;
    cd.reserved = reserved;
    // Entries alternate between normal and high colours: 17 and 18 come from element 1 of the two
    // tables, 19 and 20 from element 3. Connection trees ask for two colours and so get only the
    // first pair.
    const LONG idx[4] = {1, 1, 3, 3};
    for (int i = 0; i < colours; ++i) {
        cd.colours[i].index = 17 + i;
        cd.colours[i].rgb = (i % 2 == 0 ? Globals.panelColours : Globals.panelHighColours)[idx[i]];
    }
    cd.colourCount = colours;
    HWND tree = WinCreateWindow(parent, TREE_CLASS, "", WS_VISIBLE, 0, 0, 0, 0, parent, HWND_TOP, id + server, &cd,
                                nullptr);
    return tree;
}

static void StyleTree(HWND tree, const BYTE *layout)
{
    TreeColumnLayout l;
    TreeColumnLayoutFromBytes(layout, &l);
    // Saved widths replace the defaults only if the stored layout is marked valid, so the columns
    // must already have been set up.
    if (l.valid == 1)
        SetTreeColumnWidths(tree, &l);
    WinSendMsg(tree, CTM_SETBACKCOLOR, MPFROMLONG(Globals.panelColours[0]), 0);
    WinSendMsg(tree, CTM_SETLINECOLOR, MPFROMLONG(Globals.panelHighColours[0]), 0);
    SetFontPresParam(tree, &Globals.fonts[FONT_CONTROL_PANEL]);
}

void CreateServerTrees(LONG server)
{
    ProcessManagerState *state = &PcsState;
    HWND q = MakeTree(server, 100, 348, 4);
    if (!q)
        return;
    // The handle must be stored before the root rows are added, because AddQueueRootItems finds
    // the tree through QueueTree.
    state->queueTrees[server] = q;
    SetupQueueColumns(q);
    StyleTree(q, WinSettings.queueColumns);
    AddQueueRootItems(server, server != MAIL_SERVER_SLOT);
    HWND c = MakeTree(server, 200, 299, 2);
    state->connTrees[server] = c;
    if (c) {
        SetupConnectionColumns(c);
        StyleTree(c, WinSettings.connectionColumns);
    }
}

// Servers that already have a queue tree are passed over, so repeated calls add only what is
// missing. The mail slot gets its trees without a ServerDefined test.
void CreateServerWindows()
{
    if (!hdlQueryClient())
        return;
    for (LONG s = 0; s < MAIL_SERVER_SLOT; ++s)
        if (ServerDefined(s) && !PcsState.queueTrees[s])
            CreateServerTrees(s);
    if (!PcsState.queueTrees[MAIL_SERVER_SLOT])
        CreateServerTrees(MAIL_SERVER_SLOT);
    RefillAllServerMenus();
}

void DestroyServerWindows()
{
    // Slots whose trees were not created hold zero and are skipped.
    for (LONG s = 0; s < TASK_SERVERS; ++s) {
        if (PcsState.queueTrees[s])
            WinDestroyWindow(PcsState.queueTrees[s]);
        if (PcsState.connTrees[s])
            WinDestroyWindow(PcsState.connTrees[s]);
    }
    if (PcsState.queueMenu)
        WinDestroyWindow(PcsState.queueMenu);
    if (PcsState.connMenu)
        WinDestroyWindow(PcsState.connMenu);
}
