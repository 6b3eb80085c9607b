/*
 * Runs the first input texture through the cartoon handle in UpdateTextures, and SetInputTexture
 * then puts the handle's output into sampler slot 0. The two meet only in the handle:
 * SetInputTexture asks it for a result and never learns whether the latest run succeeded. The draw
 * itself is left to the base class with a plain program.
 */
#include "cartoon_filter.h"

#include "cartoon_handle.h"
#include "effect_programs.h"
#include "filter_blocks.h"

namespace kovrender {

const std::string CartoonFilter::name = "CartoonFilter";
const std::string CartoonFilter::nickname = "Cartoon";

struct CartoonFilter::Private {
  Private(CopyMode c, ImageTransferType t, AlgoAccelType a) : handle(c, t, a) {}
  int width = -1;
  int height = -1;
  CartoonHandle handle;
  // x > 0: the alpha becomes y (drawn opaque).
  float params[4] = {1.0f, 1.0f, 0.0f, 0.0f};
  LogOnce passThrough;
};

CartoonFilter::CartoonFilter()
    : CartoonFilter(CopyMode::DOUBLEBUFFER_COPY, ImageTransferType::AUTO, AlgoAccelType::AUTO) {}

CartoonFilter::CartoonFilter(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType)
    : d_(std::make_unique<Private>(copyMode, transferType, accelType)) {}

CartoonFilter::~CartoonFilter() = default;

CartoonHandle& CartoonFilter::Handle() { return d_->handle; }

void CartoonFilter::UpdateTextures(const std::vector<Torvik::Id>& textures,
                                   const std::vector<Torvik::RenderPassItem>& inputPasses) {
  if (!HasInputPasses(textures, inputPasses)) return;
  const Torvik::TextureSetup setup = gfx().QueryTextureSetup(textures.front());
  int width = d_->width, height = d_->height;
  // When either stored side is not positive, both are taken from the texture, rounded down to
  // even: 1081 becomes 1080.
  if (width <= 0 || height <= 0) {
    width = setup.Width / 2 * 2;
    height = setup.Height / 2 * 2;
  }
  // A 1-pixel side has been rounded to 0 by now, so this also keeps an empty size away from Init.
  if (width < 5) width = 4;
  if (height < 5) height = 4;
  // Process needs an initialised handle, so a failed Init skips it, while the base class still
  // receives the textures.
  if (d_->handle.Init(GetAppContext(), width, height))
    d_->handle.Process(gfx(), textures.front(), inputPasses.front().PassId);
  FilterObject::UpdateTextures(textures);
}

void CartoonFilter::SetInputTexture(const Torvik::Id& texture) {
  if (!d_->handle.HasResult()) {
    d_->passThrough("CartoonFilter: no cartoon result, the input is drawn unchanged.");
    drawState_.FSTexture[0] = texture;
    return;
  }
  const Torvik::Id result = d_->handle.OutputBuffer()->GetTorvikID();
  // HasResult was true above, so an invalid id here is a broken handle and not a missing frame.
  CHECK(result.IsValid()) << "false";
  drawState_.FSTexture[0] = result;
}

void CartoonFilter::ApplyParams() { ApplyFragmentBlock(*this, d_->params); }

Torvik::ShaderSetup CartoonFilter::GetShaderSetup() { return OriginProgram::Setup(); }

}  // namespace kovrender
