/*
 * Solves a quartic in closed form: an auxiliary cubic gives W, which splits the quartic into two
 * quadratics whose roots become four candidates. The first candidate in range wins, so their order
 * is part of the result. The arithmetic is complex because real roots can pass through complex
 * intermediates.
 */
#include "quartic_root.h"

#include <cmath>
#include <complex>

namespace kovrender {

namespace {

using cd = std::complex<double>;

// Principal cube root.
cd CubeRoot(cd z) { return std::exp(std::log(z) / 3.0); }

// omega^m, omega = exp(2 pi i / 3), built from the logarithm of -0.5 + 0.866i.
cd OmegaPow(int m) {
  const cd logOmega(std::log(std::abs(cd(-0.5, 0.8660254037844386))), 2.0943951023931953);
  return std::exp(static_cast<double>(m) * logOmega);
}

bool Qualifies(double x, double lo, double hi) {
  // The slack means a returned root may lie just outside the range: with lo 0, -0.00005 is
  // accepted and not clamped.
  if (std::isnan(x)) return false;
  return (x > lo || std::fabs(x - lo) < 1e-4) && (x < hi || std::fabs(x - hi) < 1e-4);
}

}  // namespace

double SolveQuarticRootInRange(double c0, double c1, double c2, double c3, double c4, double lo, double hi) {
  const cd P = (c2 * c2 - 3.0 * c3 * c1 + 12.0 * c4 * c0) / 9.0;
  const cd Q = (2.0 * c2 * c2 * c2 - 9.0 * c3 * c2 * c1 + 27.0 * c3 * c3 * c0 + 27.0 * c4 * c1 * c1 -
                72.0 * c4 * c2 * c0) /
               54.0;
  const cd s = std::sqrt(Q * Q - P * P * P);
  const cd plus = Q + s;
  const cd minus = Q - s;
  // Taking the larger sum avoids cancellation when Q and s nearly offset each other.
  const cd C = CubeRoot(std::norm(plus) > std::norm(minus) ? plus : minus);
  // The guard avoids 0 / 0 when both sums vanish.
  const cd T = (C == cd(0.0, 0.0)) ? cd(0.0, 0.0) : P / C;

  const double base = c3 * c3 - (8.0 / 3.0) * c4 * c2;
  cd W[2];
  cd V[2];
  for (int k = 0; k < 2; ++k) {
    W[k] = OmegaPow(k) * C + OmegaPow(3 - k) * T;
    V[k] = std::sqrt(base + 4.0 * c4 * W[k]);
  }
  // The larger V keeps the division by v away from zero.
  const int k = std::norm(V[1]) > std::norm(V[0]) ? 1 : 0;
  const cd v = V[k];

  cd e, g;
  if (v == cd(0.0, 0.0)) {
    e = base;
    g = 0.0;
  } else {
    e = 2.0 * c3 * c3 - (16.0 / 3.0) * c4 * c2 - 4.0 * c4 * W[k];
    g = (-2.0 * c3 * c3 * c3 + 8.0 * c4 * c3 * c2 - 16.0 * c4 * c4 * c1) / v;
  }

  const double D = 4.0 * c4;
  const double sm = std::sqrt(e - g).real();
  const double sp = std::sqrt(e + g).real();
  const double rv = v.real();
  // For 4 - 5t^2 + t^4, v is 6 and sm and sp are 2, giving -1, 1, 2, -2 in that order; the range
  // [0, 3] returns 1.
  const double candidates[4] = {(sm - rv - c3) / D, (rv - c3 - sp) / D, (sp + rv - c3) / D, (-rv - c3 - sm) / D};
  for (double x : candidates) {
    if (Qualifies(x, lo, hi)) return x;
  }
  return -1.0;
}

}  // namespace kovrender
