// Audio decoding that reports the bytes one decode call consumed, and the
// ALAC frame length in bits.
#include <gtest/gtest.h>

#include "ff_helpers.h"
#include "fixture.h"

using namespace fftest;

namespace {

// Owns its codec parameters and frees them, so a copy would free them twice; the tests pass it by
// pointer.
struct Track {
  AVCodecParameters* par = nullptr;
  std::vector<std::vector<uint8_t>> packets;
  ~Track() { avcodec_parameters_free(&par); }
};

// Takes the first stream's parameters and up to max_packets packets, fewer if the file ends early.
// Everything is copied, because the demuxer's own data goes away with the unref and the close.
// False means the file did not open.
bool ReadTrack(const std::string& path, Track* t, int max_packets) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return false;
  t->par = avcodec_parameters_alloc();
  avcodec_parameters_copy(t->par, fmt->streams[0]->codecpar);
  AVPacket* pkt = av_packet_alloc();
  while (int(t->packets.size()) < max_packets && av_read_frame(fmt, pkt) >= 0) {
    t->packets.emplace_back(pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return true;
}

AVCodecContext* OpenDecoder(const AVCodecParameters* par) {
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  // Freeing also sets the pointer to null, so a decoder that fails to open is returned as null.
  if (avcodec_parameters_to_context(ctx, par) < 0 || avcodec_open2(ctx, codec, nullptr) < 0)
    avcodec_free_context(&ctx);
  return ctx;
}

// One temporary directory serves the whole suite, so each test writes a file name of its own.
class AudioDecodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = new TempDir; }
  static void TearDownTestSuite() { delete dir_; }
  static TempDir* dir_;
};
TempDir* AudioDecodeTest::dir_ = nullptr;

TEST_F(AudioDecodeTest, AacFramesAreWalkedOneByOne) {
  const std::string file = dir_->Path("a.m4a");
  ASSERT_TRUE(RunFfmpegTool({"-f", "lavfi", "-i", "sine=sample_rate=48000:frequency=440", "-t", "0.5", "-ac",
                             "2", "-c:a", "aac", "-b:a", "128k", file}));
  Track t;
  ASSERT_TRUE(ReadTrack(file, &t, 4));
  // Half a second at 48000 Hz is 24000 samples, over 23 frames of 1024, so four packets are there
  // to be read.
  ASSERT_EQ(t.packets.size(), 4u);
  AVCodecContext* ctx = OpenDecoder(t.par);
  ASSERT_NE(ctx, nullptr);

  // Several frames back to back, as in a recording's media data.
  std::vector<uint8_t> buf;
  for (const auto& p : t.packets) buf.insert(buf.end(), p.begin(), p.end());
  size_t total = buf.size();
  // Decoders may read past the end of their input, so zeroed padding follows the data. It is not
  // counted in the packet size.
  buf.resize(total + AV_INPUT_BUFFER_PADDING_SIZE, 0);

  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  // The packet only borrows the vector's memory and holds no buffer reference, so freeing it later
  // leaves the vector alone.
  pkt->data = buf.data();
  pkt->size = int(total);
  for (size_t i = 0; i < t.packets.size(); ++i) {
    SCOPED_TRACE(i);
    int got = -1;
    int used = av_decode_audio_consumed(ctx, frame, &got, pkt);
    // The decoder sees all remaining bytes and must find the frame's end itself. A wrong length
    // would send the pointer below off the frame boundary, so the test stops here.
    ASSERT_EQ(used, int(t.packets[i].size()));
    EXPECT_EQ(got, 1);
    EXPECT_EQ(frame->nb_samples, 1024);
    pkt->data += used;
    pkt->size -= used;
  }
  EXPECT_EQ(pkt->size, 0);

  // Garbage is an error, not a length.
  std::vector<uint8_t> junk(256 + AV_INPUT_BUFFER_PADDING_SIZE, 0xFF);
  pkt->data = junk.data();
  pkt->size = 256;
  int got = -1;
  EXPECT_LT(av_decode_audio_consumed(ctx, frame, &got, pkt), 0);
  // The flag was preset to -1, so this shows that it is cleared on failure too.
  EXPECT_EQ(got, 0);

  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
}

TEST_F(AudioDecodeTest, ConsumedBytesNeedsAnOpenAudioDecoder) {
  uint8_t data[64 + AV_INPUT_BUFFER_PADDING_SIZE] = {0};
  AVPacket* pkt = av_packet_alloc();
  pkt->data = data;
  pkt->size = 64;
  AVFrame* frame = av_frame_alloc();
  int got = 0;

  // The context is allocated but never opened, which both calls must report as an invalid
  // argument.
  AVCodecContext* closed = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_AAC));
  EXPECT_EQ(av_decode_audio_consumed(closed, frame, &got, pkt), AVERROR(EINVAL));
  EXPECT_EQ(av_alac_get_frame_bits(closed), AVERROR(EINVAL));
  avcodec_free_context(&closed);

  const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* video = avcodec_alloc_context3(h264);
  ASSERT_EQ(avcodec_open2(video, h264, nullptr), 0);
  EXPECT_EQ(av_decode_audio_consumed(video, frame, &got, pkt), AVERROR(EINVAL));
  avcodec_free_context(&video);

  EXPECT_EQ(av_decode_audio_consumed(nullptr, frame, &got, pkt), AVERROR(EINVAL));
  av_frame_free(&frame);
  av_packet_free(&pkt);
}

TEST_F(AudioDecodeTest, AlacFrameLengthInBits) {
  const std::string file = dir_->Path("a-alac.m4a");
  ASSERT_TRUE(RunFfmpegTool({"-f", "lavfi", "-i", "sine=sample_rate=44100:frequency=300", "-t", "0.5", "-ac",
                             "2", "-c:a", "alac", file}));
  Track t;
  ASSERT_TRUE(ReadTrack(file, &t, 2));
  ASSERT_GE(t.packets.size(), 1u);
  AVCodecContext* ctx = OpenDecoder(t.par);
  ASSERT_NE(ctx, nullptr);
  const std::vector<uint8_t>& frame_bytes = t.packets[0];
  const int size = int(frame_bytes.size());

  // The frame alone, and the frame followed by the next bytes of the file:
  // the bit reader stops at the frame's end either way.
  for (int extra : {0, 300}) {
    SCOPED_TRACE(extra);
    std::vector<uint8_t> buf = frame_bytes;
    // The filler counts towards the packet size, unlike the zero padding added after it.
    buf.resize(size + extra, 0x5A);
    buf.resize(size + extra + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    AVPacket* pkt = av_packet_alloc();
    pkt->data = buf.data();
    pkt->size = size + extra;
    AVFrame* frame = av_frame_alloc();
    avcodec_send_packet(ctx, pkt);  // the result is not needed, only the bit count
    // Output is drained until the decoder has no more to give, so that it can accept the next
    // pass's packet.
    while (avcodec_receive_frame(ctx, frame) == 0) {
    }
    int bits = av_alac_get_frame_bits(ctx);
    // The frame must end within its last byte. For a size of 100 that means 793 to 800 bits, and
    // rounding up, (793 - 1) / 8 + 1, gives 100 again; counting filler would give more.
    EXPECT_GT(bits, 8 * (size - 1));
    EXPECT_LE(bits, 8 * size);
    EXPECT_EQ((bits - 1) / 8 + 1, size);
    av_frame_free(&frame);
    av_packet_free(&pkt);
  }
  avcodec_free_context(&ctx);
}

}  // namespace
