#pragma once

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>

#include "bow_vector.h"
#include "data/frame_observation.h"
#include "data/marker2d.h"
#include "graph/se3quat.h"

namespace bowvoc {
class Vocabulary;
}

namespace vslam {
namespace camera {
class base;
}
namespace feature {
class orb_params;
}

namespace data {

class keyframe;
class landmark;

// One tracked image: keypoints, markers, bag of words, matched landmarks and the pose.
// Has no lock: one thread at a time uses a frame.
class frame {
public:
    frame(double timestamp, camera::base* camera, const feature::orb_params* orb_params, frame_observation frm_obs,
          const std::unordered_map<unsigned int, marker2d>& markers_2d);

    void set_pose_cw(const Eigen::Matrix4d& pose_cw);
    void set_pose_cw(const graph::SE3Quat& pose_cw);
    Eigen::Matrix4d get_pose_cw() const;
    Eigen::Matrix4d get_pose_wc() const;
    Eigen::Vector3d get_trans_wc() const;
    Eigen::Matrix3d get_rot_wc() const;

    bool bow_is_available() const;
    void compute_bow(bowvoc::Vocabulary* vocab);

    // Whether the landmark lies in view, within its distance band and viewing angle; the scale
    // level is written only when it does.
    bool can_observe(const std::shared_ptr<landmark>& lm, float ray_cos_thr, Eigen::Vector2d& reproj,
                     float& x_right, unsigned int& pred_scale_level) const;

    bool has_landmark(const std::shared_ptr<landmark>& lm) const;
    void add_landmark(const std::shared_ptr<landmark>& lm, unsigned int idx);
    std::shared_ptr<landmark> get_landmark(unsigned int idx) const;
    void erase_landmark_with_index(unsigned int idx);
    void erase_landmark(const std::shared_ptr<landmark>& lm);
    std::vector<std::shared_ptr<landmark>> get_landmarks() const;
    void erase_landmarks();
    void set_landmarks(const std::vector<std::shared_ptr<landmark>>& landmarks);

    std::vector<unsigned int> get_keypoints_in_cell(float ref_x, float ref_y, float margin, int min_level = -1,
                                                    int max_level = -1) const;
    Eigen::Vector3d triangulate_stereo(unsigned int idx) const;

    // Ids of new frames; the tracker's reset stores 0.
    static std::atomic<unsigned int> next_id_;

    unsigned int id_;
    double timestamp_;
    camera::base* camera_ = nullptr;
    const feature::orb_params* orb_params_ = nullptr;
    frame_observation observation_;
    std::unordered_map<unsigned int, marker2d> markers_;
    bowvoc::BoWVector bow_vector_;
    bowvoc::BoWFeatVector bow_feature_vector_;
    std::shared_ptr<keyframe> ref_keyframe_ = nullptr;
    bool pose_is_valid_ = false;

private:
    std::vector<std::shared_ptr<landmark>> landmarks_;
    std::unordered_map<std::shared_ptr<landmark>, unsigned int> landmark_indices_;

    Eigen::Matrix4d pose_cw_ = Eigen::Matrix4d::Identity();
    Eigen::Matrix3d rot_cw_ = Eigen::Matrix3d::Identity();
    Eigen::Vector3d trans_cw_ = Eigen::Vector3d::Zero();
    Eigen::Matrix3d rot_wc_ = Eigen::Matrix3d::Identity();
    Eigen::Vector3d trans_wc_ = Eigen::Vector3d::Zero();

public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW
};

} // namespace data
} // namespace vslam
