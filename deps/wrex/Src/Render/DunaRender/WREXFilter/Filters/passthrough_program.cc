/*
 * Supplies the copy program's setup and a zero vector as its fragment block, shared by filters
 * with no drawing of their own.
 */
#include "passthrough_program.h"

#include <glm/glm.hpp>

#include "effect_programs.h"
#include "filter_blocks.h"

namespace wrex::frender {

Torvik::ShaderSetup PassThroughSetup() { return kovrender::OriginProgram::Setup(); }

void ApplyPassThroughParams(kovrender::FilterObject& filter) {
  static const glm::vec4 kNoOverride(0.0f);
  kovrender::ApplyFragmentBlock(filter, kNoOverride);
}

}  // namespace wrex::frender
