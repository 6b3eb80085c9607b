// The back-end independent part of the cartoon effect: parameters, the tables built by
// Init (LIC weights, luma posterisation, XDoG threshold, colour look), the pipeline images
// and the CPU form of the three steps:
//   1. YUV 4:4:4 and its luma; XDoG edges and the edge-tangent vector field;
//   2. the edges smoothed along the field by line-integral convolution, twice;
//   3. colours smoothed on a fifth-size copy, luma posterised and darkened by the edges,
//      the colour look applied, the frame's pixel format restored.
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <vector>

#include "lumo_error.h"
#include "lumo_types.h"

namespace lumo {

class CartoonStyleBase {
 public:
  static constexpr int kLutNodes = 16;

  virtual ~CartoonStyleBase() = default;
  // Builds the tables and stores the frame size.
  virtual aError Init(int width, int height);
  // One call of the frame pipeline; the base has none ({-2}).
  virtual aError CartoonFrame(cv::Mat in, cv::Mat& out);

  // The first channel of a three-channel 8-bit image.
  void GetGrayImage(const cv::Mat& src, cv::Mat& dst);
  // XDoG edges of the luma: 255 on flat ground, dark along edges; the outermost rows and
  // columns stay 255. params: k, sigma, tau, phi.
  void EdgeXDoG(const cv::Mat& gray, cv::Mat& edges, const std::vector<float>& params);
  // Structure tensor (E, F, G) of the luma's Sobel derivatives, Gaussian-smoothed.
  void CalcSST(const cv::Mat& gray, cv::Mat& tensor, int ksize);
  // Edge-tangent vectors of length step (two floats per pixel).
  void CalcVectorField(const cv::Mat& gray, cv::Mat& field, int ksize, float step);
  // Line-integral convolution of the 8-bit image along the field, traces of length samples.
  void LicFilter(cv::Mat& image, const cv::Mat& field, int length);
  // The colour look on an 8-bit BGR image, in place.
  void CartoonLUT(cv::Mat& image);
  // Posterises and darkens the luma of yuv (in place) and writes the looked-up BGR image.
  void GetCarToon(const cv::Mat& edges, cv::Mat& yuv, cv::Mat& out);

  // The three steps on their own pipeline images. Step 1 and step 3 fail with the
  // converter's result when the frame's pixel format cannot be converted.
  aError VideoStep1(const cv::Mat& frame, ePixelFormat format);
  void VideoStep2();
  aError VideoStep3(cv::Mat& out);

  // Step 1 split in the conversion into yuv1_ and the work on its luma.
  aError ConvertStep1Input(const cv::Mat& frame, ePixelFormat format);
  void VideoStep1Luma();

  ePixelFormat pixel_format() const { return pixelFormat_; }
  void set_pixel_format(ePixelFormat format) { pixelFormat_ = format; }

  const std::vector<int>& lic_weights() const { return licWeights_; }
  const std::array<uint8_t, 256>& quant_table() const { return quantTable_; }
  uint8_t xdog_entry(int narrow, int wide) const { return xdogTable_[size_t(narrow) * 256 + size_t(wide)]; }
  // Output channel c (0 blue, 1 green, 2 red) of node [b][g][r].
  uint8_t lut_entry(int b, int g, int r, int c) const {
    return colorLut_[((size_t(b) * kLutNodes + size_t(g)) * kLutNodes + size_t(r)) * 3 + size_t(c)];
  }

 protected:
  // Trilinear fixed-point look-up of one (B, G, R) pixel into dst[0..2].
  void LookUp(const uint8_t* bgr, uint8_t* dst) const;

  int weightCount_ = 10;
  float fieldScale_ = 0.7f;
  float licEpsilon_ = 1e-10f;
  float weightSpread_ = 32.0f;
  float smoothScale_ = 0.2f;
  std::vector<float> xdogParams_ = {4.5f, 0.8f, 0.97f, 10.0f};
  std::vector<int> licWeights_;

  cv::Mat gradX_, gradY_;
  cv::Mat tensor_, tensorSmooth_;
  cv::Mat colorSmall_, colorSmallFiltered_;
  cv::Mat blurNarrow_, blurWide_;

  std::array<uint8_t, 256> quantTable_{};
  std::vector<uint8_t> xdogTable_;
  std::vector<uint8_t> colorLut_;

  int width_ = 0;
  int height_ = 0;

  cv::Mat yuv1_, gray1_, edges1_, field1_;
  cv::Mat yuv2_, edges2_, field2_;
  cv::Mat edges3_, yuv3_;

  int stage_ = 0;
  ePixelFormat pixelFormat_ = ePixelFormat::BGR24;
};

}  // namespace lumo
