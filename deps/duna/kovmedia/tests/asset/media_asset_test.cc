// A media file read as an asset: track fields, key frames and look-ahead values against ffprobe.
#include "asset/media_asset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "asset_fixtures.h"
#include "fixture.h"
#include "test_sources.h"

namespace zor {
namespace {

// Splits text such as "30/1" at its slash into {30, 1}. The slash has to be there, and std::stoi
// throws if either part does not start with a number.
AVRational Rational(const std::string& text) {
  const size_t slash = text.find('/');
  return {std::stoi(text.substr(0, slash)), std::stoi(text.substr(slash + 1))};
}

// Compares by cross products, so fractions need not be reduced: 60/2 equals 30/1 because 60 * 1 ==
// 30 * 2. Nothing is divided, so a rate of 0/0 can be passed too. The casts to 64 bits keep the
// products from overflowing an int.
void ExpectRational(AVRational got, const std::string& want, const std::string& what) {
  const AVRational w = Rational(want);
  EXPECT_EQ(int64_t(got.num) * w.den, int64_t(w.num) * got.den) << what << ": " << got.num << "/" << got.den << " vs " << want;
}

// A failed load is recorded as a test failure, but the asset is still returned and the caller goes
// on, so a test that needs a track should assert that it exists first.
std::shared_ptr<MediaAsset> Loaded(const std::string& path) {
  auto asset = std::make_shared<MediaAsset>(path, 0);
  auto error = asset->Load();
  EXPECT_FALSE(error) << path << ": " << (error ? error->description : "");
  return asset;
}

TEST(MediaAssetTest, TracksAgreeWithFfprobe) {
  for (const std::string& path : {test::Fixtures().h264, test::Fixtures().hevc}) {
    auto asset = Loaded(path);
    const auto probe = test::Probe({"-show_streams"}, path);
    const auto& streams = probe["streams"];
    // Has to stop the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(asset->Tracks().size(), streams.size()) << path;
    for (size_t i = 0; i < streams.size(); ++i) {
      const auto& s = streams[i];
      const MediaAssetTrack& t = *asset->Tracks()[i];
      const std::string what = path + " #" + std::to_string(i);
      // Tracks stand in stream order, which lets the sample tests index Tracks() by a packet's
      // stream_index.
      EXPECT_EQ(t.streamIndex, int(i));
      ExpectRational(t.timeBase, s["time_base"], what + " time base");
      ExpectRational(t.avgFrameRate, s["avg_frame_rate"], what + " avg rate");
      ExpectRational(t.rFrameRate, s["r_frame_rate"], what + " r rate");
      EXPECT_EQ(t.duration, s["duration_ts"].get<int64_t>()) << what;
      // The probe gives frame counts, bit rates and sample rates as strings but duration_ts and
      // start_pts as numbers, hence the two ways of reading them.
      EXPECT_EQ(t.nbFrames, std::stoll(s["nb_frames"].get<std::string>())) << what;
      EXPECT_EQ(t.bitRate, std::stoll(s["bit_rate"].get<std::string>())) << what;
      EXPECT_EQ(t.startTime, s["start_pts"].get<int64_t>()) << what;
      EXPECT_EQ(t.metadata.at("handler_name"), s["tags"]["handler_name"].get<std::string>()) << what;
      EXPECT_FALSE(t.extradata.empty()) << what;
      ASSERT_TRUE(t.codecpar);
      // The track holds its extradata twice, in its own buffer and in codecpar, and the two must
      // agree in size.
      EXPECT_EQ(t.codecpar->extradata_size, int(t.extradata.size()));
      EXPECT_EQ(std::string(avcodec_get_name(AVCodecID(t.codecId))), s["codec_name"].get<std::string>()) << what;
      if (s["codec_type"] == "video") {
        EXPECT_EQ(t.mediaType, AVMEDIA_TYPE_VIDEO);
        EXPECT_EQ(t.width, s["width"].get<int>());
        EXPECT_EQ(t.height, s["height"].get<int>());
        EXPECT_EQ(t.level, s["level"].get<int>()) << what;
        EXPECT_EQ(std::string(av_get_pix_fmt_name(AVPixelFormat(t.format))), s["pix_fmt"].get<std::string>());
        // Colour fields are compared only when the probe lists them, as reading an absent key
        // would not give a string.
        if (s.contains("color_range"))
          EXPECT_EQ(std::string(av_color_range_name(AVColorRange(t.colorRange))), s["color_range"].get<std::string>());
        if (s.contains("color_space"))
          EXPECT_EQ(std::string(av_color_space_name(AVColorSpace(t.colorSpace))), s["color_space"].get<std::string>());
        EXPECT_DOUBLE_EQ(t.rotate, 0.0);
        EXPECT_EQ(t.refreshCycle, 0);
      } else {
        EXPECT_EQ(t.mediaType, AVMEDIA_TYPE_AUDIO);
        EXPECT_EQ(t.sampleRate, std::stoi(s["sample_rate"].get<std::string>()));
        EXPECT_EQ(t.channels, s["channels"].get<int>());
        EXPECT_EQ(t.channelLayout, uint64_t(AV_CH_LAYOUT_STEREO));
        EXPECT_FALSE(t.spatialAudio);
      }
    }
    // Within 40 ms either way, so 6460 to 6540 passes for the H.264 file.
    EXPECT_NEAR(asset->GetDurationMs(), path == test::Fixtures().h264 ? 6500.0 : 2000.0, 40.0);
    EXPECT_GT(asset->GetBitrate(), 0);
  }
}

// The key frame list must hold presentation times, not decode times. With B-frames the two differ
// by the composition offset, so a list built from decode times alone would not equal the pts of
// the probe's key packets.
TEST(MediaAssetTest, KeyframesIncludeCompositionOffsets) {
  for (const std::string& path : {test::Fixtures().h264, test::Fixtures().hevc}) {
    auto asset = Loaded(path);
    auto video = asset->FirstTrackWithMediaType(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video);
    std::vector<int64_t> keys;
    for (const auto& p : test::ProbeVideoPackets(path))
      if (p.key) keys.push_back(p.pts);
    EXPECT_EQ(video->keyframePts, keys) << path;
    if (path == test::Fixtures().h264) {
      EXPECT_EQ(keys.size(), 7u);
      // Seven key frames one second apart give an interval of 1000 ms; the HEVC file has only two,
      // too few for an interval, and reports -1.
      EXPECT_NEAR(video->keyframeIntervalMs, 1000.0, 1e-6);
    } else {
      EXPECT_EQ(keys.size(), 2u);
      EXPECT_DOUBLE_EQ(video->keyframeIntervalMs, -1.0);  // fewer than six
    }
    EXPECT_EQ(asset->TracksWithMediaType(AVMEDIA_TYPE_AUDIO).size(), 1u);
  }
  auto h264 = Loaded(test::Fixtures().h264);
  EXPECT_TRUE(h264->FirstTrackWithMediaType(AVMEDIA_TYPE_VIDEO)->ptsFromCtts);  // B-frames
}

// Rebuilds the expected look-ahead values from the probe and compares them with every video
// sample. The probe's packets are in decode order, the order in which NextSample delivers them, so
// they are matched by position. The sorted copy of their times gives the order in which pictures
// are shown.
TEST(MediaAssetTest, SamplesCarrySourceTimesAndLookAhead) {
  const std::string path = test::Fixtures().h264;
  const auto probed = test::ProbeVideoPackets(path);
  std::vector<int64_t> presentation;
  std::vector<int64_t> keys;
  for (const auto& p : probed) {
    presentation.push_back(p.pts);
    if (p.key) keys.push_back(p.pts);
  }
  // Decode order is not ascending with B-frames, and std::upper_bound below needs a sorted range.
  std::sort(presentation.begin(), presentation.end());

  auto asset = Loaded(path);
  const auto video = asset->FirstTrackWithMediaType(AVMEDIA_TYPE_VIDEO);
  size_t videoPackets = 0;
  std::shared_ptr<MediaSample> sample;
  std::shared_ptr<Error> error;
  // NextSample reports the end of the file as an error too, so the loop keeps the last error to
  // check afterwards that it was the end and not a read failure.
  while (!(error = asset->NextSample(sample))) {
    const auto& meta = *sample->meta;
    const int64_t pts = sample->packet->pts;
    const AVRational tb = asset->Tracks()[size_t(sample->packet->stream_index)]->timeBase;
    EXPECT_DOUBLE_EQ(meta.srcTimeMs, TimestampToMs(pts, tb));
    EXPECT_EQ(meta.srcIdxTimed.segmentIndex, 0);
    EXPECT_DOUBLE_EQ(meta.srcIdxTimed.clipTimeMs, meta.srcTimeMs);
    // Samples of other tracks carry source times but no look-ahead values.
    if (sample->packet->stream_index != video->streamIndex) {
      EXPECT_TRUE(meta.extras.empty());
      continue;
    }
    ASSERT_LT(videoPackets, probed.size());
    EXPECT_EQ(pts, probed[videoPackets].pts);
    EXPECT_EQ(sample->packet->dts, probed[videoPackets].dts);
    ++videoPackets;

    // The next picture is the smallest time strictly after this one, wherever its packet lies. If
    // packets arrive with times 0, 3, 1, 2, the sample at 0 must name 1, which is two packets
    // further on, and the sample at 3 names none.
    auto later = std::upper_bound(presentation.begin(), presentation.end(), pts);
    const int64_t next = any_cast<int64_t>(meta.extras.at(kMetaKeyNextVideoPacketTs));
    // The last picture shown still has the entry, holding AV_NOPTS_VALUE, unlike the key frame
    // entries, which are left out when nothing follows.
    EXPECT_EQ(next, later == presentation.end() ? AV_NOPTS_VALUE : *later) << "pts " << pts;

    // A key frame is not its own next: upper_bound skips an equal time, so at a key frame the
    // search finds the one after it.
    auto nextKey = std::upper_bound(keys.begin(), keys.end(), pts);
    if (nextKey == keys.end()) {
      // Last GOP: nothing follows.
      EXPECT_EQ(meta.extras.count(kMetaKeyNextVideoKeyframes), 0u) << pts;
      EXPECT_EQ(meta.extras.count(kMetaKeyCurrentVideoKeyframePts), 0u) << pts;
      continue;
    }
    // Up to three coming key frames within 5 s.
    std::vector<int64_t> coming;
    // With a key frame each second, a sample at 0 ms lists 1000, 2000 and 3000; the one at 4000 is
    // within 5 s but over the count of three.
    for (auto k = nextKey; k != keys.end() && coming.size() < 3 && TimestampToMs(*k - pts, tb) <= 5000; ++k)
      coming.push_back(*k);
    EXPECT_EQ(any_cast<std::vector<int64_t>>(meta.extras.at(kMetaKeyNextVideoKeyframes)), coming) << pts;
    // The current key frame is the last one at or before this time. Stepping back from nextKey is
    // valid only if it is not the first key, so the fixture must have no picture shown before its
    // first key frame.
    EXPECT_EQ(any_cast<int64_t>(meta.extras.at(kMetaKeyCurrentVideoKeyframePts)), *(nextKey - 1)) << pts;
  }
  EXPECT_EQ(error->code, AVERROR_EOF);
  // Makes sure that every video packet was seen, as a loop that ended early would have checked
  // less.
  EXPECT_EQ(videoPackets, probed.size());

  // A seek forgets the hints and reads on from the key frame.
  ASSERT_FALSE(asset->Seek(video->streamIndex, keys[1], AVSEEK_FLAG_BACKWARD));
  // The reader had already reached the end of the file, so this also shows that a seek makes
  // NextSample deliver again.
  ASSERT_FALSE(asset->NextSample(sample));
  EXPECT_GE(sample->packet->pts, 0);
}

// The picture shown next, for recordings of few key frames: one alone, or open GOPs whose
// leading pictures follow their key frame in decode order.
TEST(MediaAssetTest, NextPictureAcrossOpenGopsAndASingleKeyframe) {
  const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30", "-t", "4",
                                          "-pix_fmt", "yuv420p"};
  const struct {
    const char* name;
    std::vector<std::string> codec;
  } cases[] = {
      {"open-gop.mp4", {"-c:v", "libx264", "-bf", "3", "-x264-params", "keyint=30:open-gop=1:scenecut=0"}},
      {"one-key.mp4", {"-c:v", "libx264", "-bf", "3", "-x264-params", "keyint=infinite:scenecut=0"}},
      {"hevc-open-gop.mov",
       {"-c:v", "libx265", "-x265-params", "log-level=error:keyint=30:open-gop=1:scenecut=0", "-tag:v", "hvc1"}},
      {"hevc-one-key.mp4", {"-c:v", "libx265", "-x265-params", "log-level=error:keyint=-1", "-tag:v", "hvc1"}},
  };
  fftest::TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.Path(c.name);
    // The codec options go in before the path, since ffmpeg applies options to the output file
    // named after them.
    std::vector<std::string> args = video;
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(path);
    ASSERT_TRUE(fftest::RunFfmpegTool(args)) << c.name;
    const auto probed = test::ProbeVideoPackets(path);
    std::vector<int64_t> presentation;
    size_t keys = 0;
    for (const auto& p : probed) {
      presentation.push_back(p.pts);
      keys += p.key;
    }
    std::sort(presentation.begin(), presentation.end());
    // Confirms that the encoder made what the case is about: 4 s at 30 fps are 120 pictures, so a
    // key frame every 30 gives 4, and an unlimited interval gives 1.
    EXPECT_EQ(keys, std::string(c.name).find("one-key") != std::string::npos ? 1u : 4u) << c.name;

    auto asset = Loaded(path);
    std::shared_ptr<MediaSample> sample;
    size_t pictures = 0, wrong = 0;
    // Ends on any error, so the count of pictures below is what shows that the whole file was
    // read. These files have only a video stream, so every sample must have the entry.
    while (!asset->NextSample(sample)) {
      const int64_t pts = sample->packet->pts;
      auto later = std::upper_bound(presentation.begin(), presentation.end(), pts);
      const int64_t want = later == presentation.end() ? AV_NOPTS_VALUE : *later;
      const int64_t next = any_cast<int64_t>(sample->meta->extras.at(kMetaKeyNextVideoPacketTs));
      wrong += next != want;
      EXPECT_EQ(next, want) << c.name << " pts " << pts;
      ++pictures;
    }
    EXPECT_EQ(pictures, probed.size()) << c.name;
    EXPECT_EQ(wrong, 0u) << c.name;
  }
}

// Walks the pictures before the second key frame of a file that has two far apart. Until that key
// frame is within 5 s it must not be listed, yet the current key frame is given all the same,
// unlike in the last GOP, where both entries are absent.
TEST(MediaAssetTest, KeyframesMoreThanFiveSecondsAheadAreNotListed) {
  auto asset = Loaded(test::Fixtures().sparse);
  const auto video = asset->FirstTrackWithMediaType(AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(video->keyframePts.size(), 2u);
  const int64_t second = video->keyframePts[1];
  std::shared_ptr<MediaSample> sample;
  int checked = 0;
  while (!asset->NextSample(sample)) {
    const double ahead = TimestampToMs(second - sample->packet->pts, video->timeBase);
    // Stops at the second key frame, from which on no other follows.
    if (ahead <= 0) break;
    const auto& extras = sample->meta->extras;
    EXPECT_EQ(any_cast<int64_t>(extras.at(kMetaKeyCurrentVideoKeyframePts)), video->keyframePts[0]);
    // Exactly 5000 ms ahead still counts as near enough, matching the <= used for the expected
    // list in the test of look-ahead values.
    if (ahead > 5000)
      EXPECT_EQ(extras.count(kMetaKeyNextVideoKeyframes), 0u) << ahead;
    else
      EXPECT_EQ(any_cast<std::vector<int64_t>>(extras.at(kMetaKeyNextVideoKeyframes)), std::vector<int64_t>{second});
    ++checked;
  }
  // Fixes the number of samples checked, so the test cannot pass by reading nothing.
  EXPECT_EQ(checked, 210);
}

TEST(MediaAssetTest, LacedFramesWithoutTimesListNoKeyframes) {
  // Only the first frame of a laced Matroska block has a time: the others are placed nowhere.
  fftest::TempDir dir;
  const std::string path = dir.Path("laced.mkv");
  ASSERT_TRUE(test::WriteLacedMatroska(path));
  test::LogCapture log;
  auto asset = Loaded(path);
  log.Stop();
  const auto video = asset->FirstTrackWithMediaType(AVMEDIA_TYPE_VIDEO);
  ASSERT_TRUE(video);
  // Frames without a time are not in the list even if their packets are key frames.
  ASSERT_EQ(video->keyframePts, (std::vector<int64_t>{0, 120}));
  std::vector<int64_t> times;
  std::shared_ptr<MediaSample> sample;
  while (!asset->NextSample(sample)) {
    const int64_t pts = sample->packet->pts;
    const auto& extras = sample->meta->extras;
    // An empty list of times marks the first sample, the one at 0, which sees the key frame at 120
    // ahead of it.
    if (times.empty()) {
      EXPECT_EQ(any_cast<std::vector<int64_t>>(extras.at(kMetaKeyNextVideoKeyframes)), std::vector<int64_t>{120});
      EXPECT_EQ(any_cast<int64_t>(extras.at(kMetaKeyCurrentVideoKeyframePts)), 0);
    } else if (pts == AV_NOPTS_VALUE) {
      // AV_NOPTS_VALUE is the lowest 64-bit number. Compared like a real time it would lie before
      // every key frame, so it needs its own handling.
      EXPECT_EQ(extras.count(kMetaKeyNextVideoKeyframes), 0u) << times.size();
      EXPECT_EQ(extras.count(kMetaKeyCurrentVideoKeyframePts), 0u) << times.size();
    }
    times.push_back(pts);
  }
  // Five frames in two blocks, three in the first and two in the second; each block begins with
  // its only timed frame.
  EXPECT_EQ(times, (std::vector<int64_t>{0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 120, AV_NOPTS_VALUE}));
}

TEST(MediaAssetTest, RotationDurationAndFrameTimes) {
  // The track matrix read as the clockwise angle in [0, 360), against ffprobe's counter-clockwise
  // rotation. (5.1's ffmpeg turns "rotate=90" into a matrix it itself reads as -90 clockwise.)
  auto rotated = Loaded(test::Fixtures().rotated);
  const auto probe = test::Probe({"-show_streams"}, test::Fixtures().rotated);
  double counterClockwise = 0;
  for (const auto& sd : probe["streams"][0]["side_data_list"])
    if (sd.contains("rotation")) counterClockwise = sd["rotation"].get<double>();
  // With no rotation the comparison below would hold for a track whose matrix was never read.
  ASSERT_NE(counterClockwise, 0.0);
  // A probe value of -90 gives 450, which fmod brings to 90; a value of 90 gives 270.
  EXPECT_DOUBLE_EQ(rotated->FirstTrackWithMediaType(AVMEDIA_TYPE_VIDEO)->rotate,
                   std::fmod(360.0 - counterClockwise, 360.0));

  // A mirroring matrix whose first entry is the most negative 16.16 value: read as a mirror
  // without a turn (its negation once overflowed).
  fftest::TempDir dir;
  const std::string extreme = dir.Path("extreme.mp4");
  // Works on a copy, because the matrix is changed in place and other tests use the fixture.
  ASSERT_TRUE(fftest::WriteAll(extreme, fftest::ReadAll(test::Fixtures().h264)));
  // -32768 in 16.16 is -32768 * 65536 = -2147483648, the lowest 32-bit integer, which has no
  // positive counterpart of the same width.
  ASSERT_TRUE(fftest::SetTrackMatrix(extreme, -32768, 0, 0, 1));
  // The asset is a temporary that is gone after this statement, so the track must remain usable
  // without it.
  const auto track = Loaded(extreme)->FirstTrackWithMediaType(AVMEDIA_TYPE_VIDEO);
  ASSERT_TRUE(track);
  EXPECT_TRUE(track->mirrored);
  EXPECT_DOUBLE_EQ(track->rotate, 0.0);

  auto audio = Loaded(test::Fixtures().audio);
  ASSERT_EQ(audio->Tracks().size(), 1u);
  EXPECT_FALSE(audio->FirstTrackWithMediaType(AVMEDIA_TYPE_VIDEO));
  EXPECT_NEAR(audio->GetDurationMs(), 500.0, 50.0);

  auto h264 = Loaded(test::Fixtures().h264);
  auto list = h264->GetFullVideoPtsList();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), test::ProbeVideoPackets(test::Fixtures().h264).size());
  // Compares the pointers, not the contents: the second call must hand out the same list.
  EXPECT_EQ(h264->GetFullVideoPtsList(), list);  // built once
  for (const auto& e : *list) EXPECT_DOUBLE_EQ(e.segmentTimeMs, e.clipTimeMs);

  // Before Load the queries answer with null, zero or empty results instead of failing, and the
  // picture list also logs why.
  MediaAsset unloaded(test::Fixtures().h264, 0);
  test::LogCapture log;
  EXPECT_FALSE(unloaded.GetFullVideoPtsList());
  EXPECT_NE(log.Stop().find("demuxer is null, should load first!"), std::string::npos);
  EXPECT_DOUBLE_EQ(unloaded.GetDurationMs(), 0.0);
  EXPECT_EQ(unloaded.GetBitrate(), 0);
  EXPECT_TRUE(unloaded.ReadAllMetaData().empty());
}

TEST(MediaAssetTest, BadInputsGiveErrors) {
  fftest::TempDir dir;
  const auto whole = fftest::ReadAll(test::Fixtures().h264);
  std::vector<uint8_t> junk(5000);
  uint32_t x = 7;
  // A fixed seed makes the same junk bytes on every run. The unsigned arithmetic wraps by
  // definition, and the top byte of each state is used.
  for (auto& b : junk) b = uint8_t((x = x * 1103515245 + 12345) >> 24);
  // The cut file must fail to open, which relies on its first third not holding the complete index
  // of the MP4.
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"garbage.mp4", junk},
      {"cut.mp4", std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 3))},
      {"empty.mp4", {}},
  };
  for (const auto& f : files) {
    ASSERT_TRUE(fftest::WriteAll(dir.Path(f.first), f.second));
    MediaAsset asset(dir.Path(f.first), 0);
    test::LogCapture log;
    auto error = asset.Load();
    log.Stop();
    ASSERT_TRUE(error) << f.first;
    EXPECT_STREQ(error->domain, kFFmpegErrorDomain);
    EXPECT_NE(error->description.find("(open demuxer)"), std::string::npos) << error->description;
    // A failed load leaves no tracks behind.
    EXPECT_TRUE(asset.Tracks().empty());
  }
  MediaAsset missing(dir.Path("nothing.mp4"), 0);
  test::LogCapture log;
  EXPECT_TRUE(missing.Load());

  MediaAsset interrupted(test::Fixtures().h264, 0);
  // An interrupt made before Load is remembered: the file itself is good, yet Load gives up, with
  // the asset's own error domain rather than FFmpeg's.
  interrupted.Interrupt();
  auto error = interrupted.Load();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kErrorLoadInterrupted);
  EXPECT_EQ(error->description, "load interrupted");
  EXPECT_STREQ(error->domain, kMediaAssetErrorDomain);
}

}  // namespace
}  // namespace zor
