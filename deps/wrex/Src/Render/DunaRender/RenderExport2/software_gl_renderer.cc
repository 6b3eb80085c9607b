/*
 * Decides whether GL draws in software by searching the lower-cased renderer and vendor strings
 * for known rasteriser names. SoftwareGlRenderer asks the current context on each call, while
 * OffscreenGlRendererIsSoftware makes a context once and keeps the answer.
 */
#include "software_gl_renderer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/OffscreenEnv.h"
#include "Gfx/private/gl/gfxLoader.h"

namespace wrex::frender {

namespace {

bool PosedHardware() {
  const char* posed = std::getenv("ZOR_GL_HARDWARE");
  return posed && std::strcmp(posed, "1") == 0;
}

bool NamedSoftware() {
  std::string name;
  for (GLenum what : {GLenum(GL_RENDERER), GLenum(GL_VENDOR)}) {
    const auto* text = reinterpret_cast<const char*>(glGetString(what));
    if (text) name += std::string(text) + " ";
  }
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* software : {"llvmpipe", "softpipe", "swrast"})
    if (name.find(software) != std::string::npos) return true;
  return false;
}

}  // namespace

bool SoftwareGlRenderer() { return !PosedHardware() && NamedSoftware(); }

bool OffscreenGlRendererIsSoftware() {
  // Read outside the static, so the override counts on every call and never enters the stored
  // answer.
  if (PosedHardware()) return false;
  static const bool software = [] {
    Torvik::OffscreenEnv env(false, nullptr, true);
    Torvik::AppContext* context = env.appContext();
    // The names are read last, while env still holds a valid context.
    return context && context->gfx() && context->gfx()->IsValid() && NamedSoftware();
  }();
  return software;
}

}  // namespace wrex::frender
