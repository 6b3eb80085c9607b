/*
 * Reads fixture files through MediaAssetReader and compares the timestamps that come out with
 * those ffprobe lists for the same file. One reader serves several outputs, each bound to a track
 * and pulled with NextSample until it gives a null sample without an error. The tests cover pulls
 * from two threads, packets of a track nobody reads, seeks, and outputs that decode packets into
 * frames.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

#include "asset/media_asset.h"
#include "codec_fixtures.h"
#include "coding_helpers.h"
#include "editor2/reader/media_asset_reader.h"
#include "editor2/reader/media_asset_reader_frame_output.h"
#include "editor2/reader/media_asset_reader_output.h"

namespace zor {
namespace {

// pts of every packet per stream, in file order, as ffprobe lists them
// ("stream_index,pts" lines).
std::map<int, std::vector<int64_t>> ProbePts(const std::string& path) {
  std::istringstream lines(test::RunProgram({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                             "packet=stream_index,pts", "-of", "csv=p=0", path}));
  std::map<int, std::vector<int64_t>> pts;
  std::string line;
  while (std::getline(lines, line)) {
    auto comma = line.find(',');
    // A line such as "1,2048" appends 2048 to stream 1; lines without a comma are skipped. A pts
    // that is not a number makes stoll throw, so the fixtures need a pts on every packet.
    if (comma == std::string::npos) continue;
    pts[std::stoi(line.substr(0, comma))].push_back(std::stoll(line.substr(comma + 1)));
  }
  return pts;
}

// Holds the asset together with its reader and tracks, so they live as long as the test's local
// value. The tracks are not checked for null: a test that uses both needs a file with video and
// audio.
struct Opened {
  std::shared_ptr<MediaAsset> asset;
  std::shared_ptr<MediaAssetReader> reader;
  std::shared_ptr<MediaAssetTrack> video, audio;
};

Opened Open(const std::string& path) {
  Opened o;
  o.asset = std::make_shared<MediaAsset>(path, 0);
  EXPECT_EQ(o.asset->Load(), nullptr);
  o.reader = std::make_shared<MediaAssetReader>(o.asset);
  o.video = o.asset->FirstTrackWithMediaType(AVMEDIA_TYPE_VIDEO);
  o.audio = o.asset->FirstTrackWithMediaType(AVMEDIA_TYPE_AUDIO);
  return o;
}

// Pulls to the end; pts in order.
std::vector<int64_t> PullAll(MediaAssetReaderOutput& output) {
  std::vector<int64_t> pts;
  // The bound ends the test if an output never reports its end.
  for (int i = 0; i < 100000; ++i) {
    std::shared_ptr<MediaSample> s;
    auto err = output.NextSample(s);
    // The dereference is reached only when the check fails, which is when err is not null, because
    // gtest evaluates the streamed message only on failure.
    EXPECT_EQ(err, nullptr) << *err;
    if (err || !s) break;
    pts.push_back(s->packet->pts);
  }
  return pts;
}

TEST(MediaAssetReaderTest, TwoOutputsOnTwoThreadsGetEveryPacketOnce) {
  const std::string path = test::Fixtures().longAudio;
  auto probe = ProbePts(path);
  Opened o = Open(path);
  auto video = std::make_shared<MediaAssetReaderOutput>(o.video);
  auto audio = std::make_shared<MediaAssetReaderOutput>(o.audio);
  o.reader->AddOutput(video);
  o.reader->AddOutput(audio);
  ASSERT_EQ(o.reader->StartReading(), nullptr);
  std::vector<int64_t> v, a;
  // Each thread has its own output and its own vector; what they share is the reader behind the
  // outputs. The vectors are read only after both joins.
  std::thread tv([&] { v = PullAll(*video); });
  std::thread ta([&] { a = PullAll(*audio); });
  tv.join();
  ta.join();
  // Comparing whole lists catches lost, repeated and reordered packets alike.
  EXPECT_EQ(v, probe[o.video->streamIndex]);
  EXPECT_EQ(a, probe[o.audio->streamIndex]);
  EXPECT_TRUE(video->Completed());
  EXPECT_TRUE(audio->Completed());
}

TEST(MediaAssetReaderTest, UnreadTrackParksAtMost99Packets) {
  const std::string path = test::Fixtures().longAudio;
  auto probe = ProbePts(path);
  Opened o = Open(path);
  auto video = std::make_shared<MediaAssetReaderOutput>(o.video);
  o.reader->AddOutput(video);
  std::shared_ptr<MediaSample> s;
  // Runs to the end of the file while audio has no output, so the audio packets passed on the way
  // can only be parked. StartReading is not called: a pull has to work without it.
  EXPECT_EQ(PullAll(*video), probe[o.video->streamIndex]);
  auto audio = std::make_shared<MediaAssetReaderOutput>(o.audio);
  o.reader->AddOutput(audio);
  const auto& all = probe[o.audio->streamIndex];
  // More than 100 packets guarantees that some had to be dropped, and keeps the iterator
  // arithmetic below in range.
  ASSERT_GT(all.size(), 100u);
  // The newest packets are kept and the oldest dropped: of 150 audio packets, those at index 51 to
  // 149 would remain.
  std::vector<int64_t> tail(all.end() - 99, all.end());
  EXPECT_EQ(PullAll(*audio), tail);
}

TEST(MediaAssetReaderTest, PullWithoutOutputIsRefused) {
  Opened o = Open(test::Fixtures().h264);
  std::vector<std::shared_ptr<MediaSample>> out;
  // Asks the reader directly for a stream that has no output. It must report this code and not
  // treat the request as the end of the stream.
  auto err = o.reader->AppendOutputSample(o.audio->streamIndex, out);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code, -57012101);
}

TEST(MediaAssetReaderTest, SeekMarkers) {
  const std::string path = test::Fixtures().h264;
  auto probe = ProbePts(path);
  // Both runs seek back to the start after pulling. Without a flush the video output must first
  // report the discontinuity; with a flush it starts over directly.
  for (bool flush : {false, true}) {
    SCOPED_TRACE(flush);
    Opened o = Open(path);
    auto video = std::make_shared<MediaAssetReaderOutput>(o.video);
    auto audio = std::make_shared<MediaAssetReaderOutput>(o.audio);
    o.reader->AddOutput(video);
    o.reader->AddOutput(audio);
    // A seek before any pull leaves no marker.
    ASSERT_EQ(o.reader->Seek(o.video->streamIndex, 0, AVSEEK_FLAG_BACKWARD), nullptr);
    std::shared_ptr<MediaSample> s;
    std::vector<int64_t> before;
    // These pulls matter: a marker is expected only for an output that has already been read from
    // when the seek happens.
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(video->NextSample(s), nullptr);
      before.push_back(s->packet->pts);
    }
    const auto& all = probe[o.video->streamIndex];
    EXPECT_EQ(before, std::vector<int64_t>(all.begin(), all.begin() + 3));
    // The seek names the video stream but moves the whole reader, so the audio is expected from
    // its start as well.
    ASSERT_EQ(o.reader->Seek(o.video->streamIndex, 0, AVSEEK_FLAG_BACKWARD), nullptr);
    if (flush) {
      video->Flush();
      audio->Flush();
      EXPECT_EQ(PullAll(*video), all);
      EXPECT_EQ(PullAll(*audio), probe[o.audio->streamIndex]);
      continue;
    }
    // The audio output never pulled: no marker for it.
    EXPECT_EQ(PullAll(*audio), probe[o.audio->streamIndex]);
    // The marker arrives as an error value, one time. It has to be taken here because PullAll
    // stops at any error and records a failure.
    EXPECT_EQ(video->NextSample(s), MediaAssetReaderOutput::kErrDiscontinuity);
    EXPECT_EQ(PullAll(*video), all);
  }
}

TEST(MediaAssetReaderTest, FramesKeepTheirPacketsSourceTimes) {
  const std::string path = test::Fixtures().h264;
  // Source times by packet pts, collected in a first pass with its own reader. The decoding passes
  // open the file again, since that reader has reached its end.
  std::map<int64_t, IdxTimed> packetTimes;
  {
    Opened o = Open(path);
    auto video = std::make_shared<MediaAssetReaderOutput>(o.video);
    o.reader->AddOutput(video);
    std::shared_ptr<MediaSample> s;
    while (video->NextSample(s) == nullptr && s) packetTimes[s->packet->pts] = s->meta->srcIdxTimed;
  }
  ASSERT_FALSE(packetTimes.empty());
  for (const bool hardware : {false, true}) {
    SCOPED_TRACE(hardware);
    Opened o = Open(path);
    // The codec given here is deliberately not the track's. The output must replace it with the
    // track's own, or the H.264 packets would go to an MJPEG decoder.
    auto frames = std::make_shared<MediaAssetReaderFrameOutput>(
        o.video,
        OutputSettings{{OutputSettingKey::kEnableVideoHwaccel, hardware},
                       {OutputSettingKey::kCopyVideoHwaccel, true},
                       {OutputSettingKey::kCodecID, AV_CODEC_ID_MJPEG}},
        nullptr);
    EXPECT_EQ(any_cast<AVCodecID>(frames->Settings().at(OutputSettingKey::kCodecID)), AV_CODEC_ID_H264);
    o.reader->AddOutput(frames);
    ASSERT_EQ(o.reader->StartReading(), nullptr);
    size_t count = 0;
    for (;;) {
      std::shared_ptr<MediaSample> s;
      ASSERT_EQ(frames->NextSample(s), nullptr);
      if (!s) break;
      ++count;
      // Checked before the lookup, because operator[] would insert a default entry for an unknown
      // pts and so also change the size compared at the end.
      ASSERT_TRUE(packetTimes.count(s->frame->pts)) << s->frame->pts;
      const IdxTimed& want = packetTimes[s->frame->pts];
      EXPECT_EQ(s->meta->srcIdxTimed.segmentIndex, want.segmentIndex);
      EXPECT_DOUBLE_EQ(s->meta->srcIdxTimed.timeMs, want.timeMs);
    }
    // Together with the pts check, this catches frames missing at the end, which a decoder still
    // holds until it is drained.
    EXPECT_EQ(count, packetTimes.size());
    // Finished until flushed.
    std::shared_ptr<MediaSample> s;
    EXPECT_EQ(frames->NextSample(s), nullptr);
    EXPECT_EQ(s, nullptr);
  }
}

TEST(MediaAssetReaderTest, FilterDropsPacketsBeforeDecoding) {
  Opened o = Open(test::Fixtures().h264);
  auto frames = std::make_shared<MediaAssetReaderFrameOutput>(
      o.video, OutputSettings{{OutputSettingKey::kEnableVideoHwaccel, false}}, nullptr);
  o.reader->AddOutput(frames);
  std::shared_ptr<MediaSample> s;
  // Returning true drops the packet. Here nothing reaches the decoder, and the output must then
  // end with a null sample and no error.
  EXPECT_EQ(frames->NextSample(s, [](const std::shared_ptr<MediaSample>&, const AVRational&) { return true; }),
            nullptr);
  EXPECT_EQ(s, nullptr);
}

}  // namespace
}  // namespace zor
