// Speed-plan segments: the source interval [start, end] (milliseconds) lasts
// (end - start) * scale milliseconds in the output.
#pragma once

#include <string>

namespace zor {

// Tolerance of every comparison of segment times, durations and scales.
constexpr double kTimeScaleEpsilon = 1e-5;

// a > b beyond the tolerance.
inline bool TimeGreater(double a, double b) { return a - b > kTimeScaleEpsilon; }
// a and b within the tolerance.
inline bool TimeEqual(double a, double b) { return a - b <= kTimeScaleEpsilon && b - a <= kTimeScaleEpsilon; }

struct TimeScale {
  double start = 0;
  double end = 0;
  double scale = 1.0;
  double extraValue = 30.0;
  bool muteAudio = false;
};

class PwTimeScale {
 public:
  explicit PwTimeScale(const TimeScale& ts);
  PwTimeScale(double start, double end, double scale, double extraValue, bool muteAudio);
  virtual ~PwTimeScale() = default;

  virtual PwTimeScale& SetStart(double v);
  virtual PwTimeScale& SetEnd(double v);
  virtual PwTimeScale& SetScale(double v);
  virtual PwTimeScale& SetExtraValue(double v);
  virtual PwTimeScale& SetMuteAudio(bool v);
  virtual double GetStart() const { return start; }
  virtual double GetEnd() const { return end; }
  virtual double GetScale() const { return scale; }
  virtual double GetExtraValue() const { return extraValue; }
  virtual bool GetMuteAudio() const { return muteAudio; }
  // Scale above the tolerance and start not after end.
  virtual bool IsValid() const;
  // "start~end@scale" in fixed notation with six decimals, ",K" when muted.
  virtual std::string ToString() const;

  double start;
  double end;
  double scale;
  double extraValue;
  bool muteAudio;
  int tag = 0;
};

// A segment that also knows where it begins in the output (milliseconds).
class AudioTimeScale : public PwTimeScale {
 public:
  explicit AudioTimeScale(const TimeScale& ts) : PwTimeScale(ts) {}
  AudioTimeScale(double start, double end, double scale, double extraValue, bool muteAudio)
      : PwTimeScale(start, end, scale, extraValue, muteAudio) {}

  double dstStart = 0;
};

}  // namespace zor
