// The whole stabiliser run on the CPU over takes of other rates, sizes and lengths than the
// other tests use, with sound of the pictures' length, longer or shorter, and without.
#include "run_slam_stabilizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "llog.h"
#include "pano_clip.h"
#include "zor_build_paths.h"

namespace {

namespace fs = std::filesystem;
using pano_test::ClipRecipe;

// "30000/1001" as a number; 0 when unreadable.
double Rate(const std::string& text) {
  // Both numbers must be read and the divisor must not be zero, so "25" alone or "0/0" gives 0
  // instead of a division by zero. "30000/1001" gives about 29.97.
  int num = 0, den = 0;
  if (std::sscanf(text.c_str(), "%d/%d", &num, &den) != 2 || den == 0) return 0;
  return double(num) / den;
}

// A missing entry counts as 0, and so does text that is not a number, since atof returns 0 for it.
double Seconds(const std::map<std::string, std::string>& entries, const std::string& entry) {
  const auto it = entries.find(entry);
  return it == entries.end() ? 0 : std::atof(it->second.c_str());
}

double Seconds(const std::string& path, const std::string& kind, const std::string& entry) {
  return std::atof(pano_test::ProbeStream(path, kind, entry).c_str());
}

struct Counts {
  int video = 0, audio = 0;
};

Counts CountPackets(const std::string& path) {
  Counts c;
  // The conditional picks which counter to increment; a packet of any type other than 'v' lands in
  // audio.
  for (const auto& p : pano_test::ProbePackets(path)) (p.type == 'v' ? c.video : c.audio)++;
  return c;
}

class SlamStabilizerShapesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = dir_.Path("config.yaml");
    fs::copy_file(VSLAM_STAGED_CONFIG, config_);
  }
  std::unique_ptr<Slam_Stabilizer> Make(const std::string& input) {
    // The same file is given as the video to render and the video to track, and false selects
    // rendering on the CPU. The last argument is the working folder, here the test's own.
    return std::make_unique<Slam_Stabilizer>(input, input, Output(), false, dir_.Path("stab_tmp.mp4"),
                                             VSLAM_STAGED_VOCABULARY, config_, dir_.Path(""));
  }
  std::string Output() const { return dir_.Path("stab.mp4"); }
  // The result has every frame of the input at its rate and size, its sound as it was.
  void ExpectLikeTheInput(const std::string& input) {
    // Needs a finished run, as it probes the output file. Packets are counted without decoding, so
    // one lost or doubled frame shows here.
    const Counts in = CountPackets(input), out = CountPackets(Output());
    EXPECT_EQ(out.video, in.video);
    EXPECT_EQ(out.audio, in.audio);
    const std::vector<std::string> entries = {"width", "height", "avg_frame_rate", "r_frame_rate", "duration",
                                              "start_time"};
    auto inV = pano_test::ProbeStreamEntries(input, "v", entries);
    auto outV = pano_test::ProbeStreamEntries(Output(), "v", entries);
    for (const char* entry : {"width", "height"}) EXPECT_EQ(outV[entry], inV[entry]) << entry;
    const double rate = Rate(inV["avg_frame_rate"]);
    // Both rates of the output are held against the input's average rate, within a thousandth of
    // it: 0.025 at 25 fps.
    EXPECT_NEAR(Rate(outV["avg_frame_rate"]), rate, 1e-3 * rate);
    EXPECT_NEAR(Rate(outV["r_frame_rate"]), rate, 1e-3 * rate);
    // Half a frame's time is allowed, 20 ms at 25 fps, so a duration off by a whole frame (40 ms)
    // fails.
    EXPECT_NEAR(Seconds(outV, "duration"), Seconds(inV, "duration"), 0.5 / rate);
    EXPECT_NEAR(Seconds(outV, "start_time"), Seconds(inV, "start_time"), 0.5 / rate);
    if (in.audio > 0) {
      const std::vector<std::string> times = {"duration", "start_time"};
      const auto inA = pano_test::ProbeStreamEntries(input, "a", times),
                 outA = pano_test::ProbeStreamEntries(Output(), "a", times);
      EXPECT_NEAR(Seconds(outA, "start_time"), Seconds(inA, "start_time"), 1e-3);
      // Whole packets are copied: the trim of the last one may go (under 1024 samples).
      EXPECT_NEAR(Seconds(outA, "duration"), Seconds(inA, "duration"), 1024.0 / 48000);
    }
  }

  fftest::TempDir dir_;
  std::string config_;
};

TEST_F(SlamStabilizerShapesTest, RatesAndSizes) {
  const struct {
    const char* name;
    // In order: width, height, frames, the rate's numerator and denominator, walking, sound. {512,
    // 256, 15, 30000, 1001, false, true} is thus half a second at 29.97 fps with sound; the 60 fps
    // case has none and skips the sound checks.
    ClipRecipe recipe;
  } cases[] = {
      {"24 fps", {512, 256, 12, 24, 1, false, true}},
      {"25 fps", {512, 256, 13, 25, 1, false, true}},
      {"29.97 fps", {512, 256, 15, 30000, 1001, false, true}},
      {"50 fps", {512, 256, 25, 50, 1, false, true}},
      {"60 fps", {512, 256, 30, 60, 1, false, false}},
      {"1000x500", {1000, 500, 15, 30, 1, false, true}},
      {"2880x1440", {2880, 1440, 8, 30, 1, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& clip = pano_test::Clip(c.recipe);
    ASSERT_FALSE(clip.video.empty());
    // SetUp has already put a file at this path, and copy_file throws on an existing target unless
    // told to overwrite it.
    fs::copy_file(VSLAM_STAGED_CONFIG, config_, fs::copy_options::overwrite_existing);
    auto s = Make(clip.video);
    const int r = s->Run_Slam_Stabilize();
    ASSERT_EQ(r, 0);
    ExpectLikeTheInput(clip.video);
    const auto residuals = pano_test::LockResiduals(pano_test::MeasureOrientations(Output()));
    // One residual per frame is required before the median is judged, as a median over fewer
    // frames could hide the missing ones.
    ASSERT_EQ(residuals.size(), clip.truth_cw.size());
    std::printf("%s: lock residual median %.3f deg\n", c.name, pano_test::Median(residuals));
    // The panorama's width spans 360 degrees, so 1.5 degrees is about 2 pixels at 512 columns and
    // 12 at 2880.
    EXPECT_LE(pano_test::Median(residuals), 1.5);
    // All cases write to the same name; a file left here could be taken for the next case's
    // result.
    fs::remove(Output());
  }
}

// Takes of a handful of frames: one frame cannot be tracked and is refused as such, writing
// nothing and leaving the input as it was; three frames come out whole.
TEST_F(SlamStabilizerShapesTest, VeryShortTakes) {
  const auto& clip = pano_test::Clip({512, 256, 30, 30, 1, false, true});
  ASSERT_FALSE(clip.video.empty());
  for (int frames : {1, 3}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    const std::string made = dir_.Path("short.mp4");
    // -frames:v limits the pictures alone, so -t cuts the sound to match: 3 frames give 3 / 30 =
    // 0.1 s. -y lets the second pass replace the first one's file.
    ASSERT_TRUE(fftest::RunFfmpegTool({"-y", "-i", clip.video, "-frames:v", std::to_string(frames), "-t",
                                       std::to_string(frames / 30.0), "-c:v", "libx264", "-c:a", "aac", made}));
    const std::string before = pano_test::ProbeStream(made, "v", "nb_frames");
    const auto size = fs::file_size(made);
    fs::copy_file(VSLAM_STAGED_CONFIG, config_, fs::copy_options::overwrite_existing);
    auto s = Make(made);
    const int r = s->Run_Slam_Stabilize();
    EXPECT_EQ(fs::file_size(made), size);
    EXPECT_EQ(pano_test::ProbeStream(made, "v", "nb_frames"), before);
    if (frames == 1) {
      // 2 is the result of a failed tracking pass, which has several causes; LastFailure tells
      // this one apart.
      EXPECT_EQ(r, 2);
      EXPECT_EQ(s->LastFailure(), Slam_Stabilizer::Failure::kNothingTracked);
      EXPECT_FALSE(fs::exists(Output()));
    } else {
      ASSERT_EQ(r, 0);
      ExpectLikeTheInput(made);
    }
    // After the refused take there is no output, and remove then returns false without throwing.
    fs::remove(Output());
  }
}


// Recordings whose sound starts before or after the pictures (an edit list's empty edit, or
// no edit list under B-frames): the stabilised pictures keep their time against the sound.
TEST_F(SlamStabilizerShapesTest, ThePicturesKeepTheirTimeAgainstTheSound) {
  const auto& clip = pano_test::Clip({512, 256, 30, 30, 1, false, true});
  ASSERT_FALSE(clip.video.empty());
  const std::string in = clip.video;
  const struct {
    const char* name;
    // -itsoffset shifts the input named next. The clip is therefore opened twice, and the maps
    // take the pictures from the first opening and the sound from the second, so that one moves
    // against the other.
    std::vector<std::string> args;
  } cases[] = {
      {"pictures 0.3 s after the sound", {"-itsoffset", "0.3", "-i", in, "-i", in, "-map", "0:v", "-map", "1:a"}},
      {"sound 0.3 s after the pictures", {"-i", in, "-itsoffset", "0.3", "-i", in, "-map", "0:v", "-map", "1:a"}},
      {"no edit list", {"-i", in, "-use_editlist", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-y"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string made = dir_.Path("offset.mp4");
    // ffmpeg applies output options to the file name that follows, so these come after the inputs.
    // Copying the streams changes their times without coding the pictures again.
    args.insert(args.end(), {"-c", "copy", made});
    ASSERT_TRUE(fftest::RunFfmpegTool(args));
    fs::copy_file(VSLAM_STAGED_CONFIG, config_, fs::copy_options::overwrite_existing);
    ASSERT_EQ(Make(made)->Run_Slam_Stabilize(), 0);
    ExpectLikeTheInput(made);
    const double shift = Seconds(made, "v", "start_time") - Seconds(made, "a", "start_time");
    // The shift is about 0.3 s in the first case and -0.3 s in the second. It must hold within 1
    // ms, far closer than the half frame (about 17 ms) allowed above for the pictures' start
    // alone.
    EXPECT_NEAR(Seconds(Output(), "v", "start_time") - Seconds(Output(), "a", "start_time"), shift, 1e-3);
    fs::remove(Output());
  }
}

}  // namespace
