/*
 * Computes the cartoon effect's lookup tables and runs its three image steps on the CPU. Init must
 * come first, since the edge, smoothing and colour code all read its tables. Step 1 fills the
 * images numbered 1, step 2 smooths edges2_ along field2_, and step 3 merges yuv3_ with edges3_
 * into the output; none of these steps moves an image from one number to the next. Intermediate
 * images are members and are reused between calls.
 */
#include "cartoon_style_base.h"

#include <opencv2/imgproc.hpp>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "cartoon_look_tables.h"
#include "cvt_color.h"

namespace lumo {

namespace {

uint8_t RoundToByte(float v) { return uint8_t(std::min(255, std::max(0, cvRound(v)))); }

// Every per-pixel loop: one row per index, rows independent.
template <typename Row>
void ForEachRow(int first, int last, const Row& row) {
  // Images of fewer than three rows give EdgeXDoG an empty or reversed range, which is skipped
  // here.
  if (last > first) tbb::parallel_for(first, last, row);
}

}  // namespace

aError CartoonStyleBase::Init(int width, int height) {
  // Fixed-point Gaussian weights, 256 standing for 1: entry 0 is 256, entry 1 is 248 and entry 9
  // is 20. LicFilter starts at entry 1.
  licWeights_.resize(size_t(weightCount_));
  for (int i = 0; i < weightCount_; ++i)
    licWeights_[size_t(i)] = int(std::exp(-float(i * i) / weightSpread_) * 256.0f);

  // The factor is 1 / 51, so luma snaps to the nearest of the six levels 0, 51, 102, 153, 204 and
  // 255: 100 becomes 102 and 130 becomes 153.
  for (int i = 0; i < 256; ++i) quantTable_[size_t(i)] = RoundToByte(std::floor(float(i) * 0.019607844f + 0.5f) * 51.0f);

  // Read one number of each text in turn; node n's red index runs fastest.
  colorLut_.assign(size_t(kLutNodes * kLutNodes * kLutNodes * 3), 0);
  std::istringstream blue(kCartoonLookBlue), green(kCartoonLookGreen), red(kCartoonLookRed);
  std::istringstream* channels[3] = {&blue, &green, &red};
  for (size_t n = 0; n < size_t(kLutNodes * kLutNodes * kLutNodes); ++n) {
    for (size_t c = 0; c < 3; ++c) {
      // A 16-bit variable makes the stream parse a number; extracting into a uint8_t would read a
      // single character. If a text runs out, the entry stays 0.
      uint16_t v = 0;
      *channels[c] >> v;
      colorLut_[n * 3 + c] = uint8_t(v);
    }
  }

  const float tau = xdogParams_[2], phi = xdogParams_[3];
  xdogTable_.resize(256 * 256);
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const float d = float(a) - float(b) * tau;
      // Indexed by the narrow blur, then the wide one. With tau 0.97 and phi 10, equal blurs of
      // 100 give d = 3 and 255; 96 against 99 gives d = -0.03 and 181; 90 against 100 gives 0.
      xdogTable_[size_t(a) * 256 + size_t(b)] = d >= 0.0f ? 255 : RoundToByte((std::tanh(d * phi) + 1.0f) * 255.0f);
    }
  }
  width_ = width;
  height_ = height;
  return aError();
}

aError CartoonStyleBase::CartoonFrame(cv::Mat, cv::Mat&) { return aError(-2, ""); }

void CartoonStyleBase::GetGrayImage(const cv::Mat& src, cv::Mat& dst) {
  dst.create(src.size(), CV_8UC1);
  cv::extractChannel(src, dst, 0);
}

void CartoonStyleBase::EdgeXDoG(const cv::Mat& gray, cv::Mat& edges, const std::vector<float>& params) {
  // Only k and sigma are taken from params; tau and phi are already built into xdogTable_ from
  // xdogParams_. The defaults blur with sigmas 0.8 and 3.6, and the empty size lets OpenCV derive
  // the kernel from sigma.
  cv::GaussianBlur(gray, blurNarrow_, cv::Size(0, 0), params[1]);
  cv::GaussianBlur(gray, blurWide_, cv::Size(0, 0), params[0] * params[1]);
  edges.create(gray.size(), CV_8UC1);
  // The loop below leaves out the outermost pixels, so this fill is what gives them their value.
  edges.setTo(255);
  const int cols = gray.cols;
  ForEachRow(1, gray.rows - 1, [&](int y) {
    const uint8_t* narrow = blurNarrow_.ptr<uint8_t>(y);
    const uint8_t* wide = blurWide_.ptr<uint8_t>(y);
    uint8_t* out = edges.ptr<uint8_t>(y);
    for (int x = 1; x < cols - 1; ++x) out[x] = xdogTable_[size_t(narrow[x]) * 256 + wide[x]];
  });
}

void CartoonStyleBase::CalcSST(const cv::Mat& gray, cv::Mat& tensor, int ksize) {
  // A 3 x 3 Sobel of 8-bit data reaches 1020 in either direction, which needs the signed 16-bit
  // result.
  cv::Sobel(gray, gradX_, CV_16S, 1, 0, 3, 1, 0);
  cv::Sobel(gray, gradY_, CV_16S, 0, 1, 3, 1, 0);
  tensor_.create(gray.size(), CV_32FC3);
  const int cols = gray.cols;
  ForEachRow(0, gray.rows, [&](int y) {
    const int16_t* dx = gradX_.ptr<int16_t>(y);
    const int16_t* dy = gradY_.ptr<int16_t>(y);
    float* t = tensor_.ptr<float>(y);
    for (int x = 0; x < cols; ++x) {
      const float gx = float(dx[x]) / 255.0f, gy = float(dy[x]) / 255.0f;
      // Products are smoothed instead of the gradients themselves, because the opposite gradients
      // on the two sides of a thin line would cancel out: 1 and -1 average to 0, their squares to
      // 1.
      t[3 * x] = gx * gx;
      t[3 * x + 1] = gx * gy;
      t[3 * x + 2] = gy * gy;
    }
  });
  // For ksize 13 sigma is 338, far wider than the window, so the blur is close to a plain average.
  const float sigma = float(ksize + ksize) * float(ksize);
  cv::GaussianBlur(tensor_, tensor, cv::Size(ksize, ksize), sigma);
}

void CartoonStyleBase::CalcVectorField(const cv::Mat& gray, cv::Mat& field, int ksize, float step) {
  field.create(gray.size(), CV_32FC2);
  CalcSST(gray, tensorSmooth_, ksize);
  const int cols = gray.cols;
  ForEachRow(0, gray.rows, [&](int y) {
    const float* t = tensorSmooth_.ptr<float>(y);
    float* f = field.ptr<float>(y);
    for (int x = 0; x < cols; ++x) {
      const float E = t[3 * x], F = t[3 * x + 1], G = t[3 * x + 2];
      // Eigenvalues of the symmetric matrix (E, F; F, G). The one larger in magnitude belongs to
      // the direction across the edge, and the vector stored below is perpendicular to it.
      const float D = std::sqrt((E - G) * (E - G) + 4.0f * F * F);
      const float lambda1 = (E + G + D) / 2.0f, lambda2 = (E + G - D) / 2.0f;
      const float lambda = std::fabs(lambda2) < std::fabs(lambda1) ? lambda1 : lambda2;
      // Perpendicular to the eigenvector (F, lambda - E). That form vanishes where F is 0
      // and lambda is E (an edge along the y axis); the eigenvector is then (lambda - G, F).
      const float theta = (F == 0.0f && lambda - E == 0.0f && G - lambda != 0.0f) ? std::atan2(G - lambda, F)
                                                                                 : std::atan2(-F, lambda - E);
      // E = 4 with F = G = 0, a gradient along x, gives an angle of -90 degrees and a vector along
      // y. On flat ground all three are 0, the angle is 0 and the vector is (step, 0), so
      // LicFilter still has a direction to follow there.
      f[2 * x] = std::cos(theta) * step;
      f[2 * x + 1] = std::sin(theta) * step;
    }
  });
}

void CartoonStyleBase::LicFilter(cv::Mat& image, const cv::Mat& field, int length) {
  // The traces read neighbouring pixels of the unfiltered image, so the result needs its own
  // buffer and replaces image only at the end.
  cv::Mat result(image.size(), CV_8UC1);
  const int rows = image.rows, cols = image.cols;
  // Weights past the table would be read otherwise.
  const int samples = std::min(length, weightCount_);
  const float eps = licEpsilon_;
  const uint8_t* pixels = image.data;
  const size_t pixelStep = image.step[0];
  const float* vectors = field.ptr<float>();
  const size_t fieldStep = field.step[0] / sizeof(float);
  const int* weights = licWeights_.data();
  ForEachRow(0, rows, [&](int y) {
    uint8_t* out = result.ptr<uint8_t>(y);
    if (samples < 2) {
      std::fill(out, out + cols, uint8_t(0));
      return;
    }
    for (int x = 0; x < cols; ++x) {
      // Starting at 1 avoids a division by zero when no sample is taken. It also darkens slightly:
      // for length 10 the full weights add up to 2260, and a uniform 255 becomes 255 * 2260 /
      // 2261, truncated to 254.
      int sum = 0, weightSum = 1;
      const float* start = vectors + size_t(y) * fieldStep + 2 * size_t(x);
      // One trace runs against the field and one along it. Both begin on the pixel itself, which
      // therefore counts twice.
      for (int trace = 0; trace < 2; ++trace) {
        const float dir = trace == 0 ? -1.0f : 1.0f;
        float px = float(x), py = float(y);
        float dx = dir * start[0], dy = dir * start[1];
        for (int k = 1; k < samples; ++k) {
          // Truncation toward zero: positions between -1 and 0 still read row or column 0.
          const int ix = int(px), iy = int(py);
          if (ix < 0 || iy < 0 || ix >= cols || iy >= rows) break;
          const float* v = vectors + size_t(iy) * fieldStep + 2 * size_t(ix);
          const float vx = v[0], vy = v[1];
          if (vx == 0.0f && vy == 0.0f) break;
          const int w = weights[k];
          sum += w * pixels[size_t(iy) * pixelStep + size_t(ix)];
          weightSum += w;
          // A tangent and its opposite describe the same edge, so the vector is flipped when it
          // points against the last step: after (2, 0), a field value of (-2, 0) continues as (2,
          // 0). At a right angle the sign is 0, and the trace stays where it is for its remaining
          // samples.
          const float dot = dx * vx + dy * vy;
          const float sign = dot < -eps ? -1.0f : (dot > eps ? 1.0f : 0.0f);
          dx = sign * vx;
          dy = sign * vy;
          px += dx;
          py += dy;
        }
      }
      out[x] = uint8_t(sum / weightSum);
    }
  });
  image = result;
}

void CartoonStyleBase::LookUp(const uint8_t* bgr, uint8_t* dst) const {
  // The high four bits choose the node and the low four the position towards the next one: 200 is
  // node 12 plus 8 / 16, halfway to node 13.
  const int hi[3] = {bgr[0] >> 4, bgr[1] >> 4, bgr[2] >> 4};
  const int lo[3] = {bgr[0] & 15, bgr[1] & 15, bgr[2] & 15};
  int acc[3] = {0, 0, 0};
  for (int corner = 0; corner < 8; ++corner) {
    const int dB = (corner >> 2) & 1, dG = (corner >> 1) & 1, dR = corner & 1;
    // Past the last node the neighbour is node 15 itself, so inputs from 240 to 255 all give that
    // node's value along the axis.
    const int b = std::min(hi[0] + dB, 15), g = std::min(hi[1] + dG, 15), r = std::min(hi[2] + dR, 15);
    const int w = (dR ? lo[2] : 16 - lo[2]) * (dG ? lo[1] : 16 - lo[1]) * (dB ? lo[0] : 16 - lo[0]);
    const uint8_t* e = &colorLut_[((size_t(b) * kLutNodes + size_t(g)) * kLutNodes + size_t(r)) * 3];
    acc[0] += w * e[0];
    acc[1] += w * e[1];
    acc[2] += w * e[2];
  }
  // The eight weights add up to 16 * 16 * 16 = 4096, which the shift by 12 divides out. Writing
  // only now lets dst be the input pixel, as CartoonLUT needs.
  dst[0] = uint8_t(acc[0] >> 12);
  dst[1] = uint8_t(acc[1] >> 12);
  dst[2] = uint8_t(acc[2] >> 12);
}

void CartoonStyleBase::CartoonLUT(cv::Mat& image) {
  const int cols = image.cols;
  ForEachRow(0, image.rows, [&](int y) {
    uint8_t* p = image.ptr<uint8_t>(y);
    for (int x = 0; x < cols; ++x, p += 3) LookUp(p, p);
  });
}

void CartoonStyleBase::GetCarToon(const cv::Mat& edges, cv::Mat& yuv, cv::Mat& out) {
  const int cols = yuv.cols;
  ForEachRow(0, yuv.rows, [&](int y) {
    uint8_t* p = yuv.ptr<uint8_t>(y);
    const uint8_t* e = edges.ptr<uint8_t>(y);
    // Luma 100 is posterised to 102 and, with an edge value of 255, ends at 101 because of the
    // division by 256; an edge value of 0 turns it to 0. The two chroma channels keep their
    // values.
    for (int x = 0; x < cols; ++x, p += 3) p[0] = uint8_t((quantTable_[p[0]] * e[x]) >> 8);
  });
  cv::cvtColor(yuv, out, cv::COLOR_YUV2BGR);
  CartoonLUT(out);
}

aError CartoonStyleBase::ConvertStep1Input(const cv::Mat& frame, ePixelFormat format) {
  return ConvertImageFormat(frame, format, ePixelFormat::YUV444, yuv1_, false, eColorRange::FULL, eYuvEnc::BT601);
}

void CartoonStyleBase::VideoStep1Luma() {
  GetGrayImage(yuv1_, gray1_);
  const cv::Mat gray = gray1_.clone();
  // The tasks may run at the same time because their scratch members do not overlap: EdgeXDoG
  // writes the blur images, CalcVectorField the gradient and tensor images. A buffer shared by
  // both would be a data race.
  tbb::parallel_for(0, 2, [&](int task) {
    if (task == 1)
      EdgeXDoG(gray1_, edges1_, xdogParams_);
    else
      CalcVectorField(gray, field1_, 13, 2.0f);
  });
}

aError CartoonStyleBase::VideoStep1(const cv::Mat& frame, ePixelFormat format) {
  aError err = ConvertStep1Input(frame, format);
  if (!err.ok()) return err;
  VideoStep1Luma();
  return aError();
}

void CartoonStyleBase::VideoStep2() {
  // Up to nine samples each way in the first pass, then up to four on its result.
  LicFilter(edges2_, field2_, 10);
  LicFilter(edges2_, field2_, 5);
}

// Uses up yuv3_: the smoothed colours overwrite it and GetCarToon then changes its luma, so it has
// to be filled anew before the next call.
aError CartoonStyleBase::VideoStep3(cv::Mat& out) {
  const cv::Size size = yuv3_.size();
  // At least one pixel: a tiny frame has no fifth-size copy otherwise.
  const cv::Size small(std::max(1, cvRound(size.width * smoothScale_)), std::max(1, cvRound(size.height * smoothScale_)));
  cv::resize(yuv3_, colorSmall_, small, 0, 0, cv::INTER_LINEAR);
  // The bilateral filter cannot work in place, hence the second small image. A 1920 x 1080 frame
  // is filtered at 384 x 216, where a diameter of 7 spans about 35 full-size pixels.
  cv::bilateralFilter(colorSmall_, colorSmallFiltered_, 7, 9, 7);
  cv::resize(colorSmallFiltered_, yuv3_, size, 0, 0, cv::INTER_LINEAR);
  GetCarToon(edges3_, yuv3_, out);
  return ConvertImageFormat(out, ePixelFormat::BGR24, pixelFormat_, out, false, eColorRange::FULL, eYuvEnc::BT601);
}

}  // namespace lumo
