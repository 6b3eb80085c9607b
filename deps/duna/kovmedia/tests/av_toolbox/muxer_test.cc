/*
 * Writes short encoded streams through Muxer and checks the results, mostly by running ffprobe on
 * the files or by looking at their MP4 boxes. One cached pair of streams, made on the first call
 * of Encoded, feeds the tests; AddFrom registers a stream with a muxer and WriteAll interleaves
 * cloned packets by time. Streams, apple mode, panorama metadata and movflags are set before Open,
 * because Open writes the header; packets and Close follow. Captured logs are checked where a
 * return value alone does not tell what happened, and MemoryWriter replaces the file where a test
 * needs its own output or a write that fails.
 */
#include "av_toolbox/muxer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "coding_helpers.h"
#include "fixture.h"
#include "test_sources.h"

namespace zor {
namespace {

struct Streams {
  test::EncodedStream video = test::EncodeVideo("mjpeg", 45, 64, 48);
  test::EncodedStream audio = test::EncodeAac(70);
};

// The static is built on the first call and kept until the process ends, so encoding runs once
// however many tests ask. The packets are shared between tests, so clone one before changing it.
const Streams& Encoded() {
  static Streams streams;
  return streams;
}

// Stream indexes follow the order of these calls, so video has to be added before audio to match
// the indexes WriteAll sets. Parameters and time base must be in place before Open, which writes
// the header from them.
std::shared_ptr<AVStream> AddFrom(Muxer& muxer, const test::EncodedStream& s) {
  auto st = muxer.AddStream();
  avcodec_parameters_from_context(st->codecpar, s.ctx.get());
  st->time_base = s.ctx->time_base;
  return st;
}

// Writes every packet in time order: video on stream 0, audio on stream 1.
int WriteAll(Muxer& muxer, const Streams& s, int fragment_after = -1) {
  size_t v = 0, a = 0;
  int written = 0;
  while (v < s.video.packets.size() || a < s.audio.packets.size()) {
    // Compares dts / 30 with dts / 48000 by cross-multiplying, which avoids rounding. Video dts 15
    // and audio dts 24000 both give 720000, half a second, and on such a tie video goes first.
    // Once one stream runs out, the other is drained without reading past the end of the empty
    // one.
    const bool take_video =
        a == s.audio.packets.size() ||
        (v < s.video.packets.size() && s.video.packets[v]->dts * 48000 <= s.audio.packets[a]->dts * 30);
    const auto& src = take_video ? s.video.packets[v++] : s.audio.packets[a++];
    // The clone takes the stream index, so the cached packet stays unchanged for later tests.
    std::shared_ptr<AVPacket> pkt = CloneKOVPacket(src);
    pkt->stream_index = take_video ? 0 : 1;
    // The encoder's time base goes along with each packet because libavformat may change the
    // stream's own time base when it writes the header.
    int ret = muxer.WritePacket(pkt, take_video ? s.video.ctx->time_base : s.audio.ctx->time_base);
    if (ret != 0) return ret;
    // The count is raised before the comparison, so 40 asks for a new fragment right after the
    // 40th packet, and the default of -1 never matches.
    if (++written == fragment_after) muxer.WriteNewFragmentMP4();
  }
  return 0;
}

std::string Probe(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/ffprobe", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::RunProgram(argv);
}

// Lengths of the runs of consecutive audio packets in file order.
std::vector<int> AudioRuns(const std::string& path) {
  std::istringstream lines(Probe({"-show_entries", "packet=stream_index,pos", "-of", "csv=p=0", path}));
  std::vector<std::pair<long, int>> packets;  // pos, stream
  std::string line;
  while (std::getline(lines, line)) {
    int stream = 0;
    long pos = 0;
    // A line that does not hold two numbers, such as one whose position is N/A, is left out.
    if (sscanf(line.c_str(), "%d,%ld", &stream, &pos) == 2) packets.push_back({pos, stream});
  }
  // ffprobe lists packets as the demuxer returns them, which need not be their order in the file.
  // The position is first in the pair, so this sorts by byte offset.
  std::sort(packets.begin(), packets.end());
  std::vector<int> runs;
  int run = 0;
  for (const auto& p : packets) {
    // A video packet ends the current run: streams 0 1 1 0 1 give the runs 2 and 1.
    if (p.second == 1) {
      ++run;
    } else if (run) {
      runs.push_back(run);
      run = 0;
    }
  }
  // A file that ends in audio has no video packet to close its last run.
  if (run) runs.push_back(run);
  return runs;
}

TEST(MuxerTest, AppleModeWritesAudioInRunsOfAtLeast600ms) {
  fftest::TempDir dir;
  for (bool apple : {true, false}) {
    const std::string path = dir.Path(apple ? "apple.mp4" : "plain.mp4");
    Muxer muxer(NewOutputAVFormatContext("mp4", path));
    AddFrom(muxer, Encoded().video);
    AddFrom(muxer, Encoded().audio);
    if (apple) muxer.set_apple_spec();
    test::LogCapture capture;
    ASSERT_EQ(muxer.Open(nullptr), 0);
    ASSERT_EQ(WriteAll(muxer, Encoded()), 0);
    ASSERT_EQ(muxer.Close(), 0);
    const std::string log = capture.Stop();
    const std::vector<int> runs = AudioRuns(path);
    ASSERT_FALSE(runs.empty()) << path;
    int total = 0;
    for (int r : runs) total += r;
    // No audio packet may be lost or doubled by the caching, whatever the run lengths.
    EXPECT_EQ(total, int(Encoded().audio.packets.size()));
    if (apple) {
      // An AAC packet holds 1024 samples, 21.33 ms at 48 kHz. The 30th packet starts 29 * 21.33 =
      // 619 ms after the first, while the 29th starts at 597 ms, still under 600. Hence 30 packets
      // here and 619ms in the log below.
      EXPECT_EQ(runs[0], 30);
      // The last run is exempt, as it holds whatever audio is left when the muxer closes.
      for (size_t i = 0; i + 1 < runs.size(); ++i) EXPECT_GE(runs[i], 30) << i;
      EXPECT_NE(log.find("avformat_write_header with apple spec option"), std::string::npos);
      EXPECT_NE(log.find("flush audio cache 619ms"), std::string::npos);
      EXPECT_GE(fftest::FindTag(fftest::ReadAll(path), "colr"), 0);
    } else {
      EXPECT_LT(runs[0], 30);
      EXPECT_EQ(log.find("flush audio cache"), std::string::npos);
    }
    EXPECT_NE(Probe({"-show_streams", path}).find("sample_rate=48000"), std::string::npos);
  }
}

TEST(MuxerTest, PanoramaMetadataBecomesStreamSideData) {
  struct Case {
    const char* spherical;
    const char* stereo;
    const char* mapping;          // stream metadata written
    int projection;               // -1: no spherical side data
    // Spherical bounds are 0.32 fixed-point fractions of the full width: 1 << 30 is a quarter, so
    // left and right together crop half of it.
    uint32_t bound;               // left and right
    int stereo_type;              // -1: no stereo side data
    const char* error;
  } cases[] = {
      {"equirectangular", "mono", "equirectangular", AV_SPHERICAL_EQUIRECTANGULAR, 0, AV_STEREO3D_2D, nullptr},
      {"tiled equirectangular", "top-bottom", "half_equirectangular", AV_SPHERICAL_EQUIRECTANGULAR_TILE, 1u << 30,
       AV_STEREO3D_TOPBOTTOM, nullptr},
      {"cubemap", "left-right", "cubemap", AV_SPHERICAL_CUBEMAP, 0, AV_STEREO3D_SIDEBYSIDE, nullptr},
      {"fisheye", "left-right", "fisheye", -1, 0, AV_STEREO3D_SIDEBYSIDE, "unknown spherical type: fisheye"},
      {"equirectangular", "3d", "equirectangular", AV_SPHERICAL_EQUIRECTANGULAR, 0, -1, "unknown stereo type:3d"},
  };
  fftest::TempDir dir;
  for (const auto& c : cases) {
    Muxer muxer(NewOutputAVFormatContext("mp4", dir.Path("pano.mp4")));
    auto st = AddFrom(muxer, Encoded().video);
    test::LogCapture capture;
    muxer.set_panorama_video_metadata(st, c.spherical, c.stereo);
    const std::string log = capture.Stop();
    if (c.error) EXPECT_NE(log.find(c.error), std::string::npos) << log;
    // Both metadata entries are expected even for a type that is refused; an unknown name costs
    // just the side data.
    EXPECT_STREQ(av_dict_get(st->metadata, "spherical_mapping", nullptr, 0)->value, c.mapping);
    EXPECT_STREQ(av_dict_get(st->metadata, "stereo_3d", nullptr, 0)->value, c.stereo);
    auto* sph = reinterpret_cast<AVSphericalMapping*>(av_stream_get_side_data(st.get(), AV_PKT_DATA_SPHERICAL, nullptr));
    ASSERT_EQ(sph != nullptr, c.projection >= 0) << c.spherical;
    if (sph) {
      EXPECT_EQ(int(sph->projection), c.projection);
      EXPECT_EQ(sph->bound_left, c.bound);
      EXPECT_EQ(sph->bound_right, c.bound);
      EXPECT_EQ(sph->bound_top, 0u);
    }
    auto* s3d = reinterpret_cast<AVStereo3D*>(av_stream_get_side_data(st.get(), AV_PKT_DATA_STEREO3D, nullptr));
    ASSERT_EQ(s3d != nullptr, c.stereo_type >= 0) << c.stereo;
    if (s3d) EXPECT_EQ(int(s3d->type), c.stereo_type);
  }

  // Read back from a written file.
  const std::string path = dir.Path("tiled.mp4");
  {
    Muxer muxer(NewOutputAVFormatContext("mp4", path));
    auto st = AddFrom(muxer, Encoded().video);
    muxer.set_panorama_video_metadata(st, "tiled equirectangular", "top-bottom");
    ASSERT_EQ(muxer.Open(nullptr), 0);
    for (const auto& p : Encoded().video.packets) {
      std::shared_ptr<AVPacket> pkt = CloneKOVPacket(p);
      ASSERT_EQ(muxer.WritePacket(pkt, Encoded().video.ctx->time_base), 0);
    }
  }  // the destructor closes
  const std::string probe = Probe({"-show_streams", "-show_entries", "side_data", path});
  EXPECT_NE(probe.find("side_data_type=Spherical Mapping"), std::string::npos) << probe;
  EXPECT_NE(probe.find("projection=tiled equirectangular"), std::string::npos) << probe;
  // ffprobe gives the bounds in pixels of the uncropped 128-pixel width.
  EXPECT_NE(probe.find("bound_left=33"), std::string::npos) << probe;
  // The 64-pixel picture is half of 128. A quarter of 128 is 32, but the fraction is taken over
  // 2^32 - 1 and rounded up, so left becomes 33 and right gets the rest, 128 - 64 - 33 = 31.
  EXPECT_NE(probe.find("bound_right=31"), std::string::npos) << probe;
  EXPECT_NE(probe.find("type=top and bottom"), std::string::npos) << probe;
}

TEST(MuxerTest, NewFragmentAddsAFragment) {
  fftest::TempDir dir;
  std::map<int, int> moofs;  // fragment requests -> moof boxes
  for (int after : {-1, 40}) {
    const std::string path = dir.Path("frag" + std::to_string(after) + ".mp4");
    auto ctx = NewOutputAVFormatContext("mp4", path);
    // frag_custom leaves the cutting of fragments to the caller, and empty_moov puts a moov
    // without samples at the start. The muxer reads these options when the header is written, so
    // they have to be set before Open.
    av_opt_set(ctx->priv_data, "movflags", "frag_custom+empty_moov", 0);
    Muxer muxer(ctx);
    AddFrom(muxer, Encoded().video);
    AddFrom(muxer, Encoded().audio);
    ASSERT_EQ(muxer.Open(nullptr), 0);
    ASSERT_EQ(WriteAll(muxer, Encoded(), after), 0);
    ASSERT_EQ(muxer.Close(), 0);
    const auto data = fftest::ReadAll(path);
    int n = 0;
    for (const auto& box : fftest::ListBoxes(data, 0, data.size())) n += box.type == "moof";
    moofs[after] = n;
    EXPECT_FALSE(Probe({"-show_streams", path}).empty());
  }
  // The run without a request gives the baseline, so the test does not depend on how many
  // fragments the muxer writes by itself.
  EXPECT_EQ(moofs[40], moofs[-1] + 1);
}

// A writable, seekable source over memory that can be told to fail.
class MemoryWriter : public IOSource {
 public:
  bool Seekable() override { return true; }
  bool Writable() override { return true; }
  int32_t Read(uint8_t*, int32_t) override { return AVERROR(EINVAL); }
  int32_t Write(const uint8_t* buffer, int32_t length) override {
    if (fail_) return AVERROR(EIO);
    // Grows the buffer just when a write passes its end. With 100 bytes held and the position at
    // 40, writing 8 bytes overwrites in place and leaves the size at 100, which lets the MP4 muxer
    // go back and patch box sizes.
    if (data_.size() < size_t(pos_ + length)) data_.resize(size_t(pos_ + length));
    memcpy(data_.data() + pos_, buffer, size_t(length));
    pos_ += length;
    return length;
  }
  int64_t Seek(int64_t offset, int32_t whence) override {
    // AVSEEK_SIZE is a query: it returns the size and must not move the position.
    if (whence == AVSEEK_SIZE) return int64_t(data_.size());
    if (whence != SEEK_SET) return AVERROR(EINVAL);
    pos_ = offset;
    return pos_;
  }
  void Interrupt() override {}
  void Dispose() override {}
  IOSourceState GetIOSourceState() override { return IOSourceState(); }
  int64_t GetFileSize() override { return int64_t(data_.size()); }
  int32_t GetError() override { return 0; }

  bool fail_ = false;
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

TEST(MuxerTest, LifecycleAndErrors) {
  fftest::TempDir dir;
  auto source = std::make_shared<MemoryWriter>();
  auto ctx = NewOutputAVFormatContext("mp4", "");
  Muxer muxer(ctx);
  AddFrom(muxer, Encoded().video);
  std::shared_ptr<AVPacket> pkt = CloneKOVPacket(Encoded().video.packets[0]);

  test::LogCapture before;
  // Writing before Open is no error: the call returns 0 and the log carries the warning.
  EXPECT_EQ(muxer.WritePacket(pkt, Encoded().video.ctx->time_base), 0);
  EXPECT_EQ(muxer.WriteNewFragmentMP4(), 0);
  EXPECT_NE(before.Stop().find("write frame warning: muxer closed or not open!!! "), std::string::npos);

  ASSERT_EQ(muxer.Open(source), 0);
  EXPECT_GT(source->data_.size(), 0u);
  for (const auto& p : Encoded().video.packets) {
    std::shared_ptr<AVPacket> copy = CloneKOVPacket(p);
    ASSERT_EQ(muxer.WritePacket(copy, Encoded().video.ctx->time_base), 0);
  }
  // A stream index naming no added stream.
  for (int index : {1, -1, 1000}) {
    std::shared_ptr<AVPacket> stray = CloneKOVPacket(Encoded().video.packets[1]);
    stray->stream_index = index;
    EXPECT_EQ(muxer.WritePacket(stray, Encoded().video.ctx->time_base), AVERROR(EINVAL)) << index;
  }
  EXPECT_EQ(muxer.Close(), 0);
  test::LogCapture second;
  EXPECT_EQ(muxer.Close(), 0);
  EXPECT_EQ(second.Stop(), "");
  ASSERT_TRUE(fftest::WriteAll(dir.Path("custom.mp4"), source->data_));
  // The count equals the encoded video packets alone, so none of the stray packets above reached
  // the file.
  EXPECT_NE(Probe({"-show_streams", dir.Path("custom.mp4")})
                .find("nb_frames=" + std::to_string(Encoded().video.packets.size())),
            std::string::npos);

  // A failing trailer is returned.
  auto failing = std::make_shared<MemoryWriter>();
  Muxer broken(NewOutputAVFormatContext("mp4", ""));
  AddFrom(broken, Encoded().video);
  ASSERT_EQ(broken.Open(failing), 0);
  std::shared_ptr<AVPacket> first = CloneKOVPacket(Encoded().video.packets[0]);
  ASSERT_EQ(broken.WritePacket(first, Encoded().video.ctx->time_base), 0);
  // Set after the header and one packet have gone through, so the failure first shows when Close
  // writes the trailer.
  failing->fail_ = true;
  test::LogCapture trailer;
  EXPECT_LT(broken.Close(), 0);
  EXPECT_NE(trailer.Stop().find("write trailer error:"), std::string::npos);

  // A file that cannot be made: the open error, and nothing written later.
  Muxer nowhere(NewOutputAVFormatContext("mp4", dir.Path("no/such/folder/x.mp4")));
  AddFrom(nowhere, Encoded().video);
  test::LogCapture open_log;
  EXPECT_LT(nowhere.Open(nullptr), 0);
  EXPECT_NE(open_log.Stop().find("avio open error:"), std::string::npos);
  // After a failed Open the muxer acts as if never opened: writing and closing both return 0.
  EXPECT_EQ(nowhere.WritePacket(pkt, Encoded().video.ctx->time_base), 0);
  EXPECT_EQ(nowhere.Close(), 0);
}

}  // namespace
}  // namespace zor
