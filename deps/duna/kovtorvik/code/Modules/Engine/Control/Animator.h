// Keyframe animation of a value over a duration in microseconds of
// Clock::Now. Between two keyframes the later one's interpolator maps the
// local fraction, and the evaluator blends the two values.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Core/Clock.h"
#include "Core/Log.h"
#include "Engine/Control/Interpolator.h"

namespace Torvik {

// Linear blend: start + fraction · (end − start).
template <typename T>
struct DefaultEvaluator {
  T operator()(float fraction, const T& start, const T& end) const { return start + (end - start) * fraction; }
};

template <typename T, typename Evaluator = DefaultEvaluator<T>>
class Animator {
 public:
  struct KeyframeInfo {
    float fraction;
    T value;
    std::shared_ptr<Interpolator> interpolator;
  };

  explicit Animator(int64_t durationUs = 300 * 1000) : duration_(durationUs) {}

  // Drops the keyframes; value is the one at fraction 0.
  Animator& BeginWith(const T& value) {
    this->keyframes_.clear();
    this->keyframes_.push_back(KeyframeInfo{0.0f, value, nullptr});
    return *this;
  }
  // Without an interpolator the step is linear.
  Animator& Keyframe(float fraction, const T& value, std::shared_ptr<Interpolator> interpolator = nullptr) {
    if (this->keyframes_.empty()) fail("Animator: must call BeginWith before @method Keyframe\n");
    const float prev = this->keyframes_.back().fraction;
    if (fraction < prev) {
      Log::Error("Animator: Keyframe fraction small than the previous one, current: %.2f, prev: %.2f\n", fraction,
                 prev);
      ::abort();
    }
    this->keyframes_.push_back(KeyframeInfo{fraction, value, std::move(interpolator)});
    return *this;
  }

  void SetDuration(int64_t durationUs) { this->duration_ = durationUs; }
  int64_t GetDuration() const { return this->duration_; }
  int64_t GetStartTime() const { return this->startTime_; }
  bool IsRunning() const { return this->running_; }
  bool IsFinished() const { return this->finished_; }

  // Running and not finished from now on; a running animator restarts.
  void Start() {
    if (this->running_) Log::Info("Animator: start again\n");
    this->running_ = true;
    this->finished_ = false;
    this->startTime_ = Clock::Now();
  }

  // The value at the present time; at or after the duration the animator is
  // finished and gives its last value.
  T Update() {
    float fraction = 1.0f;
    if (this->duration_ > 0) {
      fraction = static_cast<float>(static_cast<double>(Clock::Now() - this->startTime_) / this->duration_);
    }
    if (fraction >= 1.0f) {
      fraction = 1.0f;
      this->finished_ = true;
    }
    return this->Update(fraction);
  }

  // The value at a fraction of the duration.
  T Update(float fraction) const {
    if (this->keyframes_.size() < 2) fail("Animator: must set at least one keyframe with @method Keyframe\n");
    if (fraction <= this->keyframes_.front().fraction) return this->keyframes_.front().value;
    for (size_t i = 1; i < this->keyframes_.size(); i++) {
      const KeyframeInfo& to = this->keyframes_[i];
      if (fraction > to.fraction) continue;
      const KeyframeInfo& from = this->keyframes_[i - 1];
      const float span = to.fraction - from.fraction;
      float u = span > 0.0f ? (fraction - from.fraction) / span : 1.0f;
      if (to.interpolator) u = to.interpolator->GetInterpolation(u);
      return Evaluator()(u, from.value, to.value);
    }
    return this->keyframes_.back().value;
  }

  const std::vector<KeyframeInfo>& Keyframes() const { return this->keyframes_; }

 private:
  static void fail(const char* text) {
    Log::Error("%s", text);
    ::abort();
  }

  std::vector<KeyframeInfo> keyframes_;
  int64_t duration_;
  int64_t startTime_ = 0;
  bool running_ = false;
  bool finished_ = false;
};

}  // namespace Torvik
