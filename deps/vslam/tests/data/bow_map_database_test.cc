/*
 * Exercises the two stores behind a map: an index that finds keyframes by the visual words they
 * share with a query, and a database of keyframes, landmarks and markers. Word vectors are filled
 * in by hand, so the shared counts and scores are known in advance. Further cases place keyframes
 * at chosen poses to probe the distance and angle limits, and carry marker corners from the
 * marker's own frame into the world.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "data/bow_database.h"
#include "data/map_database.h"
#include "data/marker.h"
#include "data/marker2d.h"
#include "map_fixture.h"

namespace vslam_test {
namespace {

using data::keyframe;
using keyframe_list = std::vector<std::shared_ptr<keyframe>>;

// A keyframe holding words [first, first + count) with equal weights of unit norm.
std::shared_ptr<keyframe> with_words(const map_fixture& fx, unsigned int id, unsigned int first, unsigned int count) {
    // With a count of zero the loop does not run, so there is no division by zero and the keyframe
    // simply has no words. For count 4 the weights are 0.5, and the squares sum to 1.
    auto kf = fx.new_keyframe(id, Eigen::Matrix4d::Identity(), 1);
    for (unsigned int w = first; w < first + count; ++w) {
        kf->bow_vector_[w] = 1.0f / std::sqrt(static_cast<float>(count));
    }
    return kf;
}

bowvoc::BoWVector query_words(unsigned int count) {
    bowvoc::BoWVector query;
    for (unsigned int w = 0; w < count; ++w) {
        query[w] = 1.0f / std::sqrt(static_cast<float>(count));
    }
    return query;
}

std::vector<unsigned int> ids_of(const keyframe_list& keyfrms) {
    std::vector<unsigned int> ids;
    for (const auto& kf : keyfrms) {
        ids.push_back(kf->id_);
    }
    return ids;
}

TEST(BowDatabase, CandidatesShareMoreThanFourFifthsOfTheBestCount) {
    map_fixture fx;
    // best shared count -> the largest count that is not enough
    const std::pair<unsigned int, unsigned int> thresholds[] = {{1, 0}, {2, 1}, {5, 4}, {10, 8}, {20, 16}};
    for (const auto& t : thresholds) {
        // A fresh index per row, because the same ids are used again.
        data::bow_database bow_db(nullptr);
        auto best = with_words(fx, 30, 0, t.first);
        auto just_enough = with_words(fx, 20, 0, t.second + 1);
        auto not_enough = with_words(fx, 10, 0, t.second);
        for (const auto& kf : {best, just_enough, not_enough}) {
            bow_db.add_keyframe(kf);
        }
        // The best match is added first but has the highest id, so this also shows that the result
        // is ordered by id and not by score or insertion.
        EXPECT_EQ(ids_of(bow_db.acquire_keyframes(query_words(t.first), 0.0f, {})), (std::vector<unsigned int>{20, 30}))
            << t.first;
        // The raw count lists a keyframe that misses the limit, as long as it shares at least one
        // word; in the first row it shares none and is absent.
        EXPECT_EQ(bow_db.compute_num_common_words(query_words(t.first), {}).count(not_enough), t.second != 0);
    }
}

TEST(BowDatabase, ExcludedKeyframesNeitherCountNorReturn) {
    map_fixture fx;
    data::bow_database bow_db(nullptr);
    auto ten = with_words(fx, 1, 0, 10);
    auto eight = with_words(fx, 2, 0, 8);
    auto seven = with_words(fx, 3, 0, 7);
    for (const auto& kf : {ten, eight, seven}) {
        bow_db.add_keyframe(kf);
    }
    const auto query = query_words(10);
    // With the best count at 10 the limit is 8, which the second keyframe only equals. Once the
    // first is excluded the best drops to 8 and the limit to 6.4, so the keyframes with 8 and 7
    // words both pass. An excluded keyframe must therefore be left out before the best count is
    // taken.
    EXPECT_EQ(ids_of(bow_db.acquire_keyframes(query, 0.0f, {})), (std::vector<unsigned int>{1}));
    EXPECT_EQ(ids_of(bow_db.acquire_keyframes(query, 0.0f, {ten})), (std::vector<unsigned int>{2, 3}));
    EXPECT_TRUE(bow_db.acquire_keyframes(query, 0.0f, {ten, eight, seven}).empty());
    EXPECT_TRUE(bow_db.acquire_keyframes({}, 0.0f, {}).empty());
    // Word 500 is in no keyframe, so the lookup finds nothing and must return an empty list.
    EXPECT_TRUE(bow_db.acquire_keyframes({{500, 1.0f}}, 0.0f, {}).empty());
}

TEST(BowDatabase, MinimumScoreAndIdOrder) {
    map_fixture fx;
    data::bow_database bow_db(nullptr);
    keyframe_list keyfrms;
    for (const unsigned int id : {9u, 4u, 12u, 1u}) {
        keyfrms.push_back(with_words(fx, id, 0, 6));
        bow_db.add_keyframe(keyfrms.back());
    }
    // Its vector equals the query, with weights of 0.5, whereas the others spread their norm over
    // six words, about 0.41 apiece. A minimum of 1.0 still lets it through, so the bound is
    // inclusive.
    auto exact = fx.new_keyframe(7, Eigen::Matrix4d::Identity(), 1);
    exact->bow_vector_ = query_words(4);
    bow_db.add_keyframe(exact);
    // Every keyframe shares all 4 words and is scored; only the equal one scores 1.
    EXPECT_EQ(ids_of(bow_db.acquire_keyframes(query_words(4), 0.0f, {})), (std::vector<unsigned int>{1, 4, 7, 9, 12}));
    EXPECT_EQ(ids_of(bow_db.acquire_keyframes(query_words(4), 1.0f, {})), (std::vector<unsigned int>{7}));
}

TEST(BowDatabase, AKeyframeAddedTwiceIsListedTwice) {
    map_fixture fx;
    data::bow_database bow_db(nullptr);
    auto kf = with_words(fx, 1, 0, 3);
    bow_db.add_keyframe(kf);
    bow_db.add_keyframe(kf);
    // Both entries count for each of the 3 words, which gives 6. One erase takes away one entry
    // per word, leaving 3.
    EXPECT_EQ(bow_db.compute_num_common_words(query_words(3), {}).at(kf), 6u);
    bow_db.erase_keyframe(kf);
    EXPECT_EQ(bow_db.compute_num_common_words(query_words(3), {}).at(kf), 3u);
    bow_db.erase_keyframe(kf);
    EXPECT_TRUE(bow_db.compute_num_common_words(query_words(3), {}).empty());
    // Erasing a keyframe that is no longer listed, or never was, has no effect.
    bow_db.erase_keyframe(kf);
    bow_db.erase_keyframe(fx.new_keyframe(2));
    // A listed keyframe outlives its other owners until it is erased or cleared.
    std::weak_ptr<keyframe> listed = kf;
    bow_db.add_keyframe(kf);
    // Drops the test's own reference, so the index is the last owner and clearing it must destroy
    // the keyframe.
    kf.reset();
    EXPECT_FALSE(listed.expired());
    bow_db.clear();
    EXPECT_TRUE(listed.expired());
}

TEST(MapDatabase, KeyframesByIdReplacementAndClear) {
    map_fixture fx;
    data::map_database map_db(15);
    EXPECT_EQ(map_db.get_min_num_shared_lms(), 15u);
    auto first = fx.new_keyframe(4);
    auto second = fx.new_keyframe(4);
    map_db.add_keyframe(first);
    map_db.add_keyframe(fx.new_keyframe(6));
    // Adding a second keyframe with id 4 replaces the first, so the count stays at 2. The last
    // inserted keyframe follows the order of the calls, not the highest id.
    map_db.add_keyframe(second);
    EXPECT_EQ(map_db.get_num_keyframes(), 2u);
    EXPECT_EQ(map_db.get_keyframe(4), second);
    EXPECT_EQ(map_db.get_last_inserted_keyframe(), second);
    EXPECT_EQ(map_db.get_keyframe(5), nullptr);
    // Erasing an unknown id changes nothing, for keyframes here and for landmarks below.
    map_db.erase_keyframe(fx.new_keyframe(5));
    EXPECT_EQ(map_db.get_num_keyframes(), 2u);

    auto lm = std::make_shared<data::landmark>(3, Eigen::Vector3d(0, 0, 1), first);
    map_db.add_landmark(lm);
    map_db.erase_landmark(8);
    EXPECT_EQ(map_db.get_num_landmarks(), 1u);
    auto mkr = std::make_shared<data::marker>(eigen_alloc_vector<Eigen::Vector3d>{}, 17, nullptr);
    map_db.add_marker(mkr);
    EXPECT_EQ(map_db.get_marker(17), mkr);
    EXPECT_EQ(map_db.get_marker(18), nullptr);
    map_db.add_spanning_root(first);
    map_db.set_local_landmarks({lm});
    // Non-zero values, so that the reset of the id counters by clear can be seen.
    map_db.keyframe_next_id_ = 9;
    map_db.landmark_next_id_ = 4;
    data::frame frm(0.0, &fx.mono, &fx.orb, fx.observation(1), {});
    map_db.frame_statistics_.update_frame_statistics(frm, true);

    map_db.clear();
    EXPECT_EQ(map_db.get_num_keyframes(), 0u);
    EXPECT_EQ(map_db.get_num_landmarks(), 0u);
    EXPECT_EQ(map_db.get_last_inserted_keyframe(), nullptr);
    EXPECT_EQ(map_db.keyframe_next_id_, 0u);
    EXPECT_EQ(map_db.landmark_next_id_, 0u);
    EXPECT_TRUE(map_db.frame_statistics_.get_lost_frames().empty());
    EXPECT_EQ(map_db.get_marker(17), mkr) << "markers survive clear";
}

TEST(MapDatabase, CloseKeyframesUseStrictBounds) {
    map_fixture fx;
    data::map_database map_db(15);
    const Eigen::Matrix3d turn = Eigen::AngleAxisd(0.25, Eigen::Vector3d::UnitY()).toRotationMatrix();
    const Eigen::Matrix4d query = pose_cw_at(Eigen::Vector3d(1, 1, 1));
    EXPECT_TRUE(map_db.get_close_keyframes(query, 1.0, 0.5).empty());

    // Keyframe 0 sits at the query itself, 1 and 2 are 0.5 and 1 away along z, 3 is in place but
    // turned by 0.25 radians, and 4 is 30 away.
    map_db.add_keyframe(fx.new_keyframe(0, query));
    map_db.add_keyframe(fx.new_keyframe(1, pose_cw_at(Eigen::Vector3d(1, 1, 1.5))));
    map_db.add_keyframe(fx.new_keyframe(2, pose_cw_at(Eigen::Vector3d(1, 1, 2))));
    map_db.add_keyframe(fx.new_keyframe(3, pose_cw_at(Eigen::Vector3d(1, 1, 1), turn)));
    map_db.add_keyframe(fx.new_keyframe(4, pose_cw_at(Eigen::Vector3d(1, 1, 31))));

    // The comparison does not depend on the order in which the database returns its keyframes.
    auto sorted_ids = [](const keyframe_list& keyfrms) {
        auto ids = ids_of(keyfrms);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    struct close_case {
        double distance;
        double angle;
        std::vector<unsigned int> ids;
    };
    const close_case cases[] = {
        {1.0, 0.5, {0, 1, 3}},   // keyframe 2 lies exactly at the distance
        {1.0001, 0.5, {0, 1, 2, 3}},
        {1.0, 0.2, {0, 1}},      // keyframe 3 is turned by 0.25
        {0.0, 0.5, {}},
    };
    // Because the comparison is strict, a distance of 0 excludes even the keyframe at the query.
    for (const auto& c : cases) {
        EXPECT_EQ(sorted_ids(map_db.get_close_keyframes(query, c.distance, c.angle)), c.ids)
            << c.distance << " " << c.angle;
    }
    // Measured in the plane orthogonal to z, keyframe 4 is at the query too.
    EXPECT_EQ(sorted_ids(map_db.get_close_keyframes_2d(query, Eigen::Vector3d::UnitZ(), 0.1, 0.5)),
              (std::vector<unsigned int>{0, 1, 2, 3, 4}));
    // With x as the normal, offsets along z count again: keyframes 1, 2 and 4 are 0.5, 1 and 30
    // away, all beyond 0.1, which leaves 0 and 3.
    EXPECT_EQ(sorted_ids(map_db.get_close_keyframes_2d(query, Eigen::Vector3d::UnitX(), 0.1, 0.5)),
              (std::vector<unsigned int>{0, 3}));
}

TEST(Markers, CornersInTheWorld) {
    const eigen_alloc_vector<Eigen::Vector3d> model{{-0.1, 0.1, 0}, {0.1, 0.1, 0}, {0.1, -0.1, 0}, {-0.1, -0.1, 0}};
    const data::marker2d detection({}, {}, Eigen::Matrix3d::Identity(), Eigen::Vector3d(0, 0, 1), 3, nullptr);
    Eigen::Matrix4d cam_pose_wc = Eigen::Matrix4d::Identity();
    // The corners go from the marker's frame to the camera's by the detection's rotation and
    // translation, then to the world by the camera pose. With an identity pose they just move 1
    // along z.
    const auto corners = detection.compute_corners_pos_w(cam_pose_wc, model);
    ASSERT_EQ(corners.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(corners[i].isApprox(model[i] + Eigen::Vector3d(0, 0, 1)));
    }
    // Moving the camera by 1 along x must move the corners by the same amount.
    cam_pose_wc(0, 3) = 1;
    const auto moved = detection.compute_corners_pos_w(cam_pose_wc, model);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(moved[i].isApprox(corners[i] + Eigen::Vector3d(1, 0, 0)));
    }
    EXPECT_TRUE(detection.compute_corners_pos_w(cam_pose_wc, {}).empty());

    map_fixture fx;
    auto kf = fx.new_keyframe(0);
    kf->add_marker(std::make_shared<data::marker>(corners, 3, nullptr));
    // Both markers have id 3, so the second takes the place of the first and its corners are the
    // ones kept.
    kf->add_marker(std::make_shared<data::marker>(moved, 3, nullptr));
    ASSERT_EQ(kf->get_markers().size(), 1u);
    EXPECT_EQ(kf->get_markers()[0]->corners_pos_w, moved);
}

} // namespace
} // namespace vslam_test
