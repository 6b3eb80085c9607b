// Uncompressed sound in chunks of many packets (GStreamer's muxer) whose chunk lost its head to
// damage that began in the picture in front of it (zeros, or the bytes cut out): the intact
// packets behind the damage come back byte for byte, and the sound behind them shows beside its
// pictures.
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

}  // namespace
}  // namespace mp4repair_test
