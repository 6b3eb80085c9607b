/*
 * Estimates the essential matrix between two views from matched bearings and splits such a matrix
 * into candidate motions. find_via_ransac fits a matrix to each random sample with compute_E_21,
 * scores it over all matches with check_inliers, and can refit to the winner's inliers. The result
 * stays in the members, so callers should ask solution_found before using the matrix or mask. The
 * static functions use no solver state and can be called on their own.
 */
#include "solve/essential_solver.h"

#include <algorithm>

#include <Eigen/SVD>

#include "solve/ransac_frame.h"
#include "util/converter.h"
#include "util/random_array.h"

namespace vslam {
namespace solve {

namespace {

constexpr float cos_threshold = 0.99925208f;
// Equals 1 - cos_threshold, the cost of a bearing exactly at the limit, so an outlier costs no
// less than an inlier.
constexpr float outlier_cost = 0.00074791908f;

} // namespace

essential_solver::essential_solver(const eigen_alloc_vector<Eigen::Vector3d>& bearings_1,
                                   const eigen_alloc_vector<Eigen::Vector3d>& bearings_2,
                                   const std::vector<std::pair<int, int>>& matches_12, bool use_fixed_seed)
    : bearings_1_(bearings_1), bearings_2_(bearings_2), matches_12_(matches_12),
      random_engine_(util::create_random_engine(use_fixed_seed)) {}

void essential_solver::find_via_ransac(unsigned int max_num_iter, bool recompute) {
    const auto num_matches = matches_12_.size();
    if (num_matches < internal::min_set_size) {
        solution_is_valid_ = false;
        return;
    }
    // Both lists are filled in the same order, so entry i of each comes from the same match, as
    // compute_E_21 requires.
    auto gather = [this](const std::vector<unsigned int>& indices, eigen_alloc_vector<Eigen::Vector3d>& set_1,
                         eigen_alloc_vector<Eigen::Vector3d>& set_2) {
        set_1.clear();
        set_2.clear();
        for (const auto idx : indices) {
            const auto& match = matches_12_.at(idx);
            set_1.push_back(bearings_1_.at(match.first));
            set_2.push_back(bearings_2_.at(match.second));
        }
    };
    eigen_alloc_vector<Eigen::Vector3d> min_set_1;
    eigen_alloc_vector<Eigen::Vector3d> min_set_2;
    solution_is_valid_ = internal::run_ransac(
        num_matches, max_num_iter, random_engine_,
        [&](const std::vector<unsigned int>& sample, Eigen::Matrix3d& E_21) {
            gather(sample, min_set_1, min_set_2);
            E_21 = compute_E_21(min_set_1, min_set_2);
            return true;
        },
        [this](const Eigen::Matrix3d& E_21, std::vector<bool>& inliers, float& score) {
            return check_inliers(E_21, inliers, score);
        },
        best_E_21_, best_score_, is_inlier_match_);

    // The refit changes the matrix, so check_inliers runs again to make the stored mask and score
    // describe the refitted matrix rather than the sample's.
    if (recompute && solution_is_valid_) {
        gather(internal::flagged(is_inlier_match_), min_set_1, min_set_2);
        best_E_21_ = compute_E_21(min_set_1, min_set_2);
        check_inliers(best_E_21_, is_inlier_match_, best_score_);
    }
}

// Each row spells out b2^T E b1 = 0 with the entries of E taken row by row. For b1 = (0,0,1) and
// b2 = (1,0,0) the only nonzero coefficient is the third, which belongs to E(0,2).
Eigen::Matrix3d essential_solver::compute_E_21(const eigen_alloc_vector<Eigen::Vector3d>& bearings_1,
                                               const eigen_alloc_vector<Eigen::Vector3d>& bearings_2) {
    const auto n = bearings_1.size();
    Eigen::MatrixXd a(n, 9);
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector3d& b1 = bearings_1[i];
        const Eigen::Vector3d& b2 = bearings_2.at(i);
        a.row(i) << b2(0) * b1(0), b2(0) * b1(1), b2(0) * b1(2), b2(1) * b1(0), b2(1) * b1(1), b2(1) * b1(2),
            b2(2) * b1(0), b2(2) * b1(1), b2(2) * b1(2);
    }
    return internal::rank2_null_matrix(a);
}

unsigned int essential_solver::check_inliers(const Eigen::Matrix3d& E_21, std::vector<bool>& is_inlier_match,
                                             float& score) {
    const auto num_matches = matches_12_.size();
    is_inlier_match.resize(num_matches);
    score = 0.0f;
    unsigned int num_inliers = 0;
    for (std::size_t i = 0; i < num_matches; ++i) {
        const auto& match = matches_12_.at(i);
        const Eigen::Vector3d& b1 = bearings_1_.at(match.first);
        const Eigen::Vector3d& b2 = bearings_2_.at(match.second);
        // E b1 is the normal of the epipolar plane in view 2, and E^T b2 the one in view 1. For a
        // unit bearing, |n x b| / |n| is the cosine of its angle to the plane: 1 degree off gives
        // 0.99985 and passes, 3 degrees gives 0.99863 and fails.
        const Eigen::Vector3d n2 = E_21 * b1;
        const Eigen::Vector3d n1 = E_21.transpose() * b2;
        const auto r2 = static_cast<float>(n2.cross(b2).norm() / n2.norm());
        const auto r1 = static_cast<float>(n1.cross(b1).norm() / n1.norm());
        // Both must pass, so a NaN ratio (a bearing on the epipole) never makes an inlier.
        if (r1 > cos_threshold && r2 > cos_threshold) {
            is_inlier_match[i] = true;
            ++num_inliers;
            // The smaller cosine is the worse of the two views, so that view sets the cost.
            score += 1.0f - std::min(r1, r2);
        }
        else {
            is_inlier_match[i] = false;
            score += outlier_cost;
        }
    }
    return num_inliers;
}

bool essential_solver::decompose(const Eigen::Matrix3d& E_21, eigen_alloc_vector<Eigen::Matrix3d>& init_rots,
                                 eigen_alloc_vector<Eigen::Vector3d>& init_transes) {
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(E_21, Eigen::ComputeFullU | Eigen::ComputeFullV);
    // The last left singular vector spans the null space of E^T, which is the translation
    // direction. Its sign and length cannot be recovered from E.
    Eigen::Vector3d trans = svd.matrixU().col(2);
    if (trans.norm() > 0.0) {
        trans.normalize();
    }
    Eigen::Matrix3d w;
    w << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    Eigen::Matrix3d rot_1 = svd.matrixU() * w * svd.matrixV().transpose();
    // U or V may contain a reflection. Negating a 3x3 matrix flips the sign of its determinant,
    // which turns the product into a proper rotation.
    if (rot_1.determinant() < 0) {
        rot_1 *= -1.0;
    }
    Eigen::Matrix3d rot_2 = svd.matrixU() * w.transpose() * svd.matrixV().transpose();
    if (rot_2.determinant() < 0) {
        rot_2 *= -1.0;
    }
    // Assignment replaces whatever the lists held. Index i of both lists forms one candidate, and
    // picking among the four is left to the caller.
    init_rots = {rot_1, rot_1, rot_2, rot_2};
    init_transes = {trans, -trans, trans, -trans};
    return true;
}

Eigen::Matrix3d essential_solver::create_E_21(const Eigen::Matrix3d& rot_1w, const Eigen::Vector3d& trans_1w,
                                              const Eigen::Matrix3d& rot_2w, const Eigen::Vector3d& trans_2w) {
    // From x1 = R1 X + t1 and x2 = R2 X + t2 follows x2 = R21 x1 + (t2 - R21 t1). With both
    // rotations identity, t1 = (1,0,0) and t2 = (3,0,0), trans_21 is (2,0,0).
    const Eigen::Matrix3d rot_21 = rot_2w * rot_1w.transpose();
    const Eigen::Vector3d trans_21 = trans_2w - rot_21 * trans_1w;
    return util::converter::to_skew_symmetric_mat(trans_21) * rot_21;
}

} // namespace solve
} // namespace vslam
