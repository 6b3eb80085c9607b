#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

namespace vslam_test {

// The fastest of `repeats` runs of f, in milliseconds.
inline double best_ms(const std::function<void()>& f, int repeats = 10) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

} // namespace vslam_test
