// The engine's process set-up for Qt OpenGL, in two stages around the
// application object, and the pool of offscreen surfaces that stage 1 fills.
#pragma once

class QCoreApplication;
class QOffscreenSurface;

namespace Torvik {

// Before the application object exists: desktop OpenGL, and a 3.3 core
// profile in the default surface format. Once per process.
void PlatformSetupStage0();
// Right after the application object exists, on the main thread: contexts
// may be made current on any thread, and the surface pool is filled. Once per
// process.
void PlatformSetupStage1(QCoreApplication* handle);

namespace _priv {

// Number of pooled surfaces; the first third are for multisampled setups.
static const int OffscreenSurfacePoolSize = 15;

// The first free surface of that kind in creation order, marked in use; null
// when all of that kind are lent out.
QOffscreenSurface* OffscreenSurfacePoolAcquire(bool multisample);
// Returns a surface to the pool; null does nothing.
void OffscreenSurfacePoolRelease(QOffscreenSurface* surface);

}  // namespace _priv
}  // namespace Torvik
