// Stateless geometry of the stitching code: lens rotations, composed remap
// tables, the two-lens table rewrite and nearest-pixel resampling.
#pragma once

#include <opencv2/core.hpp>

namespace zor {

// Layout code of the seam blender's tables; mapMerge does not read it.
enum MAPTYPE : int32_t {
  MAPTYPE_DEFAULT = 0,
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
};

}  // namespace zor
