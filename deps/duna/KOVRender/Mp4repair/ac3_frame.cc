#include "ac3_frame.h"

namespace zor {
namespace mp4repair {
namespace {
// Bit rates in kbit/s of each pair of frame size codes.
constexpr int kKbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

// CRC-16 of x^16 + x^15 + x^2 + 1: a frame's bytes behind its sync word give 0.
uint16_t Crc16(const uint8_t* p, int64_t n) {
  uint32_t crc = 0;
  for (int64_t i = 0; i < n; i++) {
    crc ^= uint32_t(p[i]) << 8;
    for (int b = 0; b < 8; b++) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) & 0xffff : (crc << 1) & 0xffff;
  }
  return static_cast<uint16_t>(crc);
}
}  // namespace

int64_t Ac3FrameLength(const uint8_t* p, int64_t m) {
  if (m < 6 || p[0] != 0x0B || p[1] != 0x77) return 0;
  const int rate = p[4] >> 6, code = p[4] & 0x3F, bsid = p[5] >> 3;
  if (rate == 3 || code >= 38 || bsid > 10) return 0;
  const int kbps = kKbps[code >> 1];
  // 16-bit words of 1536 samples: 48 and 32 kHz fill them exactly, 44.1 kHz pads every other code.
  const int64_t words = rate == 0 ? 2 * kbps : rate == 2 ? 3 * kbps : kbps * 96000 / 44100 + (code & 1);
  const int64_t length = 2 * words;
  if (length > m || Crc16(p + 2, length - 2) != 0) return 0;
  return length;
}

}  // namespace mp4repair
}  // namespace zor
