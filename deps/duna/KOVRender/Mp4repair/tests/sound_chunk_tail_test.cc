// Uncompressed sound whose last chunks lie behind the last picture (a chunk, then the muxer's
// short last one): with the index lost, every sound byte comes back beside every picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "repair_log.h"

namespace mp4repair_test {
namespace {

using fftest::ReadAll;
using fftest::TempDir;
using fftest::WriteAll;

// H.264 at `rate` pictures a second beside noise as PCM, muxed by ffmpeg's MOV muxer, 6 s long.
Recording PcmTake(const std::string& name, int rate, const std::string& format, int channels, int soundRate) {
  return Recording{"pcm_tail_" + name, "mov",
                   "-t 6 -c:v libx264 -g 30 -pix_fmt yuv420p -c:a pcm_" + format + " -ac " + std::to_string(channels),
                   "-f lavfi -i testsrc=size=320x240:rate=" + std::to_string(rate) +
                       " -f lavfi -i anoisesrc=r=" + std::to_string(soundRate) + ":seed=%V:a=0.1",
                   false, true};
}

struct Totals {
  int pictures = 0;
  int64_t soundBytes = 0;
};
Totals Count(const std::string& path) {
  Totals t;
  for (const PacketAt& p : ProbedPackets(path)) {
    if (p.stream == 0) t.pictures++;
    if (p.stream == 1) t.soundBytes += p.size;
  }
  return t;
}

TEST(Mp4RepairSoundChunkTailTest, LastChunksBehindTheLastPictureAreKept) {
  const Recording kTakes[] = {
      PcmTake("h264_60_s16_stereo_48k", 60, "s16le", 2, 48000),
      PcmTake("h264_60_s24_stereo_48k", 60, "s24le", 2, 48000),
      PcmTake("h264_60_s16_mono_48k", 60, "s16le", 1, 48000),
      PcmTake("h264_30_s16_stereo_48k", 30, "s16le", 2, 48000),
  };
  for (const Recording& take : kTakes) {
    const std::string original = CameraFile(take, 2);
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    const Totals want = Count(original);
    // The whole recording as its own reference, and another of the same mode.
    for (const std::string& reference : {original, CameraFile(take, 1)}) {
      SCOPED_TRACE(take.name + (reference == original ? ", itself as reference" : ", another reference"));
      TempDir dir;
      ASSERT_TRUE(WriteAll(dir.Path("damaged.mov"), data));
      const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mov"), reference, dir.Path("out.mov"));
      ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
      const Totals got = Count(dir.Path("out.mov"));
      EXPECT_EQ(got.pictures, want.pictures);
      EXPECT_EQ(got.soundBytes, want.soundBytes) << "sound bytes";
    }
  }
}

}  // namespace
}  // namespace mp4repair_test
