#include "feature/orb_impl.h"

#include <emmintrin.h>

#include <cmath>

#include "feature/orb_point_pairs.h"
#include "util/fast_cos.h"

namespace vslam {
namespace feature {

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
    // Columns -15 to 0 from one load and 0 to 15 from another, eight 16-bit lanes a quarter; integer
    // sums, so the same moments as column by column. A lane counts where its reach is within the
    // row's half width: its column's distance, and out of reach for the second load's column 0,
    // which the first load counts.
    const __m128i zero = _mm_setzero_si128();
    const __m128i u[4] = {_mm_setr_epi16(-15, -14, -13, -12, -11, -10, -9, -8),
                          _mm_setr_epi16(-7, -6, -5, -4, -3, -2, -1, 0), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                          _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15)};
    const __m128i reach[4] = {_mm_setr_epi16(15, 14, 13, 12, 11, 10, 9, 8), _mm_setr_epi16(7, 6, 5, 4, 3, 2, 1, 0),
                              _mm_setr_epi16(16, 1, 2, 3, 4, 5, 6, 7), u[3]};
    const auto quarters = [zero](const uchar* at, __m128i (&out)[4]) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 15));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        out[0] = _mm_unpacklo_epi8(l, zero);
        out[1] = _mm_unpackhi_epi8(l, zero);
        out[2] = _mm_unpacklo_epi8(r, zero);
        out[3] = _mm_unpackhi_epi8(r, zero);
    };
    __m128i m10 = zero, m01 = zero;
    __m128i p[4], q[4];
    quarters(centre, p);
    for (int k = 0; k < 4; ++k)
        m10 = _mm_add_epi32(m10, _mm_madd_epi16(p[k], u[k]));
    for (int v = 1; v <= 15; ++v) {
        const __m128i within = _mm_set1_epi16(static_cast<short>(row_half_widths_[v] + 1));
        const __m128i weight = _mm_set1_epi16(static_cast<short>(v));
        quarters(centre + v * step, p);
        quarters(centre - v * step, q);
        for (int k = 0; k < 4; ++k) {
            const __m128i counts = _mm_cmpgt_epi16(within, reach[k]);
            m10 = _mm_add_epi32(m10, _mm_madd_epi16(_mm_add_epi16(p[k], q[k]), _mm_and_si128(u[k], counts)));
            m01 = _mm_add_epi32(m01, _mm_madd_epi16(_mm_sub_epi16(p[k], q[k]), _mm_and_si128(weight, counts)));
        }
    }
    alignas(16) int s10[4], s01[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(s10), m10);
    _mm_store_si128(reinterpret_cast<__m128i*>(s01), m01);
    return cv::fastAtan2(static_cast<float>(s01[0] + s01[1] + s01[2] + s01[3]),
                         static_cast<float>(s10[0] + s10[1] + s10[2] + s10[3]));
}

void orb_impl::compute_orb_descriptor(const cv::KeyPoint& keypoint, const cv::Mat& image, uchar* desc) const {
    const float angle = static_cast<float>(keypoint.angle * M_PI / 180.0);
    const float c = util::fast_cos(angle), s = util::fast_cos(1.5707964f - angle);
    const uchar* centre = image.ptr<uchar>(cvRound(keypoint.pt.y)) + cvRound(keypoint.pt.x);
    const int step = static_cast<int>(image.step);
    // The pattern's points turned by the angle, four at a time: the same products and sums as one
    // by one, rounded as cvRound rounds (to nearest, ties to even).
    constexpr int points = 2 * orb_point_pair_count;
    alignas(16) uchar pixels[points];
    const __m128 vc = _mm_set1_ps(c), vs = _mm_set1_ps(s);
    for (int n = 0; n < points; n += 4) {
        const __m128 a = _mm_loadu_ps(orb_point_pairs + 2 * n), b = _mm_loadu_ps(orb_point_pairs + 2 * n + 4);
        const __m128 px = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 py = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        alignas(16) int ys[4], xs[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(ys),
                        _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(px, vs), _mm_mul_ps(py, vc))));
        _mm_store_si128(reinterpret_cast<__m128i*>(xs),
                        _mm_cvtps_epi32(_mm_sub_ps(_mm_mul_ps(px, vc), _mm_mul_ps(py, vs))));
        for (int k = 0; k < 4; ++k)
            pixels[n + k] = centre[ys[k] * step + xs[k]];
    }
    // Eight pairs a byte: the first pixels in the even bytes, the second in the odd ones.
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (int i = 0; i < 32; ++i) {
        const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(pixels + 16 * i));
        const __m128i darker = _mm_cmplt_epi16(_mm_and_si128(p, low), _mm_srli_epi16(p, 8));
        desc[i] = static_cast<uchar>(_mm_movemask_epi8(_mm_packs_epi16(darker, darker)));
    }
}

}  // namespace feature
}  // namespace vslam
