/* Turning a group name into a key through the subscription tree: the copy and sent-posts
 * targets (local groups only) and the subscription of a name on a given server. */
#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "dblock/storebytes.h"
#include "dblock/subs.h"

#include <cstring>

extern "C" ULONG ResolveGroupKey(char *buffer, size_t size)
{
    if (!buffer || size < 2)
        return 0;
    char key[GROUP_KEY_SIZE];
    if (std::strcmp(buffer, SAVED_MESSAGES) == 0 || std::strcmp(buffer, SENT_MESSAGES) == 0) {
        MakeGroupKey(key, sizeof key, LOCAL_GROUP_ID, buffer);
        CopyText(buffer, size, key);
        return 1;
    }
    SubsTree *t = &Subscriptions;
    for (LONG i = 0; t->nodes && i < t->count; i++) {
        const SubsNode *n = t->nodes[i];
        if (n->type != NODE_GROUP || std::strcmp(n->name, buffer) != 0)
            continue;
        MakeGroupKey(key, sizeof key, n->id, n->name);
        if (IsUserGroup(key)) {
            if (std::strlen(key) >= size)
                return 0; /* would not fit: leave the name */
            CopyText(buffer, size, key);
            return 1;
        }
    }
    return 0;
}

extern "C" void FindGroupKeyOnServer(char *buffer, size_t size, LONG server)
{
    if (!buffer || size < 2)
        return;
    SubsTree *t = &Subscriptions;
    char key[GROUP_KEY_SIZE];
    static thread_local GroupInfo info;
    for (LONG i = 0; t->nodes && i < t->count; i++) {
        const SubsNode *n = t->nodes[i];
        if (n->type != NODE_GROUP || std::strcmp(n->name, buffer) != 0)
            continue;
        MakeGroupKey(key, sizeof key, n->id, n->name);
        QueryGroupInfo(key, &info);
        if (info.server == server) {
            if (std::strlen(key) < size)
                CopyText(buffer, size, key);
            return;
        }
    }
}
