/*
 * Balances the colours of 4-channel byte images, brightens them by a curve over luma, and
 * estimates a haze transmission map at reduced size. Compensation writes the balanced pixels and
 * their luma in one pass; the curve is built from that whole luma plane, so brightening has to be
 * a second pass over the output. The haze stage runs dark channel, light and transmission in that
 * order, since each needs the one before. The heavy loops exist twice, as 32-pixel SSE4.1 blocks
 * and as single pixels for the remainder or for processors without SSE4.1, so a change to one form
 * needs its match in the other.
 */
#include "underwater_correction_simd_v2.h"

#include <smmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "cvt_color.h"
#include "fast_guided_filter.h"
#include "histogram.h"
#include "llog.h"
#include "simd_feature.h"

// Enables SSE4.1 for single functions, so the rest of the file still runs on older processors.
// Functions marked with it may be called only after VectorPathActive() has returned true.
#define LUMO_SSE41 __attribute__((target("sse4.1")))

namespace lumo {

namespace underwater_internal {

namespace {
std::atomic<bool> g_vector_path{true};
}

void SetVectorPathEnabled(bool enabled) { g_vector_path.store(enabled); }

bool VectorPathActive() { return g_vector_path.load() && simd_feature::SSE41Support(); }

}  // namespace underwater_internal

using namespace underwater_internal;

namespace {

constexpr float kHalfDown = 0.49999997f;

#define LUMO_LOG_CONDITION(function, condition) LOG(3) << "lumo: " << function << ": " << condition

// The operations walk flat 4-byte pixels: a matrix with gaps is copied first.
cv::Mat Continuous(const cv::Mat& m) { return m.isContinuous() ? m : m.clone(); }

// Runs block(k) for every 32-pixel block on the vector path, then pixel(i) for the rest.
template <typename Block, typename Pixel>
void ForBlocksThenPixels(int64_t n, bool vector, const Block& block, const Pixel& pixel) {
  // With n = 70 on the vector path, blocks 0 and 1 cover pixels 0 to 63 and the pixel loop takes
  // 64 to 69. Without it done stays 0 and the pixel loop takes them all.
  int64_t done = 0;
  if (vector) {
    ForEachPixel(n / 32, block);
    done = n / 32 * 32;
  }
  ForEachPixel(n - done, [&](int64_t i) { pixel(done + i); });
}

// Gains of one compensation pass.
struct Gains {
  // Byte positions inside a pixel. target is 1 or the blue position and red is the remaining
  // colour, so the two written bytes never coincide.
  int target, ref, red;
  float g1, gg, gb;
};

inline void CompensatePixel(const uint8_t* s, uint8_t* d, uint8_t* y, const Gains& k, int blue) {
  // Every input is read before d is written, so the result is the same when d and s are the same
  // pixel.
  const float T = s[k.target], Ref = s[k.ref], R = s[k.red], G = s[1], B = s[blue];
  // Carries over alpha and the channel that gets no gain; the luma below then reads d, and so sees
  // the compensated values.
  d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = s[3];
  d[k.target] = Nearest8(T + k.g1 * (255.f - T) * Ref);
  d[k.red] = Nearest8(R + (255.f - R) * (k.gg * G + k.gb * B));
  *y = static_cast<uint8_t>((4899 * d[k.red] + 9617 * d[1] + 1868 * d[blue] + 8192) >> 14);
}

// Takes byte c of each 32-bit pixel as a float, byte 0 being the lowest: 0xff281e14 with c = 1
// gives 0x1e = 30.
LUMO_SSE41 inline __m128 Channel(__m128i px, int c) {
  return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8 * c), _mm_set1_epi32(0xff)));
}

LUMO_SSE41 inline __m128i RoundClamp(__m128 v) {
  // Clamping comes before the conversion so that each lane fits one byte; a larger value would
  // spill into the neighbouring channel when shifted into place. A NaN becomes 0 here, as max
  // returns its second operand.
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.f));
  return _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(kHalfDown)));
}

// 32 pixels: four groups of eight, each two vectors of four 32-bit pixels.
LUMO_SSE41 void CompensateBlock(const uint8_t* s, uint8_t* d, uint8_t* y, const Gains& k, int blue) {
  const __m128 g1 = _mm_set1_ps(k.g1), gg = _mm_set1_ps(k.gg), gb = _mm_set1_ps(k.gb);
  const __m128 c255 = _mm_set1_ps(255.f);
  const __m128i wr = _mm_set1_epi32(9798), wg = _mm_set1_epi32(19235), wb = _mm_set1_epi32(3735);
  // Clears just the two bytes that are rewritten. For target 1 and red 2 the mask is 0xff0000ff,
  // which keeps byte 0 and alpha.
  const __m128i keep = _mm_set1_epi32(~((0xff << (8 * k.target)) | (0xff << (8 * k.red))));
  for (int q = 0; q < 8; ++q) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * q));
    const __m128 T = Channel(px, k.target), Ref = Channel(px, k.ref), R = Channel(px, k.red);
    const __m128 G = Channel(px, 1), B = Channel(px, blue);
    const __m128 inc = _mm_max_ps(_mm_mul_ps(_mm_mul_ps(g1, _mm_sub_ps(c255, T)), Ref), _mm_setzero_ps());
    const __m128i t2 = RoundClamp(_mm_add_ps(T, inc));
    const __m128 red_inc = _mm_mul_ps(_mm_sub_ps(c255, R), _mm_add_ps(_mm_mul_ps(gg, G), _mm_mul_ps(gb, B)));
    const __m128i r2 = RoundClamp(_mm_add_ps(R, red_inc));
    const __m128i out = _mm_or_si128(_mm_and_si128(px, keep), _mm_or_si128(_mm_slli_epi32(t2, 8 * k.target),
                                                                             _mm_slli_epi32(r2, 8 * k.red)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * q), out);
    // Green and blue are taken from out, not px, because one of them is the target and luma must
    // describe the compensated pixel.
    const __m128i ng = _mm_and_si128(_mm_srli_epi32(out, 8), _mm_set1_epi32(0xff));
    const __m128i nb = _mm_and_si128(_mm_srli_epi32(out, 8 * blue), _mm_set1_epi32(0xff));
    // The weights add up to 32768 and 16384 is half of that, so the shift by 15 rounds to nearest
    // and a grey of 100 stays 100.
    const __m128i luma = _mm_srli_epi32(
        _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(r2, wr), _mm_mullo_epi32(ng, wg)),
                      _mm_add_epi32(_mm_mullo_epi32(nb, wb), _mm_set1_epi32(16384))),
        15);
    // Luma is at most 255, so neither saturating pack alters it; the four results end up in the
    // low four bytes.
    const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(luma, luma), _mm_setzero_si128());
    const int packed = _mm_cvtsi128_si32(bytes);
    std::memcpy(y + 4 * q, &packed, 4);
  }
}

// 32 pixels: the offset of each pixel's luma added to its three colour bytes with saturation.
LUMO_SSE41 void BrightenBlock(uint8_t* p, const uint8_t* y, const uint8_t offset[256]) {
  // The aligned load below needs this 16-byte alignment.
  alignas(16) uint8_t d[32];
  for (int i = 0; i < 32; ++i) d[i] = offset[y[i]];
  for (int half = 0; half < 2; ++half) {
    const __m128i dv = _mm_load_si128(reinterpret_cast<const __m128i*>(d + 16 * half));
    for (int j = 0; j < 4; ++j) {
      // A shuffle index with the high bit set yields 0, so alpha gets no offset. For j = 1 the
      // indices are 4, 4, 4, z, 5, 5, 5, z and so on, giving one offset to the three colours of
      // each pixel.
      const char b0 = static_cast<char>(4 * j), b1 = b0 + 1, b2 = b0 + 2, b3 = b0 + 3, z = char(0x80);
      const __m128i spread = _mm_setr_epi8(b0, b0, b0, z, b1, b1, b1, z, b2, b2, b2, z, b3, b3, b3, z);
      uint8_t* q = p + 64 * half + 16 * j;
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_adds_epu8(px, _mm_shuffle_epi8(dv, spread)));
    }
  }
}

// 32 pixels of the transmission: 1 - omega * min(c / A) through the reciprocals.
LUMO_SSE41 void TransmissionBlock(const uint8_t* s, float* t, float omega, const float inv[3]) {
  const __m128 i0 = _mm_set1_ps(inv[0]), i1 = _mm_set1_ps(inv[1]), i2 = _mm_set1_ps(inv[2]);
  const __m128 w = _mm_set1_ps(omega), one = _mm_set1_ps(1.f);
  for (int q = 0; q < 8; ++q) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * q));
    const __m128 m = _mm_min_ps(_mm_min_ps(_mm_mul_ps(Channel(px, 0), i0), _mm_mul_ps(Channel(px, 1), i1)),
                                _mm_mul_ps(Channel(px, 2), i2));
    _mm_storeu_ps(t + 4 * q, _mm_sub_ps(one, _mm_mul_ps(w, m)));
  }
}

}  // namespace

void UnderwaterCorrectionSimdV2::ChannelCompensateBrighten(const cv::Mat& in_img, cv::Mat& out, int blue_index) {
  // On a wrong type neither out nor compensation_skipped_ changes, so both keep what they held
  // before the call.
  if (in_img.type() != CV_8UC4) {
    LUMO_LOG_CONDITION("ChannelCompensateBrighten", "CV_8UC4 != in_img.type()");
    return;
  }
  const cv::Mat src = Continuous(in_img);
  float mean[3];
  SampledChannelMeans(src, 4, mean);
  // blue_index is 0 or 2, and the exclusive-or with 2 swaps these, which gives the red position
  // for both channel orders.
  const float mb = mean[blue_index], mg = mean[1], mr = mean[blue_index ^ 2];
  // These means become divisors, as does 255 - mr, so near-zero or near-255 values would blow up
  // the gains. Writing the tests as !(x >= 0.1f) also sends NaN to the plain copy.
  if (!(mg >= 0.1f) || !(mb >= 0.1f) || mr > 254.f) {
    src.copyTo(out);
    compensation_skipped_ = true;
    return;
  }
  compensation_skipped_ = false;
  ChannelCompensateBgraSimd(src, out, mb, mg, mr, blue_index);
}

// The means come from the caller and are used as divisors unchecked: mean_g and mean_b must be
// above 0 and mean_r below 255. ChannelCompensateBrighten ensures this before it calls.
void UnderwaterCorrectionSimdV2::ChannelCompensateBgraSimd(const cv::Mat& src_img, cv::Mat& out, float mean_b,
                                                           float mean_g, float mean_r, int blue_index) {
  if (src_img.type() != CV_8UC4) {
    LUMO_LOG_CONDITION("ChannelCompensateBgraSimd", "CV_8UC4 != src.type()");
    return;
  }
  const cv::Mat src = Continuous(src_img);
  Gains k;
  k.red = blue_index ^ 2;
  // The weaker of green and blue is lifted from the stronger. With means 120 for blue and 60 for
  // green and a factor of 1, g1 = 60 / (195 * 120), so a pixel at both means gains g1 * 195 * 120
  // = 60 and reaches 120.
  if (mean_b > mean_g) {
    k.target = 1, k.ref = blue_index;
    k.g1 = tuning_.green_from_blue * (mean_b - mean_g) / ((255.f - mean_g) * mean_b);
  } else {
    k.target = blue_index, k.ref = 1;
    // Equal means need no boost; at 255 the formula would be 0 / 0.
    k.g1 = mean_g == mean_b ? 0.f : tuning_.blue_from_green * (mean_g - mean_b) / ((255.f - mean_b) * mean_g);
  }
  // The divisors cancel for a pixel at the three means, whose red then rises by the two tuned
  // RedRamp terms added together. Brighter reds gain less through the 255 - R factor.
  k.gg = tuning_.red_from_green * RedRamp(mean_g - mean_r) / ((255.f - mean_r) * mean_g);
  k.gb = tuning_.red_from_blue * RedRamp(mean_b - mean_r) / ((255.f - mean_r) * mean_b);
  if (out.data == nullptr || out.dims > 2 || out.rows != src.rows || out.cols != src.cols ||
      out.type() != CV_8UC4 || !out.isContinuous() || out.data == src.data)
    out.create(src.rows, src.cols, CV_8UC4);
  cv::Mat luma(src.rows, src.cols, CV_8UC1);
  const int64_t n = int64_t(src.rows) * src.cols;
  const uint8_t* s = src.ptr<uint8_t>();
  uint8_t* d = out.ptr<uint8_t>();
  uint8_t* y = luma.ptr<uint8_t>();
  // Read once so that both passes take the same path even if the switch is flipped meanwhile.
  const bool vector = VectorPathActive();
  ForBlocksThenPixels(
      n, vector, [&](int64_t b) { CompensateBlock(s + 128 * b, d + 128 * b, y + 32 * b, k, blue_index); },
      [&](int64_t i) { CompensatePixel(s + 4 * i, d + 4 * i, y + i, k, blue_index); });

  float table[256];
  // Without a curve the compensated image from the first pass is the final result.
  if (!BrightenCurve(luma, table)) return;
  uint8_t near[256], half_down[256];
  for (int i = 0; i < 256; ++i) {
    near[i] = Nearest8(table[i]);
    // The clamp keeps the cast within a byte, and the block pass can then look its offsets up as
    // bytes.
    half_down[i] = static_cast<uint8_t>(std::min(std::max(table[i], 0.f), 255.f) + kHalfDown);
  }
  ForBlocksThenPixels(
      n, vector, [&](int64_t b) { BrightenBlock(d + 128 * b, y + 32 * b, half_down); },
      [&](int64_t i) {
        uint8_t* p = d + 4 * i;
        const int a = near[y[i]];
        // Stops at 255 like the saturating add of the block pass: 240 with an offset of 30 gives
        // 255.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255, p[c] + a));
      });
}

void UnderwaterCorrectionSimdV2::HazeTransmissionMapCalc(const cv::Mat& img, cv::Mat& map) {
  cv::Mat reduced, grey;
  cv::resize(img, reduced, haze_size_, 0, 0, cv::INTER_LINEAR);
  aError err = ConvertImageFormat(reduced, ePixelFormat::BGRA32, ePixelFormat::GRAY, grey, false, eColorRange::FULL,
                                  eYuvEnc::BT601);
  // A failed conversion leaves map and the carried light as they were.
  if (!err.ok()) {
    LOG(3) << "lumo: " << err;
    return;
  }
  const cv::Mat dark = DarkChannel(reduced);
  const cv::Vec3f light = AtmosphericLight(reduced, grey, dark);
  // Must come before TransmissionMap, which is given the carried atmospheric_light_ and not this
  // frame's own estimate.
  CarryLight(light);
  map = TransmissionMap(reduced, atmospheric_light_);
  // Done only now because the light search above takes the byte plane. The scale of 1 keeps the
  // guide in 0 to 255, the range guide_eps has to suit.
  grey.convertTo(grey, CV_32F, 1.0, 0.0);
  isp::GuidedFilter(grey, map, map, 30, static_cast<double>(tuning_.guide_eps), 2, 65535);
}

cv::Mat UnderwaterCorrectionSimdV2::DarkChannel(const cv::Mat& img_in) {
  const cv::Mat img = Continuous(img_in);
  cv::Mat out(img.rows, img.cols, CV_8UC1);
  const uint8_t* s = img.ptr<uint8_t>();
  uint8_t* d = out.ptr<uint8_t>();
  ForEachPixel(int64_t(img.rows) * img.cols,
               [&](int64_t i) { d[i] = std::min(std::min(s[4 * i], s[4 * i + 1]), s[4 * i + 2]); });
  MorphSquare(out, HazeKernelSize(img.rows, img.cols), false);
  return out;
}

cv::Vec<float, 3> UnderwaterCorrectionSimdV2::AtmosphericLight(const cv::Mat& img_in, const cv::Mat& grey_in,
                                                               const cv::Mat& dark_in) const {
  const cv::Mat img = Continuous(img_in), grey = Continuous(grey_in), dark = Continuous(dark_in);
  // An empty image has no pixel to pick, so the light is zero.
  if (img.total() == 0) return cv::Vec<float, 3>(0.f, 0.f, 0.f);
  // The result is a flat pixel index, which is why all three planes are made continuous; they must
  // also have the same size.
  const int64_t chosen = LightPixel(grey, dark, tuning_.light_ratio);
  const uint8_t* p = img.ptr<uint8_t>() + 4 * chosen;
  return cv::Vec<float, 3>(p[0], p[1], p[2]);
}

cv::Mat UnderwaterCorrectionSimdV2::TransmissionMap(const cv::Mat& img_in, cv::Vec<float, 3> light) const {
  const cv::Mat img = Continuous(img_in);
  cv::Mat out(img.rows, img.cols, CV_32FC1);
  const uint8_t* s = img.ptr<uint8_t>();
  float* t = out.ptr<float>();
  const float omega = tuning_.haze_omega;
  const float a[3] = {LightDivisor(light[0]), LightDivisor(light[1]), LightDivisor(light[2])};
  const float inv[3] = {1.f / a[0], 1.f / a[1], 1.f / a[2]};
  ForBlocksThenPixels(
      int64_t(img.rows) * img.cols, VectorPathActive(),
      [&](int64_t b) { TransmissionBlock(s + 128 * b, t + 32 * b, omega, inv); },
      [&](int64_t i) {
        const uint8_t* p = s + 4 * i;
        // Example: pixel (100, 90, 80), divisors (200, 180, 100) and omega 0.95 give ratios 0.5,
        // 0.5 and 0.8, so t = 1 - 0.95 * 0.5 = 0.525.
        t[i] = 1.f - omega * std::min(std::min(p[0] / a[0], p[1] / a[1]), p[2] / a[2]);
      });
  MorphSquare(out, HazeKernelSize(img.rows, img.cols), true);
  return out;
}

}  // namespace lumo
