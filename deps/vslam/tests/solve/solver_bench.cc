// Each geometric solver beside its OpenCV counterpart on the same correspondences of the
// synthetic room: time per call and rotation error, in one run.
#include <cstdio>
#include <functional>

#include <Eigen/Core>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/eigen.hpp>

#include "solve/essential_solver.h"
#include "solve/fundamental_solver.h"
#include "solve/homography_solver.h"
#include "solve/pnp_solver.h"
#include "bench_timer.h"
#include "two_view_world.h"

using namespace vslam;
using namespace vslam_test;

namespace {

// Keeps the order, because OpenCV pairs the two lists by position while the solvers here take an
// explicit match list. Both see the same pairs only as long as match i joins keypoint i with
// keypoint i.
std::vector<cv::Point2f> points_of(const std::vector<cv::KeyPoint>& keypts) {
    std::vector<cv::Point2f> pts;
    for (const auto& k : keypts) {
        pts.push_back(k.pt);
    }
    return pts;
}

cv::Mat camera_matrix() {
    cv::Mat k;
    cv::eigen2cv(plain_pinhole().camera_matrix_, k);
    return k;
}

// Rotation of an essential matrix, chosen by OpenCV's cheirality test.
double essential_rotation_error(const Eigen::Matrix3d& E, const two_view_set& set) {
    // The matrices of both libraries pass through this same step, so a difference in error comes
    // from the estimate, not from how the pose was picked. No mask is given, so outliers vote in
    // the cheirality test too.
    cv::Mat e;
    cv::eigen2cv(E, e);
    cv::Mat r;
    cv::Mat t;
    cv::recoverPose(e, points_of(set.keypts_1), points_of(set.keypts_2), camera_matrix(), r, t);
    Eigen::Matrix3d rot;
    cv::cv2eigen(r, rot);
    return rotation_error_deg(rot, set.rot_21);
}

// The homography candidate closest to the true rotation.
double homography_rotation_error(const eigen_alloc_vector<Eigen::Matrix3d>& rots, const Eigen::Matrix3d& truth) {
    // No two rotations differ by more than 180 degrees, so an empty candidate list reports the
    // worst error instead of failing. Choosing by the truth measures whether a good candidate
    // exists, not whether it could be picked without knowing the answer.
    double best = 180.0;
    for (const auto& r : rots) {
        best = std::min(best, rotation_error_deg(r, truth));
    }
    return best;
}

void row(const char* what, double ours_ms, double ours_err, double cv_ms, double cv_err) {
    std::printf("%-12s ours %8.3f ms  %7.4f deg   OpenCV %8.3f ms  %7.4f deg\n", what, ours_ms, ours_err, cv_ms,
                cv_err);
}

} // namespace

int main() {
    const auto room = make_room(11);
    const view_pose v1 = view_at(Eigen::Vector3d(-0.3, 0.1, -0.5), 0.05, 0.02);
    const view_pose v2 = view_at(Eigen::Vector3d(0.3, -0.05, -0.2), -0.1, -0.03);
    // Plane -1 draws from the whole room and plane 0 from the front wall alone. The homography
    // needs the planar set, since a single H cannot explain points at general depths.
    const auto general = make_two_views(plain_pinhole(), room, -1, v1, v2, 300, 0.5, 0.3, 5);
    const auto planar = make_two_views(plain_pinhole(), room, 0, v1, v2, 300, 0.5, 0.3, 6);
    const auto p1 = points_of(general.keypts_1);
    const auto p2 = points_of(general.keypts_2);
    std::printf("300 matches, 0.5 px noise, 30 %% outliers, 640 x 480 pinhole; 200 iterations each\n");

    {
        // Declared outside the lambda so that the estimate outlives the timed call. Building the
        // solver inside counts its set-up in the time, and the fixed seed gives each run the same
        // samples.
        Eigen::Matrix3d E;
        const double ours = best_ms([&] {
            solve::essential_solver s(general.bearings_1, general.bearings_2, general.matches, true);
            s.find_via_ransac(200, false);
            E = s.get_best_E_21();
        });
        cv::Mat e;
        const double theirs = best_ms([&] { e = cv::findEssentialMat(p1, p2, camera_matrix(), cv::RANSAC, 0.999, 1.0); });
        Eigen::Matrix3d e_cv;
        // OpenCV can return several 3 x 3 solutions stacked in one matrix; taking the first three
        // rows gives cv2eigen the size it expects.
        cv::cv2eigen(e.rowRange(0, 3), e_cv);
        row("essential", ours, essential_rotation_error(E, general), theirs, essential_rotation_error(e_cv, general));
    }
    {
        Eigen::Matrix3d F;
        const double ours = best_ms([&] {
            solve::fundamental_solver s(general.keypts_1, general.keypts_2, general.matches, 1.0f, true);
            s.find_via_ransac(200, false);
            F = s.get_best_F_21();
        });
        cv::Mat f;
        // 2.45 squared is about 6.0, close to the 5.991 * sigma^2 inlier threshold of the solver
        // above at sigma 1, so both accept matches at about the same pixel distance.
        const double theirs =
            best_ms([&] { f = cv::findFundamentalMat(p1, p2, cv::FM_RANSAC, 2.45, 0.99, 200); });
        Eigen::Matrix3d f_cv;
        cv::cv2eigen(f, f_cv);
        const Eigen::Matrix3d& K = plain_pinhole().camera_matrix_;
        // E = K^T F K turns a fundamental matrix into an essential one, with the same K on both
        // sides because one camera took both views. Both rows can then share the same error
        // measure.
        row("fundamental", ours, essential_rotation_error(K.transpose() * F * K, general), theirs,
            essential_rotation_error(K.transpose() * f_cv * K, general));
    }
    {
        const auto q1 = points_of(planar.keypts_1);
        const auto q2 = points_of(planar.keypts_2);
        Eigen::Matrix3d H;
        const double ours = best_ms([&] {
            solve::homography_solver s(planar.keypts_1, planar.keypts_2, planar.matches, 1.0f, true);
            s.find_via_ransac(200, false);
            H = s.get_best_H_21();
        });
        cv::Mat h;
        const double theirs = best_ms([&] { h = cv::findHomography(q1, q2, cv::RANSAC, 2.45, cv::noArray(), 200); });
        const Eigen::Matrix3d& K = plain_pinhole().camera_matrix_;
        eigen_alloc_vector<Eigen::Matrix3d> rots;
        eigen_alloc_vector<Eigen::Vector3d> transes;
        eigen_alloc_vector<Eigen::Vector3d> normals;
        // Decomposition stays outside both timings, which cover the estimation alone. The two
        // libraries may return different numbers of candidates, and homography_rotation_error
        // takes the best from either list.
        solve::homography_solver::decompose(H, K, K, rots, transes, normals);
        std::vector<cv::Mat> cv_rots;
        std::vector<cv::Mat> cv_transes;
        std::vector<cv::Mat> cv_normals;
        cv::decomposeHomographyMat(h, camera_matrix(), cv_rots, cv_transes, cv_normals);
        eigen_alloc_vector<Eigen::Matrix3d> cv_rots_e;
        for (const auto& r : cv_rots) {
            Eigen::Matrix3d m;
            cv::cv2eigen(r, m);
            cv_rots_e.push_back(m);
        }
        row("homography", ours, homography_rotation_error(rots, planar.rot_21), theirs,
            homography_rotation_error(cv_rots_e, planar.rot_21));
        std::printf("             (front wall only; rotation of the candidate closest to the truth)\n");
    }
    {
        // PnP: the second view's keypoints against the world points, 30 iterations as the
        // relocaliser runs it.
        eigen_alloc_vector<Eigen::Vector3d> bearings;
        eigen_alloc_vector<Eigen::Vector3d> world;
        std::vector<cv::KeyPoint> keypts;
        std::vector<cv::Point3f> object;
        std::vector<cv::Point2f> image;
        // The five lists are filled in one pass so that index i means the same match in each of
        // them. Points, bearings and pixels are all looked up with the second view's keypoint
        // index.
        for (std::size_t i = 0; i < general.matches.size(); ++i) {
            const int k = general.matches[i].second;
            bearings.push_back(general.bearings_2[k]);
            world.push_back(general.points[k]);
            keypts.push_back(general.keypts_2[k]);
            object.emplace_back(general.points[k].x(), general.points[k].y(), general.points[k].z());
            image.push_back(general.keypts_2[k].pt);
        }
        // One factor covers octave 0 alone; the pnp_solver constructor throws std::out_of_range
        // for a keypoint on any other level.
        const std::vector<float> scales = {1.0f};
        Eigen::Matrix3d rot;
        const double ours = best_ms([&] {
            solve::pnp_solver s(bearings, keypts, world, scales, 10, true, 10);
            s.find_via_ransac(30, false);
            rot = s.get_solved_rot_cw();

        });
        cv::Mat rvec;
        cv::Mat tvec;
        const double theirs = best_ms([&] {
            cv::solvePnPRansac(object, image, camera_matrix(), cv::noArray(), rvec, tvec, false, 30, 8.0, 0.99,
                               cv::noArray(), cv::SOLVEPNP_EPNP);
        });
        cv::Mat r;
        // OpenCV returns the rotation as an axis-angle vector, which has to become a matrix before
        // the errors can be compared.
        cv::Rodrigues(rvec, r);
        Eigen::Matrix3d rot_cv;
        cv::cv2eigen(r, rot_cv);
        // The points are in world coordinates, so the truth is the second view's own rot_cw, not
        // the relative rotation used in the rows above.
        row("pnp", ours, rotation_error_deg(rot, v2.rot_cw), theirs, rotation_error_deg(rot_cv, v2.rot_cw));
        // Same seed and iteration count as before, with the final re-estimation switched on, so
        // the gap between the two PnP rows is its cost. It overwrites rot, so the row above must
        // be printed first; the OpenCV figures are reused, not measured again.
        const double refit = best_ms([&] {
            solve::pnp_solver s(bearings, keypts, world, scales, 10, true, 10);
            s.find_via_ransac(30, true);
            rot = s.get_solved_rot_cw();
        });
        row("pnp refit", refit, rotation_error_deg(rot, v2.rot_cw), theirs, rotation_error_deg(rot_cv, v2.rot_cw));
        std::printf("             (OpenCV refines on its inliers; ours with the EPnP re-estimation)\n");
    }
    // The errors are printed but not checked against a limit, so a poor estimate does not change
    // the exit code.
    return 0;
}
