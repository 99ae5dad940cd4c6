// Articles in every charset in the group window of a UTF-8 process: bodies declared in UTF-8,
// ISO-8859-1 (8bit and quoted-printable), windows-1252 and KOI8-R shown as their characters,
// undeclared bytes that are no UTF-8 in a single-byte charset, the charset menu re-reading the
// shown article, and reference pictures of the tree and the viewer.
#include "groupwindow.h"

#include <map>

#include <pm/kernel.h>

#include "mime/charset.h"
#include "artwnd/artdecode.h"
#include "gnotebook/gnotebook.h"
#include "notebook/notebook.h"
#include "notebook/pagekit.h"
#include "postwnd/postsend.h"
#include "postwnd/postwin.h"
#include "support/pictures.h"

using namespace gw;

namespace {

// The undeclared article's KOI8-R bytes "\xf0\xd2\xc9\xd7\xc5\xd4 ok" as windows-1252 reads them.
const char kUndeclaredShown[] = "ðÒÉ×ÅÔ ok";

class Charsets : public GroupWindowTest {
  protected:
    void SetUp() override
    {
        GroupWindowTest::SetUp();
        DosSetProcessCp(1208);
        Globals.codePage = 0;
        Globals.viewCharset = 0;
    }
    static std::string Article(const char *subject, const char *type, const char *encoding, const std::string &body)
    {
        std::string a = std::string("From: Ann <ann@example.com>\nSubject: ") + subject + "\nMIME-Version: 1.0\n";
        if (type)
            a += std::string("Content-Type: ") + type + "\n";
        if (encoding)
            a += std::string("Content-Transfer-Encoding: ") + encoding + "\n";
        return a + "\n" + body;
    }
    // The charset group's window showing its undeclared article (KOI8-R bytes, which are no UTF-8,
    // read in windows-1252 with neither viewing default nor code page set); null when it does not.
    HWND ShowingTheUndeclaredArticle()
    {
        MakeCharsetGroup();
        HWND client = Open(key_, 7);
        if (client)
            Show(client, 7);
        return client && ViewerShows(client, kUndeclaredShown) ? client : NULLHANDLE;
    }
    void MakeCharsetGroup()
    {
        MakeGroup(key_,
                  {
                      {1, "Grüße aus Köln", "a", "", HF_READ | HF_BODY, "Jürgen Müller <jm@example.org>", 3},
                      {2, "Καλημέρα κόσμε", "b", "", HF_READ | HF_BODY, "Νίκος <n@example.gr>", 3},
                      {3, "Привет, мир", "c", "", HF_READ | HF_BODY, "Иван <ivan@example.ru>", 3},
                      {4, "Kanji", "d", "", HF_READ | HF_BODY, "Yamada <y@example.jp>", 3},
                      {5, "Latin-1 quoted-printable", "e", "", HF_READ | HF_BODY, "Ann <ann@example.com>", 3},
                      {6, "Windows-1252", "f", "", HF_READ | HF_BODY, "Ann <ann@example.com>", 3},
                      {7, "Undeclared", "g", "", HF_READ | HF_BODY, "Ann <ann@example.com>", 3},
                  },
                  {{1, Article("=?utf-8?q?Gr=C3=BC=C3=9Fe?= aus =?utf-8?q?K=C3=B6ln?=", "text/plain; charset=utf-8",
                               "8bit", "Grüße aus Köln, naïve café – 5 €\n")},
                   {2, Article("=?iso-8859-7?b?yuHr5+zd8eE=?=", "text/plain; charset=iso-8859-7", "8bit",
                               "\xca\xe1\xeb\xe7\xec\xdd\xf1\xe1 \xea\xfc\xf3\xec\xe5\n")},
                   {3, Article("Privet", "text/plain; charset=koi8-r", "8bit", "\xf0\xd2\xc9\xd7\xc5\xd4, \xcd\xc9\xd2\n")},
                   {4, Article("Kanji", "text/plain; charset=\"UTF-8\"", "quoted-printable",
                               "=E6=BC=A2=E5=AD=97=E3=81=AE=E3=83=86=E3=82=B9=E3=83=88 =F0=9F=98=80\n")},
                   {5, Article("Latin-1", "text/plain; charset=iso-8859-1", "quoted-printable",
                               "Gr=FC=DFe aus K=F6ln\n")},
                   {6, Article("Windows", "text/plain; charset=windows-1252", "8bit", "caf\xe9 \x96 5 \x80\n")},
                   {7, Article("Undeclared", nullptr, nullptr, "\xf0\xd2\xc9\xd7\xc5\xd4 ok\n")}});
    }
};

TEST_F(Charsets, EveryDeclaredCharsetIsShownAsItsCharacters)
{
    MakeCharsetGroup();
    HWND client = Open(key_, 7);
    ASSERT_NE(client, NULLHANDLE);
    const struct {
        ULONG number;
        const char *shown;
    } cases[] = {
        {1, "Grüße aus Köln, naïve café – 5 €"},
        {2, "Καλημέρα κόσμε"},
        {3, "Привет, мир"},
        {4, "漢字のテスト 😀"},
        {5, "Grüße aus Köln"},
        {6, "café – 5 €"},
        {7, kUndeclaredShown}, // undeclared and no UTF-8: windows-1252
    };
    for (const auto &c : cases) {
        Show(client, c.number);
        EXPECT_TRUE(ViewerShows(client, c.shown)) << c.number << ": " << ViewerText(client);
    }
}

TEST_F(Charsets, HeaderLinesShowDecodedWhenShown)
{
    MakeCharsetGroup();
    HWND client = Open(key_, 7);
    ASSERT_NE(client, NULLHANDLE);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(22006), nullptr); // Show headers
    Show(client, 2);
    EXPECT_TRUE(ViewerShows(client, "Subject: Καλημέρα")) << ViewerText(client);
}

TEST_F(Charsets, TheCharsetMenuReadsTheShownArticleAgainInTheChosenCharset)
{
    MakeCharsetGroup();
    HWND client = Open(key_, 7);
    ASSERT_NE(client, NULLHANDLE);
    Show(client, 7);
    ASSERT_TRUE(ViewerShows(client, " ok"));
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18517), nullptr); // KOI-8R
    EXPECT_TRUE(ViewerShows(client, "Привет ok")) << ViewerText(client);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18590), nullptr); // Windows-1251
    EXPECT_TRUE(ViewerShows(client, "рТЙЧЕФ ok")) << ViewerText(client);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18599), nullptr); // ISO-8859-10
    EXPECT_TRUE(ViewerShows(client, "ðŌÉŨÅÔ ok")) << ViewerText(client);
    EXPECT_TRUE(CtlMenuQueryItemChecked(Rec(client)->hwndViewerMenu, 18599));
    EXPECT_FALSE(CtlMenuQueryItemChecked(Rec(client)->hwndViewerMenu, 18590));
    EXPECT_EQ(Rec(client)->charsetOverride, CHARSET_ISO_8859_10);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18516), nullptr); // Default
    EXPECT_TRUE(ViewerShows(client, kUndeclaredShown)) << ViewerText(client);
    EXPECT_FALSE(CtlMenuQueryItemChecked(Rec(client)->hwndViewerMenu, 18599));
}

TEST_F(Charsets, TheViewingDefaultReadsUndeclaredText)
{
    Globals.viewCharset = 11; // KOI8-R
    MakeCharsetGroup();
    HWND client = Open(key_, 7);
    ASSERT_NE(client, NULLHANDLE);
    Show(client, 7);
    EXPECT_TRUE(ViewerShows(client, "Привет ok")) << ViewerText(client);
    Show(client, 1); // a declared charset stands
    EXPECT_TRUE(ViewerShows(client, "naïve café – 5 €")) << ViewerText(client);
}

// A viewing default chosen in the settings notebook reads the article the window shows again at
// once; the notebook closing without a change leaves it as it is.
TEST_F(Charsets, AViewingDefaultChosenInTheSettingsReadsTheShownArticleAtOnce)
{
    HWND client = ShowingTheUndeclaredArticle();
    ASSERT_NE(client, NULLHANDLE);
    auto choose = [](HWND dlg, PVOID p) {
        for (const SettingsPageRow &row : ProgramPageTable)
            if (row.dialog == 38)
                SelectListItemByHandle(WinWindowFromID(row.page, 103), *(const UCHAR *)p);
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), nullptr);
    };
    UCHAR koi8r = CHARSET_KOI8_R;
    WinScriptDialog(DLG_SETTINGSNOTEBOOK, nullptr, 0, nullptr, choose, &koi8r, 1);
    ASSERT_EQ(OpenSettingsNotebook(HWND_DESKTOP), 1u);
    EXPECT_EQ(Globals.viewCharset, CHARSET_KOI8_R);
    EXPECT_TRUE(ViewerShows(client, "Привет ok")) << ViewerText(client);
    UCHAR iso885910 = CHARSET_ISO_8859_10;
    WinScriptDialog(DLG_SETTINGSNOTEBOOK, nullptr, 0, nullptr, choose, &iso885910, 1);
    ASSERT_EQ(OpenSettingsNotebook(HWND_DESKTOP), 1u);
    EXPECT_TRUE(ViewerShows(client, "ðŌÉŨÅÔ ok")) << ViewerText(client);
}

// The group's own viewing default, chosen in its settings notebook, reads the article its window
// shows again as soon as the group holds it.
TEST_F(Charsets, AGroupsOwnViewingDefaultReadsTheShownArticleAtOnce)
{
    HWND client = ShowingTheUndeclaredArticle();
    ASSERT_NE(client, NULLHANDLE);
    WinScriptDialog(DLG_GROUPNOTEBOOK, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID) {
                        for (const SettingsPageRow &row : GroupPageTable)
                            if (row.dialog == 39) {
                                SetCheck(row.page, 113, 0); // not the program's defaults
                                SelectListItemByHandle(WinWindowFromID(row.page, 103), CHARSET_KOI8_R);
                            }
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), nullptr);
                    },
                    nullptr, 1);
    ASSERT_NE(OpenGroupWindowSettings(client), 0u);
    EXPECT_EQ(Rec(client)->settings.viewCharset, CHARSET_KOI8_R);
    EXPECT_TRUE(ViewerShows(client, "Привет ok")) << ViewerText(client);
}

// A followup quotes the article in the characters shown, under an attribution read the same way.
TEST_F(Charsets, AFollowupQuotesTheArticleAsShown)
{
    InitPostWindow(hab_);
    std::snprintf(Globals.replyIntro, sizeof Globals.replyIntro, "%s", "%c wrote:");
    std::snprintf(Globals.quotePrefix, sizeof Globals.quotePrefix, "%s", "> ");
    Globals.appendSignature = 0;
    Globals.editorEnabled = 0;
    MakeCharsetGroup();
    for (const auto &[number, quoted] :
         {std::pair<LONG, std::string>{3, "Ann <ann@example.com> wrote:\n\n> Привет, мир\n"},
          std::pair<LONG, std::string>{2, "Ann <ann@example.com> wrote:\n\n> Καλημέρα κόσμε\n"},
          std::pair<LONG, std::string>{6, "Ann <ann@example.com> wrote:\n\n> café – 5 €\n"},
          std::pair<LONG, std::string>{7, std::string("Ann <ann@example.com> wrote:\n\n> ") + kUndeclaredShown + "\n"}}) {
        GroupHeaderData *d = LockPumping(key_);
        ASSERT_NE(d, nullptr);
        PostWindowParams p;
        std::memset(&p, 0, sizeof p);
        p.quoteArticle = number;
        std::snprintf(p.groupKey, sizeof p.groupKey, "%s", key_.c_str());
        char title[] = "Reply";
        HWND post = CreatePostWindow(&p, title, key_.c_str());
        UnlockHeaderData(d, __LINE__, __FILE__);
        PostWindowData *w = QueryPostWindowData(post);
        ASSERT_NE(w, nullptr);
        std::string body;
        CHAR buf[4096];
        for (ULONG off = 0, n; (n = ReadPostBody(w, off, buf, sizeof buf)) > 0; off += n)
            body.append(buf, n);
        WinDestroyWindow(WinQueryWindow(post, QW_PARENT));
        EXPECT_EQ(body.substr(0, quoted.size()), quoted) << number;
    }
}

TEST_F(Charsets, TreeAndViewerPictures)
{
    MakeCharsetGroup();
    // What each article's body begins with: the opening's "No article has been selected" is a text
    // of its own, so the wait is for the article's.
    const std::map<ULONG, std::string> bodies = {
        {1, "Grüße aus Köln, naïve café"}, {2, "Καλημέρα κόσμε"}, {3, "Привет, мир"}, {4, "漢字のテスト"}};
    for (const auto &[n, body] : bodies) {
        HWND client = Open(key_, 7);
        ASSERT_NE(client, NULLHANDLE);
        WinSetWindowPos(Rec(client)->hwndFrame, HWND_TOP, 20, 20, 760, 520, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        Pump();
        Show(client, n);
        ASSERT_TRUE(ViewerShows(client, body)) << n << ": " << ViewerText(client);
        PumpUntil([] { return RunningArticleThreads() == 0; });
        Pump();
        EXPECT_TRUE(MatchesReferenceWindow(Rec(client)->hwndFrame, "group_window_charset_" + std::to_string(n)));
        CloseAll();
    }
}

// Emoji in a subject (an encoded word) and in the body are drawn in their colours from the emoji
// face, in the tree and in the viewer.
TEST_F(Charsets, EmojiInTheSubjectAndTheBodyArePicturedInTheTreeAndTheViewer)
{
    MakeGroup(key_,
              {
                  {1, "Party \xF0\x9F\x8E\x89 tonight \xF0\x9F\x91\x8D", "a", "", HF_READ | HF_BODY,
                   "Ann <ann@example.com>", 2},
                  {2, "Plain text", "b", "", HF_READ | HF_BODY, "Bob <bob@example.com>", 1},
              },
              {{1, Article("=?utf-8?q?Party_=F0=9F=8E=89_tonight_=F0=9F=91=8D?=", "text/plain; charset=utf-8",
                           "8bit",
                           "Cake \xF0\x9F\x8E\x82 and balloons \xF0\x9F\x8E\x88 at eight \xF0\x9F\x95\x97\n"
                           "Bring a smile \xF0\x9F\x98\x80 and your dog \xF0\x9F\x90\xB6\n")},
               {2, Article("Plain text", "text/plain; charset=us-ascii", "7bit", "Nothing to see.\n")}});
    HWND client = Open(key_, 2);
    ASSERT_NE(client, NULLHANDLE);
    WinSetWindowPos(Rec(client)->hwndFrame, HWND_TOP, 20, 20, 760, 420, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    Pump();
    Show(client, 1);
    ASSERT_TRUE(PumpUntil([&] { return BodyThreadSettled(client) && ViewerText(client).size() > 3; }));
    EXPECT_TRUE(ViewerShows(client, "Cake \xF0\x9F\x8E\x82 and balloons")) << ViewerText(client);
    PumpUntil([] { return RunningArticleThreads() == 0; });
    Pump();
    EXPECT_TRUE(MatchesReferenceWindow(Rec(client)->hwndFrame, "group_window_emoji"));
}

} // namespace
