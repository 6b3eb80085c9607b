// Lens offset strings of every layout: the validity test, the model's reader
// and writer, and the camera-parameter parser and writer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lens_offset.h"
#include "offset_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ZorvalenLens::CameraParamsVec params;
  if (ZorvalenLens::OffsetParser::Parse(text, params) == 0) {
    std::string out;
    ZorvalenLens::OffsetParser::ParamsToOffset(params, out);
  }
  if (zor::Offset::isValidOffset(text) != 0) return 0;
  zor::Offset offset;
  offset.setOffset(text);
  std::string written;
  if (offset.getOffset(written)) zor::Offset::isValidOffset(written);
  return 0;
}
