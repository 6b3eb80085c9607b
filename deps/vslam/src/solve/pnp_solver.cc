/*
 * Recovers a camera pose from bearings matched to world points. find_via_ransac draws four
 * correspondences at a time, gets a pose from compute_pose and keeps the one with the lowest
 * residual among those with enough inliers. compute_pose writes the world points as weighted sums
 * of four control points, finds those control points in the camera frame from a null space, and
 * aligns the two point sets. The order of control-point pairs, null vectors and beta products is
 * shared by several helpers, so a change to one order must be made in all of them.
 */
#include "solve/pnp_solver.h"

#include <cmath>
#include <limits>

#include <Eigen/LU>
#include <Eigen/QR>
#include <spdlog/spdlog.h>

#include "util/dynamic_svd.h"
#include "util/fast_cos.h"
#include "util/random_array.h"

// The one instantiation util/dynamic_svd.h declares.
template class Eigen::JacobiSVD<Eigen::MatrixXd>;

namespace vslam {
namespace solve {

namespace {

// Marks the absence of a pose. compute_pose returns exactly this value when no candidate was
// taken, so callers may compare with ==.
constexpr double no_error = std::numeric_limits<double>::max();
// The pair order fixes the rows of both L_6x10 and rho; equation r is about the same two control
// points in each.
constexpr int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// Row block j of the null-space vector k: column 11 - k of U.
Eigen::Vector3d null_block(const Eigen::MatrixXd& U, int k, int j) {
    // Singular values are sorted in descending order, so column 11 belongs to the smallest. For k
    // = 1 and j = 2 this reads rows 6 to 8 of column 10.
    return U.block<3, 1>(3 * j, 11 - k);
}

// beta0 and beta1 from q0, q1, q2, the first three columns' solution.
void first_two_betas(double q0, double q1, double q2, Eigen::Vector4d& betas) {
    // q0, q1 and q2 stand for beta0^2, beta0*beta1 and beta1^2. For (4, -6, 9) the roots are 2 and
    // 3, and the negative q1 turns beta0 into -2. A q2 whose sign disagrees with q0 has no usable
    // root, so beta1 becomes 0.
    if (q0 < 0) {
        betas(0) = std::sqrt(-q0);
        betas(1) = q2 < 0 ? std::sqrt(-q2) : 0.0;
    }
    else {
        betas(0) = std::sqrt(q0);
        betas(1) = q2 > 0 ? std::sqrt(q2) : 0.0;
    }
    if (q1 < 0) {
        betas(0) = -betas(0);
    }
}

template <int N>
Eigen::Matrix<double, N, 1> solve_columns(const pnp_solver::matrix_6x10& L_6x10, const pnp_solver::vector_6& rho,
                                          const int (&columns)[N]) {
    // Keeps only the chosen beta products as unknowns and solves the six distance equations for
    // them in the least-squares sense, ignoring the other columns.
    Eigen::MatrixXd sub(6, N);
    for (int c = 0; c < N; ++c) {
        sub.col(c) = L_6x10.col(columns[c]);
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(sub, Eigen::ComputeFullU | Eigen::ComputeFullV);
    return svd.solve(rho);
}

} // namespace

pnp_solver::pnp_solver(const eigen_alloc_vector<Eigen::Vector3d>& bearings, const std::vector<cv::KeyPoint>& keypts,
                       const eigen_alloc_vector<Eigen::Vector3d>& world_points, const std::vector<float>& scale_factors,
                       unsigned int min_inliers, bool use_fixed_seed, unsigned int num_gn_iterations)
    : num_correspondences_(static_cast<unsigned int>(bearings.size())), bearings_(bearings),
      world_points_(world_points), min_inliers_(min_inliers), engine_(util::create_random_engine(use_fixed_seed)),
      num_gn_iterations_(num_gn_iterations) {
    spdlog::trace("CONSTRUCT: solve::pnp_solver");
    cos_thresholds_.reserve(num_correspondences_);
    for (unsigned int i = 0; i < num_correspondences_; ++i) {
        // The tolerance grows with the pyramid level: the factor is pi/180, so a level with scale
        // 1.2 allows about 1.2 degrees, or 0.0209 radians. keypts needs an entry for each bearing
        // and scale_factors one for each level used; at() throws otherwise.
        const int level = keypts.at(i).octave;
        if (level < 0) {
            throw std::out_of_range("pnp_solver: negative pyramid level of keypoint " + std::to_string(i));
        }
        const float scale = scale_factors.at(static_cast<std::size_t>(level));
        const auto angle = static_cast<float>(static_cast<double>(scale) * 0.017453292519943295);
        cos_thresholds_.push_back(util::fast_cos(angle));
    }
}

pnp_solver::~pnp_solver() {
    spdlog::trace("DESTRUCT: solve::pnp_solver");
}

void pnp_solver::find_via_ransac(unsigned int max_num_iter, bool recompute) {
    if (num_correspondences_ < 4 || num_correspondences_ < min_inliers_) {
        has_solution_ = false;
        return;
    }
    // Reset before the search, so a run that accepts no pose leaves a full-length mask without
    // inliers.
    inlier_mask_.assign(num_correspondences_, false);
    if (max_num_iter == 0) {
        has_solution_ = false;
        return;
    }
    double best_residual = no_error;
    vector3d_list sample_bearings;
    vector3d_list sample_points;
    std::vector<bool> mask;
    for (unsigned int iter = 0; iter < max_num_iter; ++iter) {
        const auto indices = util::create_random_array<unsigned int>(4, 0u, num_correspondences_ - 1, engine_);
        sample_bearings.clear();
        sample_points.clear();
        for (const auto idx : indices) {
            sample_bearings.push_back(bearings_.at(idx));
            sample_points.push_back(world_points_.at(idx));
        }
        // A sample without a finite candidate has no pose to score: skip it.
        Eigen::Matrix3d rot_cw;
        Eigen::Vector3d trans_cw;
        if (compute_pose(sample_bearings, sample_points, rot_cw, trans_cw, num_gn_iterations_) == no_error) {
            continue;
        }
        double residual = 0.0;
        const unsigned int count = check_inliers(rot_cw, trans_cw, mask, residual);
        // The count must exceed min_inliers_: with a minimum of 10, a pose with 10 inliers is
        // dropped and one with 11 competes. Among those that pass, the residual decides, not the
        // count.
        if (count > min_inliers_ && residual < best_residual) {
            solved_rot_cw_ = rot_cw;
            solved_trans_cw_ = trans_cw;
            inlier_mask_ = mask;
            best_residual = residual;
        }
    }
    has_solution_ = best_residual < no_error;

    if (recompute && has_solution_) {
        sample_bearings.clear();
        sample_points.clear();
        for (unsigned int i = 0; i < num_correspondences_; ++i) {
            if (inlier_mask_[i]) {
                sample_bearings.push_back(bearings_.at(i));
                sample_points.push_back(world_points_.at(i));
            }
        }
        // Refits to all inliers of the winning sample. compute_pose writes its outputs only when
        // it takes a candidate, so otherwise the sample's pose stands. The mask keeps describing
        // the pose that selected these inliers.
        compute_pose(sample_bearings, sample_points, solved_rot_cw_, solved_trans_cw_, num_gn_iterations_);
    }
}

unsigned int pnp_solver::check_inliers(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                       std::vector<bool>& inlier_mask, double& residual) const {
    residual = 0.0;
    inlier_mask.resize(num_correspondences_, false);
    unsigned int count = 0;
    for (unsigned int i = 0; i < num_correspondences_; ++i) {
        const Eigen::Vector3d p = rot_cw * world_points_.at(i) + trans_cw;
        // Cosine of the angle between the bearing and the transformed point. A point at the camera
        // centre gives NaN, which fails the comparison and counts as an outlier.
        const double cos = bearings_.at(i).dot(p) / p.norm();
        if (cos > static_cast<double>(cos_thresholds_[i])) {
            inlier_mask[i] = true;
            residual += 1.0 - cos;
            ++count;
        }
        else {
            inlier_mask[i] = false;
            // An outlier costs what an inlier right at its limit would. With a threshold of
            // 0.9998, a cosine of 0.9999 adds 0.0001 and a cosine of 0.5 adds only 0.0002, so
            // gross mismatches cannot dominate.
            residual += static_cast<double>(1.0f - cos_thresholds_[i]);
        }
    }
    return count;
}

// Returns the mean of 1 - cos over the points for the best of three candidates, or no_error with
// both outputs untouched. Each candidate starts from a different guess of the four betas, is
// refined, and then goes through compute_ccs, compute_pcs and estimate_R_and_t.
double pnp_solver::compute_pose(const eigen_alloc_vector<Eigen::Vector3d>& bearings,
                                const eigen_alloc_vector<Eigen::Vector3d>& world_points, Eigen::Matrix3d& rot_cw,
                                Eigen::Vector3d& trans_cw, unsigned int num_gn_iterations) {
    // Four correspondences at least: fewer leave the control points undetermined.
    if (world_points.size() < 4) {
        return no_error;
    }
    const auto control_points = choose_control_points(world_points);
    const auto alphas = compute_barycentric_coordinates(control_points, world_points);
    const Eigen::MatrixXd M = compute_M(bearings, alphas);
    // The product has the same null space as M but stays 12x12 however many points there are. Four
    // points give M only 8 rows for 12 unknowns, which leaves at least four null vectors and
    // explains the four betas.
    Eigen::Matrix<double, 12, 12> MtM = M.transpose() * M;
    // Coplanar points: the last control point sits on the centroid and no alpha weighs it, so
    // its camera position is free and adds three spurious null vectors that the betas mix in.
    // Tie it to the centroid (c3 - c0 = 0 in the camera frame) to leave the true null space.
    if ((control_points[3] - control_points[0]).norm() <= 1e-6) {
        Eigen::Matrix<double, 3, 12> tie = Eigen::Matrix<double, 3, 12>::Zero();
        tie.block<3, 3>(0, 0) = -Eigen::Matrix3d::Identity();
        tie.block<3, 3>(0, 9) = Eigen::Matrix3d::Identity();
        MtM += tie.transpose() * tie;
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(MtM, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::MatrixXd U = svd.matrixU();
    const matrix_6x10 L_6x10 = compute_L_6x10(U);
    vector_6 rho;
    for (int r = 0; r < 6; ++r) {
        // A rigid motion keeps distances, so these squared world distances must equal those
        // between the control points in the camera frame. That fixes the betas.
        rho(r) = (control_points[pairs[r][0]] - control_points[pairs[r][1]]).squaredNorm();
    }

    double best_error = no_error;
    const bool first_in_front = bearings.at(0)(2) > 0;
    using approximation = Eigen::Vector4d (*)(const matrix_6x10&, const vector_6&);
    for (const approximation find_betas : {find_initial_betas_2, find_initial_betas_3, find_initial_betas_4}) {
        Eigen::Vector4d betas = find_betas(L_6x10, rho);
        // Gauss-Newton on the six distance equations. Zero iterations use the initial guess as it
        // is.
        for (unsigned int iter = 0; iter < num_gn_iterations; ++iter) {
            Eigen::Matrix<double, 10, 1> products;
            // The order must match the columns of L_6x10: 00, 01, 11, 02, 12, 22, 03, 13, 23, 33.
            products << betas(0) * betas(0), betas(0) * betas(1), betas(1) * betas(1), betas(0) * betas(2),
                betas(1) * betas(2), betas(2) * betas(2), betas(0) * betas(3), betas(1) * betas(3),
                betas(2) * betas(3), betas(3) * betas(3);
            const vector_6 b = rho - L_6x10 * products;
            Eigen::Matrix<double, 6, 4> A;
            const auto L = [&L_6x10](int k) { return L_6x10.col(k); };
            // Derivative of L_6x10 * products by each beta. Columns 0, 2, 5 and 9 hold the squares
            // and so carry the factor 2.
            A.col(0) = 2 * L(0) * betas(0) + L(1) * betas(1) + L(3) * betas(2) + L(6) * betas(3);
            A.col(1) = L(1) * betas(0) + 2 * L(2) * betas(1) + L(4) * betas(2) + L(7) * betas(3);
            A.col(2) = L(3) * betas(0) + L(4) * betas(1) + 2 * L(5) * betas(2) + L(8) * betas(3);
            A.col(3) = L(6) * betas(0) + L(7) * betas(1) + L(8) * betas(2) + 2 * L(9) * betas(3);
            // The dynamic-size decomposition: the same arithmetic as the 6x4 one, whose
            // instantiation costs this unit seconds more to compile.
            betas += Eigen::HouseholderQR<Eigen::MatrixXd>(A).solve(b);
        }
        const auto ccs = compute_ccs(betas, U);
        const auto pcs = compute_pcs(alphas, ccs, first_in_front);
        Eigen::Matrix3d rot;
        Eigen::Vector3d trans;
        estimate_R_and_t(world_points, pcs, rot, trans);

        double error = 0.0;
        for (std::size_t i = 0; i < world_points.size(); ++i) {
            const Eigen::Vector3d p = rot * world_points[i] + trans;
            error += 1.0 - bearings.at(i).dot(p) / p.norm();
        }
        error /= static_cast<double>(world_points.size());
        // Strictly lower: a tie keeps the earlier candidate and NaN is never taken.
        if (best_error > error) {
            rot_cw = rot;
            trans_cw = trans;
            best_error = error;
        }
    }
    return best_error;
}

pnp_solver::vector3d_list pnp_solver::choose_control_points(const vector3d_list& world_points) {
    const auto n = world_points.size();
    Eigen::Vector3d c0 = Eigen::Vector3d::Zero();
    for (const auto& w : world_points) {
        c0 += w;
    }
    c0 /= static_cast<double>(n);
    Eigen::MatrixX3d pw0(n, 3);
    for (std::size_t i = 0; i < n; ++i) {
        pw0.row(i) = (world_points[i] - c0).transpose();
    }
    const Eigen::Matrix3d S = pw0.transpose() * pw0;
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(S, Eigen::ComputeFullU | Eigen::ComputeFullV);
    vector3d_list control_points{c0};
    for (int i = 0; i < 3; ++i) {
        // The control points lie along the principal axes at one standard deviation. Points
        // (±2,0,0) and (0,±1,0) give S = diag(8,2,0) and distances 1.414, 0.707 and 0. The
        // flattest axis comes last, which is why compute_pose checks control point 3 for coplanar
        // input.
        control_points.push_back(c0 + std::sqrt(svd.singularValues()(i) / static_cast<double>(n)) * svd.matrixU().col(i));
    }
    return control_points;
}

pnp_solver::vector4d_list pnp_solver::compute_barycentric_coordinates(const vector3d_list& control_points,
                                                                      const vector3d_list& world_points) {
    Eigen::Matrix3d cc;
    for (int i = 0; i < 3; ++i) {
        cc.col(i) = control_points[i + 1] - control_points[0];
    }
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(cc, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Vector3d inv_sigma;
    for (int i = 0; i < 3; ++i) {
        const double sigma = svd.singularValues()(i);
        // A vanishing axis gets weight 0 instead of a division by almost nothing, so coplanar
        // points still have finite coordinates.
        inv_sigma(i) = sigma > 1e-6 ? 1.0 / sigma : 0.0;
    }
    const Eigen::Matrix3d cc_pinv = svd.matrixV() * inv_sigma.asDiagonal() * svd.matrixU().transpose();
    vector4d_list alphas;
    alphas.reserve(world_points.size());
    for (const auto& w : world_points) {
        const Eigen::Vector3d a = cc_pinv * (w - control_points[0]);
        // The four weights add up to 1, so they survive a rigid motion and also hold in the camera
        // frame. The centroid itself gets (1,0,0,0), and with three distinct axes control point 1
        // gets (0,1,0,0).
        alphas.emplace_back(1.0 - a.sum(), a(0), a(1), a(2));
    }
    return alphas;
}

Eigen::MatrixXd pnp_solver::compute_M(const vector3d_list& bearings, const vector4d_list& alphas) {
    const auto n = alphas.size();
    Eigen::MatrixXd M = Eigen::MatrixXd::Zero(2 * n, 12);
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector3d& b = bearings.at(i);
        // Projecting to u and v gives each point two equations, sum a_j (x_j - u z_j) = 0 and the
        // same with y and v. A bearing and its opposite yield the same u and v; compute_pcs
        // settles that sign later.
        const double u = b(0) / b(2);
        const double v = b(1) / b(2);
        for (int j = 0; j < 4; ++j) {
            const double a = alphas[i](j);
            M(2 * i, 3 * j) = a;
            M(2 * i, 3 * j + 2) = -a * u;
            M(2 * i + 1, 3 * j + 1) = a;
            M(2 * i + 1, 3 * j + 2) = -a * v;
        }
    }
    return M;
}

pnp_solver::matrix_6x10 pnp_solver::compute_L_6x10(const Eigen::MatrixXd& U) {
    matrix_6x10 L;
    for (int r = 0; r < 6; ++r) {
        Eigen::Vector3d d[4];
        for (int k = 0; k < 4; ++k) {
            d[k] = null_block(U, k, pairs[r][0]) - null_block(U, k, pairs[r][1]);
        }
        // Row r expands |sum beta_k d_k|^2, where mixed terms occur twice. With d0.d0 = d1.d1 = 1,
        // d0.d1 = 0.5 and betas (2,1,0,0), the row starts 1, 1, 1 and the sum is 4 + 2 + 1 = 7.
        L.row(r) << d[0].dot(d[0]), 2 * d[0].dot(d[1]), d[1].dot(d[1]), 2 * d[0].dot(d[2]), 2 * d[1].dot(d[2]),
            d[2].dot(d[2]), 2 * d[0].dot(d[3]), 2 * d[1].dot(d[3]), 2 * d[2].dot(d[3]), d[3].dot(d[3]);
    }
    return L;
}

Eigen::Vector4d pnp_solver::find_initial_betas_2(const matrix_6x10& L_6x10, const vector_6& rho) {
    // Columns 0 to 2 involve beta0 and beta1 only, so the other two betas are taken as 0.
    const auto q = solve_columns<3>(L_6x10, rho, {0, 1, 2});
    Eigen::Vector4d betas = Eigen::Vector4d::Zero();
    first_two_betas(q(0), q(1), q(2), betas);
    return betas;
}

Eigen::Vector4d pnp_solver::find_initial_betas_3(const matrix_6x10& L_6x10, const vector_6& rho) {
    const auto q = solve_columns<5>(L_6x10, rho, {0, 1, 2, 3, 4});
    Eigen::Vector4d betas = Eigen::Vector4d::Zero();
    first_two_betas(q(0), q(1), q(2), betas);
    // q(3) stands for beta0*beta2. If beta0 is 0 the quotient is not finite, and compute_pose does
    // not take a candidate whose error is NaN.
    betas(2) = q(3) / betas(0);
    return betas;
}

Eigen::Vector4d pnp_solver::find_initial_betas_4(const matrix_6x10& L_6x10, const vector_6& rho) {
    // These columns are the four products that contain beta0, so dividing by beta0 yields the
    // rest. If q(0) is negative the whole vector is negated first: (-4, 2, -6, 8) gives betas 2,
    // -1, 3, -4.
    const auto q = solve_columns<4>(L_6x10, rho, {0, 1, 3, 6});
    Eigen::Vector4d betas;
    if (q(0) < 0) {
        betas(0) = std::sqrt(-q(0));
        for (int k = 1; k < 4; ++k) {
            betas(k) = -q(k) / betas(0);
        }
    }
    else {
        betas(0) = std::sqrt(q(0));
        for (int k = 1; k < 4; ++k) {
            betas(k) = q(k) / betas(0);
        }
    }
    return betas;
}

pnp_solver::vector3d_list pnp_solver::compute_ccs(const Eigen::Vector4d& betas, const Eigen::MatrixXd& U) {
    vector3d_list ccs(4, Eigen::Vector3d::Zero());
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k) {
            // Row block j of the weighted null vectors is control point j in the camera frame.
            ccs[j] += betas(k) * null_block(U, k, j);
        }
    }
    return ccs;
}

pnp_solver::vector3d_list pnp_solver::compute_pcs(const vector4d_list& alphas, const vector3d_list& ccs,
                                                  bool first_bearing_in_front) {
    vector3d_list pcs;
    pcs.reserve(alphas.size());
    for (const auto& a : alphas) {
        pcs.push_back(a(0) * ccs[0] + a(1) * ccs[1] + a(2) * ccs[2] + a(3) * ccs[3]);
    }
    // Null vectors have no preferred sign, so the whole cloud may come out mirrored through the
    // camera centre. The depth of the first point is compared with the first bearing's z, and a
    // mismatch negates all points, which also suits bearings with negative z.
    if (!pcs.empty() && (pcs[0](2) > 0) != first_bearing_in_front) {
        for (auto& p : pcs) {
            p = -p;
        }
    }
    return pcs;
}

void pnp_solver::estimate_R_and_t(const vector3d_list& world_points, const vector3d_list& pcs, Eigen::Matrix3d& rot,
                                  Eigen::Vector3d& trans) {
    const auto n = static_cast<double>(world_points.size());
    Eigen::Vector3d mean_w = Eigen::Vector3d::Zero();
    Eigen::Vector3d mean_c = Eigen::Vector3d::Zero();
    for (std::size_t i = 0; i < world_points.size(); ++i) {
        mean_w += world_points[i];
        mean_c += pcs.at(i);
    }
    mean_w /= n;
    mean_c /= n;
    Eigen::Matrix3d A = Eigen::Matrix3d::Zero();
    for (std::size_t i = 0; i < world_points.size(); ++i) {
        // Correlates the two centred clouds. Removing the means first separates the rotation from
        // the translation.
        A += (pcs[i] - mean_c) * (world_points[i] - mean_w).transpose();
    }
    // The SVD leaves its matrices unset for a matrix that is not finite: no pose then.
    if (!A.allFinite()) {
        // A NaN pose makes the candidate's error NaN in compute_pose, so it cannot win.
        rot.setConstant(std::numeric_limits<double>::quiet_NaN());
        trans.setConstant(std::numeric_limits<double>::quiet_NaN());
        return;
    }
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(A, Eigen::ComputeFullU | Eigen::ComputeFullV);
    rot = svd.matrixU() * svd.matrixV().transpose();
    if (rot.determinant() < 0) {
        // U V^T came out as a reflection. Negating the direction with the smallest singular value
        // gives a proper rotation at the least loss of fit.
        rot = svd.matrixU() * Eigen::Vector3d(1, 1, -1).asDiagonal() * svd.matrixV().transpose();
    }
    // Makes the rotated world centroid land on the camera-frame centroid, so the rotation must be
    // final by now.
    trans = mean_c - rot * mean_w;
}

} // namespace solve
} // namespace vslam
