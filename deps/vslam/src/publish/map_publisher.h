// The current camera pose for viewers.
#pragma once

#include <memory>
#include <mutex>

#include <Eigen/Core>

namespace vslam {
class config;
namespace data {
class map_database;
}

namespace publish {

class map_publisher {
public:
    map_publisher(const std::shared_ptr<config>& cfg, data::map_database* map_db);
    virtual ~map_publisher();

    // Camera-from-world.
    void set_current_cam_pose(const Eigen::Matrix4d& cam_pose_cw);

    const std::shared_ptr<config> cfg;
    data::map_database* const map_db;

    // Guards cam_pose_cw, which is public: lock this before reading it.
    std::mutex pose_mutex;
    Eigen::Matrix4d cam_pose_cw = Eigen::Matrix4d::Identity();

    // Matrix4d can need stricter alignment than plain new gives, so heap allocation goes through
    // Eigen's aligned operator.
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW
};

} // namespace publish
} // namespace vslam
