// The tracking side of the threads' coordination: the pause hand-shake, the system-wide
// reset and the stop and restart of keyframe insertion.
#include <spdlog/spdlog.h>

#include "data/bow_database.h"
#include "data/map_database.h"
#include "global_optimization_module.h"
#include "mapping_module.h"
#include "tracking_module.h"

namespace vslam {

bool tracking_module::pause_if_requested() {
    module::async_request::hold held(pause);
    if (!held.requested()) {
        return false;
    }
    held.set_in_effect(true);
    spdlog::info("pause tracking module");
    held.fulfil();
    return true;
}

std::shared_future<void> tracking_module::async_pause() {
    return pause.raise();
}

bool tracking_module::is_paused() {
    return pause.in_effect();
}

void tracking_module::resume() {
    module::async_request::hold held(pause);
    held.lower();
    held.set_in_effect(false);
}

void tracking_module::reset() {
    spdlog::info("resetting system");
    initializer.reset();
    keyframe_inserter.reset();

    std::shared_future<void> mapper_reset;
    std::shared_future<void> global_optimizer_reset;
    if (mapper) {
        mapper_reset = mapper->async_reset();
    }
    if (global_optimizer) {
        global_optimizer_reset = global_optimizer->async_reset();
    }
    if (mapper_reset.valid()) {
        mapper_reset.get();
    }
    if (global_optimizer_reset.valid()) {
        global_optimizer_reset.get();
    }

    bow_db->clear();
    map_db->clear();
    data::frame::next_id_.exchange(0);
    last_reloc_frame_id = 0;
    last_reloc_frame_timestamp = 0.0;
    tracking_state = tracker_state_t::Initializing;
}

std::future<void> tracking_module::async_stop_keyframe_insertion() {
    return std::async(std::launch::async, [this] {
        std::lock_guard<std::mutex> lock(keyframe_insertion_mutex);
        keyframe_insertion_stopped = true;
    });
}

std::future<void> tracking_module::async_start_keyframe_insertion() {
    return std::async(std::launch::async, [this] {
        std::lock_guard<std::mutex> lock(keyframe_insertion_mutex);
        keyframe_insertion_stopped = false;
    });
}

bool tracking_module::keyframe_insertion_is_stopped() {
    std::lock_guard<std::mutex> lock(keyframe_insertion_mutex);
    return keyframe_insertion_stopped;
}

} // namespace vslam
