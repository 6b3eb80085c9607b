// Orientation filters as the renderer's gyro filter sees them: an offline
// (footage) kind and an online (sliding-window) kind, each with an optional
// boundary object and a reference orientation.
#pragma once

#include <memory>

#include "eigen_types.h"
#include "project_boundary.h"

namespace zor {

class FilterInterf {
 public:
  FilterInterf(std::shared_ptr<ProjectBoundry> boundary, const Eigen::Quaterniond& reference)
      : boundary_(std::move(boundary)), reference_(reference) {}
  virtual ~FilterInterf() = default;

  // The filtered camera orientation at t (seconds) into q; 0 on success.
  virtual int getSmoothedFootageOrient(Eigen::Quaterniond& q, double t) = 0;

  ProjectBoundry* GetProjectBoundry() const { return boundary_.get(); }
  const Eigen::Quaterniond& GetReferenceQuat() const { return reference_; }

 private:
  std::shared_ptr<ProjectBoundry> boundary_;
  Eigen::Quaterniond reference_;
};

// Filters that see the whole recording at once.
class FootageFilterBase_FIR : public FilterInterf {
 public:
  using FilterInterf::FilterInterf;
};

// Filters fed one orientation sample at a time, in time order.
class SlidingWindowFilterBase : public FilterInterf {
 public:
  using FilterInterf::FilterInterf;
  // (orientation, time in seconds, a value the feeding side passes through)
  virtual void feedQuaternion(const Eigen::Quaterniond& q, double t, double extra) = 0;
};

}  // namespace zor
