// The bitmap editor setting: stored in TOOLBAR.INI, read back, and handed to the toolbar control.
#include <gtest/gtest.h>

#include <pm/prf.h>

#include <string>

#include "support/tempdir.h"
#include "tbmenus/tbthreads.h"
#include "toolbar/tbeditor.h"
#include "toolbar/tbprogram.h"

namespace {

class BitmapEditorSetting : public ::testing::Test {
  protected:
    void TearDown() override { tbm::SetBitmapEditor(nullptr); }
    ScopedTempDir dir_;
};

TEST_F(BitmapEditorSetting, StoredReadBackAndUsedByTheControl) {
    ASSERT_TRUE(tbar::StoreBitmapEditorSetting("/opt/paint/bin/my paint"));
    tbm::SetBitmapEditor(nullptr);  // as at the next start
    EXPECT_EQ(tbar::LoadBitmapEditorSetting(), "/opt/paint/bin/my paint");
    EXPECT_EQ(tbm::BitmapEditor(), "/opt/paint/bin/my paint");

    // Emptied, the control's own choice comes back.
    std::string ownChoice = (tbm::SetBitmapEditor(nullptr), tbm::BitmapEditor());
    ASSERT_TRUE(tbar::StoreBitmapEditorSetting(""));
    EXPECT_EQ(tbar::LoadBitmapEditorSetting(), "");
    EXPECT_EQ(tbm::BitmapEditor(), ownChoice);
    EXPECT_FALSE(ownChoice.empty());
    EXPECT_TRUE(tbar::StoreBitmapEditorSetting(""));  // removing what is not there is fine
}

TEST_F(BitmapEditorSetting, OverlongNamesAreNeitherStoredNorUsed) {
    ASSERT_TRUE(tbar::StoreBitmapEditorSetting("kept"));
    std::string longName(tbar::kBitmapEditorMax + 1, 'x');
    EXPECT_FALSE(tbar::StoreBitmapEditorSetting(longName.c_str()));
    EXPECT_EQ(tbm::BitmapEditor(), "kept");

    // A value written by something else that is too long is ignored, not cut.
    HINI ini = PrfOpenProfile(0, TOOLBAR_INI);
    ASSERT_NE(ini, 0u);
    ASSERT_TRUE(PrfWriteProfileString(ini, TOOLBAR_INI_APP, TOOLBAR_INI_EDITOR_KEY, longName.c_str()));
    PrfCloseProfile(ini);
    EXPECT_EQ(tbar::LoadBitmapEditorSetting(), "");
    EXPECT_NE(tbm::BitmapEditor(), "kept");
}

}  // namespace
