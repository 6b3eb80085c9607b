/*
 * Checks how a camera store keeps its cameras through registration, JSON and SQLite, and what
 * survives when a load or save fails. A set with one camera of each of four models is written out,
 * read into a second database and compared through the cameras' JSON form. Log text is captured on
 * the way, because duplicates and SQLite errors are reported there. The failure tests then read
 * the database, the file or the connection again to show that earlier data is intact.
 */
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "camera/equirectangular.h"
#include "camera/fisheye.h"
#include "camera/rectilinear.h"
#include "camera/radial_division.h"
#include "data/camera_database.h"
#include "../support/log_capture.h"

using namespace vslam;
using nlohmann::json;

namespace {

using LogCapture = vslam_test::log_capture;

// Apart from the last two, the numeric arguments all differ, so a dropped or swapped field shows
// up when JSON forms are compared. The caller receives a raw pointer and must hand it to a
// database or own it.
camera::perspective* new_perspective(const std::string& name) {
    return new camera::perspective(name, camera::setup_type_t::Stereo, camera::color_order_t::RGB, 640, 480, 30, 400,
                                   410, 320, 240, -0.1, 0.01, 0.001, -0.002, 0.0001, 40, 40);
}

// The process id keeps test runs at the same time apart. Within one process the same tag gives the
// same path, so a caller removes leftovers first.
std::string temp_path(const std::string& tag) {
    return ::testing::TempDir() + "vslam_camera_db_" + tag + "_" + std::to_string(::getpid()) + ".sqlite";
}

// Stream buffer iterators copy the raw bytes without skipping whitespace. A file that cannot be
// opened gives an empty string.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pointers are not released here, so the database has to take them over. The four names must
// be new to it, since a camera under a taken name is not stored.
void fill(data::camera_database& db) {
    db.add_camera(new_perspective("persp"));
    db.add_camera(new camera::fisheye("fish", camera::setup_type_t::Monocular, camera::color_order_t::BGR, 800, 600,
                                      25, 300, 300, 400, 300, 0.1, -0.02, 0.003, -0.0004, 0, 40));
    db.add_camera(new camera::equirectangular("pano", camera::color_order_t::Gray, 1920, 960, 29.97));
    db.add_camera(new camera::radial_division("div", camera::setup_type_t::RGBD, camera::color_order_t::RGB, 320, 240,
                                              60, 200, 200, 160, 120, -0.3, 5, 40));
}

} // namespace

TEST(CameraDatabase, RegisterAndLookUp) {
    data::camera_database db;
    EXPECT_EQ(db.get_camera("none"), nullptr);
    auto* first = new_perspective("cam");
    // The test keeps ownership of the duplicate. That works only if add_camera neither stores nor
    // deletes a camera it turns down; otherwise the pointer would be freed twice or left dangling
    // in the database.
    std::unique_ptr<camera::perspective> second(new_perspective("cam"));
    db.add_camera(first);
    db.add_camera(second.get());
    EXPECT_EQ(db.get_camera("cam"), first);
}

TEST(CameraDatabase, TwoThreadsRegisterAndLookUpAtOnce) {
    data::camera_database db;
    auto work = [&db](const std::string& prefix) {
        for (int i = 0; i < 200; ++i) {
            const auto name = prefix + std::to_string(i);
            db.add_camera(new camera::equirectangular(name, camera::color_order_t::Gray, 64, 32, 30));
            // ASSERT_NE returns from the enclosing function, so the lambda must return void, and a
            // failure ends the loop of its own thread only.
            ASSERT_NE(db.get_camera(name), nullptr);
            // Looks up a name the other thread may or may not have added yet. The result is
            // ignored; the call is there to read while the other thread inserts.
            db.get_camera(prefix == "a" ? "b0" : "a0");
        }
    };
    std::thread a(work, "a");
    std::thread b(work, "b");
    a.join();
    b.join();
    // The prefixes keep the names apart, so 2 threads times 200 cameras must leave 400 entries. A
    // smaller count means an insertion was lost.
    EXPECT_EQ(db.to_json().size(), 400u);
}

TEST(CameraDatabase, JsonRoundTrip) {
    data::camera_database source;
    fill(source);
    LogCapture log;
    const auto stored = source.to_json();
    EXPECT_NE(log.text().find("info encoding 4 camera(s) to store"), std::string::npos);
    EXPECT_EQ(stored.at("persp"), source.get_camera("persp")->to_json());

    data::camera_database loaded;
    // Takes the name "pano" before the load, with 100 columns against the stored 1920. The later
    // check for 100 shows that loading does not overwrite a camera already present.
    loaded.add_camera(new camera::equirectangular("pano", camera::color_order_t::BGR, 100, 50, 10));
    loaded.from_json(stored);
    EXPECT_NE(log.text().find("decoding 4 camera(s) to load"), std::string::npos);
    EXPECT_NE(log.text().find("A camera with the same name (\"pano\") already existed in database."),
              std::string::npos);
    EXPECT_NE(log.text().find("load a camera \"div\" from JSON"), std::string::npos);
    EXPECT_EQ(loaded.get_camera("pano")->cols_, 100u);
    // "pano" is left out because the loaded database still holds its own version of it.
    for (const std::string name : {"persp", "fish", "div"}) {
        const auto* cam = loaded.get_camera(name);
        ASSERT_NE(cam, nullptr);
        EXPECT_EQ(cam->to_json(), stored.at(name)) << name;
        // The depth threshold does not come back from JSON: a loaded camera has 0 here, whatever
        // it was built with.
        EXPECT_EQ(cam->depth_threshold_, 0.0);
    }
    // The baseline is derived on loading from the stored product and the focal length: 5 / 200 =
    // 0.025.
    EXPECT_DOUBLE_EQ(loaded.get_camera("div")->baseline_, 0.025);

    data::camera_database empty;
    EXPECT_EQ(empty.to_json(), json::object());
    empty.from_json(json::object());
    EXPECT_NE(log.text().find("decoding 0 camera(s) to load"), std::string::npos);
}

TEST(CameraDatabase, BadJsonRecordsRaiseAndKeepEarlierCameras) {
    const json pano = {{"model_type", "Equirectangular"}, {"setup_type", "Monocular"}, {"color_order", "Gray"},
                       {"cols", 64}, {"rows", 32}, {"fps", 30.0}};
    data::camera_database probe;
    probe.add_camera(new_perspective("p"));
    // Takes a valid record from the encoder itself, so each perspective case below is wrong in
    // just the one key it changes.
    const json persp = probe.to_json().at("p");

    struct Case {
        const char* what;
        json record;
        // True where the JSON library itself raises, for a missing key or a wrong type. False
        // where the value is a readable string that names no known model or colour.
        // json::exception does not derive from std::runtime_error, so the two checks cannot stand
        // in for each other.
        bool json_error;
    };
    auto without = [](json j, const char* key) {
        j.erase(key);
        return j;
    };
    auto with = [](json j, const char* key, json value) {
        j[key] = value;
        return j;
    };
    const Case cases[] = {
        {"no focal_x_baseline", without(persp, "focal_x_baseline"), true},
        {"text cols", with(persp, "cols", "640"), true},
        {"number model", with(pano, "model_type", 2), true},
        {"no fps", without(pano, "fps"), true},
        {"lower-case model", with(pano, "model_type", "equirectangular"), false},
        {"RGBA colour", with(pano, "color_order", "RGBA"), false},
    };
    for (const auto& c : cases) {
        data::camera_database db;
        // A JSON object is walked in key order, so "a_first" is decoded before "b_bad". The names
        // carry the test: with the order reversed, the good camera would not be loaded before the
        // throw.
        const json cameras = {{"a_first", pano}, {"b_bad", c.record}};
        if (c.json_error) {
            EXPECT_THROW(db.from_json(cameras), json::exception) << c.what;
        }
        else {
            EXPECT_THROW(db.from_json(cameras), std::runtime_error) << c.what;
        }
        EXPECT_NE(db.get_camera("a_first"), nullptr) << c.what;
        EXPECT_EQ(db.get_camera("b_bad"), nullptr) << c.what;
    }

    // Image sizes beyond an integer's range are refused; whole numbers written as reals are kept.
    for (const double rows : {1e30, -1e30, 4294967296.0}) {
        data::camera_database db;
        EXPECT_THROW(db.from_json({{"a_first", pano}, {"b_bad", with(pano, "rows", rows)}}), std::invalid_argument)
            << rows;
        EXPECT_NE(db.get_camera("a_first"), nullptr);
    }
    {
        data::camera_database db;
        db.from_json({{"wide", with(pano, "cols", 640.0)}});
        EXPECT_EQ(db.get_camera("wide")->cols_, 640u);
    }

    data::camera_database db;
    // An equirectangular record loads without "focal_x_baseline", while the perspective one above
    // is refused without it. The text under "k1" does no harm, because the radial division model
    // reads "distortion" instead.
    db.from_json({{"pano", without(pano, "focal_x_baseline")},
                  {"div", {{"model_type", "RadialDivision"}, {"setup_type", "Monocular"}, {"color_order", "Gray"},
                           {"cols", 64}, {"rows", 32}, {"fps", 30.0}, {"fx", 50.0}, {"fy", 50.0}, {"cx", 32.0},
                           {"cy", 16.0}, {"k1", "ignored"}, {"distortion", -0.1}, {"focal_x_baseline", 0.0}}}});
    EXPECT_NE(db.get_camera("pano"), nullptr);
    // The cast is unchecked and relies on "model_type" having selected the radial division class.
    EXPECT_DOUBLE_EQ(static_cast<camera::radial_division*>(db.get_camera("div"))->distortion_, -0.1);
}

TEST(CameraDatabase, SqliteRoundTripAndNullColumns) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // Closes the connection on early returns too. Statements must be finalized first, because
    // sqlite3_close refuses to close while one is open.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);

    data::camera_database source;
    fill(source);
    ASSERT_TRUE(source.to_db(db));

    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM cameras ORDER BY id;", -1, &stmt, nullptr), SQLITE_OK);
    int expected_id = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        EXPECT_EQ(sqlite3_column_int(stmt, 0), expected_id++);
        // The length is passed explicitly, because a blob has no terminating zero.
        const std::string model(static_cast<const char*>(sqlite3_column_blob(stmt, 3)), sqlite3_column_bytes(stmt, 3));
        for (int col = 8; col <= 19; ++col) {
            // Columns a model does not use must be NULL, not 0. Perspective fills 8 to 16 and 18,
            // fisheye 8 to 13 and 16 to 18, radial division 8 to 11, 18 and 19. An equirectangular
            // row matches no branch, so all twelve are NULL.
            const bool used = (model == "Perspective" && col != 17 && col != 19)
                              || (model == "Fisheye" && col != 14 && col != 15 && col != 19)
                              || (model == "RadialDivision" && (col <= 11 || col >= 18));
            EXPECT_EQ(sqlite3_column_type(stmt, col) != SQLITE_NULL, used) << model << " column " << col;
        }
    }
    sqlite3_finalize(stmt);
    // The loop also ends on an SQLite error, so the row count has to be checked separately.
    EXPECT_EQ(expected_id, 4);

    data::camera_database loaded;
    LogCapture log;
    ASSERT_TRUE(loaded.from_db(db));
    EXPECT_NE(log.text().find("load a camera \"fish\" from database"), std::string::npos);
    for (const std::string name : {"persp", "fish", "pano", "div"}) {
        const auto* cam = loaded.get_camera(name);
        ASSERT_NE(cam, nullptr) << name;
        EXPECT_EQ(cam->to_json(), source.get_camera(name)->to_json()) << name;
        EXPECT_EQ(cam->depth_threshold_, 0.0);
    }
    ASSERT_TRUE(loaded.from_db(db));
    EXPECT_NE(log.text().find("A camera with the same name (\"persp\") already existed in database."),
              std::string::npos);

    data::camera_database empty;
    // Saving replaces the stored set and does not add to it: after an empty database is written,
    // nothing is left to load. It comes after the load checks because it wipes their rows.
    ASSERT_TRUE(empty.to_db(db));
    data::camera_database none;
    EXPECT_TRUE(none.from_db(db));
    EXPECT_EQ(none.to_json(), json::object());

    sqlite3_exec(db, "DROP TABLE cameras;", nullptr, nullptr, nullptr);
    EXPECT_FALSE(none.from_db(db));
    EXPECT_NE(log.text().find("error SQLite error: no such table: cameras"), std::string::npos);
}

TEST(CameraDatabase, ReadOnlyDatabaseIsLeftUnchanged) {
    const auto path = temp_path("ro");
    std::remove(path.c_str());
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        data::camera_database first;
        first.add_camera(new_perspective("old"));
        EXPECT_TRUE(first.to_db(db));
        // The writer is closed before the bytes are read, so the snapshot is the finished file.
        sqlite3_close(db);
    }
    const auto before = file_bytes(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    data::camera_database second;
    fill(second);
    LogCapture log;
    EXPECT_FALSE(second.to_db(db));
    EXPECT_NE(log.text().find("error SQLite error (prepare): attempt to write a readonly database"),
              std::string::npos)
        << log.text();
    data::camera_database reread;
    // Reads through the connection whose write just failed, which shows that it still works and
    // that "old" was not replaced.
    EXPECT_TRUE(reread.from_db(db));
    EXPECT_NE(reread.get_camera("old"), nullptr);
    EXPECT_EQ(reread.get_camera("persp"), nullptr);
    sqlite3_close(db);
    EXPECT_EQ(file_bytes(path), before);
    std::remove(path.c_str());
}

TEST(CameraDatabase, FailedRowRollsBackAndConnectionStaysUsable) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
    data::camera_database source;
    fill(source);
    source.add_camera(new camera::equirectangular(std::string(5000, 'n'), camera::color_order_t::Gray, 64, 32, 30));
    // A blob limit below the long name makes its bind fail after other rows went in.
    const int old_limit = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 2000);
    LogCapture log;
    EXPECT_FALSE(source.to_db(db));
    EXPECT_NE(log.text().find("error SQLite error (bind): "), std::string::npos) << log.text();
    // Autocommit is on again only when no transaction is open, so this shows that the failed save
    // ended its own.
    EXPECT_TRUE(sqlite3_get_autocommit(db));
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM cameras;", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // The query can be prepared, so the table exists after the failure, but none of the rows
    // stayed.
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 0);
    sqlite3_finalize(stmt);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, old_limit);
    EXPECT_TRUE(source.to_db(db));
    data::camera_database loaded;
    EXPECT_TRUE(loaded.from_db(db));
    // Four cameras from fill and the one with the long name.
    EXPECT_EQ(loaded.to_json().size(), 5u);
}
