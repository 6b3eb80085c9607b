// The loader's entry and its table, without the GL names: for code that also
// includes Qt's GL headers.
#pragma once

#include <cstdint>

extern "C" {
// Loads every pointer and checks the version: 1 for OpenGL 3.3 or later, 0
// (with three lines on standard error) otherwise. Needs a current context.
int gfxLoaderInit(void);
// Fills every pointer through the current context's lookup.
void gfxLoadOpenGLFunctions(void);
}

namespace Torvik {
namespace _priv {

// The address of one entry point in the current context, or null.
void* gfxLoaderLookup(const char* name);

// Number of pointers and the name and value of each, in table order (the 1.0
// and 1.1 functions first).
int32_t gfxLoaderNumEntries();
const char* gfxLoaderEntryName(int32_t index);
const void* gfxLoaderEntryValue(int32_t index);

}  // namespace _priv
}  // namespace Torvik
