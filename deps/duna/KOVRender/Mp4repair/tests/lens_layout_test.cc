// Repairs of recordings laid out as a dual-lens camera writes them, judged by ffprobe and the
// original's bytes alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "fixtures.h"
#include "lens_layout.h"
#include "repair_log.h"

namespace mp4repair_test {
namespace {

using fftest::ReadAll;
using fftest::TempDir;
using fftest::WriteAll;

// Two lenses' pictures of `rate` a second and their sound, `seconds` long, as ffmpeg inputs.
std::string LensInputs(int rate, int seconds) {
  const std::string r = std::to_string(rate), d = std::to_string(seconds);
  return "-f lavfi -i testsrc2=size=320x240:rate=" + r + ":duration=" + d + ":alpha=%V "
         "-f lavfi -i testsrc=size=320x240:rate=" + r + ":duration=" + d + ":decimals=%V "
         "-f lavfi -i anoisesrc=r=48000:d=" + d + ":seed=%V";
}

// Two lenses of one codec and parameters, noisy enough that two seconds fill a few megabytes.
const Recording kTwoLenses{"two_lenses", "mp4",
                           "-map 0:v -map 1:v -map 2:a -vf noise=alls=30:allf=t -c:v libx264 -preset ultrafast "
                           "-bf 0 -g 15 -crf 16 -pix_fmt yuv420p -c:a aac -b:a 96k",
                           LensInputs(30, 2)};
// Lenses at 240 pictures a second, small pictures.
const Recording kFastLenses{"fast_lenses", "mp4", kTwoLenses.args, LensInputs(240, 2)};
// The same with HEVC lenses.
const Recording kTwoHevcLenses{"two_hevc_lenses", "mp4",
                               "-map 0:v -map 1:v -map 2:a -vf noise=alls=30:allf=t -c:v libx265 -preset ultrafast "
                               "-x265-params keyint=15:bframes=0:log-level=error -crf 16 -tag:v hvc1 -pix_fmt yuv420p "
                               "-c:a aac -b:a 96k",
                               kTwoLenses.inputs};
// Two lenses as a muxer interleaves them by time, with B-frames: pictures of both lenses come
// before the first sound. 2 s, and a longer take of the same settings.
const Recording kMuxedLenses{"muxed_lenses", "mp4",
                             "-map 0:v -map 1:v -map 2:a -vf noise=alls=30:allf=t -c:v libx264 -preset ultrafast "
                             "-bf 2 -g 15 -crf 16 -pix_fmt yuv420p -c:a aac -b:a 96k",
                             kTwoLenses.inputs};
const Recording kLongMuxedLenses{"long_muxed_lenses", "mp4", kMuxedLenses.args, LensInputs(30, 6)};
// One lens and its sound: a camera's single-lens mode.
const Recording kOneLens{"one_lens", "mp4",
                         "-map 0:v -map 1:a -vf noise=alls=30:allf=t -c:v libx264 -preset ultrafast "
                         "-bf 0 -g 15 -crf 16 -pix_fmt yuv420p -c:a aac -b:a 96k",
                         "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2:alpha=%V "
                         "-f lavfi -i anoisesrc=r=48000:d=2:seed=%V"};

struct Packet {
  int stream = 0;
  int64_t dts = 0, pos = 0, size = 0;
  bool key = false;
  std::string bytes;
};

// Packets of every stream (data streams too) in file order, with their bytes read from the file.
std::vector<Packet> Packets(const std::string& path) {
  const std::string out =
      ReadingRun("ffprobe -v error -show_entries packet=stream_index,dts,size,pos,flags -of csv=p=0 '" + path + "'", path);
  std::vector<uint8_t> data = ReadAll(path);
  std::vector<Packet> packets;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    Packet p;
    char flags[8] = {};
    if (sscanf(line.c_str(), "%d,%" SCNd64 ",%" SCNd64 ",%" SCNd64 ",%7s", &p.stream, &p.dts, &p.size, &p.pos, flags) < 5)
      continue;
    p.key = flags[0] == 'K';
    if (p.pos < 0 || p.pos + p.size > static_cast<int64_t>(data.size())) continue;
    p.bytes.assign(data.begin() + p.pos, data.begin() + p.pos + p.size);
    packets.push_back(p);
  }
  std::stable_sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.pos < b.pos; });
  return packets;
}

// Per stream: the bytes of each packet in decode order, and with `times` its decode time from the
// stream's first packet.
using Streams = std::vector<std::vector<std::string>>;
Streams ByStream(const std::vector<Packet>& packets, bool times = true) {
  Streams streams;
  std::vector<int64_t> first;
  std::vector<Packet> order = packets;
  std::stable_sort(order.begin(), order.end(), [](const Packet& a, const Packet& b) {
    return a.stream != b.stream ? a.stream < b.stream : a.dts < b.dts;
  });
  for (const Packet& p : order) {
    if (static_cast<int>(streams.size()) <= p.stream) {
      streams.resize(p.stream + 1);
      first.resize(p.stream + 1, p.dts);
    }
    if (streams[p.stream].empty()) first[p.stream] = p.dts;
    streams[p.stream].push_back((times ? std::to_string(p.dts - first[p.stream]) : std::string()) + ":" + p.bytes);
  }
  return streams;
}

struct Repaired {
  int result = -1;
  std::string log;
  double share = 0;
  Streams streams;
};

Repaired RepairFile(const std::string& damaged, const std::string& reference, const TempDir& dir, bool times = true) {
  std::vector<uint8_t> before = ReadAll(damaged), referenceBefore = ReadAll(reference);
  Repaired r;
  std::string output = dir.Path("out.mp4");
  RepairOutcome o = RepairCapturingLog(damaged, reference, output);
  r.result = o.result;
  r.log = o.log;
  r.share = o.share;
  EXPECT_EQ(ReadAll(damaged), before) << "the damaged input changed";
  EXPECT_EQ(ReadAll(reference), referenceBefore) << "the reference changed";
  if (r.result == 0) r.streams = ByStream(Packets(output), times);
  return r;
}

// What a repair must give back of `original` when [from, to) of it is damaged: every packet
// wholly before, and every packet wholly behind, video from its next keyframe on.
Streams Expected(const std::vector<Packet>& original, int64_t from, int64_t to, const std::vector<bool>& video,
                 bool times = true) {
  std::vector<Packet> kept;
  std::vector<bool> resumed(video.size(), false);
  for (const Packet& p : original) {
    bool before = p.pos + p.size <= from;
    bool after = p.pos >= to;
    if (after && video[p.stream] && !resumed[p.stream]) resumed[p.stream] = p.key;
    if (before || (after && (!video[p.stream] || resumed[p.stream]))) kept.push_back(p);
  }
  return ByStream(kept, times);
}

// With `original`, the one sample of a stream cut by random damage may be there with random bytes
// behind its intact head (they pass its recogniser): it is not counted.
void ExpectStreams(Streams got, const Streams& want, const Streams* original = nullptr) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t s = 0; s < want.size(); s++) {
    if (original && got[s].size() == want[s].size() + 1) {
      size_t i = 0;
      while (i < want[s].size() && got[s][i] == want[s][i]) i++;
      if (std::find((*original)[s].begin(), (*original)[s].end(), got[s][i]) == (*original)[s].end())
        got[s].erase(got[s].begin() + static_cast<std::ptrdiff_t>(i));
    }
    EXPECT_EQ(got[s].size(), want[s].size()) << "stream " << s;
    size_t n = std::min(got[s].size(), want[s].size());
    size_t mismatch = 0;
    while (mismatch < n && got[s][mismatch] == want[s][mismatch]) mismatch++;
    EXPECT_EQ(mismatch, n) << "stream " << s << ": packet " << mismatch << " differs";
  }
}

struct Layout {
  std::string reference, original;
  std::vector<uint8_t> bytes;  // the original up to its moov
  int64_t mdatBody = 0;        // where its media data begins
  std::vector<Packet> packets;
  std::vector<bool> video;
};

// `motionRate` as DualLensFile takes it, for both files; `referenceMotion`: the seconds of the
// reference's motion track (0: all of the recording).
Layout TwoLenses(const Recording& recording = kTwoLenses, int motionRate = 0, double referenceMotion = 0) {
  Layout l;
  l.reference = DualLensFile(CameraFile(recording, 1), motionRate, referenceMotion);
  l.original = DualLensFile(CameraFile(recording, 2), motionRate);
  l.bytes = ReadAll(l.original);
  l.mdatBody = static_cast<int64_t>(TopBox(l.bytes, "mdat").offset + 8);
  l.bytes.resize(TopBox(l.bytes, "moov").offset);
  l.packets = Packets(l.original);
  l.video = {true, true, false, false};
  return l;
}

TEST(Mp4LensLayoutTest, FixtureIsADualLensLayoutWithMotionPackets) {
  Layout l = TwoLenses();
  Streams all = ByStream(l.packets);
  ASSERT_EQ(all.size(), 4u) << "two lenses, audio, motion";
  EXPECT_EQ(all[0].size(), 60u);
  EXPECT_EQ(all[1].size(), 60u);
  EXPECT_EQ(all[3].size() % 20, 0u);
  EXPECT_GE(all[3].size(), 12u * 20u);
  // The lenses take turns chunk by chunk: five pictures of one, then five of the other.
  std::vector<int> turns;
  for (const Packet& p : l.packets)
    if (turns.empty() || turns.back() != p.stream) turns.push_back(p.stream);
  ASSERT_GE(turns.size(), 8u);
  EXPECT_EQ(std::vector<int>(turns.begin(), turns.begin() + 8), std::vector<int>({0, 1, 2, 3, 0, 1, 2, 3}));
  EXPECT_GT(l.bytes.size(), 3000000u);
}

// Each lens, the audio and every motion packet come back as their own samples, with their own
// times, wherever the recording was cut.
TEST(Mp4LensLayoutTest, EachLensAndEveryMotionPacketKeepTheirOwnSamples) {
  Layout l = TwoLenses();
  const int64_t end = static_cast<int64_t>(l.bytes.size());
  for (int64_t cut : {end, l.mdatBody + (end - l.mdatBody) * 2 / 3}) {
    SCOPED_TRACE(cut);
    TempDir dir;
    WriteAll(dir.Path("damaged.mp4"), std::vector<uint8_t>(l.bytes.begin(), l.bytes.begin() + cut));
    Repaired r = RepairFile(dir.Path("damaged.mp4"), l.reference, dir);
    ASSERT_EQ(r.result, 0) << r.log.substr(r.log.size() > 3000 ? r.log.size() - 3000 : 0);
    ExpectStreams(r.streams, Expected(l.packets, cut, INT64_MAX, l.video));
  }
}

// Motion packets begin with zeros and a small type, as a picture's first unit length does, and
// their bytes pass for NAL units now and then: beside HEVC lenses (also in long motion chunks, where
// such a unit may end where the next packet begins), and behind the end of a reference whose
// motion track is shorter than the damaged recording's (no turns left for them), each stays a
// motion packet and no picture is lost.
TEST(Mp4LensLayoutTest, MotionPacketsThatPassForPicturesStayMotionPackets) {
  struct Case {
    const Recording* recording;
    int motionRate;
    double referenceMotion;
  };
  for (const Case& c : {Case{&kTwoHevcLenses, 0, 0}, Case{&kTwoHevcLenses, 300, 0}, Case{&kFastLenses, 48, 0.5},
                        Case{&kFastLenses, 48, 0.01}}) {
    SCOPED_TRACE(c.recording->name + " " + std::to_string(c.motionRate) + " " + std::to_string(c.referenceMotion));
    Layout l = TwoLenses(*c.recording, c.motionRate, c.referenceMotion);
    TempDir dir;
    WriteAll(dir.Path("damaged.mp4"), l.bytes);
    Repaired r = RepairFile(dir.Path("damaged.mp4"), l.reference, dir);
    ASSERT_EQ(r.result, 0) << r.log.substr(r.log.size() > 3000 ? r.log.size() - 3000 : 0);
    ExpectStreams(r.streams, ByStream(l.packets));
    EXPECT_NEAR(r.share, 1.0, 1e-9);
  }
}

// A damaged file that holds one picture only: no start of the media data makes two samples of it.
// The file type box's minor version (00 00 02 00) reads as a motion packet's beginning; bytes of
// that box are no motion packet.
TEST(Mp4LensLayoutTest, OnlyTheFirstPictureGivesResult5) {
  Layout l = TwoLenses();
  const Packet& first = l.packets.front();
  ASSERT_TRUE(l.video[first.stream]);
  TempDir dir;
  WriteAll(dir.Path("damaged.mp4"), std::vector<uint8_t>(l.bytes.begin(), l.bytes.begin() + first.pos + first.size));
  Repaired r = RepairFile(dir.Path("damaged.mp4"), l.reference, dir);
  EXPECT_EQ(r.result, 5) << r.log.substr(r.log.size() > 3000 ? r.log.size() - 3000 : 0);
  EXPECT_FALSE(Exists(dir.Path("out.mp4")));
}

// A recording of one lens with a reference of two: the other lens's turns never come, which is
// no file of the reference's layout, however long the recording.
TEST(Mp4LensLayoutTest, ARecordingOfOneLensDoesNotFitATwoLensReference) {
  const std::string reference = TwoLenses().reference;
  std::vector<uint8_t> bytes = ReadAll(CameraFile(kOneLens, 2));
  bytes.resize(TopBox(bytes, "moov").offset);
  const int64_t body = static_cast<int64_t>(TopBox(bytes, "mdat").offset + 8);
  for (int64_t cut : {static_cast<int64_t>(bytes.size()), body + (static_cast<int64_t>(bytes.size()) - body) / 3}) {
    SCOPED_TRACE(cut);
    TempDir dir;
    WriteAll(dir.Path("damaged.mp4"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    Repaired r = RepairFile(dir.Path("damaged.mp4"), reference, dir);
    EXPECT_EQ(r.result, 6) << r.log.substr(r.log.size() > 3000 ? r.log.size() - 3000 : 0);
    EXPECT_NE(r.log.find("has no sample where track 0 has several chunks"), std::string::npos);
    EXPECT_FALSE(Exists(dir.Path("out.mp4")));
  }
}

// A recording longer than the reference: the lenses keep taking turns in the reference's pattern
// after its last chunk.
TEST(Mp4LensLayoutTest, ARecordingLongerThanTheReferenceKeepsTheLensesApart) {
  Layout l = TwoLenses();
  std::vector<uint8_t> data = l.bytes;
  data.insert(data.end(), l.bytes.begin() + l.mdatBody, l.bytes.end());
  TempDir dir;
  WriteAll(dir.Path("damaged.mp4"), data);
  Repaired r = RepairFile(dir.Path("damaged.mp4"), l.reference, dir, false);
  ASSERT_EQ(r.result, 0) << r.log.substr(r.log.size() > 3000 ? r.log.size() - 3000 : 0);
  Streams want = ByStream(l.packets, false);
  for (auto& stream : want) {
    std::vector<std::string> once = stream;
    stream.insert(stream.end(), once.begin(), once.end());
  }
  ExpectStreams(r.streams, want);
}

// Past the end of a shorter reference whose pictures began ahead of its sound.
TEST(Mp4LensLayoutTest, AMuxedRecordingLongerThanTheReferenceKeepsTheLensesApart) {
  const std::string original = CameraFile(kLongMuxedLenses, 2);
  std::vector<uint8_t> data = ReadAll(original);
  data.resize(TopBox(data, "moov").offset);
  TempDir dir;
  WriteAll(dir.Path("damaged.mp4"), data);
  Repaired r = RepairFile(dir.Path("damaged.mp4"), CameraFile(kMuxedLenses, 1), dir, false);
  ASSERT_EQ(r.result, 0) << r.log.substr(r.log.size() > 3000 ? r.log.size() - 3000 : 0);
  ExpectStreams(r.streams, ByStream(Packets(original), false));
}

// Media data with no header in front: the file starts with the first sample, which is kept.
TEST(Mp4LensLayoutTest, MediaDataWithoutHeaderKeepsItsFirstSample) {
  Layout l = TwoLenses();
  TempDir dir;
  WriteAll(dir.Path("damaged.mp4"), std::vector<uint8_t>(l.bytes.begin() + l.mdatBody, l.bytes.end()));
  Repaired r = RepairFile(dir.Path("damaged.mp4"), l.reference, dir);
  ASSERT_EQ(r.result, 0) << r.log.substr(r.log.size() > 3000 ? r.log.size() - 3000 : 0);
  ExpectStreams(r.streams, ByStream(l.packets));
}

enum class Fill { kZeros, kRandom };

// A region of the media data lost: a run of zeros that a file-system check leaves for lost
// clusters, or random bytes. The scan goes on behind it, every track takes part in finding the
// way back (audio and motion packets right behind the damage are kept), and the share in the log
// counts the whole media data.
TEST(Mp4LensLayoutTest, SamplesBehindALostRegionAreRecovered) {
  Layout l = TwoLenses();
  const int64_t body = static_cast<int64_t>(l.bytes.size()) - l.mdatBody;
  // The damage ends inside the audio of a span, inside a motion chunk or inside a picture.
  auto insideStream = [&](int stream, double after) {
    for (const Packet& p : l.packets)
      if (p.stream == stream && p.pos > l.mdatBody + static_cast<int64_t>(after * body) && p.size > 16) return p.pos + p.size / 2;
    return int64_t(-1);
  };
  struct Case {
    Fill fill;
    int64_t from, to;
  };
  const int64_t mib = 1 << 20;
  std::vector<Case> cases = {
      {Fill::kZeros, l.mdatBody + body / 5, l.mdatBody + body / 5 + mib + mib / 2},
      {Fill::kZeros, l.mdatBody + body / 4, insideStream(2, 0.6)},
      {Fill::kRandom, l.mdatBody + body / 3, insideStream(2, 0.5)},
      {Fill::kRandom, l.mdatBody + body / 3, insideStream(3, 0.5)},
      {Fill::kZeros, l.mdatBody + body / 2, insideStream(1, 0.6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.fill)) + " " + std::to_string(c.from) + "-" + std::to_string(c.to));
    ASSERT_GT(c.to, c.from);
    std::vector<uint8_t> data = l.bytes;
    uint32_t x = 99;
    for (int64_t i = c.from; i < c.to; i++)
      data[i] = c.fill == Fill::kZeros ? 0 : uint8_t((x = x * 1103515245u + 12345u) >> 23);
    TempDir dir;
    WriteAll(dir.Path("damaged.mp4"), data);
    // The time lost with the damage is not known: packets are compared without their times.
    Repaired r = RepairFile(dir.Path("damaged.mp4"), l.reference, dir, false);
    ASSERT_EQ(r.result, 0) << r.log.substr(r.log.size() > 3000 ? r.log.size() - 3000 : 0);
    Streams want = Expected(l.packets, c.from, c.to, l.video, false);
    Streams all = ByStream(l.packets, false);
    ExpectStreams(r.streams, want, c.fill == Fill::kRandom ? &all : nullptr);
    if (c.fill == Fill::kRandom) continue;
    int64_t kept = 0;
    for (const auto& stream : want)
      for (const std::string& item : stream) kept += static_cast<int64_t>(item.size() - item.find(':') - 1);
    EXPECT_NEAR(r.share, static_cast<double>(kept) / static_cast<double>(body), 0.01);
    char line[96];
    snprintf(line, sizeof(line), "%% of the media data (%" PRId64 " of %" PRId64 " bytes)", kept, body);
    EXPECT_NE(r.log.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace mp4repair_test
