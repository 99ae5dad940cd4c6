/* Filing a sent message: when the server has accepted a queued post or mail, its file becomes an
 * article of the sent-posts group ("Sent Messages" or a user group), the file is deleted and the
 * queue entry freed. Lock order: the post-queue mutex, then the target group. */
#include "postq/postqueue.h"
#include "dblock/bodies.h"
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "dblock/storebytes.h"
#include "dblock/storefiles.h"
#include "dblock/storehooks.h"
#include "dblock/purge.h"
#include "dynalloc/mutex.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "profile/storedirs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>

/* The header block of a message file: at most this many bytes before its empty line. */
static const long kMaxHeaderBlock = 256 * 1024;

/* What a message file holds: a whole header block (or why not), whether it is a message of
 * several parts that ends with its closing boundary, and the lines of its text. */
struct MessageFile {
    const char *damage = nullptr; /* the header block is not whole */
    bool multipart = false;
    bool closed = false; /* a message of several parts: its closing boundary is there */
    long textLines = 0;  /* line ends after the header block, and a last line without its end */
};

static bool ReadMessageFile(const char *path, MessageFile *m)
{
    FILE *fp = std::fopen(path, "rb");
    if (!fp)
        return false;
    std::string line, contentType;
    bool ended = false, inContentType = false;
    int fields = 0;
    const char *why = nullptr;
    for (long read = 0; !why && !ended;) {
        line.clear();
        int c;
        bool any = false;
        while ((c = std::fgetc(fp)) != EOF && ++read <= kMaxHeaderBlock) {
            any = true;
            if (c == '\n')
                break;
            line += (char)c;
        }
        if (read > kMaxHeaderBlock) {
            why = "its header never ends";
        } else if (!any || c == EOF) {
            why = fields ? "it is cut short inside its header" : "it holds no header";
        } else {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty()) {
                ended = true;
                break;
            }
            for (unsigned char b : line)
                if ((b < 32 && b != '\t') || b == 127)
                    why = "its header holds bytes no header line has";
            if (line[0] == ' ' || line[0] == '\t') {
                if (!fields)
                    why = "it does not begin with a header line";
                else if (inContentType)
                    contentType += line;
                continue;
            }
            size_t colon = line.find(':');
            if (colon == 0 || colon == std::string::npos)
                why = "a line of its header is no header field";
            for (size_t i = 0; !why && i < colon; i++)
                if ((unsigned char)line[i] <= 32 || (unsigned char)line[i] >= 127)
                    why = "a line of its header is no header field";
            fields++;
            inContentType = !why && strncasecmp(line.c_str(), "Content-Type:", 13) == 0;
            if (inContentType)
                contentType = line.substr(13);
        }
    }
    if (!why && !fields)
        why = "it holds no header";
    m->damage = why;
    if (!why) {
        char buffer[65536], last = '\n';
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, fp)) > 0; last = buffer[got - 1])
            m->textLines += std::count(buffer, buffer + got, '\n');
        m->textLines += last != '\n'; /* a last line without its end is a line too */
    }
    /* A message of several parts ends with its closing boundary. */
    if (!why && strcasestr(contentType.c_str(), "multipart/")) {
        m->multipart = true;
        const char *b = strcasestr(contentType.c_str(), "boundary=");
        std::string boundary;
        if (b) {
            b += 9;
            bool quoted = *b == '"';
            for (b += quoted; *b && (quoted ? *b != '"' : (*b != ';' && *b != ' ' && *b != '\t')); b++)
                boundary += *b;
        }
        std::string closing = "--" + boundary + "--";
        std::string tail(closing.size() + 256, '\0');
        long end = std::fseek(fp, 0, SEEK_END) == 0 ? std::ftell(fp) : -1;
        long from = end > (long)tail.size() ? end - (long)tail.size() : 0;
        size_t got = end >= 0 && std::fseek(fp, from, SEEK_SET) == 0 ? std::fread(&tail[0], 1, tail.size(), fp) : 0;
        tail.resize(got);
        m->closed = !boundary.empty() && tail.find(closing) != std::string::npos;
    }
    std::fclose(fp);
    return true;
}

/* lines: the line count the post queue keeps for the file (one for the header block and one per
 * line of the text, as CountQueuedMessageLines gives it), 0 when not known. */
static int CheckMessageFile(const char *path, LONG lines, char *problem, size_t size)
{
    MessageFile m;
    const char *why = nullptr;
    if (!ReadMessageFile(path, &m))
        why = "it cannot be read";
    else if (m.damage)
        why = m.damage;
    else if (m.multipart && m.closed)
        why = nullptr; /* whole to its last part */
    else if (lines > 0 && m.textLines < (long)lines - 1)
        why = "its text is cut short"; /* a line that was counted is gone */
    else if (m.multipart && lines <= 0)
        why = "its last part is cut short";
    /* (A part of a split attachment before its last has no closing boundary: its line count
     * tells whether it is whole.) */
    if (why && size)
        CopyText(problem, size, why);
    return why ? 0 : 1;
}

extern "C" int CheckQueuedMessage(const char *path, char *problem, size_t size)
{
    return CheckMessageFile(path, 0, problem, size);
}

extern "C" int CheckQueuedMessageLines(const char *path, LONG lines, char *problem, size_t size)
{
    return CheckMessageFile(path, lines, problem, size);
}

extern "C" LONG CountQueuedMessageLines(const char *path)
{
    MessageFile m;
    if (!ReadMessageFile(path, &m) || m.damage)
        return 0;
    return (LONG)(1 + std::min(m.textLines, 0x7FFFFFFEL));
}

extern "C" int RefuseDamagedQueuedMessage(const char *file, const char *subject, LONG slot, const char *tag)
{
    char path[STORE_PATH_MAX], problem[128];
    if (!IsStoreFileName(file, POST_FILE_EXT) ||
        !StoreJoinPath(path, sizeof path, StoreDirectory(Globals.postQueueDir), file))
        return 0; /* reported once the server asks for it */
    FILE *probe = std::fopen(path, "rb");
    if (!probe)
        return 0;
    std::fclose(probe);
    LONG lines = 0;
    if (const PostQueueEntry *e = QueryPostQueueEntry(slot); e && e->inUse && std::strcmp(e->file, file) == 0)
        lines = e->lines;
    if (CheckQueuedMessageLines(path, lines, problem, sizeof problem))
        return 0;
    LogOut(LOG_ERROR, "%s The queued message file %s is damaged (%s); it is not sent.", tag, path, problem);
    ShowErrorBox("The queued message \"%s\" is damaged: %s.\nIt was not sent. Its file %s stays in the post queue.",
                 subject, problem, path);
    return 1;
}

extern "C" int FindHeaderValue(const char *path, const char *prefix, char *out, size_t size)
{
    FILE *fp = std::fopen(path, "rb");
    if (!fp)
        return 0;
    size_t plen = std::strlen(prefix);
    char line[4097];
    int found = 0;
    for (;;) {
        int c, n = 0, any = 0;
        while ((c = std::fgetc(fp)) != EOF) {
            any = 1;
            if (c == '\n')
                break;
            if (c != '\r' && n < 4096)
                line[n++] = (char)c;
        }
        line[n] = 0;
        if (!any || n == 0)
            break; /* end of file, or the empty line that ends the header block */
        if ((size_t)n >= plen && strncasecmp(line, prefix, plen) == 0) {
            if (size)
                CopyText(out, size, line + plen);
            found = 1;
            break;
        }
    }
    std::fclose(fp);
    return found;
}

static void TargetKey(const PostQueueEntry *e, char *key, size_t size)
{
    GroupInfo info;
    std::memset(&info, 0, sizeof info);
    QueryGroupInfo(e->key, &info);
    char name[GROUP_KEY_SIZE];
    if (info.postingUseDefaults == 1) {
        char text[sizeof Globals.copySentTo + 1];
        std::memcpy(text, Globals.copySentTo, sizeof Globals.copySentTo);
        text[sizeof Globals.copySentTo] = 0;
        CopyText(name, sizeof name, text);
    } else {
        CopyText(name, sizeof name, info.sentGroup);
    }
    if (std::strcmp(name, SENT_MESSAGES) != 0 && ResolveGroupKey(name, sizeof name) && IsUserGroup(name)) {
        CopyText(key, size, name);
        return;
    }
    MakeGroupKey(key, size, LOCAL_GROUP_ID, SENT_MESSAGES);
}

static ULONG NewSentNumber(GroupHeaderData *d)
{
    for (;;) {
        ULONG n = (ULONG)(std::rand() & 0x7FFF) * (ULONG)(std::rand() & 0x7FFF) + 1;
        if (!FindHeaderByNumber(d, n))
            return n;
    }
}

extern "C" void StoreSentPost(void *connection, LONG slot)
{
    PostQueueEntry *e = QueryPostQueueEntry(slot);
    HMTX queueMutex = PostQueueMutex();
    if (!e || !queueMutex)
        return;
    if (MutexRequestTimeout(queueMutex, SEM_INDEFINITE_WAIT, __FILE__, __LINE__) != NO_ERROR) {
        LogOut(LOG_ERROR, "[POSTQ] Cannot take the post queue to file sent post %d", (int)slot);
        return;
    }
    if (e->inUse != 1) {
        MutexRelease(queueMutex, __FILE__, __LINE__);
        return;
    }
    if (!IsStoreFileName(e->file, POST_FILE_EXT)) {
        /* A damaged entry: its file is neither read nor deleted, wherever the name points. */
        LogOut(LOG_ERROR, "[POSTQ] Queued post %d names the message file \"%s\", which the post queue never makes; "
                          "nothing is filed or deleted",
               (int)slot, e->file);
        e->inUse = 0;
        SavePostQueue();
        MutexRelease(queueMutex, __FILE__, __LINE__);
        return;
    }
    char path[STORE_PATH_MAX];
    StoreJoinPath(path, sizeof path, StoreDirectory(Globals.postQueueDir), e->file);
    char key[GROUP_KEY_SIZE];
    TargetKey(e, key, sizeof key);

    GroupHeaderData *d = nullptr;
    HMTX groupMutex = NULLHANDLE;
    int locked = LockHeaderData(&d, 1, key, &groupMutex, __LINE__, __FILE__);
    if (!locked && d && groupMutex) {
        SetRunningTaskStatus(connection, "Waiting for sent header data to unlock...");
        locked = MutexRequestTimeout(groupMutex, SEM_INDEFINITE_WAIT, __FILE__, __LINE__) == NO_ERROR;
    }
    int filed = 0;
    if (locked && d) {
        ArticleHeaderValues v;
        std::memset(&v, 0, sizeof v);
        v.number = NewSentNumber(d);
        v.idxOffset = (ULONG)-1;
        v.flags = HF_BODY | HF_READ;
        v.subject = e->subject;
        v.composer = e->recipients[0];
        char msgId[256];
        std::snprintf(msgId, sizeof msgId, "QL2Sent.%d", (int)v.number);
        FindHeaderValue(path, "Message-ID: ", msgId, sizeof msgId);
        v.msgIdLocal = msgId;
        v.messageId = "";
        v.parentLocal = "";
        v.xrfOffset = -1;
        v.date = e->date;
        v.lines = e->lines;
        FILE *fp = std::fopen(path, "rb");
        if (fp) {
            BodyEntryHeader body{v.number, 0, 0, 0};
            long size = StreamSize(fp);
            body.length = size > 0 ? (ULONG)size : 0;
            if (AddBody(d, fp, &body))
                v.datOffset = body.offset;
            else
                v.flags &= ~(ULONG)HF_BODY;
            std::fclose(fp);
        } else {
            v.flags &= ~(ULONG)HF_BODY;
        }
        filed = AddGroupHeader(d, &v) != nullptr;
        if (filed)
            SaveGroupHeaders(d);
        UnlockHeaderData(d, __LINE__, __FILE__);
        if (filed && FindArticleWindow(key)) {
            TID tid = StartArticleThread(0, JOB_TREE, key, nullptr);
            if (tid == 0 || tid == (TID)-1)
                LogOut(LOG_ERROR, "[POSTQ] The tree of %s could not be rebuilt: no article job was started",
                       GroupKeyName(key));
        }
    }
    if (filed)
        unlink(path);
    else
        LogOut(LOG_ERROR, "[POSTQ] Sent message %s could not be filed into %s; its file is kept", e->file,
               GroupKeyName(key));
    e->inUse = 0;
    SavePostQueue();
    MutexRelease(queueMutex, __FILE__, __LINE__);
}
