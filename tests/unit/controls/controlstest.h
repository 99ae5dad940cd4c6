// Shared pieces of the controls tests: a queue, a frame whose client holds a viewer, a plain
// multi-line edit control and status panels, boxes answered by a recording hook, and pictures.
#ifndef TESTS_UNIT_CONTROLS_CONTROLSTEST_H
#define TESTS_UNIT_CONTROLS_CONTROLSTEST_H

#include <gtest/gtest.h>
#include <pm/dlg.h>
#include <pm/mle.h>
#include <pm/win.h>

#include <string>
#include <vector>

namespace controlstest {

struct Box {
    std::string text, title;
};
std::vector<Box> &Boxes();

class ControlsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    void Pump();
    HWND MakeMle(const std::string &text);
    std::string MleText(HWND mle);
    void LoadViewer(const std::string &text);

    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND frame_ = 0;
    HWND client_ = 0;
    HWND viewer_ = 0;
};

::testing::AssertionResult MatchesReference(HWND hwnd, const std::string &name, double maxShare);

}  // namespace controlstest

#endif
