/*
 * Checks that acquiring or releasing a pooled surface ends the process when the pool was never set
 * up.
 */
#include <QOffscreenSurface>

#include <gtest/gtest.h>

#include "Core/private/qt/glPlatform.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

// This process never runs stage 1.
TEST(OffscreenSurfacePoolDeathTest, UseBeforeStageOneEndsTheProcess) {
  EXPECT_TORVIK_DEATH(_priv::OffscreenSurfacePoolAcquire(false),
                      "Platform resource not initialized, need call PlatformSetup in main");
  int notASurface = 0;
  EXPECT_TORVIK_DEATH(_priv::OffscreenSurfacePoolRelease(reinterpret_cast<QOffscreenSurface*>(&notASurface)),
                      "Platform resource not initialized");
  // Releasing null is accepted even without setup, so this call must simply return.
  _priv::OffscreenSurfacePoolRelease(nullptr);
}

}  // namespace
}  // namespace Torvik
