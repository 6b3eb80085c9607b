// The reorder options of "h264_metadata": the VUI bitstream restriction is written,
// with the values the standard infers where the stream had none; Debian's ffmpeg
// reads the result.
#include <gtest/gtest.h>

#include <stdio.h>

#include <cstring>

#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/opt.h>
}

#include "fixture.h"
#include "nal_bits.h"

using namespace fftest;

namespace {

using Trace = std::map<std::string, std::vector<long long>>;

// Every value Debian's trace_headers prints, by syntax element.
Trace TraceHeaders(const std::string& path) {
  const std::string cmd = "/usr/bin/ffmpeg -nostdin -hide_banner -v info -i '" + path +
                          "' -c:v copy -bsf:v trace_headers -f null - 2>&1";
  Trace trace;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return trace;
  char line[512];
  while (fgets(line, sizeof(line), p)) {
    const char* body = strstr(line, "] ");
    if (!body) continue;
    std::istringstream in(body + 2);
    std::string pos, name, bits, eq;
    long long value;
    if (in >> pos >> name >> bits >> eq >> value && eq == "=") trace[name].push_back(value);
  }
  pclose(p);
  return trace;
}

long long First(const Trace& t, const std::string& name) {
  auto it = t.find(name);
  return it == t.end() || it->second.empty() ? -1 : it->second[0];
}

// The trace position of the first occurrence of an element.
long long PositionOf(const std::string& path, const std::string& name) {
  const std::string cmd = "/usr/bin/ffmpeg -nostdin -hide_banner -v info -i '" + path +
                          "' -c:v copy -bsf:v trace_headers -f null - 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  long long found = -1;
  char line[512];
  while (p && found < 0 && fgets(line, sizeof(line), p)) {
    const char* body = strstr(line, "] ");
    std::istringstream in(body ? body + 2 : "");
    long long pos;
    std::string n;
    if (in >> pos >> n && n == name) found = pos;
  }
  if (p) pclose(p);
  return found;
}

// The whole Annex B stream through the filter as one packet.
std::vector<uint8_t> Filter(const std::vector<uint8_t>& in, const std::string& options) {
  std::vector<uint8_t> out;
  AVBSFContext* ctx = nullptr;
  if (av_bsf_alloc(av_bsf_get_by_name("h264_metadata"), &ctx) < 0) return out;
  ctx->par_in->codec_id = AV_CODEC_ID_H264;
  AVPacket* pkt = av_packet_alloc();
  if (av_opt_set_from_string(ctx->priv_data, options.c_str(), nullptr, "=", ":") >= 0 && av_bsf_init(ctx) >= 0 &&
      av_new_packet(pkt, int(in.size())) >= 0) {
    memcpy(pkt->data, in.data(), in.size());
    if (av_bsf_send_packet(ctx, pkt) >= 0 && av_bsf_receive_packet(ctx, pkt) >= 0)
      out.assign(pkt->data, pkt->data + pkt->size);
  }
  av_packet_free(&pkt);
  av_bsf_free(&ctx);
  return out;
}

// The stream with its first SPS cut at an element: that flag becomes 0 and the
// rest of the SPS goes.
std::vector<uint8_t> CutSps(const std::vector<uint8_t>& stream, long long position) {
  size_t start = 0, end = 0;
  for (size_t i = 0; i + 4 < stream.size(); ++i) {
    const bool code = stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1;
    if (code && start && !end) end = i > 0 && stream[i - 1] == 0 ? i - 1 : i;
    if (code && !start && (stream[i + 3] & 0x1f) == 7) start = i + 3;
  }
  if (!start || !end) return {};
  NalBits sps(std::vector<uint8_t>(stream.begin() + start, stream.begin() + end));
  sps.CutAt(size_t(position), 0);
  std::vector<uint8_t> out(stream.begin(), stream.begin() + start - 3);
  std::vector<uint8_t> nal = sps.AnnexB();
  out.insert(out.end(), nal.begin(), nal.end());
  out.insert(out.end(), stream.begin() + end, stream.end());
  return out;
}

TEST(H264MetadataReorder, WritesTheBitstreamRestrictionWithInferredDefaults) {
  // 176x144 at level 1.0: the level's DPB holds 396 / 99 = 4 frames.
  const std::vector<std::string> p = {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=15", "-frames:v", "4",
                                      "-pix_fmt", "yuv420p", "-c:v", "libx264", "-level", "1.0",
                                      "-x264-params", "ref=1:bframes=0", "-f", "h264"};
  const std::vector<std::string> intra = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "2",
                                          "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "1", "-f", "h264"};
  TempDir dir;
  std::vector<std::string> a = p, b = intra;
  a.push_back(dir.Path("p.h264"));
  b.push_back(dir.Path("intra.h264"));
  ASSERT_TRUE(RunFfmpegTool(a) && RunFfmpegTool(b));
  const std::vector<uint8_t> stream = ReadAll(dir.Path("p.h264"));
  const Trace plain = TraceHeaders(dir.Path("p.h264"));
  ASSERT_EQ(First(plain, "level_idc"), 10);
  ASSERT_EQ(First(plain, "bitstream_restriction_flag"), 1);
  ASSERT_EQ(First(plain, "max_dec_frame_buffering"), 1);
  ASSERT_EQ(First(TraceHeaders(dir.Path("intra.h264")), "bitstream_restriction_flag"), 0);
  const std::vector<uint8_t> noRestriction = CutSps(stream, PositionOf(dir.Path("p.h264"), "bitstream_restriction_flag"));
  const std::vector<uint8_t> noVui = CutSps(stream, PositionOf(dir.Path("p.h264"), "vui_parameters_present_flag"));
  ASSERT_FALSE(noRestriction.empty());
  ASSERT_FALSE(noVui.empty());
  ASSERT_TRUE(WriteAll(dir.Path("bare.h264"), noRestriction));
  ASSERT_EQ(First(TraceHeaders(dir.Path("bare.h264")), "bitstream_restriction_flag"), 0);

  struct Case {
    const char* label;
    std::vector<uint8_t> input;
    const char* options;
    long long reorder, buffering;
  } cases[] = {
      {"reorder alone raises the buffering", stream, "num_reorder_frames=3", 3, 3},
      {"buffering alone", stream, "max_dec_frame_buffering=4", 0, 4},
      {"both", stream, "num_reorder_frames=2:max_dec_frame_buffering=5", 2, 5},
      {"no restriction: the level's DPB size", noRestriction, "num_reorder_frames=0", 0, 4},
      {"no VUI at all", noVui, "num_reorder_frames=0:max_dec_frame_buffering=1", 0, 1},
      {"intra profile: inferred 0", ReadAll(dir.Path("intra.h264")), "max_dec_frame_buffering=1", 0, 1},
  };
  // Elements the options may change (and the SPS's byte-alignment padding);
  // everything else reads as before.
  const std::vector<std::string> changed = {"vui_parameters_present_flag", "bitstream_restriction_flag",
                                            "max_num_reorder_frames", "max_dec_frame_buffering",
                                            "rbsp_alignment_zero_bit"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(WriteAll(dir.Path("in.h264"), c.input));
    const std::vector<uint8_t> out = Filter(c.input, c.options);
    ASSERT_FALSE(out.empty());
    ASSERT_TRUE(WriteAll(dir.Path("out.h264"), out));
    const Trace before = TraceHeaders(dir.Path("in.h264")), after = TraceHeaders(dir.Path("out.h264"));
    EXPECT_EQ(First(after, "vui_parameters_present_flag"), 1);
    EXPECT_EQ(First(after, "bitstream_restriction_flag"), 1);
    EXPECT_EQ(First(after, "max_num_reorder_frames"), c.reorder);
    EXPECT_EQ(First(after, "max_dec_frame_buffering"), c.buffering);
    EXPECT_EQ(First(after, "motion_vectors_over_pic_boundaries_flag"), 1);
    EXPECT_EQ(First(after, "max_bytes_per_pic_denom"), before.count("max_bytes_per_pic_denom") ? First(before, "max_bytes_per_pic_denom") : 2);
    EXPECT_EQ(First(after, "max_bits_per_mb_denom"), before.count("max_bits_per_mb_denom") ? First(before, "max_bits_per_mb_denom") : 1);
    if (!before.count("log2_max_mv_length_horizontal")) {
      EXPECT_EQ(First(after, "log2_max_mv_length_horizontal"), 15);
      EXPECT_EQ(First(after, "log2_max_mv_length_vertical"), 15);
    }
    for (const auto& e : before) {
      bool mayChange = false;
      for (const auto& n : changed) mayChange |= e.first == n;
      if (!mayChange) EXPECT_EQ(after.at(e.first), e.second) << e.first;
    }
  }
}

}  // namespace
