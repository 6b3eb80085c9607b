/*
 * Runs the loop thread: a pass of run_loop first serves a requested closure, then a pause, then
 * either a reset or one queued keyframe. Other threads reach it through the keyframe queue, a
 * one-slot closure request and three async_request members, which the loop polls between short
 * sleeps. A loop that validates is handed to correct_loop with the map mutex released. A failure
 * on the loop thread or the bundle adjustment thread goes through end_by_failure, which sets
 * failed_ so that run_loop stops.
 */
#include "global_optimization_module.h"

#include <chrono>

#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

#include "data/keyframe.h"
#include "data/map_database.h"
#include "mapping_module.h"
#include "module/loop_bundle_adjuster.h"
#include "module/loop_detector.h"

namespace vslam {

namespace {

// Without the section the detector still receives a map node, only an empty one.
YAML::Node loop_detector_section(const YAML::Node& yaml_node) {
    if (yaml_node.IsMap() && yaml_node["LoopDetector"]) {
        return yaml_node["LoopDetector"];
    }
    return YAML::Node(YAML::NodeType::Map);
}

} // namespace

// The same fix_scale goes to the detector and the graph optimiser, so both work under one scale
// assumption.
global_optimization_module::global_optimization_module(data::map_database* map_db, data::bow_database* bow_db,
                                                       bowvoc::Vocabulary* bow_vocab, const YAML::Node& yaml_node,
                                                       const bool fix_scale)
    : loop_detector_(new module::loop_detector(bow_db, bow_vocab, loop_detector_section(yaml_node), fix_scale)),
      loop_bundle_adjuster_(new module::loop_bundle_adjuster(map_db, 10)),
      map_db_(map_db),
      graph_optimizer_(new optimize::graph_optimizer(fix_scale)) {
    spdlog::debug("CONSTRUCT: global_optimization_module");
}

// The thread uses this object's members, and destroying a joinable std::thread ends the process,
// so it is aborted and joined before the members go.
global_optimization_module::~global_optimization_module() {
    loop_bundle_adjuster_->abort();
    if (thread_for_loop_BA_) {
        thread_for_loop_BA_->join();
    }
    spdlog::debug("DESTRUCT: global_optimization_module");
}

// Needed before any loop is corrected: correct_loop uses mapper_ without a null check.
void global_optimization_module::set_mapping_module(mapping_module* mapper) {
    mapper_ = mapper;
    loop_bundle_adjuster_->set_mapping_module(mapper);
}

void global_optimization_module::run() {
    spdlog::info("start global optimization module");
    {
        module::async_request::hold terminate(terminate_);
        terminate.set_in_effect(false);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    // Set here when the bundle adjustment thread failed: end_by_failure has already answered the
    // requests, so the normal termination is skipped.
    if (failed_) {
        return;
    }
    terminate();
    spdlog::info("terminate global optimization module");
}

void global_optimization_module::run_loop() {
    if (terminate_.requested()) {
        return;
    }
    while (!failed_) {
        bool request_pending;
        loop_closure_request request;
        {
            // The request is copied out because loop_closure locks this same mutex when it
            // finishes.
            std::lock_guard<std::mutex> lock(mtx_request_);
            request_pending = request_pending_;
            request = pending_request_;
        }
        if (request_pending) {
            loop_closure(request);
        }

        if (pause_.requested()) {
            pause();
            // A terminate or reset request also ends the wait, so neither has to wait for a
            // resume.
            while (pause_.in_effect() && !terminate_.requested() && !reset_.requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        }

        if (reset_.requested()) {
            reset();
        }
        else if (num_queued_keyframes() != 0) {
            {
                std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
                cur_keyfrm_ = keyfrms_queue_.front();
                keyfrms_queue_.pop_front();
                // Set under the lock that guards the pop, so is_idle cannot see an empty queue
                // while this keyframe is still unchecked.
                checking_keyframe_ = true;
            }
            if (keyframe_hook_) {
                keyframe_hook_(cur_keyfrm_);
            }
            std::unique_lock<std::mutex> map_lock(data::map_database::mtx_database_);
            // The keyframe is protected from erasure while it is examined; the protection is
            // lifted below when no loop is found.
            cur_keyfrm_->set_not_to_be_erased();
            loop_detector_->set_current_keyframe(cur_keyfrm_);
            if (loop_detector_->detect_loop_candidates() && loop_detector_->validate_candidates()) {
                // correct_loop locks the map mutex itself, and std::mutex is not recursive, so it
                // has to be free here.
                map_lock.unlock();
                correct_loop();
            }
            else {
                cur_keyfrm_->set_to_be_erased();
            }
            checking_keyframe_ = false;
        }

        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (terminate_.requested()) {
            return;
        }
    }
}

void global_optimization_module::end_by_failure(const char* what) {
    spdlog::critical("global optimization module ended by an exception: {}", what);
    // failed_ is set before the queue is cleared: a keyframe pushed earlier is removed below, and
    // a later push sees the flag under the queue lock and is dropped.
    failed_ = true;
    checking_keyframe_ = false;
    module::end_requests(pause_, reset_, terminate_);
    std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
    keyfrms_queue_.clear();
}

void global_optimization_module::queue_keyframe(const std::shared_ptr<data::keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
    if (failed_) {
        return;
    }
    keyfrms_queue_.push_back(keyfrm);
}

bool global_optimization_module::is_idle() const {
    std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
    return keyfrms_queue_.empty() && !checking_keyframe_;
}

std::size_t global_optimization_module::num_queued_keyframes() const {
    std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
    return keyfrms_queue_.size();
}

bool global_optimization_module::loop_closure(const loop_closure_request& request) {
    std::unique_lock<std::mutex> map_lock(data::map_database::mtx_database_);
    // The larger id is the current side: a request for 12 and 340 looks for a loop from 340 back
    // to 12, in whichever order they were given.
    const unsigned int curr_id = std::max(request.keyframe_id_1, request.keyframe_id_2);
    const unsigned int cand_id = std::min(request.keyframe_id_1, request.keyframe_id_2);
    cur_keyfrm_ = map_db_->get_keyframe(curr_id);
    if (!cur_keyfrm_) {
        spdlog::info("keyframe {} not found", curr_id);
        return false;
    }
    cur_keyfrm_->set_not_to_be_erased();
    loop_detector_->set_current_keyframe(cur_keyfrm_);
    const auto candidate = map_db_->get_keyframe(cand_id);
    if (!candidate) {
        spdlog::info("candidate keyframe {} not found", cand_id);
        return false;
    }
    // Detection is skipped, but the named candidate must still pass the same validation as a
    // detected one.
    loop_detector_->add_loop_candidate(candidate);
    if (!loop_detector_->validate_candidates()) {
        cur_keyfrm_->set_to_be_erased();
        return false;
    }
    map_lock.unlock();
    correct_loop();
    std::lock_guard<std::mutex> lock(mtx_request_);
    request_pending_ = false;
    return true;
}

// There is one slot, so a request made before the loop thread has copied the last one replaces it.
void global_optimization_module::request_loop_closure(const loop_closure_request& request) {
    std::lock_guard<std::mutex> lock(mtx_request_);
    pending_request_ = request;
    request_pending_ = true;
}

std::shared_future<void> global_optimization_module::async_pause() {
    return pause_.raise();
}

bool global_optimization_module::is_paused() {
    return pause_.in_effect();
}

void global_optimization_module::pause() {
    module::async_request::hold pause(pause_);
    spdlog::info("pause global optimization module");
    // The state changes before the future is fulfilled, so a caller woken by it finds is_paused
    // already true.
    pause.set_in_effect(true);
    pause.fulfil();
}

void global_optimization_module::resume() {
    module::async_request::hold pause(pause_);
    module::async_request::hold terminate(terminate_);
    // After termination the pause state is left as it is.
    if (terminate.in_effect()) {
        return;
    }
    pause.lower();
    pause.set_in_effect(false);
    spdlog::info("resume global optimization module");
}

std::shared_future<void> global_optimization_module::async_reset() {
    return module::raise_reset(reset_, terminate_, [this] { reset(); });
}

// The waiter is released last, once the queue, the last corrected loop id and the candidates have
// been cleared.
void global_optimization_module::reset() {
    module::async_request::hold reset(reset_);
    spdlog::info("reset global optimization module");
    {
        std::lock_guard<std::mutex> lock(mtx_keyfrm_queue_);
        keyfrms_queue_.clear();
    }
    loop_detector_->set_loop_correct_keyframe_id(0);
    loop_detector_->clear_candidates();
    reset.lower();
    reset.fulfil();
}

std::shared_future<void> global_optimization_module::async_terminate() {
    return module::raise_terminate(terminate_);
}

void global_optimization_module::terminate() {
    module::async_request::hold terminate(terminate_);
    terminate.set_in_effect(true);
    terminate.fulfil();
}

bool global_optimization_module::is_terminated() {
    return terminate_.in_effect();
}

bool global_optimization_module::loop_BA_is_running() const {
    return loop_bundle_adjuster_->is_running();
}

void global_optimization_module::run_loop_BA(const std::shared_ptr<data::keyframe>& keyfrm) {
    // An exception leaving a std::thread's function would end the whole process, so it is turned
    // into a module failure here.
    try {
        loop_bundle_adjuster_->optimize(keyfrm);
    }
    catch (const std::exception& e) {
        end_by_failure(e.what());
    }
    catch (...) {
        end_by_failure("unknown exception");
    }
}

} // namespace vslam
