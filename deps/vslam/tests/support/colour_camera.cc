/*
 * Renders the synthetic scene through a camera given as a pixel-to-ray function, and measures such
 * images back into an orientation. One list of marker discs goes to both render_colour and
 * disc_centroids, and its index ties a colour to its direction and its centroid. A caller turns
 * the centroids into camera rays with ray_of and passes them, paired with the disc directions, to
 * fit_rotation. Nothing is kept between calls; image rows are rendered in parallel.
 */
#include "colour_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include <Eigen/Dense>
#include <tbb/parallel_for.h>

namespace vslam_test {

namespace {

// A muted tint per plane, so that colour channels differ.
Eigen::Vector3d plane_tint(int index) {
    static const Eigen::Vector3d tints[] = {{1.0, 0.85, 0.7}, {0.7, 0.9, 1.0}, {0.85, 1.0, 0.8},
                                            {1.0, 0.75, 0.9}, {0.8, 0.8, 1.0}, {0.95, 0.95, 0.8}};
    // Tints repeat after six planes: index 7 gets the same tint as index 1.
    return tints[static_cast<size_t>(index) % (sizeof(tints) / sizeof(tints[0]))];
}

} // namespace

ray_camera equidistant_fisheye(int cols, int rows, double focal, double cx, double cy, double fov_rad) {
    ray_camera cam;
    cam.cols = cols;
    cam.rows = rows;
    // Radius is focal * angle, so one pixel outwards spans 1 / focal radians anywhere in the
    // image.
    cam.pixel_angle = 1.0 / focal;
    // Captured by value, because the function lives on in the returned camera after the parameters
    // are gone.
    cam.ray_of = [=](double x, double y) {
        const double dx = x - cx, dy = y - cy;
        const double theta = std::hypot(dx, dy) / focal;
        if (theta > 0.5 * fov_rad) {
            // eval() turns the Zero() expression into a plain vector, so that both returns deduce
            // the same type.
            return Eigen::Vector3d::Zero().eval();
        }
        const double phi = std::atan2(dy, dx);
        return Eigen::Vector3d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
    };
    return cam;
}

Eigen::Vector2d equidistant_fisheye_pixel(const Eigen::Vector3d& ray, double focal, double cx, double cy) {
    // atan2 keeps angles past 90 degrees, where z is negative. On the axis both angles are 0 and
    // the result is (cx, cy). No field-of-view limit is applied here.
    const double theta = std::atan2(std::hypot(ray.x(), ray.y()), ray.z());
    const double phi = std::atan2(ray.y(), ray.x());
    return Eigen::Vector2d(cx + focal * theta * std::cos(phi), cy + focal * theta * std::sin(phi));
}

cv::Mat render_colour(const scene& world, const marker_discs& discs, const Eigen::Matrix4d& pose_cw,
                      const ray_camera& camera, const render_noise& noise) {
    const Eigen::Matrix3d rot_wc = pose_cw.block<3, 3>(0, 0).transpose();
    // The pose maps world to camera as R * p + t, so the point that lands on the origin is -R^T *
    // t.
    const Eigen::Vector3d centre = -rot_wc * pose_cw.block<3, 1>(0, 3);
    std::vector<double> cos_radius;
    for (const auto& d : discs) {
        // With unit vectors a smaller angle means a larger cosine, so the test per pixel is one
        // dot product against this threshold.
        cos_radius.push_back(std::cos(d.angular_radius));
    }
    const std::vector<double> facing = world.facing(centre);
    cv::Mat image(camera.rows, camera.cols, CV_8UC3);
    tbb::parallel_for(0, camera.rows, [&](int y) {
        // Each row has its own generator, seeded from its number, so the noise doesn't depend on
        // how the rows are shared among threads.
        std::mt19937 rng(noise.seed * 7919u + static_cast<std::uint32_t>(y));
        // The distribution needs a positive deviation; the 1.0 is a filler, as nothing is drawn
        // when sigma is 0.
        std::normal_distribution<double> gauss(0.0, noise.sigma > 0 ? noise.sigma : 1.0);
        auto* row = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < camera.cols; ++x) {
            const Eigen::Vector3d ray_c = camera.ray_of(x, y);
            // Tested before normalized(), since a zero ray has no direction. These pixels get no
            // noise and can be compared exactly with the lens colour.
            if (ray_c.squaredNorm() == 0.0) {
                row[x] = outside_lens_colour;
                continue;
            }
            const Eigen::Vector3d ray_w = rot_wc * ray_c.normalized();
            Eigen::Vector3d bgr(0, 0, 0);
            bool on_disc = false;
            for (size_t k = 0; k < discs.size() && !on_disc; ++k) {
                if (ray_w.dot(discs[k].direction) >= cos_radius[k]) {
                    bgr = Eigen::Vector3d(discs[k].colour[0], discs[k].colour[1], discs[k].colour[2]);
                    on_disc = true;
                }
            }
            if (!on_disc) {
                const hit h = world.cast(centre, ray_w, facing);
                if (h.plane_index >= 0) {
                    // Width of the pixel on the plane, stretched by slant. The floor of 0.25 caps
                    // the stretch at 4: distance 4, pixel angle 0.005 and cosine 0.1 give 0.08,
                    // not 0.2.
                    const double footprint = h.distance * camera.pixel_angle / std::max(h.cos_incidence, 0.25);
                    const double grey = world.planes()[h.plane_index].tex->sample(h.u, h.v, footprint);
                    bgr = grey * plane_tint(h.plane_index);
                }
            }
            for (int c = 0; c < 3; ++c) {
                double v = bgr[c];
                if (noise.sigma > 0) {
                    v += gauss(rng);
                }
                row[x][c] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    });
    return image;
}

marker_discs make_marker_discs(int count, double spread_rad, double angular_radius) {
    static const cv::Vec3b colours[] = {{0, 0, 255},   {0, 255, 0},   {255, 0, 0},   {0, 255, 255},
                                        {255, 255, 0}, {0, 128, 255}, {255, 0, 128}, {128, 255, 0}};
    marker_discs discs;
    for (int i = 0; i < count; ++i) {
        // A ring around the forward axis, every other disc further out.
        const double a = 2.0 * M_PI * i / count;
        // With a spread of 0.5, even discs sit 0.3 rad off the axis and odd ones 0.5.
        const double off = spread_rad * (i % 2 ? 1.0 : 0.6);
        // Colours repeat from the ninth disc on, and disc_centroids can't tell equal colours
        // apart, so keep count at 8 or below when measuring.
        discs.push_back(marker_disc{
            Eigen::Vector3d(std::sin(off) * std::cos(a), std::sin(off) * std::sin(a), std::cos(off)).normalized(),
            angular_radius, colours[static_cast<size_t>(i) % 8]});
    }
    return discs;
}

std::vector<Eigen::Vector2d> disc_centroids(const cv::Mat& bgr, const marker_discs& discs, int max_distance2,
                                            int min_pixels) {
    std::vector<Eigen::Vector2d> sums(discs.size(), Eigen::Vector2d::Zero());
    std::vector<int> counts(discs.size(), 0);
    const auto distance2 = [&](const cv::Vec3b& px, size_t k) {
        int d2 = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = int(px[c]) - int(discs[k].colour[c]);
            d2 += d * d;
        }
        return d2;
    };
    // Colour cells of 8 levels a channel, each with the discs whose colour may lie within reach of
    // a pixel in it: most pixels of a frame lie in a cell with none and cost one look-up.
    constexpr int kShift = 3, kCells = 256 >> kShift;
    // Each cell holds one bit per disc in 64 bits; longer lists fall back to testing every disc.
    const bool by_cells = discs.size() <= 64;
    std::vector<uint64_t> reach(by_cells ? size_t(kCells * kCells * kCells) : 0, 0);
    for (size_t cell = 0; cell < reach.size(); ++cell) {
        const int lo[3] = {int(cell / (kCells * kCells)) << kShift, int(cell / kCells % kCells) << kShift,
                           int(cell % kCells) << kShift};
        for (size_t k = 0; k < discs.size(); ++k) {
            int d2 = 0;
            for (int c = 0; c < 3; ++c) {
                const int v = discs[k].colour[c];
                // Distance from the disc's channel value to the nearest value in the cell, 0 if
                // inside. For a cell of 16 to 23 and a value of 30 it is 7. Being a lower bound,
                // it never drops a disc that some pixel of the cell could reach.
                const int d = std::max({0, lo[c] - v, v - (lo[c] + (1 << kShift) - 1)});
                d2 += d * d;
            }
            if (d2 < max_distance2) {
                reach[cell] |= uint64_t(1) << k;
            }
        }
    }
    for (int y = 0; y < bgr.rows; ++y) {
        const auto* row = bgr.ptr<cv::Vec3b>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            const cv::Vec3b& px = row[x];
            // The first disc in reach, in the discs' order.
            uint64_t candidates = ~uint64_t(0);
            if (by_cells) {
                // Blue is the highest digit of the index and red the lowest, as in the unpacking
                // that filled the table.
                candidates = reach[size_t((px[0] >> kShift) * kCells * kCells + (px[1] >> kShift) * kCells +
                                          (px[2] >> kShift))];
            }
            for (size_t k = 0; k < discs.size() && candidates != 0; ++k) {
                if (by_cells && !(candidates >> k & 1)) {
                    continue;
                }
                // The cell only says that a disc may be in reach, so the exact distance decides.
                if (distance2(px, k) < max_distance2) {
                    sums[k] += Eigen::Vector2d(x, y);
                    ++counts[k];
                    break;
                }
            }
        }
    }
    std::vector<Eigen::Vector2d> out;
    for (size_t k = 0; k < discs.size(); ++k) {
        // A disc seen too little keeps its place as (-1, -1), so indices still match the discs.
        // min_pixels must be at least 1, or a disc without pixels would divide by zero.
        out.push_back(counts[k] >= min_pixels ? (sums[k] / counts[k]).eval() : Eigen::Vector2d(-1, -1));
    }
    return out;
}

Eigen::Matrix3d fit_rotation(const std::vector<Eigen::Vector3d>& world, const std::vector<Eigen::Vector3d>& camera) {
    Eigen::Matrix3d h = Eigen::Matrix3d::Zero();
    for (size_t i = 0; i < world.size() && i < camera.size(); ++i) {
        // Camera times world transposed makes U * D * V^T map world to camera; swapped factors
        // would give the inverse. Extra entries in the longer list are ignored.
        h += camera[i] * world[i].transpose();
    }
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
    // If U * V^T would be a reflection, the axis of the smallest singular value is flipped, which
    // costs the fit least.
    d(2, 2) = (svd.matrixU() * svd.matrixV().transpose()).determinant() < 0 ? -1 : 1;
    return svd.matrixU() * d * svd.matrixV().transpose();
}

} // namespace vslam_test
