/*
 * Implements the speed segment: plain construction, setters that return the object so that calls
 * can be chained, a validity test and a text form.
 */
#include "editor2/utils/time_scale.h"

#include "llog.h"

namespace zor {

PwTimeScale::PwTimeScale(const TimeScale& ts)
    : start(ts.start), end(ts.end), scale(ts.scale), extraValue(ts.extraValue), muteAudio(ts.muteAudio) {}

PwTimeScale::PwTimeScale(double s, double e, double sc, double extra, bool mute)
    : start(s), end(e), scale(sc), extraValue(extra), muteAudio(mute) {}

PwTimeScale& PwTimeScale::SetStart(double v) {
  start = v;
  return *this;
}

PwTimeScale& PwTimeScale::SetEnd(double v) {
  end = v;
  return *this;
}

PwTimeScale& PwTimeScale::SetScale(double v) {
  scale = v;
  return *this;
}

PwTimeScale& PwTimeScale::SetExtraValue(double v) {
  extraValue = v;
  return *this;
}

PwTimeScale& PwTimeScale::SetMuteAudio(bool v) {
  muteAudio = v;
  return *this;
}

// An empty segment is valid, so callers must handle zero length themselves; a zero or negative
// scale is not.
bool PwTimeScale::IsValid() const { return scale > kTimeScaleEpsilon && !TimeGreater(start, end); }

std::string PwTimeScale::ToString() const {
  return StringPrintf("%.6f~%.6f@%.6f%s", start, end, scale, muteAudio ? ",K" : "");
}

}  // namespace zor
