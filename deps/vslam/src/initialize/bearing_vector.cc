/*
 * Estimates the relative pose of two views from matched unit bearings and leaves the pose and
 * first points to the base class. initialize fills the shared match state through prepare, runs
 * RANSAC for an essential matrix, refines the winner on its inliers, marks the inliers again under
 * the refined matrix and passes both on to reconstruct_with_E. The refinement works on a rotation
 * and a direction, five parameters in all, and rebuilds the matrix from them. A failed search,
 * decomposition or pose choice makes initialize return false.
 */
#include "initialize/bearing_vector.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>
#include <spdlog/spdlog.h>

#include "data/frame.h"
#include "solve/essential_solver.h"
#include "util/converter.h"
#include "util/small_ldlt.h"

namespace vslam {
namespace initialize {

namespace {

// Sines of the angles between each bearing and the epipolar plane the other one spans
// under E = [t]x R, two per match.
void epipolar_residuals(const Eigen::Matrix3d& rot, const Eigen::Vector3d& trans,
                        const eigen_alloc_vector<Eigen::Vector3d>& bearings_1,
                        const eigen_alloc_vector<Eigen::Vector3d>& bearings_2, Eigen::VectorXd& res) {
    // E * b1 is the normal, in the current frame, of the plane through the baseline and b1; the
    // transpose does the same the other way. The division by the norm below makes the residuals
    // independent of the length of trans.
    const Eigen::Matrix3d E = util::converter::to_skew_symmetric_mat(trans) * rot;
    res.resize(static_cast<Eigen::Index>(2 * bearings_1.size()));
    for (std::size_t i = 0; i < bearings_1.size(); ++i) {
        const Eigen::Vector3d n2 = E * bearings_1[i];
        const Eigen::Vector3d n1 = E.transpose() * bearings_2[i];
        const double d2 = n2.norm(), d1 = n1.norm();
        // A bearing along the direction of travel spans no plane and its normal is zero; it then
        // counts as a perfect fit instead of putting NaN into the cost.
        res(static_cast<Eigen::Index>(2 * i)) = d2 > 0.0 ? bearings_2[i].dot(n2) / d2 : 0.0;
        res(static_cast<Eigen::Index>(2 * i + 1)) = d1 > 0.0 ? bearings_1[i].dot(n1) / d1 : 0.0;
    }
}

// E refined on the inlier bearings: a damped Gauss-Newton over the rotation and the direction
// of travel on the angular epipolar errors, Huber-weighted.
Eigen::Matrix3d refine_essential(const Eigen::Matrix3d& E_21, const eigen_alloc_vector<Eigen::Vector3d>& bearings_1,
                                 const eigen_alloc_vector<Eigen::Vector3d>& bearings_2) {
    eigen_alloc_vector<Eigen::Matrix3d> rots;
    eigen_alloc_vector<Eigen::Vector3d> transes;
    // Five parameters need enough matches to hold them, so with fewer than eight, or without a
    // decomposition, the matrix goes back unchanged.
    if (bearings_1.size() < 8 || !solve::essential_solver::decompose(E_21, rots, transes)) {
        return E_21;
    }
    // Any candidate serves as the start: the decompositions of one E rebuild it up to sign and
    // scale, which leaves the size of each residual alone. Choosing the physical pose is left to
    // find_most_plausible_pose.
    Eigen::Matrix3d rot = rots[0];
    Eigen::Vector3d trans = transes[0];
    if (!(trans.norm() > 0.0) || !rot.allFinite()) {
        return E_21;
    }
    // About a third of a pixel of a 640-column panorama.
    constexpr double huber = 0.003;
    const auto cost_of = [](const Eigen::VectorXd& res) {
        double cost = 0.0;
        for (Eigen::Index i = 0; i < res.size(); ++i) {
            const double a = std::abs(res(i));
            // Quadratic up to the threshold and linear beyond, joined without a jump: a residual
            // of 0.005 costs 2 * 0.003 * 0.005 - 0.003 * 0.003 = 0.000021 instead of 0.000025.
            cost += a <= huber ? a * a : 2.0 * huber * a - huber * huber;
        }
        return cost;
    };
    // Applies a step: d(0..2) is a rotation vector multiplied on the left, d(3) and d(4) move t in
    // its tangent plane. The length of t cannot be observed from bearings, so it gets no parameter
    // and t is normalized again.
    const auto apply = [](const Eigen::Matrix3d& r, const Eigen::Vector3d& t, const Eigen::Matrix<double, 5, 1>& d,
                          Eigen::Matrix3d& r_out, Eigen::Vector3d& t_out) {
        const Eigen::Vector3d w = d.head<3>();
        r_out = (w.norm() > 0.0 ? Eigen::AngleAxisd(w.norm(), w.normalized()).toRotationMatrix()
                                : Eigen::Matrix3d::Identity())
                * r;
        const Eigen::Vector3d u = t.unitOrthogonal();
        const Eigen::Vector3d v = t.cross(u);
        t_out = (t + d(3) * u + d(4) * v).normalized();
    };
    Eigen::VectorXd res;
    epipolar_residuals(rot, trans, bearings_1, bearings_2, res);
    double cost = cost_of(res);
    double lambda = 1e-3;
    constexpr double step = 1e-7;
    for (int iter = 0; iter < 15; ++iter) {
        Eigen::MatrixXd jac(res.size(), 5);
        for (int k = 0; k < 5; ++k) {
            Eigen::Matrix<double, 5, 1> d = Eigen::Matrix<double, 5, 1>::Zero();
            d(k) = step;
            Eigen::Matrix3d r;
            Eigen::Vector3d t;
            apply(rot, trans, d, r, t);
            Eigen::VectorXd moved;
            epipolar_residuals(r, t, bearings_1, bearings_2, moved);
            // Forward differences, one column per parameter, taken around the current pose; res
            // must therefore belong to rot and trans, which is why an accepted step replaces all
            // of them together.
            jac.col(k) = (moved - res) / step;
        }
        Eigen::VectorXd weights(res.size());
        for (Eigen::Index i = 0; i < res.size(); ++i) {
            const double a = std::abs(res(i));
            // Weight matching the Huber cost: a residual of 0.006 counts half.
            weights(i) = a <= huber ? 1.0 : huber / a;
        }
        const Eigen::Matrix<double, 5, 5> h = jac.transpose() * weights.asDiagonal() * jac;
        const Eigen::Matrix<double, 5, 1> g = jac.transpose() * weights.asDiagonal() * res;
        bool improved = false;
        while (lambda < 1e6) {
            Eigen::Matrix<double, 5, 5> damped = h;
            // Scaling the diagonal shortens the step as lambda grows, whatever the units of each
            // parameter.
            damped.diagonal() *= 1.0 + lambda;
            const Eigen::Matrix<double, 5, 1> d = util::small_ldlt_solve<5>(damped, -g);
            if (!d.allFinite()) {
                // An unusable solution leaves improved false, which also ends the outer loop with
                // the last accepted pose.
                break;
            }
            Eigen::Matrix3d r;
            Eigen::Vector3d t;
            apply(rot, trans, d, r, t);
            Eigen::VectorXd moved;
            epipolar_residuals(r, t, bearings_1, bearings_2, moved);
            const double moved_cost = cost_of(moved);
            if (moved_cost < cost) {
                // A lower cost is always accepted, but a relative gain of 1e-12 or less counts as
                // converged and stops the iterations.
                improved = cost - moved_cost > 1e-12 * cost;
                rot = r;
                trans = t;
                res = moved;
                cost = moved_cost;
                lambda = std::max(1e-7, lambda / 10.0);
                break;
            }
            // A rejected step is retried from the same h and g with ten times the damping, until
            // lambda reaches 1e6.
            lambda *= 10.0;
        }
        if (!improved) {
            break;
        }
    }
    return util::converter::to_skew_symmetric_mat(trans) * rot;
}

} // namespace

bearing_vector::bearing_vector(const data::frame& ref_frm, unsigned int num_ransac_iters,
                               unsigned int min_num_triangulated, unsigned int min_num_valid_pts,
                               float parallax_deg_thr, float reproj_err_thr, bool use_fixed_seed)
    : base(ref_frm, num_ransac_iters, min_num_triangulated, min_num_valid_pts, parallax_deg_thr, reproj_err_thr),
      use_fixed_seed_(use_fixed_seed) {
    spdlog::debug("CONSTRUCT: initialize::bearing_vector");
}

bearing_vector::~bearing_vector() {
    spdlog::debug("DESTRUCT: initialize::bearing_vector");
}

bool bearing_vector::initialize(const data::frame& cur_frm, const std::vector<int>& matches_12) {
    prepare(cur_frm, matches_12);
    solve::essential_solver essential(ref_bearings_, cur_bearings_, ref_cur_matches_, use_fixed_seed_);
    // The winning draw is refitted on all its inliers, linearly and then on the angular
    // errors: from a short baseline one draw of eight leaves the rotation and the direction
    // of travel degrees off, and the map built on it stays so for the whole run.
    essential.find_via_ransac(num_ransac_iters_, true);
    if (!essential.solution_found()) {
        return false;
    }
    // The mask runs parallel to ref_cur_matches_, so index k selects the match and its pair
    // selects the two bearings.
    const auto inliers = essential.get_inlier_mask();
    eigen_alloc_vector<Eigen::Vector3d> inlier_1, inlier_2;
    for (std::size_t k = 0; k < ref_cur_matches_.size(); ++k) {
        if (inliers.at(k)) {
            inlier_1.push_back(ref_bearings_.at(ref_cur_matches_[k].first));
            inlier_2.push_back(cur_bearings_.at(ref_cur_matches_[k].second));
        }
    }
    const Eigen::Matrix3d E_21 = refine_essential(essential.get_best_E_21(), inlier_1, inlier_2);
    std::vector<bool> refined_inliers;
    float score = 0.0f;
    // The refined matrix can gain or lose matches against the RANSAC mask, so the points are
    // triangulated from a mask made with the matrix that is decomposed.
    essential.check_inliers(E_21, refined_inliers, score);
    return reconstruct_with_E(E_21, refined_inliers);
}

bool bearing_vector::reconstruct_with_E(const Eigen::Matrix3d& E_ref_to_cur,
                                        const std::vector<bool>& is_inlier_match) {
    eigen_alloc_vector<Eigen::Matrix3d> init_rots;
    eigen_alloc_vector<Eigen::Vector3d> init_transes;
    if (!solve::essential_solver::decompose(E_ref_to_cur, init_rots, init_transes)) {
        return false;
    }
    // Bearings see all around: depth is not tested.
    if (!find_most_plausible_pose(init_rots, init_transes, is_inlier_match, false)) {
        return false;
    }
    spdlog::info("initialization succeeded with E");
    return true;
}

} // namespace initialize
} // namespace vslam
