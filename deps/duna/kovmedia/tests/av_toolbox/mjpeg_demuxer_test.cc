/*
 * Tests splitting bare MJPEG into pictures, at three levels: the parser that cuts a byte stream,
 * the demuxer that indexes a file and serves its pictures at 30 fps, and the facade that probes an
 * input and may switch to that demuxer. Expected offsets and sizes come from an independent search
 * for start-of-image markers in the same fixture. The later tests put files, a local server or an
 * in-memory source behind the demuxers to check errors, interrupts and rewinding.
 */
#include "av_toolbox/mjpeg_demuxer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <filesystem>
#include <thread>
#include <vector>

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/codec_parser.h"
#include "av_toolbox/demuxer.h"
#include "fixture.h"
#include "media_fixtures.h"
#include "test_sources.h"

namespace zor {
namespace {

using test::Fixtures;

// Offsets of the JPEG start-of-image markers of a bare MJPEG file.
std::vector<size_t> SoiOffsets(const std::vector<uint8_t>& data) {
  std::vector<size_t> out;
  // Writing the bound as i + 2 avoids the wrap that size() - 2 would give for fewer than two
  // bytes; such input yields no offsets.
  for (size_t i = 0; i + 2 < data.size(); ++i) {
    // Inside compressed JPEG data an 0xff byte is followed by 0x00 or a restart marker, so this
    // pattern does not turn up there. The third byte is the start of the next marker.
    if (data[i] == 0xff && data[i + 1] == 0xd8 && data[i + 2] == 0xff) out.push_back(i);
  }
  return out;
}

TEST(CodecParserTest, SplitsMjpegAndKeepsThePartialFrame) {
  const std::vector<uint8_t> data = fftest::ReadAll(Fixtures().mjpeg);
  const std::vector<size_t> soi = SoiOffsets(data);
  ASSERT_EQ(soi.size(), 60u);
  CodecParser parser(AV_CODEC_ID_MJPEG);
  ASSERT_TRUE(parser.Open());
  const size_t partial = soi[3] + (soi[4] - soi[3]) / 2;  // three frames and half of the fourth
  std::vector<std::shared_ptr<AVPacket>> out;
  // The parser can tell that a picture is complete once the next one begins, so the half picture
  // stays buffered and three packets come out.
  ASSERT_EQ(parser.Parse(data.data(), int(partial), out), 0);
  ASSERT_EQ(out.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i]->pos, int64_t(soi[i]));
    EXPECT_EQ(out[i]->size, int(soi[i + 1] - soi[i]));
    EXPECT_TRUE(out[i]->flags & AV_PKT_FLAG_KEY);
  }
  // A null buffer of size zero flushes the parser. The half picture is appended to the packets
  // already in out, which is why the count goes from 3 to 4.
  ASSERT_EQ(parser.Parse(nullptr, 0, out), 0);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[3]->pos, int64_t(soi[3]));
  EXPECT_EQ(out[3]->size, int(partial - soi[3]));

  CodecParser counter(AV_CODEC_ID_MJPEG);
  std::vector<std::shared_ptr<AVPacket>> ignored;
  // This parser gets no explicit Open call, and the two chunks of 1000 and 500 bytes ignore
  // picture boundaries; the position still adds up to 1500.
  ASSERT_EQ(counter.Parse(data.data(), 1000, ignored), 0);
  ASSERT_EQ(counter.Parse(data.data() + 1000, 500, ignored), 0);
  EXPECT_EQ(counter.stream_position(), 1500);
  std::vector<uint8_t> rest(data.begin() + 1500, data.end());
  // Without a flush the last of the 60 pictures stays buffered, so at most 59 can be complete.
  // Those already emitted from the first 1500 bytes are subtracted: with none emitted, the count
  // is 59.
  EXPECT_EQ(counter.ParseGetPacketCount(rest.data(), int(rest.size())), 59 - int(ignored.size()));
  // Counting must not advance the position that later packets would be stamped with.
  EXPECT_EQ(counter.stream_position(), 1500);

  EXPECT_FALSE(CodecParser(AV_CODEC_ID_NONE).Open());
}

class MjpegDemuxerTest : public testing::Test {
 protected:
  void SetUp() override {
    data_ = fftest::ReadAll(Fixtures().mjpeg);
    soi_ = SoiOffsets(data_);
    // A fatal failure in SetUp keeps the test body from running, so the tests may index soi_ up to
    // 59 without checks.
    ASSERT_EQ(soi_.size(), 60u);
  }
  std::vector<uint8_t> data_;
  std::vector<size_t> soi_;
};

TEST_F(MjpegDemuxerTest, IndexesEveryPictureAndReadsThemAt30Fps) {
  MjpegDemuxer demuxer(Fixtures().mjpeg, 0);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  ASSERT_EQ(demuxer.frames().size(), 60u);
  for (size_t i = 0; i < 60; ++i) {
    EXPECT_EQ(demuxer.frames()[i].offset, int64_t(soi_[i]));
    // A picture reaches up to the next marker, and the last one up to the end of the file.
    const size_t end = i + 1 < 60 ? soi_[i + 1] : data_.size();
    EXPECT_EQ(demuxer.frames()[i].size, int(end - soi_[i]));
  }
  EXPECT_EQ(demuxer.video_stream_index(), 0);
  EXPECT_EQ(demuxer.audio_stream(), nullptr);
  EXPECT_EQ(demuxer.nb_streams(), 1);
  const AVRational tb = demuxer.video_stream()->time_base;
  for (int i = 0; i < 60; ++i) {
    std::shared_ptr<KOVPacket> pkt;
    ASSERT_EQ(demuxer.NextPacket(pkt), 0) << i;
    // Times are rescaled from the frame number, so rounding errors do not add up. With a time base
    // of 1/1200000, for example, frame 2 would be at 80000 and each frame would last 40000.
    EXPECT_EQ(pkt->pts, av_rescale_q(i, AVRational{1, 30}, tb));
    EXPECT_EQ(pkt->dts, pkt->pts);
    EXPECT_EQ(pkt->duration, av_rescale_q(1, AVRational{1, 30}, tb));
    EXPECT_TRUE(pkt->flags & AV_PKT_FLAG_KEY);
    ASSERT_EQ(pkt->pos, int64_t(soi_[size_t(i)]));
    EXPECT_EQ(memcmp(pkt->data, data_.data() + pkt->pos, size_t(pkt->size)), 0);
  }
  std::shared_ptr<KOVPacket> pkt;
  EXPECT_EQ(demuxer.NextPacket(pkt), AVERROR_EOF);
  // The end of the file must be reported again on a repeated read.
  EXPECT_EQ(demuxer.NextPacket(pkt), AVERROR_EOF);
}

TEST_F(MjpegDemuxerTest, SizeLimitBoundsTheScan) {
  // The limit falls halfway into the second picture. The index has to reach exactly that byte, so
  // its last entry ends in the middle of a picture instead of being left out.
  const int64_t limit = int64_t(soi_[1] + (soi_[2] - soi_[1]) / 2);
  MjpegDemuxer demuxer(Fixtures().mjpeg, limit);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  ASSERT_FALSE(demuxer.frames().empty());
  for (const auto& f : demuxer.frames()) EXPECT_LE(f.offset + f.size, limit);
  EXPECT_EQ(demuxer.frames().back().offset + demuxer.frames().back().size, limit);
}

TEST_F(MjpegDemuxerTest, SeeksToTheFrameOfATime) {
  MjpegDemuxer demuxer(Fixtures().mjpeg, 0);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  const AVRational tb = demuxer.video_stream()->time_base;
  // At 30 fps, 1500 ms is 1.5 * 30 = frame 45. Times outside the two-second file are clamped: -200
  // ms gives frame 0 and 100000 ms gives frame 59. All cases share one demuxer, so seeking back
  // after the last frame is covered too.
  struct Case {
    int64_t ms;
    int frame;
  } cases[] = {{1500, 45}, {-200, 0}, {100000, 59}, {0, 0},
               // 45.6 and 45.3 frame periods: the nearest frame, not the one before
               {1520, 46}, {1510, 45}};
  for (const auto& c : cases) {
    ASSERT_EQ(demuxer.Seek(0, av_rescale_q(c.ms, AVRational{1, 1000}, tb), 0), 0);
    std::shared_ptr<KOVPacket> pkt;
    ASSERT_EQ(demuxer.NextPacket(pkt), 0);
    EXPECT_EQ(pkt->pos, int64_t(soi_[size_t(c.frame)])) << c.ms;
    EXPECT_EQ(pkt->pts, av_rescale_q(c.frame, AVRational{1, 30}, tb)) << c.ms;
  }
}

TEST_F(MjpegDemuxerTest, TimesAreAt30FpsWhateverRateTheCallerAsks) {
  for (const char* rate : {"", "25", "60"}) {
    SCOPED_TRACE(std::string("framerate ") + rate);
    std::map<std::string, std::string> options;
    // The empty string stands for a caller who passes no rate at all.
    if (*rate) options["framerate"] = rate;
    MjpegDemuxer demuxer(Fixtures().mjpeg, 0);
    ASSERT_EQ(demuxer.Open(&options, nullptr), 0);
    const AVStream* st = demuxer.video_stream();
    EXPECT_EQ(av_cmp_q(st->avg_frame_rate, AVRational{30, 1}), 0);
    EXPECT_EQ(av_cmp_q(st->r_frame_rate, AVRational{30, 1}), 0);
    std::shared_ptr<KOVPacket> pkt;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(demuxer.NextPacket(pkt), 0);
    // Three packets were read, so this is frame 2, at about 66.7 ms; if the requested 25 fps were
    // used, it would be at 80 ms.
    EXPECT_EQ(pkt->pts, av_rescale_q(2, AVRational{1, 30}, st->time_base));
    EXPECT_EQ(pkt->duration, av_rescale_q(1, AVRational{1, 30}, st->time_base));
  }
}

TEST_F(MjpegDemuxerTest, FastParseDefersTheScan) {
  MjpegDemuxer demuxer(Fixtures().mjpeg, 0);
  demuxer.set_fast_parse(true);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  EXPECT_TRUE(demuxer.frames().empty());
  std::shared_ptr<KOVPacket> pkt;
  // The first read triggers the whole scan, not just a search for one picture, hence the full
  // index afterwards.
  ASSERT_EQ(demuxer.NextPacket(pkt), 0);
  EXPECT_EQ(demuxer.frames().size(), 60u);
}

TEST_F(MjpegDemuxerTest, InputShortenedAfterTheScanFailsForGood) {
  fftest::TempDir dir;
  const std::string path = dir.Path("shrinking.mjpeg");
  ASSERT_TRUE(fftest::WriteAll(path, data_));
  MjpegDemuxer demuxer(path, 0);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  // The index from Open still describes the old file. Pictures 0 to 49 remain whole, and picture
  // 50 has 10 bytes left.
  std::filesystem::resize_file(path, soi_[50] + 10);
  test::LogCapture capture;
  std::shared_ptr<KOVPacket> pkt;
  for (int i = 0; i < 50; ++i) ASSERT_EQ(demuxer.NextPacket(pkt), 0) << i;
  EXPECT_EQ(demuxer.NextPacket(pkt), AVERROR_INVALIDDATA);
  EXPECT_EQ(demuxer.NextPacket(pkt), AVERROR_INVALIDDATA);
  // The failure sticks: even a seek to the first picture, whose bytes are still there, returns the
  // same error.
  EXPECT_EQ(demuxer.Seek(0, 0, 0), AVERROR_INVALIDDATA);
  EXPECT_NE(capture.Stop().find("expect size: " + std::to_string(soi_[51] - soi_[50]) + ", got: 10"),
            std::string::npos);
}

TEST_F(MjpegDemuxerTest, InterruptDuringTheScanEndsOpen) {
  // The first request (FFmpeg's open) is served; the scan's own request stalls.
  test::LocalHttpServer server(data_, 2);
  MjpegDemuxer demuxer(server.Url("/bare.mjpeg"), 0);
  int result = 0;
  // Open blocks while the server stalls, so it needs its own thread. Waiting for the stall puts
  // the interrupt inside the scan, and result is read after the join, when the thread no longer
  // writes it.
  std::thread opener([&] { result = demuxer.Open(nullptr, nullptr); });
  server.WaitForStall();
  demuxer.Interrupt();
  opener.join();
  EXPECT_EQ(result, AVERROR_EXIT);
  std::shared_ptr<KOVPacket> pkt;
  // The interrupt outlasts Open, so a later read reports it as well.
  EXPECT_EQ(demuxer.NextPacket(pkt), AVERROR_EXIT);
}

TEST(DemuxerFacadeTest, SwitchesToTheMjpegDemuxerOnlyForMjpegWhenAllowed) {
  struct Case {
    std::string path;
    bool enable;
    bool mjpeg;
  } cases[] = {{Fixtures().mjpeg, true, true},  {Fixtures().mjpeg, false, false},
               {Fixtures().jpeg, true, true},   {Fixtures().jpeg, false, false},
               {Fixtures().png, true, false},   {Fixtures().h264_mp4, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.enable ? " enabled" : " disabled"));
    Demuxer demuxer(c.path, 0);
    demuxer.set_enable_mjpeg_demuxer(c.enable);
    ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
    EXPECT_EQ(dynamic_cast<MjpegDemuxer*>(demuxer.demuxer().get()) != nullptr, c.mjpeg);
    EXPECT_EQ(dynamic_cast<AVDemuxer*>(demuxer.demuxer().get()) != nullptr, !c.mjpeg);
    std::shared_ptr<KOVPacket> pkt;
    EXPECT_EQ(demuxer.NextPacket(pkt), 0);
  }
}

TEST(DemuxerFacadeTest, AnImageSequenceTheScanCannotOpenIsAnError) {
  fftest::TempDir dir;
  const std::vector<uint8_t> jpeg = fftest::ReadAll(Fixtures().jpeg);
  for (const char* name : {"img001.jpg", "img002.jpg", "img003.jpg"})
    ASSERT_TRUE(fftest::WriteAll(dir.Path(name), jpeg));
  // FFmpeg expands the %03d pattern to the three images when probing, but no file has the literal
  // name that the MJPEG scan then tries to read.
  Demuxer demuxer(dir.Path("img%03d.jpg"), 0);
  demuxer.set_enable_mjpeg_demuxer(true);
  test::LogCapture capture;
  const int result = demuxer.Open(nullptr, nullptr);
  const std::string log = capture.Stop();
  EXPECT_LT(result, 0);
  // An end-of-file code would look like a normal end of the stream to the caller.
  EXPECT_NE(result, AVERROR_EOF);
  EXPECT_NE(log.find("failed read mjpeg file: "), std::string::npos) << log;
  std::shared_ptr<KOVPacket> pkt;
  EXPECT_EQ(demuxer.NextPacket(pkt), result);
}

// A caller's source that calls `on_seek` when it is sought to `hook_at`.
class HookedSource : public test::MemorySource {
 public:
  using test::MemorySource::MemorySource;
  int64_t Seek(int64_t offset, int32_t whence) override {
    if (whence == SEEK_SET && offset == hook_at && on_seek) {
      // The hook is moved out and cleared before it is called, so it runs at most once, even if it
      // causes another seek to the same offset. The explicit nullptr is needed because a
      // moved-from std::function has an unspecified value.
      auto hook = std::move(on_seek);
      on_seek = nullptr;
      hook();
    }
    return test::MemorySource::Seek(offset, whence);
  }
  // No absolute seek to a valid offset matches -1, so the hook stays idle until a test sets this.
  int64_t hook_at = -1;
  std::function<void()> on_seek;
};

// Bytes before the stream, so that a rewind to 0 instead of the caller's position shows.
std::vector<uint8_t> PrefixedMjpeg(size_t prefix) {
  std::vector<uint8_t> data(prefix, 'x');
  const std::vector<uint8_t> mjpeg = fftest::ReadAll(Fixtures().mjpeg);
  data.insert(data.end(), mjpeg.begin(), mjpeg.end());
  return data;
}

TEST(DemuxerFacadeTest, RewindsTheCallersSourceToWhereItWas) {
  auto source = std::make_shared<test::MemorySource>(PrefixedMjpeg(100));
  ASSERT_EQ(source->Seek(100, SEEK_SET), 100);
  // Forgets the test's own seek, so that the 100 looked for below must come from the demuxer.
  source->seek_targets_.clear();
  Demuxer demuxer(Fixtures().mjpeg, 0);
  demuxer.set_enable_mjpeg_demuxer(true);
  // Fast parsing keeps the scan, with its own seeks, out of Open.
  demuxer.set_fast_parse(true);
  ASSERT_EQ(demuxer.Open(nullptr, source), 0);
  ASSERT_NE(dynamic_cast<MjpegDemuxer*>(demuxer.demuxer().get()), nullptr);
  EXPECT_NE(std::find(source->seek_targets_.begin(), source->seek_targets_.end(), 100),
            source->seek_targets_.end());
  EXPECT_EQ(std::find(source->seek_targets_.begin(), source->seek_targets_.end(), 0),
            source->seek_targets_.end());
}

TEST(DemuxerFacadeTest, AnInterruptDuringTheProbeReachesTheMjpegDemuxer) {
  auto source = std::make_shared<HookedSource>(PrefixedMjpeg(100));
  ASSERT_EQ(source->Seek(100, SEEK_SET), 100);
  Demuxer demuxer(Fixtures().mjpeg, 0);
  demuxer.set_enable_mjpeg_demuxer(true);
  // The facade's rewind comes after the probe and before the switch.
  source->hook_at = 100;
  // Armed after the test's own seek to 100, which would otherwise use up the hook. Interrupting
  // from within a seek hits the same moment on each run, with no second thread.
  source->on_seek = [&] { demuxer.Interrupt(); };
  test::LogCapture capture;
  EXPECT_EQ(demuxer.Open(nullptr, source), AVERROR_EXIT);
  const std::string log = capture.Stop();
  EXPECT_EQ(source->on_seek, nullptr);  // the hook ran
  EXPECT_NE(log.find("cancel open, interrupted"), std::string::npos) << log;
  std::shared_ptr<KOVPacket> pkt;
  EXPECT_EQ(demuxer.NextPacket(pkt), AVERROR_EXIT);
}

TEST(DemuxerFacadeTest, SettingsAndTheCallersSourceCarryOverTheSwitch) {
  const std::vector<uint8_t> data = fftest::ReadAll(Fixtures().mjpeg);
  {
    auto fixed = std::make_shared<test::MemorySource>(data);
    // The probe consumes bytes, so switching demuxers needs a rewind; a source that cannot seek
    // makes Open fail with EIO.
    fixed->seekable_ = false;
    Demuxer demuxer(Fixtures().mjpeg, 0);
    demuxer.set_enable_mjpeg_demuxer(true);
    EXPECT_EQ(demuxer.Open(nullptr, fixed), AVERROR(EIO));
  }
  {
    auto fixed = std::make_shared<test::MemorySource>(fftest::ReadAll(Fixtures().raw_h264));
    fixed->seekable_ = false;
    Demuxer demuxer(Fixtures().raw_h264, 0);
    demuxer.set_enable_mjpeg_demuxer(true);
    // H.264 causes no switch and so no rewind, and the same kind of source opens normally even
    // with the MJPEG demuxer enabled.
    EXPECT_EQ(demuxer.Open(nullptr, fixed), 0);
  }
  auto source = std::make_shared<test::MemorySource>(data);
  ASSERT_EQ(source->Seek(0, SEEK_SET), 0);
  source->seek_targets_.clear();
  Demuxer demuxer(Fixtures().mjpeg, 0);
  demuxer.set_enable_mjpeg_demuxer(true);
  demuxer.set_fast_parse(true);
  ASSERT_EQ(demuxer.Open(nullptr, source), 0);
  auto* mjpeg = dynamic_cast<MjpegDemuxer*>(demuxer.demuxer().get());
  ASSERT_NE(mjpeg, nullptr);
  // The recorded seeks show that the caller's source was rewound for the new demuxer.
  ASSERT_FALSE(source->seek_targets_.empty());
  EXPECT_TRUE(mjpeg->frames().empty());  // fast parsing reached it: no scan yet
  std::shared_ptr<KOVPacket> pkt;
  ASSERT_EQ(demuxer.NextPacket(pkt), 0);
  EXPECT_EQ(mjpeg->frames().size(), 60u);
  // The data begins with a picture, so the first packet must match it from byte 0.
  EXPECT_EQ(memcmp(pkt->data, data.data(), size_t(pkt->size)), 0);
}

}  // namespace
}  // namespace zor
