// The grid sampler on a 3 x 1024 x 1024 tensor with a 1024 x 1024 grid, in both layouts,
// beside OpenCV's remap of the same three-channel float image with the same maps.
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

#include "grid_sampler.h"

namespace {

constexpr int kC = 3, kSize = 1024;

struct Data {
  std::vector<float> planes, packed, grid;
  cv::Mat image, mapx, mapy;
  // The packed buffer has four floats per pixel for three channels; the fourth stays at the 0 it
  // is filled with here.
  Data() : planes(size_t(kC) * kSize * kSize), packed(size_t(kSize) * kSize * 4, 0.0f), grid(size_t(kSize) * kSize * 2) {
    // The fixed seed gives the same image and warp on every run.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> value(0, 1), jitter(-0.02f, 0.02f);
    for (float& v : planes) v = value(rng);
    image.create(kSize, kSize, CV_32FC3);
    mapx.create(kSize, kSize, CV_32F);
    mapy.create(kSize, kSize, CV_32F);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const size_t p = size_t(y) * kSize + size_t(x);
        for (int c = 0; c < kC; ++c) {
          packed[p * 4 + size_t(c)] = planes[size_t(c) * kSize * kSize + p];
          image.at<cv::Vec3f>(y, x)[c] = planes[size_t(c) * kSize * kSize + p];
        }
        // A slightly wobbling identity warp.
        const float gx = (2.0f * float(x) + 1.0f) / kSize - 1.0f + jitter(rng);
        // Pixel centres map to the range -1 to 1: without jitter, y = 0 gives 1/1024 - 1. A jitter
        // of 0.02 is 0.02 * 512, about 10 pixels.
        const float gy = (2.0f * float(y) + 1.0f) / kSize - 1.0f + jitter(rng);
        grid[p * 2] = gx;
        grid[p * 2 + 1] = gy;
        // Inverts the grid formula to get pixel coordinates for OpenCV, so both samplers read the
        // same positions. Without jitter, x = 0 gives (1 - 1) * 0.5 = 0.
        mapx.at<float>(y, x) = ((gx + 1) * kSize - 1) * 0.5f;
        mapy.at<float>(y, x) = ((gy + 1) * kSize - 1) * 0.5f;
      }
  }
};

// Built on the first call, which each benchmark makes before its timed loop, so filling the data
// is not measured.
const Data& Shared() {
  static const Data data;
  return data;
}

void BM_GridSamplerNCHW(benchmark::State& state) {
  const Data& d = Shared();
  // Not aligning corners matches the pixel-centre grid, and zero padding matches the constant
  // border of 0 in the remap.
  teko::GridSampler sampler(teko::InterpMode::kBilinear, teko::PaddingMode::kZeros, false);
  std::vector<float> out(d.planes.size());
  for (auto _ : state)
    sampler.Execute(d.planes.data(), d.grid.data(), {1, kC, kSize, kSize}, {1, kSize, kSize, 2},
                    {1, kC, kSize, kSize}, out.data(), teko::TensorFormat::kNCHW);
}
BENCHMARK(BM_GridSamplerNCHW)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridSamplerNC4HW4(benchmark::State& state) {
  const Data& d = Shared();
  teko::GridSampler sampler(teko::InterpMode::kBilinear, teko::PaddingMode::kZeros, false);
  // In this layout the three channels fill one block of four, and the block is folded into the
  // width, hence the shape 1 x 1 x 1024 x 4096.
  std::vector<float> out(d.packed.size());
  for (auto _ : state)
    sampler.Execute(d.packed.data(), d.grid.data(), {1, 1, kSize, 4 * kSize}, {1, kSize, kSize, 2},
                    {1, 1, kSize, 4 * kSize}, out.data(), teko::TensorFormat::kNC4HW4);
}
BENCHMARK(BM_GridSamplerNC4HW4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvRemap(benchmark::State& state) {
  const Data& d = Shared();
  cv::Mat out;
  // OpenCV allocates out in the first iteration and reuses it afterwards, as size and type stay
  // the same.
  for (auto _ : state) cv::remap(d.image, out, d.mapx, d.mapy, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
}
BENCHMARK(BM_OpenCvRemap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
