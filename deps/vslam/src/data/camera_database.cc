#include "data/camera_database.h"

#include <map>
#include <memory>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "camera/equirectangular.h"
#include "camera/fisheye.h"
#include "camera/rectilinear.h"
#include "camera/radial_division.h"
#include "data/json_integer.h"

namespace vslam {
namespace data {

namespace {

const char* const column_names[] = {"name", "setup_type", "model_type", "color_type", "cols", "rows", "fps",
                                    "fx", "fy", "cx", "cy", "k1", "k2", "p1", "p2", "k3", "k4",
                                    "focal_x_baseline", "distortion"};
const char* const column_types[] = {"BLOB", "BLOB", "BLOB", "BLOB", "INTEGER", "INTEGER", "REAL",
                                    "REAL", "REAL", "REAL", "REAL", "REAL", "REAL", "REAL", "REAL", "REAL", "REAL",
                                    "REAL", "REAL"};

std::string create_statement() {
    std::string sql = "CREATE TABLE cameras(id INTEGER PRIMARY KEY";
    for (std::size_t i = 0; i < std::size(column_names); ++i) {
        sql += std::string(", ") + column_names[i] + " " + column_types[i];
    }
    return sql + ");";
}

std::string insert_statement() {
    std::string sql = "INSERT INTO cameras(id";
    for (const auto* name : column_names) {
        sql += std::string(", ") + name;
    }
    sql += ") VALUES(?";
    for (std::size_t i = 0; i < std::size(column_names); ++i) {
        sql += ", ?";
    }
    return sql + ")";
}

std::string column_blob(sqlite3_stmt* stmt, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

// The values a stored camera record gives, whichever form it came from.
struct camera_record {
    camera::setup_type_t setup_type;
    camera::model_type_t model_type;
    camera::color_order_t color_order;
    unsigned int cols;
    unsigned int rows;
    double fps;
    double fx, fy, cx, cy, k1, k2, p1, p2, k3, k4, focal_x_baseline, distortion;
};

camera::base* build_camera(const std::string& name, const camera_record& r) {
    using camera::model_type_t;
    switch (r.model_type) {
        case model_type_t::Perspective:
            return new camera::perspective(name, r.setup_type, r.color_order, r.cols, r.rows, r.fps, r.fx, r.fy, r.cx,
                                           r.cy, r.k1, r.k2, r.p1, r.p2, r.k3, r.focal_x_baseline, 0.0);
        case model_type_t::Fisheye:
            return new camera::fisheye(name, r.setup_type, r.color_order, r.cols, r.rows, r.fps, r.fx, r.fy, r.cx,
                                       r.cy, r.k1, r.k2, r.k3, r.k4, r.focal_x_baseline, 0.0);
        case model_type_t::Equirectangular:
            return new camera::equirectangular(name, r.color_order, r.cols, r.rows, r.fps);
        case model_type_t::RadialDivision:
            return new camera::radial_division(name, r.setup_type, r.color_order, r.cols, r.rows, r.fps, r.fx, r.fy,
                                               r.cx, r.cy, r.distortion, r.focal_x_baseline, 0.0);
    }
    return nullptr;
}

camera_record record_from_json(const nlohmann::json& json) {
    camera_record r{};
    r.setup_type = camera::base::load_setup_type(json.at("setup_type").get<std::string>());
    r.model_type = camera::base::load_model_type(json.at("model_type").get<std::string>());
    r.color_order = camera::base::load_color_order(json.at("color_order").get<std::string>());
    r.cols = json_integer<int>(json.at("cols"), "cols");
    r.rows = json_integer<int>(json.at("rows"), "rows");
    r.fps = json.at("fps").get<double>();
    if (r.model_type == camera::model_type_t::Equirectangular) {
        return r;
    }
    r.fx = json.at("fx").get<double>();
    r.fy = json.at("fy").get<double>();
    r.cx = json.at("cx").get<double>();
    r.cy = json.at("cy").get<double>();
    switch (r.model_type) {
        case camera::model_type_t::Perspective:
            r.k1 = json.at("k1").get<double>();
            r.k2 = json.at("k2").get<double>();
            r.p1 = json.at("p1").get<double>();
            r.p2 = json.at("p2").get<double>();
            r.k3 = json.at("k3").get<double>();
            break;
        case camera::model_type_t::Fisheye:
            r.k1 = json.at("k1").get<double>();
            r.k2 = json.at("k2").get<double>();
            r.k3 = json.at("k3").get<double>();
            r.k4 = json.at("k4").get<double>();
            break;
        default:
            r.distortion = json.at("distortion").get<double>();
            break;
    }
    r.focal_x_baseline = json.at("focal_x_baseline").get<double>();
    return r;
}

camera_record record_from_row(sqlite3_stmt* stmt) {
    camera_record r{};
    r.setup_type = camera::base::load_setup_type(column_blob(stmt, 2));
    r.model_type = camera::base::load_model_type(column_blob(stmt, 3));
    r.color_order = camera::base::load_color_order(column_blob(stmt, 4));
    r.cols = sqlite3_column_int(stmt, 5);
    r.rows = sqlite3_column_int(stmt, 6);
    r.fps = sqlite3_column_double(stmt, 7);
    if (r.model_type == camera::model_type_t::Equirectangular) {
        return r;
    }
    r.fx = sqlite3_column_double(stmt, 8);
    r.fy = sqlite3_column_double(stmt, 9);
    r.cx = sqlite3_column_double(stmt, 10);
    r.cy = sqlite3_column_double(stmt, 11);
    r.k1 = sqlite3_column_double(stmt, 12);
    r.k2 = sqlite3_column_double(stmt, 13);
    r.p1 = sqlite3_column_double(stmt, 14);
    r.p2 = sqlite3_column_double(stmt, 15);
    r.k3 = sqlite3_column_double(stmt, 16);
    r.k4 = sqlite3_column_double(stmt, 17);
    r.focal_x_baseline = sqlite3_column_double(stmt, 18);
    r.distortion = sqlite3_column_double(stmt, 19);
    return r;
}

// Binds one camera's row; false at the first failed bind.
bool bind_camera(sqlite3_stmt* stmt, sqlite3_int64 id, const camera::base* cam) {
    auto blob = [stmt](int index, const std::string& bytes) {
        return sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    };
    auto dbl = [stmt](int index, double value) { return sqlite3_bind_double(stmt, index, value); };
    int rc = sqlite3_bind_int64(stmt, 1, id);
    rc = rc == SQLITE_OK ? blob(2, cam->name_) : rc;
    rc = rc == SQLITE_OK ? blob(3, camera::setup_type_names.at(static_cast<unsigned int>(cam->setup_type_))) : rc;
    rc = rc == SQLITE_OK ? blob(4, camera::model_type_names.at(static_cast<unsigned int>(cam->model_type_))) : rc;
    rc = rc == SQLITE_OK ? blob(5, camera::color_order_names.at(static_cast<unsigned int>(cam->color_order_))) : rc;
    rc = rc == SQLITE_OK ? sqlite3_bind_int(stmt, 6, static_cast<int>(cam->cols_)) : rc;
    rc = rc == SQLITE_OK ? sqlite3_bind_int(stmt, 7, static_cast<int>(cam->rows_)) : rc;
    rc = rc == SQLITE_OK ? dbl(8, cam->fps_) : rc;

    std::vector<std::pair<int, double>> values;
    auto intrinsics = [&values](const auto* c) {
        values.insert(values.end(), {{9, c->fx_}, {10, c->fy_}, {11, c->cx_}, {12, c->cy_}});
    };
    switch (cam->model_type_) {
        case camera::model_type_t::Perspective: {
            const auto* c = static_cast<const camera::perspective*>(cam);
            intrinsics(c);
            values.insert(values.end(), {{13, c->k1_}, {14, c->k2_}, {15, c->p1_}, {16, c->p2_}, {17, c->k3_},
                                         {19, c->focal_x_baseline_}});
            break;
        }
        case camera::model_type_t::Fisheye: {
            const auto* c = static_cast<const camera::fisheye*>(cam);
            intrinsics(c);
            values.insert(values.end(), {{13, c->k1_}, {14, c->k2_}, {17, c->k3_}, {18, c->k4_},
                                         {19, c->focal_x_baseline_}});
            break;
        }
        case camera::model_type_t::RadialDivision: {
            const auto* c = static_cast<const camera::radial_division*>(cam);
            intrinsics(c);
            values.insert(values.end(), {{19, c->focal_x_baseline_}, {20, c->distortion_}});
            break;
        }
        case camera::model_type_t::Equirectangular:
            break;
    }
    for (const auto& [index, value] : values) {
        rc = rc == SQLITE_OK ? dbl(index, value) : rc;
    }
    return rc == SQLITE_OK;
}

} // namespace

camera_database::camera_database() {
    spdlog::debug("CONSTRUCT: data::camera_database");
}

camera_database::~camera_database() {
    for (auto& entry : cameras_by_name_) {
        delete entry.second;
        entry.second = nullptr;
    }
    cameras_by_name_.clear();
    spdlog::debug("DESTRUCT: data::camera_database");
}

void camera_database::add_camera(camera::base* camera) {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    cameras_by_name_.emplace(camera->name_, camera);
}

camera::base* camera_database::get_camera(const std::string& camera_name) const {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    const auto it = cameras_by_name_.find(camera_name);
    return it == cameras_by_name_.end() ? nullptr : it->second;
}

void camera_database::from_json(const nlohmann::json& json_cameras) {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    spdlog::info("decoding {} camera(s) to load", json_cameras.size());
    for (const auto& json_id_camera : json_cameras.items()) {
        const auto& camera_name = json_id_camera.key();
        if (cameras_by_name_.count(camera_name)) {
            spdlog::info("A camera with the same name (\"{}\") already existed in database.", camera_name);
            continue;
        }
        spdlog::info("load a camera \"{}\" from JSON", camera_name);
        std::unique_ptr<camera::base> cam(build_camera(camera_name, record_from_json(json_id_camera.value())));
        cameras_by_name_.emplace(camera_name, cam.release());
    }
}

nlohmann::json camera_database::to_json() const {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    spdlog::info("encoding {} camera(s) to store", cameras_by_name_.size());
    std::map<std::string, nlohmann::json> cameras;
    for (const auto& entry : cameras_by_name_) {
        cameras[entry.first] = entry.second->to_json();
    }
    return nlohmann::json(cameras);
}

bool camera_database::from_db(sqlite3* db) {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM cameras;", -1, &stmt, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error: {}", sqlite3_errmsg(db));
        return false;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
    int rc = SQLITE_ERROR;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto camera_name = column_blob(stmt, 1);
        if (cameras_by_name_.count(camera_name)) {
            spdlog::info("A camera with the same name (\"{}\") already existed in database.", camera_name);
            continue;
        }
        const auto record = record_from_row(stmt);
        spdlog::info("load a camera \"{}\" from database", camera_name);
        std::unique_ptr<camera::base> cam(build_camera(camera_name, record));
        cameras_by_name_.emplace(camera_name, cam.release());
    }
    return rc == SQLITE_DONE;
}

bool camera_database::to_db(sqlite3* db) const {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    auto exec = [db](const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); };
    if (exec("DROP TABLE IF EXISTS cameras;") != SQLITE_OK || exec(create_statement()) != SQLITE_OK
        || exec("BEGIN;") != SQLITE_OK) {
        spdlog::error("SQLite error (prepare): {}", sqlite3_errmsg(db));
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, insert_statement().c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error (prepare): {}", sqlite3_errmsg(db));
        exec("ROLLBACK;");
        return false;
    }
    // A failed row ends the statement and the transaction, so nothing half-written is kept.
    auto abandon = [&](const char* format) {
        spdlog::error(format, sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        exec("ROLLBACK;");
        return false;
    };
    sqlite3_int64 id = 0;
    for (const auto& entry : cameras_by_name_) {
        if (!bind_camera(stmt, id++, entry.second)) {
            return abandon("SQLite error (bind): {}");
        }
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            return abandon("SQLite step is not done: {}");
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    sqlite3_finalize(stmt);
    if (exec("COMMIT;") != SQLITE_OK) {
        spdlog::error("SQLite error (commit): {}", sqlite3_errmsg(db));
        exec("ROLLBACK;");
        return false;
    }
    return true;
}

} // namespace data
} // namespace vslam
