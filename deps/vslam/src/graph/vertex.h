#pragma once

#include <istream>
#include <ostream>
#include <stdexcept>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>

namespace vslam {
namespace graph {

class Edge;
class SparseOptimizer;

// A vertex of an optimisation graph: an estimate of fixed dimension, changed by a left
// update, with a backup stack for trial steps.
class Vertex {
public:
    virtual ~Vertex() = default;

    int id() const { return id_; }
    void setId(int id) { id_ = id; }
    bool fixed() const { return fixed_; }
    void setFixed(bool fixed) { fixed_ = fixed; }
    // Marginalised 3-vertices are eliminated through the Schur complement.
    bool marginalized() const { return marginalized_; }
    void setMarginalized(bool marginalized) { marginalized_ = marginalized; }

    virtual int dimension() const = 0;
    // Applies the update; a vertex may change the array (a held component is zeroed).
    virtual void oplus(double* update) = 0;
    virtual void setToOrigin() = 0;
    virtual void push() = 0;
    virtual void pop() = 0;
    virtual void discardTop() = 0;
    virtual int stackSize() const = 0;

    virtual bool read(std::istream& is) = 0;
    virtual bool write(std::ostream& os) const = 0;

    const std::vector<Edge*>& edges() const { return edges_; }

    // Normal-equation storage of the solver: the d x d diagonal block (column-major) and
    // the d-vector b. Null while the vertex takes no part in a run.
    double* hessianData() const { return hessian_; }
    double* bData() const { return b_; }

private:
    friend class SparseOptimizer;

    int id_ = -1;
    bool fixed_ = false;
    bool marginalized_ = false;
    std::vector<Edge*> edges_;
    double* hessian_ = nullptr;
    double* b_ = nullptr;
};

template <int D, typename T>
class BaseVertex : public Vertex {
public:
    static constexpr int Dimension = D;
    using EstimateType = T;

    int dimension() const override { return D; }
    const T& estimate() const { return estimate_; }
    void setEstimate(const T& estimate) { estimate_ = estimate; }

    void oplus(double* update) override { oplusImpl(update); }
    void setToOrigin() override { setToOriginImpl(); }
    void push() override { backup_.push_back(estimate_); }
    void pop() override {
        if (backup_.empty()) {
            throw std::logic_error("vertex backup stack is empty");
        }
        estimate_ = backup_.back();
        backup_.pop_back();
    }
    void discardTop() override {
        if (!backup_.empty()) {
            backup_.pop_back();
        }
    }
    int stackSize() const override { return static_cast<int>(backup_.size()); }

protected:
    virtual void oplusImpl(double* update) = 0;
    virtual void setToOriginImpl() = 0;

    T estimate_;
    std::vector<T, Eigen::aligned_allocator<T>> backup_;
};

} // namespace graph
} // namespace vslam
