// One brightness gain per image of a ring of image pairs, and the tone
// table of a gain.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace ratioCalibration {

// Mean absolute brightness difference (0..1 scale) of one pair when image A
// gets gainA and image B gainB; histograms of 256 counts.
double computeRes_abc(const std::vector<unsigned>& histA, const std::vector<unsigned>& histB, double gainA,
                      double gainB);

// One gain per element of A (geometric mean 1); sample j of A[i] and of B[i]
// show the same scene point. Progress lines go to standard output. With no
// element in A nothing is solved and gains stay as they were.
void calibrateExposure_points(std::vector<std::vector<cv::Vec3b>>& A, std::vector<std::vector<cv::Vec3b>>& B,
                              std::vector<double>& gains);

// 256 entries: the tone curve of the gain, truncated, low 8 bits.
std::vector<cv::Vec3b> getMapping(double gain);

// Exponent, factor and offset of the power part of the tone curve.
struct ToneCurve {
  double p, K, C;
};
ToneCurve toneCurve(double gain);
// The curve's value at level v (0..255).
double toneValue(const ToneCurve& curve, double gain, int v);

}  // namespace ratioCalibration
