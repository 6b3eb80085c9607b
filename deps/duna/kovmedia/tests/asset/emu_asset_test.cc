// Playlists of real files read as one clip through the media asset.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "asset/emu_asset.h"
#include "asset/emu_json.h"
#include "asset/media_asset.h"
#include "asset_fixtures.h"
#include "fixture.h"
#include "test_sources.h"

namespace zor {
namespace {

// Frame i is due at i * 33.33 ms, so frame 30 falls on 1000 ms.
constexpr double kFrameMs = 1000.0 / 30.0;

// Tells how often a line was logged; the tests count opened files with it.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// end is the error that stopped the reading, the normal end of file included. It is null when the
// guard in ReadAll ran out first.
struct Read {
  std::vector<std::shared_ptr<MediaSample>> samples;
  std::shared_ptr<Error> end;
};

Read ReadAll(MediaAsset& asset) {
  Read r;
  std::shared_ptr<MediaSample> sample;
  // The bound lets a test fail, instead of hang, when an asset never reports its end.
  for (int guard = 0; guard < 10000; ++guard) {
    // NextSample returns null on success, so a non-null result ends the loop.
    if ((r.end = asset.NextSample(sample))) break;
    r.samples.push_back(sample);
  }
  return r;
}

// Gives each test a temporary folder with the same 2 s recording under two names. The names must
// differ for two files to be opened, since a repeated name is opened once. The playlists declare
// less than 2 s per segment, so the tests also see where a segment is cut.
class EmuAssetTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto bytes = fftest::ReadAll(test::Fixtures().plain);
    ASSERT_TRUE(fftest::WriteAll(dir_.Path("a.mp4"), bytes));
    ASSERT_TRUE(fftest::WriteAll(dir_.Path("b.mp4"), bytes));
  }
  // The name matters where a test writes several playlists into the one folder.
  std::string Playlist(const std::vector<std::pair<std::string, double>>& segments, const std::string& name = "p.json") {
    return test::WritePlaylist(dir_.Path(name), segments);
  }
  fftest::TempDir dir_;
};

TEST_F(EmuAssetTest, SegmentsReadAsOneClip) {
  // 1000 and 1500 ms are declared of files that last 2 s, so both segments end before their files
  // do and the clip lasts 2500 ms.
  MediaAsset asset(Playlist({{dir_.Path("a.mp4"), 1000}, {dir_.Path("b.mp4"), 1500}}), 0);
  test::LogCapture log;
  // Load returns an error or null, so a false value means success.
  ASSERT_FALSE(asset.Load());
  EXPECT_DOUBLE_EQ(asset.GetDurationMs(), 2500);
  const auto video = asset.FirstTrackWithMediaType(AVMEDIA_TYPE_VIDEO);
  ASSERT_TRUE(video);
  EXPECT_EQ(video->duration, MsToTimestamp(2500, video->timeBase));
  EXPECT_TRUE(video->keyframePts.empty());
  EXPECT_EQ(video->nbFrames, 0);
  EXPECT_GT(asset.GetBitrate(), 0);
  const Read r = ReadAll(asset);
  const std::string text = log.Stop();

  ASSERT_TRUE(r.end);
  EXPECT_EQ(r.end->code, AVERROR_EOF);
  EXPECT_NE(r.end->description.find("(EmuNextPacket2)"), std::string::npos);
  EXPECT_EQ(Count(text, "open file: "), 2u);
  EXPECT_NE(text.find(" equal to segment durationMs"), std::string::npos);

  std::vector<std::shared_ptr<MediaSample>> frames;
  for (const auto& s : r.samples) {
    const auto& m = *s->meta;
    const AVRational tb = asset.Tracks()[size_t(s->packet->stream_index)]->timeBase;
    // d is the segment's declared duration and start its place on the clip. A packet 200 ms into
    // segment 1 must therefore carry the clip time 1200.
    const double d = m.srcIdxTimed.segmentIndex == 0 ? 1000 : 1500;
    const double start = m.srcIdxTimed.segmentIndex == 0 ? 0 : 1000;
    EXPECT_NEAR(TimestampToMs(s->packet->pts, tb), m.srcIdxTimed.clipTimeMs, 1e-3);
    EXPECT_NEAR(m.srcIdxTimed.clipTimeMs, start + m.srcIdxTimed.timeMs, 0.01);
    if (s->packet->stream_index == video->streamIndex) {
      frames.push_back(s);
      // A video frame exactly at the declared end is allowed, with a little slack for rounding.
      EXPECT_LE(m.srcIdxTimed.timeMs, d + 1e-5);
    } else {
      EXPECT_LT(m.srcIdxTimed.timeMs, d);  // audio at or past the declared end is cut
    }
  }
  // Every frame of the clip once, gapless across the seam; the frame at the clip's end delivered.
  ASSERT_EQ(frames.size(), 76u);
  // Segment 0 gives its frames 0 to 29, as the one at 1000 ms gives way to segment 1's first.
  // Segment 1 gives 0 to 45, frame 45 being at 1500 ms. That makes 30 + 46 = 76, with index 30 the
  // first frame of segment 1.
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_NEAR(frames[i]->meta->srcIdxTimed.clipTimeMs, double(i) * kFrameMs, 0.05) << i;
    EXPECT_EQ(frames[i]->meta->srcIdxTimed.segmentIndex, i < 30 ? 0 : 1) << i;
  }
  EXPECT_EQ(frames[30]->packet->dts, 0);  // dts keeps the segment's value

  // The next packet is the next delivered frame, across the seam too; the last has none.
  for (size_t i = 0; i + 1 < frames.size(); ++i)
    EXPECT_EQ(any_cast<int64_t>(frames[i]->meta->extras.at(kMetaKeyNextVideoPacketTs)), frames[i + 1]->packet->pts)
        << i;
  EXPECT_EQ(frames.back()->meta->extras.count(kMetaKeyNextVideoPacketTs), 0u);

  // Coming key frames on the clip's timeline: the seam, then segment 1's key frame; none in its last GOP.
  const int64_t seam = MsToTimestamp(1000, video->timeBase);
  // The recording has a key frame every 30 frames, so segment 1's second one is 1000 ms into it,
  // at 2000 on the clip. Index 60 is that frame itself. The next would be at 2000 ms of the
  // segment, past its end of 1500, so from index 60 on none is announced.
  const int64_t secondKey = MsToTimestamp(2000, video->timeBase);
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto& extras = frames[i]->meta->extras;
    if (i < 30) {
      EXPECT_EQ(any_cast<std::vector<int64_t>>(extras.at(kMetaKeyNextVideoKeyframes)), std::vector<int64_t>{seam});
    } else if (i < 60) {
      EXPECT_EQ(any_cast<std::vector<int64_t>>(extras.at(kMetaKeyNextVideoKeyframes)),
                std::vector<int64_t>{secondKey});
    } else {
      EXPECT_EQ(extras.count(kMetaKeyNextVideoKeyframes), 0u) << i;
    }
  }
}

TEST_F(EmuAssetTest, SeeksFrameTimesAndUnusableSegments) {
  MediaAsset asset(Playlist({{dir_.Path("a.mp4"), 1000}, {dir_.Path("b.mp4"), 1500}}), 0);
  test::LogCapture log;
  ASSERT_FALSE(asset.Load());
  const auto video = asset.FirstTrackWithMediaType(AVMEDIA_TYPE_VIDEO);
  const AVRational tb = video->timeBase;
  std::shared_ptr<MediaSample> sample;

  // Times outside the clip are no error: -50 lands in segment 0 and 9000 in segment 1.
  const struct {
    double clipMs;
    int segment;
  } seeks[] = {{1200, 1}, {500, 0}, {2400, 1}, {-50, 0}, {9000, 1}};
  for (const auto& s : seeks) {
    ASSERT_FALSE(asset.Seek(video->streamIndex, MsToTimestamp(s.clipMs, tb), AVSEEK_FLAG_BACKWARD)) << s.clipMs;
    ASSERT_FALSE(asset.NextSample(sample)) << s.clipMs;
    EXPECT_EQ(sample->meta->srcIdxTimed.segmentIndex, s.segment) << s.clipMs;
  }

  auto list = asset.GetFullVideoPtsList();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 31u + 46u);  // entries up to each declared end, in clip time
  // Segment 0 lists frames 0 to 30, its end included, whereas reading stops at 29. So 1000 ms
  // appears twice, at index 30 and again at index 31 as segment 1's first frame.
  EXPECT_EQ((*list)[31].segmentIndex, 1);
  EXPECT_NEAR((*list)[31].clipTimeMs, 1000.0, 1e-6);
  EXPECT_NEAR(list->back().clipTimeMs, 2500.0, 1e-3);
  EXPECT_NEAR(list->back().segmentTimeMs, 1500.0, 1e-3);
  // Compares pointers: the second call returns the list already made.
  EXPECT_EQ(asset.GetFullVideoPtsList(), list);
  EXPECT_FALSE(asset.ReadAllMetaData().empty());
  log.Stop();

  // An unusable first segment is skipped; seeking into it fails.
  const std::string skip = dir_.Path("skip.json");
  // Written by hand because WritePlaylist has no way to set isValid.
  const std::string body = R"({"EmuVersion":1,"playlist":[{"url":"a.mp4","totalSrcDurationMs":1000,"isValid":false},
      {"url":")" + dir_.Path("b.mp4") + R"(","totalSrcDurationMs":1500}]})";
  ASSERT_TRUE(fftest::WriteAll(skip, std::vector<uint8_t>(body.begin(), body.end())));
  MediaAsset skipping(skip, 0);
  test::LogCapture log2;
  ASSERT_FALSE(skipping.Load());
  // The skipped segment keeps its 1000 ms in the duration, and so the first sample read below
  // starts at 1000 or later.
  EXPECT_DOUBLE_EQ(skipping.GetDurationMs(), 2500);
  ASSERT_FALSE(skipping.NextSample(sample));
  EXPECT_EQ(sample->meta->srcIdxTimed.segmentIndex, 1);
  EXPECT_GE(sample->meta->srcIdxTimed.clipTimeMs, 1000.0);
  // The track index and time base come from the other asset, which works because both read copies
  // of the same recording.
  auto error = skipping.Seek(video->streamIndex, MsToTimestamp(500, tb), 0);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kErrorInvalidSegment);
  EXPECT_EQ(error->description, "invalid segment");
  error = skipping.NextSample(sample);  // stays on the unusable segment
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kErrorInvalidSegment);
  // Just segment 1 is listed: frames 0 to 45.
  EXPECT_EQ(skipping.GetFullVideoPtsList()->size(), 46u);
}

TEST_F(EmuAssetTest, SegmentsOfOtherTimeBasesReadOnTheClipsTimeline) {
  // Segment 1's video counts in 1/90000, the clip's (segment 0's) in 1/15360.
  for (int scale : {15360, 90000}) {
    // 30 frames with a key frame every 15, so two groups per file. The file is named after its
    // time scale, and without B-frames pts and dts run in the same order.
    ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-t", "1", "-pix_fmt",
                                       "yuv420p", "-c:v", "libx264", "-bf", "0", "-g", "15", "-video_track_timescale",
                                       std::to_string(scale), dir_.Path(std::to_string(scale) + ".mp4")}));
  }
  MediaAsset asset(Playlist({{dir_.Path("15360.mp4"), 1000}, {dir_.Path("90000.mp4"), 1000}}), 0);
  test::LogCapture log;
  ASSERT_FALSE(asset.Load());
  const AVRational tb = asset.Tracks()[0]->timeBase;
  // The later checks are in ticks of this time base, so it has to be segment 0's, not segment 1's.
  ASSERT_EQ(tb.den, 15360);
  const Read r = ReadAll(asset);
  log.Stop();
  // The files have no audio and are exactly as long as declared, so all 30 frames of both are
  // read.
  ASSERT_EQ(r.samples.size(), 60u);
  for (size_t i = 0; i < r.samples.size(); ++i) {
    const auto& s = *r.samples[i];
    EXPECT_NEAR(TimestampToMs(s.packet->pts, tb), double(i) * kFrameMs, 0.1) << i;
    // dts is converted to the clip's time base but keeps the segment's own time. Frame 45 has its
    // pts at 1500 ms and its dts at 500 ms.
    EXPECT_NEAR(TimestampToMs(s.packet->dts, tb), double(i % 30) * kFrameMs, 0.1) << i;
    EXPECT_NEAR(s.meta->srcIdxTimed.clipTimeMs, double(i) * kFrameMs, 0.1) << i;
    EXPECT_NEAR(s.meta->srcIdxTimed.timeMs, double(i % 30) * kFrameMs, 0.1) << i;
    if (i + 1 < r.samples.size())
      EXPECT_EQ(any_cast<int64_t>(s.meta->extras.at(kMetaKeyNextVideoPacketTs)), r.samples[i + 1]->packet->pts) << i;
    // Key frames every 15 frames, in the clip's time base; none ahead in the last GOP.
    if (i >= 45) {
      EXPECT_EQ(s.meta->extras.count(kMetaKeyNextVideoKeyframes), 0u) << i;
      continue;
    }
    const auto keys = any_cast<std::vector<int64_t>>(s.meta->extras.at(kMetaKeyNextVideoKeyframes));
    // The next multiple of 15 after i: for i = 20 that is frame 30, at 1000 ms, the first of
    // segment 1.
    EXPECT_NEAR(TimestampToMs(keys[0], tb), double((i / 15 + 1) * 15) * kFrameMs, 0.1) << i;
  }
  // A seek into segment 1 lands on the frame asked for.
  std::shared_ptr<MediaSample> sample;
  test::LogCapture log2;
  // 1500 ms is 500 ms into segment 1, which is its frame 15 and a key frame. A backward seek can
  // therefore land exactly there.
  ASSERT_FALSE(asset.Seek(0, MsToTimestamp(1500, tb), AVSEEK_FLAG_BACKWARD));
  auto error = asset.NextSample(sample);
  log2.Stop();
  ASSERT_FALSE(error);
  EXPECT_EQ(sample->meta->srcIdxTimed.segmentIndex, 1);
  EXPECT_NEAR(sample->meta->srcIdxTimed.clipTimeMs, 1500, 1.0);
}

TEST_F(EmuAssetTest, SegmentStreamsOfAnotherKindAreNotTheClipsTracks) {
  // The clip's tracks are segment 0's: H.264 video at 0, AAC at 1. A later segment whose stream
  // at an index is of another kind (AAC at 0) or codec (HEVC at 0) is not delivered as that track.
  const struct {
    const char* label;
    std::string second;
    bool audioOfSecond;  // its AAC packets delivered as the clip's audio
  } cases[] = {
      {"audio at the video's index", test::Fixtures().audio, false},
      {"another video codec", test::Fixtures().hevc, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The label also names the playlist file, so the cases do not overwrite each other's.
    MediaAsset asset(Playlist({{dir_.Path("a.mp4"), 1000}, {c.second, 500}}, std::string(c.label) + ".json"), 0);
    test::LogCapture log;
    ASSERT_FALSE(asset.Load());
    ASSERT_EQ(asset.Tracks()[0]->codecId, AV_CODEC_ID_H264);
    ASSERT_EQ(asset.Tracks()[1]->codecId, AV_CODEC_ID_AAC);
    const Read r = ReadAll(asset);
    log.Stop();
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->code, AVERROR_EOF);
    // Indexed by segment: [0] counts the packets of a.mp4, [1] those of the second file.
    size_t video[2] = {0, 0}, audio[2] = {0, 0};
    for (const auto& s : r.samples)
      ++(s->packet->stream_index == 0 ? video : audio)[s->meta->srcIdxTimed.segmentIndex];
    // As in the plain two-segment clip, the frame at 1000 ms is not delivered from segment 0.
    EXPECT_EQ(video[0], 30u);
    EXPECT_EQ(video[1], 0u);
    // An AAC packet holds 1024 samples, 21.3 ms at 48 kHz, so 1000 ms has about 47 of them and the
    // 500 ms of segment 1 about 23. The bounds leave room for the cuts.
    EXPECT_GT(audio[0], 40u);
    // Streams are matched by index. The HEVC file has its AAC at 1 like the clip, so its audio
    // goes on. The audio file has its AAC at 0, where the clip has video, so even that is dropped.
    if (c.audioOfSecond)
      EXPECT_GT(audio[1], 20u);
    else
      EXPECT_EQ(audio[1], 0u);
  }
}

TEST_F(EmuAssetTest, RepeatedFileNameOpensOnce) {
  // The second segment starts over at the beginning of the file already open, so the frame count
  // is the same 30 + 46 as with two files.
  MediaAsset asset(Playlist({{dir_.Path("a.mp4"), 1000}, {dir_.Path("a.mp4"), 1500}}), 0);
  test::LogCapture log;
  ASSERT_FALSE(asset.Load());
  const Read r = ReadAll(asset);
  const std::string text = log.Stop();
  EXPECT_EQ(Count(text, "open file: "), 1u);
  size_t frames = 0;
  for (const auto& s : r.samples) frames += s->packet->stream_index == asset.Tracks()[0]->streamIndex ? 1 : 0;
  EXPECT_EQ(frames, 76u);
}

TEST_F(EmuAssetTest, UnusablePlaylistsAndBadSegments) {
  // A file that exists but holds no recording, for the case where opening it gets as far as its
  // content.
  fftest::WriteAll(dir_.Path("junk.mp4"), std::vector<uint8_t>(3000, 0x47));
  // Each cause keeps its own code: no usable segment in the playlist, a file that is not there,
  // and content that FFmpeg cannot read.
  const struct {
    std::string name;
    std::vector<std::pair<std::string, double>> segments;
    int code;
  } cases[] = {
      {"no-urls.json", {{"", 1000}, {"", 500}}, kErrorInvalidSegment},
      {"missing.json", {{dir_.Path("nothing.mp4"), 1000}}, AVERROR(ENOENT)},
      {"junk.json", {{dir_.Path("junk.mp4"), 1000}}, AVERROR_INVALIDDATA},
  };
  for (const auto& c : cases) {
    MediaAsset asset(Playlist(c.segments, c.name), 0);
    test::LogCapture log;
    auto error = asset.Load();
    log.Stop();
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->code, c.code) << c.name << ": " << error->description;
    EXPECT_TRUE(asset.Tracks().empty()) << c.name;
  }
  test::LogCapture log;
  // The playlist is given in the location itself, behind the protocol's prefix, and lacks its
  // closing brace.
  MediaAsset broken(std::string(kEmuJsonProtocol) + "{\"EmuVersion\":1", 0);
  auto error = broken.Load();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kErrorInvalidJson);
  // A playlist that did not load is not read.
  std::shared_ptr<MediaSample> sample;
  // Reading and seeking return an error and the list of times is null.
  EXPECT_TRUE(broken.NextSample(sample));
  EXPECT_TRUE(broken.Seek(0, 0, 0));
  EXPECT_FALSE(broken.GetFullVideoPtsList());
  log.Stop();
}

TEST_F(EmuAssetTest, PlaylistsWithoutReadableTimesAreRefused) {
  // Handed over directly or read from a file, a playlist without segments or
  // with a duration no clip time can hold loads nothing.
  const std::string a = dir_.Path("a.mp4");
  const struct {
    const char* name;
    std::vector<std::pair<std::string, double>> segments;
  } cases[] = {
      {"no segments", {}},
      {"huge", {{a, 1e308}}},
      {"absurd", {{a, 1e20}}},
      {"sum overflows", {{a, 1e308}, {a, 1e308}}},
      {"infinite", {{a, HUGE_VAL}}},
  };
  for (const auto& c : cases) {
    std::vector<EmSegment> segments;
    // All segments are flagged valid and have a url, so a refusal comes from the durations or from
    // having no segments.
    for (const auto& s : c.segments) segments.emplace_back(s.first, s.second, true);
    test::LogCapture log;
    // No file of this name is written; the playlist handed to Load is what counts.
    EmuAsset direct(dir_.Path("direct.json"), 0);
    auto error = direct.Load(std::make_shared<EmPlaylist>(segments));
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->code, kErrorInvalidJson) << c.name;
    EXPECT_TRUE(direct.Tracks().empty()) << c.name;
    EXPECT_TRUE(EmuAsset(dir_.Path("null.json"), 0).Load(nullptr)) << c.name;
    // JSON cannot express infinity, so that case is only handed over directly, as is the one
    // without segments. The test for empty must come first, since it guards the access to segment
    // 0.
    if (c.segments.empty() || std::isinf(c.segments[0].second)) continue;
    MediaAsset file(Playlist(c.segments, "times.json"), 0);
    error = file.Load();
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->code, kErrorInvalidJson) << c.name;
    EXPECT_TRUE(file.Tracks().empty()) << c.name;
  }
}

TEST_F(EmuAssetTest, InterruptDuringAStalledSegmentReturnsPromptly) {
  // Segment 1 comes from a local server that stops sending, so that reading blocks in the middle
  // of the clip.
  test::LocalHttpServer server(fftest::ReadAll(test::Fixtures().plain), 1);
  MediaAsset asset(Playlist({{dir_.Path("a.mp4"), 1000}, {server.Url("/b.mp4"), 1500}}), 0);
  test::LogCapture log;
  ASSERT_FALSE(asset.Load());
  // Runs on a thread of its own because it blocks in segment 1 until the interrupt below.
  auto reading = std::async(std::launch::async, [&] { return ReadAll(asset); });
  server.WaitForStall();
  // Gives the reader time to be waiting for data when the interrupt comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  asset.Interrupt();
  // Bounds the wait before get, which would block; the next check asks for less than five seconds.
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const Read r = reading.get();
  ASSERT_TRUE(r.end);
  // The interrupted read must not look like the normal end of the clip.
  EXPECT_NE(r.end->code, AVERROR_EOF);
  EXPECT_GE(r.samples.size(), 30u);  // segment 0 was read

  // The interrupt is lasting: a failed Load does not clear it, so the second one fails the same
  // way.
  for (int i = 0; i < 2; ++i) {
    auto error = asset.Load();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "load interrupted");
  }
  log.Stop();
}

}  // namespace
}  // namespace zor
