// The stock VideoToolbox route over the platform layer: the hwaccel installed from
// get_format, the H.264/HEVC encoders' records and set-up lines, and the Motion JPEG
// VideoToolbox decoder and encoder.
#include <VideoToolbox/VideoToolbox.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/videotoolbox.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ff_helpers.h"
#include "fixture.h"
#include "layer_media.h"

namespace {

using Frames = std::vector<std::shared_ptr<AVFrame>>;

// The caller owns the packet and frees it with av_packet_free. av_new_packet allocates the data
// with the padding that FFmpeg's bitstream readers need past the end. Times are copied unscaled,
// so they stay in the stream's time base, which the contexts below receive as pkt_timebase.
AVPacket* ToPacket(const vttest::Packet& p) {
  AVPacket* pkt = av_packet_alloc();
  av_new_packet(pkt, (int)p.data.size());
  memcpy(pkt->data, p.data.data(), p.data.size());
  pkt->pts = p.pts;
  pkt->dts = p.dts;
  pkt->duration = p.duration;
  if (p.key) pkt->flags |= AV_PKT_FLAG_KEY;
  return pkt;
}

// Sends every packet, then the end; frames in output order. Returns the first error
// other than EAGAIN/EOF.
int DecodeAll(AVCodecContext* c, const vttest::Stream& s, Frames* out) {
  AVFrame* f = av_frame_alloc();
  int err = 0;
  // Empties the decoder of the pictures that are ready. EAGAIN (needs more input) and EOF (fully
  // flushed) both end a round normally and become 0, so a negative result is a real failure.
  auto drain = [&]() {
    int r;
    while ((r = avcodec_receive_frame(c, f)) == 0) {
      // The clone is a new reference to the same picture, so f can be unreferenced and filled
      // again. The shared_ptr's deleter frees the clone, and the pictures stay valid after the
      // codec context is gone, which HwDecode and AsyncDecode rely on.
      out->emplace_back(av_frame_clone(f), [](AVFrame* x) { av_frame_free(&x); });
      av_frame_unref(f);
    }
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
  };
  for (const auto& p : s.packets) {
    AVPacket* pkt = ToPacket(p);
    int r;
    // EAGAIN here means the packet was not taken because output is waiting, so pictures are
    // drained and the same packet is sent again. If that drain fails, r still holds EAGAIN while
    // err holds the real cause.
    while ((r = avcodec_send_packet(c, pkt)) == AVERROR(EAGAIN))
      if ((err = drain()) < 0) break;
    av_packet_free(&pkt);
    // The order of the tests matters: an error from the inner drain wins over the stale EAGAIN in
    // r, then a send error is copied into err, and only after a good send are new pictures
    // drained. The packet is already freed, so leaving here leaks nothing.
    if (err < 0 || (r < 0 && (err = r) < 0) || (err = drain()) < 0) break;
  }
  if (!err) {
    // A null packet starts the flush, which releases pictures still held for reordering. It is
    // skipped after an error so that the first error is the one returned.
    avcodec_send_packet(c, nullptr);
    err = drain();
  }
  av_frame_free(&f);
  return err;
}

// Reaches ChooseVideoToolbox through the context's opaque pointer. Tests fill it by position, so
// the field order matters: {48, 32, 0} asks for an output size and {0, 0, 1} sets force_nv12.
struct HwOptions {
  int width = 0, height = 0, force_nv12 = 0, from_extradata = -1;
};

// Installs the VideoToolbox hwaccel from get_format, as the media library does.
enum AVPixelFormat ChooseVideoToolbox(AVCodecContext* c, const enum AVPixelFormat* fmts) {
  // The offered list ends with AV_PIX_FMT_NONE. If VideoToolbox is not in it, the function returns
  // NONE instead of a software format, so a test cannot pass by quietly falling back to software
  // decoding.
  for (const enum AVPixelFormat* p = fmts; *p != AV_PIX_FMT_NONE; p++) {
    if (*p != AV_PIX_FMT_VIDEOTOOLBOX) continue;
    // The decoder may ask for a format more than once. A context that is already installed is
    // kept, so a second call does not allocate another one over it.
    if (c->hwaccel_context) return *p;
    auto* o = static_cast<HwOptions*>(c->opaque);
    AVVideotoolboxContext* vt = av_videotoolbox_alloc_context();
    vt->cv_pix_width = o->width;
    vt->cv_pix_height = o->height;
    vt->force_10bit_output_nv12 = o->force_nv12;
    vt->cm_video_format_description_create_from_extradata = o->from_extradata;
    if (av_videotoolbox_default_init2(c, vt) < 0) {
      av_videotoolbox_default_free(c);
      return AV_PIX_FMT_NONE;
    }
    return *p;
  }
  return AV_PIX_FMT_NONE;
}

// Builds an unopened context from the stream's size, time base and extradata; the caller frees it.
// Options and threads are left to the caller because they must be set before avcodec_open2.
AVCodecContext* NewContext(const AVCodec* codec, const vttest::Stream& s) {
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = s.width;
  c->height = s.height;
  c->pkt_timebase = s.time_base;
  // The extradata has to come from FFmpeg's allocator because the codec context frees it. The
  // zeroed padding is for readers that run past the end and is not counted in extradata_size.
  c->extradata = (uint8_t*)av_mallocz(s.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  memcpy(c->extradata, s.extradata.data(), s.extradata.size());
  c->extradata_size = (int)s.extradata.size();
  return c;
}

// Decodes the stream through the hwaccel and returns the first error. With keep set, the context
// is handed over even after a failure, and the caller must then make both free calls shown at the
// end, in that order.
int HwDecode(const vttest::Stream& s, HwOptions options, Frames* out, AVCodecContext** keep = nullptr) {
  const AVCodec* codec = avcodec_find_decoder(s.codec);
  AVCodecContext* c = NewContext(codec, s);
  c->opaque = &options;
  c->get_format = ChooseVideoToolbox;
  // With one thread there are no per-thread copies of the context, so the hwaccel context that
  // ChooseVideoToolbox installs sits on c itself, where the clean-up looks for it.
  c->thread_count = 1;
  int err = avcodec_open2(c, codec, nullptr);
  if (!err) err = DecodeAll(c, s, out);
  // options is a by-value parameter that dies on return. Clearing the pointer keeps a context
  // handed out through keep from pointing at it.
  c->opaque = nullptr;
  if (keep) {
    *keep = c;
  } else {
    // This has to come before avcodec_free_context, since it reaches the hwaccel context through
    // c.
    av_videotoolbox_default_free(c);
    avcodec_free_context(&c);
  }
  return err;
}

// Each test encodes its own clips with the ffmpeg tool and reads them back as packets. The default
// source gives 20 pictures of 96x64 (0.8 s at 25 a second).
class VideoToolboxCodecs : public ::testing::Test {
 protected:
  // The arguments are the source, then the encoder options, then the output path, as ffmpeg
  // expects. A false result means that either the encoding or the reading failed. The file stays
  // in dir_, so a later case of the same test can read it again.
  bool Make(const std::string& name, const std::vector<std::string>& encode, vttest::Stream* s,
            const std::string& src = "testsrc2=size=96x64:rate=25:duration=0.8") {
    std::vector<std::string> args = {"-f", "lavfi", "-i", src};
    args.insert(args.end(), encode.begin(), encode.end());
    args.push_back(dir_.Path(name));
    return fftest::RunFfmpegTool(args) && vttest::ReadVideo(dir_.Path(name), s);
  }
  // GoogleTest makes a new fixture object for each test, so files are shared between the cases of
  // one test but not between tests.
  fftest::TempDir dir_;
};

// Pictures of the hwaccel equal the software decoder's, in the same order.
TEST_F(VideoToolboxCodecs, HwaccelPicturesEqualTheSoftwareDecode) {
  struct Case {
    const char* file;
    std::vector<std::string> encode;
    OSType format;
  };
  // The cases differ in what they strain: B-frames make output order differ from packet order,
  // yuvj420p must give the full-range format, an open GOP lets pictures refer across a key
  // picture, and 10-bit input must stay 10-bit.
  const Case cases[] = {
      {"b.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "3", "-g", "10"},
       kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange},
      {"full.mp4", {"-c:v", "libx264", "-pix_fmt", "yuvj420p", "-bf", "2"}, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange},
      {"open.mp4",
       {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-tag:v", "hvc1", "-x265-params",
        "log-level=error:open-gop=1:keyint=8:min-keyint=8:bframes=3"},
       kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange},
      {"m10.mp4", {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1", "-x265-params", "log-level=error"},
       kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange},
  };
  for (const auto& c : cases) {
    vttest::Stream s;
    ASSERT_TRUE(Make(c.file, c.encode, &s)) << c.file;
    Frames sw = vttest::SoftwareDecode(s), hw;
    ASSERT_EQ(HwDecode(s, {}, &hw), 0) << c.file;
    // This must stop the test on a mismatch, because the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(hw.size(), sw.size()) << c.file;
    for (size_t i = 0; i < hw.size(); i++) {
      ASSERT_EQ(hw[i]->format, AV_PIX_FMT_VIDEOTOOLBOX) << c.file;
      // A VideoToolbox frame carries its CVPixelBufferRef in data[3]. The pointer is borrowed and
      // not retained, so it is valid only while the frame in hw lives.
      auto* pb = (CVPixelBufferRef)hw[i]->data[3];
      EXPECT_EQ(CVPixelBufferGetPixelFormatType(pb), c.format) << c.file;
      EXPECT_EQ(hw[i]->pts, sw[i]->pts) << c.file << " frame " << i;
      EXPECT_EQ(vttest::ComparePlanes(pb, sw[i].get()), "") << c.file << " frame " << i;
    }
  }
}

TEST_F(VideoToolboxCodecs, HwaccelOutputSizeAndTenBitToEightBit) {
  vttest::Stream h264, main10;
  ASSERT_TRUE(Make("b.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "2"}, &h264));
  ASSERT_TRUE(Make("m10.mp4", {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1", "-x265-params",
                               "log-level=error"},
                   &main10));
  {
    fftest::LogCapture log;
    Frames out;
    // Half of the 96x64 source in each direction, so a decoder that ignored the request would
    // return a width of 96 and fail.
    ASSERT_EQ(HwDecode(h264, {48, 32, 0}, &out), 0);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0]->width, 48);
    EXPECT_EQ(CVPixelBufferGetWidth((CVPixelBufferRef)out[0]->data[3]), 48u);
    EXPECT_TRUE(log.Contains("cv_pix_width: 48 cv_pix_height 32"));
  }
  {
    fftest::LogCapture log;
    Frames out;
    // The context is kept because the colour space is read from it after decoding; this test
    // therefore frees it itself.
    AVCodecContext* c = nullptr;
    ASSERT_EQ(HwDecode(main10, {0, 0, 1}, &out, &c), 0);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(CVPixelBufferGetPixelFormatType((CVPixelBufferRef)out[0]->data[3]),
              (OSType)kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    EXPECT_EQ(c->colorspace, AVCOL_SPC_BT709);
    EXPECT_TRUE(log.Contains("force videotoolboxasync decode 10bit to nv12"));
    EXPECT_TRUE(log.Contains("change avctx's color info to 709"));
    av_videotoolbox_default_free(c);
    avcodec_free_context(&c);
  }
}

// A packet whose slices are noise: the hwaccel goes on, and marks the next good picture.
TEST_F(VideoToolboxCodecs, HwaccelToleratesDamagedSlices) {
  vttest::Stream s;
  // No B-frames, so packet order is picture order, and the key interval of 50 is longer than the
  // 20-picture clip, so the damage in the fourth packet has later pictures that depend on it.
  ASSERT_TRUE(Make("p.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0", "-g", "50"}, &s));
  auto& bad = s.packets[3].data;
  // Only the second half is overwritten, which leaves the start of the packet readable. The bytes
  // run downwards with the index: at i = 100 the value is 0xff - 100 = 155.
  for (size_t i = bad.size() / 2; i < bad.size(); i++) bad[i] = (uint8_t)(0xff - i);
  Frames out;
  fftest::LogCapture log;
  EXPECT_EQ(HwDecode(s, {}, &out), 0);
  // Decoding goes on to the last picture; pictures around bad-data reports are marked.
  ASSERT_GE(out.size(), s.packets.size() / 2);
  EXPECT_EQ(out.back()->pts, s.packets.back().pts);
  bool marked = false;
  for (auto& f : out) marked |= (f->decode_error_flags & 0x20) != 0;
  // The comparison works both ways: a mark without a bad-data report fails, and so does a report
  // without a mark. A decoder that conceals the noise, giving neither, passes.
  EXPECT_EQ(marked, log.Contains("kVTVideoDecoderBadDataErr"));
}

// The asynchronous decoder with the format-description mode and the thread count (0: the
// session's default); the open result when it fails.
int AsyncDecode(const vttest::Stream& s, int from_extradata, Frames* out, int threads = 1) {
  // Anything that is not HEVC goes to the H.264 decoder, so callers must pass only these two kinds
  // of stream.
  const AVCodec* codec =
      avcodec_find_decoder_by_name(s.codec == AV_CODEC_ID_HEVC ? "hevc_videotoolboxasync" : "h264_videotoolboxasync");
  AVCodecContext* c = NewContext(codec, s);
  c->thread_count = threads;
  AVDictionary* d = nullptr;
  av_dict_set_int(&d, "cm_video_format_description_create_from_extradata", from_extradata, 0);
  av_dict_set(&d, "cv_pix_fmt_type", "auto", 0);
  int err = avcodec_open2(c, codec, &d);
  // avcodec_open2 leaves the entries it did not consume in the dictionary, so it is freed here
  // whether or not the opening worked.
  av_dict_free(&d);
  if (!err) err = DecodeAll(c, s, out);
  // Unlike HwDecode, no get_format callback or hwaccel context is set up here, so freeing the
  // codec context is the whole clean-up.
  avcodec_free_context(&c);
  return err;
}

// The format description made from the extradata's parameter sets (mode 1, or -1 for
// BT.2020) decodes as the configuration record does, on both VideoToolbox routes.
TEST_F(VideoToolboxCodecs, ParameterSetRouteDecodesLikeTheSoftwareDecoder) {
  const std::vector<std::string> bt2020 = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "2", "-colorspace",
                                           "bt2020nc", "-color_primaries", "bt2020", "-color_trc", "bt2020-10"};
  // route says whether the log must show the format description being made from the extradata.
  // With mode -1 that is true for the BT.2020 clip and false for the plain one; with mode 0 it is
  // false even for BT.2020.
  struct Case {
    const char* file;
    std::vector<std::string> encode;
    int mode;
    bool route;
  };
  const Case cases[] = {
      {"b.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "3", "-g", "10"}, 1, true},
      {"b.mp4", {}, -1, false},
      {"b.h264", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "2", "-f", "h264"}, 1, true},
      {"bt2020.mp4", bt2020, -1, true},
      {"bt2020.mp4", {}, 0, false},
      {"closed.mp4",
       {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-tag:v", "hvc1", "-x265-params",
        "log-level=error:open-gop=0:keyint=8:bframes=2"},
       1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode));
    vttest::Stream s;
    // An empty encode list reads the file left by an earlier case of the same name, so such a case
    // must stay after the one that creates it.
    ASSERT_TRUE(c.encode.empty() ? vttest::ReadVideo(dir_.Path(c.file), &s) : Make(c.file, c.encode, &s));
    Frames sw = vttest::SoftwareDecode(s);
    for (bool async : {false, true}) {
      SCOPED_TRACE(async ? "asynchronous decoder" : "hwaccel");
      // A new capture for each route, so that a line logged by the hwaccel pass cannot satisfy the
      // check on the asynchronous decoder.
      fftest::LogCapture log;
      Frames hw;
      HwOptions o;
      o.from_extradata = c.mode;
      ASSERT_EQ(async ? AsyncDecode(s, c.mode, &hw) : HwDecode(s, o, &hw), 0);
      EXPECT_EQ(log.Contains("create cm format descriptionref from extradata"), c.route);
      ASSERT_EQ(hw.size(), sw.size());
      for (size_t i = 0; i < hw.size(); i++) {
        EXPECT_EQ(hw[i]->pts, sw[i]->pts) << "frame " << i;
        EXPECT_EQ(vttest::ComparePlanes((CVPixelBufferRef)hw[i]->data[3], sw[i].get()), "") << "frame " << i;
      }
    }
  }
}

// Parameter sets that cannot be read fail the opening on that route only.
TEST_F(VideoToolboxCodecs, ParameterSetRouteWithoutAPictureParameterSetFails) {
  vttest::Stream s;
  ASSERT_TRUE(Make("p.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0"}, &s));
  ASSERT_GE(s.extradata.size(), 8u);
  ASSERT_EQ(s.extradata[0], 1);
  // In an avcC record the SPS length is a big-endian 16-bit value at bytes 6 and 7, and the SPS
  // follows at byte 8. Bytes 0x00 0x19 give 25, so the SPS is bytes 8 to 32.
  const size_t sps = size_t(s.extradata[6]) << 8 | s.extradata[7];
  std::vector<uint8_t> annexb = {0, 0, 0, 1};
  annexb.insert(annexb.end(), s.extradata.begin() + 8, s.extradata.begin() + 8 + sps);
  // The extradata is now one start code and the SPS, with no picture parameter set for the
  // parameter-set route to find.
  s.extradata = annexb;
  fftest::LogCapture log;
  Frames out;
  EXPECT_LT(AsyncDecode(s, 1, &out), 0);
  EXPECT_TRUE(log.Contains("parse h264 extradata failed"));
  EXPECT_TRUE(log.Contains("format description creation failed"));
  // Only the return code is checked here, not the number or content of the pictures.
  EXPECT_EQ(AsyncDecode(s, 0, &out), 0) << "the configuration-record route opens without one";
}

// The asynchronous decoder over the layer's frame threads, at one, two and the default
// count of threads: its pictures and times are Debian's single-threaded software decode,
// in the same output order.
TEST_F(VideoToolboxCodecs, AsyncDecoderGivesTheSoftwareDecodeInOutputOrder) {
  for (const char* name : {"h264_high_b", "hevc8", "hevc10", "odd60", "vfr"}) {
    vttest::OracleClip clip;
    ASSERT_TRUE(vttest::LoadOracleClip(name, &clip)) << name;
    vttest::Stream s;
    ASSERT_TRUE(vttest::ReadVideo(clip.path, &s));
    // The clip is read once and decoded three times. The expected times and sums are the same for
    // each count, so a picture that overtakes another between threads shows up as a wrong pts or
    // MD5.
    for (int threads : {1, 2, 0}) {
      SCOPED_TRACE(std::string(name) + ", threads " + std::to_string(threads));
      Frames out;
      ASSERT_EQ(AsyncDecode(s, 0, &out, threads), 0);
      ASSERT_EQ(out.size(), clip.sums.size());
      for (size_t i = 0; i < out.size(); i++) {
        EXPECT_EQ(out[i]->pts, clip.sums[i].pts) << "frame " << i;
        EXPECT_EQ(vttest::PictureMd5((CVPixelBufferRef)out[i]->data[3]), clip.sums[i].md5) << "frame " << i;
      }
    }
  }
}

// An MP4 stream's samples with NAL lengths of `size` bytes, SEI units left out; false when
// a unit does not fit.
bool ShortenNalLengths(vttest::Stream* s, int size) {
  // The low two bits of avcC byte 4 hold the NAL length size minus one, so 3 means 4-byte lengths,
  // the only input the loop below can walk.
  if (s->extradata.size() < 5 || (s->extradata[4] & 3) != 3) return false;
  // The upper six bits are reserved and set to one: size 2 gives 0xfd and size 1 gives 0xfc. The
  // stream is changed in place from here on, so after a false return it is partly converted and
  // must not be decoded.
  s->extradata[4] = uint8_t(0xfc | (size - 1));
  for (auto& p : s->packets) {
    std::vector<uint8_t> out;
    for (size_t pos = 0; pos + 4 <= p.data.size();) {
      const size_t len = fftest::ReadBe32(&p.data[pos]);
      // The loop condition has ensured pos + 4 <= size, so the subtraction cannot wrap, whatever
      // length was read.
      if (len > p.data.size() - pos - 4) return false;
      // Type 6 is SEI. x264 writes its settings as text in such a unit, which can be too long for
      // a 1-byte length, and decoding the pictures does not need it.
      if ((p.data[pos + 4] & 0x1f) != 6) {
        // Non-zero when the length needs more than size bytes. With size 1, 255 passes and 256 >>
        // 8 = 1 is refused; with size 2 the limit is 65535.
        if (len >> (8 * size)) return false;
        // Writes the length with the high byte first. A length of 300 with size 2 becomes 1 and
        // 44, since 300 = 1 * 256 + 44.
        for (int b = size - 1; b >= 0; b--) out.push_back(uint8_t(len >> (8 * b)));
        out.insert(out.end(), p.data.begin() + pos + 4, p.data.begin() + pos + 4 + len);
      }
      pos += 4 + len;
    }
    p.data = out;
  }
  return true;
}

// Streams with 2- and 1-byte NAL lengths decode on both VideoToolbox routes, by the
// configuration record and by the parameter sets, as the software decoder does.
TEST_F(VideoToolboxCodecs, ShortNalLengthsDecodeOnEveryRoute) {
  vttest::Stream two, one;
  ASSERT_TRUE(Make("p.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "2", "-g", "8"}, &two));
  ASSERT_TRUE(ShortenNalLengths(&two, 2));
  // The small 32x32 picture and the coarse quantiser keep each unit under 256 bytes, the limit for
  // a 1-byte length. Raising the size or the quality can make the conversion below fail.
  ASSERT_TRUE(Make("tiny.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0", "-g", "6", "-qp", "44"}, &one,
                   "testsrc2=size=32x32:rate=25:duration=0.6"));
  ASSERT_TRUE(ShortenNalLengths(&one, 1)) << "a unit of the tiny stream is 256 bytes or more";
  for (const vttest::Stream* s : {&two, &one}) {
    Frames sw = vttest::SoftwareDecode(*s);
    // Checks the rewritten stream with the software decoder first, so that a later failure points
    // at a VideoToolbox route and not at ShortenNalLengths.
    ASSERT_EQ(sw.size(), s->packets.size()) << "the converted stream is valid";
    for (int mode : {0, 1}) {
      for (bool async : {false, true}) {
        SCOPED_TRACE(std::string(s == &two ? "2-byte" : "1-byte") + (async ? " asynchronous" : " hwaccel") +
                     " mode " + std::to_string(mode));
        fftest::LogCapture log;
        Frames hw;
        HwOptions o;
        o.from_extradata = mode;
        ASSERT_EQ(async ? AsyncDecode(*s, mode, &hw) : HwDecode(*s, o, &hw), 0);
        EXPECT_FALSE(log.Contains("unexpected h.264 frame data"));
        ASSERT_EQ(hw.size(), sw.size());
        for (size_t i = 0; i < hw.size(); i++) {
          EXPECT_EQ(hw[i]->pts, sw[i]->pts) << "frame " << i;
          EXPECT_EQ(vttest::ComparePlanes((CVPixelBufferRef)hw[i]->data[3], sw[i].get()), "") << "frame " << i;
        }
      }
    }
  }
}

// Every picture reported as bad data: 63 are skipped, the 64th ends decoding.
TEST_F(VideoToolboxCodecs, HwaccelGivesUpAfterSixtyFourBadDataReports) {
  vttest::Stream s;
  ASSERT_TRUE(Make("ann.h264", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0", "-f", "h264"}, &s,
                   "testsrc2=size=64x48:rate=25:duration=2.8"));
  // The clip has 2.8 * 25 = 70 pictures. The limit is reached on the 64th report, so a shorter
  // clip could end before it.
  ASSERT_GE(s.packets.size(), 66u);
  // Only the SPS out of band: the session gets no configuration record, and the
  // in-band parameter sets do not reach it, so it decodes no picture.
  size_t pps = 0;
  // Starts at 4 to step over the first start code and stops at the next 4-byte one. pps is the
  // offset of that start code, not of the unit's first byte.
  for (size_t i = 4; i + 4 < s.extradata.size() && !pps; i++)
    if (s.extradata[i] == 0 && s.extradata[i + 1] == 0 && s.extradata[i + 2] == 0 && s.extradata[i + 3] == 1) pps = i;
  ASSERT_GT(pps, 0u);
  s.extradata.resize(pps);
  fftest::LogCapture log;
  Frames out;
  EXPECT_EQ(HwDecode(s, {}, &out), AVERROR_EXTERNAL);
  EXPECT_TRUE(out.empty());
  // The 64th report logs the other message, so the two counts add up to 64: 63 tolerated and one
  // that ends decoding.
  EXPECT_EQ(log.Count("callback has no frame output as kVTVideoDecoderBadDataErr, try again"), 63);
  EXPECT_EQ(log.Count("too many kVTVideoDecoderBadDataErr"), 1);
  EXPECT_TRUE(log.Contains("vt session error: kVTVideoDecoderBadDataErr, count 64"));
}

// Owns its packets and frees them when it goes out of scope. The pointers are raw, so a copy would
// free them twice; pass it by pointer, as Encode does.
struct Encoded {
  std::vector<AVPacket*> packets;
  ~Encoded() {
    for (auto* p : packets) av_packet_free(&p);
  }
};

// Makes a test picture whose pattern shifts with index, so that successive frames differ. The
// caller frees it. Size and format must be set before av_frame_get_buffer, which works out the
// planes from them.
AVFrame* Picture(int w, int h, AVPixelFormat fmt, int index) {
  AVFrame* f = av_frame_alloc();
  f->width = w;
  f->height = h;
  f->format = fmt;
  av_frame_get_buffer(f, 0);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
  for (int p = 0; p < 4 && f->data[p]; p++) {
    // Chroma heights round up: with 4:2:0 a height of 48 gives 24 rows and 49 gives 25. With 4:2:2
    // the shift is 0 and the chroma planes keep the full height.
    int ph = p ? AV_CEIL_RSHIFT(h, d->log2_chroma_h) : h;
    // Fills whole lines, padding included, so no chroma width is needed. For x = 10, y = 2 in
    // plane 1 of frame 1 the byte is 30 + 4 + 7 = 41.
    for (int y = 0; y < ph; y++)
      for (int x = 0; x < f->linesize[p]; x++) f->data[p][y * f->linesize[p] + x] = (uint8_t)(x * 3 + y * (p + 1) + index * 7);
  }
  return f;
}

// Encodes frames with the given pts values; returns the first error.
int Encode(AVCodecContext* c, const std::vector<int64_t>& pts, Encoded* out) {
  AVPacket* pkt = av_packet_alloc();
  int err = 0;
  auto drain = [&]() {
    int r;
    while ((r = avcodec_receive_packet(c, pkt)) == 0) out->packets.push_back(av_packet_clone(pkt)), av_packet_unref(pkt);
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
  };
  for (size_t i = 0; i < pts.size() && !err; i++) {
    AVFrame* f = Picture(c->width, c->height, c->pix_fmt, (int)i);
    f->pts = pts[i];
    err = avcodec_send_frame(c, f);
    // The encoder holds its own reference to whatever it still needs, so the frame can be freed at
    // once, also when sending failed.
    av_frame_free(&f);
    if (!err) err = drain();
  }
  if (!err) err = avcodec_send_frame(c, nullptr);  // may hand back the last packet's error
  if (!err) err = drain();
  av_packet_free(&pkt);
  return err;
}

AVCodecContext* OpenEncoder(const char* name, AVPixelFormat fmt, const std::vector<std::pair<const char*, const char*>>& opts,
                            int* result, void (*setup)(AVCodecContext*) = nullptr) {
  // An unknown name returns null and leaves *result untouched, which is why most callers start it
  // at -1. When opening fails, the context is still returned with the error in *result, and the
  // caller has to free it.
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = 64;
  c->height = 48;
  c->pix_fmt = fmt;
  c->time_base = {1, 30000};
  // At 30000/1001 frames a second and a 1/30000 time base, one frame lasts 1001 ticks, the step
  // the tests use for their pts. The set-up line prints the same rate as 29.970030.
  c->framerate = {30000, 1001};
  c->bit_rate = 400000;
  // Runs after the defaults, so it can override them, and before the opening, when the encoder
  // reads them. It is a plain function pointer, so a lambda passed here cannot capture anything.
  if (setup) setup(c);
  AVDictionary* d = nullptr;
  for (auto& o : opts) av_dict_set(&d, o.first, o.second, 0);
  *result = avcodec_open2(c, codec, &d);
  av_dict_free(&d);
  return c;
}

TEST_F(VideoToolboxCodecs, EncodersKeepEachFramesPtsAndRefuseAMissingOne) {
  struct Case {
    const char* name;
    AVCodecID id;
  };
  for (const Case& k : {Case{"h264_videotoolbox", AV_CODEC_ID_H264}, Case{"hevc_videotoolbox", AV_CODEC_ID_HEVC}}) {
    int r = -1;
    AVCodecContext* c = OpenEncoder(k.name, AV_PIX_FMT_NV12, {}, &r);
    ASSERT_EQ(r, 0) << k.name;
    Encoded e;
    std::vector<int64_t> pts;
    // The first pts is not zero, so an encoder that restarted its times at 0 would be noticed.
    for (int i = 0; i < 8; i++) pts.push_back(1234 + 1001 * i);
    ASSERT_EQ(Encode(c, pts, &e), 0) << k.name;
    ASSERT_EQ(e.packets.size(), pts.size()) << k.name;
    std::vector<int64_t> got;
    for (auto* p : e.packets) {
      got.push_back(p->pts);
      EXPECT_LE(p->dts, p->pts) << k.name;
    }
    // Packets arrive in decoding order, which differs from display order when the encoder reorders
    // frames, so the times are sorted before they are compared with the input.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, pts) << k.name;
    EXPECT_EQ(e.packets[0]->pts, 1234) << k.name;
    avcodec_free_context(&c);

    fftest::LogCapture log;
    // A new context is needed because Encode has flushed the first one, and a flushed encoder
    // accepts no more frames.
    c = OpenEncoder(k.name, AV_PIX_FMT_NV12, {}, &r);
    ASSERT_EQ(r, 0);
    Encoded none;
    EXPECT_EQ(Encode(c, {AV_NOPTS_VALUE}, &none), AVERROR(EINVAL)) << k.name;
    EXPECT_TRUE(log.Contains("frame_pts is invalid")) << k.name;
    avcodec_free_context(&c);
  }
}

TEST_F(VideoToolboxCodecs, EncoderSetUpLinesFollowTheOptions) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> opts;
    std::vector<std::string> present, absent;
  };
  // The options separate unset from zero: without realtime no RealTime line may appear, while
  // realtime=0 must log one with the value 0. The HEVC case must not log a frame rate although
  // OpenEncoder sets one.
  const Case cases[] = {
      {"h264_videotoolbox",
       {},
       {"setting videotoolbox encoder bitrate: 400000", "setting videotoolbox encoder framerate: 29.970030",
        "videotoolbox prof auto"},
       {"setting videotoolbox encoder RealTime", "PrioritizeEncodingSpeedOverQuality"}},
      {"h264_videotoolbox",
       {{"realtime", "0"}, {"profile", "high"}, {"level", "4.1"}},
       {"setting videotoolbox encoder RealTime: 0", "prof high, level:41"},
       {}},
      {"h264_videotoolbox",
       {{"prioritize_encoding_speed_over_quality", "1"}, {"frames_before", "1"}},
       {"setting videotoolbox encoder PrioritizeEncodingSpeedOverQuality: 1", "set videotoolbox frames_before"},
       {"Error setting PrioritizeEncodingSpeedOverQuality"}},
      {"hevc_videotoolbox", {{"realtime", "1"}}, {"setting videotoolbox encoder RealTime: 1"},
       {"setting videotoolbox encoder framerate"}},
  };
  for (const auto& k : cases) {
    // Must exist before OpenEncoder, since the lines checked here are logged while the encoder
    // opens.
    fftest::LogCapture log;
    int r = -1;
    AVCodecContext* c = OpenEncoder(k.name, AV_PIX_FMT_NV12, k.opts, &r, [](AVCodecContext* x) { x->gop_size = 12; });
    ASSERT_EQ(r, 0) << k.name;
    EXPECT_TRUE(log.Contains("set videotoolbox gop size:12")) << k.name;
    for (auto& t : k.present) EXPECT_TRUE(log.Contains(t)) << k.name << ": " << t;
    for (auto& t : k.absent) EXPECT_FALSE(log.Contains(t)) << k.name << ": " << t;
    avcodec_free_context(&c);
  }
}

TEST_F(VideoToolboxCodecs, MjpegCodecsFoundByNameWhileIdLookupsKeepTheStockOnes) {
  EXPECT_STREQ(avcodec_find_decoder(AV_CODEC_ID_MJPEG)->name, "mjpeg");
  EXPECT_STREQ(avcodec_find_encoder(AV_CODEC_ID_MJPEG)->name, "mjpeg");
  const AVCodec* dec = avcodec_find_decoder_by_name("mjpeg_videotoolbox_decoder");
  const AVCodec* enc = avcodec_find_encoder_by_name("mjpeg_videotoolbox_encoder");
  ASSERT_NE(dec, nullptr);
  ASSERT_NE(enc, nullptr);
  EXPECT_TRUE(dec->capabilities & AV_CODEC_CAP_HARDWARE);
  EXPECT_EQ(dec->max_lowres, 3);
  const AVCodecHWConfig* hw = avcodec_get_hw_config(dec, 0);
  ASSERT_NE(hw, nullptr);
  EXPECT_EQ(hw->pix_fmt, AV_PIX_FMT_VIDEOTOOLBOX);
  // The internal method means that the decoder produces VideoToolbox frames by itself, without a
  // device or frames context from the caller.
  EXPECT_EQ(hw->methods, AV_CODEC_HW_CONFIG_METHOD_INTERNAL);
}

// The size is passed apart from the stream so that a test can open the decoder with a bad one. A
// null max_input leaves the option at the decoder's default. The context is returned even when
// opening fails.
AVCodecContext* OpenMjpegDecoder(const vttest::Stream& s, int width, int height, const char* max_input, int* result) {
  const AVCodec* codec = avcodec_find_decoder_by_name("mjpeg_videotoolbox_decoder");
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = width;
  c->height = height;
  c->pkt_timebase = s.time_base;
  AVDictionary* d = nullptr;
  if (max_input) av_dict_set(&d, "videotoolbox_mjpegdec_max_input", max_input, 0);
  *result = avcodec_open2(c, codec, &d);
  av_dict_free(&d);
  return c;
}

TEST_F(VideoToolboxCodecs, MjpegDecoderPicturesEqualTheSoftwareDecode) {
  vttest::Stream s;
  ASSERT_TRUE(Make("m.avi", {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v", "4"}, &s));
  Frames sw = vttest::SoftwareDecode(s);
  ASSERT_FALSE(sw.empty());
  for (const char* max_input : {"2", "0"}) {
    int r = -1;
    AVCodecContext* c = OpenMjpegDecoder(s, s.width, s.height, max_input, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(c->pix_fmt, AV_PIX_FMT_VIDEOTOOLBOX);
    Frames hw;
    ASSERT_EQ(DecodeAll(c, s, &hw), 0);
    ASSERT_EQ(hw.size(), sw.size()) << "max_input " << max_input;
    for (size_t i = 0; i < hw.size(); i++) {
      auto* pb = (CVPixelBufferRef)hw[i]->data[3];
      EXPECT_EQ(CVPixelBufferGetPixelFormatType(pb), (OSType)kCVPixelFormatType_420YpCbCr8BiPlanarFullRange);
      // In Motion JPEG each packet is one complete picture and nothing is reordered, so frame i
      // must carry the time of packet i.
      EXPECT_EQ(hw[i]->pts, s.packets[i].pts);
      EXPECT_EQ(hw[i]->color_range, AVCOL_RANGE_JPEG);
      EXPECT_EQ(vttest::ComparePlanes(pb, sw[i].get()), "") << "frame " << i;
    }
    // At the end every picture was returned: only the end remains.
    AVFrame* f = av_frame_alloc();
    EXPECT_EQ(avcodec_receive_frame(c, f), AVERROR_EOF);
    av_frame_free(&f);
    avcodec_free_context(&c);
  }
  fftest::LogCapture log;
  int r = 0;
  // The height is valid and only the width is 0, so one missing dimension must be enough for the
  // refusal.
  AVCodecContext* c = OpenMjpegDecoder(s, 0, s.height, nullptr, &r);
  EXPECT_EQ(r, AVERROR(EINVAL));
  EXPECT_TRUE(log.Contains("width or height not set"));
  avcodec_free_context(&c);
}

// A session that stays invalid is made anew and the packet sent again, until the
// five-second mark ends the call with an error instead of retrying for ever.
TEST_F(VideoToolboxCodecs, MjpegDecoderRetryOnAnInvalidSessionEnds) {
  vttest::Stream s;
  ASSERT_TRUE(Make("m.avi", {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"}, &s,
                   "testsrc2=size=64x48:rate=25:duration=0.2"));
  int r = -1;
  AVCodecContext* c = OpenMjpegDecoder(s, s.width, s.height, nullptr, &r);
  ASSERT_EQ(r, 0);
  fftest::LogCapture log;
  // Set after the decoder has opened, so it is decoding that gets the refusal. The variable
  // applies to the whole process, so up to unsetenv only checks that do not leave the test may be
  // used.
  setenv(ZOR_VT_REFUSE_ENV, "decode=-12903", 1);  // kVTInvalidSessionErr
  AVPacket* pkt = ToPacket(s.packets[0]);
  AVFrame* f = av_frame_alloc();
  // Sending already asks the codec for a frame: the error comes from either call.
  const int sent = avcodec_send_packet(c, pkt);
  EXPECT_EQ(sent < 0 ? sent : avcodec_receive_frame(c, f), AVERROR_EXTERNAL);
  unsetenv(ZOR_VT_REFUSE_ENV);
  EXPECT_TRUE(log.Contains("session invalid, retry"));
  EXPECT_TRUE(log.Contains("retry session more than 5 seconds"));
  av_frame_free(&f);
  av_packet_free(&pkt);
  avcodec_free_context(&c);
}

TEST_F(VideoToolboxCodecs, MjpegEncoderOutputDecodesAndQualityFollowsTheScale) {
  int r = -1;
  AVCodecContext* c = OpenEncoder("mjpeg_videotoolbox_encoder", AV_PIX_FMT_YUVJ420P, {}, &r);
  ASSERT_EQ(r, 0);
  Encoded e;
  ASSERT_EQ(Encode(c, {0, 1001, 2002}, &e), 0);
  ASSERT_EQ(e.packets.size(), 3u);
  EXPECT_EQ(e.packets[1]->pts, 1001);
  // Flushing again completes nothing more.
  AVPacket* pkt = av_packet_alloc();
  EXPECT_EQ(avcodec_receive_packet(c, pkt), AVERROR_EOF);
  av_packet_free(&pkt);
  avcodec_free_context(&c);

  // The packets are JPEG pictures Debian's ffmpeg reads.
  std::vector<uint8_t> bytes;
  // JPEG pictures placed one after another form a raw Motion JPEG stream, which the tool's mjpeg
  // demuxer can split again.
  for (auto* p : e.packets) bytes.insert(bytes.end(), p->data, p->data + p->size);
  ASSERT_TRUE(fftest::WriteAll(dir_.Path("enc.mjpeg"), bytes));
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "mjpeg", "-i", dir_.Path("enc.mjpeg"), "-f", "framemd5", dir_.Path("enc.md5")}));
  int frames = 0;
  for (char ch : fftest::ReadAll(dir_.Path("enc.md5"))) frames += ch == '\n';
  EXPECT_GE(frames, 3);

  struct Q {
    int scale;
    const char* line;
  };
  // The expected values fit (31 - scale) / 29, limited to 0..1: scale 2 gives 1, 31 gives 0 and 16
  // gives 15 / 29 = 0.517241. Scale 1 would give 30 / 29 and 60 a negative value, so these two
  // check the limits.
  for (const Q& q : {Q{2, "setting quality property: 1.000000"}, Q{31, "setting quality property: 0.000000"},
                     Q{60, "setting quality property: 0.000000"}, Q{1, "setting quality property: 1.000000"},
                     Q{16, "setting quality property: 0.517241"}}) {
    fftest::LogCapture log;
    // Static because the setup lambda cannot capture; it reads the current scale from here, and so
    // the value must be assigned before OpenEncoder is called.
    static int scale;
    scale = q.scale;
    AVCodecContext* x = OpenEncoder("mjpeg_videotoolbox_encoder", AV_PIX_FMT_YUVJ420P, {}, &r, [](AVCodecContext* k) {
      k->flags |= AV_CODEC_FLAG_QSCALE;
      // global_quality is in lambda units, so the scale is multiplied by FF_QP2LAMBDA (118): scale
      // 16 is stored as 1888. It counts as a fixed quality because the QSCALE flag is set with it.
      k->global_quality = scale * FF_QP2LAMBDA;
    });
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(log.Contains(q.line)) << q.scale;
    avcodec_free_context(&x);
  }
}

TEST_F(VideoToolboxCodecs, MjpegEncoderRefusesFramesItCannotWrap) {
  int r = -1;
  AVCodecContext* c = OpenEncoder("mjpeg_videotoolbox_encoder", AV_PIX_FMT_YUVJ420P, {}, &r);
  ASSERT_EQ(r, 0);
  fftest::LogCapture log;
  // The size matches the open encoder, so the 4:2:2 format is the only thing that differs from
  // what it was opened for.
  AVFrame* f = Picture(64, 48, AV_PIX_FMT_YUV422P, 0);
  f->pts = 0;
  EXPECT_LT(avcodec_send_frame(c, f), 0);
  EXPECT_TRUE(log.Contains("Could not get pixel format for color format 'yuv422p'"));
  EXPECT_TRUE(log.Contains("Error: Cannot convert format"));
  av_frame_free(&f);
  avcodec_free_context(&c);
}

}  // namespace
