#pragma once

// Colour renders of the synthetic world through a camera given by its
// pixel-to-ray function, with marker discs at known directions.

#include <cstdint>
#include <functional>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>
#include <opencv2/core.hpp>

#include "renderer.h"
#include "scene.h"

namespace vslam_test {

// Colour of pixels whose ray leaves the lens (B, G, R).
const cv::Vec3b outside_lens_colour(255, 0, 255);

// A flat disc far away: every ray within angular_radius of the world
// direction sees the colour, in front of the scene.
struct marker_disc {
    Eigen::Vector3d direction;
    double angular_radius;
    cv::Vec3b colour;
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW
};
using marker_discs = std::vector<marker_disc, Eigen::aligned_allocator<marker_disc>>;

// A camera as its unit ray (camera frame, z forward) of pixel (x, y); a zero
// ray means the pixel sees nothing of the lens.
struct ray_camera {
    int cols = 0;
    int rows = 0;
    std::function<Eigen::Vector3d(double, double)> ray_of;
    double pixel_angle = 0.0;  // angular size of a pixel, radians
};

// An equidistant fisheye: radius from the centre = focal * angle from the axis,
// up to half the field of view.
ray_camera equidistant_fisheye(int cols, int rows, double focal, double cx, double cy, double fov_rad);
// Its pixel of a camera ray, for tests that measure a render.
Eigen::Vector2d equidistant_fisheye_pixel(const Eigen::Vector3d& ray, double focal, double cx, double cy);

// BGR image; the planes are tinted by their index, the discs drawn over them.
cv::Mat render_colour(const scene& world, const marker_discs& discs, const Eigen::Matrix4d& pose_cw,
                      const ray_camera& camera, const render_noise& noise = {});

// Discs spread around the forward direction (world z), each of its own colour.
marker_discs make_marker_discs(int count, double spread_rad, double angular_radius);

// Centroids of the pixels near each disc's colour (squared distance in BGR
// under max_distance2); (-1, -1) for a disc with fewer than min_pixels pixels.
std::vector<Eigen::Vector2d> disc_centroids(const cv::Mat& bgr, const marker_discs& discs, int max_distance2 = 2400,
                                            int min_pixels = 20);

// Least-squares rotation R with camera ~ R * world over paired unit directions.
Eigen::Matrix3d fit_rotation(const std::vector<Eigen::Vector3d>& world, const std::vector<Eigen::Vector3d>& camera);

} // namespace vslam_test
