/*
 * Pins what callers can observe of the camera loaders and the base class: the words accepted and
 * the exact error text, from YAML and from plain names, the exception for an enumerator without a
 * name, the log lines of a camera's lifetime, and how batch calls treat the vector they fill.
 * Messages are compared in full through error_text, so a changed wording fails here.
 */
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

#include "camera/base.h"
#include "camera/equirectangular.h"
#include "camera/rectilinear.h"

using namespace vslam::camera;

namespace {

// Returns an empty string when nothing is thrown, so a loader that wrongly accepts a word fails
// the comparison. Exceptions outside std::runtime_error pass through and fail the test.
std::string error_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(CameraLoaders, YamlWords) {
    struct Case {
        const char* yaml;
        int setup;
        int model;
        int color;
    };
    // The integers fix the enumerators' numeric values as well. RGBA shares 1 with RGB and BGRA
    // shares 2 with BGR, while the last case shows that an absent color_order means Gray.
    const Case cases[] = {
        {"{setup: monocular, model: perspective, color_order: Gray}", 0, 0, 0},
        {"{setup: stereo, model: fisheye, color_order: RGB}", 1, 1, 1},
        {"{setup: RGBD, model: equirectangular, color_order: RGBA}", 2, 2, 1},
        {"{setup: monocular, model: radial_division, color_order: BGRA}", 0, 3, 2},
        {"{setup: monocular, model: perspective, color_order: BGR}", 0, 0, 2},
        {"{setup: monocular, model: perspective}", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto node = YAML::Load(c.yaml);
        EXPECT_EQ(static_cast<int>(base::load_setup_type(node)), c.setup) << c.yaml;
        EXPECT_EQ(static_cast<int>(base::load_model_type(node)), c.model) << c.yaml;
        EXPECT_EQ(static_cast<int>(base::load_color_order(node)), c.color) << c.yaml;
    }
}

TEST(CameraLoaders, YamlRejectsOtherWords) {
    // YAML words are case-sensitive: "monocular" loads, "Monocular" does not.
    EXPECT_EQ(error_text([] { base::load_setup_type(YAML::Load("{setup: Monocular}")); }),
              "Invalid setup type: Monocular");
    EXPECT_EQ(error_text([] { base::load_model_type(YAML::Load("{model: Perspective}")); }),
              "Invalid camera model: Perspective");
    EXPECT_EQ(error_text([] { base::load_color_order(YAML::Load("{color_order: gray}")); }),
              "Invalid color order: gray");
    // Unlike color_order, setup and model have no default. The library's exceptions derive from
    // std::runtime_error too, so the type is checked here and not through error_text.
    EXPECT_THROW(base::load_setup_type(YAML::Load("{model: perspective}")), YAML::InvalidNode);
    EXPECT_THROW(base::load_model_type(YAML::Load("{setup: monocular}")), YAML::InvalidNode);
    EXPECT_THROW(base::load_setup_type(YAML::Load("{setup: [a, b]}")), YAML::BadConversion);
}

TEST(CameraLoaders, NamesAreExact) {
    // The string overloads want the capitalised spellings that YAML refuses, and they do not take
    // "RGBA", which YAML accepts.
    EXPECT_EQ(base::load_setup_type(std::string("Stereo")), setup_type_t::Stereo);
    EXPECT_EQ(base::load_model_type(std::string("RadialDivision")), model_type_t::RadialDivision);
    EXPECT_EQ(base::load_color_order(std::string("BGR")), color_order_t::BGR);
    EXPECT_EQ(error_text([] { base::load_setup_type(std::string("monocular")); }),
              "Invalid setup type: monocular");
    EXPECT_EQ(error_text([] { base::load_model_type(std::string("")); }), "Invalid camera model: ");
    EXPECT_EQ(error_text([] { base::load_color_order(std::string("RGBA")); }), "Invalid color order: RGBA");
    EXPECT_EQ(error_text([] { base::load_setup_type(std::string("")); }), "Invalid setup type: ");
}

TEST(CameraLoaders, EnumeratorOutsideTableRaisesArrayAt) {
    equirectangular cam("e", color_order_t::Gray, 64, 32, 30.0);
    // 7 lies beyond the values 0 to 2 seen above, so to_json has to throw when it looks up the
    // name.
    cam.color_order_ = static_cast<color_order_t>(7);
    EXPECT_THROW(cam.to_json(), std::out_of_range);
}

TEST(CameraLoaders, ConstructionAndDestructionLogInOrder) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // Only the message text is kept; a time or level prefix would make the comparison below
    // impossible.
    sink->set_pattern("%v");
    auto previous = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    // A new spdlog logger starts at info level, which would drop debug lines.
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);
    { perspective cam("p", setup_type_t::Monocular, color_order_t::Gray, 64, 48, 30, 50, 50, 32, 24, 0, 0, 0, 0, 0, 0, 40); }
    // Restored only after the inner block has destroyed the camera, so the destructor lines are
    // captured too. The base is built first and destroyed last.
    spdlog::set_default_logger(previous);
    EXPECT_EQ(out.str(), "CONSTRUCT: camera::base\nCONSTRUCT: camera::perspective\ncompute image bounds\n"
                         "DESTRUCT: camera::perspective\nDESTRUCT: camera::base\n");
}

TEST(CameraLoaders, BaseBatchOperations) {
    perspective cam("p", setup_type_t::Monocular, color_order_t::Gray, 64, 48, 30, 50, 50, 32, 24, 0, 0, 0, 0, 0, 0, 40);
    cv::KeyPoint kp(10.0f, 12.0f, 3.0f, 45.0f, 0.8f, 2, 5);
    const auto u = cam.undistort_keypoint(kp);
    EXPECT_FLOAT_EQ(u.pt.x, 10.0f);
    EXPECT_FLOAT_EQ(u.size, 3.0f);
    EXPECT_FLOAT_EQ(u.angle, 45.0f);
    EXPECT_EQ(u.octave, 2);
    // The response 0.8 and class 5 of the input are not carried over; the result has
    // cv::KeyPoint's defaults, 0 and -1.
    EXPECT_EQ(u.response, 0.0f);
    EXPECT_EQ(u.class_id, -1);

    // A recognisable first element shows that convert_points_to_bearings appends and leaves
    // existing entries alone.
    bearings_t bearings(1, bearing_t(9, 9, 9));
    cam.convert_points_to_bearings({cv::Point2f(32, 24)}, bearings);
    ASSERT_EQ(bearings.size(), 2u);
    EXPECT_EQ(bearings[0], bearing_t(9, 9, 9));
    // (32, 24) is the principal point, so its bearing is the optical axis.
    EXPECT_NEAR(bearings[1].z(), 1.0, 1e-12);

    // undistort_keypoints replaces the contents instead: five old entries become two, and an empty
    // input then leaves none.
    std::vector<cv::KeyPoint> out(5);
    cam.undistort_keypoints({kp, kp}, out);
    EXPECT_EQ(out.size(), 2u);
    cam.undistort_keypoints({}, out);
    EXPECT_TRUE(out.empty());
}
