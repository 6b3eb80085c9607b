#include "module/initializer.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <yaml-cpp/yaml.h>

#include "camera/equirectangular.h"
#include "data/bow_vocabulary_util.h"
#include "data/keyframe.h"
#include "data/keypoint_grid.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "feature/orb_extractor.h"
#include "feature/orb_params.h"
#include "match_fixture.h"
#include "observe_image.h"
#include <Eigen/Geometry>

#include "renderer.h"
#include "scene.h"
#include "trajectory.h"
#include "vocabulary_trainer.h"

namespace {

using namespace vslam;
using vslam_test::grid_camera;

const feature::orb_params& initializer_orb() {
    static const feature::orb_params orb("init", 1.2f, 8, 20, 7);
    return orb;
}

// A grid-camera frame of n keypoints on a raster, each with its own descriptor, shifted by dx.
data::frame raster_frame(int n, float dx, std::vector<float> depths = {}) {
    std::vector<vslam_test::keypoint_entry> entries;
    cv::RNG rng(3);
    for (int i = 0; i < n; ++i) {
        cv::Mat desc(1, 32, CV_8UC1);
        rng.fill(desc, cv::RNG::UNIFORM, 0, 256);
        entries.push_back({40.0f + 40.0f * static_cast<float>(i % 14) + dx, 40.0f + 40.0f * static_cast<float>(i / 14),
                           0, 0.0f, desc});
    }
    auto obs = vslam_test::make_observation(entries);
    obs.depths_ = std::move(depths);
    return data::frame(0.0, &grid_camera(), &initializer_orb(), obs, {});
}

TEST(Initializer, MonocularStatesAndSetups) {
    data::map_database map_db(15);
    module::initializer init(&map_db, nullptr, YAML::Load("{}"));
    EXPECT_EQ(init.get_state(), 0);
    // An undefined setup throws before any state change.
    data::frame first = raster_frame(49, 0.0f);
    EXPECT_THROW(
        {
            try {
                init.initialize(static_cast<camera::setup_type_t>(7), nullptr, first);
            }
            catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Undefined camera setup");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(init.get_state(), 0);

    EXPECT_FALSE(init.initialize(camera::setup_type_t::Monocular, nullptr, first));
    EXPECT_EQ(init.get_state(), 1);
    // 49 area matches: back to state 0, and the next frame is a new initial frame.
    data::frame second = raster_frame(49, 3.0f);
    EXPECT_FALSE(init.initialize(camera::setup_type_t::Monocular, nullptr, second));
    EXPECT_EQ(init.get_state(), 0);
    data::frame third = raster_frame(60, 3.0f);
    EXPECT_FALSE(init.initialize(camera::setup_type_t::Monocular, nullptr, third));
    EXPECT_EQ(init.get_state(), 1);
    // 60 matches of a pure shift: the two-view initialisation fails and the initial frame stays.
    data::frame fourth = raster_frame(60, 6.0f);
    EXPECT_FALSE(init.initialize(camera::setup_type_t::Monocular, nullptr, fourth));
    EXPECT_EQ(init.get_state(), 1);
    init.reset();
    EXPECT_EQ(init.get_state(), 0);
}

TEST(Initializer, StereoNeedsTheMinimumOfDepths) {
    for (const int num_depths : {49, 50}) {
        SCOPED_TRACE(num_depths);
        data::map_database map_db(15);
        module::initializer init(&map_db, nullptr, YAML::Load("{min_num_triangulated_pts: 50}"));
        // A vocabulary is needed for the keyframe's words.
        std::vector<float> depths(60, 0.0f);
        for (int i = 0; i < num_depths; ++i) {
            depths[i] = 2.0f + 0.01f * i;
        }
        data::frame frm = raster_frame(60, 0.0f, depths);
        bowvoc::VocabularyTrainer trainer(4, 2);
        trainer.train({frm.observation_.descriptors_});
        const std::string path = ::testing::TempDir() + "vslam_initializer_vocabulary_" + std::to_string(::getpid());
        {
            std::ofstream out(path, std::ios::binary);
            trainer.write(out);
        }
        std::unique_ptr<bowvoc::Vocabulary> vocab(data::bow_vocabulary_util::load(path));
        std::remove(path.c_str());
        const bool created = init.initialize(camera::setup_type_t::Stereo, vocab.get(), frm);
        EXPECT_EQ(created, num_depths == 50);
        EXPECT_EQ(init.get_state(), num_depths == 50 ? 3 : 1);
        EXPECT_EQ(map_db.get_num_landmarks(), num_depths == 50 ? 50u : 0u);
    }
}

TEST(Initializer, RenderedWalkBuildsTheFirstMap) {
    // A slow walk through the room: 3 cm and 0.3 degrees of yaw a frame.
    const int cols = 640;
    camera::equirectangular cam("equirectangular", camera::color_order_t::Gray, cols, cols / 2, 30);
    const feature::orb_params orb("orb", 1.2f, 8, 20, 7);
    feature::orb_extractor extractor(&orb, 1200);
    const vslam_test::scene world = vslam_test::make_room(4);
    std::vector<data::frame> frames;
    std::vector<cv::Mat> training;
    for (int i = 0; i < 30; ++i) {
        const Eigen::Matrix3d rot_wc = Eigen::AngleAxisd(0.3 * i * M_PI / 180.0, Eigen::Vector3d::UnitY()).toRotationMatrix();
        const Eigen::Matrix4d pose_cw = vslam_test::pose_from(rot_wc, Eigen::Vector3d(0.03 * i, 0.0, 0.01 * i));
        const cv::Mat image = vslam_test::render_equirectangular(world, pose_cw, cols, cols / 2,
                                                                 {2.0, static_cast<std::uint32_t>(i + 1)});
        const data::frame_observation obs = vslam_test::observe_image(image, cam, extractor);
        training.push_back(obs.descriptors_);
        frames.emplace_back(i / 30.0, &cam, &orb, obs, std::unordered_map<unsigned int, data::marker2d>{});
    }
    bowvoc::VocabularyTrainer trainer(8, 3);
    trainer.train(training);
    const std::string path = ::testing::TempDir() + "vslam_initializer_walk_vocabulary_" + std::to_string(::getpid());
    {
        std::ofstream out(path, std::ios::binary);
        trainer.write(out);
    }
    std::unique_ptr<bowvoc::Vocabulary> vocab(data::bow_vocabulary_util::load(path));
    std::remove(path.c_str());

    data::map_database map_db(15);
    map_db.keyframe_next_id_ = 7;
    module::initializer init(&map_db, nullptr, YAML::Load("{use_fixed_seed: true}"));
    std::size_t created_at = frames.size();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const bool made = init.initialize(camera::setup_type_t::Monocular, vocab.get(), frames[i]);
        if (made) {
            created_at = i;
            break;
        }
    }
    ASSERT_LT(created_at, frames.size());
    std::printf("first map from frame %zu, %u landmarks\n", created_at, map_db.get_num_landmarks());
    EXPECT_EQ(init.get_state(), 3);
    EXPECT_EQ(init.get_initial_frame_timestamp(), frames[created_at].timestamp_);
    auto keyfrms = map_db.get_all_keyframes();
    ASSERT_EQ(keyfrms.size(), 2u);
    std::sort(keyfrms.begin(), keyfrms.end(), [](const auto& a, const auto& b) { return a->id_ < b->id_; });
    EXPECT_EQ(keyfrms[0]->id_, 7u);
    EXPECT_EQ(keyfrms[1]->id_, 8u);
    EXPECT_NEAR(keyfrms[0]->compute_median_depth(true), 1.0, 1e-4);
    EXPECT_TRUE(frames[created_at].get_pose_cw().isApprox(keyfrms[1]->get_pose_cw()));
    EXPECT_GE(map_db.get_num_landmarks(), 50u);
    for (const auto& lm : keyfrms[1]->get_landmarks()) {
        if (lm) {
            EXPECT_EQ(lm->get_ref_keyframe(), keyfrms[1]);
        }
    }
}

} // namespace
