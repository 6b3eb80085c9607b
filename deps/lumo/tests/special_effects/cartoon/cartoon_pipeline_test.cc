// The frame pipelines (CPU, and Metal's calls that run without a device) and the facade.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <CoreVideo/CoreVideo.h>

#include <string>
#include <vector>

#include "cartoon_style.h"
#include "cartoon_style_cpu.h"
#include "cartoon_style_metal.h"
#include "log_capture.h"
#include "video_fixtures.h"

namespace lumo {
namespace {

using video_fixtures::Layout;

// The pixel Sentinel() fills with; the two values must stay equal, or Untouched() fails on an
// output nobody wrote.
const cv::Vec3b kUntouched(1, 2, 3);

// At 2 x 2 it is smaller than the frames used here, so a written output already differs by its
// size.
cv::Mat Sentinel() { return cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)); }

bool Untouched(const cv::Mat& m) { return m.rows == 2 && m.cols == 2 && m.at<cv::Vec3b>(0, 0) == kUntouched; }

// The result of a one-frame stream: -20, -20, -21 with the frame.
cv::Mat AloneResult(const cv::Mat& frame) {
  // A fresh object per frame keeps earlier frames from influencing the reference. The checks are
  // EXPECT because ASSERT returns without a value and so cannot be used in a function that returns
  // a Mat.
  CartoonStyleCpu cpu;
  cpu.Init(frame.cols, frame.rows);
  cv::Mat out;
  EXPECT_EQ(cpu.CartoonFrame(frame, out).code, -20);
  EXPECT_EQ(cpu.CartoonFrame(cv::Mat(), out).code, -20);
  EXPECT_EQ(cpu.CartoonFrame(cv::Mat(), out).code, -21);
  return out;
}

class CartoonCpuSchedule : public ::testing::Test {
 protected:
  void SetUp() override {
    // alone_[i] is the expected result of frames_[i]. The count is asserted first because Run
    // indexes both vectors without a bounds check.
    frames_ = video_fixtures::CleanTestsrc(64, 48, 4, Layout::BGR24);
    ASSERT_EQ(frames_.size(), 4u);
    for (const cv::Mat& f : frames_) alone_.push_back(AloneResult(f));
    cpu_.Init(64, 48);
  }
  // kEmpty and kUntouched share the value -1 but belong to different fields of Call: a -1 in first
  // place is an empty input, in third place an output left alone. Inside the class this kUntouched
  // hides the pixel constant of the same name; Untouched() is defined outside and still compares
  // with the pixel.
  static constexpr int kEmpty = -1, kUntouched = -1, kAny = -2;
  struct Call {
    int frame;   // kEmpty: an empty input
    int code;
    int result;  // frame whose result out holds after the call, kUntouched or kAny
  };
  void Run(const std::vector<Call>& calls) {
    for (size_t i = 0; i < calls.size(); ++i) {
      // A new sentinel for each call, so that a result left over from the call before cannot pass
      // for this one's.
      cv::Mat out = Sentinel();
      const aError err = cpu_.CartoonFrame(calls[i].frame < 0 ? cv::Mat() : frames_[size_t(calls[i].frame)], out);
      EXPECT_EQ(err.code, calls[i].code) << "call " << i + 1;
      if (calls[i].result == kAny) continue;
      if (calls[i].result == kUntouched)
        EXPECT_TRUE(Untouched(out)) << "call " << i + 1;
      else
        EXPECT_EQ(cv::norm(out, alone_[size_t(calls[i].result)], cv::NORM_INF), 0.0) << "call " << i + 1;
    }
  }
  std::vector<cv::Mat> frames_, alone_;
  CartoonStyleCpu cpu_;
};

// Code -20 means no result yet, 0 a result with more to come, and -21 the last result, which is
// delivered as well. Call 3 returns frame 0 and call 6, the second empty one, returns frame 3. The
// stream is then over: a further empty call gets -10, and a new frame starts again at -20 without
// another Init.
TEST_F(CartoonCpuSchedule, FramesComeOutTwoCallsLateAndTwoEmptyCallsDrain) {
  Run({{0, -20, -1}, {1, -20, -1}, {2, 0, 0}, {3, 0, 1}, {-1, 0, 2}, {-1, -21, 3}, {-1, -10, -1},
       // A new stream on the same object.
       {1, -20, -1}, {2, -20, -1}, {3, 0, 1}});
}

TEST_F(CartoonCpuSchedule, OneFrameStreamAndAFrameAfterTheFlushBegan) {
  // In the second stream frame 3 arrives after an empty call. It does not cancel the flush: the
  // next empty call counts as the second and answers -21. Two calls before it stood the empty
  // input, not a frame, so the picture delivered there is left open with kAny.
  Run({{2, -20, -1}, {-1, -20, -1}, {-1, -21, 2},
       {0, -20, -1}, {1, -20, -1}, {2, 0, 0}, {-1, 0, 1}, {3, 0, 2}, {-1, -21, kAny}});
}

// The refused call does not count towards the delay; the frame after it is answered like the first
// of a stream.
TEST_F(CartoonCpuSchedule, EmptyFirstCallIsRefused) { Run({{-1, -10, -1}, {0, -20, -1}}); }

TEST(CartoonStyleFacade, ComputeTypes) {
  const struct {
    eComputeType type;
    bool supported;
    int open;
  } types[] = {{eComputeType::CPU, true, 0},     {eComputeType::SIMD, false, -3},  {eComputeType::METAL, false, -3},
               {eComputeType::OPENCL, false, -3}, {eComputeType::CUDA, false, -3}, {eComputeType::OPENGL, false, -3},
               {eComputeType::VULKAN, false, -3}, {eComputeType(0), false, -3}};
  for (const auto& t : types) {
    EXPECT_EQ(CartoonStyle::IsComputeTypeSupport(t.type), t.supported) << int(t.type);
    // One facade per type: once an open has succeeded, a later open on the same object returns 0
    // whatever type it asks for, which would hide the -3.
    CartoonStyle facade;
    EXPECT_EQ(facade.open(t.type).code, t.open) << int(t.type);
    EXPECT_EQ(facade.impl() != nullptr, t.open == 0) << int(t.type);
  }
}

// A format set before open has nowhere to be kept, so the implementation starts with BGR24;
// callers have to set it after open.
TEST(CartoonStyleFacade, SecondOpenKeepsTheFirstAndFormatNeedsAnImplementation) {
  CartoonStyle facade;
  facade.SetPixelFormat(ePixelFormat::BGRA32);
  // Info lines go to standard output.
  testing::internal::CaptureStdout();
  EXPECT_EQ(facade.open(eComputeType::CPU).code, 0);
  const std::string first = testing::internal::GetCapturedStdout();
  EXPECT_NE(first.find("CartoonStyle compute type:cpu"), std::string::npos) << first;
  EXPECT_EQ(facade.impl()->pixel_format(), ePixelFormat::BGR24);
  testing::internal::CaptureStdout();
  // METAL gives -3 on a fresh facade, yet 0 here: the existing implementation is kept, nothing is
  // logged, and the requested type is not looked at. The cast below confirms it is still the CPU
  // one.
  EXPECT_EQ(facade.open(eComputeType::METAL).code, 0);
  const std::string second = testing::internal::GetCapturedStdout();
  EXPECT_EQ(second, "");
  EXPECT_NE(dynamic_cast<CartoonStyleCpu*>(facade.impl()), nullptr);
  facade.SetPixelFormat(ePixelFormat::BGRA32);
  EXPECT_EQ(facade.impl()->pixel_format(), ePixelFormat::BGRA32);
}

TEST(CartoonStyleFacade, GuardsAndSizeChange) {
  CVPixelBufferRef pb = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 32, 16, kCVPixelFormatType_32BGRA, nullptr, &pb), kCVReturnSuccess);
  cv::Mat out;
  CartoonStyle closed;
  EXPECT_EQ(closed.CartoonFrame(cv::Mat(16, 32, CV_8UC3), out).code, -11);
  EXPECT_EQ(closed.CartoonFrame(pb, pb).code, -11);

  CartoonStyle facade;
  ASSERT_EQ(facade.open(eComputeType::CPU).code, 0);
  // The CPU implementation takes no pixel buffers, hence -3 even though the facade is open.
  EXPECT_EQ(facade.CartoonFrame(pb, pb).code, -3);
  // An empty frame before any real one gives -21 from the facade, while CartoonStyleCpu,
  // initialised and called directly, answers -10.
  EXPECT_EQ(facade.CartoonFrame(cv::Mat(), out).code, -21);
  const cv::Mat frame(16, 32, CV_8UC3, cv::Scalar(90, 120, 200));
  EXPECT_EQ(facade.CartoonFrame(frame, out).code, -20);
  // The first frame fixed the size at 32 x 16, so a width of 30 is refused. The refusal leaves the
  // stream running: the two frames that follow count as its second and third, giving -20 and then
  // 0.
  const aError changed = facade.CartoonFrame(cv::Mat(16, 30, CV_8UC3, cv::Scalar(0)), out);
  EXPECT_EQ(changed.code, -10);
  EXPECT_EQ(changed.message, "input size change");
  EXPECT_EQ(facade.CartoonFrame(frame, out).code, -20);
  EXPECT_EQ(facade.CartoonFrame(frame, out).code, 0);
  EXPECT_EQ(out.size(), frame.size());
  CVPixelBufferRelease(pb);
}

TEST(CartoonStyleFacade, ConversionFailureAndThrownErrors) {
  // A format without a conversion to YUV 4:4:4: the converter's code, the stream not started.
  CartoonStyle gray;
  ASSERT_EQ(gray.open(eComputeType::CPU).code, 0);
  gray.SetPixelFormat(ePixelFormat::GRAY);
  cv::Mat out;
  const log_capture::Logged refused =
      log_capture::Capture([&] { return gray.CartoonFrame(cv::Mat(8, 8, CV_8UC1, cv::Scalar(9)), out); });
  EXPECT_EQ(refused.result.code, -3);
  EXPECT_NE(refused.log.find("Convert from GRAY to YUV444 is not support."), std::string::npos) << refused.log;

  // Two-channel frames taken as YUV 4:4:4 reach the colour smoothing, which refuses them.
  CartoonStyle facade;
  ASSERT_EQ(facade.open(eComputeType::CPU).code, 0);
  facade.SetPixelFormat(ePixelFormat::YUV444);
  const cv::Mat frame(8, 8, CV_8UC2, cv::Scalar(100, 50));
  // The failure stays hidden for two calls and shows at the third, where the first result would be
  // due. It comes back as code -4 with a message and a log line; the exception does not leave
  // CartoonFrame.
  EXPECT_EQ(facade.CartoonFrame(frame, out).code, -20);
  EXPECT_EQ(facade.CartoonFrame(frame, out).code, -20);
  const log_capture::Logged thrown = log_capture::Capture([&] { return facade.CartoonFrame(frame, out); });
  EXPECT_EQ(thrown.result.code, -4);
  EXPECT_FALSE(thrown.result.message.empty());
  EXPECT_NE(thrown.log.find("lumo: exception:"), std::string::npos) << thrown.log;
}

// A flat frame comes out flat: its colour is the look of the posterised, darkened luma.
cv::Vec3b FlatResult(const cv::Vec3b& bgr) {
  // Repeats the pipeline's last steps on a single pixel. The edge value is 253 because a uniform
  // frame's edge map drops from 255 to 254 and then to 253 in the two line-filter passes. The
  // conversion has to use the pipeline's full-range BT601, or the expected colour shifts.
  CartoonStyleBase base;
  base.Init(1, 1);
  cv::Mat px(1, 1, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2])), yuv, out;
  EXPECT_TRUE(ConvertImageFormat(px, ePixelFormat::BGR24, ePixelFormat::YUV444, yuv, true, eColorRange::FULL,
                                 eYuvEnc::BT601).ok());
  base.GetCarToon(cv::Mat(1, 1, CV_8UC1, cv::Scalar(253)), yuv, out);
  return out.at<cv::Vec3b>(0, 0);
}

TEST(CartoonStyleFacade, HandleLoopOnRealAndFlatFrames) {
  // Must be the same grey as the 0x808080 of the flat sources below.
  const cv::Vec3b grey(128, 128, 128);
  const struct {
    const char* name;
    int w, h;
    Layout layout;
    ePixelFormat format;
    bool flat;
  } cases[] = {
      {"flat 1080p BGRA32", 1920, 1080, Layout::BGRA32, ePixelFormat::BGRA32, true},
      {"flat tiny BGR24", 6, 4, Layout::BGR24, ePixelFormat::BGR24, true},
      {"testsrc2 tiny BGRA32", 8, 6, Layout::BGRA32, ePixelFormat::BGRA32, false},
      {"mandelbrot BGR24", 160, 90, Layout::BGR24, ePixelFormat::BGR24, false},
  };
  for (const auto& c : cases) {
    const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
    const std::string source = c.flat ? "color=c=0x808080:size=" + size
                                      : std::string(c.name).rfind("mandel", 0) == 0 ? "mandelbrot=size=" + size
                                                                                    : "testsrc2=size=" + size;
    const auto frames =
        video_fixtures::Clip(std::string(c.flat ? "flat_" : "") + c.name[0] + "_" + size, source, "", c.w, c.h, 2,
                             c.layout);
    ASSERT_EQ(frames.size(), 2u) << c.name;
    CartoonStyle facade;
    ASSERT_EQ(facade.open(eComputeType::CPU).code, 0);
    facade.SetPixelFormat(c.format);
    cv::Mat out;
    int calls = 0;
    aError err;
    // As the cartoon handle: the same frame again while the answer is -20.
    for (const cv::Mat& f : frames) {
      // The limit of 10 keeps a pipeline stuck at -20 from looping forever.
      do {
        err = facade.CartoonFrame(f, out);
        ++calls;
      } while (err.code == -20 && calls < 10);
      ASSERT_EQ(err.code, 0) << c.name;
    }
    // Frame 0 takes three calls (-20, -20, 0) and frame 1 a single one, 4 in all. With a delay of
    // two calls, that fourth call still returns a result of frame 0.
    EXPECT_EQ(calls, 4) << c.name;
    EXPECT_EQ(out.size(), frames[0].size()) << c.name;
    EXPECT_EQ(out.type(), frames[0].type()) << c.name;
    EXPECT_TRUE(out.isContinuous()) << c.name;
    if (c.flat) {
      const cv::Vec3b want = FlatResult(grey);
      std::vector<cv::Mat> planes;
      cv::split(out, planes);
      // Three channels are compared; the fourth of BGRA32 is not checked here.
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(cv::countNonZero(planes[size_t(ch)] != want[ch]), 0) << c.name << ch;
    }
  }
}

TEST(CartoonStyleMetalCalls, EvenSizesAndTheScheduleWithoutADevice) {
  CartoonStyleMetal metal;
  // One odd width and one odd height. Both are refused with -10 rather than the -30 of a missing
  // device, so the size check comes first.
  for (const cv::Size odd : {cv::Size(1921, 1080), cv::Size(1920, 1079)}) {
    const aError err = metal.Init(odd.width, odd.height);
    EXPECT_EQ(err.code, -10);
    EXPECT_EQ(err.message, "width and height must be even.");
  }
  const log_capture::Logged init = log_capture::Capture([&] { return metal.Init(64, 32); });
  EXPECT_EQ(init.result.code, -30);
  EXPECT_NE(init.log.find("lumo: Create MetalContext failed."), std::string::npos) << init.log;

  cv::Mat out = Sentinel();
  // Asked twice to show that a refused first frame does not start the stream: the second is
  // refused alike, and the empty call after it is still treated as a first one.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(metal.CartoonFrame(cv::Mat(32, 1921, CV_8UC3), out).message, "width and height must be even.");
  EXPECT_EQ(metal.CartoonFrame(cv::Mat(), out).message, "input is empty");
  // Without a device every step logs its failure; the schedule stays.
  const cv::Mat frame(32, 64, CV_8UC3, cv::Scalar(10, 20, 30));
  testing::internal::CaptureStderr();
  // The delay here is one call, against two on the CPU: the second frame already returns 0, a
  // single empty call drains with -21, and the next is refused with -10.
  EXPECT_EQ(metal.CartoonFrame(frame, out).code, -20);
  EXPECT_EQ(metal.CartoonFrame(frame, out).code, 0);
  EXPECT_EQ(metal.CartoonFrame(cv::Mat(), out).code, -21);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(metal.CartoonFrame(cv::Mat(), out).code, -10);

  CVPixelBufferRef odd = nullptr, even = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 63, 32, kCVPixelFormatType_32BGRA, nullptr, &odd), kCVReturnSuccess);
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 64, 32, kCVPixelFormatType_32BGRA, nullptr, &even), kCVReturnSuccess);
  // The pixel buffer overload applies the same checks in the same way; an even pair gets past them
  // and then fails with -30 for want of a device.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(metal.CartoonFrame(odd, even).message, "width and height must be even.");
  EXPECT_EQ(metal.CartoonFrame(static_cast<CVPixelBufferRef>(nullptr), even).message, "input is empty");
  const log_capture::Logged wrap = log_capture::Capture([&] { return metal.CartoonFrame(even, even); });
  EXPECT_EQ(wrap.result.code, -30);
  CVPixelBufferRelease(odd);
  CVPixelBufferRelease(even);
}

TEST(CartoonStyleMetalCalls, ReducedFieldAndBlurKernelSizes) {
  CartoonStyleMetal metal;
  // Both sides are scaled by 0.7 and cut to whole pixels: 4096 gives 2867.2, so 2867, and 2048
  // gives 1433.6, so 1433. The reduced size may therefore be odd.
  EXPECT_EQ(metal.FieldSize(1920, 1080), cv::Size(1344, 756));
  EXPECT_EQ(metal.FieldSize(4096, 2048), cv::Size(2867, 1433));
  // Sizes are odd so that the kernel has a centre. 7 reaches 3 pixels to each side, just over 3 *
  // 0.8 = 2.4; 23 reaches 11, just over 3 * 3.6 = 10.8.
  EXPECT_EQ(CartoonStyleMetal::GaussianKernelSize(0.8f), 7);
  EXPECT_EQ(CartoonStyleMetal::GaussianKernelSize(3.6f), 23);
}

TEST(CartoonStyleMetalCalls, FinishingKeepsTheFourthChannel) {
  CartoonStyleMetal metal;
  // The base Init is named explicitly because the Metal one needs a device; finishing runs on the
  // CPU and does without.
  metal.CartoonStyleBase::Init(4, 2);
  const cv::Mat edges(2, 4, CV_8UC1, cv::Scalar(128)), y(2, 4, CV_8UC1, cv::Scalar(200)),
      uv(2, 4, CV_8UC2, cv::Scalar(128, 128));
  // The output is allocated beforehand with 77 in its fourth channel; the call has to write into
  // this buffer and leave that channel alone.
  cv::Mat out(2, 4, CV_8UC4, cv::Scalar(0, 0, 0, 77));
  metal.GetCarToon(edges, y, uv, out);
  // Luma (200 * 128) >> 8 = 100, grey: the look of (100, 100, 100).
  cv::Mat expect(1, 1, CV_8UC3, cv::Scalar(100, 100, 100));
  metal.CartoonStyleBase::CartoonLUT(expect);
  const cv::Vec3b e = expect.at<cv::Vec3b>(0, 0);
  EXPECT_EQ(out.at<cv::Vec4b>(1, 3), cv::Vec4b(e[0], e[1], e[2], 77));
}

}  // namespace
}  // namespace lumo
