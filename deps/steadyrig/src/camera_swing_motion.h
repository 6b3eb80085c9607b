// The view orientation of a swing shot: a direction track with the up vector
// swung about it by an angle track.
#pragma once

#include <utility>
#include <vector>

#include "eigen_types.h"

namespace zor {

class CameraSwingMotion {
 public:
  struct Trail {
    Vector3List directions;
    std::vector<double> times;
    std::vector<std::pair<int, int>> segments;  // start and end indices into the sample times
    Vector3List axes;                           // one per segment
  };

  CameraSwingMotion(std::vector<double> sampleTimes, std::vector<double> swingAngles,
                    const Eigen::Vector3d& referenceAxis, Trail first, Trail second)
      : sampleTimes_(std::move(sampleTimes)),
        swingAngles_(std::move(swingAngles)),
        referenceAxis_(referenceAxis),
        first_(std::move(first)),
        second_(std::move(second)) {}

  // The segment axis is that of the segment holding t, or of the nearest one
  // when none holds it; (0, 0, 0) for a trail without segments.
  Eigen::Quaterniond getViewPortRotation(double t, bool firstTrail) const;

 private:
  Eigen::Vector3d SegmentAxis(const Trail& trail, double t) const;
  double SwingAngle(double t) const;

  std::vector<double> sampleTimes_;
  std::vector<double> swingAngles_;  // radians, one per sample time
  Eigen::Vector3d referenceAxis_;
  Trail first_;
  Trail second_;
};

}  // namespace zor
