// Raw tools: each demosaicer on a 4000 x 3000 mosaic beside OpenCV's bilinear, VNG and edge-aware
// demosaicing, on one thread and on all; raw correction beside a plain per-photosite pass; the fast
// guided filter (r 30, s 2) beside the direct filter (s 1) on 1920 x 1080 float.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <opencv2/imgproc.hpp>

#include "demosaic.h"
#include "fast_guided_filter.h"
#include "white_balance.h"

namespace {

using lumo::isp::Demosaic;

const cv::Mat& Mosaic4000() {
  static const cv::Mat m = [] {
    cv::Mat small(300, 400, CV_16UC1), big;
    cv::RNG(1).fill(small, cv::RNG::UNIFORM, 2000, 60000);
    cv::resize(small, big, cv::Size(4000, 3000), 0, 0, cv::INTER_CUBIC);
    return big;
  }();
  // The static is built by the first caller and shared by the later ones, so the benchmarks must
  // treat it as read-only. Enlarging 400 x 300 noise ten times makes neighbouring photosites vary
  // smoothly, and the fixed seed gives each run the same mosaic.
  return m;
}

// Argument 0 stands for the machine's default concurrency; other values are taken as the thread
// count itself.
int Threads(const benchmark::State& state) {
  return state.range(0) == 0 ? tbb::info::default_concurrency() : static_cast<int>(state.range(0));
}

void BM_Demosaic(benchmark::State& state) {
  // The cap holds only while this object lives, so it has to stay in scope for the whole timed
  // loop and lifts itself on return.
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, Threads(state));
  auto d = Demosaic::Create(zor::RAW_RGGB, 65535.f, static_cast<Demosaic::Algo>(state.range(1)), Demosaic::OUTPUT_RGB);
  cv::Mat out;
  for (auto _ : state) {
    d->Exec(Mosaic4000(), out);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations() * Mosaic4000().total());
}
// The product gives ten runs: five algorithm values, passed as the enum's integers, on one thread
// and then on all.
BENCHMARK(BM_Demosaic)->ArgsProduct({{1, 0}, {4, 2, 1, 3, 0}})->ArgNames({"threads", "algo"})->Unit(benchmark::kMillisecond);

void BM_OpenCvDemosaic(benchmark::State& state) {
  // OpenCV keeps its own thread setting. It is global and has no scope, which is why the function
  // resets it with -1 at the end.
  cv::setNumThreads(Threads(state));
  const int code = static_cast<int>(state.range(1));
  cv::Mat src = Mosaic4000(), out;
  // The factor 1/257 takes 65535 to 255. The new depth makes convertTo allocate a fresh buffer, so
  // the shared mosaic behind src keeps its 16-bit data.
  if (code == cv::COLOR_BayerBG2BGR_VNG) src.convertTo(src, CV_8U, 1.0 / 257);  // VNG takes 8-bit mosaics
  for (auto _ : state) {
    cv::demosaicing(src, out, code);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations() * src.total());
  cv::setNumThreads(-1);
}
BENCHMARK(BM_OpenCvDemosaic)
    ->ArgsProduct({{1, 0}, {cv::COLOR_BayerBG2BGR, cv::COLOR_BayerBG2BGR_VNG, cv::COLOR_BayerBG2BGR_EA}})
    ->ArgNames({"threads", "code"})
    ->Unit(benchmark::kMillisecond);

void BM_RawProcess(benchmark::State& state) {
  cv::Mat map(4 * 12, 16, CV_32F, cv::Scalar(1.2f)), out, out2;
  for (auto _ : state) {
    lumo::isp::RawProcess(Mosaic4000(), out, zor::RAW_RGGB, cv::Vec3f(0.5f, 1.f, 0.7f), cv::Matx22f(64, 64, 64, 64), map,
                          out2, 0x10101);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations() * Mosaic4000().total());
}
BENCHMARK(BM_RawProcess)->Unit(benchmark::kMillisecond);

// Yardstick: one multiply-add per photosite, serial.
void BM_PlainPerPhotositePass(benchmark::State& state) {
  const cv::Mat& src = Mosaic4000();
  // Allocated before the loop, so the timing covers arithmetic and memory traffic but no
  // allocation.
  cv::Mat out(src.size(), CV_16UC1);
  for (auto _ : state) {
    for (int y = 0; y < src.rows; ++y) {
      const uint16_t* s = src.ptr<uint16_t>(y);
      uint16_t* o = out.ptr<uint16_t>(y);
      // The gain depends on the row only, which leaves the inner loop free of branches. On an even
      // row 30000 becomes (30000 - 64) * 2 + 64 = 59936, while 40000 would give 79936 and
      // saturates at 65535.
      const float g = (y & 1) ? 1.4f : 2.0f;
      for (int x = 0; x < src.cols; ++x) o[x] = cv::saturate_cast<uint16_t>((s[x] - 64.f) * g + 64.f);
    }
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations() * src.total());
}
BENCHMARK(BM_PlainPerPhotositePass)->Unit(benchmark::kMillisecond);

const cv::Mat& Transmission() {
  static const cv::Mat m = [] {
    cv::Mat t(1080, 1920, CV_32F);
    cv::RNG(2).fill(t, cv::RNG::UNIFORM, 0.f, 1.f);
    cv::GaussianBlur(t, t, cv::Size(0, 0), 3);
    return t;
  }();
  return m;
}

void BM_GuidedFilter(benchmark::State& state) {
  const cv::Mat& guide = Transmission();
  // The clone is needed because the flip below works in place and would otherwise mirror the
  // shared guide too. Mirroring gives a source with the guide's statistics but with edges in other
  // places.
  cv::Mat src = guide.clone(), out;
  cv::flip(src, src, 1);
  const int s = static_cast<int>(state.range(0));
  for (auto _ : state) {
    lumo::isp::GuidedFilter(guide, src, out, 30, 0.001, s, 65535);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_GuidedFilter)->Arg(2)->Arg(1)->ArgNames({"s"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
