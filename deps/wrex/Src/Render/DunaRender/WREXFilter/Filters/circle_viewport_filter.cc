/*
 * Keeps the disabled flag in an array read through Params(), while its own drawing is the
 * pass-through copy, whose uploaded block is not this array.
 */
#include "circle_viewport_filter.h"

#include "passthrough_program.h"

namespace wrex::frender {

KOV_FILTER_NAMES_DEFINE(CircleViewPortFilter, "FCircleViewPortFilter", "FCircleViewPortFilterNick")

CircleViewPortFilter::CircleViewPortFilter() : params_(new float[4]()) {}
CircleViewPortFilter::~CircleViewPortFilter() = default;

void CircleViewPortFilter::SetDisableState(bool disable) { params_[0] = disable ? 1.0f : 0.0f; }
void CircleViewPortFilter::ApplyParams() { ApplyPassThroughParams(*this); }
Torvik::ShaderSetup CircleViewPortFilter::GetShaderSetup() { return PassThroughSetup(); }

}  // namespace wrex::frender
