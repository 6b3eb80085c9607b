/*
 * Stores the latest camera-from-world pose under pose_mutex, so a reader holding that mutex gets
 * all sixteen values from one call, not a mix of two.
 */
#include "publish/map_publisher.h"

#include <spdlog/spdlog.h>

namespace vslam {
namespace publish {

map_publisher::map_publisher(const std::shared_ptr<config>& cfg, data::map_database* map_db)
    : cfg(cfg), map_db(map_db) {
    spdlog::debug("CONSTRUCT: publish::map_publisher");
}

map_publisher::~map_publisher() {
    spdlog::debug("DESTRUCT: publish::map_publisher");
}

void map_publisher::set_current_cam_pose(const Eigen::Matrix4d& pose_cw) {
    std::lock_guard<std::mutex> lock(pose_mutex);
    cam_pose_cw = pose_cw;
}

} // namespace publish
} // namespace vslam
