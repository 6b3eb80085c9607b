/*
 * Tests a streaming video denoiser: its delay and flush, its refusals, its weights and thresholds,
 * its Metal variant where no device is available, and the quality it gains on test clips. Frames
 * go in one per call, and finished ones are appended to the caller's vector once a window of
 * neighbours has filled; in the two-sided mode an empty frame flushes the rest. Code -20 means
 * more input is needed and -21 that the stream has ended. The delay tests use flat frames, so one
 * pixel tells which frame came out, while the quality tests compare PSNR against a clean clip.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "block_denoise.h"
#include "block_denoise_cpu.h"
#include "block_denoise_metal.h"
#include "log_capture.h"
#include "video_fixtures.h"

namespace lumo {
namespace {

using video_fixtures::Layout;

using log_capture::Capture;
using log_capture::Logged;

// A 64 x 64 I420 frame whose samples all hold `value`.
cv::Mat Flat(int value, int w = 64, int h = 64) { return cv::Mat(h * 3 / 2, w, CV_8UC1, cv::Scalar(value)); }

// Frame k of a stream of flat frames: values 20 apart, beyond any merge at level 400.
int Value(int k) { return 10 + 20 * k; }

// Outcome of one DenoiseVideoFrame call, kept per call so that a test can check when each frame
// appears and not just that it does.
struct Call {
  int code;
  std::vector<int> frames;  // 1-based ids of the frames returned
};

// Feeds the given number of flat frames, then the given number of empty ones, and records each
// call. The third argument stays 3 even for streams opened with a radius of 1 or 2, and the
// expected delays follow the radius given to Open.
std::vector<Call> Stream(BlockDenoise& d, int frames, int flushes) {
  std::vector<Call> calls;
  auto run = [&](const cv::Mat& in) {
    std::vector<cv::Mat> out;
    Call c{d.DenoiseVideoFrame(in, out, 3, 400).code, {}};
    for (const cv::Mat& m : out) {
      EXPECT_EQ(m.size(), cv::Size(64, 96));
      // Inverts Value and adds 1: a sample of 70 is (70 - 10) / 20 + 1, the fourth frame. This
      // works only while frames come out unblended, which the step of 20 ensures.
      c.frames.push_back((m.at<uchar>(0, 0) - 10) / 20 + 1);
    }
    calls.push_back(c);
  };
  for (int k = 0; k < frames; ++k) run(Flat(Value(k)));
  for (int k = 0; k < flushes; ++k) run(cv::Mat());
  return calls;
}

// With both sides and radius 3 the window is 3 + 1 + 3 = 7 frames, so six calls wait and the
// seventh returns frames 1 to 4: the centre and the three before it, which never get a full left
// side. After ten frames one flush returns the last three. With previous frames only, the window
// is radius + 1 and the last input already returns the last frame, so the first flush reports the
// end. A stream shorter than its window returns no frames at all.
TEST(BlockDenoise, DelayAndFlushOfBothSidesAndPreviousFrames) {
  const Call wait{-20, {}}, eof{-21, {}};
  const struct {
    BlockDenoise::Mode mode;
    int radius, frames;
    std::vector<Call> expected;  // per call, the flushes last
  } cases[] = {
      {BlockDenoise::MODE_BOTH_SIDES, 3, 10,
       {wait, wait, wait, wait, wait, wait, {0, {1, 2, 3, 4}}, {0, {5}}, {0, {6}}, {0, {7}}, {0, {8, 9, 10}}, eof}},
      {BlockDenoise::MODE_BOTH_SIDES, 3, 6, {wait, wait, wait, wait, wait, wait, eof, eof}},
      {BlockDenoise::MODE_BOTH_SIDES, 3, 5, {wait, wait, wait, wait, wait, eof}},
      {BlockDenoise::MODE_BOTH_SIDES, 1, 4, {wait, wait, {0, {1, 2}}, {0, {3}}, {0, {4}}, eof}},
      {BlockDenoise::MODE_PREVIOUS_FRAMES, 2, 5, {wait, wait, {0, {1, 2, 3}}, {0, {4}}, {0, {5}}, eof}},
  };
  for (const auto& c : cases) {
    BlockDenoise d;
    ASSERT_EQ(d.Open(eComputeType::CPU, 64, 64, c.mode, c.radius).code, 0);
    ASSERT_EQ(d.SetPixelFormat(ePixelFormat::YUV420).code, 0);
    // The expected list covers inputs and flushes together, so its length sets the flush count: 12
    // entries for 10 frames give 2 flushes.
    const int flushes = int(c.expected.size()) - c.frames;
    std::vector<Call> got = Stream(d, c.frames, flushes);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].code, c.expected[i].code) << "radius " << c.radius << " call " << i + 1;
      EXPECT_EQ(got[i].frames, c.expected[i].frames) << "radius " << c.radius << " call " << i + 1;
    }
  }
}

// Six frames are one short of the seven-frame window, so the flush has nothing to return and
// reports the end with the failed condition as its message.
TEST(BlockDenoise, ShortStreamEndsWithTheWindowCondition) {
  BlockDenoise d;
  ASSERT_EQ(d.Open(eComputeType::CPU, 64, 64, BlockDenoise::MODE_BOTH_SIDES, 3).code, 0);
  std::vector<cv::Mat> out;
  for (int k = 0; k < 6; ++k) EXPECT_EQ(d.DenoiseVideoFrame(Flat(Value(k)), out, 3, 400).code, -20);
  Logged l = Capture([&] { return d.DenoiseVideoFrame(cv::Mat(), out, 3, 400); });
  EXPECT_EQ(l.result.code, -21);
  EXPECT_EQ(l.result.message, "noise_super_image_queue_.size() < stack_count_");
  EXPECT_NE(l.log.find("lumo: DenoiseVideoFrame: noise_super_image_queue_.size() < stack_count_"), std::string::npos);
  // After the end, a frame is refused too.
  EXPECT_EQ(d.DenoiseVideoFrame(Flat(10), out, 3, 400).code, -21);
  EXPECT_TRUE(out.empty());
}

// In this mode an empty frame returns -21 but does not end the stream: the next real frame is
// denoised with the earlier ones still queued. In the two-sided mode the same call closes the
// stream for good.
TEST(BlockDenoise, PreviousFramesEmptyFrameChangesNothing) {
  BlockDenoise d;
  ASSERT_EQ(d.Open(eComputeType::CPU, 64, 64, BlockDenoise::MODE_PREVIOUS_FRAMES, 2).code, 0);
  std::vector<cv::Mat> out;
  for (int k = 0; k < 3; ++k) d.DenoiseVideoFrame(Flat(Value(k)), out, 2, 400);
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(d.DenoiseVideoFrame(cv::Mat(), out, 2, 400).code, -21);
  // Results are appended, so the three earlier frames must go before the next call's single frame
  // can be counted.
  out.clear();
  EXPECT_EQ(d.DenoiseVideoFrame(Flat(Value(3)), out, 2, 400).code, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].at<uchar>(5, 5), Value(3));
}

TEST(BlockDenoise, FacadeResults) {
  BlockDenoise idle;
  std::vector<cv::Mat> out;
  EXPECT_EQ(idle.SetPixelFormat(ePixelFormat::YUV420).message, "!initialized_");
  EXPECT_EQ(idle.SetPixelFormat(ePixelFormat::YUV420).code, -11);
  EXPECT_EQ(idle.DenoiseVideoFrame(Flat(0), out, 3, 400).code, -11);

  // The two bad CPU radii fail at different checks: -1 gives no message, while 0 gives the
  // condition. SIMD and Vulkan are turned down without a log line. For Metal, radius 4 stops at
  // the limit of 3, while radius 3 gets as far as the missing device.
  const struct {
    eComputeType type;
    int max_ref;
    int code;
    const char* message;
    bool logged;
  } opens[] = {
      {eComputeType::CPU, -1, -10, "", true},
      {eComputeType::CPU, 0, -10, "radius <= 0", true},
      {eComputeType::SIMD, 3, -3, "", false},
      {eComputeType::VULKAN, 3, -3, "", false},
      {eComputeType::METAL, 3, -30, "nullptr == ctx_", true},
      {eComputeType::METAL, 4, -3, "3 < radius", true},
  };
  for (const auto& o : opens) {
    BlockDenoise d;
    Logged l = Capture([&] { return d.Open(o.type, 64, 64, BlockDenoise::MODE_BOTH_SIDES, o.max_ref); });
    EXPECT_EQ(l.result.code, o.code) << o.message;
    EXPECT_EQ(l.result.message, o.message);
    EXPECT_EQ(!l.log.empty(), o.logged) << l.log;
    // A failed Open must leave the object uninitialised, so frames are still refused with -11.
    EXPECT_EQ(d.DenoiseVideoFrame(Flat(0), out, 3, 400).code, -11);
  }

  // A failed open can be retried; a successful one cannot.
  BlockDenoise d;
  EXPECT_EQ(d.Open(eComputeType::CPU, 64, 64, BlockDenoise::MODE_BOTH_SIDES, 0).code, -10);
  EXPECT_EQ(d.Open(eComputeType::CPU, 64, 64, BlockDenoise::MODE_BOTH_SIDES, 2).code, 0);
  // Here the message and the log differ: the result says "duplicated init", while the log holds
  // the condition that was met.
  Logged again = Capture([&] { return d.Open(eComputeType::CPU, 64, 64, BlockDenoise::MODE_BOTH_SIDES, 2); });
  EXPECT_EQ(again.result.code, -5);
  EXPECT_EQ(again.result.message, "duplicated init");
  EXPECT_NE(again.log.find("lumo: Open: initialized_"), std::string::npos);

  Logged nv12 = Capture([&] { return d.SetPixelFormat(ePixelFormat::NV12); });
  EXPECT_EQ(nv12.result.code, -10);
  EXPECT_EQ(nv12.result.message, "unsupport pixel format");
  EXPECT_NE(nv12.log.find("lumo: unsupport pixexl format:NV12"), std::string::npos);
  // No earlier SetPixelFormat call succeeded on this object, so this shows both that YUV420 is the
  // default and that a refused format does not replace it.
  EXPECT_EQ(d.impl()->pixel_format(), ePixelFormat::YUV420);

  // A mode outside the list opens, and then every frame is refused without a log line.
  BlockDenoise odd;
  ASSERT_EQ(odd.Open(eComputeType::CPU, 64, 64, BlockDenoise::Mode(2), 1).code, 0);
  EXPECT_EQ(odd.impl()->ref_dir(), 1);
  Logged refused = Capture([&] { return odd.DenoiseVideoFrame(Flat(0), out, 1, 400); });
  EXPECT_EQ(refused.result.code, -10);
  EXPECT_EQ(refused.result.message, "");
  EXPECT_EQ(refused.log, "");

  EXPECT_TRUE(BlockDenoise::IsComputeTypeSupport(eComputeType::CPU));
  EXPECT_FALSE(BlockDenoise::IsComputeTypeSupport(eComputeType::METAL));
  EXPECT_FALSE(BlockDenoise::IsComputeTypeSupport(eComputeType::VULKAN));
  EXPECT_FALSE(BlockDenoise::IsComputeTypeSupport(eComputeType::SIMD));
}

// The stream has a three-frame window. Had any refused frame been queued, the window would have
// filled early and the second good frame would have returned 0 instead of -20.
TEST(BlockDenoise, FrameOfAnotherShapeIsRefusedAndNothingQueued) {
  BlockDenoise d;
  ASSERT_EQ(d.Open(eComputeType::CPU, 64, 64, BlockDenoise::MODE_BOTH_SIDES, 1).code, 0);
  std::vector<cv::Mat> out;
  EXPECT_EQ(d.DenoiseVideoFrame(Flat(Value(0)), out, 1, 400).code, -20);
  // In turn: too few columns, too few rows (48 instead of 96), and a four-channel type.
  const cv::Mat wrong[] = {Flat(0, 32, 64), Flat(0, 64, 32), cv::Mat(64, 64, CV_8UC4, cv::Scalar::all(0))};
  for (const cv::Mat& w : wrong) {
    Logged l = Capture([&] { return d.DenoiseVideoFrame(w, out, 1, 400); });
    EXPECT_EQ(l.result.code, -10);
    EXPECT_EQ(l.result.message, "frame.cols != frame_cols_ || frame.rows != frame_rows || frame.type() != frame_type");
    EXPECT_NE(l.log.find("lumo: CheckFrameLayout: "), std::string::npos);
  }
  // The stream goes on as if the refused frames had not come.
  EXPECT_EQ(d.DenoiseVideoFrame(Flat(Value(1)), out, 1, 400).code, -20);
  EXPECT_EQ(d.DenoiseVideoFrame(Flat(Value(2)), out, 1, 400).code, 0);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(d.DenoiseVideoFrame(cv::Mat(), out, 1, 400).code, 0);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].at<uchar>(0, 0), Value(2));
}

TEST(BlockDenoise, FramesTooSmallForAMotionBlockPassUnmerged) {
  // 64 x 16: the half-size search picture (32 x 8) holds no 16 x 16 block.
  BlockDenoise d;
  ASSERT_EQ(d.Open(eComputeType::CPU, 64, 16, BlockDenoise::MODE_BOTH_SIDES, 1).code, 0);
  std::vector<cv::Mat> out;
  for (int k = 0; k < 4; ++k) d.DenoiseVideoFrame(Flat(100 + k, 64, 16), out, 1, 400);
  EXPECT_EQ(d.DenoiseVideoFrame(cv::Mat(), out, 1, 400).code, 0);
  ASSERT_EQ(out.size(), 4u);
  // Samples one level apart fall within the range that gets full weight at level 400, unlike the
  // steps of 20 used elsewhere, so unchanged values are a sign that no merging took place.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k].at<uchar>(3, 3), 100 + k);
}

// Each bad case must fail with its own condition and leave the object uninitialised. The 8-pixel
// width is even, so it passes the parity check and fails only against the block size of 16.
TEST(BlockDenoiseBase, InitChecksAndGeometry) {
  const struct {
    int w, h;
    bool chroma;
    int radius;
    const char* message;
  } cases[] = {
      {64, 64, true, 0, "radius <= 0"},
      {17, 64, true, 1, "width % 2 != 0 || height % 2 != 0"},
      {64, 33, true, 1, "width % 2 != 0 || height % 2 != 0"},
      {8, 64, true, 1, "width < block_size || height < block_size"},
      {64, 64, false, 1, "!chroma"},
  };
  for (const auto& c : cases) {
    BlockDenoiseCpu cpu;
    Logged l = Capture([&] { return cpu.Init(c.w, c.h, c.chroma, 16, c.radius); });
    EXPECT_EQ(l.result.code, -10);
    EXPECT_EQ(l.result.message, c.message);
    EXPECT_NE(l.log.find(std::string("lumo: Init: ") + c.message), std::string::npos) << l.log;
    EXPECT_FALSE(cpu.initialized());
  }

  // Radius 3 on both sides gives a stack of 7 and 6 references, as the centre frame is not its own
  // reference. 1920 / 16 is exactly 120 blocks, so no strip is left at the right. 1080 / 16 is 67
  // blocks with 8 rows over, so the bottom strip starts at 67 * 16 = 1072; the chroma strip has
  // half of each value.
  BlockDenoiseCpu hd;
  hd.set_ref_dir(2);
  ASSERT_EQ(hd.Init(1920, 1080, true, 16, 3).code, 0);
  EXPECT_EQ(hd.stack_count(), 7);
  EXPECT_EQ(hd.block_num_x(), 120);
  EXPECT_EQ(hd.block_num_y(), 67);
  EXPECT_EQ(hd.right_side_rects()[0].width, 0);
  EXPECT_EQ(hd.bottom_side_rects()[0], cv::Rect(0, 1072, 1920, 8));
  EXPECT_EQ(hd.bottom_side_rects()[1], cv::Rect(0, 536, 960, 4));
  EXPECT_EQ(hd.right_side_rects()[2].width, 0);
  EXPECT_EQ(hd.stack_ref_datas().size(), 6u);
}

// The table is indexed by pixel difference plus 256, so entry 256 stands for equal pixels and the
// weights mirror around it. At level 400 the weight stays at its full 256 up to a difference of 6,
// then falls to 0 by 19; that is why frames 20 apart never blend.
TEST(BlockDenoiseBase, WeightTableAndThresholds) {
  BlockDenoiseCpu cpu;
  std::vector<int32_t> table;
  cpu.UpdateStackWeightTable(400, table);
  ASSERT_EQ(table.size(), 512u);
  const std::pair<int, int> at400[] = {{0, 256}, {6, 256}, {7, 214}, {8, 172}, {10, 112},
                                       {15, 32}, {18, 5},  {19, 0},   {100, 0}};
  for (auto [d, w] : at400) {
    EXPECT_EQ(table[256 + d], w) << d;
    EXPECT_EQ(table[256 - d], w) << -d;
  }
  cpu.UpdateStackWeightTable(64, table);
  EXPECT_EQ(table[256], 256);
  EXPECT_EQ(table[257], 256);
  EXPECT_EQ(table[258], 64);
  EXPECT_EQ(table[259], 0);
  // Level 0 and below: only the source pixel counts.
  for (int level : {0, -64}) {
    cpu.UpdateStackWeightTable(level, table);
    // All 512 entries are zero, even the one for equal pixels.
    EXPECT_EQ(std::count(table.begin(), table.end(), 0), 512) << level;
  }

  cpu.set_ref_dir(2);
  ASSERT_EQ(cpu.Init(64, 64, true, 16, 3).code, 0);
  cpu.UpdateRefData(3, 0, 7, 400);
  // The six references are the window without its centre, so the nearest are at indices 2 and 3.
  // Their luma threshold is 5 * 400 = 2000, each further frame takes off 200, and chroma gets
  // twice the luma value.
  const int luma[] = {1600, 1800, 2000, 2000, 1800, 1600}, chroma[] = {3200, 3600, 4000, 4000, 3600, 3200};
  for (int k = 0; k < 6; ++k) {
    const auto& r = cpu.stack_ref_datas()[k];
    EXPECT_EQ(r.luma_sad_thresh, luma[k]) << k;
    EXPECT_EQ(r.chroma_sad_thresh, chroma[k]) << k;
    EXPECT_EQ(r.luma_sad_thresh_sq, luma[k] * luma[k]);
  }
}

// Unlike the streaming call, this one wants exactly stack_count frames at once: six are refused.
// With seven, the output is the centre frame, Value(3) = 70, untouched because its neighbours
// differ by at least 20.
TEST(BlockDenoiseBase, DenoiseImagesTakesOneWholeWindow) {
  BlockDenoiseCpu cpu;
  cpu.set_ref_dir(2);
  ASSERT_EQ(cpu.Init(64, 64, true, 16, 3).code, 0);
  std::vector<cv::Mat> frames;
  for (int k = 0; k < 6; ++k) frames.push_back(Flat(Value(k)));
  cv::Mat out;
  Logged l = Capture([&] { return cpu.DenoiseImages(frames, out, 400); });
  EXPECT_EQ(l.result.code, -10);
  EXPECT_EQ(l.result.message, "noise_frames.size() != stack_count_");
  frames.push_back(Flat(Value(6)));
  ASSERT_EQ(cpu.DenoiseImages(frames, out, 400).code, 0);
  EXPECT_EQ(cv::countNonZero(out != Value(3)), 0);
}

// These cases expect a machine or build without a usable Metal device. Bad arguments must be
// reported before the device is looked for; only the valid ones get as far as "nullptr == ctx_". A
// failed Init leaves the object refusing frames with -11.
TEST(BlockDenoiseMetal, FailsWithoutDeviceAfterItsOwnChecks) {
  const struct {
    int w, block, radius, code;
    const char* message;
  } cases[] = {
      {64, 16, 4, -3, "3 < radius"},
      {64, 8, 1, -10, "16 != block_size"},
      {65, 16, 1, -10, "width % 2 != 0 || height % 2 != 0"},
      {64, 16, 0, -10, "radius <= 0"},
      {64, 16, 3, -30, "nullptr == ctx_"},
      {1004, 16, 1, -30, "nullptr == ctx_"},
  };
  for (const auto& c : cases) {
    BlockDenoiseMetal metal;
    metal.set_ref_dir(2);
    Logged l = Capture([&] { return metal.Init(c.w, 64, true, c.block, c.radius); });
    EXPECT_EQ(l.result.code, c.code) << c.message;
    EXPECT_EQ(l.result.message, c.message);
    EXPECT_NE(l.log.find(c.message), std::string::npos) << l.log;
    EXPECT_FALSE(metal.initialized());
    std::vector<cv::Mat> out;
    EXPECT_EQ(metal.DenoiseVideoFrame(Flat(0), out, 1, 400).code, -11);
  }
  BlockDenoiseMetal padded;
  // Init fails here for want of a device, so its result is ignored. The padding choice is made
  // before that point and can still be read; 1004 is not a multiple of 16.
  padded.Init(1004, 64, true, 16, 1);
  EXPECT_TRUE(padded.width_padded());
}

// PSNR of the luma of each denoised frame against the clean clip, beside the noisy input's.
struct Gain {
  std::vector<double> noisy, denoised;
};

// Runs a whole noisy clip through a fresh denoiser of radius 3 and scores each output frame. The
// clips must not be empty, since clean[0] gives the size, and frame k of both must show the same
// picture.
Gain Measure(const std::vector<cv::Mat>& clean, const std::vector<cv::Mat>& noisy, BlockDenoise::Mode mode,
             int noise_level) {
  BlockDenoise d;
  // An I420 Mat has 3/2 of the picture's rows, so 360 rows give a height of 240. EXPECT is used
  // because ASSERT needs a function that returns void.
  EXPECT_EQ(d.Open(eComputeType::CPU, clean[0].cols, clean[0].rows * 2 / 3, mode, 3).code, 0);
  d.SetPixelFormat(ePixelFormat::YUV420);
  std::vector<cv::Mat> out;
  for (const cv::Mat& f : noisy) d.DenoiseVideoFrame(f, out, 3, noise_level);
  // Only the two-sided mode holds back its last frames; the other has already returned everything.
  if (mode == BlockDenoise::MODE_BOTH_SIDES) d.DenoiseVideoFrame(cv::Mat(), out, 3, noise_level);
  EXPECT_EQ(out.size(), noisy.size());
  Gain g;
  for (size_t k = 0; k < out.size() && k < clean.size(); ++k) {
    g.noisy.push_back(video_fixtures::Psnr(video_fixtures::Luma(noisy[k]), video_fixtures::Luma(clean[k])));
    g.denoised.push_back(video_fixtures::Psnr(video_fixtures::Luma(out[k]), video_fixtures::Luma(clean[k])));
  }
  return g;
}

// Gives 0 for an empty list instead of dividing by zero.
double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / v.size();
}

TEST(BlockDenoise, NoisyClipGainsAndPanDoesNotGhost) {
  auto clean = video_fixtures::CleanTestsrc(320, 240, 12, Layout::I420);
  auto noisy = video_fixtures::NoisyTestsrc(320, 240, 12, Layout::I420);
  ASSERT_EQ(clean.size(), 12u);
  ASSERT_EQ(noisy.size(), 12u);
  for (auto mode : {BlockDenoise::MODE_BOTH_SIDES, BlockDenoise::MODE_PREVIOUS_FRAMES}) {
    Gain g = Measure(clean, noisy, mode, 1000);
    // A gain of 3 dB means the mean squared error was about halved.
    EXPECT_GE(Mean(g.denoised), Mean(g.noisy) + 3.0) << "mode " << mode << ": " << Mean(g.noisy) << " -> "
                                                     << Mean(g.denoised);
  }
  auto pan = video_fixtures::Pan(320, 240, 12, 4, false, Layout::I420);
  auto noisy_pan = video_fixtures::Pan(320, 240, 12, 4, true, Layout::I420);
  ASSERT_EQ(pan.size(), 12u);
  ASSERT_EQ(noisy_pan.size(), 12u);
  Gain g = Measure(pan, noisy_pan, BlockDenoise::MODE_BOTH_SIDES, 1000);
  // Checked frame by frame and not on the mean, so that one frame smeared by motion cannot hide
  // behind good ones.
  for (size_t k = 0; k < g.denoised.size(); ++k) EXPECT_GE(g.denoised[k], g.noisy[k]) << "frame " << k;
}

TEST(BlockDenoise, HugeNoiseLevelsNeverFallBelowTheInput) {
  auto clean = video_fixtures::CleanTestsrc(320, 240, 12, Layout::I420);
  auto noisy = video_fixtures::NoisyTestsrc(320, 240, 12, Layout::I420);
  ASSERT_EQ(clean.size(), 12u);
  ASSERT_EQ(noisy.size(), 12u);
  // 13108 and 26215 put the squared block thresholds just past a multiple of 2^32.
  for (int level : {13108, 26215, std::numeric_limits<int>::max()}) {
    // The nearest luma threshold is five times the level: 5 * 13108 = 65540, whose square is
    // 4295491600. Cut to 32 bits that would be 524304, a tiny threshold that rejects blocks it
    // should accept, and the required gain of 1 dB would be at risk.
    Gain g = Measure(clean, noisy, BlockDenoise::MODE_BOTH_SIDES, level);
    ASSERT_EQ(g.denoised.size(), 12u);
    for (size_t k = 0; k < g.denoised.size(); ++k)
      EXPECT_GE(g.denoised[k], g.noisy[k] + 1.0) << "level " << level << " frame " << k;
  }
}

TEST(BlockDenoise, RadiusZeroPassesThroughAndColourLayoutsStay) {
  auto noisy = video_fixtures::NoisyTestsrc(320, 240, 12, Layout::I420);
  ASSERT_EQ(noisy.size(), 12u);
  BlockDenoise d;
  ASSERT_EQ(d.Open(eComputeType::CPU, 320, 240, BlockDenoise::MODE_BOTH_SIDES, 2).code, 0);
  std::vector<cv::Mat> out;
  // The stream is opened with radius 2 but each call passes 0. The five-frame window still sets
  // the delay, so a flush is needed to get all six frames, yet every frame must come back bit for
  // bit.
  for (int k = 0; k < 6; ++k) d.DenoiseVideoFrame(noisy[k], out, 0, 1000);
  d.DenoiseVideoFrame(cv::Mat(), out, 0, 1000);
  ASSERT_EQ(out.size(), 6u);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(cv::norm(out[k], noisy[k], cv::NORM_INF), 0) << k;

  for (Layout layout : {Layout::BGR24, Layout::BGRA32}) {
    auto frames = video_fixtures::NoisyTestsrc(320, 240, 6, layout);
    ASSERT_EQ(frames.size(), 6u);
    BlockDenoise c;
    ASSERT_EQ(c.Open(eComputeType::CPU, 320, 240, BlockDenoise::MODE_BOTH_SIDES, 1).code, 0);
    ASSERT_EQ(c.SetPixelFormat(layout == Layout::BGR24 ? ePixelFormat::BGR24 : ePixelFormat::BGRA32).code, 0);
    std::vector<cv::Mat> res;
    for (const cv::Mat& f : frames) c.DenoiseVideoFrame(f, res, 1, 1000);
    c.DenoiseVideoFrame(cv::Mat(), res, 1, 1000);
    ASSERT_EQ(res.size(), 6u);
    for (size_t k = 0; k < res.size(); ++k) {
      EXPECT_EQ(res[k].type(), frames[k].type());
      EXPECT_EQ(res[k].size(), frames[k].size());
      // The comparison is with the noisy input, not a clean clip: denoising does change the
      // pixels, so this is only a floor that catches swapped channels or broken colours.
      EXPECT_GT(video_fixtures::Psnr(res[k], frames[k]), 25.0);
    }
  }
}

}  // namespace
}  // namespace lumo
