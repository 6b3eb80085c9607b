/*
 * Evens out brightness between two overlapping images by comparing pixels where both see the same
 * scene. setImage picks one of two methods: meanAdjustment builds a gain map per image that ramps
 * with the row, and gammanAdjustment builds one tone table per image. Both first warp the images
 * into a common layout and transpose them, so that a sliding window over columns becomes a run of
 * rows. Both also measure each window twice, first loosely and then with a threshold based on the
 * first means. The maps, masks and overlap have to be in place beforehand, or neither method
 * changes anything.
 */
#include "color_adjustment.h"

#include <cmath>
#include <cstdlib>

#include <tbb/parallel_for.h>

#include "lens_transform.h"
#include "ratio_calibration.h"

namespace zor {
namespace {

// Walks the pixel pairs of rows rowBegin..rowEnd-1 (wrapping) under the
// mask whose largest channel difference is below threshold.
template <typename E, typename F>
void ForAcceptedPairs(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask, int rowBegin, int rowEnd,
                      int threshold, F&& take) {
  // At most four channels, because the sums are kept in a cv::Scalar, which has four elements.
  const int rows = a.rows, cn = std::min(a.channels(), 4);
  if (rows <= 0) return;
  for (int r = rowBegin; r < rowEnd; ++r) {
    // The second modulo handles negative rows: with 100 rows, -3 becomes 97. Windows at the edge
    // thus continue on the other side.
    const int row = ((r % rows) + rows) % rows;
    const E* pa = a.ptr<E>(row);
    const E* pb = b.ptr<E>(row);
    const uint8_t* pm = mask.ptr<uint8_t>(row);
    for (int k = 0; k < a.cols; ++k) {
      if (!pm[k]) continue;
      int d = 0;
      for (int c = 0; c < cn; ++c) d = std::max(d, std::abs(static_cast<int>(pa[k * cn + c]) - pb[k * cn + c]));
      if (d < threshold) take(pa + k * cn, pb + k * cn, cn);
    }
  }
}

// Adds to m1 and m2, so the caller must pass them zeroed. If no pair is accepted they stay zero
// and nothing is divided.
template <typename E>
void Means(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask, cv::Scalar& m1, cv::Scalar& m2, int rowBegin,
           int rowEnd, int threshold) {
  double count = 0;
  ForAcceptedPairs<E>(a, b, mask, rowBegin, rowEnd, threshold, [&](const E* pa, const E* pb, int cn) {
    for (int c = 0; c < cn; ++c) {
      m1[c] += pa[c];
      m2[c] += pb[c];
    }
    ++count;
  });
  if (count > 0) {
    m1 /= count;
    m2 /= count;
  }
}

// Compares the first three channels; for single-channel input the other two are zero in both means
// and have no effect.
double LargestDifference(const cv::Scalar& a, const cv::Scalar& b) {
  double d = 0;
  for (int c = 0; c < 3; ++c) d = std::max(d, std::fabs(a[c] - b[c]));
  return d;
}

}  // namespace

// A depth other than 8 or 16 bits unsigned leaves both means at zero. The depth of img1 is used to
// read img2 as well.
void ColorAdjustment::meanImage(const cv::Mat& img1, const cv::Mat& img2, const cv::Mat& mask, cv::Scalar& mean1,
                                cv::Scalar& mean2, int rowBegin, int rowEnd, int threshold) {
  mean1 = mean2 = cv::Scalar(0, 0, 0, 0);
  if (img1.depth() == CV_8U) {
    Means<uint8_t>(img1, img2, mask, mean1, mean2, rowBegin, rowEnd, threshold);
  } else if (img1.depth() == CV_16U) {
    Means<uint16_t>(img1, img2, mask, mean1, mean2, rowBegin, rowEnd, threshold);
  }
}

// Appends without clearing, so repeated calls gather pairs from many windows. The two lists stay
// in step: entry i of each comes from the same pixel.
void ColorAdjustment::meanImage(const cv::Mat& img1, const cv::Mat& img2, const cv::Mat& mask,
                                std::vector<cv::Vec3b>& list1, std::vector<cv::Vec3b>& list2, int rowBegin,
                                int rowEnd, int threshold) {
  if (img1.type() != CV_8UC3) return;
  ForAcceptedPairs<uint8_t>(img1, img2, mask, rowBegin, rowEnd, threshold,
                            [&](const uint8_t* pa, const uint8_t* pb, int) {
                              list1.emplace_back(pa[0], pa[1], pa[2]);
                              list2.emplace_back(pb[0], pb[1], pb[2]);
                            });
}

void ColorAdjustment::setImage(const std::vector<cv::Mat>& images) {
  if (methodType_ == 1) {
    meanAdjustment(images);
  } else if (methodType_ == 2) {
    gammanAdjustment(images);
  }
}

// Needs at least two images and two maps, which both callers check. The type of the first image is
// applied to all, and an unsupported type gives black pictures.
void ColorAdjustment::warpImages(const std::vector<cv::Mat>& images, cv::Mat& t0, cv::Mat& t1, cv::Mat& tm) {
  const int n = static_cast<int>(std::min(images.size(), rotMaps_.size()));
  const int type = images[0].type();
  std::vector<cv::Mat> warped(n);
  // Each task writes only its own element of warped, so no lock is needed.
  tbb::parallel_for(0, n, [&](int i) {
    warped[i] = cv::Mat::zeros(rotMaps_[i].size(), type);
    if (type == CV_16UC1) {
      Transform::getImageT<cv::Vec<uint16_t, 1>>(images[i], warped[i], rotMaps_[i], overlap_, 0, 1);
    } else if (type == CV_8UC3) {
      Transform::getImageT<cv::Vec3b>(images[i], warped[i], rotMaps_[i], overlap_, 0, 1);
    }
  });
  // After transposing, row j holds column j of the warped picture, which lets meanImage select a
  // window of columns by row numbers.
  t0 = warped[0].t();
  t1 = warped[1].t();
  tm = overlap_.t();
}

void ColorAdjustment::meanAdjustment(const std::vector<cv::Mat>& images) {
  if (images.size() < 2 || rotMaps_.size() < 2 || masks_.size() < 2 || overlap_.empty()) return;
  const int W = masks_[0].cols, H = masks_[1].rows;
  cv::Mat T0, T1, Tm;
  warpImages(images, T0, T1, Tm);
  const bool wide = images[0].type() == CV_16UC1;
  // The first pass accepts nearly every 8-bit pair, as only a difference of 255 fails; for 16-bit
  // input the bound is 10000.
  const int limit = wide ? 10000 : 255, margin = wide ? 1000 : 30;

  // For W = 1000 this is 25, so the window for column j covers j - 25 to j + 24.
  const int half = (W / 20) / 2;
  cv::Mat meanA(W, 1, CV_32FC3), meanB(W, 1, CV_32FC3);
  tbb::parallel_for(0, W, [&](int j) {
    cv::Scalar mA, mB;
    meanImage(T0, T1, Tm, mA, mB, j - half, j + half, limit);
    // Adding the mean difference keeps pairs that differ only by exposure, while larger mismatches
    // drop out. For 8-bit means of 100 and 120 the threshold is 30 + 20 = 50.
    const int threshold = static_cast<int>(margin + LargestDifference(mA, mB));
    meanImage(T0, T1, Tm, mA, mB, j - half, j + half, threshold);
    meanA.at<cv::Vec3f>(j) = cv::Vec3f(static_cast<float>(mA[0]), static_cast<float>(mA[1]), static_cast<float>(mA[2]));
    meanB.at<cv::Vec3f>(j) = cv::Vec3f(static_cast<float>(mB[0]), static_cast<float>(mB[1]), static_cast<float>(mB[2]));
  });

  for (cv::Mat& g : gains_) g.setTo(cv::Scalar(1, 1, 1));
  // H / f is the number of rows that keep gain 1: a rampRatio_ of 0.5 gives f = 4, so the first
  // quarter stays flat.
  const float f = 1.f / ((1.f - rampRatio_) * 0.5f);
  tbb::parallel_for(0, W, [&](int j) {
    float sA[3], sB[3], slopeA[3], slopeB[3];
    for (int c = 0; c < 3; ++c) {
      float a = 0, b = 0;
      // A circular average over 21 columns, j - 10 to j + 10, smooths the gains sideways; the
      // constant after the loop is 1 / 21.
      for (int i = 0; i <= 20; ++i) {
        const int m = (((W + j - 10 + i) % W) + W) % W;
        a += meanA.at<cv::Vec3f>(m)[c];
        b += meanB.at<cv::Vec3f>(m)[c];
      }
      sA[c] = static_cast<float>(a * 0.047619047619047616);
      sB[c] = static_cast<float>(b * 0.047619047619047616);
    }
    if (H <= 0) return;
    for (int c = 0; c < 3; ++c) {
      float avg = (sA[c] + sB[c]) * 0.5f;
      // Avoids a division by zero where both windows had no usable pixels; the negated test
      // catches NaN as well.
      if (!(avg > 0)) avg = 1;
      // Both images are steered to their common average. Means of 90 and 110 give kA = 0.4 and kB
      // = -0.4, so the darker one is raised and the brighter one lowered.
      const float kA = (1 - sA[c] / avg) * 4, kB = (1 - sB[c] / avg) * 4;
      slopeA[c] = static_cast<float>(kA * (1.0 / H));
      slopeB[c] = static_cast<float>(kB * (1.0 / H));
    }
    // The ramps run in opposite directions: image 0 changes towards the last row, image 1 towards
    // the first. With kA = 0.4, H = 400 and f = 4, the last row has tA = 299 and gain 1.299. The
    // lower bound of 0 stops a steep negative slope from producing negative gains.
    for (int k = 0; k < H; ++k) {
      const int tA = static_cast<int>(std::max(static_cast<float>(k) - static_cast<float>(H) / f, 0.f));
      const int tB = static_cast<int>(std::max(static_cast<float>(H - 1 - k) - static_cast<float>(H) / f, 0.f));
      cv::Vec3f& g0 = gains_[0].at<cv::Vec3f>(k, j);
      cv::Vec3f& g1 = gains_[1].at<cv::Vec3f>(k, j);
      for (int c = 0; c < 3; ++c) {
        g0[c] = std::max(0.f, 1 + slopeA[c] * tA);
        g1[c] = std::max(0.f, 1 + slopeB[c] * tB);
      }
    }
  });

  for (int i = 0; i < 2; ++i) {
    // The warp reads cells that it would already have overwritten, so it needs a separate source.
    const cv::Mat copy = gains_[i].clone();
    Transform::getImageT<cv::Vec3f>(copy, gains_[i], rotMapBack_, 0, 0);
  }
  // Applied last, on the warped-back layout; the same factor scales all three channels of a cell,
  // and a size mismatch skips the step.
  if (compensate_ && edgeGain_.rows == gainMap_.rows && edgeGain_.cols == gainMap_.cols) {
    for (int y = 0; y < gainMap_.rows; ++y) {
      for (int x = 0; x < gainMap_.cols; ++x) gainMap_.at<cv::Vec3f>(y, x) *= edgeGain_.at<float>(y, x);
    }
  }
}

// Handles 8-bit three-channel images only; other types return with the tables unchanged.
void ColorAdjustment::gammanAdjustment(const std::vector<cv::Mat>& images) {
  if (images.size() < 2 || rotMaps_.size() < 2 || masks_.size() < 2 || overlap_.empty()) return;
  const int W = masks_[0].cols;
  cv::Mat T0, T1, Tm;
  warpImages(images, T0, T1, Tm);
  const int limit = images[0].type() == CV_16UC1 ? 10000 : 255;
  if (images[0].type() != CV_8UC3) return;
  const int half = W / 40;
  std::vector<cv::Vec3b> list0, list1;
  // The windows run one after another because they all append to the same two lists. Neighbouring
  // windows overlap, so a pixel pair can be listed many times.
  for (int j = 0; j < W; ++j) {
    cv::Scalar mA, mB;
    meanImage(T0, T1, Tm, mA, mB, j - half, j + half, limit);
    const int threshold = static_cast<int>(LargestDifference(mA, mB) + 30);
    meanImage(T0, T1, Tm, list0, list1, j - half, j + half, threshold);
  }
  // The pairs are given in both directions, image 0 against 1 and then 1 against 0, to obtain one
  // gain per image.
  std::vector<std::vector<cv::Vec3b>> A = {list0, list1}, B = {list1, list0};
  std::vector<double> gains;
  ratioCalibration::calibrateExposure_points(A, B, gains);
  // With fewer than two gains the existing tone tables stay in use.
  if (gains.size() < 2) return;
  toneTable0_ = ratioCalibration::getMapping(gains[0]);
  toneTable1_ = ratioCalibration::getMapping(gains[1]);
}

}  // namespace zor
