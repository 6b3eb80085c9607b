/*
 * Minimises the summed robust cost of a graph with Levenberg-Marquardt steps.
 * initializeOptimization picks the edges of a level, sorts free vertices into poses and landmarks
 * and lays out storage that vertices and edges then point into. optimize repeats iterate, which
 * linearises, eliminates the landmarks by the Schur complement, solves for the poses, substitutes
 * back and keeps a step if the cost falls. Adding or removing a vertex or edge drops that storage,
 * so initializeOptimization must run again before optimize does any work. The optimiser owns the
 * vertices and edges it accepts.
 */
#include "graph/sparse_optimizer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <type_traits>

#include <Eigen/Cholesky>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

namespace vslam {
namespace graph {

namespace {

// Bounds the inline storage of SmallMatrix and SmallVector; initializeOptimization refuses a
// larger pose, so its blocks fit.
constexpr int max_block_dimension = 16;
// Ten poses of 6 unknowns make 60 and use the dense solver; eleven make 66 and use the sparse one.
constexpr int max_dense_unknowns = 64;
constexpr int max_rejections = 10;

using SmallMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, max_block_dimension, max_block_dimension>;
using SmallVector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, max_block_dimension, 1>;

} // namespace

// Layout of one run: free vertices that stay in the reduced system ("poses"), eliminated
// 3-vertices ("landmarks"), the blocks of the reduced matrix and where their columns
// live in its value array.
struct SparseOptimizer::Structure {
    std::vector<Vertex*> poses;
    // First unknown of each pose. Poses of dimension 6 and 7 get offsets 0 and 6, Hessian offsets
    // 0 and 36, and 13 unknowns in total.
    std::vector<int> pose_offset;
    std::vector<int> pose_dim;
    // The dimension every pose shares, 0 when they differ.
    int uniform_pose_dim = 0;
    int num_pose_unknowns = 0;
    // Undamped square blocks, column by column. They survive a rejected step, so a retry needs no
    // new linearisation.
    std::vector<double> pose_hessian;
    std::vector<int> pose_hessian_offset;
    std::vector<double> pose_b;

    std::vector<Vertex*> landmarks;
    std::vector<double> landmark_hessian;
    std::vector<double> landmark_b;
    // Inverses of the damped 3 x 3 blocks, kept from the elimination for back-substitution in the
    // same attempt.
    std::vector<double> landmark_inverse;
    std::vector<double> landmark_dx;

    // Edges hold raw pointers into this array, so it must not be resized once they are handed out.
    std::vector<double> off_diagonal;

    // Blocks (p <= q) of the reduced matrix; column c of block k starts at
    // values[column_start[block_column_begin[k] + c]] with row off_p.
    struct Block {
        int p;
        int q;
    };
    std::vector<Block> blocks;
    std::vector<int> block_column_begin;
    std::vector<int> column_start;
    // Equals the pose index, as the diagonal blocks are created first.
    std::vector<int> diagonal_block;

    // Edges between two poses.
    struct PoseTerm {
        Edge* edge;
        int block;
        // Set when vertex 0 has the later pose: the edge's block then lies below the diagonal and
        // is flipped into the upper triangle.
        bool transposed;
    };
    std::vector<PoseTerm> pose_terms;

    // Landmark-to-pose coupling W (pose rows, 3 columns), one slot per landmark and pose.
    struct Slot {
        int pose;
        int w_offset;
    };
    // The slots of landmark l run from slot_begin[l] up to, but not including, slot_begin[l + 1];
    // pair_begin indexes pair_blocks the same way.
    std::vector<int> slot_begin;
    std::vector<Slot> slots;
    std::vector<double> w;
    struct Coupling {
        Edge* edge;
        int slot;
        bool landmark_first;
    };
    std::vector<Coupling> couplings;
    // Block of every slot pair (a <= b) of a landmark, row-major over the pairs.
    std::vector<int> pair_begin;
    // A landmark with 3 slots has 6 pairs, in the order 00 01 02 11 12 22.
    std::vector<int> pair_blocks;

    bool dense = true;
    Eigen::MatrixXd dense_matrix;
    Eigen::SparseMatrix<double> sparse_matrix;
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Upper, Eigen::AMDOrdering<int>> sparse_solver;
    Eigen::VectorXd reduced_b;
    Eigen::VectorXd pose_dx;

    // column_start indexes this array, and its offsets were computed for the storage that dense
    // selects.
    double* values() { return dense ? dense_matrix.data() : sparse_matrix.valuePtr(); }
    std::size_t num_values() const {
        return dense ? static_cast<std::size_t>(dense_matrix.size())
                     : static_cast<std::size_t>(sparse_matrix.nonZeros());
    }
};

SparseOptimizer::SparseOptimizer() = default;

SparseOptimizer::~SparseOptimizer() {
    for (Edge* e : edges_) {
        delete e;
    }
    for (auto& entry : vertices_) {
        delete entry.second;
    }
}

bool SparseOptimizer::addVertex(Vertex* v) {
    // On false the caller still owns v. The id is the map key, so it must not change while the
    // vertex is in the graph.
    if (v == nullptr || vertices_.count(v->id()) != 0) {
        return false;
    }
    vertices_.emplace(v->id(), v);
    invalidate();
    return true;
}

bool SparseOptimizer::addEdge(Edge* e) {
    if (e == nullptr || e->vertices().empty() || e->graph_ != nullptr) {
        return false;
    }
    // The checks come before the first change, so a refused edge leaves the graph as it was and
    // stays with the caller.
    for (Vertex* v : e->vertices()) {
        if (v == nullptr) {
            return false;
        }
        const auto it = vertices_.find(v->id());
        // A matching id is not enough: it must be the very object this graph holds.
        if (it == vertices_.end() || it->second != v) {
            return false;
        }
    }
    e->graph_ = this;
    edges_.push_back(e);
    for (Vertex* v : e->vertices()) {
        v->edges_.push_back(e);
    }
    invalidate();
    return true;
}

bool SparseOptimizer::removeEdge(Edge* e) {
    if (e == nullptr || e->graph_ != this) {
        return false;
    }
    const auto it = std::find(edges_.begin(), edges_.end(), e);
    if (it == edges_.end()) {
        return false;
    }
    // Taken out of the lists before the delete, because invalidate below walks edges_.
    edges_.erase(it);
    for (Vertex* v : e->vertices()) {
        auto& list = v->edges_;
        list.erase(std::remove(list.begin(), list.end(), e), list.end());
    }
    delete e;
    invalidate();
    return true;
}

bool SparseOptimizer::removeVertex(Vertex* v) {
    if (v == nullptr) {
        return false;
    }
    const auto it = vertices_.find(v->id());
    if (it == vertices_.end() || it->second != v) {
        return false;
    }
    // A copy, since removeEdge erases from v->edges_ during the loop.
    const std::vector<Edge*> attached = v->edges_;
    for (Edge* e : attached) {
        removeEdge(e);
    }
    vertices_.erase(it);
    delete v;
    invalidate();
    return true;
}

Vertex* SparseOptimizer::vertex(int id) const {
    const auto it = vertices_.find(id);
    return it == vertices_.end() ? nullptr : it->second;
}

void SparseOptimizer::invalidate() {
    // Nothing has been laid out, so no vertex or edge holds a solver pointer. Building a graph
    // piece by piece thus skips the walk below.
    if (!structure_ && active_edges_.empty()) {
        return;
    }
    structure_.reset();
    active_edges_.clear();
    // These pointers lead into the arrays just freed. A null hessian_ is also what marks a vertex
    // as outside the run.
    for (auto& entry : vertices_) {
        entry.second->hessian_ = nullptr;
        entry.second->b_ = nullptr;
    }
    for (Edge* e : edges_) {
        e->setOffDiagonalData(nullptr);
    }
}

bool SparseOptimizer::initializeOptimization(int level) {
    invalidate();
    for (Edge* e : edges_) {
        if (e->level() == level) {
            active_edges_.push_back(e);
        }
    }

    // Vertices that take part, and which of them are eliminated.
    std::map<const Vertex*, int> role; // 0 pose, 1 landmark
    for (Edge* e : active_edges_) {
        for (Vertex* v : e->vertices()) {
            if (!v->fixed()) {
                // Elimination is limited to dimension 3 because landmark storage uses 3 x 3
                // blocks; other marginalised vertices remain poses.
                role.emplace(v, v->marginalized() && v->dimension() == 3 ? 1 : 0);
            }
        }
    }
    // Two eliminated vertices on one edge would couple the eliminated blocks: keep both.
    for (Edge* e : active_edges_) {
        int eliminated = 0;
        for (Vertex* v : e->vertices()) {
            const auto it = role.find(v);
            eliminated += (it != role.end() && it->second == 1) ? 1 : 0;
        }
        // Roles only drop from 1 to 0, so after this pass no active edge joins two landmarks and
        // each landmark's block can be inverted alone. The outcome can depend on edge order: with
        // A-B before B-C, A and B become poses and C stays eliminated.
        if (eliminated > 1) {
            for (Vertex* v : e->vertices()) {
                role[v] = 0;
            }
        }
    }

    auto s = std::make_unique<Structure>();
    std::map<const Vertex*, int> pose_index;
    std::map<const Vertex*, int> landmark_index;
    // Walks vertices_ and not role, whose order follows pointer values and could differ from run
    // to run.
    for (auto& entry : vertices_) {
        Vertex* v = entry.second;
        const auto it = role.find(v);
        if (it == role.end()) {
            continue;
        }
        if (it->second == 1) {
            landmark_index.emplace(v, static_cast<int>(s->landmarks.size()));
            s->landmarks.push_back(v);
        } else {
            if (v->dimension() > max_block_dimension || v->dimension() <= 0) {
                // With no structure left either, a following optimize returns 0.
                active_edges_.clear();
                return false;
            }
            pose_index.emplace(v, static_cast<int>(s->poses.size()));
            s->poses.push_back(v);
        }
    }

    // Storage of the normal equations.
    int hessian_size = 0;
    for (Vertex* v : s->poses) {
        s->pose_offset.push_back(s->num_pose_unknowns);
        s->pose_dim.push_back(v->dimension());
        s->pose_hessian_offset.push_back(hessian_size);
        s->num_pose_unknowns += v->dimension();
        hessian_size += v->dimension() * v->dimension();
    }
    s->pose_hessian.assign(hessian_size, 0.0);
    if (!s->poses.empty()) {
        s->uniform_pose_dim = s->pose_dim.front();
        for (const int d : s->pose_dim) {
            // Once 0 it stays 0, as dimensions are positive: 6, 7, 6 gives 6, 0, 0.
            s->uniform_pose_dim = d == s->uniform_pose_dim ? d : 0;
        }
    }
    s->pose_b.assign(s->num_pose_unknowns, 0.0);
    const std::size_t num_landmarks = s->landmarks.size();
    s->landmark_hessian.assign(9 * num_landmarks, 0.0);
    s->landmark_b.assign(3 * num_landmarks, 0.0);
    s->landmark_inverse.assign(9 * num_landmarks, 0.0);
    s->landmark_dx.assign(3 * num_landmarks, 0.0);
    for (std::size_t i = 0; i < s->poses.size(); ++i) {
        // Edges add straight into this storage through the vertex pointers. Moving the unique_ptr
        // later does not move the arrays.
        s->poses[i]->hessian_ = s->pose_hessian.data() + s->pose_hessian_offset[i];
        s->poses[i]->b_ = s->pose_b.data() + s->pose_offset[i];
    }
    for (std::size_t i = 0; i < num_landmarks; ++i) {
        s->landmarks[i]->hessian_ = s->landmark_hessian.data() + 9 * i;
        s->landmarks[i]->b_ = s->landmark_b.data() + 3 * i;
    }
    std::size_t off_diagonal_size = 0;
    for (Edge* e : active_edges_) {
        // Must count the same edges as the loop that hands out the pieces further down, or its
        // cursor would run past the end.
        if (e->vertices().size() == 2 && e->vertex(0)->hessian_ != nullptr && e->vertex(1)->hessian_ != nullptr) {
            off_diagonal_size += static_cast<std::size_t>(e->vertex(0)->dimension() * e->vertex(1)->dimension());
        }
    }
    s->off_diagonal.assign(off_diagonal_size, 0.0);

    // Blocks of the reduced matrix.
    std::map<std::pair<int, int>, int> block_of;
    // Returns the index of block (p, q), creating it on first use; the swap keeps it in the upper
    // triangle.
    auto block = [&](int p, int q) {
        if (p > q) {
            std::swap(p, q);
        }
        const auto inserted = block_of.emplace(std::make_pair(p, q), static_cast<int>(s->blocks.size()));
        if (inserted.second) {
            s->blocks.push_back({p, q});
        }
        return inserted.first->second;
    };
    for (std::size_t i = 0; i < s->poses.size(); ++i) {
        s->diagonal_block.push_back(block(static_cast<int>(i), static_cast<int>(i)));
    }

    // Per landmark: its slots (one per free pose, in pose order) and their edges.
    std::vector<std::vector<std::pair<int, Structure::Coupling>>> landmark_edges(num_landmarks);
    std::size_t off_cursor = 0;
    for (Edge* e : active_edges_) {
        if (e->vertices().size() != 2) {
            continue;
        }
        Vertex* v0 = e->vertex(0);
        Vertex* v1 = e->vertex(1);
        if (v0->hessian_ == nullptr || v1->hessian_ == nullptr) {
            continue;
        }
        e->setOffDiagonalData(s->off_diagonal.data() + off_cursor);
        off_cursor += static_cast<std::size_t>(v0->dimension() * v1->dimension());
        const auto l0 = landmark_index.find(v0);
        const auto l1 = landmark_index.find(v1);
        if (l0 == landmark_index.end() && l1 == landmark_index.end()) {
            const int p0 = pose_index.at(v0);
            const int p1 = pose_index.at(v1);
            if (p0 != p1) {
                s->pose_terms.push_back({e, block(p0, p1), p0 > p1});
            }
        } else {
            const bool landmark_first = l0 != landmark_index.end();
            const int l = landmark_first ? l0->second : l1->second;
            // The lookup succeeds because the other end is free and, after the role pass, not a
            // landmark.
            const int p = pose_index.at(landmark_first ? v1 : v0);
            landmark_edges[l].push_back({p, {e, -1, landmark_first}});
        }
    }
    s->slot_begin.push_back(0);
    s->pair_begin.push_back(0);
    int w_size = 0;
    for (std::size_t l = 0; l < num_landmarks; ++l) {
        auto& list = landmark_edges[l];
        // Sorting brings edges to the same pose together, so they share a slot. It also makes slot
        // poses ascend, so the product for a pair a <= b lands in the upper triangle without a
        // transpose. Poses 4, 2, 4 become 2, 4, 4: two slots and three pairs.
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        const int first_slot = static_cast<int>(s->slots.size());
        for (auto& item : list) {
            // The first test keeps a landmark from reusing the previous landmark's last slot when
            // both see the same pose.
            if (static_cast<int>(s->slots.size()) == first_slot || s->slots.back().pose != item.first) {
                s->slots.push_back({item.first, w_size});
                w_size += 3 * s->pose_dim[item.first];
            }
            item.second.slot = static_cast<int>(s->slots.size()) - 1;
            s->couplings.push_back(item.second);
        }
        const int last_slot = static_cast<int>(s->slots.size());
        s->slot_begin.push_back(last_slot);
        for (int a = first_slot; a < last_slot; ++a) {
            for (int b = a; b < last_slot; ++b) {
                // Two poses that share a landmark get a block even without an edge between them:
                // this is the fill-in of the elimination.
                s->pair_blocks.push_back(block(s->slots[a].pose, s->slots[b].pose));
            }
        }
        s->pair_begin.push_back(static_cast<int>(s->pair_blocks.size()));
    }
    s->w.assign(w_size, 0.0);

    // Value layout of the reduced matrix (upper triangle).
    const int n = s->num_pose_unknowns;
    s->dense = n <= max_dense_unknowns;
    s->block_column_begin.reserve(s->blocks.size());
    if (s->dense) {
        s->dense_matrix.setZero(n, n);
        for (const auto& b : s->blocks) {
            s->block_column_begin.push_back(static_cast<int>(s->column_start.size()));
            for (int c = 0; c < s->pose_dim[b.q]; ++c) {
                // Column-major position: with n = 12 and 6-dimensional poses, block (0, 1) starts
                // at 6 * 12 + 0 = 72.
                s->column_start.push_back((s->pose_offset[b.q] + c) * n + s->pose_offset[b.p]);
            }
        }
    } else {
        std::vector<Eigen::Triplet<double>> triplets;
        for (const auto& b : s->blocks) {
            for (int c = 0; c < s->pose_dim[b.q]; ++c) {
                // A diagonal block keeps column c down to row c only. add_block in iterate follows
                // the same rule, so both must change together.
                const int rows = b.p == b.q ? c + 1 : s->pose_dim[b.p];
                for (int r = 0; r < rows; ++r) {
                    // Explicit zeros stay in the pattern and reserve the places that iterate
                    // fills.
                    triplets.emplace_back(s->pose_offset[b.p] + r, s->pose_offset[b.q] + c, 0.0);
                }
            }
        }
        s->sparse_matrix.resize(n, n);
        s->sparse_matrix.setFromTriplets(triplets.begin(), triplets.end());
        s->sparse_matrix.makeCompressed();
        const int* outer = s->sparse_matrix.outerIndexPtr();
        const int* inner = s->sparse_matrix.innerIndexPtr();
        for (const auto& b : s->blocks) {
            s->block_column_begin.push_back(static_cast<int>(s->column_start.size()));
            for (int c = 0; c < s->pose_dim[b.q]; ++c) {
                const int col = s->pose_offset[b.q] + c;
                // Row indices within a column are sorted and the block was entered whole, so its
                // rows follow one another from this position.
                const int* pos = std::lower_bound(inner + outer[col], inner + outer[col + 1], s->pose_offset[b.p]);
                s->column_start.push_back(static_cast<int>(pos - inner));
            }
        }
        // The pattern is fixed for the run, so the ordering is computed once here and iterate only
        // factorises.
        s->sparse_solver.analyzePattern(s->sparse_matrix);
    }
    s->reduced_b.setZero(n);
    s->pose_dx.setZero(n);
    structure_ = std::move(s);
    return true;
}

void SparseOptimizer::computeActiveErrors() {
    for (Edge* e : active_edges_) {
        e->computeError();
    }
}

double SparseOptimizer::activeChi2() const {
    double sum = 0.0;
    for (const Edge* e : active_edges_) {
        sum += e->chi2();
    }
    return sum;
}

double SparseOptimizer::activeRobustChi2() const {
    double sum = 0.0;
    for (const Edge* e : active_edges_) {
        sum += e->robustChi2();
    }
    return sum;
}

bool SparseOptimizer::terminate() const {
    return force_stop_flag_ != nullptr ? force_stop_flag_->load() : own_stop_flag_.load();
}

void SparseOptimizer::setStopFlag(bool stop) {
    if (force_stop_flag_ != nullptr) {
        force_stop_flag_->store(stop);
    } else {
        own_stop_flag_.store(stop);
    }
}

bool SparseOptimizer::addPostIterationAction(HyperGraphAction* action) {
    if (action == nullptr ||
        std::find(post_iteration_actions_.begin(), post_iteration_actions_.end(), action) !=
            post_iteration_actions_.end()) {
        return false;
    }
    post_iteration_actions_.push_back(action);
    return true;
}

bool SparseOptimizer::removePostIterationAction(HyperGraphAction* action) {
    const auto it = std::find(post_iteration_actions_.begin(), post_iteration_actions_.end(), action);
    if (it == post_iteration_actions_.end()) {
        return false;
    }
    post_iteration_actions_.erase(it);
    return true;
}

void SparseOptimizer::callActions(int iteration) {
    for (HyperGraphAction* action : post_iteration_actions_) {
        (*action)(*this, iteration);
    }
}

int SparseOptimizer::optimize(int iterations, bool online) {
    // A caller flag already raised ends the call before the actions are told of a start.
    if (force_stop_flag_ != nullptr && force_stop_flag_->load()) {
        return 0;
    }
    if (!structure_) {
        return 0;
    }
    // Cleared before the actions run, so a stop left from an earlier run is forgotten while an
    // action called with -1 can still stop this one.
    own_stop_flag_.store(false);
    callActions(-1);
    if (structure_->poses.empty() && structure_->landmarks.empty()) {
        // Nothing free to move.
        return 0;
    }
    int done = 0;
    for (int i = 0; i < iterations; ++i) {
        if (terminate()) {
            break;
        }
        if (i == 0 && !online) {
            computeActiveErrors();
            current_cost_ = activeRobustChi2();
            // A negative value asks iterate to derive the damping from the first Hessian.
            lambda_ = -1.0;
        } else if (i == 0) {
            // An online run keeps the damping and the errors already stored in the edges, so those
            // errors must match the current estimates.
            current_cost_ = activeRobustChi2();
        }
        const bool ok = iterate();
        // A failed iteration is counted and reported to the actions too, before the loop ends.
        ++done;
        callActions(i);
        if (!ok) {
            break;
        }
    }
    return done;
}

void SparseOptimizer::linearize() {
    Structure& s = *structure_;
    // An edge is linearised once if at least one of its vertices has storage. The stored errors
    // must already belong to the current estimates.
    for (Edge* e : active_edges_) {
        for (Vertex* v : e->vertices()) {
            if (v->hessian_ != nullptr) {
                e->linearizeOplus();
                break;
            }
        }
    }
    std::fill(s.pose_hessian.begin(), s.pose_hessian.end(), 0.0);
    std::fill(s.pose_b.begin(), s.pose_b.end(), 0.0);
    std::fill(s.landmark_hessian.begin(), s.landmark_hessian.end(), 0.0);
    std::fill(s.landmark_b.begin(), s.landmark_b.end(), 0.0);
    // constructQuadraticForm adds to its targets, so the previous linearisation must be cleared
    // first.
    std::fill(s.off_diagonal.begin(), s.off_diagonal.end(), 0.0);
    for (Edge* e : active_edges_) {
        e->constructQuadraticForm();
    }
    // W = H(pose, landmark) per slot.
    std::fill(s.w.begin(), s.w.end(), 0.0);
    // Several edges between one landmark and one pose add up in one slot. A landmark at vertex 0
    // has its block stored as 3 x d, hence the transpose.
    for (const auto& c : s.couplings) {
        const int d = s.pose_dim[s.slots[c.slot].pose];
        Eigen::Map<Eigen::MatrixXd> w(s.w.data() + s.slots[c.slot].w_offset, d, 3);
        if (c.landmark_first) {
            w += Eigen::Map<const Eigen::MatrixXd>(c.edge->offDiagonalData(), 3, d).transpose();
        } else {
            w += Eigen::Map<const Eigen::MatrixXd>(c.edge->offDiagonalData(), d, 3);
        }
    }
}

bool SparseOptimizer::iterate() {
    Structure& s = *structure_;
    linearize();
    if (lambda_ < 0.0) {
        double max_diagonal = 0.0;
        for (std::size_t i = 0; i < s.poses.size(); ++i) {
            const double* h = s.pose_hessian.data() + s.pose_hessian_offset[i];
            for (int k = 0; k < s.pose_dim[i]; ++k) {
                max_diagonal = std::max(max_diagonal, std::abs(h[k * s.pose_dim[i] + k]));
            }
        }
        for (std::size_t l = 0; l < s.landmarks.size(); ++l) {
            for (int k = 0; k < 3; ++k) {
                max_diagonal = std::max(max_diagonal, std::abs(s.landmark_hessian[9 * l + 4 * k]));
            }
        }
        // A largest diagonal entry of 2e6 starts the damping at 20; zero or infinity falls back to
        // 1e-5.
        lambda_ = 1e-5 * max_diagonal;
        if (!(lambda_ > 0.0) || !std::isfinite(lambda_)) {
            lambda_ = 1e-5;
        }
        nu_ = 2.0;
    }

    const int n = s.num_pose_unknowns;
    double* values = s.values();
    const std::size_t num_values = s.num_values();
    // Adds sign * m to block k. For a diagonal block only rows up to c have a place in the sparse
    // array; writing more would hit the next column.
    auto add_block = [&](int k, const auto& m, double sign) {
        const Structure::Block& b = s.blocks[k];
        const int* cs = s.column_start.data() + s.block_column_begin[k];
        const bool diagonal = b.p == b.q;
        for (int c = 0; c < m.cols(); ++c) {
            double* col = values + cs[c];
            const int rows = diagonal ? c + 1 : static_cast<int>(m.rows());
            for (int r = 0; r < rows; ++r) {
                col[r] += sign * m(r, c);
            }
        }
    };

    // S -= W V^-1 W^T and b -= W V^-1 b_l over the slots of landmark l; fixed-size blocks
    // when every pose has the same dimension.
    auto eliminate = [&](auto dim, std::size_t l, const Eigen::Matrix3d& v_inv,
                         const Eigen::Map<const Eigen::Vector3d>& b_l) {
        // A dimension known at compile time gives fixed-size products; Dynamic covers mixed or
        // other sizes up to max_block_dimension.
        constexpr int D = decltype(dim)::value;
        using WMatrix = Eigen::Matrix<double, D, 3, 0, D == Eigen::Dynamic ? max_block_dimension : D, 3>;
        using BlockMatrix = Eigen::Matrix<double, D, D, 0, D == Eigen::Dynamic ? max_block_dimension : D,
                                          D == Eigen::Dynamic ? max_block_dimension : D>;
        const int last = s.slot_begin[l + 1];
        int pair = s.pair_begin[l];
        for (int a = s.slot_begin[l]; a < last; ++a) {
            const int pa = s.slots[a].pose;
            const int da = s.pose_dim[pa];
            const Eigen::Map<const WMatrix> wa(s.w.data() + s.slots[a].w_offset, da, 3);
            const WMatrix y = wa * v_inv;
            s.reduced_b.segment(s.pose_offset[pa], da).noalias() -= y * b_l;
            // pair advances in step with b, matching the order in which pair_blocks was filled.
            for (int b = a; b < last; ++b, ++pair) {
                const int db = s.pose_dim[s.slots[b].pose];
                const Eigen::Map<const WMatrix> wb(s.w.data() + s.slots[b].w_offset, db, 3);
                const BlockMatrix m = y * wb.transpose();
                add_block(s.pair_blocks[pair], m, -1.0);
            }
        }
    };

    // The system is rebuilt for each attempt because lambda_ also enters the inverted landmark
    // blocks. Three rejections from nu_ = 2 multiply the damping by 2 * 4 * 8 = 64.
    for (int attempt = 0; attempt < max_rejections; ++attempt) {
        // Reduced system of the damped normal equations.
        std::fill(values, values + num_values, 0.0);
        for (int i = 0; i < n; ++i) {
            s.reduced_b(i) = s.pose_b[i];
        }
        for (std::size_t i = 0; i < s.poses.size(); ++i) {
            const int d = s.pose_dim[i];
            // Damping goes on a copy, so lambda_ does not build up in pose_hessian.
            SmallMatrix h = Eigen::Map<const Eigen::MatrixXd>(s.pose_hessian.data() + s.pose_hessian_offset[i], d, d);
            h.diagonal().array() += lambda_;
            add_block(s.diagonal_block[i], h, 1.0);
        }
        for (const auto& t : s.pose_terms) {
            const int d0 = t.edge->vertex(0)->dimension();
            const int d1 = t.edge->vertex(1)->dimension();
            Eigen::Map<const Eigen::MatrixXd> h(t.edge->offDiagonalData(), d0, d1);
            if (t.transposed) {
                add_block(t.block, SmallMatrix(h.transpose()), 1.0);
            } else {
                add_block(t.block, SmallMatrix(h), 1.0);
            }
        }
        bool solved = true;
        for (std::size_t l = 0; l < s.landmarks.size() && solved; ++l) {
            Eigen::Matrix3d v = Eigen::Map<const Eigen::Matrix3d>(s.landmark_hessian.data() + 9 * l);
            v.diagonal().array() += lambda_;
            const Eigen::LLT<Eigen::Matrix3d> llt(v);
            // The block is not positive definite even with this damping, so the attempt is dropped
            // and lambda_ grows.
            if (llt.info() != Eigen::Success) {
                solved = false;
                break;
            }
            const Eigen::Matrix3d v_inv = llt.solve(Eigen::Matrix3d::Identity());
            Eigen::Map<Eigen::Matrix3d>(s.landmark_inverse.data() + 9 * l) = v_inv;
            const Eigen::Map<const Eigen::Vector3d> b_l(s.landmark_b.data() + 3 * l);
            if (s.uniform_pose_dim == 6) {
                eliminate(std::integral_constant<int, 6>(), l, v_inv, b_l);
            } else if (s.uniform_pose_dim == 7) {
                eliminate(std::integral_constant<int, 7>(), l, v_inv, b_l);
            } else {
                eliminate(std::integral_constant<int, Eigen::Dynamic>(), l, v_inv, b_l);
            }
        }
        // n is 0 when the free vertices are all landmarks; back-substitution then solves each on
        // its own.
        if (solved && n > 0) {
            if (s.dense) {
                const Eigen::LDLT<Eigen::MatrixXd, Eigen::Upper> ldlt(s.dense_matrix);
                // LDLT can also factor an indefinite matrix, whose solution need not lower the
                // cost, hence the sign test.
                solved = ldlt.info() == Eigen::Success && ldlt.isPositive();
                if (solved) {
                    s.pose_dx = ldlt.solve(s.reduced_b);
                }
            } else {
                s.sparse_solver.factorize(s.sparse_matrix);
                solved = s.sparse_solver.info() == Eigen::Success;
                if (solved) {
                    s.pose_dx = s.sparse_solver.solve(s.reduced_b);
                }
            }
            solved = solved && s.pose_dx.allFinite();
        }
        double predicted = 0.0;
        if (solved) {
            for (int i = 0; i < n; ++i) {
                // Decrease that the quadratic model expects, equal to 2 b dx - dx H dx, so it
                // takes the original b and not reduced_b. With H = 3, lambda_ = 1 and b = 8, dx is
                // 2 and the decrease is 2 * (1 * 2 + 8) = 20.
                predicted += s.pose_dx(i) * (lambda_ * s.pose_dx(i) + s.pose_b[i]);
            }
            // Back-substitution of the eliminated blocks.
            for (std::size_t l = 0; l < s.landmarks.size(); ++l) {
                // Solves V dx = b_l - W^T dx_pose for the landmark, now that the pose step is
                // known.
                Eigen::Vector3d rhs = Eigen::Map<const Eigen::Vector3d>(s.landmark_b.data() + 3 * l);
                for (int a = s.slot_begin[l]; a < s.slot_begin[l + 1]; ++a) {
                    const int pa = s.slots[a].pose;
                    const int da = s.pose_dim[pa];
                    const Eigen::Map<const Eigen::MatrixXd> wa(s.w.data() + s.slots[a].w_offset, da, 3);
                    rhs.noalias() -= wa.transpose() * s.pose_dx.segment(s.pose_offset[pa], da);
                }
                Eigen::Map<Eigen::Vector3d> dx(s.landmark_dx.data() + 3 * l);
                dx = Eigen::Map<const Eigen::Matrix3d>(s.landmark_inverse.data() + 9 * l) * rhs;
                const Eigen::Map<const Eigen::Vector3d> b_l(s.landmark_b.data() + 3 * l);
                predicted += dx.dot(lambda_ * dx + b_l);
            }
            // Also catches a landmark step that is not finite, as dx enters the sum.
            solved = std::isfinite(predicted);
        }
        if (solved) {
            for (std::size_t i = 0; i < s.poses.size(); ++i) {
                // Each push here is matched by one discardTop or pop below.
                s.poses[i]->push();
                SmallVector step = s.pose_dx.segment(s.pose_offset[i], s.pose_dim[i]);
                s.poses[i]->oplus(step.data());
            }
            for (std::size_t l = 0; l < s.landmarks.size(); ++l) {
                s.landmarks[l]->push();
                double step[3] = {s.landmark_dx[3 * l], s.landmark_dx[3 * l + 1], s.landmark_dx[3 * l + 2]};
                s.landmarks[l]->oplus(step);
            }
            computeActiveErrors();
            const double new_cost = activeRobustChi2();
            // Real decrease over expected decrease; the small addend keeps the divisor from zero
            // when the step vanishes. An unchanged cost gives 0 and counts as a rejection, so a
            // graph that can no longer improve uses up the attempts and ends the run.
            const double rho = (current_cost_ - new_cost) / (predicted + 1e-5);
            if (rho > 0.0 && std::isfinite(new_cost)) {
                for (Vertex* v : s.poses) {
                    v->discardTop();
                }
                for (Vertex* v : s.landmarks) {
                    v->discardTop();
                }
                const double t = 2.0 * rho - 1.0;
                // rho = 1 gives 1 - 1 = 0, raised to 1/3; rho = 0.5 gives 1, lowered to 2/3; rho =
                // 0.9 gives 0.488. An accepted step thus always weakens the damping.
                lambda_ *= std::max(1.0 / 3.0, std::min(2.0 / 3.0, 1.0 - t * t * t));
                nu_ = 2.0;
                current_cost_ = new_cost;
                return true;
            }
            // The edges still hold the errors of the rejected step, but the next attempt works
            // from the stored blocks and current_cost_.
            for (Vertex* v : s.poses) {
                v->pop();
            }
            for (Vertex* v : s.landmarks) {
                v->pop();
            }
        }
        // Reached after a failed solve as well, where nothing was pushed and so nothing needs
        // undoing.
        lambda_ *= nu_;
        nu_ *= 2.0;
    }
    // Errors of the estimates kept.
    computeActiveErrors();
    return false;
}

} // namespace graph
} // namespace vslam
