// A program that installs the crash reporting and then crashes as told:
//   crash_test_program <null|abort|none|hold|withdrawn> <keep 0|1> [ca-file]
// "hold" prints "ready" and crashes (null write) once a line arrives on
// standard input; "withdrawn" switches usage data off, then crashes.
// It lies in bin/ of a tree whose Resources/ holds the handler.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "model/global_settings.h"
#include "module/crash_manager/crash_manager.h"

namespace {

// The pointer is read from a volatile, so no optimiser can prove the write is to null and drop it.
void NullWrite() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName("ZorvaTest");
  QCoreApplication::setApplicationName("repair_test");
  if (argc > 3) repair::CrashManager::SetUploadCaFile(QString::fromLocal8Bit(argv[3]));
  repair::CrashManager::InstallCrashManager("Zorva Repair 1.0.0", "49", "user-1", "en", strcmp(argv[2], "1") == 0);
  const char* mode = argv[1];
  if (strcmp(mode, "null") == 0) NullWrite();
  if (strcmp(mode, "abort") == 0) abort();
  if (strcmp(mode, "withdrawn") == 0) {
    repair::GlobalSettings::Singleton()->SetEnableCollectUserData(false);
    NullWrite();
  }
  if (strcmp(mode, "hold") == 0) {
    printf("ready\n");
    fflush(stdout);
    char line[16];
    if (fgets(line, sizeof(line), stdin)) NullWrite();
  }
  return 0;
}
