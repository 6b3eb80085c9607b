/*
 * Drives MediaWriteFilter with decoded fixture video and generated audio blocks, then judges it by
 * its return values, its counters and its log, and in two tests by the MP4 read back with the
 * probe helpers. A test builds a MediaFrameWriter from the option helpers, wraps it in the filter,
 * and goes through Start, FilterClipStart, Filter, FilterClipEnd and End in that order. One test
 * departs from it on purpose and lets audio in before Start. Files are probed after End, when the
 * container has been finished.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "av_toolbox/frame_util.h"
#include "chain_test_support.h"
#include "fixture.h"
#include "media_write_filter.h"
#include "test_sources.h"
#include "writer_probe.h"

namespace wrex {
namespace {

using zor::test::LogCapture;

// The size has to match the frames a test feeds, because the writer refuses a frame of another
// size. The tests here pass 160x96 for the fixture video.
std::shared_ptr<VideoEncodeOption> Option(int w, int h) {
  auto v = std::make_shared<VideoEncodeOption>();
  v->codecId = AV_CODEC_ID_H264;
  v->videoFormat = AV_PIX_FMT_YUV420P;
  v->fileType = "mp4";
  v->width = w;
  v->height = h;
  v->bitrate = 400000;
  v->fps = 30000.0 / 1001;
  v->x264EncodeOption = std::make_shared<X264EncodeOption>(X264EncodeOption{"veryfast", "main", "", 31});
  return v;
}

std::shared_ptr<AudioEncodeOption> Stereo() {
  auto a = std::make_shared<AudioEncodeOption>();
  a->audioBitrate = 96000;
  a->sampleRate = 48000;
  a->channelLayout = 2;
  return a;
}

// A block holds 1024 samples at 48 kHz, which is 21.333 ms, so a gapless track needs mediaMs to
// advance by that much per unit. The sample rate matches Stereo().
std::shared_ptr<OutputUnit> AudioUnit(double mediaMs) {
  auto frame = zor::NewAudioFrame(AV_CH_LAYOUT_STEREO, 48000, 1024, AV_SAMPLE_FMT_FLTP);
  auto sample = std::make_shared<zor::MediaSample>(frame);
  sample->meta->mediaTimeMs = mediaMs;
  return std::make_shared<OutputUnit>(sample, false);
}

// Counts packets as they lie in the container without decoding them, so a damaged packet still
// counts; DecodesCleanly covers that side.
size_t Count(const std::string& path, const std::string& stream) {
  return test::Probe({"-select_streams", stream, "-show_entries", "packet=pts"}, path)["packets"].size();
}

// Video from the chain's thread and audio from the engine's, the audio starting
// before the chain's Start has arrived.
TEST(MediaWriteFilter, WritesTwoProducersInSubmissionOrder) {
  const auto frames = test::DecodeVideo(test::Fixtures().av);
  ASSERT_EQ(frames.size(), 30u);
  fftest::TempDir dir;
  const std::string path = dir.Path("out.mp4");
  auto writer = std::make_shared<MediaFrameWriter>(path, Option(160, 96), Stereo());
  auto filter = std::make_shared<MediaWriteFilter>(writer, 1);
  // One second of audio in whole blocks: 1000 / 21.333 = 46.875, cut to 46, so the last block
  // starts at 45 * 21.333 = 960 ms.
  const int blocks = int(1000.0 / (1024 * 1000.0 / 48000));
  std::thread audio([&] {
    for (int i = 0; i < blocks; ++i) EXPECT_EQ(filter->Filter(AudioUnit(i * 1024 * 1000.0 / 48000)), kWrexNoError);
  });
  // Gives the audio thread time to call Filter before Start below. Without the pause Start would
  // usually win and the early-audio path would go untested.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(filter->Start(), kWrexNoError);
  ASSERT_EQ(filter->FilterClipStart(0), kWrexNoError);
  std::thread video([&] {
    for (const auto& f : frames) EXPECT_EQ(filter->Filter(test::MakeOutputUnit(f)), kWrexNoError);
  });
  // Both producers must be done before the clip is ended, or units could still arrive after
  // FilterClipEnd and the counts below would depend on timing.
  video.join();
  audio.join();
  EXPECT_EQ(filter->FilterClipEnd(0), kWrexNoError);
  EXPECT_EQ(filter->GetWriteFrameCnt(), 30);
  // Audio has gone through the same filter by now, yet the value must be the time of the last
  // video frame.
  EXPECT_NEAR(filter->VideoMs(), frames.back()->meta->mediaTimeMs, 1e-6);
  EXPECT_EQ(filter->End(), kWrexNoError);
  EXPECT_EQ(filter->Error(), kWrexNoError);

  EXPECT_EQ(Count(path, "v:0"), 30u);
  // Only a lower bound, 45 of the 46 blocks, since the number of encoded audio packets need not
  // equal the number of blocks submitted.
  EXPECT_GE(Count(path, "a:0"), size_t(blocks - 1));
  auto packets = test::Probe({"-select_streams", "v:0", "-show_entries", "frame=pts"}, path)["frames"];
  ASSERT_EQ(packets.size(), 30u);
  for (size_t i = 1; i < packets.size(); ++i) EXPECT_GT(packets[i]["pts"], packets[i - 1]["pts"]);
  EXPECT_TRUE(test::DecodesCleanly(path));
}

TEST(MediaWriteFilter, FailedAppendIsReturnedAndTheFileStillEnds) {
  const auto frames = test::DecodeVideo(test::Fixtures().av, 6);
  ASSERT_EQ(frames.size(), 6u);
  fftest::TempDir dir;
  const std::string path = dir.Path("fail.mp4");
  auto writer = std::make_shared<MediaFrameWriter>(path, Option(160, 96), nullptr);
  MediaWriteFilter filter(writer, 1);
  ASSERT_EQ(filter.Start(), kWrexNoError);
  filter.FilterClipStart(0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(filter.Filter(test::MakeOutputUnit(frames[i])), kWrexNoError);
  // The writer refuses a frame of another size.
  auto broken = zor::NewAVFrame(64, 48, AV_PIX_FMT_YUV420P, 32);
  // The metadata is taken from the frame this one replaces, so its media time still follows the
  // third frame and the size is the only thing wrong with it.
  auto bad = std::make_shared<zor::MediaSample>(broken);
  *bad->meta = *frames[3]->meta;
  // The refusal does not show here: Filter accepts the unit and the append fails afterwards. A
  // later Filter call reports it.
  EXPECT_EQ(filter.Filter(std::make_shared<OutputUnit>(bad, false)), kWrexNoError);
  filter.FilterClipEnd(0);
  auto error = filter.Filter(test::MakeOutputUnit(frames[4]));
  ASSERT_NE(error, kWrexNoError);
  EXPECT_EQ(error->code, MediaFrameWriter::kErrorFrameSize);
  // The first error sticks. Further units get the same error object back, not a new one, and
  // GetWriteFrameCnt stays at the 3 frames written before the failure.
  EXPECT_EQ(filter.Filter(test::MakeOutputUnit(frames[5])), error);
  EXPECT_EQ(filter.End(), kWrexNoError);
  EXPECT_EQ(filter.GetWriteFrameCnt(), 3);
  EXPECT_EQ(Count(path, "v:0"), 3u);
  EXPECT_TRUE(test::DecodesCleanly(path));
}

// The same video frame is sent in clip 0 and again in clip 1, with audio at 0 ms in between. Had
// the audio replaced the remembered time, the second frame would compare as later than 0 and
// nothing would be logged. The warning therefore shows that the last video time survives both the
// audio unit and the clip change.
TEST(MediaWriteFilter, MediaTimeCheckRunsAcrossClipsAndSkipsAudio) {
  const auto frames = test::DecodeVideo(test::Fixtures().av, 3);
  ASSERT_EQ(frames.size(), 3u);
  fftest::TempDir dir;
  auto writer = std::make_shared<MediaFrameWriter>(dir.Path("clips.mp4"), Option(160, 96), Stereo());
  MediaWriteFilter filter(writer, 1);
  filter.Start();
  filter.FilterClipStart(0);
  filter.Filter(test::MakeOutputUnit(frames[1]));
  filter.Filter(AudioUnit(0));
  filter.FilterClipEnd(0);
  filter.FilterClipStart(1);
  // Capture starts just before the repeated frame, so a message caused by the audio unit or by the
  // first clip cannot satisfy the check.
  LogCapture log;
  filter.Filter(test::MakeOutputUnit(frames[1]));
  filter.FilterClipEnd(1);
  EXPECT_NE(log.Stop().find("MediaWriteFilter error clipIndex 0 media less equal "), std::string::npos);
  filter.End();
}

}  // namespace
}  // namespace wrex
