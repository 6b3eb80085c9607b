/*
 * Applies the fused working-size luminance to the full-size frame on the CPU. Both pipelines turn
 * the frame into a colour image and exposures, fuse these into hdrLuma_, and let a per-pixel pass
 * write the result, which is then converted and handed to the caller. The steps pass data through
 * members, so their order matters. init must run first with the size of the coming frames, because
 * it sizes reflectance_ and fills the second version's tables.
 */
#include "singleImageHdrCpu.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "llog.h"

namespace lumo {

namespace {

// The colour steps walk their output as one array: a view into a larger image gets a
// whole matrix of its own, copied into it at the end.
cv::Mat WholeOutput(const cv::Mat& out) { return out.isContinuous() ? out : cv::Mat(); }

// The pointer test covers a result written in place. A view of matching size and type gets the
// pixels copied in, so the image it belongs to changes too; otherwise out shares the memory of
// work.
void FinishOutput(const cv::Mat& work, cv::Mat& out) {
  if (work.data == out.data) return;
  if (!out.empty() && !out.isContinuous() && out.size() == work.size() && out.type() == work.type())
    work.copyTo(out);
  else
    out = work;
}

inline uint8_t ClampByte(float v) { return v <= 0.0f ? 0 : v >= 255.0f ? 255 : uint8_t(v); }

}  // namespace

singleImageHdrCpu::singleImageHdrCpu(int algVer) : algVer_(algVer) {}
singleImageHdrCpu::~singleImageHdrCpu() = default;

aError singleImageHdrCpu::init(int width, int height) {
  if (width <= 0 || height <= 0) return aError(-10, "");
  width_ = width;
  height_ = height;
  const cv::Size work = WorkingSize(width, height);
  singleImageHdrBase::init(work.width, work.height);
  reflectance_.create(height, width, CV_32FC3);
  // Every version but 1 is processed by the second pipeline, which reads these tables.
  if (algVer_ != 1) initV2Maps();
  return aError();
}

aError singleImageHdrCpu::hdrImage(const cv::Mat& in, cv::Mat& out) {
  return algVer_ == 1 ? hdrImageV1(in, out) : hdrImageV2(in, out);
}

aError singleImageHdrCpu::hdrVideoFrame(const cv::Mat& in, cv::Mat& out) {
  return algVer_ == 1 ? hdrImageV1(in, out) : hdrImageV2(in, out);
}

aError singleImageHdrCpu::hdrImageV1(const cv::Mat& in, cv::Mat& out) {
  // cpuStep would take an empty frame as a request to reuse the current I1, so it is turned away
  // here.
  if (in.data == nullptr || in.total() == 0) return aError(-21, "");
  cpuStep(in, bgraFrame_);
  calReflect(bgraFrame_, exposures_[0], reflectance_);
  cv::Mat work = WholeOutput(out);
  work.create(bgraFrame_.size(), bgraFrame_.type());
  calEnhance(bgraFrame_, reflectance_, hdrLuma_, work);
  convertOutput(work);
  FinishOutput(work, out);
  return aError();
}

aError singleImageHdrCpu::hdrImageV2(const cv::Mat& in, cv::Mat& out) {
  if (in.data == nullptr || in.total() == 0) {
    LOG(1) << "input empty";
    return aError(-21, "");
  }
  convertInput(in, exposures_[0], bgraFrame_);
  cv::LUT(exposures_[0], cv::Mat(1, 256, CV_8UC1, toneLutV2_.data()), exposures_[1]);
  makeI3(exposures_[0], exposures_[2]);
  calWeights(exposures_, weights_);
  fuseExposures();
  limitDark(exposures_[0], hdrLuma_);
  cv::Mat work = WholeOutput(out);
  work.create(bgraFrame_.size(), bgraFrame_.type());
  CalcHdrImage(bgraFrame_, exposures_[0], hdrLuma_, work);
  convertOutput(work);
  FinishOutput(work, out);
  return aError();
}

// Works in place on levels 0 to 63 and leaves brighter pixels alone. For I1 = 32 the ceiling is
// trunc(1.25 * 32) = 40: a fused 50 becomes 40, 36.7 becomes 36, and 20 is raised to 32. Both
// matrices must be continuous and equal in size.
void singleImageHdrCpu::limitDark(const cv::Mat& I1, cv::Mat& luma) {
  const uint8_t* src = I1.ptr<uint8_t>();
  float* dst = luma.ptr<float>();
  const size_t n = size_t(I1.rows) * size_t(I1.cols);
  for (size_t p = 0; p < n; ++p) {
    const int f = src[p];
    if (f > 63) continue;
    const float q = float(f) / 64.0f;
    const float g = std::trunc((1.0f + q * q) * float(f));
    const float h = std::trunc(dst[p]);
    dst[p] = std::max(float(f), std::min(g, h));
  }
}

void singleImageHdrCpu::calReflect(const cv::Mat& image, const cv::Mat& luma, cv::Mat& reflectance) {
  cv::resize(luma, lumaUp_, image.size(), 0, 0, cv::INTER_LINEAR);
  const int cn = image.channels();
  const uint8_t* px = image.ptr<uint8_t>();
  const uint8_t* Y = lumaUp_.ptr<uint8_t>();
  float* r = reflectance.ptr<float>();
  const size_t n = image.total();
  for (size_t p = 0; p < n; ++p, px += cn, r += 3) {
    // The added 1 avoids a division by zero on black, and calEnhance adds it back: 100 over a
    // luminance of 99 gives 1.0, and an enhanced 149 then yields 150.
    const float d = float(Y[p]) + 1.0f;
    r[0] = float(px[0]) / d;
    r[1] = float(px[1]) / d;
    r[2] = float(px[2]) / d;
  }
}

void singleImageHdrCpu::calEnhance(const cv::Mat& image, const cv::Mat& reflectance, const cv::Mat& luma,
                                   cv::Mat& out) {
  cv::resize(luma, enhancedUp_, reflectance.size(), 0, 0, cv::INTER_LINEAR);
  const int cn = image.channels();
  const float s = strength_;
  const uint8_t* px = image.ptr<uint8_t>();
  const float* r = reflectance.ptr<float>();
  const float* Lm = enhancedUp_.ptr<float>();
  uint8_t* o = out.ptr<uint8_t>();
  const size_t n = reflectance.total();
  for (size_t p = 0; p < n; ++p, px += cn, o += cn, r += 3) {
    for (int c = 0; c < 3; ++c) {
      float e = std::trunc((Lm[p] + 1.0f) * r[c]);
      e = e <= 0.0f ? 0.0f : e >= 255.0f ? 255.0f : e;
      o[c] = uint8_t(e * s + (1.0f - s) * float(px[c]));
    }
    if (cn == 4) o[3] = px[3];
  }
}

void singleImageHdrCpu::CalcHdrImage(const cv::Mat& image, const cv::Mat& I1, const cv::Mat& luma, cv::Mat& out) {
  cv::resize(I1, lumaUp_, image.size(), 0, 0, cv::INTER_LINEAR);
  cv::resize(luma, enhancedUp_, image.size(), 0, 0, cv::INTER_LINEAR);
  const int cn = image.channels();
  const uint8_t* px = image.ptr<uint8_t>();
  const uint8_t* Y = lumaUp_.ptr<uint8_t>();
  const float* Lm = enhancedUp_.ptr<float>();
  uint8_t* o = out.ptr<uint8_t>();
  const size_t n = image.total();
  for (size_t p = 0; p < n; ++p, px += cn, o += cn) {
    const int B = px[0], G = px[1], R = px[2];
    const float w = std::trunc(Lm[p]);
    float A = (w + 1.0f) / (float(Y[p]) + 1.0f);
    if (A > 1.0f) {
      // Channels far from the pixel's mean take less of the gain; the pixel takes the least.
      const int m = (B + G + R) / 3;
      const float kB = closenessMap_.at<float>(B, m), kG = closenessMap_.at<float>(G, m),
                  kR = closenessMap_.at<float>(R, m);
      // Each term equals 1 + (A - 1) * k, so the smallest closeness decides: A = 2 with k = 0.5
      // gives 1.5. One shared gain keeps the channel ratios.
      A = std::min({A * kB + (1.0f - kB), A * kG + (1.0f - kG), A * kR + (1.0f - kR)});
    } else if (w >= 231.0f) {
      // Fades a darkening gain towards 1 near white: at w = 245, t is 0.16 and A = 0.9 becomes
      // 0.984; at w = 255 the pixel is unchanged.
      const float t = ((255.0f - w) / 25.0f) * ((255.0f - w) / 25.0f);
      A = (A * t + 1.0f) - t;
    }
    float b = A * float(B), g = A * float(G), r = A * float(R);
    const float top = std::max({g, b, r});
    if (top > 255.0f) {
      // One factor for all three channels keeps the hue, where clipping would shift it: 300, 150,
      // 75 become 255, 127.5, 63.75.
      const float k = 255.0f / top;
      b *= k;
      g *= k;
      r *= k;
    }
    o[0] = ClampByte(b + 0.5f);
    o[1] = ClampByte(g + 0.5f);
    o[2] = ClampByte(r + 0.5f);
    if (cn == 4) o[3] = px[3];
  }
}

}  // namespace lumo
