/*
 * Prepares Qt for OpenGL and lends out offscreen surfaces from a fixed pool. Stage 0 sets the
 * OpenGL attribute and the default format; stage 1 fills the pool. After that, acquire and release
 * just flip isUsing under poolMutex, and surfaces are reused rather than destroyed. Stage 1 must
 * have finished before the first acquire, or the process aborts.
 */
#include "Core/private/qt/glPlatform.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QSurfaceFormat>

#include <cstdlib>
#include <list>
#include <mutex>

#include "Core/Assertion.h"
#include "Core/Log.h"

namespace Torvik {

namespace {

struct poolItem {
  QOffscreenSurface* surface = nullptr;
  bool multisample = false;
  bool isUsing = false;
};

// The items are freed at exit; the surfaces are not (Qt may be gone by then).
std::list<poolItem> poolItems;
std::mutex poolMutex;
bool poolInitialized = false;

void fillPool() {
  std::lock_guard<std::mutex> lock(poolMutex);
  for (int i = 0; i < _priv::OffscreenSurfacePoolSize; i++) {
    QOffscreenSurface* surface = new QOffscreenSurface(nullptr);
    surface->create();
    if (!surface->isValid()) {
      surface->destroy();
      delete surface;
      Log::Error("failed create offscreen surface, %d/%d\n", i, _priv::OffscreenSurfacePoolSize);
      abort();
    }
    poolItem item;
    item.surface = surface;
    // The first third, rounded down, is reserved for multisample requests; a size of 10 would give
    // indexes 0 to 2.
    item.multisample = i < _priv::OffscreenSurfacePoolSize / 3;
    poolItems.push_back(item);
  }
  poolInitialized = true;
}

// Call with poolMutex held, since fillPool sets the flag under it.
void requireInitialized() {
  if (!poolInitialized) {
    Log::Error("Platform resource not initialized, need call PlatformSetup in main\n");
    abort();
  }
}

}  // namespace

// Run before the application object is created, as Qt requires for the desktop OpenGL attribute.
void PlatformSetupStage0() {
  static std::once_flag once;
  std::call_once(once, [] {
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setVersion(3, 3);
    QSurfaceFormat::setDefaultFormat(format);
  });
}

// Run on the GUI thread, where Qt expects offscreen surfaces to be created. Later calls do
// nothing, whatever handle they pass.
void PlatformSetupStage1(QCoreApplication* handle) {
  static std::once_flag once;
  std::call_once(once, [handle] {
    torvik_assert(handle != nullptr);
    QCoreApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity, true);
    fillPool();
  });
}

namespace _priv {

QOffscreenSurface* OffscreenSurfacePoolAcquire(bool multisample) {
  std::lock_guard<std::mutex> lock(poolMutex);
  requireInitialized();
  for (poolItem& item : poolItems) {
    if (!item.isUsing && item.multisample == multisample) {
      item.isUsing = true;
      return item.surface;
    }
  }
  // The two kinds do not stand in for each other: null comes back when the requested kind is used
  // up, even if the other has free surfaces.
  return nullptr;
}

void OffscreenSurfacePoolRelease(QOffscreenSurface* surface) {
  if (surface == nullptr) return;
  std::lock_guard<std::mutex> lock(poolMutex);
  requireInitialized();
  for (poolItem& item : poolItems) {
    if (item.surface == surface) {
      // Releasing a surface that is not in use trips this assertion.
      torvik_assert(item.isUsing);
      item.isUsing = false;
      return;
    }
  }
  Log::Error("Surface not alloc by pool: %p\n", static_cast<void*>(surface));
  abort();
}

}  // namespace _priv
}  // namespace Torvik
