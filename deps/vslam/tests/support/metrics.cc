/*
 * Scores an estimated trajectory or landmark list against the truth as root-mean-square errors.
 * Entries are paired by index, and lists that are empty or differ in length throw
 * std::invalid_argument. The position scores first fit the estimate to the truth with umeyama,
 * while rotation_error fits a rotation of its own and landmark_error takes the alignment from its
 * caller.
 */
#include "metrics.h"

#include <cmath>
#include <stdexcept>

#include <Eigen/Geometry>
#include <Eigen/SVD>

namespace vslam_test {

// Least-squares fit of target ~ scale * rotation * source + translation, from the SVD of the
// cross-covariance of the centred points.
similarity umeyama(const points_t& source, const points_t& target, bool with_scale) {
    if (source.size() != target.size() || source.empty()) {
        throw std::invalid_argument("umeyama needs the same, non-zero number of points on both sides");
    }
    const double n = static_cast<double>(source.size());
    Eigen::Vector3d mean_s = Eigen::Vector3d::Zero();
    Eigen::Vector3d mean_t = Eigen::Vector3d::Zero();
    for (std::size_t i = 0; i < source.size(); ++i) {
        mean_s += source[i];
        mean_t += target[i];
    }
    mean_s /= n;
    mean_t /= n;
    Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
    double var_s = 0.0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const Eigen::Vector3d ds = source[i] - mean_s;
        // Target times source transposed makes the rotation map source to target; the other order
        // would give its inverse.
        cov += (target[i] - mean_t) * ds.transpose();
        var_s += ds.squaredNorm();
    }
    cov /= n;
    var_s /= n;
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(cov, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
    // Opposite determinants mean that U * V^T is a reflection; flipping the last axis, that of the
    // smallest singular value, gives the best proper rotation.
    if (svd.matrixU().determinant() * svd.matrixV().determinant() < 0) {
        d(2, 2) = -1;
    }
    similarity sim;
    sim.rotation = svd.matrixU() * d * svd.matrixV().transpose();
    // If the target is the source doubled in size, the trace is 2 * var_s and the scale 2. When
    // all source points coincide, the variance is 0 and the scale stays 1.
    sim.scale = with_scale && var_s > 0 ? (svd.singularValues().asDiagonal() * d).trace() / var_s : 1.0;
    // Comes last, as it needs the final scale and rotation to carry one mean onto the other.
    sim.translation = mean_t - sim.scale * sim.rotation * mean_s;
    return sim;
}

namespace {

points_t centres(const trajectory& traj) {
    points_t out;
    for (const auto& f : traj) {
        out.push_back(camera_centre(f.pose_cw));
    }
    return out;
}

void check_sizes(const trajectory& a, const trajectory& b) {
    if (a.size() != b.size() || a.empty()) {
        throw std::invalid_argument("trajectories differ in length or are empty");
    }
}

} // namespace

double absolute_trajectory_error(const trajectory& estimate, const trajectory& truth, bool with_scale) {
    check_sizes(estimate, truth);
    const auto est = centres(estimate);
    const auto gt = centres(truth);
    // Without scale, a wrong size of the estimate stays in the error.
    const auto sim = umeyama(est, gt, with_scale);
    double sum = 0.0;
    for (std::size_t i = 0; i < est.size(); ++i) {
        sum += (sim.apply(est[i]) - gt[i]).squaredNorm();
    }
    return std::sqrt(sum / est.size());
}

double relative_pose_error(const trajectory& estimate, const trajectory& truth, int step) {
    check_sizes(estimate, truth);
    const auto est = centres(estimate);
    const auto gt = centres(truth);
    // Only the scale is used below: motion between two frames doesn't change with the world
    // frame's rotation or origin.
    const auto sim = umeyama(est, gt, true);
    double sum = 0.0;
    int count = 0;
    // Ten frames with step 3 give seven pairs, starting at 0 to 6. If step reaches the length
    // there is no pair and the result is 0.
    for (std::size_t i = 0; i + step < estimate.size(); ++i) {
        // Motion from frame i to i + step in frame i's camera coordinates.
        auto relative = [&](const trajectory& t, double scale) {
            const Eigen::Matrix4d a = t[i].pose_cw;
            const Eigen::Matrix4d b = t[i + step].pose_cw;
            // Maps camera i + step to camera i, so its translation is the later centre seen from
            // frame i.
            const Eigen::Matrix4d rel = a * b.inverse();
            return Eigen::Vector3d(rel.block<3, 1>(0, 3) * scale);
        };
        sum += (relative(estimate, sim.scale) - relative(truth, 1.0)).squaredNorm();
        ++count;
    }
    return count ? std::sqrt(sum / count) : 0.0;
}

double rotation_error(const trajectory& estimate, const trajectory& truth) {
    check_sizes(estimate, truth);
    // Best rotation A with R_truth_wc ~ A * R_est_wc: the mean of the differences, projected onto rotations.
    Eigen::Matrix3d sum = Eigen::Matrix3d::Zero();
    for (std::size_t i = 0; i < estimate.size(); ++i) {
        const Eigen::Matrix3d est_wc = estimate[i].pose_cw.block<3, 3>(0, 0).transpose();
        const Eigen::Matrix3d gt_wc = truth[i].pose_cw.block<3, 3>(0, 0).transpose();
        // Each product equals A when the estimate is exact. The sum needn't be divided by the
        // count, as a positive factor doesn't change U or V.
        sum += gt_wc * est_wc.transpose();
    }
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(sum, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
    if ((svd.matrixU() * svd.matrixV().transpose()).determinant() < 0) {
        d(2, 2) = -1;
    }
    const Eigen::Matrix3d align = svd.matrixU() * d * svd.matrixV().transpose();
    double total = 0.0;
    for (std::size_t i = 0; i < estimate.size(); ++i) {
        const Eigen::Matrix3d est_wc = estimate[i].pose_cw.block<3, 3>(0, 0).transpose();
        const Eigen::Matrix3d gt_wc = truth[i].pose_cw.block<3, 3>(0, 0).transpose();
        // The identity when the aligned estimate matches the truth; the angle left over is in
        // radians.
        const double angle = Eigen::AngleAxisd(gt_wc.transpose() * align * est_wc).angle();
        total += angle * angle;
    }
    return std::sqrt(total / estimate.size());
}

double landmark_error(const points_t& estimate, const points_t& truth, const similarity& alignment) {
    if (estimate.size() != truth.size() || estimate.empty()) {
        throw std::invalid_argument("landmark lists differ in length or are empty");
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < estimate.size(); ++i) {
        // The landmarks aren't fitted again, so an offset from the given alignment counts as
        // error.
        sum += (alignment.apply(estimate[i]) - truth[i]).squaredNorm();
    }
    return std::sqrt(sum / estimate.size());
}

} // namespace vslam_test
