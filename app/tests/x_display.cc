#include "x_display.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_home.h"

namespace repair::test {

namespace {

pid_t g_server = -1;
QString g_display;

void StopServer() {
  if (g_server > 0) {
    kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
    g_server = -1;
  }
}

bool StartServer() {
  int ends[2];
  if (pipe(ends) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test process
    close(ends[0]);
    const std::string fd = std::to_string(ends[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  std::string number;
  char c = 0;
  while (read(ends[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(ends[0]);
  if (number.empty()) {
    waitpid(pid, nullptr, 0);
    return false;
  }
  g_server = pid;
  g_display = QString(":") + QString::fromStdString(number);
  atexit(StopServer);
  return true;
}

QCoreApplication* MakeGuiApplication(int& argc, char** argv) {
  if (!StartServer()) {
    fprintf(stderr, "Xvfb could not be started\n");
    abort();
  }
  setenv("DISPLAY", g_display.toUtf8().constData(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  return new QApplication(argc, argv);
}

const bool kRegistered = (SetApplicationFactory(&MakeGuiApplication), true);

}  // namespace

QString TestDisplay() { return g_display; }

bool Xdo(const QStringList& args) {
  constexpr int kWaitMs = 20000;
  QProcess xdo;
  xdo.start("xdotool", args);
  if (!xdo.waitForStarted(kWaitMs)) return false;
  const bool ended = QTest::qWaitFor([&] { return xdo.state() == QProcess::NotRunning; }, kWaitMs);
  if (!ended) {
    xdo.kill();
    xdo.waitForFinished(kWaitMs);
  }
  return ended && xdo.exitStatus() == QProcess::NormalExit && xdo.exitCode() == 0;
}

}  // namespace repair::test
