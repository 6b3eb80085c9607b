// Damaged, reference and output files named as users name them: each is read and written as the
// file of that name, never through a protocol FFmpeg reads into such a name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "mp4.h"

namespace mp4repair_test {
namespace {

using fftest::ReadAll;
using fftest::TempDir;
using fftest::WriteAll;
using zor::mp4repair::Mp4;

const Recording kH264Aac{"h264_aac", "mp4",
                         "-c:v libx264 -preset ultrafast -bf 0 -g 30 -pix_fmt yuv420p -c:a aac -b:a 48k",
                         "-f lavfi -i testsrc2=size=160x120:rate=30:duration=2:alpha=%V "
                         "-f lavfi -i sine=frequency=%V00:sample_rate=48000:duration=2"};

// The recording cut where its movie box began.
std::vector<uint8_t> CutAtMoov(const std::string& original) {
  std::vector<uint8_t> data = ReadAll(original);
  data.resize(TopBox(data, "moov").offset);
  return data;
}

// Changes the working folder for a scope.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

struct NameCase {
  const char* what;
  std::string stem;  // each file's name: the stem, its role and the extension
};

// Every name, given relative to the working folder and whole, repairs as plain names do.
TEST(Mp4RepairFileNamesTest, EveryFileIsTheFileOfItsName) {
  const std::string reference = CameraFile(kH264Aac, 1);
  TempDir dir;
  const std::vector<uint8_t> damagedBytes = CutAtMoov(CameraFile(kH264Aac, 2));
  WriteAll(dir.Path("damaged.mp4"), damagedBytes);
  ASSERT_EQ(Mp4().Repair(dir.Path("damaged.mp4"), reference, dir.Path("plain.mp4")), 0);
  const StreamHashes want = FrameMd5(dir.Path("plain.mp4"), false, true);
  ASSERT_FALSE(want.empty());

  const std::vector<NameCase> cases = {
      {"FFmpeg's pipe", "pipe:0-"},
      {"FFmpeg's concatenation", "concat:plain.mp4|"},
      {"FFmpeg's file prefix", "file:"},
      {"FFmpeg's inline data", "data:,"},
      {"FFmpeg's byte range", "subfile,,0,100,:"},
      {"a web address without a host", "http:"},
      {"spaces, quotes and signs", "take 1 'a' \"b\" %d #2 ?;&$ "},
      {"a leading dash", "-"},
      {"accents composed and decomposed, CJK, emoji",
       "caf\xc3\xa9 cafe\xcc\x81 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xa5 "},
      {"bytes that are no UTF-8", "caf\xe9 \xff\xfe "},
      {"a long name", std::string(200, 'n') + " "},
  };
  for (const NameCase& c : cases) {
    for (const bool relative : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (relative ? ", relative" : ", whole"));
      const std::string damaged = c.stem + "damaged.mp4", refer = c.stem + "reference.mp4";
      const std::string output = c.stem + "repaired.mp4";
      WriteAll(dir.Path(damaged), damagedBytes);
      std::filesystem::copy_file(reference, dir.Path(refer), std::filesystem::copy_options::overwrite_existing);
      int result = -1;
      if (relative) {
        WorkingFolder in(dir.Path(""));
        result = Mp4().Repair(damaged, refer, output);
      } else {
        result = Mp4().Repair(dir.Path(damaged), dir.Path(refer), dir.Path(output));
      }
      ASSERT_EQ(result, 0);
      EXPECT_EQ(ReadAll(dir.Path(damaged)), damagedBytes) << "the damaged input changed";
      std::filesystem::rename(dir.Path(output), dir.Path("named.mp4"));
      EXPECT_EQ(FrameMd5(dir.Path("named.mp4"), false, true), want);
    }
  }
}

// An output named with up to the 255 bytes a file name may have is written under that name, and
// nothing else is left in its folder (a name of more than 239 bytes was refused: its hidden
// temporary name was too long).
TEST(Mp4RepairFileNamesTest, AnOutputOfTheLongestNameIsWritten) {
  const std::string reference = CameraFile(kH264Aac, 1);
  TempDir dir;
  WriteAll(dir.Path("damaged.mp4"), CutAtMoov(CameraFile(kH264Aac, 2)));
  ASSERT_EQ(Mp4().Repair(dir.Path("damaged.mp4"), reference, dir.Path("plain.mp4")), 0);
  const std::vector<uint8_t> want = ReadAll(dir.Path("plain.mp4"));
  for (const size_t bytes : {230, 240, 250, 255}) {
    SCOPED_TRACE(bytes);
    const std::string name = std::string(bytes - 4, 'n') + ".mp4";
    ASSERT_EQ(Mp4().Repair(dir.Path("damaged.mp4"), reference, dir.Path(name)), 0);
    EXPECT_EQ(ReadAll(dir.Path(name)), want);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path(""))) files += entry.is_regular_file();
    EXPECT_EQ(files, 3u);  // the damaged file, the plain output and this one
    std::filesystem::remove(dir.Path(name));
  }
}

}  // namespace
}  // namespace mp4repair_test
