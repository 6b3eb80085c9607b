/*
 * Asks VideoToolbox about H.264, then HEVC; support for either one is enough.
 */
#include "codec/hardware_decode.h"

#include <VideoToolbox/VTHardwareDecode.h>

namespace zor {

bool PlatformDecodesVideoInHardware() {
  return VTIsHardwareDecodeSupported(kCMVideoCodecType_H264) || VTIsHardwareDecodeSupported(kCMVideoCodecType_HEVC);
}

}  // namespace zor
