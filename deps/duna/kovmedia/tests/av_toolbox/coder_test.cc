/*
 * Runs the Decoder and Encoder wrappers on real FFmpeg codecs and checks their packets, frames,
 * timestamps, return codes and log lines. Input is either encoded in memory or demuxed from
 * fixture files, and decoding through the wrapper goes by way of DecodeAll, which feeds packets,
 * drains after each one and then ends the stream. Expected results come from fixed tables, from
 * regenerated source pictures or from a reference path: libavcodec called directly, or the
 * software decoder. Contexts are shared between a test and its wrapper, so who lets go first
 * matters, and some tests check exactly that. The last group needs VideoToolbox.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "av_toolbox/codec_context.h"

extern "C" {
#include <libavcodec/videotoolbox.h>
}
#include "av_toolbox/decoder.h"
#include "av_toolbox/encoder.h"
#include "av_toolbox/frame_util.h"
#include "coding_helpers.h"
#include "media_fixtures.h"
#include "test_sources.h"

namespace zor {
namespace {

// The result shares ownership with the KOVPacket handle, so a change made through one is seen
// through the other.
std::shared_ptr<AVPacket> AsAV(const std::shared_ptr<KOVPacket>& p) { return p; }

// Decodes the packets (sending EOF at the end); the frames in output order.
std::vector<std::shared_ptr<AVFrame>> DecodeAll(Decoder& decoder, const std::vector<std::shared_ptr<AVPacket>>& pkts) {
  std::vector<std::shared_ptr<AVFrame>> frames;
  // Any nonzero result ends the drain: the decoder wanting more input, the end of the stream, or
  // an error. An error therefore shows up as missing frames in the caller's count.
  auto drain = [&] {
    for (;;) {
      std::shared_ptr<AVFrame> f;
      if (decoder.ReceiveFrame(f) != 0) break;
      frames.push_back(f);
    }
  };
  // Taking out all ready frames after each packet keeps the decoder able to accept the next one,
  // which is why SendPacket may be expected to return 0 every time.
  for (const auto& p : pkts) {
    EXPECT_EQ(decoder.SendPacket(p), 0);
    drain();
  }
  // Frames held back for reordering or delay come out only after the end is signalled. The decoder
  // takes no more packets after this until it is flushed.
  EXPECT_EQ(decoder.SendEOF(), 0);
  drain();
  return frames;
}

// Builds a decoder context by hand from an opened encoder context. The packets carry no codec
// configuration of their own, so the encoder's extradata has to be copied before the decoder is
// opened.
std::shared_ptr<AVCodecContext> AacDecodeContext(const AVCodecContext* enc) {
  auto ctx = NewAVDecodeContextFromID(AV_CODEC_ID_AAC);
  // Packet timestamps are in samples at 48 kHz, so one 1024-sample AAC frame advances pts by 1024.
  ctx->pkt_timebase = AVRational{1, 48000};
  // libavcodec requires zeroed padding behind extradata because its readers may run past the end.
  // The buffer must come from av_malloc's family, since the context frees it along with itself.
  ctx->extradata = static_cast<uint8_t*>(av_mallocz(size_t(enc->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
  memcpy(ctx->extradata, enc->extradata, size_t(enc->extradata_size));
  ctx->extradata_size = enc->extradata_size;
  return ctx;
}

TEST(CoderTest, AudioFramesWithoutTimestampsAreFilledFromTheLastOne) {
  const test::EncodedStream aac = test::EncodeAac(12);
  // Each case below indexes packets 0 to 9, so fewer than ten would read past the end.
  ASSERT_GE(aac.packets.size(), 10u);
  struct Case {
    const char* name;
    std::vector<bool> keep_pts;  // per packet; the rest lose theirs
    std::vector<int> expected;   // frame pts in 1024-sample steps from packet 0, -1 = none
  } cases[] = {
      {"pts only on the first", {true}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"none until the fourth", {false, false, false, true}, {-1, -1, -1, 3, 4, 5, 6, 7, 8, 9}},
      {"a gap is closed again", {true, true, false, false, true}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    auto ctx = AacDecodeContext(aac.ctx.get());
    Decoder decoder(ctx);
    ASSERT_EQ(decoder.Open(), 0);
    std::vector<std::shared_ptr<AVPacket>> pkts;
    // Expected times count from the first packet's own pts, so nothing here depends on the encoder
    // starting at zero.
    const int64_t first = aac.packets[0]->pts;
    for (size_t i = 0; i < 10; ++i) {
      // Timestamps are stripped from clones because the next case reads the same encoded packets
      // again.
      auto p = AsAV(CloneKOVPacket(aac.packets[i]));
      // Packets past the end of keep_pts lose their times too. With {true}, packet 0 keeps its pts
      // and packets 1 to 9 have none, yet frame 2 must still come out at first + 2048.
      if (i >= c.keep_pts.size() || !c.keep_pts[i]) p->pts = p->dts = AV_NOPTS_VALUE;
      pkts.push_back(p);
    }
    auto frames = DecodeAll(decoder, pkts);
    ASSERT_EQ(frames.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < frames.size(); ++i) {
      // In the second case frames 0 to 2 have no earlier time to count from and must stay at
      // AV_NOPTS_VALUE, while frame 3 takes its packet's time, first + 3072, and the rest go on
      // from there.
      const int64_t want = c.expected[i] < 0 ? AV_NOPTS_VALUE : first + 1024 * c.expected[i];
      EXPECT_EQ(frames[i]->pts, want) << c.name << " frame " << i;
    }
  }
}

TEST(CoderTest, VideoRoundTripThroughEncoderAndDecoder) {
  for (const char* name : {"libx264", "mjpeg"}) {
    const test::EncodedStream video = test::EncodeVideo(name, 24, 64, 48);
    ASSERT_EQ(video.packets.size(), 24u) << name;
    auto ctx = NewAVDecodeContextFromID(video.ctx->codec_id);
    // Going through AVCodecParameters carries size, format and extradata over to the decoder. The
    // extradata matters for libx264, which EncodeVideo sets up to keep its stream headers there
    // and not in the packets.
    AVCodecParameters* par = avcodec_parameters_alloc();
    avcodec_parameters_from_context(par, video.ctx.get());
    avcodec_parameters_to_context(ctx.get(), par);
    avcodec_parameters_free(&par);
    ctx->pkt_timebase = video.ctx->time_base;
    Decoder decoder(ctx);
    ASSERT_EQ(decoder.Open(), 0);
    std::vector<std::shared_ptr<AVPacket>> pkts(video.packets.begin(), video.packets.end());
    auto frames = DecodeAll(decoder, pkts);
    ASSERT_EQ(frames.size(), 24u) << name;
    for (size_t i = 0; i < frames.size(); ++i) {
      // Source frame i was stamped i in the encoder's time base. With B-frames the packets arrive
      // in decoding order, so this also checks that frames come out in display order.
      EXPECT_EQ(frames[i]->pts, int64_t(i)) << name;
      // The source picture is generated again from its index, with the same size and format that
      // EncodeVideo used, so no input frames need to be kept.
      auto src = test::TestVideoFrame(64, 48, video.ctx->pix_fmt, int(i));
      double diff = 0;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
          diff += std::abs(int(frames[i]->data[0][y * frames[i]->linesize[0] + x]) - int(src->data[0][y * src->linesize[0] + x]));
      // Both codecs are lossy, so the bound is on the mean luma error per pixel. For 64 x 48
      // pixels the summed difference must stay below 3072 * 12 = 36864.
      EXPECT_LT(diff / (64 * 48), 12.0) << name << " frame " << i;
    }
  }
}

TEST(CoderTest, EncoderLeavesTheCallersFrameAloneAndReportsTheEnd) {
  auto ctx = NewAVEncodeContextFromName("mjpeg");
  ctx->width = 32;
  ctx->height = 16;
  ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
  ctx->time_base = AVRational{1, 25};
  Encoder encoder(ctx);
  std::shared_ptr<KOVPacket> out = NewPacket();
  EXPECT_EQ(encoder.ReceivePacket(out), AVERROR(EINVAL));  // before Open
  ASSERT_EQ(encoder.Open(), 0);
  auto frame = test::TestVideoFrame(32, 16, AV_PIX_FMT_YUVJ420P, 0);
  // A picture type left over from an earlier decode would ask the codec for a P picture. The
  // checks below want a key frame in the packet and the caller's own frame still marked P.
  frame->pict_type = AV_PICTURE_TYPE_P;
  ASSERT_EQ(encoder.SendFrame(frame), 0);
  EXPECT_EQ(frame->pict_type, AV_PICTURE_TYPE_P);
  EXPECT_EQ(encoder.ReceivePacket(out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->flags & AV_PKT_FLAG_KEY);
  // out still holds the first packet here, so the null check that follows shows that a failed call
  // clears it.
  EXPECT_EQ(encoder.ReceivePacket(out), AVERROR(EAGAIN));
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(encoder.SendEOF(), 0);
  // Capture starts after SendEOF so that the text examined belongs to the ReceivePacket call that
  // meets the end.
  test::LogCapture capture;
  EXPECT_EQ(encoder.ReceivePacket(out), AVERROR_EOF);
  EXPECT_EQ(out, nullptr);
  EXPECT_NE(capture.Stop().find("receive pkt warning:End of file"), std::string::npos);

  auto bad = NewAVEncodeContextFromName("mjpeg");  // no size set
  Encoder failing(bad);
  test::LogCapture open_log;
  EXPECT_LT(failing.Open(), 0);
  const std::string log = open_log.Stop();
  EXPECT_NE(log.find("avcodec open encoder:mjpeg failed:"), std::string::npos) << log;
}

// Packets of the Debian-made H.264 recording's video stream, with its parameters.
struct DemuxedVideo {
  AVCodecParameters* par = avcodec_parameters_alloc();
  AVRational time_base{};
  std::vector<std::shared_ptr<AVPacket>> packets;
  ~DemuxedVideo() { avcodec_parameters_free(&par); }
};

// Returns void because gtest's ASSERT macros need that. A failed ASSERT leaves only this function,
// so the calling test checks the number of packets before it uses them.
void Demux(const std::string& path, DemuxedVideo* out) {
  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
  int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  ASSERT_GE(index, 0);
  avcodec_parameters_copy(out->par, fmt->streams[index]->codecpar);
  out->time_base = fmt->streams[index]->time_base;
  for (;;) {
    // Every read gets a new packet, since those of the chosen stream are kept in the list. Packets
    // of other streams are released at the end of their turn.
    auto pkt = AsAV(NewPacket());
    if (av_read_frame(fmt, pkt.get()) < 0) break;
    if (pkt->stream_index == index) out->packets.push_back(pkt);
  }
  avformat_close_input(&fmt);
}

// Moving on by one character also counts overlapping matches: "aa" occurs twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CoderTest, FirstPacketThatIsNotAKeyFrameIsReportedOncePerFlush) {
  DemuxedVideo video;
  Demux(test::Fixtures().h264_mp4, &video);
  // The tail below takes packets 1 to 5, so the list must be longer than that. The two flag checks
  // make sure that the tail really starts on a packet that is not a key frame.
  ASSERT_GT(video.packets.size(), 12u);
  ASSERT_TRUE(video.packets[0]->flags & AV_PKT_FLAG_KEY);
  ASSERT_FALSE(video.packets[1]->flags & AV_PKT_FLAG_KEY);
  auto ctx = NewAVDecodeContextFromID(AV_CODEC_ID_H264);
  avcodec_parameters_to_context(ctx.get(), video.par);
  ctx->pkt_timebase = video.time_base;
  Decoder decoder(ctx);
  ASSERT_EQ(decoder.Open(), 0);
  const std::string text = "first packet send to decoder is not key frame";
  test::LogCapture capture;
  std::vector<std::shared_ptr<AVPacket>> tail(video.packets.begin() + 1, video.packets.begin() + 6);
  // The frames are ignored because, without the key frame, how many come out is not the point.
  // Five packets are sent and the message must appear once, not five times.
  DecodeAll(decoder, tail);
  EXPECT_EQ(Count(capture.Stop(), text), 1);

  // DecodeAll has already signalled the end, so the decoder must be flushed before it can take
  // packets again. This run starts at the key frame, so it must log nothing and give one frame per
  // packet.
  decoder.FlushBuffer();
  test::LogCapture after_flush;
  auto frames = DecodeAll(decoder, video.packets);
  EXPECT_EQ(Count(after_flush.Stop(), text), 0);
  EXPECT_EQ(frames.size(), video.packets.size());
}

// An encoder context of the codec as the oracle and the encoder under test
// both open it: x264 with B-frames on one thread (its packets come late and
// the same each run), AAC, MJPEG.
std::shared_ptr<AVCodecContext> CodecContext(const std::string& name) {
  auto ctx = NewAVEncodeContextFromName(name.c_str());
  // Null means that no context could be made for this encoder name. The caller asserts on it
  // before opening.
  if (!ctx) return nullptr;
  if (name == "aac") {
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = 48000;
    av_channel_layout_from_mask(&ctx->ch_layout, AV_CH_LAYOUT_STEREO);
    ctx->time_base = AVRational{1, 48000};
    ctx->bit_rate = 96000;
    return ctx;
  }
  ctx->width = 64;
  ctx->height = 48;
  ctx->time_base = AVRational{1, 30};
  ctx->pix_fmt = name == "mjpeg" ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  if (name == "libx264") {
    // One thread rules out differences in when packets come out, which the comparison after each
    // input depends on.
    ctx->thread_count = 1;
    ctx->gop_size = 10;
    ctx->max_b_frames = 2;
    // These are libx264's private options, so they go to priv_data, and they must be set before
    // the context is opened.
    av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
    av_opt_set(ctx->priv_data, "x264-params", "bframes=2:b-adapt=0:log=-1", 0);
  }
  return ctx;
}

// Frames depend only on the context's settings and i, so the direct run and the wrapper run get
// equal input without sharing frames. Their pts fit the time base: input 3 is 3072 for audio, in
// samples, and 3 for video.
std::shared_ptr<AVFrame> InputFrame(const AVCodecContext& ctx, int i) {
  if (ctx.codec_type == AVMEDIA_TYPE_AUDIO)
    return test::NoiseAudioFrame(AV_SAMPLE_FMT_FLTP, 48000, 1024, int64_t(i) * 1024, uint32_t(i));
  return test::TestVideoFrame(ctx.width, ctx.height, ctx.pix_fmt, i);
}

// One packet as it came out: after which input (the count sent, the end
// counting as one more), its timing, flags and bytes.
struct Given {
  int after;
  int64_t pts, dts;
  int flags;
  std::vector<uint8_t> bytes;
  bool operator==(const Given& o) const {
    return after == o.after && pts == o.pts && dts == o.dts && flags == o.flags && bytes == o.bytes;
  }
};

Given GivenOf(int after, const AVPacket& p) {
  // The bytes are copied because the direct run unreferences its packet right after this call.
  return {after, p.pts, p.dts, p.flags, std::vector<uint8_t>(p.data, p.data + p.size)};
}

// The encoder gives what the codec gives, in the same order and after the same
// input, with EAGAIN once an input's packets are out and AVERROR_EOF (again and
// again) at the end: libavcodec called directly is the oracle.
TEST(CoderTest, EncoderGivesThePacketsTheCodecGivesAfterEachInput) {
  constexpr int kInputs = 14;
  for (const std::string name : {"libx264", "aac", "mjpeg"}) {
    SCOPED_TRACE(name);
    std::vector<Given> want, got;
    {
      auto ctx = CodecContext(name);
      ASSERT_NE(ctx, nullptr);
      ASSERT_EQ(avcodec_open2(ctx.get(), ctx->codec, nullptr), 0);
      AVPacket* pkt = av_packet_alloc();
      for (int i = 0; i <= kInputs; ++i) {
        // The extra turn, i == 14, sends a null frame, which tells libavcodec to drain. Packets
        // that come out then are recorded as after input 15.
        auto frame = i < kInputs ? InputFrame(*ctx, i) : nullptr;
        ASSERT_EQ(avcodec_send_frame(ctx.get(), frame.get()), 0);
        int ret;
        while ((ret = avcodec_receive_packet(ctx.get(), pkt)) == 0) {
          want.push_back(GivenOf(i + 1, *pkt));
          av_packet_unref(pkt);
        }
        // Receiving must stop for the right reason: EAGAIN while input may still follow,
        // AVERROR_EOF after the end. Any other code would make the reference useless.
        ASSERT_EQ(ret, i < kInputs ? AVERROR(EAGAIN) : AVERROR_EOF);
      }
      av_packet_free(&pkt);
    }
    auto ctx = CodecContext(name);
    Encoder encoder(ctx);
    ASSERT_EQ(encoder.Open(), 0);
    std::shared_ptr<KOVPacket> out;
    EXPECT_EQ(encoder.ReceivePacket(out), AVERROR(EAGAIN)) << "before any input";
    for (int i = 0; i <= kInputs; ++i) {
      ASSERT_EQ(i < kInputs ? encoder.SendFrame(InputFrame(*ctx, i)) : encoder.SendEOF(), 0);
      int ret;
      while ((ret = encoder.ReceivePacket(out)) == 0) {
        ASSERT_NE(out, nullptr);
        got.push_back(GivenOf(i + 1, *out));
      }
      // The last ReceivePacket of each turn failed, so it must have cleared the packet left by the
      // turn before.
      EXPECT_EQ(out, nullptr);
      ASSERT_EQ(ret, i < kInputs ? AVERROR(EAGAIN) : AVERROR_EOF) << "after input " << i;
      if (i < kInputs) EXPECT_EQ(encoder.ReceivePacket(out), AVERROR(EAGAIN)) << "asked again after input " << i;
    }
    EXPECT_EQ(encoder.ReceivePacket(out), AVERROR_EOF) << "asked again after the end";
    ASSERT_EQ(got.size(), want.size());
    // Guards the test itself. If libx264 and AAC gave their first packet right after the first
    // input, delayed output would not be exercised. MJPEG is exempt because it codes each picture
    // on its own.
    if (name != "mjpeg") EXPECT_GT(want.front().after, 1) << "the first packet came at once: none late";
    for (size_t k = 0; k < want.size(); ++k) EXPECT_TRUE(got[k] == want[k]) << "packet " << k;
  }
}

// MJPEG gives one packet per frame with no delay, so a test can pair each SendFrame with one
// ReceivePacket.
std::shared_ptr<AVCodecContext> SmallMjpegContext() {
  auto ctx = NewAVEncodeContextFromName("mjpeg");
  ctx->width = 32;
  ctx->height = 16;
  ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
  ctx->time_base = AVRational{1, 25};
  return ctx;
}

// Holds the codec's second frame of one context until released; lets go by
// itself after a minute and says so.
class CodecHold {
 public:
  explicit CodecHold(const AVCodecContext* ctx) : ctx_(ctx) {
    // The hook is set on the Encoder class and not on one encoder, so it can be called for other
    // contexts as well. Enter picks out the right one.
    Encoder::SetFrameHookForTest([this](const AVCodecContext& c) { Enter(c); });
  }
  // The hook captures this object, so it has to be removed before the object goes. The test also
  // joins the abandoned thread first, so that no call is still inside Enter.
  ~CodecHold() { Encoder::SetFrameHookForTest(nullptr); }
  // False means that the frame did not reach the codec within a minute. The flag is tested under
  // the lock, so a frame held before this call is noticed too.
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(60), [this] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    // Both WaitHeld and Enter wait on the same condition variable, so all waiters are woken and
    // each checks its own flag.
    cond_.notify_all();
  }
  bool Stuck() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stuck_;
  }

 private:
  void Enter(const AVCodecContext& c) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The context is compared first, so frames of other encoders are not counted. For ours, the
    // count goes 1 (passes), 2 (held), 3 and later (pass).
    if (&c != ctx_ || ++frames_ != 2) return;
    held_ = true;
    cond_.notify_all();
    // Waiting gives up the mutex, so the test can still call Release and Stuck while the frame is
    // held. stuck_ is set only when the minute ran out unreleased.
    if (!cond_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; })) stuck_ = true;
  }

  // Used for comparing addresses only and never dereferenced, so it may outlive the test's own
  // handle to the context.
  const AVCodecContext* ctx_;
  std::mutex mutex_;
  std::condition_variable cond_;
  int frames_ = 0;
  bool held_ = false, released_ = false, stuck_ = false;
};

// An abandoned encoder lets its caller go while the codec still holds a
// frame, refuses every later call, and is destroyed without waiting; the held
// frame then ends on the encoder's thread, which frees the codec. Another
// encoder goes on untouched.
TEST(CoderTest, AbandonedEncoderLetsGoOfTheFrameInTheCodec) {
  auto ctx = SmallMjpegContext();
  auto other_ctx = SmallMjpegContext();
  auto encoder = std::make_unique<Encoder>(ctx);
  Encoder other(other_ctx);
  ASSERT_EQ(encoder->Open(), 0);
  ASSERT_EQ(other.Open(), 0);
  CodecHold hold(ctx.get());
  auto frame = test::TestVideoFrame(32, 16, AV_PIX_FMT_YUVJ420P, 0);
  std::shared_ptr<KOVPacket> out;
  // The first frame goes through normally and uses up count 1 in the hook, so the next SendFrame
  // is the one that is held.
  ASSERT_EQ(encoder->SendFrame(frame), 0);
  ASSERT_EQ(encoder->ReceivePacket(out), 0);
  // The held call blocks its caller, so it needs a thread of its own. WaitHeld then makes sure
  // that Abandon comes while the frame is in the codec and not before.
  auto held = std::async(std::launch::async, [&] { return encoder->SendFrame(frame); });
  ASSERT_TRUE(hold.WaitHeld());

  Encoder::Abandon(ctx.get());
  EXPECT_EQ(held.get(), AVERROR_EXIT);
  EXPECT_EQ(encoder->SendFrame(frame), AVERROR_EXIT);
  EXPECT_EQ(encoder->ReceivePacket(out), AVERROR_EXIT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(encoder->SendEOF(), AVERROR_EXIT);
  // The weak pointer watches the codec without keeping it alive. Once the encoder and ctx are
  // reset, only the encoder's thread can still own it.
  std::weak_ptr<AVCodecContext> codec = ctx;
  encoder.reset();
  ctx.reset();
  EXPECT_FALSE(codec.expired()) << "the codec was freed with a frame in it";
  // Had the destructor waited for the held frame, only the hook's one-minute limit could have
  // ended the wait, and that would have set stuck_.
  EXPECT_FALSE(hold.Stuck()) << "the encoder waited for the held frame";

  // The first frame is still held during this loop, so these calls show that the second encoder
  // does not wait for the abandoned one.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(other.SendFrame(test::TestVideoFrame(32, 16, AV_PIX_FMT_YUVJ420P, i)), 0);
    EXPECT_EQ(other.ReceivePacket(out), 0);
    EXPECT_NE(out, nullptr);
  }
  // Release must come before the join; otherwise the join would sit out the hook's time limit.
  // After both, the last owner is gone and the codec is freed.
  hold.Release();
  Encoder::JoinAbandoned();
  EXPECT_TRUE(codec.expired());
  EXPECT_FALSE(hold.Stuck());
}

}  // namespace
}  // namespace zor

namespace zor {
namespace {

TEST(CoderTest, VideoToolboxPixelFormatCallbackAttachesOnce) {
  auto ctx = NewAVDecodeContextFromID(AV_CODEC_ID_H264);
  ctx->pix_fmt = AV_PIX_FMT_VIDEOTOOLBOX;
  EXPECT_TRUE(IsStockVideoToolboxDecoder(ctx.get()));
  // An attached context is kept: no second one, no log line.
  ctx->hwaccel_context = av_videotoolbox_alloc_context();
  void* attached = ctx->hwaccel_context;
  test::LogCapture again;
  EXPECT_EQ(UseVideoToolboxPixelFormat(ctx.get(), nullptr), AV_PIX_FMT_VIDEOTOOLBOX);
  EXPECT_EQ(again.Stop(), "");
  EXPECT_EQ(ctx->hwaccel_context, attached);
  // The test attached this context itself, so it frees it here. av_freep also nulls the field,
  // leaving no dangling pointer for the AVCodecContext's own release.
  av_freep(&ctx->hwaccel_context);
}

// Demuxed packets and parameters of the first video stream.
struct VideoFile {
  AVCodecParameters* par = nullptr;
  AVRational time_base{1, 1};
  std::vector<std::shared_ptr<AVPacket>> packets;
  ~VideoFile() { avcodec_parameters_free(&par); }
};

// True only if a video stream was found and gave at least one packet. Once the file is open, the
// paths all reach the close at the end.
bool ReadVideo(const std::string& path, VideoFile* out) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  avformat_find_stream_info(fmt, nullptr);
  const int idx = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (idx >= 0) {
    out->par = avcodec_parameters_alloc();
    avcodec_parameters_copy(out->par, fmt->streams[idx]->codecpar);
    out->time_base = fmt->streams[idx]->time_base;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      // The clone holds its own reference to the data, so the one read packet can be unreferenced
      // and used again. The deleter frees the clone with its last handle.
      if (pkt->stream_index == idx) out->packets.emplace_back(av_packet_clone(pkt), [](AVPacket* p) { av_packet_free(&p); });
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  avformat_close_input(&fmt);
  return idx >= 0 && !out->packets.empty();
}

std::vector<std::shared_ptr<AVFrame>> DecodeWith(std::shared_ptr<AVCodecContext> ctx, const VideoFile& file,
                                                 VideoToolboxDecodeOptions* options = nullptr) {
  avcodec_parameters_to_context(ctx.get(), file.par);
  ctx->pkt_timebase = file.time_base;
  // A non-null opaque is the factory's options record. Options may be passed only with a context
  // that has one, and they must be written before Open to have effect.
  if (options) *static_cast<VideoToolboxDecodeOptions*>(ctx->opaque) = *options;
  if (ctx->opaque) ctx->pix_fmt = AV_PIX_FMT_VIDEOTOOLBOX;  // the parameters' format replaced it
  Decoder decoder(ctx);
  EXPECT_EQ(decoder.Open(), 0);
  return DecodeAll(decoder, file.packets);
}

// Both hardware routes give the software decoder's pictures, in its order.
TEST(CoderTest, HardwareRoutesDecodeToTheSoftwarePixels) {
  VideoFile file;
  ASSERT_TRUE(ReadVideo(test::Fixtures().h264_plain_mp4, &file));
  if (file.packets.size() > 30) file.packets.resize(30);  // enough for B-frames and a second key frame
  // The software decoder sets the reference. H.264 defines decoded samples exactly, so the
  // hardware pictures are compared for equality and not within a tolerance.
  auto sw = DecodeWith(NewAVDecodeContextFromID(AV_CODEC_ID_H264), file);
  ASSERT_FALSE(sw.empty());
  for (bool stock : {false, true}) {
    test::LogCapture capture;
    auto hw = DecodeWith(NewAVHwaccelDecodeContextFromID(AV_CODEC_ID_H264, false, stock, nullptr,
                                                         HWVideoAccelType::kVideoToolbox), file);
    if (stock) EXPECT_NE(capture.Stop().find("use videotoolbox decode."), std::string::npos);
    ASSERT_EQ(hw.size(), sw.size()) << "stock " << stock;
    for (size_t i = 0; i < hw.size(); ++i) {
      ASSERT_EQ(hw[i]->format, AV_PIX_FMT_VIDEOTOOLBOX);
      EXPECT_EQ(hw[i]->pts, sw[i]->pts);
      // FFmpeg's VideoToolbox frames carry no pixels in their planes: data[3] is the
      // CVPixelBuffer, which has to be copied out before it can be compared.
      auto nv12 = CopyCVPixelBufferToFrame(reinterpret_cast<CVPixelBufferRef>(hw[i]->data[3]), 1);
      ASSERT_NE(nv12, nullptr);
      ASSERT_EQ(nv12->format, AV_PIX_FMT_NV12);
      const AVFrame* s = sw[i].get();
      int diffs = 0;
      for (int y = 0; y < s->height; ++y)
        for (int x = 0; x < s->width; ++x)
          diffs += nv12->data[0][y * nv12->linesize[0] + x] != s->data[0][y * s->linesize[0] + x];
      // NV12 interleaves the two chroma planes that the software frame keeps apart. At x = 3,
      // bytes 6 and 7 are compared with sample 3 of planes 1 and 2, and a pair that differs in
      // either counts once.
      for (int y = 0; y < s->height / 2; ++y)
        for (int x = 0; x < s->width / 2; ++x)
          diffs += nv12->data[1][y * nv12->linesize[1] + 2 * x] != s->data[1][y * s->linesize[1] + x] ||
                   nv12->data[1][y * nv12->linesize[1] + 2 * x + 1] != s->data[2][y * s->linesize[2] + x];
      EXPECT_EQ(diffs, 0) << "stock " << stock << " frame " << i;
    }
  }
  // The options reach the acceleration: half-size pictures.
  VideoToolboxDecodeOptions half;
  half.cv_pix_width = file.par->width / 2;
  half.cv_pix_height = file.par->height / 2;
  auto small = DecodeWith(NewAVHwaccelDecodeContextFromID(AV_CODEC_ID_H264, false, true, nullptr,
                                                          HWVideoAccelType::kVideoToolbox), file, &half);
  ASSERT_FALSE(small.empty());
  EXPECT_EQ(CVPixelBufferGetWidth(reinterpret_cast<CVPixelBufferRef>(small[0]->data[3])), size_t(half.cv_pix_width));
}


// Opened and fed without a zor::Decoder, as FFmpeg's own users do; the number of
// pictures received.
int DecodeDirectly(const std::shared_ptr<AVCodecContext>& ctx, const VideoFile& file) {
  avcodec_parameters_to_context(ctx.get(), file.par);  // replaces pix_fmt
  ctx->pkt_timebase = file.time_base;
  // A failed open gives -1, which the caller's "more than zero" test treats like a run without
  // pictures.
  if (avcodec_open2(ctx.get(), ctx->codec, nullptr) < 0) return -1;
  AVFrame* f = av_frame_alloc();
  int pictures = 0;
  for (const auto& p : file.packets) {
    if (avcodec_send_packet(ctx.get(), p.get()) < 0) break;
    while (avcodec_receive_frame(ctx.get(), f) == 0) {
      // Only hardware frames count, so a fall back to software decoding does not pass for success.
      // The end is never signalled, so the count may be lower than the number of packets.
      pictures += f->format == AV_PIX_FMT_VIDEOTOOLBOX;
      av_frame_unref(f);
    }
  }
  av_frame_free(&f);
  return pictures;
}

// Whatever way a context was used, its last owner releases what the factory and
// its callback attached: the options record and the acceleration context with its
// session (leak-checked in the sanitizer build).
TEST(CoderTest, ContextsReleaseTheirVideoToolboxAttachmentsHoweverTheyWereUsed) {
  VideoFile h264, hevc;
  ASSERT_TRUE(ReadVideo(test::Fixtures().h264_plain_mp4, &h264));
  ASSERT_TRUE(ReadVideo(test::Fixtures().hevc_mp4, &hevc));
  if (h264.packets.size() > 8) h264.packets.resize(8);
  if (hevc.packets.size() > 8) hevc.packets.resize(8);
  auto stock = [](AVCodecID id) {
    return NewAVHwaccelDecodeContextFromID(id, false, true, nullptr, HWVideoAccelType::kVideoToolbox);
  };
  {
    auto never_opened = stock(AV_CODEC_ID_H264);
    ASSERT_NE(never_opened->opaque, nullptr);
  }
  {
    auto ctx = stock(AV_CODEC_ID_HEVC);
    EXPECT_FALSE(DecodeWith(ctx, hevc).empty());  // the Decoder goes first, the handle after
    EXPECT_EQ(ctx->pix_fmt, AV_PIX_FMT_VIDEOTOOLBOX);
  }
  struct Case {
    const char* label;
    // A function and not a finished context, so each one is made in its own turn of the loop and
    // released at the end of it.
    std::function<std::shared_ptr<AVCodecContext>()> make;
    const char* refusal;
    bool pictures;
  } cases[] = {
      {"stock h264 opened directly", [&] { return stock(AV_CODEC_ID_H264); }, nullptr, true},
      {"stock hevc opened directly", [&] { return stock(AV_CODEC_ID_HEVC); }, nullptr, true},
      {"session refused", [&] { return stock(AV_CODEC_ID_H264); }, "decompress-create=-12906", false},
      {"callback without a record",
       [] {
         auto ctx = NewAVDecodeContextFromID(AV_CODEC_ID_H264);
         // The callback is set by hand on an ordinary decoder context, so it has to work without
         // the options that the hardware factory would attach.
         ctx->get_format = &UseVideoToolboxPixelFormat;
         return ctx;
       },
       nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto ctx = c.make();
    const VideoFile& file = ctx->codec_id == AV_CODEC_ID_HEVC ? hevc : h264;
    // The variable is set only around this one decode and removed before the check, so a refusal
    // cannot leak into the next case.
    if (c.refusal) setenv("ZOR_VT_REFUSE", c.refusal, 1);
    const int pictures = DecodeDirectly(ctx, file);
    unsetenv("ZOR_VT_REFUSE");
    EXPECT_EQ(pictures > 0, c.pictures) << pictures;
  }
}

}  // namespace
}  // namespace zor
