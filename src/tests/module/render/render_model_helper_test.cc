/*
 * Checks how kovrender model types are chosen from file metadata, how repair units are classified
 * for display, which model class is built for a type, and how the half-fisheye camera is aimed.
 * Metadata built in memory goes straight to ResolveRenderModelType, or into records that
 * single-file and dual-file units wrap for ResolveRenderType. Most checks are tables, so a new
 * case is usually a new row.
 */
#include "module/render/render_model/render_model_helper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "asset_info.h"
#include "base_camera_controller.h"
#include "https_server.h"
#include "plane_render_model.h"
#include "plane_stitching_render_model.h"
#include "sphere_render_model.h"
#include "zorva_camera.h"

namespace repair {
namespace {

using kovrender::RenderModelType;
using kovrender::ZorvaCamera;
using RenderType = BaseRepairUnit::RenderType;

// Two side-by-side lenses of a Tarn camera in the legacy layout.
const char kPairOffset[] =
    "2_740.000_760.000_760.000_0.500_-1.250_2.000_742.000_2280.000_761.000_179.000_0.750_-0.500_3040_1520_13";

// Metadata whose facts the test sets, as a parsed file's would be.
class TestMeta : public BaseMetaData {
 public:
  // A null camera means that the metadata names no camera. The pointer is stored as given and is
  // not owned.
  TestMeta(FrameType frame, const ZorvaCamera* camera, bool slowMotion = false) : BaseMetaData("/cards/a.mp4") {
    frameType_ = frame;
    camera_ = camera;
    slowMotion_ = slowMotion;
  }
  // Empty, so nothing is parsed from the path and the facts set by the constructor stay as they
  // are.
  void Init() override {}
  // Returns a reference for chaining, not a shared pointer, so callers keep their own pointer and
  // chain the setters in a separate statement.
  TestMeta& Layout(kovrender::ImageLayout layout) {
    imageLayout_ = layout;
    return *this;
  }
  // An asset description of a dual-lens camera file, with or without offset.
  TestMeta& DualLensAsset(bool withOffset) {
    // A new asset replaces the old one, so a later call with false also drops an offset that an
    // earlier call set.
    assetInfo_ = std::make_shared<kovrender::AssetInfo>();
    assetInfo_->isZorFormat = true;
    assetInfo_->isVideo = true;
    assetInfo_->lensCount = 2;
    assetInfo_->lensType = 13;
    if (withOffset) assetInfo_->offset = kPairOffset;
    return *this;
  }
};

// Returns the derived type so that tests can still call Layout and DualLensAsset before passing it
// on as BaseMetaData.
std::shared_ptr<TestMeta> Meta(FrameType frame, const ZorvaCamera* camera, bool slowMotion = false) {
  return std::make_shared<TestMeta>(frame, camera, slowMotion);
}

// Slow motion works in opposite directions here: a VEKO fisheye drops from dewarp to PLANE with
// it, while a Nuvrel wide angle rises from PLANE to dewarp. VEKO2 fisheye stays dewarped, and a
// wide-angle file without a camera is treated like Nuvrel. No row has an asset description, and
// Pano still resolves to PLANE_STITCHING.
TEST(RenderModelHelperTest, InitialTypeByFrameType) {
  struct Case {
    FrameType frame;
    const ZorvaCamera* camera;
    bool slowMotion;
    RenderModelType::Type type;
    // One flag drives five expectations: dynamic stitching, image fusion, optical flow, dynamic
    // vertex and the external map. The vertex setting also depends on the camera, so a Pano row
    // with Tarn would not fit this flag; the next test covers those cameras.
    bool stitchSettings;
  } cases[] = {
      {FrameType::Pano, ZorvaCamera::TarnYulS, false, RenderModelType::PLANE_STITCHING, true},
      {FrameType::Fisheye, ZorvaCamera::VEKO, true, RenderModelType::PLANE, false},
      {FrameType::Fisheye, ZorvaCamera::VEKO, false, RenderModelType::SPHERE_FISHEYE_DEWARP, false},
      {FrameType::Fisheye, ZorvaCamera::VEKO2, true, RenderModelType::SPHERE_FISHEYE_DEWARP, false},
      {FrameType::Equirectangular, ZorvaCamera::Yul3, false, RenderModelType::PLANE_EQUIRECTANGULAR, false},
      {FrameType::WideAngle, ZorvaCamera::Nuvrel, true, RenderModelType::SPHERE_FISHEYE_DEWARP, false},
      {FrameType::WideAngle, nullptr, true, RenderModelType::SPHERE_FISHEYE_DEWARP, false},
      {FrameType::WideAngle, ZorvaCamera::VEKO, true, RenderModelType::PLANE, false},
      {FrameType::WideAngle, ZorvaCamera::Nuvrel, false, RenderModelType::PLANE, false},
      {FrameType::HalfSphere, ZorvaCamera::Yul3, false, RenderModelType::SPHERE_STITCHING, true},
      {FrameType::Unknown, ZorvaCamera::Tarn, false, RenderModelType::PLANE, false},
      {static_cast<FrameType>(1), ZorvaCamera::Tarn, true, RenderModelType::PLANE, false},
  };
  for (const Case& c : cases) {
    // Prints the frame type as a number; rows that share a frame type show the same one.
    SCOPED_TRACE(static_cast<int>(c.frame));
    // Both values run for each row, to show that asking for an external map has no effect on the
    // types without stitching.
    for (bool external : {false, true}) {
      RenderModelType t = RenderModelHelper::ResolveRenderModelType(Meta(c.frame, c.camera, c.slowMotion), external);
      EXPECT_EQ(t.GetType(), c.type);
      EXPECT_EQ(t.GetContentMode(), RenderModelType::SPHERE_ASPECT_FIT);
      EXPECT_EQ(t.GetDynamicStitchType(),
                c.stitchSettings ? kovrender::DynamicStitchType::VIDEO : kovrender::DynamicStitchType::UNDEFINED);
      EXPECT_EQ(t.GetImageFusionEnable(), c.stitchSettings);
      EXPECT_EQ(t.GetOpticalFlowType(),
                c.stitchSettings ? kovrender::OpticalFlowType::DISFLOW : kovrender::OpticalFlowType::DYNAMICSTITCH);
      EXPECT_EQ(t.GetPreferDynamicVertex(), c.stitchSettings);
      EXPECT_EQ(t.useExternalMap_, c.stitchSettings && external);
    }
  }
  // Null metadata is valid input. It gives PLANE, and the external map stays off although it was
  // asked for.
  RenderModelType none = RenderModelHelper::ResolveRenderModelType(nullptr, true);
  EXPECT_EQ(none.GetType(), RenderModelType::PLANE);
  EXPECT_EQ(none.GetContentMode(), RenderModelType::SPHERE_ASPECT_FIT);
  EXPECT_FALSE(none.useExternalMap_);
}

TEST(RenderModelHelperTest, StitchingCamerasAndAssetDescription) {
  // These cameras turn the dynamic vertex preference off for a panorama. The null camera below
  // keeps it on, so the preference is the default and the cameras are the exceptions.
  for (const ZorvaCamera* camera : {ZorvaCamera::Ulmo, ZorvaCamera::Pell, ZorvaCamera::PellS, ZorvaCamera::Tarn}) {
    EXPECT_FALSE(RenderModelHelper::ResolveRenderModelType(Meta(FrameType::Pano, camera), false).GetPreferDynamicVertex())
        << camera->Name();
  }
  EXPECT_TRUE(RenderModelHelper::ResolveRenderModelType(Meta(FrameType::Pano, nullptr), false).GetPreferDynamicVertex());

  auto meta = Meta(FrameType::Pano, ZorvaCamera::Tarn);
  // With an offset present, the offset text and the image layout must both reach the resolved type
  // unchanged.
  meta->Layout(kovrender::ImageLayout::RESPECTIVE_2_IMAGES).DualLensAsset(true);
  RenderModelType t = RenderModelHelper::ResolveRenderModelType(meta, false);
  EXPECT_EQ(t.GetType(), RenderModelType::PLANE_STITCHING);
  EXPECT_EQ(t.GetOffset(), kPairOffset);
  EXPECT_EQ(t.GetImageLayout(), kovrender::ImageLayout::RESPECTIVE_2_IMAGES);

  // No usable offset: lowered to PLANE, the stitch settings of the panorama stay.
  meta->DualLensAsset(false);
  // The lowering comes from an asset that lacks an offset, not from a missing asset, which leaves
  // PLANE_STITCHING in place. The external flag is true here to show that it survives the change
  // to PLANE.
  t = RenderModelHelper::ResolveRenderModelType(meta, true);
  EXPECT_EQ(t.GetType(), RenderModelType::PLANE);
  EXPECT_EQ(t.GetDynamicStitchType(), kovrender::DynamicStitchType::VIDEO);
  EXPECT_TRUE(t.useExternalMap_);
}

// The reference metadata comes before the record's own metadata, which is null unless given.
// Swapping the two still compiles but changes which source a case tests.
std::shared_ptr<RepairFileInfo> Record(const QString& name, const QString& refer, std::shared_ptr<BaseMetaData> referMeta,
                                       std::shared_ptr<BaseMetaData> meta = nullptr) {
  auto info = std::make_shared<RepairFileInfo>();
  if (!name.isEmpty()) info->SetDir("/cards");
  info->SetFileName(name);
  info->SetReferFile(refer);
  info->SetRepairReferMeta(std::move(referMeta));
  info->SetRepairMeta(std::move(meta));
  return info;
}

std::shared_ptr<BaseRepairUnit> Single(std::shared_ptr<RepairFileInfo> info) {
  return std::make_shared<SingleFileVideoRepairUnit>(std::move(info));
}

TEST(RenderModelHelperTest, RenderTypeOfEntries) {
  // Builds a new object on each call, so twoFiles can change the layout without affecting the
  // other rows.
  auto pano = [] {
    auto m = Meta(FrameType::Pano, ZorvaCamera::Tarn);
    m->DualLensAsset(true);
    return m;
  };
  auto twoFiles = [&] {
    auto m = pano();
    m->Layout(kovrender::ImageLayout::RESPECTIVE_2_IMAGES);
    return m;
  };
  auto halfSphere = Meta(FrameType::HalfSphere, ZorvaCamera::Tarn);
  halfSphere->DualLensAsset(true);
  auto noCamera = Meta(FrameType::Pano, nullptr);

  // Own metadata counts when there is no reference path: a fisheye there wins over an
  // equirectangular reference. If it names no camera but the reference metadata does, the answer
  // is Plain; if neither does, it is Unknown. A dual unit needs both reference paths to be Pano,
  // and one empty path makes it Plain.
  struct Case {
    const char* what;
    std::shared_ptr<BaseRepairUnit> unit;
    RenderType type;
  } cases[] = {
      {"null entry", nullptr, RenderType::Unknown},
      {"entry without a record", std::make_shared<BaseRepairUnit>(), RenderType::Unknown},
      {"panorama", Single(Record("a.mp4", "/ref/r.mp4", pano())), RenderType::Pano},
      {"panorama without offsets", Single(Record("a.mp4", "/ref/r.mp4", [] {
         // Same frame type and camera as pano(), but the missing offset lowers the answer from
         // Pano to Plain.
         auto m = Meta(FrameType::Pano, ZorvaCamera::Tarn);
         m->DualLensAsset(false);
         return m;
       }())),
       RenderType::Plain},
      {"half sphere", Single(Record("a.mp4", "/ref/r.mp4", halfSphere)), RenderType::SingleFishEye},
      {"fisheye", Single(Record("a.mp4", "/ref/r.mp4", Meta(FrameType::Fisheye, ZorvaCamera::TarnYulS))),
       RenderType::SingleFishEye},
      {"equirectangular", Single(Record("a.mp4", "/ref/r.mp4", Meta(FrameType::Equirectangular, ZorvaCamera::Yul3))),
       RenderType::Plain},
      {"two files, both complete",
       std::make_shared<DualFileVideoRepairUnit>(Record("a_00_.mp4", "/ref/r_00_.mp4", twoFiles()),
                                                 Record("a_10_.mp4", "/ref/r_10_.mp4", twoFiles())),
       RenderType::Pano},
      {"two files, one without a reference path",
       std::make_shared<DualFileVideoRepairUnit>(Record("a_00_.mp4", "/ref/r_00_.mp4", twoFiles()),
                                                 Record("a_10_.mp4", "", twoFiles())),
       RenderType::Plain},
      {"no reference paths: the record's own metadata",
       Single(Record("a.mp4", "", Meta(FrameType::Equirectangular, ZorvaCamera::Yul3),
                     Meta(FrameType::Fisheye, ZorvaCamera::TarnYulS))),
       RenderType::SingleFishEye},
      {"a reference naming no camera, a valid reference elsewhere",
       Single(Record("a.mp4", "", Meta(FrameType::Fisheye, ZorvaCamera::TarnYulS), noCamera)), RenderType::Plain},
      {"nothing names a camera", Single(Record("a.mp4", "/ref/r.mp4", noCamera, noCamera)), RenderType::Unknown},
      {"no metadata at all", Single(Record("a.mp4", "/ref/r.mp4", nullptr)), RenderType::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderModelHelper::ResolveRenderType(c.unit), c.type) << c.what;
}

TEST(RenderModelHelperTest, ModelByCategory) {
  // None means that CreateRenderModel returns null for the type.
  enum Kind { None, Plane, Sphere, PlaneStitching };
  const std::pair<RenderModelType::Type, Kind> cases[] = {
      {RenderModelType::SPHERE_STITCHING, Sphere},
      {RenderModelType::SPHERE_EQUIRECTANGULAR, Sphere},
      {RenderModelType::SPHERE_FISHEYE_DEWARP, Sphere},
      {RenderModelType::PLANE_STITCHING, PlaneStitching},
      {RenderModelType::PLANE_EQUIRECTANGULAR, PlaneStitching},
      {RenderModelType::PLANE, Plane},
      {RenderModelType::AUTO, Plane},
      {RenderModelType::SPHERE_AUTO, None},
      {RenderModelType::PLANE_AUTO, None},
      {RenderModelType::PLANE_MERCATOR, None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.first));
    // Made before the model so that it catches the message, and anew for each row: the rows after
    // AUTO expect a count of 0.
    test::LogCapture log;
    std::shared_ptr<kovrender::RenderModel> model = RenderModelHelper::CreateRenderModel(RenderModelType(c.first));
    EXPECT_EQ(model == nullptr, c.second == None);
    // The casts are checked in both directions, so a model that also cast to another of the three
    // classes would fail. For None the pointer is null, each cast gives null, and all three
    // comparisons hold.
    EXPECT_EQ(dynamic_cast<kovrender::PlaneRenderModel*>(model.get()) != nullptr, c.second == Plane);
    EXPECT_EQ(dynamic_cast<kovrender::SphereRenderModel*>(model.get()) != nullptr, c.second == Sphere);
    EXPECT_EQ(dynamic_cast<kovrender::PlaneStitchingRenderModel*>(model.get()) != nullptr,
              c.second == PlaneStitching);
    // PLANE and AUTO build the same class; the log message is what tells them apart.
    EXPECT_EQ(log.count("create plain model when type is auto"), c.first == RenderModelType::AUTO ? 1u : 0u);
  }
}

TEST(RenderModelHelperTest, HalfFisheyeLooksDownTurnedUpright) {
  auto controller = std::make_shared<kovrender::BaseCameraController>();
  // A yaw other than zero shows that the setup changes pitch and roll but leaves yaw alone.
  controller->SetYaw(0.25f);
  RenderModelHelper::SetupHalfFisheyeDefaultCameraController(controller);
  EXPECT_FLOAT_EQ(controller->GetPitch(), static_cast<float>(-M_PI / 2));
  EXPECT_FLOAT_EQ(controller->GetRoll(), static_cast<float>(M_PI));
  EXPECT_FLOAT_EQ(controller->GetYaw(), 0.25f);
  // A null controller must be accepted; the check is that the call returns.
  RenderModelHelper::SetupHalfFisheyeDefaultCameraController(nullptr);
}

}  // namespace
}  // namespace repair
