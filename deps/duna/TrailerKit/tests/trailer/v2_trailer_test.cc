/*
 * Checks how version-2 trailers are read, written and erased, comparing the library's results with
 * bytes that the fixture builds by itself. Some tests drive a reader and a writer directly over
 * one shared ExtraInfo, others go through IOTool as a caller would. In both cases a header must be
 * read, or a new trailer set up, before records are looked up or changed. After a write, a second
 * IOTool on the same source often reads the trailer afresh, which shows that the bytes agree with
 * what the first tool holds in memory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trailer/io_tool.h"
#include "trailer/memory_source.h"
#include "trailer/v2_reader.h"
#include "trailer/v2_writer.h"
#include "trailer_fixture.h"
#include "trailer_test_util.h"

using namespace extra_info;
using namespace trailer_test;

namespace {

const std::string kMedia(64, 'm');

// The version is set here because reader and writer are used without IOTool.
struct V2State : TrailerState<V2Reader, V2Writer> {
  explicit V2State(const std::string& bytes) : TrailerState(bytes, 2) {}
};

}  // namespace

TEST(V2TrailerTest, ListsMetadataAndGyro) {
  const std::string meta = "{\"json\":1}";
  const std::string gyro(100, 'g');
  struct Case {
    std::string bytes;
    std::vector<Listed> frames;
    int64_t start;
  };
  // The 44 bytes of the block count as media, so the trailer starts at 64 + 44 = 108.
  const std::string zero_gyro = kMedia + V2GyroBlock(0) + meta + V2Footer(uint32_t(meta.size()));
  // The block ends at 48 and its payload would have to start at 4 - 1000, so the reader must drop
  // the block and start at the metadata.
  const std::string huge_gyro = std::string(4, 'm') + V2GyroBlock(1000) + meta + V2Footer(uint32_t(meta.size()));
  // Only 43 bytes precede the metadata, one fewer than a gyro block takes, so looking for its id
  // must not reach before the source.
  const std::string short_prefix = std::string(43, 'm') + meta + V2Footer(uint32_t(meta.size()));
  // With both records, the metadata offset is the gyro payload plus its block: 100 + 44 = 144.
  const Case cases[] = {
      {kMedia + BuildV2("", meta), {{1, 2, 0, 10}}, 64},
      {kMedia + BuildV2(gyro, meta), {{3, 1, 0, 100}, {1, 2, 144, 10}}, 64},
      {zero_gyro, {{1, 2, 0, 10}}, 108},      // gyro length 0: block ignored
      {huge_gyro, {{1, 2, 0, 10}}, 48},       // gyro payload would start before the source
      {short_prefix, {{1, 2, 0, 10}}, 43},    // too short for a gyro block
      {BuildV2("", ""), {{1, 2, 0, 0}}, 0},
  };
  for (const Case& c : cases) {
    V2State s(c.bytes);
    ASSERT_EQ(0, V2Reader::Probe(&s.source));
    ASSERT_EQ(0, s.reader.ReadHeader());
    EXPECT_EQ(c.frames, ListOf(s.info));
    EXPECT_EQ(c.start, s.info.start_pos);
    // Start and total size together must cover the source up to its last byte.
    EXPECT_EQ(int64_t(c.bytes.size()) - c.start, s.info.total_size);
  }

  V2State s(kMedia + BuildV2(gyro, meta));
  ASSERT_EQ(0, s.reader.ReadHeader());
  char buf[10] = {};
  ASSERT_EQ(0, s.reader.ReadFrame(uint8_t(1), buf, 10, 0));
  EXPECT_EQ(meta, std::string(buf, 10));
  FrameInfo by_type_only;
  by_type_only.type = 3;
  // A deliberately wrong offset: version 2 finds the record by type alone. The read of 4 bytes at
  // 96 ends exactly at the 100-byte payload's end.
  by_type_only.offset = 12345;
  ASSERT_EQ(0, s.reader.ReadFrame(by_type_only, buf, 4, 96));
  EXPECT_EQ("gggg", std::string(buf, 4));
}

TEST(V2TrailerTest, BadFooters) {
  std::string too_long = kMedia + BuildV2("", "abc");
  // The length field sits 40 bytes before the end. Here it claims all 107 bytes of the source,
  // which leaves no room for the footer.
  too_long.replace(too_long.size() - 40, 4, Le32(uint32_t(too_long.size())));
  std::string wrong_version = kMedia + BuildV2("", "abc");
  wrong_version.replace(wrong_version.size() - 36, 4, Le32(3));
  // 39 bytes are one short of a footer.
  for (const std::string& bytes : {too_long, wrong_version, std::string(39, 'x')}) {
    V2State s(bytes);
    EXPECT_NE(0, s.reader.ReadHeader());
  }
  V2State s(std::string(39, 'x'));
  EXPECT_EQ(-50000, V2Reader::Probe(&s.source));
}

TEST(V2TrailerTest, WritesMetadataThenGyro) {
  MemorySource source(kMedia.data(), int(kMedia.size()));
  IOTool tool(&source);
  // A new version-2 trailer is a bare footer of length 0. Its 40 bytes are in the source, yet the
  // total size is still reported as 0.
  ASSERT_EQ(0, tool.SetupNewFrameInfo(2));
  EXPECT_EQ(kMedia + V2Footer(0), Bytes(source));
  EXPECT_EQ(0, tool.TotalSize());

  const std::string meta = "metadata-payload";
  const std::string gyro = "gyro-payload-bytes";
  FrameInfo m;
  m.type = FrameTypeMetadata;
  m.version = 2;
  ASSERT_EQ(0, tool.WriteFrame(m, meta.data(), int(meta.size())));
  EXPECT_EQ(kMedia + BuildV2("", meta), Bytes(source));
  FrameInfo g;
  g.type = FrameTypeGyro;
  g.version = 1;
  // Version 2 wants the gyro in front of the metadata, so this write appends the gyro and then the
  // metadata once more, with a new footer.
  ASSERT_EQ(0, tool.WriteFrame(g, gyro.data(), int(gyro.size())));
  // The old metadata bytes stay in front; the metadata record ends the source.
  EXPECT_EQ(kMedia + BuildV2("", meta) + BuildV2(gyro, meta), Bytes(source));
  // The writing tool counts both generations: 16 + 40 = 56 bytes, then 18 + 44 + 16 + 40 = 118,
  // together 174.
  EXPECT_EQ(int32_t(BuildV2("", meta).size() + BuildV2(gyro, meta).size()), tool.TotalSize());

  // A fresh tool sees only what the last footer leads to, so its trailer starts 56 bytes later
  // than the writing tool's, at the new gyro payload.
  IOTool again(&source);
  ASSERT_EQ(0, again.ReadHeader());
  EXPECT_EQ(2, again.Version());
  EXPECT_EQ(int64_t(kMedia.size() + BuildV2("", meta).size()), again.ExtraInfoStartPos());
  FrameInfo first;
  ASSERT_EQ(0, again.ReadFrameInfo(FrameTypeGyro, first));
  EXPECT_EQ(0, first.offset);
  std::string read(gyro.size(), '\0');
  ASSERT_EQ(0, again.ReadFrame(FrameTypeGyro, &read[0], int(read.size()), 0));
  EXPECT_EQ(gyro, read);
}

TEST(V2TrailerTest, ErasesGyroAndMetadata) {
  const std::string meta = "meta";
  const std::string gyro(30, 'g');
  V2State s(kMedia + BuildV2(gyro, meta));
  ASSERT_EQ(0, s.reader.ReadHeader());
  // Removes the payload and its 44-byte block, moving the metadata and footer down. What remains
  // is 4 + 40 = 44 bytes.
  ASSERT_EQ(0, s.writer.EraseFrame(FrameTypeGyro));
  EXPECT_EQ(kMedia + BuildV2("", meta), Bytes(s.source));
  EXPECT_EQ(std::vector<Listed>({{1, 2, 0, 4}}), ListOf(s.info));
  EXPECT_EQ(44, s.info.total_size);

  // The footer goes with the last record, so the source is plain media again and the probe finds
  // no trailer.
  ASSERT_EQ(0, s.writer.EraseFrame(FrameTypeMetadata));
  EXPECT_EQ(kMedia, Bytes(s.source));
  EXPECT_EQ(-50000, V2Reader::Probe(&s.source));
}

// An empty payload, a null pointer and a type other than gyro or metadata are each refused, and
// the source must stay byte for byte as it was.
TEST(V2TrailerTest, RefusedWrites) {
  V2State s(kMedia + BuildV2("", "meta"));
  ASSERT_EQ(0, s.reader.ReadHeader());
  FrameInfo frame;
  frame.type = FrameTypeMetadata;
  EXPECT_EQ(-1, s.writer.WriteFrame(frame, "x", 0));
  EXPECT_EQ(-1, s.writer.WriteFrame(frame, nullptr, 1));
  frame.type = FrameTypeGps;
  EXPECT_EQ(-1, s.writer.WriteFrame(frame, "x", 1));
  EXPECT_EQ(kMedia + BuildV2("", "meta"), Bytes(s.source));
}

namespace {

// The gyro and metadata payloads a tool reads, "-" for a missing record.
std::string PayloadsOf(IOTool& tool) {
  std::string out;
  for (uint8_t type : {FrameTypeGyro, FrameTypeMetadata}) {
    FrameInfo f;
    std::string payload = "-";
    if (tool.ReadFrameInfo(type, f) == 0) {
      payload.assign(size_t(f.length), '\0');
      if (tool.ReadFrame(f, &payload[0], f.length, 0) != 0) payload = "unreadable";
    }
    out += payload + ";";
  }
  return out;
}

}  // namespace

// A version-2 trailer holds one record of each type: a record appended of a type already there
// supersedes it, and the next reading still finds the other record.
TEST(V2TrailerTest, AppendingAListedTypeKeepsTheOtherRecord) {
  const std::string gyro(30, 'g');
  struct Case {
    const char* name;
    std::string start;
    uint8_t type;
    std::string expected;
  };
  const Case cases[] = {
      {"metadata onto gyro and metadata", kMedia + BuildV2(gyro, "meta"), FrameTypeMetadata, gyro + ";new;"},
      {"gyro onto gyro and metadata", kMedia + BuildV2(gyro, "meta"), FrameTypeGyro, "new;meta;"},
      {"metadata onto metadata", kMedia + BuildV2("", "meta"), FrameTypeMetadata, "-;new;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.start.data(), int(c.start.size()));
    IOTool tool(&source);
    ASSERT_EQ(0, tool.ReadHeader());
    FrameInfo f;
    f.type = c.type;
    f.version = c.type == FrameTypeGyro ? 1 : 2;
    ASSERT_EQ(0, tool.WriteFrame(f, "new", 3));
    // Checked on the writing tool and then on a fresh one, because its list in memory and the
    // bytes in the source could disagree.
    EXPECT_EQ(c.expected, PayloadsOf(tool));
    IOTool again(&source);
    ASSERT_EQ(0, again.ReadHeader());
    EXPECT_EQ(c.expected, PayloadsOf(again));

    // The same tool then replaces each record.
    for (uint8_t type : {FrameTypeGyro, FrameTypeMetadata}) {
      f.type = type;
      f.version = type == FrameTypeGyro ? 1 : 2;
      const std::string payload = type == FrameTypeGyro ? "gyro-2" : "meta-2";
      EXPECT_EQ(0, tool.UpdateFrame(f, payload.data(), int(payload.size()))) << int(type);
    }
    EXPECT_EQ("gyro-2;meta-2;", PayloadsOf(tool));
    IOTool last(&source);
    ASSERT_EQ(0, last.ReadHeader());
    EXPECT_EQ("gyro-2;meta-2;", PayloadsOf(last));
    // However often records were replaced, the media in front must be untouched.
    EXPECT_EQ(kMedia, Bytes(source).substr(0, kMedia.size()));
  }
}
