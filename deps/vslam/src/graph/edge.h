/*
 * Links error terms to the normal equations of the graph optimiser. A concrete edge supplies
 * computeError; linearizeOplus turns that error into numeric Jacobians, and constructQuadraticForm
 * weights them and adds the products into raw blocks lent by the vertices and by the edge's
 * off-diagonal pointer. The steps share error_, so computeError must run before chi2, and both
 * error and Jacobians must be current before the quadratic form is built. A vertex without solver
 * storage adds nothing, which is how fixed vertices stay out of the system.
 */
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <set>
#include <type_traits>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include "graph/robust_kernel.h"
#include "graph/vertex.h"

namespace vslam {
namespace graph {

// A residual of the graph over one or two vertices: measurement, information, error,
// level and an optional robust kernel that the edge owns.
class Edge {
public:
    // Slots start null and must be filled with setVertex before SparseOptimizer::addEdge, which
    // refuses an edge that holds a null or foreign vertex.
    explicit Edge(std::size_t num_vertices) : vertices_(num_vertices, nullptr) {}
    virtual ~Edge() { delete robust_kernel_; }
    // A copy would share robust_kernel_, and both destructors would delete it.
    Edge(const Edge&) = delete;
    Edge& operator=(const Edge&) = delete;

    // Tested access: an index without a vertex slot throws std::out_of_range.
    Vertex* vertex(std::size_t i) const { return vertices_.at(i); }
    void setVertex(std::size_t i, Vertex* v) { vertices_.at(i) = v; }
    const std::vector<Vertex*>& vertices() const { return vertices_; }

    int level() const { return level_; }
    // SparseOptimizer::initializeOptimization picks the edges whose level equals its argument, so
    // a change here takes effect at the next initialisation and not in the current run.
    void setLevel(int level) { level_ = level; }

    RobustKernel* robustKernel() const { return robust_kernel_; }
    // Takes ownership; null removes (and deletes) the current kernel.
    void setRobustKernel(RobustKernel* kernel) {
        // Setting the kernel already held must not delete it, or robust_kernel_ would point to
        // freed memory. Since the edge deletes its kernel, one kernel object cannot serve two
        // edges.
        if (kernel != robust_kernel_) {
            delete robust_kernel_;
        }
        robust_kernel_ = kernel;
    }

    virtual int dimension() const = 0;
    virtual void computeError() = 0;
    virtual void linearizeOplus() = 0;
    // Information-weighted squared error, without the kernel.
    virtual double chi2() const = 0;
    // The cost that the optimiser sums and compares between steps. It reads the stored error, so
    // computeError comes first. With a Huber kernel of delta 1, a chi2 of 4 counts as 2 * 2 * 1 -
    // 1 = 3.
    double robustChi2() const {
        const double c = chi2();
        if (robust_kernel_ == nullptr) {
            return c;
        }
        Eigen::Vector3d rho;
        robust_kernel_->robustify(c, rho);
        return rho(0);
    }
    virtual const double* errorData() const = 0;
    virtual const double* informationData() const = 0;

    virtual void initialEstimate(const std::set<Vertex*>& /*from*/, Vertex* /*to*/) {}
    virtual double initialEstimatePossible(const std::set<Vertex*>& /*from*/, Vertex* /*to*/) { return -1.0; }

    virtual bool read(std::istream& is) = 0;
    virtual bool write(std::ostream& os) const = 0;

    // Adds J^T W J and -J^T W e of the current linearisation to the solver storage of
    // the vertices (W the information, scaled by the kernel's weight).
    virtual void constructQuadraticForm() = 0;
    // Solver storage of the off-diagonal block (vertex 0 rows, vertex 1 columns).
    double* offDiagonalData() const { return off_diagonal_; }
    // The block belongs to the optimiser's run layout. Null means there is no cross term to fill:
    // SparseOptimizer::invalidate resets the pointer, and initialisation sets it when both
    // vertices of a two-vertex edge have storage.
    void setOffDiagonalData(double* data) { off_diagonal_ = data; }

protected:
    // The kernel's weight rho'(chi2), 1 without a kernel.
    double robustWeight() const {
        if (robust_kernel_ == nullptr) {
            return 1.0;
        }
        // Only the first derivative is used, so the residual acts as a least-squares term with
        // scaled information. Huber with delta 1 and chi2 4 gives 1 / 2 = 0.5.
        Eigen::Vector3d rho;
        robust_kernel_->robustify(chi2(), rho);
        return rho(1);
    }

private:
    friend class SparseOptimizer;

    std::vector<Vertex*> vertices_;
    // Set by SparseOptimizer::addEdge and tested there and in removeEdge, so an edge joins one
    // graph at most.
    const SparseOptimizer* graph_ = nullptr;
    int level_ = 0;
    RobustKernel* robust_kernel_ = nullptr;
    double* off_diagonal_ = nullptr;
};

// D sizes the matrices at compile time; errorData and informationData point to D and D * D
// doubles, the latter in Eigen's column order.
template <int D, typename E>
class BaseEdge : public Edge {
public:
    static constexpr int Dimension = D;
    using Measurement = E;
    using ErrorVector = Eigen::Matrix<double, D, 1>;
    using InformationType = Eigen::Matrix<double, D, D>;

    explicit BaseEdge(std::size_t num_vertices) : Edge(num_vertices) {
        information_.setIdentity();
        error_.setZero();
        // Measurements start at zero (Eigen values are otherwise left uninitialised).
        if constexpr (std::is_base_of<Eigen::MatrixBase<E>, E>::value) {
            // Chosen at compile time, because setZero would not compile for a type such as
            // SE3Quat. Types outside both branches keep what their default constructor made.
            measurement_.setZero();
        } else if constexpr (std::is_arithmetic<E>::value) {
            measurement_ = 0;
        }
    }

    int dimension() const override { return D; }
    const E& measurement() const { return measurement_; }
    void setMeasurement(const E& m) { measurement_ = m; }
    const InformationType& information() const { return information_; }
    // Expected to be symmetric: J^T W J is built from it, and the solver reads just one triangle
    // of the result.
    void setInformation(const InformationType& information) { information_ = information; }
    const ErrorVector& error() const { return error_; }
    ErrorVector& error() { return error_; }

    // Uses the last computed error: e = (1, 2) under identity information gives 5.
    double chi2() const override { return error_.dot(information_ * error_); }
    const double* errorData() const override { return error_.data(); }
    const double* informationData() const override { return information_.data(); }

protected:
    // Central differences of the error under the vertex's update, step 1e-9.
    template <typename V, typename J>
    void numericJacobian(V* v, J& jacobian) {
        // The factor is 1 / 2e-9 = 5e8. For an error that grows by 3 per unit, the two samples
        // differ by 6e-9, which gives the column value 3.
        constexpr double delta = 1e-9;
        const double scalar = 1.0 / (2.0 * delta);
        double add[V::Dimension] = {};
        for (int k = 0; k < V::Dimension; ++k) {
            // push and pop bracket each trial, so the second step starts from the same estimate as
            // the first. The vertex is changed meanwhile, so edges that share it cannot be
            // linearised at the same time.
            v->push();
            add[k] = delta;
            v->oplus(add);
            computeError();
            const ErrorVector plus = error_;
            v->pop();
            v->push();
            add[k] = -delta;
            v->oplus(add);
            computeError();
            v->pop();
            // Back to zero so that the next column moves one coordinate alone.
            add[k] = 0.0;
            // error_ holds the sample at -delta here and stays that way after the last column, so
            // callers save and restore it around this method.
            jacobian.col(k) = scalar * (plus - error_);
        }
    }

    E measurement_;
    InformationType information_;
    ErrorVector error_;
};

// V must be the real type of vertex 0, since the cast in linearizeOplus is unchecked, and
// V::Dimension must match the block size the optimiser takes from dimension().
template <int D, typename E, typename V>
class BaseUnaryEdge : public BaseEdge<D, E> {
public:
    using VertexXiType = V;
    using JacobianXiOplusType = Eigen::Matrix<double, D, V::Dimension>;

    BaseUnaryEdge() : BaseEdge<D, E>(1) { jacobian_oplus_xi_.setZero(); }

    void linearizeOplus() override {
        auto* vi = static_cast<V*>(this->vertex(0));
        // Initialisation gives a fixed vertex no Hessian block, so constructQuadraticForm returns
        // before it would read the Jacobian left unset here.
        if (vi->fixed()) {
            return;
        }
        // constructQuadraticForm needs the error at the current estimate, while numericJacobian
        // leaves a perturbed one.
        const typename BaseEdge<D, E>::ErrorVector saved = this->error_;
        this->numericJacobian(vi, jacobian_oplus_xi_);
        this->error_ = saved;
    }

    void constructQuadraticForm() override {
        Vertex* vi = this->vertex(0);
        if (vi->hessianData() == nullptr) {
            return;
        }
        const typename BaseEdge<D, E>::InformationType w = this->robustWeight() * this->information_;
        Eigen::Map<Eigen::Matrix<double, V::Dimension, V::Dimension>> h(vi->hessianData());
        Eigen::Map<Eigen::Matrix<double, V::Dimension, 1>> b(vi->bData());
        const Eigen::Matrix<double, V::Dimension, D> jtw = jacobian_oplus_xi_.transpose() * w;
        // Added and not assigned, since other edges of the vertex write to the same block. With J
        // = 2, W = 3 and e = 1, h grows by 12 and b falls by 6.
        h.noalias() += jtw * jacobian_oplus_xi_;
        b.noalias() -= jtw * this->error_;
    }

    const JacobianXiOplusType& jacobianOplusXi() const { return jacobian_oplus_xi_; }

protected:
    JacobianXiOplusType jacobian_oplus_xi_;
};

template <int D, typename E, typename V0, typename V1>
class BaseBinaryEdge : public BaseEdge<D, E> {
public:
    using VertexXiType = V0;
    using VertexXjType = V1;
    using JacobianXiOplusType = Eigen::Matrix<double, D, V0::Dimension>;
    using JacobianXjOplusType = Eigen::Matrix<double, D, V1::Dimension>;

    BaseBinaryEdge() : BaseEdge<D, E>(2) {
        jacobian_oplus_xi_.setZero();
        jacobian_oplus_xj_.setZero();
    }

    void linearizeOplus() override {
        auto* vi = static_cast<V0*>(this->vertex(0));
        auto* vj = static_cast<V1*>(this->vertex(1));
        // Saved once for both calls: numericJacobian recomputes error_ for itself and never reads
        // the value it finds.
        const typename BaseEdge<D, E>::ErrorVector saved = this->error_;
        if (!vi->fixed()) {
            this->numericJacobian(vi, jacobian_oplus_xi_);
        }
        if (!vj->fixed()) {
            this->numericJacobian(vj, jacobian_oplus_xj_);
        }
        this->error_ = saved;
    }

    void constructQuadraticForm() override {
        Vertex* vi = this->vertex(0);
        Vertex* vj = this->vertex(1);
        const bool free_i = vi->hessianData() != nullptr;
        const bool free_j = vj->hessianData() != nullptr;
        // With no storage at either end there is no block to add to, and the edge just contributes
        // to the cost.
        if (!free_i && !free_j) {
            return;
        }
        const typename BaseEdge<D, E>::InformationType w = this->robustWeight() * this->information_;
        const Eigen::Matrix<double, D, 1> we = w * this->error_;
        if (free_i) {
            Eigen::Map<Eigen::Matrix<double, V0::Dimension, V0::Dimension>> h(vi->hessianData());
            Eigen::Map<Eigen::Matrix<double, V0::Dimension, 1>> b(vi->bData());
            h.noalias() += jacobian_oplus_xi_.transpose() * w * jacobian_oplus_xi_;
            b.noalias() -= jacobian_oplus_xi_.transpose() * we;
        }
        if (free_j) {
            Eigen::Map<Eigen::Matrix<double, V1::Dimension, V1::Dimension>> h(vj->hessianData());
            Eigen::Map<Eigen::Matrix<double, V1::Dimension, 1>> b(vj->bData());
            h.noalias() += jacobian_oplus_xj_.transpose() * w * jacobian_oplus_xj_;
            b.noalias() -= jacobian_oplus_xj_.transpose() * we;
        }
        // The cross block is needed only when both ends move. Its transpose is not stored, as the
        // solver works on the upper triangle.
        if (free_i && free_j && this->offDiagonalData() != nullptr) {
            Eigen::Map<Eigen::Matrix<double, V0::Dimension, V1::Dimension>> hij(this->offDiagonalData());
            hij.noalias() += jacobian_oplus_xi_.transpose() * w * jacobian_oplus_xj_;
        }
    }

    const JacobianXiOplusType& jacobianOplusXi() const { return jacobian_oplus_xi_; }
    const JacobianXjOplusType& jacobianOplusXj() const { return jacobian_oplus_xj_; }

protected:
    JacobianXiOplusType jacobian_oplus_xi_;
    JacobianXjOplusType jacobian_oplus_xj_;
};

} // namespace graph
} // namespace vslam
