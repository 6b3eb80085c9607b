/*
 * Checks four camera models against the ray and distortion functions of the test helpers, or, for
 * radial division, against the closed formula. Each test draws 200 pixels from a fixed-seed
 * source, undistorts them and compares the answers. The three models with an image plane also go
 * through expect_round_trip, which takes the undistorted pixel to a bearing and projects it back,
 * so an error shared by neither direction shows up.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "camera/equirectangular.h"
#include "camera/fisheye.h"
#include "camera/rectilinear.h"
#include "camera/radial_division.h"
#include "projection.h"

using namespace vslam;

namespace {

// Undistorted pixel -> bearing -> reprojection, back to the same pixel.
void expect_round_trip(const camera::base& cam, const cv::Point2f& undist, double tolerance) {
    const auto bearing = cam.convert_point_to_bearing(undist);
    EXPECT_NEAR(bearing.norm(), 1.0, 1e-12);
    Eigen::Vector2d reproj;
    float x_right = 0;
    // With the identity rotation and zero translation, camera and world frames coincide. The
    // factor 3 moves the point off the unit sphere, so the projection must not depend on its
    // distance. The return value is not looked at; the pixel comparisons decide.
    cam.reproject_to_image(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), bearing * 3.0, reproj, x_right);
    EXPECT_NEAR(reproj.x(), undist.x, tolerance);
    EXPECT_NEAR(reproj.y(), undist.y, tolerance);
}

// Each test makes its own source, so its pixels start from the same seed whichever tests ran
// before it.
struct pixel_source {
    std::mt19937 rng{42};
    // The margin keeps pixels off the border: next(640, 480, 2) draws x between 2 and 638 and y
    // between 2 and 478.
    cv::Point2f next(float cols, float rows, float margin) {
        std::uniform_real_distribution<float> ux(margin, cols - margin);
        std::uniform_real_distribution<float> uy(margin, rows - margin);
        return cv::Point2f(ux(rng), uy(rng));
    }
};

} // namespace

TEST(CameraAgainstRenderer, Equirectangular) {
    const camera::equirectangular cam("e", camera::color_order_t::Gray, 2048, 1024, 30);
    pixel_source pixels;
    for (int i = 0; i < 200; ++i) {
        const auto p = pixels.next(2048, 1024, 1);
        // The camera names pixel centres; the test renderer casts its pixel x at x / cols,
        // the pixel's left edge.
        const auto ray = vslam_test::equirectangular_ray(p.x + 0.5, p.y + 0.5, 2048, 1024);
        const auto bearing = cam.convert_point_to_bearing(cam.undistort_point(p));
        // For unit vectors this distance is nearly the angle in radians. One column is 2 pi / 2048
        // = 0.0031 at the horizon, so a half-pixel offset of 0.0015 would fail clearly.
        EXPECT_LT((bearing - ray).norm(), 1e-6);
        Eigen::Vector2d reproj;
        float x_right = 0;
        // A panorama sees every direction, so the projection must succeed; the assertion stops the
        // test before reproj is read after a failed call.
        ASSERT_TRUE(cam.reproject_to_image(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), bearing * 5.0, reproj,
                                           x_right));
        EXPECT_NEAR(reproj.x(), p.x, 1e-4);
        EXPECT_NEAR(reproj.y(), p.y, 1e-4);
    }
}

TEST(CameraAgainstRenderer, PerspectiveUndistortionMatchesForwardDistortion) {
    const vslam_test::pinhole_intrinsics k{400, 405, 322, 238, -0.12, 0.03, 0.001, -0.0015, 0.002};
    // The camera and the helper functions take their parameters from the same k, so a disagreement
    // below comes from the mapping and not from the inputs.
    const camera::perspective cam("p", camera::setup_type_t::Monocular, camera::color_order_t::Gray, 640, 480, 30,
                                  k.fx, k.fy, k.cx, k.cy, k.k1, k.k2, k.p1, k.p2, k.k3, 0, 40);
    pixel_source pixels;
    std::vector<cv::Point2f> distorted;
    for (int i = 0; i < 200; ++i) {
        distorted.push_back(pixels.next(640, 480, 2));
    }
    std::vector<cv::Point2f> undistorted;
    cam.undistort_points(distorted, undistorted);
    for (std::size_t i = 0; i < distorted.size(); ++i) {
        const auto ray = vslam_test::pinhole_ray(k, distorted[i].x, distorted[i].y);
        // Projects the helper's ray through the intrinsics alone, which is where a lens without
        // distortion would put it: x / z = 0.1 at a focal length of 400 lies 40 pixels right of
        // cx.
        EXPECT_NEAR(undistorted[i].x, k.fx * ray.x() / ray.z() + k.cx, 0.01);
        EXPECT_NEAR(undistorted[i].y, k.fy * ray.y() / ray.z() + k.cy, 0.01);
        // Forward distortion of the camera's answer lands on the pixel it started from.
        const auto back = vslam_test::pinhole_distort(k, cam.convert_point_to_bearing(undistorted[i]));
        EXPECT_NEAR(back.x(), distorted[i].x, 0.01);
        EXPECT_NEAR(back.y(), distorted[i].y, 0.01);
        expect_round_trip(cam, undistorted[i], 1e-3);
    }
}

TEST(CameraAgainstRenderer, FisheyeUndistortionMatchesForwardDistortion) {
    const vslam_test::fisheye_intrinsics k{300, 300, 320, 240, 0.05, -0.01, 0.002, -0.0005};
    const camera::fisheye cam("f", camera::setup_type_t::Monocular, camera::color_order_t::Gray, 640, 480, 30, k.fx,
                              k.fy, k.cx, k.cy, k.k1, k.k2, k.k3, k.k4, 0, 40);
    pixel_source pixels;
    for (int i = 0; i < 200; ++i) {
        const auto p = pixels.next(640, 480, 2);
        // One point per call here, where the perspective test goes through the batch function.
        const auto u = cam.undistort_point(p);
        const auto ray = vslam_test::fisheye_ray(k, p.x, p.y);
        // The drawn pixel is added to the failure text, because the loop would not otherwise tell
        // which one failed.
        EXPECT_NEAR(u.x, k.fx * ray.x() / ray.z() + k.cx, 0.01) << p.x << "," << p.y;
        EXPECT_NEAR(u.y, k.fy * ray.y() / ray.z() + k.cy, 0.01) << p.x << "," << p.y;
        const auto back = vslam_test::fisheye_distort(k, cam.convert_point_to_bearing(u));
        EXPECT_NEAR(back.x(), p.x, 0.01);
        EXPECT_NEAR(back.y(), p.y, 0.01);
        expect_round_trip(cam, u, 1e-3);
    }
}

TEST(CameraAgainstRenderer, RadialDivisionRoundTrip) {
    const camera::radial_division cam("r", camera::setup_type_t::Monocular, camera::color_order_t::Gray, 640, 480, 30,
                                      400, 400, 320, 240, -0.15, 0, 40);
    pixel_source pixels;
    for (int i = 0; i < 200; ++i) {
        const auto p = pixels.next(640, 480, 0);
        const auto u = cam.undistort_point(p);
        // The division model in closed form: the undistorted radius is r / (1 + k r^2).
        const double x = (p.x - 320) / 400.0;
        const double y = (p.y - 240) / 400.0;
        // At p = (640, 240), x = 0.8 and d = 1 - 0.15 * 0.64 = 0.904, so u.x = 0.8 / 0.904 * 400 +
        // 320 = 673.98. At a corner r^2 is 1 and d is 0.85, so the divisor stays positive over the
        // whole image.
        const double d = 1 - 0.15 * (x * x + y * y);
        EXPECT_NEAR(u.x, x / d * 400 + 320, 1e-3);
        expect_round_trip(cam, u, 1e-3);
    }
}
