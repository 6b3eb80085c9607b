/*
 * Converts a keyframe's pose, keypoints and descriptors to JSON arrays and back. The functions
 * come in pairs, and a reader relies on the element order its writer used, so the two must change
 * together. Rotations and translations are read through read_numbers, which rejects short arrays,
 * while keypoints and descriptors are indexed with at(), which throws on a missing element. No
 * state is shared, so the calls can come in any order.
 */
#include "data/map_json_converters.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "data/json_integer.h"

namespace vslam {
namespace data {

namespace {

// Only a lower bound is enforced: a longer array passes and the callers ignore the extra elements.
std::vector<double> read_numbers(const nlohmann::json& json, std::size_t min_size, const char* what) {
    auto values = json.get<std::vector<double>>();
    if (values.size() < min_size) {
        throw std::invalid_argument(std::string(what) + " has " + std::to_string(values.size())
                                    + " elements, needs " + std::to_string(min_size));
    }
    return values;
}

} // namespace

Eigen::Vector4d rotation_to_quaternion(const Eigen::Matrix3d& m) {
    double q[3];
    double qw;
    const double t = m(0, 0) + m(1, 1) + m(2, 2);
    // For a rotation the trace equals 4w² - 1, so a positive trace keeps the divisor well away
    // from zero. The identity has t = 3 and s = 2, giving qw = 1 and a zero vector part.
    if (t > 0.0) {
        double s = std::sqrt(t + 1.0);
        qw = 0.5 * s;
        s = 0.5 / s;
        q[0] = (m(2, 1) - m(1, 2)) * s;
        q[1] = (m(0, 2) - m(2, 0)) * s;
        q[2] = (m(1, 0) - m(0, 1)) * s;
    }
    else {
        // Starts from the largest diagonal element, again to avoid a tiny divisor. A half turn
        // about x has the diagonal (1, -1, -1): i = 0, s = 2, so q[0] = 1 and qw = 0.
        int i = 0;
        if (m(1, 1) > m(0, 0)) {
            i = 1;
        }
        if (m(2, 2) > m(i, i)) {
            i = 2;
        }
        const int j = (i + 1) % 3;
        const int k = (j + 1) % 3;
        double s = std::sqrt(m(i, i) - m(j, j) - m(k, k) + 1.0);
        q[i] = 0.5 * s;
        s = 0.5 / s;
        qw = (m(k, j) - m(j, k)) * s;
        q[j] = (m(j, i) + m(i, j)) * s;
        q[k] = (m(k, i) + m(i, k)) * s;
    }
    return Eigen::Vector4d(q[0], q[1], q[2], qw);
}

nlohmann::json convert_rotation_to_json(const Eigen::Matrix3d& m) {
    const Eigen::Vector4d q = rotation_to_quaternion(m);
    return nlohmann::json::array({q(0), q(1), q(2), q(3)});
}

// The quaternion is not normalised here, so one that is off unit length yields a matrix that is
// not a pure rotation.
Eigen::Matrix3d convert_json_to_rotation(const nlohmann::json& json_rot_cw) {
    const auto v = read_numbers(json_rot_cw, 4, "rotation");
    const double x = v[0];
    const double y = v[1];
    const double z = v[2];
    const double w = v[3];
    Eigen::Matrix3d m;
    m << 1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
        2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
        2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y);
    return m;
}

nlohmann::json convert_translation_to_json(const Eigen::Vector3d& trans_cw) {
    return nlohmann::json::array({trans_cw(0), trans_cw(1), trans_cw(2)});
}

Eigen::Vector3d convert_json_to_translation(const nlohmann::json& json_trans_cw) {
    const auto v = read_numbers(json_trans_cw, 3, "translation");
    return Eigen::Vector3d(v[0], v[1], v[2]);
}

nlohmann::json convert_keypoints_to_json(const std::vector<cv::KeyPoint>& keypts) {
    nlohmann::json json = nlohmann::json::array();
    for (const auto& keypt : keypts) {
        // Size, response and class id are not stored; the reader fills them with 0, 0 and -1.
        json.push_back({{"pt", {static_cast<double>(keypt.pt.x), static_cast<double>(keypt.pt.y)}},
                        {"ang", static_cast<double>(keypt.angle)},
                        {"oct", static_cast<unsigned int>(keypt.octave)}});
    }
    return json;
}

std::vector<cv::KeyPoint> convert_json_to_keypoints(const nlohmann::json& json_keypts) {
    std::vector<cv::KeyPoint> keypts(json_keypts.size());
    for (std::size_t i = 0; i < keypts.size(); ++i) {
        const auto& json_keypt = json_keypts.at(i);
        const auto& pt = json_keypt.at("pt");
        keypts[i] = cv::KeyPoint(pt.at(0).get<float>(), pt.at(1).get<float>(), 0.0f,
                                 json_keypt.at("ang").get<float>(), 0.0f,
                                 json_integer<int>(json_keypt.at("oct"), "keypoint octave"), -1);
    }
    return keypts;
}

nlohmann::json convert_descriptors_to_json(const cv::Mat& descriptors) {
    // An empty matrix skips the check on type and columns and becomes an empty array.
    if (!descriptors.empty() && (descriptors.type() != CV_8UC1 || descriptors.cols != 32)) {
        throw std::invalid_argument("descriptors must be 8-bit with 32 columns, got type "
                                    + std::to_string(descriptors.type()) + " with "
                                    + std::to_string(descriptors.cols) + " columns");
    }
    nlohmann::json json = nlohmann::json::array();
    for (int r = 0; r < descriptors.rows; ++r) {
        const auto* row = descriptors.ptr<std::uint8_t>(r);
        nlohmann::json words = nlohmann::json::array();
        for (int j = 0; j < 8; ++j) {
            // Each byte is widened before the shift, since a byte of 128 or more shifted by 24
            // would not fit a signed int. The bytes 1, 2, 0, 0 give 1 + 512 = 513.
            const std::uint32_t word = std::uint32_t(row[4 * j]) | (std::uint32_t(row[4 * j + 1]) << 8)
                                       | (std::uint32_t(row[4 * j + 2]) << 16) | (std::uint32_t(row[4 * j + 3]) << 24);
            words.push_back(word);
        }
        json.push_back(std::move(words));
    }
    return json;
}

cv::Mat convert_json_to_descriptors(const nlohmann::json& json_descriptors) {
    const int rows = static_cast<int>(json_descriptors.size());
    cv::Mat descriptors(rows, 32, CV_8UC1);
    for (int r = 0; r < rows; ++r) {
        const auto& json_row = json_descriptors.at(r);
        auto* row = descriptors.ptr<std::uint8_t>(r);
        for (int j = 0; j < 8; ++j) {
            // Read as 64-bit because words above 2147483647 do not fit a signed 32-bit integer.
            // Splitting reverses the writer: 513 gives back 1, 2, 0, 0.
            const auto word =
                static_cast<std::uint32_t>(json_integer<std::int64_t>(json_row.at(j), "descriptor word"));
            row[4 * j] = word & 0xffu;
            row[4 * j + 1] = (word >> 8) & 0xffu;
            row[4 * j + 2] = (word >> 16) & 0xffu;
            row[4 * j + 3] = (word >> 24) & 0xffu;
        }
    }
    return descriptors;
}

} // namespace data
} // namespace vslam
