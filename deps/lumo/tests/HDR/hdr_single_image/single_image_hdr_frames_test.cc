/*
 * Runs whole frames through the CPU implementation and checks the pixels: size and type kept,
 * alpha untouched, equal results on a second run and with one thread, and brightness changes
 * within bounds. Enhance() is the common path and opens a fresh facade on each call, so no state
 * passes from one case to the next. Frame() supplies the test pictures and returns an empty matrix
 * when its source yields none, which the tests check before use. The exposure test measures luma
 * under a dark and a bright mask of a synthetic scene.
 */
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <opencv2/photo.hpp>

#include <cstdio>
#include <string>

#include "hdr_scene.h"
#include "singleImageHdr.h"
#include "singleImageHdrCpu.h"
#include "video_fixtures.h"

namespace lumo {
namespace {

using video_fixtures::Layout;

// A layout other than I420 and BGRA32 falls through to BGR24, so a new Layout value needs its own
// case here or its frames are announced in the wrong format.
ePixelFormat FormatOf(Layout l) {
  return l == Layout::I420 ? ePixelFormat::YUV420 : l == Layout::BGRA32 ? ePixelFormat::BGRA32 : ePixelFormat::BGR24;
}
const char* Name(Layout l) { return video_fixtures::PixFmt(l); }

cv::Mat Frame(const std::string& content, int w, int h, Layout l) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  if (content == "mandelbrot") {
    auto f = video_fixtures::Pan(w, h, 1, 4, false, l);
    return f.empty() ? cv::Mat() : f[0];
  }
  // The pattern sources draw even sizes only: odd frames are scaled from the next even size.
  const std::string even = std::to_string(w + w % 2) + "x" + std::to_string(h + h % 2);
  // Any content name but testsrc2 ends up as the flat 0x808080 picture, so a misspelt name would
  // quietly test grey.
  const std::string source = content == "testsrc2" ? "testsrc2=size=" + even : "color=c=0x808080:size=" + even;
  // For example, 101x57 is drawn at 102x58 and then scaled to 101:57, while an even size such as
  // 102x58 leaves the filter empty.
  const std::string scale = (w % 2 || h % 2) ? "scale=" + std::to_string(w) + ":" + std::to_string(h) : "";
  auto f = video_fixtures::Clip("hdr_" + content + "_" + size, source, scale, w, h, 1, l);
  return f.empty() ? cv::Mat() : f[0];
}

// Each step runs only if the one before succeeded, so the returned error belongs to the first step
// that failed. With second given, the same facade, now initialised, takes the frame again from a
// separate buffer. If both outputs match, neither the buffer nor state left by the first frame has
// influenced the result.
aError Enhance(singleImageHdr::AlgVer ver, ePixelFormat fmt, const cv::Mat& in, cv::Mat& out, cv::Mat* second = nullptr) {
  singleImageHdr hdr;
  aError err = hdr.open(eComputeType::CPU, ver);
  if (err.ok()) err = hdr.setPixelFormat(fmt);
  if (err.ok()) err = hdr.hdrVideoFrame(in, out);
  if (err.ok() && second) err = hdr.hdrVideoFrame(in.clone(), *second);
  return err;
}

TEST(SingleImageHdrFrames, FormatsSizesAndRepeatability) {
  // Odd sizes appear with the packed layouts only, since I420 halves both dimensions for its
  // chroma planes.
  const struct {
    const char* content;
    int w, h;
    Layout layout;
  } rows[] = {
      {"testsrc2", 1920, 1080, Layout::BGRA32}, {"testsrc2", 1920, 1080, Layout::BGR24},
      {"testsrc2", 1920, 1080, Layout::I420},   {"mandelbrot", 1920, 1080, Layout::BGRA32},
      {"mandelbrot", 1920, 1080, Layout::I420}, {"grey", 1920, 1080, Layout::BGR24},
      {"testsrc2", 3840, 1920, Layout::BGRA32}, {"mandelbrot", 3840, 1920, Layout::I420},
      {"testsrc2", 101, 57, Layout::BGRA32},    {"mandelbrot", 97, 131, Layout::BGR24},
      {"testsrc2", 102, 58, Layout::I420},      {"grey", 33, 17, Layout::BGRA32},
  };
  for (const auto& r : rows) {
    const cv::Mat in = Frame(r.content, r.w, r.h, r.layout);
    ASSERT_FALSE(in.empty()) << r.content << " " << r.w << "x" << r.h << " " << Name(r.layout);
    for (auto ver : {singleImageHdr::V1, singleImageHdr::V2}) {
      SCOPED_TRACE(std::string(r.content) + " " + std::to_string(r.w) + "x" + std::to_string(r.h) + " " +
                   Name(r.layout) + " V" + std::to_string(int(ver)));
      cv::Mat out, again;
      ASSERT_EQ(Enhance(ver, FormatOf(r.layout), in, out, &again).code, 0);
      EXPECT_EQ(out.size(), in.size());
      EXPECT_EQ(out.type(), in.type());
      // NORM_INF is the largest single difference, so 0.0 means that all bytes are equal; an
      // average could hide a few deviating pixels.
      EXPECT_EQ(cv::norm(out, again, cv::NORM_INF), 0.0);
      if (r.layout == Layout::BGRA32) {
        cv::Mat a_in, a_out;
        cv::extractChannel(in, a_in, 3);
        cv::extractChannel(out, a_out, 3);
        EXPECT_EQ(cv::norm(a_in, a_out, cv::NORM_INF), 0.0);
      }
      // The grey rows use packed layouts only, so the reshape below gives one row per pixel and
      // one column per channel: 33x17 BGRA becomes 561 rows of 4. Column 0 is then blue. Changing
      // the number of rows this way requires a continuous output matrix.
      if (std::string(r.content) == "grey") {
        // A flat frame stays flat: every pixel gets the same gain.
        cv::Mat planes = out.reshape(1, int(out.total()));
        double lo, hi;
        cv::minMaxLoc(planes.col(0), &lo, &hi);
        EXPECT_EQ(lo, hi);
      }
    }
  }
}

TEST(SingleImageHdrFrames, NarrowStripsAreEnhanced) {
  // Scaled in proportion to a width of 480, the 1000x2 strip would keep 0.96 of a row and the
  // 1920x1 strip 0.25. The rows therefore check that a side this short does not end as a working
  // size of zero.
  const struct {
    int w, h;
    int type;
  } rows[] = {{1000, 2, CV_8UC4}, {2, 1000, CV_8UC4}, {961, 3, CV_8UC3}, {3, 1919, CV_8UC3}, {1920, 1, CV_8UC4}};
  for (const auto& r : rows) {
    cv::Mat in(r.h, r.w, r.type);
    cv::randu(in, 0, 256);
    const ePixelFormat fmt = r.type == CV_8UC4 ? ePixelFormat::BGRA32 : ePixelFormat::BGR24;
    for (auto ver : {singleImageHdr::V1, singleImageHdr::V2}) {
      SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + " V" + std::to_string(int(ver)));
      cv::Mat out, again;
      const aError err = Enhance(ver, fmt, in, out, &again);
      ASSERT_EQ(err.code, 0) << err.message;
      EXPECT_EQ(out.size(), in.size());
      EXPECT_EQ(out.type(), in.type());
      EXPECT_EQ(cv::norm(out, again, cv::NORM_INF), 0.0);
    }
  }
}

TEST(SingleImageHdrFrames, AlphaPassesThroughUnchanged) {
  // The clone keeps the alpha written below out of any other matrix that shares the pixels of this
  // frame.
  cv::Mat in = Frame("testsrc2", 320, 180, Layout::BGRA32).clone();
  ASSERT_FALSE(in.empty());
  // Random values replace the alpha of the source, because a blurred, rescaled or refilled channel
  // could go unnoticed if its values were all alike.
  cv::Mat alpha(in.size(), CV_8UC1);
  cv::randu(alpha, 0, 256);
  cv::insertChannel(alpha, in, 3);
  for (auto ver : {singleImageHdr::V1, singleImageHdr::V2}) {
    cv::Mat out, a;
    ASSERT_EQ(Enhance(ver, ePixelFormat::BGRA32, in, out).code, 0);
    cv::extractChannel(out, a, 3);
    EXPECT_EQ(cv::norm(a, alpha, cv::NORM_INF), 0.0) << int(ver);
  }
}

TEST(SingleImageHdrFrames, SameResultWithOneThreadAndAll) {
  const cv::Mat in = Frame("testsrc2", 1920, 1080, Layout::BGRA32);
  ASSERT_FALSE(in.empty());
  for (auto ver : {singleImageHdr::V1, singleImageHdr::V2}) {
    cv::Mat all, one;
    ASSERT_EQ(Enhance(ver, ePixelFormat::BGRA32, in, all).code, 0);
    {
      // The limit lasts as long as this object lives, so the inner braces confine it to the second
      // run. Exact equality means that the result may not depend on how the work is split, as a
      // floating-point sum added up in varying order would.
      tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
      ASSERT_EQ(Enhance(ver, ePixelFormat::BGRA32, in, one).code, 0);
    }
    EXPECT_EQ(cv::norm(all, one, cv::NORM_INF), 0.0) << int(ver);
  }
}

TEST(SingleImageHdrFrames, FacadeEqualsDirectImplementation) {
  const cv::Mat in = Frame("mandelbrot", 640, 360, Layout::BGR24);
  ASSERT_FALSE(in.empty());
  for (int ver : {1, 2}) {
    cv::Mat facade, direct;
    ASSERT_EQ(Enhance(singleImageHdr::AlgVer(ver), ePixelFormat::BGR24, in, facade).code, 0);
    singleImageHdrCpu cpu(ver);
    // Used directly, the class has to be told its size before the first picture; behind the facade
    // the first frame takes care of this.
    ASSERT_EQ(cpu.init(in.cols, in.rows).code, 0);
    ASSERT_EQ(cpu.hdrImage(in, direct).code, 0);
    EXPECT_EQ(cv::norm(facade, direct, cv::NORM_INF), 0.0) << ver;
    // Without this check, two paths that both returned the input unchanged would pass as equal.
    EXPECT_GT(cv::norm(facade, in, cv::NORM_L1), 0.0) << ver;
  }
}

// Mean luma of one masked region before and after the enhancement. A mean can rise while single
// pixels fall, which is why the smallest change is kept beside it.
struct Region {
  double in = 0, out = 0;
  double lowest_change = 1e9;  // smallest per-pixel luma change in the region
};

Region Measure(const cv::Mat& in, const cv::Mat& out, const cv::Mat& mask) {
  const cv::Mat li = hdr_scene::Luma(in), lo = hdr_scene::Luma(out);
  Region r;
  r.in = cv::mean(li, mask)[0];
  r.out = cv::mean(lo, mask)[0];
  cv::Mat diff;
  // The difference needs a signed type, as a darkened pixel would be clipped to 0 in an unsigned
  // one. It is computed only under the mask, so minMaxLoc gets the same mask; a value from outside
  // could otherwise pass for the minimum.
  cv::subtract(lo, li, diff, mask, CV_16S);
  double mn;
  cv::minMaxLoc(diff, &mn, nullptr, nullptr, nullptr, mask);
  r.lowest_change = mn;
  return r;
}

// Largest hue change over unclipped pixels whose channels are all at least 32 and whose
// saturation (max - min) / max is at least min_sat.
double MaxHueShift(const cv::Mat& in, const cv::Mat& out, double min_sat, int* count) {
  double worst = 0;
  *count = 0;
  for (int y = 0; y < in.rows; ++y)
    for (int x = 0; x < in.cols; ++x) {
      const cv::Vec4b a = in.at<cv::Vec4b>(y, x), b = out.at<cv::Vec4b>(y, x);
      const int mn = std::min({a[0], a[1], a[2]}), mx = std::max({a[0], a[1], a[2]});
      // Dark pixels are left out because 8-bit rounding swings their hue, and pixels with a
      // channel at 255 in either picture because clipping has changed their channel ratios. The
      // saturation test is a product, so nothing is divided: with min_sat 0.25 and a maximum of
      // 200, the minimum may be at most 150.
      if (mn < 32 || mx >= 255 || std::max({b[0], b[1], b[2]}) >= 255 || double(mx - mn) < min_sat * mx) continue;
      double d = std::abs(hdr_scene::Hue(a[0], a[1], a[2]) - hdr_scene::Hue(b[0], b[1], b[2]));
      // Hue is an angle, so the shorter way round counts: 359 and 1 degree are 2 apart, not 358.
      worst = std::max(worst, std::min(d, 360.0 - d));
      ++*count;
    }
  // If no pixel qualifies, the result is 0 and looks perfect, so a caller must read it together
  // with the count.
  return worst;
}

TEST(SingleImageHdrFrames, KnownExposures) {
  const cv::Mat L = hdr_scene::Radiance(960, 540);
  const cv::Mat under = hdr_scene::Expose(L, -2.0f), mid = hdr_scene::Expose(L, 0.0f),
                over = hdr_scene::Expose(L, 2.0f);
  // Both masks come from the middle input exposure and serve all results, so each mean covers the
  // same pixels: the darkest fifth and the brightest twentieth.
  const cv::Mat luma = hdr_scene::Luma(mid);
  const cv::Mat dark = hdr_scene::QuantileMask(luma, 0.2, true), bright = hdr_scene::QuantileMask(luma, 0.05, false);

  cv::Mat v1, v2;
  ASSERT_EQ(Enhance(singleImageHdr::V1, ePixelFormat::BGRA32, mid, v1).code, 0);
  ASSERT_EQ(Enhance(singleImageHdr::V2, ePixelFormat::BGRA32, mid, v2).code, 0);
  const Region d1 = Measure(mid, v1, dark), d2 = Measure(mid, v2, dark);
  const Region b1 = Measure(mid, v1, bright), b2 = Measure(mid, v2, bright);
  int hue_count = 0, hue_count_half = 0;
  // Only the figure for saturation 0.5 is asserted below. The one for 0.25 is just printed, since
  // rounding moves the hue of weakly coloured pixels more.
  const double hue2 = MaxHueShift(mid, v2, 0.25, &hue_count);
  const double hue2_half = MaxHueShift(mid, v2, 0.5, &hue_count_half);

  // The multi-exposure fusion of the three true exposures, as a reference.
  std::vector<cv::Mat> stack(3);
  cv::cvtColor(under, stack[0], cv::COLOR_BGRA2BGR);
  cv::cvtColor(mid, stack[1], cv::COLOR_BGRA2BGR);
  cv::cvtColor(over, stack[2], cv::COLOR_BGRA2BGR);
  cv::Mat fused, fused8;
  // The fusion takes three-channel pictures and returns floats of roughly 0 to 1, hence the
  // dropped alpha and the factor 255; convertTo saturates what overshoots. Its figures are printed
  // for comparison and decide no assertion.
  cv::createMergeMertens()->process(stack, fused);
  fused.convertTo(fused8, CV_8UC3, 255.0);
  cv::cvtColor(fused8, fused8, cv::COLOR_BGR2BGRA);
  const Region dm = Measure(mid, fused8, dark), bm = Measure(mid, fused8, bright);

  std::printf("darkest fifth luma mean: input %.2f  V1 %.2f (+%.2f, lowest change %+.0f)  V2 %.2f (+%.2f, lowest "
              "change %+.0f)  Mertens %.2f (+%.2f)\n",
              d1.in, d1.out, d1.out - d1.in, d1.lowest_change, d2.out, d2.out - d2.in, d2.lowest_change, dm.out,
              dm.out - dm.in);
  std::printf("brightest 5%% luma mean: input %.2f  V1 %.2f (%+.2f)  V2 %.2f (%+.2f)  Mertens %.2f (%+.2f)\n", b1.in,
              b1.out, b1.out - b1.in, b2.out, b2.out - b2.in, bm.out, bm.out - bm.in);
  std::printf("V2 largest hue change %.3f deg over %d pixels of saturation >= 0.25, %.3f deg over %d of >= 0.5\n",
              hue2, hue_count, hue2_half, hue_count_half);

  // The first version lifts the shadows well; the second is held by its dark limit to at most
  // 1 + (f / 64)^2 times the input, and lowers no shadow beyond the truncation of its gain.
  EXPECT_GE(d1.out - d1.in, 15.0);
  EXPECT_GE(d1.lowest_change, 0.0);
  EXPECT_GT(d2.out - d2.in, 0.5);
  // For an input mean of 32 the limit is a gain of 1 + (32 / 64)^2 = 1.25, which allows a rise of
  // 8 levels, plus 1 level of slack.
  EXPECT_LE(d2.out - d2.in, d2.in * (d2.in / 64.0) * (d2.in / 64.0) + 1.0);
  EXPECT_GE(d2.lowest_change, -2.0);
  // Highlights move little: the detail boost darkens the steep bright end a bit (V1), the
  // fusion with the saturated tone curve lifts it a bit (V2).
  EXPECT_LE(std::abs(b1.out - b1.in), 10.0);
  EXPECT_LE(std::abs(b2.out - b2.in), 10.0);
  // This keeps the hue limit from passing on a nearly empty selection; 10000 is about 2 percent of
  // the 518400 pixels.
  EXPECT_GT(hue_count_half, 10000);
  EXPECT_LE(hue2_half, 1.0);
}

}  // namespace
}  // namespace lumo
