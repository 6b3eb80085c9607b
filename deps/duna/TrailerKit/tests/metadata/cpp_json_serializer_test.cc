/*
 * Checks CppJsonSerializer from JSON text to a MetadataMap and back, mostly with tables of
 * documents and expected results. Reading turns nested members into flat keys with raw byte
 * values, passes over unknown members and leaves the map untouched on a fault. Writing goes the
 * other way, gives compact text with sorted names, and leaves out keys without a JSON form and
 * values that are too short or not finite. The gyro is not symmetric: reading changes its units
 * and writing does not change them back.
 */
#include "metadata/cpp_json_serializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "metadata/gyro_items.h"
#include "metadata/metadata_keys.h"
#include "wire_bytes.h"

namespace extra_info {
namespace {

using testing::Bytes;
using testing::LE;
namespace k = metadata;

// The values are joined in the order given with nothing between them, which is how the map holds
// gps, orientation and euler.
std::string Doubles(std::initializer_list<double> values) {
  std::string s;
  for (double d : values) s += LE(d);
  return s;
}

TEST(CppJsonSerializerTest, ReadsMembersIntoKeys) {
  struct Case {
    const char* json;
    std::map<std::string, std::string> keys;
  };
  // A time that is a fraction or a string gives no key, yet the read still succeeds, unlike a
  // serial number of the wrong type. The largest unsigned 64-bit number, 18446744073709551615,
  // keeps its bits and so reads as -1.
  const Case cases[] = {
      {"{}", {}},
      {"null", {}},
      {R"({"version":7,"other":1,"fileType":"mp4"})", {{k::kFileType, "mp4"}}},
      {R"({"info":{"serialNumber":"SN","cameraType":"Cam","firmwareVersion":"1.2","offset":"2_1","ip":"1.2.3.4"}})",
       {{k::kSerialNumber, "SN"}, {k::kCameraType, "Cam"}, {k::kFwVersion, "1.2"}, {k::kOffset, "2_1"}, {k::kIp, "1.2.3.4"}}},
      {R"({"info":{"creationTime":1.5,"exportTime":"3"}})", {}},
      {R"({"info":{"creationTime":-2,"exportTime":18446744073709551615}})",
       {{k::kCreationTime, LE<int64_t>(-2)}, {k::kExportTime, LE<int64_t>(-1)}}},
      {R"({"info":{"gps":{"latitude":1,"longitude":2.5,"altitude":-3},"orientation":{"x":1,"y":2,"z":3,"w":4}}})",
       {{k::kGps, Doubles({1, 2.5, -3})}, {k::kOrientation, Doubles({1, 2, 3, 4})}}},
      {R"({"extraData":{"filter":"f","befilter":"b","rmPurple":true,"eulerEnabled":false,"gyroEnabled":true,
          "euler":{"pitch":0.5,"yaw":1,"roll":2}}})",
       {{k::kFilter, "f"}, {k::kBeautifyFilter, "b"}, {k::kRemovePurple, Bytes({1})}, {k::kEnableEuler, Bytes({0})},
        {k::kGyroCalibrateMode, Bytes({1})}, {k::kEuler, Doubles({0.5, 1, 2})}}},
      // Null, empty objects and empty arrays are skipped; groups that are not objects are not walked.
      {R"({"fileType":null,"info":{"serialNumber":[],"gps":{},"ip":"x"},"extraData":[1]})", {{k::kIp, "x"}}},
      {R"({"info":"text","extraData":{"filter":{}}})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    MetadataMap map;
    ASSERT_TRUE(CppJsonSerializer().Deserialize(c.json, &map));
    // Comparing whole maps makes a key that should not be there fail as surely as a missing one.
    std::map<std::string, std::string> got;
    for (const auto& e : map) got[e.first] = e.second.ToString();
    EXPECT_EQ(got, c.keys);
  }
}

// The names cross over: the document's g members fill the item's a fields, divided by 9.80665, and
// its a members fill the g fields, turned from degrees to radians. So gz of -19.6133 becomes az of
// -2, and ay of 90 becomes gy of half pi.
TEST(CppJsonSerializerTest, GyroIsConvertedToMotionItemUnits) {
  MetadataMap map;
  ASSERT_TRUE(CppJsonSerializer().Deserialize(
      R"({"info":{"gyro":{"gx":9.80665,"gy":0,"gz":-19.6133,"ax":180,"ay":90,"az":0}}})", &map));
  const MetadataValue& v = map.at(k::kGyro);
  ASSERT_EQ(v.length(), sizeof(MotionItem));
  MotionItem item;
  // Copied out rather than cast, so the value's bytes need no particular alignment.
  std::memcpy(&item, v.data(), sizeof(item));
  EXPECT_EQ(item.timestamp, 0);
  EXPECT_DOUBLE_EQ(item.ax, 1.0);
  EXPECT_DOUBLE_EQ(item.az, -2.0);
  EXPECT_DOUBLE_EQ(item.gx, 3.141592653589793);
  EXPECT_DOUBLE_EQ(item.gy, 3.141592653589793 / 2);

  // Written back unchanged, in the motion item's units, without the time stamp.
  std::string out;
  ASSERT_TRUE(CppJsonSerializer().Serialize(&out, map));
  // The names cross back but nothing is scaled: pi held in the item's gx is written as ax.
  EXPECT_EQ(out, R"({"info":{"gyro":{"ax":3.141592653589793,"ay":1.5707963267948966,"az":0.0,"gx":1.0,"gy":0.0,"gz":-2.0}},"version":1})");
}

// Faulty documents: an error, and the map keeps what it held.
TEST(CppJsonSerializerTest, FaultyDocumentsChangeNothing) {
  // Three kinds of fault: broken syntax, a root that is not an object, and a known member of the
  // wrong type or with parts missing. In the sixth case a good fileType stands beside a bad
  // serialNumber, so storing members as they are read would show up as a changed "old".
  const char* cases[] = {
      "",
      "{",
      "{\"fileType\":\"a\",}",
      "[1,2]",
      "42",
      R"({"fileType":"mp4","info":{"serialNumber":5}})",
      R"({"info":{"gps":{"latitude":1,"longitude":2}}})",
      R"({"info":{"gyro":{"gx":"1","gy":0,"gz":0,"ax":0,"ay":0,"az":0}}})",
      R"({"extraData":{"euler":{}}})",
      R"({"extraData":{"rmPurple":1}})",
  };
  for (const char* json : cases) {
    SCOPED_TRACE(json);
    MetadataMap map;
    map[k::kFileType] = MetadataValue(std::string("old"));
    EXPECT_FALSE(CppJsonSerializer().Deserialize(json, &map));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(k::kFileType).ToString(), "old");
  }
  // Deep nesting is refused or read, never a crash.
  std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  MetadataMap map;
  // The 100000 nested arrays hang under a name without a key, so the read has to succeed and yield
  // nothing. A parser that recursed once per level could run out of stack here.
  EXPECT_TRUE(CppJsonSerializer().Deserialize(deep, &map));
  EXPECT_TRUE(map.empty());
}

TEST(CppJsonSerializerTest, WritesCompactSortedJson) {
  struct Case {
    MetadataMap map;
    const char* json;
  };
  // Names are sorted at each level and version is written even for an empty map, so the expected
  // text can be compared exactly.
  std::vector<Case> cases;
  cases.push_back({{}, R"({"version":1})"});
  {
    MetadataMap m;
    m[k::kSerialNumber] = MetadataValue(std::string("SN"));
    m[k::kFileType] = MetadataValue(std::string("mp4"));
    m["unknown"] = MetadataValue(std::string("x"));
    m[k::kFrameRate] = MetadataValue::Of<int32_t>(30);  // not in the JSON form
    cases.push_back({m, R"({"fileType":"mp4","info":{"serialNumber":"SN"},"version":1})"});
  }
  {
    MetadataMap m;
    // Four bytes for a 64-bit time are widened with zeros and give 1.
    m[k::kCreationTime] = MetadataValue(Bytes({1, 0, 0, 0}));
    m[k::kExportTime] = MetadataValue::Of<int64_t>(-5);
    // For a flag, no bytes at all count as false, and the byte 2 below counts as true.
    m[k::kRemovePurple] = MetadataValue();
    m[k::kEnableEuler] = MetadataValue(Bytes({2}));
    m[k::kGyroCalibrateMode] = MetadataValue(Bytes({0}));
    cases.push_back({m, R"({"extraData":{"eulerEnabled":true,"gyroEnabled":false,"rmPurple":false},"info":{"creationTime":1,"exportTime":-5},"version":1})"});
  }
  {
    // Values too short for their layout are left out.
    MetadataMap m;
    m[k::kGps] = MetadataValue(Doubles({1, 2}));
    m[k::kOrientation] = MetadataValue(Doubles({1, 2, 3}));
    m[k::kEuler] = MetadataValue(Doubles({0.5, 1}));
    // One byte short of a whole MotionItem.
    m[k::kGyro] = MetadataValue(std::string(55, '\0'));
    cases.push_back({m, R"({"version":1})"});
  }
  {
    MetadataMap m;
    // Bytes after the three doubles are ignored, so the value is still written.
    m[k::kGps] = MetadataValue(Doubles({1.5, -2, 3}) + "extra");
    m[k::kEuler] = MetadataValue(Doubles({0.25, 0.5, 0.75}));
    cases.push_back({m, R"({"extraData":{"euler":{"pitch":0.25,"roll":0.75,"yaw":0.5}},"info":{"gps":{"altitude":3.0,"latitude":1.5,"longitude":-2.0}},"version":1})"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string out;
    ASSERT_TRUE(CppJsonSerializer().Serialize(&out, c.map));
    EXPECT_EQ(out, c.json);
  }

  // Text that is not UTF-8 cannot be written as JSON.
  MetadataMap bad;
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte. The failed call
  // must also clear the stale output.
  bad[k::kSerialNumber] = MetadataValue(Bytes({0xC3, 0x28}));
  std::string out = "stale";
  EXPECT_FALSE(CppJsonSerializer().Serialize(&out, bad));
  EXPECT_TRUE(out.empty());
}

// JSON cannot hold NaN or infinity; such a member is left out and the rest of the record still reads.
TEST(CppJsonSerializerTest, NonFiniteNumbersAreLeftOut) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  MotionItem gyro{};
  gyro.gz = nan;
  MetadataMap m;
  m[k::kSerialNumber] = MetadataValue(std::string("SN"));
  // One bad component drops its whole group: 1 and 2 are finite, yet no gps is written.
  m[k::kGps] = MetadataValue(Doubles({1, 2, nan}));
  m[k::kOrientation] = MetadataValue(Doubles({inf, 0, 0, 1}));
  m[k::kEuler] = MetadataValue(Doubles({0.5, -inf, 1}));
  m[k::kGyro] = MetadataValue(&gyro, sizeof(gyro));
  std::string json;
  ASSERT_TRUE(CppJsonSerializer().Serialize(&json, m));
  EXPECT_EQ(json, R"({"info":{"serialNumber":"SN"},"version":1})");
  MetadataMap back;
  ASSERT_TRUE(CppJsonSerializer().Deserialize(json, &back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.at(k::kSerialNumber), m.at(k::kSerialNumber));
}

TEST(CppJsonSerializerTest, MapRoundTripsThroughJson) {
  // The gyro is absent on purpose of the comparison below, because its units change on reading.
  // The camera type holds a three-byte UTF-8 character, and the creation time does not fit in 32
  // bits.
  MetadataMap m;
  m[k::kFileType] = MetadataValue(std::string("insp"));
  m[k::kSerialNumber] = MetadataValue(std::string("IAE12345"));
  m[k::kCameraType] = MetadataValue(std::string("Cam \xE2\x80\x93 2"));
  m[k::kFwVersion] = MetadataValue(std::string("v1.0.3"));
  m[k::kOffset] = MetadataValue(std::string("2_1.0_2.0"));
  m[k::kIp] = MetadataValue(std::string("192.168.42.1"));
  m[k::kCreationTime] = MetadataValue::Of<int64_t>(1700000000123LL);
  m[k::kExportTime] = MetadataValue::Of<int64_t>(-1);
  m[k::kGps] = MetadataValue(Doubles({22.5, 113.9, 12.25}));
  m[k::kOrientation] = MetadataValue(Doubles({0.1, 0.2, 0.3, 0.9}));
  m[k::kFilter] = MetadataValue(std::string("vivid"));
  m[k::kBeautifyFilter] = MetadataValue(std::string("soft"));
  m[k::kEuler] = MetadataValue(Doubles({0.5, -1.25, 3.0}));
  m[k::kRemovePurple] = MetadataValue::Of<uint8_t>(1);
  m[k::kEnableEuler] = MetadataValue::Of<uint8_t>(0);
  m[k::kGyroCalibrateMode] = MetadataValue::Of<uint8_t>(1);
  std::string json;
  ASSERT_TRUE(CppJsonSerializer().Serialize(&json, m));
  MetadataMap back;
  ASSERT_TRUE(CppJsonSerializer().Deserialize(json, &back));
  ASSERT_EQ(back.size(), m.size());
  // Values are compared byte for byte, so doubles such as 0.1 must be printed with enough digits
  // to read back exactly.
  for (const auto& e : m) EXPECT_EQ(back.at(e.first), e.second) << e.first;

  std::string text;
  EXPECT_TRUE(CppJsonSerializer().DebugStringOfBuffer(json, &text));
  // For JSON the debug text is the buffer itself, here already compact.
  EXPECT_EQ(text, json);
}

}  // namespace
}  // namespace extra_info
