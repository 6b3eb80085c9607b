// Objects that draw a frame that already is an equirectangular panorama: on
// a sphere around the viewer, flat after rotating the viewing sphere, or
// flat in Mercator projection cut at a maximum latitude.
#pragma once

#include "Gfx/MeshSetup.h"
#include "Gfx/SetupAndData.h"
#include "equirectangular_type.h"
#include "image_layout.h"
#include "render_model_type.h"
#include "spherical_render_object.h"

namespace kovrender {

struct EquiObjectSetup {
  float radius = 1.0f;
  uint32_t sphereSlices = 100;
  uint8_t sphereStacks = 50;
  ImageLayout imageLayout{};
  EquirectangularType inputEquiType{};
  float maxVerticalAngle = 0.0f;  // radians
};

enum class VideoStream : int32_t { kMain = 0, kSecondary = 1 };

class EquiRenderObject : public SphericalRenderObject {
 public:
  EquiRenderObject(const EquiObjectSetup& setup, const std::string& name) : SphericalRenderObject(name), setup_(setup) {}

  // Types 3 (sphere), 12 (plane) and 15 (Mercator plane); another type fails a check.
  static EquiRenderObject* CreateObject(const RenderModelType& type, VideoStream stream);

  bool IsFisheyeObject() override { return false; }
  void ApplyTexParam(MediaTexture* texture) override;
  const EquiObjectSetup& ObjectSetup() const { return setup_; }

  // {position: Float3, texcoord0: Float2}.
  static const Torvik::VertexLayout& VertexLayout();

 protected:
  // Builds the mesh into slot 0 and the three pipelines, culling the given face.
  int32_t InitWithMesh(const Torvik::SetupAndData<Torvik::MeshSetup>& mesh, Torvik::Face::Code culledFace);
  glm::mat4 Mvp(Torvik::Camera* camera);

  EquiObjectSetup setup_;
  TexFormatParam texParam_;
};

class EquiSphereRenderObject : public EquiRenderObject {
 public:
  using EquiRenderObject::EquiRenderObject;
  int32_t InitRenderResource() override;
  void UpdateParams(Torvik::Camera* camera, bool paramsChanged) override;
  std::map<std::string, Torvik::ShaderSetup> GetShaderSetups() const override;
  // Takes the frame's orientation (side data of usage 8: w, x, y, z floats).
  bool UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame, zor::IdxTimed timed) override;
};

class EquiPlaneRenderObject : public EquiRenderObject {
 public:
  using EquiRenderObject::EquiRenderObject;
  int32_t InitRenderResource() override;
  void UpdateParams(Torvik::Camera* camera, bool paramsChanged) override;
  std::map<std::string, Torvik::ShaderSetup> GetShaderSetups() const override;
};

class MercatorPlaneRenderObject : public EquiRenderObject {
 public:
  using EquiRenderObject::EquiRenderObject;
  int32_t InitRenderResource() override;
  void UpdateParams(Torvik::Camera* camera, bool paramsChanged) override;
  std::map<std::string, Torvik::ShaderSetup> GetShaderSetups() const override;
  static float GetXSize(float angle) { return angle; }
  // Height of a Mercator map cut at latitude +-angle.
  static float GetYSize(float angle);
};

// The pipeline template of the textured meshes: triangles, depth less-or-equal
// with writes, culling of the given face, the context's sample count.
Torvik::PipelineSetup TexturedMeshPipeline(Torvik::Gfx* gfx, const Torvik::VertexLayout& layout, bool cull,
                                           Torvik::Face::Code culledFace);

}  // namespace kovrender
