/*
 * Tests how the loop detector finds candidates for a revisited place: which keyframes it searches
 * for, how many returns in a row it demands, and which keyframes it drops or adds. The synthetic
 * keyframes are tiny, their BoW words decide which ones look alike, and graph edges relate them. A
 * keyframe is made current first, then detection runs, and the tests compare the result, the
 * candidates and the continuity record with values worked out by hand. Continuity builds up inside
 * the detector from call to call, so the order of queries matters.
 */
#include "module/loop_detector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/equirectangular.h"
#include "data/bow_database.h"
#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/map_database.h"
#include "global_optimization_module.h"
#include "map_world.h"
#include "rendered_loop.h"

namespace {

using vslam::data::keyframe;
using vslam::module::keyframe_set;
using vslam::module::loop_detector;
using keyframe_ptr = std::shared_ptr<keyframe>;

// Keyframes holding words [first, first + 10) with equal weights of unit norm.
keyframe_ptr keyframe_with_words(unsigned int id, unsigned int first) {
    static vslam::camera::equirectangular cam("eq", vslam::camera::color_order_t::Gray, 64, 32, 30);
    auto keyfrm = vslam_test::make_test_keyframe(id, Eigen::Matrix4d::Identity(), &cam, &vslam_test::test_orb_params(),
                                                 {});
    // Ten weights of 1/sqrt(10) have squares that sum to 1. Keyframes made with the same first
    // word look identical by their words, and starts ten or more apart share none.
    for (unsigned int w = first; w < first + 10; ++w) {
        keyfrm->bow_vector_[w] = 1.0f / std::sqrt(10.0f);
    }
    return keyfrm;
}

void connect(const keyframe_ptr& a, const keyframe_ptr& b) {
    a->graph_node_->add_connection(b, 20);
    b->graph_node_->add_connection(a, 20);
}

YAML::Node settings(const std::string& text) {
    return YAML::Load(text.empty() ? "{}" : text);
}

// An earlier place: keyframe 0 with the place's words, its neighbours 1 and 2 with others. Each
// query keyframe sees the place's words and is a neighbour of the queries before it, as a
// camera coming back along a path would be.
struct revisit {
    explicit revisit(const std::string& yaml) : detector(&bow_db, nullptr, settings(yaml), false) {
        place = keyframe_with_words(0, 0);
        for (unsigned int id : {1u, 2u}) {
            // Neighbour 1 gets words 110 to 119 and neighbour 2 words 120 to 129, so neither
            // shares a word with the place, and only the graph can lead to them.
            neighbours.push_back(keyframe_with_words(id, 100 + 10 * id));
            connect(place, neighbours.back());
        }
        for (const auto& k : {place, neighbours[0], neighbours[1]}) {
            bow_db.add_keyframe(k);
        }
    }

    // Runs one keyframe through detection and returns whether candidates came out. It is linked to
    // the earlier queries first: by default they hold the same words, and being covisible keeps
    // them from turning up as candidates beside the place.
    bool query(unsigned int id, unsigned int first_word = 0) {
        auto keyfrm = keyframe_with_words(id, first_word);
        for (const auto& earlier : queries) {
            connect(keyfrm, earlier);
        }
        queries.push_back(keyfrm);
        detector.set_current_keyframe(keyfrm);
        return detector.detect_loop_candidates();
    }

    // The first check shows only that the words lead to some keyframe at a minimum score of 0; the
    // second looks for this very keyframe among those sharing words.
    bool in_database(const keyframe_ptr& keyfrm) {
        return !bow_db.acquire_keyframes(keyfrm->bow_vector_, 0.0f, {}).empty()
               && bow_db.compute_num_common_words(keyfrm->bow_vector_, {}).count(keyfrm) > 0;
    }

    vslam::data::bow_database bow_db{nullptr};
    // Declared after bow_db, whose address its constructor takes: members are built in this order
    // and destroyed in reverse, so the database outlives the detector.
    loop_detector detector;
    keyframe_ptr place;
    std::vector<keyframe_ptr> neighbours;
    std::vector<keyframe_ptr> queries;
};

TEST(LoopDetector, KeyframesAfterACorrectionAreSkippedButIndexed) {
    revisit r("min_continuity: 0");
    // With no correction set yet, ids 3 to 9 are skipped and 10 is the first one searched for. A
    // correction at 100 skips 100 to 109 in the same way, a gap of ten ids.
    for (unsigned int id = 3; id < 10; ++id) {
        EXPECT_FALSE(r.query(id)) << id;
        EXPECT_TRUE(r.in_database(r.queries.back())) << id;
    }
    EXPECT_TRUE(r.query(10));
    r.detector.set_loop_correct_keyframe_id(100);
    r.queries.clear();
    for (unsigned int id = 100; id < 110; ++id) {
        EXPECT_FALSE(r.query(id)) << id;
        EXPECT_TRUE(r.in_database(r.queries.back())) << id;
    }
    // Skipped keyframes leave the record and the candidates alone.
    EXPECT_EQ(r.detector.continuity_record().size(), 1u);
    EXPECT_EQ(r.detector.loop_candidates().size(), 1u);
    EXPECT_TRUE(r.query(110));
}

// A system reset empties the map and the BoW database and ids start again at 0: a place of the
// new map is a candidate after as many consecutive returns as in a fresh run, not at once on the
// continuity that keyframes of the old map with the same ids had gathered.
TEST(LoopDetector, AResetOfTheLoopModuleStartsTheContinuityAfresh) {
    vslam::data::bow_database bow_db(nullptr);
    vslam::data::map_database map_db(15);
    vslam::global_optimization_module global(&map_db, &bow_db, nullptr, YAML::Load("{}"), false);
    loop_detector& detector = global.loop_detector();
    std::vector<keyframe_ptr> map;
    std::vector<keyframe_ptr> queries;
    const auto build_place = [&] {
        // After the second call map[0] is a new object with the old id 0, so the final comparison
        // of candidates tells the new place from the old one.
        map = {keyframe_with_words(0, 0)};
        for (unsigned int id : {1u, 2u}) {
            map.push_back(keyframe_with_words(id, 100 + 10 * id));
            connect(map[0], map.back());
        }
        for (const auto& k : map) {
            bow_db.add_keyframe(k);
        }
        queries.clear();
    };
    const auto query = [&](unsigned int id) {
        auto keyfrm = keyframe_with_words(id, 0);
        for (const auto& earlier : queries) {
            connect(keyfrm, earlier);
        }
        queries.push_back(keyfrm);
        detector.set_current_keyframe(keyfrm);
        return detector.detect_loop_candidates();
    };
    build_place();
    // Ids from 21 lie past the ten skipped after a start. The continuity runs 0, 1, 2 over these
    // three queries, one short of the default 3.
    for (unsigned int id = 21; id <= 23; ++id) {
        EXPECT_FALSE(query(id)) << id;
    }
    ASSERT_EQ(detector.continuity_record().size(), 1u);
    EXPECT_EQ(detector.continuity_record().front().continuity, 2u);

    // Not running, the module carries the reset out at once.
    ASSERT_EQ(global.async_reset().wait_for(std::chrono::seconds(0)), std::future_status::ready);
    bow_db.clear();
    build_place();
    for (unsigned int id = 21; id <= 23; ++id) {
        EXPECT_FALSE(query(id)) << id;
        ASSERT_EQ(detector.continuity_record().size(), 1u);
        // Had the count of 2 survived the reset, keyframe 21 would reach 3 and be reported at
        // once. Instead the count runs 0, 1, 2 again and 24 is the first to succeed.
        EXPECT_EQ(detector.continuity_record().front().continuity, id - 21) << id;
    }
    EXPECT_TRUE(query(24));
    EXPECT_EQ(detector.loop_candidates(), loop_detector::candidate_set{map[0]});
}

// A scalar node cannot be subscripted by key, so reading a setting from it throws in the
// constructor, while a null node is accepted.
TEST(LoopDetector, AScalarSectionThrows) {
    vslam::data::bow_database bow_db(nullptr);
    EXPECT_THROW(loop_detector(&bow_db, nullptr, YAML::Load("3"), false), YAML::BadSubscript);
    EXPECT_NO_THROW(loop_detector(&bow_db, nullptr, YAML::Node(), false));
}

TEST(LoopDetector, DisabledDetectionStillIndexes) {
    revisit r("{enabled: false, min_continuity: 0}");
    // Ids from 20 are past the ten-id skip and min_continuity is 0, so it is the enabled flag that
    // makes these queries fail.
    for (unsigned int id = 20; id < 25; ++id) {
        EXPECT_FALSE(r.query(id));
        EXPECT_TRUE(r.in_database(r.queries.back()));
    }
    EXPECT_TRUE(r.detector.continuity_record().empty());
}

TEST(LoopDetector, ContinuityTable) {
    struct row {
        const char* yaml;
        unsigned int first_candidate_query;
    };
    // The first success comes at query min_continuity + 1, because the first sighting counts as 0:
    // a setting of 3 needs the counts 0, 1, 2, 3 and so four queries. The empty section and -1
    // both behave like 3.
    for (const row& c : {row{"min_continuity: 0", 1}, row{"min_continuity: 3", 4}, row{"", 4},
                         row{"min_continuity: -1", 4}, row{"min_continuity: 5", 6}}) {
        SCOPED_TRACE(c.yaml);
        revisit r(c.yaml);
        for (unsigned int q = 1; q <= c.first_candidate_query; ++q) {
            const bool found = r.query(20 + q);
            EXPECT_EQ(found, q == c.first_candidate_query) << q;
            ASSERT_EQ(r.detector.continuity_record().size(), 1u);
            EXPECT_EQ(r.detector.continuity_record().front().continuity, q - 1);
            EXPECT_EQ(r.detector.continuity_record().front().lead_keyframe, r.place);
        }
        EXPECT_EQ(r.detector.loop_candidates(), loop_detector::candidate_set{r.place});
        // A query that finds nothing breaks the chain but leaves the candidates.
        EXPECT_FALSE(r.query(40, 500));
        EXPECT_TRUE(r.detector.continuity_record().empty());
        EXPECT_EQ(r.detector.loop_candidates().size(), 1u);
        // The count restarts at 0, which is enough only for the row with min_continuity 0.
        EXPECT_EQ(r.query(41), c.first_candidate_query == 1);
        EXPECT_EQ(r.detector.continuity_record().front().continuity, 0u);
    }
}

TEST(LoopDetector, TopCovisibilitiesOfTheCandidatesJoinThem) {
    // 0 adds no neighbours, 2 covers both neighbours of the place, and 5 asks for more than there
    // are. Keyframe 2 shares no word with the query, so it can get in only through its edge to the
    // place.
    for (unsigned int n : {0u, 2u, 5u}) {
        revisit r("{min_continuity: 0, top_n_covisibilities_to_search: " + std::to_string(n) + "}");
        // The place's neighbour 1 is also a neighbour of the query, so it stays out.
        const auto keyfrm = keyframe_with_words(21, 0);
        connect(keyfrm, r.neighbours[0]);
        r.detector.set_current_keyframe(keyfrm);
        EXPECT_TRUE(r.detector.detect_loop_candidates()) << n;
        std::vector<unsigned int> ids;
        for (const auto& k : r.detector.loop_candidates()) {
            ids.push_back(k->id_);
        }
        const std::vector<unsigned int> expected = n == 0 ? std::vector<unsigned int>{0} : std::vector<unsigned int>{0, 2};
        EXPECT_EQ(ids, expected) << n;
    }
}

TEST(LoopDetector, OneCandidateContinuesSeveralEntries) {
    revisit r("");
    const auto a = keyframe_with_words(50, 0);
    const auto b = keyframe_with_words(51, 0);
    const auto c = keyframe_with_words(52, 0);
    const auto d = keyframe_with_words(53, 0);
    connect(c, a);
    connect(c, b);
    // An entry lists its keyframe set, its lead and its continuity. As a neighbour of a and b, c
    // carries the first entry from 2 to 3 and the second from 0 to 1; d has no edges and starts at
    // 0.
    const std::list<keyframe_set> previous = {{{a}, r.place, 2}, {{b}, r.place, 0}, {{a}, r.place, 5}};
    const auto record = r.detector.find_continuously_detected_keyframe_sets(previous, {c, d, c});
    // The third entry shares the first one's set, whose flag c already took; the second c
    // finds every set taken.
    ASSERT_EQ(record.size(), 4u);
    auto it = record.begin();
    // The new entry holds the candidate's neighbours, not the candidate itself, and its lead is c
    // instead of the old r.place.
    const keyframes_by_id around_c = {a, b};
    EXPECT_EQ(it->lead_keyframe, c);
    EXPECT_EQ(it->keyframes, around_c);
    EXPECT_EQ(it->continuity, 3u);
    ++it;
    EXPECT_EQ(it->lead_keyframe, c);
    EXPECT_EQ(it->continuity, 1u);
    ++it;
    EXPECT_EQ(it->lead_keyframe, d);
    EXPECT_TRUE(it->keyframes.empty());
    EXPECT_EQ(it->continuity, 0u);
    ++it;
    EXPECT_EQ(it->lead_keyframe, c);
    EXPECT_EQ(it->continuity, 0u);
}

TEST(LoopDetector, GraphDistanceRejection) {
    // A spanning-tree chain 20 - 21 - 22 - 23 - 24 with a loop edge 24 - 30, every keyframe
    // with the same words and none covisible. From 23, bound 3 reaches 22 and 24 in one step
    // and 21 and 30 in two.
    struct row {
        const char* yaml;
        std::vector<unsigned int> candidates;
    };
    for (const row& c : {row{"{reject_by_graph_distance: true, min_distance_on_graph: 3, min_continuity: 0}",
                              {20}},
                         row{"{reject_by_graph_distance: true, min_distance_on_graph: 1, min_continuity: 0}",
                              {20, 21, 22, 24, 30}},
                         row{"{reject_by_graph_distance: true, min_continuity: 0}", {}}}) {
        SCOPED_TRACE(c.yaml);
        vslam::data::bow_database bow_db(nullptr);
        loop_detector detector(&bow_db, nullptr, YAML::Load(c.yaml), false);
        std::vector<keyframe_ptr> chain;
        for (unsigned int id = 20; id < 25; ++id) {
            chain.push_back(keyframe_with_words(id, 0));
            if (chain.size() > 1) {
                chain.back()->graph_node_->set_spanning_parent(chain[chain.size() - 2]);
                chain[chain.size() - 2]->graph_node_->add_spanning_child(chain.back());
            }
        }
        const auto looped = keyframe_with_words(30, 0);
        chain.back()->graph_node_->add_loop_edge(looped);
        looped->graph_node_->add_loop_edge(chain.back());
        for (const auto& k : chain) {
            bow_db.add_keyframe(k);
        }
        bow_db.add_keyframe(looped);
        // Keyframe 23 is the query. A keyframe is dropped when its distance is below the bound:
        // with 3, only 20 at three steps remains; with 1, the five others stay. Without the
        // setting even 20 goes, so the default bound lies above 3.
        detector.set_current_keyframe(chain[3]);
        EXPECT_EQ(detector.detect_loop_candidates(), !c.candidates.empty());
        std::vector<unsigned int> ids;
        for (const auto& k : detector.loop_candidates()) {
            ids.push_back(k->id_);
        }
        EXPECT_EQ(ids, c.candidates);
    }
}

} // namespace

TEST(LoopDetector, RenderedRevisitBecomesACandidateAtTheFourthKeyframe) {
    const vslam_test::rendered_loop loop;
    auto* vocab = const_cast<bowvoc::Vocabulary*>(&loop.vocab);
    vslam::data::bow_database bow_db(vocab);
    loop_detector detector(&bow_db, vocab, settings(""), false);
    // The start of the circle, where the camera comes back.
    const auto is_early = [](const keyframe_ptr& k) { return k->id_ <= 5; };
    // Entry q tells whether query q left an early keyframe leading a record entry. It is later
    // indexed by keyframe id, so ids must run from 0 in the order of loop.keyfrms.
    std::vector<bool> hits_start;
    // -1 stands for no detection and fails the lower bound below, which stops the test before
    // negative offsets are used as indices.
    int first_detection = -1;
    for (const auto& keyfrm : loop.keyfrms) {
        detector.set_current_keyframe(keyfrm);
        const bool found = detector.detect_loop_candidates();
        const auto& record = detector.continuity_record();
        hits_start.push_back(std::any_of(record.begin(), record.end(),
                                         [&](const keyframe_set& e) { return is_early(e.lead_keyframe); }));
        if (found) {
            first_detection = static_cast<int>(keyfrm->id_);
            break;
        }
    }
    std::cout << "first loop candidates at keyframe " << first_detection << "\n";
    // Not before the camera approaches the start again.
    ASSERT_GE(first_detection, vslam_test::rendered_loop::num_around - 1);
    for (const auto& c : detector.loop_candidates()) {
        EXPECT_TRUE(is_early(c)) << c->id_;
    }
    const auto& record = detector.continuity_record();
    EXPECT_TRUE(std::any_of(record.begin(), record.end(), [&](const keyframe_set& e) {
        return is_early(e.lead_keyframe) && e.continuity == 3;
    }));
    // The fourth consecutive query that found the start.
    for (int q = first_detection - 3; q < first_detection; ++q) {
        EXPECT_TRUE(hits_start[q]) << q;
    }
    // With the default threshold of 3, a detection at keyframe 26, say, means counts 0, 1, 2, 3 at
    // keyframes 23 to 26. Keyframe 22 must then have found no early keyframe, or the run would be
    // longer than four.
    EXPECT_FALSE(hits_start[first_detection - 4]);
}
