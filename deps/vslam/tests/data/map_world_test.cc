/*
 * Runs extraction, vocabulary training and both keyframe lookups on a rendered image sequence with
 * known poses. rendered_map turns each image into a frame and trains a vocabulary on all
 * descriptors. The test then stores the even frames as keyframes and queries with the odd ones, so
 * the right answers are the frames just before and after. One lookup goes by visual words, the
 * other by pose.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>


#include "camera/equirectangular.h"
#include "data/bow_database.h"
#include "data/bow_vocabulary_util.h"
#include "data/frame.h"
#include "data/keyframe.h"
#include "data/keypoint_grid.h"
#include "data/map_database.h"
#include "feature/orb_extractor.h"
#include "feature/orb_params.h"
#include "png_file.h"
#include "sequence.h"
#include "vocabulary_trainer.h"

namespace vslam_test {
namespace {

using namespace vslam;

// Frames of the rendered equirectangular walk with their true poses, and a vocabulary trained on them.
struct rendered_map {
    // The camera takes its size from seq, so seq has to be declared first. The frames are given
    // pointers to camera and orb, so this object must stay in place while they are used.
    rendered_sequence seq = room_walk_equirectangular();
    camera::equirectangular camera{"equirectangular", camera::color_order_t::Gray,
                                   static_cast<unsigned int>(seq.cols), static_cast<unsigned int>(seq.rows), 30};
    feature::orb_params orb{"orb", 1.2f, 8, 20, 7};
    std::vector<data::frame> frames;
    std::unique_ptr<bowvoc::Vocabulary> vocab;

    rendered_map() {
        feature::orb_extractor extractor(&orb, 1200);
        std::vector<cv::Mat> training;
        for (size_t i = 0; i < seq.frames.size(); ++i) {
            const cv::Mat image = read_png(seq.frames[i]);
            std::vector<cv::KeyPoint> keypts;
            // Copies of a cv::Mat share one buffer. A fresh matrix per image keeps the next
            // extraction from overwriting descriptors already held by a frame and by the training
            // set.
            cv::Mat descs;
            extractor.extract(image, cv::noArray(), keypts, descs);
            data::frame_observation obs;
            obs.num_keypoints_ = static_cast<unsigned int>(keypts.size());
            obs.descriptors_ = descs;
            // Bearings and grid are both computed from the undistorted keypoints, so this step
            // comes first.
            camera.undistort_keypoints(keypts, obs.undistorted_keypoints_);
            camera.convert_keypoints_to_bearings(obs.undistorted_keypoints_, obs.bearings_);
            data::assign_keypoints_to_grid(&camera, obs.undistorted_keypoints_, obs.cell_keypoint_indices_);
            frames.emplace_back(seq.truth[i].timestamp, &camera, &orb, obs,
                                std::unordered_map<unsigned int, data::marker2d>{});
            frames.back().set_pose_cw(seq.truth[i].pose_cw);
            training.push_back(descs);
        }
        bowvoc::VocabularyTrainer trainer(8, 3);
        trainer.train(training);
        // The process id keeps test processes running at the same time from sharing a file.
        const std::string path = ::testing::TempDir() + "vslam_map_world_vocabulary_" + std::to_string(::getpid());
        {
            // The inner scope closes the stream, which flushes the file before it is loaded.
            std::ofstream out(path, std::ios::binary);
            trainer.write(out);
        }
        vocab.reset(data::bow_vocabulary_util::load(path));
        std::remove(path.c_str());
    }
};

TEST(RenderedMap, KeyframesFoundByWordsAndByPoseAreTheNeighbours) {
    rendered_map m;
    ASSERT_FALSE(m.seq.folder.empty());
    ASSERT_GE(m.frames.size(), 10u);
    data::map_database map_db(15);
    data::bow_database bow_db(m.vocab.get());
    // Every other frame becomes a keyframe.
    for (size_t i = 0; i < m.frames.size(); i += 2) {
        ASSERT_GT(m.frames[i].observation_.num_keypoints_, 200u);
        // The keyframe id is the frame index, so the neighbours of odd frame i have ids i - 1 and
        // i + 1.
        auto keyfrm = data::keyframe::make_keyframe(static_cast<unsigned int>(i), m.frames[i]);
        keyfrm->compute_bow(m.vocab.get());
        ASSERT_TRUE(keyfrm->bow_is_available());
        map_db.add_keyframe(keyfrm);
        bow_db.add_keyframe(keyfrm);
    }
    // Stopping while i + 1 is still an index ensures a following keyframe: ten frames give queries
    // 1, 3, 5 and 7.
    for (size_t i = 1; i + 1 < m.frames.size(); i += 2) {
        auto& frm = m.frames[i];
        frm.compute_bow(m.vocab.get());
        const auto candidates = bow_db.acquire_keyframes(frm.bow_vector_, 0.0f, {});
        ASSERT_FALSE(candidates.empty()) << i;
        std::shared_ptr<data::keyframe> best;
        float best_score = -1.0f;
        for (size_t c = 0; c < candidates.size(); ++c) {
            if (c > 0) {
                EXPECT_LT(candidates[c - 1]->id_, candidates[c]->id_);
            }
            const float s =
                data::bow_vocabulary_util::score(m.vocab.get(), frm.bow_vector_, candidates[c]->bow_vector_);
            // Starting from -1 lets a score of 0 be chosen, and the strict comparison keeps the
            // earlier candidate on a tie.
            if (best_score < s) {
                best_score = s;
                best = candidates[c];
            }
        }
        // The ids are unsigned, so without the casts 4 - 5 would wrap around. For frame 5 only
        // keyframes 4 and 6 pass.
        EXPECT_LE(std::abs(static_cast<int>(best->id_) - static_cast<int>(i)), 1) << i;

        // The keyframes before and after are the closest by pose.
        const auto prev = map_db.get_keyframe(static_cast<unsigned int>(i - 1));
        const auto next = map_db.get_keyframe(static_cast<unsigned int>(i + 1));
        // The reach is the distance to the farther neighbour plus one percent, so rounding cannot
        // push it out. No two rotations differ by more than pi, which leaves distance to decide.
        const double reach = std::max((prev->get_trans_wc() - frm.get_trans_wc()).norm(),
                                      (next->get_trans_wc() - frm.get_trans_wc()).norm()) * 1.01;
        const auto close = map_db.get_close_keyframes(frm.get_pose_cw(), reach, M_PI);
        EXPECT_NE(std::find(close.begin(), close.end(), prev), close.end()) << i;
        EXPECT_NE(std::find(close.begin(), close.end(), next), close.end()) << i;
    }
}

} // namespace
} // namespace vslam_test
