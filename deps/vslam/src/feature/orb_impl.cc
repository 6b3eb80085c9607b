#include "feature/orb_impl.h"

#include <cmath>

#include "feature/orb_point_pairs.h"

namespace vslam {
namespace feature {

namespace {

// Cosine by a reduced polynomial, in single precision.
float ApproxCos(float theta) {
    const float product = theta * 0.15915494f;
    float k = std::trunc(product);
    if (k > product)
        k -= 1.0f;
    const float x = std::fabs(theta + k * -6.2831855f);
    auto P = [](float t) { return 0.99940306f + t * (-0.49558073f + 0.036791678f * t); };
    if (x < 1.5707964f)
        return P(x * x);
    if (x < 3.1415927f)
        return -P((3.1415927f - x) * (3.1415927f - x));
    if (x < 4.712389f)
        return -P((x - 3.1415927f) * (x - 3.1415927f));
    return P((6.2831855f - x) * (6.2831855f - x));
}

}  // namespace

orb_impl::orb_impl() {
    for (int v = 0; v <= 11; ++v)
        row_half_widths_[v] = static_cast<int>(std::lround(std::sqrt(225.0 - v * v)));
    for (int v = 15, k = 0; v >= 11; --v) {
        while (row_half_widths_[k] == row_half_widths_[k + 1])
            ++k;
        row_half_widths_[v] = k;
        ++k;
    }
}

float orb_impl::ic_angle(const cv::Mat& image, const cv::Point2f& point) const {
    const int row = cvRound(point.y), col = cvRound(point.x);
    const int step = static_cast<int>(image.step1());
    const uchar* centre = image.ptr<uchar>(row) + col;
    int m10 = 0, m01 = 0;
    for (int u = -15; u <= 15; ++u)
        m10 += u * centre[u];
    for (int v = 1; v <= 15; ++v) {
        const int d = row_half_widths_[v];
        int row_sum = 0;
        for (int u = -d; u <= d; ++u) {
            const int p = centre[u + v * step], q = centre[u - v * step];
            m10 += u * (p + q);
            row_sum += p - q;
        }
        m01 += v * row_sum;
    }
    return cv::fastAtan2(static_cast<float>(m01), static_cast<float>(m10));
}

void orb_impl::compute_orb_descriptor(const cv::KeyPoint& keypoint, const cv::Mat& image, uchar* desc) const {
    const float angle = static_cast<float>(keypoint.angle * M_PI / 180.0);
    const float c = ApproxCos(angle), s = ApproxCos(1.5707964f - angle);
    const uchar* centre = image.ptr<uchar>(cvRound(keypoint.pt.y)) + cvRound(keypoint.pt.x);
    const int step = static_cast<int>(image.step);
    auto sample = [&](int n) {
        const float px = orb_point_pairs[n * 2], py = orb_point_pairs[n * 2 + 1];
        return centre[cvRound(px * s + py * c) * step + cvRound(px * c - py * s)];
    };
    for (int i = 0; i < 32; ++i) {
        uchar byte = 0;
        for (int j = 0; j < 8; ++j) {
            const int pair = 8 * i + j;
            if (sample(pair * 2) < sample(pair * 2 + 1))
                byte |= static_cast<uchar>(1 << j);
        }
        desc[i] = byte;
    }
}

}  // namespace feature
}  // namespace vslam
