#pragma once

// Two equirectangular renders of the synthetic room from known poses, with their ORB
// keypoint records, and the ground truth of which keypoints are the same scene point.

#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "camera/equirectangular.h"
#include "data/frame_observation.h"
#include "feature/orb_params.h"
#include "scene.h"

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

    // Index in view `to` of the keypoint of the same level nearest to the reprojection of the
    // scene point seen by keypoint idx of view `from` (within 1.5 px), or -1. Keypoints of
    // several levels lie at one place, so other levels do not compete.
    int true_partner(int from, unsigned int idx, int to) const;
    // Scene point seen by keypoint idx of a view; false when its ray hits nothing.
    bool scene_point(int view, unsigned int idx, Eigen::Vector3d& pos_w) const;
    // Share of (view 0 index, view 1 index) pairs that are true partners; 0 for no pairs.
    double precision(const std::vector<std::pair<int, int>>& pairs) const;

    const vslam::camera::equirectangular camera;
    const vslam::feature::orb_params orb;
    const scene world;
    rendered_view views[2];
};

// Camera-from-world pose at centre c turned by yaw (degrees) about the vertical axis.
Eigen::Matrix4d yaw_pose(double yaw_deg, const Eigen::Vector3d& centre = Eigen::Vector3d::Zero());

} // namespace vslam_test
