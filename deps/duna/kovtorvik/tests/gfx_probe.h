// What the Qt-side GL tests look at inside a facade, without the back end's
// GL names.
#pragma once

#include <cstdint>

namespace Torvik {

class Gfx;

namespace test {

// Bridge mode: the display attributes from the bridge, then the display
// manager's event processing (what the never-run pre run loop would do).
void ProcessDisplayEvents(Gfx* gfx);
// The renderer's cached program; SetCachedProgram binds one through the cache.
uint32_t CachedProgram(Gfx* gfx);
void SetCachedProgram(Gfx* gfx, uint32_t program);

}  // namespace test
}  // namespace Torvik
