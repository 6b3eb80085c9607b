/*
 * Runs FrameExporter over the fixture recordings and checks which frames come out, with what
 * times, flags and errors. Many tests go through Prepared, which builds a software-decoding
 * exporter and prepares it; NextVideoFrame then fills a sample until it returns an error, and Seek
 * moves the position. Expected times come from kFrameMs, so frame 30 is expected at 30 * 1001 / 30
 * = 1001 ms. The death test at the end pins the order of calls: settings callback, Prepare, then
 * Seek and NextVideoFrame, with no read after Release.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "frame_export_fixtures.h"
#include "fixture.h"
#include "frame_exporter.h"

namespace wrex {
namespace {

using test::Fixtures;
using test::kFrameMs;
using K = zor::OutputSettingKey;

// Passed as the settings callback, so decoding does not depend on the machine's hardware.
// HardwareDecodingByDefault shows the effect: frames arrive as YUV420P instead of VideoToolbox
// surfaces.
void Software(zor::OutputSettings& s) {
  s[K::kEnableVideoHwaccel] = false;
  s[K::kCopyVideoHwaccel] = false;
  s[K::kVideoThreads] = 0;
}

// The callback has to be set before Prepare, since setting it later aborts (see CallingOrder). A
// failed Prepare is recorded with EXPECT, so the exporter is still returned and the calling test
// goes on with it.
std::shared_ptr<FrameExporter> Prepared(const std::vector<std::string>& urls) {
  auto exporter = std::make_shared<FrameExporter>(urls, 0);
  exporter->SetConfigurationVideoDecodeSettingCallBack(Software);
  auto r = exporter->Prepare();
  EXPECT_EQ(r, kWrexNoError) << (r ? r->description : "");
  return exporter;
}

// One url gives one frame per sample and two urls give a pair in the order of the urls. Three urls
// fall back to a single frame from the first file. The widths tell the files apart: 96 is main, 64
// is lens10, so {lens10, main} must give 64 then 96.
TEST(FrameExporter, UrlCountChoosesTheReader) {
  const auto& f = Fixtures();
  struct Case {
    std::vector<std::string> urls;
    std::vector<int> widths;  // 96 main, 64 second lens
  } cases[] = {
      {{f.main}, {96}},
      {{f.main, f.lens10}, {96, 64}},
      {{f.lens10, f.main}, {64, 96}},
      {{f.main, f.lens10, f.lens10}, {96}},
  };
  // The url count is printed with a failure, because the cases carry no name.
  for (const auto& c : cases) {
    auto exporter = Prepared(c.urls);
    ASSERT_EQ(exporter->Seek(0, false), kWrexNoError);
    std::shared_ptr<FrameExporterSample> sample;
    ASSERT_EQ(exporter->NextVideoFrame(sample), kWrexNoError) << c.urls.size() << " urls";
    ASSERT_EQ(sample->frames.size(), c.widths.size()) << c.urls.size() << " urls";
    for (size_t i = 0; i < c.widths.size(); ++i) EXPECT_EQ(sample->frames[i]->width, c.widths[i]);
    EXPECT_DOUBLE_EQ(sample->meta->srcTime, 0.0);
    EXPECT_TRUE(sample->meta->isKeyFrame);
    exporter->Release();
  }
}

// Reads main from start to end without a seek, so Prepare must leave the exporter at the first
// frame. Frame 30 is due at 1001 ms and is a key frame (30 % 30 == 0); frame 31 is due at about
// 1034.37 ms and is not.
TEST(FrameExporter, ReadsEveryFrameThenReportsTheEnd) {
  auto exporter = Prepared({Fixtures().main});
  for (int n = 0; n < 90; ++n) {
    std::shared_ptr<FrameExporterSample> sample;
    ASSERT_EQ(exporter->NextVideoFrame(sample), kWrexNoError) << "frame " << n;
    EXPECT_NEAR(sample->meta->srcTime, n * kFrameMs, 1e-6) << "frame " << n;
    EXPECT_DOUBLE_EQ(sample->meta->mediaTime, sample->meta->srcTime);
    EXPECT_EQ(sample->meta->isKeyFrame, n % 30 == 0) << "frame " << n;
    EXPECT_DOUBLE_EQ(sample->meta->rotate, 0.0);
  }
  // The end is asked for twice: a further request after it must give the same error again, not a
  // stale frame or a different code.
  for (int i = 0; i < 2; ++i) {
    std::shared_ptr<FrameExporterSample> sample;
    auto r = exporter->NextVideoFrame(sample);
    ASSERT_NE(r, kWrexNoError);
    EXPECT_EQ(r->code, -4001);
    EXPECT_EQ(r->description, "no frame after send eof");
    EXPECT_EQ(sample, nullptr);  // written only on success
  }
  // A seek has to undo the end state, so that reading starts over at frame 0.
  ASSERT_EQ(exporter->Seek(0, false), kWrexNoError);
  std::shared_ptr<FrameExporterSample> again;
  ASSERT_EQ(exporter->NextVideoFrame(again), kWrexNoError);
  EXPECT_DOUBLE_EQ(again->meta->srcTime, 0.0);
}

// The recording keeps its lead-in in the file, so the decoder sees 90 frames, but the edit list
// starts at frame 15 and 90 - 15 = 75 must be given, with times counted from 0. Both the software
// and the default path are run, since each has to drop the lead-in.
TEST(FrameExporter, FramesAnEditListCutsAreNotGiven) {
  for (bool software : {true, false}) {
    // Built directly because Prepared would install the software callback for the default path
    // too.
    FrameExporter exporter({Fixtures().editList}, 0);
    if (software) exporter.SetConfigurationVideoDecodeSettingCallBack(Software);
    ASSERT_EQ(exporter.Prepare(), kWrexNoError);
    const char* path = software ? "software" : "default";
    std::vector<double> times;
    for (;;) {
      std::shared_ptr<FrameExporterSample> sample;
      if (exporter.NextVideoFrame(sample) != kWrexNoError) break;
      times.push_back(sample->meta->srcTime);
      // The 16th frame given has index 15 and is source frame 15 + 15 = 30, a key frame of main. A
      // wrong cut would put the flag on another index.
      if (times.size() == 16) EXPECT_TRUE(sample->meta->isKeyFrame) << path;
    }
    ASSERT_EQ(times.size(), 75u) << path;
    for (size_t n = 0; n < times.size(); ++n) EXPECT_NEAR(times[n], n * kFrameMs, 0.01) << path << " frame " << n;
    struct Case {
      double target;
      int frame;
    } seeks[] = {{-100, 0}, {0, 0}, {10, 1}, {40 * kFrameMs, 40}};
    // The exporter has just been read to its end, so these seeks also prove that it can go back.
    // Targets are on the edited timeline: 10 ms lies between frame 0 and frame 1 (33.37 ms), so
    // the accurate seek gives frame 1, and -100 gives the first frame.
    for (const auto& c : seeks) {
      ASSERT_EQ(exporter.Seek(c.target, true), kWrexNoError) << path << " " << c.target;
      std::shared_ptr<FrameExporterSample> sample;
      ASSERT_EQ(exporter.NextVideoFrame(sample), kWrexNoError) << path << " " << c.target;
      EXPECT_NEAR(sample->meta->srcTime, c.frame * kFrameMs, 0.01) << path << " " << c.target;
    }
  }
}

// Two edits: the first one's tail and the second one's lead-in decode but are not given; on the
// software path the container's marks must not drop the second edit's frames that share their times.
TEST(FrameExporter, FramesTwoEditsCutAreNotGiven) {
  for (bool software : {true, false}) {
    FrameExporter exporter({Fixtures().twoEdits}, 0);
    if (software) exporter.SetConfigurationVideoDecodeSettingCallBack(Software);
    ASSERT_EQ(exporter.Prepare(), kWrexNoError);
    const char* path = software ? "software" : "default";
    std::vector<double> times;
    // The bound of 200 ends the loop even if the exporter never reports the end; the count check
    // below then fails instead of the test hanging.
    for (int i = 0; i < 200; ++i) {
      std::shared_ptr<FrameExporterSample> sample;
      if (exporter.NextVideoFrame(sample) != kWrexNoError) break;
      times.push_back(sample->meta->srcTime);
    }
    // Frames 0-29 are 30 and frames 75-89 are 15, together 45.
    ASSERT_EQ(times.size(), 45u) << path;
    // The first edit's frames are held to exact positions. From the second edit on, times need
    // only keep rising, which also catches a frame given twice.
    for (size_t n = 0; n < 30; ++n) EXPECT_NEAR(times[n], n * kFrameMs, 0.01) << path << " frame " << n;
    for (size_t n = 30; n < times.size(); ++n) EXPECT_GT(times[n], times[n - 1]) << path << " frame " << n;
  }
}

// A plain seek lands on the key frame at or before the target, an accurate one on the first frame
// at or after it. Target 1500 shows both: 1500 / 33.3667 is about 44.96, so the plain seek gives
// key frame 30 and the accurate one frame 45 at 1501.5 ms.
TEST(FrameExporter, SeekPositions) {
  struct Case {
    double target;
    bool accurate;
    int frame;  // -1: the end is reported
  } cases[] = {
      {0, false, 0},
      {1500, false, 30},  // key frame at or before
      {2990, false, 60},
      {0, true, 0},
      {1000, true, 30},
      {1500, true, 45},
      {30 * kFrameMs + 0.0000005, true, 30},  // within the tolerance counts as at the target
      {30 * kFrameMs + 0.0001, true, 31},
      {89 * kFrameMs, true, 89},
      {5000, true, -1},
  };
  // One exporter serves all cases in turn, so each seek starts from where the case before it
  // stopped reading, including after the end.
  auto exporter = Prepared({Fixtures().main});
  for (const auto& c : cases) {
    auto r = exporter->Seek(c.target, c.accurate);
    // The last frame lies at 89 * kFrameMs, about 2969.63 ms. An accurate seek to 5000 finds
    // nothing at or after it, and the error comes from Seek itself, not from the read that would
    // follow.
    if (c.frame < 0) {
      ASSERT_NE(r, kWrexNoError) << c.target;
      EXPECT_EQ(r->code, -4001);
      continue;
    }
    ASSERT_EQ(r, kWrexNoError) << c.target;
    std::shared_ptr<FrameExporterSample> sample;
    ASSERT_EQ(exporter->NextVideoFrame(sample), kWrexNoError) << c.target;
    EXPECT_NEAR(sample->meta->srcTime, c.frame * kFrameMs, 1e-6) << c.target << (c.accurate ? " accurate" : "");
    // A second read shows that playback goes on in order from the seek position. After frame 89
    // there is no successor, so that case expects the end.
    std::shared_ptr<FrameExporterSample> next;
    auto following = exporter->NextVideoFrame(next);
    if (c.frame == 89) {
      ASSERT_NE(following, kWrexNoError);
      EXPECT_EQ(following->code, -4001);
    } else {
      ASSERT_EQ(following, kWrexNoError) << c.target;
      EXPECT_NEAR(next->meta->srcTime, (c.frame + 1) * kFrameMs, 1e-6) << c.target;
    }
  }
}

// Reads until the first error, which it hands to the caller through end, and returns the number of
// samples read before it. A sample without two frames is recorded as a failure but still counted.
int CountPairs(FrameExporter& exporter, std::shared_ptr<FError>* end) {
  int pairs = 0;
  for (;;) {
    std::shared_ptr<FrameExporterSample> sample;
    auto r = exporter.NextVideoFrame(sample);
    if (r) {
      *end = r;
      return pairs;
    }
    EXPECT_EQ(sample->frames.size(), 2u);
    ++pairs;
  }
}

// A pair needs a frame from both files, so the count is that of the shorter one, whichever place
// it has: 90 and 60 frames give 60 pairs in either order.
TEST(FrameExporter, DualLensPairStopsAtTheShorterFile) {
  const auto& f = Fixtures();
  struct Case {
    std::vector<std::string> urls;
    int pairs;
  } cases[] = {
      {{f.main, f.lens10Short}, 60},  // the second file ends: the first file's frame of that call is lost
      {{f.lens10Short, f.main}, 60},  // the first file ends: the second is not read
      {{f.main, f.lens10}, 90},
  };
  for (const auto& c : cases) {
    auto exporter = Prepared(c.urls);
    std::shared_ptr<FError> end;
    EXPECT_EQ(CountPairs(*exporter, &end), c.pairs);
    ASSERT_NE(end, kWrexNoError);
    EXPECT_EQ(end->code, -4001);
    // The longer file still has frames left here, yet a further request must keep reporting the
    // end rather than give half a pair.
    std::shared_ptr<FrameExporterSample> sample;
    auto again = exporter->NextVideoFrame(sample);
    ASSERT_NE(again, kWrexNoError);
    EXPECT_EQ(again->code, -4001);
  }
}

TEST(FrameExporter, DualLensTimeMismatchIsOnlyLogged) {
  const auto& f = Fixtures();
  auto exporter = Prepared({f.main, f.lens10Late});
  std::shared_ptr<FrameExporterSample> sample;
  ASSERT_EQ(exporter->NextVideoFrame(sample), kWrexNoError);
  ASSERT_EQ(sample->frames.size(), 2u);
  EXPECT_DOUBLE_EQ(sample->meta->srcTime, 0.0);  // the first file's frame
  EXPECT_GT(sample->frames[1]->pts, sample->frames[0]->pts);
}

TEST(FrameExporter, AudioOnlyFileFailsToPrepare) {
  FrameExporter exporter({Fixtures().audioOnly}, 0);
  // Prepare on a prepared exporter aborts with "prepared twice", so getting the same error a
  // second time shows that the first attempt did not count.
  for (int attempt = 0; attempt < 2; ++attempt) {  // a failed Prepare leaves the exporter unprepared
    auto r = exporter.Prepare();
    ASSERT_NE(r, kWrexNoError);
    EXPECT_EQ(r->code, -4005);
    EXPECT_EQ(r->domain, "SingleVideoReader");
    EXPECT_EQ(r->description, "no video tracks");
  }
}

// Only the presence of an error is pinned, not its code or text.
TEST(FrameExporter, MissingFileFailsToPrepare) {
  FrameExporter exporter({Fixtures().root + "/missing.mp4"}, 0);
  EXPECT_NE(exporter.Prepare(), kWrexNoError);
}

TEST(FrameExporter, RotatedTrack) {
  auto exporter = Prepared({Fixtures().rotated});
  std::shared_ptr<FrameExporterSample> sample;
  ASSERT_EQ(exporter->NextVideoFrame(sample), kWrexNoError);
  EXPECT_DOUBLE_EQ(sample->meta->rotate, 90.0);
}

// What players show besides the turn: a mirror of the matrix, the pixels' shape.
TEST(FrameExporter, MirrorAndPixelShapeOfTheTrack) {
  fftest::TempDir dir;
  struct Case {
    const char* name;
    const char* filter;
    int matrix[4];  // all 0: as written
    double rotate;
    bool mirrored;
    double pixelAspect;
  } cases[] = {
      {"plain", "null", {}, 0.0, false, 1.0},
      {"mirrored left to right", "null", {-1, 0, 0, 1}, 0.0, true, 1.0},
      {"mirrored top to bottom", "null", {1, 0, 0, -1}, 180.0, true, 1.0},
      {"4:3 pixels", "setsar=4/3", {}, 0.0, false, 4.0 / 3.0},
      {"3:4 pixels", "setsar=3/4", {}, 0.0, false, 0.75},
  };
  // The clips are made here, one per case. Because c is a reference into the array, &c - cases is
  // its index, which names the files 0.mp4 to 4.mp4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(std::to_string(&c - cases) + ".mp4");
    ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-frames:v", "3", "-vf",
                                       c.filter, "-pix_fmt", "yuv420p", "-c:v", "libx264", path}));
    // Looking at the first two entries is enough to tell a given matrix from "as written": both
    // flips have a first entry of 1 or -1.
    if (c.matrix[0] || c.matrix[1])
      ASSERT_TRUE(fftest::SetTrackMatrix(path, c.matrix[0], c.matrix[1], c.matrix[2], c.matrix[3]));
    auto exporter = Prepared({path});
    std::shared_ptr<FrameExporterSample> sample;
    ASSERT_EQ(exporter->NextVideoFrame(sample), kWrexNoError);
    // A top-to-bottom flip equals a left-to-right mirror followed by a half turn: {-1, 0, 0, 1}
    // turned by 180 degrees is {1, 0, 0, -1}. So that case reports 180 and mirrored, while the
    // plain mirror reports 0. The pixel aspect is width over height, 4 / 3 for setsar=4/3.
    EXPECT_NEAR(sample->meta->rotate, c.rotate, 1e-9);
    EXPECT_EQ(sample->meta->mirrored, c.mirrored);
    EXPECT_NEAR(sample->meta->pixelAspect, c.pixelAspect, 1e-9);
  }
}

// Without a callback the frames must be VideoToolbox surfaces, so this test needs an Apple
// platform with a working hardware decoder. The software case guards the helper that the other
// tests rely on.
TEST(FrameExporter, HardwareDecodingByDefault) {
  struct Case {
    bool software;
    int format;
  } cases[] = {{false, AV_PIX_FMT_VIDEOTOOLBOX}, {true, AV_PIX_FMT_YUV420P}};
  for (const auto& c : cases) {
    FrameExporter exporter({Fixtures().main}, 0);
    if (c.software) exporter.SetConfigurationVideoDecodeSettingCallBack(Software);
    ASSERT_EQ(exporter.Prepare(), kWrexNoError);
    ASSERT_EQ(exporter.Seek(0, false), kWrexNoError);
    std::shared_ptr<FrameExporterSample> sample;
    ASSERT_EQ(exporter.NextVideoFrame(sample), kWrexNoError);
    EXPECT_EQ(sample->frames[0]->format, c.format) << (c.software ? "software" : "default");
    exporter.Release();
  }
}

// Each EXPECT_DEATH statement runs in a child process and its text is matched against what that
// child writes to stderr. The path is fetched first, so the recordings exist before a child
// starts.
TEST(FrameExporterDeathTest, CallingOrder) {
  const std::string main = Fixtures().main;
  EXPECT_DEATH(FrameExporter({}, 0), "urls empty");
  EXPECT_DEATH(
      {
        FrameExporter exporter({main}, 0);
        exporter.Seek(0, false);
      },
      "not prepared when Seek");
  // Prepare runs first, so the abort is due to Release and not to a missing Prepare.
  EXPECT_DEATH(
      {
        FrameExporter exporter({main}, 0);
        exporter.Prepare();
        exporter.Release();
        std::shared_ptr<FrameExporterSample> sample;
        exporter.NextVideoFrame(sample);
      },
      "released when NextVideoFrame");
  // The callback shapes the decode settings during Prepare, so it is refused afterwards instead of
  // being silently ignored.
  EXPECT_DEATH(
      {
        FrameExporter exporter({main}, 0);
        exporter.Prepare();
        exporter.SetConfigurationVideoDecodeSettingCallBack(Software);
      },
      "need set before prepare");
  EXPECT_DEATH(
      {
        FrameExporter exporter({main}, 0);
        exporter.Prepare();
        exporter.Prepare();
      },
      "prepared twice");
}

}  // namespace
}  // namespace wrex
