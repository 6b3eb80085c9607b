// One instance for the single-instance tests: prints whether its guard is
// set up and an earlier instance runs ("pid=<n>", "guarded=0/1",
// "running=0/1"), then either leaves at once
// ("exit") or stays until its standard input closes ("hold").
// "lock <file>" write-locks the file, prints "locked" and unlocks (which
// deletes the file) once its standard input closes.
#include <QByteArray>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "single_application/solo_application.h"
#include "single_application/solo_locked_file.h"

namespace {

void WaitForInputEnd() {
  char buffer[64];
  while (read(0, buffer, sizeof(buffer)) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && strcmp(argv[1], "lock") == 0) {
    corvel::SoloLockedFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.openReadWrite() || !file.lock(corvel::SoloLockedFile::WriteLock, true)) return 1;
    printf("locked\n");
    fflush(stdout);
    WaitForInputEnd();
    return file.unlock() ? 0 : 1;
  }
  qputenv("QT_QPA_PLATFORM", "minimal");
  const bool hold = argc > 1 && strcmp(argv[1], "hold") == 0;
  int app_argc = 1;
  corvel::SoloApplication app("1.0.0", app_argc, argv);
  printf("pid=%lld\nguarded=%d\nrunning=%d\n", static_cast<long long>(QCoreApplication::applicationPid()),
         app.isGuarded() ? 1 : 0, app.isRunning(-1) ? 1 : 0);
  fflush(stdout);
  if (hold) WaitForInputEnd();
  return 0;
}
