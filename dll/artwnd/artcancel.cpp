/* Cancelling one's own posts from a group window: the cancel task (16007) carries the subject,
 * From and Message-ID of the article and the newsgroup the cancel goes to. In a news server's
 * group only an article whose From is the user's own identity is cancelled; in "Sent Messages"
 * and the user's own groups the stored copy of the sent article gives the values. */
#include "artwnd/artwnd.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "artwnd/artcmds.h"
#include "dblock/groupindex.h"
#include "dblock/headers.h"
#include "dblock/storebytes.h"
#include "dblock/storehooks.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"

namespace {

/* The parameter block of the cancel task: four texts of 255 bytes. */
const size_t kCancelField = 255;
const size_t kCancelRecord = 4 * kCancelField;

/* A text into its field, cut to the field's width less its terminating zero. */
void PutField(BYTE *record, int index, const char *text)
{
    CopyText((char *)record + index * kCancelField, kCancelField, text);
}

std::string Field(const char *f, size_t n)
{
    return std::string(f, strnlen(f, n));
}

} // namespace

extern "C" {

ULONG CancelPost(GroupHeaderData *data, HWND hwnd, TreeItem *row)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    ArticleHeader *h = data && w && row ? FindHeaderByNumber(data, (ULONG)row->user1) : nullptr;
    if (!h)
        return 1;
    const bool global = data->info.userUseDefaults != 0;
    const std::string email = Field(global ? Globals.emailAddress : data->info.email, 255);
    const std::string real = Field(global ? Globals.realName : data->info.realName, 255);
    const std::string noSpam = Field(global ? Globals.noSpamAddress : data->info.noSpamAddress, 255);
    std::string first, second;
    if (email.empty()) {
        first = second = real;
    } else {
        first = real.empty() ? email : email + " (" + real + ")";
        /* Without a no-spam address there is no second identity. */
        second = noSpam.empty() ? "" : (real.empty() ? noSpam : noSpam + " (" + real + ")");
    }

    BYTE record[kCancelRecord];
    std::memset(record, 0, sizeof record);
    const char *name = w->key[0] ? w->key + 1 : w->key;
    if (std::strcmp(name, "Sent Messages") == 0 || IsUserGroup(w->key)) {
        GroupHeaderData *locked = nullptr;
        if (LockHeaderData(&locked, 1, w->key, nullptr, __LINE__, __FILE__) != 1) {
            ShowOwnedBox(hwnd,
                         "The header data for this group is locked.  Please wait a few moments and try the "
                         "operation again.",
                         "Header data locked", MB_OK | MB_ERROR);
            return 0;
        }
        /* The header again, now that the group is held. */
        h = FindHeaderByNumber(locked, (ULONG)row->user1);
        if (!h) {
            UnlockHeaderData(locked, __LINE__, __FILE__);
            return 1;
        }
        CHAR from[256] = "", groups[256] = "", id[256] = "";
        GetBodyHeaderLine(locked, (LONG)h->number, "From: ", from, sizeof from);
        GetBodyHeaderLine(locked, (LONG)h->number, "Newsgroups: ", groups, sizeof groups);
        GetBodyHeaderLine(locked, (LONG)h->number, "Message-ID: ", id, sizeof id);
        if (char *comma = std::strchr(groups, ','))
            *comma = 0;
        const char *error = !from[0]     ? "This message does not contain a body"
                            : !groups[0] ? "This message does not contain a body or is not a USENET post"
                            : !id[0]     ? "This message does not contain a body or a Message-ID header"
                                         : nullptr;
        if (error) {
            ShowOwnedBox(hwnd, error, "Error cancelling post", MB_OK | MB_ERROR);
            UnlockHeaderData(locked, __LINE__, __FILE__);
            return 0;
        }
        PutField(record, 0, HeaderSubject(h));
        PutField(record, 1, from);
        PutField(record, 2, id);
        PutField(record, 3, groups);
        UnlockHeaderData(locked, __LINE__, __FILE__);
    } else {
        const char *composer = HeaderComposer(h);
        /* An empty identity is nobody's: it never makes an article one's own. */
        const bool own = (!first.empty() && first == composer) || (!second.empty() && second == composer);
        if (!own) {
            ShowOwnedBox(hwnd, "You cannot cancel posts that are not yours", "Cannot cancel posts",
                         MB_OK | MB_WARNING | MB_MOVEABLE);
            return 0;
        }
        PutField(record, 0, HeaderSubject(h));
        PutField(record, 1, composer);
        PutField(record, 2, HeaderMessageId(h));
        PutField(record, 3, name);
    }
    if (!ProcessMgrAddCommand(CMD_CANCEL, data->info.server, record, (ULONG)sizeof record, 0))
        LogOut(LOG_ERROR, "[ARTWND] The cancel of article %lu could not be queued", (unsigned long)h->number);
    RecheckGroupTaskStates();
    return 1;
}

void CancelSelectedPosts(HWND hwnd)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    TreeInfo *info = w && w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr;
    if (!info)
        return;
    GroupHeaderData *data = nullptr;
    LockHeaderData(&data, 0, w->key, nullptr, __LINE__, __FILE__);
    if (!data)
        return;
    if (info->context) {
        CancelPost(data, hwnd, info->context);
        return;
    }
    for (LONG i = 0; i < info->selectionCount; ++i)
        if (!CancelPost(data, hwnd, info->selection[i]))
            break;
}

}
