// Questions about a lens offset string, answered through the lens table.
#pragma once

#include <string>

namespace kovrender {

class Asset;
class ZorvaCamera;

enum OffsetVersion : int {
  OffsetVersionUnknown = -1,
  OffsetVersionV1 = 1,
  OffsetVersionV2 = 2,
  OffsetVersionV3 = 3,
};

// Conversions for a lens accessory or treatment; all false asks for none.
struct OffsetConvertOptions {
  bool waterProof = false;
  bool divingWater = false;
  bool divingAir = false;
  bool stitchOptimization = false;
  bool protect = false;
  bool globeProtect = false;
  bool fpvProtect = false;
};

class OffsetUtil {
 public:
  static bool IsValid(const std::string& offset);
  static bool IsSupported(const std::string& offset);
  static OffsetVersion GetOffsetVersion(const std::string& offset);
  // First lens; -1 when unusable or without a lens.
  static int GetLensType(const std::string& offset);
  static int GetLensVersion(const std::string& offset);
  static int GetLensCount(const std::string& offset);
  static const ZorvaCamera* GetZorvaCamera(const std::string& offset);
  static int ResolveGyroTypeFromOffset(const std::string& offset, bool selfie);
  static int ResolveGyroType(const Asset* asset);
  static int GetCameraFacing(int lensVersion, int lensType);
};

class UtilFunc {
 public:
  // Display name of the camera the lens type belongs to; empty when unknown.
  static std::string ResolveCameraNameByCameraLensType(int lensType);
};

}  // namespace kovrender
