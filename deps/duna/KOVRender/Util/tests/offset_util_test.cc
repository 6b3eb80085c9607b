/*
 * Checks what is read out of lens offset strings: validity, layout version, lens count, type and
 * version, and the camera and gyro type looked up from them. Most strings come from a helper that
 * packs lens version and type into the last field, so a table row needs just two numbers. Unusable
 * strings and unknown lenses must give neutral answers rather than fail.
 */
#include "offset_util.h"

#include <gtest/gtest.h>

#include <string>

#include "default_offset.h"
#include "offset_samples.h"
#include "zorva_camera.h"

namespace kovrender {
namespace {

using samples::Legacy;

TEST(OffsetUtilTest, UnusableOffsetsGiveTheNeutralAnswers) {
  // The cases are an empty string, a lens count with no fields after it, plain text, and a comma
  // inside a number.
  for (const std::string& offset : {std::string(), std::string("2_"), std::string("not an offset"), std::string("1_1,5")}) {
    EXPECT_FALSE(OffsetUtil::IsValid(offset)) << offset;
    EXPECT_FALSE(OffsetUtil::IsSupported(offset));
    // Each getter has its own neutral value: the unknown version, -1 for types and versions, 0 for
    // the count and null for the camera.
    EXPECT_EQ(OffsetUtil::GetOffsetVersion(offset), OffsetVersionUnknown);
    EXPECT_EQ(OffsetUtil::GetLensType(offset), -1);
    EXPECT_EQ(OffsetUtil::GetLensVersion(offset), -1);
    EXPECT_EQ(OffsetUtil::GetLensCount(offset), 0);
    EXPECT_EQ(OffsetUtil::GetZorvaCamera(offset), nullptr);
    EXPECT_EQ(OffsetUtil::ResolveGyroTypeFromOffset(offset, false), -1);
  }
}

TEST(OffsetUtilTest, VersionsOfTheThreeLayouts) {
  // The last field, 3113, is 12 * 256 + 41: lens version 12 and lens type 41.
  const std::string legacy2 =
      "2_1480.000_1520.000_1520.000_0.000_0.000_180.000_1480.000_4560.000_1520.000_0.000_0.000_0.000_6080_3040_3113";
  struct Case {
    std::string offset;
    OffsetVersion version;
    int lensCount, lensType, lensVersion;
  } cases[] = {
      {Legacy(2, 0), OffsetVersionV1, 1, 2, 0},
      {legacy2, OffsetVersionV1, 2, 41, 12},
      {zor::DefaultOffset::kV2, OffsetVersionV2, 2, 41, 2},
      {zor::DefaultOffset::kV3, OffsetVersionV3, 2, 41, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OffsetUtil::GetOffsetVersion(c.offset), c.version) << c.offset;
    EXPECT_EQ(OffsetUtil::GetLensCount(c.offset), c.lensCount);
    EXPECT_EQ(OffsetUtil::GetLensType(c.offset), c.lensType);
  }
  EXPECT_EQ(OffsetUtil::GetLensVersion(legacy2), 12);
  // Lens version 12 still resolves to the camera that type 41 has at version 0 in the table below.
  EXPECT_EQ(OffsetUtil::GetZorvaCamera(legacy2), ZorvaCamera::TarnYulS);
}

TEST(OffsetUtilTest, LensTableRows) {
  // A null camera goes with gyro type -1 and marks a lens that is not supported. The two gyro
  // columns are the answers with the flag off and on: type 33 goes from 17 to 19, while type 41
  // stays at 28.
  struct Case {
    int type, version;
    const ZorvaCamera* camera;
    int gyro, selfieGyro;
  } cases[] = {
      {2, 0, ZorvaCamera::Pell, 1, 1},
      {4, 0, ZorvaCamera::CameraBrisa, 0, 0},
      {12, 0, ZorvaCamera::VEKO2, 36, 37},
      {17, 0, ZorvaCamera::Tarn, 0, 0},
      {23, 0, ZorvaCamera::Holvik, 129, 129},
      {32, 4, ZorvaCamera::QUOR, 9, 9},
      {32, 11, ZorvaCamera::QUOR, 9, 9},
      {32, 5, nullptr, -1, -1},
      {33, 0, ZorvaCamera::Nuvrel, 17, 19},
      {33, 4, ZorvaCamera::Norv, 17, 19},
      {34, 0, ZorvaCamera::Nuvrel, 18, 20},
      {41, 0, ZorvaCamera::TarnYulS, 28, 28},
      {44, 1, ZorvaCamera::TarnYulS, 26, 26},
      {52, 12, ZorvaCamera::TarnYulS, 26, 26},
      {53, 3, nullptr, -1, -1},
      {58, 0, ZorvaCamera::Nuvrel, 32, 38},
      {62, 0, ZorvaCamera::TarnVosk, 36, 37},
      {63, 0, ZorvaCamera::TarnVosk, 32, 38},
      {70, 0, ZorvaCamera::Yul3, 147, 147},
      {78, 1, ZorvaCamera::Yul3, 145, 145},
      {87, 11, ZorvaCamera::Yul3, 145, 145},
      {78, 2, nullptr, -1, -1},
      {81, 0, ZorvaCamera::VEKO3, 50, 50},
      {83, 0, ZorvaCamera::Norv, 17, 19},
      {1, 0, nullptr, -1, -1},
      {76, 0, nullptr, -1, -1},
      {88, 0, nullptr, -1, -1},
  };
  for (const Case& c : cases) {
    // Type 32 with version 11 is written as 11 * 256 + 32 = 2848, and both numbers must come back
    // out.
    const std::string offset = Legacy(c.type, c.version);
    // Validity concerns the string alone, so rows with an unknown lens must pass this as well.
    ASSERT_TRUE(OffsetUtil::IsValid(offset)) << offset;
    EXPECT_EQ(OffsetUtil::GetLensType(offset), c.type);
    EXPECT_EQ(OffsetUtil::GetLensVersion(offset), c.version);
    // Cameras are compared by address, so the lookup must hand out the shared objects and not
    // copies.
    EXPECT_EQ(OffsetUtil::GetZorvaCamera(offset), c.camera) << c.type << "/" << c.version;
    EXPECT_EQ(OffsetUtil::ResolveGyroTypeFromOffset(offset, false), c.gyro) << c.type << "/" << c.version;
    EXPECT_EQ(OffsetUtil::ResolveGyroTypeFromOffset(offset, true), c.selfieGyro) << c.type << "/" << c.version;
    // Support follows from the gyro type: a lens without one counts as unsupported.
    EXPECT_EQ(OffsetUtil::IsSupported(offset), c.gyro != -1);
    // Takes the version first and the type second. The unsupported rows are expected to face back
    // too.
    EXPECT_EQ(OffsetUtil::GetCameraFacing(c.version, c.type), ZorvaCamera::FacingBack);
  }
}

// Several types may share a name, as 15 and 23 do. Types 80, 82 and 84 sit next to named ones and
// must stay empty, which catches a lookup that matches a range instead of single values.
TEST(OffsetUtilTest, CameraNameByLensType) {
  struct Case {
    int type;
    const char* name;
  } cases[] = {{2, "Zorvalen Pell"},   {15, "Zorvalen Fenn"},     {23, "Zorvalen Fenn"},      {29, "Zorvalen Tarn2"},
               {58, "Zorvalen TarnVo"}, {54, "Zorvalen TARN YUL2"}, {62, "Zorvalen TarnVosk"}, {63, "Zorvalen TarnVosk"},
               {81, "Zorvalen VEKO 3"}, {83, "Zorvalen Norv"},    {76, ""},                   {80, ""},
               {82, ""},                {84, ""},                 {-1, ""}};
  for (const Case& c : cases) EXPECT_EQ(UtilFunc::ResolveCameraNameByCameraLensType(c.type), c.name) << c.type;
}

// A missing asset gives the same -1 as an unsupported lens.
TEST(OffsetUtilTest, ResolveGyroTypeWithoutAnAsset) { EXPECT_EQ(OffsetUtil::ResolveGyroType(nullptr), -1); }

}  // namespace
}  // namespace kovrender
