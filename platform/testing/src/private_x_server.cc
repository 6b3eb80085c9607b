#include "xserver/private_x_server.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include "zor_build_paths.h"

namespace zor::test {

namespace {

constexpr char kInheritedDisplay[] = "ZOR_TEST_X_DISPLAY";

pid_t g_server = -1;
std::string g_display;

void StopServer() {
  if (g_server > 0) {
    kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
    g_server = -1;
  }
}

bool Launch() {
  int ends[2];
  if (pipe(ends) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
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
  g_display = ":" + number;
  atexit(StopServer);
  return true;
}

}  // namespace

bool StartPrivateXServer() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (!g_display.empty()) return true;
  // llvmpipe keeps the shaders it compiled in the build folder for the later test processes,
  // not in a window test's new private home nor in the user's cache.
  if (!getenv("MESA_SHADER_CACHE_DIR")) {
    std::error_code ec;
    std::filesystem::create_directories(ZOR_TEST_SHADER_CACHE, ec);
    setenv("MESA_SHADER_CACHE_DIR", ZOR_TEST_SHADER_CACHE, 1);
  }
  const char* inherited = getenv(kInheritedDisplay);
  if (inherited && inherited[0] == ':') {
    g_display = inherited;
  } else if (!Launch()) {
    return false;
  }
  setenv("DISPLAY", g_display.c_str(), 1);
  setenv(kInheritedDisplay, g_display.c_str(), 1);
  return true;
}

const std::string& PrivateXDisplay() { return g_display; }

}  // namespace zor::test
