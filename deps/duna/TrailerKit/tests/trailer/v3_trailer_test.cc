/*
 * Checks version-3 trailers: creating, listing, reading, appending and erasing records. Expected
 * bytes come from the fixture's BuildV3, so layout errors in the library can't cancel each other
 * out. Reader and writer share one ExtraInfo in V3State, and the header has to be read first,
 * since lookups and erasures work on the list it fills. After a change the tests compare both the
 * source bytes and that list, which must stay in step.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "trailer/io_tool.h"
#include "trailer/memory_source.h"
#include "trailer/v3_reader.h"
#include "trailer/v3_writer.h"
#include "trailer_fixture.h"
#include "trailer_test_util.h"

using namespace extra_info;
using namespace trailer_test;

namespace {

const std::string kMedia = "media-bytes-before-the-trailer";

struct V3State : TrailerState<V3Reader, V3Writer> {
  explicit V3State(const std::string& bytes) : TrailerState(bytes, 3) {}
};

}  // namespace

TEST(V3TrailerTest, NewTrailerIsOneEmptyMetadataRecord) {
  MemorySource source(nullptr, 0);
  IOTool tool(&source);
  ASSERT_EQ(0, tool.SetupNewFrameInfo(3));
  // The explicit length 6 is needed because the literal contains zero bytes and would otherwise
  // end at the first one. The tail and the footer make 6 + 72 = 78.
  std::string expected = std::string("\x01\x01\x00\x00\x00\x00", 6) + std::string(32, '\0') + Le32(78) + Le32(3) + kSignature;
  EXPECT_EQ(expected, Bytes(source));
  EXPECT_EQ(78, tool.TotalSize());
  EXPECT_EQ(3, tool.Version());

  FrameInfo info;
  ASSERT_EQ(0, tool.ReadFrameInfo(FrameTypeMetadata, info));
  EXPECT_EQ(Listed({1, 1, 0, 0}), Listed({info.type, info.version, info.offset, info.length}));

  // Appending a 10-byte record: 94 bytes, offset 6, footer holds 94.
  FrameInfo record;
  record.type = FrameTypeGps;
  record.version = 4;
  ASSERT_EQ(0, tool.WriteFrame(record, "0123456789", 10));
  // The write fills in the caller's record. The offset is 6 because the empty metadata record in
  // front still has its tail.
  EXPECT_EQ(6, record.offset);
  EXPECT_EQ(10, record.length);
  EXPECT_EQ(BuildV3({{1, 1, ""}, {7, 4, "0123456789"}}), Bytes(source));
  EXPECT_EQ(94, tool.TotalSize());
}

TEST(V3TrailerTest, NewTrailerStartsBehindExistingBytes) {
  MemorySource source(kMedia.data(), int(kMedia.size()));
  IOTool tool(&source);
  ASSERT_EQ(0, tool.SetupNewFrameInfo(3));
  EXPECT_EQ(int64_t(kMedia.size()), tool.ExtraInfoStartPos());
  EXPECT_EQ(kMedia + BuildV3({{1, 1, ""}}), Bytes(source));
}

TEST(V3TrailerTest, ReadsRecordsInFileOrder) {
  const std::vector<Record> records = {{1, 1, "meta"}, {3, 0, std::string(20, 'g')}, {2, 1, "thumb"}};
  V3State s(kMedia + BuildV3(records));
  ASSERT_EQ(0, s.reader.ReadHeader());
  EXPECT_EQ(int64_t(kMedia.size()), s.info.start_pos);
  EXPECT_EQ(int32_t(BuildV3(records).size()), s.info.total_size);
  // Each offset is the previous one plus payload and tail: 0, 0 + 4 + 6 = 10, 10 + 20 + 6 = 36.
  std::vector<Listed> expected = {{1, 1, 0, 4}, {3, 0, 10, 20}, {2, 1, 36, 5}};
  EXPECT_EQ(expected, ListOf(s.info));

  char buf[8] = {};
  ASSERT_EQ(0, s.reader.ReadFrame(FrameTypeThumbnail, buf, 3, 2));
  EXPECT_EQ("umb", std::string(buf, 3));
}

TEST(V3TrailerTest, EmptyTrailerAndBadFooters) {
  V3State empty(kMedia + BuildV3({{1, 1, ""}}));
  ASSERT_EQ(0, V3Reader::Probe(&empty.source));
  ASSERT_EQ(0, empty.reader.ReadHeader());
  EXPECT_EQ(std::vector<Listed>({{1, 1, 0, 0}}), ListOf(empty.info));

  // Each variant below damages one footer field of an otherwise valid trailer, so a failure points
  // to a single check.
  std::string zero_total = kMedia + BuildV3({{1, 1, ""}});
  zero_total.replace(zero_total.size() - 40, 4, Le32(0));
  std::string too_big = kMedia + BuildV3({{1, 1, ""}});
  // One more than the source holds, so the trailer would start before the first byte.
  too_big.replace(too_big.size() - 40, 4, Le32(uint32_t(too_big.size() + 1)));
  std::string below_footer = kMedia + BuildV3({{1, 1, ""}});
  // 71 is one less than the footer alone needs.
  below_footer.replace(below_footer.size() - 40, 4, Le32(71));
  std::string wrong_version = kMedia + BuildV3({{1, 1, ""}});
  wrong_version.replace(wrong_version.size() - 36, 4, Le32(2));
  std::string wrong_signature = kMedia + BuildV3({{1, 1, ""}});
  wrong_signature[wrong_signature.size() - 1] ^= 1;
  for (const std::string& bytes : {zero_total, too_big, below_footer, wrong_version, wrong_signature}) {
    V3State s(bytes);
    EXPECT_EQ(-50000, s.reader.ReadHeader());
  }
  // One byte short of a footer, so there is nothing to look at.
  V3State shorter(std::string(71, 'x'));
  EXPECT_NE(0, V3Reader::Probe(&shorter.source));
}

TEST(V3TrailerTest, ReadFrameStaysInsideThePayload) {
  V3State s(BuildV3({{5, 1, "abcdefghijklmno"}, {5, 1, "LATER-RECORD-XY"}, {9, 1, "x"}}));
  ASSERT_EQ(0, s.reader.ReadHeader());
  struct Case { int length; int position; int rc; };
  // Payloads are 15 bytes long. Five bytes at 10 end exactly at the limit, six would run into the
  // tail, and zero bytes at 15 are allowed. The last case would overflow an int if position and
  // length were simply added.
  const Case cases[] = {{5, 10, 0}, {6, 10, -1}, {15, 0, 0}, {16, 0, -1}, {0, 15, 0}, {1, -1, -1}, {-1, 0, -1}, {1, 0x7fffffff, -1}};
  for (const Case& c : cases) {
    char buf[32] = {};
    EXPECT_EQ(c.rc, s.reader.ReadFrame(uint8_t(5), buf, c.length, c.position)) << c.length << "@" << c.position;
  }
  // By type: the later record of the type.
  char buf[6] = {};
  ASSERT_EQ(0, s.reader.ReadFrame(uint8_t(5), buf, 5, 0));
  EXPECT_EQ("LATER", std::string(buf, 5));
  // By record: the one with that offset.
  FrameInfo first = s.info.frames[0];
  ASSERT_EQ(0, s.reader.ReadFrame(first, buf, 5, 0));
  EXPECT_EQ("abcde", std::string(buf, 5));
  FrameInfo unknown = first;
  // No record starts at 3 (they start at 0, 21 and 42), and a matching type is not enough when a
  // whole record is given.
  unknown.offset = 3;
  EXPECT_EQ(-1, s.reader.ReadFrame(unknown, buf, 1, 0));
  EXPECT_EQ(-1, s.reader.ReadFrame(uint8_t(4), buf, 1, 0));

  // The stream form only positions the stream at the record, here at 42. The 100 filler bytes make
  // that position reachable.
  std::istringstream stream(std::string(100, 's'));
  EXPECT_EQ(0, s.reader.ReadFrame(uint8_t(9), &stream));
  EXPECT_EQ(s.info.frames[2].offset, int64_t(stream.tellg()));
  EXPECT_EQ(-1, s.reader.ReadFrame(uint8_t(4), &stream));
}

TEST(V3TrailerTest, EraseMovesLaterRecordsDown) {
  const std::string a(10, 'a'), b(20, 'b'), c(30, 'c');
  V3State s(kMedia + BuildV3({{4, 1, a}, {5, 2, b}, {6, 3, c}}));
  ASSERT_EQ(0, s.reader.ReadHeader());
  size_t before = Bytes(s.source).size();
  ASSERT_EQ(0, s.writer.EraseFrame(uint8_t(4)));
  // 16 bytes are the 10-byte payload and its tail.
  EXPECT_EQ(before - 16, Bytes(s.source).size());
  EXPECT_EQ(kMedia + BuildV3({{5, 2, b}, {6, 3, c}}), Bytes(s.source));
  // The offsets in memory must shift as well: the records at 16 and 42 are now at 0 and 26.
  EXPECT_EQ(std::vector<Listed>({{5, 2, 0, 20}, {6, 3, 26, 30}}), ListOf(s.info));
  EXPECT_EQ(int32_t(BuildV3({{5, 2, b}, {6, 3, c}}).size()), s.info.total_size);

  // The last record: only a new footer.
  ASSERT_EQ(0, s.writer.EraseFrame(uint8_t(6)));
  EXPECT_EQ(kMedia + BuildV3({{5, 2, b}}), Bytes(s.source));
  EXPECT_EQ(0, s.writer.EraseFrame(uint8_t(6)));  // none left: nothing to do
  EXPECT_EQ(kMedia + BuildV3({{5, 2, b}}), Bytes(s.source));
}

TEST(V3TrailerTest, EraseAllOfATypeAndStreamWritesRefused) {
  V3State s(BuildV3({{4, 1, "x"}, {5, 1, "yy"}, {4, 1, "zzz"}, {6, 1, ""}}));
  ASSERT_EQ(0, s.reader.ReadHeader());
  // The two records of type 4 are not neighbours, so the records between and behind them have to
  // move by different distances.
  ASSERT_EQ(0, s.writer.EraseFrames(uint8_t(4)));
  EXPECT_EQ(BuildV3({{5, 1, "yy"}, {6, 1, ""}}), Bytes(s.source));
  std::istringstream stream("data");
  FrameInfo frame;
  // Writing from a stream is refused in version 3, and so leaves the trailer for Erase to remove.
  EXPECT_EQ(-1, s.writer.WriteFrame(frame, &stream));
  // Drops records and footer together. There was no media in front, so nothing remains.
  ASSERT_EQ(0, s.writer.Erase());
  EXPECT_EQ("", Bytes(s.source));
}
