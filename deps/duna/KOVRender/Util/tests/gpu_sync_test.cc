// Fences across two engines whose contexts share objects, the once-only
// feature probe and the CUDA tables on a machine without CUDA.
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "Core/OffscreenEnv.h"
#include "cuda_util.h"
#include "gpu_limits.h"
#include "gpu_sync_event.h"
#include "llog.h"
#include "offscreen_engine.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace kovrender {
namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot disturb the timing checks.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Turns on logging to stderr just for the run and returns what was written, so a test can check
// log lines.
std::string StderrOf(const std::function<void()>& run) {
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  run();
  std::string out = testing::internal::GetCapturedStderr();
  zor::log_to_stderr = false;
  return out;
}

// The constructor's pass flag is used up by the first wait. The second has neither flag nor signal
// and runs into its timeout.
TEST(GPUSyncEvent, PassFlagServesOneWaitThenWaitsNeedASignal) {
  GPUSyncEvent passing(true);
  auto start = Clock::now();
  EXPECT_TRUE(passing.Wait(-1));
  EXPECT_LT(MsSince(start), 50);
  start = Clock::now();
  std::string log = StderrOf([&] { EXPECT_FALSE(passing.Wait(100)); });
  // Five milliseconds of slack below the 100 ms timeout absorb timer rounding.
  EXPECT_GE(MsSince(start), 95);
  EXPECT_NE(log.find("wait finish false"), std::string::npos) << log;
  EXPECT_FALSE(passing.Wait(0));

  // WaitSubmitedDraw differs from Wait when nothing was ever signalled: it succeeds at once
  // instead of timing out.
  GPUSyncEvent never;
  start = Clock::now();
  EXPECT_TRUE(never.WaitSubmitedDraw(300));
  EXPECT_LT(MsSince(start), 50);
}

// The waiter thread builds its own context, waits for the promise and then blocks on the event,
// while this thread draws and signals. The sleeps only make it likely that the waiter is already
// blocked when the signal comes; the result does not depend on that.
TEST(GPUSyncEvent, FenceSignalledOnOneThreadIsWaitedOnAnother) {
  Torvik::test::OffscreenEngine signaller;
  ASSERT_TRUE(signaller.gfx()->IsValid());
  GPUSyncEvent event;
  std::promise<void> drawn;
  std::future<bool> waited = std::async(std::launch::async, [&] {
    // The waiter's context shares the signaller's objects, fences included.
    Torvik::OffscreenEnv waiterEnv(false, signaller.ctx(), false);
    if (!waiterEnv.appContext()->gfx()->IsValid()) return false;
    // The promise keeps its value, so it does not matter whether set_value runs before or after
    // this wait.
    drawn.get_future().wait();
    const bool first = event.Wait(-1);
    // Each Singal serves one wait: the next one times out for want of a signal.
    const bool second = event.Wait(20);
    waiterEnv.appContext()->gfx()->Discard();
    // True only if the first wait succeeded and the second timed out, which folds both checks into
    // one result for the main thread.
    return first && !second;
  });
  signaller.makeCurrent();
  Torvik::test::Pass target = Torvik::test::MakePass(signaller.gfx(), 32, 32);
  // An empty clearing pass is enough to give the GPU work ahead of the fence.
  signaller.gfx()->BeginPass(target.pass, Torvik::PassAction::Clear(glm::vec4(1, 0, 0, 1)));
  signaller.gfx()->EndPass();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  drawn.set_value();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  event.Singal(signaller.gfx());
  // The bounded wait stops the test from reading the result while the waiter is still blocked.
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(waited.get());
  // A fence that completed before the wait is still a success.
  event.Singal(signaller.gfx());
  signaller.gfx()->CommitFrame();
  EXPECT_TRUE(event.WaitSubmitedDraw(-1));
  EXPECT_TRUE(event.WaitSubmitedDraw(0));  // nothing pending any more
}

TEST(GPULimits, ProbeMatchesTheEngineAndLeavesTheCallersContext) {
  Torvik::test::OffscreenEngine engine;
  ASSERT_TRUE(engine.gfx()->IsValid());
  // Codes 0 to 17 are compared with the engine's own answers; 18 and -1, just outside that range,
  // must give false.
  for (int code = 0; code < 18; ++code) {
    const auto feature = static_cast<Torvik::GfxFeature::Code>(code);
    EXPECT_EQ(GPULimits::IsFeatureSupport(feature), engine.gfx()->QueryFeature(feature)) << code;
  }
  // The caller's context is still current: its pass clears and reads back.
  Torvik::test::Pass target = Torvik::test::MakePass(engine.gfx(), 4, 4);
  engine.gfx()->BeginPass(target.pass, Torvik::PassAction::Clear(glm::vec4(0, 1, 0, 1)));
  engine.gfx()->EndPass();
  const auto pixels = Torvik::test::ReadPixels(engine.gfx(), target.pass, 4, 4);
  // Byte 1 is green and byte 0 is red, so the clear colour landed in this context's target.
  EXPECT_EQ(pixels[1], 255);
  EXPECT_EQ(pixels[0], 0);
  EXPECT_FALSE(GPULimits::IsFeatureSupport(static_cast<Torvik::GfxFeature::Code>(18)));
  EXPECT_FALSE(GPULimits::IsFeatureSupport(static_cast<Torvik::GfxFeature::Code>(-1)));
}

// Passes only where neither library can be loaded. The output is compared whole, so a second load
// attempt by the pop, or any other stderr line, would fail it.
TEST(CudaUtil, WithoutTheLibrariesBothLoadLinesPrintOnceAndNothingIsPushed) {
  testing::internal::CaptureStderr();
  const bool pushed = CudaUtil::CudaPushContext(nullptr);
  CudaUtil::CudaPopContext();
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(pushed);
  EXPECT_EQ(out, "Cannot load libcuda.so.1\nCannot load libcudart.so.8.0.61\n");
  // The function tables stay null after a failed load, so code using them must check first.
  EXPECT_EQ(cu, nullptr);
  EXPECT_EQ(curt, nullptr);

  AVFrame* frame = av_frame_alloc();
  // A software format has no CUDA context, whatever else the frame holds.
  frame->format = AV_PIX_FMT_NV12;
  EXPECT_EQ(CudaUtil::CudaContextFromFrame(frame), nullptr);
  frame->format = AV_PIX_FMT_CUDA;  // without a hardware frames context
  EXPECT_EQ(CudaUtil::CudaContextFromFrame(frame), nullptr);
  av_frame_free(&frame);
}

}  // namespace
}  // namespace kovrender
