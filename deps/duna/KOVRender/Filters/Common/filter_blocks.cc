/*
 * Matches a filter's raw parameter bytes to the uniform block its program declares at a stage and
 * slot, and offers the filters an input check and a one-time warning.
 */
#include "filter_blocks.h"

#include "llog.h"

namespace kovrender {

void ApplyUniformBlock(FilterObject& filter, Torvik::ShaderStage::Code stage, int32_t slot, const void* data,
                       uint32_t size) {
  const Torvik::ShaderSetup& setup = filter.shaderSetup_;
  for (int32_t i = 0; i < setup.NumUniformBlocks(); ++i) {
    if (setup.UniformBlockBindStage(i) != stage || setup.UniformBlockBindSlot(i) != slot) continue;
    // The sizes must agree exactly: four vec4 rows sent to a block declared with 16 bytes give 64
    // against 16 and fail the check.
    CHECK(setup.UniformBlockByteSize(i) == size) << "uniform block size " << size;
    filter.gfx().applyUniformBlock(stage, slot, setup.UniformBlockTypeHash(i), static_cast<const uint8_t*>(data),
                                   size);
    return;
  }
  CHECK(false) << "no uniform block at stage " << stage << " slot " << slot;
}

bool HasInputPasses(const std::vector<Torvik::Id>& textures, const std::vector<Torvik::RenderPassItem>& passes) {
  if (!textures.empty() && !passes.empty()) return true;
  LOG(3) << "Invalid RenderPassItems.";
  return false;
}

void LogOnce::operator()(const std::string& text) {
  if (logged_) return;
  logged_ = true;
  LOG(3) << text;
}

}  // namespace kovrender
