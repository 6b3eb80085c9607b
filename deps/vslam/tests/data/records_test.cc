/*
 * Stores keyframes and landmarks as JSON and as SQLite rows and checks what comes back, then loads
 * and scores a tiny vocabulary. map_file adds a temporary database to map_fixture: records bind
 * themselves to an INSERT, and from_stmt rebuilds them from a SELECT, looking up cameras and ORB
 * settings by the names kept in the row. Ids can be shifted by an offset on reading, so keyframes
 * have to be read before the landmarks that refer to them. Damaged keyframe rows must raise an
 * error that names the column.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "data/bow_vocabulary_util.h"
#include "data/camera_database.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "data/map_json_converters.h"
#include "data/orb_params_database.h"
#include "map_fixture.h"
#include "tiny_vocabulary.h"

namespace vslam_test {
namespace {

using data::keyframe;
using data::landmark;

// The process id keeps test processes running side by side apart. Within one process the same tag
// gives the same path, so two map_file objects must not be alive at once.
std::string temp_path(const std::string& tag) {
    return ::testing::TempDir() + "vslam_map_" + tag + "_" + std::to_string(::getpid());
}

// Two words: all-zero descriptors and all-one descriptors.
std::string write_tiny_vocabulary() {
    using namespace bowvoc_test;
    const std::string path = temp_path("vocabulary");
    std::ofstream(path, std::ios::binary)
        << Write(Record{}, {{{Descriptor(0x00), Leaf(1), 1.f}, {Descriptor(0xFF), Leaf(2), 1.f}}});
    return path;
}

// Covers the special values of the JSON form: -1 for a slot without a usable landmark, the largest
// 32-bit unsigned number for a missing parent, and empty arrays for a camera without stereo data.
TEST(Records, KeyframeAndLandmarkJson) {
    map_fixture fx;
    auto root_kf = fx.new_root(0, pose_cw_at(Eigen::Vector3d(1, 2, 3)));
    auto child = fx.new_keyframe(4, Eigen::Matrix4d::Identity(), 3);
    child->graph_node_->set_spanning_parent(root_kf);
    root_kf->graph_node_->add_spanning_child(child);
    root_kf->graph_node_->add_loop_edge(child);
    auto kept = seen_by(11, Eigen::Vector3d(0.5, -1, 4), {{root_kf, 2}, {child, 0}});
    auto culled = seen_by(12, Eigen::Vector3d(0, 0, 4), {{root_kf, 5}});
    data::map_database map_db(15);
    culled->prepare_for_erasing(&map_db);
    // Erasing cleared slot 5, so the landmark is put back by hand. The slot then holds an erased
    // landmark, which must be written as -1 just like the empty slot 0.
    root_kf->add_landmark(culled, 5);
    kept->increase_num_observable(4);

    const auto json = root_kf->to_json();
    EXPECT_EQ(json.size(), 14u);
    EXPECT_EQ(json.at("cam"), "mono");
    EXPECT_EQ(json.at("orb_params"), "orb");
    EXPECT_EQ(json.at("n_keypts"), 40);
    EXPECT_EQ(json.at("undist_keypts").size(), 40u);
    EXPECT_EQ(json.at("descs").size(), 40u);
    EXPECT_TRUE(json.at("x_rights").empty());
    EXPECT_TRUE(json.at("depths").empty());
    EXPECT_EQ(json.at("lm_ids")[2], 11);
    EXPECT_EQ(json.at("lm_ids")[5], -1);
    EXPECT_EQ(json.at("lm_ids")[0], -1);
    EXPECT_EQ(json.at("span_parent"), 4294967295u);
    EXPECT_EQ(json.at("span_children"), nlohmann::json::array({4}));
    EXPECT_EQ(json.at("loop_edges"), nlohmann::json::array({4}));
    // The pose maps world to camera, so with no rotation a centre at (1, 2, 3) gives the
    // translation (-1, -2, -3).
    EXPECT_TRUE(data::convert_json_to_translation(json.at("trans_cw")).isApprox(Eigen::Vector3d(-1, -2, -3)));
    EXPECT_EQ(child->to_json().at("span_parent"), 0);

    const auto lm_json = kept->to_json();
    // Both counters start at 1: n_vis is 1 + 4 = 5, while n_fnd was never raised.
    EXPECT_EQ(lm_json, (nlohmann::json{{"1st_keyfrm", 0}, {"pos_w", {0.5, -1.0, 4.0}}, {"ref_keyfrm", 0},
                                       {"n_vis", 5}, {"n_fnd", 1}}));
}

// The rows of one database file made in the temporary folder.
struct map_file : map_fixture {
    std::string path = temp_path("db") + ".sqlite";
    sqlite3* db = nullptr;
    data::camera_database cameras;
    data::orb_params_database orb_sets;
    std::string vocab_path = write_tiny_vocabulary();
    // Members are initialised in declaration order, so vocab has to stay below vocab_path, whose
    // initialiser writes the file loaded here.
    std::unique_ptr<bowvoc::Vocabulary> vocab{data::bow_vocabulary_util::load(vocab_path)};

    map_file() {
        std::remove(path.c_str());
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // The readers use SELECT *, so this column order is the one from_stmt receives.
        exec("CREATE TABLE keyframes(id INTEGER PRIMARY KEY, src_frm_id INTEGER, ts REAL, cam BLOB, orb_params BLOB, "
             "pose_cw BLOB, n_keypts INTEGER, undist_keypts BLOB, x_rights BLOB, depths BLOB, descs BLOB);");
        exec("CREATE TABLE landmarks(id INTEGER PRIMARY KEY, first_keyfrm INTEGER, pos_w BLOB, ref_keyfrm INTEGER, "
             "n_vis INTEGER, n_fnd INTEGER);");
        cameras.add_camera(new camera::perspective("mono", camera::setup_type_t::Monocular, camera::color_order_t::Gray,
                                                   640, 480, 30, 500, 500, 320, 240, 0, 0, 0, 0, 0, 0, 40));
        cameras.add_camera(new camera::perspective("stereo", camera::setup_type_t::Stereo, camera::color_order_t::Gray,
                                                   640, 480, 30, 500, 500, 320, 240, 0, 0, 0, 0, 0, 50, 40));
        orb_sets.add_orb_params(new feature::orb_params("orb", 1.2f, 8, 20, 7));
    }
    ~map_file() {
        // SQLite refuses to close a connection that still has open statements, which is why the
        // readers finalize theirs even when from_stmt throws.
        sqlite3_close(db);
        std::remove(path.c_str());
        std::remove(vocab_path.c_str());
    }

    void exec(const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }

    // Record is a shared pointer to a keyframe or landmark. The record binds its own values, so
    // the placeholders in insert must follow the order used by its bind_to_stmt.
    template <typename Record>
    void write(const char* insert, const Record& record) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, insert, -1, &stmt, nullptr), SQLITE_OK);
        EXPECT_TRUE(record->bind_to_stmt(db, stmt));
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    }
    void write_keyframe(const std::shared_ptr<keyframe>& kf) {
        write("INSERT INTO keyframes(id, src_frm_id, ts, cam, orb_params, pose_cw, n_keypts, undist_keypts, x_rights, "
              "depths, descs) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
              kf);
    }

    // Each keyframe row read back, with the id offset.
    std::vector<std::shared_ptr<keyframe>> read_keyframes(unsigned int offset) {
        std::vector<std::shared_ptr<keyframe>> keyfrms;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM keyframes ORDER BY id;", -1, &stmt, nullptr), SQLITE_OK);
        try {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                keyfrms.push_back(keyframe::from_stmt(stmt, &cameras, &orb_sets, vocab.get(), offset));
            }
        }
        catch (...) {
            sqlite3_finalize(stmt);
            throw;
        }
        sqlite3_finalize(stmt);
        return keyfrms;
    }

    // Reads the first row only. The keys of keyfrms are ids after the offset: a stored reference
    // of 8 with kf_offset 100 is looked up as 108, and a missing key throws std::out_of_range.
    std::shared_ptr<landmark> read_landmark(const std::unordered_map<unsigned int, std::shared_ptr<keyframe>>& keyfrms,
                                            unsigned int lm_offset, unsigned int kf_offset) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM landmarks;", -1, &stmt, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        std::shared_ptr<landmark> lm;
        try {
            lm = landmark::from_stmt(stmt, keyfrms, lm_offset, kf_offset);
        }
        catch (...) {
            sqlite3_finalize(stmt);
            throw;
        }
        sqlite3_finalize(stmt);
        return lm;
    }

    long long count_null(const char* column) {
        sqlite3_stmt* stmt = nullptr;
        // A column name cannot be a bound parameter, so it is joined into the text. IS NULL does
        // not match an empty blob, so the count tells absent data from empty data.
        const std::string sql = std::string("SELECT COUNT(*) FROM keyframes WHERE ") + column + " IS NULL;";
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
        sqlite3_step(stmt);
        const long long n = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return n;
    }
};

// Values with a column of their own must come back exactly. Bearings, the cell index and the bag
// of words have no column and are rebuilt on reading; bearings are compared with a tolerance.
void expect_same_keyframe(const keyframe& read, const keyframe& written, unsigned int offset) {
    EXPECT_EQ(read.id_, written.id_ + offset);
    EXPECT_EQ(read.timestamp_, written.timestamp_);
    EXPECT_EQ(read.camera_->name_, written.camera_->name_);
    EXPECT_EQ(read.get_pose_cw(), written.get_pose_cw());
    const auto& r = read.observation_;
    const auto& w = written.observation_;
    // Stops here on a count mismatch, since the loop indexes both sides with one count.
    ASSERT_EQ(r.num_keypoints_, w.num_keypoints_);
    for (unsigned int i = 0; i < r.num_keypoints_; ++i) {
        EXPECT_EQ(r.undistorted_keypoints_[i].pt, w.undistorted_keypoints_[i].pt);
        EXPECT_EQ(r.undistorted_keypoints_[i].octave, w.undistorted_keypoints_[i].octave);
        EXPECT_EQ(r.undistorted_keypoints_[i].angle, w.undistorted_keypoints_[i].angle);
        EXPECT_TRUE(r.bearings_[i].isApprox(w.bearings_[i]));
    }
    EXPECT_EQ(cv::norm(r.descriptors_, w.descriptors_, cv::NORM_HAMMING), 0);
    EXPECT_EQ(r.stereo_x_right_, w.stereo_x_right_);
    EXPECT_EQ(r.depths_, w.depths_);
    EXPECT_EQ(r.cell_keypoint_indices_, w.cell_keypoint_indices_);
    EXPECT_TRUE(read.bow_is_available());
}

TEST(Records, KeyframeAndLandmarkRowsReadBackEqual) {
    map_file file;
    auto mono_kf = file.new_keyframe(3, pose_cw_at(Eigen::Vector3d(1, -2, 0.5),
                                                   Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitY()).toRotationMatrix()),
                                     12);
    auto stereo_kf = file.new_keyframe(8, pose_cw_at(Eigen::Vector3d(0, 1, 0)), 9, &file.stereo);
    file.write_keyframe(mono_kf);
    file.write_keyframe(stereo_kf);
    EXPECT_EQ(file.count_null("src_frm_id"), 2);
    EXPECT_EQ(file.count_null("x_rights"), 1);
    EXPECT_EQ(file.count_null("depths"), 1);

    const auto read = file.read_keyframes(100);
    ASSERT_EQ(read.size(), 2u);
    expect_same_keyframe(*read[0], *mono_kf, 100);
    expect_same_keyframe(*read[1], *stereo_kf, 100);
    EXPECT_TRUE(read[0]->observation_.stereo_x_right_.empty());

    // With offsets 1000 and 100, landmark 21 becomes 1021 and its keyframe 8 becomes 108. The
    // counters start at 1, giving 1 + 6 = 7 and 1 + 2 = 3.
    auto lm = seen_by(21, Eigen::Vector3d(0.25, -7.5, 3e5), {{stereo_kf, 1}});
    lm->increase_num_observable(6);
    lm->increase_num_observed(2);
    file.write("INSERT INTO landmarks(id, first_keyfrm, pos_w, ref_keyfrm, n_vis, n_fnd) VALUES(?, ?, ?, ?, ?, ?);",
               lm);
    const auto read_lm = file.read_landmark({{108, read[1]}}, 1000, 100);
    EXPECT_EQ(read_lm->id_, 1021u);
    EXPECT_EQ(read_lm->first_keyfrm_id_, 108u);
    EXPECT_EQ(read_lm->get_pos_in_world(), lm->get_pos_in_world());
    EXPECT_EQ(read_lm->get_ref_keyframe(), read[1]);
    EXPECT_EQ(read_lm->to_json().at("n_vis"), 7);
    EXPECT_EQ(read_lm->to_json().at("n_fnd"), 3);
    EXPECT_THROW(file.read_landmark({}, 0, 0), std::out_of_range);
}

TEST(Records, RowsThatAreCutOrNameUnknownSetsAreRefused) {
    struct bad_row {
        const char* change;
        const char* named;
    };
    // The row has five stereo keypoints. A pose is 16 doubles, 128 bytes, so 127 is one short;
    // keypoints take 28 * 5 = 140 bytes and x_rights 5 * 4 = 20. With n_keypts at 6 the blobs are
    // too short for the count, and undist_keypts is the one reported. NULL depths are refused
    // beside filled x_rights, though a mono row has both NULL.
    const bad_row cases[] = {
        {"UPDATE keyframes SET pose_cw = substr(pose_cw, 1, 127);", "pose_cw"},
        {"UPDATE keyframes SET undist_keypts = substr(undist_keypts, 1, 28 * 5 - 1);", "undist_keypts"},
        {"UPDATE keyframes SET n_keypts = 6;", "undist_keypts"},
        {"UPDATE keyframes SET x_rights = substr(x_rights, 1, 19);", "x_rights"},
        {"UPDATE keyframes SET depths = NULL;", "depths"},
        {"UPDATE keyframes SET descs = descs || x'00';", "descs"},
        {"UPDATE keyframes SET cam = CAST('nowhere' AS BLOB);", "cam"},
        {"UPDATE keyframes SET orb_params = CAST('other' AS BLOB);", "orb_params"},
    };
    for (const auto& c : cases) {
        // A new database for each case keeps one change from hiding the next.
        map_file file;
        file.write_keyframe(file.new_keyframe(0, Eigen::Matrix4d::Identity(), 5, &file.stereo));
        file.exec(c.change);
        try {
            file.read_keyframes(0);
            ADD_FAILURE() << "accepted: " << c.change;
        }
        catch (const std::runtime_error& e) {
            // The quotes keep a short name such as cam from matching inside another word.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.named + "\""), std::string::npos) << e.what();
        }
    }

    map_file file;
    auto kf = file.new_keyframe(0);
    file.write("INSERT INTO landmarks(id, first_keyfrm, pos_w, ref_keyfrm, n_vis, n_fnd) VALUES(?, ?, ?, ?, ?, ?);",
               seen_by(0, Eigen::Vector3d(1, 2, 3), {{kf, 0}}));
    // Leaves two of the three doubles. Keyframe 0 is in the map passed below, so the error cannot
    // come from the reference lookup, whose std::out_of_range is not a runtime_error.
    file.exec("UPDATE landmarks SET pos_w = substr(pos_w, 1, 16);");
    EXPECT_THROW(file.read_landmark({{0, kf}}, 0, 0), std::runtime_error);
}

TEST(Records, VocabularyLoadAndScore) {
    map_fixture fx;
    const std::string path = write_tiny_vocabulary();
    std::unique_ptr<bowvoc::Vocabulary> vocab(data::bow_vocabulary_util::load(path));
    std::remove(path.c_str());
    EXPECT_THROW(data::bow_vocabulary_util::load(path), std::runtime_error);

    data::frame frm(0.0, &fx.mono, &fx.orb, fx.observation(3), {});
    EXPECT_FALSE(frm.bow_is_available());
    frm.compute_bow(vocab.get());
    EXPECT_TRUE(frm.bow_is_available());

    const bowvoc::BoWVector none;
    const bowvoc::BoWVector five{{5, 1.0f}};
    const bowvoc::BoWVector a{{1, 0.6f}, {2, 0.8f}};
    const bowvoc::BoWVector b{{1, 0.6f}, {3, 0.8f}};
    EXPECT_EQ(data::bow_vocabulary_util::score(vocab.get(), five, none), 0.0f);
    EXPECT_FLOAT_EQ(data::bow_vocabulary_util::score(vocab.get(), five, five), 1.0f);
    // Both vectors have length 1 and share word 1, so their dot product is 0.36; the expected
    // score equals 1 - sqrt(1 - 0.36) = 0.2. The same formula gives 1 for equal vectors and 0 when
    // nothing is shared.
    EXPECT_NEAR(data::bow_vocabulary_util::score(vocab.get(), a, b), 0.2f, 1e-6);
}

} // namespace
} // namespace vslam_test
