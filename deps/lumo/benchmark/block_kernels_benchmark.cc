// SAD and block copy kernels beside OpenCV's L1 norm and ROI copy on the same blocks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <opencv2/core.hpp>

#include "copy_kernels.h"
#include "sad_kernels.h"

namespace {

using namespace lumo::block_flow;

// Blocks at 64 positions of a 1920 x 1080 plane pair, so that loads come from cache and memory alike.
struct Planes {
  cv::Mat a = cv::Mat(1080, 1920, CV_8UC1), b = cv::Mat(1080, 1920, CV_8UC1);
  Planes() {
    cv::randu(a, 0, 256);
    cv::randu(b, 0, 256);
  }
};
// Built on the first call and shared by all benchmarks; callers fetch it before their timed loop.
const Planes& Data() {
  static const Planes planes;
  return planes;
}
// The modulus keeps a 64-pixel block inside the plane: x is at most 1855, so the block ends at
// column 1919. For i = 10 the position is (254, 970).
cv::Point Position(int i) { return {(i * 211) % (1920 - 64), (i * 97) % (1080 - 64)}; }

// Mode 0 asks for the SSE2 kernel, 1 for the one without SIMD, and 2 runs cv::norm.
void BenchSad(benchmark::State& state, int size, int mode) {
  const Planes& p = Data();
  SadFunction fn = get_sad_function(size, size, 8, mode == 0 ? USE_SSE2 : NO_SIMD);
  const int pitch = static_cast<int>(p.a.step[0]);
  int i = 0;
  for (auto _ : state) {
    // The second position sees i already incremented: the first pass pairs positions 0 and 8.
    const cv::Point pos = Position(i++ & 63), ref = Position((i + 7) & 63);
    double v;
    if (mode == 2)
      v = cv::norm(p.a(cv::Rect(pos, cv::Size(size, size))), p.b(cv::Rect(ref, cv::Size(size, size))), cv::NORM_L1);
    else
      v = fn(p.a.ptr(pos.y, pos.x), pitch, p.b.ptr(ref.y, ref.x), pitch);
    benchmark::DoNotOptimize(v);
  }
  // One item is one block, so the rate reads as blocks per second.
  state.SetItemsProcessed(state.iterations());
}

void BenchCopy(benchmark::State& state, int size, int mode) {
  const Planes& p = Data();
  cv::Mat dst(64, 64, CV_8UC1);
  CopyFunction fn = GetCopyFunction(size, size, 1, NO_SIMD);
  const int pitch = static_cast<int>(p.a.step[0]);
  int i = 0;
  for (auto _ : state) {
    const cv::Point pos = Position(i++ & 63);
    const unsigned char* src = p.a.ptr(pos.y, pos.x);
    if (mode == 0) {
      fn(dst.data, 64, src, pitch);
    } else if (mode == 1) {
      for (int y = 0; y < size; ++y) std::memcpy(dst.ptr(y), src + static_cast<size_t>(y) * pitch, size);
    } else {
      // roi is a view of dst with the size and type of the source, so copyTo writes into dst
      // instead of allocating.
      cv::Mat roi = dst(cv::Rect(0, 0, size, size));
      p.a(cv::Rect(pos, cv::Size(size, size))).copyTo(roi);
    }
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(state.iterations());
}

// The order of the names must match the mode numbers in BenchSad and BenchCopy. The lambdas
// capture by value because they run after these loops have ended.
int Register() {
  const char* sad_modes[] = {"Sad_sse2", "Sad_C", "cv::norm L1"};
  const char* copy_modes[] = {"Copy_C", "memcpy rows", "cv::Mat::copyTo"};
  for (int size : {8, 16, 32, 64})
    for (int mode = 0; mode < 3; ++mode) {
      std::string n = std::to_string(size) + "x" + std::to_string(size);
      benchmark::RegisterBenchmark(("SAD/" + n + "/" + sad_modes[mode]).c_str(),
                                   [size, mode](benchmark::State& s) { BenchSad(s, size, mode); });
      benchmark::RegisterBenchmark(("Copy/" + n + "/" + copy_modes[mode]).c_str(),
                                   [size, mode](benchmark::State& s) { BenchCopy(s, size, mode); });
    }
  return 0;
}
// Initialising this constant registers the benchmarks before main starts to run them.
const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
