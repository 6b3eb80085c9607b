/*
 * Turns a release velocity into a timed motion that slows to a stop. Fling fixes the duration, the
 * travel and the clamped end point once; each ComputeScrollOffset call then maps the elapsed time
 * through a spline table, shared by all instances, and interpolates between start and end. The
 * position does not advance by itself, so ComputeScrollOffset must run before it is read.
 */
#include "Engine/Control/Scroller.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Core/Clock.h"

namespace Torvik {

namespace {

const float Inflexion1 = 0.175f;
const float Inflexion2 = 0.35f;
const float StartTension = 0.5f;

float splinePosition[Scroller::NumSplinePoints + 1];
std::once_flag splineOnce;

void buildSpline() {
  float xMin = 0.0f;
  for (int32_t i = 0; i < Scroller::NumSplinePoints; i++) {
    const float alpha = static_cast<float>(i) / Scroller::NumSplinePoints;
    float xMax = 1.0f;
    float x, coef;
    // Bisects for the x whose time curve meets alpha within 1e-5. xMin carries over from the
    // previous entry because alpha only grows; xMax starts again at 1.
    while (true) {
      x = (xMax - xMin) * 0.5f + xMin;
      coef = 3.0f * x * (1.0f - x);
      const float tx = coef * ((1.0f - x) * Inflexion1 + x * Inflexion2) + x * x * x;
      if (std::fabs(static_cast<double>(tx) - static_cast<double>(alpha)) < 1e-5) break;
      if (tx > alpha) {
        xMax = x;
      } else {
        xMin = x;
      }
    }
    splinePosition[i] = coef * ((1.0f - x) * StartTension + x) + x * x * x;
  }
  splinePosition[Scroller::NumSplinePoints] = 1.0f;
}

// Raised to the minimum first, then lowered to the maximum.
float bound(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

Scroller::Scroller() { std::call_once(splineOnce, buildSpline); }

float Scroller::SplinePosition(int32_t index) {
  std::call_once(splineOnce, buildSpline);
  return splinePosition[index];
}

void Scroller::Fling(float startX, float startY, float velocityX, float velocityY, float minX, float maxX,
                     float minY, float maxY) {
  // Cancel must come first: it clears finished_ from an earlier fling and would wipe the values
  // set below.
  this->Cancel();
  this->started_ = true;
  this->velocity_ = std::hypot(velocityX, velocityY);

  const float c = this->friction_ * 29188.236f;
  // At zero speed the logarithm is minus infinity, so both exponentials give 0 and the first
  // ComputeScrollOffset ends the fling. At speed 1000, c is about 437.8, the duration about
  // 848,000 microseconds and the distance about 297.
  const float l = std::log(0.35f * std::fabs(this->velocity_) / c);
  this->duration_ = static_cast<int64_t>(std::exp(static_cast<double>(l) / 1.3582017421722412) * 1000.0 * 1000.0);
  this->startTime_ = Clock::Now();
  this->startX_ = startX;
  this->startY_ = startY;

  float cx = 1.0f, cy = 1.0f;
  if (this->velocity_ > 1e-6f) {
    cx = velocityX / this->velocity_;
    cy = velocityY / this->velocity_;
  }
  const float distance = static_cast<float>(std::exp(static_cast<double>(l) * 1.7362676463664735) * c);
  const float sign = this->velocity_ > 0.0f ? 1.0f : (this->velocity_ < 0.0f ? -1.0f : 0.0f);
  this->distance_ = sign * distance;

  this->minX_ = minX;
  this->maxX_ = maxX;
  this->minY_ = minY;
  this->maxY_ = maxY;
  // Each axis is clamped on its own, so a bound hit on one axis bends the direction of the fling.
  this->finalX_ = bound(static_cast<float>(startX + static_cast<double>(distance) * cx), minX, maxX);
  this->finalY_ = bound(static_cast<float>(startY + static_cast<double>(distance) * cy), minY, maxY);
}

void Scroller::ComputeScrollOffset() {
  const int64_t elapsed = Clock::Now() - this->startTime_;
  // Also catches a duration of 0 before the division below.
  if (elapsed >= this->duration_) {
    this->currX_ = this->finalX_;
    this->currY_ = this->finalY_;
    this->finished_ = true;
    return;
  }
  const float t = static_cast<float>(static_cast<double>(elapsed) / this->duration_);
  const int32_t index = static_cast<int32_t>(NumSplinePoints * t);
  float distanceCoef = 1.0f;
  float velocityCoef = 0.0f;
  // Rounding t to float can give index 100, which has no following entry; the defaults above then
  // stand for the end. At t = 0.255 the index is 25 and the result lies halfway between entries 25
  // and 26.
  if (index < NumSplinePoints) {
    const float t0 = static_cast<float>(index) / NumSplinePoints;
    const float t1 = static_cast<float>(index + 1) / NumSplinePoints;
    const float d0 = splinePosition[index];
    const float d1 = splinePosition[index + 1];
    velocityCoef = (d1 - d0) / (t1 - t0);
    distanceCoef = d0 + (t - t0) * velocityCoef;
  }
  this->currVelocity_ = static_cast<float>(velocityCoef * this->distance_ / (this->duration_ / 1000.0) * 1000.0);
  this->currX_ = bound(this->startX_ + distanceCoef * (this->finalX_ - this->startX_), this->minX_, this->maxX_);
  this->currY_ = bound(this->startY_ + distanceCoef * (this->finalY_ - this->startY_), this->minY_, this->maxY_);
  // A start already at its clamped end finishes here, before the duration runs out.
  if (std::fabs(this->currX_ - this->finalX_) <= 1e-6f && std::fabs(this->currY_ - this->finalY_) <= 1e-6f) {
    this->finished_ = true;
  }
}

void Scroller::Cancel() {
  this->startX_ = this->startY_ = 0.0f;
  this->minX_ = this->minY_ = this->maxX_ = this->maxY_ = 0.0f;
  this->finalX_ = this->finalY_ = this->currX_ = this->currY_ = 0.0f;
  this->velocity_ = this->distance_ = this->currVelocity_ = 0.0f;
  this->started_ = this->finished_ = false;
}

}  // namespace Torvik
