/*
 * Smooths an image while following the edges of a guide, with the statistics gathered on copies
 * subsampled by s to save work. GuidedFilter checks its arguments, allocates the output and picks
 * the self-guided or the two-image path; both lead to Filter, which fits output = a * guide + b
 * over local windows of the small copies. Finish averages and enlarges the coefficients, and
 * GuideFinalOutput applies them to the full-size guide. The statistics use a 0 .. 255 range
 * whatever the source depth, so eps keeps one meaning for all depths.
 */
#include "fast_guided_filter.h"

#include <tbb/parallel_for.h>

#include <opencv2/imgproc.hpp>

#include "llog.h"

namespace lumo {
namespace isp {
namespace guided {

namespace {

// Factor from the source depth to the internal 0 .. 255 range.
double ToInternal(int depth, int range) {
  if (depth == CV_8U) return 1.0;
  if (depth == CV_16U) return 255.0 / range;
  return 255.0;
}

cv::Mat Subsampled(const cv::Mat& m, int s, int depth, int range) {
  cv::Mat small, f;
  // Integer division drops the remainder: 1001 columns at s = 4 give 250. GuidedFilter has already
  // made sure that neither side becomes 0.
  cv::resize(m, small, cv::Size(m.cols / s, m.rows / s), 0, 0, cv::INTER_NEAREST);
  small.convertTo(f, CV_32F, ToInternal(depth, range));
  return f;
}

cv::Mat Box(const cv::Mat& m, int k) {
  cv::Mat out;
  cv::boxFilter(m, out, CV_32F, cv::Size(k, k), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
  return out;
}

// Every channel gets the regularisation (the self-guided path takes any channel count).
cv::Scalar Eps(double eps) { return cv::Scalar::all(eps * 65025.0); }

// meanA and meanB (back in the source depth) resized to the full size, then the linear model.
void Finish(const cv::Mat& a, const cv::Mat& b, const cv::Mat& guide, cv::Mat& dst, int k, int range) {
  const int depth = guide.depth();
  cv::Mat meanA = Box(a, k), meanB = Box(b, k), meanB_src;
  // a is a ratio without a unit, but b is in the 0 .. 255 range and must return to the source's:
  // with range 1023, a b of 255 becomes 1023.
  meanB.convertTo(meanB_src, depth, 1.0 / ToInternal(depth, range));
  cv::Mat fullA, fullB;
  cv::resize(meanA, fullA, guide.size(), 0, 0, cv::INTER_LINEAR);
  cv::resize(meanB_src, fullB, guide.size(), 0, 0, cv::INTER_LINEAR);
  const int per_row = guide.cols * guide.channels();
  if (depth == CV_8U) GuideFinalOutput<unsigned char>(dst, guide, fullA, fullB, per_row, guide.rows);
  if (depth == CV_16U) GuideFinalOutput<unsigned short>(dst, guide, fullA, fullB, per_row, guide.rows);
  if (depth == CV_32F) GuideFinalOutput<float>(dst, guide, fullA, fullB, per_row, guide.rows);
}

}  // namespace

template <typename T>
void GuideFinalOutput(cv::Mat& out, const cv::Mat& guide, const cv::Mat& a, const cv::Mat& b, int elements_per_row,
                      int rows) {
  tbb::parallel_for(tbb::blocked_range<int>(0, rows, 1), [&](const tbb::blocked_range<int>& range) {
    for (int y = range.begin(); y < range.end(); ++y) {
      const T* g = guide.ptr<T>(y);
      const float* pa = a.ptr<float>(y);
      const T* pb = b.ptr<T>(y);
      T* o = out.ptr<T>(y);
      // For integer T the cast rounds and clips the sum. Element i is read before it is written,
      // so out may share the guide's buffer.
      for (int i = 0; i < elements_per_row; ++i) o[i] = cv::saturate_cast<T>(pa[i] * g[i] + pb[i]);
    }
  });
}

// The header only declares the template, so other translation units can link to just these three
// instantiations.
template void GuideFinalOutput<unsigned char>(cv::Mat&, const cv::Mat&, const cv::Mat&, const cv::Mat&, int, int);
template void GuideFinalOutput<unsigned short>(cv::Mat&, const cv::Mat&, const cv::Mat&, const cv::Mat&, int, int);
template void GuideFinalOutput<float>(cv::Mat&, const cv::Mat&, const cv::Mat&, const cv::Mat&, int, int);

namespace {

// Coefficients a, b of the local linear model of p in terms of I, then the output; self-guided
// (p is I) needs only the guide's statistics.
void Filter(const cv::Mat& guide, const cv::Mat* src, cv::Mat& dst, int r, double eps, int s, int range) {
  // Window width on the small copy: r = 8 and s = 4 give 5 samples, about the 17 pixels of the
  // full-size window.
  const int k = (2 * r) / s + 1;
  const cv::Mat I = Subsampled(guide, s, guide.depth(), range);
  const cv::Mat meanI = Box(I, k), meanII = Box(I.mul(I), k);
  const cv::Mat varI = meanII - meanI.mul(meanI);
  cv::Mat denom;
  // The variance is in squared 0 .. 255 units, hence the factor 255 * 255 in Eps: eps = 0.01 adds
  // 650.25.
  cv::add(varI, Eps(eps), denom);
  cv::Mat a, b;
  if (src == nullptr) {
    // A variance far below the added term gives a near 0 and the output tends to the local mean;
    // far above it, a nears 1 and the detail stays. With both at 650.25, a is 0.5 and b half the
    // mean.
    a = varI / denom;
    b = meanI - a.mul(meanI);
  } else {
    const cv::Mat p = Subsampled(*src, s, src->depth(), range);
    const cv::Mat meanP = Box(p, k), meanIP = Box(I.mul(p), k);
    a = (meanIP - meanI.mul(meanP)) / denom;
    b = meanP - a.mul(meanI);
  }
  Finish(a, b, guide, dst, k, range);
}

}  // namespace

aError GuidedFilterMonoSelf(const cv::Mat& src, cv::Mat& dst, int r, double eps, int s, int range) {
  Filter(src, nullptr, dst, r, eps, s, range);
  return aError(0, "");
}

aError GuidedFilterMono(const cv::Mat& guide, const cv::Mat& src, cv::Mat& dst, int r, double eps, int s, int range) {
  Filter(guide, &src, dst, r, eps, s, range);
  return aError(0, "");
}

}  // namespace guided

aError GuidedFilter(cv::InputArray guide_array, cv::InputArray src_array, cv::OutputArray dst_array, int r,
                    double eps, int s, int range) {
  if (guide_array.kind() != cv::_InputArray::MAT) {
    LOG(3) << "lumo: not implemtented. ";
    return aError(-2, "");
  }
  const cv::Mat guide = guide_array.getMat();
  const cv::Mat src = src_array.getMat();
  if (guide.depth() != src.depth()) {
    LOG(3) << "lumo: INPUT AND GUIDE DEPTH NOT MATCH!!";
    return aError(-10, "");
  }
  if (guide.size() != src.size()) {
    LOG(3) << "lumo: INPUT AND GUIDE SIZE NOT MATCH!!";
    return aError(-10, "");
  }
  const int depth = src.depth();
  if (depth != CV_8U && depth != CV_16U && depth != CV_32F) {
    LOG(3) << "lumo: type not supported";
    return aError(-3, "");
  }
  // The subsampled image must keep at least one sample.
  if (s < 1 || src.cols < s || src.rows < s) {
    LOG(3) << "lumo: GuidedFilter: s < 1 || src.cols < s || src.rows < s";
    return aError(-10, "");
  }
  if (depth == CV_8U) range = 255;
  if (depth == CV_16U && range < 1) {
    LOG(3) << "lumo: GuidedFilter: range < 1";
    return aError(-10, "");
  }
  // guide and src hold their own references to the input buffers, so they stay valid if dst is one
  // of those images and gets reallocated here. For dst equal to src, create changes nothing and
  // the filter runs in place.
  dst_array.create(src.size(), src.type());
  cv::Mat dst = dst_array.getMat();
  if (guide.data == src.data) {
    guided::GuidedFilterMonoSelf(src, dst, r, eps, s, range);
  } else if (src.channels() == guide.channels() && (src.channels() == 1 || src.channels() == 3)) {
    guided::GuidedFilterMono(guide, src, dst, r, eps, s, range);
  } else if (src.channels() == 1 && guide.channels() == 3) {
    LOG(3) << "lumo: not implemented yet";
    return aError(-2, "");
  } else {
    LOG(3) << "lumo: only supports 1 ot 3 channel image. ";
    return aError(-3, "");
  }
  return aError(0, "");
}

}  // namespace isp
}  // namespace lumo
