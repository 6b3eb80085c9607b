// The cartoon effect on the CPU: a three-stage pipeline over consecutive calls. In the
// steady state a call runs step 1 of the new frame with steps 2 and 3 of the two frames
// before it and returns the earliest one's result; the first two calls return -20, and two
// empty calls drain the stream (0, then -21 with the last result).
#pragma once

#include "cartoon_style_base.h"

namespace lumo {

class CartoonStyleCpu : public CartoonStyleBase {
 public:
  aError Init(int width, int height) override;
  aError CartoonFrame(cv::Mat in, cv::Mat& out) override;

 private:
  // -1 while frames arrive; 1 after the first empty input, counted down by the next.
  int flushCountdown_ = -1;
};

}  // namespace lumo
