// The GL test process: a private X server, a QGuiApplication on the xcb
// platform with both engine set-up stages, and a logger that keeps what the
// engine logs. All made before the first test.
#pragma once

#include <string>

namespace Torvik {
namespace test {

// Everything the engine logged since the last ClearLog.
std::string LoggedText();
void ClearLog();
bool Logged(const std::string& text);
// Makes a QOpenGLContext current on a QSurface (both as plain pointers), for
// tests that switch between engines on one thread.
bool MakeCurrent(void* context, void* surface);

}  // namespace test
}  // namespace Torvik
