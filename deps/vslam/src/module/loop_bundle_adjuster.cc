/*
 * Runs a global bundle adjustment from the spanning root and then carries its result over to the
 * whole map. The adjustment works on local result containers while mapping continues, and can be
 * aborted until it ends. Only then is the mapper paused and the map locked, and keyframes and
 * landmarks that the adjustment did not cover are moved along with their spanning parent or
 * reference keyframe. The mutex mtx_ guards the running and abort flags that other threads use
 * through abort() and is_running().
 */
#include "module/loop_bundle_adjuster.h"

#include <list>
#include <unordered_set>
#include <vector>

#include <spdlog/spdlog.h>

#include "data/graph_node.h"
#include "data/keyframe.h"
#include "data/landmark.h"
#include "data/map_database.h"
#include "mapping_module.h"
#include "optimize/global_bundle_adjuster.h"
#include "util/eigen_alloc_unord_map.h"

namespace vslam {
namespace module {

namespace {

// Runs its function when the scope ends, however it ends.
template <typename F>
class scope_exit {
public:
    explicit scope_exit(F f) : f_(std::move(f)) {}
    // A destructor is noexcept by default, so an exception leaving f_ would end the program.
    ~scope_exit() { f_(); }
    // Not copyable, since a copy would run the function a second time.
    scope_exit(const scope_exit&) = delete;
    scope_exit& operator=(const scope_exit&) = delete;

private:
    F f_;
};

template <typename F>
scope_exit<F> make_scope_exit(F f) {
    // With copying deleted and no move constructor, this return relies on the guaranteed copy
    // elision of C++17.
    return scope_exit<F>(std::move(f));
}

} // namespace

loop_bundle_adjuster::loop_bundle_adjuster(data::map_database* map_db, const unsigned int num_iter)
    : map_db_(map_db), num_iter_(num_iter) {}

void loop_bundle_adjuster::optimize(const std::shared_ptr<data::keyframe>& curr_keyfrm) {
    spdlog::info("start loop bundle adjustment");
    {
        // Held only for the two flags, so that abort() and is_running() can get through during the
        // long adjustment. Clearing the abort flag here drops any request made before the start.
        std::lock_guard<std::mutex> lock(mtx_);
        abort_requested_ = false;
        running_ = true;
    }
    std::unordered_set<unsigned int> optimized_keyfrm_ids;
    std::unordered_set<unsigned int> optimized_landmark_ids;
    eigen_alloc_unord_map<unsigned int, Eigen::Vector3d> lm_to_pos_w_after_global_BA;
    eigen_alloc_unord_map<unsigned int, Eigen::Matrix4d> keyfrm_to_pose_cw_after_global_BA;
    optimized_keyfrm_ids.max_load_factor(1.0);
    optimized_landmark_ids.max_load_factor(1.0);
    lm_to_pos_w_after_global_BA.max_load_factor(1.0);
    keyfrm_to_pose_cw_after_global_BA.max_load_factor(1.0);

    // Declared before finish and thus destroyed after it, so the exit function can still use the
    // lock. It is acquired only once the adjustment is over.
    std::unique_lock<std::mutex> lock(mtx_, std::defer_lock);
    bool mapper_paused = false;
    // Mapping is resumed and the flag cleared on every path, an exception's included.
    const auto finish = make_scope_exit([&] {
        if (mapper_paused) {
            mapper_->resume();
        }
        // Locking a unique_lock that already owns its mutex throws, and some exits arrive here
        // with it held and others without.
        if (!lock.owns_lock()) {
            lock.lock();
        }
        running_ = false;
    });

    const optimize::global_bundle_adjuster global_bundle_adjuster(num_iter_, false);
    const auto keyfrms = curr_keyfrm->graph_node_->get_keyframes_from_root();
    if (stage_hook_) {
        stage_hook_(stage::adjusting);
    }
    const bool ok = global_bundle_adjuster.optimize(keyfrms, optimized_keyfrm_ids, optimized_landmark_ids,
                                                    lm_to_pos_w_after_global_BA, keyfrm_to_pose_cw_after_global_BA,
                                                    &abort_requested_);
    // Held from here to the end: abort() and is_running() now block until the map update is done,
    // so an abort can no longer interrupt it half way.
    lock.lock();
    // Nothing has been written to the map yet, so returning here leaves it as it was. The mapper
    // has not been paused either.
    if (!ok) {
        spdlog::info("abort loop bundle adjustment");
        abort_requested_ = false;
        return;
    }
    spdlog::info("finish loop bundle adjustment");
    spdlog::info("updating the map with pose propagation");
    auto future_pause = mapper_->async_pause();
    // Set before the wait, so that the mapper is resumed even if the wait throws.
    mapper_paused = true;
    spdlog::debug("loop_bundle_adjuster::optimize: wait for mapper_->async_pause");
    future_pause.get();
    if (stage_hook_) {
        // This call happens with mtx_ held, so a hook must not call abort() or is_running() here
        // on the same thread; in the adjusting stage the mutex is free.
        stage_hook_(stage::updating);
    }

    // Taken after the mapper has paused. Waiting for the pause with this mutex held would hang if
    // the mapper needed it to reach its pausing point.
    std::lock_guard<std::mutex> map_lock(data::map_database::mtx_database_);

    spdlog::debug("update the camera pose along the spanning tree from the root");
    eigen_alloc_unord_map<unsigned int, Eigen::Matrix4d> keyfrm_to_cam_pose_cw_before_BA;
    keyfrm_to_cam_pose_cw_before_BA.max_load_factor(1.0);
    std::list<std::shared_ptr<data::keyframe>> keyfrms_to_check;
    // Breadth first from the root, so a parent is handled before its children and a corrected pose
    // can pass down the tree.
    keyfrms_to_check.push_back(curr_keyfrm->graph_node_->get_spanning_root());
    while (!keyfrms_to_check.empty()) {
        const auto parent = keyfrms_to_check.front();
        keyfrms_to_check.pop_front();
        const auto parent_after = keyfrm_to_pose_cw_after_global_BA.find(parent->id_);
        // The parent's old pose, read before set_pose_cw below replaces it. An uncovered child
        // keeps its old position relative to the parent: without rotation, a parent moved from x =
        // 10 to 12 takes a child from 11 to 13.
        const Eigen::Matrix4d cam_pose_wp = parent->get_pose_wc();
        for (const auto& child : parent->graph_node_->get_spanning_children()) {
            if (!optimized_keyfrm_ids.count(child->id_) && parent_after != keyfrm_to_pose_cw_after_global_BA.end()) {
                keyfrm_to_pose_cw_after_global_BA[child->id_] =
                    child->get_pose_cw() * cam_pose_wp * parent_after->second;
                optimized_keyfrm_ids.insert(child->id_);
            }
            keyfrms_to_check.push_back(child);
        }
        // The old pose is saved before it is overwritten, because the landmark step below needs
        // it.
        keyfrm_to_cam_pose_cw_before_BA[parent->id_] = parent->get_pose_cw();
        // A keyframe without an adjusted pose (an inconsistent map) keeps its own.
        const auto after = keyfrm_to_pose_cw_after_global_BA.find(parent->id_);
        if (after != keyfrm_to_pose_cw_after_global_BA.end()) {
            parent->set_pose_cw(after->second);
        }
    }

    spdlog::debug("update the positions of the landmarks");
    std::vector<std::shared_ptr<data::landmark>> lms;
    std::unordered_set<unsigned int> lm_ids;
    lm_ids.max_load_factor(1.0);
    for (const auto& keyfrm : curr_keyfrm->graph_node_->get_keyframes_from_root()) {
        for (const auto& lm : keyfrm->get_landmarks()) {
            // Many keyframes share a landmark, but it may be moved only once; a second pass would
            // apply the keyframe's correction again.
            if (!lm || lm->will_be_erased() || lm_ids.count(lm->id_)) {
                continue;
            }
            lm_ids.insert(lm->id_);
            lms.push_back(lm);
        }
    }
    for (const auto& lm : lms) {
        if (lm->will_be_erased()) {
            continue;
        }
        if (optimized_landmark_ids.count(lm->id_)) {
            lm->set_pos_in_world(lm_to_pos_w_after_global_BA.at(lm->id_));
        }
        else {
            const auto ref_keyfrm = lm->get_ref_keyframe();
            const auto before = ref_keyfrm ? keyfrm_to_cam_pose_cw_before_BA.find(ref_keyfrm->id_)
                                           : keyfrm_to_cam_pose_cw_before_BA.end();
            // A reference keyframe outside the visited tree leaves the landmark where it is.
            if (before == keyfrm_to_cam_pose_cw_before_BA.end()) {
                continue;
            }
            const Eigen::Matrix4d& pose_cw_before = before->second;
            // Into the reference camera with the old pose, and back to the world with the new one.
            // Without rotation, a landmark at x = 15 seen from a keyframe at 10 lies 5 ahead, and
            // at 17 once the keyframe has moved to 12. The keyframe poses must therefore be final
            // by now.
            const Eigen::Vector3d pos_c =
                pose_cw_before.block<3, 3>(0, 0) * lm->get_pos_in_world() + pose_cw_before.block<3, 1>(0, 3);
            const Eigen::Matrix4d pose_wc_after = ref_keyfrm->get_pose_wc();
            lm->set_pos_in_world(pose_wc_after.block<3, 3>(0, 0) * pos_c + pose_wc_after.block<3, 1>(0, 3));
        }
        lm->update_mean_normal_and_obs_scale_variance();
    }
    mapper_->resume();
    // Keeps the exit function from resuming the mapper a second time.
    mapper_paused = false;
    running_ = false;
    spdlog::info("updated the map");
}

// Only raises the flag and does not wait for optimize() to stop; is_running() tells when it has.
void loop_bundle_adjuster::abort() {
    std::lock_guard<std::mutex> lock(mtx_);
    abort_requested_ = true;
}

bool loop_bundle_adjuster::is_running() const {
    std::lock_guard<std::mutex> lock(mtx_);
    return running_;
}

} // namespace module
} // namespace vslam
