// Recordings of sound alone (a voice recorder, a phone's memo): behind damage in the media data
// the scan goes on at the next frame, and every intact frame comes back byte for byte and in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"
#include "repair_log.h"

namespace mp4repair_test {
namespace {

using fftest::ReadAll;
using fftest::TempDir;
using fftest::WriteAll;

std::string Sound(const std::string& rate, const std::string& seconds) {
  return "-f lavfi -i sine=frequency=%V40:sample_rate=" + rate + ":duration=" + seconds +
         " -f lavfi -i anoisesrc=r=" + rate + ":d=" + seconds + ":c=pink:a=0.05:seed=%V";
}
const std::string kMix = "-filter_complex [0][1]amix=inputs=2:duration=shortest ";

// The reference is variant 1, the damaged recording variant 2: other sound, the same settings.
const Recording kRows[] = {
    {"sound_only_aac_stereo_48k", "m4a", kMix + "-c:a aac -b:a 128k -ac 2", Sound("48000", "6")},
    {"sound_only_aac_mono_8k", "mp4", kMix + "-c:a aac -b:a 24k -ac 1", Sound("8000", "6")},
    {"sound_only_aac_stereo_96k", "mov", kMix + "-c:a aac -b:a 256k -ac 2", Sound("96000", "4")},
    // MPEG audio under "mp4a": its frames' headers state their lengths.
    {"sound_only_mp3_44k", "mp4", kMix + "-c:a libmp3lame -b:a 128k -ac 2", Sound("44100", "6")},
    // ALAC: a frame tells its length only to the decoder.
    {"sound_only_alac_44k", "m4a", kMix + "-c:a alac -ac 2", Sound("44100", "6")},
    {"sound_only_alac_mono_32k", "mov", kMix + "-c:a alac -ac 1", Sound("32000", "6")},
    // A pure tone in mono: each frame opens with five zero bytes (were all lost behind damage).
    {"sound_only_alac_mono_sine_44k", "m4a", "-c:a alac -ac 1", "-f lavfi -i sine=frequency=%V40:duration=4"},
};

enum class Fill { kZeros, kRandom, kHole };

struct Frame {
  std::vector<uint8_t> bytes;
  int64_t pos = 0;
};

std::vector<Frame> Frames(const std::string& path) {
  const std::vector<uint8_t> data = ReadAll(path);
  std::vector<Frame> frames;
  for (const PacketAt& p : ProbedPackets(path))
    frames.push_back({std::vector<uint8_t>(data.begin() + p.pos, data.begin() + p.pos + p.size), p.pos});
  return frames;
}

// Damage over [from, to) of the media data of a recording whose index was never written: zeros
// or random bytes in place, or the bytes taken out (a lost cluster).
std::string Damage(const std::string& original, const TempDir& dir, Fill fill, double from, double to,
                   int64_t* start, int64_t* end) {
  std::vector<uint8_t> data = ReadAll(original);
  const fftest::Box mdat = TopBox(data, "mdat");
  data.resize(TopBox(data, "moov").offset);
  const int64_t body = static_cast<int64_t>(data.size() - mdat.offset - 8);
  *start = static_cast<int64_t>(mdat.offset + 8) + static_cast<int64_t>(from * body);
  *end = static_cast<int64_t>(mdat.offset + 8) + static_cast<int64_t>(to * body);
  uint32_t x = 777;
  if (fill == Fill::kHole)
    data.erase(data.begin() + *start, data.begin() + *end);
  else
    for (int64_t i = *start; i < *end; i++)
      data[i] = fill == Fill::kZeros ? 0 : uint8_t((x = x * 1103515245u + 12345u) >> 23);
  const std::string path = dir.Path("damaged.mp4");
  WriteAll(path, data);
  return path;
}

TEST(Mp4SoundOnlyTest, EveryIntactFrameBehindTheDamageComesBack) {
  for (const Recording& recording : kRows)
    for (Fill fill : {Fill::kZeros, Fill::kRandom, Fill::kHole})
      for (double from : {0.3, 0.6}) {
        SCOPED_TRACE(recording.name + " fill " + std::to_string(static_cast<int>(fill)) + " at " +
                     std::to_string(from));
        const std::string original = CameraFile(recording, 2);
        TempDir dir;
        int64_t start = 0, end = 0;
        const std::string damaged = Damage(original, dir, fill, from, from + 0.05, &start, &end);
        const std::vector<uint8_t> before = ReadAll(damaged);
        const std::string output = dir.Path("out." + recording.extension);
        RepairOutcome o = RepairCapturingLog(damaged, CameraFile(recording, 1), output);
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(ReadAll(damaged), before) << "the damaged input changed";

        // The frames wholly before and wholly behind the damage, in order; random bytes behind the
        // intact head of the frame they cut may pass for its end: that one frame may be there too.
        const std::vector<Frame> all = Frames(original);
        std::vector<std::vector<uint8_t>> want;
        size_t behind = 0;
        for (const Frame& f : all) {
          if (f.pos + static_cast<int64_t>(f.bytes.size()) <= start) behind = want.size() + 1;
          if (f.pos + static_cast<int64_t>(f.bytes.size()) <= start || f.pos >= end) want.push_back(f.bytes);
        }
        std::vector<std::vector<uint8_t>> got;
        for (const Frame& f : Frames(output)) got.push_back(f.bytes);
        if (fill == Fill::kRandom && got.size() == want.size() + 1 && behind < got.size() &&
            std::none_of(all.begin(), all.end(), [&](const Frame& f) { return f.bytes == got[behind]; }))
          got.erase(got.begin() + static_cast<std::ptrdiff_t>(behind));
        EXPECT_EQ(got.size(), want.size()) << "of " << all.size() << " frames";
        EXPECT_TRUE(got == want) << "frames other than the original's, or out of order";
        std::string errors;
        if (fill != Fill::kRandom) EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
      }
}

// Zeros that begin right behind an MPEG audio frame: a frame followed by no frame may have lost its
// end to a hole, and the whole frame in front of the zeros was dropped. Its last byte is not zero,
// so the zeros begin behind it: it comes back with every frame before and behind the zeros.
TEST(Mp4SoundOnlyTest, AnMpegAudioFrameRightInFrontOfZerosComesBack) {
  const Recording& mp3 = kRows[3];
  const std::string original = CameraFile(mp3, 2);
  const std::vector<Frame> all = Frames(original);
  ASSERT_GT(all.size(), 10u);
  const Frame& last = all[all.size() * 2 / 5];
  ASSERT_NE(last.bytes.back(), 0);
  const int64_t start = last.pos + static_cast<int64_t>(last.bytes.size()), end = start + 5000;
  std::vector<uint8_t> data = ReadAll(original);
  data.resize(TopBox(data, "moov").offset);
  std::fill(data.begin() + start, data.begin() + end, 0);
  TempDir dir;
  const std::string damaged = dir.Path("damaged.mp4"), output = dir.Path("out.mp4");
  ASSERT_TRUE(WriteAll(damaged, data));
  ASSERT_EQ(RepairCapturingLog(damaged, CameraFile(mp3, 1), output).result, 0);
  std::vector<std::vector<uint8_t>> want, got;
  for (const Frame& f : all)
    if (f.pos + static_cast<int64_t>(f.bytes.size()) <= start || f.pos >= end) want.push_back(f.bytes);
  for (const Frame& f : Frames(output)) got.push_back(f.bytes);
  EXPECT_EQ(got.size(), want.size()) << "of " << all.size() << " frames";
  EXPECT_TRUE(got == want) << "frames other than the original's, or out of order";
}

// Two microphones, each a track of mono AAC: behind damage nothing tells whose frames lie there,
// so none of them goes into the other's track.
TEST(Mp4SoundOnlyTest, FramesOfTwoTracksAlikeStayInTheirOwn) {
  const Recording twoMicrophones{
      "sound_only_two_aac_mono", "m4a",
      "-map 0:a -map 1:a -c:a aac -b:a 96k -ac 1",
      "-f lavfi -i sine=frequency=%V40:sample_rate=48000:duration=6 "
      "-f lavfi -i anoisesrc=r=48000:d=6:c=pink:a=0.1:seed=%V"};
  const std::string original = CameraFile(twoMicrophones, 2);
  TempDir dir;
  int64_t start = 0, end = 0;
  const std::string damaged = Damage(original, dir, Fill::kZeros, 0.3, 0.35, &start, &end);
  const std::string output = dir.Path("out.m4a");
  ASSERT_EQ(RepairCapturingLog(damaged, CameraFile(twoMicrophones, 1), output).result, 0);
  const std::vector<PacketAt> was = ProbedPackets(original), is = ProbedPackets(output);
  const std::vector<Frame> wasFrames = Frames(original), isFrames = Frames(output);
  for (int stream : {0, 1}) {
    size_t before = 0, kept = 0;
    for (size_t i = 0; i < was.size(); i++)
      if (was[i].stream == stream && was[i].pos + was[i].size <= start) before++;
    for (size_t i = 0; i < is.size(); i++) {
      if (is[i].stream != stream) continue;
      kept++;
      bool own = false;
      for (size_t j = 0; j < was.size() && !own; j++)
        own = was[j].stream == stream && wasFrames[j].bytes == isFrames[i].bytes;
      EXPECT_TRUE(own) << "stream " << stream << " frame " << kept << " is none of its own";
    }
    EXPECT_GE(kept, before) << "stream " << stream;
  }
}

// Two tracks of AAC at other rates, their index lost: each reads the other's frames to other
// lengths, by its own rate's tables. Every frame comes back in its own track, in order and at its
// time; the later track took the frames the other's turn held (48 and 22.05 kHz: 22 of 283 and
// 13 of 131 frames kept, 4 of the first's in the second).
TEST(Mp4SoundOnlyTest, FramesOfTwoTracksOfOtherRatesStayInTheirOwn) {
  const std::string inputs =
      "-f lavfi -i sine=frequency=%V40:sample_rate=48000:duration=6 "
      "-f lavfi -i anoisesrc=r=44100:d=6:c=pink:a=0.1:seed=%V";
  for (const Recording& recording :
       {Recording{"sound_only_two_aac_48k_22k", "mp4", "-map 0:a -map 1:a -c:a aac -b:a 96k -ac 1 -ar:a:1 22050",
                  inputs},
        Recording{"sound_only_two_aac_32k_48k", "m4a", "-map 0:a -map 1:a -c:a aac -ar:a:0 32000 -ar:a:1 48000",
                  inputs}}) {
    SCOPED_TRACE(recording.name);
    const std::string original = CameraFile(recording, 2);
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    TempDir dir;
    const std::string damaged = dir.Path("damaged." + recording.extension);
    WriteAll(damaged, data);
    const std::string output = dir.Path("out." + recording.extension);
    ASSERT_EQ(RepairCapturingLog(damaged, CameraFile(recording, 1), output).result, 0);
    EXPECT_EQ(FrameMd5(output, false, true), FrameMd5(original, false, true));
  }
}

// Of the frames of `stream` in a repaired file (`is`, `isFrames`): how many are the original's
// frames that lay wholly outside the damage [start, end), in their order, and how many are not.
struct KeptFrames {
  size_t intact = 0, kept = 0, other = 0;
};
KeptFrames KeptInOrder(const std::vector<PacketAt>& was, const std::vector<Frame>& wasFrames,
                       const std::vector<PacketAt>& is, const std::vector<Frame>& isFrames, int stream,
                       int64_t start, int64_t end) {
  std::vector<std::vector<uint8_t>> want;
  for (size_t i = 0; i < was.size(); i++)
    if (was[i].stream == stream && (was[i].pos + was[i].size <= start || was[i].pos >= end))
      want.push_back(wasFrames[i].bytes);
  KeptFrames result;
  result.intact = want.size();
  size_t k = 0;
  for (size_t i = 0; i < is.size(); i++) {
    if (is[i].stream != stream) continue;
    const auto at = std::find(want.begin() + static_cast<std::ptrdiff_t>(k), want.end(), isFrames[i].bytes);
    if (at == want.end()) {
      result.other++;
    } else {
      k = static_cast<size_t>(at - want.begin()) + 1;
      result.kept++;
    }
  }
  return result;
}

// Two tracks of sound alone that read each other's frames apart (AAC of other channel counts and
// rates, or AAC beside PCM): behind damage the scan goes on at a frame only one of them reads, and
// every intact frame comes back in its own track and in order (they stopped at the damage: 77 of
// 260 and 29 of 95 frames kept; beside PCM 85 of 283 frames and 77 of 259 chunks, and the last
// chunk of PCM took in the last frame). A chunk of PCM that the damage cut keeps the bytes it holds.
TEST(Mp4SoundOnlyTest, FramesOfTwoTracksThatReadApartGoOnBehindTheDamage) {
  const std::string inputs =
      "-f lavfi -i sine=frequency=%V40:sample_rate=48000:duration=6 "
      "-f lavfi -i anoisesrc=r=44100:d=6:c=pink:a=0.1:seed=%V";
  const Recording rows[] = {
      {"sound_only_aac_stereo_44k_mono_16k", "mov",
       "-map 0:a -map 1:a -c:a:0 aac -ar:a:0 44100 -ac:a:0 2 -c:a:1 aac -ar:a:1 16000 -b:a:1 32k", inputs},
      {"sound_only_aac_pcm", "mov", "-map 0:a -map 1:a -c:a:0 aac -c:a:1 pcm_s16le", inputs, false, true},
      {"sound_only_two_aac_48k_22k", "mp4", "-map 0:a -map 1:a -c:a aac -b:a 96k -ac 1 -ar:a:1 22050", inputs},
  };
  for (const Recording& recording : rows)
    for (Fill fill : {Fill::kZeros, Fill::kHole}) {
      SCOPED_TRACE(recording.name + " fill " + std::to_string(static_cast<int>(fill)));
      const std::string original = CameraFile(recording, 2);
      TempDir dir;
      int64_t start = 0, end = 0;
      const std::string damaged = Damage(original, dir, fill, 0.3, 0.32, &start, &end);
      const std::string output = dir.Path("out." + recording.extension);
      ASSERT_EQ(RepairCapturingLog(damaged, CameraFile(recording, 1), output).result, 0);
      const std::vector<PacketAt> was = ProbedPackets(original), is = ProbedPackets(output);
      const std::vector<Frame> wasFrames = Frames(original), isFrames = Frames(output);
      for (int stream : {0, 1}) {
        // In order, with no other frame between them but the chunk of PCM the damage cut.
        const KeptFrames k = KeptInOrder(was, wasFrames, is, isFrames, stream, start, end);
        EXPECT_EQ(k.kept, k.intact) << "stream " << stream << " of " << k.intact << " intact frames";
        EXPECT_LE(k.other, recording.uncompressedAudio && stream == 1 ? 1u : 0u) << "stream " << stream;
      }
    }
}

// AAC beside 16- or 24-bit PCM, bytes cut out from inside a chunk of PCM (4 KB to 256 KB): the
// chunk the hole cut ends at the AAC frame behind it, and that frame and the chunks behind it come
// back byte for byte, in order (the cut chunk took in the frame and the next chunk: 280 of 281
// frames and 255 of 256 chunks kept).
TEST(Mp4SoundOnlyTest, FrameBehindAHoleInAChunkOfPcmIsKept) {
  const std::string inputs =
      "-f lavfi -i sine=frequency=%V40:sample_rate=48000:duration=6 "
      "-f lavfi -i anoisesrc=r=44100:d=6:c=pink:a=0.1:seed=%V";
  const Recording rows[] = {
      {"sound_only_aac_pcm", "mov", "-map 0:a -map 1:a -c:a:0 aac -c:a:1 pcm_s16le", inputs, false, true},
      {"sound_only_aac_pcm24", "mov", "-map 0:a -map 1:a -c:a:0 aac -c:a:1 pcm_s24le", inputs, false, true},
  };
  struct Hole {
    double chunk;  // share of the chunks of PCM in front of the one it cuts
    int64_t bytes;
  };
  for (const Recording& recording : rows) {
    const std::string original = CameraFile(recording, 2), reference = CameraFile(recording, 1);
    const std::vector<PacketAt> was = ProbedPackets(original);
    const std::vector<Frame> wasFrames = Frames(original);
    std::vector<PacketAt> pcm;
    for (const PacketAt& p : was)
      if (p.stream == 1) pcm.push_back(p);
    ASSERT_GT(pcm.size(), 100u);
    for (const Hole& hole : {Hole{0.2, 4096}, Hole{0.7, 4096}, Hole{0.45, 65536}, Hole{0.2, 262144}}) {
      SCOPED_TRACE(recording.name + ", " + std::to_string(hole.bytes) + " bytes at " + std::to_string(hole.chunk));
      const PacketAt& cut = pcm[static_cast<size_t>(hole.chunk * static_cast<double>(pcm.size()))];
      const int64_t start = cut.pos + cut.size / 4, end = start + hole.bytes;
      std::vector<uint8_t> data = ReadAll(original);
      data.resize(TopBox(data, "moov").offset);
      ASSERT_LT(end, static_cast<int64_t>(data.size()));
      data.erase(data.begin() + start, data.begin() + end);
      TempDir dir;
      ASSERT_TRUE(WriteAll(dir.Path("damaged.mov"), data));
      ASSERT_EQ(RepairCapturingLog(dir.Path("damaged.mov"), reference, dir.Path("out.mov")).result, 0);
      const std::vector<PacketAt> is = ProbedPackets(dir.Path("out.mov"));
      const std::vector<Frame> isFrames = Frames(dir.Path("out.mov"));
      for (int stream : {0, 1}) {
        // In order; of PCM the chunk the hole cut comes back too, in one or two pieces.
        const KeptFrames k = KeptInOrder(was, wasFrames, is, isFrames, stream, start, end);
        EXPECT_EQ(k.kept, k.intact) << "stream " << stream << " of " << k.intact << " intact frames";
        EXPECT_LE(k.other, stream == 1 ? 2u : 0u) << "stream " << stream;
      }
    }
  }
}

}  // namespace
}  // namespace mp4repair_test
