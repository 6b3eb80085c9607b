/*
 * Links one keyframe to others by the landmarks they share, by a spanning tree grown from those
 * counts, and by loop edges. update_connections counts the shared landmarks, passes the counts to
 * the neighbours through add_connection and, if the keyframe has no place in the tree yet, hangs
 * it under its strongest neighbour. The queries read two parallel vectors sorted by weight, which
 * are rebuilt when connections_ changes. Methods ending in _impl expect the caller to hold mutex_,
 * which is not recursive. Before a keyframe is erased, recover_spanning_connections hands its
 * children to new parents.
 */
#include "data/graph_node.h"

#include <algorithm>
#include <functional>
#include <queue>

#include "data/keyframe.h"
#include "data/landmark.h"

namespace vslam {
namespace data {

// Recursive because recover_spanning_connections holds it while calling change_spanning_parent,
// which takes it again.
std::recursive_mutex graph_node::mtx_graph_edit_;

graph_node::graph_node(const std::shared_ptr<keyframe>& keyfrm) : owner_keyframe_(keyfrm) {}

void graph_node::sort_by_covisibility(std::vector<weight_keyframe_t>& pairs) {
    // Larger weight first; among equal weights the larger id first.
    std::sort(pairs.begin(), pairs.end(), [](const weight_keyframe_t& lhs, const weight_keyframe_t& rhs) {
        if (lhs.first != rhs.first) {
            return lhs.first > rhs.first;
        }
        // The swapped arguments reverse the ascending id order: weights 30, 30 and 50 for ids 4, 9
        // and 2 come out as ids 2, 9, 4.
        return id_less()(rhs.second, lhs.second);
    });
}

// Fills both vectors in one pass, since entry i of one is the weight of entry i of the other and
// the threshold query cuts one at an index found in the other. The caller holds mutex_.
void graph_node::replace_sorted_lists(const std::vector<weight_keyframe_t>& sorted_pairs) {
    sorted_covisibilities_.clear();
    sorted_num_shared_landmarks_.clear();
    sorted_covisibilities_.reserve(sorted_pairs.size());
    sorted_num_shared_landmarks_.reserve(sorted_pairs.size());
    for (const auto& weight_keyfrm : sorted_pairs) {
        sorted_num_shared_landmarks_.push_back(weight_keyfrm.first);
        sorted_covisibilities_.push_back(weight_keyfrm.second);
    }
}

bool graph_node::is_in_spanning_tree() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !spanning_parent_.expired() || is_spanning_root_impl();
}

void graph_node::update_connections(unsigned int min_num_shared_lms) {
    std::lock_guard<std::recursive_mutex> edit_lock(mtx_graph_edit_);
    const auto owner = owner_keyframe_.lock();
    if (!owner) {
        return;
    }

    // One count per observing keyframe, kept in ascending id order; each usable landmark of the
    // owner adds one for each other keyframe that sees it.
    std::map<std::weak_ptr<keyframe>, unsigned int, id_less> keyfrm_weights;
    for (const auto& lm : owner->get_landmarks()) {
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        for (const auto& keyfrm_idx : lm->get_observations()) {
            const auto keyfrm = keyfrm_idx.first.lock();
            // Observers outside a spanning tree are left out, so whichever keyframe becomes the
            // parent below is already attached itself.
            if (!keyfrm || !keyfrm->graph_node_->is_in_spanning_tree() || keyfrm->id_ == owner->id_) {
                continue;
            }
            ++keyfrm_weights[keyfrm];
        }
    }
    if (keyfrm_weights.empty()) {
        return;
    }

    unsigned int max_weight = 0;
    std::shared_ptr<keyframe> best_keyfrm;
    std::vector<weight_keyframe_t> weight_keyfrm_pairs;
    for (const auto& keyfrm_weight : keyfrm_weights) {
        const auto keyfrm = keyfrm_weight.first.lock();
        if (!keyfrm) {
            continue;
        }
        const unsigned int weight = keyfrm_weight.second;
        // Ids ascend here, so accepting an equal weight leaves the largest id among ties, the same
        // one that sort_by_covisibility puts first.
        if (max_weight <= weight) {
            max_weight = weight;
            best_keyfrm = keyfrm;
        }
        // Strictly above the minimum: with a minimum of 15, a weight of 15 is dropped and 16 is
        // kept.
        if (min_num_shared_lms < weight) {
            weight_keyfrm_pairs.emplace_back(weight, keyfrm);
        }
    }
    if (!best_keyfrm) {
        return;
    }
    // With weights 5 and 9 and a minimum of 15 nothing passes, so the 9 is kept alone and the
    // keyframe still has a neighbour.
    if (weight_keyfrm_pairs.empty()) {
        weight_keyfrm_pairs.emplace_back(max_weight, best_keyfrm);
    }

    // Each call locks the neighbour's node; this node's mutex_ is taken only after the loop.
    for (const auto& weight_keyfrm : weight_keyfrm_pairs) {
        if (const auto keyfrm = weight_keyfrm.second.lock()) {
            keyfrm->graph_node_->add_connection(owner, weight_keyfrm.first);
        }
    }
    sort_by_covisibility(weight_keyfrm_pairs);

    std::lock_guard<std::mutex> lock(mutex_);
    // connections_ receives every counted weight, while the sorted lists receive those that passed
    // the minimum.
    connections_ = keyfrm_weights;
    replace_sorted_lists(weight_keyfrm_pairs);
    // A node that has a live parent or is the root keeps its place, so later recounts do not
    // reshape the tree.
    if (spanning_parent_.expired() && !is_spanning_root_impl()) {
        spanning_parent_ = best_keyfrm;
        spanning_root_ = best_keyfrm->graph_node_->get_spanning_root_locked();
        best_keyfrm->graph_node_->add_spanning_child(owner);
    }
}

void graph_node::add_connection(const std::shared_ptr<keyframe>& keyfrm, unsigned int num_shared_lms) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Expired keys must go before the lookup: id_less ranks them last wherever they sit in the
    // map, which could send the search down the wrong branch.
    erase_expired_key();
    const auto it = connections_.find(keyfrm);
    if (it == connections_.end()) {
        connections_.emplace(keyfrm, num_shared_lms);
    }
    else if (it->second == num_shared_lms) {
        // The same weight leaves the order unchanged, so the sort is skipped.
        return;
    }
    else {
        it->second = num_shared_lms;
    }
    update_covisibility_orders_impl();
}

// Drops this node's side of the link alone; the other keyframe's node keeps its entry.
void graph_node::erase_connection(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(mutex_);
    erase_expired_key();
    const auto it = connections_.find(keyfrm);
    if (it == connections_.end()) {
        return;
    }
    connections_.erase(it);
    update_covisibility_orders_impl();
}

// Removes the owner from each neighbour's node, then empties this one; connections_ has to last
// until the loop ends because it names the neighbours. This node's lock stays held while each
// neighbour's is taken, hence the edit lock.
void graph_node::erase_all_connections() {
    std::lock_guard<std::recursive_mutex> edit_lock(mtx_graph_edit_);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto owner = owner_keyframe_.lock();
    for (const auto& keyfrm_weight : connections_) {
        const auto keyfrm = keyfrm_weight.first.lock();
        if (keyfrm && owner) {
            keyfrm->graph_node_->erase_connection(owner);
        }
    }
    connections_.clear();
    sorted_covisibilities_.clear();
    sorted_num_shared_landmarks_.clear();
}

void graph_node::update_covisibility_orders() {
    std::lock_guard<std::mutex> lock(mutex_);
    update_covisibility_orders_impl();
}

// Rebuilds the sorted lists from all of connections_, with no minimum weight applied. The caller
// holds mutex_.
void graph_node::update_covisibility_orders_impl() {
    erase_expired_key();
    std::vector<weight_keyframe_t> weight_keyfrm_pairs;
    weight_keyfrm_pairs.reserve(connections_.size());
    for (const auto& keyfrm_weight : connections_) {
        weight_keyfrm_pairs.emplace_back(keyfrm_weight.second, keyfrm_weight.first);
    }
    sort_by_covisibility(weight_keyfrm_pairs);
    replace_sorted_lists(weight_keyfrm_pairs);
}

void graph_node::erase_expired_key() {
    // Goes by iterator and looks up no key, so it works even when expired keys have upset the
    // map's order.
    for (auto it = connections_.begin(); it != connections_.end();) {
        it = it->first.expired() ? connections_.erase(it) : std::next(it);
    }
}

keyframes_by_id graph_node::get_connected_keyframes() {
    std::lock_guard<std::mutex> lock(mutex_);
    erase_expired_key();
    keyframes_by_id keyfrms;
    for (const auto& keyfrm_weight : connections_) {
        if (const auto keyfrm = keyfrm_weight.first.lock()) {
            keyfrms.insert(keyfrm);
        }
    }
    return keyfrms;
}

namespace {

// The live keyframes of the first `end` entries, at most `max_count` of them.
std::vector<std::shared_ptr<keyframe>> live_prefix(const std::vector<std::weak_ptr<keyframe>>& keyfrms, size_t end,
                                                   size_t max_count) {
    std::vector<std::shared_ptr<keyframe>> live;
    // max_count limits the live keyframes found, not the positions visited: with a limit of 3 and
    // the second entry gone, entries one, three and four are returned.
    for (size_t i = 0; i < end && live.size() < max_count; ++i) {
        if (const auto keyfrm = keyfrms[i].lock()) {
            live.push_back(keyfrm);
        }
    }
    return live;
}

template <typename Set>
keyframes_by_id live_set(const Set& keyfrms) {
    keyframes_by_id live;
    for (const auto& weak_keyfrm : keyfrms) {
        if (const auto keyfrm = weak_keyfrm.lock()) {
            live.insert(keyfrm);
        }
    }
    return live;
}

} // namespace

std::vector<std::shared_ptr<keyframe>> graph_node::get_covisibilities() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_prefix(sorted_covisibilities_, sorted_covisibilities_.size(), sorted_covisibilities_.size());
}

std::vector<std::shared_ptr<keyframe>> graph_node::get_top_n_covisibilities(unsigned int num_covisibilities) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_prefix(sorted_covisibilities_, sorted_covisibilities_.size(), num_covisibilities);
}

std::vector<std::shared_ptr<keyframe>> graph_node::get_covisibilities_over_min_num_shared_lms(
    unsigned int min_num_shared_lms) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sorted_covisibilities_.empty()) {
        return {};
    }
    // First weight below the minimum in the non-increasing weights.
    const auto it = std::upper_bound(sorted_num_shared_landmarks_.begin(), sorted_num_shared_landmarks_.end(),
                                     min_num_shared_lms, std::greater<unsigned int>());
    // Weights equal to the minimum are included: for 50, 30, 30, 12 and a minimum of 30, the
    // search stops at the 12 and end is 3.
    const auto end = static_cast<size_t>(it - sorted_num_shared_landmarks_.begin());
    return live_prefix(sorted_covisibilities_, end, end);
}

unsigned int graph_node::get_num_shared_landmarks(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(mutex_);
    erase_expired_key();
    const auto it = connections_.find(keyfrm);
    // A keyframe that is not connected counts as sharing 0 landmarks.
    return it == connections_.end() ? 0 : it->second;
}

// Sets this end of the link only; the parent learns of its child through add_spanning_child.
void graph_node::set_spanning_parent(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(mutex_);
    spanning_parent_ = keyfrm;
}

std::shared_ptr<keyframe> graph_node::get_spanning_parent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return spanning_parent_.lock();
}

// Links both ends to the new parent, which must not be null. The former parent still lists this
// keyframe, so the caller removes it there, as recover_spanning_connections does with its own
// children.
void graph_node::change_spanning_parent(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::recursive_mutex> edit_lock(mtx_graph_edit_);
    std::lock_guard<std::mutex> lock(mutex_);
    spanning_parent_ = keyfrm;
    if (const auto owner = owner_keyframe_.lock()) {
        keyfrm->graph_node_->add_spanning_child(owner);
    }
}

void graph_node::add_spanning_child(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(mutex_);
    spanning_children_.insert(keyfrm);
}

keyframes_by_id graph_node::get_spanning_children() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_set(spanning_children_);
}

bool graph_node::has_spanning_child(const std::shared_ptr<keyframe>& keyfrm) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return spanning_children_.count(keyfrm) != 0;
}

void graph_node::set_spanning_root(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(mutex_);
    spanning_root_ = keyfrm;
}

// Resolving the root may climb through the ancestors, holding each node's lock on the way, so it
// needs the edit lock.
std::shared_ptr<keyframe> graph_node::get_spanning_root() {
    std::lock_guard<std::recursive_mutex> edit_lock(mtx_graph_edit_);
    return get_spanning_root_locked();
}

std::shared_ptr<keyframe> graph_node::get_spanning_root_locked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return get_spanning_root_impl();
}

// Returns the cached root while it is alive, otherwise asks the parent and caches the answer. A
// node without a live parent makes its owner the root, after which update_connections no longer
// picks a parent for it.
std::shared_ptr<keyframe> graph_node::get_spanning_root_impl() {
    if (const auto root = spanning_root_.lock()) {
        return root;
    }
    if (const auto parent = spanning_parent_.lock()) {
        spanning_root_ = parent->graph_node_->get_spanning_root_locked();
    }
    else {
        spanning_root_ = owner_keyframe_;
    }
    return spanning_root_.lock();
}

bool graph_node::is_spanning_root() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return is_spanning_root_impl();
}

// False as long as no root has been set or resolved, even for a node without a parent.
bool graph_node::is_spanning_root_impl() const {
    const auto root = spanning_root_.lock();
    const auto owner = owner_keyframe_.lock();
    return root && owner && root->id_ == owner->id_;
}

void graph_node::recover_spanning_connections() {
    std::lock_guard<std::recursive_mutex> edit_lock(mtx_graph_edit_);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto parent = spanning_parent_.lock();
    const auto owner = owner_keyframe_.lock();
    if (!parent || !owner) {
        return;
    }

    // Children may go to the parent or to a sibling that has already been placed. Say A shares 40
    // landmarks with the parent, and B shares 10 with the parent and 60 with A: A goes under the
    // parent first, then B goes under A.
    keyframes_by_id new_parent_candidates{parent};
    while (!spanning_children_.empty()) {
        unsigned int max_num_shared_lms = 0;
        bool found = false;
        std::shared_ptr<keyframe> best_child;
        std::shared_ptr<keyframe> best_parent;
        for (const auto& weak_child : spanning_children_) {
            const auto child = weak_child.lock();
            if (!child || child->will_be_erased()) {
                continue;
            }
            // The child's node is locked inside these calls while this node's lock is held, which
            // the edit lock permits.
            const auto child_covisibilities = child->graph_node_->get_covisibilities();
            for (const auto& candidate : new_parent_candidates) {
                const bool is_covisible = std::any_of(
                    child_covisibilities.begin(), child_covisibilities.end(),
                    [&candidate](const std::shared_ptr<keyframe>& covis) { return covis->id_ == candidate->id_; });
                if (!is_covisible) {
                    continue;
                }
                const unsigned int num_shared_lms = child->graph_node_->get_num_shared_landmarks(candidate);
                // Starting from 0 with a strict comparison, a pair that shares nothing is not
                // chosen, and the first pair met wins a tie.
                if (max_num_shared_lms < num_shared_lms) {
                    max_num_shared_lms = num_shared_lms;
                    best_child = child;
                    best_parent = candidate;
                    found = true;
                }
            }
        }
        if (!found) {
            break;
        }
        // The candidates do not include this keyframe, whose mutex_ is already held, so locking
        // the new parent's node cannot block on it.
        best_child->graph_node_->change_spanning_parent(best_parent);
        spanning_children_.erase(best_child);
        new_parent_candidates.insert(best_child);
    }

    // Children with no link to a candidate, and those marked for erasure, go straight to the
    // parent so that the tree stays connected.
    for (const auto& weak_child : spanning_children_) {
        if (const auto child = weak_child.lock()) {
            child->graph_node_->change_spanning_parent(parent);
        }
    }
    spanning_children_.clear();

    // Taken only now, because change_spanning_parent locks the parent's node itself whenever a
    // child is moved there.
    std::lock_guard<std::mutex> parent_lock(parent->graph_node_->mutex_);
    parent->graph_node_->spanning_children_.erase(owner);
}

std::vector<std::shared_ptr<keyframe>> graph_node::get_keyframes_from_root() {
    std::shared_ptr<keyframe> root;
    {
        // Both locks end with this block, since the walk below locks each node in turn, this one
        // included.
        std::lock_guard<std::recursive_mutex> edit_lock(mtx_graph_edit_);
        std::lock_guard<std::mutex> lock(mutex_);
        root = get_spanning_root_impl();
    }
    std::vector<std::shared_ptr<keyframe>> keyfrms;
    if (!root) {
        return keyfrms;
    }
    std::queue<std::shared_ptr<keyframe>> queue;
    queue.push(root);
    // Breadth first, so a parent comes before its children and siblings follow by ascending id.
    // Visited keyframes are not tracked; the walk relies on the links forming a tree.
    while (!queue.empty()) {
        const auto keyfrm = queue.front();
        queue.pop();
        keyfrms.push_back(keyfrm);
        for (const auto& child : keyfrm->graph_node_->get_spanning_children()) {
            queue.push(child);
        }
    }
    return keyfrms;
}

// Records the edge on this node alone and pins the owner against erasure; set_to_be_erased does
// not lift the pin while a loop edge exists.
void graph_node::add_loop_edge(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(mutex_);
    loop_edges_.insert(keyfrm);
    if (const auto owner = owner_keyframe_.lock()) {
        owner->set_not_to_be_erased();
    }
}

keyframes_by_id graph_node::get_loop_edges() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_set(loop_edges_);
}

bool graph_node::has_loop_edge() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !loop_edges_.empty();
}

} // namespace data
} // namespace vslam
