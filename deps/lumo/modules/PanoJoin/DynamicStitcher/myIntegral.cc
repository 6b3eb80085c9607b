/*
 * Builds running-sum tables of an image, one row and one column larger than it, from which the sum
 * over an upright rectangle follows from four entries. The cv::Mat form picks depths, allocates
 * the tables and hands raw pointers to the low-level form, which looks up the kernel for the exact
 * triple of depths. A kernel fills the sums and, where their pointers are not null, the squared
 * and the rotated sums.
 */
#include "myIntegral.h"

#include <vector>

namespace zor {

namespace {

// Rotated sums over the triangle above each entry:
// tilted(Y, X) = sum of src(y, x) for y < Y and |x - (X - 1)| <= Y - 1 - y.
// Built on a row widened by the height on both sides so that the recurrence
// T(Y, X) = T(Y-1, X-1) + T(Y-1, X+1) - T(Y-2, X) + s(Y-1, X-1) + s(Y-2, X-1)
// needs no border cases.
template <typename T, typename ST>
void tiltedSums(const T* src, int srcstep, ST* tilted, int tstep, int width, int height, int cn) {
  // In the last row the triangle reaches height - 1 columns to each side. With this margin the
  // outermost columns, which the loops leave at 0, have a true value of 0.
  const int pad = height + 1;
  const int wide = width + 1 + 2 * pad;
  std::vector<ST> rows(static_cast<size_t>(height + 1) * wide * cn, ST(0));
  auto at = [&](int y, int x, int c) -> ST& { return rows[(static_cast<size_t>(y) * wide + x + pad) * cn + c]; };
  auto pix = [&](int y, int x, int c) -> ST {
    if (y < 0 || x < 0 || x >= width) return ST(0);
    return static_cast<ST>(src[static_cast<size_t>(y) * srcstep + x * cn + c]);
  };
  for (int y = 1; y <= height; ++y) {
    for (int x = -pad + 1; x < width + 1 + pad - 1; ++x) {
      for (int c = 0; c < cn; ++c) {
        ST v = at(y - 1, x - 1, c) + at(y - 1, x + 1, c) + pix(y - 1, x - 1, c) + pix(y - 2, x - 1, c);
        // The triangles of the two entries above overlap in the one two rows up, which was
        // therefore counted twice.
        if (y >= 2) v -= at(y - 2, x, c);
        at(y, x, c) = v;
      }
    }
  }
  for (int y = 0; y <= height; ++y)
    for (int x = 0; x <= width; ++x)
      for (int c = 0; c < cn; ++c) tilted[static_cast<size_t>(y) * tstep + x * cn + c] = at(y, x, c);
}

template <typename T, typename ST, typename QT>
void integralKernel(const uchar* srcBytes, size_t srcstep, uchar* sumBytes, size_t sumstep, uchar* sqBytes,
                    size_t sqstep, uchar* tiltBytes, size_t tstep, int width, int height, int cn) {
  const T* src = reinterpret_cast<const T*>(srcBytes);
  ST* sum = reinterpret_cast<ST*>(sumBytes);
  QT* sqsum = reinterpret_cast<QT*>(sqBytes);
  // Steps become element counts, so the byte steps must be multiples of the element size.
  const int sstep = static_cast<int>(srcstep / sizeof(T));
  const int smstep = static_cast<int>(sumstep / sizeof(ST));
  const int qstep = static_cast<int>(sqstep / sizeof(QT));
  const int w = width * cn;

  for (int x = 0; x < w + cn; ++x) {
    sum[x] = ST(0);
    if (sqsum) sqsum[x] = QT(0);
  }
  for (int y = 0; y < height; ++y) {
    const T* s = w > 0 ? src + static_cast<size_t>(y) * sstep : nullptr;
    // Shifted by one pixel, so above[x] lies straight over row[x + cn]. Image rows 1 2 and 3 4
    // give table rows 0 1 3 and 0 4 10, the last entry being 3 from above plus the run 3 + 4.
    const ST* above = sum + static_cast<size_t>(y) * smstep + cn;
    ST* row = sum + static_cast<size_t>(y + 1) * smstep;
    const QT* qabove = sqsum ? sqsum + static_cast<size_t>(y) * qstep + cn : nullptr;
    QT* qrow = sqsum ? sqsum + static_cast<size_t>(y + 1) * qstep : nullptr;
    for (int c = 0; c < cn; ++c) {
      row[c] = ST(0);
      if (qrow) qrow[c] = QT(0);
      ST run = ST(0);
      QT qrun = QT(0);
      for (int x = c; x < w; x += cn) {
        const T v = s[x];
        run = static_cast<ST>(run + v);
        row[x + cn] = static_cast<ST>(above[x] + run);
        if (qrow) {
          const QT qv = static_cast<QT>(v);
          qrun = static_cast<QT>(qrun + qv * qv);
          qrow[x + cn] = static_cast<QT>(qabove[x] + qrun);
        }
      }
    }
  }
  if (tiltBytes)
    tiltedSums<T, ST>(src, sstep, reinterpret_cast<ST*>(tiltBytes), static_cast<int>(tstep / sizeof(ST)), width,
                      height, cn);
}

// 32-bit integer tables wrap modulo 2^32; do the arithmetic unsigned so the
// wrap is defined.
template <>
void integralKernel<uchar, int, int>(const uchar* srcBytes, size_t srcstep, uchar* sumBytes, size_t sumstep,
                                     uchar* sqBytes, size_t sqstep, uchar* tiltBytes, size_t tstep, int width,
                                     int height, int cn) {
  // The specialization has to stand before kKernels, which would otherwise instantiate the general
  // kernel. Signed and unsigned int have the same size, so the caller's tables can be written
  // through either type. With each pixel at 255 adding 65025, a squared window sum stays exact up
  // to 66051 such pixels.
  integralKernel<uchar, unsigned, unsigned>(srcBytes, srcstep, sumBytes, sumstep, sqBytes, sqstep, nullptr, 0,
                                            width, height, cn);
  if (tiltBytes)
    tiltedSums<uchar, unsigned>(srcBytes, static_cast<int>(srcstep), reinterpret_cast<unsigned*>(tiltBytes),
                                static_cast<int>(tstep / sizeof(unsigned)), width, height, cn);
}

using Kernel = void (*)(const uchar*, size_t, uchar*, size_t, uchar*, size_t, uchar*, size_t, int, int, int);

struct KernelEntry {
  int depth, sdepth, sqdepth;
  Kernel kernel;
};

// Looked up as whole triples. Squared sums in CV_32S go only with a CV_8U source and CV_32S sums,
// so other sources must name another sqdepth.
const KernelEntry kKernels[] = {
    {CV_8U, CV_32S, CV_64F, integralKernel<uchar, int, double>},
    {CV_8U, CV_32S, CV_32F, integralKernel<uchar, int, float>},
    {CV_8U, CV_32S, CV_32S, integralKernel<uchar, int, int>},
    {CV_8U, CV_32F, CV_64F, integralKernel<uchar, float, double>},
    {CV_8U, CV_32F, CV_32F, integralKernel<uchar, float, float>},
    {CV_8U, CV_64F, CV_64F, integralKernel<uchar, double, double>},
    {CV_16U, CV_64F, CV_64F, integralKernel<ushort, double, double>},
    {CV_16S, CV_64F, CV_64F, integralKernel<short, double, double>},
    {CV_32F, CV_32F, CV_64F, integralKernel<float, float, double>},
    {CV_32F, CV_32F, CV_32F, integralKernel<float, float, float>},
    {CV_32F, CV_64F, CV_64F, integralKernel<float, double, double>},
    {CV_64F, CV_64F, CV_64F, integralKernel<double, double, double>},
};

}  // namespace

void myIntegral(int depth, int sdepth, int sqdepth, const uchar* src, size_t srcstep, uchar* sum, size_t sumstep,
                uchar* sqsum, size_t sqsumstep, uchar* tilted, size_t tstep, int width, int height, int cn) {
  for (const KernelEntry& k : kKernels) {
    if (k.depth == depth && k.sdepth == sdepth && k.sqdepth == sqdepth) {
      k.kernel(src, srcstep, sum, sumstep, sqsum, sqsumstep, tilted, tstep, width, height, cn);
      return;
    }
  }
  cv::error(cv::Error::StsUnsupportedFormat, "", "myIntegral", __FILE__, __LINE__);
}

void myIntegral(const cv::Mat& src, cv::Mat& sum, cv::Mat& sqsum, int sdepth, int sqdepth) {
  const int depth = src.depth();
  const int cn = src.channels();
  // Depth code 0 is CV_8U, so asking for that depth selects the default too.
  sdepth = sdepth <= 0 ? (depth == CV_8U ? CV_32S : CV_64F) : CV_MAT_DEPTH(sdepth);
  sqdepth = sqdepth <= 0 ? CV_32S : CV_MAT_DEPTH(sqdepth);
  const cv::Size tableSize(src.cols + 1, src.rows + 1);
  // create keeps a buffer whose size and type already match, so repeated calls on images of one
  // size do not reallocate.
  sum.create(tableSize, CV_MAKETYPE(sdepth, cn));
  sqsum.create(tableSize, CV_MAKETYPE(sqdepth, cn));
  myIntegral(depth, sdepth, sqdepth, src.data, src.step, sum.data, sum.step, sqsum.data, sqsum.step, nullptr, 0,
             src.cols, src.rows, cn);
}

}  // namespace zor
