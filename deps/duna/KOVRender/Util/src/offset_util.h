// Questions about a lens offset string, answered through the lens table.
#pragma once

#include <cstdint>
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
  // bullet time and window crop applied; empty for an unusable offset and for
  // one that does not fit the asset's picture, when the asset has a size.
  static std::string ResolveRenderOffset(const AssetInfo& info, const std::string& offset,
                                         const OffsetConvertOptions& options);
  // The first non-empty render offset of the asset's offsets in the given
  // order of versions; empty when none resolves.
  static std::string ResolvePreferredRenderOffset(const AssetInfo& info, const std::vector<OffsetVersion>& versions,
                                                  const OffsetConvertOptions& options);
  // True when the lens frame of a one- or two-lens offset has the shape of a
  // width x height picture (to kPictureShapeTolerance), or, for two lenses,
  // of two such pictures side by side, and its lens circles are of that frame
  // (radii of at least kLeastCircleShare of its shorter side); offsets of more
  // lenses always fit.
  static bool FitsPicture(const std::string& offset, int64_t width, int64_t height);
  // Relative difference of shapes still taken as one: a 2944 x 2880 lens file
  // of a 5888 x 2944 frame differs by 2.2 %.
  static constexpr double kPictureShapeTolerance = 0.05;
  // A camera's lens circle spans about the shorter side of its frame (radius
  // one half); one of an eighth was measured on a frame several times smaller.
  static constexpr double kLeastCircleShare = 0.125;

 private:
  static std::string ConvertRenderOffset(const AssetInfo& info, const std::string& offset,
                                         const OffsetConvertOptions& options);
};

class UtilFunc {
 public:
  // Display name of the camera the lens type belongs to; empty when unknown.
  static std::string ResolveCameraNameByCameraLensType(int lensType);
};

}  // namespace kovrender
