// A click on a news link in the viewer: the article with that Message-ID, when a group window
// holds it, is selected and shown there; otherwise the user is told that it is not stored.
#include "emls/newslink.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "artwnd/artwnd.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "emls/mailhooks.h"
#include "log/log.h"
#include "msgbox/msgbox.h"

namespace {

// The stored Message-ID is cut to its first characters when it was long: then a stored id that
// begins the wanted one counts too.
constexpr size_t kStoredIdCut = 48;

bool SameMessageId(const char *stored, const std::string &wanted) {
    if (!stored || !stored[0]) return false;
    size_t n = std::strlen(stored);
    if (n >= kStoredIdCut && n < wanted.size()) return wanted.compare(0, n, stored) == 0;
    return wanted == stored;
}

// The number of the article with the Message-ID in the window's group; 0 when it holds none.
ULONG FindArticleNumber(ArticleWndData *w, const std::string &id) {
    GroupHeaderData *data = nullptr;
    HMTX busy = NULLHANDLE;
    if (LockHeaderData(&data, 1, w->key, &busy, __LINE__, __FILE__) != 1 &&
        !(busy && LockedWait(w->key, "Open Article", busy) && data))
        return 0;
    ULONG number = 0;
    for (ULONG i = 0; i < data->info.headerCount && !number; ++i)
        if (data->headers[i] && SameMessageId(HeaderMessageId(data->headers[i]), id)) number = data->headers[i]->number;
    UnlockHeaderData(data, __LINE__, __FILE__);
    return number;
}

bool ShowInWindow(ArticleWndData *w, const std::string &id) {
    if (!w || !w->hwndTree) return false;
    ULONG number = FindArticleNumber(w, id);
    if (!number) return false;
    TreeItem *row = FindRowByWalk(w->hwndTree, number);
    if (!row) return false;  // stored but not shown (filtered out)
    SelectArticleNode(w->hwndTree, row);
    ShowSelectedArticle(w->hwndClient);
    if (w->hwndFrame) WinSetActiveWindow(HWND_DESKTOP, w->hwndFrame);
    return true;
}

}  // namespace

std::string NewsLinkMessageId(const char *link) {
    if (!link || !StartsNoCase(link, "news:")) return "";
    std::string id = link + 5;
    if (id.empty()) return "";
    if (id[0] != '<') id = "<" + id + ">";
    if (id.size() < 5 || id.back() != '>' || id.size() > 250) return "";
    size_t at = id.find('@');
    if (at == std::string::npos || at == 1 || at + 2 >= id.size()) return "";
    for (unsigned char c : id)
        if (c <= ' ' || c >= 0x7f) return "";
    return id;
}

extern "C" BOOL IsNewsArticleLink(const char *link) { return NewsLinkMessageId(link).empty() ? FALSE : TRUE; }

extern "C" ULONG OpenNewsLinkArticle(HWND groupClient, const char *link) {
    const std::string id = NewsLinkMessageId(link);
    if (id.empty()) return 0;
    ArticleWndData *own = ArticleWndRecord(groupClient);
    if (ShowInWindow(own, id)) return 1;
    for (ULONG i = 0; i < ARTICLE_WINDOW_SLOTS; ++i) {
        ArticleWndData *w = ArticleWndSlot(i);
        if (w && w != own && ShowInWindow(w, id)) return 1;
    }
    LogOut(LOG_INFO, "[EMLS] The article %s of a news link is not stored in an open group", id.c_str());
    char text[400];
    std::snprintf(text, sizeof text, "The article %s is not stored in any open group.", id.c_str());
    ShowOwnedBox(groupClient ? groupClient : HWND_DESKTOP, text, "Article not found", MB_OK | MB_INFORMATION | MB_MOVEABLE);
    return 0;
}
