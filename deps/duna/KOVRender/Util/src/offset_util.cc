#include "offset_util.h"

#include <vector>

#include "asset.h"
#include "lens_offset.h"
#include "llog.h"
#include "zorva_camera.h"

namespace kovrender {
namespace {

struct LensConfig {
  double blendAngleDeg = 0.0;
  bool modelFlag = false;
  bool mirrored = false;
  int32_t facing = ZorvaCamera::FacingBack;
  int32_t gyroType = 0;
  const ZorvaCamera* camera = nullptr;
};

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
      if (lensVersion != 4 && lensVersion != 11) {
        LOG(3) << "Unknown QUOR lensVersion. LensVersion:" << lensVersion;
        return false;
      }
      Set(c, 20, lensVersion == 4, false, 9, ZorvaCamera::QUOR);
      return true;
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
      double blend = (lensType == 78 || lensType == 79) ? 3 : (lensType >= 86 ? 4 : 18);
      bool known = lensVersion == 0 || lensVersion == 1 || lensVersion == 4 || lensVersion == 11;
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

bool OffsetUtil::IsValid(const std::string& offset) {
  return !offset.empty() && zor::Offset::isValidOffset(offset) == 0;
}

bool OffsetUtil::IsSupported(const std::string& offset) { return ResolveGyroTypeFromOffset(offset, false) != -1; }

OffsetVersion OffsetUtil::GetOffsetVersion(const std::string& offset) {
  zor::Offset parsed;
  if (!ParseUsable(offset, parsed)) return OffsetVersionUnknown;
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

int OffsetUtil::ResolveGyroType(const Asset* asset) {
  if (!asset) return -1;
  AssetInfo info;
  if (!asset->GetAssetInfo(info)) return -1;
  return ResolveGyroTypeFromOffset(info.offset.value_or(""), info.isSelfie.value_or(false));
}

int OffsetUtil::GetCameraFacing(int lensVersion, int lensType) {
  LensConfig config;
  return GetLensConfig(config, lensType, lensVersion) ? config.facing : ZorvaCamera::FacingBack;
}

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
    default:
      LOG(3) << "CameraLensType:" << lensType;
      return "";
  }
  return camera->Name();
}

}  // namespace kovrender
