// Shared pieces of the text viewer's tests: a fixture with a message queue, the settings'
// default colours, a frame whose client is the viewer's parent, loading text the way the group
// window does, input as the user makes it, and picture comparison.
#ifndef TESTS_UNIT_EMLS_EMLSTEST_H
#define TESTS_UNIT_EMLS_EMLSTEST_H

#include <gtest/gtest.h>
#include <pm/gpi.h>
#include <pm/win.h>

#include <string>

#include "emls/emls.h"

namespace emlstest {

// "\0 fg bg style \0": one colour escape.
std::string Esc(int fore, int back, int style);

class EmlsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    HWND CreateViewer(LONG cx = 360, LONG cy = 200);
    EmlsInfo *Info() { return (EmlsInfo *)WinQueryWindowPtr(viewer_, 0); }
    // Clears the viewer, imports the text in blocks of at most 32767 bytes and formats it.
    void Load(const std::string &text, bool quotedStrings = false);
    std::string Text() { return std::string(Info()->text, Info()->textLength); }
    void Pump();
    void Key(USHORT vk, USHORT kc = 0, USHORT ch = 0);
    // Window coordinates of a text offset's byte (its middle), on a line that is shown.
    POINTL PointOf(LONG offset);
    LONG FitLines() { return EmlsLinesThatFit(viewer_, Info()); }

    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND frame_ = 0;
    HWND client_ = 0;
    HWND viewer_ = 0;
};

::testing::AssertionResult MatchesReference(HWND hwnd, const std::string &name, double maxShare);

}  // namespace emlstest

#endif
