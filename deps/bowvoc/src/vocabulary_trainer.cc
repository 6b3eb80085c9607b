/*
 * Trains a vocabulary tree on binary descriptors by repeated k-means and writes it in the layout
 * Vocabulary::fromStream reads. train gathers pointers to the descriptor rows, Cluster splits them
 * recursively and appends the nodes to nodes_, and train then numbers the leaves as words and
 * weighs them by descending the finished tree with lookup. nodes_, words_ and bytes_ carry the
 * result on to lookup and write, so train has to come first.
 */
#include "vocabulary_trainer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>

#include "bit_count.h"
#include "vocabulary.h"

namespace bowvoc {

namespace {

// Takes eight bytes at a time and the rest singly: 61 bytes are seven words and five bytes.
int Hamming(const uint8_t* a, const uint8_t* b, int bytes) {
  unsigned int d = 0;
  int i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t wa, wb;
    std::memcpy(&wa, a + i, 8);
    std::memcpy(&wb, b + i, 8);
    d += BitCount(wa ^ wb);
  }
  for (; i < bytes; ++i) d += BitCount(static_cast<uint64_t>(a[i] ^ b[i]));
  return static_cast<int>(d);
}

// Index of the first nearest centre.
int Nearest(const std::vector<cv::Mat>& centres, const uint8_t* d, int bytes) {
  int best = 0, best_distance = std::numeric_limits<int>::max();
  for (size_t c = 0; c < centres.size(); ++c) {
    const int dist = Hamming(centres[c].ptr(), d, bytes);
    if (dist < best_distance) {
      best_distance = dist;
      best = static_cast<int>(c);
    }
  }
  return best;
}

// Sets each bit that more than half of the members have, which gives the smallest summed Hamming
// distance to them. A tie leaves the bit 0: with 2 of 4, 4 > 4 fails.
cv::Mat Majority(const std::vector<const uint8_t*>& members, int bytes) {
  cv::Mat centre(1, bytes, CV_8UC1, cv::Scalar(0));
  std::vector<int> ones(bytes * 8, 0);
  for (const uint8_t* d : members) {
    for (int bit = 0; bit < bytes * 8; ++bit) ones[bit] += (d[bit / 8] >> (bit % 8)) & 1;
  }
  for (int bit = 0; bit < bytes * 8; ++bit) {
    if (2 * ones[bit] > static_cast<int>(members.size())) centre.ptr()[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
  }
  return centre;
}

}  // namespace

VocabularyTrainer::VocabularyTrainer(int k, int levels, uint32_t seed) : k_(k), levels_(levels), seed_(seed) {}

// Splits the members into at most k_ groups and hangs one child per group under node. The member
// pointers lead into the training images, so centres are cloned rather than referenced.
void VocabularyTrainer::Cluster(int node, const std::vector<const uint8_t*>& members, int depth) {
  std::vector<cv::Mat> centres;
  std::vector<std::vector<const uint8_t*>> groups;
  // With so few members each becomes its own child, duplicates included.
  if (static_cast<int>(members.size()) <= k_) {
    for (const uint8_t* d : members) {
      centres.push_back(cv::Mat(1, bytes_, CV_8UC1, const_cast<uint8_t*>(d)).clone());
      groups.push_back({d});
    }
  } else {
    // k-means++ seeding with the Hamming distance.
    std::mt19937 rng(seed_ + static_cast<uint32_t>(node) * 7919u);
    // The generator is seeded from seed_ and the node index alone, so repeating the training on
    // the same input gives the same tree.
    centres.push_back(cv::Mat(1, bytes_, CV_8UC1, const_cast<uint8_t*>(members[rng() % members.size()])).clone());
    std::vector<double> nearest(members.size(), std::numeric_limits<double>::max());
    while (static_cast<int>(centres.size()) < k_) {
      double sum = 0;
      for (size_t i = 0; i < members.size(); ++i) {
        const double d = Hamming(centres.back().ptr(), members[i], bytes_);
        // nearest[i] keeps the squared distance to the closest centre so far, so each round needs
        // to compare only the newest centre.
        nearest[i] = std::min(nearest[i], d * d);
        sum += nearest[i];
      }
      if (sum <= 0) break;  // every member equals a centre
      double pick = std::uniform_real_distribution<double>(0, sum)(rng);
      size_t chosen = 0;
      // Picks a member with a chance proportional to its squared distance. With squares 1, 0, 9
      // and pick 4, the remainder is 3 after the first two, and the last is chosen. The loop bound
      // keeps rounding from running past the end.
      for (; chosen + 1 < members.size(); ++chosen) {
        pick -= nearest[chosen];
        if (pick <= 0) break;
      }
      centres.push_back(cv::Mat(1, bytes_, CV_8UC1, const_cast<uint8_t*>(members[chosen])).clone());
    }
    // -1 is no centre index, so the first round always counts as changed.
    std::vector<int> assignment(members.size(), -1);
    for (int iteration = 0; iteration < 20; ++iteration) {
      bool changed = false;
      for (size_t i = 0; i < members.size(); ++i) {
        const int c = Nearest(centres, members[i], bytes_);
        changed |= c != assignment[i];
        assignment[i] = c;
      }
      // The groups are rebuilt before the test for a stop, so they match the last assignment when
      // the loop ends.
      groups.assign(centres.size(), {});
      for (size_t i = 0; i < members.size(); ++i) groups[assignment[i]].push_back(members[i]);
      if (!changed) break;
      for (size_t c = 0; c < centres.size(); ++c) {
        // An empty group keeps its centre, because a majority over no members would be all zeros.
        if (!groups[c].empty()) centres[c] = Majority(groups[c], bytes_);
      }
    }
    // Empty clusters are dropped.
    std::vector<cv::Mat> kept_centres;
    std::vector<std::vector<const uint8_t*>> kept_groups;
    for (size_t c = 0; c < centres.size(); ++c) {
      if (groups[c].empty()) continue;
      kept_centres.push_back(centres[c]);
      kept_groups.push_back(std::move(groups[c]));
    }
    centres = std::move(kept_centres);
    groups = std::move(kept_groups);
  }
  for (size_t c = 0; c < centres.size(); ++c) {
    Node child;
    child.centre = centres[c];
    nodes_.push_back(child);
    const int index = static_cast<int>(nodes_.size()) - 1;
    // Looked up by index each time, since the push_back above and the recursive calls may move the
    // elements of nodes_.
    nodes_[node].children.push_back(index);
    // A group of one cannot be split further and stays a leaf, as does any node at depth levels_.
    if (depth + 1 < levels_ && groups[c].size() > 1) Cluster(index, groups[c], depth + 1);
  }
}

void VocabularyTrainer::train(const std::vector<cv::Mat>& images) {
  // Discards an earlier tree and starts with the root alone, at index 0.
  nodes_.assign(1, Node{});
  words_ = 0;
  bytes_ = 0;
  std::vector<const uint8_t*> all;
  for (const cv::Mat& image : images) {
    // A featureless image has no descriptor matrix, and no say in the descriptor size.
    if (image.empty()) continue;
    if (bytes_ != 0 && image.cols != bytes_) {
      throw std::runtime_error("VocabularyTrainer::train descriptors of different sizes");
    }
    bytes_ = image.cols;
    for (int r = 0; r < image.rows; ++r) all.push_back(image.ptr(r));
  }
  // Without descriptors the root stays childless: lookup then returns -1 and write throws.
  if (all.empty()) return;
  Cluster(0, all, 0);
  for (Node& node : nodes_) {
    // Words are numbered from 0 in the order the leaves were created; the root is never one.
    if (&node != &nodes_[0] && node.children.empty()) node.word = words_++;
  }
  // idf = ln(N / n_i): n_i images with a descriptor reaching word i.
  std::vector<int> images_with(words_, 0);
  for (const cv::Mat& image : images) {
    // The set counts an image once per word, however many of its descriptors reach it.
    std::set<int> seen;
    for (int r = 0; r < image.rows; ++r) seen.insert(lookup(image.ptr(r)));
    for (int w : seen) {
      if (w >= 0) ++images_with[w];
    }
  }
  // Featureless images count towards N too.
  const double n = static_cast<double>(images.size());
  for (Node& node : nodes_) {
    if (node.word >= 0) {
      // A word reached in 5 of 20 images weighs ln 4, about 1.386; one reached in all of them
      // weighs 0. A leaf may be reached by no image, for instance when an equal sibling comes
      // first, and the test then avoids dividing by 0.
      node.weight = images_with[node.word] > 0 ? static_cast<float>(std::log(n / images_with[node.word])) : 0.f;
    }
  }
}

// Takes the nearest child at each level, the first one on a tie. The descriptor must have bytes_
// bytes.
int VocabularyTrainer::lookup(const uint8_t* descriptor) const {
  if (nodes_.empty() || nodes_[0].children.empty()) return -1;
  int node = 0;
  while (!nodes_[node].children.empty()) {
    int best = nodes_[node].children[0], best_distance = std::numeric_limits<int>::max();
    for (int child : nodes_[node].children) {
      const int d = Hamming(nodes_[child].centre.ptr(), descriptor, bytes_);
      if (d < best_distance) {
        best_distance = d;
        best = child;
      }
    }
    node = best;
  }
  return nodes_[node].word;
}

void VocabularyTrainer::write(std::ostream& out) const {
  using L = VocabularyLayout;
  // A root without children is no vocabulary: the reader refuses it.
  if (words_ == 0) throw std::runtime_error("VocabularyTrainer::write no words: nothing was trained");
  const uint64_t stride = static_cast<uint64_t>(bytes_);
  // A block holds the child count, the centres from byte 8, then 8 bytes per child, rounded up to
  // a multiple of 8. With k = 10 and 32 bytes, child_off is 328 and the block 408.
  const uint64_t desc_off = 8, child_off = desc_off + k_ * stride;
  const uint64_t block = (child_off + 8 * static_cast<uint64_t>(k_) + 7) / 8 * 8;
  // Inner nodes get blocks in breadth-first order, the root first.
  std::vector<int> inner{0};
  std::vector<int32_t> block_of(nodes_.size(), -1);
  block_of[0] = 0;
  // An index loop, because inner grows while it is walked.
  for (size_t i = 0; i < inner.size(); ++i) {
    for (int child : nodes_[inner[i]].children) {
      if (!nodes_[child].children.empty()) {
        // The size before the push is the position the child is about to take, and so its block
        // number.
        block_of[child] = static_cast<int32_t>(inner.size());
        inner.push_back(child);
      }
    }
  }
  const uint64_t total = block * inner.size();
  uint8_t record[L::kRecordSize] = {};
  auto put = [&](size_t offset, const auto& value) { std::memcpy(record + offset, &value, sizeof(value)); };
  put(L::kAlignment, int32_t{8});
  put(L::kDescriptorStride, stride);
  put(L::kBlockSize, block);
  put(L::kDescriptorOffset, desc_off);
  put(L::kChildTableOffset, child_off);
  put(L::kTotalSize, total);
  put(L::kDescriptorType, int32_t{CV_8UC1});
  put(L::kDescriptorSize, static_cast<int32_t>(bytes_));
  put(L::kBranching, static_cast<uint32_t>(k_));
  const uint64_t signature = L::kSignature;
  out.write(reinterpret_cast<const char*>(&signature), 8);
  out.write(reinterpret_cast<const char*>(record), L::kRecordSize);
  // Zero-filled, so gaps and the slots of absent children are written as zeros.
  std::vector<uint8_t> data(total, 0);
  for (size_t b = 0; b < inner.size(); ++b) {
    uint8_t* node = data.data() + b * block;
    const Node& n = nodes_[inner[b]];
    const uint16_t count = static_cast<uint16_t>(n.children.size());
    std::memcpy(node, &count, 2);
    for (size_t c = 0; c < n.children.size(); ++c) {
      const Node& child = nodes_[n.children[c]];
      std::memcpy(node + desc_off + c * stride, child.centre.ptr(), stride);
      // The top bit makes a leaf's reference negative for the reader: word 5 becomes 0x80000005.
      // Inner children have block numbers from 1 up, so neither kind can be taken for the 0 that
      // ends a descent.
      const int32_t ref = child.children.empty() ? static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(child.word))
                                                 : block_of[n.children[c]];
      // transform adds a weight only at a leaf, so inner children store 0.
      const float weight = child.children.empty() ? child.weight : 0.f;
      std::memcpy(node + child_off + 8 * c, &ref, 4);
      std::memcpy(node + child_off + 8 * c + 4, &weight, 4);
    }
  }
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(total));
}

}  // namespace bowvoc
