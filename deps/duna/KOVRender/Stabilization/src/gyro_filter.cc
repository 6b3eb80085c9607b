/*
 * Gives the orientation of the view at a gyro time in seconds, choosing its source by the
 * stabilization category and type held in m_. GetOrient() is the entry and hands over to the
 * bullet-time, swing-motion or sliding-window helper, or asks the offline filter itself. The
 * sliding-window path keeps state between calls: how far samples were fed and the last good
 * result. Methods that take a Lock expect the caller to hold it and check this, directly or
 * through a method they call. Most failures are logged and answered with a fallback.
 */
#include "gyro_filter.h"

#include <iomanip>
#include <sstream>

#include "llog.h"
#include "stab_type_name.h"

namespace kovrender {
namespace {

using zor::Stabilizer::STABTYPE;

// The library's orientation seen from the renderer's view: q * (0, 0, 1, 0).
Eigen::Quaterniond ToView(const Eigen::Quaterniond& q) { return q * Eigen::Quaterniond(0, 0, 0, 1); }

}  // namespace

// The fixed category wins over any type. The types named in the switch are then settled whatever
// the category is, and just the remaining ones reach the online or offline filter.
Eigen::Quaterniond GyroFilter::GetOrient(double t) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (m_.category == GyroFilterFixed) return m_.fixedOrientation;
  switch (m_.stabType) {
    case zor::Stabilizer::kStabOff:
      return m_.fixedOrientation;
    case zor::Stabilizer::kStill:
      return Eigen::Quaterniond::Identity();
    case zor::Stabilizer::kBulletTime:
    case zor::Stabilizer::kBulletTime_Offline:
      return BulletRotation(t);
    case zor::Stabilizer::kStabSwingMotion:
      return SwingMotionRotation(t);
    default:
      break;
  }
  if (m_.category == GyroFilterOnline) return SlidingWindowRotation(t);
  if (m_.category == GyroFilterOffline) {
    if (!m_.filter) {
      LOG(3) << "GetOrient fail, no orientation filter, return Identity, stab type:" << StabTypeName(m_.stabType);
      return Eigen::Quaterniond::Identity();
    }
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    // An error status is logged but does not end the call: q, which starts as the identity, is
    // still converted. ToView() multiplies by a half turn about z on the right.
    const int status = m_.filter->getSmoothedFootageOrient(q, t);
    if (status != 0) LOG(3) << "getSmoothedFootageOrient error. ErrorStatus:" << status << " timestampInS:" << t;
    return ToView(q);
  }
  LOG(3) << "GetOrient fail, return Identity, stab type:" << StabTypeName(m_.stabType) << "category:" << m_.category;
  return Eigen::Quaterniond::Identity();
}

Eigen::Quaterniond GyroFilter::BulletRotation(double t) {
  // GetOrient() already holds this mutex when it calls here, so it has to be recursive. The same
  // goes for the other two rotation helpers.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!m_.bulletAlys) {
    LOG(3) << "bulletTime Alys is empty.";
    return m_.fixedOrientation;
  }
  return ToView(m_.bulletAlys->GetBulletRotation(t));
}

// Returns 1 for the first trail, 2 for the other and 0 for none. Both ends of a period are
// included, so at t = 1 with periods 0 to 1 and 1 to 2, the one listed earlier decides.
int GyroFilter::GetMotionTrail(double t) const {
  if (!m_.swingMotion) {
    LOG(3) << "cameraSwingMotion_ is empty";
    return 0;
  }
  for (const MotionTrailPeriod& p : m_.motionTrailPeriods)
    if (p.startS <= t && t <= p.endS) return p.firstTrail ? 1 : 2;
  LOG(2) << "gyroTimeStamp:" << t << "s, not match any periods";
  return 0;
}

Eigen::Quaterniond GyroFilter::SwingMotionRotation(double t) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!m_.swingMotion) {
    LOG(3) << "cameraSwingMotion_ is empty";
    return m_.fixedOrientation;
  }
  const int trail = GetMotionTrail(t);
  if (trail == 0) {
    LOG(3) << "timestamp:" << t << "s get invaild motion trail";
    return m_.fixedOrientation;
  }
  return ToView(m_.swingMotion->getViewPortRotation(t, trail == 1));
}

Eigen::Quaterniond GyroFilter::SlidingWindowRotation(double t) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const bool haveTimes = m_.gyroTimestampsS && !m_.gyroTimestampsS->empty();
  // The last timestamp is preferred and the stored end time is the substitute. A negative end
  // means no gyro data has arrived yet.
  const double gyroEndS = haveTimes ? m_.gyroTimestampsS->back() : m_.gyroEndTimeS;
  if (gyroEndS < 0) {
    LOG(3) << "MUST feed before get orient";
    return Eigen::Quaterniond::Identity();
  }
  const double endMs = gyroEndS * 1000;
  const double frameMs = 1000 / m_.videoFps.value_or(kDefaultSlidingVideoFps);
  const double tMs = t * 1000;
  // The first call starts feeding at the requested time, later ones a frame after the last sample
  // fed, so no sample is fed twice. At 25 frames per second, a first call at 1000 ms with data up
  // to 1100 feeds 1000, 1040 and 1080, and the next call goes on at 1120.
  double f = fed_ ? lastFedMs_ + frameMs : tMs;
  fed_ = true;

  zor::SlidingWindowFilterBase* online = ToOnlineFilter();
  for (; f <= endMs && m_.gyroQueue; f += frameMs) {
    const GyroEntry e = m_.gyroQueue->GetGyroData(f);
    // The entry stores x, y, z, w, while the Eigen constructor takes w first. The time changes
    // from milliseconds to seconds.
    online->feedQuaternion(Eigen::Quaterniond(e.first[3], e.first[0], e.first[1], e.first[2]), f * 0.001, -1.0);
    lastFedMs_ = f;
  }

  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  const int status = online->getSmoothedFootageOrient(q, t);
  if (status == 0) {
    m_.lastSlidingOrientation = ToView(q);
    return m_.lastSlidingOrientation;
  }
  std::ostringstream line;
  line << std::fixed << "getSmoothedFootageOrient error, code:" << status << " current frame time:" << tMs << "ms,";
  if (haveTimes) line << " gyro timestamp begin:" << m_.gyroTimestampsS->front() * 1000 << "ms,";
  line << " gyro timestamp end:" << endMs << "ms," << " filter feed timestamp begin:" << f << "ms,"
       << " filter feed timestamp end:" << lastFedMs_ << "ms," << " window size:" << m_.windowSize.value_or(5)
       << " frame duration:" << frameMs << "ms,";
  LOG(3) << line.str();
  // Repeats the last good orientation, so the view holds still instead of jumping to the identity.
  return m_.lastSlidingOrientation;
}

// A missing filter fails the check just like one of another type, since a dynamic_cast of null
// gives null. The filter stays owned by m_.
zor::SlidingWindowFilterBase* GyroFilter::ToOnlineFilter() const {
  auto* p = dynamic_cast<zor::SlidingWindowFilterBase*>(m_.filter.get());
  CHECK_NE(p, nullptr);
  return p;
}

zor::FootageFilterBase_FIR* GyroFilter::ToOfflineFilter() const {
  auto* p = dynamic_cast<zor::FootageFilterBase_FIR*>(m_.filter.get());
  CHECK_NE(p, nullptr);
  return p;
}

// Kinds without a moving view can never be outside and give false. For the others, a missing
// filter or boundary counts as outside.
bool GyroFilter::CheckIfOutofBoundry(double t, double sweepTimeS, zor::SweepMode mode, const Lock& lock) const {
  CHECK(lock.owns_lock());
  if (m_.category == GyroFilterFixed || m_.stabType == zor::Stabilizer::kStabOff ||
      m_.stabType == zor::Stabilizer::kStill || m_.footageFilterType == 4)
    return false;
  const zor::ProjectBoundry* boundary = m_.filter ? m_.filter->GetProjectBoundry() : nullptr;
  if (!boundary) return true;
  const auto stabilizer = m_.gyroStabilizer;
  zor::RotationFunc raw = [stabilizer](double s) {
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    if (stabilizer) stabilizer->getSmoothedQuaternion(q, s);
    return q;
  };
  // The functions capture copies of the pointers, not this, so they do not read m_ when called.
  const auto filter = m_.filter;
  // Both reference rotations are undone in one product, computed once and applied to each filtered
  // orientation.
  const Eigen::Quaterniond references = filter->GetReferenceQuat().conjugate() * boundary->GetReferenceQuat().conjugate();
  zor::RotationFunc view = [filter, references](double s) {
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    filter->getSmoothedFootageOrient(q, s);
    return Eigen::Quaterniond(q * references);
  };
  return boundary->checkIfOutOfBoundry(t, sweepTimeS, mode, raw, view);
}

bool GyroFilter::SupportTrackCameraOrientation(const Lock& lock) const {
  CHECK(lock.owns_lock());
  return m_.category == GyroFilterOffline && m_.stabType == zor::Stabilizer::kFullDirectional &&
         m_.footageFilterType == 2;
}

// Returns null when tracking is unsupported, the filter is not there yet, or it is another offline
// type. A filter that is not an offline one at all fails the check in ToOfflineFilter() instead.
zor::AdaptiveViewPortFilter* GyroFilter::GetAdaptiveViewPortFilter(const Lock& lock) const {
  if (!SupportTrackCameraOrientation(lock)) {
    LOG(2) << "current footage filter type: " << m_.footageFilterType;
    return nullptr;
  }
  if (!m_.filter) {
    LOG(2) << "filter not init yet";
    return nullptr;
  }
  zor::FootageFilterBase_FIR* offline = ToOfflineFilter();
  auto* viewPort = dynamic_cast<zor::AdaptiveViewPortFilter*>(offline);
  if (!viewPort) {
    LOG(3) << "bad filter type, filter ptr: " << static_cast<const void*>(offline);
    return nullptr;
  }
  return viewPort;
}

void GyroFilter::UpdateCameraTrackOrientation(double t, double yaw, double pitch, const Lock& lock) {
  zor::AdaptiveViewPortFilter* viewPort = GetAdaptiveViewPortFilter(lock);
  if (!viewPort) {
    LOG(3) << "failed update camera track orientation";
    return;
  }
  // The filter takes pitch before yaw, the reverse of this method's parameters.
  viewPort->ResetEulerAngle(t, pitch, yaw);
}

// Either output may be null and is then skipped. On false, neither is written.
bool GyroFilter::GetCameraTrackOrientation(double t, double* yaw, double* pitch, const Lock& lock) const {
  zor::AdaptiveViewPortFilter* viewPort = GetAdaptiveViewPortFilter(lock);
  if (!viewPort) {
    LOG(3) << "failed get camera track orientation";
    return false;
  }
  const Eigen::Vector2d angles = viewPort->GetEulerAngle(t);
  if (yaw) *yaw = angles[1];
  if (pitch) *pitch = angles[0];
  return true;
}

// The converter answers in milliseconds, while the methods above take seconds.
double GyroFilter::VideoTimeToGyroTimeS(zor::IdxTimed time) const { return m_.timeConverter.ToGyroTimeMs(time, 0) * 0.001; }

STABTYPE GyroFilter::GetStabType(const Lock& lock) const {
  CHECK(lock.owns_lock());
  return m_.stabType;
}

// Returns a copy, which stays valid after the caller releases the lock.
std::string GyroFilter::GetLensOffset(const Lock& lock) const {
  CHECK(lock.owns_lock());
  return m_.lensOffset;
}

}  // namespace kovrender
