/*
 * Makes the recordings with ffmpeg in a shared folder, stores ffprobe's lists beside them as CSV,
 * and reads those lists back for the tests. Fixtures triggers the build on its first call and
 * hands out the same paths afterwards. ProbePackets and ProbeFrames only parse the stored lists,
 * so Fixtures has to run first, and the file suffixes must match those used while building.
 */
#include "reader_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "fixture.h"

namespace wrex {
namespace test {

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The path points into the ReaderFixtures being built, so that object must outlive the recipe;
// args leave out the output file, which Build appends.
struct Recipe {
  std::string* path;
  std::string name;
  std::vector<std::string> args;
};

std::vector<Recipe> Recipes(ReaderFixtures* f) {
  const std::vector<std::string> x264 = {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "2"};
  // The first list is taken by value, so the shared lists below can be extended for several
  // recipes without changing.
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> lens = {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30", "-t", "1"};
  // Timestamps pass through unaltered, and at 600 ticks a second a 30 fps picture lasts exactly 20
  // ticks. The recording trimmed by one frame can thus start 20 ticks (33.3 ms) late.
  const std::vector<std::string> passthrough = {"-fps_mode", "passthrough", "-video_track_timescale", "600"};
  return {
      {&f->av, "av.mp4",
       join(join({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30", "-f", "lavfi", "-i",
                  "anoisesrc=seed=7:sample_rate=48000:amplitude=0.3", "-t", "3"},
                 x264),
            {"-x264-params", "keyint=60:min-keyint=60:scenecut=0", "-c:a", "aac"})},
      {&f->ntsc, "ntsc.mp4",
       join(join({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30000/1001", "-f", "lavfi", "-i",
                  "sine=frequency=330:sample_rate=44100", "-t", "2"},
                 x264),
            {"-g", "30", "-c:a", "aac"})},
      {&f->lens0, "VID_20261215_160000_00_001.mp4",
       join(join(join(lens, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "1"}), x264),
            join(passthrough, {"-g", "10", "-c:a", "aac"}))},
      {&f->lens1, "VID_20261215_160000_10_001.mp4", join(join(lens, x264), join(passthrough, {"-g", "10"}))},
      {&f->lens1Late, "late_10.mp4",
       join(join(lens, x264), join(passthrough, {"-g", "10", "-vf", "trim=start_frame=1"}))},
      {&f->lens1Short, "short_10.mp4", join(join(lens, x264), join(passthrough, {"-g", "10", "-frames:v", "29"}))},
      {&f->lens1Pal, "pal_10.mp4",
       join(join({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-t", "1"}, x264), {"-g", "10"})},
      {&f->audioOnly, "audio.mp4", {"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000", "-t", "1", "-c:a", "aac"}},
      {&f->remote, "remote.mp4",
       join(join({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30,noise=alls=60:allf=t:all_seed=3", "-f", "lavfi",
                  "-i", "anoisesrc=seed=9:sample_rate=48000", "-t", "3"},
                 x264),
            {"-g", "30", "-c:a", "aac", "-movflags", "+faststart"})},
  };
}

std::unique_ptr<ReaderFixtures> Build() {
  auto f = std::make_unique<ReaderFixtures>();
  const std::vector<Recipe> recipes = Recipes(f.get());
  // The text spells out the tools and every argument, so a change to a recipe changes what
  // SharedFixtureDir is given.
  std::string text = fftest::ToolStamp("/usr/bin/ffmpeg") + "|" + fftest::ToolStamp("/usr/bin/ffprobe") + "|";
  for (const auto& r : recipes) {
    text += "|" + r.name;
    for (const auto& a : r.args) text += " " + a;
  }
  // The two derived files have no recipe, so this description is kept by hand and must change
  // together with their commands below.
  text += "|lead_in.mp4 -ss 0.5 -i av.mp4 -c copy|two_edits.mp4 -i av.mp4 -map 0:v -c copy, 0-1 s and 2.5-3 s";
  // The callback writes to the root it is passed, because f->root is assigned only once the call
  // returns. It returns false at the first step that fails.
  f->root = fftest::SharedFixtureDir("reader-fixtures", text, [&](const std::string& root) {
    for (const auto& r : recipes) {
      std::vector<std::string> args = r.args;
      args.push_back(root + "/" + r.name);
      if (!fftest::RunFfmpegTool(args)) return false;
      // ffprobe's view is kept beside the file: asking it again per test costs a process start.
      const std::string file = root + "/" + r.name;
      // ":0" picks the first stream of each kind, and the suffix is the one ProbeFrames rebuilds
      // from its kind argument.
      for (const char* kind : {"v", "a"})
        if (!fftest::WriteAll(file + "." + kind + ".csv",
                              Bytes(fftest::CommandOutput("ffprobe -v error -select_streams " + std::string(kind) +
                                                          ":0 -show_entries frame=pts_time,key_frame -of csv=p=0 '" +
                                                          file + "'"))))
          return false;
      if (!fftest::WriteAll(file + ".packets.csv",
                            Bytes(fftest::CommandOutput(
                                "ffprobe -v error -show_entries packet=stream_index,pts -of csv=p=0 '" + file + "'"))))
        return false;
    }
    const std::string av = root + "/av.mp4";
    // Both files are cut from av.mp4, so they come after the loop, and the edit is split only once
    // its file exists. No CSV lists are written for these two.
    return fftest::RunFfmpegTool({"-ss", "0.5", "-i", av, "-c", "copy", root + "/lead_in.mp4"}) &&
           fftest::RunFfmpegTool({"-i", av, "-map", "0:v", "-c", "copy", root + "/two_edits.mp4"}) &&
           fftest::SplitEdit(root + "/two_edits.mp4", 1.0, 2.5);
  });
  // A failure is recorded in whichever test calls Fixtures first; an ASSERT would not compile
  // here, since the function returns a value.
  EXPECT_FALSE(f->root.empty()) << "making the test recordings failed";
  for (const auto& r : recipes) *r.path = f->root + "/" + r.name;
  f->leadIn = f->root + "/lead_in.mp4";
  f->twoEdits = f->root + "/two_edits.mp4";
  return f;
}

}  // namespace

std::vector<std::pair<int, int64_t>> ProbePackets(const std::string& path) {
  const auto bytes = fftest::ReadAll(path + ".packets.csv");
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::vector<std::pair<int, int64_t>> out;
  std::string line;
  while (std::getline(lines, line)) {
    int stream = 0;
    long long pts = 0;
    // A row counts only when both numbers parse: "1,1024" gives (1, 1024), while a pts printed as
    // "N/A" drops the row.
    if (sscanf(line.c_str(), "%d,%lld", &stream, &pts) == 2) out.emplace_back(stream, pts);
  }
  return out;
}

const ReaderFixtures& Fixtures() {
  // A function-local static is built once even if several threads arrive together, and the
  // reference stays valid until the process exits.
  static std::unique_ptr<ReaderFixtures> fixtures = Build();
  return *fixtures;
}

std::vector<ProbeFrame> ProbeFrames(const std::string& path, const std::string& kind) {
  const auto bytes = fftest::ReadAll(path + "." + kind + ".csv");
  const std::string out(bytes.begin(), bytes.end());
  std::vector<ProbeFrame> frames;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // "key_frame,pts_time" in the order ffprobe prints the entries.
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    ProbeFrame frame;
    frame.key = line.substr(0, comma) == "1";
    // ffprobe prints seconds and the tests compare milliseconds: "1,2.000000" becomes a key frame
    // at 2000 ms.
    frame.ms = std::stod(line.substr(comma + 1)) * 1000.0;
    frames.push_back(frame);
  }
  return frames;
}

}  // namespace test
}  // namespace wrex
