// Stabilises a single-fisheye recording: a first pass feeds every frame to
// the vision stabiliser, a second remaps every frame through its source map
// into the output video.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "stab_info.h"
#include "vision_stabilizer_fisheye.h"

class Vstab_Fisheye {
 public:
  Vstab_Fisheye(const std::string& input, const std::string& output, const StabInfo& info);

  // 0 written; 1 an empty path; 2 failed (no frame, no reopening, no writer,
  // a refused map, a write that failed); 3 suspended. A failed or suspended run
  // leaves no output.
  int Run_Vstab_Fisheye();
  // Whether the last run failed at a write of the output that found no space left.
  bool NoSpaceLeft() const { return no_space_; }
  // (0.3 x feed + 0.7 x output progress) / 100.
  double Get_Process_Percent();
  void Suspend();

  // Working size of the motion estimate: the longer side 720 pixels.
  static cv::Point WorkingResolution(int width, int height);
  // Rows and columns of the coarse map grid.
  static cv::Size GridSize(int output_width, int output_height);
  // The bilinear upsampling of a grid of source positions to the output size.
  static cv::Mat UpsampleGrid(const cv::Mat& grid, int width, int height);

 private:
  int FailedRun(int code);

  std::string input_;
  std::string output_;
  std::atomic<double> feed_progress_{0};
  std::atomic<double> output_progress_{0};
  std::atomic<bool> suspend_{false};
  bool no_space_ = false;
  int estimator_param_;
  double fov_;
  double fov_param_;
  int resolution_width_;
  int resolution_height_;
  std::string render_offset_;
  int src_width_;
  int src_height_;
  int dst_width_;
  int dst_height_;
  int video_width_;
  int video_height_;
  double sweep_time_;
  int video_frame_rate_;
  std::shared_ptr<zor::visionstab::VisionStabilizerFisheye> stabilizer_;
};
