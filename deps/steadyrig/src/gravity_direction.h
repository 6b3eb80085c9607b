// The main gravity direction of an IMU recording, the rotation onto it, and
// the in-plane turn of that direction as one lens sees it.
#pragma once

#include <string>

#include "eigen_types.h"
#include "gyro_types.h"

namespace zor {

using GyroDataList = AlignedVector<Stabilizer::GyroData>;

// Mean of the samples in the most populated of six axis-direction bins
// (+x, -x, +y, -y, +z, -z; the lower bin wins a tie; NaN samples go to +x).
Eigen::Vector3d getMainAccelDirection(const Vector3List& samples);

// Shortest rotation taking (0, 0, -1) onto the main acceleration direction;
// unless raw, each sample is first aligned by the axis layout.
Eigen::Quaterniond getMainRotation(const GyroDataList& data, Stabilizer::GYROTYPE type, bool raw);

// In-plane rotation (radians) of gravity seen through the offset's first
// lens; +infinity when the lens axis is within acos(threshold) of gravity,
// NaN for an offset without a lens.
double getMainRotationAngle2D(const GyroDataList& data, const std::string& offset, Stabilizer::GYROTYPE type,
                              double threshold);

}  // namespace zor
