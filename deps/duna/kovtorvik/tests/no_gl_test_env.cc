// The test process of a machine without OpenGL: a QGuiApplication on Qt's
// offscreen platform, which makes no GL context, with both engine set-up
// stages. Made before the first test.
#include <QGuiApplication>

#include <cstdlib>

#include <gtest/gtest.h>

#include "Core/private/qt/glPlatform.h"

namespace Torvik {
namespace test {
namespace {

class noGlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    PlatformSetupStage0();
    static int argc = 1;
    static char name[] = "kovtorvik_no_gl_test";
    static char* argv[] = {name, nullptr};
    this->app = new QGuiApplication(argc, argv);
    PlatformSetupStage1(this->app);
  }

 private:
  QGuiApplication* app = nullptr;
};

const bool registered = (::testing::AddGlobalTestEnvironment(new noGlEnvironment), true);

}  // namespace
}  // namespace test
}  // namespace Torvik
