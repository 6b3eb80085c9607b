/*
 * Makes the recordings with ffmpeg, decodes them into samples and wraps those as the units that
 * the filter tests feed in. Fixtures and AvFrames keep their results in function statics, so one
 * test process prepares them once and its tests share them. The unit makers go through Reshare, so
 * a filter can change the times of its unit without touching the shared samples.
 */
#include "chain_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "media_frame_reader.h"

namespace wrex {
namespace test {

const ChainFixtures& Fixtures() {
  static const ChainFixtures fixtures = [] {
    ChainFixtures f;
    const std::vector<std::string> x264 = {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "2", "-crf", "12"};
    struct Recipe {
      // Points into the local f, so it may be used only before the lambda returns f.
      std::string* path;
      std::string name;
      std::vector<std::string> args;
    };
    // Takes its first list by value, so x264 stays unchanged for the next recipe.
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
      a.insert(a.end(), b.begin(), b.end());
      return a;
    };
    const std::vector<Recipe> recipes = {
        {&f.av, "av.mp4",
         join(join({"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=30000/1001", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000", "-t", "1"},
                   x264),
              {"-c:a", "aac"})},
        {&f.odd, "odd.mp4",
         {"-f", "lavfi", "-i", "testsrc=size=161x97:rate=30", "-frames:v", "10", "-pix_fmt", "yuv444p", "-c:v",
          "libx264"}},
        {&f.padded, "padded.mp4",
         join({"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=30000/1001", "-t", "1", "-vf",
               "pad=352:288:96:96:color=red"},
              join(x264, {"-qp", "0"}))},
        {&f.clean, "clean.mp4",
         join({"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-frames:v", "25"}, join(x264, {"-qp", "0"}))},
        {&f.noisy, "noisy.mp4",
         join({"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-vf", "noise=alls=20:allf=t", "-frames:v",
               "25"},
              join(x264, {"-qp", "0"}))},
    };
    // Spells out each file name with its arguments, so an edited recipe also changes the text
    // given to SharedFixtureDir.
    std::string text;
    for (const auto& r : recipes) {
      text += "|" + r.name;
      for (const auto& a : r.args) text += " " + a;
    }
    f.root = fftest::SharedFixtureDir("export-chain", text, [&](const std::string& root) {
      for (const auto& r : recipes) {
        auto args = r.args;
        // The output path must come last, because ffmpeg applies the options before it to that
        // file.
        args.push_back(root + "/" + r.name);
        if (!fftest::RunFfmpegTool(args)) return false;
      }
      return true;
    });
    // ASSERT cannot be used in a lambda that returns a value. After a failure the paths are still
    // filled in, as "/av.mp4" for an empty root, and the tests go on to fail on their frame
    // counts.
    EXPECT_FALSE(f.root.empty()) << "making the export chain recordings failed";
    for (const auto& r : recipes) *r.path = f.root + "/" + r.name;
    return f;
  }();
  return fixtures;
}

std::vector<std::shared_ptr<zor::MediaSample>> DecodeVideo(const std::string& path, size_t maxFrames) {
  std::vector<std::shared_ptr<zor::MediaSample>> frames;
  MediaFrameReader reader({path}, 0);
  if (reader.Prepare(true, false, false)) return frames;
  while (frames.size() < maxFrames) {
    std::vector<std::shared_ptr<zor::MediaSample>> samples;
    // A read error ends the loop just like the end of the file, and a failed Prepare gives an
    // empty list. Callers therefore have to check the number of frames.
    if (reader.NextSample(samples) || samples.empty()) break;
    auto& s = samples.front();
    // Samples without a picture are skipped and do not count towards maxFrames.
    if (!s->frame || s->frame->width <= 0) continue;
    s->meta->mediaTimeMs = s->meta->srcTimeMs;
    s->meta->srcProgressTimeMs = s->meta->srcTimeMs;
    s->meta->cutsceneClipIndex = 0;
    frames.push_back(s);
  }
  return frames;
}

const std::vector<std::shared_ptr<zor::MediaSample>>& AvFrames() {
  static const auto frames = DecodeVideo(Fixtures().av, 12);
  return frames;
}

std::shared_ptr<InputUnit> MakeInputUnit(const std::shared_ptr<zor::MediaSample>& sample) {
  return std::make_shared<InputUnit>(std::vector<std::shared_ptr<zor::MediaSample>>{Reshare(sample)}, nullptr);
}

std::shared_ptr<OutputUnit> MakeOutputUnit(const std::shared_ptr<zor::MediaSample>& sample) {
  return std::make_shared<OutputUnit>(Reshare(sample), false);
}

// The AVFrame itself stays shared: writing its pixels would show in every sample made from it. The
// frame insert tests rely on this pointer to tell a reused picture from a new one.
std::shared_ptr<zor::MediaSample> Reshare(const std::shared_ptr<zor::MediaSample>& sample) {
  auto copy = std::make_shared<zor::MediaSample>(sample->frame);
  copy->meta = std::make_shared<zor::MediaSampleMeta>(*sample->meta);
  return copy;
}

// Walks the size of a, so b must be at least as large.
double LumaPsnr(const AVFrame& a, const AVFrame& b) {
  double sum = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const double d = double(a.data[0][y * a.linesize[0] + x]) - b.data[0][y * b.linesize[0] + x];
      sum += d * d;
    }
  const double mse = sum / (double(a.width) * a.height);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Has no bounds check: x0 + small.width and y0 + small.height must stay within big.
bool LumaEqualsCrop(const AVFrame& big, int x0, int y0, const AVFrame& small) {
  for (int y = 0; y < small.height; ++y)
    for (int x = 0; x < small.width; ++x)
      if (big.data[0][(y + y0) * big.linesize[0] + x + x0] != small.data[0][y * small.linesize[0] + x]) return false;
  return true;
}

std::shared_ptr<DefaultFrameMapper> Mapper(int colorType, const std::string& name) {
  auto mapper = std::make_shared<DefaultFrameMapper>(name);
  mapper->SetCVMatColorType(colorType);
  return mapper;
}

}  // namespace test
}  // namespace wrex
