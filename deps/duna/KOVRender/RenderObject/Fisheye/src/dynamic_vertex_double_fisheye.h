// A lens pair drawn with a rotation per vertex: flat as an equirectangular
// picture (lens projection per vertex on the GPU) or on a sphere seen from its
// centre (lens coordinates per vertex on the CPU, culling of the triangles out
// of view). A sequence stabiliser, when a client attaches one, gives each
// vertex the rotation of the instant its sensor row was exposed.
#pragma once

#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Engine/Base/RectilinearCamera.h"
#include "fisheye_render_object.h"

namespace kovrender {

class SequenceStabilizer;

// Lens rotation of lens 0 (x, y, z -> z, x, y after the lens model's
// rotation) or lens 1 (x, y, z -> -z, -x, y). Throws std::out_of_range past the model.
glm::mat3 DoubleFisheyeLensRotation(const FisheyeModel& model, int index);
// The IMU-to-body rotation of an offset, its rows in the first three columns;
// the identity when the offset gives none.
glm::mat4 ImuToBodyRows(const std::string& offset);
// Shorter-path slerp; a linear mix, not normalised, when the two nearly agree.
glm::quat BandSlerp(glm::quat a, glm::quat b, float t);

class DynamicVertexDoubleFisheyeStitchObject : public FisheyeRenderObject {
 public:
  DynamicVertexDoubleFisheyeStitchObject(const FisheyeObjectSetup& setup, const std::string& name);
  ~DynamicVertexDoubleFisheyeStitchObject() override;

  int32_t InitRenderResource() override;
  int RequiredTextureCount() const override;
  void UpdateParams(Torvik::Camera* camera, bool frameUpdated) override;
  std::map<std::string, Torvik::ShaderSetup> GetShaderSetups() const override;
  void ApplyTexParam(MediaTexture* texture) override;

  void UpdateDynamicDoubleFisheyePlane(SequenceStabilizer* stabilizer, zor::IdxTimed timed, bool frameUpdated);
  const std::vector<glm::mat3>& VertexRotations() const { return rotations_; }
  const glm::vec4* VSParam() const { return vsParam_; }
  glm::vec4 FSParam() const { return fsParam_; }
  int UploadCount() const { return uploads_; }

 protected:
  bool TwoTextures() const { return setup_.imageLayout == ImageLayout::RESPECTIVE_2_IMAGES; }
  int SetupDynamicDoubleFisheyePlane();

  TexFormatParam texParam_;
  glm::vec4 vsParam_[28];
  glm::vec4 fsParam_{0.0f};
  std::vector<glm::mat3> rotations_;
  glm::mat3 leftRotation_{1.0f};
  glm::mat3 rightRotation_{1.0f};
  std::vector<glm::vec3> directions_;
  int uploads_ = 0;
};

class DynamicVertexDoubleFisheyeRenderObject : public FisheyeRenderObject {
 public:
  DynamicVertexDoubleFisheyeRenderObject(const FisheyeObjectSetup& setup, std::string name);
  ~DynamicVertexDoubleFisheyeRenderObject() override;

  int32_t InitRenderResource() override;
  int RequiredTextureCount() const override;
  void UpdateParams(Torvik::Camera* camera, bool frameUpdated) override;
  void Draw() override;
  std::map<std::string, Torvik::ShaderSetup> GetShaderSetups() const override;
  void ApplyTexParam(MediaTexture* texture) override;

  void UpdateDynamicDoubleFisheyeSphere(SequenceStabilizer* stabilizer, zor::IdxTimed timed, const glm::mat4& view,
                                        Torvik::Camera* camera, bool frameUpdated);
  bool CheckSyncViewState(const glm::mat4& view, Torvik::PerspectiveCamera* camera);

  int VisibleIndexCount() const { return visibleIndexCount_; }
  size_t VertexCount() const { return positions_.size(); }
  size_t TriangleIndexCount() const { return triangles_.size(); }
  const std::vector<glm::mat3>& VertexRotations() const { return rotations_; }
  const std::vector<glm::vec2>& LeftCoords() const { return leftCoords_; }
  const std::vector<glm::vec2>& RightCoords() const { return rightCoords_; }
  glm::vec4 FSParam() const { return fsParam_; }

  bool cullInvisible = true;

 protected:
  bool TwoTextures() const { return setup_.imageLayout == ImageLayout::RESPECTIVE_2_IMAGES; }
  int SetupDynamicDoubleFisheyeSphere();

  std::vector<glm::mat3> rotations_;
  std::vector<glm::vec3> positions_;
  std::vector<glm::vec2> leftCoords_;
  std::vector<glm::vec2> rightCoords_;
  std::vector<uint16_t> triangles_;
  uint32_t visibleIndexCount_ = 0;
  struct {
    glm::mat4 view{1.0f};
    float fov = 0, aspect = 1, far = 0, near = 0, zoom = 1;
  } lastView_;
  glm::mat4 vsParam_[2]{glm::mat4(1.0f), glm::mat4(1.0f)};
  glm::vec4 fsParam_{0.0f};
  TexFormatParam texParam_;
};

}  // namespace kovrender
