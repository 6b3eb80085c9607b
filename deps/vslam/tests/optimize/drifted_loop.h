#pragma once

// A loop of keyframes whose map has drifted, just after the loop correction moved the last
// keyframe and its neighbours: the input of the essential-graph optimiser.

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "camera/equirectangular.h"
#include "data/graph_node.h"
#include "map_world.h"
#include "optimize/graph_optimizer.h"

namespace vslam_test {

using keyframe_ptr = std::shared_ptr<vslam::data::keyframe>;

inline vslam::camera::equirectangular& graph_camera() {
    static vslam::camera::equirectangular cam("graph", vslam::camera::color_order_t::Gray, 960, 480, 30);
    return cam;
}

inline keyframe_ptr keyframe_at(unsigned int id, const Eigen::Matrix4d& pose_cw, unsigned int num_keypts = 0) {
    return make_test_keyframe(id, pose_cw, &graph_camera(), &test_orb_params(),
                              std::vector<cv::KeyPoint>(num_keypts, keypoint_at(Eigen::Vector2d(100, 100))));
}

inline void hang(const keyframe_ptr& child, const keyframe_ptr& parent) {
    child->graph_node_->set_spanning_parent(parent);
    parent->graph_node_->add_spanning_child(child);
}

inline void covisible(const keyframe_ptr& a, const keyframe_ptr& b, unsigned int shared) {
    a->graph_node_->add_connection(b, shared);
    b->graph_node_->add_connection(a, shared);
}

inline vslam::graph::Sim3 rigid_Sim3(const keyframe_ptr& keyfrm) {
    return vslam::graph::Sim3(keyfrm->get_rot_cw(), keyfrm->get_trans_cw(), 1.0);
}

// A circle of num keyframes turning with the path, in a chain of spanning-tree parents from
// keyframe 0, covisible with their two predecessors. The map has drifted as odometry does:
// from keyframe 1 on, every step turns a little too far about the camera's own axis and
// grows the map's scale, to drift_degrees and drift_scale at the last keyframe. The last
// keyframe has found keyframe 1 again; the loop correction has moved it and its two
// predecessors, with their landmarks, onto the true place at the drifted scale.
struct drifted_loop {
    static constexpr double radius = 1.5;
    int num;
    std::vector<keyframe_ptr> keyfrms;
    vslam::eigen_alloc_vector<Eigen::Matrix4d> true_poses;
    std::vector<double> scales;
    std::vector<std::shared_ptr<vslam::data::landmark>> lms;
    vslam::eigen_alloc_vector<Eigen::Vector3d> true_positions;
    vslam::optimize::keyframe_Sim3_pairs_t before;
    vslam::optimize::keyframe_Sim3_pairs_t after;
    vslam::optimize::loop_connections_t connections;
    vslam::optimize::landmark_correction_record_t record;

    drifted_loop(int num_keyframes, double drift_degrees, double drift_scale) : num(num_keyframes) {
        for (int i = 0; i < num; ++i) {
            const double a = 2.0 * M_PI * i / num;
            const Eigen::Matrix3d rot_wc = Eigen::AngleAxisd(-a, Eigen::Vector3d::UnitY()).toRotationMatrix();
            true_poses.push_back(pose_from(rot_wc, Eigen::Vector3d(radius * std::sin(a), 0.0, -radius * std::cos(a))));
        }
        const int steps = num - 2;
        const Eigen::Matrix3d step_error =
            Eigen::AngleAxisd(drift_degrees * M_PI / 180.0 / steps, Eigen::Vector3d(0.3, 1.0, 0.2).normalized())
                .toRotationMatrix();
        vslam::eigen_alloc_vector<Eigen::Matrix4d> poses = {true_poses[0], true_poses[1]};
        scales = {1.0, 1.0};
        for (int i = 1; i + 1 < num; ++i) {
            const Eigen::Matrix4d rel = true_poses[i + 1] * true_poses[i].inverse();
            scales.push_back(std::pow(drift_scale, static_cast<double>(i) / steps));
            Eigen::Matrix4d drifted = Eigen::Matrix4d::Identity();
            drifted.block<3, 3>(0, 0) = step_error * rel.block<3, 3>(0, 0);
            drifted.block<3, 1>(0, 3) = scales.back() * rel.block<3, 1>(0, 3);
            poses.push_back(drifted * poses.back());
        }
        for (int i = 0; i < num; ++i) {
            keyfrms.push_back(keyframe_at(i, poses[i], 3));
        }
        for (const auto& k : keyfrms) {
            k->graph_node_->set_spanning_root(keyfrms[0]);
        }
        for (int i = 1; i < num; ++i) {
            hang(keyfrms[i], keyfrms[i - 1]);
            covisible(keyfrms[i], keyfrms[i - 1], 200);
            if (i >= 2) {
                covisible(keyfrms[i], keyfrms[i - 2], 120);
            }
        }
        // Three landmarks 2 m before each camera, at their drifted positions.
        for (int i = 0; i < num; ++i) {
            for (unsigned int j = 0; j < 3; ++j) {
                const Eigen::Vector3d p_c(0.5 * (j - 1.0), 0.3 * j - 0.3, 2.0);
                const Eigen::Matrix4d pose_wc = true_poses[i].inverse();
                const Eigen::Vector3d p_w = pose_wc.block<3, 3>(0, 0) * p_c + pose_wc.block<3, 1>(0, 3);
                const Eigen::Matrix4d est_wc = keyfrms[i]->get_pose_wc();
                const Eigen::Vector3d est_w = est_wc.block<3, 3>(0, 0) * (scales[i] * p_c) + est_wc.block<3, 1>(0, 3);
                auto lm =
                    std::make_shared<vslam::data::landmark>(static_cast<unsigned int>(3 * i + j), est_w, keyfrms[i]);
                lm->add_observation(keyfrms[i], j);
                keyfrms[i]->add_landmark(lm, j);
                lms.push_back(lm);
                true_positions.push_back(p_w);
            }
        }

        // The loop correction: the last keyframe's true pose at the drifted scale, carried to
        // its neighbours through their drifted relative poses.
        const auto& curr = keyfrms.back();
        const vslam::graph::Sim3 corrected_cw(Eigen::Matrix3d(true_poses.back().block<3, 3>(0, 0)),
                                              scales.back() * true_poses.back().block<3, 1>(0, 3), scales.back());
        for (int n = num - 3; n < num; ++n) {
            const auto& k = keyfrms[n];
            const Eigen::Matrix4d T_nc = k->get_pose_cw() * curr->get_pose_wc();
            before[k] = rigid_Sim3(k);
            const vslam::graph::Sim3 S_nc(Eigen::Matrix3d(T_nc.block<3, 3>(0, 0)), T_nc.block<3, 1>(0, 3), 1.0);
            after[k] = S_nc * corrected_cw;
        }
        for (const auto& [k, S_after] : after) {
            const vslam::graph::Sim3 S_wn = S_after.inverse();
            for (const auto& lm : k->get_landmarks()) {
                if (lm && record.emplace(lm->id_, k->id_).second) {
                    lm->set_pos_in_world(S_wn.map(before.at(k).map(lm->get_pos_in_world())));
                }
            }
        }
        // Each neighbour's pose becomes the rigid part of its corrected transform.
        for (const auto& [k, S_after] : after) {
            k->set_pose_cw(rigid_part(S_after));
        }
        connections[curr] = {keyfrms[1]};
    }

    static Eigen::Matrix4d rigid_part(const vslam::graph::Sim3& S) {
        Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
        pose.block<3, 3>(0, 0) = S.rotation().toRotationMatrix();
        pose.block<3, 1>(0, 3) = S.translation() / S.scale();
        return pose;
    }

    void optimize(bool fix_scale) {
        vslam::optimize::graph_optimizer(fix_scale).optimize(keyfrms[1], keyfrms.back(), before, after, connections,
                                                             record);
    }

    // Worst rotation error (degrees) and camera-centre error over the radius, against the truth.
    std::pair<double, double> worst_errors() const {
        double worst_deg = 0.0;
        double worst_rel = 0.0;
        for (int i = 0; i < num; ++i) {
            const Eigen::Matrix4d pose = keyfrms[i]->get_pose_cw();
            worst_deg = std::max(worst_deg, degrees_between(pose.block<3, 3>(0, 0), true_poses[i].block<3, 3>(0, 0)));
            worst_rel = std::max(worst_rel, (camera_centre(pose) - camera_centre(true_poses[i])).norm() / radius);
        }
        return {worst_deg, worst_rel};
    }
};

} // namespace vslam_test
