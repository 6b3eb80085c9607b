// One fisheye lens drawn with a rotation per vertex: on a sphere seen from
// its centre (with culling of the triangles out of view), or flat as an
// equirectangular picture. A sequence stabiliser, when a client attaches one,
// gives each vertex the rotation of the instant its sensor row was exposed.
#pragma once

#include <array>
#include <vector>

#include <glm/mat3x3.hpp>

#include "Engine/Base/RectilinearCamera.h"
#include "Gfx/SetupAndData.h"
#include "fisheye_render_object.h"

namespace kovrender {

class SequenceStabilizer;

// L = R x T x C of lens `index`: R the lens model's rotation, T the half-turn
// about z (skipped for lens 1 behind a first lens of type 32), C the axis change.
glm::mat3 SingleFisheyeLensRotation(const FisheyeObjectSetup& setup, int index);

// Vertex layouts of the two streams: {position Float3, texcoord0 Float2} and
// the three columns of each vertex's rotation.
const Torvik::VertexLayout& SingleFisheyeMeshLayout();
const Torvik::VertexLayout& SingleFisheyeRotationLayout();
// The per-vertex rotation stream (slot 1) of `rotations`, replaced per update.
Torvik::Id CreateVertexRotationStream(Torvik::Gfx* g, const std::vector<glm::mat3>& rotations);
// Textured-mesh pipeline with the rotation stream as second input; without
// depth and culling for the flat objects.
Torvik::PipelineSetup VertexRotationPipeline(Torvik::Gfx* g, const Torvik::VertexLayout& meshLayout, bool depthAndCull);
// Sphere direction of each plane vertex from its texcoord0 (u the longitude, v from the bottom).
std::vector<glm::vec3> PlaneMeshDirections(const Torvik::SetupAndData<Torvik::MeshSetup>& mesh);
// The plane mesh of `setup` into slot 0 of `drawState` and an identity rotation
// per vertex (`rotations`) into slot 1; returns the sphere direction of each vertex.
std::vector<glm::vec3> CreatePlaneRotationMeshes(Torvik::Gfx* g, const FisheyeObjectSetup& setup,
                                                 Torvik::DrawState* drawState, std::vector<glm::mat3>* rotations);
// Indexed sphere mesh with a stream index buffer: position, texcoord0 and, with
// `coords1`, texcoord1 of each vertex.
Torvik::SetupAndData<Torvik::MeshSetup> BuildRotationSphereMesh(const Torvik::VertexLayout& layout,
                                                                const std::vector<glm::vec3>& positions,
                                                                const std::vector<glm::vec2>& coords0,
                                                                const std::vector<glm::vec2>* coords1,
                                                                const std::vector<uint16_t>& triangles);

class DynamicVertexSingleFisheyeRenderObject : public FisheyeRenderObject {
 public:
  DynamicVertexSingleFisheyeRenderObject(const FisheyeObjectSetup& setup, uint64_t fisheyeIndex, std::string name);
  ~DynamicVertexSingleFisheyeRenderObject() override;

  int32_t InitRenderResource() override;
  int RequiredTextureCount() const override { return 1; }
  void UpdateParams(Torvik::Camera* camera, bool frameUpdated) override;
  void Draw() override;
  std::map<std::string, Torvik::ShaderSetup> GetShaderSetups() const override;
  void ApplyTexParam(MediaTexture* texture) override;

  void UpdateDynamicSingleFisheyeSphere(SequenceStabilizer* stabilizer, zor::IdxTimed timed, const glm::mat4& mv,
                                        Torvik::Camera* camera, bool frameUpdated);
  bool CheckSyncViewState(const glm::mat4& view, Torvik::PerspectiveCamera* camera);

  int VisibleIndexCount() const { return visibleIndexCount_; }
  size_t VertexCount() const { return positions_.size(); }
  const std::vector<glm::mat3>& VertexRotations() const { return rotations_; }

 protected:
  struct VertexRecord {
    uint16_t index;
    double timeMs;
  };
  int SetupDynamicSingleFisheyeSphere();

  TexFormatParam texParam_;
  glm::mat4 vsParam_{1.0f};
  glm::vec4 fsParam_{0.0f};
  std::vector<glm::mat3> rotations_;
  std::vector<glm::vec2> texcoords_;
  std::vector<glm::vec3> positions_;
  std::vector<uint16_t> triangles_;
  int fisheyeIndex_;
  int visibleIndexCount_ = 0;
  struct {
    glm::mat4 view{1.0f};
    float fov = 0, aspect = 0, far = 0, near = 0, zoom = 1;
  } viewCache_;
};

class DynamicVertexSingleFisheyeStitchObject : public FisheyeRenderObject {
 public:
  DynamicVertexSingleFisheyeStitchObject(const FisheyeObjectSetup& setup, float longitudeRange, uint64_t fisheyeIndex,
                                         const std::string& name);
  ~DynamicVertexSingleFisheyeStitchObject() override;

  int32_t InitRenderResource() override;
  int RequiredTextureCount() const override { return 1; }
  void UpdateParams(Torvik::Camera* camera, bool frameUpdated) override;
  std::map<std::string, Torvik::ShaderSetup> GetShaderSetups() const override;
  void ApplyTexParam(MediaTexture* texture) override;

  void UpdateDynamicSingleFisheyePlane(SequenceStabilizer* stabilizer, zor::IdxTimed timed, bool frameUpdated);
  const std::vector<glm::mat3>& VertexRotations() const { return rotations_; }
  int UploadCount() const { return uploads_; }

 protected:
  TexFormatParam texParam_;
  float longitudeRange_;
  int64_t fisheyeIndex_;
  std::vector<glm::mat3> rotations_;
  glm::mat3 lensRotation_{1.0f};
  std::vector<glm::vec3> directions_;
  glm::vec4 vsParam_[21];
  glm::vec4 fsParam_{0.0f};
  int uploads_ = 0;
};

}  // namespace kovrender
