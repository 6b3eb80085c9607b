/*
 * Checks how packets are allocated, filled from a byte buffer and cloned. Allocation is tested for
 * its defaults and for the zeroed padding behind the payload, filling for a real copy with the
 * caller's metadata, and cloning for sharing one payload between packets. The tests build their
 * own bytes and need no media file.
 */
#include "av_toolbox/kov_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zor {
namespace {

TEST(KOVPacketTest, NewPacketsHaveDefaultsAndPaddedPayload) {
  auto empty = NewPacket();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->buf, nullptr);
  EXPECT_EQ(empty->size, 0);
  EXPECT_EQ(empty->pts, AV_NOPTS_VALUE);
  EXPECT_EQ(empty->dts, AV_NOPTS_VALUE);
  EXPECT_EQ(empty->pos, -1);

  auto zero = NewPacket(0);
  ASSERT_NE(zero->buf, nullptr);
  EXPECT_EQ(zero->size, 0);
  // Size zero still allocates a buffer holding just the padding, whereas NewPacket() without a
  // size leaves buf null.
  EXPECT_EQ(zero->buf->size, size_t(AV_INPUT_BUFFER_PADDING_SIZE));

  auto sized = NewPacket(100);
  EXPECT_EQ(sized->size, 100);
  EXPECT_EQ(sized->data, sized->buf->data);
  EXPECT_EQ(sized->buf->size, size_t(100 + AV_INPUT_BUFFER_PADDING_SIZE));
  // FFmpeg's bitstream readers may read past the payload, so the bytes from index 100 on must be
  // zero.
  for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i) ASSERT_EQ(sized->data[100 + i], 0);
  EXPECT_EQ(NewPacket(-1), nullptr);
}

TEST(KOVPacketTest, FromBufCopiesBytesAndReplacesFlags) {
  // Annex B start of an IDR slice: the function must not look at it.
  const std::vector<uint8_t> idr = {0, 0, 0, 1, 0x65, 0x88, 0x84};
  // Distinct values for pts, dts and stream index make swapped arguments show.
  auto pkt = NewPacketFromBuf(idr.data(), int(idr.size()), 7, 5, false, 3);
  ASSERT_NE(pkt, nullptr);
  EXPECT_EQ(pkt->flags, 0);
  EXPECT_EQ(pkt->pts, 7);
  EXPECT_EQ(pkt->dts, 5);
  EXPECT_EQ(pkt->stream_index, 3);
  EXPECT_EQ(pkt->duration, 0);
  EXPECT_EQ(pkt->pos, -1);
  ASSERT_EQ(pkt->size, int(idr.size()));
  EXPECT_EQ(memcmp(pkt->data, idr.data(), idr.size()), 0);
  EXPECT_NE(pkt->data, idr.data());

  auto key = NewPacketFromBuf(idr.data(), int(idr.size()), 0, 0, true, 0);
  EXPECT_EQ(key->flags, AV_PKT_FLAG_KEY);
  EXPECT_EQ(NewPacketFromBuf(nullptr, 4, 0, 0, true, 0), nullptr);
}

TEST(KOVPacketTest, ClonesShareThePayload) {
  EXPECT_EQ(CloneKOVPacket(nullptr), nullptr);
  EXPECT_EQ(ClonePacket(nullptr), nullptr);

  const uint8_t bytes[] = {1, 2, 3, 4};
  auto original = NewPacketFromBuf(bytes, 4, 10, 9, true, 1);
  original->duration = 3;
  original->pos = 1234;
  original->flags |= kKOVPacketFlagLeadIn;
  auto clone = CloneKOVPacket(original);
  const uint8_t* shared = original->data;
  // Releasing the original first proves that the clone holds its own reference to the payload.
  original.reset();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->data, shared);
  EXPECT_EQ(memcmp(clone->data, bytes, 4), 0);
  EXPECT_EQ(clone->pts, 10);
  EXPECT_EQ(clone->dts, 9);
  EXPECT_EQ(clone->duration, 3);
  EXPECT_EQ(clone->pos, 1234);
  EXPECT_EQ(clone->flags, AV_PKT_FLAG_KEY | kKOVPacketFlagLeadIn);

  // Even a clone of a clone, held as a plain AVPacket, must point at the first payload.
  std::shared_ptr<AVPacket> plain = CloneKOVPacket(clone);
  auto again = ClonePacket(plain);
  EXPECT_EQ(again->data, shared);
  EXPECT_EQ(again->stream_index, 1);
}

}  // namespace
}  // namespace zor
