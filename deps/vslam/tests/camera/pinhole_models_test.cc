/*
 * Checks three camera models that share focal lengths and a principal point but differ in lens
 * distortion: perspective, fisheye and radial division. Helpers build YAML nodes and cameras for
 * the cases on construction, defaults and JSON records. The geometric cases then cover the bounds
 * of the undistorted image, the inversion of the lens formulas, reprojection limits and keypoint
 * undistortion. The formulas are written out again here, so that the models are measured against
 * something other than their own code.
 */
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "camera/fisheye.h"
#include "camera/rectilinear.h"
#include "camera/radial_division.h"

using namespace vslam::camera;

namespace {

const char* const common_yaml = "name: cam\nsetup: monocular\ncols: 640\nrows: 480\nfps: 30\n"
                                "fx: 400\nfy: 410\ncx: 320\ncy: 240\n";

// The extra text is appended at top level, so it must hold unindented lines that end in a newline.
// Parsing afresh on each call matters because YAML nodes share their data when copied: a key
// removed or replaced in one case would otherwise show up in the next.
YAML::Node yaml_with(const std::string& extra) {
    return YAML::Load(std::string(common_yaml) + extra);
}

// The last two constructor arguments are the focal length times baseline, 0 here, and the depth
// threshold, 40.
perspective make_perspective(double k1, double k2 = 0, double p1 = 0, double p2 = 0, double k3 = 0) {
    return perspective("p", setup_type_t::Monocular, color_order_t::Gray, 640, 480, 30, 400, 410, 320, 240, k1, k2, p1,
                       p2, k3, 0, 40);
}

// Every key of the YAML form, with the one named left out or replaced.
YAML::Node yaml_missing(const std::string& model_keys, const std::string& drop) {
    YAML::Node node = yaml_with(model_keys);
    node.remove(drop);
    return node;
}

} // namespace

TEST(PinholeModels, YamlMissingAndUnconvertibleKeys) {
    struct Case {
        const char* model_keys;
        std::function<void(const YAML::Node&)> build;
        // The model's own key that is expected to be read last; removing it shows that reading
        // goes on to the end of the list.
        const char* last_key;
    };
    const Case cases[] = {
        {"k1: 0.1\nk2: 0\np1: 0\np2: 0\nk3: 0\n", [](const YAML::Node& n) { perspective c(n); }, "k3"},
        {"k1: 0.1\nk2: 0\nk3: 0\nk4: 0\n", [](const YAML::Node& n) { fisheye c(n); }, "k4"},
        {"distortion: -0.1\n", [](const YAML::Node& n) { radial_division c(n); }, "distortion"},
    };
    for (const auto& c : cases) {
        // A sample from the start, middle and end of the keys. The message must contain the
        // missing key, so that a user can tell which line to add.
        for (const std::string key : {"name", "cols", "fps", "cx", c.last_key}) {
            try {
                c.build(yaml_missing(c.model_keys, key));
                ADD_FAILURE() << key << " missing was accepted";
            } catch (const YAML::InvalidNode& e) {
                EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
            }
        }
        // The first key in reading order is the one reported.
        auto two_missing = yaml_missing(c.model_keys, "name");
        // With both the first and the last key gone, the error must name the first, which pins the
        // reading order.
        two_missing.remove(c.last_key);
        try {
            c.build(two_missing);
            ADD_FAILURE();
        } catch (const YAML::InvalidNode& e) {
            EXPECT_NE(std::string(e.what()).find("name"), std::string::npos) << e.what();
        }
        auto text_fx = yaml_with(c.model_keys);
        // A key that is present but not numeric raises a different exception from a missing one.
        text_fx["fx"] = "wide";
        EXPECT_THROW(c.build(text_fx), YAML::BadConversion);
        auto bad_setup = yaml_with(c.model_keys);
        // Only full setup names are recognised, so the abbreviation is an error and does not fall
        // back to a default.
        bad_setup["setup"] = "mono";
        EXPECT_THROW(c.build(bad_setup), std::runtime_error);
    }
}

TEST(PinholeModels, YamlDefaults) {
    const perspective p(yaml_with("k1: 0\nk2: 0\np1: 0\np2: 0\nk3: 0\n"));
    EXPECT_EQ(p.focal_x_baseline_, 0.0);
    EXPECT_EQ(p.depth_threshold_, 40.0);
    EXPECT_EQ(p.color_order_, color_order_t::Gray);
    // An unreadable depth threshold falls back to 40 without an error, unlike the required keys
    // such as fx. The baseline is derived from the product: 80 / 400 = 0.2.
    const fisheye f(yaml_with("k1: 0\nk2: 0\nk3: 0\nk4: 0\ndepth_threshold: far\nfocal_x_baseline: 80\n"));
    EXPECT_EQ(f.depth_threshold_, 40.0);
    EXPECT_EQ(f.focal_x_baseline_, 80.0);
    EXPECT_DOUBLE_EQ(f.baseline_, 0.2);
    // RGBA is stored as RGB.
    auto stereo = yaml_with("distortion: 0\ncolor_order: RGBA\n");
    stereo["setup"] = "stereo";
    const radial_division r(stereo);
    EXPECT_EQ(r.color_order_, color_order_t::RGB);
    EXPECT_EQ(r.setup_type_, setup_type_t::Stereo);
}

TEST(PinholeModels, JsonRecords) {
    const auto p = make_perspective(0.1, 0.2, 0.3, 0.4, 0.5);
    const fisheye f("f", setup_type_t::Stereo, color_order_t::RGB, 640, 480, 30, 400, 410, 320, 240, 0.1, 0.2, 0.3,
                    0.4, 12, 40);
    const radial_division r("r", setup_type_t::RGBD, color_order_t::BGR, 640, 480, 30, 400, 410, 320, 240, -0.2, 0,
                            40);
    const nlohmann::json common = {{"cols", 640}, {"rows", 480}, {"fps", 30.0}, {"num_grid_cols", 72},
                                   {"num_grid_rows", 72}, {"fx", 400.0}, {"fy", 410.0}, {"cx", 320.0},
                                   {"cy", 240.0}};
    // Copies the common part before merging, so that the keys of one model do not leak into the
    // record expected of another. Whole objects are compared, so an unexpected key in a record,
    // such as the depth threshold, would fail as well.
    auto with = [&](nlohmann::json extra) {
        auto j = common;
        j.update(extra);
        return j;
    };
    EXPECT_EQ(p.to_json(), with({{"model_type", "Perspective"}, {"setup_type", "Monocular"}, {"color_order", "Gray"},
                                 {"focal_x_baseline", 0.0}, {"k1", 0.1}, {"k2", 0.2}, {"p1", 0.3}, {"p2", 0.4},
                                 {"k3", 0.5}}));
    EXPECT_EQ(f.to_json(), with({{"model_type", "Fisheye"}, {"setup_type", "Stereo"}, {"color_order", "RGB"},
                                 {"focal_x_baseline", 12.0}, {"k1", 0.1}, {"k2", 0.2}, {"k3", 0.3}, {"k4", 0.4}}));
    EXPECT_EQ(r.to_json(), with({{"model_type", "RadialDivision"}, {"setup_type", "RGBD"}, {"color_order", "BGR"},
                                 {"focal_x_baseline", 0.0}, {"distortion", -0.2}}));
}

TEST(PinholeModels, ImageBounds) {
    const auto none = make_perspective(0);
    EXPECT_EQ(none.image_bounds_.min_x, 0.0f);
    EXPECT_EQ(none.image_bounds_.max_x, 640.0f);
    EXPECT_EQ(none.image_bounds_.max_y, 480.0f);
    EXPECT_DOUBLE_EQ(none.cell_scale_x_, 72.0 / 640.0);

    // A coefficient that is tiny but not zero must still give bounds within a hundredth of a pixel
    // of the plain image size.
    const auto tiny = make_perspective(0, 0, 0, 0, 1e-12);
    EXPECT_NEAR(tiny.image_bounds_.max_x, 640.0f, 1e-2);

    // A negative k1 pulls points towards the centre, so undistorting pushes the corners outwards,
    // past the image on all four sides. The same 72 cells then cover a wider span, and there are
    // fewer cells per pixel than 72 / 640 = 0.1125.
    const auto barrel = make_perspective(-0.1);
    EXPECT_LT(barrel.image_bounds_.min_x, 0.0f);
    EXPECT_LT(barrel.image_bounds_.min_y, 0.0f);
    EXPECT_GT(barrel.image_bounds_.max_x, 640.0f);
    EXPECT_GT(barrel.image_bounds_.max_y, 480.0f);
    EXPECT_LT(barrel.cell_scale_x_, 72.0 / 640.0);

    const radial_division rd("r", setup_type_t::Monocular, color_order_t::Gray, 640, 480, 30, 400, 410, 320, 240,
                             -0.2, 0, 40);
    EXPECT_LT(rd.image_bounds_.min_x, 0.0f);
    EXPECT_GT(rd.image_bounds_.max_y, 480.0f);
    // The principal point has radius zero, so distortion must leave it exactly in place.
    const auto centre = rd.undistort_point(cv::Point2f(320, 240));
    EXPECT_EQ(centre, cv::Point2f(320, 240));
}

TEST(PinholeModels, FisheyeMidpointsAndEightyFiveDegreeLimit) {
    // Corner beyond 90 degrees: the bounds come from the edge midpoints.
    const fisheye mid("f", setup_type_t::Monocular, color_order_t::Gray, 1000, 1000, 30, 250, 250, 500, 500, 0.01,
                      0, 0, 0, 0, 40);
    // Distance of the corner from the centre in focal lengths, which an equidistant lens reads as
    // an angle in radians: hypot(2, 2) is about 2.83, well over pi / 2. The assertion guards the
    // premise of this case.
    const double r0 = std::hypot(500.0 / 250.0, 500.0 / 250.0);
    ASSERT_GT(r0, M_PI / 2);
    std::vector<cv::KeyPoint> undist;
    // The order is top, right, left, bottom; the indices into undist below depend on it.
    mid.undistort_keypoints({cv::KeyPoint(500, 0, 1), cv::KeyPoint(1000, 500, 1), cv::KeyPoint(0, 500, 1),
                             cv::KeyPoint(500, 1000, 1)},
                            undist);
    // A ray 85 degrees off the axis has tangent 1 / 0.0875, about 11.43, so it lands 250 * 11.43,
    // about 2857.5 pixels, from the centre.
    const float lim = static_cast<float>(250.0 / 0.087488663525924);
    // Works out the bound from an undistorted edge midpoint. Past 90 degrees the tangent changes
    // sign and the midpoint can land on the wrong side of the centre, which is at 500; that counts
    // as flipped. For the right edge the limit is 3357.5: a midpoint at 400 is flipped and one at
    // 4000 is beyond, so both give 3357.5, while 2000 is kept.
    auto expect_bound = [&](float got, float midpoint, float limit, bool low) {
        const bool flipped = low ? midpoint > 500.0f : midpoint < 500.0f;
        const bool beyond = low ? midpoint < limit : midpoint > limit;
        EXPECT_FLOAT_EQ(got, (flipped || beyond) ? limit : midpoint);
    };
    expect_bound(mid.image_bounds_.min_x, undist[2].pt.x, static_cast<float>(500.0 - lim), true);
    expect_bound(mid.image_bounds_.max_x, undist[1].pt.x, static_cast<float>(500.0 + lim), false);
    expect_bound(mid.image_bounds_.min_y, undist[0].pt.y, static_cast<float>(500.0 - lim), true);
    expect_bound(mid.image_bounds_.max_y, undist[3].pt.y, static_cast<float>(500.0 + lim), false);

    // Strong coefficients send the edge rays past 85 degrees: the limit takes their place.
    const fisheye wide("f", setup_type_t::Monocular, color_order_t::Gray, 1000, 1000, 30, 250, 250, 500, 500, -0.3,
                       0.05, 0, 0, 0, 40);
    EXPECT_FLOAT_EQ(wide.image_bounds_.max_x, static_cast<float>(500.0 + lim));
    EXPECT_FLOAT_EQ(wide.image_bounds_.min_y, static_cast<float>(500.0 - lim));

    // Corner within 90 degrees: corners, as the perspective model.
    const fisheye corners("f", setup_type_t::Monocular, color_order_t::Gray, 640, 480, 30, 400, 400, 320, 240, 0.05,
                          0, 0, 0, 0, 40);
    // This corner lies at hypot(320 / 400, 240 / 400) = 1.0 radian, inside 90 degrees.
    corners.undistort_keypoints({cv::KeyPoint(0, 0, 1)}, undist);
    // The left bound is the smaller x of the two left corners, top and bottom.
    EXPECT_FLOAT_EQ(corners.image_bounds_.min_x, std::min(undist[0].pt.x, corners.undistort_point({0, 480}).x));
}

namespace {

// The lens formulas, written apart from the models: normalised undistorted (x, y) to distorted pixel.
cv::Point2f radial_tangential(const perspective& c, double x, double y) {
    const double r2 = x * x + y * y;
    const double radial = 1 + c.k1_ * r2 + c.k2_ * r2 * r2 + c.k3_ * r2 * r2 * r2;
    const double xd = x * radial + 2 * c.p1_ * x * y + c.p2_ * (r2 + 2 * x * x);
    const double yd = y * radial + c.p1_ * (r2 + 2 * y * y) + 2 * c.p2_ * x * y;
    return cv::Point2f(static_cast<float>(xd * c.fx_ + c.cx_), static_cast<float>(yd * c.fy_ + c.cy_));
}

cv::Point2f equidistant(const fisheye& c, double x, double y) {
    const double r = std::hypot(x, y);
    const double t = std::atan(r);
    const double t2 = t * t;
    // The odd polynomial of the angle, in nested form: t + k1 t^3 + k2 t^5 + k3 t^7 + k4 t^9.
    const double td = t * (1 + t2 * (c.k1_ + t2 * (c.k2_ + t2 * (c.k3_ + t2 * c.k4_))));
    // On the axis td / r would be 0 / 0; its limit there is 1, so the centre maps to the principal
    // point.
    const double s = r > 0 ? td / r : 1.0;
    return cv::Point2f(static_cast<float>(x * s * c.fx_ + c.cx_), static_cast<float>(y * s * c.fy_ + c.cy_));
}

} // namespace

TEST(PinholeModels, UndistortionInvertsTheLensFormulasOutToTheRim) {
    // Undistorted pixels across the undistorted image, corners and edges included, distorted by the
    // formula and undistorted by the model, one point at a time and in one batch.
    const auto p = make_perspective(-0.1, 0.01, 0.001, -0.001, 0.0001);
    // A full-frame fisheye: rays out to 80 degrees from the axis.
    const fisheye f("f", setup_type_t::Monocular, color_order_t::Gray, 1000, 800, 30, 300, 300, 500, 400, -0.05, 0.01,
                    0.001, -0.0005, 0, 40);
    struct Case {
        const base& cam;
        std::function<cv::Point2f(double, double)> distort;
        double fx, fy, cx, cy, half_width, half_height;
        // Single-precision undistortion: the fisheye's rim lies some 1700 pixels from its centre.
        double bound;
    };
    // Dividing by the square root of 2 puts the corner of the square grid, not its sides, at 80
    // degrees. That is 5.67 / 1.414 = 4.01 per axis, or about 1203 pixels at focal length 300, and
    // 1701 along the diagonal.
    const double wide = std::tan(80.0 * M_PI / 180.0) / std::sqrt(2.0);
    const Case cases[] = {
        {p, [&](double x, double y) { return radial_tangential(p, x, y); }, p.fx_, p.fy_, p.cx_, p.cy_,
         (p.image_bounds_.max_x - p.cx_) / p.fx_, (p.image_bounds_.max_y - p.cy_) / p.fy_, 1e-3},
        {f, [&](double x, double y) { return equidistant(f, x, y); }, f.fx_, f.fy_, f.cx_, f.cy_, wide, wide, 1e-2},
    };
    for (const auto& c : cases) {
        std::vector<cv::Point2f> ideal;
        std::vector<cv::Point2f> distorted;
        // A grid of 41 by 41 points, symmetric about the principal point. The middle one, i = j =
        // 0, has radius zero and so covers the division at the centre.
        for (int i = -20; i <= 20; ++i) {
            for (int j = -20; j <= 20; ++j) {
                const double x = c.half_width * i / 20.0;
                const double y = c.half_height * j / 20.0;
                ideal.emplace_back(static_cast<float>(x * c.fx + c.cx), static_cast<float>(y * c.fy + c.cy));
                distorted.push_back(c.distort(x, y));
            }
        }
        std::vector<cv::Point2f> batch;
        c.cam.undistort_points(distorted, batch);
        // The loop below indexes batch by the positions in ideal, so a wrong size has to stop the
        // test here.
        ASSERT_EQ(batch.size(), ideal.size());
        double worst = 0.0;
        for (std::size_t k = 0; k < ideal.size(); ++k) {
            const cv::Point2f one = c.cam.undistort_point(distorted[k]);
            // One figure covers both the single-point and the batch path, so neither can drift
            // from the other unnoticed.
            worst = std::max({worst, cv::norm(one - ideal[k]), cv::norm(batch[k] - ideal[k])});
        }
        EXPECT_LT(worst, c.bound) << model_type_names.at(static_cast<unsigned int>(c.cam.model_type_));
    }
}

TEST(PinholeModels, ReprojectionBounds) {
    const auto p = make_perspective(0);
    const radial_division r("r", setup_type_t::Monocular, color_order_t::Gray, 640, 480, 30, 400, 410, 320, 240, 0, 0,
                            40);
    const Eigen::Matrix3d rot = Eigen::Matrix3d::Identity();
    const Eigen::Vector3d zero = Eigen::Vector3d::Zero();
    // (640 - 320) / 400 at depth 1 lands exactly on max_x.
    const Eigen::Vector3d on_bound(0.8, 0.0, 1.0);
    Eigen::Vector2d reproj(-1, -1);
    float x_right = -1;
    // The perspective model treats the upper bound as outside, the radial division model as
    // inside. Even when it refuses the point, the perspective model has already written the
    // projection, so callers must go by the return value and not by changed outputs.
    EXPECT_FALSE(p.reproject_to_image(rot, zero, on_bound, reproj, x_right));
    EXPECT_EQ(reproj.x(), 640.0);
    EXPECT_EQ(x_right, 640.0f);
    EXPECT_TRUE(r.reproject_to_image(rot, zero, on_bound, reproj, x_right));

    Eigen::Vector3d bearing;
    const Eigen::Vector3d outside(2.0, 0.0, 1.0);
    // This point projects to 2 * 400 + 320 = 1120, beyond the width of 640. The perspective model
    // still normalises the bearing before returning false, whereas radial division hands back the
    // camera-frame point unscaled.
    EXPECT_FALSE(p.reproject_to_bearing(rot, zero, outside, bearing));
    EXPECT_NEAR(bearing.norm(), 1.0, 1e-12);
    EXPECT_FALSE(r.reproject_to_bearing(rot, zero, outside, bearing));
    EXPECT_EQ(bearing, outside);

    // Depth zero counts as behind the camera. The image outputs then keep their old values, marked
    // here by 7, but the bearing is still overwritten with the unnormalised point.
    for (const Eigen::Vector3d& behind : {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0.1, 0, -1)}) {
        reproj = Eigen::Vector2d(7, 7);
        x_right = 7;
        EXPECT_FALSE(p.reproject_to_image(rot, zero, behind, reproj, x_right));
        EXPECT_FALSE(r.reproject_to_image(rot, zero, behind, reproj, x_right));
        EXPECT_EQ(reproj, Eigen::Vector2d(7, 7));
        EXPECT_EQ(x_right, 7.0f);
        EXPECT_FALSE(p.reproject_to_bearing(rot, zero, behind, bearing));
        EXPECT_EQ(bearing, behind);
    }

    const perspective stereo("s", setup_type_t::Stereo, color_order_t::Gray, 640, 480, 30, 400, 410, 320, 240, 0, 0,
                             0, 0, 0, 40, 40);
    EXPECT_TRUE(stereo.reproject_to_image(rot, zero, Eigen::Vector3d(0, 0, 2), reproj, x_right));
    // The right-image column is shifted by the product over the depth: 320 - 40 / 2 = 300. The
    // baseline is 40 / 400 = 0.1.
    EXPECT_FLOAT_EQ(x_right, 300.0f);
    EXPECT_DOUBLE_EQ(stereo.baseline_, 0.1);
}

TEST(PinholeModels, KeypointUndistortionKeepsHeldFields) {
    const auto p = make_perspective(-0.2);
    // The output starts with one keypoint and must grow to two. The existing element keeps its own
    // class_id and response, while its octave is taken from the input; a caller that reuses a
    // vector will therefore see old values in those two fields.
    std::vector<cv::KeyPoint> out(1, cv::KeyPoint(0, 0, 1, -1, 0.9f, 0, 4));
    p.undistort_keypoints({cv::KeyPoint(100, 100, 5, 30, 0.1f, 2, 8), cv::KeyPoint(10, 10, 5)}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].class_id, 4);
    EXPECT_EQ(out[0].response, 0.9f);
    EXPECT_EQ(out[0].octave, 2);
    // The added element has the default class_id of a keypoint, -1.
    EXPECT_EQ(out[1].class_id, -1);
    std::vector<cv::Point2f> pts(3);
    // An empty input must also clear leftovers from an earlier call.
    p.undistort_points({}, pts);
    EXPECT_TRUE(pts.empty());
}
