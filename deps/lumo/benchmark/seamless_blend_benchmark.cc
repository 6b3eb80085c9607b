// Seamless blender: setFrame per frame of a 5760 x 2880 dual-fisheye luma plane (flow types 4 and
// 5, maps 1920 x 960 and 3840 x 1920) beside cv::remap of both lenses into the panorama, and the
// belt resampling beside cv::remap through the same map, on one thread and on all.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include "SeamlessBlender.h"
#include "SeamlessBlenderImpl.h"
#include "belt_sampling.h"
#include "../tests/PanoJoin/TemplateBlender/legacy_offset.h"

namespace {

using zor::stitcher::SeamlessBlender;
using zor::stitcher::SeamlessBlenderImpl;

constexpr int kSide = 2880;

// Arg 0: all threads, 1: one.
size_t Threads(benchmark::State& st) {
  const size_t n = st.range(0) == 1 ? 1 : static_cast<size_t>(tbb::info::default_concurrency());
  cv::setNumThreads(static_cast<int>(n));
  return n;
}

const cv::Mat& Frame() {
  static const cv::Mat frame = [] {
    cv::Mat f(kSide, 2 * kSide, CV_8UC1);
    cv::randu(f, 0, 255);
    cv::GaussianBlur(f, f, cv::Size(0, 0), 3.0);
    return f;
  }();
  return frame;
}

std::unique_ptr<SeamlessBlender> Blender(zor::OPTFLOWTYPE flow, int mapWidth) {
  auto f = std::make_unique<SeamlessBlender>(zor::NV12_CPU, zor::PANOTYPE_PANORAMA);
  f->setOptflowType(flow);
  f->setSpeed(zor::SPEED_FAST);
  f->setMapSize(mapWidth, mapWidth / 2);
  f->setFisheyeSize(2 * kSide, kSide);
  f->init(zor::stitcher::legacyOffset(11, 12, {0, 0, 0}, {3, -2, 1.5f}, kSide, kSide));
  f->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
  return f;
}

// Args: threads, flow type, map width.
void BM_SetFrame(benchmark::State& st) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, Threads(st));
  auto f = Blender(static_cast<zor::OPTFLOWTYPE>(st.range(1)), static_cast<int>(st.range(2)));
  // The first frames of a sequence match every row; later ones the steady state.
  for (int i = 0; i < 3; ++i) f->setFrame(Frame());
  for (auto _ : st) benchmark::DoNotOptimize(f->setFrame(Frame()));
}

// Yardstick: both lenses remapped into the panorama with pixel maps of the same templates.
void BM_RemapBothLenses(benchmark::State& st) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, Threads(st));
  auto f = Blender(zor::OPTFLOWTYPE_DIS, static_cast<int>(st.range(2)));
  const SeamlessBlenderImpl& b = static_cast<SeamlessBlenderImpl&>(*f->implementation());
  cv::Mat maps[2], out[2];
  for (int k = 0; k < 2; ++k) {
    cv::multiply(b.fish2SphereMap(b.lensMapRects[k]), cv::Scalar(Frame().cols, Frame().rows), maps[k]);
  }
  for (auto _ : st) {
    for (int k = 0; k < 2; ++k) cv::remap(Frame(), out[k], maps[k], cv::noArray(), cv::INTER_LINEAR);
    benchmark::DoNotOptimize(out[1].data);
  }
}

// The full belt (180 x 3240) through the left lens's fisheye-to-belt map, and cv::remap of the same.
void BM_BeltResample(benchmark::State& st) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, Threads(st));
  static auto f = [] {
    auto s = std::make_unique<SeamlessBlender>(zor::NV12_CPU, zor::PANOTYPE_PANORAMA);
    s->setOptflowType(zor::OPTFLOWTYPE_DIS);
    s->setSpeed(zor::SPEED_FULL);
    s->init(zor::stitcher::legacyOffset(11, 12, {0, 0, 0}, {3, -2, 1.5f}, kSide, kSide));
    return s;
  }();
  const SeamlessBlenderImpl& b = static_cast<SeamlessBlenderImpl&>(*f->implementation());
  const cv::Mat& map = b.leftFisheye2LineMap;
  cv::Mat belt(map.size(), CV_8UC1);
  if (st.range(1) == 0) {
    for (auto _ : st) {
      zor::stitcher::sampleBeltImage<cv::Vec<uint8_t, 1>>(Frame(), belt, map);
      benchmark::DoNotOptimize(belt.data);
    }
  } else {
    cv::Mat pixels;
    cv::multiply(map, cv::Scalar(Frame().cols, Frame().rows), pixels);
    for (auto _ : st) {
      cv::remap(Frame(), belt, pixels, cv::noArray(), cv::INTER_LINEAR);
      benchmark::DoNotOptimize(belt.data);
    }
  }
}

}  // namespace

BENCHMARK(BM_SetFrame)
    ->ArgsProduct({{0, 1}, {4, 5}, {1920, 3840}})
    ->ArgNames({"one_thread", "flow", "map_w"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RemapBothLenses)
    ->ArgsProduct({{0, 1}, {0}, {1920, 3840}})
    ->ArgNames({"one_thread", "unused", "map_w"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BeltResample)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"one_thread", "cv_remap"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_MAIN();
