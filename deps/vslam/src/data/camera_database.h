#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

struct sqlite3;

namespace vslam {
namespace camera {
class base;
}

namespace data {

// Registry of cameras by name; owns every camera it holds.
class camera_database {
public:
    camera_database();
    ~camera_database();
    camera_database(const camera_database&) = delete;
    camera_database& operator=(const camera_database&) = delete;

    // Stores the camera unless its name is taken; then the caller keeps it.
    void add_camera(camera::base* camera);
    camera::base* get_camera(const std::string& camera_name) const;

    void from_json(const nlohmann::json& json_cameras);
    nlohmann::json to_json() const;

    bool from_db(sqlite3* db);
    bool to_db(sqlite3* db) const;

private:
    mutable std::mutex registry_mutex_;
    std::unordered_map<std::string, camera::base*> cameras_by_name_;
};

} // namespace data
} // namespace vslam
