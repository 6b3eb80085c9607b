// The raw data block walk on frames of Debian's AAC encoders, on the codebooks one by one
// against FFmpeg's decoder, and on bytes that are no frame.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "aac_codebooks.h"
#include "aac_syntax.h"
#include "fixture.h"
#include "fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace mp4repair_test {
namespace {

using zor::mp4repair::AacBlockEnd;
using zor::mp4repair::AacBlockHeadValid;
using zor::mp4repair::AacFirstChannelTag;
using zor::mp4repair::AacBlockKind;
using zor::mp4repair::AacBlockTools;
using zor::mp4repair::AacLayout;
using zor::mp4repair::AacRawBlockEnd;

constexpr int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

struct AdtsFrame {
  size_t offset = 0;  // raw data block in the file
  int length = 0;
};

struct AdtsStream {
  AacLayout layout;
  std::vector<uint8_t> data;
  std::vector<AdtsFrame> frames;
};

// Frames of an ADTS file, one raw data block each, as its headers give them.
AdtsStream ReadAdts(const std::string& path) {
  AdtsStream s;
  s.data = fftest::ReadAll(path);
  const std::vector<uint8_t>& d = s.data;
  for (size_t at = 0; at + 7 <= d.size();) {
    if (d[at] != 0xFF || (d[at + 1] & 0xF6) != 0xF0) throw std::runtime_error("no ADTS header in " + path);
    bool crc = !(d[at + 1] & 1);
    int profile = d[at + 2] >> 6;
    int rate = (d[at + 2] >> 2) & 15;
    int channels = ((d[at + 2] & 1) << 2) | (d[at + 3] >> 6);
    int length = ((d[at + 3] & 3) << 11) | (d[at + 4] << 3) | (d[at + 5] >> 5);
    if ((d[at + 6] & 3) != 0) throw std::runtime_error("several blocks in one ADTS frame: " + path);
    int header = crc ? 9 : 7;
    if (length <= header || at + length > d.size()) break;
    s.layout.channels = channels == 7 ? 8 : channels;
    s.layout.sampleRate = rate < 13 ? kRates[rate] : 0;
    s.layout.lowComplexity = profile == 1;
    s.frames.push_back({at + header, length - header});
    at += length;
  }
  return s;
}

struct Encoding {
  std::string name;
  std::string command;  // "%O": the ADTS file made
};

std::string Encoded(const Encoding& e) {
  std::string path = CacheDir() + "/aac_" + e.name + "_" +
                     std::to_string(std::hash<std::string>()(e.command) & 0xFFFFFFFF) + ".aac";
  if (Exists(path)) return path;
  std::string part = path + ".part" + std::to_string(getpid()) + ".aac";
  std::string command = e.command;
  command.replace(command.find("%O"), 2, "'" + part + "'");
  if (Run(command + " 2>&1") != 0 || !Exists(part)) throw std::runtime_error("encoding failed: " + command);
  if (rename(part.c_str(), path.c_str()) != 0) throw std::runtime_error("rename failed");
  return path;
}

std::string Ffmpeg(const std::string& source, const std::string& args) {
  return "ffmpeg -nostdin -v error -y -f lavfi -i '" + source + "' -t 4 -c:a aac " + args + " -f adts %O";
}

std::string Gst(const std::string& source, const std::string& caps, const std::string& encoder) {
  return "gst-launch-1.0 -q " + source + " num-buffers=180 ! audioconvert ! audioresample ! audio/x-raw," + caps +
         " ! " + encoder + " ! aacparse ! audio/mpeg,mpegversion=4,stream-format=adts ! filesink location=%O";
}

const std::vector<Encoding>& Encodings() {
  static const std::vector<Encoding> encodings = {
      {"tone_mono48_64k", Ffmpeg("sine=frequency=440:sample_rate=48000", "-ac 1 -b:a 64k")},
      {"noise_stereo44_256k", Ffmpeg("anoisesrc=a=0.9:c=white:r=44100", "-ac 2 -b:a 256k")},
      {"silence_stereo48_128k", Ffmpeg("anullsrc=r=48000:cl=stereo", "-b:a 128k")},
      {"silence_mono44_32k", Ffmpeg("anullsrc=r=44100:cl=mono", "-b:a 32k")},
      {"quiet_mono44_96k", Ffmpeg("aevalsrc=0.0004*sin(2*PI*300*t)+0.0002*random(0):s=44100", "-b:a 96k")},
      // Clicks every 0.3 s: short windows and noise shaping.
      {"clicks_stereo48_192k",
       Ffmpeg("aevalsrc=if(lt(mod(t\\,0.3)\\,0.004)\\,0.95*random(0)\\,0.05*sin(2*PI*500*t))|"
              "0.6*sin(2*PI*220*t)*lt(mod(t\\,0.7)\\,0.35):s=48000",
              "-b:a 192k")},
      {"speechlike_stereo44_96k_fast",
       Ffmpeg("aevalsrc=0.5*sin(2*PI*(200+150*sin(2*PI*3*t))*t)*(0.6+0.4*sin(2*PI*4*t))+0.1*random(0)|"
              "0.3*sin(2*PI*330*t)+0.2*random(1):s=44100",
              "-b:a 96k -aac_coder fast")},
      {"loud_stereo48_320k_is_pns",
       Ffmpeg("aevalsrc=0.98*sin(2*PI*60*t)+0.5*random(0)|0.9*sin(2*PI*61*t)+0.5*random(0):s=48000",
              "-b:a 320k -aac_is 1 -aac_pns 1")},
      {"music_stereo44_48k",
       Ffmpeg("aevalsrc=0.3*sin(2*PI*262*t)+0.3*sin(2*PI*330*t)+0.2*sin(2*PI*392*t)+0.05*random(0)|"
              "0.3*sin(2*PI*196*t)+0.2*sin(2*PI*523*t)+0.05*random(1):s=44100",
              "-b:a 48k")},
      {"surround51_48_384k", Ffmpeg("anoisesrc=a=0.4:r=48000", "-af 'pan=5.1|c0=c0|c1=0.5*c0|c2=0.3*c0|c3=0.2*c0|c4=0.7*c0|c5=0.6*c0' -b:a 384k")},
      {"tone_mono22_24k", Ffmpeg("sine=frequency=1000:sample_rate=22050", "-b:a 24k")},
      {"noise_mono8_16k", Ffmpeg("anoisesrc=a=0.5:r=8000", "-b:a 16k")},
      {"tone_stereo32_96k", Ffmpeg("sine=frequency=700:sample_rate=32000", "-ac 2 -b:a 96k")},
      {"vo_tone_stereo44_128k", Gst("audiotestsrc wave=sine freq=440", "rate=44100,channels=2", "voaacenc bitrate=128000")},
      {"vo_noise_mono48_64k", Gst("audiotestsrc wave=white-noise volume=0.9", "rate=48000,channels=1", "voaacenc bitrate=64000")},
      {"vo_silence_stereo48_96k", Gst("audiotestsrc wave=silence", "rate=48000,channels=2", "voaacenc bitrate=96000")},
      {"vo_ticks_stereo44_192k", Gst("audiotestsrc wave=ticks volume=1.0", "rate=44100,channels=2", "voaacenc bitrate=192000")},
      {"avenc_pink_stereo44_160k", Gst("audiotestsrc wave=pink-noise", "rate=44100,channels=2", "avenc_aac bitrate=160000")},
      {"avenc_silence_mono48_64k", Gst("audiotestsrc wave=silence", "rate=48000,channels=1", "avenc_aac bitrate=64000")},
  };
  return encodings;
}

// What the recogniser hands the walk: the frame with the rest of the file behind it, at most
// the largest block the channels allow.
AacBlockEnd WalkFrame(const AdtsStream& s, const AdtsFrame& f, AacBlockTools* tools) {
  int behind = static_cast<int>(s.data.size() - f.offset);
  int available = std::min(behind, 768 * std::max(s.layout.channels, 1) + 64);
  return AacRawBlockEnd(s.data.data() + f.offset, available, s.layout, tools);
}

TEST(AacRawBlockTest, EveryFrameOfDebiansEncodersIsWalkedToItsEnd) {
  AacBlockTools all;
  for (const Encoding& e : Encodings()) {
    SCOPED_TRACE(e.name);
    AdtsStream s = ReadAdts(Encoded(e));
    ASSERT_GT(s.frames.size(), 25u);
    ASSERT_TRUE(s.layout.lowComplexity);
    int wrong = 0;
    AacBlockTools tools;
    for (size_t i = 0; i < s.frames.size(); i++) {
      AacBlockEnd end = WalkFrame(s, s.frames[i], &tools);
      if (end.kind != AacBlockKind::kFrame || end.length != s.frames[i].length) {
        if (wrong++ < 3)
          ADD_FAILURE() << "frame " << i << " of " << s.frames[i].length << " bytes: kind "
                        << static_cast<int>(end.kind) << ", length " << end.length;
      }
    }
    EXPECT_EQ(wrong, 0) << "of " << s.frames.size() << " frames";
    for (auto [sum, add] : {std::make_pair(&all.shortWindows, tools.shortWindows), {&all.midSide, tools.midSide},
                            {&all.tns, tools.tns}, {&all.noise, tools.noise}, {&all.intensity, tools.intensity},
                            {&all.escapes, tools.escapes}, {&all.fills, tools.fills}, {&all.pulses, tools.pulses}})
      *sum += add;
  }
  // The encodings reach every tool the encoders use.
  EXPECT_GT(all.shortWindows, 0);
  EXPECT_GT(all.midSide, 0);
  EXPECT_GT(all.tns, 0);
  EXPECT_GT(all.noise, 0);
  EXPECT_GT(all.intensity, 0);
  EXPECT_GT(all.escapes, 0);
  EXPECT_GT(all.fills, 0);
}

// Every encoder tags the first channel element of its frames alike; a block whose first channel
// element carries another tag is no frame of the stream, such as the last bytes of an MPEG-4
// picture that walk as a five-byte mono frame (they took the picture's tail for sound).
TEST(AacRawBlockTest, AFrameWithAnotherChannelTagIsNoFrameOfTheStream) {
  for (const Encoding& e : Encodings()) {
    SCOPED_TRACE(e.name);
    AdtsStream s = ReadAdts(Encoded(e));
    ASSERT_GT(s.frames.size(), 25u);
    uint16_t tags = 0;
    for (const AdtsFrame& f : s.frames) {
      const int tag = AacFirstChannelTag(s.data.data() + f.offset, f.length);
      ASSERT_GE(tag, 0);
      tags |= static_cast<uint16_t>(1u << tag);
    }
    ASSERT_EQ(tags & (tags - 1), 0) << "tags " << tags;
    AacLayout layout = s.layout;
    layout.channelTags = tags;
    int retagged = 0;
    for (const AdtsFrame& f : s.frames) {
      std::vector<uint8_t> frame(s.data.begin() + static_cast<std::ptrdiff_t>(f.offset),
                                 s.data.begin() + static_cast<std::ptrdiff_t>(f.offset) + f.length);
      ASSERT_TRUE(AacBlockHeadValid(frame.data(), f.length, layout));
      // A channel element first: its tag is the first byte's bits 3 to 6.
      if ((frame[0] >> 5) > 3) continue;
      frame[0] ^= 0x02;
      EXPECT_FALSE(AacBlockHeadValid(frame.data(), f.length, layout));
      EXPECT_TRUE(AacBlockHeadValid(frame.data(), f.length, s.layout)) << "no tags known: any";
      retagged++;
    }
    EXPECT_GT(retagged, 0);
  }
  AacLayout mono;
  mono.channels = 1;
  mono.sampleRate = 48000;
  mono.lowComplexity = true;
  const uint8_t tail[] = {0x07, 0x0c, 0x81, 0xdc, 0x73}, last[] = {0x01, 0x18, 0x81, 0xb4, 0x70};
  for (const uint8_t* block : {tail, last}) {
    const AacBlockEnd end = AacRawBlockEnd(block, 5, mono);
    EXPECT_EQ(end.kind, AacBlockKind::kFrame);
    EXPECT_EQ(end.length, 5);
  }
  mono.channelTags = 1;
  EXPECT_FALSE(AacBlockHeadValid(tail, 5, mono));
  EXPECT_TRUE(AacBlockHeadValid(last, 5, mono));
}

TEST(AacRawBlockTest, CutForeignAndMisreadBytesAreNoFrame) {
  AdtsStream s = ReadAdts(Encoded(Encodings()[1]));  // loud stereo noise
  ASSERT_GT(s.frames.size(), 100u);
  for (size_t i = 0; i < s.frames.size(); i += 7) {
    const AdtsFrame& f = s.frames[i];
    const uint8_t* p = s.data.data() + f.offset;
    // Cut anywhere inside: the walk runs out of bytes.
    for (int cut : {1, f.length / 2, f.length - 1})
      EXPECT_EQ(AacRawBlockEnd(p, cut, s.layout).kind, AacBlockKind::kNoFrame) << "frame " << i << " cut at " << cut;
    // A stereo block is no frame of a mono or a 5.1 stream.
    for (int channels : {1, 6}) {
      AacLayout other = s.layout;
      other.channels = channels;
      EXPECT_EQ(AacRawBlockEnd(p, f.length, other).kind, AacBlockKind::kNoFrame) << "frame " << i;
    }
  }
  // Random bytes: hardly ever a block.
  std::mt19937 random(37);
  std::vector<uint8_t> noise(1 << 16);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  for (int channels : {1, 2}) {
    AacLayout layout = s.layout;
    layout.channels = channels;
    int frames = 0;
    for (size_t at = 0; at + 1600 < noise.size(); at++)
      frames += AacRawBlockEnd(noise.data() + at, 1600, layout).kind == AacBlockKind::kFrame;
    EXPECT_LT(frames, 20) << channels << " channels";
  }
  // Other object types, and no rate: the walk cannot tell.
  AacLayout main = s.layout;
  main.lowComplexity = false;
  EXPECT_EQ(AacRawBlockEnd(s.data.data() + s.frames[0].offset, s.frames[0].length, main).kind, AacBlockKind::kUnknown);
  AacLayout noRate = s.layout;
  noRate.sampleRate = 0;
  EXPECT_EQ(AacRawBlockEnd(s.data.data() + s.frames[0].offset, s.frames[0].length, noRate).kind,
            AacBlockKind::kUnknown);
  // A coupling channel element and a program config element: left to the decoder.
  AacLayout any = s.layout;
  any.channels = 0;
  for (uint8_t id : {0x40, 0xA0}) {
    const uint8_t block[] = {id, 0x00, 0x00, 0x00};
    EXPECT_EQ(AacRawBlockEnd(block, sizeof(block), any).kind, AacBlockKind::kUnknown) << int(id);
  }
}

// Bits written most significant first.
struct BitWriter {
  std::string bits;
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; i--) bits += ((v >> i) & 1) ? '1' : '0';
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); i++)
      if (bits[i] == '1') out[i >> 3] |= 0x80 >> (i & 7);
    return out;
  }
};

// A 48 kHz mono block whose one band (4 values) is coded with `book`: `band` holds its bits.
std::vector<uint8_t> OneBandBlock(int book, const std::string& scalefactor, const std::string& band) {
  BitWriter w;
  w.Put(0, 3);    // single channel element
  w.Put(0, 4);    // tag
  w.Put(100, 8);  // global gain
  w.Put(0, 1);    // reserved
  w.Put(0, 2);    // only long
  w.Put(0, 1);    // window shape
  w.Put(1, 6);    // one band
  w.Put(0, 1);    // no prediction
  w.Put(static_cast<uint32_t>(book), 4);
  w.Put(1, 5);
  w.bits += scalefactor;
  w.Put(0, 3);  // no pulses, noise shaping, gain control
  w.bits += band;
  w.Put(7, 3);  // end
  return w.Bytes();
}

std::string Codeword(const zor::mp4repair::AacCodeword& c) {
  BitWriter w;
  w.Put(c.code, c.length);
  return w.bits;
}

// A codeword with its sign bits (all positive) and escapes of the smallest kind (value 16).
std::string WithSignsAndEscapes(int book, int index) {
  const zor::mp4repair::AacSpectralBook& b = *zor::mp4repair::AacSpectral(book);
  std::string bits = Codeword(b.words[index]);
  int values[4];
  zor::mp4repair::SpectralValues(b, index, values);
  for (int v = 0; v < b.dimension && b.signs; v++)
    if (values[v] != 0) bits += "0";
  for (int v = 0; v < b.dimension && book == 11; v++)
    if (values[v] == 16) bits += "00000";
  return bits;
}

// Bytes FFmpeg's decoder reads of a block (a fresh decoder each time); -1 when it refuses them.
class Decoder {
 public:
  Decoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    ctx_ = avcodec_alloc_context3(codec);
    ctx_->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    ctx_->extradata[0] = 0x11;  // low complexity, 48 kHz, mono
    ctx_->extradata[1] = 0x88;
    ctx_->extradata_size = 2;
    if (avcodec_open2(ctx_, codec, nullptr) < 0) avcodec_free_context(&ctx_);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
  }
  ~Decoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
  }
  bool ok() const { return ctx_ != nullptr; }
  int Consumed(std::vector<uint8_t> bytes) {
    size_t n = bytes.size();
    bytes.insert(bytes.end(), 4, 0xFF);  // not zeros: the decoder counts zeros behind a block as its own
    bytes.insert(bytes.end(), AV_INPUT_BUFFER_PADDING_SIZE, 0);
    avcodec_flush_buffers(ctx_);
    packet_->data = bytes.data();
    packet_->size = static_cast<int>(n + 4);
    int got = 0;
    int r = av_decode_audio_consumed(ctx_, frame_, &got, packet_);
    av_frame_unref(frame_);
    return r < 0 || !got ? -1 : r;
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

// The decoder and the walk both read the whole block, of the decoder's 48 kHz mono stream.
void ExpectReadWhole(Decoder& decoder, const std::vector<uint8_t>& block, const std::string& what,
                     AacBlockTools* tools = nullptr) {
  AacLayout mono;
  mono.channels = 1;
  mono.sampleRate = 48000;
  mono.lowComplexity = true;
  EXPECT_EQ(decoder.Consumed(block), static_cast<int>(block.size())) << what;
  AacBlockEnd end = AacRawBlockEnd(block.data(), static_cast<int>(block.size()), mono, tools);
  EXPECT_EQ(end.kind, AacBlockKind::kFrame) << what;
  EXPECT_EQ(end.length, static_cast<int>(block.size())) << what;
}

TEST(AacRawBlockTest, EveryCodewordReadsAsTheDecoderReadsIt) {
  av_log_set_level(AV_LOG_QUIET);
  Decoder decoder;
  ASSERT_TRUE(decoder.ok());
  auto check = [&](const std::vector<uint8_t>& block, const std::string& what) { ExpectReadWhole(decoder, block, what); };
  // The spectral books: a band of four values is one codeword (books 1-4) or two (5-11; the second
  // is the book's codeword of zeros).
  for (int book = 1; book <= 11; book++) {
    const zor::mp4repair::AacSpectralBook& b = *zor::mp4repair::AacSpectral(book);
    int zero = book <= 4 ? 0 : (b.modulo * b.offset + b.offset);
    for (int index = 0; index < b.size; index++) {
      std::string band = WithSignsAndEscapes(book, index);
      if (b.dimension == 2) band += Codeword(b.words[zero]);
      check(OneBandBlock(book, "0", band), "book " + std::to_string(book) + " value " + std::to_string(index));
    }
  }
  // Scale factor differences that keep the scale in range.
  const zor::mp4repair::AacCodeword* sf = zor::mp4repair::AacScalefactorBook();
  for (int index = 0; index < zor::mp4repair::kAacScalefactorWords; index++)
    check(OneBandBlock(1, Codeword(sf[index]), Codeword(zor::mp4repair::AacSpectral(1)->words[40])),
          "scale factor " + std::to_string(index));
}

// Bits of a value, most significant first.
std::string B(uint32_t v, int n) {
  BitWriter w;
  w.Put(v, n);
  return w.bits;
}

std::string Repeat(const std::string& bits, int times) {
  std::string out;
  for (int i = 0; i < times; i++) out += bits;
  return out;
}

// Blocks with the tools no encoder of the table uses, read by the walk as the decoder reads them.
TEST(AacRawBlockTest, ToolsTheEncodersLeaveOutReadAsTheDecoderReadsThem) {
  av_log_set_level(AV_LOG_QUIET);
  Decoder decoder;
  ASSERT_TRUE(decoder.ok());
  const std::string zero1 = Codeword(zor::mp4repair::AacSpectral(1)->words[40]);
  const std::string zero5 = Codeword(zor::mp4repair::AacSpectral(5)->words[40]);
  const std::string sce = B(0, 3) + B(0, 4) + B(100, 8);
  const std::string longOneBand = "0" "00" "0" + B(1, 6) + "0" + B(1, 4) + B(1, 5) + "0";  // info, section, scale
  struct Row {
    std::string name;
    std::string bits;  // up to the end element
    int AacBlockTools::*tool;
  };
  const std::vector<Row> rows = {
      {"four pulses", sce + longOneBand + "1" + B(3, 2) + B(0, 6) + B(1, 5) + B(5, 4) + B(2, 5) + B(9, 4) + B(0, 5) +
                          B(1, 4) + B(31, 5) + B(15, 4) + "0" "0" + zero1,
       &AacBlockTools::pulses},
      {"noise shaping of a long window", sce + longOneBand + "0" "1" + B(2, 2) + "1" + B(20, 6) + B(12, 5) + "1" "0" +
                                             std::string(12 * 4, '1') + B(3, 6) + B(0, 5) + "0" + zero1,
       &AacBlockTools::tns},
      // Eight short windows in groups of 2, 3, 1, 1, 1; noise shaping in the first window.
      {"grouped short windows", sce + "0" "10" "1" + B(2, 4) + B(0x58, 7) +
                                    B(1, 4) + B(2, 3) +                  // group 0: book 1
                                    B(0, 4) + B(2, 3) +                  // group 1: zeros
                                    B(5, 4) + B(2, 3) +                  // group 2: book 5
                                    B(1, 4) + B(1, 3) + B(0, 4) + B(1, 3) +  // group 3
                                    B(0, 4) + B(2, 3) +                  // group 4
                                    "0" "0" "0" "0" "0" +                // scale factors
                                    "0" "1" "1" "0" + B(9, 4) + B(7, 3) + "0" "1" + std::string(14, '0') +
                                    "0000000" "0" + zero1 + zero1 + zero1 + zero1 + Repeat(zero5, 4) + zero1,
       &AacBlockTools::shortWindows},
      {"data and fill elements first", B(4, 3) + B(0, 4) + "1" + B(3, 8) + "101010101100110011110000" +
                                           B(6, 3) + B(15, 4) + B(5, 8) + std::string(19 * 8, '1') + sce +
                                           longOneBand + "000" + zero1,
       &AacBlockTools::fills},
  };
  for (const Row& row : rows) {
    BitWriter w;
    w.bits = row.bits + "111";
    AacBlockTools tools;
    ExpectReadWhole(decoder, w.Bytes(), row.name, &tools);
    EXPECT_GT(tools.*row.tool, 0) << row.name;
  }
}

}  // namespace
}  // namespace mp4repair_test
