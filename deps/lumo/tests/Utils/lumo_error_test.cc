/*
 * Checks the text forms of errors and enumerations, and the helpers that open binary files. Errors
 * and pixel formats are turned into text both by a direct call and through a stream, and the two
 * routes must agree. The file tests first look for the logged failure on captured stderr, then
 * write and read back a real file in the temporary folder.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "file_utils.h"
#include "lumo_error.h"
#include "lumo_types.h"

namespace lumo {
namespace {

// The text is the code, a colon, the code's name, one space and the message. The space stays when
// the message is empty, so 0 gives "0:ok ". A code without a name of its own, such as -70, reads
// as unknown, just as -1 does.
TEST(LumoError, TextFormsOfResults) {
  const struct {
    int code;
    const char* message;
    const char* text;
  } cases[] = {
      {-10, "(src.cols & 1) || (src.rows & 1)", "-10:invalid param (src.cols & 1) || (src.rows & 1)"},
      {0, "", "0:ok "},
      {-1, "", "-1:unknown "},
      {-70, "x", "-70:unknown x"},
      {-2, "!cvt_fun", "-2:not implement !cvt_fun"},
      {-3, "", "-3:unspport "},
      {-4, "", "-4:exception "},
      {-5, "", "-5:canceled "},
      {-11, "", "-11:uninited "},
      {-20, "", "-20:eagain "},
      {-21, "", "-21:eof "},
      {-30, "Create device failed.", "-30:metal error Create device failed."},
      {-40, "", "-40:opencl2 error "},
      {-50, "", "-50:opengl error "},
      {-60, "", "-60:vulkan error "},
      {-80, "", "-80:opencv error "},
  };
  for (const auto& c : cases) {
    aError err(c.code, c.message);
    EXPECT_EQ(err.toString(), c.text);
    EXPECT_EQ(err.module, "lumo");
    std::ostringstream os;
    os << err;
    EXPECT_EQ(os.str(), c.text);
  }
}

TEST(LumoError, EnumerationNames) {
  EXPECT_EQ(PixelFormat2Str(ePixelFormat(0)), "UNKNOWN");
  EXPECT_EQ(PixelFormat2Str(ePixelFormat(11)), "UNKNOWN");
  const char* names[] = {"RGB24", "BGR24", "BGRA32", "RGBA32", "YUV444", "YUV420", "YV12", "NV12", "NV21", "GRAY"};
  // Valid formats start at 1, hence names[v - 1]; 0 and 11 above probe the values on either side
  // of the range.
  for (int v = 1; v <= 10; ++v) {
    EXPECT_EQ(PixelFormat2Str(ePixelFormat(v)), names[v - 1]);
    std::ostringstream os;
    os << ePixelFormat(v);
    EXPECT_EQ(os.str(), names[v - 1]);
  }
  const char* words[] = {"unknown", "cpu", "simd", "metal", "opencl", "cuda", "opengl", "vulkan", "unknown"};
  for (int v = 0; v <= 8; ++v) {
    std::ostringstream os;
    os << eComputeType(v);
    EXPECT_EQ(os.str(), words[v]) << v;
  }
}

TEST(LumoError, OpenBinaryFileInMissingFolderLogsAndGivesNull) {
  const std::string path = "/nonexistent-lumo-folder/model.bin";
  // Opening for writing can create a file but not its folder, so both modes must fail.
  for (bool write : {true, false}) {
    testing::internal::CaptureStderr();
    FILE* f = file_utils::OpenBinaryFile(path, write);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f, nullptr);
    EXPECT_NE(err.find(std::string("lumo: can't open binary file to ") + (write ? "write " : "read ") + path),
              std::string::npos)
        << err;
  }
  EXPECT_EQ(file_utils::OpenBinaryFileToRead(path), nullptr);
}

TEST(LumoError, OpenBinaryFileWritesAndReadsBack) {
  const std::string path = testing::TempDir() + "lumo_file_utils.bin";
  FILE* w = file_utils::OpenBinaryFile(path, true);
  ASSERT_NE(w, nullptr);
  // 10 is the newline byte, which a text-mode stream may translate on some platforms.
  const unsigned char bytes[3] = {0, 10, 255};
  ASSERT_EQ(std::fwrite(bytes, 1, 3, w), 3u);
  std::fclose(w);
  FILE* r = file_utils::OpenBinaryFileToRead(path);
  ASSERT_NE(r, nullptr);
  // One byte larger than the data, so a read count of 3 also proves that nothing follows the three
  // bytes.
  unsigned char back[4] = {};
  EXPECT_EQ(std::fread(back, 1, 4, r), 3u);
  std::fclose(r);
  EXPECT_EQ(back[1], 10);
  EXPECT_EQ(back[2], 255);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace lumo
