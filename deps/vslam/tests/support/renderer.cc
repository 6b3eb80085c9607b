/*
 * Renders a scene into 8-bit grey images by casting one ray per pixel. The three public functions
 * differ only in how a pixel becomes a camera ray and in the angle they give a pixel; render does
 * the rest. It turns the pose into a camera centre and a rotation to world axes, precomputes the
 * plane terms for that centre, and shades rows in parallel.
 */
#include "renderer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include <tbb/parallel_for.h>

namespace vslam_test {

namespace {

// Casts one ray per pixel, rows in parallel; ray_of gives the camera ray of a pixel
// (zero when the pixel sees nothing) and pixel_angle its angular size.
cv::Mat render(const scene& world, const Eigen::Matrix4d& pose_cw, int cols, int rows,
               const std::function<Eigen::Vector3d(int, int)>& ray_of, double pixel_angle,
               const render_noise& noise) {
    // The pose maps world to camera as R p + t, so the transpose undoes R and the centre is -R^T
    // t, the point that maps to zero.
    const Eigen::Matrix3d rot_wc = pose_cw.block<3, 3>(0, 0).transpose();
    const Eigen::Vector3d centre = -rot_wc * pose_cw.block<3, 1>(0, 3);
    const std::vector<double> facing = world.facing(centre);
    cv::Mat image(rows, cols, CV_8UC1);
    // Each task writes its own row; the scene, facing and ray_of are shared between threads, so
    // ray_of must be callable concurrently.
    tbb::parallel_for(0, rows, [&](int y) {
        // One generator per row keeps the noise the same whatever the thread split.
        std::mt19937 rng(noise.seed * 7919u + static_cast<std::uint32_t>(y));
        // The distribution needs a positive deviation; the 1.0 is a filler that is never drawn
        // from.
        std::normal_distribution<double> gauss(0.0, noise.sigma > 0 ? noise.sigma : 1.0);
        auto* row = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < cols; ++x) {
            const Eigen::Vector3d ray_c = ray_of(x, y);
            double value = 0.0;
            if (ray_c.squaredNorm() > 0.0) {
                value = world.shade(centre, rot_wc * ray_c, pixel_angle, facing);
            }
            if (noise.sigma > 0) {
                value += gauss(rng);
            }
            // Rounding and clamping come after the noise: 255.9 rounds to 256 and is stored as
            // 255, where a bare cast would wrap to 0.
            row[x] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
        }
    });
    return image;
}

} // namespace

cv::Mat render_equirectangular(const scene& world, const Eigen::Matrix4d& pose_cw, int cols, int rows,
                               const render_noise& noise) {
    const equirectangular_rays rays(cols, rows);
    return render(world, pose_cw, cols, rows, rays, 2.0 * M_PI / cols, noise);
}

cv::Mat render_pinhole(const scene& world, const Eigen::Matrix4d& pose_cw, int cols, int rows,
                       const pinhole_intrinsics& k, const render_noise& noise) {
    // Near the image centre one pixel spans about 1 / fx radians, such as 0.005 for fx = 200; the
    // same angle is used for the whole image.
    return render(
        world, pose_cw, cols, rows, [&](int x, int y) { return pinhole_ray(k, x, y); }, 1.0 / k.fx, noise);
}

cv::Mat render_fisheye(const scene& world, const Eigen::Matrix4d& pose_cw, int cols, int rows,
                       const fisheye_intrinsics& k, const render_noise& noise) {
    return render(
        world, pose_cw, cols, rows, [&](int x, int y) { return fisheye_ray(k, x, y); }, 1.0 / k.fx, noise);
}

} // namespace vslam_test
