/*
 * Scores two word histograms in one pass over both sorted maps, stepping past words only one of
 * them has.
 */
#include "bow_vector.h"

#include <cmath>

namespace bowvoc {

double BoWVector::score(const BoWVector& a, const BoWVector& b) {
  double p = 0.0;
  auto ia = a.begin(), ib = b.begin();
  while (ia != a.end() && ib != b.end()) {
    if (ia->first < ib->first) {
      ++ia;
    } else if (ib->first < ia->first) {
      ++ib;
    } else {
      p += static_cast<double>(ia->second * ib->second);
      ++ia;
      ++ib;
    }
  }
  // Rounding can lift the product above 1, where the root would be NaN.
  if (p >= 1.0) return 1.0;
  return 1.0 - std::sqrt(1.0 - p);
}

}  // namespace bowvoc
