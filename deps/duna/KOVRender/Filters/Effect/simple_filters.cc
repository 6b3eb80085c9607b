/*
 * Supplies the shader programs and uniform values for a set of image filters, while FilterObject
 * does the drawing. Where a value depends on the viewport, a Draw override computes it and then
 * calls the base draw, which calls back into ApplyParams to upload it. The Sobel and sketch
 * filters share a base that renders grey scale into one pass and samples that image in another.
 * The circle filter builds its own mesh in place of the base quad.
 */
#include "simple_filters.h"

#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "effect_programs.h"
#include "filter_blocks.h"

namespace kovrender {

KOV_FILTER_NAMES_DEFINE(GrayScaleFilter, "GrayScaleFilter", "Gray")
KOV_FILTER_NAMES_DEFINE(SharpenFilter, "SharpenFilter", "Sharpen")
KOV_FILTER_NAMES_DEFINE(SobelEdgeFilter, "SobelEdgeFilter", "SobelEdge")
KOV_FILTER_NAMES_DEFINE(SketchFilter, "SketchFilter", "Sketch")
KOV_FILTER_NAMES_DEFINE(CircleFilter, "CircleFilter", "Circle")
KOV_FILTER_NAMES_DEFINE(CutFilter, "CutFilter", "Cut")
KOV_FILTER_NAMES_DEFINE(RoundedRectangleFilter, "RoundedRectangleFilter", "RoundedRectangle")
KOV_FILTER_NAMES_DEFINE(Transform3DFilter, "Transform3DFilter", "Transform3D")
KOV_FILTER_NAMES_DEFINE(OriginFilter, "OriginFilter", "Origin")

Torvik::ShaderSetup GrayScaleFilter::GetShaderSetup() { return GrayScaleProgram::Setup(); }

SharpenFilter::SharpenFilter() : params_(std::make_unique<TexelStepParams>()) {}
SharpenFilter::~SharpenFilter() = default;
Torvik::ShaderSetup SharpenFilter::GetShaderSetup() { return SharpenProgram::Setup(); }

// One vec4, 16 bytes, goes to each stage: the texel step to the vertex shader and the sharpness to
// the fragment shader.
void SharpenFilter::ApplyParams() {
  ApplyUniformBlock(*this, Torvik::ShaderStage::VS, 0, &params_->vs, 16);
  ApplyUniformBlock(*this, Torvik::ShaderStage::FS, 0, &params_->fs, 16);
}

void SharpenFilter::Draw(const glm::vec4& viewport) {
  // The step is one output pixel as a fraction of the viewport, (1/1920, 1/1080) at full HD. It
  // must be set before the base draw, which uploads it.
  params_->vs = glm::vec4(1.0f / viewport.z, 1.0f / viewport.w, 0.0f, 0.0f);
  FilterObject::Draw(viewport);
}

EdgeFilterBase::EdgeFilterBase()
    : params_(std::make_unique<TexelStepParams>()), gray_(std::make_unique<GrayScaleFilter>()) {}
EdgeFilterBase::~EdgeFilterBase() = default;

void EdgeFilterBase::InitResources() {
  // The grey filter draws with its own mesh and pipeline, so it needs its own Init on the same
  // context.
  gray_->Init(GetAppContext());
  FilterObject::InitResources();
}

// The outside image belongs to the grey step. This filter's own slot 0 is filled with the grey
// result during the draw.
void EdgeFilterBase::SetInputTexture(const Torvik::Id& texture) { gray_->SetInputTexture(texture); }

void EdgeFilterBase::UpdateTextures(const std::vector<Torvik::Id>& textures) { gray_->UpdateTextures(textures); }

void EdgeFilterBase::ApplyParams() {
  ApplyUniformBlock(*this, Torvik::ShaderStage::VS, 0, &params_->vs, 16);
  ApplyUniformBlock(*this, Torvik::ShaderStage::FS, 0, &params_->fs, 16);
}

// Runs the edge step alone, into the pass already open and with whatever texture slot 0 holds.
void EdgeFilterBase::Draw(const glm::vec4& viewport) {
  params_->vs = glm::vec4(1.0f / viewport.z, 1.0f / viewport.w, 0.0f, 0.0f);
  FilterObject::Draw(viewport);
}

// Draws the grey image into the first pass and the edge image into the last. RequiredPassCount
// asks for two passes, so that the edge step does not sample the texture it is writing.
void EdgeFilterBase::Draw(const glm::vec4& viewport, const std::vector<Torvik::RenderPassItem*>& passes,
                          const Torvik::PassAction&) {
  // The first entry must be a real pass because its texture is sampled later; the last one may be
  // null for the default frame buffer.
  CHECK(!passes.empty() && passes.front() != nullptr) << "the first pass of a two-pass filter";
  Torvik::Gfx& g = gfx();
  g.BeginPass(passes.front()->PassId);
  gray_->Draw(viewport);
  g.EndPass();
  // Bound once the grey pass has ended and its image is complete.
  drawState_.FSTexture[0] = passes.front()->PassSetup.ColorAttachments[0].Texture;
  if (passes.back())
    g.BeginPass(passes.back()->PassId);
  else
    g.BeginPass(Torvik::PassAction());
  Draw(viewport);
  g.EndPass();
}

Torvik::ShaderSetup SobelEdgeFilter::GetShaderSetup() { return SobelEdgeProgram::Setup(); }
Torvik::ShaderSetup SketchFilter::GetShaderSetup() { return SketchProgram::Setup(); }

CircleFilter::CircleFilter() : params_(std::make_unique<Params>()) {
  for (int i = 0; i < 4; ++i) params_->vs[i] = glm::vec4(0.0f);
  // Sets the diagonal, so the first four vectors are an identity matrix until Draw replaces them.
  for (int i = 0; i < 4; ++i) params_->vs[i][i] = 1.0f;
  params_->vs[4] = params_->vs[5] = glm::vec4(0.0f);
}
CircleFilter::~CircleFilter() = default;
Torvik::ShaderSetup CircleFilter::GetShaderSetup() { return CircleFilterProgram::Setup(); }

// Builds a unit disc as a fan of 64 triangles: vertex 0 is the centre and vertices 1 to 64 run
// round the rim. Vertices and 16-bit indices share one buffer, with the indices starting at byte
// 1300.
void CircleFilter::InitResources() {
  constexpr int kSegments = 64, kVertices = kSegments + 1, kIndices = kSegments * 3;
  constexpr int kVertexBytes = kVertices * 5 * 4, kBytes = kVertexBytes + kIndices * 2;  // 1300, 1684
  alignas(float) uint8_t buffer[kBytes];
  float* v = reinterpret_cast<float*>(buffer);
  // The centre vertex is all zeros, in position and in texture coordinates.
  std::memset(v, 0, 5 * sizeof(float));
  for (int k = 0; k < kSegments; ++k) {
    const float theta = float(k) * 2.0f * float(M_PI) / kSegments;
    float* p = v + (k + 1) * 5;
    // Texture coordinates are offsets from the centre with radius 0.5. For k = 16 the angle is a
    // quarter turn, giving about position (0, 1) and offset (0, 0.5).
    p[0] = std::cos(theta), p[1] = std::sin(theta), p[2] = 0.0f;
    p[3] = 0.5f * std::cos(theta), p[4] = 0.5f * std::sin(theta);
  }
  uint16_t* idx = reinterpret_cast<uint16_t*>(buffer + kVertexBytes);
  // Triangle k joins the centre to rim vertices k and k + 1, so the loop ends with (0, 63, 64).
  for (int k = 1; k < kSegments; ++k) idx[(k - 1) * 3] = 0, idx[(k - 1) * 3 + 1] = uint16_t(k), idx[(k - 1) * 3 + 2] = uint16_t(k + 1);
  // The last triangle goes from rim vertex 64 back to 1 and closes the disc.
  idx[kIndices - 3] = 0, idx[kIndices - 2] = kSegments, idx[kIndices - 1] = 1;

  meshSetup_ = Torvik::MeshSetup::FromData();
  meshSetup_.VertexUsage = Torvik::Usage::Immutable;
  meshSetup_.IndexUsage = Torvik::Usage::Immutable;
  meshSetup_.NumVertices = kVertices;
  meshSetup_.NumIndices = kIndices;
  meshSetup_.IndicesType = Torvik::IndexType::Index16;
  meshSetup_.Layout = Torvik::VertexLayout({{Torvik::VertexAttr::Position, Torvik::VertexFormat::Float3},
                                            {Torvik::VertexAttr::TexCoord0, Torvik::VertexFormat::Float2}});
  meshSetup_.AddPrimitiveGroup(Torvik::PrimitiveGroup(0, kIndices));
  meshSetup_.VertexDataOffset = 0;
  meshSetup_.IndexDataOffset = kVertexBytes;
  drawState_.Mesh[0] = gfx().CreateResource(meshSetup_, buffer, kBytes);
  // The base InitResources is not called here, so its shader and pipeline steps are repeated.
  shaderSetup_ = GetShaderSetup();
  SetupPipeline(gfx().DisplayAttrs());
}

// 96 bytes are six vec4: four matrix columns, then the pixel scale, then the texture centre and
// both radii.
void CircleFilter::ApplyParams() { ApplyUniformBlock(*this, Torvik::ShaderStage::VS, 0, params_->vs, 96); }

void CircleFilter::Draw(const glm::vec4& viewport) {
  const float w = viewport.z, h = viewport.w;
  // One unit equals one pixel, with the origin in the middle of the viewport.
  const glm::mat4 p = glm::ortho(-w / 2, w / 2, -h / 2, h / 2, 0.01f, 10.0f);
  // The eye sits at z = 1, so the disc at z = 0 is at distance 1, inside the 0.01 to 10 depth
  // range.
  const glm::mat4 v = glm::lookAt(glm::vec3(0, 0, 1), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
  // screenCenter counts pixels from the lower left corner: in a 1920 wide viewport x = 960 becomes
  // 0, the middle. The matrix has no scale, which is why the radius is sent separately.
  const glm::mat4 m =
      glm::translate(glm::mat4(1.0f), glm::vec3(params_->screenCenter.x - w / 2, params_->screenCenter.y - h / 2, 0));
  const glm::mat4 pvm = p * v * m;
  for (int i = 0; i < 4; ++i) params_->vs[i] = pvm[i];
  params_->vs[4] = glm::vec4(1.0f / w, 0.0f, 0.0f, 1.0f / h);
  // The texture centre is divided by the viewport size, while both radii stay in pixels.
  params_->vs[5] = glm::vec4(params_->textureCenter.x / w, params_->textureCenter.y / h, params_->textureRadius,
                             params_->screenRadius);
  FilterObject::Draw(viewport);
}

CutFilter::CutFilter() : cropRect_(std::make_unique<glm::vec4>(0.0f)) { aspectMode_ = AspectMode::EQUAL_SCREEN; }
CutFilter::~CutFilter() = default;
Torvik::ShaderSetup CutFilter::GetShaderSetup() { return CutFilterProgram::Setup(); }
void CutFilter::ApplyParams() { ApplyFragmentBlock(*this, *cropRect_); }

RoundedRectangleFilter::RoundedRectangleFilter() : params_(std::make_unique<glm::vec4>(10.0f, 0.0f, 0.0f, 0.0f)) {}
RoundedRectangleFilter::~RoundedRectangleFilter() = default;
Torvik::ShaderSetup RoundedRectangleFilter::GetShaderSetup() { return RoundedRectangleProgram::Setup(); }
void RoundedRectangleFilter::ApplyParams() { ApplyFragmentBlock(*this, *params_); }
// Only the output size is refreshed here; the radius and inset in x and y keep their values.
void RoundedRectangleFilter::Draw(const glm::vec4& viewport) {
  params_->z = viewport.z;
  params_->w = viewport.w;
  FilterObject::Draw(viewport);
}

Transform3DFilter::Transform3DFilter() : transform_(std::make_unique<glm::mat4>(1.0f)) {}
Transform3DFilter::~Transform3DFilter() = default;
Torvik::ShaderSetup Transform3DFilter::GetShaderSetup() { return Transform3DProgram::Setup(); }
// 64 bytes are the sixteen floats of the matrix, which GLM stores column by column.
void Transform3DFilter::ApplyParams() { ApplyUniformBlock(*this, Torvik::ShaderStage::VS, 0, transform_.get(), 64); }

OriginFilter::OriginFilter() : params_(std::make_unique<glm::vec4>(0.0f, 1.0f, 0.0f, 0.0f)) {}
OriginFilter::~OriginFilter() = default;
Torvik::ShaderSetup OriginFilter::GetShaderSetup() { return OriginProgram::Setup(); }
void OriginFilter::ApplyParams() { ApplyFragmentBlock(*this, *params_); }

}  // namespace kovrender
