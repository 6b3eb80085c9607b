// Hand-made cameras, observations, keyframes and landmarks for the map tests.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "camera/rectilinear.h"
#include "data/frame.h"
#include "data/frame_observation.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/keypoint_grid.h"
#include "data/landmark.h"
#include "feature/orb_params.h"

namespace vslam_test {

using namespace vslam;

// Camera-from-world pose of a camera at `centre` with the given world-from-camera rotation.
inline Eigen::Matrix4d pose_cw_at(const Eigen::Vector3d& centre,
                                  const Eigen::Matrix3d& rot_wc = Eigen::Matrix3d::Identity()) {
    Eigen::Matrix4d pose_cw = Eigen::Matrix4d::Identity();
    pose_cw.block<3, 3>(0, 0) = rot_wc.transpose();
    pose_cw.block<3, 1>(0, 3) = -rot_wc.transpose() * centre;
    return pose_cw;
}

// A descriptor row with `bits` leading bits set.
inline cv::Mat descriptor_with_bits(unsigned int bits) {
    cv::Mat desc = cv::Mat::zeros(1, 32, CV_8U);
    for (unsigned int b = 0; b < bits; ++b) {
        desc.at<uint8_t>(0, static_cast<int>(b / 8)) |= static_cast<uint8_t>(1u << (b % 8));
    }
    return desc;
}

struct map_fixture {
    camera::perspective mono{"mono",  camera::setup_type_t::Monocular, camera::color_order_t::Gray, 640, 480, 30,
                             500, 500, 320, 240, 0, 0, 0, 0, 0, 0, 40};
    camera::perspective stereo{"stereo", camera::setup_type_t::Stereo, camera::color_order_t::Gray, 640, 480, 30,
                               500, 500, 320, 240, 0, 0, 0, 0, 0, 50, 40};
    feature::orb_params orb{"orb", 1.2f, 8, 20, 7};

    // Keypoint i at (20 + 7i mod 600, 20 + 5i mod 440), octave i mod 3, descriptor bytes filled with i;
    // stereo cameras get right x values of x - 10.
    data::frame_observation observation(unsigned int num_keypts, const camera::base* cam = nullptr) const {
        cam = cam ? cam : &mono;
        std::vector<cv::KeyPoint> keypts;
        cv::Mat descs(static_cast<int>(num_keypts), 32, CV_8U);
        std::vector<float> x_rights;
        std::vector<float> depths;
        for (unsigned int i = 0; i < num_keypts; ++i) {
            const float x = 20.0f + static_cast<float>((7 * i) % 600);
            const float y = 20.0f + static_cast<float>((5 * i) % 440);
            keypts.emplace_back(x, y, 31.0f, static_cast<float>(i % 360), 1.0f, static_cast<int>(i % 3));
            descs.row(static_cast<int>(i)).setTo(cv::Scalar(i % 256));
            if (cam->setup_type_ != camera::setup_type_t::Monocular) {
                x_rights.push_back(x - 10.0f);
                depths.push_back(2.0f + 0.1f * static_cast<float>(i));
            }
        }
        camera::bearings_t bearings;
        cam->convert_keypoints_to_bearings(keypts, bearings);
        data::keypoint_grid_t grid;
        data::assign_keypoints_to_grid(cam, keypts, grid);
        return {num_keypts, descs, keypts, bearings, x_rights, depths, grid};
    }

    std::shared_ptr<data::keyframe> new_keyframe(unsigned int id,
                                                 const Eigen::Matrix4d& pose_cw = Eigen::Matrix4d::Identity(),
                                                 unsigned int num_keypts = 40, camera::base* cam = nullptr) const {
        camera::base* used = cam ? cam : const_cast<camera::perspective*>(&mono);
        return data::keyframe::make_keyframe(id, 0.1 * id, pose_cw, used, &orb, observation(num_keypts, used), {}, {});
    }

    // A root keyframe of a new spanning tree.
    std::shared_ptr<data::keyframe> new_root(unsigned int id,
                                             const Eigen::Matrix4d& pose_cw = Eigen::Matrix4d::Identity()) const {
        auto kf = new_keyframe(id, pose_cw);
        kf->graph_node_->set_spanning_root(kf);
        return kf;
    }
};

// A landmark at `pos_w` seen by the keyframes at the given keypoint indices; the first is its reference.
inline std::shared_ptr<data::landmark> seen_by(
    unsigned int id, const Eigen::Vector3d& pos_w,
    const std::vector<std::pair<std::shared_ptr<data::keyframe>, unsigned int>>& views) {
    auto lm = std::make_shared<data::landmark>(id, pos_w, views.front().first);
    for (const auto& view : views) {
        lm->connect_to_keyframe(view.first, view.second);
    }
    return lm;
}

// Landmarks shared by groups of keyframes, each keyframe filling its keypoint slots in order.
struct covisibility_builder {
    unsigned int next_lm_id = 0;
    std::map<unsigned int, unsigned int> next_slot;
    std::vector<std::shared_ptr<data::landmark>> landmarks;

    void share(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms, unsigned int count) {
        for (unsigned int c = 0; c < count; ++c) {
            auto lm = std::make_shared<data::landmark>(next_lm_id++, Eigen::Vector3d(0.1 * c, 0, 5), keyfrms.front());
            for (const auto& keyfrm : keyfrms) {
                lm->connect_to_keyframe(keyfrm, next_slot[keyfrm->id_]++);
            }
            landmarks.push_back(lm);
        }
    }
};

} // namespace vslam_test
