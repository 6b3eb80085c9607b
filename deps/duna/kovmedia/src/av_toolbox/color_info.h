// Colour description read from the sequence parameter set of H.264 / HEVC extradata.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace zor {
namespace codecutils {

struct ColorInfo {
  int32_t range;      // 1 limited, 2 full
  int32_t matrix;     // FFmpeg's AVColorSpace numbers
  int32_t primaries;  // AVColorPrimaries
  int32_t transfer;   // AVColorTransferCharacteristic
};

// True and `info` written when the SPS carries a colour description.
bool RetriveColorInfoFromExtraData(const uint8_t* extradata, int size, AVCodecID codec, ColorInfo* info);

}  // namespace codecutils
}  // namespace zor
