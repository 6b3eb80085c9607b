// Trailer readers on arbitrary file endings: header, record list and every record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "trailer/frame_type.h"
#include "trailer/io_tool.h"
#include "trailer/memory_source.h"

using namespace extra_info;

// Reads the header first and stops if that fails, then tries each type below 20, and finally the
// extra info as a whole.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  MemorySource source(data, int(size));
  IOTool tool(&source);
  if (tool.ReadHeader() != 0) return 0;
  for (int type = FrameTypeAll; type < 20; ++type) {
    FrameInfo frame;
    if (tool.ReadFrameInfo(uint8_t(type), frame) != 0) continue;
    // The length comes from the input, so it is bounded before it sizes the buffer.
    if (frame.length <= 0 || frame.length > (1 << 20)) continue;
    std::vector<uint8_t> payload(size_t(frame.length));
    tool.ReadFrame(frame, payload.data(), frame.length, 0);
  }
  uint8_t* whole = nullptr;
  int whole_size = 0;
  // On success the caller owns the array.
  if (tool.ReadExtraInfo(&whole, &whole_size) == 0) delete[] whole;
  return 0;
}
