/*
 * Fuses three exposures made from a single frame's luma on the CPU. cpuStep drives the stages:
 * convertInput fills exposure 0, makeI2 and makeI3 derive a brightened and a detail-boosted
 * version from it, calWeights and protectSkin set the blend weights, and fuseExposures blends the
 * three into hdrLuma_, which cpuStep then stretches. init must run first, because it builds the
 * weight tables and its buffer sizes define the working size. The stages pass data through member
 * matrices, so one object can process only one frame at a time.
 */
#include "singleImageHdrBase.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "llog.h"

namespace lumo {

namespace {

// Normalised 43 x 43 box mean of the guided filter.
void BoxMean(const cv::Mat& src, cv::Mat& dst) {
  cv::boxFilter(src, dst, CV_32F, cv::Size(43, 43), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
}

// Working-size matrices keep their buffers when size and type already match.
void Ensure(cv::Mat& m, int rows, int cols, int type) { m.create(rows, cols, type); }

}  // namespace

singleImageHdrBase::singleImageHdrBase() = default;
singleImageHdrBase::~singleImageHdrBase() = default;

// Scales the longer side to 480 and rounds both sides down to even numbers. 1920 x 1080 gives 480
// x 270; 1280 x 723 gives a height of 271, which the mask lowers to 270. Images smaller than 480
// are scaled up by the same rule.
cv::Size singleImageHdrBase::WorkingSize(int width, int height) {
  const float scale = 480.0f / float(std::max(width, height));
  const int w = int(float(width) * scale + 0.5f) & ~1;
  const int h = int(float(height) * scale + 0.5f) & ~1;
  // A strip more than 240 times longer than wide would get no working pixels.
  return cv::Size(std::max(w, 2), std::max(h, 2));
}

aError singleImageHdrBase::setPixelFormat(ePixelFormat fmt) {
  if (fmt != ePixelFormat::BGR24 && fmt != ePixelFormat::BGRA32 && fmt != ePixelFormat::YUV420) {
    LOG(3) << "lumo: unsupport pixexl format:" << PixelFormat2Str(fmt);
    return aError(-10, "unsupport pixel format");
  }
  pixelFormat_ = fmt;
  LOG(1) << "set pixformt:" << PixelFormat2Str(fmt);
  return aError();
}

// Takes the working size, not the frame size. Exposure 0 is the plain luma, 1 the brightened and 2
// the detail version; weights_ and weightLuts_ use the same order.
aError singleImageHdrBase::init(int width, int height) {
  workWidth_ = width;
  workHeight_ = height;
  exposures_.resize(3);
  weights_.resize(3);
  for (auto& e : exposures_) Ensure(e, height, width, CV_8UC1);
  for (auto& w : weights_) Ensure(w, height, width, CV_32FC1);
  Ensure(hdrLuma_, height, width, CV_32FC1);
  Ensure(skinConfidence_, height, width, CV_32FC1);
  weightLuts_.assign(3, std::vector<float>(256));
  for (int v = 0; v < 256; ++v) {
    const float m = float(v) / 255.0f - 0.5f;
    // Both curves peak at mid grey and fall towards black and white, the plain luma's more slowly:
    // at v = 0 it still gets about 0.25, the other two about 0.14.
    weightLuts_[0][size_t(v)] = std::exp(-m * m / 0.18f);
    weightLuts_[1][size_t(v)] = weightLuts_[2][size_t(v)] = std::exp(-8.0f * m * m);
  }
  return aError();
}

void singleImageHdrBase::initV2Maps() {
  closenessMap_.create(256, 256, CV_32FC1);
  for (int r = 0; r < 256; ++r) {
    float* row = closenessMap_.ptr<float>(r);
    // Equal levels score 1, and the score falls linearly to 0 at a difference of 127 or more.
    for (int c = 0; c < 256; ++c) row[c] = 1.0f - std::min(float(std::abs(r - c)) / 127.0f, 1.0f);
  }
  toneLutV2_.resize(256);
  for (int v = 0; v < 256; ++v) {
    const float t = std::min(255.0f * std::sqrt(float(v) / 255.0f), 2.0f * float(v)) + 20.0f;
    toneLutV2_[size_t(v)] = uint8_t(std::clamp(std::nearbyint(t), 0.0f, 255.0f));
  }
}

// bgra receives the frame at full size, while luma must arrive already allocated, since its size
// is the resize target.
void singleImageHdrBase::convertInput(const cv::Mat& frame, cv::Mat& luma, cv::Mat& bgra) {
  if (pixelFormat_ == ePixelFormat::YUV420)
    cv::cvtColor(frame, bgra, cv::COLOR_YUV2BGRA_I420);
  else if (pixelFormat_ == ePixelFormat::BGRA32)
    frame.copyTo(bgra);
  else
    cv::cvtColor(frame, bgra, cv::COLOR_BGR2BGRA);
  if (!skinProtect_) {
    cv::Mat gray;
    cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
    cv::resize(gray, luma, luma.size(), 0, 0, cv::INTER_AREA);
    return;
  }
  // Skin detection needs colour at the working size, so here the shrinking comes before the grey
  // conversion.
  cv::Mat small;
  cv::resize(bgra, small, luma.size(), 0, 0, cv::INTER_AREA);
  cv::cvtColor(small, luma, cv::COLOR_BGRA2GRAY);
  calSkinConfidence(small, skinConfidence_);
}

void singleImageHdrBase::makeI2(const cv::Mat& I1, cv::Mat& I2) {
  const float m = float(cv::mean(I1)[0]);
  const float d = (1.0f - m) / m + 10.0f;
  int curve[256];
  curve[0] = 0;
  for (int i = 1; i < 256; ++i) {
    // The factor is 255 / (pi / 2), so the arctangent approaches 255 for large arguments.
    const float a = std::min(std::atan(d * float(i) / 255.0f) * 162.33803f, 255.0f);
    // Each level may rise at most 4 above the one before, which limits how far noise in the
    // shadows is amplified. With d = 9, level 1 would reach about 5.7 but is held at 4, and level
    // 2 at 8.
    curve[i] = int(float(curve[i - 1]) + std::min(4.0f, a - float(curve[i - 1])));
  }
  I2.create(I1.size(), CV_8UC1);
  const uint8_t* src = I1.ptr<uint8_t>();
  uint8_t* dst = I2.ptr<uint8_t>();
  const size_t n = I1.total();
  for (size_t p = 0; p < n; ++p) dst[p] = uint8_t(curve[src[p]]);
}

// Runs a guided filter with the luma as its own guide, then pushes each pixel away from the
// smoothed base to strengthen local detail.
void singleImageHdrBase::makeI3(const cv::Mat& I1, cv::Mat& I3) {
  I1.convertTo(guide_, CV_32F, 1.0 / 255.0);
  guide_.convertTo(detailLayer_, CV_32F, 255.0);
  // varI_ holds the squared guide until the variance replaces it.
  cv::multiply(guide_, guide_, varI_);
  tbb::parallel_invoke([&] { BoxMean(guide_, meanI_); }, [&] { BoxMean(varI_, meanII_); });
  varI_ = meanII_ - meanI_.mul(meanI_);
  // Where the local variance is far above 0.01 the coefficient nears 1 and edges survive; in flat
  // areas it nears 0 and the local mean takes over. A variance of 0.01 gives 0.5.
  cv::divide(varI_, varI_ + 0.01, coefA_);
  coefB_ = meanI_ - coefA_.mul(meanI_);
  tbb::parallel_invoke([&] { BoxMean(coefA_, meanA_); }, [&] { BoxMean(coefB_, meanB_); });
  baseLayer_ = (meanA_.mul(guide_) + meanB_) * 255.0;
  // From here guide_ holds the base layer in 0 to 255 instead of the normalised luma, so code
  // placed below must not use it as the guide.
  baseLayer_.copyTo(guide_);
  const float* base = baseLayer_.ptr<float>();
  float* detail = detailLayer_.ptr<float>();
  tbb::parallel_for(tbb::blocked_range<size_t>(0, detailLayer_.total()), [&](const tbb::blocked_range<size_t>& r) {
    const float F = 4.0f;
    for (size_t p = r.begin(); p < r.end(); ++p) {
      const float v = detail[p];
      const float L = 1.2f * (base[p] - 127.5f) + 127.5f;
      // The inner term equals 4v - 3L, and the two bounds act like limiting L to 0 to 255. For v =
      // 130 and base 120, L is 118.5 and the result 164.5; the conversion to 8 bits saturates what
      // still falls outside.
      detail[p] = std::min(F * v, std::max(F * v + 255.0f * (1.0f - F), L + F * (v - L)));
    }
  });
  detailLayer_.convertTo(I3, CV_8U);
}

void singleImageHdrBase::calSkinConfidence(const cv::Mat& bgra, cv::Mat& confidence) {
  // An existing matrix is kept as it is, so it must already have the size of bgra.
  if (confidence.empty()) confidence = cv::Mat::zeros(bgra.size(), CV_32FC1);
  const int cn = bgra.channels();
  const uint8_t* px = bgra.ptr<uint8_t>();
  float* out = confidence.ptr<float>();
  const size_t n = bgra.total();
  for (size_t p = 0; p < n; ++p, px += cn) {
    const float B = px[0], G = px[1], R = px[2];
    const float norm = float(double(std::sqrt(B * B + G * G + R * R)) + 0.001);
    // The three factors form a unit vector, so c is the cosine between the pixel's colour and that
    // direction, whatever the brightness. Neutral grey reaches about 0.983, below the 0.99 where
    // the ramp starts, and scores 0. The second ramp fades out dark pixels, with norms from 60
    // down to 40.
    const float c = (0.47819653f * B + 0.5070204f * G + 0.7171181f * R) / norm;
    out[p] = std::clamp((c - 0.99f) / 0.0029999614f, 0.0f, 1.0f) * std::clamp((norm - 40.0f) / 20.0f, 0.0f, 1.0f);
  }
}

void singleImageHdrBase::calWeights(const std::vector<cv::Mat>& exposures, std::vector<cv::Mat>& weights) {
  const int rows = exposures[0].rows, cols = exposures[0].cols;
  tbb::parallel_for(0, rows, [&](int y) {
    const uint8_t* e[3] = {exposures[0].ptr<uint8_t>(y), exposures[1].ptr<uint8_t>(y), exposures[2].ptr<uint8_t>(y)};
    float* w[3] = {weights[0].ptr<float>(y), weights[1].ptr<float>(y), weights[2].ptr<float>(y)};
    for (int x = 0; x < cols; ++x) {
      const float w0 = weightLuts_[0][e[0][x]], w1 = weightLuts_[1][e[1][x]], w2 = weightLuts_[2][e[2][x]];
      const float s = std::max(w0 + w1 + w2, 0.005f);
      w[0][x] = w0 / s;
      w[1][x] = w1 / s;
      w[2][x] = w2 / s;
    }
  });
}

void singleImageHdrBase::protectSkin() {
  const float* skin = skinConfidence_.ptr<float>();
  float* w0 = weights_[0].ptr<float>();
  float* w1 = weights_[1].ptr<float>();
  float* w2 = weights_[2].ptr<float>();
  const size_t n = weights_[0].total();
  for (size_t p = 0; p < n; ++p) {
    // Even full skin confidence leaves the derived exposures 30 percent of their weight. Three
    // equal weights then become 0.625, 0.1875 and 0.1875, which again sum to 1.
    const float g = std::max(1.0f - skin[p], 0.3f);
    const float s = std::max(w0[p] + w1[p] * g + w2[p] * g, 1e-6f);
    w0[p] = w0[p] / s;
    w1[p] = w1[p] * g / s;
    w2[p] = w2[p] * g / s;
  }
}

void singleImageHdrBase::fuseExposures() {
  // The blender adds its per-image results in the order they finish; blending each exposure
  // into a part of its own and summing the parts in order keeps the result independent of
  // the thread count.
  fusedParts_.resize(exposures_.size());
  tbb::parallel_for(size_t(0), exposures_.size(), [&](size_t k) {
    fusedParts_[k].create(hdrLuma_.size(), CV_32FC1);
    // create keeps the old contents when the size matches, so without this the previous frame
    // would be added in.
    fusedParts_[k].setTo(0);
    blender_.PyramidBlend({exposures_[k]}, {weights_[k]}, fusedParts_[k]);
  });
  hdrLuma_.setTo(0);
  for (const cv::Mat& part : fusedParts_) hdrLuma_ += part;
}

void singleImageHdrBase::cpuStep(const cv::Mat& frame, cv::Mat& bgra) {
  // An empty frame leaves bgra alone and processes the luma and skin confidence of the last
  // converted frame again.
  if (!frame.empty()) convertInput(frame, exposures_[0], bgra);
  makeI2(exposures_[0], exposures_[1]);
  makeI3(exposures_[0], exposures_[2]);
  calWeights(exposures_, weights_);
  if (skinProtect_) protectSkin();
  fuseExposures();
  // Range stretch: bright pixels keep their own luminance, dark ones take the stretched fusion.
  double minVal = 0, maxVal = 0;
  cv::minMaxLoc(hdrLuma_, &minVal, &maxVal);
  const float lo = std::min(255.0f, float(minVal)), hi = std::max(-255.0f, float(maxVal));
  // The floor of 1 avoids a division by zero when the fused image is flat.
  const float r = std::max(1.0f, hi - lo);
  const uint8_t* I1 = exposures_[0].ptr<uint8_t>();
  const uint8_t* I3 = exposures_[2].ptr<uint8_t>();
  float* luma = hdrLuma_.ptr<float>();
  const size_t n = hdrLuma_.total();
  for (size_t p = 0; p < n; ++p) {
    const float u = I1[p], t = (u / 255.0f) * (u / 255.0f);
    // The pixel's own luma counts by the square of its level. At u = 51, t is 0.04, so a stretched
    // value of 100 gives 2.04 + 96 = 98.04; at u = 255 the pixel stays 255.
    const float stretched = t * u + (1.0f - t) * ((luma[p] - lo) * 255.0f / r);
    luma[p] = (1.0f - detailMix_) * stretched + detailMix_ * float(I3[p]);
  }
}

// Expects BGRA and converts in place. BGRA32 needs no step, and for YUV420 the matrix becomes
// single-channel with one and a half times the rows.
void singleImageHdrBase::convertOutput(cv::Mat& image) {
  if (pixelFormat_ == ePixelFormat::YUV420)
    cv::cvtColor(image, image, cv::COLOR_BGRA2YUV_I420);
  else if (pixelFormat_ == ePixelFormat::BGR24)
    cv::cvtColor(image, image, cv::COLOR_BGRA2BGR);
}

}  // namespace lumo
