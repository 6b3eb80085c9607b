// The AAC recogniser on frames made by FFmpeg's own encoder and on bytes that are no frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "codec_mp4a.h"
#include "ffmpeg_helpers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace mp4repair_test {
namespace {

using zor::mp4repair::MatchResult;
using zor::mp4repair::MP4ACodec;

using ContextPtr = std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)>;

void FreeContext(AVCodecContext* c) { avcodec_free_context(&c); }

// An encoder of 48 kHz AAC-LC, mono unless asked: its context is what a reference track gives the
// recogniser.
ContextPtr OpenEncoder(const AVChannelLayout& layout = AV_CHANNEL_LAYOUT_MONO) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  ContextPtr c(codec ? avcodec_alloc_context3(codec) : nullptr, FreeContext);
  if (!c) return c;
  c->sample_rate = 48000;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->bit_rate = 96000;
  av_channel_layout_copy(&c->ch_layout, &layout);
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c.get(), codec, nullptr) < 0) c.reset();
  return c;
}

// Encoded frames of a noise-like signal, each a sample of the track.
std::vector<std::vector<uint8_t>> EncodeFrames(AVCodecContext* enc, int count) {
  std::vector<std::vector<uint8_t>> frames;
  AVFrame* f = av_frame_alloc();
  AVPacket* p = av_packet_alloc();
  uint32_t x = 1;
  for (int i = 0; i < count + 8 && static_cast<int>(frames.size()) < count; i++) {
    f->nb_samples = enc->frame_size;
    f->format = enc->sample_fmt;
    f->sample_rate = enc->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &enc->ch_layout);
    av_frame_get_buffer(f, 0);
    for (int ch = 0; ch < f->ch_layout.nb_channels; ch++) {
      float* s = reinterpret_cast<float*>(f->extended_data[ch]);
      for (int k = 0; k < f->nb_samples; k++) {
        x = x * 1103515245u + 12345u;
        s[k] = 0.3f * static_cast<float>(std::sin(k * 0.05 * (ch + 1))) +
               0.2f * (static_cast<float>(x >> 9) / 8388608.0f - 1.0f);
      }
    }
    avcodec_send_frame(enc, f);
    av_frame_unref(f);
    while (avcodec_receive_packet(enc, p) == 0) {
      frames.emplace_back(p->data, p->data + p->size);
      av_packet_unref(p);
    }
  }
  av_packet_free(&p);
  av_frame_free(&f);
  return frames;
}

// Consumed bytes and decoded samples of one decode call on a fresh decoder.
struct Decoded {
  int consumed = -1;
  int samples = 0;
};

Decoded DecodeOnce(const AVCodecContext* enc, const std::vector<uint8_t>& bytes) {
  Decoded d;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  AVCodecParameters* par = avcodec_parameters_alloc();
  avcodec_parameters_from_context(par, enc);
  avcodec_parameters_to_context(dec, par);
  avcodec_parameters_free(&par);
  if (avcodec_open2(dec, codec, nullptr) == 0) {
    std::vector<uint8_t> padded(bytes);
    padded.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    AVPacket* p = av_packet_alloc();
    p->data = padded.data();
    p->size = static_cast<int>(bytes.size());
    AVFrame* f = av_frame_alloc();
    int got = 0;
    d.consumed = zor::mp4repair::DecodeAudioConsumed(dec, f, &got, p);
    d.samples = got ? f->nb_samples : 0;
    av_frame_free(&f);
    av_packet_free(&p);
  }
  avcodec_free_context(&dec);
  return d;
}

// Mono; four channels in the configuration of their count (centre, pair, back centre) and in a
// program config element (two pairs, as the encoder writes the quad layout).
TEST(Mp4RepairAacRecogniserTest, FramesAreRecognisedWithTheirLengths) {
  const struct {
    const char* name;
    AVChannelLayout layout;
  } cases[] = {
      {"mono", AV_CHANNEL_LAYOUT_MONO},
      {"4.0", AV_CHANNEL_LAYOUT_4POINT0},
      {"quad", AV_CHANNEL_LAYOUT_QUAD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContextPtr enc = OpenEncoder(c.layout);
    ASSERT_TRUE(enc);
    std::vector<std::vector<uint8_t>> frames = EncodeFrames(enc.get(), 6);
    ASSERT_EQ(frames.size(), 6u);
    std::vector<uint8_t> run;
    for (auto& f : frames) run.insert(run.end(), f.begin(), f.end());
    run.resize(run.size() + 64, 0x5A);  // bytes of another track behind the last frame

    MP4ACodec codec;
    codec.context = enc.get();
    size_t at = 0;
    for (size_t i = 0; i < frames.size(); i++) {
      MatchResult r = codec.Match(run.data() + at, static_cast<int>(run.size() - at));
      ASSERT_GT(r.chance, 0) << "frame " << i;
      EXPECT_EQ(r.length, frames[i].size()) << "frame " << i;
      EXPECT_EQ(r.duration, 1024) << "frame " << i;
      at += r.length;
    }
  }
}

// Bytes can make the decoder consume a few of them without giving any sound (a data stream
// element and an end, for instance): they are no audio sample, whatever the decoder consumed.
TEST(Mp4RepairAacRecogniserTest, BytesThatDecodeToNoSamplesAreNoFrame) {
  ContextPtr enc = OpenEncoder();
  ASSERT_TRUE(enc);
  // A data stream element of 10 bytes, then the end element, then bytes of another track.
  std::vector<uint8_t> dataOnly = {0x80, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xE0};
  // The head of an H.264 slice from a GStreamer recording that the decoder reads the same way.
  std::vector<uint8_t> slice = {0x93, 0x41, 0x9a, 0xf7, 0x18, 0x08, 0xcf, 0xfe, 0x05, 0x34, 0x69, 0xa2, 0x6a, 0x0e,
                                0xba, 0x71, 0xaa, 0x39, 0x3c, 0x3c, 0x68, 0x38, 0x3b, 0xc1, 0x5c, 0x3f, 0xf8, 0x48,
                                0xaa, 0x7e, 0x62, 0xfb, 0x0f, 0x4d, 0x0d, 0x53, 0x72, 0xe1, 0x34, 0x79, 0xb0, 0x80,
                                0x20, 0xce, 0x7a, 0xdc, 0xac, 0x89, 0xc8, 0x31, 0xcd, 0x75, 0xc1, 0xc6, 0xbf, 0xb0,
                                0xa1, 0x70, 0xa1, 0x72, 0x76, 0x9d, 0x8e, 0xeb, 0x58, 0x11, 0x61, 0xc7, 0x08, 0xfd,
                                0x25, 0x9a, 0xa2, 0xa6, 0x64, 0x89, 0xd3, 0xff, 0xba, 0xfe, 0x23, 0x36, 0xf7, 0xc9,
                                0x97, 0x77, 0xd0, 0xa7, 0xbd, 0x48, 0x80, 0xf4, 0x98, 0x10, 0x17, 0x7e};
  std::vector<std::vector<uint8_t>> frames = EncodeFrames(enc.get(), 2);
  ASSERT_EQ(frames.size(), 2u);
  for (std::vector<uint8_t> bytes : {dataOnly, slice}) {
    bytes.resize(bytes.size() + 400, 0x5A);
    Decoded d = DecodeOnce(enc.get(), bytes);
    ASSERT_GT(d.consumed, 0);
    ASSERT_EQ(d.samples, 0);
    MP4ACodec codec;
    codec.context = enc.get();
    // Also on a decoder that decoded the track's own frames before.
    for (int warm = 0; warm < 2; warm++) {
      if (warm) {
        MatchResult r = codec.Match(frames[0].data(), static_cast<int>(frames[0].size()));
        ASSERT_GT(r.chance, 0);
      }
      MatchResult r = codec.Match(bytes.data(), static_cast<int>(bytes.size()));
      EXPECT_EQ(r.chance, 0) << "claimed " << r.length << " of " << d.consumed << " consumed bytes";
    }
  }
}

// Bytes 4-5 of 3E 64 or EE 1B mark a frame whose length decoding may not tell; a frame whose
// length is known takes the chance of that length (here a data stream element of four bytes in
// front of the encoder's frame puts the marker there).
TEST(Mp4RepairAacRecogniserTest, MarkedFramesTakeTheChanceOfTheirLength) {
  ContextPtr enc = OpenEncoder();
  ASSERT_TRUE(enc);
  const std::vector<std::vector<uint8_t>> frames = EncodeFrames(enc.get(), 1);
  ASSERT_EQ(frames.size(), 1u);
  for (const uint16_t marker : {0x0000, 0x3E64, 0xEE1B}) {
    SCOPED_TRACE(marker);
    std::vector<uint8_t> bytes = {0x81, 0x04, 0x00, 0x00, uint8_t(marker >> 8), uint8_t(marker)};
    bytes.insert(bytes.end(), frames[0].begin(), frames[0].end());
    const size_t length = bytes.size();
    ASSERT_LT(length, 400u);
    bytes.resize(length + 64, 0x5A);  // bytes of another track behind the frame
    MP4ACodec codec;
    codec.context = enc.get();
    const MatchResult r = codec.Match(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(r.length, length);
    EXPECT_EQ(r.chance, 50);
  }
}

// Erased flash (0xFF) over a frame's tail and behind it: the frame is claimed whole where it is
// intact and claims none of the erased bytes where they cut it.
TEST(Mp4RepairAacRecogniserTest, FramesCutByErasedBytesClaimNoneOfThem) {
  for (const AVChannelLayout& layout : {AVChannelLayout(AV_CHANNEL_LAYOUT_MONO), AVChannelLayout(AV_CHANNEL_LAYOUT_STEREO)}) {
    SCOPED_TRACE(layout.nb_channels);
    ContextPtr enc = OpenEncoder(layout);
    ASSERT_TRUE(enc);
    const std::vector<std::vector<uint8_t>> frames = EncodeFrames(enc.get(), 60);
    ASSERT_EQ(frames.size(), 60u);
    MP4ACodec codec;
    codec.context = enc.get();
    int claimed = 0;
    for (size_t cut : {size_t(0), size_t(8), size_t(12), size_t(24)}) {
      for (size_t i = 0; i < frames.size(); i++) {
        std::vector<uint8_t> bytes = frames[i];
        if (cut >= bytes.size()) continue;
        std::fill(bytes.end() - static_cast<std::ptrdiff_t>(cut), bytes.end(), 0xFF);
        bytes.resize(bytes.size() + 512, 0xFF);
        const MatchResult r = codec.Match(bytes.data(), static_cast<int>(bytes.size()));
        if (cut == 0) {
          EXPECT_GT(r.chance, 0) << "frame " << i;
          EXPECT_EQ(r.length, frames[i].size()) << "frame " << i;
        } else if (r.chance > 0 && r.length > frames[i].size() - cut) {
          ADD_FAILURE() << "frame " << i << " of " << frames[i].size() << " bytes, the last " << cut
                        << " erased, claimed with " << r.length;
          claimed++;
        }
      }
    }
    EXPECT_EQ(claimed, 0);
  }
}

}  // namespace
}  // namespace mp4repair_test
