#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <Eigen/Core>
#include <nlohmann/json_fwd.hpp>
#include <opencv2/core.hpp>

#include "data/id_less.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vslam {
namespace data {

class keyframe;
class map_database;

// One 3D point of the map with its observations, representative descriptor, viewing geometry and
// tracking counters. Always held by shared pointer.
class landmark : public std::enable_shared_from_this<landmark> {
public:
    using observations_t = std::map<std::weak_ptr<keyframe>, unsigned int, id_less>;

    landmark(unsigned int id, const Eigen::Vector3d& pos_w, const std::shared_ptr<keyframe>& ref_keyfrm);
    landmark(unsigned int id, unsigned int first_keyfrm_id, const Eigen::Vector3d& pos_w,
             const std::shared_ptr<keyframe>& ref_keyfrm, unsigned int num_visible, unsigned int num_found);
    virtual ~landmark();
    landmark(const landmark&) = delete;
    landmark& operator=(const landmark&) = delete;

    // One landmark from a row of the table "landmarks"; a cut position blob throws
    // std::runtime_error, an unknown reference keyframe std::out_of_range.
    static std::shared_ptr<landmark> from_stmt(
        sqlite3_stmt* stmt, const std::unordered_map<unsigned int, std::shared_ptr<keyframe>>& keyframes,
        unsigned int next_landmark_id, unsigned int next_keyframe_id);

    nlohmann::json to_json() const;
    bool bind_to_stmt(sqlite3* db, sqlite3_stmt* stmt) const;

    // Position and geometry
    void set_pos_in_world(const Eigen::Vector3d& pos_w);
    Eigen::Vector3d get_pos_in_world() const;
    Eigen::Vector3d get_obs_mean_normal() const;
    float get_min_valid_distance() const;
    float get_max_valid_distance() const;
    bool has_valid_prediction_parameters() const;
    unsigned int predict_scale_level(float cam_to_lm_dist, float num_scale_levels, float log_scale_factor) const;
    // Does nothing when the reference keyframe is gone or does not observe the landmark.
    void update_mean_normal_and_obs_scale_variance();

    // Observations and descriptor
    void add_observation(const std::shared_ptr<keyframe>& keyfrm, unsigned int idx);
    void erase_observation(map_database* map_db, const std::shared_ptr<keyframe>& keyfrm);
    observations_t get_observations() const;
    unsigned int num_observations() const;
    bool has_observation() const;
    int get_index_in_keyframe(const std::shared_ptr<keyframe>& keyfrm) const;
    bool is_observed_in_keyframe(const std::shared_ptr<keyframe>& keyfrm) const;
    std::shared_ptr<keyframe> get_ref_keyframe() const;
    bool has_representative_descriptor() const;
    cv::Mat get_descriptor() const;
    // Does nothing when no observing keyframe is left.
    void compute_descriptor();
    // The descriptor and the prediction parameters, each made again where it is not valid.
    void refresh_descriptor_and_prediction();

    void increase_num_observable(unsigned int num_observable = 1);
    void increase_num_observed(unsigned int num_observed = 1);
    float get_observed_ratio() const;

    // Structure
    void connect_to_keyframe(const std::shared_ptr<keyframe>& keyfrm, unsigned int idx);
    void replace(std::shared_ptr<landmark> lm, map_database* map_db);
    void prepare_for_erasing(map_database* map_db);
    bool will_be_erased() const;

    const unsigned int id_;
    const unsigned int first_keyfrm_id_;

private:
    // Camera-centre directions averaged over the observing keyframes.
    static Eigen::Vector3d compute_mean_normal(const observations_t& observations, const Eigen::Vector3d& pos_w);
    // Observation count of one keyframe's keypoint: 2 for a stereo measurement, else 1.
    static unsigned int observation_weight(const keyframe& keyfrm, unsigned int idx);

    unsigned int num_observations_ = 0;

    mutable std::mutex mtx_position_;
    Eigen::Vector3d pos_w_;
    Eigen::Vector3d mean_normal_ = Eigen::Vector3d::Zero();
    float min_valid_dist_ = 0.0f;
    float max_valid_dist_ = 0.0f;

    mutable std::mutex mtx_observations_;
    observations_t observations_;
    cv::Mat descriptor_;
    std::weak_ptr<keyframe> ref_keyfrm_;
    unsigned int num_observable_ = 1;
    unsigned int num_observed_ = 1;

    std::atomic<bool> has_representative_descriptor_{false};
    std::atomic<bool> will_be_erased_{false};
    std::atomic<bool> has_valid_prediction_parameters_{false};

public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW
};

} // namespace data
} // namespace vslam
