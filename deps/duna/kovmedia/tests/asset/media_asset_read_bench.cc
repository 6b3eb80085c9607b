// Benchmark (not run by CTest): a long H.264 recording with B-frames read as a media asset, as
// the export reads a repaired file: its load (key frame times) and every sample with its
// look-ahead values, at 5, 20 and 80 minutes of 160x90 at 30 fps with a key frame a second, and
// at 5, 20 and 40 minutes with a single key frame (a screen or surveillance recording). Time a
// sample should stay level as the recording grows.
//   kovmedia_asset_read_bench [--rounds N] [--kind gop|onekey] [minutes...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asset/media_asset.h"
#include "fixture.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Kind {
  const char* name;
  std::vector<std::string> keyArgs;
  std::vector<int> minutes;
};

const Kind kKinds[] = {
    {"gop", {"-g", "30"}, {5, 20, 80}},
    {"onekey", {"-x264-params", "keyint=infinite:scenecut=0"}, {5, 20, 40}},
};

std::string Recording(const Kind& kind, int minutes) {
  const bool gop = std::string(kind.name) == "gop";
  const std::string name = std::string(gop ? "bframes" : kind.name) + "-" + std::to_string(minutes) + "min.mp4";
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=30", "-t",
                                   std::to_string(minutes * 60), "-pix_fmt", "yuv420p", "-c:v", "libx264",
                                   "-preset", "veryfast", "-bf", "3"};
  args.insert(args.end(), kind.keyArgs.begin(), kind.keyArgs.end());
  args.insert(args.end(), {"-b:v", "30k"});
  std::string recipe = fftest::ToolStamp("ffmpeg");
  for (const auto& a : args) recipe += " " + a;
  const std::string key = (gop ? "" : std::string(kind.name) + "-") + std::to_string(minutes);
  const std::string dir = fftest::InputFixtureDir("asset-read-bench-" + key, recipe,
                                                  [&](const std::string& d) {
                                                    std::vector<std::string> all = args;
                                                    all.push_back(d + "/" + name);
                                                    return fftest::RunFfmpegTool(all);
                                                  });
  return dir.empty() ? "" : dir + "/" + name;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::string only;
  std::vector<int> lengths;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--rounds") && i + 1 < argc)
      rounds = std::max(1, atoi(argv[++i]));
    else if (!strcmp(argv[i], "--kind") && i + 1 < argc)
      only = argv[++i];
    else
      lengths.push_back(std::max(1, atoi(argv[i])));
  }
  printf("%8s %8s %9s %10s %10s %14s\n", "keys", "minutes", "samples", "load s", "read s", "read us/sample");
  for (const Kind& kind : kKinds) {
    if (!only.empty() && only != kind.name) continue;
    for (int minutes : lengths.empty() ? kind.minutes : lengths) {
      const std::string path = Recording(kind, minutes);
      if (path.empty()) {
        fprintf(stderr, "making the %d-minute %s recording failed\n", minutes, kind.name);
        return 1;
      }
      std::vector<double> load, read;
      long samples = 0;
      for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        auto asset = std::make_shared<zor::MediaAsset>(path, 0);
        if (asset->Load()) {
          fprintf(stderr, "%s does not load\n", path.c_str());
          return 1;
        }
        load.push_back(Seconds(start));
        start = std::chrono::steady_clock::now();
        samples = 0;
        std::shared_ptr<zor::MediaSample> sample;
        while (!asset->NextSample(sample) && sample) {
          ++samples;
          sample.reset();
        }
        read.push_back(Seconds(start));
      }
      printf("%8s %8d %9ld %10.3f %10.3f %14.2f\n", kind.name, minutes, samples, Median(load), Median(read),
             samples ? Median(read) * 1e6 / samples : 0.0);
      fflush(stdout);
    }
  }
  return 0;
}
