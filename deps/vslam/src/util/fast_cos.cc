/*
 * Reduces the angle to one turn, folds that into the first quadrant and evaluates a quadratic in
 * the squared angle.
 */
#include "util/fast_cos.h"

#include <cmath>

namespace vslam {
namespace util {

namespace {

float polynomial(float z) {
    return (z * 0.03679168f - 0.49558073f) * z + 0.99940306f;
}

} // namespace

float fast_cos(float angle) {
    const float turns = angle * 0.15915494f;
    // The cast truncates towards zero, so negative turns need the step down: -0.25 gives k = 0,
    // then -1, and y is 0.75 turn.
    float k = static_cast<float>(static_cast<int>(turns));
    if (k > turns) {
        k -= 1.0f;
    }
    const float y = std::abs(angle + k * -6.2831855f);
    if (y < 1.5707964f) {
        return polynomial(y * y);
    }
    if (y < 3.1415927f) {
        return -polynomial((3.1415927f - y) * (3.1415927f - y));
    }
    if (y < 4.712389f) {
        return -polynomial((y - 3.1415927f) * (y - 3.1415927f));
    }
    return polynomial((6.2831855f - y) * (6.2831855f - y));
}

} // namespace util
} // namespace vslam
