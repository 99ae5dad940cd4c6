// The toolbar's texts come from its string tables, each into a buffer of its own.
#include <gtest/gtest.h>

#include "support/winfixture.h"
#include "tbmenus/tbint.h"

TEST_F(WinTest, ToolbarTextsComeFromTheStringTablesIntoSeparateBuffers)
{
    const char *text = tbm::LoadResString(0, 0, tbm::kStrItemRefused, 0);
    const char *title = tbm::LoadResString(0, 0, tbm::kStrError, 1);
    EXPECT_STREQ(text, "The item cannot be added.  You must specify either title text or a bitmap.");
    EXPECT_STREQ(title, "Error");
    EXPECT_STREQ(tbm::LoadResString(0, 0, tbm::kStrLoadingBitmaps, 1), "Loading the bitmaps... ");
    EXPECT_STREQ(text, "The item cannot be added.  You must specify either title text or a bitmap.");
    // A text the resources lack reads empty rather than the buffer's last contents.
    EXPECT_STREQ(tbm::LoadResString(0, 0, 3133, 1), "");
}
