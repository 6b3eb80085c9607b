// The underwater correction per 1920x1080 frame: the CPU pipeline; the vector stages beside
// their per-pixel forms; the 3D look table (step 4 and step 1) beside a one-pass colour matrix
// (cv::transform) and a per-channel cv::LUT on the same frame. One TBB thread and all.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "lut3d.h"
#include "underwater_correction.h"
#include "underwater_correction_metal_v2.h"
#include "underwater_correction_simd_v2.h"

namespace {

const cv::Size kFrame(1920, 1080);

// A BGRA frame with an underwater cast: high blue and green, low red, some texture.
cv::Mat CastFrame() {
  cv::Mat img(kFrame, CV_8UC4);
  cv::RNG rng(7);
  for (int y = 0; y < img.rows; ++y)
    for (int x = 0; x < img.cols; ++x) {
      uint8_t* p = img.ptr<uint8_t>(y) + 4 * x;
      const int base = (x * 255) / img.cols;
      p[0] = uint8_t(120 + base / 3 + rng.uniform(0, 40));
      p[1] = uint8_t(90 + base / 4 + rng.uniform(0, 40));
      p[2] = uint8_t(10 + base / 8 + rng.uniform(0, 30));
      p[3] = 255;
    }
  return img;
}

struct Threads {
  explicit Threads(bool all) {
    if (!all) one = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
    cv::setNumThreads(all ? -1 : 1);
  }
  ~Threads() { cv::setNumThreads(-1); }
  std::unique_ptr<tbb::global_control> one;
};

void Fps(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Pipeline(benchmark::State& state, bool all) {
  Threads threads(all);
  lumo::UnderwaterCorrection uw;
  if (uw.Open(kFrame.width, kFrame.height, lumo::eComputeType::CPU).code != 0) state.SkipWithError("open");
  // The look table is in memory: an identity of step 4 blended by strength 1.
  auto* impl = uw.impl();
  impl->lut_ = std::make_shared<lumo::LUT3d<unsigned char>>(256, 4);
  impl->lut_->SetIdentity();
  impl->identity_lut_ = impl->lut_;
  impl->lut_adjusted_ = false;
  const cv::Mat frame = CastFrame();
  cv::Mat out;
  for (auto _ : state) {
    if (uw.ProcessVideoFrame(frame, out).code != 0) state.SkipWithError("frame");
    benchmark::DoNotOptimize(out.data);
  }
  Fps(state);
}

// The vector stages of the Metal implementation's CPU side, vector path on or off.
void Stage(benchmark::State& state, int stage, bool vector, bool all) {
  Threads threads(all);
  lumo::underwater_internal::SetVectorPathEnabled(vector);
  lumo::UnderwaterCorrectionMetalV2 s(kFrame.width, kFrame.height);
  const cv::Mat frame = CastFrame();
  cv::Mat out, map;
  s.ChannelCompensateBrighten(frame, out, 0);
  cv::Mat reduced;
  cv::resize(out, reduced, s.haze_size_, 0, 0, cv::INTER_LINEAR);
  const cv::Vec3f light(200, 170, 60);
  for (auto _ : state) {
    if (stage == 0) {
      s.brighten_exponent_ = 0;
      s.ChannelCompensateBrighten(frame, out, 0);
      benchmark::DoNotOptimize(out.data);
    } else if (stage == 1) {
      map = s.TransmissionMap(reduced, light);
      benchmark::DoNotOptimize(map.data);
    } else {
      s.HazeTransmissionMapCalc(out, map);
      benchmark::DoNotOptimize(map.data);
    }
  }
  lumo::underwater_internal::SetVectorPathEnabled(true);
  Fps(state);
}

// Colour mapping of one BGR frame: the 3D table (step 4, step 1), a colour matrix, a 1D LUT.
void Mapping(benchmark::State& state, int mode, bool all) {
  Threads threads(all);
  cv::Mat bgr;
  cv::cvtColor(CastFrame(), bgr, cv::COLOR_BGRA2BGR);
  cv::Mat out(bgr.size(), CV_8UC3);
  lumo::LUT3d<unsigned char> table(256, mode == 0 ? 4 : 1);
  table.SetIdentity();
  const cv::Matx33f matrix(0.9f, 0.05f, 0.05f, 0.05f, 0.9f, 0.05f, 0.1f, 0.1f, 0.8f);
  cv::Mat curve(1, 256, CV_8UC3);
  for (int i = 0; i < 256; ++i) curve.at<cv::Vec3b>(0, i) = cv::Vec3b(uint8_t(i * 0.9), uint8_t(i), uint8_t(255 - i / 2));
  for (auto _ : state) {
    if (mode <= 1) {
      if (table.Apply(bgr, out).code != 0) state.SkipWithError("apply");
    } else if (mode == 2) {
      cv::transform(bgr, out, matrix);
    } else {
      cv::LUT(bgr, curve, out);
    }
    benchmark::DoNotOptimize(out.data);
  }
  Fps(state);
}

int Register() {
  for (bool all : {false, true}) {
    const std::string threads = all ? "/tbb" : "/1thread";
    benchmark::RegisterBenchmark(("cpu_pipeline/1920x1080" + threads).c_str(),
                                 [all](benchmark::State& s) { Pipeline(s, all); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    const char* stages[] = {"compensate_brighten", "transmission_map", "transmission_front_end"};
    for (int stage = 0; stage < 3; ++stage)
      for (bool vector : {true, false})
        benchmark::RegisterBenchmark(
            (std::string(stages[stage]) + "/1920x1080" + threads + (vector ? "/sse41" : "/scalar")).c_str(),
            [stage, vector, all](benchmark::State& s) { Stage(s, stage, vector, all); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    const char* mappings[] = {"lut3d_step4", "lut3d_step1", "cv_transform_matrix", "cv_lut"};
    for (int mode = 0; mode < 4; ++mode)
      benchmark::RegisterBenchmark((std::string("colour_map/") + mappings[mode] + "/1920x1080" + threads).c_str(),
                                   [mode, all](benchmark::State& s) { Mapping(s, mode, all); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  }
  return 0;
}
const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
