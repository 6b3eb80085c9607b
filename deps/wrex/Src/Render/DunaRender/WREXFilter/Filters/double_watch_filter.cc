/*
 * Holds the second view's offset in slot 0 for readers of Params(); its own drawing is the
 * pass-through copy, which is not given the offset.
 */
#include "double_watch_filter.h"

#include "passthrough_program.h"

namespace wrex::frender {

KOV_FILTER_NAMES_DEFINE(DoubleWatchFilter, "FDoubleWatchFilter", "FDoubleWatchNick")

DoubleWatchFilter::DoubleWatchFilter() : params_(new float[4]()) {}
DoubleWatchFilter::~DoubleWatchFilter() = default;

void DoubleWatchFilter::SetXOffset(float x) {
  LOG(1) << std::fixed << " xOffset " << x;
  params_[0] = x;
}
void DoubleWatchFilter::ApplyParams() { ApplyPassThroughParams(*this); }
Torvik::ShaderSetup DoubleWatchFilter::GetShaderSetup() { return PassThroughSetup(); }

}  // namespace wrex::frender
