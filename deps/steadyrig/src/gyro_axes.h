// IMU axes brought into the stabiliser's frame by the device's axis layout.
#pragma once

#include "gyro_types.h"

namespace zor {

// Rewrites the acceleration and the second vector of the sample; codes
// without a layout leave it unchanged.
void AlignAxes(Stabilizer::GyroData& sample, Stabilizer::GYROTYPE type);

}  // namespace zor
