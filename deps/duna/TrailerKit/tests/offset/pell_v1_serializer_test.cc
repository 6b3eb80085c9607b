#include "offset/pell_v1_serializer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "metadata/gyro_items.h"
#include "offset/camera_offset.h"

namespace extra_info {
namespace {

template <typename T>
void Put(std::string& p, size_t at, T v) {
  std::memcpy(&p[at], &v, sizeof(v));
}

// A payload with a two-lens offset record at 16 and a serial number text.
std::string Payload(size_t size, size_t serial_at, const std::string& serial, int lenses = 2) {
  std::string p(size, '\x5a');
  std::memcpy(&p[0], "ZORVAv1", 7);
  media_offset_s r;
  std::memset(&r, 0xEE, sizeof(r));
  r.width = 3040;
  r.height = 1520;
  r.lens_type = 3113;
  r.lens_count = static_cast<uint8_t>(lenses);
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 6; ++k) r.lenses[i].values[k] = 1000 * (6 * i + k) + 500;
  std::memcpy(&p[16], &r, sizeof(r));
  std::memcpy(&p[serial_at], serial.data(), serial.size());
  if (serial_at + serial.size() < size) p[serial_at + serial.size()] = '\0';
  return p;
}

const char kOffsetText[] =
    "2_0.500_1.500_2.500_3.500_4.500_5.500_6.500_7.500_8.500_9.500_10.500_11.500_3040_1520_3113";

TEST(PellV1Photo, ReadsOffsetGyroAndSerial) {
  std::string p = Payload(160, 136, "PELL0042");
  const float sensors[6] = {0.25f, -0.5f, 1.0f, 9.5f, -0.125f, 3.0f};  // gyro x y z, accel x y z
  for (int i = 0; i < 6; ++i) Put(p, 96 + 4 * i, sensors[i]);
  MetadataMap map;
  map["gyro"] = MetadataValue(std::string("old"));
  map["camera_type"] = MetadataValue(std::string("kept"));
  PellV1PhotoSerializer s;
  ASSERT_TRUE(s.Deserialize(p, &map));
  EXPECT_EQ(map.at("offset").ToString(), kOffsetText);
  EXPECT_EQ(map.at("serial_number").ToString(), "PELL0042");
  EXPECT_EQ(map.at("camera_type").ToString(), "kept");
  const MetadataValue& gyro = map.at("gyro");
  ASSERT_EQ(gyro.length(), 56u);
  MotionItem item;
  std::memcpy(&item, gyro.data(), sizeof(item));
  EXPECT_EQ(item.timestamp, 0);
  EXPECT_EQ(item.gx, 0.25);
  EXPECT_EQ(item.gy, -0.5);
  EXPECT_EQ(item.gz, 1.0);
  EXPECT_EQ(item.ax, 9.5);
  EXPECT_EQ(item.ay, -0.125);
  EXPECT_EQ(item.az, 3.0);
}

TEST(PellV1Video, ReadsOffsetGpsAndSerial) {
  std::string p = Payload(192, 160, "PELLVID9");
  Put(p, 96, 22.5);
  Put(p, 104, 113.75);
  Put(p, 112, -12.0);
  MetadataMap map;
  PellV1VideoSerializer s;
  ASSERT_TRUE(s.Deserialize(p, &map));
  EXPECT_EQ(map.at("offset").ToString(), kOffsetText);
  EXPECT_EQ(map.at("gps").ToString(), p.substr(96, 24));
  EXPECT_EQ(map.at("serial_number").ToString(), "PELLVID9");
  EXPECT_EQ(map.count("gyro"), 0u);
}

TEST(PellV1, SerialRunsToThePayloadEndWithoutZero) {
  MetadataMap map;
  ASSERT_TRUE(PellV1VideoSerializer().Deserialize(Payload(168, 160, "ABCDEFGH"), &map));
  EXPECT_EQ(map.at("serial_number").ToString(), "ABCDEFGH");
  ASSERT_TRUE(PellV1PhotoSerializer().Deserialize(Payload(137, 136, "Z"), &map));
  EXPECT_EQ(map.at("serial_number").ToString(), "Z");
}

TEST(PellV1, RefusesShortPayloadsAndTooManyLenses) {
  struct Case {
    std::string payload;
    bool photo;
  };
  const Case cases[] = {
      {Payload(136, 120, "X"), true},
      {Payload(160, 140, "X"), false},
      {Payload(160, 136, "X", 3), true},
      {Payload(192, 160, "X", 255), false},
      {"", true},
      {"", false},
  };
  for (const auto& c : cases) {
    MetadataMap map;
    map["offset"] = MetadataValue(std::string("before"));
    PellV1PhotoSerializer photo;
    PellV1VideoSerializer video;
    MetadataSerializer& s = c.photo ? static_cast<MetadataSerializer&>(photo) : video;
    EXPECT_FALSE(s.Deserialize(c.payload, &map)) << c.payload.size();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("offset").ToString(), "before");
  }
}

TEST(PellV1, WritingIsNotSupported) {
  MetadataMap map;
  map["offset"] = MetadataValue(std::string("1_2"));
  PellV1PhotoSerializer photo;
  PellV1VideoSerializer video;
  for (MetadataSerializer* s : {static_cast<MetadataSerializer*>(&photo), static_cast<MetadataSerializer*>(&video)}) {
    std::string payload, text;
    EXPECT_FALSE(s->Serialize(&payload, map));
    EXPECT_TRUE(payload.empty());
    EXPECT_FALSE(s->DebugStringOfBuffer("abc", &text));
    EXPECT_TRUE(text.empty());
  }
}

}  // namespace
}  // namespace extra_info
