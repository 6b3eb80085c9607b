/*
 * Turns an image into a complete frame_observation by extracting ORB features, undistorting them
 * and deriving the rest, so tests get the same keypoint records from any camera model.
 */
#pragma once

// Keypoint records of a rendered image: ORB keypoints, descriptors, bearings and grid.

#include <vector>

#include <opencv2/core.hpp>

#include "camera/base.h"
#include "data/frame_observation.h"
#include "data/keypoint_grid.h"
#include "feature/orb_extractor.h"

namespace vslam_test {

inline vslam::data::frame_observation observe_image(const cv::Mat& image, const vslam::camera::base& cam,
                                                    vslam::feature::orb_extractor& extractor) {
    vslam::data::frame_observation obs;
    std::vector<cv::KeyPoint> keypts;
    extractor.extract(image, cv::noArray(), keypts, obs.descriptors_);
    obs.num_keypoints_ = static_cast<unsigned int>(keypts.size());
    // Bearings and grid cells are both computed from the undistorted keypoints, so this step has
    // to come before them.
    cam.undistort_keypoints(keypts, obs.undistorted_keypoints_);
    cam.convert_keypoints_to_bearings(obs.undistorted_keypoints_, obs.bearings_);
    vslam::data::assign_keypoints_to_grid(&cam, obs.undistorted_keypoints_, obs.cell_keypoint_indices_);
    return obs;
}

} // namespace vslam_test
