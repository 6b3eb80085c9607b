// Whether the GL renderer is a software one (llvmpipe, softpipe, swrast): where it
// is, the processor roads draw faster than GL. ZOR_GL_HARDWARE=1 poses every
// renderer as a hardware one.
#pragma once

namespace wrex::frender {

// The renderer of the current GL context.
bool SoftwareGlRenderer();

// The renderer of the process's offscreen contexts, asked of one made on the
// calling thread at the first call; false where none can be made. The process
// must have set up the engine's platform (its offscreen surfaces).
bool OffscreenGlRendererIsSoftware();

}  // namespace wrex::frender
