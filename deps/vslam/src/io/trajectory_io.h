#pragma once

#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>

namespace vslam {
namespace data {
class map_database;
}

namespace io {

// Writes the frame trajectory: one line "timestamp qx qy qz qw" per fed frame, the camera-to-world
// orientation from the SLAM poses of the frame statistics where tracked, carried forward by the
// frame-to-frame rotations elsewhere.
class trajectory_io {
public:
    using rotations_t = std::vector<Eigen::Matrix3d, Eigen::aligned_allocator<Eigen::Matrix3d>>;

    explicit trajectory_io(data::map_database* map_db);

    // The number of frames the SLAM tracked (0: every line is carried by the frame-to-frame
    // rotations). Throws std::runtime_error when the file cannot be created, and std::system_error
    // (with the error, ENOSPC on a full disk) when it cannot be written whole; no cut file is left.
    unsigned int save_frame_trajectory_with_f2f(const std::string& path, const std::string& format,
                                                const std::vector<double>& timestamps,
                                                const rotations_t& rotations) const;

private:
    data::map_database* const map_db_;
};

} // namespace io
} // namespace vslam
