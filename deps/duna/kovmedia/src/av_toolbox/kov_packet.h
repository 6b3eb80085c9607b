// Coded media packets held by shared pointers that give them back to FFmpeg.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/packet.h>
}

namespace zor {

// Same layout as AVPacket; a KOVPacket* is handed to FFmpeg as an AVPacket*.
struct KOVPacket : public AVPacket {};
static_assert(sizeof(KOVPacket) == sizeof(AVPacket), "KOVPacket must keep AVPacket's layout");

// Packet flag of video packets before a seek target in an intra-refresh stream.
constexpr int kKOVPacketFlagLeadIn = 0x20;

// Empty packet with FFmpeg's defaults.
std::shared_ptr<KOVPacket> NewPacket();
// Packet with an uninitialised payload of `size` bytes (and cleared padding).
std::shared_ptr<KOVPacket> NewPacket(int size);
// Packet owning a copy of `size` bytes; flags become exactly the key-frame bit or 0.
std::shared_ptr<KOVPacket> NewPacketFromBuf(const uint8_t* data, int size, int64_t pts, int64_t dts, bool key,
                                            int stream_index);
// New references to the same payload; null in gives null out.
std::shared_ptr<KOVPacket> CloneKOVPacket(const std::shared_ptr<KOVPacket>& packet);
std::shared_ptr<AVPacket> ClonePacket(const std::shared_ptr<AVPacket>& packet);

}  // namespace zor
