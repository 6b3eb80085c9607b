/*
 * Checks that the table of GL entry points is filled once a context is current, and that
 * initialisation refuses a context older than 3.3. The first test reads the table by index after
 * an offscreen display is set up. The version test needs a process whose driver reports another
 * version from the start, so it runs this same executable again with one disabled test selected
 * and judges it by exit code and output.
 */
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Gfx/GfxSetup.h"
#include "Gfx/private/gl/gfxLoaderInit.h"
#include "Gfx/private/qt/qtDisplayMgr.h"

namespace Torvik {
namespace {

TEST(GfxLoader, EveryEntryPointIsLoaded) {
  _priv::qtDisplayMgr display;
  display.SetupDisplay(GfxSetup::Offscreen(nullptr, nullptr), _priv::gfxPointers());
  ASSERT_TRUE(display.IsDisplayValid());
  // 62 functions of versions 1.0 and 1.1, then the 287 of the table.
  ASSERT_EQ(_priv::gfxLoaderNumEntries(), 62 + 287);
  // The first 62 functions take indices 0 to 61, so index 62 opens the table and 62 + 286 = 348 is
  // the last of 349.
  EXPECT_STREQ(_priv::gfxLoaderEntryName(0), "glCullFace");
  EXPECT_STREQ(_priv::gfxLoaderEntryName(62), "glDebugMessageCallbackARB");
  EXPECT_STREQ(_priv::gfxLoaderEntryName(65), "glGetDebugMessageLogARB");
  EXPECT_STREQ(_priv::gfxLoaderEntryName(66), "glCopyTexSubImage3D");
  EXPECT_STREQ(_priv::gfxLoaderEntryName(62 + 286), "glVertexAttribP4uiv");
  for (int32_t i = 0; i < _priv::gfxLoaderNumEntries(); i++) {
    EXPECT_NE(_priv::gfxLoaderEntryValue(i), nullptr) << _priv::gfxLoaderEntryName(i);
  }
  EXPECT_EQ(gfxLoaderInit(), 1);
  display.DiscardDisplay();
}

// Run in a child process whose Mesa reports OpenGL 3.2 (see below).
TEST(GfxLoaderChild, DISABLED_OldContextIsRefused) {
  QSurfaceFormat format;
  format.setVersion(3, 2);
  format.setProfile(QSurfaceFormat::CoreProfile);
  QOffscreenSurface surface;
  surface.setFormat(format);
  surface.create();
  QOpenGLContext context;
  context.setFormat(format);
  ASSERT_TRUE(context.create());
  ASSERT_TRUE(context.makeCurrent(&surface));
  // The parent searches standard output for this text. The result is printed, not asserted, so a 0
  // still lets the child exit with code 0.
  printf("result=%d\n", gfxLoaderInit());
  context.doneCurrent();
}

TEST(GfxLoader, VersionThreeTwoPrintsThreeLinesAndFails) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MESA_GL_VERSION_OVERRIDE", "3.2");
  child.setProcessEnvironment(env);
  // The DISABLED_ prefix keeps the child test out of a normal run, so the filter alone would not
  // start it.
  child.start("/proc/self/exe", {"--gtest_also_run_disabled_tests",
                                 "--gtest_filter=GfxLoaderChild.DISABLED_OldContextIsRefused"});
  ASSERT_TRUE(child.waitForFinished(120000));
  const std::string out = child.readAllStandardOutput().toStdString();
  const std::string err = child.readAllStandardError().toStdString();
  EXPECT_EQ(child.exitCode(), 0) << out << err;
  EXPECT_NE(out.find("result=0"), std::string::npos) << out;
  EXPECT_NE(err.find("Error: OpenGL version 3.3 not supported.\n"
                     "       Your version is 3.2.\n"
                     "       Try updating your graphics driver.\n"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace Torvik
