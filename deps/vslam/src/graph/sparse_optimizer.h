#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "graph/edge.h"
#include "graph/hyper_graph_action.h"
#include "graph/vertex.h"

namespace vslam {
namespace graph {

// Owns a graph of vertices and edges and minimises its robust chi-square by
// Levenberg-Marquardt. Marginalised 3-vertices are eliminated by the Schur complement;
// the reduced system is solved by sparse Cholesky (dense up to 64 unknowns).
class SparseOptimizer {
public:
    SparseOptimizer();
    ~SparseOptimizer();
    SparseOptimizer(const SparseOptimizer&) = delete;
    SparseOptimizer& operator=(const SparseOptimizer&) = delete;

    // Takes ownership on success; false for a null vertex or an id already present.
    bool addVertex(Vertex* v);
    // Takes ownership on success; false unless every vertex slot holds a vertex of this graph.
    bool addEdge(Edge* e);
    // Deletes the vertex and every edge on it.
    bool removeVertex(Vertex* v);
    bool removeEdge(Edge* e);
    Vertex* vertex(int id) const;
    const std::map<int, Vertex*>& vertices() const { return vertices_; }
    const std::vector<Edge*>& edges() const { return edges_; }

    // Takes part: the edges of this level and the vertices they join.
    bool initializeOptimization(int level = 0);
    // Runs up to the given number of iterations and returns how many ran. A caller's stop
    // flag already raised starts no run. Otherwise the own flag is lowered, the actions get
    // -1, then each iteration index; the stop flag is polled before every iteration.
    int optimize(int iterations, bool online = false);

    void computeActiveErrors();
    const std::vector<Edge*>& activeEdges() const { return active_edges_; }
    double activeChi2() const;
    double activeRobustChi2() const;

    // The caller's stop flag, or null for the optimiser's own.
    void setForceStopFlag(std::atomic<bool>* flag) { force_stop_flag_ = flag; }
    std::atomic<bool>* forceStopFlag() const { return force_stop_flag_; }
    bool terminate() const;
    void setStopFlag(bool stop);

    bool addPostIterationAction(HyperGraphAction* action);
    bool removePostIterationAction(HyperGraphAction* action);

private:
    struct Structure;

    // One Levenberg-Marquardt iteration; false when no step could be accepted.
    bool iterate();
    void linearize();
    void callActions(int iteration);
    void invalidate();

    std::map<int, Vertex*> vertices_;
    std::vector<Edge*> edges_;
    std::vector<HyperGraphAction*> post_iteration_actions_;
    std::atomic<bool>* force_stop_flag_ = nullptr;
    std::atomic<bool> own_stop_flag_{false};

    std::vector<Edge*> active_edges_;
    std::unique_ptr<Structure> structure_;
    double lambda_ = 0.0;
    double nu_ = 2.0;
    double current_cost_ = 0.0;
};

} // namespace graph
} // namespace vslam
