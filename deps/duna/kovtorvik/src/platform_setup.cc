/*
 * Sets Qt's process-wide OpenGL attributes and default surface format, with a static flag in each
 * stage so that repeated calls do nothing.
 */
#include "platform_setup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSurfaceFormat>

namespace Torvik {

void PlatformSetupStage0() {
  static bool done = false;
  if (done) return;
  done = true;
  QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  QSurfaceFormat::setDefaultFormat(format);
}

void PlatformSetupStage1(QGuiApplication* app) {
  static bool done = false;
  // A null app returns before done is set, so a later call with an application still takes effect.
  if (done || !app) return;
  done = true;
  QCoreApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity);
}

}  // namespace Torvik
