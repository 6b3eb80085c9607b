/*
 * Checks how OffsetUtil turns an asset's lens offset strings into the one used for rendering, and
 * how a fisheye model is built from such a string. Expected strings are seldom written out: the
 * small Convert helpers run the conversion functions directly on the same input, and the test
 * compares that with what OffsetUtil chose. The later tests build on the earlier ones, from model
 * and merge through accessory options to the full chain, the fit with the picture and the choice
 * between offset versions. Most tests are tables, so a new rule usually means one more row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fisheye_model.h"
#include "lens_table.h"
#include "offset_convert.h"
#include "offset_samples.h"
#include "offset_util.h"
#include "window_crop_convert.h"
#include "zorva_camera.h"

namespace kovrender {
namespace {

using samples::Legacy;
using samples::LegacyPair;
using Convert = std::function<std::string(const std::string&)>;

// Has to stay a plain function. The chain test asks a Convert for its function pointer target to
// learn whether a case expects no change, and a lambda stored in the same std::function would give
// null there.
std::string Identity(const std::string& in) { return in; }
Convert Same() { return Identity; }
// The type is captured by value because the returned function outlives this call. Tables can then
// hold bare integers, which are cast to the enum just before the conversion.
Convert ByType(int type) {
  return [type](const std::string& in) {
    std::string out;
    zor::OffsetConvert::convertOffset(in, out, static_cast<zor::OffsetConvert::STEREOCONVERTTYPE>(type));
    return out;
  };
}
// Passes the destination size twice, as the conversion takes two further sizes after the source
// size and both are the same here. The sizes and the x and y shifts are copied into the closure,
// so it can be kept in a table.
Convert Crop(int sw, int sh, int dw, int dh, float x, float y) {
  return [=](const std::string& in) {
    std::string out;
    zor::OffsetConvert::convertOffset(in, out, sw, sh, dw, dh, dw, dh, x, y);
    return out;
  };
}

// The pointer is dereferenced, so it must not be null; cases without a camera use an empty string
// or Video(nullptr) instead.
std::string Name(const ZorvaCamera* camera) { return camera->Name(); }

// Looks at the second lens of a pair, since a parser that read the first group twice would still
// get the first lens right.
TEST(FisheyeModelFromOffsetTest, LensesAnglesAndTableFlags) {
  const std::string offset = LegacyPair(13, 0);
  auto model = OffsetUtil::CreateFisheyeModel(offset);
  ASSERT_TRUE(model);
  ASSERT_EQ(model->models.size(), 2u);
  const FisheyeImageModel& right = model->models[1];
  EXPECT_FLOAT_EQ(right.radius, 742);
  // Centres are in pixels of the whole two-lens frame, not of one half: 2280 is three quarters of
  // the 3040 width, the middle of the right half.
  EXPECT_FLOAT_EQ(right.cx, 2280);
  EXPECT_FLOAT_EQ(right.cy, 761);
  EXPECT_FLOAT_EQ(right.yaw, 179);
  EXPECT_FLOAT_EQ(right.pitch, 0.75f);
  EXPECT_FLOAT_EQ(right.roll, -0.5f);
  EXPECT_EQ(right.width, 3040);
  EXPECT_EQ(right.height, 1520);
  EXPECT_EQ(right.lensType, 13);
  std::vector<double> poly;
  // The polynomial and the field of view are not in the offset string; they come from the lens
  // table by lens type. The table values are doubles and the model stores floats, so the expected
  // values are narrowed first and can then be compared exactly.
  zor::getLensDistortPoly(poly, 13);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(right.polyCoeffs[k], static_cast<float>(poly[k]));
  EXPECT_EQ(right.fov, static_cast<float>(zor::getLensFov(13)));
  // The model writes back the offset it was made from.
  EXPECT_EQ(model->GetOffset(), offset);

  // The last three columns depend on lens type and version together: type 32 has the flag set in
  // version 4 but not in version 11. Where the table has nothing to give, the blend angle is 0 and
  // both flags are false, yet a model is still returned.
  struct Case {
    std::string offset;
    int lensType, lensVersion;
    uint32_t blend;
    bool modelFlag, mirrored;
  } cases[] = {
      {LegacyPair(13, 0), 13, 0, 20, true, true},
      {Legacy(27, 0), 27, 0, 5, true, false},
      {Legacy(2, 0), 2, 0, 25, false, false},
      {Legacy(79, 1), 79, 1, 3, false, false},
      {Legacy(32, 4), 32, 4, 20, true, false},
      {Legacy(32, 11), 32, 11, 20, false, false},
      {Legacy(78, 2), 78, 2, 0, false, false},  // the table refuses this version
      {Legacy(3, 0), 3, 0, 0, false, false},    // no table entry: the model all the same
  };
  for (const Case& c : cases) {
    auto m = OffsetUtil::CreateFisheyeModel(c.offset);
    ASSERT_TRUE(m) << c.offset;
    EXPECT_EQ(m->lensType, c.lensType);
    EXPECT_EQ(m->lensVersion, c.lensVersion);
    EXPECT_EQ(m->blendAngleDeg, c.blend) << c.offset;
    EXPECT_EQ(m->modelFlag, c.modelFlag) << c.offset;
    EXPECT_EQ(m->mirrored, c.mirrored) << c.offset;
  }
  // Text that does not parse gives an empty pointer, even when it starts with a plausible lens
  // count as "2_" does. Callers have to test the result before using it.
  for (const char* bad : {"", "2_", "garbage"}) EXPECT_FALSE(OffsetUtil::CreateFisheyeModel(bad)) << bad;
}

TEST(MergeToV3OffsetTest, OnlyLensType58MergesIntoVersion3) {
  std::string direct;
  // The direct merge returns 0 on success and supplies the expected string. It is asserted because
  // comparing with the output of a failed merge would prove nothing.
  ASSERT_EQ(ZorvalenLens::OffsetConvert::mixV1V2ToV3Offset(samples::kV1Wide, samples::kV2Wide, samples::kV3One,
                                                            direct), 0);
  EXPECT_EQ(OffsetUtil::MergeToV3Offset(samples::kV1Wide, samples::kV2Wide, samples::kV3One), direct);
  EXPECT_EQ(OffsetUtil::GetOffsetVersion(direct), OffsetVersionV3);

  // Each row breaks one of the three inputs. The answer is an empty string in all of them, also
  // where the underlying merge succeeds but hands back an offset that is not version 3.
  struct Case {
    std::string v1, v2, v3;
  } empty[] = {
      {"", samples::kV2Wide, samples::kV3One},           // no legacy offset
      {"garbage", samples::kV2Wide, samples::kV3One},    // invalid legacy offset
      {samples::kV1Wide, samples::kV2Wide, samples::kV2Wide},  // version 3 slot not of lens type 58
      {samples::kV1Wide, samples::kV2Wide, ""},
      {samples::kV1Wide, "", samples::kV3One},  // merge gives back the legacy offset: not version 3
      {samples::kV1Wide, "1_2_3", samples::kV3One},  // merge refused
  };
  for (const Case& c : empty) EXPECT_EQ(OffsetUtil::MergeToV3Offset(c.v1, c.v2, c.v3), "") << c.v1 << "|" << c.v2;
}

TEST(ResolveOffsetShellTest, FirstSetOptionAndCameraChooseTheConversion) {
  using O = OffsetConvertOptions;
  // One option set per accessory, with none left as constructed, so a row shows the effect of a
  // single option except for globeAndWater.
  O globe, fpv, water, divingWater, divingAir, stitch, protect, none;
  globe.globeProtect = fpv.fpvProtect = water.waterProof = true;
  divingWater.divingWater = divingAir.divingAir = stitch.stitchOptimization = protect.protect = true;
  // On the Tarn pair water alone gives type 4, but with the globe option also set the offset stays
  // unchanged. The first set option decides even when it has no conversion for the camera; there
  // is no fall through to the next one.
  O globeAndWater = water;
  globeAndWater.globeProtect = true;  // globe protection is asked first

  const std::string nuvrel = Name(ZorvaCamera::Nuvrel);
  const std::string yul3 = samples::V3One(70);
  // The same option leads to different types by camera, for instance globe gives 24 for Nuvrel and
  // 30 for TarnYulS. Within TarnVosk the lens type matters too: 62 is converted and 63 is not.
  struct Case {
    std::string camera, offset;
    O options;
    int type;  // -1: unchanged
  } cases[] = {
      {nuvrel, LegacyPair(34, 0), globe, 24},
      {"", LegacyPair(33, 0), globe, 24},  // lens type 33 without a camera name
      {Name(ZorvaCamera::TarnYulS), LegacyPair(41, 0), globe, 30},
      {Name(ZorvaCamera::TarnVosk), LegacyPair(62, 0), globe, 38},
      {Name(ZorvaCamera::TarnVosk), LegacyPair(63, 0), globe, -1},
      {Name(ZorvaCamera::Norv), LegacyPair(83, 0), fpv, 45},
      {nuvrel, LegacyPair(34, 0), fpv, 37},
      {Name(ZorvaCamera::TarnYulS), LegacyPair(41, 0), fpv, 29},
      {Name(ZorvaCamera::Yul3), yul3, fpv, 42},
      {Name(ZorvaCamera::Tarn), LegacyPair(13, 0), water, 4},
      {Name(ZorvaCamera::TarnYul), LegacyPair(24, 0), water, 5},
      {Name(ZorvaCamera::Yul3), yul3, water, -1},
      {Name(ZorvaCamera::TarnYul), LegacyPair(24, 0), divingWater, 6},
      {nuvrel, LegacyPair(34, 0), divingWater, 25},
      {Name(ZorvaCamera::TarnYulS), LegacyPair(41, 0), divingWater, 31},
      {Name(ZorvaCamera::Yul3), yul3, divingWater, 43},
      {Name(ZorvaCamera::TarnYul), LegacyPair(24, 0), divingAir, 7},
      {nuvrel, LegacyPair(34, 0), divingAir, 23},
      {Name(ZorvaCamera::TarnYulS), LegacyPair(41, 0), divingAir, 32},
      {Name(ZorvaCamera::Yul3), yul3, divingAir, 44},
      {"", yul3, stitch, 46},  // the camera name comes from the lens type
      {Name(ZorvaCamera::Yul3), yul3, protect, 47},
      {Name(ZorvaCamera::Tarn), LegacyPair(13, 0), protect, -1},
      {Name(ZorvaCamera::Tarn), LegacyPair(13, 0), globeAndWater, -1},
      {Name(ZorvaCamera::Yul3), yul3, none, -1},
  };
  for (const Case& c : cases) {
    Convert expect = c.type < 0 ? Same() : ByType(c.type);
    EXPECT_EQ(OffsetUtil::ResolveOffsetShell(c.camera, c.offset, c.options), expect(c.offset))
        << c.camera << " type " << c.type;
    // Guards the table itself. If a listed conversion left its offset as it was, the check above
    // would also pass for code that converts nothing, so a row must change its offset exactly when
    // its type is not -1.
    EXPECT_EQ(expect(c.offset) == c.offset, c.type < 0) << c.camera << " type " << c.type;
  }
  // Text that is not an offset comes back untouched from this step. ResolveRenderOffset answers
  // the same input with an empty string.
  EXPECT_EQ(OffsetUtil::ResolveOffsetShell(nuvrel, "garbage", globe), "garbage");
  EXPECT_EQ(OffsetUtil::ResolveOffsetShell(nuvrel, "", globe), "");
}

// With a null camera the name is not set, which leaves the lens type in the offset as the way to
// recognise the camera.
AssetInfo Video(const ZorvaCamera* camera) {
  AssetInfo info;
  info.isVideo = true;
  if (camera) info.cameraName = camera->Name();
  return info;
}

// Takes the asset by value and returns the changed copy, so a shared base such as tarnYul is not
// altered by the rows that crop it. Applied twice, the later sizes replace the earlier ones.
AssetInfo WithCrop(AssetInfo info, int sw, int sh, int dw, int dh) {
  info.cropSrcWidth = sw;
  info.cropSrcHeight = sh;
  info.cropDstWidth = dw;
  info.cropDstHeight = dh;
  return info;
}

// Each row names an asset, an offset and the conversion that should be picked; the expected result
// is that conversion applied to the row's own offset.
TEST(ResolveRenderOffsetTest, TheChainOfConversions) {
  // These modifiers work on copies, so they can be nested in a table row without touching the
  // asset they start from.
  auto selfie = [](AssetInfo info) {
    info.isSelfie = true;
    return info;
  };
  auto bullet = [](AssetInfo info) {
    info.isBulletTimeVideo = true;
    return info;
  };
  // The 100 fps row also carries firmware v1.2.0, which on its own leads to type 11. The row
  // expects type 9, so the frame rate takes precedence over the firmware.
  auto fps = [](AssetInfo info, double rate) {
    info.frameRate = rate;
    return info;
  };
  // Versions are compared as text, character by character. "v1.2.0" sorts after "v1.10.0" because
  // '2' is greater than '1' at the first difference, so it is converted while v1.10.0 is not.
  auto firmware = [](AssetInfo info, const char* fw) {
    info.fwVersion = fw;
    return info;
  };
  AssetInfo yul3Selfie = WithCrop(Video(ZorvaCamera::Yul3), 4000, 3000, 2000, 1500);
  yul3Selfie.isYul3Selfie = true;
  // Replaces the 4000 x 3000 crop set just before, so the row expects 3840 to 1920. The crop
  // offset of 12 reaches the conversion negated, as x = -12; the y offset is not set here and is
  // expected as -1.
  yul3Selfie = WithCrop(yul3Selfie, 3840, 3840, 1920, 1920);
  yul3Selfie.cropOffsetX = 12;
  AssetInfo photo;
  photo.isVideo = false;

  // The three selfie conversions below are chosen by lens type in the rows: 34 gets the wide angle
  // form, the 33 pair the Nuvrel form and the 62 pair the reversed module. Their fixed arguments
  // must match those used by the resolver, or the strings differ.
  const Convert wide = [](const std::string& in) {
    std::string out;
    zor::OffsetConvert::alignOffsetForWideAngle(in, out, 180.0f, 0, 0);
    return out;
  };
  const Convert nuvrelPair = [](const std::string& in) {
    std::string out;
    zor::OffsetConvert::alignOffsetForNuvrelFishEye(in, out, 0.0f, 1);
    return out;
  };
  const Convert reverse = [](const std::string& in) {
    std::string out;
    zor::OffsetConvert::reverseTarnVosk283FishEyeModule(in, out);
    return out;
  };
  // A crop to the same size, used as the base for the TarnYul rows. By itself, at 30 fps and
  // without firmware, it leads to no conversion, so a change in a derived row comes from what that
  // row adds.
  const AssetInfo tarnYul = WithCrop(Video(ZorvaCamera::TarnYul), 1520, 1520, 1520, 1520);
  struct Case {
    const char* what;
    AssetInfo info;
    std::string offset;
    Convert expect;
  } cases[] = {
      {"no crop, nothing asked", Video(nullptr), LegacyPair(13, 0), Same()},
      {"selfie wide angle", selfie(photo), Legacy(34, 0), wide},
      {"selfie 577 pair", selfie(photo), LegacyPair(33, 0), nuvrelPair},
      {"selfie 283 module", selfie(photo), LegacyPair(62, 0), reverse},
      {"selfie without a conversion", selfie(photo), Legacy(2, 0), Same()},
      {"Tarn bullet time", bullet(Video(ZorvaCamera::Tarn)), LegacyPair(13, 0), ByType(0)},
      {"Tarn bullet time by lens type", bullet(Video(nullptr)), LegacyPair(17, 0), ByType(0)},
      {"bullet time needs a video", [&] { AssetInfo i = bullet(Video(ZorvaCamera::Tarn)); i.isVideo = false; return i; }(),
       LegacyPair(13, 0), Same()},
      {"TarnYul 100 fps", fps(firmware(tarnYul, "v1.2.0"), 100), LegacyPair(24, 0), ByType(9)},
      {"TarnYul 1504 wide", WithCrop(Video(ZorvaCamera::TarnYul), 1504, 1504, 1504, 1504), LegacyPair(24, 0), ByType(9)},
      {"TarnYul 3040 to 2880", WithCrop(Video(ZorvaCamera::TarnYul), 3040, 1520, 2880, 1440), LegacyPair(24, 0),
       ByType(11)},
      {"TarnYul firmware v1.2 is newer as text", firmware(tarnYul, "v1.2.0"), LegacyPair(24, 0), ByType(11)},
      {"TarnYul firmware v1.13.1", firmware(tarnYul, "v1.13.1"), LegacyPair(24, 0), ByType(11)},
      {"TarnYul firmware v1.10.0 is older as text", firmware(tarnYul, "v1.10.0"), LegacyPair(24, 0), Same()},
      {"TarnYul without firmware", fps(tarnYul, 30), LegacyPair(24, 0), Same()},
      {"PellS crop does nothing", WithCrop(Video(ZorvaCamera::PellS), 3040, 1520, 1520, 760), Legacy(16, 0), Same()},
      {"Yul3 selfie crop", yul3Selfie, Legacy(70, 0), Crop(3840, 3840, 1920, 1920, -12, -1)},
      {"Yul3 bullet time crop", bullet(WithCrop(Video(ZorvaCamera::Yul3), 3840, 3840, 1920, 1920)), Legacy(70, 0),
       Crop(3840, 3840, 1920, 1920, -1, -1)},
      {"plain crop", WithCrop(Video(ZorvaCamera::Nuvrel), 1920, 1920, 960, 960), Legacy(34, 0),
       Crop(1920, 1920, 960, 960, 0, 0)},
      {"crop of a TarnYul photo is a plain crop",
       [&] { AssetInfo i = WithCrop(tarnYul, 1520, 1520, 1440, 1440); i.isVideo = false; return i; }(),
       LegacyPair(24, 0), Crop(1520, 1520, 1440, 1440, 0, 0)},
      {"bad crop falls back", WithCrop(Video(ZorvaCamera::Nuvrel), 0, 0, 0, 0), Legacy(34, 0), Same()},
  };
  const OffsetConvertOptions none;
  for (const Case& c : cases) {
    EXPECT_EQ(OffsetUtil::ResolveRenderOffset(c.info, c.offset, none), c.expect(c.offset)) << c.what;
    // Every conversion named is one that changes this offset.
    EXPECT_EQ(c.expect(c.offset) == c.offset, c.expect.target<std::string (*)(const std::string&)>() != nullptr)
        << c.what;
  }

  // Conversions chain: a selfie Nuvrel crop is the crop of the selfie form.
  AssetInfo chained = WithCrop(selfie(Video(ZorvaCamera::Nuvrel)), 1920, 1920, 960, 960);
  // The innermost call runs first: the selfie form is made, then cropped. Both conversions rewrite
  // the same string, so the order is part of the expected result.
  EXPECT_EQ(OffsetUtil::ResolveRenderOffset(chained, Legacy(34, 0), none),
            Crop(1920, 1920, 960, 960, 0, 0)(wide(Legacy(34, 0))));
  // A requested accessory conversion comes before the selfie one.
  OffsetConvertOptions diving;
  diving.divingAir = true;
  // Type 23 is what the accessory test expects for Nuvrel with divingAir. The selfie conversion
  // then works on that output, not on the offset passed in.
  EXPECT_EQ(OffsetUtil::ResolveRenderOffset(selfie(Video(ZorvaCamera::Nuvrel)), Legacy(34, 0), diving),
            wide(ByType(23)(Legacy(34, 0))));
}

TEST(ResolveRenderOffsetTest, OriginalOffsetAndRefusals) {
  const OffsetConvertOptions none;
  AssetInfo info;
  // Empty and unparsable offsets both resolve to an empty string, which callers can read as no
  // usable offset.
  EXPECT_EQ(OffsetUtil::ResolveRenderOffset(info, "", none), "");
  EXPECT_EQ(OffsetUtil::ResolveRenderOffset(info, "garbage", none), "");
  // An unknown camera keeps the offset as it is, crop or not.
  EXPECT_EQ(OffsetUtil::ResolveRenderOffset(WithCrop(info, 1920, 1920, 960, 960), Legacy(3, 0), none), Legacy(3, 0));

  // Lens versions 5 and 9 render with the original offset when the asset has one.
  info.originalOffset = Legacy(34, 0);
  EXPECT_EQ(OffsetUtil::ResolveRenderOffset(info, Legacy(34, 5), none), Legacy(34, 0));
  EXPECT_EQ(OffsetUtil::ResolveRenderOffset(info, Legacy(34, 9), none), Legacy(34, 0));
  // The original offset is set here as well, but version 4 is not one of the versions that use it,
  // so the passed offset wins.
  EXPECT_EQ(OffsetUtil::ResolveRenderOffset(info, Legacy(34, 4), none), Legacy(34, 4));
  // An original offset that is present but empty counts as absent; otherwise a version 5 lens
  // would end up with no offset at all.
  info.originalOffset = "";
  EXPECT_EQ(OffsetUtil::ResolveRenderOffset(info, Legacy(34, 5), none), Legacy(34, 5));
}

// The lens sizes of an offset against the recording's picture: a frame of
// the picture's shape at any scale fits, and a two-lens frame fits a file of
// one lens; other shapes render one flat colour and read as no offset.
TEST(ResolveRenderOffsetTest, TheOffsetMustFitThePicture) {
  // Two lenses of a W x H frame with circles of radius r (h / 2 when not given).
  auto pair = [](int w, int h, double r = 0) {
    const auto n = [](double v) { return std::to_string(v); };
    // With pair(512, 256) the radius becomes 128 and the centres are (128, 128) and (384, 128),
    // the middles of the two halves. Passing a radius lets a row keep the frame's shape but make
    // the circles too small for it.
    if (r == 0) r = h / 2.0;
    // The string is the lens count, then radius, centre and three angles for each lens, then frame
    // width, frame height and a closing number.
    return "2_" + n(r) + "_" + n(w / 4.0) + "_" + n(h / 2.0) + "_0_0_0_" + n(r) + "_" + n(w * 0.75) + "_" +
           n(h / 2.0) + "_0_0_180_" + std::to_string(w) + "_" + std::to_string(h) + "_3113";
  };
  // The rows bracket the limits. For a 2:1 picture a frame of 2.09:1 passes and 2.12:1 does not.
  // For a frame 4096 high a radius of 512, one eighth, passes and 511 does not. A 5888 x 2944 pair
  // fits a 2944 x 2880 file because half of it is 2944 x 2944, close enough in shape.
  struct Case {
    const char* what;
    std::string offset;
    int width, height;
    bool fits;
  } cases[] = {
      {"the picture's own size", pair(512, 256), 512, 256, true},
      {"the camera's full frame on a preview", pair(6080, 3040), 512, 256, true},
      {"a smaller frame scaled up", pair(256, 128), 512, 256, true},
      {"8192 x 4096 scaled to its frame", pair(8192, 4096), 512, 256, true},
      {"one lens of the pair per file", pair(5888, 2944), 2944, 2880, true},
      {"one lens of the pair per square file", pair(6080, 3040), 64, 64, true},
      {"within the shape tolerance", pair(2090, 1000), 512, 256, true},
      {"16 x 16 on a 2:1 picture", pair(16, 16), 512, 256, false},
      {"16384 x 16384 on a 2:1 picture", pair(16384, 16384), 512, 256, false},
      {"2:1 on a 4:3 picture", pair(6080, 3040), 640, 480, false},
      {"2:1 on a 16:9 picture", pair(3840, 1920), 1920, 1080, false},
      {"just past the shape tolerance", pair(2120, 1000), 512, 256, false},
      {"8192 x 4096 with the circles of a 512 x 256 frame", pair(8192, 4096, 128), 512, 256, false},
      {"circles of an eighth of the frame", pair(8192, 4096, 512), 512, 256, true},
      {"circles just under an eighth", pair(8192, 4096, 511), 512, 256, false},
      {"a one-lens 1:1 offset on 2:1", Legacy(34, 0), 512, 256, false},
      {"a one-lens 1:1 offset on 1:1", Legacy(34, 0), 480, 480, true},
      {"a one-lens 4:3 offset on 4:3", samples::kV1Wide, 1440, 1080, true},
      {"a one-lens 4:3 offset on 8:3", samples::kV1Wide, 2880, 1080, false},
      {"version 3 with its rim ray behind the projection centre of lens 0",
       "2_0.1_2323.371_2323.284_1521.635_1517.900_0_0_180_0_0_0_0_0_0_0_0_6080_3040_41_"
       "1.728586_2325.444_2325.487_4558.442_1513.501_0_0_0_0_0_0_0_0_0_0_0_6080_3040_41_199680",
       6080, 3040, false},
      {"version 3 with a lens 0 radius beyond the float range",
       "2_1.728586_2323.371_2323.284_1521.635_1517.900_0_0_180_0_0_0_0_0_3e38_0_0_6080_3040_41_"
       "1.728586_2325.444_2325.487_4558.442_1513.501_0_0_0_0_0_0_0_0_0_0_0_6080_3040_41_199680",
       6080, 3040, false},
      {"no picture size", pair(512, 256), 0, 0, false},
      {"not an offset", "garbage", 512, 256, false},
  };
  const OffsetConvertOptions none;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Apart from the garbage row, the offsets must parse. A refusal then comes from the geometry
    // and not from a mistyped string.
    ASSERT_TRUE(c.offset == "garbage" || OffsetUtil::IsValid(c.offset)) << c.offset;
    EXPECT_EQ(OffsetUtil::FitsPicture(c.offset, c.width, c.height), c.fits);
    AssetInfo info = Video(ZorvaCamera::Tarn);
    info.width = c.width;
    info.height = c.height;
    info.offset = c.offset;
    // An asset without a size keeps its offset.
    const bool kept = c.fits || (c.width == 0 && c.offset != "garbage");
    // Without a picture size FitsPicture says false, but the resolver does not apply the check and
    // keeps the offset. Garbage is dropped in either case.
    EXPECT_EQ(OffsetUtil::ResolveRenderOffset(info, c.offset, none), kept ? c.offset : "");
    // Only the plain offset field is filled, so the search finds nothing for versions 3 and 2 and
    // has to reach the last entry. An offset that does not fit must be refused on this path too.
    const std::vector<OffsetVersion> newest{OffsetVersionV3, OffsetVersionV2, OffsetVersionV1};
    EXPECT_EQ(OffsetUtil::ResolvePreferredRenderOffset(info, newest, none), kept ? c.offset : "");
  }
  // A crop converts first; the converted offset is the one that must fit.
  AssetInfo cropped = WithCrop(Video(ZorvaCamera::Nuvrel), 1920, 1920, 960, 960);
  // The cropped one-lens frame is square and so is the 960 x 960 picture. Halving the height below
  // makes the picture 2:1, and the same converted offset is refused.
  cropped.width = 960;
  cropped.height = 960;
  EXPECT_EQ(OffsetUtil::ResolveRenderOffset(cropped, Legacy(34, 0), none), Crop(1920, 1920, 960, 960, 0, 0)(Legacy(34, 0)));
  cropped.height = 480;
  EXPECT_EQ(OffsetUtil::ResolveRenderOffset(cropped, Legacy(34, 0), none), "");
}

TEST(ResolvePreferredRenderOffsetTest, FirstVersionThatResolves) {
  const OffsetConvertOptions none;
  const std::vector<OffsetVersion> newest{OffsetVersionV3, OffsetVersionV2, OffsetVersionV1};
  AssetInfo info;
  EXPECT_EQ(OffsetUtil::ResolvePreferredRenderOffset(info, newest, none), "");

  info.offset = LegacyPair(13, 0);
  EXPECT_EQ(OffsetUtil::ResolvePreferredRenderOffset(info, newest, none), LegacyPair(13, 0));
  // The list is the whole search: an empty list, or one naming a version the asset lacks, gives an
  // empty string even though a legacy offset is there.
  EXPECT_EQ(OffsetUtil::ResolvePreferredRenderOffset(info, {}, none), "");
  EXPECT_EQ(OffsetUtil::ResolvePreferredRenderOffset(info, {OffsetVersionV2}, none), "");
  // Values outside the known versions are tolerated and match nothing.
  EXPECT_EQ(OffsetUtil::ResolvePreferredRenderOffset(info, {OffsetVersionUnknown, static_cast<OffsetVersion>(7)}, none),
            "");

  info.offsetV2 = samples::kV2Wide;
  EXPECT_EQ(OffsetUtil::ResolvePreferredRenderOffset(info, newest, none), samples::kV2Wide);
  // The order of the list decides, not the version number: with version 1 first the legacy offset
  // is returned although version 2 is present.
  EXPECT_EQ(OffsetUtil::ResolvePreferredRenderOffset(info, {OffsetVersionV1, OffsetVersionV2}, none),
            LegacyPair(13, 0));

  // Version 3 of a lens type 58 camera is the merge of the three.
  info.offset = samples::kV1Wide;
  info.offsetV3 = samples::kV3One;
  info.cameraName = Name(ZorvaCamera::Nuvrel);
  const std::string merged = OffsetUtil::MergeToV3Offset(samples::kV1Wide, samples::kV2Wide, samples::kV3One);
  // An empty merge would mean the samples no longer merge, and the comparison below would not show
  // that the merged form is preferred.
  ASSERT_FALSE(merged.empty());
  EXPECT_EQ(OffsetUtil::ResolvePreferredRenderOffset(info, newest, none), merged);
  // Without a merge the version 3 offset is taken as it is.
  info.offset.reset();
  // Version 2 is still set, but version 3 comes first in the list and resolves by itself.
  EXPECT_EQ(OffsetUtil::ResolvePreferredRenderOffset(info, newest, none), samples::kV3One);
}

}  // namespace
}  // namespace kovrender
