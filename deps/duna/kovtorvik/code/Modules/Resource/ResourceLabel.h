#pragma once

#include <cstdint>

namespace Torvik {

// Tags resources so that they can be destroyed together.
typedef uint32_t ResourceLabel;

// Pushed when a resource container is set up.
static const ResourceLabel DefaultResourceLabel = 0xFFFFFFFD;
// Selects every label in ResourceRegistry::Remove.
static const ResourceLabel AllResourceLabels = 0xFFFFFFFE;
static const ResourceLabel InvalidResourceLabel = 0xFFFFFFFF;

}  // namespace Torvik
