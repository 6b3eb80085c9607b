/*
 * Tests eight view points against two lens images and stops at the first point that neither lens
 * covers. Subclasses supply the view size and projections; this code supplies the rotations, line
 * time and limits.
 */
#include "project_boundary.h"

namespace zor {

bool ProjectBoundry::Inside(const LensModel* lens, const Eigen::Vector2d& p) const {
  const Eigen::Vector2i size = lens->ImageSize();
  // The point must pass both the rectangle and the circle: for a width of 100, x = 104 passes and
  // 105 fails.
  return -5 < p.x() && p.x() < size.x() + 5 && -5 < p.y() && p.y() < size.y() + 5 &&
         (p - lens->ImageCenter()).norm() < radius_ + 5;
}

bool ProjectBoundry::checkIfOutOfBoundry(double t, double sweepTime, SweepMode mode, const RotationFunc& rotA,
                                         const RotationFunc& rotB) const {
  const Eigen::Vector2i s0 = lens0_ ? lens0_->ImageSize() : Eigen::Vector2i(0, 0);
  const Eigen::Vector2i view = ViewSize();
  const double lineTime = sweepTime / double(mode != SweepX ? s0.y() : s0.x());
  const Eigen::Quaterniond qa = rotA(t), qb = rotB(t);
  const Eigen::Quaterniond q = qa * qb;

  const double w = view.x(), h = view.y();
  // Corners and edge midpoints, one pixel inside the border: a width of 101 gives x = 1, 50 and
  // 99.
  const Eigen::Vector2d points[8] = {{1, 1},          {(w - 1) / 2, 1},          {w - 2, 1},
                                     {1, (h - 1) / 2}, {w - 2, (h - 1) / 2},      {1, h - 2},
                                     {(w - 1) / 2, h - 2}, {w - 2, h - 2}};
  for (const Eigen::Vector2d& point : points) {
    Eigen::Vector2d p;
    // The projection runs before the null test, so overrides are called even without a lens.
    if (ProjectLens0(t, lineTime, point, mode, p, q, qb, rotA) && lens0_ && Inside(lens0_.get(), p)) continue;
    if (ProjectLens1(t, lineTime, point, mode, p, q, qb, rotA) && lens1_ && Inside(lens1_.get(), p)) continue;
    return true;
  }
  return false;
}

}  // namespace zor
