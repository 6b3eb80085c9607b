/*
 * Runs qtDisplayMgr against real offscreen GL contexts and checks what it does with contexts,
 * surfaces and log messages. Each test sets up a display from the GfxSetup built by offscreen(),
 * inspects its context and surface, then discards it. The displays draw on one process-wide
 * surface pool, so a test that drains the pool to count it puts the surfaces back for the next
 * one. Where contexts must be alive at the same time on several threads, a latch keeps a thread
 * from discarding its display before the checks are done.
 */
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/private/qt/glPlatform.h"
#include "Gfx/GfxSetup.h"
#include "Gfx/private/qt/qtDisplayMgr.h"
#include "gl_test_env.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

using _priv::qtDisplayMgr;

constexpr auto kWait = std::chrono::seconds(120);

// share is an untyped pointer to the QOpenGLContext to share objects with; null asks for a context
// of its own. tolerant decides how a shortage of surfaces ends: in an invalid display, or in the
// death of the process.
GfxSetup offscreen(int32_t samples, bool tolerant, void* share = nullptr) {
  GfxSetup setup = GfxSetup::Offscreen(share, nullptr);
  setup.SampleCount = samples;
  setup.ToleratesSurfaceShortage = tolerant;
  return setup;
}

// A flag other threads wait for, with a bound.
struct latch {
  // count only grows and is guarded by the mutex, so a waiter that arrives after Add() returns at
  // once. Values written before Add() are visible to the thread whose WaitFor() saw that count.
  std::mutex mutex;
  std::condition_variable cond;
  int count = 0;
  void Add() {
    std::lock_guard<std::mutex> lock(mutex);
    count++;
    cond.notify_all();
  }
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is tested again on each wake-up, so a spurious one does not end the wait. The
    // result is false only if count is still below n after kWait.
    return cond.wait_for(lock, kWait, [&] { return count >= n; });
  }
};

TEST(QtDisplayMgr, FifteenEnginesOnThreadsThenShortage) {
  constexpr int kEngines = _priv::OffscreenSurfacePoolSize;
  std::atomic<int> valid{0};
  std::atomic<int> current{0};
  latch ready;
  latch done;
  std::vector<std::thread> threads;
  for (int i = 0; i < kEngines; i++) {
    // i is captured by value because the loop changes it while threads start; the rest is shared
    // by reference.
    threads.emplace_back([&, i] {
      qtDisplayMgr display;
      // Threads 0 to 4 ask for 4 samples and 5 to 14 for one, which uses up both kinds of surface:
      // five multisampled and ten plain.
      display.SetupDisplay(offscreen(i < 5 ? 4 : 1, false), _priv::gfxPointers());
      if (display.IsDisplayValid()) valid++;
      if (QOpenGLContext::currentContext() == display.Context()) current++;
      ready.Add();
      // Holds the surface and the context until the shortage checks are over; a display discarded
      // earlier would leave a surface for the extra ones.
      done.WaitFor(1);
      if (display.IsDisplayValid()) display.DiscardDisplay();
    });
  }
  ASSERT_TRUE(ready.WaitFor(kEngines));
  EXPECT_EQ(valid.load(), kEngines);
  EXPECT_EQ(current.load(), kEngines) << "each context is current on its own thread";

  // A sixteenth of either kind finds no surface.
  for (int samples : {1, 4}) {
    // Without clearing, the message of the first round would satisfy the check in the second.
    test::ClearLog();
    qtDisplayMgr extra;
    extra.SetupDisplay(offscreen(samples, true), _priv::gfxPointers());
    EXPECT_FALSE(extra.IsDisplayValid());
    EXPECT_TRUE(test::Logged("Offscreen surface resource insufficient!")) << test::LoggedText();
  }
  EXPECT_TORVIK_DEATH(
      {
        qtDisplayMgr extra;
        extra.SetupDisplay(offscreen(1, false), _priv::gfxPointers());
      },
      "Offscreen surface resource insufficient!");
  done.Add();
  // The threads return their surfaces in DiscardDisplay(), so the pool can be counted only after
  // the joins.
  for (std::thread& t : threads) t.join();

  // Every surface went back: all fifteen can be taken again.
  std::vector<QOffscreenSurface*> all;
  for (bool multisample : {true, false}) {
    while (QOffscreenSurface* s = _priv::OffscreenSurfacePoolAcquire(multisample)) all.push_back(s);
  }
  EXPECT_EQ(static_cast<int>(all.size()), kEngines);
  for (QOffscreenSurface* s : all) _priv::OffscreenSurfacePoolRelease(s);
}

TEST(QtDisplayMgr, DiscardReleasesContextAndReturnsSurface) {
  QOffscreenSurface* first = nullptr;
  // Round 0 records the surface, round 1 compares with it.
  for (int round = 0; round < 2; round++) {
    qtDisplayMgr display;
    display.SetupDisplay(offscreen(1, false), _priv::gfxPointers());
    ASSERT_TRUE(display.IsDisplayValid());
    ASSERT_NE(display.Functions(), nullptr);
    EXPECT_EQ(display.Context()->format().profile(), QSurfaceFormat::CoreProfile);
    // Version 3.3 gives 33 and 4.1 gives 41, so newer contexts pass too.
    EXPECT_GE(display.Context()->format().majorVersion() * 10 + display.Context()->format().minorVersion(), 33);
    if (round == 0) first = display.Surface();
    EXPECT_EQ(display.Surface(), first) << "the surface of the discarded display is taken again";
    display.DiscardDisplay();
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
    EXPECT_EQ(display.Surface(), nullptr);
  }
}

TEST(QtDisplayMgr, SharedContextSeesTheOtherContextsTexture) {
  latch made;
  latch checked;
  QOpenGLContext* contextA = nullptr;
  GLuint texture = 0;
  std::thread a([&] {
    qtDisplayMgr display;
    display.SetupDisplay(offscreen(1, false), _priv::gfxPointers());
    if (display.IsDisplayValid()) {
      QOpenGLFunctions_3_3_Core* f = display.Functions();
      f->glGenTextures(1, &texture);
      // glGenTextures only reserves a name; glIsTexture reports true once the name has been bound.
      f->glBindTexture(GL_TEXTURE_2D, texture);
      f->glFinish();
      contextA = display.Context();
    }
    // Signalled even when the setup failed, so the main thread goes on to find contextA null
    // instead of waiting out the bound.
    made.Add();
    checked.WaitFor(1);
    if (display.IsDisplayValid()) display.DiscardDisplay();
  });
  ASSERT_TRUE(made.WaitFor(1));
  ASSERT_NE(contextA, nullptr);
  {
    test::ClearLog();
    qtDisplayMgr b;
    b.SetupDisplay(offscreen(1, false, contextA), _priv::gfxPointers());
    ASSERT_TRUE(b.IsDisplayValid());
    EXPECT_TRUE(test::Logged("offscreen context create with shared context: 0x")) << test::LoggedText();
    EXPECT_EQ(b.Context()->shareContext(), contextA);
    EXPECT_TRUE(b.Functions()->glIsTexture(texture));
    b.DiscardDisplay();

    // Counter-check: a context without sharing must not know the same texture name, so the hit
    // above came from sharing.
    qtDisplayMgr unshared;
    unshared.SetupDisplay(offscreen(1, false), _priv::gfxPointers());
    ASSERT_TRUE(unshared.IsDisplayValid());
    EXPECT_EQ(unshared.Context()->shareContext(), nullptr);
    EXPECT_FALSE(unshared.Functions()->glIsTexture(texture));
    unshared.DiscardDisplay();
  }
  checked.Add();
  a.join();
}

TEST(QtDisplayMgr, UncreatedShareContextFailsTheSetup) {
  // A QOpenGLContext without a native context behind it until create() is called, which does not
  // happen here.
  QOpenGLContext neverCreated;
  test::ClearLog();
  qtDisplayMgr display;
  display.SetupDisplay(offscreen(1, false, &neverCreated), _priv::gfxPointers());
  EXPECT_FALSE(display.IsDisplayValid());
  EXPECT_TRUE(test::Logged("opengl context init failed!")) << test::LoggedText();
  EXPECT_EQ(display.Context(), nullptr);
  // Its surface went back.
  std::vector<QOffscreenSurface*> all;
  while (QOffscreenSurface* s = _priv::OffscreenSurfacePoolAcquire(false)) all.push_back(s);
  // Ten is the number of plain surfaces in the pool; nine would mean that the failed setup kept
  // one.
  EXPECT_EQ(all.size(), 10u);
  for (QOffscreenSurface* s : all) _priv::OffscreenSurfacePoolRelease(s);
}

TEST(QtDisplayMgr, UnchangedFramebufferCallsNoHandler) {
  qtDisplayMgr display;
  display.SetupDisplay(offscreen(1, false), _priv::gfxPointers());
  ASSERT_TRUE(display.IsDisplayValid());
  int calls = 0;
  display.Subscribe([&](const GfxEvent&) { calls++; });
  display.ProcessSystemEvents();
  EXPECT_EQ(calls, 0);
  display.DiscardDisplay();
}

}  // namespace
}  // namespace Torvik
