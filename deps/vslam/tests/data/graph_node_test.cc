/*
 * Tests the graph between keyframes: weighted links from shared landmarks, the spanning tree and
 * the loop edges. Small cases build links by hand or through shared landmarks and compare ordered
 * id lists, so ranking and tie-breaking are checked as well as membership. Larger cases erase
 * keyframes from a map and then check that the tree still reaches all that remain, first in one
 * thread and then with two adding and two erasing threads. Both rely on one helper that compares
 * the parent links with a walk from the root.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>
#include <set>

#include "data/bow_database.h"
#include "data/graph_node.h"
#include "data/map_database.h"
#include "map_fixture.h"

namespace vslam_test {
namespace {

using data::keyframe;
using keyframes_t = std::vector<std::shared_ptr<keyframe>>;

// Keeps the order of the input, so comparing the result also checks how a query sorted its
// keyframes.
std::vector<unsigned int> ids(const keyframes_t& keyfrms) {
    std::vector<unsigned int> result;
    for (const auto& keyfrm : keyfrms) {
        result.push_back(keyfrm->id_);
    }
    return result;
}

// A root with two keyframes hung under it.
struct small_tree : map_fixture {
    std::shared_ptr<keyframe> root_kf = new_root(0);
    std::shared_ptr<keyframe> a = new_keyframe(1, Eigen::Matrix4d::Identity(), 200);
    std::shared_ptr<keyframe> b = new_keyframe(2, Eigen::Matrix4d::Identity(), 200);
    covisibility_builder lms;

    small_tree() {
        for (const auto& child : {a, b}) {
            // An edge has two halves and these calls set one each. With only the parent set, a
            // walk down from the root would miss the child.
            child->graph_node_->set_spanning_parent(root_kf);
            root_kf->graph_node_->add_spanning_child(child);
        }
    }
};

TEST(GraphNode, FirstUpdateChoosesTheBestNeighbourByCountThenId) {
    small_tree t;
    auto k = t.new_keyframe(3, Eigen::Matrix4d::Identity(), 200);
    auto unattached = t.new_keyframe(4, Eigen::Matrix4d::Identity(), 200);
    t.lms.share({k, t.a}, 5);
    t.lms.share({k, t.b}, 5);
    t.lms.share({k, t.root_kf}, 2);
    // The largest count belongs to a keyframe outside the tree, so it must be ignored as a
    // neighbour and as a parent.
    t.lms.share({k, unattached}, 9);

    k->graph_node_->update_connections(3);

    // Keyframes 1 and 2 both share 5 landmarks, and the tie goes to the higher id. The root's 2
    // lie below the minimum of 3, so it is not listed here, though its count can still be asked
    // for.
    EXPECT_EQ(ids(k->graph_node_->get_covisibilities()), (std::vector<unsigned int>{2, 1}));
    EXPECT_EQ(k->graph_node_->get_num_shared_landmarks(t.root_kf), 2u);
    EXPECT_EQ(k->graph_node_->get_num_shared_landmarks(unattached), 0u);
    EXPECT_EQ(t.a->graph_node_->get_num_shared_landmarks(k), 5u);
    // The link is one-sided: the new keyframe remembers the weak count, but the weak neighbour is
    // not told about it.
    EXPECT_EQ(t.root_kf->graph_node_->get_num_shared_landmarks(k), 0u) << "no back-link at the minimum";
    EXPECT_EQ(k->graph_node_->get_spanning_parent(), t.b);
    EXPECT_TRUE(t.b->graph_node_->has_spanning_child(k));
    EXPECT_EQ(k->graph_node_->get_spanning_root(), t.root_kf);

    // A live parent is kept whatever the new counts.
    t.lms.share({k, t.a}, 10);
    k->graph_node_->update_connections(3);
    EXPECT_EQ(k->graph_node_->get_spanning_parent(), t.b);
    EXPECT_EQ(ids(k->graph_node_->get_covisibilities()), (std::vector<unsigned int>{1, 2}));
}

TEST(GraphNode, NeighboursAtTheMinimumLeaveOnlyTheFallbackBest) {
    small_tree t;
    auto k = t.new_keyframe(3, Eigen::Matrix4d::Identity(), 200);
    t.lms.share({k, t.a}, 3);
    t.lms.share({k, t.b}, 2);
    k->graph_node_->update_connections(3);
    // Neither count exceeds the minimum, as 3 only equals it. The best one is linked all the same,
    // so that a keyframe touching the tree gets a parent.
    EXPECT_EQ(ids(k->graph_node_->get_covisibilities()), (std::vector<unsigned int>{1}));
    EXPECT_EQ(k->graph_node_->get_num_shared_landmarks(t.b), 2u);
    EXPECT_EQ(t.a->graph_node_->get_num_shared_landmarks(k), 3u);
    EXPECT_EQ(t.b->graph_node_->get_num_shared_landmarks(k), 0u);
    EXPECT_EQ(k->graph_node_->get_spanning_parent(), t.a);

    // Seen by no keyframe of a tree: nothing changes.
    auto lonely = t.new_keyframe(5, Eigen::Matrix4d::Identity(), 200);
    auto other_lonely = t.new_keyframe(6, Eigen::Matrix4d::Identity(), 200);
    // Twenty shared landmarks do not help when neither keyframe is attached to a root.
    t.lms.share({lonely, other_lonely}, 20);
    lonely->graph_node_->update_connections(3);
    EXPECT_EQ(lonely->graph_node_->get_spanning_parent(), nullptr);
    EXPECT_TRUE(lonely->graph_node_->get_connected_keyframes().empty());
}

TEST(GraphNode, SortedQueriesSkipExpiredEntriesAndBisectTheWeights) {
    map_fixture fx;
    auto owner = fx.new_keyframe(0);
    keyframes_t neighbours;
    // Weight i belongs to keyframe i + 1. Two equal weights of 3 bring the tie rule into play, so
    // keyframe 4 comes before keyframe 2.
    const unsigned int weights[] = {5, 3, 7, 3};
    for (unsigned int i = 0; i < 4; ++i) {
        neighbours.push_back(fx.new_keyframe(i + 1));
        owner->graph_node_->add_connection(neighbours.back(), weights[i]);
    }
    auto& node = *owner->graph_node_;
    EXPECT_EQ(ids(node.get_covisibilities()), (std::vector<unsigned int>{3, 1, 4, 2}));

    // The bound is inclusive: 5 still returns the neighbour with weight 5, while 4 drops both with
    // weight 3. Values on, between and beyond the weights test each side of the search.
    const std::pair<unsigned int, std::vector<unsigned int>> over_min[] = {
        {0, {3, 1, 4, 2}}, {3, {3, 1, 4, 2}}, {4, {3, 1}}, {5, {3, 1}}, {7, {3}}, {8, {}}};
    for (const auto& c : over_min) {
        EXPECT_EQ(ids(node.get_covisibilities_over_min_num_shared_lms(c.first)), c.second) << c.first;
    }
    EXPECT_TRUE(node.get_top_n_covisibilities(0).empty());
    EXPECT_EQ(ids(node.get_top_n_covisibilities(2)), (std::vector<unsigned int>{3, 1}));
    // Asking for more than there are returns them all.
    EXPECT_EQ(ids(node.get_top_n_covisibilities(9)), (std::vector<unsigned int>{3, 1, 4, 2}));
    EXPECT_EQ(node.get_num_shared_landmarks(fx.new_keyframe(9)), 0u);

    // The same weight changes nothing; another one reorders.
    node.add_connection(neighbours[1], 3);
    EXPECT_EQ(ids(node.get_covisibilities()), (std::vector<unsigned int>{3, 1, 4, 2}));
    // Index 1 is keyframe 2, whose weight goes from 3 to 9 and puts it first.
    node.add_connection(neighbours[1], 9);
    EXPECT_EQ(ids(node.get_covisibilities()), (std::vector<unsigned int>{2, 3, 1, 4}));

    // Keyframe 3 goes: the top two are the next live ones.
    neighbours[2].reset();
    // The expired entry must not use up one of the two places, or only keyframe 2 would be
    // returned.
    EXPECT_EQ(ids(node.get_top_n_covisibilities(2)), (std::vector<unsigned int>{2, 1}));
    EXPECT_EQ(node.get_connected_keyframes().size(), 3u);

    node.erase_connection(neighbours[0]);
    EXPECT_EQ(ids(node.get_covisibilities()), (std::vector<unsigned int>{2, 4}));
}

TEST(GraphNode, RootIsResolvedThroughTheParentsAndCached) {
    map_fixture fx;
    auto r = fx.new_keyframe(0);
    auto a = fx.new_keyframe(1);
    auto b = fx.new_keyframe(2);
    a->graph_node_->set_spanning_parent(r);
    b->graph_node_->set_spanning_parent(a);
    // The root flag is set lazily. Nothing has asked for a root yet, so the topmost keyframe does
    // not know that it is one.
    EXPECT_FALSE(r->graph_node_->is_spanning_root());
    // Climbs from 2 over 1 to 0, which has no parent, and marks that one as root on the way.
    EXPECT_EQ(b->graph_node_->get_spanning_root(), r);
    EXPECT_TRUE(r->graph_node_->is_spanning_root()) << "a keyframe without parent is its own root";
    EXPECT_FALSE(a->graph_node_->is_spanning_root());

    // Climbing needs parents alone, but listing the tree goes downwards, so the child links have
    // to be added first.
    r->graph_node_->add_spanning_child(a);
    a->graph_node_->add_spanning_child(b);
    EXPECT_EQ(ids(b->graph_node_->get_keyframes_from_root()), (std::vector<unsigned int>{0, 1, 2}));
}

TEST(GraphNode, LoopEdgesProtectTheOwnerForGood) {
    map_fixture fx;
    auto a = fx.new_keyframe(0);
    auto b = fx.new_keyframe(1);
    EXPECT_FALSE(a->graph_node_->has_loop_edge());
    a->graph_node_->add_loop_edge(b);
    EXPECT_TRUE(a->graph_node_->has_loop_edge());
    EXPECT_EQ(a->graph_node_->get_loop_edges(), (keyframes_by_id{b}));
    a->set_to_be_erased();
    // Drops the only strong reference to the other end. The edge list becomes empty, but the flag
    // that protects the owner does not depend on it and stays set.
    b.reset();
    EXPECT_TRUE(a->graph_node_->get_loop_edges().empty());
    EXPECT_TRUE(a->graph_node_->has_loop_edge());
}

// Every keyframe of the map hangs in the root's tree, each under a parent of the map.
void expect_connected_tree(const data::map_database& map_db, const std::shared_ptr<keyframe>& root_kf) {
    std::set<unsigned int> in_map;
    for (const auto& keyfrm : map_db.get_all_keyframes()) {
        in_map.insert(keyfrm->id_);
        if (keyfrm != root_kf) {
            const auto parent = keyfrm->graph_node_->get_spanning_parent();
            // ASSERT_NE returns from this helper only; the calling test goes on.
            ASSERT_NE(parent, nullptr) << keyfrm->id_;
            EXPECT_TRUE(parent->graph_node_->has_spanning_child(keyfrm)) << keyfrm->id_;
        }
    }
    const auto walked = ids(root_kf->graph_node_->get_keyframes_from_root());
    EXPECT_EQ(std::set<unsigned int>(walked.begin(), walked.end()), in_map);
    // The set above hides repeats, so the list length is compared too. A keyframe reachable by two
    // paths would make it longer than the map.
    EXPECT_EQ(walked.size(), in_map.size()) << "a keyframe is listed twice";
}

TEST(GraphNode, ErasuresReparentTheChildrenAndKeepTheTreeConnected) {
    map_fixture fx;
    data::map_database map_db(3);
    data::bow_database bow_db(nullptr);
    covisibility_builder lms;
    // The fixed seed repeats the same graph from run to run, so a failure can be reproduced.
    std::mt19937 rng(7);

    keyframes_t keyfrms{fx.new_root(0)};
    map_db.add_keyframe(keyfrms[0]);
    for (unsigned int id = 1; id < 12; ++id) {
        // The 400 keypoints leave room for the landmarks that later keyframes share with this one.
        auto keyfrm = fx.new_keyframe(id, Eigen::Matrix4d::Identity(), 400);
        // Strong links to the previous keyframe, weaker ones to two earlier ones.
        lms.share({keyfrm, keyfrms.back()}, 8);
        // Draws a count from 2 to 7 around the minimum of 3, so some of these links are too weak
        // to be listed. The drawn keyframe may also be the previous one, which then shares more
        // than 8.
        lms.share({keyfrm, keyfrms[rng() % keyfrms.size()]}, 2 + rng() % 6);
        lms.share({keyfrm, keyfrms[rng() % keyfrms.size()]}, 2 + rng() % 6);
        keyfrm->graph_node_->update_connections(map_db.get_min_num_shared_lms());
        keyfrms.push_back(keyfrm);
        map_db.add_keyframe(keyfrm);
    }
    expect_connected_tree(map_db, keyfrms[0]);

    // Covers the neighbours 5 and 6 in turn, so the second erasure works on links the first one
    // has just changed, and 11, the newest keyframe. Keyframe 0 is left alone because the tree
    // check starts from it.
    for (const unsigned int id : {1u, 5u, 6u, 11u, 3u, 8u}) {
        // Read before the erasure to have something to compare with. The keyframe stays usable
        // afterwards because the vector still holds it.
        const auto parent = keyfrms[id]->graph_node_->get_spanning_parent();
        keyfrms[id]->prepare_for_erasing(&map_db, &bow_db);
        EXPECT_TRUE(keyfrms[id]->will_be_erased());
        EXPECT_EQ(map_db.get_keyframe(id), nullptr);
        EXPECT_EQ(keyfrms[id]->graph_node_->get_spanning_parent(), parent) << "the own parent stays readable";
        EXPECT_FALSE(parent->graph_node_->has_spanning_child(keyfrms[id]));
        expect_connected_tree(map_db, keyfrms[0]);
    }
}

TEST(GraphNode, ChildrenSharingNothingMoveToTheErasedKeyframesParent) {
    map_fixture fx;
    auto r = fx.new_root(0);
    auto mid = fx.new_keyframe(1);
    auto c1 = fx.new_keyframe(2);
    auto c2 = fx.new_keyframe(3);
    // Sets both halves of the edge in one call, unlike set_spanning_parent, which leaves the
    // parent's child list alone.
    mid->graph_node_->change_spanning_parent(r);
    c1->graph_node_->change_spanning_parent(mid);
    c2->graph_node_->change_spanning_parent(mid);
    // The children share no landmarks with a possible new parent, so the choice falls back to the
    // parent of the keyframe that is leaving. Otherwise both would be cut off from the root.
    mid->graph_node_->recover_spanning_connections();
    EXPECT_EQ(c1->graph_node_->get_spanning_parent(), r);
    EXPECT_EQ(c2->graph_node_->get_spanning_parent(), r);
    EXPECT_EQ(r->graph_node_->get_spanning_children(), (keyframes_by_id{c1, c2}));
    EXPECT_TRUE(mid->graph_node_->get_spanning_children().empty());
}

} // namespace
} // namespace vslam_test

namespace vslam_test {
namespace {

TEST(GraphNode, FourThreadsErasingAndAddingKeyframesKeepATree) {
    map_fixture fx;
    data::map_database map_db(2);
    data::bow_database bow_db(nullptr);
    covisibility_builder lms;
    auto root_kf = fx.new_root(0);
    map_db.add_keyframe(root_kf);
    keyframes_t chain{root_kf};
    for (unsigned int id = 1; id < 20; ++id) {
        auto keyfrm = fx.new_keyframe(id, Eigen::Matrix4d::Identity(), 200);
        lms.share({keyfrm, chain.back()}, 6);
        lms.share({keyfrm, chain[id / 2]}, 3);
        keyfrm->graph_node_->update_connections(map_db.get_min_num_shared_lms());
        chain.push_back(keyfrm);
        map_db.add_keyframe(keyfrm);
    }
    // Lets go of the extra references, so an erased keyframe can really be destroyed while the
    // threads run.
    chain.clear();

    // Carries on after the 20 keyframes made above. Being atomic, it never gives both adders the
    // same id.
    std::atomic<unsigned int> next_id{20};
    std::atomic<bool> stop{false};
    std::atomic<unsigned int> num_added{0};
    std::atomic<unsigned int> num_erased{0};
    auto pick = [&map_db](std::mt19937& rng) -> std::shared_ptr<keyframe> {
        // Works on a copy of the list, so the chosen keyframe stays alive through its shared
        // pointer even if another thread erases it in the meantime.
        const auto keyfrms = map_db.get_all_keyframes();
        return keyfrms.empty() ? nullptr : keyfrms[rng() % keyfrms.size()];
    };
    auto adder = [&](unsigned int seed) {
        std::mt19937 rng(seed);
        while (!stop) {
            // Keeps the map from growing without limit. The check and the later insertion are
            // separate steps, so two adders can go slightly above 60.
            if (60 < map_db.get_num_keyframes()) {
                std::this_thread::yield();
                continue;
            }
            auto keyfrm = fx.new_keyframe(next_id++, Eigen::Matrix4d::Identity(), 40);
            unsigned int slot = 0;
            // The two picks may see the same landmark. The set keeps it from being connected to
            // the new keyframe in two slots.
            std::set<std::shared_ptr<data::landmark>> connected;
            for (int n = 0; n < 2; ++n) {
                const auto seen = pick(rng);
                for (const auto& lm : seen ? seen->get_landmarks() : std::vector<std::shared_ptr<data::landmark>>{}) {
                    // Slots 0 to 29 are for landmarks already in the map and 30 to 39 for the
                    // fresh ones below, which fills the 40 keypoints. The limit of 12 observations
                    // stops single landmarks from linking everything with everything.
                    if (lm && !lm->will_be_erased() && lm->num_observations() < 12 && slot < 30 &&
                        connected.insert(lm).second) {
                        lm->connect_to_keyframe(keyfrm, slot++);
                    }
                }
            }
            // Fresh landmarks for later keyframes to share.
            for (unsigned int idx = 30; idx < 40; ++idx) {
                std::make_shared<data::landmark>(0, Eigen::Vector3d(0, 0, 5), keyfrm)->connect_to_keyframe(keyfrm, idx);
            }
            keyfrm->graph_node_->update_connections(map_db.get_min_num_shared_lms());
            // There is no parent when the picked keyframes gave no usable neighbour, for example
            // because they were erased meanwhile. Adding the keyframe anyway would break the tree
            // check at the end.
            if (keyfrm->graph_node_->get_spanning_parent()) {
                map_db.add_keyframe(keyfrm);
                bow_db.add_keyframe(keyfrm);
                ++num_added;
                continue;
            }
            // Not attached: it leaves its landmarks before it goes.
            for (const auto& lm : keyfrm->get_landmarks()) {
                if (lm && !lm->will_be_erased()) {
                    lm->erase_observation(&map_db, keyfrm);
                }
            }
        }
    };
    auto eraser = [&](unsigned int seed) {
        std::mt19937 rng(seed);
        while (!stop) {
            // Leaves enough keyframes for the adders to attach to. Like the upper limit, it is
            // only approximate with two threads.
            if (map_db.get_num_keyframes() < 10) {
                std::this_thread::yield();
                continue;
            }
            if (const auto keyfrm = pick(rng)) {
                keyfrm->prepare_for_erasing(&map_db, &bow_db);
                // A call may leave the keyframe unmarked, so only marked ones are counted. If both
                // erasers pick the same keyframe, it can be counted twice.
                num_erased += keyfrm->will_be_erased() ? 1 : 0;
            }
        }
    };
    std::vector<std::future<void>> workers;
    // The explicit launch policy matters: a deferred task would never report ready, and the wait
    // below would take that for a deadlock.
    workers.push_back(std::async(std::launch::async, adder, 1));
    workers.push_back(std::async(std::launch::async, adder, 2));
    workers.push_back(std::async(std::launch::async, eraser, 3));
    workers.push_back(std::async(std::launch::async, eraser, 4));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop = true;
    for (auto& worker : workers) {
        if (worker.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            std::fprintf(stderr, "graph edits deadlocked\n");
            // A future from std::async waits for its thread when destroyed, so returning with a
            // failure would hang for good. Aborting ends the process with a message instead.
            std::abort();
        }
        try {
            // Rethrows whatever the worker threw, which would otherwise go unnoticed.
            worker.get();
        }
        catch (const std::exception& e) {
            ADD_FAILURE() << "a worker failed: " << e.what();
        }
    }
    // Makes sure that both kinds of work really took place, since threads that mostly yielded
    // would pass the tree check without testing much.
    EXPECT_GT(num_added.load(), 10u);
    EXPECT_GT(num_erased.load(), 10u);
    // Run after all workers have finished, because the helper reads the map and the tree in
    // several steps and would see half-made changes before that.
    expect_connected_tree(map_db, root_kf);
}

} // namespace
} // namespace vslam_test
