// Single-image HDR per frame, versions 1 and 2 on the CPU at 1920 x 1080 and 3840 x 1920 on one
// thread and on all, beside OpenCV's exposure fusion of three frames of that size and its gamma
// tone mapping (2.2) of the float frame.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/photo.hpp>

#include <map>
#include <utility>

#include "HDR/hdr_single_image/hdr_scene.h"
#include "singleImageHdrCpu.h"

namespace {

// One radiance image feeds every benchmark here: as floats for tone mapping, as three exposures
// for the fusion and as the middle exposure for the single-image method.
struct Scene {
  cv::Mat radiance;
  std::vector<cv::Mat> bgr;  // -2, 0 and +2 EV
  cv::Mat bgra;              // 0 EV
};

// Scenes are built once per size, with an empty radiance marking a new entry. The returned
// reference stays valid when other sizes are added, because a std::map does not move its elements.
const Scene& SceneOf(int w, int h) {
  static std::map<std::pair<int, int>, Scene> scenes;
  Scene& s = scenes[{w, h}];
  if (s.radiance.empty()) {
    s.radiance = hdr_scene::Radiance(w, h);
    for (float ev : {-2.0f, 0.0f, 2.0f}) {
      // Declared inside the loop, so each exposure has its own pixels and the stored Mat headers
      // do not share a buffer.
      cv::Mat bgra = hdr_scene::Expose(s.radiance, ev), bgr;
      cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
      s.bgr.push_back(bgr);
      if (ev == 0.0f) s.bgra = bgra;
    }
  }
  return s;
}

int Threads(const benchmark::State& state) {
  return state.range(2) == 0 ? tbb::info::default_concurrency() : static_cast<int>(state.range(2));
}

// Arguments: width, height, threads (0 all); the version is the template argument.
template <int Version>
void BM_SingleImageHdr(benchmark::State& state) {
  // The cap holds until the function returns, so it covers the untimed first frame as well.
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, Threads(state));
  const Scene& s = SceneOf(int(state.range(0)), int(state.range(1)));
  lumo::singleImageHdrCpu hdr(Version);
  hdr.setPixelFormat(lumo::ePixelFormat::BGRA32);
  hdr.init(s.bgra.cols, s.bgra.rows);
  cv::Mat out;
  hdr.hdrVideoFrame(s.bgra, out);  // first frame: buffers are allocated
  for (auto _ : state) {
    hdr.hdrVideoFrame(s.bgra, out);
    benchmark::DoNotOptimize(out.data);
  }
  // Gives a rate of frames per second next to the time per frame.
  state.SetItemsProcessed(state.iterations());
}

void BM_MergeMertens(benchmark::State& state) {
  const int threads = Threads(state);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  // OpenCV's own setting is changed besides the TBB cap, since its parallel backend need not be
  // TBB.
  cv::setNumThreads(threads);
  const Scene& s = SceneOf(int(state.range(0)), int(state.range(1)));
  auto merge = cv::createMergeMertens();
  cv::Mat out;
  // An untimed call first, so that out is already allocated when timing starts.
  merge->process(s.bgr, out);
  for (auto _ : state) {
    merge->process(s.bgr, out);
    benchmark::DoNotOptimize(out.data);
  }
  // The setting is global to the process; the default is restored for later benchmarks.
  cv::setNumThreads(-1);
  state.SetItemsProcessed(state.iterations());
}

void BM_TonemapGamma(benchmark::State& state) {
  const int threads = Threads(state);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  cv::setNumThreads(threads);
  const Scene& s = SceneOf(int(state.range(0)), int(state.range(1)));
  auto tonemap = cv::createTonemap(2.2f);
  cv::Mat out;
  // Works on the float radiance and not on an 8-bit exposure, as OpenCV's tone mappers expect
  // float input.
  tonemap->process(s.radiance, out);
  for (auto _ : state) {
    tonemap->process(s.radiance, out);
    benchmark::DoNotOptimize(out.data);
  }
  cv::setNumThreads(-1);
  state.SetItemsProcessed(state.iterations());
}

// Two sizes times two thread settings give four runs per benchmark, with arguments in the order
// that the range calls read. Wall time is used because the main thread's CPU time would leave out
// work done on other threads.
void Sizes(benchmark::internal::Benchmark* b) {
  for (auto size : {std::pair<int, int>{1920, 1080}, std::pair<int, int>{3840, 1920}})
    for (int threads : {1, 0}) b->Args({size.first, size.second, threads});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->ArgNames({"w", "h", "threads"});
}

BENCHMARK_TEMPLATE(BM_SingleImageHdr, 1)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_SingleImageHdr, 2)->Apply(Sizes);
BENCHMARK(BM_MergeMertens)->Apply(Sizes);
BENCHMARK(BM_TonemapGamma)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
