/*
 * Allocates, fills and clones FFmpeg packets, each held by a shared pointer whose deleter calls
 * av_packet_free, so the payload reference goes with the last owner. The two constructors that
 * take a size start from the empty NewPacket() and hang a padded buffer on it through
 * AttachPayload. The clones take a new reference to a reference-counted payload, so its bytes are
 * then shared between them.
 */
#include "av_toolbox/kov_packet.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "llog.h"

namespace zor {

namespace {

void FreeKOVPacket(KOVPacket* packet) {
  // av_packet_free takes an AVPacket** and nulls the pointer behind it, so it gets a local copy of
  // the base type.
  AVPacket* p = packet;
  av_packet_free(&p);
}

void FreeAVPacket(AVPacket* packet) { av_packet_free(&packet); }

// Attaches a fresh buffer of size + padding, padding cleared.
AVBufferRef* AttachPayload(KOVPacket* packet, int size) {
  // FFmpeg may read past the end of a payload, hence the padding. Widening size first keeps the
  // sum from overflowing int.
  AVBufferRef* buf = av_buffer_alloc(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE);
  if (!buf) return nullptr;
  memset(buf->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  packet->buf = buf;
  packet->data = buf->data;
  packet->size = size;
  return buf;
}

}  // namespace

std::shared_ptr<KOVPacket> NewPacket() {
  // av_packet_alloc zero-fills and applies FFmpeg's packet defaults.
  KOVPacket* packet = static_cast<KOVPacket*>(av_packet_alloc());
  CHECK(packet != nullptr) << "malloc AVPacket return nullptr";
  return std::shared_ptr<KOVPacket>(packet, &FreeKOVPacket);
}

std::shared_ptr<KOVPacket> NewPacket(int size) {
  if (size < 0) return nullptr;
  auto packet = NewPacket();
  // On failure the shared pointer frees the empty packet.
  if (!AttachPayload(packet.get(), size)) return nullptr;
  return packet;
}

std::shared_ptr<KOVPacket> NewPacketFromBuf(const uint8_t* data, int size, int64_t pts, int64_t dts, bool key,
                                            int stream_index) {
  // Null data is accepted with size 0; that packet's buffer holds the padding alone.
  if (size < 0 || (size > 0 && !data)) return nullptr;
  auto pkt = NewPacket();
  CHECK(pkt != nullptr);
  AVBufferRef* buf = AttachPayload(pkt.get(), size);
  CHECK(buf != nullptr);
  if (size > 0) memcpy(pkt->data, data, size_t(size));
  pkt->pts = pts;
  pkt->dts = dts;
  pkt->flags = key ? AV_PKT_FLAG_KEY : 0;
  pkt->stream_index = stream_index;
  return pkt;
}

std::shared_ptr<KOVPacket> CloneKOVPacket(const std::shared_ptr<KOVPacket>& packet) {
  if (!packet) return nullptr;
  auto clone = NewPacket();
  av_packet_ref(clone.get(), packet.get());
  return clone;
}

std::shared_ptr<AVPacket> ClonePacket(const std::shared_ptr<AVPacket>& packet) {
  if (!packet) return nullptr;
  AVPacket* clone = av_packet_alloc();
  CHECK(clone != nullptr) << "malloc AVPacket return nullptr";
  av_packet_ref(clone, packet.get());
  return std::shared_ptr<AVPacket>(clone, &FreeAVPacket);
}

}  // namespace zor
