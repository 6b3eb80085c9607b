/*
 * Runs the export wrappers on the real library with small flat images and checks results, error
 * codes and log lines. Streams are followed from the first buffered frames through the end marker
 * and into the failures after it. The expected back-ends hold only on a host where neither Metal
 * nor Vulkan is supported, as choices then end at the CPU, code 1. Caller errors abort the
 * process, so they are checked in death tests.
 */
#include <gtest/gtest.h>

#include <functional>

#include "algo_block_denoise.h"
#include "algo_compute_type.h"
#include "algo_frame_insert.h"
#include "algo_sequence_denoise.h"
#include "llog.h"

namespace wrex {
namespace {

// Works because the log goes to stderr. GoogleTest allows one stderr capture at a time, so fn must
// not start another.
std::string CaptureLog(const std::function<void()>& fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

cv::Mat Flat(int value) { return cv::Mat(64, 64, CV_8UC4, cv::Scalar::all(value)); }

TEST(AlgoComputeType, FallsBackToTheCpu) {
  // Only an explicit request that falls back is logged; -1 ends at the CPU silently. 2 and 4 are
  // returned as they are.
  const struct {
    int requested, chosen;
    const char* line;
  } cases[] = {
      {3, 1, " block denoise update compute type from 3 to 1"},
      {7, 1, " block denoise update compute type from 7 to 1"},
      {-1, 1, nullptr},
      {1, 1, nullptr},
      {2, 2, nullptr},
      {4, 4, nullptr},
  };
  for (const auto& c : cases) {
    int chosen = 0;
    std::string log = CaptureLog([&] { chosen = GetLUMOComputeType(c.requested); });
    EXPECT_EQ(chosen, c.chosen) << c.requested;
    if (c.line)
      EXPECT_NE(log.find(c.line), std::string::npos) << log;
    else
      EXPECT_EQ(log, "") << c.requested;
  }
}

TEST(AlgoBlockDenoise, StreamAgainAndEof) {
  auto param = std::make_shared<AlgoBlockDenoise::AlgoBlockDenoiseParam>();
  param->computeType = 3;  // Metal asked for, none here
  param->width = 64;
  param->height = 64;
  // With two reference frames on both sides, the first four frames are only held and the fifth
  // brings the first output.
  param->maxReferFrameNum = 2;
  AlgoBlockDenoise algo;
  ASSERT_EQ(algo.Prepare(param), kWrexNoError);
  EXPECT_EQ(param->computeType, 1);

  std::vector<cv::Mat> out;
  for (int k = 0; k < 4; ++k) {
    bool again = false;
    EXPECT_EQ(algo.Denoise(Flat(10 + 20 * k), 2, 400, out, again), kWrexNoError);
    EXPECT_TRUE(again) << k;
  }
  for (int k = 4; k < 6; ++k) {
    bool again = false;
    EXPECT_EQ(algo.Denoise(Flat(10 + 20 * k), 2, 400, out, again), kWrexNoError);
    EXPECT_FALSE(again);
  }
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].type(), CV_8UC4);
  EXPECT_EQ(algo.DenoiseEof(out), kWrexNoError);
  // Six frames went in, and the two still held at the end bring out from four to six.
  EXPECT_EQ(out.size(), 6u);

  // A second end, and a frame after it, fail with the library's eof code.
  FErrorPtr err;
  std::string log = CaptureLog([&] { err = algo.DenoiseEof(out); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, -21);
  EXPECT_EQ(err->description, "");
  EXPECT_EQ(err->domain, kWrexErrorDomain);
  EXPECT_NE(log.find("Denoise eof failed! error code = -21"), std::string::npos);
  bool again = false;
  log = CaptureLog([&] { err = algo.Denoise(Flat(0), 2, 400, out, again); });
  ASSERT_TRUE(err);
  EXPECT_NE(log.find("Denoise failed! error code = -21"), std::string::npos);

  // Reset starts a fresh denoiser of the new size.
  ASSERT_EQ(algo.Reset(32, 32), kWrexNoError);
  // The wrapper kept the same parameter object, so the new size shows through the test's own
  // pointer.
  EXPECT_EQ(param->width, 32);
  // out still holds the first stream's results; without clearing, the final size would not count
  // just the five new frames.
  out.clear();
  for (int k = 0; k < 5; ++k) algo.Denoise(cv::Mat(32, 32, CV_8UC4, cv::Scalar::all(7)), 2, 400, out, again);
  EXPECT_EQ(algo.DenoiseEof(out), kWrexNoError);
  EXPECT_EQ(out.size(), 5u);
}

TEST(AlgoBlockDenoise, ShortClipAndFailedOpen) {
  auto param = std::make_shared<AlgoBlockDenoise::AlgoBlockDenoiseParam>();
  param->width = 64;
  param->height = 64;
  AlgoBlockDenoise algo;
  ASSERT_EQ(algo.Prepare(param), kWrexNoError);
  std::vector<cv::Mat> out;
  bool again = false;
  // With the default of three reference frames, six frames are too few for any output: all are
  // held, and the end then fails with out still empty.
  for (int k = 0; k < 6; ++k) algo.Denoise(Flat(k), 3, 400, out, again);
  FErrorPtr err;
  std::string log = CaptureLog([&] { err = algo.DenoiseEof(out); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, -21);
  EXPECT_NE(log.find("Denoise eof failed! error code = -21"), std::string::npos);
  EXPECT_TRUE(out.empty());

  // The odd width makes the open fail with -10. The logged type is 1 because -1 was settled before
  // the open.
  auto odd = std::make_shared<AlgoBlockDenoise::AlgoBlockDenoiseParam>();
  odd->width = 63;
  odd->height = 64;
  AlgoBlockDenoise failed;
  log = CaptureLog([&] { err = failed.Prepare(odd); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, -10);
  EXPECT_NE(log.find("Open denoise failed! error code = -10 type 1 w 63 h 64 referDirection 1 maxReferFrameNum 3"),
            std::string::npos)
      << log;
  // The failed open left a denoiser object in place, so this -11 comes from the library and not
  // from the wrapper's own answer for a missing one.
  log = CaptureLog([&] { err = failed.Denoise(Flat(0), 3, 400, out, again); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, -11);
  EXPECT_NE(log.find("Denoise failed! error code = -11"), std::string::npos);
}

TEST(AlgoSequenceDenoise, StreamAndStickyOpenFailure) {
  auto param = std::make_shared<AlgoSequenceDenoise::AlgoSequenceDenoiseParam>();
  AlgoSequenceDenoise algo;
  ASSERT_EQ(algo.Prepare(param), kWrexNoError);
  EXPECT_EQ(param->computeType, 1);
  std::vector<cv::Mat> out, all;
  for (int k = 0; k < 8; ++k) {
    bool again = false;
    EXPECT_EQ(algo.Denoise(Flat(100), out, again), kWrexNoError);
    // The first six frames are only held; the seventh is the first to give output.
    EXPECT_EQ(again, k < 6) << k;
    // out is not cleared between calls, so the total of 8 comes out right only if each call leaves
    // just its own results in it.
    all.insert(all.end(), out.begin(), out.end());
  }
  EXPECT_EQ(algo.DenoiseEof(out), kWrexNoError);
  all.insert(all.end(), out.begin(), out.end());
  EXPECT_EQ(all.size(), 8u);
  bool again = false;
  FErrorPtr err;
  std::string log = CaptureLog([&] { err = algo.Denoise(Flat(100), out, again); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, -21);
  EXPECT_NE(log.find("sequence denoise EOF?"), std::string::npos);
  log = CaptureLog([&] { err = algo.DenoiseEof(out); });
  EXPECT_NE(log.find("sequence denoise eof failed! error code = -21"), std::string::npos);

  auto opencl = std::make_shared<AlgoSequenceDenoise::AlgoSequenceDenoiseParam>();
  // Type 4 passes through the back-end choice unchanged, so it is the library's open that refuses
  // it, with -3.
  opencl->computeType = 4;
  AlgoSequenceDenoise failed;
  log = CaptureLog([&] { err = failed.Prepare(opencl); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, -3);
  EXPECT_NE(log.find("Open denoise failed! error code = -3 type 4 denoise level 3"), std::string::npos) << log;
  // The wrapper shares this object, so the change reaches Reset, whose open then succeeds.
  opencl->computeType = 1;
  EXPECT_EQ(failed.Reset(), kWrexNoError);
  FErrorPtr still = failed.Denoise(Flat(0), out, again);
  EXPECT_EQ(still, err);  // the first failure stays
}

TEST(AlgoFrameInsert, ImageTypesAndFractions) {
  AlgoFrameInsert insert;
  EXPECT_EQ(insert.image_type_code(), 0);
  insert.SetImageType(EX_MAT_COLOR_I420);
  EXPECT_EQ(insert.image_type_code(), 2);
  insert.SetImageType(EX_MAT_COLOR_RGBA);
  EXPECT_EQ(insert.image_type_code(), 4);
  cv::Mat a = Flat(0), b = Flat(200);
  insert.SetFrame(a, b);
  // The expected value is 200 * (index + 1) / (count + 1): index 2 of 3 gives 200 * 3 / 4 = 150,
  // and index 0 of 3 gives 50.
  const struct {
    int index, count, value;
  } cases[] = {{0, 1, 100}, {2, 3, 150}, {0, 3, 50}};
  for (const auto& c : cases) {
    cv::Mat out;
    insert.GetInterpImage(c.index, c.count, out);
    ASSERT_EQ(out.type(), CV_8UC4);
    EXPECT_NEAR(out.at<cv::Vec4b>(20, 20)[0], c.value, 1) << c.index << "/" << c.count;
  }
  cv::Mat pa(128, 256, CV_8UC4, cv::Scalar::all(40)), pb(128, 256, CV_8UC4, cv::Scalar::all(80));
  std::vector<cv::Mat> panos;
  // No SetFrame is needed for this pair, but the RGBA layout set above still applies.
  insert.PanoImageInterp(pa, pb, 2, panos);
  ASSERT_EQ(panos.size(), 2u);
  EXPECT_EQ(panos[0].size(), pa.size());
}

// Each statement runs in a child process that must die with the given text on stderr, so the
// aborts do not end the test run.
TEST(AlgoFrameInsertDeathTest, CallerErrorsAreChecked) {
  EXPECT_DEATH(
      {
        AlgoFrameInsert insert;
        insert.SetImageType(ExMatColorType2(2));
      },
      " error imageType 2");
  // The rows agree and only the columns differ. The size check comes before the frames reach the
  // library, so no image type has to be set.
  EXPECT_DEATH(
      {
        AlgoFrameInsert insert;
        cv::Mat a(4, 4, CV_8UC4);
        cv::Mat b(4, 5, CV_8UC4);
        insert.SetFrame(a, b);
      },
      " cols mismatch 4 != 5");
  // The first Prepare succeeds and leaves a denoiser behind, which is what the second one aborts
  // on.
  EXPECT_DEATH(
      {
        AlgoBlockDenoise algo;
        auto p = std::make_shared<AlgoBlockDenoise::AlgoBlockDenoiseParam>();
        p->width = p->height = 64;
        algo.Prepare(p);
        algo.Prepare(p);
      },
      " prepare twice ");
  EXPECT_DEATH(
      {
        AlgoSequenceDenoise algo;
        algo.Reset();
      },
      " reset but denoiseParam_ null");
}

}  // namespace
}  // namespace wrex
