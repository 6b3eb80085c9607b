#include "media_fixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace zor {
namespace test {

namespace {

const std::vector<std::string> kSource = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30"};

bool Make(const std::vector<std::string>& args) {
  std::vector<std::string> all = kSource;
  all.insert(all.end(), args.begin(), args.end());
  return fftest::RunFfmpegTool(all);
}

void Truncate(const std::string& from, const std::string& to, double fraction) {
  std::vector<uint8_t> data = fftest::ReadAll(from);
  data.resize(size_t(double(data.size()) * fraction));
  fftest::WriteAll(to, data);
}

MediaFixtures* Build() {
  auto* f = new MediaFixtures;
  f->dir = std::make_unique<fftest::TempDir>();
  auto p = [&](const char* name) { return f->dir->Path(name); };
  f->h264_mp4 = p("h264.mp4");
  f->h264_plain_mp4 = p("plain.mp4");
  f->hevc_mp4 = p("hevc.mp4");
  f->raw_h264 = p("raw.h264");
  f->mjpeg = p("bare.mjpeg");
  f->jpeg = p("image.jpg");
  f->png = p("image.png");
  f->intra_refresh = p("ir.mp4");
  f->ir_mismatch = p("ir_mismatch.mp4");
  f->ir_not_number = p("ir_nan.mp4");
  f->truncated_moov = p("cut_moov.mp4");
  f->truncated_mdat = p("cut_mdat.mp4");
  f->garbage = p("garbage.mp4");
  const std::vector<std::string> x264 = {"-pix_fmt", "yuv420p", "-c:v", "libx264"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  bool ok = Make(with({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "1"},
                      with(x264, {"-bf", "2", "-g", "10", "-color_range", "pc", "-colorspace", "bt709",
                                  "-color_primaries", "bt709", "-color_trc", "bt709", "-c:a", "aac", "-movflags",
                                  "-write_colr", f->h264_mp4})));
  ok = ok && Make(with({"-t", "0.5"}, with(x264, {f->h264_plain_mp4})));
  ok = ok && Make({"-t", "0.5", "-pix_fmt", "yuv420p", "-c:v", "libx265", "-x265-params", "log-level=error",
                   "-colorspace", "bt2020nc", "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-tag:v",
                   "hvc1", "-movflags", "-write_colr", f->hevc_mp4});
  ok = ok && Make(with({"-t", "0.5"}, with(x264, {"-color_range", "pc", "-colorspace", "bt709", "-color_primaries",
                                                  "bt709", "-color_trc", "bt709", "-f", "h264", f->raw_h264})));
  ok = ok && Make({"-frames:v", "60", "-c:v", "mjpeg", "-f", "mjpeg", f->mjpeg});
  ok = ok && Make({"-frames:v", "1", f->jpeg});
  ok = ok && Make({"-frames:v", "1", f->png});
  const std::vector<std::string> ir = with(x264, {"-frames:v", "60", "-bf", "0", "-x264-params",
                                                  "intra-refresh=1:keyint=10", "-movflags", "use_metadata_tags"});
  ok = ok && Make(with(ir, {"-metadata", "cycle=10", "-metadata", "gop=10", f->intra_refresh}));
  ok = ok && Make(with(ir, {"-metadata", "cycle=30", "-metadata", "gop=60", f->ir_mismatch}));
  ok = ok && Make(with(ir, {"-metadata", "cycle=ten", "-metadata", "gop=ten", f->ir_not_number}));
  f->mjpeg_mp4 = p("mjpeg.mp4");
  ok = ok && Make({"-frames:v", "30", "-c:v", "mjpeg", "-movflags", "+faststart", f->mjpeg_mp4});
  f->faststart_mp4 = p("faststart.mp4");
  const std::string& faststart = f->faststart_mp4;
  ok = ok && fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30,noise=alls=60:allf=t", "-t",
                                     "3", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "30", "-movflags",
                                     "+faststart", faststart});
  EXPECT_TRUE(ok) << "making the test recordings failed";
  Truncate(f->h264_mp4, f->truncated_moov, 0.5);
  Truncate(faststart, f->truncated_mdat, 0.6);
  std::vector<uint8_t> junk(20000);
  uint32_t x = 12345;
  for (auto& b : junk) b = uint8_t((x = x * 1103515245 + 12345) >> 24);
  fftest::WriteAll(f->garbage, junk);
  return f;
}

}  // namespace

const MediaFixtures& Fixtures() {
  static std::unique_ptr<MediaFixtures> fixtures(Build());
  return *fixtures;
}

}  // namespace test
}  // namespace zor
