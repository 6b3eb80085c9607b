#pragma once

#include <Eigen/Core>

namespace vslam {
namespace graph {

// A robust cost rho of the squared error e2, with its first and second derivative.
class RobustKernel {
public:
    virtual ~RobustKernel() = default;
    // rho = (rho(e2), rho'(e2), rho''(e2)).
    virtual void robustify(double e2, Eigen::Vector3d& rho) const = 0;

    double delta() const { return delta_; }
    void setDelta(double delta) { delta_ = delta; }

private:
    double delta_ = 1.0;
};

// Quadratic up to |e| = delta, linear beyond: rho = e2, or 2 delta |e| - delta^2.
class RobustKernelHuber final : public RobustKernel {
public:
    void robustify(double e2, Eigen::Vector3d& rho) const override;
};

} // namespace graph
} // namespace vslam
