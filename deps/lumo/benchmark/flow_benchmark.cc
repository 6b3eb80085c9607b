// Dense flow per frame beside the library's own dense inverse search, the
// p = 8 patch kernels vector against scalar, and the facade's two directions
// against one.
#include <benchmark/benchmark.h>

#include <opencv2/video/tracking.hpp>

#include "../tests/flow/flow_fixtures.h"
#include "dis_flow.h"
#include "fds_flow.h"
#include "optical_flow.h"
#include "patch_kernels.h"

namespace {

namespace fx = flow_fixtures;

// Both pairs are built on the first call, whichever is asked for. Callers fetch their pair before
// the timed loop, so the warping is not measured.
const fx::Pair& PairOf(int which) {
  static const fx::Pair full = fx::Warp(fx::TexturedImage({1920, 1080}, 1), fx::Translation(3.5f, -1.25f));
  static const fx::Pair belt = fx::Warp(fx::TexturedImage({3840, 256}, 2), fx::Belt({3840, 256}, 2.f, 9.f));
  return which == 0 ? full : belt;
}

const char* Name(int which) { return which == 0 ? "1920x1080" : "3840x256"; }

// One engine per preset; each frame starts without an initial flow.
template <typename Make, typename Calc>
void RunEngine(benchmark::State& st, Make make, Calc calc) {
  const fx::Pair& pr = PairOf(static_cast<int>(st.range(0)));
  // The preset number goes unchanged to the factory of each engine, so rows with equal arguments
  // compare the same preset number.
  auto engine = make(static_cast<int>(st.range(1)));
  cv::Mat flow;
  for (auto _ : st) {
    // A flow left from the last iteration could serve as a starting estimate and shorten the
    // search.
    flow.release();
    calc(*engine, pr, flow);
  }
  st.SetLabel(Name(static_cast<int>(st.range(0))));
}

void BM_Dis(benchmark::State& st) {
  RunEngine(st, lumo::flow::DISOpticalFlow::create, [](auto& e, const fx::Pair& pr, cv::Mat& flow) {
    e.calc(pr.I0, pr.I1, flow, cv::noArray(), cv::noArray());
  });
}

void BM_Fds(benchmark::State& st) {
  RunEngine(st, lumo::flow::FDSFlow::create, [](auto& e, const fx::Pair& pr, cv::Mat& flow) {
    e.calc(pr.I0, pr.I1, flow, cv::noArray(), cv::noArray());
  });
}

void BM_ReferenceDis(benchmark::State& st) {
  RunEngine(
      st, [](int preset) { return cv::DISOpticalFlow::create(preset); },
      [](auto& e, const fx::Pair& pr, cv::Mat& flow) { e.calc(pr.I0, pr.I1, flow); });
}

// Two images times three presets give six runs; RunEngine reads the image as range(0) and the
// preset as range(1), so the order matters.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int which : {0, 1})
    for (int preset : {0, 1, 2}) b->Args({which, preset});
  b->ArgNames({"image", "preset"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Dis)->Apply(Sizes);
BENCHMARK(BM_Fds)->Apply(Sizes);
BENCHMARK(BM_ReferenceDis)->Apply(Sizes);

// The kernel is chosen at compile time, so both variants run on identically prepared input without
// a choice inside the loop.
template <bool kVector>
void BM_PatchKernel(benchmark::State& st) {
  cv::Mat a(64, 64, CV_8U), b(64, 64, CV_8U), gx(64, 64, CV_16S), gy(64, 64, CV_16S);
  cv::randu(a, 0, 256);
  cv::randu(b, 0, 256);
  cv::randu(gx, -500, 500);
  cv::randu(gy, -500, 500);
  lumo::flow::PatchRef r;
  r.I0 = a.ptr<uint8_t>(10) + 10;
  r.w = 64;
  // Two rows down and three columns right of the patch in I0, well inside the 64 x 64 image, so an
  // 8 x 8 patch and its interpolation neighbours stay in bounds.
  r.I1 = b.ptr<uint8_t>(12) + 13;
  r.we = 64;
  // Bilinear weights for the fractions 0.3 and 0.4: 0.7 * 0.6, 0.3 * 0.6, 0.7 * 0.4 and 0.3 * 0.4,
  // which sum to 1.
  r.w00 = 0.42f, r.w01 = 0.18f, r.w10 = 0.28f, r.w11 = 0.12f;
  r.I0x = gx.ptr<int16_t>(10) + 10;
  r.I0y = gy.ptr<int16_t>(10) + 10;
  const bool grad = st.range(0) != 0;
  for (auto _ : st) {
    lumo::flow::PatchSums s = kVector ? lumo::flow::PatchSumsSse2(r, grad) : lumo::flow::PatchSumsScalar(r, grad);
    // Without a use of the sums the compiler could drop the call.
    benchmark::DoNotOptimize(s);
  }
  st.SetLabel(grad ? "step" : "cost");
}
BENCHMARK_TEMPLATE(BM_PatchKernel, true)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_PatchKernel, false)->Arg(0)->Arg(1);

void BM_FacadeDirections(benchmark::State& st) {
  const fx::Pair& pr = PairOf(1);
  const bool forward_only = st.range(0) != 0;
  lumo::of::OpticalFlow of(lumo::of::kFDS, forward_only);
  of.blurSigma = 0.8f;
  of.init(lumo::of::kFDS, 0, 0);
  of.resetFlow = true;
  cv::Mat f, b;
  for (auto _ : st) {
    // Every call gets fresh copies of the inputs; the copying is timed, equally for both settings.
    cv::Mat I0 = pr.I0.clone(), I1 = pr.I1.clone();
    of.calc(I0, I1, f, b);
  }
  st.SetLabel(forward_only ? "forward only" : "both directions");
}
BENCHMARK(BM_FacadeDirections)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
