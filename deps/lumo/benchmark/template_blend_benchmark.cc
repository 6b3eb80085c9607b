// Template blender: init at two grid sizes, and blendImage of a 5760 x 2880 dual-fisheye frame into a
// 3840 x 1920 panorama (BGR, NV12) beside cv::remap of each lens plus cv::blendLinear with the same maps
// and alphas, on one thread and on all.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include "TemplateBlenderBGR.h"
#include "TemplateBlenderNV12.h"
#include "../tests/PanoJoin/TemplateBlender/legacy_offset.h"

namespace {

using zor::stitcher::TemplateBlenderImpl;

constexpr int kFrameSide = 2880;  // each lens's half of the 5760 x 2880 frame
constexpr int kPanoW = 3840, kPanoH = 1920;

// Arg 0: all threads, 1: one.
size_t Threads(benchmark::State& st) {
  const size_t n = st.range(0) == 1 ? 1 : static_cast<size_t>(tbb::info::default_concurrency());
  cv::setNumThreads(static_cast<int>(n));
  return n;
}

std::string Offset() { return zor::stitcher::legacyOffset(11, 12, {0, 0, 0}, {3, -2, 1.5f}, kFrameSide, kFrameSide); }

void BM_Init(benchmark::State& st) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, Threads(st));
  const int w = st.range(1) == 0 ? 800 : 3840;
  for (auto _ : st) {
    zor::stitcher::TemplateBlenderBGR b;
    b.setMapSize(w, w / 2);
    benchmark::DoNotOptimize(b.init(Offset()).code);
  }
}

// One blender per pixel layout, its grid the panorama's size, with the yardstick's inputs from its templates.
struct Rig {
  std::unique_ptr<TemplateBlenderImpl> blender;
  cv::Mat frame, uv;  // BGR frame, or NV12 luma and chroma planes
  // Per plane and lens: pixel maps and weights for the yardstick.
  std::vector<cv::Mat> mapX[2], mapY[2], weight[2];
};

void AddYardstick(Rig& r, int plane, const cv::Mat& source, cv::Size out) {
  const TemplateBlenderImpl& b = *r.blender;
  cv::Mat a0, a1;
  cv::resize(b.currentAlpha(b.lensRects[0]), a0, out, 0, 0, cv::INTER_LINEAR);
  cv::resize(b.currentAlpha(b.lensRects[1]), a1, out, 0, 0, cv::INTER_LINEAR);
  cv::Mat sum = a0 + a1 + 1e-6f;
  for (int k = 0; k < 2; ++k) {
    cv::Mat m;
    cv::resize(b.fisheye2SphereMap(b.lensRects[k]), m, out, 0, 0, cv::INTER_LINEAR);
    std::vector<cv::Mat> xy;
    cv::split(m, xy);
    r.mapX[plane].push_back(xy[0] * source.cols);
    r.mapY[plane].push_back(xy[1] * source.rows);
    r.weight[plane].push_back((k == 0 ? a0 : a1) / sum);
  }
}

Rig& RigOf(int nv12) {
  static std::unique_ptr<Rig> rigs[2];
  if (!rigs[nv12]) {
    auto r = std::make_unique<Rig>();
    if (nv12) {
      r->blender = std::make_unique<zor::stitcher::TemplateBlenderNV12>();
      r->blender->setBlenderType(zor::NV12_CPU);
    } else {
      r->blender = std::make_unique<zor::stitcher::TemplateBlenderBGR>();
      r->blender->setBlenderType(zor::BGR_CPU);
    }
    r->blender->setFisheyeArrangement(zor::FISHEYEARRANGEMENT_ONE_IMAGE);
    r->blender->setMapSize(kPanoW, kPanoH);
    r->blender->init(Offset());
    cv::RNG rng(7);
    if (nv12) {
      r->frame.create(kFrameSide, 2 * kFrameSide, CV_8UC1);
      r->uv.create(kFrameSide / 2, kFrameSide, CV_8UC2);
      rng.fill(r->frame, cv::RNG::UNIFORM, 0, 256);
      rng.fill(r->uv, cv::RNG::UNIFORM, 0, 256);
      AddYardstick(*r, 0, r->frame, cv::Size(kPanoW, kPanoH));
      AddYardstick(*r, 1, r->uv, cv::Size(kPanoW / 2, kPanoH / 2));
    } else {
      r->frame.create(kFrameSide, 2 * kFrameSide, CV_8UC3);
      rng.fill(r->frame, cv::RNG::UNIFORM, 0, 256);
      AddYardstick(*r, 0, r->frame, cv::Size(kPanoW, kPanoH));
    }
    rigs[nv12] = std::move(r);
  }
  return *rigs[nv12];
}

void BM_BlendImage(benchmark::State& st) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, Threads(st));
  Rig& r = RigOf(static_cast<int>(st.range(1)));
  if (r.uv.empty()) {
    cv::Mat pano(kPanoH, kPanoW, CV_8UC3);
    for (auto _ : st) benchmark::DoNotOptimize(r.blender->blendImage(r.frame, pano));
  } else {
    std::vector<cv::Mat> in{r.frame, r.uv};
    std::vector<cv::Mat> out{cv::Mat(kPanoH, kPanoW, CV_8UC1), cv::Mat(kPanoH / 2, kPanoW / 2, CV_8UC2)};
    for (auto _ : st) benchmark::DoNotOptimize(r.blender->blendImage(in, out));
  }
}

void BM_RemapAndWeightedSum(benchmark::State& st) {
  Threads(st);
  Rig& r = RigOf(static_cast<int>(st.range(1)));
  const cv::Mat sources[2] = {r.frame, r.uv};
  const int planes = r.uv.empty() ? 1 : 2;
  cv::Mat lens[2], out;
  for (auto _ : st) {
    for (int p = 0; p < planes; ++p) {
      for (int k = 0; k < 2; ++k) {
        cv::remap(sources[p], lens[k], r.mapX[p][k], r.mapY[p][k], cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      }
      cv::blendLinear(lens[0], lens[1], r.weight[p][0], r.weight[p][1], out);
    }
    benchmark::DoNotOptimize(out.data);
  }
}

}  // namespace

// Args: threads (0 all, 1 one); grid 800 x 400 (0) or 3840 x 1920 (1), or BGR (0) / NV12 (1).
BENCHMARK(BM_Init)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendImage)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemapAndWeightedSum)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
