// Converters against a per-pixel reference written here from the integer formulas,
// with the vector path on and off, on random padded images.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "cvt_converters.h"

namespace lumo {
namespace {

// One encoding and range pair, the key by which the selectors pick a converter; name only labels
// failures.
struct Variant {
  eYuvEnc enc;
  eColorRange range;
  const char* name;
};
// ColourTables refers to these entries by index, so their order must stay as it is.
const Variant kVariants[] = {{eYuvEnc::BT601, eColorRange::FULL, "601 full"},
                             {eYuvEnc::BT601, eColorRange::LIMITED, "601 limited"},
                             {eYuvEnc::BT709, eColorRange::FULL, "709 full"},
                             {eYuvEnc::BT709, eColorRange::LIMITED, "709 limited"}};

// Row number in the coefficient tables below. The rows line up only while BT601 and FULL are 0 and
// BT709 and LIMITED are 1; BT709 limited is then 1 * 2 + 1 = 3.
int VariantNo(const Variant& v) { return static_cast<int>(v.enc) * 2 + static_cast<int>(v.range); }

int Sat(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Reference encoder for one pixel, in 14-bit fixed point: products are scaled by 16384, and adding
// 8192 before the shift rounds to nearest. Full-range BT.601 red gives (4899 * 255 + 8192) >> 14 =
// 76 for luma.
std::array<int, 3> RefRgbToYuv(const Variant& var, int r, int g, int b) {
  // Columns are the red, green and blue luma weights, the luma offset, then the scales for U and
  // V. Full-range weights add up to 16384, so white stays 255; limited ones add up to 14071, which
  // puts white at 219 + 16 = 235.
  static const int k[4][6] = {{4899, 9617, 1868, 0, 9246, 11686},
                              {4207, 8260, 1604, 16, 8122, 10265},
                              {3483, 11718, 1183, 0, 8829, 10404},
                              {2991, 10064, 1016, 16, 7756, 9139}};
  const int* c = k[VariantNo(var)];
  const bool limited = var.range == eColorRange::LIMITED;
  const int y = ((c[0] * r + c[1] * g + c[2] * b + 8192) >> 14) + c[3];
  // Chroma is a difference from full-scale luma, so limited luma is stretched back by 19077 /
  // 16384, about 255 / 219, first. BT.601 red has y = 81, and (65 * 19077 + 8192) >> 14 = 76 is
  // what gets subtracted.
  const int yr = limited ? (((y - 16) * 19077 + 8192) >> 14) : y;
  auto chroma = [](int d, int kk) {
    // The shift rounds towards minus infinity: for full-range BT.601 red, -76 * 9246 comes to
    // about -42.4 after rounding is added and becomes -43, so U is 85. The clamp matters for V of
    // the same colour: 179 * 11686 yields 128, which would end as 256 and not fit a byte; held at
    // 127 it gives 255.
    int v = (d * kk + 8192) >> 14;
    return (v < -128 ? -128 : v > 127 ? 127 : v) + 128;
  };
  return {y, chroma(b - yr, c[4]), chroma(r - yr, c[5])};
}

// Reference decoder, returning red, green and blue. The columns are V to red, V to green, U to
// green and U to blue. Full-range BT.601 (100, 90, 200) has du = -38 and dv = 72, so red is
// (1638400 + 22970 * 72 + 8192) >> 14 = 201.
std::array<int, 3> RefYuvToRgb(const Variant& var, int y, int u, int v) {
  static const int k[4][4] = {{22970, -11700, -5638, 29032},
                              {26149, -13320, -6419, 33050},
                              {25802, -7670, -3069, 30402},
                              {29372, -8731, -3494, 34610}};
  const int* c = k[VariantNo(var)];
  // Luma below 16 counts as 16 in limited range, before chroma is added. With BT.601, Y = 10 and V
  // = 255 red is 203; letting the -6 through would give 196.
  const int l = var.range == eColorRange::LIMITED ? 19077 * std::max(y - 16, 0) : y * 16384;
  const int du = u - 128, dv = v - 128;
  return {Sat((l + c[0] * dv + 8192) >> 14), Sat((l + c[1] * dv + c[2] * du + 8192) >> 14),
          Sat((l + c[3] * du + 8192) >> 14)};
}

// Uses the full-range luma weights for both encodings; each set adds up to 16384, so grey input
// keeps its value.
int RefGray(eYuvEnc enc, int r, int g, int b) {
  return enc == eYuvEnc::BT601 ? (4899 * r + 9617 * g + 1868 * b + 8192) >> 14
                               : (3483 * r + 11718 * g + 1183 * b + 8192) >> 14;
}

// Filler for output bytes, so that a write outside the picture area can be noticed.
constexpr uint8_t kSentinel = 0xA5;

// A plane of rows x row_bytes with 13 bytes of slack per row.
struct Plane {
  int row_bytes, rows, stride;
  std::vector<uint8_t> bytes;
  Plane(int rb, int r, std::mt19937* rng = nullptr) : row_bytes(rb), rows(r), stride(rb + 13) {
    bytes.assign(static_cast<size_t>(stride) * r, kSentinel);
    // The generator fills the slack too, so a converter that takes source padding for pixels reads
    // random bytes and misses the reference.
    if (rng)
      for (auto& b : bytes) b = static_cast<uint8_t>((*rng)() & 0xff);
  }
  uint8_t* row(int y) { return bytes.data() + static_cast<size_t>(y) * stride; }
  uint8_t at(int y, int x) const { return bytes[static_cast<size_t>(y) * stride + x]; }
  // Meaningful only for planes built without a generator, as the others hold random bytes in their
  // slack.
  bool SlackUntouched() const {
    for (int y = 0; y < rows; ++y)
      for (int x = row_bytes; x < stride; ++x)
        if (at(y, x) != kSentinel) return false;
    return true;
  }
};

// Runs fn twice (vector path on and off) and returns both results.
template <typename Fn>
std::pair<std::vector<Plane>, std::vector<Plane>> BothPaths(Fn fn) {
  // The switch outlives the call, so it is set explicitly before each run and left enabled at the
  // end for whatever test comes next. fn must build fresh output planes each time; the first of
  // the pair comes from the vector path.
  cvt_internal::SetVectorPathEnabled(true);
  auto vec = fn();
  cvt_internal::SetVectorPathEnabled(false);
  auto sca = fn();
  cvt_internal::SetVectorPathEnabled(true);
  return {vec, sca};
}

// Compares whole buffers, slack included. Together with a SlackUntouched check on the vector
// result, this also proves that the scalar path stayed within its rows.
void ExpectSame(const std::vector<Plane>& a, const std::vector<Plane>& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i].bytes == b[i].bytes) << what << " plane " << i;
}

// 4:2:0 needs even widths. The other list adds 17 and 31, which leave an odd pixel at the end of a
// row.
const int kEvenWidths[] = {8, 16, 30, 720, 1920};
const int kAllWidths[] = {8, 16, 17, 30, 31, 720, 1920};

TEST(CvtKernels, RgbTo420MatchesReferenceOnBothPaths) {
  std::mt19937 rng(7);
  for (const Variant& var : kVariants)
    for (bool nv12 : {false, true})
      for (int cn : {3, 4})
        for (int bidx : {0, 2})
          for (int w : kEvenWidths) {
            // Both heights are even, as h / 2 chroma rows are allocated and each one serves two
            // picture rows.
            const int h = w > 100 ? 4 : 6;
            Plane src(w * cn, h, &rng);
            auto run = [&] {
              // NV12 keeps U and V interleaved in one plane of w bytes per row, I420 uses two
              // planes of w / 2. The third plane stays at its filler value for NV12.
              std::vector<Plane> out = {Plane(w, h), Plane(nv12 ? w : w / 2, h / 2), Plane(w / 2, h / 2)};
              if (nv12)
                GetRGBtoNV12Fun(var.enc, var.range)(w, h, src.row(0), src.stride, out[0].row(0), out[0].stride,
                                                    out[1].row(0), out[1].stride, cn, bidx);
              else
                GetRGBtoYUV420Fun(var.enc, var.range)(w, h, src.row(0), src.stride, out[0].row(0), out[0].stride,
                                                      out[1].row(0), out[1].stride, out[2].row(0), out[2].stride, cn,
                                                      bidx);
              return out;
            };
            auto [vec, sca] = BothPaths(run);
            const std::string what = std::string(var.name) + (nv12 ? " nv12" : " i420") + " cn " +
                                     std::to_string(cn) + " b " + std::to_string(bidx) + " w " + std::to_string(w);
            ExpectSame(vec, sca, what);
            // Mismatches are counted and asserted once per combination, so a broken converter does
            // not print a failure for each pixel.
            int bad = 0;
            for (int y = 0; y < h; ++y)
              for (int x = 0; x < w; ++x) {
                const uint8_t* p = src.row(y) + x * cn;
                // bidx is the byte position of blue, and bidx ^ 2 that of red: 0 and 2 swap
                // places.
                auto yuv = RefRgbToYuv(var, p[bidx ^ 2], p[1], p[bidx]);
                bad += vec[0].at(y, x) != yuv[0];
                // The other three pixels of a 2 x 2 block have no say in its chroma; a converter
                // that averaged the block would fail here on random input.
                if (y % 2 == 0 && x % 2 == 0) {  // chroma of the top-left pixel of each block
                  // At x = 6 NV12 has U in byte 6 and V in byte 7 of the chroma row, while I420
                  // has both in byte 3 of their own planes.
                  const int cu = nv12 ? vec[1].at(y / 2, x) : vec[1].at(y / 2, x / 2);
                  const int cv = nv12 ? vec[1].at(y / 2, x + 1) : vec[2].at(y / 2, x / 2);
                  bad += cu != yuv[1];
                  bad += cv != yuv[2];
                }
              }
            EXPECT_EQ(bad, 0) << what;
            for (const Plane& p : vec) EXPECT_TRUE(p.SlackUntouched()) << what;
          }
}

// Neither packed 4:4:4 nor grey shares chroma between pixels, so odd widths and an odd height are
// allowed. One random source serves all four variants and then both grey encodings.
TEST(CvtKernels, RgbTo444AndGrayMatchReferenceOnBothPaths) {
  std::mt19937 rng(11);
  for (int cn : {3, 4})
    for (int bidx : {0, 2})
      for (int w : kAllWidths) {
        const int h = 3;
        Plane src(w * cn, h, &rng);
        for (const Variant& var : kVariants) {
          auto [vec, sca] = BothPaths([&] {
            std::vector<Plane> out = {Plane(3 * w, h)};
            GetRGBtoYUV444Fun(var.enc, var.range)(w, h, src.row(0), src.stride, out[0].row(0), out[0].stride, cn,
                                                  bidx);
            return out;
          });
          const std::string what = std::string(var.name) + " 444 cn " + std::to_string(cn) + " w " + std::to_string(w);
          ExpectSame(vec, sca, what);
          int bad = 0;
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              const uint8_t* p = src.row(y) + x * cn;
              auto yuv = RefRgbToYuv(var, p[bidx ^ 2], p[1], p[bidx]);
              for (int c = 0; c < 3; ++c) bad += vec[0].at(y, 3 * x + c) != yuv[c];
            }
          EXPECT_EQ(bad, 0) << what;
          EXPECT_TRUE(vec[0].SlackUntouched()) << what;
        }
        for (eYuvEnc enc : {eYuvEnc::BT601, eYuvEnc::BT709}) {
          auto [vec, sca] = BothPaths([&] {
            std::vector<Plane> out = {Plane(w, h)};
            // Grey is asked for in full range only, since the selector returns null for limited.
            GetRGBtoGRAYFun(enc, eColorRange::FULL)(w, h, src.row(0), src.stride, out[0].row(0), out[0].stride, cn,
                                                    bidx);
            return out;
          });
          ExpectSame(vec, sca, "gray");
          int bad = 0;
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              const uint8_t* p = src.row(y) + x * cn;
              bad += vec[0].at(y, x) != RefGray(enc, p[bidx ^ 2], p[1], p[bidx]);
            }
          EXPECT_EQ(bad, 0) << "gray w " << w;
          EXPECT_TRUE(vec[0].SlackUntouched());
        }
      }
}

// Decodes random planes, which include YUV triples that no RGB colour encodes to, so saturation at
// both ends is exercised as well.
TEST(CvtKernels, YuvToRgbMatchesReferenceOnBothPaths) {
  std::mt19937 rng(13);
  for (const Variant& var : kVariants)
    for (int layout = 0; layout < 3; ++layout)  // 0 I420, 1 NV12, 2 packed 4:4:4
      for (int cn : {3, 4})
        for (int bidx : {0, 2})
          for (int w : kAllWidths) {
            // Odd widths make sense only for 4:4:4, where each pixel carries its own chroma.
            if (layout < 2 && (w & 1)) continue;
            const int h = w > 100 ? 4 : 6;
            // For 4:4:4 the first plane holds all three components and the other two go unread.
            // For NV12 u carries the interleaved pairs and v goes unread.
            Plane y(layout == 2 ? 3 * w : w, h, &rng), u(layout == 1 ? w : w / 2, h / 2, &rng),
                v(w / 2, h / 2, &rng);
            auto [vec, sca] = BothPaths([&] {
              std::vector<Plane> out = {Plane(w * cn, h)};
              if (layout == 0)
                GetYUV420toRGBFun(var.enc, var.range)(w, h, y.row(0), y.stride, u.row(0), u.stride, v.row(0),
                                                      v.stride, out[0].row(0), out[0].stride, cn, bidx);
              else if (layout == 1)
                GetNV12toRGBFun(var.enc, var.range)(w, h, y.row(0), y.stride, u.row(0), u.stride, out[0].row(0),
                                                    out[0].stride, cn, bidx);
              else
                GetYUV444toRGBFun(var.enc, var.range)(w, h, y.row(0), y.stride, out[0].row(0), out[0].stride, cn,
                                                      bidx);
              return out;
            });
            const std::string what = std::string(var.name) + " layout " + std::to_string(layout) + " cn " +
                                     std::to_string(cn) + " b " + std::to_string(bidx) + " w " + std::to_string(w);
            ExpectSame(vec, sca, what);
            int bad = 0;
            for (int r = 0; r < h; ++r)
              for (int x = 0; x < w; ++x) {
                int Y, U, V;
                if (layout == 2) {
                  Y = y.at(r, 3 * x), U = y.at(r, 3 * x + 1), V = y.at(r, 3 * x + 2);
                } else if (layout == 1) {
                  // Clearing the low bit finds the pair shared by two columns: x = 5 reads U from
                  // byte 4 and V from byte 5.
                  Y = y.at(r, x), U = u.at(r / 2, x & ~1), V = u.at(r / 2, (x & ~1) + 1);
                } else {
                  // Chroma is repeated over its 2 x 2 block without interpolation, so rows 2 and 3
                  // both read chroma row 1.
                  Y = y.at(r, x), U = u.at(r / 2, x / 2), V = v.at(r / 2, x / 2);
                }
                auto rgb = RefYuvToRgb(var, Y, U, V);
                const uint8_t* d = vec[0].row(r) + x * cn;
                bad += d[bidx ^ 2] != rgb[0];
                bad += d[1] != rgb[1];
                bad += d[bidx] != rgb[2];
                // The YUV input has no alpha, so four-channel output must be fully opaque.
                if (cn == 4) bad += d[3] != 255;
              }
            EXPECT_EQ(bad, 0) << what;
            EXPECT_TRUE(vec[0].SlackUntouched()) << what;
          }
}

// The colour tables, through the converters on a 32-pixel-wide image (vector and tail).
TEST(CvtKernels, ColourTables) {
  // variant is an index into kVariants; both triples are in R, G, B and Y, U, V order.
  struct RgbCase {
    int variant;
    std::array<int, 3> rgb, yuv;
  };
  // Literal results that bypass the reference functions, so a coefficient mistyped in both the
  // reference and the converter is still caught. Limited BT.601 red shows the steps: y = 65 + 16 =
  // 81, U = -38 + 128 = 90 and V = 112 + 128 = 240.
  const RgbCase to_yuv[] = {
      {0, {255, 0, 0}, {76, 85, 255}},   {0, {0, 255, 0}, {150, 43, 21}},   {0, {0, 0, 255}, {29, 255, 107}},
      {0, {128, 128, 128}, {128, 128, 128}}, {1, {255, 0, 0}, {81, 90, 240}}, {1, {0, 255, 0}, {145, 54, 34}},
      {1, {0, 0, 255}, {41, 240, 110}},  {1, {128, 128, 128}, {126, 128, 128}}, {2, {255, 0, 0}, {54, 99, 255}},
      {2, {0, 255, 0}, {182, 30, 12}},   {2, {0, 0, 255}, {18, 255, 117}},  {2, {128, 128, 128}, {128, 128, 128}},
      {3, {255, 0, 0}, {63, 102, 240}},  {3, {0, 255, 0}, {173, 41, 26}},   {3, {0, 0, 255}, {32, 240, 117}},
      {3, {128, 128, 128}, {126, 128, 128}}, {0, {0, 0, 0}, {0, 128, 128}},   {1, {0, 0, 0}, {16, 128, 128}},
      {2, {255, 255, 255}, {255, 128, 128}}, {3, {255, 255, 255}, {235, 128, 128}},
  };
  // 34 columns leave two beyond the first 32, and two rows are the least that 4:2:0 can use.
  const int w = 34, h = 2;
  for (const RgbCase& c : to_yuv) {
    const Variant& var = kVariants[c.variant];
    std::vector<uint8_t> src(w * h * 3);
    for (int i = 0; i < w * h; ++i)
      for (int k = 0; k < 3; ++k) src[3 * i + k] = static_cast<uint8_t>(c.rgb[k]);
    std::vector<uint8_t> out(w * h * 3);
    // Blue index 2 means the source bytes are in R, G, B order, matching the table. Rows are
    // tightly packed here, without slack.
    GetRGBtoYUV444Fun(var.enc, var.range)(w, h, src.data(), 3 * w, out.data(), 3 * w, 3, 2);
    for (int i : {0, 17, w * h - 1})
      for (int k = 0; k < 3; ++k) EXPECT_EQ(out[3 * i + k], c.yuv[k]) << var.name << " pixel " << i << " ch " << k;
  }
  struct YuvCase {
    int variant;
    std::array<int, 3> yuv, rgb;
  };
  // Includes luma outside the nominal limited range: Y = 10 is treated as 16, and Y = 255 works
  // out to 278 and saturates at 255.
  const YuvCase to_rgb[] = {
      {0, {100, 90, 200}, {201, 62, 33}},  {1, {100, 90, 200}, {213, 54, 21}},  {2, {100, 90, 200}, {213, 73, 29}},
      {3, {100, 90, 200}, {227, 68, 18}},  {0, {128, 128, 255}, {255, 37, 128}}, {2, {128, 128, 255}, {255, 69, 128}},
      {1, {10, 128, 255}, {203, 0, 0}},    {3, {10, 128, 255}, {228, 0, 0}},    {0, {16, 128, 128}, {16, 16, 16}},
      {1, {16, 128, 128}, {0, 0, 0}},      {1, {235, 128, 128}, {255, 255, 255}}, {2, {0, 128, 128}, {0, 0, 0}},
      {3, {255, 128, 128}, {255, 255, 255}},
  };
  for (const YuvCase& c : to_rgb) {
    const Variant& var = kVariants[c.variant];
    // The chroma planes hold w / 2 * h / 2 = 17 samples each, a single row shared by both picture
    // rows.
    std::vector<uint8_t> ys(w * h, c.yuv[0]), us(w / 2 * h / 2, c.yuv[1]), vs(w / 2 * h / 2, c.yuv[2]);
    std::vector<uint8_t> out(w * h * 4);
    GetYUV420toRGBFun(var.enc, var.range)(w, h, ys.data(), w, us.data(), w / 2, vs.data(), w / 2, out.data(), 4 * w,
                                          4, 2);
    // Pixels 31 and 32 lie on either side of column 32, and the last index is the end of the
    // second row.
    for (int i : {0, 31, 32, w * h - 1}) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(out[4 * i + k], c.rgb[k]) << var.name << " pixel " << i << " ch " << k;
      EXPECT_EQ(out[4 * i + 3], 255);
    }
  }
  // Grey of pure colours, white, black and mid grey.
  const struct {
    eYuvEnc enc;
    std::array<int, 3> rgb;
    int gray;
  } grays[] = {{eYuvEnc::BT601, {255, 0, 0}, 76},   {eYuvEnc::BT601, {0, 255, 0}, 150},
               {eYuvEnc::BT601, {0, 0, 255}, 29},   {eYuvEnc::BT709, {255, 0, 0}, 54},
               {eYuvEnc::BT709, {0, 255, 0}, 182},  {eYuvEnc::BT709, {0, 0, 255}, 18},
               {eYuvEnc::BT709, {255, 255, 255}, 255}, {eYuvEnc::BT601, {0, 0, 0}, 0},
               {eYuvEnc::BT709, {128, 128, 128}, 128}};
  for (const auto& g : grays) {
    std::vector<uint8_t> src(w * 3), out(w);
    for (int i = 0; i < w; ++i)
      for (int k = 0; k < 3; ++k) src[3 * i + k] = static_cast<uint8_t>(g.rgb[k]);
    GetRGBtoGRAYFun(g.enc, eColorRange::FULL)(w, 1, src.data(), 3 * w, out.data(), w, 3, 2);
    EXPECT_EQ(out[0], g.gray);
    // The last pixel of the row is checked as well as the first, so the end of the row is covered
    // too.
    EXPECT_EQ(out[w - 1], g.gray);
  }
}

// A key without a converter must yield null, which callers have to test before calling through the
// pointer. That covers limited-range grey and values beyond the two encodings or two ranges.
TEST(CvtKernels, SelectorsByKey) {
  EXPECT_EQ(GetRGBtoGRAYFun(eYuvEnc::BT601, eColorRange::LIMITED), nullptr);
  EXPECT_EQ(GetRGBtoGRAYFun(eYuvEnc::BT709, eColorRange::LIMITED), nullptr);
  EXPECT_EQ(GetRGBtoYUV420Fun(eYuvEnc(2), eColorRange::FULL), nullptr);
  EXPECT_EQ(GetNV12toRGBFun(eYuvEnc::BT601, eColorRange(2)), nullptr);
  // Different encodings must not resolve to the same function.
  EXPECT_NE(GetRGBtoYUV420Fun(eYuvEnc::BT601, eColorRange::FULL), GetRGBtoYUV420Fun(eYuvEnc::BT709, eColorRange::FULL));
  // Height 0 converts nothing.
  uint8_t byte = kSentinel;
  // Source and destination are the same single byte, so even one pixel written would change it.
  GetYUV444toRGBFun(eYuvEnc::BT601, eColorRange::FULL)(4, 0, &byte, 12, &byte, 12, 3, 0);
  EXPECT_EQ(byte, kSentinel);
}

// Guards the mapping of chroma rows to picture rows: any vertical blending of chroma would change
// rows outside the pair.
TEST(CvtKernels, ChromaRowOnlyChangesItsRowPair) {
  const int w = 64, h = 8;
  std::mt19937 rng(3);
  Plane y(w, h, &rng), u(w / 2, h / 2, &rng), v(w / 2, h / 2, &rng);
  // Reads the planes as they are at the time of the call and returns a new output, so the two
  // results differ only by the edit made in between.
  auto convert = [&] {
    Plane out(3 * w, h);
    GetYUV420toRGBFun(eYuvEnc::BT709, eColorRange::LIMITED)(w, h, y.row(0), y.stride, u.row(0), u.stride, v.row(0),
                                                            v.stride, out.row(0), out.stride, 3, 0);
    return out;
  };
  Plane before = convert();
  // XOR with 0x55 changes every U sample of the row, each by at least 64 - 16 - 4 - 1 = 43 levels.
  for (int x = 0; x < w / 2; ++x) u.row(2)[x] ^= 0x55;
  Plane after = convert();
  for (int r = 0; r < h; ++r) {
    bool same = std::equal(before.row(r), before.row(r) + 3 * w, after.row(r));
    // Chroma row 2 serves picture rows 2 * 2 = 4 and 5; those two must differ and the remaining
    // six must be identical.
    EXPECT_EQ(same, r != 4 && r != 5) << r;
  }
}

}  // namespace
}  // namespace lumo
