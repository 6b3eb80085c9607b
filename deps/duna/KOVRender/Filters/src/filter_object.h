// The base of the GPU image filters: a quad mesh, the filter's program and
// pipeline and a draw state with texture slots, all made under one resource
// label of one engine context, and the draw path into a pass of its own or
// into the caller's pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Engine/Render/RenderPassPool.h"
#include "Gfx/Gfx.h"
#include "llog.h"

namespace kovrender {

// Whose aspect ratio the output pass of a filter takes.
enum class AspectMode : int32_t { EQUAL_CONTENT = 0, EQUAL_SCREEN = 1 };

class FilterObject {
 public:
  static constexpr int32_t kMeshDataSize = 92;
  static constexpr int32_t kVertexBytes = 80;
  // Four vertices (x, y, z, u, v), then six 16-bit indices.
  static const uint8_t* kMeshData();
  // Columns: the homogeneous texture corners in the quad's vertex order.
  static glm::mat4 kFullRegion;
  // Where LoadAsset looks for filter images.
  static std::string assetDir_;

  static const std::string& name;
  static const std::string& nickname;

  FilterObject() = default;
  FilterObject(const FilterObject&) = delete;
  FilterObject& operator=(const FilterObject&) = delete;
  virtual ~FilterObject();

  virtual bool InPass() const { return false; }
  virtual const std::string& GetName() { return name; }
  virtual const std::string& GetNickname() { return nickname; }
  virtual int RequiredPassCount() { return 1; }
  // Into the first pass of the list (the display when it is null), or into
  // the current pass when InPass.
  virtual void Draw(const glm::vec4& viewport, const std::vector<Torvik::RenderPassItem*>& passes,
                    const Torvik::PassAction& action);
  // Into the current pass.
  virtual void Draw(const glm::vec4& viewport);
  virtual void SetInputTexture(const Torvik::Id& texture) = 0;
  virtual void UpdateTextures(const std::vector<Torvik::Id>& textures);
  virtual void UpdateTextures(const std::vector<Torvik::Id>& textures,
                              const std::vector<Torvik::RenderPassItem>& inputPasses);
  virtual void SetInscribedRect(const glm::vec4& rect) { inscribedRect_ = rect; }
  virtual void InitResources();
  virtual void ApplyParams() {}
  virtual Torvik::ShaderSetup GetShaderSetup() = 0;
  virtual void SetupPipeline(const Torvik::DisplayAttrs& attrs);
  // While the context lives: destroys the filter's resources and forgets the
  // context, so that the filter outlives it; a later Init starts afresh.
  // Filters with resources of their own release them first.
  virtual void ReleaseResources();

  // Binds the context and makes the resources; again with the same context
  // does nothing, with another one moves the filter there.
  void Init(Torvik::AppContext* context);
  bool HasInited() const { return inited_; }
  Torvik::AppContext* GetAppContext() const { return appContext_; }
  void SetTextureMeshRegion(const glm::tmat4x4<float>& region);
  // A texture of "assetDir_ + name" under the current label; invalid when
  // the image cannot be read.
  static Torvik::Id LoadAsset(Torvik::AppContext* context, const std::string& imageName);

  Torvik::Gfx& gfx() {
    if (!appContext_) {
      Torvik::Log::AssertMsg("appContext_", nullptr, __FILE__, __LINE__, __PRETTY_FUNCTION__);
      ::abort();
    }
    return *appContext_->gfx();
  }
  glm::vec2 GetFixedOutputSize() const {
    CHECK(hasFixedOutputSize_);
    return fixedOutputSize_;
  }
  const glm::vec4& GetInscribedRect() const { return inscribedRect_; }
  const glm::mat4& GetTextureMeshRegion() const { return textureMeshRegion_; }
  // Plain stores, for filters and tests.
  void SetFixedOutputSize(const glm::vec2& size) {
    fixedOutputSize_ = size;
    hasFixedOutputSize_ = true;
  }
  void SetAspectMode(AspectMode mode) { aspectMode_ = mode; }
  void SetSizeBase(int32_t base) { sizeBase_ = base; }

  Torvik::MeshSetup meshSetup_;
  Torvik::ShaderSetup shaderSetup_;
  Torvik::DrawState drawState_;
  AspectMode aspectMode_ = AspectMode::EQUAL_CONTENT;
  // 0: the output pass starts from the screen size, 1: from the content viewport.
  int32_t sizeBase_ = 0;
  Torvik::ResourceLabel label_ = Torvik::InvalidResourceLabel;
  glm::vec2 fixedOutputSize_{0.0f, 0.0f};
  glm::vec4 inscribedRect_{0.0f};
  glm::mat4 textureMeshRegion_{1.0f};
  float vertices_[20] = {};
  bool hasFixedOutputSize_ = false;
  // Frame stamps the scene renderer writes before every draw.
  double mediaTextureTimeMs_ = 0.0;
  double groupMediaTimeMs_ = 0.0;
  int32_t srcSerialId_ = 0;
  int32_t lastSrcSerialId_ = 0;
  // For a derived filter's own use.
  bool auxFlag_ = false;
  bool inited_ = false;
  Torvik::AppContext* appContext_ = nullptr;

 protected:
  // vertices_ from kMeshData's positions and textureMeshRegion_ × kFullRegion.
  void ComputeVertices();
};

// True when any of the engine's shader languages has vertex byte code or a vertex source.
bool IsShaderSetupValid(const Torvik::ShaderSetup& setup);

}  // namespace kovrender
