/*
 * Checks how details such as picture size, frame type, source type and render offset are derived
 * for camera recordings and photos. The MetaDataHelperTest cases set fields directly on a FakeMeta
 * and pass it to the static functions of MetaDataHelper, so they need no media. The CameraFileTest
 * cases write a clip with chosen camera facts into a temporary directory, then read it back
 * through CreateMetaData or a parsed asset. Tables hold one input and its expected answers per
 * row, and a trace with the row's name or numbers shows which one failed.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>

#include "asset_info.h"
#include "camera_files.h"
#include "default_offset.h"
#include "offset_util.h"
#include "fixture.h"
#include "image_asset.h"
#include "model/meta_data/image_meta_data.h"
#include "model/meta_data/meta_data_helper.h"
#include "model/meta_data/video_meta_data.h"
#include "video_asset.h"
#include "zorva_camera.h"

namespace repair {
namespace {

using kovrender::ZorvaCamera;
using repair_test::Clip;
using repair_test::Facts;

// Metadata with the fields a case needs, without a file.
class FakeMeta : public BaseMetaData {
 public:
  // The path is only a name for the base class. Init is overridden to do nothing, so the fields
  // keep whatever the setters below store.
  FakeMeta() : BaseMetaData("/nowhere/VID_1.mp4") {}
  void Init() override {}
  // Takes the lens type as a plain number so that a table can list it, and casts it unchecked. The
  // camera pointer is stored, not owned, and may be null.
  void Lens(int type, int count, const ZorvaCamera* camera) {
    lensType_ = static_cast<zor::Lens::LENSTYPE>(type);
    captureLensCount_ = count;
    camera_ = camera;
  }
  void Flags(bool stillwake, bool slowMotion) {
    stillwakeOnline_ = stillwake;
    slowMotion_ = slowMotion;
  }
  void Frame(FrameType type) { frameType_ = type; }
  // The layout is a raw value of ImageLayout::Value, cast without a check; the tests here pass 0
  // and 1.
  void Picture(Resolution r, bool lrv, int sourceType, uint8_t layout) {
    resolution_ = r;
    lrv_ = lrv;
    sourceType_ = sourceType;
    imageLayout_ = kovrender::ImageLayout(static_cast<kovrender::ImageLayout::Value>(layout));
  }
  // Creates the asset info on demand. A FakeMeta on which this is not called stands for a file
  // that carries no recorded size.
  void Recorded(int w, int h) {
    assetInfo_ = std::make_shared<kovrender::AssetInfo>();
    assetInfo_->resolutionWidth = w;
    assetInfo_->resolutionHeight = h;
  }
};

// Pins the two shape tests to their edges. A single eye may be slightly wider than high
// (2944x2880) but not higher than wide (2880x2944). A panorama is exactly twice as wide as high.
// 0x0 would satisfy w == 2 * h, so it has to be ruled out separately. In the last row twice the
// height is 2^31, which wrapped to 32 bits equals INT_MIN, so a wrapped product would wrongly
// report a panorama.
TEST(MetaDataHelperTest, ResolutionShapes) {
  struct Case {
    int w, h;
    bool singleEye, pano;
  } cases[] = {{2880, 2880, true, false}, {2944, 2880, true, false}, {2880, 2944, false, false},
               {0, 0, false, false},      {5760, 2880, false, true}, {2880, 5760, false, false},
               {0, 5, false, false},      {64, 64, true, false},     {10, 0, false, false},
               {INT_MIN, 1 << 30, false, false}};  // twice the height is past the int range
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(MetaDataHelper::IsSingleEyeResolution(c.w, c.h), c.singleEye);
    EXPECT_EQ(MetaDataHelper::IsPanoResolution(c.w, c.h), c.pano);
  }
}

// Lens families follow the lens number, while the single-fisheye and wide-angle answers also
// depend on lens count, camera and flags. The three rows with lens 30 differ only in their flags:
// Stillwake ends the single-fisheye answer, and slow motion ends it too and makes the file wide
// angle. One lens alone is not enough, as the row for lens 62 on Tarn shows. The last row has no
// camera, so a null camera must be accepted.
TEST(MetaDataHelperTest, LensAndCameraFamilies) {
  struct Row {
    int lens, count;
    const ZorvaCamera* camera;
    bool stillwake, slow;
    bool l283, l577, l586, ov, singleFisheye, wide;
  } rows[] = {
      {35, 2, ZorvaCamera::Nuvrel, false, false, true, false, false, false, false, true},
      {34, 2, ZorvaCamera::Nuvrel, false, false, false, true, false, false, false, true},
      {58, 1, ZorvaCamera::VEKO2, false, false, false, false, true, false, true, true},
      {30, 1, ZorvaCamera::VEKO, false, false, false, false, false, true, true, false},
      {30, 1, ZorvaCamera::VEKO, true, false, false, false, false, true, false, false},
      {30, 1, ZorvaCamera::VEKO, false, true, false, false, false, true, false, true},
      {82, 1, ZorvaCamera::Yul3, false, false, false, true, false, false, true, false},
      {62, 1, ZorvaCamera::Tarn, false, false, true, false, false, false, false, false},
      {70, 1, ZorvaCamera::TarnYulS, false, false, false, false, true, false, true, false},
      {75, 2, ZorvaCamera::TarnYulS, false, false, false, false, true, false, false, true},
      {1, 1, nullptr, false, true, false, false, false, false, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("lens " + std::to_string(r.lens) + " count " + std::to_string(r.count));
    // A new object per row, so no flag or camera carries over from the row before.
    auto meta = std::make_shared<FakeMeta>();
    meta->Lens(r.lens, r.count, r.camera);
    meta->Flags(r.stillwake, r.slow);
    EXPECT_EQ(MetaDataHelper::Is283Len(meta), r.l283);
    EXPECT_EQ(MetaDataHelper::Is577Len(meta), r.l577);
    EXPECT_EQ(MetaDataHelper::Is586Len(meta), r.l586);
    EXPECT_EQ(MetaDataHelper::IsOV13870Len(meta), r.ov);
    EXPECT_EQ(MetaDataHelper::IsSingleFishEye(meta), r.singleFisheye);
    EXPECT_EQ(MetaDataHelper::IsWideAngle(meta), r.wide);
  }
  // An empty pointer is a valid argument and answers false; callers need no null check of their
  // own.
  const std::shared_ptr<BaseMetaData> none;
  EXPECT_FALSE(MetaDataHelper::Is283Len(none));
  EXPECT_FALSE(MetaDataHelper::IsSingleFishEye(none));
  EXPECT_FALSE(MetaDataHelper::IsWideAngle(none));
  EXPECT_FALSE(MetaDataHelper::IsPano(none));
  // Goes over raw enumerator values, so reordering FrameType can fail this loop even when IsPano
  // itself has not changed.
  for (int t = 0; t <= 6; t++) {
    auto meta = std::make_shared<FakeMeta>();
    meta->Frame(static_cast<FrameType>(t));
    EXPECT_EQ(MetaDataHelper::IsPano(meta), t == 2 || t == 4) << t;
  }
}

// The export size equals the picture size except for a half-sphere layout, which has a fixed size,
// and for previews of source type 18 with a usable recorded size, which are halved. The rotation
// flag has to survive the trip, as the plain recording shows.
TEST(MetaDataHelperTest, DefaultExportResolution) {
  // Worked example for the odd factor: the recorded 3840x2160 gives the 16:9 shape, half of the
  // width 1200 is 600, and 600 / 16 gives 37. That is lowered to 36, so the result is 576x324. A
  // factor of 37 would give the odd height 333.
  struct Case {
    const char* name;
    Resolution resolution;
    bool lrv;
    int sourceType;
    uint8_t layout;
    std::optional<std::pair<int, int>> recorded;
    Resolution want;
  } cases[] = {
      {"half-sphere layout", {3000, 3000}, false, 0, 1, {}, {1920, 1080}},
      {"16:9 preview of source type 18", {1920, 1080}, true, 18, 0, {{3840, 2160}}, {960, 540}},
      {"odd factor rounds down to even", {1200, 600}, true, 18, 0, {{3840, 2160}}, {36 * 16, 36 * 9}},
      {"2:1 preview", {2880, 1440}, true, 18, 0, {{5760, 2880}}, {1440, 720}},
      {"preview of another source type", {1920, 1080}, true, 0, 0, {{3840, 2160}}, {1920, 1080}},
      {"preview without recorded size", {1920, 1080}, true, 18, 0, {}, {1920, 1080}},
      {"preview with a zero recorded side", {1920, 1080}, true, 18, 0, {{0, 2160}}, {1920, 1080}},
      {"plain recording", {5760, 2880, true}, false, 18, 0, {{5760, 2880}}, {5760, 2880, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto meta = std::make_shared<FakeMeta>();
    meta->Picture(c.resolution, c.lrv, c.sourceType, c.layout);
    // Rows without a recorded size leave the asset info unset, so the helper has to cope with its
    // absence as well as with a zero side.
    if (c.recorded) meta->Recorded(c.recorded->first, c.recorded->second);
    const Resolution r = MetaDataHelper::GetDefaultExportResolution(meta);
    EXPECT_EQ(r.width, c.want.width);
    EXPECT_EQ(r.height, c.want.height);
    EXPECT_EQ(r.isRotated, c.want.isRotated);
  }
  // No metadata yields a small but non-zero size, unlike ResolveVideoResolution, which answers a
  // width of 0 for a null asset.
  const Resolution none = MetaDataHelper::GetDefaultExportResolution(nullptr);
  EXPECT_EQ(none.width, 10);
  EXPECT_EQ(none.height, 10);
}

// A camera file of the clip with the facts, described by the metadata classes.
struct CameraCase {
  const char* name;
  Clip clip;
  // The tables fill this by position: model name, lens offset, recorded size, source type code,
  // posture, field-of-view code, selfie flag, Stillwake flag, crop words, version-3 offset. An
  // empty pair of braces leaves that place at its default, so a miscounted pair shifts a value
  // into the wrong fact.
  Facts facts;
  // Cases of one test that keep this name share one path, so a later file takes the place of the
  // earlier one.
  std::string fileName = "VID_20261215_101010_00_001.mp4";
};

class CameraFileTest : public ::testing::Test {
 protected:
  // Goes the whole way an application would: write the file, then let CreateMetaData choose and
  // fill the metadata class. The result can be null, so callers assert on it before use.
  std::shared_ptr<BaseMetaData> Meta(const CameraCase& c) {
    const std::string path = dir_.Path(c.fileName);
    // EXPECT rather than ASSERT, because the fatal gtest macros can only be used in functions that
    // return void. A failed write is reported and the test goes on.
    EXPECT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(c.clip), path, c.facts)) << c.name;
    return MetaDataHelper::CreateMetaData(QString::fromStdString(path));
  }
  // Stops at the parsed asset, so that single Resolve functions can be called on it without the
  // metadata classes in between.
  std::shared_ptr<kovrender::VideoAsset> Asset(const CameraCase& c) {
    const std::string path = dir_.Path(c.fileName);
    EXPECT_TRUE(repair_test::MakeCameraFile(repair_test::Recording(c.clip), path, c.facts)) << c.name;
    auto asset = std::make_shared<kovrender::VideoAsset>(path, MetaDataHelper::kNoNetworkId);
    EXPECT_TRUE(asset->Parse(MetaDataHelper::kParseOption)) << c.name;
    return asset;
  }
  // gtest builds a new fixture object for each test, so files are not shared between tests.
  fftest::TempDir dir_;
};

// The first argument is the lens count and the second the lens type: FieldsOfARecording reads this
// offset back as 2 lenses of type 13.
const std::string kTwoLens = repair_test::Offset(2, 13);
const std::string kOneLens = repair_test::Offset(1, 13);

// Runs the resolvers on parsed files. Without camera facts the clip's own 96x48 is the answer; a
// recorded size in the trailer replaces it. Some models adjust that size further: TarnVosk turns
// one eye of 2944x2880 into a double picture, 2 * 2944 = 5888 wide and 2944 high.
TEST_F(CameraFileTest, ResolutionRotationAndSourceType) {
  struct Row {
    CameraCase file;
    // The wide lens row maps 4352x2448 to 3840x2160 and then swaps the sides for the posture. The
    // unlisted 4000x2000 passes through as it is.
    Resolution resolution;
    // Separate from the rotation flag of the resolution. The rows with 90 or 270 degrees swap
    // width and height, while 180 degrees leaves both the sides and the flag alone. The same
    // posture 1 gives 270 for the wide lens and 90 for the Yul3 selfie.
    double degrees;
    // Usually the code from the trailer, but some models replace it: code 11 on the VEKO 3 becomes
    // 1003, code 0 becomes 1002, and code 4 on the Norv becomes 1004. A single lens on TARN
    // without a code gives 1000, while the same on VEKO gives 0.
    int sourceType;
    // In this table only code 17 counts as slow motion; code 11 of the VEKO 3 does not.
    bool slowMotion;
  } rows[] = {
      {{"no camera facts", Clip::kWide, {}}, {96, 48}, 0, 0, false},
      {{"TarnVosk dual-eye size", Clip::kSquareA, {"Zorvalen TarnVosk", kTwoLens, {{2944, 2880}}}}, {5888, 2944}, 0, 0,
       false},
      {{"wide lens turned by posture", Clip::kWide,
        {"Zorvalen TarnVo", repair_test::Offset(2, 35), {{4352, 2448}}, {}, 1}},
       {2160, 3840, true}, 270, 0, false},
      {{"wide lens, unlisted size", Clip::kWide, {"Zorvalen TarnVo", repair_test::Offset(2, 35), {{4000, 2000}}}},
       {4000, 2000}, 0, 0, false},
      {{"Yul3 selfie posture 1", Clip::kSquareA, {"Zorvalen Yul3", kOneLens, {{3000, 2000}}, 18, 1, {}, true}},
       {2000, 3000, true}, 90, 18, false},
      {{"Yul3 selfie without posture", Clip::kSquareA, {"Zorvalen Yul3", kOneLens, {{3000, 2000}}, 18, {}, {}, true}},
       {3000, 2000}, 0, 18, false},
      {{"posture 2 of a selfie", Clip::kWide, {"Zorvalen TARN", kTwoLens, {}, {}, 2, {}, true}}, {96, 48}, 180, 0,
       false},
      {{"VEKO 3 slow-motion code 11", Clip::kWide, {"Zorvalen VEKO 3", kTwoLens, {}, 11}}, {96, 48}, 0, 1003, false},
      {{"VEKO 3 code 0", Clip::kWide, {"Zorvalen VEKO 3", kTwoLens, {}, 0}}, {96, 48}, 0, 1002, false},
      {{"bullet time", Clip::kWide, {"Zorvalen TARN", kTwoLens, {}, 1}}, {96, 48}, 0, 1, false},
      {{"code 17 is slow motion", Clip::kWide, {"Zorvalen TARN", kTwoLens, {}, 17}}, {96, 48}, 0, 17, true},
      {{"code 12", Clip::kWide, {"Zorvalen TARN", kTwoLens, {}, 12}}, {96, 48}, 0, 12, false},
      {{"Norv code 4", Clip::kWide, {"Zorvalen Norv", kTwoLens, {}, 4}}, {96, 48}, 0, 1004, false},
      {{"Norv code 4, space padded", Clip::kWide, {"Zorvalen Norv   ", repair_test::Offset(2, 33), {}, 4}}, {96, 48},
       0, 1004, false},
      {{"single lens on VEKO", Clip::kWide, {"Zorvalen Veko", kOneLens, {{100, 50}}}}, {100, 50}, 0, 0, false},
      {{"single lens on TARN", Clip::kWide, {"Zorvalen TARN", kOneLens}}, {96, 48}, 0, 1000, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file.name);
    auto asset = Asset(r.file);
    const Resolution got = MetaDataHelper::ResolveVideoResolution(asset);
    EXPECT_EQ(got.width, r.resolution.width);
    EXPECT_EQ(got.height, r.resolution.height);
    EXPECT_EQ(got.isRotated, r.resolution.isRotated);
    EXPECT_DOUBLE_EQ(MetaDataHelper::GetRotateAngle(asset).getDegree(), r.degrees);
    EXPECT_EQ(MetaDataHelper::ResolveSourceType(asset), r.sourceType);
    EXPECT_EQ(MetaDataHelper::IsSlowMotionVideo(asset), r.slowMotion);
  }
}

// Shows which fact wins when several could decide the frame type. The Stillwake flag overrides a
// two-lens offset, and source codes such as 18 on the Yul3 override the lens count. With no offset
// at all the picture's shape decides: two to one is equirectangular, a tall picture is wide angle.
TEST_F(CameraFileTest, FrameTypeDualAndLayout) {
  struct Row {
    // The padded model name is built with an explicit length, 15 characters plus 3 NULs, because a
    // string made from the bare literal would end at the first NUL.
    CameraCase file;
    FrameType frame;
    // The same two-lens offset is dual in a square clip and not in a wide one, so the answer needs
    // the picture as well as the offset.
    bool dual;
    // Raw value of the layout. In these rows 2 goes with dual pictures and 1 with the TARN bullet
    // time; 1 is also the value that DefaultExportResolution expects to export at 1920x1080.
    int layout;
  } rows[] = {
      {{"square two-lens", Clip::kSquareA, {"Zorvalen TARN", kTwoLens}}, FrameType::Pano, true, 2},
      {{"wide two-lens", Clip::kWide, {"Zorvalen TARN", kTwoLens}}, FrameType::Pano, false, 0},
      {{"no offset, two to one", Clip::kWide, {"Zorvalen TARN"}}, FrameType::Equirectangular, false, 0},
      {{"no offset, tall", Clip::kTall, {"Zorvalen TARN"}}, FrameType::WideAngle, false, 0},
      {{"single lens VEKO 2", Clip::kWide, {"Zorvalen VEKO 2", kOneLens}}, FrameType::Fisheye, false, 0},
      {{"Yul3 selfie", Clip::kWide, {"Zorvalen Yul3", kOneLens, {}, 18}}, FrameType::HalfSphere, true, 2},
      {{"TARN bullet time", Clip::kWide, {"Zorvalen TARN", kTwoLens, {}, 1}}, FrameType::HalfSphere, false, 1},
      {{"TarnVo wide lens", Clip::kWide, {"Zorvalen TarnVo", repair_test::Offset(2, 34)}}, FrameType::Fisheye, false,
       0},
      {{"Stillwake online", Clip::kWide, {"Zorvalen TARN", kTwoLens, {}, {}, {}, {}, {}, true}},
       FrameType::Equirectangular, false, 0},
      // A model field padded to its length is the camera named, not the one of the lens offset.
      {{"single lens VEKO 2, NUL padded", Clip::kWide, {std::string("Zorvalen VEKO 2\0\0\0", 18), kOneLens}},
       FrameType::Fisheye, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file.name);
    auto meta = Meta(r.file);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->GetFrameType(), r.frame);
    EXPECT_EQ(meta->GetIsDual(), r.dual);
    EXPECT_EQ(static_cast<int>(meta->GetImageLayout().value()), r.layout);
  }
}

// Photos of the TarnVo: panoramic unless a wide-angle lens took them.
TEST_F(CameraFileTest, FrameTypeOfPhotos) {
  const std::string jpeg = dir_.Path("still.jpg");
  // A single generated frame serves both rows. Its 2:1 shape never changes, so the differing frame
  // types can only come from the lens number.
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=96x48", "-frames:v", "1", jpeg}));
  struct Row {
    int lens;
    FrameType frame;
  } rows[] = {{13, FrameType::Pano}, {35, FrameType::WideAngle}};
  for (const Row& r : rows) {
    const std::string path = dir_.Path("IMG_" + std::to_string(r.lens) + ".jpg");
    ASSERT_TRUE(repair_test::MakeCameraFile(jpeg, path, {"Zorvalen TarnVo", repair_test::Offset(2, r.lens)}));
    auto photo = std::make_shared<kovrender::ImageAsset>(path, MetaDataHelper::kNoNetworkId);
    ASSERT_TRUE(photo->Parse(MetaDataHelper::kParseOption));
    EXPECT_EQ(MetaDataHelper::ResolveFrameType(photo), r.frame) << r.lens;
  }
}

// A file counts as a preview when its picture is less than half the recorded size, whatever its
// name: the rows named VID pass as previews too. Against 100x50 the 96x48 picture is too large, so
// that file is a full recording and reports 100x50.
TEST_F(CameraFileTest, PreviewFiles) {
  struct Row {
    CameraCase file;
    bool lrv;
    // For the first row the 4:3 shape of 4000x3000 is limited by the height: 48 * 4 / 3 = 64,
    // hence 64x48. A panoramic preview keeps the size of its file.
    Resolution resolution;
  } rows[] = {
      // Single fisheye: the recording's 4:3 kept inside the file's 96x48.
      {{"single fisheye preview", Clip::kWide, {"Zorvalen VEKO 2", kOneLens, {{4000, 3000}}}}, true, {64, 48}},
      // A portrait file is measured by its width.
      {{"tall single fisheye preview", Clip::kTall, {"Zorvalen VEKO 2", kOneLens, {{3000, 4000}}}}, true, {36, 48}},
      {{"panoramic preview", Clip::kWide, {"Zorvalen TARN", kTwoLens, {{5760, 2880}}}}, true, {96, 48}},
      // Before, a name of mixed case was described as a photo.
      {{"extension in mixed case", Clip::kWide, {"Zorvalen TARN", kTwoLens, {{5760, 2880}}},
        "LRV_20261215_101010_01_001.Lrv"},
       true,
       {96, 48}},
      {{"not smaller than half", Clip::kWide, {"Zorvalen TARN", kTwoLens, {{100, 50}}}}, false, {100, 50}},
      {{"zero recorded side", Clip::kWide, {"Zorvalen TARN", kTwoLens, {{0, 2880}}}}, false, {96, 48}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file.name);
    auto meta = Meta(r.file);
    ASSERT_NE(meta, nullptr);
    // Holds for the Lrv extension as well, so the extension has to be matched without regard to
    // case.
    EXPECT_EQ(meta->GetMediaType(), MediaType::Video);
    EXPECT_EQ(meta->GetIsLrv(), r.lrv);
    EXPECT_EQ(meta->GetResolution().width, r.resolution.width);
    EXPECT_EQ(meta->GetResolution().height, r.resolution.height);
    EXPECT_FALSE(meta->GetResolution().isRotated);
  }
}

// Writes every fact with a different value, so that a getter wired to the wrong one shows up.
TEST_F(CameraFileTest, FieldsOfARecording) {
  CameraCase c{"facts", Clip::kWide,
               {"Zorvalen TARN", kTwoLens, {{5760, 2880}}, {}, {}, 7, {}, {}, {100, 200, 300, 400, 5, 6}}};
  auto meta = Meta(c);
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->GetMediaType(), MediaType::Video);
  // These two give the picture stored in the file, not the 5760x2880 recorded in its trailer.
  EXPECT_EQ(meta->GetWidth(), 96);
  EXPECT_EQ(meta->GetHeight(), 48);
  // The duration gets a tolerance because a container need not end exactly on the nominal length.
  EXPECT_NEAR(meta->GetDurationS(), 1.5, 0.05);
  EXPECT_NEAR(meta->GetFrameRate(), 30.0, 1e-6);
  EXPECT_GT(meta->GetBitRate(), 0u);
  EXPECT_GT(meta->GetFileSize(), 1000);
  EXPECT_EQ(meta->GetCamType(), ZorvaCamera::Tarn);
  EXPECT_EQ(static_cast<int>(meta->GetLenType()), 13);
  EXPECT_EQ(meta->GetCaptureLenCount(), 2);
  EXPECT_EQ(meta->GetFovType(), 7);
  // The version-1 offset must come back unchanged, character for character; no version-2 offset
  // was written.
  EXPECT_EQ(meta->GetOffsetV1().toStdString(), kTwoLens);
  EXPECT_TRUE(meta->GetOffsetV2().isEmpty());
  // The first four crop words are source width, source height, destination width and destination
  // height, in that order.
  EXPECT_EQ(meta->GetSrcWidth(), 100);
  EXPECT_EQ(meta->GetSrcHeight(), 200);
  EXPECT_EQ(meta->GetDstWidth(), 300);
  EXPECT_EQ(meta->GetDstHeight(), 400);
  EXPECT_NE(meta->GetAsset(), nullptr);
  EXPECT_NE(meta->GetAssetInfo(), nullptr);
  EXPECT_FALSE(MetaDataHelper::IsBt709ColorSpace(meta));
  // This writes a new file at the path meta was read from; the checks on meta are done by then.
  EXPECT_TRUE(MetaDataHelper::IsBt709ColorSpace(Meta({"bt709", Clip::kTall, {"Zorvalen TARN", kTwoLens}})));
  // A recording whose colour is told only by its parameter sets (no colour box in the container).
  const std::string recording = dir_.Path("sps-bt709.mp4");
  ASSERT_TRUE(fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc2=size=64x32:rate=30", "-t", "0.2", "-pix_fmt",
                                     "yuv420p", "-c:v", "libx264", "-x264-params",
                                     "colormatrix=bt709:colorprim=bt709:transfer=bt709", recording}));
  const std::string path = dir_.Path("VID_20261215_101011_00_001.mp4");
  ASSERT_TRUE(repair_test::MakeCameraFile(recording, path, {"Zorvalen TARN", kTwoLens}));
  EXPECT_TRUE(MetaDataHelper::IsBt709ColorSpace(MetaDataHelper::CreateMetaData(QString::fromStdString(path))));
}

// The newest offset renders, except a built-in default of the TARN YUL2,
// which gives way to its version-1 offset.
TEST_F(CameraFileTest, RenderOffset) {
  const std::string v1 = zor::DefaultOffset::kLegacy;
  const std::string v3 = zor::DefaultOffset::kV3;
  // Both files carry the same two offsets and differ only in the model name, so a different choice
  // can only come from the camera.
  auto newest = Meta({"v3 wins", Clip::kWide, {"Zorvalen TARN", v1, {}, {}, {}, {}, {}, {}, {}, v3}});
  auto yul2 = Meta({"default v3 on TARN YUL2", Clip::kWide, {"Zorvalen TARN YUL2", v1, {}, {}, {}, {}, {}, {}, {}, v3}});
  auto none = Meta({"no offset", Clip::kWide, {"Zorvalen TARN"}});
  ASSERT_TRUE(newest && yul2 && none);
  const kovrender::OffsetConvertOptions plain;
  // Computes the expected string with one version forced, from the same asset info. The test thus
  // checks which version was chosen, without repeating converted offsets here.
  auto resolved = [&](const std::shared_ptr<BaseMetaData>& m, kovrender::OffsetVersion v) {
    return QString::fromStdString(kovrender::OffsetUtil::ResolvePreferredRenderOffset(*m->GetAssetInfo(), {v}, plain));
  };
  // Without this check two empty strings would satisfy the comparison that follows.
  EXPECT_FALSE(newest->GetRenderOffset().isEmpty());
  EXPECT_EQ(newest->GetRenderOffset(), resolved(newest, kovrender::OffsetVersionV3));
  // Proves that the two versions resolve to different strings; otherwise the line above would say
  // nothing about the choice.
  EXPECT_NE(newest->GetRenderOffset(), resolved(newest, kovrender::OffsetVersionV1));
  EXPECT_EQ(yul2->GetRenderOffset(), resolved(yul2, kovrender::OffsetVersionV1));
  EXPECT_TRUE(none->GetRenderOffset().isEmpty());
}

// Trailer facts no camera writes read as absent: the recording keeps its own
// picture size, has no crop and is no preview; a lens offset of such numbers,
// or of a frame of another shape than the picture, is not rendered.
TEST_F(CameraFileTest, FactsNoCameraWritesReadAsAbsent) {
  // Starts with the lens count. Each lens then has its radius, its centre and three more numbers,
  // and the string ends with image width, image height and lens type. The rows below replace
  // single parts of it by text.
  const std::string twoLenses = "2_960_960_960_0_0_0_960_2880_960_0_0_180_3840_1920_13";  // 2:1, as the clip
  const Facts plain{"Zorvalen TARN", twoLenses};
  auto reference = Meta({"plain", Clip::kWide, plain});
  ASSERT_NE(reference, nullptr);
  ASSERT_FALSE(reference->GetRenderOffset().isEmpty());
  // Copies the valid facts and applies one change, so a row differs from the reference in one fact
  // only and a failure points at that fact.
  auto with = [&plain](const std::function<void(Facts&)>& change) {
    Facts f = plain;
    change(f);
    return f;
  };
  auto recorded = [&with](int32_t w, int32_t h) {
    return with([=](Facts& f) { f.resolution = std::make_pair(w, h); });
  };
  auto crop = [&with](std::vector<int32_t> words) { return with([=](Facts& f) { f.windowCrop = words; }); };
  // Replaces the first occurrence of the given text. The text must be present: if find returned
  // npos, replace would throw std::out_of_range.
  auto lens = [&with, &twoLenses](const std::string& from, const std::string& to) {
    std::string offset = twoLenses;
    offset.replace(offset.find(from), from.size(), to);
    return with([=](Facts& f) { f.offset = offset; });
  };
  std::string v3 = zor::DefaultOffset::kV3;
  // The 10 is the length of the replaced text including both underscores. 1e308 still fits a
  // double, so a test for infinity alone would not reject it.
  v3.replace(v3.find("_2323.371_"), 10, "_1e308_");
  struct Row {
    const char* name;
    Facts facts;
    // True only for rows that spoil the version-1 offset. A bad size or crop must not cost the
    // recording its good offset, and a bad version-3 offset is passed over in favour of version 1,
    // so those rows must render exactly what the reference renders.
    bool offsetDropped;
  } rows[] = {
      {"recorded -512 x -256", recorded(-512, -256), false},
      {"recorded INT_MAX x 1", recorded(INT_MAX, 1), false},
      {"recorded 1 x 1", recorded(1, 1), false},
      {"recorded 0 x 0", recorded(0, 0), false},
      {"recorded 100000 x 50000", recorded(100000, 50000), false},
      {"recorded 16385 x 8192", recorded(16385, 8192), false},
      {"recorded INT_MIN x INT_MIN", recorded(INT_MIN, INT_MIN), false},
      {"crop of INT_MAX words", crop({INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX}), false},
      {"crop 1 x 1", crop({1, 1, 1, 1, 0, 0}), false},
      {"negative crop", crop({-100, -200, -300, -400, 5, 6}), false},
      {"lens image INT_MAX wide", lens("_3840_1920_", "_2147483647_1920_"), true},
      {"lens image 0 x 0", lens("_3840_1920_", "_0_0_"), true},
      {"lens image 100000 x 50000", lens("_3840_1920_", "_100000_50000_"), true},
      {"lens image of another shape", lens("_3840_1920_", "_3840_3840_"), true},
      {"lens centre 1e30", lens("_960_2880_", "_960_1e30_"), true},
      {"lens radius 0", lens("2_960_", "2_0_"), true},
      {"version-3 focal 1e308", with([&](Facts& f) { f.offsetV3 = v3; }), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto meta = Meta({r.name, Clip::kWide, r.facts});
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->GetResolution().width, 96);
    EXPECT_EQ(meta->GetResolution().height, 48);
    EXPECT_FALSE(meta->GetIsLrv());
    // The export size is checked as well, because it could otherwise pick up the rejected size
    // from the asset info by another way.
    const Resolution exported = MetaDataHelper::GetDefaultExportResolution(meta);
    EXPECT_EQ(exported.width, 96);
    EXPECT_EQ(exported.height, 48);
    EXPECT_EQ(meta->GetSrcWidth(), 0);
    EXPECT_EQ(meta->GetSrcHeight(), 0);
    EXPECT_EQ(meta->GetDstWidth(), 0);
    EXPECT_EQ(meta->GetDstHeight(), 0);
    if (r.offsetDropped) {
      EXPECT_TRUE(meta->GetRenderOffset().isEmpty()) << meta->GetRenderOffset().toStdString();
    } else {
      EXPECT_EQ(meta->GetRenderOffset(), reference->GetRenderOffset());
    }
  }
}

// Separates three outcomes: an existing but unreadable file gives an object with defaults, a
// missing file gives null, and a metadata object built directly must survive Init on either.
TEST_F(CameraFileTest, UnreadableFilesKeepTheDefaults) {
  const std::string garbage = dir_.Path("VID_garbage.mp4");
  ASSERT_TRUE(fftest::WriteAll(garbage, std::vector<uint8_t>(5000, 0x5a)));
  auto meta = MetaDataHelper::CreateMetaData(QString::fromStdString(garbage));
  ASSERT_NE(meta, nullptr);
  EXPECT_FALSE(meta->IsSuccessParsed());
  EXPECT_EQ(meta->GetWidth(), 0);
  EXPECT_EQ(meta->GetHeight(), 0);
  EXPECT_EQ(meta->GetDurationS(), 0);
  // A default, not a measurement: an unreadable file reports 30 frames per second while its other
  // stream values are 0.
  EXPECT_EQ(meta->GetFrameRate(), 30.0);
  EXPECT_EQ(meta->GetBitRate(), 0u);
  EXPECT_EQ(meta->GetCamType(), nullptr);
  EXPECT_EQ(meta->GetCaptureLenCount(), 0);
  EXPECT_EQ(meta->GetFovType(), 0);
  EXPECT_FALSE(meta->GetIsStillWakeOnline());
  EXPECT_TRUE(meta->GetOffsetV1().isEmpty() && meta->GetOffsetV2().isEmpty() && meta->GetOffsetV3().isEmpty());
  // The size comes from the file itself, so it is right even when parsing fails.
  EXPECT_EQ(meta->GetFileSize(), 5000);

  EXPECT_EQ(MetaDataHelper::CreateMetaData(QString::fromStdString(dir_.Path("missing.mp4"))), nullptr);
  // Built directly, without CreateMetaData and its null answer, so Init itself has to handle the
  // missing file.
  VideoMetaData missing(QString::fromStdString(dir_.Path("missing.mp4")));
  missing.Init();
  EXPECT_EQ(missing.GetAsset(), nullptr);
  const std::string text = dir_.Path("notes.txt");
  ASSERT_TRUE(fftest::WriteAll(text, {'a'}));
  // This file exists, but its extension is not a video's, so no asset is created.
  VideoMetaData notVideo(QString::fromStdString(text));
  notVideo.Init();
  EXPECT_EQ(notVideo.GetAsset(), nullptr);
  EXPECT_FALSE(notVideo.IsSuccessParsed());

  // A photo's metadata holds only its identity.
  const std::string photo = dir_.Path("IMG_1.jpg");
  // Three bytes are not a whole picture, so the expected answers cannot depend on decoding it.
  ASSERT_TRUE(fftest::WriteAll(photo, {0xff, 0xd8, 0xff}));
  auto image = MetaDataHelper::CreateMetaData(QString::fromStdString(photo));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetMediaType(), MediaType::Photo);
  EXPECT_FALSE(image->IsSuccessParsed());
  EXPECT_EQ(image->GetFileName(), "IMG_1.jpg");
}

// A damaged recording is measured by its trailer: a picture size there that no
// camera records is no size, so the recording is no preview and keeps its own resolution.
TEST_F(CameraFileTest, DamagedRecordingWithAnImpossibleSize) {
  const std::string cut = dir_.Path("cut.mp4");
  ASSERT_TRUE(repair_test::CutAtIndex(repair_test::Recording(Clip::kWide), cut));
  // Each pair gets past some simple check: -96x-48 has a positive product and the clip's 2:1
  // shape, INT_MAX squared does not fit an int, -2x2000 has one plausible side, and 1x1 is
  // positive but far too small.
  const std::pair<int32_t, int32_t> sizes[] = {{-96, -48}, {INT_MAX, INT_MAX}, {-2, 2000}, {1, 1}};
  int n = 0;
  for (const auto& size : sizes) {
    // Runs each size with both offsets, since a single-fisheye preview computes its size
    // differently from a panoramic one.
    for (const std::string& offset : {kTwoLens, kOneLens}) {
      SCOPED_TRACE(testing::Message() << size.first << "x" << size.second << " " << offset);
      Facts facts{offset == kTwoLens ? "Zorvalen TARN" : "Zorvalen VEKO 2", offset, {{5760, 2880}}};
      const int32_t words[2] = {size.first, size.second};
      // Stored as two raw 32-bit integers, 8 bytes in all, width first.
      facts.extra["dimension"] = extra_info::MetadataValue(words, sizeof words);
      // The counter gives every combination its own file, with endings from 100 to 107.
      const std::string path = dir_.Path("VID_20261215_101010_00_" + std::to_string(100 + n++) + ".mp4");
      ASSERT_TRUE(repair_test::MakeCameraFile(cut, path, facts));
      auto meta = MetaDataHelper::CreateMetaData(QString::fromStdString(path));
      ASSERT_NE(meta, nullptr);
      EXPECT_EQ(meta->GetWidth(), 0);
      EXPECT_EQ(meta->GetHeight(), 0);
      EXPECT_FALSE(meta->GetIsLrv());
      const Resolution r = MetaDataHelper::GetDefaultExportResolution(meta);
      // With the picture size rejected, the recorded size from the trailer is what remains to
      // export.
      EXPECT_EQ(r.width, 5760);
      EXPECT_EQ(r.height, 2880);
    }
  }
}

// Calls the resolvers directly with missing or empty arguments and pins the answer each gives
// instead of failing.
TEST_F(CameraFileTest, AssetQuestions) {
  auto fisheye = Asset({"single fisheye", Clip::kWide, {"Zorvalen VEKO 2", kOneLens, {{4000, 3000}}}});
  auto info = std::make_shared<kovrender::AssetInfo>();
  ASSERT_TRUE(fisheye->GetAssetInfo(*info));
  EXPECT_TRUE(MetaDataHelper::ResolveIsLrv(fisheye, info));
  // A preview needs both the asset and a recorded size to compare with, so a null or empty info
  // answers false for the very file that was a preview above.
  EXPECT_FALSE(MetaDataHelper::ResolveIsLrv(fisheye, nullptr));
  EXPECT_FALSE(MetaDataHelper::ResolveIsLrv(nullptr, info));
  EXPECT_FALSE(MetaDataHelper::ResolveIsLrv(fisheye, std::make_shared<kovrender::AssetInfo>()));

  // Resolutions pass through unchanged without a camera or an asset.
  const Resolution r{1, 2, true};
  EXPECT_EQ(MetaDataHelper::CorrectResolution(fisheye, r, nullptr, 0).width, 1);
  EXPECT_EQ(MetaDataHelper::CorrectResolution(nullptr, r, ZorvaCamera::Tarn, 0).height, 2);
  EXPECT_EQ(MetaDataHelper::ResolveVideoResolution(nullptr).width, 0);
  // A missing asset has its own number, distinct from 0, which ordinary recordings without a code
  // report.
  EXPECT_EQ(MetaDataHelper::ResolveSourceType(nullptr), 1005);
  EXPECT_EQ(MetaDataHelper::ResolveFrameType(nullptr), FrameType::Unknown);
  EXPECT_FALSE(MetaDataHelper::IsSlowMotionVideo(nullptr));
  EXPECT_DOUBLE_EQ(MetaDataHelper::GetRotateAngle(nullptr).getDegree(), 0);
}

}  // namespace
}  // namespace repair
