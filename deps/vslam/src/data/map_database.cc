/*
 * Keeps the map's objects in hash maps keyed by id and answers lookups and pose queries on them.
 * Apart from the constructor, the destructor's marker loops and the getter of the constant
 * threshold, the functions here take mtx_containers_ for their access to members. That mutex is
 * not recursive, so none of them may be called by code that already holds it. Queries return
 * shared pointers or copied vectors, which stay usable after the lock is released even if the
 * object is erased from the map meanwhile.
 */
#include "data/map_database.h"

#include <cmath>

#include <spdlog/spdlog.h>

#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/marker.h"
#include "util/converter.h"

namespace vslam {
namespace data {

// Static, so one mutex serves all instances; the functions below do not take it themselves.
std::mutex map_database::mtx_database_;

map_database::map_database(unsigned int min_num_shared_lms) : min_num_shared_lms_(min_num_shared_lms) {
    spdlog::debug("CONSTRUCT: data::map_database");
}

map_database::~map_database() {
    // A marker and the keyframes observing it hold each other: break the cycle.
    for (const auto& id_keyfrm : keyframes_) {
        // Going through the keyframes also reaches markers that were never registered in markers_.
        for (const auto& mkr : id_keyfrm.second->get_markers()) {
            mkr->observing_keyframes.clear();
        }
    }
    for (const auto& id_mkr : markers_) {
        id_mkr.second->observing_keyframes.clear();
    }
    // clear() locks mtx_containers_ itself, so the destructor must not hold it here.
    clear();
    spdlog::debug("DESTRUCT: data::map_database");
}

void map_database::add_keyframe(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    // An entry with the same id is replaced, not refused.
    keyframes_[keyfrm->id_] = keyfrm;
    last_inserted_keyframe_ = keyfrm;
}

void map_database::erase_keyframe(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    keyframes_.erase(keyfrm->id_);
}

std::shared_ptr<keyframe> map_database::get_keyframe(unsigned int id) const {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    const auto it = keyframes_.find(id);
    return it == keyframes_.end() ? nullptr : it->second;
}

void map_database::add_landmark(const std::shared_ptr<landmark>& lm) {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    landmarks_[lm->id_] = lm;
}

void map_database::erase_landmark(unsigned int id) {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    landmarks_.erase(id);
}

void map_database::add_marker(const std::shared_ptr<marker>& mkr) {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    markers_[mkr->id] = mkr;
}

std::shared_ptr<marker> map_database::get_marker(unsigned int id) const {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    const auto it = markers_.find(id);
    return it == markers_.end() ? nullptr : it->second;
}

void map_database::add_spanning_root(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    // Roots are appended without a check for duplicates.
    spanning_roots_.push_back(keyfrm);
}

void map_database::set_local_landmarks(const std::vector<std::shared_ptr<landmark>>& local_lms) {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    if (&local_lms != &local_landmarks_) {
        local_landmarks_ = local_lms;
    }
}

// Returns a snapshot in the unspecified order of the hash map, so callers must not rely on
// ascending ids.
std::vector<std::shared_ptr<keyframe>> map_database::get_all_keyframes() const {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    std::vector<std::shared_ptr<keyframe>> keyfrms;
    keyfrms.reserve(keyframes_.size());
    for (const auto& id_keyfrm : keyframes_) {
        keyfrms.push_back(id_keyfrm.second);
    }
    return keyfrms;
}

// Shared search behind both pose queries: the rotation test is fixed here, and `within` decides on
// the two camera centres, both in world coordinates.
template <typename Within>
std::vector<std::shared_ptr<keyframe>> map_database::close_keyframes(const Eigen::Matrix4d& pose_cw,
                                                                     double angle_threshold, Within within) const {
    std::vector<std::shared_ptr<keyframe>> keyfrms;
    // The cosine falls as an angle grows from 0 to pi, so "angle below the threshold" becomes
    // "cosine above its cosine", and no arc cosine is needed per keyframe. The threshold must lie
    // in that range.
    const double cos_angle_threshold = std::cos(angle_threshold);
    const Eigen::Matrix4d pose_wc = util::converter::inverse_pose(pose_cw);
    const Eigen::Matrix3d rot_wc = pose_wc.block<3, 3>(0, 0);
    const Eigen::Vector3d trans_wc = pose_wc.block<3, 1>(0, 3);

    std::lock_guard<std::mutex> lock(mtx_containers_);
    for (const auto& id_keyfrm : keyframes_) {
        const Eigen::Matrix4d keyfrm_pose_wc = id_keyfrm.second->get_pose_wc();
        const Eigen::Matrix3d keyfrm_rot_wc = keyfrm_pose_wc.block<3, 3>(0, 0);
        const Eigen::Vector3d keyfrm_trans_wc = keyfrm_pose_wc.block<3, 1>(0, 3);
        // The sum of elementwise products is the trace of one rotation's transpose times the
        // other, and that trace equals 1 + 2 cos(angle). Equal rotations give (3 - 1) * 0.5 = 1; a
        // quarter turn apart gives (1 - 1) * 0.5 = 0.
        const double rot_cos = ((keyfrm_rot_wc.array() * rot_wc.array()).sum() - 1.0) * 0.5;
        if (within(keyfrm_trans_wc, trans_wc) && cos_angle_threshold < rot_cos) {
            keyfrms.push_back(id_keyfrm.second);
        }
    }
    return keyfrms;
}

std::vector<std::shared_ptr<keyframe>> map_database::get_close_keyframes(const Eigen::Matrix4d& pose_cw,
                                                                         double distance_threshold,
                                                                         double angle_threshold) const {
    return close_keyframes(pose_cw, angle_threshold, [distance_threshold](const Eigen::Vector3d& keyfrm_trans_wc,
                                                                          const Eigen::Vector3d& trans_wc) {
        return (keyfrm_trans_wc - trans_wc).norm() < distance_threshold;
    });
}

std::vector<std::shared_ptr<keyframe>> map_database::get_close_keyframes_2d(const Eigen::Matrix4d& pose_cw,
                                                                            const Eigen::Vector3d& normal_vector,
                                                                            double distance_threshold,
                                                                            double angle_threshold) const {
    return close_keyframes(pose_cw, angle_threshold,
                           [&normal_vector, distance_threshold](const Eigen::Vector3d& keyfrm_trans_wc,
                                                                const Eigen::Vector3d& trans_wc) {
                               // Removes the component along the normal, which must have unit
                               // length for this to be a projection. With normal (0, 1, 0), the
                               // centre (3, 5, 4) becomes (3, 0, 4). The declared return type
                               // makes Eigen evaluate the result into a vector.
                               const auto on_plane = [&normal_vector](const Eigen::Vector3d& pos) -> Eigen::Vector3d {
                                   return pos - pos.dot(normal_vector) * normal_vector;
                               };
                               return (on_plane(keyfrm_trans_wc) - on_plane(trans_wc)).norm() < distance_threshold;
                           });
}

unsigned int map_database::get_num_keyframes() const {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    return static_cast<unsigned int>(keyframes_.size());
}

unsigned int map_database::get_num_landmarks() const {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    return static_cast<unsigned int>(landmarks_.size());
}

std::shared_ptr<keyframe> map_database::get_last_inserted_keyframe() const {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    return last_inserted_keyframe_;
}

unsigned int map_database::get_min_num_shared_lms() const {
    return min_num_shared_lms_;
}

void map_database::clear() {
    std::lock_guard<std::mutex> lock(mtx_containers_);
    landmarks_.clear();
    keyframes_.clear();
    // This pointer and the local landmarks own their objects too, so emptying the two maps alone
    // would keep some of them alive.
    last_inserted_keyframe_ = nullptr;
    local_landmarks_.clear();
    frame_statistics_.clear();
    // With the counters back at 0, a map read next keeps its stored ids unshifted.
    keyframe_next_id_.exchange(0);
    landmark_next_id_.exchange(0);
    spdlog::info("clear map database");
}

} // namespace data
} // namespace vslam
