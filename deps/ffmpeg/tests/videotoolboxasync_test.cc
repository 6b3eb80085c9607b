// The asynchronous VideoToolbox decoders over the platform layer: key-frame gating,
// random-access skipping, flushing, draining in picture order and their options.
#include <VideoToolbox/VideoToolbox.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ff_helpers.h"
#include "fixture.h"

namespace {

// Encodes short synthetic clips with the ffmpeg tool, demuxes them into memory and checks which
// frames the asynchronous decoders release for their packets. Make writes a clip and has Load fill
// a Clip, which owns the packet clones and codec parameters. AsyncDecoder opens a decoder from
// those parameters, and its Feed appends what comes out to a list that the tests compare with the
// packets' own timestamps. Tests cut a stream by copying packet pointers into a shorter vector, so
// the Clip must outlive each such vector.
struct Clip {
  AVCodecParameters* par = nullptr;
  AVRational tb{1, 1};
  std::vector<AVPacket*> packets;
  ~Clip() {
    for (auto* p : packets) av_packet_free(&p);
    avcodec_parameters_free(&par);
  }
};

bool Load(const std::string& path, Clip* clip) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  avformat_find_stream_info(fmt, nullptr);
  int idx = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (idx >= 0) {
    clip->par = avcodec_parameters_alloc();
    avcodec_parameters_copy(clip->par, fmt->streams[idx]->codecpar);
    clip->tb = fmt->streams[idx]->time_base;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      // The clone holds its own reference to the data, so it outlives the unref that readies pkt
      // for the next read.
      if (pkt->stream_index == idx) clip->packets.push_back(av_packet_clone(pkt));
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  avformat_close_input(&fmt);
  // True once a video stream is found, even if no packet could be read from it.
  return idx >= 0;
}

// Plain values copied from a frame, so that the frame can be released at once.
struct Out {
  int64_t pts;
  int width;
  int error_flags;
  OSType format;
};

class AsyncDecoder {
 public:
  // HEVC parameters select the HEVC decoder; any other codec id gets the H.264 one. The result of
  // opening is kept for open(), since a gtest ASSERT cannot be used in a constructor.
  AsyncDecoder(const Clip& clip, const std::map<std::string, std::string>& options = {}) {
    const char* name = clip.par->codec_id == AV_CODEC_ID_HEVC ? "hevc_videotoolboxasync" : "h264_videotoolboxasync";
    const AVCodec* codec = avcodec_find_decoder_by_name(name);
    ctx_ = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx_, clip.par);
    // Gives the decoder the unit of the packet timestamps, which the codec parameters do not
    // carry.
    ctx_->pkt_timebase = clip.tb;
    AVDictionary* opts = nullptr;
    for (auto& kv : options) av_dict_set(&opts, kv.first.c_str(), kv.second.c_str(), 0);
    open_ = avcodec_open2(ctx_, codec, &opts);
    // avcodec_open2 leaves the entries it did not consume in opts, so the dictionary is freed
    // whether opening worked or not.
    av_dict_free(&opts);
  }
  ~AsyncDecoder() { avcodec_free_context(&ctx_); }
  int open() const { return open_; }
  AVCodecContext* ctx() { return ctx_; }

  // Sends the packets (null: end of input) and collects every frame released.
  int Feed(const std::vector<AVPacket*>& packets, bool end) {
    AVFrame* f = av_frame_alloc();
    int err = 0;
    auto drain = [&]() {
      int r;
      // Reads until the decoder has nothing more to give. Needing input and end of stream are both
      // normal ends and become 0; other codes are passed on as errors.
      while ((r = avcodec_receive_frame(ctx_, f)) == 0) {
        // A VideoToolbox frame carries its CVPixelBufferRef in data[3]; the format has to be read
        // before the unref drops the buffer.
        out.push_back({f->pts, f->width, f->decode_error_flags,
                       CVPixelBufferGetPixelFormatType((CVPixelBufferRef)f->data[3])});
        av_frame_unref(f);
      }
      return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
    };
    for (AVPacket* p : packets) {
      int r;
      // EAGAIN means the packet was not taken, so the same one is sent again after the waiting
      // frames are read. The inner break leaves only this loop.
      while ((r = avcodec_send_packet(ctx_, p)) == AVERROR(EAGAIN))
        if ((err = drain()) < 0) break;
      // err comes first because after a failed drain r is still EAGAIN; otherwise a send error is
      // copied into err and ends the feed.
      if (err < 0 || (r < 0 && (err = r))) break;
      if ((err = drain()) < 0) break;
    }
    // Without end, pictures the decoder still holds for reordering stay inside it, which the flush
    // test relies on.
    if (!err && end) {
      avcodec_send_packet(ctx_, nullptr);
      err = drain();
    }
    av_frame_free(&f);
    return err;
  }
  // Grows over successive Feed calls until a test clears it.
  std::vector<Out> out;

 private:
  AVCodecContext* ctx_ = nullptr;
  int open_ = -1;
};

std::vector<int64_t> Pts(const std::vector<Out>& out) {
  std::vector<int64_t> v;
  for (auto& o : out) v.push_back(o.pts);
  return v;
}

// The expected output when each packet yields one picture: packets in decode order 0, 3, 1, 2 give
// 0, 1, 2, 3.
std::vector<int64_t> SortedPts(const std::vector<AVPacket*>& packets) {
  std::vector<int64_t> v;
  for (auto* p : packets) v.push_back(p->pts);
  std::sort(v.begin(), v.end());
  return v;
}

class VideoToolboxAsync : public ::testing::Test {
 protected:
  bool Make(const std::string& name, const std::vector<std::string>& encode, double seconds, Clip* clip) {
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "testsrc2=size=96x64:rate=25:duration=" + std::to_string(seconds)};
    // Encoder options stand between the input and the output path because ffmpeg applies options
    // to the next file named. At 25 frames per second, 1.2 seconds make 30 frames.
    args.insert(args.end(), encode.begin(), encode.end());
    args.push_back(dir_.Path(name));
    return fftest::RunFfmpegTool(args) && Load(dir_.Path(name), clip);
  }
  const std::vector<std::string> h264_ = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "3", "-g", "10"};
  // Open GOPs let pictures that follow a key frame in decode order show before it and refer to the
  // previous group. Equal keyint and min-keyint fix the spacing at 8 frames.
  const std::vector<std::string> hevc_open_ = {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-tag:v", "hvc1",
                                               "-x265-params",
                                               "log-level=error:open-gop=1:keyint=8:min-keyint=8:bframes=3"};
  fftest::TempDir dir_;
};

TEST_F(VideoToolboxAsync, FoundByNameWhileIdLookupsKeepTheSoftwareDecoders) {
  // A lookup by id returns the first match in registration order, so this also pins that order.
  EXPECT_STREQ(avcodec_find_decoder(AV_CODEC_ID_H264)->name, "h264");
  EXPECT_STREQ(avcodec_find_decoder(AV_CODEC_ID_HEVC)->name, "hevc");
  for (const char* n : {"h264_videotoolboxasync", "hevc_videotoolboxasync"}) {
    const AVCodec* c = avcodec_find_decoder_by_name(n);
    ASSERT_NE(c, nullptr) << n;
    EXPECT_STREQ(c->wrapper_name, "videotoolboxasync");
    EXPECT_TRUE(c->capabilities & AV_CODEC_CAP_HARDWARE);
  }
}

// Whole streams come out in presentation order, every picture once, then end.
TEST_F(VideoToolboxAsync, WholeStreamsDrainInPictureOrder) {
  struct Case {
    const char* file;
    std::vector<std::string> encode;
  };
  // Ordinary B-frames, open GOPs, and runs of 16 B-frames; b-adapt=0 stops x264 from choosing
  // shorter runs.
  const Case cases[] = {
      {"b.mp4", h264_},
      {"open.mp4", hevc_open_},
      {"b16.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "16", "-x264-params", "b-adapt=0", "-g", "40"}},
  };
  for (const auto& c : cases) {
    Clip clip;
    ASSERT_TRUE(Make(c.file, c.encode, 1.2, &clip)) << c.file;
    AsyncDecoder dec(clip);
    ASSERT_EQ(dec.open(), 0) << c.file;
    ASSERT_EQ(dec.Feed(clip.packets, true), 0) << c.file;
    // Comparing whole lists catches lost, repeated and misordered pictures alike.
    EXPECT_EQ(Pts(dec.out), SortedPts(clip.packets)) << c.file;
  }
}

TEST_F(VideoToolboxAsync, StartsAtTheFirstKeyFrameAndSkipsLeadingPicturesOfACra) {
  Clip h264;
  ASSERT_TRUE(Make("b.mp4", h264_, 1.2, &h264));
  // Without its first packet the stream begins in the middle of a group, with no key frame to
  // refer to.
  std::vector<AVPacket*> from_p(h264.packets.begin() + 1, h264.packets.end());
  AsyncDecoder d1(h264);
  ASSERT_EQ(d1.Feed(from_p, true), 0);
  int64_t first_key = -1;
  for (auto* p : from_p)
    if (p->flags & AV_PKT_FLAG_KEY) {
      first_key = p->pts;
      break;
    }
  // An empty output would let the loop below pass without checking anything.
  ASSERT_FALSE(d1.out.empty());
  for (auto& o : d1.out) EXPECT_GE(o.pts, first_key);

  Clip hevc;
  ASSERT_TRUE(Make("open.mp4", hevc_open_, 1.2, &hevc));
  // Zero means not found, which works because the search starts at packet 1.
  size_t cra = 0;
  // A CRA with leading pictures: the next packet in decode order shows before it.
  for (size_t i = 1; i + 1 < hevc.packets.size() && !cra; i++)
    if ((hevc.packets[i]->flags & AV_PKT_FLAG_KEY) && hevc.packets[i + 1]->pts < hevc.packets[i]->pts) cra = i;
  ASSERT_GT(cra, 0u);
  fftest::LogCapture log;
  AsyncDecoder d2(hevc);
  std::vector<AVPacket*> from_cra(hevc.packets.begin() + cra, hevc.packets.end());
  ASSERT_EQ(d2.Feed(from_cra, true), 0);
  EXPECT_TRUE(log.Contains("skip packet")) << "the leading pictures of the CRA are skipped";
  // Leading pictures have timestamps below the CRA's: if it shows at 8, pictures 5 to 7 are left
  // out and 8 onwards are expected.
  std::vector<int64_t> expected;
  for (auto* p : from_cra)
    if (p->pts >= hevc.packets[cra]->pts) expected.push_back(p->pts);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Pts(d2.out), expected);
}

TEST_F(VideoToolboxAsync, FlushForgetsTheOldPosition) {
  Clip clip;
  ASSERT_TRUE(Make("b.mp4", h264_, 1.6, &clip));
  AsyncDecoder dec(clip);
  // Seven packets without an end leave the decoder in mid-stream when it is flushed.
  ASSERT_EQ(dec.Feed({clip.packets.begin(), clip.packets.begin() + 7}, false), 0);
  avcodec_flush_buffers(dec.ctx());
  dec.out.clear();
  size_t key = 0;
  // Key frames are at most 10 frames apart in this 40-frame clip, so one lies beyond packet 12.
  for (size_t i = 12; i < clip.packets.size() && !key; i++)
    if (clip.packets[i]->flags & AV_PKT_FLAG_KEY) key = i;
  ASSERT_GT(key, 0u);
  std::vector<AVPacket*> rest(clip.packets.begin() + key, clip.packets.end());
  ASSERT_EQ(dec.Feed(rest, true), 0);
  // A picture left over from before the flush would show up here as an extra timestamp.
  EXPECT_EQ(Pts(dec.out), SortedPts(rest));
}

TEST_F(VideoToolboxAsync, OptionsChooseSizeFormatAndColour) {
  Clip h264, main10;
  ASSERT_TRUE(Make("b.mp4", h264_, 0.6, &h264));
  ASSERT_TRUE(Make("m10.mp4", {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1", "-x265-params",
                               "log-level=error"},
                   0.4, &main10));
  {
    fftest::LogCapture log;
    AsyncDecoder half(h264, {{"cv_pix_width", "48"}, {"cv_pix_height", "32"}});
    ASSERT_EQ(half.Feed(h264.packets, true), 0);
    ASSERT_FALSE(half.out.empty());
    EXPECT_EQ(half.out[0].width, 48);
    EXPECT_TRUE(log.Contains("assume num_reorder_frames: 5, origin value: 2"));
  }
  {
    AsyncDecoder only_width(h264, {{"cv_pix_width", "48"}});
    ASSERT_EQ(only_width.Feed(h264.packets, true), 0);
    ASSERT_FALSE(only_width.out.empty());
    EXPECT_EQ(only_width.out[0].width, 96) << "one of the two sizes alone has no effect";
  }
  {
    AsyncDecoder ten(main10, {{"cv_pix_fmt_type", "auto"}});
    ASSERT_EQ(ten.Feed(main10.packets, true), 0);
    ASSERT_FALSE(ten.out.empty());
    EXPECT_EQ(ten.out[0].format, (OSType)kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange);
  }
  {
    fftest::LogCapture log;
    AsyncDecoder sdr(main10, {{"cv_pix_fmt_type", "auto"}, {"force_10bit_output_nv12", "1"}});
    ASSERT_EQ(sdr.Feed(main10.packets, true), 0);
    ASSERT_FALSE(sdr.out.empty());
    EXPECT_EQ(sdr.out[0].format, (OSType)kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    EXPECT_EQ(sdr.ctx()->colorspace, AVCOL_SPC_BT709);
    EXPECT_TRUE(log.Contains("convert hdr to sdr"));
  }
}

TEST_F(VideoToolboxAsync, DamagedSlicesAreToleratedAndTheNextGoodPictureIsMarked) {
  Clip clip;
  // Twenty frames with a GOP limit of 50 and no B-frames: decode order equals display order.
  ASSERT_TRUE(Make("p.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0", "-g", "50"}, 0.8, &clip));
  // Packet 3's slice header becomes noise: no picture for it.
  AVPacket* bad = clip.packets[3];
  // Starting at byte 5 keeps the four-byte NAL length and the NAL header, so the packet still
  // parses as a slice. The values count down from 250 and wrap within a byte.
  for (int i = 5; i < bad->size; i++) bad->data[i] = (uint8_t)(0xff - i);
  AsyncDecoder dec(clip);
  ASSERT_EQ(dec.Feed(clip.packets, true), 0);
  // At most the one damaged picture may be missing.
  EXPECT_GE(dec.out.size(), clip.packets.size() - 1);
  bool marked = false;
  for (auto& o : dec.out) marked |= (o.error_flags & 0x20) != 0;
  EXPECT_TRUE(marked);
}

}  // namespace
