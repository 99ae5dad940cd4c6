// The colour and font pages: a colour dragged from our palette and dropped on a sample, kept for
// its item and stored on OK, and pushed into the open control panel trees; the palettes as
// desktop objects.
#include "nbtest.h"

#include "hdl/hdl.h"
#include "support/palette.h"
#include "support/pictures.h"
#include "treeview/treeview.h"

namespace {

HOBJECT SolidPalette() { return WinQueryObject(kSolidPaletteObject); }

// Drops one swatch as background and one as foreground on the sample, then moves to another item
// before OK. The stored colours are compared with what the drops returned, so the test does not
// depend on the palette's actual values.
TEST_F(NotebookTest, AColourDroppedFromThePaletteIsKeptForItsItemAndStoredOnOk) {
    ULONG background = 0, foreground = 0;
    RunNotebook(
        [&](HWND dlg) {
            HWND page = Page(3050);
            TurnTo(dlg, page);
            PumpPending();  // the page checks its first item
            Command(page, 104);  // Open Solid Palette
            ASSERT_NE(PmQueryPaletteWindow(SolidPalette()), 0u);
            HWND normal = WinWindowFromID(page, 3059);
            EXPECT_TRUE(MatchesReferenceWindow(dlg, "colour_page_before"));
            // The last argument chooses what the drop changes: false sets the sample's background,
            // true its foreground.
            background = DropPaletteSwatch(kSolidPaletteObject, 2, normal, false);  // blue
            foreground = DropPaletteSwatch(kSolidPaletteObject, 3, normal, true);   // red
            EXPECT_EQ(OwnPresColour(normal, PP_BACKGROUNDCOLOR), background);
            EXPECT_EQ(OwnPresColour(normal, PP_FOREGROUNDCOLOR), foreground);
            EXPECT_TRUE(MatchesReferenceWindow(dlg, "colour_page_after_drop"));
            EXPECT_TRUE(MatchesReferenceWindow(PmQueryPaletteWindow(SolidPalette()), "solid_palette"));
            // Turning to another item keeps the dropped colours for the first.
            WinSendDlgItemMsg(page, 3055, BM_SETCHECK, MPFROMSHORT(1), 0);
            // Setting the check only changes the button's look; the click is what tells the page
            // that another item is chosen, and so makes it put the first item's colours away.
            Click(page, 3055);
        },
        DID_OK);
    EXPECT_EQ(Globals.articleColours[TREECLR_UNREAD], foreground);
    EXPECT_EQ(Globals.articleColours[TREECLR_BACKGROUND], background);
    // The palette is a window of its own that stays open after the notebook has closed, so the
    // test has to close it.
    WinPostMsg(PmQueryPaletteWindow(SolidPalette()), WM_CLOSE, 0, 0);
}

TEST_F(NotebookTest, ApplyingTwiceWithoutTouchingASampleKeepsEveryColour) {
    const std::vector<unsigned char> before = GlobalBytes();
    RunNotebook(
        [this](HWND dlg) {
            PumpPending();
            // This first Apply is sent and therefore finished on return; RunNotebook then ends
            // with DID_APPLY, which makes the second one.
            WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_APPLY), 0);
        },
        DID_APPLY);
    EXPECT_TRUE(Differences(before, GlobalBytes()).empty());
}

TEST_F(NotebookTest, OkPushesTheControlPanelColoursIntoItsOpenTrees) {
    InitializeTreeView(hab_);
    ULONG flags = FCF_TITLEBAR;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, nullptr, "Subscriptions", 0, NULLHANDLE, 0, &client);
    HWND tree = WinCreateWindow(frame, TREE_CLASS, "", WS_VISIBLE, 0, 0, 200, 120, frame, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(tree, 0u);
    // OK finds the tree through this registration. It is taken back before the frame is destroyed,
    // so that no handle to a dead window stays behind.
    hdlSetSubsTree(tree);
    Globals.panelColours[PANELCLR_BACKGROUND] = 0x123456;
    Globals.panelColours[PANELCLR_WATCHED] = 0x00FF00;
    // The user touches nothing here: OK alone must carry the colours from the settings into the
    // open tree.
    RunNotebook(nullptr, DID_OK);
    TreeInfo *info = (TreeInfo *)WinQueryWindowPtr(tree, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->backColor, 0x123456u);
    ASSERT_EQ(info->colourCount, 8);
    // The watched colour sits in slot 2 of the tree's table and carries index 19; slot and index
    // are different numbers, so both are checked.
    EXPECT_EQ(info->colours[2].index, 19);
    EXPECT_EQ(info->colours[2].rgb, 0x00FF00u);
    hdlSetSubsTree(0);
    WinDestroyWindow(frame);
}

TEST_F(NotebookTest, OnlyThePaletteObjectsAreKnownToTheDesktop) {
    EXPECT_NE(WinQueryObject("<WP_LORESCLRPAL>"), 0u);
    EXPECT_NE(WinQueryObject("<WP_HIRESCLRPAL>"), 0u);
    EXPECT_EQ(WinQueryObject("<WP_NOSUCHOBJECT>"), 0u);
    // The error has to be read straight after the failing query, before another call can replace
    // it.
    EXPECT_EQ(WinGetLastError(hab_), (ULONG)PMERR_OBJECT_NOT_FOUND);
}

}  // namespace

// ---- Open group and post windows take the new colours on OK ----------------------------------

#include "../artwndwin/groupwindow.h"
#include "postwnd/postwin.h"

namespace {

// Joins the group window fixture to the program notebook and a post window, so that one test can
// change colours while both kinds of window are open. It has its own notebook runner and page
// lookup because it does not derive from NotebookTest.
class OpenWindowColours : public gw::GroupWindowTest {
  protected:
    void SetUp() override {
        gw::GroupWindowTest::SetUp();
        // The base set-up runs first, so the defaults and folder names written from here on are
        // the ones the test works with.
        RestoreProgramSettings();
        BuildDefaultGlobalSettings(&Globals);
        BuildDefaultServers(Servers);
        std::snprintf(Globals.articlesDir, sizeof Globals.articlesDir, "ARTICLES");
        std::snprintf(Globals.headersDir, sizeof Globals.headersDir, "HEADERS");
        std::snprintf(Globals.postQueueDir, sizeof Globals.postQueueDir, "POSTQ");
        Globals.singleWindow = 0;
        std::memset(Globals.confirmations, 0, sizeof Globals.confirmations);
        Globals.autoHeaders = 3;
        // A failed assertion in SetUp keeps the test body from running, but TearDown still runs,
        // which is why it must cope with post_ being 0.
        ASSERT_TRUE(InitPostWindow(hab_));
    }
    void TearDown() override {
        // post_ is the client window; its parent is the frame, and destroying the frame takes the
        // client with it. The WinIsWindow check covers a window that is already gone.
        if (post_ && WinIsWindow(0, post_)) WinDestroyWindow(WinQueryWindow(post_, QW_PARENT));
        if (HWND palette = PmQueryPaletteWindow(SolidPalette())) WinDestroyWindow(palette);
        gw::GroupWindowTest::TearDown();
    }
    HWND OpenPost() {
        PostWindowParams p;
        std::memset(&p, 0, sizeof p);
        p.quoteArticle = -1;
        char title[] = "Post";
        // Kept in the fixture, so that TearDown can destroy the window even when the test stops at
        // a failed assertion.
        post_ = CreatePostWindow(&p, title, "");
        return post_;
    }
    // The program notebook with the scripted user doing act before OK.
    void RunNotebookOk(std::function<void(HWND)> act) {
        struct Ctx {
            std::function<void(HWND)> act;
        } ctx{std::move(act)};
        // The script has to be in place before the notebook opens. Its callback captures nothing,
        // so act reaches it through the pointer to ctx, which stays valid because this function
        // waits for the notebook to close.
        WinScriptDialog(DLG_SETTINGSNOTEBOOK, nullptr, 0, nullptr,
                        [](HWND dlg, PVOID p) {
                            ((Ctx *)p)->act(dlg);
                            // Posted and not sent, so that act and this callback have returned
                            // before the dialog starts to close.
                            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), 0);
                        },
                        &ctx, 1);
        Watchdog dog(60, "settings notebook");
        EXPECT_EQ(OpenSettingsNotebook(HWND_DESKTOP), 1u);
    }
    static HWND Page(ULONG dialog) {
        // Looks the page window up by its dialog id; an id that is not in the table gives 0.
        for (auto &row : ProgramPageTable)
            if (row.dialog == dialog) return row.page;
        return 0;
    }
    // The colour of the pel of frame's picture (written under name) that lies at (x, y) of w.
    static uint32_t PelOf(const std::string &name, HWND frame, HWND w, LONG x, LONG y) {
        POINTL pt{x, y};
        // The picture shows the whole frame, so a point given relative to a child window must
        // first be moved to the frame's coordinates. The conversion changes pt in place.
        WinMapWindowPoints(w, frame, &pt, 1);
        return PngPel(PicturesDir() + "/" + name + ".png", (int)pt.x, (int)pt.y);
    }
    HWND post_ = 0;
};

TEST_F(OpenWindowColours, OkRepaintsEveryOpenGroupAndPostWindowWithTheDroppedColours) {
    MakeSmallGroup(key_);
    HWND client = Open(key_, 6);
    ASSERT_NE(client, NULLHANDLE);
    Show(client, 1);
    ASSERT_TRUE(ViewerShows(client, "The new kernel is out."));
    HWND postClient = OpenPost();
    ASSERT_NE(postClient, NULLHANDLE);
    PostWindowData *pw = QueryPostWindowData(postClient);
    ASSERT_NE(pw, nullptr);
    WinSetWindowText(pw->body, "A draft in the posting editor.");
    Pump();
    ArticleWndData *w = Rec(client);
    const HWND groupFrame = w->hwndFrame, postFrame = WinQueryWindow(postClient, QW_PARENT);
    // These comparisons also write the pictures that PelOf reads below, so they must come before
    // the first samples.
    EXPECT_TRUE(MatchesReferenceWindow(groupFrame, "open_group_before"));
    EXPECT_TRUE(MatchesReferenceWindow(postFrame, "open_post_before"));

    SWP tree, viewer, body;
    WinQueryWindowPos(w->hwndTree, &tree);
    WinQueryWindowPos(w->hwndViewer, &viewer);
    WinQueryWindowPos(pw->body, &body);
    // Samples halfway across and three pels above the lower edge, as y counts upwards from the
    // bottom. The short contents leave that spot empty, so the pel shows the background and not
    // text.
    const uint32_t treeBefore = PelOf("open_group_before", groupFrame, w->hwndTree, tree.cx / 2, 3);
    const uint32_t viewerBefore = PelOf("open_group_before", groupFrame, w->hwndViewer, viewer.cx / 2, 3);
    const uint32_t bodyBefore = PelOf("open_post_before", postFrame, pw->body, body.cx / 2, 3);

    ULONG treeBack = 0, unread = 0, viewerBack = 0, editorBack = 0;
    RunNotebookOk([&](HWND dlg) {
        HWND articles = Page(3050);
        TurnTo(dlg, articles);
        Pump();  // the page checks its first item: unread articles
        WinSendMsg(articles, WM_COMMAND, MPFROMSHORT(104), 0);  // Open Solid Palette
        ASSERT_NE(PmQueryPaletteWindow(SolidPalette()), 0u);
        // Each drop uses a different swatch (2, 3, 5 and 6), so a colour that ends up in the wrong
        // place does not pass for the right one.
        treeBack = DropPaletteSwatch(kSolidPaletteObject, 2, WinWindowFromID(articles, 3059), false);
        unread = DropPaletteSwatch(kSolidPaletteObject, 3, WinWindowFromID(articles, 3059), true);

        HWND editor = Page(3070);
        TurnTo(dlg, editor);
        Pump();  // regular article text
        viewerBack = DropPaletteSwatch(kSolidPaletteObject, 5, WinWindowFromID(editor, 3059), false);
        WinSendDlgItemMsg(editor, 3055, BM_SETCHECK, MPFROMSHORT(1), 0);
        // Sends the notification a real click would cause. Without it the page would still be on
        // regular text, and the next drop would replace viewerBack in editorBackColours[0] instead
        // of filling entry 1.
        WinSendMsg(editor, WM_CONTROL, MPFROM2SHORT(3055, BN_CLICKED), (MPARAM)(ULONG_PTR)WinWindowFromID(editor, 3055));
        editorBack = DropPaletteSwatch(kSolidPaletteObject, 6, WinWindowFromID(editor, 3059), false);
    });
    ASSERT_EQ(Globals.articleColours[TREECLR_BACKGROUND], treeBack);
    ASSERT_EQ(Globals.editorBackColours[0], viewerBack);
    ASSERT_EQ(Globals.editorBackColours[1], editorBack);
    // White is ruled out because a window that was never recoloured could be white already and
    // would then pass the pel checks.
    for (ULONG c : {treeBack, viewerBack, editorBack}) ASSERT_NE(c, 0xFFFFFFu);
    // Runs the repaints that OK has caused, so that the pictures show the finished windows.
    Pump();

    TreeInfo *info = Tree(client);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->backColor, treeBack);
    // An article tree has twelve colours, unlike the eight of the control panel; the unread colour
    // is slot 0 with index 17.
    ASSERT_EQ(info->colourCount, 12);
    EXPECT_EQ(info->colours[0].index, 17);
    EXPECT_EQ(info->colours[0].rgb, unread);

    EXPECT_TRUE(MatchesReferenceWindow(groupFrame, "open_group_after"));
    EXPECT_TRUE(MatchesReferenceWindow(postFrame, "open_post_after"));
    // Shows that the new colours were not there before OK, so the equalities below are the result
    // of the change.
    EXPECT_NE(treeBefore, treeBack);
    EXPECT_NE(viewerBefore, viewerBack);
    EXPECT_NE(bodyBefore, editorBack);
    EXPECT_EQ(PelOf("open_group_after", groupFrame, w->hwndTree, tree.cx / 2, 3), treeBack);
    EXPECT_EQ(PelOf("open_group_after", groupFrame, w->hwndViewer, viewer.cx / 2, 3), viewerBack);
    EXPECT_EQ(PelOf("open_post_after", postFrame, pw->body, body.cx / 2, 3), editorBack);
}

}  // namespace
