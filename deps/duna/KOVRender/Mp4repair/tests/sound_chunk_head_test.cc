// Uncompressed sound in chunks of many packets (GStreamer's muxer) whose chunk lost its head to
// damage that began in the picture in front of it (zeros, or the bytes cut out): the intact
// packets behind the damage come back byte for byte, and the sound behind them shows beside its
// pictures. So do the intact frames of a chunk of one or two packets (ffmpeg's muxer) that a hole
// ends in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "repair_log.h"

namespace mp4repair_test {
namespace {

using fftest::ReadAll;
using fftest::TempDir;
using fftest::WriteAll;

// Pictures at 30 a second beside pink noise in packets of 1024 frames, muxed by qtmux.
// `cut`: bytes cut out too, where the picture in front reads up to the cut (ProRes). Behind a
// picture of units, whose claim runs on into the chunk's tail, the chunk cut by the hole keeps
// every frame of its tail, read in other packets than the original's.
struct Take {
  Recording recording;
  int rate;
  bool cut;
};
Take MakeTake(const std::string& name, const std::string& encoder, const std::string& sound, int rate,
              bool cut = false) {
  return {Recording{"gst_chunk_head_" + name, "mov",
                   "videotestsrc num-buffers=90 pattern=ball background-color=0xff20%V0%V0 ! "
                   "video/x-raw,width=160,height=120,framerate=30/1 ! " + encoder +
                       " ! qtmux name=m ! filesink location=%O audiotestsrc num-buffers=" +
                       std::to_string(3 * rate / 1024 + 2) +
                       " wave=pink-noise volume=0.%V samplesperbuffer=1024 ! audio/x-raw," + sound +
                       ",rate=" + std::to_string(rate) + " ! m.",
                   "", true, true},
          rate, cut};
}

const Take kTakes[] = {
    MakeTake("h264_s16_stereo_48k", "x264enc key-int-max=30 ! h264parse", "format=S16LE,channels=2", 48000),
    MakeTake("h264_s24_mono_44k", "x264enc key-int-max=30 ! h264parse", "format=S24LE,channels=1", 44100),
    MakeTake("hevc_s16_mono_48k", "x265enc key-int-max=30 ! h265parse ! video/x-h265,stream-format=hvc1",
             "format=S16LE,channels=1", 48000),
    MakeTake("prores_s24_stereo_48k", "avenc_prores_ks", "format=S24LE,channels=2", 48000, true),
};

// How much earlier the original's packets of its last second show in the repaired file, by the
// median of their shifts; NAN without such packets.
double LastSecondShift(const std::map<std::string, double>& want, const std::map<std::string, double>& got) {
  double last = 0;
  for (const auto& [hash, t] : want) last = std::max(last, t);
  std::vector<double> shifts;
  for (const auto& [hash, t] : got)
    if (auto it = want.find(hash); it != want.end() && it->second > last - 1) shifts.push_back(it->second - t);
  if (shifts.empty()) return NAN;
  std::nth_element(shifts.begin(), shifts.begin() + static_cast<std::ptrdiff_t>(shifts.size() / 2), shifts.end());
  return shifts[shifts.size() / 2];
}

TEST(Mp4RepairSoundChunkHeadTest, IntactPacketsBehindDamageOverTheChunkHeadAreKept) {
  // Zeros, or bytes cut out, from 300 bytes into the picture in front of the chunk to this far
  // into the chunk.
  struct Damage {
    bool cut;
    int64_t into;
  };
  const Damage kDamages[] = {{false, 1000}, {false, 9000}, {true, 1000}, {true, 9000}};
  constexpr double kFrame = 1.0 / 30;
  for (const auto& [take, rate, cuts] : kTakes) {
    const std::string original = CameraFile(take, 2), reference = CameraFile(take, 1);
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    const std::vector<PacketAt> packets = ProbedPackets(original);
    const StreamHashes want = FrameMd5(original, false);
    ASSERT_EQ(want.size(), 2u) << take.name;
    // The sound's packets in their order, and the chunk (a run of them in the media data) in the middle.
    std::vector<PacketAt> sound;
    for (const PacketAt& p : packets)
      if (p.stream == 1) sound.push_back(p);
    ASSERT_EQ(sound.size(), want[1].size());
    std::vector<size_t> chunkStarts;
    for (size_t i = 0; i < sound.size(); i++)
      if (i == 0 || sound[i - 1].pos + sound[i - 1].size != sound[i].pos) chunkStarts.push_back(i);
    ASSERT_GE(chunkStarts.size(), 4u) << take.name;
    const size_t first = chunkStarts[chunkStarts.size() / 2];
    const auto wantTimes = PresentationTimes(original);
    for (const auto& [cut, into] : kDamages) {
      if (cut && !cuts) continue;
      const int64_t from = sound[first].pos - 300, to = sound[first].pos + into;
      const std::string how = cut ? "cut out" : "zeros";
      SCOPED_TRACE(take.name + ", " + how + " from " + std::to_string(from) + " to " + std::to_string(to));
      std::vector<uint8_t> damaged = data;
      if (cut)
        damaged.erase(damaged.begin() + from, damaged.begin() + to);
      else
        std::fill(damaged.begin() + from, damaged.begin() + to, 0);
      TempDir dir;
      ASSERT_TRUE(WriteAll(dir.Path("damaged.mov"), damaged));
      const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mov"), reference, dir.Path("out.mov"));
      ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
      const StreamHashes got = FrameMd5(dir.Path("out.mov"), false);
      ASSERT_EQ(got.size(), 2u);
      // Every sound packet that lies wholly outside the zeros, in order.
      size_t intact = 0, kept = 0;
      auto at = got[1].begin();
      for (size_t i = 0; i < sound.size(); i++) {
        if (sound[i].pos < to && sound[i].pos + sound[i].size > from) continue;
        intact++;
        const auto found = std::find(at, got[1].end(), want[1][i]);
        if (found == got[1].end()) continue;
        kept++;
        at = found + 1;
      }
      EXPECT_EQ(kept, intact) << "sound packets outside the damage";
      // The sound behind the damage loses the time of its frames lost, the pictures theirs.
      const auto gotTimes = PresentationTimes(dir.Path("out.mov"));
      const double pictures = LastSecondShift(wantTimes[0], gotTimes[0]);
      const double sounds = LastSecondShift(wantTimes[1], gotTimes[1]);
      // (The damage takes a picture or two, and the packets of sound they reach into.)
      const double lost = double(into / sound[first].size + 1) * 1024.0 / rate;
      EXPECT_LE(std::abs(pictures - sounds), 2 * kFrame + lost)
          << "pictures " << pictures << " s earlier, sound " << sounds << " s";
      printf("%-40s %-7s %5lld bytes into the chunk: sound packets kept %zu of %zu; last second %.4f s earlier, "
             "sound %.4f s\n",
             take.name.c_str(), how.c_str(), static_cast<long long>(into), kept, intact, pictures, sounds);
    }
  }
}

// Pictures at 30 a second beside noise in chunks of one and of two packets of 1024 frames, muxed
// by ffmpeg's MOV muxer; `raw` is the sound's raw format for ffmpeg.
struct PacketsTake {
  Recording recording;
  std::string raw;
};
PacketsTake FfmpegTake(const std::string& codec, int channels) {
  const std::string name = codec + "_" + std::to_string(channels);
  return {Recording{"ffmpeg_chunk_head_" + name, "mov",
                    "-t 1.5 -c:v libx264 -g 30 -pix_fmt yuv420p -c:a pcm_" + codec + " -ac " + std::to_string(channels),
                    "-f lavfi -i testsrc=size=320x240:rate=30 -f lavfi -i anoisesrc=r=48000:seed=%V:a=0.1", false,
                    true},
          codec};
}

TEST(Mp4RepairSoundChunkHeadTest, FramesBehindAHoleThatEndsInsideAChunkOfPacketsAreKept) {
  const PacketsTake kTakes[] = {FfmpegTake("s24le", 2), FfmpegTake("s16le", 1), FfmpegTake("s32le", 2),
                                FfmpegTake("u8", 2),    FfmpegTake("mulaw", 1), FfmpegTake("alaw", 2)};
  // From the middle of the picture in front of the chunk to this share of the chunk (0: its start,
  // 1: its end), zeros or erased flash.
  struct Hole {
    double end;
    uint8_t fill;
  };
  const Hole kHoles[] = {{0.1, 0}, {0.6, 0}, {1, 0}, {0, 0xFF}};
  for (const auto& [take, raw] : kTakes) {
    const std::string original = CameraFile(take, 2), reference = CameraFile(take, 1);
    const std::vector<uint8_t> bytes = ReadAll(original);
    std::vector<uint8_t> data(bytes.begin(), bytes.begin() + TopBox(bytes, "moov").offset);
    // The sound's chunks (runs of its packets in the media data) and the picture in front of each.
    struct Chunk {
      int64_t begin, end, picture, pictureSize;
    };
    std::vector<Chunk> chunks;
    int64_t picture = -1, pictureSize = 0, frame = 0;
    for (const PacketAt& p : ProbedPackets(original)) {
      if (p.stream == 0) {
        picture = p.pos;
        pictureSize = p.size;
      } else if (!chunks.empty() && chunks.back().end == p.pos) {
        chunks.back().end += p.size;
      } else {
        chunks.push_back({p.pos, p.pos + p.size, picture, pictureSize});
      }
      if (p.stream == 1 && frame == 0) frame = p.size / 1024;
    }
    ASSERT_GT(chunks.size(), 10u) << take.name;
    ASSERT_GT(frame, 0);
    // A chunk of one packet and one of two, with a picture in front.
    std::vector<Chunk> cut;
    for (int64_t packets : {1, 2})
      for (size_t i = chunks.size() / 2; i < chunks.size(); i++)
        if (chunks[i].end - chunks[i].begin == packets * 1024 * frame && chunks[i].picture >= 0 &&
            chunks[i].picture + chunks[i].pictureSize == chunks[i].begin) {
          cut.push_back(chunks[i]);
          break;
        }
    ASSERT_EQ(cut.size(), 2u) << take.name;
    for (const Chunk& chunk : cut)
      for (const auto& [share, fill] : kHoles) {
        const int64_t from = chunk.picture + chunk.pictureSize / 2;
        const int64_t size = chunk.end - chunk.begin;
        const int64_t to = chunk.begin + static_cast<int64_t>(share * static_cast<double>(size / frame)) * frame;
        SCOPED_TRACE(take.name + ", " + std::to_string(size / frame) + " frames, holed from " + std::to_string(from) +
                     " to " + std::to_string(to) + " with " + std::to_string(fill));
        std::vector<uint8_t> damaged = data;
        std::fill(damaged.begin() + from, damaged.begin() + to, fill);
        // Every chunk's bytes outside the hole, those of the chunk it ends in from its first whole
        // frame behind the fill.
        int64_t filled = to;
        while (filled < chunk.end && damaged[filled] == fill) filled++;
        std::vector<uint8_t> want;
        for (const Chunk& c : chunks) {
          int64_t begin = c.begin;
          if (c.begin == chunk.begin) begin = c.end - (c.end - filled) / frame * frame;
          want.insert(want.end(), bytes.begin() + begin, bytes.begin() + c.end);
        }
        TempDir dir;
        ASSERT_TRUE(WriteAll(dir.Path("damaged.mov"), damaged));
        const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mov"), reference, dir.Path("out.mov"));
        ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
        const std::string sound = dir.Path("sound.raw");
        ASSERT_EQ(mp4repair_test::Run("ffmpeg -v error -i '" + dir.Path("out.mov") + "' -map 0:a -c copy -f " + raw +
                                      " '" + sound + "'"),
                  0);
        const std::vector<uint8_t> got = ReadAll(sound);
        EXPECT_EQ(static_cast<int64_t>(got.size()), static_cast<int64_t>(want.size())) << "sound bytes";
        EXPECT_TRUE(got == want) << "the sound outside the hole, in step with its frames";
      }
  }
}

}  // namespace
}  // namespace mp4repair_test
