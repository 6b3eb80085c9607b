/*
 * Renders views of a synthetic room and builds from them a map whose geometry is exact, because
 * landmark positions come from ray casts instead of triangulation. The constructor observes all
 * keyframes, trains a vocabulary on their descriptors, then adds the keyframes one by one, linking
 * each keypoint to a recent landmark or creating a new one. Landmark summaries and covisibility
 * follow once all observations exist. Tests reach the shared instance through get() and ask it for
 * new frames, for keyframes copied as frames, or for a depth to scale their tolerances by.
 */
#pragma once

// A small map of the rendered room: eight equirectangular keyframes along a walk, landmarks
// at the scene points their keypoints see (the renderer's ray cast), shared between
// keyframes where the same point is detected again, a covisibility graph, a spanning tree,
// BoW vectors and a BoW database. Built once per test process.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "camera/equirectangular.h"
#include "data/bow_database.h"
#include "data/bow_vocabulary_util.h"
#include "data/frame.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "feature/orb_extractor.h"
#include "feature/orb_params.h"
#include "map_fixture.h"
#include "match/base.h"
#include "observe_image.h"
#include "renderer.h"
#include "scene.h"
#include "trajectory.h"
#include "vocabulary_trainer.h"

namespace vslam_test {

// The constructor is private and get() returns a const reference, so tests in one process share a
// single map. The keyframes and landmarks behind the shared pointers can still be changed through
// it, and such a change would reach later tests.
class rendered_map {
public:
    static constexpr int num_keyframes = 8;

    // Camera-from-world pose along the walk; keyframe k is at step k, frames between them
    // at fractional steps.
    static Eigen::Matrix4d walk_pose(double step) {
        const Eigen::Matrix3d rot_wc
            = Eigen::AngleAxisd(4.0 * step * M_PI / 180.0, Eigen::Vector3d(0.05, 1.0, 0.02).normalized())
                  .toRotationMatrix();
        // Each step turns the camera by 4 degrees and moves its centre by 0.12 in x and 0.05 in z.
        // Step 5 is turned by 20 degrees and centred near (0.2, -0.03, -0.05).
        return pose_from(rot_wc, Eigen::Vector3d(-0.4 + 0.12 * step, 0.03 * std::sin(step), -0.3 + 0.05 * step));
    }

    static const rendered_map& get() {
        static const rendered_map m;
        return m;
    }

    // A frame rendered at the pose (noise seed 100 + seed), its BoW computed, no landmarks.
    vslam::data::frame frame_at(const Eigen::Matrix4d& pose_cw, std::uint32_t seed) const {
        // Keyframes use noise seeds 1 to 8, so a seed starting at 100 gives a frame at a
        // keyframe's pose different noise.
        const cv::Mat image = render_equirectangular(world, pose_cw, cols, cols / 2, {2.0, 100 + seed});
        vslam::data::frame frm(1.0, const_cast<vslam::camera::equirectangular*>(&camera), &orb,
                               observe_image(image, camera, extractor()), {});
        frm.compute_bow(vocab.get());
        return frm;
    }

    // The frame of keyframe k, its pose and landmarks included, as a last frame.
    vslam::data::frame frame_of_keyframe(int k) const {
        const auto& keyfrm = keyfrms.at(k);
        vslam::data::frame frm(0.5, const_cast<vslam::camera::equirectangular*>(&camera), &orb, keyfrm->observation_,
                               {});
        frm.set_pose_cw(keyfrm->get_pose_cw());
        const auto lms = keyfrm->get_landmarks();
        // The frame is built from the keyframe's own observation, so a landmark's index is valid
        // for both. Empty slots are skipped.
        for (unsigned int idx = 0; idx < lms.size(); ++idx) {
            if (lms[idx]) {
                frm.add_landmark(lms[idx], idx);
            }
        }
        frm.compute_bow(vocab.get());
        frm.ref_keyframe_ = keyfrm;
        return frm;
    }

    // Median distance from keyframe k to the landmarks it sees.
    double scene_depth(int k) const {
        std::vector<double> distances;
        const Eigen::Vector3d centre = camera_centre(keyfrms.at(k)->get_pose_cw());
        for (const auto& lm : keyfrms.at(k)->get_landmarks()) {
            if (lm) {
                distances.push_back((lm->get_pos_in_world() - centre).norm());
            }
        }
        // Partial ordering is enough to put the middle element in place. For an even count this is
        // the upper of the two middle values, so four distances give the third smallest. A
        // keyframe without landmarks makes at() throw.
        std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
        return distances.at(distances.size() / 2);
    }

    // Has to equal the camera's width: images are rendered cols by cols / 2, here 640 by 320, and
    // same_point wraps horizontal distances at cols.
    const int cols = 640;
    vslam::camera::equirectangular camera{"eq", vslam::camera::color_order_t::Gray, 640, 320, 30};
    const vslam::feature::orb_params orb{"map", 1.2f, 8, 20, 7};
    const scene world = make_room(4);
    std::unique_ptr<bowvoc::Vocabulary> vocab;
    std::unique_ptr<vslam::data::map_database> map_db;
    // Holds the raw pointer of vocab. Members are destroyed in reverse order, so declaring it
    // after vocab lets the database go first.
    std::unique_ptr<vslam::data::bow_database> bow_db;
    std::vector<std::shared_ptr<vslam::data::keyframe>> keyfrms;

private:
    // One extractor, created on first use with a pointer to this map's orb, serves the constructor
    // and later frames. Being static, it can be handed out as non-const from a const method.
    vslam::feature::orb_extractor& extractor() const {
        static vslam::feature::orb_extractor e(&orb, 800);
        return e;
    }

    bool scene_point(const vslam::data::frame_observation& obs, const Eigen::Matrix4d& pose_cw, unsigned int idx,
                     Eigen::Vector3d& pos_w) const {
        const Eigen::Vector3d centre = camera_centre(pose_cw);
        // The transposed rotation takes the bearing from camera to world axes, and the hit
        // distance is then measured along it from the centre. pos_w stays unset when the ray meets
        // no plane.
        const Eigen::Vector3d dir = pose_cw.topLeftCorner<3, 3>().transpose() * obs.bearings_.at(idx);
        const hit h = world.cast(centre, dir);
        if (h.plane_index < 0) {
            return false;
        }
        pos_w = centre + h.distance * dir;
        return true;
    }

    // A landmark of an earlier keyframe that keypoint idx of the keyframe detects again: it
    // projects within 1.5 px (scaled by the level) of the keypoint, lies within 1 % of the
    // distance of the keypoint's scene point, and its descriptor is close.
    std::shared_ptr<vslam::data::landmark> same_point(const std::shared_ptr<vslam::data::keyframe>& keyfrm,
                                                      unsigned int idx, const Eigen::Vector3d& pos_w,
                                                      const std::vector<std::shared_ptr<vslam::data::landmark>>& lms) const {
        const Eigen::Matrix4d pose = keyfrm->get_pose_cw();
        const auto& keypt = keyfrm->observation_.undistorted_keypoints_.at(idx);
        const double distance = (pos_w - camera_centre(pose)).norm();
        for (const auto& lm : lms) {
            // The distance gate scales with range: a point 3 away may differ by 0.03. Skipping
            // landmarks this keyframe already observes keeps one landmark from taking two of its
            // keypoints.
            if ((lm->get_pos_in_world() - pos_w).norm() > 0.01 * distance || lm->is_observed_in_keyframe(keyfrm)) {
                continue;
            }
            Eigen::Vector2d reproj;
            float x_right = 0.0f;
            camera.reproject_to_image(pose.topLeftCorner<3, 3>(), pose.topRightCorner<3, 1>(), lm->get_pos_in_world(),
                                      reproj, x_right);
            double dx = std::abs(keypt.pt.x - reproj.x());
            // The image wraps around horizontally. A keypoint at x = 638 and a projection at x = 2
            // differ by 636, but are only min(636, 640 - 636) = 4 px apart.
            dx = std::min(dx, cols - dx);
            if (std::hypot(dx, keypt.pt.y - reproj.y()) > 1.5 * orb.scale_factors_.at(keypt.octave)) {
                continue;
            }
            const cv::Mat desc = keyfrm->observation_.descriptors_.row(static_cast<int>(idx));
            if (vslam::match::descriptor_distance(desc, lm->get_descriptor()) <= 80) {
                // The first landmark to pass all gates wins, not the closest, so the result
                // depends on the order of lms.
                return lm;
            }
        }
        return nullptr;
    }

    // Rendering has its own loop because the vocabulary is trained on the descriptors of all
    // views, and no keyframe can compute its BoW vector before that.
    rendered_map() {
        std::vector<vslam::data::frame_observation> observations;
        std::vector<cv::Mat> training;
        for (int k = 0; k < num_keyframes; ++k) {
            const cv::Mat image = render_equirectangular(world, walk_pose(k), cols, cols / 2,
                                                         {2.0, static_cast<std::uint32_t>(k + 1)});
            observations.push_back(observe_image(image, camera, extractor()));
            training.push_back(observations.back().descriptors_);
        }
        bowvoc::VocabularyTrainer trainer(10, 3);
        trainer.train(training);
        // The process id keeps test processes running at the same time from overwriting each
        // other's file.
        const std::string path = ::testing::TempDir() + "vslam_rendered_map_vocabulary_" + std::to_string(::getpid());
        {
            // The inner scope closes the stream, so the file is completely written before it is
            // loaded.
            std::ofstream out(path, std::ios::binary);
            trainer.write(out);
        }
        vocab.reset(vslam::data::bow_vocabulary_util::load(path));
        std::remove(path.c_str());
        map_db = std::make_unique<vslam::data::map_database>(15);
        bow_db = std::make_unique<vslam::data::bow_database>(vocab.get());

        std::vector<std::shared_ptr<vslam::data::landmark>> lms;
        unsigned int next_lm_id = 0;
        for (int k = 0; k < num_keyframes; ++k) {
            auto keyfrm = keyframe_of(static_cast<unsigned int>(k), camera, observations[k], walk_pose(k), {}, orb);
            keyfrm->compute_bow(vocab.get());
            if (k == 0) {
                keyfrm->graph_node_->set_spanning_root(keyfrm);
                map_db->add_spanning_root(keyfrm);
            }
            else {
                // The spanning tree is a plain chain: keyframe k hangs below k - 1, and keyframe 0
                // is the root of all.
                keyfrm->graph_node_->set_spanning_parent(keyfrms.back());
                keyfrms.back()->graph_node_->add_spanning_child(keyfrm);
                keyfrm->graph_node_->set_spanning_root(keyfrms.front());
            }
            // Landmarks of the two keyframes before: the walk leaves the others behind.
            std::vector<std::shared_ptr<vslam::data::landmark>> recent;
            // Keyframe 5 looks at keyframes 3 and 4, keyframe 1 only at 0, and keyframe 0 at none.
            // A landmark seen by both is listed once.
            for (int j = std::max(0, k - 2); j < k; ++j) {
                for (const auto& lm : keyfrms[j]->get_landmarks()) {
                    if (lm && std::find(recent.begin(), recent.end(), lm) == recent.end()) {
                        recent.push_back(lm);
                    }
                }
            }
            std::vector<std::shared_ptr<vslam::data::landmark>> new_lms;
            for (unsigned int idx = 0; idx < observations[k].num_keypoints_; ++idx) {
                Eigen::Vector3d pos_w;
                if (!scene_point(observations[k], walk_pose(k), idx, pos_w)) {
                    continue;
                }
                // recent was filled before this loop, so landmarks created for this keyframe are
                // not candidates: two of its keypoints on one scene point become two landmarks.
                if (auto lm = same_point(keyfrm, idx, pos_w, recent)) {
                    lm->connect_to_keyframe(keyfrm, idx);
                    continue;
                }
                new_lms.push_back(landmark_at(next_lm_id++, keyfrm, idx, pos_w));
            }
            lms.insert(lms.end(), new_lms.begin(), new_lms.end());
            map_db->add_keyframe(keyfrm);
            // Comes after compute_bow, since the database files a keyframe under its BoW words.
            bow_db->add_keyframe(keyfrm);
            keyfrms.push_back(keyfrm);
        }
        for (const auto& lm : lms) {
            // Descriptor, mean normal and scale range summarise the views of a landmark, so they
            // wait until later keyframes have been connected too.
            lm->compute_descriptor();
            lm->update_mean_normal_and_obs_scale_variance();
            map_db->add_landmark(lm);
        }
        for (const auto& keyfrm : keyfrms) {
            // Covisibility is counted from shared landmarks, so it also needs the finished
            // associations.
            keyfrm->graph_node_->update_connections(15);
        }
    }
};

} // namespace vslam_test
