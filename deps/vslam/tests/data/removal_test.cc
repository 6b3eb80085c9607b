/*
 * Checks what erasing and merging do to the links between keyframes, landmarks, the map, the BoW
 * index and markers. erasable_map builds a small spanning tree with shared landmarks, and
 * captured_log swaps the default logger so that refusals can be read as text. Erasing a keyframe
 * reaches further than the keyframe: its children get a new parent, frames that refer to it a new
 * reference, and its landmarks lose an observation, which erases those with none left.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "data/bow_database.h"
#include "data/frame.h"
#include "data/map_database.h"
#include "data/marker.h"
#include "map_fixture.h"

namespace vslam_test {
namespace {

using data::keyframe;
using data::landmark;

// Log lines of the default logger while the object lives.
struct captured_log {
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
    std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();
    captured_log() {
        auto logger = std::make_shared<spdlog::logger>("captured", sink);
        // Message text only, so that tests can compare whole lines.
        logger->set_pattern("%v");
        spdlog::set_default_logger(logger);
    }
    ~captured_log() { spdlog::set_default_logger(previous); }
    // The sink keeps the last eight messages, each with the line ending added by the formatter;
    // that ending is cut here.
    std::vector<std::string> lines() const {
        auto lines = sink->last_formatted();
        for (auto& line : lines) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.pop_back();
            }
        }
        return lines;
    }
};

// A root with two children in the map and the BoW index, sharing landmarks.
struct erasable_map : map_fixture {
    data::map_database map_db{3};
    data::bow_database bow_db{nullptr};
    std::shared_ptr<keyframe> root_kf = new_root(0);
    std::shared_ptr<keyframe> a = new_keyframe(1, pose_cw_at(Eigen::Vector3d(1, 0, 0)));
    std::shared_ptr<keyframe> b = new_keyframe(2, pose_cw_at(Eigen::Vector3d(2, 0, 0)));
    covisibility_builder lms;

    erasable_map() {
        for (const auto& kf : {root_kf, a, b}) {
            // Word 99 is common to all three keyframes, so one query finds each that is still
            // indexed. The vector is set before bow_db.add_keyframe, because the index files a
            // keyframe under the words it has then.
            kf->bow_vector_ = {{kf->id_, 1.0f}, {99, 1.0f}};
            map_db.add_keyframe(kf);
            bow_db.add_keyframe(kf);
        }
        lms.share({a, root_kf}, 6);
        lms.share({b, a}, 6);
        // Six shared landmarks are enough for the limit of 3. b shares landmarks with a alone, so
        // the tree is the chain root_kf, a, b, and erasing a leaves b in need of a new parent.
        a->graph_node_->update_connections(3);
        b->graph_node_->update_connections(3);
    }
    bool listed_in_bow(const std::shared_ptr<keyframe>& kf) {
        const auto found = bow_db.acquire_keyframes({{99, 1.0f}}, 0.0f, {});
        return std::find(found.begin(), found.end(), kf) != found.end();
    }
};

TEST(Removal, RootProtectedAndUnattachedKeyframesAreLeftAlone) {
    erasable_map m;
    // Created after the map, so messages logged while building it are not captured.
    captured_log log;
    m.root_kf->prepare_for_erasing(&m.map_db, &m.bow_db);
    EXPECT_FALSE(m.root_kf->will_be_erased());
    EXPECT_EQ(log.lines().back(), "cannot erase the root node: 0");

    m.a->set_not_to_be_erased();
    m.a->prepare_for_erasing(&m.map_db, &m.bow_db);
    EXPECT_FALSE(m.a->will_be_erased());
    EXPECT_EQ(log.lines().size(), 1u) << "a protected keyframe is skipped silently";

    auto outside = m.new_keyframe(5);
    m.map_db.add_keyframe(outside);
    outside->prepare_for_erasing(&m.map_db, &m.bow_db);
    EXPECT_FALSE(outside->will_be_erased());
    EXPECT_EQ(m.map_db.get_keyframe(5), outside);
    EXPECT_EQ(log.lines().back(), "cannot erase a keyframe outside the spanning tree: 5");

    // A loop edge keeps the protection.
    m.a->graph_node_->add_loop_edge(m.b);
    // set_to_be_erased does not lift the protection from a keyframe with a loop edge. a has one,
    // so it stays; b, handled below, was given none of its own and can be erased.
    m.a->set_to_be_erased();
    m.a->prepare_for_erasing(&m.map_db, &m.bow_db);
    EXPECT_FALSE(m.a->will_be_erased());
    EXPECT_EQ(m.map_db.get_num_keyframes(), 4u);
    EXPECT_EQ(m.lms.landmarks[0]->num_observations(), 2u);

    m.b->set_not_to_be_erased();
    m.b->set_to_be_erased();
    m.b->prepare_for_erasing(&m.map_db, &m.bow_db);
    EXPECT_TRUE(m.b->will_be_erased());
}

TEST(Removal, ErasingAKeyframeUnlinksItEverywhere) {
    erasable_map m;
    data::frame frm(0.0, &m.mono, &m.orb, m.observation(1), {});
    frm.ref_keyframe_ = m.a;
    frm.set_pose_cw(pose_cw_at(Eigen::Vector3d(1.5, 0, 0)));
    m.map_db.frame_statistics_.update_frame_statistics(frm, false);
    // This landmark is seen from a alone, so erasing a takes its last observation and the landmark
    // leaves the map too.
    auto only_in_a = seen_by(50, Eigen::Vector3d(0, 0, 4), {{m.a, 30}});
    m.map_db.add_landmark(only_in_a);
    const auto lms_before = m.map_db.get_num_landmarks();
    // The same landmark at a second keypoint.
    m.a->add_landmark(m.lms.landmarks[0], 36);

    // Landmark 0 now sits in slots 0 and 36 of a but counts as one observation. Erasing that
    // observation a second time would throw, so a landmark must be handled once even when it fills
    // two slots.
    m.a->prepare_for_erasing(&m.map_db, &m.bow_db);

    EXPECT_TRUE(m.a->will_be_erased());
    EXPECT_EQ(m.map_db.get_keyframe(1), nullptr);
    EXPECT_FALSE(m.listed_in_bow(m.a));
    EXPECT_TRUE(m.listed_in_bow(m.b));
    EXPECT_EQ(m.b->graph_node_->get_spanning_parent(), m.root_kf);
    EXPECT_EQ(m.b->graph_node_->get_num_shared_landmarks(m.a), 0u);
    EXPECT_EQ(m.map_db.frame_statistics_.get_reference_keyframes().at(frm.id_), m.root_kf);
    // The frame was stored relative to a, 0.5 along x from it. With root_kf as the new reference
    // the relative pose must be converted, so that the product still gives the frame's own pose.
    const Eigen::Matrix4d pose =
        m.map_db.frame_statistics_.get_relative_cam_poses().at(frm.id_) * m.root_kf->get_pose_cw();
    EXPECT_TRUE(pose.isApprox(frm.get_pose_cw(), 1e-12));
    // Its last observation erased the landmark only it saw.
    EXPECT_TRUE(only_in_a->will_be_erased());
    EXPECT_EQ(m.map_db.get_num_landmarks(), lms_before - 1);
    // Shared landmarks lost one observation and got recomputed from the others.
    const auto& shared = m.lms.landmarks[0];
    EXPECT_FALSE(shared->is_observed_in_keyframe(m.a));
    EXPECT_EQ(shared->get_ref_keyframe(), m.root_kf);
    EXPECT_TRUE(shared->has_representative_descriptor());
    EXPECT_TRUE(shared->has_valid_prediction_parameters());
    EXPECT_EQ(m.a->get_landmark(0), shared) << "the erased keyframe's own vector is kept";
}

TEST(Removal, LastObservationErasesTheLandmarkAndTheReferenceMovesToTheLowestId) {
    map_fixture fx;
    data::map_database map_db(15);
    auto k7 = fx.new_keyframe(7);
    auto k3 = fx.new_keyframe(3);
    auto k5 = fx.new_keyframe(5);
    // Listed as 7, 5, 3, so picking k3 once k7 is gone shows that the lowest id wins and not the
    // next in the list.
    auto lm = seen_by(0, Eigen::Vector3d(0, 0, 4), {{k7, 1}, {k5, 2}, {k3, 3}});
    map_db.add_landmark(lm);

    EXPECT_THROW(lm->erase_observation(&map_db, fx.new_keyframe(9)), std::out_of_range);
    EXPECT_EQ(lm->num_observations(), 3u);

    lm->erase_observation(&map_db, k7);
    EXPECT_EQ(lm->get_ref_keyframe(), k3);
    EXPECT_EQ(k7->get_landmark(1), lm) << "the keyframe's slot is its caller's business";
    lm->erase_observation(&map_db, k5);
    EXPECT_EQ(lm->get_ref_keyframe(), k3);
    EXPECT_FALSE(lm->will_be_erased());

    lm->erase_observation(&map_db, k3);
    EXPECT_TRUE(lm->will_be_erased());
    EXPECT_EQ(map_db.get_num_landmarks(), 0u);
    EXPECT_FALSE(lm->has_observation());

    // Culling removes the landmark from every keyframe slot.
    auto culled = seen_by(1, Eigen::Vector3d(0, 0, 4), {{k7, 4}, {k5, 4}});
    map_db.add_landmark(culled);
    // erase_observation left k7's slot 1 filled; prepare_for_erasing clears the slots itself.
    culled->prepare_for_erasing(&map_db);
    EXPECT_EQ(k7->get_landmark(4), nullptr);
    EXPECT_EQ(k5->get_landmark(4), nullptr);
    EXPECT_EQ(map_db.get_num_landmarks(), 0u);
}

TEST(Removal, ReplaceMovesObservationsAndSumsTheCounters) {
    map_fixture fx;
    data::map_database map_db(15);
    auto k1 = fx.new_keyframe(1);
    auto k2 = fx.new_keyframe(2);
    auto k3 = fx.new_keyframe(3);
    auto merged = seen_by(0, Eigen::Vector3d(0, 0, 4), {{k1, 0}, {k2, 1}});
    auto kept = seen_by(1, Eigen::Vector3d(0, 0, 4.1), {{k2, 5}, {k3, 2}});
    map_db.add_landmark(merged);
    map_db.add_landmark(kept);
    merged->increase_num_observable(9);
    merged->increase_num_observed(4);
    kept->increase_num_observable(2);

    // Replacing a landmark by itself must do nothing; otherwise it would be erased.
    kept->replace(kept, &map_db);
    EXPECT_FALSE(kept->will_be_erased());

    // k1 did not see kept, so its slot 0 passes over. k2 already sees it in slot 5, so slot 1 is
    // emptied. That leaves k1, k2 and k3 as observers. The counters add up, each starting at 1:
    // n_vis is 10 + 3 = 13 and n_fnd is 5 + 1 = 6.
    merged->replace(kept, &map_db);
    EXPECT_TRUE(merged->will_be_erased());
    EXPECT_EQ(map_db.get_num_landmarks(), 1u);
    EXPECT_EQ(k1->get_landmark(0), kept);
    EXPECT_EQ(k2->get_landmark(1), nullptr) << "k2 keeps only its own slot of the kept landmark";
    EXPECT_EQ(k2->get_landmark(5), kept);
    EXPECT_EQ(kept->get_index_in_keyframe(k2), 5);
    EXPECT_EQ(kept->num_observations(), 3u);
    EXPECT_EQ(kept->to_json().at("n_vis"), 13);
    EXPECT_EQ(kept->to_json().at("n_fnd"), 6);
}

TEST(Removal, ALandmarkLeftWithoutUsableObserversRecomputesWithoutThrowing) {
    erasable_map m;
    auto gone = m.new_keyframe(9);
    auto lm = seen_by(70, Eigen::Vector3d(0, 0, 4), {{m.a, 31}, {gone, 0}});
    m.map_db.add_landmark(lm);
    // Drops the test's pointer to keyframe 9, while the landmark keeps its observation entry. Once
    // a is erased, that entry keeps the landmark from being erased, but there is no keyframe left
    // to compute a descriptor from.
    gone.reset();
    EXPECT_NO_THROW(m.a->prepare_for_erasing(&m.map_db, &m.bow_db));
    EXPECT_TRUE(m.a->will_be_erased());
    EXPECT_FALSE(lm->will_be_erased());
    EXPECT_FALSE(lm->has_representative_descriptor());
    EXPECT_FALSE(lm->has_valid_prediction_parameters());
}

TEST(Removal, AMapGoneFreesItsMarkersAndTheKeyframesObservingThem) {
    map_fixture f;
    const vslam::eigen_alloc_vector<Eigen::Vector3d> corners{
        {0.0, 0.0, 2.0}, {0.2, 0.0, 2.0}, {0.2, 0.2, 2.0}, {0.0, 0.2, 2.0}};
    std::weak_ptr<keyframe> observer;
    std::weak_ptr<data::marker> registered;
    std::weak_ptr<data::marker> unregistered;  // known to its keyframe only
    {
        data::map_database map_db{3};
        auto kf = f.new_keyframe(1);
        map_db.add_keyframe(kf);
        auto in_db = std::make_shared<data::marker>(corners, 3, nullptr);
        map_db.add_marker(in_db);
        auto kf_only = std::make_shared<data::marker>(corners, 4, nullptr);
        // Marker and keyframe point at each other, and kf_only is reachable through its keyframe
        // alone. The weak pointers below expire only if neither side keeps the other alive once
        // the map is gone.
        for (const auto& mkr : {in_db, kf_only}) {
            kf->add_marker(mkr);
            mkr->observing_keyframes.push_back(kf);
        }
        observer = kf;
        registered = in_db;
        unregistered = kf_only;
    }
    EXPECT_TRUE(observer.expired());
    EXPECT_TRUE(registered.expired());
    EXPECT_TRUE(unregistered.expired());
}

} // namespace
} // namespace vslam_test
