/*
 * Pins down how metadata keys map to fields of ExtraMetadata. A hand-written table gives each key
 * its byte layout and field number, and the tests compare the registry with it, send sample values
 * through the serializer both ways, and look at the field numbers on the wire. Further tests fix
 * what an empty record yields, how values of odd length are treated, that reading merges into a
 * map, and that data without a key is lost. Read and Write are the shared path: map to payload and
 * payload to map, each with a fresh serializer.
 */
#include "metadata/metadata_registry.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "metadata/cpp_pb_serializer.h"
#include "metadata/metadata_keys.h"
#include "wire_bytes.h"

namespace extra_info {
namespace {

using testing::Bytes;
using testing::LE;
using zorvalen::messages::ExtraMetadata;
namespace k = metadata;

// Layout letters: T text, Q 64-bit, W 32-bit, E enum, B bool, D double,
// V vec2 / gyro-cfg, C crop, G gyro-index, U euler, L enum list, F float list.
struct KeyRow {
  const char* key;
  // Picks the sample value only. Opaque bytes such as gyro, gps and orientation use T as well,
  // since they pass through unchanged.
  char layout;
  int field;  // field number in ExtraMetadata
  int inner;  // field number inside the sub-message, 0 when none
};

// Kept apart from the registry so that a wrong field number there cannot hide. Rows with an inner
// number live in a sub-message, field 13 or field 26. A new key needs a row here and a new count
// in the tests below.
const KeyRow kKeys[] = {
    {k::kSerialNumber, 'T', 1, 0},          {k::kCameraType, 'T', 2, 0},
    {k::kFwVersion, 'T', 3, 0},             {k::kFileType, 'T', 4, 0},
    {k::kOffset, 'T', 5, 0},                {k::kOriginalOffset, 'T', 17, 0},
    {k::kIp, 'T', 6, 0},                    {k::kCreationTime, 'Q', 7, 0},
    {k::kExportTime, 'Q', 8, 0},            {k::kFileSize, 'Q', 9, 0},
    {k::kTotalTime, 'W', 10, 0},            {k::kGyro, 'T', 14, 0},
    {k::kGps, 'T', 11, 0},                  {k::kOrientation, 'T', 12, 0},
    {k::kHdrState, 'E', 15, 0},             {k::kHdrIdentifier, 'T', 16, 0},
    {k::kTriggerSource, 'E', 18, 0},        {k::kDimension, 'V', 19, 0},
    {k::kImageTranslate, 'V', 21, 0},       {k::kFrameRate, 'W', 20, 0},
    {k::kGammaMode, 'T', 22, 0},            {k::kThumbnailGyroInfo, 'G', 23, 0},
    {k::kFirstFrameTimestamp, 'Q', 24, 0},  {k::kFilter, 'T', 13, 1},
    {k::kBeautifyFilter, 'T', 13, 2},       {k::kEuler, 'U', 13, 3},
    {k::kRemovePurple, 'B', 13, 4},         {k::kGyroCalibrateMode, 'W', 13, 5},
    {k::kLogoType, 'E', 13, 7},             {k::kAdjustFilters, 'T', 13, 8},
    {k::kLutFilter, 'T', 13, 9},            {k::kOffsetConvertStates, 'L', 13, 10},
    {k::kWindowCropInfo, 'C', 27, 0},       {k::kGyroDelayTime, 'D', 28, 0},
    {k::kSweepTime, 'D', 25, 0},            {k::kTimelapseInterval, 'W', 30, 0},
    {k::kQuorStatusMode, 'E', 32, 0},       {k::kQuorStatusId, 'T', 33, 0},
    {k::kOriginalOffset3d, 'T', 34, 0},     {k::kFileSubMediaType, 'E', 26, 1},
    {k::kFileGroupInfoIndex, 'W', 26, 2},   {k::kFileGroupInfoIdentify, 'T', 26, 3},
    {k::kFileGroupInfoTotal, 'W', 26, 4},   {k::kGpsSources, 'L', 35, 0},
    {k::kFirstGpsTimestamp, 'Q', 36, 0},    {k::kTotalFrames, 'W', 40, 0},
    {k::kIsSelfie, 'B', 41, 0},             {k::kIsStillwakeOnline, 'B', 42, 0},
    {k::kIsDewarp, 'B', 43, 0},             {k::kResolutionSize, 'V', 44, 0},
    {k::kBatteryType, 'E', 45, 0},          {k::kCameraPosture, 'E', 46, 0},
    {k::kFovType, 'E', 47, 0},              {k::kGyroFilterType, 'E', 50, 0},
    {k::kGyroDeviceType, 'E', 51, 0},       {k::kMediaDataRotateAngel, 'E', 52, 0},
    {k::kOffsetV2, 'T', 53, 0},             {k::kOffsetV3, 'T', 54, 0},
    {k::kOriginalOffsetV2, 'T', 55, 0},     {k::kOriginalOffsetV3, 'T', 56, 0},
    {k::kFocusSensor, 'E', 57, 0},          {k::kExpectOutputType, 'E', 58, 0},
    {k::kPhotoRot, 'F', 60, 0},             {k::kAudioMode, 'E', 61, 0},
    {k::kIsRawGyro, 'B', 62, 0},            {k::kRawCaptureType, 'E', 63, 0},
    {k::kVideoPtsType, 'E', 64, 0},         {k::kGyroConfigInfo, 'V', 65, 0},
    {k::kOffsetState, 'E', 68, 0},
};

// A non-default value of the key's layout that reads back unchanged.
MetadataValue Sample(const KeyRow& row) {
  std::string s;
  switch (row.layout) {
    case 'T': s = std::string("v:") + row.key; break;
    // The bytes all differ, so a swapped or dropped byte changes the value.
    case 'Q': s = LE<uint64_t>(0x0102030405060708ULL); break;
    case 'W': s = LE<uint32_t>(0x01020304u); break;
    case 'E': s = LE<int32_t>(3); break;
    case 'B': s = Bytes({1}); break;
    case 'D': s = LE<double>(1.5); break;
    case 'V': s = LE<int32_t>(-5) + LE<int32_t>(7); break;
    // Four unsigned sizes and then two signed offsets, 24 bytes in all.
    case 'C': s = LE<uint32_t>(3840) + LE<uint32_t>(1920) + LE<uint32_t>(1080) + LE<uint32_t>(720) +
                  LE<int32_t>(-16) + LE<int32_t>(9);
              break;
    // The index is negative but fits in 32 bits, as the field is narrower than the eight bytes in
    // the map.
    case 'G': s = LE<int64_t>(-2) + LE<int64_t>(123456789012LL); break;
    // Exactly the 24 bytes that a euler value is cut or padded to, so it returns unchanged.
    case 'U': s = LE<double>(0.1) + LE<double>(0.2) + LE<double>(0.3); break;
    case 'L': s = LE<int32_t>(2) + LE<int32_t>(9); break;
    case 'F': s = LE<float>(0.5f) + LE<float>(-1.25f); break;
  }
  return MetadataValue(s);
}

// Used where tests care which keys are present and not what they hold.
std::set<std::string> Keys(const MetadataMap& map) {
  std::set<std::string> keys;
  for (const auto& e : map) keys.insert(e.first);
  return keys;
}

MetadataMap Read(const std::string& payload) {
  MetadataMap map;
  // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. After a
  // failure the caller still gets the map.
  EXPECT_TRUE(CppPbSerializer().Deserialize(payload, &map));
  return map;
}

std::string Write(const MetadataMap& map) {
  std::string payload;
  EXPECT_TRUE(CppPbSerializer().Serialize(&payload, map));
  return payload;
}

TEST(MetadataRegistryTest, HoldsExactlyTheListedKeys) {
  CppPbSerializer serializer;
  const MetadataItems& items = GetMetadataItems();
  std::set<std::string> expected;
  for (const KeyRow& row : kKeys) expected.insert(row.key);
  // A key listed twice would vanish in the set, so the count also guards the table against
  // duplicates.
  ASSERT_EQ(expected.size(), 69u);
  std::set<std::string> registered;
  for (const auto& item : items) registered.insert(item.first);
  EXPECT_EQ(registered, expected);
  // This key belongs to the JSON form; here it has no entry of its own.
  EXPECT_EQ(items.count(k::kEnableEuler), 0u);
}

// Each key alone lands in its field and reads back with the same bytes.
TEST(MetadataRegistryTest, EveryKeyConvertsBothWays) {
  for (const KeyRow& row : kKeys) {
    SCOPED_TRACE(row.key);
    MetadataMap in;
    in[row.key] = Sample(row);
    // The sweep time is read back only when the gyro delay time is present too, so it cannot be
    // tested alone.
    if (row.layout == 'D' && std::string(row.key) == k::kSweepTime) in[k::kGyroDelayTime] = Sample(row);
    std::string payload = Write(in);

    // Parsed without the schema, so the numbers are those really on the wire and not what
    // generated accessors report.
    google::protobuf::UnknownFieldSet fields;
    ASSERT_TRUE(fields.ParseFromString(payload));
    std::set<int> numbers;
    const google::protobuf::UnknownField* holder = nullptr;
    for (int i = 0; i < fields.field_count(); ++i) {
      numbers.insert(fields.field(i).number());
      if (fields.field(i).number() == row.field) holder = &fields.field(i);
    }
    ASSERT_NE(holder, nullptr);
    if (row.inner) {
      google::protobuf::UnknownFieldSet inner;
      // The sub-message is a length-delimited field, so its bytes are parsed again to find the
      // inner number.
      ASSERT_TRUE(inner.ParseFromString(holder->length_delimited()));
      bool found = false;
      for (int i = 0; i < inner.field_count(); ++i) found |= inner.field(i).number() == row.inner;
      EXPECT_TRUE(found);
    }

    MetadataMap out = Read(payload);
    ASSERT_EQ(out.count(row.key), 1u);
    EXPECT_EQ(out.at(row.key), in.at(row.key));
  }

  // All at once, too.
  MetadataMap all;
  // Keys that share a sub-message, such as filter and euler in field 13, must add to it and not
  // replace what another key wrote.
  for (const KeyRow& row : kKeys) all[row.key] = Sample(row);
  MetadataMap back = Read(Write(all));
  EXPECT_EQ(Keys(back), Keys(all));
  for (const auto& e : all) EXPECT_EQ(back.at(e.first), e.second) << e.first;
}

TEST(MetadataRegistryTest, EmptyRecordYieldsTheAlwaysWrittenKeys) {
  // Written as plain strings, which pins the spelling of the names as well. These fields yield a
  // key even when the record does not set them.
  const std::set<std::string> always = {
      "creation_time", "export_time", "file_size", "total_time", "hdr_state", "trigger_source",
      "frame_rate", "first_frame_timestamp", "quor_status_mode", "first_gps_timestamp", "total_frames",
      "is_selfie", "is_stillwake_online", "is_dewarp", "battery_type", "cam_posture", "fov_type",
      "gyro_filter_type", "gyro_type", "media_data_rotate_angel", "focusSensor", "expectOutputType",
      "audio_mode", "is_raw_gyro", "raw_capture_type", "pts_type", "offset_states"};
  // Empty input is a valid protobuf message with every field at its default.
  MetadataMap map = Read("");
  EXPECT_EQ(Keys(map), always);
  for (const auto& e : map) {
    EXPECT_TRUE(e.second.length() == 1 || e.second.length() == 4 || e.second.length() == 8) << e.first;
    // All of them are zero, whatever their width.
    EXPECT_EQ(e.second.As<uint64_t>(), 0u) << e.first;
  }
  // One key of each width, and an enum, which takes four bytes like the 32-bit number.
  EXPECT_EQ(map.at("creation_time").length(), 8u);
  EXPECT_EQ(map.at("total_time").length(), 4u);
  EXPECT_EQ(map.at("is_selfie").length(), 1u);
  EXPECT_EQ(map.at("offset_states").length(), 4u);
}

TEST(MetadataRegistryTest, SubMessageReadRules) {
  const size_t always = Read("").size();
  ExtraMetadata m;
  // Merely touching the sub-message makes it present. Its three plain fields then yield zero keys,
  // while its empty texts and lists yield none.
  m.mutable_user_options();
  MetadataMap map = Read(m.SerializeAsString());
  EXPECT_EQ(map.size(), always + 3);
  EXPECT_EQ(map.at("rm_purple"), MetadataValue::Of<uint8_t>(0));
  EXPECT_EQ(map.at("gyro_calibrate_mode"), MetadataValue::Of<uint32_t>(0));
  EXPECT_EQ(map.at("logo_type"), MetadataValue::Of<int32_t>(0));

  m.mutable_user_options()->set_euler("abc");  // not enabled
  EXPECT_EQ(Read(m.SerializeAsString()).count("euler"), 0u);

  // Any group key makes the group present with the others zero.
  MetadataMap in;
  // One key of the group is written, and the reader then reports the index and media type as 0
  // too. The identifying text stays away because it is empty.
  in[k::kFileGroupInfoTotal] = MetadataValue::Of<uint32_t>(4);
  ExtraMetadata g;
  ASSERT_TRUE(g.ParseFromString(Write(in)));
  ASSERT_TRUE(g.has_file_group_info());
  EXPECT_EQ(g.file_group_info().index(), 0u);
  EXPECT_TRUE(g.file_group_info().identify().empty());
  MetadataMap back = Read(g.SerializeAsString());
  EXPECT_EQ(back.at("sub_media_type"), MetadataValue::Of<int32_t>(0));
  EXPECT_EQ(back.at("file_group_info_index"), MetadataValue::Of<uint32_t>(0));
  EXPECT_EQ(back.at("file_group_info_total"), MetadataValue::Of<uint32_t>(4));
  EXPECT_EQ(back.count("file_group_info_identify"), 0u);

  // "thumbnail_gyro_info" sign-extends the index.
  ExtraMetadata t;
  // The index of -1 widens to eight 0xFF bytes and the time stamp follows, 16 bytes in all.
  t.mutable_thumbnail_gyro_index()->set_index(-1);
  t.mutable_thumbnail_gyro_index()->set_timestamp(5);
  EXPECT_EQ(Read(t.SerializeAsString()).at(k::kThumbnailGyroInfo).ToString(), std::string(8, '\xFF') + LE<int64_t>(5));
}

// Setter length rules: value written -> value read back (absent: nullptr).
TEST(MetadataRegistryTest, SetterLengthRules) {
  struct Case {
    const char* key;
    std::string written;
    // May differ from the written key, to show what a setter does to its neighbours.
    const char* read_key;
    bool present;
    std::string read;
  };
  // Numbers are padded with zeros or cut: 34 12 becomes 0x1234, and six bytes keep the first four.
  // Flags take the lowest bit, so 0xFE gives 0 and 3 gives 1. A dimension of 7 bytes or a crop of
  // 23 is too short and reads back as zeros, yet a euler of 10 bytes is padded to 24. Lists keep
  // whole four-byte elements only: nine bytes give two, three give none. The thumbnail index keeps
  // its first four bytes, so 99 is dropped. Empty text yields no key.
  const Case cases[] = {
      {k::kTotalFrames, Bytes({0x34, 0x12}), k::kTotalFrames, true, LE<uint32_t>(0x1234)},
      {k::kTotalFrames, Bytes({1, 2, 3, 4, 5, 6}), k::kTotalFrames, true, Bytes({1, 2, 3, 4})},
      {k::kFileSize, "", k::kFileSize, true, LE<uint64_t>(0)},
      {k::kIsSelfie, Bytes({0xFE}), k::kIsSelfie, true, Bytes({0})},
      {k::kIsSelfie, Bytes({3, 0}), k::kIsSelfie, true, Bytes({1})},
      {k::kDimension, std::string(7, '\x05'), k::kDimension, true, std::string(8, '\0')},
      {k::kWindowCropInfo, std::string(23, '\x05'), k::kWindowCropInfo, true, std::string(24, '\0')},
      {k::kGyroConfigInfo, LE<uint32_t>(16) + LE<uint32_t>(2000) + "xx", k::kGyroConfigInfo, true,
       LE<uint32_t>(16) + LE<uint32_t>(2000)},
      {k::kThumbnailGyroInfo, LE<int32_t>(7) + LE<int32_t>(99) + LE<int64_t>(3), k::kThumbnailGyroInfo, true,
       LE<int64_t>(7) + LE<int64_t>(3)},
      {k::kGpsSources, Bytes({1, 0, 0}), k::kGpsSources, false, ""},
      {k::kGpsSources, LE<int32_t>(1) + LE<int32_t>(2) + "z", k::kGpsSources, true, LE<int32_t>(1) + LE<int32_t>(2)},
      {k::kOffsetConvertStates, Bytes({1}), k::kRemovePurple, false, ""},  // creates no user options
      {k::kEuler, std::string(30, 'e'), k::kEuler, true, std::string(24, 'e')},
      {k::kEuler, std::string(10, 'e'), k::kEuler, true, std::string(10, 'e') + std::string(14, '\0')},
      {k::kSweepTime, LE<double>(2.5), k::kSweepTime, false, ""},
      {k::kSweepTime, LE<double>(2.5), k::kGyroDelayTime, false, ""},
      {k::kGyroDelayTime, LE<double>(0.0), k::kGyroDelayTime, true, LE<double>(0.0)},
      {k::kGyroDelayTime, LE<double>(0.0), k::kSweepTime, true, LE<double>(0.0)},
      {k::kTimelapseInterval, LE<uint32_t>(0), k::kTimelapseInterval, false, ""},
      {k::kCameraType, "", k::kCameraType, false, ""},
      {k::kGps, "", k::kGps, false, ""},
      {k::kEnableEuler, Bytes({1}), k::kEuler, false, ""},
      {"no_such_key", "x", "no_such_key", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " -> " + c.read_key + " (" + std::to_string(c.written.size()) + " bytes)");
    // A fresh map with one key, so the outcome comes from this setter alone and not from an
    // earlier case.
    MetadataMap in;
    in[c.key] = MetadataValue(c.written);
    MetadataMap out = Read(Write(in));
    // Absent means no entry at all, which is different from an entry holding zeros or no bytes.
    ASSERT_EQ(out.count(c.read_key), c.present ? 1u : 0u);
    if (c.present) EXPECT_EQ(out.at(c.read_key).ToString(), c.read);
  }

  // Lists are appended, not replaced; the message field is not cleared first.
  MetadataMap in;
  in[k::kPhotoRot] = MetadataValue(LE<float>(1.0f));
  ExtraMetadata m;
  m.add_photo_rot(9.0f);
  // The second member of an entry is the setter, called directly so that the message can already
  // hold a 9. The written 1 must land behind it.
  GetMetadataItems().at(k::kPhotoRot).second(in.at(k::kPhotoRot), &m);
  ASSERT_EQ(m.photo_rot_size(), 2);
  EXPECT_EQ(m.photo_rot(1), 1.0f);

  // Empty text makes the field empty; an unknown enum number is kept.
  in.clear();
  // The schema has no name for 20, but proto3 enums are open and carry the number through.
  in[k::kFovType] = MetadataValue::Of<int32_t>(20);
  // Parsing clears the message first, so the photo_rot values added above are gone.
  ASSERT_TRUE(m.ParseFromString(Write(in)));
  EXPECT_EQ(static_cast<int>(m.fov_type()), 20);
}

TEST(MetadataRegistryTest, ReadingMergesIntoTheMap) {
  ExtraMetadata first;
  // Set in the first record only; the second read must not remove it, while the frame rate goes
  // from 30 to 60.
  first.set_offset("2_1_2_3");
  first.set_frame_rate(30);
  ExtraMetadata second;
  second.set_frame_rate(60);
  MetadataMap map;
  map["app_key"] = MetadataValue(std::string("kept"));
  CppPbSerializer s;
  ASSERT_TRUE(s.Deserialize(first.SerializeAsString(), &map));
  ASSERT_TRUE(s.Deserialize(second.SerializeAsString(), &map));
  EXPECT_EQ(map.at("offset").ToString(), "2_1_2_3");
  EXPECT_EQ(map.at("frame_rate").As<int32_t>(), 60);
  EXPECT_EQ(map.at("app_key").ToString(), "kept");

  // A payload that does not parse changes nothing.
  MetadataMap before = map;
  // The field promises 9 bytes and none follow, so the parse fails before the map is touched.
  EXPECT_FALSE(s.Deserialize(Bytes({0x0A, 9}), &map));
  EXPECT_EQ(Keys(map), Keys(before));
}

TEST(MetadataRegistryTest, FieldsWithoutKeysDoNotSurviveTheMap) {
  // A message turned into a map keeps only what has a key. Code that must preserve other fields
  // cannot send them through Read and Write.
  ExtraMetadata m;
  m.set_serial_number("SN1");
  m.set_gyro_calib("calib");
  m.set_distance(2.0);
  m.set_lens_283m_type1(ExtraMetadata::LENS_HIGH_TRANSPARENCY);
  m.add_q_i_uav(1.0f);
  m.mutable_frame_rate_av_rational()->set_num(30000);
  m.mutable_user_options()->set_play_trim_recommend_timestamp(1.0);
  // The bytes 0x88 0x05 form the tag 648, which is field 81 as a varint, and the last byte is its
  // value 5. The schema does not know the field, so it parses as an unknown one.
  std::string payload = m.SerializeAsString() + Bytes({0x88, 0x05, 0x05});  // and field 81

  ExtraMetadata back;
  ASSERT_TRUE(back.ParseFromString(Write(Read(payload))));
  EXPECT_EQ(back.serial_number(), "SN1");
  EXPECT_TRUE(back.gyro_calib().empty());
  EXPECT_EQ(back.distance(), 0.0);
  EXPECT_EQ(back.lens_283m_type1(), ExtraMetadata::LENS_UNKNOW);
  EXPECT_EQ(back.q_i_uav_size(), 0);
  EXPECT_FALSE(back.has_frame_rate_av_rational());
  EXPECT_EQ(back.user_options().play_trim_recommend_timestamp(), 0.0);
  // Unknown fields live in the message and not in the map, so field 81 must be gone as well.
  EXPECT_TRUE(back.GetReflection()->GetUnknownFields(back).empty());
}

TEST(MetadataRegistryTest, ConcurrentFirstUseSeesAFullRegistry) {
  std::vector<std::thread> threads;
  // Sized before the threads start and not resized later. Each thread writes only its own element,
  // so no lock is needed.
  std::vector<size_t> sizes(8, 0);
  for (size_t i = 0; i < sizes.size(); ++i)
    threads.emplace_back([&sizes, i] {
      CppPbSerializer s;
      MetadataMap map;
      s.Deserialize("", &map);
      // Packs two counts into one number: 69 registered keys plus 27 keys read, times 1000, gives
      // 27069. A thread that saw a registry still being filled would give a smaller number.
      sizes[i] = GetMetadataItems().size() + map.size() * 1000;
    });
  // All threads must have finished before the sizes are read.
  for (auto& t : threads) t.join();
  for (size_t n : sizes) EXPECT_EQ(n, 69u + 27u * 1000u);
}

}  // namespace
}  // namespace extra_info
