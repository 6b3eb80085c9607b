// The OpenGL entry points of the GL back end: one process-wide pointer per
// function (glpf + the name without "gl"), filled from the current context.
// Include this header, not a system GL header; the GL names below call
// through the pointers.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

#include "Gfx/private/gl/gfxLoaderInit.h"

extern "C" {

#define GFX_LOADER_BASE_ENTRY(name, type) extern type glpf##name;
#define GFX_LOADER_ENTRY(name, type) extern type glpf##name;
#include "Gfx/private/gl/gfxLoaderEntries.inc"
#undef GFX_LOADER_BASE_ENTRY
#undef GFX_LOADER_ENTRY

// Set by gfxLoaderInit from the context's extension list; nothing reads them.
extern int32_t GFXLOADER_ARB_debug_output;
extern int32_t GFXLOADER_EXT_texture_filter_anisotropic;
extern int32_t GFXLOADER_GL_ARB_multisample;
extern int32_t GFXLOADER_GL_ARB_robustness;
extern int32_t GFXLOADER_GL_KHR_debug;

}

#include "Gfx/private/gl/gfxLoaderNames.h"
