/*
 * Makes the recordings for the frame export tests by running ffmpeg recipes and then deriving
 * further files from the results, and hands out one set of paths per process. The recipes are also
 * written into a text that goes to the shared fixture directory with the function that makes the
 * files, so changing a recipe changes that text.
 */
#include "frame_export_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fixture.h"

namespace wrex {
namespace test {

namespace {

using Args = std::vector<std::string>;

Args Join(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The video track's display matrix becomes a quarter turn clockwise, as a camera held upright writes it.
bool RotateQuarterTurn(const std::string& path) { return fftest::SetTrackMatrix(path, 0, 1, -1, 0); }

struct Recipe {
  // Points into the fixtures object being built and is filled in once the directory is known, so
  // that object must outlive the recipe.
  std::string* path;
  std::string name;
  Args args;
};

std::vector<Recipe> Recipes(FrameExportFixtures* f) {
  const Args video = {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30000/1001,noise=alls=40:allf=t:all_seed=7"};
  const Args small = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30000/1001"};
  // With scene-cut detection off, key frames come every 30 pictures: at 0, 30 and 60 in a
  // recording of 90.
  const Args x264 = {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "30", "-keyint_min", "30", "-sc_threshold", "0"};
  // 90 pictures at 30000/1001 per second last 3.003 s, so 3.2 s of noise covers them and -shortest
  // cuts the rest.
  const Args noise = {"-f", "lavfi", "-i", "anoisesrc=d=3.2:c=pink:r=48000:a=0.3:seed=5"};
  // use_metadata_tags lets the mp4 muxer write custom tags such as cycle, which the reader looks
  // up at Init.
  const Args ir = {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "0", "-x264-params", "intra-refresh=1:keyint=30",
                   "-frames:v", "90", "-movflags", "use_metadata_tags"};
  // The two intra-refresh files differ only in their tags: 30 parses as a decimal int and 30x does
  // not.
  return {
      {&f->main, "main.mp4",
       Join(Join(video, noise), Join(x264, {"-bf", "2", "-frames:v", "90", "-c:a", "aac", "-shortest"}))},
      {&f->lens10, "VID_20261215_120000_10_001.mp4", Join(small, Join(x264, {"-frames:v", "90"}))},
      {&f->lens10Short, "short_10.mp4", Join(small, Join(x264, {"-frames:v", "60"}))},
      {&f->lens10Late, "late_10.mp4",
       Join(small, Join(x264, {"-frames:v", "90", "-vf", "setpts=PTS+1", "-fps_mode", "passthrough"}))},
      {&f->rotated, "rotated.mp4", Join(small, Join(x264, {"-frames:v", "10"}))},
      {&f->audioOnly, "audio.m4a", Join(noise, {"-t", "1", "-c:a", "aac"})},
      {&f->intraRefresh, "ir.mp4", Join(small, Join(ir, {"-metadata", "cycle=30", "-metadata", "gop=30"}))},
      {&f->intraRefreshOdd, "ir_odd.mp4", Join(small, Join(ir, {"-metadata", "cycle=30x", "-metadata", "gop=30x"}))},
  };
}

std::unique_ptr<FrameExportFixtures> Build() {
  auto f = std::make_unique<FrameExportFixtures>();
  std::vector<Recipe> recipes = Recipes(f.get());
  // 0.5005 s is the time of picture 15. A stream copy has to begin at a key frame, here picture 0,
  // which leaves pictures 0 to 14 as lead-in.
  const Args edit = {"-ss", "0.5005", "-i", "main.mp4", "-map", "0:v", "-c", "copy"};
  std::string text = "rotated.mp4 tkhd quarter turn|two_edits.mp4 main.mp4 -map 0:v, 0-1.001 s, 2.5025 s on, rounded|edit.mp4";
  for (const auto& a : edit) text += " " + a;
  for (const auto& r : recipes) {
    text += "|" + r.name;
    for (const auto& a : r.args) text += " " + a;
  }
  f->root = fftest::SharedFixtureDir("wrex-frame-export", text, [&](const std::string& root) {
    bool ok = true;
    // After the first failure the remaining commands are skipped. The later steps need this loop
    // finished, as they read main.mp4 and rotated.mp4.
    for (const auto& r : recipes) ok = ok && fftest::RunFfmpegTool(Join(r.args, {root + "/" + r.name}));
    Args cut = edit;
    // Index 3 is the value after -i. Only this copy gets the full path, so the recipe text does
    // not depend on the directory.
    cut[3] = root + "/main.mp4";
    ok = ok && fftest::RunFfmpegTool(Join(cut, {root + "/edit.mp4"}));
    // At this rate 1.001 s and 2.5025 s are the times of pictures 30 and 75, so both cuts fall on
    // picture boundaries.
    ok = ok && fftest::RunFfmpegTool({"-i", root + "/main.mp4", "-map", "0:v", "-c", "copy", root + "/two_edits.mp4"}) &&
         fftest::SplitEdit(root + "/two_edits.mp4", 1.001, 2.5025);
    return ok && RotateQuarterTurn(root + "/rotated.mp4");
  });
  // Records a test failure without leaving the function, so the paths are filled in even when the
  // directory is empty.
  EXPECT_FALSE(f->root.empty()) << "making the test recordings failed";
  for (const auto& r : recipes) *r.path = f->root + "/" + r.name;
  f->editList = f->root + "/edit.mp4";
  f->twoEdits = f->root + "/two_edits.mp4";
  return f;
}

}  // namespace

const FrameExportFixtures& Fixtures() {
  // Built on the first call and kept until the process ends, so tests can hold on to the
  // reference.
  static std::unique_ptr<FrameExportFixtures> fixtures = Build();
  return *fixtures;
}

}  // namespace test
}  // namespace wrex
