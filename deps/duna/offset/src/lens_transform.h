// Stateless geometry of the stitching code: lens rotations, composed remap
// tables, the two-lens table rewrite and nearest-pixel resampling.
#pragma once

#include <opencv2/core.hpp>

namespace zor {

// Layout code of the seam blender's tables; mapMerge does not read it.
// 0 as stored; 1 and 2 one wrap column wider with half-texel offsets, x per
// frame (1) or per lens (2).
enum MAPTYPE : int32_t {
  MAPTYPE_DEFAULT = 0,
  MAPTYPE_STORED = 0,
  MAPTYPE_WRAPPED_FRAME = 1,
  MAPTYPE_WRAPPED_LENS = 2,
};

class Transform {
 public:
  // m (nine row-major floats) <- m * R(angle), angle in degrees.
  static void rotRoll(float angle, float* m);   // about x
  static void rotPitch(float angle, float* m);  // about y
  static void rotYaw(float angle, float* m);    // about z

  // output(p) = table bilinearly sampled at lookup(p), wrapping around in
  // both directions. lookup and output rows hold 2 * width floats, table rows
  // 2 * tableWidth floats.
  static void mapMerge(const float* lookup, const float* table, float* output, int width, int height,
                       int tableWidth, int tableHeight, MAPTYPE type);
  // The same with explicit row strides, in floats.
  static void mapMerge(const float* lookup, const float* table, float* output, int width, int height,
                       int tableWidth, int tableHeight, int lookupStride, int tableStride, int outputStride);

  // Rewrites normalised x of a two-lens table (CV_32FC2, continuous) in
  // place: upper rows onto the left half, lower rows onto the right half.
  // Pairs with neither coordinate above 0 stay.
  static void convertFisheye2SphereMap_57KTo4K(cv::Mat& table, int unused);

  // Nearest-pixel resampling of src through a table of normalised (0..1)
  // positions (CV_32FC2) into dst, which has its size and src's type, on
  // threadCount threads. Throws "not supported type" (const char*) for a
  // source type without a copy routine.
  static void getImageNorm_nn(const cv::Mat& src, cv::Mat& dst, const cv::Mat& table, int threadCount);

  // Bilinear sample of img at p into channels 0..channels-1 of out. The
  // digits pick the border rule of x and y: 0 clamps, 1 wraps. The Norm
  // forms take p in 0..1 units. out is untouched for an empty image or no
  // channels. Integer pixels are truncated, not rounded.
  template <typename T>
  static void slerp00(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels);
  template <typename T>
  static void slerp01(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels);
  template <typename T>
  static void slerp10(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels);
  template <typename T>
  static void slerp11(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels);
  template <typename T>
  static void slerpNorm00(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels);
  template <typename T>
  static void slerpNorm01(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels);
  template <typename T>
  static void slerpNorm10(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels);
  template <typename T>
  static void slerpNorm11(const cv::Mat& img, const cv::Vec2f& p, T& out, int channels);

  // dst(y, x) = src sampled at map(y, x) with sampler interp + 4 * norm
  // (the order above), in parallel over rows. dst keeps its size and type;
  // positions with a component not above 0 leave their pixel. A map of
  // another size is itself sampled with slerp10.
  template <typename T>
  static void getImageT(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, int interp, int norm);
  // The same where mask(y, x) is not 0 and the position is not (0, 0).
  template <typename T>
  static void getImageT(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, const cv::Mat& mask, int interp,
                        int norm);
};

}  // namespace zor

#include "lens_sampling.h"
