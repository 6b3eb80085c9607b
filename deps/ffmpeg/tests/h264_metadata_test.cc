// The reorder options of "h264_metadata": the VUI bitstream restriction is written,
// with the values the standard infers where the stream had none; Debian's ffmpeg
// reads the result.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/opt.h>
}

#include "fixture.h"
#include "h264_headers.h"

using namespace fftest;

namespace {

// The whole Annex B stream through the filter as one packet.
std::vector<uint8_t> Filter(const std::vector<uint8_t>& in, const std::string& options) {
  // Stays empty when any step below fails, which the caller asserts against.
  std::vector<uint8_t> out;
  AVBSFContext* ctx = nullptr;
  if (av_bsf_alloc(av_bsf_get_by_name("h264_metadata"), &ctx) < 0) return out;
  ctx->par_in->codec_id = AV_CODEC_ID_H264;
  AVPacket* pkt = av_packet_alloc();
  // The codec id and the options have to be in place before av_bsf_init, which checks the one and
  // lets the filter set itself up from the other.
  if (av_opt_set_from_string(ctx->priv_data, options.c_str(), nullptr, "=", ":") >= 0 && av_bsf_init(ctx) >= 0 &&
      av_new_packet(pkt, int(in.size())) >= 0) {
    memcpy(pkt->data, in.data(), in.size());
    // A successful send takes over the packet's data and leaves pkt blank, so the same packet can
    // receive the result.
    if (av_bsf_send_packet(ctx, pkt) >= 0 && av_bsf_receive_packet(ctx, pkt) >= 0)
      out.assign(pkt->data, pkt->data + pkt->size);
  }
  av_packet_free(&pkt);
  av_bsf_free(&ctx);
  return out;
}

TEST(H264MetadataReorder, WritesTheBitstreamRestrictionWithInferredDefaults) {
  // 176x144 at level 1.0: the level's DPB holds 396 / 99 = 4 frames.
  const std::vector<std::string> p = {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=15", "-frames:v", "4",
                                      "-pix_fmt", "yuv420p", "-c:v", "libx264", "-level", "1.0",
                                      "-x264-params", "ref=1:bframes=0", "-f", "h264"};
  // With a keyframe interval of 1 every picture is intra, which gives the case where an unset
  // reorder count is inferred as 0 rather than as the level's DPB size.
  const std::vector<std::string> intra = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "2",
                                          "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "1", "-f", "h264"};
  TempDir dir;
  std::vector<std::string> a = p, b = intra;
  a.push_back(dir.Path("p.h264"));
  b.push_back(dir.Path("intra.h264"));
  ASSERT_TRUE(RunFfmpegTool(a) && RunFfmpegTool(b));
  const std::vector<uint8_t> stream = ReadAll(dir.Path("p.h264"));
  // Cutting at this flag keeps the VUI fields before it and drops only the restriction; the cut at
  // vui_parameters_present_flag below drops the whole VUI.
  ASSERT_TRUE(WriteAll(dir.Path("bare.h264"),
                       CutSps(stream, PositionOf(dir.Path("p.h264"), "bitstream_restriction_flag"))));
  ASSERT_TRUE(WriteAll(dir.Path("novui.h264"),
                       CutSps(stream, PositionOf(dir.Path("p.h264"), "vui_parameters_present_flag"))));
  // The inputs as Debian's ffmpeg reads them.
  std::map<std::string, Trace> inputs;
  // Every input named in the cases has to be listed here: the lookup by name in the loop would
  // otherwise add an empty trace, and the comparison of unchanged elements would pass without
  // checking anything.
  for (const char* name : {"p.h264", "bare.h264", "novui.h264", "intra.h264"}) inputs[name] = TraceHeaders(dir.Path(name));
  // These pin what the expected numbers rest on. If the encoder wrote other headers, the cases
  // would no longer test a present, a missing or an inferred restriction.
  ASSERT_EQ(First(inputs["p.h264"], "level_idc"), 10);
  ASSERT_EQ(First(inputs["p.h264"], "bitstream_restriction_flag"), 1);
  ASSERT_EQ(First(inputs["p.h264"], "max_dec_frame_buffering"), 1);
  ASSERT_EQ(First(inputs["bare.h264"], "bitstream_restriction_flag"), 0);
  ASSERT_EQ(First(inputs["novui.h264"], "vui_parameters_present_flag"), 0);
  ASSERT_EQ(First(inputs["intra.h264"], "bitstream_restriction_flag"), 0);

  // The last two fields are the values expected in the output. In the first case p.h264 has a
  // buffering of 1 and 3 reorder frames are asked for; the buffering cannot be below the reorder
  // count, so it rises to 3. In the second only the buffering is set, and the reorder count stays
  // at the stream's 0.
  struct Case {
    const char* label;
    const char* input;
    const char* options;
    long long reorder, buffering;
  } cases[] = {
      {"reorder alone raises the buffering", "p.h264", "num_reorder_frames=3", 3, 3},
      {"buffering alone", "p.h264", "max_dec_frame_buffering=4", 0, 4},
      {"both", "p.h264", "num_reorder_frames=2:max_dec_frame_buffering=5", 2, 5},
      {"no restriction: the level's DPB size", "bare.h264", "num_reorder_frames=0", 0, 4},
      {"no VUI at all", "novui.h264", "num_reorder_frames=0:max_dec_frame_buffering=1", 0, 1},
      {"intra profile: inferred 0", "intra.h264", "max_dec_frame_buffering=1", 0, 1},
  };
  // Elements the options may change (and the SPS's byte-alignment padding);
  // everything else reads as before.
  const std::vector<std::string> changed = {"vui_parameters_present_flag", "bitstream_restriction_flag",
                                            "max_num_reorder_frames", "max_dec_frame_buffering",
                                            "rbsp_alignment_zero_bit"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> out = Filter(ReadAll(dir.Path(c.input)), c.options);
    ASSERT_FALSE(out.empty());
    ASSERT_TRUE(WriteAll(dir.Path("out.h264"), out));
    const Trace& before = inputs[c.input];
    const Trace after = TraceHeaders(dir.Path("out.h264"));
    EXPECT_EQ(First(after, "vui_parameters_present_flag"), 1);
    EXPECT_EQ(First(after, "bitstream_restriction_flag"), 1);
    // First gives -1 for an element that was not written, so a missing value fails here even where
    // 0 is expected.
    EXPECT_EQ(First(after, "max_num_reorder_frames"), c.reorder);
    EXPECT_EQ(First(after, "max_dec_frame_buffering"), c.buffering);
    EXPECT_EQ(First(after, "motion_vectors_over_pic_boundaries_flag"), 1);
    // A denominator the input carried must survive; only where it had none are the inferred 2 and,
    // below, 1 expected.
    EXPECT_EQ(First(after, "max_bytes_per_pic_denom"), before.count("max_bytes_per_pic_denom") ? First(before, "max_bytes_per_pic_denom") : 2);
    EXPECT_EQ(First(after, "max_bits_per_mb_denom"), before.count("max_bits_per_mb_denom") ? First(before, "max_bits_per_mb_denom") : 1);
    // Where the input did carry the vector lengths, the loop below compares them with the original
    // instead.
    if (!before.count("log2_max_mv_length_horizontal")) {
      EXPECT_EQ(First(after, "log2_max_mv_length_horizontal"), 15);
      EXPECT_EQ(First(after, "log2_max_mv_length_vertical"), 15);
    }
    for (const auto& e : before) {
      bool mayChange = false;
      for (const auto& n : changed) mayChange |= e.first == n;
      // Compares the whole list of values, so an element repeated in several headers must keep its
      // count and order too. at() throws when the filter dropped an element, which also fails the
      // test; elements found only in the output are not looked at here.
      if (!mayChange) EXPECT_EQ(after.at(e.first), e.second) << e.first;
    }
  }
}

}  // namespace
