/*
 * Opens FFmpegEncoder with many settings and checks which implementation it picks, what its
 * context holds afterwards and what packets it produces. Settings are built in layers:
 * VideoSettings gives a base and With lays a case's changes over it. Tests that need output push
 * generated frames through EncodeFrame and then call SendEOF, which releases the packets still
 * held back; DecodesCleanly can then mux them and run the ffmpeg tool on the result. Hardware
 * refusals are staged through the environment variable ZOR_VT_REFUSE, set just before Open and
 * cleared just after.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "av_toolbox/codec_utils.h"
#include "codec/ffmpeg_encoder.h"
#include "coding_helpers.h"
#include "fixture.h"

namespace zor {
namespace {

// Names no codec and no hardware switch, so a test that adds neither gets the encoder's defaults.
InputSettings VideoSettings(int width, int height, AVRational timebase) {
  return {{kTimebase, timebase},
          {kVideoFramerate, AVRational{30, 1}},
          {kVideoPixelFormat, AV_PIX_FMT_YUV420P},
          {kVideoWidth, width},
          {kVideoHeight, height}};
}

// Takes s by value, so the base can be reused for other cases. Entries in more replace those with
// the same key.
InputSettings With(InputSettings s, const InputSettings& more) {
  for (const auto& e : more) s[e.first] = e.second;
  return s;
}

// Encodes n frames (pts in the context's time base) and drains.
std::vector<std::shared_ptr<AVPacket>> EncodeFrames(FFmpegEncoder& encoder, int n) {
  auto ctx = encoder.GetCodecContext();
  // Length of one frame in time base units. At 30 frames per second it is 3000 for a time base of
  // 1/90000 and 1 for 1/30. Both values are read from the opened context, because opening may
  // change the time base that was asked for.
  const int64_t step = av_rescale_q(1, av_inv_q(ctx->framerate), ctx->time_base);
  std::vector<std::shared_ptr<AVPacket>> packets;
  for (int i = 0; i < n; ++i) {
    auto frame = test::TestVideoFrame(ctx->width, ctx->height, AV_PIX_FMT_YUV420P, i);
    frame->pts = i * step;
    EXPECT_EQ(encoder.EncodeFrame(frame, packets), nullptr);
  }
  // Encoders hold frames back for reordering and lookahead, so without this call the last packets
  // would be missing.
  EXPECT_EQ(encoder.SendEOF(packets), nullptr);
  return packets;
}

// Writes the packets into an MP4 and lets Debian's ffmpeg decode it strictly.
bool DecodesCleanly(FFmpegEncoder& encoder, const std::vector<std::shared_ptr<AVPacket>>& packets,
                    const std::string& path) {
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "mp4", path.c_str()) < 0) return false;
  AVStream* st = avformat_new_stream(out, nullptr);
  auto ctx = encoder.GetCodecContext();
  avcodec_parameters_from_context(st->codecpar, ctx.get());
  // Only a proposal: avformat_write_header may choose another time base for the stream. That is
  // why the packets are rescaled after the header, to whatever st->time_base holds by then.
  st->time_base = ctx->time_base;
  bool ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  for (const auto& p : packets) {
    if (!ok) break;
    // Rescaling changes the timestamps and av_interleaved_write_frame takes over the packet's data
    // reference. Working on a clone leaves the caller's packets as they were.
    AVPacket* copy = av_packet_clone(p.get());
    av_packet_rescale_ts(copy, ctx->time_base, st->time_base);
    copy->stream_index = 0;
    ok = av_interleaved_write_frame(out, copy) >= 0;
    // The write call has emptied the packet but not freed it, so the AVPacket itself is released
    // here, also after a failed write.
    av_packet_free(&copy);
  }
  // The MP4 index is written with the trailer, so without it the file could not be read back.
  ok = ok && av_write_trailer(out) >= 0;
  // Closed before the tool runs, so that all buffered bytes are on disk when ffmpeg opens the
  // file.
  avio_closep(&out->pb);
  avformat_free_context(out);
  // With -xerror the tool stops with a failure at an error instead of carrying on; the null output
  // decodes everything and stores nothing.
  return ok && fftest::RunFfmpegTool({"-xerror", "-i", path, "-f", "null", "-"});
}

// One row of the table below. The name and kind are compared only when code is 0.
struct OpenCase {
  const char* label;
  InputSettings settings;
  const char* refusal;  // ZOR_VT_REFUSE during the open, or null
  int code;             // 0: opens
  const char* name;
  int kind;
};

TEST(FFmpegEncoderTest, OpenChoosesImplementation) {
  const InputSettings video = VideoSettings(96, 64, AVRational{1, 90000});
  const OpenCase cases[] = {
      {"default is h264 via the hardware factory", video, nullptr, 0, "h264_videotoolbox", 4},
      {"hardware refusal falls back to software", video, "compress-create=-12902", 0, "libx264", 0},
      {"software h264", With(video, {{kEnableVideoHwaccel, false}}), nullptr, 0, "libx264", 0},
      {"hevc hardware", With(video, {{kCodecID, AV_CODEC_ID_HEVC}}), nullptr, 0, "hevc_videotoolbox", 5},
      {"mjpeg hardware",
       With(video, {{kCodecID, AV_CODEC_ID_MJPEG}, {kVideoPixelFormat, AV_PIX_FMT_YUVJ420P}}), nullptr, 0,
       "mjpeg_videotoolbox_encoder", 12},
      {"software mjpeg",
       With(video, {{kCodecID, AV_CODEC_ID_MJPEG}, {kVideoPixelFormat, AV_PIX_FMT_YUVJ420P},
                    {kEnableVideoHwaccel, false}}),
       nullptr, 0, "mjpeg", 12},
      {"prores needs hardware off", With(video, {{kCodecID, AV_CODEC_ID_PRORES}}), nullptr, -57011103, "", 12},
      {"prores prefers the platform encoder",
       With(video, {{kCodecID, AV_CODEC_ID_PRORES}, {kEnableVideoHwaccel, false},
                    {kVideoPixelFormat, AV_PIX_FMT_YUV422P10LE}}),
       nullptr, 0, "AppleOfficialProres", 7},
      {"prores in software by request",
       With(video, {{kCodecID, AV_CODEC_ID_PRORES}, {kEnableVideoHwaccel, false}, {kPreferAppleProres, false},
                    {kVideoPixelFormat, AV_PIX_FMT_YUV422P10LE}}),
       nullptr, 0, "prores", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.refusal) setenv("ZOR_VT_REFUSE", c.refusal, 1);
    FFmpegEncoder encoder;
    auto err = encoder.Open(c.settings);
    // Cleared before the checks, because a failing ASSERT leaves the test function at once and
    // would otherwise leave the refusal set for later tests.
    unsetenv("ZOR_VT_REFUSE");
    if (c.code) {
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->code, c.code);
      // A failed open keeps failing.
      std::vector<std::shared_ptr<AVPacket>> packets;
      // Both calls must give back the very error that Open returned, not a new one for a missing
      // context.
      EXPECT_EQ(encoder.EncodeFrame(test::TestVideoFrame(96, 64, AV_PIX_FMT_YUV420P, 0), packets), err);
      EXPECT_EQ(encoder.SendEOF(packets), err);
      continue;
    }
    ASSERT_EQ(err, nullptr) << *err;
    EXPECT_EQ(encoder.EncoderName(), c.name);
    // The kind alone does not identify the encoder: 12 is expected for hardware MJPEG, software
    // MJPEG and software ProRes, and only the name tells them apart.
    EXPECT_EQ(encoder.EncoderKind(), c.kind);
  }
}

TEST(FFmpegEncoderTest, HardwareAndSoftwareOutputDecodes) {
  fftest::TempDir dir;
  for (const char* refusal : {"", "compress-create=-12902"}) {
    SCOPED_TRACE(refusal);
    setenv("ZOR_VT_REFUSE", refusal, 1);
    FFmpegEncoder encoder;
    // B-frames make packets leave in decode order, with pts and dts apart, so the muxing step also
    // tests the timestamps.
    auto err = encoder.Open(With(VideoSettings(96, 64, AVRational{1, 90000}), {{kVideoBFrames, 2}}));
    unsetenv("ZOR_VT_REFUSE");
    ASSERT_EQ(err, nullptr) << *err;
    auto packets = EncodeFrames(encoder, 12);
    // After the drain there is one packet for each of the 12 frames.
    ASSERT_EQ(packets.size(), 12u);
    EXPECT_TRUE(DecodesCleanly(encoder, packets, dir.Path(encoder.EncoderName() + ".mp4")));
  }
}

TEST(FFmpegEncoderTest, X264TimebaseDurationsAndCfr) {
  for (bool bitrate : {false, true}) {
    SCOPED_TRACE(bitrate);
    InputSettings s = With(VideoSettings(96, 64, AVRational{1, 90000}), {{kEnableVideoHwaccel, false}});
    if (bitrate) s[kVideoBitrate] = 400000;
    FFmpegEncoder encoder;
    ASSERT_EQ(encoder.Open(s), nullptr);
    auto ctx = encoder.GetCodecContext();
    EXPECT_EQ(ctx->time_base.num, 1);
    // The settings ask for 1/90000, but x264 runs on the inverse of the frame rate, 1/30.
    // FrameDuration still counts in the requested units: 90000 / 30 = 3000.
    EXPECT_EQ(ctx->time_base.den, 30);
    EXPECT_EQ(encoder.FrameDuration(), 3000);
    uint8_t* params = nullptr;
    // av_opt_get allocates the string it returns, so it is freed below. If the option cannot be
    // read, params stays null and is compared as an empty string.
    av_opt_get(ctx->priv_data, "x264-params", 0, &params);
    // The constant frame rate flag is expected only when a bitrate is set.
    EXPECT_EQ(std::string(params ? reinterpret_cast<char*>(params) : ""), bitrate ? "force-cfr=1" : "");
    av_free(params);
    // Packet durations follow the requested time base as well: 3000, although a frame lasts just 1
    // in the context's own.
    for (const auto& p : EncodeFrames(encoder, 4)) EXPECT_EQ(p->duration, 3000);
  }
}

TEST(FFmpegEncoderTest, UnknownFrameRateGivesNoDuration) {
  // A track without a frame rate (0/1 or 0/0): its packets carry no duration, not INT64_MIN;
  // x264, whose time base is the rate's inverse, refuses to open.
  const struct {
    const char* label;
    InputSettings more;
    bool opens;
  } cases[] = {
      {"platform hevc", {{kCodecID, AV_CODEC_ID_HEVC}}, true},
      {"mjpeg", {{kCodecID, AV_CODEC_ID_MJPEG}, {kEnableVideoHwaccel, false}, {kVideoPixelFormat, AV_PIX_FMT_YUVJ420P}},
       true},
      {"x264", {{kEnableVideoHwaccel, false}}, false},
  };
  for (const auto& c : cases) {
    for (AVRational rate : {AVRational{0, 1}, AVRational{0, 0}}) {
      // Both rates have the numerator 0, so the denominator is what tells the two runs apart in a
      // failure message.
      SCOPED_TRACE(std::string(c.label) + " " + std::to_string(rate.den));
      InputSettings s = With(With(VideoSettings(96, 64, AVRational{1, 90000}), c.more), {{kVideoFramerate, rate}});
      FFmpegEncoder encoder;
      auto error = encoder.Open(s);
      if (!c.opens) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, -57011103);
        continue;
      }
      ASSERT_EQ(error, nullptr);
      EXPECT_EQ(encoder.FrameDuration(), 0);
      std::vector<std::shared_ptr<AVPacket>> packets;
      for (int i = 0; i < 3; ++i) {
        // The frame takes its format from the opened context, since the MJPEG case uses YUVJ420P
        // and not the base format.
        auto frame = test::TestVideoFrame(96, 64, AVPixelFormat(encoder.GetCodecContext()->pix_fmt), i);
        // EncodeFrames cannot be used here: it derives its step from the frame rate, which is
        // zero. The timestamps are set by hand, 3000 units of 1/90000 for each frame.
        frame->pts = i * 3000;
        ASSERT_EQ(encoder.EncodeFrame(frame, packets), nullptr);
      }
      ASSERT_EQ(encoder.SendEOF(packets), nullptr);
      ASSERT_EQ(packets.size(), 3u);
      for (const auto& p : packets) EXPECT_EQ(p->duration, 0);
    }
  }
}

TEST(FFmpegEncoderTest, ColourSpaceNames) {
  struct Case {
    const char* name;
    AVColorPrimaries primaries;
    AVColorSpace matrix;
  } cases[] = {{"bt.709", AVCOL_PRI_BT709, AVCOL_SPC_BT709},
               {"bt.601", AVCOL_PRI_SMPTE170M, AVCOL_SPC_SMPTE170M},
               {"bt.2020", AVCOL_PRI_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FFmpegEncoder encoder;
    ASSERT_EQ(encoder.Open(With(VideoSettings(96, 64, AVRational{1, 30}),
                                {{kEnableVideoHwaccel, false}, {kVideoColorSpace, std::string(c.name)}})),
              nullptr);
    // A name may leave the context untagged: for "bt.2020" the open still succeeds, and both
    // fields stay unspecified.
    EXPECT_EQ(encoder.GetCodecContext()->color_primaries, c.primaries);
    EXPECT_EQ(encoder.GetCodecContext()->colorspace, c.matrix);
  }
}

TEST(FFmpegEncoderTest, LevelClamp) {
  struct Case {
    std::vector<uint8_t> bytes;
    int code;
    // Index of the level byte, which is the fourth byte after the start code: 4 + 3 = 7 behind a
    // four-byte code, 3 + 3 = 6 behind a three-byte one.
    int at;
    int level;
  } cases[] = {
      {{0, 0, 0, 1, 0x67, 0x64, 0x00, 0x33}, 0, 7, 50},
      {{0, 0, 1, 0x67, 0x64, 0x00, 0x33}, 0, 6, 50},
      {{0, 0, 0, 1, 0x67, 0x64, 0x00, 0x28}, 0, 7, 40},
      {{0x67, 0x64, 0x00, 0x33}, -57011101, -1, 0},
      {{0, 0, 1, 0x67, 0x64, 0x00}, -57011101, -1, 0},  // too short for the level byte
      {{0, 0, 0, 1, 0x67, 0x64, 0x00}, -57011101, -1, 0},
  };
  for (auto& c : cases) {
    // Changes the bytes in place, so the loop takes each case by non-const reference. 0x33 is 51,
    // level 5.1, and becomes 50; 0x28 is 40 and stays. Data without a start code, or ending before
    // the level byte, gives an error.
    auto err = ClampExtradataLevelTo50(c.bytes.data(), int(c.bytes.size()));
    if (c.code) {
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->code, c.code);
    } else {
      EXPECT_EQ(err, nullptr);
      EXPECT_EQ(c.bytes[size_t(c.at)], c.level);
    }
  }
  // Through the encoder: libx264's Annex B extradata at level 5.1.
  FFmpegEncoder encoder;
  ASSERT_EQ(encoder.Open(With(VideoSettings(96, 64, AVRational{1, 30}),
                              {{kEnableVideoHwaccel, false},
                               {kVideoLevel, 51},
                               {kForceVideotoolbox4KAlbumCompatible, true}})),
            nullptr);
  auto ctx = encoder.GetCodecContext();
  // Makes sure that the byte read next exists. Index 7 is right for extradata that begins with a
  // four-byte start code and the SPS.
  ASSERT_GT(ctx->extradata_size, 8);
  EXPECT_EQ(ctx->extradata[7], 50);
}

TEST(FFmpegEncoderTest, AacEncodesPlanarFloatWithoutSystemEncoder) {
  // Taken before Open, so that a failure recorded by this encoder would show up as a larger count
  // at the end.
  const size_t failures = codecutils::SystemAACodecStatisticsCollector::Inst().EncoderFailures().size();
  FFmpegEncoder encoder;
  ASSERT_EQ(encoder.Open({{kCodecID, AV_CODEC_ID_AAC},
                          {kTimebase, AVRational{1, 48000}},
                          {kAudioSampleFormat, AV_SAMPLE_FMT_FLTP},
                          {kAudioBitrate, 128000},
                          {kAudioSampleRate, 48000},
                          {kAudioChannelLayout, uint64_t(AV_CH_LAYOUT_STEREO)}}),
            nullptr);
  EXPECT_EQ(encoder.EncoderName(), "aac");
  EXPECT_EQ(encoder.GetCodecContext()->sample_fmt, AV_SAMPLE_FMT_FLTP);
  std::vector<std::shared_ptr<AVPacket>> packets;
  for (int i = 0; i < 8; ++i) {
    // The time base is 1/48000, so pts counts samples and moves on by 1024, the length of one
    // frame.
    auto frame = test::NoiseAudioFrame(AV_SAMPLE_FMT_FLTP, 48000, 1024, i * 1024, 11 + i);
    ASSERT_EQ(encoder.EncodeFrame(frame, packets), nullptr);
  }
  ASSERT_EQ(encoder.SendEOF(packets), nullptr);
  // A lower bound and not an exact count, because the encoder's delay can add a packet when it is
  // drained.
  EXPECT_GE(packets.size(), 8u);
  EXPECT_EQ(codecutils::SystemAACodecStatisticsCollector::Inst().EncoderFailures().size(), failures);
}

TEST(FFmpegEncoderTest, KeyPrinter) {
  // 1 names no key but lies inside the enumeration's range (a value past it is undefined).
  std::ostringstream os;
  // Two named keys, kVideoQScale and kFramesEveryFragment, are also expected to print as unknown.
  // Giving the printer a name for either means changing the expected string.
  os << kTimebase << "|" << kVideoQScale << "|" << kFramesEveryFragment << "|" << InputSettingKey(1);
  EXPECT_EQ(os.str(), "kTimebase|Unknown InputSettingKey|Unknown InputSettingKey|Unknown InputSettingKey");
}

}  // namespace
}  // namespace zor
