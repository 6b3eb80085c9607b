#include "asset_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "fixture.h"

namespace zor {
namespace test {

namespace {

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace

const AssetFixtures& Fixtures() {
  static const AssetFixtures fixtures = [] {
    AssetFixtures f;
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30,noise=alls=20:allf=t"};
    const std::vector<std::string> audio = {"-f", "lavfi", "-i", "anoisesrc=r=48000:a=0.3", "-c:a", "aac", "-ac",
                                            "2"};
    std::vector<std::pair<std::string*, std::vector<std::string>>> recipes = {
        {&f.h264, Join(Join(video, audio),
                       {"-t", "6.5", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "30", "-keyint_min", "30",
                        "-sc_threshold", "0", "-bf", "2", "-color_range", "tv", "-colorspace", "bt709"})},
        {&f.plain, Join(Join(video, audio),
                        {"-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "30", "-keyint_min", "30",
                         "-sc_threshold", "0", "-bf", "0"})},
        {&f.hevc, Join(Join(video, audio),
                       {"-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx265", "-x265-params",
                        "log-level=error:keyint=30:min-keyint=30:scenecut=0", "-tag:v", "hvc1"})},
        // The rotation reaches the track matrix only when the stream is copied.
        {&f.rotated, {"-i", "@plain", "-t", "0.5", "-c", "copy", "-metadata:s:v", "rotate=90"}},
        {&f.sparse, Join(video, {"-t", "7.5", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "210", "-keyint_min",
                                 "210", "-sc_threshold", "0", "-bf", "0"})},
        {&f.audio, {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100", "-t", "0.5", "-c:a", "aac"}},
    };
    const char* names[] = {"h264.mp4", "plain.mp4", "hevc.mp4", "rotated.mp4", "sparse.mp4", "audio.m4a"};
    std::string text;
    for (const auto& r : recipes)
      for (const auto& a : r.second) text += a + " ";
    auto set_paths = [&](const std::string& root) {
      f.root = root;
      for (size_t i = 0; i < recipes.size(); ++i) *recipes[i].first = root + "/" + names[i];
    };
    const std::string root = fftest::SharedFixtureDir("asset-fixtures", text, [&](const std::string& dir) {
      set_paths(dir);
      bool ok = true;
      for (auto r : recipes) {
        for (auto& a : r.second)
          if (a == "@plain") a = f.plain;
        ok = ok && fftest::RunFfmpegTool(Join(r.second, {*r.first}));
      }
      return ok;
    });
    EXPECT_FALSE(root.empty()) << "making the asset recordings failed";
    set_paths(root);
    return f;
  }();
  return fixtures;
}

nlohmann::json Probe(const std::vector<std::string>& args, const std::string& file) {
  std::string command = "ffprobe -v error -of json";
  for (const auto& a : args) command += " " + Quote(a);
  command += " " + Quote(file);
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  return nlohmann::json::parse(out, nullptr, false);
}

std::vector<ProbedPacket> ProbeVideoPackets(const std::string& file) {
  std::vector<ProbedPacket> packets;
  const auto j = Probe({"-select_streams", "v:0", "-show_entries", "packet=pts,dts,flags"}, file);
  for (const auto& p : j["packets"])
    packets.push_back({p["pts"].get<int64_t>(), p["dts"].get<int64_t>(),
                       p["flags"].get<std::string>().find('K') != std::string::npos});
  return packets;
}

std::string WritePlaylist(const std::string& path, const std::vector<std::pair<std::string, double>>& segments) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& s : segments) list.push_back({{"url", s.first}, {"totalSrcDurationMs", s.second}});
  const std::string text = nlohmann::json({{"EmuVersion", 1}, {"playlist", list}}).dump();
  fftest::WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
  return path;
}

}  // namespace test
}  // namespace zor
