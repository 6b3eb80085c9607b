// Recordings of a still or slowly moving scene (a tripod, a lens cap): most pictures are a few
// bytes of skipped macroblocks beside uncompressed sound. A short reference of the same camera
// and mode repairs them as well as a long one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fixtures.h"
#include "repair_log.h"

namespace mp4repair_test {
namespace {

using fftest::ReadAll;
using fftest::TempDir;
using fftest::WriteAll;

// Variant v lasts v seconds: bars scrolling a pixel every 20 pictures, and quiet noise.
Recording ScrollingStill(const std::string& name, const std::string& rate, const std::string& x264) {
  return Recording{name, "mov", x264 + " -pix_fmt yuv420p -c:a pcm_s16le -ac 2",
                   "-f lavfi -i smptehdbars=s=256x128:r=" + rate + ":d=%V,scroll=h=0.0002"
                   " -f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.02",
                   false, true};
}

// Pictures of 10 to 20 bytes whose first eight bytes the reference holds once scored below a
// chunk of sound, which then failed as damage: with a 2-second reference a 6-second take was
// refused ("it skips 3 runs of 15 bytes as damage").
TEST(TinyPicturesTest, ShortReferenceKeepsEveryPicture) {
  const Recording rows[] = {
      ScrollingStill("tiny_h264_pcm_50", "50", "-c:v libx264 -preset medium"),
      ScrollingStill("tiny_h264_pcm_60_long_gop", "60", "-c:v libx264 -preset fast -g 600"),
  };
  for (const Recording& row : rows) {
    const std::string source = CameraFile(row, 6);
    std::vector<uint8_t> data = ReadAll(source);
    TempDir dir;
    const std::string damaged = dir.Path("damaged.mov");
    data.resize(TopBox(data, "moov").offset);
    ASSERT_TRUE(WriteAll(damaged, data));
    // Sound packets behind the last picture: the data's end may leave them out.
    const std::vector<PacketAt> packets = ProbedPackets(source);
    int64_t lastPicture = 0;
    for (const PacketAt& p : packets)
      if (p.stream == 0) lastPicture = std::max(lastPicture, p.pos);
    const size_t tail = std::count_if(packets.begin(), packets.end(),
                                      [&](const PacketAt& p) { return p.stream == 1 && p.pos > lastPicture; });
    const StreamHashes want = FrameMd5(source, false);
    ASSERT_EQ(want.size(), 2u);
    for (int seconds : {1, 2, 3}) {
      SCOPED_TRACE(row.name + ", " + std::to_string(seconds) + " s reference");
      const std::string output = dir.Path("out" + std::to_string(seconds) + ".mov");
      const RepairOutcome o = RepairCapturingLog(damaged, CameraFile(row, seconds), output);
      ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
      const StreamHashes got = FrameMd5(output, false);
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[0], want[0]);
      ASSERT_LE(got[1].size(), want[1].size());
      EXPECT_GE(got[1].size() + tail, want[1].size());
      EXPECT_TRUE(std::equal(got[1].begin(), got[1].end(), want[1].begin()));
    }
  }
}

}  // namespace
}  // namespace mp4repair_test
