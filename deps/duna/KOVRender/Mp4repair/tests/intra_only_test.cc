// Recordings whose pictures are all keyframes (lossless and intra-only encodes), damaged in the
// middle of their media data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "repair_log.h"

namespace mp4repair_test {
namespace {

using fftest::ReadAll;
using fftest::TempDir;
using fftest::WriteAll;

struct Sample {
  int stream;
  int64_t pos, size;
  std::vector<uint8_t> bytes;
};

std::vector<Sample> Samples(const std::string& path) {
  const std::vector<uint8_t> data = ReadAll(path);
  std::vector<Sample> samples;
  for (const PacketAt& p : ProbedPackets(path))
    samples.push_back({p.stream, p.pos, p.size,
                       std::vector<uint8_t>(data.begin() + p.pos, data.begin() + p.pos + p.size)});
  return samples;
}

// The recording without its index, `fill` over `length` bytes at `share` of its media data;
// [*from, *to) takes where they lie.
std::string Damaged(const std::string& original, const TempDir& dir, double share, int64_t length, uint8_t fill,
                    int64_t* from, int64_t* to) {
  std::vector<uint8_t> data = ReadAll(original);
  const fftest::Box mdat = TopBox(data, "mdat");
  data.resize(TopBox(data, "moov").offset);
  const int64_t body = static_cast<int64_t>(data.size() - mdat.offset - 8);
  *from = static_cast<int64_t>(mdat.offset + 8) + static_cast<int64_t>(share * body);
  *to = *from + length;
  std::fill(data.begin() + *from, data.begin() + *to, fill);
  const std::string path = dir.Path("damaged." + original.substr(original.rfind('.') + 1));
  WriteAll(path, data);
  return path;
}

// Lossless H.264 with every picture an IDR picture, beside 16-bit PCM in MOV: the pictures' bytes
// read as slices here and there. Behind zeros every sample that they left whole comes back on its
// own, none taken in by a "picture" read inside another that runs across many.
TEST(Mp4IntraOnlyTest, LosslessIntraPicturesBesidePcmComeBackApartBehindZeros) {
  const Recording lossless{"intra_h264_lossless_444_pcm", "mov",
                           "-c:v libx264 -threads 1 -preset ultrafast -qp 0 -g 1 -pix_fmt yuv444p -c:a pcm_s16le",
                           "-f lavfi -i testsrc2=size=352x288:rate=25:duration=%V "
                           "-f lavfi -i sine=frequency=%V40:sample_rate=48000:duration=%V",
                           false, true};
  const std::string original = CameraFile(lossless, 4);
  TempDir dir;
  int64_t from = 0, to = 0;
  const std::string damaged = Damaged(original, dir, 0.4, 40000, 0, &from, &to);
  const std::string output = dir.Path("out.mov");
  const RepairOutcome o = RepairCapturingLog(damaged, CameraFile(lossless, 3), output);
  ASSERT_EQ(o.result, 0) << o.log;
  std::set<std::vector<uint8_t>> got[2], want[2];
  for (const Sample& s : Samples(output))
    if (s.stream < 2) got[s.stream].insert(s.bytes);
  size_t untouched[2] = {0, 0};
  for (const Sample& s : Samples(original)) {
    if (s.stream >= 2) continue;
    want[s.stream].insert(s.bytes);
    if (s.pos + s.size <= from || s.pos >= to) {
      untouched[s.stream]++;
      EXPECT_TRUE(got[s.stream].count(s.bytes)) << "stream " << s.stream << " lost its sample at " << s.pos;
    }
  }
  ASSERT_GT(untouched[0], 90u);
  for (const std::vector<uint8_t>& picture : got[0])
    EXPECT_TRUE(want[0].count(picture)) << "a picture of " << picture.size() << " bytes is none of the original's";
  EXPECT_GE(got[1].size(), untouched[1]);
}

}  // namespace
}  // namespace mp4repair_test
