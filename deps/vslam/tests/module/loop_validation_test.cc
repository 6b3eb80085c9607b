/*
 * Checks how the detector validates loop candidates against the current keyframe, through matching
 * stages that end in a similarity transform. Candidates are added by hand, so no search of the
 * database comes before. The current keyframe must be set and the candidates added before
 * validate_candidates runs; afterwards the detector holds the selected keyframe, the Sim3 and the
 * matched landmarks. The captured debug log tells at which stage a candidate dropped out. A known
 * drift of the current keyframe's part of the map supplies the true transform to compare with.
 */
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "data/bow_database.h"
#include "log_capture.h"
#include "loop_place.h"
#include "rendered_loop.h"
#include "module/loop_detector.h"

using namespace vslam;
using namespace vslam_test;

namespace {

struct validation_run {
    bool validated = false;
    std::string log;
};

// The capture is in place, at debug level, before the detector runs, because the tests read from
// the messages how far each candidate came.
validation_run validate(module::loop_detector& detector, const loop_place& place,
                        const std::vector<std::shared_ptr<data::keyframe>>& candidates) {
    log_capture capture(spdlog::level::debug);
    detector.set_current_keyframe(place.current);
    for (const auto& c : candidates) {
        detector.add_loop_candidate(c);
    }
    validation_run run;
    run.validated = detector.validate_candidates();
    run.log = capture.text();
    return run;
}

// A keyframe at the candidate's pose seeing only the first n of the shared points, with
// landmarks of its own at their true positions.
std::shared_ptr<data::keyframe> partial_candidate(const loop_place& place, unsigned int id, unsigned int n) {
    const auto& src = place.candidate->observation_;
    // n must not exceed the candidate's keypoint count, 300 with the default options, or the end
    // iterator would run past the vector.
    std::vector<cv::KeyPoint> keypts(src.undistorted_keypoints_.begin(), src.undistorted_keypoints_.begin() + n);
    auto obs = observation_of(keypts);
    obs.descriptors_ = src.descriptors_.rowRange(0, static_cast<int>(n)).clone();
    loop_camera().convert_keypoints_to_bearings(obs.undistorted_keypoints_, obs.bearings_);
    data::assign_keypoints_to_grid(&loop_camera(), obs.undistorted_keypoints_, obs.cell_keypoint_indices_);
    auto keyfrm = data::keyframe::make_keyframe(id, 0.1 * id, place.candidate->get_pose_cw(), &loop_camera(),
                                                &test_orb_params(), obs, {}, single_node(n));
    for (unsigned int i = 0; i < n; ++i) {
        // Keyframe 7 with 60 points gets ids 20700 to 20759, clear of make_loop_place's 0 to 299
        // and 10000 to 10359. More than 100 points would run into the ids of the next keyframe.
        // Landmark i belongs to keypoint i, because candidate_lms was filled in keypoint order.
        auto lm = std::make_shared<data::landmark>(20000 + 100 * id + i, place.candidate_lms[i]->get_pos_in_world(),
                                                   keyfrm);
        lm->connect_to_keyframe(keyfrm, i);
        lm->compute_descriptor();
        lm->update_mean_normal_and_obs_scale_variance();
    }
    return keyfrm;
}

} // namespace

TEST(LoopValidation, TrueCandidateIsSelectedWithItsSim3) {
    const auto place = make_loop_place({});
    // An unrelated keyframe is tried first and fails at the BoW matching.
    loop_place_options other;
    // The seed changes the surface points and the noise. The descriptors come from cv::randu,
    // whose global generator has moved on since the first place was made, so the decoy's
    // descriptors differ as well.
    other.seed = 99;
    other.candidate_id = 2;
    const auto decoy = make_loop_place(other);

    data::bow_database bow_db(nullptr);
    module::loop_detector detector(&bow_db, nullptr, YAML::Load("{}"), false);
    const auto run = validate(detector, place, {decoy.candidate, place.candidate});
    ASSERT_TRUE(run.validated) << run.log;
    EXPECT_EQ(detector.get_selected_candidate_keyframe(), place.candidate);
    EXPECT_EQ(run.log.find("keyframe 2 - keyframe 40"), std::string::npos);
    EXPECT_EQ(run.log.find("num_matches_brute_force"), std::string::npos);

    const graph::Sim3 S = detector.get_Sim3_world_to_current();
    const graph::Sim3& truth = place.true_Sim3_world_to_current;
    const double deg = degrees_between(S.rotation().toRotationMatrix(), truth.rotation().toRotationMatrix());
    const double scale_err = std::abs(S.scale() / truth.scale() - 1.0);
    const double trans_err = (S.translation() - truth.translation()).norm() / truth.translation().norm();
    std::cout << "loop Sim3 against the truth: " << deg << " deg, scale " << 100.0 * scale_err << " %, translation "
              << 100.0 * trans_err << " %\n";
    EXPECT_LT(deg, 1.0);
    EXPECT_LT(scale_err, 0.02);
    EXPECT_LT(trans_err, 0.02);

    const auto matched = detector.current_matched_landmarks_observed_in_candidate();
    // One slot per keypoint of the current keyframe, 300 shared plus 60 of its own, whether
    // matched or not. The second list holds landmarks on the candidate's side instead: its own
    // 300, as it has no neighbours to add more.
    EXPECT_EQ(matched.size(), place.current->observation_.num_keypoints_);
    EXPECT_EQ(detector.current_matched_landmarks_observed_in_candidate_covisibilities().size(),
              place.candidate_lms.size());

    // The selected candidate stays protected from culling; the other is released.
    auto root = make_test_keyframe(0, Eigen::Matrix4d::Identity(), &loop_camera(), &test_orb_params(), {});
    root->graph_node_->set_spanning_root(root);
    // Both candidates hang under the same root, so the tree gives no reason for one to be erased
    // and the other kept.
    for (const auto& k : {decoy.candidate, place.candidate}) {
        k->graph_node_->set_spanning_root(root);
        k->graph_node_->set_spanning_parent(root);
        root->graph_node_->add_spanning_child(k);
        k->prepare_for_erasing(place.map_db.get(), &bow_db);
    }
    EXPECT_TRUE(decoy.candidate->will_be_erased());
    EXPECT_FALSE(place.candidate->will_be_erased());
}

TEST(LoopValidation, StagesEndWhereTheirCountsFall) {
    // shared is the number of points the partial candidate sees. selected tells whether the
    // detector holds that candidate afterwards, and an empty message means that the log must not
    // even show the check of the candidate starting.
    struct stage_case {
        const char* name;
        unsigned int shared;
        std::string settings;
        bool validated;
        bool selected;
        std::string message;
    };
    // Shared points have equal descriptors and nearly exact pixels, so a stage is expected to
    // match all of them and the count decides where the candidate stops. A count equal to its
    // threshold passes: 25 gets through stage 2 and stops at stage 3, 40 gets through both. A
    // num_matches_thr of 10 lets these small counts past the BoW stage.
    const std::vector<stage_case> cases = {
        {"24 after the stage-2 projection", 24, "{num_matches_thr: 10}", false, false,
         "2. Number of matches (24) < threshold (25)"},
        {"25 pass stage 2, then stage 3 fails", 25, "{num_matches_thr: 10}", false, false,
         "3. Number of matches (25) < threshold (40)"},
        {"40 final matches pass", 40, "{num_matches_thr: 10}", true, true, "acquired 40 matches after projection-match"},
        {"40 final matches under a threshold of 41", 40, "{num_matches_thr: 10, num_final_matches_threshold: 41}",
         false, true, "destruct loop candidate because enough matches not acquired (< 41)"},
        {"robust matcher below its threshold", 60, "{num_matches_thr_robust_matcher: 61}", false, false,
         "num_matches_brute_force: 60"},
        {"BoW matches below their threshold", 60, "{num_matches_thr: 61}", false, false, ""},
    };
    const auto place = make_loop_place({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data::bow_database bow_db(nullptr);
        // Each case needs a new detector, because a selection outlives the call that made it.
        module::loop_detector detector(&bow_db, nullptr, YAML::Load(c.settings), false);
        const auto candidate = partial_candidate(place, 7, c.shared);
        const auto run = validate(detector, place, {candidate});
        EXPECT_EQ(run.validated, c.validated) << run.log;
        // Only the final count can fail after a selection; the selection stays in the members.
        EXPECT_EQ(detector.get_selected_candidate_keyframe() == candidate, c.selected);
        if (c.message.empty()) {
            EXPECT_EQ(run.log.find("Checking if the loop candidate"), std::string::npos) << run.log;
        } else {
            EXPECT_NE(run.log.find(c.message), std::string::npos) << run.log;
        }
    }
}

TEST(LoopValidation, AFailureAtStageThreeEndsTheSearch) {
    const auto place = make_loop_place({});
    data::bow_database bow_db(nullptr);
    module::loop_detector detector(&bow_db, nullptr, YAML::Load("{num_matches_thr: 10}"), false);
    // Candidate 3 fails at stage 3; candidate 5 would pass but is never tried.
    const auto weak = partial_candidate(place, 3, 30);
    // 30 matches clear the 25 of stage 2 but not the 40 of stage 3. The weak candidate has the
    // lower id and is added first, so it is tried before the good one.
    const auto run = validate(detector, place, {weak, place.candidate});
    EXPECT_FALSE(run.validated);
    EXPECT_NE(run.log.find("3. Number of matches (30) < threshold (40)"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("keyframe 5 - keyframe 40"), std::string::npos) << run.log;
    EXPECT_FALSE(detector.get_selected_candidate_keyframe());
}

TEST(LoopValidation, ScaleReferences) {
    // An even count takes the lower middle value: sorted, 0.8, 0.9, 1.1, 1.2 gives 0.9 and not the
    // mean 1.0.
    EXPECT_FLOAT_EQ(module::median_scale({1.2f, 0.8f, 1.1f, 0.9f}), 0.9f);
    EXPECT_FLOAT_EQ(module::median_scale({1.3f, 0.8f, 1.0f}), 1.0f);
    EXPECT_FLOAT_EQ(module::median_scale({1.1f}), 1.1f);

    // The candidate-side point 2 m ahead; the current keyframe's own point 3 m away, turned
    // by the given angle about the vertical.
    const Eigen::Matrix4d identity = Eigen::Matrix4d::Identity();
    const struct {
        double degrees;
        float ratio;
    } rows[] = {{0.0, 1.5f}, {0.45, 1.5f}, {0.55, 0.0f}, {90.0, 0.0f}};
    // Both frames are the identity, so the ratio is 3 m / 2 m = 1.5 while the directions agree.
    // The cutoff lies between 0.45 and 0.55 degrees, and past it the result is 0 instead of a
    // ratio.
    for (const auto& row : rows) {
        const Eigen::Vector3d p2 =
            3.0 * (Eigen::AngleAxisd(row.degrees * M_PI / 180.0, Eigen::Vector3d::UnitY()) * Eigen::Vector3d::UnitZ());
        EXPECT_FLOAT_EQ(module::scale_ratio_if_aligned(identity, Eigen::Vector3d(0, 0, 2), Eigen::Matrix3d::Identity(),
                                                       Eigen::Vector3d::Zero(), p2),
                        row.ratio)
            << row.degrees;
    }
}

TEST(LoopValidation, RenderedRevisitIsValidatedWithItsSim3) {
    const rendered_loop loop;
    // The early keyframes hold landmarks at the surface points their keypoints see.
    std::vector<std::shared_ptr<data::landmark>> lms;
    for (int k = 0; k <= 5; ++k) {
        for (unsigned int idx = 0; idx < loop.keyfrms[k]->observation_.num_keypoints_; ++idx) {
            Eigen::Vector3d pos_w;
            // Keypoints for which scene_point returns false get no landmark. The ids 1000 * k +
            // idx stay unique only while a keyframe has at most 1000 keypoints.
            if (loop.scene_point(k, idx, pos_w)) {
                auto lm = std::make_shared<data::landmark>(1000 * k + idx, pos_w, loop.keyfrms[k]);
                lm->connect_to_keyframe(loop.keyfrms[k], idx);
                lm->compute_descriptor();
                lm->update_mean_normal_and_obs_scale_variance();
                lms.push_back(lm);
            }
        }
    }
    // The returning keyframe 26 in a drifted map, with landmarks of its own.
    const auto& seen = loop.keyfrms[26];
    const auto drift = map_drift(5.0, 1.05);
    auto current = data::keyframe::make_keyframe(40, seen->timestamp_, drifted_pose(seen->get_pose_cw(), drift),
                                                 seen->camera_, seen->orb_params_, seen->observation_,
                                                 seen->bow_vector_, seen->bow_feature_vector_);
    for (unsigned int idx = 0; idx < seen->observation_.num_keypoints_; ++idx) {
        Eigen::Vector3d pos_w;
        if (loop.scene_point(26, idx, pos_w)) {
            // Moving the point by drift and the camera by drifted_pose leaves the pixel as it was.
            // For a true pose (Rc, tc), Rc R^T (s R x + t) + s tc - Rc R^T t = s (Rc x + tc), the
            // same camera point 1.05 times as far away. That is why the observation of keyframe 26
            // can be reused unchanged.
            auto lm = std::make_shared<data::landmark>(100000 + idx, drift.map(pos_w), current);
            lm->connect_to_keyframe(current, idx);
            lm->compute_descriptor();
            lm->update_mean_normal_and_obs_scale_variance();
            lms.push_back(lm);
        }
    }

    data::bow_database bow_db(nullptr);
    module::loop_detector detector(&bow_db, nullptr, YAML::Load("{}"), false);
    detector.set_current_keyframe(current);
    // The two keyframes of the start nearest to it, and one across the circle.
    for (const int id : {1, 2, 14}) {
        detector.add_loop_candidate(loop.keyfrms[id]);
    }
    log_capture capture(spdlog::level::debug);
    const bool validated = detector.validate_candidates();
    ASSERT_TRUE(validated) << capture.text();
    const auto selected = detector.get_selected_candidate_keyframe();
    EXPECT_TRUE(selected->id_ == 1 || selected->id_ == 2) << selected->id_;

    const graph::Sim3 S = detector.get_Sim3_world_to_current();
    // The truth is built from the undrifted pose, since the Sim3 sought leads from the early map,
    // which has no drift, to the current camera.
    const graph::Sim3 truth = true_Sim3_of(seen->get_pose_cw(), drift);
    const double deg = degrees_between(S.rotation().toRotationMatrix(), truth.rotation().toRotationMatrix());
    const double scale_err = std::abs(S.scale() / truth.scale() - 1.0);
    std::cout << "rendered loop, keyframe " << selected->id_ << " selected: " << deg << " deg, scale "
              << 100.0 * scale_err << " %\n";
    EXPECT_LT(deg, 1.0);
    EXPECT_LT(scale_err, 0.02);
}
