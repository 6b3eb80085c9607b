/*
 * Drives ProresEncoder through open, send, end of stream and receive, then checks the packets it
 * hands back and the colour tags that reach a MOV file. ProresContext makes a codec context that
 * encoder and test share, so what the encoder sets on it can be read afterwards. Take drains the
 * packets, WriteMov muxes them with the parameters of that same context, and Probe has ffprobe
 * read the file. The encoder must have been opened before WriteMov runs, because the stream is
 * described from the context as it stands then.
 */
#include "av_toolbox/prores_encoder_vt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "av_toolbox/codec_context.h"
#include "av_toolbox/frame_util.h"
#include "coding_helpers.h"
#include "test_sources.h"

namespace zor {
namespace {

std::shared_ptr<AVCodecContext> ProresContext(int width, int height) {
  auto ctx = NewAVEncodeContextFromName("prores_ks");
  ctx->width = width;
  ctx->height = height;
  ctx->framerate = AVRational{30000, 1001};
  // At 30000/1001 frames a second one frame lasts exactly 1001 ticks of this base, so timestamps
  // stay whole numbers: 0, 1001, 2002.
  ctx->time_base = AVRational{1, 30000};
  return ctx;
}

// Takes every waiting packet; the code that ended the run.
int Take(ProresEncoder& enc, std::vector<std::shared_ptr<KOVPacket>>* out) {
  for (;;) {
    std::shared_ptr<KOVPacket> pkt;
    const int ret = enc.ReceivePacket(pkt);
    // The caller tells the two normal ends apart: AVERROR(EAGAIN) means more input is needed,
    // AVERROR_EOF that the encoder is drained.
    if (ret != 0) return ret;
    out->push_back(pkt);
  }
}

// A MOV with the packets, stream parameters from the context.
bool WriteMov(const std::string& path, const AVCodecContext* ctx, const std::vector<std::shared_ptr<KOVPacket>>& pkts) {
  AVFormatContext* fmt = nullptr;
  if (avformat_alloc_output_context2(&fmt, nullptr, "mov", path.c_str()) < 0) return false;
  AVStream* st = avformat_new_stream(fmt, nullptr);
  avcodec_parameters_from_context(st->codecpar, ctx);
  // Only a wish: avformat_write_header may put another time base on the stream, which is why each
  // packet is rescaled after the header is written.
  st->time_base = ctx->time_base;
  bool ok = avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;
  for (size_t i = 0; ok && i < pkts.size(); ++i) {
    // Rescaling changes the timestamps in place and the interleaved write takes over the packet's
    // data reference, so a clone keeps the caller's packets intact.
    AVPacket* p = av_packet_clone(pkts[i].get());
    av_packet_rescale_ts(p, ctx->time_base, st->time_base);
    ok = av_interleaved_write_frame(fmt, p) >= 0;
    av_packet_free(&p);
  }
  // The trailer is written only when header and packets succeeded; closing and freeing below
  // happen either way.
  ok = ok && av_write_trailer(fmt) >= 0;
  avio_closep(&fmt->pb);
  avformat_free_context(fmt);
  return ok;
}

TEST(ProresEncoderTest, FramesAreTimedByTheirCountAndWaitingPacketsComeFirst) {
  auto ctx = ProresContext(64, 48);
  ProresEncoder enc(ctx);
  EXPECT_EQ(ctx->pix_fmt, AV_PIX_FMT_UYVY422);
  EXPECT_EQ(ctx->codec_tag, MKTAG('a', 'p', 'c', 'n'));
  ASSERT_EQ(enc.Open(), 0);
  EXPECT_EQ(enc.Open(), 0);  // already open
  std::vector<std::shared_ptr<KOVPacket>> pkts;
  const int kFrames = 6;
  // The index moves on only when a frame was accepted, so after AVERROR(EAGAIN) picture i is made
  // again and sent again.
  for (int i = 0; i < kFrames;) {
    auto frame = test::TestVideoFrame(64, 48, AV_PIX_FMT_UYVY422, i);
    // Every frame gets the same timestamp, so the rising ones expected below can only come from
    // counting frames.
    frame->pts = 777;  // not used
    const int ret = enc.SendFrame(frame);
    if (ret == AVERROR(EAGAIN)) {
      // Not encoded: the waiting packets go first, then the same frame is taken.
      ASSERT_FALSE(pkts.empty() && i == 0);
      EXPECT_EQ(Take(enc, &pkts), AVERROR(EAGAIN));
      continue;
    }
    ASSERT_EQ(ret, 0);
    ++i;
  }
  ASSERT_EQ(enc.SendEOF(), 0);
  EXPECT_EQ(enc.SendEOF(), 0);
  EXPECT_EQ(Take(enc, &pkts), AVERROR_EOF);
  ASSERT_EQ(pkts.size(), size_t(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    // Frame 5, for example, must come out at 5005.
    EXPECT_EQ(pkts[i]->pts, 1001 * i);
    EXPECT_TRUE(pkts[i]->flags & AV_PKT_FLAG_KEY);
  }
}

std::string Probe(const std::string& path) {
  return test::RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=codec_name,codec_tag_string,profile,color_primaries,color_transfer,color_space",
                           "-of", "default=nw=1", path});
}

// Colours chosen for unspecified contexts, and ones that have no tag, as Debian's ffprobe reads the file.
TEST(ProresEncoderTest, ColourTagsByFrameSizeAndUnmappedValues) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char dir[] = "/tmp/prores_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  struct Case {
    int width, height;
    AVColorTransferCharacteristic trc;
    AVColorSpace space;
    std::vector<std::string> probe;
    const char* error_line;
  } cases[] = {
      {3840, 1920, AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED,
       {"color_primaries=bt709", "color_transfer=bt709", "color_space=bt709"}, nullptr},
      {1440, 1440, AVCOL_TRC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED,
       {"color_primaries=smpte170m", "color_transfer=bt709", "color_space=smpte170m"}, nullptr},
      {64, 48, AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT709, {"color_space=bt709"}, "Transfer function smpte2084 is not supported."},
      {64, 48, AVCOL_TRC_BT709, AVCOL_SPC_RGB, {"color_transfer=bt709"}, "Color space gbr is not supported."},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto ctx = ProresContext(c.width, c.height);
    ctx->color_trc = c.trc;
    ctx->colorspace = c.space;
    ProresEncoder enc(ctx);
    test::LogCapture capture;
    // An unsupported colour value is logged but does not make Open fail; the capture covers just
    // this call.
    ASSERT_EQ(enc.Open(), 0);
    const std::string log = capture.Stop();
    if (c.error_line) EXPECT_NE(log.find(c.error_line), std::string::npos) << log;
    std::vector<std::shared_ptr<KOVPacket>> pkts;
    auto frame = NewAVFrame(c.width, c.height, AV_PIX_FMT_UYVY422, 0);  // flat grey: only the tags matter
    ASSERT_NE(frame, nullptr);
    // UYVY is packed, so plane 0 holds the whole picture, and linesize also covers any padding at
    // the row ends.
    memset(frame->data[0], 0x80, size_t(frame->linesize[0]) * c.height);
    ASSERT_EQ(enc.SendFrame(frame), 0);
    ASSERT_EQ(enc.SendEOF(), 0);
    ASSERT_EQ(Take(enc, &pkts), AVERROR_EOF);
    ASSERT_EQ(pkts.size(), 1u);
    const std::string path = std::string(dir) + "/" + std::to_string(n++) + ".mov";
    ASSERT_TRUE(WriteMov(path, ctx.get(), pkts));
    const std::string probe = Probe(path);
    EXPECT_NE(probe.find("codec_name=prores"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_tag_string=apcn"), std::string::npos) << probe;
    EXPECT_NE(probe.find("profile=Standard"), std::string::npos) << probe;
    for (const auto& line : c.probe) EXPECT_NE(probe.find(line), std::string::npos) << c.width << ": " << probe;
    unlink(path.c_str());
  }
  // rmdir removes only an empty folder, hence the unlink after each case.
  rmdir(dir);
}

}  // namespace
}  // namespace zor
