// Every program of the renderer by its class name, for the tools and tests
// that go through all of them.
#pragma once

#include <vector>

#include "Gfx/ShaderSetup.h"

namespace kovrender {

struct ProgramEntry {
  const char* name;
  Torvik::ShaderSetup (*setup)();
};

const std::vector<ProgramEntry>& AllPrograms();

}  // namespace kovrender
