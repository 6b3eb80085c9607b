#pragma once

// Two equirectangular renders of the synthetic room from known poses, with their ORB
// keypoint records, and the ground truth of which keypoints are the same scene point.

#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "bow_vector.h"
#include "camera/equirectangular.h"
#include "data/frame_observation.h"
#include "feature/orb_params.h"
#include "scene.h"

namespace vslam {
namespace data {
class keyframe;
class landmark;
} // namespace data
} // namespace vslam

namespace vslam_test {

struct rendered_view {
    Eigen::Matrix4d pose_cw;
    cv::Mat image;
    vslam::data::frame_observation obs;
};

class render_pair {
public:
    // Views from the two camera-from-world poses, cols x cols / 2 pixels, noise seeds 1 and 2.
    render_pair(const Eigen::Matrix4d& pose_cw_1, const Eigen::Matrix4d& pose_cw_2, int cols = 640);

    // Whether keypoint idx_1 of view 1 lies within 1.5 px of the reprojection of the scene point
    // that keypoint idx_0 of view 0 sees, scaled by the level scale of the coarser of the two
    // (keypoints of higher levels are placed less finely). Several levels hold keypoints at
    // one place, so no single nearest one is asked for.
    bool is_true_pair(unsigned int idx_0, unsigned int idx_1) const;
    // Scene point seen by keypoint idx of a view; false when its ray hits nothing.
    bool scene_point(int view, unsigned int idx, Eigen::Vector3d& pos_w) const;
    // Whether some keypoint of view 1 is a true pair of keypoint idx_0 of view 0.
    bool has_true_partner(unsigned int idx_0) const;
    // Share of (view 0 index, view 1 index) pairs that are true; 0 for no pairs. With
    // partnered_only, only pairs whose view-0 keypoint has a true partner count.
    double precision(const std::vector<std::pair<int, int>>& pairs, bool partnered_only = false) const;

    // BoW feature vectors of both views over a vocabulary (k 10, 3 levels) trained on their
    // descriptors, features grouped at the given depth.
    void compute_bow(int level);

    // A keyframe of the view (id = view) with a landmark at every keypoint whose ray hits the
    // scene, placed at that scene point.
    std::shared_ptr<vslam::data::keyframe> keyframe_with_landmarks(int view) const;

    vslam::camera::equirectangular camera;
    const vslam::feature::orb_params orb;
    const scene world;
    rendered_view views[2];
    bowvoc::BoWFeatVector feat_vecs[2];
};

// Camera-from-world pose at centre c turned by yaw (degrees) about the vertical axis.
Eigen::Matrix4d yaw_pose(double yaw_deg, const Eigen::Vector3d& centre = Eigen::Vector3d::Zero());

} // namespace vslam_test
