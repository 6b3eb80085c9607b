/*
 * Reads the input twice. The first pass feeds each frame with its time to the stabiliser, which
 * then computes the motions; the second asks it for a coarse map by frame index, enlarges the map
 * and remaps the frame into the writer. The stabiliser works at a reduced size in the first pass
 * and is switched to the full frame size before the second. Progress and the suspend flag are
 * atomic, so another thread can read or set them while the run blocks its own; the flag is tested
 * between frames.
 */
#include "vstab_fisheye.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <tbb/parallel_for.h>

#include "av_toolbox/av_error.h"
#include "llog.h"
#include "video_io/video_file_reader.h"
#include "video_io/video_file_writer.h"
#include "window_crop_convert.h"

namespace {

constexpr int kWorkingSide = 720;
constexpr int kGridLong = 48;
constexpr int kGridShort = 27;

// Tried in this order; the first codec the writer opens with is used.
const std::vector<std::string>& WriterCodes() {
  static const std::vector<std::string> codes = {"MJPG", "avc1"};
  return codes;
}

// A total of 0 gives 0, so a reader that reports no frame count leaves the progress at 0 instead
// of dividing by zero.
double Percent(int count, int total) { return total > 0 ? double(count) / double(total) * 100.0 : 0.0; }

}  // namespace

Vstab_Fisheye::Vstab_Fisheye(const std::string& input, const std::string& output, const StabInfo& info)
    : input_(input),
      output_(output),
      estimator_param_(info.estimator_param),
      fov_(info.fov),
      fov_param_(info.fov_param),
      resolution_width_(info.resolution_width),
      resolution_height_(info.resolution_height),
      render_offset_(info.render_offset),
      src_width_(info.src_width),
      src_height_(info.src_height),
      dst_width_(info.dst_width),
      dst_height_(info.dst_height),
      video_width_(info.video_width),
      video_height_(info.video_height),
      sweep_time_(info.sweep_time),
      video_frame_rate_(info.video_frame_rate),
      stabilizer_(zor::visionstab::VisionStabilizerFisheye::Create()) {}

// Scales by the longer side and rounds: 3840x1920 gives 720x360. A smaller frame is scaled up,
// 640x480 to 720x540, and a size without a positive side gives 0x0.
cv::Point Vstab_Fisheye::WorkingResolution(int width, int height) {
  const double m = std::max(width, height);
  if (m <= 0) return cv::Point(0, 0);
  return cv::Point(int(std::nearbyint(width / m * kWorkingSide)), int(std::nearbyint(height / m * kWorkingSide)));
}

// Only a strictly taller output gets the upright grid; a square one takes 48 columns by 27 rows.
cv::Size Vstab_Fisheye::GridSize(int output_width, int output_height) {
  return output_height > output_width ? cv::Size(kGridShort, kGridLong) : cv::Size(kGridLong, kGridShort);
}

// The corners of grid and output coincide. With 48 columns and a width of 1920 the step is
// 47/1919, so x = 960 falls at 23.51 and blends columns 23 and 24 almost evenly. When the sizes
// already match, the returned Mat shares its pixels with the grid.
cv::Mat Vstab_Fisheye::UpsampleGrid(const cv::Mat& grid, int width, int height) {
  if (grid.cols == width && grid.rows == height) return grid;
  cv::Mat full(height, width, CV_32FC2);
  // A side of one pixel would divide by zero, so it reads the first grid line only.
  const float ry = height > 1 ? float(grid.rows - 1) / float(height - 1) : 0.0f;
  const float rx = width > 1 ? float(grid.cols - 1) / float(width - 1) : 0.0f;
  std::vector<int> x0s(static_cast<size_t>(width)), x1s(static_cast<size_t>(width));
  std::vector<float> txs(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    const float fx = float(x) * rx;
    x0s[size_t(x)] = int(fx);
    // The last pixel falls on the last column, which has no right neighbour; the clamp keeps the
    // read inside the grid.
    x1s[size_t(x)] = std::min(x0s[size_t(x)] + 1, grid.cols - 1);
    txs[size_t(x)] = fx - float(x0s[size_t(x)]);
  }
  // Each task writes only its own output row and the column tables are only read, so no lock is
  // needed.
  tbb::parallel_for(0, height, [&](int y) {
    const float fy = float(y) * ry;
    const int y0 = int(fy);
    const int y1 = std::min(y0 + 1, grid.rows - 1);
    const float ty = fy - float(y0);
    const auto* g0 = grid.ptr<cv::Vec2f>(y0);
    const auto* g1 = grid.ptr<cv::Vec2f>(y1);
    auto* out = full.ptr<cv::Vec2f>(y);
    for (int x = 0; x < width; ++x) {
      const int x0 = x0s[size_t(x)], x1 = x1s[size_t(x)];
      const float tx = txs[size_t(x)];
      for (int c = 0; c < 2; ++c)
        out[x][c] = (1 - ty) * ((1 - tx) * g0[x0][c] + tx * g0[x1][c]) + ty * ((1 - tx) * g1[x0][c] + tx * g1[x1][c]);
    }
  });
  return full;
}

// Runs from 0 to 1 when the frame count is right: a finished feed and half of the output give (30
// + 35) / 100 = 0.65.
double Vstab_Fisheye::Get_Process_Percent() {
  return (0.3 * feed_progress_.load() + 0.7 * output_progress_.load()) / 100.0;
}

// The flag is not cleared again, so a call before the run counts too: the run then returns 3
// before it reads a frame.
void Vstab_Fisheye::Suspend() { suspend_.store(true); }

// Returns the code it was given so that callers can clean up and return in one statement. An open
// writer is released before this is called. A missing file is no error, as the writer may never
// have created one.
int Vstab_Fisheye::FailedRun(int code) {
  // A cancelled or failed pass leaves no partial video behind.
  if (std::remove(output_.c_str()) != 0 && errno != ENOENT)
    std::cerr << "remove " << output_ << " failed: " << std::strerror(errno) << std::endl;
  return code;
}

int Vstab_Fisheye::Run_Vstab_Fisheye() {
  no_space_ = false;
  if (input_.empty() || output_.empty()) {
    LOG(3) << "Input video file path is empty!";
    return 1;
  }
  // The maps are taken in the pixels of the frames themselves: a size the metadata gives otherwise,
  // or none, would remap them from the wrong places.
  zor::VideoFileReader capture;
  capture.Open(input_);
  cv::Point frame_size(video_width_, video_height_);
  if (capture.Width() > 0 && capture.Height() > 0) {
    if (capture.Width() != video_width_ || capture.Height() != video_height_)
      LOG(1) << "frames of " << capture.Width() << "x" << capture.Height() << ", not the " << video_width_ << "x"
             << video_height_ << " of the metadata";
    frame_size = cv::Point(capture.Width(), capture.Height());
  }
  stabilizer_->SetResolution(WorkingResolution(frame_size.x, frame_size.y));

  ZorvalenLens::OffsetConvert::WinCropInfoParams crop;
  crop.src_width = src_width_;
  crop.src_height = src_height_;
  crop.dst_width = dst_width_;
  crop.dst_height = dst_height_;
  crop.crop_offset_x = 0.0;
  crop.crop_offset_y = 0.0;
  std::string offset;
  ZorvalenLens::OffsetConvert::convertOffset(render_offset_, offset, crop);
  stabilizer_->SetOffset(offset);

  zor::visionstab::FMotionEstimator::Options options;
  options.useClahe = true;
  options.maxCorners = estimator_param_;
  options.minCorners = 50;
  options.minMatches = 40;
  options.staticThreshold = 0.1f;
  options.maxPyramidLevel = 5;
  options.sweepTime = sweep_time_;
  options.frameRate = video_frame_rate_;
  options.showTracking = false;
  options.showRansac = false;
  stabilizer_->SetMotionEstimator(cv::makePtr<zor::visionstab::FMotionEstimator>(options));

  const int total = int(capture.FrameCount());
  // No output has been opened during the feed, so only the reader is released here and FailedRun
  // is not needed.
  auto suspended_in_feed = [&]() {
    capture.Release();
    LOG(1) << "VisionStab Suspend!";
    return 3;
  };
  if (suspend_.load()) return suspended_in_feed();

  int fed = 0;
  double feed_seconds = 0;
  cv::Mat frame;
  for (;;) {
    // Taken before the read, which moves the position on.
    const double ms = capture.PositionMs();
    if (!capture.Read(frame) || frame.empty()) break;
    const int64 start = cv::getTickCount();
    stabilizer_->FeedFrame(frame, ms);
    feed_seconds += double(cv::getTickCount() - start) / cv::getTickFrequency();
    ++fed;
    feed_progress_.store(Percent(fed, total));
    if (suspend_.load()) return suspended_in_feed();
  }

  capture.Release();
  // Opened again to start from the first frame, so that index 0 of the second pass means the first
  // frame fed.
  const bool reopened = capture.Open(input_);
  if (!reopened) LOG(3) << "can't open file: " << input_;
  // Also keeps the average below from dividing by zero.
  if (fed == 0) {
    LOG(1) << "Stab_Run_Stabilizer_Failed!";
    return 2;
  }
  if (!reopened) return 2;
  LOG(1) << "Total time cost estimation: " << feed_seconds << "s  "
         << "|  Average time cost estimation: " << feed_seconds * 1000.0 / fed << "ms";

  // The angle goes in as radians and the shape as height over width: 1920x1080 gives 0.5625.
  stabilizer_->SetRenderPara(fov_ * M_PI / 180.0, fov_param_, resolution_width_,
                             double(resolution_height_) / double(resolution_width_));
  const int64 start = cv::getTickCount();
  // Needs all frames fed and the render parameters set; the maps of the second pass are asked for
  // only after it.
  stabilizer_->GenerateStabilizationMotions();
  std::cout << double(cv::getTickCount() - start) / cv::getTickFrequency() << std::endl;

  zor::VideoFileWriter writer;
  auto note_no_space = [&] {
    if (zor::IsNoSpaceError(writer.WriteError())) no_space_ = true;
  };
  bool opened = false;
  for (const std::string& code : WriterCodes()) {
    if (writer.Open(output_, code, capture.FrameRate(), resolution_width_, resolution_height_, true)) {
      opened = true;
      break;
    }
    note_no_space();
  }
  if (!opened) {
    LOG(3) << "failed to output";
    return FailedRun(2);
  }
  // The motions were estimated at the working size, but remap samples the full frames, so the maps
  // must be in their pixels.
  stabilizer_->SetResolution(frame_size);

  auto suspended_in_output = [&]() {
    writer.Release();
    LOG(3) << "VisionStab Suspend!";
    return FailedRun(3);
  };
  if (suspend_.load()) return suspended_in_output();
  const cv::Size grid_size = GridSize(resolution_width_, resolution_height_);
  zor::visionstab::StabMap grid(grid_size.height, grid_size.width);
  cv::Mat grid_image(grid_size, CV_32FC2);
  cv::Mat remapped;
  for (int index = 0;; ++index) {
    // The end of the input is the way to success, and the result of closing the writer decides it.
    if (!capture.Read(frame) || frame.empty()) {
      // The file's last pictures and its index are written here: a file that did not end whole
      // is no result.
      if (writer.Release()) return 0;
      LOG(3) << "failed to finish the output";
      note_no_space();
      return FailedRun(2);
    }
    if (!stabilizer_->GetMap(index, grid)) {
      LOG(3) << "Stab_Run_Stabilizer GetMap failed!";
      writer.Release();
      return FailedRun(2);
    }
    for (int r = 0; r < grid_size.height; ++r) {
      auto* row = grid_image.ptr<cv::Vec2f>(r);
      // Each cell holds the source position x, y for its output point, stored as the two float
      // channels that remap takes.
      for (int c = 0; c < grid_size.width; ++c) row[c] = cv::Vec2f(grid(r, c).x(), grid(r, c).y());
    }
    const cv::Mat map = UpsampleGrid(grid_image, resolution_width_, resolution_height_);
    // The output takes the size of the map, not of the frame. Positions outside the frame repeat
    // the nearest edge pixel.
    cv::remap(frame, remapped, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE, cv::Scalar());
    if (!writer.Write(remapped)) {
      LOG(3) << "failed to output";
      note_no_space();
      writer.Release();
      return FailedRun(2);
    }
    output_progress_.store(Percent(index + 1, total));
    if (suspend_.load()) return suspended_in_output();
  }
}
