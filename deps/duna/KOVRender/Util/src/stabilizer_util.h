// Frame-rate helpers of the stabilisation code.
#pragma once

namespace kovrender {

class StabilizerUtil {
 public:
  // The true rate behind a nominal one: multiples of 30 and 15 run at 1000/1001.
  static double CalculateRealFrameRate(double frameRate);
};

}  // namespace kovrender
