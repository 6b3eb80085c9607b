// Rendering on the GPU under the tests' own X server, against the CPU rendering.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <Eigen/Geometry>

#include "Core/private/qt/glPlatform.h"
#include "av_toolbox/encoder.h"
#include "fixture.h"
#include "pano_clip.h"
#include "run_slam_stabilizer.h"
#include "test_home.h"
#include "xserver/private_x_server.h"
#include "zor_build_paths.h"

namespace {

namespace fs = std::filesystem;

QCoreApplication* MakeGuiApplication(int& argc, char** argv) {
  // Offscreen drawing only: the executable's case processes share one server.
  if (!zor::test::StartSharedXServer()) {
    fprintf(stderr, "Xvfb could not be started\n");
    abort();
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  Torvik::PlatformSetupStage0();
  auto* app = new QGuiApplication(argc, argv);
  Torvik::PlatformSetupStage1(app);
  return app;
}
const bool kRegistered = (repair::test::SetApplicationFactory(&MakeGuiApplication), true);

struct Clip {
  std::string video;
  pano_test::Rotations truth;
};

const Clip& SphericalClip() {
  static const Clip clip = [] {
    const auto& c = pano_test::Clip({960, 480, 30, 30, 1, false, true});
    return Clip{pano_test::SphericalCopy(c), c.truth_cw};
  }();
  return clip;
}

class GpuStabilizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = dir_.Path("");
    config_ = dir_.Path("config.yaml");
    fs::copy_file(VSLAM_STAGED_CONFIG, config_);
  }
  std::unique_ptr<Slam_Stabilizer> Make(const std::string& input, const std::string& tracking, const std::string& temp) {
    return std::make_unique<Slam_Stabilizer>(input, tracking, dir_.Path("stab.mp4"), true, temp, VSLAM_STAGED_VOCABULARY,
                                             config_, work_);
  }
  std::string Trajectory() const { return work_ + "fusion_trajectory.txt"; }
  fftest::TempDir dir_;
  std::string work_, config_;
};

bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

TEST_F(GpuStabilizerTest, GpuRenderingTakesEachFramesRotationOutAsTheCpuDoes) {
  const Clip& clip = SphericalClip();
  ASSERT_FALSE(clip.video.empty());
  const std::string gpu = dir_.Path("gpu.mp4"), cpu = dir_.Path("cpu.mp4");
  ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth, clip.truth.size()));
  auto s = Make(clip.video, clip.video, gpu);
  ASSERT_EQ(s->Run_Video_Stabilize_DUNA(), 0);
  EXPECT_FALSE(Exists(Trajectory()));
  EXPECT_NEAR(s->Get_Process_Percent(), 0.49 * 29 / 30, 1e-9);
  ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth, clip.truth.size()));
  ASSERT_EQ(Make(clip.video, clip.video, cpu)->Run_Video_Stabilize(), 0);
  const auto on_gpu = pano_test::MeasureOrientations(gpu);
  const auto on_cpu = pano_test::MeasureOrientations(cpu);
  ASSERT_EQ(on_gpu.size(), clip.truth.size());
  ASSERT_EQ(on_cpu.size(), clip.truth.size());
  const auto residuals = pano_test::LockResiduals(on_gpu);
  const double worst = *std::max_element(residuals.begin(), residuals.end());
  double apart = 0;
  for (size_t i = 0; i < on_gpu.size(); ++i)
    apart = std::max(apart, Eigen::AngleAxisd(on_gpu[i] * on_cpu[i].transpose()).angle() * 180 / M_PI);
  std::printf("gpu lock residual: median %.3f max %.3f deg; gpu against cpu at most %.3f deg; codec %s\n",
              pano_test::Median(residuals), worst, apart, pano_test::ProbeStream(gpu, "v", "codec_name").c_str());
  EXPECT_LE(pano_test::Median(residuals), 0.1);
  EXPECT_LE(worst, 0.3);
  EXPECT_LE(apart, 0.3);
  // Timestamps are i x S in the track's time base.
  const auto packets = pano_test::ProbePackets(gpu);
  ASSERT_EQ(packets.size(), clip.truth.size());
  std::vector<long long> pts;
  for (const auto& p : packets) pts.push_back(p.pts);
  std::sort(pts.begin(), pts.end());
  const long long step = pts[1] - pts[0];
  EXPECT_GT(step, 0);
  for (size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(pts[i] - pts[0], static_cast<long long>(i) * step) << i;
}

// Rendered on the GPU and remuxed, the exported panorama keeps its projection; its HEVC, whose
// parameter sets are all in the sample entry, is tagged 'hvc1', the only HEVC entry some players open.
TEST_F(GpuStabilizerTest, TheStabilisedFileKeepsTheExportsProjection) {
  const auto& clip = pano_test::Clip({960, 480, 30, 30, 1, false, true});
  const std::string exported = pano_test::ExportCopy(clip, "equirectangular", "mono");
  ASSERT_FALSE(exported.empty());
  const std::string projection = pano_test::SphericalSideData(exported);
  ASSERT_FALSE(projection.empty());
  ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth_cw, clip.truth_cw.size()));
  auto s = Make(exported, exported, dir_.Path("gpu.mp4"));
  ASSERT_EQ(s->Run_Video_Stabilize_DUNA(), 0);
  ASSERT_EQ(s->Combine_Video_Audio(), 0);
  EXPECT_EQ(pano_test::SphericalSideData(dir_.Path("stab.mp4")), projection);
  EXPECT_EQ(pano_test::ProbeProjection(dir_.Path("stab.mp4")), "equirectangular");
  EXPECT_EQ(pano_test::ProbeStream(dir_.Path("stab.mp4"), "v", "codec_name"), "hevc");
  EXPECT_EQ(pano_test::ProbeStream(dir_.Path("stab.mp4"), "v", "codec_tag_string"), "hvc1");
  const std::string headers = fftest::CommandOutput(
      "ffmpeg -v debug -i '" + dir_.Path("stab.mp4") + "' -map 0:v -c copy -bsf:v trace_headers -f null - 2>&1");
  // The three parameter sets once, from the sample entry, none in the pictures.
  size_t sets = 0;
  for (size_t at = headers.find("Parameter Set"); at != std::string::npos; at = headers.find("Parameter Set", at + 1))
    ++sets;
  EXPECT_EQ(sets, 3u);
  EXPECT_EQ(std::system(("ffmpeg -v error -xerror -i '" + dir_.Path("stab.mp4") + "' -f null - 2>/dev/null").c_str()),
            0);
}

TEST_F(GpuStabilizerTest, ShortTrajectoriesFrameLimitAndTheH264FallBack) {
  const Clip& clip = SphericalClip();
  ASSERT_FALSE(clip.video.empty());
  // A tracking video of 20 frames limits the output to 20 frames; rows end at 10, the last one stays.
  const std::string tracking = dir_.Path("tracking.mp4");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-i", clip.video, "-frames:v", "20", "-an", "-c:v", "libx264", "-preset", "ultrafast",
                                     tracking}));
  setenv("ZOR_VT_REFUSE", "compress-create=-12915", 1);
  ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth, 10));
  const std::string temp = dir_.Path("gpu.mp4");
  auto s = Make(clip.video, tracking, temp);
  ASSERT_EQ(s->FrameCount(), 20);
  const int r = s->Run_Video_Stabilize_DUNA();
  unsetenv("ZOR_VT_REFUSE");
  ASSERT_EQ(r, 0);
  EXPECT_EQ(pano_test::ProbeStream(temp, "v", "codec_name"), "h264");
  const auto out = pano_test::MeasureOrientations(temp);
  ASSERT_EQ(out.size(), 20u);
  // Later frames keep row 9's rotation: they move as the input does from frame 9 on.
  const auto in = pano_test::MeasureOrientations(clip.video);
  for (size_t i = 10; i < out.size(); ++i) {
    const Eigen::Matrix3d moved = out[i] * out[9].transpose(), input_moved = in[i] * in[9].transpose();
    EXPECT_LT(Eigen::AngleAxisd(moved * input_moved.transpose()).angle() * 180 / M_PI, 0.4) << i;
    EXPECT_GT(Eigen::AngleAxisd(input_moved).angle() * 180 / M_PI, 0.5) << i;
  }
}

// A stabilised video on a device with no space left: the rendering fails, names the full disk
// and leaves nothing.
TEST_F(GpuStabilizerTest, AVideoWithNoSpaceLeftNamesTheFullDisk) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const Clip& clip = SphericalClip();
  ASSERT_FALSE(clip.video.empty());
  const std::string temp = dir_.Path("gpu.mp4");
  fs::create_symlink("/dev/full", temp);
  ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth, clip.truth.size()));
  auto s = Make(clip.video, clip.video, temp);
  EXPECT_EQ(s->Run_Video_Stabilize_DUNA(), 3);
  EXPECT_EQ(s->LastFailure(), Slam_Stabilizer::Failure::kNoSpace);
  EXPECT_FALSE(Exists(temp));
  EXPECT_FALSE(Exists(Trajectory()));
}

TEST_F(GpuStabilizerTest, FailuresAndSuspendsLeaveNoTemporaryVideo) {
  const Clip& clip = SphericalClip();
  ASSERT_FALSE(clip.video.empty());
  const std::string temp = dir_.Path("gpu.mp4");
  // No trajectory: its deletion fails before any video is written.
  EXPECT_EQ(Make(clip.video, clip.video, temp)->Run_Video_Stabilize_DUNA(), 3);
  EXPECT_FALSE(Exists(temp));
  // A recording without spherical-video metadata is no panorama to the model.
  const std::string plain = pano_test::Clip({960, 480, 30, 30, 1, false, true}).video;
  ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth, clip.truth.size()));
  EXPECT_EQ(Make(plain, plain, temp)->Run_Video_Stabilize_DUNA(), 3);
  EXPECT_FALSE(Exists(temp));
  // A file without video.
  const std::string audio = dir_.Path("audio.m4a");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "anoisesrc=d=0.5", "-c:a", "aac", audio}));
  ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth, clip.truth.size()));
  EXPECT_EQ(Make(audio, clip.video, temp)->Run_Video_Stabilize_DUNA(), 3);
  EXPECT_FALSE(Exists(temp));
  fs::remove(Trajectory());
  // A stop before the rendering writes nothing; one during it gives the file up without
  // flushing the encoder (only the trial writer finishes), and no frame enters a codec once
  // the rendering has returned.
  for (bool early : {true, false}) {
    SCOPED_TRACE(early ? "before" : "during");
    ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth, clip.truth.size()));
    pano_test::LogTail log;
    pano_test::CodecFrames frames;
    auto s = Make(clip.video, clip.video, temp);
    std::thread monitor;
    if (early) {
      s->Suspend();
    } else {
      monitor = std::thread([&] {
        while (s->Get_Process_Percent() < 0.2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        s->Suspend();
      });
    }
    EXPECT_EQ(s->Run_Video_Stabilize_DUNA(), 5);
    const int encoded = frames.Count();
    if (monitor.joinable()) monitor.join();
    zor::Encoder::JoinAbandoned();
    EXPECT_EQ(frames.Count(), encoded);
    EXPECT_EQ(log.Count(" AbandonWriting"), early ? 0u : 1u);
    EXPECT_EQ(log.Count(" FinishWriting"), early ? 0u : 1u);
    if (!early) EXPECT_GT(encoded, 1);
    EXPECT_FALSE(Exists(temp));
    EXPECT_FALSE(Exists(Trajectory()));
  }
  // A later rendering in the process writes every frame.
  ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth, clip.truth.size()));
  pano_test::LogTail log;
  EXPECT_EQ(Make(clip.video, clip.video, temp)->Run_Video_Stabilize_DUNA(), 0);
  EXPECT_EQ(log.Count(" AbandonWriting"), 0u);
  EXPECT_EQ(pano_test::ProbePackets(temp).size(), clip.truth.size());
  fs::remove(temp);
}

}  // namespace
