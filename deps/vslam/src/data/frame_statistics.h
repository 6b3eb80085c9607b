#pragma once

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>

#include "data/id_less.h"

namespace vslam {
namespace data {

class frame;
class keyframe;

// Per-frame tracking records: reference keyframe, pose relative to it, timestamp and the lost flag.
// Has no lock: callers hold the map database's container mutex.
class frame_statistics {
public:
    using relative_poses_t =
        std::map<unsigned int, Eigen::Matrix4d, std::less<unsigned int>,
                 Eigen::aligned_allocator<std::pair<const unsigned int, Eigen::Matrix4d>>>;

    frame_statistics() = default;
    virtual ~frame_statistics() = default;

    void update_frame_statistics(const frame& frm, bool is_lost);
    // Moves every frame of the old keyframe to the new one, keeping each frame's camera pose.
    void replace_reference_keyframe(const std::shared_ptr<keyframe>& old_keyfrm,
                                    const std::shared_ptr<keyframe>& new_keyfrm);

    unsigned int get_num_valid_frames() const;
    std::map<unsigned int, std::shared_ptr<keyframe>> get_reference_keyframes() const;
    relative_poses_t get_relative_cam_poses() const;
    std::map<unsigned int, double> get_timestamps() const;
    std::map<unsigned int, bool> get_lost_frames() const;

    void clear();

private:
    keyframe_map<std::vector<unsigned int>> frame_ids_by_ref_keyframe_;
    unsigned int num_valid_frames_ = 0;
    std::unordered_map<unsigned int, std::shared_ptr<keyframe>> ref_keyframes_;
    std::unordered_map<unsigned int, Eigen::Matrix4d, std::hash<unsigned int>, std::equal_to<unsigned int>,
                       Eigen::aligned_allocator<std::pair<const unsigned int, Eigen::Matrix4d>>>
        relative_cam_poses_;
    std::unordered_map<unsigned int, double> timestamps_;
    std::unordered_map<unsigned int, bool> lost_frames_;
};

} // namespace data
} // namespace vslam
