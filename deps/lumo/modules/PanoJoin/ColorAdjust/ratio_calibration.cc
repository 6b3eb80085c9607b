/*
 * Finds one gain per image in a ring of pairs and turns a gain into a tone table.
 * calibrateExposure_points reduces each pair's samples to two histograms, then takes damped
 * least-squares steps on the errors that computeRes_abc reports. That error compares matched
 * levels after toneValue has applied both gains, and getMapping tabulates the same curve. The
 * curve is linear up to level 128 and a power function above.
 */
#include "ratio_calibration.h"

#include <cmath>
#include <ctime>
#include <iostream>

namespace ratioCalibration {
namespace {

double PowF(double base, double exponent) {
  return static_cast<double>(powf(static_cast<float>(base), static_cast<float>(exponent)));
}

// Zero when the power part, which leaves level 128 with slope g and ends at 255, also starts at g
// * 128 there. For g = 1 that is p = 1: 0.9921875 * 128 = 127 = 255 - 128.
double D(double p, double g) {
  const float power = static_cast<float>(PowF(1.9921875, p));
  return static_cast<double>(power - 1.f) * 128 * g / p - (255 - 128 * g);
}

std::vector<unsigned> Cumulative(const std::vector<unsigned>& h) {
  std::vector<unsigned> c(256);
  unsigned sum = 0;
  for (int k = 0; k < 256; ++k) c[k] = sum += h[k];
  return c;
}

// Level matching: for each k the first level of `to` whose cumulative count
// reaches that of `from`, searched from the previous match on.
std::vector<int> MatchLevels(const std::vector<unsigned>& from, const std::vector<unsigned>& to) {
  // Both histograms need the same total for the last levels to find a match; a level without one
  // stays at 0.
  std::vector<int> map(256, 0);
  int j = 0;
  for (int k = 0; k < 256; ++k) {
    for (int jj = j; jj < 256; ++jj) {
      if (to[jj] >= from[k]) {
        map[k] = jj;
        j = jj;
        break;
      }
    }
  }
  return map;
}

void Normalise(std::vector<double>& gains) {
  if (gains.empty()) return;
  double product = 1;
  for (double g : gains) product *= g;
  // Dividing by the geometric mean removes a factor common to all gains: 1.2 and 1.2 both become
  // 1.
  const float mean = powf(static_cast<float>(product), 1.f / static_cast<float>(gains.size()));
  const double scale = 1.0 / mean;
  for (double& g : gains) g *= scale;
}

}  // namespace

ToneCurve toneCurve(double g) {
  // D grows with p, so the search walks towards its zero and halves the step at each turn. For g =
  // 1 it visits -1, -0.03, 0.94 and 1.91, then turns back by 0.485 to 1.425. The start and step
  // avoid landing on p = 0, where D would divide by zero.
  double p = -1.0, step = 0.97;
  int previous = 0;  // +1 up, -1 down
  for (int i = 0; i < 200; ++i) {
    const double d = D(p, g);
    if (d > 0) {
      if (previous == 1) step *= 0.5;
      p -= step;
      previous = -1;
    } else if (d < 0) {
      if (previous == -1) step *= 0.5;
      p += step;
      previous = 1;
    }
    if (step < 1e-8) break;
  }
  // K gives the power part slope g at level 128, where the linear part ends; C then pins level 255
  // to 255. For g = 1 they are 100 and 0, the identity.
  const double K = PowF(0.78125, p - 1) * (g / p) * 100;
  const double C = 255 - PowF(2.55f, p) * K;
  return {p, K, C};
}

double toneValue(const ToneCurve& c, double g, int v) {
  if (v <= 128) return g * v;
  return PowF(static_cast<float>(v / 100.0), c.p) * c.K + c.C;
}

std::vector<cv::Vec3b> getMapping(double gain) {
  const ToneCurve c = toneCurve(gain);
  std::vector<cv::Vec3b> table(256);
  for (int v = 0; v < 256; ++v) {
    const uint8_t b = static_cast<uint8_t>(static_cast<long long>(toneValue(c, gain, v)) & 0xFF);
    table[v] = cv::Vec3b(b, b, b);
  }
  return table;
}

double computeRes_abc(const std::vector<unsigned>& histA, const std::vector<unsigned>& histB, double gainA,
                      double gainB) {
  const std::vector<unsigned> cumA = Cumulative(histA), cumB = Cumulative(histB);
  const std::vector<int> mapAB = MatchLevels(cumA, cumB), mapBA = MatchLevels(cumB, cumA);
  const ToneCurve ca = toneCurve(gainA), cb = toneCurve(gainB);
  double curveA[256], curveB[256];
  for (int v = 0; v < 256; ++v) {
    curveA[v] = toneValue(ca, gainA, v);
    curveB[v] = toneValue(cb, gainB, v);
  }
  double error = 0;
  unsigned weight = 0;
  for (int k = 0; k < 256; ++k) {
    // Levels are compared in both directions, each weighted by its own count, so neither image
    // serves as the sole reference.
    error += histA[k] * std::fabs(curveA[k] - curveB[mapAB[k]]) + histB[k] * std::fabs(curveA[mapBA[k]] - curveB[k]);
    weight += histA[k] + histB[k];
  }
  // Empty histograms give 0 / 0, a NaN. In calibrateExposure_points that NaN never beats
  // bestError, so all gains end at 1.
  return error / weight / 256;
}

void calibrateExposure_points(std::vector<std::vector<cv::Vec3b>>& A, std::vector<std::vector<cv::Vec3b>>& B,
                              std::vector<double>& gains) {
  const int n = static_cast<int>(A.size());
  if (n == 0 || B.size() < A.size()) return;  // nothing to solve: gains untouched
  const clock_t c0 = clock();
  std::vector<std::vector<unsigned>> histA(n, std::vector<unsigned>(256, 0)), histB = histA;
  for (int i = 0; i < n; ++i) {
    // Surplus samples of the longer list are dropped, which keeps the totals of both histograms
    // equal as the level matching needs.
    const size_t m = std::min(A[i].size(), B[i].size());
    for (size_t j = 0; j < m; ++j) {
      for (int c = 0; c < 3; ++c) {
        ++histA[i][A[i][j][c]];
        ++histB[i][B[i][j][c]];
      }
    }
  }
  const clock_t c1 = clock(), c2 = clock(), c3 = clock();
  gains.assign(n, 1.0);
  std::vector<double> best = gains;
  double bestError = 1e10;
  cv::Mat J = cv::Mat::zeros(n, n, CV_64F), r(n, 1, CV_64F);
  const cv::Mat I = cv::Mat::eye(n, n, CV_64F);
  double lambda = 0.1;
  for (int iteration = 0; iteration < 50; ++iteration) {
    // Damping grows from 0.11 by a tenth per round and reaches its limit of 1 in round 25, so
    // later steps get more cautious.
    lambda = std::min(1.0, lambda * 1.1);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      const int next = (i + 1) % n;
      // Residual i ties gain i to the next one, and the last pair closes the ring. Row i of J
      // therefore has entries only in those two columns, taken by forward differences.
      const double res = computeRes_abc(histA[i], histB[i], gains[i], gains[next]);
      r.at<double>(i) = res;
      sum += res;
      J.at<double>(i, i) = (computeRes_abc(histA[i], histB[i], gains[i] + 1e-6, gains[next]) - res) / 1e-6;
      J.at<double>(i, next) = (computeRes_abc(histA[i], histB[i], gains[i], gains[next] + 1e-6) - res) / 1e-6;
    }
    // A step can make the error worse, so the best gains are remembered, and they are scored
    // before the step changes them.
    if (bestError > sum) {
      bestError = sum;
      best = gains;
    }
    std::cout << "sumr: " << sum << std::endl;
    // The lambda term keeps the matrix invertible even when some gain has no effect on the
    // residuals.
    const cv::Mat delta = -(J.t() * J + lambda * I).inv(cv::DECOMP_LU) * J.t() * r;
    for (int k = 0; k < n; ++k) gains[k] += delta.at<double>(k);
    Normalise(gains);
  }
  gains = best;
  Normalise(gains);
  const clock_t c4 = clock();
  std::cout << "t1,t2,t3,t4: " << static_cast<long>(c1 - c0) << " " << static_cast<long>(c2 - c1) << " "
            << static_cast<long>(c3 - c2) << " " << static_cast<long>(c4 - c3) << std::endl;
  std::cout << "error: " << bestError << std::endl;
}

}  // namespace ratioCalibration
