/*
 * Builds a random grey texture from a seed and samples it at a chosen blur. The constructor layers
 * smooth noise, discs, rectangles and lines into a full-size image, then halves it repeatedly into
 * a pyramid of levels. Sampling turns a footprint in metres into a fractional level and blends the
 * two nearest levels, each read bilinearly.
 */
#include "texture.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <opencv2/imgproc.hpp>

namespace vslam_test {

texture::texture(std::uint32_t seed, int size_x, int size_y, double texels_per_metre)
    : texels_per_metre_(texels_per_metre) {
    // One generator feeds all the steps in turn, so adding, removing or moving a draw changes
    // everything drawn after it for the same seed.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    cv::Mat base(size_y, size_x, CV_32F, cv::Scalar(0));

    // Value noise over several scales.
    float amplitude = 60.0f;
    // Six passes, with spacing 64 down to 2 and amplitude falling from 60 to 36, 21.6 and so on,
    // so coarse shapes dominate.
    for (int spacing = 64; spacing >= 2; spacing /= 2) {
        // The two extra cells make the enlarged grid cover the texture: 100 texels at spacing 64
        // give 3 cells, 192 texels, which are then cropped to 100.
        cv::Mat coarse(size_y / spacing + 2, size_x / spacing + 2, CV_32F);
        for (int y = 0; y < coarse.rows; ++y) {
            for (int x = 0; x < coarse.cols; ++x) {
                coarse.at<float>(y, x) = (unit(rng) - 0.5f) * amplitude;
            }
        }
        cv::Mat fine;
        cv::resize(coarse, fine, cv::Size(coarse.cols * spacing, coarse.rows * spacing), 0, 0, cv::INTER_CUBIC);
        base += fine(cv::Rect(0, 0, size_x, size_y));
        amplitude *= 0.6f;
    }
    base += 128.0f;

    const int area = size_x * size_y;
    std::uniform_int_distribution<int> px(0, size_x - 1);
    std::uniform_int_distribution<int> py(0, size_y - 1);
    // Blobs.
    for (int i = 0; i < area / 6000 + 4; ++i) {
        const int radius = 3 + static_cast<int>(unit(rng) * 18);
        cv::circle(base, cv::Point(px(rng), py(rng)), radius, cv::Scalar(40 + unit(rng) * 180), cv::FILLED,
                   cv::LINE_AA);
    }
    // Corners: filled rectangles.
    for (int i = 0; i < area / 8000 + 4; ++i) {
        const cv::Point a(px(rng), py(rng));
        const cv::Point b(a.x + 6 + static_cast<int>(unit(rng) * 30), a.y + 6 + static_cast<int>(unit(rng) * 30));
        cv::rectangle(base, a, b, cv::Scalar(20 + unit(rng) * 215), cv::FILLED, cv::LINE_AA);
    }
    // Edges: lines across the texture.
    for (int i = 0; i < area / 20000 + 2; ++i) {
        cv::line(base, cv::Point(px(rng), py(rng)), cv::Point(px(rng), py(rng)), cv::Scalar(unit(rng) * 255),
                 2 + static_cast<int>(unit(rng) * 3), cv::LINE_AA);
    }
    // Cubic interpolation and the summed noise can leave the grey range, so values are limited
    // before the smaller levels are averaged from them.
    cv::min(cv::max(base, 0.0), 255.0, base);

    levels_.push_back(base);
    // Stops once either side reaches 1, so no side becomes 0: 96 x 48 ends at 3 x 1.
    while (levels_.back().cols > 1 && levels_.back().rows > 1) {
        cv::Mat next;
        cv::resize(levels_.back(), next, cv::Size(levels_.back().cols / 2, levels_.back().rows / 2), 0, 0,
                   cv::INTER_AREA);
        levels_.push_back(next);
    }
}

double texture::sample_level(int level, double tx, double ty) const {
    const cv::Mat& m = levels_[level];
    const double scale = 1.0 / (1 << level);
    // Texel centres sit at half-integer positions of their level.
    const double x = std::clamp(tx * scale - 0.5, 0.0, m.cols - 1.0);
    const double y = std::clamp(ty * scale - 0.5, 0.0, m.rows - 1.0);
    // On the last texel x0 steps back by one so that fx becomes 1; a level one texel wide uses
    // index 0 for both neighbours.
    const int x0 = std::min(static_cast<int>(x), m.cols - 2 < 0 ? 0 : m.cols - 2);
    const int y0 = std::min(static_cast<int>(y), m.rows - 2 < 0 ? 0 : m.rows - 2);
    const int x1 = std::min(x0 + 1, m.cols - 1);
    const int y1 = std::min(y0 + 1, m.rows - 1);
    const double fx = x - x0;
    const double fy = y - y0;
    const double top = m.at<float>(y0, x0) * (1 - fx) + m.at<float>(y0, x1) * fx;
    const double bottom = m.at<float>(y1, x0) * (1 - fx) + m.at<float>(y1, x1) * fx;
    return top * (1 - fy) + bottom * fy;
}

double texture::sample(double u, double v, double footprint) const {
    const double tx = u * texels_per_metre_;
    const double ty = v * texels_per_metre_;
    // Footprints below one texel stay at level 0. A footprint of 0.0625 m at 96 texels per metre
    // covers 6 texels, giving 2.585: level 2 and level 3 mixed with weight 0.585 on level 3.
    const double lod = std::log2(std::max(footprint * texels_per_metre_, 1.0));
    const int max_level = num_levels() - 1;
    const double clamped = std::min(lod, static_cast<double>(max_level));
    const int l0 = static_cast<int>(clamped);
    const int l1 = std::min(l0 + 1, max_level);
    const double f = clamped - l0;
    const double a = sample_level(l0, tx, ty);
    // At a whole level, including the last one, f is 0 and the second read is skipped.
    return f > 0.0 ? a * (1 - f) + sample_level(l1, tx, ty) * f : a;
}

} // namespace vslam_test
