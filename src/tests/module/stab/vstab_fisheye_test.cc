/*
 * Runs the fisheye stabiliser on a shaky clip and checks its result codes, its progress value, its
 * log lines and the video it writes. A run is built from an input path, an output path and the
 * settings from ClipInfo; Run_Vstab_Fisheye then blocks and gives 0 for success, 1 for an empty
 * path, 2 for a failed run and 3 for a suspended one. Progress stands at 0.3 once the first pass
 * is over and at 1.0 when the last picture has been handed over. Two tests share one 1920x1080 run
 * through StabilisedClip.
 */
#include "vstab_fisheye.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <Eigen/Geometry>

#include "fisheye_clip.h"
#include "fixture.h"
#include "llog.h"
#include "video_io/video_file_reader.h"

namespace {

using zor::visionstab::test::ClipLens;
using zor::visionstab::test::ShakyPanClip;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Source, target and video sizes all come from the clip's lens, so callers vary only the output
// size. The result is a plain copy: a test that needs a bad lens or wrong metadata changes single
// fields of it and leaves the rest valid.
StabInfo ClipInfo(int out_width = 1920, int out_height = 1080) {
  const ClipLens lens = ShakyPanClip().lens;
  StabInfo info;
  info.estimator_param = 500;
  info.fov = 90;
  info.fov_param = 0;
  info.resolution_width = out_width;
  info.resolution_height = out_height;
  info.render_offset = zor::visionstab::test::LensOffset(lens);
  info.src_width = info.dst_width = lens.width;
  info.src_height = info.dst_height = lens.height;
  info.video_width = lens.width;
  info.video_height = lens.height;
  info.sweep_time = 0;
  info.video_frame_rate = 30;
  return info;
}

// Ray of an output pixel of the flat 90-degree view.
Eigen::Vector3d FlatRay(double x, double y, double width, double height, double h_fov_deg) {
  // The outermost pixel centres lie on the edges of the view: for 1920 columns at 90 degrees f is
  // 959.5, so column 0 gives x = -1 and column 1919 gives x = 1. The same f serves the rows, which
  // keeps the pixels square.
  const double f = (0.5 * width - 0.5) / std::tan(0.5 * h_fov_deg * M_PI / 180);
  return Eigen::Vector3d((x - (0.5 * width - 0.5)) / f, (y - (0.5 * height - 0.5)) / f, 1).normalized();
}

TEST(VstabFisheye, WorkingSizesKeepTheAspectWithTheLongerSideAt720) {
  // The two 1440-wide cases pin how halves round: 1081 rows scale to 540.5 and give 540, 1083 rows
  // scale to 541.5 and give 542, so a tie goes to the even number.
  const struct {
    int w, h, ww, wh;
  } cases[] = {{1920, 1080, 720, 405}, {1080, 1920, 405, 720}, {1440, 1081, 720, 540},
               {3840, 2160, 720, 405}, {2880, 2880, 720, 720}, {1440, 1083, 720, 542}};
  for (const auto& c : cases)
    EXPECT_EQ(Vstab_Fisheye::WorkingResolution(c.w, c.h), cv::Point(c.ww, c.wh)) << c.w << "x" << c.h;
}

TEST(VstabFisheye, GridIsPortraitOnlyForAPortraitOutput) {
  EXPECT_EQ(Vstab_Fisheye::GridSize(1920, 1080), cv::Size(48, 27));
  EXPECT_EQ(Vstab_Fisheye::GridSize(1080, 1920), cv::Size(27, 48));
  // A square output counts as landscape; the grid turns only when the height is greater than the
  // width.
  EXPECT_EQ(Vstab_Fisheye::GridSize(1000, 1000), cv::Size(48, 27));
}

TEST(VstabFisheye, UpsamplingIsBilinearBetweenGridPoints) {
  cv::Mat grid(3, 4, CV_32FC2);
  // The r * r term spaces the rows unevenly (0, 1, 4), so only the two neighbouring grid rows give
  // the right value. At output pixel (1, 1) they give 5.5, where a straight line from the first
  // row to the last would give 6.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) grid.at<cv::Vec2f>(r, c) = cv::Vec2f(10.f * c + r * r, 5.f * r);
  const cv::Mat full = Vstab_Fisheye::UpsampleGrid(grid, 7, 5);
  ASSERT_EQ(full.size(), cv::Size(7, 5));
  // The corners of the grid and of the output coincide: output column 6 of 7 falls on grid column
  // 6 * 3 / 6 = 3, and row 4 of 5 on grid row 2.
  EXPECT_EQ(full.at<cv::Vec2f>(0, 0), grid.at<cv::Vec2f>(0, 0));
  EXPECT_EQ(full.at<cv::Vec2f>(4, 6), grid.at<cv::Vec2f>(2, 3));
  // Row 1 of 5 lies halfway between grid rows 0 and 1; column 1 of 7 at 0.5.
  EXPECT_FLOAT_EQ(full.at<cv::Vec2f>(1, 1)[0], 0.5f * (0.5f * (0 + 10) + 0.5f * (1 + 11)));
  EXPECT_FLOAT_EQ(full.at<cv::Vec2f>(1, 1)[1], 2.5f);
  // A grid of the output size is used as it is.
  EXPECT_EQ(Vstab_Fisheye::UpsampleGrid(grid, 4, 3).data, grid.data);
}

TEST(VstabFisheye, ResultCodesOfRunsThatCannotWrite) {
  fftest::TempDir tmp;
  const StabInfo info = ClipInfo();
  EXPECT_EQ(Vstab_Fisheye("", tmp.Path("a.mp4"), info).Run_Vstab_Fisheye(), 1);
  EXPECT_EQ(Vstab_Fisheye(ShakyPanClip().ffmpeg_mp4, "", info).Run_Vstab_Fisheye(), 1);
  // No frame: a missing file and a file that is no video.
  ASSERT_TRUE(fftest::WriteAll(tmp.Path("junk.mp4"), std::vector<uint8_t>(1000, 7)));
  for (const std::string& in : {tmp.Path("missing.mp4"), tmp.Path("junk.mp4")}) {
    Vstab_Fisheye run(in, tmp.Path("out.mp4"), info);
    EXPECT_EQ(run.Run_Vstab_Fisheye(), 2) << in;
    EXPECT_EQ(run.Get_Process_Percent(), 0.0);
    EXPECT_FALSE(Exists(tmp.Path("out.mp4")));
  }
  // No writer opens in a folder that does not exist.
  Vstab_Fisheye run(ShakyPanClip().ffmpeg_mp4, tmp.Path("no/out.mp4"), info);
  EXPECT_EQ(run.Run_Vstab_Fisheye(), 2);
  // The input was read through the first pass before the writer failed, so progress stays where
  // that pass ended.
  EXPECT_NEAR(run.Get_Process_Percent(), 0.3, 1e-9);
  // A lens that does not parse: every map is refused, and nothing is left.
  StabInfo no_lens = info;
  no_lens.render_offset = "not an offset";
  Vstab_Fisheye refused(ShakyPanClip().ffmpeg_mp4, tmp.Path("out.mp4"), no_lens);
  EXPECT_EQ(refused.Run_Vstab_Fisheye(), 2);
  EXPECT_FALSE(Exists(tmp.Path("out.mp4")));
  // An output that cannot grow past a file size limit (as on a full disk): its small pictures all
  // stay in the writer until the file's end, whose write fails. No cut file is left as a result.
  Vstab_Fisheye cut(ShakyPanClip().ffmpeg_mp4, tmp.Path("cut.mp4"), ClipInfo(64, 36));
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit return an error
  // that the run can report.
  std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays unlimited, so the soft one can be raised
  // again afterwards.
  const rlimit limit{4096, RLIM_INFINITY};
  setrlimit(RLIMIT_FSIZE, &limit);
  const int result = cut.Run_Vstab_Fisheye();
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  // The limit holds for the whole process, so it is lifted before the checks, which may print to a
  // file, and before later tests write theirs.
  setrlimit(RLIMIT_FSIZE, &unlimited);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_DOUBLE_EQ(cut.Get_Process_Percent(), 1.0) << "every picture was handed to the writer";
  EXPECT_EQ(result, 2);
  EXPECT_FALSE(Exists(tmp.Path("cut.mp4")));
}

// The level letter of the log line that holds text, or 0.
char LevelOf(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  if (at == std::string::npos) return 0;
  const size_t start = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
  const size_t mark = log.find(" vstab_fisheye.cc", start);
  return mark != std::string::npos && mark > start && mark < at ? log[mark - 1] : 0;
}

TEST(VstabFisheye, SuspendStopsEachPassAndLeavesNoFile) {
  fftest::TempDir tmp;
  const std::string out = tmp.Path("out.mp4");
  zor::log_to_stderr = true;
  {
    Vstab_Fisheye run(ShakyPanClip().ffmpeg_mp4, out, ClipInfo());
    // A suspend request made before the run starts must still count: the run may not clear it on
    // entry.
    run.Suspend();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.Run_Vstab_Fisheye(), 3);
    EXPECT_EQ(LevelOf(testing::internal::GetCapturedStderr(), "VisionStab Suspend!"), 'I');
    EXPECT_EQ(run.Get_Process_Percent(), 0.0);
  }
  // Suspended from another thread once the first or the second pass is under way:
  // an info line in the first, an error line in the second.
  for (const auto& [when, level] : {std::pair<double, char>{0.1, 'I'}, {0.5, 'E'}}) {
    // A lambda cannot capture a structured binding in C++17, so the threshold is copied into an
    // ordinary variable.
    const double at = when;
    Vstab_Fisheye run(ShakyPanClip().ffmpeg_mp4, out, ClipInfo(640, 360));
    // Releases the monitor when the run ends without reaching the threshold; otherwise the join
    // would wait for the 120 second deadline.
    std::atomic<bool> done{false};
    std::thread monitor([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!done.load() && run.Get_Process_Percent() < at && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      run.Suspend();
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.Run_Vstab_Fisheye(), 3) << at;
    EXPECT_EQ(LevelOf(testing::internal::GetCapturedStderr(), "VisionStab Suspend!"), level) << at;
    done.store(true);
    // The monitor refers to run and done by reference, so it has to end before they leave scope.
    monitor.join();
    EXPECT_LT(run.Get_Process_Percent(), 1.0);
    EXPECT_FALSE(Exists(out)) << at;
  }
  zor::log_to_stderr = false;
}

TEST(VstabFisheye, AnInputThatDoesNotReopenFails) {
  fftest::TempDir tmp;
  const std::string in = tmp.Path("in.mp4"), moved = tmp.Path("moved.mp4");
  // Works on a private copy, since the file is renamed during the run and other tests still need
  // the shared clip.
  ASSERT_TRUE(fftest::WriteAll(in, fftest::ReadAll(ShakyPanClip().ffmpeg_mp4)));
  Vstab_Fisheye run(in, tmp.Path("out.mp4"), ClipInfo(640, 360));
  std::thread mover([&] {
    // Once the first pass is under way the file leaves its path; the open
    // reader keeps reading it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (run.Get_Process_Percent() <= 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A rename leaves open descriptors valid, so the first pass reads on to its end and only
    // opening the path again fails.
    std::rename(in.c_str(), moved.c_str());
  });
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  const int result = run.Run_Vstab_Fisheye();
  const std::string log = testing::internal::GetCapturedStderr();
  zor::log_to_stderr = false;
  mover.join();
  EXPECT_EQ(result, 2);
  EXPECT_EQ(LevelOf(log, "can't open file: " + in), 'E');
  EXPECT_NEAR(run.Get_Process_Percent(), 0.3, 1e-9);
  EXPECT_FALSE(Exists(tmp.Path("out.mp4")));
}

TEST(VstabFisheye, AStreamWithoutAFrameCountReportsNoProgress) {
  fftest::TempDir tmp;
  // A raw H.264 stream has no container to hold a frame count. The B-frames make decoding order
  // differ from display order, so the decoder still holds pictures when the input ends, and these
  // must reach the output too for the count of 12.
  ASSERT_TRUE(fftest::RunFfmpegTool({"-i", ShakyPanClip().ffmpeg_mp4, "-frames:v", "12", "-c:v", "libx264", "-bf",
                                     "2", "-f", "h264", tmp.Path("clip.h264")}));
  zor::VideoFileReader probe;
  ASSERT_TRUE(probe.Open(tmp.Path("clip.h264")));
  // Guards the premise: with a known frame count this test would prove nothing about progress.
  ASSERT_EQ(probe.FrameCount(), 0);
  Vstab_Fisheye run(tmp.Path("clip.h264"), tmp.Path("out.mp4"), ClipInfo(640, 360));
  EXPECT_EQ(run.Run_Vstab_Fisheye(), 0);
  EXPECT_EQ(run.Get_Process_Percent(), 0.0);
  zor::VideoFileReader reader;
  ASSERT_TRUE(reader.Open(tmp.Path("out.mp4")));
  EXPECT_EQ(reader.FrameCount(), 12);
}

// The frames' size, not the one the metadata gives (or lacks), is where the maps take their pixels
// from: each such run gives the pictures of the run whose metadata names the frames' own size.
TEST(VstabFisheye, MapsTakeThePixelsOfTheFramesOwnSize) {
  fftest::TempDir tmp;
  const std::string in = ShakyPanClip().ffmpeg_mp4;
  auto run = [&](int width, int height, const std::string& out) {
    StabInfo info = ClipInfo(640, 360);
    info.video_width = width;
    info.video_height = height;
    // Stays -1 if the run throws, so the caller sees a failure and the remaining sizes are still
    // tried.
    int result = -1;
    EXPECT_NO_THROW(result = Vstab_Fisheye(in, out, info).Run_Vstab_Fisheye()) << width << "x" << height;
    return result;
  };
  ASSERT_EQ(run(1920, 1080, tmp.Path("own.mp4")), 0);
  const struct {
    int width, height;
  } sizes[] = {{0, 0}, {960, 540}, {3840, 2160}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const std::string out = tmp.Path("out.mp4");
    const int result = run(size.width, size.height, out);
    EXPECT_EQ(result, 0);
    if (result != 0) continue;
    zor::VideoFileReader own, other;
    ASSERT_TRUE(own.Open(tmp.Path("own.mp4")));
    ASSERT_TRUE(other.Open(out));
    cv::Mat a, b;
    int frames = 0;
    double worst_outside = 0, worst_difference = 0;
    // Both files are read in step, and the largest value over the frames is kept, so one bad
    // picture cannot be averaged away.
    while (own.Read(a)) {
      ASSERT_TRUE(other.Read(b));
      ++frames;
      worst_outside = std::max(worst_outside, zor::visionstab::test::OutsideShare(b));
      // The L1 norm sums the absolute differences; divided by pixels times channels it becomes a
      // mean in grey levels.
      worst_difference = std::max(worst_difference, cv::norm(a, b, cv::NORM_L1) / double(a.total() * a.channels()));
    }
    std::printf("metadata %dx%d: outside-lens share %.5f %%, mean difference %.3f grey levels\n", size.width,
                size.height, 100 * worst_outside, worst_difference);
    EXPECT_FALSE(other.Read(b));
    EXPECT_EQ(frames, ShakyPanClip().frames);
    EXPECT_LT(worst_outside, 0.001);
    EXPECT_LT(worst_difference, 0.5) << "mean grey levels off the frame of the run with the frames' size";
  }
}

struct Stabilised {
  std::string path;
  int result = -1;
  double progress = 0;
};

// The run happens on the first call, and later calls return the same record. The folder is static
// too and is constructed before the record, so it lives on while tests open the path. Nothing is
// asserted here; each caller checks result first.
const Stabilised& StabilisedClip() {
  static fftest::TempDir tmp;
  static const Stabilised s = [] {
    Stabilised r;
    r.path = tmp.Path("stab.mp4");
    Vstab_Fisheye run(ShakyPanClip().ffmpeg_mp4, r.path, ClipInfo());
    r.result = run.Run_Vstab_Fisheye();
    r.progress = run.Get_Process_Percent();
    return r;
  }();
  return s;
}

TEST(VstabFisheye, WritesTheOutputSizeAtTheInputRate) {
  const Stabilised& s = StabilisedClip();
  ASSERT_EQ(s.result, 0);
  EXPECT_DOUBLE_EQ(s.progress, 1.0);
  zor::VideoFileReader reader;
  ASSERT_TRUE(reader.Open(s.path));
  EXPECT_EQ(reader.Width(), 1920);
  EXPECT_EQ(reader.Height(), 1080);
  EXPECT_NEAR(reader.FrameRate(), 30.0, 1e-6);
  EXPECT_EQ(reader.FrameCount(), ShakyPanClip().frames);
}

TEST(VstabFisheye, EndToEndJitterFallsAndTheViewStaysInsideTheLens) {
  const Stabilised& s = StabilisedClip();
  ASSERT_EQ(s.result, 0);
  const auto flat = [](double x, double y) { return FlatRay(x, y, 1920, 1080, 90); };
  const auto input = zor::visionstab::test::Jitter(ShakyPanClip().truth_cw);
  const auto measured = zor::visionstab::test::MeasureOrientations(s.path, flat);
  ASSERT_EQ(int(measured.size()), ShakyPanClip().frames);
  const double jitter = zor::visionstab::test::Jitter(measured);

  // Debian's ffmpeg: the same flat view by v360, then its two stabiliser passes.
  fftest::TempDir tmp;
  // The vertical angle that goes with FlatRay's focal length, about 58.7 degrees, so ffmpeg's flat
  // view and the rays used to measure it agree.
  const double v_fov = 2 * std::atan(539.5 / 959.5) * 180 / M_PI;
  // The crop keeps the middle 1080 columns, because v360 takes the fisheye circle to fill its
  // input picture.
  const std::string dewarp = "crop=1080:1080,v360=input=fisheye:ih_fov=190:iv_fov=190:output=flat:h_fov=90:v_fov=" +
                             std::to_string(v_fov) + ":w=1920:h=1080";
  // Lossless and fast: both files are measured, not watched, and no encoder's loss comes between.
  ASSERT_TRUE(fftest::RunFfmpegTool({"-i", ShakyPanClip().ffmpeg_mp4, "-vf", dewarp, "-c:v", "libx264", "-preset",
                                     "ultrafast", "-qp", "0", tmp.Path("flat.mp4")}));
  // The detecting pass writes only the motion file t.trf and discards its pictures; the
  // transforming pass below needs that file.
  ASSERT_TRUE(fftest::RunFfmpegTool({"-i", tmp.Path("flat.mp4"), "-vf",
                                     "vidstabdetect=shakiness=10:accuracy=15:result=" + tmp.Path("t.trf"), "-f",
                                     "null", "-"}));
  ASSERT_TRUE(fftest::RunFfmpegTool({"-i", tmp.Path("flat.mp4"), "-vf",
                                     "vidstabtransform=input=" + tmp.Path("t.trf") + ":smoothing=15", "-c:v",
                                     "libx264", "-preset", "ultrafast", "-qp", "0", tmp.Path("vidstab.mp4")}));
  const double flat_jitter = zor::visionstab::test::Jitter(zor::visionstab::test::MeasureOrientations(tmp.Path("flat.mp4"), flat));
  const double vidstab_jitter =
      zor::visionstab::test::Jitter(zor::visionstab::test::MeasureOrientations(tmp.Path("vidstab.mp4"), flat));
  std::printf("jitter deg/frame: input %.4f, flat %.4f, stabilised %.4f (%.1f %%), ffmpeg vid.stab %.4f\n", input,
              flat_jitter, jitter, 100 * jitter / input, vidstab_jitter);
  EXPECT_LE(jitter, 0.35 * input);
  EXPECT_LT(jitter, vidstab_jitter);

  zor::VideoFileReader reader;
  ASSERT_TRUE(reader.Open(s.path));
  cv::Mat frame;
  double worst = 0;
  while (reader.Read(frame)) worst = std::max(worst, zor::visionstab::test::OutsideShare(frame));
  std::printf("largest share of outside-lens pixels in a frame: %.5f %%\n", 100 * worst);
  // For 1920x1080 this allows at most 2073 pixels of a frame outside the lens.
  EXPECT_LT(worst, 0.001);
}

}  // namespace
