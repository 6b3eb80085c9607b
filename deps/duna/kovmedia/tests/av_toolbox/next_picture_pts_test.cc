#include "av_toolbox/next_picture_pts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "av_toolbox/av_stream_index.h"
#include "fixture.h"

namespace zor {
namespace {

struct PacketTimes {
  int64_t dts;
  int64_t pts;
};

// Opens the file and collects the video packets' times in decode order.
AVFormatContext* OpenAndRead(const std::string& path, std::vector<PacketTimes>* out) {
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  avformat_find_stream_info(ctx, nullptr);
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(ctx, pkt) >= 0) {
    if (pkt->stream_index == 0) out->push_back({pkt->dts, pkt->pts});
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  return ctx;
}

class NextVideoPtsTest : public testing::Test {
 protected:
  fftest::TempDir dir_;
};

TEST_F(NextVideoPtsTest, WithoutReorderingReturnsNextEntry) {
  const std::string path = dir_.Path("nobframes.mp4");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-t", "0.5", "-c:v",
                                     "libx264", "-bf", "0", "-g", "5", path}));
  std::vector<PacketTimes> packets;
  AVFormatContext* ctx = OpenAndRead(path, &packets);
  ASSERT_NE(ctx, nullptr);
  ASSERT_GT(packets.size(), 3u);
  AVStream* st = ctx->streams[0];
  NextPicturePts table;
  int hint = -1;
  for (size_t i = 0; i < packets.size(); ++i) {
    const int64_t expected = i + 1 < packets.size() ? packets[i + 1].pts : AV_NOPTS_VALUE;
    EXPECT_EQ(table.Find(st, packets[i].dts, packets[i].pts, hint), expected) << i;
    hint = FastSearchNextTimestampIndex(AVStreamGetIndexEntry(st, 0), AVStreamGetNbEntries(st), packets[i].dts, hint);
  }
  EXPECT_EQ(AVStreamGetFirstDts(st), packets[0].dts);
  EXPECT_STREQ(AVFormatGetUrl(ctx), path.c_str());
  EXPECT_EQ(AVFormatGetUrl(nullptr), nullptr);
  avformat_close_input(&ctx);
}

TEST_F(NextVideoPtsTest, WithBFramesReturnsNextPictureInDisplayOrder) {
  const std::string path = dir_.Path("bframes.mp4");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-t", "1", "-c:v", "libx264",
                                     "-bf", "2", "-g", "12", "-x264-params", "b-pyramid=0", path}));
  std::vector<PacketTimes> packets;
  AVFormatContext* ctx = OpenAndRead(path, &packets);
  ASSERT_NE(ctx, nullptr);
  std::vector<int64_t> display;
  for (const auto& p : packets) display.push_back(p.pts);
  std::sort(display.begin(), display.end());
  bool reordered = false;
  NextPicturePts table;
  int hint = -1;
  for (size_t i = 0; i < packets.size(); ++i) {
    reordered = reordered || packets[i].pts != packets[i].dts;
    auto next = std::upper_bound(display.begin(), display.end(), packets[i].pts);
    const int64_t expected = next == display.end() ? AV_NOPTS_VALUE : *next;
    EXPECT_EQ(table.Find(ctx->streams[0], packets[i].dts, packets[i].pts, hint), expected) << i;
    hint = FastSearchNextTimestampIndex(AVStreamGetIndexEntry(ctx->streams[0], 0),
                                        AVStreamGetNbEntries(ctx->streams[0]), packets[i].dts, hint);
  }
  EXPECT_TRUE(reordered);
  EXPECT_EQ(table.Find(nullptr, 0, 0, -1), AV_NOPTS_VALUE);
  avformat_close_input(&ctx);
}

}  // namespace
}  // namespace zor
