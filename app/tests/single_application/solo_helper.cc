// One instance for the single-instance tests: prints whether its guard is
// set up and an earlier instance runs ("pid=<n>", "guarded=0/1",
// "running=0/1"), then either leaves at once
// ("exit") or stays until its standard input closes ("hold").
// "lock <file>" write-locks the file, prints "locked" and unlocks (which
// deletes the file) once its standard input closes.
// "send <socket> <text> [uid]" sends the text as one message, as the user
// of that id when given, and prints "reply=" and what came back.
#include <QByteArray>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "single_application/solo_application.h"
#include "single_application/solo_locked_file.h"

namespace {

void WaitForInputEnd() {
  char buffer[64];
  while (read(0, buffer, sizeof(buffer)) > 0) {
  }
}

int Send(const char* path, const char* text, const char* uid) {
  if (uid) {
    const uid_t id = static_cast<uid_t>(strtoul(uid, nullptr, 10));
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) return 2;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  if (fd < 0 || strlen(path) >= sizeof(address.sun_path)) return 3;
  strcpy(address.sun_path, path);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    printf("connect=%s\n", strerror(errno));
    return 0;
  }
  const uint32_t length = htonl(static_cast<uint32_t>(strlen(text)));
  (void)!write(fd, &length, sizeof(length));
  (void)!write(fd, text, strlen(text));
  char reply[16] = {};
  const ssize_t got = read(fd, reply, sizeof(reply) - 1);
  printf("reply=%s\n", got > 0 ? reply : "");
  close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && strcmp(argv[1], "send") == 0) return Send(argv[2], argv[3], argc > 4 ? argv[4] : nullptr);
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
