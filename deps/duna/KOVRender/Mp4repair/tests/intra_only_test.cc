// Recordings whose pictures are all keyframes (lossless and intra-only encodes), and video of
// codecs that no recogniser knows, damaged in the middle of their media data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "mp4.h"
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

// Pictures of motion JPEG, DNxHD or uncompressed video: no recogniser knows them, so nothing of
// the recording can be kept. The repair says so before it scans the damaged file (erased flash
// beside uncompressed sound made that scan take close to a minute) and writes nothing.
TEST(Mp4IntraOnlyTest, VideoThatNoRecogniserKnowsIsRefusedBeforeTheScan) {
  const std::string inputs = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=%V "
                             "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=%V";
  const struct {
    Recording recording;
    std::string leftOut;
  } rows[] = {
      {{"intra_mjpeg_pcm", "mov", "-c:v mjpeg -pix_fmt yuvj420p -q:v 5 -c:a pcm_s16le", inputs, false, true},
       "track 0 (jpeg)"},
      {{"intra_mjpeg_aac", "mp4", "-c:v mjpeg -pix_fmt yuvj420p -q:v 5 -c:a aac", inputs}, "track 0 (mp4v, mjpeg)"},
      {{"intra_dnxhr_pcm", "mov", "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p -s 256x144 -c:a pcm_s16le",
        inputs, false, true},
       "track 0 (AVdh)"},
      {{"intra_uyvy_pcm", "mov", "-c:v rawvideo -pix_fmt uyvy422 -c:a pcm_s16le", inputs, false, true},
       "track 0 (2vuy)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.recording.name);
    const std::string original = CameraFile(row.recording, 2);
    for (const uint8_t fill : {uint8_t(0xFF), uint8_t(0)}) {
      TempDir dir;
      int64_t from = 0, to = 0;
      const std::string damaged = Damaged(original, dir, 0.33, 20000, fill, &from, &to);
      const std::vector<uint8_t> damagedBytes = ReadAll(damaged);
      const std::string output = dir.Path("out." + row.recording.extension);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      zor::mp4repair::Mp4 mp4;
      const int result = mp4.Repair(damaged, CameraFile(row.recording, 1), output);
      const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
      EXPECT_EQ(result, 5) << log;
      EXPECT_EQ(mp4.LeftOutTracks(), std::vector<std::string>{row.leftOut});
      EXPECT_NE(log.find("No recogniser knows the pictures"), std::string::npos) << log;
      EXPECT_EQ(log.find("Mdat start"), std::string::npos) << "the damaged file was scanned";
      EXPECT_FALSE(Exists(output));
      EXPECT_EQ(ReadAll(damaged), damagedBytes);
    }
  }
}

// ProRes frames state their size, chroma format and alpha, which the rebuilt file's description
// takes from the reference: a recording of another size or kind of ProRes than the reference's is
// refused (result 6, nothing written), not rebuilt as pictures the file describes wrongly.
TEST(Mp4IntraOnlyTest, ProResOfAnotherFormatThanTheReferencesIsRefused) {
  const auto proRes = [](const std::string& name, const std::string& size, const std::string& settings) {
    return Recording{"intra_prores_" + name, "mov", "-c:v prores_ks " + settings + " -c:a pcm_s16le",
                     "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=%V "
                     "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=%V",
                     false, true};
  };
  const Recording reference = proRes("hq_160", "160x120", "-profile:v 3");
  const struct {
    Recording recording;
    int result;
  } rows[] = {
      {reference, 0},
      {proRes("hq_320", "320x240", "-profile:v 3"), 6},
      {proRes("4444_alpha_160", "160x120", "-profile:v 4 -pix_fmt yuva444p10le"), 6},
      {proRes("4444_160", "160x120", "-profile:v 4 -pix_fmt yuv444p10le"), 6},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.recording.name);
    std::vector<uint8_t> data = ReadAll(CameraFile(row.recording, 2));
    data.resize(TopBox(data, "moov").offset);
    TempDir dir;
    WriteAll(dir.Path("damaged.mov"), data);
    const std::string output = dir.Path("out.mov");
    const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mov"), CameraFile(reference, 1), output);
    EXPECT_EQ(o.result, row.result) << o.log;
    EXPECT_EQ(Exists(output), row.result == 0);
    if (row.result != 0) EXPECT_NE(o.log.find("ProRes frames are"), std::string::npos) << o.log;
  }
}

// ProRes beside uncompressed sound of another sample size than the reference's: the sound's chunks
// are of other sizes, and the scan skips the frames behind the first as damage. That is no repair of
// the recording (result 0 with a tenth of it or less) but a reference that does not fit: result 6.
TEST(Mp4IntraOnlyTest, ProResBesideSoundOfAnotherFormatIsRefused) {
  const auto proRes = [](const std::string& sound) {
    return Recording{"intra_prores_hq_" + sound, "mov", "-c:v prores_ks -profile:v 3 -c:a " + sound,
                     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=%V "
                     "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=%V",
                     false, true};
  };
  const Recording s16 = proRes("pcm_s16le"), s24 = proRes("pcm_s24le");
  const std::pair<const Recording*, const Recording*> rows[] = {{&s16, &s24}, {&s24, &s16}};
  for (const auto& [damagedKind, referenceKind] : rows) {
    SCOPED_TRACE(damagedKind->name + " with the reference " + referenceKind->name);
    std::vector<uint8_t> data = ReadAll(CameraFile(*damagedKind, 3));
    data.resize(TopBox(data, "moov").offset);
    TempDir dir;
    WriteAll(dir.Path("damaged.mov"), data);
    const std::string output = dir.Path("out.mov");
    const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mov"), CameraFile(*referenceKind, 1), output);
    EXPECT_EQ(o.result, 6) << o.log;
    EXPECT_FALSE(Exists(output));
    EXPECT_NE(o.log.find("The reference does not fit"), std::string::npos) << o.log;
  }
}

// A ProRes recording with a reference of H.264 or HEVC pictures: the scan takes nothing, and the
// answer is the reference that does not fit (result 6), not a failed repair (result 5).
TEST(Mp4IntraOnlyTest, ProResWithAReferenceOfAnotherCodecIsRefused) {
  const std::string inputs = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=%V "
                             "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=%V";
  const Recording proRes{"intra_prores_hq_pcm", "mov", "-c:v prores_ks -profile:v 3 -c:a pcm_s16le", inputs, false,
                         true};
  const Recording references[] = {
      {"intra_h264_pcm", "mov", "-c:v libx264 -preset ultrafast -g 1 -pix_fmt yuv420p -c:a pcm_s16le", inputs, false,
       true},
      {"intra_hevc_alone", "mov",
       "-c:v libx265 -preset ultrafast -x265-params keyint=1:log-level=error -pix_fmt yuv420p -an", inputs},
  };
  std::vector<uint8_t> data = ReadAll(CameraFile(proRes, 3));
  data.resize(TopBox(data, "moov").offset);
  for (const Recording& reference : references) {
    SCOPED_TRACE(reference.name);
    TempDir dir;
    WriteAll(dir.Path("damaged.mov"), data);
    const std::string output = dir.Path("out.mov");
    const RepairOutcome o = RepairCapturingLog(dir.Path("damaged.mov"), CameraFile(reference, 1), output);
    EXPECT_EQ(o.result, 6) << o.log;
    EXPECT_FALSE(Exists(output));
    EXPECT_NE(o.log.find("its recognisers take none of the pictures"), std::string::npos) << o.log;
  }
}

}  // namespace
}  // namespace mp4repair_test
