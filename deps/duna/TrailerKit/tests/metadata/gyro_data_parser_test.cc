/*
 * Checks GyroDataParser with buffers built from the item structs. The parser is told beforehand
 * whether items are raw or motion items; it takes a whole buffer and then hands out one item per
 * ReadNext until none is left. Built with a serializer, it first unpacks a version-2 record and
 * takes the time offset and type from there. Without one, the buffer is the bare items, and an
 * offset of 0 is replaced by the first item's time stamp.
 */
#include "metadata/gyro_data_parser.h"

#include <gtest/gtest.h>

#include <cstring>

#include "metadata/cpp_pb_serializer.h"

namespace extra_info {
namespace {

// The time stamp also sets the second field, so a stamp of 100 gives 10.0 and items can be told
// apart. The extra bytes at the end stand for a partial item.
std::vector<uint8_t> MotionItems(std::initializer_list<int64_t> stamps, size_t extra = 0) {
  std::vector<uint8_t> bytes;
  for (int64_t t : stamps) {
    MotionItem item{t, 0.1 * t, 0.2, 0.3, 1.0, 2.0, 3.0};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&item);
    bytes.insert(bytes.end(), p, p + sizeof(item));
  }
  bytes.resize(bytes.size() + extra, 0xEE);
  return bytes;
}

std::vector<uint8_t> RawItems(std::initializer_list<int64_t> stamps) {
  std::vector<uint8_t> bytes;
  for (int64_t t : stamps) {
    RawGyroItem item{t, {}};
    // Each byte depends on the stamp and its place, so a shifted read shows up: stamp 7 ends in
    // 18.
    for (int i = 0; i < 12; ++i) item.raw[i] = static_cast<uint8_t>(t + i);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&item);
    bytes.insert(bytes.end(), p, p + sizeof(item));
  }
  return bytes;
}

TEST(GyroDataParserTest, ReadsMotionItemsOneByOne) {
  GyroDataParser p(false, 0);
  ASSERT_TRUE(p.ParseFromBuffer(MotionItems({100, 200})));
  EXPECT_EQ(p.item_count(), 2);
  EXPECT_EQ(p.time_offset(), 100);  // from the first item
  RawGyroItem raw;
  // Asking for the wrong kind fails without using up an item; the next read still gives the first
  // one.
  EXPECT_FALSE(p.ReadNext(&raw));  // wrong kind
  MotionItem item;
  ASSERT_TRUE(p.ReadNext(&item));
  EXPECT_EQ(item.timestamp, 100);
  EXPECT_DOUBLE_EQ(item.ax, 10.0);
  EXPECT_DOUBLE_EQ(item.gz, 3.0);
  ASSERT_TRUE(p.ReadNext(&item));
  EXPECT_EQ(item.timestamp, 200);
  EXPECT_EQ(p.last_timestamp(), 200);
  EXPECT_FALSE(p.ReadNext(&item));
}

TEST(GyroDataParserTest, ReadsRawItemsOneByOne) {
  GyroDataParser p(true, 55);
  ASSERT_TRUE(p.ParseFromBuffer(RawItems({7, 8, 9})));
  EXPECT_EQ(p.item_count(), 3);
  EXPECT_EQ(p.time_offset(), 55);  // given offset kept
  MotionItem motion;
  EXPECT_FALSE(p.ReadNext(&motion));
  RawGyroItem item;
  for (int64_t t : {7, 8, 9}) {
    ASSERT_TRUE(p.ReadNext(&item));
    EXPECT_EQ(item.timestamp, t);
    EXPECT_EQ(item.raw[11], static_cast<uint8_t>(t + 11));
  }
  EXPECT_FALSE(p.ReadNext(&item));
}

TEST(GyroDataParserTest, PartialItemsAreNeverHandedOut) {
  GyroDataParser p(false, 0);
  // One item of 56 bytes plus 4 gives a count of 1, and the remainder is not an error.
  ASSERT_TRUE(p.ParseFromBuffer(MotionItems({5}, 4)));  // 60 bytes
  EXPECT_EQ(p.item_count(), 1);
  MotionItem item;
  EXPECT_TRUE(p.ReadNext(&item));
  EXPECT_FALSE(p.ReadNext(&item));

  GyroDataParser shorter(false, 0);
  // One byte short of an item: the buffer is accepted, but there is no first item to take an
  // offset from, so it stays 0.
  ASSERT_TRUE(shorter.ParseFromBuffer(std::vector<uint8_t>(55, 1)));
  EXPECT_EQ(shorter.item_count(), 0);
  EXPECT_EQ(shorter.time_offset(), 0);
  EXPECT_FALSE(shorter.ReadNext(&item));

  GyroDataParser empty(true, 0);
  ASSERT_TRUE(empty.ParseFromBuffer({}));
  RawGyroItem raw;
  EXPECT_FALSE(empty.ReadNext(&raw));
}

TEST(GyroDataParserTest, VersionTwoRecordsGoThroughTheSerializer) {
  auto serializer = std::make_shared<CppPbSerializer>();
  std::vector<uint8_t> items = MotionItems({10, 20, 30});
  std::string payload;
  ASSERT_TRUE(serializer->Serialize(items, 1234, 1, &payload));

  GyroDataParser p(serializer, false);
  // The type is -1 until a record has been parsed.
  EXPECT_EQ(p.gyro_data_type(), -1);
  ASSERT_TRUE(p.ParseFromBuffer(std::vector<uint8_t>(payload.begin(), payload.end())));
  EXPECT_EQ(p.item_count(), 3);
  EXPECT_EQ(p.time_offset(), 1234);
  EXPECT_EQ(p.gyro_data_type(), 1);
  MotionItem item;
  ASSERT_TRUE(p.ReadNext(&item));
  EXPECT_EQ(item.timestamp, 10);
  // The buffer comes out whole, although one item has already been read from it.
  std::vector<uint8_t> all = std::move(p.TakeGyroBuffer());
  EXPECT_EQ(all, items);

  // Raw items in a version-2 record.
  GyroDataParser raw(serializer, true);
  ASSERT_TRUE(serializer->Serialize(RawItems({1, 2}), 0, 2, &payload));
  ASSERT_TRUE(raw.ParseFromBuffer(std::vector<uint8_t>(payload.begin(), payload.end())));
  EXPECT_EQ(raw.item_count(), 2);
  // An offset of 0 from the record is kept here; the first stamp, 1, does not replace it.
  EXPECT_EQ(raw.time_offset(), 0);

  GyroDataParser bad(serializer, false);
  // The field promises 127 bytes and one follows.
  EXPECT_FALSE(bad.ParseFromBuffer({0x0A, 0x7F, 0x00}));
  EXPECT_EQ(bad.item_count(), 0);
}

}  // namespace
}  // namespace extra_info
