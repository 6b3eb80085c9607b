// The shaky fisheye clip of the stabilisation tests: a slow pan with a hand
// shake through an equidistant 190-degree fisheye, 1920 x 1080 at 30 fps,
// rendered from the synthetic room with marker discs and encoded by Debian's
// ffmpeg and by GStreamer. Also the measures taken on such videos.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>
#include <opencv2/core.hpp>

#include "colour_camera.h"

namespace zor {
namespace visionstab {
namespace test {

using Rotations = std::vector<Eigen::Matrix3d, Eigen::aligned_allocator<Eigen::Matrix3d>>;

struct ClipLens {
  int width = 1920;
  int height = 1080;
  double fov_rad = 190.0 * M_PI / 180.0;
  double focal = 0;  // pixels per radian
  double cx = 959.5;
  double cy = 539.5;
};

// The lens at a frame size (the circle spans the frame height).
ClipLens LensAt(int width, int height);
// Lens offset string of the lens at the frame size, by the project's writer.
std::string LensOffset(const ClipLens& lens);

struct FisheyeClip {
  std::string ffmpeg_mp4;     // libx264 with B-frames
  std::string gstreamer_mp4;  // x264enc with B-frames in mp4mux
  int frames = 0;
  double fps = 30;
  ClipLens lens;
  Rotations truth_cw;  // camera from world, per frame
};

constexpr int kClipFrames = 60;

const vslam_test::marker_discs& ClipDiscs();
// Camera-from-world rotation of frame i.
Eigen::Matrix3d ClipRotation(int i);
// Frame i rendered at the given size (the lens scaled with it).
cv::Mat RenderClipFrame(int i, int width, int height);
// Made once per build folder; empty paths when it could not be made.
const FisheyeClip& ShakyPanClip();

// Orientation of each frame of a video from its disc centroids, through the
// camera's pixel-to-ray function; frames with fewer than four discs seen
// repeat the last orientation.
Rotations MeasureOrientations(const std::string& video, const std::function<Eigen::Vector3d(double, double)>& ray_of);
// RMS of the frame-to-frame angular velocity (degrees per frame) less its
// centred 15-frame mean.
double Jitter(const Rotations& rot_cw);
// Share of pixels of the outside-lens colour.
double OutsideShare(const cv::Mat& bgr);

}  // namespace test
}  // namespace visionstab
}  // namespace zor
