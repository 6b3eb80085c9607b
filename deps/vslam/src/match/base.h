// What every feature matcher shares: the descriptor distance, the distance limits, the
// best and second-best record, the ratio test and the angle check.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "bit_count.h"

#include "util/angle.h"

namespace vslam {
namespace match {

static constexpr unsigned int max_descriptor_distance = 256;
static constexpr unsigned int distance_threshold_low = 50;
static constexpr unsigned int distance_threshold_high = 100;
static constexpr float max_angle_difference = 30.0f;

// Hamming distance of two 32-byte descriptors given by their first bytes.
inline unsigned int descriptor_distance(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint64_t wa[4];
    std::uint64_t wb[4];
    std::memcpy(wa, a, sizeof(wa));
    std::memcpy(wb, b, sizeof(wb));
    return bowvoc::BitCount(wa[0] ^ wb[0]) + bowvoc::BitCount(wa[1] ^ wb[1]) + bowvoc::BitCount(wa[2] ^ wb[2])
           + bowvoc::BitCount(wa[3] ^ wb[3]);
}

// Hamming distance of two descriptor rows (1 x 32, 8-bit), read in place.
inline unsigned int descriptor_distance(const cv::Mat& a, const cv::Mat& b) {
    return descriptor_distance(a.ptr<std::uint8_t>(), b.ptr<std::uint8_t>());
}

// First byte of descriptor row idx; a row beyond the matrix (inconsistent view data) throws
// std::out_of_range.
inline const std::uint8_t* descriptor_at(const cv::Mat& descriptors, unsigned int idx) {
    if (static_cast<int>(idx) >= descriptors.rows || descriptors.cols < 32) {
        throw std::out_of_range("descriptor row out of range");
    }
    return descriptors.ptr<std::uint8_t>(static_cast<int>(idx));
}

// Best and second-best distance of one candidate search, with the best index and the
// levels of both. Strict comparisons: of equal distances the first stays best.
struct best_and_second {
    unsigned int best = max_descriptor_distance;
    unsigned int second = max_descriptor_distance;
    int best_idx = -1;
    int best_level = -1;
    int second_level = -1;

    void update(unsigned int dist, int idx, int level = -1) {
        if (dist < best) {
            second = best;
            second_level = best_level;
            best = dist;
            best_idx = idx;
            best_level = level;
        }
        else if (dist < second) {
            second = dist;
            second_level = level;
        }
    }
};

// Best and second-best of the candidate rows of descs against the descriptor at desc, leaving
// out those for which skip(idx) is true.
template <typename Skip>
best_and_second nearest_candidate(const std::uint8_t* desc, const std::vector<unsigned int>& indices,
                                  const cv::Mat& descs, Skip&& skip) {
    best_and_second cand;
    for (const auto idx : indices) {
        if (!skip(idx)) {
            cand.update(descriptor_distance(desc, descriptor_at(descs, idx)), static_cast<int>(idx));
        }
    }
    return cand;
}

class base {
public:
    base(float lowe_ratio, bool check_orientation) : lowe_ratio_(lowe_ratio), angle_check_(check_orientation) {}
    virtual ~base() = default;

    // Whether the pair of keypoint angles (degrees) is within the angle limit; wrapped, so
    // 359 and 1 differ by 2. Does not look at the setting.
    static bool angles_agree(float ref_angle, float cand_angle) {
        const float d = util::angle::diff(ref_angle, cand_angle);
        return !(d > max_angle_difference || d < -max_angle_difference);
    }

    // False only when the angle check is on and the angles disagree.
    bool passes_angle_check(float ref_angle, float cand_angle) const {
        return !angle_check_ || angles_agree(ref_angle, cand_angle);
    }

    // Ratio test of a best and second-best distance, in single precision.
    bool passes_ratio_test(unsigned int best, unsigned int second) const {
        return !(static_cast<float>(best) > lowe_ratio_ * static_cast<float>(second));
    }

    const float lowe_ratio_;
    const bool angle_check_;
};

} // namespace match
} // namespace vslam
