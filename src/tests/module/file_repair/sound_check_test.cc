// The decode check of rebuilt files without video, on files the tests make.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "camera_files.h"
#include "fixture.h"
#include "fixtures.h"
#include "module/file_repair/sound_check.h"

namespace repair {
namespace {

TEST(SoundCheckTest, OnlySoundThatDecodesPasses) {
  fftest::TempDir dir;
  const std::string sound = repair_test::Recording(repair_test::Clip::kAudio);
  const std::string both = repair_test::Recording(repair_test::Clip::kWide);
  ASSERT_FALSE(sound.empty());
  ASSERT_FALSE(both.empty());
  // The sound's container intact, its media data zeros: no packet decodes.
  std::vector<uint8_t> bytes = fftest::ReadAll(sound);
  const fftest::Box mdat = mp4repair_test::TopBox(bytes, "mdat");
  ASSERT_GT(mdat.size, mdat.header);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(mdat.offset + mdat.header),
            bytes.begin() + static_cast<std::ptrdiff_t>(mdat.offset + mdat.size), 0);
  const std::string silent = dir.Path("zeros.mp4");
  ASSERT_TRUE(fftest::WriteAll(silent, bytes));
  const std::string garbage = dir.Path("garbage.mp4");
  ASSERT_TRUE(fftest::WriteAll(garbage, std::vector<uint8_t>(20000, 0x33)));
  const struct {
    const char* name;
    std::string path;
    bool video, sound;
  } cases[] = {
      {"sound alone", sound, false, true},
      {"picture and sound", both, true, true},
      {"sound of zeros", silent, false, false},
      {"not a recording", garbage, false, false},
      {"no file", dir.Path("none.mp4"), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasVideoStream(c.path), c.video);
    EXPECT_EQ(DecodesAudioFrame(c.path), c.sound);
  }
}

// Files given relative to the working folder under names FFmpeg reads as protocols are checked as
// the files of those names (the pipe read the standard input, the others failed or read another file).
TEST(SoundCheckTest, NamesLikeProtocolsAreFiles) {
  fftest::TempDir dir;
  const std::string both = repair_test::Recording(repair_test::Clip::kWide);
  ASSERT_FALSE(both.empty());
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path(""));
  for (const std::string name : {"pipe:0.mp4", "file:a.mp4", "data:,a.mp4", "subfile,,0,10,:a.mp4"}) {
    SCOPED_TRACE(name);
    std::filesystem::copy_file(both, name);
    EXPECT_TRUE(HasVideoStream(name));
    EXPECT_TRUE(DecodesAudioFrame(name));
  }
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace repair
