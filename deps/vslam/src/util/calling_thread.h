#pragma once

#include <opencv2/core/utility.hpp>

namespace vslam {
namespace util {

// Runs f with OpenCV's parallel loops on the calling thread: OpenCV runs a one-stripe loop on
// its caller and the loops nested in it serially. A frame's conversion, pyramid, blurs and
// corner search are too small to share out; on the pool's workers they cost more processor
// time in spinning between the loops than in the loops themselves.
template <typename F>
void on_calling_thread(F&& f) {
    cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) { f(); });
}

} // namespace util
} // namespace vslam
