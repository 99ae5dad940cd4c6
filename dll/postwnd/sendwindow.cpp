/* What the send thread reads of a post window while it builds the messages: the two lists, the
 * subject field, the body editor's text and the status panel, all through the window's own
 * controls; and the notice to the window that the send has ended. */
#include "postwnd/postsend.h"

#include <string.h>

#include "controls/statpanel.h"
#include "log/log.h"

LONG PostListCount(PostWindowData *post, ULONG listId)
{
    return ListBoxItemCount(WinWindowFromID(post->client, listId));
}

void PostListItem(PostWindowData *post, ULONG listId, LONG index, CHAR *out, ULONG size)
{
    if (!size)
        return;
    out[0] = 0;
    WinSendMsg(WinWindowFromID(post->client, listId), LM_QUERYITEMTEXT, MPFROM2SHORT(index, size), MPFROMP(out));
    out[size - 1] = 0;
}

void PostQuerySubject(PostWindowData *post, CHAR *out, ULONG size)
{
    if (!size)
        return;
    out[0] = 0;
    WinQueryWindowText(post->subjectEntry, (LONG)size, out);
}

ULONG ReadPostBody(void *record, ULONG offset, CHAR *buf, ULONG size)
{
    PostWindowData *post = static_cast<PostWindowData *>(record);
    ULONG length = LONGFROMMR(WinSendMsg(post->body, MLM_QUERYTEXTLENGTH, 0, 0));
    if (offset >= length || !size)
        return 0;
    if (size > 32767u)
        size = 32767u;
    IPT at = (IPT)offset;
    ULONG count = size;
    WinSendMsg(post->body, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), 0);
    WinSendMsg(post->body, MLM_SETIMPORTEXPORT, MPFROMP(buf), MPFROMLONG(size));
    return LONGFROMMR(WinSendMsg(post->body, MLM_EXPORT, MPFROMP(&at), MPFROMP(&count)));
}

void PostSetStatus(PostWindowData *post, const char *text)
{
    SetPanelText(post->status, text);
}

void PostSendFinished(PostWindowData *post, int allQueued)
{
    if (allQueued) {
        WinPostMsg(post->client, WM_SHUDOWN, 0, 0);
        return;
    }
    SetPanelText(post->status, "");
    post->queuing = 0;
}
