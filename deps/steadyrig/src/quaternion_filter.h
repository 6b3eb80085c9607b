// Sign-invariant averages of quaternion sets and a centred box filter over a track.
#pragma once

#include "eigen_types.h"

namespace zor {

// The eigenvector of the largest eigenvalue of sum(q q^T), of unit length;
// q and -q count alike.
Eigen::Quaterniond averageQuaternions(QuaternionList& qs);

// out[i] = average of a window centred on i: 2k + 1 long in the middle, with
// k = min(window / 2, n / 2 - 1), shrinking to 1 at both ends. A track too
// short for k >= 2 with a full window left over is not filtered. A different
// out with fewer elements than in starts as a copy of in.
void QuaternionBoxFilter(int window, const QuaternionList& in, QuaternionList& out);

}  // namespace zor
