// Loop closing: the thread that checks each mapped keyframe for a loop, corrects validated
// loops and starts the loop bundle adjustment; and the requests other threads make of it.
#pragma once

#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "module/async_request.h"
#include "optimize/graph_optimizer.h"

namespace YAML {
class Node;
}
namespace bowvoc {
class Vocabulary;
}

namespace vslam {
class tracking_module;
class mapping_module;
namespace data {
class keyframe;
class landmark;
class map_database;
class bow_database;
} // namespace data
namespace module {
class loop_detector;
class loop_bundle_adjuster;
} // namespace module

// A loop to validate and correct without detection; the larger id is the current keyframe.
struct loop_closure_request {
    unsigned int keyframe_id_1 = 0;
    unsigned int keyframe_id_2 = 0;
};

class global_optimization_module {
public:
    global_optimization_module(data::map_database* map_db, data::bow_database* bow_db, bowvoc::Vocabulary* bow_vocab,
                               const YAML::Node& yaml_node, bool fix_scale);
    ~global_optimization_module();

    void set_tracking_module(tracking_module* tracker) { tracker_ = tracker; }
    void set_mapping_module(mapping_module* mapper);

    // Body of the loop thread; returns once terminated. An exception on this thread or on the
    // loop bundle adjustment's ends the module: it is logged, the module counts as terminated
    // and failed, and every request is answered at once.
    void run();

    void queue_keyframe(const std::shared_ptr<data::keyframe>& keyfrm);
    std::size_t num_queued_keyframes() const;
    // No keyframe queued and none being checked for a loop.
    bool is_idle() const;
    bool loop_closure(const loop_closure_request& request);
    void request_loop_closure(const loop_closure_request& request);
    void correct_loop();

    std::shared_future<void> async_pause();
    bool is_paused();
    void resume();
    std::shared_future<void> async_reset();
    std::shared_future<void> async_terminate();
    bool is_terminated();
    bool loop_BA_is_running() const;
    bool has_failed() const { return failed_; }

    // Called on the loop thread with each keyframe taken from the queue, before it is checked.
    void set_keyframe_hook(std::function<void(const std::shared_ptr<data::keyframe>&)> hook) {
        keyframe_hook_ = std::move(hook);
    }
    // Called on the correcting thread once the mapping module is paused for a loop correction.
    void set_correction_hook(std::function<void()> hook) {
        correction_hook_ = std::move(hook);
    }
    module::loop_bundle_adjuster& loop_bundle_adjuster() { return *loop_bundle_adjuster_; }
    module::loop_detector& loop_detector() { return *loop_detector_; }

    // Steps of the loop correction.
    optimize::keyframe_Sim3_pairs_t get_Sim3s_before_loop_correction(
        const std::vector<std::shared_ptr<data::keyframe>>& neighbours) const;
    optimize::keyframe_Sim3_pairs_t get_Sim3s_after_loop_correction(
        const Eigen::Matrix4d& cam_pose_wc_before_correction, const graph::Sim3& g2o_Sim3_cw_after_correction,
        const std::vector<std::shared_ptr<data::keyframe>>& neighbours) const;
    void correct_covisibility_landmarks(const optimize::keyframe_Sim3_pairs_t& Sim3s_nw_before_correction,
                                        const optimize::keyframe_Sim3_pairs_t& Sim3s_nw_after_correction,
                                        optimize::landmark_correction_record_t& found_lm_to_ref_keyfrm_id) const;
    void correct_covisibility_keyframes(const optimize::keyframe_Sim3_pairs_t& Sim3s_nw_after_correction) const;
    void replace_duplicated_landmarks(const std::vector<std::shared_ptr<data::landmark>>& curr_match_lms_observed_in_cand,
                                      const optimize::keyframe_Sim3_pairs_t& Sim3s_nw_after_correction) const;
    optimize::loop_connections_t extract_new_connections(
        const std::vector<std::shared_ptr<data::keyframe>>& covisibilities) const;

    // The keyframe being checked or corrected.
    std::shared_ptr<data::keyframe> current_keyframe() const { return cur_keyfrm_; }
    void set_current_keyframe(const std::shared_ptr<data::keyframe>& keyfrm) { cur_keyfrm_ = keyfrm; }

private:
    void run_loop();
    void pause();
    void reset();
    void terminate();
    void run_loop_BA(const std::shared_ptr<data::keyframe>& keyfrm);
    void end_by_failure(const char* what);

    module::async_request reset_;
    // In effect: paused.
    module::async_request pause_;
    // In effect: not running.
    module::async_request terminate_{true};
    std::atomic<bool> failed_{false};
    // A keyframe taken from the queue is being checked for a loop.
    std::atomic<bool> checking_keyframe_{false};

    std::mutex mtx_request_;
    bool request_pending_ = false;
    loop_closure_request pending_request_;

    tracking_module* tracker_ = nullptr;
    mapping_module* mapper_ = nullptr;
    std::unique_ptr<module::loop_detector> loop_detector_;
    std::unique_ptr<module::loop_bundle_adjuster> loop_bundle_adjuster_;
    data::map_database* map_db_;

    mutable std::mutex mtx_keyfrm_queue_;
    std::list<std::shared_ptr<data::keyframe>> keyfrms_queue_;
    std::shared_ptr<data::keyframe> cur_keyfrm_;

    std::unique_ptr<optimize::graph_optimizer> graph_optimizer_;
    std::unique_ptr<std::thread> thread_for_loop_BA_;

    std::function<void(const std::shared_ptr<data::keyframe>&)> keyframe_hook_;
    std::function<void()> correction_hook_;
};

} // namespace vslam
