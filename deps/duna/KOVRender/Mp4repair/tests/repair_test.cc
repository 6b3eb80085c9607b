// End-to-end repairs of damaged camera recordings, judged by ffmpeg alone.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdlib>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <thread>

#include "box_builder.h"
#include "fixtures.h"
#include "mp4.h"
#include "repair_log.h"
#include "test_sources.h"
#include "trailer/extra_info.h"
#include "trailer/file_source.h"
#include "trailer/io_tool.h"
#include "trailer/trailer_format.h"

extern "C" {
#include <libavutil/log.h>
}

namespace mp4repair_test {
namespace {

using fftest::ReadAll;
using fftest::TempDir;
using fftest::WriteAll;
using zor::mp4repair::Mp4;

const Recording kProResPcm{"prores_pcm", "mov",
                           "-c:v prores_ks -profile:v 3 -c:a pcm_s16le -timecode 00:00:00:00",
                           "-f lavfi -i testsrc=size=128x96:rate=30:duration=2:decimals=%V "
                           "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2", false, true};
const Recording kH264Aac{"h264_aac", "mp4",
                         "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a aac -b:a 48k",
                         "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                         "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2"};
const Recording kHevcAac{"hevc_aac", "mp4",
                         "-c:v libx265 -preset ultrafast -x265-params bframes=0:keyint=30:min-keyint=30:log-level=error "
                         "-pix_fmt yuv420p -c:a aac -b:a 48k",
                         "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                         "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2"};
const Recording kStill64{"still_64", "mp4", "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a aac -b:a 64k",
                         "-f lavfi -i smptebars=size=64x64:rate=30:duration=3 "
                         "-f lavfi -i sine=frequency=%V00:sample_rate=44100:duration=3"};
const Recording kStill1080{"still_1080", "mp4",
                           "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a aac -b:a 64k",
                           "-f lavfi -i smptehdbars=size=1920x1080:rate=30:duration=1.5 "
                           "-f lavfi -i sine=frequency=%V00:sample_rate=44100:duration=1.5"};
const Recording kH264Pcm{"h264_pcm", "mov", "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a pcm_s16le",
                         "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                         "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2:samples_per_frame=1600 "
                         "-ac 2", false, true};
// A muted microphone: digital silence, every audio chunk all zeros.
const Recording kH264Silence{"h264_silence", "mov",
                             "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a pcm_s16le -t 2",
                             "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                             "-f lavfi -i anullsrc=r=48000:cl=stereo", false, true};
const Recording kH264Alac{"h264_alac", "mov", "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a alac",
                          "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                          "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2"};
const Recording kH264Rtp{"h264_rtp", "mp4",
                         "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a aac -b:a 48k "
                         "-movflags rtphint",
                         "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                         "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2"};

// Settings and muxers that cameras and other recorders use: B-frame pyramids, open and closed
// HEVC GOPs with in-band parameter sets, noise-like audio, several audio tracks, other muxers.
const Recording kH264Pyramid{"h264_pyramid", "mp4",
                             "-c:v libx264 -preset ultrafast -profile:v high -coder 1 -bf 3 -b-pyramid normal -g 30 "
                             "-pix_fmt yuv420p -c:a aac -ac 1 -b:a 48k",
                             "-f lavfi -i testsrc2=size=160x120:rate=30:duration=3:alpha=%V "
                             "-f lavfi -i anoisesrc=r=44100:d=3:seed=%V"};
const Recording kH264PyramidVideoOnly{"h264_pyramid_video", "mp4",
                                      "-c:v libx264 -preset ultrafast -profile:v high -coder 1 -bf 3 -b-pyramid normal "
                                      "-g 30 -pix_fmt yuv420p",
                                      "-f lavfi -i testsrc2=size=160x120:rate=30:duration=3:alpha=%V"};
// Every track held back 5 s by an empty edit before the one that shows its media.
const Recording kH264PyramidDelayed{"h264_pyramid_delayed", "mp4", kH264Pyramid.args + " -output_ts_offset 5",
                                    kH264Pyramid.inputs};
// No edit lists: every track shows its media from its start.
const Recording kH264PyramidNoEdits{"h264_pyramid_no_edits", "mp4", kH264Pyramid.args + " -use_editlist 0",
                                    kH264Pyramid.inputs};
const Recording kHevcOpenGop{"hevc_open_gop", "mp4",
                             "-c:v libx265 -preset ultrafast -tag:v hev1 -x265-params "
                             "bframes=3:keyint=30:open-gop=1:repeat-headers=1:log-level=error "
                             "-pix_fmt yuv420p -c:a aac -ac 6 -b:a 96k",
                             "-f lavfi -i testsrc2=size=160x120:rate=30:duration=3:alpha=%V "
                             "-f lavfi -i anoisesrc=r=48000:d=3:seed=%V"};
const Recording kHevcClosedGop{"hevc_closed_gop", "mp4",
                               "-c:v libx265 -preset ultrafast -tag:v hev1 -x265-params "
                               "bframes=3:keyint=15:open-gop=0:repeat-headers=1:log-level=error "
                               "-pix_fmt yuv420p -c:a aac -ac 1 -b:a 48k",
                               "-f lavfi -i testsrc2=size=160x120:rate=30:duration=3:alpha=%V "
                               "-f lavfi -i anoisesrc=r=44100:d=3:seed=%V"};
const Recording kTwoAac{"two_aac", "mp4",
                        "-map 0:v -map 1:a -map 1:a -c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p "
                        "-c:a aac -b:a 48k",
                        "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                        "-f lavfi -i anoisesrc=r=48000:d=2:seed=%V"};
const Recording kGstMp4mux{"gst_mp4mux", "mp4",
                           "videotestsrc num-buffers=90 pattern=snow ! video/x-raw,width=160,height=120,framerate=30/1 ! "
                           "x264enc bframes=2 key-int-max=30 ! video/x-h264,stream-format=avc,alignment=au ! "
                           "mp4mux name=m ! filesink location=%O audiotestsrc num-buffers=140 wave=white-noise "
                           "samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=1 ! avenc_aac ! aacparse ! m.",
                           "", true};
const Recording kGstQtmux{"gst_qtmux", "mov",
                          "videotestsrc num-buffers=90 pattern=snow ! video/x-raw,width=160,height=120,framerate=30/1 ! "
                          "x264enc bframes=2 key-int-max=30 ! video/x-h264,stream-format=avc,alignment=au ! "
                          "qtmux name=m ! filesink location=%O audiotestsrc num-buffers=140 wave=white-noise "
                          "! audio/x-raw,rate=44100,channels=2,format=S16LE ! m.",
                          "", true, true};

// Muted and quiet microphones: AAC frames of a few bytes between the pictures.
const Recording kH264SilentStereo{"h264_silent_aac", "mp4",
                                  "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a aac -b:a 128k -t 3",
                                  "-f lavfi -i testsrc2=size=320x240:rate=30:duration=3:alpha=%V "
                                  "-f lavfi -i anullsrc=r=48000:cl=stereo"};
const Recording kHevcSilentMono{"hevc_silent_aac", "mp4",
                                "-c:v libx265 -preset ultrafast -x265-params keyint=30:log-level=error "
                                "-pix_fmt yuv420p -c:a aac -b:a 64k -t 3",
                                "-f lavfi -i testsrc2=size=320x240:rate=30:duration=3:alpha=%V "
                                "-f lavfi -i anullsrc=r=44100:cl=mono"};
const Recording kH264QuietMono{"h264_quiet_aac", "mp4",
                               "-c:v libx264 -preset ultrafast -bf 2 -g 30 -pix_fmt yuv420p -c:a aac -ac 1 -b:a 64k",
                               "-f lavfi -i testsrc2=size=320x240:rate=30:duration=3:alpha=%V "
                               "-f lavfi -i aevalsrc=0.0004*sin(%V*700*t):s=48000:d=3"};
const Recording kHevcSilenceThenSpeech{"hevc_silence_speech", "mp4",
                                       "-c:v libx265 -preset ultrafast -x265-params keyint=30:log-level=error "
                                       "-pix_fmt yuv420p -c:a aac -ac 2 -b:a 96k",
                                       "-f lavfi -i testsrc2=size=320x240:rate=30:duration=3:alpha=%V "
                                       "-f lavfi -i aevalsrc=gt(t\\,1.5)*(0.3*sin(%V*300*t)+0.2*(random(0)-0.5)):s=48000:d=3"};

// Every picture opened by an SEI, beside mono AAC.
const Recording kH264SeiMonoAac{"h264_sei_mono_aac", "mp4",
                                "-c:v libx264 -preset ultrafast -bf 0 -g 30 -x264-params nal-hrd=vbr:pic-struct=1 "
                                "-b:v 300k -maxrate 400k -bufsize 200k -pix_fmt yuv420p -c:a aac -ac 1",
                                "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                                "-f lavfi -i anoisesrc=r=48000:d=2:seed=%V"};

enum class Damage {
  kCutAtMoov,
  kCutInsideMdat,
  kMdatSizeZero,
  kZerosAfterCut,
  kStaleAfterCut,
  kWipedMdatStart,
  kCutOnSampleBoundary,
  kCutInsideFirstChunk
};

const char* DamageName(Damage d) {
  switch (d) {
    case Damage::kCutAtMoov: return "cut at moov";
    case Damage::kCutInsideMdat: return "cut inside mdat";
    case Damage::kMdatSizeZero: return "mdat size 0";
    case Damage::kZerosAfterCut: return "zeros after cut";
    case Damage::kStaleAfterCut: return "stale data after cut";
    case Damage::kWipedMdatStart: return "mdat start wiped";
    case Damage::kCutOnSampleBoundary: return "cut on a sample boundary";
    case Damage::kCutInsideFirstChunk: return "cut inside the first chunk";
  }
  return "";
}

struct Damaged {
  std::string path;
  int64_t cut = 0;  // bytes of the original that remain valid
};

using mp4repair_test::PacketAt;

std::vector<PacketAt> PacketsInFileOrder(const std::string& path);

using ZeroedRanges = std::vector<std::pair<int64_t, int64_t>>;

// `original` cut at its movie box, with `hole` zeros every `every` bytes from `first` into its
// media data; the holes' [begin, end) in *holes.
std::vector<uint8_t> CutWithZerosEvery(const std::string& original, size_t first, size_t every, size_t hole,
                                       ZeroedRanges* holes) {
  std::vector<uint8_t> data = ReadAll(original);
  const fftest::Box mdat = TopBox(data, "mdat");
  data.resize(TopBox(data, "moov").offset);
  holes->clear();
  for (size_t at = mdat.offset + mdat.header + first; at < data.size(); at += every) {
    const size_t end = std::min(at + hole, data.size());
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(end), 0);
    holes->emplace_back(at, end);
  }
  return data;
}

bool Touches(const ZeroedRanges& holes, const PacketAt& p) {
  return std::any_of(holes.begin(), holes.end(),
                     [&](const auto& h) { return h.first < p.pos + p.size && h.second > p.pos; });
}

// Damages `original` into `path` the way a camera leaves an unfinished file.
Damaged MakeDamaged(const std::string& original, const TempDir& dir, Damage damage) {
  std::vector<uint8_t> data = ReadAll(original);
  fftest::Box mdat = TopBox(data, "mdat");
  fftest::Box moov = TopBox(data, "moov");
  Damaged out{dir.Path("damaged.mp4"), static_cast<int64_t>(moov.offset)};
  int64_t inside = static_cast<int64_t>(mdat.offset + (mdat.size * 2) / 3);
  switch (damage) {
    case Damage::kCutAtMoov:
      data.resize(moov.offset);
      break;
    case Damage::kCutInsideMdat:
      data.resize(inside);
      out.cut = inside;
      break;
    case Damage::kMdatSizeZero:
      data.resize(moov.offset);
      for (int i = 0; i < 4; i++) data[mdat.offset + i] = 0;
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
      data.resize(moov.offset);
      for (uint64_t i = 0; i < mdat.offset + 16; i++) data[i] = 0;
      break;
    case Damage::kCutOnSampleBoundary:
    case Damage::kCutInsideFirstChunk: {
      // Right behind the sample that ends nearest two thirds in; or inside the media data's third
      // sample, which the first chunk of a muxer that groups samples still holds.
      std::vector<PacketAt> packets = PacketsInFileOrder(original);
      int64_t at = static_cast<int64_t>(moov.offset);
      if (damage == Damage::kCutInsideFirstChunk && packets.size() > 3) {
        at = packets[2].pos + packets[2].size / 2;
      } else {
        for (const PacketAt& p : packets)
          if (std::llabs(p.pos + p.size - inside) < std::llabs(at - inside)) at = p.pos + p.size;
      }
      data.resize(at);
      out.cut = at;
      break;
    }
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
  bool cut = damage == Damage::kCutInsideMdat || damage == Damage::kZerosAfterCut || damage == Damage::kStaleAfterCut ||
             damage == Damage::kCutOnSampleBoundary || damage == Damage::kCutInsideFirstChunk;
  SCOPED_TRACE(recording.name + std::string(", ") + DamageName(damage));
  std::string reference = CameraFile(recording, 1);
  std::string original = CameraFile(recording, 2);
  TempDir dir;
  Damaged damaged = MakeDamaged(original, dir, damage);
  std::vector<uint8_t> damagedBefore = ReadAll(damaged.path);
  std::string output = dir.Path("repaired." + recording.extension);

  Mp4 mp4;
  ASSERT_EQ(mp4.Repair(damaged.path, reference, output), 0);
  EXPECT_EQ(ReadAll(damaged.path), damagedBefore) << "the damaged input changed";

  // Timestamps count from each stream's first item, which a wiped start loses.
  bool timestamps = damage != Damage::kWipedMdatStart;
  const FrameHashes repaired = PacketAndFrameMd5(output, timestamps, timestamps);
  for (bool decoded : {false, true}) {
    SCOPED_TRACE(decoded ? "decoded frames" : "packets");
    StreamHashes want = FrameMd5(original, decoded, timestamps);
    StreamHashes got = decoded ? repaired.frames : repaired.packets;
    ASSERT_EQ(got.size(), want.size());
    std::vector<int> before = PacketsBefore(original, damaged.cut);
    for (size_t s = 0; s < want.size(); s++) {
      // AAC's noise substitution carries decoder state from the first frame on, so decoded audio
      // cannot match once its first frame is gone; its packets are still compared.
      if (decoded && damage == Damage::kWipedMdatStart && s > 0) continue;
      // With the start of the media data wiped, the samples that touched the wiped bytes are lost
      // or damaged (decoded audio also needs one frame to settle): the rest lines up with the original.
      size_t skipGot = 0, first = 0;
      if (damage == Damage::kWipedMdatStart) {
        bool aligned = false;
        for (size_t i = 0; i < 4 && i < got[s].size() && !aligned; i++)
          for (size_t j = 0; j < 4 && j < want[s].size() && !aligned; j++)
            if (got[s][i] == want[s][j] && (i + 1 >= got[s].size() || j + 1 >= want[s].size() ||
                                            got[s][i + 1] == want[s][j + 1])) {
              skipGot = i;
              first = j;
              aligned = true;
            }
        ASSERT_TRUE(aligned) << "stream " << s << ": " << (got[s].empty() ? "" : got[s][0]) << " / "
                             << (want[s].empty() ? "" : want[s][0]) << " in " << damaged.path;
        got[s].erase(got[s].begin(), got[s].begin() + static_cast<std::ptrdiff_t>(skipGot));
      }
      ASSERT_LE(got[s].size() + first, want[s].size()) << "stream " << s;
      // The sample cut by the end of the data may be missing, or, with stale bytes behind it, damaged.
      size_t compared = got[s].size();
      if (damage == Damage::kStaleAfterCut && compared > 0) compared--;
      // Uncompressed audio keeps the whole frames of the chunk the cut went through.
      if (cut && recording.uncompressedAudio && s > 0 && compared > 0 && compared - 1 + first < want[s].size() &&
          got[s][compared - 1] != want[s][compared - 1 + first]) {
        EXPECT_LT(std::stoi(got[s][compared - 1]), std::stoi(want[s][compared - 1 + first]));
        compared--;
      }
      if (decoded && cut) {
        // Pictures shown before the last decoded one but decoded after the cut are missing: the
        // frames are the original's in their order, with their times, and without more gaps than that.
        auto at = want[s].begin() + static_cast<std::ptrdiff_t>(first);
        for (size_t i = 0; i < compared; i++) {
          auto found = std::find(at, want[s].end(), got[s][i]);
          ASSERT_NE(found, want[s].end()) << "stream " << s << " item " << i << ": " << got[s][i];
          EXPECT_LE(found - at, 4) << "stream " << s << " item " << i;
          at = found + 1;
        }
      } else {
        for (size_t i = 0; i < compared; i++)
          ASSERT_EQ(got[s][i], want[s][i + first]) << "stream " << s << " item " << i;
      }
      // Every sample that lay wholly before the damage is there (a wiped start loses its first ones).
      if (!decoded && s < before.size() && damage != Damage::kWipedMdatStart)
        // (A last chunk of digital silence reads like the unwritten space behind it.)
        EXPECT_GE(static_cast<int>(got[s].size()) + (recording.name == "h264_silence" ? 1 : 0), before[s])
            << "stream " << s;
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

// Every picture `shown` (decoded frame hashes with their times, " @" between) is one of
// `originalShown`'s, in its order, neighbours as far apart as there.
void ExpectShownInTheOriginalsOrder(const std::vector<std::string>& shown,
                                    const std::vector<std::string>& originalShown) {
  auto split = [](const std::string& item, int64_t* time) {
    size_t at = item.find(" @");
    *time = std::stoll(item.substr(at + 2));
    return item.substr(0, at);
  };
  std::vector<std::string> pictures;
  std::vector<int64_t> times;
  for (const std::string& item : originalShown) {
    int64_t t;
    pictures.push_back(split(item, &t));
    times.push_back(t);
  }
  int64_t previous = -1, previousTime = 0;
  for (const std::string& item : shown) {
    int64_t t;
    const std::string picture = split(item, &t);
    auto found = std::find(pictures.begin(), pictures.end(), picture);
    ASSERT_NE(found, pictures.end()) << "a picture the original does not show: " << item;
    const int64_t j = found - pictures.begin();
    if (previous >= 0) {
      EXPECT_GT(j, previous) << item;
      EXPECT_GT(t, previousTime) << item;
      if (j == previous + 1) EXPECT_EQ(t - previousTime, times[j] - times[previous]) << item;
    }
    previous = j;
    previousTime = t;
  }
}

TEST(Mp4RepairTest, ProResWithPcmAndTimecode) {
  // Uncompressed audio claims any bytes, so only damages without foreign data suit it.
  for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat, Damage::kMdatSizeZero, Damage::kZerosAfterCut})
    ExpectRepaired(kProResPcm, d);
}

// Every ProRes profile is recovered whole; video that no recogniser knows leaves only sound, which
// is no repair: result 5 and no output.
TEST(Mp4RepairTest, VideoKindsBesideUncompressedAudio) {
  const std::string inputs = "-f lavfi -i testsrc=size=128x96:rate=30:duration=1:decimals=%V "
                             "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=1";
  const Recording proRes422{"prores_422_pcm", "mov", "-c:v prores_ks -profile:v 2 -c:a pcm_s16le", inputs, false, true};
  const Recording proResProxy{"prores_proxy_pcm", "mov", "-c:v prores_ks -profile:v 0 -c:a pcm_s16le", inputs, false,
                              true};
  const Recording proRes4444{"prores_4444_pcm", "mov", "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le -c:a pcm_s24le",
                             inputs, false, true};
  const Recording mjpeg{"mjpeg_pcm", "mov", "-c:v mjpeg -pix_fmt yuvj420p -q:v 5 -c:a pcm_s16le", inputs, false, true};
  struct Row {
    const Recording* recording;
    int result;
  };
  const Row rows[] = {{&proRes422, 0}, {&proResProxy, 0}, {&proRes4444, 0}, {&mjpeg, 5}};
  for (const Row& row : rows) {
    for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat}) {
      if (row.result == 0) {
        ExpectRepaired(*row.recording, d);
        continue;
      }
      SCOPED_TRACE(row.recording->name + std::string(", ") + DamageName(d));
      TempDir dir;
      std::string damaged = MakeDamaged(CameraFile(*row.recording, 2), dir, d).path;
      std::string output = dir.Path("repaired.mov");
      Mp4 mp4;
      EXPECT_EQ(mp4.Repair(damaged, CameraFile(*row.recording, 1), output), row.result);
      EXPECT_FALSE(Exists(output));
    }
  }
}

// MPEG-4 pictures beside noise as 16-bit stereo PCM in MOV, the reference of 1 s, the recording
// of 2 s.
Recording Mpeg4BesidePcm(const std::string& name, const std::string& settings, const std::string& picture,
                         const std::string& loudness) {
  return Recording{name, "mov", "-c:v mpeg4 " + settings + " -c:a pcm_s16le -ac 2",
                   "-f lavfi -i testsrc2=size=96x64:" + picture + ":duration=%V:alpha=%V "
                   "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=" + loudness,
                   false, true};
}

// MPEG-4 pictures, which carry no length, with B-pictures beside 16-bit PCM, twice as long as the
// reference, whose last chunk is longer than the others (11776 bytes beside 8192 and 4096): past
// the reference's end no picture takes in the chunk of sound behind it. At 25 a second the
// recording's last chunk, behind its last picture, is longer still (15360 bytes): it is no part of
// the picture.
TEST(Mp4RepairTest, Mpeg4PicturesPastAReferenceWithALongerLastChunk) {
  for (const Recording& r : {Mpeg4BesidePcm("mpeg4_b_pcm16_30", "-g 15 -bf 2", "rate=30", "0.02"),
                             Mpeg4BesidePcm("mpeg4_b_pcm16_25", "-g 12 -bf 1", "rate=25", "0.1")})
    for (Damage d : {Damage::kCutAtMoov, Damage::kMdatSizeZero}) ExpectRepaired(r, d);
}

// MPEG-4 pictures at 15 a second beside mono AAC at 22.05 kHz, as small cameras and phones
// recorded in 3GP: one or two frames lie behind each picture, in no pattern that repeats in the
// reference of 1 s. Past its end each picture still ends where the frames behind it begin, none
// taking in the first of two.
TEST(Mp4RepairTest, Mpeg4PicturesPastTheReferenceTakeInNoSoundFrame) {
  const Recording recording{"mpeg4_aac22_15_3gp", "3gp", "-c:v mpeg4 -b:v 300k -g 15 -bf 0 -c:a aac -b:a 32k -ac 1",
                            "-f lavfi -i testsrc2=size=176x144:rate=15:duration=%V:alpha=%V "
                            "-f lavfi -i anoisesrc=r=22050:d=%V:seed=%V:a=0.1"};
  for (Damage d : {Damage::kCutAtMoov, Damage::kMdatSizeZero}) ExpectRepaired(recording, d);
}

// Bytes that damage put into a chunk of that sound (64 at 30 % of the media data) make the
// reference's order lose its place: the MPEG-4 pictures behind them still end where the sound
// behind each begins, none taking in a chunk of it.
TEST(Mp4RepairTest, Mpeg4PicturesBehindBytesPutIntoTheSoundTakeInNoSound) {
  const Recording recording = Mpeg4BesidePcm("mpeg4_b_pcm16_25", "-g 12 -bf 1", "rate=25", "0.1");
  const std::string original = CameraFile(recording, 2);
  std::vector<uint8_t> data = ReadAll(original);
  data.resize(TopBox(data, "moov").offset);
  const fftest::Box mdat = TopBox(data, "mdat");
  const uint64_t at = mdat.offset + mdat.header + (mdat.size - mdat.header) * 3 / 10;
  std::vector<uint8_t> put(64);
  uint32_t x = 7;
  for (uint8_t& b : put) b = uint8_t((x = x * 1103515245u + 12345u) >> 23);
  data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), put.begin(), put.end());
  // The camera left the media data's size at 0.
  for (int i = 0; i < 4; i++) data[mdat.offset + i] = 0;
  TempDir dir;
  const std::string damaged = dir.Path("damaged.mov"), output = dir.Path("repaired.mov");
  ASSERT_TRUE(WriteAll(damaged, data));
  Mp4 mp4;
  ASSERT_EQ(mp4.Repair(damaged, CameraFile(recording, 1), output), 0);
  const StreamHashes want = FrameMd5(original, false), got = FrameMd5(output, false);
  ASSERT_EQ(got.size(), 2u);
  // Every picture but the one the bytes went next to is one of the original's.
  int foreign = 0;
  for (const std::string& picture : got[0])
    foreign += std::find(want[0].begin(), want[0].end(), picture) == want[0].end();
  EXPECT_LE(foreign, 1);
  // And the sound comes back but for a packet or two.
  auto bytes = [](const std::vector<std::string>& items) {
    int64_t sum = 0;
    for (const std::string& item : items) sum += std::stoll(item);
    return sum;
  };
  EXPECT_GE(bytes(got[1]), bytes(want[1]) - 2 * 4096);
}

// Of samples in file order, the first picture past half the media data that `sounds` samples of
// sound follow; packets.size() where none does.
size_t PictureFollowedBySoundPastHalf(const std::vector<PacketAt>& packets, const fftest::Box& mdat, size_t sounds) {
  for (size_t i = 0; i + sounds < packets.size(); i++) {
    bool followed = packets[i].stream == 0 && packets[i].pos >= static_cast<int64_t>(mdat.offset + mdat.size / 2);
    for (size_t k = 1; followed && k <= sounds; k++) followed = packets[i + k].stream == 1;
    if (followed) return i;
  }
  return packets.size();
}

// A sample's bytes in the file's bytes.
std::vector<uint8_t> SampleBytes(const std::vector<uint8_t>& data, const PacketAt& p) {
  return std::vector<uint8_t>(data.begin() + p.pos, data.begin() + p.pos + p.size);
}

// The bytes of each sample of the file's streams 0 (pictures) and 1 (sound).
std::array<std::set<std::vector<uint8_t>>, 2> SamplesOf(const std::string& path) {
  const std::vector<uint8_t> data = ReadAll(path);
  std::array<std::set<std::vector<uint8_t>>, 2> samples;
  for (const PacketAt& p : ProbedPackets(path))
    if (p.stream == 0 || p.stream == 1) samples[static_cast<size_t>(p.stream)].insert(SampleBytes(data, p));
  return samples;
}

// `damaged` written as a file of `extension` and repaired with `reference` (result 0): the bytes of
// each sample of the repaired file's streams 0 and 1.
void RepairedSamples(const std::vector<uint8_t>& damaged, const std::string& reference, const std::string& extension,
                     std::array<std::set<std::vector<uint8_t>>, 2>* got) {
  TempDir dir;
  const std::string path = dir.Path("damaged." + extension), output = dir.Path("repaired." + extension);
  ASSERT_TRUE(WriteAll(path, damaged));
  Mp4 mp4;
  ASSERT_EQ(mp4.Repair(path, reference, output), 0);
  *got = SamplesOf(output);
}

// H.264 pictures of noise, many times larger than the plain pictures of the reference: the picture
// in front of one that the data's end cut, or whose end zeros wrote over, is kept, as is every
// picture in front of it.
TEST(Mp4RepairTest, PicturesFarLargerThanTheReferencesKeepTheLastInFrontOfDamage) {
  const Recording noise{"h264_noise_over_plain", "mp4", "-c:v libx264 -preset ultrafast -bf 0 -g 25 -pix_fmt yuv420p",
                        "-f lavfi -i testsrc2=size=320x240:rate=25:duration=%V,"
                        "geq=lum=lum(X\\,Y)+(%V-1)*(random(1)*200-100):cb=cb(X\\,Y):cr=cr(X\\,Y)"};
  const std::string original = CameraFile(noise, 2);
  const std::vector<uint8_t> data = ReadAll(original);
  const fftest::Box mdat = TopBox(data, "mdat");
  std::vector<PacketAt> pictures = PacketsInFileOrder(original);
  ASSERT_GT(pictures.size(), 40u);
  struct Case {
    const char* name;
    double at;   // share of the media data where the damage begins
    bool zeros;  // 20000 zeros there, else the data's end
  };
  for (const Case& c : {Case{"cut at 30 %", 0.3, false}, Case{"cut at 60 %", 0.6, false},
                        Case{"cut at 90 %", 0.9, false}, Case{"zeros at 50 %", 0.5, true}}) {
    SCOPED_TRACE(c.name);
    const size_t from = mdat.offset + mdat.header + static_cast<size_t>(c.at * double(mdat.size - mdat.header));
    const size_t end = c.zeros ? TopBox(data, "moov").offset : from;
    std::vector<uint8_t> damaged(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(end));
    if (c.zeros) std::fill(damaged.begin() + from, damaged.begin() + from + 20000, 0);
    std::array<std::set<std::vector<uint8_t>>, 2> got;
    ASSERT_NO_FATAL_FAILURE(RepairedSamples(damaged, CameraFile(noise, 1), "mp4", &got));
    for (const PacketAt& p : pictures)
      if (p.pos + p.size <= static_cast<int64_t>(from))
        EXPECT_TRUE(got[0].count(SampleBytes(data, p)))
            << "lost the picture at " << p.pos << " (damage at " << from << ")";
  }
}

// GStreamer's x264 beside a tone as 16-bit PCM in qtmux's MOV, the pictures many times larger than
// those of the reference (another scene), 4 KB of zeros every 32 KB of the media data: a picture whose
// end the zeros wrote over, where the reference's order has sound due, opens no chunk of sound. The
// sound's last chunk behind the pictures comes back, each of its frames that the zeros missed.
TEST(Mp4RepairTest, PictureWhoseEndZerosWroteOverOpensNoSoundChunk) {
  const auto recording = [](const std::string& name, const std::string& pattern) {
    return Recording{name, "mov",
                     "qtmux name=m ! filesink location=%O videotestsrc pattern=" + pattern +
                         " num-buffers=120 ! video/x-raw,width=480,height=270,framerate=30/1 ! videoconvert ! "
                         "x264enc speed-preset=veryfast key-int-max=30 threads=1 ! h264parse ! queue ! m. "
                         "audiotestsrc wave=sine num-buffers=187 samplesperbuffer=1024 ! "
                         "audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved ! queue ! m.",
                     "", true, true};
  };
  const std::string original = CameraFile(recording("gst_x264_smpte_tone_pcm16", "smpte"), 1);
  const std::string reference = CameraFile(recording("gst_x264_ball_tone_pcm16", "ball"), 1);
  const std::vector<PacketAt> packets = PacketsInFileOrder(original);
  size_t last = packets.size();
  while (last > 0 && packets[last - 1].stream != 0) last--;
  constexpr size_t kEvery = 32768, kHole = 4096;
  for (size_t first : {kEvery + 2048, kEvery + 4096}) {
    SCOPED_TRACE("zeros from " + std::to_string(first) + " bytes into the media data");
    ZeroedRanges holes;
    const std::vector<uint8_t> data = CutWithZerosEvery(original, first, kEvery, kHole, &holes);
    std::array<std::set<std::vector<uint8_t>>, 2> got;
    ASSERT_NO_FATAL_FAILURE(RepairedSamples(data, reference, "mov", &got));
    int whole = 0, lost = 0;
    for (size_t i = last; i < packets.size(); i++) {
      const PacketAt& p = packets[i];
      if (Touches(holes, p)) continue;
      whole++;
      lost += !got[1].count(SampleBytes(data, p));
    }
    ASSERT_GE(whole, 3);
    EXPECT_EQ(lost, 0) << "of the " << whole << " whole sound frames behind the last picture";
  }
}

// MPEG-4 pictures (with and without B-pictures) beside AAC, the media data cut half-way into the
// second AAC frame behind a picture: the picture, which carries no length and no start code follows,
// ends where the frames behind it begin. Every sample that ends before the cut comes back.
TEST(Mp4RepairTest, Mpeg4PictureInFrontOfAacFramesTheEndCutIsKept) {
  const std::string inputs = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=%V:alpha=%V "
                             "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.2";
  const Recording recordings[] = {
      {"mpeg4_aac_cut_in_frame", "mp4", "-c:v mpeg4 -q:v 5 -g 25 -bf 0 -c:a aac -b:a 64k", inputs},
      {"mpeg4_b2_aac_cut_in_frame", "mp4", "-c:v mpeg4 -q:v 5 -g 25 -bf 2 -c:a aac -b:a 64k", inputs}};
  for (const Recording& r : recordings) {
    SCOPED_TRACE(r.name);
    const std::string original = CameraFile(r, 2);
    const std::vector<PacketAt> packets = PacketsInFileOrder(original);
    std::vector<uint8_t> data = ReadAll(original);
    const size_t i = PictureFollowedBySoundPastHalf(packets, TopBox(data, "mdat"), 2);
    ASSERT_LT(i, packets.size());
    data.resize(static_cast<size_t>(packets[i + 2].pos + packets[i + 2].size / 2));
    std::array<std::set<std::vector<uint8_t>>, 2> got;
    ASSERT_NO_FATAL_FAILURE(RepairedSamples(data, CameraFile(r, 1), "mp4", &got));
    for (size_t k = 0; k <= i + 1; k++)
      EXPECT_TRUE(got[static_cast<size_t>(packets[k].stream)].count(SampleBytes(data, packets[k])))
          << "stream " << packets[k].stream << " lost its sample at " << packets[k].pos << " (cut at " << data.size()
          << ")";
  }
}

// MPEG-4 pictures beside loud noise as 16-bit PCM in MOV, mono or stereo, with or without
// B-pictures, the index lost: the sound tells nothing of where its chunks begin, yet each picture
// ends where it reads whole in front of whole chunks of the sound. Every picture comes back with its
// bytes (the last aside, which the recording's short last chunk follows).
TEST(Mp4RepairTest, Mpeg4PicturesBesideLoudPcmEndInFrontOfItsChunks) {
  const std::string inputs = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=%V:alpha=%V "
                             "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.2";
  const Recording recordings[] = {
      {"mpeg4_loud_mono_pcm16", "mov", "-c:v mpeg4 -q:v 5 -g 25 -bf 0 -c:a pcm_s16le -ac 1", inputs, false, true},
      {"mpeg4_b2_loud_mono_pcm16", "mov", "-c:v mpeg4 -q:v 5 -g 25 -bf 2 -c:a pcm_s16le -ac 1", inputs, false, true},
      {"mpeg4_b2_loud_stereo_pcm16", "mov", "-c:v mpeg4 -q:v 5 -g 25 -bf 2 -c:a pcm_s16le -ac 2", inputs, false,
       true}};
  for (const Recording& r : recordings) {
    SCOPED_TRACE(r.name);
    const std::string original = CameraFile(r, 2);
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    std::array<std::set<std::vector<uint8_t>>, 2> got;
    ASSERT_NO_FATAL_FAILURE(RepairedSamples(data, CameraFile(r, 1), "mov", &got));
    std::vector<PacketAt> pictures;
    for (const PacketAt& p : ProbedPackets(original))
      if (p.stream == 0) pictures.push_back(p);
    ASSERT_GT(pictures.size(), 40u);
    int lost = 0;
    for (size_t i = 0; i + 1 < pictures.size(); i++) lost += !got[0].count(SampleBytes(data, pictures[i]));
    EXPECT_EQ(lost, 0) << "of " << pictures.size() - 1;
  }
}

// MPEG-4 pictures with two B-pictures between I- and P-pictures, beside AAC (or a tone as 16-bit
// PCM in MOV): zeros over a P-picture's bytes, its B-pictures whole behind them. The P-picture in
// front of the zeros shows where it did, before those B-pictures: the pictures kept show in the
// original's order.
TEST(Mp4RepairTest, Mpeg4PicturesAroundALostPPictureShowInTheirOrder) {
  const std::string testsrc = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=%V:alpha=%V ";
  const Recording aac{"mpeg4_b2_aac_lost_p", "mp4", "-c:v mpeg4 -q:v 5 -g 25 -bf 2 -c:a aac -b:a 64k",
                      testsrc + "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.2"};
  const Recording pcm{"mpeg4_b2_tone_pcm16_lost_p", "mov", "-c:v mpeg4 -q:v 5 -g 25 -bf 2 -c:a pcm_s16le",
                      testsrc + "-f lavfi -i sine=frequency=%V40:sample_rate=48000:duration=%V", false, true};
  for (const Recording* r : {&aac, &pcm}) {
    SCOPED_TRACE(r->name);
    const std::string original = CameraFile(*r, 2);
    std::vector<uint8_t> data = ReadAll(original);
    std::vector<PacketAt> pictures;
    for (const PacketAt& p : ProbedPackets(original))
      if (p.stream == 0) pictures.push_back(p);
    // A P-picture past half the pictures whose two B-pictures follow it, behind a P-picture with two.
    size_t lost = pictures.size() / 2;
    auto anchor = [&](size_t i) {
      return !pictures[i].key && i + 2 < pictures.size() && pictures[i + 1].pts < pictures[i].pts &&
             pictures[i + 2].pts < pictures[i].pts;
    };
    while (lost + 3 < pictures.size() && !(anchor(lost) && anchor(lost - 3))) lost++;
    ASSERT_LT(lost + 3, pictures.size());
    data.resize(TopBox(data, "moov").offset);
    std::fill(data.begin() + pictures[lost].pos, data.begin() + pictures[lost].pos + pictures[lost].size, 0);
    TempDir dir;
    const std::string damaged = dir.Path("damaged." + r->extension), output = dir.Path("repaired." + r->extension);
    ASSERT_TRUE(WriteAll(damaged, data));
    Mp4 mp4;
    ASSERT_EQ(mp4.Repair(damaged, CameraFile(*r, 1), output), 0);
    // Each picture kept, by its bytes: the original's presentation time and the repaired one's.
    std::map<std::vector<uint8_t>, int64_t> shownAt;
    for (const PacketAt& p : pictures) shownAt[SampleBytes(data, p)] = p.pts;
    const std::vector<uint8_t> repaired = ReadAll(output);
    std::vector<std::pair<int64_t, int64_t>> kept;
    for (const PacketAt& p : ProbedPackets(output)) {
      auto at = shownAt.find(SampleBytes(repaired, p));
      if (p.stream == 0 && at != shownAt.end()) kept.emplace_back(at->second, p.pts);
    }
    // The P-picture in front and the B-pictures behind the zeros are among them.
    auto keeps = [&](size_t i) {
      return std::any_of(kept.begin(), kept.end(), [&](const auto& k) { return k.first == pictures[i].pts; });
    };
    ASSERT_TRUE(keeps(lost - 3) && keeps(lost + 1) && keeps(lost + 2));
    std::sort(kept.begin(), kept.end());
    for (size_t i = 1; i < kept.size(); i++)
      EXPECT_LT(kept[i - 1].second, kept[i].second) << "shown " << kept[i - 1].first << " then " << kept[i].first;
  }
}

// Media data whose box's size says it ends 16 bytes into the chunk of sound behind a picture, too
// soon to tell where that sound begins: the picture is kept to the end, the pictures before it too.
TEST(Mp4RepairTest, Mpeg4PictureInFrontOfSoundTheEndCutIsKept) {
  const Recording recording = Mpeg4BesidePcm("mpeg4_b_pcm16_30", "-g 15 -bf 2", "rate=30", "0.02");
  const std::string original = CameraFile(recording, 2);
  const std::vector<PacketAt> packets = PacketsInFileOrder(original);
  std::vector<uint8_t> data = ReadAll(original);
  const fftest::Box mdat = TopBox(data, "mdat");
  const size_t i = PictureFollowedBySoundPastHalf(packets, mdat, 1);
  ASSERT_LT(i, packets.size());
  const int64_t cut = packets[i + 1].pos + 16;
  data.resize(static_cast<size_t>(cut));
  const uint32_t size = static_cast<uint32_t>(cut - static_cast<int64_t>(mdat.offset));
  for (int k = 0; k < 4; k++) data[mdat.offset + k] = uint8_t(size >> (24 - 8 * k));
  TempDir dir;
  const std::string damaged = dir.Path("damaged.mov"), output = dir.Path("repaired.mov");
  ASSERT_TRUE(WriteAll(damaged, data));
  Mp4 mp4;
  ASSERT_EQ(mp4.Repair(damaged, CameraFile(recording, 1), output), 0);
  int pictures = 0;
  for (const PacketAt& p : ProbedPackets(output)) pictures += p.stream == 0;
  int before = 0;
  for (size_t k = 0; k <= i; k++) before += packets[k].stream == 0;
  EXPECT_EQ(pictures, before);
}

// How a take ends on the card: behind its last sample, or half-way into the last sample of a stream,
// followed by unwritten space (zeros) or erased flash (0xFF).
struct TakeEnd {
  const char* name;
  size_t size;
  uint8_t fill;
  int halfWritten;  // -1: none, else the stream whose last sample the end cuts in half
};

// The take ended so, its media data's size left at 0, comes back with every sample that lies wholly
// before the end, byte for byte, and decodes cleanly. The reference is `reference`'s first variant,
// by default the recording's; `streams` (0: all) of the original's streams come back, the first.
void ExpectEveryWholeSampleKept(const Recording& recording, const TakeEnd& end, const Recording* reference = nullptr,
                                size_t streams = 0) {
  SCOPED_TRACE(recording.name + ", " + end.name);
  const std::string original = CameraFile(recording, 2);
  const StreamHashes want = FrameMd5(original, false);
  std::vector<uint8_t> data = ReadAll(original);
  const fftest::Box mdat = TopBox(data, "mdat");
  data.resize(TopBox(data, "moov").offset);
  for (int i = 0; i < 4; i++) data[mdat.offset + i] = 0;
  int64_t cut = static_cast<int64_t>(data.size());
  if (end.halfWritten >= 0)
    for (const PacketAt& p : PacketsInFileOrder(original))
      if (p.stream == end.halfWritten) cut = p.pos + p.size / 2;
  data.resize(static_cast<size_t>(cut));
  data.resize(data.size() + end.size, end.fill);
  TempDir dir;
  const std::string input = dir.Path("damaged." + recording.extension);
  const std::string output = dir.Path("repaired." + recording.extension);
  ASSERT_TRUE(WriteAll(input, data));
  Mp4 mp4;
  ASSERT_EQ(mp4.Repair(input, CameraFile(reference ? *reference : recording, 1), output), 0);
  const StreamHashes got = FrameMd5(output, false);
  const std::vector<int> before = PacketsBefore(original, cut);
  ASSERT_EQ(got.size(), streams ? streams : want.size());
  for (size_t s = 0; s < got.size(); s++) {
    EXPECT_EQ(static_cast<int>(got[s].size()), before[s]) << "stream " << s;
    for (size_t k = 0; k < got[s].size() && k < want[s].size(); k++)
      ASSERT_EQ(got[s][k], want[s][k]) << "stream " << s << " item " << k;
  }
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
}

// A take that ends in unwritten space (zeros) or erased flash: the last MPEG-4 picture, which carries
// no length, ends where the sound frames behind it begin, and those reach the fill. Every sample is
// kept, as where the data ends there; a last picture half written is left out alone.
TEST(Mp4RepairTest, Mpeg4TakeEndingInFillKeepsItsLastPictureAndSound) {
  const Recording mp4{"mpeg4_aac_15_3gp_tail", "mp4", "-c:v mpeg4 -g 15 -bf 0 -c:a aac -b:a 64k",
                      "-f lavfi -i testsrc2=size=160x120:rate=30:duration=%V:alpha=%V "
                      "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.2"};
  const Recording mov{"mpeg4_b_aac_tail", "mov", "-c:v mpeg4 -g 15 -bf 2 -c:a aac -b:a 64k", mp4.inputs};
  const TakeEnd ends[] = {{"10 KB of zeros", 10240, 0, -1},
                          {"1 MB of zeros", 1 << 20, 0, -1},
                          {"64 KB of erased flash", 65536, 0xFF, -1},
                          {"half a picture, zeros", 10240, 0, 0}};
  for (const Recording* r : {&mp4, &mov})
    for (const TakeEnd& end : ends) ExpectEveryWholeSampleKept(*r, end);
}

// Uncompressed sound whose last chunk, shorter than the others, erased flash or unwritten space
// follows: its claim of a whole chunk runs into the fill, and the frames written in front of it are
// kept, also where a picture is due behind the chunk and the fill runs on far past the claim.
TEST(Mp4RepairTest, UncompressedAudioInFrontOfFillKeepsItsLastChunk) {
  const std::string inputs = "-f lavfi -i testsrc2=size=160x120:rate=30:duration=%V:alpha=%V "
                             "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.2";
  const Recording pcm16{"h264_pcm16_mono_tail", "mov",
                        "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a pcm_s16le", inputs, false,
                        true};
  const Recording pcm24{"h264_pcm24_quad_tail", "mov",
                        "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a pcm_s24le -ac 4", inputs,
                        false, true};
  const Recording proRes{"prores_pcm24_tail", "mov", "-c:v prores_ks -profile:v 1 -c:a pcm_s24le", inputs, false,
                         true};

  // (The head of a picture that the fill cut is no sound.)
  const TakeEnd ends[] = {{"64 KB of erased flash", 65536, 0xFF, -1},
                          {"64 KB of zeros", 65536, 0, -1},
                          {"1 MB of zeros", 1 << 20, 0, -1},
                          {"half a picture, zeros", 65536, 0, 0}};
  for (const Recording* r : {&pcm16, &pcm24, &proRes})
    for (const TakeEnd& end : ends) ExpectEveryWholeSampleKept(*r, end);
  // ffmpeg's last chunk behind the last HEVC picture of 3 s, 5376 bytes, longer than the claim of the
  // 4096 of a reference of 2 s.
  const auto hevc = [](const std::string& name, const std::string& seconds) {
    return Recording{name, "mov",
                     "-c:v libx265 -preset ultrafast -x265-params keyint=30:log-level=error -pix_fmt yuv420p "
                     "-c:a pcm_s16le",
                     "-f lavfi -i testsrc2=size=160x120:rate=30:duration=" + seconds + ":alpha=%V "
                     "-f lavfi -i anoisesrc=r=48000:d=" + seconds + ":seed=%V:a=0.2",
                     false, true};
  };
  const Recording hevcReference = hevc("hevc_pcm16_mono_2s", "2"), hevcTake = hevc("hevc_pcm16_mono_3s", "3");
  for (size_t k = 0; k < 3; k++) ExpectEveryWholeSampleKept(hevcTake, ends[k], &hevcReference);
  // Its last picture half written, zeros behind: the picture's head (its slice ends in the zeros) is
  // no sound packet.
  ExpectEveryWholeSampleKept(hevcTake, ends[3], &hevcReference);
  // qtmux's last chunk of 32 KB behind the last picture, a take of 3 s beside a reference of 1.33 s
  // whose chunks hold up to 44 KB.
  const auto qtmux = [](const std::string& name, int pictures, int buffers) {
    return Recording{name, "mov",
                     "videotestsrc num-buffers=" + std::to_string(pictures) + " pattern=snow ! "
                     "video/x-raw,width=160,height=120,framerate=30/1 ! x264enc bframes=0 key-int-max=30 ! "
                     "video/x-h264,stream-format=avc,alignment=au ! qtmux name=m ! filesink location=%O "
                     "audiotestsrc num-buffers=" + std::to_string(buffers) + " wave=white-noise ! "
                     "audio/x-raw,rate=44100,channels=2,format=S16LE ! m.",
                     "", true, true};
  };
  const Recording shortReference = qtmux("gst_qtmux_pcm_40", 40, 62), take = qtmux("gst_qtmux_pcm_90", 90, 140);
  for (const TakeEnd& end : ends) ExpectEveryWholeSampleKept(take, end, &shortReference);
}

// A fragmented take whose last fragment's uncompressed sound erased flash follows up to the data's
// end: the sound ends where the flash begins (its last packet made whole), the flash is not kept as
// samples of -1 past the last picture (behind 2 s of sound, 0.67 s of them were).
TEST(Mp4RepairTest, FragmentedSoundInFrontOfErasedFlashEndsWhereTheFlashBegins) {
  const Recording fragmented{"hevc_pcm16_fragmented_tail", "mov",
                             "-c:v libx265 -preset ultrafast -x265-params keyint=30:log-level=error "
                             "-pix_fmt yuv420p -c:a pcm_s16le -movflags frag_keyframe+empty_moov",
                             "-f lavfi -i testsrc2=size=160x120:rate=30:duration=%V:alpha=%V "
                             "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.2",
                             false, true};
  const std::string original = CameraFile(fragmented, 2);
  std::vector<uint8_t> data = ReadAll(original);
  uint64_t end = 0;
  for (const fftest::Box& box : fftest::ListBoxes(data, 0, data.size()))
    if (box.type == "mdat") end = box.offset + box.size;
  ASSERT_GT(end, 0u);
  data.resize(end);
  data.resize(data.size() + 65536, 0xFF);
  TempDir dir;
  const std::string damaged = dir.Path("damaged.mov"), output = dir.Path("repaired.mov");
  ASSERT_TRUE(WriteAll(damaged, data));
  Mp4 mp4;
  ASSERT_EQ(mp4.Repair(damaged, CameraFile(fragmented, 1), output), 0);
  const StreamHashes want = FrameMd5(original, false), got = FrameMd5(output, false);
  ASSERT_EQ(got.size(), 2u);
  // The sound is the original's, its last packet filled up to a whole one at most (as in front of
  // unwritten space).
  ASSERT_LE(got[1].size(), want[1].size());
  for (size_t k = 0; k + 1 < got[1].size(); k++) EXPECT_EQ(got[1][k], want[1][k]) << "item " << k;
}

// Sound of a kind the engine leaves out (Opus, AC-3) behind the last pictures, then unwritten space
// or erased flash: the fill is where the data ends, and the last picture in front of the left-out
// frames is kept; a picture that the fill cut is left out alone.
TEST(Mp4RepairTest, PicturesInFrontOfLeftOutSoundAndFillAreKept) {
  const std::string inputs = "-f lavfi -i testsrc2=size=160x120:rate=30:duration=%V:alpha=%V "
                             "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.2";
  const Recording opus{"h264_opus_tail", "mp4",
                       "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a libopus -b:a 64k", inputs};
  const Recording ac3{"hevc_ac3_tail", "mov",
                      "-c:v libx265 -preset ultrafast -x265-params keyint=30:log-level=error -pix_fmt yuv420p "
                      "-c:a ac3 -b:a 96k",
                      inputs};
  const TakeEnd ends[] = {{"10 KB of zeros", 10240, 0, -1},
                          {"64 KB of erased flash", 65536, 0xFF, -1},
                          {"half a picture, zeros", 10240, 0, 0},
                          {"half a sound frame, zeros", 10240, 0, 1}};
  for (const Recording* r : {&opus, &ac3})
    for (const TakeEnd& end : ends) ExpectEveryWholeSampleKept(*r, end, nullptr, 1);
}

// Quiet 16-bit PCM beside MPEG-4 pictures: its samples near zero read as start codes now and then,
// one 75 bytes into the chunk behind the picture at 0.24 s; the picture ends where the chunk
// begins, taking none of its bytes, and the chunk is not lost as damage.
TEST(Mp4RepairTest, Mpeg4PictureEndsBeforeQuietSoundThatReadsAsAStartCode) {
  const Recording quiet{"mpeg4_quiet_pcm16_25", "mov", "-c:v mpeg4 -g 12 -bf 0 -c:a pcm_s16le -ac 2",
                        "-f lavfi -i testsrc2=size=96x64:rate=25:duration=2:alpha=%V "
                        "-f lavfi -i anoisesrc=r=48000:d=2:seed=%V:a=0.02",
                        false, true};
  for (Damage d : {Damage::kCutAtMoov, Damage::kMdatSizeZero}) ExpectRepaired(quiet, d);
}

// Interlaced MPEG-4 at 29.97 beside mono 16-bit PCM: many pictures end in skipped macroblocks,
// 0xFF bytes that read as samples near -1 running on into the chunk of sound behind them. Each
// picture ends where that chunk begins, taking none of it and losing none of its own bytes.
TEST(Mp4RepairTest, Mpeg4PictureEndingInSkippedMacroblocksEndsWhereItsSoundBegins) {
  const Recording interlaced{"mpeg4_interlaced_mono_pcm16", "mov",
                             "-vf interlace -c:v mpeg4 -flags +ildct+ilme -q:v 4 -g 15 -bf 0 -c:a pcm_s16le -ac 1",
                             "-f lavfi -i testsrc2=size=720x480:rate=60000/1001:duration=%V:alpha=%V "
                             "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=%V",
                             false, true};
  for (Damage d : {Damage::kCutAtMoov, Damage::kMdatSizeZero}) ExpectRepaired(interlaced, d);
}

// The last MPEG-4 picture (at 30 a second, B-pictures between) in front of the last chunks of mono
// 16-bit PCM: its last bytes (macroblocks and their stuffing) read as loud noise, and as the silence
// behind it reads, as unwritten space. It ends where it decodes whole (a B-picture behind the
// pictures it refers to): with noise, it and the three chunks behind it come back byte for byte (a
// P-picture of 90 read 14 bytes short, a B-picture of 75 two); with silence (whose last chunks read
// as the unwritten space behind the last sample) every picture does.
TEST(Mp4RepairTest, LastMpeg4PictureInFrontOfPcmEndsWhereItDecodesWhole) {
  const std::string settings = "-c:v mpeg4 -bf 1 -q:v 4 -g 15 -c:a pcm_s16le -ac 1";
  const std::string pictures = "-f lavfi -i testsrc2=size=320x240:rate=30:duration=3 ";
  for (const Recording& noise :
       {Recording{"mpeg4_b_last_pink_pcm16", "mov", settings,
                  pictures + "-f lavfi -i anoisesrc=r=48000:d=3:seed=%V:colour=pink:a=0.5", false, true},
        Recording{"mpeg4_b_last_b_pink_pcm16", "mov", settings,
                  "-f lavfi -i testsrc2=size=320x240:rate=30:duration=%V.5 "
                  "-f lavfi -i anoisesrc=r=48000:d=%V.5:seed=%V:colour=pink:a=0.5",
                  false, true}})
    ExpectRepaired(noise, Damage::kCutAtMoov);

  const Recording silence{"mpeg4_b_last_silent_pcm16", "mov", settings,
                          pictures + "-f lavfi -i anullsrc=r=48000:channel_layout=mono:duration=3", false, true};
  const std::string original = CameraFile(silence, 2);
  TempDir dir;
  const std::string output = dir.Path("repaired.mov");
  Mp4 mp4;
  ASSERT_EQ(mp4.Repair(MakeDamaged(original, dir, Damage::kCutAtMoov).path, CameraFile(silence, 1), output), 0);
  const StreamHashes want = FrameMd5(original, false), got = FrameMd5(output, false);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], want[0]);
  ASSERT_LE(got[1].size(), want[1].size());
  EXPECT_TRUE(std::equal(got[1].begin(), got[1].end(), want[1].begin()));
}

// MPEG-4 pictures of 1280x720, scaled up from a small test picture, beside AAC: the P-pictures skip
// hundreds of macroblocks in a row, one bits that read as a run of erased flash (71 bytes of 0xFF).
// They decode whole and are kept (31 of 60 were lost as damage, with the pictures behind them).
TEST(Mp4RepairTest, Mpeg4PicturesSkippingLongRunsOfMacroblocksAreKept) {
  const Recording recording{"mpeg4_720_skipped_runs_aac", "mov", "-s 1280x720 -c:v mpeg4 -bf 0 -q:v 3 -g 30 -c:a aac",
                            "-f lavfi -i testsrc2=size=320x240:rate=30:duration=%V "
                            "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=%V"};
  ExpectRepaired(recording, Damage::kCutAtMoov);
}

// A hole of zeros or erased flash inside a ProRes picture loses that picture alone: the slices it
// covers are no sample, and the pictures and sound around it come back, no sound chunk taking in
// the picture's head where the hole runs on over the sound behind it.
TEST(Mp4RepairTest, ProResPictureUnderAHoleIsLeftOut) {
  const std::string inputs = "-f lavfi -i testsrc=size=%S:rate=%R:duration=2:decimals=%V "
                             "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2";
  auto sized = [&](const std::string& size, const std::string& rate) {
    std::string s = inputs;
    s.replace(s.find("%S"), 2, size);
    return s.replace(s.find("%R"), 2, rate);
  };
  const Recording proRes4444{"prores_4444_alpha_pcm", "mov",
                             "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le -c:a pcm_s24le",
                             sized("128x96", "30"), false, true};
  const Recording proResLt{"prores_lt_pcm24_quad", "mov", "-c:v prores_ks -profile:v 1 -c:a pcm_s24le -ac 4",
                           sized("320x240", "30000/1001"), false, true};
  for (const Recording* recording : {&kProResPcm, &proRes4444, &proResLt}) {
    const std::string original = CameraFile(*recording, 2);
    const std::vector<PacketAt> packets = ProbedPackets(original);
    const StreamHashes want = FrameMd5(original, false);
    std::vector<const PacketAt*> pictures;
    for (const PacketAt& p : packets)
      if (p.stream == 0) pictures.push_back(&p);
    ASSERT_GT(pictures.size(), 40u);
    const PacketAt& holed = *pictures[20];
    struct Hole {
      int64_t end;
      uint8_t fill;
    };
    const int64_t middle = holed.pos + holed.size * 2 / 3;
    for (const Hole& hole : {Hole{middle, 0}, Hole{middle, 0xFF}, Hole{pictures[21]->pos, 0}}) {
      const int64_t begin = holed.pos + holed.size / 3, end = hole.end;
      SCOPED_TRACE(recording->name + ", hole of " + std::to_string(hole.fill) + " up to " + std::to_string(end));
      std::vector<uint8_t> data = ReadAll(original);
      data.resize(TopBox(data, "moov").offset);
      std::fill(data.begin() + begin, data.begin() + end, hole.fill);
      TempDir dir;
      ASSERT_TRUE(WriteAll(dir.Path("damaged.mov"), data));
      Mp4 mp4;
      ASSERT_EQ(mp4.Repair(dir.Path("damaged.mov"), CameraFile(*recording, 1), dir.Path("out.mov")), 0);
      std::string errors;
      EXPECT_TRUE(DecodesCleanly(dir.Path("out.mov"), &errors)) << errors;
      const StreamHashes got = FrameMd5(dir.Path("out.mov"), false);
      ASSERT_EQ(got.size(), 2u);
      std::multiset<std::string> expected(want[0].begin(), want[0].end());
      expected.erase(expected.find(want[0][20]));
      EXPECT_EQ(std::multiset<std::string>(got[0].begin(), got[0].end()), expected);
      // Every sound packet is one of the original's; only those under the hole are missing.
      size_t holedSound = 0;
      for (const PacketAt& p : packets) holedSound += p.stream == 1 && p.pos < end && p.pos + p.size > begin;
      std::multiset<std::string> sound(want[1].begin(), want[1].end());
      for (const std::string& hash : got[1]) {
        auto at = sound.find(hash);
        EXPECT_NE(at, sound.end()) << hash;
        if (at != sound.end()) sound.erase(at);
      }
      EXPECT_EQ(sound.size(), holedSound);
    }
  }
}

// A ProRes frame whose size damage raised beyond the media data is no sample, at the head of the
// media data as in its middle: the scan goes on at the next frame, and nothing else is lost.
TEST(Mp4RepairTest, ProResFrameWithADamagedSizeIsLeftOut) {
  const std::string original = CameraFile(kProResPcm, 2);
  const StreamHashes want = FrameMd5(original, false);
  ASSERT_EQ(want.size(), 2u);
  std::vector<int64_t> pictureAt;
  for (const PacketAt& p : ProbedPackets(original))
    if (p.stream == 0) pictureAt.push_back(p.pos);
  ASSERT_GT(pictureAt.size(), 20u);
  const std::vector<uint8_t> originalBytes = ReadAll(original);
  for (size_t damaged : {0u, 20u}) {
    for (uint8_t high : {uint8_t(0xFF), uint8_t(0x01)}) {
      SCOPED_TRACE("picture " + std::to_string(damaged) + ", size's high byte " + std::to_string(high));
      std::vector<uint8_t> data(originalBytes.begin(), originalBytes.begin() + TopBox(originalBytes, "moov").offset);
      data[pictureAt[damaged]] = high;
      TempDir dir;
      ASSERT_TRUE(WriteAll(dir.Path("damaged.mov"), data));
      Mp4 mp4;
      ASSERT_EQ(mp4.Repair(dir.Path("damaged.mov"), CameraFile(kProResPcm, 1), dir.Path("out.mov")), 0);
      std::string errors;
      EXPECT_TRUE(DecodesCleanly(dir.Path("out.mov"), &errors)) << errors;
      const StreamHashes got = FrameMd5(dir.Path("out.mov"), false);
      ASSERT_EQ(got.size(), 2u);
      std::multiset<std::string> expected(want[0].begin(), want[0].end());
      expected.erase(expected.find(want[0][damaged]));
      EXPECT_EQ(std::multiset<std::string>(got[0].begin(), got[0].end()), expected);
      EXPECT_EQ(std::multiset<std::string>(got[1].begin(), got[1].end()),
                std::multiset<std::string>(want[1].begin(), want[1].end()));
    }
  }
}

// Holes in ProRes pictures beside 24-bit PCM: those that each run from a picture into the next,
// three pictures apart, and 64 KiB ones spread over the media data. The intact pictures and sound
// chunks between and in front of them come back (the damaged pictures behind them still end their
// claims), no sound chunk takes in a damaged picture's head, and nothing else is lost: of a chunk
// that a hole ends in, the frames behind the hole in front of its first whole packet come back
// as a packet of their own.
TEST(Mp4RepairTest, SamplesBesideHoledProResPicturesComeBack) {
  const Recording small{"prores_pcm24_stereo_24", "mov", "-c:v prores_ks -profile:v 3 -c:a pcm_s24le -ac 2",
                        "-f lavfi -i testsrc=size=128x96:rate=24:duration=2:decimals=%V "
                        "-f lavfi -i anoisesrc=r=48000:d=2:seed=%V", false, true};
  const Recording quad{"prores_lt_pcm24_quad_noise", "mov",
                       "-vf noise=alls=10:allf=t+u -c:v prores_ks -profile:v 1 -c:a pcm_s24le -ac 4",
                       "-f lavfi -i testsrc2=size=320x180:rate=30000/1001:duration=3:alpha=%V "
                       "-f lavfi -i anoisesrc=r=48000:d=3:seed=%V", false, true};
  for (bool spread : {false, true}) {
    const Recording& recording = spread ? quad : small;
    SCOPED_TRACE(recording.name);
    const std::string original = CameraFile(recording, 2);
    const std::vector<PacketAt> packets = ProbedPackets(original);
    const StreamHashes hashes = FrameMd5(original, false);
    ASSERT_EQ(hashes.size(), 2u);
    std::vector<const PacketAt*> pictures, sound;
    for (const PacketAt& p : packets) {
      if (p.stream == 0) pictures.push_back(&p);
      if (p.stream == 1) sound.push_back(&p);
    }
    ASSERT_GT(pictures.size(), 30u);
    ASSERT_FALSE(sound.empty());
    const std::vector<uint8_t> originalBytes = ReadAll(original);
    const fftest::Box mdat = TopBox(originalBytes, "mdat");
    const int64_t body = static_cast<int64_t>(mdat.offset + mdat.header);
    const int64_t moovAt = static_cast<int64_t>(TopBox(originalBytes, "moov").offset);
    std::vector<std::pair<int64_t, int64_t>> holes;
    for (int i = 1; spread && i <= 5; i++) {
      const int64_t begin = body + static_cast<int64_t>((moovAt - body) * (i + 0.5) / 6);
      holes.push_back({begin, begin + 65536});
    }
    for (size_t i : {10u, 13u})
      if (!spread)
        holes.push_back({pictures[i]->pos + pictures[i]->size / 3, pictures[i + 1]->pos + pictures[i + 1]->size / 3});
    std::vector<std::multiset<std::string>> intact(2);
    std::vector<size_t> index(2, 0);
    auto holed = [&](const PacketAt& p) {
      return std::any_of(holes.begin(), holes.end(),
                         [&](auto h) { return p.pos < h.second && p.pos + p.size > h.first; });
    };
    for (const PacketAt& p : packets) {
      if (p.stream > 1) continue;
      const std::string& hash = hashes[p.stream][index[p.stream]++];
      if (!holed(p)) intact[p.stream].insert(hash);
    }
    // Sound chunks that erased flash (0xFF) went through read as quiet sound: the spread holes hold zeros.
    for (uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
      if (spread && fill != 0) continue;
      SCOPED_TRACE("holes of " + std::to_string(fill));
      std::vector<uint8_t> data(originalBytes.begin(), originalBytes.begin() + moovAt);
      for (auto [begin, end] : holes) std::fill(data.begin() + begin, data.begin() + end, fill);
      TempDir dir;
      ASSERT_TRUE(WriteAll(dir.Path("damaged.mov"), data));
      Mp4 mp4;
      ASSERT_EQ(mp4.Repair(dir.Path("damaged.mov"), CameraFile(recording, 1), dir.Path("out.mov")), 0);
      const StreamHashes got = FrameMd5(dir.Path("out.mov"), false);
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(std::multiset<std::string>(got[0].begin(), got[0].end()), intact[0]) << "pictures";
      // The sound: the intact packets, and the tail of each chunk (a run of packets) that a hole
      // ends in, from its first frame behind the fill up to its first whole packet (of 1024 frames).
      std::multiset<std::string> tails;
      const int64_t frame = sound.front()->size / 1024, packet = 1024 * frame;
      for (size_t i = 0; i < sound.size(); i++) {
        const int64_t c0 = sound[i]->pos;
        int64_t c1 = c0 + sound[i]->size;
        while (i + 1 < sound.size() && sound[i + 1]->pos == c1) c1 += sound[++i]->size;
        for (auto [begin, end] : holes) {
          if (end <= c0 || end >= c1 || begin >= c0) continue;
          int64_t filled = end;
          while (filled < c1 && data[filled] == fill) filled++;
          const int64_t t = c1 - (c1 - filled) / frame * frame;
          const int64_t b = std::min(c1, c0 + (t - c0 + packet - 1) / packet * packet);
          if (t < b) tails.insert(std::string(originalBytes.begin() + t, originalBytes.begin() + b));
        }
      }
      const std::vector<uint8_t> out = ReadAll(dir.Path("out.mov"));
      std::multiset<std::string> left = intact[1], extra;
      size_t index = 0;
      for (const PacketAt& p : ProbedPackets(dir.Path("out.mov"))) {
        if (p.stream != 1) continue;
        ASSERT_LT(index, got[1].size());
        auto it = left.find(got[1][index++]);
        if (it != left.end())
          left.erase(it);
        else
          extra.insert(std::string(out.begin() + p.pos, out.begin() + p.pos + p.size));
      }
      EXPECT_EQ(index, got[1].size());
      EXPECT_TRUE(left.empty()) << left.size() << " intact sound packets lost";
      EXPECT_EQ(extra.size(), tails.size()) << "sound packets that are not the original's";
      EXPECT_TRUE(extra == tails) << "the tails of the chunks the holes end in";
    }
  }
}

TEST(Mp4RepairTest, H264WithAac) {
  // The recognisers quiet FFmpeg while they decode and give the caller's log level back.
  av_log_set_level(AV_LOG_VERBOSE);
  for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat, Damage::kMdatSizeZero, Damage::kZerosAfterCut,
                   Damage::kStaleAfterCut, Damage::kWipedMdatStart, Damage::kCutOnSampleBoundary,
                   Damage::kCutInsideFirstChunk})
    ExpectRepaired(kH264Aac, d);
  EXPECT_EQ(av_log_get_level(), AV_LOG_VERBOSE);
}

TEST(Mp4RepairTest, HevcWithAac) {
  for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat, Damage::kZerosAfterCut, Damage::kStaleAfterCut})
    ExpectRepaired(kHevcAac, d);
}

TEST(Mp4RepairTest, H264WithAlac) {
  for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat, Damage::kZerosAfterCut}) ExpectRepaired(kH264Alac, d);
  // 24-bit noise at 96 kHz: every frame is stored uncompressed, raw samples that pass for pictures.
  const Recording noise24{"h264_alac24_noise", "mov",
                          "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a alac -sample_fmt s32p",
                          "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                          "-f lavfi -i anoisesrc=r=96000:d=2:seed=%V,aformat=s32"};
  for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat}) ExpectRepaired(noise24, d);
}

// The data's end cuts such a frame: its raw samples are no picture either.
TEST(Mp4RepairTest, AlacFrameStoredUncompressedCutByTheEndAddsNoPicture) {
  const Recording noise24{"h264_alac24_noise_3", "mov",
                          "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a alac -sample_fmt s32p",
                          "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V3 "
                          "-f lavfi -i anoisesrc=r=96000:d=2:seed=%V3,aformat=s32"};
  const std::string reference = CameraFile(noise24, 1), original = CameraFile(noise24, 2);
  const std::vector<uint8_t> data = ReadAll(original);
  const std::vector<PacketAt> packets = ProbedPackets(original);
  TempDir dir;
  for (size_t i = packets.size() / 2; i < packets.size(); i++) {
    if (packets[i].stream != 1) continue;
    const int64_t cut = packets[i].pos + packets[i].size / 2;
    SCOPED_TRACE("cut at " + std::to_string(cut));
    std::string damaged = dir.Path("damaged.mov"), output = dir.Path("repaired.mov");
    ASSERT_TRUE(WriteAll(damaged, std::vector<uint8_t>(data.begin(), data.begin() + cut)));
    std::remove(output.c_str());
    Mp4 mp4;
    ASSERT_EQ(mp4.Repair(damaged, reference, output), 0);
    int pictures = 0;
    for (const PacketAt& p : ProbedPackets(output)) pictures += p.stream == 0;
    EXPECT_EQ(pictures, PacketsBefore(original, cut)[0]);
  }
}

// With the start of the media data wiped, no sample is made of other samples' bytes: what follows
// the damage is the original's, in order, and the log tells how much of the data became samples.
void ExpectRepairedBehindWipedStart(const Recording& recording) {
  SCOPED_TRACE(recording.name + std::string(", mdat start wiped"));
  std::string original = CameraFile(recording, 2);
  TempDir dir;
  Damaged damaged = MakeDamaged(original, dir, Damage::kWipedMdatStart);
  std::string output = dir.Path("repaired." + recording.extension);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int result;
  {
    Mp4 mp4;
    result = mp4.Repair(damaged.path, CameraFile(recording, 1), output);
  }
  std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_EQ(result, 0);
  EXPECT_NE(log.find("Samples cover "), std::string::npos);
  StreamHashes want = FrameMd5(original, false), got = FrameMd5(output, false);
  ASSERT_EQ(got.size(), want.size());
  for (size_t s = 0; s < want.size(); s++) {
    // The first item may be the intact rest of a sample whose head was wiped (a picture without
    // the SEI in front of it); from the second on, every item is the original's.
    ASSERT_GE(got[s].size(), 2u) << "stream " << s;
    auto at = std::find(want[s].begin(), want[s].end(), got[s][1]);
    ASSERT_NE(at, want[s].end()) << "stream " << s << " holds bytes of no original sample";
    size_t second = static_cast<size_t>(at - want[s].begin());
    ASSERT_GE(second, 1u);
    EXPECT_LE(second, 5u) << "stream " << s << ": samples lost behind the damage";
    if (got[s][0] != want[s][second - 1])
      EXPECT_LT(std::stoi(got[s][0]), std::stoi(want[s][second - 1])) << "stream " << s;
    ASSERT_EQ(got[s].size() - 1 + second, want[s].size()) << "stream " << s;
    EXPECT_TRUE(std::equal(got[s].begin() + 1, got[s].end(), at)) << "stream " << s;
  }
}

TEST(Mp4RepairTest, H264WithPcm) {
  for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat, Damage::kZerosAfterCut}) ExpectRepaired(kH264Pcm, d);
  ExpectRepairedBehindWipedStart(kH264Pcm);
  for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat}) ExpectRepaired(kH264Silence, d);
}

// H.264 beside AAC and PCM, bytes cut out from a chunk of PCM into the picture behind it: behind
// the picture's tail the order is a turn off, a chunk of PCM where the reference puts an AAC frame,
// and the sound in front of the next picture comes back (an AAC frame and a chunk of PCM were lost).
TEST(Mp4RepairTest, SoundInFrontOfThePictureBehindAHoleInAChunkOfPcmIsKept) {
  const Recording recording{"h264_aac_pcm_s16", "mov",
                            "-map 2:v -map 0:a -map 1:a -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p "
                            "-c:a:0 aac -c:a:1 pcm_s16le -shortest",
                            "-f lavfi -i sine=frequency=%V40:sample_rate=48000:duration=6 "
                            "-f lavfi -i anoisesrc=r=44100:d=6:c=pink:a=0.1:seed=%V "
                            "-f lavfi -i testsrc2=size=640x360:rate=30:duration=6",
                            false, true};
  const std::string original = CameraFile(recording, 2);
  const std::vector<PacketAt> was = mp4repair_test::ProbedPackets(original);
  std::vector<PacketAt> pcm;
  for (const PacketAt& p : was)
    if (p.stream == 2) pcm.push_back(p);
  ASSERT_GT(pcm.size(), 100u);
  const PacketAt& cut = pcm[pcm.size() / 5];
  const int64_t start = cut.pos + cut.size / 4, end = start + 4096;
  std::vector<uint8_t> data = ReadAll(original);
  const std::vector<uint8_t> bytes = data;
  data.resize(TopBox(data, "moov").offset);
  data.erase(data.begin() + start, data.begin() + end);
  TempDir dir;
  ASSERT_TRUE(WriteAll(dir.Path("damaged.mov"), data));
  ASSERT_EQ(RepairCapturingLog(dir.Path("damaged.mov"), CameraFile(recording, 1), dir.Path("out.mov")).result, 0);
  const std::vector<uint8_t> out = ReadAll(dir.Path("out.mov"));
  // Each sound packet by its stream and bytes.
  const auto key = [](const std::vector<uint8_t>& file, const PacketAt& p) {
    return std::to_string(p.stream) + std::string(file.begin() + p.pos, file.begin() + p.pos + p.size);
  };
  std::set<std::string> got;
  for (const PacketAt& p : mp4repair_test::ProbedPackets(dir.Path("out.mov"))) got.insert(key(out, p));
  for (const PacketAt& p : was)
    if (p.stream > 0 && (p.pos + p.size <= start || p.pos >= end))
      EXPECT_EQ(got.count(key(bytes, p)), 1u) << "stream " << p.stream << " packet at " << p.pos;
}

TEST(Mp4RepairTest, SilentAndQuietAacKeepsEveryPicture) {
  for (const Recording* r : {&kH264SilentStereo, &kHevcSilentMono, &kH264QuietMono, &kHevcSilenceThenSpeech})
    for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat}) ExpectRepaired(*r, d);
}

// Pictures opened by an SEI (H.264) or an access unit delimiter (HEVC) beside mono AAC: the head of
// the picture that the cut goes through also reads as a silent AAC frame of 4 bytes.
TEST(Mp4RepairTest, CutPictureOpenedBySeiOrDelimiterAddsNoAudio) {
  const std::string inputs = "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                             "-f lavfi -i anoisesrc=r=48000:d=2:seed=%V";
  const Recording hevcAud{"hevc_aud_mono_aac", "mp4",
                          "-c:v libx265 -preset ultrafast -x265-params bframes=2:keyint=30:aud=1:hrd=1:vbv-bufsize=200:"
                          "vbv-maxrate=300:log-level=error -pix_fmt yuv420p -c:a aac -ac 1",
                          "-f lavfi -i testsrc2=size=160x120:rate=30:duration=3:alpha=%V "
                          "-f lavfi -i anoisesrc=r=48000:d=3:seed=%V"};
  // Whole slices of the picture before the one that the cut goes through.
  const Recording h264Slices{"h264_slices_sei_aud_mono_aac", "mp4",
                             "-c:v libx264 -preset ultrafast -bf 0 -g 30 -slices 4 -x264-params "
                             "nal-hrd=vbr:pic-struct=1:aud=1 -b:v 300k -maxrate 400k -bufsize 200k -pix_fmt yuv420p "
                             "-c:a aac -ac 1",
                             inputs};
  for (const Recording* r : {&kH264SeiMonoAac, &hevcAud, &h264Slices})
    for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat}) ExpectRepaired(*r, d);
}

// x264's Annex B stream of pictures in four slices, each access unit opened by a delimiter, with an
// end of sequence in front of the delimiter of every IDR picture but the first (the last unit of
// the picture before it), as recorders that close each coded sequence write it; made once.
std::string EndOfSequenceStream(int variant) {
  const std::string path = CacheDir() + "/h264_eos_slices_1_" + std::to_string(variant) + ".h264";
  if (Exists(path)) return path;
  const std::string plain = path + ".plain" + std::to_string(getpid()) + ".h264";
  if (!fftest::RunFfmpegTool({"-f", "lavfi", "-i",
                              "testsrc2=size=160x120:rate=30:duration=2,hue=h=" + std::to_string(40 * variant), "-c:v",
                              "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "15", "-slices", "4", "-x264-params",
                              "aud=1", "-pix_fmt", "yuv420p", plain}))
    return "";
  const std::vector<uint8_t> in = ReadAll(plain);
  std::remove(plain.c_str());
  const uint8_t delimiter[] = {0, 0, 0, 1, 9};
  std::vector<uint8_t> out;
  for (auto at = in.begin(); at != in.end();) {
    const auto end = std::search(at + 1, in.end(), std::begin(delimiter), std::end(delimiter));
    bool idr = false;
    for (auto u = at; u + 3 < end && !idr; ++u) idr = u[0] == 0 && u[1] == 0 && u[2] == 1 && (u[3] & 31) == 5;
    if (idr && at != in.begin()) out.insert(out.end(), {0, 0, 0, 1, 10});
    out.insert(out.end(), at, end);
    at = end;
  }
  const std::string part = path + ".part" + std::to_string(getpid());
  if (!WriteAll(part, out) || rename(part.c_str(), path.c_str()) != 0) return "";
  return path;
}

// That stream muxed with its end-of-sequence units, beside AAC and PCM: the unit went to the sample
// of the IDR picture behind it, and beside PCM the 5 bytes moved each chunk of sound behind it.
TEST(Mp4RepairTest, EndOfSequenceStaysWithThePictureItEnds) {
  for (int variant : {1, 2}) ASSERT_FALSE(EndOfSequenceStream(variant).empty());
  const std::string video = "-framerate 30 -i " + CacheDir() + "/h264_eos_slices_1_%V.h264 ";
  // The raw stream's times, made even.
  const std::string copy = "-c:v copy -bsf:v setts=ts=N/(30*TB) ";
  const Recording withPcm{"h264_eos_slices_pcm", "mov", copy + "-c:a pcm_s16le -ac 2 -shortest",
                          video + "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2", false, true};
  const Recording withAac{"h264_eos_slices_aac", "mp4", copy + "-c:a aac -ac 1 -shortest",
                          video + "-f lavfi -i anoisesrc=r=48000:d=2:seed=%V"};
  for (const Recording* r : {&withPcm, &withAac})
    for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat, Damage::kCutOnSampleBoundary}) ExpectRepaired(*r, d);
}

// A still scene: the encoder's smallest P-pictures (a few bytes each), at 64 x 64 and at 1080p.
TEST(Mp4RepairTest, StillScenesKeepTheirSmallestPictures) {
  for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat, Damage::kCutOnSampleBoundary,
                   Damage::kCutInsideFirstChunk})
    ExpectRepaired(kStill64, d);
  for (Damage d : {Damage::kCutAtMoov, Damage::kCutOnSampleBoundary}) ExpectRepaired(kStill1080, d);
}

TEST(Mp4RepairTest, BFramePyramidsKeepEverySampleInPresentationOrder) {
  for (const Recording* r : {&kH264Pyramid, &kH264PyramidVideoOnly})
    for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat, Damage::kZerosAfterCut}) ExpectRepaired(*r, d);
}

// The pictures of B-picture recordings are decoded and shown at the original's times, not only
// at its distances from the first: ffprobe's decode and presentation times, each picture in decode order.
TEST(Mp4RepairTest, BPicturesKeepTheOriginalsDecodeAndPresentationTimes) {
  const Recording bFramesMov{"h264_bf2_mov_pcm", "mov", "-c:v libx264 -preset veryfast -bf 2 -g 30 -c:a pcm_s16le",
                             "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2:alpha=%V "
                             "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2",
                             false, true};
  for (const Recording* r : {&kH264Pyramid, &kHevcClosedGop, &kHevcOpenGop, &bFramesMov}) {
    SCOPED_TRACE(r->name);
    const std::string original = CameraFile(*r, 2);
    TempDir dir;
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    WriteAll(dir.Path("damaged." + r->extension), data);
    const std::string output = dir.Path("repaired." + r->extension);
    Mp4 mp4;
    ASSERT_EQ(mp4.Repair(dir.Path("damaged." + r->extension), CameraFile(*r, 1), output), 0);
    auto times = [](const std::string& path) {
      return ReadingRun("ffprobe -v error -select_streams v -show_entries packet=dts_time,pts_time -of csv=p=0 '" +
                            path + "'",
                        path);
    };
    EXPECT_EQ(times(output), times(original));
  }
}

TEST(Mp4RepairTest, HevcGopsWithInBandParameterSets) {
  for (const Recording* r : {&kHevcOpenGop, &kHevcClosedGop})
    for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat, Damage::kStaleAfterCut}) ExpectRepaired(*r, d);
}

// x265's temporal layers with its picture hash, which it writes at sub-layer 0 behind the pictures of
// sub-layer 1 too: the scan stopped at each such hash, and 41 % of the media data of a file that lost
// its index alone came back as samples.
TEST(Mp4RepairTest, HevcPictureHashBehindPicturesOfAHigherSubLayer) {
  const Recording hashed{"hevc_temporal_layers_hash", "mp4",
                         "-c:v libx265 -preset ultrafast -tag:v hev1 -x265-params keyint=30:bframes=3:"
                         "temporal-layers=1:hash=1:repeat-headers=1:log-level=error -pix_fmt yuv420p -c:a aac -b:a 48k",
                         "-f lavfi -i testsrc2=size=160x120:rate=30:duration=3:alpha=%V "
                         "-f lavfi -i anoisesrc=r=48000:d=3:seed=%V"};
  for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat}) ExpectRepaired(hashed, d);
}

TEST(Mp4RepairTest, TwoAudioTracksOfOneKindGetTheirOwnSamples) {
  // Stereo at 48 and at 44.1 kHz: past the reference's end the two take turns in no pattern it shows.
  const Recording twoRates{"two_aac_rates", "mp4",
                           "-map 0:v -map 1:a -map 2:a -c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p "
                           "-c:a aac -ac 2 -b:a 48k",
                           "-f lavfi -i testsrc2=size=160x120:rate=30:duration=%V:alpha=%V "
                           "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V -f lavfi -i anoisesrc=r=44100:d=%V:seed=1%V"};
  for (const Recording* r : {&kTwoAac, &twoRates})
    for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat}) ExpectRepaired(*r, d);
}

TEST(Mp4RepairTest, GStreamerRecordings) {
  // x265enc told to repeat its headers writes into its first keyframe an SEI that FFmpeg cannot read:
  // the fit check, whose decoder stops at every error, took that keyframe for one that the parameter
  // sets do not decode, and the repair was refused (result 6). Its one keyframe is the first.
  const Recording repeatedHeaders{"gst_hevc_repeated_headers", "mp4",
                                  "videotestsrc num-buffers=90 pattern=ball background-color=0xff20%V040 ! "
                                  "video/x-raw,width=160,height=120,framerate=30/1 ! x265enc key-int-max=100 "
                                  "option-string=bframes=2:repeat-headers=1 ! h265parse ! "
                                  "video/x-h265,stream-format=hvc1,alignment=au ! mp4mux name=m ! filesink location=%O "
                                  "audiotestsrc num-buffers=140 wave=white-noise samplesperbuffer=1024 ! "
                                  "audio/x-raw,rate=48000,channels=1 ! avenc_aac ! aacparse ! m.",
                                  "", true};
  for (const Recording* r : {&kGstMp4mux, &kGstQtmux})
    for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat}) ExpectRepaired(*r, d);
  for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat}) ExpectRepaired(repeatedHeaders, d);
}

// Sound whose track counts time in other units than its samples (GStreamer's trak-timescale):
// AAC frames of 1024 samples last 1920 units of 1/90000 s at 48 kHz, and at 44.1 kHz in
// milliseconds 23 or 24 in turn, as the muxer rounded them.
TEST(Mp4RepairTest, SoundTimedInOtherUnitsThanItsSamples) {
  const auto take = [](const std::string& mux, int rate, int channels) {
    return "videotestsrc num-buffers=50 pattern=snow ! video/x-raw,width=160,height=120,framerate=25/1 ! "
           "x264enc bframes=0 key-int-max=25 ! video/x-h264,stream-format=avc,alignment=au ! " +
           mux + " name=m ! filesink location=%O audiotestsrc num-buffers=" + std::to_string(2 * rate / 1024) +
           " wave=white-noise ! audio/x-raw,rate=" + std::to_string(rate) + ",channels=" +
           std::to_string(channels) + " ! avenc_aac ! aacparse ! m.";
  };
  const Recording in90000{"gst_aac_in_90000", "mp4", take("mp4mux trak-timescale=90000", 48000, 1), "", true};
  const Recording inMilliseconds{"gst_aac_in_1000", "mov", take("qtmux trak-timescale=1000", 44100, 2), "", true};
  for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat}) {
    ExpectRepaired(in90000, d);
    // ffmpeg times the decoded sound of these units apart when it also copies the packets, so
    // the packets and their times alone are compared.
    SCOPED_TRACE(DamageName(d));
    const std::string original = CameraFile(inMilliseconds, 2);
    TempDir dir;
    const Damaged damaged = MakeDamaged(original, dir, d);
    Mp4 mp4;
    ASSERT_EQ(mp4.Repair(damaged.path, CameraFile(inMilliseconds, 1), dir.Path("out.mov")), 0);
    const StreamHashes got = FrameMd5(dir.Path("out.mov"), false, true);
    const StreamHashes want = FrameMd5(original, false, true);
    const std::vector<int> before = PacketsBefore(original, damaged.cut);
    ASSERT_EQ(got.size(), 2u);
    for (size_t s = 0; s < got.size(); s++) {
      ASSERT_LE(got[s].size(), want[s].size());
      EXPECT_GE(static_cast<int>(got[s].size()), before[s]) << "stream " << s;
      EXPECT_TRUE(std::equal(got[s].begin(), got[s].end(), want[s].begin())) << "stream " << s;
    }
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(dir.Path("out.mov"), &errors)) << errors;
  }
}

std::shared_ptr<zor::mp4repair::Atom> MovieBox(const std::string& path) {
  zor::mp4repair::File file;
  if (!file.Open(path)) return nullptr;
  // The trailer behind the moov is no box: parsing ends there.
  try {
    while (!file.AtEnd()) {
      auto box = std::make_shared<zor::mp4repair::Atom>();
      box->Parse(file);
      if (box->Is("moov")) return box;
    }
  } catch (const std::string&) {
  }
  return nullptr;
}

std::string Handler(const std::shared_ptr<zor::mp4repair::Atom>& trak) {
  char handler[5];
  trak->AtomByName("hdlr")->ReadChar(handler, 8, 4);
  return handler;
}

// The rebuilt hint tracks: none of their samples is kept, and no table points into other data.
void ExpectEmptyHintTracks(const std::string& path) {
  std::shared_ptr<zor::mp4repair::Atom> moov = MovieBox(path);
  ASSERT_TRUE(moov);
  int hints = 0;
  for (auto& trak : moov->AtomsByName("trak")) {
    if (Handler(trak) != "hint") continue;
    hints++;
    EXPECT_EQ(trak->AtomByName("stsz")->ReadInt(8), 0);
    EXPECT_EQ(trak->AtomByName("co64")->ReadInt(4), 0);
    EXPECT_EQ(trak->AtomByName("stsc")->ReadInt(4), 0);
    EXPECT_EQ(trak->AtomByName("stts")->ReadInt(4), 0);
    EXPECT_FALSE(trak->AtomByName("stco"));
  }
  EXPECT_GT(hints, 0);
}

TEST(Mp4RepairTest, RtpHintTracksAreSteppedOver) {
  for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat}) ExpectRepaired(kH264Rtp, d);
  TempDir dir;
  Damaged damaged = MakeDamaged(CameraFile(kH264Rtp, 2), dir, Damage::kCutAtMoov);
  Mp4 mp4;
  ASSERT_EQ(mp4.Repair(damaged.path, CameraFile(kH264Rtp, 1), dir.Path("out.mp4")), 0);
  ExpectEmptyHintTracks(dir.Path("out.mp4"));
}

// The hint samples passed over are counted in one line, not logged each (a long take holds some 140 000 of them):
// the log of a repair grows with its tracks, not with its hint samples.
TEST(Mp4RepairTest, HintSamplesSteppedOverAreLoggedInOneLine) {
  TempDir dir;
  Damaged damaged = MakeDamaged(CameraFile(kH264Rtp, 2), dir, Damage::kCutAtMoov);
  const RepairOutcome o = RepairCapturingLog(damaged.path, CameraFile(kH264Rtp, 1), dir.Path("out.mp4"));
  ASSERT_EQ(o.result, 0) << o.log;
  const auto count = [&](const std::string& needle) {
    size_t n = 0;
    for (size_t at = o.log.find(needle); at != std::string::npos; at = o.log.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("codec_rtp.cc"), 0u) << o.log;
  EXPECT_EQ(count("Rtp packets"), 0u) << o.log;
  EXPECT_EQ(count(" hint track samples ("), 1u) << o.log;
  // 69 hint samples here, each logged up to three times before; the scan's progress lines are at most 100.
  EXPECT_LT(std::count(o.log.begin(), o.log.end(), '\n') - count("Processed: "), 100u) << o.log;
}

TEST(Mp4RepairTest, DataEndingInsideAHintSampleAddsNoSample) {
  // Whether the bytes of a cut hint sample read as audio depends on its RTP sequence number,
  // which the muxer draws at random: the cut sample is given a range of them.
  const std::string original = CameraFile(kH264Rtp, 2), reference = CameraFile(kH264Rtp, 1);
  std::vector<uint8_t> data = ReadAll(original);
  const int64_t moov = static_cast<int64_t>(TopBox(data, "moov").offset);
  std::vector<PacketAt> packets = PacketsInFileOrder(original);
  auto hint = std::find_if(packets.begin(), packets.end(),
                           [&](const PacketAt& p) { return p.stream >= 2 && p.pos > moov / 2 && p.size >= 32; });
  ASSERT_NE(hint, packets.end());
  const int64_t cut = hint->pos + 17;  // inside the first packet's entries
  int audioBefore = 0;
  for (const PacketAt& p : packets) audioBefore += p.stream == 1 && p.pos + p.size <= cut;
  data.resize(cut);
  TempDir dir;
  for (int sequence = 0; sequence < 65536; sequence += 509) {
    SCOPED_TRACE("sequence number " + std::to_string(sequence));
    data[hint->pos + 10] = uint8_t(sequence >> 8);
    data[hint->pos + 11] = uint8_t(sequence);
    WriteAll(dir.Path("damaged.mp4"), data);
    std::remove(dir.Path("out.mp4").c_str());
    {
      Mp4 mp4;
      ASSERT_EQ(mp4.Repair(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4")), 0);
    }
    std::shared_ptr<zor::mp4repair::Atom> movie = MovieBox(dir.Path("out.mp4"));
    ASSERT_TRUE(movie);
    for (auto& trak : movie->AtomsByName("trak"))
      if (Handler(trak) == "soun") EXPECT_EQ(trak->AtomByName("stsz")->ReadInt(8), audioBefore);
  }
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(Mp4RepairTest, UnusableFilesGiveResult6AndNoOutput) {
  std::string reference = CameraFile(kProResPcm, 1);
  TempDir dir;
  std::string damaged = MakeDamaged(CameraFile(kProResPcm, 2), dir, Damage::kCutAtMoov).path;
  std::string output = dir.Path("out.mov");

  RepairOutcome o = RepairCapturingLog(damaged, dir.Path("missing.mov"), output);
  EXPECT_EQ(o.result, 6);
  EXPECT_EQ(Count(o.log, "Could not open file: "), 1);
  EXPECT_FALSE(Exists(output));

  EXPECT_EQ(RepairCapturingLog(dir.Path("missing.mov"), reference, output).result, 6);
  EXPECT_FALSE(Exists(output));

  // The damaged file given as the reference: its boxes parse, but there is no movie header.
  o = RepairCapturingLog(reference, damaged, output);
  EXPECT_EQ(o.result, 6);
  EXPECT_EQ(Count(o.log, "Missing mvhd box (movie header)"), 1);
  EXPECT_FALSE(Exists(output));

  // A reference whose box parse fails before any moov.
  std::vector<uint8_t> cut = ReadAll(damaged);
  cut.resize(TopBox(cut, "ftyp").size - 2);
  WriteAll(dir.Path("cut.mov"), cut);
  o = RepairCapturingLog(damaged, dir.Path("cut.mov"), output);
  EXPECT_EQ(o.result, 6);
  EXPECT_EQ(Count(o.log, "The damaged and reference files may have been swapped."), 1);
  EXPECT_FALSE(Exists(output));
}

// H.264 or HEVC pictures with a reference of another picture codec (a wrong reference): result 6,
// the reference does not fit, and no output; they gave 5, as a recording too damaged to repair.
TEST(Mp4RepairTest, AReferenceOfAnotherPictureCodecGivesResult6) {
  const std::string source = "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V";
  const Recording h264{"h264_alone", "mp4", "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p", source};
  const Recording hevc{"hevc_alone", "mp4",
                       "-c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p", source};
  const Recording mpeg4{"mpeg4_alone", "mp4", "-c:v mpeg4 -q:v 5 -g 15", source};
  const Recording prores{"prores_alone", "mov", "-c:v prores_ks -profile:v 3", source};
  const struct {
    const Recording* damaged;
    const Recording* reference;
    int result;
  } cases[] = {
      {&h264, &mpeg4, 6}, {&h264, &prores, 6}, {&hevc, &mpeg4, 6}, {&hevc, &prores, 6},
      {&h264, &hevc, 6},  {&hevc, &h264, 6},   {&h264, &h264, 0},  {&hevc, &hevc, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damaged->name + " with a reference of " + c.reference->name);
    TempDir dir;
    const std::string damaged = MakeDamaged(CameraFile(*c.damaged, 2), dir, Damage::kCutAtMoov).path;
    const std::string output = dir.Path("out." + c.damaged->extension);
    EXPECT_EQ(RepairCapturingLog(damaged, CameraFile(*c.reference, 1), output).result, c.result);
    EXPECT_EQ(Exists(output), c.result == 0);
  }
}

// H.264 at 30 Mb/s with a single keyframe, 512 zeros every 64 KB from 2 KB into the media data: the
// first lies in the keyframe's slice, which no longer decodes. It tells nothing of the fit: the take
// is repaired, where it gave 6, and most pictures no zeros touched come back. x264 on six threads:
// where the holes fall among the pictures depends on the thread count, and a picture a hole cut
// leaves out the pictures behind it that refer to it (the bytes of 3 threads, as on two
// processors, keep 2 of their 11 untouched pictures).
TEST(Mp4RepairTest, ZerosInTheOnlyKeyframeLeaveTheReferenceFitting) {
  const Recording r{"h264_high_one_keyframe_720", "mp4",
                    "-c:v libx264 -profile:v high -b:v 30M -pix_fmt yuv420p -threads 6 -c:a aac -ac 6",
                    "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=3:alpha=%V "
                    "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=3"};
  constexpr size_t kFirst = 2048, kEvery = 65536, kHole = 512;
  const std::string original = CameraFile(r, 2);
  const std::vector<PacketAt> packets = PacketsInFileOrder(original);
  ZeroedRanges holes;
  const std::vector<uint8_t> data = CutWithZerosEvery(original, kFirst, kEvery, kHole, &holes);
  std::array<std::set<std::vector<uint8_t>>, 2> got;
  ASSERT_NO_FATAL_FAILURE(RepairedSamples(data, CameraFile(r, 1), "mp4", &got));
  int whole = 0, kept = 0;
  for (const PacketAt& p : packets) {
    if (p.stream != 0 || p.pos + p.size > static_cast<int64_t>(data.size()) || Touches(holes, p)) continue;
    whole++;
    kept += got[0].count(SampleBytes(data, p)) > 0;
  }
  ASSERT_GE(whole, 8);
  EXPECT_GT(2 * kept, whole) << kept << " of the " << whole << " pictures no zeros touched";
}

// The line a log holds `text` on, without its end.
std::string LineWith(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  if (at == std::string::npos) return std::string();
  const size_t begin = log.rfind('\n', at);
  return log.substr(begin == std::string::npos ? 0 : begin + 1, log.find('\n', at) - (begin == std::string::npos ? 0 : begin + 1));
}

// Unknown bytes behind the last sample, where nothing begins: fewer than 65 000 of them are the
// file's end, more a search that gave up, logged as an error. Either way the samples found are kept.
TEST(Mp4RepairTest, UnknownBytesBehindTheLastSampleEndTheScan) {
  const struct {
    int64_t left;
    const char* line;
    const char* level;
  } cases[] = {{64999, "We are at the end of the file: ", " I "}, {65000, "Search for the next sample gave up.", " E "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    TempDir dir;
    const std::string original = CameraFile(kH264Aac, 2);
    const Damaged d = MakeDamaged(original, dir, Damage::kCutOnSampleBoundary);
    std::vector<uint8_t> data = ReadAll(d.path);
    uint32_t x = 99;
    for (int64_t i = 0; i < c.left; i++) data.push_back(uint8_t((x = x * 1103515245u + 12345u) >> 23));
    ASSERT_TRUE(WriteAll(d.path, data));
    const RepairOutcome o = RepairCapturingLog(d.path, CameraFile(kH264Aac, 1), dir.Path("out.mp4"));
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(Count(o.log, "We are at the end of the file: ") + Count(o.log, "Search for the next sample gave up"), 1);
    const std::string line = LineWith(o.log, c.line);
    EXPECT_NE(line.find(c.level), std::string::npos) << line;
    // The search's line is the whole text, no more.
    if (c.line[0] == 'S')
      EXPECT_TRUE(line.size() >= strlen(c.line) && line.compare(line.size() - strlen(c.line), std::string::npos, c.line) == 0)
          << line;
    EXPECT_EQ(PacketsBefore(dir.Path("out.mp4"), INT64_MAX), PacketsBefore(original, d.cut));
  }
}

TEST(Mp4RepairTest, NoMediaDataFoundGivesResult5AfterThreeRetries) {
  std::string reference = CameraFile(kProResPcm, 1);
  TempDir dir;
  std::vector<uint8_t> noise(4000);
  uint32_t x = 7;
  for (auto& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24) | 1;
  WriteAll(dir.Path("noise.mov"), noise);
  // A reference whose own chunks start beyond this short file makes strategy 1 fail too.
  RepairOutcome o = RepairCapturingLog(dir.Path("noise.mov"), reference, dir.Path("out.mov"));
  EXPECT_EQ(o.result, 5);
  EXPECT_EQ(Count(o.log, "Retrying with another way to find the media data start"), 3);
  EXPECT_FALSE(Exists(dir.Path("out.mov")));
}

// Media data that holds only the first picture (its units one behind the other) is too little to
// repair, not pictures the reference refuses.
TEST(Mp4RepairTest, OnlyTheFirstPictureGivesResult5) {
  const std::string original = CameraFile(kH264Aac, 2), reference = CameraFile(kH264Aac, 1);
  const ProbedFile probe = ProbedStreamsAndPackets(original, "codec_type");
  const PacketAt* first = nullptr;
  for (const PacketAt& p : probe.packets) {
    const bool picture = probe.streams[p.stream].compare(0, 5, "video") == 0 && p.pos >= 0;
    if (picture && (!first || p.pos < first->pos)) first = &p;
  }
  ASSERT_NE(first, nullptr);
  TempDir dir;
  const std::vector<uint8_t> data = ReadAll(original);
  const fftest::Box mdat = TopBox(data, "mdat");
  std::vector<uint8_t> damaged(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(mdat.offset + mdat.header));
  damaged.insert(damaged.end(), data.begin() + first->pos, data.begin() + first->pos + first->size);
  WriteAll(dir.Path("damaged.mp4"), damaged);
  RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4"));
  EXPECT_EQ(o.result, 5);
  EXPECT_EQ(Count(o.log, "The reference does not fit the damaged file"), 0);
  EXPECT_FALSE(Exists(dir.Path("out.mp4")));
}

// A card that lost the first clusters of a short recording up to behind its last sync sample:
// the pictures behind the zeros all need a lost one, too little to repair, not a reference that
// does not fit (H.264 and HEVC).
TEST(Mp4RepairTest, PicturesThatAllLostTheirKeyframeGiveResult5) {
  for (const Recording* recording : {&kH264Aac, &kHevcAac}) {
    SCOPED_TRACE(recording->name);
    const std::string original = CameraFile(*recording, 2);
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    int64_t end = 0;
    for (const PacketAt& p : ProbedPackets(original))
      if (p.stream == 0 && p.key) end = std::max(end, p.pos + p.size);
    ASSERT_LT(end + 20000, static_cast<int64_t>(data.size()));
    std::fill(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(end), 0);
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), data));
    RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mp4"), CameraFile(*recording, 1), dir.Path("out.mp4"));
    EXPECT_EQ(o.result, 5);
    EXPECT_EQ(Count(o.log, "The reference does not fit the damaged file"), 0);
    EXPECT_FALSE(Exists(dir.Path("out.mp4")));
    EXPECT_EQ(ReadAll(dir.Path("damaged.mp4")), data);
  }
}

// Every stream of `path` is the original's, short of at most its last sample.
void ExpectPacketsOf(const std::string& path, const std::string& original) {
  StreamHashes got = FrameMd5(path, false), want = FrameMd5(original, false);
  ASSERT_EQ(got.size(), want.size());
  for (size_t s = 0; s < got.size(); s++) {
    ASSERT_LE(got[s].size(), want[s].size());
    EXPECT_GE(got[s].size() + 1, want[s].size()) << "stream " << s;
    EXPECT_TRUE(std::equal(got[s].begin(), got[s].end(), want[s].begin())) << "stream " << s;
  }
}

// An SEI whose user data holds 00 00 03 (written 00 00 03 03) belongs to the picture behind it:
// the encoder's SEI in front of the first picture rewritten so, at its length, the damaged copy
// keeps that picture.
TEST(Mp4RepairTest, SeiWithAnEscapedThreeKeepsItsPicture) {
  const std::string source = CameraFile(kH264Aac, 2), reference = CameraFile(kH264Aac, 1);
  std::vector<uint8_t> data = ReadAll(source);
  int64_t first = -1;
  for (const PacketAt& p : ProbedPackets(source))
    if (p.stream == 0 && first < 0) first = p.pos;
  ASSERT_GE(first, 0);
  const size_t unit = static_cast<size_t>(first);
  const size_t length = (size_t(data[unit]) << 24) | (data[unit + 1] << 16) | (data[unit + 2] << 8) | data[unit + 3];
  ASSERT_EQ(data[unit + 4] & 31, 6) << "the first picture starts with the encoder's SEI";
  // Payload: type 5, its size, 16 bytes of UUID, the data (one escape) and the stop bit's byte.
  const size_t payload = length - 1;
  size_t sizeBytes = 1;
  while ((payload - 3 - sizeBytes) / 255 + 1 != sizeBytes) sizeBytes++;
  const size_t size = payload - 3 - sizeBytes, escaped = size - 15;
  uint8_t* p = data.data() + unit + 5;
  *p++ = 5;
  for (size_t left = size; left >= 255; left -= 255) *p++ = 0xFF;
  *p++ = uint8_t(size % 255);
  for (int i = 0; i < 16; i++) *p++ = uint8_t(0x40 + i);
  const uint8_t escape[] = {0, 0, 3, 3};
  for (size_t i = 0; i < escaped; i++) *p++ = i < 4 ? escape[i] : 'a';
  *p++ = 0x80;
  ASSERT_EQ(p, data.data() + unit + 4 + length);

  TempDir dir;
  const std::string original = dir.Path("original.mp4"), damaged = dir.Path("damaged.mp4"),
                    output = dir.Path("out.mp4");
  WriteAll(original, data);
  data.resize(TopBox(data, "moov").offset);
  WriteAll(damaged, data);
  RepairOutcome o = RepairCapturingLog(damaged, reference, output);
  ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 4000 ? o.log.size() - 4000 : 0);
  ExpectPacketsOf(output, original);
}

// Packets of a file in file order, with their stream and key flag.
std::vector<PacketAt> PacketsInFileOrder(const std::string& path) {
  std::vector<PacketAt> packets = mp4repair_test::ProbedPackets(path);
  std::stable_sort(packets.begin(), packets.end(), [](const PacketAt& a, const PacketAt& b) { return a.pos < b.pos; });
  return packets;
}

enum class Fill { kZeros, kOnes, kRandom, kOtherRecording };

// Damage in the middle of the media data, [from, to) of the file overwritten: every sample that
// lies wholly before it is kept, and behind it every intact sample is recovered, video from its
// next keyframe on (without the leading pictures of that keyframe that refer to lost ones), in
// order and bit-exact.
void ExpectRecoveredAroundDamage(const Recording& recording, Fill fill, double from, double to) {
  SCOPED_TRACE(recording.name + " fill " + std::to_string(static_cast<int>(fill)) + " " + std::to_string(from) + "-" +
               std::to_string(to));
  std::string original = CameraFile(recording, 2);
  const bool hevc = recording.name.find("hevc") != std::string::npos;
  const std::vector<uint8_t> originalBytes = ReadAll(original);
  std::vector<uint8_t> data = originalBytes;
  fftest::Box mdat = TopBox(data, "mdat");
  data.resize(TopBox(data, "moov").offset);
  const int64_t body = static_cast<int64_t>(data.size() - mdat.offset - 8);
  const int64_t start = static_cast<int64_t>(mdat.offset + 8) + static_cast<int64_t>(from * body);
  int64_t end = static_cast<int64_t>(mdat.offset + 8) + static_cast<int64_t>(to * body);
  std::vector<uint8_t> other;
  if (fill == Fill::kOtherRecording) {
    other = ReadAll(CameraFile(kHevcAac, 3));
    fftest::Box otherMdat = TopBox(other, "mdat");
    other.erase(other.begin(), other.begin() + static_cast<std::ptrdiff_t>(otherMdat.offset + 8 + 1000));
    end = std::min<int64_t>(start + 65536, static_cast<int64_t>(data.size()));
    ASSERT_GE(static_cast<int64_t>(other.size()), end - start);
  }
  uint32_t x = 4242;
  for (int64_t i = start; i < end; i++) {
    switch (fill) {
      case Fill::kZeros: data[i] = 0; break;
      case Fill::kOnes: data[i] = 0xFF; break;
      case Fill::kRandom: data[i] = uint8_t((x = x * 1103515245u + 12345u) >> 23); break;
      case Fill::kOtherRecording: data[i] = other[i - start]; break;
    }
  }
  TempDir dir;
  WriteAll(dir.Path("damaged.mp4"), data);
  RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mp4"), CameraFile(recording, 1), dir.Path("out.mp4"));
  ASSERT_EQ(o.result, 0);

  std::vector<PacketAt> packets = PacketsInFileOrder(original);
  StreamHashes all = FrameMd5(original, false);
  StreamHashes want(all.size());
  std::vector<size_t> index(all.size(), 0);
  std::vector<bool> resumed(all.size(), false);
  std::vector<size_t> firstBehind(all.size(), 0);  // where the samples behind the damage start in `want`
  bool leading = true;  // still among the leading pictures of the keyframe video resumed at
  std::vector<bool> wantKeys;
  std::vector<size_t> touched(all.size(), 0);  // packets that hold damaged bytes
  for (const PacketAt& p : packets) {
    size_t s = static_cast<size_t>(p.stream);
    if (s >= all.size()) continue;
    size_t i = index[s]++;
    bool before = p.pos + p.size <= start;
    bool after = p.pos >= end;
    if (!before && !after) touched[s]++;
    // Video resumes at a keyframe behind the damage.
    bool resumes = after && s == 0 && !resumed[s] && p.key;
    if (after && s == 0 && !resumed[s]) resumed[s] = p.key;
    if (after && s == 0 && resumed[s] && !resumes && leading) {
      leading = hevc && IsRaslPicture(originalBytes, p.pos, p.size);
      if (leading) continue;
    }
    if (before) firstBehind[s] = want[s].size() + 1;
    if (before || (after && (s != 0 || resumed[s]))) {
      want[s].push_back(all[s][i]);
      if (s == 0) wantKeys.push_back(p.key);
    }
  }
  // With foreign bytes only the packets are judged; else one run of ffmpeg lists the packets and
  // the pictures shown.
  const bool foreign = fill == Fill::kRandom || fill == Fill::kOtherRecording;
  FrameHashes repaired;
  if (foreign)
    repaired.packets = FrameMd5(dir.Path("out.mp4"), false);
  else
    repaired = PacketAndFrameMd5(dir.Path("out.mp4"), false, true);
  StreamHashes& got = repaired.packets;
  ASSERT_EQ(got.size(), want.size());
  for (size_t s = 0; s < want.size(); s++) {
    // Random bytes behind the intact head of a sample pass its recogniser (a picture's slice data,
    // an audio frame's spectrum): the one sample cut by the damage may then be there, damaged.
    if ((fill == Fill::kRandom || fill == Fill::kOtherRecording) && got[s].size() == want[s].size() + 1 &&
        std::find(all[s].begin(), all[s].end(), got[s][firstBehind[s]]) == all[s].end())
      got[s].erase(got[s].begin() + static_cast<std::ptrdiff_t>(firstBehind[s]));
    // Uncompressed audio has no structure that refuses foreign bytes: the packets of its chunks
    // that hold damaged bytes may be there, damaged, and no others.
    if (recording.uncompressedAudio && s > 0) {
      size_t foreign = 0;
      for (auto it = got[s].begin(); it != got[s].end();)
        if (std::find(all[s].begin(), all[s].end(), *it) == all[s].end() && foreign < touched[s]) {
          it = got[s].erase(it);
          foreign++;
        } else {
          ++it;
        }
    }
    EXPECT_EQ(got[s], want[s]) << "stream " << s;
  }
  std::string errors;
  if (foreign) return;
  EXPECT_TRUE(DecodesCleanly(dir.Path("out.mp4"), &errors)) << errors;
  // The sync samples are marked, the keyframe that video resumes at too.
  std::vector<bool> keys;
  for (const PacketAt& p : PacketsInFileOrder(dir.Path("out.mp4")))
    if (p.stream == 0) keys.push_back(p.key);
  EXPECT_EQ(keys, wantKeys);
  // Pictures show in the original's order, neighbours as far apart as there: the presentation
  // order is rebuilt on both sides of the damage, around which pictures are missing (also
  // B-pictures before it that were decoded behind it).
  const StreamHashes& shown = repaired.frames;
  const StreamHashes originalShown = FrameMd5(original, true, true);
  ASSERT_FALSE(shown.empty());
  ExpectShownInTheOriginalsOrder(shown[0], originalShown[0]);
}

// Erased flash (0xFF) over a tenth of the media data, from places inside pictures and between them:
// the picture it cut is left out, every picture kept is one of the original's. MPEG-4 pictures ran
// on through the erased bytes to the next start code, H.264 ones kept those their length took in.
TEST(Mp4RepairTest, PicturesCutByErasedFlashAreLeftOut) {
  const Recording mpeg4{"mpeg4_aac_erased", "mp4", "-c:v mpeg4 -q:v 5 -bf 0 -g 30 -c:a aac -b:a 32k",
                        "-f lavfi -i testsrc2=size=160x120:rate=30:duration=4:alpha=%V "
                        "-f lavfi -i anoisesrc=r=48000:d=4:seed=%V"};
  const Recording gstAac{"gst_ball_qtmux_aac", "mov",
                         "videotestsrc num-buffers=150 pattern=ball ! video/x-raw,width=320,height=240,framerate=25/1 "
                         "! x264enc key-int-max=25 bframes=2 ! video/x-h264,stream-format=avc,alignment=au ! qtmux "
                         "name=m ! filesink location=%O audiotestsrc num-buffers=282 samplesperbuffer=1024 "
                         "wave=pink-noise ! audio/x-raw,rate=48000,channels=2 ! avenc_aac bitrate=128000 ! aacparse ! m.",
                         "", true};
  for (const Recording* r : {&mpeg4, &gstAac}) {
    const std::string original = CameraFile(*r, 2);
    const std::vector<std::string> pictures = FrameMd5(original, false)[0];
    std::vector<uint8_t> data = ReadAll(original);
    const fftest::Box mdat = TopBox(data, "mdat");
    data.resize(TopBox(data, "moov").offset);
    const int64_t begin = static_cast<int64_t>(mdat.offset + 8), body = static_cast<int64_t>(data.size()) - begin;
    for (double from = 0.2; from < 0.8; from += 0.023) {  // inside pictures and between them
      SCOPED_TRACE(r->name + " erased from " + std::to_string(from));
      std::vector<uint8_t> damaged = data;
      std::fill_n(damaged.begin() + begin + static_cast<int64_t>(from * body), body / 10, 0xFF);
      TempDir dir;
      ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), damaged));
      ASSERT_EQ(RepairCapturingLog(dir.Path("damaged.mp4"), CameraFile(*r, 1), dir.Path("out.mp4")).result, 0);
      const std::vector<std::string> kept = FrameMd5(dir.Path("out.mp4"), false)[0];
      size_t foreign = 0;
      for (const std::string& k : kept) foreign += std::find(pictures.begin(), pictures.end(), k) == pictures.end();
      EXPECT_EQ(foreign, 0u) << "of " << kept.size() << " pictures kept";
      EXPECT_GT(kept.size(), pictures.size() / 2);
    }
  }
}

// Audio priming that the reference's edit skips is skipped in the result too, and the delay of its
// empty edits is kept: every stream starts when the original's does and shows its media once.
TEST(Mp4RepairTest, AudioEditListOfTheReferenceIsKept) {
  for (const Recording* r : {&kH264Aac, &kTwoAac, &kH264SilentStereo, &kH264Pyramid, &kH264PyramidDelayed}) {
    SCOPED_TRACE(r->name);
    TempDir dir;
    std::string original = CameraFile(*r, 2);
    Damaged damaged = MakeDamaged(original, dir, Damage::kCutAtMoov);
    ASSERT_EQ(RepairCapturingLog(damaged.path, CameraFile(*r, 1), dir.Path("out.mp4")).result, 0);
    auto starts = [](const std::string& path) {
      return mp4repair_test::ReadingRun("ffprobe -v error -show_entries stream=start_time -of csv=p=0 '" + path + "'",
                                        path);
    };
    EXPECT_EQ(starts(dir.Path("out.mp4")), starts(original));
    auto shown = [](const std::string& path) {
      return mp4repair_test::ReadingRun(
          "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" + path + "'", path);
    };
    EXPECT_EQ(shown(dir.Path("out.mp4")), shown(original));
    // Each track lasts as long as its edits, and the movie as its longest track.
    std::shared_ptr<zor::mp4repair::Atom> moov = MovieBox(dir.Path("out.mp4"));
    ASSERT_TRUE(moov);
    int64_t longest = 0;
    for (auto& trak : moov->AtomsByName("trak")) {
      auto elst = trak->AtomByName("elst");
      ASSERT_TRUE(elst);
      const bool wide = elst->ReadUInt8(0) == 1;
      int64_t edits = 0;
      for (uint32_t i = 0; i < elst->ReadUInt(4); i++)
        edits += wide ? elst->ReadInt64(8 + i * 20) : elst->ReadUInt(8 + i * 12);
      const int64_t track = zor::mp4repair::TrackHeaderDuration(*trak->AtomByName("tkhd"));
      EXPECT_EQ(track, edits) << Handler(trak);
      longest = std::max(longest, track);
    }
    EXPECT_EQ(zor::mp4repair::HeaderDuration(*moov->AtomByName("mvhd")), longest);
  }
}

// A reference trimmed without a new encode, between sync samples: its edits start its pictures and
// sound half a second into their media. The rebuilt pictures show from their first; the sound
// starts beside them, after its priming alone (it started 0.5 s in, that far ahead of them: 22 of
// 94 sound frames gone). The trimming tool leaves one frame of priming in doubt.
TEST(Mp4RepairTest, ATrimmedReferenceLeavesTheSoundBesideThePictures) {
  for (const Recording* r : {&kH264Aac, &kH264Pyramid}) {
    SCOPED_TRACE(r->name);
    TempDir dir;
    const std::string original = CameraFile(*r, 2), trimmed = dir.Path("trimmed.mp4");
    const std::string trim = "ffmpeg -nostdin -v error -ss 0.5 -i '" + CameraFile(*r, 1) + "' -c copy '" + trimmed + "'";
    ASSERT_EQ(mp4repair_test::Run(trim), 0);
    Damaged damaged = MakeDamaged(original, dir, Damage::kCutAtMoov);
    ASSERT_EQ(RepairCapturingLog(damaged.path, trimmed, dir.Path("out.mp4")).result, 0);
    // Per stream: when it starts and the frames it shows.
    const auto shown = [](const std::string& path) {
      std::istringstream lines(mp4repair_test::ReadingRun(
          "ffprobe -v error -count_frames -show_entries stream=start_time,nb_read_frames -of csv=p=0 '" + path + "'",
          path));
      std::vector<std::pair<double, int>> streams;
      double start = 0;
      char comma = 0;
      int frames = 0;
      while (lines >> start >> comma >> frames) streams.emplace_back(start, frames);
      return streams;
    };
    const auto got = shown(dir.Path("out.mp4")), want = shown(original);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(want.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
      SCOPED_TRACE("stream " + std::to_string(i));
      EXPECT_EQ(got[i].first, want[i].first);
      EXPECT_NEAR(got[i].second, want[i].second, i == 0 ? 0 : 1);
    }
  }
}

// Tables with an entry per sample (dependency flags, the sound's priming roll group) cover the
// rebuilt samples, not the reference's.
TEST(Mp4RepairTest, PerSampleTablesCoverTheRebuiltSamples) {
  for (const Recording* r : {&kH264Aac, &kHevcClosedGop}) {
    SCOPED_TRACE(r->name);
    TempDir dir;
    Damaged damaged = MakeDamaged(CameraFile(*r, 2), dir, Damage::kCutInsideMdat);
    ASSERT_EQ(RepairCapturingLog(damaged.path, CameraFile(*r, 1), dir.Path("out.mp4")).result, 0);
    std::shared_ptr<zor::mp4repair::Atom> moov = MovieBox(dir.Path("out.mp4"));
    ASSERT_TRUE(moov);
    int groups = 0;
    for (auto& trak : moov->AtomsByName("trak")) {
      SCOPED_TRACE(Handler(trak));
      const int64_t samples = trak->AtomByName("stsz")->ReadUInt(8);
      EXPECT_GT(samples, 0);
      EXPECT_FALSE(trak->AtomByName("sdtp"));
      for (auto& sbgp : trak->AtomsByName("sbgp")) {
        const int64_t at = sbgp->ReadUInt8(0) == 1 ? 12 : 8;
        int64_t grouped = 0;
        for (uint32_t i = 0; i < sbgp->ReadUInt(at); i++) grouped += sbgp->ReadUInt(at + 4 + 8 * i);
        EXPECT_EQ(grouped, samples);
        groups++;
      }
    }
    EXPECT_GT(groups, 0);
  }
}

// The other tables of one entry per sample (shadow sync samples, padding bits, sub-samples,
// degradation priorities, auxiliary information sizes and their offsets into the reference's
// file), which the repair does not rebuild, are not kept with the reference's samples.
TEST(Mp4RepairTest, PerSampleTablesNotRebuiltGo) {
  TempDir dir;
  std::vector<uint8_t> reference = ReadAll(CameraFile(kH264Aac, 1));
  const std::vector<std::string> tables = {"stsh", "padb", "subs", "stdp", "saiz", "saio"};
  for (int t = 0; t < 2; t++) {
    std::vector<fftest::Box> chain;
    ASSERT_TRUE(fftest::FindBoxChain(reference, "moov/trak#" + std::to_string(t) + "/mdia/minf/stbl", &chain));
    fftest::Box stsz;
    ASSERT_TRUE(fftest::FindBox(reference, "moov/trak#" + std::to_string(t) + "/mdia/minf/stbl/stsz", &stsz));
    const uint32_t n = fftest::ReadBe32(&reference[stsz.offset + 16]);
    Bytes subs = Bytes().u32(0).u32(n), stdp = Bytes().u32(0);
    for (uint32_t i = 0; i < n; i++) {
      subs.u32(1).u16(1).u16(4).u8(0).u8(0).u32(0);
      stdp.u16(0);
    }
    Bytes boxes;
    boxes.add(BoxBytes("stsh", Bytes().u32(0).u32(1).u32(n).u32(1)))
        .add(BoxBytes("padb", Bytes().u32(0).u32(n).zeros((n + 1) / 2)))
        .add(BoxBytes("subs", subs))
        .add(BoxBytes("stdp", stdp))
        .add(BoxBytes("saiz", Bytes().u32(0).u8(8).u32(n)))
        .add(BoxBytes("saio", Bytes().u32(0).u32(1).u32(40)));
    // Behind the media data: no chunk offset moves.
    fftest::InsertBytes(&reference, chain.back().offset + chain.back().size, boxes.v, chain);
  }
  ASSERT_TRUE(WriteAll(dir.Path("reference.mp4"), reference));
  Damaged damaged = MakeDamaged(CameraFile(kH264Aac, 2), dir, Damage::kCutInsideMdat);
  ASSERT_EQ(RepairCapturingLog(damaged.path, dir.Path("reference.mp4"), dir.Path("out.mp4")).result, 0);
  std::shared_ptr<zor::mp4repair::Atom> moov = MovieBox(dir.Path("out.mp4"));
  ASSERT_TRUE(moov);
  ASSERT_EQ(moov->AtomsByName("trak").size(), 2u);
  for (auto& trak : moov->AtomsByName("trak")) {
    SCOPED_TRACE(Handler(trak));
    EXPECT_LT(trak->AtomByName("stsz")->ReadUInt(8), 60u);
    for (const std::string& table : tables) EXPECT_FALSE(trak->AtomByName(table)) << table;
  }
}

// A reference's picture table whose entry a damage made larger than its whole file (2 GB, 256 MB)
// sizes no picture: the scan took a sound frame that reads as a unit length within four times it
// for a picture the data's end cut, and ended there (9 and 2 of the 60 pictures kept).
TEST(Mp4RepairTest, ReferencePictureSizesPastItsFileSizeNoPicture) {
  for (const uint32_t size : {0x7FFFFFFFu, 0x10000000u}) {
    TempDir dir;
    std::vector<uint8_t> reference = ReadAll(CameraFile(kH264Aac, 1));
    fftest::Box stsz;
    ASSERT_TRUE(fftest::FindBox(reference, "moov/trak#0/mdia/minf/stbl/stsz", &stsz));
    ASSERT_EQ(fftest::ReadBe32(&reference[stsz.offset + 12]), 0u);  // one size a sample
    const size_t entry = stsz.offset + 20 + 4 * 3;
    for (int i = 0; i < 4; i++) reference[entry + i] = uint8_t(size >> (24 - 8 * i));
    ASSERT_TRUE(WriteAll(dir.Path("reference.mp4"), reference));
    for (const int variant : {3, 4}) {
      SCOPED_TRACE(testing::Message() << size << ", variant " << variant);
      const std::string original = CameraFile(kH264Aac, variant);
      Damaged damaged = MakeDamaged(original, dir, Damage::kCutAtMoov);
      const std::string output = dir.Path("out" + std::to_string(variant) + ".mp4");
      const RepairOutcome o = RepairCapturingLog(damaged.path, dir.Path("reference.mp4"), output);
      ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
      ExpectPacketsOf(output, original);
    }
  }
}

// Offsets of the maximum and average bit rates that a box of the sample descriptions (btrt, or the
// decoder configuration descriptor of esds) at `at` (its type) holds.
std::pair<size_t, size_t> StatedRatesAt(const std::vector<uint8_t>& data, size_t at) {
  if (data[at] == 'b') return {at + 8, at + 12};
  size_t p = at + 8;  // behind version and flags
  auto skipLength = [&] {
    while (data[p++] & 0x80) {
    }
  };
  p++;  // the ES descriptor's tag
  skipLength();
  const uint8_t flags = data[p + 2];
  p += 3 + ((flags & 0x80) ? 2 : 0) + ((flags & 0x20) ? 2 : 0);
  EXPECT_FALSE(flags & 0x40);
  EXPECT_EQ(data[p++], 4);  // the decoder configuration descriptor's tag
  skipLength();
  return {p + 5, p + 9};
}

// The btrt boxes of the movie box, then its esds boxes: where their types lie.
std::vector<size_t> StatedRateBoxes(const std::vector<uint8_t>& data) {
  const fftest::Box moov = TopBox(data, "moov");
  std::vector<size_t> boxes;
  for (const std::string& type : {"btrt", "esds"})
    for (int64_t at = fftest::FindTag(data, type, moov.offset); at > 0 && uint64_t(at) < moov.offset + moov.size;
         at = fftest::FindTag(data, type, at + 4))
      boxes.push_back(static_cast<size_t>(at));
  return boxes;
}

// The bit rates that the sample descriptions state are those of the rebuilt samples, not the
// reference's: here a reference that states 1000 bits per second.
TEST(Mp4RepairTest, StatedBitRatesAreTheRebuiltSamples) {
  TempDir dir;
  std::vector<uint8_t> reference = ReadAll(CameraFile(kH264Aac, 1));
  const std::vector<size_t> stated = StatedRateBoxes(reference);
  ASSERT_EQ(stated.size(), 3u) << "btrt of both tracks and the sound's esds";
  for (size_t at : stated) {
    const auto [peak, average] = StatedRatesAt(reference, at);
    fftest::WriteBe32(&reference[peak], 1000);
    fftest::WriteBe32(&reference[average], 1000);
  }
  ASSERT_TRUE(WriteAll(dir.Path("reference.mp4"), reference));
  Damaged damaged = MakeDamaged(CameraFile(kH264Aac, 2), dir, Damage::kCutInsideMdat);
  const std::string out = dir.Path("out.mp4");
  ASSERT_EQ(RepairCapturingLog(damaged.path, dir.Path("reference.mp4"), out).result, 0);
  // ffmpeg's own figure: the samples' bytes over the media's duration.
  std::istringstream probed(
      ReadingRun("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 '" + out + "'", out));
  std::vector<int64_t> rates;
  for (int64_t rate; probed >> rate;) rates.push_back(rate);
  ASSERT_EQ(rates.size(), 2u);
  std::vector<uint8_t> repaired = ReadAll(out);
  const std::vector<size_t> rebuilt = StatedRateBoxes(repaired);
  ASSERT_EQ(rebuilt.size(), stated.size());
  for (size_t i = 0; i < rebuilt.size(); i++) {
    // The video's btrt, the sound's btrt and esds.
    const int64_t want = rates[i == 0 ? 0 : 1];
    SCOPED_TRACE("box " + std::to_string(i));
    const auto [peak, average] = StatedRatesAt(repaired, rebuilt[i]);
    EXPECT_NEAR(fftest::ReadBe32(&repaired[average]), want, want / 1000 + 1);
    EXPECT_GE(fftest::ReadBe32(&repaired[peak]), fftest::ReadBe32(&repaired[average]));
  }
}

TEST(Mp4RepairTest, RecoversBehindDamageOfAnySizeAndContent) {
  for (Fill fill : {Fill::kZeros, Fill::kOnes, Fill::kRandom}) {
    ExpectRecoveredAroundDamage(kH264Aac, fill, 0.05, 0.95);
    ExpectRecoveredAroundDamage(kHevcSilentMono, fill, 0.3, 0.6);
  }
  // Open GOPs: the keyframe behind the damage is a clean random access picture whose leading
  // pictures refer to lost ones.
  ExpectRecoveredAroundDamage(kHevcOpenGop, Fill::kZeros, 0.3, 0.45);
  // Behind them, trailing pictures of HEVC whose unit header byte is zero.
  for (const char* extension : {"mp4", "mov"})
    ExpectRecoveredAroundDamage(GstOpenGopHevc(extension), Fill::kRandom, 0.5, 0.6);
  ExpectRecoveredAroundDamage(kH264SilentStereo, Fill::kOtherRecording, 0.4, 0.4);
  // Picture parameter sets that change from one keyframe to the next (x265 sets them up for each GOP):
  // 0xFF over those in front of a keyframe's slices. The scan resumed at those slices, which a decoder
  // reads with the sets of the keyframe before; it goes on at the next keyframe. x265 on one thread at a
  // set rate: with frame threads, whether the sets change at all depends on the threads' timing.
  {
    const Recording perGopSets{"hevc_per_gop_sets", "mp4",
                               "-c:v libx265 -preset fast -b:v 100k -tag:v hev1 -x265-params keyint=30:open-gop=1:"
                               "opt-qp-pps=1:opt-ref-list-length-pps=1:repeat-headers=1:pools=none:frame-threads=1:"
                               "log-level=error -pix_fmt yuv420p "
                               "-c:a aac -b:a 48k",
                               "-t 5 -f lavfi -i life=size=192x108:rate=30:seed=%V:mold=10:ratio=0.1 "
                               "-f lavfi -i anoisesrc=r=48000:d=5:seed=%V"};
    const std::string original = CameraFile(perGopSets, 2);
    const std::vector<uint8_t> bytes = ReadAll(original);
    std::vector<PacketAt> keys;
    for (const PacketAt& p : ProbedPackets(original))
      if (p.stream == 0 && p.key) keys.push_back(p);
    ASSERT_GE(keys.size(), 4u);
    // A keyframe's picture parameter sets, and where its first slice begins.
    auto head = [&](const PacketAt& key, int64_t* slice) {
      std::vector<std::vector<uint8_t>> sets;
      for (*slice = key.pos; *slice + 6 <= key.pos + key.size && ((bytes[*slice + 4] >> 1) & 63) >= 32;) {
        const uint8_t* unit = &bytes[*slice];
        const int64_t length = (int64_t(unit[0]) << 24) | (unit[1] << 16) | (unit[2] << 8) | unit[3];
        if (((unit[4] >> 1) & 63) == 34) sets.emplace_back(unit + 4, unit + 4 + length);
        *slice += 4 + length;
      }
      return sets;
    };
    // The first keyframe whose sets are not those of the one before, behind two that differ so.
    int64_t slice = 0;
    size_t k = 1, changes = 0;
    for (auto before = head(keys[0], &slice); k < keys.size(); k++) {
      auto sets = head(keys[k], &slice);
      changes += sets != before;
      if (changes == 2 && sets != before) break;
      before = std::move(sets);
    }
    ASSERT_LT(k, keys.size());
    const fftest::Box mdat = TopBox(bytes, "mdat");
    const double start = static_cast<double>(mdat.offset + 8);
    const double body = static_cast<double>(TopBox(bytes, "moov").offset) - start;
    const double from = (static_cast<double>(keys[k - 1].pos + keys[k].pos) / 2 - start) / body;
    ExpectRecoveredAroundDamage(perGopSets, Fill::kOnes, from, (static_cast<double>(slice - 8) - start) / body);
  }
  // A hint sample follows each picture and frame of sound: behind the damage the scan goes on at
  // a picture that its hint sample follows.
  for (Fill fill : {Fill::kZeros, Fill::kRandom}) ExpectRecoveredAroundDamage(kH264Rtp, fill, 0.4, 0.45);
  ExpectRecoveredAroundDamage(kH264Pyramid, Fill::kOtherRecording, 0.5, 0.5);
  // Pictures of four slices: the damage ends inside a keyframe, whose last slices are no picture.
  const Recording slices{"h264_slices_aac", "mp4",
                         "-c:v libx264 -preset ultrafast -x264-params slices=4 -bf 2 -g 30 -pix_fmt yuv420p -c:a aac",
                         "-f lavfi -i testsrc2=size=160x120:rate=30:duration=3:alpha=%V "
                         "-f lavfi -i anoisesrc=r=48000:d=3:seed=%V"};
  ExpectRecoveredAroundDamage(slices, Fill::kZeros, 0.3, 0.36);
  // Zeros over the end of a picture opened by an SEI: its head is no silent AAC frame.
  for (double from : {0.3, 0.5, 0.7}) ExpectRecoveredAroundDamage(kH264SeiMonoAac, Fill::kZeros, from, from + 0.06);
  // A caption every 0.3 s beside pictures and sound: behind the random bytes every intact sample
  // of the three tracks comes back (there, the tail of an audio frame also reads as a silent one).
  std::string captions;
  for (int k = 0; k < 40; k++) {
    char entry[80];
    snprintf(entry, sizeof(entry), "%d\n00:00:%02d,%03d --> 00:00:%02d,%03d\nline %d\n\n", k + 1, k * 300 / 1000,
             k * 300 % 1000, (k * 300 + 200) / 1000, (k * 300 + 200) % 1000, k + 1);
    captions += entry;
  }
  const std::string srt = CaptionsFile("damage_captions_12s", captions);
  for (const char* extension : {"mp4", "mov"}) {
    const Recording text{std::string("h264_aac_text_") + extension, extension,
                         "-map 0:v -map 1:a -map 2:s -c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p "
                         "-c:a aac -b:a 32k -c:s mov_text" + std::string(extension[1] == 'o' ? " -tag:s text" : ""),
                         "-f lavfi -i testsrc2=size=320x180:rate=30:duration=12:alpha=%V "
                         "-f lavfi -i sine=frequency=%V00:sample_rate=24000:duration=12 -f srt -i " + srt};
    for (double from : {0.25, 0.6}) ExpectRecoveredAroundDamage(text, Fill::kRandom, from, from + 0.04);
  }
}

// Open GOPs of 150 pictures, damage from the 12th picture to the next clean random access picture:
// a decoder counts that picture on from the ones before the damage, and with a count that goes
// back it showed its pictures before those and out of their order (ffmpeg: "non monotonically
// increasing dts"). It is marked as a broken link: the pictures show in the original's order with
// their times, and its packet differs from the original's in the type of its slice units only.
TEST(Mp4RepairTest, CleanRandomAccessPictureBehindLongDamageShowsInOrder) {
  const Recording recording{"hevc_long_open_gop", "mp4",
                            "-c:v libx265 -preset ultrafast -tag:v hev1 -x265-params keyint=150:min-keyint=150:"
                            "scenecut=0:open-gop=1:bframes=3:repeat-headers=1:log-level=error "
                            "-pix_fmt yuv420p -c:a aac -b:a 48k",
                            "-f lavfi -i testsrc2=size=160x120:rate=30:duration=6:alpha=%V "
                            "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=6"};
  const std::string original = CameraFile(recording, 2);
  const std::vector<uint8_t> originalBytes = ReadAll(original);
  std::vector<PacketAt> video;
  for (const PacketAt& p : ProbedPackets(original))
    if (p.stream == 0) video.push_back(p);
  auto cra = std::find_if(video.begin() + 1, video.end(), [](const PacketAt& p) { return p.key; });
  ASSERT_NE(cra, video.end());
  ASSERT_EQ(HevcPictureType(originalBytes, cra->pos, cra->size), 21);
  std::vector<uint8_t> data = originalBytes;
  data.resize(TopBox(data, "moov").offset);
  std::fill(data.begin() + video[11].pos + video[11].size, data.begin() + cra->pos, 0);
  TempDir dir;
  ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), data));
  ASSERT_EQ(RepairCapturingLog(dir.Path("damaged.mp4"), CameraFile(recording, 1), dir.Path("out.mp4")).result, 0);

  std::string errors;
  EXPECT_TRUE(DecodesCleanly(dir.Path("out.mp4"), &errors)) << errors;
  const FrameHashes repaired = PacketAndFrameMd5(dir.Path("out.mp4"), false, true);
  const StreamHashes originalPackets = FrameMd5(original, false);
  // Twelve pictures, then the clean random access picture and the trailing ones behind it.
  std::vector<std::string> want(originalPackets[0].begin(), originalPackets[0].begin() + 12);
  const size_t at = static_cast<size_t>(cra - video.begin());
  for (size_t i = at + 1; i < video.size(); i++)
    if (!IsRaslPicture(originalBytes, video[i].pos, video[i].size)) want.push_back(originalPackets[0][i]);
  ASSERT_EQ(repaired.packets[0].size(), want.size() + 1);
  std::vector<std::string> got = repaired.packets[0];
  got.erase(got.begin() + 12);
  EXPECT_EQ(got, want);
  const std::vector<uint8_t> out = ReadAll(dir.Path("out.mp4"));
  std::vector<PacketAt> outVideo;
  for (const PacketAt& p : ProbedPackets(dir.Path("out.mp4")))
    if (p.stream == 0) outVideo.push_back(p);
  ASSERT_EQ(outVideo.size(), repaired.packets[0].size());
  const PacketAt& link = outVideo[12];
  ASSERT_EQ(link.size, cra->size);
  EXPECT_TRUE(link.key);
  EXPECT_EQ(HevcPictureType(out, link.pos, link.size), 16);
  int differing = 0;
  for (int64_t i = 0; i < link.size; i++) differing += out[link.pos + i] != originalBytes[cra->pos + i];
  EXPECT_EQ(differing, 1);

  // Shown in the original's order, neighbours as far apart as there.
  const StreamHashes originalShown = FrameMd5(original, true, true);
  ASSERT_EQ(repaired.frames[0].size(), repaired.packets[0].size());
  ExpectShownInTheOriginalsOrder(repaired.frames[0], originalShown[0]);
}

// H.264 open GOPs of 30 pictures with B-pyramids, the bytes from the 12th picture's end to the next sync
// sample cut out: no damage is left to see, but the sync sample's frame number does not go on from the
// picture in front of it. Its leading pictures refer to the lost ones and are left out, as behind
// damage: every picture kept is one of the original's, whole.
TEST(Mp4RepairTest, LeadingPicturesBehindBytesCutOutAreLeftOut) {
  const Recording recording{"h264_open_gop_pyramid", "mp4",
                            "-c:v libx264 -preset veryfast -x264-params keyint=30:min-keyint=30:scenecut=0:"
                            "open-gop=1:bframes=3:b-pyramid=normal -pix_fmt yuv420p -c:a aac -b:a 48k",
                            "-f lavfi -i testsrc2=size=160x120:rate=30:duration=4:alpha=%V "
                            "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=4"};
  const std::string original = CameraFile(recording, 2);
  std::vector<uint8_t> data = ReadAll(original);
  std::vector<PacketAt> video;
  for (const PacketAt& p : ProbedPackets(original))
    if (p.stream == 0) video.push_back(p);
  auto key = std::find_if(video.begin() + 1, video.end(), [](const PacketAt& p) { return p.key; });
  ASSERT_NE(key, video.end());
  const size_t at = static_cast<size_t>(key - video.begin());
  std::vector<size_t> kept(12);
  std::iota(kept.begin(), kept.end(), 0);
  size_t leading = 0;
  for (size_t i = at; i < video.size(); i++)
    if (i == at || video[i].pts > key->pts) kept.push_back(i);
    else leading++;
  ASSERT_GT(leading, 0u);
  const int64_t from = video[11].pos + video[11].size, cut = key->pos - from;
  data.resize(TopBox(data, "moov").offset);
  data.erase(data.begin() + from, data.begin() + key->pos);
  TempDir dir;
  ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), data));
  ASSERT_GT(cut, 0);
  ASSERT_EQ(RepairCapturingLog(dir.Path("damaged.mp4"), CameraFile(recording, 1), dir.Path("out.mp4")).result, 0);

  const StreamHashes originalPackets = FrameMd5(original, false);
  std::vector<std::string> want;
  for (size_t i : kept) want.push_back(originalPackets[0][i]);
  const FrameHashes repaired = PacketAndFrameMd5(dir.Path("out.mp4"), false, false);
  EXPECT_EQ(repaired.packets[0], want);
  const StreamHashes originalFrames = FrameMd5(original, true);
  for (const std::string& frame : repaired.frames[0])
    EXPECT_NE(std::find(originalFrames[0].begin(), originalFrames[0].end(), frame), originalFrames[0].end()) << frame;
}

// GStreamer's x264enc at its own keyframe interval (250) with the sound GStreamer's muxers write in
// chunks of many frames, the reference a shorter take: behind the damage no keyframe comes, so the
// pictures in front of it and the sound on both sides are kept. The tracks were timed over the
// stretch behind the damage, which holds no picture, and the repair was refused (result 6).
TEST(Mp4RepairTest, KeepsThePicturesInFrontOfDamageWithNoKeyframeBehindIt) {
  const auto take = [](const std::string& muxer, const std::string& video, const std::string& sound) {
    const std::string extension = muxer == "qtmux" ? "mov" : "mp4";
    return Recording{"gst_long_gop_" + muxer + "_" + sound.substr(sound.rfind(' ') + 1), extension,
                     "videotestsrc num-buffers=%V00 pattern=ball background-color=0xff20%V040 ! "
                     "video/x-raw,width=320,height=240,framerate=30/1 ! x264enc " + video + " ! h264parse ! " +
                         muxer + " name=m ! filesink location=%O audiotestsrc num-buffers=%V00 freq=%V00 "
                         "samplesperbuffer=1600 ! audio/x-raw,rate=48000,channels=2 ! " + sound + " ! m.",
                     "", true};
  };
  for (const Recording& recording : {take("mp4mux", "", "voaacenc ! aacparse"),
                                     take("qtmux", "", "voaacenc ! aacparse"),
                                     take("qtmux", "speed-preset=slow", "audioconvert ! avenc_alac")}) {
    ExpectRecoveredAroundDamage(recording, Fill::kZeros, 0.25, 0.27);
    ExpectRecoveredAroundDamage(recording, Fill::kRandom, 0.2, 0.28);
  }
}

// A recording damaged in many places: a few runs of damage share a length by chance, which tells
// nothing of samples that the reference does not have.
TEST(Mp4RepairTest, RunsOfDamageOfOneLengthByChanceAreNoMisfit) {
  // Still pictures, all of one size: a picture, the sound frame behind it and the next picture are
  // as long together as that sound frame makes them.
  const Recording still{"still_sine_20s", "mp4",
                        "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a aac -b:a 48k",
                        "-f lavfi -i color=c=0x40%V080:size=160x120:rate=30:duration=20 "
                        "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=20"};
  const std::string original = CameraFile(still, 2);
  const std::vector<PacketAt> packets = PacketsInFileOrder(original);
  // Where such runs of three samples start, and how many there are of each length.
  std::map<size_t, int64_t> runs;
  std::map<int64_t, int> ofLength;
  for (size_t i = 0; i + 2 < packets.size(); i++) {
    const PacketAt &a = packets[i], &b = packets[i + 1], &c = packets[i + 2];
    if (a.stream == 0 && b.stream == 1 && c.stream == 0 && !a.key && !c.key && a.pos + a.size == b.pos &&
        b.pos + b.size == c.pos)
      ofLength[runs[i] = a.size + b.size + c.size]++;
  }
  ASSERT_FALSE(runs.empty());
  const int64_t common = std::max_element(ofLength.begin(), ofLength.end(), [](const auto& x, const auto& y) {
                           return x.second < y.second;
                         })->first;
  // Zeros over eight runs of eight other lengths, then over three of the most common length.
  std::vector<uint8_t> data = ReadAll(original);
  data.resize(TopBox(data, "moov").offset);
  std::map<int64_t, int> taken;
  int zeroed = 0;
  int64_t last = -6000;
  for (const auto& [first, length] : runs) {
    const int64_t at = packets[first].pos;
    const bool wanted = zeroed < 8 ? length != common && taken[length] == 0 : length == common;
    if (taken[common] == 3 || at - last < 6000 || !wanted) continue;
    std::fill(data.begin() + at, data.begin() + at + length, 0);
    taken[length]++;
    zeroed++;
    last = at;
  }
  ASSERT_EQ(zeroed, 11);
  TempDir dir;
  ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), data));
  const auto outcome = RepairCapturingLog(dir.Path("damaged.mp4"), CameraFile(still, 1), dir.Path("out.mp4"));
  EXPECT_EQ(outcome.result, 0) << outcome.log.substr(outcome.log.size() > 2000 ? outcome.log.size() - 2000 : 0);
  EXPECT_GT(outcome.share, 0.9);
}

// Damage inside the first keyframe says nothing of the reference: the keyframes behind it decode
// with its parameter sets (a hole of zeros or random bytes there was refused as a misfit, result 6).
TEST(Mp4RepairTest, DamagedFirstKeyframeIsNoMisfit) {
  for (const Recording* recording : {&kH264Aac, &kHevcAac}) {
    for (Fill fill : {Fill::kZeros, Fill::kRandom}) {
      SCOPED_TRACE(recording->name + (fill == Fill::kZeros ? " zeros" : " random"));
      const std::string original = CameraFile(*recording, 2);
      const std::vector<PacketAt> packets = ProbedPackets(original);
      const auto first = std::find_if(packets.begin(), packets.end(), [](const PacketAt& p) { return p.stream == 0; });
      ASSERT_NE(first, packets.end());
      ASSERT_TRUE(first->key);
      std::vector<uint8_t> data = ReadAll(original);
      data.resize(TopBox(data, "moov").offset);
      uint32_t x = 7;
      for (int64_t at = first->pos + first->size / 2, end = at + 64; at < end; at++)
        data[at] = fill == Fill::kZeros ? 0 : uint8_t((x = x * 1103515245u + 12345u) >> 23);
      TempDir dir;
      ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), data));
      const auto outcome = RepairCapturingLog(dir.Path("damaged.mp4"), CameraFile(*recording, 1), dir.Path("out.mp4"));
      EXPECT_EQ(outcome.result, 0) << outcome.log.substr(outcome.log.size() > 2000 ? outcome.log.size() - 2000 : 0);
      EXPECT_GT(outcome.share, 0.9);
    }
  }
}

// Of the original's sound packets (stream 1, `want` the hashes of its `packets`) that `counted`
// takes: how many there are, and how many of them `output` holds byte for byte.
std::pair<size_t, size_t> SoundPacketsBack(const std::vector<PacketAt>& packets, const StreamHashes& want,
                                           const std::string& output,
                                           const std::function<bool(const PacketAt&)>& counted) {
  const StreamHashes got = FrameMd5(output, false);
  if (got.size() != 2 || want.size() != 2) {
    ADD_FAILURE() << output << ": " << got.size() << " streams";
    return {0, 0};
  }
  const std::set<std::string> back(got[1].begin(), got[1].end());
  size_t taken = 0, returned = 0, index[2] = {0, 0};
  for (const PacketAt& p : packets) {
    if (p.stream < 0 || p.stream > 1 || index[p.stream] >= want[p.stream].size()) continue;
    const std::string& hash = want[p.stream][index[p.stream]++];
    if (p.stream != 1 || !counted(p)) continue;
    taken++;
    returned += back.count(hash);
  }
  return {taken, returned};
}

// GStreamer's MOV of `seconds` of tiny still pictures beside quiet PCM of `wave` (16-bit stereo
// unless told), in chunks of 1024 frames.
Recording StillPicturesBesidePcm(const std::string& name, const std::string& wave, int seconds,
                                 const std::string& format = "S16LE", int channels = 2) {
  return Recording{name + std::to_string(seconds) + "s", "mov",
                   "videotestsrc num-buffers=" + std::to_string(30 * seconds) +
                       " pattern=solid-color foreground-color=0xff40%V080 ! "
                       "video/x-raw,width=160,height=90,framerate=30/1 ! x264enc key-int-max=30 ! h264parse ! "
                       "queue ! qtmux name=m ! filesink location=%O audiotestsrc num-buffers=" +
                       std::to_string(seconds * 48000 / 1024) + " wave=" + wave +
                       " volume=0.05 samplesperbuffer=1024 ! "
                       "audio/x-raw,format=" + format + ",rate=48000,channels=" + std::to_string(channels) +
                       " ! queue ! m.",
                   "", true, true};
}

// GStreamer's MOV of tiny still pictures beside 16-bit PCM chunks, repaired with a take of 1 s
// (whose last sound chunk is shorter than the others), under card damage in many places: small
// holes, and holes of one size that cut the regular turns of pictures and sound alike.
TEST(Mp4RepairTest, UncompressedAudioStaysInStepBehindManyHoles) {
  const auto take = [](int seconds) { return StillPicturesBesidePcm("gst_still_s16_", "white-noise", seconds); };
  const std::string original = CameraFile(take(12), 2), reference = CameraFile(take(1), 1);
  const std::vector<PacketAt> packets = mp4repair_test::ProbedPackets(original);
  const StreamHashes want = FrameMd5(original, false);
  ASSERT_EQ(want.size(), 2u);
  struct Holes {
    int64_t every, length;
    uint8_t fill;
  };
  for (const Holes& holes : {Holes{26000, 512, 0}, Holes{26000, 512, 0xFF}, Holes{500000, 65536, 0},
                             Holes{500000, 65536, 0xFF}}) {
    SCOPED_TRACE(std::to_string(holes.length) + " bytes of " + std::to_string(holes.fill) + " every " +
                 std::to_string(holes.every));
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    const int64_t begin = static_cast<int64_t>(TopBox(data, "mdat").offset) + 8;
    const auto holed = [&](const PacketAt& p) {
      const int64_t at = (p.pos - begin) % holes.every;
      return p.pos + p.size > begin + holes.every && (at + p.size > holes.every || at < holes.length);
    };
    for (int64_t at = begin + holes.every; at < static_cast<int64_t>(data.size()); at += holes.every)
      std::fill(data.begin() + at, data.begin() + std::min<int64_t>(at + holes.length, data.size()), holes.fill);
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir.Path("damaged.mov"), data));
    const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mov"), reference, dir.Path("out.mov"));
    if (o.result != 0) {
      ADD_FAILURE() << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
      continue;
    }
    // The sound chunks no hole touched come back whole, not shifted by pictures they took in.
    const auto [intact, returned] =
        SoundPacketsBack(packets, want, dir.Path("out.mov"), [&](const PacketAt& p) { return !holed(p); });
    ASSERT_GT(intact, 100u);
    EXPECT_GE(returned, intact * 9 / 10) << returned << " of " << intact;
  }
}

// The same MOV beside a quiet tone, in stereo and in mono, one of its sound chunks holding behind a
// hole what white noise holds now and then: bytes that read, out of step with the chunk's frames,
// as the first unit of a picture, whose length reaches on to the slice of a picture several chunks
// behind (past the delimiter that opens it). The scan went on there behind the hole, took that
// picture, far beyond the reference's largest, and stepped over every sample up to its end (101 of
// 215 sound packets behind the hole kept in stereo, 88 of 246 in mono).
TEST(Mp4RepairTest, SoundReadOutOfStepAsAPictureBehindAHoleIsNoPicture) {
  const struct {
    const char* name;
    const char* format;
    int bytes, channels, seconds;
  } sounds[] = {{"gst_still_tone_s16_", "S16LE", 2, 2, 6}, {"gst_still_tone_s16_mono_", "S16LE", 2, 1, 7}};
  for (const auto& sound : sounds) {
    SCOPED_TRACE(sound.format + std::string(" x ") + std::to_string(sound.channels));
    const auto take = [&](int seconds) {
      return StillPicturesBesidePcm(sound.name, "sine freq=443.1", seconds, sound.format, sound.channels);
    };
    const std::string recorded = CameraFile(take(sound.seconds), 2), reference = CameraFile(take(1), 1);
    // The runs of samples of one stream: pictures and sound chunks by turns.
    std::vector<std::vector<PacketAt>> runs;
    const auto end = [](const std::vector<PacketAt>& run) { return run.back().pos + run.back().size; };
    for (const PacketAt& p : PacketsInFileOrder(recorded))
      if (!runs.empty() && runs.back().back().stream == p.stream && end(runs.back()) == p.pos)
        runs.back().push_back(p);
      else
        runs.push_back({p});
    // A hole of 64 KiB from the fourth sound chunk on into a later one.
    size_t fourth = 0;
    for (int chunks = 0; fourth < runs.size(); fourth++)
      if (runs[fourth][0].stream == 1 && ++chunks == 4) break;
    ASSERT_LT(fourth, runs.size());
    const int64_t hole = runs[fourth][0].pos + (end(runs[fourth]) - runs[fourth][0].pos) / 8, holeEnd = hole + 65536;
    size_t cutIndex = fourth;
    while (cutIndex < runs.size() && end(runs[cutIndex]) <= holeEnd) cutIndex++;
    ASSERT_LT(cutIndex + 20, runs.size());
    const std::vector<PacketAt>& cut = runs[cutIndex];
    ASSERT_EQ(cut[0].stream, 1);
    ASSERT_TRUE(cut[0].pos < holeEnd && holeEnd < end(cut));
    // Behind it, a byte short of a frame's end, a slice's unit header whose length ends behind the
    // delimiter of the fifth picture of a run ten turns on or later; the samples it writes into
    // stay quiet.
    std::vector<uint8_t> data = ReadAll(recorded);
    const int64_t frame = int64_t(sound.bytes) * sound.channels;
    const auto unitOf = [](int64_t n) {
      return std::array<uint8_t, 6>{0, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0x01, 0xE0};
    };
    const auto quiet = [&](int64_t x, int64_t n) {
      std::vector<uint8_t> v(data.begin() + x - sound.bytes, data.begin() + x + 6 + sound.bytes);
      const auto unit = unitOf(n);
      std::copy(unit.begin(), unit.end(), v.begin() + sound.bytes);
      // Samples begin at whole multiples of their size from the chunk's start.
      const int64_t first = (x - cut[0].pos) / sound.bytes * sound.bytes + cut[0].pos;
      for (int64_t s = first; s < x + 6; s += sound.bytes) {
        int64_t value = 0;
        for (int b = sound.bytes - 1; b >= 0; b--) value = value << 8 | v[s - (x - sound.bytes) + b];
        if (value >= int64_t(1) << (8 * sound.bytes - 1)) value -= int64_t(1) << (8 * sound.bytes);
        if (std::llabs(value) >= int64_t(1) << (8 * sound.bytes - 5)) return false;
      }
      return true;
    };
    int64_t at = -1, length = 0;
    for (size_t r = cutIndex + 19; r < runs.size() && at < 0; r += 2) {
      if (runs[r][0].stream != 0 || runs[r].size() < 5) continue;
      const uint8_t* delimiter = &data[runs[r][4].pos];
      ASSERT_TRUE(delimiter[0] == 0 && delimiter[1] == 0 && delimiter[2] == 0 && delimiter[3] == 2 &&
                  (delimiter[4] & 31) == 9);
      const int64_t slice = runs[r][4].pos + 6;
      for (int64_t x = cut[0].pos + frame - 1 + (holeEnd + 2048 - cut[0].pos) / frame * frame;
           x < end(cut) - 1024 && at < 0; x += frame)
        if (quiet(x, slice - x - 4)) {
          at = x;
          length = slice - x - 4;
        }
    }
    ASSERT_GE(at, 0);
    const auto unit = unitOf(length);
    std::copy(unit.begin(), unit.end(), data.begin() + at);
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir.Path("recorded.mov"), data));
    const std::vector<PacketAt> packets = mp4repair_test::ProbedPackets(dir.Path("recorded.mov"));
    const StreamHashes want = FrameMd5(dir.Path("recorded.mov"), false);
    data.resize(TopBox(data, "moov").offset);
    std::fill(data.begin() + hole, data.begin() + holeEnd, 0);
    ASSERT_TRUE(WriteAll(dir.Path("damaged.mov"), data));
    const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mov"), reference, dir.Path("out.mov"));
    ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
    // Every sound packet behind the hole comes back.
    const auto [behind, returned] =
        SoundPacketsBack(packets, want, dir.Path("out.mov"), [&](const PacketAt& p) { return p.pos >= holeEnd; });
    ASSERT_GT(behind, 200u);
    EXPECT_EQ(returned, behind);
  }
}

// GStreamer's MOV of a busy scene (noise), its pictures 10 to 25 times the size of those of the
// reference, a still scene of the same settings, beside loud PCM noise in runs of two chunks: a
// picture far beyond the reference's largest that the sound follows is a picture. It was taken
// for damage, as no sample of structure follows it within one chunk, and the scan went on far
// behind it (8 of 90 pictures and 59 of 140 sound packets kept, result 0).
TEST(Mp4RepairTest, PicturesFarLargerThanTheReferencesInFrontOfUncompressedSoundAreKept) {
  const auto take = [](const std::string& name, const std::string& pattern, int seconds) {
    return Recording{name, "mov",
                     "videotestsrc num-buffers=" + std::to_string(30 * seconds) + " pattern=" + pattern +
                         " ! video/x-raw,width=320,height=240,framerate=30/1 ! x264enc key-int-max=30 ! h264parse ! "
                         "queue ! qtmux name=m ! filesink location=%O audiotestsrc num-buffers=" +
                         std::to_string(seconds * 48000 / 1024) +
                         " wave=white-noise volume=0.05 samplesperbuffer=1024 ! "
                         "audio/x-raw,format=S16LE,rate=48000,channels=2 ! queue ! m.",
                     "", true, true};
  };
  const std::string original = CameraFile(take("gst_snow_s16_320x240", "snow", 3), 2);
  const std::string reference = CameraFile(take("gst_ball_s16_320x240", "ball", 1), 1);
  TempDir dir;
  std::vector<uint8_t> data = ReadAll(original);
  data.resize(TopBox(data, "moov").offset);
  ASSERT_TRUE(WriteAll(dir.Path("damaged.mov"), data));
  const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mov"), reference, dir.Path("out.mov"));
  ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
  ExpectPacketsOf(dir.Path("out.mov"), original);
  // Zeros over the first sync sample: the scan goes on at the first picture whose sound follows
  // it, and keeps the sound and the pictures from the next sync sample on. It stepped over such
  // pictures and went on far behind (3 of those 60 pictures and 32 of 140 sound packets kept).
  const std::vector<PacketAt> packets = PacketsInFileOrder(original);
  ASSERT_TRUE(packets[0].stream == 0 && packets[0].key);
  std::fill(data.begin() + packets[0].pos, data.begin() + packets[0].pos + packets[0].size, 0);
  ASSERT_TRUE(WriteAll(dir.Path("zeroed.mov"), data));
  const RepairOutcome zeroed = RepairCapturingLog(dir.Path("zeroed.mov"), reference, dir.Path("zeroed-out.mov"));
  ASSERT_EQ(zeroed.result, 0) << zeroed.log.substr(zeroed.log.size() > 2000 ? zeroed.log.size() - 2000 : 0);
  const StreamHashes want = FrameMd5(original, false), got = FrameMd5(dir.Path("zeroed-out.mov"), false);
  ASSERT_EQ(got.size(), 2u);
  // In decode order: the pictures from the second sync sample on (30 a second, one each 30), all sound.
  ASSERT_EQ(want[0].size(), 90u);
  const std::set<std::string> gotPictures(got[0].begin(), got[0].end()), gotSound(got[1].begin(), got[1].end());
  for (size_t k = 30; k < want[0].size(); k++) EXPECT_EQ(gotPictures.count(want[0][k]), 1u) << "picture " << k;
  for (size_t k = 0; k < want[1].size(); k++) EXPECT_EQ(gotSound.count(want[1][k]), 1u) << "sound packet " << k;
}

// The same busy scene beside loud white noise (16- and 24-bit) that reads as no sound: behind the
// first pictures lies a run of two chunks of it before the next picture, which is what follows
// the claim. Such a picture was taken for damage and the scan went on far behind it (16-bit: 40 of
// 90 pictures and 81 of 140 sound packets kept; 24-bit: 11 and 45). Beside AAC in MP4 too, zeros
// over the first sync sample: behind them the scan stepped over every such picture whose claim a
// sample follows (of the 60 pictures from the next sync sample on and the sound packets, 16-bit:
// 32 and 56 of 140 kept; 24-bit: 3 and 20; AAC: 3 and 21 of 141).
TEST(Mp4RepairTest, PicturesFarLargerThanTheReferencesInFrontOfLoudSoundAreKept) {
  struct Case {
    std::string name, muxer, extension, sound, size;
  };
  const Case cases[] = {
      {"s16", "qtmux", "mov", "audio/x-raw,rate=48000,channels=2,format=S16LE", "width=160,height=120"},
      {"s24", "qtmux", "mov", "audio/x-raw,rate=48000,channels=2,format=S24LE", "width=160,height=120"},
      {"aac", "mp4mux", "mp4", "audio/x-raw,rate=48000,channels=2 ! avenc_aac ! aacparse", "width=160,height=120"},
      // The last picture, far larger than the reference's, followed by the sound's last chunks
      // alone: it was taken for damage with the sound behind it (133 of 140 sound packets kept;
      // behind the zeros 59 of the 60 pictures and 132 sound packets).
      {"s16_320", "qtmux", "mov", "audio/x-raw,rate=44100,channels=2,format=S16LE", "width=320,height=240"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto take = [&](const std::string& pattern, int pictures, int buffers) {
      return Recording{"gst_" + pattern + "_loud_" + c.name, c.extension,
                       "videotestsrc num-buffers=" + std::to_string(pictures) + " pattern=" + pattern +
                           " ! video/x-raw," + c.size + ",framerate=30/1 ! x264enc bframes=2 key-int-max=30 ! "
                           "video/x-h264,stream-format=avc,alignment=au ! queue ! " + c.muxer +
                           " name=m ! filesink location=%O audiotestsrc num-buffers=" + std::to_string(buffers) +
                           " wave=white-noise ! queue ! " + c.sound + " ! m.",
                       "", true, c.extension == "mov"};
    };
    const std::string original = CameraFile(take("snow", 90, 140), 1);
    const std::string reference = CameraFile(take("ball", 30, 47), 1);
    TempDir dir;
    const std::string damaged = dir.Path("damaged." + c.extension), out = dir.Path("out." + c.extension);
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    ASSERT_TRUE(WriteAll(damaged, data));
    const RepairOutcome o = RepairCapturingLog(damaged, reference, out);
    ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
    ExpectPacketsOf(out, original);
    // Zeros over the first sync sample: the pictures from the next sync sample on and all sound.
    const std::vector<PacketAt> packets = PacketsInFileOrder(original);
    ASSERT_TRUE(packets[0].stream == 0 && packets[0].key);
    std::fill(data.begin() + packets[0].pos, data.begin() + packets[0].pos + packets[0].size, 0);
    ASSERT_TRUE(WriteAll(damaged, data));
    const RepairOutcome zeroed = RepairCapturingLog(damaged, reference, out);
    ASSERT_EQ(zeroed.result, 0) << zeroed.log.substr(zeroed.log.size() > 2000 ? zeroed.log.size() - 2000 : 0);
    const StreamHashes want = FrameMd5(original, false), got = FrameMd5(out, false);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(want[0].size(), 90u);
    const std::set<std::string> gotPictures(got[0].begin(), got[0].end()), gotSound(got[1].begin(), got[1].end());
    size_t pictures = 0, sound = 0;
    for (size_t k = 30; k < want[0].size(); k++) pictures += gotPictures.count(want[0][k]);
    for (const std::string& hash : want[1]) sound += gotSound.count(hash);
    EXPECT_EQ(pictures, want[0].size() - 30);
    EXPECT_EQ(sound, want[1].size());
  }
}

// How much earlier each stream's packets of the original's last second show in the repaired file
// (0 video, 1 sound), by the median of their shifts.
void LastSecondShifts(const std::vector<std::map<std::string, double>>& want,
                      const std::vector<std::map<std::string, double>>& got, double earlier[2]) {
  for (size_t s = 0; s < 2; s++) {
    double last = 0;
    for (const auto& [hash, t] : want[s]) last = std::max(last, t);
    std::vector<double> shifts;
    for (const auto& [hash, t] : got[s])
      if (auto it = want[s].find(hash); it != want[s].end() && it->second > last - 1)
        shifts.push_back(it->second - t);
    ASSERT_GT(shifts.size(), 10u) << "stream " << s;
    std::nth_element(shifts.begin(), shifts.begin() + static_cast<std::ptrdiff_t>(shifts.size() / 2), shifts.end());
    earlier[s] = shifts[shifts.size() / 2];
  }
}

// Behind damage that took a sync sample, the pictures up to the next one cannot be shown; their
// time stays in the track (the picture before holds, or the track starts later), so the pictures
// behind them show with the sound recorded beside them.
TEST(Mp4RepairTest, PicturesBehindALostSyncSampleStayWithTheirSound) {
  const auto times = PresentationTimes;
  // Sync samples 5 s apart, repaired with a take of 2 s: the lost one in the middle takes a run of
  // pictures longer than any of the reference's.
  const auto longGop = [](const std::string& seconds) {
    return Recording{"h264_long_gop_" + seconds, "mp4",
                     "-c:v libx264 -preset ultrafast -bf 0 -g 150 -sc_threshold 0 -pix_fmt yuv420p "
                     "-c:a aac -ac 1 -b:a 32k",
                     "-f lavfi -i testsrc2=size=64x48:rate=30:duration=" + seconds +
                         ":alpha=%V -f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=" + seconds};
  };
  const std::vector<std::pair<Recording, Recording>> takes = {{kH264Pyramid, kH264Pyramid},
                                                              {kHevcOpenGop, kHevcOpenGop},
                                                              {kHevcClosedGop, kHevcClosedGop},
                                                              {kH264PyramidNoEdits, kH264PyramidNoEdits},
                                                              {longGop("11"), longGop("2")}};
  for (const auto& [recording, reference] : takes) {
    const Recording* r = &recording;
    const std::string original = CameraFile(*r, 2);
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    std::vector<PacketAt> keys;
    for (const PacketAt& p : PacketsInFileOrder(original))
      if (p.stream == 0 && p.key) keys.push_back(p);
    ASSERT_GE(keys.size(), 3u) << r->name;
    const auto want = times(original);
    // The first sync sample (with all before it), then one in the middle.
    for (size_t k : {size_t{0}, keys.size() / 2}) {
      SCOPED_TRACE(r->name + ", sync sample " + std::to_string(k) + " lost");
      std::vector<uint8_t> damaged = data;
      const int64_t from = k == 0 ? static_cast<int64_t>(TopBox(data, "mdat").offset) + 8 : keys[k].pos - 500;
      std::fill(damaged.begin() + from, damaged.begin() + keys[k].pos + keys[k].size + 500, 0);
      TempDir dir;
      ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), damaged));
      const RepairOutcome o =
          RepairCapturingLog(dir.Path("damaged.mp4"), CameraFile(reference, 1), dir.Path("out.mp4"));
      ASSERT_EQ(o.result, 0) << o.log;
      // How much earlier than in the original the last packet of each stream shows.
      const auto got = times(dir.Path("out.mp4"));
      double earlier[2] = {0, 0};
      for (size_t s = 0; s < 2; s++) {
        double last = -1;
        for (const auto& [hash, t] : got[s]) {
          auto it = want[s].find(hash);
          if (it == want[s].end() || it->second < last) continue;
          last = it->second;
          earlier[s] = it->second - t;
        }
        ASSERT_GT(last, 2.5) << "stream " << s;
      }
      // The pictures under the zeros themselves, a few, are lost as sound is.
      EXPECT_NEAR(earlier[0], earlier[1], 0.1);
    }
  }
}

// Zeros from the head of one sync sample to the head of the next, or of the one after it: the
// sound loses the time of its frames in front of the last picture cut, whose tail lies behind the
// zeros beside the sound of its own time. The pictures from the next sync sample on keep their
// time beside that sound; before, they showed one picture early (31 ms at 30 a second).
TEST(Mp4RepairTest, PicturesBehindGopsLostFromSyncSampleToSyncSampleStayWithTheirSound) {
  struct Take {
    Recording recording;
    double frame;
  };
  const auto take = [](const std::string& name, const std::string& video, const std::string& rate, double frame) {
    return Take{Recording{"gop_lost_" + name, "mp4", video + " -sc_threshold 0 -pix_fmt yuv420p -c:a aac -b:a 64k",
                          "-f lavfi -i testsrc2=size=320x240:rate=" + rate +
                              ":duration=5:alpha=%V -f lavfi -i anoisesrc=r=48000:d=5:seed=%V:a=0.2"},
                frame};
  };
  const Take takes[] = {
      take("h264_slices_30", "-c:v libx264 -preset ultrafast -x264-params slices=4 -g 30", "30", 1.0 / 30),
      take("h264_bf3_24", "-c:v libx264 -preset veryfast -bf 3 -g 24", "24", 1.0 / 24),
      take("h264_60", "-c:v libx264 -preset ultrafast -g 60", "60", 1.0 / 60),
      take("hevc_25", "-c:v libx265 -preset ultrafast -x265-params keyint=25:min-keyint=25:scenecut=0:log-level=error "
                      "-tag:v hvc1", "25", 1.0 / 25)};
  for (const Take& t : takes) {
    const std::string original = CameraFile(t.recording, 2);
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    std::vector<PacketAt> keys;
    for (const PacketAt& p : PacketsInFileOrder(original))
      if (p.stream == 0 && p.key) keys.push_back(p);
    ASSERT_GE(keys.size(), 5u) << t.recording.name;
    const auto want = PresentationTimes(original);
    for (size_t gops : {size_t{1}, size_t{2}}) {
      SCOPED_TRACE(t.recording.name + ", " + std::to_string(gops) + " GOPs lost");
      std::vector<uint8_t> damaged = data;
      std::fill(damaged.begin() + keys[1].pos + 10, damaged.begin() + keys[1 + gops].pos + 10, 0);
      TempDir dir;
      ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), damaged));
      const RepairOutcome o =
          RepairCapturingLog(dir.Path("damaged.mp4"), CameraFile(t.recording, 1), dir.Path("out.mp4"));
      ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
      double earlier[2] = {0, 0};
      LastSecondShifts(want, PresentationTimes(dir.Path("out.mp4")), earlier);
      // The sound lost its frames in the zeros, the one they cut at either end too.
      EXPECT_GT(earlier[1], static_cast<double>(gops) - 0.1);
      EXPECT_NEAR(earlier[0], earlier[1], t.frame / 2);
    }
  }
}

// Bytes cut out inside a coded sequence, beside uncompressed sound: the sound loses the time of its
// frames in the hole, and the pictures behind it theirs, so that both stay together; only the
// pictures that the hole cut at its ends are lost whole, with their time, and the sound is in
// packets (H.264 pictures whose frame numbers do not follow on wait for the next sync sample, a
// second on). The pictures kept their time by their counts while the sound lost its own: the sound
// behind a 32 KB hole played 113 to 156 ms early; 123 ms where the claim of the picture the hole cut
// ran on into the sound behind it (its last bytes read as that sound), 125 ms where the hole joined
// two chunks of sound in step.
TEST(Mp4RepairTest, PicturesBehindAHoleInsideACodedSequenceStayWithTheirSound) {
  // The hole's place: shares of the media data in front of it.
  using Shares = std::vector<std::pair<int64_t, int64_t>>;
  struct Take {
    Recording recording;
    double frame;
    Shares at;
  };
  const auto take = [](const std::string& name, const std::string& video, const std::string& rate, double frame,
                       const Shares& at = {{1, 3}, {2, 3}}) {
    return Take{Recording{name, "mov", video + " -pix_fmt yuv420p -c:a pcm_s16le -ac 2",
                          "-f lavfi -i testsrc2=size=320x240:rate=" + rate +
                              ":duration=%V:alpha=%V -f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.1",
                          false, true},
                frame, at};
  };
  const Take takes[] = {
      take("hevc_5994_pcm_noise", "-c:v libx265 -preset ultrafast -x265-params keyint=60:bframes=0:log-level=error",
           "60000/1001", 1001.0 / 60000),
      take("h264_bf2_pcm_noise", "-c:v libx264 -preset ultrafast -bf 2 -g 30", "30", 1.0 / 30),
      // x264's bytes follow its thread count: with three (a 2-core machine's default) the hole at two
      // thirds runs from inside a picture to a picture's last bytes, whose claim takes in the sound
      // behind them and reads on as it.
      take("h264_bf2_pcm_noise_3_threads", "-c:v libx264 -preset ultrafast -bf 2 -g 30 -threads 3", "30", 1.0 / 30),
      // With two, the hole at three fifths runs from inside a chunk of sound into the tail of a later
      // one, in step with its frames: the sound reads on across it, in a chunk short of whole packets.
      take("h264_bf2_pcm_noise_2_threads", "-c:v libx264 -preset ultrafast -bf 2 -g 30 -threads 2", "30", 1.0 / 30,
           {{3, 5}})};
  constexpr double kSoundPacket = 1024.0 / 48000;
  for (const auto& [recording, frame, shares] : takes) {
    const std::string original = CameraFile(recording, 4), reference = CameraFile(recording, 2);
    const auto want = PresentationTimes(original);
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    const int64_t begin = static_cast<int64_t>(TopBox(data, "mdat").offset) + 8;
    const int64_t size = static_cast<int64_t>(data.size()) - begin;
    for (const auto& [part, whole] : shares) {
      const int64_t at = begin + size * part / whole;
      SCOPED_TRACE(recording.name + ", 32 KB cut out at " + std::to_string(at));
      std::vector<uint8_t> damaged = data;
      damaged.erase(damaged.begin() + at, damaged.begin() + at + 32768);
      TempDir dir;
      ASSERT_TRUE(WriteAll(dir.Path("damaged.mov"), damaged));
      const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mov"), reference, dir.Path("out.mov"));
      ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
      double earlier[2];
      ASSERT_NO_FATAL_FAILURE(LastSecondShifts(want, PresentationTimes(dir.Path("out.mov")), earlier));
      EXPECT_LE(std::abs(earlier[0] - earlier[1]), 2 * frame + kSoundPacket)
          << "pictures " << earlier[0] << " s earlier, sound " << earlier[1] << " s";
    }
  }
}

// Bytes cut out from the middle of a picture to where its claim ends right at a picture 70 further
// on: the scan reads on through without seeing damage. The sound loses the time of its frames cut
// out; the pictures behind showed by their counts, whose frame numbers jump, 0.32 to 0.42 s late
// beside it (composition offsets where the reference has none, or the picture before the cut
// lengthened by the counts' gap at 1/1000). A fragmented recording's sound goes with the fragments
// of its pictures (one a sync sample's run): there the counts keep the pictures beside it.
TEST(Mp4RepairTest, PicturesBehindACutTheScanReadsThroughStayWithTheirSound) {
  struct Take {
    Recording recording;
    double frame;
    bool fragmented;
  };
  const auto take = [](const std::string& name, const std::string& video, const std::string& rate,
                       const std::string& seconds, double frame, bool fragmented = false) {
    return Take{Recording{"seam_" + name + "_" + seconds, "mp4",
                          video + " -pix_fmt yuv420p -c:a aac -ac 1 -b:a 32k" +
                              (fragmented ? " -movflags frag_keyframe+empty_moov" : ""),
                          "-f lavfi -i testsrc2=size=128x72:rate=" + rate + ":duration=" + seconds +
                              ":alpha=%V -f lavfi -i anoisesrc=r=48000:d=" + seconds + ":seed=%V:a=0.2"},
                frame, fragmented};
  };
  const std::string bf0 = "-c:v libx264 -preset ultrafast -bf 0 -g 30";
  const std::string ntsc = "24000/1001";
  const std::pair<Take, Take> takes[] = {
      {take("h264_24000", bf0 + " -video_track_timescale 24000", ntsc, "12", 1001.0 / 24000),
       take("h264_24000", bf0 + " -video_track_timescale 24000", ntsc, "2", 1001.0 / 24000)},
      {take("h264_1000", bf0 + " -video_track_timescale 1000", ntsc, "12", 1001.0 / 24000),
       take("h264_1000", bf0 + " -video_track_timescale 1000", ntsc, "2", 1001.0 / 24000)},
      {take("h264_bf2", "-c:v libx264 -preset ultrafast -bf 2 -g 30", "30000/1001", "12", 1001.0 / 30000),
       take("h264_bf2", "-c:v libx264 -preset ultrafast -bf 2 -g 30", "30000/1001", "2", 1001.0 / 30000)},
      {take("h264_bf2_fragmented", "-c:v libx264 -preset ultrafast -bf 2 -g 30", "30000/1001", "12", 1001.0 / 30000,
            true),
       take("h264_bf2_fragmented", "-c:v libx264 -preset ultrafast -bf 2 -g 30", "30000/1001", "2", 1001.0 / 30000,
            true)}};
  constexpr double kSoundPacket = 1024.0 / 48000;
  constexpr size_t kPicturesCut = 70;
  for (const auto& [damagedTake, referenceTake] : takes) {
    const Recording& recording = damagedTake.recording;
    const std::string original = CameraFile(recording, 2);
    std::vector<PacketAt> pictures;
    for (const PacketAt& p : PacketsInFileOrder(original))
      if (p.stream == 0) pictures.push_back(p);
    // Pictures since the sync sample before each, in decode order: the picture behind the cut is
    // further from its own than the cut one, so that its frame number is higher (it goes on).
    std::vector<size_t> sinceSync(pictures.size(), 0);
    for (size_t i = 1; i < pictures.size(); i++) sinceSync[i] = pictures[i].key ? 0 : sinceSync[i - 1] + 1;
    size_t a = pictures.size() * 2 / 5;
    while (a + kPicturesCut < pictures.size() &&
           (pictures[a].key || sinceSync[a + kPicturesCut] < sinceSync[a] + 5))
      a++;
    ASSERT_LT(a + kPicturesCut, pictures.size()) << recording.name;
    const PacketAt& cut = pictures[a];
    const int64_t from = cut.pos + cut.size / 2, to = pictures[a + kPicturesCut].pos - (cut.size - cut.size / 2);
    SCOPED_TRACE(recording.name + ", cut out from " + std::to_string(from) + " to " + std::to_string(to));
    std::vector<uint8_t> damaged = ReadAll(original);
    if (!damagedTake.fragmented) damaged.resize(TopBox(damaged, "moov").offset);
    damaged.erase(damaged.begin() + from, damaged.begin() + to);
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), damaged));
    const RepairOutcome o =
        RepairCapturingLog(dir.Path("damaged.mp4"), CameraFile(referenceTake.recording, 1), dir.Path("out.mp4"));
    ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
    double earlier[2];
    ASSERT_NO_FATAL_FAILURE(
        LastSecondShifts(PresentationTimes(original), PresentationTimes(dir.Path("out.mp4")), earlier));
    // The sound lost about as long as the pictures cut out show (a fragmented recording's, whole fragments).
    EXPECT_NEAR(earlier[1], kPicturesCut * damagedTake.frame, damagedTake.fragmented ? 1.0 : 0.25);
    EXPECT_LE(std::abs(earlier[0] - earlier[1]), 2 * damagedTake.frame + kSoundPacket)
        << "pictures " << earlier[0] << " s earlier, sound " << earlier[1] << " s";
  }
}

// Sync samples 10 s apart beside PCM sound, repaired with a take of 3 s: 3000 bytes cut out of a
// chunk of sound (the chunk is cut by a hole) lose the pictures up to the next sync sample, longer
// than any run of the reference's. That hole is damage as skipped bytes are: the tracks are timed
// against each other where none lies. It was not, and the file was refused as one the reference
// does not fit (track 0 lasting 5.5 to 9.5 s less than track 1 over the whole media data).
TEST(Mp4RepairTest, AHoleInSoundBeforeALongRunToASyncSampleIsDamage) {
  const Recording recording{"hevc_gop300_pcm_noise", "mov",
                            "-c:v libx265 -preset ultrafast -x265-params keyint=300:log-level=error -pix_fmt yuv420p "
                            "-c:a pcm_s16le -ac 2",
                            "-f lavfi -i testsrc2=size=320x240:rate=30:duration=%V:alpha=%V "
                            "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.1",
                            false, true};
  const std::string original = CameraFile(recording, 30), reference = CameraFile(recording, 3);
  std::vector<PacketAt> pictures;
  for (const PacketAt& p : PacketsInFileOrder(original))
    if (p.stream == 0) pictures.push_back(p);
  const auto want = PresentationTimes(original);
  std::vector<uint8_t> data = ReadAll(original);
  data.resize(TopBox(data, "moov").offset);
  const int64_t begin = static_cast<int64_t>(TopBox(data, "mdat").offset) + 8;
  const int64_t size = static_cast<int64_t>(data.size()) - begin;
  for (const int64_t percent : {5, 15, 35, 50}) {
    const int64_t at = begin + size * percent / 100, end = at + 3000;
    SCOPED_TRACE("3000 bytes cut out at " + std::to_string(at));
    std::vector<uint8_t> damaged = data;
    damaged.erase(damaged.begin() + at, damaged.begin() + end);
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir.Path("damaged.mov"), damaged));
    const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mov"), reference, dir.Path("out.mov"));
    ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
    // Every picture in front of the cut, and those from the next sync sample on but its leading ones.
    size_t kept = 0;
    for (size_t i = 0; i < pictures.size() && pictures[i].pos + pictures[i].size <= at; i++) kept++;
    size_t resumed = 0;
    while (resumed < pictures.size() && (pictures[resumed].pos < end || !pictures[resumed].key)) resumed++;
    ASSERT_LT(resumed, pictures.size());
    const auto got = PresentationTimes(dir.Path("out.mov"));
    EXPECT_GE(got[0].size() + 8, kept + pictures.size() - resumed);
    EXPECT_LE(got[0].size(), kept + pictures.size() - resumed);
    // Each picture and sound packet is one of the original's, the last of each as late as there; but
    // the sync sample resumed at, marked as a broken link, and the packets of sound the cut joined.
    double earlier[2] = {0, 0};
    size_t foreign[2] = {0, 0};
    for (size_t s = 0; s < 2; s++) {
      double last = -1;
      for (const auto& [hash, t] : got[s]) {
        auto it = want[s].find(hash);
        foreign[s] += it == want[s].end();
        if (it == want[s].end() || it->second < last) continue;
        last = it->second;
        earlier[s] = it->second - t;
      }
      EXPECT_GT(last, 29.5) << "stream " << s;
    }
    EXPECT_LE(foreign[0], 1u);
    EXPECT_LE(foreign[1], 3u);
    EXPECT_GE(got[1].size() + 3, want[1].size());
    EXPECT_NEAR(earlier[0], earlier[1], 2.0 / 30 + 1024.0 / 48000);
  }
}

// A sync sample every 17 pictures with no B-pictures: the frame numbers (4 bits) come round to 0 at
// the picture in front of each sync sample, and the picture behind it is numbered 1. A hole from
// the sample in front of the second sync sample into its middle loses it: the pictures behind it
// refer to it and are left out up to the next sync sample, every picture kept showing as it does
// in the original (interlaced MBAFF at 25 and 29.97 frames a second, with AAC and with PCM). With a
// sync sample every 50, zeros over the sound frame behind the picture numbered 0 lose no picture.
TEST(Mp4RepairTest, PicturesBehindASyncSampleLostInAHoleAreLeftOutWhereTheirNumbersComeRound) {
  const std::string mbaff = "-vf interlace -c:v libx264 -preset ultrafast -flags +ildct+ilme -bf 0 -g 17 "
                            "-sc_threshold 0 -pix_fmt yuv420p -x264-params interlaced=1:";
  const Recording takes[] = {
      {"h264_mbaff_tff_25_aac", "mp4", mbaff + "tff=1 -c:a aac -b:a 64k",
       "-f lavfi -i testsrc2=size=352x288:rate=50:duration=2:alpha=%V "
       "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2"},
      {"h264_mbaff_bff_2997_pcm", "mov", mbaff + "bff=1 -c:a pcm_s16le",
       "-f lavfi -i testsrc2=size=352x240:rate=60000/1001:duration=2:alpha=%V "
       "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2",
       false, true}};
  for (const Recording& r : takes) {
    SCOPED_TRACE(r.name);
    const std::string original = CameraFile(r, 2);
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    const std::vector<PacketAt> packets = PacketsInFileOrder(original);
    size_t at = 0;
    for (int keys = 0; at < packets.size() && keys < 2; at++) keys += packets[at].stream == 0 && packets[at].key;
    ASSERT_LT(at, packets.size());
    const PacketAt& key = packets[at - 1];
    const PacketAt& before = packets[at - 2];
    const fftest::Box mdat = TopBox(data, "mdat");
    for (int i = 0; i < 4; i++) data[mdat.offset + i] = 0;
    data.erase(data.begin() + before.pos + before.size, data.begin() + key.pos + key.size / 2);
    TempDir dir;
    const std::string damaged = dir.Path("damaged." + r.extension), output = dir.Path("repaired." + r.extension);
    ASSERT_TRUE(WriteAll(damaged, data));
    Mp4 mp4;
    ASSERT_EQ(mp4.Repair(damaged, CameraFile(r, 1), output), 0);
    // Decoded pictures, each of them one of the original's; the last ones are there too.
    const StreamHashes want = FrameMd5(original, true), got = FrameMd5(output, true);
    ASSERT_EQ(got.size(), want.size());
    const std::set<std::string> shown(want[0].begin(), want[0].end());
    int foreign = 0;
    for (const std::string& picture : got[0]) foreign += !shown.count(picture);
    EXPECT_EQ(foreign, 0) << "of " << got[0].size() << " pictures";
    EXPECT_GE(got[0].size(), 16u + 1u);
    EXPECT_EQ(got[0].back(), want[0].back());
  }
  const Recording longGop{"h264_mbaff_tff_25_aac_gop50", "mp4",
                          "-vf interlace -c:v libx264 -preset ultrafast -flags +ildct+ilme -bf 0 -g 50 -sc_threshold 0 "
                          "-pix_fmt yuv420p -x264-params interlaced=1:tff=1 -c:a aac -b:a 64k",
                          takes[0].inputs};
  const std::string original = CameraFile(longGop, 2);
  std::vector<uint8_t> data = ReadAll(original);
  data.resize(TopBox(data, "moov").offset);
  const fftest::Box mdat = TopBox(data, "mdat");
  for (int i = 0; i < 4; i++) data[mdat.offset + i] = 0;
  const std::vector<PacketAt> packets = PacketsInFileOrder(original);
  size_t at = 0;
  for (int pictures = 0; at + 1 < packets.size() && pictures < 17; at++) pictures += packets[at].stream == 0;
  ASSERT_EQ(packets[at].stream, 1);
  std::fill(data.begin() + packets[at].pos + 2, data.begin() + packets[at].pos + packets[at].size - 2, 0);
  TempDir dir;
  ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), data));
  Mp4 mp4;
  ASSERT_EQ(mp4.Repair(dir.Path("damaged.mp4"), CameraFile(longGop, 1), dir.Path("repaired.mp4")), 0);
  EXPECT_EQ(FrameMd5(dir.Path("repaired.mp4"), true)[0], FrameMd5(original, true)[0]);
}

// The largest shift of a picture of `got` from its time in `want` (matched by hash), that picture's
// time in `want`, and the latest time in `want` of the pictures kept; every picture kept is the original's.
struct PictureShift {
  double worst = 0, at = 0, latest = 0;
};
void WorstPictureShift(const std::map<std::string, double>& want, const std::map<std::string, double>& got,
                       PictureShift* shift) {
  for (const auto& [hash, t] : got) {
    ASSERT_EQ(want.count(hash), 1u);
    if (std::abs(t - want.at(hash)) > std::abs(shift->worst)) {
      shift->worst = t - want.at(hash);
      shift->at = want.at(hash);
    }
    shift->latest = std::max(shift->latest, want.at(hash));
  }
}

// Sync samples at one interval, as cameras write them, in a recording without sound: behind a lost
// one, every picture kept shows at its time (the pictures lost with it are those that make the
// interval up), with B-pictures too.
TEST(Mp4RepairTest, PicturesBehindALostSyncSampleAtAFixedIntervalKeepTheirTime) {
  const auto take = [](const std::string& name, const std::string& video, const std::string& rate) {
    return Recording{"fixed_gop_" + name, "mp4", video + " -pix_fmt yuv420p",
                     "-f lavfi -i testsrc2=size=160x120:rate=" + rate + ":duration=4,noise=alls=30:allf=t:all_seed=%V"};
  };
  const std::vector<Recording> takes = {
      take("h264_30", "-c:v libx264 -preset ultrafast -bf 0 -g 30 -sc_threshold 0", "30000/1001"),
      take("h264_bf2_24", "-c:v libx264 -preset ultrafast -bf 2 -g 24 -sc_threshold 0", "24000/1001"),
      take("hevc_15", "-c:v libx265 -preset ultrafast -x265-params bframes=0:keyint=15:min-keyint=15:scenecut=0:"
                      "log-level=error -tag:v hvc1", "30000/1001")};
  for (const Recording& r : takes) {
    const std::string original = CameraFile(r, 2);
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    std::vector<PacketAt> keys;
    for (const PacketAt& p : PacketsInFileOrder(original))
      if (p.stream == 0 && p.key) keys.push_back(p);
    ASSERT_GE(keys.size(), 4u) << r.name;
    const auto want = PresentationTimes(original)[0];
    // Zeros over the end of the picture before a sync sample and its first half, in two places.
    std::vector<uint8_t> damaged = data;
    for (size_t k : {size_t{1}, keys.size() - 2})
      std::fill(damaged.begin() + keys[k].pos - 64, damaged.begin() + keys[k].pos + keys[k].size / 2, 0);
    SCOPED_TRACE(r.name);
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), damaged));
    const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mp4"), CameraFile(r, 1), dir.Path("out.mp4"));
    ASSERT_EQ(o.result, 0) << o.log;
    const auto got = PresentationTimes(dir.Path("out.mp4"))[0];
    PictureShift shift;
    ASSERT_NO_FATAL_FAILURE(WorstPictureShift(want, got, &shift));
    const double worst = shift.worst, at = shift.at, latest = shift.latest;
    EXPECT_NEAR(worst, 0, 0.002) << "the picture at " << at << " s in the original";
    EXPECT_LT(got.size() + 2, want.size());
    EXPECT_GT(latest, 3.5);
  }
}

// HEVC with B-pictures of a few dozen bytes, closed GOPs at a fixed interval, no sound: zeros from
// inside the picture in front of a sync sample to inside the one behind it. The pictures kept are
// so small that an interval more of them fits in the damage unless the lost sync sample itself
// counts as a sync sample's size; the pictures behind showed 3 pictures (100 ms) early.
TEST(Mp4RepairTest, TinyBPicturesBehindALostSyncSampleKeepTheirTime) {
  const std::string hevc = "-c:v libx265 -preset ultrafast -tag:v hvc1 -pix_fmt yuv420p -x265-params "
                           "bframes=3:min-keyint=%K:keyint=%K:scenecut=0:open-gop=0:log-level=error";
  const auto take = [&hevc](const std::string& name, const std::string& interval, const std::string& source) {
    std::string video = hevc;
    for (size_t at; (at = video.find("%K")) != std::string::npos;) video.replace(at, 2, interval);
    return Recording{"tiny_b_lost_sync_" + name, "mp4", video, "-f lavfi -i " + source};
  };
  const std::vector<Recording> takes = {
      take("mandelbrot_30", "30", "mandelbrot=size=320x240:rate=30000/1001,trim=duration=4"),
      take("testsrc2_15", "15", "testsrc2=size=160x120:rate=30000/1001:duration=4")};
  for (const Recording& r : takes) {
    SCOPED_TRACE(r.name);
    const std::string original = CameraFile(r, 2);
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    std::vector<PacketAt> pictures;
    for (const PacketAt& p : PacketsInFileOrder(original))
      if (p.stream == 0) pictures.push_back(p);
    std::vector<size_t> keys;
    for (size_t i = 0; i < pictures.size(); i++)
      if (pictures[i].key) keys.push_back(i);
    ASSERT_GE(keys.size(), 3u);
    const PacketAt& behind = pictures[keys[1] + 1];
    std::fill(data.begin() + pictures[keys[1]].pos - 64, data.begin() + behind.pos + behind.size / 2, 0);
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), data));
    const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mp4"), CameraFile(r, 1), dir.Path("out.mp4"));
    ASSERT_EQ(o.result, 0) << o.log;
    const auto want = PresentationTimes(original)[0];
    const auto got = PresentationTimes(dir.Path("out.mp4"))[0];
    PictureShift shift;
    ASSERT_NO_FATAL_FAILURE(WorstPictureShift(want, got, &shift));
    const double worst = shift.worst, at = shift.at, latest = shift.latest;
    EXPECT_NEAR(worst, 0, 0.002) << "the picture at " << at << " s in the original";
    EXPECT_GT(latest, 3.5);
  }
}

// Frame rates that the video's time scale does not divide, so the muxer's durations take turns
// (41 and 42 for 23.976 per second in 1/1000): a damaged take 10 s long repaired with one of 2 s
// keeps every picture at its time, to the unit, up to its end.
TEST(Mp4RepairTest, RatesThatDoNotDivideTheTimeScaleKeepEveryPictureInTime) {
  struct Rate {
    const char* rate;
    int timeScale;
  };
  const Rate rates[] = {{"48", 600}, {"24000/1001", 1000}, {"30000/1001", 1000}, {"60000/1001", 90000}};
  for (const Rate& r : rates) {
    const auto take = [&](const std::string& seconds) {
      return Recording{"h264_rate_" + std::string(r.rate).substr(0, 5) + "_" + std::to_string(r.timeScale) + "_" +
                           seconds,
                       "mp4",
                       "-c:v libx264 -preset ultrafast -bf 2 -g 30 -pix_fmt yuv420p -video_track_timescale " +
                           std::to_string(r.timeScale) + " -c:a aac -ac 1 -b:a 32k",
                       std::string("-f lavfi -i testsrc2=size=64x48:rate=") + r.rate + ":duration=" + seconds +
                           ":alpha=%V -f lavfi -i anoisesrc=r=48000:d=" + seconds + ":seed=%V"};
    };
    SCOPED_TRACE(std::string(r.rate) + " in 1/" + std::to_string(r.timeScale));
    const std::string original = CameraFile(take("10"), 2);
    std::vector<uint8_t> damaged = ReadAll(original);
    damaged.resize(TopBox(damaged, "moov").offset);
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), damaged));
    const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mp4"), CameraFile(take("2"), 1), dir.Path("out.mp4"));
    ASSERT_EQ(o.result, 0) << o.log;
    const auto want = PresentationTimes(original)[0];
    const auto got = PresentationTimes(dir.Path("out.mp4"))[0];
    ASSERT_EQ(got.size(), want.size());
    double latest = 0, worst = 0;
    for (const auto& [hash, t] : got) {
      ASSERT_EQ(want.count(hash), 1u);
      latest = std::max(latest, t);
      worst = std::max(worst, std::abs(t - want.at(hash)));
    }
    EXPECT_GT(latest, 9.5);
    EXPECT_LE(worst, 1.5 / r.timeScale) << "latest picture at " << latest << " s";
  }
}

// A take of 8 minutes whose video counts time in 1/10 000 000 s: its media duration passes 32 bits. The
// reference of 2 s has version 0 headers, whose 32-bit duration held at most 429.5 s: the pictures'
// stream lasted that long, and with the movie's time scale as fine (a reference whose movie header
// counts in those units) the edits showed no picture or sound past it. The rebuilt headers and edits
// widen to version 1: every picture and sound packet shows, the streams as long as the original's.
TEST(Mp4RepairTest, ATakeWhoseDurationPasses32BitsKeepsIt) {
  const auto take = [](const std::string& seconds) {
    return Recording{"h264_1e7_" + seconds, "mp4",
                     "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -video_track_timescale 10000000 "
                     "-c:a aac -ac 1 -b:a 24k",
                     "-f lavfi -i testsrc2=size=64x48:rate=2:duration=" + seconds +
                         ":alpha=%V -f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=" + seconds};
  };
  const std::string original = CameraFile(take("480"), 2);
  std::vector<uint8_t> damaged = ReadAll(original);
  damaged.resize(TopBox(damaged, "moov").offset);
  // The reference's movie time scale and the durations in it (version 0 boxes) set to `scale`.
  const auto inMovieScale = [](std::vector<uint8_t> data, uint32_t scale) {
    fftest::Box box;
    if (!fftest::FindBox(data, "moov/mvhd", &box)) return std::vector<uint8_t>();
    uint8_t* mvhd = data.data() + box.offset + box.header;
    const uint64_t from = fftest::ReadBe32(mvhd + 12);
    const auto rescale = [&](uint8_t* at) {
      fftest::WriteBe32(at, static_cast<uint32_t>(fftest::ReadBe32(at) * uint64_t{scale} / from));
    };
    rescale(mvhd + 16);
    fftest::WriteBe32(mvhd + 12, scale);
    for (int t = 0; fftest::FindBox(data, "moov/trak#" + std::to_string(t), &box); t++) {
      const std::string trak = "moov/trak#" + std::to_string(t);
      if (fftest::FindBox(data, trak + "/tkhd", &box)) rescale(data.data() + box.offset + box.header + 20);
      if (!fftest::FindBox(data, trak + "/edts/elst", &box)) continue;
      uint8_t* elst = data.data() + box.offset + box.header;
      for (uint32_t e = 0; e < fftest::ReadBe32(elst + 4); e++) rescale(elst + 8 + 12 * e);
    }
    return data;
  };
  const std::vector<uint8_t> reference = ReadAll(CameraFile(take("2"), 1));
  // Each stream's duration and the packets its edits show.
  const auto shown = [](const std::string& path) {
    std::string out;
    mp4repair_test::Run("ffprobe -v error -count_packets -show_entries stream=duration,nb_read_packets -of csv=p=0 '" +
                            path + "'",
                        &out);
    return out;
  };
  const std::string want = shown(original);
  ASSERT_EQ(want, "480.000000,960\n480.000000,22501\n");
  for (const uint32_t movieScale : {1000u, 10000000u}) {
    SCOPED_TRACE("movie time scale " + std::to_string(movieScale));
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), damaged));
    const std::vector<uint8_t> ref = movieScale == 1000 ? reference : inMovieScale(reference, movieScale);
    ASSERT_FALSE(ref.empty());
    ASSERT_TRUE(WriteAll(dir.Path("reference.mp4"), ref));
    const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mp4"), dir.Path("reference.mp4"), dir.Path("out.mp4"));
    ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
    EXPECT_EQ(shown(dir.Path("out.mp4")), want);
  }
}

// Pictures the camera dropped (every 7th and 11th, irregularly): the reference's durations vary,
// and the parameter sets' rate timed the pictures of a damaged take of 20 s 4.4 s short of their
// sound, which the reference fit refused (result 6). The pictures share their sound's time: every
// one is kept, and the last second's show beside the sound as in the original.
TEST(Mp4RepairTest, PicturesOfARecordingThatDroppedSomeShareTheTimeOfTheirSound) {
  const std::string dropped = "-vf select=not(eq(mod(n\\,7)\\,3))*not(eq(mod(n\\,11)\\,5)) -fps_mode vfr ";
  const auto take = [&](const std::string& name, const std::string& extension, const std::string& rate,
                        const std::string& settings, const std::string& seconds) {
    return Recording{"dropped_" + name + "_" + seconds, extension, dropped + settings + " -pix_fmt yuv420p",
                     "-f lavfi -i testsrc2=size=128x72:rate=" + rate + ":duration=" + seconds +
                         ":alpha=%V -f lavfi -i anoisesrc=r=48000:d=" + seconds + ":seed=%V:a=0.2",
                     false, settings.find("pcm") != std::string::npos};
  };
  struct Take {
    std::string name, extension, rate, settings;
    double frame;
  };
  const Take takes[] = {
      {"h264_aac", "mp4", "30000/1001", "-c:v libx264 -preset ultrafast -bf 0 -g 30 -c:a aac -ac 1 -b:a 32k",
       1001.0 / 30000},
      {"h264_bf2_pcm_600", "mov", "30000/1001",
       "-c:v libx264 -preset ultrafast -bf 2 -g 30 -video_track_timescale 600 -c:a pcm_s16le -ac 1", 1001.0 / 30000},
      {"hevc_bf2_aac_90000", "mp4", "60000/1001",
       "-c:v libx265 -preset ultrafast -x265-params bframes=2:keyint=30:log-level=error -tag:v hvc1 "
       "-video_track_timescale 90000 -c:a aac -ac 1 -b:a 32k",
       1001.0 / 60000}};
  constexpr double kSoundPacket = 1024.0 / 48000;
  for (const Take& t : takes) {
    const std::string original = CameraFile(take(t.name, t.extension, t.rate, t.settings, "20"), 2);
    const std::string reference = CameraFile(take(t.name, t.extension, t.rate, t.settings, "3"), 1);
    const auto want = PresentationTimes(original);
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    const int64_t begin = static_cast<int64_t>(TopBox(data, "mdat").offset) + 8;
    for (const bool zeros : {false, true}) {
      SCOPED_TRACE(t.name + (zeros ? ", 20 KB of zeros in the middle" : ", index lost"));
      std::vector<uint8_t> damaged = data;
      const int64_t at = begin + (static_cast<int64_t>(data.size()) - begin) / 2;
      if (zeros) std::fill(damaged.begin() + at, damaged.begin() + at + 20000, 0);
      TempDir dir;
      const std::string path = dir.Path("damaged." + t.extension), output = dir.Path("out." + t.extension);
      ASSERT_TRUE(WriteAll(path, damaged));
      const RepairOutcome o = RepairCapturingLog(path, reference, output);
      ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
      const auto got = PresentationTimes(output);
      if (!zeros) EXPECT_EQ(got[0].size(), want[0].size());
      double earlier[2];
      ASSERT_NO_FATAL_FAILURE(LastSecondShifts(want, got, earlier));
      EXPECT_LE(std::abs(earlier[0] - earlier[1]), 2 * t.frame + kSoundPacket)
          << "pictures " << earlier[0] << " s earlier, sound " << earlier[1] << " s";
    }
  }
}

// A recording whose camera dropped a run of pictures and finished its index: whole, cut in its last
// bytes, without its trailer or its index's end, repaired with itself or another take as the
// reference. Where the file's own index lists the samples recovered, each keeps the decode and
// presentation time it gives; the pictures behind the drop showed a third of a second early, beside
// sound that kept its time. So too where its composition offsets are signed and go below zero.
TEST(Mp4RepairTest, ARecordingWithItsIndexKeepsItsOwnTimes) {
  const std::string dropped = "-vf select=not(between(n\\,40\\,49)) -fps_mode passthrough ";
  const std::string inputs = "-f lavfi -i testsrc2=size=128x72:rate=30:duration=4:alpha=%V "
                             "-f lavfi -i anoisesrc=r=48000:d=4:seed=%V:a=0.2";
  const Recording takes[] = {
      {"own_times_h264_aac", "mp4",
       dropped + "-c:v libx264 -preset ultrafast -bf 2 -g 30 -pix_fmt yuv420p -c:a aac -ac 1 -b:a 32k", inputs},
      {"own_times_h264_signed_offsets", "mp4",
       dropped + "-c:v libx264 -preset ultrafast -bf 2 -g 30 -pix_fmt yuv420p -c:a aac -ac 1 -b:a 32k "
                 "-movflags +negative_cts_offsets",
       inputs},
      {"own_times_hevc_pcm", "mov",
       dropped + "-c:v libx265 -preset ultrafast -x265-params bframes=3:keyint=30:log-level=error -pix_fmt yuv420p "
                 "-c:a pcm_s16le -ac 1",
       inputs, false, true}};
  for (const Recording& take : takes) {
    const std::string original = CameraFile(take, 2), other = CameraFile(take, 1);
    const std::vector<uint8_t> data = ReadAll(original);
    const fftest::Box moov = TopBox(data, "moov");
    const size_t indexEnd = moov.offset + moov.size;
    ASSERT_LT(indexEnd, data.size()) << "the camera file has a trailer";
    const FrameHashes want = PacketAndFrameMd5(original, true, true);
    const struct {
      const char* name;
      size_t size;
    } cuts[] = {{"whole", data.size()},
                {"last byte cut", data.size() - 1},
                {"trailer not finished", indexEnd + (data.size() - indexEnd) / 2},
                {"index without its last bytes", indexEnd - 4}};
    for (const auto& cut : cuts) {
      for (const bool itself : {true, false}) {
        // A reference whose index is cut is refused.
        if (itself && cut.size < indexEnd) continue;
        SCOPED_TRACE(take.name + ", " + cut.name + (itself ? ", its own reference" : ", another take's reference"));
        TempDir dir;
        const std::string damaged = dir.Path("damaged." + take.extension);
        const std::string output = dir.Path("repaired." + take.extension);
        const std::vector<uint8_t> kept(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut.size));
        ASSERT_TRUE(WriteAll(damaged, kept));
        const RepairOutcome o = RepairCapturingLog(damaged, itself ? damaged : other, output);
        ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
        const FrameHashes got = PacketAndFrameMd5(output, true, true);
        EXPECT_EQ(got.packets, want.packets) << "each sample keeps its decode time";
        EXPECT_EQ(got.frames, want.frames) << "each picture and sound frame keeps its presentation time";
      }
    }
  }
}

// A recording whose own index gives the picture behind a drop a duration far past the length its
// media header gives the track (not what the camera finished it with) is repaired at the reference's
// timing. It was refused: by that index its pictures lasted 19 hours beside 4 s of sound.
TEST(Mp4RepairTest, AnIndexOutlastingItsMediaHeaderIsNotTaken) {
  const Recording take{"own_index_outlasting_h264_aac", "mp4",
                       "-vf select=not(between(n\\,40\\,49)) -fps_mode passthrough -c:v libx264 -preset ultrafast "
                       "-bf 2 -g 30 -pix_fmt yuv420p -c:a aac -ac 1 -b:a 32k",
                       "-f lavfi -i testsrc2=size=128x72:rate=30:duration=4:alpha=%V "
                       "-f lavfi -i anoisesrc=r=48000:d=4:seed=%V:a=0.2"};
  const std::string original = CameraFile(take, 2), reference = CameraFile(take, 1);
  std::vector<uint8_t> data = ReadAll(original);
  fftest::Box stts;
  ASSERT_TRUE(fftest::FindBox(data, "moov/trak/mdia/minf/stbl/stts", &stts));
  // The longest single duration: the picture before the drop.
  const uint32_t entries = fftest::ReadBe32(&data[stts.offset + 12]);
  uint64_t longest = 0;
  for (uint32_t e = 0; e < entries; e++) {
    const uint64_t at = stts.offset + 16 + 8 * uint64_t(e);
    if (fftest::ReadBe32(&data[at]) == 1 &&
        (longest == 0 || fftest::ReadBe32(&data[at + 4]) > fftest::ReadBe32(&data[longest + 4])))
      longest = at;
  }
  ASSERT_NE(longest, 0u) << "the take has a drop";
  fftest::WriteBe32(&data[longest + 4], 0x40000000);
  TempDir dir;
  const std::string damaged = dir.Path("damaged.mp4"), output = dir.Path("repaired.mp4");
  ASSERT_TRUE(WriteAll(damaged, data));
  const RepairOutcome o = RepairCapturingLog(damaged, reference, output);
  ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
  EXPECT_EQ(ReadAll(damaged), data) << "the damaged file is left as it was";
  const FrameHashes want = PacketAndFrameMd5(original, true, false), got = PacketAndFrameMd5(output, true, false);
  ASSERT_EQ(got.packets.size(), want.packets.size());
  EXPECT_EQ(got.packets[0].size(), want.packets[0].size()) << "every picture is kept";
  EXPECT_EQ(got.packets[1], want.packets[1]) << "the sound keeps its times";
}

// A repaired recording added again and repaired with the same reference gives the same file, and as
// the reference of its damaged take the same samples. The first repair of a fragmented take lasted its
// last sound frame as its fragment said, a second one a whole frame.
TEST(Mp4RepairTest, ARepairedRecordingRepairedAgainGivesTheSameFile) {
  const Recording fragmented{"h264_aac_fragmented", "mp4",
                             kH264Aac.args + " -movflags frag_keyframe+empty_moov -frag_duration 400000",
                             kH264Aac.inputs};
  for (const Recording* r : {&fragmented, &kH264Pcm, &kHevcOpenGop}) {
    const std::string original = CameraFile(*r, 2), reference = CameraFile(*r, 1);
    const std::vector<uint8_t> data = ReadAll(original);
    for (const size_t size : {data.size(), data.size() * 2 / 3}) {
      SCOPED_TRACE(r->name + (size == data.size() ? ", whole" : ", cut two thirds in"));
      TempDir dir;
      const std::string damaged = dir.Path("damaged." + r->extension), first = dir.Path("first." + r->extension);
      const std::string second = dir.Path("second." + r->extension), third = dir.Path("third." + r->extension);
      const std::vector<uint8_t> kept(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
      ASSERT_TRUE(WriteAll(damaged, kept));
      ASSERT_EQ(RepairCapturingLog(damaged, reference, first).result, 0);
      ASSERT_EQ(RepairCapturingLog(first, reference, second).result, 0);
      EXPECT_EQ(ReadAll(second), ReadAll(first)) << "the second repair changed the first one's file";
      ASSERT_EQ(RepairCapturingLog(damaged, first, third).result, 0);
      EXPECT_EQ(FrameMd5(third, false, true), FrameMd5(first, false, true));
    }
  }
}

// MPEG-4 pictures with B-pictures, plain and fragmented, cut by the data's end inside the first
// B-picture behind an I- or P-picture: that picture shows after the B-pictures the end took, as in
// the original. It showed on the heels of the pictures before (two pictures early, one picture
// early where the cut B-picture was the second).
TEST(Mp4RepairTest, Mpeg4PictureInFrontOfBPicturesTheEndCutKeepsItsTime) {
  const std::string settings = "-c:v mpeg4 -q:v 5 -bf 2 -g 30 -c:a aac -b:a 32k";
  const std::string inputs = "-f lavfi -i testsrc2=size=96x64:rate=30:duration=3:alpha=%V "
                             "-f lavfi -i anoisesrc=r=48000:d=3:seed=%V";
  const Recording plain{"mpeg4_bf2_aac", "mp4", settings, inputs};
  const Recording fragmented{"mpeg4_bf2_aac_fragmented", "mp4", settings + " -movflags frag_keyframe+empty_moov",
                             inputs};
  for (const Recording* r : {&plain, &fragmented}) {
    const std::string original = CameraFile(*r, 2);
    // Pictures in decode order; a B-picture shows before one decoded ahead of it.
    std::vector<PacketAt> pictures;
    for (const PacketAt& p : mp4repair_test::ProbedPackets(original))
      if (p.stream == 0) pictures.push_back(p);
    std::vector<size_t> firstBs;
    int64_t latest = INT64_MIN;
    for (size_t i = 0; i < pictures.size(); i++) {
      const bool b = pictures[i].pts < latest;
      if (b && i > 0 && pictures[i - 1].pts == latest) firstBs.push_back(i);
      latest = std::max(latest, pictures[i].pts);
    }
    ASSERT_GT(firstBs.size(), 20u);
    const auto want = PresentationTimes(original)[0];
    for (size_t k : {firstBs[firstBs.size() / 3], firstBs[firstBs.size() * 2 / 3]}) {
      SCOPED_TRACE(r->name + " cut inside picture " + std::to_string(k));
      std::vector<uint8_t> data = ReadAll(original);
      data.resize(static_cast<size_t>(pictures[k].pos + pictures[k].size / 2));
      TempDir dir;
      ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), data));
      const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mp4"), CameraFile(*r, 1), dir.Path("out.mp4"));
      ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
      const auto got = PresentationTimes(dir.Path("out.mp4"))[0];
      EXPECT_EQ(got.size(), k);
      for (const auto& [hash, t] : got) {
        ASSERT_EQ(want.count(hash), 1u);
        EXPECT_NEAR(t, want.at(hash), 0.001);
      }
    }
  }
}

// Without edits the muxer starts the sound as late as the first picture shows by lengthening its
// first sample (4004 of 48000 for 1024 samples behind B-pictures at 23.976 per second): the
// repaired sound keeps that start, every frame at its time.
TEST(Mp4RepairTest, SoundOfARecordingWithoutEditsKeepsItsStart) {
  const Recording noEdits{"h264_aac_no_edits_23976", "mp4",
                          "-c:v libx264 -preset ultrafast -bf 2 -g 24 -pix_fmt yuv420p -use_editlist 0 "
                          "-c:a aac -ac 1 -b:a 32k",
                          "-f lavfi -i testsrc2=size=64x48:rate=24000/1001:duration=4:alpha=%V "
                          "-f lavfi -i anoisesrc=r=48000:d=4:seed=%V"};
  for (const Recording& r : {noEdits, kH264PyramidNoEdits}) {
    SCOPED_TRACE(r.name);
    const std::string original = CameraFile(r, 2);
    std::vector<uint8_t> damaged = ReadAll(original);
    damaged.resize(TopBox(damaged, "moov").offset);
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), damaged));
    const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mp4"), CameraFile(r, 1), dir.Path("out.mp4"));
    ASSERT_EQ(o.result, 0) << o.log;
    const auto want = PresentationTimes(original);
    const auto got = PresentationTimes(dir.Path("out.mp4"));
    ASSERT_EQ(got[1].size(), want[1].size());
    for (size_t s = 0; s < 2; s++) {
      double worst = 0;
      for (const auto& [hash, t] : got[s]) {
        ASSERT_EQ(want[s].count(hash), 1u) << "stream " << s;
        worst = std::max(worst, std::abs(t - want[s].at(hash)));
      }
      EXPECT_LT(worst, 0.001) << "stream " << s;
    }
  }
}

// Zeros over the head of a sync sample whose tail reads as a slice of a unit length far beyond
// any picture of the reference, ending where a sample begins: the scan does not go on at that
// claim, which would step over the samples it swallows.
TEST(Mp4RepairTest, UnitLengthReadInADamagedPictureSkipsNoSamples) {
  const std::string original = CameraFile(kH264Aac, 2), reference = CameraFile(kH264Aac, 1);
  int64_t largest = 0;
  for (const PacketAt& p : mp4repair_test::ProbedPackets(reference))
    if (p.stream == 0) largest = std::max(largest, p.size);
  const std::vector<PacketAt> packets = mp4repair_test::ProbedPackets(original);
  const StreamHashes want = FrameMd5(original, false);
  ASSERT_EQ(want.size(), 2u);
  const PacketAt* key = nullptr;
  for (const PacketAt& p : packets)
    if (p.stream == 0 && p.key && p.pos > 1000) key = &p;
  ASSERT_NE(key, nullptr);
  // Zeros up to the middle of the sync sample, then a unit header of a slice (as such a tail held).
  const int64_t from = key->pos - 300, at = key->pos + key->size / 2;
  int64_t claimEnd = 0;
  for (const PacketAt& p : packets)
    if (p.pos - at > 4 * largest + 8) claimEnd = claimEnd == 0 ? p.pos : std::min(claimEnd, p.pos);
  ASSERT_GT(claimEnd, 0) << "no sample far enough behind the damage";
  std::vector<uint8_t> data = ReadAll(original);
  data.resize(TopBox(data, "moov").offset);
  std::fill(data.begin() + from, data.begin() + at, 0);
  const int64_t unit = claimEnd - at - 4;
  const uint8_t slice[] = {0, uint8_t(unit >> 16), uint8_t(unit >> 8), uint8_t(unit), 0x61, 0x94, 0xc2, 0xc0,
                           0x00, 0xb0, 0x00, 0x08, 0x04, 0xb1, 0x83, 0x80};
  std::copy(std::begin(slice), std::end(slice), data.begin() + at);
  TempDir dir;
  ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), data));
  const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4"));
  ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
  // Every sound frame behind the damaged picture comes back.
  const auto [behind, returned] = SoundPacketsBack(packets, want, dir.Path("out.mp4"), [&](const PacketAt& p) {
    return p.pos >= key->pos + key->size;
  });
  ASSERT_GT(behind, 10u);
  EXPECT_EQ(returned, behind);
}

// Uncompressed audio in MOV, recorded longer than the reference, under every damage that leaves
// no foreign bytes in the samples, and behind random bytes in the middle of the media data.
TEST(Mp4RepairTest, UncompressedAudioInMovUnderEveryDamage) {
  // Chunks of one and of two sound packets: behind the damage the reference's order may be a turn off.
  const Recording sine24{"h264_pcm24_sine", "mov",
                         "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a pcm_s24le -ac 2",
                         "-f lavfi -i testsrc2=size=320x240:rate=30:duration=4:alpha=%V "
                         "-f lavfi -i sine=frequency=%V17:sample_rate=48000:duration=4",
                         false, true};
  // Mono at 96 kHz: a chunk's first bytes read as an H.264 slice header whose length claims 192 KB,
  // nearly twenty times the reference's largest picture.
  const Recording mono24{"h264_pcm24_mono96_sine", "mov",
                         "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a pcm_s24le -ac 1",
                         "-f lavfi -i testsrc2=size=320x240:rate=30:duration=4:alpha=%V "
                         "-f lavfi -i sine=frequency=%V17:sample_rate=96000:duration=4",
                         false, true};
  // Narrowband mono as phones and network cameras record it, 16-bit and A-law: the recording's
  // last chunk is shorter than the others, and its last pictures follow it.
  const auto narrowband = [](const std::string& name, const std::string& codec) {
    return Recording{name, "mov",
                     "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a " + codec + " -ac 1",
                     "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2:alpha=%V "
                     "-f lavfi -i anoisesrc=r=8000:d=2:a=0.2:seed=%V",
                     false, true};
  };
  // A panoramic camera's four channels, a tone in each: at whole multiples of the chunks' common
  // size the last chunk's sound reads as a parameter set whose length runs past the data's end.
  const Recording quad16{"h264_pcm16_quad_tones", "mov",
                         "-filter_complex [0:v]v360=e:dfisheye:h_fov=200:v_fov=200:w=640:h=320,format=yuv420p[v];"
                         "[1][2][3][4]amerge=inputs=4,volume=5,aformat=channel_layouts=4.0[a] -map [v] -map [a] "
                         "-c:v libx264 -g 15 -bf 2 -crf 20 -pix_fmt yuv420p -c:a pcm_s16le",
                         "-f lavfi -i testsrc2=size=320x160:rate=30:duration=%V "
                         "-f lavfi -i sine=frequency=300:sample_rate=48000:duration=%V "
                         "-f lavfi -i sine=frequency=500:sample_rate=48000:duration=%V "
                         "-f lavfi -i sine=frequency=700:sample_rate=48000:duration=%V "
                         "-f lavfi -i sine=frequency=900:sample_rate=48000:duration=%V",
                         false, true};
  // B-pictures at 25 a second, the reference shorter: the muxer's last chunk, behind the last
  // picture, is longer than the others (19456 bytes beside 8192).
  const Recording reordered{"h264_b_pcm16_25", "mov",
                            "-c:v libx264 -preset ultrafast -bf 2 -g 12 -pix_fmt yuv420p -c:a pcm_s16le -ac 2",
                            "-f lavfi -i testsrc2=size=96x64:rate=25:duration=%V:alpha=%V "
                            "-f lavfi -i anoisesrc=r=48000:d=%V:seed=%V:a=0.02",
                            false, true};
  for (const Recording& r : {QuietPcmMov("s16le", "%V", 1), QuietPcmMov("s24le", "%V.5", 2), sine24, mono24,
                             narrowband("h264_pcm16_mono8", "pcm_s16le"), narrowband("h264_alaw_mono8", "pcm_alaw"),
                             quad16, reordered}) {
    for (Damage d : {Damage::kCutAtMoov, Damage::kCutInsideMdat, Damage::kMdatSizeZero, Damage::kZerosAfterCut,
                     Damage::kWipedMdatStart})
      ExpectRepaired(r, d);
    ExpectRecoveredAroundDamage(r, Fill::kRandom, 0.3, 0.35);
    ExpectRecoveredAroundDamage(r, Fill::kRandom, 0.5, 0.6);
  }
}

// A recording of which only the first part was written: the rest of the media data is card space
// of zeros, the file keeps its size. The engine says how much of the media data became samples and
// how long the rebuilt recording is.
TEST(Mp4RepairTest, RecoveredShareAndDurationFollowWhatSurvived) {
  // Long enough that a fiftieth of it still holds a picture and audio.
  const Recording recording{"h264_share", "mp4",
                            "-c:v libx264 -preset ultrafast -bf 0 -g 150 -pix_fmt yuv420p -c:a aac -ac 1 -b:a 64k",
                            "-f lavfi -i testsrc2=size=160x120:rate=30:duration=20:alpha=%V "
                            "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=20"};
  std::string reference = CameraFile(recording, 1);
  std::string original = CameraFile(recording, 2);
  std::vector<uint8_t> data = ReadAll(original);
  fftest::Box mdat = TopBox(data, "mdat");
  data.resize(TopBox(data, "moov").offset);
  const double body = static_cast<double>(data.size() - mdat.offset - 8);
  double whole = 0;
  for (double kept : {1.0, 0.5, 0.02}) {
    SCOPED_TRACE(kept);
    std::vector<uint8_t> damaged = data;
    size_t from = mdat.offset + 8 + static_cast<size_t>(kept * body);
    std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(from), damaged.end(), 0);
    TempDir dir;
    WriteAll(dir.Path("damaged.mp4"), damaged);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Mp4 mp4;
    int result = mp4.Repair(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4"));
    std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, 0);
    // Samples cut by the end of what was written are lost: the share is a little below what was kept.
    EXPECT_LE(mp4.RecoveredShare(), kept + 1e-9);
    EXPECT_GT(mp4.RecoveredShare(), kept * 0.8);
    if (kept == 1.0) whole = mp4.RecoveredSeconds();
    EXPECT_NEAR(mp4.RecoveredSeconds() / whole, kept, 0.1);
    std::string out;
    mp4repair_test::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + dir.Path("out.mp4") + "'", &out);
    EXPECT_NEAR(std::stod(out), mp4.RecoveredSeconds(), 0.05);
    char line[96];
    snprintf(line, sizeof(line), "Recovered %.1f %% of the media data as samples", mp4.RecoveredShare() * 100);
    EXPECT_EQ(Count(log, line), 1) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  }
  EXPECT_NEAR(whole, 20.0, 0.1);
}

// AAC at 32 kHz beside 32 pictures a second, cut in several places: where as many sound samples as
// pictures were found, each track still keeps its own timing.
TEST(Mp4RepairTest, SoundAsManySamplesAsPicturesKeepsThePicturesTimes) {
  const Recording recording{"h264_aac_as_many", "mp4",
                            "-c:v libx264 -preset ultrafast -bf 0 -g 25 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 64k",
                            "-f lavfi -i testsrc2=size=160x120:rate=32:duration=4:alpha=%V "
                            "-f lavfi -i sine=frequency=%V00:sample_rate=32000:duration=4"};
  const std::string reference = CameraFile(recording, 1);
  std::vector<uint8_t> data = ReadAll(CameraFile(recording, 2));
  const fftest::Box mdat = TopBox(data, "mdat");
  data.resize(TopBox(data, "moov").offset);
  for (int percent = 50; percent <= 70; percent += 5) {
    SCOPED_TRACE(percent);
    std::vector<uint8_t> damaged(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(
                                                   mdat.offset + (data.size() - mdat.offset) * percent / 100));
    TempDir dir;
    WriteAll(dir.Path("damaged.mp4"), damaged);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Mp4 mp4;
    const int result = mp4.Repair(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4"));
    const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, 0) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    double seconds[2] = {};
    for (int k = 0; k < 2; k++) {
      std::string out;
      mp4repair_test::Run(std::string("ffprobe -v error -select_streams ") + (k ? "a:0" : "v:0") +
                              " -show_entries stream=duration -of csv=p=0 '" + dir.Path("out.mp4") + "'",
                          &out);
      seconds[k] = std::atof(out.c_str());
    }
    EXPECT_NEAR(seconds[0], seconds[1], 0.1);
  }
}

// The first and the last media data box header in the file's first bytes: the media data starts
// behind it, behind the 64-bit size where the size field is 1, wherever the header lies (also
// across the search's 64 KiB reads). A file of 8 bytes has none.
TEST(Mp4RepairTest, MediaDataStartsBehindItsBoxHeader) {
  const struct {
    int64_t header;  // where the box header begins; -1: an 8-byte file
    bool wide;
  } cases[] = {{24, false}, {24, true}, {65530, true}, {65532, false}, {65532, true}, {131068, true}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.header) + (c.wide ? ", 64-bit size" : ""));
    std::vector<uint8_t> data;
    int64_t start = -1;
    if (c.header < 0) {
      data.assign(8, 0x55);
    } else {
      data.assign(static_cast<size_t>(c.header), 0);
      Bytes box;
      const uint64_t size = (c.wide ? 16 : 8) + 4000;
      if (c.wide)
        box.u32(1).str("mdat").u64(size);
      else
        box.u32(static_cast<uint32_t>(size)).str("mdat");
      data.insert(data.end(), box.v.begin(), box.v.end());
      start = static_cast<int64_t>(data.size());
      data.resize(data.size() + 4000, 0x55);
    }
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), data));
    Mp4 mp4;
    for (Mp4::MdatStrategy strategy : {Mp4::kFirstMdat, Mp4::kLastMdat}) {
      auto window = std::make_shared<zor::mp4repair::BufferedAtom>(dir.Path("damaged.mp4"));
      EXPECT_EQ(mp4.FindMdat(window, strategy), start) << "strategy " << strategy;
    }
  }
}

TEST(Mp4RepairTest, RetriesUntilAStrategyFindsTheMediaData) {
  std::string reference = CameraFile(kProResPcm, 1);
  TempDir dir;
  std::string original = CameraFile(kProResPcm, 2);
  std::vector<uint8_t> data = ReadAll(MakeDamaged(original, dir, Damage::kCutAtMoov).path);
  // No "mdat" type left: the media data start comes from the reference's first chunk.
  fftest::Box mdat = TopBox(ReadAll(original), "mdat");
  for (int i = 4; i < 8; i++) data[mdat.offset + i] = 0;
  WriteAll(dir.Path("nomdat.mov"), data);
  RepairOutcome o = RepairCapturingLog(dir.Path("nomdat.mov"), reference, dir.Path("out.mov"));
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(Count(o.log, "Retrying with another way to find the media data start"), 1);
  ExpectPacketsOf(dir.Path("out.mov"), original);
}

TEST(Mp4RepairTest, LargeDamagedFileGetsA64BitMdat) {
  std::string reference = CameraFile(kProResPcm, 1);
  TempDir dir;
  std::string original = CameraFile(kProResPcm, 2);
  std::string damaged = MakeDamaged(original, dir, Damage::kCutAtMoov).path;
  // Unwritten card space up to 2.1 GB, kept sparse.
  ASSERT_EQ(truncate(damaged.c_str(), 2100000000LL), 0);
  std::string output = dir.Path("out.mov");
  EXPECT_EQ(RepairCapturingLog(damaged, reference, output).result, 0);
  std::vector<uint8_t> out = ReadAll(output);
  fftest::Box mdat = TopBox(out, "mdat");
  EXPECT_EQ(out[mdat.offset + 3], 1) << "64-bit size form";
  fftest::Box moov = TopBox(out, "moov");
  EXPECT_EQ(mdat.offset + mdat.size, moov.offset);
  ExpectPacketsOf(output, original);
}

// The file with each media data box's size in the 64-bit form (a header of 16 bytes), as recorders
// of files past 4 GiB write them; the data offsets of the fragments move with their samples.
std::vector<uint8_t> WithWideMediaDataHeaders(const std::vector<uint8_t>& data) {
  auto put64 = [](uint8_t* p, uint64_t v) {
    fftest::WriteBe32(p, static_cast<uint32_t>(v >> 32));
    fftest::WriteBe32(p + 4, static_cast<uint32_t>(v));
  };
  std::vector<uint8_t> out;
  uint64_t grown = 0;  // bytes the boxes in front grew by
  for (const fftest::Box& box : fftest::ListBoxes(data, 0, data.size())) {
    std::vector<uint8_t> bytes(data.begin() + box.offset, data.begin() + box.offset + box.size);
    if (box.type == "mdat" && box.header == 8) {
      std::vector<uint8_t> head(16);
      fftest::WriteBe32(head.data(), 1);
      std::copy(bytes.begin() + 4, bytes.begin() + 8, head.begin() + 4);
      put64(head.data() + 8, box.size + 8);
      bytes.erase(bytes.begin(), bytes.begin() + 8);
      bytes.insert(bytes.begin(), head.begin(), head.end());
      grown += 8;
    } else if (box.type == "moof") {
      for (const fftest::Box& traf : fftest::ListBoxes(data, box.offset + 8, box.offset + box.size)) {
        if (traf.type != "traf") continue;
        for (const fftest::Box& child : fftest::ListBoxes(data, traf.offset + 8, traf.offset + traf.size)) {
          uint8_t* p = bytes.data() + (child.offset - box.offset);
          const uint32_t flags = fftest::ReadBe32(p + 8) & 0xFFFFFF;
          // A base stated as a file position moves with the box; the data lies 8 bytes further behind it.
          if (child.type == "tfhd" && (flags & 1)) put64(p + 16, fftest::ReadBe64(p + 16) + grown);
          if (child.type == "trun" && (flags & 1)) fftest::WriteBe32(p + 16, fftest::ReadBe32(p + 16) + 8);
        }
      }
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// Media data boxes with a 64-bit size, met by the scan, are stepped over whole. The scan stepped
// over 8 bytes of their 16 and took the size behind for damage: each fragment of a fragmented take
// left such a run, and the repair was refused as one whose reference does not fit (result 6, "it
// skips 3 runs of 8 bytes as damage", none of its 60 pictures kept); a take whose media data lies in
// two boxes logged a run of damage and kept 0.99992 of its bytes as samples.
TEST(Mp4RepairTest, MediaDataBoxesWithA64BitSizeAreSteppedOverWhole) {
  const Recording fragmented{"h264_aac_fragmented", "mp4",
                             kH264Aac.args + " -movflags frag_keyframe+empty_moov -frag_duration 400000",
                             kH264Aac.inputs};
  for (const Recording* r : {&fragmented, &kH264Aac}) {
    SCOPED_TRACE(r->name);
    const std::string original = CameraFile(*r, 2), reference = CameraFile(*r, 1);
    std::vector<uint8_t> data = ReadAll(original);
    if (r == &fragmented) {
      // The fragments' index behind them never written.
      data.resize(TopBox(data, "mfra").offset);
    } else {
      // Cut at its movie box, the media data split in two boxes at a picture in the middle.
      data.resize(TopBox(data, "moov").offset);
      const fftest::Box mdat = TopBox(data, "mdat");
      std::vector<PacketAt> pictures;
      for (const PacketAt& p : mp4repair_test::ProbedPackets(original))
        if (p.stream == 0) pictures.push_back(p);
      const uint64_t split = static_cast<uint64_t>(pictures[pictures.size() / 2].pos);
      fftest::WriteBe32(data.data() + mdat.offset, static_cast<uint32_t>(split - mdat.offset));
      std::vector<uint8_t> head(8);
      fftest::WriteBe32(head.data(), static_cast<uint32_t>(data.size() - split + 8));
      std::copy_n("mdat", 4, head.begin() + 4);
      data.insert(data.begin() + static_cast<int64_t>(split), head.begin(), head.end());
    }
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), WithWideMediaDataHeaders(data)));
    const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4"));
    ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
    EXPECT_EQ(Count(o.log, "Damaged bytes skipped"), 0);
    EXPECT_EQ(o.share, 1.0);
    ExpectPacketsOf(dir.Path("out.mp4"), original);
  }
}

// Behind damage in a fragment's sound, the sound frames in front of the next fragment's header are
// found back from the samples behind that header, whether its media data box's size has 32 or 64
// bits. With 64 bits the header was not found and those frames were lost (13 of the 14 frames
// between 256 zeros and the next fragment here, 22 of 939 frames of a 20 s take behind 4 KiB).
TEST(Mp4RepairTest, SoundInFrontOfAFragmentWithA64BitMediaDataSizeIsKeptBehindDamage) {
  const Recording fragmented{"h264_aac_fragmented", "mp4",
                             kH264Aac.args + " -movflags frag_keyframe+empty_moov -frag_duration 400000",
                             kH264Aac.inputs};
  const std::string original = CameraFile(fragmented, 2), reference = CameraFile(fragmented, 1);
  std::vector<uint8_t> data = ReadAll(original);
  data.resize(TopBox(data, "mfra").offset);
  std::vector<fftest::Box> moofs;
  for (const fftest::Box& box : fftest::ListBoxes(data, 0, data.size()))
    if (box.type == "moof") moofs.push_back(box);
  ASSERT_GE(moofs.size(), 3u);
  // The second fragment's sound (behind its pictures): zeros from its third frame on.
  const uint64_t from = moofs[1].offset, to = moofs[2].offset;
  std::vector<PacketAt> sound;
  for (const PacketAt& p : mp4repair_test::ProbedPackets(original))
    if (p.stream == 1) sound.push_back(p);
  size_t first = 0;
  while (first < sound.size() && static_cast<uint64_t>(sound[first].pos) < from) first++;
  ASSERT_LT(first + 3, sound.size());
  const uint64_t zeros = static_cast<uint64_t>(sound[first + 2].pos), zerosEnd = zeros + 256;
  std::fill(data.begin() + static_cast<int64_t>(zeros), data.begin() + static_cast<int64_t>(zerosEnd), 0);
  // The frames that lie whole between the zeros and the next fragment.
  std::vector<size_t> behind;
  for (size_t i = first; i < sound.size(); i++)
    if (static_cast<uint64_t>(sound[i].pos) >= zerosEnd && static_cast<uint64_t>(sound[i].pos + sound[i].size) <= to)
      behind.push_back(i);
  ASSERT_GE(behind.size(), 5u);
  const StreamHashes want = FrameMd5(original, false);
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "64-bit sizes" : "32-bit sizes");
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir.Path("damaged.mp4"), wide ? WithWideMediaDataHeaders(data) : data));
    const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4"));
    ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
    const StreamHashes got = FrameMd5(dir.Path("out.mp4"), false);
    ASSERT_EQ(got.size(), 2u);
    size_t kept = 0;
    for (size_t i : behind) kept += std::count(got[1].begin(), got[1].end(), want[1][i]) > 0 ? 1 : 0;
    EXPECT_EQ(kept, behind.size());
  }
}

TEST(Mp4RepairTest, OutputThatCannotBeCreatedGivesResult5) {
  std::string reference = CameraFile(kProResPcm, 1);
  TempDir dir;
  std::string damaged = MakeDamaged(CameraFile(kProResPcm, 2), dir, Damage::kCutAtMoov).path;
  RepairOutcome o = RepairCapturingLog(damaged, reference, dir.Path("no/such/folder/out.mov"));
  EXPECT_EQ(o.result, 5);
  EXPECT_EQ(Count(o.log, "Could not create file for writing: "), 1);
  EXPECT_EQ(Count(o.log, "extra meta data size: "), 0);
}

constexpr int kNoSmallDisk = 77;

// Repairs into "out.mov" on `disk`, made a tmpfs of `room` bytes in a child's own mount namespace,
// with the media data copied while the scan reads it or after it: the result times 10, plus 1 where
// the repair names a full disk, plus 2 where what the disk holds then is not as `left` wants;
// kNoSmallDisk where no such file system can be mounted.
int RepairOnASmallDisk(const std::string& damaged, const std::string& reference, const std::string& disk,
                       size_t room, bool during, const std::function<bool()>& left) {
  return zor::test::ExitCodeInChild([&] {
    if (!zor::test::MountSmallTmpfs(disk, room)) return kNoSmallDisk;
    Mp4 mp4;
    mp4.CopyDuringScan(during);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = mp4.Repair(damaged, reference, disk + "/out.mov");
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return result * 10 + (mp4.NoSpaceLeft() ? 1 : 0) + (left() ? 0 : 2);
  });
}

// A rebuilt file that finds no room on its disk, written while the scan reads or after it: result
// 5 with the full disk named, and nothing left there; a failure for another cause names none. The
// small disk is a tmpfs in a child's own mount namespace.
TEST(Mp4RepairTest, AFullDiskIsNamedAsTheCauseOfResult5) {
  std::string reference = CameraFile(kProResPcm, 1);
  TempDir dir;
  std::string damaged = MakeDamaged(CameraFile(kProResPcm, 2), dir, Damage::kCutAtMoov).path;
  ASSERT_GT(ReadAll(damaged).size(), 256u * 1024u);
  for (const bool during : {true, false}) {
    SCOPED_TRACE(during ? "copied during the scan" : "written after the scan");
    const std::string disk = dir.Path(during ? "disk1" : "disk2");
    ASSERT_TRUE(std::filesystem::create_directory(disk));
    const int code = RepairOnASmallDisk(damaged, reference, disk, 128 * 1024, during, [&] {
      std::error_code ec;
      return std::filesystem::is_empty(disk, ec) && !ec;
    });
    if (code == kNoSmallDisk) GTEST_SKIP() << "no mount namespace with a small file system here";
    EXPECT_EQ(code, 51) << "result 5, no space named, nothing left";
  }
  Mp4 mp4;
  EXPECT_EQ(mp4.Repair(damaged, reference, dir.Path("no/such/folder/out.mov")), 5);
  EXPECT_FALSE(mp4.NoSpaceLeft());
  EXPECT_EQ(mp4.Repair(damaged, reference, dir.Path("out.mov")), 0);
  EXPECT_FALSE(mp4.NoSpaceLeft());
}

// A disk with room for the rebuilt file but not for the metadata trailer behind it: result 3 with
// the rebuilt file kept as it is without the trailer, and the full disk named. It was named only
// at result 5, so a disk that filled at the trailer read as camera data that could not be written.
TEST(Mp4RepairTest, AFullDiskAtTheTrailerIsNamedAsTheCauseOfResult3) {
  TempDir dir;
  const std::string damaged = MakeDamaged(CameraFile(kProResPcm, 2), dir, Damage::kCutAtMoov).path;
  const std::string camera = CameraFile(kProResPcm, 1);
  std::vector<uint8_t> data = ReadAll(camera);
  data.resize(data.size() - static_cast<size_t>(TrailerSize(camera)));
  const std::string reference = dir.Path("reference.mov");
  ASSERT_TRUE(WriteAll(reference, data));
  ASSERT_EQ(RepairCapturingLog(damaged, reference, dir.Path("plain.mov")).result, 0);
  const std::vector<uint8_t> plain = ReadAll(dir.Path("plain.mov"));
  {
    // A trailer of a long take's gyro records.
    extra_info::FileSource source(reference);
    extra_info::IOTool tool(&source);
    ASSERT_EQ(tool.SetupNewFrameInfo(3), 0);
    std::vector<uint8_t> gyro(1 << 20);
    for (size_t i = 0; i < gyro.size(); i++) gyro[i] = uint8_t(i * 7);
    extra_info::FrameInfo g;
    g.type = extra_info::FrameTypeGyro;
    ASSERT_EQ(tool.WriteFrame(g, gyro.data(), static_cast<int>(gyro.size())), 0);
  }
  ASSERT_GT(TrailerSize(reference), 1 << 20);
  for (const bool during : {true, false}) {
    SCOPED_TRACE(during ? "copied during the scan" : "written after the scan");
    const std::string disk = dir.Path(during ? "disk1" : "disk2");
    ASSERT_TRUE(std::filesystem::create_directory(disk));
    const int code = RepairOnASmallDisk(damaged, reference, disk, plain.size() + 256 * 1024, during,
                                        [&] { return ReadAll(disk + "/out.mov") == plain; });
    if (code == kNoSmallDisk) GTEST_SKIP() << "no mount namespace with a small file system here";
    EXPECT_EQ(code, 31) << "result 3, no space named, the rebuilt file kept";
  }
  // The trailer written whole names no full disk.
  Mp4 mp4;
  EXPECT_EQ(mp4.Repair(damaged, reference, dir.Path("out.mov")), 0);
  EXPECT_FALSE(mp4.NoSpaceLeft());
}

TEST(Mp4RepairTest, InputsAreNeverOverwritten) {
  TempDir dir;
  std::string reference = dir.Path("reference.mov");
  WriteAll(reference, ReadAll(CameraFile(kProResPcm, 1)));
  std::string damaged = MakeDamaged(CameraFile(kProResPcm, 2), dir, Damage::kCutAtMoov).path;
  std::vector<uint8_t> damagedBytes = ReadAll(damaged), referenceBytes = ReadAll(reference);
  EXPECT_EQ(RepairCapturingLog(damaged, reference, damaged).result, 5);
  EXPECT_EQ(RepairCapturingLog(damaged, reference, reference).result, 5);
  EXPECT_EQ(ReadAll(damaged), damagedBytes);
  EXPECT_EQ(ReadAll(reference), referenceBytes);
}

TEST(Mp4RepairTest, TrailerOutcomes) {
  TempDir dir;
  std::string damaged = MakeDamaged(CameraFile(kProResPcm, 2), dir, Damage::kCutAtMoov).path;
  std::string camera = CameraFile(kProResPcm, 1);
  int trailer = TrailerSize(camera);
  ASSERT_GT(trailer, 0);
  std::vector<uint8_t> withTrailer = ReadAll(camera);
  std::vector<uint8_t> plain(withTrailer.begin(), withTrailer.end() - trailer);

  // A reference without trailer: result 0 and the output ends with its moov.
  WriteAll(dir.Path("plain.mov"), plain);
  EXPECT_EQ(RepairCapturingLog(damaged, dir.Path("plain.mov"), dir.Path("out0.mov")).result, 0);
  std::vector<uint8_t> out0 = ReadAll(dir.Path("out0.mov"));
  std::vector<fftest::Box> boxes = fftest::ListBoxes(out0, 0, out0.size());
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().type, "moov");
  EXPECT_EQ(boxes.back().offset + boxes.back().size, out0.size());

  // A trailer footer that claims more bytes than the file has: written without trailer, result 2.
  std::vector<uint8_t> broken = plain;
  extra_info::V3Footer footer = extra_info::MakeV3Footer(0x7FFFFFF0u);
  broken.insert(broken.end(), footer.begin(), footer.end());
  WriteAll(dir.Path("broken.mov"), broken);
  ASSERT_EQ(TrailerStatus(dir.Path("broken.mov")), extra_info::kErrorBadFooter);
  EXPECT_EQ(RepairCapturingLog(damaged, dir.Path("broken.mov"), dir.Path("out2.mov")).result, 2);
  EXPECT_TRUE(Exists(dir.Path("out2.mov")));
  EXPECT_EQ(TrailerSize(dir.Path("out2.mov")), 0);

  // The trailer cannot be appended (file size limit reached right after the rebuilt file).
  int64_t rebuilt = static_cast<int64_t>(ReadAll(dir.Path("out0.mov")).size());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {static_cast<rlim_t>(rebuilt), static_cast<rlim_t>(rebuilt)};
    setrlimit(RLIMIT_FSIZE, &limit);
    Mp4 mp4;
    _exit(mp4.Repair(damaged, camera, dir.Path("out3.mov")));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(static_cast<int64_t>(ReadAll(dir.Path("out3.mov")).size()), rebuilt);
}

// Damaged tables of the reference and damaged media data end with a result, never with a
// crash, a read outside a buffer or a loop without end.
void CorruptAndRepair(const Recording& recording) {
  SCOPED_TRACE(recording.name);
  TempDir dir;
  std::vector<uint8_t> reference = ReadAll(CameraFile(recording, 1));
  fftest::Box moov = TopBox(reference, "moov");
  Damaged damaged = MakeDamaged(CameraFile(recording, 2), dir, Damage::kCutAtMoov);
  std::vector<uint8_t> media = ReadAll(damaged.path);
  uint32_t x = 99;
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 150; round++) {
    std::vector<uint8_t> ref = reference;
    std::vector<uint8_t> dam = media;
    int flips = 1 + round % 8;
    for (int i = 0; i < flips; i++) {
      size_t at = moov.offset + next() % moov.size;
      // Mostly whole-byte values that look like counts and sizes.
      ref[at] = (next() & 1) ? uint8_t(next()) : uint8_t(0xFF);
    }
    if (round % 3 == 0)
      for (int i = 0; i < 50; i++) dam[next() % dam.size()] = uint8_t(next());
    WriteAll(dir.Path("ref.mov"), ref);
    WriteAll(dir.Path("dam.mov"), dam);
    std::string output = dir.Path("out.mov");
    std::remove(output.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int result;
    {
      Mp4 mp4;
      result = mp4.Repair(dir.Path("dam.mov"), dir.Path("ref.mov"), output);
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(result == 0 || result == 2 || result == 5 || result == 6) << "round " << round << ": " << result;
    if (result != 0 && result != 2 && result != 3) EXPECT_FALSE(Exists(output)) << "round " << round;
  }
}

TEST(Mp4RepairTest, CorruptedInputsEndWithAResult) {
  CorruptAndRepair(kProResPcm);
  CorruptAndRepair(kH264Aac);
  CorruptAndRepair(kHevcAac);
}

TEST(Mp4RepairTest, ReferenceWithItsMovieBoxFirst) {
  // A reference written for streaming: moov first, a free box between it and the media data.
  TempDir dir;
  std::string reference = dir.Path("faststart.mp4");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-i", CameraFile(kH264Aac, 1), "-c", "copy", "-movflags", "faststart",
                                     reference}));
  std::vector<uint8_t> bytes = ReadAll(reference);
  ASSERT_LT(TopBox(bytes, "moov").offset, TopBox(bytes, "mdat").offset);
  std::string original = CameraFile(kH264Aac, 2);
  Damaged damaged = MakeDamaged(original, dir, Damage::kCutAtMoov);
  RepairOutcome o = RepairCapturingLog(damaged.path, reference, dir.Path("out.mp4"));
  ASSERT_EQ(o.result, 0) << o.log;
  StreamHashes got = FrameMd5(dir.Path("out.mp4"), false), want = FrameMd5(original, false);
  EXPECT_EQ(got, want);
}

// A reference whose boxes promise what its file does not hold: written for streaming and cut inside
// its media data (its tables whole), or its moov written over with zeros. It cannot be read, so it
// is refused as unusable (result 6), with no output; it ended as "could not be repaired" (result 5).
TEST(Mp4RepairTest, ReferenceCutOrWrittenOverIsRefused) {
  TempDir dir;
  const std::string faststart = dir.Path("faststart.mp4");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-i", CameraFile(kH264Aac, 1), "-c", "copy", "-movflags", "faststart",
                                     faststart}));
  std::vector<uint8_t> cut = ReadAll(faststart);
  ASSERT_LT(TopBox(cut, "moov").offset, TopBox(cut, "mdat").offset);
  cut.resize(TopBox(cut, "mdat").offset + TopBox(cut, "mdat").size / 3);
  std::vector<uint8_t> zeroed = ReadAll(CameraFile(kH264Aac, 1));
  const fftest::Box moov = TopBox(zeroed, "moov");
  std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(moov.offset + moov.size / 3),
            zeroed.begin() + static_cast<std::ptrdiff_t>(moov.offset + moov.size * 2 / 3), 0);
  const std::string damaged = MakeDamaged(CameraFile(kH264Aac, 2), dir, Damage::kCutAtMoov).path;
  const std::vector<uint8_t> damagedBytes = ReadAll(damaged);
  for (const auto& [name, bytes] : {std::pair{"cut.mp4", cut}, std::pair{"zeroed.mp4", zeroed}}) {
    SCOPED_TRACE(name);
    TempDir out;
    ASSERT_TRUE(WriteAll(dir.Path(name), bytes));
    RepairOutcome o = RepairCapturingLog(damaged, dir.Path(name), out.Path("out.mp4"));
    EXPECT_EQ(o.result, 6);
    EXPECT_NE(o.log.find("The reference cannot be read"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(out.Path("")));
    EXPECT_EQ(ReadAll(damaged), damagedBytes);
    EXPECT_EQ(ReadAll(dir.Path(name)), bytes);
  }
}

// The box at `path` (see fftest::FindBox) replaced by `box`, or removed when it is empty; the
// boxes around it change size with it. The moov lies behind the media data, which stays in place.
void ReplaceBox(std::vector<uint8_t>* data, const std::string& path, const std::vector<uint8_t>& box) {
  std::vector<fftest::Box> chain;
  ASSERT_TRUE(fftest::FindBoxChain(*data, path, &chain)) << path;
  const fftest::Box old = chain.back();
  const int64_t delta = static_cast<int64_t>(box.size()) - static_cast<int64_t>(old.size);
  for (size_t i = 0; i + 1 < chain.size(); i++)
    fftest::WriteBe32(data->data() + chain[i].offset, static_cast<uint32_t>(chain[i].size + delta));
  auto at = data->begin() + static_cast<std::ptrdiff_t>(old.offset);
  at = data->erase(at, at + static_cast<std::ptrdiff_t>(old.size));
  data->insert(at, box.begin(), box.end());
}

// The content of the box at `path` with the 32-bit value at `offset` set to `value`.
std::vector<uint8_t> BoxWithValue(const std::vector<uint8_t>& data, const std::string& path, size_t offset,
                                  uint32_t value) {
  fftest::Box box;
  EXPECT_TRUE(fftest::FindBox(data, path, &box)) << path;
  std::vector<uint8_t> out(data.begin() + static_cast<std::ptrdiff_t>(box.offset),
                           data.begin() + static_cast<std::ptrdiff_t>(box.offset + box.size));
  fftest::WriteBe32(out.data() + box.header + offset, value);
  return out;
}

// The 32-bit sizes of a sample size table listed one by one, of the size its one size gives.
std::vector<uint8_t> SizesListed(const std::vector<uint8_t>& data, const std::string& path) {
  fftest::Box box;
  EXPECT_TRUE(fftest::FindBox(data, path, &box)) << path;
  const uint8_t* content = data.data() + box.offset + box.header;
  const uint32_t size = fftest::ReadBe32(content + 4), count = fftest::ReadBe32(content + 8);
  std::vector<uint8_t> payload(content, content + 4);
  fftest::PutBe32(&payload, 0);
  fftest::PutBe32(&payload, count);
  for (uint32_t i = 0; i < count; i++) fftest::PutBe32(&payload, size);
  return fftest::MakeBox("stsz", payload);
}

// References whose tables a muxer may write otherwise or not at all: one size for samples of
// many, uncompressed sound listed frame by frame, no sync sample table (every sample a sync
// sample), no chunk offsets, an edit list without the edits it counts. The rebuilt file keeps
// each sample's own size, place and sync flag.
// A recording whose first bytes were wiped, from its file type box through its first keyframe, with a
// reference that writes its movie box first: its media data begins further on than the damaged file's,
// and the samples between the zeros and that point are the damaged file's too. Every sound frame
// behind the zeros comes back, and the pictures wait for a keyframe.
TEST(Mp4RepairTest, WipedStartBeforeTheMediaDataOfAReferenceWithItsMovieBoxFirstKeepsTheSound) {
  for (const Recording* r : {&kH264Aac, &kHevcAac, &kHevcClosedGop}) {
    SCOPED_TRACE(r->name);
    TempDir dir;
    const std::string reference = dir.Path("faststart.mp4");
    ASSERT_TRUE(fftest::RunFfmpegTool({"-i", CameraFile(*r, 1), "-c", "copy", "-movflags", "faststart", reference}));
    const std::string original = CameraFile(*r, 2);
    const std::vector<PacketAt> packets = PacketsInFileOrder(original);
    const auto key = std::find_if(packets.begin(), packets.end(), [](const PacketAt& p) { return p.stream == 0; });
    ASSERT_NE(key, packets.end());
    std::vector<uint8_t> data = ReadAll(original);
    data.resize(TopBox(data, "moov").offset);
    std::fill(data.begin(), data.begin() + key->pos + key->size, 0);
    WriteAll(dir.Path("damaged.mp4"), data);
    const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4"));
    ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
    // The original's sound frames from the first one behind the zeros on.
    StreamHashes want = FrameMd5(original, false);
    ASSERT_EQ(want.size(), 2u);
    const size_t lost = static_cast<size_t>(std::count_if(packets.begin(), packets.end(), [&](const PacketAt& p) {
      return p.stream == 1 && p.pos < key->pos + key->size;
    }));
    want[1].erase(want[1].begin(), want[1].begin() + static_cast<std::ptrdiff_t>(lost));
    const StreamHashes got = FrameMd5(dir.Path("out.mp4"), false);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], want[1]) << "sound behind the zeros lost";
    // The pictures before the first intact keyframe need the lost one: none is kept.
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(dir.Path("out.mp4"), &errors)) << errors;
  }
}

TEST(Mp4RepairTest, ReferenceTablesWrittenAnotherWay) {
  const std::string video = "moov/trak#0/mdia/minf/stbl/", sound = "moov/trak#1/mdia/minf/stbl/";
  const std::vector<uint8_t> aac = ReadAll(CameraFile(kH264Aac, 1)), pcm = ReadAll(CameraFile(kH264Pcm, 1));
  struct Case {
    const char* name;
    const Recording* recording;
    std::string path;
    std::vector<uint8_t> box;  // in its place; none: the box is removed
  };
  // An edit list that counts edits it does not hold.
  std::vector<uint8_t> edits = BoxWithValue(aac, "moov/trak#1/edts/elst", 4, 1000);
  edits.resize(16);
  fftest::WriteBe32(edits.data(), 16);
  const Case cases[] = {
      {"pictures of one size", &kH264Aac, video + "stsz", BoxWithValue(aac, video + "stsz", 4, 1000)},
      {"sound frames of one size", &kH264Aac, sound + "stsz", BoxWithValue(aac, sound + "stsz", 4, 1000)},
      {"uncompressed sound listed frame by frame", &kH264Pcm, sound + "stsz", SizesListed(pcm, sound + "stsz")},
      {"no sync sample table", &kH264Aac, video + "stss", {}},
      {"no chunk offsets", &kH264Aac, video + "stco", {}},
      {"edit list without its edits", &kH264Aac, "moov/trak#1/edts/elst", edits}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = CameraFile(*c.recording, 2);
    const Damaged damaged = MakeDamaged(original, dir, Damage::kCutAtMoov);
    std::vector<uint8_t> bytes = c.recording == &kH264Pcm ? pcm : aac;
    ReplaceBox(&bytes, c.path, c.box);
    const std::string reference = dir.Path("reference." + c.recording->extension);
    ASSERT_TRUE(WriteAll(reference, bytes));
    const std::string output = dir.Path(std::string(c.name) + "." + c.recording->extension);
    RepairOutcome o = RepairCapturingLog(damaged.path, reference, output);
    ASSERT_EQ(o.result, 0) << o.log;
    EXPECT_EQ(FrameMd5(output, false, true), FrameMd5(original, false, true));
    std::vector<bool> got, want;
    for (const PacketAt& p : ProbedPackets(output)) got.push_back(p.key);
    for (const PacketAt& p : ProbedPackets(original)) want.push_back(p.key);
    EXPECT_EQ(got, want);
  }
}

// The sample description at `path` listed twice: its entry again, or that entry with its picture
// width changed.
std::vector<uint8_t> DescribedTwice(const std::vector<uint8_t>& data, const std::string& path, bool same) {
  fftest::Box box;
  EXPECT_TRUE(fftest::FindBox(data, path, &box)) << path;
  const uint8_t* content = data.data() + box.offset + box.header;
  std::vector<uint8_t> entry(content + 8, data.data() + box.offset + box.size);
  std::vector<uint8_t> payload(content, content + 4);
  fftest::PutBe32(&payload, 2);
  payload.insert(payload.end(), entry.begin(), entry.end());
  if (!same) entry[33] ^= 1;  // the low byte of its picture width
  payload.insert(payload.end(), entry.begin(), entry.end());
  return fftest::MakeBox("stsd", payload);
}

// A reference whose video track lists its sample description twice (as some muxers and editors
// write it) repairs as the one description does; the rebuilt file's chunks all take the first. One
// that lists two of another kind is refused (result 6): which the damaged file's samples follow is
// not known. Either was refused ("Multiplexed streams not supported").
TEST(Mp4RepairTest, ReferenceWithSeveralSampleDescriptions) {
  const std::string path = "moov/trak#0/mdia/minf/stbl/stsd";
  const std::vector<uint8_t> reference = ReadAll(CameraFile(kH264Aac, 1));
  const std::string original = CameraFile(kH264Aac, 2);
  TempDir dir;
  for (Damage damage : {Damage::kCutAtMoov, Damage::kCutInsideMdat}) {
    const Damaged damaged = MakeDamaged(original, dir, damage);
    for (const bool same : {true, false}) {
      SCOPED_TRACE(std::string(same ? "the same description" : "another description") + ", " + DamageName(damage));
      std::vector<uint8_t> bytes = reference;
      ReplaceBox(&bytes, path, DescribedTwice(bytes, path, same));
      ASSERT_TRUE(WriteAll(dir.Path("reference.mov"), bytes));
      const std::string output = dir.Path("out.mov");
      std::remove(output.c_str());
      const RepairOutcome o = RepairCapturingLog(damaged.path, dir.Path("reference.mov"), output);
      if (!same) {
        EXPECT_EQ(o.result, 6);
        EXPECT_EQ(Count(o.log, "The reference cannot be read: a track has 2 sample descriptions"), 1) << o.log;
        EXPECT_FALSE(Exists(output));
        continue;
      }
      ASSERT_EQ(o.result, 0) << o.log;
      const StreamHashes want = FrameMd5(original, false, true), got = FrameMd5(output, false, true);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); i++) {
        ASSERT_LE(got[i].size(), want[i].size());
        EXPECT_TRUE(std::equal(got[i].begin(), got[i].end(), want[i].begin())) << "stream " << i;
      }
      EXPECT_GE(got[0].size(), damage == Damage::kCutAtMoov ? want[0].size() : want[0].size() / 2);
      std::string errors;
      EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
    }
  }
}

// A reference that cannot time a track (its time scale or its durations 0), or whose chunks of
// uncompressed sound claim more samples than the track holds. The reference is refused; nothing
// is written and the damaged file stays as it was.
TEST(Mp4RepairTest, ReferenceThatCannotBeFollowedIsRefused) {
  struct Case {
    const char* name;
    const Recording* recording;
    std::string path;
    size_t offset;  // of the value set, in the box's content
    uint32_t value;
    std::string log;
  };
  const std::string cannotTime = "The reference cannot time the repaired file: its track ";
  const Case cases[] = {
      {"pictures without time scale", &kH264Aac, "moov/trak#0/mdia/mdhd", 12, 0,
       cannotTime + "0 (avc1) has no time scale"},
      {"sound without time scale", &kH264Aac, "moov/trak#1/mdia/mdhd", 12, 0,
       cannotTime + "1 (mp4a) has no time scale"},
      {"pictures of duration 0", &kH264Aac, "moov/trak#0/mdia/minf/stbl/stts", 12, 0,
       cannotTime + "0 (avc1) has no sample durations"},
      {"a chunk of more sound than the track", &kH264Pcm, "moov/trak#1/mdia/minf/stbl/stsc", 12, 0x7FFFFFFF,
       "The reference's track 1 (sowt) has a chunk of 2147483647 samples, more than its 96000"}};
  TempDir dir;
  for (const Case& c : cases) {
    const std::vector<uint8_t> reference = ReadAll(CameraFile(*c.recording, 1));
    for (Damage damage : {Damage::kCutAtMoov, Damage::kCutInsideMdat}) {
      SCOPED_TRACE(std::string(c.name) + ", " + DamageName(damage));
      const Damaged damaged = MakeDamaged(CameraFile(*c.recording, 2), dir, damage);
      const std::vector<uint8_t> before = ReadAll(damaged.path);
      std::vector<uint8_t> bytes = reference;
      ReplaceBox(&bytes, c.path, BoxWithValue(bytes, c.path, c.offset, c.value));
      ASSERT_TRUE(WriteAll(dir.Path("reference.mov"), bytes));
      RepairOutcome o = RepairCapturingLog(damaged.path, dir.Path("reference.mov"), dir.Path("out.mov"));
      EXPECT_EQ(o.result, 6);
      EXPECT_EQ(Count(o.log, c.log), 1) << o.log;
      EXPECT_FALSE(Exists(dir.Path("out.mov")));
      EXPECT_EQ(ReadAll(damaged.path), before);
    }
  }
}

// The recording cut at its moov, its media data repeated past `bytes`; the number of copies.
int WriteRepeated(const std::string& original, size_t bytes, const std::string& path) {
  std::vector<uint8_t> data = ReadAll(original);
  fftest::Box mdat = TopBox(data, "mdat");
  fftest::Box moov = TopBox(data, "moov");
  size_t body = moov.offset - mdat.offset - 8;
  int copies = static_cast<int>(bytes / body) + 1;
  std::vector<uint8_t> out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(moov.offset));
  out.reserve(out.size() + body * copies);
  for (int i = 1; i < copies; i++)
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(mdat.offset + 8),
               data.begin() + static_cast<std::ptrdiff_t>(moov.offset));
  WriteAll(path, out);
  return copies;
}

TEST(Mp4RepairTest, LargeRecordingWithAacKeepsEverySample) {
  // Over 40 MB, so that the read window moves while audio is being recognised.
  std::string original = CameraFile(kH264Aac, 2);
  TempDir dir;
  int copies = WriteRepeated(original, 42000000, dir.Path("long.mp4"));
  std::ifstream written(dir.Path("long.mp4"), std::ios::binary | std::ios::ate);
  ASSERT_GT(static_cast<int64_t>(written.tellg()), 40000000);
  RepairOutcome o = RepairCapturingLog(dir.Path("long.mp4"), CameraFile(kH264Aac, 1), dir.Path("out.mp4"));
  ASSERT_EQ(o.result, 0);
  StreamHashes one = FrameMd5(original, false), all = FrameMd5(dir.Path("out.mp4"), false);
  ASSERT_EQ(all.size(), one.size());
  for (size_t s = 0; s < one.size(); s++) {
    ASSERT_EQ(all[s].size(), one[s].size() * copies) << "stream " << s;
    for (size_t i = 0; i < all[s].size(); i++) ASSERT_EQ(all[s][i], one[s][i % one[s].size()]) << "stream " << s;
  }
}

// The media data copied into the output while the scan reads it gives the file, and the result,
// that writing it after the scan gives: for each encoder, audio kind and way of damage, for a
// long recording that the copy follows in steps, and where a second way to find the media data
// start is taken (also after the first one found one).
TEST(Mp4RepairTest, CopyBesideTheScanWritesTheSameFile) {
  TempDir dir;
  struct Case {
    const Recording* recording;
    Damage damage;
  };
  std::vector<std::pair<std::string, std::string>> inputs;  // damaged file, reference
  const Case cases[] = {{&kH264Aac, Damage::kCutAtMoov},           {&kHevcSilentMono, Damage::kCutInsideMdat},
                        {&kProResPcm, Damage::kZerosAfterCut},      {&kGstQtmux, Damage::kCutOnSampleBoundary},
                        {&kTwoAac, Damage::kCutInsideFirstChunk},   {&kH264Pyramid, Damage::kStaleAfterCut},
                        {&kHevcOpenGop, Damage::kCutInsideMdat},  {&kH264Aac, Damage::kMdatSizeZero},
                        {&kGstMp4mux, Damage::kCutInsideMdat},      {&kH264Aac, Damage::kWipedMdatStart}};
  for (const Case& c : cases) {
    TempDir own;
    std::string path = dir.Path(c.recording->name + std::to_string(inputs.size()) + "." + c.recording->extension);
    WriteAll(path, ReadAll(MakeDamaged(CameraFile(*c.recording, 2), own, c.damage).path));
    inputs.push_back({path, CameraFile(*c.recording, 1)});
  }
  WriteRepeated(CameraFile(kH264Pyramid, 2), 12000000, dir.Path("long.mp4"));
  inputs.push_back({dir.Path("long.mp4"), CameraFile(kH264Pyramid, 1)});
  {
    // No "mdat" type left: the first way finds no start.
    std::vector<uint8_t> data = ReadAll(CameraFile(kProResPcm, 2));
    data.resize(TopBox(data, "moov").offset);
    fftest::Box mdat = TopBox(data, "mdat");
    for (int i = 4; i < 8; i++) data[mdat.offset + i] = 0;
    WriteAll(dir.Path("nomdat.mov"), data);
    inputs.push_back({dir.Path("nomdat.mov"), CameraFile(kProResPcm, 1)});
    // "mdat" among the file type's brands: the copy that starts before the reference is read
    // starts there, where the first way finds the start.
    fftest::Box ftyp = TopBox(data, "ftyp");
    memcpy(&data[ftyp.offset + ftyp.size - 4], "mdat", 4);
    WriteAll(dir.Path("brand.mov"), data);
    inputs.push_back({dir.Path("brand.mov"), CameraFile(kProResPcm, 1)});
  }
  size_t repaired = 0;
  for (const auto& [damaged, reference] : inputs) {
    SCOPED_TRACE(damaged);
    std::string after = damaged + ".after", beside = damaged + ".beside";
    Mp4 plain;
    plain.CopyDuringScan(false);
    int want = plain.Repair(damaged, reference, after);
    Mp4 mp4;
    EXPECT_EQ(mp4.Repair(damaged, reference, beside), want);
    EXPECT_EQ(mp4.RecoveredShare(), plain.RecoveredShare());
    if (want != 0) {
      // (Too little survives a cut inside the first chunk.)
      EXPECT_FALSE(Exists(beside));
      continue;
    }
    repaired++;
    EXPECT_EQ(ReadAll(beside), ReadAll(after));
  }
  EXPECT_GE(repaired, inputs.size() - 1);
}

// Packet positions of a file, in file order.
std::vector<int64_t> PacketPositions(const std::string& path) {
  const std::string out = ReadingRun("ffprobe -v error -show_entries packet=pos -of csv=p=0 '" + path + "' | sort -n", path);
  std::vector<int64_t> positions;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty() && line != "N/A") positions.push_back(std::stoll(line));
  return positions;
}

TEST(Mp4RepairTest, ForeignBlocksInsideTheMediaDataAreSteppedOver) {
  std::string reference = CameraFile(kProResPcm, 1);
  std::string original = CameraFile(kProResPcm, 2);
  TempDir dir;
  std::vector<uint8_t> data = ReadAll(original);
  data.resize(TopBox(data, "moov").offset);
  std::vector<int64_t> at = PacketPositions(original);
  ASSERT_GT(at.size(), 40u);
  // Inserted from the back, so that the earlier positions stay valid.
  std::vector<uint8_t> misou(72, 0x11);
  memcpy(misou.data(), "MISOUDAT", 8);
  data.insert(data.begin() + at[30], misou.begin(), misou.end());
  std::vector<uint8_t> freeBox(100, 0x22);
  const uint8_t head[8] = {0, 0, 0, 100, 'f', 'r', 'e', 'e'};
  memcpy(freeBox.data(), head, 8);
  data.insert(data.begin() + at[10], freeBox.begin(), freeBox.end());
  WriteAll(dir.Path("damaged.mov"), data);

  RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mov"), reference, dir.Path("out.mov"));
  ASSERT_EQ(o.result, 0);
  EXPECT_EQ(Count(o.log, "Skipping containers for all the meta-data atom (moov, free, wide): begin: 0x64.\n"), 1);
  ExpectPacketsOf(dir.Path("out.mov"), original);
}

// Sound bytes that read as the header of a box the scan steps over (a movie fragment, a movie, free
// space), its size running far past the data or to the file's end: a chance in the samples, not a
// box. A 24-bit PCM take whose noise held "moof" behind a size of 2.7 GB ended the scan there, in
// its eighth sound chunk (9 of 120 pictures and 7 of 235 sound chunks kept, result 0).
TEST(Mp4RepairTest, SoundBytesThatReadAsABoxHeaderStaySound) {
  // Chunks of two to four packets of sound: their sizes vary.
  const Recording take = QuietPcmMov("s16le", "%V", 1);
  const std::string reference = CameraFile(take, 1), source = CameraFile(take, 2);
  // The first packet of each chunk of sound.
  std::vector<PacketAt> chunks;
  int previous = -1;
  for (const PacketAt& p : PacketsInFileOrder(source)) {
    if (p.stream == 1 && previous != 1) chunks.push_back(p);
    previous = p.stream;
  }
  ASSERT_GT(chunks.size(), 10u);
  struct Case {
    const char* type;
    uint32_t size;
    bool chunkStart;  // else in step with the frames (four bytes of 16-bit stereo) inside the chunk
  };
  const Case cases[] = {{"moof", 0xA2094743, false}, {"moof", 0xA2094743, true}, {"moov", 0x7F000000, true},
                        {"free", 0, true}, {"wide", 0x10000000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.chunkStart ? " at a chunk's start" : " inside a chunk"));
    std::vector<uint8_t> data = ReadAll(source);
    const PacketAt& chunk = chunks[chunks.size() / 3];
    uint8_t* at = data.data() + chunk.pos + (c.chunkStart ? 0 : chunk.size / 8 * 4);
    const uint8_t header[8] = {uint8_t(c.size >> 24), uint8_t(c.size >> 16), uint8_t(c.size >> 8), uint8_t(c.size),
                               uint8_t(c.type[0]), uint8_t(c.type[1]), uint8_t(c.type[2]), uint8_t(c.type[3])};
    memcpy(at, header, 8);
    TempDir dir;
    const std::string original = dir.Path("original.mov"), damaged = dir.Path("damaged.mov");
    ASSERT_TRUE(WriteAll(original, data));
    data.resize(TopBox(data, "moov").offset);
    ASSERT_TRUE(WriteAll(damaged, data));
    const RepairOutcome o = RepairCapturingLog(damaged, reference, dir.Path("out.mov"));
    ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
    ExpectPacketsOf(dir.Path("out.mov"), original);
  }
}

// Behind a video sample made unreadable, the uncompressed audio chunk between it and the next
// video sample is kept; video resumes at its next keyframe.
TEST(Mp4RepairTest, AudioChunkBehindADamagedPictureIsKept) {
  std::string reference = CameraFile(kH264Pcm, 1);
  std::string original = CameraFile(kH264Pcm, 2);
  const std::string out = mp4repair_test::ReadingRun(
      "ffprobe -v error -show_entries packet=stream_index,pos,size -of csv=p=0 '" + original + "'", original);
  struct Item {
    int stream;
    int64_t pos, size;
  };
  std::vector<Item> items;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    Item item;
    if (sscanf(line.c_str(), "%d,%" SCNd64 ",%" SCNd64, &item.stream, &item.size, &item.pos) == 3) items.push_back(item);
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.pos < b.pos; });
  // A picture in the middle with audio (one chunk, read as one or more packets) and then a
  // picture right behind it.
  auto adjoins = [&](size_t i) { return items[i].pos + items[i].size == items[i + 1].pos; };
  size_t k = items.size() / 2, next = 0;
  for (; k + 2 < items.size(); k++) {
    if (items[k].stream != 0 || items[k + 1].stream != 1 || !adjoins(k)) continue;
    next = k + 1;
    while (next + 1 < items.size() && items[next].stream == 1 && adjoins(next)) next++;
    if (items[next].stream == 0) break;
  }
  ASSERT_LT(k + 2, items.size()) << "no picture, audio chunk, picture run in the recording";
  std::vector<uint8_t> data = ReadAll(original);
  data.resize(TopBox(data, "moov").offset);
  uint32_t x = 777;
  for (int64_t i = 0; i < items[k].size; i++) {
    x = x * 1103515245u + 12345u;
    data[items[k].pos + i] = uint8_t(x >> 23);
  }
  TempDir dir;
  WriteAll(dir.Path("damaged.mov"), data);
  RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mov"), reference, dir.Path("out.mov"));
  ASSERT_EQ(o.result, 0);
  EXPECT_EQ(Count(o.log, "Damaged bytes skipped: " + std::to_string(items[k].size) + " at "), 1) << o.log;

  StreamHashes got = FrameMd5(dir.Path("out.mov"), false), want = FrameMd5(original, false);
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(want.size(), 2u);
  size_t picture = 0;
  for (size_t i = 0; i < k; i++) picture += items[i].stream == 0;
  std::vector<std::string> pictures = want[0];
  // The damaged picture and those that refer back to it, up to the next keyframe, are lost.
  std::vector<bool> key;
  for (const PacketAt& p : PacketsInFileOrder(original))
    if (p.stream == 0) key.push_back(p.key);
  ASSERT_EQ(key.size(), pictures.size());
  size_t resume = picture + 1;
  while (resume < key.size() && !key[resume]) resume++;
  pictures.erase(pictures.begin() + static_cast<std::ptrdiff_t>(picture),
                 pictures.begin() + static_cast<std::ptrdiff_t>(resume));
  EXPECT_EQ(got[0], pictures);
  EXPECT_EQ(got[1], want[1]) << "audio lost behind the damaged picture";
}

// The pictures of `whole` (packets of stream 0 in decode order) without the one at packets[lost] and
// those behind it up to the next keyframe.
std::vector<std::string> PicturesWithout(const std::vector<PacketAt>& packets, const std::vector<std::string>& whole,
                                         size_t lost) {
  std::vector<std::string> pictures;
  size_t picture = 0;
  bool gone = false;
  for (size_t j = 0; j < packets.size(); j++) {
    if (packets[j].stream != 0) continue;
    gone = j == lost || (gone && !packets[j].key);
    if (!gone) pictures.push_back(whole[picture]);
    picture++;
  }
  return pictures;
}

// One damaged byte over an AAC frame between B-frame pictures: only that frame is lost, every
// picture stays with its time (no wait for the next keyframe) and the movie keeps its duration.
TEST(Mp4RepairTest, DamagedAacFrameLosesNoPicture) {
  const Recording bFrames{"h264_bf2_noise_aac", "mp4",
                          "-c:v libx264 -preset ultrafast -bf 2 -g 30 -pix_fmt yuv420p -c:a aac -ac 1 -b:a 160k",
                          "-f lavfi -i testsrc2=size=320x240:rate=30:duration=4:alpha=%V "
                          "-f lavfi -i anoisesrc=r=48000:d=4:a=0.3:seed=%V"};
  const std::string original = CameraFile(bFrames, 2), reference = CameraFile(bFrames, 1);
  std::vector<PacketAt> packets = PacketsInFileOrder(original);
  // A sound frame in the middle followed by a picture that is no keyframe.
  size_t k = packets.size() / 2;
  while (k + 1 < packets.size() && (packets[k].stream != 1 || packets[k + 1].stream != 0 || packets[k + 1].key)) k++;
  ASSERT_LT(k + 1, packets.size());
  // Of the movie (format) or of the pictures (stream).
  auto duration = [](const std::string& path, const std::string& of) {
    return std::stod(mp4repair_test::ReadingRun(
        "ffprobe -v error -select_streams v -show_entries " + of + "=duration -of csv=p=0 '" + path + "'", path));
  };
  struct Row {
    int at;  // from the frame's start; -1: its middle
    uint8_t value;
  };
  std::vector<uint8_t> cut = ReadAll(original);
  cut.resize(TopBox(cut, "moov").offset);
  // The last sound frame's end is not known from the cut data: the movie lasts at most as the undamaged
  // cut's repair.
  TempDir undamaged;
  WriteAll(undamaged.Path("cut.mp4"), cut);
  ASSERT_EQ(RepairCapturingLog(undamaged.Path("cut.mp4"), reference, undamaged.Path("out.mp4")).result, 0);
  for (const Row& row : {Row{0, 0xFF}, Row{1, 0x00}, Row{-1, 0xFF}}) {
    const int64_t at = packets[k].pos + (row.at < 0 ? packets[k].size / 2 : row.at);
    SCOPED_TRACE("byte " + std::to_string(at - packets[k].pos) + " of the frame set to " + std::to_string(row.value));
    std::vector<uint8_t> data = cut;
    if (data[at] == row.value) continue;
    data[at] = row.value;
    TempDir dir;
    WriteAll(dir.Path("damaged.mp4"), data);
    RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4"));
    ASSERT_EQ(o.result, 0);
    StreamHashes got = FrameMd5(dir.Path("out.mp4"), false, true), want = FrameMd5(original, false, true);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], want[0]) << "pictures lost or moved behind the damaged sound frame";
    EXPECT_GE(got[1].size() + 1, want[1].size());
    EXPECT_EQ(duration(dir.Path("out.mp4"), "stream"), duration(original, "stream"));
    EXPECT_LE(duration(dir.Path("out.mp4"), "format"), duration(undamaged.Path("out.mp4"), "format"));
  }
  // A unit length damaged in a picture: what the scan then skips lies behind a picture, whose
  // followers still wait for a keyframe. The picture's false length swallows no sound nor the
  // pictures behind the next keyframe.
  const StreamHashes whole = FrameMd5(original, false);
  ASSERT_EQ(whole.size(), 2u);
  struct Damage {
    int at;  // byte of the length
    uint8_t value;
    bool both;  // and the byte behind it
  };
  for (size_t i = packets.size() / 3; i < packets.size(); i += 7) {
    if (packets[i].stream != 0 || packets[i].key) continue;
    for (const Damage& d : {Damage{2, 0xFF, true}, Damage{3, 0xFF, false}, Damage{1, 0x7F, false}}) {
      SCOPED_TRACE("unit length of the picture at " + std::to_string(packets[i].pos) + ", byte " +
                   std::to_string(d.at) + " set to " + std::to_string(d.value));
      std::vector<uint8_t> data = cut;
      data[packets[i].pos + d.at] = d.value;
      if (d.both) data[packets[i].pos + d.at + 1] = d.value;
      TempDir dir;
      WriteAll(dir.Path("damaged.mp4"), data);
      ASSERT_EQ(RepairCapturingLog(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4")).result, 0);
      std::string errors;
      EXPECT_TRUE(DecodesCleanly(dir.Path("out.mp4"), &errors)) << errors;
      StreamHashes got = FrameMd5(dir.Path("out.mp4"), false);
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[0], PicturesWithout(packets, whole[0], i));
      EXPECT_EQ(got[1], whole[1]) << "sound lost behind the damaged picture";
    }
  }
}

// A still scene from a tripod at a camera's rate, whose pictures are smaller than a sound frame: H.264
// without and with B-frames and HEVC, each with whether it is HEVC.
std::vector<std::pair<Recording, bool>> TripodRecordings() {
  const std::string inputs =
      "-f lavfi -i testsrc2=size=1280x720:rate=30,trim=end_frame=1,loop=-1:1,setpts=N/30/TB,"
      "noise=alls=1:allf=t+u:all_seed=%V -f lavfi -i anoisesrc=r=48000:d=4:a=0.3:seed=%V -t 4";
  const std::string sound = " -b:v 8M -pix_fmt yuv420p -c:a aac -ac 1 -b:a 160k";
  const std::string h264 = "-c:v libx264 -preset veryfast -g 30 -bf ";
  return {{{"h264_tripod_720p_aac", "mp4", h264 + "0" + sound, inputs}, false},
          {{"h264_bf2_tripod_720p_aac", "mp4", h264 + "2" + sound, inputs}, false},
          {{"hevc_tripod_720p_aac", "mp4",
            "-c:v libx265 -preset ultrafast -x265-params bframes=0:keyint=30:log-level=error -tag:v hvc1" + sound,
            inputs},
           true}};
}

// A take of a recording and its reference: the take's packets in file order and its media data cut
// where its movie box begins.
struct Take {
  std::string original, reference;
  std::vector<PacketAt> packets;
  std::vector<uint8_t> cut;
};
Take CutTake(const Recording& r) {
  Take take{CameraFile(r, 2), CameraFile(r, 1), {}, {}};
  take.packets = PacketsInFileOrder(take.original);
  take.cut = ReadAll(take.original);
  take.cut.resize(TopBox(take.cut, "moov").offset);
  return take;
}

// Whether the sample's first unit is a slice of a picture that others refer to.
bool Referred(const std::vector<uint8_t>& data, const PacketAt& p, bool hevc) {
  const uint8_t header = data[p.pos + 4];
  return hevc ? (header >> 1) < 10 && (header >> 1) % 2 == 1 : (header & 0x1F) == 1 && (header & 0x60) != 0;
}

// A damaged sound frame behind another or behind a picture of the tripod's scene loses only itself
// (H.264 also with B-frames, HEVC whose pictures show in decode order); where the damage runs on into
// the head of the reference picture behind it, that picture and its followers up to the next keyframe
// are lost.
TEST(Mp4RepairTest, DamagedAacFrameBesidePicturesSmallerThanItLosesNoPicture) {
  for (const auto& [r, hevc] : TripodRecordings()) {
    const auto [original, reference, packets, cut] = CutTake(r);
    const StreamHashes want = FrameMd5(original, false, true), whole = FrameMd5(original, false);
    ASSERT_EQ(want.size(), 2u);
    // A sound frame behind a sound frame and one behind a picture, each with a picture smaller than it
    // behind, which is no keyframe.
    std::vector<size_t> frames;
    for (int before : {1, 0}) {
      size_t k = packets.size() / 3;
      while (k + 1 < packets.size() &&
             (packets[k - 1].stream != before || packets[k].stream != 1 || packets[k + 1].stream != 0 ||
              packets[k + 1].key || packets[k + 1].size >= packets[k].size || !Referred(cut, packets[k + 1], hevc)))
        k++;
      ASSERT_LT(k + 1, packets.size()) << r.name;
      frames.push_back(k);
    }
    struct Row {
      int64_t from, to;  // bytes from the frame's start that are damaged
      uint8_t value;
      bool pictureLost;
    };
    for (size_t k : frames) {
      const int64_t frame = packets[k].size;
      for (const Row& row : {Row{0, 1, 0xFF, false}, Row{frame / 2, frame / 2 + 1, 0x00, false},
                             Row{frame / 2, frame + 6, 0x00, true}}) {
        SCOPED_TRACE(r.name + ": bytes " + std::to_string(row.from) + " to " + std::to_string(row.to) +
                     " of a sound frame of " + std::to_string(frame) + " behind a " +
                     (packets[k - 1].stream == 1 ? "sound frame" : "picture") + " set to " +
                     std::to_string(row.value));
        std::vector<uint8_t> data = cut;
        std::fill(data.begin() + packets[k].pos + row.from, data.begin() + packets[k].pos + row.to, row.value);
        TempDir dir;
        WriteAll(dir.Path("damaged.mp4"), data);
        ASSERT_EQ(RepairCapturingLog(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4")).result, 0);
        std::string errors;
        EXPECT_TRUE(DecodesCleanly(dir.Path("out.mp4"), &errors)) << errors;
        const StreamHashes got = FrameMd5(dir.Path("out.mp4"), false, !row.pictureLost);
        ASSERT_EQ(got.size(), 2u);
        if (!row.pictureLost) {
          EXPECT_EQ(got[0], want[0]) << "pictures lost or moved behind the damaged sound frame";
          EXPECT_GE(got[1].size() + 1, want[1].size());
          continue;
        }
        EXPECT_EQ(got[0], PicturesWithout(packets, whole[0], k + 1));
      }
    }
  }
}

// The damaged bytes repaired with the reference into dir's "out.mp4": the repaired file's frames with
// their times, empty where the repair fails (the failure and a decoding message are reported).
StreamHashes RepairedFrames(const TempDir& dir, const std::vector<uint8_t>& damaged, const std::string& reference) {
  WriteAll(dir.Path("damaged.mp4"), damaged);
  const int result = RepairCapturingLog(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4")).result;
  EXPECT_EQ(result, 0);
  if (result != 0) return StreamHashes();
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(dir.Path("out.mp4"), &errors)) << errors;
  return FrameMd5(dir.Path("out.mp4"), false, true);
}

// HEVC with B-pictures in a pattern of four and an open GOP every 30 pictures (a clean random access
// picture with a leading one, which break the pattern).
const Recording kHevcBf3Aac{"hevc_bf3_aac", "mp4",
                            "-c:v libx265 -preset ultrafast -x265-params bframes=3:keyint=30:log-level=error "
                            "-tag:v hvc1 -pix_fmt yuv420p -c:a aac -b:a 96k",
                            "-f lavfi -i testsrc2=size=320x240:rate=30:duration=4:alpha=%V "
                            "-f lavfi -i anoisesrc=r=48000:d=4:a=0.1:seed=%V"};

// Behind a sound frame that damage hit, pictures of a still scene at a low bit rate (H.264 of about ten
// bytes: as many as its frame numbers take to come round are shorter than the damaged frame, not the
// sound of their time) and HEVC with B-pictures (its counts in a pattern of four) go on without a
// keyframe: every picture is kept, at its time.
TEST(Mp4RepairTest, DamagedSoundFrameLosesNoTinyOrReorderedPicture) {
  const Recording tiny{"h264_still_50k_aac", "mp4",
                       "-c:v libx264 -preset ultrafast -bf 0 -g 60 -b:v 50k -pix_fmt yuv420p -c:a aac -b:a 64k",
                       "-f lavfi -i smptebars=size=320x240:rate=30:duration=4 "
                       "-f lavfi -i sine=frequency=%V00:sample_rate=44100:duration=4"};
  for (const Recording* r : {&tiny, &kHevcBf3Aac}) {
    const auto [original, reference, packets, cut] = CutTake(*r);
    const StreamHashes want = FrameMd5(original, false, true);
    ASSERT_EQ(want.size(), 2u);
    // Sound frames with a picture behind them that is no keyframe, in the middle of the keyframes' interval.
    std::vector<size_t> frames;
    for (size_t k = 1, picture = 0; k + 1 < packets.size() && frames.size() < 3; k++) {
      if (packets[k].stream == 0) picture++;
      if (packets[k].stream == 1 && packets[k + 1].stream == 0 && !packets[k + 1].key && picture > 30 &&
          picture % 30 >= 14 && picture % 30 < 26 && (frames.empty() || k > frames.back() + 20))
        frames.push_back(k);
    }
    ASSERT_EQ(frames.size(), 3u) << r->name;
    for (size_t k : frames)
      for (const auto& [at, value] : {std::pair<int64_t, uint8_t>{0, 0xFF}, {packets[k].size / 2, 0x00}}) {
        SCOPED_TRACE(r->name + ": byte " + std::to_string(at) + " of the sound frame at " +
                     std::to_string(packets[k].pos) + " set to " + std::to_string(value));
        std::vector<uint8_t> data = cut;
        data[packets[k].pos + at] = value;
        TempDir dir;
        const StreamHashes got = RepairedFrames(dir, data, reference);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], want[0]) << "pictures lost or moved behind the damaged sound frame";
      }
  }
}

// Behind a sound frame that damage hit a few pictures after a clean random access picture, whose
// counts and those of its leading picture break the pattern of four, the HEVC pictures go on with
// the pattern from before the break: every picture is kept, at its time. They waited for the next
// sync sample (a 4-byte hole in each of three frames lost 70 of 120 pictures).
TEST(Mp4RepairTest, DamagedSoundFrameEarlyInAnOpenGopLosesNoPicture) {
  const auto [original, reference, packets, cut] = CutTake(kHevcBf3Aac);
  const StreamHashes want = FrameMd5(original, false, true);
  ASSERT_EQ(want.size(), 2u);
  // Sound frames with a picture behind them that is no keyframe: in each interval of the keyframes
  // but the first, the first such frame from the 4th, 6th and 10th picture behind its keyframe on.
  std::vector<size_t> frames;
  for (size_t k = 1, picture = 0; k + 1 < packets.size(); k++) {
    if (packets[k].stream == 0) picture++;
    const size_t from = picture / 30 == 1 ? 3 : picture / 30 == 2 ? 5 : 9;
    if (packets[k].stream == 1 && packets[k + 1].stream == 0 && !packets[k + 1].key && picture > 30 &&
        picture % 30 >= from && picture % 30 < from + 3 && (frames.empty() || k > frames.back() + 20))
      frames.push_back(k);
  }
  ASSERT_GE(frames.size(), 3u);
  std::vector<uint8_t> data = cut;
  for (size_t k : frames) std::fill_n(data.begin() + packets[k].pos, 4, 0);
  TempDir dir;
  const StreamHashes got = RepairedFrames(dir, data, reference);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], want[0]) << got[0].size() << " of " << want[0].size() << " pictures kept, or moved";
  EXPECT_GE(got[1].size() + frames.size(), want[1].size());
}

// A card that writes blocks twice (remapped sectors of 4 KB every 100 KB): the claim of the sample a
// copy lies in ends 4 KB short, and the scan skips runs of 4 KB behind it (or from inside the first
// copy, where a chunk of PCM ends there). Those are damage, not samples of a track the reference
// lacks (the repair was refused as a misfit, result 6). Every sample in front of the first copy comes
// back, as do the sound frames that no copy touched.
TEST(Mp4RepairTest, BlocksWrittenTwiceAreNoMisfit) {
  const std::string noisy = "-f lavfi -i testsrc2=size=640x360:rate=30:duration=4:alpha=%V,"
                            "noise=alls=12:allf=t+u:all_seed=%V -f lavfi -i anoisesrc=r=48000:d=4:a=0.1:seed=%V";
  const Recording h264{"h264_bf2_2m_noise_aac", "mp4",
                       "-c:v libx264 -preset veryfast -bf 2 -g 30 -b:v 2M -pix_fmt yuv420p -c:a aac -b:a 128k", noisy};
  const Recording hevc{"hevc_bf2_2m_noise_s24", "mov",
                       "-c:v libx265 -preset ultrafast -x265-params bframes=2:keyint=30:log-level=error -b:v 2M "
                       "-pix_fmt yuv420p -c:a pcm_s24le -ac 2",
                       noisy, false, true};
  for (const Recording* r : {&h264, &hevc}) {
    SCOPED_TRACE(r->name);
    const auto [original, reference, packets, cut] = CutTake(*r);
    const StreamHashes want = FrameMd5(original, false);
    ASSERT_EQ(want.size(), 2u);
    constexpr int64_t kBlock = 4096, kEvery = 100000;
    const int64_t begin = static_cast<int64_t>(TopBox(cut, "mdat").offset) + 8;
    std::vector<uint8_t> data = cut;
    std::vector<int64_t> copies;  // where each block begins in the original
    for (int64_t at = begin + kEvery; at + kBlock <= static_cast<int64_t>(cut.size()); at += kEvery)
      copies.push_back(at);
    ASSERT_GE(copies.size(), 8u);
    for (auto at = copies.rbegin(); at != copies.rend(); ++at)
      data.insert(data.begin() + *at + kBlock, cut.begin() + *at, cut.begin() + *at + kBlock);
    TempDir dir;
    const std::string damaged = dir.Path("damaged." + r->extension), out = dir.Path("out." + r->extension);
    ASSERT_TRUE(WriteAll(damaged, data));
    const RepairOutcome o = RepairCapturingLog(damaged, reference, out);
    ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 2000 ? o.log.size() - 2000 : 0);
    const StreamHashes got = FrameMd5(out, false);
    ASSERT_EQ(got.size(), 2u);
    const std::vector<int> before = PacketsBefore(original, copies[0]);
    for (size_t s = 0; s < 2; s++) {
      ASSERT_GE(got[s].size(), static_cast<size_t>(before[s]));
      EXPECT_TRUE(std::equal(want[s].begin(), want[s].begin() + before[s], got[s].begin())) << "stream " << s;
    }
    size_t intact = 0, back = 0, frame = 0;
    const std::set<std::string> returned(got[1].begin(), got[1].end());
    for (const PacketAt& p : packets) {
      if (p.stream != 1) continue;
      const bool touched = std::any_of(copies.begin(), copies.end(), [&](int64_t at) {
        return p.pos < at + kBlock && at < p.pos + p.size;
      });
      if (!touched) {
        intact++;
        back += returned.count(want[1][frame]);
      }
      frame++;
    }
    EXPECT_GE(back, intact * 9 / 10) << back << " of " << intact << " sound frames";
  }
}

// A unit length of a picture of the tripod's scene that damage raised, so that the picture claims
// the samples behind it into the next keyframe: that picture and those behind it up to the keyframe
// are lost; the keyframe and the sound stay, where the pictures show in decode order at their times.
TEST(Mp4RepairTest, UnitLengthRaisedIntoAKeyframeLosesOnlyThePicturesBeforeIt) {
  for (const auto& [r, hevc] : TripodRecordings()) {
    auto [original, reference, packets, data] = CutTake(r);
    bool inOrder = true;
    int64_t shown = INT64_MIN;
    for (const PacketAt& p : packets)
      if (p.stream == 0) {
        inOrder = inOrder && p.pts > shown;
        shown = p.pts;
      }
    size_t i = packets.size() / 3;
    while (i < packets.size() && (packets[i].stream != 0 || packets[i].key || !Referred(data, packets[i], hevc))) i++;
    size_t key = i + 1;
    while (key < packets.size() && (packets[key].stream != 0 || !packets[key].key)) key++;
    ASSERT_LT(key, packets.size()) << r.name;
    // The first unit's length now ends in the middle of the keyframe.
    const int64_t claim = packets[key].pos + packets[key].size / 2 - packets[i].pos - 4;
    ASSERT_LT(claim, 1 << 24);
    for (int b = 1; b < 4; b++) data[packets[i].pos + b] = uint8_t(claim >> (8 * (3 - b)));
    SCOPED_TRACE(r.name + ": the picture at " + std::to_string(packets[i].pos) + " claims " + std::to_string(claim));
    TempDir dir;
    WriteAll(dir.Path("damaged.mp4"), data);
    ASSERT_EQ(RepairCapturingLog(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4")).result, 0);
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(dir.Path("out.mp4"), &errors)) << errors;
    const StreamHashes got = FrameMd5(dir.Path("out.mp4"), false, inOrder),
                       whole = FrameMd5(original, false, inOrder);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], PicturesWithout(packets, whole[0], i));
    EXPECT_EQ(got[1], whole[1]) << "sound lost behind the damaged picture";
  }
}

// The tripod's scene at a constant bit rate: each picture a few dozen bytes of slice that filler data
// pads to the rate.
const Recording kH264CbrFiller{"h264_cbr_filler_tripod_aac", "mp4",
                               "-t 3 -c:v libx264 -preset ultrafast -bf 0 -g 30 -nal-hrd cbr -b:v 2M -maxrate 2M "
                               "-bufsize 500k -pix_fmt yuv420p -c:a aac -ac 1 -b:a 64k",
                               "-f lavfi -i testsrc2=size=320x240:rate=30,trim=end_frame=1,loop=-1:1,"
                               "setpts=N/30/TB,noise=alls=1:allf=t+u:all_seed=%V "
                               "-f lavfi -i anoisesrc=r=48000:d=3:a=0.3:seed=%V"};

// Where the filler unit of an H.264 picture begins, from the picture's start; 0 without one.
int64_t FillerAt(const std::vector<uint8_t>& data, const PacketAt& p) {
  for (int64_t at = 0; at + 5 <= p.size;) {
    if ((data[p.pos + at + 4] & 0x1F) == 12) return at;
    at += 4 + ((int64_t(data[p.pos + at + 1]) << 16) | (data[p.pos + at + 2] << 8) | data[p.pos + at + 3]);
  }
  return 0;
}

// Zeros inside a picture's filler lose no picture: the damaged one keeps its slice, every other one
// is the original's, each at its time with its sync flag, and the sound is whole.
TEST(Mp4RepairTest, ZerosInsideFillerDataLoseNoPicture) {
  const auto [original, reference, packets, cut] = CutTake(kH264CbrFiller);
  const StreamHashes want = FrameMd5(original, false, true);
  ASSERT_EQ(want.size(), 2u);
  auto fillerAt = [&cut = cut](const PacketAt& p) { return FillerAt(cut, p); };
  std::vector<size_t> padded;
  for (size_t i = 0, pictures = 0; i < packets.size(); i++) {
    if (packets[i].stream != 0) continue;
    if (!packets[i].key && pictures % 20 == 10 && fillerAt(packets[i]) > 0) padded.push_back(pictures);
    pictures++;
  }
  ASSERT_GE(padded.size(), 3u) << "pictures without filler data";
  std::vector<const PacketAt*> pictures;
  for (const PacketAt& p : packets)
    if (p.stream == 0) pictures.push_back(&p);
  struct Row {
    int64_t from, to;  // bytes of the filler unit that are zeroed, past its header; to <= 0: from its end
  };
  for (size_t picture : padded) {
    const PacketAt& p = *pictures[picture];
    const int64_t unit = p.pos + fillerAt(p), end = p.pos + p.size;
    // A run in the payload; all of it but the stop bit's byte; all of it.
    for (const Row& row : {Row{104, 120}, Row{5, -1}, Row{5, 0}}) {
      const int64_t from = unit + row.from, to = row.to <= 0 ? end + row.to : unit + row.to;
      SCOPED_TRACE("picture " + std::to_string(picture) + ": bytes " + std::to_string(from - unit) + " to " +
                   std::to_string(to - unit) + " of its filler unit of " + std::to_string(end - unit) + " zeroed");
      std::vector<uint8_t> data = cut;
      std::fill(data.begin() + from, data.begin() + to, 0);
      TempDir dir;
      const StreamHashes got = RepairedFrames(dir, data, reference);
      ASSERT_EQ(got.size(), 2u);
      ASSERT_EQ(got[0].size(), want[0].size()) << "pictures lost behind the damaged filler data";
      for (size_t i = 0; i < want[0].size(); i++) {
        if (i != picture) {
          EXPECT_EQ(got[0][i], want[0][i]) << "picture " << i;
          continue;
        }
        // The picture without its filler, at its time.
        const std::string time = want[0][i].substr(want[0][i].find(" @"));
        EXPECT_EQ(got[0][i].substr(0, got[0][i].find(' ')), std::to_string(unit - p.pos));
        EXPECT_EQ(got[0][i].substr(got[0][i].find(" @")), time);
      }
      EXPECT_EQ(got[1], want[1]) << "sound lost beside the damaged filler data";
      std::vector<bool> keys, wantKeys;
      for (const PacketAt& q : ProbedPackets(dir.Path("out.mp4")))
        if (q.stream == 0) keys.push_back(q.key);
      for (const PacketAt* q : pictures) wantKeys.push_back(q->key);
      EXPECT_EQ(keys, wantKeys);
    }
  }
}

// A card pulled while the camera wrote a picture's filler: the picture is kept without it, each
// picture before it as the original's at its time.
TEST(Mp4RepairTest, DataEndingInsideFillerDataKeepsItsPicture) {
  const auto [original, reference, packets, cut] = CutTake(kH264CbrFiller);
  const StreamHashes want = FrameMd5(original, false, true);
  ASSERT_EQ(want.size(), 2u);
  std::vector<const PacketAt*> pictures;
  for (const PacketAt& p : packets)
    if (p.stream == 0) pictures.push_back(&p);
  for (size_t picture : {pictures.size() / 3, pictures.size() / 2}) {
    while (picture < pictures.size() && FillerAt(cut, *pictures[picture]) == 0) picture++;
    ASSERT_LT(picture, pictures.size()) << "no filler data";
    const PacketAt& p = *pictures[picture];
    const int64_t filler = FillerAt(cut, p);
    // A few bytes of the filler, half of it, all but its last byte.
    for (int64_t end : {p.pos + filler + 8, p.pos + (filler + p.size) / 2, p.pos + p.size - 1}) {
      SCOPED_TRACE("picture " + std::to_string(picture) + " of " + std::to_string(p.size) + " bytes, cut " +
                   std::to_string(end - p.pos) + " bytes in, its filler from " + std::to_string(filler));
      TempDir dir;
      WriteAll(dir.Path("damaged.mp4"), std::vector<uint8_t>(cut.begin(), cut.begin() + end));
      ASSERT_EQ(RepairCapturingLog(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4")).result, 0);
      const StreamHashes got = FrameMd5(dir.Path("out.mp4"), false, true);
      ASSERT_EQ(got.size(), 2u);
      ASSERT_EQ(got[0].size(), picture + 1) << "the picture whose filler the end cut is lost";
      EXPECT_TRUE(std::equal(got[0].begin(), got[0].end() - 1, want[0].begin()));
      EXPECT_EQ(got[0].back().substr(0, got[0].back().find(' ')), std::to_string(filler));
      EXPECT_EQ(got[0].back().substr(got[0].back().find(" @")), want[0][picture].substr(want[0][picture].find(" @")));
    }
  }
}

// The sync samples of the first video track (numbered from 1), from its sync sample table.
std::vector<uint32_t> SyncSamples(const std::string& path) {
  std::vector<uint32_t> sync;
  std::shared_ptr<zor::mp4repair::Atom> moov = MovieBox(path);
  if (!moov) return sync;
  for (const auto& trak : moov->AtomsByName("trak")) {
    if (Handler(trak) != "vide") continue;
    auto stss = trak->AtomByName("stss");
    if (!stss) return sync;
    for (uint32_t i = 0, n = stss->ReadUInt(4); i < n; i++) sync.push_back(stss->ReadUInt(8 + 4 * i));
    return sync;
  }
  return sync;
}

// Open GOPs of H.264 (x264's open-gop): an IDR picture at the start, then intra pictures whose
// recovery point makes them sync samples, each with B-pictures behind it in decode order that show
// before it and refer to the GOP before. The rebuilt sync samples are the original's, and behind
// damage the pictures come back from the next such sync sample on (without those B-pictures).
TEST(Mp4RepairTest, OpenGopPicturesComeBackFromTheNextRecoveryPoint) {
  const Recording openGop{"h264_open_gop_aac", "mp4",
                          "-c:v libx264 -preset ultrafast -bf 2 -g 30 -x264-params open-gop=1 -pix_fmt yuv420p "
                          "-c:a aac -ac 1 -b:a 64k",
                          "-f lavfi -i testsrc2=size=160x120:rate=30:duration=4:alpha=%V "
                          "-f lavfi -i anoisesrc=r=48000:d=4:a=0.3:seed=%V"};
  const auto [original, reference, packets, cut] = CutTake(openGop);
  const std::vector<uint32_t> sync = SyncSamples(original);
  ASSERT_GE(sync.size(), 4u) << "no open GOPs";
  {
    TempDir dir;
    WriteAll(dir.Path("damaged.mp4"), cut);
    ASSERT_EQ(RepairCapturingLog(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4")).result, 0);
    EXPECT_EQ(SyncSamples(dir.Path("out.mp4")), sync);
    EXPECT_EQ(FrameMd5(dir.Path("out.mp4"), false), FrameMd5(original, false));
  }
  // Zeros from the middle of the second GOP to the middle of the third.
  std::vector<const PacketAt*> pictures;
  for (const PacketAt& p : packets)
    if (p.stream == 0) pictures.push_back(&p);
  const PacketAt& from = *pictures[(sync[1] + sync[2]) / 2];
  const PacketAt& to = *pictures[(sync[2] + sync[3]) / 2];
  std::vector<uint8_t> data = cut;
  std::fill(data.begin() + from.pos + from.size / 2, data.begin() + to.pos + to.size / 2, 0);
  TempDir dir;
  WriteAll(dir.Path("damaged.mp4"), data);
  ASSERT_EQ(RepairCapturingLog(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4")).result, 0);
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(dir.Path("out.mp4"), &errors)) << errors;
  // From the sync sample behind the damage on, every picture but those right behind it that show
  // before it; that sync sample one of the file's.
  const StreamHashes got = FrameMd5(dir.Path("out.mp4"), false), want = FrameMd5(original, false);
  ASSERT_EQ(got.size(), 2u);
  const size_t resume = sync[3] - 1;
  size_t next = resume + 1;
  while (next < pictures.size() && pictures[next]->pts < pictures[resume]->pts) next++;
  ASSERT_GT(next, resume + 1) << "no B-pictures show before the sync sample";
  std::vector<std::string> behind{want[0][resume]};
  behind.insert(behind.end(), want[0].begin() + next, want[0].end());
  ASSERT_GE(got[0].size(), behind.size());
  EXPECT_TRUE(std::equal(behind.begin(), behind.end(), got[0].end() - behind.size()))
      << "pictures behind the damage lost";
  const std::vector<uint32_t> kept{sync[0], sync[1], static_cast<uint32_t>(got[0].size() - behind.size() + 1)};
  EXPECT_EQ(SyncSamples(dir.Path("out.mp4")), kept);
}

// Intra refresh (x264's intra-refresh): an IDR picture at the start, then P-pictures with a recovery
// point that the muxer lists as sync samples, each opening a sweep of intra blocks over the following
// pictures. The rebuilt sync samples are the original's; behind damage (also a wiped start, which
// took the IDR picture) the pictures come back from the next such sync sample on (without B-pictures
// behind it that show before it), and once the sweep has passed they show as the original's.
TEST(Mp4RepairTest, IntraRefreshPicturesComeBackFromTheNextRecoveryPoint) {
  const std::string inputs =
      "-f lavfi -i testsrc2=size=160x120:rate=30:duration=4:alpha=%V -f lavfi -i anoisesrc=r=48000:d=4:a=0.3:seed=%V";
  const Recording aac{"h264_intra_refresh_aac", "mp4",
                      "-c:v libx264 -preset ultrafast -g 30 -x264-params intra-refresh=1 -pix_fmt yuv420p "
                      "-c:a aac -ac 1 -b:a 64k",
                      inputs};
  const Recording pcm{"h264_intra_refresh_bf3_pcm", "mov",
                      "-c:v libx264 -preset medium -bf 3 -g 45 -x264-params intra-refresh=1 -pix_fmt yuv420p "
                      "-c:a pcm_s16le -ac 2",
                      inputs, false, true};
  // On four threads x264 lays the bytes out so that the hole leaves a chunk of sound short of whole
  // packets in front of the pictures behind it, which refer to pictures the hole took: they were kept.
  const Recording pcmFourThreads{"h264_intra_refresh_bf3_pcm_4_threads", "mov",
                                 "-c:v libx264 -preset medium -bf 3 -g 45 -x264-params intra-refresh=1 "
                                 "-pix_fmt yuv420p -threads 4 -c:a pcm_s16le -ac 2",
                                 inputs, false, true};
  for (const Recording* r : {&aac, &pcm, &pcmFourThreads}) {
    SCOPED_TRACE(r->name);
    const auto [original, reference, packets, cut] = CutTake(*r);
    const std::string out = "out." + r->extension, damaged = "damaged." + r->extension;
    const std::vector<uint32_t> sync = SyncSamples(original);
    ASSERT_GE(sync.size(), 3u) << "no recovery points";
    std::vector<const PacketAt*> pictures;
    for (const PacketAt& p : packets)
      if (p.stream == 0) pictures.push_back(&p);
    // The unit type of the sample's first slice.
    auto sliceType = [&cut = cut](const PacketAt& p) {
      for (int64_t at = p.pos; at + 5 <= p.pos + p.size;
           at += 4 + ((int64_t(cut[at + 1]) << 16) | (cut[at + 2] << 8) | cut[at + 3]))
        if ((cut[at + 4] & 0x1F) == 1 || (cut[at + 4] & 0x1F) == 5) return cut[at + 4] & 0x1F;
      return 0;
    };
    for (size_t i = 1; i < sync.size(); i++) ASSERT_EQ(sliceType(*pictures[sync[i] - 1]), 1) << "an IDR picture";
    const StreamHashes want = FrameMd5(original, false), shown = FrameMd5(original, true);
    ASSERT_EQ(want.size(), 2u);
    {
      TempDir dir;
      WriteAll(dir.Path(damaged), cut);
      ASSERT_EQ(RepairCapturingLog(dir.Path(damaged), reference, dir.Path(out)).result, 0);
      EXPECT_EQ(SyncSamples(dir.Path(out)), sync);
      EXPECT_EQ(FrameMd5(dir.Path(out), false), want);
    }
    {
      // A reference that lists its recovery points as no sync samples: neither are the recording's.
      std::vector<uint8_t> idrOnly = ReadAll(reference);
      const uint8_t kStss[] = {'s', 't', 's', 's'};
      auto stss = std::search(idrOnly.begin(), idrOnly.end(), std::begin(kStss), std::end(kStss));
      ASSERT_NE(stss, idrOnly.end());
      ASSERT_EQ(std::search(stss + 1, idrOnly.end(), std::begin(kStss), std::end(kStss)), idrOnly.end());
      std::fill(stss + 8, stss + 11, 0);
      stss[11] = 1;
      TempDir dir;
      WriteAll(dir.Path("reference." + r->extension), idrOnly);
      WriteAll(dir.Path(damaged), cut);
      ASSERT_EQ(RepairCapturingLog(dir.Path(damaged), dir.Path("reference." + r->extension), dir.Path(out)).result, 0);
      EXPECT_EQ(SyncSamples(dir.Path(out)), std::vector<uint32_t>{1});
      EXPECT_EQ(FrameMd5(dir.Path(out), false), want);
    }
    // From the middle of the first sweep to the middle of the second: zeros over it, or its bytes gone;
    // or the start wiped up to there, the IDR picture with it.
    const PacketAt& from = *pictures[(sync[0] + sync[1]) / 2];
    const PacketAt& to = *pictures[(sync[1] + sync[2]) / 2];
    const int64_t end = to.pos + to.size / 2;
    enum class Damage { kZeros, kHole, kWipedStart };
    for (const Damage damage : {Damage::kZeros, Damage::kHole, Damage::kWipedStart}) {
      SCOPED_TRACE(damage == Damage::kZeros ? "zeros" : damage == Damage::kHole ? "hole" : "wiped start");
      const bool wiped = damage == Damage::kWipedStart;
      const int64_t begin = wiped ? pictures[0]->pos : from.pos + from.size / 2;
      std::vector<uint8_t> data = cut;
      if (damage == Damage::kHole)
        data.erase(data.begin() + begin, data.begin() + end);
      else
        std::fill(data.begin() + begin, data.begin() + end, 0);
      TempDir dir;
      WriteAll(dir.Path(damaged), data);
      ASSERT_EQ(RepairCapturingLog(dir.Path(damaged), reference, dir.Path(out)).result, 0);
      const StreamHashes got = FrameMd5(dir.Path(out), false);
      ASSERT_EQ(got.size(), 2u);
      const size_t resume = sync[2] - 1;
      size_t next = resume + 1;
      while (next < pictures.size() && pictures[next]->pts < pictures[resume]->pts) next++;
      std::vector<std::string> behind{want[0][resume]};
      behind.insert(behind.end(), want[0].begin() + next, want[0].end());
      ASSERT_GE(got[0].size(), behind.size());
      EXPECT_TRUE(std::equal(behind.begin(), behind.end(), got[0].end() - behind.size()))
          << "pictures behind the damage lost";
      if (wiped) EXPECT_EQ(got[0].size(), behind.size()) << "pictures kept from the wiped bytes";
      std::vector<uint32_t> kept{static_cast<uint32_t>(got[0].size() - behind.size() + 1)};
      if (!wiped) kept.insert(kept.begin(), sync[0]);
      for (size_t i = 3; i < sync.size(); i++)
        kept.push_back(static_cast<uint32_t>(got[0].size() - (pictures.size() - sync[i])));
      EXPECT_EQ(SyncSamples(dir.Path(out)), kept);
      // A sweep later every picture shows whole: those shown from then on are the original's.
      size_t whole = 0;
      for (const PacketAt* p : pictures)
        if (p->pts < pictures[resume]->pts + (pictures[sync[1] - 1]->pts - pictures[0]->pts)) whole++;
      const StreamHashes seen = FrameMd5(dir.Path(out), true);
      ASSERT_EQ(seen.size(), 2u);
      ASSERT_GE(seen[0].size(), shown[0].size() - whole);
      EXPECT_TRUE(std::equal(shown[0].begin() + whole, shown[0].end(), seen[0].end() - (shown[0].size() - whole)))
          << "pictures a sweep behind the recovery point differ";
    }
  }
}

// Zeros over the sound frame in front of an intra refresh sync sample (x264 with B-frames) lose no
// picture: the sync sample goes on from the frame numbers of the pictures before it, and the
// B-pictures behind it, which show before it, still have the pictures they refer to.
TEST(Mp4RepairTest, IntraRefreshPicturesGoOnBehindADamagedSoundFrame) {
  const Recording r{"h264_intra_refresh_bf3_aac", "mp4",
                    "-c:v libx264 -preset veryfast -bf 3 -g 30 -x264-params intra-refresh=1 -pix_fmt yuv420p "
                    "-c:a aac -ac 1 -b:a 64k",
                    "-f lavfi -i testsrc2=size=160x120:rate=30:duration=4:alpha=%V "
                    "-f lavfi -i anoisesrc=r=48000:d=4:a=0.3:seed=%V"};
  const auto [original, reference, packets, cut] = CutTake(r);
  const std::vector<uint32_t> sync = SyncSamples(original);
  ASSERT_GE(sync.size(), 3u) << "no recovery points";
  const StreamHashes want = FrameMd5(original, false);
  ASSERT_EQ(want.size(), 2u);
  int damaged = 0;
  for (size_t i = 1, picture = 0, frame = 0; i < packets.size(); i++) {
    const PacketAt &before = packets[i - 1], &p = packets[i];
    if (before.stream == 1) frame++;
    if (p.stream != 0) continue;
    const bool opens = std::find(sync.begin() + 1, sync.end(), ++picture) != sync.end();
    if (!opens || before.stream != 1 || before.pos + before.size != p.pos) continue;
    SCOPED_TRACE("sound frame " + std::to_string(frame - 1) + " in front of picture " + std::to_string(picture));
    damaged++;
    std::vector<uint8_t> data = cut;
    std::fill(data.begin() + before.pos, data.begin() + before.pos + before.size, 0);
    TempDir dir;
    WriteAll(dir.Path("damaged.mp4"), data);
    ASSERT_EQ(RepairCapturingLog(dir.Path("damaged.mp4"), reference, dir.Path("out.mp4")).result, 0);
    const StreamHashes got = FrameMd5(dir.Path("out.mp4"), false);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], want[0]) << "pictures lost";
    EXPECT_EQ(SyncSamples(dir.Path("out.mp4")), sync);
    std::vector<std::string> sound = want[1];
    sound.erase(sound.begin() + static_cast<std::ptrdiff_t>(frame - 1));
    EXPECT_EQ(got[1], sound);
  }
  ASSERT_GT(damaged, 0) << "no sound frame right in front of a sync sample";
}

// A long damaged recording: the media data of a camera file repeated many times.
std::string LongDamagedFile(const TempDir& dir, int copies) {
  std::string original = CameraFile(kProResPcm, 2);
  std::vector<uint8_t> data = ReadAll(original);
  fftest::Box mdat = TopBox(data, "mdat");
  fftest::Box moov = TopBox(data, "moov");
  auto mdatStart = data.begin() + static_cast<std::ptrdiff_t>(mdat.offset);
  auto moovStart = data.begin() + static_cast<std::ptrdiff_t>(moov.offset);
  std::vector<uint8_t> out(data.begin(), moovStart);
  for (int i = 1; i < copies; i++) out.insert(out.end(), mdatStart + 8, moovStart);
  WriteAll(dir.Path("long.mov"), out);
  return dir.Path("long.mov");
}

// Four channels of 24-bit sound at 44.1 kHz beside H.264, recorded longer than the reference: past the
// reference's end two sound chunks now and then lie in a row where its pattern puts a picture behind
// one. A picture whose head damage overwrote behind such a pair loses no sound, and the sound behind
// it keeps its time.
TEST(Mp4RepairTest, SoundInFrontOfADamagedPicturePastTheReferencesEndIsKept) {
  const Recording quad24{"h264_pcm24_quad_44k", "mov",
                         "-filter_complex [1:a]pan=4.0|c0=c0|c1=0.5*c0|c2=0.3*c0|c3=0.1*c0[a] -map 0:v -map [a] "
                         "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a pcm_s24le",
                         "-f lavfi -i testsrc2=size=160x120:rate=30:duration=%V.5:alpha=%V "
                         "-f lavfi -i sine=frequency=%V00:sample_rate=44100:duration=%V.5",
                         false, true};
  const auto [original, reference, packets, cut] = CutTake(quad24);
  const StreamHashes want = FrameMd5(original, false, true);
  ASSERT_EQ(want.size(), 2u);
  size_t referencePictures = 0;
  for (const PacketAt& p : PacketsInFileOrder(reference)) referencePictures += p.stream == 0;
  // The first keyframe and the first other picture past the reference's end behind two sound chunks.
  std::vector<size_t> pictures;
  for (bool key : {true, false})
    for (size_t k = 2, picture = 0; k < packets.size(); k++) {
      if (packets[k].stream != 0) continue;
      if (picture++ >= referencePictures && packets[k].key == key && packets[k - 1].stream == 1 &&
          packets[k - 2].stream == 1) {
        pictures.push_back(k);
        break;
      }
    }
  ASSERT_EQ(pictures.size(), 2u);
  for (size_t k : pictures)
    for (uint8_t value : {0x00, 0xFF, 0x5A}) {
      SCOPED_TRACE("the first 16 bytes of the picture at " + std::to_string(packets[k].pos) + " set to " +
                   std::to_string(value));
      std::vector<uint8_t> data = cut;
      std::fill(data.begin() + packets[k].pos, data.begin() + packets[k].pos + 16, value);
      TempDir dir;
      WriteAll(dir.Path("damaged.mov"), data);
      ASSERT_EQ(RepairCapturingLog(dir.Path("damaged.mov"), reference, dir.Path("out.mov")).result, 0);
      const StreamHashes got = FrameMd5(dir.Path("out.mov"), false, true);
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[1], want[1]) << "sound lost or moved in front of the damaged picture";
    }
}

TEST(Mp4RepairTest, InterruptFromAnotherThreadStopsTheScan) {
  std::string reference = CameraFile(kProResPcm, 1);
  TempDir dir;
  std::string damaged = LongDamagedFile(dir, 200);
  Mp4 mp4;
  std::atomic<int> result{-1};
  std::thread worker([&] { result = mp4.Repair(damaged, reference, dir.Path("out.mov")); });
  // Stop as soon as the scan reports progress.
  while (mp4.GetWorkingPercent() < 1 && result.load() == -1) std::this_thread::yield();
  mp4.Interrupt();
  worker.join();
  EXPECT_EQ(result.load(), 4);
  EXPECT_LT(mp4.GetWorkingPercent(), 100);
  EXPECT_FALSE(Exists(dir.Path("out.mov")));
}

// The H.264 camera file cut before its movie box, with `fill` half way into its media data (a long
// run of damage inside the take).
std::string DamagedInside(const TempDir& dir, const std::vector<uint8_t>& fill) {
  const std::vector<uint8_t> data = ReadAll(CameraFile(kH264Aac, 2));
  const fftest::Box mdat = TopBox(data, "mdat");
  const fftest::Box moov = TopBox(data, "moov");
  const uint64_t middle = mdat.offset + mdat.header + (moov.offset - mdat.offset) / 2;
  const auto half = data.begin() + static_cast<std::ptrdiff_t>(middle);
  std::vector<uint8_t> out(data.begin(), half);
  out.insert(out.end(), fill.begin(), fill.end());
  out.insert(out.end(), half, data.begin() + static_cast<std::ptrdiff_t>(moov.offset));
  WriteAll(dir.Path("damaged.mp4"), out);
  return dir.Path("damaged.mp4");
}

// Damage of `bytes` bytes: "random", "ff", a repeating five-byte "pattern", or what reads as a
// unit head every few bytes: "units" (4-byte lengths of small slices), "startcodes".
std::vector<uint8_t> DamageOf(const std::string& kind, size_t bytes) {
  std::vector<uint8_t> unit;
  if (kind == "ff") unit = {0xff};
  if (kind == "pattern") unit = {0x12, 0x34, 0x56, 0x78, 0x9a};
  if (kind == "units")
    unit = {0, 0, 0, 6, 0x65, 0x88, 0x84, 0, 0x21, 0xff, 0, 0, 0, 5, 0x41, 0x9a, 0x02, 0x11, 0x33};
  if (kind == "startcodes") unit = {0, 0, 1, 0x65, 0x88, 0x80, 0, 0, 1, 0xb6, 0x10};
  std::vector<uint8_t> out(bytes);
  uint32_t state = 12345;
  for (size_t i = 0; i < bytes; i++) {
    state = state * 1664525u + 1013904223u;
    out[i] = unit.empty() ? static_cast<uint8_t>(state >> 24) : unit[i % unit.size()];
  }
  return out;
}

// Recognisers are asked at every byte of damage: their refusals write no log line each (the
// application writes its log to the user's disk), however long the damage.
TEST(Mp4RepairTest, LongDamageWritesNoLogLinePerByte) {
  const std::string reference = CameraFile(kH264Aac, 1);
  constexpr size_t kDamage = 1 << 20;
  for (const char* kind : {"random", "units", "startcodes"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    const RepairOutcome o = RepairCapturingLog(DamagedInside(dir, DamageOf(kind, kDamage)), reference,
                                               dir.Path("out.mp4"));
    EXPECT_LT(std::count(o.log.begin(), o.log.end(), '\n'), static_cast<std::ptrdiff_t>(kDamage / 1024))
        << o.log.substr(o.log.size() - std::min<size_t>(o.log.size(), 2000));
  }
}

// Through a long run of damage the progress moves on and a stop ends the scan there: the repair
// stopped half way reports no percent near the end.
TEST(Mp4RepairTest, ProgressMovesAndAStopIsHonouredInsideLongDamage) {
  const std::string reference = CameraFile(kH264Aac, 1);
  for (const char* kind : {"random", "ff", "pattern"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    const std::string damaged = DamagedInside(dir, DamageOf(kind, 8 << 20));
    Mp4 mp4;
    std::vector<int> seen;
    mp4.OnProgress([&](int percent) {
      seen.push_back(percent);
      if (percent >= 50) mp4.Interrupt();
    });
    EXPECT_EQ(mp4.Repair(damaged, reference, dir.Path("out.mp4")), 4);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int p) { return p > 5 && p < 95; }));
    EXPECT_LT(seen.back(), 60);
    EXPECT_FALSE(Exists(dir.Path("out.mp4")));
  }
}

// The damaged file cut short while it is repaired (a card pulled, a copy overwritten), when the
// scan reaches a point: the repair ends with the read error and leaves no output, or, where it had
// read all that it needed, writes the file that an undisturbed repair writes. The process lives on.
TEST(Mp4RepairTest, DamagedFileCutDuringTheRepairEndsItWithAReadError) {
  const std::string reference = CameraFile(kProResPcm, 1);
  TempDir dir;
  const std::vector<uint8_t> whole = ReadAll(LongDamagedFile(dir, 80));
  const int64_t size = static_cast<int64_t>(whole.size());
  // Over twice the read window (views of 20 MB and a little more), so that the scan reads on
  // behind any cut before the end, also one at half way.
  ASSERT_GT(size, 46 << 20);
  // What an undisturbed repair writes, made where a repair ends well in spite of its cut.
  std::vector<uint8_t> repaired;
  auto undisturbed = [&]() -> const std::vector<uint8_t>& {
    if (repaired.empty()) {
      Mp4 mp4;
      EXPECT_EQ(mp4.Repair(dir.Path("long.mov"), reference, dir.Path("undisturbed.mov")), 0);
      repaired = ReadAll(dir.Path("undisturbed.mov"));
    }
    return repaired;
  };

  struct Case {
    int percent;          // the scan's progress at the cut
    int64_t cutTo;        // the file's size after it
    bool copyDuringScan;  // else the save reads all of the media data, after the cut
    bool allRead;         // what the repair needs may have been read by then
  };
  const Case cases[] = {{1, 0, true, false},         {5, size / 2, true, false}, {50, size / 2, true, false},
                        {50, size - 1, true, false}, {99, 0, true, true},        {99, 0, false, false}};
  const std::string damaged = dir.Path("cut.mov"), output = dir.Path("out.mov");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.percent) + " %, cut to " + std::to_string(c.cutTo) +
                 (c.copyDuringScan ? "" : ", media data copied after the scan"));
    WriteAll(damaged, whole);
    unlink(output.c_str());
    bool cut = false;
    Mp4 mp4;
    mp4.CopyDuringScan(c.copyDuringScan);
    mp4.OnProgress([&](int percent) {
      if (!cut && percent >= c.percent) cut = truncate(damaged.c_str(), c.cutTo) == 0;
    });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = mp4.Repair(damaged, reference, output);
    const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_TRUE(cut);
    if (c.allRead && result == 0) {
      EXPECT_EQ(ReadAll(output), undisturbed());
      continue;
    }
    EXPECT_EQ(result, 5);
    EXPECT_NE(log.find("Could not read chars"), std::string::npos)
        << log.substr(log.size() - std::min<size_t>(log.size(), 4000));
    EXPECT_FALSE(Exists(output));
  }
}

TEST(Mp4RepairTest, ProgressNeverDecreasesWithinAnAttempt) {
  std::string reference = CameraFile(kProResPcm, 1);
  TempDir dir;
  std::string damaged = LongDamagedFile(dir, 40);
  Mp4 mp4;
  std::atomic<bool> done{false};
  std::vector<int> seen;
  std::thread monitor([&] {
    while (!done.load()) {
      seen.push_back(mp4.GetWorkingPercent());
      std::this_thread::yield();
    }
  });
  EXPECT_EQ(mp4.Repair(damaged, reference, dir.Path("out.mov")), 0);
  done = true;
  monitor.join();
  for (size_t i = 1; i < seen.size(); i++)
    if (seen[i] < seen[i - 1]) EXPECT_EQ(seen[i], 0) << "progress went back from " << seen[i - 1];
  EXPECT_GE(mp4.GetWorkingPercent(), 99);
}

}  // namespace
}  // namespace mp4repair_test
