// Camera boxes read by the MP4 demuxer: the marker box, the trailer's free
// box, spatial-audio boxes, camm tracks and the timestamp helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "ff_helpers.h"
#include "fixture.h"

extern "C" {
#include <libavutil/mem.h>
}

using namespace fftest;

namespace {

const char kSignature[] = "8db42d694ccc418790edff439fe026bf";

std::vector<uint8_t> ZortPayload(size_t size, uint32_t version = 3, bool good_signature = true) {
  std::vector<uint8_t> p(size, 0xAB);
  memcpy(p.data(), kSignature, std::min<size_t>(32, size));
  if (!good_signature && size > 0) p[0] = 'X';
  if (size >= 36)
    for (int i = 0; i < 4; ++i) p[32 + i] = uint8_t(version >> (8 * i));
  return p;
}

// Opens the file with the hook, FFmpeg's allocations capped at 64 MB: a damaged count that
// would take gigabytes fails under the cap.
int OpenCapped(const std::string& path, AVFormatContext** fmt) {
  av_max_alloc(64 << 20);
  const int ret = OpenWithHook(path, fmt, nullptr);
  av_max_alloc(INT_MAX);
  return ret;
}

// A small MP4 by the tool: ftyp, free, mdat, moov.
class MovDemuxerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    ok_ = RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
                         "sine=sample_rate=48000", "-t", "1", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf",
                         "2", "-c:a", "aac", dir_->Path("base.mp4")});
    base_ = new std::vector<uint8_t>(ReadAll(dir_->Path("base.mp4")));
  }
  static void TearDownTestSuite() {
    delete base_;
    delete dir_;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << "fixture media could not be made"; }

  // Inserts a top-level box right after ftyp; returns the box's offset.
  static uint64_t InsertAfterFtyp(std::vector<uint8_t>* data, const std::vector<uint8_t>& box) {
    Box ftyp;
    EXPECT_TRUE(FindBox(*data, "ftyp", &ftyp));
    InsertBytes(data, ftyp.offset + ftyp.size, box, {});
    return ftyp.offset + ftyp.size;
  }

  // Writes data and opens it with the hook; returns the open result.
  int Open(const std::vector<uint8_t>& data, std::vector<MetaRegion>* regions, AVFormatContext** fmt) {
    std::string path = dir_->Path("case.mp4");
    EXPECT_TRUE(WriteAll(path, data));
    return OpenWithHook(path, fmt, regions);
  }
  // The same, allocations capped as OpenCapped caps them.
  int OpenDataCapped(const std::vector<uint8_t>& data, AVFormatContext** fmt) {
    std::string path = dir_->Path("case.mp4");
    EXPECT_TRUE(WriteAll(path, data));
    return OpenCapped(path, fmt);
  }

  static bool ok_;
  static TempDir* dir_;
  static std::vector<uint8_t>* base_;
};

bool MovDemuxerTest::ok_ = false;
TempDir* MovDemuxerTest::dir_ = nullptr;
std::vector<uint8_t>* MovDemuxerTest::base_ = nullptr;

TEST_F(MovDemuxerTest, MarkerBoxVariants) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    bool valid;
    const char* log;
  } cases[] = {
      {"exactly 44 bytes", ZortPayload(44), true, "found zorva 360 new mp4 format!"},
      {"longer payload", ZortPayload(300), true, "found zorva 360 new mp4 format!"},
      {"43 bytes", ZortPayload(43), false, "size of zort box should >= 44, zor box size is: 43"},
      {"empty", {}, false, "size of zort box should >= 44, zor box size is: 0"},
      {"signature differs", ZortPayload(44, 3, false), false, "zor box uuid not match"},
      {"version 2", ZortPayload(44, 2), false, "zort box version not match, version is: 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = *base_;
    uint64_t at = InsertAfterFtyp(&data, MakeBox("zort", c.payload));
    // A trailer after the marker box: payload of 100 bytes at the end.
    uint64_t free_at = data.size();
    std::vector<uint8_t> trailer(100, 0x5A);
    data.insert(data.end(), {0, 0, 0, 108, 'f', 'r', 'e', 'e'});
    data.insert(data.end(), trailer.begin(), trailer.end());

    LogCapture log;
    std::vector<MetaRegion> regions;
    AVFormatContext* fmt = nullptr;
    ASSERT_EQ(Open(data, &regions, &fmt), 0);
    EXPECT_EQ(fmt->nb_streams, 2u);
    EXPECT_TRUE(log.Contains(c.log));
    if (c.valid) {
      ASSERT_EQ(regions.size(), 2u);
      EXPECT_EQ(regions[0].key, "zor-meta-header-offset");
      EXPECT_EQ(regions[0].offset, int64_t(at + 8));
      EXPECT_EQ(regions[0].length, int64_t(c.payload.size()));
      EXPECT_EQ(regions[1].key, "zor-meta-tailer-offset");
      EXPECT_EQ(regions[1].offset, int64_t(free_at + 8 + 8));
      EXPECT_EQ(regions[1].length, 100 - 8);
    } else {
      EXPECT_TRUE(regions.empty());
    }
    avformat_close_input(&fmt);
  }
}

TEST_F(MovDemuxerTest, EveryTopLevelFreeBoxAfterTheMarkerIsReported) {
  std::vector<uint8_t> data = *base_;
  InsertAfterFtyp(&data, MakeBox("zort", ZortPayload(44)));
  // The tool's own 8-byte free box follows the marker: too small to hold a
  // trailer, read the stock way.
  uint64_t first = data.size();
  std::vector<uint8_t> a = MakeBox("free", std::vector<uint8_t>(20, 1));
  std::vector<uint8_t> b = MakeBox("free", std::vector<uint8_t>(4, 2));
  std::vector<uint8_t> c = MakeBox("free", std::vector<uint8_t>(8, 3));
  data.insert(data.end(), a.begin(), a.end());
  data.insert(data.end(), b.begin(), b.end());
  data.insert(data.end(), c.begin(), c.end());
  // A free box inside moov is not a trailer.
  std::vector<Box> chain;
  ASSERT_TRUE(FindBoxChain(data, "moov/trak", &chain));
  InsertBytes(&data, chain[1].offset, MakeBox("free", std::vector<uint8_t>(32, 4)), {chain[0]});
  first += 40;

  std::vector<MetaRegion> regions;
  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(Open(data, &regions, &fmt), 0);
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_EQ(regions[1].key, "zor-meta-tailer-offset");
  EXPECT_EQ(regions[1].offset, int64_t(first + 16));
  EXPECT_EQ(regions[1].length, 12);
  // payload 4: nothing after the 8 trailer bytes could be measured; 8 gives 0
  EXPECT_EQ(regions[2].offset, int64_t(first + 28 + 12 + 16));
  EXPECT_EQ(regions[2].length, 0);
  avformat_close_input(&fmt);
}

TEST_F(MovDemuxerTest, WithoutTheHookNothingIsReported) {
  std::vector<uint8_t> data = *base_;
  InsertAfterFtyp(&data, MakeBox("zort", ZortPayload(44)));
  std::vector<uint8_t> f = MakeBox("free", std::vector<uint8_t>(64, 0));
  data.insert(data.end(), f.begin(), f.end());
  std::string path = dir_->Path("nohook.mp4");
  ASSERT_TRUE(WriteAll(path, data));

  // No hook, only the function, only the opaque value.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    std::vector<MetaRegion> regions;
    AVFormatContext* fmt = avformat_alloc_context();
    if (variant == 1)
      fmt->meta_offset_cb = [](const char*, AVBufferRef*, void* o) {
        static_cast<std::vector<MetaRegion>*>(o)->push_back({});
      };
    if (variant == 2) fmt->meta_offset_opaque = &regions;
    LogCapture log;
    ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(log.Count("met zorvalen box, but callback not set"), 2);  // marker and trailer
    EXPECT_FALSE(log.Contains("found zorva 360 new mp4 format!"));
    EXPECT_TRUE(regions.empty());
    avformat_close_input(&fmt);
  }
}

TEST_F(MovDemuxerTest, TrailerRunningPastTheEndIsClampedToTheFile) {
  std::vector<uint8_t> data = *base_;
  InsertAfterFtyp(&data, MakeBox("zort", ZortPayload(44)));
  uint64_t at = data.size();
  std::vector<uint8_t> f = MakeBox("free", std::vector<uint8_t>(50, 0));
  WriteBe32(f.data(), 1000000);  // declares far more than the file holds
  data.insert(data.end(), f.begin(), f.end());
  std::vector<MetaRegion> regions;
  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(Open(data, &regions, &fmt), 0);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[1].offset, int64_t(at + 16));
  EXPECT_EQ(regions[1].length, 50 - 8);
  avformat_close_input(&fmt);
}

// Memory input whose size is unknown, so box sizes are taken as declared.
struct MemInput {
  std::vector<uint8_t> data;
  int64_t pos = 0;
  static int Read(void* o, uint8_t* buf, int n) {
    auto* m = static_cast<MemInput*>(o);
    if (m->pos >= int64_t(m->data.size())) return AVERROR_EOF;
    n = int(std::min<int64_t>(n, int64_t(m->data.size()) - m->pos));
    memcpy(buf, m->data.data() + m->pos, n);
    m->pos += n;
    return n;
  }
  static int64_t Seek(void* o, int64_t off, int whence) {
    auto* m = static_cast<MemInput*>(o);
    whence &= ~AVSEEK_FORCE;
    if (whence == SEEK_SET) return m->pos = off;
    if (whence == SEEK_CUR) return m->pos += off;
    return -1;  // no size, no seeking from the end
  }
};

TEST_F(MovDemuxerTest, HugeMarkerBoxIsNotAllocatedWhole) {
  MemInput in;
  in.data = *base_;
  std::vector<uint8_t> zort = MakeBox("zort", ZortPayload(44));
  WriteBe32(zort.data(), 0x7FFFFF00);  // declared, the file ends after 44 bytes
  uint64_t at = in.data.size();
  in.data.insert(in.data.end(), zort.begin(), zort.end());

  av_max_alloc(16 << 20);
  std::vector<MetaRegion> regions;
  AVFormatContext* fmt = avformat_alloc_context();
  fmt->meta_offset_cb = [](const char* key, AVBufferRef* rec, void* o) {
    MetaRegion r{key, 0, 0};
    memcpy(&r.offset, rec->data, 8);
    memcpy(&r.length, rec->data + 8, 8);
    static_cast<std::vector<MetaRegion>*>(o)->push_back(r);
  };
  fmt->meta_offset_opaque = &regions;
  const int kBuf = 4096;
  fmt->pb = avio_alloc_context(static_cast<uint8_t*>(av_malloc(kBuf)), kBuf, 0, &in, MemInput::Read, nullptr,
                               MemInput::Seek);
  int ret = avformat_open_input(&fmt, nullptr, nullptr, nullptr);
  av_max_alloc(INT_MAX);
  ASSERT_EQ(ret, 0);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].offset, int64_t(at + 8));
  EXPECT_EQ(regions[0].length, 0x7FFFFF00 - 8);
  AVIOContext* pb = fmt->pb;
  avformat_close_input(&fmt);
  av_freep(&pb->buffer);
  avio_context_free(&pb);
}

// Inserts a box into the audio sample entry (after esds).
std::vector<uint8_t> WithAudioEntryBox(const std::vector<uint8_t>& base, const std::vector<uint8_t>& box) {
  std::vector<uint8_t> data = base;
  std::vector<Box> chain;
  EXPECT_TRUE(FindBoxChain(data, "moov/trak#1/mdia/minf/stbl/stsd/mp4a", &chain));
  InsertBytes(&data, chain.back().offset + chain.back().size, box, chain);
  return data;
}

std::vector<uint8_t> Sa3dPayload(uint32_t order, uint32_t channels, size_t map_entries) {
  std::vector<uint8_t> p = {0, 0};
  PutBe32(&p, order);
  p.push_back(0);
  p.push_back(0);
  PutBe32(&p, channels);
  for (size_t i = 0; i < map_entries; ++i) PutBe32(&p, uint32_t(i));
  return p;
}

TEST_F(MovDemuxerTest, SpatialAudioBoxes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> box;
    int open_result;
    bool spatial;
    const char* log;
  } cases[] = {
      {"order 1, 4 channels", MakeBox("SA3D", Sa3dPayload(1, 4, 4)), 0, true, nullptr},
      {"order 1, 9 channels", MakeBox("SA3D", Sa3dPayload(1, 9, 9)), 0, false,
       "invalid param in spatial audio box, channels: 9, ambisonic_order: 1"},
      {"order 0, 1 channel", MakeBox("SA3D", Sa3dPayload(0, 1, 1)), 0, true, nullptr},
      {"channel count beyond the box", MakeBox("SA3D", Sa3dPayload(999, 1000000, 2)), 0, false,
       "spatial audio box too small for 1000000 channels"},
      {"payload under 8 bytes", MakeBox("SA3D", {0, 0, 0, 0, 0, 0, 0}), AVERROR_INVALIDDATA, false,
       "Empty spatial audio box"},
      {"SAND version 0", MakeBox("SAND", {0}), 0, false, nullptr},
      {"SAND empty", MakeBox("SAND", {}), AVERROR_INVALIDDATA, false, "Empty non-diegetic audio box"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    AVFormatContext* fmt = nullptr;
    int ret = Open(WithAudioEntryBox(*base_, c.box), nullptr, &fmt);
    EXPECT_EQ(ret, c.open_result);
    if (c.log) EXPECT_TRUE(log.Contains(c.log));
    if (ret < 0) continue;
    AVStream* audio = fmt->streams[1];
    ASSERT_EQ(audio->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
    AVDictionaryEntry* e = av_dict_get(audio->metadata, "spatial_audio", nullptr, 0);
    if (c.spatial) {
      ASSERT_NE(e, nullptr);
      EXPECT_STREQ(e->value, "1");
    } else {
      EXPECT_EQ(e, nullptr);
    }
    EXPECT_EQ(fmt->streams[1]->disposition & AV_DISPOSITION_NON_DIEGETIC, 0);
    avformat_close_input(&fmt);
  }
}

TEST_F(MovDemuxerTest, SpatialAudioBoxesBeforeAnyStreamAreIgnored) {
  for (const char* type : {"SA3D", "SAND"}) {
    SCOPED_TRACE(type);
    std::vector<uint8_t> data = *base_;
    InsertAfterFtyp(&data, MakeBox(type, {}));  // even an invalid one
    AVFormatContext* fmt = nullptr;
    ASSERT_EQ(Open(data, nullptr, &fmt), 0);
    EXPECT_EQ(av_dict_get(fmt->streams[1]->metadata, "spatial_audio", nullptr, 0), nullptr);
    avformat_close_input(&fmt);
  }
}

TEST_F(MovDemuxerTest, DtsToPtsFollowsTheCompositionOffsets) {
  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(Open(*base_, nullptr, &fmt), 0);
  AVStream* video = fmt->streams[0];
  AVPacket* pkt = av_packet_alloc();
  int checked = 0, shifted = 0;
  int64_t last_dts = 0;
  std::vector<std::pair<int64_t, int64_t>> read;  // dts, pts
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == 0) {
      int64_t pts = -12345;
      int found = -1;
      ASSERT_EQ(avformat_mov_dts_to_pts(video, pkt->dts, &pts, &found), 0);
      EXPECT_EQ(pts, pkt->pts) << "dts " << pkt->dts;
      EXPECT_EQ(found, 1);
      shifted += pts != pkt->dts;
      last_dts = pkt->dts;
      read.push_back({pkt->dts, pkt->pts});
      ++checked;
    }
    av_packet_unref(pkt);
  }
  EXPECT_EQ(checked, 25);
  EXPECT_GT(shifted, 0);  // B-frames: presentation differs from decoding
  // The same answers backwards and in jumps as in the order read.
  for (size_t i = 0; i < 2 * read.size(); ++i) {
    const auto& [dts, want] = read[i < read.size() ? read.size() - 1 - i : (i * 7) % read.size()];
    int64_t pts = 0;
    ASSERT_EQ(avformat_mov_dts_to_pts(video, dts, &pts, nullptr), 0);
    EXPECT_EQ(pts, want) << "dts " << dts;
  }

  int64_t pts = 0;
  EXPECT_EQ(avformat_mov_dts_to_pts(video, last_dts + 100000, &pts, nullptr), -1);
  EXPECT_EQ(pts, last_dts + 100000);
  EXPECT_EQ(avformat_mov_dts_to_pts(nullptr, 0, &pts, nullptr), -1);
  EXPECT_EQ(avformat_mov_dts_to_pts(video, 0, nullptr, nullptr), -1);

  // The audio track has no composition offsets.
  int found = -1;
  pts = -1;
  EXPECT_EQ(avformat_mov_dts_to_pts(fmt->streams[1], 2048, &pts, &found), 0);
  EXPECT_EQ(pts, 2048);
  EXPECT_EQ(found, 0);
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
}

TEST_F(MovDemuxerTest, FirstDtsOfTheStream) {
  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(Open(*base_, nullptr, &fmt), 0);
  ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  ASSERT_EQ(avformat_seek_file(fmt, -1, INT64_MIN, 0, 0, 0), 0);
  int64_t first[2] = {AV_NOPTS_VALUE, AV_NOPTS_VALUE};
  while (av_read_frame(fmt, pkt) >= 0) {
    if (first[pkt->stream_index] == AV_NOPTS_VALUE) first[pkt->stream_index] = pkt->dts;
    av_packet_unref(pkt);
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(av_stream_get_first_dts(fmt->streams[i]), AV_NOPTS_VALUE);
    EXPECT_EQ(av_stream_get_first_dts(fmt->streams[i]), first[i]);
  }
  EXPECT_LT(first[0], 0);  // B-frames start decoding before zero
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
}

// A video track whose sample size box gives one size and a count of millions, in its first chunk
// (or in its first two, the second inside the file too): only the samples before the first that
// begins past the end of the file are indexed, in little memory (stock took gigabytes).
TEST_F(MovDemuxerTest, ConstantSizeSamplesPastTheFileEndAreNotIndexed) {
  Box stsz, stsc, stco;
  ASSERT_TRUE(FindBox(*base_, "moov/trak/mdia/minf/stbl/stsz", &stsz));
  ASSERT_TRUE(FindBox(*base_, "moov/trak/mdia/minf/stbl/stsc", &stsc));
  ASSERT_TRUE(FindBox(*base_, "moov/trak/mdia/minf/stbl/stco", &stco));
  ASSERT_GE(ReadBe32(&(*base_)[stco.offset + 12]), 2u);
  const uint32_t chunk = ReadBe32(&(*base_)[stco.offset + 16]);
  ASSERT_LT(ReadBe32(&(*base_)[stco.offset + 20]), base_->size());
  struct Case {
    uint32_t size, count, per_chunk;
    int64_t entries;
  } cases[] = {
      {1, 25, 25, 25},
      {1, 80000000, 80000000, int64_t(base_->size() - chunk)},
      {7, 80000000, 80000000, int64_t((base_->size() - chunk + 6) / 7)},
      {7, 160000000, 80000000, int64_t((base_->size() - chunk + 6) / 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " samples of " << c.size << " bytes, " << c.per_chunk
                                      << " a chunk");
    std::vector<uint8_t> data = *base_;
    WriteBe32(&data[stsz.offset + 12], c.size);
    WriteBe32(&data[stsz.offset + 16], c.count);
    WriteBe32(&data[stsc.offset + 12], 1);  // one run from the first chunk on
    WriteBe32(&data[stsc.offset + 16], 1);
    WriteBe32(&data[stsc.offset + 20], c.per_chunk);
    AVFormatContext* fmt = nullptr;
    const int ret = OpenDataCapped(data, &fmt);
    ASSERT_EQ(ret, 0);
    EXPECT_EQ(avformat_index_get_entries_count(fmt->streams[0]), c.entries);
    avformat_close_input(&fmt);
  }
}

// The video track's edit list played over and over (its one edit repeated), also over the
// file-many one-byte samples of a damaged sample size box: a few plays keep every sample each
// time; thousands keep no more than sixteen times the samples, in little memory and time (stock
// indexed the track once an edit, hundreds of megabytes for a file of some kilobytes).
TEST_F(MovDemuxerTest, EditListPlayingTheTrackOverAndOverIsBounded) {
  std::vector<Box> elst;
  Box stsz, stsc, stco;
  ASSERT_TRUE(FindBoxChain(*base_, "moov/trak/edts/elst", &elst));
  ASSERT_TRUE(FindBox(*base_, "moov/trak/mdia/minf/stbl/stsz", &stsz));
  ASSERT_TRUE(FindBox(*base_, "moov/trak/mdia/minf/stbl/stsc", &stsc));
  ASSERT_TRUE(FindBox(*base_, "moov/trak/mdia/minf/stbl/stco", &stco));
  const Box& list = elst.back();
  ASSERT_EQ((*base_)[list.offset + 8], 0) << "version 0 entries of 12 bytes";
  ASSERT_EQ(ReadBe32(&(*base_)[list.offset + 12]), 1u);
  const std::vector<uint8_t> entry(base_->begin() + list.offset + 16, base_->begin() + list.offset + 28);
  const int64_t chunk = ReadBe32(&(*base_)[stco.offset + 16]);
  struct Case {
    uint32_t plays;
    bool one_byte_samples;
    int64_t entries;  // exact; -1: bounded and cut
  } cases[] = {
      {1, false, 25},
      {3, false, 75},
      {5000, false, -1},
      {1500, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.plays << " plays" << (c.one_byte_samples ? " of one-byte samples" : ""));
    std::vector<uint8_t> data = *base_;
    if (c.one_byte_samples) {
      WriteBe32(&data[stsz.offset + 12], 1);
      WriteBe32(&data[stsz.offset + 16], 80000000);
      WriteBe32(&data[stsc.offset + 12], 1);  // one run from the first chunk on
      WriteBe32(&data[stsc.offset + 16], 1);
      WriteBe32(&data[stsc.offset + 20], 80000000);
    }
    WriteBe32(&data[list.offset + 12], c.plays);
    std::vector<uint8_t> more;
    for (uint32_t i = 1; i < c.plays; ++i) more.insert(more.end(), entry.begin(), entry.end());
    InsertBytes(&data, list.offset + list.size, more, elst);
    const int64_t samples = c.one_byte_samples ? int64_t(data.size()) - chunk : 25;  // as many as the file holds
    LogCapture log;
    AVFormatContext* fmt = nullptr;
    const int ret = OpenDataCapped(data, &fmt);
    ASSERT_EQ(ret, 0);
    const int64_t entries = avformat_index_get_entries_count(fmt->streams[0]);
    EXPECT_FALSE(log.Contains("Cannot add index entry"));
    EXPECT_EQ(log.Contains("and the edits after it left out"), c.entries < 0);
    if (c.entries >= 0) {
      EXPECT_EQ(entries, c.entries);
    } else {
      EXPECT_GE(entries, 16 * samples);
      EXPECT_LE(entries, 16 * samples + 2 * int64_t(c.plays));
    }
    AVPacket* pkt = av_packet_alloc();
    int64_t packets = 0;
    while (av_read_frame(fmt, pkt) >= 0) {
      packets += pkt->stream_index == 0;
      av_packet_unref(pkt);
    }
    EXPECT_GT(packets, 0);
    EXPECT_LE(packets, entries);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
  }
}

// A sync sample group description (version 1, entries of one byte) whose count claims up to two
// billion entries in a box of one: the count is cut to the box, the recording opens in little
// memory (stock zeroed a table of the whole count, 2 GB, and under a cap refused the file).
TEST_F(MovDemuxerTest, SampleGroupDescriptionCountIsCutToItsBox) {
  std::vector<Box> stbl;
  ASSERT_TRUE(FindBoxChain(*base_, "moov/trak/mdia/minf/stbl", &stbl));
  for (uint32_t count : {1u, 2000000u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(::testing::Message() << count << " entries");
    std::vector<uint8_t> sgpd = {1, 0, 0, 0, 's', 'y', 'n', 'c'};
    for (uint32_t v : {1u, count}) PutBe32(&sgpd, v);
    sgpd.push_back(1);  // one entry: a non-IDR picture
    std::vector<uint8_t> data = *base_;
    InsertBytes(&data, stbl.back().offset + stbl.back().size, MakeBox("sgpd", sgpd), stbl);
    LogCapture log;
    AVFormatContext* fmt = nullptr;
    const int ret = OpenDataCapped(data, &fmt);
    ASSERT_EQ(ret, 0);
    EXPECT_EQ(log.Contains("sgpd of " + std::to_string(count) + " entries cut to the 1 its box can hold"),
              count > 1);
    EXPECT_EQ(avformat_index_get_entries_count(fmt->streams[0]), 25);
    avformat_close_input(&fmt);
  }
}

// A recording whose metadata keys box (two keys, written by the tool) claims 250 million keys: the
// count is cut to what the box holds, so the damaged box is refused as one claiming a key too
// many is, without a table of the whole count (stock zeroed 2 GB, and under a cap ran out).
TEST(MovDemuxerMetadata, KeyCountIsCutToItsBox) {
  TempDir dir;
  const std::string made = dir.Path("keys.mp4");
  ASSERT_TRUE(RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "0.2", "-c:v", "mpeg4",
                             "-movflags", "use_metadata_tags", "-metadata", "cycle=10", "-metadata", "gop=10",
                             made}));
  const std::vector<uint8_t> base = ReadAll(made);
  Box keys;
  ASSERT_TRUE(FindBox(base, "moov/udta/meta/keys", &keys));
  const uint32_t count = ReadBe32(&base[keys.offset + 12]);
  ASSERT_GE(count, 2u);
  struct Case {
    uint32_t count;
    bool opens;
  } cases[] = {{count, true}, {count + 1, false}, {250000000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " keys");
    std::vector<uint8_t> data = base;
    WriteBe32(&data[keys.offset + 12], c.count);
    const std::string path = dir.Path("case.mp4");
    ASSERT_TRUE(WriteAll(path, data));
    LogCapture log;
    AVFormatContext* fmt = nullptr;
    const int ret = OpenCapped(path, &fmt);
    EXPECT_EQ(log.Contains("keys of 250000000 entries cut to the"), c.count == 250000000);
    if (!c.opens) {
      EXPECT_EQ(ret, AVERROR_INVALIDDATA);
      continue;
    }
    ASSERT_EQ(ret, 0);
    const AVDictionaryEntry* cycle = av_dict_get(fmt->metadata, "cycle", nullptr, 0);
    ASSERT_NE(cycle, nullptr);
    EXPECT_STREQ(cycle->value, "10");
    avformat_close_input(&fmt);
  }
}

// Uncompressed sound (one chunk of 8000 two-byte samples, indexed in pieces of 1024; no edit
// list) whose sample to chunk box claims two billion samples a chunk, in twenty chunks at the
// start of the media data: only the pieces before the first that begins past the end of the file
// are indexed, in little memory (stock indexed 42 million pieces, a gigabyte).
TEST(MovDemuxerChunks, SoundChunkPiecesPastTheFileEndAreNotIndexed) {
  TempDir dir;
  const std::string made = dir.Path("pcm.mov");
  ASSERT_TRUE(RunFfmpegTool({"-f", "lavfi", "-i", "sine=sample_rate=8000", "-t", "1", "-c:a", "pcm_s16le", made}));
  std::vector<uint8_t> base = ReadAll(made);
  std::vector<Box> stbl;
  Box edts, stsc, stco;
  ASSERT_TRUE(FindBox(base, "moov/trak/edts", &edts));
  memcpy(&base[edts.offset + 4], "free", 4);  // no edit list to end the track after its 8000 samples
  ASSERT_TRUE(FindBoxChain(base, "moov/trak/mdia/minf/stbl", &stbl));
  ASSERT_TRUE(FindBox(base, "moov/trak/mdia/minf/stbl/stsc", &stsc));
  ASSERT_TRUE(FindBox(base, "moov/trak/mdia/minf/stbl/stco", &stco));
  ASSERT_EQ(ReadBe32(&base[stsc.offset + 12]), 1u);
  ASSERT_EQ(ReadBe32(&base[stsc.offset + 20]), 8000u);
  ASSERT_EQ(ReadBe32(&base[stco.offset + 12]), 1u);
  const uint32_t chunk = ReadBe32(&base[stco.offset + 16]);
  ASSERT_LT(chunk, stco.offset) << "the media data before the index";
  struct Case {
    uint32_t chunks, samples;  // a chunk
    bool cut;
  } cases[] = {
      {1, 8000, false},
      {20, 0x7FFFF000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.chunks << " chunks of " << c.samples << " samples");
    std::vector<uint8_t> data = base;
    WriteBe32(&data[stsc.offset + 20], c.samples);
    WriteBe32(&data[stco.offset + 12], c.chunks);
    std::vector<uint8_t> more;
    for (uint32_t i = 1; i < c.chunks; ++i) PutBe32(&more, chunk);
    std::vector<Box> parents = stbl;
    parents.push_back(stco);
    InsertBytes(&data, stco.offset + stco.size, more, parents);
    const std::string path = dir.Path("case.mov");
    ASSERT_TRUE(WriteAll(path, data));
    const int64_t entries = c.cut ? (int64_t(data.size()) - chunk + 2047) / 2048 : 8;
    AVFormatContext* fmt = nullptr;
    const int ret = OpenCapped(path, &fmt);
    ASSERT_EQ(ret, 0);
    EXPECT_EQ(avformat_index_get_entries_count(fmt->streams[0]), entries);
    AVPacket* pkt = av_packet_alloc();
    int64_t packets = 0;
    while (av_read_frame(fmt, pkt) >= 0) {
      ++packets;
      av_packet_unref(pkt);
    }
    EXPECT_EQ(packets, entries);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
  }
}

// An HEVC recording of 25 pictures whose sync samples are the clean random access pictures 11 and
// 21 (open GOPs, named by a sync sample group), the first picture none. `grouping_at` is where its
// sample grouping box (five runs) begins.
void MakeOpenGopRecording(TempDir& dir, std::vector<uint8_t>* data, uint64_t* grouping_at) {
  const std::string made = dir.Path("hevc.mp4");
  ASSERT_TRUE(RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "1", "-pix_fmt", "yuv420p",
                             "-c:v", "libx265", "-x265-params", "keyint=10:min-keyint=10:bframes=2:log-level=none",
                             made}));
  *data = ReadAll(made);
  std::vector<Box> stbl;
  Box stss;
  ASSERT_TRUE(FindBoxChain(*data, "moov/trak/mdia/minf/stbl", &stbl));
  ASSERT_TRUE(FindBox(*data, "moov/trak/mdia/minf/stbl/stss", &stss));
  ASSERT_EQ(ReadBe32(&(*data)[stss.offset + 12]), 3u);
  WriteBe32(&(*data)[stss.offset + 12], 2);  // sync samples 11 and 21; the third slot is left unread
  WriteBe32(&(*data)[stss.offset + 16], 11);
  WriteBe32(&(*data)[stss.offset + 20], 21);
  std::vector<uint8_t> sgpd = {1, 0, 0, 0, 's', 'y', 'n', 'c'};  // version 1, one entry of one byte
  for (uint32_t v : {1u, 1u}) PutBe32(&sgpd, v);
  sgpd.push_back(21);  // CRA_NUT
  std::vector<uint8_t> sbgp = {0, 0, 0, 0, 's', 'y', 'n', 'c'};
  for (uint32_t v : {5u, 10u, 0u, 1u, 1u, 9u, 0u, 1u, 1u, 4u, 0u}) PutBe32(&sbgp, v);
  std::vector<uint8_t> groups = MakeBox("sgpd", sgpd);
  const std::vector<uint8_t> sbgp_box = MakeBox("sbgp", sbgp);
  groups.insert(groups.end(), sbgp_box.begin(), sbgp_box.end());
  const uint64_t at = stbl.back().offset + stbl.back().size;
  InsertBytes(data, at, groups, stbl);
  *grouping_at = at + groups.size() - sbgp_box.size();
}

// The open-GOP recording: a seek that refuses an open keyframe shown after the time asked for
// goes back to the one before, and where there is none it takes the first (stock stepped back one
// tick a turn, for ever).
TEST(MovDemuxerSeek, OpenKeyframesRefusedGoBackToTheOneBefore) {
  TempDir dir;
  std::vector<uint8_t> data;
  uint64_t grouping_at = 0;
  ASSERT_NO_FATAL_FAILURE(MakeOpenGopRecording(dir, &data, &grouping_at));
  const std::string path = dir.Path("open.mp4");
  ASSERT_TRUE(WriteAll(path, data));

  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(OpenWithHook(path, &fmt, nullptr), 0);
  AVStream* st = fmt->streams[0];
  ASSERT_EQ(avformat_index_get_entries_count(st), 25);
  AVPacket* pkt = av_packet_alloc();
  std::vector<int64_t> pts;  // of each sample, in decoding order
  while (av_read_frame(fmt, pkt) >= 0) {
    pts.push_back(pkt->pts);
    av_packet_unref(pkt);
  }
  ASSERT_EQ(pts.size(), 25u);
  ASSERT_LT(pts[10], pts[20]);
  struct Case {
    int64_t at;
    int flags;
    int sample;  // the first read after the seek; -1: none before the time, the seek fails
  } cases[] = {
      {0, 0, 10},  // no keyframe before the first open one
      {pts[0], AVSEEK_FLAG_BACKWARD, -1},
      {pts[20] - 1, AVSEEK_FLAG_BACKWARD, 10},
      {pts[20] - 1, 0, 10},  // stock: for ever too
      {*std::max_element(pts.begin(), pts.end()), AVSEEK_FLAG_BACKWARD, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "at " << c.at << " flags " << c.flags);
    const int ret = av_seek_frame(fmt, 0, c.at, c.flags);
    if (c.sample < 0) {
      EXPECT_LT(ret, 0);
      continue;
    }
    ASSERT_GE(ret, 0);
    ASSERT_GE(av_read_frame(fmt, pkt), 0);
    EXPECT_EQ(pkt->pts, pts[c.sample]);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
}

// The HEVC recording of open GOPs above (clean random access pictures 11 and 21, named by a sync
// sample group) whose composition offsets, or the run of its second open keyframe, claim 500
// million samples: the open-GOP tables cover the 25 samples alone, so the track is indexed in little
// memory and a seek still refuses the open keyframe (stock took 2 GB, or nothing under a cap).
TEST(MovDemuxerSeek, OpenGopTablesCoverTheTrackAlone) {
  TempDir dir;
  std::vector<uint8_t> base;
  uint64_t grouping_at = 0;
  ASSERT_NO_FATAL_FAILURE(MakeOpenGopRecording(dir, &base, &grouping_at));
  Box ctts;
  ASSERT_TRUE(FindBox(base, "moov/trak/mdia/minf/stbl/ctts", &ctts));
  const uint64_t cra_run = grouping_at + 8 + 36;  // the fourth run's count
  ASSERT_EQ(ReadBe32(&base[cra_run]), 1u);
  ASSERT_EQ(ReadBe32(&base[cra_run + 4]), 1u);
  const uint64_t first_offsets = ctts.offset + 16;  // the count of the first composition offset
  for (uint64_t at : {cra_run, first_offsets}) {
    SCOPED_TRACE(at == cra_run ? "the run of the second open keyframe" : "the first composition offset");
    std::vector<uint8_t> data = base;
    WriteBe32(&data[at], 500000000);
    const std::string path = dir.Path("case.mp4");
    ASSERT_TRUE(WriteAll(path, data));
    AVFormatContext* fmt = nullptr;
    const int ret = OpenCapped(path, &fmt);
    ASSERT_EQ(ret, 0);
    AVStream* st = fmt->streams[0];
    ASSERT_EQ(avformat_index_get_entries_count(st), 25);
    AVPacket* pkt = av_packet_alloc();
    std::vector<int64_t> pts;
    while (av_read_frame(fmt, pkt) >= 0) {
      pts.push_back(pkt->pts);
      av_packet_unref(pkt);
    }
    ASSERT_EQ(pts.size(), 25u);
    if (at == cra_run) {
      ASSERT_GE(av_seek_frame(fmt, 0, pts[20] - 1, 0), 0);  // the open keyframe 21 is refused
      ASSERT_GE(av_read_frame(fmt, pkt), 0);
      EXPECT_EQ(pkt->pts, pts[10]);
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
  }
}

// A fragmented recording of two runs of 25 video samples, made by the tool.
bool MakeFragmented(const std::string& path) {
  return RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "2", "-pix_fmt", "yuv420p", "-c:v",
                        "libx264", "-g", "25", "-movflags", "frag_keyframe+empty_moov+default_base_moof", path});
}

// A fragmented recording whose first track run claims tens of millions of samples: the
// demuxer indexes only what the file can hold, quickly and in little memory.
TEST(MovDemuxerFragments, TrackRunCountIsCutToWhatTheFileHolds) {
  TempDir dir;
  const std::string made = dir.Path("frag.mp4");
  ASSERT_TRUE(MakeFragmented(made));
  const std::vector<uint8_t> base = ReadAll(made);
  Box trun;
  ASSERT_TRUE(FindBox(base, "moof/traf/trun", &trun));
  const uint32_t flags = ReadBe32(&base[trun.offset + 8]) & 0xFFFFFF;
  ASSERT_TRUE(flags & 0x200) << "the tool's runs carry sample sizes";
  struct Case {
    const char* name;
    uint32_t flags;  // of the first run
    uint32_t count;  // of the first run; 0 keeps the file's
    bool cut;
  } cases[] = {
      {"the tool's run", flags, 0, false},
      {"per-sample fields, a count of millions", flags, 50000000, true},
      {"no per-sample fields, a count of millions", flags & 0x5, 50000000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = base;
    WriteBe32(&data[trun.offset + 8], c.flags);
    if (c.count) WriteBe32(&data[trun.offset + 12], c.count);
    const std::string path = dir.Path("case.mp4");
    ASSERT_TRUE(WriteAll(path, data));
    LogCapture log;
    AVFormatContext* fmt = nullptr;
    const int ret = OpenWithHook(path, &fmt, nullptr);
    EXPECT_EQ(log.Contains("samples cut to the"), c.cut);
    if (c.cut) {
      EXPECT_TRUE(log.Contains("trun of 50000000 samples cut to the"));
    } else {
      ASSERT_EQ(ret, 0);
    }
    if (ret == 0) {
      ASSERT_GE(fmt->nb_streams, 1u);
      const int entries = avformat_index_get_entries_count(fmt->streams[0]);
      EXPECT_LE(static_cast<size_t>(entries), data.size());
      if (!c.cut) EXPECT_EQ(entries, 50);
      avformat_close_input(&fmt);
    }
  }
}

// A run whose count is damaged but whose box is whole: the count is cut to the fields its box
// holds, so the run keeps its own samples, also in a file of gigabytes (the file's size alone
// leaves room for hundreds of millions of samples there).
TEST(MovDemuxerFragments, DamagedRunCountIsCutToItsBox) {
  TempDir dir;
  const std::string made = dir.Path("frag.mp4");
  ASSERT_TRUE(MakeFragmented(made));
  std::vector<uint8_t> data = ReadAll(made);
  Box trun;
  ASSERT_TRUE(FindBox(data, "moof/traf/trun", &trun));
  ASSERT_EQ(ReadBe32(&data[trun.offset + 12]), 25u);
  // Beyond 536870911 samples stock refuses the run and with it the file.
  for (uint32_t count : {50000000u, 0xFFFFFFFFu}) {
    for (uint64_t size : {uint64_t(0), uint64_t(3) << 30}) {
      SCOPED_TRACE(::testing::Message() << "count " << count << (size ? ", a file of 3 GiB" : ""));
      WriteBe32(&data[trun.offset + 12], count);
      const std::string path = dir.Path("case.mp4");
      ASSERT_TRUE(WriteAll(path, data));
      if (size) ASSERT_EQ(truncate(path.c_str(), off_t(size)), 0);  // sparse: zeros after the recording
      LogCapture log;
      AVFormatContext* fmt = nullptr;
      const int ret = OpenCapped(path, &fmt);
      EXPECT_TRUE(log.Contains("trun of " + std::to_string(count) + " samples cut to the 25 "));
      ASSERT_EQ(ret, 0);
      EXPECT_EQ(avformat_index_get_entries_count(fmt->streams[0]), 50);
      AVPacket* pkt = av_packet_alloc();
      int packets = 0;
      while (av_read_frame(fmt, pkt) >= 0) {
        ++packets;
        av_packet_unref(pkt);
      }
      EXPECT_EQ(packets, 50);
      av_packet_free(&pkt);
      avformat_close_input(&fmt);
    }
  }
}

}  // namespace
