/*
 * Checks MioFile, which opens or creates a file and maps a range of it so that Data() points at
 * the wanted offset. Open settles the file and its size, Map opens first if that has not been
 * done, and Data() is null until a mapping exists. Failures come back as MError, and the object
 * keeps its first one. Plain FileUtil calls prepare the files and check the outcome from outside.
 */
#include "brenkbase/MioFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "TempDir.h"
#include "brenkbase/FileUtil.h"

namespace brenk {
namespace {

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  // i * 7 alone would repeat every 256 bytes and make all pages alike. The i / 251 term shifts the
  // pattern, so a mapping that is off by a page shows.
  for (size_t i = 0; i < size; ++i) s[i] = char((i * 7 + i / 251) & 0xff);
  return s;
}

TEST(MioFileTest, CreatesMissingFileAtExpectedSizeAndWritesThroughMapping) {
  TempDir tmp;
  std::string path = tmp / "slice";
  {
    // The two numbers are offset and length; a length of 0 means up to the end of the file.
    MioFile file(path, false, 0, 0);
    ASSERT_TRUE(file.Open(4096, MioFile::kOpenOrCreate).ok());
    uint64_t size = 0;
    ASSERT_TRUE(GetFileSize(path, &size));
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(file.Data(), nullptr);
    ASSERT_TRUE(file.Map().ok());
    ASSERT_NE(file.Data(), nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(file.Data()[i], 0) << i;
    memcpy(file.Data() + 10, "mapped", 6);
    EXPECT_TRUE(file.Sync().ok());
    EXPECT_TRUE(file.Map().ok());  // already mapped
    // A size of 1 would clash with the 4096 bytes on disk if it were looked at.
    EXPECT_TRUE(file.Open(1, MioFile::kOpenExisting).ok());  // already open: arguments ignored
  }
  char buf[6];
  // Read by ordinary file access once the object is gone, to show that the bytes reached the file
  // and not just a private copy of the pages.
  ASSERT_TRUE(ReadFile(path, buf, 6, 10));
  EXPECT_EQ(std::string(buf, 6), "mapped");
}

TEST(MioFileTest, OpenFailuresAreStickyAndDescribed) {
  TempDir tmp;
  std::string path = tmp / "missing";
  MioFile file(path, true, 0, 0);
  MError e = file.Open(0, MioFile::kOpenExisting);
  EXPECT_EQ(e.code, kMErrorUnknown);
  EXPECT_EQ(e.description, "filepath not exist, path: " + path);
  EXPECT_EQ(e.ToString(), "unknown desc:filepath not exist, path: " + path);

  // Even once the file exists, the object keeps its first error.
  ASSERT_TRUE(WriteFile(path, "abc", 3));
  MError again = file.Map();
  EXPECT_EQ(again.code, e.code);
  EXPECT_EQ(again.description, e.description);
  // These arguments fit the file as it is now, yet the first error must come back.
  EXPECT_EQ(file.Open(3, MioFile::kOpenOrCreate).description, e.description);
  EXPECT_EQ(file.Data(), nullptr);
}

TEST(MioFileTest, EmptyFileOpensAndFailsToMap) {
  TempDir tmp;
  const std::string path = tmp / "empty";
  ASSERT_TRUE(WriteFile(path, "", 0));
  for (bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly);
    MioFile file(path, readOnly, 0, 0);
    EXPECT_TRUE(file.Open(0, MioFile::kOpenExisting).ok());
    // mmap refuses a length of zero, so an empty file passes Open and fails only here, as a system
    // call error.
    MError e = file.Map();
    EXPECT_EQ(e.code, kMErrorSyscall);
    // rfind from position 0 is a prefix test; the rest of the text is left open.
    EXPECT_EQ(e.description.rfind("Map failed, ", 0), 0u) << e.description;
    EXPECT_EQ(file.Data(), nullptr);
  }
}

TEST(MioFileTest, ArgumentErrorTable) {
  TempDir tmp;
  ASSERT_TRUE(WriteFile(tmp / "f900", Pattern(900).data(), 900));
  struct Case {
    std::string path;
    int64_t offset, length, expected;
    MioFile::OMode mode;
    int code;
    std::string description;
  } cases[] = {
      {tmp.path(), 0, 0, 0, MioFile::kOpenOrCreate, kMErrorInvalidArg, "invalid path, path is directory!!"},
      {tmp / "f900", 0, 0, -5, MioFile::kOpenExisting, kMErrorInvalidArg, "invalid filesize: -5"},
      {tmp / "f900", 0, 0, 1000, MioFile::kOpenOrCreate, kMErrorInvalidArg,
       "filesize not match, expect: 1000 real : 900"},
      {tmp / "new", 0, 0, 0, MioFile::kOpenOrCreate, kMErrorInvalidArg, "missing filesize"},
      {tmp / "f900", 800, 101, 0, MioFile::kOpenExisting, kMErrorInvalidArg, "range error"},
      {tmp / "no/dir/f", 0, 0, 10, MioFile::kOpenOrCreate, kMErrorUnknown,
       " CreateEmptyFile failed, filesize: 10 path:" + tmp / "no/dir/f"},
  };
  // The range row is one byte over: 800 + 101 = 901 in a file of 900. An expected size of 0 means
  // no check for an existing file, but leaves nothing to create a new one with.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    MioFile file(c.path, false, c.offset, c.length);
    MError e = file.Open(c.expected, c.mode);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.description, c.description);
  }
  // The row without a size must fail before it leaves a file behind.
  EXPECT_FALSE(IsFile(tmp / "new"));
  uint64_t size = 0;
  ASSERT_TRUE(GetFileSize(tmp / "f900", &size));
  EXPECT_EQ(size, 900u);  // a mismatching file is left as it was
}

TEST(MioFileTest, OffsetsAndLengthsPointAtTheRightBytes) {
  TempDir tmp;
  // mmap takes only offsets that are multiples of the page size, which differs between systems. An
  // offset of page + 123 therefore needs a mapping that starts lower, with Data() moved 123 bytes
  // into it.
  const int64_t page = sysconf(_SC_PAGESIZE);
  const std::string content = Pattern(size_t(3 * page));
  std::string path = tmp / "data";
  ASSERT_TRUE(WriteFile(path, content.data(), long(content.size())));
  ASSERT_TRUE(WriteFile(tmp / "f900", content.data(), 900));

  struct Case {
    std::string path;
    int64_t offset, length, expectLength;
  } cases[] = {
      {tmp / "f900", 100, 0, 800},
      {path, page + 123, 1000, 1000},
      {path, page, 0, 2 * page},
      {path, 3 * page - 1, 1, 1},
      {path, 0, 0, 3 * page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    MioFile file(c.path, true, c.offset, c.length);
    ASSERT_TRUE(file.Map().ok());  // opens on the way
    ASSERT_NE(file.Data(), nullptr);
    // Built with an explicit length, because the pattern holds zero bytes. With length 0 at offset
    // 100 of 900 bytes, 800 must be readable.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file.Data()), size_t(c.expectLength)),
              content.substr(size_t(c.offset), size_t(c.expectLength)));
    EXPECT_TRUE(file.Sync().ok());  // read only: nothing to do
  }
}

}  // namespace
}  // namespace brenk
