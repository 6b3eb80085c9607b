// Turns a per-frame speed scale into whole frame counts, carrying the fraction
// over from frame to frame: under a slow scale the output frames one source
// frame becomes, under a fast scale the source frames one output frame stands for.
#pragma once

namespace wrex {

class FrameScaleManager {
 public:
  // Clears both carries (a new speed segment begins).
  void Reset(int clipIndex, double srcTimeMs);
  // Scale below 1 by more than the tolerance.
  bool IsFrameDiscard(double scale) const;
  // Writes one of the two counts, never both, and only a count of 2 or more (else -1);
  // the caller sets both to -1 first. A scale of 1 writes neither.
  void HandleFrameScale(double scale, int& frameInsert, int& frameDiscard);

 private:
  // Adds the fraction to the carry; a full frame moves into the count.
  static int Carry(double value, double& remaining, const char* excess);

  double lastFrameInsertRemainingCnt_ = 0.0;
  double lastDiscardRemainingCnt_ = 0.0;
};

}  // namespace wrex
