/* A post window stand-in for the send tests (fields, lists, subject, body text, status and the
 * end notice), and a record of what reached the post queue. */
#ifndef QUILLET_TESTS_FAKEPOST_H
#define QUILLET_TESTS_FAKEPOST_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <string.h>
#include <time.h>

#include "postwnd/postsource.h"

class FakePost : public PostSource {
public:
    PostWindowFields fields;
    std::vector<std::string> newsgroups, recipients;
    std::string subject, body;
    std::vector<std::string> statuses;
    int finished = -1;
    std::mutex lock;
    std::condition_variable done;

    FakePost()
    {
        memset(&fields, 0, sizeof fields);
        fields.queueSlot = -1;
        InitAttachmentOptions(&fields.attachments);
    }
    ~FakePost() override { free(fields.attachments.paths); }

    PostWindowFields *Fields() override { return &fields; }
    LONG ListCount(ULONG id) override { return (LONG)List(id).size(); }
    void ListItem(ULONG id, LONG index, CHAR *out, ULONG size) override
    {
        snprintf(out, size, "%s", List(id)[(size_t)index].c_str());
    }
    void QuerySubject(CHAR *out, ULONG size) override { snprintf(out, size, "%s", subject.c_str()); }
    ULONG ReadBody(ULONG offset, CHAR *buf, ULONG size) override
    {
        if (offset >= body.size())
            return 0;
        ULONG n = (ULONG)std::min<size_t>(size, body.size() - offset);
        memcpy(buf, body.data() + offset, n);
        return n;
    }
    void SetStatus(const char *text) override
    {
        std::lock_guard<std::mutex> g(lock);
        statuses.push_back(text);
    }
    void SendFinished(int allQueued) override
    {
        std::lock_guard<std::mutex> g(lock);
        finished = allQueued;
        done.notify_all();
    }
    bool WaitFinished()
    {
        std::unique_lock<std::mutex> g(lock);
        return done.wait_for(g, std::chrono::seconds(20), [&] { return finished >= 0; });
    }

private:
    std::vector<std::string> &List(ULONG id) { return id == POSTLIST_NEWSGROUPS ? newsgroups : recipients; }
};

/* One entry of the post queue as the send left it. */
struct QueuedPost {
    LONG slot;
    std::string file, subject, sender, attachment;
    struct tm date;
    LONG lines, kind;
    std::vector<std::string> list;
    std::string groupKey;
};
/* The entries in use, in slot order. */
std::vector<QueuedPost> QueuedPosts();

#endif
