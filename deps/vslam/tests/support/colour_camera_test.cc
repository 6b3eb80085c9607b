/*
 * Checks the marker-disc measurement and the fisheye render against independent calculations. One
 * test compares the centroid search with a plain loop over all discs on a pseudo-random image; the
 * others render a room, then recover the camera rotation from the discs or count the pixels
 * outside the lens circle.
 */
#include "colour_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <Eigen/Geometry>

#include "trajectory.h"

namespace vslam_test {
namespace {

// Wider than 180 degrees, so rays near the rim point slightly backwards.
constexpr double fov = 190.0 * M_PI / 180.0;

// The cell look-up passes over no pixel a search of every disc would count, near the reach too.
TEST(ColourCamera, DiscCentroidsEqualASearchOfEveryDisc) {
    const auto discs = make_marker_discs(8, 0.5, 0.05);
    cv::Mat image(97, 131, CV_8UC3);
    uint32_t state = 12345;
    // Unsigned arithmetic wraps, so the sequence and the image are the same on each run.
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            const cv::Vec3b& base = discs[next() % discs.size()].colour;
            for (int c = 0; c < 3; ++c) {
                // Within about 60 levels of a disc's colour, or anywhere.
                const int v = (next() >> 8) % 4 ? int(base[c]) + int((next() >> 8) % 121) - 60 : int((next() >> 8) % 256);
                image.at<cv::Vec3b>(y, x)[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
        }
    }
    // A reach of 1 accepts only the exact colour, as the squared distance must be below it; 2400
    // is the default.
    for (const int reach : {1, 2400, 3000}) {
        std::vector<Eigen::Vector2d> sums(discs.size(), Eigen::Vector2d::Zero());
        std::vector<int> counts(discs.size(), 0);
        for (int y = 0; y < image.rows; ++y) {
            for (int x = 0; x < image.cols; ++x) {
                for (size_t k = 0; k < discs.size(); ++k) {
                    const cv::Vec3i d = cv::Vec3i(image.at<cv::Vec3b>(y, x)) - cv::Vec3i(discs[k].colour);
                    if (d.dot(d) < reach) {
                        sums[k] += Eigen::Vector2d(x, y);
                        ++counts[k];
                        // A pixel counts for the first matching disc only, as in disc_centroids.
                        break;
                    }
                }
            }
        }
        const auto centroids = disc_centroids(image, discs, reach, 1);
        for (size_t k = 0; k < discs.size(); ++k) {
            const Eigen::Vector2d want = counts[k] >= 1 ? (sums[k] / counts[k]).eval() : Eigen::Vector2d(-1, -1);
            // Exact equality is fair: both sides sum the same whole coordinates and divide by the
            // same count.
            EXPECT_EQ(centroids[k], want) << "disc " << k << ", reach " << reach;
        }
    }
}

TEST(ColourCamera, DiscCentroidsGiveTheCameraOrientation) {
    const scene room = make_room(11);
    const auto discs = make_marker_discs(8, 0.5, 0.05);
    // Puts the rim 270 pixels from the centre, inside the 560 rows.
    const double focal = 270.0 / (0.5 * fov);
    const ray_camera cam = equidistant_fisheye(640, 560, focal, 319.5, 279.5, fov);
    const Eigen::Matrix3d rot_wc =
        (Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitY()) * Eigen::AngleAxisd(-0.05, Eigen::Vector3d::UnitX()))
            .toRotationMatrix();
    // The discs depend on direction alone, so the camera's offset doesn't move them in the image.
    const auto image = render_colour(room, discs, pose_from(rot_wc, Eigen::Vector3d(0.2, 0, -0.5)), cam);
    ASSERT_EQ(image.type(), CV_8UC3);
    const auto centroids = disc_centroids(image, discs);
    std::vector<Eigen::Vector3d> world, seen;
    for (size_t k = 0; k < discs.size(); ++k) {
        // Stops before a (-1, -1) placeholder is turned into a ray.
        ASSERT_GE(centroids[k].x(), 0) << k;
        world.push_back(discs[k].direction);
        seen.push_back(cam.ray_of(centroids[k].x(), centroids[k].y()));
    }
    const Eigen::Matrix3d rot_cw = fit_rotation(world, seen);
    // The product is the identity for a perfect fit, so its angle is the error. At about 2.84
    // pixels per degree the limit is near 0.57 pixel.
    EXPECT_LT(Eigen::AngleAxisd(rot_cw * rot_wc).angle(), 0.2 * M_PI / 180);
    // The pixel of a disc's direction agrees with the ray function.
    const Eigen::Vector2d px = equidistant_fisheye_pixel(rot_wc.transpose() * discs[0].direction, focal, 319.5, 279.5);
    EXPECT_LT((px - centroids[0]).norm(), 1.0);
}

TEST(ColourCamera, PixelsOutsideTheLensCircleHaveTheirOwnColour) {
    const scene room = make_room(11);
    const ray_camera cam = equidistant_fisheye(400, 300, 140.0 / (0.5 * fov), 199.5, 149.5, fov);
    const auto image = render_colour(room, {}, pose_from(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero()), cam);
    int outside = 0, tinted = 0;
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            const cv::Vec3b v = image.at<cv::Vec3b>(y, x);
            // The limits 140.5 and 139.5 leave half a pixel on either side of the 140-pixel rim.
            const bool out = std::hypot(x - 199.5, y - 149.5) > 140.5;
            if (v == outside_lens_colour) {
                ++outside;
                EXPECT_TRUE(std::hypot(x - 199.5, y - 149.5) > 139.5) << x << "," << y;
            } else if (!out && v[0] != v[2]) {
                ++tinted;
            }
        }
    }
    // A circle of radius 141 is larger than the lens, so at least 120000 - 62458 = 57542 pixels
    // must lie outside.
    EXPECT_GT(outside, 400 * 300 - int(M_PI * 141 * 141));
    EXPECT_GT(tinted, 1000);
}

} // namespace
} // namespace vslam_test
