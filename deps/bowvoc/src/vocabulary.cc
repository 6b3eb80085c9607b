/*
 * Loads a vocabulary tree from a stream and turns an image's descriptors into a word histogram and
 * a grouping by tree node. fromStream fills the parameter record, then one aligned allocation of
 * equal-sized node blocks, and checks both. transform starts each row at block 0 and moves to the
 * nearest child until a child reference is negative, which names a word, or zero, which ends the
 * descent without one. Its pointer arithmetic has no bounds checks of its own: it relies on
 * RecordValid and TreeValid having passed.
 */
#include "vocabulary.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <vector>

#include "bit_count.h"

namespace bowvoc {

namespace {

using L = VocabularyLayout;

// A short read counts as failure, even though part of the buffer has been written by then.
bool ReadAll(std::istream& stream, void* out, uint64_t size) {
  stream.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
  return static_cast<uint64_t>(stream.gcount()) == size;
}

// Distance of the query to one child descriptor, in the form the record chooses.
struct Distance {
  int kind = 0;  // 0: 32-bit words, 1: 64-bit words, 2: float
  // Counted in units of the chosen width: 32 bytes are 4 words for kind 1 and 8 for kind 0.
  uint64_t words = 0;

  // Bit counts are whole; float distances keep their fraction.
  double operator()(const uint8_t* query, const uint8_t* child) const {
    if (kind == 2) {
      float sum = 0.f;
      for (uint64_t i = 0; i < words; ++i) {
        float a, b;
        // Copied out with memcpy because neither pointer is sure to be aligned for the wider type.
        std::memcpy(&a, query + 4 * i, 4);
        std::memcpy(&b, child + 4 * i, 4);
        sum += (a - b) * (a - b);
      }
      // Only distances below 2^32 can choose a child.
      return sum < 4294967296.f ? static_cast<double>(sum) : std::numeric_limits<double>::infinity();
    }
    uint64_t bits = 0;
    if (kind == 0) {
      for (uint64_t i = 0; i < words; ++i) {
        uint32_t a, b;
        std::memcpy(&a, query + 4 * i, 4);
        std::memcpy(&b, child + 4 * i, 4);
        bits += BitCount(a ^ b);
      }
      return static_cast<double>(bits);
    }
    for (uint64_t i = 0; i < words; ++i) {
      uint64_t a, b;
      std::memcpy(&a, query + 8 * i, 8);
      std::memcpy(&b, child + 8 * i, 8);
      // Xor leaves a 1 for each differing bit, so the count is the Hamming distance: 1100 against
      // 1010 leaves 0110, distance 2.
      bits += BitCount(a ^ b);
    }
    return static_cast<double>(bits);
  }
};

}  // namespace

Vocabulary::~Vocabulary() { Release(); }

// Nulling the pointer makes a second call harmless and is what empty() reports. The parameter
// record stays as it is.
void Vocabulary::Release() {
  std::free(data_);
  data_ = nullptr;
}

uint64_t Vocabulary::blockCount() const {
  const uint64_t block = Get<uint64_t>(L::kBlockSize);
  // A vocabulary that never loaded has an all-zero record; the test avoids dividing by its block
  // size.
  return block == 0 ? 0 : Get<uint64_t>(L::kTotalSize) / block;
}

void Vocabulary::readFromFile(const std::string& path) {
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!file) throw std::runtime_error("Vocabulary::readFromFile could not open:" + path);
  fromStream(file);
}

// Runs before the allocation, so that later offset arithmetic can rest on these fields.
bool Vocabulary::RecordValid() const {
  const int32_t alignment = Get<int32_t>(L::kAlignment);
  const int32_t size = Get<int32_t>(L::kDescriptorSize);
  const uint64_t stride = Get<uint64_t>(L::kDescriptorStride), block = Get<uint64_t>(L::kBlockSize);
  const uint64_t desc_off = Get<uint64_t>(L::kDescriptorOffset), child_off = Get<uint64_t>(L::kChildTableOffset);
  const uint64_t total = Get<uint64_t>(L::kTotalSize), k = Get<uint32_t>(L::kBranching);
  // A power of two shares no bit with the number below it: 8 & 7 is 0, while 12 & 11 is 8.
  if (alignment <= 0 || (alignment & (alignment - 1)) != 0) return false;
  // A node stores its child count in 16 bits, which limits k.
  if (size <= 0 || stride < static_cast<uint64_t>(size) || k == 0 || k > 0xFFFF) return false;
  // 61-byte descriptors are compared over 64 bytes.
  if (size == 61 && stride < 64) return false;
  // Two bytes are the least a block needs, for its child count.
  if (block < 2 || block > (1ull << 31)) return false;
  // Offsets and the k children inside a block (all terms are far below 2^64 after the checks above).
  if (stride > block || desc_off > block || k * stride > block - desc_off) return false;
  // Each child has 8 bytes in the table, a reference and a weight. Testing child_off first keeps
  // the subtraction from wrapping.
  if (child_off > block || 8 * k > block - child_off) return false;
  // At least one whole block, so the root exists.
  return total >= block && total % block == 0;
}

// Walks the blocks reachable from the root with an explicit stack, so a deep tree cannot exhaust
// the call stack. Marking blocks as seen queues each one once and ends the walk even if references
// form a loop.
bool Vocabulary::TreeValid() const {
  const uint64_t blocks = blockCount(), block = Get<uint64_t>(L::kBlockSize);
  const uint64_t child_off = Get<uint64_t>(L::kChildTableOffset), k = Get<uint32_t>(L::kBranching);
  std::vector<uint8_t> seen(blocks, 0);
  std::vector<uint64_t> todo{0};
  seen[0] = 1;
  while (!todo.empty()) {
    const uint64_t b = todo.back();
    todo.pop_back();
    const uint8_t* node = data_ + b * block;
    uint16_t n;
    std::memcpy(&n, node, 2);
    // At least one child is required because transform falls back on child 0 when no distance is
    // below infinity.
    if (n < 1 || n > k) return false;
    for (uint16_t c = 0; c < n; ++c) {
      int32_t ref;
      std::memcpy(&ref, node + child_off + 8 * c, 4);
      if (ref < 0 || ref == 0) continue;  // a leaf, or the end of a descent
      if (static_cast<uint64_t>(ref) >= blocks) return false;
      if (!seen[ref]) {
        seen[ref] = 1;
        todo.push_back(static_cast<uint64_t>(ref));
      }
    }
  }
  return true;
}

void Vocabulary::fromStream(std::istream& stream) {
  // Old data goes first, so a load that fails at any later step leaves the vocabulary empty.
  Release();
  uint64_t signature = 0;
  if (!ReadAll(stream, &signature, 8)) throw std::runtime_error("Vocabulary::fromStream truncated file");
  if (signature != L::kSignature) throw std::runtime_error("Vocabulary::fromStream invalid signature");
  if (!ReadAll(stream, params_, L::kRecordSize)) throw std::runtime_error("Vocabulary::fromStream truncated file");
  const uint64_t total = Get<uint64_t>(L::kTotalSize);
  // The allocation size is a 32-bit signed count.
  if (total >= (1ull << 31)) throw std::runtime_error("Vocabulary::fromStream Could not allocate data");
  if (!RecordValid()) throw std::runtime_error("Vocabulary::fromStream invalid node data");
  // A seekable stream shorter than the size it declares is truncated: said
  // before the allocation, which a forged size would make huge.
  const std::streampos here = stream.tellg();
  if (here != std::streampos(-1) && stream.seekg(0, std::ios::end)) {
    const std::streamoff left = stream.tellg() - here;
    stream.seekg(here);
    if (left < 0 || static_cast<uint64_t>(left) < total)
      throw std::runtime_error("Vocabulary::fromStream truncated file");
  }
  // On a stream that cannot seek, the attempt may leave a failure flag that would make the next
  // read return nothing.
  stream.clear();
  const uint64_t alignment = std::max<uint64_t>(static_cast<uint64_t>(Get<int32_t>(L::kAlignment)), sizeof(void*));
  // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at alignment 8
  // become 104.
  const uint64_t rounded = (total + alignment - 1) / alignment * alignment;
  data_ = static_cast<uint8_t*>(std::aligned_alloc(alignment, rounded));
  if (data_ == nullptr) throw std::runtime_error("Vocabulary::fromStream Could not allocate data");
  // Catches truncation in streams whose length could not be measured above.
  if (!ReadAll(stream, data_, total)) {
    Release();
    throw std::runtime_error("Vocabulary::fromStream truncated file");
  }
  if (!TreeValid()) {
    Release();
    throw std::runtime_error("Vocabulary::fromStream invalid node data");
  }
}

void Vocabulary::transform(const cv::Mat& features, int level, BoWVector& bow, BoWFeatVector& feat) const {
  // Returns before the outputs are cleared, so bow and feat keep what they held.
  if (features.rows == 0) return;
  const int32_t type = Get<int32_t>(L::kDescriptorType), size = Get<int32_t>(L::kDescriptorSize);
  if (features.type() != type) {
    throw std::runtime_error("Vocabulary::transform features are of different type than vocabulary");
  }
  // Compared in bytes, so a float descriptor of 16 columns has size 64.
  if (static_cast<int64_t>(features.cols) * static_cast<int64_t>(features.elemSize()) != size) {
    throw std::runtime_error("Vocabulary::transform features are of different size than the vocabulary ones");
  }
  // Concurrent first calls on one vocabulary share a single probe, and the others wait until
  // cpu_info_ is set.
  std::call_once(cpu_once_, [this] {
    auto info = std::make_shared<cpu>();
    info->detect_host();
    cpu_info_ = info;
  });
  const uint64_t stride = Get<uint64_t>(L::kDescriptorStride), block = Get<uint64_t>(L::kBlockSize);
  const uint64_t desc_off = Get<uint64_t>(L::kDescriptorOffset), child_off = Get<uint64_t>(L::kChildTableOffset);
  const uint32_t k = Get<uint32_t>(L::kBranching);
  const int32_t alignment = Get<int32_t>(L::kAlignment);
  Distance distance;
  if (type == CV_8UC1) {
    if (!cpu_info_->HW_x64) {
      distance = {0, stride / 4};
    } else if (size == 61 && alignment % 8 == 0) {
      // Eight words span 64 bytes; the query's last three are zero from the padded buffer.
      distance = {1, 8};
    } else if (size == 32) {
      // Four words cover the 32 bytes, so any padding in the stride stays out of the distance.
      distance = {1, 4};
    } else {
      distance = {1, stride / 8};
    }
  } else if (type == CV_32FC1) {
    distance = {2, stride / 4};
  } else {
    throw std::runtime_error("Vocabulary::transform invalid feature type. Should be CV_8UC1 or CV_32FC1");
  }
  if (data_ == nullptr) return;
  bow.clear();
  feat.clear();
  // Bits needed to number a child: k = 10 gives log2 of about 3.32, so 4.
  const int shift = static_cast<int>(std::ceil(std::log2(static_cast<double>(k))));
  const uint64_t blocks = blockCount();
  // As long as the stride and zero-filled, since distance may read past the descriptor into the
  // padding.
  std::vector<uint8_t> query(stride, 0);
  for (int r = 0; r < features.rows; ++r) {
    std::memcpy(query.data(), features.ptr(r), static_cast<size_t>(size));
    uint64_t b = 0;
    int depth = 0;
    uint32_t node_id = 0;
    // Bounded by the block count, so a loop in the tree cannot hold the descent.
    for (uint64_t steps = 0; steps <= blocks; ++steps) {
      const uint8_t* node = data_ + b * block;
      uint16_t n;
      std::memcpy(&n, node, 2);
      uint32_t best = 0;
      double best_distance = std::numeric_limits<double>::infinity();
      for (uint16_t c = 0; c < n; ++c) {
        const double d = distance(query.data(), node + desc_off + c * stride);
        // Strict comparison gives a tie to the child with the lower index.
        if (d < best_distance) {
          best_distance = d;
          best = c;
        }
      }
      if (depth == level) feat[node_id].push_back(static_cast<uint32_t>(r));
      int32_t ref;
      float weight;
      std::memcpy(&ref, node + child_off + 8 * best, 4);
      std::memcpy(&weight, node + child_off + 8 * best + 4, 4);
      if (ref < 0) {
        // The low 31 bits are the word: 0x80000005 is word 5. Rows that reach the same word add up
        // their weights.
        bow[static_cast<uint32_t>(ref) & 0x7FFFFFFFu] += weight;
        // A leaf above the wanted level files the row under the last node reached. Deeper descents
        // were already filed at depth == level, so no row is entered twice.
        if (depth < level) feat[node_id].push_back(static_cast<uint32_t>(r));
        break;
      }
      // Block 0 is the root, so 0 can never name a child.
      if (ref == 0) break;
      // Appends the child index to the path: with shift 4, child 3 and then child 7 give 3 * 16 +
      // 7 = 55.
      node_id = (shift >= 32 ? 0u : (node_id << shift)) | best;
      ++depth;
      b = static_cast<uint64_t>(ref);
    }
  }
  double s = 0.0;
  for (const auto& word : bow) s += static_cast<double>(word.second * word.second);
  // The sum is 0 when no word was reached or all weights are 0; the histogram then stays unscaled.
  // Otherwise weights 3 and 4 give s = 25 and become 0.6 and 0.8.
  if (s > 0.0) {
    const double inv = 1.0 / std::sqrt(s);
    for (auto& word : bow) word.second = static_cast<float>(word.second * inv);
  }
}

}  // namespace bowvoc
