/*
 * Tests the conversion of rotations, translations, keypoints and descriptors to and from the JSON
 * form of a map. Each kind is checked against literal JSON or numbers as well as by a round trip,
 * because a round trip alone would miss a layout changed on both sides. Malformed input must
 * throw, and the exception type tells a wrong JSON type from a short array or a number out of
 * range.
 */
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>
#include <Eigen/Geometry>

#include "data/map_json_converters.h"

using namespace vslam;
using nlohmann::json;

TEST(MapJsonConverters, Rotations) {
    // The quaternion is stored as x, y, z, w, so the identity ends in 1.
    EXPECT_EQ(data::convert_rotation_to_json(Eigen::Matrix3d::Identity()), json({0.0, 0.0, 0.0, 1.0}));
    const Eigen::Matrix3d half_x = Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitX()).toRotationMatrix();
    const auto q = data::convert_rotation_to_json(half_x);
    EXPECT_NEAR(q[0].get<double>(), 1.0, 1e-12);
    EXPECT_NEAR(q[3].get<double>(), 0.0, 1e-12);

    // Stored quaternions are not normalised. With x, y and z all zero the matrix is the identity
    // whatever w is, and a fifth element is ignored.
    for (const auto& stored : {json({0, 0, 0, 2}), json({0, 0, 0, 0}), json({0, 0, 0, 1, 9})}) {
        EXPECT_EQ(data::convert_json_to_rotation(stored), Eigen::Matrix3d::Identity()) << stored;
    }
    Eigen::Matrix3d expected;
    // Using (1, 0, 0, 1) as it stands gives 1 - 2 * 1 = -1 on the diagonal and 2 * 1 * 1 = 2
    // beside it. Normalising first would give a plain quarter turn instead.
    expected << 1, 0, 0, 0, -1, -2, 0, 2, -1;
    EXPECT_EQ(data::convert_json_to_rotation(json({1, 0, 0, 1})), expected);

    for (const Eigen::Vector3d& axis : {Eigen::Vector3d(1, 2, 3), Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(1, -1, 0)}) {
        // At 3.1, close to a half turn, the trace is negative and w is only about 0.02, so
        // deriving the other components by dividing by w would lose precision.
        for (const double angle : {0.3, 2.0, 3.1}) {
            const Eigen::Matrix3d rot = Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix();
            EXPECT_TRUE(data::convert_json_to_rotation(data::convert_rotation_to_json(rot)).isApprox(rot, 1e-12));
        }
    }
}

TEST(MapJsonConverters, ShortOrWrongArraysAreRejected) {
    try {
        data::convert_json_to_rotation(json({0, 0, 1}));
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("rotation"), std::string::npos);
    }
    try {
        data::convert_json_to_translation(json({1, 2}));
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("translation"), std::string::npos);
    }
    EXPECT_THROW(data::convert_json_to_translation(json("x")), json::type_error);
    EXPECT_THROW(data::convert_json_to_rotation(json({"a", 0, 0, 1})), json::type_error);
    EXPECT_EQ(data::convert_json_to_translation(json({1, 2, 3, 4})), Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(data::convert_translation_to_json(Eigen::Vector3d(1, 2, 3)), json({1.0, 2.0, 3.0}));
}

TEST(MapJsonConverters, Keypoints) {
    // Only position, angle and octave are written. Size, response and class id get values here
    // that differ from the defaults expected after reading, which proves they are dropped.
    const std::vector<cv::KeyPoint> keypts = {cv::KeyPoint(1.25f, 2.5f, 31.0f, 90.5f, 0.5f, 3, 7)};
    const auto j = data::convert_keypoints_to_json(keypts);
    EXPECT_EQ(j, json::parse(R"([{"ang": 90.5, "oct": 3, "pt": [1.25, 2.5]}])"));
    const auto back = data::convert_json_to_keypoints(j);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].pt, cv::Point2f(1.25f, 2.5f));
    EXPECT_EQ(back[0].size, 0.0f);
    EXPECT_EQ(back[0].response, 0.0f);
    EXPECT_EQ(back[0].class_id, -1);
    EXPECT_EQ(back[0].angle, 90.5f);
    EXPECT_EQ(back[0].octave, 3);
    EXPECT_TRUE(data::convert_json_to_keypoints(json()).empty());
    EXPECT_TRUE(data::convert_json_to_keypoints(json::object()).empty());
    EXPECT_EQ(data::convert_keypoints_to_json({}), json::array());
    EXPECT_THROW(data::convert_json_to_keypoints(json::parse(R"([{"ang": 1, "oct": 0}])")), json::out_of_range);
    // 1e20 does not fit an int and must be refused rather than converted, while a whole number
    // written as 2.0 is accepted.
    EXPECT_THROW(data::convert_json_to_keypoints(json::parse(R"([{"ang": 1, "oct": 1e20, "pt": [1, 2]}])")),
                 std::invalid_argument);
    EXPECT_EQ(data::convert_json_to_keypoints(json::parse(R"([{"ang": 1, "oct": 2.0, "pt": [1, 2]}])"))[0].octave, 2);
    EXPECT_THROW(data::convert_json_to_keypoints(json::parse(R"([{"ang": 1, "oct": 0, "pt": [1]}])")),
                 json::out_of_range);
}

TEST(MapJsonConverters, Descriptors) {
    cv::Mat desc = cv::Mat::zeros(2, 32, CV_8UC1);
    // The 32 bytes of a row become eight 32-bit words, lowest byte first. A 1 in byte 1 is
    // therefore 256 in word 0, and 0x80 in byte 31 is the top bit of word 7.
    desc.at<uchar>(0, 0) = 1;
    desc.at<uchar>(1, 1) = 1;
    desc.at<uchar>(1, 31) = 0x80;
    const auto j = data::convert_descriptors_to_json(desc);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0][0], 1u);
    EXPECT_EQ(j[1][0], 256u);
    EXPECT_EQ(j[1][7], 0x80000000u);
    const cv::Mat back = data::convert_json_to_descriptors(j);
    EXPECT_EQ(cv::norm(back, desc, cv::NORM_INF), 0.0);

    // 4294967295 is 2^32 - 1, which a signed 32-bit read could not hold. It must fill the first
    // four bytes with 255.
    const cv::Mat ones = data::convert_json_to_descriptors(json::parse("[[4294967295, 0, 0, 0, 0, 0, 0, 0]]"));
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(ones.at<uchar>(0, b), 255);
    }
    EXPECT_EQ(data::convert_json_to_descriptors(json()).rows, 0);
    EXPECT_THROW(data::convert_json_to_descriptors(json::parse("[[1, 2, 3]]")), json::out_of_range);
    EXPECT_THROW(data::convert_json_to_descriptors(json::parse("[[1.5e20, 0, 0, 0, 0, 0, 0, 0]]")),
                 std::invalid_argument);
    EXPECT_THROW(data::convert_descriptors_to_json(cv::Mat::zeros(1, 16, CV_8UC1)), std::invalid_argument);
    EXPECT_THROW(data::convert_descriptors_to_json(cv::Mat::zeros(1, 32, CV_32FC1)), std::invalid_argument);
}
