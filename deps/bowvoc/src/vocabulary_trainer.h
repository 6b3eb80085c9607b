// Trains a vocabulary of binary descriptors: hierarchical k-majority clustering (k-means++ seeding
// with the Hamming distance, bitwise-majority centres, a fixed seed) to depth L, idf leaf weights.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <ostream>
#include <vector>

namespace bowvoc {

class VocabularyTrainer {
 public:
  struct Node {
    cv::Mat centre;              // 1 x descriptor bytes, CV_8UC1
    std::vector<int> children;   // indices into nodes(); empty for a leaf
    int word = -1;               // leaves: word id
    float weight = 0.f;          // leaves: ln(N / n_i)
  };

  VocabularyTrainer(int k, int levels, uint32_t seed = 1);

  // One CV_8UC1 matrix of descriptors (one per row) per training image, empty for an image without
  // features. Throws std::runtime_error when two non-empty matrices differ in width.
  void train(const std::vector<cv::Mat>& images);
  // The word a descriptor reaches by the same descent as the file (first nearest child).
  int lookup(const uint8_t* descriptor) const;
  // The vocabulary file: signature, parameter record, node blocks. Throws std::runtime_error, writing
  // nothing, when there is no word (no training, or none of its images had a descriptor).
  void write(std::ostream& out) const;

  const std::vector<Node>& nodes() const { return nodes_; }
  int words() const { return words_; }

 private:
  void Cluster(int node, const std::vector<const uint8_t*>& members, int depth);

  int k_, levels_, bytes_ = 0;
  uint32_t seed_;
  std::vector<Node> nodes_;
  int words_ = 0;
};

}  // namespace bowvoc
