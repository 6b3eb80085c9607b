// Tolerant comparisons of times and speed factors (1e-6, exclusive) and of
// frame rates (0.01).
#pragma once

#include <cmath>

namespace wrex {

constexpr double kCompareEps = 0.000001;
constexpr double kFpsEps = 0.01;

inline bool equal(double a, double b) { return std::fabs(a - b) < kCompareEps; }
inline bool notEqual(double a, double b) { return !equal(a, b); }
inline bool greate(double a, double b) { return a > b && !equal(a, b); }
inline bool greateEqual(double a, double b) { return a > b || equal(a, b); }
inline bool less(double a, double b) { return a < b && !equal(a, b); }
inline bool lessEqual(double a, double b) { return a < b || equal(a, b); }
inline bool fpsEqual(double a, double b) { return std::fabs(a - b) < kFpsEps; }

}  // namespace wrex
