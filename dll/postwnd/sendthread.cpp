/* The Send of a post window: ends the pending send of the queued post the window edits again,
 * then builds and queues every message on a thread of its own and tells the window when it is
 * done. Nothing waits for the thread at shutdown. */
#include "postwnd/postsend.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "dynalloc/mutex.h"
#include "log/log.h"
#include "mime/msgdate.h"
#include "msgbox/msgbox.h"
#include "postwnd/sendhooks.h"

#define SEND_THREAD_STACK 128000

struct SendCell {
    PostWindowData *post;
};

static void PostSendThread(void *arg)
{
    SendCell *cell = static_cast<SendCell *>(arg);
    PostWindowData *post = cell->post;
    free(cell);
    /* The post source talks to the window's controls from this thread; the window system's
     * cross-thread sends make that safe. */
    BuildAndQueuePost(post);
}

static void EndQueuedVersion(PostWindowData *post)
{
    PostWindowData *w = post;
    if (w->queueSlot < 0)
        return;
    CHAR subject[256];
    if (!QueryPostQueueSlot(w->queueSlot, subject, sizeof subject))
        return;
    if (strcmp(subject, w->initialSubject) != 0)
        return;
    struct _ProcessManagerState *state = QueryProcessManagerState();
    struct _ConnectionSlot *slot = nullptr;
    struct _TaskRecord *task = FindPostTask(state, w->queueSlot, &slot);
    if (task)
        KillTask(state, task, slot);
}

TID SendPost(PostWindowData *post)
{
    EndQueuedVersion(post);
    SendCell *cell = static_cast<SendCell *>(malloc(sizeof(SendCell)));
    if (!cell)
        return (TID)-1;
    cell->post = post;
    TID tid = StartThread(SEND_THREAD_STACK, PostSendThread, cell);
    if (tid == (TID)-1) {
        free(cell);
        LogOut(LOG_ERROR, "[POSTWND] The send thread could not be started");
    }
    return tid;
}

void BuildAndQueuePost(PostWindowData *post)
{
    PostWindowData *w = post;
    FormatSendDate(w->dateText, sizeof w->dateText, time(nullptr));
    int ok = 1;
    /* Mail first, then news; a pass an earlier Send of this window queued is not queued again. */
    for (int isMail = 1; isMail >= 0; isMail--) {
        ULONG pass = isMail ? POSTPASS_MAIL : POSTPASS_NEWS;
        if ((w->passesQueued & pass) || PostListCount(post, isMail ? POSTLIST_RECIPIENTS : POSTLIST_NEWSGROUPS) <= 0)
            continue;
        int done = w->attachments.count > 0 ? BuildAttachmentMessages(post, isMail) : BuildPlainMessage(post, isMail);
        if (done)
            w->passesQueued |= pass;
        ok = done && ok;
    }
    if (ok) {
        w->passesQueued = 0; /* all went out: the window closes */
    } else {
        ShowErrorBox("Not every message could be written and queued; the post window stays open, and "
                     "Send queues only what is missing. See QUILLET.LOG for the details.");
    }
    DisplayOut("sending WM_SHUDOWN %08X", (unsigned)(uintptr_t)post);
    PostSendFinished(post, ok);
}
