// The program's help instance: made from QUILLET.HLP and help table 1000, or the "Help Disabled"
// box once when the library is missing; panels shown by id, an unknown one reported.
#include <gtest/gtest.h>
#include <pm/win.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hdl/hdl.h"
#include "msgbox/msgbox.h"
#include "support/tempdir.h"

namespace {

// Runs the help functions with a hook in place of real message boxes and checks which boxes they
// raise. The hook appends each box to this list as "title: text", and the tests read it after each
// call. The list outlives a test, so the fixture empties it before installing the hook.
std::vector<std::string> g_boxes;

class Help : public ::testing::Test {
  protected:
    void SetUp() override {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        g_boxes.clear();
        SetBoxHook([](PCSZ text, PCSZ title, ULONG) -> ULONG {
            g_boxes.push_back(std::string(title) + ": " + text);
            return MBID_OK;
        });
        // The new directory is empty, so the library counts as missing until a test copies it
        // here, which must happen before SetupHelp.
        setenv("HELP", dir.path().c_str(), 1);
    }
    void TearDown() override {
        // Help goes first, while the queue and anchor block it was made with still exist.
        DestroyHelpInstance();
        SetBoxHook(nullptr);
        unsetenv("HELP");
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    ScopedTempDir dir;
    HAB hab = 0;
    HMQ hmq = 0;
};

TEST_F(Help, MissingLibraryDisablesHelpWithOneBox) {
    EXPECT_EQ(SetupHelp(hab), 0u);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], "Quillet/2 Error: Error Initializing Help.  Help Disabled.");
    EXPECT_EQ(hdlQueryHelpInstance(), NULLHANDLE);
    // Without an instance the request is dropped silently, so the count stays at one.
    DisplayHelp(1000);
    EXPECT_EQ(g_boxes.size(), 1u);
}

TEST_F(Help, PanelsAreShownByIdAndAnUnknownOneIsReported) {
    std::filesystem::copy_file(std::filesystem::path(QUILLET_SOURCE_DIR) / "res/help/QUILLET.HLP",
                               dir.path() / "QUILLET.HLP");
    ASSERT_EQ(SetupHelp(hab), 1u);
    EXPECT_NE(hdlQueryHelpInstance(), NULLHANDLE);
    EXPECT_TRUE(g_boxes.empty());
    DisplayHelp(1000);
    EXPECT_TRUE(g_boxes.empty());
    DisplayHelp(4711);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], "Quillet/2 Error: Error displaying help ID 4711");
}

} // namespace
