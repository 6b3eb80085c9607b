/*
 * Runs FFmpegDecoder over small fixture files and checks what comes out: frame digests, counts,
 * order, formats, sizes and error codes. Each test reads a track, turns it into open settings with
 * SettingsOf, opens a decoder, feeds it the packets and drains it with SendEOF until no sample
 * comes back; DecodeAll does the last two steps for most tests. Hardware refusals are staged
 * through the process-wide environment variable ZOR_VT_REFUSE, which has to be set before Open.
 * Tests that alter a packet work on a clone, since the track's packets are shared pointers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "av_toolbox/codec_utils.h"
#include "codec/extradata.h"
#include "codec/ffmpeg_decoder.h"
#include "codec_fixtures.h"

namespace zor {
namespace {

using K = OutputSettingKey;
using Samples = std::vector<std::shared_ptr<MediaSample>>;

// Builds the settings from what the track itself says, then lays the test's own entries over them,
// so a key present in both ends up with the value from more.
OutputSettings SettingsOf(const test::Track& t, OutputSettings more) {
  OutputSettings s = {{K::kCodecID, t.codec},
                      {K::kExtradata, Extradata(t.extradata.data(), int32_t(t.extradata.size()))},
                      {K::kPktTimebase, t.timebase}};
  // A track with zero width, such as an audio track, gets no size keys at all rather than zero
  // sizes.
  if (t.width) {
    s[K::kVideoWidth] = t.width;
    s[K::kVideoHeight] = t.height;
  }
  for (auto& e : more) s[e.first] = e.second;
  return s;
}

// Feeds every packet, then drains; fails the test on any error.
Samples DecodeAll(FFmpegDecoder& decoder, const std::vector<std::shared_ptr<AVPacket>>& packets, int limit = 0) {
  Samples out;
  for (const auto& p : packets) {
    auto err = decoder.DecodePacket(p, out, limit);
    EXPECT_EQ(err, nullptr) << *err;
    // EXPECT_EQ only records the failure and carries on, so the explicit return stops the feeding.
    // The caller gets the samples decoded up to then.
    if (err) return out;
  }
  // The bound keeps a decoder that never reports its end from hanging the test. In a normal run
  // the loop leaves much earlier, at the first null sample.
  for (int i = 0; i < 1000; ++i) {
    std::shared_ptr<MediaSample> s;
    // SendEOF hands out at most one sample per call. No error together with a null sample means
    // the decoder is empty.
    auto err = decoder.SendEOF(&s);
    EXPECT_EQ(err, nullptr) << *err;
    if (err || !s) break;
    out.push_back(s);
  }
  return out;
}

// The frames' digests as the decoder handed them out, which must already be
// presentation order: callers do not sort.
std::vector<std::string> Md5sInOutputOrder(const Samples& samples) {
  std::vector<std::string> md5s;
  for (size_t i = 0; i < samples.size(); ++i) {
    // The comparison is strict, so two frames with the same pts fail as well as two in the wrong
    // order. The first frame has no predecessor and is skipped.
    if (i > 0) EXPECT_GT(samples[i]->frame->pts, samples[i - 1]->frame->pts) << "frame " << i;
    md5s.push_back(test::FrameMd5Of(samples[i]->frame.get()));
  }
  return md5s;
}

TEST(FFmpegDecoderTest, FramesEqualReferenceDecode) {
  const auto& f = test::Fixtures();
  struct Case {
    const char* label;
    std::string path;
    OutputSettings settings;
    // Value for ZOR_VT_REFUSE while the case runs; null leaves the variable unset.
    const char* refusal;
    const char* pixfmt;  // reference output format
    bool hardware;       // still on the hardware decoder at the end
  } cases[] = {
      {"software h264 with B-frames", f.h264, {{K::kEnableVideoHwaccel, false}}, nullptr, nullptr, false},
      {"hardware h264, copied", f.h264, {{K::kCopyVideoHwaccel, true}}, nullptr, "nv12", true},
      {"software hevc main10", f.hevc10, {{K::kEnableVideoHwaccel, false}}, nullptr, nullptr, false},
      {"hardware decode refused: software again", f.h264, {{K::kCopyVideoHwaccel, true}}, "decode=-12909", nullptr,
       false},
      {"hardware session refused at open", f.h264, {}, "decompress-create=-12906", nullptr, false},
      {"low delay with the sps rewriter", f.h264, {{K::kEnableVideoHwaccel, false}, {K::kLowDelayDecode, true}},
       nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::Track t = test::ReadTrack(c.path, AVMEDIA_TYPE_VIDEO);
    ASSERT_FALSE(t.packets.empty());
    if (c.refusal) setenv("ZOR_VT_REFUSE", c.refusal, 1);
    FFmpegDecoder decoder;
    auto err = decoder.Open(SettingsOf(t, c.settings));
    ASSERT_EQ(err, nullptr) << *err;
    Samples samples = DecodeAll(decoder, t.packets);
    // The variable stays set through the whole decode because one case refuses at "decode=", after
    // Open has already succeeded. It is cleared here so that it does not reach the next case.
    unsetenv("ZOR_VT_REFUSE");
    // Asked only after draining, since the fallback from hardware to software can happen in the
    // middle of the stream.
    EXPECT_EQ(decoder.HardwareInUse(), c.hardware);
    // Comparing whole vectors checks the number of frames, their order and their pixels at once.
    // After a fallback no frame may be missing or repeated.
    EXPECT_EQ(Md5sInOutputOrder(samples), test::FrameMd5(c.path, "0:v:0", c.pixfmt));
    for (const auto& s : samples) {
      EXPECT_EQ(any_cast<int>(s->meta->extras.at(kMetaKeyUniqueFFmpegDecoderId)), decoder.DecoderId());
      auto info = any_cast<std::shared_ptr<VideoDecoderInfo>>(s->meta->extras.at(kMetaKeyVideoDecoderInfo));
      // Holds for every sample, the first included: when hardware is refused during decoding, no
      // sample may still claim to come from it.
      EXPECT_EQ(info->hwaccel, c.hardware);
    }
  }
}

TEST(FFmpegDecoderTest, LimitOneAndDrain) {
  test::Track t = test::ReadTrack(test::Fixtures().h264, AVMEDIA_TYPE_VIDEO);
  FFmpegDecoder decoder;
  // The limit of one is given as a setting here, while each DecodePacket call below passes 0 as
  // its own limit. The setting must therefore hold by itself.
  ASSERT_EQ(decoder.Open(SettingsOf(t, {{K::kEnableVideoHwaccel, false}, {K::kMaxOutFrameCountOnce, 1}})), nullptr);
  size_t total = 0;
  for (const auto& p : t.packets) {
    Samples out;
    ASSERT_EQ(decoder.DecodePacket(p, out, 0), nullptr);
    ASSERT_LE(out.size(), 1u);
    total += out.size();
    // A null packet collects a waiting frame without sending anything.
    Samples more;
    ASSERT_EQ(decoder.DecodePacket(nullptr, more, 0), nullptr);
    ASSERT_LE(more.size(), 1u);
    total += more.size();
  }
  for (int i = 0; i < 100; ++i) {
    std::shared_ptr<MediaSample> s;
    ASSERT_EQ(decoder.SendEOF(&s), nullptr);
    if (!s) break;
    ++total;
  }
  // The limit may delay frames but must not lose them: those from the packet calls, the
  // null-packet calls and the drain add up to one per packet.
  EXPECT_EQ(total, t.packets.size());
  std::shared_ptr<MediaSample> s;
  // Asking again after the end is harmless: still no error and still no sample.
  EXPECT_EQ(decoder.SendEOF(&s), nullptr);
  EXPECT_EQ(s, nullptr);
  Samples out;
  // Once drained, the decoder refuses new packets with this error code until FlushBuffer is
  // called. The same packet is then accepted, which shows that the flush alone lifts the refusal.
  auto err = decoder.DecodePacket(t.packets[0], out, 0);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code, -57011003);
  decoder.FlushBuffer();
  EXPECT_EQ(decoder.DecodePacket(t.packets[0], out, 0), nullptr);
}

TEST(FFmpegDecoderTest, FlaggedPacketDropsItsFrame) {
  test::Track t = test::ReadTrack(test::Fixtures().h264, AVMEDIA_TYPE_VIDEO);
  // Finds the packet with the largest pts, the one shown last. With B-frames it need not be the
  // last in file order.
  auto last = std::max_element(t.packets.begin(), t.packets.end(),
                               [](const auto& a, const auto& b) { return a->pts < b->pts; });
  const int64_t dropped = (*last)->pts;
  // The clone has its own flags field, so the mark does not touch the original packet.
  // av_packet_free takes the address of the pointer, hence the lambda as deleter.
  auto flagged = std::shared_ptr<AVPacket>(av_packet_clone(last->get()), [](AVPacket* p) { av_packet_free(&p); });
  flagged->flags |= kPacketFlagDropFrame;
  *last = flagged;
  FFmpegDecoder decoder;
  ASSERT_EQ(decoder.Open(SettingsOf(t, {{K::kEnableVideoHwaccel, false}})), nullptr);
  Samples samples = DecodeAll(decoder, t.packets);
  // Exactly one frame is missing, and the loop below shows that it is the flagged one and not a
  // neighbour.
  EXPECT_EQ(samples.size(), t.packets.size() - 1);
  for (const auto& s : samples) EXPECT_NE(s->frame->pts, dropped);
}

// A sample whose bytes a bad block replaced (its NAL sizes run past its end, its AAC elements are unknown): the
// decoder passes over it and goes on, as players do; the samples after it still decode.
TEST(FFmpegDecoderTest, DamagedPacketIsPassedOver) {
  for (AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
    SCOPED_TRACE(type == AVMEDIA_TYPE_VIDEO ? "h264" : "aac");
    test::Track t = test::ReadTrack(test::Fixtures().h264, type);
    ASSERT_GT(t.packets.size(), 4u);
    FFmpegDecoder whole;
    ASSERT_EQ(whole.Open(SettingsOf(t, {{K::kEnableVideoHwaccel, false}})), nullptr);
    // The count from an undamaged run is the yardstick, so the test does not assume one sample per
    // packet, for audio in particular.
    const size_t all = DecodeAll(whole, t.packets).size();
    // The last packet in file order: for H.264 a picture no other refers to.
    auto& last = t.packets.back();
    auto damaged = std::shared_ptr<AVPacket>(av_packet_clone(last.get()), [](AVPacket* p) { av_packet_free(&p); });
    // A clone shares its data buffer with the original. Without a private copy the loop below
    // would also overwrite last, which is sent afterwards as the good packet.
    ASSERT_EQ(av_packet_make_writable(damaged.get()), 0);
    // The pattern is fixed, so each run sees the same damage. The first four bytes are a5 80 ef
    // ca; read as a big-endian length they give over 2.7 billion, far past the end of the packet.
    for (int i = 0; i < damaged->size; ++i) damaged->data[i] = uint8_t(0xa5 ^ (i * 37));
    FFmpegDecoder decoder;
    ASSERT_EQ(decoder.Open(SettingsOf(t, {{K::kEnableVideoHwaccel, false}})), nullptr);
    Samples out;
    // Sends all packets but the last, whose place the damaged one takes. Writing i + 1 < size
    // avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < t.packets.size(); ++i) ASSERT_EQ(decoder.DecodePacket(t.packets[i], out, 0), nullptr);
    EXPECT_EQ(decoder.DecodePacket(damaged, out, 0), nullptr);
    // The packets after the damaged one still decode: the good last packet again, after it.
    EXPECT_EQ(decoder.DecodePacket(last, out, 0), nullptr);
    for (int i = 0; i < 1000; ++i) {
      std::shared_ptr<MediaSample> s;
      ASSERT_EQ(decoder.SendEOF(&s), nullptr);
      if (!s) break;
      out.push_back(s);
    }
    // The damaged packet adds no sample and the good copy sent after it adds its usual ones, so
    // the total matches the undamaged run.
    EXPECT_EQ(out.size(), all);
  }
}

TEST(FFmpegDecoderTest, IntraRefreshDropsFramesThatJumpAhead) {
  test::Track t = test::ReadTrack(test::Fixtures().h264, AVMEDIA_TYPE_VIDEO);
  auto last = std::max_element(t.packets.begin(), t.packets.end(),
                               [](const auto& a, const auto& b) { return a->pts < b->pts; });
  std::vector<int64_t> pts;
  for (const auto& p : t.packets) pts.push_back(p->pts);
  // The packets are in decode order, so the timestamps are sorted first; the first two then differ
  // by one frame step.
  std::sort(pts.begin(), pts.end());
  auto moved = std::shared_ptr<AVPacket>(av_packet_clone(last->get()), [](AVPacket* p) { av_packet_free(&p); });
  // With a step of 512, for example, the pts grows by 5120.
  moved->pts += 10 * (pts[1] - pts[0]);  // ten frame steps past the others
  *last = moved;
  // The value serves both as the setting and as the number of frames expected to go missing: 0
  // keeps the moved frame, 1 drops it.
  for (int refresh : {0, 1}) {
    SCOPED_TRACE(refresh);
    FFmpegDecoder decoder;
    ASSERT_EQ(decoder.Open(SettingsOf(t, {{K::kEnableVideoHwaccel, false}, {K::kIntraRefreshCount, refresh}})),
              nullptr);
    Samples samples = DecodeAll(decoder, t.packets);
    EXPECT_EQ(samples.size(), t.packets.size() - size_t(refresh));
    bool seen = false;
    for (const auto& s : samples) seen = seen || s->frame->pts == moved->pts;
    EXPECT_EQ(seen, refresh == 0);
  }
}

TEST(FFmpegDecoderTest, OutputFormsAndSizes) {
  const auto& f = test::Fixtures();
  // The expected format depends on bit depth as well as on the setting: with
  // kForce10bitVideoOutputNV12 on, 10-bit sources become NV12, but 8-bit 4:4:4 becomes planar
  // YUV420P. Odd output sizes go up to the next even number, 1279x719 to 1280x720.
  struct Case {
    const char* label;
    std::string path;
    OutputSettings settings;
    AVPixelFormat format;
    int width, height;
  } cases[] = {
      {"10-bit to nv12", f.hevc10, {{K::kEnableVideoHwaccel, false}, {K::kForce10bitVideoOutputNV12, true}},
       AV_PIX_FMT_NV12, 96, 64},
      {"hardware 10-bit to nv12, copied", f.hevc10,
       {{K::kCopyVideoHwaccel, true}, {K::kForce10bitVideoOutputNV12, true}}, AV_PIX_FMT_NV12, 96, 64},
      {"10-bit kept", f.hevc10, {{K::kEnableVideoHwaccel, false}}, AV_PIX_FMT_YUV420P10LE, 96, 64},
      {"jpeg 4:2:2 to 4:2:0", f.mjpeg422, {{K::kEnableVideoHwaccel, false}}, AV_PIX_FMT_YUVJ420P, 96, 64},
      // The renderer's stitcher takes 4:2:0 alone.
      {"8-bit 4:4:4 to 4:2:0 for the renderer", f.h264444,
       {{K::kEnableVideoHwaccel, false}, {K::kForce10bitVideoOutputNV12, true}}, AV_PIX_FMT_YUV420P, 96, 64},
      {"8-bit 4:4:4 kept", f.h264444, {{K::kEnableVideoHwaccel, false}}, AV_PIX_FMT_YUV444P, 96, 64},
      {"10-bit 4:4:4 with alpha to nv12", f.prores4444,
       {{K::kEnableVideoHwaccel, false}, {K::kForce10bitVideoOutputNV12, true}}, AV_PIX_FMT_NV12, 96, 64},
      {"odd output size rounded up", f.h264,
       {{K::kEnableVideoHwaccel, false}, {K::kVideoOutputWidth, 1279}, {K::kVideoOutputHeight, 719}},
       AV_PIX_FMT_YUV420P, 1280, 720},
      {"scale factor of the base size", f.odd, {{K::kEnableVideoHwaccel, false}, {K::kVideoOutputScaleFactor, 0.5}},
       AV_PIX_FMT_YUV420P, 960, 540},
      {"factor 1 keeps the size", f.h264, {{K::kEnableVideoHwaccel, false}, {K::kVideoOutputScaleFactor, 1.0}},
       AV_PIX_FMT_YUV420P, 96, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::Track t = test::ReadTrack(c.path, AVMEDIA_TYPE_VIDEO);
    FFmpegDecoder decoder;
    ASSERT_EQ(decoder.Open(SettingsOf(t, c.settings)), nullptr);
    Samples samples = DecodeAll(decoder, t.packets);
    // Conversion and scaling must neither drop nor add frames.
    ASSERT_EQ(samples.size(), t.packets.size());
    for (const auto& s : samples) {
      EXPECT_EQ(s->frame->format, c.format);
      EXPECT_EQ(s->frame->width, c.width);
      EXPECT_EQ(s->frame->height, c.height);
    }
  }
}

TEST(FFmpegDecoderTest, AacWithoutSystemDecoder) {
  // The collector is one shared instance that earlier tests may have filled, so the test compares
  // with the count at its start and not with zero.
  const size_t failures = codecutils::SystemAACodecStatisticsCollector::Inst().DecoderFailures().size();
  for (const std::string& path : {test::Fixtures().aac4, test::Fixtures().h264}) {
    SCOPED_TRACE(path);
    test::Track t = test::ReadTrack(path, AVMEDIA_TYPE_AUDIO);
    FFmpegDecoder decoder;
    ASSERT_EQ(decoder.Open(SettingsOf(t, {{K::kAudioSampleRate, t.sampleRate},
                                          {K::kAudioChannelLayout, t.layout},
                                          {K::kAudioChannels, t.channels}})),
              nullptr);
    // The sample format is already known after Open, before any packet is decoded.
    EXPECT_EQ(decoder.Format(), AV_SAMPLE_FMT_FLTP);
    Samples samples = DecodeAll(decoder, t.packets);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples[0]->frame->ch_layout.nb_channels, t.channels);
  }
  EXPECT_EQ(codecutils::SystemAACodecStatisticsCollector::Inst().DecoderFailures().size(), failures);
}

TEST(FFmpegDecoderTest, OpenFailures) {
  FFmpegDecoder unknown;
  auto err = unknown.Open({{K::kCodecID, AVCodecID(123456)}});
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code, -57011001);
  // After a failed open there is no format to report, and -1 stands for that.
  EXPECT_EQ(unknown.Format(), -1);

  // Hardware refused with the automatic switch off: no retry.
  setenv("ZOR_VT_REFUSE", "decompress-create=-12906", 1);
  test::Track t = test::ReadTrack(test::Fixtures().h264, AVMEDIA_TYPE_VIDEO);
  std::vector<VideoDecoderInfo> seen;
  FFmpegDecoder decoder;
  // Installed before Open so that a report made during opening would be seen. The lambda holds
  // seen by reference, so seen is declared before the decoder and outlives it.
  decoder.SetVideoDecoderInfoObserver([&](const VideoDecoderInfo& info) { seen.push_back(info); });
  err = decoder.Open(SettingsOf(t, {{K::kAutoSwitchToSoftwareDecoding, false}}));
  unsetenv("ZOR_VT_REFUSE");
  ASSERT_NE(err, nullptr);
  Samples out;
  // The variable is already cleared, so this is no fresh refusal: the decoder kept the error from
  // Open and returns that same one for later packets.
  EXPECT_EQ(decoder.DecodePacket(t.packets[0], out, 0), err);
  EXPECT_TRUE(seen.empty());
}

TEST(FFmpegDecoderTest, ObserverSeesHardwareThatWorks) {
  test::Track t = test::ReadTrack(test::Fixtures().h264, AVMEDIA_TYPE_VIDEO);
  std::vector<VideoDecoderInfo> seen;
  FFmpegDecoder decoder;
  decoder.SetVideoDecoderInfoObserver([&](const VideoDecoderInfo& info) { seen.push_back(info); });
  ASSERT_EQ(decoder.Open(SettingsOf(t, {})), nullptr);
  DecodeAll(decoder, t.packets);
  // One report for the whole stream, not one per frame or packet.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].hwaccel);
  EXPECT_EQ(seen[0].decoderId, decoder.DecoderId());
  EXPECT_EQ(seen[0].codecId, int(AV_CODEC_ID_H264));
}

}  // namespace
}  // namespace zor
