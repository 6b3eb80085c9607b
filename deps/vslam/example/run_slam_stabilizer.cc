/*
 * Drives one stabilisation run from its private configuration to the finished output. The
 * constructor writes the tracking video's properties into a copy of the configuration;
 * Run_Slam_Stabilize then checks the inputs and runs tracking, rendering and remuxing in that
 * order, stopping at the first non-zero result. The phases hand data on through files: rotations
 * through the trajectory file that ReadTrajectoryRows parses, pictures through the temporary
 * video. Progress and the stop request are atomics, so another thread may poll or suspend while
 * the run is busy.
 */
#include "run_slam_stabilizer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "llog.h"
#include "util/useful_tool.h"
#include "video_io/video_file_reader.h"

namespace {

std::chrono::steady_clock::time_point st_time;
std::chrono::steady_clock::time_point run_slam_time;
std::chrono::steady_clock::time_point run_stab_time;
std::chrono::steady_clock::time_point run_combine_time;

long long WholeSeconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

// A write may take fewer bytes than asked: if 4 of 10 are taken, the next pass writes 6 from
// offset 4. An interrupted call is repeated, while a result of zero counts as failure, so the loop
// cannot spin. Empty text succeeds without a write.
bool WriteAll(int fd, const std::string& text) {
  const char* at = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Writes the text into a file of its own named "<stem>.XXXXXX.yaml" and returns its path, or
// empty on failure. The name is reserved first; the text goes to "<name>.part" and is renamed
// over the reservation when complete, so the file is never seen half written.
std::string WriteFreshFile(const std::string& stem, const std::string& text) {
  const std::string pattern = stem + ".XXXXXX.yaml";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // The 5 is the length of ".yaml", the suffix that mkostemps leaves alone while it replaces the
  // six X in the writable buffer.
  const int reserved = ::mkostemps(name.data(), 5, O_CLOEXEC);
  if (reserved < 0) return {};
  ::close(reserved);
  const std::string path(name.data());
  const std::string part = path + ".part";
  ::unlink(part.c_str());
  bool ok = false;
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ok = WriteAll(fd, text);
    // close stands first so that it runs even after a failed write; its own failure counts too, as
    // it can report a late write error.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(part.c_str(), path.c_str()) == 0;
  }
  if (ok) return path;
  ::unlink(part.c_str());
  ::unlink(path.c_str());
  return {};
}

}  // namespace

namespace slam_stabilizer {

bool RemoveReporting(const std::string& path, const std::string& failure_text) {
  if (std::remove(path.c_str()) == 0) return true;
  LOG(1) << failure_text;
  std::perror(failure_text.c_str());
  return false;
}

bool PathExists(const std::string& path) { return std::filesystem::exists(std::filesystem::path(path)); }

// Callers use the result as a divisor, so it must not be zero: 250 gives 25, while 7 gives 0 and
// is raised to 1.
uint32_t LogInterval(int64_t count) {
  const int64_t interval = count / 10;
  return interval > 0 ? static_cast<uint32_t>(interval) : 1u;
}

}  // namespace slam_stabilizer

Slam_Stabilizer::Slam_Stabilizer(std::string input_video_path, std::string slam_video_path,
                                 std::string output_video_path, bool use_gpu, std::string temp_video_path,
                                 std::string vocab_file_path, std::string config_file_path, std::string work_dir)
    : input_video_path_(std::move(input_video_path)),
      slam_video_path_(std::move(slam_video_path)),
      output_video_path_(std::move(output_video_path)),
      temp_video_path_(std::move(temp_video_path)),
      vocab_file_path_(std::move(vocab_file_path)),
      config_file_path_(std::move(config_file_path)),
      work_dir_(std::move(work_dir)),
      use_gpu_(use_gpu) {
  zor::VideoFileReader reader;
  reader.Open(slam_video_path_);  // a reader that does not open reports zeros
  // The given file may be installed or shared by other runs: it is only read.
  YAML::Node doc = YAML::LoadFile(config_file_path_);
  YAML::Node camera = doc["Camera"];
  camera["fps"] = reader.IsOpened() ? reader.FrameRate() : 0.0;
  camera["cols"] = static_cast<double>(reader.IsOpened() ? reader.Width() : 0);
  camera["rows"] = static_cast<double>(reader.IsOpened() ? reader.Height() : 0);
  doc["Camera"] = camera;
  // Counts the tracking video's frames, not the input's. Both renderers use it for progress, the
  // GPU one also as a limit on the frames written.
  frame_count_ = reader.IsOpened() ? static_cast<int32_t>(reader.FrameCount()) : 0;
  reader.Release();
  std::ostringstream text;
  text << doc;
  const std::string copy = WriteFreshFile(ConfigCopyStem(), text.str());
  if (copy.empty()) throw YAML::Exception(YAML::Mark::null_mark(), "cannot write a copy of " + config_file_path_);
  // Switched only once the copy exists, because the destructor and the run delete whatever this
  // member names; until then it names the given file.
  config_file_path_ = copy;
}

Slam_Stabilizer::~Slam_Stabilizer() { std::remove(config_file_path_.c_str()); }

// Tries the work folder, then the temporary video's folder, then the system's. Without a work
// folder "/v/t.mp4" gives the stem "/v/t.mp4.config", while a bare "t.mp4" has no parent and goes
// to the system's temporary folder.
std::string Slam_Stabilizer::ConfigCopyStem() const {
  namespace fs = std::filesystem;
  const fs::path temp(temp_video_path_);
  const std::string name = temp.has_filename() ? temp.filename().string() + ".config" : "slam_config";
  if (!work_dir_.empty()) return (fs::path(work_dir_) / name).string();
  if (temp.has_parent_path()) return (temp.parent_path() / name).string();
  return (fs::temp_directory_path() / name).string();
}

// Plain concatenation: a non-empty work_dir_ has to end in a separator for the file to land inside
// that folder.
std::string Slam_Stabilizer::TrajectoryPath() const { return work_dir_ + "fusion_trajectory.txt"; }

int Slam_Stabilizer::Run_Slam_Stabilize() {
  using slam_stabilizer::PathExists;
  // The copy serves this run only; it goes however the run ends.
  struct CopyRemover {
    const std::string& path;
    ~CopyRemover() { std::remove(path.c_str()); }
  } remover{config_file_path_};
  failure_ = Failure::kNone;
  if (input_video_path_.empty() || slam_video_path_.empty()) {
    LOG(1) << "Input video file path is empty!";
    return 1;
  }
  if (!PathExists(input_video_path_) || !PathExists(slam_video_path_)) {
    LOG(1) << "Input video file does't exist!";
    return 1;
  }
  st_time = std::chrono::steady_clock::now();
  // A phase's code is handed up unchanged, so a suspension, 5, leaves through the same branch as a
  // failure.
  int r = Run_Video_Slam();
  if (r != 0) {
    LOG(1) << "Run Video Slam Failed!";
    return r;
  }
  run_slam_time = std::chrono::steady_clock::now();
  LOG(1) << "slam duration : " << WholeSeconds(st_time, run_slam_time);
  repair::UsefulTool::DumpDiskInfo();
  if (use_gpu_) {
    LOG(1) << "Use gpu to do stabilization!";
    r = Run_Video_Stabilize_DUNA();
  } else {
    LOG(1) << "Use cpu to do stabilization!";
    r = Run_Video_Stabilize();
  }
  repair::UsefulTool::DumpDiskInfo();
  if (r != 0) {
    LOG(1) << "Run Stabilizer Failed!";
    return r;
  }
  run_stab_time = std::chrono::steady_clock::now();
  LOG(1) << "stablization duration : " << WholeSeconds(run_slam_time, run_stab_time);
  r = Combine_Video_Audio();
  if (r != 0) {
    LOG(1) << "Run Combination Failed!";
    return r;
  }
  run_combine_time = std::chrono::steady_clock::now();
  LOG(1) << "combination duration : " << WholeSeconds(run_stab_time, run_combine_time);
  return 0;
}

double Slam_Stabilizer::Get_Process_Percent() {
  const double slam = slam_percent_.load(std::memory_order_relaxed);
  const double stab = stab_percent_.load(std::memory_order_relaxed);
  const double combine = combine_percent_.load(std::memory_order_relaxed);
  // Each phase counts from 0 to 100. With tracking done, rendering at 50 and the remux not begun,
  // this gives (49 + 24.5) / 100 = 0.735.
  return (0.02 * combine + (0.49 * slam + 0.49 * stab)) / 100;
}

void Slam_Stabilizer::Suspend() { suspended_.store(true, std::memory_order_relaxed); }

int Slam_Stabilizer::ReadTrajectoryRows(const std::string& trajectory,
                                        const std::function<void(std::istream&)>& read_rotation) const {
  std::ifstream in(trajectory);
  double timestamp = 0;
  // Ends at the first timestamp that does not parse, so a missing file gives 0 and no rows; the
  // renderers then fail when they try to delete it.
  while (in >> timestamp) {
    if (suspended_.load(std::memory_order_relaxed)) {
      in.close();
      if (!slam_stabilizer::RemoveReporting(trajectory, "Error deleting fusion_trajectory.txt")) return 3;
      LOG(1) << "Suspend!";
      return 5;
    }
    // Has to consume exactly the rest of the row, or the next pass would take a rotation value for
    // a timestamp. The timestamp itself is dropped: rows match video frames by position.
    read_rotation(in);
  }
  return 0;
}
