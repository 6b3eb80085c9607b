/*
 * Drives one bitstream filter from opening by name through options and a packet to the end of the
 * stream.
 */
#include "av_toolbox/bsf_filter.h"

#include <gtest/gtest.h>

namespace zor {
namespace {

TEST(BSFFilterTest, OpensByNameTakesOptionsAndPassesPackets) {
  BSFFilter missing;
  EXPECT_EQ(missing.Open("no_such_filter", AV_CODEC_ID_H264), -1);
  EXPECT_EQ(missing.context(), nullptr);
  EXPECT_EQ(NewAVBSFContext("no_such_filter", AV_CODEC_ID_H264), nullptr);

  BSFFilter filter;
  ASSERT_EQ(filter.Open("dump_extra", AV_CODEC_ID_H264), 0);
  EXPECT_EQ(filter.context()->par_in->codec_id, AV_CODEC_ID_H264);
  EXPECT_EQ(filter.SetFilterOptions("freq=all"), 1);
  EXPECT_LT(filter.SetFilterOptions("no_option=1"), 0);

  const uint8_t bytes[] = {0, 0, 0, 1, 0x65, 0x88};
  ASSERT_EQ(filter.SendPacket(NewPacketFromBuf(bytes, 6, 3, 3, true, 0)), 0);
  auto out = NewPacket();
  ASSERT_EQ(filter.ReceivePacket(out), 0);
  // No extradata was set on par_in, so dump_extra has nothing to prepend and the six bytes stay
  // six.
  EXPECT_EQ(out->size, 6);
  EXPECT_EQ(out->pts, 3);
  EXPECT_EQ(filter.ReceivePacket(out), AVERROR(EAGAIN));
  // An empty pointer signals the end of the stream, which turns the next receive from EAGAIN into
  // AVERROR_EOF.
  EXPECT_EQ(filter.SendPacket(std::shared_ptr<KOVPacket>()), 0);
  EXPECT_EQ(filter.ReceivePacket(out), AVERROR_EOF);
}

}  // namespace
}  // namespace zor
