/*
 * Starts the X server, then makes the application between the two engine set-up stages; without a
 * server it returns early, app_ stays empty and ok() is false.
 */
#include "gui_process.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

#include "Core/private/qt/glPlatform.h"
#include "xserver/private_x_server.h"

namespace Torvik {
namespace test {

GuiProcess::GuiProcess(int& argc, char** argv) {
  if (!zor::test::StartPrivateXServer()) {
    std::fprintf(stderr, "Xvfb could not be started\n");
    return;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  PlatformSetupStage0();
  app_ = std::make_unique<QGuiApplication>(argc, argv);
  PlatformSetupStage1(app_.get());
}

GuiProcess::~GuiProcess() = default;

}  // namespace test
}  // namespace Torvik
