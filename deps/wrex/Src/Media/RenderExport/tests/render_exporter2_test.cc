// The export engine without its renderers: lifecycle, clip readers and the
// audio path.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "Audio/audio_export.h"
#include "Filter/media_write_filter.h"
#include "Reader/media_frame_reader.h"
#include "Writer/media_frame_writer.h"
#include "av_toolbox/frame_util.h"
#include "engine_fixtures.h"
#include "fixture.h"
#include "render_exporter2.h"
#include "test_sources.h"

namespace wrex {
namespace {

using std::chrono::seconds;
using zor::test::LogCapture;

// A block of 1024 samples at 48000 Hz lasts 21.3333 ms. The tables below are multiples of the
// rounded value, for example 2 * 21.333 = 42.666, and are compared to within 1e-6, so a more exact
// constant here would fail them.
constexpr double kBlockMs = 21.333;

// The engine reports into counting through the notifier, so the tests declare counting first:
// locals are destroyed in reverse order and it outlives the engine. Whoever takes the engine must
// call Release before the last reference goes, as DroppedWithoutRelease shows.
std::shared_ptr<RenderExporter2> NewEngine(test::CountingNotifier& counting) {
  auto engine = std::make_shared<RenderExporter2>();
  engine->SetNotifier(counting.notifier);
  return engine;
}

// Releases the engine at the end of a test.
struct Released {
  // Runs on an early return from a failed ASSERT too, where a dropped engine would otherwise abort
  // the whole test program. A test may also call Release itself, since the second call only logs
  // that it met null.
  std::shared_ptr<RenderExporter2> engine;
  ~Released() { engine->Release(); }
};

// Start is never called, so the first Cancel finds no filter to pass the request to, and each
// second call takes its own logged branch. None of the six calls may report an outcome, because no
// export was running.
TEST(RenderExporter2, RepeatedCallsAreLoggedAndIgnored) {
  test::CountingNotifier counting;
  auto engine = NewEngine(counting);
  LogCapture log;
  engine->Cancel();
  engine->Cancel();
  engine->Interrupt();
  engine->Interrupt();
  engine->Release();
  engine->Release();
  const std::string text = log.Stop();
  EXPECT_NE(text.find(" cancel but first filter null"), std::string::npos);
  EXPECT_NE(text.find(" exporter2 cancel twice?"), std::string::npos);
  EXPECT_NE(text.find(" exporter2 interrupt twice?"), std::string::npos);
  EXPECT_NE(text.find("RenderExporter2 release ~~~~"), std::string::npos);
  EXPECT_NE(text.find("RenderExporter2 release met null"), std::string::npos);
  EXPECT_EQ(counting.Outcomes(), 0);
}

// The engine is created inside the statement's braces so that its destructor runs within the
// process that is expected to die.
TEST(RenderExporter2DeathTest, DroppedWithoutRelease) {
  EXPECT_DEATH({ auto engine = std::make_shared<RenderExporter2>(); }, "dispatcher_ not null");
}

// Options for a small H.264 export with no audio options. Software decoding is forced, so the
// tests that use it don't depend on a hardware decoder.
std::shared_ptr<ExporterInfo2> PlainInfo(const std::string& url) {
  auto info = std::make_shared<ExporterInfo2>();
  info->url = url;
  info->videoEncodeOption = std::make_shared<VideoEncodeOption>();
  info->videoEncodeOption->codecId = AV_CODEC_ID_H264;
  info->videoEncodeOption->videoFormat = AV_PIX_FMT_YUV420P;
  info->videoEncodeOption->fileType = "mp4";
  info->videoEncodeOption->width = 160;
  info->videoEncodeOption->height = 96;
  info->videoEncodeOption->bitrate = 400000;
  info->videoEncodeOption->fps = 30;
  info->forceSoftwareDecode = true;
  return info;
}

// Both cases end before anything is rendered, yet each must give exactly one outcome: an empty
// source counts as finished, a clip that can't be opened as failed.
TEST(RenderExporter2, OutcomesBeforeTheChainIsBuilt) {
  fftest::TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    bool finishes;
  } cases[] = {
      {"no clip", {}, true},
      {"missing file", {dir.Path("gone.mp4")}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::CountingNotifier counting;
    Released r{NewEngine(counting)};
    auto source = std::make_shared<RenderExporterSource>();
    // An empty url list stands for a source without clips, not for a clip without files.
    if (!c.urls.empty()) source->AddClip(test::WholeFileClip(c.urls, 1000, 30));
    r.engine->Start(source, PlainInfo(dir.Path("out.mp4")));
    // The outcome is reported from the event thread, so the test has to wait for it before it
    // releases the engine and reads the counts.
    ASSERT_TRUE(counting.WaitOutcome());
    // The event thread has nothing more to do: Release joins it, then the counts are final.
    r.engine->Release();
    EXPECT_EQ(counting.Outcomes(), 1);
    EXPECT_EQ(counting.finishes, c.finishes ? 1 : 0);
    EXPECT_EQ(counting.failures, c.finishes ? 0 : 1);
    EXPECT_EQ(counting.progresses, 0);
    // No chain was built: nothing was written.
    EXPECT_FALSE(std::ifstream(dir.Path("out.mp4")).good());
  }
}

// Calls InitReader directly, without Start, so only the reader is set up and no outcome is due.
// Opening the clip reports the decoder type through the notifier: 0 for the H.264 file and 1 for
// the HEVC one.
TEST(RenderExporter2Reader, SoftwareDecodersAreReported) {
  const auto& files = test::EngineFiles();
  struct Case {
    std::string path;
    int type;
  } cases[] = {{files.h264, 0}, {files.hevc, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    test::CountingNotifier counting;
    Released r{NewEngine(counting)};
    auto clip = test::WholeFileClip({c.path}, 500, 30);
    ASSERT_EQ(r.engine->InitReader(clip, false), kWrexNoError);
    ASSERT_NE(r.engine->Reader(), nullptr);
    // Comparing whole vectors also checks the number of reports: none at all, or a second one for
    // the same clip, fails as well as a wrong type.
    EXPECT_EQ(counting.infoTypes, std::vector<int>{c.type});
    EXPECT_EQ(counting.Outcomes(), 0);
    // The reader stands at the clip's start.
    std::vector<std::shared_ptr<zor::MediaSample>> samples;
    ASSERT_EQ(r.engine->Reader()->NextSample(samples), kWrexNoError);
    ASSERT_FALSE(samples.empty());
    // With frames 33.3 ms apart, the bound of 40 lets the first or second frame pass but not the
    // third, at 66.7 ms.
    EXPECT_LT(samples.front()->meta->srcTimeMs, 40);
  }
}

// When InitReader is called directly, the error comes back only as its return value. The notifier
// hears nothing, whereas the same missing file under Start counts as a failure.
TEST(RenderExporter2Reader, MissingFileIsAnError) {
  test::CountingNotifier counting;
  Released r{NewEngine(counting)};
  fftest::TempDir dir;
  auto clip = test::WholeFileClip({dir.Path("gone.mp4")}, 1000, 30);
  const FErrorPtr err = r.engine->InitReader(clip, false);
  ASSERT_NE(err, kWrexNoError);
  EXPECT_TRUE(counting.infoTypes.empty());
  EXPECT_EQ(counting.Outcomes(), 0);
}

// InitReader blocks while the server stalls, so it runs on a second thread and Interrupt comes
// from this one. The future is declared last on purpose of order: its destructor waits for the
// thread before the clip and the engine, which the lambda captures by reference, go away.
TEST(RenderExporter2Reader, InterruptReachesAReaderThatStalls) {
  const auto body = fftest::ReadAll(test::EngineFiles().remote);
  ASSERT_FALSE(body.empty());
  zor::test::LocalHttpServer server(body, 1);
  test::CountingNotifier counting;
  Released r{NewEngine(counting)};
  auto clip = test::WholeFileClip({server.Url("/remote.mp4")}, 2000, 30);
  auto opening = std::async(std::launch::async, [&] { return r.engine->InitReader(clip, false); });
  server.WaitForStall();
  // Shows that the call is really blocked; without this, a reader that failed early by itself
  // would look like a successful interrupt.
  EXPECT_EQ(opening.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  r.engine->Interrupt();
  ASSERT_EQ(opening.wait_for(seconds(10)), std::future_status::ready);
  EXPECT_NE(opening.get(), kWrexNoError);
}

// The same stall, but reached through Start, so the result arrives as a notification instead of a
// return value. The interrupt must end the export as interrupted, not as failed or finished, and
// only once.
TEST(RenderExporter2, InterruptWhileTheFirstReaderStalls) {
  const auto body = fftest::ReadAll(test::EngineFiles().remote);
  zor::test::LocalHttpServer server(body, 1);
  fftest::TempDir dir;
  test::CountingNotifier counting;
  Released r{NewEngine(counting)};
  auto source = std::make_shared<RenderExporterSource>();
  source->AddClip(test::WholeFileClip({server.Url("/remote.mp4")}, 2000, 30));
  r.engine->Start(source, PlainInfo(dir.Path("out.mp4")));
  server.WaitForStall();
  EXPECT_FALSE(counting.WaitOutcome(std::chrono::milliseconds(200)));
  // The clock starts just before Interrupt, so the limit of 5 seconds covers only the engine's
  // reaction and not the time taken to reach the stall.
  const auto asked = std::chrono::steady_clock::now();
  r.engine->Interrupt();
  ASSERT_TRUE(counting.WaitOutcome(seconds(10)));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, seconds(5));
  // Released before counting, so that a late second outcome would still show in the numbers.
  r.engine->Release();
  EXPECT_EQ(counting.interrupts, 1);
  EXPECT_EQ(counting.Outcomes(), 1);
}

// The audio path over a real writer: the audio export makes the blocks, the
// write filter writes them.
class AudioPath : public ::testing::Test {
 protected:
  // The order matters: the writer must exist before NewWriteFilter wraps it, and the filter must
  // be started and have clip 0 opened before it takes units. The engine gets the two stages
  // through SetAudioStages and is never started, so the tests call its audio methods on their own
  // thread.
  void SetUp() override {
    auto video = std::make_shared<VideoEncodeOption>();
    video->codecId = AV_CODEC_ID_H264;
    video->videoFormat = AV_PIX_FMT_YUV420P;
    video->fileType = "mp4";
    video->width = 64;
    video->height = 48;
    video->bitrate = 200000;
    video->fps = 30;
    video->x264EncodeOption = std::make_shared<X264EncodeOption>(X264EncodeOption{"veryfast", "main", "", 31});
    auto audio = std::make_shared<AudioEncodeOption>();
    audio->audioBitrate = 96000;
    writer_ = std::make_shared<MediaFrameWriter>(dir_.Path("out.mp4"), video, audio);
    writeFilter_ = NewWriteFilter();
    ASSERT_EQ(writeFilter_->Start(), kWrexNoError);
    ASSERT_EQ(writeFilter_->FilterClipStart(0), kWrexNoError);
    audioExport_ = std::make_shared<AudioExport>(2, AV_CH_LAYOUT_STEREO);
    audioExport_->Init({}, 0.5, {});
    ASSERT_EQ(audioExport_->StartClip(0, 1.0, 0, 0, 2000, 0, 0, {1, 48000}, {ExporterTimeScale2(1.0, 0, 2000)}, true,
                                      ClipAudioMode2Default, false, 0, 0),
              kWrexNoError);
    engine_ = NewEngine(counting_);
    engine_->SetAudioStages(audioExport_, writeFilter_, kBlockMs);
  }
  // The engine needs its explicit Release here, because dropping engine_ with the fixture would
  // abort the process.
  void TearDown() override {
    writeFilter_->End();
    engine_->Release();
  }
  // A hook for derived fixtures to supply another filter. It is called from SetUp and not from a
  // constructor, so the override is the one that runs, and writer_ is already set by then.
  virtual std::shared_ptr<MediaWriteFilter> NewWriteFilter() { return std::make_shared<MediaWriteFilter>(writer_, 1); }

  // A decoded block of the clip at the media time.
  std::shared_ptr<InputUnit> AudioUnit(double mediaMs) {
    auto frame = zor::NewAudioFrame(AV_CH_LAYOUT_STEREO, 48000, 1024, AV_SAMPLE_FMT_FLTP);
    // The pts counts samples, 48 to a millisecond, and the cast drops the fraction: 21.333 ms
    // gives 1023.984 and so 1023. The exact media time travels in the sample's own time fields
    // below.
    frame->pts = static_cast<int64_t>(mediaMs * 48);
    auto sample = std::make_shared<zor::MediaSample>(frame);
    SetSrcTime(sample, mediaMs);
    SetSrcProgressTime(sample, mediaMs);
    SetMediaTime(sample, mediaMs);
    return std::make_shared<InputUnit>(std::vector<std::shared_ptr<zor::MediaSample>>{sample}, nullptr);
  }

  // Writes 30 fps frames from nextVideoMs_ up to and including mediaMs; from 0 to 200 that makes 7
  // frames. The 1e-6 absorbs the rounding of repeated additions, which could push the last frame
  // just past the limit and lose it.
  void WriteVideoUpTo(double mediaMs) {
    for (; nextVideoMs_ <= mediaMs + 1e-6; nextVideoMs_ += 1000.0 / 30) {
      auto frame = zor::NewAVFrame(64, 48, AV_PIX_FMT_YUV420P, 32);
      auto sample = std::make_shared<zor::MediaSample>(frame);
      SetSrcTime(sample, nextVideoMs_);
      SetSrcProgressTime(sample, nextVideoMs_);
      SetMediaTime(sample, nextVideoMs_);
      ASSERT_EQ(writeFilter_->Filter(std::make_shared<OutputUnit>(sample, false)), kWrexNoError);
    }
    // The filter may write in tasks on another thread, so VideoMs() could still lag behind if the
    // caller read it before they are done.
    writeFilter_->WaitAllTasks();
  }

  fftest::TempDir dir_;
  test::CountingNotifier counting_;
  std::shared_ptr<MediaFrameWriter> writer_;
  std::shared_ptr<MediaWriteFilter> writeFilter_;
  std::shared_ptr<AudioExport> audioExport_;
  std::shared_ptr<RenderExporter2> engine_;
  // Carries on between calls of WriteVideoUpTo. Setting it before the first call moves the start
  // of the file.
  double nextVideoMs_ = 0;
};

// Media times of the silent blocks a ComplementAudio call logged.
std::vector<double> SilentBlockTimes(const std::string& log) {
  std::vector<double> out;
  // The block at 0 has its own log text without a time, so its time is added by hand, ahead of the
  // others to keep the list in order.
  if (log.find(" complement to add first silent audio 0") != std::string::npos) out.push_back(0);
  // The expected times depend on this wording: if the engine's log line changes, blocks seem to be
  // missing.
  static const std::regex line(" complement to add silent audio clipIndex \\d+ audioMs ([0-9.]+)");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    out.push_back(std::stod((*it)[1]));
  return out;
}

// An audioMs of -1 means that no audio has been written. From there to 100 the blocks start at 0,
// 21.333 and so on to 85.332, as the next, at 106.665, would lie past the end. With an end of 20
// not even the block at 0 is added, and the time moves to 20. From 50 to 71 nothing fits either,
// since 71.333 is too late, and the time stays at 50.
TEST_F(AudioPath, ComplementAudioFillsWholeBlocksUpToTheEnd) {
  struct Case {
    double audioMs, endMs;
    std::vector<double> blocks;
    double outMs;
  } cases[] = {
      {-1, 100, {0, 21.333, 42.666, 63.999, 85.332}, 85.332},
      {-1, 20, {}, 20},
      {50, 71, {}, 50},
      {50, 100, {71.333, 92.666}, 92.666},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.audioMs);
    double audioMs = c.audioMs;
    LogCapture log;
    // audioMs goes in as the time of the last block written and comes back moved on to the last
    // one added.
    ASSERT_EQ(engine_->ComplementAudio(0, audioMs, c.endMs, kBlockMs), kWrexNoError);
    const auto times = SilentBlockTimes(log.Stop());
    ASSERT_EQ(times.size(), c.blocks.size());
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], c.blocks[i], 1e-6);
    EXPECT_NEAR(audioMs, c.outMs, 1e-6);
  }
}

std::vector<double> Times(const std::list<std::shared_ptr<zor::MediaSample>>& list) {
  std::vector<double> out;
  for (const auto& s : list) out.push_back(GetMediaTime(s));
  return out;
}

// Silence is put in before and after the cached transition blocks. In the first row it follows the
// last written time, 50, at 71.333, 92.666 and 113.999, stops before the cached 120, then goes on
// from 120 to 183.999, because 205.332 would pass the end at 200. With an empty cache the padding
// runs straight from audioMs.
TEST_F(AudioPath, TransitionAudioIsPaddedOnBothSides) {
  struct Case {
    const char* name;
    double audioMs;
    std::vector<double> cached;
    double endMs;
    std::vector<double> expected;
    double outMs;
  } cases[] = {
      {"both sides", 50, {120}, 200, {71.333, 92.666, 113.999, 120, 141.333, 162.666, 183.999}, 183.999},
      {"from nothing written", -1, {30}, 60, {0, 21.333, 30, 51.333}, 51.333},
      {"no room before the first block", -1, {10}, 40, {10}, 10},
      {"nothing cached, nothing to pad", 190, {}, 200, {}, 190},
      {"nothing cached, padded", 100, {}, 200, {121.333, 142.666, 163.999, 185.332}, 185.332},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This refers to the engine's own list, which still holds the previous row's blocks and
    // padding, so it is cleared for each row.
    auto& list = engine_->AudioCutCacheList();
    list.clear();
    for (double t : c.cached) list.push_back(audioExport_->NewSilentSample(t));
    double audioMs = c.audioMs;
    ASSERT_EQ(engine_->ComplementAudioCutCache(1, audioMs, c.endMs, kBlockMs), kWrexNoError);
    const auto got = Times(list);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6) << i;
    EXPECT_NEAR(audioMs, c.outMs, 1e-6);
  }
}

// WriteCachedAudio takes units from the front of the engine's queue while their media time is not
// past the video already written. That keeps audio from running ahead of video in the file. The
// argument true, for the end of the export, lifts the limit.
TEST_F(AudioPath, AudioWaitsForTheWrittenVideo) {
  auto& cache = engine_->AudioCacheList();
  for (int i = 0; i < 20; ++i) cache.push_back(AudioUnit(i * kBlockMs));
  // No video written yet: nothing goes.
  ASSERT_EQ(engine_->WriteCachedAudio(false), kWrexNoError);
  EXPECT_EQ(cache.size(), 20u);

  WriteVideoUpTo(200);
  ASSERT_NEAR(writeFilter_->VideoMs(), 200, 1e-6);
  ASSERT_EQ(engine_->WriteCachedAudio(false), kWrexNoError);
  ASSERT_FALSE(cache.empty());
  // Blocks at or before the video time went; the first one left lies after it.
  EXPECT_GT(GetMediaTime(cache.front()->samples_.front()), 200);
  EXPECT_EQ(cache.size(), 20u - 10u);  // 0 .. 191.997 went

  // A block exactly at the video time goes too.
  cache.clear();
  // Uses VideoMs() itself instead of 200, because the sum of the frame steps may differ from 200
  // in the last digits and this case needs exact equality.
  cache.push_back(AudioUnit(writeFilter_->VideoMs()));
  ASSERT_EQ(engine_->WriteCachedAudio(false), kWrexNoError);
  EXPECT_TRUE(cache.empty());

  // 900 lies far past the written video at 200, so the block stays until the call with true sends
  // it.
  cache.push_back(AudioUnit(900));
  ASSERT_EQ(engine_->WriteCachedAudio(false), kWrexNoError);
  EXPECT_EQ(cache.size(), 1u);
  ASSERT_EQ(engine_->WriteCachedAudio(true), kWrexNoError);
  EXPECT_TRUE(cache.empty());
  EXPECT_EQ(counting_.Outcomes(), 0);
}

// A write filter that writes on the caller's thread, as soon as a unit comes.
struct InlineWriteFilter : MediaWriteFilter {
  using MediaWriteFilter::MediaWriteFilter;
  void RunTask(const std::function<void()>& task) override { task(); }
};

// With this filter a unit is written before the call that handed it over returns. An engine that
// read the block's time only afterwards would find the file's time there, so the mistake shows on
// every run instead of depending on thread timing.
class InlineAudioPath : public AudioPath {
 protected:
  std::shared_ptr<MediaWriteFilter> NewWriteFilter() override {
    return std::make_shared<InlineWriteFilter>(writer_, 1);
  }
};

// The writer turns each block's media time into the file's, on its own thread;
// the engine keeps the media time of the last block it handed over, whenever
// the writer gets to the block.
TEST_F(InlineAudioPath, LastAudioTimeIsTheBlocksMediaTime) {
  // The file starts with the first video frame, at 100 ms: file times are 100 ms less.
  nextVideoMs_ = 100;
  WriteVideoUpTo(400);
  auto& cache = engine_->AudioCacheList();
  // The 12 blocks run from 100 to 334.663 ms, all before the last video frame at 400, so one call
  // hands all of them over.
  for (int i = 0; i < 12; ++i) cache.push_back(AudioUnit(100 + i * kBlockMs));
  ASSERT_EQ(engine_->WriteCachedAudio(false), kWrexNoError);
  // Makes sure that audio was written at all, so that the comparison below doesn't just match two
  // untouched values.
  ASSERT_GT(writeFilter_->AudioMs(), 100);
  // Both should be 334.663. A time taken after the conversion to file time would be 234.663, far
  // outside the tolerance.
  EXPECT_NEAR(engine_->LastAudioMediaMs(), writeFilter_->AudioMs(), 1e-6);
}

}  // namespace
}  // namespace wrex
