/*
 * Exercises ExtraInfoAsset, and VideoAsset for failed saves, against real files whose trailers the
 * tests build record by record. A typical test writes a file, parses it, reads or edits the facts
 * in memory, and then opens a second asset on the same path to see what reached the disk. Parse
 * must come before the facts can be read, and edits stay in memory until Save. The later tests
 * cover failing writes, new trailers, playlists that do not read, Reset, and damaged input.
 */
#include "extra_info_asset.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>

#include <sys/resource.h>

#include "exposure_raw_data.h"
#include "fixture.h"
#include "gyro_raw_data.h"
#include "three_a_raw_data.h"
#include "time_map_raw_data.h"
#include "timelapse_raw_data.h"
#include "metadata/metadata_keys.h"
#include "trailer/frame_type.h"
#include "trailer_builder.h"
#include "video_asset.h"
#include "zorva_camera.h"

namespace kovrender {
namespace {

namespace mk = extra_info::metadata;
using test::Of;
using test::Text;

// A file of some media-like bytes with a version-3 trailer of the records.
std::string FileWithTrailer(const fftest::TempDir& dir, const std::string& name, int version,
                            const std::vector<test::Record>& records) {
  // The media bytes come before the trailer, so a test can check that a trailer write left them
  // alone. The full-disk test compares exactly this 4096-byte prefix.
  std::string path = dir.Path(name);
  EXPECT_TRUE(test::WriteFile(path, std::vector<uint8_t>(4096, 0x5a)));
  EXPECT_TRUE(test::AppendTrailer(path, version, records));
  return path;
}

// An empty camera or offset leaves its key out of the map, so a test sees an absent value and not
// an empty one. The first time stamp and gyro item are set so that parsing has nothing to fill in,
// and files built from this map need no gyro record.
extra_info::MetadataMap CameraMeta(const std::string& camera, const std::string& offset) {
  extra_info::MetadataMap m;
  if (!camera.empty()) m[mk::kCameraType] = Text(camera);
  if (!offset.empty()) m[mk::kOffset] = Text(offset);
  m[mk::kFirstFrameTimestamp] = Of<int64_t>(1000);
  m[mk::kGyro] = Text(std::string(56, 'g'));
  return m;
}

// With no trailer, Parse and GetAssetInfo return false, but the single questions can still be
// asked and give fixed defaults: -1 for lens type and group index, 8 and 2000 for the two sensor
// ranges.
TEST(ExtraInfoAssetTest, FileWithoutTrailerAnswersDefaults) {
  fftest::TempDir dir;
  std::string path = dir.Path("plain.mp4");
  ASSERT_TRUE(test::WriteFile(path, std::vector<uint8_t>(1000, 1)));
  ExtraInfoAsset asset(path, "");
  EXPECT_FALSE(asset.Parse(ExtraInfo));
  AssetInfo info;
  EXPECT_FALSE(asset.GetAssetInfo(info));
  EXPECT_FALSE(info.isVideo.has_value());
  EXPECT_EQ(asset.GetOffset(), "");
  EXPECT_EQ(asset.CaptureCameraLensType(), -1);
  EXPECT_EQ(asset.GetAccRange(), 8);
  EXPECT_EQ(asset.GetGyroRange(), 2000);
  EXPECT_EQ(asset.GroupIndex(), -1);
  EXPECT_FALSE(asset.IsPhotoGroupMediaType());
  // The getter returns a reference, so a missing key yields an empty value; there is no null to
  // test for.
  EXPECT_TRUE(asset.GetExtraMetadata(mk::kOffset).empty());
  // Nothing was changed, so Save counts as a success and must not add a trailer: the file still
  // has its 1000 bytes.
  EXPECT_TRUE(asset.Save());
  EXPECT_EQ(test::ReadFile(path), std::vector<uint8_t>(1000, 1));
  EXPECT_EQ(asset.CopyGryoData().Size(), 0);
  EXPECT_EQ(asset.CopyGyroRawData(false), nullptr);
}

// The camera comes from the model name if it is known, otherwise from the lens type in the offset:
// type 33 gives Nuvrel for "no such camera". With neither, a protobuf record gives no camera while
// a JSON record gives Pell.
TEST(ExtraInfoAssetTest, CameraAndLensFacts) {
  fftest::TempDir dir;
  const std::string tarnVo = test::LegacyOffset(33, 0);
  struct Case {
    const char* name;
    uint8_t recordVersion;
    std::string camera, offset;
    const ZorvaCamera* expected;
    int lensType;
  } cases[] = {
      {"named", 1, "Zorvalen Tarn2", test::LegacyOffset(19, 0), ZorvaCamera::TarnYul, 19},
      {"from offset", 1, "no such camera", tarnVo, ZorvaCamera::Nuvrel, 33},
      {"unknown", 1, "", "", nullptr, -1},
      {"json", 0, "", "", ZorvaCamera::Pell, -1},
      {"json named", 0, "Zorvalen Veko", test::LegacyOffset(30, 0), ZorvaCamera::VEKO, 30},
  };
  for (const Case& c : cases) {
    extra_info::MetadataMap m = CameraMeta(c.camera, c.offset);
    // Record version 1 holds protobuf metadata and 0 holds JSON, so the payload has to be built to
    // match the version written beside it.
    auto payload = c.recordVersion == 1 ? test::PbMetadata(m) : test::JsonMetadata(m);
    std::string path = FileWithTrailer(dir, std::string(c.name) + ".mp4", 3, {{1, c.recordVersion, payload}});
    ExtraInfoAsset asset(path, "");
    ASSERT_TRUE(asset.Parse(ExtraInfo)) << c.name;
    // A second Parse of the same asset must succeed too; callers need not remember whether they
    // parsed already.
    EXPECT_TRUE(asset.Parse(ExtraInfo));
    EXPECT_EQ(asset.CaptureCamera(), c.expected) << c.name;
    EXPECT_EQ(asset.CaptureCameraLensType(), c.lensType) << c.name;
    EXPECT_EQ(asset.GetOffset(), c.offset) << c.name;
    AssetInfo info;
    ASSERT_TRUE(asset.GetAssetInfo(info));
    EXPECT_EQ(info.offset.value(), c.offset);
    // The name is left unset when no camera was found, so readers have to test it before use.
    EXPECT_EQ(info.cameraName.has_value(), c.expected != nullptr);
    EXPECT_FALSE(info.frameRate.has_value());
    // The lens count is taken from the offset: one lens for the offsets used here, 0 when there is
    // none, even if the camera is known.
    EXPECT_EQ(info.lensCount.value(), c.offset.empty() ? 0 : 1);
  }
}

// A window crop shorter than its six words sets no crop field; a full one sets all six.
// A model field padded to its length with NUL bytes or spaces names the same camera, not the
// one the lens offset would suggest; another case or a longer name is still no known model.
TEST(ExtraInfoAssetTest, PaddedModelNamesTheCamera) {
  // Only padding at the end is removed, in mixed runs of spaces and NULs too. A NUL followed by X
  // is part of the name, so that name is unknown and the offset decides. A name of nothing but
  // NULs becomes empty and also falls back to the offset.
  fftest::TempDir dir;
  const std::string tarnVo = test::LegacyOffset(33, 0);
  // Built by count, because a string made from a literal would stop at the first NUL and the
  // padding would be lost.
  const std::string nuls(3, '\0');
  struct Case {
    const char* name;
    uint8_t recordVersion;
    std::string camera, offset;
    const ZorvaCamera* expected;
  } cases[] = {
      {"NUL padded", 1, "Zorvalen Norv" + nuls, tarnVo, ZorvaCamera::Norv},
      {"one NUL", 1, std::string("Zorvalen TarnVosk") + '\0', test::LegacyOffset(35, 0), ZorvaCamera::TarnVosk},
      {"space padded", 1, "Zorvalen Norv    ", tarnVo, ZorvaCamera::Norv},
      {"spaces then NUL", 1, "Zorvalen Veko  " + nuls, "", ZorvaCamera::VEKO},
      {"json space padded", 0, "Zorvalen Norv  ", tarnVo, ZorvaCamera::Norv},
      {"NUL padded, no offset", 1, "Zorvalen Yul3" + nuls, "", ZorvaCamera::Yul3},
      {"only NULs", 1, nuls, tarnVo, ZorvaCamera::Nuvrel},
      {"other case", 1, "zorvalen norv", tarnVo, ZorvaCamera::Nuvrel},
      {"longer name", 1, "Zorvalen Norv X", tarnVo, ZorvaCamera::Nuvrel},
      {"NUL inside", 1, std::string("Zorvalen Norv") + '\0' + "X", tarnVo, ZorvaCamera::Nuvrel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    extra_info::MetadataMap m = CameraMeta(c.camera, c.offset);
    auto payload = c.recordVersion == 1 ? test::PbMetadata(m) : test::JsonMetadata(m);
    std::string path = FileWithTrailer(dir, std::string(c.name) + ".mp4", 3, {{1, c.recordVersion, payload}});
    ExtraInfoAsset asset(path, "");
    ASSERT_TRUE(asset.Parse(ExtraInfo));
    EXPECT_EQ(asset.CaptureCamera(), c.expected);
    AssetInfo info;
    ASSERT_TRUE(asset.GetAssetInfo(info));
    // An unset name compares as the empty string, so one check covers both the known and the
    // unknown cameras.
    EXPECT_EQ(info.cameraName.value_or(""), c.expected ? c.expected->Name() : "");
  }
}

TEST(ExtraInfoAssetTest, WindowCropNeedsSixWords) {
  fftest::TempDir dir;
  std::string path = FileWithTrailer(dir, "a.mp4", 3, {{1, 1, test::PbMetadata(CameraMeta("Zorvalen Pell", ""))}});
  ExtraInfoAsset asset(path, "");
  ASSERT_TRUE(asset.Parse(ExtraInfo));
  // Six 32-bit words take 24 bytes. At 23 bytes the last word is incomplete and no field is set;
  // at 28 bytes the seventh word, 55, is ignored.
  const int32_t words[7] = {4000, 3000, 3840, 2160, -7, 9, 55};
  const struct {
    size_t bytes;
    bool set;
  } cases[] = {{4, false}, {8, false}, {10, false}, {23, false}, {24, true}, {28, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Replaces the value in memory, so one parsed file serves every length without being written
    // again.
    asset.SetExtraMetadata(mk::kWindowCropInfo, extra_info::MetadataValue(words, c.bytes));
    AssetInfo info;
    ASSERT_TRUE(asset.GetAssetInfo(info));
    // The first and last fields are checked to show that the crop is set as a whole. At 8 bytes
    // the first two words are complete, yet cropSrcWidth must stay unset.
    ASSERT_EQ(info.cropSrcWidth.has_value(), c.set);
    ASSERT_EQ(info.cropOffsetY.has_value(), c.set);
    if (!c.set) continue;
    EXPECT_EQ(info.cropSrcWidth.value(), 4000);
    EXPECT_EQ(info.cropSrcHeight.value(), 3000);
    EXPECT_EQ(info.cropDstWidth.value(), 3840);
    EXPECT_EQ(info.cropDstHeight.value(), 2160);
    EXPECT_EQ(info.cropOffsetX.value(), -7);
    EXPECT_EQ(info.cropOffsetY.value(), 9);
  }
}

// A picture size, recording size or window crop no camera writes reads as
// absent: sides 16 to 16384, crop offsets within 16384 either way.
TEST(ExtraInfoAssetTest, SizesAndCropsOutOfRangeAreAbsent) {
  fftest::TempDir dir;
  std::string path = FileWithTrailer(dir, "a.mp4", 3, {{1, 1, test::PbMetadata(CameraMeta("Zorvalen Pell", ""))}});
  ExtraInfoAsset asset(path, "");
  ASSERT_TRUE(asset.Parse(ExtraInfo));
  // Both limits are inclusive: 16 and 16384 pass, 15 and 16385 do not. One bad word rejects the
  // whole value, as in {5760, 16385}, where the width alone would be fine. Negative sizes and the
  // integer extremes show that the check needs no arithmetic that could overflow.
  const struct {
    const char* key;
    std::vector<int32_t> words;
    bool set;
  } cases[] = {
      {mk::kResolutionSize, {5760, 2880}, true},
      {mk::kResolutionSize, {16, 16384}, true},
      {mk::kResolutionSize, {0, 0}, false},
      {mk::kResolutionSize, {1, 1}, false},
      {mk::kResolutionSize, {15, 2880}, false},
      {mk::kResolutionSize, {5760, 16385}, false},
      {mk::kResolutionSize, {-512, -256}, false},
      {mk::kResolutionSize, {INT_MAX, 1}, false},
      {mk::kResolutionSize, {INT_MIN, INT_MIN}, false},
      {mk::kDimension, {96, 48}, true},
      {mk::kDimension, {16, 16384}, true},
      {mk::kDimension, {-96, -48}, false},
      {mk::kDimension, {INT_MAX, INT_MAX}, false},
      {mk::kDimension, {1, 1}, false},
      {mk::kDimension, {-2, 2000}, false},
      {mk::kDimension, {5760, 16385}, false},
      {mk::kWindowCropInfo, {4000, 3000, 3840, 2160, -7, 9}, true},
      {mk::kWindowCropInfo, {16, 16384, 16384, 16, -16384, 16384}, true},
      {mk::kWindowCropInfo, {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX}, false},
      {mk::kWindowCropInfo, {1, 1, 1, 1, 0, 0}, false},
      {mk::kWindowCropInfo, {-100, -200, -300, -400, 5, 6}, false},
      {mk::kWindowCropInfo, {4000, 3000, 0, 2160, 0, 0}, false},
      {mk::kWindowCropInfo, {4000, 3000, 3840, 16385, 0, 0}, false},
      {mk::kWindowCropInfo, {4000, 3000, 3840, 2160, 16385, 0}, false},
      {mk::kWindowCropInfo, {4000, 3000, 3840, 2160, 0, INT_MIN}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << testing::PrintToString(c.words));
    // The length is given in bytes, so the word count is multiplied by the word size; passing the
    // count itself would make each value too short and hide the range check.
    asset.SetExtraMetadata(c.key, extra_info::MetadataValue(c.words.data(), c.words.size() * sizeof(int32_t)));
    AssetInfo info;
    ASSERT_TRUE(asset.GetAssetInfo(info));
    // The dimension reports a rejected value as 0, and info.width is still set. The recording size
    // and the crop leave their optionals empty instead, so the three keys need separate checks.
    if (std::string(c.key) == mk::kDimension) {
      EXPECT_EQ(asset.GetWidth(), c.set ? c.words[0] : 0);
      EXPECT_EQ(asset.GetHeight(), c.set ? c.words[1] : 0);
      EXPECT_EQ(info.width.value(), c.set ? c.words[0] : 0);
    } else if (std::string(c.key) == mk::kResolutionSize) {
      ASSERT_EQ(info.resolutionWidth.has_value(), c.set);
      ASSERT_EQ(info.resolutionHeight.has_value(), c.set);
      // Reading an empty optional through * is undefined behaviour, so the rejected cases must
      // stop here.
      if (!c.set) continue;
      EXPECT_EQ(*info.resolutionWidth, c.words[0]);
      EXPECT_EQ(*info.resolutionHeight, c.words[1]);
    } else {
      // The pointers follow the order of the words in the stored value, so index i names the same
      // item in both.
      const std::optional<int32_t>* fields[] = {&info.cropSrcWidth, &info.cropSrcHeight, &info.cropDstWidth,
                                                &info.cropDstHeight, &info.cropOffsetX,   &info.cropOffsetY};
      for (int i = 0; i < 6; ++i) {
        // Has to stop the test on a mismatch, since the next line dereferences the optional.
        ASSERT_EQ(fields[i]->has_value(), c.set) << i;
        if (c.set) EXPECT_EQ(**fields[i], c.words[i]) << i;
      }
    }
  }
}

// Values of the wrong length are read zero-extended or fall back.
TEST(ExtraInfoAssetTest, ShortAndZeroValues) {
  fftest::TempDir dir;
  std::string path = FileWithTrailer(dir, "a.mp4", 3, {{1, 1, test::PbMetadata(CameraMeta("Zorvalen Pell", ""))}});
  ExtraInfoAsset asset(path, "");
  ASSERT_TRUE(asset.Parse(ExtraInfo));
  // One byte is enough for the field-of-view type: the missing high bytes count as zero and the
  // value reads as 5. The dimension, crop and recording size below need their full length and read
  // as absent when short.
  asset.SetExtraMetadata(mk::kFovType, test::Bytes({5}));
  asset.SetExtraMetadata(mk::kDimension, test::Bytes({1, 2, 3, 4}));
  asset.SetExtraMetadata(mk::kWindowCropInfo, test::Bytes({10, 0, 0, 0, 20, 0, 0, 0}));
  asset.SetExtraMetadata(mk::kResolutionSize, test::Bytes({1, 2, 3, 4}));
  // Eight bytes is the full length here, but a range of 0 is no usable range, so the defaults 8
  // and 2000 stay in force.
  asset.SetExtraMetadata(mk::kGyroConfigInfo, test::Bytes(std::vector<uint8_t>(8, 0)));
  asset.SetExtraMetadata(mk::kTotalTime, test::Bytes({7, 0}));
  EXPECT_EQ(asset.GetWidth(), 0);
  EXPECT_EQ(asset.GetHeight(), 0);
  EXPECT_EQ(asset.GetAccRange(), 8);
  EXPECT_EQ(asset.GetGyroRange(), 2000);
  EXPECT_EQ(asset.TotalTimeS(), 0.0);
  AssetInfo info;
  ASSERT_TRUE(asset.GetAssetInfo(info));
  EXPECT_EQ(info.fovType.value(), 5);
  EXPECT_FALSE(info.cropSrcWidth.has_value());
  EXPECT_FALSE(info.cropOffsetY.has_value());
  EXPECT_FALSE(info.resolutionWidth.has_value());
  EXPECT_FALSE(info.resolutionHeight.has_value());
  // The key was not in the metadata, so the optional is empty and value() throws. Code that cannot
  // be sure of the key must use has_value first.
  EXPECT_THROW(info.subMediaType.value(), std::bad_optional_access);

  // The same keys with full-length, non-zero values are now taken as they are, which shows that
  // the fallbacks above came from the values and not from a lasting state of the asset.
  int32_t cfg[2] = {16, 1000};
  asset.SetExtraMetadata(mk::kGyroConfigInfo, extra_info::MetadataValue(cfg, sizeof cfg));
  int32_t dim[2] = {5760, 2880};
  asset.SetExtraMetadata(mk::kDimension, extra_info::MetadataValue(dim, sizeof dim));
  EXPECT_EQ(asset.GetAccRange(), 16);
  EXPECT_EQ(asset.GetGyroRange(), 1000);
  EXPECT_EQ(asset.GetWidth(), 5760);
  EXPECT_EQ(asset.GetHeight(), 2880);
}

// Each row gives the flags expected for one mix of camera, sub media type and frame rate. The type
// alone does not decide: type 1 means bullet time on the TARN but not on the Veko. The normal
// plane depends on camera and rate: VEKO 3 qualifies at 90 but not at 89, and the TARN does not at
// 100.
TEST(ExtraInfoAssetTest, RecordingKindsBySubMediaTypeAndCamera) {
  fftest::TempDir dir;
  struct Case {
    std::string camera;
    int subMediaType, frameRate;
    bool bullet, staticTl, movableTl, hdr, yul3Selfie, photoGroup, normalPlane;
  } cases[] = {
      {"Zorvalen TARN", 1, 30, true, false, false, false, false, false, false},
      {"Zorvalen Veko", 1, 30, false, false, false, false, false, false, false},
      {"Zorvalen TARN", 8, 30, false, true, false, false, false, false, false},
      {"Zorvalen TARN", 2, 30, false, false, true, false, false, false, false},
      {"Zorvalen TARN", 6, 30, false, false, false, true, false, false, false},
      {"Zorvalen Yul3", 18, 30, false, false, false, false, true, false, false},
      {"Zorvalen TARN", 4, 30, false, false, false, false, false, true, false},
      {"Zorvalen TARN", 19, 30, false, false, false, false, false, true, false},
      {"Zorvalen VEKO 3", 0, 90, false, false, false, false, false, false, true},
      {"Zorvalen VEKO 3", 0, 89, false, false, false, false, false, false, false},
      {"Zorvalen Veko", 0, 100, false, false, false, false, false, false, true},
      {"Zorvalen TARN", 0, 100, false, false, false, false, false, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    extra_info::MetadataMap m = CameraMeta(c.camera, "");
    m[mk::kFileSubMediaType] = Of<int32_t>(c.subMediaType);
    m[mk::kFrameRate] = Of<int32_t>(c.frameRate);
    // The same group index goes into every row, so the photo group answer must come from the sub
    // media type; it is true for types 4 and 19 only.
    m[mk::kFileGroupInfoIndex] = Of<int32_t>(1);
    std::string path = FileWithTrailer(dir, std::to_string(n++) + ".mp4", 3, {{1, 1, test::PbMetadata(m)}});
    ExtraInfoAsset asset(path, "");
    ASSERT_TRUE(asset.Parse(ExtraInfo));
    SCOPED_TRACE(c.camera + " " + std::to_string(c.subMediaType) + " " + std::to_string(c.frameRate));
    EXPECT_EQ(asset.IsBulletTimeVideo(), c.bullet);
    EXPECT_EQ(asset.IsStaticTimelapseVideo(), c.staticTl);
    EXPECT_EQ(asset.IsMovableTimelapseVideo(), c.movableTl);
    EXPECT_EQ(asset.IsHdrVideo(), c.hdr);
    EXPECT_EQ(asset.IsYul3Selfie(), c.yul3Selfie);
    EXPECT_EQ(asset.IsPhotoGroupMediaType(), c.photoGroup);
    EXPECT_EQ(asset.IsNormalPlane(), c.normalPlane);
    AssetInfo info;
    ASSERT_TRUE(asset.GetAssetInfo(info));
    EXPECT_EQ(info.subMediaType.value(), c.subMediaType);
  }
}

// The gyro step fills a missing first time stamp and first item from the
// beginning of the gyro record.
TEST(ExtraInfoAssetTest, GyroStepFillsTimestampAndFirstItem) {
  // The metadata built here leaves out the first time stamp and the first gyro item on purpose.
  // The short cases hold two or three items, so reading the beginning of the record must cope with
  // a record that ends early.
  fftest::TempDir dir;
  struct Case {
    const char* name;
    int version;
    bool raw;
    int items;
  } cases[] = {
      {"v3 long", 3, false, 40}, {"v3 short", 3, false, 3}, {"v3 raw", 3, true, 50},
      {"v3 raw short", 3, true, 2}, {"v2", 2, false, 12},
  };
  for (const Case& c : cases) {
    extra_info::MetadataMap m;
    m[mk::kCameraType] = Text("Zorvalen TARN");
    if (c.raw) m[mk::kIsRawGyro] = Of<bool>(true);
    size_t size = c.raw ? 20 : 56;
    auto items = test::Items(size, test::Ramp(5000000, 2500, c.items));
    // A version-2 record wraps the items in protobuf, so the first item does not sit at the start
    // of the record as it does in version 3.
    auto record = c.version == 2 ? test::PbGyro(items, c.raw, 5000000) : items;
    // Version-2 trailers carry JSON metadata.
    auto meta = c.version == 2 ? test::JsonMetadata(m) : test::PbMetadata(m);
    std::string path = FileWithTrailer(dir, std::string(c.name) + ".mp4", c.version, {{1, 1, meta}, {3, 1, record}});
    ExtraInfoAsset asset(path, "");
    ASSERT_TRUE(asset.Parse(ExtraInfo)) << c.name;
    ASSERT_TRUE(asset.HasMetadata(mk::kFirstFrameTimestamp, ExtraInfo)) << c.name;
    EXPECT_EQ(asset.GetExtraMetadata(mk::kFirstFrameTimestamp).As<int64_t>(), 5000000) << c.name;
    const auto& gyro = asset.GetExtraMetadata(mk::kGyro);
    // Just one item is kept, 20 or 56 bytes, not the whole record. The length must be asserted
    // before memcmp reads that many bytes.
    ASSERT_EQ(gyro.length(), size) << c.name;
    EXPECT_EQ(std::memcmp(gyro.data(), items.data(), size), 0) << c.name;
    // Raw stamps are in microseconds, so 5000000 becomes 5000.0 ms. For other items the stamp is
    // already taken as milliseconds and stays 5000000.0.
    EXPECT_DOUBLE_EQ(asset.GetFirstFrameTimeOffsetMs(), c.raw ? 5000.0 : 5000000.0) << c.name;
  }
}

// An asset can also be made from the bytes of a metadata record, with no file behind it. It then
// has an empty path, and its first-frame offset is 0.0 when the metadata holds no time stamp.
TEST(ExtraInfoAssetTest, PellSSkipsTheGyroStepAndBuffersAreWrapped) {
  extra_info::MetadataMap m;
  m[mk::kCameraType] = Text("Zorvalen Pell S");
  auto payload = test::PbMetadata(m);
  ExtraInfoAsset wrapped(payload, false);
  ASSERT_TRUE(wrapped.Parse(ExtraInfo));
  EXPECT_EQ(wrapped.CaptureCamera(), ZorvaCamera::PellS);
  EXPECT_EQ(wrapped.GetFirstFrameTimeOffsetMs(), 0.0);
  // Without edits the copy is the very payload passed in, byte for byte.
  auto copy = wrapped.CopyExtraFrame(extra_info::FrameTypeMetadata);
  ASSERT_EQ(size_t(copy.Size()), payload.size());
  EXPECT_EQ(std::memcmp(copy.Data(), payload.data(), payload.size()), 0);
  EXPECT_EQ(wrapped.Path(), "");

  // The TARN does go through the gyro step, but finding no gyro record must not make the parse
  // fail.
  m[mk::kCameraType] = Text("Zorvalen TARN");
  ExtraInfoAsset noGyro(test::PbMetadata(m), false);
  EXPECT_TRUE(noGyro.Parse(ExtraInfo));
  ExtraInfoAsset garbage(std::vector<uint8_t>(100, 0xff), true);
  EXPECT_FALSE(garbage.Parse(ExtraInfo));
}

TEST(ExtraInfoAssetTest, EditsAreSerialisedAndSavedForAFreshAsset) {
  fftest::TempDir dir;
  auto items = test::Items(56, test::Ramp(100, 10, 20));
  std::string path = FileWithTrailer(dir, "edit.mp4", 3,
                                     {{1, 1, test::PbMetadata(CameraMeta("Zorvalen TARN", ""))}, {3, 1, items}});
  ExtraInfoAsset asset(path, "");
  ASSERT_TRUE(asset.Parse(ExtraInfo));
  // Taken before the edits, so the two copies can be compared. CopyExtraFrame serialises the
  // current facts once they have been changed, without a Save in between.
  auto stored = asset.CopyExtraFrame(extra_info::FrameTypeMetadata);
  asset.SetExtraMetadata(mk::kSerialNumber, Text("SN-42"));
  asset.DeleteMetadata(mk::kGyro, ExtraInfo);
  auto edited = asset.CopyExtraFrame(extra_info::FrameTypeMetadata);
  // Parsing the copied bytes as a new asset proves that they are a complete metadata record and
  // not just a changed buffer.
  ExtraInfoAsset fromEdited(std::vector<uint8_t>(edited.Data(), edited.Data() + edited.Size()), false);
  ASSERT_TRUE(fromEdited.Parse(ExtraInfo));
  EXPECT_EQ(fromEdited.GetExtraMetadata(mk::kSerialNumber).ToString(), "SN-42");
  EXPECT_NE(edited.Size(), stored.Size());

  EXPECT_TRUE(asset.Save());
  ExtraInfoAsset fresh(path, "");
  ASSERT_TRUE(fresh.Parse(ExtraInfo));
  EXPECT_EQ(fresh.GetExtraMetadata(mk::kSerialNumber).ToString(), "SN-42");
  // Save rewrites the metadata record, whose size has changed, and the gyro record in the same
  // trailer must come through with its size and bytes intact.
  EXPECT_EQ(fresh.GetGyroDataSize(), int(items.size()));
  auto gyro = fresh.CopyGryoData();
  ASSERT_EQ(size_t(gyro.Size()), items.size());
  EXPECT_EQ(std::memcmp(gyro.Data(), items.data(), items.size()), 0);
}

// A save that cannot serialize the metadata, reach the file or read the stored
// record reports it and leaves the file as it was: no record is replaced by less.
TEST(ExtraInfoAssetTest, FailedSaveReportsAndKeepsTheFile) {
  fftest::TempDir dir;
  auto items = test::Items(56, test::Ramp(100, 10, 20));
  struct Case {
    const char* name;
    int trailerVersion;
    uint8_t recordVersion;
    const char* serial;
    bool deleteFile;
    const char* record = nullptr;  // stored payload in place of the serialized facts
  } cases[] = {
      {"json text not UTF-8", 3, 2, "SN-\xff\xfe", false},
      {"protobuf text not UTF-8", 3, 1, "SN-\xff\xfe", false},
      {"v3 file deleted", 3, 1, "SN-1", true},
      {"v2 file deleted", 2, 2, "SN-1", true},
      {"record that does not read", 3, 2, "SN-1", false, "{\"info\": {\"cameraType\": "},
  };
  for (const Case& c : cases) {
    extra_info::MetadataMap m = CameraMeta("Zorvalen TARN", "");
    auto payload = c.recordVersion == 1 ? test::PbMetadata(m) : test::JsonMetadata(m);
    // The broken payload replaces the good one before the file is written, so the trailer around
    // it is still well formed.
    if (c.record) payload.assign(c.record, c.record + std::strlen(c.record));
    auto gyro = c.trailerVersion == 2 ? test::PbGyro(items, false, 1000) : items;
    std::string path = FileWithTrailer(dir, std::string(c.name) + ".mp4", c.trailerVersion,
                                       {{1, c.recordVersion, payload}, {3, 1, gyro}});
    const auto before = test::ReadFile(path);
    // Both asset classes must report the failure, so each case runs twice on the same path; the
    // second run depends on the first leaving the file as it was.
    for (bool video : {false, true}) {
      std::unique_ptr<Asset> asset;
      if (video) {
        asset = std::make_unique<VideoAsset>(path, INT_MIN);
      } else {
        asset = std::make_unique<ExtraInfoAsset>(path, "");
      }
      // Parse succeeds even for the record that does not read: the trailer itself is intact, and
      // the fault shows up in the missing facts and at Save.
      ASSERT_TRUE(asset->Parse(ExtraInfo)) << c.name;
      // Removed after Parse, so the facts are in memory and the save fails at the file, not for
      // want of data.
      if (c.deleteFile) ASSERT_EQ(std::remove(path.c_str()), 0);
      asset->SetExtraMetadata(mk::kSerialNumber, Text(c.serial));
      EXPECT_FALSE(asset->Save()) << c.name << (video ? " video" : "");
      if (c.deleteFile) {
        // The failed save must not create a new file that would hold a trailer and no video.
        EXPECT_FALSE(std::ifstream(path).good()) << c.name;
        // Puts the file back for the second pass of the loop, which parses the same path again.
        ASSERT_TRUE(test::WriteFile(path, before));
        continue;
      }
      EXPECT_EQ(test::ReadFile(path), before) << c.name;
      ExtraInfoAsset fresh(path, "");
      ASSERT_TRUE(fresh.Parse(ExtraInfo));
      // The broken record yields no camera either before or after the failed save; the other cases
      // must still show theirs.
      EXPECT_EQ(fresh.HasMetadata(mk::kCameraType, ExtraInfo), !c.record) << c.name;
    }
  }
}

// A trailer write that runs out of room (a full card) fails and leaves the
// trailer readable with what it held: no footer is left cut off.
TEST(ExtraInfoAssetTest, WritesOnAFullDiskKeepTheTrailer) {
  // Runs four mixes: trailer versions 3 and 2, each with a metadata save and with a direct write
  // of a gyro record. A file size limit on the process stands in for the full disk.
  fftest::TempDir dir;
  auto items = test::Items(56, test::Ramp(100, 10, 20));
  for (int version : {3, 2}) {
    for (bool save : {false, true}) {
      SCOPED_TRACE(testing::Message() << "version " << version << (save ? " save" : " gyro record"));
      extra_info::MetadataMap m = CameraMeta("Zorvalen TARN", "");
      auto gyro = version == 2 ? test::PbGyro(items, false, 1000) : items;
      std::string path = FileWithTrailer(dir, "full.mp4", version,
                                         {{1, uint8_t(version == 2 ? 2 : 1),
                                           version == 2 ? test::JsonMetadata(m) : test::PbMetadata(m)},
                                          {3, 1, gyro}});
      // Read before the limit is set; it gives both the limit and the bytes to compare with
      // afterwards.
      const auto before = test::ReadFile(path);
      ExtraInfoAsset asset(path, "");
      ASSERT_TRUE(asset.Parse(ExtraInfo));
      // The new gyro record has 80 items against the 20 stored. At 56 bytes an item that is 4480
      // bytes against 1120, far more than the 10 spare bytes, so the write cannot fit.
      auto more = version == 2 ? test::PbGyro(test::Items(56, test::Ramp(0, 5, 80)), false, 1000)
                               : test::Items(56, test::Ramp(0, 5, 80));
      // 3000 characters make the metadata record outgrow the spare room in the save case. In the
      // gyro case this edit is not saved, so a fresh asset must not show it in either case.
      asset.SetExtraMetadata(mk::kSerialNumber, Text(std::string(3000, 's')));
      // Room for 10 bytes more than the file holds.
      auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
      // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
      // ignored, the write returns an error instead, and that is the path under test.
      rlimit old{};
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
      rlimit limit = old;
      // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
      // one again afterwards.
      limit.rlim_cur = before.size() + 10;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
      bool failed;
      if (save) {
        failed = !asset.Save();
      } else {
        extra_info::FrameInfo frame;
        frame.type = extra_info::FrameTypeGyro;
        // WriteFrame returns 0 on success, while Save returns true; both are turned into one flag
        // here.
        failed = asset.WriteFrame(frame, more.data(), int(more.size())) != 0;
      }
      // The limit applies to the whole process, so it is lifted before anything else writes a
      // file; otherwise the next round could not even build its input.
      setrlimit(RLIMIT_FSIZE, &old);
      std::signal(SIGXFSZ, oldHandler);
      EXPECT_TRUE(failed);
      const auto after = test::ReadFile(path);
      // A failed record write must leave the file byte for byte the same. After a failed save the
      // trailer bytes may differ, and the checks below ask only that the media prefix is unchanged
      // and that the old records can be read.
      if (!save) EXPECT_EQ(after, before);
      EXPECT_TRUE(std::equal(before.begin(), before.begin() + 4096, after.begin()));
      ExtraInfoAsset fresh(path, "");
      ASSERT_TRUE(fresh.Parse(ExtraInfo));
      EXPECT_TRUE(fresh.HasMetadata(mk::kCameraType, ExtraInfo));
      EXPECT_FALSE(fresh.HasMetadata(mk::kSerialNumber, ExtraInfo));
      EXPECT_EQ(fresh.GetGyroDataSize(), int(gyro.size()));
    }
  }
}

// Order matters: Parse fails while there is no trailer, AppendNewExtraInfo supplies an empty one
// of the given version, and the next Parse can then succeed. Records and facts are added after
// that.
TEST(ExtraInfoAssetTest, NewTrailerOnAFileWithout) {
  fftest::TempDir dir;
  for (int version : {3, 2}) {
    SCOPED_TRACE(version);
    std::string path = dir.Path("new" + std::to_string(version) + ".mp4");
    std::vector<uint8_t> media(3000, 0x33);
    ASSERT_TRUE(test::WriteFile(path, media));
    ExtraInfoAsset asset(path, "");
    EXPECT_FALSE(asset.Parse(ExtraInfo));
    asset.AppendNewExtraInfo(version);
    ASSERT_TRUE(asset.Parse(ExtraInfo));
    auto items = test::Items(56, test::Ramp(0, 5, 8));
    // A version-2 gyro record holds the items protobuf-encoded.
    auto gyro = version == 2 ? test::PbGyro(items, false, 5) : items;
    extra_info::FrameInfo frame;
    frame.type = extra_info::FrameTypeGyro;
    // The gyro record is written at once, before the metadata is saved, so the later Save also has
    // to keep a record that was added in the same session.
    EXPECT_EQ(asset.WriteFrame(frame, gyro.data(), int(gyro.size())), 0);
    asset.SetExtraMetadata(mk::kCameraType, Text("Zorvalen Yul3"));
    EXPECT_TRUE(asset.Save());
    auto bytes = test::ReadFile(path);
    ASSERT_GT(bytes.size(), media.size());
    // The trailer goes behind the media, so the first 3000 bytes must be the old content.
    EXPECT_TRUE(std::equal(media.begin(), media.end(), bytes.begin()));
    ExtraInfoAsset fresh(path, "");
    ASSERT_TRUE(fresh.Parse(ExtraInfo));
    EXPECT_EQ(fresh.CaptureCamera(), ZorvaCamera::Yul3);
    EXPECT_EQ(fresh.GetGyroDataSize(), int(gyro.size()));
  }
}

// The .json name alone makes the asset a loop video, even though the text cannot be read as a
// playlist. With no playlist to follow, Parse looks for a trailer at the end of the JSON file
// itself.
TEST(ExtraInfoAssetTest, UnreadablePlaylistLooksInThePlaylistFile) {
  fftest::TempDir dir;
  std::string path = dir.Path("loop.json");
  ASSERT_TRUE(test::WriteFile(path, {'{', 'x'}));
  ExtraInfoAsset asset(path, "");
  EXPECT_TRUE(asset.IsLoopVideo());
  EXPECT_EQ(asset.GetEmPlayList(), nullptr);
  EXPECT_FALSE(asset.Parse(ExtraInfo));
  ASSERT_TRUE(test::AppendTrailer(path, 3, {{1, 1, test::PbMetadata(CameraMeta("Zorvalen TARN", ""))}}));
  // The same asset is used again after a failed Parse: the failure is not remembered, so a trailer
  // added later is found.
  EXPECT_TRUE(asset.Parse(ExtraInfo));
}

// Reset throws away the parsed facts together with unsaved edits. The asset then answers like one
// that was not parsed, and a new Parse brings back what the file holds, without the serial number.
TEST(ExtraInfoAssetTest, ResetDropsTheContainerAndParsesAgain) {
  fftest::TempDir dir;
  std::string path = FileWithTrailer(dir, "r.mp4", 3, {{1, 1, test::PbMetadata(CameraMeta("Zorvalen TARN", ""))}});
  ExtraInfoAsset asset(path, "");
  ASSERT_TRUE(asset.Parse(ExtraInfo));
  asset.SetExtraMetadata(mk::kSerialNumber, Text("lost"));
  asset.Reset();
  EXPECT_FALSE(asset.HasMetadata(mk::kCameraType, ExtraInfo));
  AssetInfo info;
  EXPECT_FALSE(asset.GetAssetInfo(info));
  ASSERT_TRUE(asset.Parse(ExtraInfo));
  EXPECT_FALSE(asset.HasMetadata(mk::kSerialNumber, ExtraInfo));
  EXPECT_TRUE(asset.HasMetadata(mk::kCameraType, ExtraInfo));
}

}  // namespace
}  // namespace kovrender

namespace kovrender {
namespace {

// Every question on a cut, flipped or garbage trailer gives an answer that
// stays inside the input's bytes (this suite also runs under the sanitizers).
TEST(DamagedTrailerTest, CutFlippedAndGarbageTrailersGiveBoundedResults) {
  // Starts from one good trailer with six kinds of record, so damage can land in many different
  // parsers. What matters is that no call reads outside its data, not which values come back.
  fftest::TempDir dir;
  extra_info::MetadataMap m;
  m[mk::kCameraType] = Text("Zorvalen TARN");
  m[mk::kOffset] = Text(test::LegacyOffset(19, 0));
  std::string path = dir.Path("good.mp4");
  ASSERT_TRUE(test::WriteFile(path, std::vector<uint8_t>(64, 1)));
  // Makes an 88-byte record: 56 zero bytes whose first 16 are overwritten by the four header
  // words, then 32 bytes of 0x40.
  std::vector<uint8_t> timeMap(24 + 32, 0);
  uint32_t header[4] = {32, 1, 32, 2};
  std::memcpy(timeMap.data(), header, sizeof header);
  timeMap.resize(timeMap.size() + 32, 0x40);
  ASSERT_TRUE(test::AppendTrailer(path, 3,
                                  {{1, 1, test::PbMetadata(m)},
                                   {3, 1, test::Items(56, test::Ramp(0, 5, 30))},
                                   {4, 1, test::ExposureItems(test::Ramp(0, 33, 5), {1, 2, 3, 4, 5})},
                                   {6, 1, test::Items(8, test::Ramp(0, 100, 4))},
                                   {9, 1, test::ThreeAItems({1, 2, 3}, {1, 2, 3})},
                                   {128, 1, timeMap}}));
  const std::vector<uint8_t> good = test::ReadFile(path);

  std::vector<std::vector<uint8_t>> inputs;
  // Cuts at every seventh length, starting with the empty file, so the end falls inside the media,
  // the records and the closing part of the trailer.
  for (size_t cut = 0; cut < good.size(); cut += 7) inputs.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(cut));
  // The fixed seed makes the inputs the same on every run, so a failing index can be reproduced.
  std::mt19937 random(12345);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> flipped = good;
    // Changes one to four bytes, picked by i % 4, and leaves the 64 media bytes alone, since
    // damage there would not reach the trailer parser. A random value may equal the old byte, so
    // an input can stay intact.
    for (int k = 0; k < 1 + i % 4; ++k) flipped[64 + random() % (good.size() - 64)] = uint8_t(random());
    inputs.push_back(flipped);
  }
  for (int i = 0; i < 50; ++i) {
    // The length runs from 0 to 399, so an empty file can turn up here as well.
    std::vector<uint8_t> garbage(size_t(random() % 400));
    for (auto& b : garbage) b = uint8_t(random());
    inputs.push_back(garbage);
  }
  int parsed = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const auto& bytes = inputs[i];
    std::string file = dir.Path("in" + std::to_string(i) + ".mp4");
    ASSERT_TRUE(test::WriteFile(file, bytes));
    ExtraInfoAsset asset(file, "");
    // Refusing the input is a valid answer; the questions below are for trailers that were
    // accepted in spite of the damage.
    if (!asset.Parse(ExtraInfo)) continue;
    ++parsed;
    const int size = int(bytes.size());
    AssetInfo info;
    EXPECT_TRUE(asset.GetAssetInfo(info));
    // A record cannot be larger than the file it came from. A bigger copy would mean that a
    // damaged length was believed.
    EXPECT_LE(asset.CopyGryoData().Size(), size);
    EXPECT_LE(asset.CopyExposureData().Size(), size);
    EXPECT_LE(asset.CopyTimeMapData().Size(), size);
    // The cast gives null when there is no data or it has another form, and the checks are then
    // skipped. The item count times 56 bytes must also fit in the file.
    if (auto g = std::dynamic_pointer_cast<FixGyroData>(asset.CopyGyroRawDataInTimestampRange({0, 0.05})))
      EXPECT_LE(g->Size() * 56, size_t(size));
    if (auto g = std::dynamic_pointer_cast<FixGyroData>(asset.CopyGyroRawData(true))) {
      // The callback does nothing; the point is that walking all batches stays within the buffer.
      // The same goes for the lookups below, whose results are ignored.
      g->Consume(16, [](const uint8_t*, size_t, int, bool&) {});
    }
    if (auto e = std::dynamic_pointer_cast<FixedExposureRawData>(asset.CopyExposureRawDataInTimestampRange({0, 0.1}))) {
      e->GetShutterSpeed(10);
      e->SystemTimestampMsFromVideoPts(zor::IdxTimed(0, 40));
    }
    if (auto t = std::dynamic_pointer_cast<FixedTimelapseRawData>(asset.CopyTimelapseRawData())) {
      t->SystemTimestampFromVideoPts(100);
      t->SystemTimestampToVideoPts(100);
    }
    // Here the time range is empty, from 0 to 0, which is a separate edge case from the ranges
    // used above.
    if (auto a = asset.CopyThreeARawDataInTimestampRange({0, 0})) a->GetISOValue(2);
    if (auto tm = asset.CopyTimeMapRawData()) tm->MapToOriginSrcTimeMs(5);
  }
  // Guards the test itself: if nearly all inputs were refused, the loop would pass without asking
  // a single question.
  EXPECT_GT(parsed, 10);
}

}  // namespace
}  // namespace kovrender
