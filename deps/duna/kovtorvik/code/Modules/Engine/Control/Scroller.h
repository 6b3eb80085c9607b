// The fling: from a start point and a release velocity, a position that
// decelerates along a fixed spline to a final point within the bounds.
#pragma once

#include <cstdint>

namespace Torvik {

class Scroller {
 public:
  enum { NumSplinePoints = 100 };

  Scroller();

  void Fling(float startX, float startY, float velocityX, float velocityY, float minX, float maxX, float minY,
             float maxY);
  bool IsRunning() const { return this->started_ && !this->finished_; }
  // Moves the current position to the present time.
  void ComputeScrollOffset();
  // Zeroes the fling; the current position reads 0.
  void Cancel();

  float GetStartX() const { return this->startX_; }
  float GetStartY() const { return this->startY_; }
  float GetFinalX() const { return this->finalX_; }
  float GetFinalY() const { return this->finalY_; }
  float GetCurrentX() const { return this->currX_; }
  float GetCurrentY() const { return this->currY_; }
  float GetCurrentVelocity() const { return this->currVelocity_; }
  // Microseconds.
  int64_t GetDuration() const { return this->duration_; }
  int64_t GetStartTime() const { return this->startTime_; }

  // Entry i: the share of the path travelled after i / 100 of the duration.
  static float SplinePosition(int32_t index);

 private:
  float friction_ = 0.015f;
  float startX_ = 0.0f;
  float startY_ = 0.0f;
  float minX_ = 0.0f;
  float minY_ = 0.0f;
  float maxX_ = 0.0f;
  float maxY_ = 0.0f;
  float finalX_ = 0.0f;
  float finalY_ = 0.0f;
  float currX_ = 0.0f;
  float currY_ = 0.0f;
  float velocity_ = 0.0f;
  float distance_ = 0.0f;
  float currVelocity_ = 0.0f;
  bool started_ = false;
  bool finished_ = false;
  int64_t duration_ = 0;
  int64_t startTime_ = 0;
};

}  // namespace Torvik
