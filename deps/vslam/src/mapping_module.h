// Local mapping: the thread that turns queued keyframes into map, and the requests other
// threads make of it (pause, reset, terminate).
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/id_less.h"
#include "module/async_request.h"

namespace YAML {
class Node;
}
namespace bowvoc {
class Vocabulary;
}

namespace vslam {
class tracking_module;
class global_optimization_module;
namespace data {
class keyframe;
class landmark;
class map_database;
class bow_database;
} // namespace data
namespace module {
class local_map_cleaner;
}
namespace optimize {
class local_bundle_adjuster;
}

class mapping_module {
public:
    using replaced_landmarks_t = landmark_map<std::shared_ptr<data::landmark>>;

    // Throws std::runtime_error when both baseline thresholds are set.
    mapping_module(const YAML::Node& yaml_node, data::map_database* map_db, data::bow_database* bow_db,
                   bowvoc::Vocabulary* bow_vocab);
    ~mapping_module();

    void set_tracking_module(tracking_module* tracker) { tracker_ = tracker; }
    void set_global_optimization_module(global_optimization_module* global_optimizer) {
        global_optimizer_ = global_optimizer;
    }

    // Body of the mapping thread; returns once terminated. An exception ends the module: it
    // is logged, the module counts as terminated and failed, and every request is answered.
    void run();

    void queue_keyframe(const std::shared_ptr<data::keyframe>& keyfrm);
    bool is_skipping_localBA() const;
    std::size_t num_queued_keyframes() const;
    // No keyframe is queued nor being mapped.
    bool is_idle() const;

    std::shared_future<void> async_reset();
    std::shared_future<void> async_pause();
    bool pause_is_requested();
    bool is_paused();
    void resume();
    std::shared_future<void> async_terminate();
    bool is_terminated();
    // The thread ended by an exception.
    bool has_failed() const { return failed_; }

    bool uses_baseline_dist_thr_ratio() const { return use_baseline_dist_thr_ratio_; }
    double baseline_dist_thr_ratio() const { return baseline_dist_thr_ratio_; }
    double baseline_dist_thr() const { return baseline_dist_thr_; }

    // Called on the mapping thread with each keyframe taken from the queue, before it is mapped.
    void set_keyframe_hook(std::function<void(const std::shared_ptr<data::keyframe>&)> hook) {
        keyframe_hook_ = std::move(hook);
    }
    // Called by landmark creation with the index of each neighbour it visits.
    void set_neighbour_hook(std::function<void(unsigned int)> hook) { neighbour_hook_ = std::move(hook); }

    // Landmark steps around the current keyframe, on the mapping thread.
    void set_current_keyframe(const std::shared_ptr<data::keyframe>& keyfrm) { cur_keyfrm_ = keyfrm; }
    void create_new_landmarks(std::atomic<bool>& abort_create);
    void triangulate_with_two_keyframes(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                        const std::shared_ptr<data::keyframe>& keyfrm_2,
                                        const std::vector<std::pair<unsigned int, unsigned int>>& matches);
    void fuse_landmark_duplication(const std::vector<std::shared_ptr<data::keyframe>>& fuse_tgt_keyfrms,
                                   replaced_landmarks_t& replaced_lms);

private:
    void run_loop();
    void mapping_with_new_keyframe();
    void store_new_keyframe();
    void update_new_keyframe();
    void reset();
    void pause();
    void terminate();
    void end_by_failure(const char* what);

    module::async_request reset_;
    // In effect: paused.
    module::async_request pause_;
    // In effect: not running.
    module::async_request terminate_{true};
    std::atomic<bool> failed_{false};

    tracking_module* tracker_ = nullptr;
    global_optimization_module* global_optimizer_ = nullptr;
    std::unique_ptr<module::local_map_cleaner> local_map_cleaner_;
    data::map_database* map_db_;
    data::bow_database* bow_db_;
    bowvoc::Vocabulary* bow_vocab_;

    mutable std::mutex mtx_keyfrm_queue_;
    std::list<std::shared_ptr<data::keyframe>> keyfrms_queue_;
    // A keyframe taken from the queue is being mapped.
    std::atomic<bool> mapping_keyframe_{false};

    std::unique_ptr<optimize::local_bundle_adjuster> local_bundle_adjuster_;
    std::atomic<bool> abort_local_BA_{false};
    std::shared_ptr<data::keyframe> cur_keyfrm_;

    bool use_baseline_dist_thr_ratio_ = false;
    double baseline_dist_thr_ratio_ = 0.02;
    double baseline_dist_thr_ = 1.0;
    const unsigned int queue_size_to_skip_local_BA_ = 2;
    bool enable_interruption_of_landmark_generation_;
    bool enable_interruption_before_local_BA_;
    unsigned int num_covisibilities_for_landmark_generation_;
    unsigned int num_covisibilities_for_landmark_fusion_;

    std::function<void(const std::shared_ptr<data::keyframe>&)> keyframe_hook_;
    std::function<void(unsigned int)> neighbour_hook_;
};

} // namespace vslam
