/*
 * Draws a frame on a flat quad, either directly or through a remap texture filled from the frame's
 * side data. In both classes InitRenderResource makes the mesh and pipelines, UpdateParams
 * computes the matrices, applies the draw state and sends the parameter blocks, and ApplyTexParam
 * sends the texture format block. The remapping class also overrides UpdateMediaTextures, which
 * uploads the map and leaves its size and on/off switch in remapParams_ for the next UpdateParams.
 * Its texture has a resource label of its own, so it can be replaced without touching the mesh.
 */
#include "plane_render_object.h"

#include <glm/gtc/matrix_transform.hpp>

#include "Gfx/Gfx.h"
#include "equi_render_object.h"
#include "llog.h"
#include "mesh_builders.h"
#include "quad_programs.h"
#include "render_programs.h"

namespace kovrender {

namespace {

// Reads from right to left: object to world, world to camera, camera to clip space.
glm::mat4 Mvp(Torvik::Camera* camera, Torvik::Object3D* object) {
  return camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * object->GetWorldMatrix();
}

// The image layout goes into the mesh as a UV transform when it is built. The vertex layout must
// be the one the pipeline is made with, so both callers pass the same one twice.
Torvik::Id CreatePlaneMesh(Torvik::Gfx* g, const Torvik::VertexLayout& layout, ImageLayout imageLayout) {
  const Torvik::SetupAndData<Torvik::MeshSetup> mesh =
      BuildPlane(1.0f, 1, 1, layout, imageLayout.ResolvePlaneUVTransform());
  return g->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
}

}  // namespace

void EnableAlphaBlending(Torvik::BlendState& blend, Torvik::BlendFactor::Code srcAlpha,
                        Torvik::BlendFactor::Code dstAlpha) {
  blend.BlendEnabled = true;
  // Colour becomes source * a + target * (1 - a). Red 0.8 with alpha 0.25 over red 0.4 gives 0.2 +
  // 0.3 = 0.5.
  blend.SrcFactorRGB = Torvik::BlendFactor::SrcAlpha;
  blend.DstFactorRGB = Torvik::BlendFactor::OneMinusSrcAlpha;
  blend.SrcFactorAlpha = srcAlpha;
  blend.DstFactorAlpha = dstAlpha;
}

Torvik::PipelineSetup BlendedPlanePipeline(Torvik::Gfx* gfx, const Torvik::VertexLayout& layout) {
  Torvik::PipelineSetup setup = TexturedMeshPipeline(gfx, layout, false, Torvik::Face::Back);
  // Alpha is weighted like the colour: source alpha 0.5 over target alpha 1 leaves 0.25 + 0.5 =
  // 0.75.
  EnableAlphaBlending(setup.BlendState, Torvik::BlendFactor::SrcAlpha, Torvik::BlendFactor::OneMinusSrcAlpha);
  return setup;
}

const Torvik::VertexLayout& PlaneRenderObject::VertexLayout() { return Graphics::QuadLayout(); }

PlaneRenderObject::PlaneRenderObject(float width, float height, ImageLayout layout, const std::string& name)
    : TextureRenderObject(name), width_(width), height_(height), imageLayout_(layout) {}

PlaneRenderObject::~PlaneRenderObject() = default;

int32_t PlaneRenderObject::InitRenderResource() {
  Torvik::Gfx* g = gfx();
  drawState_.Mesh[0] = CreatePlaneMesh(g, VertexLayout(), imageLayout_);
  SetupPipelineGroup(BlendedPlanePipeline(g, VertexLayout()));
  // Copied here and not in UpdateParams, so a subclass that wants another depthWrite_ has to set
  // it before this runs.
  fsParam_.x = depthWrite_;
  return 0;
}

std::map<std::string, Torvik::ShaderSetup> PlaneRenderObject::GetShaderSetups() const {
  return ShaderFamily<NormalProgram, NormalProgram_NV12, NormalProgram_YUV>();
}

void PlaneRenderObject::UpdateParams(Torvik::Camera* camera, bool) {
  vsParam_ = Mvp(camera, this);
  gfx()->ApplyDrawState(drawState_);
  ApplyBlock(Torvik::ShaderStage::VS, 0, &vsParam_, sizeof(vsParam_));
  // Fragment slot 1 is used here because slot 0 belongs to the format block of ApplyTexParam.
  ApplyBlock(Torvik::ShaderStage::FS, 1, &fsParam_, sizeof(fsParam_));
}

void PlaneRenderObject::ApplyTexParam(MediaTexture* texture) {
  // Without a texture the block sent earlier stays in force.
  if (!texture) return;
  texParam_ = MakeTexFormatParam(texture);
  ApplyBlock(Torvik::ShaderStage::FS, 0, &texParam_, sizeof(texParam_));
}

ReMapPlaneRenderObject::ReMapPlaneRenderObject(float width, float height, ImageLayout layout, const std::string& name)
    : TextureRenderObject(name), width_(width), height_(height), imageLayout_(layout) {}

ReMapPlaneRenderObject::~ReMapPlaneRenderObject() { DestroyRemapTexture(); }

void ReMapPlaneRenderObject::ReleaseRenderResource() {
  DestroyRemapTexture();
  TextureRenderObject::ReleaseRenderResource();
}

int32_t ReMapPlaneRenderObject::InitRenderResource() {
  Torvik::Gfx* g = gfx();
  drawState_.Mesh[0] = CreatePlaneMesh(g, PlaneRenderObject::VertexLayout(), imageLayout_);
  SetupPipelineGroup(BlendedPlanePipeline(g, PlaneRenderObject::VertexLayout()));
  return 0;
}

std::map<std::string, Torvik::ShaderSetup> ReMapPlaneRenderObject::GetShaderSetups() const {
  return ShaderFamily<PlaneRemap, PlaneRemap_NV12, PlaneRemap_YUV>();
}

void ReMapPlaneRenderObject::UpdateParams(Torvik::Camera* camera, bool) {
  vsParam_[0] = Mvp(camera, this);
  vsParam_[1] = glm::mat4(1.0f);
  if (!ignoreTextureRotation_ && rotation_ != 0.0f) {
    // Turns the UVs about the picture's centre: move (0.5, 0.5) to the origin, rotate, move back.
    // The constant converts degrees to radians. At 90 degrees UV (1, 0.5) becomes (0.5, 0), then
    // (0, 0.5), and ends at (0.5, 1).
    vsParam_[1] = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 0.0f)) *
                  glm::rotate(glm::mat4(1.0f), rotation_ * 0.017453292f, glm::vec3(0.0f, 0.0f, 1.0f)) *
                  glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, -0.5f, 0.0f));
  }
  // Multiplied from the left, so the mirror acts after the rotation. In the other order a 90
  // degree turn would make it flip the other axis.
  if (!ignoreTextureRotation_ && mirrored_) vsParam_[1] = HorizontalFlipMatrix() * vsParam_[1];
  gfx()->ApplyDrawState(drawState_);
  ApplyBlock(Torvik::ShaderStage::VS, 0, vsParam_, sizeof(vsParam_));
  ApplyBlock(Torvik::ShaderStage::FS, 1, remapParams_, sizeof(remapParams_));
}

void ReMapPlaneRenderObject::ApplyTexParam(MediaTexture* texture) {
  if (!texture) return;
  texParam_ = MakeTexFormatParam(texture);
  ApplyBlock(Torvik::ShaderStage::FS, 0, &texParam_, sizeof(texParam_));
}

glm::mat4 ReMapPlaneRenderObject::GetUVTransformMatrix() const {
  return upsideDown_ ? VerticalFlipMatrix() : glm::mat4(1.0f);
}

// Can run more than once, as when the destructor follows ReleaseRenderResource: the label is
// reset, so the second call destroys nothing. Without an app context the handles are merely
// forgotten.
void ReMapPlaneRenderObject::DestroyRemapTexture() {
  if (remapLabel_ != Torvik::InvalidResourceLabel && appContext_) gfx()->DestroyResources(remapLabel_);
  remapLabel_ = Torvik::InvalidResourceLabel;
  remapTexture_ = Torvik::Id::InvalidId();
}

bool ReMapPlaneRenderObject::CreateRemapTexture(int width, int height) {
  Torvik::Gfx* g = gfx();
  // Two 32-bit floats per texel, which matches the 8 bytes per entry that UpdateMediaTextures
  // checks for.
  Torvik::TextureSetup setup = Torvik::TextureSetup::FromPixelData2D(width, height, 1, Torvik::PixelFormat::RG32F);
  setup.TextureUsage = Torvik::Usage::Dynamic;
  // The texels are coordinates, not colours. Nearest sampling returns them as stored instead of
  // blending two unrelated positions.
  setup.Sampler.MinFilter = Torvik::TextureFilterMode::Nearest;
  setup.Sampler.MagFilter = Torvik::TextureFilterMode::Nearest;
  setup.Sampler.WrapU = Torvik::TextureWrapMode::ClampToEdge;
  setup.Sampler.WrapV = Torvik::TextureWrapMode::ClampToEdge;
  g->PushResourceLabel();
  remapTexture_ = g->CreateResource(setup);
  remapLabel_ = g->PopResourceLabel();
  return remapTexture_.IsValid();
}

bool ReMapPlaneRenderObject::UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame, zor::IdxTimed timed) {
  // The base class must accept the frame first; if it refuses, the remap state stays as it was.
  if (!TextureRenderObject::UpdateMediaTextures(frame, timed)) return false;
  Torvik::Gfx* g = gfx();
  const std::shared_ptr<ImageCPUData> map = frame->GetSideDataByUsage(ImageCPUData::kRemapMap);
  int mapWidth = 2, mapHeight = 2;
  if (map) {
    mapWidth = map->GetWidth();
    mapHeight = map->GetHeight();
    // Computed in 64 bits, as the side data sets the dimensions. A 1920 x 1080 map needs
    // 16,588,800 bytes. A mismatch switches the remap off before anything is uploaded.
    const int64_t bytes = int64_t(mapWidth) * mapHeight * 8;
    if (mapWidth <= 0 || mapHeight <= 0 || int64_t(map->GetData().Size()) != bytes) {
      LOG(3) << "remap map of " << mapWidth << "x" << mapHeight << " holds " << map->GetData().Size()
             << " bytes, expected " << bytes << "; remap off";
      remapParams_[1].x = 0.0f;
      return false;
    }
    if (remapTexture_.IsValid()) {
      const Torvik::TextureSetup current = g->QueryTextureSetup(remapTexture_);
      // A texture of another size is dropped, which also resets the label and so triggers the
      // creation below. The 2 x 2 placeholder gives way to the first larger map like this; a map
      // of the same size reuses the texture.
      if (current.Width != mapWidth || current.Height != mapHeight) DestroyRemapTexture();
    }
    if (remapLabel_ == Torvik::InvalidResourceLabel && !CreateRemapTexture(mapWidth, mapHeight)) return false;
    Torvik::ImageDataAttrs attrs;
    attrs.NumFaces = 1;
    attrs.NumMipMaps = 1;
    attrs.Offsets[0][0] = 0;
    attrs.Sizes[0][0] = int32_t(bytes);
    g->UpdateTexture(remapTexture_, map->GetData().Data(), attrs);
    remapParams_[1].x = 1.0f;
  } else {
    // The shader's remap slot needs a texture even when no map came, so a 2 x 2 one is made if
    // none exists. An earlier map may stay bound; only the switch turns it off.
    if (!remapTexture_.IsValid() && !CreateRemapTexture(2, 2)) return false;
    remapParams_[1].x = 0.0f;
  }
  BindTexture(Torvik::ShaderStage::FS, "uvReMapTexture", remapTexture_);
  const MediaTexture* first = frame->GetTextureData(0).mediaTexture.get();
  // The map's entries are source pixels, so the frame's size travels with the map's: a 64 x 32 map
  // for a 1920 x 1080 frame gives (64, 32, 1920, 1080).
  remapParams_[0] = glm::vec4(float(mapWidth), float(mapHeight), float(first->GetWidth()), float(first->GetHeight()));
  return true;
}

}  // namespace kovrender
