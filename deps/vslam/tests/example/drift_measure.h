// Locked-orientation drift: a textured sphere turned by a known rotation, drawn
// as equirectangular frames, and a tracked trajectory measured against the
// rotation that turned it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "pano_clip.h"

namespace vslam_test {
class texture;
}

namespace pano_test {

struct Drift {
  std::vector<double> at;        // angle (degrees) at the probe times
  Eigen::Vector3d last_xyz = Eigen::Vector3d::Zero();  // error axis x angle at the end, camera frame of frame 0 (degrees)
  size_t rows = 0;
  int still = 0;                 // frames whose step is exactly no turn
  double still_deg = 0;          // the true turn of those frames
  double scale = 0;              // sum of tracked step angles over the sum of true ones
  double shake = 0;              // RMS of the error's change from frame to frame (degrees)
};

// The TUM trajectory at `trajectory` (each row: frame k to frame 0) against the
// truth (camera from world per frame), probed at the given seconds.
Drift MeasureDrift(const std::string& trajectory, const Rotations& truth, const std::vector<double>& probes,
                   double fps = 30);
// One line: the probes, the end error's axis x angle and the step figures.
void PrintDrift(const std::string& name, const Drift& d);

// Makes `folder`, the value of ZOR_DRIFT_BENCH_DIR (where the drift benches keep
// their recordings), when it is missing. False, with its name and the reason on
// standard error, when it cannot be made; true when it is there or null.
bool MakeDriftBenchFolder(const char* folder);

// A slow pan and tilt (3.6 and 1.6 degrees/s) with a hand's shake of about
// 1.8 degrees RMS, 0.7 to 0.8 degrees a frame at 30 fps; camera from world.
Eigen::Matrix3d ShakenTurn(int i, double fps);

// The textured sphere seen by an equirectangular camera; or a grey photograph
// beside its mirror image stretched over the sphere, drawn at cols x rows.
class Sphere {
 public:
  Sphere();
  Sphere(const cv::Mat& photo, int cols, int rows);
  ~Sphere();
  bool empty() const { return !tex_ && panorama_.empty(); }
  // Grey cols x rows frame of the camera `rot_cw` (camera from world).
  void Draw(const Eigen::Matrix3d& rot_cw, int cols, int rows, unsigned char* out) const;

 private:
  std::unique_ptr<vslam_test::texture> tex_;
  cv::Mat panorama_;  // grey, the photograph's panorama; empty for the texture
};

}  // namespace pano_test
