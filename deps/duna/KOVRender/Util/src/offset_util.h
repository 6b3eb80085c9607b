// Questions about a lens offset string, answered through the lens table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "asset_info.h"

namespace kovrender {

class Asset;
class ZorvaCamera;
class FisheyeModel;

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

  // The lens models of the offset with the lens table's blend angle and
  // flags; empty for an unusable or lens-less offset.
  static std::shared_ptr<FisheyeModel> CreateFisheyeModel(const std::string& offset);
  // The three offsets of a version 3 lens type 58 camera merged into one
  // version 3 offset; empty when they cannot be merged.
  static std::string MergeToV3Offset(const std::string& v1, const std::string& v2, const std::string& v3);
  // The offset converted for the first requested accessory the camera has a
  // conversion for; else the offset itself.
  static std::string ResolveOffsetShell(const std::string& cameraName, const std::string& offset,
                                        const OffsetConvertOptions& options);
  // The offset to render the asset with: original offset, accessory, selfie,
  // bullet time and window crop applied; empty for an unusable offset.
  static std::string ResolveRenderOffset(const AssetInfo& info, const std::string& offset,
                                         const OffsetConvertOptions& options);
  // The first non-empty render offset of the asset's offsets in the given
  // order of versions; empty when none resolves.
  static std::string ResolvePreferredRenderOffset(const AssetInfo& info, const std::vector<OffsetVersion>& versions,
                                                  const OffsetConvertOptions& options);
};

class UtilFunc {
 public:
  // Display name of the camera the lens type belongs to; empty when unknown.
  static std::string ResolveCameraNameByCameraLensType(int lensType);
};

}  // namespace kovrender
