// The engine's process set-up, in two steps around the application object.
#pragma once

class QGuiApplication;

namespace Torvik {

// Before the application object exists: desktop OpenGL, and OpenGL 3.3 core
// as the default surface format.
void PlatformSetupStage0();
// After it exists: OpenGL contexts may be made current on threads other than
// their creator's.
void PlatformSetupStage1(QGuiApplication* app);

}  // namespace Torvik
