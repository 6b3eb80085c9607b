// Recordings past 2 GiB and 4 GiB, the size cameras write: sparse files whose samples lie around
// 2^31 and 2^32 bytes, with free space between them. Each repair copies gigabytes, so the cases are
// few; the checks read only the bytes that hold samples.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "mp4.h"
#include "repair_log.h"
#include "temp_dir.h"
#include "trailer/file_source.h"
#include "trailer/io_tool.h"

namespace {

using mp4repair_test::PacketAt;
using mp4repair_test::Recording;
using mp4repair_test::RepairCapturingLog;
using mp4repair_test::RepairOutcome;

constexpr int64_t k2G = int64_t(1) << 31;
constexpr int64_t k4G = int64_t(1) << 32;

const Recording kH264Aac{"h264_aac", "mp4",
                         "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a aac -b:a 48k",
                         "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                         "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2"};
// Movie fragments, each with its own media data box.
const Recording kH264AacFragmented{"h264_aac_fragmented", "mp4",
                                   kH264Aac.args + " -movflags frag_keyframe+empty_moov -frag_duration 400000",
                                   kH264Aac.inputs};
// Chunks of uncompressed sound and a timecode track beside the pictures.
const Recording kProResPcm{"prores_pcm", "mov",
                           "-c:v prores_ks -profile:v 3 -c:a pcm_s16le -timecode 00:00:00:00",
                           "-f lavfi -i testsrc=size=128x96:rate=30:duration=2:decimals=%V "
                           "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2", false, true};

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

bool WriteAt(int fd, const uint8_t* data, size_t count, int64_t at) {
  while (count > 0) {
    const ssize_t n = pwrite(fd, data, count, at);
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

std::vector<uint8_t> ReadAt(const std::string& path, int64_t at, int64_t count) {
  std::vector<uint8_t> out(static_cast<size_t>(count));
  Fd f(open(path.c_str(), O_RDONLY));
  if (f.fd < 0 || pread(f.fd, out.data(), out.size(), at) != static_cast<ssize_t>(out.size())) out.clear();
  return out;
}

std::vector<uint8_t> Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
std::vector<uint8_t> Be64(uint64_t v) {
  std::vector<uint8_t> out = Be32(static_cast<uint32_t>(v >> 32)), low = Be32(static_cast<uint32_t>(v));
  out.insert(out.end(), low.begin(), low.end());
  return out;
}
std::vector<uint8_t> Header(uint32_t size, const std::string& type) {
  std::vector<uint8_t> out = Be32(size);
  out.insert(out.end(), type.begin(), type.end());
  return out;
}

// Packets as ffprobe lists them, read without the caches of the fixtures (which hash whole files).
std::vector<PacketAt> Packets(const std::string& path) {
  std::string out;
  mp4repair_test::Run("ffprobe -v error -show_entries packet=stream_index,pos,size -of csv=p=0 '" + path + "'", &out);
  std::vector<PacketAt> packets;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    PacketAt p{};
    char comma;
    std::istringstream fields(line);
    if (fields >> p.stream >> comma >> p.size >> comma >> p.pos) packets.push_back(p);
  }
  return packets;
}

std::vector<uint8_t> Trailer(const std::string& path) {
  extra_info::FileSource source(path);
  extra_info::IOTool tool(&source);
  uint8_t* data = nullptr;
  int size = 0;
  if (tool.ReadHeader() != 0 || tool.ReadExtraInfo(&data, &size) != 0) return {};
  std::unique_ptr<uint8_t[]> owned(data);
  return std::vector<uint8_t>(data, data + size);
}

// The media data box's size: 64 bits, 0 (to the end of the file), or 64 bits still 0 as a camera
// writes it before the take ends; or a fragmented take's own boxes, moved whole.
enum class MediaDataSize { k64Bit, kToTheEnd, k64BitUnwritten, kFragments };

struct LargeCase {
  const char* name;
  const Recording* recording;
  MediaDataSize size;
  bool ownTrailer;   // the camera finished its trailer behind the media data
  bool endsAt4G;     // the media data ends at byte 2^32 exactly (else its last samples straddle it)
};

// The original's media data in three runs at sample beginnings (at fragment beginnings for a
// fragmented take), laid out as a camera of a long take leaves them: the first at the start, the
// second across 2^31 and the third across or up to 2^32, free space between them, no movie box (no
// fragment index).
struct LargeDamaged {
  std::string path;
  int64_t size = 0;
};

LargeDamaged LayOut(const std::string& original, const LargeCase& c, const std::string& path) {
  const std::vector<uint8_t> data = fftest::ReadAll(original);
  const bool fragments = c.size == MediaDataSize::kFragments;
  const fftest::Box mdat = mp4repair_test::TopBox(data, fragments ? "moof" : "mdat");
  std::vector<int64_t> starts;
  int64_t end = static_cast<int64_t>(mdat.offset + mdat.size);
  if (fragments) {
    for (const fftest::Box& box : fftest::ListBoxes(data, 0, data.size())) {
      if (box.type == "moof") starts.push_back(static_cast<int64_t>(box.offset));
      if (box.type == "mfra") end = static_cast<int64_t>(box.offset);
    }
  } else {
    for (const PacketAt& p : Packets(original)) starts.push_back(p.pos);
    std::sort(starts.begin(), starts.end());
  }
  const int64_t begin = fragments ? starts[0] : static_cast<int64_t>(mdat.offset + mdat.header);
  const int64_t cuts[] = {begin, starts[starts.size() / 3], starts[2 * starts.size() / 3], end};
  const int64_t header = fragments ? 0 : c.size == MediaDataSize::kToTheEnd ? 8 : 16;
  const int64_t thirdLength = cuts[3] - cuts[2];
  const int64_t places[] = {static_cast<int64_t>(mdat.offset) + header, k2G - (cuts[2] - cuts[1]) / 2,
                            c.endsAt4G ? k4G - thirdLength : k4G - thirdLength / 2};
  Fd f(open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644));
  LargeDamaged out{path, places[2] + thirdLength};
  bool ok = f.fd >= 0 && WriteAt(f.fd, data.data(), mdat.offset, 0);
  for (int k = 0; k < 3 && ok; k++) {
    std::vector<uint8_t> run(data.begin() + cuts[k], data.begin() + cuts[k + 1]);
    // Fragments that state their data's file position move it with them.
    for (const fftest::Box& moof : fftest::ListBoxes(run, 0, fragments ? run.size() : 0)) {
      if (moof.type != "moof") continue;
      for (const fftest::Box& traf : fftest::ListBoxes(run, moof.offset + 8, moof.offset + moof.size)) {
        if (traf.type != "traf") continue;
        for (const fftest::Box& tfhd : fftest::ListBoxes(run, traf.offset + 8, traf.offset + traf.size)) {
          uint8_t* p = run.data() + tfhd.offset;
          if (tfhd.type != "tfhd" || !(fftest::ReadBe32(p + 8) & 1)) continue;
          const std::vector<uint8_t> base = Be64(fftest::ReadBe64(p + 16) + static_cast<uint64_t>(places[k] - cuts[k]));
          std::copy(base.begin(), base.end(), p + 16);
        }
      }
    }
    ok = WriteAt(f.fd, run.data(), run.size(), places[k]);
    const int64_t gapAt = places[k] + (cuts[k + 1] - cuts[k]);
    if (k < 2 && ok) {
      const std::vector<uint8_t> free = Header(static_cast<uint32_t>(places[k + 1] - gapAt), "free");
      ok = WriteAt(f.fd, free.data(), free.size(), gapAt);
    }
  }
  std::vector<uint8_t> mdatHeader = Header(c.size == MediaDataSize::kToTheEnd ? 0 : 1, "mdat");
  if (c.size != MediaDataSize::kToTheEnd) {
    const std::vector<uint8_t> wide =
        Be64(c.size == MediaDataSize::k64Bit ? static_cast<uint64_t>(out.size - static_cast<int64_t>(mdat.offset)) : 0);
    mdatHeader.insert(mdatHeader.end(), wide.begin(), wide.end());
  }
  ok = ok && (fragments || WriteAt(f.fd, mdatHeader.data(), mdatHeader.size(), static_cast<int64_t>(mdat.offset)));
  if (ok && c.ownTrailer) {
    const std::vector<uint8_t> trailer = Trailer(original);
    ok = !trailer.empty() && WriteAt(f.fd, trailer.data(), trailer.size(), out.size);
    out.size += static_cast<int64_t>(trailer.size());
  }
  if (ok) ok = ftruncate(f.fd, out.size) == 0;
  if (!ok) out.path.clear();
  return out;
}

void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

class LargeFileTest : public testing::TestWithParam<LargeCase> {};

// Every sample of the damaged file is in the repaired one, whole and in order, wherever it lies:
// chunk offsets past 2^32 keep all their 64 bits.
TEST_P(LargeFileTest, EverySampleIsInPlace) {
  const LargeCase& c = GetParam();
  const std::string original = mp4repair_test::CameraFile(*c.recording, 2);
  const std::string reference = mp4repair_test::CameraFile(*c.recording, 1);
  const std::string extension = "." + c.recording->extension;
  fftest::TempDir dir;
  const LargeDamaged damaged = LayOut(original, c, dir.Path("damaged" + extension));
  ASSERT_FALSE(damaged.path.empty());
  if (c.endsAt4G && !c.ownTrailer) ASSERT_EQ(damaged.size, k4G);
  const std::string output = dir.Path("out" + extension);
  const RepairOutcome o = RepairCapturingLog(damaged.path, reference, output);
  ASSERT_EQ(o.result, 0) << o.log.substr(o.log.size() > 3000 ? o.log.size() - 3000 : 0);

  const std::vector<PacketAt> want = Packets(original), got = Packets(output);
  ASSERT_EQ(got.size(), want.size());
  int64_t past4G = 0;
  int streams = 0;
  for (const PacketAt& p : want) streams = std::max(streams, p.stream + 1);
  for (int s = 0; s < streams; s++) {
    std::vector<PacketAt> w, g;
    for (const PacketAt& p : want)
      if (p.stream == s) w.push_back(p);
    for (const PacketAt& p : got)
      if (p.stream == s) g.push_back(p);
    ASSERT_EQ(g.size(), w.size()) << "stream " << s;
    for (size_t i = 0; i < g.size(); i++) {
      ASSERT_EQ(g[i].size, w[i].size) << "stream " << s << " packet " << i;
      ASSERT_TRUE(ReadAt(output, g[i].pos, g[i].size) == ReadAt(original, w[i].pos, w[i].size))
          << "stream " << s << " packet " << i << " at " << g[i].pos;
      if (g[i].pos + g[i].size >= k4G) past4G++;
    }
  }
  EXPECT_GT(past4G, 0) << "the fixture lays samples up to or across 4 GiB";
  // The trailer behind them: the damaged file's own where the camera finished it, else the reference's.
  const std::vector<uint8_t> trailer = Trailer(output);
  EXPECT_FALSE(trailer.empty());
  EXPECT_TRUE(trailer == Trailer(c.ownTrailer ? original : reference));

  // A take that large, its index in 64-bit chunk offsets, is the reference of a short one.
  std::vector<uint8_t> cut = fftest::ReadAll(original);
  cut.resize(mp4repair_test::TopBox(cut, c.size == MediaDataSize::kFragments ? "mfra" : "moov").offset);
  ASSERT_TRUE(fftest::WriteAll(dir.Path("short" + extension), cut));
  const std::string shortOut = dir.Path("short-out" + extension);
  const RepairOutcome again = RepairCapturingLog(dir.Path("short" + extension), output, shortOut);
  ASSERT_EQ(again.result, 0) << again.log.substr(again.log.size() > 3000 ? again.log.size() - 3000 : 0);
  EXPECT_EQ(again.share, 1.0);
  EXPECT_EQ(Packets(shortOut).size(), want.size());
  EXPECT_TRUE(Trailer(shortOut) == trailer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LargeFileTest,
    testing::Values(LargeCase{"Wide64BitSizeOwnTrailer", &kH264Aac, MediaDataSize::k64Bit, true, false},
                    LargeCase{"SizeZeroEndingAt4G", &kH264Aac, MediaDataSize::kToTheEnd, false, true},
                    LargeCase{"Unwritten64BitSize", &kH264Aac, MediaDataSize::k64BitUnwritten, false, false},
                    LargeCase{"ProResPcmWide64BitSize", &kProResPcm, MediaDataSize::k64Bit, false, false},
                    LargeCase{"Fragments", &kH264AacFragmented, MediaDataSize::kFragments, false, false}),
    [](const testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

}  // namespace
