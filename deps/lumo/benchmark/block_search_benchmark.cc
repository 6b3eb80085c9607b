// The whole block search (super images of both frames, analysis, conversion to flow) at the
// optical-flow settings on 1920 x 1080 and the denoiser's on 960 x 540, on one thread and on all.
// The one-thread run is the yardstick of the parallel row bands.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "block_flow.h"

namespace {

struct Pair {
  cv::Mat a, b;
  Pair(int w, int h) {
    cv::Mat noise(h + 16, w + 16, CV_8UC1);
    cv::theRNG().state = 7;
    cv::randu(noise, 0, 256);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 1.5);
    a = noise(cv::Rect(8, 8, w, h)).clone();
    b = noise(cv::Rect(5, 10, w, h)).clone();
  }
};

void BenchSearch(benchmark::State& state, int w, int h, int overlap, int pel, bool one_thread) {
  const Pair pair(w, h);
  const int threads = one_thread ? 1 : tbb::info::default_concurrency();
  tbb::global_control control(tbb::global_control::max_allowed_parallelism, threads);
  lumo::BlockFlow flow(w, h, false, 16, overlap, false, 8, 150, pel);
  cv::Mat field;
  // The first call allocates the scratch super images; steady state reuses them.
  flow.ComputeFlow(pair.a, pair.b, field, pel == 2, pel == 2);
  for (auto _ : state) {
    flow.ComputeFlow(pair.a, pair.b, field, pel == 2, pel == 2);
    benchmark::DoNotOptimize(field.data);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
}

int Register() {
  const struct {
    const char* name;
    int w, h, overlap, pel;
  } settings[] = {{"flow 1920x1080 block 16 overlap 8 pel 2", 1920, 1080, 8, 2},
                  {"denoiser 960x540 block 16 overlap 0 pel 1", 960, 540, 0, 1}};
  for (const auto& s : settings)
    for (bool one : {true, false}) {
      const std::string name = std::string("BlockSearch/") + s.name + (one ? "/one thread" : "/all threads");
      benchmark::RegisterBenchmark(name.c_str(), [s, one](benchmark::State& st) {
        BenchSearch(st, s.w, s.h, s.overlap, s.pel, one);
      })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  return 0;
}
const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
