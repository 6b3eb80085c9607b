/*
 * Searches a keyframe's keypoints for counterparts of landmarks that the keyframe does not observe
 * yet. Both public overloads forward to one template, which projects each landmark with the
 * caller's pose, filters the keypoints around the projection by pyramid level and, on request, by
 * reprojection error, and takes the nearest descriptor. A hit goes into one of two output maps,
 * depending on whether the keypoint already has a landmark. The keyframe is only queried here, so
 * acting on the maps is left to the caller.
 */
#include "match/fuse.h"

#include "data/keyframe.h"
#include "data/landmark.h"
#include "feature/orb_params.h"
#include "match/landmark_projection.h"

namespace vslam {
namespace match {

namespace {

// 95 % chi-square bounds for two and three degrees of freedom, in single precision.
constexpr float chi_sq_2d = 5.99146f;
constexpr float chi_sq_3d = 7.81473f;

} // namespace

// The pose is taken from the arguments and not from the keyframe, so the search can run with a
// pose that the keyframe does not hold. The template can stay in the source file because it is
// private and both instantiations are below.
template <typename T>
unsigned int fuse::detect_duplication_in(
    const std::shared_ptr<data::keyframe>& keyfrm, const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
    const T& landmarks_to_check, float margin,
    landmark_map<std::shared_ptr<data::landmark>>& duplicated_lms_in_keyfrm,
    std::unordered_map<unsigned int, std::shared_ptr<data::landmark>>& new_connections,
    bool do_reprojection_matching) const {
    unsigned int num_fused = 0;
    duplicated_lms_in_keyfrm.clear();
    const Eigen::Vector3d cam_center = -rot_cw.transpose() * trans_cw;
    const auto& obs = keyfrm->observation_;
    const auto* orb_params = keyfrm->orb_params_;
    // Each keypoint is claimed once per call. The first landmark to win it keeps it, even if a
    // later one has a nearer descriptor, so the iteration order affects the result.
    std::unordered_set<unsigned int> already_matched_indices;

    for (const auto& lm : landmarks_to_check) {
        if (!lm || lm->will_be_erased() || lm->is_observed_in_keyframe(keyfrm)) {
            continue;
        }
        landmark_projection proj;
        if (!project_landmark(*lm, keyfrm->camera_, orb_params, rot_cw, trans_cw, cam_center, margin, true, proj)) {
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

        const cv::Mat lm_desc = lm->get_descriptor();
        const auto skip = [&](unsigned int idx) {
            if (already_matched_indices.count(idx)) {
                return true;
            }
            const auto& keypt = obs.undistorted_keypoints_.at(idx);
            // With a predicted level of 3, keypoints of octave 2 and 3 stay and those of octave 1
            // and 4 are skipped.
            const int scale_level = keypt.octave;
            // The predicted level or one level finer.
            if (pred_scale_level < scale_level || scale_level + 1 < pred_scale_level) {
                return true;
            }
            if (!do_reprojection_matching) {
                return false;
            }
            const double e_x = reproj.x() - keypt.pt.x;
            const double e_y = reproj.y() - keypt.pt.y;
            double reproj_error_sq = e_x * e_x + e_y * e_y;
            const bool is_stereo = !obs.stereo_x_right_.empty() && 0 <= obs.stereo_x_right_.at(idx);
            if (is_stereo) {
                const double e_x_right = proj.x_right - obs.stereo_x_right_.at(idx);
                reproj_error_sq += e_x_right * e_x_right;
            }
            // The squared pixel error is weighted by the inverse variance of the keypoint's level,
            // so coarse levels tolerate more. With weight 1, errors of 2 and 1 pixels give 5,
            // which passes 5.99; a right-image error of 1.5 raises it to 7.25, which passes the
            // stereo bound of 7.81.
            const double chi_sq = is_stereo ? chi_sq_3d : chi_sq_2d;
            return chi_sq < reproj_error_sq * orb_params->inv_level_variances_.at(scale_level);
        };
        const auto cand = nearest_candidate(lm_desc.ptr<std::uint8_t>(), indices, obs.descriptors_, skip);
        // A distance equal to the threshold is still accepted.
        if (distance_threshold_low < cand.best) {
            continue;
        }
        const auto best_idx = static_cast<unsigned int>(cand.best_idx);

        already_matched_indices.insert(best_idx);
        const auto lm_in_keyfrm = keyfrm->get_landmark(best_idx);
        if (lm_in_keyfrm) {
            // A landmark already flagged for erasure is not reported as a duplicate.
            if (!lm_in_keyfrm->will_be_erased()) {
                duplicated_lms_in_keyfrm[lm] = lm_in_keyfrm;
            }
        }
        else {
            new_connections.emplace(best_idx, lm);
        }
        ++num_fused;
    }
    return num_fused;
}

unsigned int fuse::detect_duplication(
    const std::shared_ptr<data::keyframe>& keyfrm, const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
    const std::vector<std::shared_ptr<data::landmark>>& landmarks_to_check, float margin,
    landmark_map<std::shared_ptr<data::landmark>>& duplicated_lms_in_keyfrm,
    std::unordered_map<unsigned int, std::shared_ptr<data::landmark>>& new_connections,
    bool do_reprojection_matching) const {
    // The vector's own order decides which landmark gets a contested keypoint.
    return detect_duplication_in(keyfrm, rot_cw, trans_cw, landmarks_to_check, margin, duplicated_lms_in_keyfrm,
                                 new_connections, do_reprojection_matching);
}

unsigned int fuse::detect_duplication(
    const std::shared_ptr<data::keyframe>& keyfrm, const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
    const landmarks_by_id& landmarks_to_check, float margin,
    landmark_map<std::shared_ptr<data::landmark>>& duplicated_lms_in_keyfrm,
    std::unordered_map<unsigned int, std::shared_ptr<data::landmark>>& new_connections,
    bool do_reprojection_matching) const {
    return detect_duplication_in(keyfrm, rot_cw, trans_cw, landmarks_to_check, margin, duplicated_lms_in_keyfrm,
                                 new_connections, do_reprojection_matching);
}

} // namespace match
} // namespace vslam
