// Vocabulary files from anywhere: read them, and describe a few descriptors with what was read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "vocabulary.h"

namespace {

// Descriptors of the type and size the file declares (so the descent runs for every form), or
// 32 bytes when the declaration cannot be met.
cv::Mat Features(const uint8_t* data, size_t size) {
  int32_t type = CV_8UC1, bytes = 32;
  if (size >= 128) {
    std::memcpy(&type, data + 8 + bowvoc::VocabularyLayout::kDescriptorType, 4);
    std::memcpy(&bytes, data + 8 + bowvoc::VocabularyLayout::kDescriptorSize, 4);
  }
  if (bytes <= 0 || bytes > 4096 || (type == CV_32FC1 && bytes % 4 != 0) || (type != CV_8UC1 && type != CV_32FC1)) {
    type = CV_8UC1;
    bytes = 32;
  }
  cv::Mat features(3, type == CV_32FC1 ? bytes / 4 : bytes, type);
  uint8_t* out = features.data;
  for (size_t i = 0; i < features.total() * features.elemSize(); ++i) {
    out[i] = size > 0 ? data[(i * 37) % size] : static_cast<uint8_t>(i);
  }
  return features;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bowvoc::Vocabulary voc;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    voc.fromStream(in);
  } catch (const std::runtime_error&) {
    return 0;
  }
  bowvoc::BoWVector bow;
  bowvoc::BoWFeatVector feat;
  // The level from a byte the reader leaves alone.
  const int level = size > 8 ? data[8] % 8 : 4;
  try {
    voc.transform(Features(data, size), level, bow, feat);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
