// Lookups by time along ascending time lists shared by the view-port queries.
#pragma once

#include <cstddef>
#include <vector>

#include "eigen_types.h"

namespace zor {

// The last index with times[c] <= t; 0 when t precedes every time or the list
// holds at most one time.
size_t TimeIndex(const std::vector<double>& times, double t);

// Direction at t: slerp of the two neighbouring directions (weight 0 for
// neighbours closer than 1e-21 in time), the last one from the last time on,
// (0, 0, 0) for an empty track.
Eigen::Vector3d DirectionAt(const Vector3List& directions, const std::vector<double>& times, double t);

}  // namespace zor
