/*
 * Checks GridSampler in three ways: against values worked out by hand, against a plain per-point
 * reference, and against OpenCV's remap. Random supplies an image in planes with a grid of x, y
 * pairs, and Pack turns planes into blocks of four channels so that both memory layouts can be run
 * on the same data. Outputs are mostly filled with a marker first, NaN or a fixed number, so that
 * skipped or unwanted writes become visible.
 */
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "grid_sampler.h"

namespace teko {
namespace {

using Shape = std::vector<int32_t>;

// Per-point reference of one channel plane (h x w) at pixel location (x, y).
float Reference(const float* plane, int w, int h, bool nearest, bool border, float x, float y) {
  // Reads one pixel under the padding rule. Outside the plane it gives 0, or with border the
  // nearest edge pixel: for w = 4, column -1 becomes 0 and column 4 becomes 3.
  const auto tap = [&](int r, int c) -> float {
    if (c < 0 || r < 0 || c >= w || r >= h) {
      if (!border) return 0.0f;
      c = std::min(std::max(c, 0), w - 1);
      r = std::min(std::max(r, 0), h - 1);
    }
    return plane[r * w + c];
  };
  // Halves round upwards: x = 0.5 takes column 1 and x = -0.5 takes column 0, while -0.51 gives
  // column -1, which is outside.
  if (nearest) return tap(int(std::floor(y + 0.5f)), int(std::floor(x + 0.5f)));
  // At a whole-number x, floor and ceil coincide and dx is 0, so the full weight lands on that one
  // pixel.
  const int x0 = int(std::floor(x)), x1 = int(std::ceil(x)), y0 = int(std::floor(y)), y1 = int(std::ceil(y));
  // dx is the weight of the left column, not the distance from it: x = 0.25 gives dx = 0.75. dy
  // weighs the upper row in the same way.
  const float dx = float(x1) - x, dy = float(y1) - y;
  return dy * (dx * tap(y0, x0) + (1 - dx) * tap(y0, x1)) + (1 - dy) * (dx * tap(y1, x0) + (1 - dx) * tap(y1, x1));
}

// Samples a single-channel w x h image at one grid pair.
float SampleOne(const std::vector<float>& image, int w, int h, int mode, int padding, bool align, float gx, float gy) {
  // Mode and padding come in as plain integers so that the tests can also pass the value 2.
  GridSampler sampler(InterpMode(mode), PaddingMode(padding), align);
  const float grid[2] = {gx, gy};
  // NaN compares unequal to everything, so a point that the sampler never wrote cannot pass as a
  // result.
  float out = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(sampler.Execute(image.data(), grid, {1, 1, h, w}, {1, 1, 1, 2}, {1, 1, 1, 1}, &out, TensorFormat::kNCHW),
            0);
  return out;
}

TEST(GridSampler, CornersHalvesAndModes) {
  // 4 x 3 image, value 10 * row + column + 1.
  std::vector<float> img(12);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) img[size_t(r * 4 + c)] = float(10 * r + c + 1);
  // The y value of -0.5 used with these gives (0.5 * 3 - 1) / 2 = 0.25, so nearest sampling stays
  // in row 0 and x alone decides the result.
  const float x05 = -0.5f, x_05 = -1.0f, x_051 = -1.005f;  // without align-corners: x = 0.5, -0.5, -0.51
  // Without align-corners, grid (-1, -1) lands at pixel (-0.5, -0.5). One of the four taps is
  // inside, with weight 0.5 * 0.5, so zero padding gives 0.25 and border padding gives 1. With
  // align-corners, (1, 1) lands on pixel (3, 2), whose value is 24.
  const struct {
    int mode, padding;
    bool align;
    float gx, gy, want;
  } cases[] = {
      {0, 0, true, -1, -1, 1},  {1, 0, true, -1, -1, 1},  {0, 0, true, 1, 1, 24}, {1, 1, true, 1, 1, 24},
      {0, 0, false, -1, -1, 0.25f}, {0, 1, false, -1, -1, 1},
      {1, 0, false, x05, -0.5f, 2}, {1, 0, false, x_05, -0.5f, 1}, {1, 0, false, x_051, -0.5f, 0},
      {1, 1, false, x_051, -0.5f, 1},
      // Mode 2 samples bilinearly, padding 2 reads the edge.
      {2, 0, false, -1, -1, 0.25f}, {0, 2, false, -1, -1, 1}, {2, 2, false, -1, -1, 1},
      // A whole-number location: exactly the pixel (x = 2, y = 1 with align-corners).
      {0, 0, true, 1.0f / 3.0f, 0.0f, 13},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(SampleOne(img, 4, 3, c.mode, c.padding, c.align, c.gx, c.gy), c.want)
        << "mode " << c.mode << " padding " << c.padding << " align " << c.align << " at " << c.gx << "," << c.gy;
}

// One random case. input holds N * C planes of H x W, and grid holds an x, y pair for each of the
// N * Hout * Wout output points.
struct Tensors {
  int N, C, H, W, Hout, Wout;
  std::vector<float> input, grid;
};

Tensors Random(int N, int C, int H, int W, int Hout, int Wout, unsigned seed) {
  // A fixed seed makes a failure repeatable with the same numbers.
  std::mt19937 rng(seed);
  // Grid values up to 1.2 either way put some points outside the image, where the padding modes
  // differ.
  std::uniform_real_distribution<float> value(0.0f, 1.0f), where(-1.2f, 1.2f);
  Tensors t{N, C, H, W, Hout, Wout, std::vector<float>(size_t(N * C * H * W)), std::vector<float>(size_t(N * Hout * Wout * 2))};
  for (float& v : t.input) v = value(rng);
  for (float& g : t.grid) g = where(rng);
  return t;
}

// kNCHW to kNC4HW4, in the test's own words.
std::vector<float> Pack(const std::vector<float>& src, int N, int C, int H, int W) {
  // Rounds up to whole blocks: 5 channels take 2 blocks, 4 channels take 1.
  const int C4 = (C + 3) / 4;
  // Lanes beyond the last channel keep this zero, which the exact comparisons of packed data rely
  // on.
  std::vector<float> dst(size_t(N * C4 * H * W * 4), 0.0f);
  for (int n = 0; n < N; ++n)
    for (int c = 0; c < C; ++c)
      for (int p = 0; p < H * W; ++p)
        dst[size_t(((n * C4 + c / 4) * H * W + p) * 4 + c % 4)] = src[size_t((n * C + c) * H * W + p)];
  return dst;
}

TEST(GridSampler, BothLayoutsEqualThePerPointReference) {
  for (const bool align : {false, true})
    for (const int mode : {0, 1})
      for (const int padding : {0, 1}) {
        // Five channels leave a partly filled second block, and unequal sizes expose swapped
        // dimensions. The seed runs from 0 to 7, a different one for each combination of settings.
        const Tensors t = Random(2, 5, 7, 9, 6, 11, unsigned(mode * 4 + padding * 2 + align));
        GridSampler sampler(InterpMode(mode), PaddingMode(padding), align);
        std::vector<float> planes(size_t(t.N * t.C * t.Hout * t.Wout), std::nanf(""));
        ASSERT_EQ(sampler.Execute(t.input.data(), t.grid.data(), {t.N, t.C, t.H, t.W}, {t.N, t.Hout, t.Wout, 2},
                                  {t.N, t.C, t.Hout, t.Wout}, planes.data(), TensorFormat::kNCHW),
                  0);
        const int C4 = (t.C + 3) / 4;
        const std::vector<float> packed_in = Pack(t.input, t.N, t.C, t.H, t.W);
        std::vector<float> packed(size_t(t.N * C4 * t.Hout * t.Wout * 4), std::nanf(""));
        // In the packed layout the shapes give blocks instead of channels and four floats per
        // pixel in the last dimension: 2 and 36 for 5 channels of width 9. The grid shape stays
        // the same.
        ASSERT_EQ(sampler.Execute(packed_in.data(), t.grid.data(), {t.N, C4, t.H, 4 * t.W}, {t.N, t.Hout, t.Wout, 2},
                                  {t.N, C4, t.Hout, 4 * t.Wout}, packed.data(), TensorFormat::kNC4HW4),
                  0);
        const std::vector<float> packed_planes = Pack(planes, t.N, t.C, t.Hout, t.Wout);
        // The two layouts have to agree exactly, padding lanes included. Those lanes are zero in
        // the input, and any weighting of zeros is zero again.
        for (size_t i = 0; i < packed.size(); ++i) ASSERT_EQ(packed[i], packed_planes[i]) << i;

        // The biases map grid values to pixels. For W = 9, align-corners sends -1 and 1 to the
        // pixel centres 0 and 8; without it they go to the outer image edges, -0.5 and 8.5.
        const float sb = align ? 1.0f : 0.0f, cb = align ? 0.0f : 1.0f;
        for (int n = 0; n < t.N; ++n)
          for (int c = 0; c < t.C; ++c)
            for (int r = 0; r < t.Hout; ++r)
              for (int k = 0; k < t.Wout; ++k) {
                const float* g = &t.grid[size_t(((n * t.Hout + r) * t.Wout + k) * 2)];
                const float x = ((g[0] + 1) * (float(t.W) - sb) - cb) * 0.5f;
                const float y = ((g[1] + 1) * (float(t.H) - sb) - cb) * 0.5f;
                const float want =
                    Reference(&t.input[size_t((n * t.C + c) * t.H * t.W)], t.W, t.H, mode == 1, padding == 1, x, y);
                // A few units in the last place are allowed here, since the reference may round in
                // another order than the sampler.
                ASSERT_FLOAT_EQ(planes[size_t(((n * t.C + c) * t.Hout + r) * t.Wout + k)], want)
                    << n << " " << c << " " << r << " " << k;
              }
      }
}

TEST(GridSampler, BilinearAgreesWithRemap) {
  const Tensors t = Random(1, 1, 40, 50, 30, 35, 7);
  // This Mat borrows the vector's memory without copying, so t has to outlive it. The const_cast
  // is there because the constructor takes a non-const pointer; remap just reads the source.
  const cv::Mat src(t.H, t.W, CV_32F, const_cast<float*>(t.input.data()));
  cv::Mat mapx(t.Hout, t.Wout, CV_32F), mapy(t.Hout, t.Wout, CV_32F);
  for (int r = 0; r < t.Hout; ++r)
    for (int k = 0; k < t.Wout; ++k) {
      const float* g = &t.grid[size_t((r * t.Wout + k) * 2)];
      // remap wants pixel positions, so the grid is converted with the formula for align-corners
      // off, matching the false given to the sampler below.
      mapx.at<float>(r, k) = ((g[0] + 1) * float(t.W) - 1) * 0.5f;
      mapy.at<float>(r, k) = ((g[1] + 1) * float(t.H) - 1) * 0.5f;
    }
  // Pairs each padding mode with the OpenCV border that treats outside taps alike: a constant 0,
  // or the repeated edge pixel.
  const struct {
    PaddingMode padding;
    int border;
  } borders[] = {{PaddingMode::kZeros, cv::BORDER_CONSTANT}, {PaddingMode::kBorder, cv::BORDER_REPLICATE}};
  for (const auto& b : borders) {
    cv::Mat want;
    cv::remap(src, want, mapx, mapy, cv::INTER_LINEAR, b.border, cv::Scalar(0));
    GridSampler sampler(InterpMode::kBilinear, b.padding, false);
    // A freshly allocated Mat has no gaps between rows, so the sampler can fill it as one dense
    // plane.
    cv::Mat got(t.Hout, t.Wout, CV_32F);
    ASSERT_EQ(sampler.Execute(t.input.data(), t.grid.data(), {1, 1, t.H, t.W}, {1, t.Hout, t.Wout, 2},
                              {1, 1, t.Hout, t.Wout}, got.ptr<float>(), TensorFormat::kNCHW),
              0);
    // remap places its taps on a 1/32-pixel lattice: values of 0..1 move by at most 2/32.
    EXPECT_LE(cv::norm(got, want, cv::NORM_INF), 2.0 / 32.0) << int(b.padding);
  }
}

TEST(GridSampler, InterleavedLayoutFormatsAndBlockRows) {
  // kNHWC takes the plane path.
  const Tensors t = Random(1, 3, 5, 6, 4, 4, 3);
  GridSampler sampler(InterpMode::kBilinear, PaddingMode::kZeros, true);
  std::vector<float> a(size_t(3 * 16)), b(size_t(3 * 16));
  ASSERT_EQ(sampler.Execute(t.input.data(), t.grid.data(), {1, 3, 5, 6}, {1, 4, 4, 2}, {1, 3, 4, 4}, a.data(),
                            TensorFormat::kNCHW), 0);
  // Shapes and data stay in plane order although the format says kNHWC, and the result must equal
  // the kNCHW one.
  ASSERT_EQ(sampler.Execute(t.input.data(), t.grid.data(), {1, 3, 5, 6}, {1, 4, 4, 2}, {1, 3, 4, 4}, b.data(),
                            TensorFormat::kNHWC), 0);
  EXPECT_EQ(a, b);

  // C4 * Hout = 5 block rows over four tasks, both ways round: every row is written.
  for (const auto& shape : {std::pair<int, int>{5, 1}, std::pair<int, int>{1, 5}}) {
    // The first pair makes 20 channels with one output row, the second 4 channels with five rows.
    // Five does not divide evenly by four, so a split that drops the remainder leaves NaN behind.
    const int C = shape.first * 4, Hout = shape.second;
    const Tensors s = Random(1, C, 3, 4, Hout, 3, 11);
    const std::vector<float> in = Pack(s.input, 1, C, 3, 4);
    std::vector<float> out(size_t(shape.first * Hout * 3 * 4), std::nanf("")), planes(size_t(C * Hout * 3));
    // Last dimensions are in floats: 4 * 4 = 16 for the input and 4 * 3 = 12 for the output.
    ASSERT_EQ(sampler.Execute(in.data(), s.grid.data(), {1, shape.first, 3, 16}, {1, Hout, 3, 2},
                              {1, shape.first, Hout, 12}, out.data(), TensorFormat::kNC4HW4), 0);
    ASSERT_EQ(sampler.Execute(s.input.data(), s.grid.data(), {1, C, 3, 4}, {1, Hout, 3, 2}, {1, C, Hout, 3},
                              planes.data(), TensorFormat::kNCHW), 0);
    EXPECT_EQ(out, Pack(planes, 1, C, Hout, 3)) << shape.first << " blocks";
  }
}

TEST(GridSampler, ShapesThatDoNotFitWriteNothing) {
  // The buffers are at least as large as the shapes in each row below call for, so the refusals
  // are about shapes that disagree and not about short data.
  const std::vector<float> in(4 * 4 * 4 * 2, 1.0f), grid(2 * 3 * 3 * 2, 0.0f);
  const struct {
    Shape input, grid, output;
    TensorFormat format;
  } bad[] = {
      {{2, 1, 4, 4}, {1, 3, 3, 2}, {2, 1, 3, 3}, TensorFormat::kNCHW},   // grid batch
      {{1, 1, 4, 4}, {1, 3, 3, 2}, {2, 1, 3, 3}, TensorFormat::kNCHW},   // output batch
      {{1, 1, 4, 4}, {1, 3, 3, 2}, {1, 2, 3, 3}, TensorFormat::kNCHW},   // channels
      {{1, 1, 4, 4}, {1, 3, 3, 2}, {1, 1, 3, 2}, TensorFormat::kNCHW},   // grid width
      {{1, 1, 4, 4}, {1, 3, 3, 2}, {1, 1, 2, 3}, TensorFormat::kNCHW},   // grid height
      {{1, 1, 4, 4}, {1, 3, 3, 3}, {1, 1, 3, 3}, TensorFormat::kNCHW},   // three coordinates
      {{1, 0, 4, 4}, {1, 3, 3, 2}, {1, 0, 3, 3}, TensorFormat::kNCHW},   // no channel
      {{1, 1, -4, 4}, {1, 3, 3, 2}, {1, 1, 3, 3}, TensorFormat::kNCHW},  // negative size
      {{1, 1, 4}, {1, 3, 3, 2}, {1, 1, 3, 3}, TensorFormat::kNCHW},      // rank 3
      {{1, 1, 4, 16}, {1, 3, 3, 2}, {1, 1, 3, 3}, TensorFormat::kNC4HW4},  // rows of 3 floats
      {{1, 1, 4, 15}, {1, 3, 3, 2}, {1, 1, 3, 12}, TensorFormat::kNC4HW4}, // input row not of blocks
      {{1, 1, 4, 16}, {1, 3, 3, 2}, {1, 1, 3, 16}, TensorFormat::kNC4HW4}, // 4 points for a grid of 3
  };
  GridSampler sampler(InterpMode::kBilinear, PaddingMode::kZeros, false);
  for (size_t i = 0; i < sizeof(bad) / sizeof(bad[0]); ++i) {
    std::vector<float> out(64, -7.0f);
    EXPECT_EQ(sampler.Execute(in.data(), grid.data(), bad[i].input, bad[i].grid, bad[i].output, out.data(),
                              bad[i].format), -1) << i;
    // Refusal has to happen before the first write, so the whole marker fill must still be there.
    EXPECT_EQ(out, std::vector<float>(64, -7.0f)) << i;
  }
  // Far and not-a-number coordinates read as outside.
  const std::vector<float> img(16, 3.0f);
  // 1e30 does not fit an int, so the position cannot simply be cast to a pixel index. The y of 0
  // lands at 1.5, inside the image, which leaves x as the cause of the zero.
  EXPECT_EQ(SampleOne(img, 4, 4, 0, 0, false, 1e30f, 0.0f), 0.0f);
  // Border padding still has to find an edge pixel for such a far point, and the whole image is 3.
  EXPECT_EQ(SampleOne(img, 4, 4, 0, 1, false, -1e30f, 0.0f), 3.0f);
  EXPECT_EQ(SampleOne(img, 4, 4, 1, 0, false, std::nanf(""), 0.0f), 0.0f);
}

}  // namespace
}  // namespace teko
