// Stabilises one exported panorama: SLAM tracking of a low-resolution copy
// writes each frame's rotation into "fusion_trajectory.txt"; every frame of
// the full-resolution video is rendered again with its rotation taken out (on
// the GPU or on the CPU) into a temporary video; that video and the audio of
// the input are copied into the output.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <iosfwd>
#include <string>

namespace vslam {
class config;
class system;
}  // namespace vslam

class Slam_Stabilizer {
 public:
  // Reads the tracking video's rate and size and writes them as fps, cols and
  // rows of the Camera map into a private copy of the configuration in the
  // work folder, named after the temporary video; the given file is only
  // read, and the run reads the copy. A configuration that cannot be loaded,
  // or a copy that cannot be written, raises the YAML library's error.
  Slam_Stabilizer(std::string input_video_path, std::string slam_video_path, std::string output_video_path,
                  bool use_gpu, std::string temp_video_path, std::string vocab_file_path,
                  std::string config_file_path, std::string work_dir);
  ~Slam_Stabilizer();  // deletes the private copy if the run has not
  Slam_Stabilizer(const Slam_Stabilizer&) = delete;
  Slam_Stabilizer& operator=(const Slam_Stabilizer&) = delete;

  // The run's private copy of the configuration.
  const std::string& ConfigFilePath() const { return config_file_path_; }

  // 0 done; 1 an input path empty or missing; 2 tracking, 3 rendering, 4
  // remux failed; 5 suspended. Deletes the private configuration copy.
  int Run_Slam_Stabilize();
  // What made the last run fail, where its result does not say: neither tracker followed any
  // frame (result 2), or a write found no space left: the trajectory's (result 2), the
  // rendering's (3) or the remux's (4).
  enum class Failure { kNone, kNothingTracked, kNoSpace };
  Failure LastFailure() const { return failure_; }
  // Overall progress, 0 to 1; safe from another thread.
  double Get_Process_Percent();
  // Asks the run to stop; safe from another thread, also repeatedly.
  void Suspend();

  // The phases, each 0 on success and 5 when suspended.
  // 2 on failure, also when no frame was tracked, or when the camera turned faster than the
  // trackers could follow and the turn at a frame the SLAM did not track was lost. A take the
  // SLAM did not track whose frame-to-frame orientation stayed within a quarter of one
  // tracking-video pixel of its start held still: its frames are kept as they are.
  int Run_Video_Slam();
  int MonoTracking(std::shared_ptr<vslam::system>& slam, std::shared_ptr<vslam::config>& cfg);
  int Run_Video_Stabilize_DUNA();  // 3 on failure
  int Run_Video_Stabilize();       // 3 on failure
  int Combine_Video_Audio();       // 4 on failure

  int FrameCount() const { return frame_count_; }
  // Called with the SLAM system before it starts (tests reach its modules).
  void SetSystemHook(std::function<void(vslam::system&)> hook) { system_hook_ = std::move(hook); }

 private:
  std::string TrajectoryPath() const;
  std::string ConfigCopyStem() const;
  // Reads the trajectory file's rows (timestamp, then the rotation read_rotation takes in the
  // caller's precision): 0 when read, 5 when suspended on the way (the file is then deleted),
  // 3 when that deletion fails.
  int ReadTrajectoryRows(const std::string& trajectory, const std::function<void(std::istream&)>& read_rotation) const;

  std::string input_video_path_;
  std::string slam_video_path_;
  std::string output_video_path_;
  std::string temp_video_path_;
  std::string vocab_file_path_;
  std::string config_file_path_;
  double start_timestamp_ = 0.0;
  std::string work_dir_;
  std::string mask_path_;
  uint32_t frame_interval_ = 1;
  uint32_t start_offset_ms_ = 0;
  bool no_sleep_ = false;
  bool wait_for_loop_ba_ = false;
  std::string log_level_ = "info";
  std::string map_path_in_;
  std::string map_path_out_;
  bool mapping_disabled_ = false;
  std::atomic<double> slam_percent_{0};
  std::atomic<double> stab_percent_{0};
  std::atomic<double> combine_percent_{0};
  std::atomic<bool> suspended_{false};
  bool use_gpu_;
  int32_t frame_count_ = 0;
  Failure failure_ = Failure::kNone;
  std::function<void(vslam::system&)> system_hook_;
};

namespace slam_stabilizer {

// Deletes the file; on failure logs the text and hands it to perror. True when deleted.
bool RemoveReporting(const std::string& path, const std::string& failure_text);
// Whether a status query that follows links finds the path; errors other than
// a missing file or a non-folder component raise the filesystem error.
bool PathExists(const std::string& path);
// Interval of progress lines: count / 10, at least 1.
uint32_t LogInterval(int64_t count);

}  // namespace slam_stabilizer
