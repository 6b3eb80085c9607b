// The cartoon effect's CPU pipeline per 1080p frame in the steady state, beside OpenCV's
// stylization and a full-size bilateral filter (diameter 7) of the same frame.
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "cartoon_style.h"

namespace {

// A frame with edges, gradients and flat ground: bars, a ramp, circles and noise.
cv::Mat Frame1080(int channels) {
  cv::Mat bgr(1080, 1920, CV_8UC3);
  for (int x = 0; x < 1920; ++x) bgr.col(x).setTo(cv::Scalar((x * 7) % 256, (x / 240) * 36, 255 - (x / 8) % 256));
  for (int i = 0; i < 12; ++i)
    cv::circle(bgr, cv::Point(160 * i + 80, 540), 60 + 10 * i, cv::Scalar(30 * i, 255 - 20 * i, 128), 5);
  cv::Mat noise(bgr.size(), CV_8UC3);
  cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(6));
  bgr += noise;
  if (channels == 3) return bgr;
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  return bgra;
}

void BM_CartoonCpuPipeline(benchmark::State& state) {
  const cv::Mat frame = Frame1080(4);
  lumo::CartoonStyle cartoon;
  cartoon.open(lumo::eComputeType::CPU);
  cartoon.SetPixelFormat(lumo::ePixelFormat::BGRA32);
  cv::Mat out;
  for (int i = 0; i < 3; ++i) cartoon.CartoonFrame(frame, out);
  for (auto _ : state) {
    const lumo::aError err = cartoon.CartoonFrame(frame, out);
    if (err.code != 0) state.SkipWithError(err.toString().c_str());
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_CartoonCpuPipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvStylization(benchmark::State& state) {
  const cv::Mat frame = Frame1080(3);
  cv::Mat out;
  for (auto _ : state) {
    cv::stylization(frame, out);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCvStylization)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvBilateralFullSize(benchmark::State& state) {
  const cv::Mat frame = Frame1080(3);
  cv::Mat out;
  for (auto _ : state) {
    cv::bilateralFilter(frame, out, 7, 9, 7);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCvBilateralFullSize)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
