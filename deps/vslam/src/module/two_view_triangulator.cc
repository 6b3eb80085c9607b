/*
 * Turns one keypoint match between two keyframes into a world point, or rejects it. Both keypoints
 * are read into view_point values, and the angle between their rays is compared with the stereo
 * angles to pick linear triangulation or one keyframe's own stereo depth. The point must then pass
 * the front, reprojection and scale checks for both views. The rays and these checks use the poses
 * copied at construction, so an object should not be kept across a pose update.
 */
#include "module/two_view_triangulator.h"

#include <algorithm>
#include <cmath>

#include <Eigen/SVD>

#include "camera/base.h"
#include "camera/seam.h"
#include "data/keyframe.h"
#include "feature/orb_params.h"
#include "optimize/chi_square.h"

namespace vslam {
namespace module {

namespace {

// The per-keypoint data of one side of a match.
struct view_point {
    cv::KeyPoint keypt;
    // Column in the right image; negative means no stereo measurement, and -1 stands in when the
    // keyframe has no such list.
    float x_right;
    Eigen::Vector3d bearing;
    float depth;
    bool is_stereo() const { return 0.0f <= x_right; }
};

view_point read_view_point(const data::keyframe& keyfrm, unsigned int idx) {
    const auto& obs = keyfrm.observation_;
    view_point v;
    v.keypt = obs.undistorted_keypoints_.at(idx);
    v.x_right = obs.stereo_x_right_.empty() ? -1.0f : obs.stereo_x_right_.at(idx);
    v.bearing = obs.bearings_.at(idx);
    v.depth = obs.depths_.empty() ? -1.0f : obs.depths_.at(idx);
    return v;
}

// Cosine of the angle under which the stereo baseline is seen from the point. A baseline of 0.1 at
// depth 1 gives 2 atan(0.05), about 5.7 degrees, so 0.995. The 2.0 for a monocular point lies
// above every cosine, so it loses each minimum and comparison in triangulate.
double stereo_parallax_cos(const view_point& v, const camera::base* camera) {
    if (!v.is_stereo()) {
        return 2.0;
    }
    return std::cos(2.0 * std::atan2(0.5 * camera->baseline_, static_cast<double>(v.depth)));
}

// Two rows of b x (P X) = 0: those weighted by the bearing's largest component k, b_m P_k - b_k P_m
// for the other two axes m. With k = z these are the usual rows; a ray across the optical axis
// (z near 0, as an equirectangular camera sees to its sides, above and below) takes x or y, whose
// rows do not vanish there.
void add_ray_rows(const Eigen::Vector3d& b, const Eigen::Matrix4d& pose, Eigen::Matrix4d& a, int first_row) {
    // Starts at z and moves only on a strictly larger component, so ties keep the later axis. For
    // b = (0.9, 0.1, 0.4) k becomes 0, and the rows are 0.1 P_0 - 0.9 P_1 and 0.4 P_0 - 0.9 P_2.
    int k = 2;
    for (int c = 1; c >= 0; --c) {
        if (std::abs(b(k)) < std::abs(b(c))) {
            k = c;
        }
    }
    int row = first_row;
    for (int m = 0; m < 3; ++m) {
        if (m != k) {
            a.row(row++) = b(m) * pose.row(k) - b(k) * pose.row(m);
        }
    }
}

Eigen::Vector3d triangulate_linear(const Eigen::Vector3d& b_1, const Eigen::Vector3d& b_2,
                                   const Eigen::Matrix4d& pose_1, const Eigen::Matrix4d& pose_2) {
    // Left uninitialised, as the two calls fill rows 0-1 and 2-3.
    Eigen::Matrix4d a;
    add_ray_rows(b_1, pose_1, a, 0);
    add_ray_rows(b_2, pose_2, a, 2);
    const Eigen::JacobiSVD<Eigen::Matrix4d> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    // Singular values come in decreasing order, so the last column is the least-squares null
    // vector. Its sign and scale are arbitrary; dividing by the fourth component removes both.
    const Eigen::Vector4d v = svd.matrixV().col(3);
    return v.head<3>() / v(3);
}

// Equirectangular cameras see all around, so only other models need the point in front.
bool in_front(const Eigen::Vector3d& pos_w, const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
              const camera::base* camera) {
    if (camera->model_type_ == camera::model_type_t::Equirectangular) {
        return true;
    }
    // Third camera coordinate of the point; zero, on the camera plane, is rejected too.
    return 0.0 < rot_cw.row(2).dot(pos_w) + trans_cw(2);
}

bool reprojects_within_gate(const Eigen::Vector3d& pos_w, const Eigen::Matrix3d& rot_cw,
                            const Eigen::Vector3d& trans_cw, const camera::base* camera,
                            const data::keyframe& keyfrm, const view_point& v) {
    Eigen::Vector2d reproj;
    float x_right = 0.0f;
    camera->reproject_to_image(rot_cw, trans_cw, pos_w, reproj, x_right);
    const float sigma_sq = keyfrm.orb_params_->level_variances_.at(v.keypt.octave);
    const double dx = camera::column_difference(*camera, reproj.x() - v.keypt.pt.x);
    const double dy = reproj.y() - v.keypt.pt.y;
    double sq_error = dx * dx + dy * dy;
    if (v.is_stereo()) {
        // A stereo keypoint adds a third residual, which is why the gate below switches to three
        // degrees of freedom.
        const double dx_right = static_cast<double>(x_right) - static_cast<double>(v.x_right);
        sq_error += dx_right * dx_right;
    }
    return within_reprojection_gate(sq_error, sigma_sq, v.is_stereo());
}

} // namespace

// The variance scales the gate instead of dividing the error: with sigma_sq 1.44 the limit is
// about 8.63 for a monocular keypoint and 11.25 for a stereo one. A NaN error fails the
// comparison.
bool within_reprojection_gate(double sq_error, float sigma_sq, bool is_stereo) {
    const float gate = sigma_sq * (is_stereo ? optimize::chi_sq_3D : optimize::chi_sq_2D);
    return sq_error <= static_cast<double>(gate);
}

// Members are initialised in the order the class declares them, so each rot_cw matrix has to stay
// declared before the transpose built from it. With scale factors of 1.2 ratio_factor_ is 2.4; a
// threshold of 1 degree gives a cosine of about 0.99985.
two_view_triangulator::two_view_triangulator(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                             const std::shared_ptr<data::keyframe>& keyfrm_2,
                                             float rays_parallax_deg_thr)
    : keyfrm_1_(keyfrm_1), keyfrm_2_(keyfrm_2),
      rot_1w_(keyfrm_1->get_rot_cw()), rot_w1_(rot_1w_.transpose()), trans_1w_(keyfrm_1->get_trans_cw()),
      cam_pose_1w_(keyfrm_1->get_pose_cw()), cam_center_1_(keyfrm_1->get_trans_wc()), camera_1_(keyfrm_1->camera_),
      rot_2w_(keyfrm_2->get_rot_cw()), rot_w2_(rot_2w_.transpose()), trans_2w_(keyfrm_2->get_trans_cw()),
      cam_pose_2w_(keyfrm_2->get_pose_cw()), cam_center_2_(keyfrm_2->get_trans_wc()), camera_2_(keyfrm_2->camera_),
      ratio_factor_(2.0f * std::max(keyfrm_2->orb_params_->scale_factor_, keyfrm_1->orb_params_->scale_factor_)),
      cos_rays_parallax_thr_(static_cast<float>(std::cos(rays_parallax_deg_thr * M_PI / 180.0))) {}

bool two_view_triangulator::triangulate(unsigned int idx_1, unsigned int idx_2, Eigen::Vector3d& pos_w) const {
    const view_point v_1 = read_view_point(*keyfrm_1_, idx_1);
    const view_point v_2 = read_view_point(*keyfrm_2_, idx_2);

    const Eigen::Vector3d ray_1 = rot_w1_ * v_1.bearing;
    const Eigen::Vector3d ray_2 = rot_w2_ * v_2.bearing;
    const double cos_rays_parallax = ray_1.dot(ray_2);

    const double cos_stereo_1 = stereo_parallax_cos(v_1, camera_1_);
    const double cos_stereo_2 = stereo_parallax_cos(v_2, camera_2_);
    const double cos_stereo = std::min(cos_stereo_1, cos_stereo_2);
    const bool any_stereo = v_1.is_stereo() || v_2.is_stereo();
    // A smaller cosine is a wider angle. With stereo on either side, the rays must therefore open
    // wider than the best stereo angle to be preferred; otherwise the configured minimum parallax
    // applies.
    const double limit = any_stereo ? cos_stereo : static_cast<double>(cos_rays_parallax_thr_);

    if (0.0 < cos_rays_parallax && cos_rays_parallax < limit) {
        pos_w = triangulate_linear(v_1.bearing, v_2.bearing, cam_pose_1w_, cam_pose_2w_);
    }
    else if (cos_stereo_1 < cos_stereo_2 && v_1.is_stereo()) {
        pos_w = keyfrm_1_->triangulate_stereo(idx_1);
    }
    else if (cos_stereo_2 < cos_stereo_1 && v_2.is_stereo()) {
        pos_w = keyfrm_2_->triangulate_stereo(idx_2);
    }
    else {
        // Two monocular keypoints with too little parallax end here, since both hold 2.0; pos_w is
        // not written.
        return false;
    }

    // Tested before reprojection, because a point behind a perspective camera can still project
    // onto the image.
    if (!in_front(pos_w, rot_1w_, trans_1w_, camera_1_) || !in_front(pos_w, rot_2w_, trans_2w_, camera_2_)) {
        return false;
    }
    if (!reprojects_within_gate(pos_w, rot_1w_, trans_1w_, camera_1_, *keyfrm_1_, v_1)
        || !reprojects_within_gate(pos_w, rot_2w_, trans_2w_, camera_2_, *keyfrm_2_, v_2)) {
        return false;
    }

    const double dist_1 = (pos_w - cam_center_1_).norm();
    const double dist_2 = (pos_w - cam_center_2_).norm();
    // Guards the two divisions that follow.
    if (dist_1 == 0.0 || dist_2 == 0.0) {
        return false;
    }
    const double ratio_dist = dist_2 / dist_1;
    const float ratio_octave = keyfrm_1_->orb_params_->scale_factors_.at(v_1.keypt.octave)
                               / keyfrm_2_->orb_params_->scale_factors_.at(v_2.keypt.octave);
    // A feature looks larger from nearby, so the scale ratio should follow the inverse distance
    // ratio. Distances 2 and 4 with scales 1.44 and 1 give 0.72 and 1.39, both under 2.4; with a
    // second distance of 8 the latter becomes 2.78 and the point is rejected.
    return ratio_octave / ratio_dist < ratio_factor_ && ratio_dist / ratio_octave < ratio_factor_;
}

} // namespace module
} // namespace vslam
