// An image's summaries over a vocabulary: its normalised word histogram and its features grouped by
// vocabulary node.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace bowvoc {

class BoWVector : public std::map<uint32_t, float> {
 public:
  using std::map<uint32_t, float>::map;
  // Similarity of two histograms, at most 1: 1 - sqrt(1 - dot product), 1 once the product reaches 1.
  static double score(const BoWVector& a, const BoWVector& b);
};

class BoWFeatVector : public std::map<uint32_t, std::vector<uint32_t>> {
 public:
  using std::map<uint32_t, std::vector<uint32_t>>::map;
};

}  // namespace bowvoc
