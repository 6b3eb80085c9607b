/*
 * Checks how H264MetadataBsfFilter removes a declared reorder depth from H.264 parameter sets. The
 * recordings are encoded once per process, read back with made-up timestamps, and passed through
 * FFmpeg's own filter to plant a declaration of 2 that x264 did not write. The planted stream then
 * goes to the filter under test, extradata first and packets after, because packets pass untouched
 * until the extradata has been seen. Results are compared with FFmpeg's filter, with traced
 * headers and with decoded pictures.
 */
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavcodec/extradata_parse.h>
}

#include "av_toolbox/bsf_filter.h"
#include "codec/ffmpeg_decoder.h"
#include "codec/h264_metadata_bsf_filter.h"
#include "codec_fixtures.h"
#include "fixture.h"
#include "h264_headers.h"

namespace zor {
namespace {

using Packets = std::vector<std::shared_ptr<AVPacket>>;
using K = OutputSettingKey;

// Annex B H.264 (x264 repeats the parameter sets at every key frame) with one or
// two reference frames and no B-frames, so x264 declares no reordering.
struct RewriteFixtures {
  // Test dir, not the paths, to learn whether encoding worked: both paths are built by appending
  // to dir, so they are non-empty even when dir is empty.
  std::string oneRef, twoRef, dir;
};
const RewriteFixtures& Recordings() {
  static const RewriteFixtures f = [] {
    const std::vector<std::string> src = {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-frames:v", "12",
                                          "-pix_fmt", "yuv420p", "-c:v", "libx264"};
    // With 12 frames, keyint=4 and no scene cuts, the key frames are 0, 4 and 8. The splice test
    // needs at least two key packets that start with parameter sets, so a longer interval or fewer
    // frames can break it.
    const std::vector<std::pair<std::string, std::string>> recipes = {
        {"one_ref.h264", "ref=1:bframes=0:keyint=4:scenecut=0"}, {"two_ref.h264", "ref=2:bframes=0:keyint=4:scenecut=0"}};
    // Spells out the source arguments and the recipes, so a changed encoder option also changes
    // the text that the shared directory is requested with.
    std::string text;
    for (const auto& a : src) text += " " + a;
    for (const auto& r : recipes) text += "|" + r.first + " " + r.second;
    RewriteFixtures out;
    out.dir = fftest::SharedFixtureDir("sps-rewrite", text, [&](const std::string& dir) {
      for (const auto& r : recipes) {
        std::vector<std::string> args = src;
        args.insert(args.end(), {"-x264-params", r.second, "-f", "h264", dir + "/" + r.first});
        if (!fftest::RunFfmpegTool(args)) return false;
      }
      return true;
    });
    out.oneRef = out.dir + "/one_ref.h264";
    out.twoRef = out.dir + "/two_ref.h264";
    return out;
  }();
  return f;
}

// Packets of a raw stream with pts = dts = index in 1/25.
test::Track ReadStream(const std::string& path) {
  test::Track t = test::ReadTrack(path, AVMEDIA_TYPE_VIDEO);
  t.timebase = {1, 25};
  // A raw stream has no container timestamps. Using one index for both pts and dts is valid only
  // because the recordings have no B-frames, so decoding order is display order.
  for (size_t i = 0; i < t.packets.size(); ++i) t.packets[i]->pts = t.packets[i]->dts = int64_t(i);
  return t;
}

std::vector<uint8_t> Bytes(const AVPacket* p) { return std::vector<uint8_t>(p->data, p->data + p->size); }

// FFmpeg's "h264_metadata" run directly: the extradata as a packet, then every packet.
test::Track RunMetadataFilter(const test::Track& in, const std::string& options) {
  // One filter instance handles the extradata and then the packets in stream order. Each input
  // must yield exactly one output at once, since a single receive follows each send.
  BSFFilter filter;
  EXPECT_GE(filter.Open("h264_metadata", AV_CODEC_ID_H264), 0);
  EXPECT_GE(filter.SetFilterOptions(options), 0);
  auto once = [&](const std::shared_ptr<AVPacket>& p) {
    std::shared_ptr<KOVPacket> out = NewPacket();
    // The filter gets a clone, so the packet object held by the input track is not the one handed
    // over.
    EXPECT_GE(filter.SendPacket(ClonePacket(p)), 0);
    EXPECT_GE(filter.ReceivePacket(out), 0);
    return std::shared_ptr<AVPacket>(out);
  };
  // The copy shares its packets with the input track, but the list is cleared and refilled with
  // new ones, so the input track can still be used as the unmodified source.
  test::Track out = in;
  auto head = once(NewPacketFromBuf(in.extradata.data(), int(in.extradata.size()), 0, 0, true, 0));
  out.extradata = Bytes(head.get());
  out.packets.clear();
  for (const auto& p : in.packets) out.packets.push_back(once(p));
  return out;
}

AVH264SPSInfo SpsInfo(const std::vector<uint8_t>& extradata) {
  // Zeroed first, so after a failed parse the caller reads zeros beside the recorded failure. Both
  // buffers are released here; av_buffer_unref accepts a reference that is still null.
  AVH264SPSInfo info{};
  AVBufferRef* sps = nullptr;
  AVBufferRef* pps = nullptr;
  EXPECT_GE(av_h264_extradata_parse(nullptr, extradata.data(), int(extradata.size()), &sps, &pps), 0);
  if (sps) EXPECT_GE(av_h264_sps_get_info(sps, &info), 0);
  av_buffer_unref(&sps);
  av_buffer_unref(&pps);
  return info;
}

bool Should(const std::vector<uint8_t>& e) {
  return H264MetadataBsfFilter::ShouldFilter(nullptr, Extradata(e.data(), int32_t(e.size())));
}

TEST(H264MetadataBsfFilterTest, ShouldFilterOnlyOneReferenceStreamsThatDeclareReordering) {
  const auto& f = Recordings();
  ASSERT_FALSE(f.dir.empty());
  test::Track one = ReadStream(f.oneRef), two = ReadStream(f.twoRef);
  ASSERT_FALSE(one.packets.empty());
  ASSERT_FALSE(two.packets.empty());
  // The planted value goes into both recordings, so the reference count is what separates the
  // accepted stream from the refused one.
  test::Track oneReorder = RunMetadataFilter(one, "num_reorder_frames=2");
  test::Track twoReorder = RunMetadataFilter(two, "num_reorder_frames=2");
  AVH264SPSInfo info = SpsInfo(oneReorder.extradata);
  EXPECT_EQ(info.vui_parameters_present_flag, 1);
  EXPECT_EQ(info.bitstream_restriction_flag, 1);
  EXPECT_EQ(info.num_reorder_frames, 2);
  EXPECT_EQ(info.ref_frame_count, 1);
  EXPECT_EQ(SpsInfo(one.extradata).num_reorder_frames, 0);
  // The same SPS without its VUI: the decoder derives a reorder depth from the level,
  // but nothing declares one.
  std::vector<uint8_t> noVui = fftest::CutSps(oneReorder.extradata, fftest::PositionOf(f.oneRef, "vui_parameters_present_flag"));
  ASSERT_FALSE(noVui.empty());
  EXPECT_EQ(SpsInfo(noVui).vui_parameters_present_flag, 0);
  // The depth is above 0 although the VUI flag is 0. A decision based on the depth alone would
  // therefore accept this stream, which the table below expects to be refused.
  EXPECT_GT(SpsInfo(noVui).num_reorder_frames, 0);

  struct Case {
    const char* label;
    std::vector<uint8_t> extradata;
    bool should;
  } cases[] = {
      {"one reference, reorder 2", oneReorder.extradata, true},
      {"two references, reorder 2", twoReorder.extradata, false},
      {"one reference, no reordering", one.extradata, false},
      {"one reference, no VUI", noVui, false},
      {"empty", {}, false},
      {"not h.264", {0x00, 0x00, 0x00, 0x01, 0x09, 0xf0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Should(c.extradata), c.should) << c.label;
}

// The stream that declares reordering is rewritten: Debian's trace_headers reads no
// reordering in every SPS, the decoder hands out the first picture for the first
// packet, and the pictures stay the same.
TEST(H264MetadataBsfFilterTest, RewritesTheReorderDeclarationAwayWithoutChangingPictures) {
  const auto& f = Recordings();
  ASSERT_FALSE(f.dir.empty());
  test::Track given = RunMetadataFilter(ReadStream(f.oneRef), "num_reorder_frames=2");
  ASSERT_TRUE(Should(given.extradata));

  H264MetadataBsfFilter filter;
  ASSERT_TRUE(filter.HasFilter());
  // Must run before the packets, or Filter would return them unchanged. The rewritten extradata
  // also opens the file that is traced.
  Extradata head = filter.FilterExtradata(Extradata(given.extradata.data(), int32_t(given.extradata.size())));
  std::vector<uint8_t> file(head.data(), head.data() + head.size());
  // Key packets repeat the SPS. With key frames at 0, 4 and 8 this reaches 3, so the trace must
  // show at least 4 values, counting the one from the extradata.
  int keys = 0;
  for (const auto& p : given.packets) {
    auto out = filter.Filter(p);
    ASSERT_NE(out, nullptr);
    if (p->flags & AV_PKT_FLAG_KEY) ++keys;
    file.insert(file.end(), out->data, out->data + out->size);
  }
  fftest::TempDir dir;
  ASSERT_TRUE(fftest::WriteAll(dir.Path("rewritten.h264"), file));
  fftest::Trace trace = fftest::TraceHeaders(dir.Path("rewritten.h264"));
  const auto reorder = trace["max_num_reorder_frames"];
  const auto buffering = trace["max_dec_frame_buffering"];
  EXPECT_GE(int(reorder.size()), keys + 1);  // the file's SPSs, and the extradata ffmpeg found
  // The expected list takes its length from the list found, so an empty trace would match too; the
  // size check before it rules that out. The buffering list must have this same length.
  EXPECT_EQ(reorder, std::vector<long long>(reorder.size(), 0));
  EXPECT_EQ(buffering, std::vector<long long>(reorder.size(), 1));
  EXPECT_EQ(SpsInfo(given.extradata).num_reorder_frames, 2);  // the source stays as it was

  // Both runs get the unmodified stream and differ only in lowDelay, so any rewriting has to
  // happen inside the decoder. afterFirst receives the number of pictures out after one packet.
  auto decode = [&](bool lowDelay, size_t* afterFirst) {
    FFmpegDecoder decoder;
    OutputSettings s = {{K::kCodecID, AV_CODEC_ID_H264},
                        {K::kExtradata, Extradata(given.extradata.data(), int32_t(given.extradata.size()))},
                        {K::kPktTimebase, given.timebase},
                        {K::kVideoWidth, given.width},
                        {K::kVideoHeight, given.height},
                        {K::kEnableVideoHwaccel, false},
                        {K::kVideoThreads, 1},
                        {K::kLowDelayDecode, lowDelay}};
    auto err = decoder.Open(s);
    EXPECT_EQ(err, nullptr);
    std::vector<std::string> md5s;
    std::vector<std::shared_ptr<MediaSample>> out;
    for (size_t i = 0; i < given.packets.size() && !err; ++i) {
      err = decoder.DecodePacket(given.packets[i], out, 0);
      EXPECT_EQ(err, nullptr);
      if (i == 0) *afterFirst = out.size();
    }
    // Drains one picture per call until an error or a null sample; the bound keeps a decoder that
    // never finishes from hanging the test.
    for (int i = 0; i < 100; ++i) {
      std::shared_ptr<MediaSample> s;
      if (decoder.SendEOF(&s) || !s) break;
      out.push_back(s);
    }
    for (const auto& s : out) md5s.push_back(test::FrameMd5Of(s->frame.get()));
    return md5s;
  };
  // 99 is neither expected result, so a run that fails before the first packet cannot pass as 0 or
  // 1.
  size_t direct = 99, rewritten = 99;
  const auto plain = decode(false, &direct);
  const auto fast = decode(true, &rewritten);
  EXPECT_EQ(direct, 0u);  // the declared reordering holds pictures back
  EXPECT_EQ(rewritten, 1u);
  EXPECT_EQ(plain.size(), given.packets.size());
  EXPECT_EQ(fast, plain);
}

// Key packets that begin with the known parameter sets are spliced; the result
// equals a run of FFmpeg's filter over the packet and keeps its properties.
TEST(H264MetadataBsfFilterTest, SpliceEqualsTheFilterOutput) {
  const auto& f = Recordings();
  ASSERT_FALSE(f.dir.empty());
  test::Track given = RunMetadataFilter(ReadStream(f.oneRef), "num_reorder_frames=2");
  // Reference result: FFmpeg's filter applied to the same input with the two values the rewrite
  // must produce.
  test::Track oracle = RunMetadataFilter(given, "num_reorder_frames=0:max_dec_frame_buffering=1");
  H264MetadataBsfFilter filter;
  for (const auto& p : given.packets) EXPECT_EQ(filter.Filter(p), p) << "before the extradata";
  Extradata head = filter.FilterExtradata(Extradata(given.extradata.data(), int32_t(given.extradata.size())));
  EXPECT_EQ(std::vector<uint8_t>(head.data(), head.data() + head.size()), oracle.extradata);
  int spliced = 0;
  for (size_t i = 0; i < given.packets.size(); ++i) {
    const auto& p = given.packets[i];
    auto out = filter.Filter(p);
    if (!(p->flags & AV_PKT_FLAG_KEY)) {
      // Compares pointers, not bytes: a non-key packet must come back as the very same object.
      EXPECT_EQ(out, p) << i;
      continue;
    }
    // The size is tested first so that memcmp never reads past a short packet. The count comes
    // from the input bytes and shows that the stream really offers packets to splice.
    if (p->size >= int(given.extradata.size()) && memcmp(p->data, given.extradata.data(), given.extradata.size()) == 0)
      ++spliced;
    EXPECT_EQ(Bytes(out.get()), Bytes(oracle.packets[i].get())) << i;
    EXPECT_EQ(out->pts, p->pts);
    EXPECT_EQ(out->dts, p->dts);
    EXPECT_TRUE(out->flags & AV_PKT_FLAG_KEY);
  }
  EXPECT_GE(spliced, 2);
}

// avcC streams carry length-prefixed packets, which the filter cannot read: they
// pass unchanged, and so does everything after a null packet.
TEST(H264MetadataBsfFilterTest, PassesThroughWhatItCannotRewrite) {
  const auto& f = Recordings();
  ASSERT_FALSE(f.dir.empty());
  fftest::TempDir dir;
  test::Track given = RunMetadataFilter(ReadStream(f.oneRef), "num_reorder_frames=2");
  std::vector<uint8_t> annexb = given.extradata;
  for (const auto& p : given.packets) annexb.insert(annexb.end(), p->data, p->data + p->size);
  ASSERT_TRUE(fftest::WriteAll(dir.Path("given.h264"), annexb));
  // Raw input has no timing, so the rate is given before the input. Stream copy keeps the planted
  // SPS while the muxer changes the packets to length-prefixed form.
  ASSERT_TRUE(fftest::RunFfmpegTool({"-r", "25", "-i", dir.Path("given.h264"), "-c", "copy", dir.Path("given.mp4")}));
  test::Track mp4 = test::ReadTrack(dir.Path("given.mp4"), AVMEDIA_TYPE_VIDEO);
  ASSERT_FALSE(mp4.packets.empty());
  // An avcC record starts with version byte 1, while Annex B data starts with a zero byte, so this
  // proves the remux changed the form.
  ASSERT_EQ(mp4.extradata.at(0), 1);
  // ShouldFilter accepts this stream, so the refusal below comes from FilterExtradata, which also
  // leaves HasFilter false.
  ASSERT_TRUE(Should(mp4.extradata));

  H264MetadataBsfFilter filter;
  Extradata avcc(mp4.extradata.data(), int32_t(mp4.extradata.size()));
  EXPECT_EQ(filter.FilterExtradata(avcc), avcc);
  EXPECT_FALSE(filter.HasFilter());
  for (const auto& p : mp4.packets) EXPECT_EQ(filter.Filter(p), p);
  EXPECT_EQ(filter.Filter(nullptr), nullptr);
}

}  // namespace
}  // namespace zor
