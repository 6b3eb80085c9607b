#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camera/equirectangular.h"
#include "marker_detector/aruco.h"
#include "marker_model/aruco.h"
#include "log_capture.h"

using namespace vslam;

TEST(MarkerModel, CornersJsonAndLifecycleLines) {
    vslam_test::log_capture log(spdlog::level::debug);
    {
        const marker_model::aruco model(0.2, 4, 50);
        const std::vector<Eigen::Vector3d> expected = {
            {-0.1, 0.1, 0}, {0.1, 0.1, 0}, {0.1, -0.1, 0}, {-0.1, -0.1, 0}};
        ASSERT_EQ(model.model_corners_.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(model.model_corners_[i], expected[i]) << i;
        }
        const nlohmann::json j = model.to_json();
        EXPECT_EQ(j, nlohmann::json::parse(R"({"width": 0.2, "marker_size": 4, "max_markers": 50})"));
        EXPECT_TRUE(j["width"].is_number_float());
        EXPECT_TRUE(j["marker_size"].is_number_integer());
        EXPECT_TRUE(j["max_markers"].is_number_integer());
        EXPECT_EQ(model.marker_model::base::to_json(), nlohmann::json::parse(R"({"width": 0.2})"));
    }
    EXPECT_EQ(log.text(), "debug CONSTRUCT: marker_model::base\ndebug CONSTRUCT: marker_model::aruco\n"
                          "debug DESTRUCT: marker_model::aruco\ndebug DESTRUCT: marker_model::base\n");
}

TEST(MarkerDetector, ArucoHasNoBackEndAndFindsNothing) {
    EXPECT_FALSE(marker_detector::aruco::is_valid());
    const camera::equirectangular cam("eq", camera::color_order_t::Gray, 64, 32, 30);
    const auto model = std::make_shared<marker_model::aruco>(0.2, 4, 50);
    const marker_detector::aruco detector(&cam, model, 10, 0.1);
    EXPECT_EQ(detector.camera_, &cam);
    EXPECT_EQ(detector.marker_model_, model);
    EXPECT_EQ(detector.pose_iterations_, 10u);
    EXPECT_EQ(detector.max_pose_error_, 0.1);

    std::vector<std::vector<cv::Point2f>> corners(1, std::vector<cv::Point2f>(4));
    std::vector<int> ids(1, 7);
    detector.detect_2d(cv::Mat(32, 64, CV_8UC1, cv::Scalar(128)), corners, ids);
    EXPECT_TRUE(corners.empty());
    EXPECT_TRUE(ids.empty());
}
