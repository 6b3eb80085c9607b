// Rotation of the camera since the previous frame, from keypoint matches alone: the
// stabiliser's rotation wherever the map gives no pose. Each frame is matched against a
// keyframe, so the small errors of single steps do not add up over a slow turn.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "camera/base.h"
#include "data/frame.h"

namespace YAML {
class Node;
}

namespace vslam {
namespace module {

class f2f_tracker {
public:
    explicit f2f_tracker(const YAML::Node& yaml_node);
    f2f_tracker(unsigned int num_ransac_iterations, unsigned int min_num_valid_pts, float angle_threshold,
                float static_threshold);
    virtual ~f2f_tracker();

    // With the switch false the tracker only follows the frames and yields the identity.
    void run(data::frame& curr_frm, const cv::Mat& img, const std::vector<cv::KeyPoint>& keypts, const bool& on);

    // Carries a bearing of the previous camera into the current one's; identity when no
    // estimate was made.
    Eigen::Matrix3d get_rot_c_p() const;

    // Whether the last frame was estimated against the keyframe: enough matches and a fit (the
    // identity then means the camera held still, not that nothing was seen). False on the first
    // frame and with the switch off.
    bool estimated() const {
        return estimated_;
    }

    // Times the estimates went on against a keyframe that does not join the last one followed
    // (the view had turned past it while no estimate was made): the turn meanwhile is not known.
    unsigned int num_lost_turns() const {
        return num_lost_turns_;
    }

    // Closed-form rotation fit to bearing pairs (prev, curr); false when not finite.
    static bool fit_rotation(const camera::bearings_t& prev, const camera::bearings_t& curr,
                             const std::vector<std::pair<int, int>>& matches, const std::vector<std::uint8_t>* mask,
                             Eigen::Matrix3d& rot);

protected:
    void initialize_first_frame(data::frame& curr_frm);
    void take_as_previous(const data::frame& curr_frm);
    void track_prev_frame(data::frame& curr_frm, bool on);
    bool estimate_rotation(data::frame& curr_frm, const std::vector<int>& matched_indices);
    bool check_camera_static(const data::frame& curr_frm) const;
    bool rotation_ransac(std::vector<std::uint8_t>& inlier_mask);
    void refine_current_bearings(const data::frame& curr_frm);
    void optimize_rot_lm(const std::vector<std::uint8_t>& inlier_mask, Eigen::Matrix3d& rot) const;

    // A keyframe no longer estimated against, kept while the view may come back to it.
    struct stored_keyframe {
        std::unique_ptr<data::frame> frm;
        std::vector<cv::Point2f> pts;
        cv::Mat image;
        std::vector<cv::Point2f> raw_pts;
        camera::bearings_t bearings;
        Eigen::Matrix3d rot_kw;
    };
    // Makes the stored keyframe at index the one estimated against; the former one is stored
    // in its place.
    void swap_keyframe(std::size_t index);
    void swap_with(stored_keyframe& k);
    // Matches the frame against the keyframe and estimates the rotation between them.
    bool match_and_estimate(data::frame& curr_frm);
    // After frames no estimate could follow: the frame estimated against the last keyframe one
    // was made against, which becomes the keyframe again; rot_pw is the previous frame's
    // orientation. False when there is none or no estimate is made.
    bool estimate_against_lost(data::frame& curr_frm, const Eigen::Matrix3d& rot_pw);
    // The index of the stored keyframe nearest to the orientation, or the count when none
    // lies near enough to it.
    std::size_t near_stored_keyframe(const Eigen::Matrix3d& rot_cw) const;

    bool is_first_frame_ = true;
    bool estimated_ = false;
    // The keyframe the estimates are made against (prev_*: its frame, positions, bearings,
    // image and raw keypoints), and the rotation carrying its bearings into the previous
    // frame's camera.
    std::unique_ptr<data::frame> prev_frm_;
    std::vector<cv::Point2f> prev_pts_;
    // Grey images and raw keypoint positions, for the sub-pixel refinement of the matches;
    // empty when the caller gives no image.
    cv::Mat prev_image_;
    cv::Mat curr_image_;
    std::vector<cv::Point2f> prev_raw_pts_;
    std::vector<cv::Point2f> curr_raw_pts_;
    // Sub-pixel (undistorted) position of each current keypoint the refinement moved, NaN for
    // the others; empty when no match was refined.
    std::vector<cv::Point2f> refined_pts_;
    camera::bearings_t prev_bearings_;
    camera::bearings_t curr_bearings_;
    std::vector<int> matched_indices_;
    std::vector<std::pair<int, int>> matches_;
    unsigned int num_ransac_iterations_;
    unsigned int min_num_valid_pts_;
    float angle_threshold_;
    float static_threshold_;
    std::vector<std::uint8_t> sample_inlier_mask_;
    // Within an estimate, the rotation from the keyframe to the current camera.
    Eigen::Matrix3d rot_c_p_ = Eigen::Matrix3d::Identity();
    Eigen::Matrix3d rot_p_k_ = Eigen::Matrix3d::Identity();
    // The keyframe's orientation against the first keyframe since the tracking last broke,
    // and the keyframes before it.
    Eigen::Matrix3d rot_kw_ = Eigen::Matrix3d::Identity();
    std::vector<stored_keyframe> stored_;
    // Whether an estimate was made against the keyframe, and the last such keyframe while the
    // estimates have failed since.
    bool keyframe_followed_ = false;
    std::unique_ptr<stored_keyframe> lost_;
    unsigned int num_lost_turns_ = 0;
};

} // namespace module
} // namespace vslam
