// A picture placed on the viewing sphere at a direction, with a size, a turn
// and an optional mirror: drawn as a curved patch on the sphere, or into a
// flattened panorama.
#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "Engine/Render/RenderObject.h"
#include "Gfx/GfxAttrs.h"
#include "Gfx/PipelineSetup.h"
#include "image_asset.h"

namespace kovrender {

// The interface returns this type by reference only, so the declaration is enough here.
struct StickerFeatureState;

// The sticker interface of the render models, and its sticker record.
class StickerFeature {
 public:
  struct StickerSetup {
    float size = 0.0f;  // angular size on the unit sphere, radians
    // A unit direction. The default points straight down, where Orientation's direction part is
    // the identity.
    glm::vec3 position{0.0f, -1.0f, 0.0f};
    std::shared_ptr<ImageAsset> image;
    // Turn about the sticker's own centre, applied before it is moved to its direction.
    float rotation = 0.0f;  // radians
    bool horizontalFlip = false;
    // Picks Orientation's single shortest rotation; otherwise it tilts about x and then turns
    // about y.
    bool shortestArcOrientation = false;
    int id = -1;
  };

  virtual int AddSticker(const StickerSetup& setup) = 0;
  virtual void UpdateSticker(const StickerSetup& setup) = 0;
  virtual void RemoveSticker(int id) = 0;
  virtual bool HitTest(const glm::vec2& viewPoint, StickerSetup& out) = 0;
  virtual bool MapStickerToViewFrame(const StickerSetup& setup, glm::vec4& out) = 0;
  virtual const StickerFeatureState& GetStickerFeatureState() const = 0;
  virtual ~StickerFeature() = default;
};

// The sphere form draws a patch of the sticker's size; the plane form draws a plane and gives the
// size to its fragment shader.
enum StickerMeshType : int32_t { kPlaneStickerMesh = 0, kSphereStickerMesh = 1 };

// Strategy behind StickerRenderObject. CreateMesh, CreateShader and SetupPipeline run at
// initialisation, ApplyParams at each draw; flip and stabilizer may change in between and show at
// the next ApplyParams.
class StickerMesh {
 public:
  virtual ~StickerMesh() = default;
  virtual Torvik::Id CreateShader(Torvik::Gfx* gfx) = 0;
  virtual Torvik::Id CreateMesh(Torvik::Gfx* gfx, float radius, float width, float height) = 0;
  virtual void SetupPipeline(Torvik::PipelineSetup& setup) = 0;
  // Here clip is projection * view * world, without the sticker's orientation, which each form
  // applies in its own way.
  virtual void ApplyParams(Torvik::Gfx* gfx, const glm::mat4& clip, const glm::mat4& orientation) = 0;
  virtual void SetStabilizerMatrix(const glm::mat4& matrix) = 0;
  virtual void SetHorizontalFlip(bool flip) = 0;

  // {position Float3, texcoord0 Float2}.
  static const Torvik::VertexLayout& VertexLayout();

 protected:
  // Uploaded whole as one block, so size and order must match the shaders. Element 0 transforms
  // positions; element 1 is a texture matrix in the sphere form and an inverse orientation in the
  // plane form.
  glm::mat4 vsParam_[2] = {glm::mat4(1.0f), glm::mat4(1.0f)};
};

class SphereStickerMesh : public StickerMesh {
 public:
  Torvik::Id CreateShader(Torvik::Gfx* gfx) override;
  Torvik::Id CreateMesh(Torvik::Gfx* gfx, float radius, float width, float height) override;
  void SetupPipeline(Torvik::PipelineSetup& setup) override;
  void ApplyParams(Torvik::Gfx* gfx, const glm::mat4& clip, const glm::mat4& orientation) override;
  // Nothing to store: the owner puts the stabilizer into the object's transform for this form.
  void SetStabilizerMatrix(const glm::mat4&) override {}
  void SetHorizontalFlip(bool flip) override;
};

class PlaneStickerMesh : public StickerMesh {
 public:
  Torvik::Id CreateShader(Torvik::Gfx* gfx) override;
  Torvik::Id CreateMesh(Torvik::Gfx* gfx, float radius, float width, float height) override;
  void SetupPipeline(Torvik::PipelineSetup&) override {}
  void ApplyParams(Torvik::Gfx* gfx, const glm::mat4& clip, const glm::mat4& orientation) override;
  void SetStabilizerMatrix(const glm::mat4& matrix) override { stabilizer_ = matrix; }
  void SetHorizontalFlip(bool flip) override { flip_ = flip; }

 private:
  // The sticker's width and height in xy, zero until CreateMesh runs.
  glm::vec4 fsParam_{0.0f};
  glm::mat4 stabilizer_{1.0f};
  // Applied to the orientation in ApplyParams, not to texture coordinates as in the sphere form.
  bool flip_ = false;
};

class StickerRenderObject : public Torvik::RenderObject {
 public:
  StickerRenderObject(float radius, const StickerFeature::StickerSetup& setup, StickerMeshType type,
                      const std::string& name);
  ~StickerRenderObject() override;

  int32_t InitRenderResource() override;
  int32_t OnRender(Torvik::Camera* camera) override;
  void ReleaseRenderResource() override;

  // Replaces the picture; a non-null one rebuilds the texture.
  void SetAsset(const std::shared_ptr<ImageAsset>& image);
  // Just stored; OnRender computes the orientation anew, so the change shows at the next draw.
  void SetStickerPosition(const glm::vec3& position) { setup_.position = position; }
  void SetStickerRotation(float rotation) { setup_.rotation = rotation; }
  void SetHorizontalFlip(bool flip);
  void ApplyStabilizerMatrix(const glm::mat4& matrix);

  const StickerFeature::StickerSetup& Setup() const { return setup_; }
  const Torvik::DrawState& GetDrawState() const { return drawState_; }
  // R x Ry(rotation): turns (0, -1, 0) onto the sticker's direction.
  static glm::mat4 Orientation(const StickerFeature::StickerSetup& setup);

 private:
  Torvik::DrawState drawState_;
  float radius_;
  // Keeps the picture alive, so its texture can be rebuilt after a release.
  StickerFeature::StickerSetup setup_;
  StickerMeshType meshType_;
  std::unique_ptr<StickerMesh> mesh_;
  // Covers the picture's texture alone, so SetAsset can replace it separately.
  Torvik::ResourceLabel textureLabel_ = Torvik::InvalidResourceLabel;
};

}  // namespace kovrender
