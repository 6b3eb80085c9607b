// Block matching of the seam belt: the batched DFT matcher beside OpenCV's
// matchTemplate called once per block on the same strips, and the
// stitcher's frame pass (first frame of a sequence and tracked frames) at
// both belt sizes on one thread and on all.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include "../tests/PanoJoin/DynamicStitcher/belt_fixture.h"
#include "block_matcher.h"
#include "dynamic_sticher.h"
#include "mytemplmatch.h"

namespace {

struct Belt {
  int width, height;
  cv::Mat left, right;
};

const Belt& BeltOf(int which) {
  static const Belt belts[2] = {
      [] {
        Belt b{60, 1080, {}, {}};
        belt_test::MakeBelts(belt_test::Texture(60, 1080, 1), 60, belt_test::TwoLevels(540, 2, -1), b.left, b.right);
        return b;
      }(),
      [] {
        Belt b{180, 3240, {}, {}};
        belt_test::MakeBelts(belt_test::Texture(180, 3240, 2), 180, belt_test::TwoLevels(1620, 6, -3), b.left,
                             b.right);
        return b;
      }(),
  };
  return belts[which];
}

// The coarse matcher's grid for a belt, to cut strips and blocks from.
const zor::dynamic_stitcher::BlockMatcher& GridOf(int which) {
  static zor::dynamic_stitcher::BlockMatcher grids[2];
  auto& g = grids[which];
  if (g.templBlockGrid.empty()) {
    const Belt& b = BeltOf(which);
    const float angle = 400.f / b.height;
    g.Init(b.width, b.height, 60, 7, 0.37f / angle * 1.414f, 1.111f / angle, angle, false, {}, {});
  }
  return g;
}

void SetLabel(benchmark::State& st, int which) {
  st.SetLabel(which == 0 ? "60x1080" : "180x3240");
}

void BM_BatchedMatcher(benchmark::State& st) {
  const int which = static_cast<int>(st.range(0));
  const Belt& b = BeltOf(which);
  const auto& g = GridOf(which);
  zor::myMatchTemplate matcher;
  // Results of the correlation size are written in place, as in the matcher.
  std::vector<cv::Mat> results;
  for (size_t i = 0; i < g.templBlockGrid[0].size(); ++i)
    results.emplace_back(g.searchHeight - g.blockHeight + 1, g.searchWidth - g.blockWidth + 1, CV_32FC1);
  for (auto _ : st) {
    matcher.setRemalocDFTFlag(true);
    for (int r = 0; r < 60; ++r) {
      const cv::Rect strip(0, g.searchBlockGrid[r][0].y, g.searchWidth, g.searchHeight);
      matcher.run(b.right(strip), b.left, results, g.templBlockGrid[r], cv::TM_CCOEFF_NORMED);
    }
    benchmark::DoNotOptimize(results[0].data);
  }
  SetLabel(st, which);
}

void BM_OpenCvMatchTemplatePerBlock(benchmark::State& st) {
  const int which = static_cast<int>(st.range(0));
  const Belt& b = BeltOf(which);
  const auto& g = GridOf(which);
  cv::Mat result;
  for (auto _ : st) {
    for (int r = 0; r < 60; ++r) {
      const cv::Rect strip(0, g.searchBlockGrid[r][0].y, g.searchWidth, g.searchHeight);
      for (const cv::Rect& t : g.templBlockGrid[r]) cv::matchTemplate(b.right(strip), b.left(t), result, cv::TM_CCOEFF_NORMED);
    }
    benchmark::DoNotOptimize(result.data);
  }
  SetLabel(st, which);
}

size_t Threads(benchmark::State& st) {
  return st.range(1) == 0 ? 1 : static_cast<size_t>(tbb::info::default_concurrency());
}

void InitFor(zor::DynamicSticher& s, const Belt& b) {
  s.Init(cv::Mat(), cv::Mat(), 0, 20, "", false, true, true, true, b.width, b.height, -1, -1, 60, 7,
         400.f / b.height);
}

// One frame per iteration: after Reset (the full pass of a sequence's first
// frame), or tracked (checks of the kept matches and scheduled re-matches).
void RunFrames(benchmark::State& st, bool restart) {
  const int which = static_cast<int>(st.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, Threads(st));
  const Belt& b = BeltOf(which);
  zor::DynamicSticher s;
  InitFor(s, b);
  cv::Mat flowL(b.height, b.width, CV_32FC2), flowR(b.height, b.width, CV_32FC2), l, r;
  b.left.copyTo(l);
  b.right.copyTo(r);
  s.Run(l, r, flowL, flowR, 1);
  for (auto _ : st) {
    st.PauseTiming();
    b.left.copyTo(l);  // the pass smooths the belts in place
    b.right.copyTo(r);
    if (restart) s.Reset();
    st.ResumeTiming();
    s.Run(l, r, flowL, flowR, 1);
  }
  SetLabel(st, which);
}

void BM_RunFirstFrame(benchmark::State& st) { RunFrames(st, true); }
void BM_RunTrackedFrame(benchmark::State& st) { RunFrames(st, false); }

BENCHMARK(BM_BatchedMatcher)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvMatchTemplatePerBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunFirstFrame)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunTrackedFrame)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
