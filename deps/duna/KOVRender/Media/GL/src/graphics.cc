/*
 * Every draw here uses one shared quad mesh and a cached pipeline. It reads the attributes of the
 * open pass, gets a pipeline that matches them, applies draw state and viewport, then sets the
 * uniform blocks and issues the draw. The padding draws first turn pixel sizes into shares of the
 * image size, and fall back to the plain quad when the sizes leave nothing to pad. The mesh is
 * held through a resource label, while pipelines come from the engine's resource cache.
 */
#include "graphics.h"

#include <cmath>

#include <glm/mat3x3.hpp>

#include "Core/Assertion.h"
#include "Gfx/PipelineSetup.h"
#include "llog.h"
#include "mesh_builders.h"
#include "quad_programs.h"

namespace kovrender {

namespace {

// An unset flip counts as no flip. The result becomes the y scale of the position matrix, so -1
// turns the quad itself over and leaves its texture coordinates alone.
float FlipScale(const Graphics::DrawOptions& options) { return options.flipY.value_or(false) ? -1.0f : 1.0f; }

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

// Keeps the padding shares finite, since they divide by the image size. A NaN compares false and
// is rejected too.
bool SizesPositive(const float image[2], const float buffer[2]) {
  return image[0] > 0 && image[1] > 0 && buffer[0] > 0 && buffer[1] > 0;
}

constexpr const char* kSizeError = "Error: image/buffer size should greater than zero. Please check.";

}  // namespace

// Used for both the mesh and the pipelines, so that vertex data and shader inputs agree; a change
// here reaches both. The static is built once, on the first call.
const Torvik::VertexLayout& Graphics::QuadLayout() {
  static const Torvik::VertexLayout layout = [] {
    Torvik::VertexLayout l;
    l.Add(Torvik::VertexAttr::Position, Torvik::VertexFormat::Float3)
        .Add(Torvik::VertexAttr::TexCoord0, Torvik::VertexFormat::Float2);
    return l;
  }();
  return layout;
}

Graphics::Graphics(Torvik::AppContext* appContext) : appContext_(appContext) {
  Torvik::SetupAndData<Torvik::MeshSetup> plane = BuildPlane(1.0f, 1, 1, QuadLayout(), glm::mat3(1.0f));
  Torvik::Gfx* g = gfx();
  // The mesh is created between push and pop, so the destructor can destroy it through the label.
  // Pipelines are created later and do not fall under it.
  g->PushResourceLabel();
  quadMesh_ = g->CreateResource(plane.Setup, plane.Data.Data(), plane.Data.Size());
  plane.Data = Torvik::Buffer();
  label_ = g->PopResourceLabel();
}

Graphics::~Graphics() {
  if (label_ != Torvik::InvalidResourceLabel) {
    gfx()->DestroyResources(label_);
    label_ = Torvik::InvalidResourceLabel;
  }
}

// The context is not owned and is needed until the end of the destructor, so it must outlive this
// object.
Torvik::Gfx* Graphics::gfx() const {
  torvik_assert(this->appContext_);
  return appContext_->gfx();
}

// Formats and sample count come from the pass, so one shader gives a separate pipeline for each
// kind of target. The cache lookup is what lets the draws ask for their pipeline every time.
Torvik::Id Graphics::pipelineFor(const Torvik::DisplayAttrs& attrs, const Torvik::ShaderSetup& shader) {
  Torvik::Gfx* g = gfx();
  Torvik::PipelineSetup setup =
      Torvik::PipelineSetup::FromLayoutAndShader(QuadLayout(), g->CreateOrGetResourceFromCache(shader));
  setup.BlendState.ColorFormat = attrs.ColorPixelFormat;
  setup.BlendState.DepthFormat = attrs.DepthPixelFormat;
  // Fragments pass whatever depth the target already holds, and the write below stays on, so a
  // quad also replaces the depth it covers.
  setup.DepthStencilState.DepthCmpFunc = Torvik::CompareFunc::Always;
  setup.DepthStencilState.DepthWriteEnabled = true;
  setup.RasterizerState.SampleCount = attrs.SampleCount;
  setup.PrimType = Torvik::PrimitiveType::Triangles;
  return g->CreateOrGetResourceFromCache(setup);
}

Torvik::Id Graphics::GetQuadPipeline(const Torvik::DisplayAttrs& attrs) {
  return pipelineFor(attrs, QuadProgram::Setup());
}

Torvik::Id Graphics::GetNormalPipeline(const Torvik::DisplayAttrs& attrs) {
  return pipelineFor(attrs, NormalProgram::Setup());
}

Torvik::Id Graphics::GetPaddingPipeline(const Torvik::DisplayAttrs& attrs, PaddingType type) {
  switch (type) {
    case PADDING_REPEAT:
      return pipelineFor(attrs, RepeatPaddingProgram::Setup());
    case PADDING_MIRROR:
      return pipelineFor(attrs, MirrorPaddingProgram::Setup());
    default:
      return Torvik::Id::InvalidId();
  }
}

void Graphics::applyCommon(const Torvik::Id& pipeline, const Torvik::Id& texture, const DrawOptions& options,
                           const Torvik::DisplayAttrs& attrs) {
  Torvik::Gfx* g = gfx();
  Torvik::DrawState state;
  state.Pipeline = pipeline;
  state.Mesh[0] = quadMesh_;
  state.FSTexture[0] = texture;
  g->ApplyDrawState(state);
  if (options.viewport) {
    const auto& v = *options.viewport;
    g->ApplyViewPort(int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3]), false);
  } else {
    g->ApplyViewPort(0, 0, attrs.FramebufferWidth, attrs.FramebufferHeight, false);
  }
}

void Graphics::DrawQuad(const Torvik::Id& texture, const DrawOptions& options) {
  const Torvik::DisplayAttrs attrs = gfx()->PassAttrs();
  applyCommon(GetQuadPipeline(attrs), texture, options, attrs);
  // One block carries two matrices, position first and texture coordinates second. The flip
  // touches only the first, so it combines freely with a uvTransform.
  glm::mat4 vs[2] = {glm::mat4(1.0f), options.uvTransform.value_or(glm::mat4(1.0f))};
  vs[0][1][1] = FlipScale(options);
  gfx()->applyUniformBlock(Torvik::ShaderStage::VS, 0, kQuadVSParamHash, Bytes(vs), sizeof(vs));
  gfx()->Draw(0, 1);
}

void Graphics::DrawQuadWithBoxSampling(const Torvik::Id& texture, const DrawOptions& options) {
  Torvik::Gfx* g = gfx();
  const Torvik::TextureSetup tex = g->QueryTextureSetup(texture);
  const Torvik::DisplayAttrs attrs = g->PassAttrs();
  applyCommon(GetNormalPipeline(attrs), texture, options, attrs);
  glm::mat4 vs(1.0f);
  vs[1][1] = FlipScale(options);
  g->applyUniformBlock(Torvik::ShaderStage::VS, 0, kNormalVSParamHash, Bytes(&vs), sizeof(vs));

  // Rows 0 to 3 hold the texture coordinate matrix, 4 to 7 an identity matrix, row 8 the size
  // ratios in its last two floats and row 9 the texture size in its first two. The other floats
  // stay zero.
  float fs[10][4] = {};
  glm::mat4 uv(1.0f);
  if (g->TextureCoordOrigin() != 0) {
    // The matrix is column-major, so these two columns give v' = 1 - v: 0.25 becomes 0.75, while u
    // is unchanged.
    uv[1] = glm::vec4(0, -1, 0, 0);
    uv[3] = glm::vec4(0, 1, 0, 1);
  }
  const glm::mat4 identity(1.0f);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      fs[c][r] = uv[c][r];
      fs[4 + c][r] = identity[c][r];
    }
  }
  const float W = float(tex.Width), H = float(tex.Height);
  // Texels per framebuffer pixel: a texture 3840 wide on a target 1280 wide gives 3.
  fs[8][2] = W / float(attrs.FramebufferWidth);
  fs[8][3] = H / float(attrs.FramebufferHeight);
  fs[9][0] = W;
  fs[9][1] = H;
  g->applyUniformBlock(Torvik::ShaderStage::FS, 0, kTexFormatParamHash, Bytes(fs), sizeof(fs));
  g->Draw(0, 1);
}

// The meaning of x and y depends on the type: left and right padding for repeat, horizontal and
// vertical padding for mirror, as shares of the image size. Other types would get an invalid
// pipeline.
void Graphics::drawPadded(const Torvik::Id& texture, const DrawOptions& options, PaddingType type, float x,
                          float y) {
  Torvik::Gfx* g = gfx();
  const Torvik::DisplayAttrs attrs = g->PassAttrs();
  applyCommon(GetPaddingPipeline(attrs, type), texture, options, attrs);
  glm::mat4 vs[2] = {glm::mat4(1.0f), glm::mat4(1.0f)};
  vs[0][1][1] = FlipScale(options);
  g->applyUniformBlock(Torvik::ShaderStage::VS, 0, kQuadVSParamHash, Bytes(vs), sizeof(vs));
  const float fs[4] = {x, y, 0.0f, 0.0f};
  g->applyUniformBlock(Torvik::ShaderStage::FS, 0, kPaddingFSParamsHash, Bytes(fs), sizeof(fs));
  g->Draw(0, 1);
}

void Graphics::DrawQuadWithRepeatPadding(const Torvik::Id& texture, const DrawOptions& options,
                                         const float imageSize[2], const float bufferSize[2]) {
  if (!SizesPositive(imageSize, bufferSize)) {
    LOG(3) << kSizeError;
    return;
  }
  // Cut to whole pixels, so a buffer less than one pixel wider counts as unpadded. The heights
  // must be exactly equal because only the width is padded.
  const int32_t d = int32_t(bufferSize[0] - imageSize[0]);
  if (d <= 0 || imageSize[1] != bufferSize[1]) {
    LOG(3) << "Error: repeat-padding-drawQuad failed by size-not-match, fallback to no-padding drawQuad.";
    DrawQuad(texture, options);
    return;
  }
  // An odd pixel goes to the right: image width 1000 in buffer width 1101 gives d = 101, split
  // into 50 and 51 and passed as 0.05 and 0.051.
  const int32_t left = d / 2;
  drawPadded(texture, options, PADDING_REPEAT, float(left) / imageSize[0], float(d - left) / imageSize[0]);
}

void Graphics::DrawQuadWithMirrorPadding(const Torvik::Id& texture, const DrawOptions& options,
                                         const float imageSize[2], const float bufferSize[2]) {
  if (!SizesPositive(imageSize, bufferSize)) {
    LOG(3) << kSizeError;
    return;
  }
  const int32_t dx = int32_t(bufferSize[0] - imageSize[0]);
  const int32_t dy = int32_t(bufferSize[1] - imageSize[1]);
  // Growth in one direction is enough: a 640x360 image in a 640x368 buffer has dx = 0 and dy = 8,
  // and is drawn with shares 0 and about 0.022.
  if (dx <= 0 && dy <= 0) {
    LOG(3) << "Error: mirror-padding-drawQuad failed with negative size, fallback to no-padding drawQuad.";
    DrawQuad(texture, options);
    return;
  }
  drawPadded(texture, options, PADDING_MIRROR, float(dx) / imageSize[0], float(dy) / imageSize[1]);
}

}  // namespace kovrender
