/*
 * Applies three 3D textures, one per output colour channel, whose contents the HDR handle predicts
 * for each frame. The first UpdateTextures builds them and copies the handle's constants into the
 * fragment block; later calls only refresh the grid data. When the handle fails, the grids keep
 * their last contents, so drawing goes on with the previous transform. ReleaseResources drops the
 * textures and lets the next UpdateTextures build everything again.
 */
#include "hdr_pro_filter.h"

#include <cstring>

#include "effect_programs.h"
#include "filter_blocks.h"
#include "hdr_pro_handle.h"

namespace kovrender {

const std::string HDRProFilter::name = "HDRProFilter";
const std::string HDRProFilter::nickname = "HDRPro";

namespace {

constexpr int kGridW = 16, kGridH = 16, kGridD = 8;
// 16 * 16 * 8 cells of 4 floats make 8192 floats, so the handle's Grid() must hold at least 3 *
// 8192 = 24576.
constexpr int kGridFloats = kGridW * kGridH * kGridD * 4;  // per channel

}  // namespace

struct HDRProFilter::Private {
  Torvik::ResourceLabel gridLabel_ = Torvik::InvalidResourceLabel;
  Torvik::Id grid_[3];
  std::shared_ptr<HDRProHandle> handle_;
  // Rows 0-3 hold the colour matrix, 4-19 the guide shifts, 20-35 the guide slopes, 36 the mix
  // weights and 37 the bias. The block is uploaded as it stands, so this order must match the
  // program's.
  float fsParams_[38][4] = {};
  LogOnce processFailed;
  LogOnce initFailed;
};

HDRProFilter::HDRProFilter() : HDRProFilter(CopyMode::DOUBLEBUFFER_COPY) {}

HDRProFilter::HDRProFilter(CopyMode copyMode) : d_(std::make_unique<Private>()) {
  d_->handle_ = std::make_shared<HDRProHandle>(copyMode);
  // Makes the colour matrix the identity until the handle's own is copied in.
  for (int i = 0; i < 4; ++i) d_->fsParams_[i][i] = 1.0f;
}

// The graphics object may already be gone when the filter dies, hence the validity test before it
// is used.
HDRProFilter::~HDRProFilter() {
  if (d_->gridLabel_ != Torvik::InvalidResourceLabel && appContext_ && appContext_->gfx()->IsValid())
    appContext_->gfx()->DestroyResources(d_->gridLabel_);
}

void HDRProFilter::ReleaseResources() {
  if (d_->gridLabel_ != Torvik::InvalidResourceLabel && appContext_) gfx().DestroyResources(d_->gridLabel_);
  // The label doubles as the "grids exist" flag, so clearing it both prevents a second destroy and
  // makes UpdateTextures recreate the grids.
  d_->gridLabel_ = Torvik::InvalidResourceLabel;
  for (Torvik::Id& grid : d_->grid_) grid = Torvik::Id::InvalidId();
  d_->handle_->ReleaseGPUResource();
  FilterObject::ReleaseResources();
}

HDRProHandle& HDRProFilter::Handle() { return *d_->handle_; }

// The channel is used directly as an index and must be 0, 1 or 2.
Torvik::Id HDRProFilter::GridTexture(int channel) const { return d_->grid_[channel]; }

void HDRProFilter::UpdateTextures(const std::vector<Torvik::Id>& textures,
                                  const std::vector<Torvik::RenderPassItem>& inputPasses) {
  if (!HasInputPasses(textures, inputPasses)) return;
  Torvik::Gfx& g = gfx();
  Torvik::ImageDataAttrs attrs;
  attrs.NumFaces = 1;
  attrs.NumMipMaps = 1;
  // The size is in bytes: 8192 floats * 4 = 32768 for one whole grid.
  attrs.Sizes[0][0] = kGridFloats * int(sizeof(float));
  // Made before the handle can fail, so that the picture is never drawn
  // through missing grids.
  if (d_->gridLabel_ == Torvik::InvalidResourceLabel) {
    // Resources created between push and pop share one label, so a single DestroyResources call
    // frees all three grids.
    g.PushResourceLabel();
    for (int k = 0; k < 3; ++k) {
      Torvik::TextureSetup grid =
          Torvik::TextureSetup::FromPixelData3D(kGridW, kGridH, kGridD, 1, Torvik::PixelFormat::RGBA32F);
      grid.TextureUsage = Torvik::Usage::Stream;
      // Linear filtering blends neighbouring cells, which hides the steps of so coarse a grid;
      // clamping stops the borders from blending with the opposite side.
      grid.Sampler.MinFilter = Torvik::TextureFilterMode::Linear;
      grid.Sampler.MagFilter = Torvik::TextureFilterMode::Linear;
      grid.Sampler.WrapU = Torvik::TextureWrapMode::ClampToEdge;
      grid.Sampler.WrapV = Torvik::TextureWrapMode::ClampToEdge;
      grid.Sampler.WrapW = Torvik::TextureWrapMode::ClampToEdge;
      d_->grid_[k] = g.CreateResource(grid);
      // Identity: channel k of the output is channel k of the input.
      std::vector<float> identity(kGridFloats, 0.0f);
      // For k = 1 every cell becomes 0, 1, 0, 0: full weight on green and none on the rest.
      for (int t = 0; t < kGridFloats / 4; ++t) identity[size_t(t) * 4 + k] = 1.0f;
      g.UpdateTexture(d_->grid_[k], identity.data(), attrs);
    }
    d_->gridLabel_ = g.PopResourceLabel();
    HDRProHandle& h = *d_->handle_;
    // The constants are copied only together with the creation of the grids; later changes in the
    // handle do not reach the block until the resources are released and rebuilt. The copy reads
    // 16 floats in a row and fills rows 0-3.
    std::memcpy(d_->fsParams_[0], &h.Ccm()[0][0], 16 * sizeof(float));
    for (int i = 0; i < 16; ++i) {
      for (int c = 0; c < 3; ++c) {
        d_->fsParams_[4 + i][c] = h.GuideShifts()[i][c];
        d_->fsParams_[20 + i][c] = h.GuideSlopes()[i][c];
      }
    }
    for (int c = 0; c < 3; ++c) d_->fsParams_[36][c] = h.GuideMixWeights()[c];
    d_->fsParams_[37][0] = h.GuideBias();
  }
  const Torvik::TextureSetup setup = g.QueryTextureSetup(textures.front());
  if (!d_->handle_->InitGPUResource(GetAppContext(), setup.Width, setup.Height)) {
    d_->initFailed("Init GPU Resource failed.");
    FilterObject::UpdateTextures(textures);
    return;
  }
  if (d_->handle_->Process(g, textures.front(), inputPasses.front().PassId)) {
    const std::vector<float>& grid = d_->handle_->Grid();
    // The channels lie one after another in the vector: red starts at float 0, green at 8192 and
    // blue at 16384.
    for (int k = 0; k < 3; ++k) g.UpdateTexture(d_->grid_[k], grid.data() + size_t(k) * kGridFloats, attrs);
  } else {
    d_->processFailed("HDRProHandle Init failed.");
  }
  FilterObject::UpdateTextures(textures);
}

void HDRProFilter::SetInputTexture(const Torvik::Id& texture) {
  const Torvik::Id last = d_->handle_->LastTexture();
  drawState_.FSTexture[0] = last.IsValid() ? last : texture;
  for (int k = 0; k < 3; ++k) drawState_.FSTexture[1 + k] = d_->grid_[k];
}

void HDRProFilter::ApplyParams() { ApplyFragmentBlock(*this, d_->fsParams_); }

Torvik::ShaderSetup HDRProFilter::GetShaderSetup() { return HDRProShaderProgram::Setup(); }

}  // namespace kovrender
