/*
 * Writes short H.264 and AAC files through MediaAssetWriter and inspects them with ffprobe, ffmpeg
 * or a listing of their boxes. A writer gets its inputs first, then StartWriting, then samples
 * appended to the inputs, and ends with FinishWriting, or with AbandonWriting after a cancel. The
 * files are examined only after that last call, when the container is complete. Later tests cover
 * an input that fails to flush, a start that fails, an append blocked in the codec, and a started
 * writer destroyed without being finished.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "av_toolbox/encoder.h"
#include "coding_helpers.h"
#include "editor2/writer/media_asset_writer.h"
#include "editor2/writer/media_asset_writer_frame_input.h"
#include "fixture.h"

namespace zor {
namespace {

using Tags = std::map<std::string, std::string>;

// Entries in more replace defaults with the same key. The default preset and tune use neither
// B-frames nor lookahead, so the encoder holds no frames back; a test that needs delayed frames
// must override the tune.
InputSettings VideoInput(InputSettings more = {}) {
  InputSettings s = {{kCodecID, AV_CODEC_ID_H264},
                     {kEnableVideoHwaccel, false},
                     {kTimebase, AVRational{1, 30}},
                     {kVideoFramerate, AVRational{30, 1}},
                     {kVideoPixelFormat, AV_PIX_FMT_YUV420P},
                     {kVideoWidth, 32},
                     {kVideoHeight, 32},
                     {kVideoPreset, std::string("ultrafast")},
                     {kVideoTune, std::string("zerolatency")}};
  for (auto& e : more) s[e.first] = e.second;
  return s;
}

InputSettings AudioInput() {
  // The time base is one tick per sample, so an audio pts is a sample count.
  return {{kCodecID, AV_CODEC_ID_AAC},
          {kTimebase, AVRational{1, 48000}},
          {kAudioSampleFormat, AV_SAMPLE_FMT_FLTP},
          {kAudioBitrate, 96000},
          {kAudioSampleRate, 48000},
          {kAudioChannelLayout, uint64_t(AV_CH_LAYOUT_STEREO)}};
}

void AppendVideo(MediaAssetWriterFrameInput& input, int from, int to) {
  for (int i = from; i < to; ++i) {
    auto frame = test::TestVideoFrame(32, 32, AV_PIX_FMT_YUV420P, i);
    frame->pts = i;
    // A failed ASSERT leaves only this helper; the calling test continues with its next statement.
    ASSERT_EQ(input.AppendSample(std::make_shared<MediaSample>(frame)), nullptr);
  }
}

void AppendAudio(MediaAssetWriterFrameInput& input, int from, int to) {
  for (int i = from; i < to; ++i) {
    // Block i starts at sample i * 1024, widened before the multiplication. Blocks must therefore
    // be appended with consecutive indexes to leave no gap.
    auto frame = test::NoiseAudioFrame(AV_SAMPLE_FMT_FLTP, 48000, 1024, int64_t(i) * 1024, 3 + i);
    ASSERT_EQ(input.AppendSample(std::make_shared<MediaSample>(frame)), nullptr);
  }
}

// Video frames with the audio blocks of the same time, as an export feeds them.
void AppendInterleaved(MediaAssetWriterFrameInput& video, MediaAssetWriterFrameInput& audio, int frames) {
  int blocks = 0;
  for (int i = 0; i < frames; ++i) {
    AppendVideo(video, i, i + 1);
    // Whole audio blocks that fit in the video time so far, rounded down so that audio never runs
    // ahead. After one frame it is 1600 / 1024 = 1 block, after two 3200 / 1024 = 3, so the second
    // frame is followed by blocks 1 and 2. After ten frames it is 15.
    const int upTo = int(int64_t(i + 1) * 48000 / 30 / 1024);
    AppendAudio(audio, blocks, upTo);
    blocks = upTo;
  }
}

std::string Probe(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/ffprobe", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::RunProgram(argv);
}

int CountTopBoxes(const std::string& path, const std::string& type) {
  auto data = fftest::ReadAll(path);
  int n = 0;
  // Counts boxes at the top level of the file only; a box of the same type nested in another is
  // not counted.
  for (const auto& box : fftest::ListBoxes(data, 0, data.size())) n += box.type == type;
  return n;
}

TEST(MediaAssetWriterTest, ContainerForms) {
  fftest::TempDir dir;
  // The rows vary the file name against the requested type. The name decides only when its
  // extension is exactly MOV; otherwise the type given to the writer does.
  struct Case {
    const char* label;
    std::string name;
    std::string type;
    InputSettings settings;
    const char* brand;   // major_brand of the file
    const char* tag;     // custom format tag expected, or null
    bool tagVisible;
  } cases[] = {
      {"mp4 with metadata tags", "a.mp4", "mp4",
       {{kMetadata, Tags{{"title", "clip"}, {"zorva_custom", "42"}}}, {kUseMetadataTags, true}}, "isom",
       "zorva_custom", true},
      {"mp4 without metadata tags", "b.mp4", "mp4", {{kMetadata, Tags{{"zorva_custom", "42"}}}}, "isom",
       "zorva_custom", false},
      {"upper-case MOV forces mov", "c.MOV", "mp4", {}, "qt  ", nullptr, false},
      {"lower-case mov", "d.mov", "mov", {{kUseMetadataTags, false}}, "qt  ", nullptr, false},
      {"mixed case keeps the type", "e.Mov", "mp4", {}, "isom", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.Path(c.name);
    {
      MediaAssetWriter writer(path, c.type, c.settings);
      auto video = std::make_shared<MediaAssetWriterFrameInput>(VideoInput());
      auto audio = std::make_shared<MediaAssetWriterFrameInput>(AudioInput());
      writer.AddInput(video);
      writer.AddInput(audio);
      ASSERT_EQ(writer.StartWriting(), nullptr);
      AppendInterleaved(*video, *audio, 10);
      ASSERT_EQ(writer.FinishWriting(), nullptr);
    }
    const std::string probe = Probe({"-show_format", "-show_streams", path});
    // A brand is four characters, so the QuickTime one is compared with its two trailing spaces.
    EXPECT_NE(probe.find(std::string("TAG:major_brand=") + c.brand), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos);
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos);
    // Checks both directions: the custom tag must be present with metadata tags on and absent
    // without them. Rows with a null tag skip this.
    if (c.tag) EXPECT_EQ(probe.find(std::string("TAG:") + c.tag + "=42") != std::string::npos, c.tagVisible) << probe;
    // The loop variable is a reference, so its address identifies the first row. That file alone
    // is decoded in full, with -xerror turning a decoding error into a failed run.
    if (&c == &cases[0]) EXPECT_TRUE(fftest::RunFfmpegTool({"-xerror", "-i", path, "-f", "null", "-"}));
  }
}

TEST(MediaAssetWriterTest, SphericalAndStereoSideData) {
  fftest::TempDir dir;
  for (bool stereo : {true, false}) {
    SCOPED_TRACE(stereo);
    const std::string path = dir.Path(stereo ? "s.mp4" : "n.mp4");
    InputSettings s = VideoInput({{kSphericalProjection, std::string("equirectangular")},
                                  {kMetadata, Tags{{"handler_name", "pano"}}}});
    if (stereo) s[kStereoType] = std::string("top-bottom");
    MediaAssetWriter writer(path, "mp4", {});
    auto video = std::make_shared<MediaAssetWriterFrameInput>(s);
    writer.AddInput(video);
    ASSERT_EQ(writer.StartWriting(), nullptr);
    AppendVideo(*video, 0, 3);
    ASSERT_EQ(writer.FinishWriting(), nullptr);
    const std::string probe = Probe({"-show_streams", "-show_entries", "side_data", path});
    // Both runs set the projection, yet the spherical data is expected only when a stereo type is
    // given too. The handler name must be written either way.
    EXPECT_EQ(probe.find("side_data_type=Spherical Mapping") != std::string::npos, stereo) << probe;
    EXPECT_EQ(probe.find("type=top and bottom") != std::string::npos, stereo) << probe;
    EXPECT_NE(probe.find("handler_name=pano"), std::string::npos) << probe;
  }
}

TEST(MediaAssetWriterTest, AudioTrackLastsAsLongAsTheSamplesGiven) {
  fftest::TempDir dir;
  // The last block short of the codec's 1024: the track still ends at the last sample given.
  const struct {
    int rate;
    int last;
    const char* type;
  } cases[] = {{48000, 1024, "mp4"}, {48000, 300, "mp4"}, {22050, 1, "mov"}, {44100, 1023, "mov"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, last block " + std::to_string(c.last) + ", " + c.type);
    const std::string path = dir.Path("a" + std::to_string(c.rate) + "_" + std::to_string(c.last) + "." + c.type);
    int64_t sent = 0;
    {
      InputSettings s = AudioInput();
      // With one tick per sample, the duration_ts read back below can be compared directly with
      // the number of samples sent.
      s[kTimebase] = AVRational{1, c.rate};
      s[kAudioSampleRate] = c.rate;
      MediaAssetWriter writer(path, c.type, {});
      auto audio = std::make_shared<MediaAssetWriterFrameInput>(s);
      writer.AddInput(audio);
      ASSERT_EQ(writer.StartWriting(), nullptr);
      for (int i = 0; i < 12; ++i) {
        // Eleven full blocks and one last block of the given size: for 300 that is 11 * 1024 + 300
        // = 11564 samples. A track padded to full codec frames would report 12288.
        const int n = i == 11 ? c.last : 1024;
        auto frame = test::NoiseAudioFrame(AV_SAMPLE_FMT_FLTP, c.rate, n, sent, 3 + i);
        // Serves as the pts of the next block and, after the loop, as the expected duration.
        sent += n;
        ASSERT_EQ(audio->AppendSample(std::make_shared<MediaSample>(frame)), nullptr);
      }
      ASSERT_EQ(writer.FinishWriting(), nullptr);
    }
    const std::string probe = Probe({"-show_entries", "stream=duration_ts", "-of", "default=nw=1", path});
    // The file has a single stream and the section wrappers are turned off, so the whole output is
    // this one line.
    EXPECT_EQ(probe, "duration_ts=" + std::to_string(sent) + "\n");
  }
}

TEST(MediaAssetWriterTest, FragmentEvery90VideoFrames) {
  fftest::TempDir dir;
  struct Case {
    const char* label;
    InputSettings videoMore;
    int frames;
    int fragments;
    // The fragment count is the frame count divided by this, rounded up: 200 frames give 90 + 90 +
    // 20, and 60 frames at 25 give 25 + 25 + 10. Exactly 90 must give one fragment, with no empty
    // one after it.
    int perFragment;
  } cases[] = {
      {"default size", {}, 200, 3, 90},
      {"exactly 90", {}, 90, 1, 90},
      {"given size", {{kFramesEveryFragment, 25}}, 60, 3, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.Path("frag.mp4");
    MediaAssetWriter writer(path, "mp4", {{kFragmentedMp4, true}});
    auto video = std::make_shared<MediaAssetWriterFrameInput>(VideoInput(c.videoMore));
    auto audio = std::make_shared<MediaAssetWriterFrameInput>(AudioInput());
    writer.AddInput(video);
    writer.AddInput(audio);
    ASSERT_EQ(writer.StartWriting(), nullptr);
    // Read after StartWriting. Only the video input carries a fragment size; audio reports 0 and
    // so does not cut fragments itself.
    EXPECT_EQ(video->FramesPerFragment(), c.perFragment);
    EXPECT_EQ(audio->FramesPerFragment(), 0);
    AppendInterleaved(*video, *audio, c.frames);
    ASSERT_EQ(writer.FinishWriting(), nullptr);
    EXPECT_EQ(CountTopBoxes(path, "moof"), c.fragments);
    // Counting decoded frames shows that the fragment boundaries lose no video.
    EXPECT_NE(Probe({"-count_frames", "-select_streams", "v", "-show_entries", "stream=nb_read_frames", path})
                  .find("nb_read_frames=" + std::to_string(c.frames)),
              std::string::npos);
  }
  // Not fragmented: no fragments asked for.
  MediaAssetWriter plain(dir.Path("plain.mov"), "mov", {{kFragmentedMp4, true}});
  auto video = std::make_shared<MediaAssetWriterFrameInput>(VideoInput());
  plain.AddInput(video);
  ASSERT_EQ(plain.StartWriting(), nullptr);
  EXPECT_EQ(video->FramesPerFragment(), 0);
  ASSERT_EQ(plain.FinishWriting(), nullptr);
  EXPECT_EQ(CountTopBoxes(dir.Path("plain.mov"), "moof"), 0);
}

// An input that starts normally, adds nothing to the muxer and fails when flushed, with a code
// that can be recognised in the writer's result.
class FailingFlush : public AbstractMediaAssetWriterInput {
 public:
  std::shared_ptr<Error> Init(const std::shared_ptr<Muxer>&) override { return nullptr; }
  std::shared_ptr<Error> Flush() override { return NewError(-1234, "test"); }
};

TEST(MediaAssetWriterTest, LaterInputsFlushedAfterAFailure) {
  fftest::TempDir dir;
  const std::string path = dir.Path("flush.mp4");
  MediaAssetWriter writer(path, "mp4", {});
  // Two B-frames and the film tune replace the zero-latency defaults, so the encoder still holds
  // frames when FinishWriting is called. Without them the file would be complete even if the video
  // were never flushed.
  auto video = std::make_shared<MediaAssetWriterFrameInput>(VideoInput({{kVideoBFrames, 2}, {kVideoTune, std::string("film")}}));
  // Added before the video so that its failure comes first; in the other order the test would
  // prove nothing about later inputs.
  writer.AddInput(std::make_shared<FailingFlush>());
  writer.AddInput(video);
  ASSERT_EQ(writer.StartWriting(), nullptr);
  AppendVideo(*video, 0, 12);
  auto err = writer.FinishWriting();
  ASSERT_NE(err, nullptr);
  // The first failure is returned, even though the remaining input is still flushed and the file
  // closed.
  EXPECT_EQ(err->code, -1234);
  // The encoder's held-back frames reached the file.
  EXPECT_NE(Probe({"-count_frames", "-show_entries", "stream=nb_read_frames", path}).find("nb_read_frames=12"),
            std::string::npos);
}

TEST(MediaAssetWriterTest, FailedStartOpensNothing) {
  fftest::TempDir dir;
  const std::string path = dir.Path("never.mp4");
  {
    MediaAssetWriter writer(path, "mp4", {});
    writer.AddInput(std::make_shared<MediaAssetWriterFrameInput>(
        VideoInput({{kCodecID, AV_CODEC_ID_PRORES}, {kEnableVideoHwaccel, true}})));
    auto err = writer.StartWriting();
    // The writer is then destroyed without FinishWriting. That is allowed because the start
    // failed, unlike the started writer in the death test below.
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code, -57011103);
  }
  // ReadAll gives no bytes, so the failed start has left no header or other content at this path.
  EXPECT_TRUE(fftest::ReadAll(path).empty());
}

// A cancel lets an append held in the codec go at once and fails every later one; the
// abandoned file is closed with the packets written before it, and the codec ends on its own
// thread once let go.
TEST(MediaAssetWriterTest, CancelLetsAHeldAppendGoAndAbandonClosesTheFile) {
  fftest::TempDir dir;
  const std::string path = dir.Path("given-up.mp4");
  std::mutex mutex;
  std::condition_variable cond;
  // Both flags are guarded by the mutex. held tells the test that the codec has reached the hook;
  // released lets the hook return.
  bool held = false, released = false;
  auto sample = [](int i) {
    auto frame = test::TestVideoFrame(32, 32, AV_PIX_FMT_YUV420P, i);
    frame->pts = i;
    return std::make_shared<MediaSample>(frame);
  };
  {
    MediaAssetWriter writer(path, "mp4", {});
    auto video = std::make_shared<MediaAssetWriterFrameInput>(VideoInput());
    writer.AddInput(video);
    ASSERT_EQ(writer.StartWriting(), nullptr);
    // These five frames go through before the hook is installed, so they are encoded without being
    // held.
    AppendVideo(*video, 0, 5);
    // The hook captures this test's locals by reference. It must no longer be running or installed
    // when they go out of scope, which the last steps of the test ensure.
    Encoder::SetFrameHookForTest([&](const AVCodecContext&) {
      std::unique_lock<std::mutex> lock(mutex);
      held = true;
      cond.notify_all();
      cond.wait(lock, [&] { return released; });
    });
    // Runs on another thread because the append blocks until the cancel below.
    auto append = std::async(std::launch::async, [&] { return video->AppendSample(sample(5)); });
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Waits until the codec is really held; cancelling earlier could reach the append before it
      // got into the codec.
      cond.wait(lock, [&] { return held; });
    }
    writer.CancelWriting();
    EXPECT_NE(append.get(), nullptr);
    EXPECT_NE(video->AppendSample(sample(6)), nullptr);
    // Called while the hook is still blocked, so abandoning must close the file without waiting
    // for the codec.
    EXPECT_EQ(writer.AbandonWriting(), nullptr);
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    // Wakes the hook while the writer still exists, but after abandoning has returned.
    cond.notify_all();
  }
  // Must follow the release, or the join would wait for a thread that is still blocked. The hook
  // is cleared only after the join, when no abandoned codec can still be inside it.
  Encoder::JoinAbandoned();
  Encoder::SetFrameHookForTest(nullptr);
  // Frames 0 to 4 are in the file; frame 5, held at the cancel, and frame 6, refused after it, are
  // not.
  EXPECT_NE(Probe({"-count_frames", "-show_entries", "stream=nb_read_frames", path}).find("nb_read_frames=5"),
            std::string::npos);
}

TEST(MediaAssetWriterDeathTest, UnfinishedWriterStops) {
  fftest::TempDir dir;
  // The statement runs in a child process, where the writer is destroyed at the closing brace
  // after a start but no finish. The process must die there, with this message on stderr.
  EXPECT_DEATH(
      {
        MediaAssetWriter writer(dir.Path("x.mp4"), "mp4", {});
        auto video = std::make_shared<MediaAssetWriterFrameInput>(VideoInput());
        writer.AddInput(video);
        writer.StartWriting();
      },
      "You must FinishWriting if you have started writing.");
}

}  // namespace
}  // namespace zor
