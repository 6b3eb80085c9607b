// The tracking pass: every frame of the tracking video fed to the SLAM system
// at the video's pace, the frame-to-frame rotations written as the trajectory.
#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <Eigen/Geometry>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

extern "C" {
#include <libavutil/error.h>
}

#include "av_toolbox/av_error.h"
#include "camera/base.h"
#include "config.h"
#include "llog.h"
#include "run_slam_stabilizer.h"
#include "system.h"
#include "tracking_module.h"
#include "video_io/video_file_reader.h"

namespace {

// The SLAM library's lines as lines of the application's log.
class LlogSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string text(formatted.data(), formatted.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    int level = 1;
    if (msg.level <= spdlog::level::debug) level = 0;
    else if (msg.level == spdlog::level::warn) level = 2;
    else if (msg.level >= spdlog::level::err && msg.level != spdlog::level::off) level = 3;
    ::zor::LLogMessage("vslam", "spdlog", 0, level).self() << text;
  }
  void flush_() override {}
};

// Routes the default logger into the application's log for the life of the object.
class SlamLogRoute {
 public:
  explicit SlamLogRoute(const std::string& level) : previous_(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("vslam", std::make_shared<LlogSink>());
    spdlog::set_default_logger(logger);
    spdlog::set_pattern("[%Y-%m-%d %H:%M:%S.%e] %^[%L] %v%$", spdlog::pattern_time_type::local);
    spdlog::set_level(spdlog::level::from_str(level));
  }
  ~SlamLogRoute() { spdlog::set_default_logger(previous_); }

 private:
  std::shared_ptr<spdlog::logger> previous_;
};

const char* SetupName(vslam::camera::setup_type_t type) {
  switch (type) {
    case vslam::camera::setup_type_t::Monocular: return "Monocular";
    case vslam::camera::setup_type_t::Stereo: return "Stereo";
    case vslam::camera::setup_type_t::RGBD: return "RGBD";
  }
  return "Unknown";
}

}  // namespace

int Slam_Stabilizer::Run_Video_Slam() {
  LOG(1) << "Starting Run Video Slam!";
  SlamLogRoute route(log_level_);
  std::shared_ptr<vslam::config> cfg;
  try {
    cfg = std::make_shared<vslam::config>(config_file_path_);
  } catch (const std::exception& e) {
    LOG(1) << e.what();
    return 2;
  }
  if (start_timestamp_ == 0.0) LOG(1) << "--start-timestamp is not set. using system timestamp.";
  auto slam = std::make_shared<vslam::system>(cfg, vocab_file_path_);
  if (system_hook_) system_hook_(*slam);
  slam->startup(true);
  if (mapping_disabled_) slam->disable_mapping_module();
  if (suspended_.load(std::memory_order_relaxed)) {
    slam->shutdown();
    LOG(1) << "Suspend!";
    return 5;
  }
  LOG(1) << "Starting process low resolution video";
  if (slam->get_camera()->setup_type_ != vslam::camera::setup_type_t::Monocular) {
    slam->shutdown();
    throw std::runtime_error(std::string("Invalid setup type: ") + SetupName(slam->get_camera()->setup_type_));
  }
  const int r = MonoTracking(slam, cfg);
  if (r == 5) {
    LOG(1) << "Suspend!";
    return 5;
  }
  if (r == 2) {
    slam_stabilizer::RemoveReporting(TrajectoryPath(), "Error deleting fusion_trajectory.txt");
    return 2;
  }
  LOG(1) << "Finishing Run Video Slam!";
  return 0;
}

namespace {

// A camera whose frame-to-frame orientation never leaves the first frame's by this share of one
// pixel of the tracking video held still: the estimates cannot resolve less, what is left is their
// noise, which taking out would only add. A shake the tracking video sees is taken out.
constexpr double kStillPixels = 0.25;

double Degrees(const Eigen::Matrix3d& r) { return Eigen::AngleAxisd(r).angle() * 180.0 / M_PI; }

// A frame within this many grey levels of the one before on average is a copy of it (or of a
// camera held still, where the motion model has nothing to go on either).
constexpr double kCopyDifference = 1.0;

double MeanDifference(const cv::Mat& a, const cv::Mat& b) {
  return cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total() * a.channels());
}

}  // namespace

int Slam_Stabilizer::MonoTracking(std::shared_ptr<vslam::system>& slam, std::shared_ptr<vslam::config>& cfg) {
  (void)cfg;
  const cv::Mat mask;
  if (suspended_.load(std::memory_order_relaxed)) {
    slam->shutdown();
    LOG(1) << "Suspend!";
    return 5;
  }
  zor::VideoFileReader video;
  if (!video.Open(slam_video_path_)) {
    slam->shutdown();
    LOG(1) << "Unable to open the video.";
    return 2;
  }
  video.SeekMs(start_offset_ms_);
  const double fps = video.FrameRate();
  if (!(fps > 0)) {
    slam->shutdown();
    LOG(1) << "The tracking video has no frame rate.";
    return 2;
  }
  const uint32_t interval = slam_stabilizer::LogInterval(frame_count_);

  std::vector<double> timestamps;
  vslam::io::trajectory_io::rotations_t rotations;
  std::vector<double> track_times;
  // Fed frames the SLAM tracked, and frames the frame-to-frame tracker estimated against its keyframe.
  uint32_t slam_frames = 0, estimated_frames = 0;
  // Frames the SLAM did not track at which the frame-to-frame tracker went on without knowing the
  // turn since the last frame it followed: the view jumps there by that turn.
  std::vector<uint32_t> lost_turns;
  auto loop = [&]() -> int {
    cv::Mat frame;
    uint32_t n = 0;
    double timestamp = 0.0;
    bool more = true;
    std::set<std::string> ended;
    cv::Mat previous;
    int copies_behind = 0;
    while (more) {
      if (suspended_.load(std::memory_order_relaxed)) {
        LOG(1) << "Suspend!";
        return 5;
      }
      if (n % interval == 0) LOG(1) << "Reading Frame From Video" << n << " / " << frame_count_;
      more = video.Read(frame);
      const auto t1 = std::chrono::steady_clock::now();
      if (!frame.empty() && n % frame_interval_ == 0) {
        while (wait_for_loop_ba_ && slam->loop_BA_is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The motion model steps on as the last step went. A copy of the frame before (the export fills
        // a hole so) breaks that: the step into it is none, the step out of it the hole's whole turn;
        // the two frames after a copy are tracked without the model.
        if (copies_behind > 0) {
          slam->tracker->forget_motion();
          --copies_behind;
        }
        if (!previous.empty() && MeanDifference(frame, previous) < kCopyDifference) copies_behind = 2;
        frame.copyTo(previous);
        const unsigned int lost_before = slam->tracker->f2f_tracker.num_lost_turns();
        slam->feed_monocular_frame(frame, timestamp, mask);
        timestamps.push_back(timestamp);
        rotations.push_back(slam->get_f2f_rot_cp());
        const vslam::tracking_module& tracker = *slam->tracker;
        if (tracker.tracking_state == vslam::tracker_state_t::Tracking) ++slam_frames;
        else if (tracker.f2f_rotation_needed && tracker.f2f_tracker.estimated()) ++estimated_frames;
        if (tracker.tracking_state != vslam::tracker_state_t::Tracking &&
            tracker.f2f_tracker.num_lost_turns() > lost_before)
          lost_turns.push_back(n);
      }
      const double track_time = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
      if (n % frame_interval_ == 0) track_times.push_back(track_time);
      for (const std::string& name : slam->ended_modules()) {
        if (ended.insert(name).second) LOG(2) << "SLAM " << name << " ended; tracking goes on without it";
      }
      if (!no_sleep_) {
        const double wait = 1.0 / fps - track_time;
        if (wait > 0) {
          const auto us = static_cast<uint32_t>(wait * 1e6);
          if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
        }
      }
      if (n % interval == 0) LOG(1) << "Run Video Slam " << n << " / " << frame_count_;
      ++n;
      if (frame_count_ > 0) slam_percent_.store(static_cast<double>(n) / frame_count_ * 100, std::memory_order_relaxed);
      timestamp = n / fps;
      if (slam->terminate_is_requested()) break;
    }
    while (slam->loop_BA_is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
  };
  std::future<int> result = std::async(loop);
  int r = 0;
  try {
    r = result.get();
  } catch (...) {
    slam->shutdown();
    throw;
  }
  slam->shutdown();
  if (r == 5) {
    LOG(1) << "Suspend!";
    return 5;
  }
  LOG(1) << "tracked frames: " << slam_frames << " by the SLAM, " << estimated_frames << " more estimated frame to frame, of "
         << rotations.size();
  const bool nothing_tracked = slam_frames == 0 && estimated_frames == 0;
  if (slam_frames == 0 && estimated_frames > 0) {
    Eigen::Matrix3d rot_c0 = Eigen::Matrix3d::Identity();
    double widest = 0;
    for (const Eigen::Matrix3d& r : rotations) {
      if (r.allFinite()) rot_c0 = r * rot_c0;
      widest = std::max(widest, Degrees(rot_c0));
    }
    const double still_angle = video.Width() > 0 ? kStillPixels * 360.0 / video.Width() : 0.0;
    if (widest < still_angle) {
      LOG(1) << "The camera held still (within " << widest << " deg): the frames are kept as they are.";
      std::fill(rotations.begin(), rotations.end(), Eigen::Matrix3d::Identity());
      // Frames kept as they are do not jump.
      lost_turns.clear();
    }
  }
  LOG(1) << "Write slam data to trajectory.txt...";
  if (!work_dir_.empty()) {
    try {
      slam->save_frame_trajectory_with_f2f(work_dir_ + "/fusion_trajectory.txt", "TUM", timestamps, rotations);
    } catch (const std::system_error& e) {
      // A cut trajectory would leave the frames after its cut unstabilised.
      LOG(1) << e.what();
      if (zor::IsNoSpaceError(AVERROR(e.code().value()))) failure_ = Failure::kNoSpace;
      video.Release();
      return 2;
    }
  }
  video.Release();
  std::sort(track_times.begin(), track_times.end());
  if (!track_times.empty()) {
    LOG(1) << "median tracking time: " << track_times[track_times.size() / 2] << "[s]";
    LOG(1) << "mean tracking time: "
           << std::accumulate(track_times.begin(), track_times.end(), 0.0) / track_times.size() << "[s]";
  }
  // No work folder: no trajectory, nothing to judge.
  if (!work_dir_.empty() && nothing_tracked) {
    LOG(2) << "No motion was tracked in the tracking video.";
    failure_ = Failure::kNothingTracked;
    return 2;
  }
  // A view that jumps by a turn nobody measured is no stabilised take.
  if (!work_dir_.empty() && !lost_turns.empty()) {
    std::string frames;
    for (size_t i = 0; i < lost_turns.size() && i < 10; ++i) frames += (i ? ", " : "") + std::to_string(lost_turns[i]);
    LOG(2) << "The camera turned faster than the trackers could follow: its turn was lost " << lost_turns.size()
           << " time(s), at frame " << frames << (lost_turns.size() > 10 ? ", ..." : "")
           << "; the take cannot be stabilised.";
    return 2;
  }
  return 0;
}
