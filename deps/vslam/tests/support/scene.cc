/*
 * Holds a world made of textured rectangles and answers what a ray from a point sees. Adding a
 * rectangle builds its texture and stores its normal at the same index, and boxes are built from
 * six rectangles. A ray query divides a per-plane term, which depends on the ray's origin alone,
 * by a term of its direction, keeps the nearest hit inside a rectangle, and samples that texture
 * at a blur matching the pixel's size. Two ready-made worlds sit at the end.
 */
#include "scene.h"

#include <cmath>
#include <limits>

#include <Eigen/Geometry>

namespace vslam_test {

namespace {
constexpr double texels_per_metre = 96.0;
}

// The axes are normalised here but must already be perpendicular: cast reads u and v as plain dot
// products and takes the cross product as a unit normal.
void scene::add_plane(const Eigen::Vector3d& origin, const Eigen::Vector3d& axis_u, const Eigen::Vector3d& axis_v,
                      double size_u, double size_v, std::uint32_t seed) {
    // Far planes get a coarser texel density so texture memory stays small.
    const double density = std::max(size_u, size_v) > 12.0 ? texels_per_metre / 6.0 : texels_per_metre;
    // A 6 m side gets 576 texels; a 60 m side uses 16 texels per metre and gets 960 instead of
    // 5760. Tiny sides still get 8.
    const int tx = std::max(8, static_cast<int>(std::ceil(size_u * density)));
    const int ty = std::max(8, static_cast<int>(std::ceil(size_v * density)));
    planes_.push_back(plane{origin, axis_u.normalized(), axis_v.normalized(), size_u, size_v,
                            std::make_shared<texture>(seed, tx, ty, density)});
    // Must stay in step with planes_, since facing and cast read both lists with one index.
    normals_.push_back(planes_.back().axis_u.cross(planes_.back().axis_v));
}

// Takes six seeds, seed to seed + 5, so boxes in one scene need seeds at least 6 apart to keep
// their textures different. hi must exceed lo on each axis, because a negative size fails the
// range test in cast.
void scene::add_box(const Eigen::Vector3d& lo, const Eigen::Vector3d& hi, std::uint32_t seed) {
    const Eigen::Vector3d d = hi - lo;
    const Eigen::Vector3d x = Eigen::Vector3d::UnitX();
    const Eigen::Vector3d y = Eigen::Vector3d::UnitY();
    const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
    add_plane(lo, x, y, d.x(), d.y(), seed);
    add_plane(Eigen::Vector3d(lo.x(), lo.y(), hi.z()), x, y, d.x(), d.y(), seed + 1);
    add_plane(lo, z, y, d.z(), d.y(), seed + 2);
    add_plane(Eigen::Vector3d(hi.x(), lo.y(), lo.z()), z, y, d.z(), d.y(), seed + 3);
    add_plane(lo, x, z, d.x(), d.z(), seed + 4);
    add_plane(Eigen::Vector3d(lo.x(), hi.y(), lo.z()), x, z, d.x(), d.z(), seed + 5);
}

std::vector<double> scene::facing(const Eigen::Vector3d& origin) const {
    std::vector<double> out(planes_.size());
    for (std::size_t i = 0; i < planes_.size(); ++i) {
        // Signed distance from the origin to the plane along its normal. The result holds for this
        // origin and the current planes only, so it must be made again after either changes.
        out[i] = normals_[i].dot(planes_[i].origin - origin);
    }
    return out;
}

hit scene::cast(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction) const {
    return cast(origin, direction, facing(origin));
}

hit scene::cast(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction,
                const std::vector<double>& facing) const {
    hit best;
    best.distance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < planes_.size(); ++i) {
        const auto& p = planes_[i];
        const double denom = normals_[i].dot(direction);
        // The ray runs parallel to the plane, and dividing by so small a value would give a
        // useless distance.
        if (std::abs(denom) < 1e-12) {
            continue;
        }
        // Both terms change sign together when seen from the other side, so planes are visible
        // from both faces.
        const double t = facing[i] / denom;
        // Drops planes behind or at the origin and those no nearer than the best so far; at equal
        // distance the plane added first wins.
        if (t <= 1e-9 || t >= best.distance) {
            continue;
        }
        const Eigen::Vector3d rel = origin + t * direction - p.origin;
        const double u = rel.dot(p.axis_u);
        const double v = rel.dot(p.axis_v);
        if (u < 0.0 || u > p.size_u || v < 0.0 || v > p.size_v) {
            continue;
        }
        best = hit{static_cast<int>(i), t, u, v, std::abs(denom)};
    }
    if (best.plane_index < 0) {
        // A miss returns distance 0 rather than the infinity the search starts with, so callers
        // must test plane_index.
        best.distance = 0.0;
    }
    return best;
}

double scene::shade(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double pixel_angle) const {
    return shade(origin, direction, pixel_angle, facing(origin));
}

double scene::shade(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double pixel_angle,
                    const std::vector<double>& facing) const {
    const hit h = cast(origin, direction, facing);
    if (h.plane_index < 0) {
        return 0.0;
    }
    // Footprint of the pixel on the plane, stretched by a grazing view (capped).
    const double footprint = h.distance * pixel_angle / std::max(h.cos_incidence, 0.25);
    return planes_[h.plane_index].tex->sample(h.u, h.v, footprint);
}

scene make_room(std::uint32_t seed) {
    scene s;
    const Eigen::Vector3d x = Eigen::Vector3d::UnitX();
    const Eigen::Vector3d y = Eigen::Vector3d::UnitY();
    const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
    // y points down: the floor is at y = 1.5, the ceiling at y = -1.5.
    s.add_plane(Eigen::Vector3d(-3, -1.5, 3), x, y, 6, 3, seed + 1);   // front wall
    s.add_plane(Eigen::Vector3d(-3, -1.5, -3), x, y, 6, 3, seed + 2);  // back wall
    s.add_plane(Eigen::Vector3d(-3, -1.5, -3), z, y, 6, 3, seed + 3);  // left wall
    s.add_plane(Eigen::Vector3d(3, -1.5, -3), z, y, 6, 3, seed + 4);   // right wall
    s.add_plane(Eigen::Vector3d(-3, 1.5, -3), x, z, 6, 6, seed + 5);   // floor
    s.add_plane(Eigen::Vector3d(-3, -1.5, -3), x, z, 6, 6, seed + 6);  // ceiling
    // The boxes end at y = 1.5, the floor's height, so they stand on it.
    s.add_box(Eigen::Vector3d(-0.8, 0.75, 1.0), Eigen::Vector3d(0.8, 1.5, 2.0), seed + 10);   // table
    s.add_box(Eigen::Vector3d(2.2, -0.5, -1.5), Eigen::Vector3d(3.0, 1.5, 0.5), seed + 20);   // cupboard
    s.add_box(Eigen::Vector3d(-2.8, 0.5, -2.8), Eigen::Vector3d(-1.8, 1.5, -1.8), seed + 30); // chest
    return s;
}

scene make_open_ground(std::uint32_t seed) {
    scene s;
    const Eigen::Vector3d x = Eigen::Vector3d::UnitX();
    const Eigen::Vector3d y = Eigen::Vector3d::UnitY();
    const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
    s.add_plane(Eigen::Vector3d(-30, 1.6, -30), x, z, 60, 60, seed + 1);  // ground
    s.add_plane(Eigen::Vector3d(-30, -8.4, 30), x, y, 60, 10, seed + 2);
    s.add_plane(Eigen::Vector3d(-30, -8.4, -30), x, y, 60, 10, seed + 3);
    s.add_plane(Eigen::Vector3d(-30, -8.4, -30), z, y, 60, 10, seed + 4);
    s.add_plane(Eigen::Vector3d(30, -8.4, -30), z, y, 60, 10, seed + 5);
    s.add_box(Eigen::Vector3d(4, -0.4, 6), Eigen::Vector3d(6, 1.6, 8), seed + 10);
    s.add_box(Eigen::Vector3d(-7, -1.4, 3), Eigen::Vector3d(-5, 1.6, 5), seed + 20);
    return s;
}

} // namespace vslam_test
