/* Messages written with a group's own settings from the news store: code page and charset,
 * encoding, sender, and the extra header lines (global ones first, unless the group turns
 * them off). */
#include "posttest.h"

#include "dblock/filters.h"
#include "dblock/lockdata.h"

// Sends posts whose code page, charset, encoding, sender and extra header lines come from a
// group's record in the news store. The set-up selects the store's own look-ups and gives the
// window the key of that group. SetGroup then has to run before Send(), because the message is
// built from what the record and the global filters hold at that time.
class StoreSettingsTest : public PostTest {
protected:
    void SetUp() override
    {
        PostTest::SetUp();
        SetCodecGroupLookup(nullptr); /* the news store's look-ups */
        SetExtraHeaderLookup(nullptr);
        CommandLineFlags = CMDFLAG_NO_MESSAGE_ID;
        snprintf(post.fields->groupKey, sizeof post.fields->groupKey, "%s", "\x01" "comp.test");
        snprintf(post.fields->from, sizeof post.fields->from, "%s", "a@example.com");
        post.newsgroups = {"comp.test"};
        // The split keeps the e out of the hex escape, as it is a hex digit itself.
        post.subject = "\x9f" "esk\x98 text"; /* č and ś in code page 852 */
        post.body = "\x9f\n";
    }
    void TearDown() override
    {
        CommandLineFlags = 0;
        PostTest::TearDown();
    }
    // The record is changed only between lock and unlock. The two UseDefaults fields must be zero
    // for the group's own values to count.
    void SetGroup(LONG includeGlobal)
    {
        GroupHeaderData *data = nullptr;
        ASSERT_EQ(LockHeaderData(&data, 1, post.fields->groupKey, nullptr, __LINE__, __FILE__), 1u);
        data->info.codepageUseDefaults = 0;
        data->info.codepage = 852;
        // Charset 2 goes out as iso-8859-2 and encoding 4 as quoted-printable.
        data->info.postCharset = 2;
        data->info.postEncoding = 4;
        data->info.userUseDefaults = 0;
        snprintf(data->info.email, sizeof data->info.email, "%s", "group@example.com");
        data->info.includeGlobalHeaders = includeGlobal;
        // A line is added only to an empty list, so a repeated call does not double it.
        if (data->extraHeaderCount == 0)
            AddExtraHeaderLine(data, "X-Group-Line: 1");
        UnlockHeaderData(data, __LINE__, __FILE__);
        if (GlobalFilters.extraHeaderCount == 0)
            AddExtraHeaderLine(&GlobalFilters, "X-Global-Line: 1");
    }
};

TEST_F(StoreSettingsTest, AGroupsOwnCodePageCharsetSenderAndHeaderLinesApply)
{
    SetGroup(1);
    Send();
    ASSERT_EQ(Queued.size(), 1u);
    std::string m = Message(0);
    // Code page 852 is converted to iso-8859-2: 0x9F becomes E8 and 0x98 becomes B6. Only the
    // first word needs encoding, so text follows in plain form.
    EXPECT_NE(m.find("\r\nSubject: =?iso-8859-2?q?=E8esk=B6?= text\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("Content-Type: text/plain; charset=\"iso-8859-2\"\r\n"
                     "Content-Transfer-Encoding: quoted-printable\r\n"
                     "X-Global-Line: 1\r\n"
                     "X-Group-Line: 1\r\n\r\n=E8\r\n"),
              std::string::npos)
        << m;
    EXPECT_EQ(Queued[0].sender, "group@example.com");
}

TEST_F(StoreSettingsTest, AGroupCanLeaveOutTheGlobalHeaderLines)
{
    SetGroup(0);
    Send();
    std::string m = Message(0);
    EXPECT_EQ(m.find("X-Global-Line"), std::string::npos) << m;
    // The group's line is directly followed by the blank line, so it is kept and is the last
    // header.
    EXPECT_NE(m.find("X-Group-Line: 1\r\n\r\n"), std::string::npos) << m;
}
