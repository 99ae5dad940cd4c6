// Opening links: the configured program gets the URL as one argument of its own, without a
// shell, and only web, news and mail links are ever handed over.
#include <gtest/gtest.h>
#include <pm/kernel.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <pm/win.h>

#include "browser/browser.h"
#include "hdl/hdl.h"
#include "msgbox/msgbox.h"
#include "profile/settings.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace {

std::vector<std::string> g_boxes;

class Browser : public ::testing::Test {
  protected:
    void SetUp() override {
        g_boxes.clear();
        SetBoxHook([](PCSZ text, PCSZ, ULONG) -> ULONG {
            g_boxes.push_back(text);
            return MBID_OK;
        });
        // A fake browser that writes each argument on a line of its own, then adds its arguments
        // to a log of every start.
        std::string out = (dir.path() / "args.out").string(), log = (dir.path() / "starts.log").string();
        std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out + ".tmp\"\nmv \"" +
                             out + ".tmp\" \"" + out + "\"\nprintf '%s\\n' \"$*\" >> \"" + log + "\"\n";
        WriteFileBytes(dir.path() / "fakebrowser", script);
        chmod((dir.path() / "fakebrowser").c_str(), 0755);
        std::memset(&Globals, 0, sizeof Globals);
        std::snprintf(Globals.browserPath, sizeof Globals.browserPath, "%s", (dir.path() / "fakebrowser").c_str());
        std::strcpy(Globals.browserParams, "%U");
    }
    void TearDown() override { SetBoxHook(nullptr); }

    std::vector<std::string> ArgumentsReceived() {
        auto out = dir.path() / "args.out";
        EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(out); })) << "the browser was not started";
        std::vector<std::string> lines;
        std::string text = ReadFileBytes(out), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }
    // Every start of the browser since the last look. A launch is decided before LaunchBrowser
    // returns, so one more launch that is waited for comes after any launch made before it:
    // the log then shows everything started until now, the marker last.
    std::vector<std::string> StartsUntilNow() {
        const std::string marker = "http://marker.example/";
        std::strcpy(Globals.browserParams, "%U");
        EXPECT_EQ(LaunchBrowser(marker.c_str()), 1u);
        auto log = dir.path() / "starts.log";
        EXPECT_TRUE(WaitUntil([&] {
            std::string text = ReadFileBytes(log);
            return text.size() >= marker.size() + 1 && text.compare(text.size() - marker.size() - 1, std::string::npos, marker + "\n") == 0;
        })) << "the marker launch did not arrive";
        std::vector<std::string> starts;
        std::string text = ReadFileBytes(log), line;
        for (char c : text) {
            if (c != '\n') {
                line += c;
            } else if (line != marker) {
                starts.push_back(line);
                line.clear();
            } else {
                line.clear();
            }
        }
        std::filesystem::remove(log);
        std::filesystem::remove(dir.path() / "args.out");
        return starts;
    }
    ScopedTempDir dir;
};

TEST_F(Browser, UrlIsOneArgumentEvenWithBlanksAndShellCharacters) {
    const char *url = "http://example.org/a b;touch x$(id)`id`";
    EXPECT_EQ(OpenUrl(url), 1u);
    EXPECT_EQ(ArgumentsReceived(), std::vector<std::string>{url});
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(Browser, TemplateWordsStayAndOnlyPercentUIsReplaced) {
    std::strcpy(Globals.browserParams, "-k %U %x --tab=%u");
    EXPECT_EQ(LaunchBrowser("news:comp.os.misc"), 1u);
    EXPECT_EQ(ArgumentsReceived(), (std::vector<std::string>{"-k", "news:comp.os.misc", "%x", "--tab=news:comp.os.misc"}));
}

TEST_F(Browser, BackslashesAfterTheFirstCharacterBecomeSlashes) {
    EXPECT_EQ(LaunchBrowser("http:\\\\example.org\\dir\\page"), 1u);
    EXPECT_EQ(ArgumentsReceived(), std::vector<std::string>{"http://example.org/dir/page"});
}

TEST_F(Browser, OnlyWebNewsAndMailLinksAreHandedOver) {
    for (const char *url : {"javascript:alert(1)", "file:///etc/passwd", "http://example.org/\nsecond", "",
                            "-remote http://x", "http://example.org/\x1b[31m"}) {
        g_boxes.clear();
        EXPECT_EQ(LaunchBrowser(url), 0u) << url;
        EXPECT_EQ(OpenUrl(url), 1u);
        EXPECT_EQ(g_boxes.size(), 2u) << url;
    }
    std::string tooLong = "http://example.org/" + std::string(600, 'a');
    EXPECT_EQ(LaunchBrowser(tooLong.c_str()), 0u);
    for (const char *url : {"HTTPS://example.org/", "mailto:me@example.org", "nntp://h/g", "ftp://h/f"})
        EXPECT_TRUE(IsOpenableUrl(url)) << url;
    EXPECT_TRUE(StartsUntilNow().empty());
}

// With no program named, a link goes to the desktop's opener (xdg-open, found on PATH), the URL
// one argument of its own.
TEST_F(Browser, WithoutAProgramNamedTheDesktopOpenerGetsTheUrl) {
    std::filesystem::copy_file(dir.path() / "fakebrowser", dir.path() / "xdg-open");
    Globals.browserPath[0] = 0;
    // The launch thread hands the environment to the program it starts, and it cannot be joined:
    // the test's directory is put in front of PATH and stays there (it goes with the test).
    const char *path = std::getenv("PATH");
    setenv("PATH", (dir.path().string() + (path ? std::string(":") + path : std::string())).c_str(), 1);
    EXPECT_EQ(LaunchBrowser("https://example.org/a b"), 1u);
    EXPECT_EQ(ArgumentsReceived(), std::vector<std::string>{"https://example.org/a b"});
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(Browser, MissingProgramIsReportedByItsNameAndNothingStarts) {
    std::strcpy(Globals.browserPath, "/nonexistent/browser");
    EXPECT_EQ(LaunchBrowser("http://example.org/"), 0u);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], "The web browser \"/nonexistent/browser\" was not found.   Please check the Web Browser page of "
                          "the settings.");
    // Without a program named, the desktop's opener is started; where it is missing the box says
    // so and names the setting.
    g_boxes.clear();
    Globals.browserPath[0] = 0;
    const char *path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    setenv("PATH", dir.path().c_str(), 1);
    EXPECT_EQ(LaunchBrowser("http://example.org/"), 0u);
    setenv("PATH", saved.c_str(), 1);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], "The web browser \"xdg-open\" was not found.   No browser is named in the settings, so the "
                          "desktop's default browser is used through xdg-open.   Please check the Web Browser page of "
                          "the settings.");
    for (const std::string &box : g_boxes) EXPECT_EQ(box.find("Netscape"), std::string::npos);
    std::snprintf(Globals.browserPath, sizeof Globals.browserPath, "%s", (dir.path() / "fakebrowser").c_str());
    EXPECT_TRUE(StartsUntilNow().empty());
}

} // namespace

namespace {

std::vector<std::string> g_dde;

MRESULT FakeBrowserProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_DDE_INITIATE: {
        PDDEINIT init = (PDDEINIT)mp2;
        if (init->pszAppName && std::strcmp(init->pszAppName, "NETSCAPE") == 0) {
            g_dde.push_back(std::string("topic ") + init->pszTopic);
            WinDdeRespond((HWND)(uintptr_t)mp1, hwnd, init->pszAppName, init->pszTopic, nullptr);
        }
        return 0;
    }
    case WM_DDE_REQUEST: {
        PDDESTRUCT block = (PDDESTRUCT)mp2;
        g_dde.push_back(std::string("request ") + DDES_PSZITEMNAME(block));
        DosFreeMem(block);
        return 0;
    }
    case WM_DDE_TERMINATE:
        g_dde.push_back("terminate");
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT FakePanelClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_DDE_INITIATEACK) {
        hdlSetDdeWindow((HWND)(uintptr_t)mp1);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(Browser, RunningBrowserGetsTheUrlByDdeAndComesToTheFront) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "FakeBrowser", FakeBrowserProc, 0, 0);
    WinRegisterClass(hab, "FakePanelClient", FakePanelClientProc, 0, 0);
    HWND browser = WinCreateWindow(HWND_OBJECT, "FakeBrowser", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    HWND client = WinCreateWindow(HWND_OBJECT, "FakePanelClient", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 2, nullptr, nullptr);
    hdlSetClient(client);
    g_dde.clear();

    EXPECT_EQ(OpenUrl("http://example.org/page"), 1u);
    QMSG qmsg;
    while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &qmsg);
    // Initiates are sent and answered at once; the requests are posted and arrive in order.
    EXPECT_EQ(g_dde, (std::vector<std::string>{"topic WWW_OpenURL", "topic WWW_Activate",
                                               "request http://example.org/page,,-1", "terminate", "request -1,0",
                                               "terminate"}));
    EXPECT_TRUE(StartsUntilNow().empty()); // no program was started

    // Without a browser answering, the program is started.
    WinDestroyWindow(browser);
    g_dde.clear();
    EXPECT_EQ(OpenUrl("http://example.org/other"), 1u);
    EXPECT_EQ(ArgumentsReceived(), std::vector<std::string>{"http://example.org/other"});
    EXPECT_TRUE(g_dde.empty());
    WinDestroyWindow(client);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

} // namespace
