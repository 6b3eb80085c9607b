// H.264 beside uncompressed sound written one sound frame per chunk (a picture between runs of
// single-frame chunks), the movie box lost: the repair keeps every picture and sound frame with a
// reference of the same layout, longer or shorter than the damaged recording.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "frame_chunks.h"
#include "mp4.h"

namespace mp4repair_test {
namespace {

using fftest::ReadAll;
using fftest::TempDir;
using fftest::WriteAll;

uint32_t BE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// A recording of `seconds` (its noise by `seed`) as `path`, its sound one frame a chunk.
bool Record(const TempDir& dir, const std::string& path, int seconds, int seed, const std::string& sound) {
  const std::string recorded = dir.Path("recorded.mov"), d = std::to_string(seconds);
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x180:rate=30:duration=" + d +
      " -f lavfi -i anoisesrc=sample_rate=48000:amplitude=0.1:seed=" + std::to_string(seed) + ":duration=" + d +
      " -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p -c:a " + sound + " '" + recorded + "'";
  return Run(command) == 0 && mp4repair_benchmark::WriteFramePerChunk(recorded, path);
}

// The bytes in front of the movie box (the media data as the camera left it).
bool WithoutMovieBox(const std::string& in, const std::string& out) {
  const std::vector<uint8_t> data = ReadAll(in);
  size_t at = 0;
  while (at + 8 <= data.size() && memcmp(&data[at + 4], "moov", 4) != 0 && BE32(&data[at]) >= 8) at += BE32(&data[at]);
  return at + 8 <= data.size() && WriteAll(out, std::vector<uint8_t>(data.begin(), data.begin() + at));
}

struct Counts {
  int64_t pictures = 0, frames = 0;
};
Counts Count(const std::string& path) {
  Counts c;
  for (const PacketAt& p : ProbedPackets(path)) (p.stream == 0 ? c.pictures : c.frames)++;
  return c;
}

struct Case {
  const char* name;
  const char* sound;  // ffmpeg's encoder, with its channels
  int referenceSeconds;
};

class FrameChunks : public ::testing::TestWithParam<Case> {};

TEST_P(FrameChunks, KeepsEveryPictureAndSoundFrame) {
  const Case& c = GetParam();
  TempDir dir;
  const std::string whole = dir.Path("whole.mov"), reference = dir.Path("reference.mov");
  const std::string damaged = dir.Path("damaged.mov"), output = dir.Path("repaired.mov");
  ASSERT_TRUE(Record(dir, whole, 4, 1, c.sound));
  ASSERT_TRUE(Record(dir, reference, c.referenceSeconds, 2, c.sound));
  ASSERT_TRUE(WithoutMovieBox(whole, damaged));
  zor::mp4repair::Mp4 mp4;
  ASSERT_EQ(mp4.Repair(damaged, reference, output), 0);
  const Counts expected = Count(whole), repaired = Count(output);
  EXPECT_EQ(repaired.pictures, expected.pictures);
  EXPECT_EQ(repaired.frames, expected.frames);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FrameChunks,
                         ::testing::Values(Case{"s16be_stereo_longer_reference", "pcm_s16be -ac 2", 5},
                                           Case{"s16le_stereo_longer_reference", "pcm_s16le -ac 2", 5},
                                           Case{"s16be_stereo_shorter_reference", "pcm_s16be -ac 2", 2}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mp4repair_test
