#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "trailer/io_tool.h"
#include "trailer/memory_source.h"
#include "trailer/v2_reader.h"
#include "trailer/v3_reader.h"
#include "trailer_fixture.h"
#include "trailer_test_util.h"

using namespace extra_info;
using namespace trailer_test;

namespace {

// Reads the bytes as a trailer; on success checks that every listed record lies
// inside the trailer and reads back, and that an edit keeps the bytes in front.
int ReadAndCheck(const std::string& bytes) {
  MemorySource source(bytes.data(), int(bytes.size()));
  IOTool tool(&source);
  int rc = tool.ReadHeader();
  if (rc != 0) {
    EXPECT_EQ(0, tool.Version());
    EXPECT_EQ(bytes, Bytes(source));
    return rc;
  }
  const int64_t start = tool.ExtraInfoStartPos();
  const int64_t total = tool.TotalSize();
  EXPECT_GE(start, 0);
  EXPECT_EQ(int64_t(bytes.size()), start + total);

  ExtraInfo info;
  info.version = tool.Version();
  int list_rc = -1;
  if (tool.Version() == 3) {
    list_rc = V3Reader(&source, &info).ReadHeader();
  } else {
    list_rc = V2Reader(&source, &info).ReadHeader();
  }
  EXPECT_EQ(0, list_rc);
  for (const FrameInfo& f : info.frames) {
    EXPECT_GE(f.offset, 0);
    EXPECT_GE(f.length, 0);
    EXPECT_LE(int64_t(f.offset) + f.length, total);
    std::string payload(size_t(f.length), '\0');
    EXPECT_EQ(0, tool.ReadFrame(f, &payload[0], f.length, 0));
    EXPECT_EQ(bytes.substr(size_t(start + f.offset), size_t(f.length)), payload);
  }

  FrameInfo meta;
  meta.type = FrameTypeMetadata;
  meta.version = 1;
  EXPECT_EQ(0, tool.UpdateFrame(meta, "edited", 6));
  EXPECT_EQ(bytes.substr(0, size_t(start)), Bytes(source).substr(0, size_t(start)));
  IOTool again(&source);
  EXPECT_EQ(0, again.ReadHeader());
  return rc;
}

std::string RandomBytes(std::mt19937& rng, size_t size) {
  std::string s(size, '\0');
  for (char& c : s) c = char(rng() & 0xff);
  return s;
}

}  // namespace

TEST(DamagedTrailerTest, TruncatedTrailers) {
  const std::string media(50, 'm');
  const std::string v3 = media + BuildV3({{1, 1, "metadata"}, {3, 0, std::string(30, 'g')}, {2, 1, "jpeg"}});
  const std::string v2 = media + BuildV2(std::string(30, 'g'), "metadata");
  for (int version : {3, 2}) {
    const bool is_v3 = version == 3;
    const std::string& full = is_v3 ? v3 : v2;
    for (size_t cut = 1; cut <= full.size(); ++cut) {
      SCOPED_TRACE(cut);
      // Losing the end loses the footer.
      EXPECT_EQ(-5000, ReadAndCheck(full.substr(0, full.size() - cut)));
      // Losing the front: fine while only media goes, then the sizes no longer fit.
      const std::string tail = full.substr(cut);
      int rc = ReadAndCheck(tail);
      if (cut <= media.size()) {
        EXPECT_EQ(0, rc);
      } else if (tail.size() < (is_v3 ? 72u : 40u)) {
        EXPECT_EQ(-5000, rc);  // not even a whole footer left
      } else if (is_v3 || cut > media.size() + 30 + 44) {
        EXPECT_EQ(-50000, rc);
      } else {
        EXPECT_EQ(0, rc);  // version 2 with its gyro record cut: metadata alone
      }
    }
  }
}

TEST(DamagedTrailerTest, CraftedVersion3Records) {
  const std::string media(40, 'm');
  auto tail = [](uint8_t version, uint8_t type, int32_t length) {
    return std::string(1, char(version)) + std::string(1, char(type)) + Le32(uint32_t(length));
  };
  auto close = [](const std::string& body, uint32_t total) { return body + V3Footer(total); };
  struct Case {
    const char* name;
    std::string bytes;
    int rc;
    size_t listed;
  };
  const std::string good = "payload" + tail(1, 2, 7);
  const Case cases[] = {
      {"negative length", media + "abc" + tail(1, 1, -5) + good, 0, 1},
      {"length beyond the trailer", media + "abc" + tail(1, 1, 100000) + good, 0, 1},
      {"record before the start", media + "abc" + tail(1, 1, 20) + good, 0, 1},
      {"tail straddles the start", media + "xyz" + good, 0, 1},
      {"garbage with the smallest total", media + "garbage", 0, 0},
      {"total below the footer", media, -50000, 0},
      {"total beyond the source", media, -50000, 0},
      {"huge total", media, -50000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    std::string body = bytes.substr(media.size());
    uint32_t total = uint32_t(body.size() + 72);
    if (std::string(c.name) == "record before the start") total = uint32_t(3 + 6 + good.size() + 72);
    if (std::string(c.name) == "tail straddles the start") total = uint32_t(1 + good.size() + 72);
    if (std::string(c.name) == "garbage with the smallest total") total = 72;
    if (std::string(c.name) == "total below the footer") total = 71;
    if (std::string(c.name) == "total beyond the source") total = uint32_t(media.size() + 73);
    if (std::string(c.name) == "huge total") total = 0xffffffffu;
    bytes = close(bytes, total);
    EXPECT_EQ(c.rc, ReadAndCheck(bytes));
    if (c.rc == 0) {
      MemorySource source(bytes.data(), int(bytes.size()));
      ExtraInfo info;
      ASSERT_EQ(0, V3Reader(&source, &info).ReadHeader());
      EXPECT_EQ(c.listed, info.frames.size());
    }
  }
}

TEST(DamagedTrailerTest, CraftedVersion2Sizes) {
  const std::string media(40, 'm');
  const std::string cases[] = {
      media + "meta" + Le32(0xffffffffu) + Le32(2) + kSignature,           // metadata longer than anything
      media + "meta" + Le32(uint32_t(media.size() + 5)) + Le32(2) + kSignature,  // one byte too long
  };
  for (const std::string& bytes : cases) EXPECT_EQ(-50000, ReadAndCheck(bytes));
  // A gyro length beyond the source is not counted; the metadata still reads.
  EXPECT_EQ(0, ReadAndCheck(media + V2GyroBlock(0x7fffffff) + "meta" + V2Footer(4)));
  EXPECT_EQ(0, ReadAndCheck(media + V2GyroBlock(0xffffffffu) + "meta" + V2Footer(4)));
}

TEST(DamagedTrailerTest, RandomBytesBehindValidFooters) {
  std::mt19937 rng(99);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = RandomBytes(rng, rng() % 400);
    switch (rng() % 4) {
      case 0: {
        // Random tails inside a version-3 region of random total size.
        for (int i = rng() % 5; i > 0; --i) {
          bytes += char(rng() % 3);
          bytes += char(rng() % 20);
          bytes += Le32(uint32_t(rng() % 2 ? rng() % 200 : rng()));
        }
        uint32_t total = rng() % 3 ? uint32_t(72 + rng() % (bytes.size() + 1)) : uint32_t(rng());
        bytes += V3Footer(total);
        break;
      }
      case 1:
        if (rng() % 2) bytes += V2GyroBlock(rng() % 2 ? uint32_t(rng() % 300) : uint32_t(rng()));
        bytes += RandomBytes(rng, rng() % 50);
        bytes += V2Footer(rng() % 2 ? uint32_t(rng() % (bytes.size() + 1)) : uint32_t(rng()));
        break;
      case 2:
        bytes += kSignature;
        break;
      default:
        break;
    }
    int rc = ReadAndCheck(bytes);
    EXPECT_TRUE(rc == 0 || rc == -5000 || rc == -50000) << rc;
  }
}
