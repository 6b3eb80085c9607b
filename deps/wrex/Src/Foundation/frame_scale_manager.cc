/*
 * Handles one frame per HandleFrameScale call: a scale above 1 goes through Carry as it is, one
 * below 1 as its reciprocal, each with its own remainder. Entering one direction drops what the
 * other left over, and Reset drops both. Results depend on earlier calls, so frames must be fed in
 * order.
 */
#include "frame_scale_manager.h"

#include <cmath>
#include <iomanip>

#include "compare.h"
#include "llog.h"

namespace wrex {

void FrameScaleManager::Reset(int clipIndex, double srcTimeMs) {
  if (notEqual(lastFrameInsertRemainingCnt_, 0.0))
    LOG(1) << std::fixed << "clear old frame insert remainning clip index " << clipIndex << " srcTimeMs " << srcTimeMs
           << " frame insert remaining " << lastFrameInsertRemainingCnt_;
  if (notEqual(lastDiscardRemainingCnt_, 0.0))
    LOG(1) << std::fixed << "clear old frame discard remainning clip index " << clipIndex << " srcTimeMs "
           << srcTimeMs << " discard remaining " << lastDiscardRemainingCnt_;
  lastFrameInsertRemainingCnt_ = 0.0;
  lastDiscardRemainingCnt_ = 0.0;
}

bool FrameScaleManager::IsFrameDiscard(double scale) const { return less(scale, 1.0); }

int FrameScaleManager::Carry(double value, double& remaining, const char* excess) {
  double whole = 0.0;
  remaining += std::modf(value, &whole);
  int n = int(whole);
  // The tolerance lets three fractions of 1/3 count as a full frame although their sum may fall
  // just short of 1; the carry can then end slightly below zero.
  if (greateEqual(remaining, 1.0)) {
    n += 1;
    remaining -= 1.0;
  }
  if (greateEqual(remaining, 1.0)) LOG(3) << excess << remaining;
  return n;
}

void FrameScaleManager::HandleFrameScale(double scale, int& frameInsert, int& frameDiscard) {
  if (greate(scale, 1.0)) {
    if (greate(lastDiscardRemainingCnt_, 0.0)) {
      LOG(3) << " error lastDiscardRemainingCnt_ when new frame insert not -1 but " << lastDiscardRemainingCnt_;
      lastDiscardRemainingCnt_ = 0.0;
    }
    const int n = Carry(scale, lastFrameInsertRemainingCnt_, " error too much frame insert remaining ");
    // A count of 1 means the frame is used once, so it is reported as -1: two frames at 1.5 give
    // -1, then 2.
    frameInsert = n >= 2 ? n : -1;
  } else if (less(scale, 1.0)) {
    if (greate(lastFrameInsertRemainingCnt_, 0.0)) {
      LOG(3) << " error lastFrameInsertRemainingCnt_ when new frame insert not 0. but "
             << lastFrameInsertRemainingCnt_;
      lastFrameInsertRemainingCnt_ = 0.0;
    }
    const int n = Carry(1.0 / scale, lastDiscardRemainingCnt_, " error too much frame discard remaining ");
    frameDiscard = n >= 2 ? n : -1;
  }
}

}  // namespace wrex
