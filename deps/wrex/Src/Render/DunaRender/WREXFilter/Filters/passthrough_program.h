// The program of the export filters whose drawing is a plain copy of their input.
#pragma once

#include "filter_object.h"

namespace wrex::frender {

Torvik::ShaderSetup PassThroughSetup();
// The copy program's parameter block, left at zero (no alpha override).
void ApplyPassThroughParams(kovrender::FilterObject& filter);

}  // namespace wrex::frender
