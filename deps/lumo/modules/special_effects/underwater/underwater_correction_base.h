// State and reference (per-pixel) steps shared by the underwater correction's implementations:
// channel compensation, brightening, dark-channel dehazing and the look table.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

#include "lumo_error.h"
#include "lumo_types.h"
#include "lut3d.h"
#include "underwater_correction_params.h"

namespace lumo {

struct UnderwaterTuning {
  float guide_eps = 0.01f;
  float light_ratio = 0.001f;
  float min_transmission = 0.3f;
  float haze_omega = 0.45f;
  float red_from_green = 2.0f;
  float red_from_blue = -1.0f;
  float green_from_blue = 0.3f;
  float blue_from_green = 0.6f;
  double brighten_cap = 0.55;
  double brighten_gain = 1.5;
};

namespace underwater_internal {
// Red compensation ramp: 0 up to 20, slope 1.5 to 60 at 60, the identity above.
float RedRamp(float d);
// Nearest integer of v (ties to even), clamped to 0..255.
inline uint8_t Nearest8(float v) {
  const int n = cvRound(v);
  return static_cast<uint8_t>(n < 0 ? 0 : (n > 255 ? 255 : n));
}
// Erosion / dilation side for a working image: 2 * (min(rows, cols) / 54) + 1.
int HazeKernelSize(int rows, int cols);
// Brightening table: table[i] = i * min(powf(i / 255, x) - 1, 2), a NaN difference giving 2.
void BrightenTable(float x, float table[256]);
// Brightening exponent of a frame of mean grey m (0..1), smoothed with the carried one (0: none).
// Not finite for m of 0 or 1; callers then keep the carried value.
float NextExponent(double m, double gain, double cap, float carried, float smoothing);
// Erodes (or dilates) in place with a k x k all-ones kernel; the default border never wins.
void MorphSquare(cv::Mat& img, int k, bool dilate);
// Means of channels 0, 1, 2 over every 4th pixel of every 4th row (continuous 8-bit pixels of cn bytes).
void SampledChannelMeans(const cv::Mat& src, int cn, float mean[3]);
// Pixel index of the atmospheric light: the brightest grey among the pixels whose dark value is at
// least the level above which the ratio of dark samples lies; the first candidate when none is
// brighter than grey 0.
int64_t LightPixel(const cv::Mat& grey, const cv::Mat& dark, float ratio);
// Light component as a divisor: 0 counts as 1.
inline float LightDivisor(float a) { return a == 0.f ? 1.f : a; }

// body(i) for every pixel index on the shared task pool.
template <typename Body>
void ForEachPixel(int64_t count, const Body& body) {
  if (count <= 0) return;
  tbb::parallel_for(tbb::blocked_range<int64_t>(0, count, 1), [&](const tbb::blocked_range<int64_t>& r) {
    for (int64_t i = r.begin(); i != r.end(); ++i) body(i);
  });
}
}  // namespace underwater_internal

class UnderwaterCorrectionBase {
 public:
  UnderwaterCorrectionBase(int width, int height);
  virtual ~UnderwaterCorrectionBase();
  UnderwaterCorrectionBase(const UnderwaterCorrectionBase&) = delete;
  UnderwaterCorrectionBase& operator=(const UnderwaterCorrectionBase&) = delete;

  virtual aError Init();
  // A still image: no carried state.
  virtual aError ProcessImage(const cv::Mat& in, cv::Mat& out) = 0;
  // The next frame of a video: the exponent and light carry over.
  virtual aError ProcessVideoFrame(const cv::Mat& in, cv::Mat& out) = 0;
  // Blends the identity with the loaded table by the strength when the table or parameters changed.
  virtual aError AdjustLut();

  void SetPixelFormat(ePixelFormat format);
  aError SetLutFilePath(const std::string& path);
  // Resets the carried state and the tuning when either value differs from the stored pair.
  void SetParams(underwater::UnderWaterCorrectionParams params);

  aError CheckParam(const cv::Mat& in, const cv::Mat& out, bool require);

  // Reference steps on continuous CV_8UC3 images in blue, green, red order.
  void ChannelCompensate(const cv::Mat& src, cv::Mat& dst);
  void AutoBrighten(cv::Mat& img);
  void HazeRemove(cv::Mat& img);
  cv::Mat DarkChannel(const cv::Mat& img);
  cv::Vec3f AtmosphericLight(const cv::Mat& img, const cv::Mat& grey, const cv::Mat& dark) const;
  cv::Mat TransmissionMap(const cv::Mat& img, cv::Vec3f light) const;
  void RemoveWater(cv::Mat& img, const cv::Mat& t, cv::Vec3f light) const;

  // From the mean of a grey image: the next exponent is carried and, when the frame is darker
  // than its target, the brightening table filled (true). A black or white frame has no
  // exponent: the carried one stays and nothing is brightened.
  bool BrightenCurve(const cv::Mat& grey, float table[256]);
  // The frame's own light, taken as it is when none is carried, else smoothed into the carried one.
  void CarryLight(const cv::Vec3f& light);

  // Members are shared with the facade and the implementations.
  int width_;
  int height_;
  ePixelFormat pixel_format_ = ePixelFormat::BGRA32;
  bool eof_ = false;
  int frame_count_ = 0;
  std::shared_ptr<LUT3d<unsigned char>> lut_;
  std::shared_ptr<LUT3d<unsigned char>> identity_lut_;
  bool lut_adjusted_ = true;
  LUT3d<unsigned char> adjusted_lut_;
  cv::Size haze_size_;
  UnderwaterTuning tuning_;
  UnderwaterTuning default_tuning_;
  underwater::UnderWaterCorrectionParams params_;
  cv::Vec3f atmospheric_light_ = cv::Vec3f(0.f, 0.f, 0.f);
  float smoothing_ = 0.98f;
  float brighten_exponent_ = 0.f;
  bool compensation_skipped_ = false;
  bool initialized_ = false;
};

}  // namespace lumo
