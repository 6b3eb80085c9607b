// The frame-to-frame rotation tracker beside OpenCV's essential-matrix RANSAC on the same
// matches of rendered panoramas, at two sizes: time per frame and rotation error, in one run.
// OpenCV needs pinhole pixels, so it gets the matches within 60 degrees of the optical
// axis, projected by a pinhole of the panorama's angular resolution.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <Eigen/Geometry>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/eigen.hpp>
#include <yaml-cpp/yaml.h>

#include "bench_timer.h"
#include "camera/equirectangular.h"
#include "data/frame.h"
#include "feature/orb_extractor.h"
#include "feature/orb_params.h"
#include "module/f2f_tracker.h"
#include "turning_sequence.h"

using namespace vslam;

namespace {

// Eigen returns an angle from 0 to pi, so the result is never negative and errors in opposite
// directions cannot cancel out.
double angle_deg(const Eigen::Matrix3d& r) {
    return Eigen::AngleAxisd(r).angle() * 180.0 / M_PI;
}

// Reads the matches and re-runs the rotation estimate on them.
class open_tracker : public module::f2f_tracker {
public:
    using f2f_tracker::f2f_tracker;
    const std::vector<std::pair<int, int>>& matches() const { return matches_; }
    const std::vector<int>& matched_indices() const { return matched_indices_; }
    // The estimate alone, from the previous frame's records and the matches of the last run.
    Eigen::Matrix3d estimate_again(const data::frame& prev, data::frame& curr, const std::vector<int>& indices) {
        take_as_previous(prev);
        // The rotation is a member and would carry over from the call before. Resetting it makes
        // each timed repeat start from the same state.
        rot_c_p_ = Eigen::Matrix3d::Identity();
        estimate_rotation(curr, indices);
        return rot_c_p_;
    }
};

struct summary {
    double median = 0.0;
    double worst = 0.0;
    int over_1_deg = 0;
};

// Takes the vector by value because sorting reorders it. The median is the element at size / 2:
// the exact middle for 15 values (index 7), the upper of the two middle ones for an even count.
// Empty input returns zeros, as back() needs at least one element.
summary summarise(std::vector<double> v) {
    summary s;
    if (v.empty()) {
        return s;
    }
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.worst = v.back();
    s.over_1_deg = static_cast<int>(std::count_if(v.begin(), v.end(), [](double e) { return e > 1.0; }));
    return s;
}

// Measures num_frames - 1 pairs of neighbouring frames. num_frames must be at least 2, because the
// means divide by the number of pairs.
void run_size(int cols, int num_frames) {
    const int rows = cols / 2;
    camera::equirectangular cam("eq", camera::color_order_t::Gray, cols, rows, 30);
    const feature::orb_params orb("f2f", 1.2f, 8, 20, 7);
    feature::orb_extractor extractor(&orb, 800);
    // 2 degrees a frame about a tilted axis while walking 1 cm a frame.
    const vslam_test::turning_sequence seq = vslam_test::render_turning(cam, extractor, num_frames, 0.01);
    const auto& poses = seq.poses;
    const auto& observations = seq.observations;

    // A panorama spreads cols pixels over 2 pi radians, so 960 columns give about 152.8 pixels per
    // radian. A pinhole with that focal length has the same resolution at its axis.
    const double focal = cols / (2.0 * M_PI);
    // Moves the 60 degree edge of the view to pixel 0: at 960 columns the centre is 152.8 * 1.732
    // = 264.6.
    const double centre_px = focal * std::tan(60.0 * M_PI / 180.0);
    cv::Mat k = (cv::Mat_<double>(3, 3) << focal, 0, centre_px, 0, focal, centre_px, 0, 0, 1);
    // For a unit bearing z is the cosine of its angle to the optical axis, so z below 0.5 means
    // more than 60 degrees off. The same test keeps the later divisions by z away from zero and
    // negative values.
    const double front = std::cos(60.0 * M_PI / 180.0);

    std::vector<double> f2f_ms;
    std::vector<double> estimate_ms;
    std::vector<double> cv_ms;
    std::vector<double> f2f_err;
    std::vector<double> cv_err;
    double num_keypts = 0.0;
    double num_matches = 0.0;
    double num_front = 0.0;
    for (int i = 1; i < num_frames; ++i) {
        // Previous camera to world, then world to current camera: the same direction as the
        // tracker's rot_c_p.
        const Eigen::Matrix3d truth = poses[i].topLeftCorner<3, 3>() * poses[i - 1].topLeftCorner<3, 3>().transpose();
        data::frame prev(0.0, &cam, &orb, observations[i - 1], {});
        Eigen::Matrix3d rot;
        std::vector<std::pair<int, int>> matches;
        std::vector<int> indices;
        // Whole frame: matching against the previous frame and the rotation estimate.
        f2f_ms.push_back(vslam_test::best_ms(
            [&] {
                // A fresh tracker for each repeat makes the first run take prev as its previous
                // frame. A reused one would match against curr from the repeat before. The time
                // therefore also covers building the tracker and the run on prev.
                open_tracker tracker(YAML::Load("{}"));
                tracker.run(prev, cv::Mat(), {}, true);
                data::frame curr(1.0 / 30, &cam, &orb, observations[i], {});
                tracker.run(curr, cv::Mat(), {}, true);
                rot = tracker.get_rot_c_p();
                matches = tracker.matches();
                indices = tracker.matched_indices();
            },
            5));
        // The product is the identity when both rotations agree, so its angle is the error that is
        // left.
        f2f_err.push_back(angle_deg(rot.transpose() * truth));
        num_keypts += observations[i].num_keypoints_;
        num_matches += static_cast<double>(matches.size());

        // Only the rotation step is timed here, on the indices kept from the last full run. One
        // estimator serves all repeats, since estimate_again sets the previous frame and the
        // rotation anew.
        open_tracker estimator(YAML::Load("{}"));
        estimate_ms.push_back(vslam_test::best_ms(
            [&] {
                data::frame curr(1.0 / 30, &cam, &orb, observations[i], {});
                estimator.estimate_again(prev, curr, indices);
            },
            5));

        std::vector<cv::Point2f> pts_1;
        std::vector<cv::Point2f> pts_2;
        for (const auto& m : matches) {
            const Eigen::Vector3d& b1 = observations[i - 1].bearings_.at(m.first);
            const Eigen::Vector3d& b2 = observations[i].bearings_.at(m.second);
            // Both ends must be inside the cone. Dropping the whole match keeps pts_1 and pts_2
            // the same length, with equal indices belonging together.
            if (b1.z() < front || b2.z() < front) {
                continue;
            }
            pts_1.emplace_back(focal * b1.x() / b1.z() + centre_px, focal * b1.y() / b1.z() + centre_px);
            pts_2.emplace_back(focal * b2.x() / b2.z() + centre_px, focal * b2.y() / b2.z() + centre_px);
        }
        num_front += static_cast<double>(pts_1.size());
        Eigen::Matrix3d cv_rot = Eigen::Matrix3d::Identity();
        cv_ms.push_back(vslam_test::best_ms(
            [&] {
                cv::Mat mask;
                const cv::Mat e = cv::findEssentialMat(pts_1, pts_2, k, cv::RANSAC, 0.999, 1.0, mask);
                cv::Mat r;
                cv::Mat t;
                // The result can be empty, or hold several 3 x 3 solutions stacked in more rows;
                // only a single one is used. If no repeat gives one, cv_rot stays the identity and
                // the error is the full turn between the frames, about 2 degrees, which counts as
                // over 1 degree.
                if (e.rows == 3) {
                    // mask carries the RANSAC inliers into recoverPose, which uses them to choose
                    // among the possible poses. Its rotation maps the first camera to the second,
                    // so it compares directly with truth.
                    cv::recoverPose(e, pts_1, pts_2, k, r, t, mask);
                    cv::cv2eigen(r, cv_rot);
                }
            },
            5));
        cv_err.push_back(angle_deg(cv_rot.transpose() * truth));
    }
    const double n = num_frames - 1;
    const summary f2f_e = summarise(f2f_err);
    const summary cv_e = summarise(cv_err);
    std::printf("%d x %d: %.0f keypoints, %.0f matches, %.0f of them within 60 deg of the axis (mean per frame)\n",
                cols, rows, num_keypts / n, num_matches / n, num_front / n);
    // Each time is a median over frame pairs of the best of 5 repeats, while the errors have one
    // value per pair.
    std::printf("  f2f tracker, whole frame   %8.3f ms (median of %d)   error median %.4f deg, worst %.4f deg, %d over 1 deg\n",
                summarise(f2f_ms).median, num_frames - 1, f2f_e.median, f2f_e.worst, f2f_e.over_1_deg);
    std::printf("  f2f rotation estimate only %8.3f ms\n", summarise(estimate_ms).median);
    std::printf("  OpenCV findEssentialMat    %8.3f ms (with recoverPose)  error median %.4f deg, worst %.4f deg, %d over 1 deg\n",
                summarise(cv_ms).median, cv_e.median, cv_e.worst, cv_e.over_1_deg);
}

} // namespace

int main() {
    // This is fixed text. The RANSAC settings, the 1 cm step and the 5 repeats are set in
    // run_size, so a change there has to be made here as well.
    std::printf("f2f tracker (100 iterations, 0.5 deg) beside cv::findEssentialMat (RANSAC, p 0.999, 1 px) and "
                "cv::recoverPose;\n2 deg and 1 cm a frame through the rendered room, each time the best of 5\n");
    // 16 frames give 15 pairs, an odd number, so each median is a measured value in the exact
    // middle.
    run_size(960, 16);
    run_size(1920, 16);
    return 0;
}
