/*
 * Gives image filters a shared life cycle: a textured quad, a pipeline and a draw into one pass.
 * Init groups the resources it creates under a label, so that release, destruction or a change of
 * context can free them together. A draw opens the output pass if none is open, fits the pipeline
 * to it, binds the state and calls ApplyParams for the subclass's uniforms. InitResources must
 * fill meshSetup_ and shaderSetup_ before SetupPipeline runs, or its check fails.
 */
#include "filter_object.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "image_asset.h"
#include "image_asset_source.h"

namespace kovrender {

namespace {

// A vertex is x, y, z, u, v, listed clockwise from the top left. Four vertices take 80 bytes and
// six indices 12, so the struct can be used byte for byte as mesh data.
struct QuadData {
  float vertices[20] = {-1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, -1, 0, 1, 0, -1, -1, 0, 0, 0};
  uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
};
static_assert(sizeof(QuadData) == FilterObject::kMeshDataSize, "quad data is 92 bytes");
const QuadData kQuad;

const std::string kBaseName = "FilterObject";

// Rounds to nearest, halves away from zero: 10.5 becomes 11, and 99.9999 becomes 100 where a cast
// would give 99.
int32_t RoundInt(float v) { return int32_t(std::lround(v)); }

}  // namespace

const std::string& FilterObject::name = kBaseName;
const std::string& FilterObject::nickname = kBaseName;
// Each column is one corner's texture coordinate as (u, v, 0, 1), in the quad's vertex order. The
// 1 in w lets a region matrix shift the corners as well as scale them.
glm::mat4 FilterObject::kFullRegion = glm::mat4(glm::vec4(0, 1, 0, 1), glm::vec4(1, 1, 0, 1), glm::vec4(1, 0, 0, 1),
                                                glm::vec4(0, 0, 0, 1));
// Has to end in a slash, since LoadAsset appends the file name directly.
std::string FilterObject::assetDir_ = "./FilterAssets/";

const uint8_t* FilterObject::kMeshData() { return reinterpret_cast<const uint8_t*>(&kQuad); }

// True as soon as one shader language has vertex code, as byte code or as source. The fragment
// stage is not examined.
bool IsShaderSetupValid(const Torvik::ShaderSetup& setup) {
  for (int lang = 0; lang < Torvik::ShaderLang::NumShaderLangs; ++lang) {
    const auto code = static_cast<Torvik::ShaderLang::Code>(lang);
    const void* ptr = nullptr;
    uint32_t size = 0;
    setup.VertexShaderByteCode(code, ptr, size);
    if ((ptr && size) || !setup.VertexShaderSource(code).Empty()) return true;
  }
  return false;
}

// After ReleaseResources the label is invalid, so nothing is destroyed twice.
FilterObject::~FilterObject() {
  if (label_ != Torvik::InvalidResourceLabel && appContext_) gfx().DestroyResources(label_);
}

// Puts the filter back to where Init can run again. The context is cleared at the end, so subclass
// cleanup that needs it must come before this call.
void FilterObject::ReleaseResources() {
  if (label_ != Torvik::InvalidResourceLabel && appContext_) gfx().DestroyResources(label_);
  label_ = Torvik::InvalidResourceLabel;
  drawState_ = Torvik::DrawState();
  inited_ = false;
  appContext_ = nullptr;
}

void FilterObject::Init(Torvik::AppContext* context) {
  // Repeated calls with the same context cost nothing. With another context, the old resources are
  // destroyed while appContext_ still holds the one they were made under, and everything is then
  // built again.
  if (inited_ && context == appContext_) return;
  if (label_ != Torvik::InvalidResourceLabel) {
    gfx().DestroyResources(label_);
    label_ = Torvik::InvalidResourceLabel;
  }
  inited_ = false;
  appContext_ = context;
  gfx().PushResourceLabel();
  InitResources();
  label_ = gfx().PopResourceLabel();
  inited_ = true;
}

// Keeps the quad's positions and recomputes only u and v. Column i of the product is the region
// applied to corner i: a region that halves x moves corner (1, 1) to (0.5, 1).
void FilterObject::ComputeVertices() {
  const glm::mat4 t = textureMeshRegion_ * kFullRegion;
  for (int i = 0; i < 4; ++i) {
    std::memcpy(&vertices_[i * 5], &kQuad.vertices[i * 5], 3 * sizeof(float));
    vertices_[i * 5 + 3] = t[i].x;
    vertices_[i * 5 + 4] = t[i].y;
  }
}

void FilterObject::InitResources() {
  uint8_t buffer[kMeshDataSize];
  std::memcpy(buffer, kMeshData(), kMeshDataSize);
  ComputeVertices();
  // The first copy supplied the indices; this one overwrites only the vertex bytes in front of
  // them with the region's coordinates.
  std::memcpy(buffer, vertices_, kVertexBytes);

  meshSetup_ = Torvik::MeshSetup::FromData();
  // Dynamic because SetTextureMeshRegion rewrites the vertices later, while the indices stay
  // fixed.
  meshSetup_.VertexUsage = Torvik::Usage::Dynamic;
  meshSetup_.IndexUsage = Torvik::Usage::Immutable;
  meshSetup_.NumVertices = 4;
  meshSetup_.NumIndices = 6;
  meshSetup_.IndicesType = Torvik::IndexType::Index16;
  meshSetup_.Layout = Torvik::VertexLayout(
      {{Torvik::VertexAttr::Position, Torvik::VertexFormat::Float3}, {Torvik::VertexAttr::TexCoord0, Torvik::VertexFormat::Float2}});
  meshSetup_.AddPrimitiveGroup(Torvik::PrimitiveGroup(0, 6));
  meshSetup_.VertexDataOffset = 0;
  meshSetup_.IndexDataOffset = kVertexBytes;
  drawState_.Mesh[0] = gfx().CreateResource(meshSetup_, buffer, kMeshDataSize);

  shaderSetup_ = GetShaderSetup();
  SetupPipeline(gfx().DisplayAttrs());
}

void FilterObject::SetupPipeline(const Torvik::DisplayAttrs& attrs) {
  CHECK(IsShaderSetupValid(shaderSetup_) && !meshSetup_.Layout.Empty())
      << "shaderSetup_ and meshSetup_.Layout should set in method InitResources";
  Torvik::Gfx& g = gfx();
  // Pipelines created during a later draw join the filter's own label and are freed with it.
  g.PushResourceLabel(label_);
  // The cached lookup matters because this method runs again for each draw that opens its own
  // pass.
  const Torvik::Id shader = g.CreateOrGetResourceFromCache(shaderSetup_);
  Torvik::PipelineSetup setup = Torvik::PipelineSetup::FromLayoutAndShader(meshSetup_.Layout, shader);
  setup.BlendState.DepthFormat = attrs.DepthPixelFormat;
  setup.RasterizerState.SampleCount = attrs.SampleCount & 0xf;
  setup.DepthStencilState.DepthWriteEnabled = false;
  drawState_.Pipeline = g.CreateOrGetResourceFromCache(setup);
  g.PopResourceLabel();
}

// Draws into the pass already open. Uniforms are sent after ApplyDrawState has bound the pipeline
// and before the draw call that reads them.
void FilterObject::Draw(const glm::vec4& viewport) {
  Torvik::Gfx& g = gfx();
  g.ApplyDrawState(drawState_);
  g.ApplyViewPort(RoundInt(viewport.x), RoundInt(viewport.y), RoundInt(viewport.z), RoundInt(viewport.w), false);
  ApplyParams();
  g.Draw(0, 1);
}

void FilterObject::Draw(const glm::vec4& viewport, const std::vector<Torvik::RenderPassItem*>& passes,
                        const Torvik::PassAction& action) {
  // With a pass already open, the pass list and the action are ignored.
  if (InPass()) {
    Draw(viewport);
    return;
  }
  CHECK(!passes.empty()) << "a filter draw needs a pass";
  Torvik::Gfx& g = gfx();
  if (passes.front())
    g.BeginPass(passes.front()->PassId, action);
  else
    g.BeginPass(action);
  // Has to follow BeginPass, because PassAttrs describes the open pass, whose depth format or
  // sample count may differ from the display's.
  SetupPipeline(g.PassAttrs());
  Draw(viewport);
  g.EndPass();
}

void FilterObject::UpdateTextures(const std::vector<Torvik::Id>& textures) {
  if (!textures.empty()) SetInputTexture(textures.front());
}

void FilterObject::UpdateTextures(const std::vector<Torvik::Id>& textures,
                                  const std::vector<Torvik::RenderPassItem>&) {
  // A virtual call, so a subclass that overrides only the shorter form is still reached from here.
  UpdateTextures(textures);
}

void FilterObject::SetTextureMeshRegion(const glm::tmat4x4<float>& region) {
  textureMeshRegion_ = region;
  // Before Init the region is only stored; InitResources applies it when it builds the mesh.
  if (!inited_) return;
  ComputeVertices();
  gfx().UpdateVertices(drawState_.Mesh[0], vertices_, kVertexBytes);
}

Torvik::Id FilterObject::LoadAsset(Torvik::AppContext* context, const std::string& imageName) {
  // The asset is destroyed when this function returns; the texture call only borrows the pointer.
  auto asset = std::make_unique<ImageAsset>(assetDir_ + imageName, int64_t(-2147483648LL));
  Torvik::TextureSetup hint = Torvik::TextureSetup::FromPixelData2D(1, 1, 1, Torvik::PixelFormat::RGBA8,
                                                                    Torvik::TextureSetup());
  hint.Sampler.WrapU = Torvik::TextureWrapMode::ClampToEdge;
  hint.Sampler.WrapV = Torvik::TextureWrapMode::ClampToEdge;
  hint.Sampler.MagFilter = Torvik::TextureFilterMode::Linear;
  hint.Sampler.MinFilter = Torvik::TextureFilterMode::Linear;
  Torvik::TextureSetup made;
  return CreateTextureWithAsset(*context->gfx(), asset.get(), hint, made, KEEP);
}

}  // namespace kovrender
