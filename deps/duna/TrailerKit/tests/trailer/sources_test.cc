/*
 * Pins down the behaviour that the two byte sources share and where they differ. Both append on a
 * negative write position and refuse a read that runs past the end, but a failed read gives -1
 * from memory and 1 from a file. The write tests change one source step by step, so the expected
 * bytes of a check build on the writes before it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "trailer/file_source.h"
#include "trailer/memory_source.h"
#include "trailer_fixture.h"
#include "trailer_test_util.h"

using namespace extra_info;
using namespace trailer_test;

TEST(MemorySourceTest, ReadsInsideAndRefusesOutside) {
  MemorySource source("abcdef", 6);
  int64_t size = -1;
  ASSERT_EQ(0, source.GetSize(&size));
  EXPECT_EQ(6, size);

  struct Case { int length; int64_t position; int rc; };
  // Position 6 is the end, so it is allowed for length 0 only. In the last case position plus
  // length exceeds INT64_MAX, so a bounds check on the plain sum would overflow.
  const Case cases[] = {{6, 0, 0}, {2, 4, 0}, {0, 6, 0}, {3, 4, -1}, {1, 6, -1}, {1, -1, -1}, {-1, 0, -1},
                        {1, INT64_MAX, -1}, {6, INT64_MAX - 2, -1}};
  for (const Case& c : cases) {
    char buf[8] = {};
    EXPECT_EQ(c.rc, source.Read(buf, c.length, c.position)) << c.length << "@" << c.position;
  }
  char buf[3] = {};
  ASSERT_EQ(0, source.Read(buf, 3, 2));
  EXPECT_EQ("cde", std::string(buf, 3));
}

TEST(MemorySourceTest, WritesGrowAppendAndOverwrite) {
  MemorySource source("abcdef", 6);
  ASSERT_EQ(0, source.Write("XY", 2, 1));  // inside: size unchanged
  EXPECT_EQ("aXYdef", Bytes(source));
  ASSERT_EQ(0, source.Write("gh", 2, 6));  // at the end: grows by the length
  EXPECT_EQ("aXYdefgh", Bytes(source));
  ASSERT_EQ(0, source.Write("ij", 2, -1));  // append
  EXPECT_EQ("aXYdefghij", Bytes(source));
  // Overwrites the j at 9 and adds two bytes, so the size goes from 10 to 12.
  ASSERT_EQ(0, source.Write("KLM", 3, 9));  // across the end
  EXPECT_EQ("aXYdefghiKLM", Bytes(source));
  ASSERT_EQ(0, source.Write("z", 1, 14));  // past the end: the gap reads as zeros
  // The explicit length 15 keeps the embedded zeros, at which a plain C string would end.
  EXPECT_EQ(std::string("aXYdefghiKLM\0\0z", 15), Bytes(source));
  // Positions far past the end are refused and change nothing.
  EXPECT_EQ(-1, source.Write("w", 1, INT64_MAX));
  // The end would be INT_MAX + 1, more than an int can hold.
  EXPECT_EQ(-1, source.Write("w", 1, INT_MAX));
  EXPECT_EQ(std::string("aXYdefghiKLM\0\0z", 15), Bytes(source));
}

TEST(MemorySourceTest, TruncatesOnlyInside) {
  MemorySource source("abcdef", 6);
  EXPECT_EQ(-1, source.Truncate(7));
  // The current size is the upper bound: Truncate can't grow the source.
  EXPECT_EQ(0, source.Truncate(6));
  EXPECT_EQ(-1, source.Truncate(-1));
  EXPECT_EQ(0, source.Truncate(2));
  EXPECT_EQ("ab", Bytes(source));
  // Growing again after a cut keeps no stale bytes in view.
  ASSERT_EQ(0, source.Write("Q", 1, -1));
  EXPECT_EQ("abQ", Bytes(source));
}

TEST(MemorySourceTest, StartsEmptyWithoutData) {
  MemorySource source(nullptr, 0);
  int64_t size = -1;
  ASSERT_EQ(0, source.GetSize(&size));
  EXPECT_EQ(0, size);
  ASSERT_EQ(0, source.Write("abc", 3, -1));
  EXPECT_EQ("abc", Bytes(source));
}

TEST(FileSourceTest, SizeReadWriteTruncate) {
  const std::string path = TempPath("file_source");
  WriteWhole(path, "0123456789");
  FileSource source(path);

  int64_t size = 0;
  ASSERT_EQ(0, source.GetSize(&size));
  EXPECT_EQ(10, size);
  char buf[4] = {};
  ASSERT_EQ(0, source.Read(buf, 4, 6));
  EXPECT_EQ("6789", std::string(buf, 4));
  // 7 + 4 is one past the 10 bytes in the file.
  EXPECT_EQ(1, source.Read(buf, 4, 7));  // short read
  EXPECT_EQ(1, source.Read(buf, 1, -1));

  ASSERT_EQ(0, source.Write("AB", 2, 0));  // position 0 overwrites the start
  ASSERT_EQ(0, source.Write("CD", 2, 5));
  ASSERT_EQ(0, source.Write("EF", 2, -1));  // negative appends
  EXPECT_EQ("AB234CD789EF", ReadWhole(path));

  ASSERT_EQ(0, source.Truncate(3));
  EXPECT_EQ("AB2", ReadWhole(path));
  remove(path.c_str());
}

TEST(FileSourceTest, MissingFileFails) {
  FileSource source(TempPath("does_not_exist"));
  int64_t size = 0;
  char buf[1];
  EXPECT_EQ(1, source.GetSize(&size));
  EXPECT_EQ(1, source.Read(buf, 1, 0));
  EXPECT_EQ(1, source.Write("x", 1, 0));  // a positioned write needs the file
  // Truncate reports a missing file with -1, while the calls above give 1.
  EXPECT_EQ(-1, source.Truncate(0));
}
