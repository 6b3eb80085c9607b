#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace vslam_test {

// Procedural grey texture (multi-scale noise, edges, blobs, corners) with a mip chain.
class texture {
public:
    // size_x, size_y in texels; texels_per_metre maps plane coordinates to texels.
    texture(std::uint32_t seed, int size_x, int size_y, double texels_per_metre);

    // Grey value in [0, 255] at plane coordinates (u, v) in metres, for a footprint
    // of the given size in metres (selects and blends the mip levels).
    double sample(double u, double v, double footprint) const;

    int num_levels() const { return static_cast<int>(levels_.size()); }
    double texels_per_metre() const { return texels_per_metre_; }

private:
    double sample_level(int level, double tx, double ty) const;

    std::vector<cv::Mat> levels_;
    double texels_per_metre_;
};

} // namespace vslam_test
