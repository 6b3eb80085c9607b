/*
 * Checks an equirectangular camera whose image spans the full sphere: 360 degrees across the width
 * and 180 down the height. Pixels are turned into unit bearings and back, world points are
 * reprojected through a pose, and the YAML constructor and JSON record are compared with fixed
 * values. Most cases share one 3840 x 1920 camera, so the expected pixels follow from that size
 * and the half-pixel offset of pixel centres.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "camera/equirectangular.h"

using namespace vslam::camera;

namespace {

equirectangular make_cam() {
    return equirectangular("equirectangular", color_order_t::BGR, 3840, 1920, 30.0);
}

} // namespace

TEST(Equirectangular, FixedBaseValues) {
    const auto cam = make_cam();
    EXPECT_EQ(cam.setup_type_, setup_type_t::Monocular);
    EXPECT_EQ(cam.model_type_, model_type_t::Equirectangular);
    EXPECT_EQ(cam.depth_threshold_, 0.0);
    EXPECT_EQ(cam.image_bounds_.max_x, 3840.0f);
    EXPECT_EQ(cam.image_bounds_.max_y, 1920.0f);
    // The grid has 72 cells along either axis, so the scales are cells per pixel: 72 / 3840 =
    // 0.01875 and 72 / 1920 = 0.0375.
    EXPECT_DOUBLE_EQ(cam.cell_scale_x_, 0.01875);
    EXPECT_DOUBLE_EQ(cam.cell_scale_y_, 0.0375);
}

TEST(Equirectangular, BearingsPolesAndSeam) {
    const auto cam = make_cam();
    struct Case {
        float x, y;
        double bx, by, bz;
    };
    // Pixel indices name pixel centres: the panorama's edges lie half a pixel outside them.
    const Case to_bearing[] = {
        {1919.5, 959.5, 0, 0, 1}, {2879.5, 959.5, 1, 0, 0}, {-0.5, 959.5, 0, 0, -1}, {-0.5, -0.5, 0, -1, 0},
        {1233.5, -0.5, 0, -1, 0}, {2999.5, 1919.5, 0, 1, 0},
    };
    // Column 2879.5 is (2879.5 + 0.5) / 3840 = 0.75 of the width, a quarter turn right of the
    // centre, hence +x. On the top and bottom edges the column no longer matters: -0.5 and 1233.5
    // both give the same pole.
    for (const auto& c : to_bearing) {
        const auto b = cam.convert_point_to_bearing(cv::Point2f(c.x, c.y));
        EXPECT_NEAR(b.x(), c.bx, 1e-12) << c.x << "," << c.y;
        EXPECT_NEAR(b.y(), c.by, 1e-12) << c.x << "," << c.y;
        EXPECT_NEAR(b.z(), c.bz, 1e-12) << c.x << "," << c.y;
        EXPECT_NEAR(b.norm(), 1.0, 1e-12);
    }
    struct Back {
        bearing_t b;
        float x, y;
    };
    // Straight backwards lies on the seam, where the sign of a zero x picks the side: +0.0 gives
    // the right edge 3839.5 and -0.0 the left edge -0.5. At a pole the column is undefined and
    // comes out as the centre, 1919.5.
    const Back to_point[] = {
        {bearing_t(0, 0, 1), 1919.5, 959.5},
        {bearing_t(0, -1, 0), 1919.5, -0.5},
        {bearing_t(0, 0, -1), 3839.5, 959.5},
        {bearing_t(-0.0, 0, -1), -0.5, 959.5},
    };
    for (const auto& c : to_point) {
        const auto p = cam.convert_bearing_to_point(c.b);
        EXPECT_FLOAT_EQ(p.x, c.x) << c.b.transpose();
        EXPECT_FLOAT_EQ(p.y, c.y) << c.b.transpose();
    }
    // A component of 1.5 cannot belong to a unit vector; the row becomes NaN instead of being
    // clamped or throwing.
    EXPECT_TRUE(std::isnan(cam.convert_bearing_to_point(bearing_t(0, 1.5, 0)).y));
}

TEST(Equirectangular, EveryPixelRoundTrips) {
    const equirectangular cam("e", color_order_t::Gray, 384, 192, 30.0);
    double worst = 0.0;
    for (unsigned int y = 1; y < cam.rows_; ++y) {
        for (unsigned int x = 0; x < cam.cols_; ++x) {
            const auto p = cam.convert_bearing_to_point(cam.convert_point_to_bearing(cv::Point2f(x, y)));
            // The projected coordinates are widened to double first, so subtracting the unsigned
            // indices cannot wrap around.
            worst = std::max(worst, std::hypot(double(p.x) - x, double(p.y) - y));
        }
    }
    EXPECT_LT(worst, 1e-3);
}

TEST(Equirectangular, ReprojectsEveryDirection) {
    const auto cam = make_cam();
    const Eigen::Matrix3d rot = Eigen::Matrix3d::Identity();
    const Eigen::Vector3d trans = Eigen::Vector3d::Zero();
    Eigen::Vector2d reproj;
    float x_right = 5.0f;
    // The direction is 135 degrees to the right, 0.375 of a turn, so the column is (0.5 + 0.375) *
    // 3840 - 0.5 = 3359.5. A point behind the camera is still visible, and x_right is reset to 0.
    EXPECT_TRUE(cam.reproject_to_image(rot, trans, Eigen::Vector3d(1, 0, -1), reproj, x_right));
    EXPECT_NEAR(reproj.x(), 3840 * 0.875 - 0.5, 1e-9);
    EXPECT_NEAR(reproj.y(), 959.5, 1e-9);
    EXPECT_EQ(x_right, 0.0f);
    // A point at the camera centre has no direction, yet it is accepted and lands on the image
    // centre.
    EXPECT_TRUE(cam.reproject_to_image(rot, trans, Eigen::Vector3d::Zero(), reproj, x_right));
    EXPECT_EQ(reproj, Eigen::Vector2d(1919.5, 959.5));
    Eigen::Vector3d bearing;
    EXPECT_TRUE(cam.reproject_to_bearing(rot, Eigen::Vector3d(0, 0, -2), Eigen::Vector3d::Zero(), bearing));
    EXPECT_EQ(bearing, Eigen::Vector3d(0, 0, -1));
}

TEST(Equirectangular, YamlAndRecord) {
    // The stereo setup in the YAML is ignored, and the missing colour order falls back to Gray.
    const equirectangular cam(YAML::Load("{name: pano, setup: stereo, cols: 640, rows: 320, fps: 25}"));
    EXPECT_EQ(cam.name_, "pano");
    EXPECT_EQ(cam.setup_type_, setup_type_t::Monocular);
    EXPECT_EQ(cam.color_order_, color_order_t::Gray);
    const nlohmann::json expected = {{"model_type", "Equirectangular"}, {"setup_type", "Monocular"},
                                     {"color_order", "Gray"}, {"cols", 640}, {"rows", 320}, {"fps", 25.0},
                                     {"focal_x_baseline", 0.0}, {"num_grid_cols", 72}, {"num_grid_rows", 72}};
    EXPECT_EQ(cam.to_json(), expected);

    EXPECT_THROW(equirectangular(YAML::Load("{cols: 640, rows: 320, fps: 25}")), YAML::InvalidNode);
    // The sizes are read as unsigned, so a negative width is a conversion error, not a huge
    // number.
    EXPECT_THROW(equirectangular(YAML::Load("{name: a, cols: -640, rows: 320, fps: 25}")), YAML::BadConversion);
    EXPECT_THROW(equirectangular(YAML::Load("{name: a, cols: 640, rows: 320, fps: fast}")), YAML::BadConversion);
    EXPECT_THROW(equirectangular(YAML::Load("{name: a, cols: 640, rows: 320}")), YAML::InvalidNode);
}

TEST(Equirectangular, UndistortionCopies) {
    const auto cam = make_cam();
    std::vector<cv::KeyPoint> in = {cv::KeyPoint(1, 2, 3, 4, 0.5f, 1, 7)};
    std::vector<cv::KeyPoint> out;
    cam.undistort_keypoints(in, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].class_id, 7);
    EXPECT_EQ(out[0].response, 0.5f);
    // Input and output may be the same vector, so the copy must not empty the output before
    // reading the input.
    cam.undistort_keypoints(in, in);
    EXPECT_EQ(in.size(), 1u);
}
