// Whether the platform's video decoder has hardware behind it.
#pragma once

namespace zor {

// True when the platform decodes H.264 or HEVC in hardware; the video layer's
// software codecs answer false.
bool PlatformDecodesVideoInHardware();

}  // namespace zor
