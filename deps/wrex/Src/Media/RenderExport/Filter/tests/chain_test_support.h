// Recordings for the export chain tests (made with Debian's ffmpeg once per
// build folder), their decoded frames, picture compares and a filter that
// records what reaches it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "asset/media_sample.h"
#include "default_frame_mapper.h"
#include "export_filter.h"
#include "render_input_base.h"
#include "render_output_base.h"

namespace wrex {
namespace test {

struct ChainFixtures {
  std::string av;      // H.264 (B-frames) + AAC, 160x96 at 30000/1001, 1 s
  std::string odd;     // H.264 4:4:4 161x97, 10 frames
  std::string padded;  // av's picture padded by 96 px on each side (352x288)
  std::string clean;   // testsrc2 160x96 at 25 fps, 25 frames, lossless
  std::string noisy;   // the same with temporal noise, lossless
  std::string root;
};
const ChainFixtures& Fixtures();

// Decoded video frames with media and progress times equal to their source times.
std::vector<std::shared_ptr<zor::MediaSample>> DecodeVideo(const std::string& path, size_t maxFrames = 1000);

// The first 12 decoded frames of av, decoded once.
const std::vector<std::shared_ptr<zor::MediaSample>>& AvFrames();

std::shared_ptr<InputUnit> MakeInputUnit(const std::shared_ptr<zor::MediaSample>& sample);
std::shared_ptr<OutputUnit> MakeOutputUnit(const std::shared_ptr<zor::MediaSample>& sample);
// A sample over the same frame with its own copy of the meta.
std::shared_ptr<zor::MediaSample> Reshare(const std::shared_ptr<zor::MediaSample>& sample);

// PSNR of the luma of two 4:2:0 frames (same size); 99 for identical pictures.
double LumaPsnr(const AVFrame& a, const AVFrame& b);
// The luma of a cropped to (x, y, w, h) equals all of b.
bool LumaEqualsCrop(const AVFrame& big, int x, int y, const AVFrame& small);

std::shared_ptr<DefaultFrameMapper> Mapper(int colorType, const std::string& name = "TestMapper");

// The end of a test chain: records units and chain calls; runs on the caller's thread.
template <typename Unit>
class RecordingFilter : public ExportFilter<Unit> {
 public:
  RecordingFilter() : ExportFilter<Unit>(false, 0, "RecordingFilter") {}
  FErrorPtr Start() override {
    ++starts;
    return kWrexNoError;
  }
  FErrorPtr FilterClipStart(int clip) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("clip start " + std::to_string(clip));
    return kWrexNoError;
  }
  FErrorPtr Filter(const std::shared_ptr<Unit>& unit) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (failAt >= 0 && int(units.size()) == failAt) return NewWrexError(-77, "recording filter refuses", "test");
    units.push_back(unit);
    calls.push_back("unit");
    return kWrexNoError;
  }
  FErrorPtr FilterClipEnd(int clip) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back("clip end " + std::to_string(clip));
    return kWrexNoError;
  }
  FErrorPtr End() override {
    ++ends;
    return kWrexNoError;
  }
  void FilterCancel() override {
    ++cancels;
    ExportFilter<Unit>::FilterCancel();
  }

  std::mutex mutex;
  std::vector<std::shared_ptr<Unit>> units;
  std::vector<std::string> calls;
  std::atomic<int> starts{0}, ends{0}, cancels{0};
  int failAt = -1;  // refuse the unit with this index
};

}  // namespace test
}  // namespace wrex
