#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "texture.h"

namespace vslam_test {

// A textured rectangle: points origin + u * axis_u + v * axis_v, 0 <= u <= size_u, 0 <= v <= size_v.
struct plane {
    Eigen::Vector3d origin;
    Eigen::Vector3d axis_u;
    Eigen::Vector3d axis_v;
    double size_u;
    double size_v;
    std::shared_ptr<const texture> tex;
};

struct hit {
    int plane_index = -1;
    double distance = 0.0;
    double u = 0.0;
    double v = 0.0;
    double cos_incidence = 1.0;
};

// Textured planes and boxes in world coordinates (x right, y down, z forward at the start pose).
class scene {
public:
    void add_plane(const Eigen::Vector3d& origin, const Eigen::Vector3d& axis_u, const Eigen::Vector3d& axis_v,
                   double size_u, double size_v, std::uint32_t seed);
    // An axis-aligned box from min_corner to max_corner, six textured faces.
    void add_box(const Eigen::Vector3d& min_corner, const Eigen::Vector3d& max_corner, std::uint32_t seed);

    // Nearest plane along the unit ray; plane_index -1 when nothing is hit.
    hit cast(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction) const;
    // Grey value seen along the ray, for a pixel of the given angular size (radians); background 0.
    double shade(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double pixel_angle) const;
    // The same for many rays from one origin: facing(origin) is worked out once for them all.
    std::vector<double> facing(const Eigen::Vector3d& origin) const;
    hit cast(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, const std::vector<double>& facing) const;
    double shade(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double pixel_angle,
                 const std::vector<double>& facing) const;

    const std::vector<plane>& planes() const { return planes_; }

private:
    std::vector<plane> planes_;
    std::vector<Eigen::Vector3d> normals_;  // axis_u x axis_v of each plane, for cast
};

// A furnished room 6 x 3 x 6 m centred on the origin: walls, floor, ceiling, a table and cupboards.
scene make_room(std::uint32_t seed);
// Open ground with far walls around it, 60 m across.
scene make_open_ground(std::uint32_t seed);

} // namespace vslam_test
