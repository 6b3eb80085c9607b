#include "run_slam_stabilizer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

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

}  // namespace

namespace slam_stabilizer {

bool RemoveReporting(const std::string& path, const std::string& failure_text) {
  if (std::remove(path.c_str()) == 0) return true;
  LOG(1) << failure_text;
  std::perror(failure_text.c_str());
  return false;
}

bool PathExists(const std::string& path) { return std::filesystem::exists(std::filesystem::path(path)); }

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
  YAML::Node doc = YAML::LoadFile(config_file_path_);
  YAML::Node camera = doc["Camera"];
  camera["fps"] = reader.IsOpened() ? reader.FrameRate() : 0.0;
  camera["cols"] = static_cast<double>(reader.IsOpened() ? reader.Width() : 0);
  camera["rows"] = static_cast<double>(reader.IsOpened() ? reader.Height() : 0);
  doc["Camera"] = camera;
  frame_count_ = reader.IsOpened() ? static_cast<int32_t>(reader.FrameCount()) : 0;
  std::ofstream out(config_file_path_, std::ios::trunc);
  out << doc;
  out.close();
  if (!out) throw YAML::Exception(YAML::Mark::null_mark(), "cannot write " + config_file_path_);
  reader.Release();
}

std::string Slam_Stabilizer::TrajectoryPath() const { return work_dir_ + "fusion_trajectory.txt"; }

int Slam_Stabilizer::Run_Slam_Stabilize() {
  using slam_stabilizer::PathExists;
  if (input_video_path_.empty() || slam_video_path_.empty()) {
    LOG(1) << "Input video file path is empty!";
    return 1;
  }
  if (!PathExists(input_video_path_) || !PathExists(slam_video_path_)) {
    LOG(1) << "Input video file does't exist!";
    return 1;
  }
  st_time = std::chrono::steady_clock::now();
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
  return (0.02 * combine + (0.49 * slam + 0.49 * stab)) / 100;
}

void Slam_Stabilizer::Suspend() { suspended_.store(true, std::memory_order_relaxed); }

int Slam_Stabilizer::ReadTrajectoryRows(const std::string& trajectory,
                                        const std::function<void(std::istream&)>& read_rotation) const {
  std::ifstream in(trajectory);
  double timestamp = 0;
  while (in >> timestamp) {
    if (suspended_.load(std::memory_order_relaxed)) {
      in.close();
      if (!slam_stabilizer::RemoveReporting(trajectory, "Error deleting fusion_trajectory.txt")) return 3;
      LOG(1) << "Suspend!";
      return 5;
    }
    read_rotation(in);
  }
  return 0;
}
