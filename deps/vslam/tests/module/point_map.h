#pragma once

// A few landmarks of one keyframe in front of grid_camera(), and frames that see them from
// chosen poses with exact keypoints.

#include <algorithm>
#include <memory>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "data/frame.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "map_fixture.h"
#include "match_fixture.h"

namespace vslam_test {

// Landmarks seen by a keyframe at the origin of grid_camera(), and a current camera pose
// whose keypoints are the true projections of those landmarks, each with the landmark's
// descriptor.
struct small_map {
    std::vector<Eigen::Vector3d> points;
    std::vector<cv::Mat> descriptors;
    std::shared_ptr<vslam::data::keyframe> keyfrm;
    std::vector<std::shared_ptr<vslam::data::landmark>> lms;
};

// n landmarks on a raster of cols columns, spacing px apart from (x0, y0); depth 5 for a
// plane, or varying between 4 and 7.
inline small_map make_map(int n, bool planar, vslam::camera::base& cam = grid_camera(), int cols = 6,
                          double spacing = 90.0, double x0 = 80.0, double y0 = 70.0) {
    small_map m;
    cv::RNG rng(11);
    std::vector<vslam_test::keypoint_entry> entries;
    bowvoc::BoWFeatVector feat;
    for (int i = 0; i < n; ++i) {
        const double u = x0 + spacing * (i % cols);
        const double v = y0 + spacing * (i / cols);
        const double z = planar ? 5.0 : 4.0 + 3.0 * ((i * 7) % 11) / 10.0;
        m.points.emplace_back((u - 320.0) * z / 400.0, (v - 240.0) * z / 400.0, z);
        cv::Mat desc(1, 32, CV_8UC1);
        rng.fill(desc, cv::RNG::UNIFORM, 0, 256);
        m.descriptors.push_back(desc);
        entries.push_back({static_cast<float>(u), static_cast<float>(v), 0, 0.0f, desc});
        feat[1].push_back(static_cast<std::uint32_t>(i));
    }
    m.keyfrm = vslam_test::keyframe_of(1, cam, vslam_test::make_observation(entries, cam), Eigen::Matrix4d::Identity(),
                                       feat);
    for (int i = 0; i < n; ++i) {
        m.lms.push_back(vslam_test::landmark_at(static_cast<unsigned int>(i + 1), m.keyfrm, i, m.points[i]));
    }
    return m;
}

// The frame seen from pose_cw; keypoints listed in moved are placed off their projection by offset.
inline vslam::data::frame observe(const small_map& m, const Eigen::Matrix4d& pose_cw,
                                  vslam::camera::base& cam = grid_camera(), const std::vector<int>& moved = {},
                                  float offset = 0.0f) {
    std::vector<vslam_test::keypoint_entry> entries;
    bowvoc::BoWFeatVector feat;
    for (std::size_t i = 0; i < m.points.size(); ++i) {
        const Eigen::Vector3d p = pose_cw.block<3, 3>(0, 0) * m.points[i] + pose_cw.block<3, 1>(0, 3);
        float u = static_cast<float>(320.0 + 400.0 * p.x() / p.z());
        const float v = static_cast<float>(240.0 + 400.0 * p.y() / p.z());
        if (std::find(moved.begin(), moved.end(), static_cast<int>(i)) != moved.end()) {
            u += offset;
        }
        entries.push_back({u, v, 0, 0.0f, m.descriptors[i]});
        feat[1].push_back(static_cast<std::uint32_t>(i));
    }
    return vslam_test::frame_of(cam, vslam_test::make_observation(entries, cam), Eigen::Matrix4d::Identity(), feat);
}

// The last frame at the keyframe's pose, holding every landmark.
inline vslam::data::frame last_frame_of(const small_map& m, vslam::camera::base& cam = grid_camera()) {
    vslam::data::frame last = observe(m, Eigen::Matrix4d::Identity(), cam);
    for (std::size_t i = 0; i < m.lms.size(); ++i) {
        last.add_landmark(m.lms[i], static_cast<unsigned int>(i));
    }
    return last;
}

inline unsigned int num_landmarks(const vslam::data::frame& frm) {
    unsigned int n = 0;
    for (const auto& lm : frm.get_landmarks()) {
        n += lm ? 1 : 0;
    }
    return n;
}

} // namespace vslam_test
