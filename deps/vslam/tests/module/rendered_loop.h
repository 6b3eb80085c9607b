#pragma once

// A circle through the synthetic room, rendered: keyframes 0-23 once around at their true
// poses, then keyframes 24-27 coming back past the start half a step further on each. Each
// keyframe holds the ORB keypoints of its equirectangular view and BoW vectors over a
// vocabulary trained on all views, and is covisible with the keyframes next to it in time.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "camera/equirectangular.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "feature/orb_extractor.h"
#include "feature/orb_params.h"
#include "map_world.h"
#include "observe_image.h"
#include "renderer.h"
#include "trajectory.h"
#include "vocabulary.h"
#include "vocabulary_trainer.h"

namespace vslam_test {

struct rendered_loop {
    static constexpr int num_around = 24;
    static constexpr int num_revisits = 4;
    static constexpr double radius = 1.5;
    // Keyframes sharing landmarks: each with the ones just before and after it.
    static constexpr int num_connected = 1;

    vslam::camera::equirectangular camera{"loop", vslam::camera::color_order_t::Gray, 640, 320, 30};
    vslam::feature::orb_params orb{"loop", 1.2f, 8, 20, 7};
    scene world = make_room(5);
    bowvoc::Vocabulary vocab;
    std::vector<std::shared_ptr<vslam::data::keyframe>> keyfrms;

    // On the circle at the given fraction of a turn, turning with it.
    static Eigen::Matrix4d pose_at_turn(double turn) {
        const double a = 2.0 * M_PI * turn;
        return pose_from(Eigen::AngleAxisd(-a, Eigen::Vector3d::UnitY()).toRotationMatrix(),
                         Eigen::Vector3d(radius * std::sin(a), 0.0, -radius * std::cos(a)));
    }

    rendered_loop() {
        vslam::feature::orb_extractor extractor(&orb, 800);
        std::vector<vslam::data::frame_observation> obs;
        std::vector<cv::Mat> descriptors;
        for (int k = 0; k < num_around + num_revisits; ++k) {
            const double turn = k < num_around ? static_cast<double>(k) / num_around
                                               : (k - num_around + 0.5) / num_around;
            const Eigen::Matrix4d pose = pose_at_turn(turn);
            const cv::Mat image = render_equirectangular(world, pose, static_cast<int>(camera.cols_),
                                                         static_cast<int>(camera.rows_),
                                                         {2.0, static_cast<std::uint32_t>(100 + k)});
            obs.push_back(observe_image(image, camera, extractor));
            descriptors.push_back(obs.back().descriptors_);
        }
        bowvoc::VocabularyTrainer trainer(10, 3);
        trainer.train(descriptors);
        const std::string path = (std::filesystem::temp_directory_path()
                                  / ("vslam_loop_vocabulary_" + std::to_string(::getpid()) + ".bin"))
                                     .string();
        {
            std::ofstream out(path, std::ios::binary);
            trainer.write(out);
        }
        vocab.readFromFile(path);
        std::remove(path.c_str());

        for (int k = 0; k < num_around + num_revisits; ++k) {
            const double turn = k < num_around ? static_cast<double>(k) / num_around
                                               : (k - num_around + 0.5) / num_around;
            keyfrms.push_back(vslam::data::keyframe::make_keyframe(k, 0.1 * k, pose_at_turn(turn), &camera, &orb,
                                                                   obs[k], {}, {}));
            keyfrms.back()->compute_bow(&vocab);
            for (int back = 1; back <= num_connected && back <= k; ++back) {
                keyfrms[k]->graph_node_->add_connection(keyfrms[k - back], 50);
                keyfrms[k - back]->graph_node_->add_connection(keyfrms[k], 50);
            }
        }
    }

    // The scene point a keypoint of keyframe k sees; false when its ray hits nothing.
    bool scene_point(int k, unsigned int idx, Eigen::Vector3d& pos_w) const {
        return surface_point_along(world, keyfrms[k]->get_pose_cw(), keyfrms[k]->observation_.bearings_.at(idx),
                                   pos_w);
    }
};

} // namespace vslam_test
