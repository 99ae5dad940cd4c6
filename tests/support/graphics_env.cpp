// Every test program: cairo and fontconfig keep static caches, released once all tests have run
// so that the leak checker sees only our own memory. Releasing twice is harmless.
#include <gtest/gtest.h>

#include "../../platform/gpi/gpiint.h"

namespace {
class ReleaseGraphicsCaches : public ::testing::Environment {
  public:
    void TearDown() override { pmgpi::ReleaseStaticCaches(); }
};
::testing::Environment *const g_release = ::testing::AddGlobalTestEnvironment(new ReleaseGraphicsCaches);
} // namespace
