// Finds, for one keyframe, landmarks that duplicate the keyframe's own and landmarks that it
// sees but does not yet observe, by projecting them with a given pose.
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <Eigen/Core>

#include "data/id_less.h"
#include "match/base.h"

namespace vslam {
namespace data {
class keyframe;
class landmark;
} // namespace data

namespace match {

class fuse : public base {
public:
    explicit fuse(float lowe_ratio) : base(lowe_ratio, false) {}
    ~fuse() override = default;

    // duplicated_lms_in_keyfrm (emptied first): incoming landmark -> the keyframe's landmark
    // at the keypoint it matched. new_connections (kept; an index present keeps its landmark):
    // keypoint without landmark -> incoming landmark. Returns the number of landmarks placed.
    unsigned int detect_duplication(
        const std::shared_ptr<data::keyframe>& keyfrm, const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
        const std::vector<std::shared_ptr<data::landmark>>& landmarks_to_check, float margin,
        landmark_map<std::shared_ptr<data::landmark>>& duplicated_lms_in_keyfrm,
        std::unordered_map<unsigned int, std::shared_ptr<data::landmark>>& new_connections,
        bool do_reprojection_matching = false) const;

    unsigned int detect_duplication(
        const std::shared_ptr<data::keyframe>& keyfrm, const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
        const landmarks_by_id& landmarks_to_check, float margin,
        landmark_map<std::shared_ptr<data::landmark>>& duplicated_lms_in_keyfrm,
        std::unordered_map<unsigned int, std::shared_ptr<data::landmark>>& new_connections,
        bool do_reprojection_matching = false) const;

private:
    template <typename T>
    unsigned int detect_duplication_in(
        const std::shared_ptr<data::keyframe>& keyfrm, const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
        const T& landmarks_to_check, float margin,
        landmark_map<std::shared_ptr<data::landmark>>& duplicated_lms_in_keyfrm,
        std::unordered_map<unsigned int, std::shared_ptr<data::landmark>>& new_connections,
        bool do_reprojection_matching) const;
};

} // namespace match
} // namespace vslam
