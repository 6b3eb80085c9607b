/*
 * Holds the pose, keypoint data, landmarks and markers of one image, copied from a frame or given
 * as separate values. landmarks_ is indexed by keypoint, with null where a keypoint has no
 * landmark. mtx_pose_ guards the pose and the forms derived from it, mtx_observations_ the
 * landmark and marker links; where both are held, mtx_observations_ is taken first. Objects are
 * built through make_keyframe, which also attaches the graph node that set_to_be_erased relies on.
 */
#include "data/keyframe.h"

#include <algorithm>

#include <Eigen/StdVector>

#include "camera/base.h"
#include "data/bow_vocabulary_util.h"
#include "data/frame.h"
#include "data/graph_node.h"
#include "data/keypoint_grid.h"
#include "data/landmark.h"
#include "data/marker.h"
#include "feature/orb_params.h"
#include "util/converter.h"

namespace vslam {
namespace data {

keyframe::keyframe(make_key, unsigned int id, const frame& frm)
    : id_(id), timestamp_(frm.timestamp_), camera_(frm.camera_), orb_params_(frm.orb_params_),
      observation_(frm.observation_), markers_2d_(frm.markers_), bow_vector_(frm.bow_vector_),
      bow_feature_vector_(frm.bow_feature_vector_), landmarks_(frm.get_landmarks()) {
    set_pose_cw(frm.get_pose_cw());
}

// Starts with one empty landmark slot per keypoint, since add_landmark fills existing slots and
// does not grow the list.
keyframe::keyframe(make_key, unsigned int id, double timestamp, const Eigen::Matrix4d& pose_cw, camera::base* camera,
                   const feature::orb_params* orb_params, const frame_observation& frm_obs,
                   const bowvoc::BoWVector& bow_vec, const bowvoc::BoWFeatVector& bow_feat_vec)
    : id_(id), timestamp_(timestamp), camera_(camera), orb_params_(orb_params), observation_(frm_obs),
      bow_vector_(bow_vec), bow_feature_vector_(bow_feat_vec), landmarks_(frm_obs.num_keypoints_, nullptr) {
    set_pose_cw(pose_cw);
}

keyframe::~keyframe() = default;

std::shared_ptr<keyframe> keyframe::make_keyframe(unsigned int id, const frame& frm) {
    // The aligned allocator meets the alignment that fixed-size Eigen members can require.
    auto keyfrm = std::allocate_shared<keyframe>(Eigen::aligned_allocator<keyframe>(), make_key{}, id, frm);
    // Attached after construction because the node keeps a weak reference to its owner, which
    // needs the shared pointer to exist.
    keyfrm->graph_node_ = std::make_unique<graph_node>(keyfrm);
    return keyfrm;
}

std::shared_ptr<keyframe> keyframe::make_keyframe(unsigned int id, double timestamp, const Eigen::Matrix4d& pose_cw,
                                                  camera::base* camera, const feature::orb_params* orb_params,
                                                  const frame_observation& frm_obs, const bowvoc::BoWVector& bow_vec,
                                                  const bowvoc::BoWFeatVector& bow_feat_vec) {
    auto keyfrm = std::allocate_shared<keyframe>(Eigen::aligned_allocator<keyframe>(), make_key{}, id, timestamp,
                                                 pose_cw, camera, orb_params, frm_obs, bow_vec, bow_feat_vec);
    keyfrm->graph_node_ = std::make_unique<graph_node>(keyfrm);
    return keyfrm;
}

void keyframe::set_pose_cw(const Eigen::Matrix4d& pose_cw) {
    // The inverse of a rigid pose needs no general matrix inversion: the rotation is transposed
    // and the translation becomes -R^T t. With no rotation and t = (1, 2, 3), the camera centre is
    // (-1, -2, -3).
    const Eigen::Matrix3d rot_wc = pose_cw.block<3, 3>(0, 0).transpose();
    const Eigen::Vector3d trans_wc = -rot_wc * pose_cw.block<3, 1>(0, 3);
    std::lock_guard<std::mutex> lock(mtx_pose_);
    // All three forms change under one lock, so a reader never gets a centre or inverse belonging
    // to another pose.
    pose_cw_ = pose_cw;
    trans_wc_ = trans_wc;
    pose_wc_.setIdentity();
    pose_wc_.block<3, 3>(0, 0) = rot_wc;
    pose_wc_.block<3, 1>(0, 3) = trans_wc;
}

void keyframe::set_pose_cw(const graph::SE3Quat& pose_cw) {
    set_pose_cw(util::converter::to_eigen_mat(pose_cw));
}

Eigen::Matrix4d keyframe::get_pose_cw() const {
    std::lock_guard<std::mutex> lock(mtx_pose_);
    return pose_cw_;
}

Eigen::Matrix4d keyframe::get_pose_wc() const {
    std::lock_guard<std::mutex> lock(mtx_pose_);
    return pose_wc_;
}

Eigen::Vector3d keyframe::get_trans_wc() const {
    std::lock_guard<std::mutex> lock(mtx_pose_);
    return trans_wc_;
}

Eigen::Matrix3d keyframe::get_rot_cw() const {
    std::lock_guard<std::mutex> lock(mtx_pose_);
    return pose_cw_.block<3, 3>(0, 0);
}

Eigen::Vector3d keyframe::get_trans_cw() const {
    std::lock_guard<std::mutex> lock(mtx_pose_);
    return pose_cw_.block<3, 1>(0, 3);
}

bool keyframe::bow_is_available() const {
    return !bow_vector_.empty() && !bow_feature_vector_.empty();
}

void keyframe::compute_bow(bowvoc::Vocabulary* vocab) {
    bow_vocabulary_util::compute_bow(vocab, observation_.descriptors_, bow_vector_, bow_feature_vector_);
}

void keyframe::add_landmark(const std::shared_ptr<landmark>& lm, unsigned int idx) {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    // Sets the keyframe's side of the link only; the landmark's observation is not touched. An
    // index beyond the keypoints throws std::out_of_range.
    landmarks_.at(idx) = lm;
}

void keyframe::erase_landmark_with_index(unsigned int idx) {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    landmarks_.at(idx) = nullptr;
}

void keyframe::erase_landmark(const std::shared_ptr<landmark>& lm) {
    // Works only on an object owned by a shared pointer, which make_keyframe provides.
    const auto self = shared_from_this();
    std::lock_guard<std::mutex> lock(mtx_observations_);
    // The slot is found through the landmark's own record, so that record must still be there. A
    // negative index leaves the slots as they are.
    const int idx = lm->get_index_in_keyframe(self);
    if (0 <= idx) {
        landmarks_.at(static_cast<unsigned int>(idx)) = nullptr;
    }
}

void keyframe::update_landmarks() {
    const auto self = shared_from_this();
    std::lock_guard<std::mutex> lock(mtx_observations_);
    for (unsigned int idx = 0; idx < landmarks_.size(); ++idx) {
        const auto& lm = landmarks_[idx];
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        // Adds the observation first, so that the normal, scale and descriptor updates can take it
        // into account. These calls run under mtx_observations_ and must not come back to a method
        // here that locks it.
        lm->add_observation(self, idx);
        lm->update_mean_normal_and_obs_scale_variance();
        lm->compute_descriptor();
    }
}

std::vector<std::shared_ptr<landmark>> keyframe::get_landmarks() const {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    // Returns a copy, null slots included, so positions still match keypoint indices and the
    // caller can iterate without the lock.
    return landmarks_;
}

std::shared_ptr<landmark> keyframe::get_landmark(unsigned int idx) const {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    return landmarks_.at(idx);
}

unsigned int keyframe::get_num_tracked_landmarks(unsigned int min_num_obs_thr) const {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    unsigned int num_tracked = 0;
    for (const auto& lm : landmarks_) {
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        // A minimum of 0 counts every usable landmark without asking for its observations; a
        // minimum of 3 includes landmarks with exactly 3.
        if (min_num_obs_thr == 0 || min_num_obs_thr <= lm->num_observations()) {
            ++num_tracked;
        }
    }
    return num_tracked;
}

std::vector<unsigned int> keyframe::get_keypoints_in_cell(float ref_x, float ref_y, float margin, int min_level,
                                                          int max_level) const {
    return data::get_keypoints_in_cell(camera_, observation_, ref_x, ref_y, margin, min_level, max_level);
}

Eigen::Vector3d keyframe::triangulate_stereo(unsigned int idx) const {
    Eigen::Matrix3d rot_wc;
    Eigen::Vector3d trans_wc;
    {
        // Rotation and centre are read under one lock so that both belong to the same pose.
        std::lock_guard<std::mutex> lock(mtx_pose_);
        rot_wc = pose_wc_.block<3, 3>(0, 0);
        trans_wc = trans_wc_;
    }
    return data::triangulate_stereo(camera_, rot_wc, trans_wc, observation_, idx);
}

float keyframe::compute_median_depth(bool abs) const {
    std::vector<std::shared_ptr<landmark>> landmarks;
    Eigen::Vector3d rot_cw_z_row;
    float trans_cw_z;
    {
        std::lock_guard<std::mutex> lock_obs(mtx_observations_);
        std::lock_guard<std::mutex> lock_pose(mtx_pose_);
        landmarks = landmarks_;
        // The third row of the rotation and the z translation are enough, as only the depth along
        // the optical axis is computed.
        rot_cw_z_row = pose_cw_.block<1, 3>(2, 0).transpose();
        trans_cw_z = static_cast<float>(pose_cw_(2, 3));
    }
    std::vector<float> depths;
    depths.reserve(observation_.num_keypoints_);
    for (const auto& lm : landmarks) {
        if (!lm) {
            continue;
        }
        double depth = rot_cw_z_row.dot(lm->get_pos_in_world()) + trans_cw_z;
        // A point at depth -2, behind the camera, then counts as 2.
        if (abs) {
            depth = std::abs(depth);
        }
        depths.push_back(static_cast<float>(depth));
    }
    std::sort(depths.begin(), depths.end());
    // Takes the lower middle value: index 1 of four depths, index 2 of five. At least one landmark
    // is needed, as at() throws on an empty list.
    return depths.at((depths.size() - 1) / 2);
}

bool keyframe::depth_is_available() const {
    return camera_->setup_type_ != camera::setup_type_t::Monocular;
}

void keyframe::add_marker(const std::shared_ptr<marker>& mkr) {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    // A marker with an id already present replaces the earlier one.
    markers_[mkr->id] = mkr;
}

std::vector<std::shared_ptr<marker>> keyframe::get_markers() const {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    std::vector<std::shared_ptr<marker>> markers;
    markers.reserve(markers_.size());
    for (const auto& id_marker : markers_) {
        markers.push_back(id_marker.second);
    }
    return markers;
}

void keyframe::set_not_to_be_erased() {
    cannot_be_erased_.exchange(true);
}

void keyframe::set_to_be_erased() {
    // Lifts the pin unless a loop edge still needs the keyframe; nothing is erased here.
    if (!graph_node_->has_loop_edge()) {
        cannot_be_erased_.exchange(false);
    }
}

bool keyframe::will_be_erased() const {
    return will_be_erased_;
}

} // namespace data
} // namespace vslam
