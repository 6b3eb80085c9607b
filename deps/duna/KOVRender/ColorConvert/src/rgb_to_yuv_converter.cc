/*
 * Draws an RGB texture twice into one packed RGBA8 target, once for luma and once for interleaved
 * chroma. Init creates the pipelines and fills the uniform arrays from format, colour space, size
 * and orientation; UpdateTexture then sets the source, and Draw sends the arrays with each pass.
 * Init must come before Draw, because the pipelines and the context are set there. The plane order
 * chosen in Init decides both the viewports and the mirror sign.
 */
#include "rgb_to_yuv_converter.h"

#include <cstring>

#include "Core/Assertion.h"
#include "Gfx/PipelineSetup.h"
#include "color_converter.h"
#include "rgb_to_yuv_programs.h"

namespace kovrender {

// The transforms start as identity; initRenderResource later overwrites the y scale and the rows
// behind the matrix.
RgbToYuvConverter::RgbToYuvConverter(ColorFormat format, ColorSpace space, int32_t width, int32_t height,
                                     bool flipVertical, bool yPlaneFirst)
    : format_(format),
      space_(space),
      width_(width),
      height_(height),
      flipVertical_(flipVertical),
      yPlaneFirst_(yPlaneFirst) {
  const glm::mat4 identity(1.0f);
  std::memcpy(yVs_, &identity[0][0], 64);
  std::memcpy(uvVs_, &identity[0][0], 64);
}

// If Init never ran there is no label and nothing to destroy, and a Gfx that is no longer valid is
// left alone.
RgbToYuvConverter::~RgbToYuvConverter() {
  if (label_ != Torvik::InvalidResourceLabel && appContext_ && appContext_->gfx()->IsValid()) {
    appContext_->gfx()->DestroyResources(label_);
  }
}

Torvik::Gfx* RgbToYuvConverter::gfx() const {
  torvik_assert(this->appContext_);
  return appContext_->gfx();
}

void RgbToYuvConverter::Init(Torvik::AppContext* appContext) {
  appContext_ = appContext;
  // The order has to be settled before initRenderResource, which derives the mirror sign from it.
  if (gfx()->Backend() == 1) yPlaneFirst_ = !yPlaneFirst_;
  // Resources created between push and pop carry one label, by which the destructor destroys them
  // together.
  gfx()->PushResourceLabel();
  initRenderResource();
  label_ = gfx()->PopResourceLabel();
}

void RgbToYuvConverter::initRenderResource() {
  Torvik::Gfx* g = gfx();
  const Torvik::Id quad = CreateConverterQuad(g, Torvik::Usage::Immutable);
  auto pipeline = [&](const Torvik::ShaderSetup& shader) {
    Torvik::PipelineSetup setup =
        Torvik::PipelineSetup::FromLayoutAndShader(ConverterQuadLayout(), g->CreateOrGetResourceFromCache(shader));
    setup.BlendState.DepthFormat = Torvik::PixelFormat::None;
    setup.PrimType = Torvik::PrimitiveType::TriangleStrip;
    setup.RasterizerState.SampleCount = 1;
    return g->CreateResource(setup);
  };
  yPass_.Pipeline = pipeline(RGBToYUV_YPlnaeProgram::Setup());
  yPass_.Mesh[0] = quad;
  uvPass_.Pipeline = pipeline(RGBToYUV_UVPlnaeProgram::Setup());
  uvPass_.Mesh[0] = quad;

  // Any space but BT601 keeps the BT709 rows. Each Y row sums to 1 and each U or V row to 0, so a
  // grey pixel has chroma exactly at the offset.
  const bool bt601 = space_ == ColorSpace::BT601;
  float y[3] = {0.2126f, 0.7152f, 0.0722f}, u[3] = {-0.1146f, -0.3854f, 0.5f}, v[3] = {0.5f, -0.4542f, -0.0458f};
  if (bt601) {
    const float y6[3] = {0.299f, 0.587f, 0.114f}, u6[3] = {-0.16874f, -0.33126f, 0.5f},
                v6[3] = {0.5f, -0.41869f, -0.08131f};
    std::memcpy(y, y6, sizeof(y));
    std::memcpy(u, u6, sizeof(u));
    std::memcpy(v, v6, sizeof(v));
  }
  const bool videoRange = format_ == NV12 || format_ == YUV420P;
  float yOffset = 0.0f, cOffset = 0.5f;
  // Limited range squeezes Y by 219/255 and chroma by 224/255, with offsets 16/255 and 128/255.
  // White becomes 0.8588 + 0.0627 = 0.9216, which is 235 in 8 bits.
  if (videoRange) {
    for (float& c : y) c *= 0.85882354f;
    for (float& c : u) c *= 0.8784314f;
    for (float& c : v) c *= 0.8784314f;
    yOffset = 0.0627451f;
    cOffset = 0.50196081f;
  }
  if (format_ != NV12 && format_ != NV12_FULL_RANGE) return;

  // Element 5 is the y scale of the column-major matrix. The picture is mirrored when the two
  // flags agree: no flip with luma first gives 1, a flip with luma first gives -1.
  const float mirror = flipVertical_ == yPlaneFirst_ ? -1.0f : 1.0f;
  yVs_[5] = mirror;
  uvVs_[5] = mirror;
  const float W = static_cast<float>(width_), H = static_cast<float>(height_);
  // Floats 16 to 19 are VSParam[4] and 20 to 23 are VSParam[5]. A target texel's centre lies on
  // the edge between its second and third source pixels: for W = 8, texel 0 is centred at pixel
  // position 2.0, and the offsets reach 0.5, 1.5, 2.5 and 3.5, the centres of pixels 0 to 3.
  yVs_[16] = W;
  const float yOffsets[4] = {-1.5f / W, -0.5f / W, 0.5f / W, 1.5f / W};
  std::memcpy(yVs_ + 20, yOffsets, sizeof(yOffsets));
  // A chroma texel's centre lies on the corner of its two 2x2 blocks' rows;
  // one source pixel either side of it, linear sampling gives each block's
  // mean (offsets of 1.5 and 0.5 pixels would land on single pixel centres).
  const float uvRow[8] = {W, H, -1.0f / W, 0.0f, 1.0f / W, 0.0f, 0, 0};
  // The first offset lands in VSParam[4].zw and the second in VSParam[5].xy, where the chroma
  // vertex body picks them up. For W = 8 they sample at pixel positions 1.0 and 3.0.
  std::memcpy(uvVs_ + 16, uvRow, sizeof(uvRow));
  const float yFs[4] = {y[0], y[1], y[2], yOffset};
  std::memcpy(yFs_, yFs, sizeof(yFs));
  // The ninth float is the swap flag; 0 keeps the order U, V, U, V.
  const float uvFs[12] = {u[0], u[1], u[2], cOffset, v[0], v[1], v[2], cOffset, 0, 0, 0, 0};
  std::memcpy(uvFs_, uvFs, sizeof(uvFs));
}

void RgbToYuvConverter::UpdateTexture(const Torvik::Id& texture) {
  yPass_.FSTexture[0] = texture;
  uvPass_.FSTexture[0] = texture;
}

void RgbToYuvConverter::Draw() {
  Torvik::Gfx* g = gfx();
  // A target texel holds four bytes, so 1920 x 1080 draws luma into 480 x 1080 and chroma into 480
  // x 540. The width should be a multiple of 4 and the height even, as both divisions drop the
  // remainder.
  const int32_t tw = width_ / 4;
  auto pass = [&](const Torvik::DrawState& ds, uint32_t vsHash, const float* vs, uint32_t fsHash, const float* fs,
                  int32_t fsBytes) {
    g->ApplyDrawState(ds);
    // 96 bytes are the six vertex rows. The hashes and byte counts here must stay equal to those
    // in the program tables.
    g->applyUniformBlock(Torvik::ShaderStage::VS, 0, vsHash, reinterpret_cast<const uint8_t*>(vs), 96);
    g->applyUniformBlock(Torvik::ShaderStage::FS, 0, fsHash, reinterpret_cast<const uint8_t*>(fs), fsBytes);
    g->Draw(0, 1);
  };
  auto yDraw = [&] { pass(yPass_, 2111125763u, yVs_, 472736759u, yFs_, 16); };
  auto uvDraw = [&] { pass(uvPass_, 791630809u, uvVs_, 1351854309u, uvFs_, 48); };
  // Both planes go into the render pass already open; the second viewport starts where the first
  // plane's rows end.
  if (yPlaneFirst_) {
    g->ApplyViewPort(0, 0, tw, height_);
    yDraw();
    g->ApplyViewPort(0, height_, tw, height_ / 2);
    uvDraw();
  } else {
    g->ApplyViewPort(0, 0, tw, height_ / 2);
    uvDraw();
    g->ApplyViewPort(0, height_ / 2, tw, height_);
    yDraw();
  }
}

}  // namespace kovrender
