/*
 * Checks half-sample interpolation filters and 2:1 reductions on small planes whose results can be
 * worked out by hand. Two wrappers turn a row of ints into a plane one row high or one column
 * wide, so a single expected row serves both directions of a filter. The later tests call the
 * filters directly on whole planes, where pitch, edges and rounding matter. Destinations are
 * mostly filled with a marker value first, so that samples left unwritten show up as mismatches.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "subpel_filters.h"

namespace lumo {
namespace block_flow {
namespace {

using Row = std::vector<int>;
using Filter = void (*)(unsigned char*, const unsigned char*, int, int, int, int);

// The destination starts at 0xEE, so a sample the filter skips comes back as 238. Both pitches
// equal the width because the plane has a single row.
Row Run1D(Filter f, const Row& in) {
  std::vector<unsigned char> s(in.begin(), in.end()), d(in.size(), 0xEE);
  const int w = static_cast<int>(in.size());
  f(d.data(), s.data(), w, w, w, 1);
  return Row(d.begin(), d.end());
}

// The vertical form applied to a column gives what the horizontal form gives for the row.
Row Run1DVertical(Filter f, const Row& in) {
  std::vector<unsigned char> s(in.begin(), in.end()), d(in.size(), 0xEE);
  const int h = static_cast<int>(in.size());
  // Pitch 1 and width 1 place the column's samples next to each other in memory, so the same
  // vectors serve as a plane h rows high.
  f(d.data(), s.data(), 1, 1, 1, h);
  return Row(d.begin(), d.end());
}

TEST(SubpelFilters, ExampleRows) {
  // Output i lies between samples i and i + 1. For the Wiener taps 1, -5, 20, 20, -5, 1 over 32,
  // output 3 sees one 255 under the last tap: (255 + 16) >> 5 = 8. Output 7 misses only the first
  // tap: (31 * 255 + 16) >> 5 = 247. Outputs 4 and 6 leave the byte range and are clamped to 0 and
  // 255.
  const Row step = {0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255};
  // A lone 64 exposes the taps: 64 * 20 / 32 = 40 and 64 * 1 / 32 = 2, while the -5 taps give -10
  // and clamp to 0. For bicubic, 64 * 9 / 16 = 36.
  const Row spike = {0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0};
  Row ramp, ramp_half;
  for (int i = 0; i < 12; ++i) ramp.push_back(10 * i);
  for (int i = 0; i < 11; ++i) ramp_half.push_back(10 * i + 5);
  // The last sample has no right neighbour and is copied, hence 110 and not 115.
  ramp_half.push_back(110);
  // The rounding row shows halves going up: (0 + 1 + 1) >> 1 = 1 and (1 + 254 + 1) >> 1 = 128. In
  // the seven-sample row output 2 is the six-tap value 40, while output 3 is already the plain
  // mean of 64 and 0.
  const struct {
    const char* name;
    Filter horizontal, vertical;
    Row in, out;
  } cases[] = {
      {"wiener step", HorizontalWiener, VerticalWiener, step, {0, 0, 0, 8, 0, 128, 255, 247, 255, 255, 255, 255}},
      {"bicubic step", HorizontalBicubic, VerticalBicubic, step, {0, 0, 0, 0, 0, 128, 255, 255, 255, 255, 255, 255}},
      {"bilinear step", HorizontalBilin, VerticalBilin, step, {0, 0, 0, 0, 0, 128, 255, 255, 255, 255, 255, 255}},
      {"wiener spike", HorizontalWiener, VerticalWiener, spike, {0, 0, 2, 0, 40, 40, 0, 2, 0, 0, 0, 0}},
      {"bicubic spike", HorizontalBicubic, VerticalBicubic, spike, {0, 0, 0, 0, 36, 36, 0, 0, 0, 0, 0, 0}},
      {"wiener ramp", HorizontalWiener, VerticalWiener, ramp, ramp_half},
      {"bicubic ramp", HorizontalBicubic, VerticalBicubic, ramp, ramp_half},
      {"bilinear ramp", HorizontalBilin, VerticalBilin, ramp, ramp_half},
      {"rounding", HorizontalBilin, VerticalBilin, {0, 1, 254, 255}, {1, 128, 255, 255}},
      // Below seven samples the Wiener filter is a mean everywhere but the last sample.
      {"wiener short", HorizontalWiener, VerticalWiener, {0, 100, 0, 100, 0, 100}, {50, 50, 50, 50, 50, 100}},
      {"wiener 7", HorizontalWiener, VerticalWiener, {0, 0, 0, 64, 0, 0, 0}, {0, 0, 40, 32, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run1D(c.horizontal, c.in), c.out) << c.name;
    EXPECT_EQ(Run1DVertical(c.vertical, c.in), c.out) << c.name;
  }
}

TEST(SubpelFilters, ConstantPlanesStayConstant) {
  const int w = 20, h = 14;
  for (int c : {0, 1, 77, 255}) {
    std::vector<unsigned char> src(w * h, static_cast<unsigned char>(c)), dst(w * h, 0);
    for (Filter f : {HorizontalBilin, VerticalBilin, DiagonalBilin, HorizontalWiener, VerticalWiener,
                     HorizontalBicubic, VerticalBicubic}) {
      // Without this refill, the correct output of the previous filter would hide samples the next
      // one fails to write.
      std::fill(dst.begin(), dst.end(), 0xEE);
      f(dst.data(), src.data(), w, w, w, h);
      EXPECT_EQ(dst, src) << c;
    }
    std::vector<unsigned char> small(w * h, 0xEE);
    // The last two arguments are the output size, while both pitches stay w, so only the top left
    // quarter of the destination is compared.
    RB2BilinearFiltered(small.data(), src.data(), w, w, w / 2, h / 2);
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) EXPECT_EQ(small[y * w + x], c);
  }
}

TEST(SubpelFilters, DiagonalBilinearEdges) {
  // 3 x 2 source: interior 4-tap, last column vertical mean, last row horizontal mean, corner copy.
  const unsigned char src[] = {0, 10, 20, 30, 40, 51};
  unsigned char dst[6];
  // The edge values round up as well: (20 + 51 + 1) >> 1 = 36 in the last column and (40 + 51 + 1)
  // >> 1 = 46 in the last row.
  DiagonalBilin(dst, src, 3, 3, 3, 2);
  EXPECT_EQ(std::vector<int>(dst, dst + 6), (std::vector<int>{(0 + 10 + 30 + 40 + 2) >> 2, (10 + 20 + 40 + 51 + 2) >> 2,
                                                              36, 35, 46, 51}));
}

TEST(SubpelFilters, Reduction) {
  // Even rows 0, odd rows 255: every output is 128.
  const int w = 16, h = 8;
  std::vector<unsigned char> stripes(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) stripes[y * w + x] = y % 2 ? 255 : 0;
  std::vector<unsigned char> out(w * h / 2, 0);
  RB2BilinearFiltered(out.data(), stripes.data(), w, w, w / 2, h / 2);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) EXPECT_EQ(out[y * w + x], 128);

  // Inner outputs weigh four samples 1, 3, 3, 1 over 8, so the 80 at index 4 adds 10 to output 1
  // and 30 to output 2. The first and last outputs are means of two samples, such as (10 + 21 + 1)
  // >> 1 = 16.
  const struct {
    Row in, out;
  } rows[] = {{{0, 10, 20, 30, 40, 50, 60, 70}, {5, 25, 45, 65}},
              {{0, 0, 0, 0, 80, 0, 0, 0}, {0, 10, 30, 0}},
              {{10, 21}, {16}},
              {{10, 20, 30, 41}, {15, 36}}};
  for (const auto& r : rows) {
    std::vector<unsigned char> p(r.in.begin(), r.in.end());
    RB2BilinearFilteredHorizontalInplace(p.data(), static_cast<int>(p.size()), static_cast<int>(r.out.size()), 1);
    EXPECT_EQ(Row(p.begin(), p.begin() + r.out.size()), r.out);
    // Samples W .. 2W-1 keep their values.
    EXPECT_EQ(Row(p.begin() + r.out.size(), p.end()), Row(r.in.begin() + r.out.size(), r.in.end()));
  }
  // H = 2: each output row from its own two source rows.
  const unsigned char two[] = {0, 0, 10, 10, 100, 100, 200, 201};  // 2 wide, 4 high
  unsigned char o[4] = {};
  // The destination pitch is 2, so the second output row starts at o[2]. Its 151 comes from
  // rounding in each pass; the mean of 100, 100, 200 and 201 in one step would be 150.25.
  RB2BilinearFiltered(o, two, 2, 2, 1, 2);
  EXPECT_EQ(o[0], 5);
  EXPECT_EQ(o[2], 151);
  // Non-positive sizes write nothing.
  unsigned char untouched[4] = {1, 2, 3, 4};
  RB2BilinearFilteredHorizontalInplace(untouched, 4, 2, 0);
  HorizontalWiener(untouched, two, 4, 4, 4, 0);
  VerticalWiener(untouched, two, 4, 4, 0, 6);
  EXPECT_EQ(untouched[0], 1);
  EXPECT_EQ(untouched[3], 4);
}

TEST(SubpelFilters, VerticalIsHorizontalTransposed) {
  // Two different sizes make a mix-up of width and height visible.
  const int n = 19, m = 11;
  std::mt19937 rng(4);
  std::vector<unsigned char> a(n * m), at(n * m), h(n * m), v(n * m);
  for (auto& b : a) b = static_cast<unsigned char>(rng());
  for (int y = 0; y < m; ++y)
    for (int x = 0; x < n; ++x) at[x * m + y] = a[y * n + x];
  const struct {
    Filter hf, vf;
  } pairs[] = {{HorizontalWiener, VerticalWiener}, {HorizontalBicubic, VerticalBicubic}, {HorizontalBilin, VerticalBilin}};
  for (const auto& p : pairs) {
    p.hf(h.data(), a.data(), n, n, n, m);
    // The transposed plane has rows of m samples and n of them, so pitch, width and height trade
    // places here.
    p.vf(v.data(), at.data(), m, m, m, n);
    for (int y = 0; y < m; ++y)
      for (int x = 0; x < n; ++x) ASSERT_EQ(h[y * n + x], v[x * m + y]);
  }
}

}  // namespace
}  // namespace block_flow
}  // namespace lumo
