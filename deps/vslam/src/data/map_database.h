#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>
#include <nlohmann/json_fwd.hpp>

#include "data/frame_statistics.h"

struct sqlite3;
struct sqlite3_stmt;

namespace bowvoc {
class Vocabulary;
}

namespace vslam {
namespace data {

class keyframe;
class landmark;
class marker;
class camera_database;
class orb_params_database;

// The one store of the SLAM map: keyframes, landmarks and markers by id, the spanning roots, the
// local landmarks, the id counters and the frame statistics.
class map_database {
public:
    explicit map_database(unsigned int min_num_shared_lms);
    ~map_database();
    map_database(const map_database&) = delete;
    map_database& operator=(const map_database&) = delete;

    void add_keyframe(const std::shared_ptr<keyframe>& keyfrm);
    void erase_keyframe(const std::shared_ptr<keyframe>& keyfrm);
    std::shared_ptr<keyframe> get_keyframe(unsigned int id) const;

    void add_landmark(const std::shared_ptr<landmark>& lm);
    void erase_landmark(unsigned int id);

    void add_marker(const std::shared_ptr<marker>& mkr);
    std::shared_ptr<marker> get_marker(unsigned int id) const;

    void add_spanning_root(const std::shared_ptr<keyframe>& keyfrm);

    void set_local_landmarks(const std::vector<std::shared_ptr<landmark>>& local_lms);

    std::vector<std::shared_ptr<keyframe>> get_all_keyframes() const;
    // Keyframes whose centre lies strictly within the distance and whose rotation differs by less
    // than the angle (radians) from the pose.
    std::vector<std::shared_ptr<keyframe>> get_close_keyframes(const Eigen::Matrix4d& pose_cw,
                                                               double distance_threshold,
                                                               double angle_threshold) const;
    // The same, with distances measured in the plane through the origin orthogonal to the normal.
    std::vector<std::shared_ptr<keyframe>> get_close_keyframes_2d(const Eigen::Matrix4d& pose_cw,
                                                                  const Eigen::Vector3d& normal_vector,
                                                                  double distance_threshold,
                                                                  double angle_threshold) const;
    unsigned int get_num_keyframes() const;
    unsigned int get_num_landmarks() const;
    std::shared_ptr<keyframe> get_last_inserted_keyframe() const;
    unsigned int get_min_num_shared_lms() const;

    // Forgets keyframes, landmarks and the frame statistics and resets the id counters; markers and
    // spanning roots stay.
    void clear();

    // Stored forms. Reading adds to what the database holds, shifting the stored ids by the id
    // counters; a stored map is checked completely before anything is registered, and a bad one
    // throws std::runtime_error and leaves the database as it was.
    void to_json(nlohmann::json& json_keyfrms, nlohmann::json& json_landmarks) const;
    void from_json(camera_database* cam_db, orb_params_database* orb_params_db, bowvoc::Vocabulary* bow_vocab,
                   const nlohmann::json& json_keyfrms, const nlohmann::json& json_landmarks);
    bool to_db(sqlite3* db) const;
    bool from_db(sqlite3* db, camera_database* cam_db, orb_params_database* orb_params_db,
                 bowvoc::Vocabulary* bow_vocab);

    // Held by code that reads or changes many map objects as one step.
    static std::mutex mtx_database_;

    std::atomic<unsigned int> keyframe_next_id_{0};
    std::atomic<unsigned int> landmark_next_id_{0};

    // Guards the containers and the frame statistics.
    mutable std::mutex mtx_containers_;
    frame_statistics frame_statistics_;

private:
    template <typename Within>
    std::vector<std::shared_ptr<keyframe>> close_keyframes(const Eigen::Matrix4d& pose_cw, double angle_threshold,
                                                           Within within) const;

    using keyframes_t = std::unordered_map<unsigned int, std::shared_ptr<keyframe>>;
    using landmarks_t = std::unordered_map<unsigned int, std::shared_ptr<landmark>>;
    // Roots, covisibility and landmark geometry after a read, under mtx_containers_.
    void finish_loading(const keyframes_t& keyfrms, const landmarks_t& lms);
    // Links the keypoints of a loaded keyframe to the loaded landmarks of their stored ids.
    static void connect_landmarks(const std::shared_ptr<keyframe>& keyfrm, const std::vector<int32_t>& stored_lm_ids,
                                  const landmarks_t& lms, unsigned int next_lm_id);

    std::unordered_map<unsigned int, std::shared_ptr<keyframe>> keyframes_;
    std::unordered_map<unsigned int, std::shared_ptr<landmark>> landmarks_;
    std::unordered_map<unsigned int, std::shared_ptr<marker>> markers_;
    std::vector<std::shared_ptr<keyframe>> spanning_roots_;
    std::shared_ptr<keyframe> last_inserted_keyframe_;
    std::vector<std::shared_ptr<landmark>> local_landmarks_;
    const unsigned int min_num_shared_lms_;
};

} // namespace data
} // namespace vslam
