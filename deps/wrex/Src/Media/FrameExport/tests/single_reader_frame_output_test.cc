/*
 * Checks how SingleReaderFrameOutput completes the caller's decoder settings from a track, how
 * Init falls back to software, and how an empty decoder drains. Tracks are made in memory by
 * MakeTrack from a few stream facts, so no recording is needed. Settings can be read after
 * construction, while decoding needs Init first.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "codec/extradata.h"
#include "single_reader_frame_output.h"

namespace wrex {
namespace {

using K = zor::OutputSettingKey;

// The stream parameters that a test varies; a zero size, a zero rate or empty extradata stands for
// a track that does not know the value.
struct TrackFacts {
  AVCodecID codec;
  int width, height;
  AVRational rate;
  std::vector<uint8_t> extradata;
};

// Builds the track from a stream of a throwaway format context. The stream and its extradata
// belong to that context and are freed with it before the track is returned.
std::shared_ptr<zor::MediaAssetTrack> MakeTrack(const TrackFacts& facts) {
  AVFormatContext* ctx = avformat_alloc_context();
  AVStream* st = avformat_new_stream(ctx, nullptr);
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_id = facts.codec;
  st->codecpar->width = facts.width;
  st->codecpar->height = facts.height;
  st->avg_frame_rate = facts.rate;
  st->time_base = {1, 30000};
  if (!facts.extradata.empty()) {
    // FFmpeg requires zeroed padding behind extradata, and the buffer has to come from its own
    // allocator because avformat_free_context releases it.
    st->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(facts.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(st->codecpar->extradata, facts.extradata.data(), facts.extradata.size());
    st->codecpar->extradata_size = int(facts.extradata.size());
  }
  auto track = std::make_shared<zor::MediaAssetTrack>(st);
  avformat_free_context(ctx);
  return track;
}

// The track's codec replaces the caller's MJPEG, while the caller's frame rate of 25 wins over the
// track's 30 and the thread count is left alone. Sizes are taken as a pair: with a track of 0x64
// both values stay the caller's, giving 7x8 and not 7x64.
TEST(SingleReaderFrameOutput, SettingsCompletedFromTheTrack) {
  const zor::OutputSettings caller = {{K::kVideoWidth, 7},
                                      {K::kVideoHeight, 8},
                                      {K::kVideoFramerate, AVRational{25, 1}},
                                      {K::kCodecID, AV_CODEC_ID_MJPEG},
                                      {K::kVideoThreads, 2}};
  struct Case {
    const char* name;
    TrackFacts track;
    int width, height;
    AVRational rate;
  } cases[] = {
      {"track sizes win", {AV_CODEC_ID_H264, 96, 64, {30, 1}, {1, 2, 3}}, 96, 64, {25, 1}},
      {"zero width keeps the caller's", {AV_CODEC_ID_H264, 0, 64, {0, 1}, {}}, 7, 8, {25, 1}},
  };
  for (const auto& c : cases) {
    SingleReaderFrameOutput output(MakeTrack(c.track), caller);
    const auto& s = output.Settings();
    EXPECT_EQ(zor::any_cast<AVCodecID>(s.at(K::kCodecID)), AV_CODEC_ID_H264) << c.name;
    EXPECT_EQ(zor::any_cast<int>(s.at(K::kVideoWidth)), c.width) << c.name;
    EXPECT_EQ(zor::any_cast<int>(s.at(K::kVideoHeight)), c.height) << c.name;
    // Rates are compared as fractions, so an equal rate in other terms would pass too.
    EXPECT_EQ(av_cmp_q(zor::any_cast<AVRational>(s.at(K::kVideoFramerate)), c.rate), 0) << c.name;
    EXPECT_EQ(zor::any_cast<int>(s.at(K::kVideoThreads)), 2) << c.name;
    EXPECT_EQ(s.count(K::kExtradata), c.track.extradata.empty() ? 0u : 1u) << c.name;
  }
  // With no rate from the caller, the track's 30000/1001 is used.
  SingleReaderFrameOutput fromTrack(MakeTrack({AV_CODEC_ID_H264, 96, 64, {30000, 1001}, {}}), {});
  EXPECT_EQ(av_cmp_q(zor::any_cast<AVRational>(fromTrack.Settings().at(K::kVideoFramerate)), AVRational{30000, 1001}),
            0);
}

// AV_CODEC_ID_NONE has no decoder, so opening fails with hardware on or off. Whatever the caller
// asked for, the setting must end as false, since the last attempt is in software.
TEST(SingleReaderFrameOutput, OpenFailureRetriesOnceInSoftware) {
  struct Case {
    const char* name;
    zor::OutputSettings settings;
  } cases[] = {
      {"hardware key absent", {}},
      {"hardware on", {{K::kEnableVideoHwaccel, true}}},
      {"hardware off", {{K::kEnableVideoHwaccel, false}}},
  };
  for (const auto& c : cases) {
    SingleReaderFrameOutput output(MakeTrack({AV_CODEC_ID_NONE, 96, 64, {30, 1}, {}}), c.settings);
    auto first = output.Init();
    ASSERT_NE(first, nullptr) << c.name;
    EXPECT_FALSE(zor::any_cast<bool>(output.Settings().at(K::kEnableVideoHwaccel))) << c.name;
    // The error pointers are compared, so the second call has to return the very same object.
    EXPECT_EQ(output.Init(), first) << c.name;  // the first result, not opened again
  }
}

// Nothing was sent to the decoder, so a null packet and repeated ends must succeed and leave the
// sample null: draining an empty decoder is no error.
TEST(SingleReaderFrameOutput, EmptyDecoderDrainsToNothing) {
  SingleReaderFrameOutput output(MakeTrack({AV_CODEC_ID_H264, 96, 64, {30, 1}, {}}),
                                 {{K::kEnableVideoHwaccel, false}});
  ASSERT_EQ(output.Init(), nullptr);
  std::shared_ptr<zor::MediaSample> out;
  EXPECT_EQ(output.DecodePacket(nullptr, out, false), nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(output.SendEOF(out), nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(output.SendEOF(out), nullptr);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace wrex
