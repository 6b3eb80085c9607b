/*
 * Corrects the colours of underwater frames in steps that work on flat pixel arrays: raise the
 * weak channels, brighten dark frames, then remove haze with a dark-channel estimate.
 * ChannelCompensate, AutoBrighten and HazeRemove are meant to run in that order, followed by the
 * colour table that AdjustLut blends. The steps share tuning_, which SetParams derives from the
 * strength and balance. For video, the brightening exponent and the atmospheric light are smoothed
 * from frame to frame, and a value of zero in either means that nothing is carried yet. The free
 * functions hold the arithmetic and keep no state.
 */
#include "underwater_correction_base.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "fast_guided_filter.h"
#include "histogram.h"
#include "llog.h"
#include "lumo_check.h"

namespace lumo {

namespace underwater_internal {

// A red mean level with or above the other channel gives 0, so no red is added. The two branches
// meet at 60, so the result does not jump there.
float RedRamp(float d) { return d > 60.f ? d : std::max((d - 20.f) * 1.5f, 0.f); }

// The result is odd, so the kernel has a centre pixel. A 480 x 270 working image gives 270 / 54 =
// 5 and a side of 11; a side under 54 gives 1, which MorphSquare treats as nothing to do.
int HazeKernelSize(int rows, int cols) { return 2 * (std::min(rows, cols) / 54) + 1; }

// The table holds an offset to add, not the new value. With x = -0.5, entry 64 is 64 * (1.996 -
// 1), about 64. The limit of 2 keeps very dark levels from more than tripling, and entry 0 stays 0
// although the power is infinite there.
void BrightenTable(float x, float table[256]) {
  for (int i = 0; i < 256; ++i) {
    const float v = static_cast<float>(i / 255.0);
    const float d = std::pow(v, x) - 1.f;
    table[i] = static_cast<float>(i) * (std::isnan(d) ? 2.f : std::min(d, 2.f));
  }
}

// Solves m^e = target, so raising the mean to e gives the wanted brightness. A mean of 0.2 aims at
// 0.3 and gives e = 0.75; a mean of 0.6 is capped to 0.55 and gives 1.17, which means no
// brightening.
float NextExponent(double m, double gain, double cap, float carried, float smoothing) {
  const double target = std::min(gain * m, cap);
  double e = std::log(target) / std::log(m);
  // The smoothing is the weight of the old value: at 0.98 a new frame moves the exponent by 2
  // percent of the difference, which prevents flicker.
  if (carried != 0.f) e = (1.0 - smoothing) * e + static_cast<float>(carried * smoothing);
  return static_cast<float>(e);
}

void MorphSquare(cv::Mat& img, int k, bool dilate) {
  if (k <= 1) return;
  const cv::Mat kernel = cv::Mat::ones(k, k, CV_8U);
  if (dilate) {
    cv::dilate(img, img, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  } else {
    cv::erode(img, img, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  }
}

void SampledChannelMeans(const cv::Mat& src, int cn, float mean[3]) {
  LUT<unsigned int> hist[3];
  for (auto& h : hist) h.Reset(256);
  for (int y = 0; y < src.rows; y += 4) {
    const uint8_t* row = src.ptr<uint8_t>(y);
    for (int x = 0; x < src.cols; x += 4)
      for (int c = 0; c < 3; ++c) ++hist[c].data[std::min<int>(row[cn * x + c], hist[c].max_index)];
  }
  // Both sums in single precision in bin order.
  for (int c = 0; c < 3; ++c) {
    float weighted = 0.f, count = 0.f;
    for (int i = 0; i < hist[c].size; ++i) {
      weighted += static_cast<float>(static_cast<unsigned int>(i) * hist[c].data[i]);
      count += static_cast<float>(hist[c].data[i]);
    }
    // An image without pixels gives 0 / 0, a NaN that ChannelCompensate has to catch.
    mean[c] = weighted / count;
  }
}

int64_t LightPixel(const cv::Mat& grey, const cv::Mat& dark, float ratio) {
  LUT<unsigned int> hist;
  isp::MakeHistogram(dark, 256, hist, 4);
  const int level = isp::UpperBound(hist, ratio, nullptr);
  const int64_t n = int64_t(dark.rows) * dark.cols;
  const uint8_t* d = dark.ptr<uint8_t>();
  const uint8_t* g = grey.ptr<uint8_t>();
  int64_t chosen = -1, first = -1;
  int best = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (d[i] < level) continue;
    if (first < 0) first = i;
    // The strict comparison keeps the first of several equally bright pixels, so the choice does
    // not depend on anything but scan order.
    if (g[i] > best) best = g[i], chosen = i;
  }
  if (chosen >= 0) return chosen;
  return first < 0 ? 0 : first;
}

}  // namespace underwater_internal

using namespace underwater_internal;

// The haze size is a quarter of each side, rounded down: 1918 x 1080 gives 479 x 270.
UnderwaterCorrectionBase::UnderwaterCorrectionBase(int width, int height)
    : width_(width),
      height_(height),
      haze_size_(static_cast<int>(static_cast<float>(width) * 0.25f),
                 static_cast<int>(static_cast<float>(height) * 0.25f)) {}

UnderwaterCorrectionBase::~UnderwaterCorrectionBase() {
  adjusted_lut_.Release();
  identity_lut_.reset();
  lut_.reset();
}

aError UnderwaterCorrectionBase::Init() {
  LUMO_FAIL_IF(height_ < 64 || width_ < 64, -10);
  initialized_ = true;
  return aError(0, "");
}

// Without a loaded table the flag is left alone, so a pending blend is still done once a table
// arrives.
aError UnderwaterCorrectionBase::AdjustLut() {
  if (lut_adjusted_ || !lut_ || !identity_lut_) return aError(0, "");
  adjusted_lut_ = identity_lut_->MergeParallel(*lut_, params_.strength);
  lut_adjusted_ = true;
  return aError(0, "");
}

void UnderwaterCorrectionBase::SetPixelFormat(ePixelFormat format) {
  if (IsRgbFamily(format)) {
    pixel_format_ = format;
    return;
  }
  LOG(3) << "lumo: unsupport pixel format:" << PixelFormat2Str(format)
         << ", current pixel format:" << PixelFormat2Str(pixel_format_);
}

aError UnderwaterCorrectionBase::SetLutFilePath(const std::string& path) {
  lut_ = std::make_shared<LUT3d<unsigned char>>();
  aError loaded = lut_->LoadFromFile(path);
  if (!loaded.ok()) {
    lut_.reset();
    return loaded;
  }
  lut_adjusted_ = false;
  // The identity takes the loaded table's range and step, so that both have the same layout when
  // AdjustLut merges them.
  identity_lut_ = std::make_shared<LUT3d<unsigned char>>(lut_->range, lut_->step);
  identity_lut_->SetIdentity();
  return aError(0, "");
}

// Balance 0.5 is neutral, and b runs from -1 to 1 for a balance of 0 to 1. With strength 1 and
// balance 0.75, b is 0.5, so red_from_green becomes 1.5 and red_from_blue -0.5.
void UnderwaterCorrectionBase::SetParams(underwater::UnderWaterCorrectionParams params) {
  if (params.strength == params_.strength && params.balance == params_.balance) return;
  brighten_exponent_ = 0.f;
  atmospheric_light_ = cv::Vec3f(0.f, 0.f, 0.f);
  params_ = params;
  const float s = params.strength;
  const float b = (params.balance - 0.5f) * 2.f;
  // Starting again from the defaults keeps the scaling by strength from piling up over repeated
  // calls.
  tuning_ = default_tuning_;
  tuning_.red_from_green = (default_tuning_.red_from_green - b) * s;
  tuning_.red_from_blue = (default_tuning_.red_from_blue + b) * s;
  tuning_.haze_omega *= s;
  tuning_.green_from_blue *= s;
  tuning_.blue_from_green *= s;
  lut_adjusted_ = false;
}

// Empty images pass unless require is set; an image that is present must match the constructor's
// size.
aError UnderwaterCorrectionBase::CheckParam(const cv::Mat& in, const cv::Mat& out, bool require) {
  const bool in_empty = in.data == nullptr || in.dims == 0 || in.total() == 0;
  const bool out_empty = out.data == nullptr || out.dims == 0 || out.total() == 0;
  if (!in_empty && (in.cols != width_ || in.rows != height_)) {
    LOG(3) << "lumo: input image change to size:" << "[" << in.cols << " x " << in.rows << "]";
    return aError(-10, "input image size change");
  }
  if (in_empty && require) {
    LOG(3) << "lumo: input image empty:";
    return aError(-10, "input image empty");
  }
  if (!out_empty && (out.cols != width_ || out.rows != height_)) {
    LOG(3) << "lumo: out image change to size:" << "[" << out.cols << " x " << out.rows << "]"
           << " origin:" << width_ << "x" << height_;
    return aError(-10, "output image size change");
  }
  if (out_empty && require) {
    LOG(3) << "lumo: output image empty:";
    return aError(-10, "output image empty");
  }
  return aError(0, "");
}

void UnderwaterCorrectionBase::ChannelCompensate(const cv::Mat& src, cv::Mat& dst) {
  float mean[3];
  SampledChannelMeans(src, 3, mean);
  const float mb = mean[0], mg = mean[1], mr = mean[2];
  // The means are divisors below, and so is 255 - mr. The negated comparisons are also true for
  // NaN, so an empty image ends up here too.
  if (!(mg >= 0.1f) || !(mb >= 0.1f) || mr > 254.f) {
    src.copyTo(dst);
    compensation_skipped_ = true;
    return;
  }
  compensation_skipped_ = false;
  const bool boost_green = mg < mb;
  // Equal means need no boost; at 255 the formula would be 0 * infinity.
  const float g = boost_green ? (mb - mg) * (tuning_.green_from_blue / (255.f - mg) / mb)
                  : mg == mb  ? 0.f
                              : (mg - mb) * (tuning_.blue_from_green / (255.f - mb) / mg);
  // The gains are scaled so that a pixel at the channel means gets tuning * ramp added. With the
  // default tuning and means of blue 90, green 100 and red 50, red gains 2 * 45 - 30 = 60.
  const float kg = tuning_.red_from_green / (255.f - mr) / mg * RedRamp(mg - mr);
  const float kb = tuning_.red_from_blue / (255.f - mr) / mb * RedRamp(mb - mr);
  if (dst.data == nullptr || dst.rows != src.rows || dst.cols != src.cols || dst.type() != CV_8UC3 ||
      dst.dims != 2 || !dst.isContinuous())
    dst.create(src.rows, src.cols, CV_8UC3);
  const uint8_t* s = src.ptr<uint8_t>();
  uint8_t* d = dst.ptr<uint8_t>();
  ForEachPixel(int64_t(src.rows) * src.cols, [&](int64_t i) {
    const float B = s[3 * i], G = s[3 * i + 1], R = s[3 * i + 2];
    if (boost_green) {
      d[3 * i] = static_cast<uint8_t>(B);
      d[3 * i + 1] = Nearest8(B * ((255.f - G) * g) + G);
    } else {
      d[3 * i + 1] = static_cast<uint8_t>(G);
      d[3 * i] = Nearest8(G * ((255.f - B) * g) + B);
    }
    // Uses the source blue and green, not the values just boosted.
    d[3 * i + 2] = Nearest8((B * kb + G * kg) * (255.f - R) + R);
  });
}

void UnderwaterCorrectionBase::AutoBrighten(cv::Mat& img) {
  cv::Mat grey;
  cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
  float table[256];
  if (!BrightenCurve(grey, table)) return;
  uint8_t* p = img.ptr<uint8_t>();
  const uint8_t* g = grey.ptr<uint8_t>();
  ForEachPixel(int64_t(img.rows) * img.cols, [&](int64_t i) {
    // All three channels get the same offset, which keeps their differences until one clips.
    const float a = table[g[i]];
    for (int c = 0; c < 3; ++c) p[3 * i + c] = Nearest8(p[3 * i + c] + a);
  });
}

bool UnderwaterCorrectionBase::BrightenCurve(const cv::Mat& grey, float table[256]) {
  const double m = cv::mean(grey)[0] / 255.0;
  const float e = NextExponent(m, tuning_.brighten_gain, tuning_.brighten_cap, brighten_exponent_, smoothing_);
  if (!std::isfinite(e)) return false;
  // Stored before the strength is applied and only when finite, since a NaN would survive all
  // later smoothing.
  brighten_exponent_ = e;
  const float s = params_.strength;
  // This equals s * (e - 1): strength 0 gives 0 and leaves the frame alone.
  const float x = e * s + (1.f - s) - 1.f;
  if (!(x < 0.f)) return false;
  BrightenTable(x, table);
  return true;
}

void UnderwaterCorrectionBase::CarryLight(const cv::Vec3f& light) {
  if (atmospheric_light_[0] == 0.f && atmospheric_light_[1] == 0.f && atmospheric_light_[2] == 0.f) {
    atmospheric_light_ = light;
    return;
  }
  for (int c = 0; c < 3; ++c) atmospheric_light_[c] = smoothing_ * atmospheric_light_[c] + (1.f - smoothing_) * light[c];
}

void UnderwaterCorrectionBase::HazeRemove(cv::Mat& img) {
  cv::Mat small, grey;
  cv::resize(img, small, haze_size_, 0, 0, cv::INTER_LINEAR);
  cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
  const cv::Mat dark = DarkChannel(small);
  const cv::Vec3f light = AtmosphericLight(small, grey, dark);
  // Must come before TransmissionMap, so that the map and RemoveWater use the same smoothed light.
  CarryLight(light);
  cv::Mat t = TransmissionMap(small, atmospheric_light_);
  // Converted only now, because AtmosphericLight reads grey as bytes.
  grey.convertTo(grey, CV_32F, 1.0);
  isp::GuidedFilter(grey, t, t, 30, static_cast<double>(tuning_.guide_eps), 2, 65535);
  cv::resize(t, t, img.size(), 0, 0, cv::INTER_LINEAR);
  RemoveWater(img, t, atmospheric_light_);
}

cv::Mat UnderwaterCorrectionBase::DarkChannel(const cv::Mat& img) {
  cv::Mat out(img.rows, img.cols, CV_8UC1);
  const uint8_t* s = img.ptr<uint8_t>();
  uint8_t* d = out.ptr<uint8_t>();
  ForEachPixel(int64_t(img.rows) * img.cols,
               [&](int64_t i) { d[i] = std::min(std::min(s[3 * i], s[3 * i + 1]), s[3 * i + 2]); });
  // Eroding the per-pixel minimum yields the minimum over the whole neighbourhood.
  MorphSquare(out, HazeKernelSize(img.rows, img.cols), false);
  return out;
}

cv::Vec3f UnderwaterCorrectionBase::AtmosphericLight(const cv::Mat& img, const cv::Mat& grey,
                                                     const cv::Mat& dark) const {
  if (img.total() == 0) return cv::Vec3f(0.f, 0.f, 0.f);
  const int64_t chosen = LightPixel(grey, dark, tuning_.light_ratio);
  const uint8_t* p = img.ptr<uint8_t>() + 3 * chosen;
  return cv::Vec3f(p[0], p[1], p[2]);
}

cv::Mat UnderwaterCorrectionBase::TransmissionMap(const cv::Mat& img, cv::Vec3f light) const {
  cv::Mat out(img.rows, img.cols, CV_32FC1);
  const uint8_t* s = img.ptr<uint8_t>();
  float* t = out.ptr<float>();
  const float omega = tuning_.haze_omega;
  const float a0 = LightDivisor(light[0]), a1 = LightDivisor(light[1]), a2 = LightDivisor(light[2]);
  ForEachPixel(int64_t(img.rows) * img.cols, [&](int64_t i) {
    // With omega 0.45, a pixel whose smallest ratio to the light is 0.5 gets 1 - 0.225 = 0.775.
    t[i] = 1.f - omega * std::min(std::min(s[3 * i] / a0, s[3 * i + 1] / a1), s[3 * i + 2] / a2);
  });
  MorphSquare(out, HazeKernelSize(img.rows, img.cols), true);
  return out;
}

void UnderwaterCorrectionBase::RemoveWater(cv::Mat& img, const cv::Mat& t, cv::Vec3f light) const {
  uint8_t* p = img.ptr<uint8_t>();
  const float* tm = t.ptr<float>();
  const float lo = tuning_.min_transmission;
  ForEachPixel(int64_t(img.rows) * img.cols, [&](int64_t i) {
    // The floor limits the stretch away from the light: 0.3 allows at most a factor of 3.3. A
    // value of 150 under light 200 with transmission 0.5 becomes 100.
    const float tt = std::max(lo, tm[i]);
    for (int c = 0; c < 3; ++c) p[3 * i + c] = Nearest8((p[3 * i + c] - light[c]) / tt + light[c]);
  });
}

}  // namespace lumo
