// The asynchronous worker: first result, newest frame only, stitch interval,
// destruction while a task runs. Waits are bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "stitch_rig.h"
#include "stitcher_impl.h"

namespace kovrender {
namespace {

using namespace stitch_rig;

// Posts frames to a stitcher that hands them to a worker, then reads the worker's counters and
// time list through impl() to see which frames it took. Process may return while the worker is
// still running, so the tests that compare stitchedMs_ call WaitIdle first. Holding blenderMutex_
// keeps the worker busy at a known point, and tasksRun_ reaching 2 shows that the second task has
// started.
std::unique_ptr<DynamicStitcher> AsyncStitcher(int interval = 0) {
  auto s = std::make_unique<DynamicStitcher>(LensPairOffset(), kMapWidth, kMapHeight, kBlendAngle, 15);
  s->SetStitchType(DynamicStitchType::VIDEO);
  s->SetAsyncStitch(true);
  s->SetStitchInterval(interval);
  return s;
}

// Until the worker has no frame waiting and every task that took one has finished.
bool WaitIdle(StitcherImpl* impl) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int stable = 0;
  while (std::chrono::steady_clock::now() < end) {
    bool waiting;
    {
      // The lock covers the read alone and is gone before the sleep, so polling does not keep the
      // input locked.
      std::lock_guard<std::mutex> lock(impl->inputMutex_);
      waiting = impl->inputReady_;
    }
    // The flag and the two counters are read at separate moments, so one look could mix the state
    // before and after a change. Five idle looks in a row are needed, and a busy one starts the
    // count again.
    stable = (!waiting && impl->tasksRun_ == impl->tasksFinished_) ? stable + 1 : 0;
    if (stable >= 5) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The condition is tried before the first sleep and runs with no lock taken here, so it must guard
// what it reads by itself.
bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Returns a copy made under the mutex, so the caller compares it without holding the lock.
std::vector<double> Stitched(StitcherImpl* impl) {
  std::lock_guard<std::mutex> lock(impl->stitchedMutex_);
  return impl->stitchedMs_;
}

const cv::Mat& Fisheye() { return MaterialOf(Pattern::kNoise).fisheye; }

TEST(StitcherAsyncTest, TemplateStaysSynchronous) {
  DynamicStitcher s(LensPairOffset(), kMapWidth, kMapHeight, kBlendAngle, 15);
  s.SetStitchType(DynamicStitchType::TEMPLATE);
  s.SetAsyncStitch(true);
  testing::internal::CaptureStdout();
  DynamicStitcher::Result r;
  EXPECT_TRUE(s.Process(MakeFrame(Fisheye(), AV_PIX_FMT_YUV420P, 1, 0), TimeOf(0), r));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("use sync stitch for template stitch type"),
            std::string::npos);
  // The request for asynchronous work is dropped by the time Process returns: no queue was made
  // and the flag reads false again.
  EXPECT_FALSE(s.impl()->queue_);
  EXPECT_FALSE(s.impl()->asyncStitch_);
}

TEST(StitcherAsyncTest, FirstFrameGetsAResultAndAnUnusableFrameGetsFalse) {
  auto s = AsyncStitcher();
  DynamicStitcher::Result r;
  ASSERT_TRUE(s->Process(MakeFrame(Fisheye(), AV_PIX_FMT_YUV420P, 1, 0), TimeOf(0), r));
  ASSERT_TRUE(r.uvMap && r.alphaMap);
  EXPECT_EQ(r.uvMap->GetWidth(), kMapWidth);
  const cv::Mat pano = Render(r, Fisheye());
  EXPECT_GE(PsnrOffSeam(pano, MaterialOf(Pattern::kNoise).equirect, r), 25.0);
  EXPECT_TRUE(WaitIdle(s->impl()));

  // A blender that cannot be made publishes an invalid first result: false.
  auto bad = AsyncStitcher();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(bad->Process(MakeFrame(Fisheye(), AV_PIX_FMT_YUV444P, 1, 0), TimeOf(0), r));
  testing::internal::GetCapturedStderr();
}

TEST(StitcherAsyncTest, OnlyTheNewestOfFramesPostedWhileBusyIsStitched) {
  auto s = AsyncStitcher();
  StitcherImpl* impl = s->impl();
  DynamicStitcher::Result r;
  ASSERT_TRUE(s->Process(MakeFrame(Fisheye(), AV_PIX_FMT_YUV420P, 1, 0), TimeOf(0), r));
  ASSERT_TRUE(WaitIdle(impl));
  {
    // The worker takes frame 1 and waits for the blender while frames 2 to 4 arrive.
    std::unique_lock<std::recursive_mutex> busy(impl->blenderMutex_);
    ASSERT_TRUE(s->Process(MakeFrame(Fisheye(), AV_PIX_FMT_YUV420P, 2, 33), TimeOf(33), r));
    // Without this wait a later frame could replace frame 2 before the worker took it, and 33
    // would be missing from the list.
    ASSERT_TRUE(WaitFor([&] { return impl->tasksRun_ == 2; }));
    for (int i = 3; i <= 5; ++i) {
      ASSERT_TRUE(s->Process(MakeFrame(Fisheye(), AV_PIX_FMT_YUV420P, i, 33.0 * (i - 1)), TimeOf(33.0 * (i - 1)), r))
          << "the render thread never waits for a busy worker";
    }
  }
  // The lock has ended with the block above; while it was held the worker could not finish and
  // this wait would run into its limit.
  ASSERT_TRUE(WaitIdle(impl));
  // The loop posts the times 66, 99 and 132 while 33 is being stitched. Each replaces the one
  // still waiting, so only 132 is left to take.
  EXPECT_EQ(Stitched(impl), (std::vector<double>{0, 33, 132}));
}

TEST(StitcherAsyncTest, IntervalThreeStitchesFramesOneFourSeven) {
  auto s = AsyncStitcher(3);
  DynamicStitcher::Result r;
  for (int i = 1; i <= 8; ++i) {
    ASSERT_TRUE(s->Process(MakeFrame(Fisheye(), AV_PIX_FMT_YUV420P, i, i), TimeOf(i), r)) << i;
    // Waiting after each frame makes sure none is lost to a newer one, so the interval alone
    // decides what is stitched.
    ASSERT_TRUE(WaitIdle(s->impl()));
    // A repeated frame is not counted.
    if (i == 2) ASSERT_TRUE(s->Process(MakeFrame(Fisheye(), AV_PIX_FMT_YUV420P, i, i), TimeOf(i), r));
  }
  // Had the repeat of frame 2 been counted, the fourth and seventh counted frames would be 3 and
  // 6, giving 1, 3, 6.
  EXPECT_EQ(Stitched(s->impl()), (std::vector<double>{1, 4, 7}));
}

TEST(StitcherAsyncTest, DestructionWaitsForTheRunningTask) {
  auto s = AsyncStitcher();
  StitcherImpl* impl = s->impl();
  DynamicStitcher::Result r;
  ASSERT_TRUE(s->Process(MakeFrame(Fisheye(), AV_PIX_FMT_YUV420P, 1, 0), TimeOf(0), r));
  ASSERT_TRUE(WaitIdle(impl));
  // A thread of its own holds the blender until 100 ms after the destruction began.
  std::atomic<bool> held{false}, destroying{false}, released{false};
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> busy(impl->blenderMutex_);
    held = true;
    while (!destroying) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Set while the mutex is still held, so the blocked task can go on only after this is true.
    released = true;
  });
  // The holder must own the mutex before frame 2 is posted, or the task could end before anything
  // blocks it.
  ASSERT_TRUE(WaitFor([&] { return held.load(); }));
  ASSERT_TRUE(s->Process(MakeFrame(Fisheye(), AV_PIX_FMT_YUV420P, 2, 33), TimeOf(33), r));
  ASSERT_TRUE(WaitFor([&] { return impl->tasksRun_ == 2; }));
  ASSERT_TRUE(s->Process(MakeFrame(Fisheye(), AV_PIX_FMT_YUV420P, 3, 66), TimeOf(66), r));
  // Must come before reset(): that call waits for the task, the task for the holder, and the
  // holder for this flag.
  destroying = true;
  s.reset();
  EXPECT_TRUE(released) << "the stitcher was gone before its running task could end";
  holder.join();
}

}  // namespace
}  // namespace kovrender
