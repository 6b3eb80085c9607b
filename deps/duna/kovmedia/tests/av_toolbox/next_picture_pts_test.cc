/*
 * Checks that NextPicturePts finds the presentation time of the picture shown after a given
 * packet, using the index entries of the stream. Each test encodes a clip with ffmpeg, reads its
 * packet times and works out the expected answers separately, from the next packet or from the
 * sorted presentation times. Find gets the packet's dts and pts plus a hint, the index position
 * that FastSearchNextTimestampIndex gave for the packet before; -1 means there is none yet.
 */
#include "av_toolbox/next_picture_pts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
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
    // Without B-frames decode order is display order, so the next packet is the next picture. The
    // last packet has no successor and expects AV_NOPTS_VALUE.
    const int64_t expected = i + 1 < packets.size() ? packets[i + 1].pts : AV_NOPTS_VALUE;
    EXPECT_EQ(table.Find(st, packets[i].dts, packets[i].pts, hint), expected) << i;
    // Updated after Find, so each lookup starts from the previous packet's position, as in
    // sequential playback.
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
    // upper_bound finds the first time strictly greater, which skips the picture itself. For
    // pictures decoded as 0, 3, 1, 2 the answer for 0 is 1, although the next packet is 3.
    auto next = std::upper_bound(display.begin(), display.end(), packets[i].pts);
    const int64_t expected = next == display.end() ? AV_NOPTS_VALUE : *next;
    EXPECT_EQ(table.Find(ctx->streams[0], packets[i].dts, packets[i].pts, hint), expected) << i;
    hint = FastSearchNextTimestampIndex(AVStreamGetIndexEntry(ctx->streams[0], 0),
                                        AVStreamGetNbEntries(ctx->streams[0]), packets[i].dts, hint);
  }
  // Guards the test itself: without reordered packets it would repeat the one above.
  EXPECT_TRUE(reordered);
  EXPECT_EQ(table.Find(nullptr, 0, 0, -1), AV_NOPTS_VALUE);
  avformat_close_input(&ctx);
}

// A fragmented recording read through a source that cannot seek: the index grows a fragment at a
// time, and the table with it. Each answer the index already holds is the next picture shown; once
// all is read, every answer is.
TEST_F(NextVideoPtsTest, FollowsAnIndexThatGrowsFragmentByFragment) {
  const std::string path = dir_.Path("fragments.mp4");
  // A fragment duration of 300000 microseconds is about 9 frames at 30 fps, so the 4 seconds, 120
  // frames, are spread over many fragments.
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-t", "4", "-c:v", "libx264",
                                     "-bf", "3", "-g", "30", "-movflags", "empty_moov+default_base_moof",
                                     "-frag_duration", "300000", path}));
  std::vector<PacketTimes> all;
  AVFormatContext* whole = OpenAndRead(path, &all);
  ASSERT_NE(whole, nullptr);
  avformat_close_input(&whole);
  std::vector<int64_t> display;
  // Leads from a picture's pts to its dts, the key by which the index is ordered, to tell whether
  // the index has reached that picture.
  std::map<int64_t, int64_t> dtsOf;
  for (const auto& p : all) {
    display.push_back(p.pts);
    dtsOf[p.pts] = p.dts;
  }
  std::sort(display.begin(), display.end());
  const auto shownAfter = [&](int64_t pts) {
    auto next = std::upper_bound(display.begin(), display.end(), pts);
    return next == display.end() ? AV_NOPTS_VALUE : *next;
  };

  FILE* file = fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  constexpr int kBuffer = 4096;
  AVIOContext* io = avio_alloc_context(static_cast<unsigned char*>(av_malloc(kBuffer)), kBuffer, 0, file,
                                       [](void* f, uint8_t* buf, int size) {
                                         const size_t n = fread(buf, 1, size_t(size), static_cast<FILE*>(f));
                                         // libavformat expects AVERROR_EOF at the end of the data,
                                         // not a count of 0.
                                         return n > 0 ? int(n) : AVERROR_EOF;
                                       },
                                       nullptr, nullptr);
  ASSERT_NE(io, nullptr);
  // Keeps the demuxer from jumping ahead to other fragments, so the index grows as reading goes
  // on. It must be set before the input is opened.
  io->seekable = 0;
  AVFormatContext* ctx = avformat_alloc_context();
  ctx->pb = io;
  ASSERT_EQ(avformat_open_input(&ctx, nullptr, nullptr, nullptr), 0);
  AVStream* st = ctx->streams[0];
  NextPicturePts table;
  std::vector<PacketTimes> read;
  // Starts from the entries present after opening, so that grew counts growth during reading
  // alone.
  int hint = -1, grew = 0, known = 0, last = AVStreamGetNbEntries(st);
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(ctx, pkt) >= 0) {
    if (pkt->stream_index == 0) {
      read.push_back({pkt->dts, pkt->pts});
      const int count = AVStreamGetNbEntries(st);
      grew += count > last;
      last = count;
      // The picture shown next, where the index holds it already.
      const int64_t want = shownAfter(pkt->pts);
      const int64_t got = table.Find(st, pkt->dts, pkt->pts, hint);
      // The last entry carries the highest dts indexed so far. If the next picture's dts lies
      // beyond it, the answer cannot be known yet and got is not checked.
      if (want != AV_NOPTS_VALUE && dtsOf[want] <= AVStreamGetIndexEntry(st, count - 1)->timestamp) {
        EXPECT_EQ(got, want) << pkt->pts;
        known++;
      }
      hint = FastSearchNextTimestampIndex(AVStreamGetIndexEntry(st, 0), count, pkt->dts, hint);
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  EXPECT_GE(grew, 5);
  // Ensures the conditional check above ran for more than half of the 120 frames instead of being
  // skipped.
  EXPECT_GT(known, 60);
  ASSERT_EQ(read.size(), all.size());
  // Repeats the lookups on the same table, now without a hint and with the index complete, so the
  // final picture must give AV_NOPTS_VALUE too.
  for (const auto& p : read) EXPECT_EQ(table.Find(st, p.dts, p.pts, -1), shownAfter(p.pts)) << p.pts;
  avformat_close_input(&ctx);
  // Closing the input does not free a caller's AVIOContext. The buffer is freed through io because
  // libavformat may have replaced the one passed in, and the file is closed last since the read
  // callback uses it.
  av_freep(&io->buffer);
  avio_context_free(&io);
  fclose(file);
}

}  // namespace
}  // namespace zor
