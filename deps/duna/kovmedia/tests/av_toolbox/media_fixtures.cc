/*
 * Makes the media files the demuxer tests read, by running the ffmpeg tool on synthetic sources
 * and then cutting or inventing further files. A table of recipes ties each output name and
 * argument list to the field that will hold its path. Build turns the table into a key for a
 * shared folder, fills that folder through a callback and sets the paths; Fixtures keeps the
 * result for the life of the process.
 */
#include "media_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "fixture.h"

namespace zor {
namespace test {

namespace {

// The path member points into the MediaFixtures being built, so that object must stay at its
// address while recipes are in use; Build keeps it on the heap.
struct Recipe {
  std::string* path;
  std::string name;
  std::vector<std::string> args;  // ffmpeg arguments before the output file
};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Recipe> Recipes(MediaFixtures* f) {
  const std::vector<std::string> src = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30"};
  const std::vector<std::string> x264 = {"-pix_fmt", "yuv420p", "-c:v", "libx264"};
  const std::vector<std::string> bt709 = {"-color_range", "pc", "-colorspace", "bt709", "-color_primaries", "bt709",
                                          "-color_trc", "bt709"};
  // Without use_metadata_tags the MP4 muxer drops custom keys such as cycle and gop.
  const std::vector<std::string> ir = Join(Join(src, x264), {"-frames:v", "60", "-bf", "0", "-x264-params",
                                                             "intra-refresh=1:keyint=10", "-movflags",
                                                             "use_metadata_tags"});
  return {
      {&f->h264_mp4, "h264.mp4",
       Join(Join(Join(src, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "1"}), x264),
            Join(bt709, {"-bf", "2", "-g", "10", "-c:a", "aac", "-movflags", "-write_colr"}))},
      {&f->h264_plain_mp4, "plain.mp4", Join(Join(src, {"-t", "0.5"}), x264)},
      {&f->hevc_mp4, "hevc.mp4",
       Join(src, {"-t", "0.5", "-pix_fmt", "yuv420p", "-c:v", "libx265", "-x265-params", "log-level=error",
                  "-colorspace", "bt2020nc", "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-tag:v", "hvc1",
                  "-movflags", "-write_colr"})},
      {&f->raw_h264, "raw.h264", Join(Join(Join(src, {"-t", "0.5"}), x264), Join(bt709, {"-f", "h264"}))},
      {&f->mjpeg, "bare.mjpeg", Join(src, {"-frames:v", "60", "-c:v", "mjpeg", "-f", "mjpeg"})},
      {&f->jpeg, "image.jpg", Join(src, {"-frames:v", "1"})},
      {&f->png, "image.png", Join(src, {"-frames:v", "1"})},
      {&f->intra_refresh, "ir.mp4", Join(ir, {"-metadata", "cycle=10", "-metadata", "gop=10"})},
      {&f->ir_mismatch, "ir_mismatch.mp4", Join(ir, {"-metadata", "cycle=30", "-metadata", "gop=60"})},
      {&f->ir_not_number, "ir_nan.mp4", Join(ir, {"-metadata", "cycle=ten", "-metadata", "gop=ten"})},
      {&f->mjpeg_mp4, "mjpeg.mp4", Join(src, {"-frames:v", "30", "-c:v", "mjpeg", "-movflags", "+faststart"})},
      {&f->faststart_mp4, "faststart.mp4",
       {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30,noise=alls=60:allf=t", "-t", "3", "-pix_fmt", "yuv420p",
        "-c:v", "libx264", "-g", "30", "-movflags", "+faststart"}},
  };
}

// The new size is rounded down: 1001 bytes at 0.5 leave 500.
void Truncate(const std::string& from, const std::string& to, double fraction) {
  std::vector<uint8_t> data = fftest::ReadAll(from);
  data.resize(size_t(double(data.size()) * fraction));
  fftest::WriteAll(to, data);
}

// Files derived from the recordings; their names are part of the key too.
bool MakeDerived(MediaFixtures* f) {
  // This recording has its index behind the media data, so the first half lacks it; the faststart
  // one keeps its index when cut.
  Truncate(f->h264_mp4, f->truncated_moov, 0.5);
  Truncate(f->faststart_mp4, f->truncated_mdat, 0.6);
  std::vector<uint8_t> junk(20000);
  uint32_t x = 12345;
  // The fixed seed gives the same bytes on each run; unsigned arithmetic wraps, and the top byte
  // is taken because the low bits of such a generator repeat quickly.
  for (auto& b : junk) b = uint8_t((x = x * 1103515245 + 12345) >> 24);
  return fftest::WriteAll(f->garbage, junk);
}

void SetPaths(MediaFixtures* f, const std::vector<Recipe>& recipes) {
  for (const auto& r : recipes) *r.path = f->Path(r.name);
  f->truncated_moov = f->Path("cut_moov.mp4");
  f->truncated_mdat = f->Path("cut_mdat.mp4");
  f->garbage = f->Path("garbage.mp4");
}

std::unique_ptr<MediaFixtures> Build() {
  auto f = std::make_unique<MediaFixtures>();
  std::vector<Recipe> recipes = Recipes(f.get());
  // The derived files have no recipe, so their fractions and seed are repeated here by hand.
  // Change them together with MakeDerived, or a folder with the old files keeps its key.
  std::string text = "cut_moov.mp4 0.5 cut_mdat.mp4 0.6 garbage.mp4 12345";
  for (const auto& r : recipes) {
    text += "|" + r.name;
    for (const auto& a : r.args) text += " " + a;
  }
  f->root = fftest::SharedFixtureDir("media-fixtures", text, [&](const std::string& root) {
    f->root = root;
    bool ok = true;
    // After the first failure the remaining commands are skipped, and so is MakeDerived.
    for (const auto& r : recipes) ok = ok && fftest::RunFfmpegTool(Join(r.args, {root + "/" + r.name}));
    // MakeDerived reads and writes through these fields, so they must be set first.
    SetPaths(f.get(), recipes);
    return ok && MakeDerived(f.get());
  });
  EXPECT_FALSE(f->root.empty()) << "making the test recordings failed";
  // Set again from the returned root, which also covers a folder that was already there. If making
  // it failed, root is empty and paths look like /h264.mp4.
  SetPaths(f.get(), recipes);
  return f;
}

}  // namespace

const MediaFixtures& Fixtures() {
  // A local static is initialised once even with several threads, so a failed build is not retried
  // in this process.
  static std::unique_ptr<MediaFixtures> fixtures = Build();
  return *fixtures;
}

}  // namespace test
}  // namespace zor
