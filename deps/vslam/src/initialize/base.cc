/*
 * Chooses among candidate relative poses between a reference and a current frame by triangulating
 * the matches under each one. The constructor binds the reference side, and prepare must then
 * supply the current side and the match list. After that, find_most_plausible_pose runs
 * triangulate once per candidate, compares the support counts, and stores a pose with its points
 * only if one candidate clearly wins. Points are expressed in the reference camera's coordinates,
 * and a candidate pose maps them into the current camera.
 */
#include "initialize/base.h"

#include <algorithm>
#include <cmath>

#include "data/frame.h"

namespace vslam {
namespace initialize {

namespace {
// Cosine of 0.5 degrees: below this parallax a match yields no point.
constexpr float low_parallax_cos = 0.9999619f;

// Whether the reprojection of pos into cam (pose rot, trans) passes the image and error tests.
bool reprojects_near(const camera::base* cam, const Eigen::Matrix3d& rot, const Eigen::Vector3d& trans,
                     const Eigen::Vector3d& pos, const cv::KeyPoint& keypt, float parallax_cos,
                     float sq_reproj_err_thr) {
    Eigen::Vector2d reproj;
    float x_right = 0.0f;
    const bool in_image = cam->reproject_to_image(rot, trans, pos, reproj, x_right);
    // A larger cosine means a smaller angle, so this rejects an out-of-image point only when its
    // parallax is at least about 0.5 degrees. A more distant point goes on to the depth test
    // below.
    if (!in_image && parallax_cos <= low_parallax_cos) {
        return false;
    }
    // A pinhole camera gives no pixel for a point at or behind it: there is nothing to compare.
    if (!in_image && !((rot * pos + trans).z() > 0.0)) {
        return false;
    }
    const double dx = reproj.x() - keypt.pt.x;
    const double dy = reproj.y() - keypt.pt.y;
    // Both sides are in squared pixels: offsets of 3 and 2 give 13, which passes a 4-pixel
    // threshold (16).
    return !(static_cast<float>(dx * dx + dy * dy) > sq_reproj_err_thr);
}
} // namespace

base::base(const data::frame& ref_frm, unsigned int num_ransac_iters, unsigned int min_num_triangulated,
           unsigned int min_num_valid_pts, float parallax_deg_thr, float reproj_err_thr)
    : ref_camera_(ref_frm.camera_), ref_undist_keypts_(ref_frm.observation_.undistorted_keypoints_),
      ref_bearings_(ref_frm.observation_.bearings_), num_ransac_iters_(num_ransac_iters),
      min_num_triangulated_(min_num_triangulated), min_num_valid_pts_(min_num_valid_pts),
      parallax_deg_thr_(parallax_deg_thr), reproj_err_thr_(reproj_err_thr) {}

// The index into matches_12 is the reference keypoint and the value is the current one, negative
// for no match: {5, -1, 2} becomes (0, 5), (2, 2). Inlier flags passed later are indexed by
// position in this compacted list, not by keypoint.
void base::prepare(const data::frame& cur_frm, const std::vector<int>& matches_12) {
    cur_camera_ = cur_frm.camera_;
    cur_undist_keypts_ = cur_frm.observation_.undistorted_keypoints_;
    cur_bearings_ = cur_frm.observation_.bearings_;
    ref_cur_matches_.clear();
    for (std::size_t i = 0; i < matches_12.size(); ++i) {
        if (matches_12[i] >= 0) {
            ref_cur_matches_.emplace_back(static_cast<int>(i), matches_12[i]);
        }
    }
}

bool base::find_most_plausible_pose(const eigen_alloc_vector<Eigen::Matrix3d>& init_rots,
                                    const eigen_alloc_vector<Eigen::Vector3d>& init_transes,
                                    const std::vector<bool>& is_inlier_match, bool depth_is_positive) {
    // Zeroed first, so every failing return leaves a zero rotation and translation rather than an
    // earlier result.
    rot_ref_to_cur_.setZero();
    trans_ref_to_cur_.setZero();
    const std::size_t num = std::min(init_rots.size(), init_transes.size());
    std::vector<unsigned int> nums_valid(num, 0);
    std::vector<unsigned int> nums_triangulated(num, 0);
    std::vector<float> parallax_coses(num, 0.0f);
    std::vector<eigen_alloc_vector<Eigen::Vector3d>> pts(num);
    std::vector<std::vector<bool>> flags(num);
    for (std::size_t k = 0; k < num; ++k) {
        nums_valid[k] = triangulate(init_rots[k], init_transes[k], is_inlier_match, depth_is_positive, pts[k],
                                    flags[k], nums_triangulated[k], parallax_coses[k]);
    }
    // Without candidates, nums_valid[best] below would read from an empty vector.
    if (num == 0) {
        return false;
    }
    const std::size_t best = std::max_element(nums_valid.begin(), nums_valid.end()) - nums_valid.begin();
    const unsigned int max_num_valid = nums_valid[best];
    if (max_num_valid < min_num_valid_pts_) {
        return false;
    }
    // The best candidate counts itself, so more than one means a rival with over 80% of its
    // support, and the choice is ambiguous. With a best of 100, a second candidate at 81 causes
    // rejection.
    const auto num_similar = std::count_if(nums_valid.begin(), nums_valid.end(), [max_num_valid](unsigned int v) {
        return static_cast<double>(v) > 0.8 * static_cast<double>(max_num_valid);
    });
    if (num_similar > 1) {
        return false;
    }
    // A cosine above that of the threshold angle means too little parallax for dependable depth.
    if (parallax_coses[best] > std::cos(static_cast<double>(parallax_deg_thr_) / 180.0 * M_PI)) {
        return false;
    }
    // Checked apart from the valid count, because low-parallax matches are valid but yield no
    // point.
    if (nums_triangulated[best] < min_num_triangulated_) {
        return false;
    }
    rot_ref_to_cur_ = init_rots[best];
    trans_ref_to_cur_ = init_transes[best];
    triangulated_pts_ = pts[best];
    is_triangulated_ = flags[best];
    return true;
}

unsigned int base::triangulate(const Eigen::Matrix3d& rot_ref_to_cur, const Eigen::Vector3d& trans_ref_to_cur,
                               const std::vector<bool>& is_inlier_match, bool depth_is_positive,
                               eigen_alloc_vector<Eigen::Vector3d>& triangulated_pts,
                               std::vector<bool>& is_triangulated, unsigned int& num_triangulated_pts,
                               float& parallax_cos) const {
    const std::size_t num_ref = ref_undist_keypts_.size();
    // Both outputs are indexed by reference keypoint; an entry of triangulated_pts is meaningful
    // only where its flag is true.
    is_triangulated.assign(num_ref, false);
    triangulated_pts.resize(num_ref);
    num_triangulated_pts = 0;
    std::vector<float> parallax_coses;
    unsigned int num_valid = 0;
    const float sq_reproj_err_thr = reproj_err_thr_ * reproj_err_thr_;
    const Eigen::Matrix3d rot_t = rot_ref_to_cur.transpose();
    // Centre of the current camera in reference coordinates, obtained by solving R * c + t = 0.
    const Eigen::Vector3d centre = -rot_t * trans_ref_to_cur;

    for (std::size_t k = 0; k < ref_cur_matches_.size(); ++k) {
        if (!is_inlier_match.at(k)) {
            continue;
        }
        const auto ref_idx = static_cast<unsigned int>(ref_cur_matches_[k].first);
        const auto cur_idx = static_cast<unsigned int>(ref_cur_matches_[k].second);
        const Eigen::Vector3d& b1 = ref_bearings_.at(ref_idx);
        // Rotated into the reference frame so that both rays share one coordinate system.
        const Eigen::Vector3d d2 = rot_t * cur_bearings_.at(cur_idx);

        // Midpoint of the two rays.
        const double a = b1.dot(b1);
        const double b = b1.dot(d2);
        const double e = d2.dot(d2);
        const double f = b1.dot(centre);
        const double g = d2.dot(centre);
        // The closest points are lambda_1 * b1 and centre + lambda_2 * d2. For b1 = (0, 0, 1), d2
        // = (-1, 0, 1) and centre = (1, 0, 0), den is -1, both lambdas are 1 and the midpoint is
        // (0, 0, 1).
        const double den = b * b - a * e;
        const double lambda_1 = (b * g - f * e) / den;
        const double lambda_2 = (a * g - b * f) / den;
        const Eigen::Vector3d pos = (lambda_1 * b1 + centre + lambda_2 * d2) / 2.0;
        // Parallel rays can make den zero, which gives infinite or NaN coordinates.
        if (!pos.allFinite()) {
            continue;
        }

        const Eigen::Vector3d from_cur = pos - centre;
        const float norms = static_cast<float>(from_cur.norm()) * static_cast<float>(pos.norm());
        const float cos_parallax = static_cast<float>(pos.dot(from_cur) / norms);
        // The sign of the depth is tested only at sufficient parallax; for nearly parallel rays
        // small noise can flip it.
        if (depth_is_positive && cos_parallax <= low_parallax_cos) {
            if (pos.z() <= 0.0 || (rot_ref_to_cur * pos + trans_ref_to_cur).z() <= 0.0) {
                continue;
            }
        }
        if (!reprojects_near(ref_camera_, Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), pos,
                             ref_undist_keypts_.at(ref_idx), cos_parallax, sq_reproj_err_thr)) {
            continue;
        }
        if (!reprojects_near(cur_camera_, rot_ref_to_cur, trans_ref_to_cur, pos, cur_undist_keypts_.at(cur_idx),
                             cos_parallax, sq_reproj_err_thr)) {
            continue;
        }
        parallax_coses.push_back(cos_parallax);
        ++num_valid;
        // A low-parallax match still supports the pose, so num_valid can exceed
        // num_triangulated_pts.
        if (cos_parallax <= low_parallax_cos) {
            triangulated_pts.at(ref_idx) = pos;
            is_triangulated.at(ref_idx) = true;
            ++num_triangulated_pts;
        }
    }

    if (num_valid == 0) {
        parallax_cos = 1.0f;
        return 0;
    }
    std::sort(parallax_coses.begin(), parallax_coses.end());
    // Ascending cosines put the widest parallax first. With 200 values this takes the 51st widest,
    // so a few outliers do not decide it; with 30 it takes the last, the narrowest.
    parallax_cos = parallax_coses.at(std::min<std::size_t>(parallax_coses.size() - 1, 50));
    return num_valid;
}

} // namespace initialize
} // namespace vslam
