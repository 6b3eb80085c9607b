/*
 * Opens small recordings with the demuxer and checks the packets, stream properties and error
 * codes it gives. The usual path is to construct, set options, Open, read with NextPacket until a
 * non-zero result, perhaps Seek, and Close. Separate groups cover colour read from the SPS,
 * seeking in intra-refresh video, interruption from a second thread, and damaged or failing input.
 * Input comes from fixture files, files written by the tests or an in-memory source that can block
 * or fail on demand.
 */
#include "av_toolbox/av_demuxer.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <thread>
#include <vector>

#include "av_toolbox/av_error.h"
#include "av_toolbox/av_stream_index.h"
#include "av_toolbox/color_info.h"
#include "av_toolbox/demuxer.h"
#include "fixture.h"
#include "media_fixtures.h"
#include "test_sources.h"

namespace zor {
namespace {

using test::Fixtures;

// Accepts 00 00 01 and 00 00 00 01. A packet still in MP4 form begins with a length instead, such
// as 00 00 00 20, and is rejected.
bool StartsWithStartCode(const KOVPacket& pkt) {
  if (pkt.size < 4) return false;
  return pkt.data[0] == 0 && pkt.data[1] == 0 && (pkt.data[2] == 1 || (pkt.data[2] == 0 && pkt.data[3] == 1));
}

// Reads to the end; returns the final result and the packets.
int ReadAll(IDemuxer& demuxer, std::vector<std::shared_ptr<KOVPacket>>* packets, int limit = 100000) {
  // A result of 0 means the limit was reached with packets still to come; the end of the file
  // gives AVERROR_EOF. The limit also keeps a demuxer that never ends from hanging the run.
  for (int i = 0; i < limit; ++i) {
    std::shared_ptr<KOVPacket> pkt;
    int r = demuxer.NextPacket(pkt);
    if (r != 0) return r;
    if (packets) packets->push_back(pkt);
  }
  return 0;
}

TEST(AVDemuxerTest, NetworkOptionsFollowTheProtocol) {
  // The timeout's name depends on an exact, lower-case scheme: rtmpte gets the RTMP option, while
  // RTMP in capitals and the unknown rtmpx fall back to the general one. Reconnecting shortens the
  // HTTP timeout, but not the RTMP or RTSP one.
  struct Case {
    const char* url;
    bool reconnect;
    int64_t network_id;
    const char* key;
    const char* value;
  } cases[] = {
      {"http://h/a.mp4", false, kNetworkIdUnset, "timeout", "8000000"},
      {"http://h/a.mp4", true, kNetworkIdUnset, "timeout", "5000000"},
      {"rtmp://h/live", true, kNetworkIdUnset, "rtmp_tcp_timeout", "8000000"},
      {"rtmpte://h/live", false, kNetworkIdUnset, "rtmp_tcp_timeout", "8000000"},
      {"RTMP://h/live", false, kNetworkIdUnset, "timeout", "8000000"},
      {"rtmpx://h/live", false, kNetworkIdUnset, "timeout", "8000000"},
      {"rtsp://h/cam", true, kNetworkIdUnset, "stimeout", "8000000"},
      {"rtp://h:5004", false, 42, "stimeout", "8000000"},
  };
  for (const auto& c : cases) {
    IOSourceParam param;
    param.enableReconnect = c.reconnect;
    param.networkId = c.network_id;
    AVDictionary* dict = nullptr;
    demux_util::AddNetworkOptions(&dict, c.url, param);
    AVDictionaryEntry* e = av_dict_get(dict, c.key, nullptr, 0);
    ASSERT_NE(e, nullptr) << c.url;
    EXPECT_STREQ(e->value, c.value) << c.url;
    // One entry for the timeout, two more with reconnect and one for a network id. The rtp case
    // therefore has 1 + 1 = 2.
    EXPECT_EQ(av_dict_count(dict), (c.reconnect ? 3 : 1) + (c.network_id != kNetworkIdUnset ? 1 : 0)) << c.url;
    EXPECT_EQ(av_dict_get(dict, "network_id", nullptr, 0) != nullptr, c.network_id != kNetworkIdUnset) << c.url;
    av_dict_free(&dict);
  }
}

TEST(AVDemuxerTest, H264Mp4PacketsComeOutAnnexBInOrder) {
  AVDemuxer demuxer(Fixtures().h264_mp4);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  ASSERT_NE(demuxer.video_stream(), nullptr);
  ASSERT_NE(demuxer.audio_stream(), nullptr);
  EXPECT_EQ(demuxer.data_stream(), nullptr);
  EXPECT_LT(demuxer.data_stream_index(), 0);
  EXPECT_EQ(demuxer.nb_streams(), 2);
  EXPECT_TRUE(demuxer.has_bsf());
  // Thirty pictures in a second last 33 ms each, so 40 ms allows for little more than one picture.
  EXPECT_NEAR(double(demuxer.video_duration()), 1000.0, 40.0);
  EXPECT_GT(demuxer.audio_duration(), 900);
  EXPECT_GT(demuxer.duration(), 900);
  EXPECT_EQ(demuxer.StreamOfType(AVMEDIA_TYPE_VIDEO), demuxer.video_stream());
  EXPECT_EQ(demuxer.StreamAtIndex(7), nullptr);
  EXPECT_FALSE(demuxer.has_sphere_mapping_data());
  std::string brand;
  EXPECT_TRUE(demuxer.read_metadata("major_brand", &brand));
  EXPECT_EQ(brand, "isom");
  // Keys are case-sensitive, and a miss empties the string left over from the call before.
  EXPECT_FALSE(demuxer.read_metadata("Major_Brand", &brand));
  EXPECT_EQ(brand, "");
  EXPECT_EQ(demuxer.read_all_metadata().count("major_brand"), 1u);

  std::vector<std::shared_ptr<KOVPacket>> packets;
  test::LogCapture capture;
  EXPECT_EQ(ReadAll(demuxer, &packets), AVERROR_EOF);
  std::shared_ptr<KOVPacket> extra;
  // Reading past the end repeats the result but not the log line, which the search below must find
  // exactly once.
  EXPECT_EQ(demuxer.NextPacket(extra), AVERROR_EOF);
  const std::string log = capture.Stop();
  size_t first = log.find("ReadPacket eof.");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("ReadPacket eof.", first + 1), std::string::npos);

  const int vi = demuxer.video_stream_index();
  int video = 0;
  // Decode times must rise strictly within each stream, not across both. The check on stream_index
  // in the loop also guards this two-element array. A packet without a dts would fail as well,
  // since AV_NOPTS_VALUE equals INT64_MIN.
  int64_t last_dts[2] = {INT64_MIN, INT64_MIN};
  for (const auto& pkt : packets) {
    ASSERT_TRUE(pkt->stream_index == 0 || pkt->stream_index == 1);
    EXPECT_GT(pkt->dts, last_dts[pkt->stream_index]);
    last_dts[pkt->stream_index] = pkt->dts;
    // Lead-in marks packets before a seek target, so plain reading from the start must not set it.
    EXPECT_EQ(pkt->flags & kKOVPacketFlagLeadIn, 0);
    if (pkt->stream_index != vi) continue;
    EXPECT_TRUE(StartsWithStartCode(*pkt)) << "video packet " << video;
    ++video;
  }
  EXPECT_EQ(video, 30);
  EXPECT_TRUE(packets.front()->flags & AV_PKT_FLAG_KEY);

  // A stream the file does not have is refused, whatever the demuxer would do with it.
  for (int bad : {2, 3, 100, -2, INT32_MIN}) EXPECT_EQ(demuxer.Seek(bad, 0, 0), AVERROR(EINVAL)) << bad;
  // A seek starts reading again after the drained end.
  ASSERT_GE(demuxer.Seek(vi, 0, AVSEEK_FLAG_BACKWARD), 0);
  std::shared_ptr<KOVPacket> again;
  EXPECT_EQ(demuxer.NextPacket(again), 0);
  EXPECT_EQ(demuxer.Open(nullptr, nullptr), AVERROR(EINVAL));  // one open per object
  demuxer.Close();
  // Closing twice is allowed. Afterwards the duration is -1 and the stream pointers are null, so
  // streams must be fetched again and not kept across Close.
  demuxer.Close();
  EXPECT_EQ(demuxer.duration(), -1);
  EXPECT_EQ(demuxer.video_stream(), nullptr);
}

TEST(AVDemuxerTest, HevcMp4IsFilteredToAnnexB) {
  AVDemuxer demuxer(Fixtures().hevc_mp4);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  EXPECT_TRUE(demuxer.has_bsf());
  std::vector<std::shared_ptr<KOVPacket>> packets;
  EXPECT_EQ(ReadAll(demuxer, &packets), AVERROR_EOF);
  // The exact count shows that the filter neither drops nor splits packets.
  ASSERT_EQ(packets.size(), 15u);
  for (const auto& pkt : packets) EXPECT_TRUE(StartsWithStartCode(*pkt));
}

struct ColourCase {
  const char* name;
  std::string path;
  bool ok;
  codecutils::ColorInfo expected;
};

TEST(ColorInfoTest, ReadsTheColourDescriptionOfTheSps) {
  // The expected values are in the order range, matrix, primaries, transfer. Range 2 is full and 1
  // is limited; in the other fields 2 stands for unspecified.
  const ColourCase cases[] = {
      {"h264 avcC", Fixtures().h264_mp4, true, {2, AVCOL_SPC_BT709, AVCOL_PRI_BT709, AVCOL_TRC_BT709}},
      {"h264 annex b", Fixtures().raw_h264, true, {2, AVCOL_SPC_BT709, AVCOL_PRI_BT709, AVCOL_TRC_BT709}},
      {"hevc hvcC", Fixtures().hevc_mp4, true,
       {1, AVCOL_SPC_BT2020_NCL, AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084}},
      {"no description", Fixtures().h264_plain_mp4, false, {0, 2, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AVDemuxer demuxer(c.path);
    ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
    AVCodecParameters* par = demuxer.video_stream()->codecpar;
    // Starts out as unspecified. Where the SPS carries no description, the call returns false and
    // these values must still be there.
    codecutils::ColorInfo info{0, 2, 2, 2};
    test::LogCapture capture;
    EXPECT_EQ(codecutils::RetriveColorInfoFromExtraData(par->extradata, par->extradata_size, par->codec_id, &info),
              c.ok);
    const std::string log = capture.Stop();
    EXPECT_EQ(info.range, c.expected.range);
    EXPECT_EQ(info.matrix, c.expected.matrix);
    EXPECT_EQ(info.primaries, c.expected.primaries);
    EXPECT_EQ(info.transfer, c.expected.transfer);
    if (!c.ok) EXPECT_NE(log.find("sps does not contain color info"), std::string::npos) << log;
  }

  codecutils::ColorInfo info{0, 2, 2, 2};
  const uint8_t broken[] = {1, 0x64, 0, 0x1f, 0xff, 0xe1, 0, 4, 0x67, 0x64, 0, 0x1f};
  // Three refusals follow: extradata that does not parse, a null pointer with length 0, and a
  // codec with no SPS to read. None of them may touch the range in `info`.
  test::LogCapture capture;
  EXPECT_FALSE(codecutils::RetriveColorInfoFromExtraData(broken, sizeof(broken), AV_CODEC_ID_H264, &info));
  EXPECT_FALSE(codecutils::RetriveColorInfoFromExtraData(nullptr, 0, AV_CODEC_ID_HEVC, &info));
  EXPECT_FALSE(codecutils::RetriveColorInfoFromExtraData(broken, sizeof(broken), AV_CODEC_ID_MJPEG, &info));
  const std::string log = capture.Stop();
  EXPECT_NE(log.find("parse extradata failed, "), std::string::npos) << log;
  EXPECT_NE(log.find("invalid args, ptr: "), std::string::npos) << log;
  EXPECT_EQ(info.range, 0);
}

TEST(AVDemuxerTest, FastParseTakesColourFromTheSps) {
  AVDemuxer demuxer(Fixtures().h264_mp4);
  // Has to be set before Open, which does the probing.
  demuxer.set_fast_parse(true);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  // libavformat opens just the decoders on this list. H.264 is missing from it, so the colour
  // checked below cannot come from decoding a picture.
  EXPECT_STREQ(demuxer.fmt_ctx()->codec_whitelist, "mov_text,aac,mp3");
  AVCodecParameters* par = demuxer.video_stream()->codecpar;
  EXPECT_EQ(par->color_range, AVCOL_RANGE_JPEG);
  EXPECT_EQ(par->color_primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(par->color_trc, AVCOL_TRC_BT709);
  EXPECT_EQ(par->color_space, AVCOL_SPC_BT709);
}

// The MP4 reader leaves the size of H.263 and MPEG-4 pictures to their decoder: a fast parse keeps
// it (it was 0x0), and the decoders of other recordings stay closed.
TEST(AVDemuxerTest, FastParseKeepsThePictureSizeOnlyTheDecoderGives) {
  fftest::TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> codec;
    // 350x202 is no multiple of the 16-pixel macroblock, so a size taken from the coded picture,
    // 352x208, would be noticed.
    int width, height;
    const char* whitelist;
  } cases[] = {
      {"mpeg4.mp4", {"-c:v", "mpeg4", "-bf", "2", "-s", "350x202"}, 350, 202, "mov_text,aac,mp3,mpeg4"},
      {"mpeg4.mov", {"-c:v", "mpeg4", "-s", "320x240"}, 320, 240, "mov_text,aac,mp3,mpeg4"},
      {"h263.3gp", {"-c:v", "h263", "-s", "176x144"}, 176, 144, "mov_text,aac,mp3,h263"},
      {"h264.mov", {"-c:v", "libx264", "-s", "350x202"}, 350, 202, "mov_text,aac,mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=rate=15", "-f", "lavfi", "-i", "sine",
                                     "-t", "0.5", "-pix_fmt", "yuv420p", "-c:a", "aac"};
    // ffmpeg applies options to the file named after them, so the output path has to be the last
    // argument.
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(dir.Path(c.name));
    ASSERT_TRUE(fftest::RunFfmpegTool(args));
    AVDemuxer demuxer(dir.Path(c.name));
    demuxer.set_fast_parse(true);
    ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
    // The video codec's name is added for MPEG-4 and H.263 alone; H.264 gets its size without a
    // decoder.
    EXPECT_STREQ(demuxer.fmt_ctx()->codec_whitelist, c.whitelist);
    ASSERT_NE(demuxer.video_stream(), nullptr);
    EXPECT_EQ(demuxer.video_stream()->codecpar->width, c.width);
    EXPECT_EQ(demuxer.video_stream()->codecpar->height, c.height);
  }
}

TEST(AVDemuxerTest, RawH264GetsGeneratedTimestampsAndCannotSeek) {
  AVDemuxer demuxer(Fixtures().raw_h264);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  EXPECT_FALSE(demuxer.has_bsf());
  const AVRational tb = demuxer.video_stream()->time_base;
  std::vector<std::shared_ptr<KOVPacket>> packets;
  EXPECT_EQ(ReadAll(demuxer, &packets, 5), 0);
  // The seek reports success but moves nothing: 5 packets before it and 10 after it make up the
  // 15, without a repeat.
  EXPECT_EQ(demuxer.Seek(0, 0, AVSEEK_FLAG_BACKWARD), 0);
  EXPECT_EQ(ReadAll(demuxer, &packets), AVERROR_EOF);
  ASSERT_EQ(packets.size(), 15u);
  for (size_t i = 0; i < packets.size(); ++i) {
    // A raw stream has no times, so picture i is placed at i x 1001/30000 s. Picture 3 is at
    // 0.1001 s, which is 120120 ticks in a 1/1200000 time base.
    const int64_t expected = av_rescale_q(int64_t(i), AVRational{1001, 30000}, tb);
    EXPECT_EQ(packets[i]->pts, expected) << i;
    EXPECT_EQ(packets[i]->dts, expected) << i;
  }
}

// Opens the intra-refresh recording for each test. The entry numbers used in the tests rely on the
// 60 index entries asserted in SetUp.
class IntraRefreshTest : public testing::Test {
 protected:
  void SetUp() override {
    demuxer_ = std::make_unique<AVDemuxer>(Fixtures().intra_refresh);
    ASSERT_EQ(demuxer_->Open(nullptr, nullptr), 0);
    vst_ = demuxer_->video_stream();
    ASSERT_EQ(AVStreamGetNbEntries(vst_), 60);
  }
  // Timestamp of picture i in the container's index. The entry is used unchecked, so i must lie
  // between 0 and 59.
  int64_t EntryTs(int i) { return AVStreamGetIndexEntry(vst_, i)->timestamp; }
  std::unique_ptr<AVDemuxer> demuxer_;
  // Belongs to demuxer_ and is valid just while that is open.
  AVStream* vst_ = nullptr;
};

TEST_F(IntraRefreshTest, OpenReadsTheRefreshCycle) {
  // The cycle length comes from the stream's "cycle" tag, which is text and has to be turned into
  // a number.
  EXPECT_EQ(demuxer_->refresh_count(), 10);
  EXPECT_EQ(demuxer_->gop_size(), 10);
  AVDictionaryEntry* cycle = av_dict_get(vst_->metadata, "cycle", nullptr, 0);
  ASSERT_NE(cycle, nullptr);
  EXPECT_STREQ(cycle->value, "10");
}

TEST_F(IntraRefreshTest, SeekLeadsInThreeCyclesEarlyWithTheFirstKeyPacket) {
  const int vi = demuxer_->video_stream_index();
  // Three cycles of 10 before entry 45 is entry 15, where reading resumes. The first key packet is
  // put in front of it, so the decoder has a key frame to start from.
  ASSERT_EQ(demuxer_->Seek(vi, EntryTs(45), 0), 0);
  std::shared_ptr<KOVPacket> pkt;
  ASSERT_EQ(demuxer_->NextPacket(pkt), 0);
  EXPECT_EQ(pkt->pts, EntryTs(0));  // the re-delivered first key packet
  EXPECT_TRUE(pkt->flags & AV_PKT_FLAG_KEY);
  EXPECT_TRUE(pkt->flags & kKOVPacketFlagLeadIn);
  for (int i = 15; i < 60; ++i) {
    ASSERT_EQ(demuxer_->NextPacket(pkt), 0) << i;
    EXPECT_EQ(pkt->pts, EntryTs(i));
    // Packets 15 to 44 are there just to be decoded; 45, the target, is the first without the
    // flag.
    EXPECT_EQ(bool(pkt->flags & kKOVPacketFlagLeadIn), i < 45) << i;
  }

  // Entry 25 is less than three cycles in: the seek goes to the start, nothing is queued.
  ASSERT_EQ(demuxer_->Seek(vi, EntryTs(25), 0), 0);
  // 25 - 30 is below zero, so reading starts at entry 0. Entry 1 comes straight after it, which
  // shows that the key packet was not delivered twice.
  ASSERT_EQ(demuxer_->NextPacket(pkt), 0);
  EXPECT_EQ(pkt->pts, EntryTs(0));
  ASSERT_EQ(demuxer_->NextPacket(pkt), 0);
  EXPECT_EQ(pkt->pts, EntryTs(1));
  EXPECT_TRUE(pkt->flags & kKOVPacketFlagLeadIn);

  ASSERT_EQ(demuxer_->Seek(vi, 0, 0), 0);
  ASSERT_EQ(demuxer_->NextPacket(pkt), 0);
  EXPECT_EQ(pkt->pts, 0);
  // The target is the first packet itself, so there is nothing to lead in.
  EXPECT_FALSE(pkt->flags & kKOVPacketFlagLeadIn);
}

TEST_F(IntraRefreshTest, SeekBeyondTheEndTargetsTheLastEntry) {
  test::LogCapture capture;
  // The time lies beyond the last entry, so the seek aims at entry 59 instead of failing.
  EXPECT_EQ(demuxer_->Seek(demuxer_->video_stream_index(), EntryTs(59) + 100000, 0), 0);
  EXPECT_NE(capture.Stop().find("seek video stream out of range, adjust to end"), std::string::npos);
  std::shared_ptr<KOVPacket> pkt;
  ASSERT_EQ(demuxer_->NextPacket(pkt), 0);  // the queued first key packet
  ASSERT_EQ(demuxer_->NextPacket(pkt), 0);
  // Three cycles before the last entry: 59 - 30 = 29.
  EXPECT_EQ(pkt->pts, EntryTs(29));
  EXPECT_TRUE(pkt->flags & kKOVPacketFlagLeadIn);
}

// A refresh cycle of a billion pictures (three of them overflow an int): a seek leads in
// from the first picture, as for any cycle longer than the file.
TEST(AVDemuxerTest, SeekWithARefreshCycleLongerThanTheFileLeadsInFromTheStart) {
  fftest::TempDir dir;
  const std::string path = dir.Path("long_cycle.mp4");
  // Without B-frames, packets come in display order and can be compared with the index one by one.
  // use_metadata_tags lets the MP4 muxer write the custom cycle and gop tags.
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-frames:v", "30", "-pix_fmt",
                                     "yuv420p", "-c:v", "libx264", "-bf", "0", "-x264-params",
                                     "intra-refresh=1:keyint=10", "-movflags", "use_metadata_tags", "-metadata",
                                     "cycle=1000000000", "-metadata", "gop=1000000000", path}));
  AVDemuxer demuxer(path);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  ASSERT_EQ(demuxer.refresh_count(), 1000000000);
  AVStream* vst = demuxer.video_stream();
  ASSERT_EQ(AVStreamGetNbEntries(vst), 30);
  ASSERT_EQ(demuxer.Seek(demuxer.video_stream_index(), AVStreamGetIndexEntry(vst, 20)->timestamp, 0), 0);
  // Each of the 30 pictures comes once, from the very first. The 20 before the target carry the
  // lead-in flag.
  for (int i = 0; i < 30; ++i) {
    std::shared_ptr<KOVPacket> pkt;
    ASSERT_EQ(demuxer.NextPacket(pkt), 0) << i;
    EXPECT_EQ(pkt->pts, AVStreamGetIndexEntry(vst, i)->timestamp) << i;
    EXPECT_EQ(bool(pkt->flags & kKOVPacketFlagLeadIn), i < 20) << i;
  }
}

TEST(AVDemuxerTest, InvalidRefreshMetadataFailsTheOpen) {
  // Refresh tags that cannot be used make the open fail; they are not ignored, which would leave
  // seeks without a proper lead-in.
  for (const std::string& path : {Fixtures().ir_mismatch, Fixtures().ir_not_number}) {
    AVDemuxer demuxer(path);
    EXPECT_EQ(demuxer.Open(nullptr, nullptr), AVERROR_DEMUXER_NOT_FOUND) << path;
  }
}

// A file that holds a list of other files to play in a row is no recording: it opens none of them
// (the list beside a recording, and one that names itself, which opened itself until no file
// descriptor was left).
TEST(AVDemuxerTest, AListOfFilesIsNoRecording) {
  fftest::TempDir dir;
  const std::string recording = dir.Path("clip.mp4");
  // The recording exists beside the list, so the refusal cannot come from a missing file.
  ASSERT_TRUE(fftest::WriteAll(recording, fftest::ReadAll(Fixtures().h264_mp4)));
  for (const char* named : {"clip.mp4", "list.mp4"}) {
    SCOPED_TRACE(named);
    const std::string list = dir.Path("list.mp4");
    // The first line is what identifies a concat script to FFmpeg, whatever the file is called, so
    // the .mp4 name does not hide it.
    const std::string text = std::string("ffconcat version 1.0\nfile ") + named + "\n";
    ASSERT_TRUE(fftest::WriteAll(list, std::vector<uint8_t>(text.begin(), text.end())));
    AVDemuxer demuxer(list);
    EXPECT_NE(demuxer.Open(nullptr, nullptr), 0);
  }
}

TEST(AVDemuxerTest, InterruptDuringOpenReturnsPromptlyAndStays) {
  auto source = std::make_shared<test::MemorySource>(fftest::ReadAll(Fixtures().h264_mp4));
  // With reads blocked, Open cannot finish by itself, and waiting for the first read makes sure
  // that the interrupt arrives while Open is running.
  source->block_reads_ = true;
  AVDemuxer demuxer(Fixtures().h264_mp4);
  int result = 0;
  std::thread opener([&] { result = demuxer.Open(nullptr, source); });
  source->WaitForReadStarted();
  demuxer.Interrupt();
  opener.join();
  // `result` is written by the other thread, so it may be read just after the join.
  EXPECT_EQ(result, AVERROR_EXIT);
  std::shared_ptr<KOVPacket> pkt;
  // The interrupt is not used up by the call it stopped; later reads and seeks return the same
  // code at once.
  EXPECT_EQ(demuxer.NextPacket(pkt), AVERROR_EXIT);
  EXPECT_EQ(demuxer.Seek(0, 0, 0), AVERROR_EXIT);
}

TEST(AVDemuxerTest, InterruptDuringABlockedPacketReadIsPermanent) {
  // A fast-start file has its index in front of the media data, so Open completes and the packets
  // can then be read in file order.
  auto source = std::make_shared<test::MemorySource>(fftest::ReadAll(Fixtures().faststart_mp4));
  AVDemuxer demuxer(Fixtures().faststart_mp4);
  ASSERT_EQ(demuxer.Open(nullptr, source), 0);
  std::shared_ptr<KOVPacket> pkt;
  ASSERT_EQ(demuxer.NextPacket(pkt), 0);
  source->block_reads_ = true;  // the source turns slow from here on
  int result = 0;
  // Loops because data already buffered can still yield packets after the source starts to block.
  std::thread reader([&] {
    std::shared_ptr<KOVPacket> p;
    while ((result = demuxer.NextPacket(p)) == 0) {
    }
    source->WakeWaiters();  // so that a reader that never blocked fails the test instead of hanging it
  });
  // Interrupting before the reader is stuck in the source would not test a blocked read.
  source->WaitForBlockedRead();
  demuxer.Interrupt();
  reader.join();
  EXPECT_EQ(result, AVERROR_EXIT);
  EXPECT_EQ(demuxer.NextPacket(pkt), AVERROR_EXIT);
}

TEST(AVDemuxerTest, InterruptBeforeOpenCancelsTheSourceChain) {
  AVDemuxer demuxer(Fixtures().h264_mp4);
  // An interrupt that comes before Open is remembered, so the open gives up instead of starting to
  // read.
  demuxer.EnableBuffering(1 << 20, 1 << 16);
  demuxer.Interrupt();
  EXPECT_EQ(demuxer.Open(nullptr, nullptr), AVERROR_EXIT);
}

TEST(AVDemuxerTest, ReadsThroughTheReadAheadChainAndACallersSource) {
  AVDemuxer buffered(Fixtures().h264_mp4);
  buffered.EnableBuffering(1 << 20, 1 << 16);
  ASSERT_EQ(buffered.Open(nullptr, nullptr), 0);
  // The state reports the read-ahead size of 1 MiB asked for above. With a caller's own source
  // there is no such buffer and the size is -1.
  EXPECT_EQ(buffered.GetIOSourceState().bufferSize, 1 << 20);
  std::vector<std::shared_ptr<KOVPacket>> viaChain;
  EXPECT_EQ(ReadAll(buffered, &viaChain), AVERROR_EOF);

  auto source = std::make_shared<test::MemorySource>(fftest::ReadAll(Fixtures().h264_mp4));
  AVDemuxer custom(Fixtures().h264_mp4);
  ASSERT_EQ(custom.Open(nullptr, source), 0);
  EXPECT_EQ(custom.GetIOSourceState().bufferSize, -1);
  std::vector<std::shared_ptr<KOVPacket>> viaSource;
  EXPECT_EQ(ReadAll(custom, &viaSource), AVERROR_EOF);
  ASSERT_EQ(viaChain.size(), viaSource.size());
  // Where the bytes come from must make no difference: both ways give equal packets in the same
  // order.
  for (size_t i = 0; i < viaChain.size(); ++i) {
    ASSERT_EQ(viaChain[i]->size, viaSource[i]->size);
    EXPECT_EQ(memcmp(viaChain[i]->data, viaSource[i]->data, size_t(viaChain[i]->size)), 0);
  }
}

TEST(AVDemuxerTest, CorruptPacketIsDeliveredUnlessTheSourceFailed) {
  const std::vector<uint8_t> whole = fftest::ReadAll(Fixtures().mjpeg_mp4);
  // Cuts at 60 % of the file. Open still succeeds on that part, so the index lies before the cut
  // and the loss shows up while reading samples.
  const int64_t cut = int64_t(whole.size()) * 6 / 10;

  // The file simply ends inside a sample: that packet comes out marked corrupt.
  auto healthy = std::make_shared<test::MemorySource>(std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
  AVDemuxer shortened(Fixtures().mjpeg_mp4);
  ASSERT_EQ(shortened.Open(nullptr, healthy), 0);
  test::LogCapture capture;
  std::shared_ptr<KOVPacket> pkt;
  bool corrupt = false;
  int r = 0;
  while (!corrupt && (r = shortened.NextPacket(pkt)) == 0) corrupt = (pkt->flags & AV_PKT_FLAG_CORRUPT) != 0;
  const std::string log = capture.Stop();
  EXPECT_TRUE(corrupt) << r;
  EXPECT_NE(log.find("got corrupted packet. "), std::string::npos);

  // The source failed there: the read error ends reading.
  auto failing = std::make_shared<test::MemorySource>(whole);
  // Fails at the same position, but with a read error instead of an end of data. The half-read
  // packet must then be held back and the error returned.
  failing->fail_at_ = cut;
  AVDemuxer broken(Fixtures().mjpeg_mp4);
  ASSERT_EQ(broken.Open(nullptr, failing), 0);
  test::LogCapture capture2;
  int corrupt_delivered = 0;
  while ((r = broken.NextPacket(pkt)) == 0) corrupt_delivered += (pkt->flags & AV_PKT_FLAG_CORRUPT) ? 1 : 0;
  const std::string log2 = capture2.Stop();
  EXPECT_EQ(corrupt_delivered, 0);
  EXPECT_EQ(r, AVERROR(EIO));
  EXPECT_NE(log2.find("read corrupt reason: "), std::string::npos) << log2;
}

TEST(AVDemuxerTest, DamagedInputsGiveErrorCodes) {
  // An index cut short is invalid data, while a missing file keeps the system's own error code.
  EXPECT_EQ(AVDemuxer(Fixtures().truncated_moov).Open(nullptr, nullptr), AVERROR_INVALIDDATA);
  EXPECT_EQ(AVDemuxer(Fixtures().Path("missing.mp4")).Open(nullptr, nullptr), AVERROR(ENOENT));
  struct Case {
    std::string path;
    int want;          // the result that ends opening and reading
    int whole_frames;  // frames of the undamaged recording (0: not counted)
  };
  std::vector<Case> cases = {{Fixtures().truncated_mdat, AVERROR_INVALIDDATA, 0},
                             {Fixtures().garbage, AVERROR_INVALIDDATA, 0}};
  // The same recordings cut at several points, also read through the facade's MJPEG switch.
  // A cut MP4 loses the sample it cuts; a bare MJPEG stream has no index, so it just ends early.
  fftest::TempDir dir;
  int n = 0;
  for (const Case& whole : {Case{Fixtures().faststart_mp4, AVERROR_INVALIDDATA, 0},
                            Case{Fixtures().h264_mp4, AVERROR_INVALIDDATA, 0},
                            Case{Fixtures().mjpeg, AVERROR_EOF, 60}}) {
    const std::vector<uint8_t> data = fftest::ReadAll(whole.path);
    // An early cut may already stop Open and a late one just the last packets; both must end in
    // the same code.
    for (double fraction : {0.02, 0.3, 0.7, 0.97}) {
      std::vector<uint8_t> cut(data.begin(), data.begin() + long(double(data.size()) * fraction));
      // The counter keeps the names apart, and the extension of the original is kept so that the
      // cut file still looks like its own kind.
      const std::string path = dir.Path("cut" + std::to_string(n++) + whole.path.substr(whole.path.rfind('.')));
      ASSERT_TRUE(fftest::WriteAll(path, cut));
      cases.push_back({path, whole.want, whole.whole_frames});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Goes through the facade and not AVDemuxer directly. The MJPEG switch has to be set before
    // Open.
    Demuxer demuxer(c.path, 0);
    demuxer.set_enable_mjpeg_demuxer(true);
    int r = demuxer.Open(nullptr, nullptr);
    int frames = 0;
    // A failed Open skips the loop, so its code is compared below just like a read error. `frames`
    // counts calls, including the last one that fails.
    for (; r == 0 && frames < 100000; ++frames) {
      std::shared_ptr<KOVPacket> pkt;
      r = demuxer.NextPacket(pkt);
    }
    EXPECT_EQ(r, c.want) << FFmpegErrorToString(r);
    if (c.whole_frames) {
      // With the failing call counted too, more than 1 means at least one packet came out, and
      // less than 61 means at most 59 of the 60 pictures.
      EXPECT_GT(frames, 1);
      EXPECT_LT(frames, c.whole_frames + 1);
    }
  }
}

}  // namespace
}  // namespace zor
