/*
 * Tests the pool of offscreen surfaces and the two platform setup stages, in a process that has
 * already been through both. The pool lends a fixed number of surfaces of each kind, gives null
 * when a kind runs out, and lends released surfaces again. It is shared by the whole process, so a
 * test has to give back what it takes, or later tests would find too few.
 */
#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QSurfaceFormat>

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "Core/private/qt/glPlatform.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

using _priv::OffscreenSurfacePoolAcquire;
using _priv::OffscreenSurfacePoolRelease;

// Takes every free surface of a kind; gives them back at the end.
struct heldSurfaces {
  std::vector<QOffscreenSurface*> surfaces;
  // Runs also when a failed ASSERT leaves the test early, so the next test still finds a full
  // pool.
  ~heldSurfaces() { ReleaseAll(); }
  QOffscreenSurface* Take(bool multisample) {
    QOffscreenSurface* s = OffscreenSurfacePoolAcquire(multisample);
    // Null is not kept, so the size of the list is the number of successful calls.
    if (s) surfaces.push_back(s);
    return s;
  }
  void ReleaseAll() {
    for (QOffscreenSurface* s : surfaces) OffscreenSurfacePoolRelease(s);
    // Without this the destructor would release the same surfaces a second time, which ends the
    // process.
    surfaces.clear();
  }
};

TEST(OffscreenSurfacePool, KindsAreLimitedSeparately) {
  struct {
    bool multisample;
    int limit;
  } const kinds[] = {{true, 5}, {false, 10}};
  for (const auto& kind : kinds) {
    heldSurfaces held;
    std::set<QOffscreenSurface*> distinct;
    for (int i = 0; i < kind.limit; i++) {
      QOffscreenSurface* s = held.Take(kind.multisample);
      ASSERT_NE(s, nullptr) << "surface " << i;
      EXPECT_TRUE(s->isValid());
      distinct.insert(s);
    }
    EXPECT_EQ(static_cast<int>(distinct.size()), kind.limit);
    // Called directly and not through held, since the expected null leaves nothing to give back.
    EXPECT_EQ(OffscreenSurfacePoolAcquire(kind.multisample), nullptr) << "one more than the pool has";
    // The other kind is untouched.
    QOffscreenSurface* other = OffscreenSurfacePoolAcquire(!kind.multisample);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(distinct.count(other), 0u);
    OffscreenSurfacePoolRelease(other);
  }
}

TEST(OffscreenSurfacePool, ReleasedSurfaceIsReusedFirstMadeFirst) {
  heldSurfaces held;
  for (int i = 0; i < 5; i++) held.Take(true);
  ASSERT_EQ(held.surfaces.size(), 5u);
  // All taken: a released one comes back.
  OffscreenSurfacePoolRelease(held.surfaces[3]);
  // The same pointer comes back, so the list in held again matches the surfaces in use and its
  // destructor releases each of them once.
  EXPECT_EQ(OffscreenSurfacePoolAcquire(true), held.surfaces[3]);
  // Several free: the one made first.
  OffscreenSurfacePoolRelease(held.surfaces[4]);
  OffscreenSurfacePoolRelease(held.surfaces[1]);
  // Surface 4 was released before surface 1, yet 1 is lent first: the order of making decides, not
  // the order of release.
  EXPECT_EQ(OffscreenSurfacePoolAcquire(true), held.surfaces[1]);
  EXPECT_EQ(OffscreenSurfacePoolAcquire(true), held.surfaces[4]);
}

TEST(OffscreenSurfacePool, SurfacesHaveTheCoreDefaultFormat) {
  QOffscreenSurface* s = OffscreenSurfacePoolAcquire(false);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->format().profile(), QSurfaceFormat::CoreProfile);
  EXPECT_EQ(s->format().majorVersion(), 3);
  EXPECT_EQ(s->format().minorVersion(), 3);
  OffscreenSurfacePoolRelease(s);
  OffscreenSurfacePoolRelease(nullptr);
}

TEST(OffscreenSurfacePoolDeathTest, DoubleReleaseAndForeignSurfaceEndTheProcess) {
  // The first release is valid and marks the surface as free; the second one then fails the
  // isUsing check.
  EXPECT_TORVIK_DEATH(
      {
        QOffscreenSurface* s = OffscreenSurfacePoolAcquire(false);
        OffscreenSurfacePoolRelease(s);
        OffscreenSurfacePoolRelease(s);
      },
      "TORVIK ASSERT: item.isUsing");
  int notASurface = 0;
  EXPECT_TORVIK_DEATH(OffscreenSurfacePoolRelease(reinterpret_cast<QOffscreenSurface*>(&notASurface)),
                      "Surface not alloc by pool: 0x");
}

TEST(PlatformSetup, SecondCallsChangeNothing) {
  QSurfaceFormat changed = QSurfaceFormat::defaultFormat();
  // Version 4.1 is a marker. If stage 0 ran its work again, the default format would return to 3.3
  // and the minor version would no longer be 1.
  changed.setVersion(4, 1);
  QSurfaceFormat::setDefaultFormat(changed);
  PlatformSetupStage0();
  EXPECT_EQ(QSurfaceFormat::defaultFormat().minorVersion(), 1) << "stage 0 ran once only";
  // Takes the marker away again, so surfaces and contexts made later get the usual default.
  changed.setVersion(3, 3);
  QSurfaceFormat::setDefaultFormat(changed);

  PlatformSetupStage1(QCoreApplication::instance());
  heldSurfaces held;
  // Sixteen calls meet 10 plain surfaces, so the last six get null. A pool filled a second time
  // would hand out more than 10.
  for (int i = 0; i < 16; i++) held.Take(false);
  EXPECT_EQ(held.surfaces.size(), 10u) << "stage 1 filled the pool once";
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity));
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_UseDesktopOpenGL));
}

}  // namespace
}  // namespace Torvik
