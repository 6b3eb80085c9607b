/*
 * Records each tracked frame by its pose relative to a reference keyframe, so a frame's pose
 * follows when that keyframe's pose is changed later. Frames are also listed under their reference
 * keyframe, and replacing a keyframe touches just the frames listed there. Both directions of that
 * link must change together.
 */
#include "data/frame_statistics.h"

#include <Eigen/LU>

#include "data/frame.h"
#include "data/keyframe.h"

namespace vslam {
namespace data {

void frame_statistics::update_frame_statistics(const frame& frm, bool is_lost) {
    // A frame without a reference keyframe keeps only its lost flag.
    if (frm.pose_is_valid_ && frm.ref_keyframe_) {
        // Takes keyframe coordinates to frame coordinates; multiplying it on the right by the
        // keyframe's world-to-camera pose gives back the frame's own pose.
        const Eigen::Matrix4d rel_cam_pose_from_ref_keyfrm = frm.get_pose_cw() * frm.ref_keyframe_->get_pose_wc();
        frame_ids_by_ref_keyframe_[frm.ref_keyframe_].push_back(frm.id_);
        ++num_valid_frames_;
        ref_keyframes_[frm.id_] = frm.ref_keyframe_;
        relative_cam_poses_[frm.id_] = rel_cam_pose_from_ref_keyfrm;
        timestamps_[frm.id_] = frm.timestamp_;
    }
    lost_frames_[frm.id_] = is_lost;
}

void frame_statistics::replace_reference_keyframe(const std::shared_ptr<keyframe>& old_keyfrm,
                                                  const std::shared_ptr<keyframe>& new_keyfrm) {
    const auto it = frame_ids_by_ref_keyframe_.find(old_keyfrm);
    if (it == frame_ids_by_ref_keyframe_.end()) {
        return;
    }
    const std::vector<unsigned int> frm_ids = it->second;
    for (const auto frm_id : frm_ids) {
        const Eigen::Matrix4d old_ref_cam_pose_cw = old_keyfrm->get_pose_cw();
        const Eigen::Matrix4d rel_cam_pose = relative_cam_poses_.at(frm_id);
        ref_keyframes_.at(frm_id) = new_keyfrm;
        const Eigen::Matrix4d new_ref_cam_pose_cw = new_keyfrm->get_pose_cw();
        // The old reference pose is multiplied back in and the new one divided out. For pure
        // shifts along one axis, a relative pose of 2, an old keyframe at 5 and a new one at 4
        // give 2 + 5 - 4 = 3, and 3 + 4 is still the frame's 7.
        relative_cam_poses_.at(frm_id) = rel_cam_pose * old_ref_cam_pose_cw * new_ref_cam_pose_cw.inverse();
    }
    auto& new_frm_ids = frame_ids_by_ref_keyframe_[new_keyfrm];
    new_frm_ids.insert(new_frm_ids.end(), frm_ids.begin(), frm_ids.end());
    frame_ids_by_ref_keyframe_.erase(old_keyfrm);
}

unsigned int frame_statistics::get_num_valid_frames() const {
    return num_valid_frames_;
}

std::map<unsigned int, std::shared_ptr<keyframe>> frame_statistics::get_reference_keyframes() const {
    // Copying into an ordered map lists the frames by ascending id.
    return {ref_keyframes_.begin(), ref_keyframes_.end()};
}

frame_statistics::relative_poses_t frame_statistics::get_relative_cam_poses() const {
    return {relative_cam_poses_.begin(), relative_cam_poses_.end()};
}

std::map<unsigned int, double> frame_statistics::get_timestamps() const {
    return {timestamps_.begin(), timestamps_.end()};
}

std::map<unsigned int, bool> frame_statistics::get_lost_frames() const {
    return {lost_frames_.begin(), lost_frames_.end()};
}

void frame_statistics::clear() {
    num_valid_frames_ = 0;
    frame_ids_by_ref_keyframe_.clear();
    ref_keyframes_.clear();
    relative_cam_poses_.clear();
    timestamps_.clear();
    lost_frames_.clear();
}

} // namespace data
} // namespace vslam
