// The gray belt sampler's paths, which sampleGrayBeltRows picks by the processor: each draws the same bytes.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace zor {
namespace stitcher {
namespace belt {

// True when the processor runs the AVX2 path.
bool Avx2Runs();

// Four pixels at a time, each texel read by itself.
void GrayRowsSse2(const cv::Mat& source, cv::Mat& target, const cv::Mat& map, const cv::Vec2f& shift, uint8_t fill,
                  int rowBegin, int rowEnd);

// Eight pixels at a time, a texel and its right neighbour read together. Needs Avx2Runs(); a target
// narrower than 8, a source of fewer than 4 bytes, of 2^31 and more or of more than 2^24 texels a
// side goes the SSE2 path.
void GrayRowsAvx2(const cv::Mat& source, cv::Mat& target, const cv::Mat& map, const cv::Vec2f& shift, uint8_t fill,
                  int rowBegin, int rowEnd);

}  // namespace belt
}  // namespace stitcher
}  // namespace zor
