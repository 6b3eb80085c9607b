// Sample tables read from a reference trak and rebuilt from found packets.
#include <gtest/gtest.h>

#include <numeric>

#include "box_builder.h"
#include "codec.h"
#include "track.h"

namespace mp4repair_test {
namespace {

using zor::mp4repair::Atom;
using zor::mp4repair::Codec;
using zor::mp4repair::Track;

Bytes SoundEntry(const std::string& type, int version, int channels, int bits, uint32_t v1FrameBytes) {
  Bytes e;
  e.zeros(6).u16(1).u16(version).u16(0).u32(0).u16(channels).u16(bits).u16(0).u16(0).u32(48000u << 16);
  if (version == 1) e.u32(1).u32(v1FrameBytes).u32(v1FrameBytes).u32(2);
  Bytes stsd;
  stsd.u32(0).u32(1).add(BoxBytes(type, e));
  return stsd;
}

Bytes Mdhd(int version, uint32_t timescale, uint64_t duration) {
  Bytes b;
  if (version == 1)
    b.u32(1u << 24).u64(0).u64(0).u32(timescale).u64(duration).u32(0);
  else
    b.u32(0).u32(0).u32(0).u32(timescale).u32(uint32_t(duration)).u32(0);
  return b;
}

Bytes Tkhd(int version) {
  Bytes b;
  if (version == 1)
    b.u32(1u << 24).u64(0).u64(0).u32(1).u32(0).u64(0).zeros(60);
  else
    b.u32(0).u32(0).u32(0).u32(1).u32(0).u32(0).zeros(60);
  return b;
}

struct TrakLayout {
  Bytes stsd = SoundEntry("sowt", 0, 2, 16, 0);
  Bytes stts = Bytes().u32(0).u32(1).u32(300).u32(1001);
  Bytes stsz = Bytes().u32(0).u32(0).u32(0);
  Bytes stsc = Bytes().u32(0).u32(1).u32(1).u32(1).u32(1);
  Bytes stco = Bytes().u32(0).u32(0);
  int version = 0;
  uint32_t timescale = 48000;
  uint64_t duration = 0;
  std::string handler = "soun";
  Bytes elst;  // empty: one edit from media time 1024
};

std::shared_ptr<Atom> Trak(const TrakLayout& s) {
  auto stbl = Node("stbl", {Leaf("stsd", s.stsd), Leaf("stts", s.stts), Leaf("stsz", s.stsz), Leaf("stsc", s.stsc),
                            Leaf("stco", s.stco)});
  auto mdia = Node("mdia", {Leaf("mdhd", Mdhd(s.version, s.timescale, s.duration)),
                            Leaf("hdlr", Bytes().u32(0).u32(0).str(s.handler).zeros(12)), Node("minf", {stbl})});
  auto elst = Leaf("elst", !s.elst.v.empty() ? s.elst
                          : s.version == 1 ? Bytes().u32(1u << 24).u32(1).u64(0).u64(1024).u32(1u << 16)
                                           : Bytes().u32(0).u32(1).u32(0).u32(1024).u32(1u << 16));
  return Node("trak", {Leaf("tkhd", Tkhd(s.version)), Node("edts", {elst}), mdia});
}

// Reads the tables the way Track::Parse does before it opens the decoder.
std::shared_ptr<Track> ReadTrack(const std::shared_ptr<Atom>& trak) {
  auto t = std::make_shared<Track>();
  t->codec = Codec::Parse(trak);
  t->trak = trak;
  if (auto hdlr = trak->AtomByName("hdlr"); hdlr && hdlr->content.size() >= 12)
    t->handlerType.assign(hdlr->content.begin() + 8, hdlr->content.begin() + 12);
  auto mdhd = trak->AtomByName("mdhd");
  t->timeScale = zor::mp4repair::HeaderTimeScale(*mdhd);
  t->duration = zor::mp4repair::HeaderDuration(*mdhd);
  t->GetSampleTimes(trak);
  t->GetSampleSizes(trak);
  t->GetChunkOffsets(trak);
  t->GetSampleToChunk(trak);
  return t;
}

TEST(Mp4RepairTrackTest, SoundDescriptionFrameSizeAndFactory) {
  EXPECT_EQ(Codec::Parse(Trak(TrakLayout()))->pcmFrameSize, 4);
  TrakLayout v1;
  v1.stsd = SoundEntry("lpcm", 1, 2, 16, 6);
  auto codec = Codec::Parse(Trak(v1));
  EXPECT_EQ(codec->pcmFrameSize, 6);
  EXPECT_EQ(codec->name, "lpcm");
  TrakLayout two;
  two.stsd = SoundEntry("sowt", 0, 1, 16, 0);
  two.stsd.v[7] = 2;  // two sample descriptions
  EXPECT_THROW(Codec::Parse(Trak(two)), std::string);
  EXPECT_EQ(Codec::Parse(Node("trak", {})), nullptr);
}

TEST(Mp4RepairTrackTest, FrameSizeOfEverySoundDescription) {
  // Version 2: bytes per packet (offset 72) over frames per packet (offset 76).
  auto v2 = [](uint32_t bytesPerPacket, uint32_t framesPerPacket, uint32_t channels = 2, uint32_t bits = 24) {
    Bytes e;
    e.zeros(6).u16(1).u16(2).u16(0).u32(0).u16(3).u16(16).u16(0xFFFE).u16(0).u32(65536);
    e.u32(72).u64(0x40F7700000000000ull).u32(channels).u32(0x7F000000).u32(bits).u32(12).u32(bytesPerPacket);
    e.u32(framesPerPacket);
    Bytes stsd;
    stsd.u32(0).u32(1).add(BoxBytes("lpcm", e));
    return stsd;
  };
  struct Case {
    Bytes stsd;
    int32_t frameSize;
  };
  const Case cases[] = {
      {SoundEntry("ulaw", 0, 2, 16, 0), 2},  // companded: one byte a sample whatever the size field says
      {SoundEntry("alaw", 0, 1, 16, 0), 1},
      {SoundEntry("in24", 1, 2, 16, 6), 6},
      {v2(6, 1), 6},
      {v2(0, 0), 6},  // no packet sizes: channels and bits
      {v2(0, 0, 70988, 959329079), 0},  // their product past 32 bits: unknown
      {v2(0, 0, 0x80000000u, 16), 0},  // negative channels
  };
  for (const Case& c : cases) {
    TrakLayout layout;
    layout.stsd = c.stsd;
    EXPECT_EQ(Codec::Parse(Trak(layout))->pcmFrameSize, c.frameSize);
  }
}

TEST(Mp4RepairTrackTest, OnlyKnownTypesHaveARecogniser) {
  for (const char* type : {"sowt", "twos", "lpcm", "ulaw", "alaw", "in24", "fl32", "avc1", "hvc1", "mp4a", "tmcd",
                           "text", "tx3g", "apch", "apcn", "apcs", "apco", "ap4h", "ap4x"})
    EXPECT_TRUE(zor::mp4repair::HasRecogniser(type)) << type;
  for (const char* type : {"Opus", "jpeg", "apcz", "c608", "zzzz"}) {
    EXPECT_FALSE(zor::mp4repair::HasRecogniser(type)) << type;
    TrakLayout layout;
    layout.stsd = SoundEntry(type, 0, 2, 16, 0);
    auto codec = Codec::Parse(Trak(layout));
    // The base answers no match anywhere: no bytes are claimed as uncompressed audio.
    std::vector<uint8_t> bytes(4096, 0x11);
    EXPECT_EQ(codec->Match(bytes.data(), static_cast<int>(bytes.size())).chance, 0) << type;
  }
}

TEST(Mp4RepairTrackTest, SampleTimes) {
  TrakLayout same;
  same.stts = Bytes().u32(0).u32(2).u32(2).u32(512).u32(1).u32(512);
  auto t = ReadTrack(Trak(same));
  EXPECT_EQ(t->constantDuration, 512);
  EXPECT_TRUE(t->sampleDurations.empty());

  TrakLayout pattern;
  pattern.stts = Bytes().u32(0).u32(2).u32(1).u32(3000).u32(1).u32(3003);
  t = ReadTrack(Trak(pattern));
  // The reference's varying durations are not laid over another recording's samples: without a
  // rate of the bitstream, the recovered samples take their mean, 3001.5, rounded in turn.
  t->packetOffsets.assign(5, 0);
  t->sampleCount = 5;
  t->FixTimes();
  EXPECT_EQ(t->constantDuration, 0);
  EXPECT_EQ(t->sampleDurations, (std::vector<int32_t>{3002, 3001, 3002, 3001, 3002}));
  EXPECT_EQ(t->duration, 15008);

  struct Case {
    std::vector<uint32_t> stts;  // count, delta pairs
    int32_t bitstream;
    int32_t constant;
  };
  const Case cases[] = {
      {{9, 512, 1, 0}, 0, 512},            // an end sample of duration 0
      {{2, 1000, 1, 2000, 2, 1000}, 0, 1200},  // variable rate: the mean
      {{2, 1000, 1, 2000, 2, 1000}, 1000, 1000},  // variable rate: the bitstream's rate
  };
  for (const Case& c : cases) {
    TrakLayout vfr;
    vfr.stts = Bytes().u32(0).u32(static_cast<uint32_t>(c.stts.size() / 2));
    for (uint32_t v : c.stts) vfr.stts.u32(v);
    t = ReadTrack(Trak(vfr));
    t->bitstreamDuration = c.bitstream;
    t->packetOffsets.assign(20, 0);
    t->sampleCount = 20;
    t->FixTimes();
    EXPECT_EQ(t->constantDuration, c.constant);
    EXPECT_EQ(t->duration, 20 * c.constant);
  }

  // A rate that does not divide the time scale: the reference's durations take turns, and the
  // recovered samples, rounded in turn, keep the rate's time to the unit however many they are.
  struct Fraction {
    const char* name;
    std::vector<uint32_t> stts;  // count, delta pairs
    int64_t ticks, per;           // the bitstream's picture duration, 0 without one
    int64_t duration;             // of 1000 samples
  };
  const Fraction fractions[] = {
      {"48 per second in 1/600", {1, 12, 1, 13, 1, 12, 1, 13}, 600, 48, 12500},
      {"23.976 in 1/1000", {2, 42, 1, 41, 1, 42}, 1000 * 1001, 24000, 41708},
      {"59.94 in 1/90000", {1, 1502, 1, 1501, 1, 1502, 1, 1501}, 90000 * 1001, 60000, 1501500},
      {"29.97 in 1/1000 by the mean", {1, 33, 1, 34, 1, 33}, 0, 1, 33333},
  };
  for (const Fraction& c : fractions) {
    SCOPED_TRACE(c.name);
    TrakLayout uneven;
    uneven.stts = Bytes().u32(0).u32(static_cast<uint32_t>(c.stts.size() / 2));
    for (uint32_t v : c.stts) uneven.stts.u32(v);
    t = ReadTrack(Trak(uneven));
    t->bitstreamDuration = c.ticks > 0 ? static_cast<int32_t>((c.ticks + c.per / 2) / c.per) : 0;
    t->bitstreamTicks = c.ticks;
    t->bitstreamPer = c.per;
    t->packetOffsets.assign(1000, 0);
    t->sampleCount = 1000;
    t->FixTimes();
    EXPECT_EQ(t->duration, c.duration);
    ASSERT_EQ(t->sampleDurations.size(), 1000u);
    EXPECT_EQ(std::accumulate(t->sampleDurations.begin(), t->sampleDurations.end(), int64_t(0)), c.duration);
    const auto [low, high] = std::minmax_element(t->sampleDurations.begin(), t->sampleDurations.end());
    EXPECT_LE(*high - *low, 1);
  }

  // Captions have no time but their table's: the recovered ones take the reference's own
  // durations in turn.
  struct Laid {
    std::vector<uint32_t> stts;  // count, delta pairs
    int32_t samples;
    std::vector<int32_t> durations;
  };
  const Laid laid[] = {
      {{2, 33, 1, 34, 1, 0}, 4, {33, 33, 34, 0}},  // as many as the reference's, its end sample too
      {{2, 600, 1, 100, 1, 500}, 3, {600, 600, 100}},
      {{2, 33, 1, 34, 1, 0}, 8, {33, 33, 34, 33, 33, 34, 33, 33}},  // more: repeated without the end sample
      // Captions, each followed by an empty sample: their turns stay.
      {{1, 999, 1, 1, 1, 999, 1, 1, 1, 999, 1, 0}, 9, {999, 1, 999, 1, 999, 1, 999, 1, 999}},
  };
  for (const Laid& c : laid) {
    TrakLayout text;
    text.handler = "sbtl";
    text.stts = Bytes().u32(0).u32(static_cast<uint32_t>(c.stts.size() / 2));
    for (uint32_t v : c.stts) text.stts.u32(v);
    t = ReadTrack(Trak(text));
    t->packetOffsets.assign(static_cast<size_t>(c.samples), 0);
    t->sampleCount = c.samples;
    t->FixTimes();
    EXPECT_EQ(t->constantDuration, 0);
    EXPECT_EQ(t->sampleDurations, c.durations);
    EXPECT_EQ(t->duration, std::accumulate(c.durations.begin(), c.durations.end(), int64_t(0)));
  }
}

// A version 1 table's offsets are signed. Read as unsigned, -512 was about 4.29e9: a picture shown
// before the first one decoded set the reference's first shown picture at 512 instead of 0, and a
// B-picture shown in front of the second sync sample was not one of its leading pictures.
TEST(Mp4RepairTrackTest, CompositionOffsetsOfAVersion1TableAreSigned) {
  using zor::mp4repair::CompositionOffsetsOf;
  const auto signed1 = Leaf("ctts", Bytes().u32(1u << 24).u32(2).u32(1).u32(512).u32(2).u32(uint32_t(-512)));
  EXPECT_EQ(CompositionOffsetsOf(*signed1, 10), (std::vector<int64_t>{512, -512, -512}));
  EXPECT_EQ(CompositionOffsetsOf(*signed1, 2), (std::vector<int64_t>{512, -512}));
  const auto unsigned0 = Leaf("ctts", Bytes().u32(0).u32(1).u32(2).u32(0x80000000u));
  EXPECT_EQ(CompositionOffsetsOf(*unsigned0, 10), (std::vector<int64_t>{0x80000000LL, 0x80000000LL}));

  Track first;
  first.constantDuration = 512;
  first.GetFirstShown(Node("trak", {Node("stbl", {signed1})}));
  EXPECT_EQ(first.referenceFirstShown, 0);

  // Sync samples 0 and 1; sample 2 is shown before sample 1 (at 0 against 512).
  const auto leading =
      Leaf("ctts", Bytes().u32(1u << 24).u32(3).u32(2).u32(0).u32(1).u32(uint32_t(-1024)).u32(1).u32(0));
  Track picture;
  picture.constantDuration = 512;
  EXPECT_EQ(picture.LeadingPictures(*Node("trak", {Node("stbl", {leading})}), 1, 4), 1);
}

TEST(Mp4RepairTrackTest, CountsBeyondTheirBoxThrow) {
  TrakLayout stts;
  stts.stts = Bytes().u32(0).u32(1000000).u32(1).u32(1);
  TrakLayout stsz;
  stsz.stsz = Bytes().u32(0).u32(0).u32(50000).u32(10);
  TrakLayout stsc;
  stsc.stsc = Bytes().u32(0).u32(7).u32(1).u32(1).u32(1);
  TrakLayout huge;
  huge.stts = Bytes().u32(0).u32(2).u32(0x7FFFFFFF).u32(1).u32(0x7FFFFFFF).u32(2);
  for (const TrakLayout* s : {&stts, &stsz, &stsc, &huge}) EXPECT_THROW(ReadTrack(Trak(*s)), std::string);

  // More chunks claimed than stco holds: only the offsets inside the box are used.
  TrakLayout stco;
  stco.stco = Bytes().u32(0).u32(100).u32(16);
  EXPECT_EQ(ReadTrack(Trak(stco))->chunks.size(), 1u);
}

TEST(Mp4RepairTrackTest, VersionOneHeadersAreReadAndWritten) {
  TrakLayout s;
  s.version = 1;
  s.duration = 0x1'0000'0000ULL;
  auto trak = Trak(s);
  auto t = ReadTrack(trak);
  EXPECT_EQ(t->timeScale, 48000);
  EXPECT_EQ(t->duration, 0x1'0000'0000LL);

  t->duration = 96000 * 3 + 1;
  t->WriteToAtoms(1000);
  EXPECT_EQ(zor::mp4repair::HeaderDuration(*trak->AtomByName("mdhd")), 96000 * 3 + 1);
  EXPECT_EQ(zor::mp4repair::HeaderTimeScale(*trak->AtomByName("mdhd")), 48000);
  // Version-1 edit: 64-bit segment duration, rounded up, and media time 0.
  auto elst = trak->AtomByName("elst");
  EXPECT_EQ(elst->ReadInt64(8), 6001);
  EXPECT_EQ(elst->ReadInt64(16), 0);
  auto tkhd = trak->AtomByName("tkhd");
  zor::mp4repair::SetTrackHeaderDuration(*tkhd, 0x2'0000'0000LL);
  EXPECT_EQ(zor::mp4repair::TrackHeaderDuration(*tkhd), 0x2'0000'0000LL);
  EXPECT_EQ(tkhd->ReadInt(20), 1);  // the track id is untouched
}

// Version 0 boxes of a reference whose rebuilt durations pass 32 bits (8 minutes in 1/10 000 000 s)
// become version 1 with their other fields kept; they held 0xFFFFFFFF (429.5 s) before.
TEST(Mp4RepairTrackTest, VersionZeroHeadersAndEditsWidenForDurationsPast32Bits) {
  constexpr int64_t kLong = 4'800'000'000;
  TrakLayout s;
  s.timescale = 10'000'000;
  s.duration = 20'000'000;
  // An empty edit of 2 s in front of the media's, from media time 1024.
  s.elst = Bytes().u32(0).u32(2).u32(20'000'000).u32(0xFFFFFFFF).u32(1u << 16).u32(20'000'000).u32(1024).u32(1u << 16);
  auto trak = Trak(s);
  auto mdhd = trak->AtomByName("mdhd");
  mdhd->WriteInt(0x7000'0001, 4);  // creation
  mdhd->WriteInt(0x7000'0002, 8);  // modification
  auto t = ReadTrack(trak);
  t->GetEdit(trak);
  t->duration = kLong;
  t->WriteToAtoms(10'000'000);
  ASSERT_EQ(mdhd->ReadUInt8(0), 1);
  EXPECT_EQ(mdhd->ContentSize(), 24 + 12);
  EXPECT_EQ(zor::mp4repair::HeaderTimeScale(*mdhd), 10'000'000);
  EXPECT_EQ(zor::mp4repair::HeaderDuration(*mdhd), kLong);
  zor::mp4repair::HeaderTimes times;
  ASSERT_TRUE(zor::mp4repair::ReadHeaderTimes(*mdhd, &times));
  EXPECT_EQ(times.creation, 0x7000'0001u);
  EXPECT_EQ(times.modification, 0x7000'0002u);
  auto elst = trak->AtomByName("elst");
  ASSERT_EQ(elst->ReadUInt8(0), 1);
  ASSERT_EQ(elst->ContentSize(), 8 + 2 * 20);
  EXPECT_EQ(elst->ReadUInt(4), 2u);
  EXPECT_EQ(elst->ReadInt64(8), 20'000'000);  // the empty edit keeps its delay
  EXPECT_EQ(elst->ReadInt64(16), -1);
  EXPECT_EQ(elst->ReadInt(24), 1 << 16);
  EXPECT_EQ(elst->ReadInt64(28), kLong - 1024);  // the media from its edit's start to its end
  EXPECT_EQ(elst->ReadInt64(36), 1024);
  EXPECT_EQ(elst->ReadInt(44), 1 << 16);

  // Movie and track headers of the same time scale: the track ID and the fields behind stay.
  auto tkhd = trak->AtomByName("tkhd");
  const std::vector<uint8_t> behind(tkhd->content.begin() + 24, tkhd->content.end());
  zor::mp4repair::SetTrackHeaderDuration(*tkhd, kLong);
  ASSERT_EQ(tkhd->ReadUInt8(0), 1);
  EXPECT_EQ(zor::mp4repair::TrackHeaderDuration(*tkhd), kLong);
  EXPECT_EQ(tkhd->ReadInt(20), 1);
  EXPECT_EQ(std::vector<uint8_t>(tkhd->content.begin() + 36, tkhd->content.end()), behind);
  auto mvhd = Leaf("mvhd", Bytes().u32(0).u32(5).u32(6).u32(10'000'000).u32(20'000'000).u32(1u << 16).zeros(76));
  zor::mp4repair::SetHeaderDuration(*mvhd, kLong);
  ASSERT_EQ(mvhd->ReadUInt8(0), 1);
  EXPECT_EQ(mvhd->ContentSize(), 100 + 12);
  EXPECT_EQ(zor::mp4repair::HeaderTimeScale(*mvhd), 10'000'000);
  EXPECT_EQ(zor::mp4repair::HeaderDuration(*mvhd), kLong);
  EXPECT_EQ(mvhd->ReadInt(32), 1 << 16);  // the rate behind the duration
  ASSERT_TRUE(zor::mp4repair::ReadHeaderTimes(*mvhd, &times));
  EXPECT_EQ(times.creation, 5u);
  EXPECT_EQ(times.modification, 6u);
  // A duration that fits leaves a version 0 box as it is.
  auto narrow = Leaf("mvhd", Bytes().u32(0).u32(5).u32(6).u32(1000).u32(2000).zeros(80));
  zor::mp4repair::SetHeaderDuration(*narrow, 0xFFFFFFFFLL);
  EXPECT_EQ(narrow->ReadUInt8(0), 0);
  EXPECT_EQ(zor::mp4repair::HeaderDuration(*narrow), 0xFFFFFFFFLL);
}

TEST(Mp4RepairTrackTest, EditListKeepsTheLastSecondsFraction) {
  auto trak = Trak(TrakLayout());
  auto t = ReadTrack(trak);
  t->duration = 95000;
  t->WriteToAtoms(600);
  EXPECT_EQ(trak->AtomByName("elst")->ReadInt(8), 1188);  // 1.979 s, not 1 s
  EXPECT_EQ(trak->AtomByName("elst")->ReadInt(12), 0);
  EXPECT_EQ(zor::mp4repair::RescaleUp(441001, 44100, 1000), 10001);
  EXPECT_EQ(zor::mp4repair::RescaleUp(100, 0, 600), 100);
}

// The edit that shows the media is the first one not empty: the empty edits before it keep the
// track's delay, the edits after it (which would show the media again) go.
TEST(Mp4RepairTrackTest, EditsBesideTheMediasEditAreKeptOrDropped) {
  auto edit = [](Bytes& b, int version, int64_t segment, int64_t media) {
    if (version == 1)
      b.u64(uint64_t(segment)).u64(uint64_t(media)).u32(1u << 16);
    else
      b.u32(uint32_t(segment)).u32(uint32_t(media)).u32(1u << 16);
  };
  struct Edit {
    int64_t segment, media;
  };
  struct Case {
    const char* name;
    int version;
    std::vector<Edit> edits;
    int32_t entry;
    int64_t delay;
    std::vector<Edit> written;
  } cases[] = {
      {"held back 5 s", 0, {{5000, -1}, {1000, 1024}}, 1, 5000, {{5000, -1}, {1980, 1024}}},
      {"two empty edits, 64-bit", 1, {{300, -1}, {200, -1}, {1000, 1024}}, 2, 500, {{300, -1}, {200, -1}, {1980, 1024}}},
      {"the media shown twice", 0, {{1000, 1024}, {500, 0}}, 0, 0, {{1980, 1024}}},
      {"no edit shows the media", 0, {{700, -1}, {800, -1}}, 0, 0, {{1980, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrakLayout s;
    s.version = c.version;
    s.elst = Bytes().u32(uint32_t(c.version) << 24).u32(uint32_t(c.edits.size()));
    for (const Edit& e : c.edits) edit(s.elst, c.version, e.segment, e.media);
    auto trak = Trak(s);
    auto t = ReadTrack(trak);
    t->GetEdit(trak);
    EXPECT_EQ(t->editEntry, c.entry);
    EXPECT_EQ(t->editDelay, c.delay);
    t->duration = 95000 + t->editMediaTime;
    t->WriteToAtoms(1000);
    auto elst = trak->AtomByName("elst");
    const int64_t size = c.version == 1 ? 20 : 12;
    ASSERT_EQ(elst->ReadUInt(4), c.written.size());
    ASSERT_EQ(elst->ContentSize(), 8 + size * int64_t(c.written.size()));
    for (size_t i = 0; i < c.written.size(); i++) {
      const int64_t at = 8 + size * int64_t(i);
      EXPECT_EQ(c.version == 1 ? elst->ReadInt64(at) : elst->ReadUInt(at), c.written[i].segment) << i;
      EXPECT_EQ(c.version == 1 ? elst->ReadInt64(at + 8) : elst->ReadInt(at + 4), c.written[i].media) << i;
    }
  }
}

// Pictures of 512 ticks decoded I0 P3 B1 B2 P6 B4 B5 P9, shown from the shift of two pictures on:
// with B7 and B8 cut away, P9 shows after the decode times end, and the edit reaches its end.
TEST(Mp4RepairTrackTest, EditReachesThePictureShownLast) {
  const std::vector<int32_t> offsets = {1024, 2048, 512, 512, 2048, 512, 512, 2048};
  struct Case {
    const char* name;
    size_t pictures;
    bool varying;
    int64_t presented;
  } cases[] = {
      {"cut behind a run of B-pictures", 8, false, 10 * 512},
      {"the same, durations per picture", 8, true, 10 * 512},
      {"ending on the run", 7, false, 7 * 512},
      {"shown in decode order", 0, false, 7 * 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto trak = Trak(TrakLayout());
    auto t = ReadTrack(trak);
    t->handlerType = "vide";
    t->timeScale = 15360;
    const size_t n = c.pictures ? c.pictures : 7;
    t->compositionOffsets.assign(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(c.pictures));
    t->compositionShift = c.pictures ? 1024 : 0;
    t->sampleDurations.clear();
    t->constantDuration = c.varying ? 0 : 512;
    if (c.varying) t->sampleDurations.assign(n, 512);
    t->duration = 512 * static_cast<int64_t>(n);
    EXPECT_EQ(t->PresentedDuration(), c.presented);
    t->WriteToAtoms(1000);
    auto elst = trak->AtomByName("elst");
    EXPECT_EQ(elst->ReadInt(8), zor::mp4repair::RescaleUp(c.presented, 15360, 1000));
    EXPECT_EQ(elst->ReadInt(12), t->compositionShift);
    // The media keeps its decode duration.
    EXPECT_EQ(zor::mp4repair::HeaderDuration(*trak->AtomByName("mdhd")), t->duration);
  }
}

TEST(Mp4RepairTrackTest, FixedSizeChunksAgreeBetweenReadingAndWriting) {
  struct Case {
    uint32_t stszSize;
    int channels;
    int64_t bytesPerSample;
  };
  // A sample size of 1 counts frames of the sound description; otherwise it is the byte size.
  for (Case c : {Case{4, 2, 4}, Case{1, 2, 4}, Case{2, 1, 2}}) {
    TrakLayout s;
    s.stsd = SoundEntry("sowt", 0, c.channels, 16, 0);
    s.stsz = Bytes().u32(0).u32(c.stszSize).u32(3000);
    s.stsc = Bytes().u32(0).u32(1).u32(1).u32(1000).u32(1);
    s.stco = Bytes().u32(0).u32(3).u32(100).u32(5000).u32(9000);
    auto t = ReadTrack(Trak(s));
    ASSERT_EQ(t->chunks.size(), 3u);
    EXPECT_EQ(t->chunks[0].size, 1000 * c.bytesPerSample) << c.stszSize;
    EXPECT_EQ(t->BytesPerSample(), c.bytesPerSample);
  }

  // Packets of 4096 and 2048 bytes of a 2-byte sample size: 2048 and 1024 samples per chunk.
  TrakLayout s;
  s.stsd = SoundEntry("sowt", 0, 1, 16, 0);
  s.stsz = Bytes().u32(0).u32(2).u32(0);
  auto trak = Trak(s);
  auto t = ReadTrack(trak);
  t->packetOffsets = {0, 4096};
  t->packetSizes = {4096, 2048};
  t->sampleCount = 3072;
  t->SaveSampleToChunk();
  auto stsc = trak->AtomByName("stsc");
  ASSERT_EQ(stsc->ReadInt(4), 2);
  EXPECT_EQ(stsc->ReadInt(8), 1);
  EXPECT_EQ(stsc->ReadInt(12), 2048);
  EXPECT_EQ(stsc->ReadInt(20), 2);
  EXPECT_EQ(stsc->ReadInt(24), 1024);
}

TEST(Mp4RepairTrackTest, RebuiltTables) {
  TrakLayout s;
  s.stsz = Bytes().u32(0).u32(0).u32(2).u32(10).u32(20);
  s.stco = Bytes().u32(0).u32(1).u32(64);
  s.stsc = Bytes().u32(0).u32(1).u32(1).u32(2).u32(1);
  auto trak = Trak(s);
  auto t = ReadTrack(trak);
  EXPECT_EQ(t->packetOffsets, (std::vector<int64_t>{64, 74}));
  t->Clear();
  t->packetOffsets = {40, 0x1'0000'0000LL};
  t->packetSizes = {7, 9};
  t->sampleSizes = {7, 9};
  t->sampleCount = 2;
  t->FixTimes();
  t->WriteToAtoms(600);

  auto stbl = trak->AtomByName("stbl");
  EXPECT_FALSE(trak->AtomByName("stco"));
  EXPECT_FALSE(trak->AtomByName("stss"));
  auto co64 = stbl->children.back();
  ASSERT_TRUE(co64->Is("co64"));
  EXPECT_EQ(co64->ReadInt(4), 2);
  EXPECT_EQ(co64->ReadInt64(16), 0x1'0000'0000LL);
  auto stts = trak->AtomByName("stts");
  EXPECT_EQ(stts->ContentSize(), 16);
  EXPECT_EQ(stts->ReadInt(8), 2);
  EXPECT_EQ(stts->ReadInt(12), 1001);
  auto stsz = trak->AtomByName("stsz");
  EXPECT_EQ(stsz->ReadInt(8), 2);
  EXPECT_EQ(stsz->ReadInt(16), 9);
}

// The rates that a sample entry states take the samples': the average always, a peak or buffer size
// only where below theirs, and a rate of 0 (not known) stays; a QuickTime sound entry holds its
// esds in a "wave" box.
TEST(Mp4RepairTrackTest, StatedBitRatesTakeTheSamples) {
  zor::mp4repair::BitRates rates;
  rates.average = 5000;
  rates.peak = 7000;
  rates.largest = 900;
  auto descriptor = [](uint32_t buffer, uint32_t peak, uint32_t average) {
    Bytes config;
    config.u8(0x40).u8(0x15).u8(buffer >> 16).u16(buffer & 0xFFFF).u32(peak).u32(average);
    Bytes es;
    es.u16(1).u8(0).u8(4).u8(0x80).u8(0x80).u8(0x80).u8(uint32_t(config.v.size())).add(config);
    return BoxBytes("esds", Bytes().u32(0).u8(3).u8(uint32_t(es.v.size())).add(es));
  };
  struct Case {
    bool visual;
    Bytes entry;                     // the sample entry's fields and boxes
    size_t rates;                    // where the stated buffer size, peak and average lie in the stsd content
    bool wideBuffer;                 // a btrt's buffer size (4 bytes), else an esds's (3)
    uint32_t buffer, peak, average;  // what they become
  };
  const std::vector<Case> cases = {
      // A visual entry's 70 bytes of fields; a peak above the samples' stays, the average is theirs.
      {true, Bytes().zeros(70).add(BoxBytes("btrt", Bytes().u32(0).u32(90000).u32(1000))), 8 + 86 + 8, true, 0,
       90000, 5000},
      // A version 1 QuickTime sound entry (20 + 16 bytes): an average of 0 stays, buffer and peak rise.
      // (behind the descriptors' version, tags, lengths, stream ID and flags, object and stream type)
      {false, Bytes().u16(1).zeros(18).zeros(16).add(BoxBytes("wave", Bytes().add(descriptor(100, 1000, 0)))),
       8 + 36 + 16 + 8 + 8 + 4 + 2 + 3 + 5 + 2, false, 900, 7000, 0},
  };
  for (size_t k = 0; k < cases.size(); k++) {
    SCOPED_TRACE(k);
    const Case& c = cases[k];
    Bytes stsd;
    stsd.u32(0).u32(1).add(BoxBytes(c.visual ? "avc1" : "mp4a", Bytes().zeros(6).u16(1).add(c.entry)));
    auto box = Leaf("stsd", stsd);
    zor::mp4repair::TakeBitRates(*box, c.visual, rates);
    const uint8_t* at = &box->content[c.rates];
    const uint32_t buffer = c.wideBuffer ? fftest::ReadBe32(at) : (uint32_t(at[0]) << 16) | (at[1] << 8) | at[2];
    at += c.wideBuffer ? 4 : 3;
    EXPECT_EQ(buffer, c.buffer);
    EXPECT_EQ(fftest::ReadBe32(at), c.peak);
    EXPECT_EQ(fftest::ReadBe32(at + 4), c.average);
  }
}

}  // namespace
}  // namespace mp4repair_test
