// Every test program: the pinned test fonts, also when the program is run by hand (CTest sets
// FONTCONFIG_FILE itself); and cairo's and fontconfig's static caches, released once all tests
// have run so that the leak checker sees only our own memory. Releasing twice is harmless.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../../platform/gpi/gpiint.h"

namespace {
[[maybe_unused]] const int g_fonts = setenv("FONTCONFIG_FILE", QUILLET_SOURCE_DIR "/tests/support/fonts.conf", 0);

class ReleaseGraphicsCaches : public ::testing::Environment {
  public:
    void TearDown() override { pmgpi::ReleaseStaticCaches(); }
};
::testing::Environment *const g_release = ::testing::AddGlobalTestEnvironment(new ReleaseGraphicsCaches);
} // namespace
