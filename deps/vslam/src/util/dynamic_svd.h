#pragma once

// Eigen's singular value decomposition of dynamic-size matrices, instantiated once, in
// solve/pnp_solver.cc: with its QR preconditioners it costs a unit several seconds of
// compile time, and the PnP solver's unit has the product and Householder kernels it
// shares anyway.

#include <Eigen/SVD>

extern template class Eigen::JacobiSVD<Eigen::MatrixXd>;
