/*
 * Checks the marker geometry and the path from raw 2D detections to markers with a pose. The model
 * test covers corners, JSON and the log lines of construction and destruction. The aruco detector
 * is shown to yield no detections, so the pose step is tested with a subclass that returns
 * scripted corners and ids through the same virtual call. The detector adds its results to a map
 * keyed by marker id, which the caller owns and may have filled before.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camera/equirectangular.h"
#include "camera/rectilinear.h"
#include "data/marker2d.h"
#include "marker_detector/aruco.h"
#include "marker_model/aruco.h"
#include "log_capture.h"

using namespace vslam;

TEST(MarkerModel, CornersJsonAndLifecycleLines) {
    // Set up at debug level before the model exists, since the lifecycle lines are debug messages.
    // The inner block ends the model's life before the text is compared.
    vslam_test::log_capture log(spdlog::level::debug);
    {
        const marker_model::aruco model(0.2, 4, 50);
        // Half the width on each side of the centre, 0.2 / 2 = 0.1, in the plane z = 0. The order
        // of the corners matters, as detected corners are paired with them by index.
        const std::vector<Eigen::Vector3d> expected = {
            {-0.1, 0.1, 0}, {0.1, 0.1, 0}, {0.1, -0.1, 0}, {-0.1, -0.1, 0}};
        ASSERT_EQ(model.model_corners_.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(model.model_corners_[i], expected[i]) << i;
        }
        const nlohmann::json j = model.to_json();
        EXPECT_EQ(j, nlohmann::json::parse(R"({"width": 0.2, "marker_size": 4, "max_markers": 50})"));
        // The types are checked separately because JSON equality treats 4 and 4.0 as equal.
        EXPECT_TRUE(j["width"].is_number_float());
        EXPECT_TRUE(j["marker_size"].is_number_integer());
        EXPECT_TRUE(j["max_markers"].is_number_integer());
        // The qualified name bypasses the virtual override, so only the base class's own field
        // appears.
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

    // Both outputs start non-empty, so the checks below show that stale content is cleared.
    std::vector<std::vector<cv::Point2f>> corners(1, std::vector<cv::Point2f>(4));
    std::vector<int> ids(1, 7);
    detector.detect_2d(cv::Mat(32, 64, CV_8UC1, cv::Scalar(128)), corners, ids);
    EXPECT_TRUE(corners.empty());
    EXPECT_TRUE(ids.empty());

    // An entry the caller put in stays, with an empty image and with a real one.
    std::unordered_map<unsigned int, data::marker2d> markers;
    markers.emplace(3, data::marker2d({}, {}, Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 3, model));
    detector.detect(cv::Mat(), markers);
    detector.detect(cv::Mat(32, 64, CV_8UC1, cv::Scalar(128)), markers);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers.at(3).id, 3u);
}

namespace {

// A detector whose raw detections are given by the test.
class scripted_detector : public marker_detector::base {
public:
    using base::base;
    // Replaces just the raw detection step and ignores the image; detect() of the base class then
    // works on the scripted data.
    void detect_2d(const cv::Mat&, std::vector<std::vector<cv::Point2f>>& corners,
                   std::vector<int>& ids) const override {
        corners = corners_;
        ids = ids_;
    }
    // Parallel to ids_: the corners at index i belong to the id at index i. Both must be set
    // before detect() is called.
    std::vector<std::vector<cv::Point2f>> corners_;
    std::vector<int> ids_;
};

} // namespace

TEST(MarkerDetector, DetectSolvesEachMarkersPoseAndKeepsTheFirstOfAnId) {
    // A 0.2 marker 1 m straight ahead of an undistorted pinhole camera (focal length 400).
    const camera::perspective cam("pin", camera::setup_type_t::Monocular, camera::color_order_t::Gray, 640, 480, 30,
                                  400, 400, 320, 240, 0, 0, 0, 0, 0, 0, 40);
    scripted_detector detector(&cam, std::make_shared<marker_model::aruco>(0.2, 4, 50), 10, 0.1);
    // At 1 m the marker spans 400 * 0.2 = 80 pixels around the centre (320, 240), hence 280 to 360
    // and 200 to 280. Model corner (-0.1, 0.1) falls on (280, 280), which corresponds to an
    // identity rotation.
    const std::vector<cv::Point2f> ahead = {{280, 280}, {360, 280}, {360, 200}, {280, 200}};
    const std::vector<cv::Point2f> right = {{380, 280}, {460, 280}, {460, 200}, {380, 200}};
    // Id 8 comes twice, first ahead and then 100 pixels to the right, so the order decides which
    // one is kept.
    detector.corners_ = {ahead, ahead, right};
    detector.ids_ = {5, 8, 8};

    std::unordered_map<unsigned int, data::marker2d> markers;
    detector.detect(cv::Mat(480, 640, CV_8UC1, cv::Scalar(0)), markers);
    ASSERT_EQ(markers.size(), 2u);
    const auto& m5 = markers.at(5);
    EXPECT_EQ(m5.id, 5u);
    EXPECT_EQ(m5.marker_model, detector.marker_model_);
    // Exact equality can be expected because all distortion coefficients are zero.
    EXPECT_EQ(m5.undistorted_corners, ahead);
    ASSERT_EQ(m5.corner_bearings.size(), 4u);
    EXPECT_TRUE(m5.marker_rotation.isApprox(Eigen::Matrix3d::Identity(), 1e-6));
    EXPECT_TRUE(m5.marker_translation.isApprox(Eigen::Vector3d(0, 0, 1), 1e-6));
    // Id 8 keeps its first detection, straight ahead.
    EXPECT_EQ(markers.at(8).undistorted_corners, ahead);
}
