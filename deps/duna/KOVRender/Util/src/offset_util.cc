/*
 * Turns lens offset strings into what rendering needs: a camera entry, a gyro type, a fisheye
 * model, or a converted offset. Questions about a string parse it afresh, and its lens type and
 * version pick a row in GetLensConfig. Choosing a render offset runs from
 * ResolvePreferredRenderOffset through ResolveRenderOffset to ConvertRenderOffset, which applies
 * original offset, accessory, selfie, bullet time and crop in that order; FitsPicture then judges
 * the result. No state is kept between calls, and failure shows in the return value: -1, 0, null,
 * false, an empty string or the input unchanged.
 */
#include "offset_util.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "asset.h"
#include "fisheye_model.h"
#include "lens_offset.h"
#include "lens_table.h"
#include "llog.h"
#include "offset_convert.h"
#include "window_crop_convert.h"
#include "zorva_camera.h"

namespace kovrender {
namespace {

// One row of the lens table. The defaults matter because some rows pass a field of c back into
// Set: with the fresh config that callers here start from, type 4 ends with gyro type 0, and types
// 34, 35, 58, 74 and 75 end with blend angle 0.
struct LensConfig {
  double blendAngleDeg = 0.0;
  bool modelFlag = false;
  bool mirrored = false;
  int32_t facing = ZorvaCamera::FacingBack;
  int32_t gyroType = 0;
  const ZorvaCamera* camera = nullptr;
};

// Leaves facing alone, so a row that wants another direction has to assign it after this call.
void Set(LensConfig& c, double blend, bool modelFlag, bool mirrored, int gyroType, const ZorvaCamera* camera) {
  c.blendAngleDeg = blend;
  c.modelFlag = modelFlag;
  c.mirrored = mirrored;
  c.gyroType = gyroType;
  c.camera = camera;
}

// Camera model, IMU layout and fisheye-model facts of a lens type and version.
bool GetLensConfig(LensConfig& c, int lensType, int lensVersion) {
  switch (lensType) {
    case 2: Set(c, 25, false, false, 1, ZorvaCamera::Pell); return true;
    case 4: Set(c, 30, false, false, c.gyroType, ZorvaCamera::CameraBrisa); return true;
    case 11: Set(c, 10, false, false, 2, ZorvaCamera::Ulmo); return true;
    case 12:
      Set(c, 15, false, false, 36, ZorvaCamera::VEKO2);
      c.facing = ZorvaCamera::FacingBack;
      LOG(2) << "lens type 12 is for tests only and must not appear in products";
      return true;
    case 13:
    case 17: Set(c, 20, true, true, 0, ZorvaCamera::Tarn); return true;
    case 15:
    case 23: Set(c, lensType == 15 ? 10 : 15, false, false, 129, ZorvaCamera::Holvik); return true;
    case 16: Set(c, 20, false, false, 1, ZorvaCamera::PellS); return true;
    case 19: Set(c, 18, true, false, 16, ZorvaCamera::TarnYul); return true;
    case 24: Set(c, 10, false, false, 16, ZorvaCamera::TarnYul); return true;
    case 27: Set(c, 5, true, false, 16, ZorvaCamera::TarnYul); return true;
    case 29: Set(c, 10, true, false, 16, ZorvaCamera::TarnYul); return true;
    case 30: Set(c, 20, true, false, 7, ZorvaCamera::VEKO); return true;
    case 32:
      // Checked before Set, so a rejected version leaves c as it came in. Versions 4 and 11 differ
      // in modelFlag alone.
      if (lensVersion != 4 && lensVersion != 11) {
        LOG(3) << "Unknown QUOR lensVersion. LensVersion:" << lensVersion;
        return false;
      }
      Set(c, 20, lensVersion == 4, false, 9, ZorvaCamera::QUOR);
      return true;
    // The version picks the camera here but not the gyro type: 4 gives Norv, any other value gives
    // Nuvrel, and both use 17.
    case 33: Set(c, 18, false, false, 17, lensVersion == 4 ? ZorvaCamera::Norv : ZorvaCamera::Nuvrel); return true;
    case 34:
    case 35: Set(c, c.blendAngleDeg, false, false, 18, ZorvaCamera::Nuvrel); return true;
    case 38:
    case 39:
    case 40:
    case 51:
    case 59: Set(c, 18, false, false, 17, ZorvaCamera::Nuvrel); return true;
    case 41:
    case 42:
    case 43:
    case 44:
    case 52:
    case 53:
    case 54:
      // Version 0 and versions 1 and 12 share everything but the gyro type, 28 against 26; other
      // versions leave c untouched.
      if (lensVersion == 0) {
        Set(c, 18, true, false, 28, ZorvaCamera::TarnYulS);
      } else if (lensVersion == 1 || lensVersion == 12) {
        Set(c, 18, true, false, 26, ZorvaCamera::TarnYulS);
      } else {
        LOG(3) << "Unknown TARNYUL2 lensVersion. lensVersion:" << lensVersion;
        return false;
      }
      return true;
    case 45: Set(c, 18, true, false, 30, ZorvaCamera::TarnQuelm); return true;
    case 50: Set(c, 20, true, false, 50, ZorvaCamera::VEKO2); return true;
    case 58:
    case 74:
    case 75: Set(c, c.blendAngleDeg, false, false, 32, ZorvaCamera::Nuvrel); return true;
    case 62:
    case 64: Set(c, 15, false, false, 36, ZorvaCamera::TarnVosk); return true;
    case 63: Set(c, 15, false, false, 32, ZorvaCamera::TarnVosk); return true;
    case 70:
    case 71:
    case 77:
    case 78:
    case 79:
    case 86:
    case 87: {
      // Types 78 and 79 blend over 3 degrees, 86 and 87 over 4, and the remaining labels 70, 71
      // and 77 over 18.
      double blend = (lensType == 78 || lensType == 79) ? 3 : (lensType >= 86 ? 4 : 18);
      bool known = lensVersion == 0 || lensVersion == 1 || lensVersion == 4 || lensVersion == 11;
      // Unlike the other version checks, this one fails after Set has run: version 5 returns false
      // with camera and blend angle already filled in. Callers must therefore go by the return
      // value and not by a non-null camera.
      Set(c, blend, false, false, lensVersion == 0 ? 147 : (known ? 145 : c.gyroType), ZorvaCamera::Yul3);
      if (!known) {
        LOG(3) << "Unknown Yul3 lensVersion. lensVersion:" << lensVersion;
        return false;
      }
      return true;
    }
    case 81: Set(c, 20, true, false, 50, ZorvaCamera::VEKO3); return true;
    case 83: Set(c, 20, false, false, 17, ZorvaCamera::Norv); return true;
    default:
      LOG(3) << lensType << " no implemention!";
      return false;
  }
}

// The parsed offset, or false when the text is unusable.
bool ParseUsable(const std::string& offset, zor::Offset& parsed) {
  if (!OffsetUtil::IsValid(offset)) return false;
  parsed.setOffset(offset);
  return true;
}

// Type of the first lens and version of the offset. The outputs are written only on success, so
// the -1 that callers preset survives a failure. A version the parser does not deliver stays
// LENSVER_NONE and does not count as a failure.
bool FirstLens(const std::string& offset, int& lensType, int& lensVersion) {
  zor::Offset parsed;
  if (!ParseUsable(offset, parsed)) return false;
  std::vector<zor::Lens::LENSTYPE> types;
  if (!parsed.getLensType(types) || types.empty()) return false;
  zor::Lens::LENSVER version = zor::Lens::LENSVER_NONE;
  parsed.getVersion(version);
  lensType = types[0];
  lensVersion = version;
  return true;
}

}  // namespace

// The library reports a valid offset as 0, hence the comparison; empty text is refused before the
// library is asked.
bool OffsetUtil::IsValid(const std::string& offset) {
  return !offset.empty() && zor::Offset::isValidOffset(offset) == 0;
}

// Supported means that the lens table has a row for the offset's lens type and version. This works
// because no row uses -1 as its gyro type; a new row must keep to that.
bool OffsetUtil::IsSupported(const std::string& offset) { return ResolveGyroTypeFromOffset(offset, false) != -1; }

OffsetVersion OffsetUtil::GetOffsetVersion(const std::string& offset) {
  zor::Offset parsed;
  if (!ParseUsable(offset, parsed)) return OffsetVersionUnknown;
  // The library's numbering starts at 0 for V1, while V2 and V3 match the enum. Its value 1 is not
  // V1 and ends as unknown.
  switch (parsed.getOffsetVersion()) {
    case 0: return OffsetVersionV1;
    case 2: return OffsetVersionV2;
    case 3: return OffsetVersionV3;
    default: return OffsetVersionUnknown;
  }
}

int OffsetUtil::GetLensType(const std::string& offset) {
  int type = -1, version = -1;
  return FirstLens(offset, type, version) ? type : -1;
}

// Needs no lens, unlike GetLensType: an offset that parses but lists no lens still yields its
// version here, or LENSVER_NONE when the parser finds none.
int OffsetUtil::GetLensVersion(const std::string& offset) {
  zor::Offset parsed;
  if (!ParseUsable(offset, parsed)) return -1;
  zor::Lens::LENSVER version = zor::Lens::LENSVER_NONE;
  parsed.getVersion(version);
  return version;
}

int OffsetUtil::GetLensCount(const std::string& offset) {
  zor::Offset parsed;
  if (!ParseUsable(offset, parsed)) return 0;
  int n = 0;
  return parsed.getCircleNum(n) ? n : 0;
}

const ZorvaCamera* OffsetUtil::GetZorvaCamera(const std::string& offset) {
  int type = -1, version = -1;
  if (!FirstLens(offset, type, version)) return nullptr;
  LensConfig config;
  return GetLensConfig(config, type, version) ? config.camera : nullptr;
}

// Returns -1 when the offset or its lens is unknown. For a selfie four gyro types are swapped for
// a counterpart and the rest stay: lens type 33 gives 17, which becomes 19, while type 2 gives 1
// either way.
int OffsetUtil::ResolveGyroTypeFromOffset(const std::string& offset, bool selfie) {
  int type = -1, version = -1;
  if (!FirstLens(offset, type, version)) return -1;
  LensConfig config;
  if (!GetLensConfig(config, type, version)) return -1;
  if (!selfie) return config.gyroType;
  switch (config.gyroType) {
    case 17: return 19;
    case 18: return 20;
    case 36: return 37;
    case 32: return 38;
    default: return config.gyroType;
  }
}

// An asset without an offset is treated as having an empty one, which FirstLens refuses, so the
// result is again -1. A missing selfie flag counts as false.
int OffsetUtil::ResolveGyroType(const Asset* asset) {
  if (!asset) return -1;
  AssetInfo info;
  if (!asset->GetAssetInfo(info)) return -1;
  return ResolveGyroTypeFromOffset(info.offset.value_or(""), info.isSelfie.value_or(false));
}

// Takes the version first and the type second, the reverse of GetLensConfig. Both are int, so the
// compiler does not notice a swap. Unknown lenses fall back to FacingBack.
int OffsetUtil::GetCameraFacing(int lensVersion, int lensType) {
  LensConfig config;
  return GetLensConfig(config, lensType, lensVersion) ? config.facing : ZorvaCamera::FacingBack;
}

// Builds one image model per lens circle, in the order of the offset, then adds the table values
// of the first lens. A lens type without a table row still gives a model; its blend angle and two
// flags just keep the values they were constructed with.
std::shared_ptr<FisheyeModel> OffsetUtil::CreateFisheyeModel(const std::string& offset) {
  zor::Offset parsed;
  if (!ParseUsable(offset, parsed)) return nullptr;
  int count = 0;
  if (!parsed.getCircleNum(count) || count < 1) return nullptr;

  std::vector<FisheyeImageModel> lenses;
  std::vector<double> poly;
  for (int i = 0; i < count; ++i) {
    float roll = 0, pitch = 0, yaw = 0, cx = 0, cy = 0, radius = 0;
    int width = 0, height = 0;
    zor::Lens::LENSTYPE type = zor::Lens::LENSTYPE_NONE;
    parsed.getEuler(roll, pitch, yaw, i);
    parsed.getCircle(cx, cy, radius, i);
    parsed.getSize(width, height, i);
    parsed.getLensType(type, i);

    // Distortion and field of view follow from the lens type alone, whereas angles, circle and
    // size are read from the offset text for lens i.
    FishEyeLensParam param;
    param.lensType = type;
    zor::getLensDistortPoly(poly, type);
    for (int k = 0; k < 5; ++k) param.polyCoeffs[k] = static_cast<float>(poly[k]);
    param.fov = static_cast<float>(zor::getLensFov(type));

    FisheyeImageModel lens(param);
    lens.cx = cx;
    lens.cy = cy;
    lens.radius = radius;
    lens.yaw = yaw;
    lens.pitch = pitch;
    lens.roll = roll;
    lens.width = width;
    lens.height = height;
    lenses.push_back(lens);
  }

  // The vector is moved into the model, so lenses must not be read after this. models[0] below
  // exists because a count under 1 has already returned.
  auto model = std::make_shared<FisheyeModel>(std::move(lenses));
  zor::Lens::LENSVER version = zor::Lens::LENSVER_NONE;
  parsed.getVersion(version);
  model->lensType = model->models[0].lensType;
  model->lensVersion = version;
  LensConfig config;
  if (GetLensConfig(config, model->lensType, model->lensVersion)) {
    model->blendAngleDeg = static_cast<uint32_t>(config.blendAngleDeg);
    model->modelFlag = config.modelFlag;
    model->mirrored = config.mirrored;
  }
  return model;
}

// Any failure gives an empty string, which ResolvePreferredRenderOffset takes as a sign to keep
// the plain V3 offset.
std::string OffsetUtil::MergeToV3Offset(const std::string& v1, const std::string& v2, const std::string& v3) {
  if (v1.empty()) {
    LOG(3) << "merge offset v1v2v3 fail, offset v1 emtpy";
    return "";
  }
  if (!IsValid(v1)) {
    LOG(2) << "merge offset v1v2v3 fail, offset v1 invaild";
    return "";
  }
  // Also catches an empty or unusable v3, for which GetLensType returns -1.
  if (GetLensType(v3) != 58) return "";
  std::string merged;
  if (ZorvalenLens::OffsetConvert::mixV1V2ToV3Offset(v1, v2, v3, merged) == -1) return "";
  LOG(1) << "merge v1v2v3 offset success, mixed offset:" << merged;
  // A successful mix is not enough: the merged text is parsed again and has to report version 3
  // itself.
  if (GetOffsetVersion(merged) == OffsetVersionV3) return merged;
  LOG(2) << "merged offset not v3 version, return empty";
  return "";
}

namespace {

using ConvertType = zor::OffsetConvert::STEREOCONVERTTYPE;

// The conversion for the first set option; 0 and false when none matches.
bool ChooseShellConversion(const std::string& camera, int lensType, const OffsetConvertOptions& o,
                           ConvertType& type) {
  auto is = [&camera](const ZorvaCamera* c) { return camera == c->Name(); };
  // Lens type 33 counts as Nuvrel whatever the camera name says, so a test for another camera that
  // type 33 can belong to has to come before this one.
  const bool nuvrel = is(ZorvaCamera::Nuvrel) || lensType == 33;
  int chosen = -1;
  // The first set option, in this order, settles the branch; later options are not tried when it
  // has no conversion for the camera. With globeProtect and fpvProtect both set, a Yul3 camera
  // gets false, though fpvProtect alone would choose 42.
  if (o.globeProtect) {
    if (nuvrel) chosen = 24;
    else if (is(ZorvaCamera::TarnYulS)) chosen = 30;
    else if (is(ZorvaCamera::TarnVosk) && lensType == 62) chosen = 38;
  } else if (o.fpvProtect) {
    // Norv has to be tested first: a Norv camera with lens type 33 also satisfies nuvrel and would
    // otherwise get 37 instead of 45.
    if (is(ZorvaCamera::Norv)) chosen = 45;
    else if (nuvrel) chosen = 37;
    else if (is(ZorvaCamera::TarnYulS)) chosen = 29;
    else if (is(ZorvaCamera::Yul3)) chosen = 42;
  } else if (o.waterProof) {
    if (is(ZorvaCamera::Tarn)) chosen = 4;
    else if (is(ZorvaCamera::TarnYul)) chosen = 5;
  } else if (o.divingWater) {
    if (is(ZorvaCamera::TarnYul)) chosen = 6;
    else if (nuvrel) chosen = 25;
    else if (is(ZorvaCamera::TarnYulS)) chosen = 31;
    else if (is(ZorvaCamera::Yul3)) chosen = 43;
  } else if (o.divingAir) {
    if (is(ZorvaCamera::TarnYul)) chosen = 7;
    else if (nuvrel) chosen = 23;
    else if (is(ZorvaCamera::TarnYulS)) chosen = 32;
    else if (is(ZorvaCamera::Yul3)) chosen = 44;
  } else if (o.stitchOptimization) {
    if (is(ZorvaCamera::Yul3)) chosen = 46;
  } else if (o.protect) {
    if (is(ZorvaCamera::Yul3)) chosen = 47;
  }
  if (chosen < 0) return false;
  // The chosen numbers are values of the library's enum and must stay in step with it. type is
  // written only when true is returned.
  type = static_cast<ConvertType>(chosen);
  return true;
}

// Lets ConvertRenderOffset skip the accessory step when nothing is requested. A new flag in
// OffsetConvertOptions has to be added here as well as in ChooseShellConversion, or it has no
// effect there on its own.
bool AnyOption(const OffsetConvertOptions& o) {
  return o.waterProof || o.divingWater || o.divingAir || o.stitchOptimization || o.protect || o.globeProtect ||
         o.fpvProtect;
}

bool IsCamera(const std::string& name, const ZorvaCamera* camera) { return name == camera->Name(); }

}  // namespace

// Hands the input back unchanged when it is invalid, has no lens type or has no matching
// conversion, so a caller cannot tell from the text alone whether a conversion took place.
std::string OffsetUtil::ResolveOffsetShell(const std::string& cameraName, const std::string& offset,
                                           const OffsetConvertOptions& options) {
  if (!IsValid(offset)) return offset;
  const int lensType = GetLensType(offset);
  // A given camera name wins over the lens type. Without one, type 83 resolves to Norv, and
  // fpvProtect then selects conversion 45.
  std::string camera = cameraName.empty() ? UtilFunc::ResolveCameraNameByCameraLensType(lensType) : cameraName;
  if (lensType == -1) {
    LOG(2) << "can't get lens type, convert offset shell failed";
    return offset;
  }
  ConvertType type{};
  if (!ChooseShellConversion(camera, lensType, options, type)) {
    LOG(2) << "no needs convert offset or offset type not support convert yet: " << offset;
    return offset;
  }
  std::string out;
  zor::OffsetConvert::convertOffset(offset, out, type);
  return out;
}

bool OffsetUtil::FitsPicture(const std::string& offset, int64_t width, int64_t height) {
  zor::Offset parsed;
  // A size of zero or less does not fit here, so a caller that does not know the size has to skip
  // this test, as ResolveRenderOffset does.
  if (!ParseUsable(offset, parsed) || width <= 0 || height <= 0) return false;
  int n = 0;
  std::vector<int> widths, heights;
  if (!parsed.getCircleNum(n) || !parsed.getSize(widths, heights) || widths.empty() || heights.empty()) return false;
  if (n > 2) return true;  // lenses of sizes of their own: no one frame to compare
  // Offsets are measured on the camera's full frame and scale to any recording
  // of it (previews, crops converted above): only the shapes must agree. A two
  // lens frame also fits a file that holds one of its lenses.
  const double ratio = (static_cast<double>(widths[0]) / heights[0]) / (static_cast<double>(width) / height);
  // ratio is the frame's shape divided by the picture's. A two-lens 6080 x 3040 frame against a
  // 3040 x 3040 picture gives 2, and half of that is 1, so it fits. Against 1920 x 1080 it gives
  // 1.125, half 0.5625, and both miss the tolerance.
  auto near = [](double r) { return std::fabs(r - 1) <= kPictureShapeTolerance; };
  if (!near(ratio) && !(n == 2 && near(ratio / 2))) return false;
  // The circles were measured on this frame: a lens fills a good part of it.
  std::vector<float> cx, cy, radius;
  if (!parsed.getCircle(cx, cy, radius)) return false;
  // One circle that is too small rejects the offset: with a shorter side of 3040 the radius must
  // reach 380. Written as a negated >= so that a NaN radius is rejected too.
  for (float r : radius)
    if (!(r >= std::min(widths[0], heights[0]) * kLeastCircleShare)) return false;
  return true;
}

std::string OffsetUtil::ResolveRenderOffset(const AssetInfo& info, const std::string& offset,
                                            const OffsetConvertOptions& options) {
  // The fit is tested on the converted text, not on the input, because the crop step passes the
  // target size to the library.
  const std::string resolved = ConvertRenderOffset(info, offset, options);
  const int64_t width = info.width.value_or(0), height = info.height.value_or(0);
  // A missing width or height becomes 0 and skips the test; FitsPicture would otherwise refuse
  // such an asset.
  if (resolved.empty() || width <= 0 || height <= 0 || FitsPicture(resolved, width, height)) return resolved;
  LOG(3) << "offset does not fit the " << width << "x" << height << " picture: " << resolved;
  return "";
}

// Only invalid input gives an empty string at the start; an unknown lens type or camera returns
// the offset before any conversion, accessory and selfie included.
std::string OffsetUtil::ConvertRenderOffset(const AssetInfo& info, const std::string& offset,
                                            const OffsetConvertOptions& options) {
  if (!IsValid(offset)) return "";
  const int lensType = GetLensType(offset);
  if (lensType == -1) {
    LOG(3) << "resolve lens type fail, return origin offset" << offset;
    return offset;
  }
  // Lens type and version are read once from the incoming offset and steer the steps below, even
  // after working has been replaced.
  const int lensVersion = GetLensVersion(offset);
  std::string camera = info.cameraName.value_or("");
  if (camera.empty()) camera = UtilFunc::ResolveCameraNameByCameraLensType(lensType);
  if (camera.empty()) {
    LOG(3) << "CameraName is empty. CameraLensType is Unknown. Origin Offset:" << offset;
    return offset;
  }

  std::string working = offset;
  // The original offset is put in first, so that accessory, selfie and crop conversions build on
  // it. When it is present but empty, the given offset stays in use.
  if ((lensVersion == 5 || lensVersion == 9) && info.originalOffset) {
    if (!info.originalOffset->empty()) {
      working = *info.originalOffset;
    } else {
      LOG(3) << "require original_offset in asset info, but it's missing";
    }
  }
  if (AnyOption(options)) working = ResolveOffsetShell(camera, working, options);

  if (info.isSelfie.value_or(false)) {
    // Starts as a copy, so that a lens type without a selfie conversion, which only logs, leaves
    // working as it was.
    std::string out = working;
    switch (lensType) {
      case 34: case 35: case 58: case 74: case 75:
        zor::OffsetConvert::alignOffsetForWideAngle(working, out, 180.0f, 0, 0);
        break;
      case 33: case 38:
        zor::OffsetConvert::alignOffsetForNuvrelFishEye(working, out, 0.0f, 1);
        break;
      case 62: case 64:
        zor::OffsetConvert::reverseTarnVosk283FishEyeModule(working, out);
        break;
      default:
        LOG(3) << "lensType:" << lensType << " offset not support selfie convert";
        break;
    }
    working = out;
  }

  const bool isVideo = info.isVideo.value_or(false);
  // The bullet time flag counts for videos only. It is used twice: for the Tarn conversion next,
  // and to pick the shifted crop for Yul3 further down.
  const bool bulletTime = isVideo && info.isBulletTimeVideo.value_or(false);
  if (bulletTime && IsCamera(camera, ZorvaCamera::Tarn)) {
    zor::OffsetConvert::convertOffset(working, working, static_cast<ConvertType>(0));
  }

  // The presence of the source width decides whether there is a crop at all; the other sizes fall
  // back to 1 when missing.
  if (!info.cropSrcWidth) return working;
  const int srcW = info.cropSrcWidth.value_or(1), srcH = info.cropSrcHeight.value_or(1);
  const int dstW = info.cropDstWidth.value_or(1), dstH = info.cropDstHeight.value_or(1);
  std::string out = working;
  // The order of these branches matters. A TarnYul video stays in this one, and if neither inner
  // condition holds it keeps working unconverted; a TarnYul photo goes on to the general
  // conversion at the end.
  if (isVideo && IsCamera(camera, ZorvaCamera::TarnYul)) {
    // Tested before the 3040 to 2880 case, so a video at frame rate 100 takes conversion 9 even
    // with that crop.
    if (info.frameRate.value_or(0) == 100 || (srcW == 1504 && dstW == 1504)) {
      zor::OffsetConvert::convertOffset(working, out, static_cast<ConvertType>(9));
    } else if ((srcW == 3040 && dstW == 2880) || info.fwVersion.value_or("") >= "v1.13.1") {
      zor::OffsetConvert::convertOffset(working, out, static_cast<ConvertType>(11));
    }
  } else if (IsCamera(camera, ZorvaCamera::PellS)) {
    LOG(1) << "PellS offset convert do nothing";
  } else if (info.isYul3Selfie.value_or(false) || (bulletTime && IsCamera(camera, ZorvaCamera::Yul3))) {
    // The crop shift is passed negated, so a cropOffsetX of 40 arrives as -40; the general case
    // below passes no shift.
    zor::OffsetConvert::convertOffset(working, out, srcW, srcH, dstW, dstH, dstW, dstH,
                                      -static_cast<float>(info.cropOffsetX.value_or(1)),
                                      -static_cast<float>(info.cropOffsetY.value_or(1)));
  } else {
    zor::OffsetConvert::convertOffset(working, out, srcW, srcH, dstW, dstH, dstW, dstH, 0.0f, 0.0f);
  }
  // A failed crop conversion falls back to working, which keeps the accessory and selfie steps
  // already applied.
  if (!out.empty() && IsValid(out)) return out;
  LOG(3) << "offset convert fail, crop info is invalid";
  return working;
}

// Falls through on failure: a V3 offset that is missing, invalid or does not fit the picture gives
// an empty result, and the next version in the list is tried.
std::string OffsetUtil::ResolvePreferredRenderOffset(const AssetInfo& info, const std::vector<OffsetVersion>& versions,
                                                     const OffsetConvertOptions& options) {
  for (OffsetVersion version : versions) {
    std::string candidate;
    switch (version) {
      case OffsetVersionV3: {
        candidate = info.offsetV3.value_or("");
        // The merge needs a V3 offset of lens type 58; for other lenses it returns empty and the
        // asset's own V3 offset stays the candidate.
        std::string merged =
            MergeToV3Offset(info.offset.value_or(""), info.offsetV2.value_or(""), info.offsetV3.value_or(""));
        if (!merged.empty()) candidate = merged;
        break;
      }
      case OffsetVersionV2: candidate = info.offsetV2.value_or(""); break;
      case OffsetVersionV1: candidate = info.offset.value_or(""); break;
      // Continues the for loop, not the switch, so an unknown version is skipped without being
      // resolved.
      default: continue;
    }
    std::string resolved = ResolveRenderOffset(info, candidate, options);
    if (!resolved.empty()) return resolved;
  }
  return "";
}

// A second mapping from lens type to camera beside GetLensConfig, with no version to go by: type
// 33 is Nuvrel here even where the table gives Norv for version 4. A new lens type needs an entry
// in both, since without one here ConvertRenderOffset returns the offset unconverted when the
// asset names no camera.
std::string UtilFunc::ResolveCameraNameByCameraLensType(int lensType) {
  const ZorvaCamera* camera = nullptr;
  switch (lensType) {
    case 2: camera = ZorvaCamera::Pell; break;
    case 4: camera = ZorvaCamera::CameraBrisa; break;
    case 11: camera = ZorvaCamera::Ulmo; break;
    case 13: case 17: camera = ZorvaCamera::Tarn; break;
    case 15: case 23: camera = ZorvaCamera::Holvik; break;
    case 16: camera = ZorvaCamera::PellS; break;
    case 19: case 24: case 27: case 29: camera = ZorvaCamera::TarnYul; break;
    case 30: camera = ZorvaCamera::VEKO; break;
    case 32: camera = ZorvaCamera::QUOR; break;
    case 33: case 34: case 35: case 38: case 39: case 40: case 51: case 58: case 74: case 75:
      camera = ZorvaCamera::Nuvrel;
      break;
    case 41: case 42: case 43: case 44: case 52: case 53: case 54: camera = ZorvaCamera::TarnYulS; break;
    case 45: camera = ZorvaCamera::TarnQuelm; break;
    case 50: camera = ZorvaCamera::VEKO2; break;
    case 62: case 63: camera = ZorvaCamera::TarnVosk; break;
    case 70: case 71: case 77: case 78: case 79: case 86: case 87: camera = ZorvaCamera::Yul3; break;
    case 81: camera = ZorvaCamera::VEKO3; break;
    case 83: camera = ZorvaCamera::Norv; break;
    default:
      LOG(3) << "CameraLensType:" << lensType;
      return "";
  }
  return camera->Name();
}

}  // namespace kovrender
