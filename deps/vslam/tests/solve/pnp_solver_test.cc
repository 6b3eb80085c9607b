/*
 * Checks the EPnP pose computation and the RANSAC solver around it against poses known in advance.
 * World points are drawn from a synthetic room as one fixed camera sees them, or written out by
 * hand, then turned into unit bearings, and the recovered world-to-camera pose is compared with
 * the one that produced them. The closed-form tests use exact bearings, so their tolerances sit
 * near rounding error. The RANSAC tests take bearings from noisy pixels with labelled outliers and
 * judge the inlier mask too. Random draws come from fixed seeds, so a failure repeats from run to
 * run.
 */
#include <limits>

#include <gtest/gtest.h>

#include "solve/pnp_solver.h"
#include "two_view_world.h"

using namespace vslam;
using namespace vslam_test;
using solve::pnp_solver;

namespace {

// Maps world to camera as rot_cw * p + trans_cw. It decides which room points count as visible, so
// changing it changes the point sets behind the seeds below.
const view_pose pnp_view = view_at(Eigen::Vector3d(0.2, -0.1, -0.7), 0.15, -0.05);

// Points of the room seen by the camera, with their exact bearings.
void visible_points(int n, std::uint32_t seed, eigen_alloc_vector<Eigen::Vector3d>& points,
                    eigen_alloc_vector<Eigen::Vector3d>& bearings) {
    // The room is rebuilt from the same seed on each call, so the point sequence depends on the
    // caller's seed alone: the four points of seed 61 are also the first four of its twenty.
    const auto room = make_room(11);
    std::mt19937 rng(seed);
    // Rejection sampling: points that do not project into the image are drawn again. The loop
    // counts what is already in the vector, so both outputs must start empty, and it ends only if
    // the pose sees some of the room.
    while (static_cast<int>(points.size()) < n) {
        const Eigen::Vector3d pw = point_on(room, -1, rng);
        Eigen::Vector2d px;
        float x_right = 0;
        if (plain_pinhole().reproject_to_image(pnp_view.rot_cw, pnp_view.trans_cw, pw, px, x_right)) {
            points.push_back(pw);
            // Computed from the pose rather than the pixel, which keeps the bearing exact. It is
            // pushed together with its point because later code pairs the two lists by index.
            bearings.push_back((pnp_view.rot_cw * pw + pnp_view.trans_cw).normalized());
        }
    }
}

// Scales the translation error: at a mean depth of 4 m, a share of 0.01 allows 4 cm. The list must
// not be empty, or the division gives NaN.
double mean_depth(const eigen_alloc_vector<Eigen::Vector3d>& points) {
    double sum = 0;
    for (const auto& p : points) {
        sum += (pnp_view.rot_cw * p + pnp_view.trans_cw).z();
    }
    return sum / static_cast<double>(points.size());
}

} // namespace

TEST(Epnp, ExactPointsGiveTheTruePose) {
    struct Case {
        const char* what;
        int points;
        unsigned int gn_iterations;
    };
    // Twenty points must reach the same tolerance with no Gauss-Newton step at all, so the last
    // case tests the closed form alone. Four points get ten steps, for the reason the next test
    // shows.
    const Case cases[] = {{"four", 4, 10}, {"twenty", 20, 5}, {"twenty, no refinement", 20, 0}};
    for (const auto& c : cases) {
        eigen_alloc_vector<Eigen::Vector3d> points;
        eigen_alloc_vector<Eigen::Vector3d> bearings;
        visible_points(c.points, 61, points, bearings);
        Eigen::Matrix3d rot;
        Eigen::Vector3d trans;
        // Bearings come first and points second. Both have the same type, so swapping them would
        // still compile.
        const double error = pnp_solver::compute_pose(bearings, points, rot, trans, c.gn_iterations);
        EXPECT_LT(error, 1e-9) << c.what;
        EXPECT_LT(rotation_error_deg(rot, pnp_view.rot_cw), 1e-4) << c.what;
        EXPECT_LT((trans - pnp_view.trans_cw).norm(), 1e-5) << c.what;
    }
}

TEST(Epnp, FourPointsNeedTheRefinement) {
    // Four points leave a four-dimensional null space: the linearised betas alone miss,
    // the Gauss-Newton steps bring them to the exact pose.
    eigen_alloc_vector<Eigen::Vector3d> points;
    eigen_alloc_vector<Eigen::Vector3d> bearings;
    visible_points(4, 61, points, bearings);
    Eigen::Matrix3d rot;
    Eigen::Vector3d trans;
    // The three calls differ only in the number of refinement steps, so any drop in the error
    // comes from those steps.
    const double unrefined = pnp_solver::compute_pose(bearings, points, rot, trans, 0);
    const double one_step = pnp_solver::compute_pose(bearings, points, rot, trans, 1);
    const double refined = pnp_solver::compute_pose(bearings, points, rot, trans, 10);
    // This lower bound checks the test data: if another seed or room let the closed form succeed
    // on its own, the comparisons below would no longer show that refinement matters.
    EXPECT_GT(unrefined, 1e-3);
    EXPECT_LT(one_step, unrefined);
    EXPECT_LT(refined, 1e-9);
}

TEST(Epnp, PlanarPoints) {
    // Points of the plane z = 0 seen from 3 m: the third control point coincides with the
    // centroid and drops out of the barycentric coordinates.
    eigen_alloc_vector<Eigen::Vector3d> points;
    eigen_alloc_vector<Eigen::Vector3d> bearings;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const Eigen::Matrix3d rot = Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 0.2, 0).normalized()).toRotationMatrix();
    const Eigen::Vector3d trans(0.1, -0.2, 3.0);
    // A point lies at most 1.42 from the plane's origin, and a 0.3 rad tilt shifts its depth by at
    // most 1.42 * sin(0.3) = 0.42. With 3.0 added, each depth stays above 2.5, in front of the
    // camera.
    for (int i = 0; i < 8; ++i) {
        points.emplace_back(unit(rng), unit(rng), 0.0);
        bearings.push_back((rot * points.back() + trans).normalized());
    }
    const auto control = pnp_solver::choose_control_points(points);
    EXPECT_LT((control[3] - control[0]).norm(), 1e-12);
    for (const auto& a : pnp_solver::compute_barycentric_coordinates(control, points)) {
        // The weight must be exactly zero, not just small: dividing by the length of a vanished
        // control axis would give huge or NaN weights. The sum of one lets the same weights
        // rebuild a point after a rigid motion of the control points.
        EXPECT_EQ(a(3), 0.0);
        EXPECT_NEAR(a.sum(), 1.0, 1e-12);
    }
    Eigen::Matrix3d rot_cw;
    Eigen::Vector3d trans_cw;
    EXPECT_LT(pnp_solver::compute_pose(bearings, points, rot_cw, trans_cw, 10), 1e-9);
    EXPECT_LT(rotation_error_deg(rot_cw, rot), 1e-4);
    EXPECT_LT((trans_cw - trans).norm(), 1e-5);
}

TEST(Epnp, SignFixReflectionAndTooFewPoints) {
    // The camera-frame points follow the side of the first bearing.
    const pnp_solver::vector4d_list alphas = {Eigen::Vector4d(1, 0, 0, 0), Eigen::Vector4d(0, 1, 0, 0)};
    // Each alpha row has a single one and so picks one control point: the second row gives (1, 0,
    // 3). A null-space solution has no sign of its own, so the flag decides it, and false negates
    // the whole set, not just the first point.
    const pnp_solver::vector3d_list ccs = {Eigen::Vector3d(0, 0, 2), Eigen::Vector3d(1, 0, 3),
                                           Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
    EXPECT_EQ(pnp_solver::compute_pcs(alphas, ccs, true)[1], Eigen::Vector3d(1, 0, 3));
    const auto flipped = pnp_solver::compute_pcs(alphas, ccs, false);
    EXPECT_EQ(flipped[0], Eigen::Vector3d(0, 0, -2));
    EXPECT_EQ(flipped[1], Eigen::Vector3d(-1, 0, -3));

    // A mirrored point set gives the nearest rotation, not a reflection.
    const pnp_solver::vector3d_list world = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    pnp_solver::vector3d_list mirrored;
    // Negating z is a reflection with determinant -1, so no rotation maps the world points onto
    // these exactly. A plain SVD fit could return that reflection.
    for (const auto& w : world) {
        mirrored.emplace_back(w.x(), w.y(), -w.z());
    }
    Eigen::Matrix3d rot;
    Eigen::Vector3d trans;
    pnp_solver::estimate_R_and_t(world, mirrored, rot, trans);
    EXPECT_NEAR(rot.determinant(), 1.0, 1e-12);
    // Equality with the inverse transpose means the matrix is orthogonal; together with
    // determinant +1 that makes it a proper rotation.
    EXPECT_TRUE(rot.isApprox(rot.transpose().inverse(), 1e-12));

    // Fewer than four correspondences, or none: no pose is written.
    eigen_alloc_vector<Eigen::Vector3d> points;
    eigen_alloc_vector<Eigen::Vector3d> bearings;
    visible_points(3, 62, points, bearings);
    // A constant 7 is no rotation, so a write to the outputs would show up in the comparisons
    // below.
    const Eigen::Matrix3d untouched = Eigen::Matrix3d::Constant(7);
    for (int n : {3, 0}) {
        Eigen::Matrix3d rot_cw = untouched;
        Eigen::Vector3d trans_cw = Eigen::Vector3d::Constant(7);
        const eigen_alloc_vector<Eigen::Vector3d> p(points.begin(), points.begin() + n);
        const eigen_alloc_vector<Eigen::Vector3d> b(bearings.begin(), bearings.begin() + n);
        // The largest double loses every "smaller error" comparison, so a caller that keeps the
        // best pose will not pick this result.
        EXPECT_EQ(pnp_solver::compute_pose(b, p, rot_cw, trans_cw, 5), std::numeric_limits<double>::max());
        EXPECT_EQ(rot_cw, untouched);
        EXPECT_EQ(trans_cw, Eigen::Vector3d::Constant(7));
    }
}

namespace {

// The first four vectors run in parallel, one entry per match. scale_factors is indexed by
// keypoint octave instead, and its four powers of 1.2 cover octaves 0 to 3.
struct pnp_world {
    eigen_alloc_vector<Eigen::Vector3d> points;
    eigen_alloc_vector<Eigen::Vector3d> bearings;
    std::vector<cv::KeyPoint> keypts;
    std::vector<bool> is_outlier;
    std::vector<float> scale_factors = {1.0f, 1.2f, 1.44f, 1.728f};
};

// n matches with 0.5 px noise on the image, keypoints over four pyramid levels, and a share
// of outliers whose bearing points somewhere else.
pnp_world make_matches(int n, double outlier_share, std::uint32_t seed) {
    pnp_world w;
    visible_points(n, seed, w.points, w.bearings);
    // A generator with another seed keeps the noise from replaying the numbers that placed the
    // points.
    std::mt19937 rng(seed + 1);
    std::normal_distribution<double> noise(0.0, 0.5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < n; ++i) {
        const int level = i % 4;
        // unit is uniform on [-1, 1), so it falls below 2s - 1 with probability s. A share of 0.4
        // gives the limit -0.2, and 0.8 / 2 = 0.4; a share of 0 gives -1, which no draw goes
        // below.
        const bool outlier = unit(rng) < 2.0 * outlier_share - 1.0;
        Eigen::Vector2d px;
        float x_right = 0;
        // The result can be ignored because visible_points kept only points that project with this
        // same pose.
        plain_pinhole().reproject_to_image(pnp_view.rot_cw, pnp_view.trans_cw, w.points[i], px, x_right);
        cv::Point2f pt(static_cast<float>(px.x() + noise(rng)), static_cast<float>(px.y() + noise(rng)));
        if (outlier) {
            // The pixel falls in x 20 to 620 and y 20 to 460. It may land near the true one by
            // chance, so the flag records how the match was made, not how far off it is.
            pt = cv::Point2f(static_cast<float>(320 + 300 * unit(rng)), static_cast<float>(240 + 220 * unit(rng)));
        }
        cv::KeyPoint k(pt, 1.0f);
        k.octave = level;
        w.keypts.push_back(k);
        // Replaces the exact bearing with that of the noisy or random pixel, so bearing and
        // keypoint agree.
        w.bearings[i] = plain_pinhole().convert_point_to_bearing(pt);
        w.is_outlier.push_back(outlier);
    }
    return w;
}

} // namespace

TEST(PnpRansac, FindsThePoseAmongOutliers) {
    const auto w = make_matches(100, 0.4, 71);
    pnp_solver solver(w.bearings, w.keypts, w.points, w.scale_factors, 10, true, 10);
    solver.find_via_ransac(100, true);
    // Stops the test here on failure, since the pose and mask read below mean nothing without a
    // solution.
    ASSERT_TRUE(solver.solution_found());
    const double rot_err = rotation_error_deg(solver.get_solved_rot_cw(), pnp_view.rot_cw);
    const double trans_err = (solver.get_solved_trans_cw() - pnp_view.trans_cw).norm() / mean_depth(w.points);
    EXPECT_LT(rot_err, 0.1);
    EXPECT_LT(trans_err, 0.01);
    RecordProperty("rotation_error_deg", std::to_string(rot_err));
    RecordProperty("translation_error_share", std::to_string(trans_err));
    const auto quality = inlier_quality(solver.get_inlier_mask(), w.is_outlier);
    EXPECT_GE(quality.precision, 0.95);
    EXPECT_GE(quality.recall, 0.95);

    // A fixed seed repeats the samples and the answer.
    pnp_solver again(w.bearings, w.keypts, w.points, w.scale_factors, 10, true, 10);
    again.find_via_ransac(100, true);
    // Exact equality is intended: with the same samples in the same order, the arithmetic repeats
    // bit for bit.
    EXPECT_EQ(again.get_solved_rot_cw(), solver.get_solved_rot_cw());
    EXPECT_EQ(again.get_inlier_mask(), solver.get_inlier_mask());
}

TEST(PnpRansac, TooFewMatchesAndNoIterations) {
    const auto w = make_matches(12, 0.0, 72);
    struct Case {
        const char* what;
        int matches;
        unsigned int min_inliers;
        unsigned int iterations;
        // Tells two kinds of failure apart: the mask stays empty when there are fewer than four
        // matches or fewer than min_inliers, and holds one false flag per match when the counts
        // are accepted but no pose is found.
        std::size_t mask_size;
    };
    // min_inliers is 0 in the first case, so the refusal of three matches must come from the
    // solver's own minimum of four.
    const Case cases[] = {
        {"three matches", 3, 0, 30, 0},
        {"min_inliers above the count", 12, 13, 30, 0},
        {"four matches need more than four inliers", 4, 4, 30, 4},
        {"no iterations", 12, 5, 0, 12},
    };
    for (const auto& c : cases) {
        const eigen_alloc_vector<Eigen::Vector3d> b(w.bearings.begin(), w.bearings.begin() + c.matches);
        const eigen_alloc_vector<Eigen::Vector3d> p(w.points.begin(), w.points.begin() + c.matches);
        const std::vector<cv::KeyPoint> k(w.keypts.begin(), w.keypts.begin() + c.matches);
        pnp_solver solver(b, k, p, w.scale_factors, c.min_inliers, true, 5);
        solver.find_via_ransac(c.iterations, false);
        EXPECT_FALSE(solver.solution_found()) << c.what;
        EXPECT_EQ(solver.get_inlier_mask().size(), c.mask_size) << c.what;
        for (const bool flag : solver.get_inlier_mask()) {
            EXPECT_FALSE(flag) << c.what;
        }
    }
    // A keypoint level without a scale factor is refused.
    auto bad = w.keypts;
    // Four scale factors cover octaves 0 to 3, so 4 is the first one past the end and -1 lies
    // below the start. The constructor itself must throw, before any RANSAC run.
    bad[2].octave = 4;
    EXPECT_THROW(pnp_solver(w.bearings, bad, w.points, w.scale_factors), std::out_of_range);
    bad[2].octave = -1;
    EXPECT_THROW(pnp_solver(w.bearings, bad, w.points, w.scale_factors), std::out_of_range);
}

TEST(PnpRansac, ThresholdsFollowThePyramidLevel) {
    // One point 2.5 degrees off its bearing: an outlier at scale 1 (about 2.22 degrees) and
    // an inlier at scale 2 (about 2.81 degrees).
    const eigen_alloc_vector<Eigen::Vector3d> points = {Eigen::Vector3d(0, 0, 4)};
    const double off = 2.5 * M_PI / 180.0;
    const eigen_alloc_vector<Eigen::Vector3d> bearings = {Eigen::Vector3d(std::sin(off), 0, std::cos(off))};
    // A default keypoint has octave 0, which selects the single scale factor passed below.
    std::vector<cv::KeyPoint> keypts(1);
    for (const auto& [scale, inlier] : {std::pair<float, bool>{1.0f, false}, {2.0f, true}}) {
        pnp_solver solver(bearings, keypts, points, {scale});
        std::vector<bool> mask;
        double residual = -1;
        // Under the identity pose the point's direction is (0, 0, 1), so its dot product with the
        // bearing is cos(2.5 deg). The pose is handed in, which is why one match is enough here.
        EXPECT_EQ(solver.check_inliers(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), mask, residual),
                  inlier ? 1u : 0u);
        ASSERT_EQ(mask.size(), 1u);
        EXPECT_EQ(mask[0], inlier);
        // An inlier adds its own cost, 1 - cos(2.5 deg) = 0.00095, and an outlier adds the
        // threshold, about 0.00075 at scale 1. The subtraction is done in float because rounding
        // the constant to float can move it by up to 3e-8, more than the 1e-9 tolerance.
        const double expected = inlier ? 1.0 - std::cos(off) : static_cast<double>(1.0f - 0.99925208f);
        EXPECT_NEAR(residual, expected, 1e-9) << scale;
    }
}

TEST(Epnp, SquareMarkerPoses) {
    // The four corners of a 0.2 m square marker at 1 m, centred on and off the optical axis and
    // tilted; the last case lifts one corner out of the marker plane.
    struct Case {
        const char* what;
        Eigen::Vector3d centre;
        double tilt_rad;
        Eigen::Vector3d tilt_axis;
        double lift;
    };
    // All but the last case combine two special conditions, coplanar points and the minimum count
    // of four. The marker's origin is its centre, so centre is also the expected translation.
    const Case cases[] = {
        {"on the axis", {0, 0, 1}, 0, {0, 1, 0}, 0},
        {"0.1 off the axis", {0.1, 0, 1}, 0, {0, 1, 0}, 0},
        {"0.25 off the axis", {0.25, 0, 1}, 0, {0, 1, 0}, 0},
        {"0.4 off the axis", {0.4, 0, 1}, 0, {0, 1, 0}, 0},
        {"0.25 off, up and down", {-0.25, 0.2, 1}, 0, {0, 1, 0}, 0},
        {"0.25 off, tilted", {0.25, -0.1, 1}, 0.4, {1, 1, 0}, 0},
        {"0.4 off, tilted about the view axis", {0.4, 0.1, 1.2}, 0.6, {0.2, -0.3, 1}, 0},
        {"0.25 off, one corner lifted", {0.25, 0, 1}, 0.3, {0, 1, 0}, 0.05},
    };
    for (const auto& c : cases) {
        // Several axes in the table are not unit vectors, and AngleAxisd needs one to yield a
        // rotation.
        const Eigen::Matrix3d rot = Eigen::AngleAxisd(c.tilt_rad, c.tilt_axis.normalized()).toRotationMatrix();
        const eigen_alloc_vector<Eigen::Vector3d> corners = {
            {-0.1, -0.1, 0}, {0.1, -0.1, 0}, {0.1, 0.1, c.lift}, {-0.1, 0.1, 0}};
        eigen_alloc_vector<Eigen::Vector3d> bearings;
        for (const auto& p : corners) {
            bearings.push_back((rot * p + c.centre).normalized());
        }
        Eigen::Matrix3d rot_cw;
        Eigen::Vector3d trans_cw;
        const double error = pnp_solver::compute_pose(bearings, corners, rot_cw, trans_cw, 10);
        EXPECT_LT(error, 1e-9) << c.what;
        EXPECT_LT(rotation_error_deg(rot_cw, rot), 1e-3) << c.what;
        EXPECT_LT((trans_cw - c.centre).norm(), 1e-5) << c.what << ": t = " << trans_cw.transpose();
    }
}

// Camera points that are not all finite give no pose: the rotation and translation are not a
// number, so compute_pose never takes such a candidate, whatever the SVD left in its matrices.
TEST(Epnp, NonFiniteCameraPointsGiveNoPose) {
    const pnp_solver::vector3d_list world{{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // These are the world points shifted by (0.1, 0.2, 3.0), a valid pose with identity
        // rotation until one coordinate is spoiled.
        pnp_solver::vector3d_list pcs{{0.1, 0.2, 3.0}, {1.1, 0.2, 3.0}, {0.1, 1.2, 3.0}, {0.1, 0.2, 4.0}};
        pcs[2].y() = bad;
        // Finite starting values prove that the NaNs checked below were written by the call.
        Eigen::Matrix3d rot = Eigen::Matrix3d::Identity();
        Eigen::Vector3d trans = Eigen::Vector3d::Zero();
        pnp_solver::estimate_R_and_t(world, pcs, rot, trans);
        // One bad y value must spoil every entry, including those tied to the finite x and z
        // coordinates, so no half-valid pose can get out.
        EXPECT_TRUE(rot.array().isNaN().all()) << rot;
        EXPECT_TRUE(trans.array().isNaN().all()) << trans.transpose();
    }
}
