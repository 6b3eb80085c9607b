// The feature interfaces of the sphere and plane stitching models (logo,
// stabiliser, stickers, scene mapping, default facing), their state records
// and the logo, stabiliser and sticker implementations the models own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "Engine/Render/RenderObject.h"
#include "asset/idx_timed.h"
#include "image_asset.h"
#include "stabilizer.h"
#include "sticker_render_object.h"
#include "zorva_camera.h"

namespace kovrender {

// Settings are kept apart from the logo's render object, so they can be recorded while no group is
// set and used once one arrives. The default position (0, -1, 0) is the lowest point of the unit
// sphere, whose up axis is +y.
struct LogoFeatureState {
  bool enabled = false;
  float size = 0.0f;
  glm::vec3 position{0.0f, -1.0f, 0.0f};
  std::shared_ptr<ImageAsset> image;
};

// Enabled from the start, yet without effect until a stabiliser is also set.
struct StabilizerFeatureState {
  bool enabled = true;
  std::shared_ptr<Stabilizer> stabilizer;
};

// Ids count up from 1 and are not given out again: after adding 1, 2 and 3 and removing 2, the
// next sticker gets 4.
struct StickerFeatureState {
  int nextId = 1;
  std::vector<StickerFeature::StickerSetup> stickers;
};

class LogoFeature {
 public:
  virtual void EnableLogoFeature(bool enabled) = 0;
  virtual void SetLogoSize(float size) = 0;
  virtual void SetLogoPosition(const glm::vec3& position) = 0;
  virtual void UpdateLogoImage(const std::shared_ptr<ImageAsset>& image) = 0;
  virtual const LogoFeatureState& GetLogoFeatureState() const = 0;
  virtual ~LogoFeature() = default;
};

class StabilizerFeature {
 public:
  virtual void SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) = 0;
  virtual const StabilizerFeatureState& GetStabilizerFeatureState() const = 0;
  virtual ~StabilizerFeature() = default;
};

class SphereSceneFeature {
 public:
  // The result goes to the second argument and the return value tells whether the conversion
  // worked, so check it before using the output.
  virtual bool ViewPointToSpherePos(const glm::vec2& viewPoint, glm::vec3& spherePos) = 0;
  virtual bool SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint) = 0;
  virtual ~SphereSceneFeature() = default;
};

class FacingControlFeature {
 public:
  virtual void UpdateDefaultFacing(ZorvaCamera::Facing facing) = 0;
  virtual ZorvaCamera::Facing GetCurrentDefaultFacing() const = 0;
  virtual ~FacingControlFeature() = default;
};

class LogoFeatureImpl : public LogoFeature {
 public:
  LogoFeatureImpl(StickerMeshType meshType, ZorvaCamera::Facing facing) : meshType_(meshType), facing_(facing) {}

  // Only a raw pointer to the group is kept, so the group's owner has to keep it alive for as long
  // as it is set here. A logo enabled and sized earlier gets its object in this call.
  void SetSphereObject(Torvik::RenderObjectGroup* group);
  void EnableLogoFeature(bool enabled) override;
  void SetLogoSize(float size) override;
  void SetLogoPosition(const glm::vec3& position) override;
  void UpdateLogoImage(const std::shared_ptr<ImageAsset>& image) override;
  // The sphere model passes the stabiliser's rotation for the current frame, after a texture
  // update and again when the stabiliser has changed.
  void SetLogoTransform(const glm::mat4& transform);
  const LogoFeatureState& GetLogoFeatureState() const override { return state_; }
  // Null while no group has been set, even if the logo is enabled.
  const std::shared_ptr<StickerRenderObject>& LogoObject() const { return logoObject_; }
  void RebuildLogo();

 private:
  StickerMeshType meshType_;
  ZorvaCamera::Facing facing_;
  LogoFeatureState state_;
  Torvik::RenderObjectGroup* sphereObject_ = nullptr;
  std::shared_ptr<StickerRenderObject> logoObject_;
  glm::mat4 logoTransform_{1.0f};
};

class StabilizerFeatureImpl : public StabilizerFeature {
 public:
  void SetStabObject(Torvik::RenderObjectGroup* group);
  void SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) override;
  const StabilizerFeatureState& GetStabilizerFeatureState() const override { return state_; }
  // Identity unless enabled with a stabiliser.
  glm::mat4 GetStabRotateMatrix(zor::IdxTimed frameTime) const;
  glm::mat4 GetStabDirectionalMat(const zor::IdxTimed& frameTime) const;

 private:
  Torvik::RenderObjectGroup* stabObject_ = nullptr;
  StabilizerFeatureState state_;
};

class StickerFeatureImpl : public StickerFeature {
 public:
  // The scene feature is held as a raw pointer and must outlive this object.
  StickerFeatureImpl(SphereSceneFeature* sceneFeature, StickerMeshType meshType)
      : sceneFeature_(sceneFeature), meshType_(meshType) {}

  // Stickers recorded while no node was set get their objects here.
  void SetSphereObject(Torvik::Object3D* node);
  int AddSticker(const StickerSetup& setup) override;
  // The sticker is found by its id, and an id that is not recorded changes nothing. A new position
  // is written into the existing object, while a new size replaces the object under the same name.
  void UpdateSticker(const StickerSetup& setup) override;
  void RemoveSticker(int id) override;
  // A sticker's size spans its full width: with size 0.3, a point 0.1 radians from the centre hits
  // and one 0.2 radians away misses.
  bool HitTest(const glm::vec2& viewPoint, StickerSetup& out) override;
  // The rectangle is (x, y, width, height) in fractions of the view, with x and y at a corner. The
  // setup need not have been added.
  bool MapStickerToViewFrame(const StickerSetup& setup, glm::vec4& out) override;
  const StickerFeatureState& GetStickerFeatureState() const override { return state_; }

  // The name is how a sticker's object is found among the group's children, so it has to stay
  // unique, which the ids ensure.
  static std::string ObjectName(int id) { return "sticker" + std::to_string(id); }

 private:
  std::shared_ptr<StickerRenderObject> makeObject(const StickerSetup& setup);

  SphereSceneFeature* sceneFeature_;
  StickerMeshType meshType_;
  StickerFeatureState state_;
  Torvik::Object3D* sphereObject_ = nullptr;
};

}  // namespace kovrender
