/*
 * Tabulates an 8-bit display curve and applies it to 16-bit images. MakeGammaCurveSRGB must fill
 * the table first, since UseCurve refuses an empty one. UseCurve checks types and layout, then
 * maps samples in parallel; the tasks only read the table and write separate output ranges.
 */
#include "tone_curve.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "llog.h"

namespace lumo {
namespace isp {

namespace {

// Clamps before the cast, because converting a double outside the target's range is undefined. The
// fraction is dropped, so 127.5 becomes 127.
unsigned char ClampTrunc(double v) {
  if (v > 255.0) v = 255.0;
  if (v < 0.0) v = 0.0;
  return static_cast<unsigned char>(v);
}

}  // namespace

aError MakeGammaCurveSRGB(int max, LUT<unsigned char>& curve, bool s_curve) {
  if (max < 0) {
    LOG(3) << "lumo: MakeGammaCurveSRGB: max < 0";
    return aError(-10, "");
  }
  curve.Reset(max + 1);
  const double pi = 3.14159265358979323846;
  for (int i = 0; i <= max; ++i) {
    // A one-entry table (max 0) holds 0.
    const double t = max > 0 ? static_cast<double>(i) / max : 0.0;
    // Linear near black, a power above it. With max 1023, entry 3 has t = 0.00293 and y = 0.0379,
    // which is stored as 9.
    const double y = t < 0.00304 ? 12.9231 * t : 1.055 * std::pow(t, 0.4166666666666667) - 0.055;
    double v = 255.0 * y;
    if (s_curve) {
      // A sine centred on y = 0.5, which keeps its value. The factor 1.0695 is 1 / sin(0.5 * pi /
      // 1.3), so y = 0 and y = 1 still map to about 0 and 255.
      const double s = std::sin((y - 0.5) * pi / 1.3);
      v = (s * 1.069500137375099 + 1.0) * 0.5 * 255.0;
    }
    curve.data[std::min(i, curve.max_index)] = ClampTrunc(v);
  }
  return aError(0, "");
}

template <>
aError UseCurve<unsigned char>(cv::InputArray src_array, cv::OutputArray dst_array, int dst_type,
                               const LUT<unsigned char>& curve) {
  if (src_array.kind() != cv::_InputArray::MAT || dst_array.kind() != cv::_InputArray::MAT) {
    LOG(3) << "lumo: invalid";
    return aError(-10, "");
  }
  const cv::Mat src = src_array.getMat();
  if (src.depth() != CV_16U) {
    LOG(3) << "lumo: input depth should be 16U";
    return aError(-10, "");
  }
  // The loop walks both images as flat arrays with the input's channel count.
  if (!src.empty() && (!src.isContinuous() || CV_MAT_CN(dst_type) != src.channels())) {
    LOG(3) << "lumo: UseCurve: input not continuous or channel count not matching output type";
    return aError(-10, "");
  }
  if (curve.data == nullptr || curve.size <= 0) {
    LOG(3) << "lumo: UseCurve: empty curve";
    return aError(-10, "");
  }
  // The src header holds its own reference to the input pixels, so they outlive this call even
  // when src and dst are the same Mat.
  dst_array.create(src.rows, src.cols, dst_type);
  cv::Mat dst = dst_array.getMat();
  if (dst.elemSize1() != 1) {
    LOG(3) << "lumo: lut type not match with output.";
    return aError(-10, "");
  }
  // create keeps a matching image as it is, including a view into a larger one whose rows have
  // gaps between them.
  if (!dst.empty() && !dst.isContinuous()) {
    LOG(3) << "lumo: UseCurve: output not continuous";
    return aError(-10, "");
  }
  const long long n = static_cast<long long>(src.total()) * src.channels();
  if (n > 0) {
    const uint16_t* in = src.ptr<uint16_t>();
    unsigned char* out = dst.ptr<unsigned char>();
    const unsigned char* table = curve.data;
    const int top = curve.max_index;
    tbb::parallel_for(tbb::blocked_range<long long>(0, n), [&](const tbb::blocked_range<long long>& r) {
      // Samples past the table take its last entry: with 1024 entries, 5000 reads entry 1023.
      for (long long i = r.begin(); i < r.end(); ++i) out[i] = table[std::min<int>(in[i], top)];
    });
  }
  return aError(0, "");
}

}  // namespace isp
}  // namespace lumo
