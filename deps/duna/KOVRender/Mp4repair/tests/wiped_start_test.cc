// Recordings whose media data lost its first bytes to zeros: every sample behind the zeros that
// needs none of the lost ones comes back byte for byte and in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "fixtures.h"
#include "repair_log.h"

namespace mp4repair_test {
namespace {

using fftest::ReadAll;
using fftest::TempDir;
using fftest::WriteAll;

constexpr const char* kVideo = "-f lavfi -i testsrc2=size=128x96:rate=30000/1001:duration=1.5:alpha=%V ";
constexpr const char* kH264 = "-c:v libx264 -preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p ";

const Recording kRows[] = {
    {"wiped_aac_stereo", "mp4", std::string(kH264) + "-c:a aac -ac 2 -b:a 48k",
     std::string(kVideo) + "-f lavfi -i anoisesrc=r=48000:d=1.5:seed=%V"},
    {"wiped_aac_mono_44k", "mp4", std::string(kH264) + "-c:a aac -ac 1 -b:a 48k",
     std::string(kVideo) + "-f lavfi -i anoisesrc=r=44100:d=1.5:seed=%V"},
    {"wiped_aac_51", "mp4", std::string(kH264) + "-c:a aac -ac 6 -b:a 96k",
     std::string(kVideo) + "-f lavfi -i anoisesrc=r=48000:d=1.5:seed=%V"},
    {"wiped_alac", "mov", std::string(kH264) + "-c:a alac",
     std::string(kVideo) + "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=1.5"},
    {"wiped_pcm16", "mov", std::string(kH264) + "-c:a pcm_s16le -ac 2",
     std::string(kVideo) + "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=1.5:samples_per_frame=1601",
     false, true},
    {"wiped_pcm24", "mov", std::string(kH264) + "-c:a pcm_s24le -ac 2",
     std::string(kVideo) + "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=1.5:samples_per_frame=1601",
     false, true},
    {"wiped_two_aac", "mp4", "-map 0:v -map 1:a -map 1:a " + std::string(kH264) + "-c:a aac -b:a 48k",
     std::string(kVideo) + "-f lavfi -i anoisesrc=r=48000:d=1.5:seed=%V"},
    {"wiped_hevc10", "mp4",
     "-c:v libx265 -preset ultrafast -x265-params bframes=0:keyint=10:min-keyint=10:log-level=error "
     "-pix_fmt yuv420p10le -c:a aac -b:a 48k",
     std::string(kVideo) + "-f lavfi -i anoisesrc=r=48000:d=1.5:seed=%V"},
    GstOpenGopHevc("mp4"),
    GstOpenGopHevc("mov"),
    QuietPcmMov("s16le", "%V", 3),
    QuietPcmMov("s24le", "%V.5", 4),
};

// How the start was wiped: the media box header kept or zeroed with all before it, and how many
// bytes of its payload. 16 bytes reach into the first sample's first unit (its length and header).
struct Wipe {
  bool headerKept;
  int64_t payloadBytes;
};
constexpr Wipe kWipes[] = {{true, 4096}, {false, 4096}, {true, 16}, {false, 16}};

using mp4repair_test::PacketAt;

// Per stream, the original's packets in decode order (the order of framemd5's lines).
std::vector<std::vector<PacketAt>> PacketsByStream(const std::string& path) {
  std::vector<std::vector<PacketAt>> streams;
  for (const PacketAt& p : mp4repair_test::ProbedPackets(path)) {
    if (streams.size() <= static_cast<size_t>(p.stream)) streams.resize(p.stream + 1);
    streams[p.stream].push_back(p);
  }
  return streams;
}

// The damaged bytes repaired with the reference: the output's frames and its packets, per stream.
struct Repaired {
  StreamHashes frames;
  std::vector<std::vector<PacketAt>> packets;
};
void RepairDamaged(const Recording& recording, const std::vector<uint8_t>& damaged, const std::string& reference,
                   Repaired* repaired) {
  TempDir dir;
  const std::string path = dir.Path("damaged." + recording.extension);
  const std::string output = dir.Path("repaired." + recording.extension);
  ASSERT_TRUE(WriteAll(path, damaged));
  RepairOutcome outcome = RepairCapturingLog(path, reference, output);
  ASSERT_EQ(outcome.result, 0) << outcome.log.substr(outcome.log.size() > 4000 ? outcome.log.size() - 4000 : 0);
  repaired->frames = FrameMd5(output, false);
  repaired->packets = PacketsByStream(output);
}

TEST(Mp4RepairWipedStartTest, EverySampleBehindTheZerosIsKept) {
  for (const Recording& recording : kRows) {
    const std::string original = CameraFile(recording, 2);
    const std::string reference = CameraFile(recording, 1);
    const std::vector<uint8_t> data = ReadAll(original);
    const fftest::Box mdat = TopBox(data, "mdat");
    const fftest::Box moov = TopBox(data, "moov");
    const int64_t payload = static_cast<int64_t>(mdat.offset) + 8;
    const std::vector<std::vector<PacketAt>> packets = PacketsByStream(original);
    const StreamHashes want = FrameMd5(original, false);
    ASSERT_EQ(packets.size(), want.size()) << recording.name;
    const bool hevc = recording.name.find("hevc") != std::string::npos;

    for (const Wipe& wipe : kWipes) {
      const bool headerKept = wipe.headerKept;
      const int64_t end = payload + wipe.payloadBytes;
      ASSERT_LT(end, static_cast<int64_t>(moov.offset)) << recording.name;
      const std::string how = (headerKept ? "header kept, " : "header lost, ") + std::to_string(wipe.payloadBytes);
      SCOPED_TRACE(recording.name + ", box " + how + " bytes of payload zeroed");
      // An unfinished file: no movie box, the start of the media data (and maybe all before it) zeros.
      std::vector<uint8_t> damaged(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(moov.offset));
      for (int64_t i = headerKept ? payload : 0; i < end; i++) damaged[i] = 0;
      Repaired repaired;
      ASSERT_NO_FATAL_FAILURE(RepairDamaged(recording, damaged, reference, &repaired));
      const StreamHashes& got = repaired.frames;
      const std::vector<std::vector<PacketAt>>& gotPackets = repaired.packets;
      ASSERT_EQ(got.size(), want.size());
      ASSERT_EQ(gotPackets.size(), got.size());
      // Intact samples that need lost ones: pictures before the first intact sync sample and the
      // leading pictures of it that refer to pictures before it. Those before the sync sample may
      // still be kept (in order, bit-exact) where the intact tail of the keyframe they need is.
      size_t intact = 0, kept = 0, beforeSync = 0, leading = 0, ahead = 0;
      for (size_t s = 0; s < want.size(); s++) {
        SCOPED_TRACE("stream " + std::to_string(s));
        ASSERT_EQ(packets[s].size(), want[s].size());
        ASSERT_EQ(gotPackets[s].size(), got[s].size());
        // The first intact sample; pictures before the first intact sync sample need lost ones.
        const bool video = s == 0;
        size_t first = 0;
        while (first < packets[s].size() && (packets[s][first].pos < end || (video && !packets[s][first].key)))
          first++;
        enum Need { kDropped, kMayBeKept, kKeptWithThoseBefore, kKept };
        std::vector<Need> need(want[s].size(), kDropped);
        for (size_t i = 0; video && i < first; i++) {
          if (packets[s][i].pos < end) continue;
          need[i] = kMayBeKept;
          beforeSync++;
        }
        for (size_t i = first; i < want[s].size(); i++) need[i] = kKept;
        // The leading pictures of that sync sample follow it in decode order; those that refer to
        // pictures before it (RASL) need lost ones too, unless those before it were kept; the
        // others (RADL) do not.
        for (size_t i = first + 1; video && hevc && i < packets[s].size(); i++) {
          const int type = HevcPictureType(data, packets[s][i].pos, packets[s][i].size);
          if (type < 6 || type > 9) break;
          if (type >= 8) {
            need[i] = kKeptWithThoseBefore;
            leading++;
          }
        }
        const size_t wanted = static_cast<size_t>(std::count(need.begin(), need.end(), kKept));
        intact += wanted;
        std::vector<std::string> rest = got[s];
        size_t lead = 0;
        // The intact tail of the sample the zeros ended in may lead (uncompressed audio with some
        // of the zeros before it).
        size_t last = 0;
        while (last < packets[s].size() && packets[s][last].pos < end) last++;
        int64_t tail = first > 0 ? packets[s][first - 1].size : 0;
        if (last > 0) tail = std::max(tail, packets[s][last - 1].size);
        if (!rest.empty() && std::stoll(rest.front()) <= tail &&
            std::find(want[s].begin(), want[s].end(), rest.front()) == want[s].end()) {
          rest.erase(rest.begin());
          lead = 1;
        }
        // Every intact sample, in order, and nothing else; pictures at their presentation times
        // (counted from the first one kept).
        size_t same = 0, before = 0;
        auto at = rest.begin();
        int64_t wantFrom = 0, gotFrom = 0;
        for (size_t i = 0; i < want[s].size(); i++) {
          if (need[i] == kDropped || (need[i] == kKeptWithThoseBefore && before == 0)) continue;
          auto found = std::find(at, rest.end(), want[s][i]);
          if (found == rest.end()) continue;
          const PacketAt& mine = gotPackets[s][static_cast<size_t>(found - rest.begin()) + lead];
          if (video && same + before == 0) {
            wantFrom = packets[s][i].pts;
            gotFrom = mine.pts;
          }
          if (video) EXPECT_EQ(mine.pts - gotFrom, packets[s][i].pts - wantFrom) << "presentation time of sample " << i;
          (need[i] == kKept ? same : before)++;
          at = found + 1;
        }
        kept += same;
        ahead += before;
        EXPECT_EQ(same, wanted) << "intact samples from " << first << " of " << want[s].size();
        EXPECT_EQ(rest.size(), same + before) << "items that are not the original's, or out of order";
      }
      printf("%-22s %-17s intact samples kept: %zu of %zu (others may need lost ones: %zu pictures before the "
             "first sync sample, %zu leading pictures; %zu of those kept)\n",
             recording.name.c_str(), how.c_str(), kept, intact, beforeSync, leading, ahead);
    }
  }
}

// Larger recordings whose first 4, 64 or 256 KB were wiped (zeros or random bytes over the file type box,
// the media data's header and its first samples) and whose movie box was never written.
constexpr const char* kLargeVideo = "-f lavfi -i testsrc2=size=320x240:rate=30:duration=4:alpha=%V ";
const Recording kLargeRows[] = {
    {"wiped_large_mpeg4_pcm", "mov", "-c:v mpeg4 -q:v 4 -g 30 -bf 0 -c:a pcm_s16le -shortest",
     std::string(kLargeVideo) + "-f lavfi -i anoisesrc=r=48000:a=0.1:seed=%V", false, true},
    // Open GOPs: the B-VOPs behind each I-VOP in decode order show before it.
    {"wiped_large_mpeg4_bf_pcm", "mov", "-c:v mpeg4 -q:v 4 -g 30 -bf 2 -c:a pcm_s16le -shortest",
     std::string(kLargeVideo) + "-f lavfi -i anoisesrc=r=48000:a=0.1:seed=%V", false, true},
    {"wiped_large_h264_bf_aac", "mp4",
     "-c:v libx264 -preset veryfast -crf 8 -g 30 -bf 3 -pix_fmt yuv420p -c:a aac -shortest",
     std::string(kLargeVideo) + "-f lavfi -i anoisesrc=r=48000:a=0.1:seed=%V"},
    // HEVC at 100 pictures a second beside 24-bit sound, which takes the zeros in front of the
    // pictures for its own: the pictures before the first intact sync sample were kept.
    {"wiped_large_hevc_pcm24", "mov",
     "-c:v libx265 -preset ultrafast -x265-params keyint=100:bframes=2:log-level=error -crf 28 "
     "-pix_fmt yuv420p -c:a pcm_s24le -ac 2 -shortest",
     "-f lavfi -i testsrc2=size=320x240:rate=100:duration=4:alpha=%V -f lavfi -i anoisesrc=r=48000:a=0.1:seed=%V",
     false, true},
};

TEST(Mp4RepairWipedStartTest, PicturesBeforeTheFirstIntactSyncSampleAreLeftOut) {
  for (const Recording& recording : kLargeRows) {
    const std::string original = CameraFile(recording, 2);
    const std::string reference = CameraFile(recording, 1);
    const std::vector<uint8_t> data = ReadAll(original);
    const fftest::Box moov = TopBox(data, "moov");
    const std::vector<std::vector<PacketAt>> packets = PacketsByStream(original);
    const StreamHashes want = FrameMd5(original, false);
    ASSERT_EQ(packets.size(), 2u) << recording.name;
    for (const int64_t end : {int64_t{4} << 10, int64_t{64} << 10, int64_t{256} << 10}) {
      for (const bool random : {false, true}) {
        const std::string how = std::to_string(end >> 10) + " KB of " + (random ? "random bytes" : "zeros");
        SCOPED_TRACE(recording.name + ", start wiped by " + how);
        ASSERT_LT(end, static_cast<int64_t>(moov.offset));
        std::vector<uint8_t> damaged(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(moov.offset));
        uint32_t seed = static_cast<uint32_t>(end);
        for (int64_t i = 0; i < end; i++) {
          seed = seed * 1103515245u + 12345u;
          damaged[i] = random ? static_cast<uint8_t>(seed >> 16) : 0;
        }
        Repaired repaired;
        ASSERT_NO_FATAL_FAILURE(RepairDamaged(recording, damaged, reference, &repaired));
        const StreamHashes& got = repaired.frames;
        const std::vector<std::vector<PacketAt>>& gotPackets = repaired.packets;
        ASSERT_EQ(got.size(), 2u);
        ASSERT_EQ(gotPackets.size(), 2u);
        // The track starts at the first intact sync sample: the pictures in front of it and those behind it
        // in decode order that show before it refer to lost ones.
        const std::vector<PacketAt>& video = packets[0];
        size_t first = 0;
        while (first < video.size() && (video[first].pos < end || !video[first].key)) first++;
        ASSERT_LT(first, video.size());
        size_t shown = 0;
        std::vector<std::string> dropped;
        for (size_t i = 0; i < video.size(); i++) {
          if (i >= first && (i == first || video[i].pts > video[first].pts))
            shown++;
          else if (video[i].pos >= end)
            dropped.push_back(want[0][i]);
        }
        ASSERT_FALSE(gotPackets[0].empty());
        EXPECT_TRUE(gotPackets[0].front().key);
        EXPECT_EQ(gotPackets[0].size(), shown) << "pictures from the original's first intact sync sample " << first
                                               << " on";
        ASSERT_EQ(got[0].size(), gotPackets[0].size());
        EXPECT_EQ(got[0].front(), want[0][first]) << "the first picture is the original's " << first;
        for (size_t k = 0; k < got[0].size(); k++) {
          EXPECT_EQ(std::find(dropped.begin(), dropped.end(), got[0][k]), dropped.end())
              << "picture " << k << " refers to lost ones";
          EXPECT_GE(gotPackets[0][k].pts, gotPackets[0][0].pts) << "picture " << k << " shows before the first";
        }
        // The sound between the wiped bytes and that sync sample is kept, in order.
        std::vector<std::string> sound;
        for (size_t i = 0; i < packets[1].size(); i++)
          if (packets[1][i].pos >= end && packets[1][i].pos + packets[1][i].size <= video[first].pos)
            sound.push_back(want[1][i]);
        auto at = got[1].begin();
        for (const std::string& frame : sound) {
          at = std::find(at, got[1].end(), frame);
          EXPECT_NE(at, got[1].end()) << "sound in front of the first sync sample";
          if (at == got[1].end()) break;
          at++;
        }
        printf("%-26s %-22s pictures kept: %zu (from %zu), sound packets in front of the first: %zu\n",
               recording.name.c_str(), how.c_str(), got[0].size(), first, sound.size());
      }
    }
  }
}

}  // namespace
}  // namespace mp4repair_test
