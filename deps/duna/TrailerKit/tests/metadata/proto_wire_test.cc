#include <gtest/gtest.h>

#include "PBExtraData.pb.h"
#include "extra_info.pb.h"
#include "wire_bytes.h"

namespace extra_info {
namespace {

using testing::Bytes;
using testing::LE;
using zorvalen::messages::ExtraMetadata;
using zorvalen::messages::WindowCropInfo;

TEST(ProtoWireTest, EmptyPayloadParsesToDefaults) {
  ExtraMetadata m;
  ASSERT_TRUE(m.ParseFromString(""));
  EXPECT_FALSE(m.has_user_options());
  EXPECT_FALSE(m.has_dimension());
  EXPECT_FALSE(m.has_window_crop_info());
  EXPECT_EQ(m.frame_rate(), 0);
  EXPECT_TRUE(m.serial_number().empty());
  EXPECT_EQ(m.SerializeAsString(), "");
}

// Hand-built messages and the exact bytes they encode to.
TEST(ProtoWireTest, GoldenBytes) {
  struct Case {
    const char* name;
    ExtraMetadata message;
    std::string bytes;
  };
  std::vector<Case> cases;
  {
    ExtraMetadata m;
    m.set_frame_rate(30);
    cases.push_back({"frame_rate", m, Bytes({0xA0, 0x01, 0x1E})});
  }
  {
    ExtraMetadata m;
    m.set_frame_rate(0);
    cases.push_back({"zero scalar", m, ""});
  }
  {
    ExtraMetadata m;
    m.add_photo_rot(1.0f);
    m.add_photo_rot(-2.5f);
    m.add_photo_rot(0.25f);
    cases.push_back({"photo_rot packed", m, Bytes({0xE2, 0x03, 12}) + LE(1.0f) + LE(-2.5f) + LE(0.25f)});
  }
  {
    ExtraMetadata m;
    m.add_gps_sources(ExtraMetadata::DASHBOARD);
    m.add_gps_sources(ExtraMetadata::REMOTE);
    m.add_q_i_uav(1.0f);
    m.add_r_uav_i(2.0f);
    cases.push_back({"packed lists in field order", m,
                     Bytes({0x9A, 0x02, 2, 1, 2}) + Bytes({0xAA, 0x04, 4}) + LE(1.0f) + Bytes({0xB2, 0x04, 4}) + LE(2.0f)});
  }
  {
    ExtraMetadata m;
    m.mutable_dimension();
    cases.push_back({"present empty sub-message", m, Bytes({0x9A, 0x01, 0x00})});
  }
  {
    ExtraMetadata m;
    m.mutable_window_crop_info()->set_crop_offset_x(-1);
    cases.push_back({"negative int32 is a ten-byte varint", m,
                     Bytes({0xDA, 0x01, 11, 0x28, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})});
  }
  {
    ExtraMetadata m;
    m.set_serial_number("AB");
    m.set_creation_time(1);
    m.mutable_user_options()->set_rm_purple(true);
    m.set_offset_states(static_cast<zorvalen::messages::OffsetState>(7));
    cases.push_back({"ascending field order", m,
                     Bytes({0x0A, 2, 'A', 'B', 0x38, 1, 0x6A, 2, 0x20, 1, 0xA0, 0x04, 7})});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message.SerializeAsString(), c.bytes);
    ExtraMetadata back;
    ASSERT_TRUE(back.ParseFromString(c.bytes));
    EXPECT_EQ(back.SerializeAsString(), c.bytes);
  }
}

TEST(ProtoWireTest, UnpackedListsAndOpenEnumsParse) {
  // photo_rot as two unpacked elements (wire type 5 under field 60).
  ExtraMetadata m;
  ASSERT_TRUE(m.ParseFromString(Bytes({0xE5, 0x03}) + LE(1.5f) + Bytes({0xE5, 0x03}) + LE(3.0f)));
  ASSERT_EQ(m.photo_rot_size(), 2);
  EXPECT_EQ(m.photo_rot(1), 3.0f);

  // Undeclared enum numbers stay numbers.
  ExtraMetadata e;
  ASSERT_TRUE(e.ParseFromString(Bytes({0xF8, 0x02, 20, 0xA0, 0x03, 2, 0xA0, 0x04, 7})));
  EXPECT_EQ(static_cast<int>(e.fov_type()), 20);
  EXPECT_EQ(static_cast<int>(e.media_data_rotate_angel()), 2);
  EXPECT_EQ(static_cast<int>(e.offset_states()), 7);
  EXPECT_EQ(e.SerializeAsString(), Bytes({0xF8, 0x02, 20, 0xA0, 0x03, 2, 0xA0, 0x04, 7}));

  ExtraMetadata r;
  ASSERT_TRUE(r.ParseFromString(Bytes({0xA0, 0x03, 6, 0xF8, 0x02, 12})));
  EXPECT_EQ(r.media_data_rotate_angel(), ExtraMetadata::MEDIA_DATA_ROTATE_ANGLE_90);
  EXPECT_EQ(r.fov_type(), ExtraMetadata::FOV_TYPE_NUM);
}

TEST(ProtoWireTest, MalformedPayloadsFail) {
  const std::string bad_utf8 = Bytes({0xC3, 0x28});
  ExtraMetadata m;
  EXPECT_FALSE(m.ParseFromString(Bytes({0x0A, 2}) + bad_utf8));   // serial_number is a string
  EXPECT_TRUE(m.ParseFromString(Bytes({0x72, 2}) + bad_utf8));    // gyro is bytes
  EXPECT_EQ(m.gyro(), bad_utf8);
  EXPECT_FALSE(m.ParseFromString(Bytes({0x0A, 5, 'a'})));           // truncated
  EXPECT_FALSE(m.ParseFromString(Bytes({0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})));  // length past the end
  EXPECT_FALSE(m.ParseFromString(Bytes({0x00, 0x01})));            // field number 0
  EXPECT_FALSE(m.ParseFromString(Bytes({0x9A, 0x01, 0x05, 0x08})));  // nested length past the end

  // A string set to bytes that are not UTF-8 still serializes; the result does not parse.
  ExtraMetadata w;
  w.set_camera_type(bad_utf8);
  std::string payload = w.SerializeAsString();
  EXPECT_FALSE(payload.empty());
  EXPECT_FALSE(ExtraMetadata().ParseFromString(payload));
}

TEST(ProtoWireTest, UnknownFieldsSurviveTheSameMessage) {
  // Field 81, varint 5.
  const std::string payload = Bytes({0xA0, 0x01, 0x1E, 0x88, 0x05, 0x05});
  ExtraMetadata m;
  ASSERT_TRUE(m.ParseFromString(payload));
  EXPECT_EQ(m.frame_rate(), 30);
  EXPECT_EQ(m.SerializeAsString(), payload);
}

TEST(ProtoWireTest, WideAndSignedSubMessageFields) {
  ExtraMetadata m;
  m.mutable_meta_track_para()->set_imudatasize(0x123456789ULL);
  m.mutable_image_translate()->set_x(-3);
  WindowCropInfo* crop = m.mutable_window_crop_info();
  crop->set_src_width(3840);
  crop->set_crop_offset_x(-100);
  crop->set_crop_offset_y(-7);
  ExtraMetadata back;
  ASSERT_TRUE(back.ParseFromString(m.SerializeAsString()));
  EXPECT_EQ(back.meta_track_para().imudatasize(), 0x123456789ULL);
  EXPECT_EQ(back.image_translate().x(), -3);
  EXPECT_EQ(back.window_crop_info().crop_offset_x(), -100);
  EXPECT_EQ(back.window_crop_info().crop_offset_y(), -7);
  EXPECT_EQ(back.window_crop_info().src_width(), 3840u);

  ExtraMetadata zero_crop;
  zero_crop.mutable_window_crop_info();
  ASSERT_TRUE(back.ParseFromString(zero_crop.SerializeAsString()));
  EXPECT_TRUE(back.has_window_crop_info());
}

TEST(ProtoWireTest, GyroRecordFieldOrderAndUnknownFields) {
  PBExtraData d;
  PBGyroData* g = d.mutable_gyrodata();
  g->set_count(2);
  g->set_type(PBGyroDataType_pell2);
  g->set_gyrodata(std::string(112, '\x01'));
  EXPECT_EQ(d.SerializeAsString(),
            Bytes({0x0A, 118, 0x18, 2, 0x20, 1, 0x3A, 112}) + std::string(112, '\x01'));

  PBExtraData empty;
  ASSERT_TRUE(empty.ParseFromString(""));
  EXPECT_FALSE(empty.has_gyrodata());
  EXPECT_EQ(empty.gyrodata().timeoffset(), 0);

  // Field 5 inside gyrodata is not in the schema and is skipped.
  PBExtraData with5;
  ASSERT_TRUE(with5.ParseFromString(Bytes({0x0A, 4, 0x28, 9, 0x18, 3})));
  EXPECT_EQ(with5.gyrodata().count(), 3);
}

}  // namespace
}  // namespace extra_info
