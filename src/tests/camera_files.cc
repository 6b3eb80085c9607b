/*
 * Makes small MP4 recordings with ffmpeg and derives test inputs from them: copies with a trailer,
 * copies cut before the index and copies with repeated media data. One table of recipes supplies
 * the ffmpeg arguments, the file names and the text that identifies the shared fixture folder, so
 * a changed recipe also changes that text. The folder is requested on the first call for a
 * recording. A last group of helpers judges a repaired file by comparing its decoded frames with
 * those of the original.
 */
#include "camera_files.h"

#include <cstdio>
#include <filesystem>
#include <map>

#include "fixture.h"
#include "fixtures.h"
#include "metadata/metadata_keys.h"
#include "trailer_builder.h"

namespace repair_test {

namespace {

namespace mk = extra_info::metadata;

// The last argument of each recipe must be the bare output name: FixtureDir() puts the folder in
// front of it and Recording() reads it back as the file to return. The noise sources have fixed
// seeds, so that a recipe gives the same sound each time.
const std::map<Clip, std::vector<std::string>>& Recipes() {
  static const std::map<Clip, std::vector<std::string>> recipes = {
      {Clip::kWide,
       {"-f", "lavfi", "-i", "testsrc=size=96x48:rate=30,noise=alls=12:allf=t", "-f", "lavfi", "-i",
        "anoisesrc=r=48000:a=0.2:seed=3", "-t", "1.5", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "2", "-g",
        "15", "-c:a", "aac", "-ac", "2", "wide.mp4"}},
      {Clip::kSquareA,
       {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=30,noise=alls=40:allf=t", "-f", "lavfi", "-i",
        "anoisesrc=r=48000:a=0.2:seed=5", "-t", "1.2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "2", "-g", "15",
        "-c:a", "aac", "-ac", "2", "square_a.mp4"}},
      {Clip::kSquareB,
       {"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=30,noise=alls=40:allf=t", "-f", "lavfi", "-i",
        "anoisesrc=r=48000:a=0.2:seed=6", "-t", "1.2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "2", "-g", "15",
        "-c:a", "aac", "-ac", "2", "square_b.mp4"}},
      {Clip::kTall,
       {"-f", "lavfi", "-i", "smptebars=size=48x96:rate=25", "-f", "lavfi", "-i", "anoisesrc=r=44100:a=0.1:seed=9",
        "-t", "1", "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
        "-c:v", "libx264", "-c:a", "aac", "-ac", "1", "tall.mp4"}},
      {Clip::kWideB,
       {"-f", "lavfi", "-i", "testsrc2=size=96x48:rate=30,noise=alls=12:allf=t", "-f", "lavfi", "-i",
        "anoisesrc=r=48000:a=0.2:seed=4", "-t", "1.5", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "2", "-g",
        "15", "-c:a", "aac", "-ac", "2", "wide_b.mp4"}},
      {Clip::kAudio,
       {"-f", "lavfi", "-i", "anoisesrc=r=44100:a=0.3:seed=5", "-t", "1", "-c:a", "aac", "-ac", "2", "audio.mp4"}},
  };
  return recipes;
}

// The recipes and the tool's identity (size and time of its binary).
std::string RecipeText() {
  // The error_code overloads keep a missing tool from throwing here; the failure then shows when a
  // recipe is run.
  std::error_code ec;
  const std::filesystem::path tool = "/usr/bin/ffmpeg";
  std::string text = "repair-camera-files 1 " + std::to_string(std::filesystem::file_size(tool, ec)) + " " +
                     std::to_string(std::filesystem::last_write_time(tool, ec).time_since_epoch().count());
  // The map iterates in the order of the enum, so the text stays the same from run to run.
  for (const auto& recipe : Recipes())
    for (const auto& arg : recipe.second) text += " " + arg;
  return text;
}

const std::string& FixtureDir() {
  // The static makes the folder lookup happen once per process, even with several threads calling.
  // The callback returns false at the first recipe that fails, and Recording() turns an empty
  // folder name into an empty path.
  static const std::string dir = fftest::SharedFixtureDir("repair-camera-files", RecipeText(), [](const std::string& d) {
    for (const auto& recipe : Recipes()) {
      std::vector<std::string> args = recipe.second;
      args.back() = d + "/" + args.back();
      if (!fftest::RunFfmpegTool(args)) return false;
    }
    return true;
  });
  return dir;
}

// An absent value leaves the key out of the map, which differs from storing 0 or false: a present
// optional holding false is written.
template <typename T>
void Put(extra_info::MetadataMap& map, const char* key, const std::optional<T>& value) {
  if (value) map[key] = extra_info::MetadataValue::Of<T>(*value);
}

}  // namespace

std::string Recording(Clip clip) {
  const std::string& dir = FixtureDir();
  if (dir.empty()) return "";
  return dir + "/" + Recipes().at(clip).back();
}

extra_info::MetadataMap ToMap(const Facts& facts) {
  extra_info::MetadataMap map;
  if (!facts.camera.empty()) map[mk::kCameraType] = kovrender::test::Text(facts.camera);
  if (!facts.offset.empty()) map[mk::kOffset] = kovrender::test::Text(facts.offset);
  if (!facts.offsetV3.empty()) map[mk::kOffsetV3] = kovrender::test::Text(facts.offsetV3);
  if (facts.resolution) {
    // The pair is stored as raw bytes, two 32-bit integers in the machine's byte order, 8 bytes
    // together.
    const int32_t words[2] = {facts.resolution->first, facts.resolution->second};
    map[mk::kResolutionSize] = extra_info::MetadataValue(words, sizeof words);
  }
  Put(map, mk::kFileSubMediaType, facts.subMediaType);
  Put(map, mk::kCameraPosture, facts.posture);
  Put(map, mk::kFovType, facts.fovType);
  Put(map, mk::kIsSelfie, facts.selfie);
  Put(map, mk::kIsStillwakeOnline, facts.stillwakeOnline);
  if (!facts.windowCrop.empty())
    map[mk::kWindowCropInfo] = extra_info::MetadataValue(facts.windowCrop.data(), facts.windowCrop.size() * 4);
  // These go in last, so an extra entry replaces a value set above under the same key.
  for (const auto& entry : facts.extra) map[entry.first] = entry.second;
  return map;
}

// Each lens adds six fields, the last being its index times 180. Offset(2, 7) gives
// "2_960_960_960_0_0_0_960_960_960_0_0_180_1920_1920_7".
std::string Offset(int lenses, int lensType) {
  std::string text = std::to_string(lenses);
  for (int i = 0; i < lenses; i++) text += "_960_960_960_0_0_" + std::to_string(i * 180);
  return text + "_1920_1920_" + std::to_string(lensType);
}

bool MakeCameraFile(const std::string& recording, const std::string& path, const Facts& facts) {
  std::error_code ec;
  // Overwriting starts from the plain recording again, so a path used twice does not end up with
  // two trailers.
  std::filesystem::copy_file(recording, path, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  return kovrender::test::AppendTrailer(path, 3, {{1, 1, kovrender::test::PbMetadata(ToMap(facts))}});
}

bool CutAtIndex(const std::string& original, const std::string& path) {
  std::vector<uint8_t> data = fftest::ReadAll(original);
  fftest::Box moov;
  if (!fftest::FindBox(data, "moov", &moov)) return false;
  // Everything from the index on is dropped, a trailer included. The media data survives because
  // ffmpeg writes the index behind it unless told otherwise, and no recipe asks for that.
  data.resize(moov.offset);
  return fftest::WriteAll(path, data);
}

bool LongCut(const std::string& original, const std::string& path, int copies) {
  std::vector<uint8_t> data = fftest::ReadAll(original);
  fftest::Box mdat, moov;
  if (!fftest::FindBox(data, "mdat", &mdat) || !fftest::FindBox(data, "moov", &moov)) return false;
  // The repeated range runs from the first payload byte of the media box to the start of the
  // index, so the index has to lie behind the media data.
  const auto begin = data.begin() + static_cast<std::ptrdiff_t>(mdat.offset + mdat.header);
  const auto end = data.begin() + static_cast<std::ptrdiff_t>(moov.offset);
  std::vector<uint8_t> out(data.begin(), end);
  // The first copy is already in the output, hence the start at 1: copies = 3 inserts the range
  // twice. The iterators point into data, not out, so growing out does not invalidate them. The
  // size field of the media box stays that of one copy.
  for (int i = 1; i < copies; i++) out.insert(out.end(), begin, end);
  return fftest::WriteAll(path, out);
}

// A shorter result is accepted, a longer one is not: 20 frames against 45 pass if those 20 hashes
// match in order. Both files must have the same number of streams, and each stream needs at least
// one frame, so an empty repair cannot pass as a prefix.
bool DecodesAsPrefixOf(const std::string& path, const std::string& original, std::string* why) {
  std::string errors;
  if (!mp4repair_test::DecodesCleanly(path, &errors)) {
    *why = "decode errors: " + errors;
    return false;
  }
  const auto got = mp4repair_test::FrameMd5(path, true);
  const auto want = mp4repair_test::FrameMd5(original, true);
  if (got.size() != want.size() || got.empty()) {
    *why = "stream count " + std::to_string(got.size()) + " against " + std::to_string(want.size());
    return false;
  }
  for (size_t s = 0; s < got.size(); s++) {
    if (got[s].empty() || got[s].size() > want[s].size()) {
      *why = "stream " + std::to_string(s) + " has " + std::to_string(got[s].size()) + " frames";
      return false;
    }
    for (size_t i = 0; i < got[s].size(); i++) {
      if (got[s][i] != want[s][i]) {
        *why = "stream " + std::to_string(s) + " frame " + std::to_string(i) + " differs";
        return false;
      }
    }
  }
  return true;
}

std::string CommandOutput(const std::string& command) { return fftest::CommandOutput(command); }

}  // namespace repair_test
