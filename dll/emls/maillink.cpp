// A click on an address in the viewer: a new mail in a post window, to that address alone. The
// identity comes from the group of the group window the viewer belongs to (its own settings or
// the program's); a viewer elsewhere writes as the program's identity, from "Sent Messages".
#include "emls/mailhooks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "artwnd/artwnd.h"
#include "dblock/lockdata.h"
#include "dblock/storebytes.h"
#include "log/log.h"
#include "postwnd/posthooks.h"
#include "postwnd/postwin.h"

namespace {

constexpr size_t kAddressMax = 254;

}  // namespace

bool StartsNoCase(const char *text, const char *prefix) {
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
        if (c != *prefix) return false;
    }
    return true;
}

std::string MailLinkAddress(const char *link) {
    if (!link) return "";
    if (StartsNoCase(link, "mailto:")) link += 7;
    // The address alone: parameters ("?subject=...", "?bcc=...") are never taken over.
    std::string address(link, strcspn(link, "?"));
    if (address.empty() || address.size() > kAddressMax) return "";
    size_t at = address.find('@');
    if (at == 0 || at == std::string::npos || at + 1 == address.size() || address.find('@', at + 1) != std::string::npos)
        return "";
    // A plain address: nothing that could end a header line, quote, group or prefix ("Cc:") it.
    for (unsigned char c : address)
        if (c <= ' ' || c >= 0x7f || std::strchr("\"'<>(),;:\\[]`", c)) return "";
    return address;
}

extern "C" ULONG OpenMailLinkPost(HWND groupClient, const char *link, const char *title) {
    const std::string address = MailLinkAddress(link);
    if (address.empty()) {
        // Not its text: the link is outside input.
        LogOut(LOG_WARNING, "[EMLS] A mail link of %zu characters is not a plain address; no post is opened",
               link ? std::strlen(link) : (size_t)0);
        return 0;
    }
    char key[GROUP_KEY_SIZE];
    if (const ArticleWndData *w = ArticleWndRecord(groupClient))
        std::snprintf(key, sizeof key, "%s", w->key);
    else
        std::snprintf(key, sizeof key, "%c%s", (char)255, "Sent Messages");
    GroupHeaderData *data = nullptr;
    LockHeaderData(&data, 0, key, nullptr, __LINE__, __FILE__);  // found, not locked
    auto *p = static_cast<PostWindowParams *>(std::calloc(1, sizeof(PostWindowParams)));
    if (!p) return 0;
    p->recipients = static_cast<CHAR(*)[POST_LIST_ITEM]>(std::calloc(1, POST_LIST_ITEM));
    if (!p->recipients) {
        std::free(p);
        return 0;
    }
    std::snprintf(p->recipients[0], POST_LIST_ITEM, "%s", address.c_str());
    p->recipientCount = 1;
    CopyText(p->groupKey, sizeof p->groupKey, key);
    p->quoteArticle = -1;
    FillPostIdentity(p, data);
    // The window's title names the address the mail goes to, whatever else the link held.
    char text[300];
    if (title && address == link)
        std::snprintf(text, sizeof text, "%s", title);
    else
        std::snprintf(text, sizeof text, "Post to %s\n", address.c_str());
    HWND client = CreatePostWindow(p, text, key);
    std::free(p);
    return client ? 1 : 0;
}
