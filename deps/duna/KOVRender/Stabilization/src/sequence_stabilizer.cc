/*
 * Answers time and rotation questions about one recording from its gyro filter, gyro queue and
 * library stabilisers. A batch of gyro times is resolved from one source, picked by the
 * single-orientation flag, the stabilisation type and the presence of a queue, then turned to
 * renderer axes and inverted. Video times go through the filter's converter first, and the
 * filter's mutex is held while its type or boundary test is asked.
 */
#include "sequence_stabilizer.h"

#include <cmath>

#include "llog.h"

namespace kovrender {

SequenceStabilizer::SequenceStabilizer(SequenceStabilizerMembers members) : m_(std::move(members)) {
  // Later methods dereference the filter without a null test.
  CHECK(m_.gyroFilter != nullptr);
}

double SequenceStabilizer::GyroTimeMs(zor::IdxTimed time, int lensIndex) const {
  return m_.gyroFilter->TimeConverter().ToGyroTimeMs(time, lensIndex);
}

std::vector<glm::quat> SequenceStabilizer::GetMultipleStabilizerQuaternions(const std::vector<double>& timesMs) {
  if (timesMs.empty()) return {};
  zor::QuaternionList orientations;
  if (m_.singleOrientation) {
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    const uint64_t n = m_.timeSource ? m_.timeSource() : 0;
    // The shift drops the lowest bit: 2001 asks for time 1000.
    if (m_.mainStabilizer) m_.mainStabilizer->getSmoothedQuaternion(q, double(n >> 1));
    orientations.assign(timesMs.size(), q);
  } else {
    zor::Stabilizer::STABTYPE type;
    {
      // Held only while the type is read; the lookups below run without it.
      GyroFilter::Lock lock(m_.gyroFilter->Mutex());
      type = m_.gyroFilter->GetStabType(lock);
    }
    if (type == zor::Stabilizer::kStabOff) {
      orientations.assign(timesMs.size(), m_.fixedOrientation.value_or(Eigen::Quaterniond::Identity()));
    } else if (m_.gyroQueue) {
      for (double t : timesMs) {
        // Looked up at whole milliseconds, 12.7 as 12. The entry stores x, y, z, w, while Eigen's
        // constructor takes w first.
        const GyroEntry e = m_.gyroQueue->GetGyroData(std::trunc(t));
        orientations.emplace_back(e.first[3], e.first[0], e.first[1], e.first[2]);
      }
    } else {
      zor::AlignedVector<double> timesS;
      for (double t : timesMs) timesS.push_back(t / 1000);
      // A missing stabiliser takes the same path as a failed lookup: one identity per requested
      // time.
      const int status = m_.mainStabilizer ? m_.mainStabilizer->getMultipleQuaternions(timesS, orientations) : -1;
      if (status != 0) {
        LOG(3) << "failed get quaternions, gyro timestamp: " << timesS.front() << "s";
        return std::vector<glm::quat>(timesMs.size(), glm::quat(1, 0, 0, 0));
      }
    }
  }
  std::vector<glm::quat> out;
  out.reserve(orientations.size());
  for (const Eigen::Quaterniond& q : orientations) {
    const glm::quat narrow(float(q.w()), float(q.x()), float(q.y()), float(q.z()));
    out.push_back(glm::inverse(QuatFromSteadyrig(narrow)));
  }
  return out;
}

double SequenceStabilizer::GetSweepTimeMs() const { return m_.gyroFilter->SweepTimeMs(); }

std::vector<std::shared_ptr<zor::Stabilizer::GyroStabilizer>> SequenceStabilizer::GetMultiZorStabilizer() const {
  return {m_.mainStabilizer, m_.secondStabilizer};
}

void SequenceStabilizer::SetMultiZorStabilizerAligned(bool aligned) {
  if (!m_.multiImu) {
    LOG(2) << "current stabilizer not has multi imu, set multi zor::stabilizer aligned fail";
    return;
  }
  m_.aligned = aligned;
}

bool SequenceStabilizer::GetMultiZorStabilizerAligned() const {
  if (!m_.multiImu) {
    LOG(2) << "current stabilizer not has multi imu, get multi zor::stabilizer aligned return false";
    return false;
  }
  return m_.aligned;
}

bool SequenceStabilizer::CheckIfOutofBoundry(zor::IdxTimed time, zor::SweepMode mode) const {
  // The filter takes both times in seconds; lens 0 stands for the recording here.
  const double t = GyroTimeMs(time, 0) * 0.001;
  const double sweep = m_.gyroFilter->SweepTimeMs() * 0.001;
  GyroFilter::Lock lock(m_.gyroFilter->Mutex());
  return m_.gyroFilter->CheckIfOutofBoundry(t, sweep, mode, lock);
}

}  // namespace kovrender
