#pragma once

// Equirectangular renders of the room from a camera turning 2 degrees a frame about a
// tilted axis, with the keypoint records of every frame.

#include <cstdint>
#include <vector>

#include <Eigen/Geometry>

#include "camera/equirectangular.h"
#include "data/frame_observation.h"
#include "feature/orb_extractor.h"
#include "observe_image.h"
#include "renderer.h"
#include "scene.h"
#include "trajectory.h"

namespace vslam_test {

struct turning_sequence {
    std::vector<Eigen::Matrix4d> poses;
    std::vector<vslam::data::frame_observation> observations;
};

// The camera starts at (0.1, 0, -0.2) and moves walk metres a frame along x and 0.3 walk
// along z; frame i has noise seed i + 1.
inline turning_sequence render_turning(const vslam::camera::equirectangular& cam,
                                       vslam::feature::orb_extractor& extractor, int num_frames, double walk = 0.0) {
    const scene world = make_room(4);
    const Eigen::Vector3d axis = Eigen::Vector3d(0.3, 1.0, 0.2).normalized();
    const int cols = static_cast<int>(cam.cols_);
    turning_sequence seq;
    for (int i = 0; i < num_frames; ++i) {
        const Eigen::Matrix3d rot_wc = Eigen::AngleAxisd(2.0 * i * M_PI / 180.0, axis).toRotationMatrix();
        const Eigen::Vector3d centre(0.1 + walk * i, 0.0, -0.2 + 0.3 * walk * i);
        seq.poses.push_back(pose_from(rot_wc, centre));
        const cv::Mat img = render_equirectangular(world, seq.poses.back(), cols, cols / 2,
                                                   {2.0, static_cast<std::uint32_t>(i + 1)});
        seq.observations.push_back(observe_image(img, cam, extractor));
    }
    return seq;
}

} // namespace vslam_test
