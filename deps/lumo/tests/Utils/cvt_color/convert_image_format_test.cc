/*
 * Runs ConvertImageFormat and the typed converters beside it on small images and checks the
 * returned aError, the text sent to stderr and the shape or bytes of the output. Successful
 * conversions are compared with OpenCV's results, with single pixels worked out by hand, or with
 * the source itself. Refused calls run inside Capture, which yields the error and its log text
 * together so that both can be matched. The literal codes, messages and log lines are part of what
 * is tested, so rewording one in the library means changing it here too. Each test builds its own
 * images and depends on no other test.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <random>

#include "cvt_color.h"
#include "cvt_test_images.h"

namespace lumo {
namespace {

using F = ePixelFormat;

using cvt_test::RandomImage;

// What one captured call produced: the returned error and whatever was written to stderr while it
// ran.
struct Logged {
  aError result;
  std::string log;
};

// Redirects stderr around a single call. GoogleTest permits one stderr capture at a time, so fn
// must not call Capture itself.
template <typename Fn>
Logged Capture(Fn fn) {
  testing::internal::CaptureStderr();
  // The call has to finish before the captured text is fetched, because fetching it also ends the
  // capture and restores stderr.
  aError r = fn();
  return {r, testing::internal::GetCapturedStderr()};
}

// Plain substring search, so other log lines or prefixes around the expected text do not matter.
bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// The first call passes equal formats with an empty source and still expects -10, so the emptiness
// check must come before the equal-format shortcut.
TEST(ConvertImageFormat, EmptySourceAndEqualFormats) {
  // dst starts out with pixels; otherwise finding it empty after the failed call would prove
  // nothing.
  cv::Mat empty, dst = RandomImage(2, 2, CV_8UC3, 1);
  EXPECT_EQ(ConvertImageFormat(empty, F::BGR24, F::BGR24, dst, true, eColorRange::FULL, eYuvEnc::BT601).code, -10);
  EXPECT_TRUE(dst.empty());

  // With equal formats the bool argument decides ownership: false lets the output share the source
  // buffer, true gives it a buffer of its own.
  cv::Mat src = RandomImage(4, 6, CV_8UC3, 2), shared, copied;
  ASSERT_TRUE(ConvertImageFormat(src, F::BGR24, F::BGR24, shared, false, eColorRange::FULL, eYuvEnc::BT601).ok());
  EXPECT_EQ(shared.data, src.data);
  ASSERT_TRUE(ConvertImageFormat(src, F::BGR24, F::BGR24, copied, true, eColorRange::FULL, eYuvEnc::BT601).ok());
  EXPECT_NE(copied.data, src.data);
  // Clearing the copy must leave src intact, which shows that the two do not overlap anywhere.
  copied.setTo(cv::Scalar::all(0));
  EXPECT_NE(cv::norm(src), 0.0);
  // Equal values that name no format count as equal.
  cv::Mat odd;
  EXPECT_TRUE(ConvertImageFormat(src, F(42), F(42), odd, false, eColorRange::FULL, eYuvEnc::BT601).ok());
}

// The same Mat is source and destination. The expected picture comes from a clone taken
// beforehand, since m no longer holds the BGR bytes after the call.
TEST(ConvertImageFormat, InPlaceSwapGoesThroughATemporary) {
  cv::Mat m = RandomImage(3, 5, CV_8UC3, 3), orig = m.clone();
  ASSERT_TRUE(ConvertImageFormat(m, F::BGR24, F::RGB24, m, false, eColorRange::FULL, eYuvEnc::BT601).ok());
  cv::Mat swapped;
  cv::cvtColor(orig, swapped, cv::COLOR_BGR2RGB);
  EXPECT_EQ(cv::norm(m, swapped, cv::NORM_INF), 0.0);
}

TEST(ConvertImageFormat, DispatchTable) {
  const F rgb[] = {F::RGB24, F::BGR24, F::BGRA32, F::RGBA32};
  auto channels = [](F f) { return (f == F::BGRA32 || f == F::RGBA32) ? 4 : 3; };
  // RGB family among itself: OpenCV's codes, checked by the bytes.
  for (F from : rgb)
    for (F to : rgb) {
      // Equal formats do not convert, they share or copy, which leaves 12 real pairs out of 16.
      if (from == to) continue;
      cv::Mat src = RandomImage(4, 6, CV_8UC(channels(from)), 5), dst;
      ASSERT_TRUE(ConvertImageFormat(src, from, to, dst, false, eColorRange::FULL, eYuvEnc::BT601).ok());
      ASSERT_EQ(dst.channels(), channels(to));
      // Blue sits at index 0 or 2, so XOR with 2 gives the index of red; green is at 1 in every
      // layout of this family.
      const int fb = BlueIndex(from), tb = BlueIndex(to);
      // Looks at row 1, column 2 instead of the origin, so a wrong pixel size shows up: the offset
      // is 6 bytes with three channels and 8 with four.
      const uint8_t* s = src.ptr<uint8_t>(1) + 2 * channels(from);
      const uint8_t* d = dst.ptr<uint8_t>(1) + 2 * channels(to);
      EXPECT_EQ(d[tb], s[fb]);
      EXPECT_EQ(d[1], s[1]);
      EXPECT_EQ(d[tb ^ 2], s[fb ^ 2]);
    }
  // Round trips through the typed entry points and the grey routes.
  cv::Mat bgr = RandomImage(8, 16, CV_8UC3, 6);
  // Expected shape for an 8 x 16 source. The 4:2:0 formats are one single-channel Mat with the
  // chroma stored below the luma, hence 8 * 3 / 2 = 12 rows.
  const struct {
    F to;
    int rows, cols, type;
  } outs[] = {{F::YUV444, 8, 16, CV_8UC3}, {F::YUV420, 12, 16, CV_8UC1}, {F::NV12, 12, 16, CV_8UC1},
              {F::GRAY, 8, 16, CV_8UC1}};
  for (const auto& o : outs) {
    cv::Mat dst;
    ASSERT_TRUE(ConvertImageFormat(bgr, F::BGR24, o.to, dst, false, eColorRange::FULL, eYuvEnc::BT601).ok());
    EXPECT_EQ(dst.rows, o.rows);
    EXPECT_EQ(dst.cols, o.cols);
    EXPECT_EQ(dst.type(), o.type);
    // Grey is converted to RGBA32 further down, starting from an NV12 image.
    if (o.to == F::GRAY) continue;
    cv::Mat back;
    // The way back must undo the row count as well: 12 rows of 4:2:0 data become 12 * 2 / 3 = 8
    // picture rows.
    ASSERT_TRUE(ConvertImageFormat(dst, o.to, F::RGBA32, back, false, eColorRange::FULL, eYuvEnc::BT601).ok());
    EXPECT_EQ(back.type(), CV_8UC4);
    EXPECT_EQ(back.rows, 8);
  }
  // Grey taken from NV12 is the luma plane unchanged: rows 0 to 7 of the 12 are luma, the last 4
  // are chroma and must be dropped.
  cv::Mat nv12 = RandomImage(12, 16, CV_8UC1, 7), gray;
  ASSERT_TRUE(ConvertImageFormat(nv12, F::NV12, F::GRAY, gray, false, eColorRange::FULL, eYuvEnc::BT601).ok());
  EXPECT_EQ(cv::norm(gray, nv12.rowRange(0, 8), cv::NORM_INF), 0.0);
  cv::Mat bgra;
  ASSERT_TRUE(ConvertImageFormat(gray, F::GRAY, F::RGBA32, bgra, false, eColorRange::FULL, eYuvEnc::BT601).ok());
  EXPECT_EQ(bgra.channels(), 4);
}

// Full-range grey of pure red shows which weights are in use: 0.299 * 255 = 76.2 gives 76 for
// BT.601, and 0.2126 * 255 = 54.2 gives 54 for BT.709. The pixel read is the last one in the
// image.
TEST(ConvertImageFormat, GreyRule) {
  cv::Mat rgb(2, 20, CV_8UC3, cv::Scalar(255, 0, 0)), dst;  // pure red as RGB24
  ASSERT_TRUE(ConvertImageFormat(rgb, F::RGB24, F::GRAY, dst, false, eColorRange::FULL, eYuvEnc::BT601).ok());
  EXPECT_EQ(dst.at<uint8_t>(1, 19), 76);
  ASSERT_TRUE(ConvertImageFormat(rgb, F::RGB24, F::GRAY, dst, false, eColorRange::FULL, eYuvEnc::BT709).ok());
  EXPECT_EQ(dst.at<uint8_t>(1, 19), 54);
  // Limited-range grey has no converter for either encoding, so the call must return -2 and must
  // not fall back to full range.
  for (eYuvEnc enc : {eYuvEnc::BT601, eYuvEnc::BT709}) {
    Logged l = Capture([&] { return ConvertImageFormat(rgb, F::RGB24, F::GRAY, dst, false, eColorRange::LIMITED, enc); });
    EXPECT_EQ(l.result.code, -2);
    EXPECT_EQ(l.result.message, "!cvt_fun");
    EXPECT_TRUE(Has(l.log, "lumo: ConvertRGBtoGRAY: !cvt_fun")) << l.log;
    EXPECT_TRUE(Has(l.log, "lumo: -2:not implement !cvt_fun")) << l.log;
  }
}

// Pairs without a route end in -3 with an empty message; the pair is named only in the log. YUV420
// to NV12 is among them although both are 4:2:0, and a value that names no format is printed as
// UNKNOWN.
TEST(ConvertImageFormat, UnsupportedPairs) {
  const struct {
    F from, to;
    int type;
    const char* line;
  } cases[] = {
      {F::YV12, F::RGB24, CV_8UC1, "Convert from YV12 to RGB24 is not support."},
      {F::NV21, F::GRAY, CV_8UC1, "Convert from NV21 to GRAY is not support."},
      {F::YUV444, F::YUV420, CV_8UC3, "Convert from YUV444 to YUV420 is not support."},
      {F::GRAY, F::NV12, CV_8UC1, "Convert from GRAY to NV12 is not support."},
      {F::YUV420, F::NV12, CV_8UC1, "Convert from YUV420 to NV12 is not support."},
      {F(0), F::RGB24, CV_8UC3, "Convert from UNKNOWN to RGB24 is not support."},
  };
  for (const auto& c : cases) {
    // 6 x 4 is a valid 4:2:0 shape, with rows divisible by 3 and even columns, so the refusal
    // comes from the formats and not from the size.
    cv::Mat src = RandomImage(6, 4, c.type, 8), dst;
    Logged l = Capture([&] { return ConvertImageFormat(src, c.from, c.to, dst, false, eColorRange::FULL, eYuvEnc::BT601); });
    EXPECT_EQ(l.result.code, -3);
    EXPECT_EQ(l.result.message, "");
    EXPECT_TRUE(Has(l.log, c.line)) << l.log;
  }
}

TEST(ConvertImageFormat, TypedEntryChecks) {
  // Calls to the typed converters, each breaking one precondition. The message is the text of the
  // failed condition, so it changes whenever that condition is rewritten. In these rows -10 marks
  // a bad argument, -3 an unsupported depth or format and -2 a missing converter. For the 4:2:0
  // size check, 1081 % 3 = 1 is what fails, as 1280 columns are even.
  const struct {
    std::function<aError()> call;
    int code;
    const char* message;
  } cases[] = {
      {[] { cv::Mat d; return ConvertRGBtoYUV420(cv::Mat(481, 640, CV_8UC3), d, F::BGR24, F::YUV420, eColorRange::FULL, eYuvEnc::BT601); },
       -10, "(src.cols & 1) || (src.rows & 1)"},
      {[] { cv::Mat d; return ConvertRGBtoYUV420(cv::Mat(4, 4, CV_8UC3), d, F::BGRA32, F::YUV420, eColorRange::FULL, eYuvEnc::BT601); },
       -10, "(ePixelFormat::BGRA32 == src_format || ePixelFormat::RGBA32 == src_format) && (rgb_cn != 4)"},
      {[] { cv::Mat d; return ConvertRGBtoYUV420(cv::Mat(4, 4, CV_8UC4), d, F::RGB24, F::NV12, eColorRange::FULL, eYuvEnc::BT601); },
       -10, "(ePixelFormat::BGR24 == src_format || ePixelFormat::RGB24 == src_format) && (rgb_cn != 3)"},
      {[] { cv::Mat d; return ConvertRGBtoYUV420(cv::Mat(4, 4, CV_8UC3), d, F::RGB24, F::YUV444, eColorRange::FULL, eYuvEnc::BT601); },
       -10, "ePixelFormat::YUV420 != dst_format && ePixelFormat::NV12 != dst_format"},
      {[] { cv::Mat d; return ConvertRGBtoYUV420(cv::Mat(4, 4, CV_16UC3), d, F::RGB24, F::YUV420, eColorRange::FULL, eYuvEnc::BT601); },
       -3, "src.depth() != CV_8U"},
      {[] { cv::Mat d; return ConvertRGBtoYUV420(cv::Mat(4, 4, CV_8UC3), d, F::RGB24, F::YUV420, eColorRange(3), eYuvEnc::BT601); },
       -2, "!cvt_fun"},
      // A source label outside the RGB family is refused: a one-channel image is never read as 3 bytes a pixel.
      {[] { cv::Mat d; return ConvertRGBtoYUV420(cv::Mat(4, 4, CV_8UC1), d, F::GRAY, F::YUV420, eColorRange::FULL, eYuvEnc::BT601); },
       -10, "!IsRgbFamily(src_format)"},
      {[] { cv::Mat d; return ConvertRGBtoYUV444(cv::Mat(4, 4, CV_8UC1), d, F::NV12, F::YUV444, eColorRange::FULL, eYuvEnc::BT601); },
       -10, "!IsRgbFamily(src_format)"},
      {[] { cv::Mat d; return ConvertRGBtoGRAY(cv::Mat(4, 4, CV_8UC1), d, F::YUV420, F::GRAY, eColorRange::FULL, eYuvEnc::BT601); },
       -10, "!IsRgbFamily(src_format)"},
      {[] { cv::Mat d; return ConvertYUV420toRGB(cv::Mat(1081, 1280, CV_8UC1), d, F::YUV420, F::BGR24, eColorRange::FULL, eYuvEnc::BT601); },
       -10, "(src.cols & 1) || (src.rows % 3 != 0)"},
      {[] { cv::Mat d; return ConvertYUV420toRGB(cv::Mat(6, 4, CV_8UC3), d, F::YUV420, F::BGR24, eColorRange::FULL, eYuvEnc::BT601); },
       -10, "src.channels() != 1"},
      {[] { cv::Mat d; return ConvertYUV420toRGB(cv::Mat(6, 4, CV_8UC1), d, F::YUV444, F::BGR24, eColorRange::FULL, eYuvEnc::BT601); },
       -3, ""},
      {[] { cv::Mat d; return ConvertYUV444toRGB(cv::Mat(4, 4, CV_8UC4), d, F::YUV444, F::BGR24, eColorRange::FULL, eYuvEnc::BT601); },
       -10, "src.channels() != 3"},
  };
  for (const auto& c : cases) {
    Logged l = Capture(c.call);
    EXPECT_EQ(l.result.code, c.code) << c.message;
    EXPECT_EQ(l.result.message, c.message);
    EXPECT_EQ(l.result.module, "lumo");
    // The row with an empty message has no condition text to search for; its log line is checked
    // separately below.
    if (*c.message) EXPECT_TRUE(Has(l.log, std::string(": ") + c.message)) << l.log;
  }
  cv::Mat d;
  Logged l = Capture([&] {
    return ConvertYUV420toRGB(cv::Mat(6, 4, CV_8UC1), d, F::YUV444, F::BGR24, eColorRange::FULL, eYuvEnc::BT601);
  });
  EXPECT_TRUE(Has(l.log, "ConvertYUV420toRGB: unsupport format: YUV444")) << l.log;
  cv::Mat rgb;
  // The accepted counterpart to the 1081-row case: 1080 rows divide by 3 and decode to 1080 * 2 /
  // 3 = 720 picture rows.
  ASSERT_TRUE(ConvertYUV420toRGB(cv::Mat(1080, 1280, CV_8UC1, cv::Scalar(128)), rgb, F::NV12, F::RGB24,
                                 eColorRange::FULL, eYuvEnc::BT601).ok());
  EXPECT_EQ(rgb.rows, 720);
  EXPECT_EQ(rgb.cols, 1280);
}

// A failure reached through the general entry point leaves two log lines: one names the typed
// converter and the failed condition, the other gives the code with its description.
TEST(ConvertImageFormat, FailedEntryLogsBothLines) {
  cv::Mat src(481, 640, CV_8UC3, cv::Scalar(1, 2, 3)), dst;
  Logged l = Capture([&] { return ConvertImageFormat(src, F::BGR24, F::YUV420, dst, false, eColorRange::FULL, eYuvEnc::BT601); });
  EXPECT_EQ(l.result.code, -10);
  EXPECT_TRUE(Has(l.log, "lumo: ConvertRGBtoYUV420: (src.cols & 1) || (src.rows & 1)")) << l.log;
  EXPECT_TRUE(Has(l.log, "lumo: -10:invalid param (src.cols & 1) || (src.rows & 1)")) << l.log;
}

// cv::cvtColor reports a bad channel count by throwing. Capture does not catch, so an exception
// leaving ConvertImageFormat would fail this test. The message is only required to be non-empty
// because its wording belongs to OpenCV.
TEST(ConvertImageFormat, OpenCvFailureBecomesAResult) {
  // A two-channel image labelled RGB24: OpenCV refuses it.
  cv::Mat src(4, 4, CV_8UC2, cv::Scalar(1, 2)), dst;
  Logged l = Capture([&] { return ConvertImageFormat(src, F::RGB24, F::BGR24, dst, false, eColorRange::FULL, eYuvEnc::BT601); });
  EXPECT_EQ(l.result.code, -80);
  EXPECT_FALSE(l.result.message.empty());
  EXPECT_TRUE(Has(l.log, "lumo: ConvertImageFormat: ")) << l.log;
}

// OpenCV's own BT.601 limited-range decode as a yardstick: within two levels.
TEST(ConvertImageFormat, LimitedRangeCloseToOpenCv) {
  cv::Mat bgr = RandomImage(64, 96, CV_8UC3, 9);
  cv::GaussianBlur(bgr, bgr, cv::Size(5, 5), 1.5);
  for (F layout : {F::YUV420, F::NV12}) {
    cv::Mat yuv, ours, theirs;
    // Both decoders read this same yuv, so the detail lost by subsampling chroma affects them
    // equally and only the decoding differs.
    ASSERT_TRUE(ConvertImageFormat(bgr, F::BGR24, layout, yuv, false, eColorRange::LIMITED, eYuvEnc::BT601).ok());
    ASSERT_TRUE(ConvertImageFormat(yuv, layout, F::BGR24, ours, false, eColorRange::LIMITED, eYuvEnc::BT601).ok());
    cv::cvtColor(yuv, theirs, layout == F::NV12 ? cv::COLOR_YUV2BGR_NV12 : cv::COLOR_YUV2BGR_I420);
    // NORM_INF is the largest difference in any channel of any pixel, so a single bad pixel is
    // enough to fail.
    EXPECT_LE(cv::norm(ours, theirs, cv::NORM_INF), 2.0) << PixelFormat2Str(layout);
  }
}

}  // namespace
}  // namespace lumo
