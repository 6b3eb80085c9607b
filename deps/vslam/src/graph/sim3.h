#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace vslam {
namespace graph {

using Vector7d = Eigen::Matrix<double, 7, 1>;

// Similarity transform: a unit quaternion (w >= 0), a translation and a scale; maps p
// to s R p + t.
class Sim3 {
public:
    Sim3();
    Sim3(const Eigen::Matrix3d& rot, const Eigen::Vector3d& trans, double scale);
    Sim3(const Eigen::Quaterniond& rot, const Eigen::Vector3d& trans, double scale);

    const Eigen::Quaterniond& rotation() const { return rotation_; }
    const Eigen::Vector3d& translation() const { return translation_; }
    double scale() const { return scale_; }

    // Rotations multiplied, translation s1 R1 t2 + t1, scales multiplied.
    Sim3 operator*(const Sim3& other) const;
    Sim3 inverse() const;
    Eigen::Vector3d map(const Eigen::Vector3d& point) const;

    // Tangent (omega, upsilon, sigma): scale e^sigma, translation W upsilon.
    static Sim3 exp(const Vector7d& tangent);
    Vector7d log() const;

    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

private:
    Eigen::Quaterniond rotation_;
    Eigen::Vector3d translation_;
    double scale_;
};

} // namespace graph
} // namespace vslam
