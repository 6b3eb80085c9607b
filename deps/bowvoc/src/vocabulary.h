// Bag-of-words vocabulary: a tree of cluster centres with fixed branching, read whole from one file.
#pragma once

#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>

#include "bow_vector.h"
#include "cpu.h"

namespace bowvoc {

// Offsets of the parameter record's fields (the record is file bytes 8 .. 127).
struct VocabularyLayout {
  static constexpr uint64_t kSignature = 55824124;
  static constexpr size_t kRecordSize = 120;
  static constexpr size_t kAlignment = 52;
  static constexpr size_t kDescriptorStride = 64;
  static constexpr size_t kBlockSize = 72;
  static constexpr size_t kDescriptorOffset = 80;
  static constexpr size_t kChildTableOffset = 88;
  static constexpr size_t kTotalSize = 96;
  static constexpr size_t kDescriptorType = 104;
  static constexpr size_t kDescriptorSize = 108;
  static constexpr size_t kBranching = 112;
};

class Vocabulary {
 public:
  Vocabulary() = default;
  ~Vocabulary();
  Vocabulary(const Vocabulary&) = delete;
  Vocabulary& operator=(const Vocabulary&) = delete;

  // Throws std::runtime_error; a bad file leaves no node data.
  void readFromFile(const std::string& path);
  void fromStream(std::istream& stream);

  // Word histogram (L2-normalised) and the rows grouped by their node at `level` steps below the root.
  void transform(const cv::Mat& features, int level, BoWVector& bow, BoWFeatVector& feat) const;

  bool empty() const { return data_ == nullptr; }
  uint32_t branching() const { return Get<uint32_t>(VocabularyLayout::kBranching); }
  uint64_t blockCount() const;

 private:
  template <typename T>
  T Get(size_t offset) const {
    T v;
    std::memcpy(&v, params_ + offset, sizeof(T));
    return v;
  }
  void Release();
  // Record fields that fit together and a tree whose reachable blocks lie inside the data.
  bool RecordValid() const;
  bool TreeValid() const;

  uint8_t params_[VocabularyLayout::kRecordSize] = {};
  uint8_t* data_ = nullptr;
  mutable std::shared_ptr<cpu> cpu_info_;
  mutable std::once_flag cpu_once_;
};

}  // namespace bowvoc
