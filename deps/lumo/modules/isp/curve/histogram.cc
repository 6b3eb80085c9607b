/*
 * Builds a subsampled histogram and finds the bin above which a given share of the counts lies.
 * MakeHistogram sizes and zeroes the table, then Count fills it for one or three channels.
 * UpperBound reads the finished table without changing it.
 */
#include "histogram.h"

#include <algorithm>
#include <cmath>

#include "llog.h"

namespace lumo {
namespace isp {

namespace {

// Samples above the expected maximum land in the last bin. Three-channel counts are pooled and
// divided by 3 only after the whole image is read; the division is integral, so a bin with 2
// counts becomes 0.
template <typename T>
void Count(const cv::Mat& src, int step, int shift, LUT<unsigned int>& hist) {
  const int channels = src.channels();
  for (int y = 0; y < src.rows; y += step) {
    const T* row = src.ptr<T>(y);
    for (int x = 0; x < src.cols; x += step) {
      for (int c = 0; c < channels; ++c) {
        const int bin = std::min(static_cast<int>(row[x * channels + c]) >> shift, hist.max_index);
        ++hist.data[bin];
      }
    }
  }
  if (channels == 3) {
    for (int i = 0; i < hist.size; ++i) hist.data[i] /= 3;
  }
}

}  // namespace

aError MakeHistogram(cv::InputArray src_array, uint16_t max_value, LUT<unsigned int>& hist, int step) {
  if (src_array.kind() != cv::_InputArray::MAT) {
    LOG(3) << "lumo: not supported type";
    return aError(-2, "");
  }
  const cv::Mat src = src_array.getMat();
  if (src.depth() != CV_8U && src.depth() != CV_16U) {
    LOG(3) << "lumo: unsupported type";
    return aError(-3, "");
  }
  if (step < 1) {
    LOG(3) << "lumo: MakeHistogram: step < 1";
    return aError(-10, "");
  }
  int shift = 0;
  if (src.depth() == CV_8U) {
    hist.Reset(256);
  } else {
    const int m = max_value;
    // The shift keeps wide ranges near 8192 bins: 16383 gives shift 1 and 8192 bins, 65535 gives
    // shift 3 and also 8192.
    shift = m < 8192 ? 0 : m <= 16384 ? 1 : m <= 32770 ? 2 : 3;
    hist.Reset((m >> shift) + 1);
  }
  // Other channel counts, like an empty image, still return success, with every bin 0.
  const bool counted = src.channels() == 1 || src.channels() == 3;
  if (counted && !src.empty()) {
    if (src.depth() == CV_8U) {
      Count<uint8_t>(src, step, 0, hist);
    } else {
      Count<uint16_t>(src, step, shift, hist);
    }
  }
  return aError(0, "");
}

// With bins 5, 3, 2 and fraction 0.25 the target is trunc(3.5) = 3: bin 2 collects 2, bin 1 brings
// it to 5, so the result is 1 and covered is 0.5.
int UpperBound(const LUT<unsigned int>& hist, float fraction, float* covered) {
  if (hist.data == nullptr || hist.size <= 0) {
    if (covered) *covered = 0.0f;
    return 0;
  }
  float total = 0.0f;
  for (int i = 0; i < hist.size; ++i) total += static_cast<float>(hist.data[i]);
  const float target = std::trunc(fraction * total + 1.0f);
  int b = hist.max_index + 1;
  float collected = 0.0f;
  if (target > 0.0f) {
    // Ends at bin 0 when the target is out of reach (empty histogram, fraction near 1).
    do {
      --b;
      collected += static_cast<float>(hist[b]);
    } while (collected < target && b > 0);
  }
  if (covered) *covered = total > 0.0f ? collected / total : 0.0f;
  return b;
}

}  // namespace isp
}  // namespace lumo
