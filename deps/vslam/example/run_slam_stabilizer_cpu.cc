// Rendering on the CPU: each frame remapped through the bearings turned by the
// inverse of its rotation.
#include <cmath>
#include <fstream>
#include <iostream>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <tbb/parallel_for.h>

#include "av_toolbox/av_error.h"
#include "camera/equirectangular.h"
#include "llog.h"
#include "run_slam_stabilizer.h"
#include "video_io/video_file_reader.h"
#include "video_io/video_file_writer.h"

namespace {

struct RowQuat {
  double x = 0, y = 0, z = 0, w = 1;
};

// The sines and cosines of the columns' longitudes and the rows' latitudes.
struct BearingTables {
  std::vector<vslam::camera::equirectangular::sin_cos> longitudes, latitudes;
};

// A longitude depends on the column alone and a latitude on the row alone, so 3840 x 1920 needs
// 5760 table entries in place of trigonometry for each of 7,372,800 pixels.
BearingTables TablesOf(const vslam::camera::equirectangular& camera, int cols, int rows) {
  BearingTables t;
  t.longitudes.reserve(cols);
  t.latitudes.reserve(rows);
  for (int px = 0; px < cols; ++px) t.longitudes.push_back(camera.longitude_of(static_cast<float>(px)));
  for (int py = 0; py < rows; ++py) t.latitudes.push_back(camera.latitude_of(static_cast<float>(py)));
  return t;
}

// map(py, px) = the source pixel of the output pixel's bearing turned by Rᵀ.
void FillMap(const vslam::camera::equirectangular& camera, const BearingTables& tables, const RowQuat& q,
             cv::Mat& map) {
  const int cols = static_cast<int>(tables.longitudes.size()), rows = static_cast<int>(tables.latitudes.size());
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  // These terms form the transpose of the quaternion's rotation matrix, which is its inverse as
  // long as the quaternion has unit length; nothing here normalises it. A quarter turn about z, z
  // = w = 0.7071, gives r01 = 1 and r10 = -1, so the bearing (1, 0, 0) becomes (0, -1, 0).
  const double r00 = 1 - 2 * (y * y + z * z), r01 = 2 * (x * y + z * w), r02 = 2 * (x * z - y * w);
  const double r10 = 2 * (x * y - z * w), r11 = 1 - 2 * (x * x + z * z), r12 = 2 * (y * z + x * w);
  const double r20 = 2 * (x * z + y * w), r21 = 2 * (y * z - x * w), r22 = 1 - 2 * (x * x + y * y);
  const float max_u = static_cast<float>(cols - 1), max_v = static_cast<float>(rows - 1);
  // The tasks only read the tables and the matrix and write disjoint rows of the map, so no lock
  // is needed.
  tbb::parallel_for(
      tbb::blocked_range<int>(0, rows, 1),
      [&](const tbb::blocked_range<int>& range) {
        for (int py = range.begin(); py < range.end(); ++py) {
          auto* out = map.ptr<cv::Vec2f>(py);
          const auto& latitude = tables.latitudes[py];
          for (int px = 0; px < cols; ++px) {
            const Eigen::Vector3d b = vslam::camera::equirectangular::bearing_of(tables.longitudes[px], latitude);
            const Eigen::Vector3d t(r00 * b[0] + r01 * b[1] + r02 * b[2], r10 * b[0] + r11 * b[1] + r12 * b[2],
                                    r20 * b[0] + r21 * b[1] + r22 * b[2]);
            const cv::Point2f uv = camera.convert_bearing_to_point(t);
            // Keeps the sample inside the picture: with 3840 columns a u of 3839.6 becomes 3839.
            // Past the edge, the interpolation would mix in the black border that remap is given.
            out[px] = cv::Vec2f(std::max(std::min(uv.x, max_u), 0.f), std::max(std::min(uv.y, max_v), 0.f));
          }
        }
      },
      tbb::auto_partitioner());
}

}  // namespace

int Slam_Stabilizer::Run_Video_Stabilize() {
  using slam_stabilizer::RemoveReporting;
  LOG(1) << "Starting Run Video Stabilize";
  LOG(1) << "Read video of original resolution";
  const std::string trajectory = TrajectoryPath();
  zor::VideoFileReader capture;
  if (!capture.Open(input_video_path_)) {
    LOG(1) << "Unable to open the video.";
    // The answer is ignored because the phase fails with 3 whether or not the file can be deleted.
    RemoveReporting(trajectory, "Error deleting fusion_trajectory.txt");
    return 3;
  }
  const double fps = capture.FrameRate();
  const int cols = capture.Width();
  const int rows = capture.Height();
  // Built for the full-resolution size although the rotations were tracked on a smaller copy:
  // turning bearings does not depend on the picture size.
  const vslam::camera::equirectangular camera("equirectangular", vslam::camera::color_order_t::BGR, cols, rows, fps);

  LOG(1) << "Read quat data from trajectory.txt";
  std::vector<RowQuat> rotations;
  RowQuat row;
  if (const int status = ReadTrajectoryRows(trajectory, [&](std::istream& in) {
        in >> row.x >> row.y >> row.z >> row.w;
        rotations.push_back(row);
      }))
    return status;
  if (!RemoveReporting(trajectory, "Error deleting fusion_trajectory.txt")) return 3;
  std::cout << "fusion_trajectory.txt successfully deleted" << std::endl;

  cv::Mat output = cv::Mat::zeros(rows, cols, CV_8UC3);
  // Allocated once and reused; FillMap overwrites every element for each frame it is called for,
  // so nothing carries over.
  cv::Mat map = cv::Mat::zeros(rows, cols, CV_32FC2);
  const BearingTables tables = TablesOf(camera, cols, rows);
  if (slam_stabilizer::PathExists(temp_video_path_)) {
    std::remove(temp_video_path_.c_str());
    LOG(1) << "Successfully deleting existing old temp stabilized video without audio file.";
  }
  zor::VideoFileWriter writer;
  if (!writer.Open(temp_video_path_, "avc1", fps, cols, rows, true)) {
    LOG(1) << "Unable to open the stabilized video writer.";
    return 3;
  }
  // Gives the file up before deleting it. A temporary video that cannot be deleted turns the
  // suspension into a failure, 3.
  auto suspend_end = [&] {
    writer.Abandon();
    capture.Release();
    if (!RemoveReporting(temp_video_path_, "Error deleting temp stabilized video without audio")) return 3;
    LOG(1) << "Suspend!";
    return 5;
  };
  // A picture or the file's end not written: the video is no result, and the frames left are not rendered.
  auto write_failed = [&] {
    LOG(1) << "Writing the stabilized video failed: " << zor::FFmpegErrorToString(writer.WriteError());
    if (zor::IsNoSpaceError(writer.WriteError())) failure_ = Failure::kNoSpace;
    writer.Abandon();
    capture.Release();
    RemoveReporting(temp_video_path_, "Error deleting temp stabilized video without audio");
    return 3;
  };
  LOG(1) << "Starting to adapt quat data to video frame";
  if (suspended_.load(std::memory_order_relaxed)) return suspend_end();

  const uint32_t interval = slam_stabilizer::LogInterval(frame_count_);
  cv::Mat frame;
  // Runs until the reader delivers no more frames; frame_count_ comes from the tracking video and
  // only drives progress here.
  for (uint32_t i = 0;; ++i) {
    if (!capture.Read(frame) || frame.empty()) break;
    const cv::Mat* to_write = &frame;
    // Frames beyond the last row are written as read: with 100 rows, frame 100 and later ones skip
    // the remapping.
    if (i < rotations.size()) {
      FillMap(camera, tables, rotations[i], map);
      cv::remap(frame, output, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
      to_write = &output;
    }
    if (!writer.Write(*to_write)) return write_failed();
    const uint32_t done = i + 1;
    // The guard avoids a division by zero when the count is unknown; progress then stays where it
    // is. 30 frames done of 120 give 25.
    if (frame_count_ > 0) stab_percent_.store(static_cast<double>(done) / frame_count_ * 100, std::memory_order_relaxed);
    if (done % interval == 0) LOG(1) << "Finishing process frame : " << done << " / " << frame_count_;
    // Polled after the write, so a stop that arrives during the last frame still discards the
    // video.
    if (suspended_.load(std::memory_order_relaxed)) return suspend_end();
  }
  // Completing the file can fail as a single frame can, and the video is then discarded in the
  // same way.
  if (!writer.Release()) return write_failed();
  capture.Release();
  LOG(1) << "Finishing Run Video Stabilize";
  return 0;
}
