/* The progress texts of the control panel's status line and of each group window's: what the
 * network does for the tasks, read from the slots, queues and work areas without a lock (a text
 * may mix values of two moments). */
#include "pcsmgr/pcsmgrint.h"

#include <cstdio>
#include <cstring>

#include <pm/win.h>
#include <pm/codepage.h>

#include "artwnd/artreq.h"
#include "artwnd/wndhooks.h"
#include "dblock/storehooks.h"
#include "pcsmgr/pcsmgrhooks.h"

namespace {

// Takes the first slot in array order that is still connecting and turns its state into a text. On
// false, out is left untouched, so both callers go on to look for a task's text.
bool ConnectionText(char *out, size_t size)
{
    for (auto &slot : PcsState.slots) {
        // Both bits have to be set: a slot in use whose connection is already established is
        // passed over, and so is one that carries only the connecting bit.
        if ((FlagBits(&slot.flags) & (CONN_IN_USE | CONN_CONNECTING)) != (CONN_IN_USE | CONN_CONNECTING))
            continue;
        switch (SlotState(&slot)) {
        case CSTATE_LOOKUP:
            snprintf(out, size, "Connecting to server... (Looking up address)");
            break;
        case CSTATE_CONNECT:
            snprintf(out, size, "Connecting to server... (Issuing connect)");
            break;
        case CSTATE_GREETING:
            snprintf(out, size, "Connecting to server... (Waiting for reply)");
            break;
        default:
            snprintf(out, size, "Connecting to server...");
        }
        return true;
    }
    return false;
}

/* 32 characters of up to four bytes, "..." and the NUL. */
constexpr size_t ARTICLE_NAME_SIZE = 32 * 4 + 4;

/* An article's name in the texts: its item text without "Decoding article " or "Retrieving
 * article ", cut to 32 characters and "...". */
void ArticleName(const ArticleRequest *r, LONG item, char *out, size_t size)
{
    // Stays empty when the request has no parts or the item is out of range; the texts then show
    // empty quotation marks.
    const char *text = "";
    if (r->parts && item >= 0 && item < r->partCount) {
        const char *d = r->parts[item].description;
        // The prefix lengths: "Decoding article " has 17 characters, "Retrieving article " has 19.
        size_t skip = r->decode ? 17 : 19;
        // A description no longer than its prefix gives an empty name, so d + skip never starts
        // beyond the end of the text.
        text = strnlen(d, REQUEST_DESCRIPTION_SIZE) > skip ? d + skip : "";
    }
    /* 32 whole characters of the process code page */
    const size_t n = strnlen(text, REQUEST_DESCRIPTION_SIZE);
    size_t cut = 0;
    int characters = 0;
    // cut counts bytes and characters counts characters: 40 ASCII letters end the loop with both
    // at 32, while 32 three-byte characters end it with cut at 96.
    for (; cut < n && characters < 32; ++characters) {
        const ULONG step = WinQueryCharSize(0, text + cut, (ULONG)(n - cut));
        // A step of 0 counts as one byte, so the loop moves on at every pass and ends.
        cut += step ? step : 1;
    }
    if (characters == 32) /* not inside a cluster (a letter's marks, an emoji sequence) */
        snprintf(out, size, "%.*s...", (int)WinClusterBoundary(0, text, (ULONG)cut), text);
    else
        snprintf(out, size, "%s", text);
}

/* A work area's counters at one moment (the connection's thread goes on changing them). */
struct Counts {
    LONG received, requested, totalReceived, item;
};
// Reads each counter once, so that a percentage and the numbers printed beside it come from the
// same values. The four reads are separate, so they may still lie a moment apart.
Counts CountsOf(const TaskWork *w)
{
    return {Counter(&w->received), Counter(&w->requested), Counter(&w->totalReceived), Counter(&w->item)};
}

// Keeps the work area's item inside the parts array: with 3 parts, item 3 gives 2 and item -1
// gives 0. The callers check first that partCount is above 0, since the result is used as an
// index.
LONG CurrentItem(const ArticleRequest *r, const Counts &w)
{
    LONG i = w.item;
    if (i > r->partCount - 1)
        i = r->partCount - 1;
    return i < 0 ? 0 : i;
}

// Shared by the two header commands, which differ in the lead text and in the state that stands
// for their GROUP command. The two XRef texts do not use the lead text. A state without a branch
// here writes nothing, and the text stays empty as TaskProgressText left it.
void HeaderText(char *out, size_t size, const char *what, LONG groupState, const ConnectionSlot *slot,
                const Counts &w)
{
    LONG state = SlotState(slot);
    if (state == groupState)
        snprintf(out, size, "%s (Sending GROUP command)", what);
    else if (state == CSTATE_OVERVIEW) {
        // While requested is -1 there is no total to work out a percentage from. Otherwise the
        // bracket shows the header being fetched, one more than those received: received 49 of 200
        // prints [50/200], while the percentage is taken from 49.
        if (w.requested == -1)
            snprintf(out, size, "%s (Waiting for data)", what);
        else
            snprintf(out, size, "%s (%d%% [%d/%d] headers retrieved)", what, (int)PercentOf(w.received, w.requested),
                     (int)w.received + 1, (int)w.requested);
    } else if (state == CSTATE_XREF) {
        if (w.requested == -1)
            snprintf(out, size, "Retrieving XRef information (Waiting for data)");
        else
            snprintf(out, size, "Retrieving XRef information (%d%% [%d/%d] retrieved)",
                     (int)PercentOf(w.received, w.requested), (int)w.received + 1, (int)w.requested);
    } else if (state == CSTATE_XHDR)
        snprintf(out, size, "Retrieving XRef information (Sending XHDR command)");
}

}  // namespace

/* The text of one task (queued when slot is null). */
void TaskProgressText(const TaskRecord *t, const ConnectionSlot *slot, char *out, size_t size)
{
    // Cleared first, because several paths below write nothing; the caller then gets an empty text
    // and not what the buffer held before.
    if (size)
        out[0] = 0;
    const char *subject = TaskSubject(t);
    // A waiting task is described from its command and parameter alone; its work area is not read
    // on this path.
    if (!slot) {
        switch (t->command) {
        case CMD_GROUP_LIST:
            snprintf(out, size, "Retrieving all groups (Queued)");
            break;
        case CMD_NEW_GROUPS:
            snprintf(out, size, "Retrieving new groups (Queued)");
            break;
        case CMD_MAIL:
            snprintf(out, size, "Posting article \"%s\" via SMTP (Queued)", subject);
            break;
        case CMD_POST:
            snprintf(out, size, "Posting article \"%s\" (Queued)", subject);
            break;
        case CMD_CANCEL:
            snprintf(out, size, "Cancelling post \"%s\" (Queued)", subject);
            break;
        case CMD_ALL_HEADERS:
            snprintf(out, size, "Retrieving all article headers (Queued)");
            break;
        case CMD_NEW_HEADERS:
            snprintf(out, size, "Retrieving new article headers (Queued)");
            break;
        case CMD_CATCH_UP:
            snprintf(out, size, "Catching up (Queued)");
            break;
        case CMD_RETRIEVE: {
            auto *r = static_cast<const ArticleRequest *>(t->param);
            if (!r)
                break;
            char name[ARTICLE_NAME_SIZE];
            // A waiting request goes by the name of its first article, while the line count is
            // that of the whole request. ArticleName copes with a request that has no parts.
            ArticleName(r, 0, name, sizeof name);
            if (r->decode)
                snprintf(out, size, "Decoding article \"%s\" (Queued) ... (0%% [0/%lu] total)", name,
                         (unsigned long)r->totalLines);
            else
                snprintf(out, size, "Retrieving article \"%s\" (Queued) ... (0%% [0/%lu])", name,
                         (unsigned long)r->totalLines);
            break;
        }
        default:
            break;
        }
        return;
    }
    // A task in a slot but without a work area has no counters to show, so the text stays empty.
    if (!t->work)
        return;
    /* A post's and a mail's work area is their progress record, not a TaskWork. */
    const bool taskWork = t->command != CMD_POST && t->command != CMD_MAIL;
    // Posts and mails get zeroed counts here; their cases below read their own records instead.
    const Counts w = taskWork ? CountsOf(static_cast<const TaskWork *>(t->work)) : Counts{};
    switch (t->command) {
    case CMD_GROUP_LIST:
    case CMD_NEW_GROUPS: {
        const char *what = t->command == CMD_GROUP_LIST ? "Retrieving all groups" : "Retrieving new groups";
        // Only these two states have a text; in another state the result is empty.
        if (SlotState(slot) == CSTATE_IDLE)
            snprintf(out, size, "%s (Sending LIST command)", what);
        else if (SlotState(slot) == CSTATE_LIST)
            snprintf(out, size, "%s (%d groups received)", what, (int)w.received);
        break;
    }
    case CMD_MAIL: {
        const auto *mail = static_cast<const MailProgress *>(t->work);
        const LONG bytes = Counter(&mail->size), sent = Counter(&mail->sent);
        // The size is tested before the sent count: -1 as size means the RCPT or MAIL stage, and a
        // known size with -1 as sent means the wait for the acknowledgement. Otherwise both are
        // shown in whole kilobytes, rounded down: 5120 of 20480 bytes prints [5K/20K].
        if (bytes == -1) {
            if (SlotState(slot) == CSTATE_RCPT)
                snprintf(out, size, "Posting article \"%s\" via SMTP (Sending RCPT command)", subject);
            else if (SlotState(slot) == CSTATE_MAIL)
                snprintf(out, size, "Posting article \"%s\" via SMTP (Sending MAIL command)", subject);
        } else if (sent == -1)
            snprintf(out, size, "Posting article \"%s\" via SMTP (Waiting for acknowledgement...)", subject);
        else
            snprintf(out, size, "Posting article \"%s\" via SMTP ([%d%% [%dK/%dK])", subject,
                     (int)PercentOf(sent, bytes), (int)(sent / 1024), (int)(bytes / 1024));
        break;
    }
    case CMD_POST: {
        const auto *post = static_cast<const PostProgress *>(t->work);
        const LONG bytes = Counter(&post->size), sent = Counter(&post->sent);
        // The same two -1 marks as for a mail, but the slot's state is not consulted: an unknown
        // size alone stands for the POST command.
        if (bytes == -1)
            snprintf(out, size, "Posting article \"%s\" (Sending POST command)", subject);
        else if (sent == -1)
            snprintf(out, size, "Posting article \"%s\" (Waiting for acknowledgement...)", subject);
        else
            snprintf(out, size, "Posting article \"%s\" ([%d%% [%dK/%dK])", subject, (int)PercentOf(sent, bytes),
                     (int)(sent / 1024), (int)(bytes / 1024));
        break;
    }
    case CMD_CANCEL:
        snprintf(out, size, "Cancelling post \"%s\" (Waiting for server...)", subject);
        break;
    case CMD_ALL_HEADERS:
        HeaderText(out, size, "Retrieving all article headers", CSTATE_GROUP_ALL, slot, w);
        break;
    case CMD_NEW_HEADERS:
        HeaderText(out, size, "Retrieving new article headers", CSTATE_GROUP_NEW, slot, w);
        break;
    case CMD_CATCH_UP:
        if (SlotState(slot) == CSTATE_GROUP_NEW)
            snprintf(out, size, "Catching up (Sending GROUP command)");
        break;
    case CMD_RETRIEVE: {
        auto *r = static_cast<const ArticleRequest *>(t->param);
        // Needed before CurrentItem, whose result indexes parts without a further check.
        if (!r || !r->parts || r->partCount <= 0)
            break;
        LONG i = CurrentItem(r, w);
        char name[ARTICLE_NAME_SIZE];
        ArticleName(r, i, name, sizeof name);
        // The lines of the current article only; totalLines covers the whole request. With
        // received 50 of 100 lines and totalReceived 150 of 300, a decoding text shows [50/100]
        // and then [150/300].
        LONG lines = (LONG)r->parts[i].lines;
        if (r->decode)
            snprintf(out, size, "Decoding article \"%s\"... %d%% [%d/%d] lines decoded (%d%% [%d/%d] total)", name,
                     (int)PercentOf(w.received, lines), (int)w.received, (int)lines,
                     (int)PercentOf(w.totalReceived, (LONG)r->totalLines), (int)w.totalReceived,
                     (int)r->totalLines);
        else
            snprintf(out, size, "Retrieving article \"%s\"... %d%% [%d/%d]", name, (int)PercentOf(w.received, lines),
                     (int)w.received, (int)lines);
        break;
    }
    default:
        break;
    }
}

// Yields a single text: a connection being opened comes first, then the first command of the list
// that has a task. With neither, or without a task pool, the text is empty.
extern "C" void BuildMainTaskStatus(char *out, size_t size)
{
    if (size)
        out[0] = 0;
    if (!PcsState.pool)
        return;
    // The task found is read under the task manager's lock: a connection may end it (and free
    // its request) at any moment.
    PcsLock lock;
    if (ConnectionText(out, size))
        return;
    // The order is the priority: a waiting post is shown ahead of a header retrieval that is
    // already running. CMD_CANCEL appears only in the group window's list.
    static const LONG order[] = {CMD_GROUP_LIST, CMD_NEW_GROUPS, CMD_MAIL,     CMD_POST,
                                 CMD_ALL_HEADERS, CMD_NEW_HEADERS, CMD_CATCH_UP, CMD_RETRIEVE};
    for (LONG command : order) {
        ConnectionSlot *slot = nullptr;
        // The null key and -1 put no limit on group or article. If slot is still null afterwards,
        // TaskProgressText gives the queued text. The first task found ends the search, even when
        // its text turns out empty.
        if (TaskRecord *t = FindTaskFor(&PcsState, command, nullptr, -1, &slot, nullptr)) {
            TaskProgressText(t, slot, out, size);
            return;
        }
    }
}

// The article shown in the window comes first, ahead of a connection being opened; only when it is
// neither waiting nor being fetched do the connection and then the group's other tasks get their
// turn.
extern "C" void BuildGroupTaskStatus(const char *key, LONG server, LONG current, char *out, size_t size)
{
    if (size)
        out[0] = 0;
    if (!PcsState.pool || !key)
        return;
    PcsLock lock; // as above: the task is read while no connection can end it
    // QueryArticleQueueState asks for the mutex again, which is harmless because PcsLock takes it
    // only when the thread does not hold it yet.
    if (current != -1 && QueryArticleQueueState(key, server, (ULONG)current)) {
        ConnectionSlot *slot = nullptr;
        LONG item = 0;
        TaskRecord *t = FindTaskFor(&PcsState, CMD_RETRIEVE, key, current, &slot, &item);
        auto *r = t ? static_cast<const ArticleRequest *>(t->param) : nullptr;
        // The queue state and this search are separate lookups, so the second may find nothing.
        // The text then stays empty; the connection text is not tried.
        if (!r)
            return;
        // No slot means the request still waits, so the zeros are written out literally and no
        // counter is read.
        if (!slot) {
            if (r->decode)
                snprintf(out, size, "Decoding is queued... (0%% [0/%lu] total)", (unsigned long)r->totalLines);
            else
                snprintf(out, size, "Retrieving is queued... (0%% [0/%lu])", (unsigned long)r->totalLines);
            return;
        }
        if (!t->work || !r->parts || r->partCount <= 0)
            return;
        const Counts w = CountsOf(static_cast<const TaskWork *>(t->work));
        LONG i = CurrentItem(r, w);
        LONG lines = (LONG)r->parts[i].lines;
        if (r->decode)
            snprintf(out, size, "Decoding article... %d%% [%d/%d] lines decoded (%d%% [%d/%d] total)",
                     (int)PercentOf(w.received, lines), (int)w.received, (int)lines,
                     (int)PercentOf(w.totalReceived, (LONG)r->totalLines), (int)w.totalReceived,
                     (int)r->totalLines);
        else
            snprintf(out, size, "Retrieving article... (%d%% [%d/%d])", (int)PercentOf(w.received, lines),
                     (int)w.received, (int)lines);
        return;
    }
    if (ConnectionText(out, size))
        return;
    // The commands that concern one group, in order of priority. The two group list commands are
    // left out, as they belong to the server and not to a group.
    static const LONG order[] = {CMD_MAIL,        CMD_POST,     CMD_CANCEL,  CMD_ALL_HEADERS,
                                 CMD_NEW_HEADERS, CMD_CATCH_UP, CMD_RETRIEVE};
    for (LONG command : order) {
        ConnectionSlot *slot = nullptr;
        if (TaskRecord *t = FindTaskFor(&PcsState, command, key, -1, &slot, nullptr)) {
            TaskProgressText(t, slot, out, size);
            return;
        }
    }
}

extern "C" void UpdateMainTaskStatus(void)
{
    if (ControlPanelStatusBusy())
        return;
    char text[512];
    // The mutex taken while building is released before the call returns, so this function does
    // not itself hold it while the control panel is updated.
    BuildMainTaskStatus(text, sizeof text);
    SetControlPanelStatus(text);
}

extern "C" void UpdateGroupTaskStatus(HWND window, LONG number)
{
    char key[256];
    LONG server = 0, current = -1;
    if (!QueryGroupWindowTaskInfo(window, key, sizeof key, &server, &current))
        return;
    // -1 refreshes the window whatever it shows; another number refreshes it only when that
    // article is its current one.
    if (number != -1 && number != current)
        return;
    char text[512];
    BuildGroupTaskStatus(key, server, current, text, sizeof text);
    SetArticleStatusText(window, text);
}

extern "C" void RefreshTaskStatus(void)
{
    HWND frames[255];
    // At most 255 windows are refreshed in one pass.
    ULONG n = QueryArticleWindowFrames(frames, 255);
    // The query returns frames, but the group's data and the status text belong to the client
    // window, hence the step from frame to FID_CLIENT.
    for (ULONG i = 0; i < n; ++i)
        UpdateGroupTaskStatus(WinWindowFromID(frames[i], FID_CLIENT), -1);
    UpdateMainTaskStatus();
}
