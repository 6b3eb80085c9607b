#pragma once

// Hand-made keypoint records for the matcher tests: descriptors at chosen Hamming distances
// and keypoints placed on a small undistorted pinhole camera's grid.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "camera/rectilinear.h"
#include "data/frame_observation.h"
#include "data/keypoint_grid.h"

namespace vslam_test {

// A 640 x 480 pinhole camera without distortion, focal length 400.
inline vslam::camera::perspective& grid_camera() {
    static vslam::camera::perspective cam("grid", vslam::camera::setup_type_t::Monocular,
                                                vslam::camera::color_order_t::Gray, 640, 480, 30, 400, 400, 320, 240,
                                                0, 0, 0, 0, 0, 0, 40);
    return cam;
}

// A 32-byte descriptor whose bits [first, first + count) are set: two of them with the same
// first bit are |count_a - count_b| apart.
inline cv::Mat bits_descriptor(int count, int first = 0) {
    cv::Mat d(1, 32, CV_8UC1, cv::Scalar(0));
    for (int b = first; b < first + count; ++b) {
        d.at<std::uint8_t>(0, (b % 256) / 8) |= static_cast<std::uint8_t>(1u << (b % 8));
    }
    return d;
}

struct keypoint_entry {
    float x;
    float y;
    int octave;
    float angle;
    cv::Mat descriptor;
};

// A keypoint record with bearings and grid over the given keypoints.
inline vslam::data::frame_observation make_observation(const std::vector<keypoint_entry>& entries,
                                                       const vslam::camera::base& cam = grid_camera()) {
    vslam::data::frame_observation obs;
    obs.num_keypoints_ = static_cast<unsigned int>(entries.size());
    obs.descriptors_ = cv::Mat(static_cast<int>(entries.size()), 32, CV_8UC1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        cv::KeyPoint kp(entries[i].x, entries[i].y, 31.0f, entries[i].angle, 0.0f, entries[i].octave);
        obs.undistorted_keypoints_.push_back(kp);
        entries[i].descriptor.copyTo(obs.descriptors_.row(static_cast<int>(i)));
    }
    cam.convert_keypoints_to_bearings(obs.undistorted_keypoints_, obs.bearings_);
    vslam::data::assign_keypoints_to_grid(&cam, obs.undistorted_keypoints_, obs.cell_keypoint_indices_);
    return obs;
}

} // namespace vslam_test
