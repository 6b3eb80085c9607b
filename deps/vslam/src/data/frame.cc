#include "data/frame.h"

#include "camera/base.h"
#include "data/bow_vocabulary_util.h"
#include "data/keypoint_grid.h"
#include "data/landmark.h"
#include "feature/orb_params.h"
#include "util/converter.h"

namespace vslam {
namespace data {

std::atomic<unsigned int> frame::next_id_{0};

frame::frame(double timestamp, camera::base* camera, const feature::orb_params* orb_params, frame_observation frm_obs,
             const std::unordered_map<unsigned int, marker2d>& markers_2d)
    : id_(next_id_++), timestamp_(timestamp), camera_(camera), orb_params_(orb_params),
      observation_(std::move(frm_obs)), markers_(markers_2d),
      landmarks_(observation_.num_keypoints_, nullptr) {}

void frame::set_pose_cw(const Eigen::Matrix4d& pose_cw) {
    pose_is_valid_ = true;
    pose_cw_ = pose_cw;
    rot_cw_ = pose_cw_.block<3, 3>(0, 0);
    trans_cw_ = pose_cw_.block<3, 1>(0, 3);
    rot_wc_ = rot_cw_.transpose();
    trans_wc_ = -rot_cw_.transpose() * trans_cw_;
}

void frame::set_pose_cw(const graph::SE3Quat& pose_cw) {
    set_pose_cw(util::converter::to_eigen_mat(pose_cw));
}

Eigen::Matrix4d frame::get_pose_cw() const {
    return pose_cw_;
}

Eigen::Matrix4d frame::get_pose_wc() const {
    Eigen::Matrix4d pose_wc = Eigen::Matrix4d::Identity();
    pose_wc.block<3, 3>(0, 0) = rot_wc_;
    pose_wc.block<3, 1>(0, 3) = trans_wc_;
    return pose_wc;
}

Eigen::Vector3d frame::get_trans_wc() const {
    return trans_wc_;
}

Eigen::Matrix3d frame::get_rot_wc() const {
    return rot_wc_;
}

bool frame::bow_is_available() const {
    return !bow_vector_.empty() && !bow_feature_vector_.empty();
}

void frame::compute_bow(bowvoc::Vocabulary* vocab) {
    bow_vocabulary_util::compute_bow(vocab, observation_.descriptors_, bow_vector_, bow_feature_vector_);
}

bool frame::can_observe(const std::shared_ptr<landmark>& lm, float ray_cos_thr, Eigen::Vector2d& reproj,
                        float& x_right, unsigned int& pred_scale_level) const {
    const Eigen::Vector3d pos_w = lm->get_pos_in_world();
    if (!camera_->reproject_to_image(rot_cw_, trans_cw_, pos_w, reproj, x_right)) {
        return false;
    }
    const Eigen::Vector3d cam_to_lm_vec = pos_w - trans_wc_;
    const double cam_to_lm_dist = cam_to_lm_vec.norm();
    const auto dist = static_cast<float>(cam_to_lm_dist);
    if (dist < 0.7692308f * lm->get_min_valid_distance()) {
        return false;
    }
    if (1.3f * lm->get_max_valid_distance() < dist) {
        return false;
    }
    const double ray_cos = cam_to_lm_vec.dot(lm->get_obs_mean_normal()) / cam_to_lm_dist;
    if (static_cast<double>(ray_cos_thr) > ray_cos) {
        return false;
    }
    pred_scale_level = lm->predict_scale_level(dist, static_cast<float>(orb_params_->num_levels_),
                                               orb_params_->scale_factor_log_);
    return true;
}

bool frame::has_landmark(const std::shared_ptr<landmark>& lm) const {
    return landmark_indices_.count(lm) != 0;
}

void frame::add_landmark(const std::shared_ptr<landmark>& lm, unsigned int idx) {
    landmarks_.at(idx) = lm;
    landmark_indices_[lm] = idx;
}

std::shared_ptr<landmark> frame::get_landmark(unsigned int idx) const {
    return landmarks_.at(idx);
}

void frame::erase_landmark_with_index(unsigned int idx) {
    auto& lm = landmarks_.at(idx);
    if (lm) {
        landmark_indices_.erase(lm);
    }
    lm = nullptr;
}

void frame::erase_landmark(const std::shared_ptr<landmark>& lm) {
    const auto it = landmark_indices_.find(lm);
    if (it == landmark_indices_.end()) {
        return;
    }
    const unsigned int idx = it->second;
    landmark_indices_.erase(it);
    landmarks_.at(idx) = nullptr;
}

std::vector<std::shared_ptr<landmark>> frame::get_landmarks() const {
    return landmarks_;
}

void frame::erase_landmarks() {
    std::fill(landmarks_.begin(), landmarks_.end(), nullptr);
    landmark_indices_.clear();
}

void frame::set_landmarks(const std::vector<std::shared_ptr<landmark>>& landmarks) {
    erase_landmarks();
    for (unsigned int idx = 0; idx < landmarks.size(); ++idx) {
        const auto& lm = landmarks[idx];
        if (!lm) {
            continue;
        }
        landmarks_.at(idx) = lm;
        landmark_indices_[lm] = idx;
    }
}

std::vector<unsigned int> frame::get_keypoints_in_cell(float ref_x, float ref_y, float margin, int min_level,
                                                       int max_level) const {
    return data::get_keypoints_in_cell(camera_, observation_, ref_x, ref_y, margin, min_level, max_level);
}

Eigen::Vector3d frame::triangulate_stereo(unsigned int idx) const {
    return data::triangulate_stereo(camera_, rot_wc_, trans_wc_, observation_, idx);
}

} // namespace data
} // namespace vslam
