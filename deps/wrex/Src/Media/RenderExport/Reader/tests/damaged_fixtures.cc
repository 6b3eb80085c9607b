/*
 * Builds the damaged recordings on first use and loads what ffprobe decodes from them. For each
 * codec one whole file is encoded, then copied once per place with a stretch of its media data
 * overwritten, and ffprobe's lists are saved as csv files beside each copy. BuildDamaged then
 * fills the records from those csv files, so the names written and the names read have to stay the
 * same.
 */
#include "damaged_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "fixture.h"

namespace wrex {
namespace test {

namespace {

struct Place {
  const char* name;
  double at;  // of the media data
};

constexpr Place kPlaces[] = {{"start", 0.0}, {"middle", 0.5}, {"end", 0.93}};
constexpr size_t kDamagedBytes = 3000;

// "key_frame,pts_time" lines of the csv beside the file.
void ReadProbe(const std::string& csv, std::vector<double>* ms, std::vector<bool>* key) {
  const auto bytes = fftest::ReadAll(csv);
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    // A line "1,0.033333" gives a key frame at 33.333 ms; strtod stops at the first character that
    // is not part of the number, so further fields do no harm.
    ms->push_back(std::strtod(line.c_str() + comma + 1, nullptr) * 1000.0);
    // Sound passes null here, as only the pictures' key flags are compared.
    if (key) key->push_back(line.substr(0, comma) == "1");
  }
}

std::vector<DamagedRecording> BuildDamaged() {
  const std::vector<std::string> input = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30",
                                          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                          "-t", "2", "-pix_fmt", "yuv420p"};
  // Equal longest and shortest key intervals with scene cuts off fix the key frames at pictures 0,
  // 10, 20 and so on, so the damage meets the same structure in each build.
  const struct {
    const char* codec;
    std::vector<std::string> args;
  } codecs[] = {
      {"h264", {"-c:v", "libx264", "-g", "10", "-keyint_min", "10", "-sc_threshold", "0", "-bf", "2"}},
      {"hevc",
       {"-c:v", "libx265", "-tag:v", "hvc1", "-x265-params", "keyint=10:min-keyint=10:scenecut=0:log-level=error"}},
  };
  // Describes what the fixtures depend on: the tools, the damage size, the places and the codec
  // arguments. It goes to SharedFixtureDir together with the function that makes the files.
  std::string text = fftest::ToolStamp("/usr/bin/ffmpeg") + "|" + fftest::ToolStamp("/usr/bin/ffprobe") + "|" +
                     std::to_string(kDamagedBytes);
  for (const auto& place : kPlaces) text += std::string("|") + place.name + " " + std::to_string(place.at);
  for (const auto& c : codecs) {
    text += std::string("|") + c.codec;
    for (const auto& a : c.args) text += " " + a;
  }
  // Two codecs times three places give six records; their paths stay empty until the folder is
  // known.
  std::vector<DamagedRecording> out;
  for (const auto& c : codecs)
    for (const auto& place : kPlaces) out.push_back({c.codec, place.name, std::string()});
  const std::string root = fftest::SharedFixtureDir("reader-damaged", text, [&](const std::string& dir) {
    for (const auto& c : codecs) {
      const std::string whole = dir + "/" + c.codec + ".mp4";
      std::vector<std::string> args = input;
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.insert(args.end(), {"-c:a", "aac", "-shortest", whole});
      if (!fftest::RunFfmpegTool(args)) return false;
      for (const auto& place : kPlaces) {
        const std::string file = dir + "/" + c.codec + "_" + place.name + ".mp4";
        if (!fftest::DamageMediaData(whole, file, place.at, kDamagedBytes, 7)) return false;
        for (const char* kind : {"v", "a"}) {
          // Probes the damaged copy, not the whole file, so the lists hold only what a decoder
          // still gets out of it.
          const std::string csv = fftest::CommandOutput("ffprobe -v quiet -select_streams " + std::string(kind) +
                                                        ":0 -show_entries frame=key_frame,pts_time -of csv=p=0 '" +
                                                        file + "'");
          // Gives names such as h264_middle.mp4.v.csv, the ones ReadProbe opens below.
          if (!fftest::WriteAll(file + "." + kind + ".csv", std::vector<uint8_t>(csv.begin(), csv.end())))
            return false;
        }
      }
    }
    return true;
  });
  EXPECT_FALSE(root.empty()) << "making the damaged recordings failed";
  if (root.empty()) return {};
  for (auto& r : out) {
    r.path = root + "/" + r.codec + "_" + r.where + ".mp4";
    ReadProbe(r.path + ".v.csv", &r.videoMs, &r.videoKey);
    ReadProbe(r.path + ".a.csv", &r.audioMs, nullptr);
  }
  return out;
}

}  // namespace

const std::vector<DamagedRecording>& DamagedRecordings() {
  // Built once per test process; a failure is kept too, as an empty list, and not tried again.
  static const std::vector<DamagedRecording> recordings = BuildDamaged();
  return recordings;
}

}  // namespace test
}  // namespace wrex
