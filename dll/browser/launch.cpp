// Opening a URL in the user's web browser. No browser here answers the browser DDE topic, so a
// URL goes to the configured program (the desktop's opener, xdg-open, when none is set), started
// without a shell with the URL as one argument. Only web, news and mail URLs are handed over.
#include <pm/kernel.h>
#include <sys/stat.h>
#include <unistd.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "profile/settings.h"

namespace {

// The program that LaunchBrowser found usable, handed to its launch thread with the URL.
struct Launch {
    std::string program;
    std::string url;
};

bool IsExecutableFile(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program's path, looked up on PATH when it names no directory; empty when unusable.
std::string ResolveProgram(const char *program) {
    if (std::strchr(program, '/')) return IsExecutableFile(program) ? program : "";
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start);
        candidate = (candidate.empty() ? "." : candidate) + "/" + program;
        if (IsExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}

// The parameter template split at blanks; %U (or %u) in a word becomes the URL, so the URL
// stays one argument whatever it holds. Other % sequences are kept as they are.
std::vector<std::string> BuildArguments(const char *templ, const std::string &url, std::string &display) {
    std::vector<std::string> args;
    std::string word;
    bool inWord = false;
    for (const char *p = templ;; ++p) {
        if (*p == 0 || *p == ' ' || *p == '\t') {
            if (inWord) args.push_back(word);
            word.clear();
            inWord = false;
            if (*p == 0) break;
            continue;
        }
        inWord = true;
        if (p[0] == '%' && (p[1] == 'U' || p[1] == 'u')) {
            word += url;
            ++p;
        } else {
            word += *p;
        }
    }
    display.clear();
    for (const std::string &a : args) display += (display.empty() ? "" : " ") + a;
    return args;
}

// The box shown when the browser cannot be used: what went wrong with which program, and where
// to name another one.
std::string BrowserError(const char *what, const char *program) {
    std::string text = std::string("The web browser \"") + program + "\" " + what + ".";
    if (!Globals.browserPath[0])
        text += "   No browser is named in the settings, so the desktop's default browser is used through " +
                std::string(DEFAULT_BROWSER) + ".";
    return text + "   Please check the Web Browser page of the settings.";
}

void BrowserLaunchThread(void *arg) {
    Launch *launch = (Launch *)arg;
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 500);
    std::string display;
    std::vector<std::string> args = BuildArguments(Globals.browserParams, launch->url, display);
    LogOut(LOG_INFO, "[BROWSER] Starting the web browser %s with: %s", launch->program.c_str(), display.c_str());
    std::vector<const char *> argv;
    argv.push_back(launch->program.c_str());
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    RESULTCODES result{};
    APIRET rc = DosExecProgram(EXEC_ASYNC, argv.data(), &result);
    if (rc != NO_ERROR) {
        ShowDesktopBox(BrowserError("could not be started", launch->program.c_str()).c_str(), "Quillet/2 Error",
                       MB_OK | MB_ERROR | MB_MOVEABLE);
        LogOut(LOG_ERROR, "[BROWSER] The web browser %s could not be started (rc %lu)", launch->program.c_str(),
               (unsigned long)rc);
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    if (rc == NO_ERROR) {
        RESULTCODES ended{};
        DosWaitChildProcess((PID)result.codeTerminate, &ended); // reap the browser when it ends
    }
    delete launch;
}

} // namespace

extern "C" BOOL IsOpenableUrl(const char *url) {
    if (!url) return FALSE;
    size_t len = std::strlen(url);
    if (len == 0 || len > MAX_URL_LENGTH) return FALSE;
    for (const unsigned char *p = (const unsigned char *)url; *p; ++p)
        if (*p < 0x20 || *p == 0x7f) return FALSE;
    static const char *const schemes[] = {"http:", "https:", "ftp:", "news:", "nntp:", "mailto:"};
    for (const char *scheme : schemes)
        if (strncasecmp(url, scheme, std::strlen(scheme)) == 0) return TRUE;
    return FALSE;
}

extern "C" ULONG LaunchBrowser(const char *url) {
    if (!IsOpenableUrl(url)) {
        LogOut(LOG_WARNING, "[BROWSER] A link that is not a web, news or mail address was not opened");
        ShowDesktopBox("Quillet/2 opens only http, https, ftp, news, nntp and mailto links.", "Quillet/2 Error",
                       MB_OK | MB_ERROR | MB_MOVEABLE);
        return 0;
    }
    const char *configured = Globals.browserPath[0] ? Globals.browserPath : DEFAULT_BROWSER;
    std::string program = ResolveProgram(configured);
    if (program.empty()) {
        ShowDesktopBox(BrowserError("was not found", configured).c_str(), "Quillet/2 Error",
                       MB_OK | MB_ERROR | MB_MOVEABLE);
        return 0;
    }
    Launch *launch = new Launch{program, url};
    for (size_t i = 1; i < launch->url.size(); ++i)
        if (launch->url[i] == '\\') launch->url[i] = '/';
    TID tid = 0;
    if (DosCreateThread(&tid, BrowserLaunchThread, launch, CREATE_READY, 32000) != NO_ERROR) {
        delete launch;
        return 0;
    }
    return 1;
}

// Asks the browser that answers DDE on the topic for the item, from the control panel's client
// window; false when no browser answered. The partner's acknowledgement stores it in the DDE cell
// before WinDdeInitiate returns.
static bool RequestFromBrowser(PCSZ topic, const char *item) {
    hdlSetDdeWindow(NULLHANDLE);
    HWND client = hdlQueryClient();
    if (!client || !WinDdeInitiate(client, "NETSCAPE", topic, nullptr)) return false;
    HWND partner = hdlQueryDdeWindow();
    if (!partner) return false;
    PDDESTRUCT block = PmDdeAllocBlock(item, nullptr, 0, DDEFMT_TEXT, 1);
    if (!block) return true;
    // The post hands the block over (or frees it when it fails).
    if (WinDdePostMsg(partner, client, WM_DDE_REQUEST, block, 0))
        WinDdePostMsg(partner, client, WM_DDE_TERMINATE, nullptr, 0);
    return true;
}

extern "C" ULONG OpenUrl(const char *url) {
    // Only the links we open at all are offered to a browser, by DDE or as a program.
    if (!IsOpenableUrl(url)) {
        LaunchBrowser(url);
        return 1;
    }
    std::string item = std::string(url) + ",,-1";
    if (!RequestFromBrowser("WWW_OpenURL", item.c_str())) {
        LaunchBrowser(url);
        return 1;
    }
    ActivateBrowser();
    return 1;
}

extern "C" void ActivateBrowser(void) { RequestFromBrowser("WWW_Activate", "-1,0"); }
