// The patched build links, reports its own headers' versions and has the
// codecs and formats the system relies on.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "fixture.h"

TEST(FfmpegBuild, HeadersMatchLinkedLibraries) {
  // The functions return numbers compiled into the linked libraries, the macros come from the
  // headers seen by this compile, so a stale header folder or library fails here. The cast gives
  // both sides the same signedness.
  EXPECT_EQ(avcodec_version(), unsigned(LIBAVCODEC_VERSION_INT));
  EXPECT_EQ(avformat_version(), unsigned(LIBAVFORMAT_VERSION_INT));
  EXPECT_EQ(avutil_version(), unsigned(LIBAVUTIL_VERSION_INT));
  EXPECT_EQ(swscale_version(), unsigned(LIBSWSCALE_VERSION_INT));
  EXPECT_EQ(swresample_version(), unsigned(LIBSWRESAMPLE_VERSION_INT));
  EXPECT_EQ(avfilter_version(), unsigned(LIBAVFILTER_VERSION_INT));
}

TEST(FfmpegBuild, HasTheComponentsTheSystemUses) {
  // A lookup by name gives null for a component that was not configured into the build; the
  // streamed name tells which entry of the list is absent.
  for (const char* name : {"h264", "hevc", "mpeg4", "aac", "mjpeg", "prores", "pcm_s16le", "alac", "flac", "mp3"})
    EXPECT_NE(avcodec_find_decoder_by_name(name), nullptr) << name;
  for (const char* name : {"libx264", "libx265", "aac", "prores_ks", "mjpeg", "pcm_s16le"})
    EXPECT_NE(avcodec_find_encoder_by_name(name), nullptr) << name;
  // With no file name or MIME type to go by, the guess rests on the muxer's short name alone.
  for (const char* name : {"mov", "mp4", "ipod", "matroska"})
    EXPECT_NE(av_guess_format(name, nullptr, nullptr), nullptr) << name;
  EXPECT_NE(av_find_input_format("mov"), nullptr);
  for (const char* name : {"h264_mp4toannexb", "hevc_mp4toannexb", "aac_adtstoasc"})
    EXPECT_NE(av_bsf_get_by_name(name), nullptr) << name;
  for (const char* name : {"amix", "afade", "aresample", "aformat", "volume", "buffersink"})
    EXPECT_NE(avfilter_get_by_name(name), nullptr) << name;
  const char* proto = nullptr;
  void* it = nullptr;
  // The iterator starts null and moves on with each call until null comes back; the argument 0
  // asks for input protocols. https needs a TLS backend in the build.
  bool https = false;
  while ((proto = avio_enum_protocols(&it, 0))) https |= std::string(proto) == "https";
  EXPECT_TRUE(https);
}

TEST(FfmpegBuild, OpensAndDecodesAnMp4MadeByTheTool) {
  fftest::TempDir dir;
  const std::string file = dir.Path("in.mp4");
  // testsrc and sine have no end of their own, so -t 1 stops both: 10 frames a second for one
  // second gives the 10 frames counted below. The video input comes first, which makes it stream
  // 0.
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f", "lavfi", "-i",
                                     "sine=sample_rate=48000", "-t", "1", "-c:v", "libx264", "-c:a", "aac", file}));
  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(avformat_open_input(&fmt, file.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
  ASSERT_EQ(fmt->nb_streams, 2u);
  EXPECT_EQ(fmt->streams[0]->codecpar->codec_id, AV_CODEC_ID_H264);
  EXPECT_EQ(fmt->streams[0]->codecpar->width, 64);
  EXPECT_EQ(fmt->streams[1]->codecpar->codec_id, AV_CODEC_ID_AAC);

  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ASSERT_EQ(avcodec_parameters_to_context(ctx, fmt->streams[0]->codecpar), 0);
  ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int frames = 0;
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == 0 && avcodec_send_packet(ctx, pkt) == 0)
      while (avcodec_receive_frame(ctx, frame) == 0) ++frames;
    av_packet_unref(pkt);
  }
  // A null packet starts draining. The decoder may hold pictures back for reordering until then,
  // so without this step the count could stay below 10.
  avcodec_send_packet(ctx, nullptr);
  while (avcodec_receive_frame(ctx, frame) == 0) ++frames;
  EXPECT_EQ(frames, 10);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
}
