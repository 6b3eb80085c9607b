#include "run_slam_stabilizer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <Eigen/Geometry>

extern "C" {
#include <libavformat/avformat.h>
}

#include "av_toolbox/encoder.h"
#include "fixture.h"
#include "llog.h"
#include "mapping_module.h"
#include "pano_clip.h"
#include "system.h"
#include "video_io/video_file_reader.h"
#include "zor_build_paths.h"

namespace {

namespace fs = std::filesystem;
using pano_test::ClipRecipe;
using pano_test::LogTail;

bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t Lines(const std::string& path) {
  std::ifstream in(path);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}


class SlamStabilizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = dir_.Path("") ;
    config_ = dir_.Path("config.yaml");
    fs::copy_file(VSLAM_STAGED_CONFIG, config_);
  }
  // A stabiliser over the input (also tracked unless a tracking video is given).
  std::unique_ptr<Slam_Stabilizer> Make(const std::string& input, const std::string& tracking = "-", bool gpu = false) {
    return std::make_unique<Slam_Stabilizer>(input, tracking == "-" ? input : tracking, Output(), gpu, Temp(),
                                             VSLAM_STAGED_VOCABULARY, config_, work_);
  }
  std::string Output() const { return dir_.Path("stab.mp4"); }
  std::string Temp() const { return dir_.Path("stab_tmp.mp4"); }
  std::string Trajectory() const { return work_ + "fusion_trajectory.txt"; }

  fftest::TempDir dir_;
  std::string work_, config_;
};

const ClipRecipe kTurn{960, 480, 30, 30, 1, false, true};

TEST_F(SlamStabilizerTest, ConstructorWritesTheTrackingVideosRateAndSizeIntoTheCameraMap) {
  const std::string video = dir_.Path("ntsc.mp4");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=s=1920x960:r=30000/1001:d=0.2", "-c:v", "libx264",
                                     "-preset", "ultrafast", "-pix_fmt", "yuv420p", video}));
  const struct {
    const char* name;
    std::string yaml;
    std::string video;
    std::vector<std::string> lines;  // expected in the rewritten file
    int frames;
  } cases[] = {
      {"camera map kept", "Camera:\n  name: equi\n  fps: 10\n  cols: 5\n  model: equirectangular\nSystem:\n  map_format: msgpack\n",
       video, {"name: equi", "fps: 29.970029970029969", "cols: 1920", "rows: 960", "model: equirectangular", "map_format: msgpack"}, 6},
      {"camera map added", "Feature:\n  num_levels: 8\n", video, {"Camera:", "fps: 29.970029970029969", "num_levels: 8"}, 6},
      {"missing video", "Camera:\n  model: equirectangular\n", dir_.Path("none.mp4"), {"fps: 0", "cols: 0", "rows: 0"}, 0},
  };
  std::string text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(config_, std::ios::trunc) << c.yaml; }
    std::string copy;
    {
      Slam_Stabilizer s(c.video, c.video, Output(), false, Temp(), VSLAM_STAGED_VOCABULARY, config_, work_);
      EXPECT_EQ(s.FrameCount(), c.frames);
      copy = s.ConfigFilePath();
      EXPECT_NE(copy, config_);
      EXPECT_EQ(fs::path(copy).parent_path(), fs::path(work_).parent_path());
      text = ReadText(copy);
      for (const auto& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
      EXPECT_EQ(s.Get_Process_Percent(), 0.0);
    }
    EXPECT_EQ(ReadText(config_), c.yaml);  // the given file is only read
    EXPECT_FALSE(Exists(copy));
    EXPECT_FALSE(Exists(copy + ".part"));
  }
  // Keys of the Camera map keep their order.
  EXPECT_LT(text.find("model:"), text.find("fps:"));
  { std::ofstream(config_, std::ios::trunc) << "Camera: [unclosed\n"; }
  EXPECT_ANY_THROW(Slam_Stabilizer(video, video, Output(), false, Temp(), VSLAM_STAGED_VOCABULARY, config_, work_));
  // The tracking pass reads the copy: a given file spoilt after construction does not reach it.
  fs::copy_file(VSLAM_STAGED_CONFIG, config_, fs::copy_options::overwrite_existing);
  Slam_Stabilizer s(video, video, Output(), false, Temp(), VSLAM_STAGED_VOCABULARY, config_, work_);
  { std::ofstream(config_, std::ios::trunc) << "Camera: [unclosed\n"; }
  s.Suspend();
  EXPECT_EQ(s.Run_Slam_Stabilize(), 5);  // 2 had it loaded the spoilt file
  EXPECT_FALSE(Exists(s.ConfigFilePath()));  // the run's end takes its copy
  // No folder for the copy: the constructor raises the error.
  EXPECT_ANY_THROW(Slam_Stabilizer(video, video, Output(), false, Temp(), VSLAM_STAGED_VOCABULARY, config_,
                                   dir_.Path("gone/")));
}

// An installed configuration: read-only file in a read-only folder, another user's when the
// test runs as root (where permissions alone stop no write, so the file's identity is checked).
class InstalledConfig {
 public:
  explicit InstalledConfig(const std::string& folder) : folder_(folder), file_(folder + "/019e11ca") {
    fs::create_directory(folder_);
    fs::copy_file(VSLAM_STAGED_CONFIG, file_);
    bytes_ = ReadText(file_);
    if (::geteuid() == 0) {
      EXPECT_EQ(::chown(file_.c_str(), 65534, 65534), 0);
      EXPECT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(::chmod(file_.c_str(), 0444), 0);
    EXPECT_EQ(::chmod(folder_.c_str(), 0555), 0);
    file_stat_ = Stat(file_);
    folder_stat_ = Stat(folder_);
  }
  ~InstalledConfig() { ::chmod(folder_.c_str(), 0755); }
  const std::string& File() const { return file_; }
  const std::string& Bytes() const { return bytes_; }
  void ExpectUntouched() const {
    EXPECT_EQ(ReadText(file_), bytes_);
    ExpectSame(file_stat_, Stat(file_), file_);
    ExpectSame(folder_stat_, Stat(folder_), folder_);  // nothing made, renamed or removed in it
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(folder_)) entries.push_back(e.path().string());
    EXPECT_EQ(entries, std::vector<std::string>{file_});
  }

 private:
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
  }
  static void ExpectSame(const struct stat& a, const struct stat& b, const std::string& path) {
    SCOPED_TRACE(path);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_size, b.st_size);
    EXPECT_EQ(a.st_mode, b.st_mode);
    EXPECT_EQ(a.st_uid, b.st_uid);
    EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
    EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec);
    EXPECT_EQ(a.st_ctim.tv_sec, b.st_ctim.tv_sec);
    EXPECT_EQ(a.st_ctim.tv_nsec, b.st_ctim.tv_nsec);
  }

  std::string folder_, file_, bytes_;
  struct stat file_stat_ {}, folder_stat_ {};
};

// Makes `count` stabilisers at once on threads, all on one configuration and one temporary video
// name, and checks their copies while all live: distinct, each equal to `expected`, gone after.
// Returns the first fault found, empty when none.
std::string ConstructAtOnce(int count, const std::string& video, const std::string& temp, const std::string& config,
                            const std::string& work, const std::string& expected) {
  std::vector<std::unique_ptr<Slam_Stabilizer>> made(count);
  std::vector<std::string> faults(count);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < count) std::this_thread::yield();
      try {
        made[i] = std::make_unique<Slam_Stabilizer>(video, video, temp + ".out", false, temp, VSLAM_STAGED_VOCABULARY,
                                                    config, work);
      } catch (const std::exception& e) {
        faults[i] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& f : faults)
    if (!f.empty()) return "constructor raised: " + f;
  std::set<std::string> copies;
  for (const auto& s : made) {
    const std::string& copy = s->ConfigFilePath();
    if (!copies.insert(copy).second) return "copy shared: " + copy;
    if (copy == config) return "the given file handed on";
    const std::string text = ReadText(copy);
    if (text != expected) return "copy " + copy + " differs (" + std::to_string(text.size()) + " bytes)";
    if (Exists(copy + ".part")) return "part file left: " + copy;
  }
  made.clear();
  for (const auto& copy : copies)
    if (Exists(copy)) return "copy left: " + copy;
  return {};
}

TEST_F(SlamStabilizerTest, StabilisationsAtOnceNeverWriteTheInstalledConfiguration) {
  const std::string video = dir_.Path("tiny.mp4");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=s=64x32:r=10:d=0.3", "-c:v", "libx264", "-preset",
                                     "ultrafast", "-pix_fmt", "yuv420p", video}));
  InstalledConfig installed(dir_.Path("share"));
  // The copy an uncontended stabiliser makes: the installed text with the tracking video's values.
  std::string expected;
  {
    Slam_Stabilizer s(video, video, Output(), false, Temp(), VSLAM_STAGED_VOCABULARY, installed.File(), work_);
    expected = ReadText(s.ConfigFilePath());
  }
  for (const char* line : {"fps: 10", "cols: 64", "rows: 32", "min_fast_threshold: 7", "model: equirectangular"})
    EXPECT_NE(expected.find(line), std::string::npos) << line << " in\n" << expected;
  installed.ExpectUntouched();

  const struct {
    const char* name;
    int processes;  // 0: on threads of this process
    int threads;
  } cases[] = {{"threads", 0, 6}, {"processes", 4, 1}, {"processes with threads", 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.processes == 0) {
      EXPECT_EQ(ConstructAtOnce(c.threads, video, Temp(), installed.File(), work_, expected), "");
    } else {
      // The children start together once the pipe closes; each reports through its exit status.
      int gate[2];
      ASSERT_EQ(::pipe(gate), 0);
      std::vector<pid_t> children;
      for (int p = 0; p < c.processes; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          ::close(gate[1]);
          char byte;
          while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
          }
          const std::string fault = ConstructAtOnce(c.threads, video, Temp(), installed.File(), work_, expected);
          if (!fault.empty()) std::fprintf(stderr, "child %d: %s\n", p, fault.c_str());
          ::_exit(fault.empty() ? 0 : 1);
        }
        children.push_back(child);
      }
      ::close(gate[0]);
      ::close(gate[1]);
      for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      }
    }
    installed.ExpectUntouched();
  }
  // Nothing is left beside the temporary video either.
  const std::set<fs::path> made = {video, config_, fs::path(installed.File()).parent_path()};
  for (const auto& e : fs::directory_iterator(work_)) EXPECT_EQ(made.count(e.path()), 1u) << e.path();
}

TEST_F(SlamStabilizerTest, InputPathsAreCheckedAndAnEarlySuspendWritesNothing) {
  const auto& clip = pano_test::Clip(kTurn);
  ASSERT_FALSE(clip.video.empty());
  const std::string dangling = dir_.Path("dangling.mp4");
  fs::create_symlink(dir_.Path("gone.mp4"), dangling);
  const std::string folder = dir_.Path("folder");
  fs::create_directory(folder);
  EXPECT_TRUE(slam_stabilizer::PathExists(folder));
  EXPECT_FALSE(slam_stabilizer::PathExists(dangling));
  EXPECT_FALSE(slam_stabilizer::PathExists(clip.video + "/below-a-file"));
  const struct {
    const char* name;
    std::string input, tracking;
    const char* line;
  } cases[] = {
      {"empty input", "", clip.video, "Input video file path is empty!"},
      {"empty tracking", clip.video, "", "Input video file path is empty!"},
      {"missing input", dir_.Path("none.mp4"), clip.video, "Input video file does't exist!"},
      {"dangling tracking", clip.video, dangling, "Input video file does't exist!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogTail log;
    EXPECT_EQ(Make(c.input, c.tracking)->Run_Slam_Stabilize(), 1);
    EXPECT_EQ(log.Count(c.line), 1u) << log.Text();
  }
  {
    LogTail log;
    auto s = Make(clip.video);
    s->Suspend();
    s->Suspend();
    EXPECT_EQ(s->Run_Slam_Stabilize(), 5);
    EXPECT_GE(log.Count("Suspend!"), 1u);
    EXPECT_EQ(s->Get_Process_Percent(), 0.0);
  }
  // A folder passes the existence test; the tracking pass cannot open it.
  {
    LogTail log;
    EXPECT_EQ(Make(clip.video, folder)->Run_Slam_Stabilize(), 2);
    EXPECT_EQ(log.Count("Unable to open the video."), 1u);
    EXPECT_EQ(log.Count("Error deleting fusion_trajectory.txt"), 1u);
    EXPECT_EQ(log.Count("Run Video Slam Failed!"), 1u);
  }
  for (const std::string& f : {Output(), Temp(), Trajectory()}) EXPECT_FALSE(Exists(f)) << f;
}

// Rendering on the CPU from a trajectory written from the known rotations.
TEST_F(SlamStabilizerTest, CpuRenderingTakesEachFramesRotationOut) {
  const auto& clip = pano_test::Clip(kTurn);
  ASSERT_FALSE(clip.video.empty());
  const auto input = pano_test::MeasureOrientations(clip.video);
  ASSERT_EQ(input.size(), size_t(kTurn.frames));
  // The measure itself follows the truth's motion.
  for (size_t i = 0; i < input.size(); ++i) {
    const Eigen::Matrix3d measured = input[i] * input[0].transpose();
    const Eigen::Matrix3d truth = clip.truth_cw[i] * clip.truth_cw[0].transpose();
    EXPECT_LT(Eigen::AngleAxisd(measured * truth.transpose()).angle() * 180 / M_PI, 0.25) << i;
  }
  { std::ofstream(Temp()) << "left by an earlier run"; }
  ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth_cw, clip.truth_cw.size()));
  LogTail log;
  auto s = Make(clip.video);
  EXPECT_EQ(s->Run_Video_Stabilize(), 0);
  EXPECT_FALSE(Exists(Trajectory()));
  EXPECT_EQ(log.Count("Successfully deleting existing old temp stabilized video without audio file."), 1u);
  EXPECT_EQ(log.Count("Finishing process frame : "), 10u);
  EXPECT_NEAR(s->Get_Process_Percent(), 0.49, 1e-9);
  const auto output = pano_test::MeasureOrientations(Temp());
  ASSERT_EQ(output.size(), input.size());
  const auto residuals = pano_test::LockResiduals(output);
  const double median = pano_test::Median(residuals);
  const double worst = *std::max_element(residuals.begin(), residuals.end());
  std::printf("cpu lock residual: median %.3f max %.3f deg (input median %.3f), jitter %.4f -> %.4f deg/frame\n",
              median, worst, pano_test::Median(pano_test::LockResiduals(input)), pano_test::Jitter(input),
              pano_test::Jitter(output));
  EXPECT_LE(median, 0.1);
  EXPECT_LE(worst, 0.3);
  EXPECT_EQ(pano_test::ProbeStream(Temp(), "v", "codec_name"), "h264");
  EXPECT_EQ(pano_test::ProbePackets(Temp()).size(), size_t(kTurn.frames));
}

TEST_F(SlamStabilizerTest, CpuRenderingWithShortOrMissingTrajectories) {
  const auto& clip = pano_test::Clip(kTurn);
  ASSERT_FALSE(clip.video.empty());
  const auto input = pano_test::MeasureOrientations(clip.video);
  ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth_cw, 10));
  EXPECT_EQ(Make(clip.video)->Run_Video_Stabilize(), 0);
  const auto output = pano_test::MeasureOrientations(Temp());
  ASSERT_EQ(output.size(), input.size());
  // Frames past the last row are written as they are.
  for (size_t i = 0; i < output.size(); ++i) {
    const Eigen::Matrix3d expected = i < 10 ? input[0] : input[i];
    EXPECT_LT(Eigen::AngleAxisd(output[i] * expected.transpose()).angle() * 180 / M_PI, 0.3) << i;
  }
  fs::remove(Temp());
  LogTail log;
  EXPECT_EQ(Make(clip.video)->Run_Video_Stabilize(), 3);
  EXPECT_EQ(log.Count("Error deleting fusion_trajectory.txt"), 1u);
  EXPECT_FALSE(Exists(Temp()));
}

// A stabilised video that cannot grow past a file size limit (as on a full disk; this clip's
// pictures are small, so the write that fails is that of the file's end): the rendering fails and
// leaves no cut video for the remux.
TEST_F(SlamStabilizerTest, CpuRenderingThatCannotWriteFailsAndLeavesNoFile) {
  const auto& clip = pano_test::Clip(kTurn);
  ASSERT_FALSE(clip.video.empty());
  ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth_cw, clip.truth_cw.size()));
  auto s = Make(clip.video);
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{4096, RLIM_INFINITY};
  setrlimit(RLIMIT_FSIZE, &limit);
  const int result = s->Run_Video_Stabilize();
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_FSIZE, &unlimited);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(result, 3);
  EXPECT_FALSE(Exists(Temp()));
  EXPECT_FALSE(Exists(Trajectory()));
}

TEST_F(SlamStabilizerTest, CpuRenderingStopsOnSuspendAndLeavesNoFile) {
  const auto& clip = pano_test::Clip(kTurn);
  ASSERT_FALSE(clip.video.empty());
  {
    ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth_cw, clip.truth_cw.size()));
    auto s = Make(clip.video);
    s->Suspend();
    EXPECT_EQ(s->Run_Video_Stabilize(), 5);
    EXPECT_FALSE(Exists(Trajectory()));
    EXPECT_FALSE(Exists(Temp()));
  }
  {
    ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth_cw, clip.truth_cw.size()));
    auto s = Make(clip.video);
    std::atomic<bool> stop{false};
    std::thread monitor([&] {
      while (!stop && s->Get_Process_Percent() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      s->Suspend();
    });
    const int r = s->Run_Video_Stabilize();
    stop = true;
    monitor.join();
    EXPECT_EQ(r, 5);
    EXPECT_GT(s->Get_Process_Percent(), 0);
    EXPECT_LT(s->Get_Process_Percent(), 0.49);
    EXPECT_FALSE(Exists(Temp()));
  }
}

TEST_F(SlamStabilizerTest, RemuxWritesTheAudioThenTheVideoWithTheirTimestamps) {
  for (bool audio : {true, false}) {
    SCOPED_TRACE(audio ? "with audio" : "without audio");
    ClipRecipe recipe = kTurn;
    recipe.audio = audio;
    const auto& clip = pano_test::Clip(recipe);
    ASSERT_FALSE(clip.video.empty());
    ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth_cw, clip.truth_cw.size()));
    auto s = Make(clip.video);
    ASSERT_EQ(s->Run_Video_Stabilize(), 0);
    const auto temp = pano_test::ProbePackets(Temp());
    EXPECT_EQ(s->Combine_Video_Audio(), 0);
    EXPECT_FALSE(Exists(Temp()));
    EXPECT_NEAR(s->Get_Process_Percent(), 0.51, 1e-9);
    const auto in = pano_test::ProbePackets(clip.video);
    const auto out = pano_test::ProbePackets(Output());
    std::vector<pano_test::Packet> in_audio, out_audio, out_video;
    for (const auto& p : in) if (p.type == 'a') in_audio.push_back(p);
    long long last_audio = -1, first_video = -1;
    for (const auto& p : out) {
      (p.type == 'a' ? out_audio : out_video).push_back(p);
      if (p.type == 'a') last_audio = std::max(last_audio, p.pos);
      if (p.type == 'v' && first_video < 0) first_video = p.pos;
    }
    EXPECT_EQ(out_audio.size(), in_audio.size());
    EXPECT_EQ(in_audio.empty(), !audio);
    for (size_t i = 0; i < std::min(out_audio.size(), in_audio.size()); ++i) {
      EXPECT_EQ(out_audio[i].pts, in_audio[i].pts) << i;
      EXPECT_EQ(out_audio[i].size, in_audio[i].size) << i;
    }
    ASSERT_EQ(out_video.size(), temp.size());
    for (size_t i = 0; i < temp.size(); ++i) {
      EXPECT_EQ(out_video[i].pts, temp[i].pts) << i;
      EXPECT_EQ(out_video[i].size, temp[i].size) << i;
    }
    if (audio) EXPECT_LT(last_audio, first_video);
    EXPECT_EQ(std::system(("ffmpeg -v error -xerror -i '" + Output() + "' -f null - 2>/dev/null").c_str()), 0);
    fs::remove(Output());
  }
}

// The text of an element of the file's version 1 spherical box; empty when it has none.
std::string V1Element(const std::string& path, const std::string& element) {
  const std::string bytes = ReadText(path);
  const std::string open = "<GSpherical:" + element + ">";
  const size_t box = bytes.find("<rdf:SphericalVideo");
  const size_t at = box == std::string::npos ? box : bytes.find(open, box);
  if (at == std::string::npos) return "";
  const size_t from = at + open.size();
  return bytes.substr(from, bytes.find('<', from) - from);
}

// An exported panorama stays one: the stabilised file carries the export's
// projection and stereo layout as they are, in both the boxes the export
// writes; a plain video gets none.
TEST_F(SlamStabilizerTest, TheStabilisedFileKeepsTheExportsProjection) {
  const auto& clip = pano_test::Clip(kTurn);
  ASSERT_FALSE(clip.video.empty());
  const struct {
    const char* name;
    std::string input;
    const char* projection;  // as ffprobe names it; empty: none
    const char* v1;          // the version 1 box's projection and stereo mode; empty: none
  } cases[] = {
      {"export", pano_test::ExportCopy(clip, "equirectangular", "mono"), "equirectangular", "equirectangular mono"},
      {"tiled export", pano_test::ExportCopy(clip, "tiled equirectangular", "mono"), "tiled equirectangular",
       "half_equirectangular mono"},
      {"side by side", pano_test::ExportCopy(clip, "tiled equirectangular", "left-right"), "tiled equirectangular",
       "half_equirectangular left-right"},
      {"plain", clip.video, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.input.empty());
    const std::string exported = pano_test::SphericalSideData(c.input);
    ASSERT_EQ(exported.empty(), *c.projection == '\0');
    ASSERT_EQ(pano_test::StereoSideData(c.input).empty(), *c.projection == '\0');
    const std::string v1 = V1Element(c.input, "ProjectionType") + " " + V1Element(c.input, "StereoMode");
    ASSERT_EQ(v1, *c.v1 ? c.v1 : " ");
    ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth_cw, clip.truth_cw.size()));
    auto s = Make(c.input);
    ASSERT_EQ(s->Run_Video_Stabilize(), 0);
    ASSERT_EQ(s->Combine_Video_Audio(), 0);
    EXPECT_EQ(pano_test::SphericalSideData(Output()), exported);
    EXPECT_EQ(pano_test::ProbeProjection(Output()), c.projection);
    EXPECT_EQ(pano_test::StereoSideData(Output()), pano_test::StereoSideData(c.input));
    EXPECT_EQ(V1Element(Output(), "ProjectionType") + " " + V1Element(Output(), "StereoMode"), v1);
    fs::remove(Output());
  }
}

// The creation time the file's container names, and the language of its first sound track, as
// ffmpeg reads them; empty when none.
std::string CreationTimeAndSoundLanguage(const std::string& path) {
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return "";
  const AVDictionaryEntry* time = av_dict_get(ctx->metadata, "creation_time", nullptr, 0);
  std::string out = time && time->value ? time->value : "";
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    if (ctx->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const AVDictionaryEntry* language = av_dict_get(ctx->streams[i]->metadata, "language", nullptr, 0);
    out += std::string(" ") + (language && language->value ? language->value : "");
    break;
  }
  avformat_close_input(&ctx);
  return out;
}

// The stabilised file keeps the export's creation time (the recording's) and its sound's language;
// an export without them gives none.
TEST_F(SlamStabilizerTest, TheStabilisedFileKeepsTheExportsCreationTimeAndSoundLanguage) {
  const auto& clip = pano_test::Clip(kTurn);
  ASSERT_FALSE(clip.video.empty());
  const std::string timed = dir_.Path("timed.mp4");
  const std::string time = "2026-12-15T09:30:05.000000Z";
  ASSERT_TRUE(fftest::RunFfmpegTool({"-i", clip.video, "-map", "0", "-c", "copy", "-metadata",
                                     "creation_time=" + time, "-metadata:s:a:0", "language=eng", timed}));
  for (const auto& [input, expected] :
       {std::make_pair(timed, time + " eng"), std::make_pair(clip.video, std::string(" und"))}) {
    SCOPED_TRACE(input);
    ASSERT_EQ(CreationTimeAndSoundLanguage(input), expected);
    ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth_cw, clip.truth_cw.size()));
    auto s = Make(input);
    ASSERT_EQ(s->Run_Video_Stabilize(), 0);
    ASSERT_EQ(s->Combine_Video_Audio(), 0);
    EXPECT_EQ(CreationTimeAndSoundLanguage(Output()), expected);
    fs::remove(Output());
  }
}

// The stabilised file's pictures are coded with the export's matrix (the rendering decodes and
// encodes them with one), so it keeps the export's colours; its range is the video range the
// rendering codes, whatever the export names.
TEST_F(SlamStabilizerTest, TheStabilisedFileKeepsTheExportsColours) {
  const auto& clip = pano_test::Clip(kTurn);
  ASSERT_FALSE(clip.video.empty());
  const struct {
    const char* name;
    const char* space;  // as ffprobe names it
    int code;           // as H.264 numbers it
    bool full;          // the export names the full range
    bool transfer = true;  // and its transfer (a hardware encoder leaves SMPTE 170M's out)
  } cases[] = {{"BT.709", "bt709", 1, false},
               {"SMPTE 170M", "smpte170m", 6, false},
               {"BT.709 full", "bt709", 1, true},
               {"SMPTE 170M without its transfer", "smpte170m", 6, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = dir_.Path(std::string("tagged-") + c.name + ".mp4"), code = std::to_string(c.code);
    const std::string vui = "h264_metadata=colour_primaries=" + code + ":transfer_characteristics=" +
                            (c.transfer ? code : "2") + ":matrix_coefficients=" + code +
                            ":video_full_range_flag=" + (c.full ? "1" : "0");
    ASSERT_TRUE(fftest::RunFfmpegTool({"-i", clip.video, "-c", "copy", "-bsf:v", vui, "-color_primaries", c.space,
                                       "-color_trc", c.transfer ? c.space : "unknown", "-colorspace", c.space,
                                       "-color_range", c.full ? "pc" : "tv", input}));
    ASSERT_EQ(pano_test::ProbeStream(input, "v", "color_space"), c.space);
    ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth_cw, clip.truth_cw.size()));
    auto s = Make(input);
    ASSERT_EQ(s->Run_Video_Stabilize(), 0);
    ASSERT_EQ(s->Combine_Video_Audio(), 0);
    for (const char* entry : {"color_space", "color_primaries", "color_transfer"})
      EXPECT_EQ(pano_test::ProbeStream(Output(), "v", entry), pano_test::ProbeStream(input, "v", entry)) << entry;
    EXPECT_NE(pano_test::ProbeStream(Output(), "v", "color_range"), "pc");
    fs::remove(Output());
  }
  // A video that names no colours gets none.
  ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth_cw, clip.truth_cw.size()));
  auto s = Make(clip.video);
  ASSERT_EQ(s->Run_Video_Stabilize(), 0);
  ASSERT_EQ(s->Combine_Video_Audio(), 0);
  EXPECT_EQ(pano_test::ProbeStream(Output(), "v", "color_space"),
            pano_test::ProbeStream(clip.video, "v", "color_space"));
}

TEST_F(SlamStabilizerTest, RemuxSuspendsAndDeletionFailures) {
  const auto& clip = pano_test::Clip(kTurn);
  ASSERT_FALSE(clip.video.empty());
  auto Render = [&](Slam_Stabilizer& s) {
    ASSERT_TRUE(pano_test::WriteTrajectory(Trajectory(), clip.truth_cw, clip.truth_cw.size()));
    ASSERT_EQ(s.Run_Video_Stabilize(), 0);
  };
  {
    auto s = Make(clip.video);
    Render(*s);
    s->Suspend();
    EXPECT_EQ(s->Combine_Video_Audio(), 5);
    EXPECT_FALSE(Exists(Temp()));
    EXPECT_FALSE(Exists(Output()));
  }
  // A temporary video that cannot be deleted: the stop gives 4, and so does a
  // finished remux, whose output stays complete.
  const std::string locked = dir_.Path("locked");
  fs::create_directory(locked);
  const std::string temp = locked + "/stab_tmp.mp4";
  for (bool suspend : {true, false}) {
    SCOPED_TRACE(suspend ? "suspended" : "finished");
    {
      auto s = std::make_unique<Slam_Stabilizer>(clip.video, clip.video, Output(), false, temp, VSLAM_STAGED_VOCABULARY,
                                                 config_, work_);
      Render(*s);
    }
    ASSERT_EQ(std::system(("chattr +i '" + locked + "'").c_str()), 0);
    auto s = std::make_unique<Slam_Stabilizer>(clip.video, clip.video, Output(), false, temp, VSLAM_STAGED_VOCABULARY,
                                               config_, work_);
    if (suspend) s->Suspend();
    EXPECT_EQ(s->Combine_Video_Audio(), 4);
    std::system(("chattr -i '" + locked + "'").c_str());
    EXPECT_TRUE(Exists(temp));
    EXPECT_EQ(Exists(Output()), !suspend);
    if (!suspend) EXPECT_EQ(std::system(("ffmpeg -v error -xerror -i '" + Output() + "' -f null - 2>/dev/null").c_str()), 0);
    fs::remove(temp);
    fs::remove(Output());
  }
}

// Tracking with the SLAM system from the staged configuration and vocabulary.
TEST_F(SlamStabilizerTest, TrackingFeedsEveryFrameAndWritesOneRowEach) {
  ClipRecipe recipe = kTurn;
  recipe.walk = true;
  recipe.frames = 24;
  const auto& clip = pano_test::Clip(recipe);
  ASSERT_FALSE(clip.video.empty());
  {
    LogTail log;
    auto s = Make(clip.video);
    ASSERT_EQ(s->FrameCount(), 24);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s->Run_Video_Slam(), 0);
    // Paced to the video's rate.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(24 * 1000 / 30));
    EXPECT_EQ(Lines(Trajectory()), 24u);
    // 25 iterations, the last finding no frame.
    EXPECT_NEAR(s->Get_Process_Percent(), 0.49 * 25 / 24, 1e-9);
    EXPECT_EQ(log.Count("Reading Frame From Video"), 13u);  // every second iteration, 0 to 24
    EXPECT_GE(log.Count("startup SLAM system"), 1u) << log.Text();
    EXPECT_GE(log.Count("shutdown SLAM system"), 1u);
    EXPECT_EQ(log.Count("median tracking time: "), 1u);
    std::ifstream rows(Trajectory());
    double t, x, y, z, w;
    for (int k = 0; rows >> t >> x >> y >> z >> w; ++k) {
      EXPECT_NEAR(t, k / 30.0, 1e-9);
      EXPECT_NEAR(x * x + y * y + z * z + w * w, 1.0, 1e-6);
    }
    fs::remove(Trajectory());
  }
  {
    // A mapping module that ends by an error: one warning, and every frame still gets its row.
    LogTail log;
    auto s = Make(clip.video);
    s->SetSystemHook([](vslam::system& slam) {
      slam.mapper->set_keyframe_hook(
          [](const std::shared_ptr<vslam::data::keyframe>&) { throw std::logic_error("broken invariant"); });
    });
    EXPECT_EQ(s->Run_Video_Slam(), 0);
    EXPECT_EQ(Lines(Trajectory()), 24u);
    EXPECT_EQ(log.Count("SLAM mapping module ended"), 1u) << log.Text();
    fs::remove(Trajectory());
  }
  if (fs::is_character_file("/dev/full")) {
    // A trajectory with no space left for it: the tracking fails naming the full disk, and no cut
    // trajectory is left for the rendering.
    fs::create_symlink("/dev/full", Trajectory());
    auto s = Make(clip.video);
    EXPECT_EQ(s->Run_Video_Slam(), 2);
    EXPECT_EQ(s->LastFailure(), Slam_Stabilizer::Failure::kNoSpace);
    EXPECT_FALSE(Exists(Trajectory()));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
  {
    LogTail log;
    auto s = Make(clip.video);
    std::thread monitor([&] {
      while (s->Get_Process_Percent() < 0.1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      s->Suspend();
    });
    EXPECT_EQ(s->Run_Video_Slam(), 5);
    monitor.join();
    EXPECT_LT(s->Get_Process_Percent(), 0.49);
    EXPECT_EQ(log.Count("Suspend!"), 3u);
    EXPECT_FALSE(Exists(Trajectory()));
  }
}

// A stop during a whole run reaches the phase that runs: that phase ends the run with 5, the
// phases before it are complete and none after it starts, and nothing of the run is left: a
// rendering gives its file up without flushing the encoder, no frame enters a codec once the
// run has returned, and a later run in the process completes.
TEST_F(SlamStabilizerTest, AStopReachesThePhaseThatRuns) {
  const auto& clip = pano_test::Clip(kTurn);
  ASSERT_FALSE(clip.video.empty());
  const struct {
    const char* phase;
    double at;  // the run's progress at which the stop comes
    bool tracked, may_reach_remux;
  } cases[] = {
      {"tracking", 0.1, false, false},
      {"rendering", 0.6, true, false},
      // The last frame rendered: the stop reaches the rendering's end or the remux's start.
      {"end of the rendering", 0.98, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    fs::copy_file(VSLAM_STAGED_CONFIG, config_, fs::copy_options::overwrite_existing);
    LogTail log;
    pano_test::CodecFrames frames;
    auto s = Make(clip.video);
    std::atomic<bool> ended{false};
    double stopped_at = -1;
    std::thread monitor([&] {
      while (!ended && s->Get_Process_Percent() < c.at) std::this_thread::yield();
      stopped_at = s->Get_Process_Percent();
      s->Suspend();
    });
    const int r = s->Run_Slam_Stabilize();
    const int encoded = frames.Count();
    ended = true;
    monitor.join();
    zor::Encoder::JoinAbandoned();
    EXPECT_EQ(frames.Count(), encoded);
    EXPECT_EQ(r, 5) << "stopped at " << stopped_at;
    EXPECT_GE(log.Count("Suspend!"), 1u);
    EXPECT_EQ(log.Count("slam duration : "), c.tracked ? 1u : 0u);
    EXPECT_EQ(log.Count("Use cpu to do stabilization!"), c.tracked ? 1u : 0u);
    // The remux starts only once the rendering is complete.
    const size_t remux_started = log.Count("Starting Combine Video and Audio");
    EXPECT_EQ(log.Count("stablization duration : "), remux_started);
    if (!c.may_reach_remux) EXPECT_EQ(remux_started, 0u);
    EXPECT_EQ(log.Count("combination duration : "), 0u);
    // A rendering stopped before its end gives the file up; one that ended released it.
    EXPECT_EQ(log.Count("video writer: given up"), c.tracked && remux_started == 0 ? 1u : 0u);
    if (c.tracked) EXPECT_GT(encoded, 0);
    EXPECT_FALSE(Exists(Trajectory()));
    EXPECT_FALSE(Exists(Temp()));
    EXPECT_FALSE(Exists(Output()));
    EXPECT_FALSE(Exists(s->ConfigFilePath()));
  }
  fs::copy_file(VSLAM_STAGED_CONFIG, config_, fs::copy_options::overwrite_existing);
  LogTail log;
  EXPECT_EQ(Make(clip.video)->Run_Slam_Stabilize(), 0);
  EXPECT_EQ(log.Count("combination duration : "), 1u);
  EXPECT_EQ(log.Count("video writer: given up"), 0u);
  size_t video_packets = 0;
  for (const auto& p : pano_test::ProbePackets(Output())) video_packets += p.type == 'v';
  EXPECT_EQ(video_packets, size_t(kTurn.frames));
  fs::remove(Output());
}

// The three phases from end to end on the CPU, with tracking by the SLAM system,
// on a walk through the room and on a camera that only turns.
TEST_F(SlamStabilizerTest, WholeRunOnTheCpu) {
  for (bool walk : {true, false}) {
    SCOPED_TRACE(walk ? "walk" : "turn");
    ClipRecipe recipe = kTurn;
    recipe.walk = walk;
    recipe.frames = 60;
    const auto& clip = pano_test::Clip(recipe);
    ASSERT_FALSE(clip.video.empty());
    fs::copy_file(VSLAM_STAGED_CONFIG, config_, fs::copy_options::overwrite_existing);
    LogTail log;
    auto s = Make(clip.video);
    ASSERT_EQ(s->Run_Slam_Stabilize(), 0);
    EXPECT_NEAR(s->Get_Process_Percent(), 1.0, 0.49 / 60 + 1e-9);
    EXPECT_EQ(log.Count("Use cpu to do stabilization!"), 1u);
    for (const char* line : {"slam duration : ", "stablization duration : ", "combination duration : "})
      EXPECT_EQ(log.Count(line), 1u) << line;
    EXPECT_FALSE(Exists(Temp()));
    EXPECT_FALSE(Exists(Trajectory()));
    const auto input = pano_test::MeasureOrientations(clip.video);
    const auto output = pano_test::MeasureOrientations(Output());
    ASSERT_EQ(output.size(), input.size());
    const auto residuals = pano_test::LockResiduals(output);
    std::vector<double> sorted = residuals;
    std::sort(sorted.begin(), sorted.end());
    std::printf("whole run, %s 960x480: lock residual median %.3f p95 %.3f deg; jitter %.4f -> %.4f deg/frame\n",
                walk ? "walk" : "turn", pano_test::Median(residuals), sorted[sorted.size() * 95 / 100],
                pano_test::Jitter(input), pano_test::Jitter(output));
    EXPECT_LE(pano_test::Median(residuals), walk ? 1.0 : 1.5);
    if (walk) EXPECT_LE(sorted[sorted.size() * 95 / 100], 2.5);
    EXPECT_LE(pano_test::Jitter(output), 0.25 * pano_test::Jitter(input));
    fs::remove(Output());
  }
}

// Small takes of the room: held still (also under heavy sensor noise, where the estimates are
// noise), shaking by under a degree without turning, and panning with its shake. The SLAM starts
// on none; the frame-to-frame tracker follows every frame. A still take comes out as it went in,
// never shakier; the shake and the turn are taken out.
TEST_F(SlamStabilizerTest, SmallTakesAreJudgedByWhatTheTrackersFollowed) {
  enum Expect { kKept, kNotShakier, kSteadied, kLocked };
  ClipRecipe still{512, 256, 60, 30, 1, false, true, true};
  ClipRecipe noisy = still;
  noisy.noise = 6.0;
  ClipRecipe shaking{512, 256, 60, 30, 1, false, true};
  shaking.pan = 0.0;
  shaking.shake = 0.2;
  const struct {
    const char* name;
    ClipRecipe recipe;
    Expect expect;
  } cases[] = {
      {"held still", still, kKept},
      {"held still under heavy sensor noise", noisy, kNotShakier},
      {"still with a sub-degree shake", shaking, kSteadied},
      {"panning", {512, 256, 60, 30, 1, false, true}, kLocked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& clip = pano_test::Clip(c.recipe);
    ASSERT_FALSE(clip.video.empty());
    fs::copy_file(VSLAM_STAGED_CONFIG, config_, fs::copy_options::overwrite_existing);
    LogTail log;
    ASSERT_EQ(Make(clip.video)->Run_Slam_Stabilize(), 0);
    EXPECT_EQ(log.Count("No motion was tracked"), 0u);
    const auto input = pano_test::MeasureOrientations(clip.video);
    const auto output = pano_test::MeasureOrientations(Output());
    ASSERT_EQ(output.size(), input.size());
    // The largest turn of a frame against its input, both taken from their first frames (the
    // rendering samples half a pixel off the input's grid).
    double moved = 0;
    for (size_t i = 0; i < output.size(); ++i) {
      const Eigen::Matrix3d out = output[i] * output[0].transpose(), in = input[i] * input[0].transpose();
      moved = std::max(moved, Eigen::AngleAxisd(out * in.transpose()).angle() * 180 / M_PI);
    }
    const double before = pano_test::Jitter(input), after = pano_test::Jitter(output);
    const double median = pano_test::Median(pano_test::LockResiduals(output));
    std::printf("%s 512x256: frames turned up to %.3f deg, lock residual median %.3f deg, jitter %.4f -> %.4f deg/frame\n",
                c.name, moved, median, before, after);
    switch (c.expect) {
      case kKept:
        EXPECT_LE(moved, 0.25);  // a third of a pixel
        EXPECT_LE(after, before + 0.005);
        break;
      case kNotShakier:  // the discs' centroids are too noisy here to measure a frame's turn
        EXPECT_LE(after, before + 0.005);
        break;
      case kSteadied:
        EXPECT_LE(after, 0.5 * before);
        break;
      case kLocked:
        EXPECT_LE(median, 1.5);
        EXPECT_LE(after, 0.25 * before);
        break;
    }
    fs::remove(Output());
  }
}

// The lights go out for two thirds of a second while the camera pans on (13 degrees). The
// stabilised view comes back where it was locked: no jump at the first lit frame, and not
// turned for the rest of the take.
TEST_F(SlamStabilizerTest, ATurnMadeInTheDarkLeavesTheLockWhereItWas) {
  ClipRecipe recipe{512, 256, 90, 30, 1, false, true};
  recipe.dark_first = 40;
  recipe.dark_frames = 20;
  const auto& clip = pano_test::Clip(recipe);
  ASSERT_FALSE(clip.video.empty());
  ASSERT_EQ(Make(clip.video)->Run_Slam_Stabilize(), 0);
  const auto output = pano_test::MeasureOrientations(Output());
  ASSERT_EQ(output.size(), clip.truth_cw.size());
  // Against the first frame's lock; the dark frames repeat the last lit one.
  double before = 0, after = 0;
  for (size_t i = 0; i < output.size(); ++i) {
    const double off = Eigen::AngleAxisd(output[i] * output[0].transpose()).angle() * 180 / M_PI;
    double& worst = int(i) < recipe.dark_first + recipe.dark_frames ? before : after;
    worst = std::max(worst, off);
  }
  std::printf("dark for %d frames: off the lock by up to %.3f deg before, %.3f deg after\n", recipe.dark_frames, before,
              after);
  EXPECT_LE(before, 1.5);
  EXPECT_LE(after, 1.5);
  fs::remove(Output());
}

// A pan the trackers follow (20 degrees a frame) is locked; pans of 30 and 40 degrees a frame
// outrun them now and then, and each time the turn meanwhile is lost: such a take is refused,
// leaving nothing, rather than stabilised into jumps.
TEST_F(SlamStabilizerTest, ATurnFasterThanTheTrackersFollowIsRefused) {
  for (const double pan : {600.0, 900.0, 1200.0}) {
    SCOPED_TRACE(pan);
    ClipRecipe recipe{512, 256, 120, 30, 1, false, true};
    recipe.pan = pan;
    const auto& clip = pano_test::Clip(recipe);
    ASSERT_FALSE(clip.video.empty());
    LogTail log;
    auto s = Make(clip.video);
    const int result = s->Run_Slam_Stabilize();
    if (pan < 700) {
      ASSERT_EQ(result, 0);
      const auto output = pano_test::MeasureOrientations(Output());
      ASSERT_EQ(output.size(), clip.truth_cw.size());
      double off = 0;
      for (const Eigen::Matrix3d& o : output)
        off = std::max(off, Eigen::AngleAxisd(o * output[0].transpose()).angle() * 180 / M_PI);
      std::printf("a pan of %.0f deg/s: off the lock by up to %.3f deg\n", pan, off);
      EXPECT_LE(off, 1.5);
      fs::remove(Output());
      continue;
    }
    EXPECT_EQ(result, 2);
    EXPECT_EQ(s->LastFailure(), Slam_Stabilizer::Failure::kNone);
    EXPECT_EQ(log.Count("The camera turned faster than the trackers could follow"), 1u);
    EXPECT_FALSE(Exists(Output()));
    EXPECT_FALSE(Exists(Temp()));
    EXPECT_FALSE(Exists(Trajectory()));
    fs::remove(Output());
  }
}

// Pictures a damaged keyframe took, the one before shown through the hole as the export fills
// it: half a second of a walk's copies, then the view jumps by the turn made meanwhile (about 12
// degrees, some 60 of the 1920 columns). The lock holds across the jump and after it.
TEST_F(SlamStabilizerTest, AWalkThroughAFilledHoleKeepsItsLock) {
  const ClipRecipe recipe{1920, 960, 150, 30, 1, true, true};
  const auto& clip = pano_test::Clip(recipe);
  ASSERT_FALSE(clip.video.empty());
  const int first = 105, last = 119;
  const std::vector<std::string> args = {
      "-i", clip.video, "-i", clip.video, "-filter_complex",
      "[0:v][1:v]freezeframes=first=" + std::to_string(first) + ":last=" + std::to_string(last) +
          ":replace=" + std::to_string(first - 1) + "[v]",
      "-map", "[v]", "-map", "0:a", "-c:a", "copy", "-c:v", "libx264", "-crf", "14", "-pix_fmt", "yuv420p"};
  std::string holedRecipe;
  for (const std::string& a : args) holedRecipe += a + " ";
  // Made once, as the clip is.
  const std::string dir = fftest::InputFixtureDir("pano-clip-holed", holedRecipe, [&](const std::string& d) {
    std::vector<std::string> make = args;
    make.push_back(d + "/holed.mp4");
    return fftest::RunFfmpegTool(make);
  });
  ASSERT_FALSE(dir.empty());
  const std::string holed = dir + "/holed.mp4";
  ASSERT_EQ(Make(holed)->Run_Slam_Stabilize(), 0);
  const auto output = pano_test::MeasureOrientations(Output());
  ASSERT_EQ(output.size(), clip.truth_cw.size());
  double before = 0, after = 0;
  for (size_t i = 0; i < output.size(); ++i) {
    const double off = Eigen::AngleAxisd(output[i] * output[0].transpose()).angle() * 180 / M_PI;
    double& worst = int(i) <= last ? before : after;
    worst = std::max(worst, off);
  }
  std::printf("a hole of %d copies: off the lock by up to %.3f deg before its end, %.3f deg after\n",
              last - first + 1, before, after);
  EXPECT_LE(before, 1.5);
  EXPECT_LE(after, 1.5);
  fs::remove(Output());
}

}  // namespace

