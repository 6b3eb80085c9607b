/*
 * Projects landmarks, or takes positions already projected by the caller, collects the keypoints
 * within a radius scaled by pyramid level, and accepts the nearest descriptor if its distance is
 * within a threshold. The one-way searches write each match into the frame or a slot vector at
 * once and consult those slots for the next landmark, so an earlier match can block a keypoint.
 * The mutual search instead runs two independent passes and keeps the pairs that choose each
 * other. Level ranges and the test for an occupied keypoint differ between the searches.
 */
#include "match/projection.h"

#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "camera/base.h"
#include "data/frame.h"
#include "data/keyframe.h"
#include "data/keypoint_grid.h"
#include "data/landmark.h"
#include "feature/orb_params.h"
#include "match/landmark_projection.h"

namespace vslam {
namespace match {

namespace {

// Whether a keypoint with a stereo measurement lies farther than radius from the projected right x.
bool off_right_image(const data::frame_observation& obs, unsigned int idx, float lm_x_right, float radius) {
    // An empty vector means that there are no right-image measurements at all, so nothing can be
    // rejected.
    if (obs.stereo_x_right_.empty()) {
        return false;
    }
    const float keypt_x_right = obs.stereo_x_right_.at(idx);
    // A value that is not positive lets the keypoint through, so it can still be matched on its
    // left-image position alone.
    return 0 < keypt_x_right && radius < std::abs(lm_x_right - keypt_x_right);
}

// Nearest descriptor (strict) among the candidates of level p - 1 or p whose slot is empty.
best_and_second nearest_on_levels(const cv::Mat& lm_desc, const std::vector<unsigned int>& indices,
                                  const data::frame_observation& obs,
                                  const std::vector<std::shared_ptr<data::landmark>>& slots, int pred_scale_level) {
    // The slot vector needs an entry for each candidate index, because at() throws beyond its end.
    // The lambda returns true for keypoints to leave out.
    return nearest_candidate(lm_desc.ptr<std::uint8_t>(), indices, obs.descriptors_, [&](unsigned int idx) {
        const int octave = obs.undistorted_keypoints_.at(idx).octave;
        return slots.at(idx) || octave < pred_scale_level - 1 || pred_scale_level < octave;
    });
}

// Best keyframe-2 keypoint (index in `to`) for every landmark of `from` that is not flagged,
// projected with the camera-from-world rotation and translation of `to`'s scaled frame.
std::vector<int> project_keyframe_landmarks(const std::vector<std::shared_ptr<data::landmark>>& lms_from,
                                            const std::vector<bool>& is_already_matched,
                                            const Eigen::Matrix3d& rot_from_w, const Eigen::Vector3d& trans_from_w,
                                            const Eigen::Matrix3d& rot_to_from, const Eigen::Vector3d& trans_to_from,
                                            const data::keyframe& keyfrm_to, float margin) {
    const auto& obs_to = keyfrm_to.observation_;
    const auto* orb_params_to = keyfrm_to.orb_params_;
    // The rotation passed in may carry a scale factor, so rot_to_w is in general a scaled
    // rotation. Its transpose is then not its inverse, and the usual -R^T t would not give the
    // camera centre.
    const Eigen::Matrix3d rot_to_w = rot_to_from * rot_from_w;
    const Eigen::Vector3d trans_to_w = rot_to_from * trans_from_w + trans_to_from;
    // All slots are null, so no keypoint counts as occupied and several landmarks may choose the
    // same one. The mutual check in match_keyframes_mutually settles such conflicts.
    const std::vector<std::shared_ptr<data::landmark>> no_slots(obs_to.num_keypoints_);

    // The result runs parallel to lms_from, and -1 stands for a landmark without a match.
    std::vector<int> best_indices(lms_from.size(), -1);
    for (unsigned int idx_from = 0; idx_from < lms_from.size(); ++idx_from) {
        const auto& lm = lms_from[idx_from];
        if (!lm || lm->will_be_erased() || is_already_matched.at(idx_from)) {
            continue;
        }
        const Eigen::Vector3d pos_w = lm->get_pos_in_world();
        const Eigen::Vector3d pos_to = rot_to_w * pos_w + trans_to_w;
        Eigen::Vector2d reproj;
        float x_right = 0.0f;
        if (!keyfrm_to.camera_->reproject_to_image(rot_to_w, trans_to_w, pos_w, reproj, x_right)) {
            continue;
        }
        // The camera sits at the origin of its own frame, so the norm is the distance to it, in
        // the units of the target keyframe. With a scale of 0.5 and no translation, a point 8
        // units away in the source frame is 4 units away here.
        const double dist = pos_to.norm();
        if (!within_valid_distance(lm->get_min_valid_distance(), lm->get_max_valid_distance(), dist)) {
            continue;
        }
        const int pred_scale_level = static_cast<int>(predict_level(*lm, dist, orb_params_to));
        const float radius = margin * orb_params_to->scale_factors_.at(pred_scale_level);
        const auto indices = keyfrm_to.get_keypoints_in_cell(static_cast<float>(reproj.x()),
                                                             static_cast<float>(reproj.y()), radius);
        if (indices.empty()) {
            continue;
        }
        const auto cand = nearest_on_levels(lm->get_descriptor(), indices, obs_to, no_slots, pred_scale_level);
        // This uses the looser of the two thresholds, since a pair must also be confirmed from the
        // other side.
        if (cand.best <= distance_threshold_high) {
            best_indices[idx_from] = cand.best_idx;
        }
    }
    return best_indices;
}

} // namespace

// No pose is used here: positions, right x and levels come from the caller's maps, keyed by
// landmark id. A landmark missing from lm_to_reproj is skipped, but one that is present there and
// missing from lm_to_scale makes at() throw.
unsigned int projection::match_frame_and_landmarks(data::frame& frm,
                                                   const std::vector<std::shared_ptr<data::landmark>>& local_landmarks,
                                                   const std::unordered_map<unsigned int, Eigen::Vector2d>& lm_to_reproj,
                                                   const std::unordered_map<unsigned int, float>& lm_to_x_right,
                                                   const std::unordered_map<unsigned int, int>& lm_to_scale,
                                                   float margin) const {
    unsigned int num_matches = 0;
    const auto& obs = frm.observation_;
    for (const auto& lm : local_landmarks) {
        if (!lm) {
            continue;
        }
        const auto reproj_itr = lm_to_reproj.find(lm->id_);
        if (reproj_itr == lm_to_reproj.end() || lm->will_be_erased()) {
            continue;
        }
        const int pred_scale_level = lm_to_scale.at(lm->id_);
        const float x = static_cast<float>(reproj_itr->second.x());
        const float y = static_cast<float>(reproj_itr->second.y());
        // The window widens with the level, because a keypoint of a coarse level is located less
        // precisely in full-resolution pixels.
        const float radius = margin * frm.orb_params_->scale_factors_.at(pred_scale_level);
        const auto indices = frm.get_keypoints_in_cell(x, y, radius, pred_scale_level - 1, pred_scale_level);
        if (indices.empty()) {
            continue;
        }

        const cv::Mat lm_desc = lm->get_descriptor();
        // The candidates are scanned by hand instead of with a skip lambda, because the levels of
        // the best and second-best are needed for the ratio test below.
        best_and_second cand;
        for (const auto idx : indices) {
            const auto frm_lm = frm.get_landmark(idx);
            // A keypoint stays available while its landmark has no observations, and a match then
            // replaces that landmark. Landmarks placed earlier in this loop are seen here too,
            // because the frame is asked anew each time.
            if (frm_lm && frm_lm->has_observation()) {
                continue;
            }
            // The right x of the landmark is looked up only for a keypoint with a stereo measurement.
            if (!obs.stereo_x_right_.empty() && 0 < obs.stereo_x_right_.at(idx)
                && off_right_image(obs, idx, lm_to_x_right.at(lm->id_), radius)) {
                continue;
            }
            cand.update(descriptor_distance(lm_desc.ptr<std::uint8_t>(), descriptor_at(obs.descriptors_, idx)),
                        static_cast<int>(idx), obs.undistorted_keypoints_.at(idx).octave);
        }
        if (distance_threshold_high < cand.best) {
            continue;
        }
        // The ratio test applies only if both best candidates lie on the same level. On
        // neighbouring levels they may be the same image corner detected at two scales, and
        // similar distances would then not mean ambiguity.
        if (cand.best_level == cand.second_level && !passes_ratio_test(cand.best, cand.second)) {
            continue;
        }
        frm.add_landmark(lm, static_cast<unsigned int>(cand.best_idx));
        ++num_matches;
    }
    return num_matches;
}

// The current frame must already hold a pose estimate, since it drives both the projection and the
// guess of the motion direction. The last frame's pose is read only for setups that are not
// monocular.
unsigned int projection::match_current_and_last_frames(data::frame& curr_frm, const data::frame& last_frm,
                                                       float margin) const {
    unsigned int num_matches = 0;
    const Eigen::Matrix4d curr_pose_cw = curr_frm.get_pose_cw();
    const Eigen::Matrix3d rot_cw = curr_pose_cw.block<3, 3>(0, 0);
    const Eigen::Vector3d trans_cw = curr_pose_cw.block<3, 1>(0, 3);
    // This is the centre of the current camera in world coordinates.
    const Eigen::Vector3d trans_wc = -rot_cw.transpose() * trans_cw;

    bool assume_forward = false;
    bool assume_backward = false;
    // A monocular setup has no baseline to compare the motion with, so both flags stay false and
    // the symmetric level range is used.
    if (curr_frm.camera_->setup_type_ != camera::setup_type_t::Monocular) {
        const Eigen::Matrix4d last_pose_cw = last_frm.get_pose_cw();
        // The current camera centre expressed in the last camera's frame; its z component is the
        // motion along the last viewing direction.
        const Eigen::Vector3d trans_lc = last_pose_cw.block<3, 3>(0, 0) * trans_wc + last_pose_cw.block<3, 1>(0, 3);
        // Motion counts as forward or backward only when it exceeds the baseline. With a baseline
        // of 0.1, a z of 0.3 means forward, -0.3 means backward, and 0.05 sets neither flag.
        assume_forward = curr_frm.camera_->baseline_ < trans_lc(2);
        assume_backward = curr_frm.camera_->baseline_ < -trans_lc(2);
    }

    const auto& last_obs = last_frm.observation_;
    const auto& curr_obs = curr_frm.observation_;
    if (last_obs.num_keypoints_ == 0) {
        return 0;
    }
    const auto last_lms = last_frm.get_landmarks();
    for (unsigned int idx_last = 0; idx_last < last_obs.num_keypoints_; ++idx_last) {
        const auto& lm = last_lms.at(idx_last);
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        Eigen::Vector2d reproj;
        float x_right = 0.0f;
        if (!curr_frm.camera_->reproject_to_image(rot_cw, trans_cw, lm->get_pos_in_world(), reproj, x_right)) {
            continue;
        }
        const auto& last_keypt = last_obs.undistorted_keypoints_.at(idx_last);
        const int last_scale_level = last_keypt.octave;
        const float radius = margin * curr_frm.orb_params_->scale_factors_.at(last_scale_level);
        // Moving closer enlarges a feature, so it is found on the same or a coarser level, and
        // moving away does the reverse. For octave 3 in a pyramid of 8 levels the range is 2 to 4
        // by default, 3 to 7 forward and 0 to 3 backward.
        int min_level = last_scale_level - 1;
        int max_level = last_scale_level + 1;
        if (assume_forward) {
            min_level = last_scale_level;
            max_level = static_cast<int>(last_frm.orb_params_->num_levels_) - 1;
        }
        else if (assume_backward) {
            min_level = 0;
            max_level = last_scale_level;
        }
        const auto indices = curr_frm.get_keypoints_in_cell(static_cast<float>(reproj.x()),
                                                            static_cast<float>(reproj.y()), radius, min_level,
                                                            max_level);
        if (indices.empty()) {
            continue;
        }

        const cv::Mat lm_desc = lm->get_descriptor();
        // The occupancy test reads the live frame, so matches made earlier in this loop count. The
        // angle check compares the keypoint orientations of the two frames and drops pairs that
        // fail it.
        const auto skip = [&](unsigned int idx) {
            const auto curr_lm = curr_frm.get_landmark(idx);
            return (curr_lm && curr_lm->has_observation()) || off_right_image(curr_obs, idx, x_right, radius)
                   || !passes_angle_check(last_keypt.angle, curr_obs.undistorted_keypoints_.at(idx).angle);
        };
        const auto cand = nearest_candidate(lm_desc.ptr<std::uint8_t>(), indices, curr_obs.descriptors_, skip);
        if (distance_threshold_high < cand.best) {
            continue;
        }
        // An existing landmark without observations at this keypoint gives way to the new one.
        curr_frm.add_landmark(lm, static_cast<unsigned int>(cand.best_idx));
        ++num_matches;
    }
    return num_matches;
}

unsigned int projection::match_frame_and_keyframe(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& keyfrm,
                                                  const landmarks_by_id& already_matched_lms,
                                                  float margin, unsigned int hamm_dist_thr) const {
    // The search works on a local list, which serves as both the occupancy record and the output.
    // The frame receives the matches only through set_landmarks below.
    auto frm_landmarks = curr_frm.get_landmarks();
    const auto num_matches = match_frame_and_keyframe(curr_frm.get_pose_cw(), curr_frm.camera_, curr_frm.observation_,
                                                      curr_frm.orb_params_, frm_landmarks, keyfrm, already_matched_lms,
                                                      margin, hamm_dist_thr);
    curr_frm.set_landmarks(frm_landmarks);
    return num_matches;
}

// frm_landmarks needs an entry for each frame keypoint, because slots are read and written with
// at(). A landmark already in it should also be in already_matched_lms; otherwise it can be placed
// at a second keypoint.
unsigned int projection::match_frame_and_keyframe(const Eigen::Matrix4d& cam_pose_cw, const camera::base* camera,
                                                  const data::frame_observation& frm_obs,
                                                  const feature::orb_params* orb_params,
                                                  std::vector<std::shared_ptr<data::landmark>>& frm_landmarks,
                                                  const std::shared_ptr<data::keyframe>& keyfrm,
                                                  const landmarks_by_id& already_matched_lms,
                                                  float margin, unsigned int hamm_dist_thr) const {
    unsigned int num_matches = 0;
    const Eigen::Matrix3d rot_cw = cam_pose_cw.block<3, 3>(0, 0);
    const Eigen::Vector3d trans_cw = cam_pose_cw.block<3, 1>(0, 3);
    const Eigen::Vector3d cam_center = -rot_cw.transpose() * trans_cw;

    const auto keyfrm_lms = keyfrm->get_landmarks();
    for (unsigned int idx = 0; idx < keyfrm_lms.size(); ++idx) {
        const auto& lm = keyfrm_lms[idx];
        if (!lm || lm->will_be_erased() || already_matched_lms.count(lm)) {
            continue;
        }
        landmark_projection proj;
        // The viewing-angle check is switched off, so a landmark seen from an unusual direction
        // remains a candidate. The distance check still applies.
        if (!project_landmark(*lm, camera, orb_params, rot_cw, trans_cw, cam_center, margin, false, proj)) {
            continue;
        }
        const auto& reproj = proj.reproj;
        const int pred_scale_level = proj.pred_scale_level;
        const float radius = proj.radius;
        // Candidates may lie one level to either side of the prediction: a predicted level of 3
        // searches levels 2 to 4.
        const auto indices = data::get_keypoints_in_cell(camera, frm_obs, static_cast<float>(reproj.x()),
                                                         static_cast<float>(reproj.y()), radius, pred_scale_level - 1,
                                                         pred_scale_level + 1);
        if (indices.empty()) {
            continue;
        }

        const auto& keyfrm_keypt = keyfrm->observation_.undistorted_keypoints_.at(idx);
        const cv::Mat lm_desc = lm->get_descriptor();
        // Here a slot with any landmark is taken, whether or not that landmark has observations.
        // The parameter idx is a frame keypoint and hides the outer idx, which is a keyframe
        // keypoint.
        const auto skip = [&](unsigned int idx) {
            return frm_landmarks.at(idx)
                   || !passes_angle_check(keyfrm_keypt.angle, frm_obs.undistorted_keypoints_.at(idx).angle);
        };
        const auto cand = nearest_candidate(lm_desc.ptr<std::uint8_t>(), indices, frm_obs.descriptors_, skip);
        // The caller sets the descriptor limit, so the same search can run strictly or loosely; a
        // distance equal to the limit passes.
        if (hamm_dist_thr < cand.best) {
            continue;
        }
        frm_landmarks.at(cand.best_idx) = lm;
        ++num_matches;
    }
    return num_matches;
}

unsigned int projection::match_by_Sim3_transform(const std::shared_ptr<data::keyframe>& keyfrm,
                                                 const Eigen::Matrix4d& Sim3_cw,
                                                 const std::vector<std::shared_ptr<data::landmark>>& landmarks,
                                                 std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_keyfrm,
                                                 float margin) const {
    const auto& obs = keyfrm->observation_;
    // Checked up front because the slots are indexed by keypoint, and a short vector would
    // otherwise fail midway, after some matches had been written.
    if (matched_lms_in_keyfrm.size() < obs.num_keypoints_) {
        throw std::invalid_argument("match_by_Sim3_transform: fewer matched landmarks than keypoints");
    }
    unsigned int num_matches = 0;
    const Eigen::Matrix3d s_rot_cw = Sim3_cw.block<3, 3>(0, 0);
    // Each row of a rotation has length 1, so a row of s R has length s. A first row of (0, 2, 0)
    // gives a scale of 2, and a translation column of (4, 0, 0) then becomes (2, 0, 0). The scale
    // must not be zero.
    const double s_cw = s_rot_cw.row(0).norm();
    const Eigen::Matrix3d rot_cw = s_rot_cw / s_cw;
    const Eigen::Vector3d trans_cw = Sim3_cw.block<3, 1>(0, 3) / s_cw;
    // This formula is valid only because the scale has been divided out of both rotation and
    // translation.
    const Eigen::Vector3d cam_center = -rot_cw.transpose() * trans_cw;

    landmarks_by_id already_matched(matched_lms_in_keyfrm.begin(),
                                                                        matched_lms_in_keyfrm.end());
    // Empty slots put a null entry into the set; removing it leaves just the real landmarks
    // matched before this call.
    already_matched.erase(nullptr);

    for (const auto& lm : landmarks) {
        if (!lm || lm->will_be_erased() || already_matched.count(lm)) {
            continue;
        }
        landmark_projection proj;
        if (!project_landmark(*lm, keyfrm->camera_, keyfrm->orb_params_, rot_cw, trans_cw, cam_center, margin, true,
                              proj)) {
            continue;
        }
        const auto& reproj = proj.reproj;
        const int pred_scale_level = proj.pred_scale_level;
        const float radius = proj.radius;
        const auto indices = keyfrm->get_keypoints_in_cell(static_cast<float>(reproj.x()),
                                                           static_cast<float>(reproj.y()), radius);
        if (indices.empty()) {
            continue;
        }
        // The cell search above has no level limits, so the helper applies them, and it also
        // passes over keypoints whose slot is already filled.
        const auto cand = nearest_on_levels(lm->get_descriptor(), indices, obs, matched_lms_in_keyfrm,
                                            pred_scale_level);
        // The stricter threshold is used here, as there is no search in the other direction to
        // confirm a match.
        if (distance_threshold_low < cand.best) {
            continue;
        }
        matched_lms_in_keyfrm.at(cand.best_idx) = lm;
        ++num_matches;
    }
    return num_matches;
}

// Each keyframe's own pose takes its landmarks from the world into its camera frame, and the
// similarity then carries them into the other camera.
unsigned int projection::match_keyframes_mutually(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                                  const std::shared_ptr<data::keyframe>& keyfrm_2,
                                                  std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_keyfrm_1,
                                                  const float& s_12, const Eigen::Matrix3d& rot_12,
                                                  const Eigen::Vector3d& trans_12, float margin) const {
    if (matched_lms_in_keyfrm_1.size() < keyfrm_1->observation_.num_keypoints_) {
        throw std::invalid_argument("match_keyframes_mutually: fewer matched landmarks than keypoints");
    }
    const Eigen::Matrix3d rot_1w = keyfrm_1->get_rot_cw();
    const Eigen::Vector3d trans_1w = keyfrm_1->get_trans_cw();
    const Eigen::Matrix3d rot_2w = keyfrm_2->get_rot_cw();
    const Eigen::Vector3d trans_2w = keyfrm_2->get_trans_cw();

    // Keyframe 1 into keyframe 2 with the inverse similarity, keyframe 2 into 1 with (s R, t).
    const Eigen::Matrix3d s_rot_12 = s_12 * rot_12;
    // Solving p1 = s R p2 + t for p2 gives p2 = (1/s) R^T p1 - (1/s) R^T t. With s = 2 the inverse
    // rotation part is scaled by 0.5, and the translation must use that same scaled matrix.
    const Eigen::Matrix3d s_rot_21 = (1.0 / s_12) * rot_12.transpose();
    const Eigen::Vector3d trans_21 = -s_rot_21 * trans_12;

    const auto lms_1 = keyfrm_1->get_landmarks();
    const auto lms_2 = keyfrm_2->get_landmarks();
    std::vector<bool> is_already_matched_in_keyfrm_1(lms_1.size(), false);
    std::vector<bool> is_already_matched_in_keyfrm_2(lms_2.size(), false);
    for (unsigned int idx_1 = 0; idx_1 < lms_1.size(); ++idx_1) {
        const auto& lm = matched_lms_in_keyfrm_1.at(idx_1);
        if (!lm) {
            continue;
        }
        // An earlier match names a landmark of keyframe 2, so its index there shows which keypoint
        // is taken on that side.
        const int idx_2 = lm->get_index_in_keyframe(keyfrm_2);
        // Both sides are flagged together, which keeps the pair out of both searches. If the index
        // is out of range, neither side is flagged, and the search may still replace that entry.
        if (0 <= idx_2 && idx_2 < static_cast<int>(lms_2.size())) {
            is_already_matched_in_keyfrm_1.at(idx_1) = true;
            is_already_matched_in_keyfrm_2.at(idx_2) = true;
        }
    }

    // The result is indexed by keypoints of keyframe 1 and holds keypoints of keyframe 2; the next
    // call gives the reverse.
    const auto indices_2_in_1 = project_keyframe_landmarks(lms_1, is_already_matched_in_keyfrm_1, rot_1w, trans_1w,
                                                           s_rot_21, trans_21, *keyfrm_2, margin);
    const auto indices_1_in_2 = project_keyframe_landmarks(lms_2, is_already_matched_in_keyfrm_2, rot_2w, trans_2w,
                                                           s_rot_12, trans_12, *keyfrm_1, margin);

    unsigned int num_matches = 0;
    for (unsigned int idx_1 = 0; idx_1 < indices_2_in_1.size(); ++idx_1) {
        const int idx_2 = indices_2_in_1[idx_1];
        // If keypoint 4 of keyframe 1 chose keypoint 9, the pair stands only if entry 9 of the
        // reverse result is 4. As each entry holds a single index, a keypoint of keyframe 2 can
        // end up in at most one new pair.
        if (idx_2 < 0 || indices_1_in_2.at(idx_2) != static_cast<int>(idx_1)) {
            continue;
        }
        // The slot of keyframe 1 receives the landmark of keyframe 2, not its own.
        matched_lms_in_keyfrm_1.at(idx_1) = lms_2.at(idx_2);
        ++num_matches;
    }
    return num_matches;
}

} // namespace match
} // namespace vslam
