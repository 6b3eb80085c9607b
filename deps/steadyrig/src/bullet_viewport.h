// The view orientation of a bullet-time shot: a ray track turned about a
// rotation axis, with an up vector that fades in around the shot's segment.
#pragma once

#include <vector>

#include "eigen_types.h"

namespace zor {

class BulletViewportAlys {
 public:
  struct Tracks {
    Eigen::Matrix3Xd axisTrack;  // one rotation axis per column
    std::vector<double> axisTimes;
    Eigen::Vector3d fixedAxis = Eigen::Vector3d::UnitZ();
    Vector3List rays;  // view directions
    std::vector<double> rayTimes;
    bool hasSegment = false;
    int segmentStart = 0, segmentEnd = 0;  // indices into axisTimes
    double elevation = 0;                  // radians
    int mode = 0;                          // 1: raise the ray, 2: raise it along the axis
    bool useAxisTrack = false;
  };

  explicit BulletViewportAlys(Tracks tracks);

  // The fixed axis, or the axis track at t (interpolated, the last interval
  // too); (0, 0, 0) for an empty track.
  Eigen::Vector3d GetGlobalRotateAxis(double t) const;
  // (0, 0, 1) away from the segment; ray x axis inside it; a slerp between
  // them in the 3 time units on either side.
  Eigen::Vector3d GetRotateAxisLeftUpRay(double t) const;
  Eigen::Quaterniond GetBulletRotation(double t) const;

 private:
  Eigen::Matrix3Xd axisTrack_;
  std::vector<double> axisTimes_;
  Eigen::Vector3d fixedAxis_;
  Vector3List rays_;
  std::vector<double> rayTimes_;
  bool hasSegment_;
  int segmentStart_, segmentEnd_;
  double elevation_;
  int mode_;
  bool useAxisTrack_;
};

}  // namespace zor
