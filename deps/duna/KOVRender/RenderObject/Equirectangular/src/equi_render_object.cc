/*
 * Draws equirectangular pictures on a sphere or on a plane. CreateObject copies the model settings
 * into a setup and picks the class, whose InitRenderResource then builds the mesh and the
 * pipeline. UpdateParams applies the draw state through Mvp and then sends the matrices to vertex
 * block 0 and fragment block 1, while ApplyTexParam fills fragment block 0 with the texture
 * format. The sphere applies its rotation to the vertices; the planes keep their mesh still and
 * pass the inverse rotation to the fragment stage.
 */
#include "equi_render_object.h"

#include <cmath>
#include <cstring>

#include <glm/gtc/quaternion.hpp>

#include "Gfx/Gfx.h"
#include "fisheye_programs.h"
#include "llog.h"
#include "mesh_builders.h"
#include "quad_programs.h"

namespace kovrender {

Torvik::PipelineSetup TexturedMeshPipeline(Torvik::Gfx* gfx, const Torvik::VertexLayout& layout, bool cull,
                                           Torvik::Face::Code culledFace) {
  Torvik::PipelineSetup setup;
  setup.PrimType = Torvik::PrimitiveType::Triangles;
  setup.Layouts[0] = layout;
  setup.BlendColor = glm::vec4(1.0f);
  setup.BlendState.DepthFormat = Torvik::PixelFormat::DEPTH;
  // LessEqual lets a surface at the same depth as an earlier one still be drawn over it.
  setup.DepthStencilState.DepthCmpFunc = Torvik::CompareFunc::LessEqual;
  setup.DepthStencilState.DepthWriteEnabled = true;
  setup.RasterizerState.CullFaceEnabled = cull;
  setup.RasterizerState.CullFace = culledFace;
  // Only the low four bits of the sample count are kept, so 4 stays 4.
  setup.RasterizerState.SampleCount = gfx->GfxSetup().SampleCount & 0xf;
  return setup;
}

const Torvik::VertexLayout& EquiRenderObject::VertexLayout() { return Graphics::QuadLayout(); }

// The object is created with new and returned as a raw pointer, so the caller takes over its
// lifetime. Types other than the three in the switch fail the CHECK.
EquiRenderObject* EquiRenderObject::CreateObject(const RenderModelType& type, VideoStream stream) {
  EquiObjectSetup setup;
  setup.sphereSlices = uint32_t(type.GetSphereSlices());
  // The stack count is narrowed to eight bits and must not exceed 255; the slice count has no such
  // limit.
  setup.sphereStacks = uint8_t(type.GetSphereStacks());
  setup.imageLayout = stream == VideoStream::kSecondary ? type.GetSecondaryStreamImageLayout() : type.GetImageLayout();
  setup.inputEquiType = type.GetInputEquiType();
  setup.maxVerticalAngle = type.GetMaxVerticalAngle();
  EquiRenderObject* object = nullptr;
  switch (int(type.GetType())) {
    case 3: object = new EquiSphereRenderObject(setup, "EquiSphereRenderObject"); break;
    case 12: object = new EquiPlaneRenderObject(setup, "EquiPlaneRenderObject"); break;
    case 15: object = new MercatorPlaneRenderObject(setup, "MercatorPlaneRenderObject"); break;
    default: CHECK(false) << "RenderModelType is not EquiRenderObject";
  }
  object->fixedBoxFilteringSize_ = type.fixedBoxFilteringSize_;
  object->fractionalBoxFiltering_ = type.fractionalBoxFilteringSize_;
  return object;
}

// The pipeline takes its layout from VertexLayout(), so the mesh handed in must have been built
// with that same layout.
int32_t EquiRenderObject::InitWithMesh(const Torvik::SetupAndData<Torvik::MeshSetup>& mesh,
                                       Torvik::Face::Code culledFace) {
  Torvik::Gfx* g = gfx();
  drawState_.Mesh[0] = g->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  SetupPipelineGroup(TexturedMeshPipeline(g, VertexLayout(), true, culledFace));
  return 0;
}

// Besides returning the matrix, this applies the draw state, which is why each UpdateParams calls
// it before its first ApplyBlock. Read from right to left, the product goes from model to world,
// to camera, to clip space.
glm::mat4 EquiRenderObject::Mvp(Torvik::Camera* camera) {
  gfx()->ApplyDrawState(drawState_);
  return camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix();
}

void EquiRenderObject::ApplyTexParam(MediaTexture* texture) {
  // Without a texture the block sent earlier is left unchanged.
  if (!texture) return;
  texParam_ = MakeTexFormatParam(texture);
  ApplyBlock(Torvik::ShaderStage::FS, 0, &texParam_, sizeof(texParam_));
}

// The sphere culls back faces and the planes cull front faces. The input type and image layout go
// into the sphere's mesh only; BuildPlane gets neither.
int32_t EquiSphereRenderObject::InitRenderResource() {
  return InitWithMesh(BuildSphere(setup_.radius, setup_.sphereSlices, setup_.sphereStacks, VertexLayout(),
                                  setup_.inputEquiType, setup_.imageLayout, glm::mat4(1.0f)),
                      Torvik::Face::Back);
}

int32_t EquiPlaneRenderObject::InitRenderResource() {
  return InitWithMesh(BuildPlane(setup_.radius, setup_.sphereSlices, setup_.sphereStacks, VertexLayout(), glm::mat3(1.0f)),
                      Torvik::Face::Front);
}

int32_t MercatorPlaneRenderObject::InitRenderResource() {
  return InitWithMesh(BuildPlane(setup_.radius, setup_.sphereSlices, setup_.sphereStacks, VertexLayout(), glm::mat3(1.0f)),
                      Torvik::Face::Front);
}

std::map<std::string, Torvik::ShaderSetup> EquiSphereRenderObject::GetShaderSetups() const {
  return ShaderFamily<NormalProgram, NormalProgram_NV12, NormalProgram_YUV>();
}
std::map<std::string, Torvik::ShaderSetup> EquiPlaneRenderObject::GetShaderSetups() const {
  return ShaderFamily<EquiPlaneProgram, EquiPlaneProgram_NV12, EquiPlaneProgram_YUV>();
}
std::map<std::string, Torvik::ShaderSetup> MercatorPlaneRenderObject::GetShaderSetups() const {
  return ShaderFamily<MercatorPlaneProgram, MercatorPlaneProgram_NV12, MercatorPlaneProgram_YUV>();
}

void EquiPlaneRenderObject::UpdateParams(Torvik::Camera* camera, bool) {
  const glm::mat4 mvp = Mvp(camera);
  const glm::mat4 s = IsStabilizerEnabled() ? GetStablizationMatrix() : glm::mat4(1.0f);
  const glm::mat4 vs[2] = {mvp, glm::mat4(1.0f)};
  // The mesh does not turn. The fragment stage gets the stabilizing rotation followed by the
  // inverse sphere rotation.
  const glm::mat4 fs = glm::inverse(sphereRotation_) * s;
  ApplyBlock(Torvik::ShaderStage::VS, 0, vs, sizeof(vs));
  ApplyBlock(Torvik::ShaderStage::FS, 1, &fs, sizeof(fs));
  rotationState = glm::inverse(glm::quat_cast(sphereRotation_)) * GetStablizationQuat();
}

void EquiSphereRenderObject::UpdateParams(Torvik::Camera* camera, bool) {
  const glm::mat4 mvp = Mvp(camera);
  glm::mat4 s(1.0f);
  if (!IsStabilizerEnabled()) {
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    // An orientation delivered with a frame is used for one call and then reset to identity. It is
    // read only while the stabilizer is off.
    if (frameOrientation != identity) {
      s = QuatToMatrix(frameOrientation);
      frameOrientation = identity;
    }
  } else {
    s = glm::inverse(GetStablizationMatrix());
  }
  // From right to left, a vertex gets the stabilizing or frame rotation first, then the sphere
  // rotation, then the camera transform.
  const glm::mat4 vs = mvp * sphereRotation_ * s;
  const glm::vec4 fs(-1.0f, 0.0f, 0.0f, 0.0f);
  ApplyBlock(Torvik::ShaderStage::VS, 0, &vs, sizeof(vs));
  ApplyBlock(Torvik::ShaderStage::FS, 1, &fs, sizeof(fs));
  rotationState = glm::inverse(camera->GetQuaternion()) * glm::quat_cast(sphereRotation_) *
                  glm::inverse(GetStablizationQuat());
}

// The base class updates the textures first, so a false result caused by the side data comes after
// they have been taken over. A frame without side data succeeds and leaves the stored orientation
// alone.
bool EquiSphereRenderObject::UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame, zor::IdxTimed timed) {
  if (!TextureRenderObject::UpdateMediaTextures(frame, timed)) return false;
  const std::shared_ptr<ImageCPUData> side = frame->GetSideDataByUsage(ImageCPUData::kRotationQuat);
  if (!side) return true;
  if (side->GetData().Size() != 16) {
    LOG(2) << "please check data size.expect 4 float data, which contains glm::quat<float>.";
    return false;
  }
  // The 16 bytes are four floats with w first, the order in which the glm::quat constructor takes
  // them. Copying them out avoids relying on the alignment of the buffer.
  float wxyz[4];
  std::memcpy(wxyz, side->GetData().Data(), 16);
  frameOrientation = glm::quat(wxyz[0], wxyz[1], wxyz[2], wxyz[3]);
  return true;
}

void MercatorPlaneRenderObject::UpdateParams(Torvik::Camera* camera, bool) {
  const glm::mat4 mvp = Mvp(camera);
  const glm::mat4 vs[2] = {mvp, glm::mat4(1.0f)};
  struct {
    glm::mat4 rotation;
    glm::vec4 top;
  } fs{glm::inverse(sphereRotation_), glm::vec4(0.0f)};
  const float a = setup_.maxVerticalAngle;
  // This is the Mercator height of the top edge, ln(sec a + tan a). At 60 degrees it is ln(2 +
  // 1.732), about 1.317. The angle must stay below 90 degrees, where the cosine reaches zero and
  // the height grows without limit.
  fs.top.x = std::log(1.0f / std::cos(a) + std::tan(a));
  ApplyBlock(Torvik::ShaderStage::VS, 0, vs, sizeof(vs));
  ApplyBlock(Torvik::ShaderStage::FS, 1, &fs, sizeof(fs));
}

// The map reaches equally far above and below the equator, hence the factor 2: 60 degrees gives
// about 2.634.
float MercatorPlaneRenderObject::GetYSize(float angle) {
  return 2.0f * std::log(1.0f / std::cos(angle) + std::tan(angle));
}

}  // namespace kovrender
