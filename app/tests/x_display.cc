/*
 * Prepares the GUI test process and drives its pointer through xdotool. A factory registered
 * during static initialisation starts the private X server before it creates the QApplication,
 * which connects to that display. Xdo then runs commands while Qt goes on handling events.
 */
#include "x_display.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <cstdlib>

#include "Core/private/qt/glPlatform.h"
#include "test_home.h"
#include "xserver/private_x_server.h"

namespace repair::test {

namespace {

QCoreApplication* MakeGuiApplication(int& argc, char** argv) {
  if (!zor::test::StartPrivateXServer()) {
    fprintf(stderr, "Xvfb could not be started\n");
    abort();
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // As the application's main does: the thumbnail service's GL context needs it.
  Torvik::PlatformSetupStage0();
  auto* app = new QApplication(argc, argv);
  Torvik::PlatformSetupStage1(app);
  return app;
}

// The comma expression exists for its side effect: initialising this constant registers the
// factory before main runs.
const bool kRegistered = (SetApplicationFactory(&MakeGuiApplication), true);

}  // namespace

QString TestDisplay() { return QString::fromStdString(zor::test::PrivateXDisplay()); }

bool Xdo(const QStringList& args) {
  constexpr int kWaitMs = 20000;
  QProcess xdo;
  xdo.start("xdotool", args);
  if (!xdo.waitForStarted(kWaitMs)) return false;
  // Waiting through the event loop lets the window under test handle the input while xdotool still
  // runs.
  const bool ended = QTest::qWaitFor([&] { return xdo.state() == QProcess::NotRunning; }, kWaitMs);
  if (!ended) {
    xdo.kill();
    xdo.waitForFinished(kWaitMs);
  }
  return ended && xdo.exitStatus() == QProcess::NormalExit && xdo.exitCode() == 0;
}

}  // namespace repair::test
