#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "data/id_less.h"

namespace vslam {
namespace data {

class keyframe;

// A keyframe's place in the covisibility graph, the spanning tree and the loop edges. Refers to
// every keyframe, its owner included, weakly.
//
// Locking: each node's mutex_ guards its own members. Every operation that holds one node's lock
// while taking another's (graph edits and root resolution) runs under the class-wide
// mtx_graph_edit_, taken after the map database's global lock, so node locks never meet in
// opposite orders.
class graph_node {
public:
    explicit graph_node(const std::shared_ptr<keyframe>& keyfrm);
    graph_node(const graph_node&) = delete;
    graph_node& operator=(const graph_node&) = delete;

    // Covisibility
    void update_connections(unsigned int min_num_shared_lms);
    void add_connection(const std::shared_ptr<keyframe>& keyfrm, unsigned int num_shared_lms);
    void erase_connection(const std::shared_ptr<keyframe>& keyfrm);
    void erase_all_connections();
    void update_covisibility_orders();
    void update_covisibility_orders_impl();
    void erase_expired_key();
    keyframes_by_id get_connected_keyframes();
    std::vector<std::shared_ptr<keyframe>> get_covisibilities() const;
    std::vector<std::shared_ptr<keyframe>> get_top_n_covisibilities(unsigned int num_covisibilities) const;
    std::vector<std::shared_ptr<keyframe>> get_covisibilities_over_min_num_shared_lms(
        unsigned int min_num_shared_lms) const;
    unsigned int get_num_shared_landmarks(const std::shared_ptr<keyframe>& keyfrm);

    // Spanning tree
    void set_spanning_parent(const std::shared_ptr<keyframe>& keyfrm);
    std::shared_ptr<keyframe> get_spanning_parent() const;
    void change_spanning_parent(const std::shared_ptr<keyframe>& keyfrm);
    void add_spanning_child(const std::shared_ptr<keyframe>& keyfrm);
    keyframes_by_id get_spanning_children() const;
    bool has_spanning_child(const std::shared_ptr<keyframe>& keyfrm) const;
    void set_spanning_root(const std::shared_ptr<keyframe>& keyfrm);
    std::shared_ptr<keyframe> get_spanning_root();
    std::shared_ptr<keyframe> get_spanning_root_impl();
    bool is_spanning_root() const;
    bool is_spanning_root_impl() const;
    // Re-parents the children of this keyframe, which is about to be erased, and leaves the parent's
    // children. Does nothing without a live parent.
    void recover_spanning_connections();
    std::vector<std::shared_ptr<keyframe>> get_keyframes_from_root();

    // Loop edges
    void add_loop_edge(const std::shared_ptr<keyframe>& keyfrm);
    keyframes_by_id get_loop_edges() const;
    bool has_loop_edge() const;

    // Serialises graph edits that touch two nodes.
    static std::recursive_mutex mtx_graph_edit_;

private:
    using weight_keyframe_t = std::pair<unsigned int, std::weak_ptr<keyframe>>;
    static void sort_by_covisibility(std::vector<weight_keyframe_t>& pairs);
    void replace_sorted_lists(const std::vector<weight_keyframe_t>& sorted_pairs);
    // This node's root, resolved under this node's lock.
    std::shared_ptr<keyframe> get_spanning_root_locked();
    // Whether the keyframe hangs in a spanning tree, read under its node's lock.
    bool is_in_spanning_tree() const;

    const std::weak_ptr<keyframe> owner_keyframe_;
    std::map<std::weak_ptr<keyframe>, unsigned int, id_less> connections_;
    std::vector<std::weak_ptr<keyframe>> sorted_covisibilities_;
    std::vector<unsigned int> sorted_num_shared_landmarks_;
    std::weak_ptr<keyframe> spanning_parent_;
    std::set<std::weak_ptr<keyframe>, id_less> spanning_children_;
    std::weak_ptr<keyframe> spanning_root_;
    std::set<std::weak_ptr<keyframe>, id_less> loop_edges_;
    mutable std::mutex mutex_;
};

} // namespace data
} // namespace vslam
