/*
 * Checks the protobuf side: the debug dump, the gyro record, the refusal of bad text, and
 * MetadataContainer on top of a serializer. The container holds a key map and hands it to
 * whichever serializer it was built with, so the same keys can pass from JSON to protobuf and
 * back. Payloads are also parsed with the generated message classes, which checks the writer
 * without relying on its own reader. Several outputs are filled with stale values first, to show
 * whether a call clears, overwrites or keeps them.
 */
#include "metadata/cpp_pb_serializer.h"

#include <gtest/gtest.h>

#include "PBExtraData.pb.h"
#include "extra_info.pb.h"
#include "metadata/cpp_json_serializer.h"
#include "metadata/metadata_container.h"
#include "metadata/metadata_keys.h"
#include "wire_bytes.h"

namespace extra_info {
namespace {

using testing::Bytes;
using testing::LE;
using zorvalen::messages::ExtraMetadata;
namespace k = metadata;

// The dump is indented, prints enum values by name and includes plain fields that were never set.
// A sub-message that is not present is left out altogether.
TEST(CppPbSerializerTest, DebugStringIsTheJsonDump) {
  ExtraMetadata m;
  m.set_serial_number("SN9");
  m.set_focussensor(ExtraMetadata::SENSOR_DEVICE_REAR);
  m.mutable_dimension()->set_x(5760);
  CppPbSerializer s;
  std::string text;
  ASSERT_TRUE(s.DebugStringOfBuffer(m.SerializeAsString(), &text));
  EXPECT_NE(text.find("\"serial_number\": \"SN9\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"focusSensor\": \"SENSOR_DEVICE_REAR\""), std::string::npos);
  EXPECT_NE(text.find("\"lens_283M_type1\": \"LENS_UNKNOW\""), std::string::npos);  // defaults printed
  EXPECT_NE(text.find("\"frame_rate\": 0"), std::string::npos);
  EXPECT_NE(text.find("\"x\": 5760"), std::string::npos);
  EXPECT_NE(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find("\"user_options\""), std::string::npos);  // absent message

  text = "stale";
  // The tag 0x0A opens a length-delimited field 1 that promises 5 bytes, and none follow.
  EXPECT_FALSE(s.DebugStringOfBuffer(Bytes({0x0A, 0x05}), &text));
}

TEST(CppPbSerializerTest, GyroRecordBothWays) {
  CppPbSerializer s;
  GyroDataSerializer& g = s;
  struct Case {
    size_t bytes;
    int count;
  };
  // The count holds whole 56-byte items: 112 bytes give 2 and 100 give 1. The 44 bytes left over
  // in the second case are still carried and come back.
  for (Case c : {Case{112, 2}, Case{100, 1}, Case{0, 0}}) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> items(c.bytes);
    for (size_t i = 0; i < items.size(); ++i) items[i] = static_cast<uint8_t>(i);
    std::string payload;
    ASSERT_TRUE(g.Serialize(items, -42, 3, &payload));
    PBExtraData d;
    ASSERT_TRUE(d.ParseFromString(payload));
    EXPECT_EQ(d.gyrodata().count(), c.count);
    EXPECT_EQ(d.gyrodata().timeoffset(), -42);
    // The number 3 passed to Serialize is stored as this enum value and comes back as 3 below.
    EXPECT_EQ(d.gyrodata().type(), PBGyroDataType_ulmo2);
    EXPECT_FALSE(d.gyrodata().isapply());

    std::vector<uint8_t> back;
    int64_t offset = 0;
    int type = -1;
    ASSERT_TRUE(g.Deserialize(std::vector<uint8_t>(payload.begin(), payload.end()), &back, &offset, &type));
    EXPECT_EQ(back, items);
    EXPECT_EQ(offset, -42);
    EXPECT_EQ(type, 3);
  }

  // Values other than the expected ones, so the next call must really overwrite all three.
  std::vector<uint8_t> items = {9};
  int64_t offset = 7;
  int type = 5;
  EXPECT_TRUE(g.Deserialize({}, &items, &offset, &type));  // no gyrodata: empty and zeros
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(type, 0);
  items = {9};
  // A length of 16 is promised but one byte follows. Unlike the empty payload above, this fails
  // and leaves the items alone.
  EXPECT_FALSE(g.Deserialize({0x0A, 0x10, 0x08}, &items, &offset, &type));
  EXPECT_EQ(items, std::vector<uint8_t>{9});
}

// Text that is not UTF-8 would be written into a record that no longer parses.
TEST(CppPbSerializerTest, TextThatIsNotUtf8IsNotWritten) {
  for (const char* key : {k::kSerialNumber, k::kCameraType, k::kOffset}) {
    SCOPED_TRACE(key);
    MetadataMap m;
    // A good text beside the bad one: a single faulty value refuses the whole record, and nothing
    // partial is left in the payload.
    m[k::kFwVersion] = MetadataValue(std::string("1.0"));
    m[key] = MetadataValue(Bytes({0xC3, 0x28}));
    std::string payload = "stale";
    EXPECT_FALSE(CppPbSerializer().Serialize(&payload, m));
    EXPECT_TRUE(payload.empty());
  }
  MetadataMap gyro;
  gyro[k::kGyro] = MetadataValue(Bytes({0xC3, 0x28}));  // bytes, not text
  std::string payload;
  EXPECT_TRUE(CppPbSerializer().Serialize(&payload, gyro));
  EXPECT_FALSE(payload.empty());
}

TEST(MetadataContainerTest, KeysAndSerializers) {
  MetadataContainer c(std::make_shared<CppPbSerializer>());
  EXPECT_FALSE(c.Has(k::kOffset));
  // A missing key throws instead of giving an empty value, so callers need Has first when a key
  // may be absent.
  EXPECT_THROW(c.Get(k::kOffset), std::out_of_range);
  c.Set(k::kOffset, MetadataValue(std::string("a")));
  c.Set(k::kOffset, MetadataValue(std::string("b")));
  // A key that the schema does not know is held in the container but does not stop Serialize.
  c.Set("app_only", MetadataValue(std::string("x")));
  EXPECT_EQ(c.Get(k::kOffset).ToString(), "b");

  std::string payload;
  ASSERT_TRUE(c.Serialize(&payload));
  ExtraMetadata m;
  ASSERT_TRUE(m.ParseFromString(payload));
  EXPECT_EQ(m.offset(), "b");

  MetadataContainer d(std::make_shared<CppPbSerializer>());
  d.Set("app_only", MetadataValue(std::string("kept")));
  // Update merges: it sets the keys found in the payload and leaves others, such as app_only, in
  // place.
  ASSERT_TRUE(d.Update(payload));
  EXPECT_EQ(d.Get(k::kOffset).ToString(), "b");
  EXPECT_EQ(d.Get("app_only").ToString(), "kept");
  // The frame rate was never set; reading yields this key for any record that parses.
  EXPECT_TRUE(d.Has(k::kFrameRate));
  d.Delete(k::kOffset);
  // Deleting a key that is already gone is allowed.
  d.Delete(k::kOffset);
  EXPECT_FALSE(d.Has(k::kOffset));
  EXPECT_FALSE(d.Update(Bytes({0x0A})));
  EXPECT_TRUE(d.Has("app_only"));

  // Without a serializer the keys still work, while Serialize and Update fail and the output is
  // cleared.
  MetadataContainer none(nullptr);
  none.Set(k::kIp, MetadataValue(std::string("1")));
  payload = "stale";
  EXPECT_FALSE(none.Serialize(&payload));
  EXPECT_TRUE(payload.empty());
  EXPECT_FALSE(none.Update(m.SerializeAsString()));
  EXPECT_FALSE(none.Has(k::kOffset));
}

// The JSON form's keys carried through the protobuf form and back, and the
// other way round.
TEST(MetadataContainerTest, MapRoundTripsBetweenForms) {
  // Already compact and sorted, so the text written at the end can be compared with it character
  // by character.
  const std::string json =
      R"({"fileType":"mp4","info":{"cameraType":"Cam","creationTime":1700000000,"firmwareVersion":"v1",)"
      R"("gps":{"altitude":3.0,"latitude":1.5,"longitude":-2.0},"ip":"10.0.0.1","offset":"2_1",)"
      R"("serialNumber":"SN"},"version":1})";
  MetadataContainer from_json(std::make_shared<CppJsonSerializer>());
  ASSERT_TRUE(from_json.Update(json));

  MetadataContainer pb(std::make_shared<CppPbSerializer>());
  for (const char* key : {k::kFileType, k::kCameraType, k::kCreationTime, k::kFwVersion, k::kGps, k::kIp,
                          k::kOffset, k::kSerialNumber})
    pb.Set(key, from_json.Get(key));
  std::string payload;
  ASSERT_TRUE(pb.Serialize(&payload));

  MetadataContainer back(std::make_shared<CppPbSerializer>());
  ASSERT_TRUE(back.Update(payload));
  MetadataContainer to_json(std::make_shared<CppJsonSerializer>());
  // The keys are copied one by one because a protobuf read adds others, such as a zero export
  // time, which would then show up in the JSON.
  for (const char* key : {k::kFileType, k::kCameraType, k::kCreationTime, k::kFwVersion, k::kGps, k::kIp,
                          k::kOffset, k::kSerialNumber}) {
    ASSERT_TRUE(back.Has(key)) << key;
    EXPECT_EQ(back.Get(key), from_json.Get(key)) << key;
    to_json.Set(key, back.Get(key));
  }
  std::string json_again;
  ASSERT_TRUE(to_json.Serialize(&json_again));
  EXPECT_EQ(json_again, json);

  // And the protobuf payload itself is stable through the map.
  std::string payload_again;
  // This map also holds the zero-valued keys added by reading, so the test compares this payload
  // with the next one made from it.
  ASSERT_TRUE(back.Serialize(&payload_again));
  MetadataContainer third(std::make_shared<CppPbSerializer>());
  ASSERT_TRUE(third.Update(payload_again));
  std::string payload_third;
  ASSERT_TRUE(third.Serialize(&payload_third));
  EXPECT_EQ(payload_third, payload_again);
}

}  // namespace
}  // namespace extra_info
