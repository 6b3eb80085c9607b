/*
 * Runs the mapping thread: it takes keyframes from a queue one at a time, stores each in the map,
 * creates and fuses landmarks, refines the neighbourhood and hands the keyframe on to global
 * optimization. Other threads talk to it through the mutex-guarded queue and the pause, reset and
 * terminate requests, which the loop looks at between keyframes. A newly queued keyframe also cuts
 * short work on the current one. The constructor gives no value to tracker_ or global_optimizer_,
 * and the loop uses both, so they must be set before run().
 */
#include "mapping_module.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "global_optimization_module.h"
#include "module/local_map_cleaner.h"
#include "optimize/local_bundle_adjuster.h"
#include "tracking_module.h"
#include "util/yaml_read.h"

namespace vslam {

mapping_module::mapping_module(const YAML::Node& yaml_node, data::map_database* map_db,
                               data::bow_database* bow_db, bowvoc::Vocabulary* bow_vocab)
    : local_map_cleaner_(new module::local_map_cleaner(yaml_node, map_db, bow_db)),
      map_db_(map_db),
      bow_db_(bow_db),
      bow_vocab_(bow_vocab),
      local_bundle_adjuster_(new optimize::local_bundle_adjuster(yaml_node, 5, 10)),
      enable_interruption_of_landmark_generation_(
          util::yaml_read<bool>(yaml_node, "enable_interruption_of_landmark_generation", true)),
      enable_interruption_before_local_BA_(util::yaml_read<bool>(yaml_node, "enable_interruption_before_local_BA", true)),
      num_covisibilities_for_landmark_generation_(
          util::yaml_read<unsigned int>(yaml_node, "num_covisibilities_for_landmark_generation", 10)),
      num_covisibilities_for_landmark_fusion_(
          util::yaml_read<unsigned int>(yaml_node, "num_covisibilities_for_landmark_fusion", 10)) {
    spdlog::debug("CONSTRUCT: mapping_module");
    spdlog::debug("load mapping parameters");
    spdlog::debug("load monocular mappping parameters");
    // The two keys exclude each other. With neither set, the ratio is used with its default of
    // 0.02.
    if (yaml_node["baseline_dist_thr"]) {
        if (yaml_node["baseline_dist_thr_ratio"]) {
            throw std::runtime_error("Do not set both baseline_dist_thr_ratio and baseline_dist_thr.");
        }
        baseline_dist_thr_ = util::yaml_read<double>(yaml_node, "baseline_dist_thr", 1.0);
        use_baseline_dist_thr_ratio_ = false;
        spdlog::debug("Use baseline_dist_thr: {}", baseline_dist_thr_);
    }
    else {
        baseline_dist_thr_ratio_ = util::yaml_read<double>(yaml_node, "baseline_dist_thr_ratio", 0.02);
        use_baseline_dist_thr_ratio_ = true;
        spdlog::debug("Use baseline_dist_thr_ratio: {}", baseline_dist_thr_ratio_);
    }
}

mapping_module::~mapping_module() {
    spdlog::debug("DESTRUCT: mapping_module");
}

void mapping_module::run() {
    spdlog::info("start mapping module");
    {
        // Takes back the terminated state of an earlier run, so that the module can be started
        // again. The scope ends the hold before the loop begins.
        module::async_request::hold terminate(terminate_);
        terminate.set_in_effect(false);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // An exception that left the function of a std::thread would end the whole process. After a
    // failure terminate() is not reached; end_by_failure deals with the open requests instead.
    try {
        run_loop();
    }
    catch (const std::exception& e) {
        end_by_failure(e.what());
        return;
    }
    catch (...) {
        end_by_failure("unknown exception");
        return;
    }
    terminate();
    spdlog::info("terminate mapping module");
}

void mapping_module::run_loop() {
    if (terminate_.requested()) {
        return;
    }
    while (true) {
        // A reset goes before a pause and before queued keyframes, and takes the whole pass.
        if (reset_.requested()) {
            reset();
        }
        else {
            if (pause_.requested()) {
                // Waits until the tracker has stopped inserting, so that the queue can run empty.
                // The pause starts only then: with 3 keyframes queued, three passes map one each
                // and the fourth pauses.
                tracker_->async_stop_keyframe_insertion().get();
                if (num_queued_keyframes() == 0) {
                    pause();
                    // A terminate or reset request also ends the wait, as both are handled by this
                    // same thread.
                    while (is_paused() && !terminate_.requested() && !reset_.requested()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    }
                    tracker_->async_start_keyframe_insertion().get();
                }
            }
            if (num_queued_keyframes() != 0) {
                // Raised before the keyframe leaves the queue. The other way round, is_idle()
                // could see an empty queue and a lowered flag while a keyframe is being mapped.
                mapping_keyframe_ = true;
                mapping_with_new_keyframe();
                if (!cur_keyfrm_->graph_node_->is_spanning_root()) {
                    global_optimizer_->queue_keyframe(cur_keyfrm_);
                }
                mapping_keyframe_ = false;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Looked at after each pass, so a keyframe in work is finished first, while those still
        // queued are not mapped.
        if (terminate_.requested()) {
            return;
        }
    }
}

void mapping_module::end_by_failure(const char* what) {
    spdlog::critical("mapping module ended by an exception: {}", what);
    // Set before the queue is cleared: queue_keyframe tests the flag under the queue mutex, so a
    // keyframe is either pushed before the clearing and removed by it, or turned away.
    failed_ = true;
    // The exception skipped the line in run_loop that lowers this flag, and is_idle() would stay
    // false.
    mapping_keyframe_ = false;
    module::end_requests(pause_, reset_, terminate_);
    std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
    keyfrms_queue_.clear();
}

void mapping_module::queue_keyframe(const std::shared_ptr<data::keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
    if (failed_) {
        return;
    }
    keyfrms_queue_.push_back(keyfrm);
    // Tells a running local bundle adjustment to stop, through the flag whose address was passed
    // to it.
    abort_local_BA_ = true;
}

bool mapping_module::is_skipping_localBA() const {
    // Mirrors the test in mapping_with_new_keyframe: with a limit of 2, the adjustment runs with 0
    // or 1 keyframes queued and is skipped from 2 on.
    return queue_size_to_skip_local_BA_ <= num_queued_keyframes();
}

bool mapping_module::is_idle() const {
    // The queue first: a keyframe is taken from it only after the flag is raised.
    return num_queued_keyframes() == 0 && !mapping_keyframe_;
}

std::size_t mapping_module::num_queued_keyframes() const {
    std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
    return keyfrms_queue_.size();
}

std::shared_future<void> mapping_module::async_reset() {
    return module::raise_reset(reset_, terminate_, [this] { reset(); });
}

std::shared_future<void> mapping_module::async_pause() {
    module::async_request::hold pause(pause_);
    // Cuts a local bundle adjustment short so that the loop gets to the pause request sooner.
    abort_local_BA_ = true;
    auto future = pause.raise();
    const bool terminated = terminate_.in_effect();
    // A module that has ended or is already paused will not go through pause() for this request,
    // so the future is fulfilled here; its waiter would otherwise block.
    if (terminated || pause.in_effect()) {
        pause.fulfil();
    }
    return future;
}

bool mapping_module::pause_is_requested() {
    return pause_.requested();
}

bool mapping_module::is_paused() {
    return pause_.in_effect();
}

void mapping_module::resume() {
    // Holds pause_ before terminate_, the same order in which async_pause reaches them; keep it in
    // new code.
    module::async_request::hold pause(pause_);
    module::async_request::hold terminate(terminate_);
    // After termination the paused state set by terminate() stays in effect.
    if (terminate.in_effect()) {
        return;
    }
    // pause() does not lower the request itself, and run_loop would pause again on its next pass
    // if it stayed raised.
    pause.lower();
    pause.set_in_effect(false);
    spdlog::info("resume mapping module");
}

std::shared_future<void> mapping_module::async_terminate() {
    return module::raise_terminate(terminate_);
}

bool mapping_module::is_terminated() {
    return terminate_.in_effect();
}

void mapping_module::reset() {
    module::async_request::hold reset(reset_);
    spdlog::info("reset mapping module");
    {
        std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
        keyfrms_queue_.clear();
    }
    local_map_cleaner_->reset();
    // Comes after the queue and the cleaner have been emptied, so whoever waits on the future
    // finds the reset done.
    reset.lower();
    reset.fulfil();
}

void mapping_module::pause() {
    module::async_request::hold pause(pause_);
    spdlog::info("pause mapping module");
    pause.set_in_effect(true);
    pause.fulfil();
}

void mapping_module::terminate() {
    {
        // Ending counts as paused too, which releases a thread that waits for a pause the loop
        // will no longer carry out. This hold is given up before terminate_ is taken.
        module::async_request::hold pause(pause_);
        pause.set_in_effect(true);
        pause.fulfil();
    }
    module::async_request::hold terminate(terminate_);
    terminate.set_in_effect(true);
    terminate.fulfil();
}

void mapping_module::mapping_with_new_keyframe() {
    {
        std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
        // The queue must not be empty here, as front() on an empty one is undefined; run_loop
        // checks it before the call.
        cur_keyfrm_ = keyfrms_queue_.front();
        keyfrms_queue_.pop_front();
    }
    // Called without the queue mutex and before the keyframe is added to the map. What it throws
    // ends the module through run().
    if (keyframe_hook_) {
        keyframe_hook_(cur_keyfrm_);
    }
    store_new_keyframe();
    local_map_cleaner_->remove_invalid_landmarks(cur_keyfrm_->id_);

    std::atomic<bool> abort_create{false};
    if (enable_interruption_of_landmark_generation_) {
        // The task uses abort_create by reference. That holds even when an exception passes,
        // because the future of std::async waits for the task in its destructor, and it is
        // destroyed before the flag.
        auto creation = std::async(std::launch::async, [this, &abort_create] { create_new_landmarks(abort_create); });
        // Looks at the queue about once per millisecond. The flag only asks the task to stop; the
        // loop still waits until it has returned.
        while (creation.wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(1)) !=
               std::future_status::ready) {
            if (num_queued_keyframes() != 0) {
                abort_create = true;
            }
        }
        // An exception of the task reaches the mapping thread here.
        creation.get();
    }
    else {
        create_new_landmarks(abort_create);
    }

    update_new_keyframe();

    // Gives up the local adjustment and the removal of redundant keyframes for this keyframe in
    // favour of the waiting work. run_loop still passes it to the global optimizer.
    if (enable_interruption_before_local_BA_ && (num_queued_keyframes() != 0 || pause_.requested())) {
        return;
    }
    // queue_keyframe raised this flag for the very keyframe now in work, so without clearing it
    // the adjustment would begin with an abort already set.
    abort_local_BA_ = false;
    // The adjustment needs at least three keyframes in the map.
    if (2 < map_db_->get_num_keyframes()) {
        if (num_queued_keyframes() < queue_size_to_skip_local_BA_) {
            local_bundle_adjuster_->optimize(map_db_, cur_keyfrm_, &abort_local_BA_);
        }
        else {
            spdlog::debug("Skipped localBA due to insufficient performance");
        }
    }
    local_map_cleaner_->remove_redundant_keyframes(cur_keyfrm_);
}

void mapping_module::store_new_keyframe() {
    if (!cur_keyfrm_->bow_is_available()) {
        cur_keyfrm_->compute_bow(bow_vocab_);
    }
    for (const auto& lm : cur_keyfrm_->get_landmarks()) {
        // Entries can be null, for keypoints without a landmark.
        if (lm && !lm->will_be_erased()) {
            local_map_cleaner_->add_fresh_landmark(lm);
        }
    }
    // The links to other keyframes are set up before the map is given the keyframe.
    cur_keyfrm_->graph_node_->update_connections(map_db_->get_min_num_shared_lms());
    map_db_->add_keyframe(cur_keyfrm_);
}

void mapping_module::update_new_keyframe() {
    // The same mutex is held by saving and loading, so neither sees the map in the middle of a
    // fusion.
    std::lock_guard<std::mutex> lock(data::map_database::mtx_database_);
    const auto fuse_tgt_keyfrms =
        cur_keyfrm_->graph_node_->get_top_n_covisibilities(num_covisibilities_for_landmark_fusion_);
    replaced_landmarks_t replaced_lms;
    fuse_landmark_duplication(fuse_tgt_keyfrms, replaced_lms);
    // The tracker's last frame may still point to landmarks that the fusion replaced, so it gets
    // the list of replacements before the lock is released.
    tracker_->replace_landmarks_in_last_frm(replaced_lms);
    // Read again after the fusion, as it may have changed the landmarks of this keyframe. Those
    // lacking a descriptor or prediction parameters get them here.
    for (const auto& lm : cur_keyfrm_->get_landmarks()) {
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        if (!lm->has_representative_descriptor()) {
            spdlog::warn("has not representative descriptor {}", lm->id_);
            lm->compute_descriptor();
        }
        if (!lm->has_valid_prediction_parameters()) {
            spdlog::warn("has not valid prediction parameters");
            lm->update_mean_normal_and_obs_scale_variance();
        }
    }
    // Repeats the update made in store_new_keyframe, because creation and fusion since then can
    // change how many landmarks the keyframes share.
    cur_keyfrm_->graph_node_->update_connections(map_db_->get_min_num_shared_lms());
}

} // namespace vslam
