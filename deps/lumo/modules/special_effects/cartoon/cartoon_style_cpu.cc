/*
 * Advances a three-stage frame pipeline by one call. Step 1 runs on the calling thread while tasks
 * run steps 2 and 3 on the older frames. Once all of them have ended, stage_ and flushCountdown_
 * decide the return code, and the images are copied one stage further on.
 */
#include "cartoon_style_cpu.h"

#include <tbb/task_group.h>

#include <exception>

namespace lumo {

aError CartoonStyleCpu::Init(int width, int height) {
  CartoonStyleBase::Init(width, height);
  return aError();
}

aError CartoonStyleCpu::CartoonFrame(cv::Mat in, cv::Mat& out) {
  const bool empty = !in.data || in.empty();
  if (stage_ == 0 && empty) return aError(-10, "");
  // A frame that cannot be converted fails the call before any step runs.
  if (!empty) {
    aError err = ConvertStep1Input(in, pixelFormat_);
    if (!err.ok()) return err;
  }

  bool runStep2 = false, runStep3 = false;
  if (stage_ == 1) {
    runStep2 = true;
  } else if (stage_ == 2) {
    // On the first empty call of stage 2 two frames are still in flight, so both steps run. On the
    // second the countdown is 1 and only step 3 has work left.
    runStep2 = flushCountdown_ == -1;
    runStep3 = flushCountdown_ == -1 || flushCountdown_ > 0;
  }

  tbb::task_group group;
  aError step3Result;
  if (runStep2) group.run([this] { VideoStep2(); });
  if (runStep3) group.run([this, &out, &step3Result] { step3Result = VideoStep3(out); });
  std::exception_ptr step1Error;
  try {
    if (!empty) VideoStep1Luma();
  } catch (...) {
    step1Error = std::current_exception();
  }
  // The tasks hold references to out and step3Result, so they must end before this function is
  // left, even when step 1 threw. wait() also rethrows a task's exception, which then takes
  // precedence over step1Error.
  group.wait();
  if (step1Error) std::rethrow_exception(step1Error);

  aError result;
  if (stage_ == 0) {
    stage_ = 1;
    result = aError(-20, "");
  } else if (stage_ == 1) {
    // The stream ended after a single frame. Step 2 has just run on it, so one more empty call
    // runs step 3 and drains the pipeline.
    if (empty && flushCountdown_ == -1) flushCountdown_ = 1;
    stage_ = 2;
    result = aError(-20, "");
  } else if (empty) {
    flushCountdown_ = flushCountdown_ == -1 ? 1 : flushCountdown_ - 1;
    if (flushCountdown_ == 0) {
      stage_ = 0;
      flushCountdown_ = -1;
      result = aError(-21, "");
    }
  }

  // Later stages take their new contents before step 1's images overwrite step 2's.
  yuv2_.copyTo(yuv3_);
  edges2_.copyTo(edges3_);
  yuv1_.copyTo(yuv2_);
  edges1_.copyTo(edges2_);
  field1_.copyTo(field2_);

  // Reported only after the copies, so a failed step 3 does not stop the later frames from moving
  // on.
  if (!step3Result.ok()) return step3Result;
  return result;
}

}  // namespace lumo
