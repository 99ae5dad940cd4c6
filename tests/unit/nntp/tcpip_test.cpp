// The network start-up makes the locks the control panel and the post queue share and the
// decoding table of base64 bodies.
#include <gtest/gtest.h>

#include "mime/decoders.h"
#include "nntp/tcpip.h"
#include "postq/postqueue.h"

TEST(NetworkStartUp, SharedLocksAndTheBase64TableExistAfterwards) {
    InitTCPIP();
    EXPECT_NE(PostQueueMutex(), NULLHANDLE);
    HMTX subs = SubscriptionTreeMutex();
    EXPECT_NE(subs, NULLHANDLE);
    InitTCPIP(); // a second start changes nothing
    EXPECT_EQ(SubscriptionTreeMutex(), subs);
    EXPECT_EQ(Base64Reverse[(unsigned char)'A'], 0);
    EXPECT_EQ(Base64Reverse[(unsigned char)'a'], 26);
    EXPECT_EQ(Base64Reverse[(unsigned char)'0'], 52);
    EXPECT_EQ(Base64Reverse[(unsigned char)'/'], 63);
    EXPECT_EQ(Base64Reverse[(unsigned char)'-'], 255);
    DeInitTCPIP();
}
