// One instance for the single-instance tests: prints whether an earlier
// instance runs ("running=0/1" and "pid=<n>"), then either leaves at once
// ("exit") or stays until its standard input closes ("hold").
#include <QByteArray>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "single_application/solo_application.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const bool hold = argc > 1 && strcmp(argv[1], "hold") == 0;
  int app_argc = 1;
  corvel::SoloApplication app("1.0.0", app_argc, argv);
  printf("pid=%lld\nrunning=%d\n", static_cast<long long>(QCoreApplication::applicationPid()),
         app.isRunning(-1) ? 1 : 0);
  fflush(stdout);
  if (hold) {
    char buffer[64];
    while (read(0, buffer, sizeof(buffer)) > 0) {
    }
  }
  return 0;
}
