// End-to-end repairs of damaged camera recordings, judged by ffmpeg alone.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fixtures.h"
#include "mp4.h"

namespace mp4repair_test {
namespace {

using zor::mp4repair::Mp4;

const Recording kProResPcm{"prores_pcm", "mov",
                           "-c:v prores_ks -profile:v 3 -c:a pcm_s16le -timecode 00:00:00:00",
                           "-f lavfi -i testsrc=size=128x96:rate=30:duration=2:decimals=%V "
                           "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2"};
const Recording kH264Aac{"h264_aac", "mp4",
                         "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a aac -b:a 48k",
                         "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                         "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2"};
const Recording kHevcAac{"hevc_aac", "mp4",
                         "-c:v libx265 -preset ultrafast -x265-params bframes=0:keyint=30:min-keyint=30:log-level=error "
                         "-pix_fmt yuv420p -c:a aac -b:a 48k",
                         "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                         "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2"};
const Recording kH264Pcm{"h264_pcm", "mov", "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a pcm_s16le",
                         "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                         "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2:samples_per_frame=1600 "
                         "-ac 2"};
const Recording kH264Rtp{"h264_rtp", "mp4",
                         "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a aac -b:a 48k "
                         "-movflags rtphint",
                         "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                         "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2"};

enum class Damage { kCutAtMoov, kCutInsideMdat, kMdatSizeZero, kZerosAfterCut, kStaleAfterCut, kWipedMdatStart };

const char* DamageName(Damage d) {
  switch (d) {
    case Damage::kCutAtMoov: return "cut at moov";
    case Damage::kCutInsideMdat: return "cut inside mdat";
    case Damage::kMdatSizeZero: return "mdat size 0";
    case Damage::kZerosAfterCut: return "zeros after cut";
    case Damage::kStaleAfterCut: return "stale data after cut";
    case Damage::kWipedMdatStart: return "mdat start wiped";
  }
  return "";
}

struct Damaged {
  std::string path;
  int64_t cut = 0;  // bytes of the original that remain valid
};

// Damages `original` into `path` the way a camera leaves an unfinished file.
Damaged MakeDamaged(const std::string& original, const std::string& dir, Damage damage) {
  std::vector<uint8_t> data = ReadAll(original);
  Box mdat = FindBox(original, "mdat");
  Box moov = FindBox(original, "moov");
  Damaged out{dir + "/damaged.mp4", moov.start};
  int64_t inside = mdat.start + (mdat.size * 2) / 3;
  switch (damage) {
    case Damage::kCutAtMoov:
      data.resize(moov.start);
      break;
    case Damage::kCutInsideMdat:
      data.resize(inside);
      out.cut = inside;
      break;
    case Damage::kMdatSizeZero:
      data.resize(moov.start);
      for (int i = 0; i < 4; i++) data[mdat.start + i] = 0;
      break;
    case Damage::kZerosAfterCut:
      data.resize(inside);
      data.resize(inside + 300000, 0);
      out.cut = inside;
      break;
    case Damage::kStaleAfterCut: {
      // What an earlier, unrelated file left on the card.
      data.resize(inside);
      uint32_t x = 12345;
      for (int i = 0; i < 100000; i++) {
        x = x * 1103515245u + 12345u;
        data.push_back(uint8_t(x >> 23));
      }
      out.cut = inside;
      break;
    }
    case Damage::kWipedMdatStart:
      data.resize(moov.start);
      for (int64_t i = 0; i < mdat.start + 16; i++) data[i] = 0;
      break;
  }
  WriteAll(out.path, data);
  return out;
}

std::vector<uint8_t> Tail(const std::vector<uint8_t>& data, size_t n) {
  return std::vector<uint8_t>(data.end() - static_cast<std::ptrdiff_t>(std::min(n, data.size())), data.end());
}

// The repaired file holds every packet of the original that lay wholly before the cut,
// byte for byte and in order, decodes cleanly and ends with the reference's trailer.
void ExpectRepaired(const Recording& recording, Damage damage) {
  SCOPED_TRACE(recording.name + std::string(", ") + DamageName(damage));
  std::string reference = CameraFile(recording, 1);
  std::string original = CameraFile(recording, 2);
  std::string dir = TempDir();
  Damaged damaged = MakeDamaged(original, dir, damage);
  std::vector<uint8_t> damagedBefore = ReadAll(damaged.path);
  std::string output = dir + "/repaired." + recording.extension;

  Mp4 mp4;
  ASSERT_EQ(mp4.Repair(damaged.path, reference, output), 0);
  EXPECT_EQ(ReadAll(damaged.path), damagedBefore) << "the damaged input changed";

  for (bool decoded : {false, true}) {
    SCOPED_TRACE(decoded ? "decoded frames" : "packets");
    StreamHashes want = FrameMd5(original, decoded);
    StreamHashes got = FrameMd5(output, decoded);
    ASSERT_EQ(got.size(), want.size());
    std::vector<int> before = PacketsBefore(original, damaged.cut);
    for (size_t s = 0; s < want.size(); s++) {
      // With the start of the media data wiped, the first sample of a stream is lost.
      size_t first = 0;
      if (damage == Damage::kWipedMdatStart && !got[s].empty() && !want[s].empty() && got[s][0] != want[s][0])
        first = 1;
      ASSERT_LE(got[s].size() + first, want[s].size()) << "stream " << s;
      // The sample cut by the end of the data may be missing, or, with stale bytes behind it, damaged.
      size_t compared = got[s].size();
      if (damage == Damage::kStaleAfterCut && compared > 0) compared--;
      for (size_t i = 0; i < compared; i++)
        ASSERT_EQ(got[s][i], want[s][i + first]) << "stream " << s << " item " << i;
      if (!decoded && s < before.size())
        EXPECT_GE(static_cast<int>(got[s].size() + first) + 1, before[s]) << "stream " << s;
    }
  }
  if (damage != Damage::kStaleAfterCut) {
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
  }

  int trailer = TrailerSize(reference);
  ASSERT_GT(trailer, 0);
  EXPECT_EQ(Tail(ReadAll(output), trailer), Tail(ReadAll(reference), trailer));
}

TEST(Mp4RepairTest, ProResWithPcmAndTimecode) {
  // Uncompressed audio claims any bytes, so only damages without foreign data suit it.
  for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat, Damage::kMdatSizeZero, Damage::kZerosAfterCut})
    ExpectRepaired(kProResPcm, d);
}

}  // namespace
}  // namespace mp4repair_test
