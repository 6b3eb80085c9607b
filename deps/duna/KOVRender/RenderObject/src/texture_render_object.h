// The base of every render object that draws a decoded frame's media
// textures: one pipeline per texture layout format, the binding of a
// frame's planes to the program's samplers, the texture's orientation and the
// box-filter size of a downscaled draw.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "Engine/Base/Camera.h"
#include "Engine/Render/RenderObject.h"
#include "Gfx/GfxAttrs.h"
#include "Gfx/PipelineSetup.h"
#include "Gfx/ShaderSetup.h"
#include "asset/idx_timed.h"
#include "frame_texture_data.h"
#include "graphics.h"
#include "media_texture.h"

namespace kovrender {

class TextureRenderObject : public Torvik::RenderObjectGroup {
 public:
  explicit TextureRenderObject(const std::string& name);
  ~TextureRenderObject() override;

  int32_t Init(Torvik::AppContext* ctx) override;
  void OnBeforeRender(Torvik::Camera* camera, const glm::vec4& viewport) override;
  void OnAfterRender(Torvik::Camera* camera) override;
  // Draws this object when all its textures are there, then the children.
  int32_t OnRender(Torvik::Camera* camera) override;

  virtual int RequiredTextureCount() const { return 1; }
  virtual bool NeedsVerticalFlip() { return false; }
  // Sampler names of the media textures, from the "RGB" set-up.
  virtual std::vector<std::string> TextureNames() const;
  virtual glm::vec2 GetFilteringBoxSize(int width, int height);
  virtual void UpdateParams(Torvik::Camera* camera, bool paramsChanged) = 0;
  virtual void Draw();
  virtual bool UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame, zor::IdxTimed timed);
  virtual glm::mat4 GetUVTransformMatrix() const;
  virtual std::map<std::string, Torvik::ShaderSetup> GetShaderSetups() const = 0;
  virtual void ApplyTexParam(MediaTexture* texture) = 0;

  // Fragment-stage bind slots of the TextureNames in the format's set-up.
  std::vector<int> TextureIndices(const std::string& format) const;
  std::vector<int> TextureIndicesSubPlane(const std::string& format, int subPlane) const;
  bool BindTexture(Torvik::ShaderStage::Code stage, const std::string& name, const Torvik::Id& texture);
  Torvik::Camera* CurrentCamera() const { return currentCamera_; }
  bool SetupPipelineGroup(const Torvik::PipelineSetup& pipeline);
  void SetOutputSize(std::pair<int, int> size) { outputSize_ = size; }

  const std::string& TextureFormat() const { return textureFormat_; }
  const Torvik::DrawState& GetDrawState() const { return drawState_; }

  // Filled by the factories and render models.
  float fixedBoxFilteringSize_ = 0.0f;
  int fractionalBoxFiltering_ = 0;
  bool ignoreTextureRotation_ = false;

 protected:
  // The TexFormatParam block of a media texture, ten rows.
  struct TexFormatParam {
    glm::mat4 uvTransform{1.0f};
    glm::mat4 colorMatrix{1.0f};
    glm::vec4 offsetAndBox{0.0f};  // x chroma offset, zw box size
    glm::vec4 size{0.0f};          // xy texture size
  };
  static_assert(sizeof(TexFormatParam) == 160, "TexFormatParam is ten rows");
  // The block of a media texture with this object's uv transform and box size.
  TexFormatParam MakeTexFormatParam(MediaTexture* texture);
  // Uploads a block of the current pipeline by its declared layout hash.
  void ApplyBlock(Torvik::ShaderStage::Code stage, int32_t slot, const void* data, uint32_t bytes);
  Torvik::Gfx* gfx() { return Torvik::RenderObject::gfx(); }
  const Torvik::ShaderSetup* CurrentSetup() const;

  bool paramsDirty_ = false;
  bool upsideDown_ = false;
  float rotation_ = 0.0f;
  bool mirrored_ = false;
  glm::mat4 textureMatrix_{1.0f};
  zor::IdxTimed timed_{0, 0.0};
  std::string textureFormat_;
  std::vector<std::weak_ptr<MediaTexture>> mediaTextures_;
  Torvik::DrawState drawState_;
  std::map<std::string, Torvik::Id> pipelineGroup_;
  // By format: the programs whose box sampling is one fetch.
  std::map<std::string, Torvik::Id> oneFetchPipelineGroup_;
  std::pair<int, int> outputSize_{0, 0};
  Torvik::Camera* currentCamera_ = nullptr;

 private:
  // Bind slots of the TextureNames with the suffix; empty when one is missing.
  std::vector<int> SlotsOf(const std::string& format, const std::string& suffix) const;
  // The format's pipeline, or its one-fetch form when the texture's box takes one fetch.
  void choosePipeline(const MediaTexture* texture);
  // GetShaderSetups, made once.
  const std::map<std::string, Torvik::ShaderSetup>& Setups() const;
  mutable std::map<std::string, Torvik::ShaderSetup> setups_;
};

// The set-ups of a program family by colour-format key.
template <typename RGB, typename NV12, typename YUV>
std::map<std::string, Torvik::ShaderSetup> ShaderFamily() {
  return {{"RGB", RGB::Setup()}, {"NV12", NV12::Setup()}, {"YUV", YUV::Setup()}};
}

// Column-major helpers of the uv transform.
glm::mat4 VerticalFlipMatrix();
// Texture coordinates mirrored left to right: u to 1 - u.
glm::mat4 HorizontalFlipMatrix();

}  // namespace kovrender
