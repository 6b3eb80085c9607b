// The renderer-side stabiliser of one recording: stabilising rotations for
// lists of gyro times, the sweep time, the stabilisers of two IMUs and the
// boundary test at a video time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "circular_queue.h"
#include "gyro_filter.h"
#include "gyro_stabilizer.h"
#include "stabilizer.h"

namespace kovrender {

// What the creator of a sequence stabiliser hands over.
struct SequenceStabilizerMembers {
  std::shared_ptr<CircularQueue> gyroQueue;  // may be null
  std::function<uint64_t()> timeSource;      // time of the single orientation, doubled
  bool singleOrientation = false;
  std::shared_ptr<zor::Stabilizer::GyroStabilizer> mainStabilizer;
  std::shared_ptr<zor::Stabilizer::GyroStabilizer> secondStabilizer;  // second IMU; may be empty
  std::shared_ptr<GyroFilter> gyroFilter;                             // required
  std::optional<Eigen::Quaterniond> fixedOrientation;
  bool multiImu = false;
  bool aligned = false;
};

// The stabilisation and directional rotations stay with the derived kind.
class SequenceStabilizer : public Stabilizer {
 public:
  explicit SequenceStabilizer(SequenceStabilizerMembers members);

  double GyroTimeMs(zor::IdxTimed time, int lensIndex) const override;
  SequenceStabilizer* AsSequenceStabilizer() override { return this; }

  // One inverse renderer-side rotation per time (ms); identities when the
  // library cannot give orientations.
  std::vector<glm::quat> GetMultipleStabilizerQuaternions(const std::vector<double>& timesMs);
  double GetSweepTimeMs() const;
  // {main, second}; the second may be empty.
  std::vector<std::shared_ptr<zor::Stabilizer::GyroStabilizer>> GetMultiZorStabilizer() const;
  void SetMultiZorStabilizerAligned(bool aligned);
  bool GetMultiZorStabilizerAligned() const;
  // One gyro stabiliser per IMU.
  bool HasMultiImu() const { return m_.multiImu; }
  const std::shared_ptr<GyroFilter>& GetGyroFilter() const { return m_.gyroFilter; }
  bool CheckIfOutofBoundry(zor::IdxTimed time, zor::SweepMode mode) const;

 private:
  SequenceStabilizerMembers m_;
};

}  // namespace kovrender
