/*
 * Makes the media files the audio tests read, by running ffmpeg on a list of recipes, and offers
 * helpers to build constant-level blocks and measure what comes back. Fixtures starts the build on
 * its first call and returns the same paths from then on. Tests usually join the output blocks
 * with Channel and judge a stretch of them with Rms.
 */
#include "audio_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "av_toolbox/frame_util.h"
#include "fixture.h"
#include "sample_time.h"

namespace wrex {
namespace test {

namespace {

// args leaves out the output path; Build appends it from the shared directory and name.
struct Recipe {
  std::string name;
  std::vector<std::string> args;
};

std::vector<Recipe> Recipes() {
  return {
      {"music.m4a", {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=1.5", "-ac", "2", "-c:a",
                     "aac", "-b:a", "96k"}},
      {"quad.m4a",
       {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=2.5", "-f", "lavfi", "-i",
        "sine=frequency=500:sample_rate=48000:duration=2.5", "-f", "lavfi", "-i",
        "sine=frequency=700:sample_rate=48000:duration=2.5", "-f", "lavfi", "-i",
        "sine=frequency=900:sample_rate=48000:duration=2.5", "-filter_complex",
        "[0][1][2][3]amerge=inputs=4,aformat=channel_layouts=4.0[a]", "-map", "[a]", "-c:a", "aac", "-b:a", "192k"}},
      {"mono8k.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=2", "-c:a", "aac", "-b:a",
                      "32k"}},
      {"hires.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=96000:duration=4", "-ac", "2", "-c:a",
                     "aac", "-b:a", "128k"}},
      {"video_only.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-t", "0.5", "-pix_fmt", "yuv420p",
                          "-c:v", "libx264"}},
  };
}

AudioFixtures Build() {
  const std::vector<Recipe> recipes = Recipes();
  // The key spells out each name and argument, so an edited recipe yields a different key.
  std::string key;
  for (const auto& r : recipes) {
    key += "|" + r.name;
    for (const auto& a : r.args) key += " " + a;
  }
  const std::string root = fftest::SharedFixtureDir("export-audio-fixtures", key, [&](const std::string& dir) {
    for (const auto& r : recipes) {
      std::vector<std::string> args = r.args;
      args.push_back(dir + "/" + r.name);
      if (!fftest::RunFfmpegTool(args)) return false;
    }
    return true;
  });
  // Only records the failure: the paths are returned all the same, so the tests go on to use them.
  EXPECT_FALSE(root.empty()) << "making the audio files failed";
  // Filled by position, not in recipe order: video_only is third here and last in Recipes. The
  // names must match those in Recipes.
  return {root + "/music.m4a", root + "/quad.m4a", root + "/video_only.mp4", root + "/mono8k.m4a",
          root + "/hires.m4a"};
}

}  // namespace

const AudioFixtures& Fixtures() {
  static const AudioFixtures fixtures = Build();
  return fixtures;
}

std::shared_ptr<zor::MediaSample> ExportBlock(double mediaMs, float value) {
  auto frame = zor::NewAudioFrame(AV_CH_LAYOUT_STEREO, 48000, 1024, AV_SAMPLE_FMT_FLTP);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 1024; ++i) reinterpret_cast<float*>(frame->extended_data[c])[i] = value;
  auto block = std::make_shared<zor::MediaSample>(frame);
  SetMediaTime(block, mediaMs);
  // Needs the media time set just before, as the pts is derived from it: 1500 ms becomes 1500000.
  SetPtsFromMediaTime(block, AVRational{1, 1000000});
  return block;
}

std::vector<float> Channel(const std::vector<std::shared_ptr<zor::MediaSample>>& blocks, int c) {
  std::vector<float> out;
  for (const auto& b : blocks) {
    // Expects planar float, one plane per channel, and a c below the channel count.
    const auto* p = reinterpret_cast<const float*>(b->frame->extended_data[c]);
    out.insert(out.end(), p, p + b->frame->nb_samples);
  }
  return out;
}

double Rms(const std::vector<float>& v, size_t begin, size_t end) {
  // The end is cut to the samples there are. An empty range gives 0, the same value as silence.
  end = std::min(end, v.size());
  double sum = 0;
  for (size_t i = begin; i < end; ++i) sum += double(v[i]) * v[i];
  return end > begin ? std::sqrt(sum / double(end - begin)) : 0;
}

}  // namespace test
}  // namespace wrex
