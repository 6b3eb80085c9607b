/*
 * Draws one picture either as a curved patch turned to its direction on the sphere, or through a
 * plane whose shader receives the inverse of that turn. The render object owns the texture and
 * draw state, and hands the geometry, shader and uniforms to a mesh strategy picked at
 * construction. InitRenderResource builds mesh, shader and pipeline, then loads the picture
 * through SetAsset; OnRender binds them, uploads matrices worked out anew and draws. Position,
 * turn, flip and stabilizer are plain state read at the next draw, so changing them rebuilds
 * nothing on the GPU.
 */
#include "sticker_render_object.h"

#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Gfx/Gfx.h"
#include "Gfx/TextureSetup.h"
#include "image_utils.h"
#include "llog.h"
#include "graphics.h"
#include "mesh_builders.h"
#include "plane_render_object.h"
#include "render_programs.h"
#include "texture_util.h"

namespace kovrender {

namespace {

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

Torvik::Id CreateMeshFrom(Torvik::Gfx* gfx, const Torvik::SetupAndData<Torvik::MeshSetup>& mesh) {
  return gfx->CreateResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
}

}  // namespace

// Both meshes are built with this layout and InitRenderResource makes the pipeline from it, so the
// three must change together.
const Torvik::VertexLayout& StickerMesh::VertexLayout() { return Graphics::QuadLayout(); }

Torvik::Id SphereStickerMesh::CreateShader(Torvik::Gfx* gfx) { return gfx->CreateResource(NormalProgram2::Setup()); }

// The sticker's size is baked into the vertices here. The identity matrix leaves the patch in its
// rest place, and ApplyParams turns it to its direction at draw time.
Torvik::Id SphereStickerMesh::CreateMesh(Torvik::Gfx* gfx, float radius, float width, float height) {
  return CreateMeshFrom(gfx, BuildSticker(radius, width, height, 20, 20, VertexLayout(), glm::mat4(1.0f)));
}

void SphereStickerMesh::SetupPipeline(Torvik::PipelineSetup& setup) {
  // Front faces are culled, so the patch shows where its triangles face away from the viewer.
  setup.RasterizerState.CullFaceEnabled = true;
  setup.RasterizerState.CullFace = Torvik::Face::Front;
}

void SphereStickerMesh::ApplyParams(Torvik::Gfx* gfx, const glm::mat4& clip, const glm::mat4& orientation) {
  // The rightmost matrix acts first: vertices are turned to the sticker's direction, then taken to
  // clip space. The upload also carries vsParam_[1], the texture matrix left by SetHorizontalFlip.
  vsParam_[0] = clip * orientation;
  gfx->applyUniformBlock(Torvik::ShaderStage::VS, 0, kMvpTexVSParamHash, Bytes(vsParam_), sizeof(vsParam_));
}

void SphereStickerMesh::SetHorizontalFlip(bool flip) {
  // Starting from identity makes repeated calls independent of each other. With the flip on, u
  // becomes 1 - u, so 0.25 reads from 0.75.
  vsParam_[1] = glm::mat4(1.0f);
  if (flip) {
    vsParam_[1][0][0] = -1.0f;
    vsParam_[1][3][0] = 1.0f;
  }
}

Torvik::Id PlaneStickerMesh::CreateShader(Torvik::Gfx* gfx) {
  return gfx->CreateResource(StickerFlattenProgram::Setup());
}

Torvik::Id PlaneStickerMesh::CreateMesh(Torvik::Gfx* gfx, float radius, float width, float height) {
  // The plane is built without the sticker's size, which reaches the fragment shader through this
  // parameter instead. CreateMesh must therefore run before the first ApplyParams.
  fsParam_ = glm::vec4(width, height, 0.0f, 0.0f);
  return CreateMeshFrom(gfx, BuildPlane(radius, 100, 50, VertexLayout(), glm::mat3(1.0f)));
}

void PlaneStickerMesh::ApplyParams(Torvik::Gfx* gfx, const glm::mat4& clip, const glm::mat4& orientation) {
  // Works on a copy, so the caller's matrix keeps its sign. Negating the first column makes the
  // inverse below negate x in the sticker's own frame, which mirrors the picture about its centre.
  glm::mat4 o = orientation;
  if (flip_) o[0] = -o[0];
  vsParam_[0] = clip;
  // Equals the inverse of stabilizer * orientation: it takes a panorama direction back into the
  // sticker's own frame. The plane's vertices get the clip matrix alone, so stabilizing moves the
  // picture and not the plane.
  vsParam_[1] = glm::inverse(o) * glm::inverse(stabilizer_);
  gfx->applyUniformBlock(Torvik::ShaderStage::VS, 0, kStickerVSParamHash, Bytes(vsParam_), sizeof(vsParam_));
  gfx->applyUniformBlock(Torvik::ShaderStage::FS, 0, kStickerFSParamHash, Bytes(&fsParam_), sizeof(fsParam_));
}

// Makes no GPU resource. The mesh strategy exists from here on, so flip and stabilizer can be set
// before InitRenderResource. A type other than kSphereStickerMesh gives the plane.
StickerRenderObject::StickerRenderObject(float radius, const StickerFeature::StickerSetup& setup, StickerMeshType type,
                                         const std::string& name)
    : Torvik::RenderObject(name, glm::vec3(0.0f, 1.0f, 0.0f)), radius_(radius), setup_(setup), meshType_(type) {
  if (type == kSphereStickerMesh) mesh_ = std::make_unique<SphereStickerMesh>();
  else mesh_ = std::make_unique<PlaneStickerMesh>();
  mesh_->SetHorizontalFlip(setup_.horizontalFlip);
}

StickerRenderObject::~StickerRenderObject() {
  // ReleaseRenderResource resets the label, so a texture it has already destroyed is not destroyed
  // a second time here.
  if (textureLabel_ != Torvik::InvalidResourceLabel && appContext_) gfx()->DestroyResources(textureLabel_);
  mesh_.reset();
  setup_.image.reset();
}

// Keeps setup_ and mesh_, from which InitRenderResource can build the GPU side again, picture
// included.
void StickerRenderObject::ReleaseRenderResource() {
  if (textureLabel_ != Torvik::InvalidResourceLabel && appContext_) gfx()->DestroyResources(textureLabel_);
  textureLabel_ = Torvik::InvalidResourceLabel;
  drawState_ = Torvik::DrawState();
  Torvik::RenderObject::ReleaseRenderResource();
}

int32_t StickerRenderObject::InitRenderResource() {
  Torvik::Gfx* g = gfx();
  drawState_.Mesh[0] = mesh_->CreateMesh(g, radius_, setup_.size, setup_.size);
  const Torvik::Id shader = mesh_->CreateShader(g);
  // Without a shader there is no pipeline to build, so initialisation fails here. A picture that
  // can't be loaded does not fail it: SetAsset logs and OnRender returns -1 until a texture
  // exists.
  if (!shader.IsValid()) return -1;
  Torvik::PipelineSetup setup = Torvik::PipelineSetup::FromLayoutAndShader(StickerMesh::VertexLayout(), shader);
  setup.RasterizerState.SampleCount = g->GfxSetup().SampleCount & 0xf;
  EnableAlphaBlending(setup.BlendState, Torvik::BlendFactor::Zero, Torvik::BlendFactor::One);
  setup.BlendState.DepthFormat = Torvik::PixelFormat::DEPTH;
  setup.PrimType = Torvik::PrimitiveType::Triangles;
  // The mesh has the last word on the pipeline set-up, so this call must stay after the common
  // settings and before the resource is created.
  mesh_->SetupPipeline(setup);
  drawState_.Pipeline = g->CreateResource(setup);
  SetAsset(setup_.image);
  return 0;
}

void StickerRenderObject::SetAsset(const std::shared_ptr<ImageAsset>& image) {
  // InitRenderResource passes setup_.image itself, making this a self-assignment, which shared_ptr
  // allows. A null picture is stored too, but the texture already made stays and is still drawn.
  setup_.image = image;
  if (!image) return;
  Torvik::Gfx* g = gfx();
  if (textureLabel_ != Torvik::InvalidResourceLabel) {
    g->DestroyResources(textureLabel_);
    textureLabel_ = Torvik::InvalidResourceLabel;
  }
  // The old texture is gone by now. Clearing its id keeps OnRender from binding it if loading or
  // decoding fails below.
  drawState_.FSTexture[0] = Torvik::Id::InvalidId();
  // The picture's bytes decoded to RGBA, rows reversed for the engine's origin.
  if (image->Data().empty() && !image->LoadData()) {
    LOG(3) << "sticker picture could not be read: " << image->Path();
    return;
  }
  std::shared_ptr<AVFrame> frame;
  if (!ImageUtils::DecodeToFrame(image->Data().data(), int(image->Data().size()), {AV_PIX_FMT_RGBA}, frame)) {
    LOG(3) << "sticker picture could not be decoded: " << image->Path();
    return;
  }
  std::vector<uint8_t> pixels(size_t(frame->width) * frame->height * 4);
  // Rows are copied one by one because a decoded row may be padded: at width 3 just 12 bytes are
  // taken, even if linesize is 64.
  for (int y = 0; y < frame->height; ++y)
    std::memcpy(&pixels[size_t(y) * frame->width * 4], frame->data[0] + size_t(y) * frame->linesize[0],
                size_t(frame->width) * 4);
  // The 1x1 size is not the picture's; the real width and height are passed to
  // CreateTextureWithRgbData. Clamping keeps linear filtering from mixing opposite edges of the
  // picture.
  Torvik::TextureSetup hint = Torvik::TextureSetup::FromPixelData2D(1, 1, 1, Torvik::PixelFormat::RGBA8);
  hint.Sampler.WrapU = Torvik::TextureWrapMode::ClampToEdge;
  hint.Sampler.WrapV = Torvik::TextureWrapMode::ClampToEdge;
  hint.Sampler.MinFilter = Torvik::TextureFilterMode::Linear;
  hint.Sampler.MagFilter = Torvik::TextureFilterMode::Linear;
  Torvik::TextureSetup made;
  // The label pair encloses just the texture, so replacing the picture destroys it without
  // touching the mesh or the pipeline.
  g->PushResourceLabel();
  drawState_.FSTexture[0] =
      CreateTextureWithRgbData(*g, pixels.data(), frame->width, frame->height, hint, made, REVERSE);
  textureLabel_ = g->PopResourceLabel();
}

void StickerRenderObject::SetHorizontalFlip(bool flip) {
  // The flag is kept for readers of Setup(), while the mesh's own copy is what affects drawing.
  setup_.horizontalFlip = flip;
  mesh_->SetHorizontalFlip(flip);
}

void StickerRenderObject::ApplyStabilizerMatrix(const glm::mat4& matrix) {
  // On the sphere the matrix becomes the object's transform and reaches the draw through
  // GetWorldMatrix. The plane must stay in place, so its mesh applies the inverse to directions
  // instead.
  if (meshType_ == kSphereStickerMesh) SetTransformMatrix(matrix);
  else mesh_->SetStabilizerMatrix(matrix);
}

// The position must have unit length, since the shortest-arc branch uses its dot product as a
// cosine. Both branches take (0, -1, 0) to (1, 0, 0) for that position, but they may leave the
// picture turned differently around it.
glm::mat4 StickerRenderObject::Orientation(const StickerFeature::StickerSetup& setup) {
  const glm::vec3 p = setup.position;
  const glm::vec3 d(0.0f, -1.0f, 0.0f);
  glm::mat4 r(1.0f);
  if (setup.shortestArcOrientation) {
    const float c = glm::dot(d, p);
    // Straight up is opposite to d: s would go to 0 and the cross product would give no axis. A
    // half turn about x is used instead.
    if (c < -0.9999999f) {
      r = glm::rotate(glm::mat4(1.0f), float(M_PI), glm::vec3(1.0f, 0.0f, 0.0f));
    } else {
      // Half-angle form of the quaternion between two unit vectors. For p = (1, 0, 0), c is 0, s
      // is 1.414 and the axis term (0, 0, 0.707), with w 0.707: a quarter turn about z.
      const float s = std::sqrt(2.0f * (1.0f + c));
      const glm::vec3 axis = glm::cross(d, p) / s;
      r = glm::mat4_cast(glm::quat(s / 2.0f, axis.x, axis.y, axis.z));
    }
  } else {
    // 0 - z, not -z: the nadir itself (z = +0) keeps the identity.
    r = glm::rotate(glm::mat4(1.0f), -std::atan2(p.x, 0.0f - p.z), glm::vec3(0.0f, 1.0f, 0.0f)) *
        glm::rotate(glm::mat4(1.0f), std::atan2(std::sqrt(p.x * p.x + p.z * p.z), -p.y), glm::vec3(1.0f, 0.0f, 0.0f));
  }
  // The turn about y acts first and leaves (0, -1, 0) fixed, so it spins the picture about its
  // centre without moving it.
  return r * glm::rotate(glm::mat4(1.0f), setup.rotation, glm::vec3(0.0f, 1.0f, 0.0f));
}

int32_t StickerRenderObject::OnRender(Torvik::Camera* camera) {
  if (!visible_) return 0;
  // No texture means no picture was given or its loading failed; a hidden sticker, by contrast, is
  // a normal result of 0.
  if (!drawState_.FSTexture[0].IsValid()) return -1;
  Torvik::Gfx* g = gfx();
  g->ApplyDrawState(drawState_);
  const glm::mat4 c = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix();
  mesh_->ApplyParams(g, c, Orientation(setup_));
  g->Draw(0, 1);
  return 0;
}

}  // namespace kovrender
