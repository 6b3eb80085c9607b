// The clip readers behind the facade, synchronous and on decode threads, against
// ffprobe's view of recordings made by Debian's ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>

#include "fixture.h"
#include "media_frame_reader.h"
#include "media_frame_reader_internal.h"
#include "reader_fixtures.h"
#include "reader_test_util.h"
#include "sample_time.h"
#include "temp_dir.h"
#include "test_sources.h"

namespace wrex {
namespace {

using test::Fixtures;
using test::Got;
using test::Kind;
using test::ReadAll;

std::unique_ptr<MediaFrameReader> Prepared(const std::vector<std::string>& urls, bool async, bool videoOnly = false) {
  auto reader = std::make_unique<MediaFrameReader>(urls, 0);
  EXPECT_EQ(reader->Prepare(videoOnly, async, false), kWrexNoError);
  return reader;
}

void ExpectMatchesProbe(const std::vector<Got>& got, const std::string& path, const std::string& kind) {
  const auto probe = test::ProbeFrames(path, kind);
  ASSERT_EQ(got.size(), probe.size()) << path << " " << kind;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].ms, probe[i].ms, 0.001) << path << " " << kind << " #" << i;
    if (kind == "v") EXPECT_EQ(got[i].key == 1, probe[i].key) << path << " #" << i;
  }
}

TEST(MediaFrameReaderTest, SynchronousAndAsynchronousReadingGiveTheSameSamples) {
  const struct {
    std::vector<std::string> urls;
    bool videoOnly;
  } cases[] = {
      {{Fixtures().av}, false},
      {{Fixtures().ntsc}, false},
      {{Fixtures().av}, true},
      {{Fixtures().lens0, Fixtures().lens1}, false},
      {{Fixtures().av, Fixtures().lens0, Fixtures().lens1}, false},  // three urls: the first file alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.urls.front() + " urls " + std::to_string(c.urls.size()) + (c.videoOnly ? " video only" : ""));
    auto sync = Prepared(c.urls, false, c.videoOnly);
    auto async = Prepared(c.urls, true, c.videoOnly);
    async->StartAsync();
    const auto a = ReadAll(*sync);
    const auto b = ReadAll(*async);
    EXPECT_EQ(a, b);
    ExpectMatchesProbe(Kind(a, true), c.urls.front(), "v");
    if (c.videoOnly) {
      EXPECT_TRUE(Kind(a, false).empty());
      EXPECT_FALSE(sync->GetAudioTrack());
      EXPECT_FALSE(async->GetAudioTrack());
    } else {
      ExpectMatchesProbe(Kind(a, false), c.urls.front(), "a");
      EXPECT_TRUE(sync->GetAudioTrack());
    }
    for (const auto& call : a) EXPECT_EQ(call.size(), c.urls.size() == 2 && call.front().video ? 2u : 1u);
    if (c.urls.size() == 2) ExpectMatchesProbe(Kind(a, true, 1), c.urls[1], "v");
    // At the end every further read hands out nothing.
    for (auto* reader : {sync.get(), async.get()}) {
      for (int i = 0; i < 5; ++i) {
        std::vector<std::shared_ptr<zor::MediaSample>> none;
        EXPECT_EQ(reader->NextSample(none), kWrexNoError);
        EXPECT_TRUE(none.empty());
      }
    }
  }
}

// The first sample after an accurate seek, and every sample after it, in both modes.
TEST(MediaFrameReaderTest, AccurateSeekStartsAtTheFirstFrameAtOrAfterTheTarget) {
  const auto all = ReadAll(*Prepared({Fixtures().av}, false));
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "sync");
    MediaFrameReaderInternal reader(Fixtures().av, 0);
    ASSERT_EQ(reader.Init(false, async, false), kWrexNoError);
    ASSERT_EQ(reader.Seek(1000, true), kWrexNoError);
    reader.StartAsync();
    std::vector<Got> got;
    for (;;) {
      std::shared_ptr<zor::MediaSample> sample;
      ASSERT_EQ(reader.NextSample(sample, -1), kWrexNoError);
      if (!sample) break;
      got.push_back(test::Describe(sample));
    }
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.front().video);
    EXPECT_NEAR(got.front().ms, 1000.0, 1e-6);
    // Video from 1000 ms on is the full reading's; no audio before the target.
    std::vector<Got> tail;
    for (const auto& g : Kind(all, true))
      if (g.ms >= 1000.0 - 1e-6) tail.push_back(g);
    std::vector<Got> video;
    for (const auto& g : got)
      if (g.video) video.push_back(g);
    EXPECT_EQ(video, tail);
    for (const auto& g : got)
      if (!g.video) EXPECT_GE(g.ms, 1000.0 - 1e-6);
  }
}

TEST(MediaFrameReaderTest, AccurateSeekPastTheEndGivesAtMostTheDrainedFrames) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "sync");
    MediaFrameReaderInternal reader(Fixtures().av, 0);
    // One decoder thread: no frames held by frame threads besides the B-frame delay.
    reader.SetConfigurationVideoDecodeSettingCallBack(
        [](zor::OutputSettings& s) { s[zor::OutputSettingKey::kVideoThreads] = 1; });
    ASSERT_EQ(reader.Init(true, async, false), kWrexNoError);
    ASSERT_EQ(reader.Seek(5000, true), kWrexNoError);
    reader.StartAsync();
    int samples = 0;
    for (int i = 0; i < 100; ++i) {
      std::shared_ptr<zor::MediaSample> sample;
      ASSERT_EQ(reader.NextSample(sample, -1), kWrexNoError);
      if (!sample) break;
      ++samples;
    }
    // Every frame decoded on the way was before the target; only the decoder's last delayed frames remain.
    EXPECT_LE(samples, 3);
    std::shared_ptr<zor::MediaSample> none;
    EXPECT_EQ(reader.NextSample(none, -1), kWrexNoError);
    EXPECT_FALSE(none);
  }
}

TEST(MediaFrameReaderTest, SeekToAdjustTimeCutsToWholeFrames) {
  const struct {
    std::string path;
    bool async;
    double target;
    double firstFrameMs;  // the first frame at or after the cut time
  } cases[] = {
      {Fixtures().ntsc, false, 1000, 29 * 1001.0 / 30},  // 967.6333: 29 whole frames of 33.3667 ms
      {Fixtures().ntsc, true, 1000, 30 * 1001.0 / 30},   // before the thread opened the file: 35 ms frames, 980
      {Fixtures().av, false, 1000, 1000},                // exactly 30 frames stays 30 frames
      {Fixtures().av, false, 1010, 1000},
      {Fixtures().av, true, 100, 100},                   // 70 ms: the first frame at or after it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.async ? " async " : " sync ") + std::to_string(c.target));
    auto reader = Prepared({c.path}, c.async);
    ASSERT_EQ(reader->SeekToAdjustTime(c.target, true), kWrexNoError);
    reader->StartAsync();
    std::vector<std::shared_ptr<zor::MediaSample>> samples;
    ASSERT_EQ(reader->NextSample(samples), kWrexNoError);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_TRUE(IsMediaSampleVideo(samples[0]));
    EXPECT_NEAR(samples[0]->meta->srcTimeMs, c.firstFrameMs, 1e-3);
  }
}

TEST(MediaFrameReaderTest, FrameDurationComesFromTheRealBaseFrameRateOnceOpen) {
  MediaFrameReaderInternal reader(Fixtures().ntsc, 0);
  EXPECT_DOUBLE_EQ(reader.FrameDurationMs(), 35.0);
  ASSERT_EQ(reader.Init(false, false, false), kWrexNoError);
  EXPECT_NEAR(reader.FrameDurationMs(), 33.3667, 1e-4);
}

TEST(MediaFrameReaderTest, DualLensPairsAreMatchedBySourceTime) {
  const struct {
    std::string name;
    std::string second;
    std::vector<double> firstMs;   // first lens, pair by pair
    std::vector<double> secondMs;  // second lens
    const char* line;              // logged once
  } cases[] = {
      {"in step", Fixtures().lens1, {}, {}, nullptr},
      {"second a frame late", Fixtures().lens1Late, {}, {}, "src time rematch = 33.3333"},
      {"second a frame shorter", Fixtures().lens1Short, {}, {}, " 5.7k lack one video frame?"},
      {"second at 25 fps", Fixtures().lens1Pal, {}, {}, "video frame src time mismatch\n"},
  };
  auto frameMs = [](int n, double fps) { return n * 1000.0 / fps; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zor::test::LogCapture log;
    auto reader = Prepared({Fixtures().lens0, c.second}, false);
    const auto calls = ReadAll(*reader);
    const std::string text = log.Stop();
    const auto first = Kind(calls, true, 0);
    const auto second = Kind(calls, true, 1);
    ASSERT_EQ(first.size(), second.size());
    std::vector<double> a, b;
    for (size_t i = 0; i < first.size(); ++i) a.push_back(first[i].ms), b.push_back(second[i].ms);
    std::vector<double> wantA, wantB;
    if (c.second == Fixtures().lens1) {
      for (int n = 0; n < 30; ++n) wantA.push_back(frameMs(n, 30)), wantB.push_back(frameMs(n, 30));
    } else if (c.second == Fixtures().lens1Late) {
      // The first lens is sought to the second's first frame; frame 0 of the first lens is skipped.
      for (int n = 1; n < 30; ++n) wantA.push_back(frameMs(n, 30)), wantB.push_back(frameMs(n, 30));
    } else if (c.second == Fixtures().lens1Short) {
      // The first lens's last frame has no partner: the reader ends there.
      for (int n = 0; n < 29; ++n) wantA.push_back(frameMs(n, 30)), wantB.push_back(frameMs(n, 30));
    } else {
      // One resync attempt at the second pair (40 ms: the first lens lands on 66.7), then none.
      for (int n = 0; n < 25; ++n) wantB.push_back(frameMs(n, 25));
      wantA = {0};
      for (int n = 2; wantA.size() < wantB.size(); ++n) wantA.push_back(frameMs(n, 30));
    }
    ASSERT_EQ(a.size(), wantA.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(a[i], wantA[i], 1e-3) << i;
      EXPECT_NEAR(b[i], wantB[i], 1e-3) << i;
    }
    // Audio comes from the first file alone, one sample per call.
    const auto audio = Kind(calls, false);
    EXPECT_FALSE(audio.empty());
    for (const auto& call : calls)
      if (!call.front().video) EXPECT_EQ(call.size(), 1u);
    if (c.line) EXPECT_NE(text.find(c.line), std::string::npos) << text.substr(0, 2000);
  }
}

// A pair's sound comes from the first file that has one: the second's when the first has none.
// The pictures stay in lens order.
TEST(MediaFrameReaderTest, DualLensSoundComesFromTheFileThatHasIt) {
  const std::vector<std::string> pairs[] = {{Fixtures().lens0, Fixtures().lens1}, {Fixtures().lens1, Fixtures().lens0}};
  for (const auto& urls : pairs) {
    for (const bool async : {false, true}) {
      SCOPED_TRACE(urls.front() + (async ? " async" : " sync"));
      auto reader = Prepared(urls, async);
      if (async) reader->StartAsync();
      const auto calls = ReadAll(*reader);
      ASSERT_TRUE(reader->GetAudioTrack());
      ExpectMatchesProbe(Kind(calls, false), Fixtures().lens0, "a");
      ExpectMatchesProbe(Kind(calls, true, 0), urls[0], "v");
      ExpectMatchesProbe(Kind(calls, true, 1), urls[1], "v");
    }
  }
  // Asked for the pictures alone, neither file's sound is read.
  auto pictures = Prepared({Fixtures().lens1, Fixtures().lens0}, false, true);
  EXPECT_TRUE(Kind(ReadAll(*pictures), false).empty());
  EXPECT_FALSE(pictures->GetAudioTrack());
}

// A lens file whose pictures have a hole (or start late) puts the pairs out of step: the lagging file
// reads on to the other's picture, and the sound it holds on the way comes out whole, once, in order.
// Times rounded by a file's time scale still pair the pictures of one instant.
TEST(MediaFrameReaderTest, DualLensResyncKeepsThePairsAndTheSound) {
  fftest::TempDir dir;
  // The second lens without pictures 10 to 19, the others at their own times.
  const std::string holed = dir.Path("holed_10.mp4");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30", "-t", "1", "-vf",
                                     "select='not(between(n,10,19))'", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                                     "-bf", "2", "-g", "10", "-fps_mode", "passthrough", "-video_track_timescale",
                                     "600", holed}));
  // The second lens in a millisecond time scale: 33 ms for 33.33.
  const std::string rounded = dir.Path("rounded_10.mp4");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30", "-t", "1", "-pix_fmt",
                                     "yuv420p", "-c:v", "libx264", "-bf", "2", "-g", "10", "-video_track_timescale",
                                     "1000", rounded}));
  std::vector<double> holedMs, lateMs, wholeMs, roundedMs;
  for (int n = 0; n < 30; ++n) {
    roundedMs.push_back(std::round(n * 1000.0 / 30));
    wholeMs.push_back(n * 1000.0 / 30);
    if (n < 10 || n > 19) holedMs.push_back(n * 1000.0 / 30);
    if (n > 0) lateMs.push_back(n * 1000.0 / 30);
  }
  const struct {
    const char* name;
    std::vector<std::string> urls;
    std::vector<double> pairMs;    // both lenses, pair by pair
    std::vector<double> secondMs;  // the second lens's where its times differ
  } cases[] = {
      {"second with a hole", {Fixtures().lens0, holed}, holedMs, {}},
      {"sound in the second, the first with a hole", {holed, Fixtures().lens0}, holedMs, {}},
      {"second a frame late", {Fixtures().lens0, Fixtures().lens1Late}, lateMs, {}},
      {"in step", {Fixtures().lens0, Fixtures().lens1}, wholeMs, {}},
      {"second in whole milliseconds", {Fixtures().lens0, rounded}, wholeMs, roundedMs},
  };
  for (const auto& c : cases) {
    for (const bool async : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (async ? " async" : " sync"));
      auto reader = Prepared(c.urls, async);
      if (async) reader->StartAsync();
      const auto calls = ReadAll(*reader);
      const auto first = Kind(calls, true, 0), second = Kind(calls, true, 1);
      ASSERT_EQ(first.size(), c.pairMs.size());
      ASSERT_EQ(second.size(), c.pairMs.size());
      for (size_t i = 0; i < c.pairMs.size(); ++i) {
        EXPECT_NEAR(first[i].ms, c.pairMs[i], 1e-3) << i;
        EXPECT_NEAR(second[i].ms, (c.secondMs.empty() ? c.pairMs : c.secondMs)[i], 1e-3) << i;
      }
      ExpectMatchesProbe(Kind(calls, false), Fixtures().lens0, "a");
    }
  }
}

TEST(MediaFrameReaderTest, ImageClipSamplesCarryFrameTimesAndNoPicture) {
  const struct {
    AVRational rate;
    std::vector<double> ms;
  } cases[] = {
      {{30, 1}, {0, 33.333333, 66.666667, 100, 133.333333}},
      {{30000, 1001}, {0, 33.366667, 66.733333, 100.1}},
      {{25, 1}, {0, 40, 80}},
  };
  for (const auto& c : cases) {
    MediaFrameReader reader(c.rate, 5000, 0);
    ASSERT_EQ(reader.Prepare(true, false, true), kWrexNoError);
    EXPECT_EQ(reader.SeekToAdjustTime(1000, true), kWrexNoError);  // no effect
    EXPECT_FALSE(reader.GetVideoTrack());
    for (double ms : c.ms) {
      std::vector<std::shared_ptr<zor::MediaSample>> samples;
      ASSERT_EQ(reader.NextSample(samples), kWrexNoError);
      ASSERT_EQ(samples.size(), 1u);
      const auto& s = samples[0];
      EXPECT_FALSE(s->frame);
      EXPECT_FALSE(s->packet);
      EXPECT_TRUE(MetaFlag(s, "isImageSample"));
      EXPECT_FALSE(IsMediaSampleVideo(s));
      EXPECT_NEAR(s->meta->srcTimeMs, ms, 1e-6);
      EXPECT_NEAR(s->meta->srcProgressTimeMs, ms, 1e-6);
      EXPECT_NEAR(s->meta->mediaTimeMs, ms, 1e-6);
      EXPECT_EQ(s->meta->srcIdxTimed.segmentIndex, 0);
      EXPECT_EQ(s->meta->srcIdxTimed.timeMs, 0.0);
    }
  }
}

TEST(MediaFrameReaderTest, OpenFailuresInBothModes) {
  const struct {
    std::string path;
    int code;  // 0: any failure
  } cases[] = {
      {Fixtures().audioOnly, -20001},
      {Fixtures().root + "/missing.mp4", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    MediaFrameReader sync({c.path}, 0);
    auto error = sync.Prepare(false, false, false);
    ASSERT_TRUE(error);
    if (c.code) EXPECT_EQ(error->code, c.code);
    if (c.code) EXPECT_EQ(error->description, "no video track");

    // Asynchronous: the open fails on the decode thread and shows at the first read.
    MediaFrameReader async({c.path}, 0);
    ASSERT_EQ(async.Prepare(false, true, false), kWrexNoError);
    async.StartAsync();
    std::vector<std::shared_ptr<zor::MediaSample>> samples;
    auto read = async.NextSample(samples);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->code, error->code);
    EXPECT_TRUE(samples.empty());
    // The failed open marks the tracks known: no twenty-second wait.
    auto track = std::async(std::launch::async, [&] { return async.GetVideoTrack(); });
    ASSERT_EQ(track.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(track.get());
  }
}

TEST(MediaFrameReaderTest, BeforeTheThreadStartsTheTrackWaitTimesOut) {
  zor::test::LogCapture log;
  MediaFrameReaderInternal reader(Fixtures().av, 0);
  ASSERT_EQ(reader.Init(false, true, false), kWrexNoError);
  reader.WaitAsyncDecode(50);
  const std::string text = log.Stop();
  EXPECT_NE(text.find("GetVideoTrack wait timeout 50"), std::string::npos);
}

TEST(MediaFrameReaderTest, ASeekWhileSamplesAreQueuedComesAfterThem) {
  MediaFrameReaderInternal reader(Fixtures().av, 0);
  ASSERT_EQ(reader.Init(true, true, false), kWrexNoError);
  reader.StartAsync();
  std::shared_ptr<zor::MediaSample> sample;
  ASSERT_EQ(reader.NextSample(sample, -1), kWrexNoError);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->meta->srcTimeMs, 0.0);
  ASSERT_EQ(reader.Seek(2000, true), kWrexNoError);
  // Up to three queued frames and the one being made, all from before the seek, then 2000 ms.
  std::vector<double> times;
  for (int i = 0; i < 6; ++i) {
    sample.reset();
    ASSERT_EQ(reader.NextSample(sample, -1), kWrexNoError);
    ASSERT_TRUE(sample);
    times.push_back(sample->meta->srcTimeMs);
    if (std::fabs(times.back() - 2000.0) < 1e-6) break;
  }
  ASSERT_FALSE(times.empty());
  EXPECT_NEAR(times.back(), 2000.0, 1e-6);
  EXPECT_LE(times.size(), 5u);
  for (size_t i = 0; i + 1 < times.size(); ++i) EXPECT_NEAR(times[i], (i + 1) * 1000.0 / 30, 1e-3);
}

// Frames an edit list cuts decode but are not given, on the default (hardware) path as on the
// software one: a lead-in before the first shown frame, and the second edit's lead-in (from its key
// frame) after the first edit's end, whose times lie before it.
TEST(MediaFrameReaderTest, FramesAnEditListCutsAreNotGiven) {
  const struct {
    std::string path;
    bool seek;  // the export's start seek to 0
    size_t frames;
    size_t step;  // frames from here on are a frame later (the demuxer times the second edit so, as ffprobe shows)
  } cases[] = {{Fixtures().leadIn, false, 75, 75}, {Fixtures().leadIn, true, 75, 75}, {Fixtures().twoEdits, true, 45, 30}};
  for (const auto& c : cases) {
    for (bool hw : {false, true}) {
      for (bool async : {false, true}) {
        SCOPED_TRACE(c.path + (c.seek ? " seek" : "") + (hw ? " default" : " software") + (async ? " async" : ""));
        MediaFrameReader reader({c.path}, 0);
        ASSERT_EQ(reader.Prepare(true, async, hw), kWrexNoError);
        if (c.seek) ASSERT_EQ(reader.SeekToAdjustTime(0, true), kWrexNoError);
        reader.StartAsync();
        std::vector<double> times;
        for (size_t i = 0; i < 200; ++i) {
          std::vector<std::shared_ptr<zor::MediaSample>> samples;
          ASSERT_EQ(reader.NextSample(samples), kWrexNoError);
          if (samples.empty()) break;
          times.push_back(samples[0]->meta->srcTimeMs);
        }
        ASSERT_EQ(times.size(), c.frames);
        for (size_t n = 0; n < times.size(); ++n)
          EXPECT_NEAR(times[n], (n < c.step ? n : n + 1) * 1000.0 / 30, 1e-3) << n;
      }
    }
  }
}

TEST(MediaFrameReaderDeathTest, CallingOrderIsChecked) {
  EXPECT_DEATH(
      {
        MediaFrameReader reader({Fixtures().root + "/missing.mp4"}, 0);
        reader.Prepare(false, false, false);
        std::vector<std::shared_ptr<zor::MediaSample>> samples;
        reader.NextSample(samples);
      },
      " not prepared when NextSample");
  EXPECT_DEATH(
      {
        MediaFrameReader reader({Fixtures().av}, 0);
        reader.Prepare(false, false, false);
        reader.Prepare(false, false, false);
      },
      " prepared twice ");
  EXPECT_DEATH(
      {
        MediaFrameReader reader({Fixtures().av}, 0);
        reader.Prepare(false, false, false);
        reader.SetConfigurationVideoDecodeSettingCallBack([](zor::OutputSettings&) {});
      },
      "need set before prepare");
  EXPECT_DEATH(
      {
        // After a failure item the decode thread has stopped: one more read is a caller error.
        MediaFrameReader reader({Fixtures().audioOnly}, 0);
        reader.Prepare(false, true, false);
        std::vector<std::shared_ptr<zor::MediaSample>> samples;
        reader.NextSample(samples);
        reader.NextSample(samples);
      },
      "lastOneConsumed_");
}

TEST(MediaFrameReaderTest, SettingsCallbackAndListenerReachTheVideoDecoder) {
  for (bool async : {false, true}) {
    MediaFrameReader reader({Fixtures().lens0, Fixtures().lens1}, 0);
    std::atomic<int> callbacks{0}, reports{0};
    reader.SetConfigurationVideoDecodeSettingCallBack([&](zor::OutputSettings& s) {
      ++callbacks;
      EXPECT_EQ(zor::any_cast<bool>(s.at(zor::OutputSettingKey::kEnableVideoHwaccel)), false);
      EXPECT_EQ(zor::any_cast<bool>(s.at(zor::OutputSettingKey::kFixOutputKeyFrame)), true);
      s[zor::OutputSettingKey::kVideoThreads] = 1;
    });
    reader.SetVideoDecoderListener([&](const zor::VideoDecoderInfo& info) {
      ++reports;
      EXPECT_FALSE(info.hwaccel);
    });
    ASSERT_EQ(reader.Prepare(false, async, false), kWrexNoError);
    reader.StartAsync();
    ASSERT_TRUE(reader.GetVideoTrack());
    std::vector<std::shared_ptr<zor::MediaSample>> samples;
    ASSERT_EQ(reader.NextSample(samples), kWrexNoError);
    samples.clear();
    ASSERT_EQ(reader.NextSample(samples), kWrexNoError);
    EXPECT_EQ(callbacks, 2);  // once per file
    EXPECT_GE(reports, 2);
  }
}

}  // namespace
}  // namespace wrex
