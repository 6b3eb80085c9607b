// Per frame at 1920 x 1080: the block and sequence denoisers beside ffmpeg's atadenoise and
// hqdn3d filters on the same frames, and one in-between frame beside OpenCV's dense inverse
// search alone; each with one TBB thread (ffmpeg: one filter thread) and with all.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <chrono>
#include <memory>
#include <opencv2/video/tracking.hpp>
#include <thread>

#include "../tests/video_fixtures.h"
#include "block_denoise.h"
#include "frame_interp.h"
#include "sequence_denoise.h"

namespace {

namespace vf = video_fixtures;

// Of the 16 frames, a denoiser takes the first 7 untimed and the other 9 timed.
const int kW = 1920, kH = 1080, kFrames = 16;

// The frames are made on the first call and shared by the benchmarks, which check the count before
// they index into them.
const std::vector<cv::Mat>& Noisy() {
  static const std::vector<cv::Mat> frames = vf::NoisyTestsrc(kW, kH, kFrames, vf::Layout::I420);
  return frames;
}

// The cap lasts as long as the returned object, so a caller has to hold it in a named variable for
// the whole run. hardware_concurrency may return 0 when the count is unknown, hence the lower
// bound of 1.
std::unique_ptr<tbb::global_control> Threads(int one) {
  const size_t n = one ? 1 : std::max(1u, std::thread::hardware_concurrency());
  return std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, n);
}

const char* Label(int one) { return one ? "1 thread" : "all threads"; }

// Steady state: every frame fed after the window filled returns one frame.
void BM_BlockDenoise(benchmark::State& st) {
  auto limit = Threads(int(st.range(0)));
  const auto& frames = Noisy();
  if (frames.size() < size_t(kFrames)) return st.SkipWithError("ffmpeg fixture missing");
  size_t k = 0;
  std::unique_ptr<lumo::BlockDenoise> d;
  std::vector<cv::Mat> out;
  for (auto _ : st) {
    // k runs from 7 to 15 over nine timed calls; at 16 the remainder is 0 and a fresh denoiser
    // starts again from frame 0. This keeps the index inside the clip and never feeds the jump
    // from the last frame back to the first into one sequence.
    if (!d || k % kFrames == 0) {
      // Construction and the seven warm-up frames stay out of the measured time.
      st.PauseTiming();
      d = std::make_unique<lumo::BlockDenoise>();
      d->Open(lumo::eComputeType::CPU, kW, kH, lumo::BlockDenoise::MODE_BOTH_SIDES, 3);
      d->SetPixelFormat(lumo::ePixelFormat::YUV420);
      for (int i = 0; i < 7; ++i) d->DenoiseVideoFrame(frames[i], out, 3, 1000);
      k = 7;
      st.ResumeTiming();
    }
    // Each timed call starts with no frames left over from the one before.
    out.clear();
    d->DenoiseVideoFrame(frames[k++], out, 3, 1000);
  }
  st.SetLabel(Label(int(st.range(0))));
}

void BM_SequenceDenoise(benchmark::State& st) {
  auto limit = Threads(int(st.range(0)));
  const auto& frames = Noisy();
  if (frames.size() < size_t(kFrames)) return st.SkipWithError("ffmpeg fixture missing");
  size_t k = 0;
  std::unique_ptr<lumo::sequenceDenoise> d;
  std::vector<cv::Mat> out;
  for (auto _ : st) {
    // Same cycle as in BM_BlockDenoise: seven untimed frames, nine timed ones, then a new object.
    if (!d || k % kFrames == 0) {
      st.PauseTiming();
      d = std::make_unique<lumo::sequenceDenoise>();
      d->open(lumo::eComputeType::CPU);
      d->setNoiseLevel(15.0f);
      d->setPixelFormat(lumo::ePixelFormat::YUV420);
      for (int i = 0; i < 7; ++i) d->denoiseVideoFrame(frames[i], out);
      k = 7;
      st.ResumeTiming();
    }
    d->denoiseVideoFrame(frames[k++], out);
  }
  st.SetLabel(Label(int(st.range(0))));
}

// ffmpeg over the same raw frames; the time of one run divided by its frames.
void BM_FfmpegFilter(benchmark::State& st, const char* filter) {
  if (Noisy().size() < size_t(kFrames)) return st.SkipWithError("ffmpeg fixture missing");
  const bool one = st.range(0) != 0;
  const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
  // The input path is built from the same size and count as the fixture, here
  // testsrc2_noisy_1920x1080_16f, so it changes along with kW, kH and kFrames. The null output
  // discards the filtered frames, so nothing is encoded or written.
  const std::string cmd = "ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv420p -s " + size + " -i " +
                          vf::RawPath("testsrc2_noisy_" + size + "_" + std::to_string(kFrames) + "f", "yuv420p") +
                          (one ? " -filter_threads 1 -threads 1" : "") + " -vf " + filter + " -f null -";
  for (auto _ : st) {
    // The clock covers the whole command, including process start and reading the raw file.
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return st.SkipWithError("ffmpeg failed");
    std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
    // A run of 0.8 s over 16 frames is reported as 50 ms. The value counts only because the
    // registration asks for manual time.
    st.SetIterationTime(s.count() / kFrames);
  }
  st.SetLabel(std::string(filter) + ", " + Label(int(st.range(0))));
}

void BM_InterpFrame(benchmark::State& st) {
  auto limit = Threads(int(st.range(0)));
  const auto& frames = Noisy();
  if (frames.size() < 2) return st.SkipWithError("ffmpeg fixture missing");
  // Clones keep the interpolator's inputs separate from the frames shared with the other
  // benchmarks.
  cv::Mat a = frames[0].clone(), b = frames[1].clone(), out;
  lumo::FrameInterp fi;
  for (auto _ : st) {
    // The pair is set again in every iteration, so the work done for a new pair is counted along
    // with the in-between frame.
    fi.setFrame(a, b, 2);
    fi.getInterpImage(1, 0, out);
  }
  st.SetLabel(std::string("I420 pair, flows both ways, ") + Label(int(st.range(0))));
}

void BM_CvDisAlone(benchmark::State& st) {
  auto limit = Threads(int(st.range(0)));
  const auto& frames = Noisy();
  if (frames.size() < 2) return st.SkipWithError("ffmpeg fixture missing");
  cv::Mat a, b, flow;
  // The search takes single-channel images; the conversion is done once, outside the timing.
  cv::cvtColor(frames[0], a, cv::COLOR_YUV2GRAY_I420);
  cv::cvtColor(frames[1], b, cv::COLOR_YUV2GRAY_I420);
  for (auto _ : st) {
    auto dis = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_ULTRAFAST);
    // calc takes a filled flow of matching size as its starting estimate, so the last result is
    // dropped to make every iteration start cold.
    flow.release();
    dis->calc(a, b, flow);
  }
  st.SetLabel(std::string("one direction, ultrafast, ") + Label(int(st.range(0))));
}

// Argument 1 means one thread and 0 means all, the sense in which Threads and Label read it.
void Threading(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(0)->ArgName("one_thread")->Unit(benchmark::kMillisecond);
}

// Long enough for a steady state past the first allocations.
void SteadyThreading(benchmark::internal::Benchmark* b) {
  Threading(b);
  b->MinTime(3.0);
}

BENCHMARK(BM_BlockDenoise)->Apply(SteadyThreading);
// Three fixed iterations are three ffmpeg runs, 48 frames in all. The manual time set in the loop
// replaces the measured one.
BENCHMARK_CAPTURE(BM_FfmpegFilter, atadenoise, "atadenoise")->Apply(Threading)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_FfmpegFilter, hqdn3d, "hqdn3d")->Apply(Threading)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SequenceDenoise)->Apply(SteadyThreading);
BENCHMARK(BM_InterpFrame)->Apply(SteadyThreading);
BENCHMARK(BM_CvDisAlone)->Apply(SteadyThreading);

}  // namespace

BENCHMARK_MAIN();
