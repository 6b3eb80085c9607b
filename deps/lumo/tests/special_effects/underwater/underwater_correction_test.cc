/*
 * Drives UnderwaterCorrection through its public calls: Open picks and initialises an
 * implementation, the setters tune it, and ProcessVideoFrame corrects one frame. The facade tests
 * pin down which check answers first, by error code, message and log line. The quality tests tint
 * a known scene, correct it and measure how close the result comes to the scene. An opened object
 * carries its brightening exponent and atmospheric light from frame to frame, so results are
 * compared between fresh objects unless the carrying itself is tested. Running without a look
 * table logs a line per frame, hence the log captures around such calls.
 */
#include "underwater_correction.h"

#include <gtest/gtest.h>

#include <CoreVideo/CoreVideo.h>

#include <opencv2/imgproc.hpp>

#include <cstring>

#include "log_capture.h"
#include "lut3d_files.h"
#include "underwater_correction_base.h"
#include "underwater_correction_metal_v2.h"
#include "underwater_scenes.h"
#include "video_fixtures.h"

namespace lumo {
namespace {

using log_capture::Capture;
using log_capture::CaptureLog;
namespace scenes = underwater_scenes;

cv::Mat Bgra(const cv::Mat& bgr) {
  cv::Mat out;
  cv::cvtColor(bgr, out, cv::COLOR_BGR2BGRA);
  return out;
}
cv::Mat Bgr(const cv::Mat& bgra) {
  cv::Mat out;
  cv::cvtColor(bgra, out, cv::COLOR_BGRA2BGR);
  return out;
}

// EXPECT instead of ASSERT, because gtest's ASSERT returns without a value and so fits only void
// functions. A failed Open is reported, but the caller runs on with the object.
UnderwaterCorrection OpenCpu(int w, int h) {
  UnderwaterCorrection uw;
  EXPECT_EQ(uw.Open(w, h, eComputeType::CPU).code, 0);
  return uw;
}

// A frame with an underwater cast whose channel means are in range.
cv::Mat CastChart(int w, int h) { return Bgra(scenes::Underwater(scenes::Chart(w, h))); }

TEST(UnderwaterFacade, ComputeTypeProbes) {
  EXPECT_TRUE(UnderwaterCorrection::IsComputeTypeSupport(eComputeType::CPU));
  EXPECT_FALSE(UnderwaterCorrection::IsComputeTypeSupport(eComputeType::SIMD));
  EXPECT_FALSE(UnderwaterCorrection::IsComputeTypeSupport(eComputeType::VULKAN));
  EXPECT_FALSE(UnderwaterCorrection::IsComputeTypeSupport(eComputeType::OPENCL));
  // This platform has no Metal device.
  EXPECT_FALSE(UnderwaterCorrection::IsComputeTypeSupport(eComputeType::METAL));
}

TEST(UnderwaterFacade, OpenSizesAndTypes) {
  cv::Mat out;
  const cv::Mat frame = CastChart(1920, 1080);
  {
    UnderwaterCorrection uw;
    // Width 31 fails the facade's own limit of 32, before an implementation is made. impl()
    // therefore stays null, and processing answers -11.
    const auto r = Capture([&] { return uw.Open(31, 1080, eComputeType::CPU); });
    EXPECT_EQ(r.result.code, -10);
    EXPECT_EQ(r.result.message, "width < 32 || height < 32");
    EXPECT_NE(r.log.find("lumo: Open: width < 32 || height < 32"), std::string::npos);
    EXPECT_EQ(uw.impl(), nullptr);
    EXPECT_EQ(uw.ProcessVideoFrame(frame, out).code, -11);
  }
  {
    UnderwaterCorrection uw;
    // 48 passes the facade's limit of 32 but fails the implementation's 64. The implementation
    // stays in place uninitialised, so processing still answers -11, this time from its own check.
    EXPECT_EQ(uw.Open(48, 48, eComputeType::CPU).message, "height_ < 64 || width_ < 64");
    ASSERT_NE(uw.impl(), nullptr);
    const cv::Mat small(48, 48, CV_8UC4, cv::Scalar(100, 90, 30, 255));
    const auto r = Capture([&] { return uw.ProcessVideoFrame(small, out); });
    EXPECT_EQ(r.result.code, -11);
    EXPECT_NE(r.log.find("lumo: ProcessFrame: !initialized_"), std::string::npos);
  }
  for (eComputeType type : {eComputeType::SIMD, eComputeType::OPENCL, eComputeType::CUDA, eComputeType::OPENGL,
                            eComputeType::VULKAN}) {
    UnderwaterCorrection uw;
    const aError r = uw.Open(1920, 1080, type);
    EXPECT_EQ(r.code, -3);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(uw.impl(), nullptr);
  }
  {
    // A second Open changes nothing: still the CPU implementation at 1920 x 1080.
    UnderwaterCorrection uw = OpenCpu(1920, 1080);
    UnderwaterCorrectionBase* first = uw.impl();
    // Returns 0 without taking up the new size or type; the 1280 x 720 frame below is refused
    // because the first size still holds.
    EXPECT_EQ(uw.Open(1280, 720, eComputeType::METAL).code, 0);
    EXPECT_EQ(uw.impl(), first);
    EXPECT_EQ(uw.ProcessVideoFrame(frame, out).code, 0);
    const auto r = Capture([&] { return uw.ProcessVideoFrame(CastChart(1280, 720), out); });
    EXPECT_EQ(r.result.code, -10);
    EXPECT_EQ(r.result.message, "input image size change");
    EXPECT_NE(r.log.find("lumo: input image change to size:[1280 x 720]"), std::string::npos);
  }
}

TEST(UnderwaterFacade, MetalIsCreatedButHasNoDeviceHere) {
  UnderwaterCorrection uw;
  // The compute type is announced on stdout, apart from the log that Capture collects, so both are
  // recorded around the one Open.
  testing::internal::CaptureStdout();
  const auto r = Capture([&] { return uw.Open(1920, 1080, eComputeType::METAL); });
  const std::string info = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.result.code, -30);
  EXPECT_EQ(r.result.message, "nullptr == ctx_");
  EXPECT_NE(r.log.find("lumo: Init: nullptr == ctx_"), std::string::npos);
  EXPECT_NE(info.find("underwater correction compute type:metal"), std::string::npos);
  // The failed Init leaves the implementation in place, as on the CPU, so later calls meet its
  // initialised check rather than a null pointer.
  ASSERT_NE(dynamic_cast<UnderwaterCorrectionMetalV2*>(uw.impl()), nullptr);
  cv::Mat out;
  const auto frame = Capture([&] { return uw.ProcessVideoFrame(CastChart(1920, 1080), out); });
  EXPECT_EQ(frame.result.code, -11);
  EXPECT_EQ(frame.result.message, "!initialized_");
  // Pixel buffers reach the Metal implementation, which is not initialised.
  CVPixelBufferRef in = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 1920, 1080, kCVPixelFormatType_32BGRA, nullptr, &in), kCVReturnSuccess);
  EXPECT_EQ(uw.ProcessVideoFrame(in, in).code, -11);
  // The pixel format is checked before the initialised flag: with RGBA32 the same buffer now gives
  // -10 where BGRA32 gave -11.
  uw.SetPixelFormat(ePixelFormat::RGBA32);
  const aError wrong_format = uw.ProcessVideoFrame(in, in);
  EXPECT_EQ(wrong_format.code, -10);
  EXPECT_EQ(wrong_format.message, "pixel_format_ != ePixelFormat::BGRA32");
  CVPixelBufferRelease(in);
  EXPECT_NE(std::string(kUnderwaterV2KernelSource).find("kernel void RemoveWaterThenLut"), std::string::npos);
}

TEST(UnderwaterFacade, PixelBuffersNeedMetal) {
  CVPixelBufferRef in = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 64, 64, kCVPixelFormatType_32BGRA, nullptr, &in), kCVReturnSuccess);
  UnderwaterCorrection empty;
  EXPECT_EQ(empty.ProcessVideoFrame(in, in).code, -11);
  UnderwaterCorrection uw = OpenCpu(64, 64);
  const aError r = uw.ProcessVideoFrame(in, in);
  EXPECT_EQ(r.code, -3);
  EXPECT_EQ(r.message, "");
  CVPixelBufferRelease(in);
}

TEST(UnderwaterFacade, SettersBeforeOpenAndTheCarriedState) {
  UnderwaterCorrection empty;
  // Recognisable values: without an implementation the getter must leave its arguments untouched.
  float e = 5.f;
  cv::Vec3f light(1, 2, 3);
  empty.GetVideoModeParams(e, light);
  EXPECT_EQ(e, 5.f);
  EXPECT_EQ(light, cv::Vec3f(1, 2, 3));
  // A path that cannot be opened gives -4 on an opened object; -11 here shows that the missing
  // implementation is noticed before the file matters.
  EXPECT_EQ(empty.SetLutFilePath("/nonexistent").code, -11);
  empty.SetParams({0.3f, 0.1f});
  empty.SetVideoModeParams(1.f, light);
  empty.ResetEOF();
  empty.SetPixelFormat(ePixelFormat::RGB24);

  UnderwaterCorrection uw = OpenCpu(64, 64);
  uw.SetVideoModeParams(0.9f, cv::Vec3f(10, 20, 30));
  // The pair equals the parameters a new object starts with, so the first call already counts as
  // no change and keeps the carried state. The second shows that repeating the call does too.
  const underwater::UnderWaterCorrectionParams keep[] = {{1.0f, 0.5f}, {1.0f, 0.5f}};
  for (const auto& p : keep) {
    uw.SetParams(p);
    uw.GetVideoModeParams(e, light);
    EXPECT_EQ(e, 0.9f);
    EXPECT_EQ(light, cv::Vec3f(10, 20, 30));
  }
  // A change of one parameter, from 0.5 to 0.6, is enough to clear both carried values.
  uw.SetParams({1.0f, 0.6f});
  uw.GetVideoModeParams(e, light);
  EXPECT_EQ(e, 0.f);
  EXPECT_EQ(light, cv::Vec3f(0, 0, 0));
}

TEST(UnderwaterFacade, FramesOfAnotherLayoutAreRefused) {
  UnderwaterCorrection uw = OpenCpu(64, 64);
  cv::Mat out;
  const aError deep = uw.ProcessVideoFrame(cv::Mat(64, 64, CV_16UC4, cv::Scalar(9000, 8000, 1000, 0)), out);
  EXPECT_EQ(deep.code, -10);
  EXPECT_EQ(deep.message, "CV_8U != in.depth()");
}

TEST(UnderwaterFacade, EndOfStreamUntilResetEOF) {
  UnderwaterCorrection uw = OpenCpu(64, 64);
  const cv::Mat frame = CastChart(64, 64);
  cv::Mat out;
  EXPECT_EQ(uw.ProcessVideoFrame(frame, out).code, 0);
  // An empty frame marks the end of the stream, and that state holds: the valid frame after it
  // also gets -21 until ResetEOF clears it.
  EXPECT_EQ(uw.ProcessVideoFrame(cv::Mat(), out).code, -21);
  EXPECT_EQ(uw.ProcessVideoFrame(frame, out).code, -21);
  uw.ResetEOF();
  EXPECT_EQ(uw.ProcessVideoFrame(frame, out).code, 0);
}

TEST(UnderwaterFacade, LookTableFiles) {
  UnderwaterCorrection uw = OpenCpu(128, 96);
  const cv::Mat frame = CastChart(128, 96);
  cv::Mat out;
  // No table: each frame logs the empty table and succeeds.
  const auto none = Capture([&] { return uw.ProcessVideoFrame(frame, out); });
  EXPECT_EQ(none.result.code, 0);
  EXPECT_NE(none.log.find("lumo: lut is empty. "), std::string::npos);
  EXPECT_EQ(out.type(), CV_8UC4);

  const auto missing = Capture([&] { return uw.SetLutFilePath(testing::TempDir() + "missing.lut"); });
  EXPECT_EQ(missing.result.code, -4);
  EXPECT_NE(missing.log.find("lumo: can't open binary file to read "), std::string::npos);
  // A complete table with four bytes at offset 8 overwritten by zero. The file can be opened but
  // its contents are refused, so the code is -10 and not the -4 of a missing file.
  std::vector<uint8_t> bad = lut3d_files::Bytes(16, 256, 16, lut3d_files::Identity);
  const int32_t zero = 0;
  std::memcpy(bad.data() + 8, &zero, 4);
  CaptureLog([&] { EXPECT_EQ(uw.SetLutFilePath(lut3d_files::Write("uw_bad.lut", bad)).code, -10); });

  // The inverting table at strength 1 inverts the corrected colours; at strength 0.5 it meets grey.
  cv::Mat plain, inverted;
  // Both objects start without carried values and see the same frame, so the table is the sole
  // difference between plain and inverted.
  UnderwaterCorrection a = OpenCpu(128, 96), b = OpenCpu(128, 96);
  ASSERT_EQ(b.SetLutFilePath(lut3d_files::WriteTable("uw_invert16.lut", 16, lut3d_files::Inverting)).code, 0);
  CaptureLog([&] { ASSERT_EQ(a.ProcessVideoFrame(frame, plain).code, 0); });
  ASSERT_EQ(b.ProcessVideoFrame(frame, inverted).code, 0);
  cv::Mat expected = Bgr(plain);
  // bitwise_not gives 255 - v for each byte. It works on the BGR copy, because inverting alpha as
  // well would turn 255 into 0.
  cv::bitwise_not(expected, expected);
  EXPECT_LE(cv::norm(Bgr(inverted), expected, cv::NORM_INF), 2);

  // One node per value: the identity of step 1 changes nothing, 255 included.
  const std::string direct = lut3d_files::WriteTable("uw_identity1.lut", 1, lut3d_files::Identity);
  UnderwaterCorrection c = OpenCpu(128, 96);
  ASSERT_EQ(c.SetLutFilePath(direct).code, 0);
  // Deleting the file before the first frame shows that SetLutFilePath has already read the whole
  // table.
  std::remove(direct.c_str());
  cv::Mat same;
  ASSERT_EQ(c.ProcessVideoFrame(frame, same).code, 0);
  EXPECT_EQ(cv::norm(same, plain, cv::NORM_INF), 0);
}

TEST(UnderwaterCorrectionQuality, KnownCastOnAChartAndOnTestsrc2) {
  // Identity table, strength 1: the cast recedes.
  const std::string identity = lut3d_files::WriteTable("uw_identity4.lut", 4, lut3d_files::Identity);
  struct Scene {
    const char* name;
    cv::Mat J;
    bool chart;
  };
  std::vector<Scene> list = {{"chart 1920x1080", scenes::Chart(1920, 1080), true},
                             {"chart 333x197", scenes::Chart(333, 197), true}};
  const auto clip = video_fixtures::CleanTestsrc(640, 360, 1, video_fixtures::Layout::BGR24);
  ASSERT_EQ(clip.size(), 1u);
  list.push_back({"testsrc2 640x360", clip[0], false});
  for (const Scene& s : list) {
    const cv::Mat I = scenes::Underwater(s.J);
    UnderwaterCorrection uw = OpenCpu(s.J.cols, s.J.rows);
    ASSERT_EQ(uw.SetLutFilePath(identity).code, 0);
    cv::Mat out;
    ASSERT_EQ(uw.ProcessVideoFrame(Bgra(I), out).code, 0);
    const cv::Mat R = Bgr(out);
    double before[3], after[3];
    for (int c = 0; c < 3; ++c) before[c] = scenes::ChannelError(I, s.J, c), after[c] = scenes::ChannelError(R, s.J, c);
    const double psnr_before = scenes::Psnr(I, s.J), psnr_after = scenes::Psnr(R, s.J);
    std::printf("%s: mean error B %.2f -> %.2f, G %.2f -> %.2f, R %.2f -> %.2f; PSNR %.2f -> %.2f dB\n", s.name,
                before[0], after[0], before[1], after[1], before[2], after[2], psnr_before, psnr_after);
    if (s.chart) {
      const cv::Rect card = scenes::GreyCard(s.J.size());
      const double chroma_before = scenes::Chroma(I, card), chroma_after = scenes::Chroma(R, card);
      std::printf("%s: grey card chroma (Lab a*, b*) %.2f -> %.2f\n", s.name, chroma_before, chroma_after);
      // A neutral grey has a chroma of 0, so this measures how much of the cast is left: 20 before
      // allows at most 10 after.
      EXPECT_LE(chroma_after, 0.5 * chroma_before) << s.name;
      EXPECT_LE(after[2], 0.7 * before[2]) << s.name;
      // PSNR is logarithmic: 2 dB more means a mean squared error about 1.58 times smaller.
      EXPECT_GE(psnr_after, psnr_before + 2.0) << s.name;
    } else {
      // Fully saturated bars: the red compensation drawn from green over-reddens the green and
      // yellow bars, but the blue-green veil recedes.
      EXPECT_LE(after[0], 0.7 * before[0]) << s.name;
      EXPECT_LE(after[1], before[1]) << s.name;
    }
  }
}

TEST(UnderwaterCorrectionQuality, StrengthZeroWithoutTableKeepsTheColours) {
  for (cv::Size size : {cv::Size(64, 64), cv::Size(333, 197)}) {
    const cv::Mat in = CastChart(size.width, size.height);
    UnderwaterCorrection uw = OpenCpu(size.width, size.height);
    // Strength 0 has to turn the corrections into the identity, haze removal included: at
    // transmission 1, (c - A) / 1 + A gives c back for any light.
    uw.SetParams({0.f, 0.5f});
    cv::Mat out;
    CaptureLog([&] { ASSERT_EQ(uw.ProcessVideoFrame(in, out).code, 0); });
    EXPECT_EQ(cv::norm(Bgr(in), Bgr(out), cv::NORM_INF), 0) << size;
  }
}

TEST(UnderwaterCorrectionQuality, VideoModeSettlesAndStillImagesRepeat) {
  const int w = 320, h = 180;
  const auto clip = video_fixtures::CleanTestsrc(w, h, 30, video_fixtures::Layout::BGR24);
  ASSERT_EQ(clip.size(), 30u);
  UnderwaterCorrection uw = OpenCpu(w, h);
  ASSERT_EQ(uw.SetLutFilePath(lut3d_files::WriteTable("uw_warm8.lut", 8, lut3d_files::Warm)).code, 0);
  float e = 0, last_e = 0;
  cv::Vec3f light, last_light;
  std::vector<double> light_steps, exponent_steps;
  for (size_t i = 0; i < clip.size(); ++i) {
    cv::Mat out;
    ASSERT_EQ(uw.ProcessVideoFrame(Bgra(scenes::Underwater(clip[i])), out).code, 0);
    uw.GetVideoModeParams(e, light);
    ASSERT_TRUE(std::isfinite(e));
    // 0 stands for nothing carried yet, so a processed frame has to leave a value above it.
    ASSERT_GT(e, 0.f);
    // The first frame has no predecessor to compare with, so 30 frames give 29 steps, and the ten
    // checked below are those at 19 to 28.
    if (i > 0) {
      light_steps.push_back(cv::norm(light - last_light));
      exponent_steps.push_back(std::abs(e - last_e));
    }
    last_e = e, last_light = light;
  }
  // Each frame moves the carried values by 2 % of its own difference: the late steps are small.
  for (size_t i = light_steps.size() - 10; i < light_steps.size(); ++i) {
    // A step is 0.02 * (own - carried), so a limit of 2.0 lets the light of a frame differ from
    // the carried one by up to 100.
    EXPECT_LT(light_steps[i], 2.0) << i;
    EXPECT_LT(exponent_steps[i], 0.01) << i;
  }

  auto* impl = uw.impl();
  const cv::Mat still = Bgra(scenes::Underwater(clip[7]));
  cv::Mat first, second;
  // The still image comes after 30 video frames and then again after itself; equal outputs show
  // that ProcessImage does not blend in what was carried.
  ASSERT_EQ(impl->ProcessImage(still, first).code, 0);
  ASSERT_EQ(impl->ProcessImage(still, second).code, 0);
  EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0);
  cv::Mat video1, video2;
  // Blending a value with itself changes nothing, 0.98 * x + 0.02 * x = x, which is why the video
  // output equals the still one when the still's values are the carried ones.
  ASSERT_EQ(impl->ProcessVideoFrame(still, video1).code, 0);
  EXPECT_EQ(cv::norm(first, video1, cv::NORM_INF), 0);  // starts from the still image's values
}

TEST(UnderwaterCorrectionQuality, PixelFormatsAndSkippedFrames) {
  const cv::Mat bgr = scenes::Underwater(scenes::Chart(96, 64));
  // The same frame in four layouts gives the same colours.
  cv::Mat reference;
  {
    UnderwaterCorrection uw = OpenCpu(96, 64);
    cv::Mat out;
    CaptureLog([&] { ASSERT_EQ(uw.ProcessVideoFrame(Bgra(bgr), out).code, 0); });
    reference = Bgr(out);
  }
  // to and back are cvtColor codes, with -1 for a layout that is already BGR.
  const struct {
    ePixelFormat format;
    int to, back;
  } formats[] = {{ePixelFormat::BGR24, -1, -1},
                 {ePixelFormat::RGB24, cv::COLOR_BGR2RGB, cv::COLOR_RGB2BGR},
                 {ePixelFormat::RGBA32, cv::COLOR_BGR2RGBA, cv::COLOR_RGBA2BGR}};
  for (const auto& f : formats) {
    UnderwaterCorrection uw = OpenCpu(96, 64);
    uw.SetPixelFormat(f.format);
    cv::Mat in = bgr.clone(), out;
    if (f.to >= 0) cv::cvtColor(bgr, in, f.to);
    CaptureLog([&] { ASSERT_EQ(uw.ProcessVideoFrame(in, out).code, 0); });
    ASSERT_EQ(out.size(), in.size());
    ASSERT_EQ(out.type(), in.type());
    if (f.back >= 0) cv::cvtColor(out, out, f.back);
    EXPECT_EQ(cv::norm(out, reference, cv::NORM_INF), 0);
  }
  // A red mean above 254 comes back unchanged, without the table.
  UnderwaterCorrection uw = OpenCpu(96, 64);
  // An inverting table makes its use visible: had it been applied, blue 40 would come back as
  // about 215.
  ASSERT_EQ(uw.SetLutFilePath(lut3d_files::WriteTable("uw_invert16b.lut", 16, lut3d_files::Inverting)).code, 0);
  const cv::Mat red(64, 96, CV_8UC4, cv::Scalar(40, 80, 255, 255));
  cv::Mat out;
  ASSERT_EQ(uw.ProcessVideoFrame(red, out).code, 0);
  EXPECT_EQ(cv::norm(red, out, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace lumo
