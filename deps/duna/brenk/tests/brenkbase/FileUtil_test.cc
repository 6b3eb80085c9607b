/*
 * Runs the path, folder, deletion, listing and read/write helpers of FileUtil against the real
 * file system. Tests that touch the disk build their own TempDir, whose destructor removes the
 * tree through DeletePath, so the deletion code under test also does the clean-up. Put and Get
 * wrap the whole-file write and read, and the content checks lean on both. The tests share no
 * state and can run in any order.
 */
#include "brenkbase/FileUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TempDir.h"

namespace brenk {
namespace {

// ASSERT_TRUE needs a function that returns void. On failure it leaves Put alone: the calling test
// goes on with the failure recorded.
void Put(const std::string& path, const std::string& text) {
  ASSERT_TRUE(WriteFile(path, text.data(), long(text.size())));
}

std::string Get(const std::string& path) {
  std::string out;
  // EXPECT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(ReadFileToString(path, &out));
  return out;
}

TEST(FileUtilTest, PathTextTable) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
  } cases[] = {
      {"/file", "/", "file"},   {"file", "", "file"},     {"a/b/", "a/b", ""},
      {"/a/b/c.mp4", "/a/b", "c.mp4"}, {"/", "/", ""}, {"", "", ""},
  };
  // The split is at the last slash, so "a/b/" gives the folder "a/b" and an empty name. The root
  // keeps its slash, which tells "/file" from the relative "file".
  for (const auto& c : cases) {
    EXPECT_EQ(GetDirectoryName(c.path), c.dir) << c.path;
    EXPECT_EQ(GetBaseName(c.path), c.base) << c.path;
  }

  struct Join {
    const char* base;
    const char* name;
    const char* joined;
  } joins[] = {
      {"", "b.txt", "b.txt"},
      {"/tmp/", "b", "/tmp/b"},
      {"/tmp", "b", "/tmp/b"},
      {"C:\\data", "b", "C:\\data\\b"},
      {"C:\\data\\", "b", "C:\\data\\b"},
      {"/tmp", "/b", "/tmp//b"},
  };
  // The base decides the separator: "C:\\data" gets a backslash, "/tmp" a slash, and one already
  // at its end is not doubled. A slash leading the name is kept, hence "/tmp//b".
  for (const auto& j : joins) EXPECT_EQ(AppendPath(j.base, j.name), j.joined) << j.base << " + " << j.name;
}

TEST(FileUtilTest, KindsSizesAndWorkingDirectory) {
  TempDir tmp;
  std::string f = tmp / "f.bin";
  Put(f, "12345");
  EXPECT_TRUE(IsFile(f));
  EXPECT_FALSE(IsDirectory(f));
  EXPECT_TRUE(IsDirectory(tmp.path()));
  EXPECT_FALSE(IsFile(tmp.path()));
  EXPECT_FALSE(IsFile(tmp / "missing"));

  uint64_t size = 77;
  EXPECT_TRUE(GetFileSize(f, &size));
  EXPECT_EQ(size, 5u);
  // Set back to the marker, as the call above stored 5. A failed call must leave the output alone.
  size = 77;
  EXPECT_FALSE(GetFileSize(tmp / "missing", &size));
  EXPECT_EQ(size, 77u);

  char buf[1024];
  ASSERT_NE(getcwd(buf, sizeof(buf)), nullptr);
  EXPECT_EQ(Pwd(), buf);
}

TEST(FileUtilTest, CreateDirectory2MakesMissingAncestorsOwnerOnly) {
  TempDir tmp;
  ASSERT_TRUE(CreateDirectory2(tmp / "a"));
  ASSERT_TRUE(CreateDirectory2(tmp / "a/b/c"));
  // Both levels come from the second call, so the mode must hold for the ancestor made on the way
  // as well as for the last folder.
  for (const char* d : {"a/b", "a/b/c"}) {
    struct stat st;
    ASSERT_EQ(stat((tmp / d).c_str(), &st), 0) << d;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
  }
  EXPECT_TRUE(CreateDirectory2(tmp / "a/b/c"));  // already there

  Put(tmp / "plain", "x");
  // A regular file stands where a folder is needed, so the call must fail and make nothing below
  // it.
  EXPECT_FALSE(CreateDirectory2(tmp / "plain/b/c"));
  EXPECT_FALSE(IsDirectory(tmp / "plain/b"));
}

TEST(FileUtilTest, DeletePathCases) {
  TempDir tmp;
  // A path that is not there counts as deleted, even when its parent is missing too.
  EXPECT_TRUE(DeletePath(tmp / "missing", false));
  EXPECT_TRUE(DeletePath(tmp / "missing/deeper", true));

  Put(tmp / "single", "x");
  EXPECT_TRUE(DeletePath(tmp / "single", false));
  EXPECT_FALSE(IsFile(tmp / "single"));

  ASSERT_TRUE(CreateDirectory2(tmp / "full/sub"));
  Put(tmp / "full/sub/f", "x");
  // Without the recursive flag a folder that holds something is refused, and its content must be
  // untouched. The empty folder below goes with the same flag.
  EXPECT_FALSE(DeletePath(tmp / "full", false));
  EXPECT_TRUE(IsFile(tmp / "full/sub/f"));

  ASSERT_TRUE(CreateDirectory2(tmp / "empty"));
  EXPECT_TRUE(DeletePath(tmp / "empty", false));
  EXPECT_FALSE(IsDirectory(tmp / "empty"));
}

TEST(FileUtilTest, RecursiveDeleteDoesNotFollowLinksOutOfTheTree) {
  TempDir tmp;
  ASSERT_TRUE(CreateDirectory2(tmp / "outside"));
  Put(tmp / "outside/keep.txt", "keep");
  ASSERT_TRUE(CreateDirectory2(tmp / "tree/a/b"));
  Put(tmp / "tree/top.txt", "1");
  Put(tmp / "tree/a/b/deep.txt", "2");
  // One link to a folder deep in the tree and one to a file near its top: following either would
  // cost outside/keep.txt.
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "tree/a/link").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "outside/keep.txt").c_str(), (tmp / "tree/filelink").c_str()), 0);

  EXPECT_TRUE(DeletePath(tmp / "tree", true));
  struct stat st;
  // lstat looks at the name itself, where stat would also fail for a link whose target is gone.
  EXPECT_NE(lstat((tmp / "tree").c_str(), &st), 0);
  EXPECT_EQ(Get(tmp / "outside/keep.txt"), "keep");

  // A link given as the path itself goes; its target stays.
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "dirlink").c_str()), 0);
  EXPECT_TRUE(DeletePath(tmp / "dirlink", true));
  EXPECT_NE(lstat((tmp / "dirlink").c_str(), &st), 0);
  EXPECT_TRUE(IsFile(tmp / "outside/keep.txt"));

  // So does one written with a trailing "/", which a plain lstat would resolve.
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "slashlink").c_str()), 0);
  EXPECT_TRUE(DeletePath(tmp / "slashlink/", true));
  EXPECT_NE(lstat((tmp / "slashlink").c_str(), &st), 0);
  EXPECT_EQ(Get(tmp / "outside/keep.txt"), "keep");
  ASSERT_TRUE(CreateDirectory2(tmp / "slashtree/sub"));
  Put(tmp / "slashtree/sub/f", "x");
  EXPECT_TRUE(DeletePath(tmp / "slashtree//", true));
  EXPECT_FALSE(IsDirectory(tmp / "slashtree"));
  // A file written as a folder names nothing: it stays.
  Put(tmp / "plain", "keep");
  // Both modes report success, as for a missing path, though nothing was removed.
  for (bool recursive : {true, false}) {
    EXPECT_TRUE(DeletePath(tmp / "plain/", recursive));
    EXPECT_EQ(Get(tmp / "plain"), "keep");
  }
}

TEST(FileUtilTest, ListingsHoldRegularFilesOnly) {
  TempDir tmp;
  Put(tmp / "a.bin", "123");
  Put(tmp / "b.bin", "4567");
  ASSERT_TRUE(CreateDirectory2(tmp / "sub"));
  ASSERT_EQ(symlink((tmp / "a.bin").c_str(), (tmp / "link").c_str()), 0);

  std::vector<std::string> names = GetFileListInDirectory(tmp.path());
  // The order in which a folder lists its entries is not defined, so sort before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "b.bin"}));

  auto info = QueryFileListInDirectory(tmp.path());
  ASSERT_NE(info, nullptr);
  // 3 + 4 bytes. The link to a.bin would bring this to 10 if it were followed and counted.
  EXPECT_EQ(info->totalSize, 7);
  ASSERT_EQ(info->entries.size(), 2u);
  for (const auto& e : info->entries) {
    EXPECT_EQ(e.size, e.name == "a.bin" ? 3 : 4);
    EXPECT_GT(e.accessTime, 0);
    EXPECT_GT(e.changeTime, 0);
  }

  EXPECT_TRUE(GetFileListInDirectory(tmp / "missing").empty());
  // A folder that cannot be read gives an empty object, not null, so a caller cannot tell it from
  // an empty folder.
  auto none = QueryFileListInDirectory(tmp / "missing");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->totalSize, 0);
  EXPECT_TRUE(none->entries.empty());
}

TEST(FileUtilTest, PositionedWritesAndReads) {
  TempDir tmp;
  std::string f = tmp / "f";
  EXPECT_FALSE(WriteFile(f, "abc", 3, 0));  // r+b needs the file
  EXPECT_FALSE(IsFile(f));
  EXPECT_TRUE(WriteFile(f, "abc", 3, -1));  // append creates it
  EXPECT_TRUE(WriteFile(f, "def", 3, -1));
  EXPECT_EQ(Get(f), "abcdef");
  // A position of 0 or more overwrites in place and neither cuts nor shifts the rest: "XY" at 0
  // and "Z" at 4 turn "abcdef" into "XYcdZf".
  EXPECT_TRUE(WriteFile(f, "XY", 2, 0));
  EXPECT_TRUE(WriteFile(f, "Z", 1, 4));
  EXPECT_EQ(Get(f), "XYcdZf");

  char buf[4] = {0};
  EXPECT_TRUE(ReadFile(f, buf, 3, 2));
  EXPECT_EQ(std::string(buf, 3), "cdZ");
  // A short read counts as failure: offset 4 of 6 bytes cannot give 4.
  EXPECT_FALSE(ReadFile(f, buf, 4, 4));  // only 2 bytes left
  EXPECT_FALSE(ReadFile(tmp / "missing", buf, 1, 0));
  EXPECT_FALSE(ReadFile(f, buf, 1, -5));  // seek fails

  EXPECT_TRUE(WriteFile(f, "new", 3));  // truncates
  EXPECT_EQ(Get(f), "new");
}

TEST(FileUtilTest, WholeFileReads) {
  TempDir tmp;
  std::string big(150000, '\0');
  // 31 is odd, so the bytes run through all 256 values, zero included, and a reader that stopped
  // at a zero byte would be caught. At 150000 bytes the file takes two full chunks of 65536 and a
  // part of a third.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31 + 7);
  Put(tmp / "big", big);
  EXPECT_EQ(Get(tmp / "big"), big);

  // Exactly one chunk, so the loop ends on an empty read.
  std::string chunk(65536, 'c');
  Put(tmp / "chunk", chunk);
  EXPECT_EQ(Get(tmp / "chunk"), chunk);

  std::vector<uint8_t> v{9, 9};
  // The limit cuts the read short, and the two old bytes must be replaced, not kept in front. A
  // limit above the file size, as below, gives the whole file.
  EXPECT_TRUE(ReadFileToVector(tmp / "big", 100000, &v));
  ASSERT_EQ(v.size(), 100000u);
  EXPECT_TRUE(std::equal(v.begin(), v.end(), reinterpret_cast<const uint8_t*>(big.data())));
  EXPECT_TRUE(ReadFileToVector(tmp / "big", 200000, &v));
  EXPECT_EQ(v.size(), 150000u);
  EXPECT_TRUE(ReadFileToVector(tmp / "big", 0, &v));
  EXPECT_TRUE(v.empty());

  // Unlike GetFileSize, the whole-file readers clear their output when they fail.
  std::string s = "stale";
  EXPECT_FALSE(ReadFileToString(tmp / "missing", &s));
  EXPECT_TRUE(s.empty());
  v = {1};
  EXPECT_FALSE(ReadFileToVector(tmp / "missing", 10, &v));
  EXPECT_TRUE(v.empty());
}

TEST(FileUtilTest, CreateEmptyFileMakesZeroFilledFileOfExactSize) {
  TempDir tmp;
  std::string f = tmp / "empty";
  // Longer than the 4096 bytes asked for below, so old content left behind would show in the size
  // or as an 'x'.
  Put(f, std::string(9000, 'x'));  // truncated first
  ASSERT_EQ(CreateEmptyFile(f, 4096), 0);
  std::string content = Get(f);
  EXPECT_EQ(content, std::string(4096, '\0'));
  EXPECT_NE(CreateEmptyFile(tmp / "missing/dir/f", 10), 0);
  EXPECT_NE(CreateEmptyFile(tmp / "zero", 0), 0);
}

TEST(FileUtilTest, HandleWrappers) {
  TempDir tmp;
  std::string f = tmp / "h";
  Put(f, "0123456789");
  EXPECT_EQ(OpenFileHanler(tmp / "missing", "rb"), nullptr);
  FILE* h = OpenFileHanler(f, "rb");
  ASSERT_NE(h, nullptr);
  // The position goes to 4, then 2 on to 6, where fgetc reads '6'. One back from the end of 10
  // bytes is 9.
  EXPECT_EQ(seek(h, 4, SEEK_SET), 0);
  EXPECT_EQ(pos(h), 4);
  EXPECT_EQ(seek(h, 2, SEEK_CUR), 0);
  EXPECT_EQ(fgetc(h), '6');
  EXPECT_EQ(seek(h, -1, SEEK_END), 0);
  EXPECT_EQ(pos(h), 9);
  EXPECT_NE(seek(h, -100, SEEK_SET), 0);
  CloseFile(h);
  CloseFile(nullptr);
}

}  // namespace
}  // namespace brenk
