/*
 * Converts nominal frame rates to their NTSC rates: 30 becomes about 29.97, while 25 is returned
 * unchanged.
 */
#include "stabilizer_util.h"

#include <cmath>

namespace kovrender {

double StabilizerUtil::CalculateRealFrameRate(double frameRate) {
  if (std::fabs(std::fmod(frameRate, 30.0)) <= 1e-6 || std::fabs(frameRate - 15.0) <= 1e-6) {
    return frameRate * 0.999000999000999;
  }
  return frameRate;
}

}  // namespace kovrender
