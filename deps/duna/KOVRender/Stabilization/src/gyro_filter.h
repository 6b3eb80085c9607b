// The view orientation of a recording at a gyro time, chosen by its
// stabilisation type, with the camera-track angles and the boundary test.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "adaptive_viewport_filter.h"
#include "bullet_viewport.h"
#include "camera_swing_motion.h"
#include "circular_queue.h"
#include "filter_interf.h"
#include "gyro_stabilizer.h"
#include "gyro_time_converter.h"
#include "gyro_types.h"

namespace kovrender {

enum GyroFilterCategory : int {
  GyroFilterOffline = 0,  // a footage filter
  GyroFilterOnline = 1,   // a sliding-window filter fed from the gyro records
  GyroFilterFixed = 10,   // the fixed orientation
};

struct MotionTrailPeriod {
  double startS = 0;
  double endS = 0;
  bool firstTrail = false;
};

// What the creator of a filter hands over.
struct GyroFilterMembers {
  int category = GyroFilterFixed;
  std::shared_ptr<zor::Stabilizer::GyroStabilizer> gyroStabilizer;  // raw smoothed orientation
  std::shared_ptr<zor::FilterInterf> filter;
  Eigen::Quaterniond fixedOrientation = Eigen::Quaterniond::Identity();
  std::shared_ptr<CircularQueue> gyroQueue;
  GyroTimeConverter timeConverter;
  int footageFilterType = 0;  // 2 allows the camera track, 4 turns the boundary test off
  zor::Stabilizer::STABTYPE stabType = zor::Stabilizer::kStabOff;
  std::shared_ptr<zor::BulletViewportAlys> bulletAlys;
  std::shared_ptr<zor::CameraSwingMotion> swingMotion;
  std::vector<MotionTrailPeriod> motionTrailPeriods;
  std::string lensOffset;
  double sweepTimeMs = 0;
  std::optional<double> windowSize;  // printed only
  std::optional<double> videoFps;
  Eigen::Quaterniond lastSlidingOrientation = Eigen::Quaterniond::Identity();
  double gyroEndTimeS = -1;  // negative while no gyro data was given
  std::shared_ptr<std::vector<double>> gyroTimestampsS;  // ascending; may grow
};

class GyroFilter {
 public:
  static constexpr double kDefaultSlidingVideoFps = 29.97;
  using Lock = std::unique_lock<std::recursive_mutex>;

  explicit GyroFilter(GyroFilterMembers members) : m_(std::move(members)) {}

  // Callers of the operations taking a Lock hold this mutex through it.
  std::recursive_mutex& Mutex() const { return mutex_; }

  // Identity on failure, with an error line.
  Eigen::Quaterniond GetOrient(double t);
  Eigen::Quaterniond BulletRotation(double t);
  Eigen::Quaterniond SwingMotionRotation(double t);
  // Feeds the frame-spaced gyro records up to the end of the gyro data, each once.
  Eigen::Quaterniond SlidingWindowRotation(double t);
  // 1 first trail, 2 second trail, 0 none.
  int GetMotionTrail(double t) const;

  zor::SlidingWindowFilterBase* ToOnlineFilter() const;
  zor::FootageFilterBase_FIR* ToOfflineFilter() const;

  bool CheckIfOutofBoundry(double t, double sweepTimeS, zor::SweepMode mode, const Lock& lock) const;
  bool SupportTrackCameraOrientation(const Lock& lock) const;
  zor::AdaptiveViewPortFilter* GetAdaptiveViewPortFilter(const Lock& lock) const;
  void UpdateCameraTrackOrientation(double t, double yaw, double pitch, const Lock& lock);
  bool GetCameraTrackOrientation(double t, double* yaw, double* pitch, const Lock& lock) const;

  double VideoTimeToGyroTimeS(zor::IdxTimed time) const;
  zor::Stabilizer::STABTYPE GetStabType(const Lock& lock) const;
  std::string GetLensOffset(const Lock& lock) const;

  double SweepTimeMs() const { return m_.sweepTimeMs; }
  const GyroTimeConverter& TimeConverter() const { return m_.timeConverter; }

 private:
  mutable std::recursive_mutex mutex_;
  GyroFilterMembers m_;
  bool fed_ = false;
  double lastFedMs_ = 0;
};

}  // namespace kovrender
