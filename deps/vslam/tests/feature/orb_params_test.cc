/*
 * Checks how orb_params is built from YAML, from plain arguments and from stored JSON records, and
 * how orb_params_database files those records by name. The parameter tests cover defaults, the
 * per-level tables derived from scale and level count, and the bound on that count. The database
 * test runs as one sequence on a single database, so later checks rely on the entries made before
 * them.
 */
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "data/orb_params_database.h"
#include "feature/orb_params.h"

namespace vslam {
namespace {

using feature::orb_params;

TEST(OrbParams, YamlKeysAndFallbacks) {
    const orb_params four(YAML::Load("num_levels: 4"));
    EXPECT_EQ(four.name_, "default ORB feature extraction setting");
    EXPECT_FLOAT_EQ(four.scale_factor_, 1.2f);
    EXPECT_EQ(four.ini_fast_threshold_, 20u);
    EXPECT_EQ(four.min_fast_threshold_, 7u);
    ASSERT_EQ(four.scale_factors_.size(), 4u);
    const float scales[] = {1.f, 1.2f, 1.44f, 1.728f};
    for (int i = 0; i < 4; ++i) {
        // Level i has scale 1.2 to the power i and its variance is the square: level 3 gives 1.728
        // and about 2.986.
        EXPECT_FLOAT_EQ(four.scale_factors_[i], scales[i]);
        EXPECT_FLOAT_EQ(four.inv_scale_factors_[i], 1.f / scales[i]);
        EXPECT_FLOAT_EQ(four.level_variances_[i], scales[i] * scales[i]);
        EXPECT_NEAR(four.inv_scale_factors_[i] * four.scale_factors_[i], 1.f, 1e-6);
    }
    // Level 0 is the full image, so its factors have to be exactly 1, without tolerance.
    EXPECT_EQ(four.scale_factors_[0], 1.f);
    EXPECT_EQ(four.inv_level_variances_[0], 1.f);

    // A value that cannot be read falls back alone: in the third case -3 levels become 8 while the
    // threshold of 12 is kept. A YAML null as name is read as the text "null".
    struct Case {
        const char* yaml;
        const char* name;
        float scale;
        unsigned levels, ini;
    } cases[] = {
        {"{}", "default ORB feature extraction setting", 1.2f, 8, 20},
        {"scale_factor: fast", "default ORB feature extraction setting", 1.2f, 8, 20},
        {"name: ~\nnum_levels: -3\nini_fast_threshold: 12", "null", 1.2f, 8, 12},
        {"name: wide\nscale_factor: 1.5\nnum_levels: [1, 2]", "wide", 1.5f, 8, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        const orb_params p(YAML::Load(c.yaml));
        EXPECT_EQ(p.name_, c.name);
        EXPECT_FLOAT_EQ(p.scale_factor_, c.scale);
        EXPECT_EQ(p.num_levels_, c.levels);
        EXPECT_EQ(p.ini_fast_threshold_, c.ini);
    }
    // The braces matter: with YAML::Node() this line would declare a function.
    const orb_params none(YAML::Node{});
    EXPECT_EQ(none.num_levels_, 8u);
    // Zero levels are accepted and leave the tables empty.
    const orb_params empty("e", 1.2f, 0, 20, 7);
    EXPECT_TRUE(empty.scale_factors_.empty());
    EXPECT_TRUE(empty.inv_level_variances_.empty());
}

// A level count past the bound is refused before the per-level tables are sized by it, from YAML and from a
// stored record alike; the bound itself is kept.
TEST(OrbParams, LevelCountPastTheBoundIsRefused) {
    const orb_params most("most", 1.2f, orb_params::max_num_levels, 20, 7);
    EXPECT_EQ(most.scale_factors_.size(), orb_params::max_num_levels);
    // Tries the first count past the bound and one far beyond it.
    for (const unsigned int levels : {orb_params::max_num_levels + 1, 100000u}) {
        SCOPED_TRACE(levels);
        EXPECT_THROW(orb_params("many", 1.2f, levels, 20, 7), std::invalid_argument);
        EXPECT_THROW(orb_params(YAML::Load("num_levels: " + std::to_string(levels))), std::invalid_argument);
        // An oversized set cannot be constructed, so the record is taken from a valid one and
        // altered.
        nlohmann::json record = most.to_json();
        record["num_levels"] = levels;
        data::orb_params_database db;
        EXPECT_THROW(db.from_json({{"many", record}}), std::invalid_argument);
        EXPECT_EQ(db.get_orb_params("many"), nullptr);
    }
}

TEST(OrbParams, JsonRecordRoundTrip) {
    const orb_params p(YAML::Node{});
    const nlohmann::json j = p.to_json();
    // Keys come out in alphabetical order, and 1.2f widened to double prints as
    // 1.2000000476837158.
    EXPECT_EQ(j.dump(),
              "{\"ini_fast_threshold\":20,\"min_fast_threshold\":7,\"name\":\"default ORB feature extraction setting\","
              "\"num_levels\":8,\"scale_factor\":1.2000000476837158}");
    data::orb_params_database db;
    db.from_json({{"kept", j}});
    const orb_params* back = db.get_orb_params("kept");
    ASSERT_NE(back, nullptr);
    // Going from float to double and back loses nothing, so exact equality holds.
    EXPECT_EQ(back->scale_factor_, p.scale_factor_);
    EXPECT_EQ(back->num_levels_, 8u);
    // The record holds no tables; they are computed again from scale and level count.
    EXPECT_EQ(back->level_variances_, p.level_variances_);
}

TEST(OrbParamsDatabase, DuplicatesAndConflicts) {
    data::orb_params_database db;
    EXPECT_EQ(db.to_json().dump(), "{}");
    // A null value and an empty object both count as no records.
    db.from_json(nlohmann::json());
    db.from_json(nlohmann::json::object());
    auto* first = new orb_params("cam", 1.2f, 8, 20, 7);
    db.add_orb_params(first);
    // A local declared after db is destroyed before it, so db would be left with a dangling
    // pointer had it stored this one.
    orb_params second("cam", 1.5f, 4, 10, 5);
    db.add_orb_params(&second);  // not stored: the name is taken
    EXPECT_EQ(db.get_orb_params("cam"), first);
    EXPECT_EQ(db.get_orb_params("other"), nullptr);

    // The same set again: nothing added.
    db.from_json({{"cam", first->to_json()}});
    EXPECT_EQ(db.to_json().size(), 1u);

    nlohmann::json changed = first->to_json();
    changed["num_levels"] = 6;
    // Sets of equal content may be stored under different names; a conflict needs the same name
    // with other values.
    db.from_json({{"a-new", first->to_json()}, {"b-other", first->to_json()}});
    EXPECT_NE(db.get_orb_params("a-new"), nullptr);
    try {
        // JSON objects are walked in key order, so "aa" is stored, "cam" with 6 levels instead of
        // 8 raises the conflict, and "zz" is not reached.
        db.from_json({{"aa", first->to_json()}, {"cam", changed}, {"zz", first->to_json()}});
        // FAIL returns from the test, so the checks below run only after the exception was caught.
        FAIL() << "no conflict raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "The different feature extraction settings exist with the same name. Please give them different "
                     "names.");
    }
    // Members before the conflict stay; those after it are not read.
    EXPECT_NE(db.get_orb_params("aa"), nullptr);
    EXPECT_EQ(db.get_orb_params("zz"), nullptr);
    // The conflict neither replaces nor removes the entry already held.
    EXPECT_EQ(db.get_orb_params("cam"), first);

    nlohmann::json missing = first->to_json();
    missing.erase("min_fast_threshold");
    EXPECT_THROW(db.from_json({{"m", missing}}), nlohmann::json::out_of_range);
    nlohmann::json text = first->to_json();
    text["num_levels"] = "eight";
    EXPECT_THROW(db.from_json({{"t", text}}), nlohmann::json::type_error);
    // A record that fails to parse leaves no entry under its key.
    EXPECT_EQ(db.get_orb_params("m"), nullptr);
    EXPECT_EQ(db.get_orb_params("t"), nullptr);
}

}  // namespace
}  // namespace vslam
