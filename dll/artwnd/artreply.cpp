/* Answering from a group window: a follow-up to the newsgroups, an e-mail reply to the author,
 * both at once, a forward by e-mail and a new post to the group. Each fills a PostWindowParams
 * from the stored article and the tree row and opens a post window, which quotes the article,
 * adds the attribution and the signature itself. Also the sender's identity (FillPostIdentity),
 * the bare address out of a From or Reply-To value, and the "Choose a reply address" dialog. */
#include "artwnd/artwnd.h"

#include <pm/dlg.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "artwnd/artcmds.h"
#include "dblock/groupindex.h"
#include "dblock/headers.h"
#include "dblock/storebytes.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "postwnd/posthooks.h"
#include "postwnd/postwin.h"
#include "profile/settings.h"
#include "treeview/treeview.h"

namespace {

/* The newsgroup and recipient lists a reply hands to the post window. */
const ULONG kListEntries = 20;

/* The text into a field of size bytes, cut to size - 1 when longer (subjects and titles are cut
 * at the field's width, as the post window keeps them). */
void Copy(CHAR *out, size_t size, const char *text)
{
    CopyText(out, size, text);
}

void Copy(CHAR *out, size_t size, const std::string &text)
{
    CopyText(out, size, text.c_str());
}

bool StartsWithRe(const char *subject)
{
    return strncasecmp(subject, "Re:", 3) == 0;
}

struct PostList {
    CHAR (*items)[POST_LIST_ITEM] = nullptr;
    ULONG count = 0;
    bool Add(const char *text)
    {
        if (!items)
            items = (CHAR(*)[POST_LIST_ITEM])std::calloc(kListEntries, POST_LIST_ITEM);
        if (!items)
            return false;
        if (count >= kListEntries) {
            LogOut(LOG_WARNING, "[ARTWND] More than %lu list entries: \"%.200s\" left out", (unsigned long)kListEntries,
                   text);
            return false;
        }
        Copy(items[count++], POST_LIST_ITEM, text);
        return true;
    }
};

TreeInfo *TreeOf(const ArticleWndData *w)
{
    return w && w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr;
}

/* The context row, else the first selected row. */
TreeItem *ChosenRow(ArticleWndData *w)
{
    TreeInfo *info = TreeOf(w);
    if (!info)
        return nullptr;
    TreeItem *row = info->context ? info->context : (info->selectionCount ? info->selection[0] : nullptr);
    return row && row->state == 1 ? row : nullptr;
}

const char *RowSubject(TreeItem *row)
{
    return row && row->data ? ((ArticleRowData *)row->data)->subject : "";
}

const char *RowComposer(TreeItem *row)
{
    return row && row->data ? ((ArticleRowData *)row->data)->composer : "";
}

const char *GroupName(const ArticleWndData *w)
{
    return w->key[0] ? w->key + 1 : w->key;
}

/* The References of a reply: the answered article's References, a blank and its Message-ID.
 * When that is longer than the field holds, the oldest entries after the first go, whole. */
void BuildReferences(CHAR *out, size_t size, const char *references, const char *messageId)
{
    std::vector<std::string> ids;
    std::string all = std::string(references) + " " + messageId;
    for (size_t p = 0; p < all.size();) {
        while (p < all.size() && std::isspace((unsigned char)all[p]))
            ++p;
        size_t e = p;
        while (e < all.size() && !std::isspace((unsigned char)all[e]))
            ++e;
        if (e > p)
            ids.push_back(all.substr(p, e - p));
        p = e;
    }
    auto join = [&] {
        std::string s;
        for (const std::string &id : ids)
            s += (s.empty() ? "" : " ") + id;
        return s;
    };
    std::string text = join();
    while (text.size() >= size && ids.size() > 2) {
        ids.erase(ids.begin() + 1);
        text = join();
    }
    if (text.size() >= size)
        text = ids.empty() ? "" : ids.back();
    Copy(out, size, text.size() < size ? text.c_str() : "");
}

struct ReplyAddresses {
    const char *from;
    const char *replyTo;
};

/* The recipient of an e-mail reply; false when the user closed the choice without one. */
bool ChooseRecipient(ArticleWndData *w, const char *from, const char *replyTo, std::string &out)
{
    if (!replyTo[0]) {
        out = from;
        return true;
    }
    if (std::strcmp(from, replyTo) == 0) {
        out = replyTo;
        return true;
    }
    ReplyAddresses a{from, replyTo};
    const ULONG r = WinDlgBox(HWND_DESKTOP, w->hwndClient, ReplyAddressDlgProc, NULLHANDLE, DLG_REPLYADDRESS, &a);
    if (r == 0)
        out = from;
    else if (r == 1)
        out = replyTo;
    else
        return false;
    return true;
}

bool LockForReply(ArticleWndData *w, GroupHeaderData **data)
{
    HMTX busy = NULLHANDLE;
    if (LockHeaderData(data, 1, w->key, &busy, __LINE__, __FILE__) == 1)
        return true;
    return busy && LockedWait(w->key, "Post Article", busy) && *data;
}

/* Opens the post window with the group held, so that the quotation it reads from the group (the
 * window's own lock of it nests in ours) cannot meet the group taken by the body display thread
 * or an article job in between. */
void OpenPost(ArticleWndData *w, PostWindowParams *p, CHAR *title)
{
    GroupHeaderData *data = nullptr;
    const bool held = p->quoteArticle != -1 && LockForReply(w, &data);
    CreatePostWindow(p, title, w->key);
    if (held)
        UnlockHeaderData(data, __LINE__, __FILE__);
}

bool QuoteByDefault(const ArticleWndData *w)
{
    GroupInfo info;
    QueryGroupInfo(w->key, &info);
    return info.postingUseDefaults ? Globals.quoteByDefault != 0 : info.quoteByDefault != 0;
}

} // namespace

extern "C" {

ULONG ExtractEmailAddress(const char *text, CHAR *out)
{
    char copy[256];
    Copy(copy, sizeof copy, text);
    auto addressChar = [](unsigned char c) { return std::isalnum(c) || std::strchr("#*-.@[]_", c) != nullptr; };
    /* A display name in quotes and a comment in parentheses name no address: they are blanked
     * out before the search ("\"Cc: x@y\" <z@w>" is z@w), and an address in angle brackets is
     * looked for there first. */
    char plain[sizeof copy];
    std::memcpy(plain, copy, sizeof plain);
    bool quoted = false;
    int depth = 0;
    for (char *c = plain; *c; ++c) {
        const char ch = *c;
        if (quoted || depth > 0) *c = ' ';
        if (quoted) {
            if (ch == '\\' && c[1]) *++c = ' ';
            else if (ch == '"') quoted = false;
        } else if (ch == '"' && depth == 0) {
            quoted = true;
            *c = ' ';
        } else if (ch == '(') {
            ++depth;
            *c = ' ';
        } else if (ch == ')' && depth > 0) {
            --depth;
        }
    }
    const char *at = nullptr;
    if (const char *lt = std::strchr(plain, '<')) {
        const char *gt = std::strchr(lt, '>');
        at = std::strchr(lt, '@');
        if (at && gt && at > gt) at = nullptr;
    }
    if (!at) at = std::strchr(plain, '@');
    if (!at) {
        std::strcpy(out, copy);
        return (ULONG)std::strlen(out) + 1;
    }
    const char *start = at;
    while (start > plain && addressChar((unsigned char)start[-1]))
        --start;
    const char *end = start;
    while (*end && addressChar((unsigned char)*end))
        ++end;
    const size_t n = (size_t)(end - start);
    std::memcpy(out, start, n);
    out[n] = 0;
    return (ULONG)n + 1;
}

void FillPostIdentity(PostWindowParams *params, GroupHeaderData *data)
{
    params->reEdit = 0;
    const bool global = !data || data->info.userUseDefaults;
    const char *email = global ? Globals.emailAddress : data->info.email;
    const char *real = global ? Globals.realName : data->info.realName;
    const char *noSpam = global ? Globals.noSpamAddress : data->info.noSpamAddress;
    const char *replyTo = global ? Globals.replyTo : data->info.replyTo;
    const char *organization = global ? Globals.organization : data->info.organization;
    const bool noSpamNotInReplyTo =
        global ? Globals.noSpamNotInReplyTo != 0 : (data->info.options & GOF_NO_NOSPAM_REPLYTO) != 0;
    /* The settings are fixed fields: never read past them. */
    auto field = [](const char *f, size_t n) { return std::string(f, strnlen(f, n)); };
    const std::string e = field(email, 255), r = field(real, 255), ns = field(noSpam, 255), rt = field(replyTo, 255);
    params->followupTo[0] = params->expires[0] = params->distribution[0] = 0;
    params->replyTo[0] = params->noSpamReplyTo[0] = params->from[0] = params->noSpamFrom[0] = 0;
    Copy(params->organization, sizeof params->organization, field(organization, 255).c_str());
    if (e.empty())
        Copy(params->from, sizeof params->from, r.c_str());
    else
        Copy(params->from, sizeof params->from, (r.empty() ? e : e + " (" + r + ")").c_str());
    if (!rt.empty())
        Copy(params->replyTo, sizeof params->replyTo, rt.c_str());
    if (ns.empty())
        return;
    if (noSpamNotInReplyTo)
        Copy(params->noSpamReplyTo, sizeof params->noSpamReplyTo, (rt.empty() ? e : rt).c_str());
    Copy(params->noSpamFrom, sizeof params->noSpamFrom, (r.empty() ? ns : ns + " (" + r + ")").c_str());
}

MRESULT ReplyAddressDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        const ReplyAddresses *a = (const ReplyAddresses *)mp2;
        if (a) {
            WinSetDlgItemText(hwnd, DID_REPLYADDR_FROM, a->from);
            WinSetDlgItemText(hwnd, DID_REPLYADDR_REPLYTO, a->replyTo);
        }
        WinSendDlgItemMsg(hwnd, DID_REPLYADDR_FROM, BM_SETCHECK, MPFROMSHORT(1), nullptr);
        CenterWindow(hwnd, WinQueryWindow(hwnd, QW_OWNER), 0);
        return (MRESULT)FALSE;
    }
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) {
            const bool from = LONGFROMMR(WinSendDlgItemMsg(hwnd, DID_REPLYADDR_FROM, BM_QUERYCHECK, nullptr, nullptr));
            WinDismissDlg(hwnd, from ? 0 : 1);
            return 0;
        }
        if (SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinDismissDlg(hwnd, DID_CANCEL);
            return 0;
        }
        return 0;
    case WM_HELP:
        DisplayHelp(10620);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void ReplyToArticle(HWND hwnd, ULONG command, ULONG followup, ULONG email)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    TreeItem *row = w ? ChosenRow(w) : nullptr;
    if (!row)
        return;
    GroupHeaderData *data = nullptr;
    if (!LockForReply(w, &data))
        return;
    ArticleHeader *h = FindHeaderByNumber(data, (ULONG)row->user1);
    if (!h) {
        UnlockHeaderData(data, __LINE__, __FILE__);
        return;
    }
    CHAR followupTo[256] = "", replyTo[256] = "", from[256] = "", line[256] = "", references[4096] = "",
         messageId[256] = "", newsgroups[256];
    Copy(newsgroups, sizeof newsgroups, GroupName(w));
    const LONG number = (LONG)h->number;
    GetBodyHeaderLine(data, number, "Followup-To: ", followupTo, sizeof followupTo);
    GetBodyHeaderLine(data, number, "Reply-To: ", line, sizeof line);
    ExtractEmailAddress(line, replyTo);
    line[0] = 0;
    GetBodyHeaderLine(data, number, "From: ", line, sizeof line);
    ExtractEmailAddress(line, from);
    GetBodyHeaderLine(data, number, "References: ", references, sizeof references);
    GetBodyHeaderLine(data, number, "Message-ID: ", messageId, sizeof messageId);
    GetBodyHeaderLine(data, number, "Newsgroups: ", newsgroups, sizeof newsgroups);

    PostWindowParams *p = (PostWindowParams *)std::calloc(1, sizeof(PostWindowParams));
    if (!p) {
        UnlockHeaderData(data, __LINE__, __FILE__);
        return;
    }
    /* A copy: the tree may be rebuilt while a dialog runs. */
    CHAR subject[256];
    Copy(subject, sizeof subject, RowSubject(row));
    if (StartsWithRe(subject))
        Copy(p->subject, 256, subject);
    else
        Copy(p->subject, 256, std::string("Re: ") + subject);
    p->forward = 0;
    p->quoteArticle = (command == 18079 || command == 18083 || command == 18085) ? number : -1;
    Copy(p->groupKey, sizeof p->groupKey, w->key);
    /* The header's composer is the whole From value; the row may show the name alone. */
    if (!from[0])
        ExtractEmailAddress(HeaderComposer(h)[0] ? HeaderComposer(h) : RowComposer(row), from);
    if (!messageId[0])
        Copy(messageId, sizeof messageId, HeaderMessageId(h));
    BuildReferences(p->references, sizeof p->references, references, messageId);
    FillPostIdentity(p, data);
    UnlockHeaderData(data, __LINE__, __FILE__);

    PostList groups, recipients;
    std::string recipient;
    if (email) {
        if (!ChooseRecipient(w, from, replyTo, recipient)) {
            std::free(p);
            return;
        }
        recipients.Add(recipient.c_str());
    }
    if (followup) {
        if (strcasecmp(followupTo, "poster") == 0) {
            if (!recipients.count) {
                if (!ChooseRecipient(w, from, replyTo, recipient)) {
                    std::free(recipients.items);
                    std::free(p);
                    return;
                }
                recipients.Add(recipient.c_str());
            }
        } else if (followupTo[0]) {
            groups.Add(followupTo);
        } else {
            const char *s = newsgroups;
            for (const char *comma = std::strchr(s, ','); comma; comma = std::strchr(s, ',')) {
                groups.Add(std::string(s, (size_t)(comma - s)).c_str());
                s = comma + 1;
            }
            if (*s)
                groups.Add(s);
        }
    }
    p->newsgroups = groups.items;
    p->newsgroupCount = groups.count;
    p->recipients = recipients.items;
    p->recipientCount = recipients.count;
    CHAR title[256];
    Copy(title, sizeof title, std::string("Followup to \"") + subject + "\"");
    OpenPost(w, p, title);
    std::free(p);
}

void ForwardArticle(HWND hwnd)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    TreeItem *row = w ? ChosenRow(w) : nullptr;
    if (!row)
        return;
    GroupHeaderData *data = nullptr;
    LockHeaderData(&data, 0, w->key, nullptr, __LINE__, __FILE__);
    PostWindowParams *p = (PostWindowParams *)std::calloc(1, sizeof(PostWindowParams));
    if (!p)
        return;
    /* A copy: the tree may be rebuilt while a dialog runs. */
    CHAR subject[256];
    Copy(subject, sizeof subject, RowSubject(row));
    if (StartsWithRe(subject)) {
        const char *rest = subject + 3;
        while (*rest == ' ')
            ++rest;
        Copy(p->subject, 256, std::string("Fwd: ") + rest);
    } else {
        Copy(p->subject, 256, std::string("Fwd: ") + subject);
    }
    p->forward = 1;
    p->quoteArticle = (LONG)row->user1;
    Copy(p->groupKey, sizeof p->groupKey, w->key);
    FillPostIdentity(p, data);
    CHAR title[256];
    Copy(title, sizeof title, std::string("Forwarded message \"") + subject + "\"");
    OpenPost(w, p, title);
    std::free(p);
}

void PostNewArticle(HWND hwnd)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    if (!w)
        return;
    const char *name = GroupName(w);
    if (IsUserGroup(w->key) || std::strcmp(name, "Sent Messages") == 0 || std::strcmp(name, "Saved Messages") == 0) {
        ShowOwnedBox(hwnd, "You cannot post messages into this group.", "Sorry", MB_OK | MB_ERROR | MB_MOVEABLE);
        return;
    }
    GroupHeaderData *data = nullptr;
    LockHeaderData(&data, 0, w->key, nullptr, __LINE__, __FILE__);
    PostWindowParams *p = (PostWindowParams *)std::calloc(1, sizeof(PostWindowParams));
    if (!p)
        return;
    PostList groups;
    groups.Add(name);
    p->newsgroups = groups.items;
    p->newsgroupCount = groups.count;
    p->quoteArticle = -1;
    Copy(p->groupKey, sizeof p->groupKey, w->key);
    FillPostIdentity(p, data);
    CHAR title[300];
    std::snprintf(title, sizeof title, "Post to %s\n", name);
    CreatePostWindow(p, title, w->key);
    std::free(p);
}

ULONG ReplyCommand(HWND hwnd, ULONG id)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    if (!w)
        return 0;
    switch (id) {
    case 18029:
    case 18031:
    case 18075: {
        /* The submenu itself: quote as the settings say. */
        const bool quote = QuoteByDefault(w);
        const ULONG base = id == 18029 ? 18079 : id == 18031 ? 18083 : 18085;
        return ReplyCommand(hwnd, quote ? base : base + 1);
    }
    case 18079:
    case 18080:
        ReplyToArticle(hwnd, id, 1, 0);
        return 1;
    case 18083:
    case 18084:
        ReplyToArticle(hwnd, id, 0, 1);
        return 1;
    case 18085:
    case 18086:
        ReplyToArticle(hwnd, id, 1, 1);
        return 1;
    case 18078:
        ForwardArticle(hwnd);
        return 1;
    case 18027:
        PostNewArticle(hwnd);
        return 1;
    }
    return 0;
}

}
