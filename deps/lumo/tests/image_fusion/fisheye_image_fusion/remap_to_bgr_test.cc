// Samplers of lens planes into BGR: colour formulas, byte orders, map lookup,
// plane agreement and the pixel buffer's lock.
#include "remap_to_bgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "../fusion_test_util.h"
#include "guarded_mat.h"
#include "llog.h"
#include "remap_to_bgr_kernel.h"

// The test links with --wrap for both calls: every lock and unlock is counted.
extern "C" {
// With --wrap, the linker sends a call to the lock or unlock function to its __wrap_ name and
// resolves the __real_ name to the library's own function. The names are matched as plain symbols,
// so these declarations and the wrappers below must keep C linkage.
CVReturn __real_CVPixelBufferLockBaseAddress(CVPixelBufferRef, CVPixelBufferLockFlags);
CVReturn __real_CVPixelBufferUnlockBaseAddress(CVPixelBufferRef, CVPixelBufferLockFlags);
// The counters rise before the real call is made, so a failed lock counts too. Locks taken by this
// file's own helper are counted as well, which is why a test zeroes both right before the call it
// measures.
int g_locks = 0, g_unlocks = 0;
CVReturn __wrap_CVPixelBufferLockBaseAddress(CVPixelBufferRef b, CVPixelBufferLockFlags f) {
  ++g_locks;
  return __real_CVPixelBufferLockBaseAddress(b, f);
}
CVReturn __wrap_CVPixelBufferUnlockBaseAddress(CVPixelBufferRef b, CVPixelBufferLockFlags f) {
  ++g_unlocks;
  return __real_CVPixelBufferUnlockBaseAddress(b, f);
}
}

namespace lumo {
namespace {

using Planes = std::vector<cv::Mat>;

// Expected colour from the YCbCr definition in floating point, independent of the converters under
// test. Limited range stretches luma 16..235 and chroma 16..240 to the full byte range. For BT601
// the red factor is 2 * (1 - 0.299) = 1.402, which the 255/224 chroma scale raises to about 1.596.
cv::Vec3b ReferenceBgr(int y, int cb, int cr, eColorRange range, eYuvEnc enc) {
  const double u = cb - 128, v = cr - 128;
  const bool limited = range == eColorRange::LIMITED, bt709 = enc == eYuvEnc::BT709;
  const double l = limited ? 255.0 / 219.0 * (y - 16) : y;
  const double s = limited ? 255.0 / 224.0 : 1.0;
  const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
  const double r = l + s * 2 * (1 - kr) * v;
  const double b = l + s * 2 * (1 - kb) * u;
  // Green is what remains when the red and blue shares are taken out of luma = kr * r + kg * g +
  // kb * b. For BT601 in full range this gives factors of about 0.344 for u and 0.714 for v.
  const double g = l - s * (2 * kb * (1 - kb) / kg * u + 2 * kr * (1 - kr) / kg * v);
  // saturate_cast rounds to the nearest integer and clamps, so colours outside the RGB cube end at
  // 0 or 255. The order is B, G, R, as in the sampler's output.
  return cv::Vec3b(cv::saturate_cast<uchar>(b), cv::saturate_cast<uchar>(g), cv::saturate_cast<uchar>(r));
}

cv::Mat OnePosition(float x, float y) { return cv::Mat(1, 1, CV_32FC2, cv::Scalar(x, y)); }

Planes Yuv420Planes(const cv::Mat& bgr) { return test::FramePlanes(bgr, ePixelFormat::YUV420); }

// Interleaves the two chroma planes into one two-channel plane, which needs both to have the same
// size. The luma plane is not copied: the returned Mat shares its pixels with yuv[0].
Planes Nv12Planes(const Planes& yuv) {
  cv::Mat uv;
  cv::merge(std::vector<cv::Mat>{yuv[1], yuv[2]}, uv);
  return {yuv[0], uv};
}

// Integer gradients that stay well inside the byte range: for 96x64, blue climbs from 60 to 158
// along x and green falls from 200 to 82 along y. Red is a sawtooth over x + y that drops from 149
// back to 90.
cv::Mat SmoothBgr(int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(60 + 100 * x / w), uchar(200 - 120 * y / h), uchar(90 + (x + y) % 60));
  return m;
}

// Normalised positions with x from 0.05 to below 0.95 and y from 0.1 to below 0.9. None is zero or
// negative, so no pixel is skipped when this map is used and whole outputs can be compared.
cv::Mat SpreadMap(int rows, int cols) {
  cv::Mat map(rows, cols, CV_32FC2);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      map.at<cv::Vec2f>(r, c) = cv::Vec2f(0.05f + 0.9f * c / cols, 0.1f + 0.8f * r / rows);
  return map;
}

using test::Capture;
using test::Logged;

TEST(RemapToBgrTest, ConvertersFollowTheRangeAndMatrixFormulas) {
  // All four range and matrix pairs, because a converter picked for the wrong pair may still look
  // plausible on neutral colours.
  const std::pair<eColorRange, eYuvEnc> kinds[] = {{eColorRange::LIMITED, eYuvEnc::BT601},
                                                   {eColorRange::LIMITED, eYuvEnc::BT709},
                                                   {eColorRange::FULL, eYuvEnc::BT601},
                                                   {eColorRange::FULL, eYuvEnc::BT709}};
  for (const auto& kind : kinds)
    for (int y = 16; y <= 235; y += 73)
      for (int cb = 40; cb <= 216; cb += 44)
        for (int cr = 40; cr <= 216; cr += 44) {
          // The smallest 4:2:0 frame, two by two luma over one chroma sample. Flat planes make the
          // sampled position irrelevant, so a difference comes from the conversion and not from
          // the interpolation.
          Planes yuv = {cv::Mat(2, 2, CV_8UC1, cv::Scalar(y)), cv::Mat(1, 1, CV_8UC1, cv::Scalar(cb)),
                        cv::Mat(1, 1, CV_8UC1, cv::Scalar(cr))};
          cv::Mat dst(1, 1, CV_8UC3, cv::Scalar::all(0));
          ASSERT_EQ(InterpRemapToBGR<3>(ePixelFormat::YUV420, kind.first, kind.second, yuv, OnePosition(0.5f, 0.5f),
                                        dst)
                        .code,
                    0);
          const cv::Vec3b want = ReferenceBgr(y, cb, cr, kind.first, kind.second);
          const cv::Vec3b got = dst.at<cv::Vec3b>(0, 0);
          // One step of tolerance per channel leaves room for rounding that differs from the
          // floating-point reference. A wrong matrix or range shifts the strongly coloured samples
          // by far more.
          for (int k = 0; k < 3; ++k)
            EXPECT_LE(std::abs(int(got[k]) - int(want[k])), 1)
                << "range " << int(kind.first) << " enc " << int(kind.second) << " yuv " << y << "," << cb << ","
                << cr << " channel " << k;
        }
}

TEST(RemapToBgrTest, WorkedValues) {
  struct Case {
    eColorRange range;
    int y;
    uchar want;
  } cases[] = {{eColorRange::LIMITED, 16, 0}, {eColorRange::LIMITED, 235, 255}, {eColorRange::FULL, 128, 128}};
  for (const auto& c : cases) {
    // Chroma of 128 is neutral, so all three channels equal the scaled luma and can be checked
    // exactly: limited 16 is black, limited 235 is 255/219 * 219 = 255, and full-range 128 stays
    // 128.
    Planes nv12 = {cv::Mat(2, 2, CV_8UC1, cv::Scalar(c.y)), cv::Mat(1, 1, CV_8UC2, cv::Scalar(128, 128))};
    // The fill of 7 is none of the wanted values, so a pixel that was never written fails the
    // test.
    cv::Mat dst(1, 1, CV_8UC3, cv::Scalar::all(7));
    ASSERT_EQ(InterpRemapToBGR<2>(ePixelFormat::NV12, c.range, eYuvEnc::BT601, nv12, OnePosition(0.5f, 0.5f), dst).code, 0);
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 0), cv::Vec3b(c.want, c.want, c.want)) << c.y;
  }
}

TEST(RemapToBgrTest, PackedFormatsSwapBlueAndRed) {
  cv::Mat plane(4, 4, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::Mat bgr(1, 1, CV_8UC3), rgb(1, 1, CV_8UC3), bgra(1, 1, CV_8UC3);
  const cv::Mat pos = OnePosition(0.5f, 0.5f);
  ASSERT_EQ(InterpRemapToBGR<1>(ePixelFormat::BGR24, eColorRange::FULL, eYuvEnc::BT601, {plane}, pos, bgr).code, 0);
  ASSERT_EQ(InterpRemapToBGR<1>(ePixelFormat::RGB24, eColorRange::FULL, eYuvEnc::BT601, {plane}, pos, rgb).code, 0);
  // The channel count picks the sampler, the format only the byte order.
  ASSERT_EQ(InterpRemapToBGR<1>(ePixelFormat::BGRA32, eColorRange::FULL, eYuvEnc::BT601, {plane}, pos, bgra).code, 0);
  EXPECT_EQ(bgr.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(rgb.at<cv::Vec3b>(0, 0), cv::Vec3b(30, 20, 10));
  EXPECT_EQ(bgra.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
  // The fourth channel holds 99, a value that must not turn up in the three-channel output. It
  // also shows that the red and blue swap works for four-byte pixels.
  cv::Mat rgba_plane(4, 4, CV_8UC4, cv::Scalar(10, 20, 30, 99)), rgba(1, 1, CV_8UC3);
  ASSERT_EQ(InterpRemapToBGR<1>(ePixelFormat::RGBA32, eColorRange::FULL, eYuvEnc::BT601, {rgba_plane}, pos, rgba).code, 0);
  EXPECT_EQ(rgba.at<cv::Vec3b>(0, 0), cv::Vec3b(30, 20, 10));
}

// A luma ramp (value = row) read back through a 4-row map into 16 rows.
TEST(RemapToBgrTest, MapRowsAreResampledAndInvalidPositionsSkipped) {
  cv::Mat luma(256, 4, CV_8UC1);
  for (int r = 0; r < 256; ++r) luma.row(r).setTo(r);
  // With neutral chroma in full range each output channel equals luma, so any channel reads back
  // the sampled luma row. The checks below use green.
  Planes yuv = {luma, cv::Mat(128, 2, CV_8UC1, cv::Scalar(128)), cv::Mat(128, 2, CV_8UC1, cv::Scalar(128))};
  cv::Mat map(4, 3, CV_32FC2);
  // Map row r points at luma row 10 + 20 * r, giving 10, 30, 50 and 70. Output and map both have
  // three columns, so only the rows are resampled, with a step of (4 - 1) / (16 - 1) = 0.2.
  for (int r = 0; r < 4; ++r) map.row(r).setTo(cv::Scalar(0.5, (10 + 20 * r) / 256.0));
  map.at<cv::Vec2f>(0, 0) = cv::Vec2f(0.0f, 0.5f);  // x of 0: not sampled
  map.at<cv::Vec2f>(3, 2) = cv::Vec2f(0.5f, 1.0f);  // y of 1: clamped to the last row
  // The fill of 77 marks pixels that were left alone. It differs from the luma values checked
  // below, so a skipped pixel can't be mistaken for a sampled one.
  cv::Mat dst(16, 3, CV_8UC3, cv::Scalar::all(77));
  ASSERT_EQ(InterpRemapToBGR<3>(ePixelFormat::YUV420, eColorRange::FULL, eYuvEnc::BT601, yuv, map, dst).code, 0);
  EXPECT_EQ(dst.at<cv::Vec3b>(15, 1)[1], 70);  // sy = 0.2: row 15 reads map row 3
  EXPECT_EQ(dst.at<cv::Vec3b>(5, 1)[1], 30);   // row 5 reads map row 1
  // Row 2 falls at map row 0.4, so the position is 10 + 0.4 * 20 = 18. Taking the nearest map row
  // would give 10 instead.
  EXPECT_EQ(dst.at<cv::Vec3b>(2, 1)[1], 18);   // between map rows 0 and 1
  EXPECT_EQ(dst.at<cv::Vec3b>(0, 0), cv::Vec3b(77, 77, 77));
  EXPECT_EQ(dst.at<cv::Vec3b>(15, 2)[1], 255);
}

TEST(RemapToBgrTest, Nv12AndYuv420PlanesOfOneImageAgree) {
  const cv::Mat bgr = SmoothBgr(96, 64);
  const Planes yuv = Yuv420Planes(bgr);
  const Planes nv12 = Nv12Planes(yuv);
  // The 9x31 map is smaller than the 16x80 output in both directions, so both samplers also have
  // to interpolate the map itself.
  const cv::Mat map = SpreadMap(9, 31);
  cv::Mat a(16, 80, CV_8UC3, cv::Scalar::all(0)), b(16, 80, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(InterpRemapToBGR<3>(ePixelFormat::YUV420, eColorRange::LIMITED, eYuvEnc::BT601, yuv, map, a).code, 0);
  ASSERT_EQ(InterpRemapToBGR<2>(ePixelFormat::NV12, eColorRange::LIMITED, eYuvEnc::BT601, nv12, map, b).code, 0);
  // The byte-pair sampler rounds its products, the single-byte one truncates:
  // the chroma samples differ by up to 2, which the matrix widens to 5 in B.
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  double worst = 0;
  // minMaxLoc takes a single channel, so the three are laid out side by side. In B the
  // limited-range factor is about 2.017, so a chroma difference of 2 becomes about 4, and rounding
  // adds the rest of the bound.
  cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
  EXPECT_LE(worst, 5.0);
  // The mean catches a small shift over the whole image, which the limit on the worst pixel would
  // let through.
  EXPECT_LE(cv::mean(diff.reshape(1))[0], 1.0);
  // And both are close to the source colours they sample.
  cv::Mat sampled;
  const cv::Vec2f p = map.at<cv::Vec2f>(4, 15);
  // Output pixel (8, 40) falls near map entry (4, 15), at row 8 * 8/15 = 4.27 and column 40 *
  // 30/79 = 15.19. The entry points at source row 29, column 46, where blue is 107. The small
  // offset and the colour round trip are why the match is near and not exact.
  const cv::Vec3b src = bgr.at<cv::Vec3b>(int(p[1] * 64), int(p[0] * 96));
  EXPECT_NEAR(a.at<cv::Vec3b>(8, 40)[0], src[0], 6);
}

// The YUV420 sampler takes four or eight positions at a time: each pixel is
// what the per-pixel sampler and converter make of its position. A flat plane
// puts the bilinear sums just either side of its value, where the order of
// every step shows in the truncated byte.
TEST(RemapToBgrTest, Yuv420SamplesOfFourAtATimeAreThePerPixelOnes) {
  struct Case {
    int width, height;  // luma
    int flat;           // every texel's value, or -1: random texels
  } cases[] = {{64, 48, -1}, {6, 4, -1}, {2, 2, -1}, {640, 320, 255}, {96, 64, 77}};
  // A fixed seed keeps the random texels and positions the same on each run, so a failure can be
  // repeated.
  cv::RNG rng(11);
  // Values at the edges of the position test and of the clamp. Both zeros and the negative fail
  // the test for greater than zero, 1e-7 passes it, 0.99999994 and 1.0000001 are the floats on
  // either side of 1, and 1e30 is far too large to convert to an integer before clamping.
  const float special[] = {0.f, -0.f, 1.f, 1e-7f, 0.99999994f, 1.0000001f, -0.25f, 1.6f, 1e30f};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " flat " << c.flat);
    Planes yuv = {cv::Mat(c.height, c.width, CV_8UC1), cv::Mat(c.height / 2, c.width / 2, CV_8UC1),
                  cv::Mat(c.height / 2, c.width / 2, CV_8UC1)};
    for (cv::Mat& p : yuv) {
      if (c.flat < 0)
        rng.fill(p, cv::RNG::UNIFORM, 0, 256);
      else
        p.setTo(c.flat);
    }
    // The output of the map's size reads the map at its elements.
    cv::Mat map(37, 61, CV_32FC2);
    // One component in six is a special value, drawn separately for x and y, so entries with one
    // good and one bad component occur too. The width of 61 is no multiple of four or eight, which
    // leaves a remainder at the end of each row.
    for (int r = 0; r < map.rows; ++r)
      for (int k = 0; k < map.cols; ++k)
        for (int i = 0; i < 2; ++i)
          map.at<cv::Vec2f>(r, k)[i] = rng.uniform(0, 6) == 0 ? special[rng.uniform(0, int(std::size(special)))]
                                                               : rng.uniform(-0.05f, 1.05f);
    for (const auto& kind : {std::make_pair(eColorRange::LIMITED, eYuvEnc::BT601),
                             std::make_pair(eColorRange::FULL, eYuvEnc::BT709)}) {
      // The clone has its own pixels and the same fill. Pixels with a skipped position stay at the
      // fill in the expected image, so the comparison also fails if the sampler writes to them.
      cv::Mat dst(map.size(), CV_8UC3, cv::Scalar(1, 2, 3)), want = dst.clone();
      ASSERT_EQ(InterpRemapToBGR<3>(ePixelFormat::YUV420, kind.first, kind.second, yuv, map, dst).code, 0);
      const YuvToBgrFn convert = ChooseYuvToBgr(kind.first, kind.second);
      for (int r = 0; r < map.rows; ++r)
        for (int k = 0; k < map.cols; ++k) {
          const cv::Vec2f p = map.at<cv::Vec2f>(r, k);
          // Both components must be greater than zero for a pixel to be sampled. There is no upper
          // limit here: positions past 1 go on to the per-pixel sampler.
          if (!(p[0] > 0 && p[1] > 0)) continue;
          uchar y = 0, u = 0, v = 0;
          SlerpNorm00OnPtr(yuv[0].data, yuv[0].cols, yuv[0].rows, yuv[0].step[0], p[0], p[1], y);
          SlerpNorm00OnPtr(yuv[1].data, yuv[1].cols, yuv[1].rows, yuv[1].step[0], p[0], p[1], u);
          SlerpNorm00OnPtr(yuv[2].data, yuv[1].cols, yuv[1].rows, yuv[2].step[0], p[0], p[1], v);
          convert(y, u, v, want.ptr<uchar>(r) + 3 * k);
        }
      // The largest channel difference must be zero: the grouped path has to match byte for byte,
      // with no rounding allowance.
      EXPECT_EQ(cv::norm(dst, want, cv::NORM_INF), 0) << "range " << int(kind.first);
    }
  }
}

// Both kernels against the per-pixel sampler at random map positions, edges,
// out-of-range, infinite and NaN positions among them, over planes and maps
// whose last row ends at unreadable memory; plane widths and dst columns are
// mostly not multiples of 8.
TEST(RemapToBgrTest, Yuv420KernelsAreThePerPixelSampler) {
  using guarded::GuardedMat;
  using remap::Yuv420Kernel;
  struct Case {
    int width, height;        // luma
    int pad_y, pad_u, pad_v;  // bytes after each row but the last
    int map_rows, map_cols, dst_rows, dst_cols;
  } cases[] = {
      {64, 48, 0, 0, 0, 37, 61, 37, 61},  // dst of the map's size: the map's values as they are
      {30, 22, 0, 0, 0, 4, 93, 16, 45},
      {8, 8, 3, 1, 5, 5, 7, 13, 9},  // chroma 4 wide, the narrowest the AVX2 kernel takes
      {6, 4, 0, 0, 0, 3, 3, 5, 12},  // chroma 3 wide: the SSE2 kernel
      {46, 34, 2, 0, 0, 1, 1, 3, 17},  // a one-entry map
      {64, 64, 0, 0, 0, 9, 31, 1, 20},  // one dst row
      {36, 20, 0, 0, 0, 4, 11, 6, 7},  // a dst narrower than 8 columns
      {250, 126, 0, 7, 0, 4, 200, 16, 803},
  };
  // Unlike the test above, this one adds NaN and infinities. When a map is resampled they can
  // spread to neighbouring output pixels, since infinity times a weight of zero is NaN. Every
  // comparison with NaN is false, so a kernel must not turn the skip test around.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float special[] = {0.f, -0.f, 1.f, 1e-7f, 0.99999994f, 1.0000001f, -0.25f, 1.6f, 1e30f, nan, inf, -inf};
  const std::pair<eColorRange, eYuvEnc> kinds[] = {{eColorRange::LIMITED, eYuvEnc::BT601},
                                                   {eColorRange::LIMITED, eYuvEnc::BT709},
                                                   {eColorRange::FULL, eYuvEnc::BT601},
                                                   {eColorRange::FULL, eYuvEnc::BT709}};
  const bool avx2 = remap::Avx2Runs();
  // The draws depend on the seed and on the order and sizes of the cases. The one-entry map gives
  // a single position for its whole output, and the check that something was sampled needs that
  // position to be positive, so changing the seed or the table can break that check.
  cv::RNG rng(29);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " map " << c.map_cols << "x" << c.map_rows
                                    << " dst " << c.dst_cols << "x" << c.dst_rows);
    const int cw = c.width / 2, ch = c.height / 2;
    // The last argument is the row step in bytes. Different padding for y, u and v catches a
    // kernel that uses one plane's step for another.
    GuardedMat y(c.height, c.width, CV_8UC1, size_t(c.width + c.pad_y));
    GuardedMat u(ch, cw, CV_8UC1, size_t(cw + c.pad_u)), v(ch, cw, CV_8UC1, size_t(cw + c.pad_v));
    const Planes yuv = {y.mat, u.mat, v.mat};
    // The loop copies Mat headers only. The pixels are shared, so this fills the guarded planes
    // themselves.
    for (cv::Mat p : yuv) rng.fill(p, cv::RNG::UNIFORM, 0, 256);
    GuardedMat guarded_map(c.map_rows, c.map_cols, CV_32FC2, size_t(c.map_cols) * sizeof(cv::Vec2f));
    ASSERT_FALSE(y.mat.empty() || u.mat.empty() || v.mat.empty() || guarded_map.mat.empty());
    cv::Mat& map = guarded_map.mat;
    for (auto it = map.begin<cv::Vec2f>(); it != map.end<cv::Vec2f>(); ++it)
      for (int i = 0; i < 2; ++i)
        (*it)[i] = rng.uniform(0, 5) == 0 ? special[rng.uniform(0, int(std::size(special)))]
                                          : rng.uniform(-0.05f, 1.05f);
    const cv::Scalar fill(1, 2, 3);
    for (const auto& kind : kinds) {
      cv::Mat want(c.dst_rows, c.dst_cols, CV_8UC3, fill);
      // The scalar kernel is the reference here. It is run once for each range and matrix pair,
      // and each vector kernel must then reproduce its bytes exactly.
      ASSERT_EQ(remap::InterpRemapYuv420ToBGR(kind.first, kind.second, yuv, map, want, Yuv420Kernel::kScalar).code,
                0);
      // Some pixels are sampled, some are left.
      ASSERT_GT(cv::norm(want, cv::Mat(want.size(), want.type(), fill), cv::NORM_INF), 0);
      for (const Yuv420Kernel kernel : {Yuv420Kernel::kSse2, Yuv420Kernel::kAvx2, Yuv420Kernel::kBest}) {
        // Only the explicit AVX2 request depends on the machine. The SSE2 kernel and the automatic
        // choice are compared on every run.
        if (kernel == Yuv420Kernel::kAvx2 && !avx2) continue;
        cv::Mat got(want.size(), want.type(), fill);
        ASSERT_EQ(remap::InterpRemapYuv420ToBGR(kind.first, kind.second, yuv, map, got, kernel).code, 0);
        EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0)
            << "kernel " << int(kernel) << " range " << int(kind.first) << " enc " << int(kind.second);
      }
    }
  }
  // The skip comes last, after the other comparisons have run, so the report shows that AVX2 was
  // not covered without losing their results.
  if (!avx2) GTEST_SKIP() << "no AVX2 here: the SSE2 kernel alone was compared";
}

TEST(RemapToBgrTest, EmptyPlanesAndOneRowOutputsAreDefined) {
  // Planes of zero size sample 0.
  Planes empty = {cv::Mat(0, 0, CV_8UC1), cv::Mat(0, 0, CV_8UC1), cv::Mat(0, 0, CV_8UC1)};
  // Two different fills: if the outputs agree afterwards, every pixel was written and none kept
  // its old value.
  cv::Mat a(2, 2, CV_8UC3, cv::Scalar::all(1)), b(2, 2, CV_8UC3, cv::Scalar::all(200));
  const cv::Mat map = SpreadMap(2, 2);
  ASSERT_EQ(InterpRemapToBGR<3>(ePixelFormat::YUV420, eColorRange::FULL, eYuvEnc::BT601, empty, map, a).code, 0);
  ASSERT_EQ(InterpRemapToBGR<3>(ePixelFormat::YUV420, eColorRange::FULL, eYuvEnc::BT601, empty, map, b).code, 0);
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
  // Zero in all three planes is not black. Chroma of 0 is 128 below neutral, so red and blue clamp
  // to 0 while green becomes 0.344 * 128 + 0.714 * 128, about 135.
  EXPECT_EQ(a.at<cv::Vec3b>(0, 0), ReferenceBgr(0, 0, 0, eColorRange::FULL, eYuvEnc::BT601));
  // A one-row, one-column output reads the map's first entry.
  cv::Mat luma(256, 4, CV_8UC1);
  for (int r = 0; r < 256; ++r) luma.row(r).setTo(r);
  Planes yuv = {luma, cv::Mat(128, 2, CV_8UC1, cv::Scalar(128)), cv::Mat(128, 2, CV_8UC1, cv::Scalar(128))};
  cv::Mat line(4, 1, CV_32FC2);
  // The four entries point at luma rows 40 to 43, so the value read back tells which entry was
  // used. With one output row the step (rows - 1) / (rows - 1) would divide by zero, so this size
  // needs its own rule.
  for (int r = 0; r < 4; ++r) line.at<cv::Vec2f>(r, 0) = cv::Vec2f(0.5f, (40.0f + r) / 256.0f);
  cv::Mat one(1, 1, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(InterpRemapToBGR<3>(ePixelFormat::YUV420, eColorRange::FULL, eYuvEnc::BT601, yuv, line, one).code, 0);
  EXPECT_EQ(one.at<cv::Vec3b>(0, 0)[1], 40);
}

TEST(RemapToBgrTest, RefusedInputsNameTheCondition) {
  const cv::Mat map = SpreadMap(2, 2);
  cv::Mat dst(2, 2, CV_8UC3), gray(2, 2, CV_8UC1);
  // Only the types and sizes of these planes matter, so their pixels are left unset. Together they
  // form valid inputs, and each case below breaks a single condition.
  const cv::Mat y(4, 4, CV_8UC1), uv(2, 2, CV_8UC2), u(2, 2, CV_8UC1), bgr(4, 4, CV_8UC3);
  struct Case {
    // The call is stored and run later, inside Capture, so that its log output can be collected
    // along with its result.
    std::function<aError()> call;
    // The message is the text of the failed condition, so rewording a check in the sampler means
    // changing it here too.
    std::string message;
  } cases[] = {
      {[&] { return InterpRemapToBGR<2>(ePixelFormat::YUV420, eColorRange::FULL, eYuvEnc::BT601, {y, uv}, map, dst); },
       "ePixelFormat::NV12 != src_format"},
      {[&] { return InterpRemapToBGR<2>(ePixelFormat::NV12, eColorRange::FULL, eYuvEnc::BT601, {y}, map, dst); },
       "2 != src.size()"},
      {[&] { return InterpRemapToBGR<2>(ePixelFormat::NV12, eColorRange::FULL, eYuvEnc::BT601, {y, u}, map, dst); },
       "CV_8UC2 != src[1].type()"},
      {[&] {
         // Chroma three wide would need luma six wide, but the luma plane has four columns.
         return InterpRemapToBGR<2>(ePixelFormat::NV12, eColorRange::FULL, eYuvEnc::BT601, {y, cv::Mat(2, 3, CV_8UC2)},
                                    map, dst);
       },
       "src[0].cols != 2 * src[1].cols"},
      {[&] { return InterpRemapToBGR<2>(ePixelFormat::NV12, eColorRange::FULL, eYuvEnc::BT601, {y, uv}, map, gray); },
       "dst.type() != CV_8UC3"},
      {[&] {
         return InterpRemapToBGR<3>(ePixelFormat::YUV420, eColorRange::FULL, eYuvEnc::BT601,
                                    {y, u, cv::Mat(2, 1, CV_8UC1)}, map, dst);
       },
       "src[1].size() != src[2].size()"},
      {[&] { return InterpRemapToBGR<1>(ePixelFormat::NV12, eColorRange::FULL, eYuvEnc::BT601, {bgr}, map, dst); },
       "ePixelFormat::BGR24 != src_format && ePixelFormat::RGB24 != src_format && ePixelFormat::BGRA32 != src_format "
       "&& ePixelFormat::RGBA32 != src_format"},
      {[&] { return InterpRemapToBGR<1>(ePixelFormat::BGR24, eColorRange::FULL, eYuvEnc::BT601, {y}, map, dst); },
       "CV_8UC3 != src[0].type() && CV_8UC4 != src[0].type()"},
      {[&] {
         // One channel per entry can't hold an x and y pair. The condition lets an empty map
         // through, so this case needs a map with entries.
         return InterpRemapToBGR<1>(ePixelFormat::BGR24, eColorRange::FULL, eYuvEnc::BT601, {bgr},
                                    cv::Mat(2, 2, CV_32FC1), dst);
       },
       "!map.empty() && CV_32FC2 != map.type()"},
  };
  for (const auto& c : cases) {
    const Logged l = Capture(c.call);
    EXPECT_EQ(l.result.code, -10);
    EXPECT_EQ(l.result.message, c.message);
    EXPECT_NE(l.log.find("lumo: InterpRemapToBGR: " + c.message), std::string::npos) << l.log;
  }
}

// Copies two NV12 planes into a new pixel buffer. The caller owns the result and must release it.
// The creation check is an EXPECT because gtest's ASSERT macros can only be used in functions that
// return void.
CVPixelBufferRef Nv12Buffer(const Planes& nv12) {
  CVPixelBufferRef pb = nullptr;
  EXPECT_EQ(CVPixelBufferCreate(nullptr, nv12[0].cols, nv12[0].rows, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                nullptr, &pb),
            kCVReturnSuccess);
  // The plane addresses may be used by the CPU only between lock and unlock. Flags of 0 ask for
  // read and write access, and the unlock must pass the same flags.
  CVPixelBufferLockBaseAddress(pb, 0);
  for (int p = 0; p < 2; ++p) {
    uchar* base = static_cast<uchar*>(CVPixelBufferGetBaseAddressOfPlane(pb, p));
    const size_t stride = CVPixelBufferGetBytesPerRowOfPlane(pb, p);
    // The buffer's rows may be longer than the image's, so each row is copied on its own. For a
    // 96-wide image the chroma row is 48 pairs, again 96 bytes.
    for (int r = 0; r < nv12[p].rows; ++r)
      std::memcpy(base + r * stride, nv12[p].ptr(r), nv12[p].cols * nv12[p].elemSize());
  }
  CVPixelBufferUnlockBaseAddress(pb, 0);
  return pb;
}

TEST(RemapToBgrTest, PixelBufferSamplesAsNv12PlanesAndIsAlwaysUnlocked) {
  const Planes nv12 = Nv12Planes(Yuv420Planes(SmoothBgr(96, 64)));
  CVPixelBufferRef pb = Nv12Buffer(nv12);
  const cv::Mat map = SpreadMap(9, 31);
  cv::Mat a(16, 80, CV_8UC3, cv::Scalar::all(0)), b(16, 80, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(InterpRemapToBGR<2>(ePixelFormat::NV12, eColorRange::LIMITED, eYuvEnc::BT709, nv12, map, a).code, 0);
  // Building the buffer has already locked and unlocked it once, so the counts start again here.
  g_locks = g_unlocks = 0;
  ASSERT_EQ(CVPixelBufYUV420InnerInterp(pb, ePixelFormat::NV12, eColorRange::LIMITED, eYuvEnc::BT709, b, map).code, 0);
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
  EXPECT_EQ(g_locks, 1);
  EXPECT_EQ(g_unlocks, 1);
  // A dst of the map's size takes the map values directly.
  cv::Mat direct(9, 31, CV_8UC3, cv::Scalar::all(0)), looked(9, 31, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(CVPixelBufYUV420InnerInterp(pb, ePixelFormat::NV12, eColorRange::LIMITED, eYuvEnc::BT709, direct, map).code,
            0);
  ASSERT_EQ(InterpRemapToBGR<2>(ePixelFormat::NV12, eColorRange::LIMITED, eYuvEnc::BT709, nv12, map, looked).code, 0);
  // The two entry points may round map positions differently at this size, so one step per channel
  // is allowed, where the resampled output above had to match exactly.
  EXPECT_LE(cv::norm(direct, looked, cv::NORM_INF), 1.0);
  // Refused before the lock, and after it with the unlock.
  cv::Mat gray(16, 80, CV_8UC1);
  g_locks = g_unlocks = 0;
  Logged l = Capture([&] {
    return CVPixelBufYUV420InnerInterp(pb, ePixelFormat::NV12, eColorRange::LIMITED, eYuvEnc::BT709, gray, map);
  });
  EXPECT_EQ(l.result.message, "dst.type() != CV_8UC3");
  // The wrong output type has to be found before the buffer is touched, so no lock may have been
  // taken.
  EXPECT_EQ(g_locks, 0);
  CVPixelBufferRef bgra = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 8, 8, kCVPixelFormatType_32BGRA, nullptr, &bgra), kCVReturnSuccess);
  l = Capture([&] {
    return CVPixelBufYUV420InnerInterp(bgra, ePixelFormat::NV12, eColorRange::LIMITED, eYuvEnc::BT709, b, map);
  });
  EXPECT_EQ(l.result.code, -10);
  // A packed buffer has no plane 1.
  EXPECT_EQ(l.result.message, "0 == chroma_width * chroma_height * chroma_row_bytes");
  EXPECT_NE(l.log.find("lumo: CVPixelBufYUV420InnerInterp: 0 == chroma_width"), std::string::npos) << l.log;
  // The counters were not reset after the refused grey output, which added nothing, so the one
  // lock and one unlock both belong to the packed buffer's call. A missing unlock on this error
  // path would show as 1 against 0.
  EXPECT_EQ(g_locks, 1);
  EXPECT_EQ(g_unlocks, 1);
  CVPixelBufferRelease(bgra);
  CVPixelBufferRelease(pb);
}

}  // namespace
}  // namespace lumo
