/*
 * Collects a graph's active edges and free vertices once, in the constructor, and gives each a
 * slot in a stacked residual or unknown vector. run() then repeats one cycle: evaluate() builds
 * the residual and stores a factor per edge, jacobian() reuses those factors for finite
 * differences, and apply() tries the damped step, which discard() keeps or restore() undoes. The
 * steps act on the graph's own vertices, so these hold the last accepted estimates when run()
 * returns. Only raw pointers are kept, so the graph must outlive the object.
 */
#pragma once

// Yardstick for the graph optimiser: textbook Levenberg-Marquardt (Nielsen's damping
// update) on the whole stacked residual of a graph, with a numeric Jacobian and a dense
// solve. Uses only the vertices' updates and the edges' errors, not the optimiser's
// normal equations.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include "graph/sparse_optimizer.h"

namespace vslam {
namespace graph {
namespace testing {

// The cost is the plain sum of the edges' robust chi-squares, without a factor of one half. An
// iteration that ends without an accepted step is counted too, but a stop on a vanishing gradient
// is not.
struct dense_lm_result {
    double cost = 0.0;
    int iterations = 0;
    double seconds = 0.0;
};

class dense_lm {
public:
    // The graph's active edges (after initializeOptimization) and their free vertices.
    explicit dense_lm(SparseOptimizer& graph) : edges_(graph.activeEdges()) {
        for (const auto& entry : graph.vertices()) {
            Vertex* v = entry.second;
            if (v->fixed()) {
                continue;
            }
            bool active = false;
            for (Edge* e : v->edges()) {
                active = active || std::find(edges_.begin(), edges_.end(), e) != edges_.end();
            }
            // A vertex touched by no active edge would only add zero columns to the Jacobian, so
            // it is left out. Free vertices of dimension 6, 6 and 3 get offsets 0, 6 and 12, with
            // 15 unknowns in all.
            if (active) {
                offsets_.push_back(unknowns_);
                vertices_.push_back(v);
                unknowns_ += v->dimension();
            }
        }
        for (Edge* e : edges_) {
            edge_offsets_.push_back(residuals_);
            residuals_ += e->dimension();
        }
    }

    dense_lm_result run(int max_iterations) {
        const auto start = std::chrono::steady_clock::now();
        dense_lm_result result;
        double cost = evaluate(nullptr);
        double lambda = -1.0;
        double nu = 2.0;
        for (int it = 0; it < max_iterations; ++it) {
            Eigen::VectorXd r;
            // This must run before jacobian(), which reads the factors stored here.
            evaluate(&r);
            const Eigen::MatrixXd j = jacobian();
            const Eigen::MatrixXd h = j.transpose() * j;
            const Eigen::VectorXd g = -j.transpose() * r;
            if (g.lpNorm<Eigen::Infinity>() < 1e-14) {
                break;
            }
            // The negative value marks damping that is not set yet; it is scaled to the problem
            // once, so a largest diagonal entry of 4e6 gives a lambda of 40.
            if (lambda < 0.0) {
                lambda = 1e-5 * h.diagonal().maxCoeff();
            }
            bool accepted = false;
            bool converged = false;
            for (int attempt = 0; attempt < 30 && !accepted; ++attempt) {
                Eigen::MatrixXd damped = h;
                damped.diagonal().array() += lambda;
                const Eigen::VectorXd dx = damped.ldlt().solve(g);
                // The test comes before apply(), so leaving the loop here leaves no pushed
                // estimate behind on the vertices.
                if (dx.norm() < 1e-15) {
                    converged = true;
                    break;
                }
                apply(dx);
                const double new_cost = evaluate(nullptr);
                // The denominator is the decrease the linear model predicts for the full squared
                // residual. Since (H + lambda I) dx = g, the value 2 g.dx - dx.H dx reduces to
                // dx.(lambda dx + g), which matches a cost without the factor one half.
                const double rho = (cost - new_cost) / dx.dot(lambda * dx + g);
                // A NaN cost makes rho NaN, which fails the comparison, so such a step is undone
                // like one that raises the cost.
                if (rho > 0.0 && std::isfinite(new_cost)) {
                    discard();
                    cost = new_cost;
                    const double t = 2.0 * rho - 1.0;
                    // A perfect prediction, rho = 1, cuts lambda to a third; rho = 0.5 leaves it
                    // unchanged; rho = 0.1 raises it by a factor of about 1.51.
                    lambda *= std::max(1.0 / 3.0, 1.0 - t * t * t);
                    nu = 2.0;
                    accepted = true;
                } else {
                    restore();
                    // Successive rejections multiply lambda by 2, 4, 8 and so on, so three in a
                    // row raise it 64-fold.
                    lambda *= nu;
                    nu *= 2.0;
                }
            }
            ++result.iterations;
            if (!accepted || converged) {
                break;
            }
        }
        result.cost = cost;
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return result;
    }

private:
    // Robust cost; with r given, also the whitened residual sqrt(w) L^T e.
    double evaluate(Eigen::VectorXd* r) {
        double cost = 0.0;
        if (r != nullptr) {
            r->resize(residuals_);
            weights_.clear();
            factors_.clear();
        }
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            Edge* e = edges_[i];
            e->computeError();
            cost += e->robustChi2();
            if (r != nullptr) {
                const int d = e->dimension();
                const Eigen::Map<const Eigen::MatrixXd> info(e->informationData(), d, d);
                // With information = L L^T, the upper factor L^T gives |L^T e|^2 = e^T information
                // e.
                Eigen::MatrixXd l = info.llt().matrixU();
                double w = 1.0;
                if (e->robustKernel() != nullptr) {
                    Eigen::Vector3d rho;
                    e->robustKernel()->robustify(e->chi2(), rho);
                    // The second entry is used as the kernel's first derivative at this
                    // chi-square. Its square root scales the rows, so J^T J and J^T r carry the
                    // weight once.
                    w = rho(1);
                }
                l *= std::sqrt(w);
                r->segment(edge_offsets_[i], d) = l * Eigen::Map<const Eigen::VectorXd>(e->errorData(), d);
                factors_.push_back(l);
            }
        }
        return cost;
    }

    // Central differences of the whitened errors, taken one tangent component at a time. The
    // robust weights stay frozen at the values evaluate() stored, so the derivative of the weight
    // itself does not enter. The edges are left holding errors of perturbed estimates, which the
    // next evaluate() recomputes.
    Eigen::MatrixXd jacobian() {
        Eigen::MatrixXd j = Eigen::MatrixXd::Zero(residuals_, unknowns_);
        constexpr double h = 1e-6;
        for (std::size_t vi = 0; vi < vertices_.size(); ++vi) {
            Vertex* v = vertices_[vi];
            std::vector<double> step(v->dimension(), 0.0);
            for (int k = 0; k < v->dimension(); ++k) {
                Eigen::MatrixXd plus(residuals_, 1);
                for (int sign = 1; sign >= -1; sign -= 2) {
                    std::fill(step.begin(), step.end(), 0.0);
                    step[k] = sign * h;
                    // Each perturbation starts from the same saved estimate and is popped
                    // afterwards, so rounding from +h and -h steps cannot build up.
                    v->push();
                    v->oplus(step.data());
                    for (std::size_t i = 0; i < edges_.size(); ++i) {
                        Edge* e = edges_[i];
                        if (std::find(e->vertices().begin(), e->vertices().end(), v) == e->vertices().end()) {
                            continue;
                        }
                        e->computeError();
                        const int d = e->dimension();
                        const Eigen::VectorXd wr = factors_[i] * Eigen::Map<const Eigen::VectorXd>(e->errorData(), d);
                        // The plus pass runs first and stores its value; the minus pass subtracts
                        // its own and divides by 2e-6.
                        if (sign > 0) {
                            j.block(edge_offsets_[i], offsets_[vi] + k, d, 1) = wr;
                        } else {
                            j.block(edge_offsets_[i], offsets_[vi] + k, d, 1) -= wr;
                            j.block(edge_offsets_[i], offsets_[vi] + k, d, 1) /= 2.0 * h;
                        }
                    }
                    v->pop();
                }
            }
        }
        return j;
    }

    // Each call pushes one saved estimate per vertex, so exactly one discard() or restore() must
    // follow.
    void apply(const Eigen::VectorXd& dx) {
        for (std::size_t vi = 0; vi < vertices_.size(); ++vi) {
            std::vector<double> step(dx.data() + offsets_[vi], dx.data() + offsets_[vi] + vertices_[vi]->dimension());
            vertices_[vi]->push();
            vertices_[vi]->oplus(step.data());
        }
    }
    void discard() {
        for (Vertex* v : vertices_) {
            v->discardTop();
        }
    }
    void restore() {
        for (Vertex* v : vertices_) {
            v->pop();
        }
    }

    std::vector<Edge*> edges_;
    std::vector<int> edge_offsets_;
    std::vector<Vertex*> vertices_;
    std::vector<int> offsets_;
    std::vector<double> weights_;
    std::vector<Eigen::MatrixXd> factors_;
    int unknowns_ = 0;
    int residuals_ = 0;
};

} // namespace testing
} // namespace graph
} // namespace vslam
