/*
 * Defines the GL function pointers, fills them through gfxLoaderLookup and decides whether the
 * current context is new enough. One entry list is expanded twice, first into pointer definitions
 * and then into a table of names and addresses, so that a single loop can load them all.
 * gfxLoaderInit loads first, because its version and extension queries already call through those
 * pointers.
 */
#include "Gfx/private/gl/gfxLoader.h"

#include <cstdio>
#include <cstring>

extern "C" {

#define GFX_LOADER_BASE_ENTRY(name, type) type glpf##name = nullptr;
#define GFX_LOADER_ENTRY(name, type) type glpf##name = nullptr;
#include "Gfx/private/gl/gfxLoaderEntries.inc"
#undef GFX_LOADER_BASE_ENTRY
#undef GFX_LOADER_ENTRY

int32_t GFXLOADER_ARB_debug_output = 0;
int32_t GFXLOADER_EXT_texture_filter_anisotropic = 0;
int32_t GFXLOADER_GL_ARB_multisample = 0;
int32_t GFXLOADER_GL_ARB_robustness = 0;
int32_t GFXLOADER_GL_KHR_debug = 0;

}  // extern "C"

namespace {

struct loaderEntry {
  const char* name;
  void** pointer;
};

// Holds the address of each pointer, not its value, so a reload through the table updates what the
// GL names call.
const loaderEntry loaderEntries[] = {
#define GFX_LOADER_BASE_ENTRY(name, type) {"gl" #name, reinterpret_cast<void**>(&glpf##name)},
#define GFX_LOADER_ENTRY(name, type) {"gl" #name, reinterpret_cast<void**>(&glpf##name)},
#include "Gfx/private/gl/gfxLoaderEntries.inc"
#undef GFX_LOADER_BASE_ENTRY
#undef GFX_LOADER_ENTRY
};

const int32_t numLoaderEntries = static_cast<int32_t>(sizeof(loaderEntries) / sizeof(loaderEntries[0]));

}  // namespace

extern "C" void gfxLoadOpenGLFunctions(void) {
  for (const loaderEntry& entry : loaderEntries) {
    *entry.pointer = Torvik::_priv::gfxLoaderLookup(entry.name);
  }
}

extern "C" int gfxLoaderInit(void) {
  gfxLoadOpenGLFunctions();
  GLint major = 0;
  GLint minor = 0;
  // Without a current context each lookup gives null, so the version stays 0.0 and the check below
  // rejects it.
  if (glGetIntegerv) {
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
  }
  // Major and minor fold into one number: 3.2 gives 32 and is refused, 3.3 gives 33 and passes, as
  // does 4.0 with 40.
  if (major * 10 + minor <= 32) {
    fprintf(stderr, "Error: OpenGL version 3.3 not supported.\n");
    fprintf(stderr, "       Your version is %d.%d.\n", major, minor);
    fprintf(stderr, "       Try updating your graphics driver.\n");
    return 0;
  }
  struct {
    const char* name;
    int32_t* flag;
  } const flags[] = {
      {"GL_ARB_debug_output", &GFXLOADER_ARB_debug_output},
      {"GL_EXT_texture_filter_anisotropic", &GFXLOADER_EXT_texture_filter_anisotropic},
      {"GL_ARB_multisample", &GFXLOADER_GL_ARB_multisample},
      {"GL_ARB_robustness", &GFXLOADER_GL_ARB_robustness},
      {"GL_KHR_debug", &GFXLOADER_GL_KHR_debug},
  };
  GLint numExtensions = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &numExtensions);
  for (GLint i = 0; i < numExtensions; i++) {
    const char* ext = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (!ext) continue;
    for (const auto& f : flags) {
      if (strcmp(ext, f.name) == 0) *f.flag = 1;
    }
  }
  return 1;
}

namespace Torvik {
namespace _priv {

int32_t gfxLoaderNumEntries() { return numLoaderEntries; }
// The index is not checked; it must lie in 0 to gfxLoaderNumEntries() - 1.
const char* gfxLoaderEntryName(int32_t index) { return loaderEntries[index].name; }
const void* gfxLoaderEntryValue(int32_t index) { return *loaderEntries[index].pointer; }

}  // namespace _priv
}  // namespace Torvik
