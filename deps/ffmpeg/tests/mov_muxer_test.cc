// MP4/MOV muxer additions: microsecond movie timescale, the apple-compatible
// mode for ProRes, ProRes compressor names, the spherical uuid box, SA3D in
// AAC entries and camera-motion tracks.
#include <gtest/gtest.h>

#include <cstring>

#include "ff_helpers.h"
#include "fixture.h"

extern "C" {
#include <libavutil/opt.h>
}

using namespace fftest;

namespace {

// Filled by ReadMvhd only; ReadTkhdDuration returns its value bare because a track header carries
// no timescale of its own and counts in the movie's.
struct Header {  // mvhd or tkhd
  uint32_t timescale = 0;  // mvhd only
  uint64_t duration = 0;
};

// The +8 steps over the box's size and type, so p[0] is the version byte. Version 0 stores
// creation and modification times in 32 bits each, putting the timescale at 4 + 4 + 4 = 12.
// Version 1 widens both times and the duration to 64 bits, which moves the timescale to 4 + 8 + 8
// = 20 and the duration to 24.
Header ReadMvhd(const std::vector<uint8_t>& d) {
  Box b;
  Header h;
  EXPECT_TRUE(FindBox(d, "moov/mvhd", &b));
  const uint8_t* p = &d[b.offset + 8];
  if (p[0] == 1) {
    h.timescale = ReadBe32(p + 20);
    h.duration = ReadBe64(p + 24);
  } else {
    h.timescale = ReadBe32(p + 12);
    h.duration = ReadBe32(p + 16);
  }
  return h;
}

// Tracks are counted from zero in file order, not by track ID. A track ID and a reserved word sit
// between the times and the duration, so the duration is at 20 in version 0 and at 28 in version
// 1. The result is in movie timescale units, so it can only be read together with ReadMvhd.
uint64_t ReadTkhdDuration(const std::vector<uint8_t>& d, int track) {
  Box b;
  EXPECT_TRUE(FindBox(d, "moov/trak#" + std::to_string(track) + "/tkhd", &b));
  const uint8_t* p = &d[b.offset + 8];
  return p[0] == 1 ? ReadBe64(p + 28) : ReadBe32(p + 20);
}

// Media timescale and duration of a track (mdhd).
std::pair<uint32_t, uint64_t> ReadMdhd(const std::vector<uint8_t>& d, int track) {
  Box b;
  EXPECT_TRUE(FindBox(d, "moov/trak#" + std::to_string(track) + "/mdia/mdhd", &b));
  const uint8_t* p = &d[b.offset + 8];
  if (p[0] == 1) return {ReadBe32(p + 20), ReadBe64(p + 24)};
  return {ReadBe32(p + 12), ReadBe32(p + 16)};
}

// First sample entry of a track's stsd.
Box SampleEntry(const std::vector<uint8_t>& d, int track) {
  Box stsd;
  EXPECT_TRUE(FindBox(d, "moov/trak#" + std::to_string(track) + "/mdia/minf/stbl/stsd", &stsd));
  // Entries begin 16 bytes in: 8 for the box header, 4 for version and flags, 4 for the entry
  // count.
  std::vector<Box> entries = ListBoxes(d, stsd.offset + 16, stsd.offset + stsd.size);
  EXPECT_FALSE(entries.empty());
  // An empty list gives a default Box, so the helper itself never indexes past the end; the failed
  // expectation above has already marked the test.
  return entries.empty() ? Box{} : entries[0];
}

// Copies exactly n bytes, embedded zeros included, so it suits four-character codes that have no
// terminator. The caller must keep at + n within the buffer.
std::string Text(const std::vector<uint8_t>& d, uint64_t at, size_t n) {
  return std::string(reinterpret_cast<const char*>(&d[at]), n);
}

// Holds one temporary directory for a whole suite. Tests share it, so a file name used twice is
// overwritten, and each test must produce the files it reads unless the suite setup did.
class MovMuxerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = new TempDir; }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Path(const std::string& name) { return dir_->Path(name); }
  static TempDir* dir_;
};
TempDir* MovMuxerTest::dir_ = nullptr;

// Muxes synthetic packets: video (ProRes) or camera-motion data.
struct SyntheticTrack {
  AVMediaType type = AVMEDIA_TYPE_VIDEO;
  AVCodecID codec = AV_CODEC_ID_PRORES;
  // Zero requests no particular tag and leaves the choice to the muxer, which may refuse the codec
  // if it has none for it.
  uint32_t tag = 0;
  int width = 1920;
  int packets = 30;
  // With the default 30 packets this makes 9,000,000 bytes, enough to fill more than two 4 MiB
  // chunks, so the first chunk's sample count reflects the size limit and not the end of the data.
  int packet_size = 300000;
  std::map<std::string, std::string> metadata;
};

// Writes a one-stream file without any encoder and returns 0, or the negative code of the first
// step that failed. A failed header is therefore visible to the caller as a plain return value,
// which the untagged camera-motion test relies on.
int MuxSynthetic(const std::string& path, const char* format, const SyntheticTrack& t,
                 const std::map<std::string, std::string>& muxer_options) {
  AVFormatContext* oc = nullptr;
  int ret = avformat_alloc_output_context2(&oc, nullptr, format, path.c_str());
  if (ret < 0) return ret;
  AVStream* st = avformat_new_stream(oc, nullptr);
  st->codecpar->codec_type = t.type;
  st->codecpar->codec_id = t.codec;
  st->codecpar->codec_tag = t.tag;
  if (t.type == AVMEDIA_TYPE_VIDEO) {
    st->codecpar->width = t.width;
    st->codecpar->height = 720;
  }
  // Packet times below are given in this unit, so a step of 1001 means 1001/24000 s per packet,
  // about 23.976 packets a second.
  st->time_base = {1, 24000};
  for (const auto& kv : t.metadata) av_dict_set(&st->metadata, kv.first.c_str(), kv.second.c_str(), 0);
  AVDictionary* opts = nullptr;
  for (const auto& kv : muxer_options) av_dict_set(&opts, kv.first.c_str(), kv.second.c_str(), 0);
  // Allocated before the first goto because C++ forbids a jump into the scope of a variable that
  // skips its initialisation.
  AVPacket* pkt = av_packet_alloc();
  if ((ret = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) goto end;
  // The call takes out the options it recognises and leaves the others in opts, which is why the
  // dictionary is still freed at the end.
  if ((ret = avformat_write_header(oc, &opts)) < 0) goto end;
  for (int i = 0; i < t.packets; ++i) {
    if ((ret = av_new_packet(pkt, t.packet_size)) < 0) goto end;
    // Each packet is filled with its own index, so payloads differ from one another.
    memset(pkt->data, i & 0xFF, t.packet_size);
    // Equal pts and dts mean no reordering, so the track starts at time zero without a composition
    // offset.
    pkt->pts = pkt->dts = int64_t(i) * 1001;
    pkt->duration = 1001;
    pkt->flags = AV_PKT_FLAG_KEY;
    pkt->stream_index = 0;
    ret = av_write_frame(oc, pkt);
    // av_write_frame leaves the reference with the caller. It has to be dropped before the next
    // av_new_packet, which would overwrite the only pointer to the buffer.
    av_packet_unref(pkt);
    if (ret < 0) goto end;
  }
  ret = av_write_trailer(oc);
// Success and failure both pass through here. The I/O context is closed before the format context
// is freed, since freeing the latter does not close it; avio_closep accepts a null pb, as after a
// failed open.
end:
  av_packet_free(&pkt);
  av_dict_free(&opts);
  avio_closep(&oc->pb);
  avformat_free_context(oc);
  return ret;
}

TEST_F(MovMuxerTest, MovieTimescaleIsMicroseconds) {
  // Without B-frames the first frame is presented at zero, so the duration has no reorder delay in
  // it: 300 frames × 1001/30000 s = 10.01 s, or 10010000 microseconds.
  ASSERT_TRUE(RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=30000/1001", "-frames:v", "300",
                             "-c:v", "libx264", "-bf", "0", "-video_track_timescale", "30000",
                             Path("ntsc.mp4")}));
  ASSERT_EQ(Remux(Path("ntsc.mp4"), Path("ntsc-out.mp4"), {"mp4"}), 0);
  std::vector<uint8_t> d = ReadAll(Path("ntsc-out.mp4"));
  Header mvhd = ReadMvhd(d);
  EXPECT_EQ(mvhd.timescale, 1000000u);
  EXPECT_EQ(mvhd.duration, 10010000u);
  EXPECT_EQ(ReadTkhdDuration(d, 0), 10010000u);

  // First frame presented one frame late: the empty edit is in microseconds.
  RemuxOptions late{"mp4"};
  // Only pts moves, by one frame of 1001 ticks at 1/30000 s; dts stays, so the delay has to be
  // expressed in the edit list.
  late.packet = [](AVPacket* p) { p->pts += 1001; };
  ASSERT_EQ(Remux(Path("ntsc.mp4"), Path("late.mp4"), late), 0);
  d = ReadAll(Path("late.mp4"));
  Box elst;
  ASSERT_TRUE(FindBox(d, "moov/trak/edts/elst", &elst));
  const uint8_t* p = &d[elst.offset + 8];
  // Version 0 entries use 32-bit fields, which the fixed offsets below assume: entry count at 4,
  // first entry's duration at 8 and its media time at 12.
  ASSERT_EQ(p[0], 0);
  // One entry for the gap and one for the media itself.
  ASSERT_EQ(ReadBe32(p + 4), 2u);
  EXPECT_EQ(ReadBe32(p + 8), 33366u);          // empty edit: 1001/30000 s, rounded down
  // A media time of -1, here as 32 bits, is what marks an edit as empty.
  EXPECT_EQ(ReadBe32(p + 12), 0xFFFFFFFFu);
}

// The ProRes profile is chosen by the sample entry's tag.
void KeepTag(AVStream* out, const AVStream* in) { out->codecpar->codec_tag = in->codecpar->codec_tag; }

// Shares one ProRes and AAC source file among its tests. The suite setup hides the base version,
// so it calls that first: Path needs the directory to exist. The teardown is inherited and removes
// it.
class AppleModeTest : public MovMuxerTest {
 protected:
  static void SetUpTestSuite() {
    MovMuxerTest::SetUpTestSuite();
    // Twelve frames at 24000/1001 fit inside the 0.5 s limit, as the last one starts at 11 ×
    // 1001/24000 = 0.459 s. Profile 2 gives the "apcn" tag that the tests look for. Video is
    // mapped as track 0 and audio as track 1.
    ok_ = RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=24000/1001", "-f", "lavfi",
                               "-i", "sine=sample_rate=48000", "-frames:v", "12", "-t", "0.5", "-c:v",
                               "prores_ks", "-profile:v", "2", "-c:a", "aac", "-video_track_timescale",
                         "24000", Path("prores.mov")});
  }
  // The outcome of the suite setup is checked before every test, so a failed encode is reported as
  // such and not as a missing input file.
  void SetUp() override { ASSERT_TRUE(ok_) << "fixture media could not be made"; }
  static bool ok_;
};
bool AppleModeTest::ok_ = false;

TEST_F(AppleModeTest, QuickTimeHeadersFollowTheProResTrack) {
  LogCapture log;
  RemuxOptions o{"mov", {{"apple", "1"}, {"movflags", "write_colr"}}};
  o.stream = KeepTag;
  ASSERT_EQ(Remux(Path("prores.mov"), Path("apple.mov"), o), 0);
  std::vector<uint8_t> d = ReadAll(Path("apple.mov"));

  Header mvhd = ReadMvhd(d);
  // The movie timescale is the video track's own, so the duration is exact: 12 frames × 1001 =
  // 12012 ticks, with no rounding to microseconds.
  EXPECT_EQ(mvhd.timescale, 24000u);
  EXPECT_EQ(mvhd.duration, 12u * 1001);
  EXPECT_TRUE(log.Contains("apple_spec: mvhd timesacle 24000, duration 12012"));
  EXPECT_EQ(ReadTkhdDuration(d, 0), 12u * 1001);
  // Kept for later: it is compared with the same track's duration in the file made without the
  // option.
  uint64_t audio_tkhd = ReadTkhdDuration(d, 1);

  Box entry = SampleEntry(d, 0);
  EXPECT_EQ(entry.type, "apcn");
  // Offsets follow the video sample entry: vendor at 20, temporal quality at 24, spatial quality
  // at 28. The compressor name is a fixed field at 50 holding a length byte and then the text at
  // 51.
  EXPECT_EQ(Text(d, entry.offset + 20, 4), "appl");
  EXPECT_EQ(ReadBe32(&d[entry.offset + 24]), 0u);
  EXPECT_EQ(ReadBe32(&d[entry.offset + 28]), 0x3FFu);
  EXPECT_EQ(d[entry.offset + 50], strlen("Apple ProRes 422"));
  EXPECT_EQ(Text(d, entry.offset + 51, 16), "Apple ProRes 422");
  EXPECT_TRUE(log.Contains("apple_spec: Vendor 'appl', Temporal Quality 0, Spatial Quality 0x3FF"));

  // Without the option: stock vendor, quality and movie timescale.
  RemuxOptions plain{"mov"};
  plain.stream = KeepTag;
  ASSERT_EQ(Remux(Path("prores.mov"), Path("plain.mov"), plain), 0);
  d = ReadAll(Path("plain.mov"));
  EXPECT_EQ(ReadMvhd(d).timescale, 1000000u);
  // the audio track's length, once in 1/24000 s and once in microseconds
  EXPECT_NEAR(double(audio_tkhd) * 1e6 / 24000, double(ReadTkhdDuration(d, 1)), 1e6 / 24000 + 1);
  entry = SampleEntry(d, 0);
  EXPECT_EQ(Text(d, entry.offset + 20, 4), "FFMP");
  EXPECT_EQ(ReadBe32(&d[entry.offset + 24]), 0x200u);
  // The compressor name does not depend on the option, unlike the vendor and quality above.
  EXPECT_EQ(Text(d, entry.offset + 51, 16), "Apple ProRes 422");
}

TEST_F(AppleModeTest, ColourTagUsesTheAppleMapping) {
  // Inputs are the stream's colour values, the want fields what the box must hold. Some pass
  // through (9/16/9), some fold together (matrix 5, 6 and 7 all become 6, transfer 6 and 7 become
  // 1), and others come out as 2, unspecified: 11/17/5 gives 2/2/6.
  struct Case {
    int primaries, trc, matrix;
    uint16_t want_primaries, want_trc, want_matrix;
  } cases[] = {
      {12, 7, 7, 2, 1, 6}, {1, 1, 1, 1, 1, 1}, {9, 16, 9, 9, 16, 9},
      {11, 17, 5, 2, 2, 6}, {5, 6, 6, 5, 1, 6}, {4, 18, 3, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.primaries << "/" << c.trc << "/" << c.matrix);
    LogCapture log;
    RemuxOptions o{"mov", {{"apple", "1"}, {"movflags", "write_colr"}}};
    o.stream = [&](AVStream* out, const AVStream* in) {
      KeepTag(out, in);
      // The callback also sees the audio stream, which needs its tag kept but no colour values.
      if (out->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return;
      out->codecpar->color_primaries = AVColorPrimaries(c.primaries);
      out->codecpar->color_trc = AVColorTransferCharacteristic(c.trc);
      out->codecpar->color_space = AVColorSpace(c.matrix);
    };
    ASSERT_EQ(Remux(Path("prores.mov"), Path("colr.mov"), o), 0);
    std::vector<uint8_t> d = ReadAll(Path("colr.mov"));
    Box entry = SampleEntry(d, 0), colr;
    // FindBox resolves paths from the start of its buffer, so the entry is cut out to make "apcn"
    // the root. Offsets in colr are then relative to this copy, not to the file.
    std::vector<uint8_t> one(d.begin() + entry.offset, d.begin() + entry.offset + entry.size);
    ASSERT_TRUE(FindBox(one, "apcn/colr", &colr));
    // After the four-character type come three big-endian 16-bit values, at 12, 14 and 16.
    EXPECT_EQ(Text(one, colr.offset + 8, 4), "nclc");
    EXPECT_EQ((one[colr.offset + 12] << 8) | one[colr.offset + 13], c.want_primaries);
    EXPECT_EQ((one[colr.offset + 14] << 8) | one[colr.offset + 15], c.want_trc);
    EXPECT_EQ((one[colr.offset + 16] << 8) | one[colr.offset + 17], c.want_matrix);
    EXPECT_TRUE(log.Contains("apple_spec: colr "));
  }
}

TEST_F(MovMuxerTest, AppleModeChunkSizeForProRes) {
  // The expected count is the most 300000-byte samples that fit under the limit. For the first
  // case 13 make 3,900,000 bytes, while a 14th would reach 4,200,000 and pass 4,194,304. In the
  // same way 6 fit in 2,097,152 and 3 in 1,048,576.
  struct Case {
    int width;
    const char* apple;
    uint32_t samples_per_chunk;
  } cases[] = {
      {1920, "1", 13},  // just under 4 MiB of 300000-byte samples
      {1024, "1", 6},   // just under 2 MiB
      {1920, "0", 3},   // stock 1 MiB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " apple " << c.apple);
    SyntheticTrack t;
    t.tag = MKTAG('a', 'p', 'c', 'n');
    t.width = c.width;
    ASSERT_EQ(MuxSynthetic(Path("chunks.mov"), "mov", t, {{"apple", c.apple}}), 0);
    std::vector<uint8_t> d = ReadAll(Path("chunks.mov"));
    Box stsc;
    ASSERT_TRUE(FindBox(d, "moov/trak/mdia/minf/stbl/stsc", &stsc));
    // Reads samples-per-chunk of the first stsc entry: 8 bytes of box header, 4 of version and
    // flags, 4 of entry count, 4 of first chunk number. A shorter last chunk, such as the 4
    // samples left after 13 + 13, would be in a later entry.
    EXPECT_EQ(ReadBe32(&d[stsc.offset + 20]), c.samples_per_chunk);
  }
}

// The option is accepted for MP4 and the remux succeeds; the output keeps the ordinary header
// values and the log gets the message exactly once.
TEST_F(MovMuxerTest, AppleModeOnMp4OnlyWarns) {
  ASSERT_TRUE(RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=25", "-frames:v", "5", "-c:v",
                             "libx264", Path("small.mp4")}));
  LogCapture log;
  ASSERT_EQ(Remux(Path("small.mp4"), Path("apple.mp4"), {"mp4", {{"apple", "1"}}}), 0);
  EXPECT_EQ(log.Count("apple_spec: incorrect track mode"), 1);
  std::vector<uint8_t> d = ReadAll(Path("apple.mp4"));
  Box entry = SampleEntry(d, 0);
  EXPECT_EQ(ReadBe32(&d[entry.offset + 20]), 0u);  // reserved, no vendor
  EXPECT_EQ(ReadMvhd(d).timescale, 1000000u);
}

TEST_F(MovMuxerTest, ProResWithoutKnownNameTakesTheEncoderText) {
  LogCapture log;
  SyntheticTrack t;
  // This tag has no built-in compressor name in the muxer, so the name field falls back to the
  // stream's "encoder" metadata set below.
  t.tag = MKTAG('a', 'p', 'c', 'o');
  t.packets = 2;
  // Only the headers are inspected, so two small packets are enough.
  t.packet_size = 1000;
  t.metadata = {{"encoder", "Field Recorder"}};
  ASSERT_EQ(MuxSynthetic(Path("apco.mov"), "mov", t, {}), 0);
  EXPECT_TRUE(log.Contains("missing compressor_name"));
  std::vector<uint8_t> d = ReadAll(Path("apco.mov"));
  Box entry = SampleEntry(d, 0);
  EXPECT_EQ(entry.type, "apco");
  // Length byte first, 14 here, then the text.
  EXPECT_EQ(d[entry.offset + 50], strlen("Field Recorder"));
  EXPECT_EQ(Text(d, entry.offset + 51, 14), "Field Recorder");
}

TEST_F(MovMuxerTest, SphericalUuidBoxNeedsBothEntries) {
  ASSERT_TRUE(RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x32:rate=25", "-frames:v", "5", "-c:v",
                             "libx264", Path("pano.mp4")}));
  // Compared byte for byte, so line breaks count too: there is none after the StereoMode element.
  const std::string xml =
      "<rdf:SphericalVideo xmlns:GSpherical='http://ns.google.com/videos/1.0/spherical/'\n"
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
      "<GSpherical:Spherical>true</GSpherical:Spherical>\n"
      "<GSpherical:Stitched>true</GSpherical:Stitched>\n"
      "<GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>\n"
      "<GSpherical:StereoMode>2D</GSpherical:StereoMode>"
      "<GSpherical:StitchingSoftware>Zorvalen</GSpherical:StitchingSoftware>\n"
      "<GSpherical:SourceCount>2</GSpherical:SourceCount>\n"
      "</rdf:SphericalVideo>\n";
  const uint8_t uuid[16] = {0xff, 0xcc, 0x82, 0x63, 0xf8, 0x55, 0x4a, 0x93,
                            0x88, 0x14, 0x58, 0x7a, 0x02, 0x52, 0x1f, 0xdd};
  // With spherical_mapping alone no box may appear; adding stereo_3d makes it appear.
  for (bool both : {false, true}) {
    SCOPED_TRACE(both);
    LogCapture log;
    RemuxOptions o{"mp4"};
    o.stream = [&](AVStream* out, const AVStream*) {
      av_dict_set(&out->metadata, "spherical_mapping", "equirectangular", 0);
      if (both) av_dict_set(&out->metadata, "stereo_3d", "2D", 0);
    };
    ASSERT_EQ(Remux(Path("pano.mp4"), Path("pano-out.mp4"), o), 0);
    std::vector<uint8_t> d = ReadAll(Path("pano-out.mp4"));
    Box box;
    bool found = FindBox(d, "moov/trak/uuid", &box);
    ASSERT_EQ(found, both);
    if (!both) continue;
    EXPECT_TRUE(log.Contains("write spherical equirectangular uuid metadata"));
    // The XML follows an 8-byte box header and the 16-byte identifier, hence 24, and it has no
    // terminating zero.
    EXPECT_EQ(box.size, 24 + xml.size());
    EXPECT_EQ(memcmp(&d[box.offset + 8], uuid, 16), 0);
    EXPECT_EQ(Text(d, box.offset + 24, xml.size()), xml);
    // after the media box, before any udta
    std::vector<Box> chain;
    ASSERT_TRUE(FindBoxChain(d, "moov/trak", &chain));
    // The chain runs from the outermost box inwards, so chain[1] is the trak. Skipping its 8-byte
    // header lists its direct children in file order.
    std::vector<Box> kids = ListBoxes(d, chain[1].offset + 8, chain[1].offset + chain[1].size);
    for (size_t i = 0; i < kids.size(); ++i)
      if (kids[i].type == "uuid") {
        EXPECT_EQ(kids[i - 1].type, "mdia");
        if (i + 1 < kids.size()) EXPECT_EQ(kids[i + 1].type, "udta");
      }
  }
}

TEST_F(MovMuxerTest, SpatialAudioRoundTrip) {
  ASSERT_TRUE(RunFfmpegTool({"-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "0.5", "-ac", "4", "-c:a",
                             "aac", Path("ambi.mp4")}));
  // The value matters, not just the key's presence: "1" yields the box, "true" does not.
  for (const char* value : {"1", "true"}) {
    SCOPED_TRACE(value);
    RemuxOptions o{"mp4"};
    o.stream = [&](AVStream* out, const AVStream*) { av_dict_set(&out->metadata, "spatial_audio", value, 0); };
    ASSERT_EQ(Remux(Path("ambi.mp4"), Path("ambi-out.mp4"), o), 0);
    std::vector<uint8_t> d = ReadAll(Path("ambi-out.mp4"));
    Box entry = SampleEntry(d, 0);
    ASSERT_EQ(entry.type, "mp4a");
    // Child boxes start after the 36 fixed bytes of a version 0 audio entry, its 8-byte header
    // included.
    std::vector<Box> kids = ListBoxes(d, entry.offset + 36, entry.offset + entry.size);
    bool want = std::string(value) == "1";
    // A lower bound, because other boxes may follow; only the first positions are fixed.
    ASSERT_GE(kids.size(), want ? 2u : 1u);
    EXPECT_EQ(kids[0].type, "esds");
    int sa3d = 0;
    for (const Box& k : kids) sa3d += k.type == "SA3D";
    EXPECT_EQ(sa3d, want ? 1 : 0);
    if (want) {
      ASSERT_EQ(kids[1].type, "SA3D");
      // After size and type come version 0, type 0, order 1, channel ordering 0 and normalisation
      // 0, then 4 channels mapped to 0, 1, 2, 3. First order needs (1 + 1)² = 4 channels, which
      // matches the "-ac 4" source.
      const uint8_t expected[36] = {0, 0, 0, 36, 'S', 'A', '3', 'D', 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                                    0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
      ASSERT_EQ(kids[1].size, 36u);
      EXPECT_EQ(memcmp(&d[kids[1].offset], expected, 36), 0);
    }
    AVFormatContext* fmt = nullptr;
    ASSERT_EQ(avformat_open_input(&fmt, Path("ambi-out.mp4").c_str(), nullptr, nullptr), 0);
    // Reading the file back must restore the key only when the box was written; in the "true" case
    // nothing else in the file carries it.
    AVDictionaryEntry* e = av_dict_get(fmt->streams[0]->metadata, "spatial_audio", nullptr, 0);
    EXPECT_EQ(e != nullptr, want);
    avformat_close_input(&fmt);
  }
}

TEST_F(MovMuxerTest, CameraMotionTrackRoundTrip) {
  // The tag makes the track, whatever the codec id (stream copy keeps the camm id,
  // other writers leave none or generic binary data).
  struct Case {
    const char* format;
    AVCodecID codec;
  } cases[] = {{"mp4", AV_CODEC_ID_CAMM}, {"mp4", AV_CODEC_ID_NONE}, {"mp4", AV_CODEC_ID_BIN_DATA},
               {"mov", AV_CODEC_ID_CAMM}, {"mov", AV_CODEC_ID_NONE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format << " codec " << avcodec_get_name(c.codec));
    LogCapture log;
    SyntheticTrack t;
    t.type = AVMEDIA_TYPE_DATA;
    t.codec = c.codec;
    t.tag = MKTAG('c', 'a', 'm', 'm');
    t.packets = 10;
    t.packet_size = 32;
    // The codec name is part of the file name, so every case writes its own file.
    std::string path = Path(std::string("camm-") + avcodec_get_name(c.codec) + "." + c.format);
    ASSERT_EQ(MuxSynthetic(path, c.format, t, {}), 0);
    EXPECT_TRUE(log.Contains("write camm tag"));
    std::vector<uint8_t> d = ReadAll(path);
    Box hdlr;
    ASSERT_TRUE(FindBox(d, "moov/trak/mdia/hdlr", &hdlr));
    // The handler type follows the box header, version and flags, and one 4-byte field; 12 more
    // reserved bytes put the name at 32.
    EXPECT_EQ(Text(d, hdlr.offset + 16, 4), "camm");
    const std::string name = "CameraMetadataMotionHandler";
    // Searched for, not compared whole, because MOV stores a length byte before the name and MP4 a
    // zero after it.
    EXPECT_NE(Text(d, hdlr.offset + 32, hdlr.size - 32).find(name), std::string::npos);
    Box entry = SampleEntry(d, 0);
    // A bare sample entry: size 16, the tag, six reserved bytes and data reference index 1.
    const uint8_t expected[16] = {0, 0, 0, 16, 'c', 'a', 'm', 'm', 0, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(entry.size, 16u);
    EXPECT_EQ(memcmp(&d[entry.offset], expected, 16), 0);

    AVFormatContext* fmt = nullptr;
    ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(fmt->nb_streams, 1u);
    const AVCodecParameters* par = fmt->streams[0]->codecpar;
    EXPECT_EQ(par->codec_type, AVMEDIA_TYPE_DATA);
    // Holds for all five cases, so the id is recovered from the file even when the writer gave
    // none or generic data.
    EXPECT_EQ(par->codec_id, AV_CODEC_ID_CAMM);
    EXPECT_STREQ(avcodec_get_name(par->codec_id), "camm");
    EXPECT_EQ(par->codec_tag, MKTAG('c', 'a', 'm', 'm'));
    AVPacket* pkt = av_packet_alloc();
    int n = 0;
    // Any negative result ends the loop, an error as well as end of file, so the count below is
    // what shows that every packet was read.
    while (av_read_frame(fmt, pkt) >= 0) {
      EXPECT_EQ(pkt->size, 32);
      ++n;
      av_packet_unref(pkt);
    }
    EXPECT_EQ(n, 10);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
  }
}


// The counterpart to the tagged case above: the same codec id with tag 0 gets the muxer's default
// entry, so the camera-motion path must depend on the tag and not on the binary data id.
TEST_F(MovMuxerTest, UntaggedBinaryDataStaysGpmd) {
  SyntheticTrack t;
  t.type = AVMEDIA_TYPE_DATA;
  t.codec = AV_CODEC_ID_BIN_DATA;
  t.packets = 4;
  t.packet_size = 16;
  const std::string path = Path("bin-data.mp4");
  ASSERT_EQ(MuxSynthetic(path, "mp4", t, {}), 0);
  std::vector<uint8_t> d = ReadAll(path);
  EXPECT_EQ(Text(d, SampleEntry(d, 0).offset + 4, 4), "gpmd");
}
// Patches the two four-character codes of a muxed file and reopens it. A "camm" in either place is
// enough for the codec id; with neither, the stream is still data but has no id.
TEST_F(MovMuxerTest, CameraMotionHandlerOrEntryGivesTheId) {
  SyntheticTrack t;
  t.type = AVMEDIA_TYPE_DATA;
  t.codec = AV_CODEC_ID_CAMM;
  t.tag = MKTAG('c', 'a', 'm', 'm');
  t.packets = 3;
  t.packet_size = 32;
  const std::string made = Path("camm-source.mp4");
  ASSERT_EQ(MuxSynthetic(made, "mp4", t, {}), 0);
  const std::vector<uint8_t> base = ReadAll(made);
  struct Case {
    const char* handler;
    const char* entry;
    AVCodecID want;
  } cases[] = {{"camm", "camm", AV_CODEC_ID_CAMM},
               {"camm", "abcd", AV_CODEC_ID_CAMM},  // the handler's id stays
               {"meta", "camm", AV_CODEC_ID_CAMM},
               {"meta", "abcd", AV_CODEC_ID_NONE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.handler) + "/" + c.entry);
    // A fresh copy per case, so one case's edits do not carry into the next.
    std::vector<uint8_t> d = base;
    Box hdlr;
    ASSERT_TRUE(FindBox(d, "moov/trak/mdia/hdlr", &hdlr));
    // Both edits replace four bytes with four, so no box size or chunk offset has to change.
    memcpy(&d[hdlr.offset + 16], c.handler, 4);
    Box entry = SampleEntry(d, 0);
    memcpy(&d[entry.offset + 4], c.entry, 4);
    const std::string path = Path("camm-edited.mp4");
    ASSERT_TRUE(WriteAll(path, d));
    AVFormatContext* fmt = nullptr;
    ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(fmt->nb_streams, 1u);
    EXPECT_EQ(fmt->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_DATA);
    EXPECT_EQ(fmt->streams[0]->codecpar->codec_id, c.want);
    // The tag comes from the sample entry even when the handler decides the id: camm/abcd reads as
    // the camera-motion id with tag "abcd".
    EXPECT_EQ(fmt->streams[0]->codecpar->codec_tag, MKTAG(c.entry[0], c.entry[1], c.entry[2], c.entry[3]));
    avformat_close_input(&fmt);
  }
}

// Unlike generic binary data, the camera-motion id has no default tag in either format, so writing
// the header fails and MuxSynthetic returns that negative code.
TEST_F(MovMuxerTest, CameraMotionIdWithoutTagFailsAtHeader) {
  for (const char* format : {"mp4", "mov"}) {
    SCOPED_TRACE(format);
    LogCapture log;
    SyntheticTrack t;
    t.type = AVMEDIA_TYPE_DATA;
    t.codec = AV_CODEC_ID_CAMM;
    t.tag = 0;
    t.packets = 1;
    t.packet_size = 32;
    EXPECT_LT(MuxSynthetic(Path(std::string("camm-untagged.") + format), format, t, {}), 0);
    EXPECT_TRUE(log.Contains("Could not find tag for codec camm in stream #0"));
    // The track is refused before its sample entry would be written, so this message must not
    // appear.
    EXPECT_FALSE(log.Contains("write camm tag"));
  }
}

}  // namespace
