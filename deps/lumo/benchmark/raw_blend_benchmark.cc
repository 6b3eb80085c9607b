// Raw development of the raw template blender on a 2880 x 5760 stacked raw frame (developed: 5760 x
// 2880, lenses side by side), on one thread and on all, beside OpenCV's bilinear demosaicing plus the
// same per-channel scaling, clip and side-by-side layout; and its demosaicing stage alone.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "TemplateBlenderRaw.h"
#include "demosaic.h"
#include "dng_image_params.h"
#include "white_balance.h"

namespace {

const cv::Mat& RawFrame() {
  static const cv::Mat m = [] {
    cv::Mat small(576, 288, CV_16UC1), big;
    cv::RNG(7).fill(small, cv::RNG::UNIFORM, 80, 4000);
    cv::resize(small, big, cv::Size(2880, 5760), 0, 0, cv::INTER_CUBIC);
    return big;
  }();
  return m;
}

lumo::DngImageParams Params() {
  lumo::DngImageParams p;
  p.raw_type = zor::RAW_RGGB;
  p.white_level = 4095.f;
  p.black_level = cv::Matx22f(64, 64, 64, 64);
  p.as_shot_neutral = cv::Vec3f(2.f, 1.f, 1.5f);
  return p;
}

int Threads(const benchmark::State& state) {
  return state.range(0) == 0 ? tbb::info::default_concurrency() : static_cast<int>(state.range(0));
}

void BM_RawPreprocess(benchmark::State& state) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, Threads(state));
  cv::setNumThreads(Threads(state));
  const cv::Mat& raw = RawFrame();  // made before the clock runs
  zor::stitcher::TemplateBlenderRaw blender;
  blender.setDngImageParams(Params());
  cv::Mat out;
  for (auto _ : state) {
    if (blender.rawPreprocess(raw, out) != 0) state.SkipWithError("development failed");
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations() * RawFrame().total());
  cv::setNumThreads(-1);
}
BENCHMARK(BM_RawPreprocess)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

// The demosaicer alone, on the corrected mosaic: the share of the development it takes.
void BM_DemosaicStage(benchmark::State& state) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, Threads(state));
  cv::Mat corrected, out, unused;
  lumo::isp::RawProcess(RawFrame(), corrected, Params(), unused, 0x10101);
  auto demosaic = lumo::isp::Demosaic::Create(zor::RAW_RGGB, 65535.f, lumo::isp::Demosaic::ALGO_RCD,
                                              lumo::isp::Demosaic::OUTPUT_RGB);
  for (auto _ : state) {
    demosaic->Exec(corrected, out);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations() * RawFrame().total());
}
BENCHMARK(BM_DemosaicStage)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

// Yardstick: cv::demosaicing (bilinear), then per-channel factors clipped to the white level, then
// the two halves side by side.
void BM_OpenCvDemosaicAndScale(benchmark::State& state) {
  cv::setNumThreads(Threads(state));
  const lumo::DngImageParams p = Params();
  float factor[3];
  zor::stitcher::TemplateBlenderRaw::developFactors(p, factor);
  const cv::Mat& raw = RawFrame();
  cv::Mat rgb, out;
  for (auto _ : state) {
    cv::demosaicing(raw, rgb, cv::COLOR_BayerBG2RGB);
    cv::multiply(rgb, cv::Scalar(factor[0], factor[1], factor[2]), rgb);
    cv::min(rgb, cv::Scalar::all(p.white_level), rgb);
    const int half = rgb.rows / 2;
    cv::hconcat(rgb.rowRange(0, half), rgb.rowRange(half, 2 * half), out);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations() * RawFrame().total());
  cv::setNumThreads(-1);
}
BENCHMARK(BM_OpenCvDemosaicAndScale)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
