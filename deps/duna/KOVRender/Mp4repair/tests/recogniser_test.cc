// Sample recognisers on hand-made candidate bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "box_builder.h"
#include "buffered_atom.h"
#include "codec_avc1.h"
#include "codec_hev1.h"
#include "codec_mp4v.h"
#include "codec_pcm.h"
#include "codec_signature.h"
#include "codec_text.h"
#include "fixture.h"
#include "track.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

namespace mp4repair_test {
namespace {

using namespace zor::mp4repair;

Bytes Padded(Bytes b, size_t to = 256) {
  if (b.v.size() < to) b.zeros(to - b.v.size());
  return b;
}

MatchResult MatchBytes(Codec& codec, const Bytes& b) { return codec.Match(b.v.data(), static_cast<int>(b.v.size())); }

TEST(Mp4RepairRecogniserTest, SignatureFamily) {
  struct Case {
    const char* what;
    std::unique_ptr<Codec> codec;
    Bytes bytes;
    uint32_t length;
    float chance;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, std::unique_ptr<Codec> c, Bytes b, uint32_t length, float chance) {
    cases.push_back(Case{what, std::move(c), Padded(b), length, chance});
  };
  // A 16x16 frame: its header, one picture of one slice (header, quantiser, plane sizes, planes).
  const Bytes frame = Bytes().str("icpf").u16(20).u16(0).str("test").u16(16).u16(16).u8(0x80).zeros(7)
                          .u8(8 << 3).u32(20).u16(1).u8(0).u16(10).u8(6 << 3).u8(4).u16(2).u16(1).zeros(4);
  add("apch", std::make_unique<APCHCodec>(), Bytes().u32(100000).add(frame), 100000, 1e30f);
  add("apch zeroed", std::make_unique<APCHCodec>(), Bytes().u32(100000).str("icpf"), 0, 0);
  Bytes zeroedSlice = Bytes().u32(100000).add(frame);
  std::fill(zeroedSlice.v.end() - 10, zeroedSlice.v.end(), 0);
  add("apch zeroed slice", std::make_unique<APCHCodec>(), zeroedSlice, 0, 0);
  add("apch other", std::make_unique<APCHCodec>(), Bytes().u32(100000).str("icpg"), 0, 0);
  add("mebx 200", std::make_unique<MBEXCodec>(), Bytes().u32(200), 200, 5e7f);
  add("mebx 201", std::make_unique<MBEXCodec>(), Bytes().u32(201), 0, 0);
  add("mebx crec", std::make_unique<MBEXCodec>(), Bytes().u32(40).u32(0).str("crec"), 40, 5e17f);
  add("mijd", std::make_unique<MIJDCodec>(), Bytes().str("mijd").zeros(40).u32(0x20000000).u32(0x00010000), 288, 1e30f);
  add("mijd marker", std::make_unique<MIJDCodec>(), Bytes().u32(0x00F83030), 250, 1e30f);
  add("fdsc RO", std::make_unique<FDSCCodec>(), Bytes().str("GPRO").u8(0x34).u8(0x12), 4660, 65536);
  add("fdsc R", std::make_unique<FDSCCodec>(), Bytes().str("GPRx"), 16, 65536);
  add("fdsc 4", std::make_unique<FDSCCodec>(), Bytes().str("GP").u8(4).u8(0).u32(100), 116, 65536);
  add("gpmd", std::make_unique<GPMDCodec>(), Bytes().str("STRM").u16(0).u16(0x40), 72, 1048576);
  add("gpmd other", std::make_unique<GPMDCodec>(), Bytes().str("XXXX"), 0, 0);
  Bytes camm;
  for (int i = 0; i < 3; i++) camm.u16(0).u8(2).u8(0).zeros(12);
  camm.u16(0x0100).u8(7).u8(0);
  add("camm", std::make_unique<CAMMCodec>(), camm, 16, 1048576);
  add("tmcd max", std::make_unique<TMCDCodec>(), Bytes().u32(2592000), 4, 1024);
  add("tmcd over", std::make_unique<TMCDCodec>(), Bytes().u32(2592001), 0, 0);
  for (Case& c : cases) {
    MatchResult r = MatchBytes(*c.codec, c.bytes);
    EXPECT_EQ(r.chance, c.chance) << c.what;
    if (c.chance > 0) EXPECT_EQ(r.length, c.length) << c.what;
  }

  // "GPR" decides its length by the byte behind it: without that byte, no match.
  for (int n : {3, 4, 5}) {
    const Bytes gpr = Bytes().str("GPRO").u8(0x34).u8(0x12);
    EXPECT_EQ(FDSCCodec().Match(gpr.v.data(), n).chance, 0) << n << " bytes";
  }

  TMCDCodec tmcd;
  tmcd.done = true;
  EXPECT_EQ(MatchBytes(tmcd, Padded(Bytes().u32(1))).chance, 0);

  Bytes far = Padded(Bytes().zeros(5).u32(0).str("icpf"));
  APCHCodec apch;
  MatchResult r = apch.Search(far.v.data(), static_cast<int>(far.v.size()), 16);
  EXPECT_EQ(r.offset, 5);
  EXPECT_EQ(apch.Search(far.v.data(), 12, 16).chance, 0) << "the signature must lie inside the bytes";
}

TEST(Mp4RepairRecogniserTest, RecognisersStayInsideTheirBytes) {
  std::vector<std::unique_ptr<Codec>> codecs;
  codecs.push_back(std::make_unique<APCHCodec>());
  codecs.push_back(std::make_unique<MBEXCodec>());
  codecs.push_back(std::make_unique<MIJDCodec>());
  codecs.push_back(std::make_unique<FDSCCodec>());
  codecs.push_back(std::make_unique<GPMDCodec>());
  codecs.push_back(std::make_unique<CAMMCodec>());
  codecs.push_back(std::make_unique<TMCDCodec>());
  codecs.push_back(std::make_unique<TEXTCodec>());
  codecs.push_back(std::make_unique<HEV1Codec>());
  Bytes b = Bytes().str("mijdGP").u32(0x00F83030).str("STRMicpf").u16(0).u8(2).u8(0);
  // Every prefix of the bytes, each one in a heap block of its own size (a sanitizer or valgrind
  // run sees any read past it): every answer claims only bytes that were given, and a search only
  // points inside them.
  for (size_t n = 0; n <= b.v.size(); n++) {
    std::vector<uint8_t> exact(b.v.begin(), b.v.begin() + static_cast<std::ptrdiff_t>(n));
    for (auto& c : codecs) {
      MatchResult m = c->Match(exact.data(), static_cast<int>(n));
      if (m.chance > 0 && n >= 4 && memcmp(exact.data(), "mijd", 4) != 0)
        EXPECT_LE(m.length, n) << c->name << " claims more than " << n << " bytes";
      MatchResult s = c->Search(exact.data(), static_cast<int>(n), 16);
      if (s.chance > 0) EXPECT_LT(s.offset, static_cast<int64_t>(n)) << c->name;
      else EXPECT_EQ(s.offset, 0) << c->name;
    }
    MatchResult rtp = Codec::rtpMatch(exact.data(), static_cast<int>(n));
    // 4 bytes are the smallest hint sample (a header without packets); fewer are none.
    if (n < 4) EXPECT_EQ(rtp.chance, 0) << n;
    if (rtp.chance > 0) EXPECT_LE(rtp.length, n) << n;
  }
  // The prefixes that hold a whole marker are recognised.
  std::vector<uint8_t> all = b.v;
  EXPECT_GT(MIJDCodec().Search(all.data(), static_cast<int>(all.size()), 16).chance, 0);
  EXPECT_EQ(MIJDCodec().Search(all.data(), 3, 16).chance, 0);
  EXPECT_EQ(FDSCCodec().Search(all.data(), static_cast<int>(all.size()), 16).offset, 4);
  EXPECT_EQ(GPMDCodec().Search(all.data(), static_cast<int>(all.size()), 16).offset, 10);
  EXPECT_EQ(GPMDCodec().Search(all.data(), 13, 16).chance, 0) << "STRM needs all four bytes";
}

TEST(Mp4RepairRecogniserTest, TextSamples) {
  TEXTCodec text;
  Bytes shortText = Padded(Bytes().u16(20).str("twenty bytes of text"), 64);
  MatchResult r = MatchBytes(text, shortText);
  EXPECT_EQ(r.length, 22u);
  EXPECT_EQ(r.chance, 0);
  EXPECT_EQ(text.stats.beginnings4.count(static_cast<int32_t>(BE32(shortText.v.data()))), 1u);

  Bytes styled;
  styled.u16(200).str(std::string(200, 'a')).u32(30).str("styl").zeros(22).u32(20).str("ftab").zeros(12);
  r = MatchBytes(text, Padded(styled, 400));
  EXPECT_EQ(r.length, 252u);
  EXPECT_EQ(r.chance, 1048576);
  // A short text's modifier boxes belong to it too: a styled caption, a chapter title with its
  // encoding; in a track whose every reference sample had one size and beginning as well.
  Bytes styledShort;
  styledShort.u16(5).str("Start").u32(12).str("encd").u32(0x100).u32(30).str("styl").zeros(22);
  TEXTCodec fixedSize;
  fixedSize.stats.chunkSize = 18;
  fixedSize.stats.beginnings4[static_cast<int32_t>(BE32(Bytes().u16(4).str("Re").v.data()))] = 1;
  for (TEXTCodec* codec : {&text, &fixedSize}) {
    r = MatchBytes(*codec, Padded(styledShort, 80));
    EXPECT_EQ(r.length, 49u);
    EXPECT_EQ(r.chance, 1048576);
  }
  EXPECT_EQ(MatchBytes(fixedSize, Padded(Bytes().u16(5).str("Start"), 80)).chance, 0)
      << "another length without boxes is none of the track's samples";

  // A modifier of size 0 ends the walk instead of holding it in place; a long text whose end
  // nothing tells is no sample (bytes of other tracks would pass for one).
  Bytes stuck;
  stuck.u16(200).str(std::string(200, 'b')).u32(0).str("styl");
  r = MatchBytes(text, Padded(stuck, 400));
  EXPECT_EQ(r.chance, 0);

  // The data's last two bytes may be an empty sample; the scan takes it only in the track's turn.
  const uint8_t tail[3] = {0, 0, 0};
  r = text.Match(tail, 2);
  EXPECT_EQ(r.length, 2u);
  EXPECT_GT(r.chance, 0);
  EXPECT_TRUE(r.onlyInTurn);
  EXPECT_EQ(text.Match(tail, 3).chance, 0) << "three bytes are no empty sample and no whole one";
  const uint8_t cut[2] = {0, 9};
  EXPECT_EQ(text.Match(cut, 2).chance, 0) << "a length of 9 with no text behind it";
  EXPECT_FALSE(MatchBytes(text, shortText).onlyInTurn);
}

TEST(Mp4RepairRecogniserTest, RtpHintSamples) {
  EXPECT_EQ(Codec::rtpMatch(Padded(Bytes().u32(0)).v.data(), 256).length, 4u);
  auto packet = [](int payloadType, int flags, int entryType) {
    Bytes b;
    b.u16(1).u16(0);
    b.u32(0).u8(0x80).u8(payloadType).u16(1).u16(flags).u16(1);
    b.u8(entryType).u8(255).u16(500).u32(0).u16(0).u16(0).u32(0);
    return Padded(b);
  };
  MatchResult r = Codec::rtpMatch(packet(96, 0, 2).v.data(), 256);
  EXPECT_EQ(r.chance, 65536);
  EXPECT_EQ(r.length, 532u);
  EXPECT_EQ(Codec::rtpMatch(packet(14, 0, 2).v.data(), 256).chance, 1024);
  EXPECT_EQ(Codec::rtpMatch(packet(96, 8, 2).v.data(), 256).chance, 0);
  EXPECT_EQ(Codec::rtpMatch(packet(96, 0, 3).v.data(), 256).chance, 0);
  // An entry that would reach past the candidate is no match.
  EXPECT_EQ(Codec::rtpMatch(packet(96, 0, 2).v.data(), 30).chance, 0);

  Bytes many;
  many.u16(40).u16(0);
  for (int i = 0; i < 40; i++) many.u32(0).u8(0x80).u8(96).u16(i).u16(0).u16(0);
  r = Codec::rtpMatch(many.v.data(), static_cast<int>(many.v.size()));
  EXPECT_EQ(r.chance, std::numeric_limits<float>::max());
}

// A unit of `size` bytes after its length; like every unit an encoder writes, it ends with the
// stop bit of its payload, never with a zero byte.
Bytes Nal(int type, int temporal, bool firstSlice, size_t size = 10, int layer = 0) {
  Bytes b;
  b.u32(uint32_t(size)).u8(type << 1 | layer >> 5).u8((layer & 31) << 3 | temporal).u8(firstSlice ? 0x80 : 0);
  b.zeros(size - 4).u8(0x80);
  return b;
}

// A suffix SEI of the sub-layer holding an MD5 picture hash of three planes (payload `size` bytes).
Bytes PictureHashUnit(int temporal, int size = 49) {
  Bytes b;
  b.u32(54).u8(40 << 1).u8(temporal).u8(132).u8(uint8_t(size)).u8(0);
  for (int i = 0; i < 48; i++) b.u8(uint8_t(0x11 * (i % 15 + 1)));
  return b.u8(0x80);
}

// The bytes without their last n.
Bytes Cut(Bytes b, size_t n) {
  b.v.resize(b.v.size() - n);
  return b;
}

TEST(Mp4RepairRecogniserTest, HevcAccessUnits) {
  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t length;  // 0: no match
    bool keyframe;
  };
  const Bytes tail = Bytes().zeros(16);
  const Case cases[] = {
      // IDR first slice, second slice segment, then the next picture.
      {"idr of two segments", Bytes().add(Nal(19, 1, true)).add(Nal(19, 1, false)).add(Nal(1, 1, true)).add(tail), 28,
       true},
      // Parameter sets and a prefix SEI belong to the picture whose first slice follows them.
      {"headed idr",
       Bytes().add(Nal(32, 1, false)).add(Nal(33, 1, false)).add(Nal(34, 1, false)).add(Nal(39, 1, false))
           .add(Nal(19, 1, true)).add(Nal(39, 1, false)).add(Nal(1, 1, true)).add(tail),
       5 * 14, true},
      {"trailing before an idr", Bytes().add(Nal(1, 1, true)).add(Nal(19, 1, true)).add(tail), 14, false},
      // Every IRAP and leading type starts a picture of its own and is never merged into the one before.
      {"trailing before idr_n_lp", Bytes().add(Nal(1, 1, true)).add(Nal(20, 1, true)).add(tail), 14, false},
      {"trailing before cra", Bytes().add(Nal(0, 1, true)).add(Nal(21, 1, true)).add(tail), 14, false},
      {"trailing before rasl", Bytes().add(Nal(1, 1, true)).add(Nal(8, 1, true)).add(tail), 14, false},
      {"radl before trailing", Bytes().add(Nal(7, 1, true)).add(Nal(1, 1, true)).add(tail), 14, false},
      {"idr_n_lp is a sync sample", Bytes().add(Nal(20, 1, true)).add(Nal(1, 1, true)).add(tail), 14, true},
      {"cra is a sync sample", Bytes().add(Nal(21, 1, true)).add(Nal(20, 1, true)).add(tail), 14, true},
      {"bla is a sync sample", Bytes().add(Nal(16, 1, true)).add(Nal(16, 1, false)).add(Nal(1, 1, true)).add(tail),
       28, true},
      // An access unit delimiter opens a sample but ends one after it.
      {"delimited", Bytes().add(Nal(35, 1, false)).add(Nal(1, 1, true)).add(Nal(35, 1, false)).add(tail), 28, false},
      // A picture that ends exactly with the bytes is whole (the last one before the end of the data).
      {"ends with the bytes", Nal(1, 1, true), 14, false},
      // Filler, suffix SEI and an end of sequence behind a picture belong to it where their layer and
      // sub-layer may; reserved unit types and other units (motion packets read as units) end it.
      {"filler", Bytes().add(Nal(1, 2, true)).add(Nal(38, 2, false)).add(Nal(1, 2, true)).add(tail), 28, false},
      {"suffix sei", Bytes().add(Nal(1, 1, true)).add(Nal(40, 3, false)).add(Nal(1, 1, true)).add(tail), 28, false},
      {"end of sequence", Bytes().add(Nal(1, 1, true)).add(Nal(36, 1, false)).add(tail), 28, false},
      // An end of bitstream (two bytes, sub-layer 0) behind them too, and the next picture after it.
      {"end of bitstream",
       Bytes().add(Nal(1, 1, true)).add(Nal(36, 1, false)).add(Bytes().u32(2).u8(37 << 1).u8(1)).add(Nal(19, 1, true))
           .add(tail),
       34, false},
      {"end of bitstream that ends the bytes",
       Bytes().add(Nal(1, 1, true)).add(Bytes().u32(2).u8(36 << 1).u8(1)).add(Bytes().u32(2).u8(37 << 1).u8(1)), 26,
       false},
      {"end of bitstream without a sub-layer", Bytes().add(Nal(1, 1, true)).add(Bytes().u32(2).u8(37 << 1).u8(0))
           .add(tail), 14, false},
      {"reserved type 12", Bytes().add(Nal(1, 1, true)).add(Nal(12, 1, false)).add(tail), 14, false},
      {"reserved type 25", Bytes().add(Nal(1, 1, true)).add(Nal(25, 1, false)).add(tail), 14, false},
      {"filler of another sub-layer", Bytes().add(Nal(1, 2, true)).add(Nal(38, 1, false)).add(tail), 14, false},
      {"suffix sei of a lower sub-layer", Bytes().add(Nal(1, 2, true)).add(Nal(40, 1, false)).add(tail), 14, false},
      // x265 writes its picture hash (MD5 of three planes) at sub-layer 0 behind pictures of any.
      {"picture hash of sub-layer 0",
       Bytes().add(Nal(2, 2, true)).add(PictureHashUnit(1)).add(Nal(1, 1, true)).add(tail), 72, false},
      {"picture hash of sub-layer 0 with a wrong size",
       Bytes().add(Nal(2, 2, true)).add(PictureHashUnit(1, 48)).add(Nal(1, 1, true)).add(tail), 14, false},
      {"end of sequence of a sub-layer", Bytes().add(Nal(1, 1, true)).add(Nal(36, 2, false)).add(tail), 14, false},
      {"suffix of another layer", Bytes().add(Nal(1, 1, true)).add(Nal(40, 1, false, 10, 19)).add(tail), 14, false},
      // What is no picture, or only part of one, is no sample.
      {"delimiter and sei only", Bytes().add(Nal(35, 1, false)).add(Nal(39, 1, false)), 0, false},
      {"parameter sets only", Bytes().add(Nal(32, 1, false)).add(Nal(33, 1, false)).add(tail), 0, false},
      {"starts inside a picture", Bytes().add(Nal(1, 1, false)).add(Nal(1, 1, true)).add(tail), 0, false},
      {"second segment cut", Cut(Bytes().add(Nal(1, 1, true)).add(Nal(1, 1, false, 40)), 20), 0, false},
      // The slices of an access unit share its sub-layer: other bytes (24-bit sound) that read as
      // a slice of another leave the picture whole, also where they claim more than is left.
      {"segment of another sub-layer", Bytes().add(Nal(1, 1, true)).add(Nal(1, 5, false)).add(tail), 14, false},
      {"segment of another sub-layer cut", Cut(Bytes().add(Nal(1, 1, true)).add(Nal(1, 5, false, 40)), 20), 14,
       false},
      // A slice whose last bytes were never written (zeros) lost its end.
      {"slice ending in zeros", Bytes().add(Cut(Nal(1, 1, true, 40), 1)).add(Bytes().zeros(1)).add(tail), 0, false},
  };
  for (const Case& c : cases) {
    HEV1Codec hevc;
    MatchResult r = MatchBytes(hevc, c.bytes);
    EXPECT_EQ(r.length, c.length) << c.what;
    EXPECT_EQ(r.chance, c.length ? 1e10f : 0.0f) << c.what;
    if (c.length) EXPECT_EQ(r.keyframe, c.keyframe) << c.what;
  }
  // The next picture's first slice cut by the end leaves the picture before it whole.
  HEV1Codec hevc;
  EXPECT_EQ(MatchBytes(hevc, Cut(Bytes().add(Nal(1, 1, true)).add(Nal(1, 1, true, 40)), 20)).length, 14u);
}

// A context whose extradata is the decoder configuration record.
AVCodecContext* ContextWithRecord(const Bytes& record) {
  AVCodecContext* context = avcodec_alloc_context3(nullptr);
  if (!context) return nullptr;
  context->extradata = static_cast<uint8_t*>(av_mallocz(record.v.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  memcpy(context->extradata, record.v.data(), record.v.size());
  context->extradata_size = static_cast<int>(record.v.size());
  return context;
}

// A context whose extradata holds a Baseline SPS (4 bits of frame number, frames only) and PPS, as
// an avcC record.
AVCodecContext* BaselineAvcContext() {
  const Bytes sps = Bytes().u8(0x67).u8(0x42).u8(0xC0).u8(0x0A).u8(0xDA).u8(0x18).u8(0x99);
  const Bytes pps = Bytes().u8(0x68).u8(0xCE).u8(0x38).u8(0x80);
  return ContextWithRecord(
      Bytes().u8(1).u8(0x42).u8(0xC0).u8(0x0A).u8(0xFF).u8(0xE1).u16(7).add(sps).u8(1).u16(4).add(pps));
}

// IDR slice: first macroblock 0, type I, PPS 0, frame number 0, IDR id 0.
const Bytes kIdrSlice = Bytes().u32(5).u8(0x65).u8(0x88).u8(0x84).u8(0x21).u8(0x40);

// An SEI in front of a picture: its messages, read without the emulation prevention bytes, fill
// the unit up to the stop bit, or the unit (and the picture with it) is no sample.
TEST(Mp4RepairRecogniserTest, H264SeiInFrontOfAPicture) {
  AVCodecContext* context = BaselineAvcContext();
  ASSERT_NE(context, nullptr);
  const Bytes& idr = kIdrSlice;
  auto unregistered = [](uint32_t size, const Bytes& data) {
    Bytes payload = Bytes().u8(0x06).u8(5).u8(size);
    for (int i = 0; i < 16; i++) payload.u8(0x10 + i);  // UUID
    payload.add(data).u8(0x80);
    return Bytes().u32(uint32_t(payload.v.size())).add(payload);
  };
  struct Case {
    const char* what;
    Bytes sei;
    bool picture;
  };
  const Case cases[] = {
      {"text", unregistered(18, Bytes().str("ab")), true},
      // Payload 00 00 03: the 3 after an emulation prevention byte is data.
      {"escaped 3", unregistered(19, Bytes().u8(0).u8(0).u8(3).u8(3)), true},
      {"two escaped 3s", unregistered(22, Bytes().u8(0).u8(0).u8(3).u8(3).u8(0).u8(0).u8(3).u8(3)), true},
      {"escaped zeros", unregistered(21, Bytes().u8(0).u8(0).u8(3).u8(0).u8(0).u8(3).u8(1)), true},
      {"size past the stop bit", unregistered(20, Bytes().u8(0).u8(0).u8(3).u8(3)), false},
      {"size short of the stop bit", unregistered(18, Bytes().u8(0).u8(0).u8(3).u8(3)), false},
  };
  for (const Case& c : cases) {
    AVC1Codec avc;
    avc.context = context;
    const Bytes sample = Bytes().add(c.sei).add(idr);
    MatchResult r = MatchBytes(avc, sample);
    EXPECT_EQ(r.length, c.picture ? sample.v.size() : 0u) << c.what;
    EXPECT_EQ(r.keyframe, c.picture) << c.what;
  }
  // No IDR slice is unreferenced (nal_ref_idc 0) or predicted (P): 24-bit sound such as 00 05 F6 00 05
  // and 00 65 FE 00 65 FE was read as one, and its length field swallowed the pictures behind it.
  for (const Bytes& slice : {Bytes().u8(0x05).u8(0x88).u8(0x84).u8(0x21).u8(0x40),
                             Bytes().u8(0x65).u8(0xFE).u8(0x00).u8(0x65).u8(0xFE)}) {
    AVC1Codec avc;
    avc.context = context;
    EXPECT_EQ(MatchBytes(avc, Bytes().u32(5).add(slice)).length, 0u);
  }
  avcodec_free_context(&context);
}

// Behind a picture, a unit that runs past the bytes at hand leaves the picture whole unless it may
// be the picture's own filler data (0xFF bytes): 24-bit mono sound (00 4B 0F 00 6C 0F ...) reads as
// a filler unit of 4.9 MB, and the picture before it was refused.
TEST(Mp4RepairRecogniserTest, H264PictureBeforeAUnitThatRunsPastTheBytes) {
  AVCodecContext* context = BaselineAvcContext();
  ASSERT_NE(context, nullptr);
  Bytes sound = Bytes().u8(0x00).u8(0x4B).u8(0x0F);
  for (int i = 0; i < 40; i++) sound.u8(0x00).u8(uint8_t(0x6C + 3 * i)).u8(0x0F);
  Bytes filler = Bytes().u32(0x10000).u8(0x0C);
  for (int i = 0; i < 40; i++) filler.u8(0xFF);
  struct Case {
    const char* what;
    Bytes behind;
    bool picture;
  };
  const Case cases[] = {{"24-bit sound", sound, true}, {"filler data", filler, false}};
  for (const Case& c : cases) {
    AVC1Codec avc;
    avc.context = context;
    EXPECT_EQ(MatchBytes(avc, Bytes().add(kIdrSlice).add(c.behind)).length, c.picture ? kIdrSlice.v.size() : 0u)
        << c.what;
  }
  avcodec_free_context(&context);
}

// A stream whose parameter sets allow one layer has no slices of another: 24-bit sound behind a
// picture (00 9F 08 00 00 09 ...) that reads as one, claiming more than is left, leaves the picture
// whole. A stream of more layers, or one whose sets are not known, keeps the picture for cut.
TEST(Mp4RepairRecogniserTest, HevcSliceOfAnotherLayer) {
  // An hvcC record holding only a VPS: vps_max_layers_minus1 0 or 1.
  auto record = [](uint8_t layersByte) {
    return Bytes().zeros(22).u8(1).u8(0xA0).u16(1).u16(4).u8(0x40).u8(0x01).u8(0x0C).u8(layersByte);
  };
  const Bytes sample = Cut(Bytes().add(Nal(0, 1, true)).add(Nal(0, 1, false, 40, 1)), 20);
  struct Case {
    const char* what;
    AVCodecContext* context;
    uint32_t length;
  };
  const Case cases[] = {{"one layer", ContextWithRecord(record(0x01)), 14},
                        {"two layers", ContextWithRecord(record(0x11)), 0},
                        {"no parameter sets", nullptr, 0}};
  for (Case c : cases) {
    HEV1Codec hevc;
    hevc.context = c.context;
    EXPECT_EQ(MatchBytes(hevc, sample).length, c.length) << c.what;
    if (c.context) avcodec_free_context(&c.context);
  }
}

// The units in front of a picture's first slice are a few (delimiter, parameter sets, SEI): a long
// run of other units is no sample. Bytes that read as thousands of them were walked to their end
// from each unit, and the scan of a megabyte of them took minutes.
TEST(Mp4RepairRecogniserTest, LongRunOfUnitsBeforeAnySliceIsNoPicture) {
  AVCodecContext* context = BaselineAvcContext();
  ASSERT_NE(context, nullptr);
  const Bytes delimiter = Bytes().u32(2).u8(0x09).u8(0x10);
  const Bytes tail = Bytes().zeros(16);
  for (int units : {100, 4000}) {
    SCOPED_TRACE(std::to_string(units) + " units before the slice");
    const bool picture = units == 100;
    Bytes avcSample, hevcSample;
    for (int i = 0; i < units; i++) {
      avcSample.add(delimiter);
      hevcSample.add(Nal(39, 1, false));
    }
    avcSample.add(kIdrSlice);
    hevcSample.add(Nal(19, 1, true));
    AVC1Codec avc;
    avc.context = context;
    EXPECT_EQ(MatchBytes(avc, Bytes().add(avcSample).add(tail)).length, picture ? avcSample.v.size() : 0u);
    HEV1Codec hevc;
    EXPECT_EQ(MatchBytes(hevc, Bytes().add(hevcSample).add(tail)).length, picture ? hevcSample.v.size() : 0u);
  }
  avcodec_free_context(&context);
}

TEST(Mp4RepairRecogniserTest, PcmClaimsOneLearnedChunk) {
  PCMCodec pcm;
  Bytes any = Padded(Bytes());
  MatchResult r = MatchBytes(pcm, any);
  EXPECT_EQ(r.chance, 2);
  EXPECT_EQ(r.length, 0u);
  pcm.stats.chunkSize = 8192;
  EXPECT_EQ(MatchBytes(pcm, Padded(Bytes(), 9000)).length, 8192u);
  // The last, shorter chunk before the end of the data: what is left, in whole audio frames.
  pcm.pcmFrameSize = 4;
  EXPECT_EQ(MatchBytes(pcm, Padded(Bytes(), 1002)).length, 1000u);
}

// An MPEG-4 picture carries no length: it ends where the next sample opens, not at start codes
// that the sound behind it holds (16-bit samples 0, 0, 1, 1 read as a video object's code).
TEST(Mp4RepairRecogniserTest, Mpeg4PictureEndsWhereTheNextSampleOpens) {
  MP4VCodec mp4v;
  // Without a decoder the start codes alone tell the sample.
  mp4v.context = avcodec_alloc_context3(nullptr);
  ASSERT_NE(mp4v.context, nullptr);
  const Bytes picture = Bytes().u32(0x1B6).u32(0x51A2B3C4).u32(0x55667788);
  const Bytes sound = Bytes().u32(0x40FF40FF).zeros(4).u32(0x01000100).u32(0xFC01FC01);
  const Bytes gov = Bytes().u32(0x1B3).u8(0).u8(0x20).u8(0x10);
  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t length;
  };
  for (const Case& c : {Case{"next VOP", Bytes().add(picture).u32(0x1B6).u32(0x51000000), 12},
                        Case{"sound, next VOP", Bytes().add(picture).add(sound).u32(0x1B6).u32(0x51000000), 28},
                        Case{"sound, GOV", Bytes().add(picture).add(sound).add(gov).u32(0x1B6).u8(0x10), 28},
                        Case{"sound reading as a GOV, next VOP",
                             Bytes().add(picture).add(sound).u32(0x1B3).u32(0x40FF40FF).u32(0x1B6).u8(0x51), 36},
                        Case{"sound to the end", Bytes().add(picture).add(sound), 0}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MatchBytes(mp4v, c.bytes).length, c.length);
  }
  avcodec_free_context(&mp4v.context);
}

TEST(Mp4RepairRecogniserTest, LearnedStatistics) {
  EXPECT_EQ(GCD(3000, 4500), 1500);
  EXPECT_EQ(GCD(0, 7), 7);
  EXPECT_EQ(GCD(12, 0), 12);

  fftest::TempDir dir;
  Bytes media;
  for (int i = 0; i < 4; i++) media.u32(0x11223344).u32(0x55667788).zeros(4088);
  fftest::WriteAll(dir.Path("media.bin"), media.v);
  auto window = std::make_shared<BufferedAtom>(dir.Path("media.bin"));

  struct Case {
    std::vector<int32_t> sizes;
    int32_t chunkSize;
  };
  for (Case c : {Case{{4096, 4096, 4096, 1000}, 4096}, Case{{3000, 4500, 100}, 1500}, Case{{100, 150, 7}, 0}}) {
    auto track = std::make_shared<Track>();
    for (int32_t size : c.sizes) track->chunks.push_back(ChunkEntry{0, size, 0, 0});
    CodecStats stats;
    stats.init(track, window);
    EXPECT_EQ(stats.chunkSize, c.chunkSize);
  }

  // Two samples with the same beginning in a track of four chunks.
  auto track = std::make_shared<Track>();
  track->defaultSize = 4096;
  track->chunks = {ChunkEntry{0, 8192, 2, 0}, ChunkEntry{8192, 0, 0, 2}, ChunkEntry{8192, 0, 0, 2},
                   ChunkEntry{8192, 0, 0, 2}};
  CodecStats stats;
  stats.init(track, window);
  EXPECT_EQ(stats.beginnings8[0x1122334455667788LL], 1.0f + 262144);
  EXPECT_EQ(stats.beginnings4[0x11223344], 524288);

  // Samples outside the read window are an error text, not a read outside the file.
  track->chunks = {ChunkEntry{1 << 20, 16, 1, 0}};
  EXPECT_THROW(stats.init(track, window), std::string);
}

}  // namespace
}  // namespace mp4repair_test
