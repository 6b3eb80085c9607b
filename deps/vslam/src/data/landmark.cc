/*
 * Keeps a map point's position, the keyframes that observe it, and the values derived from both:
 * mean viewing direction, valid distance range and representative descriptor. A new position or
 * observation only clears the flags of what it makes stale; refresh_descriptor_and_prediction
 * later computes what is missing. mtx_position_ covers the position and distances,
 * mtx_observations_ the observations, descriptor and counters, and no method here takes one while
 * holding the other. The longer computations copy their input under a lock, work without it and
 * lock again to store the result.
 */
#include "data/landmark.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/keyframe.h"
#include "feature/orb_params.h"

namespace vslam {
namespace data {

// Needs a non-null reference keyframe, whose id is read here. It is not entered as an observation:
// until add_observation does that, the distance range cannot be computed.
landmark::landmark(unsigned int id, const Eigen::Vector3d& pos_w, const std::shared_ptr<keyframe>& ref_keyfrm)
    : id_(id), first_keyfrm_id_(ref_keyfrm->id_), pos_w_(pos_w), ref_keyfrm_(ref_keyfrm) {}

// Takes the first keyframe's id and the counters as given, so it can restore a landmark whose
// first keyframe differs from its reference. ref_keyfrm is not dereferenced here.
landmark::landmark(unsigned int id, unsigned int first_keyfrm_id, const Eigen::Vector3d& pos_w,
                   const std::shared_ptr<keyframe>& ref_keyfrm, unsigned int num_visible, unsigned int num_found)
    : id_(id), first_keyfrm_id_(first_keyfrm_id), pos_w_(pos_w), ref_keyfrm_(ref_keyfrm),
      num_observable_(num_visible), num_observed_(num_found) {}

landmark::~landmark() = default;

void landmark::set_pos_in_world(const Eigen::Vector3d& pos_w) {
    std::lock_guard<std::mutex> lock(mtx_position_);
    pos_w_ = pos_w;
    // The mean normal and distance range were computed from the old position.
    has_valid_prediction_parameters_ = false;
}

Eigen::Vector3d landmark::get_pos_in_world() const {
    std::lock_guard<std::mutex> lock(mtx_position_);
    return pos_w_;
}

Eigen::Vector3d landmark::get_obs_mean_normal() const {
    std::lock_guard<std::mutex> lock(mtx_position_);
    return mean_normal_;
}

float landmark::get_min_valid_distance() const {
    std::lock_guard<std::mutex> lock(mtx_position_);
    return min_valid_dist_;
}

float landmark::get_max_valid_distance() const {
    std::lock_guard<std::mutex> lock(mtx_position_);
    return max_valid_dist_;
}

bool landmark::has_valid_prediction_parameters() const {
    std::lock_guard<std::mutex> lock(mtx_position_);
    return has_valid_prediction_parameters_;
}

// Estimates the pyramid level at which the landmark should appear from this distance. With a
// maximum distance of 15, a factor of 1.2 and 8 levels, distance 10 gives ceil(2.22) = 3, distance
// 20 gives -1 and so 0, and distance 1 gives 15 and so the top level 7.
unsigned int landmark::predict_scale_level(float cam_to_lm_dist, float num_scale_levels,
                                           float log_scale_factor) const {
    float ratio;
    {
        std::lock_guard<std::mutex> lock(mtx_position_);
        ratio = max_valid_dist_ / cam_to_lm_dist;
    }
    const float level = std::ceil(std::log(ratio) / log_scale_factor);
    // A distance of zero or an unset maximum can give an infinity or NaN, which must not be cast
    // to int.
    if (!std::isfinite(level)) {
        return 0;
    }
    const auto pred_scale_level = static_cast<int>(level);
    if (pred_scale_level < 0) {
        return 0;
    }
    if (num_scale_levels <= static_cast<float>(pred_scale_level)) {
        return static_cast<unsigned int>(num_scale_levels - 1);
    }
    return static_cast<unsigned int>(pred_scale_level);
}

// Averages the unit directions from the camera centres to the point, so a distant keyframe weighs
// no more than a near one. Keyframes that no longer exist are skipped. The result has length one,
// or is zero when there is no usable direction or the directions cancel out.
Eigen::Vector3d landmark::compute_mean_normal(const observations_t& observations, const Eigen::Vector3d& pos_w) {
    Eigen::Vector3d mean_normal = Eigen::Vector3d::Zero();
    for (const auto& keyfrm_idx : observations) {
        const auto keyfrm = keyfrm_idx.first.lock();
        if (!keyfrm) {
            continue;
        }
        Eigen::Vector3d normal = pos_w - keyfrm->get_trans_wc();
        const double norm = normal.norm();
        if (norm > 0) {
            normal /= norm;
        }
        mean_normal += normal;
    }
    const double norm = mean_normal.norm();
    if (norm > 0) {
        mean_normal /= norm;
    }
    return mean_normal;
}

void landmark::update_mean_normal_and_obs_scale_variance() {
    observations_t observations;
    std::shared_ptr<keyframe> ref_keyfrm;
    {
        std::lock_guard<std::mutex> lock(mtx_observations_);
        observations = observations_;
        ref_keyfrm = ref_keyfrm_.lock();
    }
    // Without a living reference keyframe that observes the landmark, the old values and the flag
    // stay as they are, and a later refresh tries again.
    if (!ref_keyfrm) {
        return;
    }
    const auto ref_obs = observations.find(ref_keyfrm);
    if (ref_obs == observations.end()) {
        return;
    }
    const Eigen::Vector3d pos_w = get_pos_in_world();
    const Eigen::Vector3d mean_normal = compute_mean_normal(observations, pos_w);

    const double dist = (pos_w - ref_keyfrm->get_trans_wc()).norm();
    const auto level = ref_keyfrm->observation_.undistorted_keypoints_.at(ref_obs->second).octave;
    const auto* orb_params = ref_keyfrm->orb_params_;
    // The farthest distance is where the feature would shrink to level 0, the nearest where it
    // would reach the top level. Seen from 5 away at a level with factor 1.44, the maximum is 7.2;
    // an inverse top factor of 0.28 makes the minimum about 2.
    const auto max_valid_dist = static_cast<float>(dist * orb_params->scale_factors_.at(level));
    const float min_valid_dist = max_valid_dist * orb_params->inv_scale_factors_.at(orb_params->num_levels_ - 1);

    std::lock_guard<std::mutex> lock(mtx_position_);
    max_valid_dist_ = max_valid_dist;
    min_valid_dist_ = min_valid_dist;
    mean_normal_ = mean_normal;
    has_valid_prediction_parameters_ = true;
}

// An observation with a stereo match counts double. A negative value marks a keypoint without a
// match, and an empty vector a keyframe without stereo data.
unsigned int landmark::observation_weight(const keyframe& keyfrm, unsigned int idx) {
    const auto& x_rights = keyfrm.observation_.stereo_x_right_;
    return !x_rights.empty() && 0 <= x_rights.at(idx) ? 2 : 1;
}

void landmark::add_observation(const std::shared_ptr<keyframe>& keyfrm, unsigned int idx) {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    observations_[keyfrm] = idx;
    // Another view can change both the mean direction and the choice of descriptor.
    has_valid_prediction_parameters_ = false;
    has_representative_descriptor_ = false;
    num_observations_ += observation_weight(*keyfrm, idx);
}

landmark::observations_t landmark::get_observations() const {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    return observations_;
}

// A sum of weights, not a number of keyframes: one stereo and one monocular observation give 3.
unsigned int landmark::num_observations() const {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    return num_observations_;
}

bool landmark::has_observation() const {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    return 0 < num_observations_;
}

int landmark::get_index_in_keyframe(const std::shared_ptr<keyframe>& keyfrm) const {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    const auto it = observations_.find(keyfrm);
    return it == observations_.end() ? -1 : static_cast<int>(it->second);
}

bool landmark::is_observed_in_keyframe(const std::shared_ptr<keyframe>& keyfrm) const {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    return observations_.count(keyfrm) != 0;
}

// The landmark does not keep its reference keyframe alive, so the result is null once that
// keyframe is gone.
std::shared_ptr<keyframe> landmark::get_ref_keyframe() const {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    return ref_keyfrm_.lock();
}

bool landmark::has_representative_descriptor() const {
    return has_representative_descriptor_;
}

// Copying a cv::Mat only shares its buffer; clone gives the caller its own bytes. The result is
// empty until a descriptor has been computed.
cv::Mat landmark::get_descriptor() const {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    return descriptor_.clone();
}

namespace {

// Counts the differing bits of two 32-byte descriptors, from 0 to 256. Both matrices need at least
// 32 bytes in their first row. memcpy avoids reading the bytes through a misaligned pointer.
unsigned int hamming_distance(const cv::Mat& a, const cv::Mat& b) {
    uint32_t wa[8];
    uint32_t wb[8];
    std::memcpy(wa, a.ptr(), sizeof(wa));
    std::memcpy(wb, b.ptr(), sizeof(wb));
    unsigned int dist = 0;
    for (int i = 0; i < 8; ++i) {
        uint32_t v = wa[i] ^ wb[i];
        // Counts bits in parallel, first per pair, then per group of four, then per byte: binary
        // 1011 becomes the pairs 01 and 10, then 3. The multiplication adds the four byte counts
        // into the top byte, where the largest sum, 32, fits easily.
        v = v - ((v >> 1) & 0x55555555u);
        v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
        dist += (((v + (v >> 4)) & 0xF0F0F0Fu) * 0x1010101u) >> 24;
    }
    return dist;
}

} // namespace

void landmark::refresh_descriptor_and_prediction() {
    if (!has_representative_descriptor()) {
        compute_descriptor();
    }
    if (!has_valid_prediction_parameters()) {
        update_mean_normal_and_obs_scale_variance();
    }
}

void landmark::compute_descriptor() {
    const observations_t observations = get_observations();
    std::vector<cv::Mat> descriptors;
    descriptors.reserve(observations.size());
    for (const auto& keyfrm_idx : observations) {
        const auto keyfrm = keyfrm_idx.first.lock();
        if (!keyfrm || keyfrm->will_be_erased()) {
            continue;
        }
        // row copies no bytes but shares the keyframe's matrix, whose reference count keeps the
        // data alive after keyfrm is released.
        descriptors.push_back(keyfrm->observation_.descriptors_.row(static_cast<int>(keyfrm_idx.second)));
    }
    // The flag stays false, so the next refresh tries again.
    if (descriptors.empty()) {
        return;
    }

    const auto num_descs = descriptors.size();
    // The aim is the descriptor closest to the others by median distance, which one poor view
    // disturbs less than an average. The table is symmetric, so 20 descriptors need 190
    // comparisons.
    std::vector<std::vector<unsigned int>> hamm_dists(num_descs, std::vector<unsigned int>(num_descs, 0));
    for (unsigned int i = 0; i < num_descs; ++i) {
        for (unsigned int j = i + 1; j < num_descs; ++j) {
            hamm_dists[i][j] = hamm_dists[j][i] = hamming_distance(descriptors[i], descriptors[j]);
        }
    }

    unsigned int best_median_dist = 256;
    unsigned int best_idx = 0;
    // The row includes the descriptor's zero distance to itself. For five descriptors the position
    // is 2, the second nearest other one; for two it is 0, so both medians are zero and the first
    // wins, as ties keep the earlier index.
    const auto median_pos = static_cast<unsigned int>((num_descs - 1) * 0.5);
    for (unsigned int i = 0; i < num_descs; ++i) {
        std::vector<unsigned int> partial_hamm_dists = hamm_dists[i];
        std::sort(partial_hamm_dists.begin(), partial_hamm_dists.end());
        const unsigned int median_dist = partial_hamm_dists[median_pos];
        if (median_dist < best_median_dist) {
            best_median_dist = median_dist;
            best_idx = i;
        }
    }

    std::lock_guard<std::mutex> lock(mtx_observations_);
    // Cloned so that the landmark does not hold on to a keyframe's whole descriptor matrix.
    descriptor_ = descriptors[best_idx].clone();
    // Set after the descriptor is in place and still under the lock, so a thread that sees true
    // gets a finished descriptor from get_descriptor.
    has_representative_descriptor_.exchange(true);
}

void landmark::increase_num_observable(unsigned int num_observable) {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    num_observable_ += num_observable;
}

void landmark::increase_num_observed(unsigned int num_observed) {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    num_observed_ += num_observed;
}

// Converted before dividing, since integers would lose the fraction: 3 observed out of 12
// observable gives 0.25. The ratio is finite only when num_observable_ is above zero.
float landmark::get_observed_ratio() const {
    std::lock_guard<std::mutex> lock(mtx_observations_);
    return static_cast<float>(num_observed_) / static_cast<float>(num_observable_);
}

// Links both directions with the same index, which has to be the keypoint's index in keyfrm. The
// landmark must already be owned by a shared pointer, or shared_from_this throws.
void landmark::connect_to_keyframe(const std::shared_ptr<keyframe>& keyfrm, unsigned int idx) {
    keyfrm->add_landmark(shared_from_this(), idx);
    add_observation(keyfrm, idx);
}

bool landmark::will_be_erased() const {
    return will_be_erased_;
}

} // namespace data
} // namespace vslam
