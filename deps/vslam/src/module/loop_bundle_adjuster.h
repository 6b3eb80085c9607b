// After a loop correction: one global bundle adjustment over the current keyframe's spanning
// tree on a thread of its own, then the result written into the map with mapping paused.
// Keyframes and landmarks made meanwhile follow their parent or reference keyframe.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace vslam {
class mapping_module;
namespace data {
class keyframe;
class map_database;
} // namespace data

namespace module {

class loop_bundle_adjuster {
public:
    loop_bundle_adjuster(data::map_database* map_db, unsigned int num_iter = 10);

    void set_mapping_module(mapping_module* mapper) { mapper_ = mapper; }

    // The mapping module is resumed and the running flag cleared on every path, an
    // exception's included.
    void optimize(const std::shared_ptr<data::keyframe>& curr_keyfrm);
    void abort();
    bool is_running() const;

    enum class stage { adjusting, updating };
    // Called on the adjuster's thread when the adjustment starts (its keyframes are chosen),
    // and before the map update, once mapping has paused.
    void set_stage_hook(std::function<void(stage)> hook) { stage_hook_ = std::move(hook); }

private:
    data::map_database* map_db_;
    mapping_module* mapper_ = nullptr;
    const unsigned int num_iter_;
    mutable std::mutex mtx_;
    std::atomic<bool> abort_requested_{false};
    bool running_ = false;
    std::function<void(stage)> stage_hook_;
};

} // namespace module
} // namespace vslam
