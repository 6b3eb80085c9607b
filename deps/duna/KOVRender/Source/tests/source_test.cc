/*
 * Checks how Source::ResolveRenderModelType turns an asset description and a requested type into a
 * concrete render model. CameraFile builds an asset from a lens count, a lens type and an offset
 * string, With derives variants, and Resolve asks with a bare type. Requests that carry more than
 * a type go to Source directly. The tests go from the choice of plane, equirectangular, stitching
 * or fisheye to the offsets in the result, and then to the flags that come from the camera or from
 * the request.
 */
#include "source.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fisheye_model.h"
#include "offset_samples.h"
#include "zorva_camera.h"

namespace kovrender {
namespace {

using samples::Legacy;
using samples::LegacyPair;
using T = RenderModelType;

// An empty offset leaves info.offset untouched, so the asset counts as having none. The camera
// name follows from the lens type where one is known; tests that need another name overwrite it
// afterwards.
AssetInfo CameraFile(int lensCount, int lensType, const std::string& offset) {
  AssetInfo info;
  info.isZorFormat = true;
  info.isVideo = true;
  info.lensCount = lensCount;
  info.lensType = lensType;
  if (!offset.empty()) info.offset = offset;
  const std::string camera = UtilFunc::ResolveCameraNameByCameraLensType(lensType);
  if (!camera.empty()) info.cameraName = camera;
  return info;
}

// Takes the asset by value and returns the changed copy, so one base asset can serve several table
// rows.
template <typename F>
AssetInfo With(AssetInfo info, F change) {
  change(info);
  return info;
}

RenderModelType Resolve(const AssetInfo& info, T::Type requested) {
  return Source::ResolveRenderModelType(info, OffsetConvertOptions(), T(requested));
}

TEST(ResolveRenderModelTypeTest, AutomaticTypes) {
  AssetInfo plain;
  plain.isVideo = true;
  const AssetInfo equirect = With(plain, [](AssetInfo& i) { i.isPanoramaFormat = true; });
  const AssetInfo dual = CameraFile(2, 13, LegacyPair(13, 0));
  const AssetInfo dual3D = With(dual, [](AssetInfo& i) { i.isFisheye3D = true; });
  // A one-lens asset with a valid legacy offset. Only the video and stillwake flags vary, so a
  // different result for the same lens type comes from them.
  auto single = [](int lensType, bool video, bool stillwake) {
    return With(CameraFile(1, lensType, Legacy(lensType, 0)), [&](AssetInfo& i) {
      i.isVideo = video;
      i.isStillwakeOnline = stillwake;
    });
  };
  const AssetInfo vekoFlat = With(single(30, true, false), [](AssetInfo& i) { i.isNormalPlane = true; });
  // Each row is resolved twice, once with its own request and once with PLANE_AUTO. The pairs show
  // that asking for a plane changes only the projection: stitching stays stitching and dewarp
  // stays dewarp, while a plain PLANE is the same for both.
  struct Case {
    const char* what;
    AssetInfo info;
    T::Type requested, sphere;  // the result asked for sphere / auto
    T::Type planeResult;        // the result asked for PLANE_AUTO
  } cases[] = {
      {"equirectangular MP4", equirect, T::AUTO, T::SPHERE_EQUIRECTANGULAR, T::PLANE_EQUIRECTANGULAR},
      {"plain MP4", plain, T::SPHERE_AUTO, T::PLANE, T::PLANE},
      {"camera file without lenses", With(CameraFile(0, 13, ""), [](AssetInfo& i) { i.isPanoramaFormat = true; }),
       T::AUTO, T::SPHERE_EQUIRECTANGULAR, T::PLANE_EQUIRECTANGULAR},
      {"dual lens", dual, T::AUTO, T::SPHERE_STITCHING, T::PLANE_STITCHING},
      {"3D fisheye", dual3D, T::SPHERE_AUTO, T::SPHERE_FISHEYE_DEWARP, T::PLANE_FISHEYE_DEWARP},
      {"VEKO flat plane", vekoFlat, T::SPHERE_AUTO, T::PLANE, T::PLANE},
      {"VEKO fisheye", single(30, true, false), T::SPHERE_AUTO, T::SPHERE_FISHEYE_DEWARP, T::PLANE_FISHEYE_DEWARP},
      {"577 photo", single(34, false, false), T::AUTO, T::PLANE, T::PLANE},
      {"283 photo", single(35, false, false), T::AUTO, T::PLANE, T::PLANE},
      {"577 video", single(34, true, false), T::AUTO, T::SPHERE_FISHEYE_DEWARP, T::PLANE_FISHEYE_DEWARP},
      {"577 stillwake video", single(34, true, true), T::AUTO, T::PLANE, T::PLANE},
      {"TarnYulS stillwake", single(41, true, true), T::AUTO, T::PLANE, T::PLANE},
      {"VEKO2 stillwake", single(50, true, true), T::AUTO, T::PLANE, T::PLANE},
      {"VEKO3 stillwake", single(81, true, true), T::AUTO, T::PLANE, T::PLANE},
      {"TarnYulS", single(41, true, false), T::AUTO, T::SPHERE_FISHEYE_DEWARP, T::PLANE_FISHEYE_DEWARP},
      {"lens count 3", CameraFile(3, 13, LegacyPair(13, 0)), T::AUTO, T::PLANE, T::PLANE},
      {"dual lens without offsets", CameraFile(2, 13, ""), T::AUTO, T::PLANE, T::PLANE},
      {"dual lens of an unusable offset", CameraFile(2, 13, "garbage"), T::AUTO, T::PLANE, T::PLANE},
  };
  // The rows pin an order of precedence. A flat VEKO or a stillwake video becomes PLANE although
  // its offset is valid, and 3D fisheye turns a dual lens from stitching to dewarp. Three lenses,
  // a missing offset and an unusable one all end as PLANE. A camera file without lenses is judged
  // by its panorama flag, like an ordinary MP4.
  for (const Case& c : cases) {
    EXPECT_EQ(Resolve(c.info, c.requested).GetType(), c.sphere) << c.what;
    EXPECT_EQ(Resolve(c.info, T::PLANE_AUTO).GetType(), c.planeResult) << c.what;
  }
  // A concrete request stays for any asset, but still needs its offset.
  EXPECT_EQ(Resolve(plain, T::PLANE_EQUIRECTANGULAR).GetType(), T::PLANE_EQUIRECTANGULAR);
  // Stitching is kept even for a single lens, because this asset has an offset. The plain asset
  // has none and falls back to PLANE.
  EXPECT_EQ(Resolve(CameraFile(1, 30, Legacy(30, 0)), T::SPHERE_STITCHING).GetType(), T::SPHERE_STITCHING);
  EXPECT_EQ(Resolve(plain, T::SPHERE_STITCHING).GetType(), T::PLANE);
}

TEST(ResolveRenderModelTypeTest, Offsets) {
  const OffsetConvertOptions none;
  // Each version resolved for the asset: a Tarn bullet-time video converts.
  AssetInfo tarn = With(CameraFile(2, 13, LegacyPair(13, 0)), [](AssetInfo& i) { i.isBulletTimeVideo = true; });
  RenderModelType r = Resolve(tarn, T::AUTO);
  EXPECT_EQ(r.GetOffset(), OffsetUtil::ResolveRenderOffset(tarn, LegacyPair(13, 0), none));
  // Without this check the test would also pass if the conversion returned its input unchanged.
  EXPECT_NE(r.GetOffset(), LegacyPair(13, 0));

  AssetInfo three = CameraFile(1, 42, samples::kV1Wide);
  three.offsetV2 = samples::kV2Wide;
  r = Resolve(three, T::AUTO);
  EXPECT_EQ(r.GetOffsetV2(), samples::kV2Wide);
  EXPECT_EQ(r.GetFisheyeModel()->lensType, 42);  // the legacy offset is set last
  // GetOffset() gives the version 2 string although a legacy offset was resolved as well, so the
  // newer version wins.
  EXPECT_EQ(r.GetOffset(), samples::kV2Wide);

  // Lens type 58: the three versions merge into one version 3 offset.
  three.offsetV3 = samples::kV3One;
  // CameraFile took the name from lens type 42, so it is replaced to make the asset a Nuvrel.
  three.cameraName = ZorvaCamera::Nuvrel->Name();
  r = Resolve(three, T::AUTO);
  const std::string merged = OffsetUtil::MergeToV3Offset(samples::kV1Wide, samples::kV2Wide, samples::kV3One);
  // An empty merge result would make the comparison below meaningless.
  ASSERT_FALSE(merged.empty());
  EXPECT_EQ(r.GetOffsetV3(), OffsetUtil::ResolveRenderOffset(three, merged, none));
  // The merged offset takes the place of the separate ones, so version 2 is empty now.
  EXPECT_EQ(r.GetOffsetV2(), "");

  // An offset that does not resolve leaves the others in place.
  AssetInfo brokenLegacy = CameraFile(1, 58, "garbage");
  brokenLegacy.offsetV3 = samples::kV3One;
  r = Resolve(brokenLegacy, T::SPHERE_FISHEYE_DEWARP);
  EXPECT_EQ(r.GetType(), T::SPHERE_FISHEYE_DEWARP);
  EXPECT_EQ(r.GetOffsetV3(), samples::kV3One);
}

TEST(ResolveRenderModelTypeTest, FlagsAndCameraSwitches) {
  // Starts from AUTO and applies one change, so a request differs from the default only in the
  // field under test.
  auto requested = [](std::function<void(T&)> change) {
    T t(T::AUTO);
    change(t);
    return t;
  };
  const T videoStitch = requested([](T& t) { t.SetDynamicStitchType(DynamicStitchType::VIDEO); });
  const OffsetConvertOptions none;

  // One lens with a version 3 offset cannot stitch dynamically.
  AssetInfo single = CameraFile(1, 58, "");
  single.offsetV3 = samples::kV3One;
  EXPECT_EQ(Source::ResolveRenderModelType(single, none, videoStitch).GetDynamicStitchType(),
            DynamicStitchType::UNDEFINED);
  EXPECT_EQ(Source::ResolveRenderModelType(CameraFile(1, 34, Legacy(34, 0)), none, videoStitch).GetDynamicStitchType(),
            DynamicStitchType::VIDEO);  // a legacy offset may

  // The VEKO plane takes the slow-motion rotation.
  AssetInfo veko = With(CameraFile(1, 30, Legacy(30, 0)), [](AssetInfo& i) { i.isNormalPlane = true; });
  EXPECT_EQ(Resolve(veko, T::AUTO).planeRotationDegree_, 0);
  veko.slowMotionPlaneRotationDegree = 270;
  EXPECT_EQ(Resolve(veko, T::AUTO).planeRotationDegree_, 270);
  // The rotation of 270 is still set on the asset, but a sphere result does not take it.
  EXPECT_EQ(Resolve(veko, T::SPHERE_FISHEYE_DEWARP).planeRotationDegree_, 0);

  // Battery type 2 of the Nuvrel: optimised blend angle of 12 degrees.
  AssetInfo nuvrel = CameraFile(2, 33, LegacyPair(33, 0));
  nuvrel.batteryType = 2;
  RenderModelType r = Resolve(nuvrel, T::AUTO);
  EXPECT_TRUE(r.GetBlendAngleOptimize());
  // The model is checked first because the next line dereferences it.
  ASSERT_TRUE(r.GetFisheyeModel());
  EXPECT_EQ(r.GetFisheyeModel()->blendAngleDeg, 12u);
  nuvrel.batteryType = 1;
  EXPECT_FALSE(Resolve(nuvrel, T::AUTO).GetBlendAngleOptimize());

  // Bullet-time stitch optimisation belongs to TarnYulS bullet-time videos.
  AssetInfo tarnYulS = With(CameraFile(2, 41, LegacyPair(41, 0)), [](AssetInfo& i) { i.isBulletTimeVideo = true; });
  EXPECT_TRUE(Source::ResolveRenderModelType(tarnYulS, none, videoStitch).stitchOptimize_);
  EXPECT_FALSE(Resolve(tarnYulS, T::AUTO).stitchOptimize_);  // not without dynamic stitching
  // The request already has the flag set, which shows who decides. A bullet-time video of lens
  // type 13 clears it, while the same camera without bullet time keeps what was requested.
  const T optimised = requested([](T& t) { t.stitchOptimize_ = true; });
  AssetInfo tarnBullet = With(CameraFile(2, 13, LegacyPair(13, 0)), [](AssetInfo& i) { i.isBulletTimeVideo = true; });
  EXPECT_FALSE(Source::ResolveRenderModelType(tarnBullet, none, optimised).stitchOptimize_);
  EXPECT_TRUE(Source::ResolveRenderModelType(CameraFile(2, 13, LegacyPair(13, 0)), none, optimised).stitchOptimize_);

  // Yul3 selfie and bullet time, the Norv police camera.
  AssetInfo yul3 = CameraFile(1, 70, Legacy(70, 0));
  yul3.isYul3Selfie = true;
  r = Resolve(yul3, T::AUTO);
  EXPECT_TRUE(r.isYul3Selfie_);
  EXPECT_FALSE(r.isYul3BulletTime_);
  // The selfie field is optional and is emptied here, so the second result depends on bullet time
  // alone.
  yul3.isYul3Selfie.reset();
  yul3.isBulletTimeVideo = true;
  r = Resolve(yul3, T::AUTO);
  EXPECT_FALSE(r.isYul3Selfie_);
  EXPECT_TRUE(r.isYul3BulletTime_);
  // Unlike TarnYulS above, Yul3 bullet time turns the optimisation on without dynamic stitching in
  // the request.
  EXPECT_TRUE(r.stitchOptimize_);
  AssetInfo norv = CameraFile(1, 83, Legacy(83, 0));
  norv.cameraName = ZorvaCamera::Norv->Name();
  EXPECT_TRUE(Resolve(norv, T::AUTO).policeCameraFlag_);
  EXPECT_FALSE(Resolve(CameraFile(1, 33, Legacy(33, 0)), T::AUTO).policeCameraFlag_);

  // Fields the resolution does not own are copied from the request.
  const T custom = requested([](T& t) {
    t.mapWidth_ = 400;
    t.SetContentMode(T::ASPECT_FILL);
  });
  // Even an empty asset, which gives the resolution nothing to go on, must keep these two fields.
  r = Source::ResolveRenderModelType(AssetInfo(), none, custom);
  EXPECT_EQ(r.mapWidth_, 400u);
  EXPECT_EQ(r.GetContentMode(), T::ASPECT_FILL);
}

}  // namespace
}  // namespace kovrender
