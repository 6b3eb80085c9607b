/*
 * Checks the helpers that allocate, clone, describe and copy FFmpeg frames, using real AVFrame
 * objects. Expected sizes and bytes come from tables or from FFmpeg's own size functions, so a
 * wrong rounding rule or a write outside a row shows up as a mismatch. Failure paths are judged by
 * a null handle or a false result together with captured log text, so rewording those messages
 * breaks the tests. The clone test depends on FFmpeg's reference counted buffers outliving the
 * handle that created them.
 */
#include "av_toolbox/frame_util.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include "coding_helpers.h"
#include "test_sources.h"

namespace zor {
namespace {

TEST(FrameUtilTest, CopyVideoPlaneCopiesTheRowsOfThePlane) {
  // Odd sizes round up in the chroma planes: 1081 rows give 541 in YUV420P, and NV12 at 33x17 has
  // 17 interleaved pairs, so 34 bytes in each of 9 rows.
  struct Case {
    AVPixelFormat format;
    int width, height, plane;
    bool ok;
    int rows, row_bytes;
  } cases[] = {
      {AV_PIX_FMT_YUV420P, 1920, 1081, 0, true, 1081, 1920},
      {AV_PIX_FMT_YUV420P, 1920, 1081, 1, true, 541, 960},
      {AV_PIX_FMT_YUV420P, 1920, 1081, 2, true, 541, 960},
      {AV_PIX_FMT_NV12, 33, 17, 1, true, 9, 34},
      {AV_PIX_FMT_NV12, 33, 17, 2, false, 0, 0},
      {AV_PIX_FMT_YUV422P, 20, 7, 1, true, 7, 10},
      {AV_PIX_FMT_BGRA, 5, 3, 0, true, 3, 20},
      {AV_PIX_FMT_BGRA, 5, 3, 1, false, 0, 0},
      {AV_PIX_FMT_YUVA420P, 8, 8, 3, false, 0, 0},
  };
  for (const auto& c : cases) {
    auto frame = test::TestVideoFrame(c.width, c.height, c.format, 3);
    ASSERT_NE(frame, nullptr);
    // A pad of 0 passes stride 0, which must mean tightly packed rows; a pad of 7 passes a wider
    // stride whose gap bytes must keep the 0xEE fill.
    for (int pad : {0, 7}) {
      const int stride = c.row_bytes + pad;
      // The 64 spare bytes keep the check after the last row inside the vector.
      std::vector<uint8_t> dst(size_t(std::max(1, c.rows * stride)) + 64, 0xEE);
      ASSERT_EQ(CopyVideoPlane(frame.get(), dst.data(), c.plane, pad ? stride : 0), c.ok)
          << av_get_pix_fmt_name(c.format) << " plane " << c.plane;
      if (!c.ok) continue;
      for (int y = 0; y < c.rows; ++y) {
        const uint8_t* src = frame->data[c.plane] + y * frame->linesize[c.plane];
        ASSERT_EQ(memcmp(dst.data() + y * stride, src, size_t(c.row_bytes)), 0) << "row " << y;
        for (int x = c.row_bytes; x < stride; ++x) ASSERT_EQ(dst[size_t(y * stride + x)], 0xEE);
      }
      // Nothing past the last row.
      EXPECT_EQ(dst[size_t(c.rows * stride)], 0xEE);
    }
  }
}

TEST(FrameUtilTest, VideoFrameSwFormatOfSoftwareAndHardwareFrames) {
  auto frame = NewAVFrame();
  AVPixelFormat format = AV_PIX_FMT_NONE;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  frame->format = AV_PIX_FMT_NV12;
  frame->color_range = AVCOL_RANGE_JPEG;
  ASSERT_TRUE(VideoFrameSwFormat(frame.get(), &format, &range));
  EXPECT_EQ(format, AV_PIX_FMT_NV12);
  EXPECT_EQ(range, AVCOL_RANGE_JPEG);

  // No descriptor, and hardware frames without what they need: untouched.
  for (int f : {int(AV_PIX_FMT_NONE), int(AV_PIX_FMT_CUDA), int(AV_PIX_FMT_VAAPI)}) {
    frame->format = f;
    format = AV_PIX_FMT_GRAY8;
    EXPECT_FALSE(VideoFrameSwFormat(frame.get(), &format, &range)) << f;
    EXPECT_EQ(format, AV_PIX_FMT_GRAY8);
  }
  // The loop left the format at VAAPI, which is why the message below names it.
  uint8_t dst[16];
  test::LogCapture capture;
  EXPECT_FALSE(CopyVideoPlane(frame.get(), dst, 0, 0));
  EXPECT_NE(capture.Stop().find("copy frame plane is not support, format: vaapi"), std::string::npos);
}

TEST(FrameUtilTest, FramesThatCannotBeAllocatedGiveNullHandles) {
  test::LogCapture capture;
  EXPECT_EQ(NewAVFrame(0, 16, AV_PIX_FMT_YUV420P, 0), nullptr);
  EXPECT_EQ(NewAVFrame(16, 16, AV_PIX_FMT_NONE, 32), nullptr);
  EXPECT_EQ(NewAudioFrame(0, 48000, 1024, AV_SAMPLE_FMT_S16), nullptr);
  EXPECT_EQ(CloneAVFrame(nullptr), nullptr);
  const std::string log = capture.Stop();
  EXPECT_NE(log.find("alloc video frame buffer failed"), std::string::npos);
  EXPECT_NE(log.find("alloc audio frame buffer failed"), std::string::npos);
  EXPECT_NE(log.find("clone null avframe?"), std::string::npos);
  auto empty = kovmedia::NewAVFrame();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->data[0], nullptr);
}

TEST(FrameUtilTest, AudioFramesStartSilent) {
  struct Case {
    uint64_t layout;
    AVSampleFormat format;
    int planes;
    uint8_t silence;
  } cases[] = {
      {AV_CH_LAYOUT_STEREO, AV_SAMPLE_FMT_S16, 1, 0},
      {AV_CH_LAYOUT_MONO, AV_SAMPLE_FMT_U8, 1, 0x80},
      {AV_CH_LAYOUT_5POINT1, AV_SAMPLE_FMT_FLTP, 6, 0},
  };
  for (const auto& c : cases) {
    auto frame = NewAudioFrame(c.layout, 44100, 333, c.format);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->ch_layout.nb_channels, av_popcount64(c.layout));
    EXPECT_EQ(frame->sample_rate, 44100);
    // With alignment 1 the size covers all channels without padding, so dividing by the planes
    // gives one plane: 333 float samples in 6 channels are 7992 bytes, 1332 for each.
    const int bytes = av_samples_get_buffer_size(nullptr, frame->ch_layout.nb_channels, 333, c.format, 1) / c.planes;
    for (int p = 0; p < c.planes; ++p)
      for (int i = 0; i < bytes; ++i) ASSERT_EQ(frame->extended_data[p][i], c.silence) << p << " " << i;
  }
}

TEST(FrameUtilTest, CloneSharesBuffersAndCopiesProperties) {
  auto frame = test::TestVideoFrame(16, 8, AV_PIX_FMT_YUV420P, 1);
  frame->pts = 4242;
  frame->color_range = AVCOL_RANGE_MPEG;
  auto clone = CloneAVFrame(frame);
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone.get(), frame.get());
  EXPECT_EQ(clone->data[0], frame->data[0]);
  EXPECT_EQ(clone->pts, 4242);
  EXPECT_EQ(clone->color_range, AVCOL_RANGE_MPEG);
  // Dropping the first handle must leave the clone's pixels readable; the expected byte comes from
  // a new frame built with the same arguments.
  frame.reset();
  EXPECT_EQ(clone->data[1][0], test::TestVideoFrame(16, 8, AV_PIX_FMT_YUV420P, 1)->data[1][0]);
}

}  // namespace
}  // namespace zor
