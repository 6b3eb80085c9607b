/*
 * Pins down the behaviour of RenderModelType: its names and defaults, which offset texts it
 * accepts and which one it then uses, when two configurations count as the same model, and the
 * exact text of PrintInfo. Several tests start from a type given a legacy pair offset, change one
 * thing and compare. Copying a type shares its fisheye model, so a test that wants an independent
 * copy sets the offset again, which builds a new model. Dump, Fields and Stitching serve the
 * PrintInfo test, the first capturing the log and the others building the expected text.
 */
#include "render_model_type.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fisheye_model.h"
#include "llog.h"
#include "offset_samples.h"
#include "offset_util.h"
#include "zorva_camera.h"

namespace kovrender {
namespace {

using samples::Legacy;
using samples::LegacyPair;
using T = RenderModelType;

// The table mixes known types with bare numbers that have no name. Name and category are
// independent: 21 prints as unknown and still belongs to category 3.
TEST(RenderModelTypeTest, NamesCategoriesAndOffsetNeeds) {
  struct Case {
    int type;
    const char* name;
    int category;  // 0: none
    bool needsOffset;
  } cases[] = {
      {0, "AUTO", 0, false},
      {1, "SPHERE_AUTO", 0, false},
      {2, "SPHERE_STITCHING", 1, true},
      {3, "SPHERE_EQUIRECTANGULAR", 1, false},
      {4, "SPHERE_FISHEYE_DEWARP", 1, true},
      {10, "PLANE_AUTO", 0, false},
      {11, "PLANE_STITCHING", 2, true},
      {12, "PLANE_EQUIRECTANGULAR", 2, false},
      {13, "PLANE_FISHEYE_DEWARP", 2, true},
      {14, "Unknown: 14", 0, false},
      {15, "Unknown: 15", 0, false},
      {20, "PLANE", 3, false},
      {21, "Unknown: 21", 3, false},
      {99, "Unknown: 99", 0, false},
  };
  for (const Case& c : cases) {
    T t(static_cast<T::Type>(c.type));
    EXPECT_EQ(RenderModelTypeName(t.GetType()), c.name);
    EXPECT_EQ(t.RequireOffset(), c.needsOffset) << c.type;
    // Rows with category 0 skip this check, because GetCategory ends the process for a type that
    // has none, as the death test shows for AUTO and 15.
    if (c.category) EXPECT_EQ(t.GetCategory(), c.category) << c.type;
    // Types that need an offset add it to their text, so only the others print as the bare name.
    if (!c.needsOffset) EXPECT_EQ(t.ToString(), c.name);
  }
}

// EXPECT_DEATH runs the statement in a child process and matches the pattern against what it
// writes to stderr, so the test process itself survives.
TEST(RenderModelTypeDeathTest, CategoryOfAnAutoTypeEndsTheProcess) {
  EXPECT_DEATH(T(T::AUTO).GetCategory(), "unsupport type orwith an auto type: AUTO");
  EXPECT_DEATH(T(T::PLANE_MERCATOR).GetCategory(), "Unknown: 15");
}

TEST(RenderModelTypeTest, Defaults) {
  T t(T::SPHERE_STITCHING);
  EXPECT_EQ(t.GetOffsetInUsed(), "");
  EXPECT_EQ(t.ToString(), "SPHERE_STITCHING(offset: empty )");
  EXPECT_FALSE(t.IsSameModel(T(T::SPHERE_STITCHING)));  // no fisheye models to compare
  EXPECT_EQ(t.GetDefaultFacing(), 0);
  EXPECT_EQ(t.GetSphereSlices(), 100);
  EXPECT_EQ(t.GetSphereStacks(), 50);
  EXPECT_EQ(t.GetHWAccelFlags(), 15);
  // 0.10472 rad is about 6 degrees, which the dump prints as 6.00001. The vertical angle below,
  // 1.0471976 rad, is 60 degrees.
  EXPECT_FLOAT_EQ(t.GetBlendAngleRad(), 0.10472f);
  EXPECT_FLOAT_EQ(t.GetMaxVerticalAngle(), 1.0471976f);
  EXPECT_EQ(static_cast<int>(t.GetStitchModeOfDIS()), 1);
  EXPECT_EQ(t.GetOpticalFlowType(), OpticalFlowType::DYNAMICSTITCH);
  EXPECT_EQ(t.mapWidth_, 200u);
  EXPECT_EQ(t.mapHeight_, 100u);
  EXPECT_TRUE(t.singleLensStitchFlag_);
  EXPECT_TRUE(t.preferNewerOffset_);
  // The string starts non-empty so that the check shows GetDebug overwriting it rather than
  // leaving it alone.
  std::string info = "x";
  EXPECT_EQ(t.GetDebug(&info), 0);
  EXPECT_EQ(info, "");
  EXPECT_EQ(t.GetDebug(), 0);
}

// The secondary layout is not set here, so the getter derives it from the main one: two separate
// images leave one for the secondary stream, while a combined image stays combined.
TEST(RenderModelTypeTest, SecondaryStreamLayout) {
  T t(T::PLANE_STITCHING);
  t.SetImageLayout(ImageLayout::RESPECTIVE_2_IMAGES);
  EXPECT_EQ(t.GetSecondaryStreamImageLayout(), ImageLayout::SINGLE_IMAGE);
  t.SetImageLayout(ImageLayout::COMBINED_2_IMAGES);
  EXPECT_EQ(t.GetSecondaryStreamImageLayout(), ImageLayout::COMBINED_2_IMAGES);
}

// The steps build on each other: a legacy offset, then refused texts, then versions 2 and 3 side
// by side, and last a call that clears them all. Reordering them changes what the later checks
// see.
TEST(RenderModelTypeTest, SettingOffsets) {
  const std::string v1 = LegacyPair(13, 0);
  T t(T::PLANE_STITCHING);
  t.SetOffset(v1);
  ASSERT_TRUE(t.GetFisheyeModel());
  EXPECT_EQ(t.GetOffsetV2(), "");
  EXPECT_EQ(t.GetOffsetV3(), "");
  EXPECT_EQ(t.GetOffset(), v1);  // a legacy offset lives in the fisheye model only
  EXPECT_EQ(t.ToString(), "PLANE_STITCHING(offset: " + v1 + " )");
  EXPECT_EQ(t.GetDefaultFacing(), ZorvaCamera::FacingBack);

  // Wrong version or unsupported: refused, nothing changes.
  auto model = t.GetFisheyeModel();
  t.SetOffsetV3(samples::kV2Wide);
  t.SetOffsetV2(v1);
  t.SetOffset(Legacy(3, 0));  // lens type without a camera
  t.SetOffset("garbage");
  // This compares pointers, so it proves that the refused calls did not even rebuild an equal
  // model.
  EXPECT_EQ(t.GetFisheyeModel(), model);
  EXPECT_EQ(t.GetOffsetV2(), "");
  EXPECT_EQ(t.GetOffsetV3(), "");

  t.SetOffsetV2(samples::kV2Wide);
  // SetOffset files the text under its detected version and leaves the version 2 text in place, so
  // both are held at once and the newer one is used.
  t.SetOffset(samples::kV3One);  // detected as version 3
  EXPECT_EQ(t.GetOffsetV2(), samples::kV2Wide);
  EXPECT_EQ(t.GetOffsetV3(), samples::kV3One);
  EXPECT_EQ(t.GetOffsetInUsed(), samples::kV3One);
  EXPECT_EQ(t.GetFisheyeModel()->lensType, 58);  // the model of the last text set
  // With the preference off, the offset in use comes from the fisheye model instead of the stored
  // version 3 text.
  t.preferNewerOffset_ = false;
  EXPECT_EQ(t.GetOffsetInUsed(), t.GetFisheyeModel()->GetOffset());

  // This call drops the model and both newer texts, where the refused calls above left everything
  // as it was.
  t.SetOffset("");
  EXPECT_FALSE(t.GetFisheyeModel());
  EXPECT_EQ(t.GetOffsetV2(), "");
  EXPECT_EQ(t.GetOffsetV3(), "");
  EXPECT_EQ(t.GetOffsetInUsed(), "");
}

TEST(RenderModelTypeTest, TemplateBlendAngleIsSharedByCopies) {
  T t(T::PLANE_STITCHING);
  t.SetOffset(LegacyPair(13, 0));
  EXPECT_EQ(t.GetFisheyeModel()->blendAngleDeg, 20u);  // the lens table's
  // The copy points to the same fisheye model, so an angle set through t shows up in it.
  T copy = t;
  // The model keeps whole degrees and the fraction is cut off, not rounded: 12.7 becomes 12. The
  // negative angle further down is ignored and leaves 12.
  t.SetCustomTemplateStitchBlendAngle(12.7f);
  EXPECT_EQ(copy.GetFisheyeModel()->blendAngleDeg, 12u);
  t.SetCustomTemplateStitchBlendAngle(-1);
  EXPECT_EQ(t.GetFisheyeModel()->blendAngleDeg, 12u);

  // An angle set before the offset goes into the model made from it.
  T early(T::PLANE_STITCHING);
  early.SetCustomTemplateStitchBlendAngle(7.9f);
  early.SetOffset(LegacyPair(13, 0));
  EXPECT_EQ(early.GetFisheyeModel()->blendAngleDeg, 7u);
}

TEST(RenderModelTypeTest, SameModelComparesTheListedFieldsOnly) {
  T base(T::PLANE_STITCHING);
  base.SetOffset(LegacyPair(13, 0));
  T other = base;
  // Setting the same offset again builds a second model object, so the check below shows that
  // models are compared by content and not by pointer.
  other.SetOffset(LegacyPair(13, 0));  // a fisheye model of its own, equal
  EXPECT_TRUE(base.IsSameModel(other));

  // The last member is the expected answer. Rows from the type to the builtin mesh must make the
  // models differ. The flow type and the rows after it must not, so a change in those fields alone
  // still counts as the same model.
  struct Change {
    const char* what;
    std::function<void(T&)> apply;
    bool same;
  } changes[] = {
      {"type", [](T& t) { t.SetType(T::SPHERE_STITCHING); }, false},
      {"layout", [](T& t) { t.SetImageLayout(ImageLayout::COMBINED_2_IMAGES); }, false},
      {"content mode", [](T& t) { t.SetContentMode(T::SPHERE_ASPECT_FIT); }, false},
      {"lens", [](T& t) { t.SetOffset(LegacyPair(17, 0)); }, false},
      {"blend angle in the model", [](T& t) { t.SetCustomTemplateStitchBlendAngle(3); }, false},
      {"dynamic vertex", [](T& t) { t.SetPreferDynamicVertex(true); }, false},
      {"stitch type", [](T& t) { t.SetDynamicStitchType(DynamicStitchType::VIDEO); }, false},
      {"fusion", [](T& t) { t.SetImageFusionEnable(true); }, false},
      {"map width", [](T& t) { t.mapWidth_ = 201; }, false},
      {"plane rotation", [](T& t) { t.planeRotationDegree_ = 90; }, false},
      {"box filtering", [](T& t) { t.fixedBoxFilteringSize_ = 1.5f; }, false},
      {"builtin mesh", [](T& t) { t.useBuiltinSphereMesh_ = true; }, false},
      {"flow type", [](T& t) { t.SetOpticalFlowType(OpticalFlowType::DISFLOW); }, true},
      {"blend optimise", [](T& t) { t.SetBlendAngleOptimize(true); }, true},
      {"stitch optimise", [](T& t) { t.stitchOptimize_ = true; }, true},
      {"camera switches", [](T& t) { t.isYul3Selfie_ = t.policeCameraFlag_ = t.isYul3BulletTime_ = true; }, true},
      {"async", [](T& t) { t.asyncStitch_ = true; }, true},
      {"external map", [](T& t) { t.useExternalMap_ = true; }, true},
  };
  for (const Change& c : changes) {
    T changed = base;
    changed.SetOffset(LegacyPair(13, 0));  // not share the model the change may touch
    c.apply(changed);
    EXPECT_EQ(base.IsSameModel(changed), c.same) << c.what;
    // Both directions are checked, since a comparison that reads a field from one side only could
    // pass the first.
    EXPECT_EQ(changed.IsSameModel(base), c.same) << c.what;
  }

  // Types without an offset ignore the lens data altogether.
  T plane(T::PLANE), planeWithOffset(T::PLANE);
  planeWithOffset.SetOffsetV2(samples::kV2Wide);
  EXPECT_TRUE(plane.IsSameModel(planeWithOffset));
}

TEST(RenderModelTypeTest, FacingRotation) {
  glm::quat back = T::GetFacingRoationQuatOf(ZorvaCamera::FacingBack);
  EXPECT_EQ(back.x, 0.0f);
  EXPECT_EQ(back.y, 1.0f);
  EXPECT_EQ(back.z, 0.0f);
  // The back facing is a half turn about Y, so w is cos(pi / 2). In float that comes out as
  // -4.371139e-8 instead of 0, and the exact comparison expects that value.
  EXPECT_EQ(back.w, -4.371139e-8f);
  glm::vec4 x = T::GetFacingRoationOf(ZorvaCamera::FacingBack) * glm::vec4(1, 0, 0, 0);
  EXPECT_NEAR(x.x, -1, 1e-6);
  // Other facings, including the negative one, give the identity. The glm::quat constructor takes
  // w first.
  for (int facing : {0, 2, -1}) {
    glm::quat q = T::GetFacingRoationQuatOf(facing);
    EXPECT_EQ(q, glm::quat(1, 0, 0, 0)) << facing;
  }
}

// The dump's text, as one information line (error line first for a POV mode
// beside dynamic stitching).
std::string Dump(const T& t) {
  // The flag is global to the process, so it is on only during the capture. Each CaptureStderr
  // must be paired with GetCapturedStderr before another capture can start.
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  t.PrintInfo();
  const std::string log = testing::internal::GetCapturedStderr();
  zor::log_to_stderr = false;
  return log;
}

// Builds the part that the full-text checks share. Only the two types vary and the rest are
// default values; 1.0472 is 1.0471976 printed with six significant digits. The text is matched
// character by character, so its spellings must follow the output.
std::string Fields(int type, int dynamicType) {
  return "\n type:" + std::to_string(type) +
         ",\n imageLayout:0,\n fisheye index:0,\n dynamicVertex:0,\n outputEquiType:0,\n inputEquiType:0,"
         "\n content model: 0,\n planeRotationDegree:0,\n slice:100,\n stack:50,\n fixed box filtering size: 0,"
         "\n maxVerticalAngle:1.0472,\n dynamicStitch Type:" +
         std::to_string(dynamicType) +
         ",\n frustomCullingEnable_:1,\n useRotationMetaForFisheyeObjects:0,\n useExternalMap_:NO";
}

// The part printed for dynamic stitching or when there is no version 1 offset. The caller passes
// the optimise state as the word that is printed.
std::string Stitching(const char* optimize) {
  return std::string("\n dynamic stitch blend angle: 6.00001 degree\n image fusion: OFF,\n color adjust: OFF,"
                     "\n sititch optimize:") +
         optimize +
         ",\n accuracyLevel: 0,\n map size: 200x100,\n Drone flag:false, hwaccel flags: 15,"
         "\n async: NO, interval: 0,\n coldshoe mode: 0,\n optical flow type: DYNAMICSTITCH\n";
}

TEST(RenderModelTypeTest, PrintInfoDumpsTheConfiguration) {
  const char* kPovWarning = "DynamicStitch is enable, But POV mode is enable too. DynamicStitch will be ignored.";
  T legacy(T::PLANE_STITCHING);
  legacy.SetOffset(LegacyPair(13, 0));
  std::string log = Dump(legacy);
  const std::string offset = legacy.GetOffsetInUsed();
  ASSERT_FALSE(offset.empty());
  // A legacy offset without dynamic stitching ends after the offset.
  EXPECT_NE(log.find(Fields(11, 0) + "\n Offse using: " + offset + ", version: 1\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("dynamic stitch blend angle"), std::string::npos) << log;

  // The copy shares the fisheye model of legacy, so the blend angle set below reaches both. The
  // offset is therefore read again from video for the expected text.
  T video = legacy;
  video.SetDynamicStitchType(DynamicStitchType::VIDEO);
  video.SetCustomTemplateStitchBlendAngle(5);
  video.stitchOptimize_ = true;
  video.occlusionRate_ = 0.25f;
  video.SetBuiltinSecondaryStreamSupport(true);
  video.SetSecondaryStreamImageLayout(ImageLayout::COMBINED_2_IMAGES);
  log = Dump(video);
  const std::string stitching = Stitching("true");
  // Setting an occlusion rate adds a line between the optimise state and the accuracy level, so
  // the expected text is split here and the line put in between.
  const size_t accuracy = stitching.find(",\n accuracyLevel");
  EXPECT_NE(log.find(Fields(11, 2) + ",\n secStream Enabled: 1,\n custom template stitch blend angle: 5 degrees" +
                     "\n Offse using: " + video.GetOffsetInUsed() + ", version: 1" +
                     stitching.substr(0, accuracy) + ",\n occlustion rate:0.25" + stitching.substr(accuracy)),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(kPovWarning), std::string::npos);

  // Without an offset the version is -1, so the stitching part is dumped too.
  log = Dump(T(T::AUTO));
  EXPECT_NE(log.find(Fields(0, 0) + "\n Offse using: , version: -1" + Stitching("false")), std::string::npos) << log;

  // The copy keeps dynamic stitching on, and the warning needs both that and a POV mode. The video
  // dump above has only the first and must not contain it.
  T pov = video;
  pov.SetPovMode(T::ASPECT_4x3_TO_16x9);
  EXPECT_NE(Dump(pov).find(kPovWarning), std::string::npos);
}

}  // namespace
}  // namespace kovrender
