// Each converter with the SSE4.1 path, with the scalar path and OpenCV's cvtColor of the
// same conversion, on one thread and on all, at 1920x1080 and 3840x1920.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "cvt_color.h"
#include "cvt_converters.h"

namespace {

using lumo::ePixelFormat;

// One row ties three things together: the name shown in the report, the format pair given to the
// library, and the OpenCV code that is used only in mode 2.
struct Conversion {
  const char* name;
  ePixelFormat from, to;
  int cv_code;  // OpenCV's conversion of the same kind
};
// The NV12 target is paired with OpenCV's planar I420 code, which does the same chroma subsampling
// but stores the planes differently.
const Conversion kConversions[] = {
    {"BGR24->YUV420", ePixelFormat::BGR24, ePixelFormat::YUV420, cv::COLOR_BGR2YUV_I420},
    {"BGR24->NV12", ePixelFormat::BGR24, ePixelFormat::NV12, cv::COLOR_BGR2YUV_I420},
    {"BGRA32->YUV420", ePixelFormat::BGRA32, ePixelFormat::YUV420, cv::COLOR_BGRA2YUV_I420},
    {"BGR24->YUV444", ePixelFormat::BGR24, ePixelFormat::YUV444, cv::COLOR_BGR2YCrCb},
    {"BGR24->GRAY709", ePixelFormat::BGR24, ePixelFormat::GRAY, cv::COLOR_BGR2GRAY},
    {"YUV420->BGR24", ePixelFormat::YUV420, ePixelFormat::BGR24, cv::COLOR_YUV2BGR_I420},
    {"NV12->BGR24", ePixelFormat::NV12, ePixelFormat::BGR24, cv::COLOR_YUV2BGR_NV12},
    {"NV12->BGRA32", ePixelFormat::NV12, ePixelFormat::BGRA32, cv::COLOR_YUV2BGRA_NV12},
    {"YUV444->BGR24", ePixelFormat::YUV444, ePixelFormat::BGR24, cv::COLOR_YCrCb2BGR},
};
const cv::Size kSizes[] = {{1920, 1080}, {3840, 1920}};
const char* kModes[] = {"sse41", "scalar", "opencv"};

// The 4:2:0 formats are one single-channel image with the chroma rows below the luma, so 1080 rows
// become 1080 * 3 / 2 = 1620. The upper bound of randu is exclusive, which gives bytes from 0 to
// 255.
cv::Mat Source(const Conversion& c, cv::Size size) {
  int rows = size.height, type = CV_8UC3;
  if (c.from == ePixelFormat::BGRA32) type = CV_8UC4;
  if (c.from == ePixelFormat::YUV420 || c.from == ePixelFormat::NV12) rows = size.height * 3 / 2, type = CV_8UC1;
  cv::Mat m(rows, size.width, type);
  cv::randu(m, 0, 256);
  return m;
}

void Run(benchmark::State& state, const Conversion& c, cv::Size size, int mode, bool all_threads) {
  const cv::Mat src = Source(c, size);
  cv::Mat dst;
  // A pointer makes the limit optional while keeping it alive until the function returns; the cap
  // ends when the object is destroyed.
  std::unique_ptr<tbb::global_control> one_thread;
  if (!all_threads) one_thread = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
  // OpenCV keeps its own thread setting, and a negative value restores its default.
  cv::setNumThreads(all_threads ? -1 : 1);
  lumo::cvt_internal::SetVectorPathEnabled(mode == 0);
  const lumo::eYuvEnc enc = c.to == ePixelFormat::GRAY ? lumo::eYuvEnc::BT709 : lumo::eYuvEnc::BT601;
  for (auto _ : state) {
    if (mode == 2) {
      cv::cvtColor(src, dst, c.cv_code);
    } else {
      lumo::aError err = lumo::ConvertImageFormat(src, c.from, c.to, dst, false, lumo::eColorRange::FULL, enc);
      if (!err.ok()) state.SkipWithError(err.toString().c_str());
    }
    benchmark::DoNotOptimize(dst.data);
  }
  // The switch outlives this run, so it is put back on for whatever runs next.
  lumo::cvt_internal::SetVectorPathEnabled(true);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Registers 9 * 2 * 2 * 3 = 108 benchmarks. The return value exists only so that a static
// initializer can make the call.
int Register() {
  for (const Conversion& c : kConversions)
    for (const cv::Size& size : kSizes)
      for (bool all : {false, true})
        for (int mode = 0; mode < 3; ++mode) {
          std::string name = std::string(c.name) + "/" + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + "/" + (all ? "tbb" : "1thread") + "/" + kModes[mode];
          // Captured by value, because the lambda runs after these loops have ended.
          benchmark::RegisterBenchmark(name.c_str(), [c, size, mode, all](benchmark::State& s) {
            Run(s, c, size, mode, all);
          })->Unit(benchmark::kMillisecond)->UseRealTime();
        }
  return 0;
}
// Runs before main, and after the tables above, since statics in one source file are initialized
// in order.
const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
