/*
 * Makes the recordings the asset tests read, and the means to check them. Fixtures runs a table of
 * ffmpeg recipes in a shared folder and hands out the resulting paths; Probe asks ffprobe about a
 * file, and ProbeVideoPackets reduces its answer to times and key flags. The laced Matroska file
 * is assembled byte by byte from nested elements, inner ones first, because an element's size
 * stands before its data. Playlists are written as JSON.
 */
#include "asset_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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
  // A local static: the recipes are gone through on the first call in a process, and later calls
  // return the same paths.
  static const AssetFixtures fixtures = [] {
    AssetFixtures f;
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30,noise=alls=20:allf=t"};
    // The encoding options at the end apply to the output, so audio must be joined after video.
    // The other way round they would stand before the second -i and be taken as options of that
    // input.
    const std::vector<std::string> audio = {"-f", "lavfi", "-i", "anoisesrc=r=48000:a=0.3", "-c:a", "aac", "-ac",
                                            "2"};
    // The order must match names below, and plain must come before rotated, which copies it. Equal
    // -g and -keyint_min with scene cuts off fix the key frame distance: 30 frames at 30 fps is 1
    // s, 210 frames is 7 s.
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
    // All arguments in one string, which changes whenever a recipe does. It is built while @plain
    // is still a placeholder, so it does not depend on the folder.
    std::string text;
    for (const auto& r : recipes)
      for (const auto& a : r.second) text += a + " ";
    // Called twice: in the callback, so that the recipes write into the folder given there, and
    // again with the folder returned, so that the paths also hold when the callback did not run.
    auto set_paths = [&](const std::string& root) {
      f.root = root;
      for (size_t i = 0; i < recipes.size(); ++i) *recipes[i].first = root + "/" + names[i];
    };
    const std::string root = fftest::SharedFixtureDir("asset-fixtures", text, [&](const std::string& dir) {
      set_paths(dir);
      bool ok = true;
      // Each recipe is copied, so putting the real path in place of @plain leaves the table as it
      // was. After the first failure no further tool is run.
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
  // With exceptions turned off, empty or broken output gives a discarded value instead of
  // throwing.
  return nlohmann::json::parse(out, nullptr, false);
}

std::vector<ProbedPacket> ProbeVideoPackets(const std::string& file) {
  std::vector<ProbedPacket> packets;
  const auto j = Probe({"-select_streams", "v:0", "-show_entries", "packet=pts,dts,flags"}, file);
  // ffprobe prints the flags as a string in which K marks a key frame.
  for (const auto& p : j["packets"])
    packets.push_back({p["pts"].get<int64_t>(), p["dts"].get<int64_t>(),
                       p["flags"].get<std::string>().find('K') != std::string::npos});
  return packets;
}

namespace {

// A Matroska element: its id, its size as a variable-length number, its data.
std::vector<uint8_t> Ebml(std::vector<uint8_t> id, const std::vector<uint8_t>& data) {
  // A size field of n bytes carries 7 * n bits, and the value with all bits set is reserved for an
  // unknown size. So 126 bytes still fit a one-byte field, while 127 need two.
  int n = 1;
  while (n < 8 && data.size() >= (uint64_t(1) << (7 * n)) - 1) n++;
  // Big-endian, with a marker bit in the first byte that tells the field's length. A size of 127
  // with n = 2 gives 0x40 0x7F.
  for (int i = n - 1; i >= 0; i--) id.push_back(uint8_t((i == n - 1 ? 0x80 >> (n - 1) : 0) | data.size() >> (8 * i)));
  id.insert(id.end(), data.begin(), data.end());
  return id;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<uint8_t> Text(const char* s) { return std::vector<uint8_t>(s, s + strlen(s)); }

// A simple block of track 1 at `time` ms, a keyframe of `frames` frames in Xiph lacing.
std::vector<uint8_t> LacedBlock(int16_t time, int frames) {
  // Track number, coded like a size field, then the 16-bit time relative to the cluster, high byte
  // first, then the flags and the frame count less one.
  std::vector<uint8_t> data = {0x81, uint8_t(time >> 8), uint8_t(time), 0x82, uint8_t(frames - 1)};
  const size_t size = 202;
  // Only the sizes before the last frame are stored; the last frame takes what remains. Xiph
  // lacing writes a size below 255 as a single byte, so 202 needs no more. Three frames make 5 + 2
  // + 606 = 613 bytes.
  for (int i = 0; i < frames - 1; i++) data.push_back(uint8_t(size));
  for (int i = 0; i < frames; i++) {
    // A JPEG start marker followed by the frame's index as filler: the frames can be told apart
    // but hold no picture to decode.
    data.insert(data.end(), {0xFF, 0xD8});
    data.insert(data.end(), size - 2, uint8_t(i));
  }
  return Ebml({0xA3}, data);
}

}  // namespace

bool WriteLacedMatroska(const std::string& path) {
  const auto header = Ebml({0x1A, 0x45, 0xDF, 0xA3}, Cat({Ebml({0x42, 0x86}, {1}), Ebml({0x42, 0xF7}, {1}),
                                                          Ebml({0x42, 0xF2}, {4}), Ebml({0x42, 0xF3}, {8}),
                                                          Ebml({0x42, 0x82}, Text("matroska")),
                                                          Ebml({0x42, 0x87}, {4}), Ebml({0x42, 0x85}, {2})}));
  const auto info = Ebml({0x15, 0x49, 0xA9, 0x66}, Ebml({0x2A, 0xD7, 0xB1}, {0x0F, 0x42, 0x40}));  // 1 ms ticks
  const auto track = Ebml({0xAE}, Cat({Ebml({0xD7}, {1}), Ebml({0x73, 0xC5}, {1}), Ebml({0x83}, {1}),
                                       Ebml({0x86}, Text("V_MJPEG")),
                                       Ebml({0xE0}, Cat({Ebml({0xB0}, {32}), Ebml({0xBA}, {32})}))}));
  // The cluster's own time is 0, so the block times 0 and 120 are also the times in the file.
  const auto cluster = Ebml({0x1F, 0x43, 0xB6, 0x75}, Cat({Ebml({0xE7}, {0}), LacedBlock(0, 3), LacedBlock(120, 2)}));
  const auto segment = Ebml({0x18, 0x53, 0x80, 0x67}, Cat({info, Ebml({0x16, 0x54, 0xAE, 0x6B}, track), cluster}));
  return fftest::WriteAll(path, Cat({header, segment}));
}

std::string WritePlaylist(const std::string& path, const std::vector<std::pair<std::string, double>>& segments) {
  nlohmann::json list = nlohmann::json::array();
  // isValid is not written, so a test that needs an invalid segment writes its JSON by hand.
  for (const auto& s : segments) list.push_back({{"url", s.first}, {"totalSrcDurationMs", s.second}});
  const std::string text = nlohmann::json({{"EmuVersion", 1}, {"playlist", list}}).dump();
  fftest::WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
  return path;
}

}  // namespace test
}  // namespace zor
