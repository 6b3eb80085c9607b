// A dual-fisheye frame drawn through the per-frame stitch maps: the UV lookup
// map (where each lens is sampled for every panorama direction), the blend
// weight, the fisheye alpha, colour-adjust and fusion maps. The maps come
// with the frame as side data or, without them, from the lent stitcher. The
// plane object draws a flat panorama, the sphere object the 360° view.
#pragma once

#include <optional>

#include <glm/gtc/quaternion.hpp>

#include "Gfx/GfxTypes.h"
#include "fisheye_render_object.h"

namespace kovrender {

// The six map textures of a stitching object and their refresh from a frame.
class StitchMapTextures {
 public:
  // Names and stages of the maps in the order they are bound.
  struct Binding {
    const char* name;
    Torvik::ShaderStage::Code stage;
  };

  StitchMapTextures(const FisheyeObjectSetup& setup, const std::string& owner);

  // Creates the maps and gives the switched-off ones their neutral content.
  void Create(Torvik::Gfx& gfx);
  // Takes the frame's maps or asks the stitcher and fusion; uploads them.
  bool Update(Torvik::Gfx& gfx, const std::shared_ptr<FrameTextureData>& frame, zor::IdxTimed time,
              DynamicStitcher* stitcher, StitchFusion* fusion);
  // Binds the maps in the order of `bindings` (uv, alpha, left fusion, right fusion, fisheye alpha, colour adjust).
  void Bind(TextureRenderObject* object, const Binding (&bindings)[6]) const;

  void SetImageFusionEnable(bool on);
  void SetColorAdjustEnable(bool on);

  int lensCount = 0;
  bool colorAdjustEnable = false;
  bool fisheyeAlphaEnable = false;
  bool useExternalMap = false;
  bool imageFusionEnable = false;
  std::optional<glm::quat> stitchQuat;
  glm::ivec2 fisheyeAlphaSize{1, 1};
  int uploads = 0;  // map uploads made, for tests

 private:
  bool Upload(Torvik::Gfx& gfx, const Torvik::Id& texture, const ImageCPUData& data, glm::ivec2 size,
              int channels, const char* what);

  const FisheyeObjectSetup& setup_;
  std::string owner_;
  Torvik::Id uvMap_, alphaMap_, colorAdjustMap_, fisheyeAlphaMap_, leftFusionMap_, rightFusionMap_;
  bool fisheyeAlphaUploaded_ = false;
  bool colorAdjustUploaded_ = false;
};

// Common part of the two stitching objects.
class StitchMapFisheyeObject : public FisheyeRenderObject {
 public:
  StitchMapFisheyeObject(const FisheyeObjectSetup& setup, const std::string& name);

  int RequiredTextureCount() const override;
  void ApplyTexParam(MediaTexture* texture) override;
  glm::quat GetStablizationQuat() override;
  bool UsesDynamicStitcher() override { return !maps_.useExternalMap; }
  bool UsesStitchFusion() override { return maps_.imageFusionEnable; }
  void SetImageFusionEnable(bool on) { maps_.SetImageFusionEnable(on); }
  void SetColorAdjustEnable(bool on) { maps_.SetColorAdjustEnable(on); }
  void SetUseExternalMap(bool on) { maps_.useExternalMap = on; }

  const StitchMapTextures& Maps() const { return maps_; }
  bool TwoTextures() const;

 protected:
  bool UpdateMaps(const std::shared_ptr<FrameTextureData>& frame, zor::IdxTimed time,
                  const StitchMapTextures::Binding (&bindings)[6]);

  StitchMapTextures maps_;
  TexFormatParam texParam_;
};

class DynamicStitchDoubleFisheyeStitchObject : public StitchMapFisheyeObject {
 public:
  DynamicStitchDoubleFisheyeStitchObject(const FisheyeObjectSetup& setup, const std::string& name);

  int32_t InitRenderResource() override;
  void UpdateParams(Torvik::Camera* camera, bool frameUpdated) override;
  bool UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame, zor::IdxTimed time) override;
  std::map<std::string, Torvik::ShaderSetup> GetShaderSetups() const override;

 private:
  glm::mat4 vsParam_[2]{glm::mat4(1.0f), glm::mat4(1.0f)};
  struct {
    glm::mat4 rotation{1.0f};
    glm::vec4 mapSize{0.0f};    // xy map size, z colour adjust
    glm::vec4 alphaSize{0.0f};  // xy fisheye alpha map size
  } fsParam_;
};

// The class name is spelled so.
class DynamicStatichDoubleFisheyeRenderObject : public StitchMapFisheyeObject {
 public:
  DynamicStatichDoubleFisheyeRenderObject(const FisheyeObjectSetup& setup, const std::string& name);

  int32_t InitRenderResource() override;
  void SetupDynamicDoubleFisheyeSphere();
  void UpdateParams(Torvik::Camera* camera, bool frameUpdated) override;
  bool UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame, zor::IdxTimed time) override;
  std::map<std::string, Torvik::ShaderSetup> GetShaderSetups() const override;

  bool isYul3Selfie_ = false;
  bool isYul3BulletTime_ = false;
  bool singleLensMask_ = true;

 protected:
  struct {
    glm::mat4 mvp{1.0f};
    glm::vec4 pad[4]{};
    glm::vec4 mapSize{0.0f};  // xy map size, z colour adjust
  } vsParam_;
  struct {
    glm::vec4 sizes{0.0f};  // xy map size, zw fisheye alpha map size
    glm::vec4 mask{0.0f};   // x mask, y single lens
  } fsParam_;
};

}  // namespace kovrender
