// The tree and field-bar tests' fixture: queue, classes, a recording owner window, rows and input.
#include "support/treetest.h"

namespace treetest {

namespace {

// Drives a real tree control from inside the test process and logs what it tells its owner. SetUp
// builds a frame whose client window runs OwnerProc; trees are created as children of that client,
// so their notifications land in g_notes, where tests read them back. Input helpers send messages
// straight to the tree, while posted messages wait until Pump dispatches them and marks those for
// the client as coming from the queue. The log, hooks and drag answer are globals shared by all
// tests, so SetUp resets them.
std::vector<Note> g_notes;
// Set by Pump while it dispatches a queued message to the owner: what arrives then was posted.
bool g_fromQueue = false;

// The tree keeps its rows in the pool.
class PoolReady : public ::testing::Environment {
  public:
    void SetUp() override { InitDynAlloc(); }
};
::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new PoolReady);

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    bool tree = (msg >= WM_USER && msg <= WM_USER + 2100) || msg == FBN_HEADERCLICK || msg == WM_CHAR;
    // Taken and cleared at once, so a notification sent while this posted one is still being
    // handled is logged as sent.
    bool queued = g_fromQueue;
    g_fromQueue = false;
    // Logged before the hook runs, so a notification the hook handles is in the log too, and the
    // hook can find its own note there.
    if (tree) g_notes.push_back(Note{msg, mp1, mp2, !queued});
    if (tree && g_ownerHook) {
        bool handled = false;
        MRESULT r = g_ownerHook(msg, mp1, mp2, &handled);
        if (handled) return r;
    }
    if (msg == CTN_BEGINDRAG) {
        if (g_beginDragHook) g_beginDragHook((HWND)ULONGFROMMP(mp2), (const TreeItemList *)mp1);
        return nullptr;
    }
    if (msg == CTN_DRAGOVER) return MRFROMLONG(g_dragOverAnswer);
    if (tree) return nullptr;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}



}  // namespace

LONG g_dragOverAnswer = 1;
void (*g_beginDragHook)(HWND, const TreeItemList *) = nullptr;
MRESULT (*g_ownerHook)(ULONG, MPARAM, MPARAM, bool *) = nullptr;

// The live log, which grows as notifications arrive; NotesOf gives a copy that stays put while
// more input runs.
std::vector<Note> &Notes() { return g_notes; }
std::vector<Note> NotesOf(ULONG msg) {
    std::vector<Note> out;
    for (const Note &n : g_notes)
        if (n.msg == msg) out.push_back(n);
    return out;
}
void ClearNotes() { g_notes.clear(); }

std::vector<TreeColumn> RowColumns() {
    std::vector<TreeColumn> c(2);
    c[0].kind = TCK_TEXT;
    c[0].alignment = 1;
    c[0].wantedWidth = 200;
    c[0].dataLength = TreePointerColumnLength(TCF_SUBSTRING | TCF_COLOURED);
    c[0].flags = TCF_SIZABLE | TCF_TREE | TCF_SEPARATOR | TCF_INDENT | TCF_COLOURED | TCF_POINTER | TCF_SUBSTRING;
    std::strcpy(c[0].title, "Name");
    c[1].kind = TCK_TEXT;
    c[1].alignment = 1;
    c[1].wantedWidth = 100;
    c[1].dataLength = 24;
    c[1].flags = TCF_SIZABLE;
    std::strcpy(c[1].title, "Extra");
    return c;
}

// The row holds the address of name, not its text, so the caller's string must outlive the row.
Row MakeRow(const char *name, const char *extra, signed char colour) {
    Row r{};
    TreeRowPutAddress(r.name, name);
    TreeRowPutSubstring(r.name, sizeof r.name, 0, 255);
    TreeRowPutColours(r.name, sizeof r.name, colour, -2);
    // Copies at most 23 characters; the zeroed row supplies the terminator.
    std::strncpy(r.extra, extra, sizeof r.extra - 1);
    return r;
}

void TreeTest::SetUp() {
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_NE(hmq_, 0u);
    InitializeTreeView(hab_);
    InitFieldBar(hab_);
    WinRegisterClass(hab_, "TreeOwner", OwnerProc, CS_SIZEREDRAW, 4);
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX;
    frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "TreeOwner", "Tree", 0, 0, 1, &client_);
    ASSERT_NE(frame_, 0u);
    WinSetWindowPos(frame_, HWND_TOP, 20, 20, 420, 300, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    // Drops whatever creating and showing the frame logged, so a test starts from an empty log.
    ClearNotes();
    g_dragOverAnswer = 1;
    g_beginDragHook = nullptr;
    g_ownerHook = nullptr;
}

void TreeTest::TearDown() {
    if (frame_) WinDestroyWindow(frame_);
    DeInitTreeView();
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
}

// When data is given it replaces the whole creation block, and storage and capacity are ignored.
HWND TreeTest::CreateTree(LONG storage, LONG capacity, ULONG style, LONG x, LONG y, LONG cx, LONG cy,
                          const TreeCreateData *data) {
    TreeCreateData cd{};
    cd.storage = storage;
    cd.capacity = capacity;
    HWND tree = WinCreateWindow(client_, TREE_CLASS, "", style, x, y, cx, cy, client_, HWND_TOP, 7,
                                (PVOID)(data ? data : &cd), nullptr);
    return tree;
}

void TreeTest::SetColumns(HWND tree, std::vector<TreeColumn> columns) {
    TreeColumnSet set{columns.data(), (ULONG)columns.size()};
    // Sent rather than posted, because the set points into the local columns vector.
    WinSendMsg(tree, CTM_SETCOLUMNS, MPFROMP(&set), MPFROMSHORT(0));
    FitFieldBarColumns(Info(tree)->hwndFieldBar);
}

TreeItem *TreeTest::Add(HWND tree, const char *name, TREEVALUE user1) {
    // A deque doesn't move its elements when it grows at the end, so addresses held by earlier
    // rows stay valid.
    names_.emplace_back(name);
    Row r = MakeRow(names_.back().c_str(), name);
    return AddTreeItem(&r, user1, 0, tree);
}

void TreeTest::Pump() {
    QMSG q;
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) {
        // A message for the tree itself leaves this false: what the tree then sends its owner
        // counts as sent.
        g_fromQueue = q.hwnd == client_;
        WinDispatchMsg(hab_, &q);
        g_fromQueue = false;
    }
}

std::string TreeTest::NameOf(const TreeItem *item) {
    if (!item || !item->data) return "";
    const char *p = TreeRowGetAddress(item->data);
    return p ? p : "";
}

std::vector<std::string> TreeTest::ShownNames(HWND tree) {
    std::vector<std::string> out;
    for (TreeItem *p = Info(tree)->head; p; p = p->next)
        if (p->state == 1) out.push_back(NameOf(p));
    return out;
}

void TreeTest::Click(HWND tree, LONG x, LONG y, USHORT kc) {
    WinSendMsg(tree, WM_BUTTON1DOWN, MPFROM2SHORT(x, y), MPFROM2SHORT(0, kc));
    WinSendMsg(tree, WM_BUTTON1UP, MPFROM2SHORT(x, y), MPFROM2SHORT(0, kc));
}

void TreeTest::Key(HWND tree, USHORT vk, USHORT ch, USHORT kc) {
    USHORT fs = (USHORT)(kc | (vk ? KC_VIRTUALKEY : 0) | (ch ? KC_CHAR : 0));
    WinSendMsg(tree, WM_CHAR, MPFROMSH2CH(fs, 1, 0), MPFROM2SHORT(ch, vk));
}

LONG TreeTest::RowY(HWND tree, LONG line) {
    TreeInfo *info = Info(tree);
    return info->cy - info->rowHeight * line - info->rowHeight / 2;
}


}  // namespace treetest
