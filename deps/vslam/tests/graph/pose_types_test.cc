/*
 * Checks the exponential, logarithm, product, inverse and point map of SE3Quat and Sim3 against
 * plain 4 x 4 matrix algebra. tangents() supplies a fixed set of inputs that the first three tests
 * share; generator_exp() gives an independent reference for the exponential, and matrix_of() turns
 * a Sim3 into a matrix that can be compared. The last test covers construction from matrices and
 * quaternions, where the sign and length of the quaternion have to be normalised.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>
#include <unsupported/Eigen/MatrixFunctions>

#include "graph/se3quat.h"
#include "graph/sim3.h"

using namespace vslam::graph;

namespace {

// Tangents of every regime of the maps: tiny and large angles, near a half turn, no scale,
// tiny and large scales.
std::vector<Vector7d, Eigen::aligned_allocator<Vector7d>> tangents() {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Vector7d, Eigen::aligned_allocator<Vector7d>> out;
    // Each angle is paired with each sigma, giving 35 tangents. The angles stay below pi, because
    // past a half turn the logarithm may return the shorter rotation about the opposite axis and
    // the round trip would not give the input back.
    const double angles[] = {0.0, 1e-9, 1e-6, 0.3, 1.5, 3.0, M_PI - 1e-7};
    const double sigmas[] = {0.0, 1e-9, 1e-6, 0.4, -1.2};
    for (const double angle : angles) {
        for (const double sigma : sigmas) {
            Eigen::Vector3d axis(unit(rng), unit(rng), unit(rng));
            axis.normalize();
            Vector7d v;
            // The order is rotation, translation, log scale. The axis has unit length, so the norm
            // of the first three entries is the angle.
            v << angle * axis, 3.0 * unit(rng), 3.0 * unit(rng), 3.0 * unit(rng), sigma;
            out.push_back(v);
        }
    }
    return out;
}

// The matrix exponential of the 4 x 4 generator [[w]x + sigma I, upsilon; 0, 0].
Eigen::Matrix4d generator_exp(const Vector7d& v) {
    Eigen::Matrix4d g = Eigen::Matrix4d::Zero();
    // The diagonal holds sigma and the rest is the cross-product matrix of w, filled row by row.
    g.block<3, 3>(0, 0) << v(6), -v(2), v(1), v(2), v(6), -v(0), -v(1), v(0), v(6);
    g.block<3, 1>(0, 3) = v.segment<3>(3);
    return g.exp();
}

// The scale multiplies the rotation block only; the translation is stored as it is, so the matrix
// maps x to s R x + t.
Eigen::Matrix4d matrix_of(const Sim3& s) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<3, 3>(0, 0) = s.scale() * s.rotation().toRotationMatrix();
    m.block<3, 1>(0, 3) = s.translation();
    return m;
}

} // namespace

TEST(PoseTypes, ExpMatchesTheMatrixExponential) {
    for (const auto& v : tangents()) {
        const Eigen::Matrix4d expected = generator_exp(v);
        EXPECT_TRUE(matrix_of(Sim3::exp(v)).isApprox(expected, 1e-9)) << v.transpose();
        Vector7d rigid = v;
        // With sigma at zero the generator describes a rigid motion, so the same reference serves
        // SE3Quat.
        rigid(6) = 0.0;
        const Vector6d twist = rigid.head<6>();
        EXPECT_TRUE(SE3Quat::exp(twist).to_homogeneous_matrix().isApprox(generator_exp(rigid), 1e-9))
            << v.transpose();
    }
}

TEST(PoseTypes, LogInvertsExp) {
    for (const auto& v : tangents()) {
        const Sim3 s = Sim3::exp(v);
        // The bound grows with the length of the tangent, since rounding does too: a tangent of
        // norm 4 may differ by 5e-6.
        EXPECT_LT((s.log() - v).norm(), 1e-6 * (1.0 + v.norm())) << v.transpose();
        EXPECT_TRUE(matrix_of(Sim3::exp(s.log())).isApprox(matrix_of(s), 1e-9));
        const Vector6d twist = v.head<6>();
        const SE3Quat p = SE3Quat::exp(twist);
        EXPECT_LT((p.log() - twist).norm(), 1e-6 * (1.0 + twist.norm())) << v.transpose();
        EXPECT_TRUE(SE3Quat::exp(p.log()).to_homogeneous_matrix().isApprox(p.to_homogeneous_matrix(), 1e-9));
    }
}

TEST(PoseTypes, ProductsInversesAndMaps) {
    const auto all = tangents();
    const Eigen::Vector3d point(0.7, -2.0, 5.5);
    // Neighbouring tangents are paired, 34 pairs from 35 entries, so most products mix two scales
    // at the same angle.
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        const Sim3 a = Sim3::exp(all[i]);
        const Sim3 b = Sim3::exp(all[i + 1]);
        EXPECT_TRUE(matrix_of(a * a.inverse()).isIdentity(1e-9));
        EXPECT_TRUE(matrix_of(a.inverse() * a).isIdentity(1e-9));
        EXPECT_TRUE(matrix_of(a * b).isApprox(matrix_of(a) * matrix_of(b), 1e-9));
        // The right-hand factor acts on the point first.
        EXPECT_TRUE((a * b).map(point).isApprox(a.map(b.map(point)), 1e-9));
        EXPECT_NEAR((a * b).scale(), a.scale() * b.scale(), 1e-12);

        const SE3Quat p = SE3Quat::exp(all[i].head<6>());
        const SE3Quat q = SE3Quat::exp(all[i + 1].head<6>());
        EXPECT_TRUE((p * p.inverse()).to_homogeneous_matrix().isIdentity(1e-9));
        EXPECT_TRUE((p * q).to_homogeneous_matrix().isApprox(p.to_homogeneous_matrix() * q.to_homogeneous_matrix(),
                                                             1e-9));
        EXPECT_TRUE((p * q).map(point).isApprox(p.map(q.map(point)), 1e-9));
        // Every result keeps a unit quaternion with w >= 0.
        for (const auto& r : {(p * q).rotation(), p.inverse().rotation(), (a * b).rotation(), a.inverse().rotation()}) {
            // q and -q are the same rotation, so fixing the sign of w gives each rotation one
            // representation, except where w is 0.
            EXPECT_GE(r.w(), 0.0);
            EXPECT_NEAR(r.norm(), 1.0, 1e-12);
        }
    }
}

TEST(PoseTypes, ConstructionFromRotationMatrices) {
    // Rotations whose quaternion comes out with w < 0 or near 0 get the sign with w >= 0.
    const Eigen::Matrix3d half_turn = Eigen::AngleAxisd(M_PI, Eigen::Vector3d(0, 0, 1)).toRotationMatrix();
    // Here w is cos((pi - 0.001) / 2), about 0.0005, close to where the sign changes.
    const Eigen::Matrix3d almost = Eigen::AngleAxisd(M_PI - 1e-3, Eigen::Vector3d(1, 1, 0).normalized()).toRotationMatrix();
    // eval() turns the identity expression into a Matrix3d, so all list entries have one type.
    for (const Eigen::Matrix3d& rot : {half_turn, almost, Eigen::Matrix3d::Identity().eval()}) {
        const SE3Quat p(rot, Eigen::Vector3d(1, 2, 3));
        EXPECT_GE(p.rotation().w(), 0.0);
        EXPECT_TRUE(p.rotation().toRotationMatrix().isApprox(rot, 1e-12));
        const Sim3 s(rot, Eigen::Vector3d(1, 2, 3), 0.5);
        EXPECT_GE(s.rotation().w(), 0.0);
    }
    Eigen::Quaterniond negative(-0.5, 0.5, 0.5, 0.5);
    const SE3Quat p(negative, Eigen::Vector3d::Zero());
    // All four components are negated together, from (-0.5, 0.5, 0.5, 0.5) to (0.5, -0.5, -0.5,
    // -0.5), which keeps the rotation.
    EXPECT_DOUBLE_EQ(p.rotation().w(), 0.5);
    EXPECT_DOUBLE_EQ(p.rotation().x(), -0.5);
    const SE3Quat scaled(Eigen::Quaterniond(2, 0, 0, 0), Eigen::Vector3d::Zero());
    // A quaternion of length 2 is brought to unit length.
    EXPECT_DOUBLE_EQ(scaled.rotation().w(), 1.0);
    const Sim3 identity;
    EXPECT_EQ(identity.scale(), 1.0);
    // Zero tolerance demands an exactly zero logarithm for the default Sim3.
    EXPECT_TRUE(identity.log().isZero(0.0));
}
