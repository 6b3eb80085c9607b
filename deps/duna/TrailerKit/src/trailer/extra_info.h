// Trailer state shared by the reader and writer of one trailer.
#pragma once

#include <cstdint>
#include <vector>

namespace extra_info {

// Status values of the trailer code besides 0 and the sources' own failures.
constexpr int kErrorRefused = -1;
constexpr int kErrorNoTrailer = -5000;
constexpr int kErrorBadFooter = -50000;

enum EExtraInfoVersion { Version2 = 2, Version3 = 3 };

// One listed record; offset counts from the trailer start.
struct FrameInfo {
  uint8_t type = 0;
  uint8_t version = 0;
  int32_t offset = 0;
  int32_t length = 0;
};

struct ExtraInfo {
  int version = 0;
  int64_t start_pos = 0;
  int32_t total_size = 0;  // footer included
  std::vector<FrameInfo> frames;  // file order
};

}  // namespace extra_info
