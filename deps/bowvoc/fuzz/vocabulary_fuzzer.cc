// Vocabulary files from anywhere: read them, and describe a few descriptors with what was read.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "vocabulary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bowvoc::Vocabulary voc;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    voc.fromStream(in);
  } catch (const std::runtime_error&) {
    return 0;
  }
  cv::Mat features(3, 32, CV_8UC1);
  for (int i = 0; i < features.rows * features.cols; ++i) features.data[i] = static_cast<uint8_t>(i * 37 + size);
  bowvoc::BoWVector bow;
  bowvoc::BoWFeatVector feat;
  try {
    voc.transform(features, 4, bow, feat);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
