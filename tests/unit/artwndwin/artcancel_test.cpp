// Cancelling from the group window: only the user's own articles of a news group are cancelled
// (task 16007 with subject, From, Message-ID and the group); another's is refused and ends a
// cancel of several; in "Sent Messages" the stored copy gives the values and its faults are
// named.
#include "groupwindow.h"

#include "pcsmgr/pcsmgr.h"
#include "profile/settings.h"

using namespace gw;

namespace {

class Cancelling : public GroupWindowTest {
  protected:
    void SetUp() override
    {
        GroupWindowTest::SetUp();
        std::strcpy(Globals.emailAddress, "me@example.com");
        std::strcpy(Globals.realName, "Me Myself");
        std::strcpy(Globals.noSpamAddress, "me@invalid.example");
    }
    // Makes the group take its user from Globals, where SetUp put the identity. It changes the
    // group's header, so MakeGroup has to come first. A failed ASSERT leaves this helper but not
    // the calling test.
    void UseProgramIdentity(const std::string &key)
    {
        GroupHeaderData *d = Lock(key);
        ASSERT_NE(d, nullptr);
        d->info.userUseDefaults = 1;
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    // Searches the queues of every task kind, so the result does not depend on where a cancel is
    // filed. Nothing is removed, so counts add up over a test.
    static std::vector<TaskRecord *> Cancels(LONG server)
    {
        std::vector<TaskRecord *> out;
        for (LONG k = 0; k < TASK_KINDS; ++k)
            for (TaskRecord *t : QueuedTasks(server, k))
                if (t->command == CMD_CANCEL)
                    out.push_back(t);
        return out;
    }
    // The parameter block is a row of 255-byte fields: 0 subject, 1 From, 2 Message-ID, 3 group,
    // so field 3 starts at byte 765. strnlen keeps the read inside the field when no terminator is
    // found.
    static std::string Field(const TaskRecord *t, int i)
    {
        return std::string((const char *)t->param + 255 * i, strnlen((const char *)t->param + 255 * i, 255));
    }
};

TEST_F(Cancelling, OnlyOwnArticlesAreCancelledAndARefusalEndsTheRun)
{
    // Article 2 has the user's address with another name and must be refused, so both parts have
    // to match. Articles 3 and 4 pair the no-spam address with the right name.
    MakeGroup(key_, {{1, "Mine", "m1", "", 0, "me@example.com (Me Myself)"},
                     {2, "Someone else's", "o2", "", 0, "me@example.com (Not Me)"},
                     {3, "Mine again", "m3", "", 0, "me@invalid.example (Me Myself)"},
                     {4, "No-spam mine", "m4", "", 0, "me@invalid.example (Me Myself)"}});
    UseProgramIdentity(key_);
    HWND client = Open(key_, 4);
    ASSERT_NE(client, NULLHANDLE);
    const LONG server = Rec(client)->settings.server;
    Select(client, 1);
    // Article 3 is the user's own and follows the refused one, so a single queued task shows that
    // the run ends there instead of skipping one article.
    AddTreeSelection(Rec(client)->hwndTree, Row(client, 2), 2);
    AddTreeSelection(Rec(client)->hwndTree, Row(client, 3), 2);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18511), nullptr);
    std::vector<TaskRecord *> queued = Cancels(server);
    ASSERT_EQ(queued.size(), 1u) << "the second article stops the run";
    // Four fields of 255 bytes give 4 * 255 = 1020.
    EXPECT_EQ(queued[0]->paramSize, 1020);
    EXPECT_EQ(Field(queued[0], 0), "Mine");
    EXPECT_EQ(Field(queued[0], 1), "me@example.com (Me Myself)");
    EXPECT_EQ(Field(queued[0], 3), "alt.test");
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0], "You cannot cancel posts that are not yours");

    // The no-spam identity is the user's too.
    Select(client, 4);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18511), nullptr);
    // The task for article 1 is still queued, so the new one makes 1 + 1 = 2.
    EXPECT_EQ(Cancels(server).size(), 2u);
}

TEST_F(Cancelling, AnEmptyIdentityOwnsNothing)
{
    // With name and address both empty, a plain comparison could take the empty From below for the
    // user's own.
    Globals.emailAddress[0] = 0;
    Globals.realName[0] = 0;
    MakeGroup(key_, {{1, "Anonymous", "a1", "", 0, ""}});
    UseProgramIdentity(key_);
    HWND client = Open(key_, 1);
    ASSERT_NE(client, NULLHANDLE);
    Select(client, 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18511), nullptr);
    EXPECT_TRUE(Cancels(Rec(client)->settings.server).empty());
    ASSERT_EQ(RecordedBoxes().size(), 1u);
}

TEST_F(Cancelling, SentMessagesUseTheStoredCopy)
{
    // The leading byte 255 in the key marks a local group, as opposed to a news group.
    const std::string sent = std::string(1, (char)255) + "Sent Messages";
    MakeGroup(sent, {{1, "Sent to two", "s1", ""}, {2, "A mail", "s2", ""}, {3, "No id", "s3", ""}},
              {{1, "From: me@example.com (Me Myself)\nNewsgroups: alt.one,alt.two\nMessage-ID: <s1@example.com>\n\nx\n"},
               {2, "From: me@example.com (Me Myself)\nTo: ann@example.com\nMessage-ID: <s2@example.com>\n\nx\n"},
               {3, "From: me@example.com (Me Myself)\nNewsgroups: alt.one\n\nx\n"}});
    HWND client = Open(sent, 3);
    ASSERT_NE(client, NULLHANDLE);
    const LONG server = Rec(client)->settings.server;
    Select(client, 1);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18511), nullptr);
    std::vector<TaskRecord *> queued = Cancels(server);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(Field(queued[0], 1), "me@example.com (Me Myself)");
    EXPECT_EQ(Field(queued[0], 2), "<s1@example.com>");
    // The stored post names two groups, and the first of them goes into the task.
    EXPECT_EQ(Field(queued[0], 3), "alt.one");
    EXPECT_TRUE(RecordedBoxes().empty());
    const std::pair<ULONG, const char *> faults[] = {
        {2, "This message does not contain a body or is not a USENET post"},
        {3, "This message does not contain a body or a Message-ID header"}};
    for (const auto &f : faults) {
        RecordedBoxes().clear();
        Select(client, f.first);
        WinSendMsg(client, WM_COMMAND, MPFROMSHORT(18511), nullptr);
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        EXPECT_EQ(RecordedBoxes()[0], f.second);
    }
    // Still the one task of article 1: neither faulty message added another.
    EXPECT_EQ(Cancels(server).size(), 1u);
}

} // namespace
