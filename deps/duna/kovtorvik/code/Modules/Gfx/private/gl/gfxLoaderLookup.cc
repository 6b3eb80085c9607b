// Entry points come from the current context's own lookup, so any context Qt
// made serves; the back end links no GL library.
#include <QOpenGLContext>

#include "Gfx/private/gl/gfxLoaderInit.h"

namespace Torvik {
namespace _priv {

void* gfxLoaderLookup(const char* name) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (!context) return nullptr;
  return reinterpret_cast<void*>(context->getProcAddress(name));
}

}  // namespace _priv
}  // namespace Torvik
