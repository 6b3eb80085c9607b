// Whether a view, turned by the camera orientation at a time, still lies
// inside the lens images.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "eigen_types.h"

namespace zor {

// Rolling-shutter sweep: 0 along x, anything else along y.
enum SweepMode : uint8_t {
  SweepX = 0,
  SweepY = 1,
};

using RotationFunc = std::function<Eigen::Quaterniond(double)>;

// A lens image as the boundary test reads it.
class LensModel {
 public:
  virtual ~LensModel() = default;
  virtual Eigen::Vector2i ImageSize() const = 0;  // width, height
  virtual Eigen::Vector2d ImageCenter() const = 0;
};

class ProjectBoundry {
 public:
  ProjectBoundry(std::shared_ptr<LensModel> lens0, std::shared_ptr<LensModel> lens1, double radius,
                 const Eigen::Quaterniond& reference)
      : lens0_(std::move(lens0)), lens1_(std::move(lens1)), radius_(radius), reference_(reference) {}
  virtual ~ProjectBoundry() = default;

  // True when one of eight points on the view's edges falls outside both
  // lens images (with 5 pixels of slack) at t. Empty functions throw
  // std::bad_function_call.
  bool checkIfOutOfBoundry(double t, double sweepTime, SweepMode mode, const RotationFunc& rotA,
                           const RotationFunc& rotB) const;

  const Eigen::Quaterniond& GetReferenceQuat() const { return reference_; }

 protected:
  // Width and height of the view in pixels.
  virtual Eigen::Vector2i ViewSize() const = 0;
  // Maps a view pixel into lens 0's (or lens 1's) image; false when it misses.
  // (t, line time, view point, sweep, out lens point, qa * qb, qb, rotA)
  virtual bool ProjectLens0(double t, double lineTime, const Eigen::Vector2d& viewPoint, SweepMode mode,
                            Eigen::Vector2d& lensPoint, const Eigen::Quaterniond& combined,
                            const Eigen::Quaterniond& second, const RotationFunc& rotA) const = 0;
  virtual bool ProjectLens1(double t, double lineTime, const Eigen::Vector2d& viewPoint, SweepMode mode,
                            Eigen::Vector2d& lensPoint, const Eigen::Quaterniond& combined,
                            const Eigen::Quaterniond& second, const RotationFunc& rotA) const = 0;

  std::shared_ptr<LensModel> lens0_;
  std::shared_ptr<LensModel> lens1_;
  double radius_;  // image-circle radius in lens pixels

 private:
  bool Inside(const LensModel* lens, const Eigen::Vector2d& p) const;

  Eigen::Quaterniond reference_;
};

}  // namespace zor
