// A frame's texture flat on a quad, and the same quad looked up through a UV
// remap map that arrives with the frame.
#pragma once

#include "Gfx/TextureSetup.h"
#include "image_layout.h"
#include "texture_render_object.h"

namespace kovrender {

class PlaneRenderObject : public TextureRenderObject {
 public:
  PlaneRenderObject(float width, float height, ImageLayout layout, const std::string& name);
  ~PlaneRenderObject() override;

  int32_t InitRenderResource() override;
  void UpdateParams(Torvik::Camera* camera, bool paramsChanged) override;
  std::map<std::string, Torvik::ShaderSetup> GetShaderSetups() const override;
  void ApplyTexParam(MediaTexture* texture) override;

  // {position: Float3, texcoord0: Float2}.
  static const Torvik::VertexLayout& VertexLayout();

 protected:
  TexFormatParam texParam_;
  glm::mat4 vsParam_{1.0f};
  glm::vec4 fsParam_{-1.0f, 0.0f, 0.0f, 0.0f};
  float width_;
  float height_;
  ImageLayout imageLayout_;
  float depthWrite_ = -1.0f;
};

class ReMapPlaneRenderObject : public TextureRenderObject {
 public:
  ReMapPlaneRenderObject(float width, float height, ImageLayout layout, const std::string& name);
  ~ReMapPlaneRenderObject() override;

  int32_t InitRenderResource() override;
  void UpdateParams(Torvik::Camera* camera, bool paramsChanged) override;
  std::map<std::string, Torvik::ShaderSetup> GetShaderSetups() const override;
  void ApplyTexParam(MediaTexture* texture) override;
  // Takes the remap map of the frame (side data of usage 6: per texel the
  // source pixel x, y as two floats) into the remap texture.
  bool UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame, zor::IdxTimed timed) override;
  void ReleaseRenderResource() override;
  // The vertical flip when upside down; the rotation goes to the vertex stage.
  glm::mat4 GetUVTransformMatrix() const override;

  const Torvik::Id& RemapTexture() const { return remapTexture_; }
  bool RemapOn() const { return remapParams_[1].x > 0.0f; }

 private:
  void DestroyRemapTexture();
  bool CreateRemapTexture(int width, int height);

  TexFormatParam texParam_;
  glm::mat4 vsParam_[2] = {glm::mat4(1.0f), glm::mat4(1.0f)};
  glm::vec4 remapParams_[2] = {glm::vec4(0.0f), glm::vec4(0.0f)};
  float width_;
  float height_;
  ImageLayout imageLayout_;
  Torvik::ResourceLabel remapLabel_ = Torvik::InvalidResourceLabel;
  Torvik::Id remapTexture_;
};

// Colour blended by the source alpha; the alpha by the given factors.
void EnableAlphaBlending(Torvik::BlendState& blend, Torvik::BlendFactor::Code srcAlpha,
                         Torvik::BlendFactor::Code dstAlpha);

// The pipeline of the plane objects: alpha blending, depth less-or-equal
// with writes, no culling.
Torvik::PipelineSetup BlendedPlanePipeline(Torvik::Gfx* gfx, const Torvik::VertexLayout& layout);

}  // namespace kovrender
